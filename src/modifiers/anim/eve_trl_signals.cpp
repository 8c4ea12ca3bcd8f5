// Signal tracks: their stored form, their lifetime and the queries of the
// actions (spans around a frame, signals in a range, matching times).

#include <cstring>

#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"
#include "engine/core/vid_engine.h"
#include "modifiers/anim/eve_event_tracks.h"

namespace {

// Tracks are read from the loader into arrays of their own, and the queries all work on one form:
// spans with a first frame and a length of at least 1. Old records, which have no format word, are
// converted to that form right after reading. Loading clears the list or track without freeing, so
// it must own nothing beforehand; a failed load leaves its arrays in place for the destroy
// functions. The queries scan in stored order, and the time search maps a time within one interval
// onto a matching pair of signals in a track.
constexpr u32 kFormatNew = 1000;
constexpr u32 kFormatFlags = 1002;
constexpr u16 kRemoved = 0xFFFF;
constexpr u64 kSignalStreamBytesMax = 64u << 20;

// Keeps a damaged count from driving an allocation: at minBytes each, the records must fit in the
// data left. A stream is held to a fixed ceiling instead, which at 8 bytes each allows 8388608
// records.
u32 b_SignalCountFits(u64 count, u32 minBytes, const char* cursor) {
  const u64 need = count * minBytes;
  if (LOA_gt_ReadState.u8_Source == LOA_kSourceStream) return need <= kSignalStreamBytesMax;
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  // Without usable bounds there is nothing to measure against, so only an empty array passes.
  if (bounds.pc_End == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return need == 0;
  return need <= static_cast<u64>(bounds.pc_End - cursor);
}

// Null stands for an empty array as well as for a failure, so callers test the count along with
// the pointer. Zeroing gives records not yet filled in null pointers, which lets a half-loaded
// list be destroyed.
template <class T>
T* pt_AllocRecords(u32 count) {
  if (count == 0) return nullptr;
  const u64 bytes = static_cast<u64>(count) * sizeof(T);
  if (bytes > 0x7FFFFFFFu) return nullptr;
  void* p = MEM_gpo_Main->p_Alloc(static_cast<u32>(bytes));
  if (p != nullptr) std::memset(p, 0, static_cast<size_t>(bytes));
  return static_cast<T*>(p);
}

// Stored flags of triggers and callbacks: older formats give them by length.
u16 u16_RecordFlags(u16 stored, u16 length, u32 format) {
  // Below format 1002 the stored word is ignored. Bits 2 and 3 are cleared in every format, so a
  // stored 0x70E becomes 0x702.
  u16 flags = format < kFormatFlags ? (length == 1 ? u16{0x702} : u16{0xF00}) : stored;
  return static_cast<u16>(flags & ~0xCu);
}

// Old-form signals become spans; removed ones are dropped. Returns the count kept.
u32 u32_ConvertOldSignals(EVE_tt_Signal* s, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    // This test comes first because 0xFFFF also has bit 0 set and would pass for a single-frame
    // signal.
    if (s[i].u16_Flags == kRemoved) continue;
    if ((s[i].u16_Flags & 1) != 0) {
      s[i].u16_Length = 1;
      s[i].u16_Flags &= static_cast<u16>(~1u);
    } else if (i + 1 == n) {
      s[i].u16_Length = 1;
    } else if (s[i + 1].u16_Id == s[i].u16_Id && (s[i + 1].u16_Flags & 1) != 0) {
      // The closing signal's frame is included: frames 10 and 14 give length 5, covering 10 to 14.
      // The closing signal is then marked so that it does not stay as a signal of its own.
      s[i].u16_Length = static_cast<u16>(s[i + 1].u16_Frame - s[i].u16_Frame + 1);
      s[i + 1].u16_Flags = kRemoved;
    } else {
      // Without a closing signal the span stops just before the next one: frames 10 and 14 give
      // length 4, covering 10 to 13.
      s[i].u16_Length = static_cast<u16>(s[i + 1].u16_Frame - s[i].u16_Frame);
    }
    // Two signals on the same frame give 0 here, which would put the span's end before its start.
    if (s[i].u16_Length == 0) s[i].u16_Length = 1;
  }
  u32 kept = 0;
  for (u32 i = 0; i < n; ++i)
    if (s[i].u16_Flags != kRemoved) s[kept++] = s[i];
  return kept;
}

// The end is inclusive, and 32 bits keep it from wrapping: frame 65535 with length 2 ends at
// 65536, not 0.
u32 u32_SpanEnd(const EVE_tt_Signal& s) { return static_cast<u32>(s.u16_Frame) + s.u16_Length - 1; }

}  // namespace

