// Message channels: framing, queueing and limits on an in-memory transport,
// then servers and clients over loopback TCP and local pipes, all polled
// from the test's thread.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pipe_folder_test_support.h"
#include "wisp/net/channel.h"

namespace {

using Wisp::Channel;
using Wisp::ChannelCallbacks;
using Wisp::MessageBuffer;

// What a channel reported through its callbacks.
struct Recorder {
  // Payload bytes without the 8-byte header, in the order the channel delivered them.
  std::vector<std::string> a_Messages;
  std::vector<u32> a_Latencies;
  // A count rather than a flag, so that a channel reporting its end twice would be noticed.
  u32 u32_Closed = 0;

  static void OnMessage(Channel*, MessageBuffer* m, void* self) {
    // Copied with an explicit length: Pattern payloads contain zero bytes, and the test must not
    // depend on the buffer once the callback has returned.
    static_cast<Recorder*>(self)->a_Messages.emplace_back(reinterpret_cast<const char*>(m->Data()), m->Length());
  }
  static void OnLatency(Channel*, u32 ms, void* self) { static_cast<Recorder*>(self)->a_Latencies.push_back(ms); }
  static void OnClosed(Channel*, void* self) { ++static_cast<Recorder*>(self)->u32_Closed; }
  // The channel gets `this` as user data, so a Recorder has to outlive the channels that use it;
  // the tests declare it ahead of them for that reason.
  ChannelCallbacks Callbacks() { return {&OnMessage, this, &OnLatency, this, &OnClosed, this}; }
};

// A channel over two byte strings: what it sends is appended to `sent`
// (at most `room` bytes per call, so that 0 makes every send would-block),
// what it reads comes from `incoming`.
class MemoryChannel : public Channel {
 public:
  explicit MemoryChannel(const ChannelCallbacks& c) : Channel(c) {}
  // Closing happens here because a virtual call made from the base destructor would no longer
  // reach this class's CloseTransport.
  ~MemoryChannel() override { Close(false); }
  const char* Name() override { return "memory"; }
  u32 Clock() override { return u32_Now; }

  std::string sent, incoming;
  // The sizes the channel offered per call, noted before `room` cuts them down.
  std::vector<u32> a_Pieces;
  u32 room = 0xFFFFFFFFu;
  // Takes effect once `incoming` is used up: the remaining bytes are still handed out first.
  bool b_PeerGone = false;
  // The clock moves when a test sets it, which makes round trips exact.
  u32 u32_Now = 1000;
  u32 u32_TransportClosed = 0;

