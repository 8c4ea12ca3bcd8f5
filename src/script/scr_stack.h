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
void SCR_ClearStackFault();

// Pushes an address entry; 0 on overflow (the fault is raised).
u32 SCR_PushRef(const void* p);
// Reserves `bytes` on the value stack; the address of the reserved bytes, or
// null on overflow.
u8* SCR_PushValue(u32 bytes);
// Reserves `bytes` at the value top and pushes their address: the new top
// operand. The address of the bytes (to be written), or null on overflow.
u8* SCR_PushResult(u32 bytes);
// Pops one operand of `size` value bytes: the address its entry held (null
// for an entry below 64 KiB); null with the fault raised when either stack
// holds too little.
u8* SCR_PopRef(u32 size);
// The top entry's address, null when the address stack is empty.
u8* SCR_TopRef();

// Local stack: reserves `bytes` (null on overflow) and releases them.
u8* SCR_PushLocal(u32 bytes);
void SCR_PopLocal(u32 bytes);

// The part of the execution context the adapters use: the receivers.
struct SCR_tt_ExecContext_ {
  OBJ* po_CurObject;      // receiver of object natives
  OBJ* po_DefaultObject;  // owner object of the running instance (null for a world's)
  // Receiver of modifier natives: a modifier pointer, or a lookup descriptor
  // (bit 0 set) in u32_CurModifierRef with po_CurModifier null.
  MDF* po_CurModifier;
  u32 u32_CurModifierRef;
  MDF* po_DefaultModifier;  // the running script instance
};
extern SCR_tt_ExecContext_ SCR_gst_Context;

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
