// Auxiliary effect slots: choosing the target and the transitions.

#include "sound/slib_aux_slot.h"

#include <algorithm>
#include <cmath>

#include "math/stored/math_curves.h"
#include "sound/slib_file_kinds.h"
#include "sound/slib_mix.h"
#include "sound/slib_parts.h"
#include "sound/slib_smx_instance.h"
#include "sound/slib_sound.h"

// Turns a frame's offers into one target effect and moves the slot's own copy towards it over
// several frames. BeginFrame must come first, then the offers, then one Update. AddEffect gathers
// offers in one accumulator per effect type; Update takes the chosen accumulator or the base
// effect as target, starts a transition when it differs, and lets RunStep advance the step
// machine. The fade, morph and dirty bits that RunStep leaves decide which outputs Update calls.
// Current and next effects are duplicates, so they outlive the accumulators' reset.
SLib_aux_slot::~SLib_aux_slot() { Release(); }

u32 SLib_aux_slot::b_Init(SLib* library, i32 index) {
  mi32_Index = index;
  for (u32 t = 0; t < SLib_kAuxSlotTypes; ++t) mapt_Accumulators[t].reset(SLib_aux_pt_Create(static_cast<i32>(t)));
  const SLib_smx* base = pt_BaseMix(library);
  if (base != nullptr && base->mpt_Transition != nullptr) SetCurve(base->mpt_Transition);
  return 1;
}

// The old copy is freed before the new one is made, so the argument must not be the slot's own
// mpt_Curve.
void SLib_aux_slot::SetCurve(const MTH_tt_Curve* curve) {
  MTH_CurveFree(mpt_Curve);
  mpt_Curve = MTH_pt_CurveDuplicate(curve);
}

// The dirty bits set here only record the change; the next Update of an initialised slot zeroes
// them before it sends anything.
void SLib_aux_slot::Release() {
  if (mi32_FadeLevel != SLib_kLevelSilence) {
    mi32_FadeLevel = SLib_kLevelSilence;
    mu32_Dirty |= SLib_kAuxDirtyVolume;
  }
  if (mpt_Current != nullptr) mu32_Dirty |= SLib_kAuxDirtyType;
  mpt_Current.reset();
  mpt_Next.reset();
  SetCurve(nullptr);
  for (auto& accumulator : mapt_Accumulators) accumulator.reset();
}

void SLib_aux_slot::BeginFrame() {
  mu32_BestPriority = 0;
  mi32_ChosenType = -1;
  for (u32 t = 0; t < SLib_kAuxSlotTypes; ++t) {
    mau32_Count[t] = 0;
    maf32_Weight[t] = 0.0f;
    mapo_Source[t] = nullptr;
    if (mapt_Accumulators[t] != nullptr) mapt_Accumulators[t]->Clear();
  }
}

void SLib_aux_slot::AddContribution(const SLib_smx_instance* instance) {
  if (mi32_Index < 0 || instance == nullptr) return;
  const SLib_smx* smx = instance->po_Smx();
  if (smx == nullptr) return;
  // A file without a curve is passed as null, which makes TakeTransition fall back to the base
  // mix.
  AddEffect(smx->mu32_Priority, instance->mf32_Gain, instance->pt_GetEffect(static_cast<u32>(mi32_Index)),
            smx->mpt_Transition != nullptr ? smx : nullptr);
}

// The match is by file, not by instance: when two instances share a file, one leaving drops the
// source for both.
void SLib_aux_slot::Leave(const SLib_smx_instance* instance) {
  if (mi32_Index < 0 || instance == nullptr || instance->po_Smx() == nullptr) return;
  for (const SLib_smx*& source : mapo_Source)
    if (source == instance->po_Smx()) source = nullptr;
  if (mpo_TargetSource == instance->po_Smx()) mpo_TargetSource = nullptr;
}

void SLib_aux_slot::AddEffect(u32 priority, f32 weight, const SLib_aux* effect, const SLib_smx* source) {
  if (mi32_Index < 0 || effect == nullptr) return;
  f32 w = weight < 0.0f ? -weight : weight;
  // Written as a negated test so that a NaN weight is rejected too.
  if (!(w > SLib_kAuxLeastWeight)) return;
  const i32 type = effect->mi32_Type;
  if (type < 0 || type >= static_cast<i32>(SLib_kAuxSlotTypes) || mapt_Accumulators[type] == nullptr) return;
  w = std::min(w, 1.0f);
  SLib_aux& accumulator = *mapt_Accumulators[type];
  // Only a priority above the best so far chooses the type, so ties keep the first type and
  // priority 0 never chooses one.
  if (priority > mu32_BestPriority) {
    mu32_BestPriority = priority;
    mi32_ChosenType = type;
    mau32_Count[type] = 1;
    maf32_Weight[type] = w;
    mapo_Source[type] = source;
    accumulator.Copy(*effect);
  } else if (priority == mu32_BestPriority) {
    // The first offer was copied unweighted, so the second one applies the first's weight; after
    // that the accumulator already holds a weighted sum and is kept at 1. Levels -1000 at weight
    // 0.5 and -400 at 1.0 give -900, with a weight sum of 1.5.
    accumulator.Blend(mau32_Count[type] != 1 ? 1.0f : maf32_Weight[type], accumulator, w, *effect);
    maf32_Weight[type] += w;
    mau32_Count[type] += 1;
    // A mixture belongs to no single file, so its transition comes from the base mix.
    mapo_Source[type] = nullptr;
  }
}

