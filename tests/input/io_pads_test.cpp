// The pad layer over the scripted provider: rumble as the motors receive it,
// which joystick the DirectInput pad is, slots and ids, focus, kinds switched
// off and on, and the replay record of slot 0.

#include <cstring>
#include <vector>

#include "input/io_joystick_backends.h"
#include "io_test_support.h"
#include "platform/pad/pad_scripted.h"

namespace {

using Motor = pad::ScriptedProvider::MotorCall;

class Pads : public iotest::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    UseProvider(&m_Provider);
  }

  // Connects XInput controller 0 and starts the layer.
  void InitWithController() {
    m_Provider.SetControllerConnected(0, true);
    Init();
    ASSERT_EQ(IO_s32_JoystickTypeGet(30), IO_kPadXInput);
  }

  static MTH_tt_Vector3 Stick(i32 id, u32 stick) {
    MTH_tt_Vector3 v;
    IO_JoystickStickGet(id, stick, &v);
    return v;
  }

  pad::ScriptedProvider m_Provider;
};

// Strength 0.5 runs the high-frequency motor at 32767 at every poll until the
// duration has passed, then sends one stop, then nothing.
TEST_F(Pads, XInputRumbleRunsForItsDurationThenStopsOnce) {
  InitWithController();
  Frame(0.25);
  EXPECT_TRUE(m_Provider.MotorCalls().empty());
  IO_JoystickRumbleSet(30, 0, 0.5f, 1.0f);
  for (int i = 0; i < 6; ++i) Frame(0.25);
  EXPECT_EQ(m_Provider.MotorCalls(), (std::vector<Motor>{{0, 0, 32767}, {0, 0, 32767}, {0, 0, 32767}, {0, 0, 0}}));

  // Motor 1 is the low-frequency one; strengths are clamped to [0, 1].
  m_Provider.ClearMotorCalls();
  IO_JoystickRumbleSet(30, 1, 3.0f, 0.5f);
  IO_JoystickRumbleSet(30, 2, 1.0f, 0.5f);  // no third motor: ignored
  EXPECT_EQ(IO_pst_JoystickSlotGet(0)->ast_Rumble[1].f_Strength, 1.0f);
  Frame(0.25);
  IO_JoystickRumbleSet(30, 0, -1.0f, 5.0f);
  EXPECT_EQ(IO_pst_JoystickSlotGet(0)->ast_Rumble[0].f_Strength, 0.0f);
  Frame(0.25);
  Frame(0.25);
  EXPECT_EQ(m_Provider.MotorCalls(), (std::vector<Motor>{{0, 65535, 0}, {0, 0, 0}}));
}

// The DirectInput pad is the first enumerated joystick whose names lack
// "360"; the others are never used.
TEST_F(Pads, DirectInputTakesTheFirstJoystickWithout360) {
  m_Provider.st_AddJoystick("Controller (XBOX 360 For Windows)", "Controller (XBOX 360 For Windows)");
  m_Provider.st_AddJoystick("Wireless 360 Pad", "Gamepad");
  const pad::Guid first = m_Provider.st_AddJoystick("Gamepad F310", "Gamepad F310");
  const pad::Guid second = m_Provider.st_AddJoystick("Other Pad", "Other Pad");
  Init();
  EXPECT_EQ(IO_s32_JoystickTypeGet(40), IO_kPadDirectInput);
  EXPECT_EQ(IO_b_JoystickHere(1, 0), 0u);
  m_Provider.pst_Joystick(first)->au8_Buttons[2] = 0x80;
  m_Provider.pst_Joystick(second)->au8_Buttons[3] = 0x80;
  Frame();
  EXPECT_EQ(IO_u32_JoystickButtonPressed(40, 0xFFFFFFFFu), 0x4u);
  // Gone, it is noticed at a refresh; the other joysticks still are not used.
  m_Provider.SetJoystickAttached(first, false);
  Frame();     // the failed read lowers its presence
  Frame(2.5);  // the refresh detaches it
  EXPECT_EQ(IO_b_JoystickHere(40, 0), 0u);
  EXPECT_EQ(IO_b_JoystickHere(0, 0), 0u);
  EXPECT_EQ(IO_b_JoystickHere(1, 0), 0u);
}

