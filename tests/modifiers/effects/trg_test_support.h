// The trail fixture: the particle fixture's world, loader and owners, trails
// of a mode on an owner (destroyed with the fixture), and the vertices and
// indices the trail renderer writes for the current frame, captured into
// memory of the test's own.
#pragma once

#include <vector>

#include "modifiers/effects/par_test_support.h"
#include "modifiers/effects/trg_modifier.h"

namespace trgtest {

struct Frame {
  u32 u32_Count = 0;  // what the fill's count step answered
  std::vector<TRG_tt_Vertex> vertices;
  std::vector<u16> indices;
};

class TrgTest : public partest::ParTest {
 protected:
  void TearDown() override {
    for (TRG* t : mo_Trails) t->Destroy(1, 0);
    mo_Trails.clear();
    partest::ParTest::TearDown();
  }
  // A trail of the mode on the owner (a new one at the origin when null);
  // `configure` sets the mode record before the Reinit.
  template <class Configure>
  TRG* Trail(u32 mode, Configure configure, OBJ* owner = nullptr) {
    auto* t = new TRG;
    t->mpo_Owner = owner != nullptr ? owner : Owner();
    t->SetMode(mode);
    configure(*t);
    t->Reinit();
    mo_Trails.push_back(t);
    return t;
  }
  TRG* Trail(u32 mode) {
    return Trail(mode, [](TRG&) {});
  }
  // The renderer's counts, then the vertices and indices of this frame.
  static Frame Capture(TRG* t) {
    K3D_TRG& r = t->mo_Renderer;
    Frame f;
    f.u32_Count = r.u32_Count();
    if (f.u32_Count == 0) return f;
    f.vertices.resize(r.mu32_VertexCount);
    f.indices.resize(r.mu32_IndexCount);
    TRG_p_VBdata out;
    out.pst_Vertices = f.vertices.data();
    out.pu16_Indices = f.indices.empty() ? nullptr : f.indices.data();
    r.Write(out);
    return f;
  }
  // One apply of the trail with that frame time.
  static void Step(TRG* t, f32 dt = 1.0f / 60.0f) {
    TIM_gf_DT = dt;
    t->ApplyAlways();
  }

  std::vector<TRG*> mo_Trails;
};

}  // namespace trgtest
