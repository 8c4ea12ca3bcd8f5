// The dialogue runtime: the modifier's item maps, the global item map, the
// history, dialogue contexts, validity, offered lists, validation, variant
// choice and the texts of an item.
//
// Choice states are 64-bit masks: a position of 64 or more has no bit, so
// it keeps no state in the masked modes (it stays a candidate) and is never
// "the last one"; the sequential modes store the position itself and work at
// any position. Random picks draw rand() modulo the candidate count through
// the math library's range function (seedable with sys::SeedRand).

#include <cmath>
#include <cstring>

#include "math/math_numeric_utils.h"
#include "platform/sys/address32.h"
#include "ui/text/txt_text.h"

namespace {

constexpr u32 kTxtDialAnyCategory = 0xFFFFFFFF;
// Table order is priority: u32_TxtDialMode returns the first entry whose bit is set, so an item
// flagged both random and sequential is treated as random. Reordering the entries changes how such
// items behave.
constexpr u32 kTxtDialLinkModes[] = {TXT_kLinkRandom, TXT_kLinkRandomNotLast, TXT_kLinkRandomNoRepeat, TXT_kLinkOnce,
                                     TXT_kLinkSequential};
constexpr u32 kTxtDialVariantModes[] = {TXT_kVariantRandom, TXT_kVariantRandomNotLast, TXT_kVariantRandomNoRepeat,
                                        TXT_kVariantSequential};

// The first mode of the table the flags hold, 0 when none.
template <std::size_t N>
u32 u32_TxtDialMode(u32 flags, const u32 (&modes)[N]) {
  for (u32 mode : modes)
    if (flags & mode) return mode;
  return 0;
}

// A shift by 64 or more is undefined in C++, hence the test; the 0 returned for such a position
// adds nothing to a mask.
u64 u64_TxtDialBit(u32 position) { return position < 64 ? u64{1} << position : 0; }
// A count of 3 gives 0b111. From 64 on the result is all ones, because the shift cannot express
// it.
u64 u64_TxtDialFull(u32 count) { return count >= 64 ? ~u64{0} : (u64{1} << count) - 1; }
u32 b_TxtDialInMask(u64 mask, u32 position) { return position < 64 && ((mask >> position) & 1) != 0; }
// The never-last-twice modes store the bit of the last position.
u32 b_TxtDialIsLast(u64 flag, u32 position) { return position < 64 && flag == (u64{1} << position); }

// Leaves *out untouched when the id has no record, so callers must test the result before reading
// it.
u32 b_TxtDialHistory(u32 id, TXT_tt_History_* out) {
  const void* p = TXT::mo_History.p_Find(id, nullptr);
  if (p == nullptr) return 0;
  std::memcpy(out, p, sizeof *out);
  return 1;
}

// The stored mask of the masked modes: no record and a reset record (-1)
// read as no position used.
u64 u64_TxtDialMask(u32 id) {
  TXT_tt_History_ h;
  // The first test short-circuits, so h is read only once it has been filled.
  return b_TxtDialHistory(id, &h) == 0 || h.u64_Flag == TXT_kHistoryNoFlag ? 0 : h.u64_Flag;
}

// The sequential modes' next position: after the stored one, 0 without a
// record.
u32 u32_TxtDialNext(u32 id, u32 count) {
  TXT_tt_History_ h;
  if (count == 0 || b_TxtDialHistory(id, &h) == 0) return 0;
  // With 3 positions, a stored 0 leads to 1 and a stored 2 wraps to 0. A reset record holds all
  // ones, so adding 1 overflows the unsigned value to 0 and the sequence starts at position 0.
  return static_cast<u32>((h.u64_Flag + 1) % count);
}

f32 f32_TxtDialTime(u32 id) {
  TXT_tt_History_ h;
  return b_TxtDialHistory(id, &h) != 0 ? h.f32_Time : 0.0f;
}

// The range function reduces rand() modulo n, so n must not be 0; callers test their candidate
// count first.
u32 u32_TxtDialPick(u32 n) { return static_cast<u32>(MTH_i32_RandRange(0, static_cast<i32>(n))); }

// The positions below count that `ok` accepts and that are neither in the
// mask (masked modes) nor the stored last one (never-last-twice modes;
// TXT_kHistoryNoFlag excludes none); their number.
template <class Ok>
u32 u32_TxtDialCollect(u32 count, u64 mask, u64 last, Ok ok, u32* out) {
  // The out array needs room for count entries, as nothing here bounds the writes. Callers pass
  // 256 slots, and their counts come from 8-bit fields, so at most 255 are used.
  u32 n = 0;
  for (u32 i = 0; i < count; ++i)
    if (!b_TxtDialInMask(mask, i) && !b_TxtDialIsLast(last, i) && ok(i)) out[n++] = i;
  return n;
}

// What a choice leaves in the chooser's record: the bit of the position
// (never last twice), the mask with its bit added (a full mask starting
// again), the position (sequential), or 0.
enum class TxtDialChoice { None, LastBit, Mask, Position };

// Writes the chooser's record after a choice has been made; the picking functions only read the
// history. The remaining delay is read back and stored again, so recording a choice does not
// shorten or restart it.
void TxtDialRecordChoice(u32 id, TxtDialChoice kind, u32 position, u32 count) {
  u64 flag = 0;
  if (kind == TxtDialChoice::LastBit) {
    flag = u64_TxtDialBit(position);
  } else if (kind == TxtDialChoice::Mask) {
    u64 mask = u64_TxtDialMask(id);
    // With 3 positions, a mask of 0b011 and a choice of 2 store 0b111. The next choice finds the
    // mask full and starts from 0, so choosing 0 then stores 0b001 rather than leaving the mask
    // full for good.
    if (mask == u64_TxtDialFull(count)) mask = 0;
    flag = mask | u64_TxtDialBit(position);
  } else if (kind == TxtDialChoice::Position) {
    flag = position;
  }
  // The last position is kept in 8 bits; one that does not fit below the "none" value is stored as
  // "none".
  TXT::HistoryAddItem(id, f32_TxtDialTime(id), flag,
                      static_cast<u8>(position < TXT_kHistoryNoLast ? position : TXT_kHistoryNoLast));
}

// The map's values are item addresses, not items, so p points to a stored pointer that must be
// copied out before use.
TXT_tt_DialogItem_* pt_TxtDialMapItem(const TOOsarray& map, u32 id) {
  const void* p = map.p_Find(id, nullptr);
  if (p == nullptr) return nullptr;
  TXT_tt_DialogItem_* item = nullptr;
  std::memcpy(&item, p, sizeof item);
  return item;
}

// The item at a position of a resolved list (null entries and unresolved
// lists give null).
const TXT_tt_DialogItem_* pt_TxtDialAt(TXT_tt_DialogItem_* const* list, u32 i) {
  return list != nullptr ? list[i] : nullptr;
}

// The item must not be null; callers check that, or its validity, beforehand.
u32 b_TxtDialCategory(const TXT_tt_DialogItem_* item, u32 category) {
  return category == kTxtDialAnyCategory || item->u8_Category == category;
}

// The module's constant texts, one arena block while the module is open.
constexpr char16_t kTxtDialInvalid[] = u"INVALID TEXT";
// Counts the terminator: 12 characters plus 1 makes 13, which is also the index where the empty
// text begins in the module's block.
constexpr u32 kTxtDialInvalidLength = sizeof kTxtDialInvalid / sizeof kTxtDialInvalid[0];
TXT_ModuleOwned<char16_t> txtdial_go_Constants;

}  // namespace

