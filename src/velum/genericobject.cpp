#include "velum/genericobject.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(GenericObject, NamedObject)

GenericObjectTable::~GenericObjectTable() {
  for (GenericObject* object : m_objects) delete object;
  m_objects.release();
}

void GenericObjectTable::Add(GenericObject* object) {
  if (!VELUM_CHECK(object != 0)) return;
  if (!m_objects.push_back(object)) delete object;
}

}  // namespace velum
