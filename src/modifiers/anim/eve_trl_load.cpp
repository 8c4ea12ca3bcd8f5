// The stored track list: header, track records, events, signal tracks,
// evaluator block and default objects; after-loading resolution.

#include <cstring>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"
#include "engine/core/vid_engine.h"
#include "modifiers/anim/eve_event_tracks.h"

namespace {

// Counts read from a load stream are held to this many bytes of records.
constexpr u64 kStreamRecordBytesMax = 64u << 20;

// Smallest stored track record (the mode-3 trailer can be absent).
constexpr u32 kMinTrackBytes = 20;

// 1 when `count` records of at least `minBytes` bytes each can follow the
// cursor inside the data being read.
u32 b_TrlCountFits(u64 count, u32 minBytes, const char* cursor) {
  // The product is taken in 64 bits, so a huge 32-bit count times its record size cannot wrap
  // round and pass as a small need.
  const u64 need = count * minBytes;
  // Stream data is held to a fixed ceiling instead of to an end pointer: with 20-byte records,
  // 3355443 pass and 3355444 do not.
  if (LOA_gt_ReadState.u8_Source == LOA_kSourceStream) return need <= kStreamRecordBytesMax;
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  // With no known end, or a cursor outside the bounds, only a need of zero bytes is accepted.
  if (bounds.pc_End == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return need == 0;
  return need <= static_cast<u64>(bounds.pc_End - cursor);
}

// Bytes of the companion block of a compact track (0: none).
u32 u32_CompanionBytes(const EVE_tt_Track* track) {
  if (track->u16_EventCount < 2 || (track->u32_KeyFlags & EVE_kKeyCompact) == 0) return 0;
  // One slot per interval between neighbouring events, hence one fewer than the events. A rotation
  // track with 5 events and EVE_kKeyFormat4 gets 6 * 4 = 24 bytes.
  const u32 slots = track->u16_EventCount - 1u;
  const u32 f = track->u32_KeyFlags;
  switch (track->u8_Kind) {
    case EVE_kKindTranslation: return ((f & EVE_kKeyFormat4) != 0 ? 6 : 12) * slots;
    case EVE_kKindRotation:
      // The order of the tests decides when several format bits are set: rotation asks for
      // EVE_kKeyFormat8 first, scale for EVE_kKeyFormat2 first.
      if ((f & EVE_kKeyFormat8) != 0) return 8 * slots;
      if ((f & EVE_kKeyFormat4) != 0) return 6 * slots;
      if ((f & EVE_kKeyFormat2) != 0) return 4 * slots;
      return 16 * slots;
    case EVE_kKindScale:
      if ((f & EVE_kKeyFormat2) != 0) return 6 * slots;
      if ((f & EVE_kKeyFormat4) != 0) return 12 * slots;
      if ((f & EVE_kKeyFormat8) != 0) return 18 * slots;
      return 36 * slots;
    default: return 0;
  }
}

void* p_AllocZeroed(u64 bytes) {
  // Zero bytes give null just as an exhausted arena does, so callers test for a zero count first
  // where an empty block is legal. The upper limit keeps the narrowing to u32 lossless.
  if (bytes == 0 || bytes > 0x7FFFFFFFu) return nullptr;
  void* p = MEM_gpo_Main->p_Alloc(static_cast<u32>(bytes));
  if (p != nullptr) std::memset(p, 0, static_cast<size_t>(bytes));
  return p;
}

// Builds the header and the entry block as two allocations and gives back the header if the second
// fails. A count of 0 yields null, because the entry block would have no bytes; the callers in
// LoadTrl ask only for non-zero counts.
EVE_tt_ObjArray* pt_NewObjArray(u32 count) {
  auto* array = static_cast<EVE_tt_ObjArray*>(p_AllocZeroed(sizeof(EVE_tt_ObjArray)));
  if (array == nullptr) return nullptr;
  array->pst_Entries = static_cast<sys::Ptr32<OBJ>*>(p_AllocZeroed(static_cast<u64>(count) * 4));
  if (array->pst_Entries == nullptr) {
    MEM_gpo_Main->Free(array);
    return nullptr;
  }
  array->u32_Count = count;
  return array;
}

void FreeObjArray(EVE_tt_ObjArray* array) {
  if (array == nullptr) return;
  // The entries go first, since their pointer lives in the header that is freed next.
  MEM_gpo_Main->Free(array->pst_Entries);
  MEM_gpo_Main->Free(array);
}

}  // namespace

void* EVE::p_Callback_LoadTrl(LOA_tt_Ref* ref) {
  u32 size = 0;
  void* data = LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF);
  if (data == nullptr) return nullptr;
  return pt_LoadTrl(ref->h_Key, static_cast<const u32*>(data));
}