// The static maps below are destroyed at program exit, when the main memory manager may already be
// gone; the array is given back only while that manager still exists.
TXT_SortedArray::~TXT_SortedArray() {
  if (p_GetArray() != nullptr && MEM_gpo_Main != nullptr) Destroy();
}

// The hooks stay null until the script side fills them in, so each call in this code tests its
// hook first. Without them required flags count as unset and conditions are not evaluated.
TXT_tt_ScriptOps TXT::mst_ScriptOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// Static, so one history keyed by item id serves all TXT instances: a delay or choice recorded
// through one is seen by the others.
TXT_SortedArray TXT::mo_History{sizeof(TXT_tt_History_)};
TXT_SortedArray TXT::mo_GlobalItem{sizeof(void*)};
// Live contexts fill the slots from 0 to mu_DialogContextNb - 1 without gaps, and searches rely on
// that. mu_DialogContextTableSize is the allocated capacity.
TXT_ModuleOwned<TXT::DIAL_Context*> TXT::map_DialogContextTable;
u32 TXT::mu_DialogContextNb = 0;
u32 TXT::mu_DialogContextTableSize = 0;

const char16_t* TXT::spwz_InvalidText() {
  return txtdial_go_Constants ? txtdial_go_Constants.Get() : kTxtDialInvalid;
}
const char16_t* TXT::spwz_EmptyText() {
  // Inside the block the empty text follows the 13 units of the invalid text. Without the block,
  // index 12 of the constant is its terminator, which also reads as an empty text.
  return txtdial_go_Constants ? txtdial_go_Constants.Get() + kTxtDialInvalidLength : kTxtDialInvalid + 12;
}

// ---- Module life (called by TXT::OpenModule and TXT::CloseModule).

namespace {

// Fills the freed slot with the last context to keep the table dense, so a context's index can
// change whenever another is destroyed. The index must be below mu_DialogContextNb. When it is the
// last slot, the copy is onto itself and the slot is then cleared.
void TxtDialDestroyContextAt(u32 index) {
  TXT::DIAL_Context* context = TXT::map_DialogContextTable[index];
  delete context;
  const u32 last = --TXT::mu_DialogContextNb;
  TXT::map_DialogContextTable[index] = TXT::map_DialogContextTable[last];
  TXT::map_DialogContextTable[last] = nullptr;
}

// Works from the end, so no context has to be moved. Unlike DestroyDialogContext it also removes
// the context without an owner.
void TxtDialDestroyAllContexts() {
  while (TXT::mu_DialogContextNb != 0) TxtDialDestroyContextAt(TXT::mu_DialogContextNb - 1);
}

}  // namespace

void TXT_OpenDialogs() {
  MEM_Owned<char16_t> constants = MEM_Owned<char16_t>::Alloc(kTxtDialInvalidLength + 1);
  // If the allocation failed, the empty owner is stored below and both text accessors fall back to
  // the static constant.
  if (constants) {
    std::memcpy(constants.Get(), kTxtDialInvalid, sizeof kTxtDialInvalid);
    constants[kTxtDialInvalidLength] = 0;
  }
  txtdial_go_Constants = std::move(constants);
  // The context without an owner has to be created before any other: CreateDialogContext returns
  // slot 0 for later ownerless requests, on the assumption that it sits there.
  TXT::CreateDialogContext(nullptr, nullptr, 0);
}

