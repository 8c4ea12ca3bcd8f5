// The four text loaders (modifier record, text group, text list, dialogue
// descriptor) and the destruction of what they load.
//
// Stored data is outside input: every count is bounded by the bytes the
// entry (or the load stream) still holds before anything is allocated, and
// an entry cut short or inconsistent is refused with its key and the field
// named; a refused entry leaves nothing behind (the references it queued are
// taken back, its blocks freed).

#include <cstring>
#include <memory>
#include <utility>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "platform/sys/address32.h"
#include "ui/text/txt_text.h"

// Turns stored entries into text modifiers, text groups, text lists and dialogue descriptors,
// reading through a cursor over the entry or from the load stream. Each loader keeps its new
// object in a holder until every check has passed, and a helper that finds a fault returns its
// wording for the loader to report. Child files are not loaded in place: references are queued
// with the address of the slot to fill, so tables must not move afterwards. The Destroy methods
// walk the same ownership downwards, and free an object only when LOA_b_DeleteAddress returns
// nonzero.
static_assert(TXT_tt_DialogDescriptor_::kTriggerBytes == EVE_kTriggerBytes);

namespace {

constexpr u8 kTxtLoadAlways = LOA_kModeAlways;
constexpr u8 kTxtLoadNotIn3 = LOA_kModeNotIn3;
constexpr u8 kTxtLoadNotIn23 = LOA_kModeNotIn23;

// The smallest stored sizes (fields every load stream holds), which bound
// the counts before anything is allocated.
constexpr u32 kTxtLoadGroupRecordMin = 16;
// Five words of 4 bytes: id, pool offset, sound key and two track list keys. Delay and sound kind
// are left out because older versions lack them, and the 8 skipped bytes because they are not read
// in every load mode.
constexpr u32 kTxtLoadListEntryMin = 20;
// Covers an item at its shortest: empty id lists, one reset and one set flag, no triggers, no user
// values. Raising it above what an old version stores would refuse valid descriptors.
constexpr u32 kTxtLoadItemMin = 60;
// Positions a choice-state mask holds.
constexpr u32 kTxtLoadMaskPositions = 64;

// The bytes the data still holds: the entry's after the cursor, or the load
// stream's (within the record being resolved).
u32 u32_TxtLoadLeft(const char* cursor, const char* end) {
  if (LOA_b_IsStreaming()) return LOA_u32_StreamBytesLeft();
  // A cursor at or past the end counts as nothing left; a bare subtraction would wrap to a huge
  // size and let any count through.
  return cursor != nullptr && cursor < end ? static_cast<u32>(end - cursor) : 0;
}

// A record being loaded: deleted unless handed on.
template <class T>
struct TxtLoadDelete {
  void operator()(T* p) const { delete p; }
};
template <class T>
using TxtLoadHolder = std::unique_ptr<T, TxtLoadDelete<T>>;

// Grows a pool of u32 or bytes by `n` items; the index of the first, or
// TXT_kNoIndex when no memory.
template <class T>
u32 u32_TxtLoadGrow(MEM_Owned<T>* pool, u32* count, u32* capacity, u32 n) {
  const u64 need = static_cast<u64>(*count) + n;
  // The sum is taken in 64 bits and capped here, which also keeps the doubling below from
  // overflowing 32 bits.
  if (need > 0xFFFFFFu) return TXT_kNoIndex;
  if (need > *capacity) {
    // Doubles until the request fits: with a capacity of 16, 10 items in use and 40 more wanted,
    // need is 50 and the pool grows 32, then 64.
    u32 grown = *capacity < 16 ? 16 : *capacity * 2;
    while (grown < need) grown *= 2;
    // On failure the count and capacity are still the old ones, so the pool stays consistent.
    if (!pool->b_Resize(grown)) return TXT_kNoIndex;
    *capacity = grown;
  }
  // Callers get an index and not a pointer, because a later growth may move the block.
  const u32 at = *count;
  *count = static_cast<u32>(need);
  return at;
}

// ---- Text group

const char* pz_TxtLoadGroupRecords(TXT_tt_TextLang_* group, u32 version, char** cursor, const char* end) {
  for (u32 i = 0; i < group->u32_Count; ++i) {
    TXT_tt_TextID_& t = group->pst_Texts[i];
    t.u32_Id = LOA_u32_Read(cursor, kTxtLoadAlways, "Text id");
    t.h_OwnerKey = LOA_u32_Read(cursor, kTxtLoadAlways, "Owner key");
    t.h_TargetKey = LOA_u32_Read(cursor, kTxtLoadAlways, "Target key");
    t.u8_Priority = LOA_u8_Read(cursor, kTxtLoadAlways, "Priority");
    // Records before version 2 can hold priority 0, which is read as 3; from version 2 on a stored
    // 0 is kept.
    if (version < 2 && t.u8_Priority == 0) t.u8_Priority = 3;
    t.u8_Facial = LOA_u8_Read(cursor, kTxtLoadAlways, "Facial expression");
    t.u8_Anim = LOA_u8_Read(cursor, kTxtLoadAlways, "Animation");
    t.u8_Spare = LOA_u8_Read(cursor, kTxtLoadAlways);
    LOA_SkipBytes(64 + 16, cursor, kTxtLoadNotIn3);
    for (u32 s = 0; s < 20; ++s) {
      const u32 length = LOA_u32_Read(cursor, kTxtLoadNotIn3, "String length");
      // Tested before the length is used, since a failed read gives no meaningful length. The
      // strings themselves are only stepped over, never kept in the group.
      if (LOA_b_ReadFailed()) return "a text record is cut short";
      if (length > u32_TxtLoadLeft(*cursor, end)) return "a string length of a text record runs past the end";
      LOA_SkipBytes(length, cursor, kTxtLoadNotIn3);
    }
    // The tail grew with the versions and the tests add up: a version 5 record has this block and
    // both words after it. The values are dropped, but they must be consumed or the next record
    // would start at the wrong place.
    if (version >= 3) LOA_SkipBytes(8 + 64, cursor, kTxtLoadNotIn3);
    if (version >= 4) LOA_u32_Read(cursor, kTxtLoadNotIn23);
    if (version >= 5) LOA_u32_Read(cursor, kTxtLoadNotIn23);
    if (LOA_b_ReadFailed()) return "a text record is cut short";
  }
  return nullptr;
}

// ---- Text list

const char* pz_TxtLoadListEntries(TXT_tt_Text_* list, u32 version, char** cursor) {
  for (u32 i = 0; i < list->u32_Count; ++i) {
    TXT_tt_TextIDSpec_& e = list->pst_Entries[i];
    e.u32_Id = LOA_u32_Read(cursor, kTxtLoadAlways, "Text id");
    e.u32_Offset = LOA_u32_Read(cursor, kTxtLoadAlways, "Pool offset");
    // Older lists get defaults: version 1 has no delay and sound kind 2, version 2 stores the
    // delay but still takes kind 2.
    e.f32_Delay = version >= 2 ? LOA_f32_Read(cursor, kTxtLoadAlways, "Delay") : 0.0f;
    e.u32_SoundKind = version >= 3 ? LOA_u32_Read(cursor, kTxtLoadAlways, "Sound kind") : 2;
    // The three keys stay in locals until the whole entry has been read, so an entry cut short
    // queues none of its own references.
    const u32 sound = LOA_u32_Read(cursor, kTxtLoadAlways, "Sound key");
    const u32 tracks1 = LOA_u32_Read(cursor, kTxtLoadAlways, "Track list key");
    const u32 tracks2 = LOA_u32_Read(cursor, kTxtLoadAlways, "Track list key");
    LOA_SkipBytes(8, cursor, kTxtLoadNotIn3);
    if (LOA_b_ReadFailed()) return "an entry is cut short";
    // The slots start out null because the queued references fill them later. With no sound loader
    // installed, the sound slot simply stays null.
    e.p_Sound = nullptr;
    e.pt_Tracks1 = e.pt_Tracks2 = nullptr;
    // This key means the line has no sound and gets the marker from TXT_p_NoSound, which differs
    // from the null of a sound that is not there yet.
    if (sound == 0xFFFFFFFF)
      e.p_Sound = TXT_p_NoSound();
    else if (TXT::mst_SoundOps.pfn_LoadFile != nullptr)
      LOA_MakeFileRef(sound, &e.p_Sound, TXT::mst_SoundOps.pfn_LoadFile, e.u32_SoundKind, 0);
    LOA_MakeFileRef(tracks1, &e.pt_Tracks1, &EVE::p_Callback_LoadTrl, 0, 0);
    LOA_MakeFileRef(tracks2, &e.pt_Tracks2, &EVE::p_Callback_LoadTrl, 0, 0);
  }
  return nullptr;
}

const char* pz_TxtLoadPool(TXT_tt_Text_* list, u32 version, char** cursor, const char* end) {
  const u32 length = LOA_u32_Read(cursor, kTxtLoadAlways, "Pool length");
  if (LOA_b_ReadFailed()) return "its pool length is cut short";
  // The length counts characters, not bytes: 100 characters take 200 bytes from version 4 on and
  // 100 before. The product is made in 64 bits so that a large length cannot wrap past the check.
  const u64 bytes = static_cast<u64>(length) * (version >= 4 ? 2 : 1);
  if (bytes > u32_TxtLoadLeft(*cursor, end)) return "its pool length runs past the end";
  // One character more than stored, for the terminator written after the read.
  list->pwc_Pool = MEM_Owned<char16_t>::Alloc(length + 1);
  if (!list->pwc_Pool) return "no memory for its pool";
  char16_t* pool = list->pwc_Pool.Get();
  if (version >= 4) {
    LOA_ReadU16Array(reinterpret_cast<u16*>(pool), cursor, length, kTxtLoadAlways);
  } else {
    // Old pools hold one byte a character, widened without sign (Latin-1).
    for (u32 i = 0; i < length; ++i) pool[i] = LOA_u8_Read(cursor, kTxtLoadAlways);
  }
  pool[length] = 0;
  if (LOA_b_ReadFailed()) return "its pool is cut short";
  list->u32_PoolLength = length;
  // An offset outside the pool is a line without text.
  for (u32 i = 0; i < list->u32_Count; ++i)
    if (list->pst_Entries[i].u32_Offset >= length) list->pst_Entries[i].u32_Offset = TXT_kNoText;
  return nullptr;
}

// ---- Dialogue descriptor

struct TxtLoadPools {
  // Capacities matter only while loading, so they live here and not in the descriptor. The trigger
  // capacity counts whole triggers, although the trigger pool is grown in bytes.
  u32 u32_IdCapacity = 0;
  u32 u32_TriggerCapacity = 0;
};

// Reads `n` ids into the descriptor's id pool; the index of the first.
u32 u32_TxtLoadIds(TXT_tt_DialogDescriptor_* d, TxtLoadPools* pools, u32 n, char** cursor) {
  // An empty list and a failed growth give the same result; pz_TxtLoadItem tells them apart by
  // testing the count.
  if (n == 0) return TXT_kNoIndex;
  const u32 at = u32_TxtLoadGrow(&d->pu32_Ids, &d->u32_IdCount, &pools->u32_IdCapacity, n);
  if (at == TXT_kNoIndex) return TXT_kNoIndex;
  // The caller has already checked that the bytes of all four lists are present. A read failure
  // here is caught by the next LOA_b_ReadFailed test in pz_TxtLoadItem.
  LOA_ReadU32Array(d->pu32_Ids.Get() + at, cursor, n, kTxtLoadAlways);
  return at;
}

// Reads one script trigger into the descriptor's trigger pool; the index, or
// TXT_kNoIndex with *fault set.
u32 u32_TxtLoadTrigger(TXT_tt_DialogDescriptor_* d, TxtLoadPools* pools, char** cursor, const char** fault) {
  if (EVE::mpfn_LoadTrigger == nullptr) {
    *fault = "an item has a trigger and no trigger reader is installed";
    return TXT_kNoIndex;
  }
  // The pool is an array of bytes, so count and capacity are scaled to bytes for u32_TxtLoadGrow
  // and only the capacity is scaled back. The descriptor's own trigger count goes up separately,
  // once the growth has succeeded.
  u32 bytes = d->u32_TriggerCount * EVE_kTriggerBytes;
  u32 capacity = pools->u32_TriggerCapacity * EVE_kTriggerBytes;
  const u32 at = u32_TxtLoadGrow(&d->pu8_Triggers, &bytes, &capacity, EVE_kTriggerBytes);
  if (at == TXT_kNoIndex) {
    *fault = "no memory for its triggers";
    return TXT_kNoIndex;
  }
  pools->u32_TriggerCapacity = capacity / EVE_kTriggerBytes;
  const u32 index = d->u32_TriggerCount++;
  u8* block = d->p_TriggerAt(index);
  // Whatever the trigger reader leaves unwritten is then zero and not leftover pool memory.
  std::memset(block, 0, EVE_kTriggerBytes);
  // The installed reader works out how long the trigger is and returns the position after it. The
  // caller's cursor moves only once that result has been accepted.
  char* next = EVE::mpfn_LoadTrigger(block, *cursor);
  if (next == nullptr || LOA_b_ReadFailed()) {
    *fault = "a trigger of an item is cut short";
    return TXT_kNoIndex;
  }
  *cursor = next;
  return index;
}

const char* pz_TxtLoadItem(TXT_tt_DialogDescriptor_* d, TxtLoadPools* pools, TXT_tt_DialogItem_* item, u32 version,
                           char** cursor, const char* end) {
  item->u32_Id = LOA_u32_Read(cursor, kTxtLoadAlways, "Item id");
  u32 flags = LOA_u32_Read(cursor, kTxtLoadAlways, "Flags");
  if (version < 7) flags |= TXT_kItemOldVersion;
  // Runtime bits found in the data are masked off, so a freshly loaded item never starts with
  // stored play state.
  item->u32_Flags = flags & ~TXT_kItemRuntimeFlags;
  item->u8_Category = LOA_u8_Read(cursor, kTxtLoadAlways, "Category");
  item->u8_EnableCount = LOA_u8_Read(cursor, kTxtLoadAlways, "Enable count");
  item->u8_DisableCount = LOA_u8_Read(cursor, kTxtLoadAlways, "Disable count");
  item->u8_LinkCount = LOA_u8_Read(cursor, kTxtLoadAlways, "Link count");
  item->u8_VariantCount = version >= 6 ? LOA_u8_Read(cursor, kTxtLoadAlways, "Variant count") : 0;
  item->f32_Delay = LOA_f32_Read(cursor, kTxtLoadAlways, "Delay");
  for (TXT_tt_TextEval_& text : item->ast_Texts) {
    text.h_GroupKey = LOA_u32_Read(cursor, kTxtLoadAlways, "Text group key");
    text.u32_Id = LOA_u32_Read(cursor, kTxtLoadAlways, "Text id");
  }
  if (LOA_b_ReadFailed()) return "an item is cut short";
  // Four counts of at most 255 make up to 1020 ids, or 4080 bytes. Checking them together, before
  // any pool grows, covers all four lists at once.
  const u64 ids = u64{item->u8_EnableCount} + item->u8_DisableCount + item->u8_LinkCount + item->u8_VariantCount;
  if (ids * 4 > u32_TxtLoadLeft(*cursor, end)) return "the id lists of an item run past the end";
  // The order here is the stored order of the lists: enable, disable, link, variant. Changing it
  // would hand each list the ids of another. A list with count 0 gets TXT_kNoIndex as its
  // position.
  const std::pair<u8, u32*> lists[] = {{item->u8_EnableCount, &item->u32_EnableAt},
                                       {item->u8_DisableCount, &item->u32_DisableAt},
                                       {item->u8_LinkCount, &item->u32_LinkAt},
                                       {item->u8_VariantCount, &item->u32_VariantAt}};
  for (const auto& [n, at] : lists) {
    *at = u32_TxtLoadIds(d, pools, n, cursor);
    if (n != 0 && *at == TXT_kNoIndex) return "no memory for its id lists";
  }
  item->u32_ReferencedId = 0;
  // The id is stored only for reference items from version 6 on; reading it in other cases would
  // shift every later field.
  if (version >= 6 && (item->u32_Flags & TXT_kItemReference))
    item->u32_ReferencedId = LOA_u32_Read(cursor, kTxtLoadAlways, "Referenced item");
  LOA_SkipBytes(64, cursor, kTxtLoadNotIn3);
  if (version >= 6) LOA_SkipBytes(8, cursor, kTxtLoadNotIn3);
  item->u32_ForbiddingFlag = LOA_u32_Read(cursor, kTxtLoadAlways, "Forbidding flag");
  item->u32_RequiredFlag = LOA_u32_Read(cursor, kTxtLoadAlways, "Required flag");
  for (u32 i = 0; i < TXT_kItemFlagCount; ++i) item->au32_ResetFlags[i] = item->au32_SetFlags[i] = 0xFFFFFFFF;
  // Up to version 4 one reset and one set flag are stored; the remaining slots keep the 0xFFFFFFFF
  // written above.
  const u32 flagCount = version <= 4 ? 1 : TXT_kItemFlagCount;
  LOA_ReadU32Array(item->au32_ResetFlags, cursor, flagCount, kTxtLoadAlways);
  LOA_ReadU32Array(item->au32_SetFlags, cursor, flagCount, kTxtLoadAlways);
  item->u32_Spare = LOA_u32_Read(cursor, kTxtLoadAlways);
  if (version == 2) LOA_SkipEntryOnly(cursor, 68);
  if (version == 3) LOA_SkipEntryOnly(cursor, 136);
  if (LOA_b_ReadFailed()) return "an item is cut short";
  // Bit 0 announces a condition trigger, bit 1 an action trigger. Version 8 stores the bits,
  // versions 4 to 7 always have both (3), and earlier versions have neither.
  u32 present = 0;
  if (version >= 8)
    present = LOA_u8_Read(cursor, kTxtLoadAlways, "Trigger presence");
  else if (version >= 4)
    present = 3;
  if (LOA_b_ReadFailed()) return "an item is cut short";
  item->u32_ConditionAt = item->u32_ActionAt = TXT_kNoIndex;
  const char* fault = nullptr;
  // The bit is tested first, so an absent trigger keeps TXT_kNoIndex without counting as a fault.
  // When both are present the condition comes first in the data.
  if ((present & 1) && (item->u32_ConditionAt = u32_TxtLoadTrigger(d, pools, cursor, &fault)) == TXT_kNoIndex) return fault;
  if ((present & 2) && (item->u32_ActionAt = u32_TxtLoadTrigger(d, pools, cursor, &fault)) == TXT_kNoIndex) return fault;
  item->u16_User0 = item->u16_User1 = 0;
  if (version >= 5) {
    item->u16_User0 = LOA_u16_Read(cursor, kTxtLoadAlways, "User value");
    item->u16_User1 = LOA_u16_Read(cursor, kTxtLoadAlways, "User value");
  }
  if (LOA_b_ReadFailed()) return "an item is cut short";
  return nullptr;
}

const char* pz_TxtLoadDescriptor(TXT_tt_DialogDescriptor_* d, char** cursor, const char* end) {
  const u32 version = LOA_u32_Read(cursor, kTxtLoadAlways, "Version");
  const u32 items = LOA_u32_Read(cursor, kTxtLoadAlways, "Item count");
  const u32 groups = LOA_u32_Read(cursor, kTxtLoadAlways, "Group count");
  if (LOA_b_ReadFailed()) return "its header is cut short";
  // Bounds the allocation by the data: 1000 items are accepted only if at least 60000 bytes are
  // left.
  if (static_cast<u64>(items) * kTxtLoadItemMin > u32_TxtLoadLeft(*cursor, end))
    return "its item count runs past the end";
  if (items != 0) {
    d->pst_Items = MEM_Owned<TXT_tt_DialogItem_>::Alloc(items);
    if (!d->pst_Items) return "no memory for its items";
    std::memset(static_cast<void*>(d->pst_Items.Get()), 0, sizeof(TXT_tt_DialogItem_) * items);
  }
  d->u32_ItemCount = items;
  TxtLoadPools pools;
  u32 longLists = 0;
  for (u32 i = 0; i < items; ++i) {
    TXT_tt_DialogItem_* item = &d->pst_Items[i];
    if (const char* fault = pz_TxtLoadItem(d, &pools, item, version, cursor, end)) return fault;
    // Counts the items that are not references to another item.
    if ((item->u32_Flags & TXT_kItemReference) == 0) ++d->u32_Level0Count;
    // An item counts once even when both lists are too long. Exactly 64 entries still fit, at
    // positions 0 to 63.
    if (item->u8_LinkCount > kTxtLoadMaskPositions || item->u8_VariantCount > kTxtLoadMaskPositions) ++longLists;
  }
  // The choice states are 64-bit masks: past 64, positions keep no state.
  if (longLists != 0)
    CFG_Report("[TXT]WAR0005: Dialogue descriptor with key $k%x: %u items have more than 64 links or variants; "
               "positions from 64 on keep no choice state\n",
               d->h_Key, longLists);
  // Versions 2 and 3 have one extra word between the items and the group keys; unread, it would be
  // taken for the first key.
  if (version == 2 || version == 3) LOA_u32_Read(cursor, kTxtLoadAlways);
  if (LOA_b_ReadFailed()) return "it is cut short after its items";
  if (static_cast<u64>(groups) * 4 > u32_TxtLoadLeft(*cursor, end)) return "its group count runs past the end";
  if (groups != 0) {
    d->ppt_Groups = MEM_Owned<TXT_tt_TextLang_*>::Alloc(groups);
    if (!d->ppt_Groups) return "no memory for its group table";
    for (u32 i = 0; i < groups; ++i) d->ppt_Groups[i] = nullptr;
  }
  // With no groups a null result is acceptable, hence the count in the test below.
  MEM_Owned<u32> keys = MEM_Owned<u32>::Alloc(groups);
  if (groups != 0 && !keys) return "no memory for its group table";
  LOA_ReadU32Array(keys.Get(), cursor, groups, kTxtLoadAlways);
  if (LOA_b_ReadFailed()) return "its group keys are cut short";
  d->u32_GroupCount = groups;
  // Queued last on purpose: nothing after this can refuse the descriptor, so no queued reference
  // can point into a freed group table. A new check that can fail belongs above this loop.
  for (u32 i = 0; i < groups; ++i) LOA_MakeFileRef(keys[i], &d->ppt_Groups[i], &TXT::p_Callback_LoadTxg, 0, 0);
  d->u32_Flags |= TXT_kDescriptorAfterLoading;
  return nullptr;
}

// The entry's data: a cursor, its end, or null.
char* pc_TxtLoadData(LOA_tt_Ref* ref, const char** end) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFFu));
  *end = cursor != nullptr ? cursor + size : nullptr;
  return cursor;
}

}  // namespace

