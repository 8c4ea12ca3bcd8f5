// Render lists and render contexts of the renderer.
#pragma once

#include "base/containers/too_vector.h"
#include "driver/grd_render_context.h"
#include "platform/sys/types.h"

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

// A render context. Constructing one builds only the embedded driver context
// (all of its members zero); the renderer sets the context's own members
// when it hands a context out of its context stack, so they keep whatever
// the storage held until then.
class K3D_RenderContext {
 public:
  K3D_RenderContext() {}  // NOLINT: the own members are left as the storage holds them on purpose

  GRD_RenderContext st_Driver;
  u32 u32_Flags;
};
