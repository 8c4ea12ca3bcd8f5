// The log sinks (slots, holes, the full table), the hex dump's lines and
// the formatted logging front ends.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/debugger.h"
#include "wisp/log/log_print.h"
#include "wisp/log/log_sinks.h"

namespace {

std::vector<std::pair<u32, std::string>> g_Lines;

i32 Capture(u32 channel, const char* text) {
  g_Lines.emplace_back(channel, text);
  return 7;
}

// A sink object: each instance is a sink of its own.
struct Counter {
  i32 Write(u32, const char*) { return ++i32_Calls; }
  i32 i32_Calls = 0;
};

class WispLogSinks : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Lines.clear();
    ASSERT_TRUE(Wisp::AddLogSink(m_Capture));
  }
  void TearDown() override { Wisp::RemoveLogSink(m_Capture); }

  Wisp::LogSink m_Capture = Wisp::LogSink::FromFunction(&Capture);
};

TEST_F(WispLogSinks, EveryLineReachesEverySinkInUse) {
  Counter counter;
  const Wisp::LogSink sink = Wisp::LogSink::FromMethod(&counter, &Counter::Write);
  ASSERT_TRUE(Wisp::AddLogSink(sink));
  EXPECT_EQ(Wisp::LogOutput(3, "hello"), 1);  // the last sink's result
  EXPECT_EQ(Wisp::DebugOutput(4, "again"), 2);
  ASSERT_EQ(g_Lines.size(), 2u);
  EXPECT_EQ(g_Lines[0], (std::pair<u32, std::string>{3, "hello"}));
  EXPECT_EQ(g_Lines[1].first, 4u);
  // The adjustment and invoker words are not compared on removal.
  Wisp::LogSink same = sink;
  same.i_Adjustment += 1;
  same.pfn_Invoker = nullptr;
  EXPECT_TRUE(Wisp::RemoveLogSink(same));
  EXPECT_FALSE(Wisp::RemoveLogSink(sink));
  EXPECT_EQ(Wisp::LogOutput(3, "x"), 7);
}

TEST_F(WispLogSinks, HolesAreReusedAndThe17thSinkIsRefused) {
  // Slot 0 holds the default sink, slot 1 the capture sink: 14 more fit.
  Counter counters[15];
  for (u32 i = 0; i < 14; ++i) ASSERT_TRUE(Wisp::AddLogSink(Wisp::LogSink::FromMethod(&counters[i], &Counter::Write)));
  EXPECT_EQ(Wisp::GetLogSinkCount(), 16u);
  EXPECT_FALSE(Wisp::AddLogSink(Wisp::LogSink::FromMethod(&counters[14], &Counter::Write)));

  // Removing one in the middle leaves a hole; the count stays at 16.
  ASSERT_TRUE(Wisp::RemoveLogSink(Wisp::LogSink::FromMethod(&counters[3], &Counter::Write)));
  EXPECT_EQ(Wisp::GetLogSinkCount(), 16u);
  Wisp::LogOutput(1, "line");
  EXPECT_EQ(counters[3].i32_Calls, 0);
  EXPECT_EQ(counters[13].i32_Calls, 1);
  ASSERT_TRUE(Wisp::AddLogSink(Wisp::LogSink::FromMethod(&counters[14], &Counter::Write)));
  EXPECT_FALSE(Wisp::AddLogSink(Wisp::LogSink::FromMethod(&counters[3], &Counter::Write)));
  Wisp::LogOutput(1, "line");
  EXPECT_EQ(counters[14].i32_Calls, 1);

  for (u32 i = 0; i < 15; ++i)
    if (i != 3) { EXPECT_TRUE(Wisp::RemoveLogSink(Wisp::LogSink::FromMethod(&counters[i], &Counter::Write))); }
  EXPECT_EQ(Wisp::GetLogSinkCount(), 16u);
}

// A 16-byte aligned static buffer: its address lies in the low 4 GiB (the
// program is not position independent), so every line has 8 address digits.
alignas(16) unsigned char g_Dump[48];

std::string Address(const void* p) {
  char text[24];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return text;
}

TEST_F(WispLogSinks, HexDumpLines) {
  ASSERT_LT(reinterpret_cast<std::uintptr_t>(g_Dump), std::uintptr_t{1} << 32);
  for (u32 i = 0; i < sizeof g_Dump; ++i) g_Dump[i] = static_cast<unsigned char>("0123456789ABCDEFG"[i % 17]);
  g_Dump[16] = 0x91;  // printable
  g_Dump[17] = 0x7F;  // not printable

  // 17 bytes from a 16-byte boundary: two lines, the second with one byte.
  Wisp::LogHexDump(5, g_Dump, 17);
  ASSERT_EQ(g_Lines.size(), 2u);
  EXPECT_EQ(g_Lines[0].first, 5u);
  EXPECT_EQ(g_Lines[0].second, Address(g_Dump) +
                                   ": 30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46  0123456789ABCDEF\n");
  EXPECT_EQ(g_Lines[1].second, Address(g_Dump + 16) + ": 91" + std::string(48, ' ') + "\x91" +
                                   std::string(15, ' ') + "\n");

  // One byte at an address ending in F: one line, only the last column.
  g_Lines.clear();
  Wisp::LogHexDump(5, g_Dump + 15, 1);
  ASSERT_EQ(g_Lines.size(), 1u);
  EXPECT_EQ(g_Lines[0].second, Address(g_Dump) + ":" + std::string(47, ' ') + "46" + std::string(17, ' ') + "F\n");

  // A range across a boundary, starting mid-line; '.' for unprintable bytes.
  g_Lines.clear();
  Wisp::LogHexDump(5, g_Dump + 14, 4);
  ASSERT_EQ(g_Lines.size(), 2u);
  EXPECT_EQ(g_Lines[1].second.substr(8, 8), ": 91 7F ");
  EXPECT_EQ(g_Lines[1].second.substr(60, 3), "\x91. ");
  EXPECT_EQ(g_Lines[1].second.size(), 77u);

  g_Lines.clear();
  Wisp::LogHexDump(5, nullptr, 16);
  Wisp::LogHexDump(5, g_Dump, 0);
  EXPECT_TRUE(g_Lines.empty());
}

TEST_F(WispLogSinks, LoggingFormatsIntoABoundedLine) {
  Wisp::Log(9, "%s=%d", "answer", 42);
  Wisp::DebugPrint("%u", 7u);
  ASSERT_EQ(g_Lines.size(), 2u);
  EXPECT_EQ(g_Lines[0], (std::pair<u32, std::string>{9, "answer=42"}));
  EXPECT_EQ(g_Lines[1], (std::pair<u32, std::string>{1, "7"}));

  g_Lines.clear();
  const std::string wide(3000, 'w');
  Wisp::Log(1, "%s", wide.c_str());
  ASSERT_EQ(g_Lines.size(), 1u);
  EXPECT_EQ(g_Lines[0].second, std::string(Wisp::kLogLineSize - 1, 'w'));
}

TEST_F(WispLogSinks, TheAssertionHandlerLogsOneLineAndReturns) {
  const i32 forced = sys::i32_ForceDebuggerAttached(0);
  EXPECT_EQ(Wisp::LoggerAssertHandler("p != 0", "no buffer", "src/a.cpp", 42, 0), 0);
  sys::i32_ForceDebuggerAttached(forced);
  ASSERT_EQ(g_Lines.size(), 1u);
  EXPECT_EQ(g_Lines[0].first, 16u);
  EXPECT_EQ(g_Lines[0].second, "\n\nsrc/a.cpp(42) : ASSERT FAILURE: p != 0(no buffer)\n");
}

}  // namespace
