// libFuzzer target: object entries and the world library's modifier and
// definition entries, each through its load callback. The first byte picks
// the callback; the rest is an entry with its references
// (entry_fuzz_driver.h).

#include "engine/core/vid_engine.h"
#include "fuzz/engine_fuzz_env.h"
#include "fuzz/entry_fuzz_driver.h"
#include "world/dst_data_store.h"
#include "world/grp_group.h"
#include "world/mssg_message_queue.h"
#include "world/obj_object.h"

namespace {

const entryfuzz::Loader kLoaders[] = {
    {OBJ::p_Callback_LoadObject,
     [](void* p) {
       OBJ* object = static_cast<OBJ*>(p);
       ViD::OBJScriptListSet(object, 0);
       object->Destroy(0, 1);
     }},
    {DST::p_Callback_LoadDST, [](void* p) { static_cast<DST*>(p)->Destroy(1, 0); }},
    {GRP::p_Callback_LoadGRP, [](void* p) { static_cast<GRP*>(p)->Destroy(1, 0); }},
    {GRP::p_Callback_LoadGrpRefs, [](void* p) { GRP::DestroyGrpRefs(static_cast<GRP_tt_Struct*>(p)); }},
    {GRP::p_Callback_LoadGrp, [](void* p) { GRP::DestroyGrp(static_cast<GRP_tt_Struct*>(p)); }},
    {MSSG::p_Callback_LoadMSSG, [](void* p) { static_cast<MSSG*>(p)->Destroy(1, 0); }},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return enginefuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadChosenEntry(data, size, kLoaders, entryfuzz::Refs::kFromInput);
  return 0;
}
