// The skeleton modifier: instancing, channels, played bits, levels of
// detail, gizmo matrices, morph targets, boxes and the per-bone forwarding.

#include "modifiers/anim/skl_skeleton.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_engine.h"
#include "engine/records/vid_raycast.h"
#include "math/bv/bv_box_geometry.h"
#include "math/bv/bv_boxes.h"
#include "math/math_matrix44.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "modifiers/anim/anim_modifiers.h"
#include "visual/k3d_graphic_instances.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_shadow_instance.h"
#include "visual/k3d_visual.h"
#include "world/obj_object.h"

// Gives each skeleton its own bones, duplicated from a shared model, and drives them as one
// modifier. Instance bones are kept by rank, in step with the model's records, and also in a table
// by channel; most methods walk one of the two and skip empty slots. MakeInstance fills both after
// loading or duplication. In a frame, ApplyAlways morphs the bones and then computes the gizmo
// matrices from their global ones. The visibility ratio measured beforehand decides the play
// level, and Destroy releases the instance bones before the model.
u32 SKL::mb_ActivateLOD = 1;

namespace {

// Control bits an instance bone loses when it is made from a model bone.
constexpr u32 kInstanceClearedControl = 0x1 | 0x2 | 0x2000 | 0x400000 | 0x2000000;
constexpr f32 kBig = 3.402822e38f;
// How long after the visibility pass last saw the skeleton's bounds it
// still counts as on screen, in seconds.
constexpr f32 kSeenLately = 1.0f;

void StartBox(MTH_tt_Box* box) {
  // Inverted on purpose: any real coordinate is below the minimum and above the maximum, so the
  // first box merged in sets all bounds. The centre is not touched.
  box->t_Min = {kBig, kBig, kBig};
  box->t_Max = {-kBig, -kBig, -kBig};
}

// Global matrices of a subtree recomputed from the local ones, depth first.
void RecomputeSubtree(OBJ* object) {
  // The father comes first, because the children's global matrices are built on it.
  object->HieComputeGlobalWithLocal();
  for (u32 i = 0; i < object->u32_GetChildCount(); ++i) RecomputeSubtree(object->po_GetChildAt(i));
}

// The owner's children brought up to date: a stale child and all below it
// are recomputed; a child that is not stale is only descended into.
void RefreshStaleChildren(OBJ* father) {
  const u32 count = father->u32_GetChildCount();
  for (u32 i = 0; i < count; ++i) {
    OBJ* child = father->po_GetChildAt(i);
    // A child without a hierarchy record is passed over together with whatever lies below it.
    if (child->mpst_Hierarchy == nullptr) continue;
    if ((child->mu32_Status & OBJ_kStatusMatrixStale) != 0) {
      child->mu32_Status &= ~OBJ_kStatusMatrixStale;
      RecomputeSubtree(child);
    } else if (child->u32_GetChildCount() != 0) {
      RefreshStaleChildren(child);
    }
  }
}

// One bone's gizmo matrix: rotation part = the bone's global 3x3 times the
// owner inverse's 3x3, translation = the bone's translation times that 3x3
// plus the inverse's translation, fourth column (0, 0, 0, 1). Products and
// sums in double precision, rounded to f32 once per element, as the
// library's MTH_Matrix44Mul33 and MTH_Matrix44Vec3Transform do.
class GizmoKernel {
 public:
  explicit GizmoKernel(const MTH_tt_TrMatrix& inverse)
      : mt_Translation(_mm_set_ps(1.0f, inverse.t_Translation.z, inverse.t_Translation.y, inverse.t_Translation.x)) {
    // Rows are four floats apart. Every element is copied into both lanes, so one multiplication
    // serves two bone rows at once.
    const f32* b = &inverse.t_Scaled.m00;
    for (u32 k = 0; k < 3; ++k)
      for (u32 j = 0; j < 3; ++j) mat_Inverse[k][j] = _mm_set1_pd(b[k * 4 + j]);
  }

  void Apply(MTH_tt_Matrix44* out, const MTH_tt_TrMatrix& global) const {
    const MTH_tt_Matrix44& a = global.t_Scaled;
    // Rows as (x, y) and (z, -) in double precision, then paired up by
    // element: rows 0 and 1, row 2 and the translation.
    const __m128 f0 = _mm_loadu_ps(&a.m00), f1 = _mm_loadu_ps(&a.m10), f2 = _mm_loadu_ps(&a.m20);
    const __m128d xy0 = _mm_cvtps_pd(f0), xy1 = _mm_cvtps_pd(f1), xy2 = _mm_cvtps_pd(f2);
    // unpackhi puts the two z values into the low lanes, which are the ones the conversion to
    // double takes.
    const __m128d z01 = _mm_cvtps_pd(_mm_unpackhi_ps(f0, f1));
    // The translation is handled as a fourth row paired with row 2, so it gets the same 3x3
    // product as the rotation rows.
    const __m128d xyT = _mm_set_pd(global.t_Translation.y, global.t_Translation.x);
    const __m128d z2T = _mm_set_pd(global.t_Translation.z, a.m22);
    const __m128d x01 = _mm_unpacklo_pd(xy0, xy1), y01 = _mm_unpackhi_pd(xy0, xy1);
    const __m128d x2T = _mm_unpacklo_pd(xy2, xyT), y2T = _mm_unpackhi_pd(xy2, xyT);
    // Each element of two rows: x b0j + y b1j + z b2j.
    const __m128 c01 = _mm_movelh_ps(_mm_cvtpd_ps(Element(x01, y01, z01, 0)), _mm_cvtpd_ps(Element(x01, y01, z01, 1)));
    const __m128 e01 = _mm_cvtpd_ps(Element(x01, y01, z01, 2));
    const __m128 c2T = _mm_movelh_ps(_mm_cvtpd_ps(Element(x2T, y2T, z2T, 0)), _mm_cvtpd_ps(Element(x2T, y2T, z2T, 1)));
    const __m128 e2T = _mm_cvtpd_ps(Element(x2T, y2T, z2T, 2));
    // c holds (row A element 0, row B element 0, row A element 1, row B
    // element 1); e holds (row A element 2, row B element 2, 0, 0).
    const __m128 zero = _mm_setzero_ps();
    // With c01 = (A0, B0, A1, B1) and the unpacked e01 = (A2, 0, B2, 0), the shuffle picks A0, A1,
    // A2, 0: row A complete with a zero fourth column. The next store picks B0, B1, B2, 0 in the
    // same way.
    _mm_storeu_ps(&out->m00, _mm_shuffle_ps(c01, _mm_unpacklo_ps(e01, zero), _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(&out->m10,
                  _mm_shuffle_ps(c01, _mm_unpackhi_ps(_mm_unpacklo_ps(e01, zero), zero), _MM_SHUFFLE(1, 0, 3, 1)));
    _mm_storeu_ps(&out->m20, _mm_shuffle_ps(c2T, _mm_unpacklo_ps(e2T, zero), _MM_SHUFFLE(1, 0, 2, 0)));
    // The translation is rounded to f32 before the inverse's translation is
    // added in f32; the fourth lane gets 0 + 1.
    const __m128 t = _mm_shuffle_ps(c2T, _mm_unpackhi_ps(_mm_unpacklo_ps(e2T, zero), zero), _MM_SHUFFLE(1, 0, 3, 1));
    _mm_storeu_ps(&out->m30, _mm_add_ps(t, mt_Translation));
  }

 private:
  __m128d Element(__m128d xs, __m128d ys, __m128d zs, u32 j) const {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(xs, mat_Inverse[0][j]), _mm_mul_pd(ys, mat_Inverse[1][j])),
                      _mm_mul_pd(zs, mat_Inverse[2][j]));
  }

