// Two real programs on 127.0.0.1: one creates a session ("/createsession"),
// the other joins it by name ("/joinsession <name>"), reports itself ready
// and quits. The host sees the ready event once and then the departure,
// both naming the joiner's station. Each program runs headless, paced, for
// a bounded number of frames, with a folder of its own for the
// single-instance lock; the session port is a free one; the network events
// are read from the layer's log lines (ZEM_ONLINE_LOG=1).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A UDP port of 127.0.0.1 that nothing holds right now.
unsigned FreePort() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  unsigned port = 0;
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) ::close(s);
  return port;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One program: its own folder (lock, caches, output files).
struct Station {
  std::string folder;
  pid_t pid = 0;

  bool b_Start(const std::vector<std::string>& args, unsigned frames) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 && entry.rfind("XDG_", 0) != 0 &&
          entry.rfind("ZEM_", 0) != 0)
        env.push_back(entry);
    }
    for (const char* e : {"ZEM_HEADLESS=1", "ZEM_SOUND_DEVICE=null", "ZEM_ONLINE_LOG=1"}) env.push_back(e);
    env.push_back("ZEM_TEST_CLOSE_AFTER_FRAMES=" + std::to_string(frames));
    env.push_back("XDG_RUNTIME_DIR=" + folder);
    env.push_back("XDG_CACHE_HOME=" + folder + "/cache");
    env.push_back("XDG_DATA_HOME=" + folder + "/data");
    std::vector<std::string> words{ZEM_PROGRAM_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int failed = posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) pid = 0;
    return pid != 0;
  }
  std::string Out() const { return Slurp(folder + "/out"); }
  std::string Err() const { return Slurp(folder + "/err"); }
  // Its exit code once it ended within the time; -1 when it had to be killed.
  int Finish(std::chrono::seconds limit) {
    if (pid == 0) return -1;
    const Clock::time_point deadline = Clock::now() + limit;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended != pid) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = 0;
      return -1;
    }
    pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Station() { Finish(std::chrono::seconds(0)); }
};

unsigned Count(const std::string& text, const std::string& part) {
  unsigned n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(TwoStations, JoinByNameReadyOnceThenTheDepartureReachesTheHost) {
  zemtest::TempFolder temp("zem_two_stations");
  ASSERT_FALSE(temp.Path().empty());
  const unsigned port = FreePort();
  ASSERT_NE(port, 0u);
  bfw::Writer writer;
  // The program closes at once, without leaving the session: the host
  // learns of the departure when the connection times out (2 s here).
  const std::string config = "ONL_SessionPort = " + std::to_string(port) + "\nONL_DiscoveryAddresses = 127.0.0.1:" +
                             std::to_string(port) + "\nONL_ConnectionTimeout = 2000\n";
  std::string error;
  ASSERT_TRUE(writer.AddConfig("config.txt", 1, config, &error)) << error;
  const std::string bigfile = temp.File("online.bf");
  ASSERT_TRUE(writer.Write(bigfile, &error)) << error;

  // The session is named after the machine (15 characters at most).
  char host[256] = {};
  std::string name = ::gethostname(host, sizeof host - 1) == 0 && host[0] != 0 ? host : "no_name";
  name = name.substr(0, 15);

  Station a{temp.File("host")}, b{temp.File("joiner")};
  ASSERT_TRUE(a.b_Start({bigfile, "/createsession"}, 480));  // 8 s at 60 frames a second
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(8);
  while (a.Out().find("created") == std::string::npos && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(a.Out().find("session \"" + name + "\" created"), std::string::npos) << a.Out() << a.Err();

  ASSERT_TRUE(b.b_Start({bigfile, "/joinsession", name}, 30));
  EXPECT_EQ(b.Finish(std::chrono::seconds(20)), 0) << b.Out() << b.Err();
  const std::string joined = b.Out();
  const std::size_t at = joined.find("joined as 0x");
  ASSERT_NE(at, std::string::npos) << joined << b.Err();
  unsigned station = 0;
  ASSERT_EQ(std::sscanf(joined.c_str() + at, "joined as 0x%x", &station), 1);

  EXPECT_EQ(a.Finish(std::chrono::seconds(30)), 0) << a.Err();
  const std::string out = a.Out();
  char ready[64], left[64];
  std::snprintf(ready, sizeof ready, "event 0x7D0FFFE station 0x%x\n", station);
  std::snprintf(left, sizeof left, "event 0x7D1FFFE station 0x%x\n", station);
  EXPECT_EQ(Count(out, ready), 1u) << out;
  EXPECT_EQ(Count(out, left), 1u) << out << "joiner:\n" << joined << b.Err();
  EXPECT_LT(out.find(ready), out.find(left)) << out;
}

}  // namespace
