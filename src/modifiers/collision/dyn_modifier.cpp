// The dynamics modifier: lifecycle, volumes, reports, the un-collide list and
// the broad-phase registration.

#include "modifiers/collision/dyn_modifier.h"

#include <algorithm>
#include <cmath>

#include "base/loader/loa_loader.h"
#include "math/math_transforms.h"
#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/snp_broadphase.h"
#include "platform/sys/address32.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

u32 DYN_gu32_RotUpdate = 1;

namespace {

const MTH_tt_TrMatrix* pst_OwnerMatrix(OBJ* owner) {
  if (owner == nullptr) return nullptr;
  owner->HieValidate(1, 1);
  return owner->mpst_GlobalMatrix;
}

// The box of an offset box [lo, hi] turned by the matrix's 3x3 (scaled or
// not), no translation.
void RotatedBox(MTH_tt_Box* out, const MTH_tt_Vector3& lo, const MTH_tt_Vector3& hi, const MTH_tt_TrMatrix* m,
                u32 scaled) {
  out->t_Min = {1e30f, 1e30f, 1e30f};
  out->t_Max = {-1e30f, -1e30f, -1e30f};
  for (u32 c = 0; c < 8; ++c) {
    const MTH_tt_Vector3 p{(c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z};
    MTH_tt_Vector3 q = p;
    if (m != nullptr) {
      if (scaled != 0)
        MTH_TrMatrixVec3Transform(&q, m, &p);
      else
        MTH_TrMatrixVec3TransformNoScale(&q, m, &p);
    }
    out->t_Min = {std::min(out->t_Min.x, q.x), std::min(out->t_Min.y, q.y), std::min(out->t_Min.z, q.z)};
    out->t_Max = {std::max(out->t_Max.x, q.x), std::max(out->t_Max.y, q.y), std::max(out->t_Max.z, q.z)};
  }
}

}  // namespace

DYN::DYN() { SetType(kEngineType); }

DYN::~DYN() = default;

DYN* DYN::po_Find(const OBJ* object) {
  if (object == nullptr) return nullptr;
  return dynamic_cast<DYN*>(object->po_ModifierGetByType(kEngineType, 0));
}

DYN* DYN::po_Create(OBJ* owner, DYN* storage) {
  DYN* d = storage != nullptr ? storage : new DYN;
  d->mpo_Owner = owner;
  d->mpo_SnPRef = nullptr;
  return d;
}

MDF* DYN::po_GetNewInstance(OBJ* owner, MDF* reuse) { return po_Create(owner, dynamic_cast<DYN*>(reuse)); }

void DYN::FreeState() {
  COB_RemoveFromSpace0(&mpo_SnPRef, 1);
  ClearReports();
  mo_Reports.shrink_to_fit();
  mo_UnCol.clear();
  mo_UnCol.shrink_to_fit();
  mo_ZDM.clear();
  mo_ZDM.shrink_to_fit();
}

void DYN::Destroy(u32 free, u32 detachOnly) {
  if (detachOnly != 0) {
    COB_RemoveFromSpace0(&mpo_SnPRef, 0);
    return;
  }
  if (LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  FreeState();
  if (free != 0) delete this;
}

void DYN::Reinit() {
  ClearReports();
  mo_Reports.shrink_to_fit();
  UpdateSnPBox();
  const f32 mass = mf32_Mass;
  const f32 timeToStop = mf32_TimeToStop;
  mf32_MinSpeed = mf32_MinTraction = mf32_StopTimer = 0.0f;
  mst_Friction = mst_Traction = mst_Speed = MTH_tt_Vector3{};
  mst_Gravity = {0.0f, 0.0f, -9.81f};
  mu32_Flags = 0;
  mu32_GroundRotation = 0;
  mf32_Mass = mass;
  mf32_TimeToStop = timeToStop;
  mo_UnCol.clear();
  mo_UnCol.shrink_to_fit();
  MDF::Reinit();
}

void DYN::AfterMatrixReAlloc() {
  OBJ* owner = po_GetOwnerObject();
  if (mpo_SnPRef == nullptr || owner == nullptr) return;
  owner->HieValidate(1, 1);
  mpo_SnPRef->SetPosition(&owner->mpst_GlobalMatrix->t_Translation.x);
  mpo_SnPRef->SetPreviousPosition(&owner->pt_GetMatrixOld()->t_Translation.x);
}

void DYN::DirtyPos() {
  if (mpo_SnPRef != nullptr) UpdateSnPBox();
}

MDF* DYN::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  MDF* made = po_GetNewInstance(owner, reuse);
  auto* copy = dynamic_cast<DYN*>(made);
  if (copy == nullptr) return made;
  copy->mu8_MaxRec = mu8_MaxRec;
  copy->mf32_WallCosAngle = mf32_WallCosAngle;
  copy->mu32_Crossable = mu32_Crossable;
  copy->mf32_MaxStep = mf32_MaxStep;
  for (const DYN_tt_ZDM& z : mo_ZDM) {
    if (z.u8_Type > DYN_kZDMEllipsoid) continue;
    const u32 i = copy->u32_AddZDM(z.u8_Type, 0);
    copy->mo_ZDM[i] = z;
  }
  copy->mf32_Mass = mf32_Mass;
  copy->mf32_MinSpeed = mf32_MinSpeed;
  copy->mf32_MinTraction = mf32_MinTraction;
  copy->mf32_TimeToStop = mf32_TimeToStop;
  copy->mf32_StopTimer = mf32_StopTimer;
  copy->mst_Friction = mst_Friction;
  copy->mst_Gravity = mst_Gravity;
  copy->mst_Traction = mst_Traction;
  copy->mst_Speed = mst_Speed;
  copy->mu32_Flags = mu32_Flags;
  Duplicate(owner, copy, mode);
  if (copy->RegisterToSnPIfApplyable() != 0) copy->UpdateSnPBox();
  return copy;
}

// ---- Broad phase.

u32 DYN::RegisterToSnPIfApplyable() {
  OBJ* owner = po_GetOwnerObject();
  if (COB_b_OwnerCanApply(owner) != 0) {
    if (mpo_SnPRef != nullptr) return 0;
    return COB_u32_RegisterInSpace0(this, &mpo_SnPRef);
  }
  COB_RemoveFromSpace0(&mpo_SnPRef, 0);
  return 0;
}

void DYN::InitSnP() {
  if (RegisterToSnPIfApplyable() != 0) UpdateSnPBox();
}

void DYN::ChangeControlApply(u32 on, u32 fromControl) {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr) return;
  if (fromControl != 0 ? (owner->mu32_Control & OBJ_kControlApplyEnabled) == 0
                       : (owner->mu32_Status & OBJ_kStatusOutOfSectors) != 0)
    return;
  if (on != 0) {
    mu32_Flags &= ~DYN_kFlagOnGround;
    if (mpo_SnPRef == nullptr && COB_u32_RegisterInSpace0(this, &mpo_SnPRef) != 0) UpdateSnPBox();
  } else {
    COB_RemoveFromSpace0(&mpo_SnPRef, 0);
    ClearReports();
    mo_Reports.shrink_to_fit();
  }
}