  __m128d mat_Inverse[3][3];
  __m128 mt_Translation;
};

}  // namespace

SKL::SKL() { SetType(kEngineType); }

SKL::~SKL() {
  // After Destroy with keep 0 these pointers are already null and nothing happens here. When keep
  // was set they are still held, and this is where they are freed.
  DestroyBasicShadow();
  delete mpo_BoundsInstance;
  delete mpo_Gizmos;
}

// ---- Creation and instancing.

SKL* SKL::spo_GetNewSKLInstance(OBJ* owner, MDF* reuse) {
  // An instance passed for reuse comes back untouched: neither its owner nor its bounds are set
  // here.
  if (reuse != nullptr) return static_cast<SKL*>(reuse);
  SKL* skl = new SKL;
  if (skl == nullptr) return nullptr;
  skl->mpo_Owner = owner;
  skl->mpo_BoundsInstance = new K3D_BasicGraphicInstance(K3D_kRM_EveryView);
  if (skl->mpo_BoundsInstance != nullptr) {
    auto* box = new BV_OOBox(MTH_tt_Vector3{-1, -1, -1}, MTH_tt_Vector3{1, 1, 1});
    skl->mpo_BoundsInstance->mpo_BV = box;  // the instance keeps the only reference
  }
  return skl;
}

MDF* SKL::po_GetNewInstance(OBJ* owner, MDF* reuse) { return spo_GetNewSKLInstance(owner, reuse); }

void SKL::InitInstance() {
  mast_Bones.clear();
  mast_Bones.reserve(30);
  mpst_Morph = nullptr;
  for (auto& set : mau8_Played) set.clear();
  mb_AllPlayed = 0;
}

void SKL::CreateInstance(u32) {
  if (mpst_Model == nullptr) return;
  OBJ* owner = po_GetOwnerObject();
  const u32 n = static_cast<u32>(mpst_Model->ast_Bones.size());
  // Set while the bones are being duplicated, so a call that comes back to this skeleton meanwhile
  // only adds empty records and the recursion ends.
  if ((mu32_Control & SKL_kControlCreating) != 0) {
    for (u32 r = 0; r < n; ++r) mast_Bones.push_back({nullptr, 0});
    return;
  }
  mu32_Control |= SKL_kControlCreating;
  ViD* engine = ViD_gpo_Engine;
  // Appends one record per model bone, with a null bone when the duplication gives none. Rank r of
  // mast_Bones thus stays the partner of rank r of the model, which ResolveChannels,
  // SetRelativePos and ChangeRefModelToInstance depend on. The list has to be empty beforehand.
  for (u32 r = 0; r < n; ++r) {
    OBJ* model = mpst_Model->ast_Bones[r].po_Bone;
    OBJ* bone = model != nullptr ? model->po_Duplicate(1, nullptr, 0, 0) : nullptr;
    if (bone != nullptr) {
      bone->mpo_World = owner != nullptr ? owner->mpo_World : nullptr;
      // A bone loses, among others, the bits 0x1 and 0x400000 that Apply and ApplyAlways test, so
      // it takes part in those passes only once something sets them again.
      bone->mu32_Control &= ~kInstanceClearedControl;
      bone->mu32_Status |= SKL_kStatusInstanceBone;
      if (bone->mpst_SkeletonLink == nullptr) {
        bone->mpst_SkeletonLink = static_cast<OBJ_tt_SkeletonLink*>(MEM_gpo_Main->p_Alloc(sizeof(OBJ_tt_SkeletonLink)));
        if (bone->mpst_SkeletonLink != nullptr) *bone->mpst_SkeletonLink = {nullptr, 0};
      }
      if (engine != nullptr && (engine->mu32_Control & ViD_kControlListsFrozen) == 0) ViD::OBJListInsert(bone);
      // The duplicate comes from a bone marked as belonging to a model; the mark must not stay on
      // an instance.
      bone->mu32_Status &= ~OBJ_kStatusModelBone;
    }
    mast_Bones.push_back({bone, r});
  }
  mu32_Control &= ~SKL_kControlCreating;
  CreateMorphInstance();
  // One bit per rank, rounded up generously: 20 bones give 3 bytes, 16 bones also 3 with one to
  // spare. An empty skeleton still gets one byte.
  const size_t bytes = mast_Bones.size() / 8 + 1;
  for (auto& set : mau8_Played) set.assign(bytes, 0);
}

void SKL::HierarchyToWaypoint(OBJ* owner) {
  // Bones that came without a hierarchy record are hung directly under the owner; the others keep
  // the father they have.
  for (const SKL_tt_BoneInstance& b : mast_Bones)
    if (b.po_Bone != nullptr && b.po_Bone->mpst_Hierarchy == nullptr) b.po_Bone->HieCreate(owner, owner, 1);
}

void SKL::SetSklOwner() {
  OBJ* owner = po_GetOwnerObject();
  // The link was allocated in CreateInstance, which may have got no memory for it, hence the null
  // test.
  for (const SKL_tt_BoneInstance& b : mast_Bones)
    if (b.po_Bone != nullptr && b.po_Bone->mpst_SkeletonLink != nullptr) b.po_Bone->mpst_SkeletonLink->po_Owner = owner;
}

