// The script stacks and the operand convention.
//
// Node handlers and natives exchange operands through two engine-wide
// stacks: a value stack of raw bytes and an address stack of 32-bit entries,
// each the address where an operand's value lies. An operand is one address
// entry plus its type's size reserved on the value stack (the bytes are
// written only when the value is computed). A third stack holds the local
// variables of running script functions.
//
// Every push and pop is bounded: an overflow or a pop from an empty stack
// leaves the stack as it was, raises SCR_gu32_StackFault and is reported
// once; the handler that meets it ends the run with control code 3.
//
// The receivers of natives (current object, current modifier) live in the
// execution context; a modifier may be named there by a lookup descriptor
// (script/modifier_ref.h) instead of a pointer.
#pragma once

#include "platform/sys/address32.h"
#include "platform/sys/types.h"

class MDF;
class OBJ;

inline constexpr u32 SCR_kValStackBytes = 0x20000;
inline constexpr u32 SCR_kAddrStackBytes = 0x4000;
inline constexpr u32 SCR_kAddrStackEntries = SCR_kAddrStackBytes / 4;
inline constexpr u32 SCR_kLocalStackBytes = 0x20000;

// Value stack: bytes, SCR_gu32_NumGlobalStack_Val in use.
extern u8* SCR_gpau8_GlobalStack_Val;
extern u32 SCR_gu32_NumGlobalStack_Val;
// Address stack: 4096 entries of 32 bits, SCR_gu32_NumGlobalStack_Addr in use.
extern sys::Ptr32<u8>* SCR_gpapu8_GlobalStack_Addr;
extern u32 SCR_gu32_NumGlobalStack_Addr;
// Local stack: bytes, SCR_gu32_NumLocalStack in use.
extern u8* SCR_gpau8_LocalStack;
extern u32 SCR_gu32_NumLocalStack;
// Non-zero once a push or pop went out of bounds; cleared by
// SCR_ClearStackFault (each run starts with it clear).
extern u32 SCR_gu32_StackFault;

// Allocates, from the engine arena, each stack not allocated yet; 0 when one
// cannot be allocated.
u32 SCR_b_InitStack();
// The Part's form of SCR_b_InitStack (the result is dropped).
void SCR_InitStack();
// Frees the stacks that exist and clears their pointers and counters.
void SCR_DestroyStack();
// Empties the value and address stacks and clears the fault.
void SCR_ResetOperands();
inline void SCR_ClearStackFault() { SCR_gu32_StackFault = 0; }

// Pushes an address entry; 0 on overflow (the fault is raised).
inline u32 SCR_PushRef(const void* p);
// Reserves `bytes` on the value stack; the address of the reserved bytes, or
// null on overflow.
inline u8* SCR_PushValue(u32 bytes);
// Reserves `bytes` at the value top and pushes their address: the new top
// operand. The address of the bytes (to be written), or null on overflow.
inline u8* SCR_PushResult(u32 bytes);
// Pops one operand of `size` value bytes: the address its entry held (null
// for an entry below 64 KiB); null with the fault raised when either stack
// holds too little.
inline u8* SCR_PopRef(u32 size);
// The top entry's address, null when the address stack is empty.
inline u8* SCR_TopRef();

// Local stack: reserves `bytes` (null on overflow) and releases them.
u8* SCR_PushLocal(u32 bytes);
void SCR_PopLocal(u32 bytes);

class SCR;
struct SCR_tt_Function_;
struct SCR_tt_Procedure_;
struct SCR_tt_Rule_;
struct SCR_tt_Var_;

inline constexpr u32 SCR_kFrameCount = 256;
inline constexpr u32 SCR_kMarkCount = 64;

// Call kinds of a frame.
inline constexpr u32 SCR_kCallFunction = 0;
inline constexpr u32 SCR_kCallRuleAction = 1;
inline constexpr u32 SCR_kCallRuleStart = 2;
inline constexpr u32 SCR_kCallRuleStop = 3;
// Track modes of frame 0: the track's function has just been entered, it
// continues, or it is being left.
inline constexpr u32 SCR_kTrackEnter = 1;
inline constexpr u32 SCR_kTrackLeave = 2;
inline constexpr u32 SCR_kTrackContinue = 4;

// One call frame (568 bytes in the stored 32-bit layout; native here). At most
// one of function, procedure entry and rule is set: it owns the local
// variables of the running code.
struct SCR_tt_CallFrame_ {
  SCR* po_Instance;
  SCR_tt_Function_* pt_Function;
  SCR_tt_Procedure_* pt_Proc;
  SCR_tt_Rule_* pt_Rule;
  // Where the block pair of the running procedure's list lies: the block of
  // index u32_BlockIndex in this array (the library list's own cell, or the
  // instance's procedure-list blocks); null outside procedures.
  u8** ppu8_BlockRef;
  u32 u32_Kind;
  u32 u32_BlockIndex;
  u32 u32_LocalBase;  // byte offset of the frame's locals in the local stack
  // Set when the frame's code starts: its owner's local table, the size of
  // its locals and where they lie.
  const SCR_tt_Var_* pt_Locals;
  u32 u32_LocalSize;
  u8* pu8_Locals;
  i32 i32_Track;  // 0 to 4, -1 while a rule runs
  u32 u32_TrackMode;
  i32 i32_Rule;  // rule execution index, -1 while a track runs
  u32 u32_BaseVal;
  u32 u32_BaseAddr;
  u32 au32_SavedVal[SCR_kMarkCount];
  u32 au32_SavedAddr[SCR_kMarkCount];
  u32 u32_Nesting;
  // A call the execute loop entered without leaving the loop (the frame's
  // code was called by name from the frame above): where the caller goes on,
  // and the receivers and instance it gets back when the call returns.
  u32* pu32_Return;
  OBJ* po_ReturnObject;
  MDF* po_ReturnModifier;
  SCR* po_ReturnInstance;
};

