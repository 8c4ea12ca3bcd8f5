// Remotes in the pad layer: read over the local remote feed (a fake feed
// peer) and served from the base library's devkit pads (a fake proxy).

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "input/io_joystick_backends.h"
#include "io_test_support.h"
#include "platform/net/pipe.h"
#include "platform/pad/pad_scripted.h"
#include "platform/remotepad/kpad/kpad.h"
#include "platform/remotepad/remote_pad_library.h"
#include "wpadfeed/fake_feed_peer.h"
#include "wisp/input/interactive_device_manager.h"
#include "wisp/input/wiimote_devkit_manager.h"
#include "wisp/memory/dl_heap.h"
#include "wisp/memory/heap_registry.h"
#include "wisp/net/wpad_tcp.h"

namespace {

using Wisp::Input::InteractiveDeviceManager;

class IoWii : public iotest::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    ASSERT_TRUE(Wisp::GetHeapRegistry().RegisterDefault(&m_Heap));
    UseProvider(&m_Provider);
    remotepad::SetLibraryPath("/nonexistent/libwiimote.so");
    WPADTCP_SetFeedPort(m_Peer.u16_Port());
  }
  void TearDown() override {
    InputTest::TearDown();
    remotepad::SetLibraryPath(nullptr);
  }

  // Frames until the remote's id has a slot; the slot, -1 when none came.
  i32 i32_FramesUntilAttached(i32 id) {
    for (int i = 0; i < 50 && IO_i32_JoystickSlotOfId(id) < 0; ++i) Frame(0.5);
    return IO_i32_JoystickSlotOfId(id);
  }
  // A sample whose two pointer objects lie `separation` apart.
  static feedtest::Sample PointerSample(i16 separation) {
    feedtest::Sample s;
    s.pointer[0] = {static_cast<i16>(512 - separation / 2), 384, 0};
    s.pointer[1] = {static_cast<i16>(512 + separation / 2), 384, 0};
    s.pointerByte = {1, 1, 0, 0};
    return s;
  }
  // Sends `message`, then settings with sensor-bar byte `bar` as a marker,
  // and waits until the feed has taken both.
  void SendAndWait(const feedtest::Bytes& message, u8 bar) {
    ASSERT_TRUE(m_Peer.b_Send(message));
    ASSERT_TRUE(m_Peer.b_Send(feedtest::Settings(bar, 1)));
    ASSERT_TRUE(feedtest::b_Eventually([bar] { return WPADGetSensorBarPosition() == bar; }));
  }

  Wisp::DLMallocAllocator m_Heap;
  pad::ScriptedProvider m_Provider;
  feedtest::FakeFeedPeer m_Peer;
};

TEST_F(IoWii, OverTheFeedPointerStatesExtensionsSensibilityAndRumble) {
  InteractiveDeviceManager devices;
  Init();
  ASSERT_TRUE(m_Peer.b_Accept());
  // Stored for remote 1 before it is there; applied when it attaches.
  IO_JoystickWiimoteSensibilitySet(21, 0, 0.25f, 0.5f);
  feedtest::Status status;
  status.channel = 1;
  status.dataFormat = 5;
  SendAndWait(feedtest::StatusMessage(2, status), 1);
  SendAndWait(feedtest::SampleMessage(1, 0, PointerSample(512)), 2);
  const i32 slot = i32_FramesUntilAttached(21);
  ASSERT_GE(slot, 0);
  f32 params[8];
  KPADGetParams(1, params);
  EXPECT_EQ(params[0], 0.25f);
  EXPECT_EQ(params[1], 0.5f);

  // Distance 256 / 512 = 0.5: too near; 256 / 40 = 6.4: too far.
  SendAndWait(feedtest::SampleMessage(1, 0, PointerSample(512)), 3);
  Frame(0.016);
  EXPECT_EQ(IO_s32_JoystickWii_PointerStateGet(slot), -3);
  SendAndWait(feedtest::SampleMessage(1, 0, PointerSample(40)), 4);
  Frame(0.016);
  EXPECT_EQ(IO_s32_JoystickWii_PointerStateGet(slot), -4);
  SendAndWait(feedtest::SampleMessage(1, 0, PointerSample(128)), 5);
  Frame(0.016);
  EXPECT_EQ(IO_s32_JoystickWii_PointerStateGet(slot), 1);

  EXPECT_EQ(IO_u32_JoystickExtensionGet(21), 0u);
  status.deviceType = 1;
  SendAndWait(feedtest::StatusMessage(4, status), 6);
  Frame(0.016);
  EXPECT_EQ(IO_u32_JoystickExtensionGet(21), 2u);

  // Rumble at 0.5 for one second: the motor toggles every other poll, then
  // stops.
  IO_JoystickRumbleSet(21, 0, 0.5f, 1.0f);
  std::vector<u32> switches;
  for (int poll = 0; poll < 5; ++poll) Frame(0.1);
  for (int i = 0; i < 4; ++i) {
    std::array<u32, 3> command{};
    ASSERT_TRUE(m_Peer.b_ReadCommand(command, 2000)) << i;
    EXPECT_EQ(command[0], kWPADTCP_CommandMotor);
    EXPECT_EQ(command[1], 1u);
    switches.push_back(command[2]);
  }
  EXPECT_EQ(switches, (std::vector<u32>{1, 0, 1, 0}));
  for (int poll = 0; poll < 8; ++poll) Frame(0.1);  // past the second
  std::array<u32, 3> command{};
  while (m_Peer.b_ReadCommand(command, 200)) switches.push_back(command[2]);
  EXPECT_EQ(switches.back(), 0u);
  Frame(0.1);
  EXPECT_TRUE(m_Peer.b_Quiet(200));
}

// A fake proxy listing remote 3 with button 5 pressed.
TEST_F(IoWii, ADevkitPadIsServedThroughTheProxyPath) {
  char pattern[] = "/tmp/zem-io-proxy-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  net::SetPipeFolder(pattern);
  net::PipeServer proxy;
  ASSERT_TRUE(proxy.b_Open(Wisp::Input::WiimoteDevkitManager::kPipeName));
  {
    InteractiveDeviceManager devices;
    Wisp::Input::CreateDevkitManager();
    i32 connection = net::kNoSocket;
    ASSERT_EQ(proxy.Accept(&connection, 5000), net::PipeStatus::kOk);
    std::vector<u8> input(1024, 0), output;
    input[4] = 1;   // one remote
    input[8] = 3;   // id 3
    input[32 + 92 + 5] = 255;
    input[32 + 4 * 45] = 1;  // connected
    ASSERT_TRUE(net::b_PipeSend(connection, input.data(), 1024, 1000));
    ASSERT_EQ(net::PipeReceive(connection, &output, 4096, 5000), net::PipeStatus::kOk);
    Init();
    ASSERT_TRUE(m_Peer.b_Accept());
    const i32 slot = i32_FramesUntilAttached(20);
    ASSERT_GE(slot, 0);
    for (int i = 0; i < 8; ++i) Frame(0.016);
    EXPECT_EQ(IO_u32_JoystickWii_ButtonsGet(slot), 0x1u);
    EXPECT_EQ(IO_u32_JoystickExtensionGet(20), 5u);  // served as device type 6
    EXPECT_EQ(IO_u32_JoystickWii_SampleCountGet(slot), 1u);
    IO_Destroy();
    Wisp::Input::DestroyDevkitManager();
    net::PipeClose(connection);
  }
  proxy.Close();
  net::SetPipeFolder("");
  rmdir(pattern);
}

}  // namespace
