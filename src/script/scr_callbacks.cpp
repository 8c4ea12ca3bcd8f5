// Engine callbacks into scripts, and the task hooks of the apply. Tasks have
// no module yet: an instance has no task to update or free.

#include <cstring>

#include "base/memory/memory_arena.h"
#include "engine/vid_engine.h"
#include "script/scr_exec.h"
#include "script/scr_modifier.h"
#include "script/scr_records.h"
#include "world/vid_eng_callback.h"

void SCR::TaskUpdate() {}

void SCR::TaskDestroyAll() {
  mpt_FirstTask = nullptr;
  mpt_CurTask = nullptr;
  mu32_TaskCount = 0;
}

void SCR::ApplyCallback(ViD_tt_EngCallback_* record, void* stock) {
  SCR_tt_Signal_* signal = sys::FromU32<SCR_tt_Signal_>(record->au32_Params[1]);
  if (signal == nullptr) return;
  SCR_gst_Context.u32_CallbackType = record->u32_Type;
  ViD_tt_Stock_ local;
  auto* given = static_cast<ViD_tt_Stock_*>(stock);
  if (given == nullptr) {
    ViD::ResetStock(&local);
    given = &local;
  }
  static_cast<void>(CallEGLTrigger(signal, given, 0));
  SCR_gst_Context.u32_CallbackWord = 0;
  SCR_gst_Context.u32_CallbackType = 0;
}

i32 SCR_CBAdd_C(MDF* receiver, i32 type, SCR_tt_Signal_* signal) {
  if (receiver == nullptr || signal == nullptr) return 0;
  auto* copy = static_cast<SCR_tt_Signal_*>(MEM_gpo_Main->p_Alloc(sizeof(SCR_tt_Signal_)));
  if (copy == nullptr) return 0;
  std::memcpy(copy, signal, sizeof *copy);
  const u32 handle = receiver->u32_AddCallback(SCR::ApplyCallback, static_cast<u32>(type), sys::ToU32(receiver),
                                               sys::ToU32(copy), sys::ToU32(receiver), 0, ViD_kCallbackOwnsParam2);
  if (handle == 0) MEM_gpo_Main->Free(copy);
  return static_cast<i32>(handle);
}
