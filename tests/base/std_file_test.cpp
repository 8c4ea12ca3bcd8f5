// The engine's file services over temporary folders.

#include "base/files/std_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/config/cfg_text.h"
#include "common/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr u32 kMiB = 1u << 20;

// Global because the idle callback is a plain function without a user pointer, so it has nowhere
// else to store its calls.
std::vector<u32> g_IdleCalls;
void RecordIdle(u32 blocking) { g_IdleCalls.push_back(blocking); }

// Installs the recording idle callback for a scope and puts the previous one
// back.
class IdleRecorder {
 public:
  // The callback is installed before the list is cleared, so each scope starts counting from zero.
  IdleRecorder() : m_Previous(STD_IOSetIdleCallback(RecordIdle)) { g_IdleCalls.clear(); }
  ~IdleRecorder() { STD_IOSetIdleCallback(m_Previous); }

 private:
  STD_tdpfn_IdleCallback m_Previous;
};

// Gives each test its own temporary folder and a cleared error number, since the last error is
// global and would otherwise carry over from the test before.
class StdFiles : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_Folder.Path().empty());
    STD_gi_IOLastError = 0;
  }
  std::string Path(const std::string& name) const { return m_Folder.File(name); }
  void Write(const std::string& name, const std::string& content) const { m_Folder.Write(name, content); }
  std::string Read(const std::string& name) const { return m_Folder.Read(name); }

  zemtest::TempFolder m_Folder{"zem-std"};
  // Refers into m_Folder, which must therefore stay declared before it: members are initialised in
  // declaration order.
  const std::string& m_Root = m_Folder.Path();
};

// Builds a mostly empty file larger than one read piece, then checks the piecewise read, the seek
// modes, and reads that are one byte too long or exactly one piece long.
TEST_F(StdFiles, SparseSixtyMiBFileIsReadInFiftyMiBPieces) {
  const u32 size = 60 * kMiB;
  STD_tt_FileHandle h = STD_h_IOCreateFile(Path("big.bin").c_str());
  ASSERT_NE(h, STD_kInvalidFileHandle);
  // Markers at the start, across the first piece's end and at the very end;
  // everything else stays a hole.
  ASSERT_EQ(STD_b_IOWriteFile(h, "head", 4), 1u);
  // Starting two bytes before the boundary puts "AB" at the end of the first piece and "CD" at the
  // start of the second, so a wrong offset between pieces would show up.
  EXPECT_EQ(STD_i64_IOSeekFile(h, i64_::From(STD_kReadPiece - 2), STD_kSeekBegin).Get(), STD_kReadPiece - 2);
  ASSERT_EQ(STD_b_IOWriteFile(h, "ABCD", 4), 1u);
  EXPECT_EQ(STD_i64_IOSeekFile(h, i64_::From(size - 4), STD_kSeekBegin).Get(), size - 4);
  ASSERT_EQ(STD_b_IOWriteFile(h, "tail", 4), 1u);
  EXPECT_EQ(STD_i64_IOGetFileSize(h).Get(), size);
  STD_IOFlushFile(h);
  STD_IOCloseFile(h);

  h = STD_h_IOOpenReadFile(Path("big.bin").c_str(), 0);
  ASSERT_NE(h, STD_kInvalidFileHandle);
  // The extra byte gives the later read of size + 1 room in the buffer.
  std::vector<u8> data(size + 1);
  {
    IdleRecorder idle;
    ASSERT_EQ(STD_b_IOReadFileSync(h, data.data(), size), 1u);
    EXPECT_EQ(g_IdleCalls, (std::vector<u32>{1, 0, 1, 0}));  // a 50 MiB piece, then 10 MiB
  }
  EXPECT_EQ(std::memcmp(data.data(), "head", 4), 0);
  EXPECT_EQ(std::memcmp(data.data() + STD_kReadPiece - 2, "ABCD", 4), 0);
  EXPECT_EQ(std::memcmp(data.data() + size - 4, "tail", 4), 0);
  // 30 MiB lies in the hole, which the system reads back as zeros.
  EXPECT_EQ(data[30 * kMiB], 0);

  // Seek modes: 4 from the current position, 2 from the end, 1 from the start.
  EXPECT_EQ(STD_i64_IOSeekFile(h, i64_::From(0), STD_kSeekCurrent).Get(), size);
  EXPECT_EQ(STD_i64_IOGetSeekFile(h).Get(), size);
  EXPECT_EQ(STD_i64_IOSeekFile(h, i64_::From(0), STD_kSeekEnd).Get(), size);
  EXPECT_EQ(STD_i64_IOSeekFile(h, i64_::From(-4), STD_kSeekEnd).Get(), size - 4);
  EXPECT_EQ(STD_i64_IOSeekFile(h, i64_::From(10), 0).Get(), 10);  // the system's own "start"
  // An unknown mode and a position before the start both give an absent result instead of a
  // position.
  EXPECT_TRUE(STD_i64_IOSeekFile(h, i64_::From(10), 3).b_IsAbsent());
  EXPECT_TRUE(STD_i64_IOSeekFile(h, i64_::From(-1), STD_kSeekBegin).b_IsAbsent());

  // One byte more than the file holds: the second piece comes up short.
  STD_i64_IOSeekFile(h, i64_::From(0), STD_kSeekBegin);
  {
    IdleRecorder idle;
    // The first 50 MiB arrive, then 10 MiB + 1 are asked for and only 10 MiB exist. The whole call
    // fails, yet the short piece still gets its closing idle call, which makes four.
    EXPECT_EQ(STD_b_IOReadFileSync(h, data.data(), size + 1), 0u);
    EXPECT_EQ(g_IdleCalls.size(), 4u);
  }
  // Up to one piece is a single read.
  STD_i64_IOSeekFile(h, i64_::From(0), STD_kSeekBegin);
  {
    IdleRecorder idle;
    // A length of exactly one piece must not lead to a second, empty read, so one pair of idle
    // calls is expected.
    EXPECT_EQ(STD_b_IOReadFileSync(h, data.data(), STD_kReadPiece), 1u);
    EXPECT_EQ(g_IdleCalls, (std::vector<u32>{1, 0}));
  }
  STD_IOCloseFile(h);
}

