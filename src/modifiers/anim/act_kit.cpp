// Action kits: the ".aci" modifier record, the kit, action, item and
// transition entries, and the kit operations (merge, kill, destroy,
// transition search, durations, signal-matched blend time).

#include <memory>

#include "base/bigfile/big_format.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"
#include "modifiers/anim/act_actions.h"
#include "modifiers/anim/morph_context.h"
#include "platform/sys/address32.h"

namespace {

// The smallest stored forms: a transition of a version-1+ action, an item
// without transitions.
constexpr u32 kTransitionMinBytes = 6;

// DestroyActionAck returns at once on null, so the merge and kill loops below can pass a slot
// without testing it first.
void ReleaseAction(ACT_tt_Action* action) { ACT::DestroyActionAck(action); }

}  // namespace

// ---- Readers.

void ACT::InitAction(ACT_tt_Action* action) {
  *action = ACT_tt_Action{};
  // Defaults for an action that no record has filled yet. pu32_LoadACT overwrites both fields with
  // what the record says.
  action->u8_Version = 3;
  action->u8_LoopItem = ACT_kNoLoopItem;
}

// The cursor is taken by value, moved on by the readers and handed back, so the caller must store
// the result or the next read starts at the wrong byte. The version of the action must be set
// before this runs, because it decides the stored size: 2 + 2 + 1 + 1 = 6 bytes, or 8 with the
// extra word of version 0.
char* ACT::pu32_LoadItemTransition(ACT_tt_Action* action, ACT_tt_Transition* transition, char* cursor) {
  transition->i16_Target = static_cast<i16>(LOA_u16_Read(&cursor, LOA_kModeAlways));
  transition->i16_Via = static_cast<i16>(LOA_u16_Read(&cursor, LOA_kModeAlways));
  transition->u8_Blend = LOA_u8_Read(&cursor, LOA_kModeAlways);
  transition->u8_Flags = LOA_u8_Read(&cursor, LOA_kModeAlways);
  transition->i16_Extra = action->u8_Version == 0 ? static_cast<i16>(LOA_u16_Read(&cursor, LOA_kModeAlways)) : 0;
  return cursor;
}

namespace {

// Reads one item; its list is queued only when `queue` is set (items past
// the sixteenth are read and dropped).
char* pu32_ReadItem(ACT_tt_Action* action, ACT_tt_Item* item, char* cursor, u32 queue) {
  const u32 listKey = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // The loader gets the address of the item's own list field, so the item must stay where it is
  // until the reference is resolved or dropped. A key of 0 means the item has no list.
  if (queue != 0 && listKey != 0 && LOA_b_ReadFailed() == 0)
    LOA_MakeFileRef(listKey, &item->pst_List, EVE::p_Callback_LoadTrl, 0, 0);
  const u16 count = LOA_u16_Read(&cursor, LOA_kModeAlways);
  // The check multiplies by the smallest stored transition, in 64 bits. With 599 bytes left, a
  // count of 100 needs 600 and is refused before the assign. It is only a lower bound for version
  // 0, whose transitions take 8 bytes, so the loop below still watches the read state.
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  // A count larger than the bytes left is data cut short: nothing is
  // allocated for it.
  if (LOA_b_ReadFailed() != 0 ||
      (bounds.pc_End != nullptr && static_cast<u64>(count) * kTransitionMinBytes >
                                       static_cast<u64>(bounds.pc_End - cursor))) {
    LOA_SetReadFailed();
    return cursor;
  }
  item->ast_Transitions.assign(count, ACT_tt_Transition{});
  for (u16 i = 0; i < count && LOA_b_ReadFailed() == 0; ++i)
    cursor = ACT::pu32_LoadItemTransition(action, &item->ast_Transitions[i], cursor);
  item->u16_Custom = LOA_u16_Read(&cursor, LOA_kModeAlways);
  item->u8_Repeat = LOA_u8_Read(&cursor, LOA_kModeAlways);
  item->u8_Blend = LOA_u8_Read(&cursor, LOA_kModeAlways);
  // Version 0 stores the frequency as a byte in hundredths, before the magic box: 150 becomes 1.5.
  // From version 1 on the magic box comes first and the frequency is a full float, so the two
  // reads cannot be shared or swapped.
  if (action->u8_Version == 0) {
    item->f32_Frequency = static_cast<f32>(LOA_u8_Read(&cursor, LOA_kModeAlways)) / 100.0f;
    item->u8_MagicBox = LOA_u8_Read(&cursor, LOA_kModeAlways);
  } else {
    item->u8_MagicBox = LOA_u8_Read(&cursor, LOA_kModeAlways);
    item->f32_Frequency = LOA_f32_Read(&cursor, LOA_kModeAlways);
  }
  return cursor;
}

}  // namespace

