/*
 * Resolves input bindings from a vector of key and object pairs kept in ascending key order. Get
 * tries the exact key and then the any-controller key of the same button, so an entry with a null
 * object blocks that fallback. Add and Set both insert through Put, which keeps the keys unique
 * and sorted. ControllerFlags is separate from the map: a bit word in which any controller has a
 * bit of its own.
 */
#include "velum/inputmapper.h"

#include <bit>

#include "velum/anonymoustype.h"
#include "velum/memory.h"

namespace velum {

UInt8 ControllerOfParameter(const AnonymousType* parameter) {
  const InputType* input = parameter != nullptr ? parameter->As<InputType>() : nullptr;
  if (input == nullptr || input->m_controller >= InputType::MAX_CONTROLLERS) return InputType::ANY_CONTROLLER;
  return input->m_controller;
}

bool BindingKeyOfParameter(const AnonymousType* parameter, UInt8& controller, UInt32& button) {
  const InputKey* key = parameter != nullptr ? parameter->As<InputKey>() : nullptr;
  const UInt32 value = key != nullptr ? key->m_key : 44;
  if (!VELUM_CHECK(value < 45)) return false;
  controller = bindingkey::GetController(value);
  button = bindingkey::GetButton(value);
  return true;
}

bool ControllerFlags::IsActive(UInt8 controller) const {
  if (controller == InputType::ANY_CONTROLLER) return m_bits != 0;
  if (!VELUM_CHECK(controller < InputType::MAX_CONTROLLERS)) return false;
  return (m_bits & (1u << controller)) != 0;
}

void ControllerFlags::SetActive(UInt8 controller, bool active) {
  if (controller == InputType::ANY_CONTROLLER) {
    if (active)
      m_bits = kAnyBit;
    else if (m_bits == kAnyBit)
      m_bits = 0;
    return;
  }
  if (!VELUM_CHECK(controller < InputType::MAX_CONTROLLERS)) return;
  const UInt16 bit = static_cast<UInt16>(1u << controller);
  m_bits = static_cast<UInt16>(active ? m_bits | bit : m_bits & ~bit);
}

// The any bit counts as one too: any controller plus controller 3 gives 2.
UInt32 ControllerFlags::GetCount() const { return static_cast<UInt32>(std::popcount(m_bits)); }

InputMapper& InputMapper::operator=(const InputMapper& other) {
  // Without this test, self-assignment would release the entries before copying them.
  if (this == &other) return *this;
  m_entries.release();
  // A failed reserve leaves this map empty rather than partly filled.
  if (!m_entries.reserve(other.m_entries.size())) return *this;
  for (const Entry& entry : other.m_entries) m_entries.push_back(entry);
  return *this;
}

Int32 InputMapper::IndexOf(UInt32 key) const {
  for (UInt32 i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].key == key) return static_cast<Int32>(i);
  return -1;
}

bool InputMapper::Find(UInt32 key, void** object) const {
  const Int32 index = IndexOf(key);
  if (index < 0) return false;
  if (object != nullptr) *object = m_entries[static_cast<UInt32>(index)].object;
  return true;
}

void* InputMapper::Get(UInt32 key) const {
  void* object = nullptr;
  if (Find(key, &object)) return object;
  if (bindingkey::GetController(key) != InputType::ANY_CONTROLLER) {
    // Key 12 is controller 2, button 2, so it falls back to 8 * 5 + 2 = 42.
    const UInt32 anyKey = bindingkey::kAnyController * 5 + bindingkey::GetButton(key);
    if (Find(anyKey, &object)) return object;
  }
  return nullptr;
}

void InputMapper::Add(UInt32 key, void* object) {
  VELUM_CHECK(!(bindingkey::GetController(key) == InputType::ANY_CONTROLLER && object == 0));
  if (!VELUM_CHECK_AS(IndexOf(key) < 0, "!m_container.IsAvailable(key)")) return;
  Put(key, object);
}

void InputMapper::Put(UInt32 key, void* object) {
  const Int32 index = IndexOf(key);
  if (index >= 0) {
    m_entries[static_cast<UInt32>(index)].object = object;
    return;
  }
  // Stops at the first larger key; an equal one was handled above.
  std::size_t at = 0;
  while (at < m_entries.size() && m_entries[at].key < key) ++at;
  m_entries.insert(at, Entry{key, object});
}

void InputMapper::Remove(UInt32 key) {
  const Int32 index = IndexOf(key);
  if (index >= 0) m_entries.erase(static_cast<std::size_t>(index));
  if (m_entries.empty()) m_entries.release();
}

void InputMapper::Set(UInt32 key, void* object, bool exclusive) {
  const UInt32 button = bindingkey::GetButton(key);
  const bool any = bindingkey::GetController(key) == InputType::ANY_CONTROLLER;
  // A null entry is stored only while an any-controller binding exists for it to hide; otherwise
  // removing the key has the same effect on Get.
  if (object != nullptr || (!any && Find(bindingkey::kAnyController * 5 + button, nullptr)))
    Put(key, object);
  else
    Remove(key);
  // Once the any-controller binding is gone, the null entries that hid it serve no purpose, so
  // mode 1 drops them.
  if (any && (exclusive || object == nullptr)) ClearButton(button, exclusive ? 0 : 1);
}

void InputMapper::ClearButton(UInt32 button, int mode) {
  // Goes backwards because erasing shifts the later entries down, and those have been visited
  // already.
  for (std::size_t i = m_entries.size(); i > 0; --i) {
    const Entry& entry = m_entries[i - 1];
    if (entry.key >= 40 || bindingkey::GetButton(entry.key) != button) continue;
    if (mode == 0 || entry.object == nullptr) m_entries.erase(i - 1);
  }
  if (m_entries.empty()) m_entries.release();
}

bool InputMapper::RemoveObject(const void* object) {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].object != object) continue;
    // Leaving right after this matters, as Remove changes the vector being walked.
    Remove(m_entries[i].key);
    return true;
  }
  return false;
}

}  // namespace velum