void SKL::ResolveChannels() {
  // Works in two passes: the table is first filled with model bones by channel, then each is
  // replaced by the instance bone of the same rank. Channels are indexes here, so gaps remain as
  // null.
  mapo_BonesByChannel.clear();
  mau32_CurrentShape.clear();
  mu16_ChannelCount = 0;
  if (mpst_Model == nullptr || mpst_Model->ast_Bones.empty()) return;
  // Counted in 32 bits: a channel of 0xFFFF (no channel) would wrap a u16.
  u32 count = 1;
  // The count is the highest channel plus one, and at least 1. Channels 0, 3 and 7 give 8 slots,
  // five of them null.
  for (const SKL_tt_BoneModel& b : mpst_Model->ast_Bones)
    if (b.u16_Channel < SKL_kChannelNone) count = std::max<u32>(count, b.u16_Channel + 1u);
  mu16_ChannelCount = static_cast<u16>(count);
  mapo_BonesByChannel.assign(count, nullptr);
  // When two records share a channel the later one stays, whereas the model's own lookup returns
  // the first.
  for (const SKL_tt_BoneModel& b : mpst_Model->ast_Bones)
    if (b.u16_Channel < count) mapo_BonesByChannel[b.u16_Channel] = b.po_Bone;
  mau32_CurrentShape.assign(count, 0xFFFFFFFFu);
  for (u32 c = 0; c < count; ++c) {
    if (mapo_BonesByChannel[c] == nullptr) continue;
    OBJ* instance = nullptr;
    for (u32 j = 0; j < mpst_Model->ast_Bones.size() && j < mast_Bones.size(); ++j)
      if (mpst_Model->ast_Bones[j].po_Bone == mapo_BonesByChannel[c]) {
        instance = mast_Bones[j].po_Bone;
        break;
      }
    // Null when no partner was found, so no shared model bone is left in the instance's table.
    mapo_BonesByChannel[c] = instance;
  }
}

void SKL::ChangeRefModelToInstance() {
  if (mpst_Model == nullptr) return;
  // Each bone is told about every model and instance pair, since it may refer to any other bone.
  // The cost is quadratic: 50 bones make 2500 calls.
  for (const SKL_tt_BoneInstance& a : mast_Bones) {
    if (a.po_Bone == nullptr) continue;
    for (u32 j = 0; j < mast_Bones.size() && j < mpst_Model->ast_Bones.size(); ++j)
      if (mast_Bones[j].po_Bone != nullptr)
        a.po_Bone->ChangeReference(mpst_Model->ast_Bones[j].po_Bone, mast_Bones[j].po_Bone);
  }
}

void SKL::MakeInstance() {
  if (mpst_Model == nullptr) return;
  // The order matters. ResolveChannels pairs the two lists by rank and needs the bones;
  // SetInitPosAllBones takes the root from the channel table; the references are switched last,
  // when all partners exist.
  CreateInstance(1);
  HierarchyToWaypoint(po_GetOwnerObject());
  SetSklOwner();
  ResolveChannels();
  SetInitPosAllBones();
  ComputeShadowInstance(0);
  ChangeRefModelToInstance();
}

// ---- Bone access.

OBJ* SKL::po_GetBoneObjByChannel(u32 channel) const {
  return channel < mu16_ChannelCount ? mapo_BonesByChannel[channel] : nullptr;
}

u16 SKL::u16_GetChannelByBone(const OBJ* bone) const {
  for (u32 c = 0; c < mu16_ChannelCount; ++c)
    if (mapo_BonesByChannel[c] == bone) return static_cast<u16>(c);
  return SKL_kNoChannel;
}

u32 SKL::u32_FindObjInstance(const OBJ* bone) const {
  for (u32 r = 0; r < mast_Bones.size(); ++r)
    if (mast_Bones[r].po_Bone == bone) return r;
  return 0xFFFFFFFFu;
}

u16 SKL::u16_GetModelBoneFlagsByBone(const OBJ* bone) const {
  // The rank found among the instance bones is used for the model's records, which works because
  // both lists run in step.
  const u32 r = u32_FindObjInstance(bone);
  if (r == 0xFFFFFFFFu || mpst_Model == nullptr || r >= mpst_Model->ast_Bones.size()) return 0;
  return mpst_Model->ast_Bones[r].u16_Flags;
}

u32 SKL::u32_GetBoneFlagsByRank(u32 rank) const {
  // The rank is not checked here and must be below the number of bones.
  const OBJ* bone = mast_Bones[rank].po_Bone;
  return bone != nullptr ? bone->u32_GetBoneFlags() : 0;
}

void SKL::ResetCurrentShape() { std::fill(mau32_CurrentShape.begin(), mau32_CurrentShape.end(), 0xFFFFFFFFu); }

// ---- Played bits.

u32 SKL::u32_HasBeenPlayed(u32 rank, u32 sets, u32 op) {
  if (rank == 0xFFFFFFFFu) return 0;
  // Rank 10 lies in byte 1 under the mask 0x04. The argument sets is a mask as well: 5 addresses
  // sets 0 and 2. op 1 sets the bit, 2 clears it, any other value only reads.
  const u32 byte = rank / 8;
  const u8 bit = static_cast<u8>(1u << (rank % 8));
  u32 result = 0;
  for (u32 s = 0; s < 3; ++s) {
    if ((sets & (1u << s)) == 0 || byte >= mau8_Played[s].size()) continue;
    u8& b = mau8_Played[s][byte];
    if (op == 1) b |= bit;
    if (op == 2) b &= static_cast<u8>(~bit);
    // Taken after the operation, so clearing gives 0. Otherwise the result is the mask itself,
    // such as 0x04, and should be tested against zero rather than compared with 1.
    result |= b & bit;
  }
  return result;
}

void SKL::HasBeenPlayedReset() {
  for (auto& set : mau8_Played) std::fill(set.begin(), set.end(), 0);
  mb_AllPlayed = 0;
}

void SKL::HasBeenPlayedAll() {
  // Fills whole bytes, which also sets the spare bits past the last rank.
  for (auto& set : mau8_Played) std::fill(set.begin(), set.end(), 0xFF);
  mb_AllPlayed = 1;
}

// ---- Levels of detail.

void SKL::MeasureVisibilityRatio() {
  // Zero unless the bounds were displayed within the last second: at time 10.0, a last display at
  // 9.2 is measured, one at 8.5 is not. The play level is chosen from the stored ratio, so this
  // has to run first.
  u8 ratio = 0;
  OBJ* owner = po_GetOwnerObject();
  const K3D_BasicGraphicInstance* bounds = mpo_BoundsInstance;
  if (ViD_gpo_Engine != nullptr && owner != nullptr && bounds != nullptr && bounds->mpo_BV != nullptr &&
      TIM_gf_Time - bounds->mf32_LastDisplayTime <= kSeenLately) {
    MTH_tt_Box box;
    bounds->mpo_BV->ToOOBox(box);
    ratio = ViD_gpo_Engine->u8_GetBoxRenderMaxRatio(owner->pt_GetMatrix(0, 1), &box);
  }
  mu8_VisibilityRatio = ratio;
}

