// Scene-mix and microphone instances: fades along the file's curves and the
// contributions to the library's scene mix.

#include "sound/slib_smx_instance.h"

#include <algorithm>
#include <cmath>

#include "math/stored/math_curves.h"
#include "sound/slib_file_kinds.h"
#include "sound/slib_mix.h"
#include "sound/slib_parts.h"
#include "sound/slib_sound.h"

namespace {

// Runs scene mixes and microphone setups as instances that fade in and out and feed the library's
// mix each frame. Play and Stop choose the fade state; AccumulateFrame of each class then steps
// the fade time, reads the curves and does the final base stop when a fade-out ends. Both classes
// stop through b_StopFading, where a stop without a fade-out curve takes effect at once. A scene
// mix also holds copies of effects whose modulators it drives, and these are evaluated before the
// aux slots take its contribution.
i16 i16_FilePriority(u32 priority) { return static_cast<i16>(std::min<u32>(priority, 256)); }

// A curve's value in hundredths of a decibel, rounded.
i32 i32_Hundredths(f32 decibels) { return SLib_i32_Saturate(std::lround(static_cast<f64>(decibels) * 100.0)); }

f32 f32_Clamp01(f32 v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

f32 f32_FrameTime(const SLib* library) { return library != nullptr ? library->mf32_FrameTime : 0.0f; }

// The fade length of a curve: the file's, or the curve's last x when 0.
f32 f32_FadeLength(const MTH_tt_Curve* curve, f32 length) { return length != 0.0f ? length : curve->f32_MaxX; }

// Level of a fade curve at x (finished once x reaches the length); without
// a curve 0 and finished.
i32 i32_FadeLevel(const MTH_tt_Curve* curve, f32 length, f32 x, u32* finished) {
  if (curve == nullptr) {
    *finished = 1;
    return 0;
  }
  const f32 total = f32_FadeLength(curve, length);
  const i32 level = i32_Hundredths(SLib_f32_CurveAtFraction(curve, x, total));
  *finished = x >= total;
  return level;
}

// The linear value of a microphone curve at x (clamped to its keys).
f32 f32_MicGain(const MTH_tt_Curve* curve, f32 x) {
  if (curve == nullptr) return 1.0f;
  // The position is held within the keys: with keys from 0 to 2, an x of 3 reads the value at 2.
  return SLib_f32_LevelToGain(i32_Hundredths(MTH_f32_CurveGetValue(curve, std::clamp(x, curve->f32_MinX, curve->f32_MaxX))));
}

}  // namespace

// ---- Fades.

void SLib_fade_instance::Play(u32 loop) {
  SLib_instance::Play(loop);
  mu32_FadeState = SLib_kFadeIn;
}

u32 SLib_fade_instance::b_StopFading(const MTH_tt_Curve* fadeOut) {
  // A stop during a running fade-out changes nothing, or its time would restart at 0.
  if (mu32_PlayState == SLib_kPlayOther || mu32_PlayState == SLib_kPlayStopped) return 0;
  if (fadeOut != nullptr) {
    mu32_FadeState = SLib_kFadeOut;
    mu32_PlayState = SLib_kPlayOther;
  } else {
    // The base stop is named outright because the derived Stop methods call this function and
    // would recurse.
    SLib_instance::Stop();
    mu32_FadeState = SLib_kFadeOff;
  }
  mf32_FadeTime = 0.0f;
  return 1;
}

// ---- Scene mix.

SLib_smx* SLib_smx_instance::po_Smx() const { return static_cast<SLib_smx*>(mpo_File); }

u32 SLib_smx_instance::b_Setup(SLib*, SLib_file* file) {
  if (file == nullptr || file->mu16_Kind != SLib_kFileSceneMix) return 0;
  const SLib_smx* smx = static_cast<const SLib_smx*>(file);
  // A file priority of 300 is capped to 256 before the flag is added.
  mi16_Priority = static_cast<i16>(i16_FilePriority(smx->mu32_Priority) | SLib_kSceneMixPriorityFlag);
  mi16_PendingPriority = -1;
  mf32_Remaining = smx->mf32_Duration;
  // An effect with runnable modulators gets its own copy, which they drive.
  for (u32 i = 0; i < 4; ++i) {
    SLib_tt_SmxBindings& bindings = mat_Bindings[i];
    // States go before the copy, since they hold pointers to its modulators.
    bindings.at_States.clear();
    bindings.pt_Effect.reset();
    const SLib_aux* effect = smx->mapt_Effects[i].get();
    if (effect == nullptr) continue;
    u32 runnable = 0;
    for (u32 m = 0; m < effect->u32_GetModulatorCount(); ++m) runnable += effect->pt_GetModulator(m)->b_IsRunnable();
    // Without a copy, pt_GetEffect falls back to the file's own effect; this also covers a failed
    // duplicate below.
    if (runnable == 0) continue;
    bindings.pt_Effect.reset(effect->pt_Duplicate());
    if (bindings.pt_Effect == nullptr) continue;
    for (u32 m = 0; m < bindings.pt_Effect->u32_GetModulatorCount(); ++m) {
      const SLib_tt_Modulator* modulator = bindings.pt_Effect->pt_GetModulator(m);
      if (!modulator->b_IsRunnable()) continue;
      SLib_tt_ModulatorState state;
      state.pt_Modulator = modulator;
      bindings.at_States.push_back(state);
    }
  }
  BindingEvent(SLib_kModEventReset);
  mu32_FadeState = SLib_kFadeOff;
  return 1;
}

// Each state gets the event with the effect copy of its own slot; slots without a copy have no
// states and are passed over.
void SLib_smx_instance::BindingEvent(u32 event) {
  for (SLib_tt_SmxBindings& bindings : mat_Bindings)
    for (SLib_tt_ModulatorState& state : bindings.at_States) state.Event(event, this, bindings.pt_Effect.get());
}

void SLib_smx_instance::Play(u32 loop) {
  SLib_instance::Play(loop);
  BindingEvent(SLib_kModEventStart);
  mu32_FadeState = SLib_kFadeIn;
}

// Switches modulators by id: every state whose modulator id equals the parameter is enabled for a
// nonzero value and disabled for 0, in all four effects.
void SLib_smx_instance::NoOperation(u32 parameter, u32 value) {
  for (SLib_tt_SmxBindings& bindings : mat_Bindings)
    for (SLib_tt_ModulatorState& state : bindings.at_States)
      if (state.pt_Modulator != nullptr && state.pt_Modulator->u32_Id == parameter) state.Enable(value != 0);
}

void SLib_smx_instance::Release() {
  for (SLib_tt_SmxBindings& bindings : mat_Bindings) {
    bindings.at_States.clear();
    bindings.pt_Effect.reset();
  }
  SLib_fade_instance::Release();
}

f32 SLib_smx_instance::f32_GetDuration() {
  const SLib_smx* smx = po_Smx();
  // A file duration of 0 means no time limit and is reported as -1.
  return smx != nullptr && smx->mf32_Duration != 0.0f ? smx->mf32_Duration : -1.0f;
}

const SLib_aux* SLib_smx_instance::pt_GetEffect(u32 i) const {
  if (i >= 4) return nullptr;
  if (mat_Bindings[i].pt_Effect != nullptr) return mat_Bindings[i].pt_Effect.get();
  const SLib_smx* smx = po_Smx();
  return smx != nullptr ? smx->mapt_Effects[i].get() : nullptr;
}

void SLib_smx_instance::Stop() {
  if (mu32_PlayState == SLib_kPlayOther || mu32_PlayState == SLib_kPlayStopped) return;
  if (mpo_Lib != nullptr)
    for (SLib_aux_slot_S* slot : mpo_Lib->mapo_AuxSlots)
      if (slot != nullptr) slot->Leave(this);
  BindingEvent(SLib_kModEventActivate);
  const SLib_smx* smx = po_Smx();
  b_StopFading(smx != nullptr ? smx->mpt_FadeOut : nullptr);
  mf32_Remaining = smx != nullptr ? smx->mf32_Duration : 0.0f;
}

void SLib_smx_instance::AccumulateFrame(SLib* library) {
  SLib_instance::AccumulateFrame(library);
  // A stopping mix still passes, since its fade-out has to be computed and mixed.
  if (mu32_PlayState != SLib_kPlayPlaying && mu32_PlayState != SLib_kPlayOther) return;
  const SLib_smx* smx = po_Smx();
  if (smx == nullptr) return;
  const f32 dt = f32_FrameTime(library);
  if (mf32_Remaining != 0.0f) {
    // With 0.05 left and a step of 0.1 the result is -0.05, which is set to 0 and sends the stop
    // command. A duration of 0 from the start means no limit.
    mf32_Remaining -= dt;
    if (mf32_Remaining <= 0.0f) {
      mf32_Remaining = 0.0f;
      SetCommand(SLib_kCmdStop);
    }
  }
  u32 finished = 0;
  switch (mu32_FadeState) {
    case SLib_kFadeOff:
      mf32_FadeTime = 0.0f;
      mi32_Level = i32_FadeLevel(smx->mpt_FadeIn, smx->mf32_FadeInLength, 0.0f, &finished);
      mf32_Gain = 0.0f;
      break;
    case SLib_kFadeIn: {
      // The curves are read before the time advances, so a fade time of 0 gives the start of the
      // curve its own frame.
      mi32_Level = i32_FadeLevel(smx->mpt_FadeIn, smx->mf32_FadeInLength, mf32_FadeTime, &finished);
      mf32_Gain = 1.0f;
      if (smx->mpt_FadeIn != nullptr && smx->mpt_MixCurve != nullptr)
        mf32_Gain = f32_Clamp01(SLib_f32_CurveAtFraction(
            smx->mpt_MixCurve, mf32_FadeTime, f32_FadeLength(smx->mpt_FadeIn, smx->mf32_FadeInLength)));
      mf32_FadeTime += dt;
      // The state changes after the reading, so level 0 and full gain apply from the next frame.
      if (smx->mpt_FadeIn == nullptr || mf32_FadeTime >= f32_FadeLength(smx->mpt_FadeIn, smx->mf32_FadeInLength))
        mu32_FadeState = SLib_kFadeOn;
      break;
    }
    case SLib_kFadeOn:
      mf32_FadeTime = 0.0f;
      mi32_Level = 0;
      mf32_Gain = 1.0f;
      break;
    default: {
      mi32_Level = i32_FadeLevel(smx->mpt_FadeOut, smx->mf32_FadeOutLength, mf32_FadeTime, &finished);
      mf32_Gain = 0.0f;
      // The mix curve is turned round for the way out: a value of 0.25 gives a gain of 0.75.
      // Without both curves the gain is 0 at once.
      if (smx->mpt_FadeOut != nullptr && smx->mpt_MixCurve != nullptr)
        mf32_Gain = f32_Clamp01(1.0f - SLib_f32_CurveAtFraction(smx->mpt_MixCurve, mf32_FadeTime,
                                                                f32_FadeLength(smx->mpt_FadeOut,
                                                                               smx->mf32_FadeOutLength)));
      mf32_FadeTime += dt;
      if (smx->mpt_FadeOut == nullptr ||
          mf32_FadeTime >= f32_FadeLength(smx->mpt_FadeOut, smx->mf32_FadeOutLength)) {
        // The rest of this frame still runs, so the last fade values are still contributed.
        SLib_instance::Stop();
        mu32_FadeState = SLib_kFadeOff;
      }
      break;
    }
  }
  // The gain is taken before the fade level is added, the volume after it. With a frame volume of
  // -200, an offset of -100 and a fade level of -600, the gain uses -300 and the volume -900.
  mf32_Gain *= SLib_f32_LevelToGain(mi32_FrameVolume + mi32_VolumeOffset);
  mi32_FrameVolume = SLib_i32_AddSaturated(mi32_FrameVolume, mi32_Level);
  const f32 volume = SLib_f32_LevelToGain(mi32_FrameVolume + mi32_VolumeOffset);
  if (library == nullptr) return;
  if (library->mpo_Mix != nullptr)
    for (const auto& entry : smx->mt_Mix.apt_Categories)
      if (entry != nullptr) library->mpo_Mix->AddContribution(entry.get(), smx->mu32_Priority, volume, this);
  // Modulators run first so that the slots are given this frame's effect values.
  BindingEvent(SLib_kModEventEvaluate);
  for (u32 i = 0; i < SLib_kAuxSlots; ++i)
    if (pt_GetEffect(i) != nullptr && library->mapo_AuxSlots[i] != nullptr)
      library->mapo_AuxSlots[i]->AddContribution(this);
}

// ---- Microphone configuration.

SLib_mic* SLib_mic_instance::po_Mic() const { return static_cast<SLib_mic*>(mpo_File); }

u32 SLib_mic_instance::b_Setup(SLib*, SLib_file* file) {
  if (file == nullptr || file->mu16_Kind != SLib_kFileMicrophone) return 0;
  mi16_Priority = i16_FilePriority(static_cast<const SLib_mic*>(file)->mu32_Priority);
  mi16_PendingPriority = -1;
  mu32_FadeState = SLib_kFadeOff;
  return 1;
}

void SLib_mic_instance::Stop() {
  const SLib_mic* mic = po_Mic();
  b_StopFading(mic != nullptr ? mic->mpt_FadeOut : nullptr);
}

void SLib_mic_instance::AccumulateFrame(SLib* library) {
  SLib_instance::AccumulateFrame(library);
  const SLib_mic* mic = po_Mic();
  if (mic == nullptr) return;
  const f32 dt = f32_FrameTime(library);
  switch (mu32_FadeState) {
    case SLib_kFadeOff:
      mf32_FadeTime = 0.0f;
      mf32_Gain = f32_MicGain(mic->mpt_FadeIn, 0.0f);
      break;
    case SLib_kFadeIn:
      if (mic->mpt_FadeIn != nullptr) {
        // Unlike in the scene mix, the time advances before the curve is read, and it is capped at
        // the curve's last x.
        mf32_FadeTime += dt;
        if (mf32_FadeTime >= mic->mpt_FadeIn->f32_MaxX) {
          mf32_FadeTime = mic->mpt_FadeIn->f32_MaxX;
          mu32_FadeState = SLib_kFadeOn;
        }
        mf32_Gain = f32_MicGain(mic->mpt_FadeIn, mf32_FadeTime);
      } else {
        mu32_FadeState = SLib_kFadeOn;
        mf32_Gain = 1.0f;
      }
      break;
    case SLib_kFadeOn:
      // Holds the value at which a fade-out begins, so the gain does not jump when one starts.
      mf32_Gain = f32_MicGain(mic->mpt_FadeOut, 0.0f);
      break;
    default:
      if (mic->mpt_FadeOut == nullptr) {
        SetCommand(SLib_kCmdStop);
        mf32_Gain = 0.0f;
        break;
      }
      SetCommand(3);
      mf32_FadeTime += dt;
      if (mf32_FadeTime >= mic->mpt_FadeOut->f32_MaxX) {
        mf32_Gain = f32_MicGain(mic->mpt_FadeOut, mic->mpt_FadeOut->f32_MaxX);
        SLib_instance::Stop();
        mu32_FadeState = SLib_kFadeOff;
        mf32_FadeTime = 0.0f;
        break;
      }
      mf32_Gain = f32_MicGain(mic->mpt_FadeOut, mf32_FadeTime);
      break;
  }
  // The frame volume is replaced by the fade gain, not added to as in the scene mix.
  mi32_FrameVolume = SLib_i32_GainToLevel(mf32_Gain);
  // A paused instance or one waiting to start still contributes.
  const u32 active = b_IsPaused() || mu32_Command == SLib_kCmdStart || b_IsPlaying();
  if (!active || library == nullptr || library->mpo_Mix == nullptr) return;
  for (const SLib_tt_MicroEntry& entry : mic->mt_Config.at_Entries)
    library->mpo_Mix->AddMicrophoneContribution(entry, mf32_Gain, mic->mu32_Priority);
}
