// The base of the library's objects: an `Acceptor` (typed through its class
// descriptor, visitable by both visitor interfaces) and an `EngineObject`,
// which is parented and answers its class's property binding, sending the
// four generic property operations to it. Named objects, user data and
// action callers build on it (velum/namedobject.h, velum/userdata.h,
// velum/actioncaller.h).
#pragma once

#include "velum/genericproperties.h"
#include "velum/visitor.h"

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
  // Calls the visitor's operation for the object's class.
  virtual void Accept(ConstVisitor& visitor) const = 0;
  virtual void Accept(Visitor& visitor) = 0;
};

class EngineObject : public Acceptor {
 public:
  VELUM_DECLARE_TYPE()
  static GenericPropertiesBinding ms_binding;  // no properties

  ObjectTypeInfo* GetType() const override { return &Type; }
  virtual const GenericPropertiesBindingInterface* GetPropertiesBinding() const { return &ms_binding; }
  // Copies what the class keeps of another object (nothing here).
  virtual void CopyFrom(const EngineObject& other);
  virtual EngineObject* GetParent() const { return nullptr; }
  // Classes with a parent store it; here it is reported and ignored.
  virtual void SetParent(EngineObject* parent);
  // True when the given object is on the parent chain above this object.
  virtual bool IsChildOf(const EngineObject* parentObject) const;

  // The four generic property operations: the binding's, with this object.
  virtual bool SetProperty(const GenericProperty& property, const AnonymousType& value,
                           UInt32 override = StateOverride::NONE);
  virtual RefPtr<AnonymousType> GetProperty(const GenericProperty& property);
  // The override code the binding writes (NONE when it writes none).
  virtual UInt32 GetOverride(const GenericProperty& property);
  virtual bool ReleaseOverride(const GenericProperty& property);
  // 0 when no property serves the reference, else that property's flags with bit 0 set.
  UInt32 GetPropertyFlags(const GenericProperty& property);

  // This object when its class is of the given type, else the nearest such
  // object up the parent chain; null above the top.
  EngineObject* FindAncestor(const ObjectTypeInfo* type);
  // The object as a T when its class is T or derives from it, else null.
  template <class T>
  T* As() {
    return GetType()->IsKindOf(&T::Type) ? static_cast<T*>(this) : nullptr;
  }
  template <class T>
  const T* As() const {
    return GetType()->IsKindOf(&T::Type) ? static_cast<const T*>(this) : nullptr;
  }
};

// The members every pooled class with a binding of its own declares: its
// descriptor, accept pair (visited as VisitAs), pool and binding.
#define VELUM_POOLED_BOUND_CLASS(Name, VisitAs)                                                          \
  VELUM_DECLARE_TYPE()                                                                                   \
  VELUM_ACCEPT_AS(VisitAs)                                                                               \
  static ::velum::MemoryPool<Name> ms_pool;                                                              \
  VELUM_POOLED_CLASS(ms_pool)                                                                            \
  static ::velum::GenericPropertiesBinding ms_binding;                                                   \
  ::velum::ObjectTypeInfo* GetType() const override { return &Type; }                                    \
  const ::velum::GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
// Their definitions (a pool that package loading reserves).
#define VELUM_DEFINE_POOLED_BOUND_CLASS(Name, Base)                      \
  ::velum::ObjectTypeInfo Name::Type(#Name, {&Base::GetStaticType});    \
  ::velum::MemoryPool<Name> Name::ms_pool(1, 0, nullptr);               \
  ::velum::GenericPropertiesBinding Name::ms_binding;

}  // namespace velum
