// Name interning: the library identifies its classes at run time by
// interned names. A name is interned once; from then on its interned pointer
// stands for it, and two names are the same exactly when their interned
// pointers are equal. Names composed of several parts joined by "|" use the
// same table.
//
// The table holds 513 text pointers and a count of used slots. It never
// copies a text: the caller's text must stay valid while the name is used (a
// string literal or a static buffer). A released name empties its slot; the
// count only grows while the program runs and is reset to 0 at exit. There
// is no lock: interning and releasing must not run on several threads at
// once (type checks after the first lookup only read).
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

constexpr u32 kInternSlots = 513;
// Composed-name buffers hold at most this many characters with the zero.
constexpr u32 kComposedNameSize = 200;

// The canonical pointer for the text: the first slot, walking from the
// first to the count-th, that is empty (it receives the text) or holds the
// same pointer or an equal text; else the text is appended. Null for a null
// text, and when the table is full (reported through the assertion hook).
const char* InternName(const char* text);
inline const char* InternString(const char* text) { return InternName(text); }

// Empties the first used slot holding the same pointer or an equal text.
void ReleaseName(const char* text);

// Writes into `buffer` (kComposedNameSize characters) the first part, then
// "|" and each further part from the last to the second (x, y, z gives
// "x|z|y"), every append bounded to the buffer (a part that does not fit is
// cut); returns InternName(buffer).
const char* InternComposedName(char* buffer, const char* first, const char* const* others, u32 otherCount);
template <class... Parts>
const char* InternComposedName(char* buffer, const char* first, Parts... parts) {
  static_assert(sizeof...(Parts) >= 1 && sizeof...(Parts) <= 6, "two to seven parts");
  const char* const others[] = {parts...};
  return InternComposedName(buffer, first, others, static_cast<u32>(sizeof...(Parts)));
}

u32 GetInternedCount();
// What the exit does: the count becomes 0 and every cached type name is
// looked up again on its next use.
void ResetInternTable();

// A type name cached once looked up (a function-local static of the class):
// cleared with the table.
struct InternedNameCache {
  const char* p_Name = nullptr;
  u32 u32_Generation = 0;
};
const char* CachedInternName(InternedNameCache& cache, const char* text);

// The root of the library's classes that answer a type name. A class with a
// type name declares it with WISP_TYPE_NAME (class, base class, "Name"):
// GetTypeName answers its interned name; IsKindOf (name) is true when the
// name is the class's own interned pointer and otherwise asks the base class.
// The root answers false. Comparison is by pointer only.
class TypeNamed {
 public:
  virtual ~TypeNamed() = default;
  virtual const char* GetTypeName() const { return nullptr; }
  virtual bool IsKindOf(const char* name) const {
    (void)name;
    return false;
  }
};

#define WISP_TYPE_NAME(Class, Base, Name)                                      \
  static const char* StaticTypeName() {                                       \
    static ::Wisp::InternedNameCache cache;                                   \
    return ::Wisp::CachedInternName(cache, Name);                             \
  }                                                                           \
  const char* GetTypeName() const override { return Class::StaticTypeName(); } \
  bool IsKindOf(const char* name) const override { return name == Class::StaticTypeName() || Base::IsKindOf(name); }

// A type test on an object: the name interned once (cached by the caller),
// then the object's IsKindOf.
inline bool IsOfType(const TypeNamed* object, InternedNameCache& cache, const char* name) {
  return object != nullptr && object->IsKindOf(CachedInternName(cache, name));
}

}  // namespace Wisp
