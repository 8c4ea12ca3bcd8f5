/*
 * Finds the configuration entry by its key, reads it into a temporary buffer and passes it on for
 * parsing, so that a failed lookup is reported but does not stop the load.
 */
#include "base/bigfile/big_config.h"

#include <cstdio>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"

u32 CFG_Load(BIG* bigfile, u32 key) {
  const char* text = nullptr;
  u32 size = 0;
  if (bigfile && key) {
    const i64_ position = bigfile->i64_KeySearchPos(key);
    if (!position.b_IsAbsent()) text = static_cast<const char*>(bigfile->p_ReadFileTmpWPos(position, &size, 0, 0));
    // The engine then runs on its defaults: say why.
    if (position.b_IsAbsent())
      std::fprintf(stderr, "zem: %s: no configuration entry %08X; running on the defaults\n", bigfile->pz_GetPath(),
                   key);
    else if (!text)
      std::fprintf(stderr, "zem: %s: the configuration entry %08X cannot be read (%s); running on the defaults\n",
                   bigfile->pz_GetPath(), key, BIG_pz_GetLastError());
  }
  // Without a bigfile, with key 0 or with an absent entry, text is still null and size 0 here.
  return CFG_LoadText(text, size, bigfile ? bigfile->pz_GetPath() : nullptr);
}
