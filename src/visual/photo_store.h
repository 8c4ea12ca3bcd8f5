// The photo store: one block from the engine arena holding the in-game
// photos, copied byte for byte into save slots, so its layout is fixed
// (little-endian): a 40-byte header, then the photo entries one after the
// other, each a 16-byte header followed by its payload (a JPEG stream or a
// PNG file).
//
// Here only the look-ups other parts need today; the photo subsystem gives
// the store its creation, capture, editing and the photo textures.
#pragma once

#include "platform/sys/types.h"

struct PHOTO_tt_Store_ {
  u32 u32_TotalSize;  // bytes, header included
  u32 u32_MaxCount;   // ids are below it
  i32 i32_X, i32_Y, i32_Width, i32_Height;
  u32 u32_Quality;
  u32 u32_MaxJpegSize;
  u32 u32_LastId;
  u32 u32_Viewpoint;
};
static_assert(sizeof(PHOTO_tt_Store_) == 40);

struct PHOTO_tt_Entry_ {
  u32 u32_Id;
  u32 u32_EntrySize;  // payload size + 16
  u16 u16_Width;
  u16 u16_Height;
  u32 u32_Kind;  // 0 JPEG stream, 1 PNG file
};
static_assert(sizeof(PHOTO_tt_Entry_) == 16);

// The process-wide holder of the store (null: no store).
extern PHOTO_tt_Store_* PHOTO_gpt_Store;

// The entry with that id, or null. The walk stops at an entry that does not
// fit the block's total size or is shorter than its header (a damaged block
// holds no photo past it).
PHOTO_tt_Entry_* PHOTO_pt_FindPhoto(PHOTO_tt_Store_* store, u32 id);
// The payload address and the entry size of that photo, or null (a null
// holder or store, no such photo).
u8* PHOTO_pu8_GetPhotoData(PHOTO_tt_Store_** holder, u32 id, u32* entrySize);
