// Real programs in one session on 127.0.0.1. A host loads the world list of
// its bigfile and creates a session ("/createsession"); a joiner finds it by
// name ("/joinsession <name>"), loads the world list the host names from its
// own bigfile, reports itself ready and closes, leaving the session; a third
// program lists the sessions it may join; a fourth joins with a bigfile that
// lacks the host's world list, fails to load it and leaves. Each bigfile is packed by demobf
// from a folder of its own: the configuration (session port, discovery
// addresses) and a script on the demo world's root that marks a camera
// sector (host 5, joiner 7) or writes the session list's count into the
// root's position. The test runs sessions of the networking kit itself:
// one the list takes and three it must leave out (another version, another
// world list, joining disabled). Programs run headless, paced, each with a folder of
// its own for the single-instance lock; what they see is read from their
// log lines (ZEM_ONLINE_LOG=1) and from what a closing program prints.
// Two further runs pack a world of their own beside the demo world (its
// records written into the pack folder and named by the manifest): a host
// and a joiner share an object with a replication modifier and replicated
// script variables, and the joiner may ask for its mastership, which both
// programs' scripts hear of as an event.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"
#include "platform/netkit/netkit.h"
#include "platform/netkit/netkit_transport.h"
#include "records/record_writer.h"
#include "world/demo_rep.h"
#include "world/world_writers.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The demo world's keys (the world list, its world, the root object).
constexpr const char* kWorldList = "2A000001";
constexpr unsigned kWorldListKey = 0x2A000001;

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

bool b_WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// Waits until pred holds or the time runs out; pred's last answer.
bool Eventually(const std::function<bool()>& pred, std::chrono::seconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!pred() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return pred();
}

// The scripts of the demo world's root (instance 0x2C000003) and, with
// `placeCube`, of the demo's replicated cube (instance 0x2C000012), which
// holds the cube at kCubePlace.
constexpr float kCubePlace[3] = {0.0f, 12.0f, -1.2f};
std::string MarkSectorScript(int sector, bool placeCube = false) {
  return ".model Marker key=0x2C000001\n"
         ".function Mark key=0x2C000002 default=0\n"
         "    int " + std::to_string(sector) + "\n"
         "    ONL_SectorAdd_C\n"
         "loop:\n"
         "    yield @loop\n"
         ".end\n"
         ".instance Root key=0x2C000003 model=@@Marker control=0xF\n" +
         (placeCube ? ".model Placer key=0x2C000010\n"
                      ".function Place key=0x2C000011 default=0\n"
                      "loop:\n"
                      "    vec 0.0 12.0 -1.2\n"
                      "    OBJ_PosSet_C\n"
                      "    yield @loop\n"
                      ".end\n"
                      ".instance Cube key=0x2C000012 model=@@Placer control=0xF\n"
                    : "");
}
const char* const kListScript =
    ".model Lister key=0x2C000001\n"
    ".function List key=0x2C000002 default=0\n"
    "loop:\n"
    "    ONL_SessionList_C\n"
    "    itof\n"
    "    float 0.0\n"
    "    float 0.0\n"
    "    mkvec\n"
    "    OBJ_PosSet_C\n"
    "    yield @loop\n"
    ".end\n"
    ".instance Root key=0x2C000003 model=@@Lister control=0xF\n";

// Packs a bigfile with demobf: the configuration text, the script and
// further manifest lines (files the caller wrote into the folder).
bool b_Pack(const std::string& folder, const std::string& config, const std::string& script,
            const std::string& bigfile, const std::string& moreManifest = {}) {
  std::filesystem::create_directories(folder);
  if (!b_WriteFile(folder + "/config.txt", config) || !b_WriteFile(folder + "/script.txt", script) ||
      !b_WriteFile(folder + "/manifest.txt", "00000001 config.txt plain config\n" + moreManifest))
    return false;
  const std::string command = std::string(DEMOBF_PATH) + " " + folder + " " + folder + "/manifest.txt " + bigfile;
  return std::system(command.c_str()) == 0;
}

