/*
 * Applies three timed camera effects, each worked out afresh from the target's transform at that
 * moment. An apply first records its arguments, then picks its target (an engine view's camera or
 * the event's object), computes a rotation and, for the shake, a position, and hands them to one
 * shared write-back that refuses values that are not finite. Rumble and shake draw their random
 * variation at the first apply and hold it until the state is reset. SCN_InstallHooks has to run
 * before the event modifier can reach these orders through its operation table.
 */
#include "modifiers/scene/cam_orders.h"

#include <cmath>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "math/math_matrix44.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "math/stored/math_curves.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/anim/skl_skeleton.h"
#include "platform/sys/address32.h"
#include "platform/sys/random.h"
#include "sound/slib_sound.h"
#include "visual/k3d_camera.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

constexpr f32 kCamPi = 3.14159265358979f;
constexpr f32 kCamTwoPi = 2.0f * kCamPi;
constexpr f32 kCamDegree = kCamPi / 180.0f;
// The shake's attack, in seconds.
constexpr f32 kCamAttack = 0.05f;

// What an apply works on: the event's object or a view's camera, with the
// transform it starts from.
struct CAM_tt_Target {
  // After CAM_b_Target succeeds exactly one of the two pointers is set, and CAM_WriteBack chooses
  // its path by po_Object.
  OBJ* po_Object = nullptr;
  K3D_BasicCamera* pt_Camera = nullptr;
  MTH_tt_TrMatrix st_Matrix{};
};

// The target of an order: the event's object when `object` is set (none
// without one), else the camera of the view.
bool CAM_b_Target(bool object, const EVE_tt_Param* param, u16 view, CAM_tt_Target* target) {
  if (object) {
    OBJ* o = param != nullptr ? param->po_Target : nullptr;
    if (o == nullptr || o->mpst_GlobalMatrix == nullptr) return false;
    target->po_Object = o;
    // A copy is taken, so the order can go on reading the starting transform while it builds the
    // new one.
    target->st_Matrix = *o->pt_GetMatrix(0, 1);
    return true;
  }
  ViD_tt_View* v = ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->pt_GetEngineView(view) : nullptr;
  if (v == nullptr) return false;
  target->pt_Camera = &v->st_Camera;
  target->pt_Camera->ComputeTrMatrix(target->st_Matrix);
  return true;
}

// Tests the nine rotation elements and the translation; the fourth column and row are not looked
// at. A bad value must not reach the target, since the next apply may start from it.
bool CAM_b_Finite(const MTH_tt_Matrix44& m, const MTH_tt_Vector3& t) {
  const f32 v[] = {m.m00, m.m01, m.m02, m.m10, m.m11, m.m12, m.m20, m.m21, m.m22, t.x, t.y, t.z};
  for (const f32 f : v)
    if (!std::isfinite(f)) return false;
  return true;
}

// Writes the rotation (and with `translation` the translation) back to the
// target; nothing when either is not finite.
void CAM_WriteBack(CAM_tt_Target& target, const MTH_tt_Matrix44& rotation, const MTH_tt_Vector3& position,
                   bool translation) {
  // The position is tested even when only the rotation is to be written.
  if (!CAM_b_Finite(rotation, position)) return;
  if (target.po_Object != nullptr) {
    target.po_Object->SetMatrixRotation(&rotation, 1, 0);
    if (translation) target.po_Object->SetMatrixTranslation(&position, 1, 0);
    return;
  }
  // A camera takes a whole matrix, so the rotation is put into the copy from CAM_b_Target; without
  // `translation` the position computed there goes back unchanged.
  MTH_TrMatrixSetRotation(&target.st_Matrix, &rotation);
  if (translation) target.st_Matrix.t_Translation = position;
  target.pt_Camera->SetMatrix(&target.st_Matrix);
}

// Rows lie four floats apart and hold the frame's axes: row 0 is X, row 1 the direction of sight,
// row 2 Z.
MTH_tt_Vector3 CAM_t_Row(const MTH_tt_Matrix44& m, u32 row) {
  const f32* r = &m.m00 + 4 * row;
  return {r[0], r[1], r[2]};
}