// Null until a sound system fills it in. Both the list loader and DestroySpecId test the pointer
// they need before calling it.
TXT_tt_SoundOps TXT::mst_SoundOps = {nullptr, nullptr, nullptr};

// ---- Modifier record

void* TXT::p_Callback_LoadTXT(LOA_tt_Ref* ref) {
  const char* end = nullptr;
  char* cursor = pc_TxtLoadData(ref, &end);
  if (cursor == nullptr) return nullptr;
  TxtLoadHolder<TXT> txt(spo_GetNewTXTInstance(sys::FromU32<OBJ>(ref->u32_Param), nullptr));
  char* body = txt->pu32_BeginLoad(cursor, ref->h_Key);
  if (body == nullptr) return nullptr;
  // A version 0 modifier has one word ahead of the counts; without this read it would be taken for
  // the group count.
  if (txt->mu16_Version == 0) LOA_u32_Read(&body, kTxtLoadAlways);
  const u32 groups = LOA_u32_Read(&body, kTxtLoadAlways, "Group count");
  const u32 descriptors = LOA_u32_Read(&body, kTxtLoadAlways, "Descriptor count");
  if (LOA_b_ReadFailed()) {
    CFG_Report("[TXT]ERR0001: Text modifier with key $k%x is refused: its group and descriptor counts are cut short\n",
               ref->h_Key);
    return nullptr;
  }
  u32 count = 0;
  // A second load on the same reference fetches the entry's table of references, with count set to
  // its length. The holder frees the table on every way out.
  MEM_Owned<BIG_tt_Ref_> refs(static_cast<BIG_tt_Ref_*>(LOA_p_LoadRef(ref->p_Big, ref, &count, 1, 1, 0xFFFFFFFFu)));
  // No reference table (or an empty one): a modifier with empty tables.
  if (!refs || count == 0) {
    txt->EndLoad(ref->h_Key);
    return txt.release();
  }
  // One table serves both kinds, so 3 groups and 2 descriptors need at least 5 references. The
  // 64-bit sum keeps two large counts from wrapping to a small one.
  if (static_cast<u64>(groups) + descriptors > count) {
    CFG_Report("[TXT]ERR0001: Text modifier with key $k%x is refused: its %u groups and %u descriptors exceed its %u "
               "references\n",
               ref->h_Key, groups, descriptors, count);
    return nullptr;
  }
  if (groups != 0) txt->mapt_Groups = MEM_Owned<TXT_tt_TextLang_*>::Alloc(groups);
  if (descriptors != 0) txt->mapt_Descriptors = MEM_Owned<TXT_tt_DialogDescriptor_*>::Alloc(descriptors);
  if ((groups != 0 && !txt->mapt_Groups) || (descriptors != 0 && !txt->mapt_Descriptors)) {
    CFG_Report("[TXT]ERR0001: Text modifier with key $k%x is refused: no memory for its tables\n", ref->h_Key);
    return nullptr;
  }
  // All refusals lie above this point, so references are queued only for a modifier that will be
  // handed on.
  for (u32 i = 0; i < groups; ++i) {
    txt->mapt_Groups[i] = nullptr;
    LOA_MakeFileRef(refs[i].h_Key, &txt->mapt_Groups[i], &TXT::p_Callback_LoadTxg, 0, 0);
  }
  txt->mu32_GroupCount = groups;
  for (u32 i = 0; i < descriptors; ++i) {
    txt->mapt_Descriptors[i] = nullptr;
    // Descriptors follow the groups in the table: with 3 groups, descriptor 0 takes reference 3.
    LOA_MakeFileRef(refs[groups + i].h_Key, &txt->mapt_Descriptors[i], &TXT::p_Callback_LoadTxd, 0, 0);
  }
  txt->mu32_DescriptorCount = descriptors;
  txt->EndLoad(ref->h_Key);
  return txt.release();
}

