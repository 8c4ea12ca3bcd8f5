// libFuzzer target: save-slot files read by the slot store. The first byte
// chooses the structure (bit 0: the merged one, 3, else 1), whether it has a
// user block (bit 1) and its data size (bits 2-7, times 64); the rest is the
// slot file (slot 1's "slt_1_1.sav" or the merged "slt_xx_3.sav"), whose
// slots are then read: headers, user data and variable-data records.

#include <string>

#include "base/memory/memory_arena.h"
#include "base/saves/sav_slots.h"
#include "fuzz/entry_fuzz_driver.h"

namespace {
constexpr u32 kSingle = 1;
constexpr u32 kMerged = 3;
constexpr u32 kSlots = 4;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start(entryfuzz::Setup::kArena) != 0) return 1;
  SAV_SetSlotFolder(entryfuzz::Folder().c_str());
  SAV_SetSlotsMerge(kMerged);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool merged = (data[0] & 1) != 0;
  const u32 structure = merged ? kMerged : kSingle;
  SAV_Init();
  SAV_SetUserBufferSize(structure, (data[0] & 2) != 0 ? 1 : 0);
  const u32 dataSize = (data[0] >> 2) * 64u;
  if (SAV_b_SetStructureMaxSize(structure, kSlots, dataSize + SAV_u32_GetUserBlockSize(structure)) != 0 &&
      SAV_b_CreateSlotTable(structure) != 0) {
    const std::string name = merged ? "slt_xx_3.sav" : "slt_1_1.sav";
    const std::string path = entryfuzz::WriteFile(name.c_str(), data + 1, size - 1);
    for (u32 slot = 0; slot < kSlots; ++slot) {
      const u32 read = merged ? SAV_b_ReadMergedSlotHeader(slot, structure) + SAV_b_ReadMergedSlot(slot, structure)
                              : SAV_b_ReadSlotHeader(slot, structure) + SAV_b_ReadSlot(slot, structure);
      if (read == 0) continue;
      (void)SAV_pwz_GetSlotName(slot, structure);
      u8* storage = nullptr;
      u32 length = SAV_kUserBlockSize;
      u8* end = nullptr;
      SAV_GetSlotUserBuffer(slot, structure, &storage, &length, &end);
      if (storage != nullptr) MEM_gpo_Main->Free(storage);
      u32 used = 0;
      (void)SAV_p_GetSlotData(&used);
    }
    entryfuzz::RemoveFile(path);
  }
  SAV_Destroy();
  return 0;
}