// The up vector for a sight d: world Z, or a horizontal axis when d is
// (nearly) vertical.
MTH_tt_Vector3 CAM_t_Up(const MTH_tt_Vector3& d) {
  const MTH_tt_Vector3 up{0.0f, 0.0f, 1.0f};
  // A sight along world Z has no cross product with it, so the frame could not be normalised. The
  // two replacements are chosen so that X comes out as (1, 0, 0) both for straight up and for
  // straight down. The limit catches sights within about 0.03 degrees of vertical.
  const f32 dot = MTH_VecDotProduct_C(&d, &up);
  if (dot > 0.9999999f) return {0.0f, -1.0f, 0.0f};
  if (dot < -0.9999999f) return {0.0f, 1.0f, 0.0f};
  return up;
}

// The frame looking along the unit vector d: X = d x up normalised, Y = d,
// Z = X x d.
void CAM_LookFrame(const MTH_tt_Vector3& d, MTH_tt_Vector3* x, MTH_tt_Vector3* z) {
  const MTH_tt_Vector3 up = CAM_t_Up(d);
  MTH_Vec3CrossProduct(x, &d, &up);
  // The steeper the sight, the shorter d x up becomes, so X needs normalising. Z does not, being
  // the product of two perpendicular unit vectors. For d = (0, 1, 0) this gives X = (1, 0, 0) and
  // Z = (0, 0, 1).
  MTH_Vec3NormalizeEqual(x);
  MTH_Vec3CrossProduct(z, x, &d);
}

f32 CAM_f32_Wrap(f32 x) { return MTH_f32_PositiveModulo(x, kCamTwoPi); }

// Draws around the value by the fraction k: 6 with k = 0.15 gives something from 5.1 to 6.9.
f32 CAM_f32_Vary(f32 value, f32 k) { return value + SLib_f32_RandRange(-value * k, value * k); }

// After a read: reports the order and field cut short, true then.
bool CAM_b_Cut(const char* order, const char* field) {
  // The loaders make several reads before one call here, so the field named in the report may
  // stand for a group of fields.
  if (!LOA_b_ReadFailed()) return false;
  CFG_Report("[CAM]ERR0002: %s order cut short at its %s\n", order, field);
  return true;
}

}  // namespace

// The curve has its own release function, so the owning pointer must not fall back on plain
// delete.
void CAM_tt_CurveFree::operator()(MTH_tt_Curve* curve) const { MTH_CurveFree(curve); }

// ---- The base.

void CAMOrder::Reset(u32 defaults, u32 state) {
  // Both calls are virtual, so the derived class's parameters and drawn values are reset as well.
  if (defaults != 0) SetDefaults();
  if (state != 0) ResetState();
}

void CAMOrder::ResetState() {
  mu32_ApplyCount = 0;
  mf32_LastT1 = 0.0f;
  mf32_LastT2 = 0.0f;
  mu16_LastView = 0;
}

// Each Apply calls this before its own checks, so applies that end up changing nothing are counted
// too.
void CAMOrder::NoteApply(f32 time, f32 duration, u16 view) {
  ++mu32_ApplyCount;
  mf32_LastT1 = time;
  mf32_LastT2 = duration;
  mu16_LastView = view;
}

// ---- Orient-to.

void CAMOrder_OrientTo::SetDefaults() {
  mpo_Aim = nullptr;
  mu32_AimKey = 0;
  mu32_Bone = 0;
  mu32_Frame = 0;
  mt_Offset = {};
  mu8_Blend = 50;
  mpt_BlendCurve.reset();
  mu32_Flags = 0;
}

// Copied field by field because the owned curve rules out the default copy. A field added to the
// class has to be added here as well, or clones silently lose it.
CAMOrder* CAMOrder_OrientTo::po_Clone() const {
  auto* copy = new CAMOrder_OrientTo;
  copy->mu32_ApplyCount = mu32_ApplyCount;
  copy->mf32_LastT1 = mf32_LastT1;
  copy->mf32_LastT2 = mf32_LastT2;
  copy->mu16_LastView = mu16_LastView;
  copy->mpo_Aim = mpo_Aim;
  copy->mu32_AimKey = mu32_AimKey;
  copy->mu32_Bone = mu32_Bone;
  copy->mu32_Frame = mu32_Frame;
  copy->mt_Offset = mt_Offset;
  copy->mu8_Blend = mu8_Blend;
  // Each order frees its own curve, so the clone needs a duplicate and not the same pointer.
  if (mpt_BlendCurve != nullptr) copy->mpt_BlendCurve.reset(MTH_pt_CurveDuplicate(mpt_BlendCurve.get()));
  copy->mu32_Flags = mu32_Flags;
  return copy;
}