// ---- Text group

void* TXT::p_Callback_LoadTxg(LOA_tt_Ref* ref) {
  const char* end = nullptr;
  char* cursor = pc_TxtLoadData(ref, &end);
  if (cursor == nullptr) return nullptr;
  TxtLoadHolder<TXT_tt_TextLang_> group(new TXT_tt_TextLang_);
  if (!group) return nullptr;
  group->h_Key = ref->h_Key;
  const u32 version = LOA_u32_Read(&cursor, kTxtLoadAlways, "Version");
  const u32 count = LOA_u32_Read(&cursor, kTxtLoadAlways, "Record count");
  group->u16_Word0 = LOA_u16_Read(&cursor, kTxtLoadAlways);
  group->u16_Word1 = LOA_u16_Read(&cursor, kTxtLoadAlways);
  const char* fault = nullptr;
  // The tests run in order and the first fault wins; the allocation in the last one is reached
  // only with a count the data can hold.
  if (LOA_b_ReadFailed())
    fault = "its header is cut short";
  else if (static_cast<u64>(count) * kTxtLoadGroupRecordMin > u32_TxtLoadLeft(cursor, end))
    fault = "its record count runs past the end";
  else if (count != 0 && !(group->pst_Texts = MEM_Owned<TXT_tt_TextID_>::Alloc(count)))
    fault = "no memory for its records";
  if (fault == nullptr) {
    // Set before the records are read because pz_TxtLoadGroupRecords loops on it.
    group->u32_Count = count;
    fault = pz_TxtLoadGroupRecords(group.get(), version, &cursor, end);
  }
  if (fault != nullptr) {
    CFG_Report("[TXT]ERR0002: Text group with key $k%x is refused: %s\n", ref->h_Key, fault);
    return nullptr;
  }
  u32 langs = 0;
  group->pst_LangTable.Reset(static_cast<TXT_tt_LangRef_*>(LOA_p_LoadRef(ref->p_Big, ref, &langs, 1, 1, 0xFFFFFFFFu)));
  // A group without a language table is kept, with a count of 0 so that nothing indexes a null
  // table.
  group->u32_LangCount = group->pst_LangTable ? langs : 0;
  return group.release();
}

