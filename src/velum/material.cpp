#include "velum/material.h"

namespace velum {

ObjectTypeInfo Material::Type("Material", {&NamedObject::GetStaticType});
MemoryPool<Material> Material::ms_pool(1, 0, nullptr);
GenericPropertiesBinding Material::ms_binding;
ObjectTypeInfo Texture::Type("Texture", {&EngineObject::GetStaticType});
// The host's texture objects: no recurrent size, not reserved, no label.
MemoryPool<Texture> Texture::ms_pool(0, 0, nullptr);
GenericPropertiesBinding Texture::ms_binding;

}  // namespace velum