const SLib_smx* SLib_aux_slot::pt_BaseMix(SLib* library) const {
  if (mpo_BaseMixOverride != nullptr) return mpo_BaseMixOverride;
  if (library == nullptr || library->mpo_Mix == nullptr) return nullptr;
  return library->mpo_Mix->po_GetSceneFile();
}

const SLib_aux* SLib_aux_slot::pt_BaseEffect(SLib* library) const {
  if (mpt_BaseOverride != nullptr) return mpt_BaseOverride;
  const SLib_smx* scene = pt_BaseMix(library);
  return scene != nullptr && mi32_Index >= 0 && mi32_Index < 4 ? scene->mapt_Effects[mi32_Index].get() : nullptr;
}

// The source's curve (else the base mix's) over its transition time, 0
// meaning the curve's own length: the curve is read at elapsed time x
// scale. Without either the slot's curve stays; without a curve every step
// moves 0.1 a frame.
void SLib_aux_slot::TakeTransition(SLib* library, const SLib_smx* source) {
  const SLib_smx* from = source != nullptr ? source : pt_BaseMix(library);
  f32 duration = 0.0f;
  if (from != nullptr) {
    SetCurve(from->mpt_Transition);
    if (mpt_Curve != nullptr) duration = from->mf32_TransitionTime != 0.0f ? from->mf32_TransitionTime : mpt_Curve->f32_MaxX;
  }
  // With a curve ending at 2 and a transition time of 4, the scale is 0.5, so the curve's end is
  // read at time 4. A zero duration gives 1 and avoids the division.
  mf32_CurveScale = duration != 0.0f && mpt_Curve != nullptr ? mpt_Curve->f32_MaxX / duration : 1.0f;
}

f32 SLib_aux_slot::f32_CurveAt(f32 time) const { return MTH_f32_CurveGetValue(mpt_Curve, time * mf32_CurveScale); }

void SLib_aux_slot::RunStep(f32 dt) {
  switch (me_Step) {
    case kStepFadeIn:
      // The curve is read before time advances. It must reach 1 for a fade or morph to end;
      // without a curve, a step takes about ten frames whatever dt is.
      mf32_Fade = mpt_Curve != nullptr ? f32_CurveAt(mf32_Time) : mf32_Fade + 0.1f;
      mu32_Dirty |= SLib_kAuxDirtyVolume;
      mf32_Time += dt;
      if (mf32_Fade >= 1.0f) {
        mf32_Fade = 1.0f;
        me_Step = kStepNone;
      }
      break;
    case kStepFadeOut:
      mf32_Fade = mpt_Curve != nullptr ? 1.0f - f32_CurveAt(mf32_Time) : mf32_Fade - 0.1f;
      mu32_Dirty |= SLib_kAuxDirtyVolume;
      mf32_Time += dt;
      if (mf32_Fade <= 0.0f) {
        mf32_Fade = 0.0f;
        mf32_Time = 0.0f;
        me_Step = kStepSwitch;
      }
      break;
    case kStepSwitch:
      mf32_Fade = 0.0f;
      mu32_Dirty |= SLib_kAuxDirtyVolume;
      // Time is 0 when the fade-out ends, so the effect is swapped while the fade is 0; once time
      // has advanced, a later frame starts the fade-in.
      if (mf32_Time < 1e-7f) {
        mpt_Current = std::move(mpt_Next);
        mu32_Dirty |= SLib_kAuxDirtyType;
        mf32_Time += dt;
      } else {
        me_Step = kStepFadeIn;
        mf32_Time = dt;
      }
      break;
    case kStepMorph:
      mf32_Morph = mpt_Curve != nullptr ? f32_CurveAt(mf32_Time) : mf32_Morph + 0.1f;
      mu32_Dirty |= SLib_kAuxDirtyParameters;
      mf32_Time += dt;
      if (mf32_Morph >= 1.0f) {
        mf32_Morph = 0.0f;
        // The parameters bit set above makes Update send the finished effect once more, now as the
        // current one.
        mpt_Current = std::move(mpt_Next);
        me_Step = kStepNone;
      }
      break;
    case kStepNone: break;
  }
}

