// Symmetry during routing. The store of mirrored twins comes with the
// symmetry instances; until then an instance whose symmetry is on is drawn
// once, without its twin.

#include "visual/k3d_render_list.h"
#include "visual/k3d_visual_instance.h"

void K3D_SymmetryData::Process(K3D_RenderList* list, K3D_GraphicInstance* instance) {
  (void)list;
  const auto* visual = dynamic_cast<const K3D_VisualInstance*>(instance);
  if (visual == nullptr || visual->mst_Symmetry.u32_Mode == 0) return;
  // No twin store yet: nothing to append.
}
