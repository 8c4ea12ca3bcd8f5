/*
 * Moves the display's current points in place, by sine waves or by a displacement curve on each
 * selected axis. A modifier gets its settings from b_Read or po_Duplicate, and Apply uses them at
 * draw time. Apply first advances time and phases by the step GOM_f32_FrameStep returns, then
 * evaluates the curves or the constants they replace, and last walks the points with an optional
 * weight from colour alpha. Curves are shared between duplicates by reference count, and Destroy
 * gives the references back.
 */
#include "visual/gom_sinus.h"

#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "math/math_vectors.h"
#include "math/stored/math_curves.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual_instance.h"

namespace {
constexpr u32 kNewestSinusVersion = 4;
constexpr f32 kSinusTwoPi = 6.28318530717958647692f;
// Display draw-infos bit: the current colours are already prepared.
constexpr u32 kSinusInfosColorsReady = 0x40000;

// The angle is reduced by whole turns before the sine, because the phases in Apply keep
// accumulating with time.
f32 f32_SinusWave(f32 angle) { return MTH_f32_OptSin(MTH_f32_PositiveModulo(angle, kSinusTwoPi)); }

// Any index other than 0 or 1 gives z, so callers stay within 0 to 2 and take a remainder by 3
// when they step to another axis.
f32& SinusAxis(MTH_tt_Vector3& v, u32 a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

// The colours the weights come from (null: none), with room for `points`.
const u32* pu32_SinusColors(const GOM_sinus& sinus, u32 points) {
  K3D_S* d = K3D_gpo_Display;
  K3D_geometric* owner = sinus.mpo_Owner;
  if (sinus.mu8_ColorSource == 0) {
    // The current colours are read only after this preparation, which is skipped when the mask bit
    // shows it as done.
    if (owner != nullptr && (d->u32_GetDrawInfosMask() & kSinusInfosColorsReady) == 0) owner->InitRLI(1);
    return d->mpu32_CurrentColors;
  }
  const K3D_VisualInstance* instance = d->mpo_CurrentVisualInstance;
  if (owner == nullptr || instance == nullptr || sinus.mu8_ColorSource > 2) return nullptr;
  // Sources 1 and 2 become selections 0 and 1. A negative selection, or one past the owner's sets,
  // yields no weights, and Apply then moves the points at full strength.
  const i32 index = instance->mai32_RLISelected[sinus.mu8_ColorSource - 1];
  if (index < 0 || static_cast<u32>(index) >= owner->mo_RLI.size()) return nullptr;
  const K3D_geometric_tt_RLI_& set = owner->mo_RLI[static_cast<u32>(index)];
  // A set with fewer colours than points (one per light point) gives no
  // weights rather than reading past it.
  return set.u32_GetCount() >= points ? set.mo_Colours.data() : nullptr;
}
}  // namespace

// Lets a deformer be applied several times in a frame while its clock moves once: the first call
// takes the step and stores the frame number, later calls get 0. Modifiers sharing one variable
// would take steps from each other.
f32 GOM_f32_FrameStep(u32& lastFrame) {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr || d->IsK3DPause() || d->u32_GetFrameCounter() == lastFrame) return 0.0f;
  lastFrame = d->u32_GetFrameCounter();
  return TIM_gf_DT;
}

// The new modifier starts with default parameters, not with those of this one; only the owner is
// set.
GOM* GOM_sinus::po_GetNewInstance(K3D_geometric* owner) const {
  auto* sinus = new GOM_sinus;
  sinus->mpo_Owner = owner;
  return sinus;
}