void TXT_CloseDialogs() {
  TXT::mo_History.Destroy();
  TXT::mo_GlobalItem.Destroy();
  // The contexts must go before the table is reset, because they are deleted through its slots.
  TxtDialDestroyAllContexts();
  TXT::map_DialogContextTable.Reset();
  TXT::mu_DialogContextNb = 0;
  TXT::mu_DialogContextTableSize = 0;
  txtdial_go_Constants.Reset();
}

// ---- Item maps

void TXT::UpdateItemPointerTable() {
  // Both maps are rebuilt from scratch. They hold addresses of items inside the descriptors, so
  // this has to run again whenever the descriptors are replaced, before anything looks up an item.
  mo_ItemMap.Clear();
  mo_FatherMap.Clear();
  for (u32 d = 0; d < mu32_DescriptorCount; ++d) {
    const TXT_tt_DialogDescriptor_* descriptor = mapt_Descriptors[d];
    if (descriptor == nullptr) continue;
    for (u32 i = 0; i < descriptor->u32_ItemCount; ++i) {
      TXT_tt_DialogItem_* item = &descriptor->pst_Items[i];
      mo_ItemMap.p_Add(item->u32_Id, &item);
      mo_FatherMap.p_Add(item->u32_Id, &descriptor->h_Key);
    }
  }
}

// This instance's own items take precedence over a global item with the same id. The final
// comparison rejects an entry whose item no longer carries the id it was registered under.
TXT_tt_DialogItem_* TXT::ItemGetPointer(u32 id) const {
  TXT_tt_DialogItem_* item = pt_TxtDialMapItem(mo_ItemMap, id);
  if (item == nullptr) item = pt_TxtDialMapItem(mo_GlobalItem, id);
  return item != nullptr && item->u32_Id == id ? item : nullptr;
}

// Knows only items of this instance's own descriptors. A global item that belongs to another TXT
// is found by ItemGetPointer but gets key 0 here.
u32 TXT::ItemGetFather(u32 id) const {
  const void* p = mo_FatherMap.p_Find(id, nullptr);
  u32 key = 0;
  if (p != nullptr) std::memcpy(&key, p, sizeof key);
  return key;
}

TXT_tt_DialogDescriptor_* TXT::pt_GetDialog(u32 index) const {
  return index < mu32_DescriptorCount ? mapt_Descriptors[index] : nullptr;
}

// Turns the id lists of the items into pointer lists. One pointer pool mirrors the descriptor's id
// pool index for index, and each item's list is a slice of it, so the items own nothing. The item
// maps, global ones included, must be filled beforehand: an unknown id becomes a null entry.
void TXT::ResolveItemLists(TXT_tt_DialogDescriptor_* descriptor) const {
  if (descriptor == nullptr || descriptor->u32_ItemCount == 0) return;
  if (!descriptor->ppt_ItemPointers && descriptor->u32_IdCount != 0) {
    descriptor->ppt_ItemPointers = MEM_Owned<TXT_tt_DialogItem_*>::Alloc(descriptor->u32_IdCount);
    // Returning before any item is marked resolved lets a later call try again.
    if (!descriptor->ppt_ItemPointers) return;
    for (u32 i = 0; i < descriptor->u32_IdCount; ++i) descriptor->ppt_ItemPointers[i] = nullptr;
  }
  const auto resolve = [&](u32 at, u8 count) -> TXT_tt_DialogItem_** {
    // The sum is made in 64 bits so that it cannot wrap: 0xFFFFFFFE + 3 would be 1 in 32 bits and
    // pass the range test. A slice reaching past the pool gives no list at all, not a shortened
    // one.
    if (count == 0 || at == TXT_kNoIndex || static_cast<u64>(at) + count > descriptor->u32_IdCount) return nullptr;
    TXT_tt_DialogItem_** list = descriptor->ppt_ItemPointers.Get() + at;
    for (u32 k = 0; k < count; ++k) list[k] = ItemGetPointer(descriptor->pu32_Ids[at + k]);
    return list;
  };
  for (u32 i = 0; i < descriptor->u32_ItemCount; ++i) {
    TXT_tt_DialogItem_& item = descriptor->pst_Items[i];
    // Items already marked keep their pointers, even if the maps have changed since; the flag must
    // be cleared to have them looked up again.
    if (item.u32_Flags & TXT_kItemResolved) continue;
    item.ppt_Enable = resolve(item.u32_EnableAt, item.u8_EnableCount);
    item.ppt_Disable = resolve(item.u32_DisableAt, item.u8_DisableCount);
    item.ppt_Links = resolve(item.u32_LinkAt, item.u8_LinkCount);
    item.ppt_Variants = resolve(item.u32_VariantAt, item.u8_VariantCount);
    item.pt_Referenced = (item.u32_Flags & TXT_kItemReference) ? ItemGetPointer(item.u32_ReferencedId) : nullptr;
    item.u32_Flags |= TXT_kItemResolved;
  }
}

namespace {

// A trigger of the descriptor's pool resolved: itself when its signal is
// bound, else null (dropped).
void* p_TxtDialResolveTrigger(const TXT_tt_DialogDescriptor_* descriptor, u32 at) {
  void* trigger = descriptor->p_TriggerAt(at);
  // Without the hook every trigger is dropped, and AfterLoadingTxd still marks it resolved, so the
  // hook has to be installed before descriptors are finished.
  if (trigger == nullptr || TXT::mst_ScriptOps.pfn_ResolveTrigger == nullptr) return nullptr;
  return TXT::mst_ScriptOps.pfn_ResolveTrigger(trigger) != 0 ? trigger : nullptr;
}

}  // namespace

