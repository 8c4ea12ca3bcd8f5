/*
 * Gives a modifier type its behaviour for each operation it does not override, and the shared
 * machinery for header loading, reinitialisation, callbacks and duplication. pu32_BeginLoad fills
 * the control word from the stored record; Reinit later rebuilds the current apply and render bits
 * from the initial ones and tells the type through its virtual change handlers. Control bit 0x40
 * decides how mpo_Owner may be read, so it is tested before the pointer is treated as an object.
 * Callback records belong to the modifier and the destructor does not free them, so Destroy has to
 * run before the memory is released.
 */
#include "world/mdf_modifier.h"

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/address32.h"
#include "visual/k3d_graphic_instances.h"
#include "visual/k3d_visual.h"
#include "world/obj_object.h"
#include "world/vid_engine_types.h"

MDF::MDF()
    : mu32_Control(MDF_kControlDefault),
      mu16_Version(0),
      mu16_Type(0),
      mu16_ID(0),
      mu16_HeaderExtra(0),
      mu16_ApplyDistMin(0),
      mu16_ApplyDistMax(0),
      mu32_RefHandle(0),
      mpo_Owner(nullptr),
      mpt_CallbackList(nullptr) {}

// ---- Virtual operations: the base behaviour.

u32 MDF::CanBeReallyDestroyed() { return 1; }

u32 MDF::IsDying() {
  const OBJ* owner = po_GetOwnerObject();
  return owner != nullptr && (owner->mu32_Status & OBJ_kStatusDying) != 0 ? 1 : 0;
}

// The base ignores both arguments: deleting the modifier and splitting off the dying-time work are
// left to the derived type.
void MDF::Destroy(u32, u32) {
  if (ViD_gpo_Engine != nullptr) {
    ViD_gpo_Engine->RegRefDel(this);
    ViD_gpo_Engine->RegVariableTest(ViD_kWatchDies, this);
  }
  // Outside the engine test, because the records belong to the modifier and must be freed even
  // when no engine exists.
  DelAllCallback();
}

// Example: a control word of 0x407 (render switched off, found beyond its far distance) becomes
// 0xF. The changed bits are 0x408, so with an active owner only ChangeControlRender(1) is called;
// the apply bit was already set.
void MDF::Reinit() {
  const u32 old = mu32_Control;
  u32 control = old & ~(MDF_kControlApply | MDF_kControlRender | MDF_kControlBeyondFar);
  if ((old & MDF_kControlApplyInit) != 0) control |= MDF_kControlApply;
  if ((old & MDF_kControlRenderInit) != 0) control |= MDF_kControlRender;
  // Stored before any handler runs, so that overrides see the new state. The callbacks are also
  // freed first, so a record that a handler adds survives the reinit.
  mu32_Control = control;
  mu16_ApplyDistMin = 0;
  mu16_ApplyDistMax = 0;
  DelAllCallback();

  bool applyActive = false;
  bool renderActive = false;
  // A world owner counts as active for both states and must not be cast to OBJ. Without an owner
  // both flags stay false: the bits still change, but no handler is called.
  if ((control & MDF_kControlWorldOwned) != 0) {
    applyActive = renderActive = true;
  } else if (const OBJ* owner = static_cast<const OBJ*>(mpo_Owner)) {
    applyActive = (owner->mu32_Control & OBJ_kControlApplyEnabled) != 0;
    renderActive = (owner->mu32_Control & OBJ_kControlRenderEffective) != 0;
  }
  const u32 changed = old ^ control;
  if (applyActive && (changed & MDF_kControlApply) != 0) ChangeControlApply((control & MDF_kControlApply) != 0, 0);
  if (renderActive && (changed & MDF_kControlRender) != 0) ChangeControlRender((control & MDF_kControlRender) != 0);
}

u32 MDF::u32_GetSnP() { return 0; }
void MDF::u32_SetSnP(u32) {}
u32 MDF::u32_GetAbleFlags() { return 0; }
u32 MDF::u32_TestSpecific1(u32, u32, u32) { return 0; }
u32 MDF::u32_TestSpecific2(u32, u32, u32) { return 0; }
u32 MDF::u32_TestSpecific3(u32, u32, u32) { return 0; }
u32 MDF::u32_TestSpecific4(u32, u32, u32) { return 0; }
void MDF::AfterMatrixReAlloc() {}
void MDF::RegisterScript() {}
void MDF::Apply() {}
void MDF::ApplyAlways() {}
void MDF::SetGizmo(K3D_GizmosArray*) {}
void MDF::UpdateRenderState(u8) { UpdateDisplayMatrix(); }
BV_BoundingVolume* MDF::po_UpdateBVChange(BV_BoundingVolume*) { return nullptr; }
void MDF::PropagateSecto(u16*, u8) {}
void MDF::UpdateDisplayMatrix() {}
void MDF::RenderVP() {}
void MDF::ComputeVertexFormat() {}
K3D_VisualInstance* MDF::po_GetVisualInstance() { return nullptr; }

