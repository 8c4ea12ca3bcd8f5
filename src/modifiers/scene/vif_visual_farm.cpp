// The visual-farm modifier: its record, its entries and visuals, the drawn
// copies or mesh lists kept in step with them, and its bounding volume.

#include "modifiers/scene/vif_visual_farm.h"

#include <unordered_set>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_infinite.h"
#include "math/math_transforms.h"
#include "modifiers/scene/scn_record_load.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "visual/k3d_mesh_list.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_visual.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// Vertex-format bits the farm adds to its visuals' own: none, as for the
// visual modifier (the colour-set streams would draw meshes without colour
// sets black until vertex lighting fills them).
constexpr u32 kVifFormatBits = 0;
// The fewest bytes a visual block and its entry-list header take in any
// load stream, and the bytes of one stored transform.
constexpr u32 kVifVisualBytes = 54 + 8;
// Lets pc_LoadRecord weigh a stored entry count against the bytes left before any entry is
// allocated: 100 entries need 14400 bytes.
constexpr u32 kVifMatrixBytes = 144;
// Seeds the search in po_UpdateBVChange: the lower bound starts at plus this value and the upper
// bound at minus it, so the first ordinary corner replaces both.
constexpr f32 kVifBig = 3.4028220e38f;

// Holds the address of each instance made by po_VifNewInstance until VIF_InstanceRelease erases
// it. Being a local static, it is built on first use and does not depend on the start-up order of
// other globals.
std::unordered_set<const K3D_VisualInstance*>& VifLive() {
  static std::unordered_set<const K3D_VisualInstance*> live;
  return live;
}

// Visual instances come from their class pool, which the program makes
// with the first farm that needs one.
constexpr u32 kVifPoolBlock = 64;

K3D_VisualInstance* po_VifNewInstance() {
  if (K3D_VisualInstance::spst_Pool == nullptr) K3D_VisualInstance::InitPool(kVifPoolBlock);
  auto* instance = new K3D_VisualInstance;
  if (instance != nullptr) VifLive().insert(instance);
  return instance;
}

}  // namespace

// Gives back what an instance holds, in an order that keeps the instance valid for each call: it
// leaves the live set and the scene first, then stops using its visual, then drops its visual and
// material. The UseIt call with 0 answers the one with 1 made in SetTemplateVisual, po_NewCopy or
// AfterLoading.
void VIF_InstanceRelease::operator()(K3D_VisualInstance* instance) const {
  VifLive().erase(instance);
  K3D_Scene::RegisterInstanceVisibility(instance, nullptr, 0);
  K3D_Scene::ForgetInstance2D(instance);
  if (instance->mpo_Visual != nullptr) {
    instance->mpo_Visual->UseIt(instance, 0);
    K3D_visual::DestroyVis(instance->mpo_Visual);
  }
  K3D_material::DestroyMat(instance->mpo_Material);
  // The pointers are cleared before the delete so that nothing run by it can reach resources
  // already given back.
  instance->mpo_Visual = instance->mpo_CurrentVisual = nullptr;
  instance->mpo_Material = nullptr;
  delete instance;
}

VIF::VIF() { SetType(kEngineType); }

VIF::~VIF() {
  // The mesh list is a raw pointer that no holder frees, so destroying the vector alone would leak
  // it; DestroyData must run for each row first.
  for (u32 row = 0; row < mpt_Visuals.size(); ++row) DestroyData(row);
  ReleaseBV();
}

// Compares the address only and never reads through it, so the question may be asked about an
// instance that has already been deleted.
u32 VIF::sb_IsLiveInstance(const K3D_VisualInstance* instance) { return VifLive().count(instance) != 0 ? 1u : 0u; }

// Reuses the given modifier only if its type is kEngineType; another type yields null and is left
// untouched. Without one, a new farm is made. Either way the owner is set here.
VIF* VIF::spo_GetNewVIFInstance(OBJ* owner, MDF* existing) {
  VIF* vif = nullptr;
  if (existing != nullptr) {
    if (existing->u16_GetType() != kEngineType) return nullptr;
    vif = static_cast<VIF*>(existing);
  } else {
    vif = new VIF;
  }
  vif->mpo_Owner = owner;
  return vif;
}

void VIF::ReleaseBV() {
  if (mpo_BV != nullptr) mpo_BV->Release();
  mpo_BV = nullptr;
}

// Does nothing when keep is set or when LOA_b_DeleteAddress answers 0, so the farm stays whole for
// its other users. The rows are cleared after their data, which leaves the destructor nothing to
// release twice. With free set the object is gone on return.
void VIF::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  for (u32 row = 0; row < mpt_Visuals.size(); ++row) DestroyData(row);
  mpt_Visuals.clear();
  mu32_NbVisuals = 0;
  ReleaseBV();
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

// The farm's own render bit is required in each case; beside it, either a rendered owner or the
// world-owned bit is enough. A world-owned farm whose render bit is clear is therefore not shown,
// even under a rendered owner.
bool VIF::b_IsShown() const {
  const OBJ* owner = po_GetOwnerObject();
  const bool rendered = (owner != nullptr && (owner->mu32_Status & OBJ_kStatusRendered) != 0) ||
                        (mu32_Control & MDF_kControlWorldOwned) != 0;
  return rendered && (mu32_Control & MDF_kControlRender) != 0;
}