// Runs once per load: the flag is cleared at the start, and a second call returns at once. It
// binds the triggers, registers global items and collects the items offered when no dialogue is
// under way.
void TXT::AfterLoadingTxd(TXT_tt_DialogDescriptor_* descriptor) {
  if (descriptor == nullptr || (descriptor->u32_Flags & TXT_kDescriptorAfterLoading) == 0) return;
  descriptor->u32_Flags &= ~TXT_kDescriptorAfterLoading;
  if (!descriptor->ppt_Level0 && descriptor->u32_Level0Count != 0)
    descriptor->ppt_Level0 = MEM_Owned<TXT_tt_DialogItem_*>::Alloc(descriptor->u32_Level0Count);
  u32 level0 = 0;
  for (u32 i = 0; i < descriptor->u32_ItemCount; ++i) {
    TXT_tt_DialogItem_& item = descriptor->pst_Items[i];
    // Each trigger has its own flag, so one that was resolved earlier is not passed to the script
    // side again.
    if ((item.u32_Flags & TXT_kItemConditionResolved) == 0) {
      item.p_Condition = p_TxtDialResolveTrigger(descriptor, item.u32_ConditionAt);
      item.u32_Flags |= TXT_kItemConditionResolved;
    }
    if ((item.u32_Flags & TXT_kItemActionResolved) == 0) {
      item.p_Action = p_TxtDialResolveTrigger(descriptor, item.u32_ActionAt);
      item.u32_Flags |= TXT_kItemActionResolved;
    }
    if (item.u32_Flags & TXT_kItemGlobal) GlobalSetDialogItem(&item);
    // Reference items are left out, as they only point to another item. The order of pst_Items is
    // kept, and the bound on level0 stops writes past the allocated count.
    if ((item.u32_Flags & TXT_kItemReference) == 0 && descriptor->ppt_Level0 && level0 < descriptor->u32_Level0Count)
      descriptor->ppt_Level0[level0++] = &item;
  }
}

// Stores the item's address without taking ownership, so GlobalResetDialogItem must be called
// before the item's memory is released.
void TXT::GlobalSetDialogItem(TXT_tt_DialogItem_* item) {
  if (item != nullptr) mo_GlobalItem.p_Add(item->u32_Id, &item);
}

// The address is compared as well as the id, so unloading one item does not remove another that is
// registered under the same id.
void TXT::GlobalResetDialogItem(TXT_tt_DialogItem_* item) {
  if (item != nullptr && pt_TxtDialMapItem(mo_GlobalItem, item->u32_Id) == item) mo_GlobalItem.Remove(item->u32_Id);
}

// ---- History

void TXT::HistoryAddItem(u32 id, f32 time, u64 flag, u8 last) {
  // The whole record is written. Callers that want to keep a field must read it first and pass it
  // back, as HistorySetItemFlag does with the time and the last position.
  TXT_tt_History_ h{};
  h.f32_Time = time;
  h.u64_Flag = flag;
  h.u8_Last = last;
  mo_History.p_Add(id, &h);
}

f32 TXT::HistoryGetItemTime(u32 id) { return f32_TxtDialTime(id); }

u64 TXT::HistoryGetItemFlag(u32 id) {
  TXT_tt_History_ h;
  return b_TxtDialHistory(id, &h) != 0 ? h.u64_Flag : TXT_kHistoryNoFlag;
}

void TXT::HistorySetItemFlag(u32 id, u64 flag) {
  TXT_tt_History_ h;
  if (b_TxtDialHistory(id, &h) != 0)
    HistoryAddItem(id, h.f32_Time, flag, h.u8_Last);
  else
    HistoryAddItem(id, 0.0f, flag, TXT_kHistoryNoLast);
}

u8 TXT::HistoryGetItemLast(u32 id) {
  TXT_tt_History_ h;
  return b_TxtDialHistory(id, &h) != 0 ? h.u8_Last : TXT_kHistoryNoLast;
}

// Clears the delay as well as the choice state, whereas RandomReset keeps the delay. An id without
// a record does not gain one.
void TXT::HistoryResetItem(u32 id) {
  TXT_tt_History_ h;
  if (b_TxtDialHistory(id, &h) != 0) HistoryAddItem(id, 0.0f, TXT_kHistoryNoFlag, TXT_kHistoryNoLast);
}

void TXT::HistoryUpdate(f32 dt) {
  for (u32 i = 0; i < mo_History.u32_GetCount(); ++i) {
    TXT_tt_History_ h;
    void* p = mo_History.p_GetValAt(i);
    std::memcpy(&h, p, sizeof h);
    // Negative times are skipped, not counted, because -1 marks an item that must never be offered
    // again; 0 means the delay is over.
    if (h.f32_Time <= 0.0f) continue;
    h.f32_Time -= dt;
    // Clamping matters because a negative remainder would read as "never again": 0.1 left and a
    // step of 0.2 must end at 0, not -0.1.
    if (h.f32_Time <= 0.0f) h.f32_Time = 0.0f;
    std::memcpy(p, &h, sizeof h);
  }
}

// Forgets everything, including the marks of items that were never to be offered again.
void TXT::ReinitPeriods() { mo_History.Clear(); }

// ---- Contexts

