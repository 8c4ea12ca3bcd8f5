// Save-slot script functions.

#include "script/scr_natives_save.h"

#include <cstring>

#include "base/config/cfg_text.h"
#include "base/saves/sav_slots.h"
#include "base/text/std_convert.h"
#include "engine/core/vid_engine.h"
#include "engine/core/vid_photo.h"
#include "script/scr_adapter.h"
#include "script/scr_modifier.h"
#include "script/scr_natives.h"
#include "visual/materials/photo_store.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// Stands for "none" in three places: the start and end mark of the modifier search, the id of the
// single photo and flag records, and the owner of a record that a restore skips.
constexpr u32 kNoId = 0xFFFFFFFF;
constexpr u32 kRecordHeader = SAV_kUserRecordHeader;

// Keeps the bit pattern, so -1 becomes 0xFFFFFFFF; a single unsigned compare against an upper
// limit then rejects negative script arguments too.
u32 U(i32 v) { return static_cast<u32>(v); }

// visit(script) for every script modifier of every object of the engine's
// list of all objects, duplicates and static objects left out.
template <class Visit>
void ForEachObjectScript(Visit visit) {
  // Without an engine there are no objects to visit: a gather then adds nothing for them, and a
  // restore hands them nothing.
  if (ViD_gpo_Engine == nullptr) return;
  const TOOarray& objects = ViD_gpo_Engine->mst_OBJList;
  for (u32 i = 0; i < objects.u32_GetCount(); ++i) {
    auto* object = static_cast<OBJ*>(objects.p_GetPointerAt(i));
    // Gather and restore both go through this filter, so they see the same kinds of object. A
    // change here affects what is saved and what can be given back.
    if (object == nullptr || (object->mu32_Status & (OBJ_kStatusDuplicate | OBJ_kStatusStatic)) != 0) continue;
    // The search takes the index to continue after: kNoId asks for the first script modifier, m
    // for the next one, and kNoId as a result ends the loop. An object with several scripts has
    // each of them visited.
    for (u32 m = object->u32_ModifierFindByType(SCR::kEngineType, kNoId); m != kNoId;
         m = object->u32_ModifierFindByType(SCR::kEngineType, m)) {
      MDF* modifier = object->po_ModifierGetAt(m);
      if (modifier != nullptr) visit(static_cast<SCR*>(modifier));
    }
  }
}

// The three u32 fields stand first and in stored order because the header bytes are copied
// straight over them. pu8_Data is not part of the stored header; it is set afterwards to the bytes
// that follow it.
struct Record {
  u32 u32_Owner, u32_Id, u32_Size;
  u8* pu8_Data;
};

// visit(record) for each record of a buffer; false (nothing visited) when a
// record runs past the buffer's used bytes.
template <class Visit>
bool b_WalkRecords(u8* data, u32 used, Visit visit) {
  // The first pass only checks and the second one visits, so a bad last record is found before the
  // first record is handed out.
  for (bool run : {false, true}) {
    for (u32 at = 0; at < used;) {
      // The loop condition keeps at below used, so the subtraction cannot wrap. A null buffer
      // fails only when bytes are claimed for it; with used 0 the loop is never entered and the
      // walk succeeds.
      if (data == nullptr || used - at < kRecordHeader) return false;
      Record r{};
      // Payloads are not padded, so a header can start at any byte offset; copying it avoids a
      // misaligned read.
      std::memcpy(&r, data + at, kRecordHeader);
      // The size is compared with the bytes left, not added to at, since a huge stored size could
      // wrap the sum and pass. With 20 bytes left after the header, a size of 20 passes and 21
      // fails.
      if (r.u32_Size > used - at - kRecordHeader) return false;
      r.pu8_Data = data + at + kRecordHeader;
      if (run) visit(r);
      // Even a record of size 0 moves on by its header, so the walk ends; the check above keeps at
      // from going beyond used.
      at += kRecordHeader + r.u32_Size;
    }
  }
  return true;
}

// The first record of the slot record buffer, or false when there is none
// or it does not lie inside the buffer.
bool b_FirstRecord(Record* r) {
  u32 used = 0;
  u8* data = static_cast<u8*>(SAV_p_GetSlotData(&used));
  if (data == nullptr || used < kRecordHeader) return false;
  std::memcpy(r, data, kRecordHeader);
  // On this failure r already holds the header but no data pointer, so the caller may use r only
  // after a true result. Records behind the first one are not looked at.
  if (r->u32_Size > used - kRecordHeader) return false;
  r->pu8_Data = data + kRecordHeader;
  return true;
}

