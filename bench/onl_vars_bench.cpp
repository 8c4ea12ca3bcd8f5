// Capture of replicated script variables on the master: 200 replicated
// objects of 20 variables each (integers and floats, whole and compressed),
// none changed, so every push compares every variable with what it last
// captured (ReplicatedOBJ::b_UpdateVarDatasets over the three datasets,
// under the kit's lock). Its peer: memcmp of the same variables' bytes
// against a copy, one call per variable. The two run in turns in one
// benchmark; the figure is the peer's time over the capture's (goal: the
// capture at most 3 times the peer's time, a figure of 0.33 or more).

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "common/compare.h"
#include "online/onl_classes.h"
#include "online/onl_replicated.h"
#include "online/onl_session.h"
#include "online/onl_vars.h"
#include "platform/netkit/netkit.h"
#include "platform/netkit/netkit_transport.h"

namespace {

constexpr u32 kObjects = 200;
constexpr u32 kVars = 20;

struct Object {
  u32 values[kVars] = {};
  u32 copy[kVars] = {};
  std::unique_ptr<ReplicatedOBJ> replica;
};

// Variable i: its type and compression code.
void Describe(u32 i, u32* type, u8* code) {
  static constexpr u8 kCodes[kVars] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 2, 2};
  *type = i < 12 ? ONL_kVarTypeInteger : ONL_kVarTypeFloat;
  *code = kCodes[i];
}

class Scene {
 public:
  Scene() {
    netkit::Settings s;
    s.memoryNetwork = &mo_Net;
    s.singleThreaded = true;
    ONL_KitSettings() = s;
    if (ONL_b_CreateSession("Bench") == 0) return;
    netkit::Facade* f = ONL_gpo_Facade;
    for (u32 o = 0; o < kObjects; ++o) {
      auto object = std::make_unique<Object>();
      for (u32 i = 0; i < kVars; ++i) {
        object->values[i] = i < 12 ? 1000 * o + i : std::bit_cast<u32>(0.25f * static_cast<f32>(i));
        object->copy[i] = object->values[i];
      }
      const netkit::Handle h = f->CreateObject(ONL_gu32_ReplicatedOBJClassId, -1);
      object->replica = std::make_unique<ReplicatedOBJ>(f, h);
      f->Lock();
      auto* ds = f->p_DatasetAs<ONL_tt_VarDataset>(h, Quazal::_DOC_ReplicatedOBJ::kStdVars);
      for (u32 i = 0; i < kVars && ds != nullptr; ++i) {
        ONL_tt_ScriptVar v;
        v.pu8_Address = reinterpret_cast<u8*>(&object->values[i]);
        v.u32_Size = 4;
        v.u32_Flags = ONL_kVarReliable;
        Describe(i, &v.u32_Type, &v.u8_Compression);
        ds->Vector().Append(ONL_BuildAIVar(v));
      }
      f->Unlock();
      if (ds == nullptr) return;
      mo_Objects.push_back(std::move(object));
    }
    mb_Ready = true;
  }
  ~Scene() {
    mo_Objects.clear();
    ONL_Shutdown();
    ONL_KitSettings() = netkit::Settings{};
  }
  bool mb_Ready = false;
  std::vector<std::unique_ptr<Object>> mo_Objects;

 private:
  netkit::MemoryNetwork mo_Net;
};

void BM_CaptureVsMemcmp(benchmark::State& state) {
  Scene scene;
  if (!scene.mb_Ready) {
    state.SkipWithError("no session");
    return;
  }
  u32 changed = 0;
  bench::RunPaired(
      state, 20,
      [&](int) {
        for (auto& o : scene.mo_Objects) changed += o->replica->b_UpdateVarDatasets() ? 1 : 0;
      },
      [&](int) {
        for (auto& o : scene.mo_Objects)
          for (u32 i = 0; i < kVars; ++i) changed += std::memcmp(&o->values[i], &o->copy[i], 4) != 0 ? 1 : 0;
        benchmark::ClobberMemory();
      });
  if (changed != 0) state.SkipWithError("a variable changed");
}
BENCHMARK(BM_CaptureVsMemcmp)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunAndCompare(
      argc, argv, {{"capture of 200 x 20 variables vs memcmp (goal >= 0.33)", "BM_CaptureVsMemcmp", ""}});
}