// Falls back to identity when there is no owner or the owner gives no matrix, so entry matrices
// then act as world matrices.
MTH_tt_TrMatrix VIF::t_OwnerMatrix() {
  MTH_tt_TrMatrix m;
  MTH_TrMatrixSetIdentity(&m);
  OBJ* owner = po_GetOwnerObject();
  if (const MTH_tt_TrMatrix* global = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr) m = *global;
  return m;
}

// A hidden instance, or one without an owner, is registered with no sectors, the same call
// VIF_InstanceRelease uses to take an instance out.
void VIF::LinkInstance(K3D_VisualInstance* instance, bool shown) {
  const OBJ* owner = po_GetOwnerObject();
  if (shown && owner != nullptr)
    K3D_Scene::RegisterInstanceVisibility(instance, owner->mau16_Sectors, owner->mu8_SectorCount);
  else
    K3D_Scene::RegisterInstanceVisibility(instance, nullptr, 0);
}

// ---- Entries and visuals.

VIF_tt_Visual_* VIF::pt_GetVisual(u32 row) { return row < mpt_Visuals.size() ? &mpt_Visuals[row] : nullptr; }

// Returns null for a bad row or index. The pointer goes straight into the entry vector, so it must
// not be kept across u32_AddInstance or Reinit, which can resize that vector.
VIF_tt_Instance_* VIF::pt_GetInstance(u32 row, u32 index) {
  VIF_tt_Visual_* v = pt_GetVisual(row);
  return v != nullptr && index < v->mpt_Instances.size() ? &v->mpt_Instances[index] : nullptr;
}

// With index kBad the first entry that is not live is reused, and a new one is appended only if
// there is none: for live, deleted, live the result is 1. An explicit index must name an existing
// entry that is not live. A refusal returns kBad and changes nothing.
u32 VIF::u32_AddInstance(u32 row, u32 index, const MTH_tt_TrMatrix& matrix, u32 generated) {
  VIF_tt_Visual_* v = pt_GetVisual(row);
  if (v == nullptr) return kBad;
  std::vector<VIF_tt_Instance_>& entries = v->mpt_Instances;
  if (index == kBad) {
    index = 0;
    while (index < entries.size() && entries[index].b_IsLive()) ++index;
    if (index == entries.size()) {
      entries.emplace_back();
      v->mu32_NbInstances = static_cast<u32>(entries.size());
    }
  } else if (index >= entries.size() || entries[index].b_IsLive()) {
    return kBad;
  }
  VIF_tt_Instance_& e = entries[index];
  e.mt_Matrix = matrix;
  // The flags are written whole, which also clears the kDeleted bit of a reused entry.
  e.mu32_Flags = generated != 0 ? VIF_tt_Instance_::kGenerated : 0u;
  // A reused entry may still hold the drawn copy of its predecessor if no check has run since the
  // deletion. CheckVisualInstance then keeps that copy, so the matrix bit is needed as well as the
  // entry bit to move it to the new place.
  if (b_MeshListMode())
    MeshList_AddInstance(row, index);
  else
    mu32_Control |= kControlEntriesPending | kControlMatricesPending;
  return index;
}

// The entry is only marked, never erased, so the indices of the others stay valid. Its drawn copy
// lives on until the next CheckVisualInstance; in mesh-list mode its slot is given up at once.
void VIF::DelInstance(u32 row, u32 index) {
  VIF_tt_Instance_* e = pt_GetInstance(row, index);
  if (e == nullptr || !e->b_IsLive()) return;
  e->mu32_Flags |= VIF_tt_Instance_::kDeleted;
  if (!b_MeshListMode()) {
    mu32_Control |= kControlEntriesPending;
    return;
  }
  if (mpt_Visuals[row].mpo_MeshList != nullptr && e->mi32_MeshSlot >= 0) MeshList_DelInstance(row, index);
}

// Marks each entry of the row as deleted whatever its other flags, or the entries of all rows when
// row is kBad. Drawn copies wait for the pending check, while mesh lists are repacked immediately.
void VIF::DelGenerated(u32 row) {
  for (u32 r = 0; r < mpt_Visuals.size(); ++r) {
    if (row != kBad && r != row) continue;
    for (VIF_tt_Instance_& e : mpt_Visuals[r].mpt_Instances) e.mu32_Flags |= VIF_tt_Instance_::kDeleted;
  }
  mu32_Control |= kControlEntriesPending;
  if (b_MeshListMode()) CheckVisualInstance();
}

// Acts only on an entry that holds a drawn copy. Overwriting the flags drops kGenerated too,
// leaving a plain free entry for u32_AddInstance to reuse.
void VIF::UnregisterInstance(VIF_tt_Instance_* entry) {
  if (entry == nullptr || entry->mpo_Instance == nullptr) return;
  entry->mpo_Instance.reset();
  entry->mu32_Flags = VIF_tt_Instance_::kDeleted;
}

// Releases the drawn copies but leaves the flags alone, so entries that were live stay live and
// get new copies at the next CheckVisualInstance outside mesh-list mode.
void VIF::DestroyInstanceList(u32 row) {
  if (VIF_tt_Visual_* v = pt_GetVisual(row))
    for (VIF_tt_Instance_& e : v->mpt_Instances) e.mpo_Instance.reset();
}

// Empties the row but keeps it in the vector, with a null template. That is why the other methods
// test mpo_Template before using it.
void VIF::DestroyData(u32 row) {
  VIF_tt_Visual_* v = pt_GetVisual(row);
  if (v == nullptr) return;
  v->mpo_Template.reset();
  MeshList_Destroy(row);
  v->mpt_Instances.clear();
  v->mu32_NbInstances = 0;
}