// One program: its own folder (lock, caches, output files).
struct Station {
  std::string folder;
  pid_t pid = 0;
  int exitCode = -1;
  Clock::time_point ended{};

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
  // Whether it ended (its exit code and time then kept); false while it runs.
  bool b_Ended() {
    if (pid == 0) return true;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return false;
    ended = Clock::now();
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid = 0;
    return true;
  }
  // Its exit code once it ended within the time; -1 when it had to be killed.
  int Finish(std::chrono::seconds limit) {
    if (Eventually([this] { return b_Ended(); }, limit)) return exitCode;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
    return -1;
  }
  ~Station() { Finish(std::chrono::seconds(0)); }
};

unsigned Count(const std::string& text, const std::string& part) {
  unsigned n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A session of the kit in this process, its description as the program's
// list reads it.
std::unique_ptr<netkit::Facade> Session(const char* name, unsigned version, const std::string& worldKey,
                                        const char* joining) {
  netkit::Settings s;
  s.sessionPort = 0;
  auto kit = std::make_unique<netkit::Facade>(std::move(s));
  if (!kit->b_IsInitialized() || !kit->b_CreateSession(name, true) || !kit->b_SetSessionVersion(version) ||
      !kit->b_SetSessionProperty("WorldKey", worldKey) || !kit->b_SetSessionProperty("JoinSession", joining) ||
      !kit->b_CommitSession())
    return nullptr;
  return kit;
}

// What a closing program printed of one station: name, lag, sectors.
struct StationView {
  std::string name;
  int lag = -1;
  std::string sectors;
};
bool b_FindStation(const std::string& out, unsigned station, StationView* view) {
  char head[64];
  std::snprintf(head, sizeof head, "zem: online: station 0x%x \"", station);
  const std::size_t at = out.find(head);
  if (at == std::string::npos) return false;
  const std::size_t nameAt = at + std::strlen(head);
  const std::size_t quote = out.find('"', nameAt);
  const std::size_t end = out.find('\n', nameAt);
  if (quote == std::string::npos || end == std::string::npos || quote > end) return false;
  view->name = out.substr(nameAt, quote - nameAt);
  const std::string rest = out.substr(quote + 1, end - quote - 1);
  char sectors[64] = {};
  const int got = std::sscanf(rest.c_str(), " lag %d sectors%63[ 0-9]", &view->lag, sectors);
  if (got < 1) return false;
  view->sectors = sectors;
  return true;
}

// Where a closing program printed an object to stand.
bool b_ObjectAt(const std::string& out, unsigned key, float* x, float* y, float* z) {
  char head[64];
  std::snprintf(head, sizeof head, "zem: object $k%x at ", key);
  const std::size_t at = out.find(head);
  return at != std::string::npos && std::sscanf(out.c_str() + at + std::strlen(head), "%f %f %f", x, y, z) == 3;
}

// The stations' configuration: the session and discovery on port of the
// loopback, and a long connection timeout (a departure the host learns of
// quickly was announced by the leaver).
std::string SessionConfig(unsigned port) {
  return "ONL_SessionPort = " + std::to_string(port) + "\nONL_DiscoveryAddresses = 127.0.0.1:" + std::to_string(port) +
         "\nONL_ConnectionTimeout = 60000\n";
}

TEST(TwoStations, JoinTheHostsWorldSeeStationsAndSectorsListAndLeave) {
  zemtest::TempFolder temp("zem_two_stations");
  ASSERT_FALSE(temp.Path().empty());
  const unsigned port = FreePort();
  ASSERT_NE(port, 0u);
  const std::string config = SessionConfig(port);
  const std::string hostBigfile = temp.File("host.bf"), joinerBigfile = temp.File("joiner.bf");
  ASSERT_TRUE(b_Pack(temp.File("host-pack"), config, MarkSectorScript(5, true), hostBigfile));
  ASSERT_TRUE(b_Pack(temp.File("joiner-pack"), config, MarkSectorScript(7), joinerBigfile));

  // The session is named after the machine (15 characters at most), and so
  // is each station's player.
  char machine[256] = {};
  std::string name = ::gethostname(machine, sizeof machine - 1) == 0 && machine[0] != 0 ? machine : "no_name";
  name = name.substr(0, 15);

  Station host{temp.File("host")}, joiner{temp.File("joiner")}, lister{temp.File("lister")};
  ASSERT_TRUE(host.b_Start({hostBigfile, "/wol:" + std::string(kWorldList), "/createsession"}, 3600));
  ASSERT_TRUE(Eventually([&] { return host.Out().find(" created, ") != std::string::npos || host.b_Ended(); },
                         std::chrono::seconds(30)));
  std::string out = host.Out();
  const std::size_t created = out.find("session \"" + name + "\" created, ");
  ASSERT_NE(created, std::string::npos) << out << host.Err();
  unsigned worldKey = 0, version = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + created + name.size() + 11, "created, world key 0x%x, version %u", &worldKey,
                        &version),
            2)
      << out;
  EXPECT_EQ(worldKey, kWorldListKey);

  ASSERT_TRUE(joiner.b_Start({joinerBigfile, "/joinsession", name}, 120));

  // Sessions the list leaves out, and the lister's bigfile probing them all.
  const std::string key = std::to_string(static_cast<int>(kWorldListKey));
  const std::string otherKey = std::to_string(static_cast<int>(kWorldListKey + 1));
  std::unique_ptr<netkit::Facade> others[] = {Session("Open", version, key, "Enable"),
                                              Session("OtherVersion", version + 1, key, "Enable"),
                                              Session("OtherWorld", version, otherKey, "Enable"),
                                              Session("Closed", version, key, "Disable")};
  std::string probes = "127.0.0.1:" + std::to_string(port);
  for (const auto& kit : others) {
    ASSERT_NE(kit, nullptr);
    probes += "," + netkit::FormatAddress(kit->BoundAddress());
  }
  const std::string listerBigfile = temp.File("lister.bf");
  ASSERT_TRUE(b_Pack(temp.File("lister-pack"), "ONL_DiscoveryAddresses = " + probes + "\n", kListScript,
                     listerBigfile));
  ASSERT_TRUE(lister.b_Start({listerBigfile, "/wol:" + std::string(kWorldList)}, 10));

  // The joiner took the host's world list from its own bigfile, saw both
  // stations, their names, lags and sectors, and left.
  ASSERT_EQ(joiner.Finish(std::chrono::seconds(40)), 0) << joiner.Out() << joiner.Err();
  const std::string joined = joiner.Out();
  const std::size_t at = joined.find("joined as 0x");
  ASSERT_NE(at, std::string::npos) << joined << joiner.Err();
  unsigned station = 0, joinedKey = 0;
  ASSERT_EQ(std::sscanf(joined.c_str() + at, "joined as 0x%x, world key 0x%x", &station, &joinedKey), 2) << joined;
  EXPECT_EQ(joinedKey, kWorldListKey);
  EXPECT_NE(joined.find("zem: world 2A000002 loaded with 24 objects: 2B000001 2B000002 2B000003 2B000004 "
                        "2B000005 2B000010 2B000011 2B000012 2B000013 2B000014 2B000015 2B000016 2B0000A0 "
                        "2B0000B0 2B0000B1 2B0000D0 2B000087 2B000086 2B000088 2B0000E0 2B0000F0 2B0000F1 "
                        "2B000090 2B0000C0\n"),
            std::string::npos)
      << joined;
  unsigned stations = 0, local = 0, master = 0;
  const std::size_t viewAt = joined.find("zem: online: view ");
  ASSERT_NE(viewAt, std::string::npos) << joined;
  ASSERT_EQ(std::sscanf(joined.c_str() + viewAt, "zem: online: view %u stations, local 0x%x, master 0x%x", &stations,
                        &local, &master),
            3)
      << joined;
  EXPECT_EQ(stations, 2u);
  EXPECT_EQ(local, station);
  StationView hostView, ownView;
  ASSERT_TRUE(b_FindStation(joined, master, &hostView)) << joined;
  ASSERT_TRUE(b_FindStation(joined, station, &ownView)) << joined;
  EXPECT_EQ(hostView.name, name);
  EXPECT_EQ(ownView.name, name);
  EXPECT_GE(hostView.lag, 0);
  EXPECT_LT(hostView.lag, 250) << "half the measured round trip, not the figure without one";
  EXPECT_EQ(ownView.lag, 0);
  EXPECT_EQ(hostView.sectors, " 5") << "the host's camera, as the joiner holds it";
  EXPECT_EQ(ownView.sectors, " 7");
  EXPECT_NE(joined.find("zem: online: session left\n"), std::string::npos) << joined;
  // The demo's replicated cube stands where the host's script holds it; the
  // joiner's own cube has no script and stood at its start.
  float x = 0, y = 0, z = 0;
  ASSERT_TRUE(b_ObjectAt(joined, wtool::kDemoRepCube, &x, &y, &z)) << joined;
  EXPECT_NEAR(x, kCubePlace[0], 0.05f) << joined;
  EXPECT_NEAR(y, kCubePlace[1], 0.05f) << joined;
  EXPECT_NEAR(z, kCubePlace[2], 0.05f) << joined;

  // The host hears of the departure well within the connection's timeout.
  char ready[64], left[64];
  std::snprintf(ready, sizeof ready, "event 0x7D0FFFE station 0x%x\n", station);
  std::snprintf(left, sizeof left, "event 0x7D1FFFE station 0x%x\n", station);
  EXPECT_TRUE(Eventually([&] { return host.Out().find(left) != std::string::npos; }, std::chrono::seconds(30)));
  EXPECT_LT(Clock::now() - joiner.ended, std::chrono::seconds(4)) << "the departure came by timeout";

  // A joiner without the host's world list (a bigfile of its configuration
  // alone) stops with the program's message and leaves the session.
  bfw::Writer bare;
  std::string error;
  ASSERT_TRUE(bare.AddConfig("config.txt", 1, config, &error)) << error;
  const std::string bareBigfile = temp.File("stranger.bf");
  ASSERT_TRUE(bare.Write(bareBigfile, &error)) << error;
  Station stranger{temp.File("stranger")};
  ASSERT_TRUE(stranger.b_Start({bareBigfile, "/joinsession", name}, 120));
  EXPECT_EQ(stranger.Finish(std::chrono::seconds(40)), 255) << stranger.Out() << stranger.Err();
  EXPECT_NE(stranger.Err().find("The world list 2A000001 named on the command line could not be loaded !"),
            std::string::npos)
      << stranger.Err();
  unsigned strangerStation = 0;
  const std::size_t strangerAt = stranger.Out().find("joined as 0x");
  ASSERT_NE(strangerAt, std::string::npos) << stranger.Out();
  ASSERT_EQ(std::sscanf(stranger.Out().c_str() + strangerAt, "joined as 0x%x", &strangerStation), 1);
  char strangerLeft[64];
  std::snprintf(strangerLeft, sizeof strangerLeft, "event 0x7D1FFFE station 0x%x\n", strangerStation);
  EXPECT_TRUE(Eventually([&] { return host.Out().find(strangerLeft) != std::string::npos; }, std::chrono::seconds(30)));
  EXPECT_LT(Clock::now() - stranger.ended, std::chrono::seconds(4)) << "the departure came by timeout";

  // Of the five sessions, the list takes the host's and "Open".
  ASSERT_EQ(lister.Finish(std::chrono::seconds(60)), 0) << lister.Out() << lister.Err();
  EXPECT_NE(lister.Out().find("zem: object $k2b000001 at 2.0000 0.0000 0.0000\n"), std::string::npos)
      << lister.Out();

  ASSERT_EQ(::kill(host.pid, SIGTERM), 0);
  EXPECT_EQ(host.Finish(std::chrono::seconds(30)), 0) << host.Err();
  out = host.Out();
  EXPECT_EQ(Count(out, ready), 1u) << out;
  EXPECT_EQ(Count(out, left), 1u) << out;
  EXPECT_LT(out.find(ready), out.find(left)) << out;
  EXPECT_NE(out.find("zem: world 2A000002 loaded with 24 objects"), std::string::npos) << out;
}

