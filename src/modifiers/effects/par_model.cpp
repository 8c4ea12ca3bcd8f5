// The particle model: construction, phases, auto stop, copy and release.

#include "modifiers/effects/par_model.h"

#include <cstring>

#include "base/loader/loa_loader.h"
#include "math/bv/bv_box_geometry.h"
#include "math/math_shapes.h"
#include "math/stored/math_curves.h"
#include "visual/k3d_material.h"
#include "visual/k3d_visual.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_display.h"
#include "visual/materials/k3d_texture_list.h"

namespace {

constexpr u32 kGrey = 0xFF808080;

// Minimum and maximum get the same value, which leaves no range between them.
void GreyColors(PAR_tt_Phase* phase) {
  for (u32 i = 0; i < PAR_kColorKeys; ++i) phase->mau32_ColorMin[i] = phase->mau32_ColorMax[i] = kGrey;
}

// Counts one more holder of a shared resource. b_Copy takes these references and
// ClearParticleModel gives them back, so the two must cover the same pointers.
void AddRef(void* resource) {
  if (resource != nullptr) LOA_AddRefToAddress(resource, 1);
}

}  // namespace

K3D_PArticleModel::K3D_PArticleModel() { InitVolumes(); }

K3D_PArticleModel::~K3D_PArticleModel() { ClearParticleModel(); }

void K3D_PArticleModel::InitVolumes() {
  for (PAR_tt_Shape* s : {&mst_SpawnVolume, &mst_InnerVolume}) {
    MTH_BoxInit(&s->t_Box);
    MTH_SphereInit(&s->t_Sphere);
    MTH_CylinderInit(&s->t_Cylinder);
  }
  // Radius 0 means the inner sphere takes nothing out of the spawn sphere until SetInnerVolume
  // sets one.
  mst_InnerVolume.t_Sphere.f32_Radius = 0.0f;
  mst_SpawnVolume.t_Point = MTH_tt_Vector3{0, 0, 0};
}

// The meaning of innerSize depends on the shape: a factor for the box, a radius in model units for
// spheres and the cylinder. Set the spawn shape and volume first, because both are read here.
void K3D_PArticleModel::SetInnerVolume(f32 innerSize) {
  switch (me_SpawnShape) {
    case PAR_kShapeBox: {
      mf32_InnerSize = innerSize;
      // Starting from the spawn box each time keeps repeated calls from compounding: a box from -2
      // to 2 with 0.5 gives -1 to 1 on every call.
      mst_InnerVolume.t_Box = mst_SpawnVolume.t_Box;
      MTH_tt_Box& b = mst_InnerVolume.t_Box;
      for (MTH_tt_Vector3* v : {&b.t_Min, &b.t_Max}) {
        v->x *= innerSize;
        v->y *= innerSize;
        v->z *= innerSize;
      }
      break;
    }
    case PAR_kShapeSphere:
    case PAR_kShapeSphereB:
    case PAR_kShapeSphereC:
      mst_InnerVolume.t_Sphere = mst_SpawnVolume.t_Sphere;
      mst_InnerVolume.t_Sphere.f32_Radius = innerSize;
      break;
    case PAR_kShapeCylinder:
      // The whole cylinder is copied and just the radius replaced, so its other measures match the
      // spawn cylinder.
      mst_InnerVolume.t_Cylinder = mst_SpawnVolume.t_Cylinder;
      mst_InnerVolume.t_Cylinder.f32_Radius = innerSize;
      break;
    default:
      break;
  }
}

// Gives the address of the pointer so that callers can clear it. Release and copy both loop over
// this table, so a model curve missing from it would be neither released nor counted. An index
// past the end gives null.
MTH_tt_Curve** K3D_PArticleModel::ppt_ModelCurve(u32 i) {
  MTH_tt_Curve** const curves[PAR_kModelCurveCount] = {
      &mpt_DirCurveX,  &mpt_DirCurveY,     &mpt_DirCurveZ,        &mpt_RateCurve,  &mpt_SpeedCurve, &mpt_AccelCurve,
      &mpt_SpreadCurve, &mpt_RotSpeedCurve, &mpt_RateBySpeedCurve, &mpt_SizeCurveX, &mpt_SizeCurveY, &mpt_AlphaCurve,
  };
  return i < PAR_kModelCurveCount ? curves[i] : nullptr;
}

// Overwrites the curve pointers without releasing them, so the phase must not hold curves when
// this is called.
void K3D_PArticleModel::PhaseSetDefault(PAR_tt_Phase* phase) {
  std::memset(static_cast<void*>(phase), 0, sizeof *phase);
  phase->mf32_LifeMin = 0.8f;
  phase->mf32_LifeMax = 1.0f;
  phase->mv_SizeMin = MTH_tt_Vector3{0.2f, 0.2f, 0.2f};
  phase->mv_SizeMax = MTH_tt_Vector3{0.3f, 0.3f, 0.3f};
  GreyColors(phase);
}