 protected:
  // Returns how many bytes were taken. Less than `size` is a partial send, and 0 means the
  // transport would block; neither is an error.
  i64 SendBytes(const u8* data, u32 size) override {
    a_Pieces.push_back(size);
    const u32 n = std::min(size, room);
    sent.append(reinterpret_cast<const char*>(data), n);
    return n;
  }
  // 0 means nothing to read for now, -1 that the peer is gone. The channel has to tell the two
  // apart, since only the second one ends it.
  i64 ReadBytes(u8* data, u32 size) override {
    if (incoming.empty()) return b_PeerGone ? -1 : 0;
    const u32 n = std::min<u32>(size, static_cast<u32>(incoming.size()));
    std::memcpy(data, incoming.data(), n);
    // Removing what was read lets the next call continue in the middle of a frame.
    incoming.erase(0, n);
    return n;
  }
  // Passing the value through leaves the channel's own halving visible to the test.
  u32 LatencyMs(u32 half) override { return half; }
  void CloseTransport() override { ++u32_TransportClosed; }
};

// Builds the expected wire form: the kind word at byte 0, the payload size at byte 4, then the
// payload. The size leaves out the header, so "x" becomes 9 bytes with a size word of 1.
std::string Frame(u32 kind, const std::string& payload) {
  std::string f(8, '\0');
  Wisp::WriteWord(reinterpret_cast<u8*>(&f[0]), kind);
  Wisp::WriteWord(reinterpret_cast<u8*>(&f[4]), static_cast<u32>(payload.size()));
  return f + payload;
}

// The caller holds the one reference and must Release it. A channel takes its own while the
// message is queued, so releasing right after a send is fine.
MessageBuffer* Make(const std::string& payload) {
  MessageBuffer* m = MessageBuffer::Create(static_cast<u32>(payload.size()));
  std::memcpy(m->Data(), payload.data(), payload.size());
  return m;
}

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  // i * 7 alone repeats every 256 bytes, and a 16384-byte piece is a multiple of that, so swapped
  // pieces would look the same. The i / 251 term breaks this: byte 0 is 0, byte 16384 is 65.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

class WispChannelFraming : public wisp_test::DefaultHeapTest {};

TEST_F(WispChannelFraming, LargeMessageGoesOutInPiecesAndArrivesWhole) {
  Recorder r;
  MemoryChannel out(r.Callbacks());
  const std::string payload = Pattern(40 * 1024);
  MessageBuffer* m = Make(payload);
  EXPECT_EQ(out.SendMessage(m), Wisp::kChannelQueued);
  m->Release();
  // The header shares the first piece with the payload: 40960 + 8 = 40968 bytes go out as 16384 +
  // 16384 + 8200, all within SendMessage.
  EXPECT_EQ(out.a_Pieces, (std::vector<u32>{16384, 16384, 40 * 1024 + 8 - 32768}));
  EXPECT_EQ(out.sent, Frame(Wisp::Tag::kUser, payload));

  MemoryChannel in(r.Callbacks());
  in.incoming = out.sent;
  // A single Receive has to join several reads into the one message.
  in.Receive();
  ASSERT_EQ(r.a_Messages.size(), 1u);
  EXPECT_EQ(r.a_Messages[0], payload);
}

TEST_F(WispChannelFraming, WouldBlockKeepsTheMessageQueuedAndFlushResumes) {
  Recorder r;
  MemoryChannel c(r.Callbacks());
  c.room = 5;  // the transport takes 5 bytes, then would block
  MessageBuffer* m = Make("abcdefghij");
  EXPECT_EQ(c.SendMessage(m), Wisp::kChannelQueued);
  // `room` applies to each call, so the 18-byte frame has already left as 5 + 5 + 5 + 3 inside
  // SendMessage. With no room now, Flush could not have sent a remainder, which makes the empty
  // queue below meaningful.
  c.room = 0;
  EXPECT_TRUE(c.Flush());
  EXPECT_EQ(c.QueuedMessages(), 0u) << "5-byte pieces go out while the transport takes them";
  // Forget the first frame, so that the comparison at the end sees the second one alone.
  c.sent.clear();
  c.room = 0;
  EXPECT_EQ(c.SendMessage(m), Wisp::kChannelQueued);
  EXPECT_EQ(c.QueuedMessages(), 1u);
  EXPECT_TRUE(c.sent.empty());
  EXPECT_EQ(m->RefCount(), 2);  // the queue holds it
  c.room = 3;
  c.Flush();
  c.room = 0xFFFFFFFFu;
  EXPECT_TRUE(c.Flush());
  EXPECT_EQ(c.QueuedMessages(), 0u);
  // Exactly one frame, whatever the piece sizes were: a resumed send neither repeats nor skips a
  // byte.
  EXPECT_EQ(c.sent, Frame(Wisp::Tag::kUser, "abcdefghij"));
  // The queue drops its reference once the last byte is out.
  EXPECT_EQ(m->RefCount(), 1);
  m->Release();
}

TEST_F(WispChannelFraming, PingIsAnsweredWithPongAndPongGivesHalfTheRoundTrip) {
  Recorder r;
  MemoryChannel a(r.Callbacks());
  MemoryChannel b(r.Callbacks());
  a.u32_Now = 5000;
  EXPECT_EQ(a.SendPing(), Wisp::kChannelQueued);
  // An 8-byte header and a 32-byte payload.
  ASSERT_EQ(a.sent.size(), 40u);
  b.incoming = a.sent;
  b.Receive();
  ASSERT_EQ(b.sent.size(), 40u);
  EXPECT_EQ(Wisp::ReadWord(reinterpret_cast<const u8*>(b.sent.data())), Wisp::Tag::kPong);
  EXPECT_EQ(b.sent.substr(8), a.sent.substr(8)) << "the pong carries the ping's payload";
  // 5030 - 5000 is a 30 ms round trip, reported as 15. The clock of `b` stays at 1000 and has no
  // part in it.
  a.u32_Now = 5030;
  a.incoming = b.sent;
  a.Receive();
  // Both channels share the recorder, so the single entry also shows that answering a ping reports
  // no latency.
  EXPECT_EQ(r.a_Latencies, (std::vector<u32>{15}));
}

TEST_F(WispChannelFraming, BadInputClosesTheChannelOnce) {
  struct Case {
    const char* name;
    std::string input;
    bool peerGone;
  };
  std::string huge(8, '\0');
  Wisp::WriteWord(reinterpret_cast<u8*>(&huge[0]), Wisp::Tag::kUser);
  // No payload follows and the peer stays connected, so the size word alone has to close the
  // channel.
  Wisp::WriteWord(reinterpret_cast<u8*>(&huge[4]), 0xFFFFFFF0u);
  // The truncated frame keeps 12 of its 21 bytes, the header and 4 bytes of payload; the last case
  // ends inside the header. For these two it is the peer's leaving that closes the channel, as
  // more bytes could otherwise still come.
  const Case cases[] = {
      {"oversized", huge, false},
      {"truncated", Frame(Wisp::Tag::kUser, "whole message").substr(0, 12), true},
      {"header cut", Frame(Wisp::Tag::kUser, "x").substr(0, 5), true},
  };
  for (const Case& k : cases) {
    Recorder r;
    MemoryChannel c(r.Callbacks());
    c.incoming = k.input;
    c.b_PeerGone = k.peerGone;
    c.Receive();
    EXPECT_TRUE(c.IsClosed()) << k.name;
    EXPECT_EQ(r.u32_Closed, 1u) << k.name;
    EXPECT_TRUE(r.a_Messages.empty()) << k.name;
    EXPECT_EQ(c.u32_TransportClosed, 1u) << k.name;
    MessageBuffer* m = Make("late");
    // A closed channel refuses the message and takes no reference, so one Release is enough.
    EXPECT_EQ(c.SendMessage(m), Wisp::kChannelClosed) << k.name;
    m->Release();
  }
}

TEST_F(WispChannelFraming, QueueLimitRefusesInsteadOfGrowing) {
  Recorder r;
  MemoryChannel c(r.Callbacks());
  // The first limit is for one message, the second for the bytes waiting in the queue.
  c.SetLimits(1024, 4096);
  c.room = 0;  // the peer never reads
  MessageBuffer* m = Make(std::string(1000, 'q'));
  u32 accepted = 0;
  for (int i = 0; i < 100; ++i) {
    if (c.SendMessage(m) == Wisp::kChannelQueued) ++accepted;
  }
  // Four messages of 1000 bytes fit into 4096, with or without their headers; a fifth would pass
  // the limit.
  EXPECT_EQ(accepted, 4u);
  EXPECT_LE(c.QueuedBytes(), 4096u);
  EXPECT_EQ(c.SendMessage(m), Wisp::kQueueFull);
  EXPECT_FALSE(c.IsClosed());
  MessageBuffer incomplete;
  // The queue is still full here, so this result shows that the argument is checked before the
  // space.
  EXPECT_EQ(c.SendMessage(nullptr), Wisp::kBadArgument);
  EXPECT_EQ(c.SendMessage(&incomplete), Wisp::kBadArgument);
  m->Release();
}

TEST(WispPipeNames, NumbersAfterTheMark) {
  // Digits after the mark are replaced and the text behind them is kept; a name without the mark
  // comes back unchanged.
  EXPECT_EQ(Wisp::NumberedPipeName("pcPipeNum", 3), "pcPipeNum3");
  EXPECT_EQ(Wisp::NumberedPipeName("pcPipeNum12x", 4), "pcPipeNum4x");
  EXPECT_EQ(Wisp::NumberedPipeName("plain", 4), "plain");
  EXPECT_EQ(Wisp::PipeNumberOf("pcPipeNum42"), 42);
  // -1 stands for a missing mark as well as for a mark without digits, so 0 remains a usable
  // number.
  EXPECT_EQ(Wisp::PipeNumberOf("pc"), -1);
  EXPECT_EQ(Wisp::PipeNumberOf("pcPipeNum"), -1);
  EXPECT_EQ(Wisp::PipeFileName("\\\\.\\pipe\\console"), "console");
  EXPECT_EQ(Wisp::PipeFileName("console"), "console");
}

// --- Over real transports ---

class WispChannels : public wisp_test::PipeFolderTest {};

TEST_F(WispChannels, SocketClientAndServerExchangeMessagesAndPings) {
  Recorder serverSide, clientSide;
  Wisp::SocketServer server;
  // Set before Start, so that every channel the server accepts reports to this recorder.
  server.SetCallbacks(nullptr, nullptr, nullptr, serverSide.Callbacks());
  // Port 0 lets the system pick a free one, which Port() then tells the client.
  ASSERT_EQ(server.Start(0), Wisp::kSocketServerDone);
  Wisp::SocketClient client;
  const ChannelCallbacks callbacks = clientSide.Callbacks();
  ASSERT_EQ(client.Connect("127.0.0.1", server.Port(), &callbacks), Wisp::kSocketClientConnected);
  EXPECT_EQ(client.Connect("127.0.0.1", server.Port(), &callbacks), Wisp::kSocketClientAlready);
  // The client counts as connected before the server has accepted it; the server's channel appears
  // during a poll.
  ASSERT_TRUE(PollUntil([&] { server.Poll(); }, [&] { return server.ChannelCount() == 1; }));

  const std::string big = Pattern(40 * 1024);
  MessageBuffer* m = Make(big);
  EXPECT_EQ(client.Send(m), Wisp::kChannelQueued);
  m->Release();
  EXPECT_EQ(client.Ping(), Wisp::kChannelQueued);
  // Both ends run on this thread, so both must be polled: the server to read the ping and answer
  // it, the client to pick up the pong.
  ASSERT_TRUE(PollUntil(
      [&] {
        client.Poll();
        server.Poll();
      },
      [&] { return !serverSide.a_Messages.empty() && !clientSide.a_Latencies.empty(); }));
  EXPECT_EQ(serverSide.a_Messages[0], big);
  // Real clocks give no exact value, so a generous bound has to do.
  EXPECT_LT(clientSide.a_Latencies[0], 5000u);

  std::vector<Wisp::ChannelEntry> list;
  EXPECT_EQ(server.ListChannels(&list), Wisp::kSocketServerDone);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0].ac_Name, "127.0.0.1");
  MessageBuffer* reply = Make("back");
  EXPECT_EQ(server.Broadcast(reply), Wisp::kSocketServerDone);
  reply->Release();
  ASSERT_TRUE(PollUntil([&] { client.Poll(); }, [&] { return !clientSide.a_Messages.empty(); }));
  EXPECT_EQ(clientSide.a_Messages[0], "back");

  client.Disconnect();
  // The null message is not what is reported: the missing connection is checked first.
  EXPECT_EQ(client.Send(nullptr), Wisp::kSocketClientNotConnected);
  ASSERT_TRUE(PollUntil([&] { server.Poll(); }, [&] { return server.ChannelCount() == 0; }));
  EXPECT_EQ(serverSide.u32_Closed, 1u);
}

