// Materials and textures as packages hold them. Here: the classes with
// their parents; texture sharing, sizes and the client's textures come with
// the materials.
#pragma once

#include "velum/namedobject.h"

namespace velum {

class Material : public NamedObject {
 public:
  VELUM_POOLED_BOUND_CLASS(Material, Material)
};

class Texture : public EngineObject {
 public:
  VELUM_POOLED_BOUND_CLASS(Texture, Texture)
};

}  // namespace velum
