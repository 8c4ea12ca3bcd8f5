// The global-zone modifier: its record, its wandering strength and the zone
// it publishes each frame.

#include "modifiers/scene/gz_global_zone.h"

#include <cmath>
#include <iterator>
#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/timer/tim_frame_timer.h"
#include "math/math_numeric_utils.h"
#include "math/math_transforms.h"
#include "platform/sys/random.h"
#include "script/scr_adapter.h"
#include "world/obj_object.h"

namespace {

// Reads a zone modifier from its versioned record and, on each Apply, writes one zone into the
// next free place of its group in the display's table, letting the force strength drift toward
// random targets. Script functions write contact zones into the same table, so both compete for
// the places of a group. Either way, the place is the group's current count, which is then raised.
constexpr u8 kGzMode = LOA_kModeAlways;

// lowest + (highest - lowest) x r / 32767.
f32 f32_GzRandom(const f32 range[2]) {
  // Both ends of the range can come out: with -0.1 and 0.1, a draw of 0 gives -0.1 and a draw of
  // 32767 gives 0.1. Two equal ends give a constant.
  return range[0] + (range[1] - range[0]) * static_cast<f32>(sys::i32_Rand()) / static_cast<f32>(sys::kRandMax);
}

// The group a script names, clamped to the table; the next place in it, or
// K3D_kGZonesPerGroup when the group is full or there is no display.
u32 u32_GzScriptPlace(i32 group, u32* clamped) {
  *clamped = group < 0 ? 0u : (static_cast<u32>(group) > GZ::kLastGroup ? GZ::kLastGroup : static_cast<u32>(group));
  // A missing display is reported as a full group, so one comparison in the caller covers both
  // cases. Group -3 becomes 0 and group 40 becomes 31.
  return K3D_gpo_Display != nullptr ? K3D_gpo_Display->u32_GetNumGZone(*clamped) : K3D_kGZonesPerGroup;
}

// A zone of a script: type, radius, mask and position, a zero force (a
// contact zone); the rest of the place cleared.
K3D_tt_GZone* pt_GzScriptZone(i32 group, u32 type, const MTH_tt_Vector3* position, f32 radius, i32 mask) {
  u32 g = 0;
  const u32 place = u32_GzScriptPlace(group, &g);
  // This must come before the display pointer is used, because it also stops the call when there
  // is no display.
  if (place >= K3D_kGZonesPerGroup) return nullptr;
  K3D_tt_GZone* zone = K3D_gpo_Display->GZone_pt_GetGZone(g, place);
  *zone = K3D_tt_GZone();
  zone->u32_Type = type;
  zone->f32_Radius = radius;
  zone->u32_Mask = mask == 0 ? 0xFFFFFFFFu : static_cast<u32>(mask);
  zone->st_Position = *position;
  // Raising the count claims the place; without it the next zone of the group would overwrite this
  // one. The caller may still fill in fields through the returned pointer.
  K3D_gpo_Display->IncNumGZone(g);
  return zone;
}

}  // namespace

GZ::GZ() { SetType(kEngineType); }

void GZ::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

void GZ::Reinit() {
  // With the timer at 0, the first Apply of a wandering zone draws a new target and period at
  // once, so the target drawn here serves mainly as the starting strength.
  mf32_Timer = 0.0f;
  mf32_Target = f32_GzRandom(maf32_StrengthRange);
  mst_Force.f32_Strength = mf32_Target;
  MDF::Reinit();
}

