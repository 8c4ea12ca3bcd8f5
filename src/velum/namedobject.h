// Named objects: engine objects with a parent (the owner: the package of an
// area, the area of an element ...) and an `Id` (the CRC-32 of the name;
// 0 = invalid). Materials, string resources and fonts are named objects;
// user data and action callers build on them.
#pragma once

#include "velum/engineobject.h"

namespace velum {

class NamedObject : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(NamedObject)
  static GenericPropertiesBinding ms_binding;  // ID (read only)
  static void InitBinding();

  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
  // Copies the other object's id (of a named object).
  void CopyFrom(const EngineObject& other) override;
  EngineObject* GetParent() const override { return m_parent; }
  void SetParent(EngineObject* parent) override { m_parent = parent; }

  Id GetId() const { return m_id; }
  void SetId(Id id) { m_id = id; }
  void SetName(const char* name) { m_id = Id(name); }

 private:
  EngineObject* m_parent = nullptr;
  Id m_id;
};

}  // namespace velum