void ReportMalformed(u32 structure) {
  CFG_Report("[SAV]ERR0001: the save data of structure %u is malformed; nothing restored\n", structure);
}

// Has the i32 parameters the row's argument list names; scripts know it under the name given in
// its row.
void SetSlotInUseEx(i32 slot, i32 structure) { SAV_SetSlotInUse(U(slot), U(structure)); }
i32 Const128Get() { return 128; }

}  // namespace

// ---- Slot files.

void SAV_SaveSlot_C(i32) {}
// A script's request to save a whole slot ends here without effect, while the header form below
// does call the slot module.
void SAV_SaveSlotEx_C(i32, i32) {}
void SAV_SaveSlotHeader_C(i32 slot) { SAV_SaveSlotHeaderEx_C(slot, 0); }
void SAV_SaveSlotHeaderEx_C(i32 slot, i32 structure) {
  // Unlike reading and deleting, this has no branch for merged slots. The result of the save is
  // dropped, so the script does not learn whether it worked.
  if (SAV_b_IsSlotsMerged(U(structure)) == 0) SAV_b_SaveSlotHeader(U(slot), U(structure));
}
void SAV_ReadSlot_C(i32 slot) { SAV_ReadSlotEx_C(slot, 0); }
void SAV_ReadSlotEx_C(i32 slot, i32 structure) {
  // The merge state is asked on each call and nothing is cached here, so a change of it applies
  // from the next read on. Success or failure is not passed to the script.
  if (SAV_b_IsSlotsMerged(U(structure)) != 0)
    SAV_b_ReadMergedSlot(U(slot), U(structure));
  else
    SAV_b_ReadSlot(U(slot), U(structure));
}
void SAV_ReadSlotHeader_C(i32 slot) { SAV_ReadSlotHeaderEx_C(slot, 0); }
void SAV_ReadSlotHeaderEx_C(i32 slot, i32 structure) {
  if (SAV_b_IsSlotsMerged(U(structure)) != 0)
    SAV_b_ReadMergedSlotHeader(U(slot), U(structure));
  else
    SAV_b_ReadSlotHeader(U(slot), U(structure));
}
void SAV_DeleteSlot_C(i32 slot) { SAV_DeleteSlotEx_C(slot, 0); }
void SAV_DeleteSlotEx_C(i32 slot, i32 structure) {
  // The same choice as for reading: a merged structure has its own delete function, and the result
  // is dropped.
  if (SAV_b_IsSlotsMerged(U(structure)) != 0)
    SAV_b_DeleteMergedSlot(U(slot), U(structure));
  else
    SAV_b_DeleteSlot(U(slot), U(structure));
}
void SAV_SetSlotsMerge_C(i32 structure) { SAV_SetSlotsMerge(U(structure)); }

// ---- Names.

void SAV_SetSlotName_C(i32 slot, char* name) { SAV_SetSlotNameEx_C(slot, 0, name); }
void SAV_SetSlotNameEx_C(i32 slot, i32 structure, char* name) {
  if (name == nullptr) return;
  // At most 63 characters are kept: the rest is not widened.
  char head[SAV_kNameChars];
  // strncpy writes no terminator when the name fills the whole count, so the next line sets it. A
  // name of 70 characters leaves characters 0 to 62 and the zero at index 63; a shorter one is
  // padded with zeros.
  std::strncpy(head, name, SAV_kNameChars - 1);
  head[SAV_kNameChars - 1] = 0;
  const char16_t* wide = STD_strtowcs(head);
  if (wide != nullptr) SAV_SetSlotNameW(U(slot), U(structure), wide);
}
void SAV_SetSlotNameW_C(i32 slot, char16_t* name) { SAV_SetSlotNameWEx_C(slot, 0, name); }
void SAV_SetSlotNameWEx_C(i32 slot, i32 structure, char16_t* name) {
  // The wide name is handed on at full length; the cut made for narrow names is not repeated here.
  if (name != nullptr) SAV_SetSlotNameW(U(slot), U(structure), name);
}
char* SAV_GetSlotName_C(i32 slot) { return SAV_GetSlotNameEx_C(slot, 0); }
char* SAV_GetSlotNameEx_C(i32 slot, i32 structure) { return STD_wcstostr(SAV_pwz_GetSlotName(U(slot), U(structure))); }
char16_t* SAV_GetSlotNameW_C(i32 slot) { return SAV_GetSlotNameWEx_C(slot, 0); }
char16_t* SAV_GetSlotNameWEx_C(i32 slot, i32 structure) {
  // No copy is made here: the script gets the very pointer the slot module returned. The cast only
  // drops const to fit the native's result type, so the text is to be read, not written.
  return const_cast<char16_t*>(SAV_pwz_GetSlotName(U(slot), U(structure)));
}