char* ACT::pu32_LoadItemACT(ACT_tt_Action* action, ACT_tt_Item* item, char* cursor) {
  return pu32_ReadItem(action, item, cursor, 1);
}

// Reads either of two headers. A record that opens with 0xC0 0xDE carries a version word, then the
// loop item and the item count. In other records those first two bytes are themselves the loop
// item and the count, and the version is 0. The marker cannot be mistaken for a usable old header,
// since 0xDE would mean 222 items.
char* ACT::pu32_LoadACT(ACT_tt_Action* action, char* cursor) {
  const u8 a = LOA_u8_Read(&cursor, LOA_kModeAlways);
  const u8 b = LOA_u8_Read(&cursor, LOA_kModeAlways);
  u32 version = 0;
  u8 count = b;
  action->u8_LoopItem = a;
  if (a == 0xC0 && b == 0xDE) {
    version = LOA_u32_Read(&cursor, LOA_kModeAlways);
    action->u8_LoopItem = LOA_u8_Read(&cursor, LOA_kModeAlways);
    count = LOA_u8_Read(&cursor, LOA_kModeAlways);
  }
  // Only the low byte of the version word counts, so 0x0102 is read as version 2. It must be
  // stored before the items are read, because pu32_ReadItem picks its layout from it.
  action->u8_Version = static_cast<u8>(version & 0xFF);
  if (action->u8_Version == 0) LOA_u16_Read(&cursor, LOA_kModeAlways);
  action->u8_Flags = action->u8_Version >= 2 ? LOA_u8_Read(&cursor, LOA_kModeAlways) : 0;
  if (action->u8_Version >= 3) LOA_SkipBytes(4, &cursor, LOA_kModeNotIn23);
  // Items past the sixteenth are read and dropped.
  action->u8_ItemCount = count > ACT_kMaxItems ? static_cast<u8>(ACT_kMaxItems) : count;
  // The loop runs to the stored count, not to the clamped one, so that the cursor ends up behind
  // the whole record even when items are dropped.
  for (u32 i = 0; i < count && LOA_b_ReadFailed() == 0; ++i) {
    if (i < ACT_kMaxItems) {
      cursor = pu32_LoadItemACT(action, &action->ast_Items[i], cursor);
    } else {
      ACT_tt_Item dropped;
      // No list is queued here, because the dropped item dies at the end of this pass and the
      // loader would be left with an address inside it.
      cursor = pu32_ReadItem(action, &dropped, cursor, 0);
    }
  }
  // Clears the slots behind the last item, so an action that is loaded over an older one keeps
  // none of its items.
  for (u32 i = action->u8_ItemCount; i < ACT_kMaxItems; ++i) action->ast_Items[i] = ACT_tt_Item{};
  return cursor;
}

