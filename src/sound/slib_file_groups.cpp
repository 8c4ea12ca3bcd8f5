// The instance-limit group table: its loader, index and look-ups, and the
// active-instance counters.

#include "sound/slib_file_groups.h"

#include <algorithm>
#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"

// Reads limit groups into nested vectors and flattens groups and children into one list of
// pointers, sorted by id, that the look-ups search by halving. The loader leaves that list empty,
// so SLib_BuildGroupIndex has to run on a loaded table before SLib_pt_FindGroup can find anything.
// The limit and parent queries go through the global table and treat a null one as holding no
// groups.
SLib_tt_GroupTable* SLib_gpt_GroupTable = nullptr;

namespace {

constexpr u8 kGroupRead = LOA_kModeAlways;
constexpr u32 kNameBytes = 64;
// The stored size of one child: 64 bytes of name, 4 of maximum and 4 of id, 72 in all.
constexpr u32 kChildBytes = kNameBytes + 8;

void ReportGroups(u32 key, const char* fault) {
  CFG_Report("[SND]ERR0021: Limit-group table with key $k%x is refused: %s\n", key, fault);
}

// One group or child: name (skipped), maximum, id.
void ReadGroup(SLib_tt_LimitGroup* group, char** cursor) {
  LOA_SkipBytes(kNameBytes, cursor, kGroupRead);
  group->u32_Maximum = LOA_u32_Read(cursor, kGroupRead);
  group->u32_Id = LOA_u32_Read(cursor, kGroupRead);
}

}  // namespace

void* SLib_p_Callback_LoadGroupTable(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFFu));
  if (cursor == nullptr) {
    ReportGroups(ref->h_Key, "its entry cannot be read or is empty");
    return nullptr;
  }
  LOA_ReadBufferScope scope(cursor, size);
  const char* end = cursor + size;
  const u32 hasChildren = LOA_u32_Read(&cursor, kGroupRead);
  const u32 count = LOA_u32_Read(&cursor, kGroupRead);
  if (LOA_b_ReadFailed()) {
    ReportGroups(ref->h_Key, "its head is cut short");
    return nullptr;
  }
  // Tested before the resize, so a damaged count cannot ask for a huge allocation.
  if (count > SLib_kMaxLimitGroups) {
    ReportGroups(ref->h_Key, "it has more than 128 groups");
    return nullptr;
  }
  // Held by a unique_ptr so that each refusal below frees the half-read table; only success
  // releases it to the caller.
  std::unique_ptr<SLib_tt_GroupTable> table(new SLib_tt_GroupTable);
  table->at_Groups.resize(count);
  for (SLib_tt_LimitGroup& group : table->at_Groups) {
    ReadGroup(&group, &cursor);
    // Without has-children no child count is stored, and reading one would eat into the next
    // group's name.
    if (hasChildren == 0) continue;
    const u32 children = LOA_u32_Read(&cursor, kGroupRead);
    if (LOA_b_ReadFailed()) break;
    // The product is taken in 64 bits: 60,000,000 children need 4,320,000,000 bytes, which would
    // wrap to a small number in 32.
    if (static_cast<u64>(children) * kChildBytes > static_cast<u64>(end - cursor)) {
      ReportGroups(ref->h_Key, "a group's child count is larger than its data");
      return nullptr;
    }
    group.at_Children.resize(children);
    for (SLib_tt_LimitGroup& child : group.at_Children) ReadGroup(&child, &cursor);
  }
  if (LOA_b_ReadFailed()) {
    ReportGroups(ref->h_Key, "it is cut short");
    return nullptr;
  }
  return table.release();
}

void SLib_BuildGroupIndex(SLib_tt_GroupTable* table) {
  if (table == nullptr) return;
  table->apt_Index.clear();
  for (SLib_tt_LimitGroup& group : table->at_Groups) {
    group.u32_Parent = group.u32_Id;
    // The index points into the vectors, so adding or removing a group or child afterwards means
    // building it again.
    table->apt_Index.push_back(&group);
    for (SLib_tt_LimitGroup& child : group.at_Children) {
      child.u32_Parent = group.u32_Id;
      table->apt_Index.push_back(&child);
    }
  }
  std::stable_sort(table->apt_Index.begin(), table->apt_Index.end(),
                   [](const SLib_tt_LimitGroup* a, const SLib_tt_LimitGroup* b) { return a->u32_Id < b->u32_Id; });
}

void SLib_DestroyGroupTable(SLib_tt_GroupTable* table) {
  if (table == nullptr) return;
  // A count of zero means the loader does not hold the table and it is freed directly; otherwise
  // it stays while the loader keeps references.
  if (LOA_u32_GetRefCount(table) != 0 && !LOA_b_DeleteAddress(table)) return;
  delete table;
}

const SLib_tt_LimitGroup* SLib_pt_FindGroup(const SLib_tt_GroupTable* table, u32 id) {
  if (table == nullptr) return nullptr;
  auto at = std::lower_bound(table->apt_Index.begin(), table->apt_Index.end(), id,
                             [](const SLib_tt_LimitGroup* g, u32 key) { return g->u32_Id < key; });
  // The search stops at the first id not below the one asked for, hence the equality test: with
  // ids 10 and 20, asking for 15 lands on 20 and gives null.
  return at != table->apt_Index.end() && (*at)->u32_Id == id ? *at : nullptr;
}

// For child 7 with maximum 2 under group 3 with maximum 5 this returns 2 and fills in 5 and 3. An
// unknown id leaves both outputs untouched.
u32 SLib_u32_GetGroupLimit(u32 id, u32* parentMaximum, u32* parentId) {
  const SLib_tt_LimitGroup* group = SLib_pt_FindGroup(SLib_gpt_GroupTable, id);
  if (group == nullptr) return 0;
  if (parentId != nullptr) *parentId = group->u32_Parent;
  if (parentMaximum != nullptr) {
    const SLib_tt_LimitGroup* parent =
        group->u32_Parent == group->u32_Id ? group : SLib_pt_FindGroup(SLib_gpt_GroupTable, group->u32_Parent);
    *parentMaximum = parent != nullptr ? parent->u32_Maximum : group->u32_Maximum;
  }
  return group->u32_Maximum;
}

i32 SLib_i32_GetGroupParent(u32 id) {
  const SLib_tt_LimitGroup* group = SLib_pt_FindGroup(SLib_gpt_GroupTable, id);
  return group != nullptr ? static_cast<i32>(group->u32_Parent) : -1;
}

SLib_tt_GroupCounters* SLib_GroupCounters_Create() { return new SLib_tt_GroupCounters; }

void SLib_GroupCounters_Destroy(SLib_tt_GroupCounters* counters) { delete counters; }
