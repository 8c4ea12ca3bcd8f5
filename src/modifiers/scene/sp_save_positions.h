// The save-position modifier (engine type 37, ".sp"): named lists of saved
// object placements (an object and a full transform each) and a plain list
// of objects. It only holds and loads them; it is not applied and has no
// script functions. The objects are stored as numbers into an object table
// (data version 2 on: the key of a loaded world, whose object list is the
// table) or, before, as object keys; both become objects after loading
// (null when they name none).
//
// Stored record after the common modifier header (data version d):
//   d = 0:      u32 version v (else v = d);
//   v >= 2:     u32 object table key;
//   u32 object count n, n x u32 objects;
//   u32 list count m, then m lists: 64 characters name (v != 0), u32 entry
//   count k, k x (u32 object, a stored transform of 144 bytes).
#pragma once

#include <vector>

#include "math/math_records.h"
#include "platform/sys/address32.h"
#include "world/mdf_modifier.h"

struct LOA_tt_Ref;

inline constexpr u32 SP_kNameSize = 64;

struct SP_tt_SaveEntry {
  sys::Ptr32<OBJ> po_Object;  // the stored number or key until resolved
  MTH_tt_TrMatrix st_Matrix;
};

struct SP_tt_SaveList {
  char az_Name[SP_kNameSize];
  std::vector<SP_tt_SaveEntry> ao_Entries;
};

class SP : public MDF {
 public:
  static constexpr u16 kEngineType = 37;
  static constexpr u32 kDefaultLists = 32;
  static constexpr u16 kTableVersion = 2;

  // 32 empty lists, not merged.
  SP();

  // Nothing while kept or while the loader still holds the record.
  void Destroy(u32 free, u32 keep) override;
  u32 u32_GetAbleFlags() override { return 0; }
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  // Deep copies of the object list and of every list.
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  // Resolves the stored objects (see the file's head).
  void AfterLoading() override;

  // Reads the record; null when the entry or its header cannot be read or
  // the record is refused (reported with the key and the field).
  static void* p_Callback_LoadSP(LOA_tt_Ref* ref);
  // The record after the common header at the cursor; the cursor after it,
  // null when it is refused.
  char* pc_LoadRecord(char* cursor, u32 key);

  // Growing names the new lists "Save List %d"; shrinking drops the lists
  // beyond the count.
  void SetListCount(u32 count);
  u32 u32_GetListCount() const { return static_cast<u32>(mo_Lists.size()); }

  u32 mu32_DataVersion = 0;  // of the record, as read
  u32 mu32_ObjectTableKey = 0;
  std::vector<sys::Ptr32<OBJ>> mo_Objects;
  std::vector<SP_tt_SaveList> mo_Lists;

 private:
  // One stored object word to an object (see the file's head).
  OBJ* po_Resolve(u32 word, const class WOR* table, bool keys);
};
