#include "velum/engineobject.h"

namespace velum {

ObjectTypeInfo Acceptor::Type("Acceptor", {});
ObjectTypeInfo EngineObject::Type("EngineObject", {&Acceptor::GetStaticType});
GenericPropertiesBinding EngineObject::ms_binding;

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
  return served != nullptr ? served->GetFlags() | 1u : 0u;
}

}  // namespace velum