// The host goes, killed or closed; the joiner says once that its session
// was left, and runs on: killed, once the keep-alive time (2 s here) has
// passed without an answer to what the joiner sent since (ENet resends
// and pings within half a second; well before the 5 s of the default
// keep-alive and the 60 s of the connection time-out), closed, at once.
TEST(TwoStations, AJoinerSaysOnceThatTheHostLeftAndRunsOn) {
  zemtest::TempFolder temp("zem_two_stations_left");
  ASSERT_FALSE(temp.Path().empty());
  char machine[256] = {};
  std::string name = ::gethostname(machine, sizeof machine - 1) == 0 && machine[0] != 0 ? machine : "no_name";
  name = name.substr(0, 15);
  constexpr int kKeepAliveMs = 2000;
  const struct {
    const char* name;
    int signal;
    std::chrono::milliseconds within;  // from the signal to the joiner's line
  } ends[] = {{"killed", SIGKILL, std::chrono::milliseconds(kKeepAliveMs + 2500)},
              {"closed", SIGTERM, std::chrono::milliseconds(1500)}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    const unsigned port = FreePort();
    ASSERT_NE(port, 0u);
    const std::string config = SessionConfig(port) + "ONL_KeepAliveTimeout = " + std::to_string(kKeepAliveMs) + "\n";
    const std::string tag = end.name;
    const std::string hostBigfile = temp.File(tag + "-host.bf"), joinerBigfile = temp.File(tag + "-joiner.bf");
    ASSERT_TRUE(b_Pack(temp.File(tag + "-host-pack"), config, MarkSectorScript(5), hostBigfile));
    ASSERT_TRUE(b_Pack(temp.File(tag + "-joiner-pack"), config, MarkSectorScript(7), joinerBigfile));
    Station host{temp.File(tag + "-host")}, joiner{temp.File(tag + "-joiner")};
    ASSERT_TRUE(host.b_Start({hostBigfile, "/wol:" + std::string(kWorldList), "/createsession"}, 100000));
    ASSERT_TRUE(Eventually([&] { return host.Out().find(" created, ") != std::string::npos || host.b_Ended(); },
                           std::chrono::seconds(30)))
        << host.Out() << host.Err();
    ASSERT_TRUE(joiner.b_Start({joinerBigfile, "/joinsession", name}, 100000));
    ASSERT_TRUE(Eventually(
        [&] { return joiner.Out().find("zem: running\n") != std::string::npos || joiner.b_Ended(); },
        std::chrono::seconds(40)))
        << joiner.Out() << joiner.Err();
    ASSERT_NE(joiner.Out().find("joined as 0x"), std::string::npos) << joiner.Out() << joiner.Err();
    // The host hears the joiner ready: both stations are in the session.
    ASSERT_TRUE(Eventually([&] { return host.Out().find("event 0x7D0FFFE") != std::string::npos; },
                           std::chrono::seconds(30)))
        << host.Out();

    ASSERT_EQ(::kill(host.pid, end.signal), 0);
    const Clock::time_point gone = Clock::now();
    ASSERT_TRUE(Eventually([&] { return joiner.Out().find("zem: online: session left\n") != std::string::npos; },
                           std::chrono::seconds(30)))
        << joiner.Out() << joiner.Err();
    EXPECT_LT(Clock::now() - gone, end.within);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(joiner.b_Ended()) << "the joiner stopped: " << joiner.Out() << joiner.Err();
    ASSERT_EQ(::kill(joiner.pid, SIGTERM), 0);
    EXPECT_EQ(joiner.Finish(std::chrono::seconds(30)), 0) << joiner.Err();
    const std::string out = joiner.Out();
    EXPECT_EQ(Count(out, "zem: online: session left\n"), 1u) << out;
    EXPECT_NE(out.find(" frames run, closing\n"), std::string::npos) << out;
    host.Finish(std::chrono::seconds(30));
  }
}

