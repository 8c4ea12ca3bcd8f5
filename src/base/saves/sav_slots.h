// SAV: the save-slot store.
//
// Up to six save structures (kinds of saved data: 4 holds photos, 5 the
// engine's global bit field, the others script variables), each with
// numbered slots. A slot is a 192-byte header, an optional 8224-byte user
// block and variable data made of tagged records {u32 owner, u32 id,
// u32 size, size bytes}. Slots live in files in the slot folder (the
// executable's folder): "slt_<slot>_<structure>.sav", or one merged file per
// structure "slt_xx_<structure>.sav" holding slot s at s * (structure size +
// 192). The script layer sizes the structures, fills and reads the record
// buffers, and names, reads, writes and deletes slots. On this platform the
// store reports itself disabled and never first-boot.
//
// Slot files are outside input: a header whose magic is not 103 marks the
// slot not in use; a variable-data size above what the structure holds or
// the file has is refused; names are always terminated.
//
// Main thread only.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

inline constexpr u32 SAV_kStructureCount = 6;
inline constexpr u32 SAV_kPhotoStructure = 4;
inline constexpr u32 SAV_kHeaderSize = 192;
inline constexpr u32 SAV_kUserBlockSize = 8224;
inline constexpr u32 SAV_kUserRecordHeader = 12;
inline constexpr u32 SAV_kUserDataMax = SAV_kUserBlockSize - SAV_kUserRecordHeader;  // 8212
inline constexpr u16 SAV_kMagic = 103;
inline constexpr u32 SAV_kNameChars = 64;
// Slot counts above this need a merged structure.
inline constexpr u32 SAV_kMaxSingleFileSlots = 32;

// The stored slot header, the same 192 bytes in files and in memory.
struct SAV_tt_StoredHeader {
  u16 u16_Magic;
  u8 au8_Free0[2];  // not interpreted
  u32 b_InUse;
  u8 au8_Free1[48];  // not interpreted
  char16_t awc_Name[SAV_kNameChars];
  u32 u32_VarSize;   // bytes of variable data
  u32 u32_UserWord;  // ignored in files; 0 when this store writes one
};
static_assert(sizeof(SAV_tt_StoredHeader) == SAV_kHeaderSize);
static_assert(offsetof(SAV_tt_StoredHeader, b_InUse) == 4);
static_assert(offsetof(SAV_tt_StoredHeader, awc_Name) == 56);
static_assert(offsetof(SAV_tt_StoredHeader, u32_VarSize) == 184);
static_assert(offsetof(SAV_tt_StoredHeader, u32_UserWord) == 188);

// One slot in memory: its stored header and, apart from it, its user block.
struct SAV_tt_Slot {
  SAV_tt_StoredHeader t_Header;
  u8* pu8_UserBlock;  // SAV_kUserBlockSize bytes from the arena, or null
};

struct SAV_tt_Structure {
  u32 u32_RequestedCount;
  u32 u32_Size;  // bytes of a slot's data, user block included
  u32 b_Merged;
  u32 u32_SlotCount;
  u32 u32_UserBufferSize;  // 0: no user block
  SAV_tt_Slot* pt_Slots;   // owned by the store, or null
  u32 u32_TableCount;      // slots the table holds
};

// ---- Lifecycle and settings

// Clears every structure's counts, size and slot table, both record buffers,
// the photos per slot and both flags (merged flags and user-buffer sizes
// stay).
void SAV_Init();
// SAV_Init, and every structure unmerged without user data: a store as at
// the start of the process.
void SAV_InitAll();
// Frees both record buffers, every user block and every slot table.
void SAV_Destroy();
// Frees the user blocks of the slots in use.
void SAV_End();

