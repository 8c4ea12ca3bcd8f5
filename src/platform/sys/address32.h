// Addresses kept in 32-bit words.
//
// Stored records, script values and several engine tables keep an address in a
// 4-byte word. Every address that can reach such a word comes from the memory
// arena (mapped below 2 GiB), from static data (the executables are not
// position-independent) or from a thread stack mapped low; see low_memory.h.
// These helpers are the only place where a pointer becomes a 32-bit value and
// back. A pointer that does not fit is a programming error and stops the
// process instead of being silently truncated.
//
// Checked builds go further: a pointer must also lie in a registered region
// (an arena, the executable's image, the stack of a low-stack thread). In a
// non position-independent program small C-library blocks also lie below
// 4 GiB, so the range test alone would let them through.
//
// A 32-bit value below 64 KiB is never an address (nothing is mapped there):
// such values (small designators, stray integers) read back as null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/sys/checked.h"
#include "platform/sys/types.h"

namespace sys {

// 0xFFFFFFFF is never an address: several tables use it as "absent".
constexpr std::uintptr_t kAddress32End = 0xFFFFFFFFu;
// Values below this one are not addresses.
constexpr u32 kAddress32Min = 0x10000;

// The place of a call: filled where the call is written by default
// arguments (the compilers' built-ins, which also work where the standard
// library lacks a source-location type).
struct SourcePlace {
  static constexpr SourcePlace current(const char* file = __builtin_FILE(), unsigned number = __builtin_LINE(),
                                       const char* function = __builtin_FUNCTION()) {
    return SourcePlace{file, number, function};
  }
  constexpr const char* file_name() const { return pz_File; }
  constexpr unsigned line() const { return u_Line; }
  constexpr const char* function_name() const { return pz_Function; }

  const char* pz_File;
  unsigned u_Line;
  const char* pz_Function;
};

[[noreturn]] void AddressDoesNotFit(const void* p, const SourcePlace& where);
[[noreturn]] void AddressOutsideRegions(const void* p, const SourcePlace& where);

// ---- Regions whose addresses may enter 32-bit slots

// At most this many regions are registered at once (the executable's image
// is always one of them and takes no slot).
constexpr u32 kAddress32MaxRegions = 64;

// Registers [begin, begin + bytes); registering a region that starts at the
// same address again replaces its size. False when the table is full.
bool b_RegisterAddress32Region(const void* begin, std::size_t bytes);
// Forgets the region that starts at `begin` (nothing when there is none).
void UnregisterAddress32Region(const void* begin);
// True when p lies in the executable's image or a registered region.
bool b_InAddress32Region(const void* p);

// ---- Conversions

// True when the pointer is below 4 GiB (0xFFFFFFFF excluded).
inline bool b_FitsU32(const void* p) { return reinterpret_cast<std::uintptr_t>(p) < kAddress32End; }

// The 32-bit form of a pointer (null gives 0). Stops the process, naming the
// caller, when the pointer does not fit (and in checked builds when it lies
// outside every region).
inline u32 ToU32(const void* p, const SourcePlace& where = SourcePlace::current()) {
  const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(p);
  if (v >= kAddress32End) [[unlikely]]
    AddressDoesNotFit(p, where);
#if ZEM_CHECKED
  if (v != 0 && !b_InAddress32Region(p)) [[unlikely]]
    AddressOutsideRegions(p, where);
#endif
  return static_cast<u32>(v);
}

// The pointer a 32-bit value holds; null for values below 64 KiB.
template <class T>
inline T* FromU32(u32 v) {
  return v < kAddress32Min ? nullptr : reinterpret_cast<T*>(static_cast<std::uintptr_t>(v));
}

// A 4-byte field of a record that holds an address (or, before resolution, a
// value such as a bigfile key). Trivially copyable, so records that contain it
// keep their stored layout.
template <class T>
class Ptr32 {
 public:
  Ptr32() = default;
  // Implicit on purpose, like a pointer.
  Ptr32(T* p, const SourcePlace& where = SourcePlace::current())  // NOLINT
      : mu32_Value(ToU32(p, where)) {}
  Ptr32& operator=(T* p) {
    mu32_Value = ToU32(p);
    return *this;
  }
  void Set(T* p, const SourcePlace& where = SourcePlace::current()) { mu32_Value = ToU32(p, where); }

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
