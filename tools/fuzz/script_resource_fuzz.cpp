// libFuzzer target: script resources as the engine loads them. The first
// byte picks the load callback (instance, model, function, procedure list,
// rule list, data-set list); the rest is an entry with its references
// (entry_fuzz_driver.h), so a model's references may name the entry itself.

#include "fuzz/engine_fuzz_env.h"
#include "fuzz/entry_fuzz_driver.h"
#include "script/scr_modifier.h"

namespace {

const entryfuzz::Loader kLoaders[] = {
    {SCR::p_Callback_LoadInstance, [](void* p) { static_cast<SCR*>(p)->Destroy(1, 0); }},
    {SCR::p_Callback_LoadModel, [](void* p) { SCR::DestroyModel(static_cast<SCR_tt_Model_*>(p)); }},
    {SCR::p_Callback_LoadFunction, [](void* p) { SCR::DestroyFunction(static_cast<SCR_tt_Function_*>(p)); }},
    {SCR::p_Callback_LoadProcList, [](void* p) { SCR::DestroyProcList(static_cast<SCR_tt_ProcedureList_*>(p)); }},
    {SCR::p_Callback_LoadRuleList, [](void* p) { SCR::DestroyRuleList(static_cast<SCR_tt_RuleList_*>(p)); }},
    {SCR::p_Callback_LoadDataSetList,
     [](void* p) { SCR::DestroyDataSetList(static_cast<SCR_tt_DataSetList_*>(p)); }},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return enginefuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadChosenEntry(data, size, kLoaders, entryfuzz::Refs::kFromInput);
  return 0;
}
