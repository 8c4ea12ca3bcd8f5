// The platform file layer over temporary folders: error numbers, complete
// reads and writes, seeks, locks, searches, trees with links, copies, moves,
// attributes and times.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_folder.h"
#include "platform/sys/clock.h"
#include "platform/sys/file.h"
#include "platform/sys/file_error.h"
#include "platform/sys/file_search.h"
#include "platform/sys/file_system.h"
#include "platform/sys/paths.h"

namespace {

namespace fs = std::filesystem;

// Exercises the sys file, search, path and clock calls against a real file system. Each
// PlatformFiles test gets its own TempFolder, plants files, folders and links there with the
// helpers or std::filesystem, and compares what the sys calls report with what the standard
// library sees. A failing call answers through its return value, and the test reads
// u32_GetLastError straight after it, because a later sys call can replace the number. The
// wildcard, path and clock tests stand alone and need no folder.
class PlatformFiles : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works on paths without
    // a folder behind them.
    ASSERT_FALSE(m_Folder.Path().empty());
  }
  std::string Path(const std::string& name) const { return m_Folder.File(name); }
  void Write(const std::string& name, const std::string& content) const { m_Folder.Write(name, content); }
  std::string Read(const std::string& name) const { return m_Folder.Read(name); }

  zemtest::TempFolder m_Folder{"zem-files"};
  // Has to stay below m_Folder: members are initialised in the order of their declaration, and
  // this initialiser calls into m_Folder.
  const std::string& m_Root = m_Folder.Path();
};

TEST_F(PlatformFiles, MissingFileAndMissingFolderGiveTheirNumbers) {
  EXPECT_EQ(sys::h_OpenFile(Path("missing.bin").c_str(), sys::kFileRead, sys::kFileOpenExisting, 0),
            sys::kInvalidFileHandle);
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorFileNotFound);
  // Here a folder on the way is missing, not the last name, and that has a number of its own.
  EXPECT_EQ(sys::h_OpenFile(Path("nofolder/missing.bin").c_str(), sys::kFileRead, sys::kFileOpenExisting, 0),
            sys::kInvalidFileHandle);
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorPathNotFound);
  // Folders, FIFOs and devices are never opened as files (a FIFO without a
  // writer would block the open).
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  // A plain open() would accept /dev/null, so the refusal depends on h_OpenFile looking at the
  // kind of file and not only at whether it opens.
  for (const std::string& notAFile : {m_Root, Path("fifo"), std::string("/dev/null")}) {
    SCOPED_TRACE(notAFile);
    for (const u32 access : {sys::kFileRead, sys::kFileWrite}) {
      EXPECT_EQ(sys::h_OpenFile(notAFile.c_str(), access, sys::kFileOpenExisting, 0), sys::kInvalidFileHandle);
      EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorAccessDenied);
    }
  }
  // Backslashes separate folders too.
  Write("a.txt", "x");
  const std::string backslashed = m_Root + "\\a.txt";
  const sys::FileHandle h = sys::h_OpenFile(backslashed.c_str(), sys::kFileRead, sys::kFileOpenExisting, 0);
  ASSERT_NE(h, sys::kInvalidFileHandle);
  // Success sets the number as well: the access-denied left by the loop above is gone.
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorSuccess);
  sys::CloseFile(h);

  char text[128];
  ASSERT_TRUE(sys::b_GetErrorMessage(sys::kErrorPathNotFound, text, sizeof(text)));
  EXPECT_NE(std::strstr(text, "\r\n"), nullptr);
  EXPECT_FALSE(sys::b_GetErrorMessage(99999, text, sizeof(text)));
}