// Gives back either a complete list whose tracks have been offered to their queue functions, or
// null with the partial list destroyed. The list starts zeroed, so pointers that loading did not
// reach are null when a refused list is torn down.
EVE_tt_ListTracks* EVE::pt_LoadTrl(u32 key, const u32* data) {
  auto* list = static_cast<EVE_tt_ListTracks*>(p_AllocZeroed(sizeof(EVE_tt_ListTracks)));
  if (list == nullptr) return nullptr;
  // Effect instances read with the keys queue their loads at once: a list
  // refused further on takes them back before its keys are freed.
  const u32 pending = LOA_u32_PendingCount();
  LoadTrl(list, data, key);
  // LoadTrl returns nothing; a refusal shows either as the version 0xFFFFFFFF or as the
  // EVE_kListFailed bit, and both must be tested.
  if (list->u32_Version == 0xFFFFFFFFu || (list->u32_Flags & EVE_kListFailed) != 0) {
    LOA_DropPending(pending);
    DestroyTrlForce(list, 1);
    MEM_gpo_Main->Free(list);
    return nullptr;
  }
  // Queueing waits until the whole list has been accepted, so a queue function is not handed a
  // track of a list that is about to be destroyed.
  for (u32 i = 0; i < list->u32_TrackCount; ++i) {
    EVE_tt_Track* track = &list->pst_Tracks[i];
    if (track->u8_Kind < EVE_kKindCount && mapfn_QueueTrack[track->u8_Kind] != nullptr)
      mapfn_QueueTrack[track->u8_Kind](track);
  }
  return list;
}

