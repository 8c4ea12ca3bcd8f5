/*
 * Defines the type record and property binding of named objects; InitBinding fills the binding
 * from a table whose count of 2 includes the empty first record.
 */
#include "velum/namedobject.h"

namespace velum {

ObjectTypeInfo NamedObject::Type("NamedObject", {&EngineObject::GetStaticType});
GenericPropertiesBinding NamedObject::ms_binding;

namespace {

RefPtr<AnonymousType> GetNamedObjectId(EngineObject* object, const AnonymousType*) {
  return MakeValue(static_cast<NamedObject*>(object)->GetId());
}

const Property kNamedObjectRecords[] = {
    {},
    {genericproperty::ID, 0, GetNamedObjectId, nullptr},
};

}  // namespace

void NamedObject::InitBinding() { ms_binding = GenericPropertiesBinding(kNamedObjectRecords, 2); }

// Takes over the id but not the parent; an object that is not a NamedObject changes nothing.
void NamedObject::CopyFrom(const EngineObject& other) {
  if (const NamedObject* named = other.As<NamedObject>()) m_id = named->m_id;
}

}  // namespace velum
