// The devkit manager against a fake proxy: a pipe server that writes input
// halves built here byte by byte and checks the output halves it gets back.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "container_test_support.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "wpadfeed/fake_proxy.h"
#include "platform/net/pipe.h"
#include "platform/pad/pad_scripted.h"
#include "platform/remotepad/remote_pad_library.h"
#include "wisp/input/interactive_device_manager.h"
#include "wisp/input/wiimote_devkit_manager.h"

namespace {

using namespace Wisp::Input;
using Bytes = std::vector<u8>;
using DM = WiimoteDevkitManager;

// Runs the devkit manager against the far end of its pipe. Each test creates the manager, waits
// for the proxy to be served, then trades one input half for one output half per exchange. The
// byte helpers put and read single words, so layouts are checked by offset rather than through a
// shared struct. Tests that look at pads call InteractiveDeviceManager::Update after the exchange,
// since that is where listed remotes turn into pads. Requests made on a pad are looked for in the
// exchange after a further Update.
void PutU32(Bytes& b, std::size_t at, u32 v) {
  // Least significant byte first: 0x01020304 is stored as 04 03 02 01. The index is unchecked, so
  // at + 3 must lie inside the vector.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}
void PutF32(Bytes& b, std::size_t at, f32 v) {
  u32 bits;
  // Copies the bit pattern instead of converting the value: 0.5f is stored as 0x3F000000.
  std::memcpy(&bits, &v, 4);
  PutU32(b, at, bits);
}
u32 U32At(const Bytes& b, std::size_t at) {
  u32 v = 0;
  // Starts at the highest byte, so 04 03 02 01 grows as 01, 0102, 010203, 01020304.
  for (int i = 3; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}
f32 F32At(const Bytes& b, std::size_t at) {
  const u32 bits = U32At(b, at);
  f32 v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// An input half: the count word, the ids, and for each listed remote whose
// record fits, a record with the connected bit, button 5 pressed, stick
// limits 1, stick 0 at (0.5, -0.25) and the extension groups.
Bytes InputHalf(u32 count, const std::vector<u8>& ids) {
  std::vector<feedtest::ProxyRemote> remotes(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    remotes[i].u8_Id = ids[i];
    remotes[i].af32_Sticks[0] = 0.5f;
    remotes[i].af32_Sticks[1] = -0.25f;
    remotes[i].au8_Buttons[5] = 255;
  }
  Bytes b = feedtest::ProxyInputHalf(remotes);
  // Replaces the count word with the caller's, which may disagree with the number of ids; one test
  // claims 1000 for six.
  PutU32(b, 4, count);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::size_t record = 32 + 288 * i;
    // Records follow a 32-byte header, so the third ends at 32 + 3 * 288 = 896 and a fourth would
    // end at 1184. An id whose record does not fit stays listed without one.
    if (record + 288 > b.size()) continue;
    // Device type 1, the sensor bar above the screen.
    PutU32(b, record + 4 * 63, 1);
    // Extension group g takes three words from 63 + 3 * g: a word, then a vector's x and y. This
    // is group 0's x; word 71, the last of the record, is group 2's y.
    PutF32(b, record + 4 * 64, 0.75f);
    PutU32(b, record + 4 * 66, 1);
    PutU32(b, record + 4 * 69, 9);
    PutF32(b, record + 4 * 71, -2.0f);
  }
  return b;
}

struct EventLog {
  std::vector<std::string> events;
  // The player index is read while the hook runs, so "added 0" also shows that the slot was
  // assigned before the hook was raised.
  void Record(const char* what, InteractiveDevice* d) {
    events.push_back(std::string(what) + " " + std::to_string(d->GetPlayerIndex()));
  }
  void Added(InteractiveDevice* d) { Record("added", d); }
  void Connected(InteractiveDevice* d) { Record("connected", d); }
};

class WispDevkit : public wisp_test::DefaultHeapTest {
 protected:
  void SetUp() override {
    DefaultHeapTest::SetUp();
    char pattern[] = "/tmp/zem-devkit-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_Folder = pattern;
    net::SetPipeFolder(m_Folder);
    // The provider is a member of the fixture, so the previous one is kept and put back before
    // this one is destroyed.
    mp_Previous = pad::po_SetProvider(&m_Provider);
    remotepad::SetLibraryPath("/nonexistent/libwiimote.so");
  }
  void TearDown() override {
    // The manager goes first, then the proxy. The folder setting is reset and the folder removed
    // only after both ends of the pipe are finished, as rmdir takes only an empty folder.
    DestroyDevkitManager();
    m_Proxy.Kill();
    net::SetPipeFolder("");
    rmdir(m_Folder.c_str());
    pad::po_SetProvider(mp_Previous);
    remotepad::SetLibraryPath(nullptr);
  }

  std::string m_Folder;
  pad::ScriptedProvider m_Provider;
  pad::Provider* mp_Previous = nullptr;
  feedtest::FakeProxy m_Proxy{DM::kPipeName};
};

TEST_F(WispDevkit, AListedRemoteGetsOnePadInTheNextSlotAndItsState) {
  EventLog log;
  InteractiveDeviceManager manager;
  using Hook = InteractiveDeviceManager::HookRecord;
  manager.AddPadAddedHook(Hook::FromMethod(&log, &EventLog::Added), false);
  manager.AddConnectedHook(Hook::FromMethod(&log, &EventLog::Connected), false);
  CreateDevkitManager();
  WiimoteDevkitManager* devkit = GetDevkitManager();
  ASSERT_NE(devkit, nullptr);
  ASSERT_TRUE(m_Proxy.b_Serve(5000));
  Bytes output;
  ASSERT_TRUE(m_Proxy.b_Exchange(InputHalf(1, {3}), &output));
  EXPECT_EQ(output, Bytes(2048, 0));

  manager.Update(16);
  ASSERT_EQ(devkit->GetPadCount(), 1u);
  GamePadWiiDevkit* pad = devkit->FindPad(3);
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->GetTypeName(), std::string("GamePadWiiDevkit"));
  EXPECT_EQ(manager.GetSlotCount(), 1u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"added 0", "connected 0"}));
  EXPECT_FALSE(pad->IsConnected());
  EXPECT_EQ(GamePadWiiDevkit(9).GetDeviceType(), 255);