char* EVE::pu32_LoadListSignalTracks(char* cursor, EVE_tt_ListSignalTracks& list) {
  InitListSignalTracks(&list);
  list.u16_Word = LOA_u16_Read(&cursor, LOA_kModeAlways);
  const u32 count = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed() || !b_SignalCountFits(count, 8, cursor)) return nullptr;
  list.pst_Tracks = pt_AllocRecords<EVE_tt_SignalTrack>(count);
  if (count != 0 && list.pst_Tracks == nullptr) return nullptr;
  // Set before the tracks are read, so that after a failure part way DestroyListSignalTracks still
  // reaches each one loaded so far.
  list.u32_Count = count;
  for (u32 i = 0; i < count; ++i) {
    cursor = pu32_LoadSignalTrack(cursor, list.pst_Tracks[i]);
    if (cursor == nullptr) return nullptr;
  }
  return cursor;
}

char* EVE::pu32_LoadSignalTrack(char* cursor, EVE_tt_SignalTrack& track) {
  InitSignalTrack(&track);
  track.u32_Id = LOA_u32_Read(&cursor, LOA_kModeAlways);
  const u32 word = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // The second word is either a format or, in the old form, the signal count itself: 12 means
  // twelve old signals, while 1002 is a format and the count follows it.
  const u32 format = word >= kFormatNew ? word : 0;
  const u32 count = format != 0 ? LOA_u32_Read(&cursor, LOA_kModeAlways) : word;
  if (LOA_b_ReadFailed() || !b_SignalCountFits(count, 8, cursor)) return nullptr;
  track.pst_Signals = pt_AllocRecords<EVE_tt_Signal>(count);
  if (count != 0 && track.pst_Signals == nullptr) return nullptr;
  track.u32_SignalCount = count;
  for (u32 i = 0; i < count; ++i) {
    EVE_tt_Signal& s = track.pst_Signals[i];
    s.u16_Frame = LOA_u16_Read(&cursor, LOA_kModeAlways);
    s.u16_Id = LOA_u16_Read(&cursor, LOA_kModeAlways);
    if (format != 0) {
      s.u16_Length = LOA_u16_Read(&cursor, LOA_kModeAlways);
      s.u16_Flags = LOA_u16_Read(&cursor, LOA_kModeAlways);
      if (s.u16_Length == 0) s.u16_Length = 1;
    } else {
      // Old flags take 32 bits, of which the low 16 are kept. With no stored length, a signal is 8
      // bytes in both forms, as the count check assumes.
      s.u16_Flags = static_cast<u16>(LOA_u32_Read(&cursor, LOA_kModeAlways));
      s.u16_Length = 1;
    }
  }
  // The conversion compares neighbouring signals, so it must not run on a partly read array.
  if (LOA_b_ReadFailed()) return nullptr;
  if (format == 0) {
    track.u32_SignalCount = u32_ConvertOldSignals(track.pst_Signals, count);
  } else {
    const u32 callbacks = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed() || !b_SignalCountFits(callbacks, 8, cursor)) return nullptr;
    track.pst_Callbacks = pt_AllocRecords<EVE_tt_SignalCallback>(callbacks);
    if (callbacks != 0 && track.pst_Callbacks == nullptr) return nullptr;
    track.u32_CallbackCount = callbacks;
    // A failed read only ends the loop; the check after the trigger count turns it into a null
    // return.
    for (u32 i = 0; i < callbacks && !LOA_b_ReadFailed(); ++i) {
      EVE_tt_SignalCallback& c = track.pst_Callbacks[i];
      c.u16_Start = LOA_u16_Read(&cursor, LOA_kModeAlways);
      c.u32_Word = LOA_u32_Read(&cursor, LOA_kModeAlways);
      cursor = ViD::LoadStock(&c.st_Stock, cursor);
      c.u16_Length = LOA_u16_Read(&cursor, LOA_kModeAlways);
      c.u16_Flags = u16_RecordFlags(LOA_u16_Read(&cursor, LOA_kModeAlways), c.u16_Length, format);
    }
    const u32 triggers = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed() || !b_SignalCountFits(triggers, 8, cursor)) return nullptr;
    // The trigger's own record is read by the scripts.
    if (triggers != 0 && mpfn_LoadTrigger == nullptr) return nullptr;
    track.pst_Triggers = pt_AllocRecords<EVE_tt_SignalTrigger>(triggers);
    if (triggers != 0 && track.pst_Triggers == nullptr) return nullptr;
    track.u32_TriggerCount = triggers;
    for (u32 i = 0; i < triggers && !LOA_b_ReadFailed(); ++i) {
      EVE_tt_SignalTrigger& t = track.pst_Triggers[i];
      t.u16_Start = LOA_u16_Read(&cursor, LOA_kModeAlways);
      cursor = mpfn_LoadTrigger(t.au8_Trigger, cursor);
      t.u16_Length = LOA_u16_Read(&cursor, LOA_kModeAlways);
      t.u16_Flags = u16_RecordFlags(LOA_u16_Read(&cursor, LOA_kModeAlways), t.u16_Length, format);
    }
    track.u32_Word = LOA_u32_Read(&cursor, LOA_kModeAlways);
  }
  LOA_SkipBytes(24, &cursor, LOA_kModeNotIn3);
  return LOA_b_ReadFailed() ? nullptr : cursor;
}

