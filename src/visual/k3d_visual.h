// A visual: something the renderer can draw (a mesh, a level-of-detail set
// of meshes, ...). Here only what the engine core reads of it today: its
// bounding volume, which the level-of-detail view queries measure. The
// renderer subsystem gives visuals their geometry and loading.
#pragma once

#include "base/memory/memory_arena.h"

class BV_BoundingVolume;

class K3D_visual : public MEM_Allocator_S {
 public:
  // The visual's bounding volume (owned by the visual), or null.
  BV_BoundingVolume* mpo_BoundingVolume = nullptr;
};
