// Track-list operations of the users: object tables, track order, the
// targets' lookups and replacement, dialogue blocks, signal-track copies.

#include <cstring>

#include "base/memory/memory_arena.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/anim/eve_events.h"
#include "visual/k3d_material.h"
#include "world/obj_object.h"

// ---- Object tables.

u32 EVE_tt_ObjArray::Copy(const EVE_tt_ObjArray& from) {
  // Clearing comes first, so the source must be another table: copying a table onto itself would
  // empty it. An empty source succeeds with an empty table, and a failed allocation returns 0 with
  // the table empty.
  Clear();
  if (from.u32_Count == 0 || from.pst_Entries == nullptr) return 1;
  auto* entries = static_cast<sys::Ptr32<OBJ>*>(MEM_gpo_Main->p_Alloc(from.u32_Count * 4));
  if (entries == nullptr) return 0;
  // The 32-bit words are copied as they are; the objects behind them are not duplicated.
  std::memcpy(static_cast<void*>(entries), from.pst_Entries, from.u32_Count * 4);
  pst_Entries = entries;
  u32_Count = from.u32_Count;
  return 1;
}

u32 EVE_tt_ObjArray::b_Append(u32 word) {
  // The limit keeps the byte size far inside 32 bits: 0xFFFFFF entries take 0x3FFFFFC bytes.
  if (u32_Count >= 0xFFFFFFu) return 0;
  auto* grown = static_cast<sys::Ptr32<OBJ>*>(MEM_gpo_Main->p_Realloc(pst_Entries, (u32_Count + 1) * 4));
  // The old pointer is replaced only after success, so a failed append leaves the table as it was.
  if (grown == nullptr) return 0;
  pst_Entries = grown;
  pst_Entries[u32_Count++].SetRaw(word);
  return 1;
}

void EVE_tt_ObjArray::Clear() {
  // Frees the entries only; the table itself belongs to its holder, and it can be filled again
  // afterwards.
  MEM_gpo_Main->Free(pst_Entries);
  pst_Entries = nullptr;
  u32_Count = 0;
}

void EVE::SetDefaultObjOnTrack(EVE_tt_ListTracks* list, EVE_tt_ListParams* params) {
  if (list == nullptr || params == nullptr || (list->u32_Flags & (EVE_kListAnim | EVE_kListNoMagic)) != 0) return;
  SetSpecific(list);
  // When both sides use one table there is nothing to do, and Copy would clear its own source.
  if (list->pst_DefaultObjects != nullptr && list->pst_DefaultObjects == params->pst_DefaultObjects) return;
  if (list->pst_DefaultObjects == nullptr) {
    auto* table = static_cast<EVE_tt_ObjArray*>(MEM_gpo_Main->p_Alloc(sizeof(EVE_tt_ObjArray)));
    if (table == nullptr) return;
    *table = {};
    list->pst_DefaultObjects = table;
  }
  // The list receives a copy of the entries, so later changes to the parameters' table do not
  // reach it.
  if (params->pst_DefaultObjects != nullptr)
    list->pst_DefaultObjects->Copy(*params->pst_DefaultObjects);
  else
    list->pst_DefaultObjects->Clear();
}

void EVE::SetIndependantObjTrack(EVE_tt_ListTracks* list, EVE_tt_ObjArray* objects) {
  if (list == nullptr || objects == nullptr) return;
  // Gives tracks that share an object index an entry each, holding the same object. The last track
  // using an index keeps it: indexes 0, 0, 1 over 2 objects become 2, 0, 1.
  for (u32 i = 0; i < list->u32_TrackCount; ++i) {
    EVE_tt_Track& track = list->pst_Tracks[i];
    bool shared = false;
    for (u32 j = i + 1; j < list->u32_TrackCount && !shared; ++j)
      shared = list->pst_Tracks[j].u16_ObjectIndex == track.u16_ObjectIndex;
    // Track indexes have 16 bits, so the table stops growing at 0xFFFF entries and further shared
    // tracks stay shared.
    if (!shared || objects->u32_Count >= 0xFFFF) continue;
    // Read before b_Append, which may move the entries; an index outside the table yields an entry
    // of 0.
    const u32 word = track.u16_ObjectIndex < objects->u32_Count ? objects->pst_Entries[track.u16_ObjectIndex].u32_Raw() : 0;
    if (!objects->b_Append(word)) return;
    track.u16_ObjectIndex = static_cast<u16>(objects->u32_Count - 1);
  }
}

