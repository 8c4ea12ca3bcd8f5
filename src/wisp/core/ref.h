#pragma once

// Wisp::Ref<T>: one counted reference to an object with AddRef and Release
// (RefCounted, MessageObject, ControllerScheme, ...), given back when the
// holder goes. A new counted object starts with one reference, which
// Ref<T>::Adopt takes over; Ref<T>::Share adds a reference of its own.

#include <cstddef>
#include <utility>

namespace Wisp {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const Ref& other) : mp_Object(other.mp_Object) {
    if (mp_Object != nullptr) mp_Object->AddRef();
  }
  Ref(Ref&& other) noexcept : mp_Object(std::exchange(other.mp_Object, nullptr)) {}
  // From a reference to a derived type.
  template <class U>
  Ref(Ref<U>&& other) noexcept : mp_Object(other.p_Detach()) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(mp_Object, other.mp_Object);
    return *this;
  }
  ~Ref() { Reset(); }

  // Takes over a reference the caller holds (a new object's first one).
  [[nodiscard]] static Ref Adopt(T* object) {
    Ref r;
    r.mp_Object = object;
    return r;
  }
  // Adds a reference to the object (null gives an empty holder).
  [[nodiscard]] static Ref Share(T* object) {
    if (object != nullptr) object->AddRef();
    return Adopt(object);
  }

  // Gives the reference back; the holder is then empty.
  void Reset() {
    if (T* old = std::exchange(mp_Object, nullptr)) old->Release();
  }
  // Hands the reference to the caller, who releases it.
  [[nodiscard]] T* p_Detach() { return std::exchange(mp_Object, nullptr); }

  T* Get() const { return mp_Object; }
  T* operator->() const { return mp_Object; }
  T& operator*() const { return *mp_Object; }
  explicit operator bool() const { return mp_Object != nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.mp_Object == b.mp_Object; }
  friend bool operator==(const Ref& a, const T* b) { return a.mp_Object == b; }

 private:
  T* mp_Object = nullptr;
};

}  // namespace Wisp
