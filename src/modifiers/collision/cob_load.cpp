// The ".coi" record of a collision map and the game-material library entry.

#include <cstring>
#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/col_record_reader.h"
#include "platform/sys/address32.h"
#include "visual/k3d_visual.h"

namespace {

// The collision map's records: "[COB]ERR0001: <what> $k<key>: record cut
// short at <field>".
struct BoundedReader : COL_RecordReader {
  BoundedReader(char* cursor, const char* end, const char* what, u32 key)
      : COL_RecordReader{cursor, end, "[COB]ERR0001", what, key} {}
};

}  // namespace

// The owner travels in the file reference as a 32-bit value, which p_Callback_LoadCOB turns back
// into a pointer. The result is the constant 1, so it doesn't tell whether the map loaded.
u32 COB::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadCOB, sys::ToU32(owner), 0);
  return 1;
}

// pu32_BeginLoad takes the start of the entry and returns where the body begins; pu32_LoadRecord
// reads the rest against the entry's end. The unique_ptr owns the map until release(), so a
// failing return after it is built destroys the half-filled map and yields null.
void* COB::p_Callback_LoadCOB(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  const char* end = cursor + size;
  std::unique_ptr<COB> map(spo_GetNewCOBInstance(sys::FromU32<OBJ>(ref->u32_Param), nullptr));
  char* body = map->pu32_BeginLoad(cursor, ref->h_Key);
  if (body == nullptr || body > end) return nullptr;
  if (map->pu32_LoadRecord(body, end, ref->h_Key) == nullptr) return nullptr;
  return map.release();
}

// The fields carry no tags, so the reads must keep this exact order and each version test must
// match what that version stored. mu16_Version must be set beforehand. On null the map may already
// hold some fields of the short record, and the caller discards it.
char* COB::pu32_LoadRecord(char* cursor, const char* end, u32 key) {
  BoundedReader r{cursor, end, "collision map", key};
  const u16 v = mu16_Version;
  if (v >= 1) (void)r.U32("the reserved word");
  const u32 geometry = r.U32("the geometry key");
  if (v >= 25) {
    mu32_CapsulePresent = r.U32("the capsule flag");
    if (mu32_CapsulePresent != 0) {
      mf32_CapsuleRadius = r.F32("the capsule radius");
      mf32_CapsuleHeight = r.F32("the capsule height");
      mst_CapsuleCentre.x = r.F32("the capsule centre");
      mst_CapsuleCentre.y = r.F32("the capsule centre");
      mst_CapsuleCentre.z = r.F32("the capsule centre");
      mau32_CapsuleGMat[0] = r.U32("the capsule game materials");
      mau32_CapsuleGMat[1] = r.U32("the capsule game materials");
    }
  }
  // Before version 27 the follow bits are set, and the stored word cannot
  // ask for riders to become children.
  if (v < 27) mu32_Control = (mu32_Control & ~COB_kControlParentsRiders) | COB_kControlFollow;
  if (v >= 26) (void)r.U32("the second reserved word");
  const u32 primary = r.U32("the primary library key");
  // Versions 0 to 2 store no second key; the 0 used instead means no second library is requested
  // below.
  const u32 secondary = v >= 3 ? r.U32("the secondary library key") : 0;
  if (v >= 2) {
    mu16_CobType = r.U16("the collision-map type");
    mu16_SecondType = r.U16("the second type word");
  }
  // One test covers the reads above. It comes before the first LOA_MakeFileRef, so a record cut
  // short requests no mesh or library.
  if (r.b_Failed) return nullptr;
  mpo_Mesh = nullptr;
  if (geometry != 0) LOA_MakeFileRef(geometry, &mpo_Mesh, &K3D_visual::p_Callback_LoadVisual, 0, 0);
  if (primary != 0) LOA_MakeFileRef(primary, &mapst_GMatLib[0], p_Callback_LoadGMATLib, 0, 0);
  if (secondary != 0) LOA_MakeFileRef(secondary, &mapst_GMatLib[1], p_Callback_LoadGMATLib, 0, 0);
  SetCobType(mu16_CobType, 0);
  // A refused navigation block leaves the map without navigation data; the
  // map itself loads.
  if (v >= 4) (void)NavDataLoad(r.pc_Cursor, end, key);
  return r.pc_Cursor;
}

