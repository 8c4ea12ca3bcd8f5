#include "velum/material.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(Material, NamedObject)
ObjectTypeInfo Texture::Type("Texture", {&EngineObject::GetStaticType});
// The host's texture objects: no recurrent size, not reserved, no label.
MemoryPool<Texture> Texture::ms_pool(0, 0, nullptr);
GenericPropertiesBinding Texture::ms_binding;

}  // namespace velum
