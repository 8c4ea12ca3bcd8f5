// The device class tree (class identity, pad readers, listeners), rumble
// with time-outs, the remote pads' masks and connection bookkeeping, hook
// stacks and the time filters.

#include <gtest/gtest.h>

#include "container_test_support.h"

#include <vector>

#include "wisp/input/device_hooks.h"
#include "wisp/input/game_pad_wii.h"
#include "wisp/input/input_action.h"
#include "wisp/input/interactive_device.h"
#include "wisp/string/interning.h"

namespace {

// Every test runs with a general heap as the library's default.
class WispInputDevices : public wisp_test::DefaultHeapTest {};
class WispRumble : public wisp_test::DefaultHeapTest {};
class WispRemoteMasks : public wisp_test::DefaultHeapTest {};
class WispDeviceHooks : public wisp_test::DefaultHeapTest {};
class WispTimeFilters : public wisp_test::DefaultHeapTest {};
class WispInputActions : public wisp_test::DefaultHeapTest {};

using namespace Wisp::Input;

class PlainPad final : public HardwareGamePad {
 public:
  void* GetPlatformState() override { return nullptr; }
  // The kind's update: copies the buttons a test sets.
  void UpdateKind(u32) override { mst_State.SetButtons(mau8_Next); }
  // Keeps its values between updates, so a button stays held until the test changes it.
  u8 mau8_Next[PadState::kButtons] = {};
};

// A vibration pad that records what it applies.
class MotorPad final : public VibrationEnabledGamePad {
 public:
  struct Applied {
    f32 a, b;
    u8 enabled;
    // Lets the tests compare a whole record in one expectation.
    bool operator==(const Applied&) const = default;
  };
  void* GetPlatformState() override { return nullptr; }
  void UpdateKind(u32) override {}
  // Records the strengths and the enable flag as they stand at the moment of the call, so the list
  // also shows how often the pad applied something.
  void ApplyVibration() override { m_Applied.push_back({mf32_StrengthA, mf32_StrengthB, mu8_RumbleEnabled}); }
  std::vector<Applied> m_Applied;
};

// A keyboard whose poll (Refresh) reads the keys a test presses.
class PlainKeyboard final : public Keyboard {
 public:
  // Takes effect at the next Refresh, not at once.
  void Press(u32 key, bool down) { mau8_Next[key] = down ? 0x80 : 0; }
  void Connect() { mu8_Connected = 1; }
  void Refresh(u32) override {
    for (u32 k = 0; k < kKeys; ++k) mau8_Keys[k] = mau8_Next[k];
  }
  u8 mau8_Next[kKeys] = {};
};

TEST_F(WispInputDevices, IsKindOfTable) {
  GamePadWii wii(0, nullptr);
  // The complete chain from the class itself up to the root; each ancestor's name must match.
  const char* const yes[] = {"GamePadWii", "VibrationEnabledGamePad", "HardwareGamePad", "GamePad",
                             "InteractiveDevice"};
  const char* const no[] = {"GamePadWin", "GamePadHook", "GamePadWiiDevkit", "Keyboard", "TimeFilteredGamePad"};
  for (const char* name : yes) EXPECT_TRUE(wii.IsKindOf(Wisp::InternName(name))) << name;
  for (const char* name : no) EXPECT_FALSE(wii.IsKindOf(Wisp::InternName(name))) << name;
  EXPECT_STREQ(wii.GetClassName(), "GamePadWii");

  // A text that was not interned never matches, even when equal.
  static char copy[] = "GamePadWii";
  // IsKindOf compares addresses, not characters, so callers have to pass the interned name.
  EXPECT_FALSE(wii.IsKindOf(copy));

  PlainPad pad;
  TimeFilteredGamePad filter(&pad);
  for (const char* name : {"TimeFilteredGamePad", "GamePadHook", "InteractiveDeviceHookBase", "InteractiveDeviceHook",
                           "InteractiveDevice"})
    EXPECT_TRUE(filter.IsKindOf(Wisp::InternName(name))) << name;
  // The filter stands in front of a pad but derives from the hook classes, so code that asks for a
  // GamePad must not take it for one.
  EXPECT_FALSE(filter.IsKindOf(Wisp::InternName("GamePad")));
  GamePadWiiDevkit devkit(3);
  EXPECT_STREQ(devkit.GetClassName(), "GamePadWiiDevkit");
}

TEST_F(WispInputDevices, ButtonThresholdAndReaders) {
  PlainPad pad;
  pad.GetState()->SetButton(0, 127);
  pad.GetState()->SetButton(1, 128);
  // The default threshold lies between the two values: 127 counts as up and 128 as down. With a
  // threshold of 1 the same 127 counts as down, while the untouched button 2 at 0 stays up.
  EXPECT_FALSE(pad.IsButtonDown(0));
  EXPECT_TRUE(pad.IsButtonDown(1));
  pad.SetButtonThreshold(1);
  EXPECT_TRUE(pad.IsButtonDown(0));
  EXPECT_FALSE(pad.IsButtonDown(2));

  pad.SetSaturations(Vector2{1.0f, 1.0f});
  // With saturations of 1 the deflection of -1.2 is read as the full -1.
  pad.GetState()->SetStick(1, 0, -1.2f);
  EXPECT_EQ(pad.GetStick(1)->x, -1.0f);

  pad.EnableSetting3(true);
  pad.SetSetting3Value(Vector3{1.0f, 2.0f, 3.0f});
  // Enabling and setting a value together give 7. Disabling clears only bit 0, the wanted state,
  // and leaves the two request bits, which gives 6.
  EXPECT_EQ(pad.GetState()->mast_Settings[3].u32_Requests, 7u);
  pad.EnableSetting3(false);
  EXPECT_EQ(pad.GetState()->mast_Settings[3].u32_Requests, 6u);
  pad.ClearSettingIndex();
  EXPECT_EQ(*pad.GetSettingIndexAddress(), -1);
  pad.SetPair2(0.5f, 1.5f);
  EXPECT_EQ(*pad.GetPair2(), (Vector2{0.5f, 1.5f}));

  // A hardware pad has no motors: stopping does nothing.
  pad.StopVibration();
  EXPECT_EQ(pad.GetKindCode(), 255);
}

TEST_F(WispInputDevices, ListenersHearOnlyUpdatesThatChangeSomething) {
  PlainPad pad;
  struct Counter {
    int calls = 0;
    u8 player = 0;
    void Heard(GamePad*, u8 index) {
      ++calls;
      player = index;
    }
  } counter, other;
  // Both listeners use the same method on different objects, so the removal below has to match the
  // object too, or the wrong one would go.
  pad.AddListener(PadListener::FromMethod(&counter, &Counter::Heard));
  pad.AddListener(PadListener::FromMethod(&other, &Counter::Heard));
  pad.Update(0);  // the constructor's reset left the change flags: cleared first
  EXPECT_EQ(counter.calls, 0);
  pad.mau8_Next[4] = 200;
  pad.Update(16);
  EXPECT_EQ(counter.calls, 1);
  // The pad was never given a player, so listeners receive the marker for none.
  EXPECT_EQ(counter.player, kNoPlayer);
  // The button is still 200, so nothing changed and nobody is called.
  pad.Update(32);
  EXPECT_EQ(counter.calls, 1);
  pad.RemoveListener(PadListener::FromMethod(&counter, &Counter::Heard));
  pad.mau8_Next[4] = 0;
  pad.Update(48);
  EXPECT_EQ(counter.calls, 1);
  // The other listener heard the press at 16 and the release at 48, the second after the first
  // listener had been removed.
  EXPECT_EQ(other.calls, 2);
  pad.ClearListeners();
  EXPECT_EQ(pad.GetListenerCount(), 0u);
}

TEST_F(WispRumble, TimeOutsAndEnable) {
  MotorPad pad;
  // Gives the pad its clock: a duration is counted from the time of the last update, as the
  // setters take no time of their own.
  pad.UpdateRumble(1000);
  pad.SetRumbleA(100.0f);
  pad.UpdateRumble(50000);
  EXPECT_EQ(pad.GetRumbleA(), 100.0f);  // no duration: kept until changed

  pad.SetRumbleA(100.0f, 500);
  // The last update was at 50000, so 500 ms end at 50500.
  EXPECT_EQ(pad.GetRumbleEndA(), 50500u);
  pad.m_Applied.clear();
  // One millisecond before the end nothing may be applied.
  pad.UpdateRumble(50499);
  EXPECT_TRUE(pad.m_Applied.empty());
  pad.UpdateRumble(50600);
  ASSERT_EQ(pad.m_Applied.size(), 1u);
  // The strength drops to 0 and is applied once. The enable flag is passed along as a separate
  // value and is still 0, since nobody has enabled rumble yet.
  EXPECT_EQ(pad.m_Applied[0], (MotorPad::Applied{0.0f, 0.0f, 0}));
  // An end time of 0 stands for no time-out, so the expiry cannot fire again.
  EXPECT_EQ(pad.GetRumbleEndA(), 0u);

  // Both strengths, B timing out through the pad's update.
  pad.SetRumble(0.5f, 0.25f, 0, 100);
  pad.m_Applied.clear();
  pad.Update(50700);
  ASSERT_EQ(pad.m_Applied.size(), 1u);
  EXPECT_EQ(pad.m_Applied[0], (MotorPad::Applied{0.5f, 0.0f, 0}));

  pad.m_Applied.clear();
  pad.EnableRumble(false);  // the current value: nothing applied
  EXPECT_TRUE(pad.m_Applied.empty());
  pad.EnableRumble(true);
  ASSERT_EQ(pad.m_Applied.size(), 1u);
  EXPECT_EQ(pad.m_Applied[0].enabled, 1);
}

TEST_F(WispRumble, DevkitPadMarksChangesForTheProxy) {
  GamePadWiiDevkit pad(2);
  pad.EnableRumble(false);
  EXPECT_EQ(pad.GetChangeMask(), GamePadWiiDevkit::kEnabledChanged);  // even unchanged
  pad.ClearChangeMask();
  pad.SetRumbleB(1.0f, 300);
  EXPECT_EQ(pad.GetChangeMask(), GamePadWiiDevkit::kStrengthBChanged);
  // This pad stores the duration as given, where the pad above turns it into an end time.
  EXPECT_EQ(pad.GetDurationB(), 300u);
  pad.SetRumble(0.5f, 0.5f, 10, 20);
  EXPECT_EQ(pad.GetChangeMask(), GamePadWiiDevkit::kStrengthAChanged | GamePadWiiDevkit::kStrengthBChanged);
  EXPECT_EQ(pad.GetDurationA(), 10u);
}

TEST_F(WispRumble, DevkitConnectionTakesSixReports) {
  GamePadWiiDevkit pad(1);
  // A new state needs six reports in a row. Five leave the old state and raise no change.
  for (int i = 0; i < 5; ++i) pad.SetConnected(1);
  EXPECT_EQ(pad.GetConnectedState(), 0);
  EXPECT_FALSE(pad.HasConnectionChanged());
  pad.SetConnected(0);  // the old state again: the count starts over
  for (int i = 0; i < 5; ++i) pad.SetConnected(1);
  EXPECT_EQ(pad.GetConnectedState(), 0);
  // The tenth report of the new state was not enough because the 0 in between restarted the count;
  // this one is the sixth since then.
  pad.SetConnected(1);
  EXPECT_EQ(pad.GetConnectedState(), 1);
  EXPECT_TRUE(pad.HasConnectionChanged());
}

TEST_F(WispRemoteMasks, RemoteDefaults) {
  // Buttons are listed by what is missing, since most of the 22 are offered; the seven feature
  // bytes are given in full.
  struct Case {
    u8 u8_Type;
    std::vector<u32> notOffered;
    u8 au8_Features[7];  // bytes 22..28
  };
  const Case cases[] = {
      {0, {12, 13, 14, 15, 16, 17}, {0, 0, 1, 0, 1, 1, 1}},
      {1, {14, 15, 16, 17}, {1, 0, 1, 1, 0, 1, 1}},
      {6, {14, 15, 16, 17}, {1, 0, 1, 1, 0, 1, 1}},
      {2, {16, 17}, {0, 0, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    // All fields are zero except the device type, so the differences between the cases come from
    // the type alone.
    remotepad::KPADStatus status{};
    status.u8_DevType = c.u8_Type;
    GamePadWii pad(0, &status);
    const CapabilityMask& mask = *pad.GetCapabilities();
    // Bytes 0 to 21 of the mask are buttons and 22 to 28 are features. For type 0 the buttons 12
    // to 17 are missing, which leaves 16 offered.
    for (u32 b = 0; b < 22; ++b) {
      bool offered = true;
      for (u32 n : c.notOffered) offered = offered && n != b;
      EXPECT_EQ(mask[b], offered ? 1 : 0) << "type " << int(c.u8_Type) << " button " << b;
    }
    for (u32 i = 0; i < 7; ++i)
      EXPECT_EQ(mask[22 + i], c.au8_Features[i]) << "type " << int(c.u8_Type) << " byte " << 22 + i;
  }

  // The mask is copied, because the temporary pad that owns it is gone at the end of the
  // statement.
  const CapabilityMask plain = *GamePadWiiDevkit(1, false).GetCapabilities();
  const CapabilityMask extended = *GamePadWiiDevkit(1, true).GetCapabilities();
  const u8 expectedPlain[29] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1};
  // The extension adds the buttons 12 and 13 and the features 22 and 25. Button 9 is missing in
  // both masks, unlike in those of GamePadWii above.
  const u8 expectedExtended[29] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0,
                                   0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1};
  for (u32 i = 0; i < 29; ++i) {
    EXPECT_EQ(plain[i], expectedPlain[i]) << i;
    EXPECT_EQ(extended[i], expectedExtended[i]) << i;
  }
}

TEST_F(WispDeviceHooks, ThreeHookStackDetachedInTheMiddle) {
  PlainPad pad;
  pad.mau8_Next[0] = 255;
  GamePadHook lowest(&pad);
  GamePadHook middle(&lowest);
  // The stack is now pad, lowest, middle, top, each hook linked to its neighbour in both
  // directions.
  GamePadHook top(&middle);
  EXPECT_EQ(lowest.GetBelow(), &pad);
  EXPECT_EQ(pad.GetAbove(), &lowest);
  EXPECT_EQ(top.GetBelow(), &middle);

  // Everything reaches the pad through the stack.
  top.SetButtonThreshold(50);
  EXPECT_EQ(pad.GetButtonThreshold(), 50);
  // The hooks hand out the pad's own state, not a copy.
  EXPECT_EQ(top.GetState(), pad.GetState());

  // Detaching joins the neighbours to each other, so top still reaches the pad through lowest.
  middle.Detach();
  EXPECT_EQ(top.GetBelow(), &lowest);
  EXPECT_EQ(lowest.GetAbove(), &top);
  EXPECT_FALSE(middle.IsLinked());
  top.SetButtonThreshold(60);
  EXPECT_EQ(pad.GetButtonThreshold(), 60);
  EXPECT_EQ(top.GetState(), pad.GetState());

  // A hook attached on top of a hook in the middle goes between.
  middle.Attach(&lowest);
  EXPECT_EQ(lowest.GetAbove(), &middle);
  EXPECT_EQ(middle.GetAbove(), &top);
  EXPECT_EQ(top.GetBelow(), &middle);
}

TEST_F(WispDeviceHooks, AHookOutlivingItsDeviceForgetsIt) {
  // Made with new so that the test can destroy the pad while the hooks still exist.
  auto* pad = new PlainPad();
  GamePadHook lowest(pad);
  GamePadHook top(&lowest);
  // The pad's destructor clears the link of the hook above it. The hooks stay linked to each other
  // and answer with defaults: not connected and no player.
  delete pad;
  EXPECT_EQ(lowest.GetBelow(), nullptr);
  EXPECT_FALSE(top.IsConnected());
  EXPECT_EQ(top.GetPlayerIndex(), kNoPlayer);
  lowest.Detach();
  // With nothing below lowest there is nothing to join top to, so it ends up without a device.
  EXPECT_EQ(top.GetBelow(), nullptr);
}

TEST_F(WispTimeFilters, ReachedHoldInExactlyOneFrame) {
  PlainPad pad;
  TimeFilteredGamePad filter(&pad);
  int reached = 0;
  int pressed = 0;
  int released = 0;
  for (u32 frame = 0; frame < 80; ++frame) {
    const u32 time = 1000 + frame * 16;
    // Down from frame 3 (time 1048) to frame 59 (time 1944), so the filter sees the release in
    // frame 60.
    pad.mau8_Next[7] = frame >= 3 && frame < 60 ? 255 : 0;  // held about 900 ms
    // Refresh polls the device and Update then works out edges and hold times, so the two must run
    // in this order with the same time.
    filter.Refresh(time);
    filter.Update(time);
    // A tally over all frames: a test that stayed true after the crossing would count more than
    // once. The press is at 1048, so 500 ms are first passed in frame 35, at 512 ms.
    reached += filter.ReachedHold(7, 500) ? 1 : 0;
    pressed += filter.WasPressed(7) ? 1 : 0;
    released += filter.GetEdge(7) == -1 ? 1 : 0;
    if (frame == 10) {
      // Frame 10 is at 1160, 112 ms after the press. The frame of the press itself counts as 0.
      EXPECT_EQ(filter.GetHoldTime(7), 7 * 16);
    }
  }
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(released, 1);
  // -1 means not held, which keeps it apart from the 0 of a fresh press.
  EXPECT_EQ(filter.GetHoldTime(7), -1);
}

TEST_F(WispTimeFilters, KeyKeepsItsFirstPressTime) {
  PlainKeyboard keyboard;
  keyboard.Connect();
  TimeFilteredKeyboard filter(&keyboard);
  const auto frame = [&](u32 time) {
    filter.Refresh(time);
    filter.Update(time);
  };
  frame(100);
  // Pressed after the frame at 100, so the first frame to see it is 116.
  keyboard.Press(0x1E, true);
  frame(116);
  EXPECT_TRUE(filter.WasPressed(0x1E));
  frame(132);
  frame(148);
  EXPECT_FALSE(filter.WasPressed(0x1E));
  // Counted from the first press at 116 and not from the latest poll: 148 - 116 = 32.
  EXPECT_EQ(filter.GetHoldTime(0x1E), 32);
  keyboard.Press(0x1E, false);
  frame(164);
  EXPECT_TRUE(filter.WasReleased(0x1E));
  EXPECT_EQ(filter.GetHoldTime(0x1E), -1);
  EXPECT_TRUE(filter.IsConnected());
}

TEST_F(WispInputActions, TriggerAcceptsAndRemoveCondition) {
  PlainPad pad;
  TimeFilteredGamePad filter(&pad);
  const InputCondition pressed{InputCondition::kPressed, 2, 0};
  const InputCondition released{InputCondition::kReleased, 2, 0};
  const InputCondition held{InputCondition::kHeld, 2, 100};
  struct Heard {
    std::vector<int> calls;
    void A(InteractiveDevice*) { calls.push_back(1); }
    void B(InteractiveDevice*) { calls.push_back(2); }
    // Adding 10 keeps these calls apart from A and B: 11 is the pressed condition and 13 the held
    // one.
    void C(InputAction*, const InputCondition* condition) { calls.push_back(10 + condition->u8_Kind); }
  } heard;
  InputAction action;
  action.Add(&pressed, InputAction::Callback::FromMethod(&heard, &Heard::A));
  action.Add(&released, InputAction::Callback::FromMethod(&heard, &Heard::B));
  // The same condition may carry several callbacks; this is the second entry for the press.
  action.Add(&pressed, InputAction::ConditionCallback::FromMethod(&heard, &Heard::C));
  action.Add(&held, InputAction::ConditionCallback::FromMethod(&heard, &Heard::C));
  EXPECT_TRUE(action.Accepts(&filter));
  EXPECT_FALSE(action.Accepts(&pad));

  // Trigger has to come last, because it reads the edges and hold times that Update has just
  // worked out.
  const auto frame = [&](u32 time, u8 button) {
    pad.mau8_Next[2] = button;
    filter.Refresh(time);
    filter.Update(time);
    action.Trigger(&filter);
  };
  frame(0, 0);
  frame(16, 255);
  // Both entries of the press fire, in the order they were added.
  EXPECT_EQ(heard.calls, (std::vector<int>{1, 11}));
  // Held for 80 ms, still below the 100 of the condition, so nothing fires.
  frame(96, 255);
  frame(128, 255);  // held 112 ms: crossed 100 in this frame
  frame(144, 0);
  EXPECT_EQ(heard.calls, (std::vector<int>{1, 11, 13, 2}));

  // A plain pad is no time-filtered pad: nothing fires.
  heard.calls.clear();
  action.Trigger(&pad);
  EXPECT_TRUE(heard.calls.empty());

  action.RemoveCondition(&pressed);
  // Both entries of the press are removed in one call, which leaves two of the four.
  EXPECT_EQ(action.GetEntryCount(), 2u);
  // Pressed for only 16 ms: the press has no entries any more and the hold is too short, so only
  // the release fires.
  frame(160, 255);
  frame(176, 0);
  EXPECT_EQ(heard.calls, std::vector<int>{2});
}

}  // namespace