void VIF::SetVisualNumber(u32 n) {
  if (n == mpt_Visuals.size()) return;
  // Rows being cut off release their mesh lists before the resize drops them: going from 5 to 3
  // clears rows 3 and 4. The loop that makes templates then has nothing to do.
  for (u32 row = n; row < mpt_Visuals.size(); ++row) DestroyData(row);
  const size_t old = mpt_Visuals.size();
  mpt_Visuals.resize(n);
  for (size_t row = old; row < n; ++row) mpt_Visuals[row].mpo_Template.reset(po_VifNewInstance());
  mu32_NbVisuals = n;
  // Reinit covers the rows that stay as well, so their generated entries are dropped by a change
  // of count.
  Reinit();
}

// Fills the gap with the last visual instead of shifting the rest. Deleting row 1 of 4 makes the
// former row 3 the new row 1, so a caller holding row numbers must follow that move.
u32 VIF::b_DelVisual(u32 row) {
  if (row >= mpt_Visuals.size()) return 0;
  DestroyData(row);
  // DestroyData has already emptied this row, so the move overwrites no owned mesh list; the test
  // avoids moving the last row onto itself.
  if (row + 1 != mpt_Visuals.size()) mpt_Visuals[row] = std::move(mpt_Visuals.back());
  mpt_Visuals.pop_back();
  mu32_NbVisuals = static_cast<u32>(mpt_Visuals.size());
  return 1;
}

K3D_material* VIF::po_GetMaterial(u32 row) {
  VIF_tt_Visual_* v = pt_GetVisual(row);
  return v != nullptr && v->mpo_Template != nullptr ? v->mpo_Template->mpo_Material : nullptr;
}

// Takes one reference on the material and one on the visual for the template, which
// VIF_InstanceRelease later gives back. The old pointers are overwritten without being released,
// so the template should hold no resources on entry.
void VIF::SetTemplateVisual(u32 row, K3D_visual* visual, K3D_material* material) {
  VIF_tt_Visual_* v = pt_GetVisual(row);
  if (v == nullptr || v->mpo_Template == nullptr) return;
  K3D_VisualInstance& t = *v->mpo_Template;
  if (material != nullptr) LOA_AddRefToAddress(material, 1);
  t.mpo_Material = material;
  t.mpo_Visual = t.mpo_CurrentVisual = visual;
  if (visual == nullptr) return;
  LOA_AddRefToAddress(visual, 1);
  visual->UseIt(&t, 1);
  t.SetBV(visual->mpo_BoundingVolume);
}

// ---- Drawn copies.

VIF_InstanceHolder VIF::po_NewCopy(const VIF_tt_Visual_& visual, const VIF_tt_Instance_& entry, bool shown) {
  VIF_InstanceHolder copy(po_VifNewInstance());
  if (copy == nullptr || visual.mpo_Template == nullptr) return copy;
  const K3D_VisualInstance& t = *visual.mpo_Template;
  copy->Duplicate(t);
  // Duplicate copied the pointers, and the copy will release them on its own, so it needs its own
  // reference to each and its own UseIt.
  if (copy->mpo_Material != nullptr) LOA_AddRefToAddress(copy->mpo_Material, 1);
  if (K3D_visual* v = copy->mpo_Visual) {
    LOA_AddRefToAddress(v, 1);
    v->UseIt(copy.get(), 1);
    // The template may have no volume yet: AfterLoading builds copies before it sets the
    // template's, so the visual's volume serves instead.
    if (copy->GetBV() == nullptr) copy->SetBV(v->mpo_BoundingVolume);
  }
  MTH_tt_TrMatrix global = t_OwnerMatrix(), m;
  // The entry matrix is relative to the owner; multiplying it by the owner's matrix gives the copy
  // its world placement.
  MTH_TrMatrixMul(&m, &entry.mt_Matrix, &global);
  copy->SetMatrix(m);
  if (shown) LinkInstance(copy.get(), true);
  return copy;
}

// Brings what is drawn into line with the entries: a dead entry loses its copy and a live one
// without a copy gets one. When nothing has changed a second call only scans, so other methods
// call it freely before walking the copies.
void VIF::CheckVisualInstance() {
  mu32_Control &= ~kControlEntriesPending;
  const bool shown = b_IsShown();
  for (u32 row = 0; row < mpt_Visuals.size(); ++row) {
    if (b_MeshListMode()) {
      MeshList_Check(row);
      continue;
    }
    VIF_tt_Visual_& v = mpt_Visuals[row];
    // A drawing instance here means the row was last drawn as a mesh list; it has to go before
    // single copies take over, or the entries would be drawn twice.
    if (v.mpo_MeshListInstance != nullptr) MeshList_Destroy(row);
    for (VIF_tt_Instance_& e : v.mpt_Instances) {
      if (!e.b_IsLive() && e.mpo_Instance != nullptr) {
        e.mpo_Instance.reset();
        e.mu32_Flags = VIF_tt_Instance_::kDeleted;
      } else if (e.b_IsLive() && e.mpo_Instance == nullptr) {
        e.mpo_Instance = po_NewCopy(v, e, shown);
      }
    }
  }
}

// Carries out the work that u32_AddInstance and DelInstance only flagged, so many edits cost one
// pass. Entries are settled before matrices.
void VIF::ApplyAlways() {
  if ((mu32_Control & kControlEntriesPending) != 0) CheckVisualInstance();
  if ((mu32_Control & kControlMatricesPending) != 0) UpdateDisplayMatrix();
}