u32 SKL::u32_GetPlayMiniPrio() {
  // With levels of detail switched off, every skeleton plays at the top level.
  if (mb_ActivateLOD == 0) return mu32_PlayLevel = 4;
  u32 level = 4;
  // Steps down while the ratio is below the level's threshold. With thresholds 0, 10, 20, 40, 80
  // and a ratio of 30, levels 4 and 3 fail and 2 is kept. The threshold of level 0 is never
  // tested, as the loop ends there.
  while (level > 0 && mu8_VisibilityRatio < mau8_LODThresholds[level]) {
    // A rejected level has its track list marked as skipped, but only when level 0 has a list too.
    if (mapst_LODTracks[0] != nullptr && mapst_LODTracks[level] != nullptr)
      mapst_LODTracks[level]->u32_State |= SKL_kLODSkipped;
    --level;
  }
  return mu32_PlayLevel = level;
}

void SKL::ComputePlayMiniPrioWithCopyCat(const EVE_tt_CopyCat* copycats) {
  u32 level = u32_GetPlayMiniPrio();
  if (level != 4 && copycats != nullptr && copycats->pst_Entries != nullptr) {
    for (u32 i = 0; i < copycats->u32_Count && level < 4; ++i) {
      const EVE_tt_CopyCatEntry& entry = copycats->pst_Entries[i];
      if (entry.u16_Inactive != 0 || entry.po_Action == nullptr || entry.po_Action->mpo_Skeleton == nullptr) continue;
      // The level can only be raised: an own level of 1 with copycats at 3 and 2 becomes 3. Their
      // stored levels are used as they stand, not computed anew, and are capped at 4.
      level = std::max(level, std::min<u32>(entry.po_Action->mpo_Skeleton->mu32_PlayLevel, 4));
    }
  }
  mu32_PlayLevel = level;
}

// ---- Matrices.

void SKL::SetRelativePos(const MTH_tt_TrMatrix* where, OBJ* reference, OBJ* root) {
  if (mast_Bones.empty()) return;
  if (root == nullptr) {
    // Without a root, the bone of rank 0 is placed at `where`. A root passed in is not moved by
    // this step.
    root = mast_Bones[0].po_Bone;
    if (root != nullptr) {
      root->SetMatrixInit(where);
      root->RestoreMatrixFromInit();
    }
    if (mast_Bones.size() == 1) return;
  }
  if (mpst_Model == nullptr || mpst_Model->ast_Bones.empty()) return;
  if (reference == nullptr) reference = mpst_Model->ast_Bones[0].po_Bone;
  MTH_tt_TrMatrix inverse;
  // Stays the identity when there is no reference; the model bones' global matrices then count as
  // relative ones.
  MTH_TrMatrixSetIdentity(&inverse);
  if (reference != nullptr) MTH_TrMatrixInvert(&inverse, reference->pt_GetMatrix(0, 1));
  for (u32 i = 0; i < mast_Bones.size() && i < mpst_Model->ast_Bones.size(); ++i) {
    OBJ* model = mpst_Model->ast_Bones[i].po_Bone;
    OBJ* bone = mast_Bones[i].po_Bone;
    if (model == nullptr || model == reference || bone == nullptr) continue;
    // A bone with an initial father has its place relative to that father, so its own initial
    // matrix is enough and it follows the father.
    if (model->mpst_Hierarchy != nullptr && model->po_HieGetFatherInit() != nullptr) {
      bone->RestoreMatrixFromInit();
      continue;
    }
    MTH_tt_TrMatrix relative;
    // Takes the model bone into the reference's space, then from there to `where`. Without
    // rotations, a bone at x = 5 with the reference at 2 is 3 away, and with `where` at 10 it
    // lands at 13.
    MTH_TrMatrixMul(&relative, model->pt_GetMatrix(0, 1), &inverse);
    MTH_tt_TrMatrix placed;
    MTH_TrMatrixMul(&placed, &relative, where);
    bone->SetMatrixInit(&placed);
    bone->RestoreMatrixFromInit();
  }
}

void SKL::SetInitPosAllBones() {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr) return;
  OBJ* reference = mpst_Model != nullptr ? po_GetModelBoneObjByChannel(mpst_Model, 0) : nullptr;
  OBJ* root = mu16_ChannelCount != 0 ? mapo_BonesByChannel[0] : nullptr;
  // A copy, so that the target stays fixed even if placing the bones touches the owner's matrix.
  const MTH_tt_TrMatrix where = *owner->pt_GetMatrix(0, 1);
  SetRelativePos(&where, reference, root);
}

void SKL::SetBonesGizmos() {
  for (const SKL_tt_BoneInstance& b : mast_Bones)
    if (b.po_Bone != nullptr) b.po_Bone->SetGizmo(mpo_Gizmos, nullptr);
}

void SKL::ReinitGizmos() {
  if (mpo_Gizmos == nullptr) mpo_Gizmos = new K3D_GizmosArray;
  if (mpo_Gizmos == nullptr) return;
  mpo_Gizmos->ResetIndex();
  // Channel 0 gets no gizmo. The zero test keeps the subtraction from wrapping when there are no
  // channels.
  const u32 n = mu16_ChannelCount == 0 ? 0 : std::min<u32>(mu16_ChannelCount - 1u, K3D_GizmosArray::kIndexSlots);
  // 0xFF marks a rank without a gizmo; ComputeGizmosMatrix skips it.
  mau8_GizmoMap.assign(mast_Bones.size(), 0xFF);
  u32 g = 0;
  for (u32 c = 1; c <= n; ++c) {
    OBJ* bone = mapo_BonesByChannel[c];
    if (bone == nullptr) continue;
    // Gizmo numbers are dense while channels may have gaps. With channels 1 and 3 filled and 2
    // empty, index slot 0 gets gizmo 0, slot 2 gets gizmo 1, and slot 1 is not written.
    mpo_Gizmos->mau8_Index[c - 1] = static_cast<u8>(g);
    // The map leaves out rank 0, so entry j belongs to rank j + 1.
    for (u32 j = 0; j + 1 < mast_Bones.size(); ++j)
      if (mast_Bones[j + 1].po_Bone == bone) {
        mau8_GizmoMap[j] = static_cast<u8>(g);
        break;
      }
    ++g;
  }
  // The number is set before the matrices are computed, because the computation ignores gizmos
  // beyond the matrices the array holds.
  mpo_Gizmos->SetGizmosNumber(g);
  SetBonesGizmos();
  ComputeGizmosMatrix();
}

