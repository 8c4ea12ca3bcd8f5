// Starting a helper program from a signal handler, and what the helper may
// then do to the process that started it.
//
// The faulting process cannot safely do much inside its handler, so it
// starts a helper (clone and execve only), lets that helper read its memory
// (prctl PR_SET_PTRACER, granted to the helper alone, after the helper is
// known), and waits for it. The helper reads the faulting process with
// ReadMemory, which never faults: a bad address is a failed read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/types.h"

namespace crash {

// Runs `path` with the arguments `argv` (null-ended; argv[0] included) and
// waits for it. The helper's standard input is a pipe that delivers one byte
// once the helper has been allowed to read this process; ReadGrant waits for
// it. Answers the helper's exit code, or -1 when it could not be started or
// did not exit normally. Async-signal-safe.
i32 i32_RunHelper(const char* path, char* const argv[]);

// In the helper: waits until the process that started it has granted access
// (reads the byte of standard input). 1 when granted.
u32 b_WaitForGrant();

// Reads `size` bytes at `address` of process `pid`. 1 when all of them were
// read; 0 (and nothing promised of `out`) when any is unreadable.
u32 b_ReadMemory(i32 pid, std::uint64_t address, void* out, std::size_t size);

// Reads a text of at most `max - 1` characters at `address` of `pid` into
// `out` (always ended). 1 when a terminator was found within `max - 1`
// characters; 0 when the text is longer (out then holds its start) or a byte
// could not be read before the terminator.
u32 b_ReadText(i32 pid, std::uint64_t address, char* out, std::size_t max);

// Formats `value` in hexadecimal (no prefix) into `out` (at least 17 bytes).
// Async-signal-safe.
void FormatHex(std::uint64_t value, char* out);

}  // namespace crash