void VIF::UpdateInstanceDisplayMatrix(u32 row, u32 index) {
  VIF_tt_Instance_* e = pt_GetInstance(row, index);
  if (e == nullptr) return;
  if (b_MeshListMode()) {
    K3D_MeshList* list = mpt_Visuals[row].mpo_MeshList;
    // The list gets the entry's own matrix, since the owner's is already on the drawing instance;
    // multiplying here would apply it twice.
    if (list != nullptr && e->mi32_MeshSlot >= 0)
      list->SetInstanceMatrix(static_cast<u32>(e->mi32_MeshSlot), e->mt_Matrix);
    return;
  }
  if (e->mpo_Instance == nullptr) return;
  MTH_tt_TrMatrix global = t_OwnerMatrix(), m;
  MTH_TrMatrixMul(&m, &e->mt_Matrix, &global);
  e->mpo_Instance->SetMatrix(m);
}

// Places everything after the owner or the entries have moved. Templates and mesh-list instances
// take the owner's matrix alone, while each drawn copy takes its entry matrix times the owner's.
void VIF::UpdateDisplayMatrix() {
  CheckVisualInstance();
  const MTH_tt_TrMatrix global = t_OwnerMatrix();
  for (VIF_tt_Visual_& v : mpt_Visuals) {
    if (v.mpo_Template != nullptr) v.mpo_Template->SetMatrix(global);
    if (b_MeshListMode()) {
      if (v.mpo_MeshListInstance != nullptr) v.mpo_MeshListInstance->SetMatrix(global);
      continue;
    }
    for (VIF_tt_Instance_& e : v.mpt_Instances) {
      if (e.mpo_Instance == nullptr) continue;
      // Copies follow the first request of their template, so a change made on the template
      // reaches them here and not when it is made.
      if (v.mpo_Template != nullptr) e.mpo_Instance->mai32_RLIRequest[0] = v.mpo_Template->mai32_RLIRequest[0];
      MTH_tt_TrMatrix m;
      MTH_TrMatrixMul(&m, &e.mt_Matrix, &global);
      e.mpo_Instance->SetMatrix(m);
    }
  }
  mu32_Control &= ~kControlMatricesPending;
}

void VIF::UpdateRenderState(u8) {
  UpdateDisplayMatrix();
  const bool shown = b_IsShown();
  CheckVisualInstance();
  // Leaves the 2D registration, then links again with the current visibility, so a change in the
  // owner's sectors or in the render bits takes effect. Instances without a visual are skipped.
  const auto relink = [&](K3D_VisualInstance* instance) {
    if (instance == nullptr || instance->mpo_Visual == nullptr) return;
    if (K3D_gpo_Display != nullptr) K3D_gpo_Display->mo_Scene.UnregisterInstance2D(instance);
    LinkInstance(instance, shown);
  };
  for (VIF_tt_Visual_& v : mpt_Visuals) {
    if (b_MeshListMode()) {
      relink(v.mpo_MeshListInstance.get());
      continue;
    }
    for (VIF_tt_Instance_& e : v.mpt_Instances) relink(e.mpo_Instance.get());
  }
}

// Works out the mask once per template and hands it to the copies, which share its visual and
// material. In mesh-list mode the entries hold no copies, and the drawing instance got its mask in
// MeshList_Create.
void VIF::ComputeRenderMask() {
  CheckVisualInstance();
  for (VIF_tt_Visual_& v : mpt_Visuals) {
    if (v.mpo_Template == nullptr) continue;
    K3D_VisualInstance& t = *v.mpo_Template;
    t.mu32_RenderMask = t.mpo_Visual != nullptr ? t.mpo_Visual->GetRenderMask(&t, t.mpo_Material) : K3D_kRM_NoMaterial;
    if (!t.mo_SubMatAnims.empty()) t.mu32_RenderMask |= K3D_kRM_AnimatedSubMaterials;
    for (VIF_tt_Instance_& e : v.mpt_Instances)
      if (e.mpo_Instance != nullptr) e.mpo_Instance->mu32_RenderMask = t.mu32_RenderMask;
  }
}

void VIF::ComputeVertexFormat(K3D_VisualInstance* instance) {
  K3D_VertexFormatManager* formats = K3D_gpo_Display != nullptr ? K3D_gpo_Display->mpo_VertexFormats : nullptr;
  if (formats == nullptr || instance == nullptr) return;
  // Without a visual no format applies, so the one held is given back to the manager and the
  // pointer cleared.
  if (instance->mpo_Visual == nullptr) {
    if (instance->mpo_VertexFormat != nullptr) formats->ReleaseVertexFormat(instance->mpo_VertexFormat);
    instance->mpo_VertexFormat = nullptr;
    return;
  }
  const u32 flags = instance->mpo_Visual->UpdateVertexFormat() | kVifFormatBits;
  // The manager is asked only when the wanted flags differ from those already held.
  if (instance->mpo_VertexFormat == nullptr || instance->mpo_VertexFormat->mu32_Flags != flags)
    formats->SetVertexFormat(&instance->mpo_VertexFormat, flags);
}

