/*
 * Drives the message pipe over real local sockets, with server and client in one process. A test
 * opens a name in its own folder, connects, accepts, and then exchanges length-prefixed messages
 * through the two descriptors. The cases cover message boundaries, the ways a wait can end, broken
 * messages, and who may own a name or reach the folder. The pipe folder is process-wide state, so
 * it has to be set before a name is opened and is reset afterwards.
 */
#include "platform/net/pipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/event.h"

namespace {

using net::PipeStatus;

// Every test gets its own private folder, so that runs in parallel never
// share a pipe name.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array. It
    // creates the folder with mode 0700, which b_Open needs: the last test shows 0755 being
    // refused.
    char pattern[] = "/tmp/zem-pipe-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_Folder = pattern;
    net::SetPipeFolder(m_Folder);
  }
  void TearDown() override {
    net::SetPipeFolder("");
    // rmdir removes only an empty folder, so a test that uses another file name must add it here.
    // Unlinking a name that does not exist just fails and is ignored.
    for (const char* name : {"p", "stale", "file"}) unlink((m_Folder + "/" + name).c_str());
    rmdir(m_Folder.c_str());
  }

  // A server on "p" and one client connected to it.
  void Connect(net::PipeServer* server, i32* client, i32* accepted) {
    // One test calls this twice with the same server, so opening "p" again on the object that
    // already holds it has to succeed.
    ASSERT_TRUE(server->b_Open("p"));
    ASSERT_EQ(net::PipeConnect("p", client, 1000), PipeStatus::kOk);
    // The client is already connected here: PipeConnect returns before Accept runs, which lets one
    // thread play both sides.
    ASSERT_EQ(server->Accept(accepted, 1000), PipeStatus::kOk);
  }

  std::string m_Folder;
};

std::vector<u8> Pattern(std::size_t size, u8 seed) {
  std::vector<u8> bytes(size);
  // Values wrap modulo 256: seed 5 gives 5, 12, 19. Neighbouring bytes differ, so lost or shifted
  // data shows, and the seed tells clients apart.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<u8>(seed + i * 7);
  return bytes;
}

TEST_F(PipeTest, MessagesKeepTheirBoundariesBothWaysAndPerClient) {
  net::PipeServer server;
  ASSERT_TRUE(server.b_Open("p"));
  i32 clients[3];
  i32 accepted[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(net::PipeConnect("p", &clients[i], 1000), PipeStatus::kOk);
    ASSERT_EQ(server.Accept(&accepted[i], 1000), PipeStatus::kOk);
  }
  // Several messages sent back to back arrive one by one, empty ones too.
  for (int i = 0; i < 3; ++i) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5000}}) {
      const std::vector<u8> bytes = Pattern(size, static_cast<u8>(i));
      ASSERT_TRUE(net::b_PipeSend(clients[i], bytes.data(), static_cast<u32>(size), 1000));
    }
  }
  // Reading starts with the last client, though the first one sent first, so a queue shared
  // between connections would deliver the wrong pattern.
  for (int i = 2; i >= 0; --i) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5000}}) {
      std::vector<u8> got;
      ASSERT_EQ(net::PipeReceive(accepted[i], &got, 8192, 1000), PipeStatus::kOk);
      EXPECT_EQ(got, Pattern(size, static_cast<u8>(i)));
    }
  }
  const u8 reply[3] = {9, 8, 7};
  ASSERT_TRUE(net::b_PipeSend(accepted[1], reply, 3, 1000));
  u8 buffer[16];
  u32 size = 0;
  ASSERT_EQ(net::PipeReceive(clients[1], buffer, sizeof(buffer), &size, 1000), PipeStatus::kOk);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(buffer[2], 7);
  for (int i = 0; i < 3; ++i) {
    net::PipeClose(clients[i]);
    net::PipeClose(accepted[i]);
  }
}

