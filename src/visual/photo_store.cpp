/*
 * Finds a photo in the store by stepping from entry to entry by size, and gives its payload
 * address and entry size.
 */
#include "visual/photo_store.h"

PHOTO_tt_Store_* PHOTO_gpt_Store = nullptr;

PHOTO_tt_Entry_* PHOTO_pt_FindPhoto(PHOTO_tt_Store_* store, u32 id) {
  if (store == nullptr || store->u32_TotalSize < sizeof(PHOTO_tt_Store_)) return nullptr;
  u8* const base = reinterpret_cast<u8*>(store);
  u32 at = sizeof(PHOTO_tt_Store_);
  while (store->u32_TotalSize - at >= sizeof(PHOTO_tt_Entry_)) {
    auto* entry = reinterpret_cast<PHOTO_tt_Entry_*>(base + at);
    const u32 size = entry->u32_EntrySize;
    // A size below 16 could stall the loop, and one beyond the remaining bytes would make the
    // subtraction in its condition wrap.
    if (size < sizeof(PHOTO_tt_Entry_) || size > store->u32_TotalSize - at) return nullptr;
    if (entry->u32_Id == id) return entry;
    at += size;
  }
  return nullptr;
}

u8* PHOTO_pu8_GetPhotoData(PHOTO_tt_Store_** holder, u32 id, u32* entrySize) {
  if (holder == nullptr) return nullptr;
  // A null store is handled by the look-up, so only the holder is checked here.
  PHOTO_tt_Entry_* entry = PHOTO_pt_FindPhoto(*holder, id);
  if (entry == nullptr) return nullptr;
  if (entrySize != nullptr) *entrySize = entry->u32_EntrySize;
  return reinterpret_cast<u8*>(entry + 1);
}