void DYN::ComputeBox(MTH_tt_Box* out) const {
  *out = MTH_tt_Box{};
  if (mo_ZDM.empty()) {
    out->t_Min = {-100.0f, -100.0f, -100.0f};
    out->t_Max = {100.0f, 100.0f, 100.0f};
    return;
  }
  const MTH_tt_TrMatrix* m = pst_OwnerMatrix(po_GetOwnerObject());
  out->t_Min = {100.0f, 100.0f, 100.0f};
  out->t_Max = {-100.0f, -100.0f, -100.0f};
  for (const DYN_tt_ZDM& z : mo_ZDM) {
    const u32 scaled = (z.u8_Flags & DYN_kZDMNoScale) == 0 ? 1u : 0u;
    MTH_tt_Box b{};
    switch (z.u8_Type) {
      case DYN_kZDMSphere: {
        const MTH_tt_Sphere s{z.st_Centre, z.af32_Shape[0]};
        if (m != nullptr) {
          SnP_BoxFromSphere(&b, &s, m, scaled);
        } else {
          const f32 r = std::fabs(s.f32_Radius);
          b.t_Min = {s.t_Center.x - r, s.t_Center.y - r, s.t_Center.z - r};
          b.t_Max = {s.t_Center.x + r, s.t_Center.y + r, s.t_Center.z + r};
        }
        break;
      }
      case DYN_kZDMBox: {
        const MTH_tt_Vector3 lo{z.st_Centre.x + z.af32_Shape[0], z.st_Centre.y + z.af32_Shape[1],
                                z.st_Centre.z + z.af32_Shape[2]};
        const MTH_tt_Vector3 hi{z.st_Centre.x + z.af32_Shape[3], z.st_Centre.y + z.af32_Shape[4],
                                z.st_Centre.z + z.af32_Shape[5]};
        RotatedBox(&b, lo, hi, m, scaled);
        break;
      }
      case DYN_kZDMEllipsoid: {
        const MTH_tt_Vector3 radii{z.af32_Shape[0], z.af32_Shape[1], z.af32_Shape[2]};
        if (m != nullptr) {
          SnP_BoxFromRadii(&b, &z.st_Centre, &radii, m, scaled);
        } else {
          const f32 r = std::max({std::fabs(radii.x), std::fabs(radii.y), std::fabs(radii.z)});
          b.t_Min = {z.st_Centre.x - r, z.st_Centre.y - r, z.st_Centre.z - r};
          b.t_Max = {z.st_Centre.x + r, z.st_Centre.y + r, z.st_Centre.z + r};
        }
        break;
      }
      default: break;  // an all-zero box
    }
    out->t_Min = {std::min(out->t_Min.x, b.t_Min.x), std::min(out->t_Min.y, b.t_Min.y),
                  std::min(out->t_Min.z, b.t_Min.z)};
    out->t_Max = {std::max(out->t_Max.x, b.t_Max.x), std::max(out->t_Max.y, b.t_Max.y),
                  std::max(out->t_Max.z, b.t_Max.z)};
  }
}