// Listed files are read without asking their size first: around the
// buffer's first size (a file that fills it takes one more read to see its
// end) and far past it; a FIFO put in a file's place ends at once.
TEST_F(PlatformFiles, ListedFilesReadWholeAtEverySize) {
  // Shared by every read below, so it may hold bytes of an earlier, longer file; only the first
  // got bytes belong to the current one.
  std::vector<char> scratch;
  for (const size_t bytes : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{70000}}) {
    SCOPED_TRACE(bytes);
    std::string content(bytes, '\0');
    // 4096 is no multiple of 23, so the letters are shifted from one 4096-byte block to the next:
    // byte 0 is 'a' and byte 4096 is 'c'. A block read twice or put in the wrong place would fail
    // the comparison.
    for (size_t i = 0; i < bytes; ++i) content[i] = static_cast<char>('a' + i % 23);
    Write("listed.fx", content);
    // None of the sizes is 12345, so a call that left got unset would be noticed, even for the
    // empty file.
    size_t got = 12345;
    ASSERT_TRUE(sys::b_ReadListedFile(Path("listed.fx").c_str(), &scratch, &got));
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(std::string(scratch.data(), got), content);
  }
  size_t got = 1;
  EXPECT_FALSE(sys::b_ReadListedFile(Path("missing.fx").c_str(), &scratch, &got));
  // A failed read sets the length to 0, so no stale length from the file before is left.
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorFileNotFound);
  ASSERT_EQ(::mkfifo(Path("fifo.fx").c_str(), 0600), 0);
  EXPECT_TRUE(sys::b_ReadListedFile(Path("fifo.fx").c_str(), &scratch, &got));
  EXPECT_EQ(got, 0u);
}

TEST_F(PlatformFiles, ReadsWaitForEveryByteOfAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([fd = fds[1]] {
    // Three pieces: a single read of the pipe would return only the first.
    for (const char* piece : {"abc", "defg", "hij"}) {
      ASSERT_EQ(::write(fd, piece, std::strlen(piece)), static_cast<ssize_t>(std::strlen(piece)));
      // The pause makes it likely that the reader has drained one piece and is waiting before the
      // next one arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
  });
  char buffer[16] = {};
  u32 done = 0;
  EXPECT_TRUE(sys::b_ReadFile(fds[0], buffer, 10, &done));
  // The pieces are 3, 4 and 3 bytes, so the ten bytes asked for are complete only after the third
  // write.
  EXPECT_EQ(done, 10u);
  EXPECT_STREQ(buffer, "abcdefghij");
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorSuccess);
  // At the end only what is left arrives, and the end is reported.
  EXPECT_TRUE(sys::b_ReadFile(fds[0], buffer, 4, &done));
  // The writer closed its end after the last piece, and that is what turns an empty pipe into an
  // end of file. With the write end still open this read would block.
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorHandleEof);
  writer.join();
  ::close(fds[0]);
  // The read end was closed just above and nothing has been opened since that could take over its
  // number, so the read meets an invalid handle.
  EXPECT_FALSE(sys::b_ReadFile(fds[0], buffer, 1, &done));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorInvalidHandle);
}

TEST_F(PlatformFiles, SeeksFromEachOrigin) {
  Write("s.bin", "0123456789");
  const sys::FileHandle h =
      sys::h_OpenFile(Path("s.bin").c_str(), sys::kFileRead | sys::kFileWrite, sys::kFileOpenExisting, 0);
  ASSERT_NE(h, sys::kInvalidFileHandle);
  i64 position = -1;
  EXPECT_TRUE(sys::b_SeekFile(h, 3, sys::kSeekBegin, &position));
  EXPECT_EQ(position, 3);
  // Counts from the 3 reached before: 3 + 2 = 5.
  EXPECT_TRUE(sys::b_SeekFile(h, 2, sys::kSeekCurrent, &position));
  EXPECT_EQ(position, 5);
  // Counts from the size: 10 - 1 = 9, the last byte.
  EXPECT_TRUE(sys::b_SeekFile(h, -1, sys::kSeekEnd, &position));
  EXPECT_EQ(position, 9);
  // From 9 this would land on -11, before the start of the file.
  EXPECT_FALSE(sys::b_SeekFile(h, -20, sys::kSeekCurrent, &position));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorNegativeSeek);
  // 7 is none of the seek origins, so the call fails even though the distance of 0 is harmless.
  EXPECT_FALSE(sys::b_SeekFile(h, 0, 7, &position));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorInvalidParameter);
  i64 size = 0;
  EXPECT_TRUE(sys::b_GetFileSize(h, &size));
  EXPECT_EQ(size, 10);
  sys::CloseFile(h);
}