void SKL::ComputeGizmosMatrix() {
  OBJ* owner = po_GetOwnerObject();
  if (mpo_Gizmos == nullptr || owner == nullptr) return;
  mpo_Gizmos->mau16_Words[0] = 3;
  mpo_Gizmos->mau16_Words[1] = 3;
  mpo_Gizmos->mst_OwnerMatrix = *owner->pt_GetMatrix(0, 1);
  MTH_TrMatrixInvert(&mpo_Gizmos->mst_OwnerInverse, &mpo_Gizmos->mst_OwnerMatrix);
  // Must come before the loop, which reads the global matrices directly and would otherwise use
  // stale ones.
  RefreshStaleChildren(owner);
  // The owner inverse's 3x3 taken once in double precision; each bone then
  // gets the products of MTH_Matrix44Mul33 and MTH_Matrix44Vec3Transform
  // with the same operations in the same order (so the same results),
  // two columns at a time and without the calls.
  const MTH_tt_TrMatrix& inv = mpo_Gizmos->mst_OwnerInverse;
  const GizmoKernel kernel(inv);
  const u32 last = std::min<u32>(static_cast<u32>(mast_Bones.size()) - 1u, 256u);
  const u32 mapped = static_cast<u32>(mau8_GizmoMap.size());
  const u32 slots = static_cast<u32>(mpo_Gizmos->mast_Matrices.size());
  const SKL_tt_BoneInstance* bones = mast_Bones.data();
  const u8* map = mau8_GizmoMap.data();
  MTH_tt_Matrix44* matrices = mpo_Gizmos->mast_Matrices.data();
  // Rank r looks up map entry r - 1, so rank 5 uses entry 4. Matrices end up in the owner's space,
  // and ranks above 256 are not computed.
  for (u32 r = 1; r <= last && r - 1 < mapped; ++r) {
    const OBJ* bone = bones[r].po_Bone;
    const u8 g = map[r - 1];
    if (bone == nullptr || g == 0xFF || g >= slots) continue;
    // The bones' records lie apart in memory: the next one's matrix is
    // fetched while this one is computed.
    if (r + 1 <= last && bones[r + 1].po_Bone != nullptr)
      _mm_prefetch(bones[r + 1].po_Bone->mpst_GlobalMatrix, _MM_HINT_T0);
    kernel.Apply(&matrices[g], *bone->mpst_GlobalMatrix);
  }
}

void SKL::ComputeGlobals() {
  OBJ* owner = po_GetOwnerObject();
  for (u32 r = 1; r < mast_Bones.size(); ++r) {
    OBJ* bone = mast_Bones[r].po_Bone;
    // Only bones directly under the owner start a recomputation; deeper ones are reached through
    // the recursion, so no subtree is done twice.
    if (bone != nullptr && owner != nullptr && bone->po_HieGetFather() == owner) RecomputeSubtree(bone);
  }
}

// ---- Morph targets.

void SKL::CreateMorphInstance() {
  // Without morph data mpst_Morph stays null, and that null is what turns the other morph methods
  // into no-ops.
  if (mpst_Model == nullptr || mpst_Model->pst_MorphData == nullptr) return;
  mpst_Morph = std::make_unique<SKL_tt_MorphInstance>();
  InitMorphInstance();
}

void SKL::InitMorphInstance() {
  if (mpst_Morph == nullptr) return;
  // All ones marks a free slot. It lies beyond any real target index, so ApplyMorphChannel skips
  // it with its ordinary range test.
  std::fill(std::begin(mpst_Morph->au32_Targets), std::end(mpst_Morph->au32_Targets), 0xFFFFFFFFu);
  std::fill(std::begin(mpst_Morph->af32_Weights), std::end(mpst_Morph->af32_Weights), 0.0f);
  mpst_Morph->u32_UsedSlots = 0;
  mpst_Morph->f32_Factor = 0.0f;
}

void SKL::ReinitMorph() { InitMorphInstance(); }

void SKL::SetMorphTargets(const u32* targets, const f32* weights, u32 n) {
  if (mpst_Morph == nullptr) return;
  // Surplus input is dropped, while slots from n on keep what they held. To clear a slot, the
  // caller passes 0xFFFFFFFF as its target.
  n = std::min(n, SKL_kMorphSlots);
  for (u32 i = 0; i < n; ++i) {
    mpst_Morph->au32_Targets[i] = targets[i];
    mpst_Morph->af32_Weights[i] = weights[i];
  }
  // Becomes the last filled slot plus one, gaps included: targets in slots 0 and 2 give 3.
  mpst_Morph->u32_UsedSlots = 0;
  for (u32 i = 0; i < SKL_kMorphSlots; ++i)
    if (mpst_Morph->au32_Targets[i] != 0xFFFFFFFFu) mpst_Morph->u32_UsedSlots = i + 1;
}

void SKL::SetMorphFactor(f32 factor) {
  if (mpst_Morph != nullptr) mpst_Morph->f32_Factor = factor;
}

void SKL::ReinitMorphBones() {
  if (mpst_Model == nullptr) return;
  for (u32 c = 0; c < mu16_ChannelCount; ++c)
    if (mapo_BonesByChannel[c] != nullptr &&
        (u16_GetModelBoneFlagsByChannel(mpst_Model, static_cast<u16>(c)) & SKL_kBoneMorph) != 0)
      mapo_BonesByChannel[c]->RestoreMatrixFromInit();
}