// Resizes the table and returns 0 if that fails, with the pointer and count unchanged. Curves are
// not released here, so phases that are dropped or reset need DestroyPhaseContent first.
u32 K3D_PArticleModel::SetNumPhase(u32 count, u32 reset) {
  if (count == 0) {
    mo_PhaseTable.Reset();
    mpt_Phases = nullptr;
    mu32_NumPhases = 0;
    return 1;
  }
  const u32 old = mpt_Phases != nullptr ? mu32_NumPhases : 0;
  if (!mo_PhaseTable.b_Resize(count)) return 0;
  // Resizing may move the table, so the raw pointer is fetched again and earlier phase pointers
  // must not be kept.
  mpt_Phases = mo_PhaseTable.Get();
  mu32_NumPhases = count;
  // Going from 2 to 5 phases clears the last three, so their curve pointers start as null.
  if (count > old) std::memset(static_cast<void*>(mpt_Phases + old), 0, (count - old) * sizeof(PAR_tt_Phase));
  if (reset != 0) {
    std::memset(static_cast<void*>(mpt_Phases), 0, count * sizeof(PAR_tt_Phase));
    for (u32 i = 0; i < count; ++i) GreyColors(mpt_Phases + i);
  }
  return 1;
}

void K3D_PArticleModel::AddPhase() {
  // The count has already grown here, so the new phase is at count - 1. If the resize fails,
  // nothing is changed.
  if (SetNumPhase(mu32_NumPhases + 1, 0) != 0) PhaseSetDefault(mpt_Phases + mu32_NumPhases - 1);
}

void K3D_PArticleModel::SetAutoStopLoop(f32 loops) {
  mf32_AutoStopLoop = loops;
  // Computed in double, which holds every 32-bit count exactly: 1.5 loops of 200 particles give
  // 300.
  const f64 count = static_cast<f64>(loops) * mu32_MaxParticles;
  // Truncated towards zero; a negative or huge product stops nothing sooner
  // than the largest count.
  u32 c = count <= 0.0 ? 0 : count >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(count);
  // A loop value too small for one particle still counts as one: 0.001 x 200 is cut to 0 and
  // raised to 1. Just a loop value of 0 gives count 0.
  if (loops != 0.0f && c == 0) c = 1;
  mu32_AutoStopCount = c;
}

// Stores the count as loops, so Reinit can derive it again from the particle limit: 300 with a
// limit of 200 becomes 1.5. A limit of 0 gives 0 loops.
void K3D_PArticleModel::SetAutoStopCount(u32 count) {
  SetAutoStopLoop(mu32_MaxParticles != 0 ? static_cast<f32>(count) / static_cast<f32>(mu32_MaxParticles) : 0.0f);
}

void K3D_PArticleModel::DestroyPhaseContent(PAR_tt_Phase* phase) {
  for (MTH_tt_Curve*& c : phase->mapt_Curves) {
    MTH_CurveRelease(c);
    c = nullptr;
  }
  for (MTH_tt_Curve*& c : phase->mapt_ExtraCurves) {
    MTH_CurveRelease(c);
    c = nullptr;
  }
}

// Leaves an empty model that can be filled again, as b_Copy does. Pointers are set to null, so the
// destructor can run it once more after Destroy.
void K3D_PArticleModel::ClearParticleModel() {
  // The phases' curves go before the table, since their pointers are stored in it.
  for (u32 i = 0; mpt_Phases != nullptr && i < mu32_NumPhases; ++i) DestroyPhaseContent(mpt_Phases + i);
  mo_PhaseTable.Reset();
  mpt_Phases = nullptr;
  mu32_NumPhases = 0;
  for (u32 i = 0; i < PAR_kModelCurveCount; ++i) {
    MTH_tt_Curve** c = ppt_ModelCurve(i);
    MTH_CurveRelease(*c);
    *c = nullptr;
  }
  for (K3D_visual* visual : {mpo_GeomVisual, mpo_EmitVisual})
    if (visual != nullptr) K3D_visual::DestroyVis(visual);
  mpo_GeomVisual = mpo_EmitVisual = nullptr;
  K3D_material::DestroyMat(mpo_Material);
  mpo_Material = nullptr;
  if (mpo_Texture != nullptr) K3D_texture::DestroyTexture(mpo_Texture);
  mpo_Texture = nullptr;
}

// When the loader call returns 0 the model is left untouched. With free 0 the contents are
// released but the object itself stays with the caller.
void K3D_PArticleModel::Destroy(u32 free) {
  if (LOA_b_DeleteAddress(this) == 0) return;
  ClearParticleModel();
  if (free != 0) delete this;
}

void K3D_PArticleModel::DestroyParticleModel(K3D_PArticleModel* model) {
  if (model != nullptr) model->Destroy(1);
}

