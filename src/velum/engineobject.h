// The base of the library's objects that carry generic properties: an
// `Acceptor` (typed through its class descriptor) and an `EngineObject`,
// which answers its class's property binding and sends the four generic
// property operations to it. (The object chain above it, named objects,
// user data and action callers, builds on this.)
#pragma once

#include "velum/genericproperties.h"

namespace velum {

class Acceptor {
 public:
  VELUM_DECLARE_TYPE()
  Acceptor() = default;
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;
  virtual ~Acceptor() = default;
  // Library objects live in memory of the hooks (pooled classes use their pool).
  static void* operator new(std::size_t size) noexcept { return Alloc(size); }
  static void operator delete(void* object) { velum::Free(object); }
  virtual ObjectTypeInfo* GetType() const = 0;
  // The object itself when its class is the given one or derives from it.
  Acceptor* IsKindOf(const ObjectTypeInfo* type) { return GetType()->IsKindOf(type) ? this : nullptr; }
  const Acceptor* IsKindOf(const ObjectTypeInfo* type) const { return GetType()->IsKindOf(type) ? this : nullptr; }
};

class EngineObject : public Acceptor {
 public:
  VELUM_DECLARE_TYPE()
  static GenericPropertiesBinding ms_binding;  // no properties

  ObjectTypeInfo* GetType() const override { return &Type; }
  virtual const GenericPropertiesBindingInterface* GetPropertiesBinding() const { return &ms_binding; }

  bool SetProperty(const GenericProperty& property, const AnonymousType& value,
                   UInt32 override = StateOverride::NONE);
  RefPtr<AnonymousType> GetProperty(const GenericProperty& property);
  // The override code the binding writes (NONE when it writes none).
  UInt32 GetOverride(const GenericProperty& property);
  bool ReleaseOverride(const GenericProperty& property);
  // 0 when no property serves the reference, else that property's flags with bit 0 set.
  UInt32 GetPropertyFlags(const GenericProperty& property);
};

}  // namespace velum
