/*
 * Keeps photos in one contiguous block, a header followed by variable-size entries, and finds,
 * adds, resizes and removes them in place. Look-ups go through one walk that steps by each entry's
 * size, so entries stay in insertion order and not in id order. Operations that may move the block
 * write its new address to the holder, and entry pointers obtained before such a call must be
 * looked up again.
 */
#include "visual/materials/photo_store.h"

#include "base/memory/memory_arena.h"
#include "base/text/std_memory.h"

PHOTO_tt_Store_* PHOTO_gpt_Store = nullptr;

namespace {

constexpr u32 kHeader = sizeof(PHOTO_tt_Store_);
constexpr u32 kEntryHeader = sizeof(PHOTO_tt_Entry_);

u8* pu8_Bytes(PHOTO_tt_Store_* store) { return reinterpret_cast<u8*>(store); }

// Offset of an entry inside its store.
u32 u32_Offset(PHOTO_tt_Store_* store, const PHOTO_tt_Entry_* entry) {
  return static_cast<u32>(reinterpret_cast<const u8*>(entry) - pu8_Bytes(store));
}

// Walks the entries: f(entry) returns true to stop; returns the entry it
// stopped at or null. The walk ends at an entry that does not fit the total
// size (a store made here never has one).
template <typename F>
PHOTO_tt_Entry_* pt_Walk(PHOTO_tt_Store_* store, F f) {
  // A total size below the header would make the subtraction in the loop wrap, so such a store
  // counts as empty.
  if (store == nullptr || store->u32_TotalSize < kHeader) return nullptr;
  u32 at = kHeader;
  while (store->u32_TotalSize - at >= kEntryHeader) {
    auto* entry = reinterpret_cast<PHOTO_tt_Entry_*>(pu8_Bytes(store) + at);
    const u32 size = entry->u32_EntrySize;
    // The lower bound also stops a zero size from looping forever; the upper one keeps `at` from
    // passing the total, so the unsigned subtraction above cannot wrap.
    if (size < kEntryHeader || size > store->u32_TotalSize - at) return nullptr;
    if (f(entry)) return entry;
    at += size;
  }
  return nullptr;
}

// Resizes the entry at `offset` from its size to `newSize` bytes, moving the
// entries after it; the block grows through the holder first when needed.
// The entry's size word is set. Null when the arena has no room.
PHOTO_tt_Entry_* pt_ResizeEntry(PHOTO_tt_Store_** holder, u32 offset, u32 newSize) {
  // Takes an offset because the block may move. Example: an entry of 116 bytes at offset 40 in a
  // 300-byte store, resized to 216, has a 144-byte tail at 156; the tail moves to 256 and the
  // total becomes 400.
  PHOTO_tt_Store_* store = *holder;
  auto* entry = reinterpret_cast<PHOTO_tt_Entry_*>(pu8_Bytes(store) + offset);
  const u32 oldSize = entry->u32_EntrySize;
  const u32 tailAt = offset + oldSize;
  const u32 tail = store->u32_TotalSize - tailAt;
  if (newSize > oldSize) {
    const u32 grow = newSize - oldSize;
    if (store->u32_TotalSize > 0xFFFFFFFFu - grow) return nullptr;
    // The block must grow before the tail moves, or the move would write past its end. The holder
    // changes only once the new block exists.
    auto* bigger = static_cast<PHOTO_tt_Store_*>(MEM_gpo_Main->p_Realloc(store, store->u32_TotalSize + grow));
    if (bigger == nullptr) return nullptr;
    *holder = store = bigger;
    STD_memmove(pu8_Bytes(store) + tailAt + grow, pu8_Bytes(store) + tailAt, tail);
    store->u32_TotalSize += grow;
  } else if (newSize < oldSize) {
    const u32 shrink = oldSize - newSize;
    // Shrinking closes the gap and lowers the total size, but the block is not reallocated.
    STD_memmove(pu8_Bytes(store) + tailAt - shrink, pu8_Bytes(store) + tailAt, tail);
    store->u32_TotalSize -= shrink;
  }
  // The entry's offset is unchanged, since only what follows it moves, but its address must be
  // taken again from the current block.
  entry = reinterpret_cast<PHOTO_tt_Entry_*>(pu8_Bytes(store) + offset);
  entry->u32_EntrySize = newSize;
  return entry;
}

}  // namespace

PHOTO_tt_Store_* PHOTO_pt_NewStore(u32 maxCount) {
  auto* store = static_cast<PHOTO_tt_Store_*>(MEM_gpo_Main->p_Alloc(kHeader));
  if (store == nullptr) return nullptr;
  *store = PHOTO_tt_Store_{kHeader, maxCount, -1, -1, -1, -1, PHOTO_kDefaultQuality, PHOTO_kDefaultMaxJpegSize, 0xFFFFFFFFu, 0};
  return store;
}

