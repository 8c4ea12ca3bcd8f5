/*
 * Checks how ApplyKpadRecord turns a raw KPADStatus into a PadState. The tests build a zeroed
 * record, write fields into it by byte offset, apply it and compare the resulting state. The last
 * argument of the call ends up as the state's sub kind.
 */
#include "wisp/input/wii_pad_mapping.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Wisp::Input::ApplyKpadRecord;
using Wisp::Input::PadState;
using remotepad::KPADStatus;
namespace kp = remotepad::kpad;

// Zeroing the record first means that each field a test does not set reads as zero, including the
// error code and the pointer's valid flag.
KPADStatus Record(u8 devType, u32 hold) {
  KPADStatus s;
  std::memset(&s, 0, sizeof(s));
  s.u8_DevType = devType;
  kp::PutBytes(s, kp::kHold, &hold, sizeof(hold));
  return s;
}

TEST(WispWiiMapping, RoundsAccelerationsUpToTwoDecimals) {
  const struct {
    f32 in, out;
  } cases[] = {{0.123f, 0.13f}, {-0.123f, -0.12f}, {1.0f, 1.0f}, {0.0f, 0.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(Wisp::Input::f32_RoundUpCents(c.in), c.out) << c.in;
}

// One bit is held at a time, and every other button must stay 0. Two bits depend on the device
// type: 0x2000 gives button 12 with type 1 and nothing with type 0; 0x4000 gives 13 with type 6.
TEST(WispWiiMapping, HeldButtonBitsGiveTheTableButtons) {
  const struct {
    u32 bit;
    int button;  // -1: none
    u8 devType;
  } cases[] = {{0x0200, 0, 0}, {0x0100, 1, 0},  {0x0800, 2, 0},  {0x0400, 3, 0},  {0x0004, 4, 0},
               {0x0001, 5, 0}, {0x0008, 6, 0},  {0x0002, 7, 0},  {0x1000, 8, 0},  {0x8000, 10, 0},
               {0x0010, 11, 0}, {0x2000, -1, 0}, {0x2000, 12, 1}, {0x4000, 13, 6}, {0x4000, -1, 0}};
  for (const auto& c : cases) {
    PadState state;
    ApplyKpadRecord(state, Record(c.devType, c.bit), 0);
    for (int b = 0; b < static_cast<int>(PadState::kButtons); ++b)
      EXPECT_EQ(state.mau8_Buttons[b], b == c.button ? 255 : 0) << std::hex << c.bit << " button " << std::dec << b;
  }
}

TEST(WispWiiMapping, PointerMotionAndNunchukFields) {
  KPADStatus s = Record(1, 0);
  kp::PutF32(s, kp::kAcc, 0.123f);
  // Vector parts are consecutive 4-byte floats, so +4 is y and +8 is z.
  kp::PutF32(s, kp::kAcc + 4, -0.123f);
  kp::PutF32(s, kp::kPos, 0.25f);
  kp::PutF32(s, kp::kPos + 4, -0.5f);
  kp::PutF32(s, kp::kHorizon, 1.0f);
  kp::PutF32(s, kp::kDist, 2.5f);
  kp::PutF32(s, kp::kExStick, 0.75f);
  kp::PutF32(s, kp::kExAcc + 8, 0.501f);
  PadState state;
  ApplyKpadRecord(state, s, 1);
  EXPECT_FLOAT_EQ(state.mast_Accelerations[0].x, 0.13f);
  EXPECT_FLOAT_EQ(state.mast_Accelerations[0].y, -0.12f);
  EXPECT_FLOAT_EQ(state.mst_Pointer.x, 0.25f);
  EXPECT_FLOAT_EQ(state.mst_Pointer.y, -0.5f);
  EXPECT_FLOAT_EQ(state.mst_PointerDirection.x, 1.0f);
  EXPECT_FLOAT_EQ(state.mf32_PointerScalar, -1.0f);  // pointer not valid
  EXPECT_EQ(state.mu8_PointerValid, 0);
  EXPECT_FLOAT_EQ(state.mast_Accelerations[1].z, 0.51f);
  EXPECT_GT(state.mast_Sticks[0].x, 0.0f);
  EXPECT_EQ(state.mu8_SubKind, 1);

  const i8 valid = 1;
  kp::PutBytes(s, kp::kDpdValid, &valid, 1);
  // Clears the mark left by the first apply, so that ValuesChanged below answers for the second
  // one, where just the valid flag differs.
  state.ClearChanged();
  ApplyKpadRecord(state, s, 1);
  EXPECT_FLOAT_EQ(state.mf32_PointerScalar, 2.5f);
  EXPECT_EQ(state.mu8_PointerValid, 1);
  EXPECT_TRUE(state.ValuesChanged());
}

// The record carries a held button and an acceleration in both cases, so any field taken over by
// mistake would show up in the comparison.
TEST(WispWiiMapping, AnErrorOrNoDeviceChangesOnlyTheSubKind) {
  for (const bool b_Error : {true, false}) {
    KPADStatus s = Record(b_Error ? 0 : Wisp::Input::kWiiNoDevice, 0x0200);
    if (b_Error) s.i8_WpadErr = -1;
    kp::PutF32(s, kp::kAcc, 0.5f);
    PadState state;
    const PadState before = state;
    ApplyKpadRecord(state, s, 6);
    EXPECT_EQ(state.mu8_SubKind, 6);
    // The sub kind is put back because it is the one field expected to differ.
    state.mu8_SubKind = before.mu8_SubKind;
    EXPECT_TRUE(state.Equals(before));
    EXPECT_EQ(state.GetFlags(), before.GetFlags());
  }
}

}  // namespace
