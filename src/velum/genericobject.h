// Generic objects: named handles a package publishes on objects deep inside
// it (an element, an area, a keyframe), each holding a full link to its
// target. Property reads and writes on a generic object are served by the
// target (its binding's bind function answers the link's last object). A
// package keeps its generic objects in a table; the generic object server
// lists the tables of the loaded packages and finds an object by id or
// name, asking the tables in registration order (the first hit wins). The
// server answers from an index of ids (the first object of each id in that
// order), rebuilt after any table or registration change; an object's id
// is fixed once it is in a table.
#pragma once

#include "velum/fulllink.h"
#include "velum/namedobject.h"
#include "velum/singleton.h"

namespace velum {

class GenericObject : public NamedObject {
 public:
  VELUM_POOLED_BOUND_CLASS(GenericObject, GenericObject)
  // No properties of its own: everything goes to the link's target.
  static void InitBinding();
  FullLink& GetLink() { return m_link; }
  const FullLink& GetLink() const { return m_link; }
  // The target (null while the link is unresolved, after a report).
  EngineObject* GetTarget() const;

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
  void AddGenericObject(GenericObject* genericObject);
  UInt32 GetGenericObjectCount() const { return static_cast<UInt32>(m_genericObjects.size()); }
  GenericObject* GetGenericObject(UInt32 index) const;
  // The first object with the id, or null.
  GenericObject* Find(Id id) const;
  // Deletes every object.
  void Clear();
  // Counts every change of any table (the server's index follows it).
  static UInt32 GetGeneration() { return ms_generation; }
  Id GetId() const { return m_id; }
  void SetId(Id id) { m_id = id; }

 private:
  Vector<GenericObject*> m_genericObjects;
  Id m_id;
  static inline UInt32 ms_generation = 0;
};

class GenericObjectServer : public Singleton<GenericObjectServer> {
 public:
  GenericObjectServer() = default;
  ~GenericObjectServer() override { m_tables.release(); }
  VELUM_HEAP_CLASS()

  // Registers a table (not owned; no duplicate check).
  void AddTable(GenericObjectTable* table);
  // Removes the first entry of the table; a table not held is ignored.
  void RemoveTable(GenericObjectTable* table);
  UInt32 GetTableCount() const { return static_cast<UInt32>(m_tables.size()); }
  GenericObject* FindGenericObject(Id id) const;
  GenericObject* FindGenericObject(const char* genericObjectName) const;
  // The same search by scanning the tables in order (what the index answers).
  GenericObject* FindGenericObjectLinear(Id id) const;

 private:
  struct Slot {
    UInt32 m_id = 0;
    GenericObject* m_object = nullptr;
  };
  // Rebuilds the index when anything changed; false without memory.
  bool UpdateIndex() const;

  Vector<GenericObjectTable*> m_tables;
  // Open addressing, a power of two at least twice the object count; id 0 is free.
  mutable Vector<Slot> m_slots;
  mutable UInt32 m_indexGeneration = 0;
  mutable bool m_indexValid = false;
};

}  // namespace velum
