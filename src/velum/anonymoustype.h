// Typed value objects: reference-counted carriers of property values and
// parameters. `AnonymousType` is the untyped face; `SpecificType<T>` holds a
// value of one value type T (ValueTraits<T> of velum/typetraits.h gives its
// default, equality, addition and enumeration). Value objects come from
// recurrent pools of 32 and go back to them.
#pragma once

#include "velum/memorypoolimpl.h"
#include "velum/objecttype.h"

namespace velum {

class RefCounted {
 public:
  Int32 GetRefCount() const { return m_refCount; }
  void AddRef() { ++m_refCount; }

 protected:
  Int32 m_refCount = 0;
};

// A reference-holding pointer: takes one reference when it takes an object,
// gives it back when it lets go (deleting the object at the last one).
template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(T* object) : m_object(object) {  // NOLINT: implicit from a new object
    if (m_object != nullptr) m_object->AddRef();
  }
  RefPtr(const RefPtr& other) : RefPtr(other.m_object) {}
  template <class U>
  RefPtr(const RefPtr<U>& other) : RefPtr(other.GetPtr()) {}  // NOLINT: upcast
  RefPtr(RefPtr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
  RefPtr& operator=(const RefPtr& other) {
    RefPtr copy(other);
    Swap(copy);
    return *this;
  }
  RefPtr& operator=(RefPtr&& other) noexcept {
    RefPtr moved(static_cast<RefPtr&&>(other));
    Swap(moved);
    return *this;
  }
  ~RefPtr() { Reset(); }

  void Reset() {
    T* object = m_object;
    m_object = nullptr;
    if (object != nullptr) object->ReleaseReference();
  }
  void Swap(RefPtr& other) {
    T* t = m_object;
    m_object = other.m_object;
    other.m_object = t;
  }
  T* GetPtr() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  T* m_object = nullptr;
};

class AnonymousType;
using ValueList = Vector<RefPtr<AnonymousType>>;

class AnonymousType : public RefCounted {
 public:
  // The descriptor level of the value types: makes default values and
  // enumerates the values of enumerated types.
  class ObjectTypeInfo : public ::velum::ObjectTypeInfo {
   public:
    using ::velum::ObjectTypeInfo::ObjectTypeInfo;
    // A new value object holding the type's default (null for the root).
    virtual RefPtr<AnonymousType> CreateValue() const { return {}; }
    virtual bool IsEnumerated() const { return false; }
    virtual void GetEnumeratedValues(ValueList&) const {}
  };
  static ObjectTypeInfo Type;
  static ::velum::ObjectTypeInfo* GetStaticType() { return &Type; }

  AnonymousType() = default;
  AnonymousType(const AnonymousType&) = delete;
  AnonymousType& operator=(const AnonymousType&) = delete;
  virtual ~AnonymousType() = default;

  virtual ObjectTypeInfo* GetType() const = 0;
  virtual AnonymousType* IsKindOf(const ::velum::ObjectTypeInfo* type) = 0;
  virtual const AnonymousType* IsKindOf(const ::velum::ObjectTypeInfo* type) const = 0;
  virtual bool IsEqual(const AnonymousType& other) const = 0;
  virtual RefPtr<AnonymousType> Clone() const = 0;
  virtual void Add(const AnonymousType& other) = 0;
  virtual ObjectTypeInfo* GetDataType() const = 0;
  // Address of the held value (null for the value of no type).
  virtual void* GetDataAddress() = 0;

  // Gives back one reference (RefPtr's side): deletes at the last one.
  void ReleaseReference() {
    VELUM_ASSERT(m_refCount > 0);
    if (m_refCount <= 0) return;
    if (--m_refCount == 0) delete this;
  }

  // The value as a T when this object holds a T, else null.
  template <class T>
  const T* As() const;
  template <class T>
  T* As();
};

template <class T>
struct ValueTraits;  // velum/typetraits.h

// A value object holding one T.
template <class T>
class SpecificType final : public AnonymousType {
 public:
  class ObjectTypeInfo final : public AnonymousType::ObjectTypeInfo {
   public:
    ObjectTypeInfo() : AnonymousType::ObjectTypeInfo(ValueTraits<T>::kTypeName, {&AnonymousType::GetStaticType}, 1) {}
    RefPtr<AnonymousType> CreateValue() const override { return new SpecificType(ValueTraits<T>::Default()); }
    bool IsEnumerated() const override { return ValueTraits<T>::kEnumeratedEntries > 0; }
    void GetEnumeratedValues(ValueList& list) const override {
      for (UInt32 i = 0; i < ValueTraits<T>::kEnumeratedEntries; ++i) {
        RefPtr<AnonymousType> value(new SpecificType(ValueTraits<T>::GetEntry(i)));
        if (value) list.push_back(value);
      }
    }
  };
  static ObjectTypeInfo Type;
  static ::velum::ObjectTypeInfo* GetStaticType() { return &Type; }
  static MemoryPool<SpecificType> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)

