// Natives common to every modifier type, and their rows.

#include "script/scr_natives_modifier.h"

#include <iterator>

#include "engine/core/vid_engine.h"
#include "script/scr_adapter.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace {

// Lets scripts switch, read, write and look up modifiers through plain functions, each bound to a
// script id in kModifierRows. The numbered-field natives pass through Field, which packs the field
// into the low 16 bits and the subfield above them, so field 3 with subfield 2 becomes 0x20003.
// The two switch natives store the modifier's own bit first and notify it only if the bit really
// changed and its owner is active. Lookups go through one object's list, one world's list or the
// engine, and answer null when there is no engine or world to ask.
i32 Field(i32 field, i32 subfield) {
  return static_cast<i32>(static_cast<u32>(field) | static_cast<u32>(subfield) << 16);
}

// Whether a change of the modifier's own bit reaches it: a world-owned
// modifier always; an object's only while the object's effective bit is set
// (a modifier without owner counts as inactive).
bool b_OwnerActive(const MDF* m, u32 objectBit) {
  // Tested before the owner is fetched, because the owner field of a world-owned modifier holds a
  // world and so has no object bits to look at.
  if ((m->mu32_Control & MDF_kControlWorldOwned) != 0) return true;
  const OBJ* owner = m->po_GetOwnerObject();
  return owner != nullptr && (owner->mu32_Control & objectBit) != 0;
}

// Sets or clears `bit`; returns -1 (cleared), 1 (set) or 0 (no change).
i32 Switch(MDF* m, u32 bit, i32 on) {
  // The bit is compared before and after the write, so a repeated request gives 0 and the caller
  // stays silent. With the bit clear and on = 5, old is 0 and now is the bit itself, which gives
  // 1; a second such call gives 0.
  const u32 old = m->mu32_Control & bit;
  if (on != 0)
    m->mu32_Control |= bit;
  else
    m->mu32_Control &= ~bit;
  const u32 now = m->mu32_Control & bit;
  return old == now ? 0 : (now != 0 ? 1 : -1);
}

MDF* FindByRank(WOR* world, i32 type, i32 rank) {
  // Covers both callers: the current world may be unset, and a world slot of the engine may be
  // empty.
  if (world == nullptr) return nullptr;
  // The type is cut to 16 bits and the rank becomes unsigned, so a rank of -1 reaches the search
  // as 0xFFFFFFFF.
  return ViD::po_ModifierFindByRank(&world->mst_Modifiers, static_cast<u16>(type), static_cast<u32>(rank));
}

}  // namespace

