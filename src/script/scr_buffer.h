// Script buffers: the growable buffer SCR_tt_Buffer_ {data, size} (natives
// BUF_) and the fixed-capacity buffer SCR_tt_FixedBuffer_ {start, end,
// capacity} (natives FBUF_). Buffers carry save data, JPEG images, photos and
// values exchanged with other machines or files, so every number is stored
// big-endian:
//   int, colour  4 bytes          float  4 bytes (IEEE single)
//   vector       12 (x, y, z)     matrix 64 (the 16 floats in memory order)
//   string       length + 1 (the characters and the NUL)
//   wide string  2 x length + 2 (UTF-16 units and a 2-byte terminator)
//   JPEG image   the image's n bytes (its u32 count is not stored)
//   photo        the photo's payload
//
// A growable buffer's block always holds exactly its size (one reallocation
// per item). A fixed buffer allocates its capacity on first use; an add that
// does not fit returns 0 and writes nothing.
//
// Reading is by explicit position: a getter takes the address of an int
// position, reads there and advances it. Buffers may come from other
// machines or files, so every getter and extraction is bounded by the bytes
// in use: a read past them gives zero (an empty string, an empty
// destination) and leaves the position unchanged; a string whose terminator
// is not inside the bytes in use reads as empty and moves the position to
// the end. The wide-string getters turn the stored text to the machine's
// byte order in place and hand out a pointer into the buffer, so a second
// read of the same text sees it swapped.
//
// Memory comes from the engine arena (script variables hold the addresses in
// 32-bit words). Main thread only.
#pragma once

#include <cstring>

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"
#include "script/scr_records.h"

// ---- Byte order of the stored items.

inline u32 SCR_u32_SwapBytes(u32 v) { return __builtin_bswap32(v); }
// n bytes from `from` to `to`, each whole 32-bit word reversed; trailing
// bytes (n not a multiple of 4) are copied as they are.
inline void SCR_CopyWordsSwapped(u8* to, const u8* from, u32 n) {
  u32 i = 0;
  for (; i + 4 <= n; i += 4) {
    u32 w;
    std::memcpy(&w, from + i, 4);
    w = SCR_u32_SwapBytes(w);
    std::memcpy(to + i, &w, 4);
  }
  if (i < n) std::memmove(to + i, from + i, n - i);
}

// A JPEG image record as scripts hold it: a u32 byte count followed by the
// bytes (the address of the count is what a JPEG variable holds).
inline u32 SCR_u32_JpegSize(const u8* image) {
  u32 n = 0;
  if (image != nullptr) std::memcpy(&n, image, 4);
  return n;
}
inline const u8* SCR_pu8_JpegBytes(const u8* image) { return image + 4; }

// ---- Buffer helpers for the other script libraries.

// Appends n bytes (n zero bytes when data is null); 0 when the arena has no
// room (the buffer stays as it was).
u32 SCR_b_BufferAppend(SCR_tt_Buffer_* buffer, const void* data, u32 n);
// The buffer becomes exactly n bytes copied from data (empty for n 0); 0
// when the arena has no room (the buffer is then empty).
u32 SCR_b_BufferAssign(SCR_tt_Buffer_* buffer, const void* data, u32 n);
void SCR_BufferFree(SCR_tt_Buffer_* buffer);
// The storage of a fixed buffer (capacity bytes, allocated and emptied when
// missing), or null for capacity 0 or no room.
u8* SCR_pu8_FixedStorage(SCR_tt_FixedBuffer_* buffer);
inline u32 SCR_u32_FixedUsed(const SCR_tt_FixedBuffer_* buffer) {
  return buffer->pu8_Start.get() == nullptr ? 0u : static_cast<u32>(buffer->pu8_End.get() - buffer->pu8_Start.get());
}

// ---- Growable buffers.