void SKL::ApplyMorphChannel() {
  if (mpst_Morph == nullptr || mpst_Model == nullptr || mpst_Model->pst_MorphData == nullptr) return;
  constexpr u32 kChannels = 255;
  struct Acc {
    OBJ* po_Bone;
    MTH_tt_TrMatrix st_Matrix;
    u32 u32_T, u32_R;
    u32 b_Met;
  };
  // The elements are value-initialised, so the counts and the met marks start at zero. Identity
  // matrices are set only for the channels that are met.
  std::vector<Acc> acc(kChannels);
  const auto& targets = mpst_Model->pst_MorphData->ast_Targets;
  u32 entries = 0;
  // This first pass only counts how many entries move and turn each channel, because the second
  // pass divides by those counts. A target with weight 0 is counted too and so lowers the share of
  // the others.
  for (u32 s = 0; s < SKL_kMorphSlots; ++s) {
    const u32 t = mpst_Morph->au32_Targets[s];
    if (t >= targets.size()) continue;
    for (const SKL_tt_MorphEntry& e : targets[t].ast_Entries) {
      if (e.u16_Channel >= kChannels) continue;
      Acc& a = acc[e.u16_Channel];
      if (a.b_Met == 0) {
        a.b_Met = 1;
        a.po_Bone = po_GetBoneObjByChannel(e.u16_Channel);
        MTH_TrMatrixSetIdentity(&a.st_Matrix);
      }
      if ((e.u16_Flags & SKL_kMorphTranslation) != 0) ++a.u32_T;
      if ((e.u16_Flags & SKL_kMorphRotation) != 0) ++a.u32_R;
      ++entries;
    }
  }
  if (entries == 0) return;
  MTH_tt_Matrix44 identity;
  MTH_Matrix44SetIdentity(&identity);
  for (u32 s = 0; s < SKL_kMorphSlots; ++s) {
    const u32 t = mpst_Morph->au32_Targets[s];
    if (t >= targets.size()) continue;
    const f32 w = mpst_Morph->af32_Weights[s] * mpst_Morph->f32_Factor;
    for (const SKL_tt_MorphEntry& e : targets[t].ast_Entries) {
      if (e.u16_Channel >= kChannels) continue;
      Acc& a = acc[e.u16_Channel];
      if ((e.u16_Flags & SKL_kMorphTranslation) != 0) {
        // Two targets moving one channel by x = 4 and x = 2, with weights 1 and a factor of 0.5,
        // give k = 0.5 / 2 = 0.25 each and a total of 1 + 0.5 = 1.5.
        const f32 k = w / static_cast<f32>(a.u32_T);
        a.st_Matrix.t_Translation.x += e.st_Translation.x * k;
        a.st_Matrix.t_Translation.y += e.st_Translation.y * k;
        a.st_Matrix.t_Translation.z += e.st_Translation.z * k;
      }
      if ((e.u16_Flags & SKL_kMorphRotation) != 0) {
        MTH_tt_Matrix44 r;
        // A rotation is scaled by blending from the identity towards it, then multiplied onto
        // those before it. The slot order therefore matters for rotations, though not for the
        // summed translations.
        MTH_Matrix44Blend(&r, &identity, &e.st_Rotation, w / static_cast<f32>(a.u32_R));
        MTH_tt_Matrix44 product;
        MTH_Matrix44Mul(&product, &a.st_Matrix.t_Rotation, &r);
        // Resets the last row so that the product goes in as a pure rotation; translations are
        // summed separately above.
        product.m30 = product.m31 = product.m32 = 0.0f;
        product.m33 = 1.0f;
        MTH_TrMatrixSetRotation(&a.st_Matrix, &product);
      }
    }
  }
  for (u32 c = 0; c < mu16_ChannelCount && c < kChannels; ++c) {
    Acc& a = acc[c];
    if (a.b_Met == 0 || a.po_Bone == nullptr) continue;
    // Entries may name any channel, but only bones flagged for morphing are changed. These are the
    // same bones that ReinitMorphBones resets.
    if ((u16_GetModelBoneFlagsByChannel(mpst_Model, static_cast<u16>(c)) & SKL_kBoneMorph) == 0) continue;
    const MTH_tt_TrMatrix* local = a.po_Bone->pt_GetMatrixLocal();
    if (local == nullptr) continue;
    MTH_tt_TrMatrix result;
    // The morph is the left factor, so it acts in the bone's own space before the local matrix is
    // applied.
    MTH_TrMatrixMul(&result, &a.st_Matrix, local);
    a.po_Bone->SetLocalMatrix(&result);
  }
}

void SKL::ApplyMorph() {
  // The bones go back to their initial matrices first. The morph is multiplied onto the local
  // matrix, so without this it would pile up with every call.
  ReinitMorphBones();
  ApplyMorphChannel();
}

// ---- Joints and script-set state.

void SKL::ApplyJoints() {
  constexpr u16 kConstraintType = 26;
  for (const SKL_tt_BoneInstance& b : mast_Bones) {
    if (b.po_Bone == nullptr) continue;
    for (u32 n = 0; MDF* joint = b.po_Bone->po_ModifierGetByType(kConstraintType, n); ++n) joint->Apply();
  }
}

SKL::JointQuery SKL::mpfn_JointQuery = nullptr;

void SKL::RecomputeListOfJointsToDrive() {
  constexpr u16 kConstraintType = 26;
  constexpr u8 kJointKind = 1;
  // Does nothing until DriveModeSet or a load marks the list. The mark is cleared even when joints
  // are not driven, and the old list then stays as it is.
  if ((mu32_Control & SKL_kControlJointsDirty) == 0) return;
  mu32_Control &= ~SKL_kControlJointsDirty;
  if ((mu32_Control & SKL_kControlJointsDriven) == 0) return;
  mapv_JointsToDrive.clear();
  if (mpfn_JointQuery == nullptr) return;
  for (u32 r = 1; r < mast_Bones.size(); ++r) {
    OBJ* bone = mast_Bones[r].po_Bone;
    if (bone == nullptr || bone->mu8_Spare != kJointKind) continue;
    for (u32 n = 0; MDF* joint = bone->po_ModifierGetByType(kConstraintType, n); ++n) {
      OBJ* linked = nullptr;
      void* record = mpfn_JointQuery(joint, &linked);
      // A joint is kept when it links to nothing or to another bone of the same kind; a link to
      // anything else rules it out.
      if (record == nullptr || (linked != nullptr && linked->mu8_Spare != kJointKind)) continue;
      // Grows by five records at a time instead of the vector's own, larger steps.
      if (mapv_JointsToDrive.size() == mapv_JointsToDrive.capacity())
        mapv_JointsToDrive.reserve(mapv_JointsToDrive.size() + 5);
      mapv_JointsToDrive.push_back(record);
    }
  }
}

void SKL::DriveModeSet(u32 mode) {
  // Joints are applied once before the mode changes. Mode 3 stops the driving, every other value
  // starts it, and the list is rebuilt at the next recompute.
  ApplyJoints();
  mu32_Control |= SKL_kControlJointsDirty;
  if (mode == 3)
    mu32_Control &= ~SKL_kControlJointsDriven;
  else
    mu32_Control |= SKL_kControlJointsDriven;
}

void SKL::AnimTuningBlend(u8 value) {
  for (u32 r = 2; r < mast_Bones.size(); ++r)
    if (mast_Bones[r].po_Bone != nullptr) mast_Bones[r].po_Bone->mu8_AnimTuningBlend = value;
}

void SKL::SetBVCorner(u32 max, const MTH_tt_Vector3& corner) {
  if (mpo_BoundsInstance == nullptr || mpo_BoundsInstance->mpo_BV == nullptr) return;
  MTH_tt_Box box;
  // The current box is read back so that the corner not being set survives the rebuild.
  mpo_BoundsInstance->mpo_BV->ToOOBox(box);
  (max != 0 ? box.t_Max : box.t_Min) = corner;
  mpo_BoundsInstance->mpo_BV->Build(box);
}

