#include "velum/genericobject.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(GenericObject, NamedObject)

namespace {

EngineObject* BindGenericObjectTarget(EngineObject* object) { return static_cast<GenericObject*>(object)->GetTarget(); }

}  // namespace

void GenericObject::InitBinding() { ms_binding = GenericPropertiesBinding(nullptr, 0, BindGenericObjectTarget); }

EngineObject* GenericObject::GetTarget() const {
  if (!VELUM_CHECK_AS(m_link.IsResolved(), "m_isResolved")) return nullptr;
  return m_link.GetLastObject();
}

GenericObjectTable::~GenericObjectTable() {
  Clear();
  m_genericObjects.release();
}

void GenericObjectTable::AddGenericObject(GenericObject* genericObject) {
  if (!VELUM_CHECK(genericObject != 0)) return;
  if (!VELUM_CHECK(m_genericObjects.size() < 0x7FFFFFFFu) || !m_genericObjects.push_back(genericObject))
    delete genericObject;
}

GenericObject* GenericObjectTable::GetGenericObject(UInt32 index) const {
  if (!VELUM_CHECK(index < UInt32(m_genericObjects.size()))) return nullptr;
  return m_genericObjects[index];
}

GenericObject* GenericObjectTable::Find(Id id) const {
  for (GenericObject* object : m_genericObjects)
    if (object->GetId() == id) return object;
  return nullptr;
}

void GenericObjectTable::Clear() {
  for (GenericObject* object : m_genericObjects) delete object;
  m_genericObjects.clear();
}

void GenericObjectServer::AddTable(GenericObjectTable* table) {
  if (!VELUM_CHECK(table != 0)) return;
  m_tables.push_back(table);
}

void GenericObjectServer::RemoveTable(GenericObjectTable* table) {
  if (!VELUM_CHECK(table != 0)) return;
  for (std::size_t i = 0; i < m_tables.size(); ++i) {
    if (m_tables[i] != table) continue;
    m_tables.erase(i);
    return;
  }
}

GenericObject* GenericObjectServer::FindGenericObject(Id id) const {
  for (const GenericObjectTable* table : m_tables)
    if (GenericObject* object = table->Find(id)) return object;
  return nullptr;
}

GenericObject* GenericObjectServer::FindGenericObject(const char* genericObjectName) const {
  if (!VELUM_CHECK(genericObjectName != 0)) return nullptr;
  return FindGenericObject(Id(genericObjectName));
}

}  // namespace velum
