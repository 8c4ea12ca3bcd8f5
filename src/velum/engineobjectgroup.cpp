/*
 * Fans a generic property call out to the members and folds their answers into one. Writes and
 * releases count the members that took them, and the boolean forms are true when that count is not
 * zero. Reads compare the members and stop at the first difference. The class set is filled beside
 * the member list, so a new way of adding members has to update both.
 */
#include "velum/engineobjectgroup.h"

namespace velum {

ObjectTypeInfo EngineObjectGroup::Type("EngineObjectGroup", {&UserData::GetStaticType});
GenericPropertiesBinding EngineObjectGroup::ms_binding;

EngineObjectGroup::~EngineObjectGroup() { m_members.release(); }

void EngineObjectGroup::CopyFrom(const EngineObject& other) {
  if (const EngineObjectGroup* group = other.As<EngineObjectGroup>())
    CopyFrom(*group);
  else
    UserData::CopyFrom(other);
}

void EngineObjectGroup::CopyFrom(const EngineObjectGroup& other) {
  // A self-copy has to stop here, or the clear below would empty the very list the loop reads.
  if (&other == this) return;
  UserData::CopyFrom(other);
  m_members.clear();
  for (EngineObject* member : other.m_members) m_members.push_back(member);
  m_binding = other.m_binding;
  m_typeSet.Clear();
  for (std::size_t i = 0; i < other.m_typeSet.GetCount(); ++i) {
    const TypeSet::Entry& entry = other.m_typeSet.GetEntry(i);
    // One Add for each counted use: an entry with a usage of 3 is added three times.
    for (Int32 n = 0; n < entry.m_usage; ++n) m_typeSet.Add(entry.m_type);
  }
}

void EngineObjectGroup::AddMember(EngineObject* member) {
  if (!VELUM_CHECK(member != 0)) return;
  // The class is counted only when the push succeeded, so a failed push leaves the set without a
  // class for a member the list lacks.
  if (m_members.push_back(member)) m_typeSet.Add(member->GetType());
}

UInt32 EngineObjectGroup::SetPropertyCount(const GenericProperty& property, const AnonymousType& value,
                                           UInt32 override) {
  UInt32 accepted = 0;
  for (EngineObject* member : m_members)
    if (member->GetPropertyFlags(property) != 0 && member->SetProperty(property, value, override)) ++accepted;
  return accepted;
}

bool EngineObjectGroup::SetProperty(const GenericProperty& property, const AnonymousType& value, UInt32 override) {
  return SetPropertyCount(property, value, override) != 0;
}

RefPtr<AnonymousType> EngineObjectGroup::GetProperty(const GenericProperty& property) {
  RefPtr<AnonymousType> common;
  for (EngineObject* member : m_members) {
    // A member that does not serve the property is passed over, so it cannot spoil the value the
    // others share.
    if (member->GetPropertyFlags(property) == 0) continue;
    RefPtr<AnonymousType> value = member->GetProperty(property);
    if (!common) {
      common = value;
      continue;
    }
    if (!value || !value->IsEqual(*common)) return {};
  }
  return common;
}

UInt32 EngineObjectGroup::GetOverride(const GenericProperty& property) {
  UInt32 code = StateOverride::NONE;
  // Needed because NONE is also a real answer: members answering NONE and then SET must give
  // MIXED, and without this flag the preset NONE could not be told from a first member's code.
  bool first = true;
  for (EngineObject* member : m_members) {
    const UInt32 memberCode = member->GetOverride(property);
    if (first) {
      code = memberCode;
      first = false;
    } else if (memberCode != code) {
      return StateOverride::MIXED;
    }
  }
  return code;
}

UInt32 EngineObjectGroup::ReleaseOverrideCount(const GenericProperty& property) {
  UInt32 released = 0;
  for (EngineObject* member : m_members)
    if (member->GetOverride(property) == StateOverride::SET && member->ReleaseOverride(property)) ++released;
  return released;
}

bool EngineObjectGroup::ReleaseOverride(const GenericProperty& property) {
  return ReleaseOverrideCount(property) != 0;
}

}  // namespace velum
