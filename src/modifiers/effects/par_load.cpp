// The particle modifier's stored record (".par"). After the common modifier
// header, the data version selects the layout:
//   below 42   nothing: no emitter;
//   42 to 49   one emitter whose model is embedded field by field (legacy
//              order, each phase after a skipped phase header);
//   50         one emitter: three render settings, the ray-cast object key
//              and the model key;
//   51 on      u32 emitter count, per entry a u32 presence word and, when
//              not 0, an emitter record; then by version: 52 the first
//              render byte and the draw word, 53 the tint and the object
//              scale, 54 the fast switch, 55 the apply-when-drawn switch,
//              56 the third render byte. Later versions read as 56.
// A record cut short, or whose counts cannot fit in its bytes, is refused
// with a report naming the key and the field; what it queued is taken back.

#include <algorithm>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/bv/bv_box_geometry.h"
#include "math/stored/math_curves.h"
#include "math/stored/math_shape_load.h"
#include "modifiers/effects/par_modifier.h"
#include "modifiers/effects/par_read.h"
#include "visual/k3d_material.h"
#include "visual/k3d_visual.h"

namespace {

using par_read::kMode;
using par_read::QueueCurve;
using par_read::ReadVector;

// A version from kFirstLegacy to kSingle holds exactly one emitter. Within that range kSingle is
// also the divide: 42 to 49 embed the model, 50 names it by key.
constexpr u16 kFirstLegacy = 42;
constexpr u16 kSingle = 50;
// The fewest bytes a stored emitter entry and a legacy phase take.
constexpr u32 kPresenceBytes = 4;
// This is the shortest form of the header, 196 bytes, without the optional words that
// SkipLegacyPhaseHeader may step over. With the 196 bytes of the body a phase takes at least 392
// bytes, so the count test can never turn away a record that really fits.
constexpr u32 kLegacyPhaseHeaderBytes = 4 + 64 + 4 + 4 + 4 + 4 * 4 + 5 * 4 + 5 * 4 + 15 * 4;
constexpr u32 kLegacyPhaseBodyBytes = 4 + 8 + 16 * 4 + 2 * 4 + 4 * 4 + 19 * 4 + 4 * 4 + 2 * 2;

// Moves the cursor past one phase header and keeps none of it. The steps must add up to the stored
// size, since the phase body is read from wherever the cursor stops.
void SkipLegacyPhaseHeader(char** c) {
  LOA_u32_Read(c, kMode);
  LOA_SkipBytes(64, c, kMode);
  LOA_u32_Read(c, kMode);
  LOA_u32_Read(c, kMode);
  u32 headerVersion = 0;
  // The word tested here is consumed whether or not it matches. On a match two more words follow,
  // the first being the header version, so a marked header with a nonzero version takes 196 + 8 +
  // 20 = 224 bytes, and one with version 0 takes 204.
  if (LOA_u32_Read(c, kMode) == 0xC0DEC0DE) {
    headerVersion = LOA_u32_Read(c, kMode);
    LOA_u32_Read(c, kMode);
  }
  LOA_SkipBytes(4 * 4 + 5 * 4 + 5 * 4, c, kMode);
  if (headerVersion != 0) LOA_SkipBytes(5 * 4, c, kMode);
  LOA_SkipBytes(15 * 4, c, kMode);
}

// The legacy record into a model of the emitter's own; 0 (with `fault` set)
// when its phase count cannot fit.
u32 b_ReadLegacy(char** cursor, PAR* par, K3D_PArticleModel* m, u16 v, const char** fault) {
  // Works on a copy of the cursor and hands it back only on success. The reads follow the stored
  // order with no field tags, so moving, adding or dropping one shifts every later field.
  char* c = *cursor;
  K3D_PARticule& r = par->mo_Renderer;
  LOA_u32_Read(&c, kMode);
  LOA_MakeFileRef(LOA_u32_Read(&c, kMode), &m->mpo_Material, &K3D_material::p_Callback_LoadMaterial, 0, 0);
  m->mu32_Flags = LOA_u32_Read(&c, kMode);
  // The clamp comes before the auto-stop ratio below, which therefore divides by the limited
  // particle count and not by the stored one.
  m->mu32_MaxParticles = std::min(LOA_u32_Read(&c, kMode), PAR_kMaxParticles);
  m->mf32_Rate = m->mf32_CurRate = LOA_f32_Read(&c, kMode);
  for (f32* f : {&m->mf32_SpeedMin, &m->mf32_SpeedMax, &m->mf32_SpreadAngleA, &m->mf32_SpreadAngleB,
                 &m->mf32_RotSpeedMinX, &m->mf32_RotSpeedMaxX, &m->mf32_AngleMin, &m->mf32_AngleMax})
    *f = LOA_f32_Read(&c, kMode);
  // Held in a local because SetInnerVolume needs the spawn volume, which is stored much further
  // on.
  const f32 innerSize = LOA_f32_Read(&c, kMode);
  m->mv_AccelMin = ReadVector(&c);
  m->mv_AccelMax = ReadVector(&c);
  m->mu8_SpawnShapeCode = LOA_u8_Read(&c, kMode);
  // Turns the single stored code into a spawn shape and an orientation. This must happen before
  // the switch on me_SpawnShape, which decides how many bytes of volume data are read.
  K3D_PArticleModel::patch_ConvertOldSpawnShapeType(m->mu8_SpawnShapeCode, &m->me_SpawnShape, &m->me_OrientShape);
  m->mu32_SpeedMode = LOA_u8_Read(&c, kMode);
  r.mu8_RenderByte1 = LOA_u8_Read(&c, kMode);
  K3D_PArticleModel::patch_ConvertOldOrientationType(LOA_u8_Read(&c, kMode), &m->me_OrientType, &m->me_Type);
  m->mf32_PreWarmTime = LOA_f32_Read(&c, kMode);
  m->mu32_BurstCount = LOA_u32_Read(&c, kMode);
  LOA_MakeFileRef(LOA_u32_Read(&c, kMode), &m->mpo_GeomVisual, &K3D_visual::p_Callback_LoadVisual, 0, 0);
  m->mu32_MetaGridSize = LOA_u32_Read(&c, kMode);
  m->mf32_MetaParamA = LOA_f32_Read(&c, kMode);
  m->mf32_MetaParamB = LOA_f32_Read(&c, kMode);
  m->mu32_TrailLength = LOA_u32_Read(&c, kMode);
  m->mf32_TrailSpacing = LOA_f32_Read(&c, kMode);
  m->mu32_TrailWidthMode = LOA_u16_Read(&c, kMode);
  m->mu16_TrailColorMode = LOA_u16_Read(&c, kMode);
  // Fields added within the legacy range are gated by version: 43 the phase UV words, 44 the
  // sprite pivot, 45 the draw word, 46 this one. An older record has no bytes for them, so reading
  // one unconditionally would eat into the next field.
  if (v >= 46) m->mu32_TrailMode = LOA_u32_Read(&c, kMode);
  m->mf32_ConstraintParamA = LOA_f32_Read(&c, kMode);
  m->mf32_ConstraintParamB = LOA_f32_Read(&c, kMode);
  LOA_MakeFileRef(LOA_u32_Read(&c, kMode), &m->mpo_EmitVisual, &K3D_visual::p_Callback_LoadVisual, 0, 0);
  m->mu32_EmitVisualParam = LOA_u32_Read(&c, kMode);
  m->mf32_AutoStopTime = LOA_f32_Read(&c, kMode);
  m->mu32_AutoStopCount = LOA_u32_Read(&c, kMode);
  // The loop value is the stop count as a fraction of the particle limit: a count of 50 with a
  // limit of 200 gives 0.25. With a limit of 0 the count itself is used, which avoids dividing by
  // zero.
  m->mf32_AutoStopLoop = m->mu32_MaxParticles != 0
                             ? static_cast<f32>(m->mu32_AutoStopCount) / static_cast<f32>(m->mu32_MaxParticles)
                             : static_cast<f32>(m->mu32_AutoStopCount);
  m->mf32_CrampRatio = LOA_f32_Read(&c, kMode);
  m->mf32_CrampTangentEnd = LOA_f32_Read(&c, kMode);
  m->mf32_CrampTangentStart = LOA_f32_Read(&c, kMode);
  r.mu8_RenderByte2 = LOA_u8_Read(&c, kMode);
  if (v >= 45) r.mu32_DrawWord = LOA_u32_Read(&c, kMode);
  m->mf32_RotationRadius = LOA_f32_Read(&c, kMode);
  if (v >= 44) {
    m->mv_SpritePivot.x = LOA_f32_Read(&c, kMode);
    m->mv_SpritePivot.y = LOA_f32_Read(&c, kMode);
    m->mv_SpritePivot.z = 0.0f;
  }
  // No count is stored for the curves, nor for the transfer and constraint arrays below. Their
  // lengths in the model are part of the legacy format, and changing one would misalign these old
  // records.
  for (u32 i = 0; i < PAR_kModelCurveCount; ++i) QueueCurve(&c, m->ppt_ModelCurve(i));
  for (u32& w : m->mau32_TransferCondition) w = LOA_u32_Read(&c, kMode);
  m->mu32_TransferMode = LOA_u32_Read(&c, kMode);
  for (u32& w : m->mau32_TransferTargetPAR) w = LOA_u32_Read(&c, kMode);
  m->mf32_FollowFactor = LOA_f32_Read(&c, kMode);
  // A shape without a case reads no volume bytes, and the cursor goes straight on to the
  // constraints.
  switch (m->me_SpawnShape) {
    case PAR_kShapePoint: m->mst_SpawnVolume.t_Point = ReadVector(&c); break;
    case PAR_kShapeBox: c = MTH_p_BoxLoad(&m->mst_SpawnVolume.t_Box, c); break;
    case PAR_kShapeSphere:
    case PAR_kShapeSphereB:
    case PAR_kShapeSphereC: c = MTH_p_SphereLoad(&m->mst_SpawnVolume.t_Sphere, c); break;
    case PAR_kShapeCylinder: c = MTH_p_CylinderLoad(&m->mst_SpawnVolume.t_Cylinder, &c); break;
    default: break;
  }
  m->SetInnerVolume(innerSize);
  // The legacy record keeps no inner size of its own.
  m->mf32_InnerSize = 0.0f;
  for (PAR_tt_Constraint& k : m->mast_Constraints) {
    k.mu32_Kind = LOA_u32_Read(&c, kMode);
    for (u32& w : k.mau32_Params) w = LOA_u32_Read(&c, kMode);
  }
  const u32 count = LOA_u32_Read(&c, kMode);
  // The count is tested before the phase table is sized, so a damaged value cannot ask for a huge
  // allocation. Three phases of version 43 or later need 3 * (196 + 196 + 16) = 1224 bytes after
  // this point.
  if (!LOA_b_ReadFailed() && count != 0) {
    const u32 phaseBytes = kLegacyPhaseHeaderBytes + kLegacyPhaseBodyBytes + (v >= 43 ? 16 : 0);
    if (count > par_read::u32_Fit(c, phaseBytes)) {
      *fault = "its phase count is larger than its record";
      return 0;
    }
    if (m->SetNumPhase(count, 0) == 0) {
      *fault = "its phase table cannot be allocated";
      return 0;
    }
  }
  // The failure test also guards the first pass: if the count itself could not be read, no table
  // was made and mpt_Phases must not be touched.
  for (u32 i = 0; i < count && !LOA_b_ReadFailed(); ++i) {
    PAR_tt_Phase& p = m->mpt_Phases[i];
    SkipLegacyPhaseHeader(&c);
    par_read::ReadPhaseHead(&c, &p);
    par_read::QueuePhaseCurves(&c, &p, 0);
    if (v >= 43) {
      for (u16* u : {&p.mu16_UVAnimMode, &p.mu16_UVTilesX, &p.mu16_UVTilesY, &p.mu16_UVStartX, &p.mu16_UVStartY,
                     &p.mu16_UVParamA, &p.mu16_UVParamB, &p.mu16_UVFlags})
        *u = LOA_u16_Read(&c, kMode);
    } else {
      // Before version 43 there are no UV words, so animation mode 0 and a single 1 by 1 tile
      // stand in for them.
      p.mu16_UVAnimMode = 0;
      p.mu16_UVTilesX = p.mu16_UVTilesY = 1;
    }
    p.mu16_ParamC = LOA_u16_Read(&c, kMode);
    p.mu16_ParamD = LOA_u16_Read(&c, kMode);
  }
  c = MTH_p_BoxLoad(&m->mst_Box, c);
  // The ray-cast key belongs to the emitter and not to its model, so the caller must have put the
  // emitter in slot 0 before calling b_ReadLegacy.
  par->mapo_SubSystems[0]->mu32_RayCastKey = LOA_u32_Read(&c, kMode);
  *cursor = c;
  return 1;
}

}  // namespace

