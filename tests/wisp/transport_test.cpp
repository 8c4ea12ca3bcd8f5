// Remote-object transports: what the servers tell of their peers and
// themselves, the clients' addresses and send readiness, latency reported
// through a transport's callbacks, and the numbered pipe names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pipe_folder_test_support.h"
#include "wisp/net/transport.h"

namespace {

using Wisp::Channel;
using Wisp::ChannelCallbacks;
using Wisp::MessageBuffer;

// The callbacks are plain functions that get their object back as a void pointer, so a recorder
// has to outlive the transport that holds its callbacks.
struct Recorder {
  u32 u32_Messages = 0;
  std::vector<u32> a_Latencies;
  static void OnMessage(Channel*, MessageBuffer*, void* self) { ++static_cast<Recorder*>(self)->u32_Messages; }
  static void OnLatency(Channel*, u32 ms, void* self) { static_cast<Recorder*>(self)->a_Latencies.push_back(ms); }
  // Each function is followed by the pointer handed to it as self; the last pair is unused and
  // left null.
  ChannelCallbacks Callbacks() { return {&OnMessage, this, &OnLatency, this, nullptr, nullptr}; }
};

// Socket and pipe transports go through the same check; what differs between them, the connect
// call, the peer name and the bad-argument code, is passed in.
class WispTransports : public wisp_test::PipeFolderTest {
 protected:

  // Connects `client` through `connect`, waits until `server` holds the
  // connection and checks its peer record; then a keep-alive comes back
  // as a latency report through the client's callbacks.
  template <class Server, class Connect>
  static void ExpectPeerAndLatency(Server& server, Wisp::ClientTransport& client, Recorder& clientSide,
                                   Connect connect, const char* peerName, Wisp::Result badArgument) {
    Wisp::PeerInfo info{};
    EXPECT_EQ(server.GetPeerInfo(nullptr, &info), badArgument) << "no connection yet";
    // A failed ASSERT leaves this helper but not the test that called it, so the caller's later
    // checks still run.
    ASSERT_FALSE(Wisp::Failed(connect()));
    EXPECT_TRUE(client.CanSend());
    std::vector<Wisp::ChannelEntry> list;
    // The client may be connected before the server knows of it: the connection is listed once
    // PumpListener has taken it in. The list is emptied on each try so that its size counts one
    // listing alone.
    ASSERT_TRUE(PollUntil([&] { server.PumpListener(); },
                          [&] {
                            list.clear();
                            server.GetServer().ListChannels(&list);
                            return list.size() == 1;
                          }));
    // Success codes are nonzero here, so the exact value is compared; both kinds of transport give
    // the same one.
    EXPECT_EQ(server.GetPeerInfo(list[0].p_Channel, &info), 0x02010000u);
    EXPECT_EQ(info.p_Channel, list[0].p_Channel);
    EXPECT_STREQ(info.ac_Name, peerName);
    EXPECT_EQ(server.GetPeerInfo(list[0].p_Channel, nullptr), badArgument);
    // A non-null address that belongs to no connection, so a null check alone could not refuse it.
    Channel* stranger = reinterpret_cast<Channel*>(&info);
    EXPECT_EQ(server.GetPeerInfo(stranger, &info), badArgument) << "not one of the server's connections";

    // The keep-alive is merely queued at this point. Both ends have to be pumped below, since it
    // must reach the server and come back before a latency is reported.
    EXPECT_EQ(client.SendKeepAlive(), Wisp::kChannelQueued);
    ASSERT_TRUE(PollUntil(
        [&] {
          client.Pump();
          server.PumpListener();
        },
        [&] { return !clientSide.a_Latencies.empty(); }));
    // A loose bound: it leaves room for slow machines, yet a difference that fell below zero would
    // wrap to a huge u32 and fail.
    EXPECT_LT(clientSide.a_Latencies[0], 5000u);
    client.Disconnect();
    EXPECT_FALSE(client.CanSend());
  }
};

TEST_F(WispTransports, SocketTransportsTellPeersAddressesAndLatency) {
  Recorder serverSide, clientSide;
  // Recorders and callback structs are declared before the transports, so they are destroyed after
  // them and the pointers the transports were given stay valid.
  const ChannelCallbacks serverCallbacks = serverSide.Callbacks(), clientCallbacks = clientSide.Callbacks();
  Wisp::SocketServerTransport server;
  server.Open();
  Wisp::PeerInfo info{};
  EXPECT_EQ(server.GetPeerInfo(nullptr, &info), 0x82025021u) << "not listening";
  // Port 0 lets the system pick a free port; the client asks BoundPort for it below.
  ASSERT_EQ(server.Listen(nullptr, 0, &serverCallbacks), 0x02020000u);
  EXPECT_STREQ(server.AddressText(), "127.0.0.1");
  EXPECT_STREQ(server.HostText(), Wisp::HostInfo().ac_Name);
  EXPECT_NE(server.HostText()[0], 0);

  Wisp::SocketClientTransport client;
  EXPECT_FALSE(client.CanSend());
  EXPECT_STREQ(client.AddressText(), "");
  ASSERT_NE(client.LocalHostInfo(), nullptr);
  EXPECT_STREQ(client.LocalHostInfo()->ac_Name, Wisp::HostInfo().ac_Name);
  ExpectPeerAndLatency(
      server, client, clientSide,
      [&] {
        // The address is checked inside the lambda because the helper disconnects before it
        // returns.
        const Wisp::Result r = client.Connect("127.0.0.1", server.BoundPort(), &clientCallbacks);
        EXPECT_STREQ(client.AddressText(), "127.0.0.1");
        return r;
      },
      "127.0.0.1", Wisp::kBadArgument);
  // Disconnect, called at the end of the helper, has emptied the address again.
  EXPECT_STREQ(client.AddressText(), "");
}

TEST_F(WispTransports, PipeTransportsNameNumberAndTellPeers) {
  // By default the name is the base name, the mark "PipeNum" and a number starting at 1; with
  // false the base name is used unchanged.
  Wisp::PipeServerTransport numbered, plain(false);
  numbered.SetPipeBaseName("\\\\.\\pipe\\console");
  EXPECT_STREQ(numbered.PipeName(), "\\\\.\\pipe\\consolePipeNum1");
  numbered.SetPipeNumber(3);
  EXPECT_STREQ(numbered.PipeName(), "\\\\.\\pipe\\consolePipeNum3");
  // The number is read from the text passed in, not from the transport's own name, which ends in 3
  // here. Text without the mark gives -1.
  EXPECT_EQ(numbered.GetPipeNumber("xPipeNum12"), 12);
  EXPECT_EQ(numbered.GetPipeNumber("x"), -1);
  plain.SetPipeBaseName("solo");
  EXPECT_STREQ(plain.PipeName(), "solo");
  // With numbering off, even a text that carries the mark gives -1.
  EXPECT_EQ(plain.GetPipeNumber("xPipeNum12"), -1);
  plain.SetPipeNumber(4);
  EXPECT_STREQ(plain.PipeName(), "solo") << "a name without the mark keeps its text";

  Recorder serverSide, clientSide;
  const ChannelCallbacks serverCallbacks = serverSide.Callbacks(), clientCallbacks = clientSide.Callbacks();
  // Number 3 is still set, so the client that asks for "consolePipeNum" below is reported as
  // "consolePipeNum3".
  numbered.Open();
  Wisp::PeerInfo info{};
  EXPECT_EQ(numbered.GetPeerInfo(nullptr, &info), 0x82095021u) << "not listening";
  EXPECT_EQ(plain.Listen(nullptr, 10, &serverCallbacks), 0x82095001u) << "not open";
  ASSERT_EQ(numbered.Listen(nullptr, 10, &serverCallbacks), 0x02090000u) << "listens on the name set";
  EXPECT_STREQ(numbered.AddressText(), "127.0.0.1");
  EXPECT_STREQ(numbered.HostText(), "localhost");

  Wisp::PipeClientTransport client;
  // Unlike the socket client, which gives an empty string before it connects, this one gives null,
  // so callers must check before reading the text.
  EXPECT_EQ(client.AddressText(), nullptr);
  EXPECT_EQ(client.LocalHostInfo(), nullptr);
  EXPECT_FALSE(client.CanSend());
  // The first client takes the number the server's name carries.
  ExpectPeerAndLatency(
      numbered, client, clientSide, [&] { return client.Connect("consolePipeNum", 10, &clientCallbacks); },
      "consolePipeNum3", Wisp::kPipeBadArgument);
}

}  // namespace
