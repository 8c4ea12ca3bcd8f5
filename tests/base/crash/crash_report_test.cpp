/*
 * Checks the building blocks of a crash report by calling them directly, with no fault raised:
 * exception and version texts, the timing rule, file names, the module filter, encoding, file
 * output and the private heap. Most checks run a table of inputs against exact expected strings,
 * so a change of wording or padding fails here. The timing and heap tests work on state kept
 * behind the functions, so each puts it back before it ends.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "crash_test_files.h"

#include "base/crash/crash_heap.h"
#include "base/crash/crash_report.h"

namespace {

namespace fs = std::filesystem;

// ---- Report parts in this process.

TEST(CrashReportNames, ExceptionCodesGiveTheirNames) {
  const struct {
    u32 code;
    const char* name;
  } cases[] = {
      {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
      {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
      {0x80000003, "EXCEPTION_BREAKPOINT"},
      {0xC0150010, "EXCEPTION_NON_ACTIVE_CONTEXT"},
      {0xE06D7363, "EXCEPTION UNKNOWN - Call Coders to update the code!"},
      {0x40000015, "EXCEPTION UNKNOWN - Call Coders to update the code!"},
  };
  for (const auto& c : cases) EXPECT_STREQ(CrashReport_pz_GetExceptionName(c.code), c.name) << std::hex << c.code;
}

// A full report once the clock is more than 599999 ms past the last one,
// whose time starts at 0; the clock wraps at 2^32.
TEST(CrashReportTiming, FullReportOnlyTenMinutesAfterTheLast) {
  // The unsigned difference decides, so a wrapped clock still works: from 0xFFFFFF00 to 599743 is
  // 256 + 599743 = 599999 ms, one short, and 599744 gives the 600000 that is due.
  const struct {
    u32 last, now, full;
  } cases[] = {
      {0, 500000, 0},           {0, 599999, 0},          {0, 600000, 1},      {0, 0, 0},
      {1000, 601000, 1},        {1000, 600999, 0},       {0xFFFFFF00u, 100, 0},
      {0xFFFFFF00u, 599743, 0}, {0xFFFFFF00u, 599744, 1},
  };
  for (const auto& c : cases) {
    CrashReport_SetLastFullReport(c.last);
    EXPECT_EQ(CrashReport_b_FullReportDue(c.now), c.full) << c.last << " -> " << c.now;
  }
  // The time outlives the test, so it goes back to its starting value for whatever runs next in
  // this process.
  CrashReport_SetLastFullReport(0);
}

TEST(CrashReportNames, VersionTexts) {
  // A change list of 0 reads as UNOFFICIAL. The short text of a BETA ends in .0 whatever the minor
  // number (1.5 gives BETA_1.0), while a PRETEST keeps it.
  const struct {
    CrashReport_tt_Version version;
    const char* longText;
    const char* shortText;
  } cases[] = {
      {{2, 0, 0, 0, 1, "", 0, 1234}, "ENGINE Version 2, Code CL 1234", "2.0"},
      {{1, 5, 1, 3, 1, "", 0, 77}, "ENGINE Version 1.5 PRETEST 3, Code CL 77", "PRETEST_1.5"},
      {{1, 5, 1, 0, 1, "", 0, 0}, "ENGINE Version 1.5 BETA, UNOFFICIAL", "BETA_1.0"},
      {{3, 1, 0, 0, 0, "ABC", 7, 0}, "ENGINE Version 3.1 BETA [Project: ABC / Version : 007], UNOFFICIAL", "BETA_3.0"},
  };
  for (const auto& c : cases) {
    char text[260];
    CrashReport_GetLongVersion(c.version, text, sizeof text);
    EXPECT_STREQ(text, c.longText);
    CrashReport_GetShortVersion(c.version, text, sizeof text);
    EXPECT_STREQ(text, c.shortText);
  }
}

TEST(CrashReportNames, ReportFileName) {
  char name[64];
  CrashReport_FormatFileName("PC1", 7, 3, 14, 5, 9, name, sizeof name);
  EXPECT_STREQ(name, "PC1_07_03__14h05_09");
}

TEST(CrashReportNames, DumpKeepsDataOfOurModulesOnly) {
  // Upper and lower case both match, and a null name is refused rather than read.
  EXPECT_TRUE(CrashReport_MiniDumpCallback("/opt/game/zem"));
  EXPECT_TRUE(CrashReport_MiniDumpCallback("/opt/game/ZeMTools.so"));
  EXPECT_TRUE(CrashReport_MiniDumpCallback("NTDLL.dll"));
  EXPECT_FALSE(CrashReport_MiniDumpCallback("/usr/lib/x86_64-linux-gnu/libc.so.6"));
  EXPECT_FALSE(CrashReport_MiniDumpCallback(nullptr));
}

TEST(CrashReportEncoding, Base64AndTheEncodedForm) {
  const struct {
    const char* text;
    const char* base64;
  } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"<a&b>", "PGEmYj4="}};
  for (const auto& c : cases) {
    char out[64];
    CrashReport_Base64(c.text, static_cast<u32>(std::strlen(c.text)), out);
    EXPECT_STREQ(out, c.base64);
  }
  // Longer than half the maximum: cut in place to 255 characters first.
  std::string longText(300, 'x');
  // 255 bytes are 85 groups of three, and each becomes four characters: 340, which fits the 512
  // with its terminator.
  char out[512];
  CrashReport_pz_Encode(512, longText.data(), out);
  // Measured through c_str() because the cut only writes a terminator into the buffer; size()
  // would still say 300.
  EXPECT_EQ(std::strlen(longText.c_str()), 255u);
  EXPECT_EQ(std::strlen(out), 340u);
}

TEST(CrashReportFiles, PrintfCutsAt4095AndIgnoresTheInvalidHandle) {
  const fs::path path = fs::temp_directory_path() / ("crash_printf_" + std::to_string(getpid()));
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  const std::string big(5000, 'y');
  CrashReport_Printf(file, "%s", big.c_str());
  CrashReport_Printf(file, "%d", 42);
  close(file);
  CrashReport_Printf(CrashReport_kInvalidFile, "%s", "nothing");
  EXPECT_EQ(ReadWholeFile(path), std::string(4095, 'y') + "42");
  fs::remove(path);
}

TEST(CrashReportHeap, FreeListReuseBumpAndScratch) {
  ASSERT_TRUE(CrashReport_b_HeapCreate());
  void* a = CrashReport_p_HeapAlloc(100);
  void* b = CrashReport_p_HeapAlloc(10);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Frame: marker and size before, size and marker after the padded data.
  u32 words[2];
  std::memcpy(words, static_cast<u8*>(b) - 8, 8);
  EXPECT_EQ(words[0], 0x12345678u);
  EXPECT_EQ(words[1], 12u);
  std::memcpy(words, static_cast<u8*>(b) + 12, 8);
  EXPECT_EQ(words[0], 12u);
  EXPECT_EQ(words[1], 0x78563421u);
  EXPECT_EQ(CrashReport_u32_HeapUsage(), 100u + 16u + 12u + 16u);
  CrashReport_HeapFree(a);
  // A freed block serves a request it holds that is more than half its size.
  void* c = CrashReport_p_HeapAlloc(40);
  // 40 is not more than half of 100, so the freed block is passed over; 60 is, and gets it.
  EXPECT_NE(c, a);
  EXPECT_EQ(CrashReport_p_HeapAlloc(60), a);
  // One scratch block at a time, from the top.
  void* scratch = CrashReport_p_ScratchAlloc(1000);
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(CrashReport_p_ScratchAlloc(10), nullptr);
  CrashReport_ScratchFree();
  // Blocks end at the top of the region, so 10 bytes start 990 above where 1000 did.
  EXPECT_EQ(CrashReport_p_ScratchAlloc(10), static_cast<u8*>(scratch) + 990);
  CrashReport_ScratchFree();
  // The region runs out.
  EXPECT_EQ(CrashReport_p_HeapAlloc(CrashReport_kHeapSize), nullptr);
  CrashReport_HeapDestroy();
}

}  // namespace