// A world of its own beside the demo world: a world list, its world, one
// object carrying the script instance and a replication modifier (record
// version 3: approval 0, copies only 0, update period 1; the versions before
// 6 turn every option on), and two witness objects without modifiers. The
// script's model declares two reliable replicated variables, an integer at
// 0 and a float at 4. On the host the script sets them (7000 and 2.5) and
// the object's position to (stations in the session, 0, 0): it moves when
// the joiner arrives. On the joiner the script only shows the variables it
// holds, as the witness's position (integer, float, whether it masters the
// object), and asks once for mastership when it holds a duplica; its object stands
// at (-1, 0, 0) in its record: only replication brings it anywhere else.
// On both, the script first asks its own modifier to call the procedure
// Migrated on the event of a change of master (0x7D3FFFE); the procedure
// counts the calls and notes whether this station masters the object then.
// Each frame the second witness stands at (calls, master at the last call,
// 0).
constexpr unsigned kRepWorldList = 0x2A100001, kRepWorld = 0x2A100002, kRepObject = 0x2B100001,
                   kWitness = 0x2B100002, kEventWitness = 0x2B100003, kRepModifier = 0x2E100001;
constexpr unsigned kRepEngineType = 45, kScriptInstance = 0x2C000003;

std::string ReplicatedScript(bool host, bool askMigration) {
  return std::string(".model Counter key=0x2C000001\n"
                     ".var count 0x140000 0 4 flags=1\n"
                     ".var speed 0x150000 4 4 flags=1\n"
                     ".var asked 0x140000 8 4\n"
                     ".var migrated 0x140000 12 4\n"
                     ".var masterThen 0x140000 16 4\n"
                     ".function Count key=0x2C000002 default=0\n"
                     "    mdf mdf(type=0, rank=0)\n"
                     "    recv.mdf\n"
                     "    int 0x7D3FFFE\n"
                     "    trigger { list=@@Events proc=\"Migrated\" obj=key:0x2B100001 rank=0 } { }\n"
                     "    SCR_CBAdd_C\n"
                     "    drop\n"
                     "loop:\n") +
         (host ? "    member 0 4\n"
                 "    set.k 7000\n"
                 "    member 4 4\n"
                 "    float 2.5\n"
                 "    set\n"
                 "    ONL_StationList_C\n"
                 "    itof\n"
                 "    float 0.0\n"
                 "    float 0.0\n"
                 "    mkvec\n"
                 "    OBJ_PosSet_C\n"
               : std::string(askMigration ? "" : "    jmp @asked\n") +
                 "    member 8 4\n"
                 "    jnz @asked\n"
                 "    mdf mdf(type=45, rank=0)\n"
                 "    recv.mdf\n"
                 "    REP_IsReplicationSlave_C\n"
                 "    jz @asked\n"
                 "    member 8 4\n"
                 "    set.k 1\n"
                 "    mdf mdf(type=45, rank=0)\n"
                 "    recv.mdf\n"
                 "    REP_AskMigration_C\n"
                 "asked:\n"
                 "    member 0 4\n"
                 "    itof\n"
                 "    member 4 4\n"
                 "    mdf mdf(type=45, rank=0)\n"
                 "    recv.mdf\n"
                 "    REP_IsReplicationMaster_C\n"
                 "    itof\n"
                 "    mkvec\n"
                 "    obj key:0x2B100002\n"
                 "    recv.obj\n"
                 "    OBJ_PosSet_C\n") +
         "    member 12 4\n"
         "    itof\n"
         "    member 16 4\n"
         "    itof\n"
         "    float 0.0\n"
         "    mkvec\n"
         "    obj key:0x2B100003\n"
         "    recv.obj\n"
         "    OBJ_PosSet_C\n"
         "    yield @loop\n"
         ".end\n"
         ".proclist Events key=0x2C000004\n"
         ".proc Migrated\n"
         "    .var stock 0x140000 0 4 flags=0x2000\n"
         "    bind.ref 140 0\n"
         "    drop\n"
         "    member 12 4\n"
         "    inc.i\n"
         "    member 16 4\n"
         "    mdf mdf(type=45, rank=0)\n"
         "    recv.mdf\n"
         "    REP_IsReplicationMaster_C\n"
         "    set\n"
         "    drop\n"
         ".end\n"
         ".instance Mover key=0x2C000003 model=@@Counter control=0xF\n";
}