TEST_F(PipeTest, LargeMessageWhileTheReaderDrains) {
  net::PipeServer server;
  i32 client, accepted;
  Connect(&server, &client, &accepted);
  const std::vector<u8> bytes = Pattern(3u << 20, 5);
  std::vector<u8> got;
  // Three MiB can exceed the socket buffers. Without a reader running at the same time, the send
  // would wait for room until its timeout.
  std::thread reader([&] { EXPECT_EQ(net::PipeReceive(accepted, &got, 4u << 20, 5000), PipeStatus::kOk); });
  EXPECT_TRUE(net::b_PipeSend(client, bytes.data(), static_cast<u32>(bytes.size()), 5000));
  reader.join();
  EXPECT_TRUE(got == bytes);
  net::PipeClose(client);
  net::PipeClose(accepted);
}

TEST_F(PipeTest, WaitsEndByTimeStopEventOrPeerClosing) {
  net::PipeServer server;
  i32 client, accepted;
  Connect(&server, &client, &accepted);
  sys::Event stop;
  ASSERT_TRUE(stop.b_Create(true, false));
  std::vector<u8> got;
  EXPECT_EQ(net::PipeReceive(accepted, &got, 64, 20, stop.i32_Descriptor()), PipeStatus::kTimedOut);
  i32 none;
  EXPECT_EQ(server.Accept(&none, 20, stop.i32_Descriptor()), PipeStatus::kTimedOut);
  u32 ready = 99;
  EXPECT_EQ(net::PipeWait(&accepted, 1, 20, stop.i32_Descriptor(), &ready), PipeStatus::kTimedOut);

  // One set ends all four endless waits below, so the event must stay signalled until b_Reset.
  ASSERT_TRUE(stop.b_Set());
  EXPECT_EQ(net::PipeReceive(accepted, &got, 64, net::kPipeWaitForever, stop.i32_Descriptor()), PipeStatus::kStopped);
  EXPECT_EQ(server.Accept(&none, net::kPipeWaitForever, stop.i32_Descriptor()), PipeStatus::kStopped);
  EXPECT_EQ(net::PipeWait(&accepted, 1, net::kPipeWaitForever, stop.i32_Descriptor(), &ready), PipeStatus::kStopped);
  // No server has this name, so the stop event is what ends the retrying.
  EXPECT_EQ(net::PipeConnect("absent", &none, net::kPipeWaitForever, stop.i32_Descriptor()), PipeStatus::kStopped);
  ASSERT_TRUE(stop.b_Reset());

  // The wait reports the one descriptor that has something.
  i32 other, otherAccepted;
  ASSERT_EQ(net::PipeConnect("p", &other, 1000), PipeStatus::kOk);
  ASSERT_EQ(server.Accept(&otherAccepted, 1000), PipeStatus::kOk);
  ASSERT_TRUE(net::b_PipeSend(other, "x", 1, 1000));
  const i32 both[2] = {accepted, otherAccepted};
  EXPECT_EQ(net::PipeWait(both, 2, 1000, stop.i32_Descriptor(), &ready), PipeStatus::kOk);
  // The result is an index into the array, not a descriptor: only the second entry has data.
  EXPECT_EQ(ready, 1u);

  net::PipeClose(client);
  // A peer that leaves between messages gives kClosed; one that leaves inside a message gives
  // kError, as the next test shows.
  EXPECT_EQ(net::PipeReceive(accepted, &got, 64, 1000), PipeStatus::kClosed);
  EXPECT_FALSE(net::b_PipeSend(accepted, "x", 1, 100));
  net::PipeClose(accepted);
  net::PipeClose(other);
  net::PipeClose(otherAccepted);
}

