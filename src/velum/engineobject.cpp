/*
 * Supplies the defaults that derived objects fall back on. Parent-chain walks go through the
 * virtual GetParent, and the generic property operations hand the call, together with this object,
 * to whatever binding the virtual GetPropertiesBinding answers. A class changes its behaviour by
 * overriding those two getters and need not repeat the operations.
 */
#include "velum/engineobject.h"

namespace velum {

ObjectTypeInfo Acceptor::Type("Acceptor", {});
ObjectTypeInfo EngineObject::Type("EngineObject", {&Acceptor::GetStaticType});
GenericPropertiesBinding EngineObject::ms_binding;

void EngineObject::CopyFrom(const EngineObject&) {}

void EngineObject::SetParent(EngineObject*) { VELUM_ASSERT(!"This method need to be overwritten!"); }

// The walk starts at the parent, so an object does not count as its own child.
bool EngineObject::IsChildOf(const EngineObject* parentObject) const {
  if (!VELUM_CHECK(parentObject != 0)) return false;
  // Iterative: a long chain costs no stack.
  for (const EngineObject* parent = GetParent(); parent != nullptr; parent = parent->GetParent())
    if (parent == parentObject) return true;
  return false;
}

EngineObject* EngineObject::FindAncestor(const ObjectTypeInfo* type) {
  for (EngineObject* object = this; object != nullptr; object = object->GetParent())
    if (object->GetType()->IsKindOf(type)) return object;
  return nullptr;
}

bool EngineObject::SetProperty(const GenericProperty& property, const AnonymousType& value, UInt32 override) {
  return GetPropertiesBinding()->SetProperty(property, value, override, this);
}

RefPtr<AnonymousType> EngineObject::GetProperty(const GenericProperty& property) {
  return GetPropertiesBinding()->GetProperty(property, this);
}

UInt32 EngineObject::GetOverride(const GenericProperty& property) {
  UInt32 code = StateOverride::NONE;
  GetPropertiesBinding()->GetOverride(property, code, this);
  return code;
}

bool EngineObject::ReleaseOverride(const GenericProperty& property) {
  return GetPropertiesBinding()->ReleaseOverride(property, this);
}

UInt32 EngineObject::GetPropertyFlags(const GenericProperty& property) {
  const Property* served = GetPropertiesBinding()->FindServingProperty(property, this);
  // Bit 0 tells a served property whose flags are 0 from no property: flags 0 answer 1, flags 4
  // answer 5, and no property answers 0.
  return served != nullptr ? served->GetFlags() | 1u : 0u;
}

}  // namespace velum