TEST_F(PlatformFiles, LocksRefuseASecondHolder) {
  Write("lock.bin", std::string(100, 'l'));
  const auto open = [&](u32 access) {
    return sys::h_OpenFile(Path("lock.bin").c_str(), access, sys::kFileOpenExisting, 0);
  };
  const sys::FileHandle a = open(sys::kFileRead | sys::kFileWrite);
  // A second open of the same file in the same process. The locks have to belong to the open
  // handle for the refusals below to happen; classic POSIX record locks belong to the process and
  // would let b through.
  const sys::FileHandle b = open(sys::kFileRead | sys::kFileWrite);
  ASSERT_NE(a, sys::kInvalidFileHandle);
  ASSERT_NE(b, sys::kInvalidFileHandle);

  // Offset 10 and length 20 cover bytes 10 to 29.
  EXPECT_TRUE(sys::b_LockFile(a, 10, 20, true));
  // Asks for bytes 25 to 34, of which 25 to 29 are held by a.
  EXPECT_FALSE(sys::b_LockFile(b, 25, 10, true));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorLockViolation);
  EXPECT_FALSE(sys::b_LockFile(b, 0, 11, false));  // overlaps by one byte
  EXPECT_TRUE(sys::b_LockFile(b, 30, 10, true));   // next to it
  EXPECT_TRUE(sys::b_UnlockFile(a, 10, 20));
  // Part of the range refused above: a has let go of bytes 25 to 29, and the range stops just
  // short of b's own lock at 30.
  EXPECT_TRUE(sys::b_LockFile(b, 25, 5, true));

  // Shared locks live side by side and keep exclusive ones out.
  EXPECT_TRUE(sys::b_LockFile(a, 50, 10, false));
  EXPECT_TRUE(sys::b_LockFile(b, 50, 10, false));
  EXPECT_FALSE(sys::b_LockFile(b, 55, 1, true));  // a's shared lock is in the way

  const sys::FileHandle readOnly = open(sys::kFileRead);
  // Nobody holds byte 90, so the cause is the handle: an exclusive lock needs one opened for
  // writing, while a shared lock is content with reading. Hence access denied and not a lock
  // violation.
  EXPECT_FALSE(sys::b_LockFile(readOnly, 90, 1, true));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorAccessDenied);
  EXPECT_TRUE(sys::b_LockFile(readOnly, 90, 1, false));
  EXPECT_FALSE(sys::b_LockFile(a, 0, 0, true));  // an empty range is not a lock
  for (sys::FileHandle h : {a, b, readOnly}) sys::CloseFile(h);
}

TEST(PlatformWildcards, MatchTable) {
  struct Row {
    const char* name;
    const char* pattern;
    bool match;
  };
  // Some rows fix rules that are easy to lose. "*.*" takes README although it has no dot, "save.*"
  // takes plain save, ? stands for exactly one character, and case counts. For "abcbc" against
  // "*bc" the star has to stretch past the first bc, because the pattern ends there and the name
  // does not.
  const Row rows[] = {
      {"abc", "a*c", true},        {"abc", "a?c", true},       {"abc", "*", true},
      {"", "*", true},             {"abc", "a*b", false},      {"ABC", "abc", false},
      {"abcbc", "*bc", true},      {"a", "a?", false},         {"README", "*.*", true},
      {"save", "save.*", true},    {"save.sav", "save.*", true}, {"x.rec", "*.rec", true},
      {"x.rec.bak", "*.rec", false}, {"a.b.c", "*.c", true},   {".", "*.*", true},
      {"slt_1_2.sav", "slt_?_*.sav", true},                      {"slt_12_2.sav", "slt_?_*.sav", false},
  };
  for (const Row& r : rows) EXPECT_EQ(sys::b_MatchWildcard(r.name, r.pattern), r.match) << r.name << " ~ " << r.pattern;
}

