// Pads end to end through SDL virtual joysticks (no hardware): a game
// controller becomes the XInput pad, a plain joystick the DirectInput pad;
// buttons, calibrated sticks, triggers, the hat, and devices leaving and
// coming back.

#include <cmath>

#include "common/sdl_virtual_pad.h"
#include "io_test_support.h"

namespace {

using testpad::VirtualPad;

class PadsOverSdl : public iotest::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    pad::po_Provider();  // SDL's game-controller subsystem, for the virtual pads
    if (testpad::b_RealPadPresent()) GTEST_SKIP() << "a real pad is plugged in";
  }

  static MTH_tt_Vector3 Stick(i32 id, u32 stick) {
    MTH_tt_Vector3 v;
    IO_JoystickStickGet(id, stick, &v);
    return v;
  }

  // The calibration formula for a stick offset (x, y) from its centre in
  // units that grow up and to the right, with dead zone d and outer radius r.
  static void Expected(f32 x, f32 y, f32 d, f32 r, f32* ex, f32* ey) {
    const f32 h = std::sqrt(x * x + y * y);
    const f32 s = h < d ? 0.0f : h >= r ? 1.0f / h : (h - d) / ((r - d) * h);
    *ex = x * s;
    *ey = y * s;
  }
};

TEST_F(PadsOverSdl, GameControllerIsTheXInputPad) {
  VirtualPad controller = VirtualPad::Controller("Virtual Controller");
  Init();
  EXPECT_EQ(IO_s32_JoystickTypeGet(0), IO_kPadXInput);
  for (i32 id : {0, 10, 30}) EXPECT_EQ(IO_b_JoystickHere(id, 0), 1u) << id;
  for (i32 id : {1, 20, 40}) EXPECT_EQ(IO_b_JoystickHere(id, 0), 0u) << id;
  EXPECT_EQ(IO_b_JoystickHere(30, 3), 0u);  // flags above 2

  const struct {
    SDL_GameControllerButton button;
    u32 logical;
  } buttons[] = {
      {SDL_CONTROLLER_BUTTON_A, IO_kPadButtonA},
      {SDL_CONTROLLER_BUTTON_B, IO_kPadButtonB},
      {SDL_CONTROLLER_BUTTON_X, IO_kPadButtonX},
      {SDL_CONTROLLER_BUTTON_Y, IO_kPadButtonY},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, IO_kPadShoulderLeft},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, IO_kPadShoulderRight},
      {SDL_CONTROLLER_BUTTON_BACK, IO_kPadBack},
      {SDL_CONTROLLER_BUTTON_START, IO_kPadStart},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, IO_kPadStickLeft},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, IO_kPadStickRight},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, IO_kPadUp},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, IO_kPadRight},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, IO_kPadDown},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, IO_kPadLeft},
      {SDL_CONTROLLER_BUTTON_GUIDE, 0},
  };
  for (const auto& b : buttons) {
    controller.Button(b.button, true);
    Frame();
    EXPECT_EQ(IO_u32_JoystickButtonPressed(30, 0xFFFFFFFFu), b.logical) << b.button;
    EXPECT_EQ(IO_b_JoystickButtonJustPressed(30, b.logical), b.logical != 0 ? 1u : 0u) << b.button;
    controller.Button(b.button, false);
    Frame();
    EXPECT_EQ(IO_b_JoystickButtonJustReleased(30, b.logical), b.logical != 0 ? 1u : 0u) << b.button;
  }
  // Pressed triggers are buttons too; their travel is stick 2 (x right,
  // y left, 0 to 1).
  controller.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  controller.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);  // half way
  Frame();
  EXPECT_EQ(IO_u32_JoystickButtonPressed(30, 0xFFFFFFFFu), IO_kPadTriggerLeft | IO_kPadTriggerRight);
  EXPECT_FLOAT_EQ(Stick(30, 2).x, 127.0f / 255.0f);
  EXPECT_FLOAT_EQ(Stick(30, 2).y, 1.0f);
  // The enable mask hides buttons from every query.
  IO_JoystickButtonMaskSet(0, ~IO_kPadTriggerLeft);
  EXPECT_EQ(IO_u32_JoystickButtonPressed(30, 0xFFFFFFFFu), IO_kPadTriggerRight);
  IO_Reinit();
  EXPECT_EQ(IO_u32_JoystickButtonPressed(30, 0xFFFFFFFFu), IO_kPadTriggerLeft | IO_kPadTriggerRight);
}

