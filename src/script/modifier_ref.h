// The modifier lookup descriptor: a 32-bit word that stands where a modifier
// pointer would (a script's current modifier, a modifier argument, a stored
// modifier cell) and names a modifier by its place instead:
//   bit 0       1: a descriptor (a modifier pointer has bit 0 clear)
//   bits 1-15   rank: 0 is the first modifier of that type in the list
//   bit 16      1: the current world's modifier list; 0: the current object's
//   bits 17-31  engine type
// It resolves to ViD::po_ModifierFindByRank(list, type, rank), or null.
// Descriptors are constants in compiled node streams: every subsystem, the
// script adapters and the stream tools use this one layout.
#pragma once

#include "platform/sys/types.h"

inline constexpr u32 SCR_kModifierRefFlag = 0x1;
inline constexpr u32 SCR_kModifierRefRankShift = 1;
inline constexpr u32 SCR_kModifierRefRankMask = 0x7FFF;
inline constexpr u32 SCR_kModifierRefWorld = 0x10000;
inline constexpr u32 SCR_kModifierRefTypeShift = 17;
inline constexpr u32 SCR_kModifierRefTypeMask = 0x7FFF;

// The descriptor of the rank-th modifier of a type in the current object's
// list (world = 0) or the current world's list (world != 0). Rank and type
// keep their low 15 bits.
constexpr u32 SCR_u32_ModifierRef(u32 type, u32 rank, u32 world) {
  return SCR_kModifierRefFlag | (rank & SCR_kModifierRefRankMask) << SCR_kModifierRefRankShift |
         (world != 0 ? SCR_kModifierRefWorld : 0u) | (type & SCR_kModifierRefTypeMask) << SCR_kModifierRefTypeShift;
}

// 1 when the word is a descriptor, 0 when it is a modifier pointer (or 0).
constexpr u32 SCR_b_IsModifierRef(u32 word) { return word & SCR_kModifierRefFlag; }
constexpr u16 SCR_u16_ModifierRefRank(u32 word) {
  return static_cast<u16>(word >> SCR_kModifierRefRankShift & SCR_kModifierRefRankMask);
}
constexpr u16 SCR_u16_ModifierRefType(u32 word) {
  return static_cast<u16>(word >> SCR_kModifierRefTypeShift & SCR_kModifierRefTypeMask);
}
// 1 when the descriptor names the current world's list.
constexpr u32 SCR_b_ModifierRefInWorld(u32 word) { return (word & SCR_kModifierRefWorld) != 0 ? 1u : 0u; }

static_assert(SCR_u32_ModifierRef(0, 2, 1) == 0x10005);
static_assert(SCR_u32_ModifierRef(6, 1, 0) == 0xC0003);
static_assert(SCR_u16_ModifierRefType(SCR_u32_ModifierRef(0x7FFF, 0x7FFF, 1)) == 0x7FFF);
static_assert(SCR_u16_ModifierRefRank(SCR_u32_ModifierRef(0x7FFF, 0x7FFF, 1)) == 0x7FFF);
