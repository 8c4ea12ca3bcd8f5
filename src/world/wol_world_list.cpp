// World lists and world groups: loading, release and the group's
// de-duplicating depth-first iterator.

#include "world/wol_world_list.h"

#include <cstring>

#include "base/loader/loa_loader.h"

namespace {

// A group that names itself, directly or through others, would nest
// iterators without end: nesting stops here (deeper groups count as empty).
// The depth of the iterator being created is handed to its constructor
// through gu32_Nesting.
constexpr u32 kMaxNesting = 64;
// It is above zero only while Position creates a sub-iterator, so an iterator made by an outside
// caller starts at depth 0.
u32 gu32_Nesting = 0;

// The load callbacks of group references, by kind.
const LOA_tdpfn_LoadCallback kSubListCallbacks[4] = {nullptr, nullptr, WOL::p_Callback_LoadWorldList,
                                                     WOG::p_Callback_LoadWorldGroup};

// The entry's reference table in an arena block, with its count.
BIG_tt_Ref_* LoadRefs(LOA_tt_Ref* ref, u32* count) {
  *count = 0;
  auto* refs = static_cast<BIG_tt_Ref_*>(LOA_p_LoadRef(ref->p_Big, ref, count, 1, 1, 0xFFFFFFFF));
  // A missing table forces the count to 0, so loops bounded by the count never touch a null
  // pointer.
  if (refs == nullptr) *count = 0;
  return refs;
}

}  // namespace

// ---- World list.

void* WOL::p_Callback_LoadWorldList(LOA_tt_Ref* ref) {
  WOL* list = new WOL;
  if (list == nullptr) return nullptr;
  list->mh_Key = ref->h_Key;
  list->mpt_Refs = LoadRefs(ref, &list->mu32_NbRefs);
  return list;
}

void WOL::Destroy() {
  if (LOA_b_DeleteAddress(this) == 0) return;
  MEM_gpo_Main->Free(mpt_Refs);
  delete this;
}

// The iterator reads the table through the list, so the list must outlive it.
WOL_Base::RefIterator* WOL::pt_CreateRefIterator() { return new RefIterator(this); }

// ---- World group.

void* WOG::p_Callback_LoadWorldGroup(LOA_tt_Ref* ref) {
  WOG* group = new WOG;
  if (group == nullptr) return nullptr;
  group->mh_Key = ref->h_Key;
  u32 size = 0;
  LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF);  // the group's data is not used
  group->mpt_Refs = LoadRefs(ref, &group->mu32_NbRefs);
  // An empty group is still a usable result; its null sub-list table is tested for in Destroy and
  // Position.
  if (group->mu32_NbRefs == 0) return group;
  group->mppo_SubLists = static_cast<WOL_Base**>(MEM_gpo_Main->p_Alloc(group->mu32_NbRefs * sizeof(WOL_Base*)));
  if (group->mppo_SubLists == nullptr) {
    MEM_gpo_Main->Free(group->mpt_Refs);
    delete group;
    return nullptr;
  }
  for (u32 i = 0; i < group->mu32_NbRefs; ++i) {
    // Cleared first, because worlds and unknown kinds load nothing and their slot must read as
    // null. Slot i always belongs to reference i.
    group->mppo_SubLists[i] = nullptr;
    const u32 kind = group->mpt_Refs[i].u32_Kind;
    if (kind < 4 && kSubListCallbacks[kind] != nullptr)
      LOA_MakeFileRef(group->mpt_Refs[i].h_Key, &group->mppo_SubLists[i], kSubListCallbacks[kind], 0, 0);
  }
  return group;
}

void WOG::Destroy() {
  if (LOA_b_DeleteAddress(this) == 0) return;
  // Sub-collections are released before the table that holds them. A group that names itself skips
  // its own slot, which would otherwise enter Destroy again.
  if (mppo_SubLists != nullptr)
    for (u32 i = 0; i < mu32_NbRefs; ++i)
      if (mppo_SubLists[i] != nullptr && mppo_SubLists[i] != this) mppo_SubLists[i]->Destroy();
  MEM_gpo_Main->Free(mppo_SubLists);
  MEM_gpo_Main->Free(mpt_Refs);
  delete this;
}