// ---- Virtual operations.

u32 SKL::u32_GetAbleFlags() {
  u32 flags = 0x90;
  for (const SKL_tt_BoneInstance& b : mast_Bones)
    if (b.po_Bone != nullptr) flags |= b.po_Bone->u32_GetAbleFlags();
  return flags;
}

void SKL::Apply() {
  for (const SKL_tt_BoneInstance& b : mast_Bones)
    if (b.po_Bone != nullptr && (b.po_Bone->mu32_Control & 0x1) != 0) b.po_Bone->Apply();
}

void SKL::ApplyAlways() {
  if (mpst_Model == nullptr) return;
  // Morphing changes the bones' local matrices, so it runs before the gizmo matrices, which are
  // made from the global ones.
  if (mpst_Morph != nullptr) ApplyMorph();
  ComputeGizmosMatrix();
  for (const SKL_tt_BoneInstance& b : mast_Bones)
    if (b.po_Bone != nullptr && (b.po_Bone->mu32_Control & 0x400000) != 0) b.po_Bone->ApplyAlways();
}

void SKL::UpdateDisplayMatrix() {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr) return;
  K3D_GraphicInstance::SetMatrix(mpo_BoundsInstance, owner->pt_GetMatrix(0, 1));
  K3D_ShadowInstance::SetMatrix(mpo_ShadowInstance, owner->pt_GetMatrix(0, 1));
}

void SKL::UpdateRenderState(u8 mode) {
  UpdateDisplayMatrix();
  if (mpst_Model == nullptr) return;
  // Bones are refreshed first, because shadows join only when their bone is rendered. The 0 passed
  // to ComputeShadowInstance matters: a nonzero value could make it call this method again.
  if (mode == 2) {
    for (u32 c = 0; c < mu16_ChannelCount; ++c)
      if (OBJ* bone = mapo_BonesByChannel[c]) bone->UpdateRenderState(1);
    ComputeShadowInstance(0);
  }
  // Linked into the owner's sectors while it is drawn and the skeleton
  // renders its current state; unlinked otherwise. A world owner has no
  // sector list of its own: such a skeleton is unlinked.
  OBJ* owner = po_GetOwnerObject();
  const u32 drawn = (mu32_Control & MDF_kControlWorldOwned) != 0 ||
                    (owner != nullptr && (owner->mu32_Status & OBJ_kStatusRendered) != 0);
  const bool linked = drawn && (mu32_Control & MDF_kControlRender) != 0 && owner != nullptr;
  auto link = [&](K3D_GraphicInstance* instance) {
    if (linked)
      K3D_Scene::RegisterInstanceVisibility(instance, owner->mau16_Sectors, owner->mu8_SectorCount);
    else
      K3D_Scene::RegisterInstanceVisibility(instance, nullptr, 0);
  };
  link(mpo_BoundsInstance);
  if (mpo_ShadowInstance != nullptr) link(mpo_ShadowInstance);
}

BV_BoundingVolume* SKL::po_UpdateBVChange(BV_BoundingVolume* volume) {
  // The volume is handed to the bones, but what is returned is always the skeleton's own bounds,
  // or null without them.
  for (u32 c = 0; c < mu16_ChannelCount; ++c)
    if (OBJ* bone = mapo_BonesByChannel[c]) bone->UpdateBVChange(volume);
  return mpo_BoundsInstance != nullptr ? mpo_BoundsInstance->mpo_BV : nullptr;
}

void SKL::PropagateSecto(u16* sectors, u8 count) {
  for (u32 c = 0; c < mu16_ChannelCount; ++c)
    if (OBJ* bone = mapo_BonesByChannel[c]) bone->PropagateSecto(sectors, count);
}

u32 SKL::b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* query) {
  u32 hit = 0;
  for (const SKL_tt_BoneInstance& b : mast_Bones) {
    if (b.po_Bone == nullptr || (b.po_Bone->mu32_Control & OBJ_kControlNoRayCast) != 0) continue;
    if (b.po_Bone->b_RayCast(origin, direction, query) == 0) continue;
    // A first-hit query ends at the first bone that reports one; otherwise all eligible bones are
    // tested with the same query.
    if ((query->u32_QueryFlags & ViD_kRayCastFirstHit) != 0) return 1;
    hit = 1;
  }
  return hit;
}

void SKL::ChangeControlApply(u32 on, u32 fromSectors) {
  if (mpst_Model == nullptr) return;
  for (u32 c = 0; c < mu16_ChannelCount; ++c) {
    OBJ* bone = mapo_BonesByChannel[c];
    if (bone == nullptr) continue;
    if (fromSectors != 0) {
      // The status bit has the opposite sense of `on`. Switching on clears it, and the bone is
      // told (1, 1) only if it was set before; a repeated call changes nothing and is not passed
      // on.
      const u32 before = bone->mu32_Status & OBJ_kStatusOutOfSectors;
      if (on != 0)
        bone->mu32_Status &= ~OBJ_kStatusOutOfSectors;
      else
        bone->mu32_Status |= OBJ_kStatusOutOfSectors;
      const u32 after = bone->mu32_Status & OBJ_kStatusOutOfSectors;
      if (after != before) bone->ChangeControlApply(after == 0 ? 1 : 0, 1);
    } else {
      const u32 before = bone->mu32_Control & OBJ_kControlApplyEnabled;
      // A bone is enabled only if it wants to be applied at all; otherwise its enabled bit is
      // cleared even when `on` is set.
      if (on != 0 && (bone->mu32_Control & OBJ_kControlApply) != 0)
        bone->mu32_Control |= OBJ_kControlApplyEnabled;
      else
        bone->mu32_Control &= ~OBJ_kControlApplyEnabled;
      const u32 after = bone->mu32_Control & OBJ_kControlApplyEnabled;
      if (after != before) bone->ChangeControlApply(after != 0 ? 1 : 0, 0);
    }
  }
}

void SKL::ChangeControlRender(u32 on) {
  MDF::ChangeControlRender(on);
  for (u32 c = 0; c < mu16_ChannelCount; ++c)
    if (OBJ* bone = mapo_BonesByChannel[c]) bone->UpdateInheritRenderFlag();
}

void SKL::AfterReinitPass() {
  MDF::Reinit();
  for (u32 c = 0; c < mu16_ChannelCount; ++c)
    if (OBJ* bone = mapo_BonesByChannel[c]) bone->AfterReinitPass();
}

