// libFuzzer target: the morph-kit entry of the actions modifier. A kit that
// loads is cloned expression by expression and translated through a morph
// context for every node id it names.

#include <cstdlib>

#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/anim/anim_modifiers.h"
#include "modifiers/anim/morph_context.h"

// The engine-type registry, for the actions modifier the context belongs to.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  ANIM_RegisterEngineTypes();
  if (ViD::RegisterModifiers() == 0) return 1;
  std::atexit([] { ViD::DestroyModifiers(); });
  return 0;
}

namespace {

void UseKit(void* p) {
  auto* kit = static_cast<ACT_MorphKit*>(p);
  for (const auto& e : kit->apo_Expressions) (void)e->po_Clone();
  ACT act;
  act.mpst_MorphKit = kit;
  MorphContext context(&act);
  for (u32 id = 0; id < ACT_kMorphExpressionIds; ++id)
    if (kit->apo_ById[id] != nullptr) context.b_AddExpression(id & 1, id, 0.5f);
  context.SetBlend(0, 3);
  context.ApplyExpressions(1.0f / 60.0f);
  context.SaveTargets();
  context.ApplyTargetBlend(0.5f);
  act.mpst_MorphKit = nullptr;
  ACT::DestroyMpk(kit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadEntry(data, size, &ACT::p_Callback_LoadMpk, &UseKit);
  return 0;
}