// ---- Sizes and user data.

u32 SAV_u32_StructureSlotSize(u32 structure) {
  // The size matches what SAV_u32_Gather puts into the record buffer, one header plus the payload,
  // and the two must change together. Without a photo store only the header is counted.
  if (structure == SAV_kPhotoStructure)
    return (PHOTO_gpt_Store != nullptr ? PHOTO_gpt_Store->u32_TotalSize : 0u) + kRecordHeader;
  if (structure == 5) return SF_go_Flags.u32_GetSizeInBytes() + kRecordHeader;
  // Any other number reaches the universe script unchecked, so the range test is up to the
  // callers.
  return SCR_go_Universe.SAVComputeSlotSize(structure);
}
void SAV_SetStructureMaxSize_C(i32 structure, i32 count) {
  // The unsigned compare covers negative numbers as well: -1 turns into 4294967295 and is refused.
  if (U(structure) >= SAV_kStructureCount) return;
  // The slot size is worked out at the moment of the call. If the photo store or the flag set
  // changes size later, the value passed here does not follow.
  SAV_b_SetStructureMaxSize(U(structure), U(count), SAV_u32_StructureSlotSize(U(structure)));
}
void SAV_SetUserBufferSize_C(i32 structure, i32 size) {
  if (U(structure) >= SAV_kStructureCount) return;
  SAV_SetUserBufferSize(U(structure), U(size));
  // The structure size is set again once the new user buffer size is in place, using the same
  // per-slot size as SAV_SetStructureMaxSize_C.
  SAV_b_SetStructureSize(U(structure), SAV_u32_StructureSlotSize(U(structure)));
}
void SAV_SetMaxPhotosPerSlot_C(i32 count) {
  // A count of 0 leaves the earlier setting as it was.
  if (count == 0) return;
  const u32 m = PHOTO_gpt_Store != nullptr ? PHOTO_gpt_Store->u32_MaxJpegSize : PHOTO_kDefaultMaxJpegSize;
  // Each photo takes its largest JPEG size plus 16 bytes, and the slot 40 bytes once. With 3
  // photos of at most 1000 bytes that is 3 * 1016 + 40 = 3088.
  SAV_b_SetMaxPhotosPerSlot(U(count), U(count) * (m + 16) + 40);
}
void SAV_GetSlotUserBuffer_C(i32 slot, SCR_tt_FixedBuffer_* buffer) { SAV_GetSlotUserBufferEx_C(slot, 0, buffer); }
void SAV_GetSlotUserBufferEx_C(i32 slot, i32 structure, SCR_tt_FixedBuffer_* buffer) {
  // The slot function takes plain pointers by address, while the buffer holds its own pointer
  // type, so the fields go through locals and are written back after the call. The buffer itself
  // must not be null.
  u8* storage = buffer->pu8_Start.get();
  u8* end = buffer->pu8_End.get();
  u32 length = buffer->u32_Capacity;
  SAV_GetSlotUserBuffer(U(slot), U(structure), &storage, &length, &end);
  buffer->pu8_Start = storage;
  // When no storage comes back, the end is cleared too, so start and end are null together and no
  // stale end remains.
  buffer->pu8_End = storage != nullptr ? end : nullptr;
  buffer->u32_Capacity = length;
}
void SAV_SetSlotUserBuffer_C(i32, SCR_tt_FixedBuffer_*) {}
void SAV_SetSlotUserBufferEx_C(i32, i32, SCR_tt_FixedBuffer_*) {}

// ---- Gathering and restoring.