  SpecificType() : m_data(ValueTraits<T>::Default()) {}
  explicit SpecificType(const T& value) : m_data(value) {}

  ObjectTypeInfo* GetType() const override { return &Type; }
  AnonymousType* IsKindOf(const ::velum::ObjectTypeInfo* type) override {
    return type == &Type || type == &AnonymousType::Type ? this : nullptr;
  }
  const AnonymousType* IsKindOf(const ::velum::ObjectTypeInfo* type) const override {
    return type == &Type || type == &AnonymousType::Type ? this : nullptr;
  }
  bool IsEqual(const AnonymousType& other) const override {
    const SpecificType* same = Cast(&other);
    return same != nullptr && ValueTraits<T>::Equal(m_data, same->m_data);
  }
  RefPtr<AnonymousType> Clone() const override { return new SpecificType(m_data); }
  void Add(const AnonymousType& other) override { ValueTraits<T>::Add(m_data, other); }
  ObjectTypeInfo* GetDataType() const override { return &Type; }
  void* GetDataAddress() override { return &m_data; }

  const T& GetData() const { return m_data; }
  T& GetMutableData() { return m_data; }
  void SetData(const T& value) { m_data = value; }
  bool IsDataEqual(const T& value) const { return ValueTraits<T>::Equal(m_data, value); }

  static const SpecificType* Cast(const AnonymousType* value) {
    return value != nullptr && value->GetType() == &Type ? static_cast<const SpecificType*>(value) : nullptr;
  }
  static SpecificType* Cast(AnonymousType* value) {
    return value != nullptr && value->GetType() == &Type ? static_cast<SpecificType*>(value) : nullptr;
  }

 private:
  T m_data;
};

// The value of no type (the none parameter).
template <>
class SpecificType<void> final : public AnonymousType {
 public:
  class ObjectTypeInfo final : public AnonymousType::ObjectTypeInfo {
   public:
    ObjectTypeInfo() : AnonymousType::ObjectTypeInfo("SpecificType<void>", {&AnonymousType::GetStaticType}, 1) {}
    RefPtr<AnonymousType> CreateValue() const override { return new SpecificType(); }
  };
  static ObjectTypeInfo Type;
  static ::velum::ObjectTypeInfo* GetStaticType() { return &Type; }
  static MemoryPool<SpecificType> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)

  ObjectTypeInfo* GetType() const override { return &Type; }
  AnonymousType* IsKindOf(const ::velum::ObjectTypeInfo* type) override {
    return type == &Type || type == &AnonymousType::Type ? this : nullptr;
  }
  const AnonymousType* IsKindOf(const ::velum::ObjectTypeInfo* type) const override {
    return type == &Type || type == &AnonymousType::Type ? this : nullptr;
  }
  bool IsEqual(const AnonymousType& other) const override { return other.GetType() == &Type; }
  RefPtr<AnonymousType> Clone() const override { return new SpecificType(); }
  void Add(const AnonymousType&) override {}
  ObjectTypeInfo* GetDataType() const override { return &Type; }
  void* GetDataAddress() override { return nullptr; }
};

// A new value object of no type.
inline RefPtr<AnonymousType> MakeNone() { return new SpecificType<void>(); }
inline bool IsNone(const AnonymousType* value) {
  return value != nullptr && value->GetDataType() == &SpecificType<void>::Type;
}

template <class T>
typename SpecificType<T>::ObjectTypeInfo SpecificType<T>::Type;
template <class T>
MemoryPool<SpecificType<T>> SpecificType<T>::ms_pool(0, 32, ValueTraits<T>::kPoolLabel);

template <class T>
const T* AnonymousType::As() const {
  const SpecificType<T>* value = SpecificType<T>::Cast(this);
  return value != nullptr ? &value->GetData() : nullptr;
}
template <class T>
T* AnonymousType::As() {
  SpecificType<T>* value = SpecificType<T>::Cast(this);
  return value != nullptr ? &value->GetMutableData() : nullptr;
}

// A new value object holding a T (null when no memory).
template <class T>
RefPtr<AnonymousType> MakeValue(const T& value) {
  return new SpecificType<T>(value);
}

}  // namespace velum
