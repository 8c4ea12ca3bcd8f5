// Save-slot script functions (SAV_): the script-facing layer over the save
// slots (base/saves). Scripts size the save structures, name, read and
// delete slots, copy a slot's user data into a fixed buffer, and move the
// savable state into and out of the slot record buffers:
//   structures 0 to 3  script variables: the universe's records in the slot
//                      record buffer, the object scripts' in the second one;
//   structure 4        the photo store, one record {owner 1, id -1};
//   structure 5        the script flag set, one record {owner 0, id -1}.
// The forms without Ex work on structure 0. Many functions do nothing on
// this platform. Slot data comes from files: a restore first checks that
// every record lies inside its buffer and restores nothing otherwise.
//
// Main thread only.
#pragma once

#include "platform/sys/types.h"
#include "script/scr_nodes.h"
#include "script/scr_records.h"

// ---- Slot files.
void SAV_SaveSlot_C(i32 slot);
void SAV_SaveSlotEx_C(i32 slot, i32 structure);
void SAV_SaveSlotHeader_C(i32 slot);
// Nothing for a merged structure.
void SAV_SaveSlotHeaderEx_C(i32 slot, i32 structure);
void SAV_ReadSlot_C(i32 slot);
void SAV_ReadSlotEx_C(i32 slot, i32 structure);
void SAV_ReadSlotHeader_C(i32 slot);
void SAV_ReadSlotHeaderEx_C(i32 slot, i32 structure);
void SAV_DeleteSlot_C(i32 slot);
void SAV_DeleteSlotEx_C(i32 slot, i32 structure);
void SAV_SetSlotsMerge_C(i32 structure);

// ---- Names (at most 63 characters are kept; "Empty" for a slot not in
// use). Narrow results live in the text module's buffer until the next
// conversion.
void SAV_SetSlotName_C(i32 slot, char* name);
void SAV_SetSlotNameEx_C(i32 slot, i32 structure, char* name);
void SAV_SetSlotNameW_C(i32 slot, char16_t* name);
void SAV_SetSlotNameWEx_C(i32 slot, i32 structure, char16_t* name);
char* SAV_GetSlotName_C(i32 slot);
char* SAV_GetSlotNameEx_C(i32 slot, i32 structure);
char16_t* SAV_GetSlotNameW_C(i32 slot);
char16_t* SAV_GetSlotNameWEx_C(i32 slot, i32 structure);

// ---- Sizes and user data.
// The bytes a slot of the structure holds: the photo store or the flag set
// with one record header, else the universe script's slot size.
u32 SAV_u32_StructureSlotSize(u32 structure);
void SAV_SetStructureMaxSize_C(i32 structure, i32 count);
void SAV_SetUserBufferSize_C(i32 structure, i32 size);
void SAV_SetMaxPhotosPerSlot_C(i32 count);
void SAV_GetSlotUserBuffer_C(i32 slot, SCR_tt_FixedBuffer_* buffer);
// The slot's user data into the buffer (its storage allocated with its
// capacity when missing); a slot not in use, no user data or a buffer
// smaller than the user data empties the buffer (storage freed, capacity 0).
void SAV_GetSlotUserBufferEx_C(i32 slot, i32 structure, SCR_tt_FixedBuffer_* buffer);
void SAV_SetSlotUserBuffer_C(i32 slot, SCR_tt_FixedBuffer_* buffer);
void SAV_SetSlotUserBufferEx_C(i32 slot, i32 structure, SCR_tt_FixedBuffer_* buffer);

// ---- Script state into and out of the record buffers.
// Gathering: the records of the structure (of one save id, -1: all) of the
// universe and of every script of every object but duplicates and static
// objects; returns the bytes of both record buffers.
u32 SAV_u32_Gather(u32 structure, i32 id);
// Restoring: 1 when the records were handed out, 0 when the record buffers
// are malformed (a record runs past its buffer): reported, nothing restored.
u32 SAV_b_Restore(u32 structure);
void SAV_Validate_C();
void SAV_ValidateEx_C(i32 structure);
void SAV_ValidateExPart_C(i32 structure, i32 id);
void SAV_Unvalidate_C();
void SAV_UnvalidateEx_C(i32 structure);

// ---- System state.
i32 SAV_IsEnabled_C();
i32 SAV_IsFirstBoot_C();
i32 SAV_NeedFirstBoot_C();
void SAV_End_C();
i32 SAV_Step_C();
void SAV_InitSystem_C(i32);
void SAV_UpdateValid_C();
void SAV_UpdateValidEx_C(i32);
void SAV_ReturnCommand_C(i32);
i32 SAV_GetSlotData_C(i32, i32);
i32 SAV_GetSlotDataEx_C(i32, i32, i32);
void SAV_SetSlotUserData_C(i32, i32, i32);
void SAV_SetSlotUserDataEx_C(i32, i32, i32, i32);
i32 SAV_IsChannelInstalled_C();
void SAV_InstallChannel_C();
void SAV_SetStructureShared_C(i32, i32);
i32 SAV_isStructureShared_C(i32);

const SCR_tt_NodeRow* SCR_pst_SaveRows(u32* count);
