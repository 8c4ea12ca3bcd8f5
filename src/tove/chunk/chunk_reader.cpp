/*
 * Moves bytes between the caller and the current chunk. u32_ReadBytes serves a request that fits
 * with one copy and hands a larger one to u32_Read, which works piece by piece. Both refill as
 * soon as a chunk is used up, so zero bytes left after a read means the chunks have run out.
 */
#include "tove/chunk/chunk_reader.h"

#include <cstring>

#include "tove/chunk/assert_hook.h"

namespace ToveWisp {

u32 ChunkReader::u32_Read(void* dst, u32 length, CopyFunction copy) {
  if (mu32_Remaining == 0) Refill();
  u32 moved = 0;
  // With 10 bytes asked, 4 left and an 8-byte chunk next, the pieces are 4 at offset 0 and 6 at
  // offset 4, leaving 2.
  while (moved < length && mu32_Remaining != 0) {
    u32 piece = length - moved;
    if (piece > mu32_Remaining) piece = mu32_Remaining;
    copy(dst, moved, mp_Cursor, piece);
    mp_Cursor += piece;
    mu32_Remaining -= piece;
    if (mu32_Remaining == 0) Refill();
    moved += piece;
  }
  return moved;
}

u32 ChunkReader::u32_ReadBytes(void* dst, u32 length, CopyFunction copy) {
  if (length == 0) {
    ReportAssert("Len > 0", "", "streaminterface", __LINE__);
    return 0;
  }
  if (length > mu32_Remaining) return u32_Read(dst, length, copy);
  if (mp_Cursor == nullptr) {
    ReportAssert("m_pData", "", "streaminterface", __LINE__);
    return 0;
  }
  copy(dst, 0, mp_Cursor, length);
  mp_Cursor += length;
  mu32_Remaining -= length;
  if (mu32_Remaining == 0) Refill();
  return length;
}

u32 ChunkReader::u32_ReadData(void* dst, u32 length) {
  return length == 0 ? 0 : u32_ReadBytes(dst, length, MemoryCopy);
}

// NoCopy ignores the null destination, which MemoryCopy would report.
u32 ChunkReader::u32_Skip(u32 length) { return length == 0 ? 0 : u32_ReadBytes(nullptr, length, NoCopy); }

void ChunkReader::MemoryCopy(void* userData, u32 offset, u8* bufData, u32 length) {
  if (userData == nullptr) {
    ReportAssert("pUserData", "", "streaminterface", __LINE__);
    return;
  }
  if (bufData == nullptr) {
    ReportAssert("pBufData", "", "streaminterface", __LINE__);
    return;
  }
  std::memcpy(static_cast<u8*>(userData) + offset, bufData, length);
}

void ChunkReader::NoCopy(void*, u32, u8*, u32) {}

}  // namespace ToveWisp
