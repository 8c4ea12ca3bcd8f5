// What the script modifier needs of execution today. The interpreter gives
// ApplyCommon its tracks, rules and rule groups, the task module gives
// TaskDestroyAll its tasks, and ApplyCallback calls its signal; until then
// an instance runs nothing and has no task to free.

#include <cstring>

#include "base/memory/memory_arena.h"
#include "script/scr_modifier.h"
#include "script/scr_records.h"

void SCR::ApplyCommon() {}

void SCR::TaskDestroyAll() {
  mpt_FirstTask = nullptr;
  mpt_CurTask = nullptr;
  mu32_TaskCount = 0;
}

void SCR::ApplyCallback(ViD_tt_EngCallback_*, void*) {}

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
