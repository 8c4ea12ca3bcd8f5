// The movie library's chunked copy: moves bytes between a caller's memory and
// a stream's current chunk, fetching the next chunk whenever one is used up.
//
// Least form: only what the base library's double-buffered streams use.
#pragma once

#include "platform/sys/types.h"

namespace ToveWisp {

// A stream cut into chunks: a cursor into the current chunk, the bytes left
// in it, and the operation that hands the chunk on and makes the next one
// current (for a writer: flush the full chunk; for a reader: fetch more).
class ChunkStream {
 public:
  virtual ~ChunkStream() = default;
  // Slot 2 of the streams: the current chunk is used up, move to the next.
  virtual void FlushFull() = 0;

  u8* mp_Cursor = nullptr;
  u32 mu32_Remaining = 0;
};

// Copies n bytes between the chunk at `chunk` and the caller's data, which
// the callback addresses as data + offset.
using ChunkCopy = void (*)(u8* chunk, u8* data, u32 offset, u32 n);

class ChunkReader {
 public:
  // Moves up to `length` bytes piece by piece through `copy`, calling the
  // stream's FlushFull whenever its chunk is used up; returns the bytes
  // moved (fewer when the stream has no next chunk).
  static u32 u32_Read(ChunkStream* stream, u8* data, u32 length, ChunkCopy copy);
};

}  // namespace ToveWisp