// Builds a modifier from the loaded bytes of a reference and returns it, or null when the bytes
// cannot be had or the record is refused. Each stage reads through the same cursor, then tests the
// loader's failure flag before its values are relied on.
void* PAR::p_Callback_LoadPAR(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  auto* par = new PAR;
  if (par == nullptr) return nullptr;
  par->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  par->InitVisualInstance();
  const u32 key = ref->h_Key;
  // Taken before the record is parsed, so that refuse can drop just the references queued since
  // then and leave earlier ones waiting.
  const u32 pending = LOA_u32_PendingCount();
  const auto refuse = [&](const char* fault) -> void* {
    CFG_Report("[PAR]ERR0002: particle modifier $k%x refused: %s\n", key, fault);
    // The references go before the modifier does: they were queued with addresses of fields inside
    // its emitters and models, and would otherwise be filled in after the delete.
    LOA_DropPending(pending);
    LOA_SetReadFailed();
    delete par;
    return nullptr;
  };
  char* c = par->pu32_BeginLoad(cursor, key);
  if (c == nullptr) {
    delete par;
    return nullptr;
  }
  const u16 v = par->mu16_Version;
  // A version below 42 matches neither branch and goes on to EndLoad with no emitter.
  if (v >= kFirstLegacy && v <= kSingle) {
    // These records store neither switch, so both are set to off here.
    par->mb_Fast = 0;
    par->mb_ApplyWhenDrawn = 0;
    par->SubSystem_SetNumber(1);
    if (par->mapo_SubSystems == nullptr) return refuse("its emitter table cannot be allocated");
    PAR_subsystem* e = par->mapo_SubSystems[0] = new PAR_subsystem(par);
    if (e == nullptr) return refuse("its emitter cannot be allocated");
    if (v < kSingle) {
      // The embedded model is the emitter's own, not a loader resource.
      auto* model = new K3D_PArticleModel;
      if (model == nullptr) return refuse("its model cannot be allocated");
      // The model is attached before it is read, so a refusal part way finds it reachable from the
      // modifier being deleted.
      e->mpo_Model = model;
      const char* fault = nullptr;
      // A zero return means a bad phase count or a failed table, with the reason in fault. A
      // record that merely ran out of bytes still returns 1 and is caught by the next test.
      if (b_ReadLegacy(&c, par, model, v, &fault) == 0) return refuse(fault);
      if (LOA_b_ReadFailed()) return refuse("cut short in its embedded model");
    } else {
      par->mo_Renderer.mu8_RenderByte1 = LOA_u8_Read(&c, kMode);
      par->mo_Renderer.mu8_RenderByte2 = LOA_u8_Read(&c, kMode);
      par->mo_Renderer.mu32_DrawWord = LOA_u32_Read(&c, kMode);
      e->mu32_RayCastKey = LOA_u32_Read(&c, kMode);
      // Here the model is a separate resource: its key is queued with the address of mpo_Model, in
      // place of the embedded data of the older versions.
      LOA_MakeFileRef(LOA_u32_Read(&c, kMode), &e->mpo_Model, &K3D_PArticleModel::p_Callback_LoadParticleModel, 0,
                      0);
      if (LOA_b_ReadFailed()) return refuse("cut short in its emitter");
    }
  } else if (v > kSingle) {
    const u32 count = LOA_u32_Read(&c, kMode);
    if (LOA_b_ReadFailed()) return refuse("cut short at its emitter count");
    if (count > par_read::u32_Fit(c, kPresenceBytes))
      return refuse("its emitter count is larger than its record");
    par->SubSystem_SetNumber(count);
    // The number is compared instead of the table pointer because a count of 0 is valid and needs
    // no table.
    if (par->mu32_SubSystemNumber != count) return refuse("its emitter table cannot be allocated");
    for (u32 i = 0; i < count; ++i) {
      const u32 present = LOA_u32_Read(&c, kMode);
      if (LOA_b_ReadFailed()) return refuse("cut short at an emitter's presence word");
      // An absent emitter still uses up its index, so presence words 1, 0, 1 fill slots 0 and 2.
      // Code walking the table has to allow for empty slots.
      if (present == 0) continue;
      PAR_subsystem* e = par->mapo_SubSystems[i] = new PAR_subsystem(par);
      if (e == nullptr) return refuse("its emitter cannot be allocated");
      c = e->pu32_LoadFromBuffer(c);
      if (LOA_b_ReadFailed()) return refuse("cut short in an emitter record");
    }
    // The trailing settings only ever grow at the end, so the tests must stay in ascending version
    // order. Version 52 stores 5 bytes here, 53 stores 13, 54 stores 17, 55 stores 21 and 56
    // stores 22.
    if (v >= 52) {
      par->mo_Renderer.mu8_RenderByte1 = LOA_u8_Read(&c, kMode);
      par->mo_Renderer.mu32_DrawWord = LOA_u32_Read(&c, kMode);
    }
    if (v >= 53) {
      par->mu32_TintColor = LOA_u32_Read(&c, kMode);
      par->mf32_ObjectScale = LOA_f32_Read(&c, kMode);
    }
    // From here on a setting the record is too old to hold is given 0, whereas the two blocks
    // above leave their fields as they were.
    par->mb_Fast = v >= 54 ? LOA_u32_Read(&c, kMode) : 0;
    par->mb_ApplyWhenDrawn = v >= 55 ? LOA_u32_Read(&c, kMode) : 0;
    par->mo_Renderer.mu8_RenderByte3 = v >= 56 ? LOA_u8_Read(&c, kMode) : 0;
    if (LOA_b_ReadFailed()) return refuse("cut short at its render settings");
  }
  // Reached by every accepted version, including those that carried no emitter.
  par->EndLoad(key);
  return par;
}
