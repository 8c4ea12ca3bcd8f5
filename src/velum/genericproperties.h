// Class bindings of the generic properties: a class serves properties
// through its binding, a table from property id to a property object with
// the getter and setter on objects of the class. A binding hands a property
// it lacks to a related object (its bind function) and tells the owner when
// a delegated interpolable property is overridden. Bindings inherit their
// bases' properties once, at the first engine start.
#pragma once

#include "velum/genericpropertieslist.h"

namespace velum {

class EngineObject;

namespace StateOverride {
enum Type : UInt32 {
  NONE = 0,         // required for a property that is not interpolable
  SET = 1,          // set the owner's override bits (get-override: overridden)
  CLEAR = 2,        // clear them
  MIXED = 3,        // a group's members answer differently
  NOT_SET = 4,      // get-override: not overridden
  RELEASE = 5,      // clear them; they must have been set
};
}

class Property {
 public:
  static constexpr UInt32 MARKED = 2;
  static constexpr UInt32 IS_INTERPOLABLE = 4;
  static constexpr UInt32 HAS_READ_ACCESS = 8;
  static constexpr UInt32 HAS_WRITE_ACCESS = 0x10;

  using Getter = RefPtr<AnonymousType> (*)(EngineObject* object, const AnonymousType* parameter);
  using Setter = void (*)(EngineObject* object, const AnonymousType& value, const AnonymousType* parameter);

  constexpr Property() = default;
  constexpr Property(UInt32 id, UInt32 flags, Getter getter, Setter setter, bool isOverride = false)
      : m_id(id), m_flags(flags), m_getter(getter), m_setter(setter), m_isOverride(isOverride) {}
  virtual ~Property() = default;

  virtual UInt32 GetId() const { return m_id; }
  virtual UInt32 GetFlags() const {
    return m_flags | (m_getter != nullptr ? HAS_READ_ACCESS : 0) | (m_setter != nullptr ? HAS_WRITE_ACCESS : 0);
  }
  // Asserts the value's type, the parameter and the setter, then sets.
  virtual void Set(EngineObject* object, const AnonymousType& value, const AnonymousType* parameter) const;
  virtual RefPtr<AnonymousType> Get(EngineObject* object, const AnonymousType* parameter) const;
  virtual bool IsOverride() const { return m_isOverride; }
  // The property's value type.
  AnonymousType::ObjectTypeInfo* GetType() const;

 private:
  UInt32 m_id = 0;
  UInt32 m_flags = 0;
  Getter m_getter = nullptr;
  Setter m_setter = nullptr;
  bool m_isOverride = false;
};

// The operations of a class binding.
class GenericPropertiesBindingInterface {
 public:
  virtual ~GenericPropertiesBindingInterface() = default;
  virtual UInt8 GetPropertyCount() const = 0;
  virtual UInt8 GetMarkedPropertyCount() const = 0;
  virtual UInt8 GetInterpolablePropertyCount() const = 0;
  virtual bool SetProperty(const GenericProperty& property, const AnonymousType& value, UInt32 override,
                           EngineObject* object) const = 0;
  virtual RefPtr<AnonymousType> GetProperty(const GenericProperty& property, EngineObject* object) const = 0;
  virtual bool ReleaseOverride(const GenericProperty& property, EngineObject* object) const = 0;
  virtual bool GetOverride(const GenericProperty& property, UInt32& code, EngineObject* object) const = 0;
  virtual const Property* FindProperty(const GenericProperty& property) const = 0;
  virtual const Property* FindServingProperty(const GenericProperty& property, EngineObject* object) const = 0;
  virtual EngineObject* FindServingObject(const GenericProperty& property, EngineObject* object) const = 0;
  virtual void Inherit(const GenericPropertiesBindingInterface& base) = 0;
  virtual UInt32 NextPropertyId(UInt32 id) const = 0;
};

class GenericPropertiesBinding : public GenericPropertiesBindingInterface {
 public:
  using BindFunction = EngineObject* (*)(EngineObject* object);
  using SetOverrideFunction = bool (*)(EngineObject* object, const GenericProperty& property, UInt32 override);
  using GetOverrideFunction = UInt32 (*)(EngineObject* object, const GenericProperty& property);