MDF* MDF::po_GetNewInstance(OBJ* owner, MDF*) {
  mpo_Owner = owner;
  return nullptr;
}

void MDF::DirtyPos() {}
MDF* MDF::po_Duplicate(OBJ*, u32, MDF*) { return nullptr; }
u32 MDF::b_RayCast(MTH_tt_Vector3*, MTH_tt_Vector3*, ViD_tt_RayCast*) { return 0; }
u32 MDF::b_CollisionAgainstTriangle(MTH_tt_Vector3*, MTH_tt_Vector3*, MTH_tt_Vector3*, MTH_tt_TrMatrix*) { return 0; }
u32 MDF::b_CollisionAgainstSphere(MTH_tt_Vector3*, f32, MTH_tt_TrMatrix*) { return 0; }
u32 MDF::b_CollisionAgainstBox(MTH_tt_Vector3*, MTH_tt_Vector3*, MTH_tt_TrMatrix*) { return 0; }
u32 MDF::bComputeBV(MTH_tt_Vector3*, MTH_tt_Vector3*, MTH_tt_Vector3*, MTH_tt_Vector3*) { return 0; }
void MDF::SAVValidate() {}
void MDF::SAVUnValidate(u32, u32, void*) {}
void MDF::IFVSeti(i32, i32) {}
void MDF::IFVSetf(i32, f32) {}
void MDF::IFVSetv(i32, MTH_tt_Vector3*) {}
i32 MDF::IFVGeti(i32) { return 0; }
f32 MDF::IFVGetf(i32) { return 0.0f; }
void MDF::IFVSetmat(i32, K3D_material*) {}
const MTH_tt_Vector3* MDF::IFVGetv(i32) { return nullptr; }
void MDF::ChangeControlApply(u32, u32) {}
// The new state is not passed on: an UpdateRenderState override has to read it from the control
// word.
void MDF::ChangeControlRender(u32) { UpdateRenderState(0); }
void MDF::ChangeOBJControlApply(u32) {}
void MDF::ChangeReference(OBJ*, OBJ*) {}
K3D_material* MDF::po_GetMaterial(u32) { return nullptr; }
K3D_visual* MDF::po_GetVisual() { return nullptr; }
void MDF::AddInitCallCallbacks() {}
u32 MDF::b_GetOOBox(MTH_tt_Box*) { return 0; }
u32 MDF::b_GetAABox(MTH_tt_Box*, u32) { return 0; }
u32 MDF::Load(OBJ*, u32, void**) { return 1; }
void MDF::AfterLoading() {}
void MDF::AfterLoadingPass2() {}
void MDF::ComputingPass() {}
void MDF::AfterReinitPass() {}

void MDF::CleanGeometricData() {
  K3D_VisualInstance* instance = po_GetVisualInstance();
  if (instance != nullptr && instance->mpo_Visual != nullptr) instance->mpo_Visual->CleanGeometricData();
}

void MDF::CleanIfOld() {}
void MDF::InitSnP() {}

// ---- Other operations.

OBJ* MDF::po_GetOwnerObject() const {
  return (mu32_Control & MDF_kControlWorldOwned) != 0 ? nullptr : static_cast<OBJ*>(mpo_Owner);
}