// Writes the world's files into folder; the manifest lines naming them.
std::string WriteRepWorld(const std::string& folder, float x) {
  std::filesystem::create_directories(folder);
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  };
  // The modifier: the common header (control, version, engine type), then
  // the version-3 fields.
  rec::Writer rep;
  rep.U32(0xF).U16(3).U16(static_cast<uint16_t>(kRepEngineType));  // apply and render enabled
  rep.U32(0).U32(0).U8(1);
  auto object = [](float at, uint32_t modifiers) {
    wtool::ObjectValues o;
    o.translation = {at, 0.0f, 0.0f};
    o.control = 0x20014;  // as the demo objects
    o.modifierCount = modifiers;
    rec::Writer w;
    wtool::WriteObject(w, o);
    return w.take();
  };
  rec::Writer world;
  wtool::WriteWorld(world, wtool::WorldValues{});
  if (!write("rep.rep", rep.take()) || !write("rep.gao", object(x, 2)) || !write("witness.gao", object(-5.0f, 0)) ||
      !write("events.gao", object(-7.0f, 0)) || !write("rep.wow", world.take()) || !write("rep.wol", {}))
    return {};
  char lines[512];
  std::snprintf(lines, sizeof lines,
                "%08x rep.rep\n%08x rep.gao ref=%08x:0 ref=%08x:%u\n%08x witness.gao\n%08x events.gao\n"
                "%08x rep.wow ref=%08x:0 ref=%08x:0 ref=%08x:0\n%08x rep.wol ref=%08x:0\n",
                kRepModifier, kRepObject, kScriptInstance, kRepModifier, kRepEngineType, kWitness, kEventWitness,
                kRepWorld, kRepObject, kWitness, kEventWitness, kRepWorldList, kRepWorld);
  return lines;
}