// Sticks come out with up and right positive, a dead zone of 8192 and full
// travel at 30150 from the centre.
TEST_F(PadsOverSdl, XInputSticksAreCalibratedWithYUp) {
  VirtualPad controller = VirtualPad::Controller("Virtual Controller");
  Init();
  const struct {
    Sint16 x, y;  // SDL: y grows downward
  } cases[] = {{0, 0}, {8000, 0}, {19171, 0}, {0, -32768}, {-20000, 20000}, {12000, -9000}, {32767, 32767}};
  for (const auto& c : cases) {
    controller.Axis(SDL_CONTROLLER_AXIS_LEFTX, c.x);
    controller.Axis(SDL_CONTROLLER_AXIS_LEFTY, c.y);
    controller.Axis(SDL_CONTROLLER_AXIS_RIGHTX, c.y);
    controller.Axis(SDL_CONTROLLER_AXIS_RIGHTY, c.x);
    Frame();
    // XInput units: y up (-32768 becomes 32767); the centre is (-1, 0).
    const auto up = [](Sint16 v) { return v == -32768 ? 32767.0f : -static_cast<f32>(v); };
    f32 ex = 0.0f;
    f32 ey = 0.0f;
    Expected(static_cast<f32>(c.x) + 1.0f, up(c.y), 8192.0f, 30150.0f, &ex, &ey);
    EXPECT_NEAR(Stick(30, 0).x, ex, 1e-6) << c.x << "," << c.y;
    EXPECT_NEAR(Stick(30, 0).y, ey, 1e-6) << c.x << "," << c.y;
    EXPECT_EQ(Stick(30, 0).z, 0.0f);
    Expected(static_cast<f32>(c.y) + 1.0f, up(c.x), 8192.0f, 30150.0f, &ex, &ey);
    EXPECT_NEAR(Stick(30, 1).x, ex, 1e-6) << c.x << "," << c.y;
    EXPECT_NEAR(Stick(30, 1).y, ey, 1e-6) << c.x << "," << c.y;
  }
  // Fully up reads y = 1; a disabled stick reads zero.
  controller.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  controller.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
  Frame();
  EXPECT_NEAR(Stick(30, 0).y, 1.0f, 1e-6);
  IO_JoystickStickEnable(30, 0, 0);
  Frame();
  EXPECT_EQ(Stick(30, 0).y, 0.0f);
}

TEST_F(PadsOverSdl, PlainJoystickIsTheDirectInputPadWithItsHat) {
  VirtualPad joystick = VirtualPad::Joystick("Plain Stick", 4, 12, 1);
  Init();
  EXPECT_EQ(IO_s32_JoystickTypeGet(40), IO_kPadDirectInput);
  EXPECT_EQ(IO_s32_JoystickTypeGet(10), IO_kPadDirectInput);
  EXPECT_EQ(IO_b_JoystickHere(30, 0), 0u);

  const struct {
    Uint8 hat;
    u32 bits;
  } hats[] = {{SDL_HAT_UP, 0x1000},        {SDL_HAT_RIGHTUP, 0x3000}, {SDL_HAT_RIGHT, 0x2000},
              {SDL_HAT_RIGHTDOWN, 0x6000}, {SDL_HAT_DOWN, 0x4000},    {SDL_HAT_LEFTDOWN, 0xC000},
              {SDL_HAT_LEFT, 0x8000},      {SDL_HAT_LEFTUP, 0x9000},  {SDL_HAT_CENTERED, 0}};
  for (const auto& h : hats) {
    joystick.Hat(0, h.hat);
    Frame();
    EXPECT_EQ(IO_u32_JoystickButtonPressed(40, 0xFFFFFFFFu), h.bits) << int{h.hat};
  }

  // Buttons 6 to 11 are start, back, the stick presses and the triggers.
  const u32 expected[12] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x200, 0x100, 0x400, 0x800, 0x40, 0x80};
  for (int b = 0; b < 12; ++b) {
    joystick.Button(b, true);
    Frame();
    EXPECT_EQ(IO_u32_JoystickButtonPressed(40, 0xFFFFFFFFu), expected[b]) << b;
    joystick.Button(b, false);
  }
  // The trigger buttons' bytes (0x80 when down) are stick 2.
  joystick.Button(10, true);
  joystick.Button(11, true);
  Frame();
  EXPECT_FLOAT_EQ(Stick(40, 2).x, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(Stick(40, 2).y, 128.0f / 255.0f);

  // Stick 0 is the first two axes, stick 1 the third and fourth, y up.
  joystick.Axis(0, 32767);
  joystick.Axis(1, -1);
  joystick.Axis(2, -1);
  joystick.Axis(3, -32768);
  Frame();
  EXPECT_FLOAT_EQ(Stick(40, 0).x, 1.0f);
  EXPECT_FLOAT_EQ(Stick(40, 0).y, 0.0f);
  EXPECT_FLOAT_EQ(Stick(40, 1).x, 0.0f);
  EXPECT_FLOAT_EQ(Stick(40, 1).y, 1.0f);
}

