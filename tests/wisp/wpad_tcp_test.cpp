/*
 * Runs the WPADTCP client against a fake peer over a real connection. The peer sends status,
 * sample and settings messages, and the tests wait for their effect before reading channel state
 * through the WPADTCP calls. In the other direction, the client's commands are read back from the
 * peer as three words: command, channel and value. The client is one global instance, so each test
 * has to shut it down and restore its port for the next.
 */
#include "wisp/net/wpad_tcp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "wpadfeed/fake_feed_peer.h"

namespace {

using feedtest::b_Eventually;
using feedtest::Bytes;
using feedtest::FakeFeedPeer;
using Command = std::array<u32, 3>;

// The client takes bare function pointers without a user argument, so results go into globals.
// They are atomic because the callbacks need not run on the test's thread.
std::atomic<int> g_Sampled{0};
std::atomic<int> g_PointerDone{-1};
void CountSample(i32) { g_Sampled.fetch_add(1); }
// Packs both arguments into one number: channel 1 with result 0 stores 10. The starting value -1
// differs from channel 0 with result 0, which stores 0.
void PointerDone(i32 channel, i32 result) { g_PointerDone.store(channel * 10 + result); }

class WispFeed : public ::testing::Test {
 protected:
  // The port must be set before Init, which starts connecting. Waiting for Connected keeps the
  // tests from sending commands too early, as commands given without a connection are dropped.
  void SetUp() override {
    ASSERT_GT(peer.u16_Port(), 0);
    g_Sampled = 0;
    g_PointerDone = -1;
    WPADTCP_SetFeedPort(peer.u16_Port());
    WPADTCP_Init();
    ASSERT_TRUE(peer.b_Accept());
    ASSERT_TRUE(b_Eventually([] { return WPADTCP_u32_Status() == kWPADTCP_Connected; }));
  }
  void TearDown() override {
    // The client stops here while the peer still exists, since members are destroyed after
    // TearDown.
    WPADTCP_Shutdown();
    WPADTCP_SetFeedPort(kWPADTCP_Port);
  }
  // Sends a status message and waits until the channel reports its type.
  void Attach(u8 kind, const feedtest::Status& s) {
    ASSERT_TRUE(peer.b_Send(feedtest::StatusMessage(kind, s)));
    u32 type = 0;
    // Comparing the type as well as the result makes this work for a channel that is already
    // present, provided the new status has another device type.
    ASSERT_TRUE(b_Eventually([&] {
      return WPADTCP_s32_Probe(static_cast<i32>(s.channel), &type) == 0 && type == s.deviceType;
    }));
  }
  FakeFeedPeer peer;
};

TEST_F(WispFeed, ChannelsWithoutStatusProbeAbsentAndReadClearedWith255) {
  WPADTCP_Sample record;
  // The 0xAA filling shows which bytes Read writes: the first 41 are cleared, the status code
  // becomes 255 and the rest keeps the filling.
  std::memset(&record, 0xAA, sizeof(record));
  for (i32 channel = 0; channel < 4; ++channel) {
    u32 type = 99;
    EXPECT_EQ(WPADTCP_s32_Probe(channel, &type), -1);
    // A failed probe leaves the caller's type untouched.
    EXPECT_EQ(type, 99u);
    EXPECT_EQ(WPADTCP_s32_SetDataFormat(channel, 3), -1);
  }
  WPADTCP_Read(2, &record);
  const u8* bytes = reinterpret_cast<const u8*>(&record);
  for (int i = 0; i < 41; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(record.u8_StatusCode, 255);
  EXPECT_EQ(bytes[42], 0xAA);  // the nunchuk part is left alone
  // These are the values in force before the peer has sent any settings.
  EXPECT_EQ(WPADTCP_u8_GetSensorBarPosition(), 1);
  EXPECT_TRUE(WPADTCP_b_IsMotorEnabled());
  EXPECT_EQ(WPADTCP_u8_GetFixedSetting(), 2);
}

TEST_F(WispFeed, SamplesReadNewestFirstAndStatusFieldsFollowThePeer) {
  feedtest::Status s;
  s.channel = 1;
  s.deviceType = 0;
  s.dataFormat = 1;
  s.pointerState = 0x100;  // low byte 0: pointer off
  // A gravity unit is four times the difference between an axis's second and first calibration
  // value: (110 - 10) * 4 = 400 and (125 - 20) * 4 = 420. The second half, all sevens, belongs to
  // the extension and gives 0.
  s.calibration = {10, 20, 30, 110, 125, 130, 7, 7, 7, 7, 7, 7};
  Attach(2, s);
  i16 unit[3] = {9, 9, 9};
  WPADTCP_GetGravityUnit(1, 0, unit);
  EXPECT_EQ(unit[0], 400);
  EXPECT_EQ(unit[1], 420);
  EXPECT_EQ(unit[2], 400);
  WPADTCP_GetGravityUnit(1, 1, unit);
  EXPECT_EQ(unit[0], 0);
  unit[0] = 5;
  // Kind 2 is neither the remote nor the extension, so the array is left as it was.
  WPADTCP_GetGravityUnit(1, 2, unit);
  EXPECT_EQ(unit[0], 5);
  EXPECT_FALSE(WPADTCP_b_IsPointerOn(1));

  // The setter returns the callback it replaces, here none.
  EXPECT_EQ(WPADTCP_p_SetSamplingCallback(1, &CountSample), nullptr);
  feedtest::Sample a;
  a.buttons = 0x0102;
  a.acc = {-5, 6, 512};
  a.pointer[1] = {300, -200, 9};
  a.pointerByte[1] = 4;
  a.extension = 0;
  a.status = 0;
  // The two samples differ in their buttons alone, which tells below which one was read.
  feedtest::Sample b = a;
  b.buttons = 0x0800;
  ASSERT_TRUE(peer.b_Send(feedtest::SampleMessage(1, 0, a)));
  ASSERT_TRUE(peer.b_Send(feedtest::SampleMessage(1, 0, b)));
  // Both samples must have arrived before the first Read, or the order checked below would depend
  // on timing.
  ASSERT_TRUE(b_Eventually([] { return g_Sampled.load() == 2; }));

  WPADTCP_Sample record;
  std::memset(&record, 0xAA, sizeof(record));
  // Read takes a sample off the stack, so the second call gives the older one and the third finds
  // nothing.
  WPADTCP_Read(1, &record);
  EXPECT_EQ(record.u16_Buttons, 0x0800);
  WPADTCP_Read(1, &record);
  EXPECT_EQ(record.u16_Buttons, 0x0102);
  EXPECT_EQ(record.ai16_Acc[0], -5);
  EXPECT_EQ(record.ai16_Acc[2], 512);
  EXPECT_EQ(record.ast_Pointer[1].i16_X, 300);
  EXPECT_EQ(record.ast_Pointer[1].i16_Y, -200);
  EXPECT_EQ(record.ast_Pointer[1].i16_Z, 9);
  EXPECT_EQ(record.ast_Pointer[1].u8_Value, 4);
  EXPECT_EQ(record.ast_Pointer[1].u8_Zero, 0);
  EXPECT_EQ(record.u8_StickX, 0xAA);  // a lone remote fills the core part only
  record.u16_Buttons = 0x7777;
  WPADTCP_Read(1, &record);  // empty stack: unchanged
  EXPECT_EQ(record.u16_Buttons, 0x7777);

  // The data format changes only when the peer says so.
  EXPECT_EQ(WPADTCP_s32_SetDataFormat(1, 5), 0);
  Command command{};
  ASSERT_TRUE(peer.b_ReadCommand(command));
  EXPECT_EQ(command, (Command{3, 1, 5}));
  EXPECT_EQ(WPADTCP_u32_GetDataFormat(1), 1u);
  // Pointer control: the command goes out, the peer's message 6 answers.
  EXPECT_EQ(WPADTCP_s32_ControlPointer(1, 1, &PointerDone), 0);
  ASSERT_TRUE(peer.b_ReadCommand(command));
  EXPECT_EQ(command, (Command{4, 1, 1}));
  s.dataFormat = 5;
  s.pointerState = 0x01;
  ASSERT_TRUE(peer.b_Send(feedtest::StatusMessage(6, s)));
  // The value 10 stands for channel 1 with result 0. The two checks that follow rely on the status
  // fields being stored before the callback runs.
  ASSERT_TRUE(b_Eventually([] { return g_PointerDone.load() == 10; }));
  EXPECT_EQ(WPADTCP_u32_GetDataFormat(1), 5u);
  EXPECT_TRUE(WPADTCP_b_IsPointerOn(1));

  // Message 3 clears the sampling callback.
  s.deviceType = 1;
  Attach(3, s);
  // Null comes back although CountSample was set earlier, which shows that the message removed it.
  EXPECT_EQ(WPADTCP_p_SetSamplingCallback(1, nullptr), nullptr);
}

TEST_F(WispFeed, NunchukSamplesFillTheWholeRecord) {
  feedtest::Status s;
  s.channel = 3;
  s.deviceType = 1;
  Attach(2, s);
  // The callback is set just to tell when the sample has arrived.
  WPADTCP_p_SetSamplingCallback(3, &CountSample);
  feedtest::Sample a;
  a.buttons = 0x2000;
  a.extension = 1;
  a.nunchukAcc = {-1, 2, -300};
  a.stickX = 200;
  a.stickY = 17;
  ASSERT_TRUE(peer.b_Send(feedtest::SampleMessage(3, 1, a)));
  ASSERT_TRUE(b_Eventually([] { return g_Sampled.load() == 1; }));
  WPADTCP_Sample record;
  std::memset(&record, 0xAA, sizeof(record));
  WPADTCP_Read(3, &record);
  EXPECT_EQ(record.u16_Buttons, 0x2000);
  EXPECT_EQ(record.u8_ExtensionKind, 1);
  EXPECT_EQ(record.ai16_NunchukAcc[2], -300);
  EXPECT_EQ(record.u8_StickX, 200);
  EXPECT_EQ(record.u8_StickY, 17);
}

// The sample is received and counted, yet Read writes not a single byte for this device type. That
// differs from an absent channel, whose record is cleared and marked 255.
TEST_F(WispFeed, SampleForAnotherDeviceTypeLeavesTheRecordUnchanged) {
  feedtest::Status s;
  s.channel = 0;
  s.deviceType = 2;
  Attach(2, s);
  WPADTCP_p_SetSamplingCallback(0, &CountSample);
  ASSERT_TRUE(peer.b_Send(feedtest::SampleMessage(0, 2, feedtest::Sample{})));
  ASSERT_TRUE(b_Eventually([] { return g_Sampled.load() == 1; }));
  WPADTCP_Sample record;
  std::memset(&record, 0x5C, sizeof(record));
  WPADTCP_Read(0, &record);
  const u8* bytes = reinterpret_cast<const u8*>(&record);
  for (std::size_t i = 0; i < sizeof(record); ++i) EXPECT_EQ(bytes[i], 0x5C) << i;
  EXPECT_EQ(WPADTCP_u32_Status(), kWPADTCP_Connected);
}

TEST_F(WispFeed, MotorFlagZeroTurnsEveryMotorOffAndDropsRequestsUntilAllowed) {
  WPADTCP_ControlMotor(0, 1);
  Command command{};
  ASSERT_TRUE(peer.b_ReadCommand(command));
  EXPECT_EQ(command, (Command{5, 0, 1}));
  ASSERT_TRUE(peer.b_Send(feedtest::Settings(0, 0)));
  // The off commands go out for all four channels in order, although no status was sent for any of
  // them.
  for (u32 channel = 0; channel < 4; ++channel) {
    ASSERT_TRUE(peer.b_ReadCommand(command));
    EXPECT_EQ(command, (Command{5, channel, 0}));
  }
  EXPECT_FALSE(WPADTCP_b_IsMotorEnabled());
  EXPECT_EQ(WPADTCP_u8_GetSensorBarPosition(), 0);
  WPADTCP_ControlMotor(1, 1);  // dropped
  ASSERT_TRUE(peer.b_Send(feedtest::Settings(1, 1)));
  // Without this wait the next request could overtake the settings and be dropped too.
  ASSERT_TRUE(b_Eventually([] { return WPADTCP_b_IsMotorEnabled(); }));
  WPADTCP_ControlMotor(2, 7);
  // The next command is the one for channel 2, so the request for channel 1 was discarded and not
  // kept for later.
  ASSERT_TRUE(peer.b_ReadCommand(command));
  EXPECT_EQ(command, (Command{5, 2, 7}));
  EXPECT_TRUE(peer.b_Quiet(50));
}

TEST_F(WispFeed, AMessageSplitInTwoWritesIsTaken) {
  feedtest::Status s;
  s.channel = 2;
  s.deviceType = 0;
  const Bytes message = feedtest::StatusMessage(2, s);
  ASSERT_TRUE(peer.b_Send(Bytes(message.begin(), message.begin() + 30)));
  // The pause makes it likely that the first 30 bytes are received alone, so the reader has to
  // keep a partial message until the rest comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(peer.b_Send(Bytes(message.begin() + 30, message.end())));
  ASSERT_TRUE(b_Eventually([] { return WPADTCP_s32_Probe(2, nullptr) == 0; }));
  EXPECT_EQ(WPADTCP_u32_Status(), kWPADTCP_Connected);
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct BadMessage {
  const char* name;
  Bytes bytes;
};

class WispFeedClose : public WispFeed, public ::testing::WithParamInterface<BadMessage> {};

// A good status comes first, so that there is a present channel whose state can be seen to outlast
// the closed connection.
TEST_P(WispFeedClose, EndsTheConnectionAndKeepsTheChannels) {
  feedtest::Status s;
  s.channel = 0;
  s.deviceType = 0;
  Attach(2, s);
  ASSERT_TRUE(peer.b_Send(GetParam().bytes));
  EXPECT_TRUE(peer.b_FeedClosed());
  EXPECT_TRUE(b_Eventually([] { return WPADTCP_u32_Status() == kWPADTCP_Closed; }));
  EXPECT_EQ(WPADTCP_s32_Probe(0, nullptr), 0);  // last reported present stays present
}

// Keeps the first bytes of a message; the rest is not sent later, unlike in the split message
// test.
Bytes Truncated(Bytes b, std::size_t keep) {
  b.resize(keep);
  return b;
}
// A status with default fields except the channel. The client has channels 0 to 3, so 7 is out of
// range.
feedtest::Status OnChannel(u32 channel) {
  feedtest::Status s;
  s.channel = channel;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, WispFeedClose,
    ::testing::Values(BadMessage{"Kind0", Bytes{0}}, BadMessage{"Kind9", Bytes{9, 0, 0, 0, 0}},
                      BadMessage{"StatusChannel7", feedtest::StatusMessage(7, OnChannel(7))},
                      BadMessage{"SampleChannel7", feedtest::SampleMessage(7, 0, feedtest::Sample{})},
                      BadMessage{"TruncatedStatus", Truncated(feedtest::StatusMessage(5, OnChannel(0)), 40)},
                      BadMessage{"TruncatedSample", Truncated(feedtest::SampleMessage(0, 0, feedtest::Sample{}), 20)},
                      // An oversized message: the extra bytes are read as the next kind.
                      BadMessage{"Oversized", [] {
                                   Bytes b = feedtest::Settings(1, 1);
                                   b.push_back(0xF0);
                                   return b;
                                 }()}),
    [](const ::testing::TestParamInfo<BadMessage>& param) { return std::string(param.param.name); });

TEST_F(WispFeed, CommandsWhileClosedAreNotSentAfterARestart) {
  // A message of kind 0 makes the client close the connection.
  ASSERT_TRUE(peer.b_Send(Bytes{0}));
  ASSERT_TRUE(peer.b_FeedClosed());
  ASSERT_TRUE(b_Eventually([] { return WPADTCP_u32_Status() == kWPADTCP_Closed; }));
  WPADTCP_ControlMotor(0, 1);
  WPADTCP_Init();  // starts again: the reader that ended is collected first
  ASSERT_TRUE(peer.b_Accept());
  // Silence on the new connection shows that the motor request made while closed was not stored.
  EXPECT_TRUE(peer.b_Quiet(100));
  // A fresh command proves that the new connection does carry commands, so the silence before it
  // was not a dead link.
  WPADTCP_ControlMotor(3, 2);
  Command command{};
  ASSERT_TRUE(peer.b_ReadCommand(command));
  EXPECT_EQ(command, (Command{5, 3, 2}));
}

TEST(WispFeedNoPeer, AFailedConnectionLeavesEveryChannelAbsent) {
  u16 port = 0;
  // Listening on port 0 yields a free port number; closing the listener again leaves a port that
  // should refuse connections.
  const i32 listener = net::i32_ListenLoopback(0, &port);
  net::b_Close(listener);  // nothing listens there now
  WPADTCP_SetFeedPort(port);
  WPADTCP_Init();
  // With no peer the status is Starting, not Closed, which the other tests see after a connection
  // has ended.
  EXPECT_TRUE(b_Eventually([] { return WPADTCP_u32_Status() == kWPADTCP_Starting; }));
  EXPECT_EQ(WPADTCP_s32_Probe(0, nullptr), -1);
  WPADTCP_Shutdown();
  EXPECT_EQ(WPADTCP_u32_Status(), kWPADTCP_Idle);
  // This test does not use the fixture, so it has to restore the default port itself.
  WPADTCP_SetFeedPort(kWPADTCP_Port);
}

}  // namespace
