// The particle model's stored record and its load callback.

#include <algorithm>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/bv/bv_box_geometry.h"
#include "math/stored/math_curves.h"
#include "math/stored/math_shape_load.h"
#include "modifiers/effects/par_model.h"
#include "modifiers/effects/par_read.h"
#include "visual/k3d_material.h"
#include "visual/k3d_visual.h"
#include "visual/materials/k3d_texture.h"

namespace {

using par_read::kMode;
using par_read::QueueCurve;
using par_read::ReadVector;

// Bytes of one stored phase of a model version.
u32 u32_PhaseBytes(u32 version) {
  // The sum is 212 bytes, then 220 from version 4, 224 from version 5 and 226 from version 14. It
  // has to follow the reads of the phase loop in pc_LoadFromBuffer: too large a sum would refuse
  // whole records, too small a one would let an impossible count reach the allocation.
  u32 n = 4 + 8 + 16 * 4 + 2 * 4 + 4 * 4 + 5 * 4 + 14 * 4 + 4 * 4 + 8 * 2 + 2 * 2;
  if (version >= 4) n += 2 * 4;
  if (version >= 5) n += 4;
  if (version >= 14) n += 2;
  return n;
}

// Remembers the first stored field a cut-short read reached.
class FieldMark {
 public:
  void After(const char* field) {
    // Called after a group of reads, so the name stands for the group. Once a name is kept, later
    // calls leave it alone, and the report tells where the record ended rather than where reading
    // stopped.
    if (mpc_Field == nullptr && LOA_b_ReadFailed()) mpc_Field = field;
  }
  const char* pc_Field() const { return mpc_Field; }

 private:
  const char* mpc_Field = nullptr;
};

}  // namespace