void CAMOrder_OrientTo::Apply(EVE_tt_ListParams* params, EVE_tt_Param* param, f32 time, f32 duration, u16 view) {
  NoteApply(time, duration, view);
  // Written as a negated comparison so that a duration that is not a number is turned away too.
  if (!(duration > 0.0f) || mpo_Aim == nullptr) return;
  // An apply exactly at the end is passed over while the playing list still reports a remainder.
  // Scripts pass no list parameters, so for them the end is applied.
  if (time == duration && params != nullptr && params->f32_Remaining != 0.0f) return;
  CAM_tt_Target target;
  if (!CAM_b_Target((mu32_Flags & 1) != 0, param, view, &target)) return;
  const MTH_tt_Matrix44& current = target.st_Matrix.t_Rotation;
  const MTH_tt_Vector3& eye = target.st_Matrix.t_Translation;

  // The roll kept: the angle of the horizon from the level reference about
  // the sight (none when the sight is vertical and the reference vanishes).
  const MTH_tt_Vector3 sight = CAM_t_Row(current, 1), horizon = CAM_t_Row(current, 0);
  const MTH_tt_Vector3 level = std::fabs(sight.y) > 0.9999f ? MTH_tt_Vector3{1.0f, 0.0f, 0.0f}
                                                             : MTH_tt_Vector3{sight.y, -sight.x, 0.0f};
  const f32 roll = level.x * level.x + level.y * level.y > 1e-12f ? MTH_f32_Vec3Angle(&level, &horizon, &sight) : 0.0f;

  // The looked-at object: the aim, or the bone of its skeleton.
  OBJ* looked = mpo_Aim;
  // Bit 31 selects a bone: 0x80000005 means bone 5. Without a skeleton, with a number out of range
  // or with no object for that bone, the aim itself is looked at.
  if ((mu32_Bone & 0x80000000u) != 0) {
    const auto* skl = static_cast<const SKL*>(mpo_Aim->po_ModifierFindByRank(SKL::kEngineType, 0));
    const u32 bone = mu32_Bone & 0xFFFFu;
    if (skl != nullptr && bone < skl->u32_GetBoneCount() && skl->po_GetBoneObjByRank(bone) != nullptr)
      looked = skl->po_GetBoneObjByRank(bone);
  }
  if (looked->mpst_GlobalMatrix == nullptr) return;
  const MTH_tt_TrMatrix* lookedMatrix = looked->pt_GetMatrix(0, 1);
  const MTH_tt_Vector3& at = lookedMatrix->t_Translation;
  MTH_tt_Vector3 point = at;
  if (mu32_Frame == 1) {
    // The offset goes through the whole matrix, so the point turns and moves with the looked-at
    // object.
    MTH_TrMatrixVertex3Transform(&point, lookedMatrix, &mt_Offset);
  } else if (mu32_Frame == 2) {
    // The offset is measured along the line of sight (y), to its side (x) and upwards (z). With
    // the eye at the origin, the aim at (0, 10, 0) and an offset of (1, 0, 2), the point is (1,
    // 10, 2).
    MTH_tt_Vector3 d, x, z;
    MTH_Vec3Sub(&d, &at, &eye);
    MTH_Vec3NormalizeEqual(&d);
    CAM_LookFrame(d, &x, &z);
    const MTH_tt_Vector3& o = mt_Offset;
    point = {at.x + o.x * x.x + o.y * d.x + o.z * z.x, at.y + o.x * x.y + o.y * d.y + o.z * z.y,
             at.z + o.x * x.z + o.y * d.z + o.z * z.z};
  }

  // The rotation looking at the point, rolled as the camera was; nothing
  // when the camera stands at the point.
  MTH_tt_Vector3 d, x, z;
  MTH_Vec3Sub(&d, &point, &eye);
  if (MTH_f32_Vec3Sqr(&d) < 1e-12f) return;
  MTH_Vec3NormalizeEqual(&d);
  CAM_LookFrame(d, &x, &z);
  // The axes go in as rows, in the order CAM_t_Row reads them back.
  MTH_tt_Matrix44 aimed{x.x, x.y, x.z, 0.0f, d.x, d.y, d.z, 0.0f, z.x, z.y, z.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  // Local Y is the sight, so putting the roll back does not move the aim off centre.
  MTH_Matrix44RotateAroundLocalYAxis(&aimed, roll);

  MTH_tt_Matrix44 result = aimed;
  if (mu8_Blend != 0) {
    // The fraction of the blend that has passed: with a duration of 4 and a blend of 50, time 1
    // gives 0.5 and time 2 gives 1. Beyond 1 the full aim is used. The blend starts from the
    // target's present rotation, not from the one it had when the order began.
    f32 f = time * 100.0f / (duration * static_cast<f32>(mu8_Blend));
    if (f <= 1.0f) {
      if (mpt_BlendCurve != nullptr) f = MTH_f32_CurveGetValue(mpt_BlendCurve.get(), f);
      MTH_Matrix44Blend(&result, &current, &aimed, f);
    }
  }
  // The eye is passed only for the finite test; an orient order does not move its target.
  CAM_WriteBack(target, result, eye, false);
}

char* CAMOrder_OrientTo::pu32_Load(char* cursor) {
  constexpr const char* kName = "orient";
  const u32 version = LOA_u32_Read(&cursor, LOA_kModeAlways);
  mu32_AimKey = LOA_u32_Read(&cursor, LOA_kModeAlways);
  mpo_Aim = nullptr;
  if (CAM_b_Cut(kName, "aim key")) return nullptr;
  // Version 1 records have no bone word; 0 looks at the aim itself.
  mu32_Bone = version >= 2 ? LOA_u32_Read(&cursor, LOA_kModeAlways) : 0;
  mu32_Frame = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (CAM_b_Cut(kName, "bone and frame kind")) return nullptr;
  // Version 1 stores the offset even for frame kind 0, so it has to be read there to keep the
  // cursor in step with the fields that follow.
  mt_Offset = mu32_Frame != 0 || version < 2 ? LOA_tReadValue<MTH_tt_Vector3>(&cursor, LOA_kModeAlways)
                                              : MTH_tt_Vector3{};
  mu8_Blend = LOA_u8_Read(&cursor, LOA_kModeAlways);
  if (CAM_b_Cut(kName, "offset and blend")) return nullptr;
  const u32 curve = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (CAM_b_Cut(kName, "curve flag")) return nullptr;
  // Dropped before the flag is looked at, so that loading a record without a curve does not keep
  // an earlier one.
  mpt_BlendCurve.reset();
  if (curve != 0) {
    mpt_BlendCurve.reset(MTH_pt_CurveLoadFromBuffer(&cursor));
    if (mpt_BlendCurve == nullptr) {
      CFG_Report("[CAM]ERR0002: orient order cut short at its blend curve\n");
      return nullptr;
    }
  }
  mu32_Flags = version >= 3 ? LOA_u32_Read(&cursor, LOA_kModeAlways) : 0;
  return CAM_b_Cut(kName, "flags") ? nullptr : cursor;
}

void CAMOrder_OrientTo::Resolve(u32 parameter) {
  if (ViD_gpo_Engine == nullptr) return;
  // Resolving rewrites the word it is given, so a copy is passed and the stored key stays
  // available for another resolve.
  u32 word = mu32_AimKey;
  ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &word, parameter);
  sys::Ptr32<OBJ> aim;
  aim.SetRaw(word);
  mpo_Aim = aim.get();
}