TEST_F(WispChannels, BadFrameClosesOnlyItsChannel) {
  Recorder serverSide, clientSide;
  Wisp::SocketServer server;
  server.SetCallbacks(nullptr, nullptr, nullptr, serverSide.Callbacks());
  ASSERT_EQ(server.Start(0), Wisp::kSocketServerDone);
  Wisp::SocketClient good;
  const ChannelCallbacks callbacks = clientSide.Callbacks();
  ASSERT_EQ(good.Connect("127.0.0.1", server.Port(), &callbacks), Wisp::kSocketClientConnected);
  // A bare socket can send a header that a channel would not produce.
  Wisp::TcpSocket bad(nullptr);
  ASSERT_TRUE(bad.ConnectToHost("127.0.0.1", server.Port()));
  ASSERT_TRUE(PollUntil([&] { server.Poll(); }, [&] { return server.ChannelCount() == 2; }));

  std::string header(8, '\0');
  Wisp::WriteWord(reinterpret_cast<u8*>(&header[0]), Wisp::Tag::kUser);
  Wisp::WriteWord(reinterpret_cast<u8*>(&header[4]), 0x7FFFFFFFu);
  ASSERT_EQ(bad.Send(header.data(), 8), 8);
  // The count falling from 2 to 1 shows that the other client's channel was left alone.
  ASSERT_TRUE(PollUntil([&] { server.Poll(); }, [&] { return server.ChannelCount() == 1; }));
  EXPECT_EQ(serverSide.u32_Closed, 1u);

  MessageBuffer* m = Make("still here");
  EXPECT_EQ(good.Send(m), Wisp::kChannelQueued);
  m->Release();
  ASSERT_TRUE(PollUntil([&] { server.Poll(); }, [&] { return !serverSide.a_Messages.empty(); }));
  EXPECT_EQ(serverSide.a_Messages[0], "still here");
}

