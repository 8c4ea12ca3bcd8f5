/*
 * Keeps named parameters in a container that comes into being with the first write, and reads them
 * back by exact variant type. Writes pass through CreateContainer, reads of a typed value through
 * FindTyped. Copying an object walks the source's items and feeds each value through
 * CopyParameterValue and AddParameter, so that no link ends up shared between two objects.
 */
#include "velum/userdata.h"

#include "velum/area.h"
#include "velum/element.h"
#include "velum/fulllink.h"

namespace velum {

ObjectTypeInfo UserData::Type("UserData", {&NamedObject::GetStaticType});
MemoryPool<UserData> UserData::ms_pool(1, 0, nullptr);

// The container stays null until something is added or reserved, and deleting null does nothing.
UserData::~UserData() { delete m_data; }

bool CopyParameterValue(const Variant& from, Variant& to) {
  if (!Variant::IsFullLinkType(from.GetVariableType())) {
    to.Set(from);
    return true;
  }
  // A null link is valid input: the copy stays null too, and the target still takes on the link's
  // variant type.
  FullLink* link = from.GetAnyFullLink();
  FullLink* copy = nullptr;
  if (link != nullptr) {
    copy = new FullLink();
    if (!VELUM_CHECK_AS(copy != 0, "newFullLink != 0")) return false;
    copy->CopyFrom(*link);
  }
  // The default branch takes whatever link type is neither area nor element, so a new full link
  // type needs a case of its own here.
  switch (from.GetVariableType()) {
    case Variant::TYPE_AREA_FULL_LINK: to.SetAreaFullLink(copy); break;
    case Variant::TYPE_ELEMENT_FULL_LINK: to.SetElementFullLink(copy); break;
    default: to.SetKeyframeFullLink(copy); break;
  }
  return true;
}

// Copying from itself must stop early, because the loop would otherwise add to the container it is
// walking. Nothing here removes parameters that this object already holds.
void UserData::CopyFrom(const EngineObject& other) {
  NamedObject::CopyFrom(other);
  const UserData* from = other.As<UserData>();
  if (from == nullptr || from == this) return;
  for (UInt32 i = 0; i < from->GetNbParameters(); ++i) {
    const UserDataItem* item = from->GetParameter(i);
    if (item == nullptr) continue;
    // A link parameter is owned by its item: the copy gets a link of its own.
    Variant value;
    // A value that can't be copied is skipped, and the remaining parameters are still copied.
    if (!CopyParameterValue(item->m_variant, value)) continue;
    AddParameter(item->m_nameId, value);
  }
}

// Asking without a container trips the check. Loops bounded by GetNbParameters never get here in
// that state, since the count is then 0.
UserDataItem* UserData::GetParameter(UInt32 index) const {
  if (!VELUM_CHECK(m_data != 0)) return nullptr;
  return m_data->GetParameter(index);
}

bool UserData::CreateContainer() {
  if (m_data == nullptr) m_data = new VariantContainer();
  return VELUM_CHECK(m_data != 0);
}

void UserData::AddParameter(Id nameId, const Variant& variant) {
  if (!CreateContainer()) return;
  m_data->Set(nameId, variant);
}

// A count of 0 returns before CreateContainer, so an object without parameters doesn't gain an
// empty container.
void UserData::ReserveParameters(UInt32 count) {
  if (count == 0 || !CreateContainer()) return;
  m_data->Reserve(count);
}

const Variant* UserData::FindTyped(Id nameId, UInt32 variableType) const {
  const Variant* variant = FindParameter(nameId);
  return variant != nullptr && variant->GetVariableType() == variableType ? variant : nullptr;
}

bool UserData::GetInt(Id nameId, Int32& out) const {
  const Variant* v = FindTyped(nameId, Variant::TYPE_INT32);
  if (v == nullptr) return false;
  out = v->GetInt32();
  return true;
}

bool UserData::GetFloat(Id nameId, Float32& out) const {
  const Variant* v = FindTyped(nameId, Variant::TYPE_FLOAT32);
  if (v == nullptr) return false;
  out = v->GetFloat32();
  return true;
}

bool UserData::GetBool(Id nameId, bool& out) const {
  const Variant* v = FindTyped(nameId, Variant::TYPE_BOOL);
  if (v == nullptr) return false;
  out = v->GetBool();
  return true;
}

bool UserData::GetString(Id nameId, String& out) const {
  const Variant* v = FindTyped(nameId, Variant::TYPE_STRING);
  if (v == nullptr) return false;
  // A string variant may hold a null pointer. That still counts as found and gives an empty
  // string.
  const String* text = v->GetString();
  if (text != nullptr)
    out = *text;
  else
    out.Clear();
  return true;
}

// Hands out the stored link whether or not it is resolved. The link remains the item's, so the
// caller must not delete it.
bool UserData::GetAreaLink(Id nameId, FullLink*& out) const {
  const Variant* v = FindTyped(nameId, Variant::TYPE_AREA_FULL_LINK);
  if (v == nullptr || v->GetAreaFullLink() == nullptr) return false;
  out = v->GetAreaFullLink();
  return true;
}

// Needs a resolved link with a target; in every other case the result is false and out keeps its
// old value.
bool UserData::GetArea(Id nameId, Area*& out) const {
  const Variant* v = FindTyped(nameId, Variant::TYPE_AREA_FULL_LINK);
  if (v == nullptr || v->GetAreaFullLink() == nullptr || !v->GetAreaFullLink()->IsResolved()) return false;
  Area* area = v->GetAreaFullLink()->GetTargetArea();
  if (area == nullptr) return false;
  out = area;
  return true;
}

bool UserData::GetElement(Id nameId, Element*& out) const {
  const Variant* v = FindTyped(nameId, Variant::TYPE_ELEMENT_FULL_LINK);
  if (v == nullptr || v->GetElementFullLink() == nullptr || !v->GetElementFullLink()->IsResolved()) return false;
  Element* element = v->GetElementFullLink()->GetTargetElement();
  if (element == nullptr) return false;
  out = element;
  return true;
}

}  // namespace velum