void PHOTO_DestroyStore(PHOTO_tt_Store_** holder) {
  if (holder == nullptr) return;
  if (*holder != nullptr) MEM_gpo_Main->Free(*holder);
  *holder = nullptr;
}

void PHOTO_ResetStore(PHOTO_tt_Store_** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  // Read before the free, as the header goes with the block. The rectangle, quality and viewpoint
  // return to their defaults, and the holder becomes null if the new allocation fails.
  const u32 max = (*holder)->u32_MaxCount;
  MEM_gpo_Main->Free(*holder);
  *holder = PHOTO_pt_NewStore(max);
}

PHOTO_tt_Entry_* PHOTO_pt_FindPhoto(PHOTO_tt_Store_* store, u32 id) {
  return pt_Walk(store, [id](const PHOTO_tt_Entry_* e) { return e->u32_Id == id; });
}

u8* PHOTO_pu8_GetPhotoData(PHOTO_tt_Store_** holder, u32 id, u32* entrySize) {
  if (holder == nullptr) return nullptr;
  PHOTO_tt_Entry_* entry = PHOTO_pt_FindPhoto(*holder, id);
  if (entry == nullptr) return nullptr;
  // The size reported includes the 16-byte header, so the payload is 16 bytes shorter. It is left
  // untouched when no photo is found.
  if (entrySize != nullptr) *entrySize = entry->u32_EntrySize;
  return reinterpret_cast<u8*>(entry + 1);
}

PHOTO_tt_Entry_* PHOTO_pt_NextEntry(PHOTO_tt_Store_* store, PHOTO_tt_Entry_* entry) {
  // The flag turns true at `entry`, so the walk stops at the one visited next; with null it starts
  // true and the first entry matches.
  bool passed = entry == nullptr;
  return pt_Walk(store, [&](const PHOTO_tt_Entry_* e) {
    if (passed) return true;
    passed = e == entry;
    return false;
  });
}

u32 PHOTO_u32_GetNextId(PHOTO_tt_Store_* store, u32 id) {
  u32 next = 0xFFFFFFFFu;
  // The callback never stops the walk, because the ids are unordered and each must be compared.
  // With ids 9, 2 and 5, asking above 2 gives 5.
  pt_Walk(store, [&](const PHOTO_tt_Entry_* e) {
    if (e->u32_Id > id && e->u32_Id < next) next = e->u32_Id;
    return false;
  });
  return next;
}

u32 PHOTO_b_AddPhoto(PHOTO_tt_Store_** holder, u32 id, u32 width, u32 height, u32 payloadSize, const void* payload,
                     u32 kind) {
  if (holder == nullptr || *holder == nullptr) return 0;
  PHOTO_tt_Store_* store = *holder;
  if (id >= store->u32_MaxCount || PHOTO_pt_FindPhoto(store, id) != nullptr) return 0;
  // Written as a subtraction so that the sum of total, header and payload is not formed before it
  // is known to fit 32 bits.
  if (payloadSize > 0xFFFFFFFFu - kEntryHeader - store->u32_TotalSize) return 0;
  const u32 entrySize = payloadSize + kEntryHeader;
  const u32 at = store->u32_TotalSize;
  auto* bigger = static_cast<PHOTO_tt_Store_*>(MEM_gpo_Main->p_Realloc(store, at + entrySize));
  if (bigger == nullptr) return 0;
  *holder = store = bigger;
  auto* entry = reinterpret_cast<PHOTO_tt_Entry_*>(pu8_Bytes(store) + at);
  *entry = PHOTO_tt_Entry_{id, entrySize, static_cast<u16>(width), static_cast<u16>(height), kind};
  // With a null payload the space is reserved but its bytes are not set. The total size is raised
  // last, which makes the entry visible to the walk.
  if (payload != nullptr) STD_memcpy(entry + 1, payload, payloadSize);
  store->u32_TotalSize = at + entrySize;
  return 1;
}

void PHOTO_SetPhotoData(PHOTO_tt_Store_** holder, u32 id, u32 width, u32 height, u32 payloadSize, const void* payload) {
  if (holder == nullptr || *holder == nullptr || payloadSize > 0xFFFFFFFFu - kEntryHeader) return;
  PHOTO_tt_Entry_* entry = PHOTO_pt_FindPhoto(*holder, id);
  if (entry == nullptr) return;
  // The entry pointer is replaced by the returned one, as growing may move the block. Id and kind
  // stay as they were.
  entry = pt_ResizeEntry(holder, u32_Offset(*holder, entry), payloadSize + kEntryHeader);
  if (entry == nullptr) return;
  entry->u16_Width = static_cast<u16>(width);
  entry->u16_Height = static_cast<u16>(height);
  if (payload != nullptr) STD_memcpy(entry + 1, payload, payloadSize);
}

