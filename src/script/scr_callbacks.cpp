// Engine callbacks into scripts: the callback entry of scripts and the
// natives that add, delete and call callbacks on modifiers and on the
// engine's lists.

#include <cstring>

#include "base/memory/memory_arena.h"
#include "engine/core/vid_engine.h"
#include "script/scr_exec.h"
#include "script/scr_iadll.h"
#include "script/scr_lib.h"
#include "script/scr_modifier.h"
#include "script/scr_records.h"
#include "engine/core/vid_eng_callback.h"

// Parameter 1 of the record is the address of the signal copy made when the callback was added;
// the adding natives also store the running frame's instance and the receiver, which are not
// needed here.
void SCR::ApplyCallback(ViD_tt_EngCallback_* record, void* stock) {
  SCR_tt_Signal_* signal = sys::FromU32<SCR_tt_Signal_>(record->au32_Params[1]);
  if (signal == nullptr) return;
  // SCR_CBTypeGet_C returns this value while the signal runs, so it has to be set before the
  // trigger; it goes back to 0 afterwards.
  SCR_gst_Context.u32_CallbackType = record->u32_Type;
  ViD_tt_Stock_ local;
  auto* given = static_cast<ViD_tt_Stock_*>(stock);
  if (given == nullptr) {
    // The trigger gets a stock even when the caller gave none. The local one has to be reset
    // first, and it lives only until this function returns.
    ViD::ResetStock(&local);
    given = &local;
  }
  static_cast<void>(CallEGLTrigger(signal, given, 0));
  SCR_gst_Context.u32_CallbackWord = 0;
  SCR_gst_Context.u32_CallbackType = 0;
}

namespace {

// A copy of the signal in a new arena block (null when none can be had).
SCR_tt_Signal_* pt_CopySignal(const SCR_tt_Signal_* signal) {
  // A plain byte copy: the registered callback does not depend on how long the caller's signal
  // lives, but a pointer inside the signal would be shared by both.
  auto* copy = static_cast<SCR_tt_Signal_*>(MEM_gpo_Main->p_Alloc(sizeof(SCR_tt_Signal_)));
  if (copy != nullptr) std::memcpy(copy, signal, sizeof *copy);
  return copy;
}

// The running frame's instance (null outside a run).
u32 u32_FrameInstance() {
  const SCR_tt_CallFrame_* f = SCR_gst_Context.pt_CurFrame;
  return f != nullptr ? sys::ToU32(f->po_Instance) : 0u;
}

}  // namespace

i32 SCR_CBAdd_C(MDF* receiver, i32 type, SCR_tt_Signal_* signal) {
  if (receiver == nullptr || signal == nullptr) return 0;
  SCR_tt_Signal_* copy = pt_CopySignal(signal);
  if (copy == nullptr) return 0;
  const u32 handle = receiver->u32_AddCallback(SCR::ApplyCallback, static_cast<u32>(type), u32_FrameInstance(),
                                               sys::ToU32(copy), sys::ToU32(receiver), 0, ViD_kCallbackOwnsParam2);
  // Handle 0 means that nothing was registered, so the copy still belongs to this function and is
  // freed here. Otherwise it has to stay, because ApplyCallback reads it at each call.
  if (handle == 0) MEM_gpo_Main->Free(copy);
  return static_cast<i32>(handle);
}

void SCR_CBDel_C(MDF* receiver, i32 handle) {
  if (receiver != nullptr) receiver->DelCallbackDelayed(static_cast<u32>(handle));
}

void SCR_CBCall_C(MDF* modifier, i32 type, ViD_tt_Stock_* stock) {
  if (modifier != nullptr) modifier->CallCallback(static_cast<u32>(type), stock);
}

i32 SCR_CBGlobalAdd_C(MDF* receiver, i32 list, i32 type, SCR_tt_Signal_* signal) {
  // Unlike SCR_CBAdd_C, a null receiver is accepted and passed on. The list is checked as a signed
  // number, so -1 is refused before the cast would turn it into 4294967295.
  if (ViD_gpo_Engine == nullptr || signal == nullptr || list < 0 || list >= static_cast<i32>(ViD_kCallbackListCount))
    return 0;
  SCR_tt_Signal_* copy = pt_CopySignal(signal);
  if (copy == nullptr) return 0;
  const u32 handle = ViD_gpo_Engine->u32_AddCallback(receiver, static_cast<u32>(list), SCR::ApplyCallback,
                                                     static_cast<u32>(type), u32_FrameInstance(), sys::ToU32(copy),
                                                     sys::ToU32(receiver), 0, ViD_kCallbackOwnsParam2);
  if (handle == 0) MEM_gpo_Main->Free(copy);
  return static_cast<i32>(handle);
}

void SCR_CBGlobalDel_C(i32 handle) {
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->DelCallback(static_cast<u32>(handle));
}

void SCR_CBGlobalCall_C(i32 type, ViD_tt_Stock_* stock) {
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->CallCallback(static_cast<u32>(type), stock);
}

i32 SCR_CBTypeGet_C() { return static_cast<i32>(SCR_gst_Context.u32_CallbackType); }

// The plug-in model's answer; -2 without plug-in model, -3 without plug-in
// record (the universe).
i32 SCR_CBDllCall_C(SCR* receiver, i32 type, ViD_tt_Stock_* stock) {
  if (receiver->mpt_IADll == nullptr) return -3;
  return receiver->mpt_IADll->i_Callback(static_cast<u32>(type), stock);
}