void DYN::UpdateSnPBox() {
  if (mpo_SnPRef == nullptr) return;
  MTH_tt_Box box{};
  ComputeBox(&box);
  mpo_SnPRef->SetBox(&box);
  if (SnP_Manager* manager = SnP_Manager::po_GetIfExists())
    if (SnP_Space* space = manager->po_Space(0)) space->SetMoved(mpo_SnPRef, 1);
}

// ---- Volumes.

u32 DYN::u32_AddZDM(u8 type, u32 defaults) {
  DYN_tt_ZDM z{};
  z.u8_Type = type;
  if (defaults != 0) {
    switch (type) {
      case DYN_kZDMSphere: z.af32_Shape[0] = 1.0f; break;
      case DYN_kZDMBox:
        z.af32_Shape[0] = z.af32_Shape[1] = z.af32_Shape[2] = -0.5f;
        z.af32_Shape[3] = z.af32_Shape[4] = z.af32_Shape[5] = 0.5f;
        break;
      case DYN_kZDMEllipsoid:
        z.af32_Shape[0] = z.af32_Shape[1] = 0.5f;
        z.af32_Shape[2] = 1.0f;
        break;
      default: break;
    }
  }
  mo_ZDM.push_back(z);
  return static_cast<u32>(mo_ZDM.size() - 1);
}

void DYN::ZDMLocalPosSet(i32 index, const MTH_tt_Vector3* centre) {
  if (b_ValidZDM(index) == 0 || mo_ZDM[static_cast<size_t>(index)].u8_Type > DYN_kZDMEllipsoid) return;
  mo_ZDM[static_cast<size_t>(index)].st_Centre = *centre;
}

void DYN::ZDMLocalPosGet(i32 index, MTH_tt_Vector3* out) const {
  if (b_ValidZDM(index) == 0 || mo_ZDM[static_cast<size_t>(index)].u8_Type > DYN_kZDMEllipsoid) return;
  *out = mo_ZDM[static_cast<size_t>(index)].st_Centre;
}

void DYN::ZDMGlobalPosGet(i32 index, MTH_tt_Vector3* out) const {
  if (b_ValidZDM(index) == 0) return;
  const DYN_tt_ZDM& z = mo_ZDM[static_cast<size_t>(index)];
  if (z.u8_Type <= DYN_kZDMEllipsoid) *out = z.st_Centre;
  const MTH_tt_TrMatrix* m = pst_OwnerMatrix(po_GetOwnerObject());
  if (m == nullptr) return;
  const MTH_tt_Vector3 p = *out;
  if ((z.u8_Flags & DYN_kZDMNoScale) != 0)
    MTH_TrMatrixVertex3TransformNoScale(out, m, &p);
  else
    MTH_TrMatrixVertex3Transform(out, m, &p);
}

