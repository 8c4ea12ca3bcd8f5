/*
 * Answers a generic object's property access with its link's target, and finds generic objects by
 * id over every registered table. Tables and server share one static generation number: adding to,
 * clearing or destroying a table raises it, and the server compares it with the number noted at
 * its last rebuild. Registration changes clear a flag of the server instead. A lookup first brings
 * the index up to date, then probes it, and falls back to scanning the tables when it cannot use
 * the index.
 */
#include "velum/genericobject.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(GenericObject, NamedObject)

namespace {

EngineObject* BindGenericObjectTarget(EngineObject* object) { return static_cast<GenericObject*>(object)->GetTarget(); }

}  // namespace

void GenericObject::InitBinding() { ms_binding = GenericPropertiesBinding(nullptr, 0, BindGenericObjectTarget); }

EngineObject* GenericObject::GetTarget() const {
  // Only an unresolved link is reported. A resolved link can still answer null, when a step of its
  // path was not found.
  if (!VELUM_CHECK_AS(m_link.IsResolved(), "m_isResolved")) return nullptr;
  return m_link.GetLastObject();
}

GenericObjectTable::~GenericObjectTable() {
  Clear();
  ++ms_generation;
  m_genericObjects.release();
}

void GenericObjectTable::AddGenericObject(GenericObject* genericObject) {
  if (!VELUM_CHECK(genericObject != 0)) return;
  // The table owns the object even when it cannot store it: the object is then deleted, so a
  // caller must not rely on its pointer after the call.
  if (!VELUM_CHECK(m_genericObjects.size() < 0x7FFFFFFFu) || !m_genericObjects.push_back(genericObject))
    delete genericObject;
  ++ms_generation;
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
  // The index slots still point at the deleted objects; the new generation forces a rebuild before
  // the next lookup reads them.
  ++ms_generation;
}

void GenericObjectServer::AddTable(GenericObjectTable* table) {
  if (!VELUM_CHECK(table != 0)) return;
  m_tables.push_back(table);
  // The generation follows the contents of tables, not their registration, so the index has to be
  // dropped here by hand.
  m_indexValid = false;
}

void GenericObjectServer::RemoveTable(GenericObjectTable* table) {
  if (!VELUM_CHECK(table != 0)) return;
  // A table must be removed before it is destroyed, since a rebuild reads through these plain
  // pointers. One added twice stays registered once.
  for (std::size_t i = 0; i < m_tables.size(); ++i) {
    if (m_tables[i] != table) continue;
    m_tables.erase(i);
    m_indexValid = false;
    return;
  }
}

namespace {

// The mask keeps the low bits of the wrapped product. With mask 15, ids 1 and 17 both give slot 1,
// and the later one moves on to slot 2 if that is free.
UInt32 SlotOf(UInt32 id, std::size_t mask) { return static_cast<UInt32>((id * 0x9E3779B1u) & mask); }

}  // namespace

bool GenericObjectServer::UpdateIndex() const {
  if (m_indexValid && m_indexGeneration == GenericObjectTable::GetGeneration()) return true;
  // Cleared first, so that a failed reserve leaves the index invalid and the next lookup tries
  // again.
  m_indexValid = false;
  std::size_t count = 0;
  for (const GenericObjectTable* table : m_tables) count += table->GetGenericObjectCount();
  // Nine objects need 18 slots and get 32. At least half the slots stay free, which is what ends
  // every probe for an id that is not there.
  std::size_t size = 16;
  while (size < 2 * count) size *= 2;
  m_slots.clear();
  if (!m_slots.reserve(size)) return false;
  for (std::size_t i = 0; i < size; ++i) m_slots.push_back(Slot{});
  const std::size_t mask = size - 1;
  for (const GenericObjectTable* table : m_tables) {
    for (UInt32 i = 0; i < table->GetGenericObjectCount(); ++i) {
      GenericObject* object = table->GetGenericObject(i);
      const UInt32 id = object->GetId().GetValue();
      if (id == 0) continue;  // an invalid id is searched by scanning
      std::size_t slot = SlotOf(id, mask);
      while (m_slots[slot].m_id != 0 && m_slots[slot].m_id != id) slot = (slot + 1) & mask;
      if (m_slots[slot].m_id == 0) m_slots[slot] = Slot{id, object};  // the first of an id stays
    }
  }
  m_indexGeneration = GenericObjectTable::GetGeneration();
  m_indexValid = true;
  return true;
}

GenericObject* GenericObjectServer::FindGenericObject(Id id) const {
  // Id 0 marks a free slot, so an invalid id cannot be probed for.
  if (!id.IsValid() || !UpdateIndex()) return FindGenericObjectLinear(id);
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t slot = SlotOf(id.GetValue(), mask);; slot = (slot + 1) & mask) {
    if (m_slots[slot].m_id == id.GetValue()) return m_slots[slot].m_object;
    if (m_slots[slot].m_id == 0) return nullptr;
  }
}

GenericObject* GenericObjectServer::FindGenericObjectLinear(Id id) const {
  for (const GenericObjectTable* table : m_tables)
    if (GenericObject* object = table->Find(id)) return object;
  return nullptr;
}

GenericObject* GenericObjectServer::FindGenericObject(const char* genericObjectName) const {
  if (!VELUM_CHECK(genericObjectName != 0)) return nullptr;
  return FindGenericObject(Id(genericObjectName));
}

}  // namespace velum