  // Six sightings of the connected bit connect the pad; the polls before
  // raise the connected hooks again, the ones after do not.
  for (u32 frame = 2; frame <= 6; ++frame) manager.Update(16 * frame);
  // One sighting from Update(16) and five from the loop make six. All come from the same input
  // half, as nothing was exchanged in between.
  EXPECT_TRUE(pad->IsConnected());
  const std::size_t heard = log.events.size();
  manager.Update(200);
  EXPECT_EQ(log.events.size(), heard);
  EXPECT_EQ(devkit->GetPadCount(), 1u);
  EXPECT_EQ(pad->GetState()->mau8_Buttons[5], 255);
  EXPECT_EQ(pad->GetState()->mast_Sticks[0], (Vector2{0.5f, -0.25f}));
  EXPECT_EQ(pad->GetDeviceType(), 1);
  EXPECT_EQ(pad->GetSensorBarPosition(), 1);
  EXPECT_EQ(pad->GetExtensionGroup(0).st_Vector, (Vector2{0.75f, 0.0f}));
  EXPECT_EQ(pad->GetExtensionGroup(2).u32_Word, 9u);
  EXPECT_EQ(pad->GetExtensionGroup(2).st_Vector, (Vector2{0.0f, -2.0f}));

  // Requests reach the proxy in the pad's output record, once.
  pad->SetPair0(1.5f, 2.5f);
  pad->SetSetting1Value(Vector3{0.5f, 3.0f, 0.25f});
  pad->EnableSetting4(true);
  pad->EnableRumble(true);
  pad->SetRumbleA(0.5f, 100);
  manager.Update(216);
  ASSERT_TRUE(m_Proxy.b_Exchange(InputHalf(1, {3}), &output));
  // U32At does not check its index, so the size has to be asserted before any word is read.
  ASSERT_EQ(output.size(), 2048u);
  EXPECT_EQ(U32At(output, 4), 1u);
  EXPECT_EQ(U32At(output, 8), 3u);
  const std::size_t record = 32;
  EXPECT_EQ(U32At(output, record + 4 * DM::kOutRumblePresent), 1u);
  EXPECT_EQ(U32At(output, record + 4 * DM::kOutRumbleOn), 1u);
  // SetRumbleA fills three consecutive words: a present flag, then its two arguments, 0.5 and 100.
  // The second group was not requested, so its flag stays 0.
  EXPECT_EQ(U32At(output, record + 4 * DM::kOutFirstPresent), 1u);
  EXPECT_EQ(F32At(output, record + 4 * (DM::kOutFirstPresent + 1)), 0.5f);
  EXPECT_EQ(U32At(output, record + 4 * (DM::kOutFirstPresent + 2)), 100u);
  EXPECT_EQ(U32At(output, record + 4 * DM::kOutSecondPresent), 0u);
  EXPECT_EQ(F32At(output, record + 4 * DM::kOutPairs), 1.5f);
  EXPECT_EQ(F32At(output, record + 4 * (DM::kOutPairs + 1)), 2.5f);
  // The settings: the setting word, then each setting's request bits and value.
  EXPECT_EQ(U32At(output, record + 4 * DM::kOutSettingWord), 0xFFFFFFFFu);
  const std::size_t settings = record + 4 * DM::kOutSettingsFrom;
  // Setting 1 has its request bits in word 2 of the settings and its value in words 3 to 5.
  // Setting a value alone gives 4, while enabling a setting, as for setting 4 below, gives 3.
  EXPECT_EQ(U32At(output, settings + 4 * 2), 4u);
  EXPECT_EQ(F32At(output, settings + 4 * 3), 0.5f);
  EXPECT_EQ(F32At(output, settings + 4 * 4), 3.0f);
  EXPECT_EQ(F32At(output, settings + 4 * 5), 0.25f);
  EXPECT_EQ(U32At(output, settings + 4 * 12), 3u);  // the last setting, word 21
  EXPECT_EQ(U32At(output, record + 4 * 23), 0u);
  ASSERT_TRUE(m_Proxy.b_Exchange(InputHalf(1, {3}), &output));
  EXPECT_EQ(output, Bytes(2048, 0));
}

