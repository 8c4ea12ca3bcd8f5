// Named pipes: creating and taking names, waiting for the one client with
// and without overlap, whole-message writes and reads that never wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "pipe_folder_test_support.h"
#include "wisp/core/error.h"
#include "wisp/net/named_pipe.h"

namespace {

using Wisp::NamedPipe;

// Keeps the one order of connecting that suits every pipe: the name must exist before the client
// looks for it, and the client connects before the server waits, because a server without overlap
// tries only once.
class WispNamedPipe : public wisp_test::PipeFolderTest {
 protected:
  // A created instance and a client connected to it.
  void Pair(NamedPipe* server, NamedPipe* client, const char* name = "pair") {
    ASSERT_TRUE(server->CreatePipe(name));
    ASSERT_TRUE(client->ConnectByName(name, 1000));
    ASSERT_TRUE(server->WaitForClient(1000));
  }
};

TEST_F(WispNamedPipe, NamesArePrefixedOnceAndTakenByOneInstance) {
  // The flag chooses overlap, and the same naming rules are checked on one pipe of each kind.
  NamedPipe a(false), b(true);
  EXPECT_FALSE(a.IsOpen());
  EXPECT_FALSE(a.Close()) << "nothing open";
  ASSERT_TRUE(a.CreatePipe("console"));
  EXPECT_EQ(a.Name(), "\\\\.\\pipe\\console");
  EXPECT_FALSE(a.IsOverlapped());
  EXPECT_TRUE(b.IsOverlapped());
  EXPECT_TRUE(a.IsOpen());
  EXPECT_FALSE(a.IsConnected());
  EXPECT_FALSE(a.CreatePipe("other")) << "one instance per pipe object";
  EXPECT_FALSE(b.CreatePipe("\\\\.\\pipe\\console")) << "the name is taken";
  ASSERT_TRUE(b.CreatePipe("\\\\.\\pipe\\pc"));
  EXPECT_EQ(b.Name(), "\\\\.\\pipe\\pc") << "a prefixed name is not prefixed again";
  EXPECT_TRUE(a.Close());
  EXPECT_FALSE(a.IsOpen());
  EXPECT_TRUE(a.CreatePipe("console")) << "a closed instance gives its name back";

  NamedPipe nobody(true);
  // Nobody created this name. With a time of 0 the attempt fails and leaves the pipe closed.
  EXPECT_FALSE(nobody.ConnectByName("absent", 0));
  EXPECT_FALSE(nobody.IsOpen());
}

TEST_F(WispNamedPipe, WaitForClientTriesOnceWithoutOverlapAndWaitsWithIt) {
  NamedPipe plain(false);
  ASSERT_TRUE(plain.CreatePipe("plain"));
  auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(plain.WaitForClient(5000));
  // The two-second bound lies far below the five seconds asked for, so a real wait cannot pass as
  // a single try.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2)) << "one try, no wait";

  NamedPipe overlapped(true);
  ASSERT_TRUE(overlapped.CreatePipe("waits"));
  before = std::chrono::steady_clock::now();
  EXPECT_FALSE(overlapped.WaitForClient(30));
  // Slightly less than the 30 ms asked for, to allow for coarse timers.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(25));
  EXPECT_TRUE(overlapped.IsOpen()) << "the instance stays for a later client";

  NamedPipe client(true);
  // The client starts late so that the server is normally already waiting when it connects.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(client.ConnectByName("waits", 2000));
  });
  EXPECT_TRUE(overlapped.WaitForClient(5000));
  late.join();
  EXPECT_TRUE(overlapped.IsConnected());
  EXPECT_TRUE(overlapped.WaitForClient(0)) << "connected stays connected";

  // Created while the first instance is still open and connected, under the same name.
  NamedPipe next(false);
  EXPECT_TRUE(next.CreatePipe("waits")) << "a connected instance gives its name to the next one";
}

TEST_F(WispNamedPipe, ReadsTakeWhatArrivedAcrossMessagesWithoutWaiting) {
  NamedPipe server(false), client(true);
  Pair(&server, &client);
  char buffer[16] = {};
  EXPECT_EQ(server.Read(buffer, sizeof(buffer)), 0) << "nothing waiting";
  EXPECT_EQ(client.Write("abc", 3), 3);
  EXPECT_EQ(client.Write("defg", 4), 4);
  EXPECT_EQ(client.Write("", 0), 0);
  // Reads never wait, so the bytes get time to arrive. Otherwise the next read could return less.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Message boundaries do not matter to the reader: 5 bytes take "abc" and the "de" of "defg", and
  // the next read gets the remaining "fg".
  EXPECT_EQ(server.Read(buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "abcde");
  EXPECT_EQ(server.Read(buffer, sizeof(buffer)), 2);
  EXPECT_EQ(std::string(buffer, 2), "fg");
  EXPECT_EQ(server.Read(buffer, sizeof(buffer)), 0);

  EXPECT_EQ(server.Write("back", 4), 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(client.Read(buffer, sizeof(buffer)), 4);
}

TEST_F(WispNamedPipe, APeerThatLeavesGivesItsLastBytesThenLowLevelError) {
  NamedPipe server(false), client(true);
  Pair(&server, &client);
  EXPECT_EQ(client.Write("last", 4), 4);
  EXPECT_TRUE(client.Close());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  char buffer[16];
  // Cleared first so that the check after the good read proves that it left the error alone.
  Wisp::SetError(Wisp::Error::Ok);
  EXPECT_EQ(server.Read(buffer, sizeof(buffer)), 4) << "what came before the close is kept";
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Ok);
  EXPECT_EQ(server.Read(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::LowLevelError);
  // Cleared again, so that the error seen below comes from the write and not from the failed read.
  Wisp::SetError(Wisp::Error::Ok);
  EXPECT_EQ(client.Write("x", 1), -1) << "a closed pipe writes nothing";
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::LowLevelError);
}

TEST_F(WispNamedPipe, AMessageOverTheReadLimitFails) {
  NamedPipe server(false), client(true);
  Pair(&server, &client);
  // The limit belongs to the reading side, so the client's write of 9 bytes still succeeds and the
  // failure shows only when the server reads.
  server.SetReadLimit(8);
  EXPECT_EQ(client.Write("123456789", 9), 9);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  char buffer[16];
  EXPECT_EQ(server.Read(buffer, sizeof(buffer)), -1);
  // The buffer would have held all 9 bytes, so its size is not the cause, and trying again does
  // not help.
  EXPECT_EQ(server.Read(buffer, sizeof(buffer)), -1) << "the pipe is out of step for good";
}

}  // namespace
