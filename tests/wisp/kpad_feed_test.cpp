/*
 * Checks that a controller library turns messages from a network feed into status records and
 * sends motor commands back. In the first test a fake peer in the same process sends status,
 * samples and settings; in the second an external tool plays the remote. KPADInit connects to the
 * feed port set before it, and messages are handled in the background, so the tests poll for a
 * visible effect before they read records. The port setting is shared, so each test ends by
 * shutting the client down and restoring the default port.
 */
#include "platform/remotepad/kpad/kpad.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wpadfeed/fake_feed_peer.h"
#include "wisp/net/wpad_tcp.h"

namespace {

using feedtest::b_Eventually;
namespace kp = remotepad::kpad;

TEST(WispKpadFeed, SamplesBecomeStatusRecordsNewestFirst) {
  feedtest::FakeFeedPeer peer;
  WPADTCP_SetFeedPort(peer.u16_Port());
  KPADInit();
  ASSERT_TRUE(peer.b_Accept());
  feedtest::Status s;
  s.channel = 2;
  s.deviceType = 1;
  s.dataFormat = 5;
  // Three zero points, then three unit points. The divisor is four times their difference: 4 *
  // (200 - 100) = 400 for x and 800 for y. For z it is zero, and the result must then be 0 instead
  // of a division by zero.
  s.calibration = {100, 100, 100, 200, 300, 100};
  ASSERT_TRUE(peer.b_Send(feedtest::StatusMessage(2, s)));
  ASSERT_TRUE(b_Eventually([] { return WPADProbe(2, nullptr) == 0; }));
  remotepad::KPADStatus records[kp::kRingRecords];
  EXPECT_EQ(KPADRead(2, records, kp::kRingRecords), 0);  // sets the callback again after message 2

  feedtest::Sample a;
  a.buttons = 0x0200;
  a.acc = {500, 900, 7};
  // The two points are level, 200 apart, with their middle at (512, 384). That gives position (0,
  // 0), horizon (1, 0) and a distance of kDistanceScale / 200.
  a.pointer[0] = {412, 384, 0};
  a.pointer[1] = {612, 384, 0};
  a.pointerByte = {1, 1, 0, 0};
  // Sticks are centred on 128: (192 - 128) / 128 = 0.5, and 64 gives -0.5.
  a.stickX = 192;
  a.stickY = 64;
  a.nunchukAcc = {300, 100, 100};
  feedtest::Sample b;  // no device; only one pointer object seen
  b.buttons = 0x0001;
  b.pointerByte = {1, 0, 0, 0};
  b.status = 255;
  ASSERT_TRUE(peer.b_Send(feedtest::SampleMessage(2, 1, a)));
  ASSERT_TRUE(peer.b_Send(feedtest::SampleMessage(2, 1, b)));
  // Messages are handled in order: once the settings are in, both samples are.
  ASSERT_TRUE(peer.b_Send(feedtest::Settings(0, 1)));
  ASSERT_TRUE(b_Eventually([] { return WPADGetSensorBarPosition() == 0; }));

  ASSERT_EQ(KPADRead(2, records, kp::kRingRecords), 2);
  const remotepad::KPADStatus& newest = records[0];
  EXPECT_EQ(kp::u32_Hold(newest), 0x0001u);
  EXPECT_EQ(newest.i8_WpadErr, remotepad::kWpadErrNoController);
  EXPECT_EQ(kp::u8_At(newest, kp::kDpdValid), 0);
  const remotepad::KPADStatus& older = records[1];
  EXPECT_EQ(kp::u32_Hold(older), 0x0200u);
  // Device type and data format were set in the status message, not on the sample.
  EXPECT_EQ(older.u8_DevType, 1);
  EXPECT_EQ(older.i8_WpadErr, 0);
  EXPECT_EQ(kp::u8_At(older, kp::kDataFormat), 5);
  EXPECT_FLOAT_EQ(kp::f32_At(older, kp::kAcc), 1.0f);      // (500 - 100) / 400
  EXPECT_FLOAT_EQ(kp::f32_At(older, kp::kAcc + 4), 1.0f);  // (900 - 100) / 800
  EXPECT_FLOAT_EQ(kp::f32_At(older, kp::kAcc + 8), 0.0f);  // zero unit
  EXPECT_EQ(kp::u8_At(older, kp::kDpdValid), 1);
  EXPECT_FLOAT_EQ(kp::f32_At(older, kp::kPos), 0.0f);
  EXPECT_FLOAT_EQ(kp::f32_At(older, kp::kPos + 4), 0.0f);
  EXPECT_FLOAT_EQ(kp::f32_At(older, kp::kHorizon), 1.0f);
  EXPECT_FLOAT_EQ(kp::f32_At(older, kp::kHorizon + 4), 0.0f);
  EXPECT_FLOAT_EQ(kp::f32_At(older, kp::kDist), kp::kDistanceScale / 200.0f);
  EXPECT_FLOAT_EQ(kp::f32_At(older, kp::kExStick), 0.5f);
  EXPECT_FLOAT_EQ(kp::f32_At(older, kp::kExStick + 4), -0.5f);
  EXPECT_FLOAT_EQ(kp::f32_At(older, kp::kExAcc), 0.5f);
  EXPECT_EQ(KPADRead(2, records, kp::kRingRecords), 0);  // the ring was emptied

  // Past the ring's size only the newest 16 stay; a small buffer takes the newest.
  for (u16 i = 1; i <= 20; ++i) {
    a.buttons = i;
    ASSERT_TRUE(peer.b_Send(feedtest::SampleMessage(2, 1, a)));
  }
  ASSERT_TRUE(peer.b_Send(feedtest::Settings(3, 1)));
  // Position 3 differs from the earlier 0, so this wait cannot end on the old settings.
  ASSERT_TRUE(b_Eventually([] { return WPADGetSensorBarPosition() == 3; }));
  ASSERT_EQ(KPADRead(2, records, 3), 3);
  EXPECT_EQ(kp::u32_Hold(records[0]), 20u);
  // A buffer of three gets samples 20, 19 and 18.
  EXPECT_EQ(kp::u32_Hold(records[2]), 18u);

  KPADSetDistParam(2, 0.25f, 0.5f);
  f32 params[8];
  KPADGetParams(2, params);
  EXPECT_FLOAT_EQ(params[4], 0.25f);
  EXPECT_FLOAT_EQ(params[5], 0.5f);
  EXPECT_FLOAT_EQ(params[0], 0.0f);
  EXPECT_FLOAT_EQ(params[1], 1.0f);

  // The motor goes through the feed.
  WPADControlMotor(2, 1);
  std::array<u32, 3> command{};
  ASSERT_TRUE(peer.b_ReadCommand(command));
  EXPECT_EQ(command, (std::array<u32, 3>{5, 2, 1}));
  WPADTCP_Shutdown();
  WPADTCP_SetFeedPort(kWPADTCP_Port);
}

// The feed tool plays a remote that the library reads; it ends when the
// feed goes away.
TEST(WispKpadFeedTool, ServesAScriptedRemote) {
  // Port 0 leaves the choice of a port to the system; the tool prints the one it got on its first
  // line.
  FILE* tool = popen(ZEM_TEST_WPAD_FEED " feed --port 0 --seconds 20 --once", "r");
  ASSERT_NE(tool, nullptr);
  char line[160] = {};
  ASSERT_NE(std::fgets(line, sizeof line, tool), nullptr);
  const char* at = std::strstr(line, "port ");
  ASSERT_NE(at, nullptr) << line;
  WPADTCP_SetFeedPort(static_cast<u32>(std::strtoul(at + 5, nullptr, 10)));
  KPADInit();
  ASSERT_TRUE(b_Eventually([] { return WPADProbe(0, nullptr) == 0; }));
  remotepad::KPADStatus records[kp::kRingRecords];
  i32 read = 0;
  // The read sits inside the condition because reading empties the ring; the records that end the
  // wait are the ones checked below.
  ASSERT_TRUE(b_Eventually([&] { return (read = KPADRead(0, records, kp::kRingRecords)) > 0; }));
  EXPECT_EQ(records[0].u8_DevType, 1);
  EXPECT_EQ(records[0].i8_WpadErr, 0);
  EXPECT_EQ(std::popcount(kp::u32_Hold(records[0])), 1);
  EXPECT_EQ(kp::u8_At(records[0], kp::kDpdValid), 1);
  // Shutdown comes before pclose, which waits for the tool to exit, and the tool exits only once
  // its client has gone.
  WPADTCP_Shutdown();
  WPADTCP_SetFeedPort(kWPADTCP_Port);
  EXPECT_EQ(pclose(tool), 0);
}

}  // namespace