TEST_F(StdFiles, OpenModes) {
  // With 1 as the second argument the file must already exist; nothing is created and the error is
  // 2.
  EXPECT_EQ(STD_h_IOOpenWriteFile(Path("w.bin").c_str(), 1), STD_kInvalidFileHandle);
  EXPECT_EQ(STD_gi_IOLastError, 2);
  STD_tt_FileHandle h = STD_h_IOOpenWriteFile(Path("w.bin").c_str(), 0);
  ASSERT_NE(h, STD_kInvalidFileHandle);
  // A successful open also clears the 2 left by the failed one.
  EXPECT_EQ(STD_gi_IOLastError, 0);
  EXPECT_EQ(STD_b_IOWriteFile(h, "0123456789", 10), 1u);
  STD_IOCloseFile(h);

  // Open-or-create keeps the content; write-open without "existing" empties it.
  h = STD_h_IOOpenOrCreateWriteFile(Path("w.bin").c_str(), 0);
  // Writing starts at offset 0, so "ab" replaces "01" and the other eight digits stay.
  EXPECT_EQ(STD_b_IOWriteFile(h, "ab", 2), 1u);
  STD_IOCloseFile(h);
  EXPECT_EQ(Read("w.bin"), "ab23456789");
  h = STD_h_IOOpenOrCreateWriteFile(Path("new.bin").c_str(), 0);
  EXPECT_NE(h, STD_kInvalidFileHandle);
  STD_IOCloseFile(h);

  // A read-only open refuses writes.
  h = STD_h_IOOpenFile(Path("w.bin").c_str(), 0, 1);
  ASSERT_NE(h, STD_kInvalidFileHandle);
  // The refused write leaves the handle usable: the read below still gets its four bytes.
  EXPECT_EQ(STD_b_IOWriteFile(h, "x", 1), 0u);
  EXPECT_NE(STD_gi_IOLastError, 0);
  char buffer[4];
  EXPECT_EQ(STD_b_IOReadFile(h, buffer, 4), 1u);
  STD_IOCloseFile(h);
  // Opening alone empties the file, without a write.
  h = STD_h_IOOpenWriteFile(Path("w.bin").c_str(), 0);
  STD_IOCloseFile(h);
  EXPECT_EQ(Read("w.bin"), "");
}