void EVE::InitListSignalTracks(EVE_tt_ListSignalTracks* list) { *list = {}; }
void EVE::InitSignalTrack(EVE_tt_SignalTrack* track) { *track = {}; }

void EVE::DestroySignalTrack(EVE_tt_SignalTrack* track) {
  MEM_gpo_Main->Free(track->pst_Signals);
  MEM_gpo_Main->Free(track->pst_Triggers);
  MEM_gpo_Main->Free(track->pst_Callbacks);
  InitSignalTrack(track);
}

// The tracks' own arrays go first, since their addresses are held in the array freed after them.
// The list structure itself is not freed here; RemoveListSignalTracks does that for its own.
void EVE::DestroyListSignalTracks(EVE_tt_ListSignalTracks* list) {
  if (list->pst_Tracks != nullptr)
    for (u32 i = 0; i < list->u32_Count; ++i) DestroySignalTrack(&list->pst_Tracks[i]);
  MEM_gpo_Main->Free(list->pst_Tracks);
  InitListSignalTracks(list);
}

void EVE::RemoveListSignalTracks(EVE_tt_ListTracks* list) {
  if ((list->u32_Flags & EVE_kListSignals) == 0) return;
  list->u32_Flags &= ~EVE_kListSignals;
  if (list->pst_SignalTracks == nullptr) return;
  DestroyListSignalTracks(list->pst_SignalTracks);
  MEM_gpo_Main->Free(list->pst_SignalTracks);
  list->pst_SignalTracks = nullptr;
}

EVE_tt_SignalTrack* EVE::pt_FindSignalTrack(EVE_tt_ListTracks* list, u32 id) {
  if (list == nullptr || list->pst_SignalTracks == nullptr) return nullptr;
  for (u32 i = 0; i < list->pst_SignalTracks->u32_Count; ++i)
    if (list->pst_SignalTracks->pst_Tracks[i].u32_Id == id) return &list->pst_SignalTracks->pst_Tracks[i];
  return nullptr;
}

// The search starts behind the given index, so passing a hit back in yields the next one.
u32 EVE::u32_FindSignal(const EVE_tt_SignalTrack* track, u16 id, u32 after) {
  if (track == nullptr || after >= track->u32_SignalCount) return 0xFFFFFFFFu;
  for (u32 i = after + 1; i < track->u32_SignalCount; ++i)
    if (track->pst_Signals[i].u16_Id == id) return i;
  return 0xFFFFFFFFu;
}

// The first covering span in stored order wins, even if a later one starts closer to the frame. On
// a miss, out is left unwritten.
u32 EVE::b_GetSignalAtFrame(EVE_tt_SignalTrack* track, u16 frame, EVE_tt_Signal** out) {
  if (track == nullptr) return 0;
  for (u32 i = 0; i < track->u32_SignalCount; ++i) {
    EVE_tt_Signal& s = track->pst_Signals[i];
    if (s.u16_Frame <= frame && frame <= u32_SpanEnd(s)) {
      if (out != nullptr) *out = &s;
      return 1;
    }
  }
  return 0;
}

