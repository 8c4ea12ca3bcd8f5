// A set of engine objects seen as one in generic property access: a set
// goes to every member that serves the property, a get answers the value
// the members share. The group does not own its members.
#pragma once

#include "velum/userdata.h"

namespace velum {

class EngineObjectGroup : public UserData {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(UserData)
  VELUM_HEAP_CLASS()
  static GenericPropertiesBinding ms_binding;  // no properties of its own

  EngineObjectGroup() = default;
  ~EngineObjectGroup() override;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
  // The user data, then the members, the binding table and the class set.
  void CopyFrom(const EngineObjectGroup& other);
  void CopyFrom(const EngineObject& other) override;

  // The number of members that accepted.
  bool SetProperty(const GenericProperty& property, const AnonymousType& value,
                   UInt32 override = StateOverride::NONE) override;
  UInt32 SetPropertyCount(const GenericProperty& property, const AnonymousType& value,
                          UInt32 override = StateOverride::NONE);
  // The value every serving member gives, or none.
  RefPtr<AnonymousType> GetProperty(const GenericProperty& property) override;
  // The members' common code; MIXED when they differ; NONE for an empty group.
  UInt32 GetOverride(const GenericProperty& property) override;
  bool ReleaseOverride(const GenericProperty& property) override;
  UInt32 ReleaseOverrideCount(const GenericProperty& property);

  void AddMember(EngineObject* member);
  UInt32 GetMemberCount() const { return static_cast<UInt32>(m_members.size()); }
  EngineObject* GetMember(UInt32 index) const { return index < m_members.size() ? m_members[index] : nullptr; }
  const TypeSet& GetTypeSet() const { return m_typeSet; }

 private:
  Vector<EngineObject*> m_members;
  GenericPropertiesBinding m_binding;
  TypeSet m_typeSet;
};

}  // namespace velum
