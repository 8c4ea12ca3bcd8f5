#include "tove/chunk/chunk_reader.h"

namespace ToveWisp {

u32 ChunkReader::u32_Read(ChunkStream* stream, u8* data, u32 length, ChunkCopy copy) {
  u32 moved = 0;
  while (moved < length) {
    if (stream->mu32_Remaining == 0) {
      stream->FlushFull();
      if (stream->mu32_Remaining == 0) break;
    }
    u32 piece = length - moved;
    if (piece > stream->mu32_Remaining) piece = stream->mu32_Remaining;
    copy(stream->mp_Cursor, data, moved, piece);
    stream->mp_Cursor += piece;
    stream->mu32_Remaining -= piece;
    moved += piece;
    if (stream->mu32_Remaining == 0) stream->FlushFull();
  }
  return moved;
}

}  // namespace ToveWisp
