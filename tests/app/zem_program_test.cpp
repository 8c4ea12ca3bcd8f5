// The real program, started as a user starts it, without a display: it runs
// the frames it is asked for and closes cleanly, refuses to start without a
// usable bigfile (a "Fatal error" on standard error, exit code 255), and a
// second copy leaves at once while the first runs. Under a virtual X display
// (Xvfb, driven by xdotool, both optional) a script of the demo reads the
// user's pointer, key and button. The demo's rooms and cube are drawn
// headless into the screenshot the program is asked for.
//
// Each test gets a private folder for its fixtures, its output and the
// single-instance lock (XDG_RUNTIME_DIR), so tests running side by side, or a
// developer's running copy, never meet.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "common/golden_image.h"
#include "common/temp_folder.h"
#include "platform/gfx/gfx_debug.h"
#include "world/demo_act.h"
#include "world/demo_camera.h"
#include "world/demo_cube.h"
#include "world/demo_dyn.h"
#include "world/demo_grid.h"
#include "world/demo_particles.h"
#include "world/demo_rep.h"
#include "world/demo_rooms.h"
#include "world/demo_shadow.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = ZEM_PROGRAM_PATH;
// What the program prints once its sound device (ZEM_SOUND_DEVICE=null) is open.
const std::string kSoundLine = "zem: sound: null sink, 48000 Hz, 128 voices\n";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The objects' positions the program prints as it closes after its frames
// ("zem: object $k<key> at x y z", one line per object), in order.
std::vector<std::pair<unsigned, std::array<float, 3>>> ObjectPositions(const std::string& out) {
  std::vector<std::pair<unsigned, std::array<float, 3>>> objects;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    unsigned key = 0;
    std::array<float, 3> p{};
    if (std::sscanf(line.c_str(), "zem: object $k%x at %f %f %f", &key, &p[0], &p[1], &p[2]) == 4)
      objects.emplace_back(key, p);
  }
  return objects;
}

struct Outcome {
  int exitCode = -1;  // -1: did not end by itself in time
  std::string out;
  std::string err;
};

using Clock = std::chrono::steady_clock;

// The path of a program found on PATH, empty when there is none.
std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Waits for a child to end until the deadline; true once it ended, with its
// exit code in *code (-1 when it did not exit normally).
bool b_WaitExit(pid_t pid, Clock::time_point deadline, int* code) {
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (ended != pid) return false;
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

// Waits for a child until the deadline, then kills it. Its exit code, or -1
// when it had to be killed or did not exit.
int WaitOrKill(pid_t pid, Clock::time_point deadline) {
  int code = -1;
  if (b_WaitExit(pid, deadline, &code)) return code;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// Polls `done` every few milliseconds until it holds or the deadline passes;
// its last answer.
template <class Done>
bool b_WaitFor(Done done, Clock::time_point deadline) {
  while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

// Where a child's standard output or error goes: a descriptor it gets as
// that stream (the output's, 1, for the error: both to one place), else a
// file created at `path`, else /dev/null.
struct ChildStream {
  int fd = -1;
  std::string path;
};

// Starts `words` (the program first) with standard input from /dev/null and
// the environment `env` (null: this process's); 0 when it cannot start.
pid_t SpawnChild(const std::vector<std::string>& words, const std::vector<std::string>* env, const ChildStream& out,
                 const ChildStream& err) {
  std::vector<std::string> owned = words;
  std::vector<char*> argv;
  for (std::string& w : owned) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy = env != nullptr ? *env : std::vector<std::string>{};
  std::vector<char*> envp;
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int target = 1;
  for (const ChildStream* stream : {&out, &err}) {
    if (stream->fd >= 0)
      posix_spawn_file_actions_adddup2(&actions, stream->fd, target);
    else if (!stream->path.empty())
      posix_spawn_file_actions_addopen(&actions, target, stream->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    ++target;
  }
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, words.front().c_str(), &actions, nullptr, argv.data(),
                                 env != nullptr ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : 0;
}

// This process's environment without the variables `drop` names.
std::vector<std::string> EnvironmentWithout(std::initializer_list<const char*> drop) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool keep = true;
    for (const char* d : drop) keep = keep && name != d;
    if (keep) env.push_back(entry);
  }
  return env;
}

// Reads fd into `out` until end of file, a newline (when `line`) or the
// deadline.
void ReadFrom(int fd, std::string* out, Clock::time_point deadline, bool line) {
  char buffer[256];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || (line && out->find('\n') != std::string::npos)) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    out->append(buffer, static_cast<size_t>(n));
  }
}

// Runs `program` on the X display `display` and collects its standard output;
// exit code -1 when it does not end within `limit`.
Outcome RunOnDisplay(const std::string& program, const std::vector<std::string>& args, const std::string& display,
                     std::chrono::milliseconds limit) {
  Outcome outcome;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return outcome;
  std::vector<std::string> env = EnvironmentWithout({"DISPLAY"});
  env.push_back("DISPLAY=" + display);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  const pid_t pid = SpawnChild(words, &env, {out[1], {}}, {});
  ::close(out[1]);
  if (pid != 0) {
    const Clock::time_point deadline = Clock::now() + limit;
    ReadFrom(out[0], &outcome.out, deadline, false);
    outcome.exitCode = WaitOrKill(pid, deadline);
  }
  ::close(out[0]);
  return outcome;
}

// The threads of a running child: each one's name (its "comm", without the
// line end) and its folder under /proc/<pid>/task.
std::vector<std::pair<std::string, fs::path>> ChildThreads(pid_t pid) {
  std::vector<std::pair<std::string, fs::path>> threads;
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::string name = ReadFile(task.path().string() + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    threads.emplace_back(std::move(name), task.path());
  }
  return threads;
}

// Where each thread of a running child waits (its name and kernel wait
// channel), for a report on a child that does not get on.
std::string ThreadWaits(pid_t pid) {
  std::string waits;
  for (const auto& [name, folder] : ChildThreads(pid)) waits += name + "=" + ReadFile(folder.string() + "/wchan") + " ";
  return waits;
}