TEST_F(StdFiles, ShortWriteIsAFailure) {
  // A file-size limit makes the system accept only part of a write.
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ would end the test program; with the signal ignored, the write
  // returns to the caller instead.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Only the soft limit is lowered, because an unprivileged process could not raise a lowered hard
  // limit again.
  limited.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

  const STD_tt_FileHandle h = STD_h_IOCreateFile(Path("short.bin").c_str());
  ASSERT_NE(h, STD_kInvalidFileHandle);
  const std::string data(2000, 'w');
  // The result and the error are kept and compared after the limit is lifted, as it applies to the
  // whole process, including any file the test output goes to.
  const u32 result = STD_b_IOWriteFile(h, data.data(), 2000);
  const i32 error = STD_gi_IOLastError;
  STD_IOCloseFile(h);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);

  EXPECT_EQ(result, 0u);
  EXPECT_EQ(error, 112);  // disk full
  // The part that was accepted stays in the file; a failed write is not rolled back.
  EXPECT_EQ(Read("short.bin").size(), 1000u);
}

TEST_F(StdFiles, ReadLineStopsAtLineFeedEndOfFileAndBufferEnd) {
  Write("lines.txt", "ab\r\ncd");
  STD_tt_FileHandle h = STD_h_IOOpenReadFile(Path("lines.txt").c_str(), 0);
  char line[16];
  {
    IdleRecorder idle;
    EXPECT_EQ(STD_b_IOReadLine(h, line), 1u);
    EXPECT_STREQ(line, "ab\r");
    // Four bytes are consumed, a, b, carriage return and line feed, with two idle calls for each.
    EXPECT_EQ(g_IdleCalls.size(), 8u);  // every byte is a blocking read
  }
  // A last line without a line feed returns 0 although the buffer holds its text, so a caller has
  // to look at the buffer before stopping on 0.
  EXPECT_EQ(STD_b_IOReadLine(h, line), 0u);
  EXPECT_STREQ(line, "cd");
  EXPECT_EQ(STD_b_IOReadLine(h, line), 0u);
  EXPECT_STREQ(line, "");
  STD_IOCloseFile(h);

  // A line longer than the buffer is cut; the next read starts on the next
  // line.
  Write("long.txt", "0123456789\nnext\n");
  h = STD_h_IOOpenReadFile(Path("long.txt").c_str(), 0);
  char small[5];
  // Filled with a visible character so that the terminator can only come from the function.
  std::memset(small, 'Z', sizeof(small));
  // Five bytes take "0123" and the terminator; "456789" and the line feed are read and dropped.
  EXPECT_EQ(STD_b_IOReadLine(h, small), 1u);
  EXPECT_STREQ(small, "0123");
  EXPECT_EQ(STD_b_IOReadLine(h, small, sizeof(small)), 1u);
  EXPECT_STREQ(small, "next");
  // A size of 1 has room for the terminator only, and the file is at its end by now.
  EXPECT_EQ(STD_b_IOReadLine(h, small, 1), 0u);
  EXPECT_STREQ(small, "");
  STD_IOCloseFile(h);
}

// The user pointer must point to a u32 that outlives the read; it receives the number of bytes
// delivered.
void RecordDone(u32 bytes, void* user) { *static_cast<u32*>(user) = bytes; }

TEST_F(StdFiles, ReadsReportWhatArrived) {
  Write("r.bin", "12345");
  const STD_tt_FileHandle h = STD_h_IOOpenReadFile(Path("r.bin").c_str(), 0);
  char buffer[8];
  EXPECT_EQ(STD_b_IOReadFile(h, buffer, 3), 1u);
  // A partial read counts as a failure, and running into the end of the file leaves error 38.
  EXPECT_EQ(STD_b_IOReadFile(h, buffer, 3), 0u);  // only two were left
  EXPECT_EQ(STD_gi_IOLastError, 38);
  STD_i64_IOSeekFile(h, i64_::From(0), STD_kSeekBegin);
  EXPECT_EQ(STD_b_IOReadFileAsyncWait(h, buffer, 5, nullptr), 1u);

  u32 delivered = 0xFFFF;
  STD_i64_IOSeekFile(h, i64_::From(1), STD_kSeekBegin);
  // An absent offset means reading on from the current position: after the seek to 1 the four
  // bytes are "2345".
  EXPECT_EQ(STD_b_IOReadFileAsyncNoWait(h, i64_Absent, buffer, 4, RecordDone, &delivered), 1u);
  EXPECT_EQ(delivered, 4u);
  EXPECT_EQ(std::memcmp(buffer, "2345", 4), 0);
  EXPECT_EQ(STD_b_IOReadFileAsyncNoWait(h, i64_Absent, buffer, 4, RecordDone, &delivered), 0u);
  EXPECT_EQ(delivered, 0u);  // at the end: nothing arrived, and the callback says so
  STD_IOCloseFile(h);
}