TEST_F(WispChannels, PeerThatStopsReadingOnlyFillsItsBoundedQueue) {
  Recorder serverSide, clientSide;
  Wisp::SocketServer server;
  server.SetCallbacks(nullptr, nullptr, nullptr, serverSide.Callbacks());
  ASSERT_EQ(server.Start(0), Wisp::kSocketServerDone);
  // A peer that connects and never reads.
  Wisp::TcpSocket sleeper(nullptr);
  // Set before connecting, so the connection starts with the small buffer and the server's sends
  // block sooner.
  ASSERT_TRUE(sleeper.SetReceiveBufferSize(4096));
  ASSERT_TRUE(sleeper.ConnectToHost("127.0.0.1", server.Port()));
  ASSERT_TRUE(PollUntil([&] { server.Poll(); }, [&] { return server.ChannelCount() == 1; }));
  std::vector<Wisp::ChannelEntry> list;
  server.ListChannels(&list);
  Channel* channel = list[0].p_Channel;
  // A 1 MiB queue holds at most 16 of the 64 KB messages below.
  channel->SetLimits(Channel::kDefaultMessageLimit, 1u << 20);

  MessageBuffer* m = Make(Pattern(64 * 1024));
  Wisp::Result last = 0;
  // The system's own buffers swallow an unknown number of messages first, so the loop runs until
  // the queue refuses one; 2000 rounds merely keep it finite.
  for (int i = 0; i < 2000 && last != Wisp::kQueueFull; ++i) {
    last = server.Send(channel, m);
    server.Poll();
  }
  m->Release();
  EXPECT_EQ(last, Wisp::kQueueFull) << "the queue stops growing";
  EXPECT_LE(channel->QueuedBytes(), 1u << 20);
  EXPECT_GT(channel->QueuedMessages(), 0u) << "would-block sends stay queued";
  EXPECT_FALSE(channel->IsClosed());
}

