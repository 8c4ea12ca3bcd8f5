// DST: the data-store modifier ("Design Struct"). It gives an object or a
// world a small typed store that the data fills and scripts read and write:
// five integers, five floats, five objects, five modifiers and five vectors,
// laid out as one stock block so that scripts can hand it whole to functions
// taking a parameter block. It has no per-frame work.
//
// Stored record, after the common modifier header, little-endian: n
// integers, n floats, n object keys, n vectors (x, y, z), with n = 3 for
// data version 0 and 5 for every later version (72 or 120 bytes). The
// modifier cells are never stored; object keys become objects in
// AfterLoading.
//
// A loaded store is one loader resource per key: every object naming the
// key shares it, and Destroy frees it only with the last reference.
#pragma once

#include "engine/records/vid_stock.h"
#include "world/mdf_modifier.h"

struct LOA_tt_Ref;

class DST : public MDF {
 public:
  static constexpr u16 kEngineType = 1;
  // Values stored per kind by version 0 and by later versions.
  static constexpr u32 kCountV0 = 3;
  static constexpr u32 kCount = 5;

  // Type 1, the whole store zero.
  DST() { SetType(kEngineType); }

  // dying != 0: nothing (the store outlives its dying owner). Otherwise one
  // loader reference is dropped; only the last one (or a store the loader
  // never knew, as a duplicate) runs the base Destroy and, with free,
  // deletes the store.
  void Destroy(u32 free, u32 dying) override;
  // Its 52 natives (owner: engine type 1) are the script library's, which
  // registers them.
  // reuse (owned by owner) when given, else a new store; null without memory.
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  // A copy of the whole store referring to the same objects and modifiers.
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  // old becomes new in the object cells; modifier cells are left alone.
  void ChangeReference(OBJ* oldObject, OBJ* newObject) override;
  // Queues the record's load into slot and answers 1.
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  // Object keys become the objects they name.
  void AfterLoading() override;

  // A new store owned by owner; null without memory.
  static DST* po_New(OBJ* owner);
  // Load callback of data-store keys: the store, or null for missing or
  // refused data (a record cut short is refused).
  static void* p_Callback_LoadDST(LOA_tt_Ref* ref);

  ViD_tt_Stock_ mst_Store{};
};
