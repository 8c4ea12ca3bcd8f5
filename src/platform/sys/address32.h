// Addresses kept in 32-bit words.
//
// Stored records, script values and several engine tables keep an address in a
// 4-byte word. Every address that can reach such a word comes from the memory
// arena (mapped below 2 GiB), from static data (the executables are not
// position-independent) or from a thread stack mapped low; see low_memory.h.
// These helpers are the only place where a pointer becomes a 32-bit value and
// back. A pointer that does not fit is a programming error and stops the
// process instead of being silently truncated.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/sys/types.h"

namespace sys {

// 0xFFFFFFFF is never an address: several tables use it as "absent".
constexpr std::uintptr_t kAddress32End = 0xFFFFFFFFu;

[[noreturn]] void AddressDoesNotFit(const void* p);

inline bool b_FitsU32(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) < kAddress32End;
}

inline u32 ToU32(const void* p) {
  const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(p);
  if (v >= kAddress32End) [[unlikely]]
    AddressDoesNotFit(p);
  return static_cast<u32>(v);
}

template <class T>
inline T* FromU32(u32 v) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(v));
}

// A 4-byte field of a record that holds an address (or, before resolution, a
// value such as a bigfile key). Trivially copyable, so records that contain it
// keep their stored layout.
template <class T>
class Ptr32 {
 public:
  Ptr32() = default;
  Ptr32(T* p) : mu32_Value(ToU32(p)) {}  // NOLINT: implicit on purpose, like a pointer
  Ptr32& operator=(T* p) {
    mu32_Value = ToU32(p);
    return *this;
  }

  T* get() const { return FromU32<T>(mu32_Value); }
  operator T*() const { return get(); }  // NOLINT
  T* operator->() const { return get(); }

  // The raw word, for records that hold a key in the same cell before it is
  // resolved into an address.
  u32 u32_Raw() const { return mu32_Value; }
  void SetRaw(u32 v) { mu32_Value = v; }

 private:
  u32 mu32_Value;
};

static_assert(sizeof(Ptr32<int>) == 4);
static_assert(std::is_trivially_copyable_v<Ptr32<int>>);

}  // namespace sys