void EVE::DestroySpecificContentTrl_Cinematic(EVE_tt_ListTracks* list) { DestroySpecificContentTrl(list); }

// ---- Dialogue blocks.

void EVE::AllocTrackSpecific(EVE_tt_Track* track, u32 bytes) {
  // The old pointer is dropped without being freed, so a track that still has a block must go
  // through DestroyTrackSpecific first.
  track->p_Companion = nullptr;
  if (track->u8_Kind != EVE_kKindDialogue || bytes == 0) return;
  track->p_Companion = MEM_gpo_Main->p_Alloc(bytes);
  // Zero filling makes the font material null, which DestroyTrackSpecific tests before using it.
  if (track->p_Companion != nullptr) std::memset(track->p_Companion, 0, bytes);
}

void EVE::DestroyTrackSpecific(EVE_tt_Track* track) {
  // For other kinds p_Companion means something else, such as the packed values of compact key
  // tracks, and is not freed here.
  if (track->u8_Kind != EVE_kKindDialogue) return;
  if (auto* block = static_cast<EVE_tt_DialogTrack*>(track->p_Companion); block != nullptr && block->po_FontMaterial != nullptr)
    block->po_FontMaterial->Destroy();
  MEM_gpo_Main->Free(track->p_Companion);
  track->p_Companion = nullptr;
}

// ---- Track order and lookups.

void EVE::SwapTrlParams(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                        u32 other) {
  if (list == nullptr || params == nullptr || other >= list->u32_TrackCount || other >= params->u32_Count) return;
  // Track and parameter entries move together, because index i of the list must keep matching
  // index i of the parameters. The caller passes track and param from the same position.
  EVE_tt_Track t = *track;
  *track = list->pst_Tracks[other];
  list->pst_Tracks[other] = t;
  EVE_tt_Param p = *param;
  *param = params->pst_Params[other];
  params->pst_Params[other] = p;
}

void EVE::GetRankObjTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, const OBJ* object, u32* out0, u32* out1,
                        u32* out2) {
  // Reports the first three matching tracks in list order, with 0xFFFFFFFF for places not filled.
  // A null output still uses up its place: with out0 null, the second match goes to out1.
  u32* out[3] = {out0, out1, out2};
  u32 found = 0;
  for (u32* o : out)
    if (o != nullptr) *o = 0xFFFFFFFFu;
  if (list == nullptr || params == nullptr) return;
  for (u32 i = 0; i < list->u32_TrackCount && i < params->u32_Count && found < 3; ++i)
    if (params->pst_Params[i].po_Target == object) {
      if (out[found] != nullptr) *out[found] = i;
      ++found;
    }
}

void EVE::GetRankChannelTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams*, u8 channel, u32* out0, u32* out1,
                            u32* out2) {
  u32* out[3] = {out0, out1, out2};
  u32 found = 0;
  for (u32* o : out)
    if (o != nullptr) *o = 0xFFFFFFFFu;
  if (list == nullptr) return;
  // Looks at the list only, so an index may lie beyond the parameters; SortTrl checks for that.
  for (u32 i = 0; i < list->u32_TrackCount && found < 3; ++i)
    if (list->pst_Tracks[i].u8_Channel == channel) {
      if (out[found] != nullptr) *out[found] = i;
      ++found;
    }
}

void EVE::SortTrl(EVE_tt_ListParams* params, EVE_tt_ListTracks* list) {
  if (params == nullptr || list == nullptr) return;
  // Brings up to three channel 0 tracks to the front, then moves each father's track ahead of its
  // children's. The key-track pass depends on channel 0 coming first.
  const u32 n = list->u32_TrackCount < params->u32_Count ? list->u32_TrackCount : params->u32_Count;
  // A father cycle among the targets would move tracks for ever: the number
  // of swaps is bounded by what any order needs.
  u64 budget = static_cast<u64>(n) * n + n + 3;
  const auto swap = [&](u32 a, u32 b) {
    SwapTrlParams(list, params, &list->pst_Tracks[a], &params->pst_Params[a], b);
    // Returns false once the budget is used up, and the sort then stops where it is; 10 tracks
    // allow 113 swaps.
    return --budget > 0;
  };
  for (bool moved = true; moved && budget > 0;) {
    moved = false;
    u32 r[3];
    // Looked up afresh after each swap, because a swap may have moved another of the ranked
    // tracks.
    GetRankChannelTrl(list, params, 0, &r[0], &r[1], &r[2]);
    for (u32 k = 0; k < 3 && !moved; ++k)
      if (r[k] != 0xFFFFFFFFu && r[k] < n && r[k] != k) {
        if (!swap(r[k], k)) return;
        moved = true;
      }
    if (moved) continue;
    for (u32 i = 0; i < n; ++i) {
      const OBJ* target = params->pst_Params[i].po_Target;
      // The initial father decides, not the current one, so a target hung elsewhere for a while
      // does not change the order.
      const OBJ* father = target != nullptr ? target->po_HieGetFatherInit() : nullptr;
      if (father == nullptr) continue;
      u32 f[3];
      GetRankObjTrl(list, params, father, &f[0], &f[1], &f[2]);
      for (const u32 j : f)
        if (j != 0xFFFFFFFFu && j > i && j < n) {
          if (!swap(i, j)) return;
          moved = true;
          // At i = 0 the unsigned value wraps and the loop's increment brings it back to 0.
          --i;  // examined again
          break;
        }
    }
  }
}