void GZ::Apply() {
  K3D* display = K3D_gpo_Display;
  if (display == nullptr) return;
  // The clamped group is written back to the field, so later duplicates carry it too.
  if (mu32_Group > kLastGroup) mu32_Group = kLastGroup;
  const u32 g = mu32_Group;
  const u32 z = display->u32_GetNumGZone(g);
  // Leaving here also skips the wandering below: timer and strength stand still while the group is
  // full.
  if (z >= K3D_kGZonesPerGroup) return;
  if ((mst_Force.u32_Flags & 1) != 0) {
    const f32 dt = TIM_gf_DT;
    mf32_Timer -= dt;
    if (mf32_Timer <= 0.0f) {
      mf32_Target = f32_GzRandom(maf32_StrengthRange);
      // The new period replaces what is left of the timer: 0.01 left and a step of 0.03 give
      // -0.02, and that overshoot is dropped rather than taken off the next period.
      mf32_Timer = f32_GzRandom(maf32_PeriodRange);
    }
    // The strength is both input and result, so each frame goes on from the last one. The blend
    // weight follows the frame time: a rate of 1 and a step of 0.02 give 0.02.
    mst_Force.f32_Strength = MTH_f32_FloatBlend(mst_Force.f32_Strength, mf32_Target, mf32_Rate * dt);
  }
  MTH_tt_TrMatrix identity;
  MTH_TrMatrixSetIdentity(&identity);
  OBJ* owner = po_GetOwnerObject();
  const MTH_tt_TrMatrix* m = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr;
  // Without an owner object or a matrix the zone is placed by the identity, so its position is the
  // offset itself.
  if (m == nullptr) m = &identity;
  MTH_tt_Vector3 position;
  MTH_TrMatrixVertex3Transform(&position, m, &mv_Offset);
  // This row comes from the scaled matrix and may not have unit length, hence the normalizing
  // setter below.
  const MTH_tt_Vector3 zAxis{m->t_Scaled.m20, m->t_Scaled.m21, m->t_Scaled.m22};
  switch (mu32_ZoneType) {
    case 0:
    case 1:
      display->GZone_SetType(g, z, mu32_ZoneType);
      display->GZone_SetRadius(g, z, mf32_Radius);
      if (mu32_ZoneType == 1) display->GZone_SetLen(g, z, mf32_Length);
      display->GZone_DirNormalize(g, z, &zAxis);
      break;
    case 2:
      display->GZone_SetType(g, z, 2);
      // The points are handed over as stored, together with the matrix, unlike the position, which
      // is transformed here.
      display->GZone_SetVec1(g, z, &mast_Points[0], m);
      display->GZone_SetVec2(g, z, &mast_Points[1], m);
      display->GZone_SetVec3(g, z, &mast_Points[2], m);
      display->GZone_SetVec4(g, z, &mast_Points[3], m);
      break;
    case 3: {
      // A box keeps its three extents in the first point only: (2, 3, 4) becomes the edge vectors
      // (2, 0, 0), (0, 3, 0) and (0, 0, 4).
      const MTH_tt_Vector3& p = mast_Points[0];
      const MTH_tt_Vector3 x{p.x, 0, 0}, y{0, p.y, 0}, zz{0, 0, p.z};
      display->GZone_SetType(g, z, 3);
      display->GZone_SetVec1(g, z, &x, m);
      display->GZone_SetVec2(g, z, &y, m);
      display->GZone_SetVec3(g, z, &zz, m);
      break;
    }
    default: break;
  }
  display->GZone_SetMask(g, z, mu32_Mask);
  display->GZone_SetPos(g, z, &position);
  display->GZone_SetForce(g, z, &mst_Force);
  display->IncNumGZone(g);
}

MDF* GZ::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  // Reuse changes only the owner; the other fields keep their old values until po_Duplicate
  // overwrites them.
  if (reuse != nullptr) {
    reuse->mpo_Owner = owner;
    return reuse;
  }
  GZ* zone = new GZ;
  zone->mpo_Owner = owner;
  return zone;
}

MDF* GZ::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = static_cast<GZ*>(po_GetNewInstance(owner, reuse));
  MDF::Duplicate(owner, copy, mode);
  copy->mu32_ZoneType = mu32_ZoneType;
  copy->mf32_Radius = mf32_Radius;
  copy->mf32_Length = mf32_Length;
  copy->mu32_Mask = mu32_Mask;
  copy->mu32_Group = mu32_Group;
  for (u32 i = 0; i < 4; ++i) copy->mast_Points[i] = mast_Points[i];
  // The force includes the current strength, so the copy starts where the original has wandered
  // to, not at a fresh draw.
  copy->mst_Force = mst_Force;
  copy->maf32_StrengthRange[0] = maf32_StrengthRange[0];
  copy->maf32_StrengthRange[1] = maf32_StrengthRange[1];
  copy->maf32_PeriodRange[0] = maf32_PeriodRange[0];
  copy->maf32_PeriodRange[1] = maf32_PeriodRange[1];
  copy->mf32_Rate = mf32_Rate;
  copy->mf32_Target = mf32_Target;
  copy->mv_Offset = mv_Offset;
  return copy;
}

u32 GZ::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadGZ, sys::ToU32(owner), 0);
  return 1;
}

void* GZ::p_Callback_LoadGZ(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  // Held by a unique_ptr so that each refusal below frees the half-read zone; only a complete one
  // is released to the loader.
  std::unique_ptr<GZ> zone(new GZ);
  // Load packed the owner into the reference's 32-bit parameter; this turns it back into a
  // pointer.
  zone->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  char* c = zone->pu32_BeginLoad(cursor, ref->h_Key);
  if (c == nullptr || zone->pc_LoadRecord(c, ref->h_Key) == nullptr) return nullptr;
  zone->EndLoad(ref->h_Key);
  return zone.release();
}

