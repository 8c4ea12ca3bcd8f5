// Script execution: the execute loop, calls one frame deeper, call marks,
// named calls with their per-model cache, and the saved receiver context.
//
// A run starts at a node word and calls the handler the dispatch table holds
// for the word's rank until a handler returns a control code or the run
// reaches a 0 word. The per-frame apply of an instance (tracks, rules, rule
// groups), signals, triggers and engine callbacks are members of SCR.
#pragma once

#include <cstring>

#include "platform/sys/types.h"
#include "script/scr_nodes.h"
#include "script/scr_resources.h"
#include "script/scr_stack.h"

class MDF;
class SCR;
struct SCR_tt_Function_;
struct SCR_tt_Model_;
struct SCR_tt_Procedure_;
struct SCR_tt_Signal_;

// The handlers by rank, rebuilt whenever the dispatch table changes order.
extern SCR_tdpfn_Handler* SCR_gapfn_Handlers;
extern u32 SCR_gu32_HandlerCount;
// Rebuilds SCR_gapfn_Handlers from the dispatch table.
void SCR_RefreshHandlers();

// Runs from node p until a control code or a 0 word: the code's address, or
// the address of the 0 word.
u32* SCR_pu32_Execute(u32* p);
// The control code of a run's result; 0 for a normal end.
inline u32 SCR_u32_ResultCode(const u32* result) {
  const u32 code = SCR_u32_ControlCodeOf(result);
  return code == 0xFFFFFFFF ? 0u : code;
}

// Runs a unit in the current frame from `resume`: the frame's code owner
// (function, rule or procedure entry) and kind are set, its locals reserved
// at the frame's local base. The run's result.
u32* SCR_pu32_RunFrame(u32* resume, SCR_tt_Function_* function, SCR_tt_Procedure_* proc, SCR_tt_Rule_* rule, u32 kind);

// Runs a function record, or a procedure entry when no function is given, one
// frame deeper. The run's control code (0 for a normal end); 3 when the depth
// limit is reached; 0, running nothing, when neither is given.
u32 SCR_u32_CallFunction(SCR_tt_Function_* function, SCR_tt_Procedure_* proc);

// The call mark on the frame one level deeper (node null: the trigger calls,
// which first clear that frame's nesting). 0 when the 64 marks are used up
// (the fault is raised).
u32 SCR_b_MarkCall(u32* node);
inline void SCR_MarkCall(u32* node) { static_cast<void>(SCR_b_MarkCall(node)); }
// Takes back the last call mark of the frame one level deeper, as a return
// from a call does (also for a call that runs nothing).
void SCR_UnwindMark();

// A call record: tag word, entry word, length word, name.
inline constexpr u32 SCR_kUnresolved = 0xFFFFFFFF;
// The current stamp of a call record for the model (bits 16 to 31 of its
// length word): procedure link, then bits 4 to 11 of the model's address.
u32 SCR_u32_CallStamp(const SCR_tt_Model_* model);
// Resolves a call record (see the named-call keywords); fills the signal when
// one is given. 0 when a signal was asked for and the modifier is not in its
// owner's list.
u32 SCR_b_ResolveCall(u32* record, SCR_tt_Signal_* signal, u32 modelKey, u32 listKey);
// The common body of the named calls: the next node or a control code.
u32* SCR_CallByName(u32* record, u32 relink, u32 modelKey, u32 listKey);

// The per-model cache of resolved call records.
void SCR_CallCacheAdd(SCR_tt_Model_* model, u32* record);
i32 SCR_i32_CallCacheFind(SCR_tt_Model_* model, const u32* record);
void SCR_CallCacheClear(SCR_tt_Model_* model);

// The receivers and instance saved around a call on another modifier.
struct SCR_tt_MemoContext_ {
  OBJ* po_DefaultObject;
  MDF* po_DefaultModifier;
  SCR* po_Instance;
};

// The local variable of index i of the current frame's code owner: its
// description, its slot (null when it lies outside the frame's locals), its
// value (through the pointer a reference variable holds); null when the owner
// has no such variable.
inline const SCR_tt_VarInfo_* SCR_pt_LocalInfo(u32 index) {
  const SCR_tt_Var_* locals = SCR_CurFrame().pt_Locals;
  if (locals == nullptr || index >= locals->u32_Count) return nullptr;
  return &locals->pt_Infos[index];
}
inline u8* SCR_pu8_LocalSlot(const SCR_tt_VarInfo_& info) {
  const SCR_tt_CallFrame_& f = SCR_CurFrame();
  const u32 offset = info.u32_Offset - SCR_u32_BaseOf(*f.pt_Locals);
  const u32 size = (info.u16_Flags & (SCR_kVarLocalRef | SCR_kVarLocalArrayPtr)) != 0 ? 4u : info.u32_Size;
  if (offset > f.u32_LocalSize || size > f.u32_LocalSize - offset) return nullptr;
  return f.pu8_Locals + offset;
}
inline u8* SCR_pu8_LocalValue(u32 index) {
  const SCR_tt_VarInfo_* info = SCR_pt_LocalInfo(index);
  if (info == nullptr) return nullptr;
  u8* slot = SCR_pu8_LocalSlot(*info);
  if (slot == nullptr || (info->u16_Flags & SCR_kVarLocalRef) == 0) return slot;
  sys::Ptr32<u8> p;
  std::memcpy(&p, slot, 4);
  return p.get();
}

// The room a native has in a script array it was handed: the number of
// elements of `elementSize` bytes from p to the end of the script variable
// whose storage holds p, looked for among the locals of the running frames
// and the member variables of their script instances. SCR_kUnknownRoom when
// p lies in no such variable (a procedure-list variable, a list element, a
// raw array reached through an address, storage outside the scripts): the
// native then has only the count the script gave.
inline constexpr u32 SCR_kUnknownRoom = 0xFFFFFFFF;
u32 SCR_u32_ArrayRoom(const void* p, u32 elementSize);

// Reports a run-time fault of a script once per kind and ends the run: the
// handler returns what this returns (control code 3).
u32* SCR_pu32_RunFault(const char* what);
