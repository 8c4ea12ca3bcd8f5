/*
 * Makes the particle modifier callable from scripts through a table of native functions. One group
 * acts on the modifier itself or its first sub-system. The other takes a handle, resolves it with
 * po_FromHandle and passes the field id on to the IFV accessors of the sub-system found. A handle
 * that resolves to nothing turns a setter into a no-op and makes a getter return zero.
 */
#include "modifiers/effects/script/par_script.h"

#include <iterator>

#include "modifiers/effects/par_modifier.h"
#include "script/scr_adapter.h"
#include "world/obj_object.h"

namespace {

// Gives null for a modifier without sub-systems, and the first slot may itself be null, so callers
// test the result.
PAR_subsystem* po_First(const PAR* par) {
  return par->mu32_SubSystemNumber != 0 ? par->mapo_SubSystems[0] : nullptr;
}

}  // namespace

K3D_material* PAR_MaterialGet_C(PAR* par) {
  const PAR_subsystem* e = po_First(par);
  return e != nullptr ? e->mo_Elem.mpo_Material : nullptr;
}

// Sums the live particles over all sub-systems, skipping null slots. A missing first sub-system
// gives 0 at once.
i32 PAR_NumActiveGet_C(PAR* par) {
  if (po_First(par) == nullptr) return 0;
  u32 live = 0;
  for (u32 i = 0; i < par->mu32_SubSystemNumber; ++i)
    if (const PAR_subsystem* e = par->mapo_SubSystems[i]) live += e->mu32_LiveCount;
  return static_cast<i32>(live);
}

// Reaches the first sub-system only; others keep their ray-cast object.
void PAR_RayCastObjSet_C(PAR* par, OBJ* object) {
  if (PAR_subsystem* e = po_First(par)) e->mpo_RayCastObject = object;
}

// Update derives the owner's movement from mv_LastPosition, so setting it to the current position
// makes that movement zero. Particles that follow the owner are then not dragged along after a
// jump. Without an owner nothing changes.
void PAR_ResetOldMatrix_C(PAR* par) {
  if (OBJ* owner = par->po_GetOwnerObject()) par->mv_LastPosition = *owner->pt_GetTranslation(1);
}

void PAR_SubFX_Seti_C(PAR* par, u32 handle, i32 id, i32 sub, i32 value) {
  if (PAR_subsystem* e = par->po_FromHandle(handle)) e->IFVSeti(id, sub, value);
}

i32 PAR_SubFX_Geti_C(PAR* par, u32 handle, i32 id, i32 sub) {
  PAR_subsystem* e = par->po_FromHandle(handle);
  return e != nullptr ? e->IFVGeti(id, sub) : 0;
}

void PAR_SubFX_Setf_C(PAR* par, u32 handle, i32 id, i32 sub, f32 value) {
  if (PAR_subsystem* e = par->po_FromHandle(handle)) e->IFVSetf(id, sub, value);
}

f32 PAR_SubFX_Getf_C(PAR* par, u32 handle, i32 id, i32 sub) {
  PAR_subsystem* e = par->po_FromHandle(handle);
  return e != nullptr ? e->IFVGetf(id, sub) : 0.0f;
}

void PAR_SubFX_Setv_C(PAR* par, u32 handle, i32 id, i32 sub, MTH_tt_Vector3* value) {
  if (PAR_subsystem* e = par->po_FromHandle(handle)) e->IFVSetv(id, sub, value);
}

// Writes *out in each case: an unresolved handle or a null field gives the zero vector.
void PAR_SubFX_Getv_C(PAR* par, u32 handle, i32 id, i32 sub, MTH_tt_Vector3* out) {
  PAR_subsystem* e = par->po_FromHandle(handle);
  const MTH_tt_Vector3* field = e != nullptr ? e->IFVGetv(id, sub) : nullptr;
  *out = field != nullptr ? *field : MTH_tt_Vector3{0, 0, 0};
}

void PAR_SubFX_Setmat_C(PAR* par, u32 handle, i32 id, K3D_material* material) {
  if (PAR_subsystem* e = par->po_FromHandle(handle)) e->IFVSetmat(id, material);
}

namespace {

constexpr u16 kOwner = PAR::kEngineType;

// clang-format off
const SCR_tt_NodeRow kRows[] = {
    SCR_NATIVE(0x0D, kOwner, Mdf, PAR_MaterialGet_C,    Ref),
    SCR_NATIVE(0x0E, kOwner, Mdf, PAR_NumActiveGet_C,   I32),
    SCR_NATIVE(0x0F, kOwner, Mdf, PAR_RayCastObjSet_C,  None, Ref<OBJ>),
    SCR_NATIVE(0x10, kOwner, Mdf, PAR_ResetOldMatrix_C, None),
    SCR_NATIVE(0x64, kOwner, Mdf, PAR_SubFX_Seti_C,     None, U32, I32, I32, I32),
    SCR_NATIVE(0x65, kOwner, Mdf, PAR_SubFX_Geti_C,     I32,  U32, I32, I32),
    SCR_NATIVE(0x66, kOwner, Mdf, PAR_SubFX_Setf_C,     None, U32, I32, I32, F32),
    SCR_NATIVE(0x67, kOwner, Mdf, PAR_SubFX_Getf_C,     F32,  U32, I32, I32),
    SCR_NATIVE(0x68, kOwner, Mdf, PAR_SubFX_Setv_C,     None, U32, I32, I32, Vec),
    SCR_NATIVE(0x69, kOwner, Mdf, PAR_SubFX_Getv_C,     Vec,  U32, I32, I32),
    SCR_NATIVE(0x6A, kOwner, Mdf, PAR_SubFX_Setmat_C,   None, U32, I32, Ref<K3D_material>),
};
// clang-format on
static_assert(std::size(kRows) == 11);

void RegisterRows() { SCR_RegisterRows(kRows); }

}  // namespace

// Only stores the callback; the rows are registered when mpfn_RegisterScript is called.
void PAR_InstallScript() { PAR::mpfn_RegisterScript = &RegisterRows; }