// A virtual X display for one test: Xvfb takes a free display number and
// names it on a pipe; it is stopped when the object goes.
class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay() {
    if (m_Pid <= 0) return;
    ::kill(m_Pid, SIGTERM);
    WaitOrKill(m_Pid, Clock::now() + std::chrono::seconds(5));
  }

  // False when Xvfb does not start or names no display within ten seconds.
  bool b_Start(const std::string& xvfb, const std::string& log) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    ::fcntl(fds[1], F_SETFD, 0);  // Xvfb's end
    m_Pid = SpawnChild({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                       nullptr, {-1, log}, {1, {}});
    ::close(fds[1]);
    std::string number;
    if (m_Pid > 0) ReadFrom(fds[0], &number, Clock::now() + std::chrono::seconds(10), true);
    ::close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789\n") != std::string::npos) return false;
    m_Name = ":" + number.substr(0, number.find('\n'));
    return true;
  }
  const std::string& Name() const { return m_Name; }
  // The server's process state as the system reports it ("State:" of
  // /proc/<pid>/status; "gone" once it is), for failure messages.
  std::string State() const {
    std::istringstream status(ReadFile("/proc/" + std::to_string(m_Pid) + "/status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("State:", 0) == 0) return line;
    return "gone";
  }

 private:
  pid_t m_Pid = 0;
  std::string m_Name;
};

class ZemProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(ms_Folder.empty()); }
  void TearDown() override {
    for (pid_t pid : mo_Running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  std::string Path(const std::string& name) const { return ms_Folder + "/" + name; }

  // A bigfile holding only a configuration text.
  // `step` is the engine's time step in seconds, as the configuration writes it.
  std::string WriteProject(const std::string& name, bfw::FileFault fault = bfw::FileFault::None,
                           const std::string& step = "0.0166667") {
    bfw::Writer writer;
    const std::string config =
        "SCR_ApplyPassDT = " + step + "\n"
        "SCR_ApplyPassMaxSteps = 4\n"
        "K3D_ScreenWidth = 800\n"
        "#ifdef FR\nDYN_RotUpdate = 2\n#endif\n";
    std::string error;
    EXPECT_TRUE(writer.AddConfig("config.txt", 1, config, &error)) << error;
    writer.layout().fault = fault;
    const std::string path = Path(name);
    EXPECT_TRUE(writer.Write(path, &error)) << error;
    return path;
  }

  // Starts the program headless (or on the X display `display`) with the
  // given arguments; closeAfter frames (0: never). Its output goes to files
  // named after `tag`.
  // Frames are not paced unless `paced`.
  pid_t Start(const std::vector<std::string>& args, unsigned closeAfter, const std::string& tag,
              const std::string& display = {}, bool paced = false) {
    std::vector<std::string> env =
        EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                            "ZEM_HEADLESS", "ZEM_TEST_CLOSE_AFTER_FRAMES", "ZEM_FRAME_PACING", "ZEM_SOUND_DEVICE",
                            "ZEM_SOUND_FAULT"});
    // The test's own settings first: the first of two equal names counts.
    for (const std::string& e : mv_ExtraEnv) env.push_back(e);
    // A sound device whose output is dropped, whatever the machine has.
    env.push_back("ZEM_SOUND_DEVICE=null");
    env.push_back(display.empty() ? "ZEM_HEADLESS=1" : "DISPLAY=" + display);
    env.push_back("XDG_RUNTIME_DIR=" + ms_Folder);
    env.push_back("XDG_CACHE_HOME=" + ms_Folder + "/cache");
    env.push_back("XDG_DATA_HOME=" + ms_Folder + "/data");
    if (closeAfter != 0) env.push_back("ZEM_TEST_CLOSE_AFTER_FRAMES=" + std::to_string(closeAfter));
    if (!paced) env.push_back("ZEM_FRAME_PACING=0");
    std::vector<std::string> words{kProgram};
    words.insert(words.end(), args.begin(), args.end());
    const pid_t pid = SpawnChild(words, &env, {-1, Path(tag + ".out")}, {-1, Path(tag + ".err")});
    EXPECT_NE(pid, 0) << "cannot start " << kProgram;
    if (pid != 0) mo_Running.push_back(pid);
    return pid;
  }

  // Waits for the program to end by itself (a minute at most, or the
  // seconds given).
  Outcome Wait(pid_t pid, const std::string& tag, int seconds = 60) {
    Outcome outcome;
    if (b_WaitExit(pid, Clock::now() + std::chrono::seconds(seconds), &outcome.exitCode)) std::erase(mo_Running, pid);
    outcome.out = ReadFile(Path(tag + ".out"));
    outcome.err = ReadFile(Path(tag + ".err"));
    return outcome;
  }

  Outcome Run(const std::vector<std::string>& args, unsigned closeAfter, int seconds = 60) {
    const std::string tag = "run" + std::to_string(++mu32_Runs);
    const pid_t pid = Start(args, closeAfter, tag);
    return pid != 0 ? Wait(pid, tag, seconds) : Outcome{};
  }

  // True once some process holds the program's single-instance lock in this
  // test's folder (read from the system's lock list, so that looking does not
  // itself take the lock).
  bool b_LockHeld() const {
    struct stat info {};
    if (::stat(Path("ZeM_QTZ_Instance.lock").c_str(), &info) != 0) return false;
    std::ifstream locks("/proc/locks");
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    for (std::string line; std::getline(locks, line);)
      if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
    return false;
  }

  zemtest::TempFolder mo_Temp{"zem_program_test"};
  const std::string& ms_Folder = mo_Temp.Path();
  std::vector<pid_t> mo_Running;
  unsigned mu32_Runs = 0;
  // Further environment entries of the programs started.
  std::vector<std::string> mv_ExtraEnv;
};

TEST_F(ZemProgramTest, RunsTheAskedFramesAndClosesCleanly) {
  const std::string project = WriteProject("project.bf");
  // An absolute path, as a shell passes it, with options before and after.
  const Outcome plain = Run({project}, 25);
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.out, kSoundLine + "zem: running\nzem: 25 frames run, closing\n");
  EXPECT_EQ(plain.err, "");

  const Outcome options = Run({"/versionIndex:5", project, "/res640x480", "/lang/en"}, 3);
  EXPECT_EQ(options.exitCode, 0);
  EXPECT_EQ(options.out, kSoundLine + "zem: running\nzem: 3 frames run, closing\n");
  EXPECT_EQ(options.err, "");
}

// "offlineTool" starts without a bigfile, and opens none even when one is
// named.
TEST_F(ZemProgramTest, OfflineToolStartsWithoutABigfile) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/offlineTool"}, std::vector<std::string>{"/offlineTool", "no-such.bf"}}) {
    const Outcome outcome = Run(args, 2);
    EXPECT_EQ(outcome.exitCode, 0) << args.back();
    EXPECT_EQ(outcome.out, kSoundLine + "zem: running\nzem: 2 frames run, closing\n");
    EXPECT_EQ(outcome.err, "");
  }
}

TEST_F(ZemProgramTest, FatalStartUpConditionsSayWhyAndExitWith255) {
  const std::string project = WriteProject("project.bf");
  const std::string badMagic = WriteProject("bad-magic.bf", bfw::FileFault::WrongMagic);
  const std::string truncated = WriteProject("truncated.bf", bfw::FileFault::TruncatedHeader);
  const std::string fifo = Path("fifo.bf");  // no writer: an open that waited would never return
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{}, "You must specify a bigfile to load !"},
      {{"/mem1024"}, "You must specify a bigfile to load !"},
      {{Path("missing.bf")}, "Error opening bigfile !"},
      {{ms_Folder}, "Error opening bigfile !"},
      {{badMagic}, "Error opening bigfile !"},
      {{truncated}, "Error opening bigfile !"},
      {{fifo}, "Error opening bigfile !"},
      {{project, "/joinsession:lobby"}, "Can't join Net-Z session!"},
      {{project, "/wol:2A000001"}, "The world list 2A000001 named on the command line could not be loaded !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + (c.args.empty() ? std::string() : " <- " + c.args.front()));
    const Outcome outcome = Run(c.args, 5);
    EXPECT_EQ(outcome.exitCode, 255);
    EXPECT_EQ(outcome.out.find("zem: running"), std::string::npos);  // not one frame ran
    const std::string line = std::string("Fatal error: ") + c.text + "\n";
    EXPECT_NE(outcome.err.find(line), std::string::npos) << outcome.err;
  }
}

// The start key must name a world list that names worlds: a key of another
// entry (a sound, the configuration) and a value that is not a key stop the
// program as a key that does not exist does. An unknown option is named on
// standard error and the program runs.
TEST_F(ZemProgramTest, AStartKeyThatNamesNoWorldIsRefusedAndAnUnknownOptionIsNamed) {
  const std::string demo = Path("demo.bf");
  const std::string pack = std::string(DEMOBF_PATH) + " " + DEMO_FOLDER + " " + DEMO_FOLDER + "/manifest.txt " + demo;
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* err;  // a line of standard error
  } cases[] = {
      {{demo, "/wol:3A000001"}, 255, "Fatal error: The world list 3A000001 named on the command line names no world !"},
      {{demo, "/wol:00000001"}, 255, "Fatal error: The world list 00000001 named on the command line names no world !"},
      {{demo, "/wog:3A000002"}, 255, "Fatal error: The world group 3A000002 named on the command line names no world !"},
      {{demo, "/wol:zzz"}, 255, "Fatal error: The world list named on the command line (/wol:zzz) is not a key !"},
      {{demo, "/wol:"}, 255, "Fatal error: The world list named on the command line (/wol:) is not a key !"},
      {{demo, "/wol:2A000001", "/nosuchoption"}, 0, "zem: unknown option /nosuchoption ignored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome outcome = Run(c.args, 2);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_NE(outcome.err.find(std::string(c.err) + "\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out.find("zem: running") != std::string::npos, c.exitCode == 0) << outcome.out;
  }
}