// Builds one action from its entry and gives it to the caller, or returns null after a report. The
// header is looked at through a second cursor first, and pu32_LoadACT then reads the record again
// from the start.
void* ACT::p_Callback_LoadACT(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) {
    CFG_Report("[ACT]ERR0003: action with key $k%x: entry missing\n", ref->h_Key);
    return nullptr;
  }
  // Remembers how many references were waiting before this record. If the items turn out to be cut
  // short, LOA_DropPending goes back to this mark and removes the lists queued for an action that
  // is about to be freed.
  const u32 pending = LOA_u32_PendingCount();
  auto action = std::make_unique<ACT_tt_Action>();
  InitAction(action.get());
  // The version byte is checked before the items it gates are read.
  char* peek = cursor;
  const u8 a = LOA_u8_Read(&peek, LOA_kModeAlways);
  const u8 b = LOA_u8_Read(&peek, LOA_kModeAlways);
  if (LOA_b_ReadFailed() == 0 && a == 0xC0 && b == 0xDE) {
    const u32 version = LOA_u32_Read(&peek, LOA_kModeAlways);
    if (LOA_b_ReadFailed() == 0 && (version & 0xFF) > ACT_kActionVersionMax) {
      CFG_Report("[ACT]ERR0004: action with key $k%x: record version %u newer than the reader\n", ref->h_Key,
                 version & 0xFF);
      return nullptr;
    }
  }
  if (LOA_b_ReadFailed() != 0) {
    CFG_Report("[ACT]ERR0004: action with key $k%x: header cut short (%u bytes)\n", ref->h_Key, size);
    return nullptr;
  }
  pu32_LoadACT(action.get(), cursor);
  if (LOA_b_ReadFailed() != 0) {
    CFG_Report("[ACT]ERR0004: action with key $k%x: items or transitions cut short (%u bytes)\n", ref->h_Key,
               size);
    // This has to happen before the return, since leaving the function frees the action that the
    // queued references point into.
    LOA_DropPending(pending);
    return nullptr;
  }
  return action.release();
}

// Loads a kit as a table of action references. The actions are only queued here, so the slots stay
// null until the loader resolves them. A null table without a read failure gives an empty kit, not
// a null one.
void* ACT::p_Callback_LoadAck(LOA_tt_Ref* ref) {
  u32 n = 0;
  auto* table = static_cast<BIG_tt_Ref_*>(LOA_p_LoadRef(ref->p_Big, ref, &n, 1, 1, 0xFFFFFFFF));
  if (table == nullptr && LOA_b_ReadFailed() != 0) {
    CFG_Report("[ACT]ERR0002: action kit with key $k%x: reference table cut short\n", ref->h_Key);
    return nullptr;
  }
  auto kit = std::make_unique<ACT_tt_Kit>();
  // A table of fewer than 512 references fills what it holds; references
  // past the 512th are dropped.
  const u32 used = n < ACT_kKitSlots ? n : ACT_kKitSlots;
  // The position in the table is the action number: reference 7 fills slot 7. Keys of 0 are
  // skipped and leave their slot empty, so gaps keep their place.
  for (u32 i = 0; i < used; ++i)
    if (table[i].h_Key != 0) LOA_MakeFileRef(table[i].h_Key, &kit->apst_Actions[i], p_Callback_LoadACT, 0, 0);
  if (table != nullptr) MEM_gpo_Main->Free(table);
  return kit.release();
}

void* ACT::p_Callback_LoadACI(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  // The reference parameter carries the owner's address as a 32-bit value.
  OBJ* owner = sys::FromU32<OBJ>(ref->u32_Param);
  ACT* act = spo_GetNewACTInstance(owner, nullptr);
  // An empty entry is not an error: the modifier is returned with neither kit nor morph kit.
  if (size == 0) return act;
  const u32 pending = LOA_u32_PendingCount();
  // Shared exit for a refused record. The queued references are dropped before the modifier is
  // destroyed, so none is left that would write into it.
  const auto refuse = [&](const char* fault) -> void* {
    CFG_Report("[ACT]ERR0001: actions with key $k%x: %s\n", ref->h_Key, fault);
    LOA_DropPending(pending);
    act->Destroy(1, 0);
    return nullptr;
  };
  cursor = act->pu32_BeginLoad(cursor, ref->h_Key);
  if (cursor == nullptr) return refuse("header refused");
  const u32 kitKey = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // Records of version 0 hold no morph key. Reading one anyway would take the skeleton rank for
  // it.
  const u32 morphKey = act->mu16_Version >= 1 ? LOA_u32_Read(&cursor, LOA_kModeAlways) : 0;
  act->mu32_SkeletonRank = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // One test covers the three reads above. It stands before the references are queued, so a key
  // from a record cut short is never followed.
  if (LOA_b_ReadFailed() != 0) return refuse("record cut short");
  if (kitKey != 0) LOA_MakeFileRef(kitKey, &act->mpst_Kit, p_Callback_LoadAck, 0, 0);
  if (morphKey != 0) {
    LOA_MakeFileRef(morphKey, &act->mpst_MorphKit, p_Callback_LoadMpk, 0, 0);
    // The context exists only together with a morph key. PlayMorph relies on this and does nothing
    // without it.
    act->mpo_MorphContext = std::make_unique<MorphContext>(act);
  }
  act->EndLoad(ref->h_Key);
  return act;
}

