// The UI manager's per-frame update (a frame test links a recording version
// in place of this file's).

#include "ui/vlm_manager.h"
#include "velum/engine.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_display.h"

void VLM_Manager::Update(f32 seconds) {
  if (mb_Active == 0) return;
  mf32_AccumulatedTime += seconds * 1000.0f;
  DeliverInput();
  const K3D_2DRenderer* renderer = K3D_gpo_Display != nullptr ? K3D_po_Get2DRenderer(K3D_gpo_Display) : nullptr;
  const u32 at30fps = renderer != nullptr ? renderer->Is30fps() : 0u;
  const u32 keep = renderer != nullptr ? renderer->IsHoldFrame() : 0u;
  if (at30fps != 0 && keep == 0 && mb_ForcedRedraw == 0) return;
  const i32 elapsed = static_cast<i32>(mf32_AccumulatedTime);
  if (mpo_Engine != nullptr) mpo_Engine->GetPageStack().Update(elapsed);
  mi32_LastElapsed = elapsed;
  ++mu32_Updates;
  mf32_AccumulatedTime = 0.0f;
}
