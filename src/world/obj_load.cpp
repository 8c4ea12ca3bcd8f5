// Object loading: the object entry of a bigfile (versions 0 to 9), its
// hierarchy block and its modifier reference table, then the after-loading
// pass that resolves what the load left as keys.
//
// Entry layout (little-endian, read mode 2 unless noted; V is the version):
//   u32 V (10 or more refused); u32 ignored; u32 control (ORed with 0xC40);
//   u32 custom bits; u32 (mode 3) and u8 (mode 3) skipped;
//   V >= 6: u8 visual byte, else u32 ignored and visual 0xFF;
//   V >= 7: u8 sector mask; V >= 8: u8 n then n u16 sector exceptions;
//   V >= 9: u16 initial script-list mask; 2 u32 (mode 1) skipped;
//   V >= 1: u32 (mode 1) skipped; u8 apply rank; u8 apply-always rank (both
//   0 to 63); u8 spare byte; u8 animation tuning blend;
//   V >= 3: 2 u32 (mode 1) skipped; V >= 4: f32 (mode 1) skipped;
//   V >= 2: 8 u16 sectors; 64 bytes (mode 3) skipped; the 144-byte matrix;
//   the hierarchy block; u32 modifier count M.
// The entry's reference table names the modifiers: {key, flags, kind} with
// the engine type in the kind's low 16 bits; flags 0x10000000 skip one.

#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "world/mdf_modifier.h"
#include "math/math_transforms.h"
#include "world/obj_object.h"
#include "world/vid_engine_types.h"

namespace {

constexpr u32 kMaxVersion = 9;
constexpr u32 kMaxRank = 63;
constexpr u32 kRefSkipped = 0x10000000;

}  // namespace

char* OBJ::pu32_HieLoad(char* cursor) {
  const u32 present = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (present == 0) return cursor;
  const u32 fatherKey = LOA_u32_Read(&cursor, LOA_kModeAlways);
  const u32 flags = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return cursor;
  HieCreate(nullptr, nullptr, 1);
  if (mpst_Hierarchy == nullptr) return cursor;
  mpst_Hierarchy->u32_FatherInitKey = fatherKey;
  mpst_Hierarchy->u32_Flags = flags & (OBJ_kHieDetached | OBJ_kHieLocked);
  MTH_TrMatrixSetIdentity(mpst_Hierarchy->pst_LocalMatrix);
  return cursor;
}