void VIF::ComputeVertexFormat() {
  CheckVisualInstance();
  K3D_VertexFormatManager* formats = K3D_gpo_Display != nullptr ? K3D_gpo_Display->mpo_VertexFormats : nullptr;
  for (VIF_tt_Visual_& v : mpt_Visuals) {
    if (v.mpo_Template == nullptr) continue;
    ComputeVertexFormat(v.mpo_Template.get());
    if (formats == nullptr) continue;
    // Copies and the mesh-list instance are given the template's format, so the flags are worked
    // out once per visual.
    K3D_VertexFormat* format = v.mpo_Template->mpo_VertexFormat;
    if (b_MeshListMode()) {
      if (v.mpo_MeshListInstance != nullptr)
        formats->SetVertexFormat(&v.mpo_MeshListInstance->mpo_VertexFormat, format);
      continue;
    }
    for (VIF_tt_Instance_& e : v.mpt_Instances)
      if (e.mpo_Instance != nullptr) formats->SetVertexFormat(&e.mpo_Instance->mpo_VertexFormat, format);
  }
}

// Builds one box around the drawn copies in the owner's frame: corners go through the entry matrix
// only, not the owner's. With no copy that has a volume, as in mesh-list mode, the old box is
// released and the result is null.
BV_BoundingVolume* VIF::po_UpdateBVChange(BV_BoundingVolume* volume) {
  CheckVisualInstance();
  MTH_tt_Vector3 lo = {kVifBig, kVifBig, kVifBig}, hi = {-kVifBig, -kVifBig, -kVifBig};
  bool any = false;
  for (VIF_tt_Visual_& v : mpt_Visuals) {
    if (v.mpo_Template != nullptr) v.mpo_Template->UpdateBVChange(volume);
    for (VIF_tt_Instance_& e : v.mpt_Instances) {
      if (e.mpo_Instance == nullptr) continue;
      e.mpo_Instance->UpdateBVChange(volume);
      BV_BoundingVolume* bv = e.mpo_Instance->GetBV();
      if (bv == nullptr) continue;
      MTH_tt_Box box;
      bv->ToOOBox(box);
      // All eight corners are needed because a rotated entry can make any of them the extreme one.
      // The bits of j choose the side: 5 gives maximum x, minimum y and maximum z.
      for (u32 j = 0; j < 8; ++j) {
        const MTH_tt_Vector3 corner = {(j & 4) != 0 ? box.t_Max.x : box.t_Min.x,
                                       (j & 2) != 0 ? box.t_Max.y : box.t_Min.y,
                                       (j & 1) != 0 ? box.t_Max.z : box.t_Min.z};
        MTH_tt_Vector3 p;
        MTH_TrMatrixVertex3Transform(&p, &e.mt_Matrix, &corner);
        lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
        hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
      }
      any = true;
    }
  }
  if (!any) {
    ReleaseBV();
    return nullptr;
  }
  // An existing box is rebuilt in place, so mpo_BV keeps its address.
  if (mpo_BV != nullptr)
    mpo_BV->Build(lo, hi);
  else
    mpo_BV = new BV_OOBox(lo, hi);  // null when the pool is exhausted
  return mpo_BV;
}

// Drops the generated entries, resets the resources of each visual, and outside mesh-list mode
// trims the dead entries at the end of each row.
void VIF::Reinit() {
  for (VIF_tt_Visual_& v : mpt_Visuals)
    for (VIF_tt_Instance_& e : v.mpt_Instances)
      if ((e.mu32_Flags & VIF_tt_Instance_::kGenerated) != 0) {
        e.mu32_Flags |= VIF_tt_Instance_::kDeleted;
        e.mi32_MeshSlot = -1;
      }
  CheckVisualInstance();
  MDF::Reinit();
  for (u32 row = 0; row < mpt_Visuals.size(); ++row) {
    VIF_tt_Visual_& v = mpt_Visuals[row];
    if (K3D_VisualInstance* t = v.mpo_Template.get()) {
      if (t->mpo_Visual != nullptr) t->mpo_Visual->Reinit(t);
      if (t->mpo_Material != nullptr) t->mpo_Material->Reinit();
      t->Reinit();
    }
    if (b_MeshListMode()) {
      MeshList_Reinit(row);
      continue;
    }
    // Ends as one past the last live entry. For live, dead, live, dead it is 3: the last entry is
    // cut, but the gap at 1 stays so that entry 2 keeps its index.
    u32 end = 0;
    for (u32 i = 0; i < v.mpt_Instances.size(); ++i) {
      VIF_tt_Instance_& e = v.mpt_Instances[i];
      if (e.b_IsLive()) {
        if (e.mpo_Instance != nullptr) e.mpo_Instance->Reinit();
        end = i + 1;
      } else {
        UnregisterInstance(&e);
      }
    }
    v.mpt_Instances.resize(end);
    if (end == 0) v.mpt_Instances.shrink_to_fit();
    v.mu32_NbInstances = end;
  }
}

MDF* VIF::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  MDF* made = po_GetNewInstance(owner, reuse);
  if (made == nullptr) return nullptr;
  auto* copy = static_cast<VIF*>(made);
  MDF::Duplicate(owner, copy, mode);
  copy->mpt_Visuals.resize(mpt_Visuals.size());
  copy->mu32_NbVisuals = mu32_NbVisuals;
  for (size_t row = 0; row < mpt_Visuals.size(); ++row) {
    const VIF_tt_Visual_& from = mpt_Visuals[row];
    VIF_tt_Visual_& to = copy->mpt_Visuals[row];
    to.mpo_Template.reset(po_VifNewInstance());
    if (to.mpo_Template != nullptr && from.mpo_Template != nullptr) {
      K3D_VisualInstance& t = *to.mpo_Template;
      t.Duplicate(*from.mpo_Template);
      // The pointers copied by Duplicate carry no reference for this template. They are cleared so
      // that SetTemplateVisual can set them again with references and UseIt.
      t.mpo_Visual = nullptr;
      t.mpo_Material = nullptr;
      t.mpo_CurrentVisual = nullptr;
      copy->SetTemplateVisual(static_cast<u32>(row), from.mpo_Template->mpo_Visual, from.mpo_Template->mpo_Material);
    }
    to.mu32_Data = from.mu32_Data;
    to.mpt_Instances.resize(from.mpt_Instances.size());
    to.mu32_NbInstances = from.mu32_NbInstances;
    for (size_t i = 0; i < from.mpt_Instances.size(); ++i) {
      // Only the matrix and flags are carried over; the drawn copy and mesh slot belong to the
      // source farm.
      to.mpt_Instances[i].mt_Matrix = from.mpt_Instances[i].mt_Matrix;
      to.mpt_Instances[i].mu32_Flags = from.mpt_Instances[i].mu32_Flags;
    }
  }
  // Starts with CheckVisualInstance, which gives the new farm its own copies or mesh lists.
  copy->ComputeVertexFormat();
  return copy;
}

