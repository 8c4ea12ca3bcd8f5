// Keyboard and mouse tables frame by frame, fed by the headless window as a
// desktop would feed it.

#include <cstdint>

#include "input/io_input.h"
#include "io_test_support.h"
#include "platform/pad/pad_scripted.h"
#include "platform/window/virtual_keys.h"
#include "visual/k3d_display.h"

namespace {

using iotest::InputTest;
using iotest::kWindowX;
using iotest::kWindowY;
using wnd::EventKind;

// Drives the input system with injected window events and reads its keyboard and mouse state back.
// An event takes effect at the next Frame, which also turns the current state into the previous
// one, so the just-pressed and just-released answers last for one focused frame. The button mask
// and the viewport act when a value is asked for, without a new frame. The Mouse fixture starts
// each test with a 200 x 100 viewport and the cursor at (0, 0).
class Keyboard : public InputTest {};
class Mouse : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    UseProvider(&m_NoPads);
    IO_ViewportRectSet(0, 0, 200, 100);
    // The cursor is put at the origin before Init and the first Frame, so a test's first movement
    // equals the position it injects.
    b_Inject(EventKind::kMouseMove, 0, 0);
    Init();
    Frame();
  }

  static MTH_tt_Vector3 Pos() {
    MTH_tt_Vector3 v;
    IO_MousePosGet(&v);
    return v;
  }
  static MTH_tt_Vector3 Move() {
    MTH_tt_Vector3 v;
    IO_MouseMoveGet(&v);
    return v;
  }

  // A member and not a local of SetUp: its address is handed over and must stay valid while the
  // test runs.
  pad::ScriptedProvider m_NoPads;
};

TEST_F(Keyboard, KeysArePressedJustPressedAndJustReleasedFrameByFrame) {
  pad::ScriptedProvider noPads;
  UseProvider(&noPads);
  Init();
  EXPECT_EQ(IO_b_KeyboardKeyPressed('A'), 0u);
  // A held key reads as 0x80, not 1, while the two edges read as 1 in the frame where the state
  // changed.
  const struct {
    i32 change;  // what happens to 'A' before the frame: 1 down, -1 up, 0 nothing
    u32 pressed, justPressed, justReleased;
  } frames[] = {{1, 0x80, 1, 0}, {0, 0x80, 0, 0}, {-1, 0, 0, 1}, {0, 0, 0, 0}, {1, 0x80, 1, 0}};
  u32 n = 0;
  // The code 0x141 asked for below is 321, and 321 - 256 = 65 is the code of 'A', so it has to
  // follow the same rows.
  for (const auto& f : frames) {
    if (f.change != 0) {
      ASSERT_TRUE(b_Inject(f.change > 0 ? EventKind::kKeyDown : EventKind::kKeyUp, 0, 0, 'A'));
    }
    Frame();
    EXPECT_EQ(IO_b_KeyboardKeyPressed('A'), f.pressed) << "frame " << n;
    EXPECT_EQ(IO_b_KeyboardKeyJustPressed('A'), f.justPressed) << "frame " << n;
    EXPECT_EQ(IO_b_KeyboardKeyJustReleased('A'), f.justReleased) << "frame " << n;
    // Codes are taken modulo 256.
    EXPECT_EQ(IO_b_KeyboardKeyPressed(0x141), f.pressed) << "frame " << n;
    EXPECT_EQ(IO_b_KeyboardKeyPressed('B'), 0u);
    ++n;
  }
  // Both Shift keys read as Shift as well.
  ASSERT_TRUE(b_Inject(EventKind::kKeyDown, 0, 0, wnd::kVkRShift));
  Frame();
  EXPECT_EQ(IO_b_KeyboardKeyPressed(wnd::kVkShift), 0x80u);
  EXPECT_EQ(IO_b_KeyboardKeyPressed(wnd::kVkRShift), 0x80u);
  EXPECT_EQ(IO_b_KeyboardKeyPressed(wnd::kVkLShift), 0u);
  IO_Destroy();
  EXPECT_EQ(IO_b_KeyboardKeyPressed('A'), 0u);  // no tables any more
}

