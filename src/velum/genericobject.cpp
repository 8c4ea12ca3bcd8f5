#include "velum/genericobject.h"

namespace velum {

ObjectTypeInfo GenericObject::Type("GenericObject", {&NamedObject::GetStaticType});
MemoryPool<GenericObject> GenericObject::ms_pool(1, 0, nullptr);
GenericPropertiesBinding GenericObject::ms_binding;

GenericObjectTable::~GenericObjectTable() {
  for (GenericObject* object : m_objects) delete object;
  m_objects.release();
}

void GenericObjectTable::Add(GenericObject* object) {
  if (!VELUM_CHECK(object != 0)) return;
  if (!m_objects.push_back(object)) delete object;
}

}  // namespace velum
