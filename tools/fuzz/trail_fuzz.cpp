// libFuzzer target: the trail generator's record (".trg", every mode and
// version). A loaded trail is after-loaded, reinitialised, applied for a few
// frames with the mode's script inputs, drawn into memory of its own and let
// go.

#include <vector>

#include "base/timer/tim_frame_timer.h"
#include "fuzz/engine_fuzz_env.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/effects/trg_modifier.h"

namespace {

void TrailFuzzFrames(TRG* t) {
  for (int frame = 0; frame < 4; ++frame) {
    TIM_gf_DT = 1.0f / 60.0f;
    MTH_tt_Vector3 at = {static_cast<f32>(frame), 0.0f, 0.0f};
    if (t->pt_Rectangles() != nullptr) {
      t->IFVSetv(10, &at);
      t->Rect_Create();
    }
    if (t->pt_Skid() != nullptr) {
      t->IFVSetv(20, &at);
      t->IFVSeti(21, frame == 0 ? 1 : -1);
      t->Skid_Update();
    }
    t->ApplyAlways();
    K3D_TRG& r = t->mo_Renderer;
    if (r.u32_Count() == 0) continue;
    std::vector<TRG_tt_Vertex> vertices(r.mu32_VertexCount);
    std::vector<u16> indices(r.mu32_IndexCount + 1);
    TRG_p_VBdata out;
    out.pst_Vertices = vertices.data();
    out.pu16_Indices = indices.data();
    r.Write(out);
  }
  TIM_gf_DT = 0.0f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return enginefuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadEntry(data, size, &TRG::p_Callback_LoadTRG, [](void* p) {
    auto* t = static_cast<TRG*>(p);
    t->AfterLoading();
    t->Reinit();
    TrailFuzzFrames(t);
    t->Destroy(1, 0);
  });
  return 0;
}
