// A camera effect owned by the engine: the engine's camera-effect list
// (ViD::mst_CamFXList) holds them and deletes them through this base when it
// is cleared. The camera orders scripts drive (modifiers/scene) derive from
// it, so it sits below them.
#pragma once

#include "base/memory/memory_arena.h"

class ViD_CamFX : public MEM_Allocator_S {
 public:
  ViD_CamFX() = default;
  ViD_CamFX(const ViD_CamFX&) = default;
  ViD_CamFX& operator=(const ViD_CamFX&) = default;
  virtual ~ViD_CamFX() = default;
};