u32 TXT::DIAL_Context::b_CoversDescriptor(u32 key) const {
  if (b_All != 0) return 1;
  for (u32 i = 0; i < u32_DescriptorCount; ++i)
    if (ppt_Descriptors[i] != nullptr && ppt_Descriptors[i]->h_Key == key) return 1;
  return 0;
}

// Scans the items of each covered descriptor. It is needed for global items, which are offered by
// id without knowing their descriptor.
u32 TXT::DIAL_Context::b_CoversItem(u32 id) const {
  if (b_All != 0) return 1;
  for (u32 d = 0; d < u32_DescriptorCount; ++d)
    if (const TXT_tt_DialogDescriptor_* descriptor = ppt_Descriptors[d])
      for (u32 i = 0; i < descriptor->u32_ItemCount; ++i)
        if (descriptor->pst_Items[i].u32_Id == id) return 1;
  return 0;
}

TXT::DIAL_Context* TXT::CreateDialogContext(TXT* owner, const u32* keys, u32 count) {
  // At most one ownerless context is made; further requests share the one in slot 0.
  if (owner == nullptr && mu_DialogContextNb != 0) return map_DialogContextTable[0];
  if (mu_DialogContextNb == mu_DialogContextTableSize) {
    const u32 size = mu_DialogContextTableSize + 4;
    if (!map_DialogContextTable.b_Resize(size)) return nullptr;
    // Clears the added slots, so that those past the live count hold null.
    for (u32 i = mu_DialogContextTableSize; i < size; ++i) map_DialogContextTable[i] = nullptr;
    mu_DialogContextTableSize = size;
  }
  auto* context = new DIAL_Context;
  if (context == nullptr) return nullptr;
  context->po_Txt = owner;
  if (owner != nullptr && keys == nullptr) {
    // Borrows the owner's array and copies its count. The context does not follow later changes,
    // so it must be destroyed before the owner's descriptors are released or replaced.
    context->ppt_Descriptors = owner->mapt_Descriptors.Get();
    context->u32_DescriptorCount = owner->mu32_DescriptorCount;
    context->b_All = 1;
  } else if (owner != nullptr && count != 0) {
    // One slot per key is enough, since the search stops at the first descriptor with that key.
    // Keys the owner lacks are skipped: for keys 5, 9 and 7 with only 5 and 7 loaded, the list
    // holds 2 entries.
    context->ppt_OwnList = MEM_Owned<TXT_tt_DialogDescriptor_*>::Alloc(count);
    if (context->ppt_OwnList) {
      for (u32 k = 0; k < count; ++k)
        for (u32 d = 0; d < owner->mu32_DescriptorCount; ++d)
          if (TXT_tt_DialogDescriptor_* descriptor = owner->mapt_Descriptors[d];
              descriptor != nullptr && descriptor->h_Key == keys[k]) {
            context->ppt_OwnList[context->u32_DescriptorCount++] = descriptor;
            break;
          }
      context->ppt_Descriptors = context->ppt_OwnList.Get();
    }
  }
  map_DialogContextTable[mu_DialogContextNb++] = context;
  return context;
}

void TXT::DestroyDialogContext(u32 index) {
  // The ownerless context is refused here, which keeps it in slot 0 for CreateDialogContext.
  if (index >= mu_DialogContextNb || map_DialogContextTable[index]->po_Txt == nullptr) return;
  TxtDialDestroyContextAt(index);
}

// The pointer is only compared with the table entries, so one that is not in the table is ignored
// without being read.
void TXT::DestroyDialogContext(DIAL_Context* context) {
  for (u32 i = 0; i < mu_DialogContextNb; ++i)
    if (map_DialogContextTable[i] == context) {
      DestroyDialogContext(i);
      return;
    }
}

TXT::DIAL_Context* TXT::po_FindDialogContext(u32 handle) {
  if (handle == 0) return nullptr;
  // The handle is compared with the addresses of live contexts and is not itself turned into a
  // pointer.
  for (u32 i = 0; i < mu_DialogContextNb; ++i)
    if (sys::ToU32(map_DialogContextTable[i]) == handle) return map_DialogContextTable[i];
  return nullptr;
}

// Has to run before the TXT goes away, because its contexts point into its descriptors.
void TXT_DestroyContextsOf(const TXT* txt) {
  for (u32 i = 0; i < TXT::mu_DialogContextNb;)
    if (TXT::map_DialogContextTable[i]->po_Txt == txt)
      TxtDialDestroyContextAt(i);  // the slot now holds another context: examined again
    else
      ++i;
}

void TXT_DestroyAllContexts() { TxtDialDestroyAllContexts(); }

// ---- Validity and offered lists

