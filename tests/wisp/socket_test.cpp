// Sockets, host lookups and the network layer, over loopback only.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "container_test_support.h"
#include "wisp/core/error.h"
#include "wisp/net/network.h"
#include "wisp/net/socket.h"

namespace {

using Wisp::Socket;
using Wisp::TcpSocket;

class WispSockets : public wisp_test::DefaultHeapTest {};

TEST(WispSocketAddress, SetReadsBackAndWritesText) {
  Wisp::SocketAddress a;
  EXPECT_FALSE(a.IsValid());
  // Both arguments are in host order; the port is swapped when stored, as the htons comparison
  // below shows.
  a.Set(4242, 0x7F000001);
  EXPECT_EQ(a.m_Address.sin_family, AF_INET);
  EXPECT_EQ(a.m_Address.sin_port, htons(4242));
  EXPECT_EQ(a.Port(), 4242);
  EXPECT_EQ(a.Address(), 0x7F000001u);
  EXPECT_TRUE(a.IsValid());
  EXPECT_STREQ(a.Text(), "127.0.0.1");
  // An address of zero makes the whole object invalid, even with a usable port.
  a.Set(80, 0);
  EXPECT_FALSE(a.IsValid());
}

TEST(WispSocketErrors, ErrnoTranslatesToServiceNumbers) {
  const struct {
    int err;
    i32 wsa;
  } cases[] = {{0, 0},
               {EAGAIN, Wisp::kWsaEwouldblock},
               {ENOBUFS, Wisp::kWsaEnobufs},
               {ETIMEDOUT, Wisp::kWsaEtimedout},
               {ECONNREFUSED, Wisp::kWsaEconnrefused},
               {EPIPE, Wisp::kWsaEconnreset},
               {EINTR, Wisp::kWsaEintr}};
  // The errno is streamed into the message because the loop would otherwise not tell which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(Wisp::WsaFromErrno(c.err), c.wsa) << c.err;
}

// A listener on a loopback port the system chose, a client connected to it
// and the accepted end.
struct Pair {
  TcpSocket listener{nullptr};
  TcpSocket client{nullptr};
  // Owned by this struct and null until Accept succeeds, so a test must check it before use.
  TcpSocket* accepted = nullptr;