TEST_F(WispChannels, PipeServerNumbersClientsAndReusesFreedNumbers) {
  Recorder serverSide;
  Wisp::PipeServer server;
  server.SetCallbacks(nullptr, nullptr, nullptr, serverSide.Callbacks());
  ASSERT_EQ(server.Start("\\\\.\\pipe\\consolePipeNum", 10), Wisp::kPipeServerDone);
  Recorder clientSide;
  std::vector<Wisp::PipeChannel*> clients;
  // Connecting is retried between polls because the server needs its turn to offer a pipe. The
  // result is null when none came up in time, which the callers check.
  auto connect = [&] {
    Wisp::PipeChannel* c = nullptr;
    PollUntil([&] { server.Poll(); },
              [&] {
                c = Wisp::ConnectPipeChannel("consolePipeNum", 10, clientSide.Callbacks());
                return c != nullptr;
              });
    // The server takes the client on its next poll.
    const u32 before = server.ChannelCount();
    PollUntil([&] { server.Poll(); }, [&] { return server.ChannelCount() == before + 1; });
    return c;
  };
  for (int i = 0; i < 4; ++i) clients.push_back(connect());
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(clients[i], nullptr);
    // The server numbers its clients from 1.
    EXPECT_EQ(clients[i]->Number(), i + 1);
  }
  std::vector<Wisp::ChannelEntry> list;
  server.ListChannels(&list);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_STREQ(list[1].ac_Name, "consolePipeNum2");

  Wisp::DeleteObject(clients[1]);
  // The server learns of the deleted client during a poll, and only then is number 2 free again.
  ASSERT_TRUE(PollUntil([&] { server.Poll(); }, [&] { return server.ChannelCount() == 3; }));
  Wisp::PipeChannel* again = connect();
  ASSERT_NE(again, nullptr);
  // The lowest free number is taken, so the newcomer gets 2 and the one after it 5.
  EXPECT_EQ(again->Number(), 2);
  Wisp::PipeChannel* fifth = connect();
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(fifth->Number(), 5);

  // A 40 KB message and a ping over the pipe.
  const std::string big = Pattern(40 * 1024);
  MessageBuffer* m = Make(big);
  EXPECT_EQ(again->SendMessage(m), Wisp::kChannelQueued);
  m->Release();
  EXPECT_EQ(again->SendPing(), Wisp::kChannelQueued);
  ASSERT_TRUE(PollUntil(
      [&] {
        server.Poll();
        again->Receive();
      },
      [&] { return !serverSide.a_Messages.empty() && !clientSide.a_Latencies.empty(); }));
  EXPECT_EQ(serverSide.a_Messages[0], big);
  EXPECT_LT(clientSide.a_Latencies[0], 5000u);

  // Channels from ConnectPipeChannel belong to the caller. clients[1] is left out because it was
  // deleted above.
  for (Wisp::PipeChannel* c : {clients[0], clients[2], clients[3], again, fifth}) Wisp::DeleteObject(c);
}

