// Channel remote pads read through a scripted driver library: connection
// after empty frames, the MotionPlus state, correction and parameter calls,
// and the mapping of the frame's samples into the pad state.

#include <gtest/gtest.h>

#include "container_test_support.h"

#include <string>
#include <vector>

#include "platform/pad/pad_scripted.h"
#include "platform/remotepad/kpad_status.h"
#include "platform/remotepad/remote_pad_library.h"
#include "wisp/input/device_hooks.h"
#include "wisp/input/game_pad_wii.h"
#include "wisp/input/interactive_device_manager.h"
#include "wisp/input/wiimote_driver_binding.h"

namespace {

using namespace Wisp::Input;

// The script controls of the test library.
struct Script {
  void (*reset)();
  void (*setSamples)(int channel, int count, int type, int error, float accX);
  void (*setEnabledAnswer)(float value);
  // Counts run on until reset, which SetUp calls, so the tests can compare them with absolute
  // numbers.
  int (*calls)(const char* name);
  // Writes the two recorded floats through a and b. The tests set both to 0 first, so a value that
  // was not delivered fails the comparison.
  void (*lastPair)(const char* name, float* a, float* b);
};

// F must be the exact pointer type of the exported function, because a name lookup cannot check
// the signature. The bits are copied with memcpy since C++ does not guarantee a cast from void* to
// a function pointer.
template <class F>
F Entry(void* library, const char* name) {
  void* p = remotepad::p_FindEntry(library, name);
  F f = nullptr;
  std::memcpy(&f, &p, sizeof f);
  return f;
}

class WispGamePadWii : public wisp_test::DefaultHeapTest {
 protected:
  // The path has to be set before the library is opened, and the library opened before its entries
  // are looked up. The MotionPlus state is shared by the whole process, so it starts from On here
  // and is put back to On in TearDown; otherwise one test's state would leak into the next.
  void SetUp() override {
    DefaultHeapTest::SetUp();
    // The provider is a member of the fixture and is installed globally by address, so TearDown
    // must put the previous one back before the fixture is destroyed.
    mp_Previous = pad::po_SetProvider(&m_Provider);
    remotepad::SetLibraryPath(ZEM_TEST_SCRIPTED_REMOTEPAD);
    mp_Library = remotepad::p_OpenLibrary();
    ASSERT_NE(mp_Library, nullptr);
    // Positional initialisation: the entries must stand in the order of Script's fields.
    m_Script = Script{Entry<void (*)()>(mp_Library, "ScriptedRemote_Reset"),
                      Entry<void (*)(int, int, int, int, float)>(mp_Library, "ScriptedRemote_SetSamples"),
                      Entry<void (*)(float)>(mp_Library, "ScriptedRemote_SetEnabledAnswer"),
                      Entry<int (*)(const char*)>(mp_Library, "ScriptedRemote_Calls"),
                      Entry<void (*)(const char*, float*, float*)>(mp_Library, "ScriptedRemote_LastPair")};
    m_Script.reset();
    SetMplsState(kMplsOn);
  }
  void TearDown() override {
    remotepad::CloseLibrary(mp_Library);
    pad::po_SetProvider(mp_Previous);
    remotepad::SetLibraryPath(nullptr);
    SetMplsState(kMplsOn);
  }
  pad::ScriptedProvider m_Provider;
  pad::Provider* mp_Previous = nullptr;
  void* mp_Library = nullptr;
  Script m_Script{};
};

// What the connection hooks heard: "<event> <slot>".
struct EventLog {
  std::vector<std::string> events;
  // The slot is read while the hook runs, so the text shows the player index the device had at
  // that moment.
  void Record(const char* what, InteractiveDevice* d) {
    events.push_back(std::string(what) + " " + std::to_string(d->GetPlayerIndex()));
  }
  void Connected(InteractiveDevice* d) { Record("connected", d); }
  void Disconnected(InteractiveDevice* d) { Record("disconnected", d); }
};

TEST_F(WispGamePadWii, FiveEmptyFramesStayConnectedTheSixthDisconnectsOnce) {
  EventLog log;  // outlives the manager, whose shutdown raises hooks
  InteractiveDeviceManager manager;
  using Hook = InteractiveDeviceManager::HookRecord;
  manager.AddConnectedHook(Hook::FromMethod(&log, &EventLog::Connected), false);
  manager.AddDisconnectedHook(Hook::FromMethod(&log, &EventLog::Disconnected));
  m_Script.setSamples(0, 2, 0, 0, 0.123f);
  manager.Update(16);
  // The pad object stays in its slot while disconnected, so this one pointer serves the whole
  // test.
  GamePadWii* pad = manager.GetShadow()->wiiChannelPads[0];
  ASSERT_NE(pad, nullptr);
  EXPECT_TRUE(pad->IsConnected());
  EXPECT_EQ(pad->GetSamplesRead(), 2);
  EXPECT_EQ(pad->GetSensorBarPosition(), 1);
  // The acceleration is rounded up to hundredths: 0.123 becomes 0.13. The batch test below has the
  // negative side, where -0.123 becomes -0.12.
  EXPECT_FLOAT_EQ(pad->GetAcceleration(0)->x, 0.13f);
  EXPECT_EQ(log.events, std::vector<std::string>{"connected 0"});

  m_Script.setSamples(0, 0, 0, 0, 0.0f);
  // The empty frames at 32, 48, 64, 80 and 96 are all tolerated.
  for (int frame = 1; frame <= 5; ++frame) {
    manager.Update(16 + 16 * frame);
    EXPECT_TRUE(pad->IsConnected()) << frame;
  }
  // The sixth empty frame passes the limit. The seventh must not raise the hook again, which the
  // single "disconnected 0" in the log proves.
  manager.Update(200);
  manager.Update(216);
  EXPECT_FALSE(pad->IsConnected());
  EXPECT_EQ(log.events, (std::vector<std::string>{"connected 0", "disconnected 0"}));

  // Samples that say "no remote" disconnect at once; a sample of a remote
  // connects again.
  m_Script.setSamples(0, 1, 0, 0, 0.0f);
  manager.Update(232);
  EXPECT_TRUE(pad->IsConnected());
  // Device type 251 without an error and error -1 with an ordinary type are each enough alone,
  // with no grace of five frames. The second pass steps back from 264 to 248, so these checks need
  // a connection state that does not depend on rising time.
  for (const auto& [type, error] : {std::pair{251, 0}, std::pair{0, -1}}) {
    m_Script.setSamples(0, 1, type, error, 0.0f);
    manager.Update(248);
    EXPECT_FALSE(pad->IsConnected()) << type << " " << error;
    m_Script.setSamples(0, 1, 0, 0, 0.0f);
    manager.Update(264);
    EXPECT_TRUE(pad->IsConnected());
  }
}

// One row of the state table: a request, the shared state and the device type go in; the new
// state, the number of driver calls and the fate of the speed sample come out.
struct MplsCase {
  i32 i32_Request;
  i32 i32_Before;
  int i_DeviceType;
  i32 i32_After;
  int i_Enables;
  int i_Disables;
  // True when the MotionPlus speed must read 0 instead of the scripted 1. It also fixes the
  // expected number of drift queries, 0 when zeroed and 1 otherwise.
  bool b_Zeroed;
};

class WispGamePadWiiMpls : public WispGamePadWii, public ::testing::WithParamInterface<MplsCase> {};

TEST_P(WispGamePadWiiMpls, StateTable) {
  const MplsCase& c = GetParam();
  // Declared before the pad, so it is destroyed after it.
  WiimoteDriverBinding binding;
  SetWiimoteDriverBinding(&binding);
  GamePadWii pad(1, nullptr);
  m_Script.setSamples(1, 1, c.i_DeviceType, 0, 0.0f);
  pad.GetKpadSettings().i32_MplsRequest = c.i32_Request;
  // The state belongs to no single pad, so the row's starting value replaces the On from SetUp
  // just before the one Refresh under test.
  SetMplsState(c.i32_Before);
  pad.Refresh(0);
  EXPECT_EQ(i32_GetMplsState(), c.i32_After);
  EXPECT_EQ(m_Script.calls("KPADEnableMpls"), c.i_Enables);
  EXPECT_EQ(m_Script.calls("KPADDisableMpls"), c.i_Disables);
  EXPECT_EQ(m_Script.calls("KPADReadEx"), 1);
  EXPECT_EQ(remotepad::kpad::f32_At(pad.GetSample(0), remotepad::kpad::kMplsSpeed), c.b_Zeroed ? 0.0f : 1.0f);
  // The corrections are read back only while the MotionPlus is on.
  EXPECT_EQ(m_Script.calls("KMPLSGetZeroDriftParam"), c.b_Zeroed ? 0 : 1);
}

// Request -1 switches off and calls the driver only if the state is not Off yet. Request 1
// switches on. Request 0 asks for nothing new but finishes a pending switch: SwitchingOff ends in
// Off after one disable, SwitchingOn in On. Device types 5 and 6 show an extension already
// running, so the state becomes On without an enable call, while type 0 needs one.
INSTANTIATE_TEST_SUITE_P(Requests, WispGamePadWiiMpls,
                         ::testing::Values(MplsCase{-1, kMplsOn, 0, kMplsOff, 0, 1, true},
                                           MplsCase{-1, kMplsOff, 0, kMplsOff, 0, 0, true},
                                           MplsCase{0, kMplsSwitchingOff, 0, kMplsOff, 0, 1, true},
                                           MplsCase{1, kMplsOff, 0, kMplsOn, 1, 0, false},
                                           MplsCase{1, kMplsOff, 6, kMplsOn, 0, 0, false},
                                           MplsCase{1, kMplsOn, 0, kMplsOn, 0, 0, false},
                                           MplsCase{0, kMplsSwitchingOn, 5, kMplsOn, 0, 0, false},
                                           MplsCase{0, kMplsSwitchingOn, 0, kMplsOn, 1, 0, false}));

TEST_F(WispGamePadWii, CorrectionRequestsRepeatAndReadBackReachesThePadState) {
  WiimoteDriverBinding binding;
  SetWiimoteDriverBinding(&binding);
  GamePadWii pad(0, nullptr);
  m_Script.setSamples(0, 1, 0, 0, 0.0f);
  m_Script.setEnabledAnswer(-1.0f);
  KpadSettings& s = pad.GetKpadSettings();
  // kApplyState asks for a switch and kWanted gives its direction: entry 0 is enabled, entry 1,
  // without kWanted, is disabled.
  s.ast_Corrections[0].u8_Flags = KpadSettings::kApplyState | KpadSettings::kWanted;
  s.ast_Corrections[1].u8_Flags = KpadSettings::kApplyState;
  s.ast_Corrections[2].u8_Flags = KpadSettings::kApplyParam;
  s.ast_Corrections[2].af32_Params[1] = 0.3f;  // one of the two values above 0: set
  s.ast_Corrections[3].u8_Flags = KpadSettings::kApplyParam;  // none above 0: reset
  pad.SetPointerParameter(1, 0.25f, 0.75f);
  // Refresh leaves the request flags standing, so two frames send each request twice. That is why
  // the counts below are 2 and not 1.
  pad.Refresh(0);
  pad.Refresh(16);
  EXPECT_EQ(m_Script.calls("KMPLSEnableZeroPlay"), 2);
  EXPECT_EQ(m_Script.calls("KMPLSDisableZeroDrift"), 2);
  EXPECT_EQ(m_Script.calls("KMPLSSetDirReviseParam"), 2);
  EXPECT_EQ(m_Script.calls("KMPLSInitAccReviseParam"), 2);
  // With no value above 0 the init call replaces the set call; the two are never both sent for
  // entry 3 here.
  EXPECT_EQ(m_Script.calls("KMPLSSetAccReviseParam"), 0);
  // Only the pair that is not (0, 0) is sent.
  EXPECT_EQ(m_Script.calls("KPADSetDistParam"), 2);
  EXPECT_EQ(m_Script.calls("KPADSetPosParam"), 0);
  float a = 0.0f, b = 0.0f;
  m_Script.lastPair("KPADSetDistParam", &a, &b);
  EXPECT_EQ(a, 0.25f);
  EXPECT_EQ(b, 0.75f);

  // Refresh only reads the samples and the driver's answers; they reach the pad state in this
  // call.
  pad.UpdateFromBatch(16);
  const PadState& state = *pad.GetState();
  EXPECT_EQ(state.mast_Settings[0].u8_Enabled, 0);  // the queries answered -1
  EXPECT_EQ(state.mast_Settings[1].st_Value, (Vector3{0.5f, 0.25f, 0.125f}));
  // This correction has two parameters, so the third component stays 0.
  EXPECT_EQ(state.mast_Settings[3].st_Value, (Vector3{0.5f, 0.25f, 0.0f}));
  // An answer of 0 counts as enabled, where -1 counted as disabled.
  m_Script.setEnabledAnswer(0.0f);
  pad.Refresh(32);
  pad.UpdateFromBatch(32);
  EXPECT_EQ(pad.GetState()->mast_Settings[4].u8_Enabled, 1);
}

// The setters of the pad interface, also through a hook, land in the
// channel's settings that the frame's read sends, not in the state record.
TEST_F(WispGamePadWii, SettingSettersReachTheDriverThroughTheChannelSettings) {
  WiimoteDriverBinding binding;
  SetWiimoteDriverBinding(&binding);
  GamePadWii pad(0, nullptr);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(pad.GetAnalogThreshold(i), 0.2f);
  GamePadHook hook(&pad);
  // The calls go to the hook, but the checks read the pad's own settings, which proves that the
  // hook passes them down.
  PadData& data = hook;
  data.SetSetting1Value(Vector3{0.5f, 3.0f, 0.25f});
  data.EnableSetting3(true);
  const KpadSettings::Correction& drift = pad.GetKpadSettings().ast_Corrections[1];
  // Setting a value asks only for the parameter call. Enabling, checked on entry 3, asks for the
  // state call together with the wanted bit.
  EXPECT_EQ(drift.u8_Flags, KpadSettings::kApplyParam);
  EXPECT_EQ(drift.af32_Params[0], 0.5f);
  EXPECT_EQ(drift.af32_Params[1], 3.0f);
  EXPECT_EQ(drift.af32_Params[2], 0.25f);
  EXPECT_EQ(pad.GetKpadSettings().ast_Corrections[3].u8_Flags, KpadSettings::kApplyState | KpadSettings::kWanted);
  EXPECT_EQ(pad.GetState()->mast_Settings[1].u32_Requests, 0u);

  m_Script.setSamples(0, 1, 0, 0, 0.0f);
  pad.Refresh(0);
  EXPECT_EQ(m_Script.calls("KMPLSSetZeroDriftParam"), 1);
  EXPECT_EQ(m_Script.calls("KMPLSEnableAccRevise"), 1);
  float a = 0.0f, b = 0.0f;
  // Of the three values 0.5, 3 and 0.25, the recorded pair holds the first and the last.
  m_Script.lastPair("KMPLSSetZeroDriftParam", &a, &b);
  EXPECT_EQ(a, 0.5f);
  EXPECT_EQ(b, 0.25f);
}

TEST_F(WispGamePadWii, BatchAppliesTheNewestAndSelectsOthers) {
  WiimoteDriverBinding binding;
  SetWiimoteDriverBinding(&binding);
  GamePadWii pad(2, nullptr);
  m_Script.setSamples(2, 3, 1, 0, -0.123f);
  pad.Refresh(0);
  pad.UpdateFromBatch(0);
  // Record 0 is the newest of the three samples, and the update applies it without a SelectRecord
  // call.
  EXPECT_EQ(pad.GetCurrentRecord(), 0);
  const PadState* state = pad.GetState();
  EXPECT_FLOAT_EQ(state->mast_Accelerations[0].x, -0.12f);
  EXPECT_EQ(state->mu8_SubKind, 1);  // the nunchuk's device type
  // The MotionPlus vectors are copied as they are.
  EXPECT_EQ(state->mast_Motion[3], (Vector3{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(state->mast_Motion[4], (Vector3{4.0f, 5.0f, 6.0f}));
  EXPECT_EQ(pad.GetKindCode(), 1);

  // Three samples give the records 0 to 2, so 3 is refused and 2 is the last valid index.
  EXPECT_FALSE(pad.SelectRecord(3));
  EXPECT_TRUE(pad.SelectRecord(2));
  EXPECT_EQ(pad.GetCurrentRecord(), 2);
  // Selecting the current record again applies nothing.
  pad.GetState()->mast_Accelerations[0].x = 9.0f;
  // The 9 written by hand would be overwritten if the record were applied a second time.
  EXPECT_TRUE(pad.SelectRecord(2));
  EXPECT_EQ(pad.GetState()->mast_Accelerations[0].x, 9.0f);

  // No sample this frame: the state is reset.
  m_Script.setSamples(2, 0, 1, 0, 0.0f);
  pad.Refresh(16);
  pad.UpdateFromBatch(16);
  EXPECT_EQ(pad.GetState()->mast_Accelerations[0], Vector3{});
  EXPECT_EQ(pad.GetState()->mast_Accelerations[1], Vector3{});
  // After an empty frame even index 0 is out of range.
  EXPECT_FALSE(pad.SelectRecord(0));
}

}  // namespace
