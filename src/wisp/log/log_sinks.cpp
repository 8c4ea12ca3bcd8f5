/*
 * Holds the process's table of log sinks and sends text to them. Output, including each line of
 * LogHexDump, goes through LogDispatch, which walks the slots below the count. Removing a sink
 * leaves a hole that AddLogSink can fill again, so the count never drops.
 */
#include "wisp/log/log_sinks.h"

#include <cstdint>

namespace Wisp {
namespace {

i32 IgnoreOutput(u32, const char*) { return 0; }

// The table, with the defaults installed from the start: the default sink in
// slot 0 and a count of 1.
struct SinkTable {
  LogSink a_Slots[kLogSinkSlots];
  u32 u32_Count;
};

SinkTable MakeDefaults() {
  SinkTable table{};
  table.a_Slots[0] = LogSink::FromFunction(&IgnoreOutput);
  table.u32_Count = 1;
  return table;
}

// Built on first use, so logging works even while other static objects are still being
// constructed.
SinkTable& Table() {
  static SinkTable table = MakeDefaults();
  return table;
}

constexpr bool IsPrintable(u8 b) { return (b >= 0x20 && b <= 0x7E) || b == 0x91 || b == 0x92 || b >= 0xA0; }

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

i32 LogDispatch(u32 channel, const char* text) {
  SinkTable& t = Table();
  i32 result = 0;
  for (u32 i = 0; i < t.u32_Count; ++i) {
    const LogSink& slot = t.a_Slots[i];
    if (slot.IsInUse()) result = slot(channel, text);
  }
  return result;
}

i32 LogOutput(u32 channel, const char* text) { return LogDispatch(channel, text); }

bool AddLogSink(const LogSink& sink) {
  SinkTable& t = Table();
  for (u32 i = 0; i < kLogSinkSlots; ++i) {
    if (t.a_Slots[i].IsInUse()) continue;
    t.a_Slots[i] = sink;
    // With slot 1 of 3 cleared, the new sink takes slot 1 and the count stays 3; only a slot past
    // the count raises it.
    if (t.u32_Count < i + 1) t.u32_Count = i + 1;
    return true;
  }
  return false;
}

bool RemoveLogSink(const LogSink& sink) {
  SinkTable& t = Table();
  for (LogSink& slot : t.a_Slots) {
    if (!slot.SameTarget(sink)) continue;
    slot.Clear();
    return true;
  }
  return false;
}

u32 GetLogSinkCount() { return Table().u32_Count; }

void LogHexDump(u32 channel, const void* address, u32 length) {
  if (address == nullptr || length == 0) return;
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t start = a & ~static_cast<std::uintptr_t>(15);
  const u64 first = a - start;
  const u64 end = first + length;
  // For address 0x1005 and length 14, first is 5, end is 19 and two lines are sent.
  const u64 lines = (end + 15) / 16;
  const auto* bytes = reinterpret_cast<const u8*>(start);
  for (u64 line = 0; line < lines; ++line) {
    const std::uintptr_t lineAddress = start + line * 16;
    // Address 0x123456789 needs 9 digits, so shift is 1 and the later columns move by one.
    u32 digits = 8;
    while (digits < 16 && (lineAddress >> (4 * digits)) != 0) ++digits;
    const u32 shift = digits - 8;
    // The shift is at most 8, so the terminator lands at index 85 at the latest.
    char text[96];
    for (char& c : text) c = ' ';
    for (u32 d = 0; d < digits; ++d) text[d] = kHexDigits[(lineAddress >> (4 * (digits - 1 - d))) & 15];
    text[8 + shift] = ':';
    for (u32 j = 0; j < 16; ++j) {
      const u64 number = line * 16 + j;
      // Skipping also keeps memory outside the range from being read.
      if (number < first || number >= end) continue;
      const u8 b = bytes[number];
      const u32 column = (j < 8 ? 10 + 3 * j : 11 + 3 * j) + shift;
      text[column] = kHexDigits[b >> 4];
      text[column + 1] = kHexDigits[b & 15];
      text[60 + j + shift] = IsPrintable(b) ? static_cast<char>(b) : '.';
    }
    text[76 + shift] = '\n';
    text[77 + shift] = 0;
    LogOutput(channel, text);
  }
}

}  // namespace Wisp