  // Adds every record whose id is not 0 (a class's records start with an
  // empty one).
  GenericPropertiesBinding(const Property* records = nullptr, UInt32 recordCount = 0,
                           BindFunction bindFunction = nullptr, SetOverrideFunction setOverrideFunction = nullptr,
                           GetOverrideFunction getOverrideFunction = nullptr);
  GenericPropertiesBinding(const GenericPropertiesBinding& other) = default;
  GenericPropertiesBinding& operator=(const GenericPropertiesBinding& other) = default;

  void AddProperty(const Property* propertyObject);
  bool HasProperty(const Property* propertyObject) const;
  void CopyFunctions(const GenericPropertiesBinding& base);

  UInt8 GetPropertyCount() const override { return m_propertyCount; }
  UInt8 GetMarkedPropertyCount() const override { return m_markedCount; }
  UInt8 GetInterpolablePropertyCount() const override { return m_interpolableCount; }
  bool SetProperty(const GenericProperty& property, const AnonymousType& value, UInt32 override,
                   EngineObject* object) const override;
  RefPtr<AnonymousType> GetProperty(const GenericProperty& property, EngineObject* object) const override;
  bool ReleaseOverride(const GenericProperty& property, EngineObject* object) const override;
  bool GetOverride(const GenericProperty& property, UInt32& code, EngineObject* object) const override;
  const Property* FindProperty(const GenericProperty& property) const override;
  const Property* FindServingProperty(const GenericProperty& property, EngineObject* object) const override;
  EngineObject* FindServingObject(const GenericProperty& property, EngineObject* object) const override;
  void Inherit(const GenericPropertiesBindingInterface& base) override;
  UInt32 NextPropertyId(UInt32 id) const override;

  BindFunction GetBindFunction() const { return m_bindFunction; }

  // Engine start: the property descriptors, then (the first time in the
  // process) the inheritance along the class tree from EngineObject.
  static void Initialize();
  // Engine shutdown: the property descriptors go.
  static void Shutdown();
  // Forgets that the inheritance was done (for a new class registration).
  static void ResetInheritance();
  static bool IsInheritanceDone();

  // The binding a class serves with: registered per class; a class without
  // one answers its nearest base's.
  static void RegisterClassBinding(ObjectTypeInfo* type, GenericPropertiesBinding* binding);
  static GenericPropertiesBinding* FindClassBinding(const ObjectTypeInfo* type);
  static void ResetClassBindings();

 private:
  // The related object of the bind function; a property no binding serves
  // is reported (unless the reference is silent).
  EngineObject* BoundObject(const GenericProperty& property, EngineObject* object) const;

  BindFunction m_bindFunction = nullptr;
  SetOverrideFunction m_setOverrideFunction = nullptr;
  GetOverrideFunction m_getOverrideFunction = nullptr;
  const Property* m_map[genericproperty::COUNT] = {};
  UInt8 m_propertyCount = 0;
  UInt8 m_markedCount = 0;
  UInt8 m_interpolableCount = 0;
};

// Walks a binding's properties in id order.
class PropertyIterator {
 public:
  explicit PropertyIterator(const GenericPropertiesBindingInterface& binding)
      : m_binding(binding), m_current(binding.NextPropertyId(0)) {}
  bool IsEndOfList() const { return !genericproperty::IsValid(m_current); }
  void Next();
  UInt32 GetCurrentId() const { return m_current; }
  const Property* GetCurrent() const;

 private:
  const GenericPropertiesBindingInterface& m_binding;
  UInt32 m_current;
};

}  // namespace velum