// ---- Text list

void* TXT::p_Callback_LoadTxl(LOA_tt_Ref* ref) {
  const char* end = nullptr;
  char* cursor = pc_TxtLoadData(ref, &end);
  if (cursor == nullptr) return nullptr;
  TxtLoadHolder<TXT_tt_Text_> list(new TXT_tt_Text_);
  if (!list) return nullptr;
  const u32 version = LOA_u32_Read(&cursor, kTxtLoadAlways, "Version");
  const u32 count = LOA_u32_Read(&cursor, kTxtLoadAlways, "Entry count");
  // Marks how many references were waiting before this list added its own. It must be taken before
  // the entries are read, because a refusal drops the queue back to this mark.
  const u32 pending = LOA_u32_PendingCount();
  const char* fault = nullptr;
  if (LOA_b_ReadFailed())
    fault = "its header is cut short";
  else if (static_cast<u64>(count) * kTxtLoadListEntryMin > u32_TxtLoadLeft(cursor, end))
    fault = "its entry count runs past the end";
  else if (count != 0 && !(list->pst_Entries = MEM_Owned<TXT_tt_TextIDSpec_>::Alloc(count)))
    fault = "no memory for its entries";
  if (fault == nullptr) {
    list->u32_Count = count;
    fault = pz_TxtLoadListEntries(list.get(), version, &cursor);
  }
  // The pool follows the entries in the data, and it needs them loaded: their offsets are checked
  // against its length.
  if (fault == nullptr) fault = pz_TxtLoadPool(list.get(), version, &cursor, end);
  if (fault != nullptr) {
    CFG_Report("[TXT]ERR0003: Text list with key $k%x is refused: %s\n", ref->h_Key, fault);
    // The sounds and track lists queued into the refused entries.
    LOA_DropPending(pending);
    return nullptr;
  }
  return list.release();
}