TEST_F(PipeTest, OversizedOrCutShortMessagesAreErrors) {
  net::PipeServer server;
  i32 client, accepted;
  Connect(&server, &client, &accepted);
  const std::vector<u8> bytes = Pattern(100, 1);
  ASSERT_TRUE(net::b_PipeSend(client, bytes.data(), 100, 1000));
  // One byte too small for the message of 100. The size starts at 1 so that the zero written on
  // failure can be seen.
  u8 small[99];
  u32 size = 1;
  EXPECT_EQ(net::PipeReceive(accepted, small, sizeof(small), &size, 1000), PipeStatus::kError);
  EXPECT_EQ(size, 0u);
  net::PipeClose(accepted);
  net::PipeClose(client);

  // A length that promises 10 bytes, 3 of them, then the peer goes.
  Connect(&server, &client, &accepted);
  // The prefix is a 32-bit little-endian length, here 10. Plain send is used because b_PipeSend
  // would write a matching length.
  const u8 raw[7] = {10, 0, 0, 0, 1, 2, 3};
  ASSERT_EQ(send(client, raw, sizeof(raw), MSG_NOSIGNAL), 7);
  net::PipeClose(client);
  std::vector<u8> got;
  EXPECT_EQ(net::PipeReceive(accepted, &got, 64, 1000), PipeStatus::kError);
  EXPECT_TRUE(got.empty());
  net::PipeClose(accepted);

  EXPECT_FALSE(net::b_PipeSend(accepted, nullptr, net::kPipeMessageMax + 1, 10));
}

TEST_F(PipeTest, ConnectWaitsForAServerThatComesLater) {
  i32 client;
  EXPECT_EQ(net::PipeConnect("p", &client, 20), PipeStatus::kTimedOut);
  // A failed connect still writes the output, so the caller never keeps an uninitialized
  // descriptor.
  EXPECT_EQ(client, net::kNoSocket);
  net::PipeServer server;
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(server.b_Open("p"));
  });
  EXPECT_EQ(net::PipeConnect("p", &client, 5000), PipeStatus::kOk);
  // The connect may succeed before b_Open has returned in the other thread, so the join must come
  // before this thread uses the server.
  late.join();
  i32 accepted;
  EXPECT_EQ(server.Accept(&accepted, 1000), PipeStatus::kOk);
  net::PipeClose(client);
  net::PipeClose(accepted);
}

TEST_F(PipeTest, NamesAreTakenOnceAndLeftoversReplaced) {
  net::PipeServer first, second;
  ASSERT_TRUE(first.b_Open("p"));
  EXPECT_FALSE(second.b_Open("p"));
  first.Close();
  EXPECT_TRUE(second.b_Open("p"));
  second.Close();

  // A socket file whose server is gone.
  const i32 fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string stale = m_Folder + "/stale";
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", stale.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  // Closing a bound socket leaves its file behind, which gives a name on disk with nobody
  // listening.
  close(fd);
  EXPECT_TRUE(first.b_Open("stale"));
  first.Close();

  // Anything else in the way stays.
  std::ofstream(m_Folder + "/file") << "keep";
  EXPECT_FALSE(first.b_Open("file"));
  struct stat info;
  // The refused open must not have deleted the regular file; only dead sockets are replaced.
  EXPECT_EQ(stat((m_Folder + "/file").c_str(), &info), 0);

  for (const char* bad : {"", ".", "..", "a/b", "0123456789012345678901234567890123456789012345678901234567890123456789"})
    EXPECT_FALSE(first.b_Open(bad)) << bad;
}

TEST_F(PipeTest, AFolderOthersCanReachIsRefused) {
  ASSERT_EQ(chmod(m_Folder.c_str(), 0755), 0);
  net::PipeServer server;
  EXPECT_FALSE(server.b_Open("p"));
  i32 client;
  // The client checks the folder too, and reports kError rather than the kTimedOut of a server
  // that is merely absent.
  EXPECT_EQ(net::PipeConnect("p", &client, 0), PipeStatus::kError);
  ASSERT_EQ(chmod(m_Folder.c_str(), 0700), 0);
  EXPECT_TRUE(server.b_Open("p"));
}

}  // namespace