// Both handles belong to one process, so the locks have to be held per open file. Classic POSIX
// record locks belong to the process and would not conflict here.
TEST_F(StdFiles, LocksRefuseASecondHolder) {
  Write("l.bin", std::string(64, 'l'));
  const STD_tt_FileHandle a = STD_h_IOOpenFile(Path("l.bin").c_str(), 1, 0);
  const STD_tt_FileHandle b = STD_h_IOOpenFile(Path("l.bin").c_str(), 1, 0);
  EXPECT_EQ(STD_b_IOLockFile(a, i64_::From(0), 16, 0), 1u);
  // Bytes 8 to 23 overlap the held 0 to 15 in 8 to 15, which is enough for a refusal.
  EXPECT_EQ(STD_b_IOLockFile(b, i64_::From(8), 16, 0), 0u);
  EXPECT_EQ(STD_gi_IOLastError, 33);
  // The last argument asks for a shared lock when it is 1; an exclusive holder refuses that too.
  EXPECT_EQ(STD_b_IOLockFile(b, i64_::From(8), 16, 1), 0u);
  EXPECT_EQ(STD_b_IOUnlockFile(a, i64_::From(0), 16), 1u);
  EXPECT_EQ(STD_b_IOLockFile(b, i64_::From(8), 16, 1), 1u);
  // Bytes 20 to 23 lie inside the range b now holds, but both locks are shared.
  EXPECT_EQ(STD_b_IOLockFile(a, i64_::From(20), 4, 1), 1u);  // shared beside shared
  STD_IOCloseFile(a);
  STD_IOCloseFile(b);
}

TEST_F(StdFiles, ListingAndCountingFiles) {
  fs::create_directories(Path("tree/sub/deeper"));
  fs::create_directories(Path("elsewhere"));
  for (const char* name : {"tree/a.rec", "tree/b.rec", "tree/c.txt", "tree/sub/d.rec", "tree/sub/deeper/e",
                           "elsewhere/1", "elsewhere/2"})
    Write(name, "x");
  fs::create_directory_symlink(Path("elsewhere"), Path("tree/sub/link"));

  std::vector<std::string> names;
  STD_tt_FindData data;
  // The backslashes in the path are accepted as separators. The first call already fills in a
  // match, which is why the loop below takes the name before asking for the next one.
  const STD_tt_FindHandle h = STD_h_IOFindFirstFile((m_Root + "\\tree\\*.rec").c_str(), &data);
  ASSERT_NE(h, STD_kInvalidFindHandle);
  do names.emplace_back(data.az_Name);
  while (STD_b_IOFindNextFile(h, &data));
  STD_IOFindClose(h);
  // The comparison also fixes the order of the matches, and shows that the pattern does not reach
  // into sub.
  EXPECT_EQ(names, (std::vector<std::string>{"a.rec", "b.rec"}));

  // The count is added to what the variable already holds, so a caller that wants a plain total
  // has to start from 0.
  i32 count = 10;
  EXPECT_EQ(STD_b_IOCountFiles(Path("tree").c_str(), &count), 1u);
  EXPECT_EQ(count, 10 + 6);  // five files and the link, which is not entered
  EXPECT_EQ(STD_b_IOCountFiles(Path("none").c_str(), &count), 0u);
}

