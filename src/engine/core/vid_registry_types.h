// Records of the engine's reference registry and watched-variable table.
#pragma once

#include "platform/sys/types.h"

// Kinds of a registry slot.
inline constexpr u8 ViD_kRefFree = 0;
inline constexpr u8 ViD_kRefObject = 1;
inline constexpr u8 ViD_kRefModifier = 2;

inline constexpr u32 ViD_kRefSlotsPerTable = 1024;
// The handle keeps 6 bits of table number: at most 64 tables.
inline constexpr u32 ViD_kRefMaxTables = 64;

// One registry slot. In memory only: the item is a native pointer and the
// free-list link a separate index, so a slot is larger than the 32-bit form
// where one word held either.
struct ViD_tt_PointerRefSlot {
  void* p_Item;         // the registered item while used
  u32 u32_NextFree;     // while free: the next free slot, 0 = none
  u16 u16_Reuse;        // raised each time the slot is freed
  u8 u8_Kind;           // ViD_kRefFree, ViD_kRefObject or ViD_kRefModifier
};

// One table of the registry chain.
struct ViD_tt_PointerRefArray_ {
  ViD_tt_PointerRefSlot ast_Slots[ViD_kRefSlotsPerTable];
  u32 u32_FreeHead;    // first free slot, 0 = none
  u32 u32_FreshCount;  // next never-used slot
  ViD_tt_PointerRefArray_* pst_Next;
};

// Watch kinds.
inline constexpr u32 ViD_kWatchDies = 1;
inline constexpr u32 ViD_kWatchApplyControl = 2;
inline constexpr u32 ViD_kWatchRenderControl = 3;
inline constexpr u32 ViD_kWatchMax = 256;

// One watched script variable: four 32-bit words as scripts give them (the
// owner, the item and the variable's address are 32-bit addresses).
struct ViD_tt_WatchVariable {
  u32 u32_Owner;
  u32 u32_Variable;  // address of the watched 32-bit script variable
  u32 u32_Kind;
  u32 u32_Item;
};