// Parses the data strictly in stored order, so each field must be read or skipped even when its
// value is unused. Each exit on a fault leaves the list in a state that pt_LoadTrl can destroy.
void EVE::LoadTrl(EVE_tt_ListTracks* list, const u32* data, u32 key) {
  // The reads below go through the loader's readers, which keep inside the
  // data; the cursor is never written through.
  char* cursor = const_cast<char*>(reinterpret_cast<const char*>(data));  // NOLINT
  const auto refuse = [&](const char* fault, u32 value) {
    CFG_Report("[EVE]ERR0001: Track list with key $k%x refused: %s (%u)\n", key, fault, value);
    list->u32_Version = 0xFFFFFFFFu;
  };
  const auto fail = [&](const char* fault, u32 value) {
    CFG_Report("[EVE]ERR0002: Track list with key $k%x refused: %s (%u)\n", key, fault, value);
    list->u32_Flags |= EVE_kListFailed;
  };

  u32 version = 0;
  // The first word is either the track count or the marker 0xFFFFFFFF, which announces a version
  // and then the count. A leading 3 means version 0 with 3 tracks; 0xFFFFFFFF, 25, 3 means version
  // 25 with 3 tracks.
  u32 count = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (count == 0xFFFFFFFFu) {
    version = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (!LOA_b_ReadFailed() && version > EVE_kTrlVersionMax) return refuse("version newer than the reader", version);
    count = LOA_u32_Read(&cursor, LOA_kModeAlways);
  }
  list->u32_Version = version;
  // EVE_kListAfterLoaded is run-time state. If a stored bit survived, AfterLoadingTrl would return
  // at once and leave the references unresolved.
  u32 flags = LOA_u32_Read(&cursor, LOA_kModeAlways) & ~EVE_kListAfterLoaded;
  // EVE_kListNoMagic overrides EVE_kListAnim; the later tests use this cleaned local copy.
  if ((flags & EVE_kListNoMagic) != 0) flags &= ~EVE_kListAnim;
  list->u32_Flags = flags;
  list->u8_FramesPerSecond = version >= 4 ? LOA_u8_Read(&cursor, LOA_kModeAlways) : 60;
  if (version >= 18) LOA_u32_Read(&cursor, LOA_kModeNotIn23);
  if (version >= 15) LOA_u32_Read(&cursor, LOA_kModeNotIn23);
  if (version >= 17) {
    LOA_SkipBytes(64, &cursor, LOA_kModeNotIn23);
    const u32 k = LOA_u32_Read(&cursor, LOA_kModeNotIn23);
    // Checked before the 32-bit product below, which could wrap: 0x15555556 * 12 comes out as 8,
    // and the cursor would then stop far short.
    if (!b_TrlCountFits(k, 12, cursor)) return refuse("skipped block count larger than the data", k);
    LOA_SkipBytes(k * 12, &cursor, LOA_kModeNotIn23);
  }
  // Object keys come from one of two places: a table in the header for version 21, or the track
  // records up to version 20. For other versions this stays empty and the table step at the end
  // does nothing.
  std::vector<u32> keys;
  if (version == 21) {
    const u32 k = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (!b_TrlCountFits(k, 4, cursor)) return refuse("object key count larger than the data", k);
    for (u32 i = 0; i < k && !LOA_b_ReadFailed(); ++i) {
      keys.push_back(LOA_u32_Read(&cursor, LOA_kModeAlways));
      LOA_SkipBytes(64, &cursor, LOA_kModeNotIn3);
    }
  }
  // The readers report a shortage through the read state, not through their results, so the count
  // is not used until this test has passed.
  if (LOA_b_ReadFailed()) return refuse("data cut short in the header", 0);
  if (!b_TrlCountFits(count, kMinTrackBytes, cursor)) return refuse("track count larger than the data", count);

  if (count != 0) {
    list->pst_Tracks = static_cast<EVE_tt_Track*>(p_AllocZeroed(static_cast<u64>(count) * sizeof(EVE_tt_Track)));
    if (list->pst_Tracks == nullptr) return refuse("no memory for the tracks", count);
  }
  // Decides whether companion blocks are allocated and whether script tracks with events are
  // refused.
  const u32 anim13 = (flags & EVE_kListAnim) != 0 && version >= 13;
  for (u32 i = 0; i < count; ++i) {
    EVE_tt_Track* track = &list->pst_Tracks[i];
    // Raised before the record is read, so a list refused midway counts the tracks begun so far,
    // including the half-read one, and none of the untouched rest.
    list->u32_TrackCount = i + 1;
    if (version >= 17) {
      LOA_u32_Read(&cursor, LOA_kModeNotIn3);
      LOA_f32_Read(&cursor, LOA_kModeNotIn3);
    }
    u32 object;
    if (version >= 25) {
      object = LOA_u16_Read(&cursor, LOA_kModeAlways);
    } else {
      object = LOA_u32_Read(&cursor, LOA_kModeAlways);
      if (version <= 20) {
        // The key moves into the shared table and the track keeps its position there. Equal keys
        // are not merged: two tracks with the same key get two entries.
        keys.push_back(object);
        object = static_cast<u32>(keys.size() - 1);
      }
    }
    // Larger indices are pinned to 0xFFFF instead of being truncated; 0x10002 would otherwise turn
    // into the valid-looking index 2.
    track->u16_ObjectIndex = object > 0xFFFF ? 0xFFFF : static_cast<u16>(object);
    if (version >= 19) LOA_u16_Read(&cursor, version >= 25 ? LOA_kModeNotIn3 : LOA_kModeAlways);
    track->u16_EventCount = LOA_u16_Read(&cursor, LOA_kModeAlways);
    // Before version 16 the kind takes two bytes in the data, of which the low one is kept.
    track->u8_Kind = version < 16 ? static_cast<u8>(LOA_u16_Read(&cursor, LOA_kModeAlways))
                                  : LOA_u8_Read(&cursor, LOA_kModeAlways);
    u8 extra = 0;
    if (version >= 16 && version <= 24) extra = LOA_u8_Read(&cursor, LOA_kModeAlways);
    u16 trackFlags = LOA_u16_Read(&cursor, LOA_kModeAlways);
    if (version <= 22) trackFlags &= static_cast<u16>(~EVE_kTrackModByID);
    // The separate byte of versions 16 to 24 contributes just its lowest bit, folded into the
    // track flags.
    if ((extra & 1) != 0) trackFlags |= EVE_kTrackExtra;
    track->u16_Flags = trackFlags;
    track->u8_Channel = LOA_u8_Read(&cursor, LOA_kModeAlways);
    track->u8_SkeletonRank = LOA_u8_Read(&cursor, LOA_kModeAlways);
    track->u32_ModifierRef = LOA_u32_Read(&cursor, LOA_kModeAlways);
    track->u32_KindWord = LOA_u32_Read(&cursor, LOA_kModeAlways);
    track->u32_KeyFlags = LOA_u32_Read(&cursor, LOA_kModeAlways);
    // Must happen before the event stride and the companion size are worked out, as the companion
    // size depends on these format bits.
    if (version <= 16) track->u32_KeyFlags &= 0xFFFF;
    if (LOA_b_ReadFailed()) return refuse("track record cut short", i);

    if (track->u16_EventCount > 0) {
      const u16 events = track->u16_EventCount;
      if (anim13 && track->u8_Kind == EVE_kKindScript) {
        // No events have been allocated yet, so the count is zeroed to agree with the null event
        // pointer before the list is torn down.
        track->u16_EventCount = 0;
        return fail("script track in an animation list", i);
      }
      // These kinds make PlayTreEvts run AllTracksBeforePlay ahead of playing the tracks.
      if (!anim13 && (track->u8_Kind == EVE_kKindAnimSnap || track->u8_Kind == EVE_kKindSnap ||
                      track->u8_Kind == EVE_kKindAfx))
        list->u32_Flags |= EVE_kListBeforePlay;
      const u32 stride = u32_GetSizeOfEventTrl(track);
      if (stride == 0) {
        track->u16_EventCount = 0;
        fail("event kind without records", track->u8_Kind);
        DestroyContentTrl(list);
        return;
      }
      // Every stored event takes at least one byte.
      if (!b_TrlCountFits(events, 1, cursor)) {
        track->u16_EventCount = 0;
        return refuse("event count larger than the data", events);
      }
      track->p_Events = p_AllocZeroed(static_cast<u64>(stride) * events);
      // Allocated ahead of the event loading, so that the block is in place when the kind's loader
      // runs. A failed companion allocation does not refuse the list; the pointer stays null.
      if (anim13) {
        const u32 companion = u32_CompanionBytes(track);
        if (companion != 0) track->p_Companion = p_AllocZeroed(companion);
      }
      if (track->p_Events == nullptr) {
        track->u16_EventCount = 0;
        return refuse("no memory for the events", events);
      }
      cursor = pu32_LoadEventTrl(list, track, cursor);
      if (cursor == nullptr) return refuse("events cut short or refused by their kind", i);
    }
    // Stands outside the event branch: a dialogue track has its block read even when it holds no
    // events.
    if (track->u8_Kind == EVE_kKindDialogue) {
      cursor = DialogTrack_pu32_Load(track, cursor);
      if (cursor == nullptr) return refuse("dialogue track block cut short or refused", i);
    }
    // These trailing fields are read only to bring the cursor to the next record.
    LOA_u16_Read(&cursor, LOA_kModeNotIn3);
    LOA_u8_Read(&cursor, LOA_kModeNotIn3);
    LOA_u8_Read(&cursor, LOA_kModeNotIn3);
    LOA_SkipBytes(24, &cursor, LOA_kModeNotIn3);
    if (version >= 3) LOA_u32_Read(&cursor, LOA_kModeNotIn3);
    if (LOA_b_ReadFailed()) return refuse("track record cut short", i);
  }

  // Animation lists drop their bone-snap tracks.
  if ((flags & EVE_kListAnim) != 0) {
    // Compacts in place. The write position cannot pass the read position, so no unread track is
    // overwritten: with tracks A, snap, B, the snap is destroyed and B moves from slot 2 to slot
    // 1.
    u32 kept = 0;
    for (u32 i = 0; i < list->u32_TrackCount; ++i) {
      EVE_tt_Track* track = &list->pst_Tracks[i];
      if (track->u8_Kind == EVE_kKindAnimSnap)
        DestroyTrackTrl(track, list);
      else
        list->pst_Tracks[kept++] = *track;
    }
    // The slots beyond the new count still hold copies of moved tracks, or destroyed ones, and
    // must not be reached again. Lowering the count leaves each event block with a single owner.
    list->u32_TrackCount = kept;
    if (kept == 0) {
      MEM_gpo_Main->Free(list->pst_Tracks);
      list->pst_Tracks = nullptr;
    } else if (kept < count) {
      // Shrinking is optional: on a null result the larger block stays in use and the count
      // already fits it.
      void* shrunk = MEM_gpo_Main->p_Realloc(list->pst_Tracks, kept * static_cast<u32>(sizeof(EVE_tt_Track)));
      if (shrunk != nullptr) list->pst_Tracks = static_cast<EVE_tt_Track*>(shrunk);
    }
  }

  if ((flags & EVE_kListSignals) != 0) {
    list->pst_SignalTracks =
        static_cast<EVE_tt_ListSignalTracks*>(p_AllocZeroed(sizeof(EVE_tt_ListSignalTracks)));
    if (list->pst_SignalTracks == nullptr) return refuse("no memory for the signal tracks", 0);
    cursor = pu32_LoadListSignalTracks(cursor, *list->pst_SignalTracks);
    if (cursor == nullptr || LOA_b_ReadFailed()) return refuse("signal tracks cut short or refused", 0);
  }
  if (version >= 20) {
    LOA_u32_Read(&cursor, LOA_kModeNotIn23);
    const u32 s = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (!b_TrlCountFits(s, 1, cursor)) return refuse("evaluator block larger than the data", s);
    if (s > 0) {
      list->p_Evaluator = MEM_gpo_Main->p_AllocAlign(s, 16);
      if (list->p_Evaluator == nullptr) return refuse("no memory for the evaluator block", s);
      // The size is recorded only once the block exists, so a refusal for lack of memory leaves it
      // at zero.
      list->u32_EvaluatorSize = s;
      LOA_ReadU8Array(static_cast<u8*>(list->p_Evaluator), &cursor, s, LOA_kModeAlways);
    }
  }
  // Only lists with neither EVE_kListAnim nor EVE_kListNoMagic carry default objects or receive
  // the key table.
  const u32 specific = (flags & (EVE_kListAnim | EVE_kListNoMagic)) == 0;
  if ((flags & EVE_kListDefaultObjects) != 0 && specific) {
    list->pst_DefaultObjects = nullptr;
    const u32 c = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (!b_TrlCountFits(c, 4, cursor)) return refuse("default-object count larger than the data", c);
    if (c > 0) {
      list->pst_DefaultObjects = pt_NewObjArray(c);
      if (list->pst_DefaultObjects == nullptr) return refuse("no memory for the default objects", c);
      // The entries hold raw keys until AfterLoadingSpecific resolves them.
      for (u32 i = 0; i < c; ++i) list->pst_DefaultObjects->pst_Entries[i].SetRaw(LOA_u32_Read(&cursor, LOA_kModeAlways));
    }
  }
  if (LOA_b_ReadFailed()) return refuse("data cut short after the tracks", 0);

  if (specific && !keys.empty()) {
    // The new table is built before the old one is released, so a failed allocation leaves the
    // list's own array untouched for the teardown.
    EVE_tt_ObjArray* table = pt_NewObjArray(static_cast<u32>(keys.size()));
    if (table == nullptr) return refuse("no memory for the object keys", static_cast<u32>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) table->pst_Entries[i].SetRaw(keys[i]);
    // Without the flag the pointer is not taken as an owned array, so it is cleared before
    // FreeObjArray sees it. With the flag, the array read above is freed and replaced by the table
    // that the track indices refer to.
    if ((list->u32_Flags & EVE_kListDefaultObjects) == 0) list->pst_DefaultObjects = nullptr;
    list->u32_Flags |= EVE_kListDefaultObjects;
    FreeObjArray(list->pst_DefaultObjects);
    list->pst_DefaultObjects = table;
  }
}