void* OBJ::p_Callback_LoadObject(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  const u32 version = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return nullptr;
  if (version > kMaxVersion) {
    CFG_Report("[OBJ]ERR4009: Object with key $k%x has an invalid version number\n", ref->h_Key);
    return nullptr;
  }
  LOA_u32_Read(&cursor, LOA_kModeAlways);

  // Everything up to the modifier count is read before the object exists.
  const u32 control = LOA_u32_Read(&cursor, LOA_kModeAlways) | OBJ_kControlLoadedOr;
  const u32 custom = LOA_u32_Read(&cursor, LOA_kModeAlways);
  LOA_u32_Read(&cursor, LOA_kModeNotIn3);
  LOA_u8_Read(&cursor, LOA_kModeNotIn3);
  u8 visual = 0xFF;
  if (version >= 6)
    visual = LOA_u8_Read(&cursor, LOA_kModeAlways);
  else
    LOA_u32_Read(&cursor, LOA_kModeAlways);
  u8 sectorMask = 0xFF;
  if (version >= 7) sectorMask = LOA_u8_Read(&cursor, LOA_kModeAlways);
  u8 exceptionCount = 0;
  u16 exceptions[255];
  if (version >= 8) {
    exceptionCount = LOA_u8_Read(&cursor, LOA_kModeAlways);
    LOA_ReadU16Array(exceptions, &cursor, exceptionCount, LOA_kModeAlways);
  }
  u16 scriptLists = 0;
  if (version >= 9) scriptLists = LOA_u16_Read(&cursor, LOA_kModeAlways);
  LOA_u32_Read(&cursor, LOA_kModeNotIn23);
  LOA_u32_Read(&cursor, LOA_kModeNotIn23);
  if (version >= 1) LOA_u32_Read(&cursor, LOA_kModeNotIn23);
  const u8 applyRank = LOA_u8_Read(&cursor, LOA_kModeAlways);
  const u8 applyAlwaysRank = LOA_u8_Read(&cursor, LOA_kModeAlways);
  const u8 spare = LOA_u8_Read(&cursor, LOA_kModeAlways);
  const u8 blend = LOA_u8_Read(&cursor, LOA_kModeAlways);
  if (version >= 3) {
    LOA_u32_Read(&cursor, LOA_kModeNotIn23);
    LOA_u32_Read(&cursor, LOA_kModeNotIn23);
  }
  if (version >= 4) LOA_f32_Read(&cursor, LOA_kModeNotIn23);
  u16 sectors[OBJ_kMaxSectors] = {};
  if (version >= 2) LOA_ReadU16Array(sectors, &cursor, OBJ_kMaxSectors, LOA_kModeAlways);
  LOA_SkipBytes(64, &cursor, LOA_kModeNotIn3);
  MTH_tt_TrMatrix matrix;
  LOA_ReadTrMatrix(&matrix, &cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[OBJ]ERR4010: Object with key $k%x is cut short\n", ref->h_Key);
    return nullptr;
  }
  if (applyRank > kMaxRank || applyAlwaysRank > kMaxRank) {
    CFG_Report("[OBJ]ERR4011: Object with key $k%x has an apply rank above 63\n", ref->h_Key);
    return nullptr;
  }

  OBJ* o = new OBJ;
  if (o == nullptr) return nullptr;
  o->mpo_World = sys::FromU32<WOR>(ref->u32_Param);
  o->mu32_Control = control;
  o->mu32_CustomBits = custom;
  o->mu32_CustomBitsInit = custom;
  o->mu8_Visual = visual;
  o->mu8_SectorMask = sectorMask;
  if (exceptionCount != 0) {
    o->mpi16_SectorExceptions = static_cast<i16*>(MEM_gpo_Main->p_Alloc(exceptionCount * sizeof(i16)));
    if (o->mpi16_SectorExceptions != nullptr) {
      std::memcpy(o->mpi16_SectorExceptions, exceptions, exceptionCount * sizeof(i16));
      o->mu8_SectorExceptionCount = exceptionCount;
    }
  }
  o->mu16_ScriptListsInit = scriptLists;
  if (scriptLists != 0) ViD::OBJScriptListSet(o, scriptLists);
  o->mu8_ApplyPrio = applyRank;
  o->mu8_ApplyAlwaysPrio = applyAlwaysRank;
  o->mu8_Spare = spare;
  o->mu8_AnimTuningBlend = blend;
  for (u32 i = 0; i < OBJ_kMaxSectors; ++i) o->mau16_Sectors[i] = sectors[i];
  o->AllocMatrix(&matrix);

  cursor = o->pu32_HieLoad(cursor);
  const u32 capacity = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed() || o->mpst_GlobalMatrix == nullptr) {
    CFG_Report("[OBJ]ERR4010: Object with key $k%x is cut short\n", ref->h_Key);
    o->Destroy(0, 1);
    return nullptr;
  }
  o->mst_Modifiers.Destroy();
  if (o->mst_Modifiers.b_Create(kTOO_PointerSize, capacity != 0 ? capacity : 1, capacity != 0 ? 1 : 0) == 0) {
    o->Destroy(0, 1);
    return nullptr;
  }
  for (u32 i = 0; i < capacity; ++i) o->mst_Modifiers.x_Add4(nullptr);

  // The reference table (read last: it replaces the data in the read
  // buffer). At most `capacity` entries load a modifier.
  u32 refCount = 0;
  const auto* refs = static_cast<const BIG_tt_Ref_*>(LOA_p_LoadRef(ref->p_Big, ref, &refCount, 1, 0, 0xFFFFFFFF));
  if (refs == nullptr) {
    // The entry's data was read, so its table is there but cannot be read
    // (the loader said why): the object is refused whole rather than
    // loaded without its modifiers.
    o->Destroy(0, 1);
    return nullptr;
  }
  u32 filled = 0;
  for (u32 i = 0; refs != nullptr && i < refCount && filled < capacity; ++i) {
    if ((refs[i].u32_Flags & kRefSkipped) != 0) continue;
    MDF* prototype = ViD_po_GetPrototype(refs[i].u32_Kind & 0xFFFF);
    void** slot = static_cast<void**>(o->mst_Modifiers.p_GetValAt(filled));
    if (prototype != nullptr && prototype->Load(o, refs[i].h_Key, slot) != 0) ++filled;
  }
  o->mst_Modifiers.SetCount(filled);
  o->ClearTypeCache();
  o->mu32_Key = ref->h_Key;
  return o;
}

void OBJ::AfterLoading() {
  if ((mu32_Status & OBJ_kStatusAfterLoadingDone) != 0) return;
  mu32_Status |= OBJ_kStatusAfterLoadingDone;
  HieAfterLoading();
  for (u32 i = 0; i < u32_ModifierGetCount();) {
    MDF* m = po_ModifierGetAt(i);
    if (m == nullptr) {
      ModifierListRemoveAt(i);
      continue;
    }
    m->AfterLoading();
    ++i;
  }
  // Ray-cast bookkeeping: an object that may be ray-cast ends outside the
  // ray-cast tree without a box (it is rebuilt when the object joins it).
  if ((mu32_Control & OBJ_kControlNoRayCast) == 0 && mpst_RayCastBox != nullptr) {
    MEM_gpo_Main->Free(mpst_RayCastBox);
    mpst_RayCastBox = nullptr;
    mu32_Status &= ~OBJ_kStatusRayCastMove;
  }
}
