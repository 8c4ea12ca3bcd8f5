/*
 * Routes reads, writes and override queries of a property to the binding that serves it. A binding
 * first looks in its own map by property id; on a miss it asks its bind function for a related
 * object and repeats the request there, so a request can pass along a chain of objects. Override
 * functions run as the calls return, on the objects that delegated. Classes register their
 * bindings in one process-wide registry, and Initialize then copies properties and functions from
 * base to derived bindings, once until the inheritance is reset.
 */
#include "velum/genericproperties.h"

#include "velum/engineobject.h"

namespace velum {
namespace {

struct ClassBinding {
  const ObjectTypeInfo* type;
  GenericPropertiesBinding* binding;
};

struct BindingRegistry {
  ClassBinding entries[VELUM_MAX_CLASSID] = {};
  UInt32 count = 0;
  bool inheritanceDone = false;
};

BindingRegistry& Bindings() {
  // Constant initialization makes the registry usable from static initializers of other source
  // files, whatever their order.
  static constinit BindingRegistry registry;
  return registry;
}

// Matches the exact class only; FindClassBinding adds the walk to the bases.
GenericPropertiesBinding* OwnBinding(const ObjectTypeInfo* type) {
  BindingRegistry& r = Bindings();
  for (UInt32 i = 0; i < r.count; ++i)
    if (r.entries[i].type == type) return r.entries[i].binding;
  return nullptr;
}

}  // namespace

AnonymousType::ObjectTypeInfo* Property::GetType() const {
  const GenericPropertyDefinition* d = GetPropertyDefinition(m_id);
  return d != nullptr ? d->valueType : nullptr;
}

void Property::Set(EngineObject* object, const AnonymousType& value, const AnonymousType* parameter) const {
  // The types must be identical: a value of a derived type is refused as well. Any failed check
  // leaves the object untouched.
  if (!VELUM_CHECK(GetType() == value.GetType())) return;
  if (!VELUM_CHECK_AS(IsValidParameter(m_id, parameter), "IsValidParameter(parameter)")) return;
  if (!VELUM_CHECK(m_setter != 0)) return;
  m_setter(object, value, parameter);
}

RefPtr<AnonymousType> Property::Get(EngineObject* object, const AnonymousType* parameter) const {
  if (!VELUM_CHECK_AS(IsValidParameter(m_id, parameter), "IsValidParameter(parameter)")) return {};
  if (!VELUM_CHECK(m_getter != 0)) return {};
  return m_getter(object, parameter);
}

GenericPropertiesBinding::GenericPropertiesBinding(const Property* records, UInt32 recordCount,
                                                   BindFunction bindFunction,
                                                   SetOverrideFunction setOverrideFunction,
                                                   GetOverrideFunction getOverrideFunction)
    : m_bindFunction(bindFunction),
      m_setOverrideFunction(setOverrideFunction),
      m_getOverrideFunction(getOverrideFunction) {
  for (UInt32 i = 0; i < recordCount; ++i)
    if (records[i].GetId() != 0) AddProperty(&records[i]);
}

void GenericPropertiesBinding::AddProperty(const Property* propertyObject) {
  if (!VELUM_CHECK(propertyObject != 0)) return;
  if (!VELUM_CHECK(genericproperty::IsValid(propertyObject->GetId()))) return;
  if (!VELUM_CHECK(m_map[propertyObject->GetId()] == 0)) return;
  // Only the pointer is kept, so the property must outlive this binding, its copies and the
  // derived bindings that inherit it. The first property of an id stays; a second one is reported
  // and not counted.
  m_map[propertyObject->GetId()] = propertyObject;
  ++m_propertyCount;
  const UInt32 flags = propertyObject->GetFlags();
  if ((flags & Property::MARKED) != 0) ++m_markedCount;
  if ((flags & Property::IS_INTERPOLABLE) != 0) ++m_interpolableCount;
}

// Compares by id, not by pointer: another property object with the same id also answers true.
bool GenericPropertiesBinding::HasProperty(const Property* propertyObject) const {
  if (!VELUM_CHECK(propertyObject != 0)) return false;
  if (!VELUM_CHECK(genericproperty::IsValid(propertyObject->GetId()))) return false;
  return m_map[propertyObject->GetId()] != nullptr;
}

void GenericPropertiesBinding::CopyFunctions(const GenericPropertiesBinding& base) {
  // A class's own function stays when the base has one as well (reported).
  if (base.m_bindFunction != nullptr && VELUM_CHECK(m_bindFunction == 0)) m_bindFunction = base.m_bindFunction;
  if (base.m_setOverrideFunction != nullptr && VELUM_CHECK(m_setOverrideFunction == 0))
    m_setOverrideFunction = base.m_setOverrideFunction;
  if (base.m_getOverrideFunction != nullptr && VELUM_CHECK(m_getOverrideFunction == 0))
    m_getOverrideFunction = base.m_getOverrideFunction;
}

const Property* GenericPropertiesBinding::FindProperty(const GenericProperty& property) const {
  if (!VELUM_CHECK(genericproperty::IsValid(genericproperty::Type(property.m_propertyId)))) return nullptr;
  return m_map[property.m_propertyId];
}

EngineObject* GenericPropertiesBinding::BoundObject(const GenericProperty& property, EngineObject* object) const {
  EngineObject* related = m_bindFunction != nullptr ? m_bindFunction(object) : nullptr;
  // Callers come here after FindProperty missed, so the map entry is null and the assertion fails
  // on purpose: that is the report.
  if (related == nullptr && property.m_silent == 0) VELUM_ASSERT(m_map[property.m_propertyId] != 0);
  return related;
}

bool GenericPropertiesBinding::SetProperty(const GenericProperty& property, const AnonymousType& value,
                                           UInt32 override, EngineObject* object) const {
  if (const Property* prop = FindProperty(property)) {
    if (!VELUM_CHECK(prop->GetFlags() & Property::HAS_WRITE_ACCESS)) return false;
    // An interpolable property needs an override code other than NONE, and one that is not
    // interpolable needs exactly NONE.
    VELUM_ASSERT((!!(prop->GetFlags() & Property::IS_INTERPOLABLE)) != (override == StateOverride::NONE));
    if (!VELUM_CHECK(property.m_parameter.GetPtr() != 0)) return false;
    if (property.m_component == COMPONENT_NONE) {
      prop->Set(object, value, property.m_parameter.GetPtr());
      return true;
    }
    // A single component is written by reading the whole value, changing that part and setting the
    // whole again, so the property must be readable too.
    if (!VELUM_CHECK(prop->GetFlags() & Property::HAS_READ_ACCESS)) return false;
    RefPtr<AnonymousType> whole = prop->Get(object, property.m_parameter.GetPtr());
    if (!whole) return false;
    SetComponent(*whole, property.m_component, value);
    prop->Set(object, *whole, property.m_parameter.GetPtr());
    return true;
  }
  // FindProperty answers null both for an invalid id and for a property not held here; only the
  // second may be passed on.
  if (!genericproperty::IsValid(property.m_propertyId)) return false;
  EngineObject* related = BoundObject(property, object);
  if (related == nullptr) {
    return false;
  }
  const bool handled = related->GetPropertiesBinding()->SetProperty(property, value, override, related);
  // Runs at each delegating level once the value is set, the innermost first. If A binds to B and
  // B to C, which serves the property, B's function is called and then A's. It also gets NONE for
  // a property that is not interpolable.
  if (handled && m_setOverrideFunction != nullptr) m_setOverrideFunction(object, property, override);
  return handled;
}

RefPtr<AnonymousType> GenericPropertiesBinding::GetProperty(const GenericProperty& property,
                                                            EngineObject* object) const {
  if (const Property* prop = FindProperty(property)) {
    if (!VELUM_CHECK(prop->GetFlags() & Property::HAS_READ_ACCESS)) return {};
    if (!VELUM_CHECK(property.m_parameter.GetPtr() != 0)) return {};
    RefPtr<AnonymousType> whole = prop->Get(object, property.m_parameter.GetPtr());
    if (property.m_component == COMPONENT_NONE || !whole) return whole;
    return GetComponent(*whole, property.m_component);
  }
  if (!genericproperty::IsValid(property.m_propertyId)) return {};
  EngineObject* related = BoundObject(property, object);
  if (related == nullptr) {
    return {};
  }
  return related->GetProperty(property);
}

// False tells the caller that this binding serves the property itself, so the caller, as the
// direct owner, has to release its override. If A binds to B and B to C, which serves it, C
// answers false, B releases and answers true, and A does nothing. This differs from SetProperty,
// which notifies each level.
bool GenericPropertiesBinding::ReleaseOverride(const GenericProperty& property, EngineObject* object) const {
  if (FindProperty(property) != nullptr) return false;
  if (!genericproperty::IsValid(property.m_propertyId)) return false;
  EngineObject* related = BoundObject(property, object);
  if (related == nullptr) {
    return true;
  }
  if (!related->GetPropertiesBinding()->ReleaseOverride(property, related) && m_setOverrideFunction != nullptr)
    m_setOverrideFunction(object, property, StateOverride::RELEASE);
  return true;
}

bool GenericPropertiesBinding::GetOverride(const GenericProperty& property, UInt32& code, EngineObject* object) const {
  if (FindProperty(property) != nullptr) return false;
  if (!genericproperty::IsValid(property.m_propertyId)) return false;
  EngineObject* related = BoundObject(property, object);
  if (related == nullptr) {
    // The code is left as the caller passed it, so it should be initialized before the call.
    return true;
  }
  // As in ReleaseOverride, only the object directly before the serving one fills in the code;
  // without a get-override function the code is 0, the value of NONE.
  if (!related->GetPropertiesBinding()->GetOverride(property, code, related))
    code = m_getOverrideFunction != nullptr ? m_getOverrideFunction(object, property) : 0;
  return true;
}

const Property* GenericPropertiesBinding::FindServingProperty(const GenericProperty& property,
                                                             EngineObject* object) const {
  if (const Property* prop = FindProperty(property)) return prop;
  if (!genericproperty::IsValid(property.m_propertyId)) return nullptr;
  // Calls the bind function directly rather than through BoundObject, so a property that nobody
  // serves gives null without a report.
  EngineObject* related = m_bindFunction != nullptr ? m_bindFunction(object) : nullptr;
  return related != nullptr ? related->GetPropertiesBinding()->FindServingProperty(property, related) : nullptr;
}

// Takes the same path as FindServingProperty but answers the object to pass to that property's
// getter or setter.
EngineObject* GenericPropertiesBinding::FindServingObject(const GenericProperty& property,
                                                          EngineObject* object) const {
  if (FindProperty(property) != nullptr) return object;
  if (!genericproperty::IsValid(property.m_propertyId)) return nullptr;
  EngineObject* related = m_bindFunction != nullptr ? m_bindFunction(object) : nullptr;
  return related != nullptr ? related->GetPropertiesBinding()->FindServingObject(property, related) : nullptr;
}

void GenericPropertiesBinding::Inherit(const GenericPropertiesBindingInterface& base) {
  for (PropertyIterator it(base); !it.IsEndOfList(); it.Next()) {
    const Property* propertyObject = it.GetCurrent();
    if (propertyObject == nullptr) continue;
    if (m_map[propertyObject->GetId()] != nullptr) {
      // The class's own property wins in either case; the assertion reports one that hides a base
      // property without being marked as an override.
      VELUM_ASSERT(m_map[propertyObject->GetId()]->IsOverride());
      continue;
    }
    AddProperty(propertyObject);
  }
}

// The search starts after the given id, so 0 begins a walk and id 0 is never answered. With ids 3
// and 7 held, 0 gives 3, 3 gives 7, and 7 gives COUNT, which ends the walk.
UInt32 GenericPropertiesBinding::NextPropertyId(UInt32 id) const {
  for (UInt32 next = id + 1; next < genericproperty::COUNT; ++next)
    if (m_map[next] != nullptr) return next;
  return genericproperty::COUNT;
}

void GenericPropertiesBinding::RegisterClassBinding(ObjectTypeInfo* type, GenericPropertiesBinding* binding) {
  BindingRegistry& r = Bindings();
  if (!VELUM_CHECK(type != 0 && binding != 0)) return;
  for (UInt32 i = 0; i < r.count; ++i) {
    if (r.entries[i].type == type) {
      // Registering a class again replaces its binding in place and uses no further entry.
      r.entries[i].binding = binding;
      return;
    }
  }
  if (!VELUM_CHECK(r.count < VELUM_MAX_CLASSID)) return;
  r.entries[r.count++] = {type, binding};
}

GenericPropertiesBinding* GenericPropertiesBinding::FindClassBinding(const ObjectTypeInfo* type) {
  // The class's own, else the first base's along the first parents.
  for (const ObjectTypeInfo* t = type; t != nullptr; t = t->GetParentCount() > 0 ? t->GetParent(0) : nullptr)
    if (GenericPropertiesBinding* binding = OwnBinding(t)) return binding;
  return nullptr;
}

void GenericPropertiesBinding::ResetClassBindings() {
  // Lookups stop at the count, so the old entries need no clearing and are overwritten by later
  // registrations.
  Bindings().count = 0;
  Bindings().inheritanceDone = false;
}

void GenericPropertiesBinding::ResetInheritance() { Bindings().inheritanceDone = false; }

bool GenericPropertiesBinding::IsInheritanceDone() { return Bindings().inheritanceDone; }

void GenericPropertiesBinding::Initialize() {
  CreateDefinitions();
  BindingRegistry& r = Bindings();
  // The definitions are made at every start because Shutdown destroys them, but the bindings keep
  // what they inherited, so a restart must not add it again.
  if (r.inheritanceDone) return;
  HierarchyIterator it(&EngineObject::Type, nullptr, HierarchyIterator::TOWARDS_CHILDREN);
  // The first step leaves EngineObject itself, which has no parent here to inherit from. A parent
  // must have inherited before its children copy from it, or they would miss the properties of
  // more distant bases.
  for (it.Next(); !it.IsEndOfList(); it.Next()) {
    const UInt32 m_hierarchyItemNb = it.GetItemCount();
    if (!VELUM_CHECK(m_hierarchyItemNb >= 2)) continue;
    GenericPropertiesBinding* binding = FindClassBinding(it.GetCurrent());
    GenericPropertiesBinding* parent = FindClassBinding(it.GetPrevious());
    // A class without a binding of its own finds its base's, so both pointers can be equal.
    // Inheriting from itself would find every id taken and set off the override assertion.
    if (binding == nullptr || parent == nullptr || binding == parent) continue;
    binding->Inherit(*parent);
    binding->CopyFunctions(*parent);
  }
  r.inheritanceDone = true;
}

void GenericPropertiesBinding::Shutdown() { DestroyDefinitions(); }

void PropertyIterator::Next() {
  if (!VELUM_CHECK(!IsEndOfList())) return;
  m_current = m_binding.NextPropertyId(m_current);
}

const Property* PropertyIterator::GetCurrent() const {
  if (!VELUM_CHECK(!IsEndOfList())) return nullptr;
  // FindProperty looks only at the id, so the parameter can stay null.
  GenericProperty property(m_current, nullptr);
  return m_binding.FindProperty(property);
}

}  // namespace velum
