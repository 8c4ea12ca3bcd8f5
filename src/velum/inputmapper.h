// Input bindings: ordered maps from a binding key (controller x 5 + button,
// controller 8 standing for any controller) to an object. Pages keep their
// default focus under button 4; focusables keep their neighbours under the
// four directions. An `InputBindings` pairs the run-time map with the
// defaults read from a package (object ids, resolved once).
#pragma once

#include "velum/typetraits.h"
#include "velum/vector.h"

namespace velum {

class AnonymousType;
class Element;

// The controller a property parameter names (an `InputType` value); any
// controller without one or past the last controller.
UInt8 ControllerOfParameter(const AnonymousType* parameter);
// The controller and button of the binding key a parameter names (an
// `InputKey`; key 44, any controller and button 4, without one). A key past
// 44 is reported: false.
bool BindingKeyOfParameter(const AnonymousType* parameter, UInt8& controller, UInt32& button);

namespace bindingkey {
constexpr UInt32 kAnyController = 8;
constexpr UInt32 kDefaultFocusButton = 4;
// The key of a controller (255 = any) and a button.
inline UInt32 Make(UInt8 controller, UInt32 button) {
  const UInt32 slot = controller == InputType::ANY_CONTROLLER ? kAnyController : controller;
  return slot * 5 + button;
}
// Keys below 40 belong to single controllers; the rest to any controller.
inline UInt8 GetController(UInt32 key) {
  return key < 40 ? static_cast<UInt8>(key / 5) : InputType::ANY_CONTROLLER;
}
inline UInt32 GetButton(UInt32 key) { return key % 5; }
}  // namespace bindingkey

// Per-controller flags. "Any controller" is a bit of its own (bit 8), so it
// never touches controller 3's bit; asking for 255 answers whether any bit
// is set.
class ControllerFlags {
 public:
  static constexpr UInt16 kAnyBit = 1u << 8;
  bool IsActive(UInt8 controller) const;
  // Setting for 255 stores the any bit alone; clearing for 255 empties the
  // word only when the any bit is all it holds.
  void SetActive(UInt8 controller, bool active);
  bool IsAnyActive() const { return m_bits != 0; }
  UInt32 GetCount() const;
  UInt16 GetBits() const { return m_bits; }

 private:
  UInt16 m_bits = 0;
};

class InputMapper {
 public:
  struct Entry {
    UInt32 key;
    void* object;
  };
  InputMapper() = default;
  InputMapper(const InputMapper& other) { *this = other; }
  InputMapper& operator=(const InputMapper& other);

  bool Find(UInt32 key, void** object) const;
  // The object bound to the key (maybe null); an unbound single-controller
  // key falls back to the any-controller key of its button.
  void* Get(UInt32 key) const;
  // Binds a key not bound yet (a null object may not go to any controller).
  void Add(UInt32 key, void* object);
  void Put(UInt32 key, void* object);
  void Remove(UInt32 key);
  // A null object hides the any-controller binding for a single controller;
  // binding any controller exclusively (or to null) clears the single
  // controllers' bindings of the button (all, or the null ones).
  void Set(UInt32 key, void* object, bool exclusive);
  // Removes the single-controller bindings of a button: mode 0 all, mode 1 the null ones.
  void ClearButton(UInt32 button, int mode);
  // Removes the lowest binding of the object.
  bool RemoveObject(const void* object);
  UInt32 GetCount() const { return static_cast<UInt32>(m_entries.size()); }
  const Entry& GetEntry(UInt32 index) const { return m_entries[index]; }
  void Clear() { m_entries.release(); }

 private:
  Int32 IndexOf(UInt32 key) const;
  Vector<Entry> m_entries;  // ascending keys
};

struct InputBindings {
  InputMapper m_runtime;
  InputMapper m_defaults;  // object ids (as pointer-sized values)
  // The run-time binding of a controller and button, and binding it.
  void* GetBound(UInt8 controller, UInt32 button) const { return m_runtime.Get(bindingkey::Make(controller, button)); }
  void Bind(UInt8 controller, UInt32 button, void* object) { m_runtime.Put(bindingkey::Make(controller, button), object); }
  void BindDefault(UInt8 controller, UInt32 button, UInt32 id) { BindDefault(bindingkey::Make(controller, button), id); }
  void BindDefault(UInt32 key, UInt32 id) { m_defaults.Put(key, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id))); }
  static UInt32 IdOf(const void* value) { return static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(value)); }
  void ClearDefaults() { m_defaults.Clear(); }
};

}  // namespace velum