// The bit is stored even while the owner is inactive; just the notification is held back.
// ChangeControlApply therefore must not be taken as a record of each change of the bit.
void MDF_ControlApplySet_C(MDF* m, i32 on) {
  const i32 change = Switch(m, MDF_kControlApply, on);
  if (change != 0 && b_OwnerActive(m, OBJ_kControlApplyEnabled)) m->ChangeControlApply(change > 0 ? 1 : 0, 0);
}
// Works as the apply switch does, but depends on the owner's effective render bit.
void MDF_ControlRenderSet_C(MDF* m, i32 on) {
  const i32 change = Switch(m, MDF_kControlRender, on);
  if (change != 0 && b_OwnerActive(m, OBJ_kControlRenderEffective)) m->ChangeControlRender(change > 0 ? 1 : 0);
}
// The packed number goes straight to the modifier, which decides what it stands for; this native
// checks neither the number nor the pointer.
void MDF_Seti_C(MDF* m, i32 field, i32 subfield, i32 value) { m->IFVSeti(Field(field, subfield), value); }
i32 MDF_Geti_C(MDF* m, i32 field, i32 subfield) { return m->IFVGeti(Field(field, subfield)); }
void MDF_Setf_C(MDF* m, i32 field, i32 subfield, f32 value) { m->IFVSetf(Field(field, subfield), value); }
f32 MDF_Getf_C(MDF* m, i32 field, i32 subfield) { return m->IFVGetf(Field(field, subfield)); }
void MDF_Setv_C(MDF* m, i32 field, i32 subfield, MTH_tt_Vector3* value) { m->IFVSetv(Field(field, subfield), value); }
void MDF_Getv_C(MDF* m, i32 field, i32 subfield, MTH_tt_Vector3* out) {
  // The vector is copied out, so the script never holds a pointer into the modifier.
  const MTH_tt_Vector3* v = m->IFVGetv(Field(field, subfield));
  *out = v != nullptr ? *v : MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
}
void MDF_Setmat_C(MDF* m, i32 field, i32 subfield, K3D_material* material) {
  m->IFVSetmat(Field(field, subfield), material);
}
// An unchecked cast: for a world-owned modifier the result must not be used as an object.
OBJ* MDF_OwnerGet_C(MDF* m) { return static_cast<OBJ*>(m->mpo_Owner); }
i32 MDF_GetType_C(MDF* m) { return m->u16_GetType(); }
// Answers 0 for any modifier, and its setter stores nothing; the pair keeps the ids 0x3AA5 and
// 0x3AA6 bound.
i32 MDF_GetSnP_C(MDF*) { return 0; }
void MDF_SetSnP_C(MDF*, i32) {}
MDF* WOR_MDFGetByIndex_C(i32 world, i32 type, i32 rank) {
  ViD* e = ViD_gpo_Engine;
  // The engine is tested first because the world count is read from it. With two worlds loaded,
  // the indexes 0 and 1 pass.
  if (e == nullptr || world < 0 || static_cast<u32>(world) >= e->u32_GetWorldCount()) return nullptr;
  return FindByRank(e->po_GetWorld(static_cast<u32>(world)), type, rank);
}
// Reads the modifier's own bit, so it can answer 1 while the owning object is not rendered.
i32 MDF_IsRender_C(MDF* m) { return (m->mu32_Control & MDF_kControlRender) != 0 ? 1 : 0; }
i32 MDF_IsApply_C(MDF* m) { return (m->mu32_Control & MDF_kControlApply) != 0 ? 1 : 0; }
MDF* OBJ_MDFGetByID_C(OBJ* o, i32 type, i32 id) {
  return ViD::po_ModifierFindByID(&o->mst_Modifiers, static_cast<u16>(type), static_cast<u32>(id));
}
// Asks the engine for a world ID, whereas OBJ_MDFGetByID_C searches the list of one object.
MDF* WOR_MDFGetByID_C(i32 type, i32 id) {
  ViD* e = ViD_gpo_Engine;
  return e != nullptr ? e->po_ModifierFindByWorldID(static_cast<u16>(type), static_cast<u32>(id)) : nullptr;
}
i32 MDF_IDGet_C(MDF* m) { return m->u16_GetID(); }
MDF* OBJ_MDFGet_C(OBJ* o, i32 type, i32 rank) {
  return ViD::po_ModifierGetByType(&o->mst_Modifiers, static_cast<u16>(type), static_cast<u32>(rank));
}
// Looks in the current world; if none is set, FindByRank turns that into null.
MDF* WOR_MDFGet_C(i32 type, i32 rank) {
  ViD* e = ViD_gpo_Engine;
  return e != nullptr ? FindByRank(e->mpo_CurrentWorld, type, rank) : nullptr;
}
// Just the low 16 bits are kept: 65537 is stored as ID 1.
void MDF_IDSet_C(MDF* m, i32 id) { m->SetID(static_cast<u16>(id)); }
void MDF_Reinit_C(MDF* m) { m->Reinit(); }
void MDF_ApplyDistSet_C(MDF* m, i32 nearDist, i32 farDist) {
  // Both distances are held in 16 bits, so 65535 is the largest that survives; 70000 would be
  // stored as 4464.
  m->mu16_ApplyDistMin = static_cast<u16>(nearDist);
  m->mu16_ApplyDistMax = static_cast<u16>(farDist);
}
i32 MDF_IsDying_C(MDF* m) { return static_cast<i32>(m->IsDying()); }
u32 MDF_MdfRefGet_C(MDF* m) {
  // The handle is made on first demand: a modifier whose handle is still 0 is registered, and the
  // field is then read again for the result. Later calls return the same handle without
  // registering twice. Without an engine the answer stays 0.
  if (m->mu32_RefHandle == 0 && ViD_gpo_Engine != nullptr) ViD_gpo_Engine->RegRefAdd(m);
  return m->mu32_RefHandle;
}
void MDF_ChangeReference_C(MDF* m, OBJ* oldObject, OBJ* newObject) { m->ChangeReference(oldObject, newObject); }