u32 TXT::bItemIsValidable(const DIAL_Context* context, const TXT_tt_DialogItem_* item, u32 deep) const {
  if (item == nullptr) return 0;
  // Either sign blocks the item: a positive time is a delay still running, a negative one means
  // never again.
  if (std::fabs(f32_TxtDialTime(item->u32_Id)) > 0.001f) return 0;
  // A state set by an earlier validation in this context replaces the item's own enabled flag, in
  // both directions. Other contexts are not affected.
  const void* state = context != nullptr ? context->o_State.p_Find(item->u32_Id, nullptr) : nullptr;
  if (state != nullptr) {
    u32 enabled = 0;
    std::memcpy(&enabled, state, sizeof enabled);
    if (enabled == 0) return 0;
  } else if ((item->u32_Flags & TXT_kItemEnabled) == 0) {
    return 0;
  }
  // A missing hook counts as "flag not set", so a required flag then fails and a forbidding one
  // passes. 0xFFFFFFFF means the item names no flag.
  const auto test = [](u32 flag) { return mst_ScriptOps.pfn_FlagTest != nullptr && mst_ScriptOps.pfn_FlagTest(flag) != 0; };
  if (item->u32_RequiredFlag != 0xFFFFFFFF && !test(item->u32_RequiredFlag)) return 0;
  if (item->u32_ForbiddingFlag != 0xFFFFFFFF && test(item->u32_ForbiddingFlag)) return 0;
  if (item->p_Condition != nullptr && mst_ScriptOps.pfn_CallTrigger != nullptr &&
      mst_ScriptOps.pfn_CallTrigger(item->p_Condition) == 0)
    return 0;
  const u32 links = item->u8_LinkCount;
  // The links are tested with deep at 0, which ends the recursion after one level. Without that,
  // two items linking to each other would call this without end.
  if (links == 0 || item->ppt_Links == nullptr || deep == 0) return 1;
  const auto valid = [&](u32 i) { return bItemIsValidable(context, pt_TxtDialAt(item->ppt_Links, i), 0) != 0; };
  const u32 mode = u32_TxtDialMode(item->u32_Flags, kTxtDialLinkModes);
  // Only the next position counts in sequence mode: if that link is not valid the item is not
  // either, even when others are.
  if (mode == TXT_kLinkSequential) return valid(u32_TxtDialNext(item->u32_Id, links)) ? 1 : 0;
  // The masked modes take the links not used yet (a full mask leaves
  // none), never-last-twice all but the last one, the others any link.
  const u64 mask = mode == TXT_kLinkRandomNoRepeat || mode == TXT_kLinkOnce ? u64_TxtDialMask(item->u32_Id) : 0;
  // The "no flag" value is all ones, which equals no single bit, so it excludes no link.
  const u64 last = mode == TXT_kLinkRandomNotLast ? HistoryGetItemFlag(item->u32_Id) : TXT_kHistoryNoFlag;
  for (u32 i = 0; i < links; ++i)
    if (!b_TxtDialInMask(mask, i) && !b_TxtDialIsLast(last, i) && valid(i)) return 1;
  return 0;
}

u32 TXT::RandomizeLinkToItems(const DIAL_Context* context, const TXT_tt_DialogItem_* item, u32 category, u32* out,
                              u32 max) const {
  const u32 links = item->u8_LinkCount;
  if (links == 0 || item->ppt_Links == nullptr || max == 0) return 0;
  // Tested with deep at 1, so a link that has links of its own is offered only if one of those can
  // follow.
  const auto valid = [&](u32 i) { return bItemIsValidable(context, pt_TxtDialAt(item->ppt_Links, i), 1) != 0; };
  u64 mask = 0;
  u64 last = TXT_kHistoryNoFlag;
  switch (u32_TxtDialMode(item->u32_Flags, kTxtDialLinkModes)) {
    case TXT_kLinkRandom:
      break;
    case TXT_kLinkRandomNotLast:
      last = HistoryGetItemFlag(item->u32_Id);
      break;
    case TXT_kLinkRandomNoRepeat:
    case TXT_kLinkOnce:
      mask = u64_TxtDialMask(item->u32_Id);
      if (mask == u64_TxtDialFull(links)) {
        // Without repetition starts again; each-once offers nothing more.
        if ((item->u32_Flags & TXT_kLinkRandomNoRepeat) == 0) return 0;
        mask = 0;
      }
      break;
    case TXT_kLinkSequential: {
      const u32 position = u32_TxtDialNext(item->u32_Id, links);
      if (!valid(position)) return 0;
      // The pointer can be used unchecked, as valid() has already refused a null link.
      out[0] = item->ppt_Links[position]->u32_Id;
      return 1;
    }
    // Items without a mode flag offer all their valid links up to max, instead of one pick. The
    // category filter applies only in this case.
    default: {
      u32 n = 0;
      for (u32 i = 0; i < links && n < max; ++i)
        if (valid(i) && b_TxtDialCategory(item->ppt_Links[i], category)) out[n++] = item->ppt_Links[i]->u32_Id;
      return n;
    }
  }
  u32 candidates[256];
  const u32 n = u32_TxtDialCollect(links, mask, last, valid, candidates);
  if (n == 0) return 0;
  out[0] = item->ppt_Links[candidates[u32_TxtDialPick(n)]]->u32_Id;
  return 1;
}

u32 TXT::GetValidableDialogList(const DIAL_Context* context, u32 category, u32* outIds, u32 max) const {
  if (context == nullptr || outIds == nullptr || max == 0) return 0;
  // While a dialogue is under way only the links of its current item are offered; global and level
  // 0 items come up only when there is none.
  if (context->u32_Current != 0) {
    const TXT_tt_DialogItem_* current = ItemGetPointer(context->u32_Current);
    return current != nullptr ? RandomizeLinkToItems(context, current, category, outIds, max) : 0;
  }
  u32 n = 0;
  // Returns false once the array is full, and callers must then stop, because the next accepted
  // item would be written past max. The first write is covered by the max test at the top.
  const auto offer = [&](const TXT_tt_DialogItem_* item) {
    if (item != nullptr && b_TxtDialCategory(item, category) && bItemIsValidable(context, item, 1) != 0)
      outIds[n++] = item->u32_Id;
    return n < max;
  };
  for (u32 i = 0; i < mo_GlobalItem.u32_GetCount(); ++i) {
    TXT_tt_DialogItem_* item = nullptr;
    std::memcpy(&item, mo_GlobalItem.p_GetValAt(i), sizeof item);
    // A context restricted to some descriptors gets only the global items found in them.
    if (item != nullptr && context->b_CoversItem(item->u32_Id) != 0 && !offer(item)) return n;
  }
  for (u32 d = 0; d < mu32_DescriptorCount; ++d) {
    const TXT_tt_DialogDescriptor_* descriptor = mapt_Descriptors[d];
    if (descriptor == nullptr || !descriptor->ppt_Level0 || context->b_CoversDescriptor(descriptor->h_Key) == 0)
      continue;
    for (u32 i = 0; i < descriptor->u32_Level0Count; ++i)
      if (!offer(descriptor->ppt_Level0[i])) return n;
  }
  return n;
}

