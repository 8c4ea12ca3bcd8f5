/*
 * Encodes, scans, copies and byte-swaps raw memory through free functions that share no state.
 * SwapByLayout holds the data cursor and a stop flag and hands both by reference to RunLayout,
 * which calls itself for groups, so one cursor moves through the record at every depth. The two
 * scans go bytewise to an 8-byte boundary, then by words, then bytewise again. CopyFromFirst and
 * its bytewise twin swap their pointers and forward to the CopyToFirst pair.
 */
#include "wisp/string/byte_utilities.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace Wisp {
namespace {

using AliasedU64 = u64 __attribute__((may_alias));

bool Aligned8(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 7) == 0; }

// Runs the entries from `layout` until a count-0 entry; the position after
// it, or the stopping entry (with *stopped set).
const u8* RunLayout(u8*& data, const u8* layout, bool* stopped) {
  for (; layout[0] != 0; layout += 2) {
    const u32 count = layout[0];
    switch (layout[1]) {
      case kSwapGroup: {
        const u8* end = layout;
        // A count of 0 would have ended the loop above, so the body runs at least once and end
        // always receives the position after the group's end entry. Layout {2, 0, 1, 2, 1, 1, 0,
        // 0} swaps two bytes and skips one, twice: 6 data bytes.
        for (u32 i = 0; i < count; ++i) {
          end = RunLayout(data, layout + 2, stopped);
          if (*stopped) return end;
        }
        layout = end - 2;  // the loop steps past the group's end entry
        break;
      }
      case kSwapSkip:
        data += count;
        break;
      case kSwap16:
        for (u32 i = 0; i < count; ++i, data += 2) std::swap(data[0], data[1]);
        break;
      case kSwap32:
        for (u32 i = 0; i < count; ++i, data += 4) {
          std::swap(data[0], data[3]);
          std::swap(data[1], data[2]);
        }
        break;
      case kSwap64:
        for (u32 i = 0; i < count; ++i, data += 8)
          for (int j = 0; j < 4; ++j) std::swap(data[j], data[7 - j]);
        break;
      default:
        *stopped = true;
        return layout;
    }
  }
  return layout + 2;
}

}  // namespace

u32 EncodeVarUInt(u8* out, u32 value) {
  u32 n = 0;
  while (value >= 0x80) {
    // Narrowing to u8 drops the bits above the low eight, and bit 7 is forced on: 300 gives 0xAC,
    // then 0x02.
    out[n++] = static_cast<u8>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<u8>(value);
  return n;
}

const char* SkipDevicePrefix(const char* path) {
  const char* colon = std::strchr(path, ':');
  if (colon == nullptr) return path;
  if (colon[1] == '<') {
    const char* close = std::strchr(path, '>');
    return close != nullptr ? close + 1 : colon + 1;
  }
  return colon + 1;
}

u32 FileModeLetters(u32 flags, char* out) {
  static constexpr char kLetters[] = "RWCBAOSD";
  u32 n = 0;
  for (u32 bit = 0; bit < 8; ++bit)
    if ((flags >> bit) & 1) out[n++] = kLetters[bit];
  out[n] = 0;
  return n;
}

const u8* FindFirstDifferentByte(const void* start, u8 value, std::size_t length) {
  const u8* p = static_cast<const u8*>(start);
  const u8* end = p + length;
  for (; p < end && !Aligned8(p); ++p)
    if (*p != value) return p;
  const u64 pattern = 0x0101010101010101ull * value;
  while (end - p >= 8 && *reinterpret_cast<const AliasedU64*>(p) == pattern) p += 8;
  // The word loop stops at an unequal word without saying which byte differs; this loop finds it,
  // or tests the tail of under 8 bytes.
  for (; p < end; ++p)
    if (*p != value) return p;
  return nullptr;
}

const u8* FindLastDifferentByte(const void* start, u8 value, std::size_t length) {
  const u8* first = static_cast<const u8*>(start);
  const u8* p = first + length;  // one past the byte to test next
  // p is an end position, so aligning it makes the word at p - 8 aligned too.
  for (; p > first && !Aligned8(p); --p)
    if (p[-1] != value) return p - 1;
  const u64 pattern = 0x0101010101010101ull * value;
  while (p - first >= 8 && *reinterpret_cast<const AliasedU64*>(p - 8) == pattern) p -= 8;
  for (; p > first; --p)
    if (p[-1] != value) return p - 1;
  return nullptr;
}

void* CopyBytes(void* destination, const void* source, std::size_t count) {
  // With a count of 0 the pointers are not used, so they may be null; memmove allows the ranges to
  // overlap.
  if (count != 0) std::memmove(destination, source, count);
  return destination;
}

u32 CopyToFirst(void* destination, void* source, u32 count) {
  CopyBytes(destination, source, count);
  return count;
}

u32 CopyToFirstBytewise(void* destination, void* source, u32 count) {
  auto* d = static_cast<u8*>(destination);
  const auto* s = static_cast<const u8*>(source);
  for (u32 i = 0; i < count; ++i) d[i] = s[i];
  return count;
}

u32 CopyFromFirst(void* source, void* destination, u32 count) { return CopyToFirst(destination, source, count); }

u32 CopyFromFirstBytewise(void* source, void* destination, u32 count) {
  return CopyToFirstBytewise(destination, source, count);
}

u32 FillFromFirst(void* fillByte, void* destination, u32 count) {
  // For a count of 0 the fill byte is not read either.
  if (count != 0) std::memset(destination, *static_cast<const u8*>(fillByte), count);
  return 0;
}

const u8* SwapByLayout(void* data, const u8* layout) {
  u8* cursor = static_cast<u8*>(data);
  bool stopped = false;
  return RunLayout(cursor, layout, &stopped);
}

}  // namespace Wisp