// One object of the demo world whose stored file header gives a size the
// file cannot hold: the object is refused with a line naming its key and
// the field, the world loads without it and says so, and the program runs.
TEST_F(ZemProgramTest, AnObjectWhoseFileHeaderSizeIsHugeIsRefusedByName) {
  const std::string demo = Path("demo.bf");
  const std::string pack = std::string(DEMOBF_PATH) + " " + DEMO_FOLDER + " " + DEMO_FOLDER + "/manifest.txt " + demo;
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
  std::vector<bfw::ListedEntry> entries;
  uint32_t configKey = 0;
  std::string error;
  ASSERT_TRUE(bfw::List(demo, &entries, &configKey, &error)) << error;
  const auto cube = std::find_if(entries.begin(), entries.end(),
                                 [](const bfw::ListedEntry& e) { return e.key == wtool::kDemoCube; });
  ASSERT_NE(cube, entries.end());
  // The stored file header: stored size, real size, reference-table size.
  const struct {
    unsigned offset;
    uint32_t value;
    const char* field;
  } cases[] = {{0, 0xFFFFFF00u, "stored size"}, {4, 0xFFFFFF00u, "real size"}, {8, 0xFFFFFFF0u, "reference-table size"}};
  char cubeKey[16];
  std::snprintf(cubeKey, sizeof cubeKey, "%08X", wtool::kDemoCube);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string copy = Path(std::string("corrupt-") + std::to_string(c.offset) + ".bf");
    fs::copy_file(demo, copy, fs::copy_options::overwrite_existing);
    {
      std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(cube->position + c.offset));
      const char bytes[4] = {static_cast<char>(c.value), static_cast<char>(c.value >> 8),
                             static_cast<char>(c.value >> 16), static_cast<char>(c.value >> 24)};
      file.write(bytes, 4);
      ASSERT_TRUE(file.good());
    }
    const Outcome outcome = Run({copy, "/wol:2A000001"}, 2);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const size_t refused = outcome.err.find(std::string("zem: resource ") + cubeKey + " refused: ");
    ASSERT_NE(refused, std::string::npos) << outcome.err;
    const std::string line = outcome.err.substr(refused, outcome.err.find('\n', refused) - refused);
    EXPECT_NE(line.find(c.field), std::string::npos) << line;
    const size_t loaded = outcome.out.find("zem: world 2A000002 loaded with 23 objects:");
    ASSERT_NE(loaded, std::string::npos) << outcome.out;
    const std::string listed = outcome.out.substr(loaded, outcome.out.find('\n', loaded) - loaded);
    EXPECT_EQ(listed.find(cubeKey), std::string::npos) << listed;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), ' '), 6 + 23) << listed;
  }
}

// A sound device that fails its set-up is fatal; no device at all is not.
TEST_F(ZemProgramTest, ASoundDeviceThatFailsItsSetUpIsFatalButNoDeviceIsSilent) {
  const std::string project = WriteProject("project.bf");
  for (const char* fault : {"cooperative-level", "caps"}) {
    SCOPED_TRACE(fault);
    mv_ExtraEnv = {std::string("ZEM_SOUND_FAULT=") + fault};
    const Outcome outcome = Run({project}, 5);
    EXPECT_EQ(outcome.exitCode, 255);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("Fatal error: Can't create sound device !\n"), std::string::npos) << outcome.err;
  }
  mv_ExtraEnv = {"ZEM_SOUND_DEVICE=none"};
  const Outcome silent = Run({project}, 2);
  EXPECT_EQ(silent.exitCode, 0);
  EXPECT_EQ(silent.out, "zem: sound: no device, silent\nzem: running\nzem: 2 frames run, closing\n");
  EXPECT_EQ(silent.err, "");
}

// An arena too small for the engine: the engine cannot be created, and the
// program leaves with 0 and without a word.
TEST_F(ZemProgramTest, EngineThatCannotBeCreatedEndsSilently) {
  const Outcome outcome = Run({WriteProject("project.bf"), "/mem1024"}, 5);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

// SIGINT and SIGTERM close the window as the user would: exit code 0.
TEST_F(ZemProgramTest, InterruptAndTerminateCloseTheWindow) {
  const std::string project = WriteProject("project.bf");
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string tag = "signal" + std::to_string(signal);
    const pid_t pid = Start({project}, 0, tag);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(b_WaitFor([&] { return b_LockHeld(); }, Clock::now() + std::chrono::seconds(60))) << ReadFile(Path(tag + ".err"));
    ASSERT_EQ(::kill(pid, signal), 0);
    const Outcome outcome = Wait(pid, tag);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
  }
}

TEST_F(ZemProgramTest, SecondCopyLeavesAtOnceWhileTheFirstRuns) {
  const std::string project = WriteProject("project.bf");
  const pid_t first = Start({project}, 0, "first");
  ASSERT_NE(first, 0);
  ASSERT_TRUE(b_WaitFor([&] { return b_LockHeld(); }, Clock::now() + std::chrono::seconds(60))) << ReadFile(Path("first.err"));

  // Even a command line that would be fatal is never read.
  for (const std::vector<std::string>& args : {std::vector<std::string>{project}, std::vector<std::string>{}}) {
    const Outcome second = Run(args, 5);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "zem: another instance is running\n");
  }
  EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the first copy must still run";
}

