// The pad state record (setters, change flags, reset, the stick filter),
// the capability mask and the pad-level setters gated by it.

#include <gtest/gtest.h>

#include "container_test_support.h"

#include "wisp/input/capability_mask.h"
#include "wisp/input/interactive_device.h"
#include "wisp/input/pad_state.h"

namespace {

// Every test runs with a general heap as the library's default.
class WispPadState : public wisp_test::DefaultHeapTest {};
class WispCapabilityMask : public wisp_test::DefaultHeapTest {};
class WispPadFeatures : public wisp_test::DefaultHeapTest {};

using Wisp::Input::CapabilityMask;
using Wisp::Input::PadState;

// Leaves kNoButton out on purpose: that flag describes the buttons as they are and not a change,
// so it may stay set after ClearChanged.
constexpr u32 kChangeFlags = PadState::kButtonChanged | PadState::kStickChanged | PadState::kValueChanged;

// A pad that reports nothing by itself.
class PlainPad final : public Wisp::Input::GamePad {
 public:
  void* GetPlatformState() override { return nullptr; }
  void UpdateKind(u32) override {}
};

// One row of the stick filter. The dead zone and the limit go to both axes of the stick, the value
// to its y axis alone.
struct StickCase {
  f32 f32_DeadZone;
  f32 f32_Limit;
  f32 f32_Value;
  f32 f32_Stored;
};

// Values inside the dead zone become 0 and values beyond the limit become a full 1 or -1; what
// lies between is stored as it is, without rescaling. With zone 0.15 and limit 0.95, 0.96 gives 1
// while 0.95, exactly on the limit, stays 0.95.
TEST_F(WispPadState, StickFilterTable) {
  const StickCase cases[] = {
      {0.1f, 1.0f, 0.05f, 0.0f}, {0.1f, 1.0f, -0.05f, 0.0f},  {0.0f, 1.0f, 1.2f, 1.0f},     {0.0f, 1.0f, -1.2f, -1.0f},
      {0.1f, 1.0f, 0.5f, 0.5f},  {0.15f, 0.95f, 0.96f, 1.0f}, {0.15f, 0.95f, 0.95f, 0.95f},
  };
  for (const StickCase& c : cases) {
    PadState state;
    state.SetDeadZone(1, c.f32_DeadZone, c.f32_DeadZone);
    state.SetLimit(1, c.f32_Limit, c.f32_Limit);
    // Clears the flags so that the check below sees only what SetStick raises.
    state.ClearChanged();
    state.SetStick(1, 1, c.f32_Value);
    EXPECT_EQ(state.mast_Sticks[1].y, c.f32_Stored) << c.f32_Value;
    // The comparison with the old value uses the filtered one: 0.05 in a zone of 0.1 becomes 0,
    // equals the stored 0 and raises nothing.
    EXPECT_EQ(state.SticksChanged(), c.f32_Stored != 0.0f) << c.f32_Value;
    EXPECT_EQ(state.mast_Sticks[1].x, 0.0f);
  }
}

TEST_F(WispPadState, SettingTheCurrentValueRaisesNoFlag) {
  PadState state;
  state.SetStick(0, 0, 0.5f);
  state.SetPointer(0.25f, -0.25f);
  state.SetButton(3, 200);
  state.ClearChanged();
  state.SetStick(0, 0, 0.5f);
  state.SetPointer(0.25f, -0.25f);
  state.SetButton(3, 200);
  EXPECT_EQ(state.GetFlags() & kChangeFlags, 0u);
  EXPECT_FALSE(state.AnyChanged());
  // The analog value shares the value flag and leaves the stick and button flags alone, so a
  // reader can test each group by itself.
  state.SetAnalog(0.5f);
  EXPECT_TRUE(state.ValuesChanged());
  EXPECT_FALSE(state.SticksChanged());
  EXPECT_FALSE(state.ButtonsChanged());
}

TEST_F(WispPadState, ButtonsClearTheNoButtonFlagAndResetKeepsThemOnlyThen) {
  PadState state;
  // A new record already counts as changed, so code that wants to see only later changes has to
  // call ClearChanged first.
  EXPECT_EQ(state.GetFlags(), PadState::kButtonChanged | PadState::kNoButton);
  state.ClearChanged();

  // A zero byte leaves flag 1: the reset keeps the (zero) buttons alone.
  u8 values[PadState::kButtons] = {};
  state.SetButtons(values);
  EXPECT_EQ(state.GetFlags(), PadState::kNoButton);
  state.SetStick(0, 0, 0.5f);
  state.SetMotion(1, 1.0f, 2.0f, 3.0f);
  state.mast_Motion[1] = Wisp::Input::Vector3{1.0f, 1.0f, 1.0f};
  // Entry 2 is filled as well to show the limit of the reset: it clears entry 1 of mast_Motion and
  // leaves entry 2 as it was.
  state.mast_Motion[2] = Wisp::Input::Vector3{2.0f, 2.0f, 2.0f};
  state.Reset();
  EXPECT_EQ(state.mast_Sticks[0].x, 0.0f);
  EXPECT_EQ(state.mast_Accelerations[1], Wisp::Input::Vector3{});
  EXPECT_EQ(state.mast_Motion[1], Wisp::Input::Vector3{});
  EXPECT_EQ(state.mast_Motion[2], (Wisp::Input::Vector3{2.0f, 2.0f, 2.0f}));

  // A pressed button clears flag 1; a reset then clears the buttons and
  // sets 0x8001.
  values[5] = 7;
  // The reset and the writes before it may have left flags behind; without clearing them the exact
  // comparison below would not show what SetButtons does.
  state.ClearChanged();
  state.SetButtons(values);
  EXPECT_EQ(state.GetFlags(), PadState::kButtonChanged);
  state.ClearChanged();
  state.Reset();
  EXPECT_EQ(state.mau8_Buttons[5], 0);
  EXPECT_EQ(state.GetFlags(), PadState::kButtonChanged | PadState::kNoButton);

  // With flag 1 set the reset leaves the bytes (even ones set directly).
  state.mau8_Buttons[9] = 33;
  state.ClearChanged();
  // Reset goes by the flag and does not look at the bytes. Code that writes mau8_Buttons directly
  // must keep kNoButton in step, or its presses outlive the reset.
  state.Reset();
  EXPECT_EQ(state.mau8_Buttons[9], 33);
  EXPECT_FALSE(state.ButtonsChanged());
}

TEST_F(WispPadState, MergeButtonsSkipsZeroSourcesAndEqualsComparesTheReadFields) {
  PadState state;
  state.SetButton(4, 90);
  const u8 source[4] = {0, 128, 0, 255};
  // Each pair is source index, then pad button. The 3 passed below counts the pairs and not the
  // source bytes, so the indices must lie inside the source. Since a zero is skipped, a merge can
  // press a button but not release one.
  const PadState::ButtonPair mapping[] = {{0, 4}, {1, 6}, {3, 7}};
  state.MergeButtons(source, mapping, 3);
  EXPECT_EQ(state.mau8_Buttons[4], 90);  // zero source skipped
  EXPECT_EQ(state.mau8_Buttons[6], 128);
  EXPECT_EQ(state.mau8_Buttons[7], 255);

  PadState copy;
  copy.CopyFrom(state);
  EXPECT_TRUE(copy.Equals(state));
  // The copy now differs from the state in its dead zone for good, so the later false result comes
  // from the pointer direction alone.
  copy.mast_DeadZones[0].x = 0.5f;  // not compared
  EXPECT_TRUE(copy.Equals(state));
  copy.mst_PointerDirection.y = 1.0f;
  EXPECT_FALSE(copy.Equals(state));
}

TEST_F(WispCapabilityMask, Operations) {
  // Bytes 0 to 21 belong to the buttons, with bit 0 for offered and bit 1 for the attribute, hence
  // 3 when both are set. Bytes 22 to 28 hold the other features.
  CapabilityMask mask;
  mask.FillAll();
  for (u32 i = 0; i < 22; ++i) EXPECT_EQ(mask[i], 3);
  for (u32 i = 22; i < 29; ++i) EXPECT_EQ(mask[i], 1);

  mask.Clear();
  // Set before FillButtons to show that filling the buttons leaves the features alone. The byte
  // keeps the 9 as given and is not reduced to 0 or 1.
  mask.SetFeature26(9);
  mask.FillButtons(true, false);
  for (u32 i = 0; i < 22; ++i) EXPECT_EQ(mask[i], 1);
  for (u32 i = 22; i < 29; ++i) EXPECT_EQ(mask[i], i == 26 ? 9 : 0);

  // Byte 2 goes from 1 to 3 with the attribute and then to 2 when offered is taken away: each
  // setter touches its own bit.
  mask.SetButtonAttribute(2, true);
  mask.SetButtonOffered(2, false);
  EXPECT_EQ(mask[2], 2);
  mask.SetButtonOffered(22, true);  // past the buttons: nothing
  EXPECT_EQ(mask[22], 0);
  // The first pair starts at byte 22 and the second at 24, so index 1 here means byte 23, and
  // index 0 of the second pair below means byte 24.
  mask.SetFirstPairFeature(1, true);
  mask.SetSecondPair(true);
  EXPECT_EQ(mask[22], 0);
  EXPECT_EQ(mask[23], 1);
  EXPECT_EQ(mask[24], 1);
  EXPECT_EQ(mask[25], 1);
  mask.SetSecondPairFeature(0, false);
  EXPECT_EQ(mask[24], 0);
}

TEST_F(WispPadFeatures, SettersNeedTheFeatureAndReachTheMirror) {
  PlainPad pad;
  int notified = 0;
  struct Context {
    // A static function cannot reach the test's locals, so the address of the counter travels in
    // the record's registration word.
    static void Note(const Wisp::Input::CapabilityChangeRecord& record, Wisp::Input::GamePad*, u8 kind) {
      ++*reinterpret_cast<int*>(record.u_Registration0);
      EXPECT_EQ(kind, 255);
    }
  };
  Wisp::Input::CapabilityChangeRecord record;
  record.pfn_Callback = &Context::Note;
  pad.SetCapabilityChangeRecord(record);
  CapabilityMask mask;
  pad.SetCapabilities(mask);
  EXPECT_EQ(notified, 0);  // no registration word: no call
  record.u_Registration0 = reinterpret_cast<std::uintptr_t>(&notified);
  // Setting a record does not call it. The count of 1 checked below comes from the next
  // SetCapabilities alone.
  pad.SetCapabilityChangeRecord(record);

  EXPECT_FALSE(pad.SetStickValue(1, 0, 0.5f));
  EXPECT_FALSE(pad.SetPointerValue(0.5f, 0.5f));
  EXPECT_FALSE(pad.SetButton(3, 255));
  EXPECT_EQ(pad.GetState()->mast_Sticks[1].x, 0.0f);

  // Turns on just what the three successful setters need: stick 1, the pointer and button 3.
  // Analog and motion stay off and are still refused.
  mask.au8_Bytes[23] = 1;
  mask.SetFeature26(1);
  mask.SetButtonOffered(3, true);
  pad.SetCapabilities(mask);
  EXPECT_EQ(notified, 1);
  // Switched on before the setters run, so that each accepted value lands in the mirror as well as
  // in the state.
  pad.SetMirroring(true);
  EXPECT_TRUE(pad.SetStickValue(1, 0, 0.5f));
  EXPECT_TRUE(pad.SetPointerValue(0.25f, 0.75f));
  EXPECT_TRUE(pad.SetButton(3, 255));
  EXPECT_FALSE(pad.SetAnalogValue(1.0f));
  EXPECT_FALSE(pad.SetMotionValue(0, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(pad.GetState()->mast_Sticks[1].x, 0.5f);
  EXPECT_EQ(pad.GetMirror().mast_Sticks[1].x, 0.5f);
  EXPECT_EQ(pad.GetMirror().mst_Pointer, (Wisp::Input::Vector2{0.25f, 0.75f}));
  EXPECT_EQ(pad.GetMirror().mau8_Buttons[3], 255);
}

TEST_F(WispPadFeatures, CommitCopiesWhatThePendingRecordFlagged) {
  PlainPad pad;
  PadState* pending = pad.GetPending();
  // A new record starts with its button flag raised; clearing it leaves only the flags of the
  // writes below for Commit to follow.
  pending->ClearChanged();
  pending->SetButton(2, 255);
  pending->SetStick(0, 1, -0.5f);
  pending->mst_Pointer = Wisp::Input::Vector2{0.3f, 0.3f};  // no value flag: not copied
  pad.SetSuspended(true);
  // A suspended commit copies nothing and also keeps the pending flags, so the same input still
  // gets through once the suspension ends.
  pad.Commit();
  EXPECT_EQ(pad.GetState()->mau8_Buttons[2], 0);
  pad.SetSuspended(false);
  pad.GetState()->ClearChanged();
  // Copies the flagged groups, raises the same flags in the state and clears them in the pending
  // record, so input is not handed over twice.
  pad.Commit();
  EXPECT_EQ(pad.GetState()->mau8_Buttons[2], 255);
  EXPECT_EQ(pad.GetState()->mast_Sticks[0].y, -0.5f);
  EXPECT_EQ(pad.GetState()->mst_Pointer, Wisp::Input::Vector2{});
  EXPECT_TRUE(pad.GetState()->ButtonsChanged());
  EXPECT_TRUE(pad.GetState()->SticksChanged());
  EXPECT_EQ(pending->GetFlags() & kChangeFlags, 0u);
}

}  // namespace