void SKL::Reinit() {
  MDF::Reinit();
  if (mpst_Model == nullptr) return;
  ReinitMorph();
  for (u32 c = 0; c < mu16_ChannelCount; ++c)
    if (OBJ* bone = mapo_BonesByChannel[c]) {
      bone->Reinit();
      bone->mu8_AnimTuningBlend = 0;
    }
  // Comes after the bones' own Reinit so that their placement relative to the owner has the last
  // word. The gizmos follow at the end, as they are computed from these positions.
  SetInitPosAllBones();
  if (OBJ* owner = po_GetOwnerObject()) owner->mu32_Status |= OBJ_kStatusBonesApplyAlways;
  mu32_Control &= ~SKL_kControlReinitPending;
  ReinitGizmos();
}

void SKL::AfterLoading() {
  if (mpst_Model == nullptr) return;
  // The model is sorted before the instance is made: instance ranks copy the model's, and a later
  // sort would break the pairing.
  AfterLoadingSkn(mpst_Model);
  MakeInstance();
  OBJ::ReinitPass();
}

void SKL::CleanIfOld() {
  if (mpst_Model == nullptr) return;
  for (const SKL_tt_BoneModel& b : mpst_Model->ast_Bones)
    if (b.po_Bone != nullptr) b.po_Bone->CleanIfOld();
}

u32 SKL::b_GetAABox(MTH_tt_Box* box, u32 renderedOnly) {
  if (mu16_ChannelCount == 0) return 0;
  // When every channel slot is empty the box stays inverted and the result is 0, so the box is
  // usable only after a nonzero return.
  StartBox(box);
  u32 any = 0;
  for (u32 c = 0; c < mu16_ChannelCount; ++c) {
    OBJ* bone = mapo_BonesByChannel[c];
    if (bone == nullptr) continue;
    MTH_tt_Box one;
    bone->GetAABox(&one, renderedOnly);
    MTH_BoxMerge(box, &one);
    any = 1;
  }
  return any;
}

u32 SKL::b_GetOOBox(MTH_tt_Box* box) {
  OBJ* owner = po_GetOwnerObject();
  if (mu16_ChannelCount == 0 || owner == nullptr) return 0;
  StartBox(box);
  MTH_tt_TrMatrix inverse;
  MTH_TrMatrixInvert(&inverse, owner->pt_GetMatrix(0, 1));
  u32 any = 0;
  for (u32 c = 0; c < mu16_ChannelCount; ++c) {
    OBJ* bone = mapo_BonesByChannel[c];
    if (bone == nullptr) continue;
    MTH_tt_Box local;
    bone->GetOOBox(&local);
    const MTH_tt_TrMatrix* global = bone->pt_GetMatrix(0, 1);
    MTH_tt_Box one;
    MTH_tt_Vector3 p;
    MTH_TrMatrixVertex3Transform(&p, global, &local.t_Min);
    MTH_TrMatrixVertex3Transform(&one.t_Min, &inverse, &p);
    MTH_TrMatrixVertex3Transform(&p, global, &local.t_Max);
    MTH_TrMatrixVertex3Transform(&one.t_Max, &inverse, &p);
    one.t_Center = {0, 0, 0};
    MTH_tt_Box ordered;
    // Turning a corner pair can swap its coordinates: x values of 3 and -1 are put back in order
    // as -1 and 3 before the merge.
    ordered.t_Min = {std::min(one.t_Min.x, one.t_Max.x), std::min(one.t_Min.y, one.t_Max.y),
                     std::min(one.t_Min.z, one.t_Max.z)};
    ordered.t_Max = {std::max(one.t_Min.x, one.t_Max.x), std::max(one.t_Min.y, one.t_Max.y),
                     std::max(one.t_Min.z, one.t_Max.z)};
    MTH_BoxMerge(box, &ordered);
    any = 1;
  }
  return any;
}

MDF* SKL::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  SKL* copy = spo_GetNewSKLInstance(owner, reuse);
  if (copy == nullptr) return nullptr;
  copy->mpst_Model = mpst_Model;
  // The copy shares the model instead of duplicating it, so the extra reference is taken before
  // the copy uses it. DestroyModel gives it back.
  if (mpst_Model != nullptr) LOA_AddRefToAddress(mpst_Model, 1);
  Duplicate(owner, copy, mode);
  if (mpo_BoundsInstance != nullptr && copy->mpo_BoundsInstance != nullptr)
    K3D_GraphicInstance::SetBV(copy->mpo_BoundsInstance, mpo_BoundsInstance->mpo_BV);
  if (copy->mpst_Model != nullptr) copy->MakeInstance();
  std::memcpy(copy->mau8_LODThresholds, mau8_LODThresholds, sizeof(mau8_LODThresholds));
  // The copy gets new track lists for the same levels; their contents are not carried over.
  for (u32 l = 0; l < SKL_kLODLevels; ++l)
    if (mapst_LODTracks[l] != nullptr) copy->mapst_LODTracks[l] = std::make_unique<SKL_tt_LODTrackList>();
  return copy;
}

void SKL::Destroy(u32 free, u32 keep) {
  // Other holders keep the skeleton alive; only the last one gets past this line.
  if (b_CheckLastReference(this, keep) == 0) return;
  if (keep == 0) MDF::Destroy(1, 0);
  OBJ* owner = po_GetOwnerObject();
  for (const SKL_tt_BoneInstance& b : mast_Bones) {
    if (b.po_Bone == nullptr) continue;
    // A running countdown of the owner is handed to the bones before they are destroyed, so they
    // follow its timing.
    if (owner != nullptr && owner->mu16_DestroyCountdown != 0) b.po_Bone->mu16_DestroyCountdown = owner->mu16_DestroyCountdown;
    b.po_Bone->Destroy(keep, 0);
  }
  mast_Bones.clear();
  if (keep == 0) {
    for (auto& set : mau8_Played) set.clear();
    mpst_Morph = nullptr;
  }
  // The instance bones are gone by now, so the model they were copied from can be released. It is
  // deleted only if this was its last user.
  DestroyModel(mpst_Model, keep, this);
  if (keep == 0) {
    delete mpo_Gizmos;
    mpo_Gizmos = nullptr;
    mau8_GizmoMap.clear();
    mapv_JointsToDrive = {};
    for (auto& list : mapst_LODTracks) list = nullptr;
    mapo_BonesByChannel.clear();
    mau32_CurrentShape.clear();
    mu16_ChannelCount = 0;
    DestroyBasicShadow();
    delete mpo_BoundsInstance;
    // Nulled because the destructor deletes the same pointers again when `free` is set.
    mpo_BoundsInstance = nullptr;
  }
  if (free != 0) delete this;
}
