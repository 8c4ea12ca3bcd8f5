// Visuals: what a visual instance shows, its meshes (geometries) and the
// gizmo table of the bones that deform it. Here only what the modifier base
// and the engine core need of them: a visual answers its mesh of an index and
// the mesh it shows now for an instance, frees its transient geometric data,
// and has a bounding volume, which the level-of-detail view queries measure.
// The renderer's geometry subsystem gives them their contents; with none
// built yet a visual has no mesh.
#pragma once

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"
#include "visual/k3d_geometric.h"

class BV_BoundingVolume;
class K3D_VisualInstance;

// The bone matrices a skeleton hands to the instances it deforms.
class K3D_GizmosArray : public MEM_Allocator_S {};

class K3D_visual : public MEM_Allocator_S {
 public:
  virtual ~K3D_visual() = default;
  // The visual's bounding volume (owned by the visual), or null.
  BV_BoundingVolume* mpo_BoundingVolume = nullptr;
  // The mesh of that level, or null.
  virtual K3D_geometric* GetGeometric(i32 index) {
    (void)index;
    return nullptr;
  }
  // The mesh the visual currently shows for the instance, or null.
  virtual K3D_geometric* GetCurGeometric(K3D_VisualInstance* instance) {
    (void)instance;
    return nullptr;
  }
  // Frees the visual's transient geometric data.
  virtual void CleanGeometricData() {}
};
