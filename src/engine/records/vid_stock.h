// The stock block: the fixed 140-byte parameter record that travels with
// engine callbacks, triggers and messages. 35 little-endian 32-bit cells;
// other modules and scripts read it by byte offset, so the layout is fixed.
//
// Object cells (10 to 14) and reference cells (15 to 19) hold bigfile keys
// when stored and 32-bit addresses after resolution: objects come from the
// object pool and resources from the engine arena, both below 4 GiB. Every
// cell that may hold an address is a 32-bit slot (sys::Ptr32).
#pragma once

#include <cstddef>

#include "platform/sys/address32.h"
#include "platform/sys/types.h"

class OBJ;

struct ViD_tt_Stock_ {
  union {
    u32 au32_Words[5];  // cells 0 to 4: free integer parameters
    // Cell 0 when a native hands a text back in it (a name of static data).
    sys::Ptr32<const char> pz_Text;
  };
  f32 af32_Floats[5];              // cells 5 to 9: free real parameters
  sys::Ptr32<OBJ> apo_Objects[5];  // cells 10 to 14: object keys, then objects
  // Cells 15 to 19: resource keys, then addresses (resources, or modifiers
  // where a modifier keeps its references in a stock).
  sys::Ptr32<void> apv_Refs[5];
  f32 af32_Reals[15];  // cells 20 to 34: free real parameters (three-float vectors)
};

static_assert(sizeof(ViD_tt_Stock_) == 140);
static_assert(offsetof(ViD_tt_Stock_, apo_Objects) == 40);
static_assert(offsetof(ViD_tt_Stock_, apv_Refs) == 60);
static_assert(offsetof(ViD_tt_Stock_, af32_Reals) == 80);

// The first word of a stock block stored with a header.
inline constexpr u32 ViD_kStockHeaderMagic = 0xC0DEC0DE;