namespace {
// clang-format off
const SCR_tt_NodeRow kModifierRows[] = {
    //         id      owner   receiver native                  result  arguments
    SCR_NATIVE(0x3A9A, GLOBAL, MdfAny,  MDF_ControlApplySet_C,  None,   I32),
    SCR_NATIVE(0x3A9B, GLOBAL, MdfAny,  MDF_ControlRenderSet_C, None,   I32),
    SCR_NATIVE(0x3A9C, GLOBAL, MdfAny,  MDF_Seti_C,             None,   I32, I32, I32),
    SCR_NATIVE(0x3A9D, GLOBAL, MdfAny,  MDF_Geti_C,             I32,    I32, I32),
    SCR_NATIVE(0x3A9E, GLOBAL, MdfAny,  MDF_Setf_C,             None,   I32, I32, F32),
    SCR_NATIVE(0x3A9F, GLOBAL, MdfAny,  MDF_Getf_C,             F32,    I32, I32),
    SCR_NATIVE(0x3AA0, GLOBAL, MdfAny,  MDF_Setv_C,             None,   I32, I32, Vec),
    SCR_NATIVE(0x3AA1, GLOBAL, MdfAny,  MDF_Getv_C,             Vec,    I32, I32),
    SCR_NATIVE(0x3AA2, GLOBAL, MdfAny,  MDF_Setmat_C,           None,   I32, I32, Ref<K3D_material>),
    SCR_NATIVE(0x3AA3, GLOBAL, MdfAny,  MDF_OwnerGet_C,         Ref),
    SCR_NATIVE(0x3AA4, GLOBAL, MdfAny,  MDF_GetType_C,          I32),
    SCR_NATIVE(0x3AA5, GLOBAL, MdfAny,  MDF_GetSnP_C,           I32),
    SCR_NATIVE(0x3AA6, GLOBAL, MdfAny,  MDF_SetSnP_C,           None,   I32),
    SCR_NATIVE(0x3AA7, GLOBAL, None,    WOR_MDFGetByIndex_C,    Ref,    I32, I32, I32),
    SCR_NATIVE(0x3AA8, GLOBAL, MdfAny,  MDF_IsRender_C,         I32),
    SCR_NATIVE(0x3AA9, GLOBAL, MdfAny,  MDF_IsApply_C,          I32),
    SCR_NATIVE(0x3AAA, GLOBAL, Obj,     OBJ_MDFGetByID_C,       Ref,    I32, I32),
    SCR_NATIVE(0x3AAB, GLOBAL, None,    WOR_MDFGetByID_C,       Ref,    I32, I32),
    SCR_NATIVE(0x3AAC, GLOBAL, MdfAny,  MDF_IDGet_C,            I32),
    SCR_NATIVE(0x3AAD, GLOBAL, Obj,     OBJ_MDFGet_C,           Ref,    I32, I32),
    SCR_NATIVE(0x3AAE, GLOBAL, None,    WOR_MDFGet_C,           Ref,    I32, I32),
    SCR_NATIVE(0x3AAF, GLOBAL, MdfAny,  MDF_IDSet_C,            None,   I32),
    SCR_NATIVE(0x3AB0, GLOBAL, MdfAny,  MDF_Reinit_C,           None),
    SCR_NATIVE(0x3AB1, GLOBAL, MdfAny,  MDF_ApplyDistSet_C,     None,   I32, I32),
    SCR_NATIVE(0x3AB2, GLOBAL, MdfAny,  MDF_IsDying_C,          I32),
    SCR_NATIVE(0x3AB3, GLOBAL, MdfAny,  MDF_MdfRefGet_C,        U32),
    SCR_NATIVE(0x3AB4, GLOBAL, MdfAny,  MDF_ChangeReference_C,  None,   Ref<OBJ>, Ref<OBJ>),
};
// clang-format on
}  // namespace

// The rows have static storage and stay owned here; the count comes from the array itself, so an
// added row needs no other change.
const SCR_tt_NodeRow* SCR_pst_ModifierRows(u32* count) {
  *count = static_cast<u32>(std::size(kModifierRows));
  return kModifierRows;
}

// Registers the same table that SCR_pst_ModifierRows hands out, so the two cannot differ.
void MDF::RegisterScriptBase() { SCR_RegisterRows(kModifierRows, static_cast<u32>(std::size(kModifierRows))); }
