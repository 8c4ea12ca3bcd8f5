// The library's log sinks: a table of 16 sinks to which every line of the
// library's diagnostic output goes, with a channel number chosen by the
// writer (1 for ordinary output, 16 for assertion reports).
//
// A sink is a callback record (container/delegate.h) whose invoker receives
// the record, the channel and the text. A slot is in use when its callback
// or target word is not zero; the table keeps the count of slots ever used
// (the highest used index + 1). The table starts with a default sink in slot
// 0 that does nothing, so output is lost until the program adds a sink.
//
// No lock protects the table: sinks must not be added or removed while
// another thread writes. Output may come from any thread and reaches the
// sinks on the writer's thread.
#pragma once

#include "platform/sys/types.h"
#include "wisp/container/delegate.h"

namespace Wisp {

using LogSink = Delegate<i32(u32 channel, const char* text)>;

constexpr u32 kLogSinkSlots = 16;

// Calls, in slot order, the invoker of every slot below the count that is in
// use, with (slot, channel, text); the last invoker's result (0 when none).
i32 LogDispatch(u32 channel, const char* text);
// The same: the library's output entry.
i32 LogOutput(u32 channel, const char* text);
// Stores a copy of the sink in the first slot not in use and raises the
// count to cover it; false when all 16 are in use.
bool AddLogSink(const LogSink& sink);
// Clears the first slot whose callback and target equal the sink's (the
// adjustment and the invoker are not compared); false when none. The count
// stays.
bool RemoveLogSink(const LogSink& sink);
u32 GetLogSinkCount();

// Sends a hex dump of `length` bytes from `address` to the sinks, one line
// per 16 bytes: the line's address (at least 8 upper-case digits), ':',
// then from column 10 the bytes as two digits and a space (one more space
// before the ninth), from column 60 the printable bytes as themselves and
// others as '.', then a line feed at column 76. Bytes outside the range stay
// blank. Nothing is sent for a null address or a length of 0. An address of
// more than 8 digits moves the columns after it to the right.
void LogHexDump(u32 channel, const void* address, u32 length);

// The names the rest of the library uses.
inline i32 DebugOutput(u32 channel, const char* text) { return LogOutput(channel, text); }
inline bool AddDebugOutput(const LogSink& sink) { return AddLogSink(sink); }
inline bool RemoveDebugOutput(const LogSink& sink) { return RemoveLogSink(sink); }

}  // namespace Wisp