WOL_Base::RefIterator* WOG::pt_CreateRefIterator() { return new RefIterator(this); }

// The first key is remembered at once, so that Next can skip it if it comes up again.
WOG::RefIterator::RefIterator(WOG* group) : mpo_Group(group), mu32_Depth(gu32_Nesting) {
  Position();
  if (b_IsValid() != 0) Remember(pt_GetRef()->h_Key);
}

WOG::RefIterator::~RefIterator() {
  delete mpo_Sub;
  MEM_gpo_Main->Free(mpu32_Keys);
}

// Call only while b_IsValid is non-zero: past the end, the index lies outside the table.
const BIG_tt_Ref_* WOG::RefIterator::pt_GetRef() {
  return mpo_Sub != nullptr ? mpo_Sub->pt_GetRef() : &mpo_Group->mpt_Refs[mu32_Index];
}

// Expects no open sub-iterator. It does not move off a world it already stands on, and it leaves
// repeated keys to Next.
void WOG::RefIterator::Position() {
  while (mu32_Index < mpo_Group->mu32_NbRefs) {
    if (mpo_Group->mpt_Refs[mu32_Index].u32_Kind == WOL_kKindWorld) return;
    WOL_Base* sub = mpo_Group->mppo_SubLists != nullptr ? mpo_Group->mppo_SubLists[mu32_Index] : nullptr;
    if (sub != nullptr && mu32_Depth < kMaxNesting) {
      const u32 outer = gu32_Nesting;
      // Only the constructor called on the next line reads this: at depth 2 the sub-group's
      // iterator takes 3. The old value is put back for the iterators further out.
      gu32_Nesting = mu32_Depth + 1;
      mpo_Sub = sub->pt_CreateRefIterator();
      gu32_Nesting = outer;
      if (mpo_Sub != nullptr && mpo_Sub->b_IsValid() != 0) return;
      delete mpo_Sub;
      mpo_Sub = nullptr;
    }
    ++mu32_Index;
  }
}

// For a group of world A, a list of A and B, then world B, the walk returns A, passes over the
// list's A, returns B, passes over the last B and ends.
void WOG::RefIterator::Next() {
  do {
    if (mpo_Sub != nullptr) {
      mpo_Sub->Next();
      if (mpo_Sub->b_IsValid() == 0) {
        delete mpo_Sub;
        mpo_Sub = nullptr;
        // A sub-collection takes up a single reference of the group, so the index moves on only
        // once it is used up.
        ++mu32_Index;
        Position();
      }
    } else {
      ++mu32_Index;
      Position();
    }
    // Has to come before the loop's condition, which reads the current reference.
    if (b_IsValid() == 0) return;
  } while (b_Seen(pt_GetRef()->h_Key) != 0);
  Remember(pt_GetRef()->h_Key);
}

u32 WOG::RefIterator::b_Seen(u32 key) const {
  for (u32 i = 0; i < mu32_KeyCount; ++i)
    if (mpu32_Keys[i] == key) return 1;
  return 0;
}

void WOG::RefIterator::Remember(u32 key) {
  if (mu32_KeyCount == mu32_KeyCapacity) {
    // Room grows 16, 32, 64 and so on: the 17th key moves the first 16 to a block of 32. If that
    // allocation fails, the old block stays in use.
    const u32 capacity = mu32_KeyCapacity != 0 ? mu32_KeyCapacity * 2 : 16;
    auto* keys = static_cast<u32*>(MEM_gpo_Main->p_Alloc(capacity * sizeof(u32)));
    if (keys == nullptr) return;  // the key may then come again
    if (mu32_KeyCount != 0) std::memcpy(keys, mpu32_Keys, mu32_KeyCount * sizeof(u32));
    MEM_gpo_Main->Free(mpu32_Keys);
    mpu32_Keys = keys;
    mu32_KeyCapacity = capacity;
  }
  mpu32_Keys[mu32_KeyCount++] = key;
}