// Time and last frame number are not copied, so the copy's curves start again from time 0 while
// its phase carries on from the current one.
GOM* GOM_sinus::po_Duplicate() const {
  auto* copy = new GOM_sinus;
  copy->mu32_Flags = mu32_Flags;
  copy->mpo_Owner = mpo_Owner;
  copy->mu8_ColorSource = mu8_ColorSource;
  copy->mst_InitialPhase = mst_InitialPhase;
  copy->mst_Phase = mst_Phase;
  copy->mst_Speed = mst_Speed;
  copy->mst_Amplitude = mst_Amplitude;
  copy->mst_Frequency = mst_Frequency;
  for (u32 a = 0; a < 3; ++a) {
    MTH_tt_Curve* const from[4] = {mapt_AmplitudeCurves[a], mapt_FrequencyCurves[a], mapt_SpeedCurves[a],
                                   mapt_DisplacementCurves[a]};
    MTH_tt_Curve** const to[4] = {&copy->mapt_AmplitudeCurves[a], &copy->mapt_FrequencyCurves[a],
                                  &copy->mapt_SpeedCurves[a], &copy->mapt_DisplacementCurves[a]};
    for (u32 k = 0; k < 4; ++k) {
      *to[k] = from[k];
      // Both modifiers now hold the curve and each Destroy releases it once, so the copy needs a
      // reference of its own.
      if (from[k] != nullptr) LOA_AddRefToAddress(from[k], 1);
    }
  }
  return copy;
}

// The last frame number stays, so a reset after this frame's step does not cause a second step in
// the same frame.
void GOM_sinus::Reinit(K3D_VisualInstance*) {
  mst_Phase = mst_InitialPhase;
  mf32_Time = 0.0f;
}

// The object deletes itself, so it must have been created with new and must not be touched
// afterwards.
void GOM_sinus::Destroy() {
  for (u32 a = 0; a < 3; ++a) {
    MTH_CurveRelease(mapt_AmplitudeCurves[a]);
    MTH_CurveRelease(mapt_FrequencyCurves[a]);
    MTH_CurveRelease(mapt_SpeedCurves[a]);
    MTH_CurveRelease(mapt_DisplacementCurves[a]);
  }
  delete this;
}

u32 GOM_sinus::b_Read(GOM_Reader& r) {
  const u32 version = r.u32_Version("sinus version", kNewestSinusVersion);
  mu32_Flags = r.U32("sinus flags");
  mst_Speed.x = r.F32("sinus speed");
  mst_Amplitude.x = r.F32("sinus amplitude");
  mst_Frequency.x = r.F32("sinus frequency");
  // The first index is the axis, the second the curve kind: amplitude, frequency, speed,
  // displacement. Zero means no curve, which is also what a record too old to store a key leaves
  // here.
  u32 keys[3][4] = {};
  // A version 0 record holds x values only; y and z then keep their defaults of 1 and the initial
  // phase stays 0.
  if (version > 0) {
    mst_Speed.y = r.F32("sinus speed");
    mst_Amplitude.y = r.F32("sinus amplitude");
    mst_Frequency.y = r.F32("sinus frequency");
    mst_Speed.z = r.F32("sinus speed");
    mst_Amplitude.z = r.F32("sinus amplitude");
    mst_Frequency.z = r.F32("sinus frequency");
    mst_InitialPhase.x = r.F32("sinus phase");
    mst_InitialPhase.y = r.F32("sinus phase");
    mst_InitialPhase.z = r.F32("sinus phase");
  }
  if (version >= 2)
    for (u32 a = 0; a < 3; ++a) {
      keys[a][0] = r.U32("sinus amplitude curve");
      keys[a][1] = r.U32("sinus frequency curve");
      keys[a][2] = r.U32("sinus speed curve");
      if (version >= 4) keys[a][3] = r.U32("sinus displacement curve");
    }
  if (version >= 3) {
    mu8_ColorSource = r.U8("sinus colour source");
    if (r.b_Ok() && mu8_ColorSource > 2) return r.b_Fail("sinus colour source", "is not 0, 1 or 2");
  }
  if (!r.b_Ok()) return 0;
  mst_Phase = mst_InitialPhase;
  // Queued last: a refused record frees the modifier, and a queued field
  // would be written after that.
  for (u32 a = 0; a < 3; ++a) {
    // Must list the fields in the same order as the second index of the keys.
    MTH_tt_Curve** const fields[4] = {&mapt_AmplitudeCurves[a], &mapt_FrequencyCurves[a], &mapt_SpeedCurves[a],
                                      &mapt_DisplacementCurves[a]};
    for (u32 k = 0; k < 4; ++k)
      if (keys[a][k] != 0) LOA_MakeFileRef(keys[a][k], fields[k], MTH_p_Callback_LoadCurve, 0, 0);
  }
  return 1;
}