// Each kind may bring its own event loader; the rest use the base form. The running frame is
// shared by the events of one track and starts at 0, so events must be loaded in order. Null means
// a failed read or a refusal by the loader.
char* EVE::pu32_LoadEventTrl(EVE_tt_ListTracks* list, EVE_tt_Track* track, char* cursor) {
  if (track->u8_Kind >= EVE_kKindCount) return nullptr;
  const EVE_tdpfn_LoadEvent load = mapfn_LoadEvent[track->u8_Kind];
  if (load == nullptr && track->u8_Kind == EVE_kKindReserved) return cursor;
  u16 running = 0;
  for (u16 i = 0; i < track->u16_EventCount; ++i) {
    cursor = load != nullptr ? load(list, track, i, cursor, &running) : pu32_LoadBaseEventTrl(track, i, cursor, &running);
    if (cursor == nullptr || LOA_b_ReadFailed()) return nullptr;
  }
  return cursor;
}

// The data stores delays, while events in memory store start frames. Each event takes the running
// sum and then adds its own delay: delays 10, 5, 0 give frames 0, 10, 15.
char* EVE::pu32_LoadBaseEventTrl(EVE_tt_Track* track, u16 index, char* cursor, u16* running) {
  auto* event = static_cast<u8*>(pt_GetBaseEventTrl(track, index));
  if (event == nullptr) return nullptr;
  // With shared flags only event 0 stores a flag word; later events have none in the data, and
  // reading one would shift everything after it.
  const u32 shared = (track->u16_Flags & EVE_kTrackSharedFlags) != 0 && index > 0;
  if (b_ByteFramesTrl(track)) {
    if (!shared) track->u16_SharedFlags = LOA_u16_Read(&cursor, LOA_kModeAlways);
    const u8 delay = LOA_u8_Read(&cursor, LOA_kModeAlways);
    // The byte form has room for just the low eight bits of the frame; its flags are kept on the
    // track instead.
    event[0] = static_cast<u8>(*running & 0xFF);
    *running = static_cast<u16>(*running + delay);
    return cursor;
  }
  // Later events copy the flags from event 0, which must therefore have been written already.
  const u16 flags = shared ? u16_GetFlagsOfEventTrl(track, 0) : LOA_u16_Read(&cursor, LOA_kModeAlways);
  const u16 delay = (flags & EVE_kEventByteDelay) != 0 ? LOA_u8_Read(&cursor, LOA_kModeAlways)
                                                       : LOA_u16_Read(&cursor, LOA_kModeAlways);
  const EVE_tt_EventFrame frame{*running, flags};
  // Only the leading frame and flags are written; the rest of the zeroed record is left as it was.
  std::memcpy(event, &frame, sizeof frame);
  *running = static_cast<u16>(*running + delay);
  return cursor;
}