TEST_F(Mouse, WheelSetsItsBitForExactlyOneFrame) {
  const struct {
    i32 delta;
    u32 bit;
  } cases[] = {{wnd::kWheelDelta, IO_kMouseWheelAway}, {-2 * wnd::kWheelDelta, IO_kMouseWheelTowards}};
  for (const auto& c : cases) {
    // Two notches at once set the same single bit as one does: the bit tells the direction, not
    // the amount.
    ASSERT_TRUE(b_Inject(EventKind::kWheel, 0, 0, 0, c.delta));
    Frame();
    EXPECT_EQ(IO_b_MouseButtonPressed(c.bit), 1u) << c.delta;
    EXPECT_EQ(IO_b_MouseButtonJustPressed(c.bit), 1u) << c.delta;
    // A query with several bits answers 1 as soon as one of them is set; the other direction asked
    // for alone gives 0.
    EXPECT_EQ(IO_b_MouseButtonPressed(IO_kMouseWheelAway | IO_kMouseWheelTowards), 1u);
    EXPECT_EQ(IO_b_MouseButtonPressed((IO_kMouseWheelAway | IO_kMouseWheelTowards) & ~c.bit), 0u) << c.delta;
    Frame();
    EXPECT_EQ(IO_b_MouseButtonPressed(c.bit), 0u) << c.delta;
    EXPECT_EQ(IO_b_MouseButtonJustReleased(c.bit), 1u) << c.delta;
    Frame();
    EXPECT_EQ(IO_b_MouseButtonJustReleased(c.bit), 0u) << c.delta;
  }
  // Only wheel messages are kept.
  wnd::Message other{mpo_Window, wnd::kMsgKeyDown, 0x7FFF0000u, 0, 0, 0, 0};
  // The high word of this key message holds a large value that would pass for a wheel turn if the
  // message kind were not checked.
  IO_MouseWheelMessageSet(&other);
  EXPECT_EQ(IO_pst_MouseGet()->st_Wheel.u32_Message, 0u);
}

TEST_F(Mouse, ButtonsFollowTheWindowAndTheMask) {
  ASSERT_TRUE(b_Inject(EventKind::kButtonDown, 10, 10, wnd::kVkLButton));
  ASSERT_TRUE(b_Inject(EventKind::kButtonDown, 10, 10, wnd::kVkMButton));
  Frame();
  EXPECT_EQ(IO_pst_MouseGet()->u32_ButtonsNow, IO_kMouseLeft | IO_kMouseMiddle);
  EXPECT_EQ(IO_b_MouseButtonJustPressed(IO_kMouseLeft), 1u);
  IO_MouseButtonMaskSet(~IO_kMouseLeft);
  EXPECT_EQ(IO_u32_MouseButtonMaskGet(), ~IO_kMouseLeft);
  EXPECT_EQ(IO_b_MouseButtonPressed(IO_kMouseLeft), 0u);
  EXPECT_EQ(IO_b_MouseButtonPressed(IO_kMouseLeft | IO_kMouseMiddle), 1u);
  ASSERT_TRUE(b_Inject(EventKind::kButtonUp, 10, 10, wnd::kVkLButton));
  Frame();
  EXPECT_EQ(IO_b_MouseButtonJustReleased(IO_kMouseLeft), 0u);  // masked
  IO_MouseButtonMaskSet(0xFFFFFFFFu);
  // The mask hides answers but does not stop the recording: the release came while the left button
  // was masked, and shows up in the same frame once the mask is opened.
  EXPECT_EQ(IO_b_MouseButtonJustReleased(IO_kMouseLeft), 1u);
  EXPECT_EQ(IO_b_MouseButtonJustReleased(IO_kMouseMiddle), 0u);
}

TEST_F(Mouse, SensitivityZeroIsStoredAsOne) {
  EXPECT_EQ(IO_f32_MouseSensitivityGet(), 200.0f);
  // Movement is divided by the sensitivity, so a stored 0 would mean a division by 0.
  IO_MouseSensitivitySet(0.0f);
  EXPECT_EQ(IO_f32_MouseSensitivityGet(), 1.0f);
  ASSERT_TRUE(b_Inject(EventKind::kMouseMove, 30, -12));
  Frame();
  EXPECT_EQ(Move().x, 30.0f);
  EXPECT_EQ(Move().y, -12.0f);
  IO_MouseSensitivitySet(4.0f);
  ASSERT_TRUE(b_Inject(EventKind::kMouseMove, 32, -12));
  Frame();
  EXPECT_EQ(Move().x, 0.5f);
  EXPECT_EQ(Move().y, 0.0f);
  EXPECT_EQ(Move().z, 0.0f);
}