  Pair() {
    // Fatal assertions can't be used in a constructor, so a failed step here doesn't stop the test
    // by itself.
    EXPECT_TRUE(listener.SetReuseAddress(true));
    EXPECT_TRUE(listener.BindLoopback(0));
    EXPECT_NE(listener.GetAddress().Port(), 0);
    EXPECT_TRUE(listener.Listen(10));
    // The connection completes in the listener's backlog before anyone accepts it, which lets one
    // thread do both ends in turn.
    EXPECT_TRUE(client.ConnectToHost("127.0.0.1", listener.GetAddress().Port()));
    accepted = listener.Accept();
    EXPECT_NE(accepted, nullptr);
  }
  ~Pair() { Wisp::DeleteObject(accepted); }
};

TEST_F(WispSockets, StreamConnectionCarriesBytesAndReportsPeerClose) {
  Pair p;
  ASSERT_NE(p.accepted, nullptr);
  EXPECT_STREQ(p.accepted->GetAddress().Text(), "127.0.0.1");
  // For a connected client GetAddress gives the far end, so its port is the listener's and not the
  // client's own.
  EXPECT_EQ(p.client.GetAddress().Port(), p.listener.GetAddress().Port());
  EXPECT_EQ(p.client.Send("hello", 5), 5);
  // Zero filled so that the five bytes received end in a terminator for the string comparison.
  char buffer[8] = {};
  EXPECT_EQ(p.accepted->Receive(buffer, sizeof(buffer)), 5);
  EXPECT_STREQ(buffer, "hello");
  p.client.Close();
  EXPECT_FALSE(p.client.IsOpen());
  // Zero bytes with no error means the peer closed in an orderly way; a failed receive gives -1
  // instead.
  EXPECT_EQ(p.accepted->Receive(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(p.accepted->GetLastError(), 0);
}

TEST_F(WispSockets, NonBlockingAcceptAndTimedWaitsReportServiceErrors) {
  TcpSocket listener(nullptr);
  ASSERT_TRUE(listener.BindLoopback(0));
  ASSERT_TRUE(listener.Listen(10));
  ASSERT_TRUE(listener.SetBlocking(false));
  EXPECT_TRUE(listener.SetBlocking(false));
  EXPECT_FALSE(listener.IsBlocking());
  // A null result doesn't say why; only the error code tells an empty queue from a real failure.
  EXPECT_EQ(listener.Accept(), nullptr);
  EXPECT_EQ(listener.GetLastError(), Wisp::kWsaEwouldblock);

  // A blocking socket with a time-out of 0 polls: nothing to read.
  Pair p;
  ASSERT_NE(p.accepted, nullptr);
  p.accepted->SetTimeout(0);
  char byte;
  EXPECT_EQ(p.accepted->Receive(&byte, 1), -1);
  EXPECT_EQ(p.accepted->GetLastError(), Wisp::kWsaEtimedout);
  EXPECT_TRUE(p.accepted->WaitFor(2));  // writable
  // WaitFor only reports readiness and consumes nothing, so the byte sent below is still pending
  // after the wait for reading.
  EXPECT_EQ(p.accepted->GetPendingSize(), 0);
  EXPECT_EQ(p.client.Send("x", 1), 1);
  EXPECT_TRUE(p.accepted->WaitFor(1));
  EXPECT_EQ(p.accepted->GetPendingSize(), 1);
}

TEST_F(WispSockets, EmptyAddressIsRefusedWithoutAnError) {
  TcpSocket s(nullptr);
  Wisp::SocketAddress empty;
  // A false result can come with error 0, so callers can't take the code alone as proof of
  // success.
  EXPECT_FALSE(s.Connect(empty));
  EXPECT_EQ(s.GetLastError(), 0);
  // Nobody listens on a port just freed.
  TcpSocket probe(nullptr);
  ASSERT_TRUE(probe.BindLoopback(0));
  // Read before Close, while the socket still has its port.
  const u16 port = probe.GetAddress().Port();
  probe.Close();
  EXPECT_FALSE(s.ConnectToHost("127.0.0.1", port));
  EXPECT_EQ(s.GetLastError(), Wisp::kWsaEconnrefused);
}

TEST_F(WispSockets, OptionsReadBackWhatWasSet) {
  TcpSocket s(nullptr);
  EXPECT_TRUE(s.SetReuseAddress(true));
  EXPECT_TRUE(s.GetReuseAddress());
  EXPECT_TRUE(s.SetDelay(false));
  EXPECT_FALSE(s.GetDelay());
  EXPECT_TRUE(s.SetDelay(true));
  EXPECT_TRUE(s.GetDelay());
  EXPECT_TRUE(s.SetSendBufferSize(8192));
  // The system may round the size up, and Linux doubles it, so only a lower bound holds.
  EXPECT_GE(s.GetSendBufferSize(), 8192);
  // This system keeps a linger time only while lingering is on.
  EXPECT_FALSE(s.GetLingerEnabled());
  EXPECT_TRUE(s.SetLingerEnabled(true));
  EXPECT_TRUE(s.GetLingerEnabled());
  EXPECT_TRUE(s.SetLinger(7));
  EXPECT_EQ(s.GetLinger(), 7);
  EXPECT_TRUE(s.SetLingerEnabled(true));  // already on: nothing changes
  EXPECT_EQ(s.GetLinger(), 7);
  s.Close();
  // On a closed socket the getter returns 0, which is told from a real size only by the error
  // code.
  EXPECT_EQ(s.GetSendBufferSize(), 0);
  EXPECT_EQ(s.GetLastError(), Wisp::kWsaEbadf);
}

TEST_F(WispSockets, DatagramsTravelBetweenBoundSockets) {
  Wisp::UdpSocket receiver(0);
  Wisp::UdpSocket sender;
  ASSERT_TRUE(receiver.IsOpen());
  Wisp::SocketAddress to;
  to.Set(receiver.GetAddress().Port(), 0x7F000001);
  EXPECT_EQ(sender.SendTo(to, "ping", 4), 4);
  Wisp::SocketAddress from;
  char buffer[8] = {};
  // Bounds the wait, so that a lost datagram fails the test instead of hanging it.
  receiver.SetTimeout(5);
  EXPECT_EQ(receiver.ReceiveFrom(&from, buffer, sizeof(buffer)), 4);
  EXPECT_STREQ(from.Text(), "127.0.0.1");
}

TEST(WispHostInfo, LooksUpNamesAndDottedAddresses) {
  // No name means no lookup and no error either, so a caller must look at the address as well as
  // the code.
  Wisp::HostInfo none(nullptr);
  EXPECT_EQ(none.u32_Error, 0u);
  EXPECT_EQ(none.u32_Address, 0u);

  Wisp::HostInfo dotted("127.0.0.1");
  EXPECT_EQ(dotted.u32_Error, 0u);
  EXPECT_STREQ(dotted.AddressText(), "127.0.0.1");
  EXPECT_NE(dotted.ac_Name[0], 0);

  Wisp::HostInfo named("localhost");
  EXPECT_EQ(named.u32_Error, 0u);
  // This address is kept in network order, unlike SocketAddress::Address(), which answers in host
  // order.
  EXPECT_EQ(named.u32_Address, htonl(INADDR_LOOPBACK));

  // 400 doesn't fit in one byte of a dotted address, and the text is reported as a bad parameter.
  Wisp::HostInfo bad("1.2.3.400");
  EXPECT_EQ(bad.u32_Error, Wisp::Error::BadParameter);
}

TEST(WispNetwork, StartsOnceRestartsAndStops) {
  Wisp::Network network;
  // The object is published when constructed, before Start, so a non-null network is not yet a
  // started one.
  EXPECT_EQ(Wisp::GetNetwork(), &network);
  // A stale code is planted to show whether Start writes one: the first call replaces it with Ok,
  // while the repeated call further down leaves it alone.
  Wisp::SetError(Wisp::Error::NotFound);
  EXPECT_TRUE(network.Start());
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Ok);
  EXPECT_TRUE(network.IsStarted());
  EXPECT_NE(network.GetHostName()[0], 0);
  EXPECT_NE(network.GetAddressText()[0], 0);
  Wisp::SetError(Wisp::Error::NotFound);
  EXPECT_TRUE(network.Start());  // already started: nothing done
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::NotFound);
  EXPECT_TRUE(network.Restart());
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Ok);
  EXPECT_TRUE(network.Stop());
  EXPECT_FALSE(network.IsStarted());
  EXPECT_TRUE(network.Stop());
}

}  // namespace
