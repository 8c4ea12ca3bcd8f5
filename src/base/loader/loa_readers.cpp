// The typed readers' slow path: cursors at their bounds, streams across
// refills, recording, skips and arrays.

#include "base/loader/loa_readers.h"

#include <atomic>

#include "base/loader/loa_stream.h"
#include "base/text/std_memory.h"
#include "platform/sys/checked.h"

// Routes each out-of-line read, skip or array to one of three sources chosen by the thread's
// source byte: the open stream, a bounds-checked cursor, or a cursor whose bytes are also handed
// to a recorder. Arrays reduce to one byte count and then take the same read or skip path as
// single fields. A failed cursor read or move leaves the cursor in place and sets the failure
// mark, which callers test after their reads. Reader state and recorder are both thread-local, so
// no locking is needed here.
thread_local constinit LOA_tt_ReadState LOA_gt_ReadState __attribute__((tls_model("local-exec"))){};

namespace {

thread_local LOA_Recorder* tp_Recorder = nullptr;

// 1 when [c, c + n) lies inside the bounds.
bool b_Inside(const LOA_tt_ReadState& r, const char* c, u64 n) {
  // Comparing n with the bytes left, rather than forming p + n, cannot overflow, and testing p <=
  // end first keeps the subtraction from wrapping. A cursor exactly at the end still passes with n
  // = 0.
  const auto p = reinterpret_cast<std::uintptr_t>(c);
  const auto begin = reinterpret_cast<std::uintptr_t>(r.pc_Begin);
  const auto end = reinterpret_cast<std::uintptr_t>(r.pc_End);
  return c != nullptr && p >= begin && p <= end && n <= end - p;
}

// Modes of 8 and above have no bit in the mask, so they count as present.
bool b_Absent(u8 mode, u8 absentModes) { return mode < 8 && ((absentModes >> mode) & 1u); }

// A cursor read with no read bounds at all is a loader that never declared
// the data it reads: every such read fails. Checked builds say so once.
void ReportUndeclaredBounds() {
  static std::atomic<bool> reported{false};
  // The exchange lets one thread alone report; relaxed order is enough because no other data
  // depends on the flag.
  if (!reported.exchange(true, std::memory_order_relaxed))
    sys::ReportFault("a cursor read with no read bounds declared (LOA_ReadBufferScope) reads 0 and fails its load");
}

// A cursor read (also while recording). Null cursor pointers read 0 without
// a failure.
u32 b_CursorRead(void* destination, u64 n, char** cursor) {
  LOA_tt_ReadState& r = LOA_gt_ReadState;
  if (cursor && b_Inside(r, *cursor, n)) {
    STD_memcpy(destination, *cursor, static_cast<u32>(n));
    *cursor += n;
    return 1;
  }
  if (cursor) {
    LOA_SetReadFailed();
    if (r.pc_Begin == nullptr && r.pc_End == nullptr) ReportUndeclaredBounds();
  }
  return 0;
}

// Moves a cursor by a signed count inside its bounds; 1 when it moved.
u32 b_CursorMove(char** cursor, i64 n) {
  if (!cursor) return 0;
  LOA_tt_ReadState& r = LOA_gt_ReadState;
  const char* c = *cursor;
  // A backward move first proves the cursor is inside the bounds, so c - r.pc_Begin cannot be
  // negative. With the cursor 4 bytes in, -4 lands on the beginning and -6 fails.
  if (n >= 0 ? b_Inside(r, c, static_cast<u64>(n))
             : b_Inside(r, c, 0) && static_cast<u64>(-n) <= static_cast<u64>(c - r.pc_Begin)) {
    *cursor += n;
    return 1;
  }
  LOA_SetReadFailed();
  return 0;
}

// While recording, the cursor consumes every field whatever its mode; the mode only decides
// whether the recorder's variant receives the bytes.
void RecordIfPresent(const void* bytes, u64 n, u8 mode) {
  if (tp_Recorder && LOA_b_ModePresent(mode, tp_Recorder->u32_Variant()))
    tp_Recorder->Append(bytes, static_cast<u32>(n));
}

// n bytes of `count` elements of `size` bytes, or 0 (failure mark) when that
// does not fit 32 bits.
u32 b_ArrayBytes(u32 count, u32 size, u32* n) {
  // The product needs 64 bits: 0x40000000 elements of 4 bytes would wrap to 0 in 32 bits and pass
  // as an empty array.
  const u64 bytes = static_cast<u64>(count) * size;
  if (bytes > 0xFFFFFFFFu) {
    LOA_SetReadFailed();
    return 0;
  }
  *n = static_cast<u32>(bytes);
  return 1;
}

void ReadArray(void* d, char** cursor, u32 count, u32 size, u8 mode) {
  u32 n;
  if (!b_ArrayBytes(count, size, &n)) return;
  // An empty array must return before the cursor is examined, or a cursor outside the bounds would
  // set the failure mark.
  if (n == 0) return;
  if (d)
    LOA_b_ReadBytes(d, n, cursor, mode);
  else
    LOA_SkipBytes(n, cursor, mode);
}

}  // namespace

