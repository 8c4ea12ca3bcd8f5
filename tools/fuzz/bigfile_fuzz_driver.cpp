#include "fuzz/bigfile_fuzz_driver.h"

#include "base/bigfile/big_config.h"
#include "base/bigfile/big_file.h"
#include "base/bigfile/big_swap_table.h"
#include "base/config/cfg_text.h"

namespace bfz {
namespace {

void Ignore(u32, void*) {}

}  // namespace

uint32_t ExerciseBigfile(const char* path, uint32_t maxEntries) {
  BIG_S_P4* big = new BIG_S_P4;
  if (!big) return 0;
  uint32_t good = 0;
  if (big->b_Open(path, 0, 0)) {
    CFG_Load(big, big->GetHeader().h_CfgKey);
    const u32 count = big->u32_GetKeyCount() < maxEntries ? big->u32_GetKeyCount() : maxEntries;
    for (u32 i = 0; i < count; ++i) {
      const u32 key = big->h_GetKeyAt(i);
      const i64_ position = big->i64_KeySearchPos(key);
      u32 size = 0;
      if (big->p_ReadFileTmpWPos(position, &size, 0, 0)) ++good;
      // A persistent copy from the temporary stack and one under a read limit.
      if (void* copy = big->p_ReadFileTmpWPos(position, &size, 1, 1)) MEM_gpo_Main->FreeTmp(copy);
      LOA_gu32_MaxBytesRead = 7;
      if (void* copy = big->p_ReadFileTmpWPos(position, &size, 1, 0)) MEM_gpo_Main->Free(copy);
      LOA_gu32_MaxBytesRead = 0xFFFFFFFFu;
      u32 refs = 0;
      big->pt_RefsReadFileTmpWPos(position, &refs, 0);
      BIG_tt_DynAccess access;
      if (big->b_OpenDynAccess(&access, key, 0)) {
        u8 bytes[64];
        big->b_ReadDynAccess(&access, bytes, 0, sizeof(bytes));
        big->b_ReadDynAccessAsyncNoWait(&access, bytes, 3, 16, Ignore, nullptr);
        big->CloseDynAccess(&access);
      }
    }
    LOA_ReadSwapRef(big, count ? big->h_GetKeyAt(0) : 0);
    CFG_Reset(0);
  }
  big->Destroy();
  delete big;
  return good;
}

}  // namespace bfz