TEST_F(PlatformFiles, SearchesListMatchesInNameOrder) {
  // "+a" and "-b" sort before "." by bytes: "." and ".." still come first.
  for (const char* name : {"b.txt", "a.txt", "c.bin", "C.TXT", "noext", "+a", "-b"}) Write(name, "1");
  fs::create_directory(Path("sub"));
  // Points at a folder but must be listed as a link, which the "@" in the expected names shows:
  // the search does not follow it.
  fs::create_symlink(Path("sub"), Path("link"));

  const auto list = [&](const std::string& pattern) {
    std::vector<std::string> names;
    sys::FindData data;
    sys::FindHandle h = sys::h_FindFirstFile((m_Root + "/" + pattern).c_str(), &data);
    // Without a match there is no handle, so nothing has to be closed.
    if (h == sys::kInvalidFindHandle) return names;
    // h_FindFirstFile has already filled data with the first match, so the body runs before
    // b_FindNextFile is asked; a plain while loop would drop that entry.
    do names.push_back(data.az_Name + std::string(data.u32_Attributes == sys::kAttributeFolder ? "/" : "") +
                       (data.u32_Attributes == sys::kAttributeLink ? "@" : ""));
    while (sys::b_FindNextFile(h, &data));
    // b_FindNextFile returns false at the end and on an error alike; this number tells them apart.
    EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorNoMoreFiles);
    sys::FindClose(h);
    return names;
  };
  // C.TXT is left out because the match minds the case.
  EXPECT_EQ(list("*.txt"), (std::vector<std::string>{"a.txt", "b.txt"}));
  // By bytes capitals come before small letters, so C.TXT stands ahead of a.txt. The names with no
  // dot are there too, as "*.*" takes any name.
  EXPECT_EQ(list("*.*"),
            (std::vector<std::string>{"./", "../", "+a", "-b", "C.TXT", "a.txt", "b.txt", "c.bin", "link@", "noext",
                                      "sub/"}));
  EXPECT_EQ(list("?.bin"), (std::vector<std::string>{"c.bin"}));

  sys::FindData data;
  EXPECT_EQ(sys::h_FindFirstFile(Path("*.none").c_str(), &data), sys::kInvalidFindHandle);
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorFileNotFound);
  // An existing folder without a match and a folder that does not exist give different numbers.
  EXPECT_EQ(sys::h_FindFirstFile(Path("nofolder/*.*").c_str(), &data), sys::kInvalidFindHandle);
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorPathNotFound);

  // An exact name finds that one entry, with its size and time.
  Write("sized.bin", std::string(1234, 's'));
  sys::FindHandle h = sys::h_FindFirstFile(Path("sized.bin").c_str(), &data);
  ASSERT_NE(h, sys::kInvalidFindHandle);
  EXPECT_EQ(data.u32_SizeLow, 1234u);
  EXPECT_EQ(data.u32_SizeHigh, 0u);
  EXPECT_GT(data.au32_LastWriteTime[1], 0u);
  EXPECT_FALSE(sys::b_FindNextFile(h, &data));
  sys::FindClose(h);
}

TEST_F(PlatformFiles, DeletingATreeLeavesLinkTargetsAlone) {
  // The tree reaches this folder only through links, so whatever is missing here afterwards was
  // deleted by following one.
  fs::create_directories(Path("outside/keep"));
  Write("outside/keep/precious.txt", "keep me");
  Write("outside/file.txt", "keep me too");
  fs::create_directories(Path("tree/a/b"));
  Write("tree/a/b/x.txt", "x");
  Write("tree/top.txt", "t");
  fs::create_directory_symlink(Path("outside/keep"), Path("tree/a/dirlink"));
  fs::create_symlink(Path("outside/file.txt"), Path("tree/filelink"));
  // A link without a target: a deletion that asked for the target's kind instead of the link's own
  // would find nothing here.
  fs::create_symlink(Path("nowhere"), Path("tree/a/dangling"));
  ::chmod(Path("tree/top.txt").c_str(), 0444);  // read-only files go too

  EXPECT_TRUE(sys::b_DeleteTree(Path("tree").c_str()));
  // symlink_status looks at the name itself, so even a dangling link left under it would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("tree"))));
  EXPECT_EQ(Read("outside/keep/precious.txt"), "keep me");
  EXPECT_EQ(Read("outside/file.txt"), "keep me too");

  // A tree given as a link is only unlinked.
  fs::create_directory_symlink(Path("outside"), Path("rootlink"));
  EXPECT_TRUE(sys::b_DeleteTree(Path("rootlink").c_str()));
  EXPECT_TRUE(fs::exists(Path("outside/file.txt")));
  // A plain file is refused, and so is a missing name; the number is checked for the missing one.
  EXPECT_FALSE(sys::b_DeleteTree(Path("outside/file.txt").c_str()));
  EXPECT_FALSE(sys::b_DeleteTree(Path("gone").c_str()));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorFileNotFound);
}