// Reads straight into the model's fields. What a version does not store keeps the value the model
// had before, which for a new model is the default of the field list. A refusal part way leaves
// the fields read so far changed.
char* K3D_PArticleModel::pc_LoadFromBuffer(char* data, BIG*, u32 key) {
  char* c = data;
  // The failure mark is shared by all readers. It is put aside and cleared so that FieldMark sees
  // this record's failures alone, and an earlier failure is set again on the way out.
  const u32 wasFailed = LOA_b_ReadFailed();
  LOA_ClearReadFailed();
  FieldMark mark;
  const auto refuse = [&](const char* fault) -> char* {
    CFG_Report("[PAR]ERR0001: particle model $k%x refused: %s\n", key, fault);
    LOA_SetReadFailed();
    return nullptr;
  };

  // 1.
  const u32 v = LOA_u32_Read(&c, kMode);
  mark.After("version");
  if (mark.pc_Field() != nullptr) return refuse("cut short at its version");
  // A newer version is turned away before any field is written, without a report, and the failure
  // mark goes back to what it was on entry.
  if (v > PAR_kModelVersion) {
    if (wasFailed) LOA_SetReadFailed();
    return nullptr;
  }
  // 2.
  mu32_Flags = LOA_u32_Read(&c, kMode);
  c = MTH_p_BoxLoad(&mst_Box, c);
  mu32_MaxParticles = LOA_u32_Read(&c, kMode);
  mf32_Rate = mf32_CurRate = LOA_f32_Read(&c, kMode);
  mf32_PreWarmTime = LOA_f32_Read(&c, kMode);
  mu32_BurstCount = LOA_u32_Read(&c, kMode);
  mf32_AutoStopTime = LOA_f32_Read(&c, kMode);
  mark.After("emitter box and pool");
  // 3.
  if (v >= 2) {
    mf32_AutoStopLoop = LOA_f32_Read(&c, kMode);
  } else {
    // Version 0 and 1 store a particle count instead of loops: 50 particles with a pool of 200
    // become 0.25 loops. The division uses the stored pool, before it is limited below: 20000 of
    // 20000 is 1 loop, but would be 2 with the limited pool.
    mu32_AutoStopCount = LOA_u32_Read(&c, kMode);
    mf32_AutoStopLoop = mu32_MaxParticles != 0 ? static_cast<f32>(mu32_AutoStopCount) / mu32_MaxParticles
                                               : static_cast<f32>(mu32_AutoStopCount);
  }
  // The pool's lists are 16-bit indexes: a larger stored pool is kept to
  // the most an emitter holds.
  mu32_MaxParticles = std::min(mu32_MaxParticles, PAR_kMaxParticles);
  // 4.
  if (v >= 3) mf32_EmitDelay = LOA_f32_Read(&c, kMode);
  // The version tests follow the order of the bytes, not of the versions. Swapping this block with
  // the next would misread records from version 12 on.
  if (v >= 12) {
    mu32_TrailColorFromParticle = LOA_u32_Read(&c, kMode);
    mu32_TrailAlphaFromParticle = LOA_u32_Read(&c, kMode);
    mu32_TrailEndColor = LOA_u32_Read(&c, kMode);
  }
  if (v >= 4) {
    mu32_InheritUV = LOA_u32_Read(&c, kMode);
    mf32_TileRate = LOA_f32_Read(&c, kMode);
  }
  mark.After("auto stop and emission delay");
  // 5.
  mf32_SpeedMin = LOA_f32_Read(&c, kMode);
  mf32_SpeedMax = LOA_f32_Read(&c, kMode);
  mf32_SpreadAngleA = LOA_f32_Read(&c, kMode);
  mf32_SpreadAngleB = LOA_f32_Read(&c, kMode);
  mf32_RotSpeedMinX = LOA_f32_Read(&c, kMode);
  mf32_RotSpeedMaxX = LOA_f32_Read(&c, kMode);
  if (v >= 4) {
    mf32_RotSpeedMinY = LOA_f32_Read(&c, kMode);
    mf32_RotSpeedMaxY = LOA_f32_Read(&c, kMode);
    mf32_RotSpeedMinZ = LOA_f32_Read(&c, kMode);
    mf32_RotSpeedMaxZ = LOA_f32_Read(&c, kMode);
  } else {
    // Before version 4 one range served for all three axes.
    mf32_RotSpeedMinY = mf32_RotSpeedMinZ = mf32_RotSpeedMinX;
    mf32_RotSpeedMaxY = mf32_RotSpeedMaxZ = mf32_RotSpeedMaxX;
  }
  // 6.
  mf32_AngleMin = LOA_f32_Read(&c, kMode);
  mf32_AngleMax = LOA_f32_Read(&c, kMode);
  mark.After("speeds and angles");
  // 7.
  if (v >= 9) {
    mf32_SpeedAxisA = LOA_f32_Read(&c, kMode);
    mf32_SpeedAxisASpread = LOA_f32_Read(&c, kMode);
    mf32_SpeedAxisB = LOA_f32_Read(&c, kMode);
    mf32_SpeedAxisBSpread = LOA_f32_Read(&c, kMode);
    mf32_SpeedAxisC = LOA_f32_Read(&c, kMode);
    mf32_SpeedAxisCSpread = LOA_f32_Read(&c, kMode);
    mv_AccelAxis = ReadVector(&c);
    mv_AccelAxisSpread = ReadVector(&c);
    mf32_AccelScale = LOA_f32_Read(&c, kMode);
    mf32_AccelScaleSpread = LOA_f32_Read(&c, kMode);
    mf32_Gravity = LOA_f32_Read(&c, kMode);
    mf32_GravitySpread = LOA_f32_Read(&c, kMode);
    mf32_TrailEndWidth = LOA_f32_Read(&c, kMode);
    mu32_SpawnPointCount = LOA_u32_Read(&c, kMode);
    mark.After("axis speeds");
  }
  // 8.
  const f32 innerSize = LOA_f32_Read(&c, kMode);
  mv_AccelMin = ReadVector(&c);
  mv_AccelMax = ReadVector(&c);
  mf32_ConstraintParamA = LOA_f32_Read(&c, kMode);
  mf32_ConstraintParamB = LOA_f32_Read(&c, kMode);
  // 9.
  mu8_SpawnShapeCode = LOA_u8_Read(&c, kMode);
  // Must come before step 20, where the shape decides how many bytes the spawn volume takes. A
  // wrong shape would shift everything read after it.
  patch_ConvertOldSpawnShapeType(mu8_SpawnShapeCode, &me_SpawnShape, &me_OrientShape);
  mu32_SpeedMode = LOA_u8_Read(&c, kMode);
  // Held back because its meaning depends on the version: from 5 on it is the orientation itself
  // and the type has a byte of its own, while before that this one byte gives both.
  const u8 orientation = LOA_u8_Read(&c, kMode);
  // 10.
  if (v >= 5) {
    me_Type = PAR_TYPE{LOA_u8_Read(&c, kMode)};
    mu32_GeomDrawFlags = LOA_u32_Read(&c, kMode);
    me_OrientType = PAR_ORIENTTYPE{orientation};
  } else {
    patch_ConvertOldOrientationType(orientation, &me_OrientType, &me_Type);
  }
  // 11.
  mu8_TrailUVTiled = v >= 2 ? LOA_u8_Read(&c, kMode) : 0;
  // Any stored value other than 0 becomes 1 here; the byte above keeps the stored value.
  mb_TrailUVTiled = mu8_TrailUVTiled != 0 ? 1 : 0;
  mark.After("spawn shape and orientation");
  // 12.
  mf32_RotationRadius = LOA_f32_Read(&c, kMode);
  if (v >= 2) {
    mv_SpritePivot = ReadVector(&c);
  } else {
    mv_SpritePivot.x = LOA_f32_Read(&c, kMode);
    mv_SpritePivot.y = LOA_f32_Read(&c, kMode);
    // Versions 0 and 1 store a flat pivot of two floats.
    mv_SpritePivot.z = 0.0f;
  }
  if (v >= 13) mf32_CameraOffset = LOA_f32_Read(&c, kMode);
  // 13.
  mf32_FollowFactor = LOA_f32_Read(&c, kMode);
  if (v >= 6) {
    mf32_LODNear = LOA_f32_Read(&c, kMode);
    mf32_LODFar = LOA_f32_Read(&c, kMode);
    mu32_LODMinPercent = LOA_u32_Read(&c, kMode);
  }
  mark.After("sprite pivot and level of detail");
  // 14.
  mu32_MetaGridSize = LOA_u32_Read(&c, kMode);
  mf32_MetaParamA = LOA_f32_Read(&c, kMode);
  mf32_MetaParamB = LOA_f32_Read(&c, kMode);
  mu32_TrailMode = LOA_u32_Read(&c, kMode);
  mu32_TrailLength = LOA_u32_Read(&c, kMode);
  mf32_TrailSpacing = LOA_f32_Read(&c, kMode);
  mu32_TrailWidthMode = LOA_u16_Read(&c, kMode);
  mu16_TrailColorMode = LOA_u16_Read(&c, kMode);
  if (v >= 12) mu16_TrailAlphaMode = LOA_u16_Read(&c, kMode);
  // 15.
  mf32_CrampRatio = LOA_f32_Read(&c, kMode);
  mf32_CrampTangentEnd = LOA_f32_Read(&c, kMode);
  mf32_CrampTangentStart = LOA_f32_Read(&c, kMode);
  if (v >= 2) {
    mf32_TrailUVLength = LOA_f32_Read(&c, kMode);
    mu32_TrailReserved = LOA_u32_Read(&c, kMode);
  } else {
    mf32_TrailUVLength = 0.1f;
    mu32_TrailReserved = 0;
  }
  // A stored 0 or 1 becomes 2 and a stored 1000 becomes 255, whatever the version.
  mu32_TrailLength = std::clamp(mu32_TrailLength, 2u, 255u);
  // 16.
  if (v >= 16) {
    mf32_TrailMaxLength = LOA_f32_Read(&c, kMode);
    mu32_TrailClampLength = LOA_u32_Read(&c, kMode);
  }
  mark.After("meta-surface and trace");
  // 17.
  LOA_MakeFileRef(LOA_u32_Read(&c, kMode), &mpo_EmitVisual, &K3D_visual::p_Callback_LoadVisual, 0, 0);
  mu32_EmitVisualParam = LOA_u32_Read(&c, kMode);
  // The loader is given the address of the field and fills it later, so the model must stay where
  // it is while its requests are pending.
  LOA_MakeFileRef(LOA_u32_Read(&c, kMode), &mpo_Material, &K3D_material::p_Callback_LoadMaterial, 0, 0);
  LOA_MakeFileRef(LOA_u32_Read(&c, kMode), &mpo_GeomVisual, &K3D_visual::p_Callback_LoadVisual, 0, 0);
  // 18.
  for (u32 i = 0; i < PAR_kModelCurveCount; ++i) QueueCurve(&c, ppt_ModelCurve(i));
  mark.After("visual, material and curve keys");
  // 19.
  for (u32& w : mau32_TransferCondition) w = LOA_u32_Read(&c, kMode);
  mu32_TransferMode = LOA_u32_Read(&c, kMode);
  // The targets are kept as plain numbers; no load is queued for them.
  for (u32& w : mau32_TransferTargetPAR) w = LOA_u32_Read(&c, kMode);
  // Version 0 has no such bytes, so nothing is read and the four entries become 0.
  for (u8& b : mau8_TransferTargetSub) b = v >= 1 ? LOA_u8_Read(&c, kMode) : 0;
  mark.After("hand-over targets");
  // 20.
  switch (me_SpawnShape) {
    case PAR_kShapePoint:
      // A point has no inner volume: the inner size of step 8 is read for it but not used.
      mst_SpawnVolume.t_Point = ReadVector(&c);
      break;
    case PAR_kShapeBox:
      c = MTH_p_BoxLoad(&mst_SpawnVolume.t_Box, c);
      // The inner size was read back in step 8, but the inner volume is derived from the spawn
      // volume and so has to wait until that is loaded.
      SetInnerVolume(innerSize);
      break;
    case PAR_kShapeSphere:
    case PAR_kShapeSphereB:
    case PAR_kShapeSphereC:
      c = MTH_p_SphereLoad(&mst_SpawnVolume.t_Sphere, c);
      SetInnerVolume(innerSize);
      break;
    case PAR_kShapeCylinder:
      // This loader takes the cursor by address, unlike the box and sphere loaders.
      c = MTH_p_CylinderLoad(&mst_SpawnVolume.t_Cylinder, &c);
      SetInnerVolume(innerSize);
      break;
    // The mesh shape and unknown kinds store no volume, so the cursor stays where it is.
    default:
      break;
  }
  mark.After("spawn volume");
  // 21.
  for (PAR_tt_Constraint& k : mast_Constraints) {
    // All eight constraints are stored, active or not, 8 x 68 = 544 bytes in any version. Bits 24
    // to 31 of the model flags tell which of them count.
    k.mu32_Kind = LOA_u32_Read(&c, kMode);
    for (u32& w : k.mau32_Params) w = LOA_u32_Read(&c, kMode);
  }
  mark.After("constraints");
  // 22.
  if (v >= 10) {
    mu32_EmitLoopMode = LOA_u32_Read(&c, kMode);
    mf32_EmitDuration = LOA_f32_Read(&c, kMode);
    mf32_EmitPause = LOA_f32_Read(&c, kMode);
    mu32_EmitParam = LOA_u32_Read(&c, kMode);
    mu32_ContactTransfer = LOA_u8_Read(&c, kMode);
    mv_SpeedSnap = ReadVector(&c);
    mf32_RotSpeedSnap = LOA_f32_Read(&c, kMode);
    mv_ContactFriction = ReadVector(&c);
    mf32_ContactRotFriction = LOA_f32_Read(&c, kMode);
    mf32_ContactParam = LOA_f32_Read(&c, kMode);
    mark.After("emission loop and contact");
  }
  // 23.
  if (v >= 7) {
    LOA_MakeFileRef(LOA_u32_Read(&c, kMode), &mpo_Texture, &K3D_texture::p_Callback_LoadTexture, 0, 0);
    mu32_SpriteMode = LOA_u32_Read(&c, kMode);
    mf32_SpriteParam = LOA_f32_Read(&c, kMode);
    mu32_SpriteParam = LOA_u32_Read(&c, kMode);
  }
  // 24.
  if (v >= 11) {
    mu32_FinalColor = LOA_u32_Read(&c, kMode);
    mf32_FinalSizeX = LOA_f32_Read(&c, kMode);
    mf32_FinalSizeY = LOA_f32_Read(&c, kMode);
    mf32_FinalSizeZ = LOA_f32_Read(&c, kMode);
  }
  // 25.
  if (v >= 8) {
    mu32_TileBlend = LOA_u32_Read(&c, kMode);
    mu32_TileRandomStart = LOA_u32_Read(&c, kMode);
    mu32_TileLayout = LOA_u8_Read(&c, kMode);
    mu32_TilePlayMode = LOA_u8_Read(&c, kMode);
    mu16_TilesX = LOA_u16_Read(&c, kMode);
    mu16_TilesY = LOA_u16_Read(&c, kMode);
  }
  // 26.
  const u32 count = LOA_u32_Read(&c, kMode);
  mark.After("sprite, final look and tiles");
  // After a failed read the count means nothing, so it is used only while the mark is empty.
  if (mark.pc_Field() == nullptr && count != 0) {
    const u32 left = par_read::u32_Left(c);
    // The count is checked against the bytes left before memory is asked for. With 500 bytes left
    // in a version 16 record, 500 / 226 allows 2 phases and a count of 3 is refused. When the
    // bytes left are unknown (0xFFFFFFFF) a fixed limit takes over.
    const u32 most = left == 0xFFFFFFFFu ? par_read::kMaxStreamRecords : left / u32_PhaseBytes(v);
    if (count > most) return refuse("its phase count is larger than its record");
    if (SetNumPhase(count, 1) == 0) return refuse("its phase table cannot be allocated");
  }
  // Stops after the first phase that was cut short; the phases behind it keep the zeroes and grey
  // colours of SetNumPhase.
  for (u32 i = 0; mark.pc_Field() == nullptr && i < count; ++i) {
    PAR_tt_Phase& p = mpt_Phases[i];
    par_read::ReadPhaseHead(&c, &p);
    if (v >= 4) {
      p.mv_SizeMin.z = LOA_f32_Read(&c, kMode);
      p.mv_SizeMax.z = LOA_f32_Read(&c, kMode);
    } else if (me_Type == PAR_kTypeGeometry) {
      // Before version 4 a mesh has a single size, so x is spread over the other axes: 0.3 gives
      // 0.3, 0.3, 0.3. This relies on the type settled in step 10.
      p.mv_SizeMin.y = p.mv_SizeMin.z = p.mv_SizeMin.x;
      p.mv_SizeMax.y = p.mv_SizeMax.z = p.mv_SizeMax.x;
    }
    // The last argument turns on what version 5 added to a phase, the 4 bytes u32_PhaseBytes
    // counts for it.
    par_read::QueuePhaseCurves(&c, &p, v >= 5 ? 1 : 0);
    p.mu16_UVAnimMode = LOA_u16_Read(&c, kMode);
    p.mu16_UVTilesX = LOA_u16_Read(&c, kMode);
    p.mu16_UVTilesY = LOA_u16_Read(&c, kMode);
    p.mu16_UVStartX = LOA_u16_Read(&c, kMode);
    p.mu16_UVStartY = LOA_u16_Read(&c, kMode);
    p.mu16_UVParamA = LOA_u16_Read(&c, kMode);
    p.mu16_UVParamB = LOA_u16_Read(&c, kMode);
    p.mu16_UVFlags = LOA_u16_Read(&c, kMode);
    p.mu16_ParamC = LOA_u16_Read(&c, kMode);
    p.mu16_ParamD = LOA_u16_Read(&c, kMode);
    if (v >= 14) p.mu16_PosCurveAxis = LOA_u16_Read(&c, kMode);
    mark.After("phases");
  }
  // 27.
  if (v >= 15) mu8_GeomParam = LOA_u8_Read(&c, kMode);
  mark.After("geometry parameter");
  // The one exit for records cut short after the version, apart from the phase count checks. The
  // mark is set again so that the callback, which looks at the mark, refuses the model.
  if (mark.pc_Field() != nullptr) {
    CFG_Report("[PAR]ERR0001: particle model $k%x refused: cut short at its %s\n", key, mark.pc_Field());
    LOA_SetReadFailed();
    return nullptr;
  }
  if (wasFailed) LOA_SetReadFailed();
  return c;
}

void* K3D_PArticleModel::p_Callback_LoadParticleModel(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* data = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (data == nullptr) return nullptr;
  auto* model = new K3D_PArticleModel;
  if (model == nullptr) return nullptr;
  // A resource too short for even a version number is not parsed, and the model is returned with
  // its defaults.
  if (size >= 4) {
    // Taken before the first key is queued, so that a refusal drops this model's requests and
    // leaves those queued earlier by others.
    const u32 pending = LOA_u32_PendingCount();
    model->pc_LoadFromBuffer(data, ref->p_Big, ref->h_Key);
    if (LOA_b_ReadFailed()) {
      // Refused: the keys it queued would fill a freed model.
      LOA_DropPending(pending);
      model->ClearParticleModel();
      delete model;
      return nullptr;
    }
  }
  return model;
}
