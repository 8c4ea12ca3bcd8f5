#include "engine/core/vid_load_mask_db.h"

#include <bit>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_readers.h"

void ViD_LoadMaskDB::Create(BIG* bigfile) {
  if (mh_Key != 0 && b_Load(bigfile)) return;
  mo_Ids.Create(3, 0);
}

u32 ViD_LoadMaskDB::b_Load(BIG* bigfile) {
  if (mh_Key == 0 || bigfile == nullptr) return 0;
  const i64_ position = bigfile->i64_KeySearchPos(mh_Key);
  if (position.b_IsAbsent()) return 0;
  u32 size = 0;
  char* data = static_cast<char*>(bigfile->p_ReadFileTmpWPos(position, &size, 0, 0));
  if (data == nullptr) return 0;
  mo_Ids.Create(3, 0);
  LOA_ReadBufferScope scope(data, size);
  char* cursor = data;
  const u32 version = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (version != 1 || LOA_b_ReadFailed()) return 1;
  const u32 count = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // Each pair takes 8 bytes: a count the data cannot hold is refused whole.
  if (LOA_b_ReadFailed() || count > (size - 8) / 8) return 1;
  // 2^(h + 1) buckets, h the highest set bit of the count (at least 8).
  if (count != 0) mo_Ids.Create(static_cast<u32>(std::bit_width(count)), 0);
  for (u32 i = 0; i < count; ++i) {
    const u32 key = LOA_u32_Read(&cursor, LOA_kModeAlways);
    const u32 id = LOA_u32_Read(&cursor, LOA_kModeAlways);
    AddAssociation(key, id);
  }
  return 1;
}

void ViD_LoadMaskDB::AddAssociation(u32 worldKey, u32 id) {
  if (worldKey == 0) return;  // 0 marks the table's empty slots
  if (u32* existing = mo_Ids.getPtrValue(worldKey))
    *existing = id;
  else
    mo_Ids.bAddValue(worldKey, id);
}

u32 ViD_LoadMaskDB::b_GetIdByFile(u32 worldKey, u32* id) const {
  if (worldKey == 0 || mo_Ids.u32_GetSlotCount() == 0) return 0;
  return mo_Ids.bGetValue(worldKey, id);
}

void ViD_LoadMaskDB::Destroy() {
  TOOhash<u32, u32, 4> released;  // takes the slots and frees them at the end of the scope
  mo_Ids.swap(released);
}