TEST_F(PlatformFiles, FoldersAndFiles) {
  EXPECT_TRUE(sys::b_CreateFolder(Path("d").c_str()));
  EXPECT_FALSE(sys::b_CreateFolder(Path("d").c_str()));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorAlreadyExists);
  EXPECT_FALSE(sys::b_CreateFolder(Path("x/y").c_str()));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorPathNotFound);
  Write("d/f", "1");
  // The file f still lies inside. The folder can go only after f has been deleted, as the last two
  // calls do.
  EXPECT_FALSE(sys::b_RemoveFolder(Path("d").c_str()));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorDirNotEmpty);
  // Deleting files does not take folders, not even by way of an error about their content.
  EXPECT_FALSE(sys::b_DeleteFile(Path("d").c_str()));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorAccessDenied);
  EXPECT_TRUE(sys::b_DeleteFile(Path("d/f").c_str()));
  EXPECT_TRUE(sys::b_RemoveFolder(Path("d").c_str()));
}

TEST_F(PlatformFiles, CopiesAndMovesAcrossFolders) {
  fs::create_directories(Path("from"));
  fs::create_directories(Path("to"));
  Write("from/a.bin", "payload");
  ::chmod(Path("from/a.bin").c_str(), 0444);

  EXPECT_TRUE(sys::b_CopyFile(Path("from/a.bin").c_str(), Path("to/a.bin").c_str(), false));
  EXPECT_EQ(Read("to/a.bin"), "payload");
  // The source was made read-only just before, and the copy takes over that state along with the
  // content and the write time.
  EXPECT_EQ(sys::u32_GetFileAttributes(Path("to/a.bin").c_str()), sys::kAttributeReadOnly);
  EXPECT_EQ(fs::last_write_time(Path("to/a.bin")), fs::last_write_time(Path("from/a.bin")));
  // With true as the last argument an existing target is an error; the false used above allows
  // replacing it.
  EXPECT_FALSE(sys::b_CopyFile(Path("from/a.bin").c_str(), Path("to/a.bin").c_str(), true));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorFileExists);

  // Never onto itself, never through a link.
  EXPECT_FALSE(sys::b_CopyFile(Path("from/a.bin").c_str(), (m_Root + "/from/../from/a.bin").c_str(), false));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorSharingViolation);
  // The path through ".." is the same file spelt differently, which comparing the strings would
  // miss. Opening the target for writing would then have emptied the source, so its content shows
  // that the refusal came first.
  EXPECT_EQ(Read("from/a.bin"), "payload");
  Write("victim.txt", "untouched");
  fs::create_symlink(Path("victim.txt"), Path("to/trap"));
  // Overwriting is allowed by the false, so it is the link itself that gets the copy refused.
  EXPECT_FALSE(sys::b_CopyFile(Path("from/a.bin").c_str(), Path("to/trap").c_str(), false));
  EXPECT_EQ(Read("victim.txt"), "untouched");

  Write("from/m.bin", "moved");
  // A bare rename() would silently replace to/a.bin; this move has to refuse and leave both files
  // in place.
  EXPECT_FALSE(sys::b_MoveFile(Path("from/m.bin").c_str(), Path("to/a.bin").c_str()));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorAlreadyExists);
  EXPECT_TRUE(sys::b_MoveFile(Path("from/m.bin").c_str(), Path("to/m.bin").c_str()));
  EXPECT_EQ(Read("to/m.bin"), "moved");
  EXPECT_FALSE(fs::exists(Path("from/m.bin")));
  // The move just before took the file away, so the source is missing now.
  EXPECT_FALSE(sys::b_MoveFile(Path("from/m.bin").c_str(), Path("to/n.bin").c_str()));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorFileNotFound);
  // A folder moves as a whole, with the read-only a.bin inside it.
  EXPECT_TRUE(sys::b_MoveFile(Path("from").c_str(), Path("moved-folder").c_str()));
  EXPECT_TRUE(fs::exists(Path("moved-folder/a.bin")));

  // The doubled slash and the "." change only the spelling of the path, not the file it leads to.
  EXPECT_TRUE(sys::b_SameFile(Path("to/a.bin").c_str(), (m_Root + "//to/./a.bin").c_str()));
  EXPECT_FALSE(sys::b_SameFile(Path("to/a.bin").c_str(), Path("to/m.bin").c_str()));
  EXPECT_FALSE(sys::b_SameFile(Path("to/a.bin").c_str(), Path("none").c_str()));
}

