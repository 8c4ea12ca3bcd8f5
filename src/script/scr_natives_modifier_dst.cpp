// The data-store natives and their rows.

#include "script/scr_natives_modifier_dst.h"

#include <iterator>

#include "script/scr_adapter.h"
#include "world/dst_data_store.h"

// Copies values between scripts and the mst_Store record of a data store, either one cell at a
// time or the whole record at once. The record holds five cells each for integers, floats,
// vectors, modifiers and objects; the number in a native's name is one more than the array index
// it uses. Nothing is checked or converted on the way, and the store pointer must be valid. The
// rows below bind each native to its script id.
void DST_GetStock_C(DST* d, ViD_tt_Stock_* out) { *out = d->mst_Store; }
// Replaces the whole record, so values written earlier through the single-cell natives are gone
// unless the block carries them. The caller keeps its block.
void DST_SetStock_C(DST* d, ViD_tt_Stock_* block) { d->mst_Store = *block; }

namespace {
// Views three consecutive floats as one vector, which needs MTH_tt_Vector3 to be exactly three
// packed floats. Cell i covers the floats 3i to 3i + 2, so cell 2 covers 6 to 8. The index is not
// checked; the callers pass 0 to 4.
MTH_tt_Vector3* VecCell(DST* d, u32 i) { return reinterpret_cast<MTH_tt_Vector3*>(&d->mst_Store.af32_Reals[3 * i]); }
}  // namespace

// Integers are kept as unsigned words with the same bits: -1 is stored as 0xFFFFFFFF, and
// DST_GetInt1_C turns it back into -1.
void DST_SetInt1_C(DST* d, i32 v) { d->mst_Store.au32_Words[0] = static_cast<u32>(v); }
// Single floats use af32_Floats, not the af32_Reals array behind the vector cells.
void DST_SetFloat1_C(DST* d, f32 v) { d->mst_Store.af32_Floats[0] = v; }
// Copies the three components, so a later change to the caller's vector does not reach the store.
void DST_SetVec1_C(DST* d, MTH_tt_Vector3* v) { *VecCell(d, 0) = *v; }
// Modifier cells are untyped: the slot keeps an address without saying what it points to, and the
// getter has to supply the type.
void DST_SetMdf1_C(DST* d, MDF* m) { d->mst_Store.apv_Refs[0] = m; }
// Object cells are typed, so the matching getter needs no cast.
void DST_SetObj1_C(DST* d, OBJ* o) { d->mst_Store.apo_Objects[0] = o; }
i32 DST_GetInt1_C(DST* d) { return static_cast<i32>(d->mst_Store.au32_Words[0]); }
f32 DST_GetFloat1_C(DST* d) { return d->mst_Store.af32_Floats[0]; }
// Hands out a copy; writing to the result does not change the cell.
void DST_GetVec1_C(DST* d, MTH_tt_Vector3* out) { *out = *VecCell(d, 0); }
// The cast trusts that the slot was filled with a modifier, either by DST_SetMdf1_C or through a
// stock block. Any other kind of address would come back as a wrong modifier pointer.
MDF* DST_GetMdf1_C(DST* d) { return static_cast<MDF*>(d->mst_Store.apv_Refs[0].get()); }
OBJ* DST_GetObj1_C(DST* d) { return d->mst_Store.apo_Objects[0].get(); }
void DST_SetInt2_C(DST* d, i32 v) { d->mst_Store.au32_Words[1] = static_cast<u32>(v); }
void DST_SetFloat2_C(DST* d, f32 v) { d->mst_Store.af32_Floats[1] = v; }
// The second vector takes the floats 3 to 5, directly behind the first.
void DST_SetVec2_C(DST* d, MTH_tt_Vector3* v) { *VecCell(d, 1) = *v; }
void DST_SetMdf2_C(DST* d, MDF* m) { d->mst_Store.apv_Refs[1] = m; }
void DST_SetObj2_C(DST* d, OBJ* o) { d->mst_Store.apo_Objects[1] = o; }
i32 DST_GetInt2_C(DST* d) { return static_cast<i32>(d->mst_Store.au32_Words[1]); }
f32 DST_GetFloat2_C(DST* d) { return d->mst_Store.af32_Floats[1]; }
void DST_GetVec2_C(DST* d, MTH_tt_Vector3* out) { *out = *VecCell(d, 1); }
// Depends on the same rule as the first modifier cell: the slot must hold a modifier address.
MDF* DST_GetMdf2_C(DST* d) { return static_cast<MDF*>(d->mst_Store.apv_Refs[1].get()); }
OBJ* DST_GetObj2_C(DST* d) { return d->mst_Store.apo_Objects[1].get(); }
void DST_SetInt3_C(DST* d, i32 v) { d->mst_Store.au32_Words[2] = static_cast<u32>(v); }
void DST_SetFloat3_C(DST* d, f32 v) { d->mst_Store.af32_Floats[2] = v; }
// The third vector takes the floats 6 to 8.
void DST_SetVec3_C(DST* d, MTH_tt_Vector3* v) { *VecCell(d, 2) = *v; }
void DST_SetMdf3_C(DST* d, MDF* m) { d->mst_Store.apv_Refs[2] = m; }
void DST_SetObj3_C(DST* d, OBJ* o) { d->mst_Store.apo_Objects[2] = o; }
i32 DST_GetInt3_C(DST* d) { return static_cast<i32>(d->mst_Store.au32_Words[2]); }
f32 DST_GetFloat3_C(DST* d) { return d->mst_Store.af32_Floats[2]; }
void DST_GetVec3_C(DST* d, MTH_tt_Vector3* out) { *out = *VecCell(d, 2); }
MDF* DST_GetMdf3_C(DST* d) { return static_cast<MDF*>(d->mst_Store.apv_Refs[2].get()); }
OBJ* DST_GetObj3_C(DST* d) { return d->mst_Store.apo_Objects[2].get(); }
void DST_SetInt4_C(DST* d, i32 v) { d->mst_Store.au32_Words[3] = static_cast<u32>(v); }
void DST_SetFloat4_C(DST* d, f32 v) { d->mst_Store.af32_Floats[3] = v; }
// The fourth vector takes the floats 9 to 11.
void DST_SetVec4_C(DST* d, MTH_tt_Vector3* v) { *VecCell(d, 3) = *v; }
void DST_SetMdf4_C(DST* d, MDF* m) { d->mst_Store.apv_Refs[3] = m; }
void DST_SetObj4_C(DST* d, OBJ* o) { d->mst_Store.apo_Objects[3] = o; }
i32 DST_GetInt4_C(DST* d) { return static_cast<i32>(d->mst_Store.au32_Words[3]); }
f32 DST_GetFloat4_C(DST* d) { return d->mst_Store.af32_Floats[3]; }
void DST_GetVec4_C(DST* d, MTH_tt_Vector3* out) { *out = *VecCell(d, 3); }
MDF* DST_GetMdf4_C(DST* d) { return static_cast<MDF*>(d->mst_Store.apv_Refs[3].get()); }
OBJ* DST_GetObj4_C(DST* d) { return d->mst_Store.apo_Objects[3].get(); }
// Index 4 is the last integer cell in use; a sixth cell would need room in the shared stock record
// as well as new ids.
void DST_SetInt5_C(DST* d, i32 v) { d->mst_Store.au32_Words[4] = static_cast<u32>(v); }
void DST_SetFloat5_C(DST* d, f32 v) { d->mst_Store.af32_Floats[4] = v; }
// The last vector takes the floats 12 to 14, so af32_Reals must hold at least 15 of them.
void DST_SetVec5_C(DST* d, MTH_tt_Vector3* v) { *VecCell(d, 4) = *v; }
void DST_SetMdf5_C(DST* d, MDF* m) { d->mst_Store.apv_Refs[4] = m; }
void DST_SetObj5_C(DST* d, OBJ* o) { d->mst_Store.apo_Objects[4] = o; }
i32 DST_GetInt5_C(DST* d) { return static_cast<i32>(d->mst_Store.au32_Words[4]); }
f32 DST_GetFloat5_C(DST* d) { return d->mst_Store.af32_Floats[4]; }
void DST_GetVec5_C(DST* d, MTH_tt_Vector3* out) { *out = *VecCell(d, 4); }
MDF* DST_GetMdf5_C(DST* d) { return static_cast<MDF*>(d->mst_Store.apv_Refs[4].get()); }
OBJ* DST_GetObj5_C(DST* d) { return d->mst_Store.apo_Objects[4].get(); }