// The position is relative to the viewport; z tells whether it lies inside.
TEST_F(Mouse, PositionIsNormalisedToTheViewport) {
  IO_ViewportRectSet(20, 10, 200, 100);
  const struct {
    // Each coordinate is (position - origin) / size: (120 - 20) / 200 = 0.5 and (35 - 10) / 100 =
    // 0.25. The far corner (220, 110) still counts as inside. Outside, the values run on and are
    // not clamped, as in (10 - 20) / 200 = -0.05.
    i32 x, y;  // client position
    f32 px, py, pz;
  } cases[] = {
      {20, 10, 0.0f, 0.0f, 1.0f},    {120, 35, 0.5f, 0.25f, 1.0f},  {220, 110, 1.0f, 1.0f, 1.0f},
      {10, 35, -0.05f, 0.25f, 0.0f}, {120, 111, 0.5f, 1.01f, 0.0f},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(b_Inject(EventKind::kMouseMove, c.x, c.y));
    Frame();
    const MTH_tt_Vector3 p = Pos();
    EXPECT_FLOAT_EQ(p.x, c.px) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(p.y, c.py) << c.x << "," << c.y;
    EXPECT_EQ(p.z, c.pz) << c.x << "," << c.y;
  }
  // Before the display sets a viewport no coordinate is divided by 0.
  IO_ViewportRectSet(0, 0, 0, 0);
  const MTH_tt_Vector3 p = Pos();
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.y, 0.0f);
  EXPECT_EQ(p.z, 0.0f);
}

// The display hands over the viewport it assigns, in window pixels: here the
// top right quarter of a 400 x 300 render size (the view rectangle counts y
// from the bottom).
TEST_F(Mouse, TheDisplaysViewportPlacesThePosition) {
  K3D_S display;
  display.SetScreenWidth(400);
  display.SetScreenHeight(300);
  // In window pixels this is x from 200 to 400 and y from 0 to 150, with the cursor at (300, 75)
  // in its middle. Without turning y over, the rectangle would cover 150 to 300 and miss the
  // cursor.
  display.AssignViewport(0.5f, 0.5f, 0.5f, 0.5f);
  ASSERT_TRUE(b_Inject(EventKind::kMouseMove, 300, 75));
  Frame();
  const MTH_tt_Vector3 p = Pos();
  EXPECT_FLOAT_EQ(p.x, 0.5f);
  EXPECT_FLOAT_EQ(p.y, 0.5f);
  EXPECT_EQ(p.z, 1.0f);
  display.Destroy();
}

// The next frame's movement is only what the cursor travelled after the set.
TEST_F(Mouse, SettingThePositionMovesTheCursor) {
  MTH_tt_Vector3 target{0.25f, 0.5f, 0.0f};
  IO_MousePosSet(&target);
  i32 x = 0;
  i32 y = 0;
  ASSERT_TRUE(wnd::b_GetCursorPos(&x, &y));
  // 0.25 x 200 and 0.5 x 100 both give 50 inside the window; the cursor is read in desktop
  // coordinates, so the window's corner is added.
  EXPECT_EQ(x, kWindowX + 50);
  EXPECT_EQ(y, kWindowY + 50);
  Frame();
  EXPECT_EQ(Move().x, 0.0f);
  EXPECT_EQ(Move().y, 0.0f);
  EXPECT_FLOAT_EQ(Pos().x, 0.25f);
  ASSERT_TRUE(b_Inject(EventKind::kMouseMove, 70, 40));
  Frame();
  EXPECT_FLOAT_EQ(Move().x, 20.0f / 200.0f);
  // The y movement is divided by the sensitivity of 200 as well, not by the viewport height of
  // 100.
  EXPECT_FLOAT_EQ(Move().y, -10.0f / 200.0f);
  // Far outside the coordinate range, the position stops at its ends.
  MTH_tt_Vector3 far{1e30f, -1e30f, 0.0f};
  IO_MousePosSet(&far);
  // 1e30 x 200 does not fit an i32, and converting such a float without limiting it first is
  // undefined in C++.
  EXPECT_EQ(IO_pst_MouseGet()->ai32_Pos[0], INT32_MAX);
  EXPECT_EQ(IO_pst_MouseGet()->ai32_Pos[1], INT32_MIN);
}

