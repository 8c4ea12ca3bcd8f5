// Small byte routines that the library's streams, loggers, devices and
// network code share: a variable-length integer encoder, byte-range scans,
// the stream copy callbacks, a layout-driven byte swapper, a device-prefix
// skipper and the letters of file-mode flags.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

namespace Wisp {

// Writes the value seven bits at a time, lowest group first, bit 7 set on
// every byte but the last (1 to 5 bytes); the byte count.
u32 EncodeVarUInt(u8* out, u32 value);

// The part of a library path after its device prefix: the whole path when it
// holds no ':'; when the character after the first ':' is '<', the text after
// the first '>' (after the ':' when there is no '>'); otherwise the text
// after the first ':'.
const char* SkipDevicePrefix(const char* path);

// One letter per set bit of bits 0 to 7, from "RWCBAOSD", then a zero (the
// output needs 9 bytes); the letter count.
u32 FileModeLetters(u32 flags, char* out);

// The first (last) byte of the range that differs from the value, or null
// when all are equal. Eight bytes a step once aligned.
const u8* FindFirstDifferentByte(const void* start, u8 value, std::size_t length);
const u8* FindLastDifferentByte(const void* start, u8 value, std::size_t length);
void* CopyBytes(void* destination, const void* source, std::size_t count);

// The shape of the callbacks through which the library's streams move data:
// (first pointer, second pointer, count) -> count.
using StreamCopyCallback = u32 (*)(void* first, void* second, u32 count);
// Copies count bytes from the second pointer to the first; count.
u32 CopyToFirst(void* destination, void* source, u32 count);
u32 CopyToFirstBytewise(void* destination, void* source, u32 count);
// Copies count bytes from the first pointer to the second; count.
u32 CopyFromFirst(void* source, void* destination, u32 count);
u32 CopyFromFirstBytewise(void* source, void* destination, u32 count);
// Fills the second pointer's count bytes with the byte the first points to; 0.
u32 FillFromFirst(void* fillByte, void* destination, u32 count);

// Layout entries for SwapByLayout: {count, kind}; count 0 ends a layout or a
// group.
enum SwapLayoutKind : u8 {
  kSwapGroup = 0,  // the entries up to the group's own end, applied count times
  kSwapSkip = 1,   // skip count bytes
  kSwap16 = 2,     // count 16-bit values
  kSwap32 = 4,     // count 32-bit values
  kSwap64 = 8,     // count 64-bit values
};

// Converts a record in place between little- and big-endian order as the
// layout describes; any other kind stops the conversion at its entry.
// Returns the position in the layout after the layout's end entry (the
// stopping entry when the conversion stopped).
const u8* SwapByLayout(void* data, const u8* layout);

}  // namespace Wisp
