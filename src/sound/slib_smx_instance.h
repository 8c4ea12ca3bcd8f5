// Scene-mix instances (kind 5) and microphone instances (kind 6). Each fades
// its file in and out along the file's curves. While it plays, a scene-mix
// instance pushes its categories into the library's scene mix with the
// file's priority and the faded volume; a microphone instance pushes its
// entries into the scene mix's microphone slots with the faded gain.
//
// Fade states: 0 off, 1 fading in, 2 on, 3 fading out. A stop with a
// fade-out curve fades out first (play state 3, stopping); without one it
// ends at once. Both play no voice of their own: they derive from the PC
// voice class only so that one instance list type serves every kind.
#pragma once

#include <memory>
#include <vector>

#include "sound/slib_aux.h"
#include "sound/slib_instance.h"
#include "sound/slib_modulator.h"

class SLib_smx;
class SLib_mic;
class SLib_aux;
struct MTH_tt_Curve;

constexpr u32 SLib_kFadeOff = 0;
constexpr u32 SLib_kFadeIn = 1;
constexpr u32 SLib_kFadeOn = 2;
constexpr u32 SLib_kFadeOut = 3;
constexpr u32 SLib_kSceneMixPriorityFlag = 0x2000;

// What both kinds share: the fade state and time, the gain, and the stop
// that fades out along a curve or ends at once.
class SLib_fade_instance : public SLib_instance_S {
 public:
  void Play(u32 loop) override;
  u32 b_IsPlaying() override { return mu32_FadeState != SLib_kFadeOff; }
  u32 u32_GetPlayState() override { return b_IsPlaying(); }
  void PauseVoices() override {}
  void ResumeVoices() override {}

  u32 mu32_FadeState = SLib_kFadeOff;
  f32 mf32_FadeTime = 0.0f;
  f32 mf32_Gain = 0.0f;

 protected:
  // Unless already stopping or stopped: with a fade-out curve the fade-out
  // begins (play state 3), else the instance ends. 0 when it did nothing.
  u32 b_StopFading(const MTH_tt_Curve* fadeOut);
};

// The bindings of one of a scene mix's four effects: the instance's own
// copy of the effect and one modulator state per runnable modulator of it,
// each writing its output into the copy.
struct SLib_tt_SmxBindings {
  std::unique_ptr<SLib_aux> pt_Effect;
  std::vector<SLib_tt_ModulatorState> at_States;
};

class SLib_smx_instance : public SLib_fade_instance {
 public:
  // Bindings get the start event.
  void Play(u32 loop) override;
  // Unless already stopping or stopped: leaves the four aux slots, the
  // bindings get the activate event, then the fade-out or the end.
  void Stop() override;
  // The file's duration, -1 when it has none.
  f32 f32_GetDuration() override;
  void AccumulateFrame(SLib* library) override;
  // Every binding whose modulator id is `parameter` is switched on (value
  // not 0) or off.
  void NoOperation(u32 parameter, u32 value) override;
  u32 b_Setup(SLib* library, SLib_file* file) override;
  // The bindings go, then the base release.
  void Release() override;

  // The effect of slot i (0-3) the library's effect slot uses: the
  // instance's own copy when the effect has bindings, else the file's.
  const SLib_aux* pt_GetEffect(u32 i) const;
  SLib_smx* po_Smx() const;

  i32 mi32_Level = SLib_kSilence;
  f32 mf32_Remaining = 0.0f;
  SLib_tt_SmxBindings mat_Bindings[4];

 private:
  void BindingEvent(u32 event);
};

class SLib_mic_instance : public SLib_fade_instance {
 public:
  void Stop() override;
  f32 f32_GetDuration() override { return -1.0f; }
  void AccumulateFrame(SLib* library) override;
  u32 b_Setup(SLib* library, SLib_file* file) override;

  SLib_mic* po_Mic() const;
};