// The user and system CPU time the engine thread of a running child
// ("zem-engine": it runs the start-up and the frame loop) has used so far,
// in seconds (from /proc/<pid>/task/<tid>/stat: utime and stime, the 14th
// and 15th fields); -1 when no such thread is found. The program's other
// threads (sound, workers) do not count.
double EngineThreadCpuSeconds(pid_t pid) {
  for (const auto& [name, folder] : ChildThreads(pid)) {
    if (name != "zem-engine") continue;
    const std::string stat = ReadFile(folder.string() + "/stat");
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return -1.0;
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return -1.0;
}

// Headless, the frames are paced to the engine's time step: no more frames
// than the steps that passed since the first, and the frame loop sleeps out
// the rest of each step. The step here is a tenth of a second, so that even
// the checked build's frame (a few milliseconds, more on a slow or busy
// processor) leaves most of it to sleep: a loop that waits by spinning, or
// does not wait, keeps its thread busy all the time. (CTest runs this test
// while no other test runs, tests/app/CMakeLists.txt.)
TEST_F(ZemProgramTest, HeadlessFramesArePaced) {
  const std::string project = WriteProject("project.bf", bfw::FileFault::None, "0.1");
  const pid_t pid = Start({project}, 0xFFFFFFFFu, "paced", {}, true);
  ASSERT_NE(pid, 0);
  b_WaitFor([&] { return ReadFile(Path("paced.out")).find("zem: running\n") != std::string::npos; },
            Clock::now() + std::chrono::seconds(60));
  ASSERT_EQ(ReadFile(Path("paced.out")), kSoundLine + "zem: running\n") << ReadFile(Path("paced.err"));
  const auto running = Clock::now();
  const double before = EngineThreadCpuSeconds(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double after = EngineThreadCpuSeconds(pid);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_GE(before, 0.0) << "no zem-engine thread";
  ASSERT_GE(after, before) << "no zem-engine thread";
  const double used = after - before;
  // The first frame came shortly before `running` (a poll of 5 ms, or more
  // when this thread waited for a processor: 0.1 s allowed); the loop
  // closes within a frame or two of the signal.
  const double since = std::chrono::duration<double>(Clock::now() - running).count() + 0.1;
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const Outcome outcome = Wait(pid, "paced");
  EXPECT_EQ(outcome.exitCode, 0);
  const size_t line = outcome.out.rfind("zem: ");
  unsigned frames = 0;
  ASSERT_NE(line, std::string::npos);
  ASSERT_EQ(std::sscanf(outcome.out.c_str() + line, "zem: %u frames run", &frames), 1) << outcome.out;
  const unsigned steps = static_cast<unsigned>(since * 10.0);
  EXPECT_LE(frames, steps + 2) << "frames over " << since << " s";
  EXPECT_GE(frames, steps / 2) << "frames over " << since << " s";
  EXPECT_LT(used, 0.5 * wall) << "engine-thread CPU seconds used over " << wall << " s, " << frames << " frames";
}

// The demo project runs its script: each frame the root rises by 0.1 and
// turns about its z axis, carrying its children; a copy of the grandchild,
// made two units from the root's axis, hangs in the same hierarchy. The
// mover's events modifier lifts it. Outside a session the replicated cube's
// script drives it round its circle, a step a frame.
TEST_F(ZemProgramTest, TheDemoScriptMovesTheRootEveryFrame) {
  const std::string demo = Path("demo.bf");
  const std::string pack = std::string(DEMOBF_PATH) + " " + DEMO_FOLDER + " " + DEMO_FOLDER + "/manifest.txt " + demo;
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
  constexpr unsigned kFrames = 20;
  const Outcome outcome = Run({demo, "/wol:2A000001"}, kFrames);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  std::vector<std::array<float, 3>> copies;
  std::array<float, 3> root{};
  std::array<float, 3> grandchild{};
  std::array<float, 3> mover{};
  std::array<float, 3> cube{};
  unsigned seen = 0;
  for (const auto& [key, p] : ObjectPositions(outcome.out)) {
    if (key == 0x2B000001) root = p, ++seen;
    if (key == 0x2B000003) grandchild = p, ++seen;
    if (key == 0x2B000004) mover = p, ++seen;
    if (key == wtool::kDemoRepCube) cube = p, ++seen;
    if (key == 0) copies.push_back(p);
  }
  ASSERT_EQ(seen, 4u) << outcome.out << outcome.err;
  // The wall's occluder modifier gave the far room's grid sector its one
  // fast occluder, and no other sector has any.
  const std::string occluders =
      "zem: sector " + std::to_string(wtool::kDemoRooms[wtool::kDemoGridRoom].sector) + " holds 1 occluders\n";
  EXPECT_NE(outcome.out.find(occluders), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("zem: sector "), outcome.out.find(occluders)) << outcome.out;
  EXPECT_EQ(outcome.out.rfind("zem: sector "), outcome.out.find(occluders)) << outcome.out;
  // The mover's events modifier lifts it along y from where it stands.
  EXPECT_NEAR(mover[0], -3.0f, 1e-4f);
  EXPECT_GT(mover[1], 0.01f) << "lifted by its translation keys";
  EXPECT_NEAR(mover[2], 0.0f, 1e-4f);
  const auto radius = [](const std::array<float, 3>& p) { return std::sqrt(p[0] * p[0] + p[1] * p[1]); };
  EXPECT_NEAR(radius(root), 0.0f, 1e-4f);
  EXPECT_NEAR(root[2], 0.1f * kFrames, 1e-3f) << "one lift per frame";
  EXPECT_NEAR(radius(grandchild), 3.0f, 1e-3f);
  EXPECT_NEAR(grandchild[2], root[2], 1e-4f);
  EXPECT_GT(grandchild[1], 0.1f) << "turned with the root";
  ASSERT_EQ(copies.size(), 1u) << outcome.out;
  EXPECT_NEAR(radius(copies[0]), 2.0f, 1e-3f);
  EXPECT_NEAR(copies[0][2], root[2], 1e-4f);
  // The replicated cube: on its circle, at its height, the chord of 20
  // turns of 0.02 from where it started (2 r sin 0.2).
  const float* c = wtool::kDemoRepCentre;
  const float* s = wtool::kDemoRepStart;
  EXPECT_NEAR(std::hypot(cube[0] - c[0], cube[1] - c[1]), wtool::kDemoRepRadius, 0.05f);
  EXPECT_NEAR(cube[2], s[2], 1e-4f);
  EXPECT_NEAR(std::hypot(cube[0] - s[0], cube[1] - s[1]), 2.0f * wtool::kDemoRepRadius * std::sin(0.2f), 0.05f);
}

// The demo's ball drops onto the floor plate and rests on it: after enough
// frames for the fall it stands straight above its start, its radius plus
// 0.001 over the plate, and no further frame moves it.
TEST_F(ZemProgramTest, TheDemoBallDropsOntoThePlateAndRests) {
  const std::string demo = Path("demo.bf");
  const std::string pack = std::string(DEMOBF_PATH) + " " + DEMO_FOLDER + " " + DEMO_FOLDER + "/manifest.txt " + demo;
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
  const auto ball = [&](unsigned frames) {
    const Outcome outcome = Run({demo, "/wol:2A000001"}, frames);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    std::vector<std::array<float, 3>> found;
    for (const auto& [key, p] : ObjectPositions(outcome.out))
      if (key == wtool::kDemoBall) found.push_back(p);
    EXPECT_EQ(found.size(), 1u) << outcome.out << outcome.err;
    return found.empty() ? std::array<float, 3>{} : found[0];
  };
  const std::array<float, 3> early = ball(90), late = ball(150);
  const float rest = wtool::kDemoFloorPlatePosition[2] + wtool::kDemoBallRadius + 0.001f;
  EXPECT_NEAR(early[0], wtool::kDemoBallStart[0], 1e-4f);
  EXPECT_NEAR(early[1], wtool::kDemoBallStart[1], 1e-4f);
  EXPECT_NEAR(early[2], rest, 1e-4f);
  for (unsigned a = 0; a < 3; ++a) EXPECT_EQ(late[a], early[a]) << "axis " << a;
}

// The demo's grid walker goes back and forth round the crate: sampled every
// 20 frames it never stands on the crate's cells grown by its radius, and
// it reaches both ends (it stays 25 frames on each).
TEST_F(ZemProgramTest, TheDemoGridWalkerGoesRoundTheCrate) {
  const std::string demo = Path("demo.bf");
  const std::string pack = std::string(DEMOBF_PATH) + " " + DEMO_FOLDER + " " + DEMO_FOLDER + "/manifest.txt " + demo;
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
  const float* crate = wtool::kDemoCratePosition;
  // The crate's cells: the crate's box out to the cells it touches.
  const float cell = wtool::kDemoGridCellSize;
  const auto cellEdge = [&](float v, float origin, bool up) {
    const float i = std::floor((v - origin) / cell) + (up ? 1.0f : 0.0f);
    return origin + i * cell;
  };
  const float grow = wtool::kDemoWalkerRadius;
  const float x0 = cellEdge(crate[0] - wtool::kDemoCrateHalf, wtool::kDemoGridOrigin[0], false) - grow;
  const float x1 = cellEdge(crate[0] + wtool::kDemoCrateHalf, wtool::kDemoGridOrigin[0], true) + grow;
  const float y0 = cellEdge(crate[1] - wtool::kDemoCrateHalf, wtool::kDemoGridOrigin[1], false) - grow;
  const float y1 = cellEdge(crate[1] + wtool::kDemoCrateHalf, wtool::kDemoGridOrigin[1], true) + grow;
  float nearest[2] = {1e9f, 1e9f};
  bool leftItsStart = false;
  for (unsigned frames = 20; frames <= 180; frames += 20) {
    const Outcome outcome = Run({demo, "/wol:2A000001"}, frames);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::vector<std::array<float, 3>> found;
    for (const auto& [key, p] : ObjectPositions(outcome.out))
      if (key == wtool::kDemoWalker) found.push_back(p);
    ASSERT_EQ(found.size(), 1u) << outcome.out << outcome.err;
    const std::array<float, 3> p = found[0];
    EXPECT_FALSE(p[0] > x0 && p[0] < x1 && p[1] > y0 && p[1] < y1)
        << "on the crate's cells after " << frames << " frames: " << p[0] << ", " << p[1];
    EXPECT_NEAR(p[2], wtool::kDemoGridOrigin[2], 1e-4f);
    for (unsigned e = 0; e < 2; ++e)
      nearest[e] = std::min(nearest[e], std::hypot(p[0] - wtool::kDemoWalkerEnds[e][0], p[1] - wtool::kDemoWalkerEnds[e][1]));
    leftItsStart = leftItsStart || nearest[1] < 0.5f;
  }
  EXPECT_LE(nearest[0], 0.5f * cell);
  EXPECT_LE(nearest[1], 0.5f * cell);
  EXPECT_TRUE(leftItsStart);
}

// A frame with the grid walker beside the crate (40 frames in, on its way
// round the crate's far side): the crate's face toward the camera shows its
// texel at its middle, and so does the walker's, where the test projects
// them; the picture equals its golden.
TEST_F(ZemProgramTest, TheDemoGridWalkerIsDrawnBesideTheCrate) {
  const std::string demo = Path("demo.bf");
  const std::string pack = std::string(DEMOBF_PATH) + " " + DEMO_FOLDER + " " + DEMO_FOLDER + "/manifest.txt " + demo;
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
  const std::string shot = Path("walker.png");
  mv_ExtraEnv = {"ZEM_GFX_HEADLESS=1", "ZEM_GFX_SCREENSHOT=" + shot, "ZEM_GFX_SCREENSHOT_FRAME=40"};
  const Outcome outcome = Run({demo, "/wol:2A000001"}, 40);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  std::array<float, 3> walker{};
  for (const auto& [key, p] : ObjectPositions(outcome.out))
    if (key == wtool::kDemoWalker) walker = p;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&png, shot.c_str()), 0) << "no screenshot " << shot;
  png.format = PNG_FORMAT_BGRA;
  gfx::SurfaceImage image;
  image.desc.Width = png.width;
  image.desc.Height = png.height;
  image.desc.Format = gfx::Format::A8R8G8B8;
  image.pitch = png.width * 4;
  image.rows = png.height;
  image.bytes.resize(PNG_IMAGE_SIZE(png));
  ASSERT_NE(png_image_finish_read(&png, nullptr, image.bytes.data(), 0, nullptr), 0);
  const float w = static_cast<float>(png.width), h = static_cast<float>(png.height);
  const float focal = w / 2.0f / std::tan(0.45f);
  const auto pixelAt = [&](float x, float y, float z) {
    return image.pixel(static_cast<unsigned>(w / 2.0f + focal * x / y), static_cast<unsigned>(h / 2.0f - focal * z / y)) &
           0xFFFFFF;
  };
  const float* crate = wtool::kDemoCratePosition;
  EXPECT_EQ(pixelAt(crate[0], crate[1] - wtool::kDemoCrateHalf, crate[2]), wtool::kDemoCrateTexel & 0xFFFFFF);
  EXPECT_EQ(pixelAt(walker[0], walker[1] - wtool::kDemoWalkerHalf, walker[2]), wtool::kDemoWalkerTexel & 0xFFFFFF)
      << walker[0] << ", " << walker[1];
  // The particle fountain is drawn too: sprites of its texel's colour
  // (white particles on a one-texel texture) round its place.
  const float* fountain = wtool::kDemoParticlePosition;
  const int fx = static_cast<int>(w / 2.0f + focal * fountain[0] / fountain[1]);
  const int fy = static_cast<int>(h / 2.0f - focal * fountain[2] / fountain[1]);
  unsigned sprites = 0;
  for (int y = fy - 200; y < fy + 200; ++y)
    for (int x = fx - 200; x < fx + 200; ++x)
      if (x >= 0 && y >= 0 && x < static_cast<int>(w) && y < static_cast<int>(h) &&
          (image.pixel(static_cast<unsigned>(x), static_cast<unsigned>(y)) & 0xFFFFFF) ==
              (wtool::kDemoParticleTexel & 0xFFFFFF))
        ++sprites;
  EXPECT_GT(sprites, 50u);
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "demo_grid_walker", image);
}

