// libFuzzer target: the sound linker's link graph, the sound linker record
// and the sound prefetch record. The first input byte picks which (modulo
// 3); the rest is the entry. A loaded graph is merged with its base (the
// entry may name itself as its base) and searched; a loaded linker plays a
// few frames without a sound library; then everything is let go.

#include <cstdlib>

#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "sound/modifiers/sdp_modifier.h"
#include "sound/modifiers/snk_modifier.h"
#include "sound/modifiers/snl_modifier.h"

// The engine-type registry, for the record header.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  SNK_RegisterEngineTypes();
  if (ViD::RegisterModifiers() == 0) return 1;
  std::atexit([] { ViD::DestroyModifiers(); });
  return 0;
}

namespace {

void ReleaseGraph(void* p) {
  auto* graph = static_cast<SNL_tt_Graph*>(p);
  graph->AfterLoading();
  const i32 n = static_cast<i32>(graph->u32_NodeCount);
  for (i32 from = -1; from <= n && from < 8; ++from)
    for (i32 to = -1; to <= n && to < 8; ++to) (void)SNL_pt_FindTransition(graph, from, to);
  SNL_DestroyGraph(graph);
}

void ReleaseLinker(void* p) {
  auto* snl = static_cast<SNL*>(p);
  // A graph key naming the entry itself gives the record, not a graph.
  if (snl->mu32_GraphKey == entryfuzz::kEntryKey) snl->mpt_Graph = nullptr;
  snl->AfterLoading();
  snl->Reinit();
  if (snl->mpt_Graph != nullptr && snl->mpt_Graph->u32_NodeCount != 0) snl->Start(snl->mpt_Graph->apt_Nodes[0]->u32_Id);
  for (int i = 0; i < 3; ++i) snl->Apply();
  snl->Stop();
  LOA_b_DeleteAddress(p);
  snl->Destroy(1, 0);
}

void ReleasePrefetch(void* p) {
  auto* sdp = static_cast<SDP*>(p);
  if (sdp->mu32_FileTableKey == entryfuzz::kEntryKey) sdp->mpt_FileTable = nullptr;
  sdp->AfterLoading();
  sdp->Reinit();
  sdp->Apply();
  LOA_b_DeleteAddress(p);
  sdp->Destroy(1, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      entryfuzz::LoadEntry(data + 1, size - 1, &SNL_p_Callback_LoadGraph, &ReleaseGraph);
      break;
    case 1:
      entryfuzz::LoadEntry(data + 1, size - 1, &SNL::p_Callback_LoadSNL, &ReleaseLinker);
      break;
    default:
      entryfuzz::LoadEntry(data + 1, size - 1, &SDP::p_Callback_LoadSDP, &ReleasePrefetch);
      break;
  }
  return 0;
}
