/*
 * Holds the memory behind the script stacks and answers which object and modifier a script is
 * working on. SCR_b_InitStack has to run before anything is pushed, and SCR_DestroyStack leaves
 * the pointers null so that it can run again. The local stack is served here through Reserve,
 * while the value and address stacks are handled by inline functions that share the same counters
 * and fault flag. Modifier words popped from the stacks go through SCR_po_ModifierFromWord, which
 * looks descriptors up in the current world or in the receiver kept in SCR_gst_Context.
 */
#include "script/scr_stack.h"

#include <cstring>

#include "base/config/cfg_text.h"
#include "base/memory/memory_arena.h"
#include "engine/core/vid_engine.h"
#include "script/modifier_ref.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

u8* SCR_gpau8_GlobalStack_Val = nullptr;
u32 SCR_gu32_NumGlobalStack_Val = 0;
sys::Ptr32<u8>* SCR_gpapu8_GlobalStack_Addr = nullptr;
u32 SCR_gu32_NumGlobalStack_Addr = 0;
u8* SCR_gpau8_LocalStack = nullptr;
u32 SCR_gu32_NumLocalStack = 0;
u32 SCR_gu32_StackFault = 0;
SCR_tt_ExecContext_ SCR_gst_Context = {nullptr, nullptr, nullptr, 0, nullptr, 0, &SCR_gst_Context.ast_Frames[0],
                                       0,       0,       0,       {}};
SCR_tt_ExecContext_* const SCR_gpt_ExecContext = &SCR_gst_Context;

namespace {

// Reported once per fault, until the fault is cleared.
void ReportStackFault(const char* what) {
  if (SCR_gu32_StackFault == 0) CFG_Report("[SCR]ERR0001: Script %s: the run ends\n", what);
  SCR_gu32_StackFault = 1;
}

template <class T>
T* AllocStack(u32 bytes) {
  void* p = MEM_gpo_Main->p_Alloc(bytes);
  if (p != nullptr) std::memset(p, 0, bytes);
  return static_cast<T*>(p);
}

// Reserves `bytes` on a byte stack; null (with the fault) when they do not fit.
u8* Reserve(u8* base, u32* used, u32 size, u32 bytes, const char* what) {
  // Compares with the room left instead of adding, so a huge `bytes` cannot wrap the sum; this
  // relies on *used staying at or below size. With size 0x20000 and 0x1FFF0 in use, 0x10 bytes
  // remain and a request for 0x20 fails.
  if (base == nullptr || bytes > size - *used) {
    ReportStackFault(what);
    return nullptr;
  }
  u8* p = base + *used;
  *used += bytes;
  return p;
}

}  // namespace

void SCR_StackFault(const char* what) { ReportStackFault(what); }

u32 SCR_b_InitStack() {
  if (SCR_gpau8_GlobalStack_Val == nullptr) SCR_gpau8_GlobalStack_Val = AllocStack<u8>(SCR_kValStackBytes);
  if (SCR_gpapu8_GlobalStack_Addr == nullptr)
    SCR_gpapu8_GlobalStack_Addr = AllocStack<sys::Ptr32<u8>>(SCR_kAddrStackBytes);
  if (SCR_gpau8_LocalStack == nullptr) SCR_gpau8_LocalStack = AllocStack<u8>(SCR_kLocalStackBytes);
  // Runs even when the stacks already existed, so a repeated call also drops pending operands and
  // the fault.
  SCR_ResetOperands();
  SCR_gu32_NumLocalStack = 0;
  return SCR_gpau8_GlobalStack_Val != nullptr && SCR_gpapu8_GlobalStack_Addr != nullptr &&
                 SCR_gpau8_LocalStack != nullptr
             ? 1u
             : 0u;
}

void SCR_InitStack() { static_cast<void>(SCR_b_InitStack()); }

void SCR_DestroyStack() {
  MEM_gpo_Main->Free(SCR_gpau8_GlobalStack_Val);
  MEM_gpo_Main->Free(SCR_gpapu8_GlobalStack_Addr);
  MEM_gpo_Main->Free(SCR_gpau8_LocalStack);
  SCR_gpau8_GlobalStack_Val = nullptr;
  SCR_gpapu8_GlobalStack_Addr = nullptr;
  SCR_gpau8_LocalStack = nullptr;
  SCR_ResetOperands();
  SCR_gu32_NumLocalStack = 0;
}

void SCR_ResetOperands() {
  SCR_gu32_NumGlobalStack_Val = 0;
  SCR_gu32_NumGlobalStack_Addr = 0;
  SCR_gu32_StackFault = 0;
}

u8* SCR_PushLocal(u32 bytes) {
  return Reserve(SCR_gpau8_LocalStack, &SCR_gu32_NumLocalStack, SCR_kLocalStackBytes, bytes, "local stack overflow");
}

void SCR_PopLocal(u32 bytes) {
  if (bytes > SCR_gu32_NumLocalStack) {
    ReportStackFault("local stack underflow");
    return;
  }
  SCR_gu32_NumLocalStack -= bytes;
}

void SCR_ClearContext() {
  std::memset(&SCR_gst_Context, 0, sizeof SCR_gst_Context);
  // The memset has just nulled pt_CurFrame, which SCR_CurFrame dereferences; this points it at
  // frame 0 again.
  SCR_SetDepth(0);
}

void SCR_SetDefaultReceivers(OBJ* object, MDF* modifier) {
  SCR_gst_Context.po_DefaultObject = object;
  SCR_gst_Context.po_CurObject = object;
  SCR_gst_Context.po_DefaultModifier = modifier;
  SCR_gst_Context.po_CurModifier = modifier;
  // A descriptor left here would be resolved by SCR_po_CurrentModifier whenever the new modifier
  // is null.
  SCR_gst_Context.u32_CurModifierRef = 0;
}

MDF* SCR_po_ResolveModifierRef(u32 descriptor) {
  const u16 type = SCR_u16_ModifierRefType(descriptor);
  const u16 rank = SCR_u16_ModifierRefRank(descriptor);
  if (SCR_b_ModifierRefInWorld(descriptor) != 0) {
    const WOR* world = ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->mpo_CurrentWorld : nullptr;
    return world != nullptr ? ViD::po_ModifierFindByRank(&world->mst_Modifiers, type, rank) : nullptr;
  }
  const OBJ* object = SCR_gst_Context.po_CurObject;
  return object != nullptr ? object->po_ModifierFindByRank(type, rank) : nullptr;
}

MDF* SCR_po_ModifierFromWord(u32 word) {
  return SCR_b_IsModifierRef(word) != 0 ? SCR_po_ResolveModifierRef(word) : sys::FromU32<MDF>(word);
}

MDF* SCR_po_PopModifier() {
  const u8* p = SCR_PopRef(4);
  if (p == nullptr) return nullptr;
  u32 word;
  // Copied bytewise because operands are packed on the value stack by size, with no alignment
  // promised.
  std::memcpy(&word, p, 4);
  return SCR_po_ModifierFromWord(word);
}

MDF* SCR_po_CurrentModifier() {
  if (SCR_gst_Context.po_CurModifier == nullptr && SCR_gst_Context.u32_CurModifierRef != 0) {
    SCR_gst_Context.po_CurModifier = SCR_po_ResolveModifierRef(SCR_gst_Context.u32_CurModifierRef);
    // Cleared even when the lookup found nothing, so a failed descriptor is tried once and later
    // calls return null directly.
    SCR_gst_Context.u32_CurModifierRef = 0;
  }
  return SCR_gst_Context.po_CurModifier;
}