u32 TXT::GetValidableDialogList(const DIAL_Context* context, u32 category, TXT_tt_DialogId_* out, u32 max) const {
  if (out == nullptr) return 0;
  // The ids first, in the array's first words; expanded from the end so
  // that no id is overwritten before it is read.
  u32* ids = reinterpret_cast<u32*>(out);
  const u32 n = GetValidableDialogList(context, category, ids, max);
  // With n = 3 the ids lie in bytes 0 to 11. Entry 2 goes to bytes 16 to 23, entry 1 to bytes 8 to
  // 15 over an id already used, and entry 0 last. Going upwards, entry 0 would destroy the second
  // id.
  for (u32 i = n; i-- > 0;) {
    const TXT_tt_DialogId_ ref{ids[i], ItemGetFather(ids[i])};
    std::memcpy(&out[i], &ref, sizeof ref);
  }
  return n;
}

// ---- Validation

u32 TXT::ValidateDialog(DIAL_Context* context, const TXT_tt_DialogId_* id) const {
  // Checks that the context covers the dialogue but not that the item is validable now;
  // bItemIsValidable is not called here.
  if (context == nullptr || id == nullptr || context->b_CoversDescriptor(id->h_DescriptorKey) == 0) return 0;
  const TXT_tt_DialogItem_* item = ItemGetPointer(id->u32_Id);
  if (item == nullptr || (item->u32_Flags & TXT_kItemReference)) return 0;
  const TXT_tt_DialogItem_* parent = context->u32_Current != 0 ? ItemGetPointer(context->u32_Current) : nullptr;
  if (parent != nullptr) {
    const u32 links = parent->u8_LinkCount;
    // The value links stands for "not found". If the item is linked several times, the first
    // position is taken.
    u32 position = links;
    for (u32 i = 0; i < links && position == links; ++i)
      if (pt_TxtDialAt(parent->ppt_Links, i) == item) position = i;
    TxtDialChoice kind = TxtDialChoice::None;
    if (position < links) {
      const u32 mode = u32_TxtDialMode(parent->u32_Flags, kTxtDialLinkModes);
      if (mode == TXT_kLinkRandomNotLast) kind = TxtDialChoice::LastBit;
      if (mode == TXT_kLinkRandomNoRepeat || mode == TXT_kLinkOnce) kind = TxtDialChoice::Mask;
      if (mode == TXT_kLinkSequential) kind = TxtDialChoice::Position;
    }
    TxtDialRecordChoice(parent->u32_Id, kind, position, links);
  }
  // The item's own choice state starts afresh: "no choice yet" (-1), which
  // the masked modes read as no position used and the sequential modes as
  // "start at position 0".
  HistoryAddItem(item->u32_Id, (item->u32_Flags & TXT_kItemNeverAgain) ? -1.0f : item->f32_Delay,
                 TXT_kHistoryNoFlag, TXT_kHistoryNoLast);
  // Resets come before sets, so a flag named in both lists ends up set. Each list ends at its
  // first 0xFFFFFFFF entry, and anything after that is ignored.
  for (u32 i = 0; i < TXT_kItemFlagCount && item->au32_ResetFlags[i] != 0xFFFFFFFF; ++i)
    if (mst_ScriptOps.pfn_FlagReset != nullptr) mst_ScriptOps.pfn_FlagReset(item->au32_ResetFlags[i]);
  for (u32 i = 0; i < TXT_kItemFlagCount && item->au32_SetFlags[i] != 0xFFFFFFFF; ++i)
    if (mst_ScriptOps.pfn_FlagSet != nullptr) mst_ScriptOps.pfn_FlagSet(item->au32_SetFlags[i]);
  // Called after the flags have changed, so the action's script sees the new values, but before
  // the enable and disable lists are applied.
  if (item->p_Action != nullptr && mst_ScriptOps.pfn_CallTrigger != nullptr) mst_ScriptOps.pfn_CallTrigger(item->p_Action);
  const auto setState = [&](TXT_tt_DialogItem_* const* list, u32 count, u32 state) {
    for (u32 i = 0; i < count; ++i)
      if (const TXT_tt_DialogItem_* target = pt_TxtDialAt(list, i)) context->o_State.p_Add(target->u32_Id, &state);
  };
  setState(item->ppt_Enable, item->u8_EnableCount, 1);
  // Applied after the enable list, so an item found in both ends up disabled.
  setState(item->ppt_Disable, item->u8_DisableCount, 0);
  // A parent with the keep flag stays current, so its links are offered again. Otherwise the
  // dialogue moves on to the validated item, or ends with 0 when that item has no links, which
  // brings back the top-level offer.
  if (parent == nullptr || (parent->u32_Flags & TXT_kItemKeepParent) == 0)
    context->u32_Current = item->u8_LinkCount != 0 ? item->u32_Id : 0;
  return 1;
}

