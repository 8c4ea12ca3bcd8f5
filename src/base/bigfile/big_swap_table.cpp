// The swap table, from a bigfile entry or from the configuration text.

#include "base/bigfile/big_swap_table.h"

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/text/std_convert.h"
#include "base/text/std_memory.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"

// Holds one global table of key substitutions, filled from a bigfile entry or from configuration
// text and then queried by key. Either filler empties the old contents before adding pairs, so the
// two sources never mix. With no table or no match, a lookup hands back the key it was given.
TOOsarray LOA_go_SwapRef;

u32 LOA_b_CreateSwapRef(u32 room) { return LOA_go_SwapRef.b_Create(sizeof(u32), room, 1); }

void LOA_ReadSwapRef(BIG* bigfile, u32 key) {
  // Tested before the table is destroyed, so key 0 keeps the present pairs.
  if (key == 0) return;
  LOA_go_SwapRef.Destroy();
  LOA_go_SwapRef.Clear();
  if (!bigfile) return;
  u32 size = 0;
  // A non-persistent read: the bytes lie in the shared read buffer, so the loop below must not
  // start another temporary read.
  const auto* data = static_cast<const u8*>(bigfile->p_ReadFileTmpWPos(bigfile->i64_KeySearchPos(key), &size, 0, 0));
  if (!data) return;
  // Rounds down: 20 bytes give 2 pairs and the last 4 bytes are ignored.
  const u32 pairs = size / 8;
  if (!LOA_b_CreateSwapRef(pairs)) return;
  for (u32 i = 0; i < pairs; ++i) {
    u32 pair[2];
    STD_memcpy(pair, data + 8 * i, 8);
    LOA_go_SwapRef.p_Add(pair[0], &pair[1]);
  }
}

void CFG_ReadSwapRefList() {
  // An element size of 0 marks a table not yet created.
  if (LOA_go_SwapRef.u32_GetElemSize() == 0 && !LOA_b_CreateSwapRef(100)) return;
  LOA_go_SwapRef.Clear();
  const char* value = CFG_pz_GetStringVal("BIG_SwapRefList");
  if (!value || !*value) return;
  // Kept aside: every key lookup below reuses the configuration's buffer.
  char list[CFG_kValueSize];
  STD_strcpy(list, value);
  char item[64];
  u32 n = 0;
  auto add = [&]() {
    item[n] = 0;
    n = 0;
    char key[96];
    STD_snprintf(key, sizeof(key), "BIG_SwapRef[%s]", item);
    u32 found = 0;
    const u32 replacement = CFG_GetHexVal(key, &found);
    if (!found) return;
    const u32 original = static_cast<u32>(STD_atox(item));
    LOA_go_SwapRef.p_Add(original, &replacement);
  };
  for (const char* p = list; *p && *p != '\n'; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\r') continue;
    if (*p == ';')
      add();
    else if (n + 1 < sizeof(item))
      item[n++] = *p;
  }
  // The last item has no ';' behind it to trigger its add.
  if (n) add();
}

u32 LOA_h_SwapRef(u32 key) {
  if (LOA_go_SwapRef.u32_GetCount() == 0) return key;
  const void* replacement = LOA_go_SwapRef.p_Find(key, nullptr);
  if (!replacement) return key;
  u32 value;
  STD_memcpy(&value, replacement, sizeof(value));
  return value;
}