u32 SAV_u32_Gather(u32 structure, i32 id) {
  u32 used = 0;
  if (structure == SAV_kPhotoStructure) {
    // The reset has to come first because records are added to what the buffer holds. Without a
    // photo store the buffer stays empty and the result is 0, which SAV_b_Restore accepts as
    // success.
    SAV_ResetSlotData();
    if (PHOTO_gpt_Store != nullptr) SAV_u32_AddSlotData(1, kNoId, PHOTO_gpt_Store, PHOTO_gpt_Store->u32_TotalSize);
    SAV_p_GetSlotData(&used);
    return used;
  }
  if (structure == 5) {
    SAV_ResetSlotData();
    // The flag set is written whole, and id plays no part for this structure or for the photo
    // store.
    SAV_u32_AddSlotData(0, kNoId, SF_go_Flags.p_GetWords(), SF_go_Flags.u32_GetSizeInBytes());
    SAV_p_GetSlotData(&used);
    return used;
  }
  SAV_ResetSlotData();
  // Object scripts write to the second buffer, so both are emptied before any script adds records;
  // otherwise a restore would replay old ones.
  SAV_ResetSlotData2();
  auto gather = [&](SCR* script, u32 toSlot) {
    // toSlot chooses the record buffer: 1 for the universe script, 0 for the scripts of objects.
    // An id of -1 takes all save ids, any other value only that one.
    return id == -1 ? script->SAVValidateAll(structure, toSlot) : script->SAVValidate(structure, U(id), toSlot);
  };
  // A universe without a model counts as 0 bytes; the restore makes the same test before it hands
  // records to it.
  u32 total = SCR_go_Universe.mpt_Model != nullptr ? gather(&SCR_go_Universe, 1) : 0u;
  ForEachObjectScript([&](SCR* script) { total += gather(script, 0); });
  return total;
}

u32 SAV_b_Restore(u32 structure) {
  Record first{};
  if (structure == SAV_kPhotoStructure || structure == 5) {
    u32 used = 0;
    SAV_p_GetSlotData(&used);
    // An empty buffer is not an error: there is nothing to restore and the current photos or flags
    // stay.
    if (used == 0) return 1;
    if (!b_FirstRecord(&first)) {
      ReportMalformed(structure);
      return 0;
    }
    // A first record without an owner also counts as success and changes nothing.
    if (first.u32_Owner == kNoId) return 1;
    if (structure == SAV_kPhotoStructure) {
      if (PHOTO_RestoreFromBuffer(first.pu8_Data, first.u32_Size) == 0) {
        ReportMalformed(structure);
        return 0;
      }
      return 1;
    }
    const u32 bytes = SF_go_Flags.u32_GetSizeInBytes();
    // The smaller of the two sizes is copied, so a set that has grown or shrunk since the save
    // still loads. With 64 bytes of flags, a 40-byte record replaces the first 40 and leaves the
    // last 24 alone; a 100-byte record gives only its first 64.
    std::memcpy(SF_go_Flags.p_GetWords(), first.pu8_Data, first.u32_Size < bytes ? first.u32_Size : bytes);
    return 1;
  }
  u32 used = 0, used2 = 0;
  u8* data = static_cast<u8*>(SAV_p_GetSlotData(&used));
  u8* data2 = static_cast<u8*>(SAV_p_GetSlotData2(&used2));
  auto none = [](const Record&) {};
  // Both buffers are checked with an empty visitor before either is used. Otherwise a bad second
  // buffer would be noticed only after the universe's variables had been overwritten.
  if (!b_WalkRecords(data, used, none) || !b_WalkRecords(data2, used2, none)) {
    ReportMalformed(structure);
    return 0;
  }
  const i32 s = static_cast<i32>(structure);
  b_WalkRecords(data, used, [&](const Record& r) {
    // Records without an owner are passed over, and so are all of them when the universe has no
    // model; the restore still returns 1.
    if (r.u32_Owner != kNoId && SCR_go_Universe.mpt_Model != nullptr)
      SCR_go_Universe.SAVUnValidate(r.u32_Owner, r.u32_Id, r.u32_Size, r.pu8_Data, s);
  });
  b_WalkRecords(data2, used2, [&](const Record& r) {
    if (r.u32_Owner == kNoId) return;
    // Each record is offered to every visited object script, as nothing here matches owners to
    // scripts; that is left to SAVUnValidate. The work grows with records times scripts.
    ForEachObjectScript([&](SCR* script) { script->SAVUnValidate(r.u32_Owner, r.u32_Id, r.u32_Size, r.pu8_Data, s); });
  });
  return 1;
}

void SAV_Validate_C() { SAV_u32_Gather(0, -1); }
void SAV_ValidateEx_C(i32 structure) { SAV_u32_Gather(U(structure), -1); }
// An id of -1 makes this the same as SAV_ValidateEx_C. The byte count is not given to the script.
void SAV_ValidateExPart_C(i32 structure, i32 id) { SAV_u32_Gather(U(structure), id); }
void SAV_Unvalidate_C() { SAV_b_Restore(0); }
// A failed restore shows only in the report; the script gets no result to test.
void SAV_UnvalidateEx_C(i32 structure) { SAV_b_Restore(U(structure)); }

