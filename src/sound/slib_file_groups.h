// The instance-limit group table: one table for the library, named by the
// project options' category key, that limit mode 5 of the sets uses. At
// most 128 groups, each with children; an index sorted by id finds any
// group or child.
//
// Stored (little-endian): u32 has-children, u32 group count (at most 128);
// per group a 64-byte name (not kept), u32 maximum instances, u32 id and,
// with has-children, u32 child count and per child a 64-byte name, u32
// maximum and u32 id.
#pragma once

#include <map>
#include <vector>

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

struct LOA_tt_Ref;

constexpr u32 SLib_kMaxLimitGroups = 128;

struct SLib_tt_LimitGroup {
  u32 u32_Id = 0;
  u32 u32_Maximum = 0;
  // A group is its own parent; a child's parent is its group.
  u32 u32_Parent = 0;
  std::vector<SLib_tt_LimitGroup> at_Children;
};

struct SLib_tt_GroupTable : public MEM_Allocator_S {
  std::vector<SLib_tt_LimitGroup> at_Groups;
  // Every group and child, sorted by id (stable: the first of equal ids
  // is found).
  std::vector<const SLib_tt_LimitGroup*> apt_Index;
};

// The library's table (null without one: no group limits apply).
extern SLib_tt_GroupTable* SLib_gpt_GroupTable;

// The load callback of group tables: the table, or null (reported with the
// key and the fault) when it is cut short, names more than 128 groups or
// more children than its data holds.
void* SLib_p_Callback_LoadGroupTable(LOA_tt_Ref* ref);
// Sets the parent ids and rebuilds the index.
void SLib_BuildGroupIndex(SLib_tt_GroupTable* table);
// Drops one loader reference (a table made in code: frees it); frees the
// table at the last.
void SLib_DestroyGroupTable(SLib_tt_GroupTable* table);
// The group or child of an id in a table, or null.
const SLib_tt_LimitGroup* SLib_pt_FindGroup(const SLib_tt_GroupTable* table, u32 id);
// Of the library's table: the maximum of the id's group (0 when the id is
// not in the table), with its parent's id and maximum (a group's own).
u32 SLib_u32_GetGroupLimit(u32 id, u32* parentMaximum, u32* parentId);
// The parent id of the id's group, or -1 when the id is not in the table.
i32 SLib_i32_GetGroupParent(u32 id);

// The active instances per group id and per parent id, sorted by key.
struct SLib_tt_GroupCounters : public MEM_Allocator_S {
  std::map<u32, u32> mt_ByGroup;
  std::map<u32, u32> mt_ByParent;
};
SLib_tt_GroupCounters* SLib_GroupCounters_Create();
void SLib_GroupCounters_Destroy(SLib_tt_GroupCounters* counters);
