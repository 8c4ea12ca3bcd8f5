// Typed readers of stored records.
//
// Every loader reads its stored fields through these readers. A reader takes
// the field from a cursor into the loader's data and advances the cursor;
// while a load stream is open on the calling thread (loa_stream.h) it ignores
// the cursor and takes the bytes from the stream instead, so that loaders run
// unchanged on entries and on streams. Numbers are little-endian; the math
// records are read field by field in their stored order, which is their
// in-memory order.
//
// Read modes (u8), against the stream variant S (0 when no stream is open):
//   mode 1                   absent when S is 2 or 3
//   mode 3                   absent when S is 3
//   mode 2 and other values  always present
// An absent field reads as 0 (every element of an array as 0) and consumes
// nothing, neither from the stream nor from the cursor.
//
// Bounds and the failure mark. Stored data is outside input, so a reader
// knows the end of the data it reads:
// - cursor reads stay inside the calling thread's read bounds, which
//   LOA_p_LoadRef sets to the data it returns and which a loader of any other
//   buffer declares with LOA_ReadBufferScope (no bounds: every cursor read
//   fails);
// - stream reads stay inside the stream, and inside the record of the
//   reference being resolved while a resolve pass runs its load callback.
// A read past the end yields 0 (the destination is zeroed), consumes nothing
// and sets the calling thread's failure mark. The mark stays set until it is
// cleared: a loader checks LOA_b_ReadFailed() after its reads and refuses
// what it read when it is set (the resolve pass gives every load callback a
// clear mark and adds its outcome back to the mark of the pass).
//
// A null cursor pointer (char** null) reads 0 without a failure: callers
// that know a stream is open pass none.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/bigfile/big_format.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

// ---- Read modes

inline constexpr u8 LOA_kModeNotIn23 = 1;  // absent from variant-2 and variant-3 streams
inline constexpr u8 LOA_kModeAlways = 2;
inline constexpr u8 LOA_kModeNotIn3 = 3;  // absent from variant-3 streams

// Bit m set: mode m is absent from streams of the variant.
constexpr u8 LOA_u8_AbsentModes(u32 variant) {
  return variant == 3 ? u8{(1u << 1) | (1u << 3)} : variant == 2 ? u8{1u << 1} : u8{0};
}
// 1 when a field of that mode is present in streams of that variant (0: no stream).
constexpr u32 LOA_b_ModePresent(u8 mode, u32 variant) {
  return mode >= 8 || !((LOA_u8_AbsentModes(variant) >> mode) & 1u);
}

// ---- Per-thread reader state (read through the inline readers only)

// The part of the open stream the inline readers use: the bytes they may take
// at once, [pu8_Cursor, pu8_End).
struct LOA_tt_StreamWindow {
  u8* pu8_Cursor;
  u8* pu8_End;
};

enum : u8 {
  LOA_kSourceCursor = 0,  // cursors, inside the read bounds
  LOA_kSourceStream = 1,  // the load stream this thread opened
  LOA_kSourceRecord = 2,  // cursors, and a copy of what is read goes to a recorder
};

struct LOA_tt_ReadState {
  const char* pc_Begin;  // read bounds of cursor reads
  const char* pc_End;
  LOA_tt_StreamWindow* pt_Stream;
  u8 u8_Source;
  u8 u8_AbsentModes;  // of the open stream's variant
  u8 b_Failed;
};
// The engine's libraries are linked into executables only, so the state sits
// in the executable's own thread block: the local-exec model reads it at a
// fixed offset from the thread pointer.
extern thread_local constinit LOA_tt_ReadState LOA_gt_ReadState __attribute__((tls_model("local-exec")));

// The readers' slow path: n bytes into destination (never null), with every
// rule above. 1 when they were read; 0 with the destination zeroed
// (absent fields and failures).
u32 LOA_b_ReadBytes(void* destination, u32 n, char** cursor, u8 mode);
// Skips n bytes (the destination-first readers' null-destination form).
void LOA_SkipBytes(u32 n, char** cursor, u8 mode);

// The common fast path: a cursor inside its bounds, or a stream window that
// holds the bytes.
template <class T>
inline void LOA_ReadPlain(T* destination, char** cursor, u8 mode) {
  LOA_tt_ReadState& r = LOA_gt_ReadState;
  if (r.u8_Source == LOA_kSourceCursor) {
    if (cursor) {
      const char* c = *cursor;
      if (reinterpret_cast<std::uintptr_t>(c) >= reinterpret_cast<std::uintptr_t>(r.pc_Begin) &&
          reinterpret_cast<std::intptr_t>(r.pc_End) - reinterpret_cast<std::intptr_t>(c) >=
              static_cast<std::intptr_t>(sizeof(T))) {
        std::memcpy(destination, c, sizeof(T));
        *cursor += sizeof(T);
        return;
      }
    }
  } else if (r.u8_Source == LOA_kSourceStream) {
    if (mode < 8 && ((r.u8_AbsentModes >> mode) & 1u)) {
      std::memset(static_cast<void*>(destination), 0, sizeof(T));
      return;
    }
    LOA_tt_StreamWindow* w = r.pt_Stream;
    if (w->pu8_End - w->pu8_Cursor >= static_cast<std::ptrdiff_t>(sizeof(T))) {
      std::memcpy(destination, w->pu8_Cursor, sizeof(T));
      w->pu8_Cursor += sizeof(T);
      return;
    }
  }
  LOA_b_ReadBytes(destination, sizeof(T), cursor, mode);
}

template <class T>
inline T LOA_tReadValue(char** cursor, u8 mode) {
  T value;
  LOA_ReadPlain(&value, cursor, mode);
  return value;
}

// ---- Value readers (cursor pointer, mode, field name); the name is not used.