void PHOTO_CopyPhoto(PHOTO_tt_Store_** holder, u32 sourceId, u32 destinationId) {
  if (holder == nullptr || *holder == nullptr || sourceId == destinationId) return;
  const PHOTO_tt_Entry_* source = PHOTO_pt_FindPhoto(*holder, sourceId);
  PHOTO_tt_Entry_* destination = PHOTO_pt_FindPhoto(*holder, destinationId);
  if (source == nullptr || destination == nullptr) return;
  const u32 size = source->u32_EntrySize;
  destination = pt_ResizeEntry(holder, u32_Offset(*holder, destination), size);
  if (destination == nullptr) return;
  source = PHOTO_pt_FindPhoto(*holder, sourceId);  // the block or the entries may have moved
  // Both entries now have the same size, so leaving out the header copies exactly the payload.
  STD_memcpy(destination + 1, source + 1, size - kEntryHeader);
}

void PHOTO_RemovePhotoEntry(PHOTO_tt_Store_* store, PHOTO_tt_Entry_* entry) {
  if (store == nullptr || entry == nullptr) return;
  const u32 at = u32_Offset(store, entry);
  // Read before the move overwrites the entry. Afterwards the same address holds the following
  // entry, if there was one.
  const u32 size = entry->u32_EntrySize;
  STD_memmove(pu8_Bytes(store) + at, pu8_Bytes(store) + at + size, store->u32_TotalSize - at - size);
  store->u32_TotalSize -= size;
}

void PHOTO_RenamePhoto(PHOTO_tt_Store_* store, u32 id, u32 newId) {
  // This also covers a rename to the same id, which changes nothing.
  if (PHOTO_pt_FindPhoto(store, newId) != nullptr) return;
  if (PHOTO_tt_Entry_* entry = PHOTO_pt_FindPhoto(store, id)) entry->u32_Id = newId;
}

void PHOTO_SetMax(PHOTO_tt_Store_* store, u32 count) {
  if (store == nullptr) return;
  if (count <= store->u32_MaxCount) {
    // The walk restarts after each removal because the entries have shifted. With ids 1, 3 and 5
    // and a count of 3, it removes 3, then 5, and then finds none.
    while (PHOTO_tt_Entry_* entry = pt_Walk(store, [count](const PHOTO_tt_Entry_* e) { return e->u32_Id >= count; }))
      PHOTO_RemovePhotoEntry(store, entry);
  }
  store->u32_MaxCount = count;
}

void PHOTO_SetRect(PHOTO_tt_Store_* store, i32 x, i32 y, i32 width, i32 height) {
  if (store == nullptr) return;
  store->i32_X = x;
  store->i32_Y = y;
  store->i32_Width = width < PHOTO_kMinRectSide ? PHOTO_kMinRectSide : width;
  store->i32_Height = height < PHOTO_kMinRectSide ? PHOTO_kMinRectSide : height;
}

void PHOTO_ResetViewpoint(PHOTO_tt_Store_* store) {
  if (store != nullptr) store->u32_Viewpoint = 0;
}

u32 PHOTO_b_IsStoreValid(const void* block, u32 size) {
  if (block == nullptr || size < kHeader) return 0;
  const auto* bytes = static_cast<const u8*>(block);
  PHOTO_tt_Store_ header;
  // Header and entries are copied to locals, so the block may have any alignment and is not
  // modified.
  STD_memcpy(&header, bytes, kHeader);
  if (header.u32_TotalSize < kHeader || header.u32_TotalSize > size) return 0;
  u32 at = kHeader;
  while (at < header.u32_TotalSize) {
    // Trailing bytes too few for an entry header are rejected here, whereas the walk would just
    // end there. A total of exactly 40 skips the loop and is a valid empty store.
    if (header.u32_TotalSize - at < kEntryHeader) return 0;
    PHOTO_tt_Entry_ entry;
    STD_memcpy(&entry, bytes + at, kEntryHeader);
    if (entry.u32_EntrySize < kEntryHeader || entry.u32_EntrySize > header.u32_TotalSize - at) return 0;
    if (entry.u32_Id >= header.u32_MaxCount) return 0;
    at += entry.u32_EntrySize;
  }
  return 1;
}
