// The occluder modifier: its record, its shape and its scene occluder.

#include "modifiers/scene/occ_occluder.h"

#include <iterator>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/bv/bv_box_geometry.h"
#include "math/bv/bv_boxes.h"
#include "math/math_hulls.h"
#include "math/math_transforms.h"
#include "script/scr_adapter.h"
#include "visual/k3d_occluder.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_visibility.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// Counts the bytes from the cursor to the end of the current read bounds. With no bounds, or a
// cursor outside them, the answer is 0, so the size check in pc_LoadRecord then refuses any record
// that claims corners.
u32 u32_Left(const char* cursor) {
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  if (bounds.pc_End == nullptr || cursor == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return 0;
  return static_cast<u32>(bounds.pc_End - cursor);
}

// A stored corner is three f32 of 4 bytes, so the largest allowed count, 10, takes 120 bytes.
constexpr u32 kCornerBytes = 12;

}  // namespace

// The box goes back through its own Release rather than delete, because it comes from a pool.
void OCC::VolumeRelease::operator()(BV_OOBox* volume) const { volume->Release(); }

OCC::OCC() { SetType(kEngineType); }

OCC::~OCC() { RemoveFromScene(); }

BV_BoundingVolume* OCC::po_GetBV() const { return mpo_Volume.get(); }

// mpo_Occluder alone decides whether there is something to remove; mpo_Scene is set only together
// with it and is not looked at otherwise. A second call does nothing, which the destructor relies
// on after Destroy.
void OCC::RemoveFromScene() {
  if (mpo_Occluder != nullptr) mpo_Scene->RemoveOccluder(mpo_Occluder);
  mpo_Occluder = nullptr;
  mpo_Scene = nullptr;
}

void OCC::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  RemoveFromScene();
  mpo_Volume.reset();
  mo_Outline.clear();
  mo_Corners.clear();
  MDF::Destroy(1, 0);
  // Must stay last: the destructor still runs RemoveFromScene, which finds the pointer already
  // null.
  if (free != 0) delete this;
}

