// The photo store: one block from the engine arena holding the in-game
// photos, copied byte for byte into save slots, so its layout is fixed
// (little-endian): a 40-byte header, then the photo entries one after the
// other, each a 16-byte header followed by its payload (a JPEG stream or a
// PNG file). Entries follow one another by their entry size until the
// block's total size is reached.
//
// Operations that may grow or replace the block take its holder (the address
// of the pointer to it) and update it. A store made by these operations is
// always well formed; a block from outside (a save slot) is checked with
// PHOTO_b_IsStoreValid before it becomes a store.
//
// Main thread only.
#pragma once

#include "platform/sys/types.h"

struct PHOTO_tt_Store_ {
  u32 u32_TotalSize;                        // bytes, header included
  u32 u32_MaxCount;                         // ids are below it
  i32 i32_X, i32_Y, i32_Width, i32_Height;  // capture rectangle, -1 until set
  u32 u32_Quality;                          // starting JPEG quality
  u32 u32_MaxJpegSize;                      // bytes
  u32 u32_LastId;                           // id of the newest photo, 0xFFFFFFFF: none new
  u32 u32_Viewpoint;                        // 32-bit address of the capture viewpoint, 0: main view
};
static_assert(sizeof(PHOTO_tt_Store_) == 40);

// Entries follow payloads of any size: they are byte-aligned.
struct [[gnu::packed]] PHOTO_tt_Entry_ {
  u32 u32_Id;
  u32 u32_EntrySize;  // payload size + 16
  u16 u16_Width;
  u16 u16_Height;
  u32 u32_Kind;  // PHOTO_kKindJpeg or PHOTO_kKindPng
};
static_assert(sizeof(PHOTO_tt_Entry_) == 16);

inline constexpr u32 PHOTO_kKindJpeg = 0;
inline constexpr u32 PHOTO_kKindPng = 1;
inline constexpr u32 PHOTO_kDefaultQuality = 100;
inline constexpr u32 PHOTO_kDefaultMaxJpegSize = 0x10000;
inline constexpr i32 PHOTO_kMinRectSide = 32;

// The process-wide holder of the store (null: no store).
extern PHOTO_tt_Store_* PHOTO_gpt_Store;

// A new empty store: total size 40, the maximum count, rectangle all -1,
// quality 100, maximum JPEG size 65536, viewpoint 0, newest photo id
// 0xFFFFFFFF (none). Null when
// the arena has no room.
PHOTO_tt_Store_* PHOTO_pt_NewStore(u32 maxCount);
// Frees the store and clears the holder.
void PHOTO_DestroyStore(PHOTO_tt_Store_** holder);
// Frees the store and makes a new empty one with the same maximum count;
// nothing for a null holder or store.
void PHOTO_ResetStore(PHOTO_tt_Store_** holder);

// The entry with that id, or null.
PHOTO_tt_Entry_* PHOTO_pt_FindPhoto(PHOTO_tt_Store_* store, u32 id);
// The payload address and the entry size of that photo, or null (a null
// holder or store, no such photo).
u8* PHOTO_pu8_GetPhotoData(PHOTO_tt_Store_** holder, u32 id, u32* entrySize);
// The entry after `entry` in store order (the first one for null), or null
// after the last.
PHOTO_tt_Entry_* PHOTO_pt_NextEntry(PHOTO_tt_Store_* store, PHOTO_tt_Entry_* entry);
// The smallest id above `id`, or 0xFFFFFFFF when there is none.
u32 PHOTO_u32_GetNextId(PHOTO_tt_Store_* store, u32 id);

// Appends {id, payload size + 16, width, height, kind, payload}; 0 for a
// null holder or store, an id not below the maximum, an existing id or no
// room in the arena.
u32 PHOTO_b_AddPhoto(PHOTO_tt_Store_** holder, u32 id, u32 width, u32 height, u32 payloadSize, const void* payload,
                     u32 kind);
// When the id exists: its entry resized to the new payload size (the
// following entries move), width, height and size set, and the payload
// copied when one is given. Nothing otherwise, or when the arena has no room.
void PHOTO_SetPhotoData(PHOTO_tt_Store_** holder, u32 id, u32 width, u32 height, u32 payloadSize, const void* payload);
// When both exist, the destination takes the source's payload and size and
// keeps its own width, height and kind.
void PHOTO_CopyPhoto(PHOTO_tt_Store_** holder, u32 sourceId, u32 destinationId);
// Moves the following entries down over the entry (of this store) and
// lowers the total size; nothing for null.
void PHOTO_RemovePhotoEntry(PHOTO_tt_Store_* store, PHOTO_tt_Entry_* entry);
// When no entry has the new id, the entry with the id takes it.
void PHOTO_RenamePhoto(PHOTO_tt_Store_* store, u32 id, u32 newId);

// When the count is not above the old maximum, every entry whose id is not
// below it is removed; then the maximum becomes the count.
void PHOTO_SetMax(PHOTO_tt_Store_* store, u32 count);
// Width and height below 32 become 32.
void PHOTO_SetRect(PHOTO_tt_Store_* store, i32 x, i32 y, i32 width, i32 height);
void PHOTO_ResetViewpoint(PHOTO_tt_Store_* store);

// 1 when `size` bytes at `block` hold a whole store: a header whose total
// size is at least 40 and not above `size`, and entries of at least 16 bytes
// that end exactly at the total size, each with an id below the maximum.
u32 PHOTO_b_IsStoreValid(const void* block, u32 size);