// ---- Rumble.

void CAMOrder_Rumble::SetDefaults() {
  // Only parameters are set here. Values already drawn stay in use until ResetState raises the
  // first-apply flag again.
  mu32_Begin = 20;
  mu32_End = 20;
  const f32 frequency[3] = {6.0f, 3.0f, 7.0f}, amplitude[3] = {0.15f, 0.2f, 0.25f};
  for (u32 i = 0; i < 3; ++i) {
    maf_Frequency[i] = frequency[i];
    maf_Amplitude[i] = amplitude[i];
  }
  mu32_Random = 15;
  mu32_Noise = 40;
  mu32_Flags = 0;
}

void CAMOrder_Rumble::ResetState() {
  CAMOrder::ResetState();
  mu32_FirstApply = 1;
}

void CAMOrder_Rumble::Apply(EVE_tt_ListParams*, EVE_tt_Param* param, f32 time, f32 duration, u16 view) {
  NoteApply(time, duration, view);
  if (!(duration > 0.0f) || duration < time) return;
  CAM_tt_Target target;
  if (!CAM_b_Target((mu32_Flags & 1) != 0, param, view, &target)) return;
  const f32 p = time / duration;
  // Drawn once and then kept: drawing at each apply would make the motion jump instead of swing.
  // The draw waits until a target has been found, so an apply without one does not use it up.
  if (mu32_FirstApply != 0) {
    mu32_FirstApply = 0;
    const f32 k = static_cast<f32>(mu32_Random) / 100.0f;
    // Multiplying by the duration turns cycles per second into cycles over the order, to be used
    // with the progress p. A frequency of 6 over 2 seconds gives 12 cycles, so p = 0.25 is 3
    // cycles in. The duration of the first apply stays built in.
    for (u32 i = 0; i < 3; ++i) maf_EffFrequency[i] = duration * CAM_f32_Vary(maf_Frequency[i], k);
    for (u32 i = 0; i < 3; ++i) maf_EffAmplitude[i] = CAM_f32_Vary(maf_Amplitude[i], k);
    for (u32 i = 0; i < 3; ++i)
      maf_Phase[i] = static_cast<f32>(sys::i32_Rand()) / static_cast<f32>(sys::kRandMax) * kCamTwoPi;
  }
  f32 angle[3];
  const f32 noise = static_cast<f32>(mu32_Noise) / 100.0f;
  // Each axis sums a slow sine with its drawn phase and one five times as fast, weighted by the
  // noise. With a noise of 40 the sum stays within 1.4 times the amplitude.
  for (u32 i = 0; i < 3; ++i) {
    const f32 c = maf_EffFrequency[i] * p;
    const f32 amplitude = maf_EffAmplitude[i] * kCamDegree;
    angle[i] = MTH_f32_OptSin(CAM_f32_Wrap(maf_Phase[i] + c * kCamTwoPi)) * amplitude +
               MTH_f32_OptSin(CAM_f32_Wrap(c * 5.0f * kCamTwoPi)) * amplitude * noise;
  }
  f32 envelope = 1.0f;
  // With begin and end at 20, p = 0.1 and p = 0.9 both give 0.5. For times from 0 to the duration
  // a zero begin or end never reaches its division, since p is neither below 0 nor above 1. Where
  // the two fades overlap, the fade-in wins.
  if (static_cast<f32>(mu32_Begin) / 100.0f > p)
    envelope = p * 100.0f / static_cast<f32>(mu32_Begin);
  else if (p > static_cast<f32>(100 - static_cast<i32>(mu32_End)) / 100.0f)
    envelope = (1.0f - p) * 100.0f / static_cast<f32>(mu32_End);
  MTH_tt_Matrix44 rotation = target.st_Matrix.t_Rotation;
  // Each turn is about the axes left by the one before, so changing the order of the three changes
  // the result.
  MTH_Matrix44RotateAroundLocalXAxis(&rotation, angle[0] * envelope);
  MTH_Matrix44RotateAroundLocalYAxis(&rotation, angle[1] * envelope);
  MTH_Matrix44RotateAroundLocalZAxis(&rotation, angle[2] * envelope);
  CAM_WriteBack(target, rotation, target.st_Matrix.t_Translation, false);
}