void TXT::RandomReset(const DIAL_Context* context, const TXT_tt_DialogId_* id) const {
  if (context == nullptr || id == nullptr || context->b_CoversDescriptor(id->h_DescriptorKey) == 0) return;
  const TXT_tt_DialogItem_* item = ItemGetPointer(id->u32_Id);
  // The delay is carried over, and the 0 stored as choice state excludes no position in the masked
  // and never-last-twice modes.
  if (item != nullptr) HistoryAddItem(item->u32_Id, f32_TxtDialTime(item->u32_Id), 0, TXT_kHistoryNoLast);
}

// ---- Variants and texts

u32 TXT::RandomizeVariantsItems(const TXT_tt_DialogItem_* item, u32& out, u32* position) {
  // Set first so that each early return reports "nothing chosen". The result is 1 in all cases;
  // callers must look at the position or the id. The history is only read here, and GetDialogText
  // records the choice.
  out = 0;
  if (position != nullptr) *position = TXT_kNoIndex;
  const u32 variants = item->u8_VariantCount;
  if (variants == 0 || item->ppt_Variants == nullptr) return 1;
  const auto present = [&](u32 i) { return item->ppt_Variants[i] != nullptr; };
  u64 mask = 0;
  u64 last = TXT_kHistoryNoFlag;
  u32 chosen = TXT_kNoIndex;
  const u32 mode = u32_TxtDialMode(item->u32_Flags, kTxtDialVariantModes);
  // With a single variant the rule would exclude the only candidate after its first use, so it
  // starts at two.
  if (mode == TXT_kVariantRandomNotLast && variants >= 2) last = HistoryGetItemFlag(item->u32_Id);
  if (mode == TXT_kVariantRandomNoRepeat) {
    mask = u64_TxtDialMask(item->u32_Id);
    if (mask == u64_TxtDialFull(variants)) {
      // All were played: only the one played last is left out.
      const u8 played = HistoryGetItemLast(item->u32_Id);
      // With 3 variants all used and 2 played last, the mask becomes 0b100 and the pick is between
      // 0 and 1. A single variant gets an empty mask and may repeat.
      mask = variants > 1 && played != TXT_kHistoryNoLast ? u64_TxtDialBit(played) : 0;
    }
  }
  if (mode == TXT_kVariantSequential) {
    const u32 next = u32_TxtDialNext(item->u32_Id, variants);
    if (present(next)) chosen = next;
  }
  u32 candidates[256];
  u32 n = 0;
  // A container without a variant mode gets no candidates, so nothing is chosen for it.
  if (mode == TXT_kVariantRandom || mode == TXT_kVariantRandomNotLast || mode == TXT_kVariantRandomNoRepeat)
    n = u32_TxtDialCollect(variants, mask, last, present, candidates);
  if (n != 0) chosen = candidates[u32_TxtDialPick(n)];
  if (chosen == TXT_kNoIndex) return 1;
  out = item->ppt_Variants[chosen]->u32_Id;
  if (position != nullptr) *position = chosen;
  return 1;
}

// For a container each call that finds a variant also records it, so asking twice can give
// different texts and advances a sequence. Callers should keep the result rather than ask again.
u32 TXT::GetDialogText(u32 itemId, TXT_tt_TextEval_* out, u32 count) const {
  if (out == nullptr) return 0;
  if (count > 4) count = 4;
  // Cleared before the item is looked up, so the caller gets null references whenever nothing is
  // found.
  for (u32 i = 0; i < count; ++i) out[i] = TXT_tt_TextEval_{0, 0};
  const TXT_tt_DialogItem_* item = ItemGetPointer(itemId);
  if (item == nullptr) return 0;
  if ((item->u32_Flags & TXT_kItemContainer) == 0) {
    u32 texts = 0;
    for (u32 i = 0; i < count; ++i) {
      out[i] = item->ast_Texts[i];
      // Counts only the unbroken run of texts from the start: with entries 0, 1 and 3 present the
      // result is 2, although entry 3 is copied too.
      if (texts == i && out[i].h_GroupKey != 0) ++texts;
    }
    return texts;
  }
  if (item->u8_VariantCount == 0) return 0;
  u32 variantId = 0;
  u32 position = TXT_kNoIndex;
  RandomizeVariantsItems(item, variantId, &position);
  // Still answers 1 when no variant could be chosen; the references stay null and nothing is
  // recorded.
  if (position == TXT_kNoIndex) return 1;
  const TXT_tt_DialogItem_* variant = item->ppt_Variants[position];
  for (u32 i = 0; i < count; ++i) out[i] = variant->ast_Texts[i];
  const u32 mode = u32_TxtDialMode(item->u32_Flags, kTxtDialVariantModes);
  TxtDialChoice kind = TxtDialChoice::None;
  if (mode == TXT_kVariantRandomNotLast) kind = TxtDialChoice::LastBit;
  if (mode == TXT_kVariantRandomNoRepeat) kind = TxtDialChoice::Mask;
  if (mode == TXT_kVariantSequential) kind = TxtDialChoice::Position;
  // The choice is stored under the container's id, not the variant's, because the next pick reads
  // the container's record.
  TxtDialRecordChoice(item->u32_Id, kind, position, item->u8_VariantCount);
  return 1;
}