void OCC::Reinit() {
  // Corners that were loaded, duplicated or set by script are kept. Records below kCornerVersion
  // and records with a count of 0 arrive here empty and get the default square.
  if (mo_Corners.empty()) {
    MTH_tt_Vector3 lo{-kDefaultHalfSide, -kDefaultHalfSide, kDefaultHalfSide};
    MTH_tt_Vector3 hi{kDefaultHalfSide, kDefaultHalfSide, kDefaultHalfSide};
    const OBJ* owner = po_GetOwnerObject();
    if (owner != nullptr && owner->mpo_BV != nullptr) {
      MTH_tt_Box box{};
      owner->mpo_BV->ToOOBox(box);
      // Taking the top z for lo as well flattens the box to its upper face: a box from (-1,-1,0)
      // to (1,1,3) gives corners (-1,-1,3), (1,-1,3), (1,1,3) and (-1,1,3).
      lo = {box.t_Min.x, box.t_Min.y, box.t_Max.z};
      hi = box.t_Max;
    }
    mo_Corners = {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  }
  MDF::Reinit();
}

void OCC::SetCornerCount(i32 count) {
  // Clamping comes before the cast to size_t, so a negative count ends as 3 and 12 ends as 10.
  // Outline and volume keep their old shape until the next BuildShape.
  const i32 n = count < kMinCorners ? kMinCorners : (count > kMaxCorners ? kMaxCorners : count);
  mo_Corners.resize(static_cast<size_t>(n), MTH_tt_Vector3{});
}

// Runs the corners through the polygon builder in object space, takes the bounds of the result
// there, and writes the same points to mo_Outline in world space. Without an owner the outline
// stays in object space.
void OCC::BuildShape() {
  OBJ* owner = po_GetOwnerObject();
  const MTH_tt_TrMatrix* matrix = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr;
  // The polygon builder works in its output: room for every corner.
  std::vector<MTH_tt_Vector3> local(mo_Corners.size());
  u16 count = 0;
  if (!mo_Corners.empty())
    MTH_BuildPlanarConvexPolygon(local.data(), &count, mo_Corners.data(), static_cast<u16>(mo_Corners.size()),
                                 K3D_kOccluderWeld);
  // The builder reports how many points it produced, which need not be the corner count; the
  // outline size tested in UpdateRenderState is this one.
  local.resize(count);
  MTH_tt_Vector3 lo{}, hi{};
  for (u16 i = 0; i < count; ++i) {
    const MTH_tt_Vector3& p = local[i];
    // The first point seeds both bounds, so the origin is not drawn into the box. With no points
    // both stay zero and the box collapses to the origin.
    if (i == 0) lo = hi = p;
    lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
    hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
  }
  mo_Outline.resize(count);
  for (u16 i = 0; i < count; ++i) {
    if (matrix != nullptr)
      MTH_TrMatrixVertex3Transform(&mo_Outline[i], matrix, &local[i]);
    else
      mo_Outline[i] = local[i];
  }
  // An existing box is rebuilt in place, so pointers handed out by po_GetBV and po_UpdateBVChange
  // stay the same across updates.
  if (mpo_Volume != nullptr)
    mpo_Volume->Build(lo, hi);
  else
    mpo_Volume.reset(new BV_OOBox(lo, hi));  // null when the pool is exhausted: no volume
}

void OCC::UpdateRenderState(u8) {
  // The shape is rebuilt even for a hidden object, because po_UpdateBVChange answers the volume
  // whether or not an occluder is made.
  BuildShape();
  // The old occluder goes first: mpo_Occluder can hold only one, and each early return below must
  // leave none in the scene.
  RemoveFromScene();
  const OBJ* owner = po_GetOwnerObject();
  const bool shown = owner != nullptr && (owner->mu32_Status & OBJ_kStatusRendered) != 0 &&
                     (mu32_Control & MDF_kControlRender) != 0;
  // A triangle never becomes an occluder.
  if (!shown || mo_Outline.size() <= 3) return;
  K3D_VisibilityManager* visibility = K3D_po_DisplayVisibility();
  K3D_Scene* scene = visibility != nullptr ? visibility->po_GetCurrentScene() : nullptr;
  if (scene == nullptr) return;
  K3D_FastOccluder_Desc d;
  d.pt_Points = mo_Outline.data();
  d.u16_PointCount = static_cast<u16>(mo_Outline.size());
  d.u16_SectorCount = owner->mu8_SectorCount;
  d.pu16_Sectors = owner->mau16_Sectors;
  scene->AddOccluder(d, &mpo_Occluder);
  // The scene is remembered only when the add produced an occluder, which keeps the two pointers
  // paired for RemoveFromScene.
  if (mpo_Occluder != nullptr) mpo_Scene = scene;
}

// The incoming volume is ignored. The answer is this modifier's own box, null when none could be
// allocated, and the scene occluder is replaced on the way.
BV_BoundingVolume* OCC::po_UpdateBVChange(BV_BoundingVolume*) {
  UpdateRenderState(2);
  return mpo_Volume.get();
}

// The outline is stored in world space, so a moved object needs it rebuilt and added again.
void OCC::UpdateDisplayMatrix() { UpdateRenderState(2); }

MDF* OCC::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  if (reuse != nullptr) {
    // A reused modifier only changes owner and keeps its corners. It must be an OCC, since
    // po_Duplicate casts the result without a check.
    reuse->mpo_Owner = owner;
    return reuse;
  }
  OCC* occ = new OCC;
  occ->mpo_Owner = owner;
  return occ;
}

MDF* OCC::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = static_cast<OCC*>(po_GetNewInstance(owner, reuse));
  copy->mo_Corners = mo_Corners;
  MDF::Duplicate(owner, copy, mode);
  return copy;
}