TEST_F(Pads, AFifthPadGetsNoSlot) {
  Init();
  EXPECT_EQ(IO_i32_JoystickSlotAttach(IO_kPadDirectInput, 0), 0);
  EXPECT_EQ(IO_i32_JoystickSlotAttach(IO_kPadXInput, 0), 1);
  EXPECT_EQ(IO_i32_JoystickSlotAttach(IO_kPadWii, 0), 2);
  EXPECT_EQ(IO_i32_JoystickSlotAttach(IO_kPadWii, 1), 3);
  EXPECT_EQ(IO_i32_JoystickSlotAttach(IO_kPadXInput, 1), -1);
  for (i32 slot = 4; slot < 10; ++slot) EXPECT_EQ(IO_pst_JoystickSlotGet(slot)->u32_Present, 0u) << slot;
  EXPECT_EQ(IO_i32_JoystickSlotAttach(0, 0), -1);
  EXPECT_EQ(IO_i32_JoystickSlotAttach(4, 0), -1);
  // Ids of the kinds' ranges follow the devices.
  EXPECT_EQ(IO_i32_JoystickSlotOfId(40), 0);
  EXPECT_EQ(IO_i32_JoystickSlotOfId(30), 1);
  EXPECT_EQ(IO_i32_JoystickSlotOfId(10), 1);
  EXPECT_EQ(IO_i32_JoystickSlotOfId(21), 3);
  // A freed slot takes the next pad, whatever its kind was.
  IO_JoystickSlotDetach(1);
  EXPECT_EQ(IO_i32_JoystickSlotAttach(IO_kPadDirectInput, 0), 1);
  EXPECT_EQ(IO_s32_JoystickTypeGet(1), IO_kPadDirectInput);
}

// Ids outside 0 to 49, ids no device has taken, and every id without pads,
// give each query's default.
TEST_F(Pads, UnmappedIdsGiveTheDefaults) {
  InitWithController();
  m_Provider.pst_Controller(0)->u16_Buttons = pad::kXInputA;
  m_Provider.pst_Controller(0)->i16_ThumbLX = 32767;
  Frame();
  ASSERT_EQ(IO_u32_JoystickButtonPressed(30, 0xFFFFFFFFu), IO_kPadButtonA);
  for (i32 id : {50, 51, -1, 1000, 49, 40, 20}) {
    MTH_tt_Vector3 v{7.0f, 7.0f, 7.0f};
    const auto zero = [&v]() { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; };
    EXPECT_EQ(IO_b_JoystickHere(id, 0), 0u) << id;
    EXPECT_EQ(IO_u32_JoystickButtonPressed(id, 0xFFFFFFFFu), 0u) << id;
    EXPECT_EQ(IO_b_JoystickButtonJustPressed(id, 0xFFFFFFFFu), 0u) << id;
    EXPECT_EQ(IO_b_JoystickButtonJustReleased(id, 0xFFFFFFFFu), 0u) << id;
    IO_JoystickStickGet(id, 0, &v);
    EXPECT_TRUE(zero()) << id;
    EXPECT_EQ(IO_b_JoystickIsAccelEnable(id, 0), 0u) << id;
    v = {7.0f, 7.0f, 7.0f};
    IO_JoystickAccelMaxGet(id, 0, &v);
    EXPECT_TRUE(zero()) << id;
    v = {7.0f, 7.0f, 7.0f};
    IO_JoystickAccelGet(id, 0, &v);
    EXPECT_TRUE(zero()) << id;
    v = {7.0f, 7.0f, 7.0f};
    IO_JoystickPointerGet(id, &v);
    EXPECT_TRUE(zero()) << id;
    v = {7.0f, 7.0f, 7.0f};
    IO_JoystickHorizonGet(id, &v);
    EXPECT_TRUE(zero()) << id;
    v = {7.0f, 7.0f, 7.0f};
    IO_JoystickStickSampleGet(id, 0, 0, &v);
    EXPECT_TRUE(zero()) << id;
    v = {7.0f, 7.0f, 7.0f};
    IO_JoystickAccelSampleGet(id, 0, 0, &v);
    EXPECT_TRUE(zero()) << id;
    v = {7.0f, 7.0f, 7.0f};
    IO_JoystickPointerSampleGet(id, 0, &v);
    EXPECT_TRUE(zero()) << id;
    EXPECT_EQ(IO_s32_JoystickDPDValidGet(id), -1) << id;
    EXPECT_EQ(IO_s32_JoystickPointerStateGet(id), -1) << id;
    EXPECT_EQ(IO_s32_JoystickPointerStateSampleGet(id, 0), -1) << id;
    EXPECT_EQ(IO_u32_JoystickSampleNumberGet(id), 0u) << id;
    EXPECT_EQ(IO_s32_JoystickTypeGet(id), -1) << id;
    EXPECT_EQ(IO_u32_JoystickExtensionGet(id), 0u) << id;
    EXPECT_EQ(IO_u32_JoystickBatteryStateGet(id), 0x10003u) << id;
    // Settings on such ids change nothing.
    IO_JoystickButtonMaskSet(id, 0);
    IO_JoystickStickEnable(id, 0, 0);
    IO_JoystickRumbleSet(id, 0, 1.0f, 1.0f);
  }
  Frame();
  EXPECT_EQ(IO_u32_JoystickButtonPressed(30, 0xFFFFFFFFu), IO_kPadButtonA);
  EXPECT_FLOAT_EQ(Stick(30, 0).x, 1.0f);
  EXPECT_TRUE(m_Provider.MotorCalls().empty());
}