// Everything is read into locals and the fields are written only after the checks, which is how a
// refused header leaves the modifier unchanged.
char* MDF::pu32_BeginLoad(char* cursor, u32 key) {
  // The thread's read-failure mark covers these reads alone; what was
  // marked before comes back afterwards.
  const u32 failedBefore = LOA_b_ReadFailed();
  LOA_ClearReadFailed();
  char* c = cursor;
  const u32 control = LOA_u32_Read(&c, LOA_kModeAlways, "Flags");
  const u16 version = LOA_u16_Read(&c, LOA_kModeAlways, "Version");
  u16 type = LOA_u16_Read(&c, LOA_kModeAlways, "Type");
  // In the long form 0xFFFF stands where the type would be and the real type follows. Sizes: 4 + 2
  // + 2 = 8 bytes for the short form, three more u16 make 14, and an extra word of 1 or more adds
  // 2 + 4 for 20.
  const bool longForm = type == MDF_kHeaderLongForm;
  u16 id = 0;
  u16 extra = mu16_HeaderExtra;
  if (longForm && !LOA_b_ReadFailed()) {
    type = LOA_u16_Read(&c, LOA_kModeAlways, "Type");
    id = LOA_u16_Read(&c, LOA_kModeAlways, "ID");
    extra = LOA_u16_Read(&c, LOA_kModeAlways, "Extra");
    if (extra >= 1 && !LOA_b_ReadFailed()) {
      LOA_ReadU16(nullptr, &c, LOA_kModeNotIn23);
      LOA_ReadU32(nullptr, &c, LOA_kModeNotIn23);
    }
  }
  const bool truncated = LOA_b_ReadFailed() != 0;
  // The type is looked up only when the header was read whole, since a cut read gives no usable
  // type.
  const bool unknown = !truncated && !ViD_b_FindEngineType(type, nullptr);
  if (truncated || unknown) {
    if (truncated)
      CFG_Report("[MDF]ERR0001: Modifier with key $k%x has a truncated header\n", key);
    else
      CFG_Report("[MDF]ERR0002: Modifier with key $k%x has an unknown engine type (%u)\n", key, type);
    // Set on each refusal, so the caller finds the failure mark whatever it was before;
    // failedBefore needs no separate restoring on this path.
    LOA_SetReadFailed();
    return nullptr;
  }
  if (failedBefore) LOA_SetReadFailed();

  // The current apply and render bits are switched on whatever was stored, while the initial bits
  // are kept: a stored 0x21 becomes 0xB, and a later Reinit turns that into 0x3. The type read
  // above is only checked against the registry; mu16_Type is not written here.
  mu32_Control = (control & ~MDF_kControlLoadedClear) | MDF_kControlLoadedSet;
  mu16_Version = version;
  mu16_ID = id;
  // The short form carries no extra word, so the field keeps its earlier value, whereas the ID is
  // reset to 0.
  if (longForm) mu16_HeaderExtra = extra;
  return c;
}

void MDF::EndLoad(u32) {}

// ---- Callbacks.

namespace {

// Unlinks the record from the list whose head is `head`; `previous` is the
// record before it (null: it is the head).
void Unlink(ViD_tt_EngCallback_*& head, ViD_tt_EngCallback_* previous, ViD_tt_EngCallback_* record) {
  (previous != nullptr ? previous->pst_Next : head) = record->pst_Next;
}

}  // namespace

// The not-owned flag is stripped because the record comes from the arena here and
// DestroyOneCallBack must free it. As new records go in at the head, one added from inside a
// callback is not reached by the walk in progress.
u32 MDF::u32_AddCallback(ViD_tdpfn_EngCallback function, u32 key, u32 p1, u32 p2, u32 p3, u32 p4, u32 flags) {
  auto* record = static_cast<ViD_tt_EngCallback_*>(MEM_gpo_Main->p_Alloc(sizeof(ViD_tt_EngCallback_)));
  if (record == nullptr) return 0;
  *record =
      ViD_tt_EngCallback_{function, key, {p1, p2, p3, p4}, flags & ~ViD_kCallbackNotOwned, mpt_CallbackList, nullptr};
  mpt_CallbackList = record;
  return sys::ToU32(record);
}

// A marked record is removed before its key is compared, so it is never called again. A one-shot
// record is therefore called once, stays linked, and is freed by the next walk for any key.
void MDF::CallCallback(u32 key, void* data) {
  ViD_tt_EngCallback_* previous = nullptr;
  for (ViD_tt_EngCallback_* record = mpt_CallbackList; record != nullptr;) {
    // Taken before the call, and the record itself is used again after it; this is why a callback
    // may not free either of them.
    ViD_tt_EngCallback_* const next = record->pst_Next;
    if ((record->u32_Flags & ViD_kCallbackDeletePending) != 0) {
      Unlink(mpt_CallbackList, previous, record);
      DestroyOneCallBack(record);
      record = next;
      continue;
    }
    if (record->u32_Type == key) {
      record->pfn_Function(record, data);
      if (key == MDF_kCallbackInitCallA || key == MDF_kCallbackInitCallB)
        record->u32_Flags |= ViD_kCallbackDeletePending;
    }
    previous = record;
    record = next;
  }
}