// ---- System state.

i32 SAV_IsEnabled_C() { return static_cast<i32>(SAV_b_IsEnabled()); }
i32 SAV_IsFirstBoot_C() { return static_cast<i32>(SAV_b_IsFirstBoot()); }
i32 SAV_NeedFirstBoot_C() { return static_cast<i32>(SAV_b_NeedFirstBoot()); }
void SAV_End_C() { SAV_End(); }
// The answer is a constant 1 and does not depend on any save activity.
i32 SAV_Step_C() { return 1; }
void SAV_InitSystem_C(i32) {}
void SAV_UpdateValid_C() { SAV_UpdateValid(0); }
// Has no effect even for structure 0, whereas the form without Ex calls the slot module.
void SAV_UpdateValidEx_C(i32) {}
void SAV_ReturnCommand_C(i32) {}
// The result is 0 whatever slot and index are asked for, so it tells the script nothing about the
// slot.
i32 SAV_GetSlotData_C(i32, i32) { return 0; }
i32 SAV_GetSlotDataEx_C(i32, i32, i32) { return 0; }
void SAV_SetSlotUserData_C(i32, i32, i32) {}
void SAV_SetSlotUserDataEx_C(i32, i32, i32, i32) {}
i32 SAV_IsChannelInstalled_C() { return 0; }
void SAV_InstallChannel_C() {}
void SAV_SetStructureShared_C(i32, i32) {}
i32 SAV_isStructureShared_C(i32) { return 0; }