// The engine-wide execution context: the frames and the receivers of natives.
struct SCR_tt_CallFrame_;
struct SCR_tt_ExecContext_ {
  OBJ* po_CurObject;      // receiver of object natives
  OBJ* po_DefaultObject;  // owner object of the running instance (null for a world's)
  // Receiver of modifier natives: a modifier pointer, or a lookup descriptor
  // (bit 0 set) in u32_CurModifierRef with po_CurModifier null.
  MDF* po_CurModifier;
  u32 u32_CurModifierRef;
  MDF* po_DefaultModifier;         // the running script instance
  u32 u32_Depth;                   // index of the current frame
  SCR_tt_CallFrame_* pt_CurFrame;  // ast_Frames + u32_Depth (null before the first apply)
  u32 u32_CallbackWord;            // cleared after each engine callback
  u32 u32_CallbackType;            // type of the engine callback being run, 0 outside
  u32 u32_ApplyWord;               // cleared at each apply
  SCR_tt_CallFrame_ ast_Frames[SCR_kFrameCount];
};
extern SCR_tt_ExecContext_ SCR_gst_Context;
extern SCR_tt_ExecContext_* const SCR_gpt_ExecContext;

// The current frame.
inline SCR_tt_CallFrame_& SCR_CurFrame() { return *SCR_gst_Context.pt_CurFrame; }
// Sets the frame depth (and the current frame with it).
inline void SCR_SetDepth(u32 depth) {
  SCR_gst_Context.u32_Depth = depth;
  SCR_gst_Context.pt_CurFrame = &SCR_gst_Context.ast_Frames[depth];
}
// Clears the execution context: every frame, the receivers (current and
// default object and modifier, so a native asking for the running script
// finds none) and the callback words; depth 0.
void SCR_ClearContext();

// Raises the stack fault and reports it once (the run then ends with code 3).
void SCR_StackFault(const char* what);

// ---- The stack operations, inline: every node runs them.

// The place a failing address store names: a constant, so that a push does
// not build the call place of Ptr32::Set's default argument each time (a
// measurable share of each node's run).
inline constexpr sys::SourcePlace SCR_kEntryPlace = sys::SourcePlace::current();
// Stores an address into an address-stack entry, with the checks of Ptr32::Set.
[[gnu::always_inline]] inline void SCR_SetEntry(sys::Ptr32<u8>& entry, const void* p) {
  entry.Set(const_cast<u8*>(static_cast<const u8*>(p)), SCR_kEntryPlace);
}

inline u32 SCR_PushRef(const void* p) {
  if (SCR_gu32_NumGlobalStack_Addr >= SCR_kAddrStackEntries || SCR_gpapu8_GlobalStack_Addr == nullptr) [[unlikely]] {
    SCR_StackFault("address stack overflow");
    return 0;
  }
  SCR_SetEntry(SCR_gpapu8_GlobalStack_Addr[SCR_gu32_NumGlobalStack_Addr++], p);
  return 1;
}

inline u8* SCR_PushValue(u32 bytes) {
  if (bytes > SCR_kValStackBytes - SCR_gu32_NumGlobalStack_Val || SCR_gpau8_GlobalStack_Val == nullptr) [[unlikely]] {
    SCR_StackFault("value stack overflow");
    return nullptr;
  }
  u8* p = SCR_gpau8_GlobalStack_Val + SCR_gu32_NumGlobalStack_Val;
  SCR_gu32_NumGlobalStack_Val += bytes;
  return p;
}

inline u8* SCR_PushResult(u32 bytes) {
  if (SCR_gu32_NumGlobalStack_Addr >= SCR_kAddrStackEntries) [[unlikely]] {
    SCR_StackFault("address stack overflow");
    return nullptr;
  }
  u8* p = SCR_PushValue(bytes);
  if (p == nullptr) return nullptr;
  SCR_PushRef(p);
  return p;
}

inline u8* SCR_PopRef(u32 size) {
  if (SCR_gu32_NumGlobalStack_Addr == 0 || size > SCR_gu32_NumGlobalStack_Val) [[unlikely]] {
    SCR_StackFault("stack underflow");
    return nullptr;
  }
  SCR_gu32_NumGlobalStack_Val -= size;
  return SCR_gpapu8_GlobalStack_Addr[--SCR_gu32_NumGlobalStack_Addr].get();
}

inline u8* SCR_TopRef() {
  return SCR_gu32_NumGlobalStack_Addr == 0 ? nullptr
                                           : SCR_gpapu8_GlobalStack_Addr[SCR_gu32_NumGlobalStack_Addr - 1].get();
}

// Sets the default receivers and makes them current.
void SCR_SetDefaultReceivers(OBJ* object, MDF* modifier);
// The modifier a descriptor names: the rank-th modifier of its engine type
// in the current world's list (bit 16) or the current object's list; null
// when there is none (or no such world or object).
MDF* SCR_po_ResolveModifierRef(u32 descriptor);
// A 32-bit modifier word: a pointer (bit 0 clear) as it is, a descriptor
// resolved.
MDF* SCR_po_ModifierFromWord(u32 word);
// Pops one 4-byte operand holding a modifier word and resolves it.
MDF* SCR_po_PopModifier();
// The current modifier, a descriptor being resolved and stored back.
MDF* SCR_po_CurrentModifier();
