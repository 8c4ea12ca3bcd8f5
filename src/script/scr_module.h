// The scripting module: only what the engine core needs of it today. Its
// start-up creates the dispatch table through which script nodes and native
// functions are found; the universe script is applied once per frame. The
// scripting subsystem gives the module its interpreter, stacks, tasks and
// libraries.
#pragma once

#include "base/too_sarray.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

// The script modifier.
class SCR : public MDF {};

// One entry of the dispatch table, under the key (id << 16) | owner. In
// memory only: the adapter is a native function pointer.
struct SCR_tt_KeyHandler_ {
  void* pfn_Adapter;
  u32 u32_Key;
  u32 u32_Info;
};

// The dispatch table: node and native handlers by key. In fast mode entries
// are appended unsorted; leaving fast mode sorts them.
extern TOOsarray SCR_go_KeyHandlers;

// The universe script: exists for the whole run of the program.
extern SCR SCR_go_Universe;

// Creates the dispatch table (payload of one handler, growth 100). 0 on
// failure.
u32 SCR_b_Init();
// Frees the dispatch table.
void SCR_Destroy();
// Applies the universe script modifier once.
void SCR_ApplyUniverse();