TEST_F(WispChannels, PipeEndpointWaitsForItsOnePeer) {
  Recorder endpointSide, peerSide;
  Wisp::PipeEndpoint endpoint;
  const ChannelCallbacks callbacks = endpointSide.Callbacks();
  // The refused call leaves the endpoint closed, so the next Open can succeed.
  EXPECT_EQ(endpoint.Open(nullptr, 10, &callbacks), Wisp::kPipeBadArgument);
  ASSERT_EQ(endpoint.Open("pcPipeNum", 10, &callbacks), Wisp::kPipeEndpointCreated);
  EXPECT_EQ(endpoint.Open("pcPipeNum", 10, &callbacks), Wisp::kPipeEndpointAlready);
  // Endpoints count from 0, and the second one moves on to 1 because 0 is taken.
  EXPECT_STREQ(endpoint.GetChannel()->Name(), "pcPipeNum0");
  Wisp::PipeEndpoint second;
  ASSERT_EQ(second.Open("pcPipeNum", 10, &callbacks), Wisp::kPipeEndpointCreated);
  EXPECT_STREQ(second.GetChannel()->Name(), "pcPipeNum1");

  Wisp::PipeChannel* peer = Wisp::ConnectPipeChannel("pcPipeNum", 10, peerSide.Callbacks());
  ASSERT_NE(peer, nullptr);
  MessageBuffer* m = Make("hello endpoint");
  EXPECT_EQ(endpoint.Send(m), Wisp::kChannelQueued);  // the first flush takes the peer
  m->Release();
  ASSERT_TRUE(PollUntil([&] { peer->Receive(); }, [&] { return !peerSide.a_Messages.empty(); }));
  // The peer reached the endpoint with the lower number: the message came from `endpoint`, not
  // from `second`.
  EXPECT_EQ(peerSide.a_Messages[0], "hello endpoint");
  Wisp::DeleteObject(peer);
}

}  // namespace
