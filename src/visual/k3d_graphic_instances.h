// Graphic instances: what the renderer draws for a modifier of an object.
// Here only the least the engine core needs of them: the instance classes
// whose class pools the engine creates at start and releases at the end.
// The renderer's geometry subsystem gives them their contents.
#pragma once

#include "base/containers/mem_pool_allocator.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class K3D_visual;
class BV_BoundingVolume;

class K3D_BasicGraphicInstance;

class K3D_GraphicInstance {
 public:
  K3D_GraphicInstance() = default;
  // The operations the skeleton uses on its bounds instance: the volume (a
  // reference is added, the previous one released) and the matrix.
  static void SetBV(K3D_BasicGraphicInstance* instance, BV_BoundingVolume* volume);
  static void SetMatrix(K3D_BasicGraphicInstance* instance, const MTH_tt_TrMatrix* matrix);
  // Unlinks the instance from the scene's sectors and releases its bounding
  // volume; with no scene or volume yet there is nothing to release.
  virtual ~K3D_GraphicInstance() = default;

  // The sectors the scene links the instance into
  // (K3D_Scene::RegisterInstanceVisibility); a count of 0: not linked.
  static constexpr u32 kMaxSectors = 8;
  u16 mau16_Sectors[kMaxSectors] = {};
  u8 mu8_SectorCount = 0;
};

// A plain instance with nothing to draw: a bounding volume and a matrix.
class K3D_BasicGraphicInstance : public K3D_GraphicInstance, public MEM_PoolAllocator_S<K3D_BasicGraphicInstance> {
 public:
  using MEM_PoolAllocator_S<K3D_BasicGraphicInstance>::operator new;
  using MEM_PoolAllocator_S<K3D_BasicGraphicInstance>::operator delete;

  K3D_BasicGraphicInstance() = default;
  // Releases the instance's reference to its volume.
  ~K3D_BasicGraphicInstance() override;
  K3D_BasicGraphicInstance(const K3D_BasicGraphicInstance&) = delete;
  K3D_BasicGraphicInstance& operator=(const K3D_BasicGraphicInstance&) = delete;

  BV_BoundingVolume* mpo_BV = nullptr;  // one reference held
  MTH_tt_TrMatrix mst_Matrix{};
};



// An instance of a visual.
class K3D_VisualInstance : public K3D_GraphicInstance, public MEM_PoolAllocator_S<K3D_VisualInstance> {
 public:
  using MEM_PoolAllocator_S<K3D_VisualInstance>::operator new;
  using MEM_PoolAllocator_S<K3D_VisualInstance>::operator delete;

  K3D_visual* mpo_Visual = nullptr;  // what the instance shows, or null
};

// A shadow caster: visual/k3d_shadow_instance.h.
class K3D_ShadowInstance;

// A light.
class K3D_LightInstance : public K3D_GraphicInstance, public MEM_PoolAllocator_S<K3D_LightInstance> {
 public:
  using MEM_PoolAllocator_S<K3D_LightInstance>::operator new;
  using MEM_PoolAllocator_S<K3D_LightInstance>::operator delete;
};

// A movie surface drawn inside the scene. The movie subsystem owns this class
// and gives it its contents; the engine only creates and releases its pool.
class K3D_FlashInstance : public K3D_GraphicInstance, public MEM_PoolAllocator_S<K3D_FlashInstance> {
 public:
  using MEM_PoolAllocator_S<K3D_FlashInstance>::operator new;
  using MEM_PoolAllocator_S<K3D_FlashInstance>::operator delete;
};