char* CAMOrder_Rumble::pu32_Load(char* cursor) {
  constexpr const char* kName = "rumble";
  const u32 version = LOA_u32_Read(&cursor, LOA_kModeAlways);
  mu32_Begin = LOA_u32_Read(&cursor, LOA_kModeAlways);
  mu32_End = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (CAM_b_Cut(kName, "begin and end")) return nullptr;
  for (f32& f : maf_Frequency) f = LOA_f32_Read(&cursor, LOA_kModeAlways);
  for (f32& a : maf_Amplitude) a = LOA_f32_Read(&cursor, LOA_kModeAlways);
  if (CAM_b_Cut(kName, "frequencies and amplitudes")) return nullptr;
  mu32_Random = LOA_u32_Read(&cursor, LOA_kModeAlways);
  mu32_Noise = LOA_u32_Read(&cursor, LOA_kModeAlways);
  mu32_Flags = version >= 2 ? LOA_u32_Read(&cursor, LOA_kModeAlways) : 0;
  if (CAM_b_Cut(kName, "random, noise and flags")) return nullptr;
  // Makes the next apply draw from the parameters just read and not go on with older values.
  ResetState();
  return cursor;
}

// ---- Shake.

void CAMOrder_Shake::SetDefaults() {
  mu32_Flags = kMove | kPitch | kYaw | kRoll;
  mt_Axis = {0.0f, 0.0f, -1.0f};
  const f32 frequency[4] = {3.0f, 2.0f, 2.0f, 2.0f}, amplitude[4] = {0.25f, 2.5f, 3.0f, 2.5f};
  for (u32 i = 0; i < 4; ++i) {
    maf_Frequency[i] = frequency[i];
    maf_Amplitude[i] = amplitude[i];
  }
  mu32_Random = 20;
}