void EVE::ChangeReferenceTrl(EVE_tt_ListParams* params, EVE_tt_ListTracks* list, OBJ* oldObject, OBJ* newObject) {
  if (params == nullptr) return;
  // The owner and the targets live in the parameters and are replaced even when there is no list.
  if (params->po_Owner == oldObject) params->po_Owner = newObject;
  for (u32 i = 0; i < params->u32_Count; ++i)
    if (params->pst_Params[i].po_Target == oldObject) params->pst_Params[i].po_Target = newObject;
  if (list == nullptr) return;
  for (u32 t = 0; t < list->u32_TrackCount; ++t) {
    EVE_tt_Track* track = &list->pst_Tracks[t];
    if (track->u8_Kind != EVE_kKindSnap) continue;
    for (u16 i = 0; i < track->u16_EventCount; ++i) {
      auto* snap = static_cast<EVE_tt_SnapObjEvent*>(pt_GetBaseEventTrl(track, i));
      if (snap == nullptr || (snap->st_Frame.u16_Flags & EVE_kEventNoPlay2) != 0) continue;
      // The master is stored in the list's event, not in the parameters, so others sharing the
      // list see the new object too.
      if (snap->po_Master.get() == oldObject) snap->po_Master = newObject;
    }
  }
}

// ---- Signal-track copies.

namespace {

template <class T>
T* pt_CopyRecords(const T* from, u32 count) {
  // Null stands for an empty source as well as for a failed allocation. The copy is bytewise, so
  // pointers inside a record would be shared.
  if (from == nullptr || count == 0) return nullptr;
  void* p = MEM_gpo_Main->p_Alloc(static_cast<u32>(count * sizeof(T)));
  if (p != nullptr) std::memcpy(p, from, count * sizeof(T));
  return static_cast<T*>(p);
}

}  // namespace

void EVE::DuplicateSignalTrack(EVE_tt_SignalTrack* dst, const EVE_tt_SignalTrack* src) {
  *dst = *src;
  // The assignment above copied the source's pointers; each must be replaced, or both tracks would
  // hold the same blocks.
  dst->pst_Signals = pt_CopyRecords(src->pst_Signals, src->u32_SignalCount);
  dst->pst_Triggers = pt_CopyRecords(src->pst_Triggers, src->u32_TriggerCount);
  dst->pst_Callbacks = pt_CopyRecords(src->pst_Callbacks, src->u32_CallbackCount);
  // A count must not outlive its array, so an array that could not be copied becomes an empty one.
  if (dst->pst_Signals == nullptr) dst->u32_SignalCount = 0;
  if (dst->pst_Triggers == nullptr) dst->u32_TriggerCount = 0;
  if (dst->pst_Callbacks == nullptr) dst->u32_CallbackCount = 0;
}

void EVE::DuplicateListSignalTracks(EVE_tt_ListSignalTracks* dst, const EVE_tt_ListSignalTracks* src) {
  // Initialised first, so the early returns below leave a list without copied tracks instead of
  // unset fields.
  InitListSignalTracks(dst);
  dst->u16_Word = src->u16_Word;
  if (src->u32_Count == 0 || src->pst_Tracks == nullptr) return;
  auto* tracks = static_cast<EVE_tt_SignalTrack*>(MEM_gpo_Main->p_Alloc(src->u32_Count * sizeof(EVE_tt_SignalTrack)));
  if (tracks == nullptr) return;
  for (u32 i = 0; i < src->u32_Count; ++i) DuplicateSignalTrack(&tracks[i], &src->pst_Tracks[i]);
  // Attached only after every track has been copied.
  dst->pst_Tracks = tracks;
  dst->u32_Count = src->u32_Count;
}
