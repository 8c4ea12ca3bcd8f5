// Render lists of the renderer (the render contexts are in
// k3d_render_context.h).
#pragma once

#include "base/containers/too_vector.h"
#include "platform/sys/types.h"
#include "visual/k3d_render_context.h"

class K3D_GraphicInstance;

// A polymorphic list of graphic instances to draw; a new list holds none.
class K3D_RenderList {
 public:
  K3D_RenderList() = default;
  virtual ~K3D_RenderList() = default;
  K3D_RenderList(const K3D_RenderList&) = delete;
  K3D_RenderList& operator=(const K3D_RenderList&) = delete;

  // 1 when the list holds no instance, else 0.
  u32 b_IsEmpty() const { return mo_Instances.u32_GetCount() == 0 ? 1u : 0u; }
  // The instance at `index`; the index must be below the count (not tested).
  K3D_GraphicInstance* po_GetInstance(u32 index) const { return mo_Instances[index]; }

  TOOvector<K3D_GraphicInstance*> mo_Instances;
};