// What a joiner printed at its close, and the host's output after it.
struct RepRun {
  std::string joined, host;
};
void RunReplicated(bool askMigration, RepRun* run) {
  zemtest::TempFolder temp("zem_two_stations_rep");
  ASSERT_FALSE(temp.Path().empty());
  const unsigned port = FreePort();
  ASSERT_NE(port, 0u);
  const std::string config = SessionConfig(port);
  const std::string hostBigfile = temp.File("host.bf"), joinerBigfile = temp.File("joiner.bf");
  const std::string hostLines = WriteRepWorld(temp.File("host-pack"), 5.0f);
  const std::string joinerLines = WriteRepWorld(temp.File("joiner-pack"), -1.0f);
  ASSERT_FALSE(hostLines.empty());
  ASSERT_FALSE(joinerLines.empty());
  ASSERT_TRUE(b_Pack(temp.File("host-pack"), config, ReplicatedScript(true, false), hostBigfile, hostLines));
  ASSERT_TRUE(
      b_Pack(temp.File("joiner-pack"), config, ReplicatedScript(false, askMigration), joinerBigfile, joinerLines));
  char list[16];
  std::snprintf(list, sizeof list, "%08X", kRepWorldList);

  char machine[256] = {};
  std::string name = ::gethostname(machine, sizeof machine - 1) == 0 && machine[0] != 0 ? machine : "no_name";
  name = name.substr(0, 15);

  Station host{temp.File("host")}, joiner{temp.File("joiner")};
  ASSERT_TRUE(host.b_Start({hostBigfile, "/wol:" + std::string(list), "/createsession"}, 3600));
  ASSERT_TRUE(Eventually([&] { return host.Out().find(" created, ") != std::string::npos || host.b_Ended(); },
                         std::chrono::seconds(30)))
      << host.Out() << host.Err();
  ASSERT_TRUE(joiner.b_Start({joinerBigfile, "/joinsession", name}, 240));
  ASSERT_EQ(joiner.Finish(std::chrono::seconds(40)), 0) << joiner.Out() << joiner.Err();
  run->joined = joiner.Out();
  ASSERT_NE(run->joined.find("joined as 0x"), std::string::npos) << run->joined;
  ASSERT_EQ(::kill(host.pid, SIGTERM), 0);
  EXPECT_EQ(host.Finish(std::chrono::seconds(30)), 0) << host.Err();
  run->host = host.Out();
}