// ---- Kit operations.

const ACT_tt_Transition* ACT::pt_FindTransitionAck(const ACT_tt_Action* action, u32 item, i32 target) {
  if (action == nullptr || item >= ACT_kMaxItems) return nullptr;
  for (const ACT_tt_Transition& t : action->ast_Items[item].ast_Transitions)
    if (t.i16_Target == static_cast<i16>(target)) return &t;
  return nullptr;
}

// Empties the action but does not free it. It walks the whole item array, not just u8_ItemCount,
// and clears the list pointers, so a second call finds nothing left to destroy.
void ACT::DestroyContentActionAck(ACT_tt_Action* action) {
  if (action == nullptr) return;
  for (ACT_tt_Item& item : action->ast_Items) {
    if (item.pst_List != nullptr) EVE::DestroyTrl(item.pst_List);
    item.pst_List = nullptr;
    item.ast_Transitions.clear();
  }
}

void ACT::DestroyActionAck(ACT_tt_Action* action) {
  // The loader is asked first. When it answers 0 the action stays untouched, which is what lets
  // two kits hold the same action after a merge.
  if (action == nullptr || LOA_b_DeleteAddress(action) == 0) return;
  DestroyContentActionAck(action);
  delete action;
}

// Deletes the actions directly, without asking the loader as DestroyAck does, so the kit must be
// their only holder.
void ACT::DestroyContentAck(ACT_tt_Kit* kit) {
  if (kit == nullptr) return;
  for (u32 i = 0; i < ACT_kKitSlots; ++i) {
    ACT_tt_Action* action = kit->apst_Actions[i];
    if (action == nullptr) continue;
    // An action may sit in several slots. Its later copies are cleared before the delete: one held
    // in slots 3 and 9 is deleted at slot 3, and slot 9 is then skipped.
    for (u32 j = i + 1; j < ACT_kKitSlots; ++j)
      if (kit->apst_Actions[j] == action) kit->apst_Actions[j] = nullptr;
    DestroyContentActionAck(action);
    delete action;
    kit->apst_Actions[i] = nullptr;
  }
}

void ACT::MergeAck(ACT_tt_Kit* into, ACT_tt_Kit* from, u32 flags, ACT*) {
  if (into == nullptr || from == nullptr || into == from) return;
  if (into->pu32_Merged == nullptr) into->pu32_Merged = std::make_unique<u32[]>(ACT_kKitSlots / 32);
  for (u32 i = 0; i < ACT_kKitSlots; ++i) {
    ACT_tt_Action* mine = into->apst_Actions[i];
    ACT_tt_Action* theirs = from->apst_Actions[i];
    // With bit 0 of the flags set, filled slots keep their action; otherwise the incoming one
    // wins. Equal pointers must be skipped, as releasing the action first could destroy the very
    // one that is to be stored.
    if (((flags & 1) != 0 && mine != nullptr) || theirs == nullptr || mine == theirs) continue;
    ReleaseAction(mine);
    into->apst_Actions[i] = theirs;
    // The action now belongs to both kits, so it gets one more reference, which MergeKill gives
    // back.
    LOA_AddRefToAddress(theirs, 1);
    // One bit per slot marks what came from a merge: slot 70 is bit 6 of word 2.
    into->pu32_Merged[i >> 5] |= 1u << (i & 31);
  }
}

void ACT::MergeAck(ACT_tt_Kit* from, u32 flags) {
  MergeAck(mpst_Kit, from, flags, this);
  if (mpst_Kit == nullptr) return;
  // If the main layer asks for an action that its kit did not have, and the merge has just brought
  // it, the action is started now.
  const ACT_tt_Eval& eval = mapst_Layers[0]->st_Eval;
  if (eval.pst_Action == nullptr && eval.u16_Action < ACT_kKitSlots && mpst_Kit->apst_Actions[eval.u16_Action] != nullptr)
    SetAction(0, eval.u16_Action, ACT_kSetForce);
}