TEST_F(PlatformFiles, AttributesAndReadOnly) {
  Write("f", "1");
  fs::create_directory(Path("d"));
  fs::create_symlink(Path("d"), Path("l"));
  EXPECT_EQ(sys::u32_GetFileAttributes(Path("f").c_str()), sys::kAttributeNormal);
  EXPECT_EQ(sys::u32_GetFileAttributes(Path("d").c_str()), sys::kAttributeFolder);
  // Compared as a whole value: a link to a folder reports the link attribute without the folder's,
  // because the query stops at the link.
  EXPECT_EQ(sys::u32_GetFileAttributes(Path("l").c_str()), sys::kAttributeLink);
  EXPECT_EQ(sys::u32_GetFileAttributes(Path("none").c_str()), sys::kInvalidFileAttributes);
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorFileNotFound);

  EXPECT_TRUE(sys::b_SetFileAttributes(Path("f").c_str(), sys::kAttributeReadOnly));
  // Read-only stands in place of kAttributeNormal and is not added to it.
  EXPECT_EQ(sys::u32_GetFileAttributes(Path("f").c_str()), sys::kAttributeReadOnly);
  if (::geteuid() != 0) {  // the super-user writes read-only files all the same
    EXPECT_EQ(sys::h_OpenFile(Path("f").c_str(), sys::kFileWrite, sys::kFileOpenExisting, 0),
              sys::kInvalidFileHandle);
    EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorAccessDenied);
  }
  EXPECT_TRUE(sys::b_SetFileAttributes(Path("f").c_str(), sys::kAttributeNormal));
  EXPECT_EQ(sys::u32_GetFileAttributes(Path("f").c_str()), sys::kAttributeNormal);
}

TEST_F(PlatformFiles, WriteTimesRoundTripInFileTimeUnits) {
  EXPECT_EQ(sys::u64_FileTimeFromUnix(0, 0), sys::kFileTimeUnixEpoch);
  // A unit is 100 ns: one second is 10000000 units, and 250 ns is cut down to 2 more.
  EXPECT_EQ(sys::u64_FileTimeFromUnix(1, 250), sys::kFileTimeUnixEpoch + 10000002u);
  i64 s, ns;
  // Five units before the epoch is -500 ns. The nanoseconds stay non-negative, so a whole second
  // is borrowed: -1 s plus 999999500 ns.
  sys::FileTimeToUnix(sys::kFileTimeUnixEpoch - 5, &s, &ns);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(ns, 999999500);

  Write("t", "time");
  const sys::FileHandle h =
      sys::h_OpenFile(Path("t").c_str(), sys::kFileRead | sys::kFileWrite, sys::kFileOpenExisting, 0);
  ASSERT_NE(h, sys::kInvalidFileHandle);
  // 17000000000000000 units are 1700000000 seconds; the odd 1234567 units would be lost by a
  // setter that kept only whole seconds or microseconds.
  const u64 wanted = sys::kFileTimeUnixEpoch + 17000000000000000ull + 1234567;  // 2023, 0.1234567 s
  EXPECT_TRUE(sys::b_SetFileWriteTime(h, wanted));
  u64 got = 0;
  EXPECT_TRUE(sys::b_GetFileWriteTime(h, &got));
  EXPECT_EQ(got, wanted);
  sys::CloseFile(h);

  const u64 now = sys::u64_SystemTimeAsFileTime();
  EXPECT_GT(now, sys::kFileTimeUnixEpoch + 16000000000000000ull);  // after 2020
}

