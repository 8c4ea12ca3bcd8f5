// The engine-type registry: every modifier type has a fixed 16-bit id, which
// stored records carry in their common header and in the reference tables of
// objects and worlds. The registry maps each id to a descriptor and to a
// prototype, one default-constructed instance of the type's class, through
// whose virtual operations the engine loads, creates and registers modifiers
// of that type without knowing the class. An id the registry does not hold
// is served by the placeholder type 17, whose prototype is a bare MDF.
//
// The registry is built once at engine creation (ViD::RegisterModifiers) and
// destroyed with the engine (ViD::DestroyModifiers); it does not change in
// between. Prototypes belong to no list and are never applied or loaded
// into.
#pragma once

#include "base/containers/too_sarray.h"
#include "platform/sys/types.h"

class MDF;

// A registry entry. In memory only: the strings and the prototype are native
// pointers, so the record is larger than the 44 bytes of its 32-bit layout.
struct ViD_tt_EngineType {
  u32 u32_Type;             // the same value as the key
  const char* pz_EnumName;  // "ViD_ENGTYPE_" and the type's mnemonic
  const char* pz_Prefix;    // the module prefix, which is also the class name
  const char* pz_DisplayName;
  const char* pz_Extension;  // of the type's stored records, with its dot
  const char* pz_Category;   // "Data", "Graphic", "Animation", "Gfx", "Physic", "Sound", "!!!" or "---"
  MDF* po_Prototype;         // owned by the registry
  u32 u32_Order;             // insertion order word of ViD::ModifierListInsert
  u32 u32_Flags;             // descriptive; nothing at run time reads them
  i32 i32_Reserved;          // -1, 1 for type 45; nothing reads it
  // The instance size of the type's 32-bit layout, kept as a description:
  // prototypes take the size of their class.
  u32 u32_InstanceSize;
};

inline constexpr u16 ViD_kEngineTypePlaceholder = 17;
inline constexpr u32 ViD_kEngineTypeCapacity = 100;
inline constexpr u32 ViD_kEngineTypeOrder = 255;
// Entries the registry holds once built.
inline constexpr u32 ViD_kEngineTypeCount = 49;

// The registry: ViD_tt_EngineType payloads keyed by type id, sorted.
// Payloads are only 4-byte aligned in it; read them with the functions below.
extern TOOsarray ViD_go_Modifiers;

// One type as its library registers it: the descriptor and how its prototype
// is made (the type's default constructor on storage from the engine arena;
// null when the arena is exhausted).
struct ViD_tt_EngineTypeRow {
  u16 u16_Type;
  const char* pz_EnumName;
  const char* pz_Prefix;
  const char* pz_DisplayName;
  const char* pz_Extension;
  const char* pz_Category;
  u32 u32_Flags;
  i32 i32_Reserved;
  u32 u32_InstanceSize;
  MDF* (*pfn_NewPrototype)();
};

template <class T>
MDF* ViD_po_NewPrototype() {
  return new T;
}

// A row of a type class: the id is the one its constructor writes.
template <class T>
constexpr ViD_tt_EngineTypeRow ViD_EngineTypeRow(const char* enumName, const char* prefix, const char* display,
                                                 const char* extension, const char* category, u32 flags, u32 size,
                                                 i32 reserved = -1) {
  return ViD_tt_EngineTypeRow{T::kEngineType, enumName, prefix,   display, extension,
                              category,       flags,    reserved, size,    &ViD_po_NewPrototype<T>};
}

// Adds a library's table of types (static storage) to those
// ViD::RegisterModifiers makes, after the types of objects and worlds and
// those added before; adding a table again does nothing. 0 when 32 tables
// are added already. The subsystems' libraries add theirs from start-up
// (src/startup), before the engine is created.
u32 ViD_b_AddEngineTypes(const ViD_tt_EngineTypeRow* rows, u32 count);

// The entry of exactly that type (copied into `out` when not null): 1, or 0
// when the registry does not hold the type.
u32 ViD_b_FindEngineType(u32 type, ViD_tt_EngineType* out);
// The entry every user takes for a type: its own, or the placeholder's when
// the registry does not hold it. 0 only when no registry exists.
u32 ViD_b_GetEngineType(u32 type, ViD_tt_EngineType* out);
// The prototype every user takes for a type (the placeholder's when the type
// is not registered); null when no registry exists.
MDF* ViD_po_GetPrototype(u32 type);