TEST(TwoStations, AReplicatedObjectFollowsItsMasterOnTheJoinerWithItsVariables) {
  RepRun run;
  ASSERT_NO_FATAL_FAILURE(RunReplicated(false, &run));
  const std::string& joined = run.joined;
  // The joiner's copy stands where the host's script put it once two
  // stations were in the session, not where its own record has it.
  float x = 0, y = 0, z = 0;
  ASSERT_TRUE(b_ObjectAt(joined, kRepObject, &x, &y, &z)) << joined;
  EXPECT_NEAR(x, 2.0f, 0.05f) << joined << run.host;
  EXPECT_NEAR(y, 0.0f, 0.05f);
  EXPECT_NEAR(z, 0.0f, 0.05f);
  // The variables the host's script set arrived in the joiner's script,
  // which never mastered the object.
  ASSERT_TRUE(b_ObjectAt(joined, kWitness, &x, &y, &z)) << joined;
  EXPECT_EQ(x, 7000.0f) << joined;
  EXPECT_EQ(y, 2.5f) << joined;
  EXPECT_EQ(z, 0.0f) << joined;
  // The host, alone again after the joiner left, still moves its object.
  ASSERT_TRUE(b_ObjectAt(run.host, kRepObject, &x, &y, &z)) << run.host;
  EXPECT_NEAR(x, 1.0f, 0.001f) << run.host;
  // Nobody asked for the object: no change of master on either side.
  for (const std::string& out : {joined, run.host}) {
    ASSERT_TRUE(b_ObjectAt(out, kEventWitness, &x, &y, &z)) << out;
    EXPECT_EQ(x, 0.0f) << out;
  }
}