u32 VIF::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadVIF, sys::ToU32(owner), 0);
  return 1;
}

// Finishes what pc_LoadRecord could only queue: the visual pointers are filled in by the loader,
// so UseIt and the current visual have to wait until now. Formats and masks come after the loop
// because they are read from the loaded visuals.
void VIF::AfterLoading() {
  for (VIF_tt_Visual_& v : mpt_Visuals) {
    K3D_VisualInstance* t = v.mpo_Template.get();
    if (t == nullptr) continue;
    t->mpo_CurrentVisual = t->mpo_Visual;
    if (t->mpo_Material != nullptr) t->mpo_Material->AfterLoading(t->mpo_Visual);
    if (t->mpo_Visual != nullptr) {
      t->mpo_Visual->AfterLoading(ViD_gpo_Project);
      t->mpo_Visual->UseIt(t, 1);
    }
  }
  ComputeVertexFormat();
  ComputeRenderMask();
  for (VIF_tt_Visual_& v : mpt_Visuals)
    if (v.mpo_Template != nullptr && v.mpo_Template->mpo_Visual != nullptr)
      v.mpo_Template->SetBV(v.mpo_Template->mpo_Visual->mpo_BoundingVolume);
}

void VIF::CleanIfOld() {
  for (VIF_tt_Visual_& v : mpt_Visuals)
    if (v.mpo_Template != nullptr && v.mpo_Template->mpo_Visual != nullptr) v.mpo_Template->mpo_Visual->CleanIfOld();
}

void* VIF::p_Callback_LoadVIF(LOA_tt_Ref* ref) { return SCN_p_LoadRecord(ref, new VIF); }

// The order of the reads is the stored layout, so none may be moved. The visual's key goes to
// keys[0] and the material's to keys[1]. Fields added in versions 2, 3 and 4 are read only from
// that version on.
char* VIF::pc_ReadVisual(char* c, VIF_tt_Visual_& visual, u32* keys) {
  const u16 v = mu16_Version;
  K3D_VisualInstance& t = *visual.mpo_Template;
  t.mu32_DrawMask = LOA_u32_Read(&c, LOA_kModeAlways) & kDrawMaskKept;
  keys[0] = LOA_u32_Read(&c, LOA_kModeAlways);
  keys[1] = LOA_u32_Read(&c, LOA_kModeAlways);
  t.mu8_SortLayer = LOA_u8_Read(&c, LOA_kModeAlways);
  t.mu8_RenderListOrder = v >= 3 ? LOA_u8_Read(&c, LOA_kModeAlways) : 0;
  t.mu8_LightChannelMask = LOA_u8_Read(&c, LOA_kModeAlways);
  t.mf32_ShadingFactor1 = LOA_f32_Read(&c, LOA_kModeAlways);
  t.mf32_CullFactor = LOA_f32_Read(&c, LOA_kModeAlways);
  t.mf32_ShadingFactor2 = LOA_f32_Read(&c, LOA_kModeAlways);
  t.mf32_ShadingFactor3 = LOA_f32_Read(&c, LOA_kModeAlways);
  for (i32& request : t.mai32_RLIRequest) request = static_cast<i32>(LOA_u32_Read(&c, LOA_kModeAlways));
  for (f32& weight : t.maf32_RLIWeight) weight = LOA_f32_Read(&c, LOA_kModeAlways);
  if (v >= 2) {
    t.mu8_RLIFlags &= static_cast<u8>(~(K3D_kRLIFlag_Entry0 | K3D_kRLIFlag_Entry1));
    if (LOA_u32_Read(&c, LOA_kModeAlways) != 0) t.mu8_RLIFlags |= K3D_kRLIFlag_Entry0;
    if (LOA_u32_Read(&c, LOA_kModeAlways) != 0) t.mu8_RLIFlags |= K3D_kRLIFlag_Entry1;
  }
  t.mf32_RLIBlendWeight = LOA_f32_Read(&c, LOA_kModeAlways);
  // The registered bit describes a link to the running scene, which a freshly read template does
  // not have, so a stored one is masked off.
  t.mu32_Flags = LOA_u32_Read(&c, LOA_kModeAlways) & ~K3D_kInstFlag_Registered;
  LOA_SkipBytes(4, &c, LOA_kModeNotIn23);
  t.mu32_FadeNearCullDistance = v >= 4 ? LOA_u32_Read(&c, LOA_kModeAlways) : 0u;
  return c;
}