TEST(PlatformPaths, SystemPathsAndFolders) {
  char out[64];
  ASSERT_TRUE(sys::b_ToSystemPath("a\\b/c\\d", out, sizeof(out)));
  EXPECT_STREQ(out, "a/b/c/d");
  // Ten characters and the terminating null need 11 bytes, one more than is offered.
  EXPECT_FALSE(sys::b_ToSystemPath("0123456789", out, 10));
  EXPECT_EQ(sys::u32_GetLastError(), sys::kErrorFilenameTooLong);

  char path[sys::kMaxSystemPath];
  ASSERT_TRUE(sys::b_GetExecutablePath(path, sizeof(path)));
  // Ties the test to the program's path: it fails if the executable is renamed to something
  // without platform_tests.
  EXPECT_NE(std::strstr(path, "platform_tests"), nullptr);
  ASSERT_TRUE(sys::b_GetCurrentFolder(path, sizeof(path)));
  EXPECT_EQ(path[0], '/');

  const char* saved = std::getenv("XDG_CACHE_HOME");
  // Copied into a string because the text behind getenv's pointer may change once setenv is
  // called.
  const std::string savedValue = saved ? saved : "";
  ::setenv("XDG_CACHE_HOME", "/var/tmp/zem-cache", 1);
  ASSERT_TRUE(sys::b_GetCacheFolder(path, sizeof(path)));
  EXPECT_STREQ(path, "/var/tmp/zem-cache");
  ::setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  ASSERT_TRUE(sys::b_GetCacheFolder(path, sizeof(path)));
  // A relative value is ignored, and the answer falls back to a path with .cache in it.
  EXPECT_NE(std::string(path).find("/.cache"), std::string::npos);
  // A variable that was not set is removed again, since an empty one would not be the same state
  // for later tests.
  if (saved)
    ::setenv("XDG_CACHE_HOME", savedValue.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
  // Two bytes hold one character and the null, too little for a cache path.
  EXPECT_FALSE(sys::b_GetCacheFolder(out, 2));
}

u64 u64_FixedCounter() { return 42; }

TEST(PlatformClock, CounterIsMonotonicAndReplaceable) {
  EXPECT_EQ(sys::u64_PerformanceFrequency(), 1000000000u);
  const u64 a = sys::u64_PerformanceCounter();
  const u64 b = sys::u64_PerformanceCounter();
  EXPECT_LE(a, b);
  // The setter returns the source it replaces; nullptr stands for the built-in clock.
  EXPECT_EQ(sys::SetPerformanceCounterSource(u64_FixedCounter), nullptr);
  EXPECT_EQ(sys::u64_PerformanceCounter(), 42u);
  // nullptr brings the built-in clock back. Without this, later tests in the same process would
  // read 42 for good.
  EXPECT_EQ(sys::SetPerformanceCounterSource(nullptr), &u64_FixedCounter);
  // The real clock ran on while it was replaced, so it cannot be behind b.
  EXPECT_GE(sys::u64_PerformanceCounter(), b);

  const sys::LocalTime t = sys::GetLocalTime();
  EXPECT_GE(t.u32_Year, 2020u);
  // Months count from 0, so December is 11, while days count from 1.
  EXPECT_LE(t.u32_Month, 11u);
  EXPECT_GE(t.u32_Day, 1u);
}

}  // namespace