u32 EVE::b_HasSignalsAtFrameRange(const EVE_tt_SignalTrack* track, u16 from, u16 to) {
  if (track == nullptr) return 0;
  for (u32 i = 0; i < track->u32_SignalCount; ++i) {
    const EVE_tt_Signal& s = track->pst_Signals[i];
    // Both ends are inclusive, so a span over 10 to 14 meets the range 14 to 20.
    if (u32_SpanEnd(s) >= from && s.u16_Frame <= to) return 1;
  }
  return 0;
}

u32 EVE::b_HasSignalIdAtFrameRange(const EVE_tt_SignalTrack* track, u16 id, u16 from, u16 to) {
  if (track == nullptr) return 0;
  for (u32 i = 0; i < track->u32_SignalCount; ++i) {
    const EVE_tt_Signal& s = track->pst_Signals[i];
    if (s.u16_Id == id && u32_SpanEnd(s) >= from && s.u16_Frame <= to) return 1;
  }
  return 0;
}

// Previous is the covering span that starts latest; next is the nearest event ahead, either the
// end of a covering span or the start of a later one. With spans 10 to 14 and 12 to 20, frame 13
// gives the second span as previous and frame 14 as next. In a gap, previous keeps the id 0xFFFF
// although the result is 1.
u32 EVE::b_GetSignalsAroundFrame(const EVE_tt_SignalTrack* track, u16 frame, EVE_tt_SignalInterval& out) {
  out.st_Prev = {0xFFFF, 0, 1, 0};
  out.st_Next = {0xFFFF, 0, 1, 0};
  if (track == nullptr || track->u32_SignalCount == 0) return 0;
  u32 latest = 0;
  u32 nearest = 0xFFFF;
  for (u32 i = 0; i < track->u32_SignalCount; ++i) {
    const EVE_tt_Signal& s = track->pst_Signals[i];
    const u32 last = u32_SpanEnd(s);
    if (last < frame) continue;
    if (s.u16_Frame <= frame) {
      if (s.u16_Frame >= latest) {
        out.st_Prev = s;
        latest = s.u16_Frame;
      }
      // As nearest starts at 0xFFFF, an end beyond 16 bits is not taken, and the cast below loses
      // nothing.
      if (last <= nearest) {
        out.st_Next = {s.u16_Id, static_cast<u16>(last), 1, s.u16_Flags};
        nearest = last;
      }
    } else if (s.u16_Frame <= nearest) {
      out.st_Next = {s.u16_Id, s.u16_Frame, 1, s.u16_Flags};
      nearest = s.u16_Frame;
    }
  }
  return 1;
}

f32 EVE::f32_FindMostRelevantTime(const EVE_tt_ListTracks* list, const EVE_tt_SignalTrack* track,
                                  const EVE_tt_SignalInterval& interval, f32 time) {
  if (list == nullptr || track == nullptr || list->u8_FramesPerSecond == 0) return 0.0f;
  const u32 n = track->u32_SignalCount;
  const u16 prevId = interval.st_Prev.u16_Id;
  const u16 nextId = interval.st_Next.u16_Id;
  // Walks the signals with the previous id until one is followed directly by the next id. A
  // not-found result is above n and ends the loop.
  for (u32 b = u32_FindSignal(track, prevId, 0); b < n; b = u32_FindSignal(track, prevId, b)) {
    u32 e;
    if (interval.st_Prev.u16_Frame == interval.st_Next.u16_Frame)
      e = b;
    else if (b + 1 < n && track->pst_Signals[b + 1].u16_Id == nextId)
      e = b + 1;
    else if (b + 1 == n && prevId == nextId)
      e = b;
    else
      continue;
    const f32 fps = list->u8_FramesPerSecond;
    const f32 f = track->pst_Signals[b].u16_Frame;
    const f32 g = track->pst_Signals[e].u16_Frame;
    // Equal frames return here, which also keeps an interval of zero length away from the division
    // below.
    if (f == g) return f / fps;
    const f32 prev = interval.st_Prev.u16_Frame;
    const f32 next = interval.st_Next.u16_Frame;
    // Keeps the time's relative place in the interval. At 30 frames per second, time 1.5 in frames
    // 30 to 60 is halfway, so a match at frames 90 to 150 gives 0.5 * 2 + 3 = 4 seconds. The ratio
    // is not clamped, so times outside the interval extrapolate.
    return ((time - prev / fps) / ((next - prev) / fps)) * ((g - f) / fps) + f / fps;
  }
  return 0.0f;
}
