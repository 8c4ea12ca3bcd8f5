// Script buffers and their natives.

#include "script/scr_buffer.h"

#include <cstring>

#include "base/memory/memory_arena.h"
#include "script/scr_adapter.h"
#include "script/scr_files.h"
#include "script/scr_modifier.h"
#include "visual/materials/photo_store.h"

namespace {

// Handed out for strings that cannot be read (static data: a valid slot).
char gz_Empty[1] = {0};
// The wide counterpart, used both ways: the adds take it in place of a null text, and the wide
// reads return it on failure. It is one shared object, so a caller must not write through the
// returned pointer.
char16_t gwz_Empty[1] = {0};

// ---- Item encodings.

u32 u32_WideLength(const char16_t* text) {
  // Counts 16-bit units, not characters, so a surrogate pair counts as two. The text must not be
  // null; both callers swap null for gwz_Empty first.
  u32 n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The bytes of an item in its stored form (at most 64 bytes for numbers).
struct Item {
  // 64 bytes hold the largest number item, a 4x4 matrix of 4-byte floats. Strings have no such
  // limit and are written straight into the buffer instead.
  u8 au8_Bytes[64];
  u32 u32_Size;
};
Item IntItem(u32 v) {
  Item item{};
  // The swap makes the stored order independent of the add being an int or a float: on a
  // little-endian machine 0x01020304 is stored as 01 02 03 04. u32_ReadWord swaps back.
  v = SCR_u32_SwapBytes(v);
  std::memcpy(item.au8_Bytes, &v, 4);
  item.u32_Size = 4;
  return item;
}
// Swaps word by word, so `bytes` should be a multiple of 4 and must not exceed the 64 bytes of the
// item. The callers pass 4, 12 and 64.
Item FloatsItem(const void* floats, u32 bytes) {
  Item item{};
  SCR_CopyWordsSwapped(item.au8_Bytes, static_cast<const u8*>(floats), bytes);
  item.u32_Size = bytes;
  return item;
}
Item FloatItem(f32 f) { return FloatsItem(&f, 4); }

// Writes a wide string (units big-endian, then the terminator) at `to`.
void WriteWide(u8* to, const char16_t* text, u32 length) {
  // The loop runs one step past the text to write the terminator, so `to` needs 2 * length + 2
  // bytes. "AB" becomes 00 41 00 42 00 00.
  for (u32 i = 0; i <= length; ++i) {
    const char16_t unit = i < length ? text[i] : char16_t{0};
    to[2 * i] = static_cast<u8>(unit >> 8);
    to[2 * i + 1] = static_cast<u8>(unit & 0xFF);
  }
}

// ---- Growable buffers.

u8* pu8_Grow(SCR_tt_Buffer_* buffer, u32 n) {
  // The sum is made in 64 bits so that a total beyond 32 bits is seen and refused instead of
  // wrapping to a small size.
  const u64 size = static_cast<u64>(buffer->u32_Size) + n;
  if (n == 0 || size > 0xFFFFFFFFull) return nullptr;
  void* grown = MEM_gpo_Main->p_Realloc(buffer->pu8_Data.get(), static_cast<u32>(size));
  // The buffer's fields are still unchanged here, so a failed growth keeps the old contents and
  // size.
  if (grown == nullptr) return nullptr;
  u8* at = static_cast<u8*>(grown) + buffer->u32_Size;
  buffer->pu8_Data = static_cast<u8*>(grown);
  buffer->u32_Size = static_cast<u32>(size);
  return at;
}

// The append's result is dropped: the growable add natives return nothing, and an item that finds
// no memory is simply not added.
void AddItem(SCR_tt_Buffer_* buffer, const Item& item) { SCR_b_BufferAppend(buffer, item.au8_Bytes, item.u32_Size); }

// The read position when n bytes at *pos lie within `used`, else null.
const u8* pu8_ReadAt(const u8* data, u32 used, const i32* pos, u32 n) {
  if (data == nullptr || *pos < 0) return nullptr;
  // Added in 64 bits so that a large n cannot wrap past the test. With 10 bytes in use, position 8
  // and n = 4 give 12 and are refused; n = 2 gives 10 and passes.
  const u64 end = static_cast<u64>(static_cast<u32>(*pos)) + n;
  if (end > used) return nullptr;
  return data + *pos;
}

u32 u32_ReadWord(const u8* data, u32 used, i32* pos) {
  const u8* at = pu8_ReadAt(data, used, pos, 4);
  // A failed read yields 0 and leaves the position where it was. The unmoved position is what
  // tells it from a stored 0.
  if (at == nullptr) return 0;
  u32 w;
  std::memcpy(&w, at, 4);
  *pos += 4;
  return SCR_u32_SwapBytes(w);
}
f32 f32_ReadFloat(const u8* data, u32 used, i32* pos) {
  const u32 w = u32_ReadWord(data, used, pos);
  f32 f;
  // Copies the bits rather than converting the number: the word 0x3F800000 becomes 1.0. A failed
  // read has the word 0 and so gives 0.0.
  std::memcpy(&f, &w, 4);
  return f;
}
// n bytes of floats, or zeros when they are not all in use.
void ReadFloats(const u8* data, u32 used, i32* pos, void* out, u32 n) {
  // All or nothing: if even the last float is not fully in use, the whole output is zeroed and the
  // position stays.
  const u8* at = pu8_ReadAt(data, used, pos, n);
  if (at == nullptr) {
    std::memset(out, 0, n);
    return;
  }
  SCR_CopyWordsSwapped(static_cast<u8*>(out), at, n);
  *pos += static_cast<i32>(n);
}
// Returns a pointer into the buffer itself, not a copy, so the text lasts only as long as the
// block does: growing or freeing the buffer ends it.
char* pz_ReadString(u8* data, u32 used, i32* pos) {
  if (data == nullptr || *pos < 0 || static_cast<u32>(*pos) >= used) return gz_Empty;
  u8* at = data + *pos;
  // The search is bounded by the bytes in use. With the six bytes "abc", 0, "de", a read at 0
  // returns "abc" and moves to 4; the next finds no terminator, moves to 6 and returns the empty
  // string.
  const void* nul = std::memchr(at, 0, used - static_cast<u32>(*pos));
  if (nul == nullptr) {
    *pos = static_cast<i32>(used);
    return gz_Empty;
  }
  *pos += static_cast<i32>(static_cast<const u8*>(nul) - at) + 1;
  return reinterpret_cast<char*>(at);
}
// Like pz_ReadString, this returns a pointer into the buffer. The data is not const because the
// units are turned to machine order where they lie.
char16_t* pwz_ReadWide(u8* data, u32 used, i32* pos) {
  if (data == nullptr || *pos < 0 || static_cast<u32>(*pos) >= used) return gwz_Empty;
  const u32 start = static_cast<u32>(*pos);
  u32 units = 0;
  for (;; ++units) {
    const u64 at = start + 2ull * units;
    // Both bytes of a unit must be in use. Text that runs out before its terminator, or leaves one
    // odd byte, moves the position to the end, so a loop of reads cannot stall on it.
    if (at + 2 > used) {
      *pos = static_cast<i32>(used);
      return gwz_Empty;
    }
    // The test is on whole units counted from the start, so the zero high byte of 00 41 does not
    // end the text.
    if (data[at] == 0 && data[at + 1] == 0) break;
  }
  // In place: the stored big-endian units become machine units.
  u8* text = data + start;
  for (u32 i = 0; i < units; ++i) {
    // Built from the two bytes by value, so it is right for either machine order. The terminator
    // needs no conversion, being zero both ways.
    const char16_t unit = static_cast<char16_t>(text[2 * i] << 8 | text[2 * i + 1]);
    std::memcpy(text + 2 * i, &unit, 2);
  }
  *pos += static_cast<i32>(2 * units + 2);
  return reinterpret_cast<char16_t*>(text);
}

// ---- Fixed buffers.

// The write position for n more bytes, or null when they do not fit.
u8* pu8_FixedRoom(SCR_tt_FixedBuffer_* buffer, u32 n) {
  // Storage is created by the first call that needs it, so an add may be the first use of a buffer
  // that has only been given a capacity.
  u8* start = SCR_pu8_FixedStorage(buffer);
  if (start == nullptr) return nullptr;
  const u64 used = SCR_u32_FixedUsed(buffer);
  // A fixed buffer never grows here: with capacity 16 and 12 in use, 4 more bytes fit and 5 are
  // refused. The end is not moved; the caller does that after writing.
  if (used + n > buffer->u32_Capacity) return nullptr;
  return buffer->pu8_End.get();
}
i32 FixedAdd(SCR_tt_FixedBuffer_* buffer, const void* data, u32 n) {
  u8* at = pu8_FixedRoom(buffer, n);
  if (at == nullptr) return 0;
  // Adding zero bytes succeeds without touching `data`, which may then be null.
  if (n != 0) std::memcpy(at, data, n);
  buffer->pu8_End = at + n;
  return 1;
}
i32 FixedAddItem(SCR_tt_FixedBuffer_* buffer, const Item& item) {
  return FixedAdd(buffer, item.au8_Bytes, item.u32_Size);
}
// Rewinds the end only. The storage and capacity stay, and the old bytes are overwritten by later
// adds.
void FixedEmpty(SCR_tt_FixedBuffer_* buffer) { buffer->pu8_End = buffer->pu8_Start.get(); }

// Gives the photo's bytes and their count, which is the entry's size less its header. `size` is
// written only on success.
const u8* pu8_PhotoPayload(i32 id, u32* size) {
  u32 entrySize = 0;
  const u8* data = PHOTO_pu8_GetPhotoData(&PHOTO_gpt_Store, static_cast<u32>(id), &entrySize);
  // An entry smaller than its header is refused, which also keeps the subtraction below from
  // wrapping.
  if (data == nullptr || entrySize < sizeof(PHOTO_tt_Entry_)) return nullptr;
  *size = entrySize - static_cast<u32>(sizeof(PHOTO_tt_Entry_));
  return data;
}

}  // namespace

// ---- Helpers.

u32 SCR_b_BufferAppend(SCR_tt_Buffer_* buffer, const void* data, u32 n) {
  // Adding nothing counts as success. It is handled here because pu8_Grow answers null for 0,
  // which would read as a failure.
  if (n == 0) return 1;
  u8* at = pu8_Grow(buffer, n);
  if (at == nullptr) return 0;
  // A null source asks for n zero bytes.
  if (data != nullptr)
    std::memcpy(at, data, n);
  else
    std::memset(at, 0, n);
  return 1;
}

// Replaces the contents. The old block is freed before `data` is read, so `data` must not point
// into this buffer; callers rule that out by comparing source and destination. If the append
// fails, the buffer is left empty.
u32 SCR_b_BufferAssign(SCR_tt_Buffer_* buffer, const void* data, u32 n) {
  SCR_BufferFree(buffer);
  return SCR_b_BufferAppend(buffer, data, n);
}

void SCR_BufferFree(SCR_tt_Buffer_* buffer) {
  SCR_Free(buffer->pu8_Data.get());
  // Clearing both fields leaves a valid empty buffer that the next append can grow again.
  buffer->pu8_Data = nullptr;
  buffer->u32_Size = 0;
}

// Returns the storage, allocating it at the current capacity on first use. Null means that the
// capacity is 0 or memory ran out.
u8* SCR_pu8_FixedStorage(SCR_tt_FixedBuffer_* buffer) {
  if (buffer->pu8_Start.get() == nullptr) {
    if (buffer->u32_Capacity == 0) return nullptr;
    u8* storage = static_cast<u8*>(SCR_p_AllocZero(buffer->u32_Capacity));
    if (storage == nullptr) return nullptr;
    buffer->pu8_Start = storage;
    buffer->pu8_End = storage;
  }
  return buffer->pu8_Start.get();
}

// ---- Growable buffers.

void BUF_Reset_C(SCR_tt_Buffer_* buffer) { SCR_BufferFree(buffer); }
// Leaves the buffer as it is. The table binds BUF_Decompress_C to this function too, so a script
// that calls the pair gets its bytes back unchanged.
void BUF_Compress_C(SCR_tt_Buffer_*) {}
void BUF_IntAdd_C(SCR_tt_Buffer_* buffer, i32 value) { AddItem(buffer, IntItem(static_cast<u32>(value))); }
void BUF_FloatAdd_C(SCR_tt_Buffer_* buffer, f32 value) { AddItem(buffer, FloatItem(value)); }
// The terminator is stored with the text, since the read finds the end by it. Null text is stored
// as an empty string, one zero byte.
void BUF_StringAdd_C(SCR_tt_Buffer_* buffer, char* text) {
  if (text == nullptr) text = gz_Empty;
  SCR_b_BufferAppend(buffer, text, static_cast<u32>(std::strlen(text)) + 1);
}
void BUF_VectorAdd_C(SCR_tt_Buffer_* buffer, MTH_tt_Vector3* v) { AddItem(buffer, FloatsItem(v, 12)); }
void BUF_WStringAdd_C(SCR_tt_Buffer_* buffer, char16_t* text) {
  if (text == nullptr) text = gwz_Empty;
  const u32 length = u32_WideLength(text);
  // Grows first and encodes straight into the new bytes, so no temporary copy is needed. "AB"
  // takes 6 bytes.
  u8* at = pu8_Grow(buffer, 2 * length + 2);
  if (at != nullptr) WriteWide(at, text, length);
}
void BUF_MatrixAdd_C(SCR_tt_Buffer_* buffer, MTH_tt_Matrix44* m) { AddItem(buffer, FloatsItem(m, 64)); }
// Adds the raw bytes of the source, with no swapping, because they are already in stored form.
void BUF_Append_C(SCR_tt_Buffer_* destination, SCR_tt_Buffer_* source) {
  if (source == destination) {
    // A copy first: the block moves when it grows.
    const u32 n = source->u32_Size;
    u8* copy = static_cast<u8*>(SCR_p_AllocZero(n));
    if (copy == nullptr) return;
    std::memcpy(copy, source->pu8_Data.get(), n);
    SCR_b_BufferAppend(destination, copy, n);
    SCR_Free(copy);
    return;
  }
  SCR_b_BufferAppend(destination, source->pu8_Data.get(), source->u32_Size);
}
void BUF_Extract_C(SCR_tt_Buffer_* destination, SCR_tt_Buffer_* source, i32 n, i32* pos) {
  // A negative n is tested before the cast, which would turn it into a huge count.
  const u8* at = n < 0 ? nullptr : pu8_ReadAt(source->pu8_Data.get(), source->u32_Size, pos, static_cast<u32>(n));
  if (at == nullptr || destination == source) {
    // A bad range empties the destination and leaves the position alone. Extracting a buffer into
    // itself does nothing, as the assignment would free the bytes being read.
    if (destination != source) SCR_BufferFree(destination);
    return;
  }
  SCR_b_BufferAssign(destination, at, static_cast<u32>(n));
  *pos += n;
}
void BUF_SaveAdd_C(SCR_tt_Buffer_* buffer, i32 structure) {
  // Needs a loaded model; without one the buffer is left unchanged.
  if (SCR_go_Universe.mpt_Model != nullptr) SCR_go_Universe.FillBufferWithSave(buffer, structure);
}
void BUF_JpegAdd_C(SCR_tt_Buffer_* buffer, u8* image) {
  if (image != nullptr) SCR_b_BufferAppend(buffer, SCR_pu8_JpegBytes(image), SCR_u32_JpegSize(image));
}
void BUF_PhotoAdd_C(SCR_tt_Buffer_* buffer, i32 id) {
  u32 size = 0;
  const u8* payload = pu8_PhotoPayload(id, &size);
  if (payload != nullptr) SCR_b_BufferAppend(buffer, payload, size);
}
void BUF_FixedBufferAdd_C(SCR_tt_Buffer_* buffer, SCR_tt_FixedBuffer_* fixed) {
  SCR_b_BufferAppend(buffer, fixed->pu8_Start.get(), SCR_u32_FixedUsed(fixed));
}
// `pos` is the caller's own cursor, moved past each item read. Items carry no type or length tag,
// so a script must read them back in the order and with the types it added them.
i32 BUF_IntGet_C(SCR_tt_Buffer_* buffer, i32* pos) {
  return static_cast<i32>(u32_ReadWord(buffer->pu8_Data.get(), buffer->u32_Size, pos));
}
f32 BUF_FloatGet_C(SCR_tt_Buffer_* buffer, i32* pos) {
  return f32_ReadFloat(buffer->pu8_Data.get(), buffer->u32_Size, pos);
}
char* BUF_StringGet_C(SCR_tt_Buffer_* buffer, i32* pos) {
  return pz_ReadString(buffer->pu8_Data.get(), buffer->u32_Size, pos);
}
void BUF_VectorGet_C(SCR_tt_Buffer_* buffer, i32* pos, MTH_tt_Vector3* out) {
  ReadFloats(buffer->pu8_Data.get(), buffer->u32_Size, pos, out, 12);
}
char16_t* BUF_WStringGet_C(SCR_tt_Buffer_* buffer, i32* pos) {
  return pwz_ReadWide(buffer->pu8_Data.get(), buffer->u32_Size, pos);
}
void BUF_MatrixGet_C(SCR_tt_Buffer_* buffer, i32* pos, MTH_tt_Matrix44* out) {
  ReadFloats(buffer->pu8_Data.get(), buffer->u32_Size, pos, out, 64);
}
void BUF_Copy_C(SCR_tt_Buffer_* destination, SCR_tt_Buffer_* source) {
  // Copying a buffer onto itself is skipped because the assignment frees the destination first.
  if (destination != source) SCR_b_BufferAssign(destination, source->pu8_Data.get(), source->u32_Size);
}
i32 BUF_SizeGet_C(SCR_tt_Buffer_* buffer) { return static_cast<i32>(buffer->u32_Size); }
void BUF_SaveGet_C(SCR_tt_Buffer_* buffer, i32 structure, i32* pos) {
  if (SCR_go_Universe.mpt_Model == nullptr) return;
  const i32 read = SCR_go_Universe.RestoreSaveFromBuffer(buffer, structure, *pos);
  // The position moves only when the restore reports bytes read; zero or a negative result leaves
  // it.
  if (read > 0) *pos += read;
}
i32 BUF_FixedBufferGet_C(SCR_tt_Buffer_* source, SCR_tt_FixedBuffer_* destination, i32 n, i32* pos) {
  if (SCR_pu8_FixedStorage(destination) == nullptr) return 0;
  // Emptied before the range checks, so a failed call returns 0 with the destination empty, not
  // with its earlier contents.
  FixedEmpty(destination);
  if (n < 0 || static_cast<u32>(n) > destination->u32_Capacity) return 0;
  const u8* at = pu8_ReadAt(source->pu8_Data.get(), source->u32_Size, pos, static_cast<u32>(n));
  if (at == nullptr) return 0;
  // This cannot run out of room: the buffer was just emptied and n is at most its capacity.
  FixedAdd(destination, at, static_cast<u32>(n));
  *pos += n;
  return 1;
}
// Reads the whole file into a temporary block, then appends it to whatever the buffer already
// holds. The buffer is touched only once the file has been read completely, and an empty file
// succeeds without adding anything.
i32 BUF_LoadFromFile_C(char* path, SCR_tt_Buffer_* buffer) {
  const u32 file = IO_FileOpenRead_C(path);
  if (file == 0) return 0;
  u32 capacity = 4096;
  u32 size = 0;
  u8* block = static_cast<u8*>(SCR_p_AllocZero(capacity));
  bool ok = block != nullptr;
  // A negative character ends the read. `ok` is tested first, so nothing is read if the first
  // allocation failed.
  for (i32 c; ok && (c = IO_FileGetC_C(file)) >= 0;) {
    if (size == capacity) {
      // Files of 4 GiB or more are refused.
      if (capacity > 0x7FFFFFFFu) {
        ok = false;
        break;
      }
      // The result goes into its own variable so that `block` still names the old memory if
      // growing fails, and the free at the end can release it.
      void* grown = MEM_gpo_Main->p_Realloc(block, capacity * 2);
      if (grown == nullptr) {
        ok = false;
        break;
      }
      block = static_cast<u8*>(grown);
      capacity *= 2;
    }
    block[size++] = static_cast<u8>(c);
  }
  // Failures leave the loop by `break` rather than `return`, so the file is closed and the block
  // freed on those paths too.
  IO_FileClose_C(file);
  // The filler up to a multiple of 4 is zero.
  const u32 rounded = (size + 3u) & ~3u;
  if (ok && rounded > capacity) ok = false;
  if (ok) {
    // A file of 4097 bytes is rounded to 4100, with three zero bytes added. The rounded size, not
    // the file's own, is what the buffer grows by.
    std::memset(block + size, 0, rounded - size);
    ok = SCR_b_BufferAppend(buffer, block, rounded) != 0;
  }
  SCR_Free(block);
  return ok ? 1 : 0;
}

// ---- Fixed buffers.

void FBUF_Init_C(SCR_tt_FixedBuffer_* buffer, i32 capacity) {
  const u32 want = static_cast<u32>(capacity < 0 ? 0 : capacity);
  u8* start = buffer->pu8_Start.get();
  if (start != nullptr && want > buffer->u32_Capacity) {
    // The storage grows with the capacity, keeping the bytes in use.
    const u32 used = SCR_u32_FixedUsed(buffer);
    u8* grown = static_cast<u8*>(SCR_p_AllocZero(want));
    // On failure the old storage and the old capacity both stay, so the two still agree.
    if (grown == nullptr) return;
    std::memcpy(grown, start, used);
    SCR_Free(start);
    buffer->pu8_Start = grown;
    buffer->pu8_End = grown + used;
  }
  // A smaller capacity keeps the existing storage and bytes; adds are then refused until the bytes
  // in use plus the new ones fit within it.
  buffer->u32_Capacity = want;
}
// Frees the storage but keeps the capacity, so the next add allocates the same size again.
void FBUF_Reset_C(SCR_tt_FixedBuffer_* buffer) {
  SCR_Free(buffer->pu8_Start.get());
  buffer->pu8_Start = nullptr;
  buffer->pu8_End = nullptr;
}
i32 FBUF_IntAdd_C(SCR_tt_FixedBuffer_* buffer, i32 value) {
  return FixedAddItem(buffer, IntItem(static_cast<u32>(value)));
}
i32 FBUF_FloatAdd_C(SCR_tt_FixedBuffer_* buffer, f32 value) { return FixedAddItem(buffer, FloatItem(value)); }
i32 FBUF_StringAdd_C(SCR_tt_FixedBuffer_* buffer, char* text) {
  if (text == nullptr) text = gz_Empty;
  return FixedAdd(buffer, text, static_cast<u32>(std::strlen(text)) + 1);
}
i32 FBUF_VectorAdd_C(SCR_tt_FixedBuffer_* buffer, MTH_tt_Vector3* v) { return FixedAddItem(buffer, FloatsItem(v, 12)); }
i32 FBUF_WStringAdd_C(SCR_tt_FixedBuffer_* buffer, char16_t* text) {
  if (text == nullptr) text = gwz_Empty;
  const u32 length = u32_WideLength(text);
  u8* at = pu8_FixedRoom(buffer, 2 * length + 2);
  if (at == nullptr) return 0;
  WriteWide(at, text, length);
  // The text is written without FixedAdd, so the end has to be moved here, by the same count that
  // was checked above.
  buffer->pu8_End = at + 2 * length + 2;
  return 1;
}
i32 FBUF_MatrixAdd_C(SCR_tt_FixedBuffer_* buffer, MTH_tt_Matrix44* m) { return FixedAddItem(buffer, FloatsItem(m, 64)); }
i32 FBUF_Append_C(SCR_tt_FixedBuffer_* destination, SCR_tt_FixedBuffer_* source) {
  if (source->pu8_Start.get() == nullptr || destination == source) return 0;
  // The room test counts the source's whole capacity, though only its bytes in use are copied.
  // With 10 of 32 in use, a source of capacity 24 is refused, as 34 exceeds 32, even if it holds
  // only 4 bytes.
  if (static_cast<u64>(SCR_u32_FixedUsed(destination)) + source->u32_Capacity > destination->u32_Capacity) return 0;
  return FixedAdd(destination, source->pu8_Start.get(), SCR_u32_FixedUsed(source));
}
i32 FBUF_Extract_C(SCR_tt_FixedBuffer_* destination, SCR_tt_FixedBuffer_* source, i32 n, i32* pos) {
  // These refusals come before the destination is touched. The later ones, for a bad count or
  // range, leave it empty.
  if (source->pu8_Start.get() == nullptr || destination == source) return 0;
  if (SCR_pu8_FixedStorage(destination) == nullptr) return 0;
  FixedEmpty(destination);
  if (n < 0 || static_cast<u32>(n) > destination->u32_Capacity) return 0;
  const u8* at = pu8_ReadAt(source->pu8_Start.get(), SCR_u32_FixedUsed(source), pos, static_cast<u32>(n));
  if (at == nullptr) return 0;
  FixedAdd(destination, at, static_cast<u32>(n));
  *pos += n;
  return 1;
}
i32 FBUF_JpegAdd_C(SCR_tt_FixedBuffer_* buffer, u8* image) {
  if (image == nullptr) return 0;
  return FixedAdd(buffer, SCR_pu8_JpegBytes(image), SCR_u32_JpegSize(image));
}
i32 FBUF_PhotoAdd_C(SCR_tt_FixedBuffer_* buffer, i32 id) {
  u32 size = 0;
  const u8* payload = pu8_PhotoPayload(id, &size);
  // Returns 0 both when the photo cannot be had and when it does not fit; in either case the
  // buffer's bytes in use are unchanged.
  return payload == nullptr ? 0 : FixedAdd(buffer, payload, size);
}
i32 FBUF_IntGet_C(SCR_tt_FixedBuffer_* buffer, i32* pos) {
  return static_cast<i32>(u32_ReadWord(buffer->pu8_Start.get(), SCR_u32_FixedUsed(buffer), pos));
}
f32 FBUF_FloatGet_C(SCR_tt_FixedBuffer_* buffer, i32* pos) {
  return f32_ReadFloat(buffer->pu8_Start.get(), SCR_u32_FixedUsed(buffer), pos);
}
char* FBUF_StringGet_C(SCR_tt_FixedBuffer_* buffer, i32* pos) {
  return pz_ReadString(buffer->pu8_Start.get(), SCR_u32_FixedUsed(buffer), pos);
}
void FBUF_VectorGet_C(SCR_tt_FixedBuffer_* buffer, i32* pos, MTH_tt_Vector3* out) {
  ReadFloats(buffer->pu8_Start.get(), SCR_u32_FixedUsed(buffer), pos, out, 12);
}
char16_t* FBUF_WStringGet_C(SCR_tt_FixedBuffer_* buffer, i32* pos) {
  return pwz_ReadWide(buffer->pu8_Start.get(), SCR_u32_FixedUsed(buffer), pos);
}
void FBUF_MatrixGet_C(SCR_tt_FixedBuffer_* buffer, i32* pos, MTH_tt_Matrix44* out) {
  ReadFloats(buffer->pu8_Start.get(), SCR_u32_FixedUsed(buffer), pos, out, 64);
}
// The capacity, which is reported even before any storage exists. FBUF_SizeGet_C gives the bytes
// in use.
i32 FBUF_FixedSizeGet_C(SCR_tt_FixedBuffer_* buffer) { return static_cast<i32>(buffer->u32_Capacity); }
i32 FBUF_SizeGet_C(SCR_tt_FixedBuffer_* buffer) { return static_cast<i32>(SCR_u32_FixedUsed(buffer)); }
void FBUF_BufferAdd_C(SCR_tt_FixedBuffer_* destination, SCR_tt_Buffer_* source) {
  // Whole or nothing: if the source does not fit, no part of it is added, and the script gets no
  // result to test.
  FixedAdd(destination, source->pu8_Data.get(), source->u32_Size);
}
i32 FBUF_BufferGet_C(SCR_tt_FixedBuffer_* source, SCR_tt_Buffer_* destination, i32 n, i32* pos) {
  const u8* at =
      n < 0 ? nullptr : pu8_ReadAt(source->pu8_Start.get(), SCR_u32_FixedUsed(source), pos, static_cast<u32>(n));
  if (at == nullptr) {
    // A failed read leaves the destination empty and the position unmoved.
    SCR_BufferFree(destination);
    return 0;
  }
  SCR_b_BufferAssign(destination, at, static_cast<u32>(n));
  *pos += n;
  return 1;
}
void FBUF_Copy_C(SCR_tt_FixedBuffer_* destination, SCR_tt_FixedBuffer_* source) {
  if (destination == source) return;
  FBUF_Reset_C(destination);
  // The destination takes over the source's capacity before its storage is made, as the allocation
  // uses that number. Its old storage was freed just above.
  destination->u32_Capacity = source->u32_Capacity;
  u8* storage = SCR_pu8_FixedStorage(destination);
  if (storage == nullptr) return;
  if (source->pu8_Start.get() != nullptr) {
    // Copies the full capacity, not just the bytes in use, and then sets the end at the same
    // offset as in the source. A source without storage leaves the destination empty.
    std::memcpy(storage, source->pu8_Start.get(), source->u32_Capacity);
    destination->pu8_End = storage + SCR_u32_FixedUsed(source);
  }
}

namespace {
// clang-format off
const SCR_tt_NodeRow kBufferRows[] = {
    //            id      owner                     receiver native                 result  arguments
    SCR_NATIVE(   0x2292, 0,                        None, BUF_Reset_C,              None,   Buf),
    SCR_NATIVE(   0x2293, 0,                        None, BUF_Compress_C,           None,   Buf),
    SCR_NATIVE(   0x2294, 0,                        None, BUF_IntAdd_C,             None,   Buf, I32),
    SCR_NATIVE(   0x2295, 0,                        None, BUF_FloatAdd_C,           None,   Buf, F32),
    SCR_NATIVE(   0x2296, 0,                        None, BUF_StringAdd_C,          None,   Buf, Ref<char>),
    SCR_NATIVE(   0x2297, 0,                        None, BUF_VectorAdd_C,          None,   Buf, Vec),
    SCR_NATIVE_AS(0x2298, 0, "BUF_ColorAdd_C",      None, BUF_IntAdd_C,             None,   Buf, I32),
    SCR_NATIVE(   0x2299, 0,                        None, BUF_WStringAdd_C,         None,   Buf, Ref<char16_t>),
    SCR_NATIVE(   0x229a, 0,                        None, BUF_MatrixAdd_C,          None,   Buf, M44),
    SCR_NATIVE(   0x229c, 0,                        None, BUF_Append_C,             None,   Buf, Buf),
    SCR_NATIVE(   0x229d, 0,                        None, BUF_Extract_C,            None,   Buf, Buf, I32, Out<i32>),
    SCR_NATIVE(   0x229e, 0,                        None, BUF_SaveAdd_C,            None,   Buf, I32),
    SCR_NATIVE(   0x229f, 0,                        None, BUF_JpegAdd_C,            None,   Buf, Ref<u8>),
    SCR_NATIVE(   0x22a0, 0,                        None, BUF_PhotoAdd_C,           None,   Buf, I32),
    SCR_NATIVE(   0x22a1, 0,                        None, BUF_FixedBufferAdd_C,     None,   Buf, FBuf),
    SCR_NATIVE_AS(0x22a5, 0, "BUF_Decompress_C",    None, BUF_Compress_C,           None,   Buf),
    SCR_NATIVE(   0x22a6, 0,                        None, BUF_IntGet_C,             I32,    Buf, Out<i32>),
    SCR_NATIVE(   0x22a7, 0,                        None, BUF_FloatGet_C,           F32,    Buf, Out<i32>),
    SCR_NATIVE(   0x22a8, 0,                        None, BUF_StringGet_C,          Ref,    Buf, Out<i32>),
    SCR_NATIVE(   0x22a9, 0,                        None, BUF_VectorGet_C,          Vec,    Buf, Out<i32>),
    SCR_NATIVE_AS(0x22aa, 0, "BUF_ColorGet_C",      None, BUF_IntGet_C,             I32,    Buf, Out<i32>),
    SCR_NATIVE(   0x22ab, 0,                        None, BUF_WStringGet_C,         Ref,    Buf, Out<i32>),
    SCR_NATIVE(   0x22ac, 0,                        None, BUF_MatrixGet_C,          M44,    Buf, Out<i32>),
    SCR_NATIVE(   0x22ad, 0,                        None, BUF_Copy_C,               None,   Buf, Buf),
    SCR_NATIVE(   0x22ae, 0,                        None, BUF_SizeGet_C,            I32,    Buf),
    SCR_NATIVE(   0x22af, 0,                        None, BUF_SaveGet_C,            None,   Buf, I32, Out<i32>),
    SCR_NATIVE(   0x22b0, 0,                        None, BUF_FixedBufferGet_C,     I32,    Buf, FBuf, I32, Out<i32>),
    SCR_NATIVE(   0x22f6, 0,                        None, FBUF_Init_C,              None,   FBuf, I32),
    SCR_NATIVE(   0x22f7, 0,                        None, FBUF_Reset_C,             None,   FBuf),
    SCR_NATIVE(   0x22f8, 0,                        None, FBUF_IntAdd_C,            I32,    FBuf, I32),
    SCR_NATIVE(   0x22f9, 0,                        None, FBUF_FloatAdd_C,          I32,    FBuf, F32),
    SCR_NATIVE(   0x22fa, 0,                        None, FBUF_StringAdd_C,         I32,    FBuf, Ref<char>),
    SCR_NATIVE(   0x22fb, 0,                        None, FBUF_VectorAdd_C,         I32,    FBuf, Vec),
    SCR_NATIVE_AS(0x22fc, 0, "FBUF_ColorAdd_C",     None, FBUF_IntAdd_C,            I32,    FBuf, I32),
    SCR_NATIVE(   0x22fd, 0,                        None, FBUF_WStringAdd_C,        I32,    FBuf, Ref<char16_t>),
    SCR_NATIVE(   0x22fe, 0,                        None, FBUF_MatrixAdd_C,         I32,    FBuf, M44),
    SCR_NATIVE(   0x2300, 0,                        None, FBUF_Append_C,            I32,    FBuf, FBuf),
    SCR_NATIVE(   0x2301, 0,                        None, FBUF_Extract_C,           I32,    FBuf, FBuf, I32, Out<i32>),
    SCR_NATIVE(   0x2302, 0,                        None, FBUF_JpegAdd_C,           I32,    FBuf, Ref<u8>),
    SCR_NATIVE(   0x2303, 0,                        None, FBUF_PhotoAdd_C,          I32,    FBuf, I32),
    SCR_NATIVE(   0x2306, 0,                        None, BUF_LoadFromFile_C,       I32,    Ref<char>, Buf),
    SCR_NATIVE(   0x230a, 0,                        None, FBUF_IntGet_C,            I32,    FBuf, Out<i32>),
    SCR_NATIVE(   0x230b, 0,                        None, FBUF_FloatGet_C,          F32,    FBuf, Out<i32>),
    SCR_NATIVE(   0x230c, 0,                        None, FBUF_StringGet_C,         Ref,    FBuf, Out<i32>),
    SCR_NATIVE(   0x230d, 0,                        None, FBUF_VectorGet_C,         Vec,    FBuf, Out<i32>),
    SCR_NATIVE_AS(0x230e, 0, "FBUF_ColorGet_C",     None, FBUF_IntGet_C,            I32,    FBuf, Out<i32>),
    SCR_NATIVE(   0x230f, 0,                        None, FBUF_WStringGet_C,        Ref,    FBuf, Out<i32>),
    SCR_NATIVE(   0x2310, 0,                        None, FBUF_MatrixGet_C,         M44,    FBuf, Out<i32>),
    SCR_NATIVE(   0x2311, 0,                        None, FBUF_FixedSizeGet_C,      I32,    FBuf),
    SCR_NATIVE(   0x2312, 0,                        None, FBUF_SizeGet_C,           I32,    FBuf),
    SCR_NATIVE(   0x2313, 0,                        None, FBUF_BufferAdd_C,         None,   FBuf, Buf),
    SCR_NATIVE(   0x2314, 0,                        None, FBUF_BufferGet_C,         I32,    FBuf, Buf, I32, Out<i32>),
    SCR_NATIVE(   0x2315, 0,                        None, FBUF_Copy_C,              None,   FBuf, FBuf),
};
// clang-format on
}  // namespace

// Hands out the static table itself and writes its row count to `count`, which must not be null.
// The caller must not free it.
const SCR_tt_NodeRow* SCR_pst_BufferRows(u32* count) {
  *count = static_cast<u32>(std::size(kBufferRows));
  return kBufferRows;
}