// ---- Dialogue descriptor

void* TXT::p_Callback_LoadTxd(LOA_tt_Ref* ref) {
  const char* end = nullptr;
  char* cursor = pc_TxtLoadData(ref, &end);
  if (cursor == nullptr) return nullptr;
  TxtLoadHolder<TXT_tt_DialogDescriptor_> d(new TXT_tt_DialogDescriptor_);
  if (!d) return nullptr;
  d->h_Key = ref->h_Key;
  // On a fault the holder frees the descriptor with its pools. No queue clean-up is needed, as
  // pz_TxtLoadDescriptor queues its groups after its last check.
  if (const char* fault = pz_TxtLoadDescriptor(d.get(), &cursor, end)) {
    CFG_Report("[TXT]ERR0004: Dialogue descriptor with key $k%x is refused: %s\n", ref->h_Key, fault);
    return nullptr;
  }
  return d.release();
}

// ---- Destruction

void TXT::DestroyTxg(TXT_tt_TextLang_* group) {
  // On a zero result the group and the text list it points to are left untouched.
  if (group == nullptr || LOA_b_DeleteAddress(group) == 0) return;
  if (group->pt_Text != nullptr) {
    // The group may have loaded its list several times, each adding a reference. With a load count
    // of 3, two are taken off here and DestroyTxl gives up the last.
    if (group->u32_TextLoadCount > 1) LOA_SubRefToAddress(group->pt_Text, group->u32_TextLoadCount - 1);
    DestroyTxl(group->pt_Text);
    group->pt_Text = nullptr;
  }
  delete group;
}