TEST_F(StdFiles, DeletingFoldersLeavesLinkTargetsAlone) {
  fs::create_directories(Path("outside"));
  Write("outside/keep.txt", "keep");
  fs::create_directories(Path("tree/sub"));
  Write("tree/sub/f.txt", "f");
  // The read-only mark must not stop the recursive deletion further down.
  STD_SetFileAttributes(Path("tree/sub/f.txt").c_str(), sys::kAttributeReadOnly);
  fs::create_directory_symlink(Path("outside"), Path("tree/sub/out"));
  fs::create_symlink(Path("outside/keep.txt"), Path("tree/keep-link"));

  STD_DeleteDir(Path("tree").c_str(), 0);  // not empty: stays
  EXPECT_TRUE(fs::exists(Path("tree/sub/f.txt")));
  // Links inside the tree are removed as links. Following them would delete keep.txt, which lies
  // outside the tree.
  STD_DeleteDir(Path("tree").c_str(), 1);
  EXPECT_FALSE(fs::exists(Path("tree")));
  EXPECT_EQ(Read("outside/keep.txt"), "keep");

  STD_CreateDir(Path("empty").c_str());
  EXPECT_TRUE(fs::is_directory(Path("empty")));
  STD_DeleteDir(Path("empty").c_str(), 0);
  EXPECT_FALSE(fs::exists(Path("empty")));

  Write("ro.txt", "r");
  STD_SetFileAttributes(Path("ro.txt").c_str(), sys::kAttributeReadOnly);
  STD_DeleteFile(Path("ro.txt").c_str());
  EXPECT_FALSE(fs::exists(Path("ro.txt")));
  Write("plain.txt", "p");
  EXPECT_EQ(STD_b_IODeleteFile(Path("plain.txt").c_str()), 1u);
  // The second call finds no file any more and reports 0.
  EXPECT_EQ(STD_b_IODeleteFile(Path("plain.txt").c_str()), 0u);
}

TEST_F(StdFiles, CopyAndMoveAcrossFolders) {
  fs::create_directories(Path("a"));
  fs::create_directories(Path("b"));
  Write("a/src.bin", "source");
  Write("b/dst.bin", "old destination");
  // The copy has to replace a destination that is marked read-only.
  STD_SetFileAttributes(Path("b/dst.bin").c_str(), sys::kAttributeReadOnly);

  EXPECT_EQ(STD_b_CopyFile(Path("a/src.bin").c_str(), Path("b/dst.bin").c_str()), 1u);
  EXPECT_EQ(STD_gi_IOLastError, 0);
  EXPECT_EQ(Read("b/dst.bin"), "source");
  EXPECT_EQ(Read("a/src.bin"), "source");

  // Equal names, or two spellings of one file: nothing to do, nothing lost.
  EXPECT_EQ(STD_b_CopyFile(Path("a/src.bin").c_str(), Path("a/src.bin").c_str()), 1u);
  // Both spellings lead to the same file. Emptying the destination before reading the source would
  // lose the content, so the match has to be noticed first.
  EXPECT_EQ(STD_b_CopyFile(Path("a/src.bin").c_str(), (m_Root + "/b/../a/src.bin").c_str()), 1u);
  // The same holds for a move: treating the two spellings as different files could delete the only
  // copy.
  EXPECT_EQ(STD_b_MoveFile(Path("a/src.bin").c_str(), (m_Root + "\\a\\src.bin").c_str()), 1u);
  EXPECT_EQ(Read("a/src.bin"), "source");
  // Names differing in case are two files here.
  EXPECT_EQ(STD_b_CopyFile(Path("a/src.bin").c_str(), Path("a/SRC.bin").c_str()), 1u);
  EXPECT_EQ(Read("a/SRC.bin"), "source");

  EXPECT_EQ(STD_b_CopyFile(Path("a/none").c_str(), Path("b/x").c_str()), 0u);
  EXPECT_EQ(STD_gi_IOLastError, 2);
  // Error 3 stands for a missing folder on the way to the source, while 2 above is a missing file
  // in an existing folder.
  EXPECT_EQ(STD_b_MoveFile(Path("none/none").c_str(), Path("b/x").c_str()), 0u);
  EXPECT_EQ(STD_gi_IOLastError, 3);

  // A read-only source stays read-only where it lands; the destination is
  // replaced.
  STD_SetFileAttributes(Path("a/src.bin").c_str(), sys::kAttributeReadOnly);
  EXPECT_EQ(STD_b_MoveFile(Path("a/src.bin").c_str(), Path("b/dst.bin").c_str()), 1u);
  EXPECT_FALSE(fs::exists(Path("a/src.bin")));
  EXPECT_EQ(Read("b/dst.bin"), "source");
  EXPECT_EQ(STD_u32_GetFileAttributes(Path("b/dst.bin").c_str()), sys::kAttributeReadOnly);
  EXPECT_EQ(STD_u32_GetFileAttributes(Path("a/src.bin").c_str()), sys::kInvalidFileAttributes);
}

