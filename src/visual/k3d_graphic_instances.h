// Graphic instances: what the renderer draws for a modifier of an object.
// The plain and visual instances, shadow casters and lights have their own
// headers (k3d_graphic_instance.h, k3d_visual_instance.h,
// k3d_shadow_instance.h, k3d_light.h); the movie surface is here in its
// least form: the class whose pool the engine creates at start and releases
// at the end.
#pragma once

#include "base/containers/mem_pool_allocator.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_light.h"
#include "visual/k3d_visual_instance.h"

// A shadow caster: visual/k3d_shadow_instance.h.
class K3D_ShadowInstance;

// A light: visual/k3d_light.h.

// A movie surface drawn inside the scene. The movie subsystem owns this class
// and gives it its contents; the engine only creates and releases its pool.
class K3D_FlashInstance : public K3D_GraphicInstance, public MEM_PoolAllocator_S<K3D_FlashInstance> {
 public:
  using MEM_PoolAllocator_S<K3D_FlashInstance>::operator new;
  using MEM_PoolAllocator_S<K3D_FlashInstance>::operator delete;
  K3D_FlashInstance() : K3D_GraphicInstance(0) {}
};