// Reads everything into local vectors and touches the farm only once the whole record has been
// accepted. Any failure returns null, leaves the present visuals in place and lets the holders
// free the new templates.
char* VIF::pc_LoadRecord(char* c, u32 key) {
  const auto cut = [key](const char* field) -> char* {
    CFG_Report("[VIF]ERR0001: visual farm $k%x is cut short at its %s\n", key, field);
    return nullptr;
  };
  LOA_SkipBytes(4, &c, LOA_kModeNotIn23);
  const u32 n = LOA_u32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return cut("visual count");
  // The count is checked against the smallest possible size before anything is allocated: 10
  // visuals need at least 620 bytes. The 64-bit product cannot wrap for a huge count.
  if (static_cast<u64>(n) * kVifVisualBytes > SCN_u32_BytesLeft(c)) {
    CFG_Report("[VIF]ERR0002: visual farm $k%x announces %u visuals, more than its entry holds\n", key, n);
    return nullptr;
  }
  std::vector<VIF_tt_Visual_> visuals(n);
  std::vector<u32> keys(2 * static_cast<size_t>(n));
  for (u32 row = 0; row < n; ++row) {
    visuals[row].mpo_Template.reset(po_VifNewInstance());
    if (visuals[row].mpo_Template == nullptr) {
      CFG_Report("[VIF]ERR0003: visual farm $k%x: no room for the template of visual %u\n", key, row);
      return nullptr;
    }
    c = pc_ReadVisual(c, visuals[row], &keys[2 * row]);
  }
  if (LOA_b_ReadFailed()) return cut("visual blocks");
  for (u32 row = 0; row < n; ++row) {
    VIF_tt_Visual_& v = visuals[row];
    v.mu32_Data = LOA_u32_Read(&c, LOA_kModeAlways);
    const u32 m = LOA_u32_Read(&c, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) return cut("entry count");
    // In 32 bits, 33554432 entries times 144 would wrap to 536870912 and could pass for a smaller
    // record; the wide product prevents that.
    if (static_cast<u64>(m) * kVifMatrixBytes > SCN_u32_BytesLeft(c)) {
      CFG_Report("[VIF]ERR0002: visual farm $k%x announces %u entries for visual %u, more than its entry holds\n", key,
                 m, row);
      return nullptr;
    }
    v.mpt_Instances.resize(m);
    v.mu32_NbInstances = m;
    for (VIF_tt_Instance_& e : v.mpt_Instances) LOA_ReadTrMatrix(&e.mt_Matrix, &c, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) return cut("entries");
  }
  // Accepted: the visuals are taken and their resources queued.
  for (u32 row = 0; row < mpt_Visuals.size(); ++row) DestroyData(row);
  mpt_Visuals = std::move(visuals);
  mu32_NbVisuals = n;
  for (u32 row = 0; row < n; ++row) {
    K3D_VisualInstance& t = *mpt_Visuals[row].mpo_Template;
    // Queued only after acceptance, because the loader is given the address of a field inside the
    // template and a rejected template would be freed under it. A key of 0 means no resource. Row
    // 3 uses keys 6 and 7.
    if (keys[2 * row] != 0) LOA_MakeFileRef(keys[2 * row], &t.mpo_Visual, &K3D_visual::p_Callback_LoadVisual, 0, 0);
    if (keys[2 * row + 1] != 0)
      LOA_MakeFileRef(keys[2 * row + 1], &t.mpo_Material, &K3D_material::p_Callback_LoadMaterial, 0, 0);
  }
  return c;
}

// ---- Mesh-list mode.

void VIF::MeshList_Create(u32 row, u32 n) {
  VIF_tt_Visual_* v = pt_GetVisual(row);
  if (v == nullptr || v->mpo_MeshList != nullptr || v->mpo_Template == nullptr) return;
  auto* list = new K3D_MeshList;
  if (list == nullptr) return;
  list->Init(n, K3D_kMeshListColorInstance, 0, 1);
  list->SetActiveCount(0);
  const K3D_VisualInstance& t = *v->mpo_Template;
  list->mpo_Mesh = t.mpo_Visual != nullptr ? t.mpo_Visual->GetGeometric(0) : nullptr;
  list->UpdateVertexFormat();
  // Stored before the drawing instance is made, so that if that fails the list still has an owner
  // and MeshList_Destroy frees it.
  v->mpo_MeshList = list;
  VIF_InstanceHolder drawing(po_VifNewInstance());
  if (drawing == nullptr) return;
  drawing->Duplicate(t);
  // The drawing instance shows the list: the template's visual is not its.
  drawing->mpo_Visual = drawing->mpo_CurrentVisual = list;
  list->UseIt(drawing.get(), 1);
  if (drawing->mpo_Material != nullptr) LOA_AddRefToAddress(drawing->mpo_Material, 1);
  // The entries may lie anywhere around the owner, so the drawing instance gets an unbounded
  // volume instead of the template's. Release drops the creator's reference once SetBV has been
  // given the volume.
  if (auto* infinite = new BV_Infinite) {
    drawing->SetBV(infinite);
    infinite->Release();
  }
  drawing->SetMatrix(t_OwnerMatrix());
  drawing->mu32_RenderMask = list->GetRenderMask(drawing.get(), drawing->mpo_Material);
  LinkInstance(drawing.get(), b_IsShown());
  v->mpo_MeshListInstance = std::move(drawing);
}

void VIF::MeshList_AdaptSize(u32 row, u32 n) {
  VIF_tt_Visual_* v = pt_GetVisual(row);
  if (v == nullptr) return;
  if (v->mpo_MeshList == nullptr)
    MeshList_Create(row, n);
  else
    v->mpo_MeshList->Enlarge(n);
}