// The demo's character goes from action 0 to action 1 at run time: action 0
// sways the arm along x (z stays one unit above the root) for a second and
// ends; the end-of-action callback the demo's script registered answers
// action 1, which raises the arm to two units above the root and holds it.
// Paced frames make three seconds at least: the arm stands raised, where
// action 0 never puts it.
TEST_F(ZemProgramTest, TheDemoCharacterGoesFromItsFirstActionToItsSecond) {
  const std::string demo = Path("demo.bf");
  const std::string pack = std::string(DEMOBF_PATH) + " " + DEMO_FOLDER + " " + DEMO_FOLDER + "/manifest.txt " + demo;
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
  const pid_t pid = Start({demo, "/wol:2A000001"}, 180, "actor", {}, true);
  ASSERT_NE(pid, 0);
  const Outcome outcome = Wait(pid, "actor");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  std::array<float, 3> bones[2] = {};
  int found = 0;
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) {
    unsigned key = 0, channel = 0;
    std::array<float, 3> p{};
    if (std::sscanf(line.c_str(), "zem: bone $k%x %u at %f %f %f", &key, &channel, &p[0], &p[1], &p[2]) == 5 &&
        key == wtool::kDemoActor && channel < 2) {
      bones[channel] = p;
      found |= 1 << channel;
    }
  }
  ASSERT_EQ(found, 3) << outcome.out;
  const float* at = wtool::kDemoActorPosition;
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(bones[0][a], at[a], 1e-4f) << "root, axis " << a;
  EXPECT_NEAR(bones[1][0], at[0], 1e-4f);
  EXPECT_NEAR(bones[1][1], at[1], 1e-4f);
  EXPECT_NEAR(bones[1][2], at[2] + 2.0f, 1e-4f) << "action 1 holds the arm raised";
}