TEST_F(WispDevkit, PeerCountsAreClampedToTheBlock) {
  InteractiveDeviceManager manager;
  CreateDevkitManager();
  WiimoteDevkitManager* devkit = GetDevkitManager();
  ASSERT_TRUE(m_Proxy.b_Serve(5000));
  Bytes output;
  ASSERT_TRUE(m_Proxy.b_Exchange(InputHalf(1000, {1, 2, 3, 4, 5, 6}), &output));
  for (u32 frame = 1; frame <= 8; ++frame) manager.Update(16 * frame);
  // Every listed id gets a pad, even the three without a record; those pads just never see a
  // connected bit.
  EXPECT_EQ(devkit->GetPadCount(), 6u);
  // Only the first three records lie inside the input half.
  for (u8 id = 1; id <= 6; ++id) EXPECT_EQ(devkit->FindPad(id)->IsConnected(), id <= 3) << int{id};
  // A message of another size than the input half drops the connection.
  const Bytes tooShort(100, 0);
  EXPECT_FALSE(m_Proxy.b_Exchange(tooShort, &output));
}

TEST_F(WispDevkit, AKilledProxyCausesNoSpinAndARestartedOneIsReconnected) {
  CreateDevkitManager();
  WiimoteDevkitManager* devkit = GetDevkitManager();
  ASSERT_TRUE(m_Proxy.b_Serve(5000));
  Bytes output;
  ASSERT_TRUE(m_Proxy.b_Exchange(InputHalf(0, {}), &output));
  EXPECT_EQ(devkit->GetConnectionCount(), 1u);
  m_Proxy.Kill();

  rusage before, after;
  // RUSAGE_SELF covers all threads of the process, so a spinning background thread shows up too.
  // Over the 300 ms sleep it would use about 300000 us, twice the limit below.
  getrusage(RUSAGE_SELF, &before);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  getrusage(RUSAGE_SELF, &after);
  const auto us = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
  };
  EXPECT_LT(us(after) - us(before), 150000L);  // waiting, not spinning

  ASSERT_TRUE(m_Proxy.b_Serve(5000));
  ASSERT_TRUE(m_Proxy.b_Exchange(InputHalf(0, {}), &output));
  EXPECT_EQ(output.size(), 2048u);
  // Counts connections made so far, not those open now, so the restart raises it from 1 to 2.
  EXPECT_EQ(devkit->GetConnectionCount(), 2u);
}

}  // namespace