void DYN::ZDMSizeSet(i32 index, const MTH_tt_Vector3* size) {
  if (b_ValidZDM(index) == 0) return;
  DYN_tt_ZDM& z = mo_ZDM[static_cast<size_t>(index)];
  switch (z.u8_Type) {
    case DYN_kZDMSphere: z.af32_Shape[0] = size->x; break;
    case DYN_kZDMBox:
      // The corners are offsets from the centre: the box spans the size
      // around it.
      z.af32_Shape[0] = -size->x / 2;
      z.af32_Shape[1] = -size->y / 2;
      z.af32_Shape[2] = -size->z / 2;
      z.af32_Shape[3] = size->x / 2;
      z.af32_Shape[4] = size->y / 2;
      z.af32_Shape[5] = size->z / 2;
      break;
    case DYN_kZDMEllipsoid:
      z.af32_Shape[0] = size->x;
      z.af32_Shape[1] = size->y;
      z.af32_Shape[2] = size->z;
      break;
    default: break;
  }
}

f32 DYN::f32_ZDMSizeGet(i32 index) const {
  if (b_ValidZDM(index) == 0) return -1.0f;
  const DYN_tt_ZDM& z = mo_ZDM[static_cast<size_t>(index)];
  switch (z.u8_Type) {
    case DYN_kZDMSphere: return z.af32_Shape[0];
    case DYN_kZDMBox:
      return std::max(
          {z.af32_Shape[3] - z.af32_Shape[0], z.af32_Shape[4] - z.af32_Shape[1], z.af32_Shape[5] - z.af32_Shape[2]});
    case DYN_kZDMEllipsoid: return std::max({z.af32_Shape[0], z.af32_Shape[1], z.af32_Shape[2]});
    default: return -1.0f;
  }
}

namespace {

// Among the new reports (from the pass start) that were inside at the start,
// the one whose placement is nearest to p (the first on ties); -1 when none.
i32 i32_NearestInside(const DYN& d, const MTH_tt_Vector3& p) {
  i32 best = -1;
  f32 bestDist = 0.0f;
  for (size_t i = static_cast<size_t>(std::max(d.mi32_PassStart, 0)); i < d.mo_Reports.size(); ++i) {
    const DYN_tt_Report& r = d.mo_Reports[i];
    if ((r.u32_Flags & DYN_kReportInside) == 0) continue;
    const MTH_tt_Vector3& t = r.st_Placement.t_Translation;
    const f32 dist = (t.x - p.x) * (t.x - p.x) + (t.y - p.y) * (t.y - p.y) + (t.z - p.z) * (t.z - p.z);
    if (best < 0 || dist < bestDist) {
      best = static_cast<i32>(i);
      bestDist = dist;
    }
  }
  return best;
}

}  // namespace

u32 DYN::b_ZDMTestCol(i32 /*index*/) {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr) return 0;
  owner->HieValidate(1, 1);
  mi32_PassStart = static_cast<i32>(mo_Reports.size());
  u32 flags = DYN_kTestStatic;
  CollideCandidates(0, 0, &flags);
  if (static_cast<i32>(mo_Reports.size()) == mi32_PassStart || (flags & DYN_kTestInside) == 0) return 0;
  const i32 best = i32_NearestInside(*this, owner->mpst_GlobalMatrix->t_Translation);
  if (best < 0) return 0;
  SelectReport(best);
  return 1;
}