void K3D_PArticleModel::Reinit(K3D_VisualInstance* instance) {
  // Emission lasts as long as the rate curve reaches along x, or 0 without a curve.
  mf32_EmitDuration = mpt_RateCurve != nullptr ? mpt_RateCurve->f32_MaxX : 0.0f;
  mf32_CurRate = mf32_Rate;
  // Derives the stop count again, in case the particle limit has changed since it was set.
  SetAutoStopLoop(mf32_AutoStopLoop);
  if (mpo_EmitVisual != nullptr) mpo_EmitVisual->Reinit(instance);
  if (mpo_Material != nullptr) mpo_Material->Reinit();
  if (mpo_GeomVisual != nullptr) mpo_GeomVisual->Reinit(instance);
}

void K3D_PArticleModel::AfterLoading(BIG*) {
  if (mpo_Material != nullptr) mpo_Material->AfterLoading();
  if (mpo_Texture != nullptr)
    if (K3D_TextureDisplay* display = K3D_po_TextureDisplay()) display->o_GetTextureList().AddTex(mpo_Texture);
}

u32 K3D_PArticleModel::b_Copy(const K3D_PArticleModel& other) {
  // Copying onto itself must stop here, because the clear below would release the very resources
  // to be copied.
  if (&other == this) return 1;
  ClearParticleModel();
  // The fields this model keeps of its own.
  const f32 innerSize = mf32_InnerSize;
  const PAR_tt_Shape inner = mst_InnerVolume;
  const u16 curTile = mu16_CurTile;
  // Copies the plain fields including the pointers, so for a moment both models name the same
  // phase table. It is detached below before SetNumPhase could treat it as this model's own.
  static_cast<PAR_tt_ModelFields&>(*this) = other;
  mf32_InnerSize = innerSize;
  mst_InnerVolume = inner;
  mu16_CurTile = curTile;
  // The phase table is this model's own (emptied by the clear above).
  mpt_Phases = nullptr;
  mu32_NumPhases = 0;
  // The pointers are now shared, and each needs its own reference because both models will release
  // it.
  AddRef(mpo_Material);
  AddRef(mpo_Texture);
  AddRef(mpo_GeomVisual);
  AddRef(mpo_EmitVisual);
  for (u32 i = 0; i < PAR_kModelCurveCount; ++i) AddRef(*ppt_ModelCurve(i));
  if (other.mpt_Phases == nullptr || other.mu32_NumPhases == 0) return 1;
  // On failure the model has the other's fields and resources but no phases, and the caller gets
  // 0.
  if (SetNumPhase(other.mu32_NumPhases, 0) == 0) return 0;
  // A raw copy duplicates the curve pointers as well, which is why the loop below adds a reference
  // for each curve.
  std::memcpy(static_cast<void*>(mpt_Phases), other.mpt_Phases, other.mu32_NumPhases * sizeof(PAR_tt_Phase));
  for (u32 p = 0; p < mu32_NumPhases; ++p) {
    for (MTH_tt_Curve* c : mpt_Phases[p].mapt_Curves) AddRef(c);
    for (MTH_tt_Curve* c : mpt_Phases[p].mapt_ExtraCurves) AddRef(c);
  }
  return 1;
}

// One old code held both orientation and type: code 4 becomes orientation 3 with type 2. A code
// above 20 leaves both outputs as they were, so the caller must set them beforehand.
void K3D_PArticleModel::patch_ConvertOldOrientationType(u8 code, PAR_ORIENTTYPE* orient, PAR_TYPE* type) {
  struct Row {
    u8 orient, type;
  };
  static constexpr Row kRows[21] = {
      {0, 0}, {1, 0}, {2, 0},  {3, 0},  {3, 2},  {3, 3},  {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 0},
      {5, 0}, {6, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {7, 0}, {8, 0}, {9, 0}, {3, 2},
  };
  if (code > 20) return;
  *orient = PAR_ORIENTTYPE{kRows[code].orient};
  *type = PAR_TYPE{kRows[code].type};
}

// Splits an old code into shape and orientation: code 6 gives shape 2 with orientation 2. Codes
// above 11 change nothing.
void K3D_PArticleModel::patch_ConvertOldSpawnShapeType(u8 code, PAR_SHAPETYPE* shape, PAR_ORIENTSHAPE* orient) {
  static constexpr u8 kShape[12] = {0, 1, 1, 1, 1, 2, 2, 2, 3, 5, 6, 4};
  static constexpr u8 kOrient[12] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 0};
  if (code > 11) return;
  *shape = PAR_SHAPETYPE{kShape[code]};
  *orient = PAR_ORIENTSHAPE{kOrient[code]};
}

// The way back to an old code, from the shape alone. Shape 1 gives code 4, which converts back to
// shape 1 with orientation 0, so the orientation does not survive the round trip. A shape past
// PAR_kShapeMesh leaves the code unchanged.
void K3D_PArticleModel::patch_ConvertNewSpawnShapeType(u8& code, const PAR_SHAPETYPE& shape) {
  static constexpr u8 kCode[7] = {0, 4, 5, 8, 11, 9, 10};
  if (shape <= PAR_kShapeMesh) code = kCode[shape];
}