namespace {
// clang-format off
const SCR_tt_NodeRow kSaveRows[] = {
    //            id      owner                        receiver native                       result arguments
    SCR_NATIVE(   0x1e14, 0,                           None, SAV_SaveSlot_C,                 None,  I32),
    SCR_NATIVE(   0x1e15, 0,                           None, SAV_ReadSlot_C,                 None,  I32),
    SCR_NATIVE(   0x1e16, 0,                           None, SAV_Validate_C,                 None),
    SCR_NATIVE(   0x1e17, 0,                           None, SAV_Unvalidate_C,               None),
    SCR_NATIVE(   0x1e18, 0,                           None, SAV_UpdateValid_C,              None),
    SCR_NATIVE(   0x1e19, 0,                           None, SAV_GetSlotData_C,              I32,   I32, I32),
    SCR_NATIVE(   0x1e1a, 0,                           None, SAV_SetSlotUserData_C,          None,  I32, I32, I32),
    SCR_NATIVE(   0x1e1b, 0,                           None, SAV_SetSlotName_C,              None,  I32, Ref<char>),
    SCR_NATIVE(   0x1e1c, 0,                           None, SAV_GetSlotName_C,              Ref,   I32),
    SCR_NATIVE(   0x1e1d, 0,                           None, SAV_SaveSlotEx_C,               None,  I32, I32),
    SCR_NATIVE(   0x1e1e, 0,                           None, SAV_ReadSlotEx_C,               None,  I32, I32),
    SCR_NATIVE(   0x1e1f, 0,                           None, SAV_ValidateEx_C,               None,  I32),
    SCR_NATIVE(   0x1e20, 0,                           None, SAV_GetSlotDataEx_C,            I32,   I32, I32, I32),
    SCR_NATIVE(   0x1e21, 0,                           None, SAV_SetSlotUserDataEx_C,        None,  I32, I32, I32, I32),
    SCR_NATIVE(   0x1e22, 0,                           None, SAV_SetSlotNameEx_C,            None,  I32, I32, Ref<char>),
    SCR_NATIVE(   0x1e23, 0,                           None, SAV_GetSlotNameEx_C,            Ref,   I32, I32),
    SCR_NATIVE(   0x1e24, 0,                           None, SAV_SetStructureMaxSize_C,      None,  I32, I32),
    SCR_NATIVE(   0x1e25, 0,                           None, SAV_SetMaxPhotosPerSlot_C,      None,  I32),
    SCR_NATIVE(   0x1e26, 0,                           None, SAV_InitSystem_C,               None,  I32),
    SCR_NATIVE(   0x1e27, 0,                           None, SAV_DeleteSlot_C,               None,  I32),
    SCR_NATIVE(   0x1e28, 0,                           None, SAV_DeleteSlotEx_C,             None,  I32, I32),
    SCR_NATIVE(   0x1e29, 0,                           None, SAV_Step_C,                     I32),
    SCR_NATIVE(   0x1e2a, 0,                           None, SAV_UpdateValidEx_C,            None,  I32),
    SCR_NATIVE(   0x1e2b, 0,                           None, SAV_UnvalidateEx_C,             None,  I32),
    SCR_NATIVE(   0x1e2c, 0,                           None, SAV_IsEnabled_C,                I32),
    SCR_NATIVE(   0x1e2d, 0,                           None, SAV_ValidateExPart_C,           None,  I32, I32),
    SCR_NATIVE(   0x1e2e, 0,                           None, SAV_InstallChannel_C,           None),
    SCR_NATIVE(   0x1e2f, 0,                           None, SAV_SetSlotNameW_C,             None,  I32, Ref<char16_t>),
    SCR_NATIVE(   0x1e30, 0,                           None, SAV_GetSlotNameW_C,             Ref,   I32),
    SCR_NATIVE(   0x1e31, 0,                           None, SAV_SetSlotNameWEx_C,           None,  I32, I32, Ref<char16_t>),
    SCR_NATIVE(   0x1e32, 0,                           None, SAV_GetSlotNameWEx_C,           Ref,   I32, I32),
    SCR_NATIVE(   0x1e33, 0,                           None, SAV_SetSlotUserBuffer_C,        None,  I32, FBuf),
    SCR_NATIVE(   0x1e34, 0,                           None, SAV_GetSlotUserBuffer_C,        None,  I32, FBuf),
    SCR_NATIVE(   0x1e35, 0,                           None, SAV_SetSlotUserBufferEx_C,      None,  I32, I32, FBuf),
    SCR_NATIVE(   0x1e36, 0,                           None, SAV_GetSlotUserBufferEx_C,      None,  I32, I32, FBuf),
    SCR_NATIVE(   0x1e37, 0,                           None, SAV_End_C,                      None),
    SCR_NATIVE(   0x1e38, 0,                           None, SAV_ReturnCommand_C,            None,  I32),
    SCR_NATIVE(   0x1e39, 0,                           None, SAV_SetUserBufferSize_C,        None,  I32, I32),
    SCR_NATIVE(   0x1e3a, 0,                           None, SAV_ReadSlotHeader_C,           None,  I32),
    SCR_NATIVE(   0x1e3b, 0,                           None, SAV_ReadSlotHeaderEx_C,         None,  I32, I32),
    SCR_NATIVE(   0x1e3c, 0,                           None, SAV_IsChannelInstalled_C,       I32),
    SCR_NATIVE(   0x1e3d, 0,                           None, SAV_SetSlotsMerge_C,            None,  I32),
    SCR_NATIVE(   0x1e3e, 0,                           None, SAV_IsFirstBoot_C,              I32),
    SCR_NATIVE(   0x1e3f, 0,                           None, SAV_SetStructureShared_C,       None,  I32, I32),
    SCR_NATIVE(   0x1e40, 0,                           None, SAV_isStructureShared_C,        I32,   I32),
    SCR_NATIVE(   0x1e41, 0,                           None, SAV_NeedFirstBoot_C,            I32),
    SCR_NATIVE(   0x1e42, 0,                           None, SAV_SaveSlotHeader_C,           None,  I32),
    SCR_NATIVE(   0x1e43, 0,                           None, SAV_SaveSlotHeaderEx_C,         None,  I32, I32),
    SCR_NATIVE_AS(0x1e44, 0, "SAV_Const128Get_C",      None, Const128Get,                    I32),
    SCR_NATIVE_AS(0x1e45, 0, "SAV_SetSlotInUseEx_C",   None, SetSlotInUseEx,                 None,  I32, I32),
    SCR_NATIVE_NOOP(0x1e46, 0, "SAV_NoOp1_C",                                                None),
    SCR_NATIVE_NOOP(0x1e47, 0, "SAV_NoOp2_C",                                                None),
};
// clang-format on
}  // namespace

// The table is static, so the pointer stays valid for the whole run; count must not be null. The
// ids run without a gap from 0x1e14 to 0x1e47, which gives 52 rows.
const SCR_tt_NodeRow* SCR_pst_SaveRows(u32* count) {
  *count = static_cast<u32>(std::size(kSaveRows));
  return kSaveRows;
}