void MDF::DelCallback(u32 handle) {
  const ViD_tt_EngCallback_* wanted = sys::FromU32<ViD_tt_EngCallback_>(handle);
  ViD_tt_EngCallback_* previous = nullptr;
  for (ViD_tt_EngCallback_* record = mpt_CallbackList; record != nullptr; previous = record, record = record->pst_Next)
    if (record == wanted) {
      Unlink(mpt_CallbackList, previous, record);
      DestroyOneCallBack(record);
      // Must leave at once: the loop step would read pst_Next from the freed record.
      return;
    }
}

// Removes one record per call, the most recently added for that key; several records with the same
// key need several calls.
void MDF::DelCallbackByType(u32 key) {
  ViD_tt_EngCallback_* previous = nullptr;
  for (ViD_tt_EngCallback_* record = mpt_CallbackList; record != nullptr; previous = record, record = record->pst_Next)
    if (record->u32_Type == key) {
      Unlink(mpt_CallbackList, previous, record);
      DestroyOneCallBack(record);
      return;
    }
}

void MDF::DelCallbackDelayed(u32 handle) {
  const ViD_tt_EngCallback_* wanted = sys::FromU32<ViD_tt_EngCallback_>(handle);
  for (ViD_tt_EngCallback_* record = mpt_CallbackList; record != nullptr; record = record->pst_Next)
    if (record == wanted) {
      // The record stays linked, so a walk in progress keeps valid pointers.
      record->u32_Flags |= ViD_kCallbackDeletePending;
      return;
    }
}

void MDF::DestroyOneCallBack(ViD_tt_EngCallback_* record) {
  // Flag bits 0 to 3 each mark the parameter of the same index as an owned allocation: flags 0x5
  // free parameters 0 and 2. The record goes last because its flags and parameters are still read
  // here.
  for (u32 i = 0; i < 4; ++i)
    if ((record->u32_Flags & (1u << i)) != 0) MEM_gpo_Main->Free(sys::FromU32<void>(record->au32_Params[i]));
  if ((record->u32_Flags & ViD_kCallbackNotOwned) == 0) MEM_gpo_Main->Free(record);
}

void MDF::DelAllCallback() {
  while (mpt_CallbackList != nullptr) {
    // Read before the record is freed. The head ends null, so Reinit followed by Destroy frees
    // nothing twice.
    ViD_tt_EngCallback_* const next = mpt_CallbackList->pst_Next;
    DestroyOneCallBack(mpt_CallbackList);
    mpt_CallbackList = next;
  }
}

// ---- Duplication, shared data, graphic instances.

void MDF::Duplicate(OBJ* object, MDF* copy, u32) {
  // The control word is copied whole, so the duplicate starts with the current apply and render
  // state, not the initial one. The callback list is left out, since two modifiers sharing records
  // would free them twice; type, version and reference handle also stay as the copy has them.
  copy->mu32_Control = mu32_Control;
  copy->mu16_ID = mu16_ID;
  copy->mu16_ApplyDistMin = mu16_ApplyDistMin;
  copy->mu16_ApplyDistMax = mu16_ApplyDistMax;
  copy->mpo_Owner = object;
}

u32 MDF::b_CheckLastReference(void* resource, u32) {
  // While the owner is dying the count is only looked at, so asking repeatedly drops no further
  // references.
  if (mpo_Owner != nullptr && IsDying() != 0) return LOA_u32_GetRefCount(resource) == 0 ? 1 : 0;
  return LOA_b_DeleteAddress(resource);
}

// The display matrix is updated explicitly because a type's UpdateRenderState override need not do
// it; with the base version it is simply updated twice.
void MDF::FullUpdateGraphicInstances() {
  UpdateRenderState(2);
  UpdateDisplayMatrix();
  if ((mu32_Control & MDF_kControlWorldOwned) != 0)
    po_UpdateBVChange(nullptr);
  else if (OBJ* owner = po_GetOwnerObject())
    owner->UpdateBVChange(nullptr);
}

K3D_geometric* MDF::po_GetGeometric(i32 index) {
  K3D_VisualInstance* instance = po_GetVisualInstance();
  return instance != nullptr ? instance->po_GetGeometric(index) : nullptr;
}