char* GZ::pc_LoadRecord(char* c, u32 key) {
  // Each stored group in order; the first one cut short names the field.
  const auto cut = [key](const char* field) {
    // Tested once per group of reads, so the report names the group and not the exact word that
    // was missing.
    if (!LOA_b_ReadFailed()) return false;
    CFG_Report("[GZ]ERR0001: global zone $k%x is cut short at its %s\n", key, field);
    return true;
  };
  // Fields that the record's version lacks keep the values they had before, which for a newly
  // loaded zone are the class defaults.
  const u32 v = mu16_Version;
  mu32_ZoneType = LOA_u32_Read(&c, kGzMode);
  mf32_Radius = LOA_f32_Read(&c, kGzMode);
  mf32_Length = LOA_f32_Read(&c, kGzMode);
  mu32_Mask = LOA_u32_Read(&c, kGzMode);
  if (cut("shape")) return nullptr;
  if (v > 1) {
    for (MTH_tt_Vector3& p : mast_Points) LOA_ReadVector3(&p, &c, kGzMode);
    if (cut("points")) return nullptr;
  }
  if (v > 2) {
    mu32_Group = LOA_u32_Read(&c, kGzMode);
    if (cut("group")) return nullptr;
  }
  // The offset stands before the force although it needs a higher version: a version 4 record goes
  // from the group straight to the force.
  if (v > 4) {
    LOA_ReadVector3(&mv_Offset, &c, kGzMode);
    if (cut("offset")) return nullptr;
  }
  if (v > 3) {
    mst_Force.u32_Flags = LOA_u32_Read(&c, kGzMode);
    mst_Force.u32_Kind = LOA_u32_Read(&c, kGzMode);
    mf32_Rate = LOA_f32_Read(&c, kGzMode);
    maf32_StrengthRange[0] = LOA_f32_Read(&c, kGzMode);
    maf32_StrengthRange[1] = LOA_f32_Read(&c, kGzMode);
    maf32_PeriodRange[0] = LOA_f32_Read(&c, kGzMode);
    maf32_PeriodRange[1] = LOA_f32_Read(&c, kGzMode);
    if (cut("force")) return nullptr;
  }
  // Read only to move the cursor past them. The test is for exactly 6, so a version 7 record ends
  // after the force.
  if (v == 6) {
    LOA_f32_Read(&c, kGzMode);
    LOA_f32_Read(&c, kGzMode);
    LOA_u32_Read(&c, kGzMode);
    if (cut("version-6 words")) return nullptr;
  }
  return c;
}

// ---- Script functions.

void GZ_AddGSphere_C(i32 group, MTH_tt_Vector3* position, f32 radius, i32 mask) {
  pt_GzScriptZone(group, 0, position, radius, mask);
}

void GZ_AddGCapsule_C(i32 group, MTH_tt_Vector3* position, MTH_tt_Vector3* direction, f32 length, f32 radius,
                      i32 mask) {
  K3D_tt_GZone* zone = pt_GzScriptZone(group, 1, position, radius, mask);
  if (zone == nullptr) return;
  // The place is already counted by now, and the length and direction complete it through the
  // pointer.
  zone->f32_Length = length;
  const f32 squared = direction->x * direction->x + direction->y * direction->y + direction->z * direction->z;
  // A zero vector cannot be normalized, so the direction then stays as the cleared place has it.
  // Otherwise (0, 3, 4) has a squared length of 25 and k = 0.2, giving (0, 0.6, 0.8).
  if (squared > 0.0f) {
    const f32 k = 1.0f / std::sqrt(squared);
    zone->st_Direction = {direction->x * k, direction->y * k, direction->z * k};
  }
}

// Takes effect at the next Apply, which transforms the offset by the owner's matrix.
void GZ_OffsetPosSet_C(GZ* zone, MTH_tt_Vector3* offset) { zone->mv_Offset = *offset; }

namespace {
// clang-format off
const SCR_tt_NodeRow kGlobalZoneRows[] = {
    SCR_NATIVE(0xC8, GZ::kEngineType, None, GZ_AddGSphere_C,   None, I32, Vec, F32, I32),
    SCR_NATIVE(0xC9, GZ::kEngineType, None, GZ_AddGCapsule_C,  None, I32, Vec, Vec, F32, F32, I32),
    SCR_NATIVE(0xCA, GZ::kEngineType, Mdf,  GZ_OffsetPosSet_C, None, Vec),
};
// clang-format on
}  // namespace

void GZ::RegisterScript() { SCR_RegisterRows(kGlobalZoneRows, static_cast<u32>(std::size(kGlobalZoneRows))); }