void SLib_aux_slot::Update(SLib* library) {
  if (mi32_Index < 0) return;
  mu32_Dirty = 0;
  const SLib_aux* target = nullptr;
  mpo_TargetSource = nullptr;
  if (mi32_ChosenType < 0) {
    target = pt_BaseEffect(library);
  } else {
    SLib_aux& accumulator = *mapt_Accumulators[mi32_ChosenType];
    // Turns the weighted sum into an average: -900 / 1.5 = -600. A lone offer was copied whole and
    // needs no division. This works in place, so a second Update without BeginFrame would divide
    // again.
    if (mau32_Count[mi32_ChosenType] > 1)
      accumulator.Blend(1.0f / maf32_Weight[mi32_ChosenType], accumulator, 0.0f, accumulator);
    target = &accumulator;
    mpo_TargetSource = mapo_Source[mi32_ChosenType];
  }
  if (target != nullptr) {
    if (mpt_Current == nullptr) {
      mpt_Current.reset(target->pt_Duplicate());
      mu32_Dirty |= SLib_kAuxDirtyType | SLib_kAuxDirtyParameters | SLib_kAuxDirtyVolume;
      me_Step = kStepFadeIn;
      TakeTransition(library, mpo_TargetSource);
      mf32_Morph = 0.0f;
      mf32_Fade = 0.0f;
      mf32_Time = 0.0f;
    } else if (!mpt_Current->b_IsEqual(*target) && (mpt_Next == nullptr || !mpt_Next->b_IsEqual(*target))) {
      // Reached only for a target that differs from the current effect and from any pending one,
      // so a steady target does not restart its transition every frame.
      if (mpt_Next != nullptr) {
        // A morph under way: the point it reached is the new start. A
        // fade-out or switch under way leaves the current effect as it is.
        if (me_Step == kStepMorph) {
          mpt_Current->Blend(1.0f - mf32_Morph, *mpt_Current, mf32_Morph, *mpt_Next);
          mu32_Dirty |= SLib_kAuxDirtyParameters;
        }
        // Copy ignores an effect of another kind, so a pending effect of the wrong type must be
        // dropped and duplicated afresh.
        if (mpt_Next->mi32_Type != target->mi32_Type) mpt_Next.reset();
      }
      if (mpt_Next == nullptr) mpt_Next.reset(target->pt_Duplicate());
      else mpt_Next->Copy(*target);
      mf32_Time = 0.0f;
      mf32_Morph = 0.0f;
      mf32_Fade = 1.0f;
      me_Step = mpt_Next->mi32_Type == mpt_Current->mi32_Type ? kStepMorph : kStepFadeOut;
      TakeTransition(library, mpo_TargetSource);
    }
  }
  RunStep(library != nullptr ? library->mf32_FrameTime : 1.0f / 60.0f);

  if (mpt_Current == nullptr) {
    if (mi32_FadeLevel != SLib_kLevelSilence) mu32_Dirty |= SLib_kAuxDirtyVolume;
    if (mi32_EffectLevel != SLib_kLevelSilence) mu32_Dirty |= SLib_kAuxDirtyVolume;
    mi32_FadeLevel = mi32_EffectLevel = SLib_kLevelSilence;
    if (mu32_Dirty & SLib_kAuxDirtyVolume) SetVolume(SLib_kLevelSilence);
    return;
  }
  const i32 lc = mpt_Current->i32_GetLevel();
  i32 level = lc;
  // The level goes out through SetVolume, so it is morphed here: from -1000 to -400 at 0.25 gives
  // -850.
  if (mpt_Next != nullptr && me_Step == kStepMorph)
    level = SLib_i32_RoundHalfUp(static_cast<f64>(lc) + static_cast<f64>(mpt_Next->i32_GetLevel() - lc) * mf32_Morph);
  level = std::clamp(level, SLib_kLevelSilence, 0);
  if (level != mi32_EffectLevel) {
    mi32_EffectLevel = level;
    mu32_Dirty |= SLib_kAuxDirtyVolume;
  }
  const i32 fade = SLib_i32_GainToLevel(mf32_Fade);
  if (fade != mi32_FadeLevel) {
    mi32_FadeLevel = fade;
    mu32_Dirty |= SLib_kAuxDirtyVolume;
  }
  // Clamped again because two low levels can add up to less than silence.
  if (mu32_Dirty & SLib_kAuxDirtyVolume) SetVolume(std::clamp(mi32_FadeLevel + mi32_EffectLevel, SLib_kLevelSilence, 0));
  if (mu32_Dirty & SLib_kAuxDirtyType) SetEffectType(mpt_Current->mi32_Type);
  // A new type also needs its parameters, sent after the type; the switch step sets only the type
  // and volume bits.
  if (mu32_Dirty & (SLib_kAuxDirtyType | SLib_kAuxDirtyParameters)) {
    if (me_Step == kStepMorph && mpt_Next != nullptr)
      SetParameters(*mpt_Current, *mpt_Next, mf32_Morph);
    else
      SetParameters(*mpt_Current, *mpt_Current, 0.0f);
  }
}