u32 LOA_b_ReadBytes(void* destination, u32 n, char** cursor, u8 mode) {
  LOA_tt_ReadState& r = LOA_gt_ReadState;
  switch (r.u8_Source) {
    case LOA_kSourceStream:
      if (b_Absent(mode, r.u8_AbsentModes)) break;
      return LOA_b_StreamRead(destination, n);
    case LOA_kSourceRecord:
      if (!b_CursorRead(destination, n, cursor)) break;
      RecordIfPresent(destination, n, mode);
      return 1;
    default:
      if (b_CursorRead(destination, n, cursor)) return 1;
      break;
  }
  // Absent stream fields and failed cursor reads both end here with result 0; only the failure
  // mark tells them apart.
  STD_memclear(destination, n);
  return 0;
}

void LOA_SkipBytes(u32 n, char** cursor, u8 mode) {
  LOA_tt_ReadState& r = LOA_gt_ReadState;
  switch (r.u8_Source) {
    case LOA_kSourceStream:
      if (!b_Absent(mode, r.u8_AbsentModes)) LOA_StreamSkip(n);
      return;
    case LOA_kSourceRecord: {
      // The start is saved because the move advances *cursor, and the recorder needs the skipped
      // bytes.
      const char* from = cursor ? *cursor : nullptr;
      if (b_CursorMove(cursor, n)) RecordIfPresent(from, n, mode);
      return;
    }
    default:
      b_CursorMove(cursor, n);
      return;
  }
}

void LOA_ReadCharArray(char* d, char** cursor, i32 count, u8 mode) {
  if (d) {
    // Without the sign test, a count of -1 would become 4294967295 bytes.
    if (count > 0) LOA_b_ReadBytes(d, static_cast<u32>(count), cursor, mode);
    return;
  }
  if (count >= 0) {
    if (count > 0) LOA_SkipBytes(static_cast<u32>(count), cursor, mode);
    return;
  }
  // A negative skip moves a cursor back; a stream cannot go back.
  LOA_tt_ReadState& r = LOA_gt_ReadState;
  if (r.u8_Source == LOA_kSourceStream) {
    if (!b_Absent(mode, r.u8_AbsentModes)) LOA_SetReadFailed();
    return;
  }
  // Moving back does not withdraw bytes a recorder has already received.
  b_CursorMove(cursor, count);
}

void LOA_ReadU8Array(u8* d, char** cursor, u32 count, u8 mode) { ReadArray(d, cursor, count, 1, mode); }
void LOA_ReadU16Array(u16* d, char** cursor, u32 count, u8 mode) { ReadArray(d, cursor, count, 2, mode); }
void LOA_ReadU32Array(u32* d, char** cursor, u32 count, u8 mode) { ReadArray(d, cursor, count, 4, mode); }
void LOA_ReadVector3Array(MTH_tt_Vector3* d, char** cursor, u32 count, u8 mode) {
  ReadArray(d, cursor, count, sizeof(MTH_tt_Vector3), mode);
}

void LOA_SkipEntryOnly(char** cursor, u32 n) {
  if (LOA_gt_ReadState.u8_Source == LOA_kSourceStream) return;
  b_CursorMove(cursor, n);
}

LOA_tt_ReadBounds LOA_SetReadBounds(const void* data, u32 size) {
  LOA_tt_ReadState& r = LOA_gt_ReadState;
  const LOA_tt_ReadBounds previous{r.pc_Begin, r.pc_End};
  r.pc_Begin = static_cast<const char*>(data);
  // Non-null data of size 0 still counts as declared bounds: zero-byte reads there succeed and
  // longer ones fail.
  r.pc_End = data ? r.pc_Begin + size : nullptr;
  return previous;
}

void LOA_RestoreReadBounds(const LOA_tt_ReadBounds& bounds) {
  LOA_gt_ReadState.pc_Begin = bounds.pc_Begin;
  LOA_gt_ReadState.pc_End = bounds.pc_End;
}

LOA_tt_ReadBounds LOA_GetReadBounds() { return {LOA_gt_ReadState.pc_Begin, LOA_gt_ReadState.pc_End}; }

u32 LOA_b_SetRecorder(LOA_Recorder* recorder) {
  LOA_tt_ReadState& r = LOA_gt_ReadState;
  // Replacing the source byte here would turn the open stream's readers into cursor readers, so
  // the call is refused and the recorder stays as it was.
  if (r.u8_Source == LOA_kSourceStream) return 0;
  tp_Recorder = recorder;
  r.u8_Source = recorder ? LOA_kSourceRecord : LOA_kSourceCursor;
  return 1;
}

LOA_Recorder* LOA_p_GetRecorder() { return tp_Recorder; }

void LOA_Record(const void* bytes, u32 n) {
  if (tp_Recorder && n) tp_Recorder->Append(bytes, n);
}

void LOA_RecordDynAccess(u32 flags, u32 realSize, const char* shadowSuffix) {
  if (!tp_Recorder) return;
  // Layout: flags at 0, real size at 4, suffix from 8. At most 31 characters fill bytes 8 to 38,
  // so byte 39 stays a terminating zero.
  u8 record[40] = {};
  STD_memcpy(record, &flags, 4);
  STD_memcpy(record + 4, &realSize, 4);
  for (u32 i = 0; shadowSuffix && i < 31 && shadowSuffix[i]; ++i) record[8 + i] = static_cast<u8>(shadowSuffix[i]);
  tp_Recorder->Append(record, sizeof(record));
}