u32 DYN::b_ZDMCheckAndSet(i32 index, const MTH_tt_Vector3* size, const MTH_tt_Vector3* centre) {
  OBJ* owner = po_GetOwnerObject();
  if (b_ValidZDM(index) == 0 || owner == nullptr) return 0;
  DYN_tt_ZDM& z = mo_ZDM[static_cast<size_t>(index)];
  const f32 e = f32_ZDMSizeGet(index);
  const MTH_tt_Vector3 oldCentre = z.st_Centre;
  ZDMSizeSet(index, size);
  if (z.u8_Type <= DYN_kZDMEllipsoid) z.st_Centre = *centre;
  const f32 d = size->x - e;
  owner->HieValidate(1, 1);
  const MTH_tt_Vector3 p0 = owner->mpst_GlobalMatrix->t_Translation;
  for (u32 round = 0; round < mu8_MaxRec; ++round) {
    mi32_PassStart = static_cast<i32>(mo_Reports.size());
    u32 flags = DYN_kTestStatic;
    CollideCandidates(0, 0, &flags);
    if (static_cast<i32>(mo_Reports.size()) == mi32_PassStart || (flags & DYN_kTestInside) == 0) return 1;
    const MTH_tt_Vector3 pos = owner->mpst_GlobalMatrix->t_Translation;
    const i32 best = i32_NearestInside(*this, pos);
    if (best < 0) return 1;
    DYN_tt_Report& r = mo_Reports[static_cast<size_t>(best)];
    MTH_tt_Vector3 dir{r.st_Placement.t_Translation.x - pos.x, r.st_Placement.t_Translation.y - pos.y,
                       r.st_Placement.t_Translation.z - pos.z};
    const f32 len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (len > 0.0f) dir = {dir.x / len, dir.y / len, dir.z / len};
    const MTH_tt_Vector3 moved{pos.x + dir.x * d, pos.y + dir.y * d, pos.z + dir.z * d};
    owner->SetMatrixTranslation(&moved, 1, 1);
    owner->pt_GetMatrixOld()->t_Translation = moved;
    r.u32_Selected = 1;
  }
  owner->SetMatrixTranslation(&p0, 1, 1);
  const MTH_tt_Vector3 back{e, e, e};
  ZDMSizeSet(index, &back);
  mo_ZDM[static_cast<size_t>(index)].st_Centre = oldCentre;
  return 0;
}

// ---- Reports.

DYN_tt_Report* DYN::pt_AddReport(const DYN_tt_Report& report) {
  if (mo_Reports.capacity() == mo_Reports.size()) mo_Reports.reserve(mo_Reports.size() + 10);
  mo_Reports.push_back(report);
  return &mo_Reports.back();
}

void DYN::SelectReport(i32 index) {
  if (index < 0 || static_cast<size_t>(index) >= mo_Reports.size()) return;
  DYN_tt_Report& report = mo_Reports[static_cast<size_t>(index)];
  if (report.u32_Selected != 0) return;
  report.u32_Selected = 1;
  report.i32_NextSelected = mi32_SelectedHead;
  mi32_SelectedHead = index;
  if (mi32_SelectedTail < 0) mi32_SelectedTail = index;
  ++mi32_SelectedCount;
}

DYN_tt_Report* DYN::pt_FindReport(u32 n, u32 mask) {
  // The list is walked at most once around: a link out of the array, or a
  // walk longer than the array, ends it.
  size_t steps = 0;
  for (i32 i = mi32_SelectedHead; i >= 0 && static_cast<size_t>(i) < mo_Reports.size() && steps < mo_Reports.size();
       ++steps) {
    DYN_tt_Report& report = mo_Reports[static_cast<size_t>(i)];
    if ((report.u32_Flags & mask) != 0) {
      if (n == 0) return &report;
      --n;
    }
    i = report.i32_NextSelected;
  }
  return nullptr;
}

i32 DYN::i32_SelectedCount(u32 mask) const {
  i32 count = 0;
  size_t steps = 0;
  for (i32 i = mi32_SelectedHead; i >= 0 && static_cast<size_t>(i) < mo_Reports.size() && steps < mo_Reports.size();
       ++steps) {
    const DYN_tt_Report& report = mo_Reports[static_cast<size_t>(i)];
    if ((report.u32_Flags & mask) != 0) ++count;
    i = report.i32_NextSelected;
  }
  return count;
}