TEST_F(StdFiles, FileTimesRoundTrip) {
  Write("t.bin", "t");
  // The low half comes first and the high half second, the order in which the 64-bit values are
  // put together below.
  const u32 wanted[2] = {0x89ABCDEFu, 0x01D9F000u};
  EXPECT_EQ(STD_b_IOSetFileTime64(Path("t.bin").c_str(), wanted), 1u);
  u32 got[2] = {1, 1};
  STD_IOGetFileTime64(Path("t.bin").c_str(), got);
  EXPECT_EQ(got[0], wanted[0]);
  EXPECT_EQ(got[1], wanted[1]);
  EXPECT_EQ(STD_i32_IOCompareTime64(got, wanted), 0);

  // The array still holds the time read before, so the zeros show that a failed query overwrites
  // both halves.
  STD_IOGetFileTime64(Path("none.bin").c_str(), got);
  EXPECT_EQ(got[0], 0u);
  EXPECT_EQ(got[1], 0u);
  EXPECT_EQ(STD_gi_IOLastError, 2);
  EXPECT_EQ(STD_b_IOSetFileTime64(Path("none.bin").c_str(), wanted), 0u);

  u32 now[2], difference[2];
  STD_IOGetTime64(now);
  EXPECT_EQ(STD_i32_IOCompareTime64(now, wanted), 1);
  EXPECT_EQ(STD_i32_IOCompareTime64(wanted, now), -1);
  // The result is first minus second. The halves cannot be subtracted separately, since the low
  // one may borrow from the high one; the check therefore uses full 64-bit values.
  STD_IOGetRelativeTime64(difference, now, wanted);
  const u64 d = (static_cast<u64>(difference[1]) << 32) | difference[0];
  const u64 n = (static_cast<u64>(now[1]) << 32) | now[0];
  const u64 w = (static_cast<u64>(wanted[1]) << 32) | wanted[0];
  EXPECT_EQ(d, n - w);

  EXPECT_GE(STD_u16_TimeGetCurrentYear(), 2020);
  // Months count from 0, so December is 11, while days start at 1.
  EXPECT_LE(STD_u8_TimeGetCurrentMonth(), 11);
  EXPECT_GE(STD_u8_TimeGetCurrentDay(), 1);
  EXPECT_LE(STD_u8_TimeGetCurrentHour(), 23);
  EXPECT_LE(STD_u8_TimeGetCurrentMin(), 59);
  // 60 is allowed for a leap second.
  EXPECT_LE(STD_u8_TimeGetCurrentSec(), 60);
  EXPECT_GT(STD_u32_TimeGetTime(), 1600000000u);
}

TEST_F(StdFiles, ErrorNumbersAndTheirText) {
  EXPECT_EQ(STD_h_IOOpenReadFile(Path("missing.bin").c_str(), 0), STD_kInvalidFileHandle);
  EXPECT_EQ(STD_gi_IOLastError, 2);
  EXPECT_EQ(STD_h_IOOpenReadFile(Path("nofolder/missing.bin").c_str(), 0), STD_kInvalidFileHandle);
  EXPECT_EQ(STD_gi_IOLastError, 3);

  char text[256];
  STD_IOGetLastSystemError(text);
  EXPECT_GT(std::strlen(text), 2u);
  EXPECT_EQ(text[std::strlen(text) - 1], '\n');
  EXPECT_EQ(std::strchr(text, '\r'), nullptr);
  // The first line feed found is also the last character, so the message is a single line with no
  // carriage return.
  EXPECT_EQ(std::strchr(text, '\n'), text + std::strlen(text) - 1);
  EXPECT_EQ(STD_gi_IOLastError, 0);
  // Fetching the text resets the error number, so a second fetch has nothing to report.
  STD_IOGetLastSystemError(text);
  EXPECT_STREQ(text, "");

  STD_gi_IOLastError = 12345;
  STD_IOGetLastSystemError(text);
  EXPECT_STREQ(text, "System error number 12345\n");
  STD_gi_IOLastError = 2;
  char tiny[6];
  STD_IOGetLastSystemError(tiny);
  // Six bytes hold five characters and the terminator. The cut gives up message text and keeps the
  // line feed as the last character.
  EXPECT_EQ(std::strlen(tiny), 5u);
  EXPECT_EQ(tiny[4], '\n');
}