u32 SAV_b_SetStructureMaxSize(u32 structure, u32 slotCount, u32 structureSize);
u32 SAV_b_SetStructureSize(u32 structure, u32 size);
u32 SAV_b_SetMaxPhotosPerSlot(u32 photos, u32 structureSize);
void SAV_SetUserBufferSize(u32 structure, u32 size);
// 8224 when the structure has user data, else 0.
u32 SAV_u32_GetUserBlockSize(u32 structure);
void SAV_SetSlotsMerge(u32 structure);
u32 SAV_b_IsSlotsMerged(u32 structure);
u32 SAV_b_IsEnabled();
void SAV_ClearEnabled();
u32 SAV_b_IsFirstBoot();
// 1 when slot 0 of structure 0 has no file that opens for reading.
u32 SAV_b_NeedFirstBoot();
void SAV_UpdateValid(u32 structure);
u32 SAV_u32_GetPhotosPerSlot();
// The structure's settings, or null above 5.
const SAV_tt_Structure* SAV_pt_GetStructure(u32 structure);

// A platform that saves slots attaches the slot tables: the table holds the
// structure's slot count (cleared headers). 1, or 0 when the structure is
// above 5, has no slots or the memory cannot be had.
u32 SAV_b_CreateSlotTable(u32 structure);
// The folder of the slot files (null: the executable's folder); the text is
// copied.
void SAV_SetSlotFolder(const char* folder);

// ---- Slots. A slot beyond the structure's slot count or slot table finds
// nothing: reads, writes and deletions give 0, names read "Empty", name
// changes are dropped.

SAV_tt_Slot* SAV_pt_GetSlot(u32 slot, u32 structure);
void SAV_SetSlotInUse(u32 slot, u32 structure);
// At most 63 characters and a terminator.
void SAV_SetSlotNameW(u32 slot, u32 structure, const char16_t* name);
const char16_t* SAV_pwz_GetSlotName(u32 slot, u32 structure);
// When the slot is in use, the structure has user data and *length is at
// least the user-buffer size: *storage (allocated from the arena with
// *length bytes when null) receives the user data (at most 8212 bytes) and
// *end points after it. Otherwise *length = 0, *storage is freed and null.
void SAV_GetSlotUserBuffer(u32 slot, u32 structure, u8** storage, u32* length, u8** end);

// Header, user block and variable data (into the slot record buffer).
u32 SAV_b_ReadSlot(u32 slot, u32 structure);
u32 SAV_b_ReadSlotHeader(u32 slot, u32 structure);
u32 SAV_b_ReadMergedSlot(u32 slot, u32 structure);
u32 SAV_b_ReadMergedSlotHeader(u32 slot, u32 structure);
// Writes the header and the user block of a one-slot file (the variable data
// is not written). 0 when the file cannot be opened or a write fails (the
// file layer keeps the system error).
u32 SAV_b_SaveSlotHeader(u32 slot, u32 structure);
// Marks the slot not in use and writes its header to its file.
u32 SAV_b_DeleteSlot(u32 slot, u32 structure);
u32 SAV_b_DeleteMergedSlot(u32 slot, u32 structure);

// ---- Record buffers: the slot record buffer (what slot files carry as
// variable data) and the second one (object scripts; never written).

// Stores a copy of n bytes (or n zeros) under (owner, id), replacing a record
// of the same owner and id in place; returns the used size.
u32 SAV_u32_AddSlotData(u32 owner, u32 id, const void* data, u32 n);
u32 SAV_u32_AddSlotZeros(u32 owner, u32 id, u32 n);
u32 SAV_u32_AddSlotData2(u32 owner, u32 id, const void* data, u32 n);
u32 SAV_u32_AddSlotZeros2(u32 owner, u32 id, u32 n);
void* SAV_p_GetSlotData(u32* used);
void* SAV_p_GetSlotData2(u32* used);
void SAV_ResetSlotData();
void SAV_ResetSlotData2();
// The slot record buffer made to hold n bytes, used size n (grown to
// n + 1024 when smaller); null when the memory cannot be had.
void* SAV_p_ReserveSlotData(u32 n);