void DYN::ReportGet(u32 n, u32 mask, u32 type, MTH_tt_Vector3* vector, f32* real, i32* integer) {
  *vector = MTH_tt_Vector3{};
  *real = 0.0f;
  *integer = 0;
  const DYN_tt_Report* r = pt_FindReport(n, mask);
  if (r == nullptr) return;
  switch (type) {
    case 0: *vector = r->st_ContactNormal; break;
    case 1: *vector = r->st_SurfaceNormal; break;
    case 3: *vector = r->st_ContactPoint; break;
    case 4: *vector = r->st_OwnerPos; break;
    case 200: *integer = static_cast<i32>(r->u32_Flags); break;
    case 201:
      if (r->pt_Primary != nullptr) *integer = static_cast<i32>(r->pt_Primary->u32_Id);
      break;
    case 202:
      if (r->pt_Secondary != nullptr) *integer = static_cast<i32>(r->pt_Secondary->u32_Sound);
      break;
    case 203:
      if (r->pt_Primary != nullptr) *integer = static_cast<i32>(r->pt_Primary->u32_Param1);
      break;
    case 204:
      if (r->pt_Primary != nullptr) *integer = static_cast<i32>(r->pt_Primary->u32_Param2);
      break;
    case 205:
      if (r->pt_Primary != nullptr) *integer = static_cast<i32>(r->pt_Primary->u32_Flags);
      break;
    case 206: *integer = static_cast<i32>(sys::ToU32(r->po_Hit)); break;
    case 207: *integer = r->i32_Volume; break;
    default: break;
  }
}

void DYN::PurgeDeadReports() {
  // The selected list in its order (head first), by index.
  std::vector<i32> selected;
  for (i32 i = mi32_SelectedHead;
       i >= 0 && static_cast<size_t>(i) < mo_Reports.size() && selected.size() < mo_Reports.size();
       i = mo_Reports[static_cast<size_t>(i)].i32_NextSelected)
    selected.push_back(i);
  std::vector<i32> newIndex(mo_Reports.size(), -1);
  std::vector<DYN_tt_Report> kept;
  for (size_t i = 0; i < mo_Reports.size(); ++i) {
    MDF* hit = mo_Reports[i].po_Hit;
    // The map may be gone: only a live one is asked whether it is dying.
    const bool dead = hit != nullptr && (COB::b_IsLiveCOB(hit) == 0 || hit->IsDying() != 0);
    if (dead) continue;
    newIndex[i] = static_cast<i32>(kept.size());
    kept.push_back(mo_Reports[i]);
  }
  if (kept.size() == mo_Reports.size()) return;
  const i32 removedBeforePass = static_cast<i32>(std::count(
      newIndex.begin(),
      newIndex.begin() + std::min<std::ptrdiff_t>(mi32_PassStart, static_cast<std::ptrdiff_t>(newIndex.size())), -1));
  mo_Reports.swap(kept);
  mi32_PassStart -= removedBeforePass;
  mi32_SelectedHead = mi32_SelectedTail = -1;
  mi32_SelectedCount = 0;
  // Relink the survivors in the same order, oldest first onto the head.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    const i32 ni = newIndex[static_cast<size_t>(*it)];
    if (ni < 0) continue;
    DYN_tt_Report& r = mo_Reports[static_cast<size_t>(ni)];
    r.i32_NextSelected = mi32_SelectedHead;
    mi32_SelectedHead = ni;
    if (mi32_SelectedTail < 0) mi32_SelectedTail = ni;
    ++mi32_SelectedCount;
  }
}

void DYN::ClearReports() {
  mo_Reports.clear();
  mi32_PassStart = 0;
  mu32_ReportFlags = 0;
  mi32_SelectedTail = mi32_SelectedHead = -1;
  mi32_SelectedCount = 0;
}

// ---- Un-collide list.

void DYN::UnColAdd(OBJ* object) {
  if (object == nullptr) return;
  if (mo_UnCol.size() % 5 == 0) mo_UnCol.reserve(mo_UnCol.size() + 5);
  mo_UnCol.push_back(object);
}

u32 DYN::u32_UnColRemove(OBJ* object) {
  if (object == nullptr || mo_UnCol.empty()) return 0;
  for (size_t i = 0; i < mo_UnCol.size(); ++i) {
    if (mo_UnCol[i] != object) continue;
    mo_UnCol[i] = mo_UnCol.back();
    mo_UnCol.pop_back();
    return static_cast<u32>(i);
  }
  return static_cast<u32>(mo_UnCol.size());
}

u32 DYN::b_IsUnCol(const OBJ* object) const {
  return std::find(mo_UnCol.begin(), mo_UnCol.end(), object) != mo_UnCol.end() ? 1u : 0u;
}