u32 OCC::Load(OBJ* owner, u32 key, void** slot) {
  // The owner travels as a 32-bit parameter of the reference and is turned back into a pointer in
  // the callback.
  LOA_MakeFileRef(key, slot, p_Callback_LoadOCC, sys::ToU32(owner), 0);
  return 1;
}

void* OCC::p_Callback_LoadOCC(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  // Holds the modifier until every step has succeeded, so a refusal at any return below deletes
  // the half-read one.
  std::unique_ptr<OCC> occ(new OCC);
  occ->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  char* c = occ->pu32_BeginLoad(cursor, ref->h_Key);
  if (c == nullptr || occ->pc_LoadRecord(c, ref->h_Key) == nullptr) return nullptr;
  occ->EndLoad(ref->h_Key);
  return occ.release();
}

char* OCC::pc_LoadRecord(char* c, u32 key) {
  if (mu16_Version < kCornerVersion) {
    // The old box is read only to move the cursor past it; the corners stay empty for Reinit to
    // fill.
    MTH_tt_Box ignored{};
    c = MTH_p_BoxLoad(&ignored, c);
    if (LOA_b_ReadFailed()) {
      CFG_Report("[OCC]ERR0001: occluder $k%x is cut short in its box\n", key);
      return nullptr;
    }
    return c;
  }
  const u8 count = LOA_u8_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[OCC]ERR0001: occluder $k%x is cut short at its corner count\n", key);
    return nullptr;
  }
  // A count of 0 passes and leaves the default shape to Reinit; 1, 2 and 11 are refused.
  if (count != 0 && (count < kMinCorners || count > kMaxCorners)) {
    CFG_Report("[OCC]ERR0002: occluder $k%x has %u corners (0 or %u to %u allowed)\n", key, count, kMinCorners,
               kMaxCorners);
    return nullptr;
  }
  // Checked before the resize, so nothing is allocated for data that is not there: 4 corners need
  // 48 bytes and are refused when 40 are left.
  if (static_cast<u32>(count) * kCornerBytes > u32_Left(c)) {
    CFG_Report("[OCC]ERR0001: occluder $k%x is cut short: %u corners do not fit in what is left\n", key, count);
    return nullptr;
  }
  mo_Corners.resize(count);
  for (MTH_tt_Vector3& corner : mo_Corners) LOA_ReadVector3(&corner, &c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[OCC]ERR0001: occluder $k%x is cut short in its corners\n", key);
    return nullptr;
  }
  BuildShape();
  return c;
}

// Scripts set the count, then the corners, then call OCC_UpdateShape_C; the first two change only
// mo_Corners and nothing shows until the third.
void OCC_SetNbrVertex_C(OCC* occluder, i32 count) { occluder->SetCornerCount(count); }

// Corner indices outside the corner count are ignored.
void OCC_SetVertex_C(OCC* occluder, i32 index, MTH_tt_Vector3* corner) {
  if (index < 0 || static_cast<u32>(index) >= occluder->mo_Corners.size()) return;
  occluder->mo_Corners[static_cast<u32>(index)] = *corner;
}

void OCC_UpdateShape_C(OCC* occluder) {
  if (OBJ* owner = occluder->po_GetOwnerObject()) {
    owner->UpdateBVChange(nullptr);
    owner->UpdateSecto();
  }
  // Comes after the owner's own updates, so the occluder is added with the sector list they leave
  // behind. It also covers a modifier without an owner.
  occluder->UpdateRenderState(2);
}

namespace {
// clang-format off
const SCR_tt_NodeRow kOccluderRows[] = {
    SCR_NATIVE(0x01, OCC::kEngineType, Mdf, OCC_SetNbrVertex_C, None, I32),
    SCR_NATIVE(0x02, OCC::kEngineType, Mdf, OCC_SetVertex_C,    None, I32, Vec),
    SCR_NATIVE(0x03, OCC::kEngineType, Mdf, OCC_UpdateShape_C,  None),
};
// clang-format on
}  // namespace

void OCC::RegisterScript() { SCR_RegisterRows(kOccluderRows, static_cast<u32>(std::size(kOccluderRows))); }
