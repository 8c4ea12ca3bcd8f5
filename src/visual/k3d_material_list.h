// The material list: the project's shared materials, named by the
// configuration key "K3D_MaterialList" (a bigfile key). Start-up frees and
// reloads it once the configuration is read. The entry: u32 (ignored), u32
// count1, u32 count2, then count1 records of the first list and count2 of
// the second, each a 64-byte name (read mode 1, not kept) and a u32 value.
// Only the first list's values are read (by sub-materials with flag 0x2000
// after loading); the second is kept.
#pragma once

#include "platform/sys/types.h"

// Frees the material list.
void K3D_MaterialList_Destroy();
// Takes the key named by "K3D_MaterialList"; the entry itself is read by
// K3D_MaterialList_b_LoadFromBuffer.
void K3D_MaterialList_Load();
// The same, then reads the entry from the bigfile (the lists stay empty
// without the key; a missing or refused entry is reported with its key).
void K3D_MaterialList_Load(class BIG* bigfile);
// The key the last load was asked for (0: none).
u32 K3D_MaterialList_h_GetKey();
// Reads the entry at the cursor (inside the loader's read bounds) into the
// two lists (emptied first); false, with a report naming the key and the
// fault, when the counts run past the entry (the lists stay empty).
bool K3D_MaterialList_b_LoadFromBuffer(char* cursor, u32 key);
// Entries of the first list, and the value of entry i (i below the count).
u32 K3D_MaterialList_u32_GetCount();
u32 K3D_MaterialList_u32_GetValue(u32 i);