// Without focus, pad buttons and sticks keep the last focused frame's values.
TEST_F(Pads, UnfocusedFramesKeepPadValues) {
  InitWithController();
  m_Provider.pst_Controller(0)->u16_Buttons = pad::kXInputB;
  m_Provider.pst_Controller(0)->i16_ThumbRY = 32767;
  Frame();
  ASSERT_TRUE(b_Inject(wnd::EventKind::kFocusLost));
  m_Provider.pst_Controller(0)->u16_Buttons = pad::kXInputX;
  m_Provider.pst_Controller(0)->i16_ThumbRY = 0;
  Frame();
  Frame();
  EXPECT_EQ(IO_u32_JoystickButtonPressed(30, 0xFFFFFFFFu), IO_kPadButtonB);
  EXPECT_EQ(IO_b_JoystickButtonJustPressed(30, IO_kPadButtonB), 1u);
  EXPECT_FLOAT_EQ(Stick(30, 1).y, 1.0f);
  ASSERT_TRUE(b_Inject(wnd::EventKind::kFocusGained));
  Frame();
  EXPECT_EQ(IO_u32_JoystickButtonPressed(30, 0xFFFFFFFFu), IO_kPadButtonX);
  EXPECT_EQ(Stick(30, 1).y, 0.0f);
}

