// The movie library's chunk reader: a byte stream cut into chunks, with a
// cursor into the current chunk, the bytes left in it, and the operation
// that makes the next chunk current (Refill). The reads move bytes between
// the caller's memory and the chunk through a copy function, so one class
// serves both directions: the base library's buffered streams derive from it
// and write through it, their Refill handing a full chunk on.
#pragma once

#include "platform/sys/types.h"

namespace ToveWisp {

// Moves `length` bytes between the caller's memory (`userData` + `offset`)
// and the current chunk (`bufData`); which way is the function's choice.
// The caller's memory is addressed by offset so that a copy that writes
// nothing may be given no memory at all.
using CopyFunction = void (*)(void* userData, u32 offset, u8* bufData, u32 length);

class ChunkReader {
 public:
  ChunkReader() = default;
  virtual ~ChunkReader() = default;
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // Makes the next chunk current (cursor and bytes left); leaves no bytes
  // left when there is none.
  virtual void Refill() = 0;

  // Moves up to `length` bytes chunk by chunk, refilling whenever a chunk is
  // used up; returns the bytes moved (fewer when the chunks run out).
  u32 u32_Read(void* dst, u32 length, CopyFunction copy);
  // The fast form: a request that the current chunk holds is copied at once
  // (refilling when it empties the chunk), a larger one goes through
  // u32_Read. A length of 0 is a caller's error: reported, nothing moved.
  u32 u32_ReadBytes(void* dst, u32 length, CopyFunction copy);
  // Fixed-size reads into the caller's value: 1, 2 or 4 when it was read.
  u32 u32_ReadU8(u8* dst) { return u32_ReadBytes(dst, 1, MemoryCopy); }
  u32 u32_ReadU16(u16* dst) { return u32_ReadBytes(dst, 2, MemoryCopy); }
  u32 u32_ReadU32(u32* dst) { return u32_ReadBytes(dst, 4, MemoryCopy); }
  // Reads into the caller's memory; 0 when `length` is 0.
  u32 u32_ReadData(void* dst, u32 length);
  // Discards bytes; 0 when `length` is 0.
  u32 u32_Skip(u32 length);

  u8* GetCursor() const { return mp_Cursor; }
  u32 GetBytesLeft() const { return mu32_Remaining; }

  // The copy functions of the reads above: chunk to caller, and nothing.
  static void MemoryCopy(void* userData, u32 offset, u8* bufData, u32 length);
  static void NoCopy(void* userData, u32 offset, u8* bufData, u32 length);

 protected:
  // The next unread (or unwritten) byte of the current chunk, null before
  // the first chunk, and the bytes left in it.
  u8* mp_Cursor = nullptr;
  u32 mu32_Remaining = 0;
};

}  // namespace ToveWisp