namespace {
// clang-format off
const SCR_tt_NodeRow kDataStoreRows[] = {
    //         id    owner receiver native           result  arguments
    SCR_NATIVE(0x01, 1,    Mdf,     DST_GetStock_C,  Stock),
    SCR_NATIVE(0x02, 1,    Mdf,     DST_SetStock_C,  None,   Stock),
    SCR_NATIVE(0xA, 1,    Mdf,     DST_SetInt1_C,   None,   I32),
    SCR_NATIVE(0xB, 1,    Mdf,     DST_SetInt2_C,   None,   I32),
    SCR_NATIVE(0xC, 1,    Mdf,     DST_SetInt3_C,   None,   I32),
    SCR_NATIVE(0xD, 1,    Mdf,     DST_SetInt4_C,   None,   I32),
    SCR_NATIVE(0xE, 1,    Mdf,     DST_SetInt5_C,   None,   I32),
    SCR_NATIVE(0xF, 1,    Mdf,     DST_SetFloat1_C, None,   F32),
    SCR_NATIVE(0x10, 1,    Mdf,     DST_SetFloat2_C, None,   F32),
    SCR_NATIVE(0x11, 1,    Mdf,     DST_SetFloat3_C, None,   F32),
    SCR_NATIVE(0x12, 1,    Mdf,     DST_SetFloat4_C, None,   F32),
    SCR_NATIVE(0x13, 1,    Mdf,     DST_SetFloat5_C, None,   F32),
    SCR_NATIVE(0x14, 1,    Mdf,     DST_SetVec1_C,   None,   Vec),
    SCR_NATIVE(0x15, 1,    Mdf,     DST_SetVec2_C,   None,   Vec),
    SCR_NATIVE(0x16, 1,    Mdf,     DST_SetVec3_C,   None,   Vec),
    SCR_NATIVE(0x17, 1,    Mdf,     DST_SetVec4_C,   None,   Vec),
    SCR_NATIVE(0x18, 1,    Mdf,     DST_SetVec5_C,   None,   Vec),
    SCR_NATIVE(0x19, 1,    Mdf,     DST_SetMdf1_C,   None,   Mdf),
    SCR_NATIVE(0x1A, 1,    Mdf,     DST_SetMdf2_C,   None,   Mdf),
    SCR_NATIVE(0x1B, 1,    Mdf,     DST_SetMdf3_C,   None,   Mdf),
    SCR_NATIVE(0x1C, 1,    Mdf,     DST_SetMdf4_C,   None,   Mdf),
    SCR_NATIVE(0x1D, 1,    Mdf,     DST_SetMdf5_C,   None,   Mdf),
    SCR_NATIVE(0x1E, 1,    Mdf,     DST_SetObj1_C,   None,   Ref<OBJ>),
    SCR_NATIVE(0x1F, 1,    Mdf,     DST_SetObj2_C,   None,   Ref<OBJ>),
    SCR_NATIVE(0x20, 1,    Mdf,     DST_SetObj3_C,   None,   Ref<OBJ>),
    SCR_NATIVE(0x21, 1,    Mdf,     DST_SetObj4_C,   None,   Ref<OBJ>),
    SCR_NATIVE(0x22, 1,    Mdf,     DST_SetObj5_C,   None,   Ref<OBJ>),
    SCR_NATIVE(0x6E, 1,    Mdf,     DST_GetInt1_C,   I32),
    SCR_NATIVE(0x6F, 1,    Mdf,     DST_GetInt2_C,   I32),
    SCR_NATIVE(0x70, 1,    Mdf,     DST_GetInt3_C,   I32),
    SCR_NATIVE(0x71, 1,    Mdf,     DST_GetInt4_C,   I32),
    SCR_NATIVE(0x72, 1,    Mdf,     DST_GetInt5_C,   I32),
    SCR_NATIVE(0x73, 1,    Mdf,     DST_GetFloat1_C, F32),
    SCR_NATIVE(0x74, 1,    Mdf,     DST_GetFloat2_C, F32),
    SCR_NATIVE(0x75, 1,    Mdf,     DST_GetFloat3_C, F32),
    SCR_NATIVE(0x76, 1,    Mdf,     DST_GetFloat4_C, F32),
    SCR_NATIVE(0x77, 1,    Mdf,     DST_GetFloat5_C, F32),
    SCR_NATIVE(0x78, 1,    Mdf,     DST_GetVec1_C,   Vec),
    SCR_NATIVE(0x79, 1,    Mdf,     DST_GetVec2_C,   Vec),
    SCR_NATIVE(0x7A, 1,    Mdf,     DST_GetVec3_C,   Vec),
    SCR_NATIVE(0x7B, 1,    Mdf,     DST_GetVec4_C,   Vec),
    SCR_NATIVE(0x7C, 1,    Mdf,     DST_GetVec5_C,   Vec),
    SCR_NATIVE(0x7D, 1,    Mdf,     DST_GetMdf1_C,   Ref),
    SCR_NATIVE(0x7E, 1,    Mdf,     DST_GetMdf2_C,   Ref),
    SCR_NATIVE(0x7F, 1,    Mdf,     DST_GetMdf3_C,   Ref),
    SCR_NATIVE(0x80, 1,    Mdf,     DST_GetMdf4_C,   Ref),
    SCR_NATIVE(0x81, 1,    Mdf,     DST_GetMdf5_C,   Ref),
    SCR_NATIVE(0x82, 1,    Mdf,     DST_GetObj1_C,   Ref),
    SCR_NATIVE(0x83, 1,    Mdf,     DST_GetObj2_C,   Ref),
    SCR_NATIVE(0x84, 1,    Mdf,     DST_GetObj3_C,   Ref),
    SCR_NATIVE(0x85, 1,    Mdf,     DST_GetObj4_C,   Ref),
    SCR_NATIVE(0x86, 1,    Mdf,     DST_GetObj5_C,   Ref),
};
// clang-format on
}  // namespace

// In the table a single-cell getter's id is its setter's id plus 0x64: DST_SetInt1_C is 0xA and
// DST_GetInt1_C is 0x6E, DST_SetObj5_C is 0x22 and DST_GetObj5_C is 0x86. The two stock natives,
// 0x01 and 0x02, stand outside this pattern. The caller must not free the rows.
const SCR_tt_NodeRow* SCR_pst_DataStoreRows(u32* count) {
  *count = static_cast<u32>(std::size(kDataStoreRows));
  return kDataStoreRows;
}

// The rows carry owner 1, the data-store type, so these small ids do not clash with equal ids
// registered for other types.
void DST_RegisterScript() { SCR_RegisterRows(kDataStoreRows, static_cast<u32>(std::size(kDataStoreRows))); }