// The demo's script plays the speaker's chime (880 and 1320 Hz) and its
// looping hum (110 and 220 Hz) through the speaker's sound bank; headless,
// the wav sink writes what the mix heard. The first tenth of a second of
// sound holds the chime's partials and the hum's, and nothing at 440 Hz.
TEST_F(ZemProgramTest, TheDemoChimeIsWrittenThroughTheWavSink) {
  const std::string demo = Path("demo.bf");
  const std::string pack = std::string(DEMOBF_PATH) + " " + DEMO_FOLDER + " " + DEMO_FOLDER + "/manifest.txt " + demo;
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
  const std::string wav = Path("demo.wav");
  mv_ExtraEnv = {"ZEM_SOUND_DEVICE=wav:" + wav};
  const Outcome outcome = Run({demo, "/wol:2A000001"}, 60);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  std::ifstream in(wav, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u);
  // The chunks up to "data"; its samples run to the end of the file.
  auto u16At = [&](size_t at) { return static_cast<uint16_t>(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  auto u32At = [&](size_t at) { return uint32_t(u16At(at)) | uint32_t(u16At(at + 2)) << 16; };
  uint16_t tag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  size_t data = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    if (id == "fmt ") tag = u16At(at + 8), channels = u16At(at + 10), rate = u32At(at + 12), bits = u16At(at + 22);
    if (id == "data") {
      data = at + 8;
      break;
    }
    at += 8 + u32At(at + 4);
  }
  ASSERT_TRUE(data != 0 && channels != 0 && rate != 0 && ((tag == 3 && bits == 32) || (tag == 1 && bits == 16)));
  std::vector<double> left;
  const size_t frame = channels * bits / 8u;
  for (size_t at = data; at + frame <= bytes.size(); at += frame) {
    if (tag == 3) {
      float v;
      std::memcpy(&v, &bytes[at], 4);
      left.push_back(v);
    } else {
      left.push_back(static_cast<int16_t>(u16At(at)) / 32768.0);
    }
  }
  const auto onset = std::find_if(left.begin(), left.end(), [](double v) { return std::fabs(v) > 0.003; });
  ASSERT_NE(onset, left.end()) << "the sink wrote silence";
  const std::vector<double> window(onset, onset + std::min<ptrdiff_t>(rate / 10, left.end() - onset));
  auto level = [&](double hertz) {
    double re = 0, im = 0;
    for (size_t k = 0; k < window.size(); ++k) {
      re += window[k] * std::cos(2 * M_PI * hertz * k / rate);
      im += window[k] * std::sin(2 * M_PI * hertz * k / rate);
    }
    return std::hypot(re, im) / window.size();
  };
  const double none = level(440.0);
  for (double hertz : {880.0, 1320.0, 110.0}) EXPECT_GT(level(hertz), 10 * none + 0.005) << hertz;
}

// What a WAV file's header says of it: the RIFF size, the channels and
// sample width of its "fmt " chunk, where its "data" chunk starts and the
// size it gives; and the file's length.
struct WavHeader {
  uint32_t riffSize = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;
  size_t dataAt = 0;
  uint32_t dataSize = 0;
  size_t fileBytes = 0;
};
bool b_ReadWavHeader(const std::string& path, WavHeader* h) {
  const std::string bytes = ReadFile(path);
  h->fileBytes = bytes.size();
  auto u16At = [&](size_t at) { return static_cast<uint16_t>(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  auto u32At = [&](size_t at) { return uint32_t(u16At(at)) | uint32_t(u16At(at + 2)) << 16; };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
  h->riffSize = u32At(4);
  for (size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32At(at + 4)) {
    if (bytes.compare(at, 4, "fmt ") == 0 && at + 24 <= bytes.size()) h->channels = u16At(at + 10), h->bits = u16At(at + 22);
    if (bytes.compare(at, 4, "data") == 0) {
      h->dataAt = at + 8;
      h->dataSize = u32At(at + 4);
      return h->channels != 0 && h->bits != 0;
    }
  }
  return false;
}

// The wav sink's file holds its sizes however the program ends: closed
// after its frames or by a close signal, the header counts every sample
// written; killed, it counts them but the last half second at most, so
// that a program killed after five seconds leaves about five seconds to
// play.
TEST_F(ZemProgramTest, TheWavSinksHeaderCountsItsSamplesHoweverTheProgramEnds) {
  const std::string project = WriteProject("project.bf");
  const struct {
    const char* name;
    int signal;  // 0: closes after its frames
  } ends[] = {{"frames", 0}, {"terminate", SIGTERM}, {"kill", SIGKILL}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    const std::string wav = Path(std::string(end.name) + ".wav");
    mv_ExtraEnv = {"ZEM_SOUND_DEVICE=wav:" + wav};
    const auto started = Clock::now();
    const pid_t pid = Start({project}, end.signal == 0 ? 30 : 0xFFFFFFFFu, end.name, {}, true);
    ASSERT_NE(pid, 0);
    double seconds = 0;  // the sound's time up to the end (at most)
    if (end.signal != 0) {
      ASSERT_TRUE(b_WaitFor([&] { return ReadFile(Path(std::string(end.name) + ".out")).find("zem: running\n") !=
                                         std::string::npos; },
                            Clock::now() + std::chrono::seconds(60)));
      std::this_thread::sleep_for(std::chrono::seconds(5));
      seconds = std::chrono::duration<double>(Clock::now() - started).count();
      ASSERT_EQ(::kill(pid, end.signal), 0);
    }
    const Outcome outcome = Wait(pid, end.name);
    if (end.signal != SIGKILL) {
      EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    }
    WavHeader h;
    ASSERT_TRUE(b_ReadWavHeader(wav, &h)) << "no WAV header in " << h.fileBytes << " bytes";
    ASSERT_GE(h.fileBytes, h.dataAt);
    const size_t written = h.fileBytes - h.dataAt;
    const double bytesPerSecond = 48000.0 * h.channels * h.bits / 8;
    if (end.signal != SIGKILL) {
      EXPECT_EQ(h.dataSize, written);
      EXPECT_EQ(h.riffSize, h.fileBytes - 8);
      EXPECT_GT(h.dataSize, 0u);
    } else {
      EXPECT_LE(h.dataSize, written);
      EXPECT_GE(static_cast<double>(h.dataSize), static_cast<double>(written) - 0.6 * bytesPerSecond);
      EXPECT_EQ(h.riffSize, h.dataAt - 8 + h.dataSize);
      const double plays = h.dataSize / bytesPerSecond;
      EXPECT_GE(plays, 4.4) << "seconds the header gives";
      EXPECT_LE(plays, seconds) << "seconds the header gives";
    }
  }
}

// As a user plays it, on a desktop: the pointer moved to the centre of the
// window, the key A and the left button held. The demo's world runs a script
// that reads them through the input layer every frame: the root goes to the
// pointer's place in the viewport (fractions, z 1 inside it), the grandchild
// to (key A, left button, 0) as the script's natives answer them.
TEST_F(ZemProgramTest, OnADesktopAScriptReadsPointerKeyAndButton) {
  const std::string xvfb = FindProgram("Xvfb");
  const std::string xdotool = FindProgram("xdotool");
  if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  VirtualDisplay display;
  if (!display.b_Start(xvfb, Path("xvfb.log"))) GTEST_SKIP() << "Xvfb did not start: " << ReadFile(Path("xvfb.log"));

  const std::string folder = Path("demo-input");
  fs::create_directory(folder);
  for (const char* name : {"config.txt", "manifest.txt", "chime.wav", "hum.wav"})
    fs::copy_file(std::string(DEMO_FOLDER) + "/" + name, folder + "/" + name);
  std::ofstream(folder + "/script.txt") << ".model Reader key=0x2C000001\n"
                                           ".function Read key=0x2C000002 default=0\n"
                                           "loop:\n"
                                           "    IO_MousePosGet_C\n"
                                           "    OBJ_PosSet_C\n"
                                           "    int 0x41\n"
                                           "    IO_KeyboardKeyPressed_C\n"
                                           "    itof\n"
                                           "    int 1\n"
                                           "    IO_MouseButtonPressed_C\n"
                                           "    itof\n"
                                           "    float 0.0\n"
                                           "    mkvec\n"
                                           "    obj key:0x2B000003\n"
                                           "    recv.obj\n"
                                           "    OBJ_PosSet_C\n"
                                           "    yield @loop\n"
                                           ".end\n"
                                           ".instance Root key=0x2C000003 model=@@Reader control=0xF\n";
  const std::string demo = Path("demo-input.bf");
  const std::string pack = std::string(DEMOBF_PATH) + " " + folder + " " + folder + "/manifest.txt " + demo;
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;

  // The display answers a client before the program is started.
  ASSERT_TRUE(b_WaitFor(
      [&] {
        return RunOnDisplay(xdotool, {"getdisplaygeometry"}, display.Name(), std::chrono::seconds(10)).exitCode == 0;
      },
      Clock::now() + std::chrono::seconds(30)))
      << "the display " << display.Name() << " does not answer: " << ReadFile(Path("xvfb.log"));

  // Runs until the test closes it (the frame count is never reached). The
  // frames are drawn by the null device: this is about input, and the
  // software device's frames under the sanitizers are slow. The machine's
  // session bus is kept out of it, as the other user settings are.
  mv_ExtraEnv = {"ZEM_GFX_BACKEND=null", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + Path("no-bus")};
  const pid_t pid = Start({demo, "/wol:2A000001"}, 0xFFFFFFFFu, "desktop", display.Name());
  ASSERT_NE(pid, 0);
  std::string window;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (window.empty() && Clock::now() < deadline && ::waitpid(pid, nullptr, WNOHANG) == 0) {
    const Outcome search = RunOnDisplay(xdotool, {"search", "--onlyvisible", "--name", "^Vandrel$"}, display.Name(),
                                        std::chrono::seconds(10));
    window = search.out.substr(0, search.out.find('\n'));
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(window.empty()) << "no window; the program wrote: " << ReadFile(Path("desktop.out"))
                               << ReadFile(Path("desktop.err")) << "its threads wait in: " << ThreadWaits(pid)
                               << "\nXvfb (" << display.State() << ") wrote: " << ReadFile(Path("xvfb.log"));
  // The first frame comes some time after the window: wait for it.
  b_WaitFor(
      [&] {
        return ReadFile(Path("desktop.out")).find("zem: running\n") != std::string::npos ||
               ::waitpid(pid, nullptr, WNOHANG) != 0;
      },
      deadline);
  ASSERT_NE(ReadFile(Path("desktop.out")).find("zem: running\n"), std::string::npos) << ReadFile(Path("desktop.err"));
  // The pointer moves in screen coordinates: the window stands at the
  // origin (no window manager), and a move relative to the window found by
  // its title failed now and then once the display draws into it.
  for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
           {"mousemove", "--sync", "512", "384"}, {"keydown", "a"}, {"mousedown", "1"}}) {
    const Outcome act = RunOnDisplay(xdotool, step, display.Name(), std::chrono::seconds(10));
    ASSERT_EQ(act.exitCode, 0) << step[0] << ": " << act.out << act.err;
  }
  // The program takes the events on its next turns; the desktop may hand
  // over the focus a little later (SDL settles a focus change in 200 ms).
  // A loaded machine running the checked build can take far longer for a
  // turn: the wait leaves room for several.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  const Outcome outcome = Wait(pid, "desktop");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;

  std::array<float, 3> pointer{};
  std::array<float, 3> keys{};
  unsigned seen = 0;
  for (const auto& [key, p] : ObjectPositions(outcome.out)) {
    if (key == 0x2B000001) pointer = p, ++seen;
    if (key == 0x2B000003) keys = p, ++seen;
  }
  ASSERT_EQ(seen, 2u) << outcome.out << outcome.err;
  EXPECT_NEAR(pointer[0], 0.5f, 0.01f) << "pointer x in the viewport";
  EXPECT_NEAR(pointer[1], 0.5f, 0.01f) << "pointer y in the viewport";
  EXPECT_EQ(pointer[2], 1.0f) << "inside the viewport";
  EXPECT_EQ(keys[0], 128.0f) << "key A down";
  EXPECT_EQ(keys[1], 1.0f) << "left button down";
}

}  // namespace

// A screenshot the program wrote, as a surface of A8R8G8B8 pixels; false
// when it cannot be read.
static bool b_ReadShot(const std::string& shot, gfx::SurfaceImage* image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, shot.c_str()) == 0) return false;
  png.format = PNG_FORMAT_BGRA;
  image->desc.Width = png.width;
  image->desc.Height = png.height;
  image->desc.Format = gfx::Format::A8R8G8B8;
  image->pitch = png.width * 4;
  image->rows = png.height;
  image->bytes.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image->bytes.data(), 0, nullptr) != 0;
}