void EVE::AfterLoadingTrl(EVE_tt_ListTracks* list) {
  if (list == nullptr || (list->u32_Flags & EVE_kListAfterLoaded) != 0) return;
  // Set before the work, so a repeated call, even one made by a resolver, returns at once instead
  // of resolving twice.
  list->u32_Flags |= EVE_kListAfterLoaded;
  // The kinds that resolve references after loading (scripts, cameras,
  // snaps, dialogues) do so from their own code.
  for (u32 i = 0; i < list->u32_TrackCount; ++i) {
    EVE_tt_Track* track = &list->pst_Tracks[i];
    if (track->u8_Kind < EVE_kKindCount && mapfn_ResolveTrack[track->u8_Kind] != nullptr)
      mapfn_ResolveTrack[track->u8_Kind](list, track);
  }
  AfterLoadingSpecific(list);
}

// Resolves the references that belong to the list and not to a track kind. Without the trigger
// hook or the engine, the matching part is skipped.
void EVE::AfterLoadingSpecific(EVE_tt_ListTracks* list) {
  if (list->pst_SignalTracks != nullptr) {
    for (u32 t = 0; t < list->pst_SignalTracks->u32_Count; ++t) {
      EVE_tt_SignalTrack& track = list->pst_SignalTracks->pst_Tracks[t];
      if (mpfn_ResolveTrigger != nullptr)
        for (u32 i = 0; i < track.u32_TriggerCount; ++i) mpfn_ResolveTrigger(track.pst_Triggers[i].au8_Trigger);
      if (ViD_gpo_Engine != nullptr)
        for (u32 i = 0; i < track.u32_CallbackCount; ++i)
          ViD_gpo_Engine->ResolveStock(ViD_gpo_Project, &track.pst_Callbacks[i].st_Stock);
    }
  }
  EVE_tt_ObjArray* defaults = pt_TRLGetDefaultObjects(list);
  if (defaults == nullptr || ViD_gpo_Engine == nullptr) return;
  for (u32 i = 0; i < defaults->u32_Count; ++i) {
    // The key is resolved in a local word and then written back, because the entry is a 32-bit
    // pointer wrapper that is read and set by raw value.
    u32 word = defaults->pst_Entries[i].u32_Raw();
    ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &word);
    defaults->pst_Entries[i].SetRaw(word);
  }
}
