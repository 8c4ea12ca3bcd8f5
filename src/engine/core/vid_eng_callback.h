// The engine callback record, shared by the engine's 64 callback lists and by
// each modifier's own callback list.
//
// In memory only: the function, next and owner fields are native pointers,
// so the record is larger than the 36 bytes of its 32-bit layout. The four
// parameters stay 32-bit words; a parameter that holds an arena block keeps
// its 32-bit address (sys::ToU32).
#pragma once

#include "platform/sys/types.h"

class MDF;
struct ViD_tt_EngCallback_;

using ViD_tdpfn_EngCallback = void (*)(ViD_tt_EngCallback_* record, void* parameter);

// Flags of a callback record.
inline constexpr u32 ViD_kCallbackOwnsParam1 = 0x1;  // parameter 1 is an arena block freed with the record
inline constexpr u32 ViD_kCallbackOwnsParam2 = 0x2;
inline constexpr u32 ViD_kCallbackOwnsParam3 = 0x4;
inline constexpr u32 ViD_kCallbackOwnsParam4 = 0x8;
inline constexpr u32 ViD_kCallbackDeletePending = 0x10;  // modifier lists: freed by the next walk
inline constexpr u32 ViD_kCallbackNotOwned = 0x20;       // the record itself is not freed

struct ViD_tt_EngCallback_ {
  ViD_tdpfn_EngCallback pfn_Function;
  u32 u32_Type;  // the callback type (engine lists) or key (modifier lists)
  u32 au32_Params[4];
  u32 u32_Flags;
  ViD_tt_EngCallback_* pst_Next;
  MDF* po_Owner;  // engine lists only
};