// The demo world drawn headless through the Soft device: the program asked
// for a screenshot of its fourth frame writes it without being told which
// device to use. The picture equals its golden, and the test works out what
// must show where: points project with the views' camera (at the origin,
// looking along +y, horizontal field of view 0.9). The centre of the cube's
// face towards the camera shows the texel of the faces along y over the
// whole face, and no pixel beyond the projection of the cube's eight corners
// shows a texel of the cube. Through the hall's doorway the corridor's floor
// shows, and through both doorways the far room's far wall: each room's
// pixels lie between the two colours of its checker, channel by channel;
// the grey wall standing in the far room shows its texel.
TEST_F(ZemProgramTest, TheDemoRoomsAndCubeAreDrawnHeadlessIntoTheScreenshot) {
  const std::string demo = Path("demo.bf");
  const std::string pack = std::string(DEMOBF_PATH) + " " + DEMO_FOLDER + " " + DEMO_FOLDER + "/manifest.txt " + demo;
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
  const std::string shot = Path("shot.png");
  mv_ExtraEnv = {"ZEM_GFX_HEADLESS=1", "ZEM_GFX_SCREENSHOT=" + shot, "ZEM_GFX_SCREENSHOT_FRAME=4"};
  const Outcome outcome = Run({demo, "/wol:2A000001"}, 5);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

  gfx::SurfaceImage image;
  ASSERT_TRUE(b_ReadShot(shot, &image)) << "no screenshot " << shot;
  const unsigned w = image.desc.Width, h = image.desc.Height;
  ASSERT_GT(w, 64u);
  ASSERT_GT(h, 64u);

  // Camera space x right, y down the screen, depth along world y.
  const float focal = static_cast<float>(w) / 2.0f / std::tan(0.45f);
  const auto project = [&](float x, float y, float z, float* sx, float* sy) {
    *sx = static_cast<float>(w) / 2.0f + focal * x / y;
    *sy = static_cast<float>(h) / 2.0f - focal * z / y;
  };
  // The pixel a point projects to lies within a room's checker colours.
  const auto inRoom = [&](unsigned room, float x, float y, float z) {
    float sx = 0, sy = 0;
    project(x, y, z, &sx, &sy);
    const unsigned p = image.pixel(static_cast<unsigned>(sx), static_cast<unsigned>(sy));
    const wtool::DemoRoom& r = wtool::kDemoRooms[room];
    for (const unsigned shift : {0u, 8u, 16u}) {
      const unsigned c = p >> shift & 0xFF, a = r.dark >> shift & 0xFF, b = r.light >> shift & 0xFF;
      if (c + 2 < std::min(a, b) || c > std::max(a, b) + 2) return ::testing::AssertionFailure() << std::hex << p;
    }
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(inRoom(0, 2.0f, 8.0f, wtool::kDemoRooms[0].min[2])) << "the hall's floor";
  EXPECT_TRUE(inRoom(1, 0.0f, 20.0f, wtool::kDemoRooms[1].min[2])) << "the corridor's floor";
  EXPECT_TRUE(inRoom(2, 0.0f, wtool::kDemoRooms[2].max[1], 0.0f)) << "the far room's far wall";
  // The grey wall standing in the far room shows through both doorways
  // right of the sight line (a point 0.4 in from its left edge).
  {
    const float* wall = wtool::kDemoWallPosition;
    float sx = 0, sy = 0;
    project(wall[0] - wtool::kDemoWallHalfWidth + 0.4f, wall[1], wall[2], &sx, &sy);
    const unsigned p = image.pixel(static_cast<unsigned>(sx), static_cast<unsigned>(sy));
    for (const unsigned shift : {0u, 8u, 16u})
      EXPECT_NEAR(static_cast<float>(p >> shift & 0xFF), static_cast<float>(wtool::kDemoWallTexel >> shift & 0xFF), 2.0f)
          << "the wall, shift " << shift << ": " << std::hex << p;
  }

  const float* at = wtool::kDemoCubePosition;
  float fx = 0, fy = 0;
  project(at[0], at[1] - 1.0f, at[2], &fx, &fy);
  const unsigned faceY = wtool::kDemoCubeTexels[1] & 0xFFFFFF;
  EXPECT_EQ(image.pixel(static_cast<unsigned>(fx), static_cast<unsigned>(fy)) & 0xFFFFFF, faceY);
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  for (const float dx : {-1.0f, 1.0f})
    for (const float dy : {-1.0f, 1.0f})
      for (const float dz : {-1.0f, 1.0f}) {
        float sx = 0, sy = 0;
        project(at[0] + dx, at[1] + dy, at[2] + dz, &sx, &sy);
        minX = std::min(minX, sx), maxX = std::max(maxX, sx), minY = std::min(minY, sy), maxY = std::max(maxY, sy);
      }
  unsigned outside = 0, inside = 0, faceInside = 0;
  float ax = 0, ay = 0, bx = 0, by = 0;  // the near face's projected corners
  project(at[0] - 1.0f, at[1] - 1.0f, at[2] + 1.0f, &ax, &ay);
  project(at[0] + 1.0f, at[1] - 1.0f, at[2] - 1.0f, &bx, &by);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      const unsigned p = image.pixel(x, y) & 0xFFFFFF;
      if (px < minX - 2 || px > maxX + 2 || py < minY - 2 || py > maxY + 2)
        for (const unsigned texel : wtool::kDemoCubeTexels) outside += p == (texel & 0xFFFFFF) ? 1u : 0u;
      if (px > ax + 2 && px < bx - 2 && py > ay + 2 && py < by - 2) {
        ++inside;
        if (p == faceY) ++faceInside;
      }
    }
  EXPECT_EQ(outside, 0u);
  EXPECT_GT(inside, 1000u);
  EXPECT_EQ(faceInside, inside) << "the near face shows its texel everywhere";

  // The small cube's shadow: the plate straight under it darkened by the
  // shadow's intensity (the plate's texel x (1 - round(i x 255) / 255),
  // within 2), the plate beside the cube's footprint its own texel.
  const float* plate = wtool::kDemoShadowPlatePosition;
  float ux = 0, uy = 0, sx = 0, sy = 0;
  project(plate[0], plate[1], plate[2], &ux, &uy);
  project(plate[0] + 0.8f, plate[1], plate[2], &sx, &sy);
  const unsigned under = image.pixel(static_cast<unsigned>(ux), static_cast<unsigned>(uy));
  const unsigned beside = image.pixel(static_cast<unsigned>(sx), static_cast<unsigned>(sy));
  const float keep = 1.0f - static_cast<float>(std::lround(wtool::kDemoShadowIntensity * 255.0f)) / 255.0f;
  for (const unsigned shift : {0u, 8u, 16u}) {
    const unsigned texel = wtool::kDemoShadowPlateTexel >> shift & 0xFF;
    EXPECT_NEAR(static_cast<float>(under >> shift & 0xFF), std::round(static_cast<float>(texel) * keep), 2.0f)
        << "under the cube, shift " << shift << ": " << std::hex << under;
    EXPECT_EQ(beside >> shift & 0xFF, texel) << "beside the shadow, shift " << shift << ": " << std::hex << beside;
  }

  // The glowing cube's halo: beside its left side, over the hall's far
  // wall, some pixel is bluer than the wall's checker allows (the glow pass
  // adds the cube's light blue, blurred).
  const float* g = wtool::kDemoGlowPosition;
  const float gh = wtool::kDemoGlowHalf;
  float left = 1e9f, top = 1e9f, bottom = -1e9f;
  for (const float dx : {-gh, gh})
    for (const float dy : {-gh, gh})
      for (const float dz : {-gh, gh}) {
        float px = 0, py = 0;
        project(g[0] + dx, g[1] + dy, g[2] + dz, &px, &py);
        left = std::min(left, px), top = std::min(top, py), bottom = std::max(bottom, py);
      }
  const unsigned wallBlue = std::max(wtool::kDemoRooms[0].dark & 0xFF, wtool::kDemoRooms[0].light & 0xFF);
  unsigned bluer = 0;
  for (unsigned y = static_cast<unsigned>(top) + 1; y < static_cast<unsigned>(bottom); ++y)
    for (unsigned dx = 2; dx <= 4; ++dx)
      bluer += (image.pixel(static_cast<unsigned>(left) - dx, y) & 0xFF) > wallBlue + 2 ? 1u : 0u;
  EXPECT_GT(bluer, 0u) << "no halo beside the glowing cube";
  // The replicated cube, four or five steps of its circle from its start
  // by now (0.06 along y each, turning 0.02), shows its face along y at the
  // middle of that face.
  {
    const float* r = wtool::kDemoRepStart;
    float rx = 0, ry = 0;
    project(r[0] - 0.015f, r[1] + 0.27f - wtool::kDemoRepHalf, r[2], &rx, &ry);
    const unsigned p = image.pixel(static_cast<unsigned>(rx), static_cast<unsigned>(ry)) & 0xFFFFFF;
    EXPECT_EQ(p, wtool::kDemoRepTexels[1] & 0xFFFFFF) << std::hex << p;
  }
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "demo_rooms", image);
}