namespace {

// A stored game-material record: id, factor, offset, two words not kept,
// sound, two parameters, flags, a word not kept, five values, a vector,
// three words, a 64-character name and two words (neither kept).
constexpr u32 kStoredGameMaterialBytes = 156;
constexpr u32 kStoredGameMaterialNameBytes = 64;

}  // namespace

// Reads one record in stored order and returns the start of the next. There is no end pointer
// here, so the caller must first make sure that whole records remain. Up to the three words the
// record takes 84 bytes; the name adds 64 and the last two words 8, which makes the 156 of
// kStoredGameMaterialBytes.
char* COB::LoadGMAT(char* cursor, COB_tt_GameMaterial_* out) {
  constexpr u8 kAlways = LOA_kModeAlways;
  constexpr u8 kNotIn23 = LOA_kModeNotIn23;
  out->u32_Id = LOA_u32_Read(&cursor, kAlways);
  out->f32_FactorA = LOA_f32_Read(&cursor, kAlways);
  out->f32_FactorB = LOA_f32_Read(&cursor, kAlways);
  LOA_SkipBytes(8, &cursor, kAlways);
  out->u32_Sound = LOA_u32_Read(&cursor, kAlways);
  out->u32_Param1 = LOA_u32_Read(&cursor, kAlways);
  out->u32_Param2 = LOA_u32_Read(&cursor, kAlways);
  out->u32_Flags = LOA_u32_Read(&cursor, kAlways);
  LOA_SkipBytes(4, &cursor, kAlways);
  for (f32& value : out->af32_Factors) value = LOA_f32_Read(&cursor, kAlways);
  out->st_Vector.x = LOA_f32_Read(&cursor, kAlways);
  out->st_Vector.y = LOA_f32_Read(&cursor, kAlways);
  out->st_Vector.z = LOA_f32_Read(&cursor, kAlways);
  for (u32& word : out->au32_Words) word = LOA_u32_Read(&cursor, kAlways);
  LOA_SkipBytes(kStoredGameMaterialNameBytes, &cursor, kNotIn23);
  LOA_SkipBytes(8, &cursor, kNotIn23);
  return cursor;
}

void* COB::p_Callback_LoadGMATLib(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  BoundedReader r{cursor, cursor + size, "game-material library", ref->h_Key};
  const u32 count = r.U32("the record count");
  u32 version = r.U32("the library version");
  if (r.b_Failed) return nullptr;
  // The product needs 64 bits because the count comes from the entry: 0x40000000 records times 156
  // would wrap to 0 in 32 bits and pass the test below.
  const u64 bytes = static_cast<u64>(count) * kStoredGameMaterialBytes;
  if (bytes > static_cast<u64>(r.pc_End - r.pc_Cursor)) {
    CFG_Report("[COB]ERR0002: game-material library $k%x: %u records run past the entry of %u bytes\n", ref->h_Key,
               count, size);
    return nullptr;
  }
  // A version above 1000 is stored as 0 and so also gets the fixed factors set in the loop.
  if (version > 1000) version = 0;
  auto library = std::make_unique<COB_tt_GameMaterialList_>();
  // An empty library is a valid result with a null array, unlike the null pointer returned on
  // failure.
  library->pst_Array = count != 0 ? new COB_tt_GameMaterial_[count] : nullptr;
  library->u32_Count = count;
  library->u32_Version = version;
  char* c = r.pc_Cursor;
  for (u32 i = 0; i < count; ++i) {
    c = LoadGMAT(c, &library->pst_Array[i]);
    // LoadGMAT has already read both factors, which keeps the cursor in step; for version 0 the
    // values are then replaced.
    if (version == 0) {
      library->pst_Array[i].f32_FactorA = 1.0f;
      library->pst_Array[i].f32_FactorB = 0.0f;
    }
  }
  return library.release();
}
