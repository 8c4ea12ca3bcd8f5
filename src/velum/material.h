// Materials and textures as packages hold them. Here: the classes with
// their parents; texture sharing, sizes and the client's textures come with
// the materials.
#pragma once

#include "velum/namedobject.h"

namespace velum {

class Material : public NamedObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Material)
  static MemoryPool<Material> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  static GenericPropertiesBinding ms_binding;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
};

class Texture : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Texture)
  static MemoryPool<Texture> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  static GenericPropertiesBinding ms_binding;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
};

}  // namespace velum
