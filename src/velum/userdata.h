// User data: named objects with named, typed parameters (`UserDataItem`s of
// a `VariantContainer`, created on the first parameter and owned). The
// typed getters answer false, without creating the container, when the
// parameter is missing or holds another variant type; nothing converts.
#pragma once

#include "velum/namedobject.h"
#include "velum/variantcontainer.h"

namespace velum {

class Area;
class Element;

// Copies a parameter value; a full link becomes a new link of its own (a
// link belongs to the one item that holds it). False when there was no
// memory for the link.
bool CopyParameterValue(const Variant& from, Variant& to);

class UserData : public NamedObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(UserData)
  static MemoryPool<UserData> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)

  UserData() = default;
  ~UserData() override;
  ObjectTypeInfo* GetType() const override { return &Type; }
  // The id, then the parameters (copied item by item, links as new links).
  void CopyFrom(const EngineObject& other) override;

  UInt32 GetNbParameters() const { return m_data != nullptr ? m_data->GetParameterCount() : 0; }
  UserDataItem* GetParameter(UInt32 index) const;
  bool HasParameter(Id nameId) const { return m_data != nullptr && m_data->Contains(nameId); }
  const Variant* FindParameter(Id nameId) const { return m_data != nullptr ? m_data->Find(nameId) : nullptr; }
  void AddParameter(Id nameId, const Variant& variant);
  void ReserveParameters(UInt32 count);
  const VariantContainer* GetContainer() const { return m_data; }

  bool GetInt(Id nameId, Int32& out) const;
  bool GetFloat(Id nameId, Float32& out) const;
  bool GetBool(Id nameId, bool& out) const;
  bool GetString(Id nameId, String& out) const;
  bool GetAreaLink(Id nameId, FullLink*& out) const;
  bool GetArea(Id nameId, Area*& out) const;
  bool GetElement(Id nameId, Element*& out) const;
  bool GetInt(const char* name, Int32& out) const { return GetInt(Id(name), out); }
  bool GetFloat(const char* name, Float32& out) const { return GetFloat(Id(name), out); }
  bool GetBool(const char* name, bool& out) const { return GetBool(Id(name), out); }
  bool GetString(const char* name, String& out) const { return GetString(Id(name), out); }
  bool GetAreaLink(const char* name, FullLink*& out) const { return GetAreaLink(Id(name), out); }
  bool GetArea(const char* name, Area*& out) const { return GetArea(Id(name), out); }
  bool GetElement(const char* name, Element*& out) const { return GetElement(Id(name), out); }

 private:
  // The parameter when it holds the given variant type, else null.
  const Variant* FindTyped(Id nameId, UInt32 variableType) const;
  bool CreateContainer();

  VariantContainer* m_data = nullptr;
};

}  // namespace velum
