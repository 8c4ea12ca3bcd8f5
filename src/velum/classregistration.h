// The registration of the library's classes, in one fixed order: the value
// types, the root class, then every class of the library, each with its
// property binding, which fixes the class ids (Page 20 ... GlyphFont 120;
// 121 descriptors). It starts from an empty registry, so a second start in
// one process behaves as the first. Also the name tables that pair the
// classes among which class-valued properties choose with texts.
#pragma once

#include "velum/objecttype.h"

namespace velum {

// Empties the class registry and the class bindings, then registers every
// class and binding in order (the engine resolves them at start).
void RegisterAllClasses();
// The number of descriptors RegisterAllClasses registers.
constexpr UInt8 kRegisteredClassCount = 121;

struct ClassNameEntry {
  ObjectTypeInfo* m_type;
  const char* m_name;
};

struct ClassNameTable {
  const ClassNameEntry* m_entries;
  UInt32 m_count;
};

ClassNameTable GetInstanceKindNames();
ClassNameTable GetFontKindNames();
ClassNameTable GetTimingStrategyNames();
ClassNameTable GetHandlerKindNames();

}  // namespace velum