void TXT::DestroyTxl(TXT_tt_Text_* list) {
  if (list == nullptr || LOA_b_DeleteAddress(list) == 0) return;
  // Sounds and tracks go first, while the entries that point to them still exist.
  for (u32 i = 0; i < list->u32_Count; ++i) DestroySpecId(&list->pst_Entries[i]);
  delete list;
}

void TXT::DestroySpecId(TXT_tt_TextIDSpec_* entry) {
  // The test keeps the no-sound marker, which is not a loaded file, from reaching the release
  // function.
  if (TXT_b_HasSound(entry->p_Sound) && mst_SoundOps.pfn_ReleaseFile != nullptr)
    mst_SoundOps.pfn_ReleaseFile(entry->p_Sound);
  EVE::DestroyTrl(entry->pt_Tracks1);
  EVE::DestroyTrl(entry->pt_Tracks2);
  entry->p_Sound = nullptr;
  entry->pt_Tracks1 = entry->pt_Tracks2 = nullptr;
}

void TXT::DestroyTxd(TXT_tt_DialogDescriptor_* descriptor) {
  if (descriptor == nullptr || LOA_b_DeleteAddress(descriptor) == 0) return;
  // Goes through DestroyTxg and not a plain delete, since another descriptor or a modifier may
  // refer to the same group.
  for (u32 i = 0; i < descriptor->u32_GroupCount; ++i) DestroyTxg(descriptor->ppt_Groups[i]);
  // Items flagged global are reset while their memory is still valid, so this must come before the
  // delete.
  for (u32 i = 0; i < descriptor->u32_ItemCount; ++i)
    if (descriptor->pst_Items[i].u32_Flags & TXT_kItemGlobal) GlobalResetDialogItem(&descriptor->pst_Items[i]);
  delete descriptor;
}