void BUF_Reset_C(SCR_tt_Buffer_* buffer);
// Compression is not done: no effect.
void BUF_Compress_C(SCR_tt_Buffer_* buffer);
void BUF_IntAdd_C(SCR_tt_Buffer_* buffer, i32 value);
void BUF_FloatAdd_C(SCR_tt_Buffer_* buffer, f32 value);
void BUF_StringAdd_C(SCR_tt_Buffer_* buffer, char* text);
void BUF_VectorAdd_C(SCR_tt_Buffer_* buffer, MTH_tt_Vector3* v);
void BUF_WStringAdd_C(SCR_tt_Buffer_* buffer, char16_t* text);
void BUF_MatrixAdd_C(SCR_tt_Buffer_* buffer, MTH_tt_Matrix44* m);
void BUF_Append_C(SCR_tt_Buffer_* destination, SCR_tt_Buffer_* source);
// The destination becomes the n bytes of the source at *pos; *pos += n. Out
// of the source's bytes: the destination is emptied, *pos stays.
void BUF_Extract_C(SCR_tt_Buffer_* destination, SCR_tt_Buffer_* source, i32 n, i32* pos);
// The savable variables of that save structure of the universe script.
void BUF_SaveAdd_C(SCR_tt_Buffer_* buffer, i32 structure);
void BUF_JpegAdd_C(SCR_tt_Buffer_* buffer, u8* image);
// Nothing when there is no such photo.
void BUF_PhotoAdd_C(SCR_tt_Buffer_* buffer, i32 id);
void BUF_FixedBufferAdd_C(SCR_tt_Buffer_* buffer, SCR_tt_FixedBuffer_* fixed);
i32 BUF_IntGet_C(SCR_tt_Buffer_* buffer, i32* pos);
f32 BUF_FloatGet_C(SCR_tt_Buffer_* buffer, i32* pos);
char* BUF_StringGet_C(SCR_tt_Buffer_* buffer, i32* pos);
void BUF_VectorGet_C(SCR_tt_Buffer_* buffer, i32* pos, MTH_tt_Vector3* out);
char16_t* BUF_WStringGet_C(SCR_tt_Buffer_* buffer, i32* pos);
void BUF_MatrixGet_C(SCR_tt_Buffer_* buffer, i32* pos, MTH_tt_Matrix44* out);
void BUF_Copy_C(SCR_tt_Buffer_* destination, SCR_tt_Buffer_* source);
i32 BUF_SizeGet_C(SCR_tt_Buffer_* buffer);
// Restores the savable variables of that structure of the universe script
// from *pos and advances *pos by the bytes read (nothing when they would run
// past the buffer's end).
void BUF_SaveGet_C(SCR_tt_Buffer_* buffer, i32 structure, i32* pos);
i32 BUF_FixedBufferGet_C(SCR_tt_Buffer_* source, SCR_tt_FixedBuffer_* destination, i32 n, i32* pos);
// Appends a script file's bytes rounded up to a multiple of 4 with zero
// filler: 1, or 0 (buffer unchanged) when the file cannot be read. The path
// follows the script-file rules (relative to the script-file folder, no
// "..", regular files only).
i32 BUF_LoadFromFile_C(char* path, SCR_tt_Buffer_* buffer);

// ---- Fixed buffers. Adds return 1, or 0 writing nothing.

// Sets the capacity; storage that exists and is smaller grows to it,
// keeping the bytes in use.
void FBUF_Init_C(SCR_tt_FixedBuffer_* buffer, i32 capacity);
void FBUF_Reset_C(SCR_tt_FixedBuffer_* buffer);
i32 FBUF_IntAdd_C(SCR_tt_FixedBuffer_* buffer, i32 value);
i32 FBUF_FloatAdd_C(SCR_tt_FixedBuffer_* buffer, f32 value);
i32 FBUF_StringAdd_C(SCR_tt_FixedBuffer_* buffer, char* text);
i32 FBUF_VectorAdd_C(SCR_tt_FixedBuffer_* buffer, MTH_tt_Vector3* v);
i32 FBUF_WStringAdd_C(SCR_tt_FixedBuffer_* buffer, char16_t* text);
i32 FBUF_MatrixAdd_C(SCR_tt_FixedBuffer_* buffer, MTH_tt_Matrix44* m);
// 0 when the source has no storage or its capacity does not fit the free
// bytes of the destination.
i32 FBUF_Append_C(SCR_tt_FixedBuffer_* destination, SCR_tt_FixedBuffer_* source);
i32 FBUF_Extract_C(SCR_tt_FixedBuffer_* destination, SCR_tt_FixedBuffer_* source, i32 n, i32* pos);
i32 FBUF_JpegAdd_C(SCR_tt_FixedBuffer_* buffer, u8* image);
i32 FBUF_PhotoAdd_C(SCR_tt_FixedBuffer_* buffer, i32 id);
i32 FBUF_IntGet_C(SCR_tt_FixedBuffer_* buffer, i32* pos);
f32 FBUF_FloatGet_C(SCR_tt_FixedBuffer_* buffer, i32* pos);
char* FBUF_StringGet_C(SCR_tt_FixedBuffer_* buffer, i32* pos);
void FBUF_VectorGet_C(SCR_tt_FixedBuffer_* buffer, i32* pos, MTH_tt_Vector3* out);
char16_t* FBUF_WStringGet_C(SCR_tt_FixedBuffer_* buffer, i32* pos);
void FBUF_MatrixGet_C(SCR_tt_FixedBuffer_* buffer, i32* pos, MTH_tt_Matrix44* out);
i32 FBUF_FixedSizeGet_C(SCR_tt_FixedBuffer_* buffer);
i32 FBUF_SizeGet_C(SCR_tt_FixedBuffer_* buffer);
void FBUF_BufferAdd_C(SCR_tt_FixedBuffer_* destination, SCR_tt_Buffer_* source);
// The destination becomes the n bytes of the source at *pos: 1 (0, the
// destination emptied and *pos unchanged, when they are not all in use).
i32 FBUF_BufferGet_C(SCR_tt_FixedBuffer_* source, SCR_tt_Buffer_* destination, i32 n, i32* pos);
void FBUF_Copy_C(SCR_tt_FixedBuffer_* destination, SCR_tt_FixedBuffer_* source);

const SCR_tt_NodeRow* SCR_pst_BufferRows(u32* count);