// A game controller is only ever the XInput pad: with both kinds plugged in,
// the DirectInput pad is the plain joystick.
TEST_F(PadsOverSdl, GameControllerNeverTakesTheDirectInputPath) {
  VirtualPad controller = VirtualPad::Controller("Virtual Controller");
  Init();
  EXPECT_EQ(IO_s32_JoystickTypeGet(0), IO_kPadXInput);
  EXPECT_EQ(IO_s32_JoystickTypeGet(40), -1);
  Frame(2.5);  // a refresh
  EXPECT_EQ(IO_s32_JoystickTypeGet(40), -1);
  EXPECT_EQ(IO_b_JoystickHere(1, 0), 0u);

  VirtualPad joystick = VirtualPad::Joystick("Plain Stick", 4, 12, 1);
  Frame(2.5);
  EXPECT_EQ(IO_i32_JoystickSlotOfId(30), 0);
  EXPECT_EQ(IO_i32_JoystickSlotOfId(40), 1);
  EXPECT_EQ(IO_i32_JoystickSlotOfId(10), 1);  // the last of the two to attach
  EXPECT_EQ(IO_s32_JoystickTypeGet(1), IO_kPadDirectInput);
}

// An unplugged pad detaches at the next refresh, at most two seconds later,
// and attaches again at a refresh once it is back.
TEST_F(PadsOverSdl, UnpluggedPadsAreNoticedWithinTwoSeconds) {
  VirtualPad controller = VirtualPad::Controller("Virtual Controller");
  VirtualPad joystick = VirtualPad::Joystick("Plain Stick", 4, 12, 1);
  Init();
  ASSERT_EQ(IO_b_JoystickHere(30, 0), 1u);
  ASSERT_EQ(IO_b_JoystickHere(40, 0), 1u);
  for (int i = 0; i < 7; ++i) Frame(0.25);

  controller.Unplug();
  joystick.Unplug();
  const f64 unplugged = Now();
  f64 xiGone = -1.0;
  f64 diGone = -1.0;
  while (Now() - unplugged < 3.0) {
    Frame(0.1);
    if (xiGone < 0.0 && IO_b_JoystickHere(30, 0) == 0) xiGone = Now() - unplugged;
    if (diGone < 0.0 && IO_b_JoystickHere(40, 0) == 0) diGone = Now() - unplugged;
  }
  EXPECT_GT(xiGone, 0.0);
  EXPECT_LE(xiGone, 2.1 + 1e-6);
  EXPECT_GT(diGone, 0.0);
  EXPECT_LE(diGone, 2.1 + 1e-6);
  EXPECT_EQ(IO_s32_JoystickTypeGet(30), -1);  // the id keeps its slot, now free

  joystick.Plug();
  controller.Plug();
  Frame(2.1);
  EXPECT_EQ(IO_b_JoystickHere(30, 0), 1u);
  EXPECT_EQ(IO_b_JoystickHere(40, 0), 1u);
}

}  // namespace