// Appends the entry to the active slots. Two fields tie both sides together: mi32_MeshSlot is the
// slot of this entry, while mu32_SlotOwner, looked up by slot number, names the entry drawn there.
// Some spare room is added on growth so that not each addition enlarges the list.
void VIF::MeshList_AddInstance(u32 row, u32 index) {
  VIF_tt_Visual_& v = mpt_Visuals[row];
  const u32 count = static_cast<u32>(v.mpt_Instances.size());
  if (v.mpo_MeshList == nullptr)
    MeshList_Create(row, kMeshListGrowth);
  else if (v.mpo_MeshList->u32_GetCapacity() < count)
    v.mpo_MeshList->Enlarge(count + kMeshListGrowth);
  K3D_MeshList* list = v.mpo_MeshList;
  if (list == nullptr) return;
  const u32 s = list->u32_GetActiveCount();
  // The slot must fit the list and also the entry vector, because the owner of slot s is stored in
  // entry s.
  if (s >= list->u32_GetCapacity() || s >= count) return;
  VIF_tt_Instance_& e = v.mpt_Instances[index];
  list->SetInstanceMatrix(s, e.mt_Matrix);
  list->pt_GetInstances()[s].u32_Color = kMeshListColour;
  e.mi32_MeshSlot = static_cast<i32>(s);
  v.mpt_Instances[s].mu32_SlotOwner = index;
  list->SetActiveCount(s + 1);
}

// Keeps the active slots packed by moving the last one into the gap. If slots 0, 1 and 2 belong to
// entries 4, 5 and 6, deleting entry 4 puts entry 6 in slot 0 and leaves two active. The colour
// needs no move, since each slot is given the same one.
void VIF::MeshList_DelInstance(u32 row, u32 index) {
  VIF_tt_Visual_& v = mpt_Visuals[row];
  K3D_MeshList* list = v.mpo_MeshList;
  VIF_tt_Instance_& e = v.mpt_Instances[index];
  if (list == nullptr || e.mi32_MeshSlot < 0 || list->u32_GetActiveCount() == 0) return;
  const u32 a = static_cast<u32>(e.mi32_MeshSlot);
  const u32 last = list->u32_GetActiveCount() - 1;
  const u32 b = v.mpt_Instances[last].mu32_SlotOwner;
  e.mi32_MeshSlot = -1;
  if (index != b && b < v.mpt_Instances.size() && a < v.mpt_Instances.size()) {
    v.mpt_Instances[b].mi32_MeshSlot = static_cast<i32>(a);
    v.mpt_Instances[a].mu32_SlotOwner = b;
    list->SetInstanceMatrix(a, v.mpt_Instances[b].mt_Matrix);
  }
  list->SetActiveCount(last);
}

// Renumbers the slots from scratch in entry order. For live, dead, live, entry 0 takes slot 0 and
// entry 2 takes slot 1, so entry 1, though dead, records 2 as owner of slot 1. As k never exceeds
// i, clearing a dead entry cannot wipe an owner already written.
void VIF::MeshList_Check(u32 row) {
  VIF_tt_Visual_& v = mpt_Visuals[row];
  std::vector<VIF_tt_Instance_>& entries = v.mpt_Instances;
  if (entries.empty()) {
    if (v.mpo_MeshList != nullptr) v.mpo_MeshList->SetActiveCount(0);
    return;
  }
  MeshList_AdaptSize(row, static_cast<u32>(entries.size()));
  K3D_MeshList* list = v.mpo_MeshList;
  u32 k = 0;
  for (u32 i = 0; i < entries.size(); ++i) {
    VIF_tt_Instance_& e = entries[i];
    // Single copies left from the other mode are released here, since the list now draws the
    // entry.
    e.mpo_Instance.reset();
    if (!e.b_IsLive()) {
      e.mi32_MeshSlot = -1;
      e.mu32_SlotOwner = kBad;
      continue;
    }
    e.mi32_MeshSlot = static_cast<i32>(k);
    entries[k].mu32_SlotOwner = i;
    if (list != nullptr) {
      list->SetInstanceMatrix(k, e.mt_Matrix);
      if (k < list->u32_GetCapacity()) list->pt_GetInstances()[k].u32_Color = kMeshListColour;
    }
    ++k;
  }
  if (list != nullptr) list->SetActiveCount(k);
}

void VIF::MeshList_Reinit(u32 row) {
  if (VIF_tt_Visual_* v = pt_GetVisual(row); v != nullptr && v->mpo_MeshListInstance != nullptr)
    v->mpo_MeshListInstance->Reinit();
}

void VIF::MeshList_Destroy(u32 row) {
  VIF_tt_Visual_* v = pt_GetVisual(row);
  if (v == nullptr) return;
  // The list belongs to the farm, not to its drawing instance: the instance
  // stops using it and goes (with its material reference), then the list.
  if (K3D_VisualInstance* drawing = v->mpo_MeshListInstance.get();
      drawing != nullptr && drawing->mpo_Visual != nullptr) {
    drawing->mpo_Visual->UseIt(drawing, 0);
    // Cleared so that VIF_InstanceRelease does not release the list through its instance; it is
    // destroyed once, below.
    drawing->mpo_Visual = drawing->mpo_CurrentVisual = nullptr;
  }
  v->mpo_MeshListInstance.reset();
  if (v->mpo_MeshList != nullptr) K3D_visual::DestroyVis(v->mpo_MeshList);
  v->mpo_MeshList = nullptr;
}