void CAMOrder_Shake::ResetState() {
  CAMOrder::ResetState();
  mu32_FirstApply = 1;
}

void CAMOrder_Shake::Apply(EVE_tt_ListParams*, EVE_tt_Param* param, f32 time, f32 duration, u16 view) {
  NoteApply(time, duration, view);
  if (!(duration > 0.0f) || duration < time) return;
  CAM_tt_Target target;
  if (!CAM_b_Target((mu32_Flags & kObject) != 0, param, view, &target)) return;
  if (mu32_FirstApply != 0) {
    mu32_FirstApply = 0;
    const f32 k = static_cast<f32>(mu32_Random) / 100.0f;
    // The variation is added to each component, not scaled by it, so the zero components vary too:
    // with a random of 20 the axis (0, 0, -1) gets x and y within 0.2 of 0 and z from -1.2 to
    // -0.8.
    mt_JitterAxis = {mt_Axis.x + SLib_f32_RandRange(-k, k), mt_Axis.y + SLib_f32_RandRange(-k, k),
                     mt_Axis.z + SLib_f32_RandRange(-k, k)};
    for (u32 j = 0; j < 4; ++j) maf_EffFrequency[j] = duration * CAM_f32_Vary(maf_Frequency[j], k);
    for (u32 j = 0; j < 4; ++j) maf_EffAmplitude[j] = CAM_f32_Vary(maf_Amplitude[j], k);
  }
  MTH_tt_Matrix44 rotation = target.st_Matrix.t_Rotation;
  MTH_tt_Vector3 position = target.st_Matrix.t_Translation;
  MTH_tt_Vector3 d;
  // The axis is turned by the target's rotation before the shake alters it. Normalising removes
  // the length the variation gave it, so the amplitude alone sets the distance.
  MTH_Matrix44Vec3Transform(&d, &rotation, &mt_JitterAxis);
  MTH_Vec3NormalizeEqual(&d);
  const f32* f = maf_EffFrequency;
  const f32* a = maf_EffAmplitude;
  const auto move = [&](f32 by) { position = {position.x + d.x * by, position.y + d.y * by, position.z + d.z * by}; };
  // The attack raises move and pitch in a straight line; yaw and roll wait for the decay. At 0.025
  // seconds g is 0.5, and the move ends at its full amplitude, where the decay's cosine takes it
  // up.
  if (time < kCamAttack) {
    const f32 g = time / kCamAttack;
    if ((mu32_Flags & kMove) != 0) move(g * a[0]);
    if ((mu32_Flags & kPitch) != 0) MTH_Matrix44RotateAroundLocalXAxis(&rotation, -(g * kCamDegree * a[1]));
  } else {
    // A duration within the attack ends the decay at once.
    const f32 g = duration > kCamAttack ? (time - kCamAttack) / (duration - kCamAttack) : 1.0f;
    // What is left of the decay, from 1 down to 0; it scales each motion, so the target comes to
    // rest at the end. A frequency of 3 over a duration of 2 gives 6 cycles across the decay.
    const f32 w = 1.0f - g;
    if ((mu32_Flags & kMove) != 0) move(MTH_f32_OptCos(CAM_f32_Wrap(g * f[0] * kCamTwoPi)) * w * w * a[0]);
    if ((mu32_Flags & kRoll) != 0)
      MTH_Matrix44RotateAroundLocalZAxis(&rotation,
                                         MTH_f32_OptSin(CAM_f32_Wrap(w * f[3] * kCamTwoPi)) * a[3] * w * kCamDegree);
    // Pitch has only the first three quarters of the decay; l runs from 1 to 0 over them, so it
    // has died away when the condition stops it.
    if ((mu32_Flags & kPitch) != 0 && w > 0.25f) {
      const f32 l = (w - 0.25f) / 0.75f;
      MTH_Matrix44RotateAroundLocalXAxis(
          &rotation, -MTH_f32_OptCos(CAM_f32_Wrap(l * f[1] * kCamTwoPi)) * l * l * kCamDegree * a[1]);
    }
    // Yaw joins after the first quarter. Its sine starts from 0 there, so it comes in without a
    // jump. At w = 0.375, l is 0.5 and the amplitude is scaled by 0.25 * 0.375, about 0.09.
    if ((mu32_Flags & kYaw) != 0 && w < 0.75f) {
      const f32 l = w / 0.75f;
      MTH_Matrix44RotateAroundLocalYAxis(
          &rotation, MTH_f32_OptSin(CAM_f32_Wrap((1.0f - l) * f[2] * kCamTwoPi)) * l * l * w * kCamDegree * a[2]);
    }
  }
  CAM_WriteBack(target, rotation, position, true);
}