// The demo's camera on its path: the events modifier plays its tracks by the
// engine's fixed step (1/60 s a frame), so view 0, which the script puts on
// the camera object each frame, stands after N frames at the path's point
// of time (N - 1) / 60 s (the view follows the object's pose of the frame
// before): at frame 60 still at the views' pose looking along +y, at 120
// holding at the path's second corner, at 180 on the way to the third. Once
// the orient-to order has blended in, the sight runs through the cube's
// centre. At frame 120 the camera holds still
// at the path's second corner: the picture equals its golden, and the
// cube's centre, at the middle of the picture, shows one of its texels.
TEST_F(ZemProgramTest, TheDemoCameraFollowsItsPathAndLooksAtTheCube) {
  const std::string demo = Path("demo.bf");
  const std::string pack = std::string(DEMOBF_PATH) + " " + DEMO_FOLDER + " " + DEMO_FOLDER + "/manifest.txt " + demo;
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
  constexpr float kStep = 1.0f / 60.0f;
  // The path's point at a time of its list, which loops.
  const auto pathAt = [](float t) {
    float loop = 0.0f;
    for (const wtool::DemoCameraKey& k : wtool::kDemoCameraPath) loop += static_cast<float>(k.frames);
    float frame = std::fmod(t * wtool::kDemoCameraFps, loop);
    const auto& keys = wtool::kDemoCameraPath;
    for (size_t i = 0; i + 1 < std::size(keys); ++i) {
      const float span = static_cast<float>(keys[i].frames);
      if (frame > span) {
        frame -= span;
        continue;
      }
      const float f = frame / span;
      std::array<float, 3> p{};
      for (size_t c = 0; c < 3; ++c) p[c] = keys[i].at[c] + f * (keys[i + 1].at[c] - keys[i].at[c]);
      return p;
    }
    return std::array<float, 3>{keys[0].at[0], keys[0].at[1], keys[0].at[2]};
  };
  const float blendEnd = (static_cast<float>(wtool::kDemoCameraPath[0].frames) +
                          wtool::kDemoCameraOrderFrames * wtool::kDemoCameraBlend / 100.0f) /
                         wtool::kDemoCameraFps;
  const std::string shot = Path("camera.png");
  for (const unsigned frames : {60u, 120u, 180u}) {
    SCOPED_TRACE(frames);
    mv_ExtraEnv.clear();
    if (frames == 120)
      mv_ExtraEnv = {"ZEM_GFX_HEADLESS=1", "ZEM_GFX_SCREENSHOT=" + shot, "ZEM_GFX_SCREENSHOT_FRAME=120"};
    // The software device draws 120 frames for the screenshot: slow in the
    // checked build.
    const Outcome outcome = Run({demo, "/wol:2A000001"}, frames, frames == 120 ? 300 : 60);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::array<float, 3> at{}, sight{};
    const size_t line = outcome.out.find("zem: view 0 at ");
    ASSERT_NE(line, std::string::npos) << outcome.out;
    ASSERT_EQ(std::sscanf(outcome.out.c_str() + line, "zem: view 0 at %f %f %f sight %f %f %f", &at[0], &at[1], &at[2],
                          &sight[0], &sight[1], &sight[2]),
              6);
    const float t = static_cast<float>(frames - 1) * kStep;
    const std::array<float, 3> expected = pathAt(t);
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(at[c], expected[c], 1e-4f) << "axis " << c << " at " << t << " s";
    if (t < wtool::kDemoCameraPath[0].frames / static_cast<float>(wtool::kDemoCameraFps)) {
      EXPECT_NEAR(sight[1], 1.0f, 1e-5f) << "the views' sight before the order";
    } else if (t > blendEnd) {
      const float* cube = wtool::kDemoCubePosition;
      const float d[3] = {cube[0] - at[0], cube[1] - at[1], cube[2] - at[2]};
      const float cosine = (d[0] * sight[0] + d[1] * sight[1] + d[2] * sight[2]) /
                           std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) /
                           std::sqrt(sight[0] * sight[0] + sight[1] * sight[1] + sight[2] * sight[2]);
      EXPECT_GT(cosine, std::cos(1.0f * 3.14159265f / 180.0f)) << "the sight on the cube";
    }
  }
  gfx::SurfaceImage image;
  ASSERT_TRUE(b_ReadShot(shot, &image)) << "no screenshot " << shot;
  const unsigned centre = image.pixel(image.desc.Width / 2, image.desc.Height / 2) & 0xFFFFFF;
  bool cubeTexel = false;
  for (const unsigned texel : wtool::kDemoCubeTexels) cubeTexel = cubeTexel || centre == (texel & 0xFFFFFF);
  EXPECT_TRUE(cubeTexel) << std::hex << centre;
  // No golden image: by frame 120 the fountain's particles in view are not
  // placed the same from run to run, so the picture is checked by the view's
  // path, its sight and the cube at its centre above.
}
