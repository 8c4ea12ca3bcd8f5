/*
 * Checks the system helpers that answer questions about the running process: its executable's name
 * and the paths built from it, the loaded modules, which memory ranges can be read or written, and
 * whether a thread is alive. The name and macro tests replace the executable path with their own
 * strings and run them through tables of cases, and their fixture takes the replacement away after
 * each test. The module, memory and thread tests use the real process instead, with its own code
 * address, pages they map and protect, and a thread they start and join.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/file_error.h"
#include "platform/sys/locks.h"
#include "wisp/system/modules.h"
#include "wisp/system/path_macros.h"
#include "wisp/system/probes.h"

namespace {

// The replaced path is process-wide state. Null restores the real one, which the test of the
// program's own name relies on whatever ran before it.
class WispExecutable : public testing::Test {
 protected:
  void TearDown() override { Wisp::OverrideExecutablePath(nullptr); }
};

TEST_F(WispExecutable, NameTable) {
  struct Case {
    const char* path;
    u32 length;
    const char* name;
  };
  // Both kinds of slash end a folder, whichever comes last. The length counts the terminator: 5
  // leaves room for "prog", 9 just holds "game.exe", and 1 holds only the terminator.
  const Case cases[] = {
      {"C:\\Games\\game.exe", 260, "game.exe"},
      {"/usr/local/bin/program.exe", 5, "prog"},
      {"/a/b\\c/tool", 64, "tool"},
      {"c:\\x/y\\tool.bin", 64, "tool.bin"},
      {"name.only", 64, "name.only"},
      {"/dir/", 64, ""},
      {"/x/game.exe", 1, ""},
      {"/x/game.exe", 9, "game.exe"},
  };
  for (const Case& c : cases) {
    Wisp::OverrideExecutablePath(c.path);
    char buffer[300];
    // Filled with a letter so that a missing terminator shows up as extra text in the comparison.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(Wisp::GetExecutableName(buffer, c.length), buffer);
    EXPECT_STREQ(buffer, c.name) << c.path << " " << c.length;
  }
  // With length 0 not even a terminator may be written.
  char untouched[4] = {'a', 'b', 'c', 0};
  Wisp::GetExecutableName(untouched, 0);
  EXPECT_STREQ(untouched, "abc");
}

TEST_F(WispExecutable, TheProgramsOwnName) {
  char buffer[64];
  EXPECT_STREQ(Wisp::GetExecutableName(buffer, sizeof buffer), "wisp_tests");
}

TEST_F(WispExecutable, PathMacroTable) {
  struct Case {
    const char* executable;
    const char* input;
    const char* output;
  };
  // The name stops at its first dot, so "game.v2.exe" gives "game" and ".hidden" gives nothing.
  // Macro letters work in both cases. A dollar sign that starts no known macro stays as it is: in
  // "$$N" the first is kept and the second begins the macro.
  const Case cases[] = {
      {"C:\\Games\\game.exe", "$Nx.log", "gamex.log"},
      {"C:\\Games\\game.exe", "$$N", "$game"},
      {"C:\\Games\\game.exe", "a$q", "a$q"},
      {"C:\\Games\\game.exe", "logs/$n_$p.txt", "logs/game_win32.txt"},
      {"C:\\Games\\game.exe", "$P$N", "win32game"},
      {"C:\\Games\\game.exe", "end$", "end$"},
      {"C:\\Games\\game.exe", "", ""},
      {"/bin/tool", "$N.log", "tool.log"},
      {"/bin/game.v2.exe", "$N", "game"},
      {"/bin/.hidden", "[$N]", "[]"},
  };
  for (const Case& c : cases) {
    Wisp::OverrideExecutablePath(c.executable);
    char out[64];
    EXPECT_EQ(Wisp::ExpandPathMacros(c.input, out, sizeof out), out) << c.input;
    EXPECT_STREQ(out, c.output) << c.input;
  }
}

// The result with its terminator must fit; when it does not, the output
// holds the part that fits, terminated.
TEST_F(WispExecutable, PathMacroLimits) {
  Wisp::OverrideExecutablePath("/games/game.exe");
  char out[16];
  EXPECT_EQ(Wisp::ExpandPathMacros("$N.log", out, 9), out);  // "game.log" and its terminator
  EXPECT_STREQ(out, "game.log");
  // Eight bytes hold seven characters and the terminator, so the last letter is lost and the call
  // reports failure.
  EXPECT_EQ(Wisp::ExpandPathMacros("$N.log", out, 8), nullptr);
  EXPECT_STREQ(out, "game.lo");
  // The cut may fall inside an expanded macro: "x", one letter of the name and the terminator fill
  // the three bytes.
  EXPECT_EQ(Wisp::ExpandPathMacros("x$N", out, 3), nullptr);
  EXPECT_STREQ(out, "xg");
  EXPECT_EQ(Wisp::ExpandPathMacros(nullptr, out, sizeof out), nullptr);
  EXPECT_EQ(Wisp::ExpandPathMacros("a", out, 0), nullptr);
}

TEST(WispRootedPath, PrefixFolderAndSeparator) {
  EXPECT_STREQ(Wisp::MakeRootedPath("disk:", "data/levels"), "disk:data/levels\\");
  char current[4096];
  ASSERT_NE(getcwd(current, sizeof current), nullptr);
  const std::string expected = std::string("pre") + current + "\\";
  // Compared with a std::string, so this checks the text. A null or empty folder stands for the
  // current directory.
  EXPECT_EQ(Wisp::MakeRootedPath("pre", nullptr), expected);
  EXPECT_EQ(Wisp::MakeRootedPath("pre", ""), expected);
  const char* first = Wisp::MakeRootedPath(nullptr, "a");
  EXPECT_STREQ(first, "a\\");
  // Both sides are plain pointers here, so this compares addresses and not text.
  EXPECT_EQ(Wisp::MakeRootedPath(nullptr, "b"), first);  // one buffer, overwritten
  EXPECT_STREQ(first, "b\\");
}

// Kept out of line so that it has a body of its own, whose address is a known point inside the
// program's code.
[[gnu::noinline]] int CodeOfThisTest() { return 7; }

struct SeenModule {
  std::string name;
  u32 base, size;
};

// user is the vector to fill. The name is copied into a string, so it does not depend on the
// walk's own storage later on.
void Collect(const char* name, u32 base, u32 size, void* user) {
  static_cast<std::vector<SeenModule>*>(user)->push_back({name, base, size});
}

TEST(WispModules, WalkFindsTheProgramAndItsLibraries) {
  std::vector<SeenModule> modules;
  ASSERT_TRUE(Wisp::EnumerateModules(&Collect, &modules));
  ASSERT_GE(modules.size(), 2u);
  const std::string& program = modules[0].name;
  // "/wisp_tests" has 11 characters. The program itself must be the first module reported.
  EXPECT_EQ(program.substr(program.size() - 11), "/wisp_tests");
  // The program is not position-independent: its code lies below 4 GiB and
  // the low 32 bits of its base are the base.
  const auto code = reinterpret_cast<std::uintptr_t>(&CodeOfThisTest);
  // Checked before the offset, since the unsigned subtraction would wrap if the code lay below the
  // base.
  EXPECT_GE(code, modules[0].base);
  EXPECT_LT(code - modules[0].base, modules[0].size);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Wisp::GetInstanceHandle()), modules[0].base);
  EXPECT_EQ(Wisp::GetModuleBaseForStackWalk(nullptr, code), modules[0].base);
  EXPECT_EQ(Wisp::GetModuleBaseForStackWalk(nullptr, 0), 0u);
  bool libc = false;
  for (const SeenModule& m : modules) libc = libc || m.name.find("libc.so") != std::string::npos;
  EXPECT_TRUE(libc);
  EXPECT_FALSE(Wisp::EnumerateModules(nullptr, nullptr));
}

// Modules carry no version block here, so the stack-walk library counts as old.
TEST(WispModules, NoVersionBlocks) {
  // Junk values show that both outputs are set to 0 even though the call returns 0.
  u32 most = 0xDEAD;
  u32 least = 0xBEEF;
  EXPECT_EQ(Wisp::GetModuleVersion("libc.so.6", &most, &least), 0u);
  EXPECT_EQ(most, 0u);
  EXPECT_EQ(least, 0u);
  EXPECT_TRUE(Wisp::IsOldDbgHelp());
}

TEST(WispMemoryProbe, ReadAndWriteRanges) {
  const long page = sysconf(_SC_PAGESIZE);
  // The three pages are mapped as one block so that a range can run from one kind of access into
  // the next.
  char* pages = static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  char* const writable = pages;
  char* const readOnly = pages + page;
  char* const none = pages + 2 * page;
  std::memset(writable, 0x5A, page);
  ASSERT_EQ(mprotect(readOnly, page, PROT_READ), 0);
  ASSERT_EQ(mprotect(none, page, PROT_NONE), 0);

  struct Case {
    const char* what;
    const void* address;
    std::size_t count;
    u32 badRead, badWrite;
  };
  // A range is bad if any byte of it is. Starting at the last read-only byte, a count of 2 reaches
  // one byte into the inaccessible page. An empty range is never bad, even there.
  const Case cases[] = {
      {"writable page", writable, static_cast<std::size_t>(page), 0, 0},
      {"read-only page", readOnly, static_cast<std::size_t>(page), 0, 1},
      {"inaccessible page", none, 1, 1, 1},
      {"writable into read-only", writable + 100, static_cast<std::size_t>(page), 0, 1},
      {"read-only into inaccessible", readOnly + page - 1, 2, 1, 1},
      {"nothing at all", none, 0, 0, 0},
      {"null", nullptr, 1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Wisp::IsBadReadRange(c.address, c.count), c.badRead) << c.what;
    EXPECT_EQ(Wisp::IsBadWriteRange(c.address, c.count), c.badWrite) << c.what;
  }
  EXPECT_EQ(writable[100], 0x5A);  // nothing was written
  munmap(pages, 3 * page);
}

TEST(WispThreadProbe, ThreadsAliveUntilTheyEnd) {
  // A nonzero error is set first so that the probe's clearing of it can be seen.
  sys::SetLastError(77);
  EXPECT_EQ(Wisp::IsThreadAlive(sys::u32_CurrentThreadId()), 1u);
  EXPECT_EQ(sys::u32_GetLastError(), 0u);
  EXPECT_EQ(Wisp::IsThreadAlive(0), 0u);
  EXPECT_EQ(Wisp::IsThreadAlive(0x7FFFFFF0u), 0u);

  u32 id = 0;
  std::thread worker([&id] { id = sys::u32_CurrentThreadId(); });
  // The join also orders the worker's write to id before the reads below.
  worker.join();
  ASSERT_NE(id, 0u);
  // The kernel lets the thread go shortly after the join returns.
  u32 alive = 1;
  // At most 2000 tries with a sleep of 1 ms each, so a thread that never goes away fails the test
  // and does not hang it.
  for (int i = 0; i < 2000 && alive != 0; ++i) {
    alive = Wisp::IsThreadAlive(id);
    if (alive != 0) Wisp::Sleep(1);
  }
  EXPECT_EQ(alive, 0u);
}

}  // namespace