void GOM_sinus::Apply() {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr || !b_Applyable()) return;
  // Zero during a pause or on a repeated call in the frame; the points are still deformed, with
  // the phases standing still.
  const f32 dt = GOM_f32_FrameStep(mu32_LastFrame);
  mf32_Time += dt;
  UseCBVertex();

  f32 amplitude[3], frequency[3], shift[3];
  bool hasShift = false;
  for (u32 a = 0; a < 3; ++a) {
    amplitude[a] = mapt_AmplitudeCurves[a] != nullptr ? MTH_f32_CurveGetValue(mapt_AmplitudeCurves[a], mf32_Time)
                                                       : SinusAxis(mst_Amplitude, a);
    frequency[a] = mapt_FrequencyCurves[a] != nullptr ? MTH_f32_CurveGetValue(mapt_FrequencyCurves[a], mf32_Time)
                                                       : SinusAxis(mst_Frequency, a);
    const f32 speed =
        mapt_SpeedCurves[a] != nullptr ? MTH_f32_CurveGetValue(mapt_SpeedCurves[a], mf32_Time) : SinusAxis(mst_Speed, a);
    // Accumulated rather than computed as speed times time, so a speed curve changes the pace
    // without making the wave jump. Speed 1 and a step of 0.02 add 0.2 to the phase.
    SinusAxis(mst_Phase, a) += speed * 10.0f * dt;
    shift[a] = 0.0f;
    if (mapt_DisplacementCurves[a] != nullptr) {
      shift[a] = MTH_f32_CurveGetValue(mapt_DisplacementCurves[a], mf32_Time);
      hasShift = true;
    }
  }

  const u32 n = d->mu32_CurrentPointCount;
  const u32* colors = (mu32_Flags & kFlagAlphaWeight) != 0 ? pu32_SinusColors(*this, n) : nullptr;
  const bool invert = (mu32_Flags & kFlagInvertWeight) != 0;
  auto* points = const_cast<MTH_tt_Vector3*>(d->mpt_CurrentPoints);
  // Tested after the clock has moved, so a draw without points still advances the animation.
  if (points == nullptr) return;
  for (u32 i = 0; i < n; ++i) {
    f32 w = 1.0f;
    if (colors != nullptr) {
      const u32 alpha = colors[i] >> 24;
      // Without displacement curves the points at the weight's zero end
      // stay where they are.
      if (!hasShift && (invert ? alpha >= 254 : alpha <= 1)) continue;
      // An alpha of 51 gives a weight of 0.2, or 0.8 when inverted.
      w = invert ? 1.0f - static_cast<f32>(alpha) / 255.0f : static_cast<f32>(alpha) / 255.0f;
    }
    // The axes in order, each wave over the point as the earlier axes left it.
    MTH_tt_Vector3& p = points[i];
    for (u32 a = 0; a < 3; ++a) {
      if ((mu32_Flags & (kFlagX << a)) == 0) continue;
      if (mapt_DisplacementCurves[a] != nullptr) {
        // A displacement curve replaces the waves on its axis; amplitude, frequency and phase are
        // not used there.
        SinusAxis(p, a) += shift[a] * w;
        continue;
      }
      const f32 phase = SinusAxis(mst_Phase, a);
      // The other two axes in cyclic order: for y these are z and x.
      const f32 b = SinusAxis(p, (a + 1) % 3), c = SinusAxis(p, (a + 2) % 3);
      // Two sines are added, so the offset can reach twice the weighted amplitude: amplitude 1 and
      // weight 0.2 move a point by up to 0.4.
      SinusAxis(p, a) += amplitude[a] * w * (f32_SinusWave(b * frequency[a] + phase) + f32_SinusWave(c * frequency[a] + phase));
    }
  }
}