// Switching a kind off detaches its pads at once; switching it off again does
// nothing; switching it on attaches them again within the call. (Pads may
// change slots on the way, and ids keep the slot they were given: the kinds
// of the present slots tell what is attached.)
TEST_F(Pads, KindsSwitchOffAndOnWithinTheCall) {
  const auto present = [](i32 kind) {
    u32 count = 0;
    for (i32 slot = 0; slot < 10; ++slot) {
      const IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
      if (pad->u32_Present != 0 && pad->i32_Kind == kind) ++count;
    }
    return count;
  };
  m_Provider.st_AddJoystick("Gamepad", "Gamepad");
  InitWithController();
  ASSERT_EQ(present(IO_kPadXInput), 1u);
  ASSERT_EQ(present(IO_kPadDirectInput), 1u);
  IO_JoystickTypeEnableSet(IO_kPadXInput, 0);
  EXPECT_EQ(present(IO_kPadXInput), 0u);
  EXPECT_EQ(present(IO_kPadDirectInput), 1u);
  EXPECT_EQ(IO_s32_JoystickTypeGet(0), IO_kPadDirectInput);  // it moved to the first slot
  IO_JoystickTypeEnableSet(IO_kPadXInput, 0);
  Frame(2.5);
  EXPECT_EQ(present(IO_kPadXInput), 0u);
  IO_JoystickTypeEnableSet(IO_kPadXInput, 1);
  EXPECT_EQ(present(IO_kPadXInput), 1u);
  EXPECT_EQ(present(IO_kPadDirectInput), 1u);
  IO_JoystickTypeEnableSet(IO_kPadDirectInput, 0);
  EXPECT_EQ(present(IO_kPadDirectInput), 0u);
  IO_JoystickTypeEnableSet(0, 1);   // ignored
  IO_JoystickTypeEnableSet(40, 0);  // ignored
  EXPECT_EQ(IO_u32_JoystickKindsEnabled(), ~IO_kKindBitDirectInput);
  IO_JoystickTypeEnableSet(IO_kPadDirectInput, 1);
  EXPECT_EQ(present(IO_kPadDirectInput), 1u);
  EXPECT_EQ(present(IO_kPadXInput), 1u);
}

// The replay recorder reads slot 0's values after the frame's input and
// playback writes them back over the polled ones: buttons, then one block of
// sticks, accelerometers, pointer and sample count, then the samples.
TEST_F(Pads, SlotZeroReplayRecordRoundTrips) {
  struct Event {
    u32 u32_Buttons;
    u8 au8_Values[36 + 24 + 12 + 4];
    u8 au8_Samples[576 + 384 + 192];
  };
  const auto record = [](Event* event) {
    const IO_tt_PadSlot* slot = IO_pst_JoystickSlotGet(0);
    event->u32_Buttons = slot->st_Pad.u32_ButtonsNow;
    std::memcpy(event->au8_Values, slot->ast_Stick, sizeof event->au8_Values);
    std::memcpy(event->au8_Samples, slot->ast_StickSample, sizeof event->au8_Samples);
  };
  const auto play = [](const Event& event) {
    IO_tt_PadSlot* slot = IO_pst_JoystickSlotGet(0);
    slot->st_Pad.u32_ButtonsNow = event.u32_Buttons;
    std::memcpy(slot->ast_Stick, event.au8_Values, sizeof event.au8_Values);
    std::memcpy(slot->ast_StickSample, event.au8_Samples, sizeof event.au8_Samples);
  };

  InitWithController();
  pad::XInputGamepad& state = *m_Provider.pst_Controller(0);
  state.u16_Buttons = pad::kXInputA | pad::kXInputDpadLeft;
  state.i16_ThumbLX = 20000;
  state.i16_ThumbRY = -25000;
  state.u8_RightTrigger = 255;
  Frame();
  Event recorded;
  record(&recorded);
  const MTH_tt_Vector3 left = Stick(0, 0);
  const MTH_tt_Vector3 right = Stick(0, 1);
  const MTH_tt_Vector3 triggers = Stick(0, 2);

  state = pad::XInputGamepad{};
  Frame();
  ASSERT_EQ(IO_u32_JoystickButtonPressed(0, 0xFFFFFFFFu), 0u);
  play(recorded);
  EXPECT_EQ(IO_u32_JoystickButtonPressed(0, 0xFFFFFFFFu), IO_kPadButtonA | IO_kPadLeft | IO_kPadTriggerRight);
  for (u32 stick = 0; stick < 3; ++stick) {
    const MTH_tt_Vector3 expected = stick == 0 ? left : stick == 1 ? right : triggers;
    EXPECT_EQ(Stick(0, stick).x, expected.x) << stick;
    EXPECT_EQ(Stick(0, stick).y, expected.y) << stick;
  }
  EXPECT_NE(left.x, 0.0f);
  EXPECT_LT(right.y, 0.0f);
  EXPECT_EQ(triggers.x, 1.0f);
  Event again;
  record(&again);
  EXPECT_EQ(std::memcmp(&again, &recorded, sizeof again), 0);
}

}  // namespace
