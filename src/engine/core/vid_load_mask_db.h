// The load-mask database: which worlds carry a load-mask id. A member of the
// engine, read once at start-up from the bigfile entry named by the
// configuration. Here only what the engine core needs of it today: its key,
// its table, creation (loading) and destruction, and the id lookup.
//
// Stored entry (little-endian, read mode 2): u32 version (1), u32 count,
// then count pairs {u32 world key, u32 id}; a key listed twice keeps the id
// listed last.
#pragma once

#include "base/containers/too_hash.h"
#include "platform/sys/types.h"

class BIG;

class ViD_LoadMaskDB {
 public:
  // Key 0, table empty.
  ViD_LoadMaskDB() = default;
  ~ViD_LoadMaskDB() { Destroy(); }
  ViD_LoadMaskDB(const ViD_LoadMaskDB&) = delete;
  ViD_LoadMaskDB& operator=(const ViD_LoadMaskDB&) = delete;

  // With a key, loads the table from that entry of `bigfile`; without one
  // (or when the entry cannot be read) sets up an empty table of 8 buckets.
  void Create(BIG* bigfile);
  // 0 when there is no key or the key is not in the bigfile, else 1. An
  // entry whose version is not 1 loads no ids; an entry whose count does not
  // fit its data is refused (no ids).
  u32 b_Load(BIG* bigfile);
  // Adds one pair; a key that already has an id takes the new one.
  void AddAssociation(u32 worldKey, u32 id);
  // 1 and the id when the world has one, else 0.
  u32 b_GetIdByFile(u32 worldKey, u32* id) const;
  // Frees the table.
  void Destroy();

  u32 mh_Key = 0;  // bigfile key of the database entry; 0: none
  TOOhash<u32, u32, 4> mo_Ids;
};