TEST_F(Mouse, DisabledMouseReadsZeroButKeepsItsButtons) {
  ASSERT_TRUE(b_Inject(EventKind::kMouseMove, 50, 20));
  Frame();
  IO_MouseEnable(0);
  ASSERT_TRUE(b_Inject(EventKind::kMouseMove, 60, 30));
  ASSERT_TRUE(b_Inject(EventKind::kButtonDown, 60, 30, wnd::kVkRButton));
  Frame();
  EXPECT_EQ(Pos().x, 0.0f);
  EXPECT_EQ(Pos().z, 0.0f);
  EXPECT_EQ(Move().x, 0.0f);
  EXPECT_EQ(IO_b_MouseButtonJustPressed(IO_kMouseRight), 1u);
  i32 before[2];
  ASSERT_TRUE(wnd::b_GetCursorPos(&before[0], &before[1]));
  MTH_tt_Vector3 target{0.5f, 0.5f, 1.0f};
  IO_MousePosSet(&target);
  // The caller's own vector is overwritten with zeros, and the cursor stays where it is.
  EXPECT_EQ(target.x, 0.0f);
  EXPECT_EQ(target.y, 0.0f);
  EXPECT_EQ(target.z, 0.0f);
  i32 after[2];
  ASSERT_TRUE(wnd::b_GetCursorPos(&after[0], &after[1]));
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  IO_MouseEnable(1);
  // Enabling needs no new frame: the position that arrived while the mouse was off is read at
  // once, 60 / 200 = 0.3.
  EXPECT_FLOAT_EQ(Pos().x, 60.0f / 200.0f);
}

// Without focus nothing of the mouse changes: the last focused frame's values
// stay, the wheel message waits for the next focused frame.
TEST_F(Mouse, UnfocusedFrameKeepsTheValues) {
  ASSERT_TRUE(b_Inject(EventKind::kMouseMove, 40, 20));
  ASSERT_TRUE(b_Inject(EventKind::kButtonDown, 40, 20, wnd::kVkLButton));
  Frame();
  // Copied by value, since IO_pst_MouseGet points at the live state that later frames change.
  const IO_tt_Mouse kept = *IO_pst_MouseGet();
  ASSERT_TRUE(b_Inject(EventKind::kFocusLost));
  ASSERT_TRUE(b_Inject(EventKind::kMouseMove, 90, 80));
  ASSERT_TRUE(b_Inject(EventKind::kButtonUp, 90, 80, wnd::kVkLButton));
  ASSERT_TRUE(b_Inject(EventKind::kWheel, 0, 0, 0, wnd::kWheelDelta));
  Frame();
  // A second frame, because the just-pressed answer would have ended by now if the current buttons
  // still became the previous ones.
  Frame();
  const IO_tt_Mouse* now = IO_pst_MouseGet();
  EXPECT_EQ(now->ai32_Pos[0], kept.ai32_Pos[0]);
  EXPECT_EQ(now->st_Move.x, kept.st_Move.x);
  EXPECT_EQ(now->u32_ButtonsNow, kept.u32_ButtonsNow);
  EXPECT_EQ(now->u32_ButtonsBefore, kept.u32_ButtonsBefore);
  EXPECT_EQ(IO_b_MouseButtonJustPressed(IO_kMouseLeft), 1u);
  ASSERT_TRUE(b_Inject(EventKind::kFocusGained));
  Frame();
  // The release injected without focus shows up now, measured against the buttons kept from the
  // last focused frame.
  EXPECT_EQ(IO_b_MouseButtonJustReleased(IO_kMouseLeft), 1u);
  EXPECT_EQ(IO_b_MouseButtonPressed(IO_kMouseWheelAway), 1u);
  EXPECT_EQ(IO_pst_MouseGet()->ai32_Pos[0], 90);
}

// A reinitialisation resets the mouse and keeps the rectangles.
TEST_F(Mouse, ReinitResetsButKeepsTheRectangles) {
  IO_MouseSensitivitySet(3.0f);
  IO_MouseEnable(0);
  IO_MouseButtonMaskSet(1);
  IO_Reinit();
  EXPECT_EQ(IO_f32_MouseSensitivityGet(), 200.0f);
  EXPECT_EQ(IO_u32_MouseButtonMaskGet(), 0xFFFFFFFFu);
  EXPECT_EQ(IO_pst_MouseGet()->u32_Enabled, 1u);
  EXPECT_EQ(IO_pst_MouseGet()->ai32_Viewport[2], 200);
  EXPECT_EQ(IO_pst_MouseGet()->ai32_WindowRect[0], kWindowX);
}

}  // namespace