char* CAMOrder_Shake::pu32_Load(char* cursor) {
  constexpr const char* kName = "shake";
  // The version is read only to move the cursor past it.
  LOA_u32_Read(&cursor, LOA_kModeAlways);
  mu32_Flags = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (CAM_b_Cut(kName, "flags")) return nullptr;
  mt_Axis = LOA_tReadValue<MTH_tt_Vector3>(&cursor, LOA_kModeAlways);
  if (CAM_b_Cut(kName, "axis")) return nullptr;
  for (f32& f : maf_Frequency) f = LOA_f32_Read(&cursor, LOA_kModeAlways);
  for (f32& a : maf_Amplitude) a = LOA_f32_Read(&cursor, LOA_kModeAlways);
  if (CAM_b_Cut(kName, "frequencies and amplitudes")) return nullptr;
  mu32_Random = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (CAM_b_Cut(kName, "random")) return nullptr;
  ResetState();
  return cursor;
}

// The event modifier creates camera orders; their classes live here, above
// it, so its creation function is defined with them. The new order's
// parameters are set by a following Reset or load.
CAMOrder* EVE::CameraOrderEvent_CreateOrder(u32 kind) {
  // An unknown kind gives null, which the caller has to expect.
  switch (kind) {
    case CAM_kOrderOrientTo: return new CAMOrder_OrientTo;
    case CAM_kOrderRumble: return new CAMOrder_Rumble;
    case CAM_kOrderShake: return new CAMOrder_Shake;
    default: return nullptr;
  }
}

void SCN_InstallHooks() {
  // The event modifier calls orders through these pointers, so it needs no knowledge of the order
  // classes.
  EVE_tt_CameraOrderOps& ops = EVE::mst_CameraOrderOps;
  ops.pfn_Create = &EVE::CameraOrderEvent_CreateOrder;
  ops.pfn_Load = [](CAMOrder* order, char* cursor) { return order->pu32_Load(cursor); };
  ops.pfn_Resolve = [](CAMOrder* order, u32 parameter) { order->Resolve(parameter); };
  ops.pfn_Reset = [](CAMOrder* order, u32 defaults, u32 state) { order->Reset(defaults, state); };
  ops.pfn_Apply = [](CAMOrder* order, EVE_tt_ListParams* params, EVE_tt_Param* param, f32 time, f32 duration,
                     u16 view) { order->Apply(params, param, time, duration, view); };
  ops.pfn_Delete = [](CAMOrder* order) { delete order; };
  ops.pfn_GetCurve = [](const CAMOrder* order) -> MTH_tt_Curve* {
    // Only an orient order has a curve; the others, and a null order, give null. The order keeps
    // ownership, so the pointer is good only until its curve is replaced or the order is deleted.
    const auto* orient = dynamic_cast<const CAMOrder_OrientTo*>(order);
    return orient != nullptr ? orient->mpt_BlendCurve.get() : nullptr;
  };
}