inline u8 LOA_u8_Read(char** cursor, u8 mode, const char* = nullptr) { return LOA_tReadValue<u8>(cursor, mode); }
inline u16 LOA_u16_Read(char** cursor, u8 mode, const char* = nullptr) { return LOA_tReadValue<u16>(cursor, mode); }
// The type name is not used either.
inline u32 LOA_u32_Read(char** cursor, u8 mode, const char* = nullptr, const char* = nullptr) {
  return LOA_tReadValue<u32>(cursor, mode);
}
// The four bytes of LOA_u32_Read as an IEEE single.
inline f32 LOA_f32_Read(char** cursor, u8 mode, const char* = nullptr) { return LOA_tReadValue<f32>(cursor, mode); }

// ---- Destination-first readers: (destination, cursor pointer, mode) or
// (destination, cursor pointer, count, mode). A null destination skips the
// bytes the field takes (with no stream the cursor advances; with a stream
// nothing happens when the field is absent).

template <class T>
inline void LOA_tReadRecord(T* destination, char** cursor, u8 mode) {
  if (destination)
    LOA_ReadPlain(destination, cursor, mode);
  else
    LOA_SkipBytes(sizeof(T), cursor, mode);
}

inline void LOA_ReadU8(u8* d, char** cursor, u8 mode) { LOA_tReadRecord(d, cursor, mode); }
inline void LOA_ReadU16(u16* d, char** cursor, u8 mode) { LOA_tReadRecord(d, cursor, mode); }
inline void LOA_ReadU32(u32* d, char** cursor, u8 mode) { LOA_tReadRecord(d, cursor, mode); }
inline void LOA_ReadI32(i32* d, char** cursor, u8 mode, const char* = nullptr) { LOA_tReadRecord(d, cursor, mode); }
inline void LOA_ReadF32(f32* d, char** cursor, u8 mode) { LOA_tReadRecord(d, cursor, mode); }
inline void LOA_ReadVector3(MTH_tt_Vector3* d, char** cursor, u8 mode) { LOA_tReadRecord(d, cursor, mode); }
inline void LOA_ReadQuaternion(MTH_tt_Quaternion* d, char** cursor, u8 mode) { LOA_tReadRecord(d, cursor, mode); }
inline void LOA_ReadMatrix33(MTH_tt_Matrix33* d, char** cursor, u8 mode) { LOA_tReadRecord(d, cursor, mode); }
inline void LOA_ReadMatrix44(MTH_tt_Matrix44* d, char** cursor, u8 mode) { LOA_tReadRecord(d, cursor, mode); }
// Two 4x4 matrices (scaled, rotation), the translation and the flags: 144 bytes.
inline void LOA_ReadTrMatrix(MTH_tt_TrMatrix* d, char** cursor, u8 mode) { LOA_tReadRecord(d, cursor, mode); }
// {key, second word, kind}: 12 bytes.
inline void LOA_ReadRef(BIG_tt_Ref_* d, char** cursor, u8 mode) { LOA_tReadRecord(d, cursor, mode); }

// Arrays of count elements. The count of LOA_ReadCharArray is signed: 0 or
// less reads nothing, and its skip form adds the signed count to the cursor
// (moving back stays inside the read bounds).
void LOA_ReadCharArray(char* d, char** cursor, i32 count, u8 mode);
void LOA_ReadU8Array(u8* d, char** cursor, u32 count, u8 mode);
void LOA_ReadU16Array(u16* d, char** cursor, u32 count, u8 mode);
void LOA_ReadU32Array(u32* d, char** cursor, u32 count, u8 mode);
void LOA_ReadVector3Array(MTH_tt_Vector3* d, char** cursor, u32 count, u8 mode);

// Advances a cursor past n bytes that entries hold but no load stream
// carries (the "when no load stream is open" data of some records): with a
// stream open nothing happens; while recording nothing is recorded.
void LOA_SkipEntryOnly(char** cursor, u32 n);

// ---- Read bounds and the failure mark of the calling thread

struct LOA_tt_ReadBounds {
  const char* pc_Begin;
  const char* pc_End;
};

// Cursor reads now stay inside [data, data + size); returns the previous
// bounds. Null data: no bounds (cursor reads fail).
LOA_tt_ReadBounds LOA_SetReadBounds(const void* data, u32 size);
void LOA_RestoreReadBounds(const LOA_tt_ReadBounds& bounds);
LOA_tt_ReadBounds LOA_GetReadBounds();

// 1 when a read of this thread went past the end of its data since the mark
// was last cleared.
inline u32 LOA_b_ReadFailed() { return LOA_gt_ReadState.b_Failed; }
inline void LOA_ClearReadFailed() { LOA_gt_ReadState.b_Failed = 0; }
// Sets the mark (loaders that find their data inconsistent may use it too).
inline void LOA_SetReadFailed() { LOA_gt_ReadState.b_Failed = 1; }

// Reads of one buffer: the bounds become the buffer and the mark starts
// clear; at the end of the scope the previous bounds come back and the mark
// is the previous mark or'ed with this scope's.
class LOA_ReadBufferScope {
 public:
  LOA_ReadBufferScope(const void* data, u32 size)
      : mt_Previous(LOA_SetReadBounds(data, size)), mb_PreviousFailed(LOA_b_ReadFailed()) {
    LOA_ClearReadFailed();
  }
  ~LOA_ReadBufferScope() {
    LOA_RestoreReadBounds(mt_Previous);
    if (mb_PreviousFailed) LOA_SetReadFailed();
  }
  LOA_ReadBufferScope(const LOA_ReadBufferScope&) = delete;
  LOA_ReadBufferScope& operator=(const LOA_ReadBufferScope&) = delete;

 private:
  LOA_tt_ReadBounds mt_Previous;
  u32 mb_PreviousFailed;
};