TEST(TwoStations, AJoinerAskingForAReplicatedObjectBecomesItsMaster) {
  RepRun run;
  ASSERT_NO_FATAL_FAILURE(RunReplicated(true, &run));
  float x = 0, y = 0, z = 0;
  ASSERT_TRUE(b_ObjectAt(run.joined, kWitness, &x, &y, &z)) << run.joined;
  EXPECT_EQ(x, 7000.0f) << run.joined;
  EXPECT_EQ(y, 2.5f) << run.joined;
  EXPECT_EQ(z, 1.0f) << "mastership moved to the joiner\n" << run.joined << run.host;
  // The new master keeps the object where its last update put it: the
  // host's place after the join (x = 2), or before it (x = 1) when the
  // mastership moved before that update arrived; never an extrapolation.
  ASSERT_TRUE(b_ObjectAt(run.joined, kRepObject, &x, &y, &z)) << run.joined;
  EXPECT_TRUE(std::fabs(x - 2.0f) <= 0.05f || std::fabs(x - 1.0f) <= 0.05f) << x << "\n" << run.joined << run.host;
  EXPECT_NEAR(y, 0.0f, 0.05f);
  EXPECT_NEAR(z, 0.0f, 0.05f);
  // The change of master reached the object's scripts once on each side,
  // after it was done: the joiner then masters the object, the host holds
  // a copy.
  ASSERT_TRUE(b_ObjectAt(run.joined, kEventWitness, &x, &y, &z)) << run.joined;
  EXPECT_EQ(x, 1.0f) << "calls on the new master\n" << run.joined;
  EXPECT_EQ(y, 1.0f) << "the new master masters the object in its event\n" << run.joined;
  ASSERT_TRUE(b_ObjectAt(run.host, kEventWitness, &x, &y, &z)) << run.host;
  EXPECT_EQ(x, 1.0f) << "calls on the old master\n" << run.host;
  EXPECT_EQ(y, 0.0f) << "the old master holds a copy in its event\n" << run.host;
}

}  // namespace