// Takes the merged actions out again. Their slots become null, because an action that the merge
// replaced was released at that time and cannot come back.
void ACT::MergeKill(ACT_tt_Kit* kit, ACT*) {
  if (kit == nullptr || kit->pu32_Merged == nullptr) return;
  for (u32 i = 0; i < ACT_kKitSlots; ++i) {
    if (!kit->b_IsMerged(i)) continue;
    kit->pu32_Merged[i >> 5] &= ~(1u << (i & 31));
    ReleaseAction(kit->apst_Actions[i]);
    kit->apst_Actions[i] = nullptr;
  }
  kit->pu32_Merged.reset();
}

void ACT::MergeKill() { MergeKill(mpst_Kit, this); }

void ACT::DestroyAck(ACT_tt_Kit* kit, ACT* act) {
  if (kit == nullptr || LOA_b_DeleteAddress(kit) == 0) return;
  // Merged slots are released and cleared first, so the loop below sees null there and each slot
  // gives up its reference once.
  MergeKill(kit, act);
  for (ACT_tt_Action*& action : kit->apst_Actions) {
    ReleaseAction(action);
    action = nullptr;
  }
  delete kit;
}

f32 ACT::f32_GetItemDuration(const ACT_tt_Item* item) {
  // The negated comparison also catches a frequency that is not a number, so the division never
  // sees zero or worse.
  if (item == nullptr || item->pst_List == nullptr || !(item->f32_Frequency > 0.0f)) return 0.0f;
  // A list of 2 s played 3 times at frequency 1.5 lasts 2 x 3 / 1.5 = 4 s. A repeat count of 0
  // gives 0.
  return EVE::f32_GetTotalTimeTrackTrl(item->pst_List, 0) * static_cast<f32>(item->u8_Repeat) / item->f32_Frequency;
}

f32 ACT::f32_GetActionDuration(const ACT_tt_Action* action) {
  if (action == nullptr) return 0.0f;
  f32 total = 0.0f;
  for (u32 i = 0; i < action->u8_ItemCount; ++i) total += f32_GetItemDuration(&action->ast_Items[i]);
  return total;
}

// Looks for the time in the layer's new list that fits the place the kept list has reached. It
// takes a signal track present in both, finds the interval around time t in the old one and lets
// EVE search the new one for it.
f32 ACT::f32_FindBlendTime(u32 layer, f32 t) {
  if (layer >= ACT_kLayers) return 0.0f;
  ACT_tt_Layer* l = mapst_Layers[layer];
  EVE_tt_ListTracks* now = l->pst_List;
  EVE_tt_ListTracks* before = l->pst_KeptList;
  if (now == nullptr || now->pst_SignalTracks == nullptr) return 0.0f;
  const f32 fps = now->u8_FramesPerSecond != 0 ? static_cast<f32>(now->u8_FramesPerSecond) : 60.0f;
  // The fallback is a frame number turned into seconds: frame 15 at 60 frames per second is 0.25
  // s. A stored rate of 0 counts as 60.
  const f32 fallback = static_cast<f32>(now->pst_SignalTracks->u16_Word) / fps;
  if (now->pst_SignalTracks->u32_Count == 0) return fallback;
  if (before == nullptr || before->pst_SignalTracks == nullptr) return 0.0f;
  for (u32 i = 0; i < before->pst_SignalTracks->u32_Count; ++i) {
    EVE_tt_SignalTrack& track = before->pst_SignalTracks->pst_Tracks[i];
    // The first id above 254 ends the whole search, including the tracks behind it.
    if (track.u32_Id > 254) break;
    EVE_tt_SignalTrack* match = EVE::pt_FindSignalTrack(now, track.u32_Id);
    if (match == nullptr) continue;
    const u16 frame = EVE::u16_TimeToFrameTrl(t, now->u8_FramesPerSecond, 1);
    EVE_tt_SignalInterval interval{};
    // The first shared track that has an interval around the frame decides; later ones are not
    // compared.
    if (EVE::b_GetSignalsAroundFrame(&track, frame, interval) != 0)
      return EVE::f32_FindMostRelevantTime(now, match, interval, t);
  }
  return fallback;
}