TEST_F(StdFiles, EnginePathsAndStorageFolders) {
  const std::string exec = STD_IOGetExecPath();
  ASSERT_FALSE(exec.empty());
  EXPECT_NE(exec.back(), '/');
  // Relies on the test program being called base_tests and lying in the folder that is returned.
  EXPECT_TRUE(fs::exists(exec + "/base_tests"));
  EXPECT_EQ(STD_IOGetExecPath(), STD_IOGetExecPath());

  EXPECT_EQ(std::string(STD_IOGetCurrPath()), fs::current_path().string());
  // The file name is dropped and backslashes become slashes; a name without a folder gives "."
  // instead of an empty text.
  EXPECT_STREQ(STD_IOGetProjectPath("data\\game/demo.bf"), "data/game");
  EXPECT_STREQ(STD_IOGetProjectPath("demo.bf"), ".");

  const char* saved = std::getenv("XDG_CACHE_HOME");
  // The value is copied because setenv may invalidate the pointer from getenv. Later the pointer
  // only tells whether the variable was set at all, so it can be unset again.
  const std::string savedValue = saved ? saved : "";
  ::setenv("XDG_CACHE_HOME", Path("cache").c_str(), 1);
  char out[STD_kPathSize];
  STD_GetConsolePath("Cache", out);
  EXPECT_EQ(std::string(out), Path("cache/Marvick/QTZ/Cache"));
  EXPECT_TRUE(fs::is_directory(Path("cache/Marvick/QTZ")));
  // Folders are created down to the parent only; the last part of the path is left to the caller.
  EXPECT_FALSE(fs::exists(Path("cache/Marvick/QTZ/Cache")));
  if (saved)
    ::setenv("XDG_CACHE_HOME", savedValue.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
  // This name does not go to the cache folder but next to the executable.
  STD_GetConsolePath("Shaders", out);
  EXPECT_EQ(std::string(out), exec + "/Shaders");
}

TEST_F(StdFiles, PathsGoThroughTheConfigurationMacros) {
  // The blanks and the comment after the value are not part of the macro, otherwise the paths
  // below would not resolve.
  const std::string text = "<data> = " + m_Root + "/data   // where the files are\n";
  // The folder of the path given here is what <$projectpath$> stands for in the search below.
  CFG_LoadText(text.c_str(), static_cast<u32>(text.size()), Path("game.bf").c_str());
  fs::create_directories(Path("data"));
  Write("data/f.txt", "via macro");
  // Until start-up installs the configuration's expansion, a path is used as
  // given.
  EXPECT_EQ(STD_h_IOOpenReadFile("<data>/f.txt", 0), STD_kInvalidFileHandle);
  const STD_tdpfn_ExpandPath previous = STD_IOSetPathExpansion(&CFG_pz_ExpandPath);

  const STD_tt_FileHandle h = STD_h_IOOpenReadFile("<data>/f.txt", 0);
  ASSERT_NE(h, STD_kInvalidFileHandle);
  // Exactly the nine characters of "via macro", without a terminator, hence the memcmp.
  char buffer[9];
  EXPECT_EQ(STD_b_IOReadFile(h, buffer, 9), 1u);
  EXPECT_EQ(std::memcmp(buffer, "via macro", 9), 0);
  STD_IOCloseFile(h);

  STD_tt_FindData data;
  const STD_tt_FindHandle f = STD_h_IOFindFirstFile("<$projectpath$>/data/*.txt", &data);
  ASSERT_NE(f, STD_kInvalidFindHandle);
  EXPECT_STREQ(data.az_Name, "f.txt");
  STD_IOFindClose(f);
  EXPECT_EQ(STD_b_IODeleteFile("<data>/f.txt"), 1u);
  // The expansion is global, so the previous one goes back in before the macros are dropped; the
  // call returns the one it replaces.
  EXPECT_EQ(STD_IOSetPathExpansion(previous), &CFG_pz_ExpandPath);
  CFG_Reset(0);
}

}  // namespace
