// Generic objects: named handles on objects reached through a full link,
// kept in a package's generic object table. Here: the objects with their
// link and the table that owns them; the server and the lookups come with
// the links.
#pragma once

#include "velum/fulllink.h"
#include "velum/namedobject.h"

namespace velum {

class GenericObject : public NamedObject {
 public:
  VELUM_POOLED_BOUND_CLASS(GenericObject, GenericObject)
  FullLink& GetLink() { return m_link; }
  const FullLink& GetLink() const { return m_link; }

 private:
  FullLink m_link;
};

class GenericObjectTable {
 public:
  GenericObjectTable() = default;
  GenericObjectTable(const GenericObjectTable&) = delete;
  GenericObjectTable& operator=(const GenericObjectTable&) = delete;
  virtual ~GenericObjectTable();
  VELUM_HEAP_CLASS()
  virtual void Accept(ConstVisitor& visitor) const { visitor.Visit(this); }
  virtual void Accept(Visitor& visitor) { visitor.Visit(this); }

  // Appends the object (owned from then on).
  void Add(GenericObject* object);
  UInt32 GetCount() const { return static_cast<UInt32>(m_objects.size()); }
  GenericObject* Get(UInt32 index) const { return index < m_objects.size() ? m_objects[index] : nullptr; }

 private:
  Vector<GenericObject*> m_objects;
};

}  // namespace velum
