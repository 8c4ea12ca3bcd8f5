// Auxiliary effect slots: each frame the playing scene mixes offer effects
// for the four slots with a priority and a weight; a slot takes the highest
// priority, averages the effects offered at it, and moves its effect towards
// the result: a cross-fade of parameters (morph) when the type stays, or a
// fade-out, a switch of type and a fade-in when it changes. Without any
// offer the slot falls back to the base scene mix's effect, and keeps its
// last effect when that has none.
//
// The slot logic is here; its three outputs (slot volume, effect type,
// effect parameters) are the subclass's. Nothing is sent unless it changed.
// Main thread only.
#pragma once

#include <memory>

#include "sound/slib_aux.h"

class SLib;
class SLib_smx;
class SLib_smx_instance;
struct MTH_tt_Curve;

constexpr u32 SLib_kAuxDirtyType = 0x1;
constexpr u32 SLib_kAuxDirtyParameters = 0x2;
constexpr u32 SLib_kAuxDirtyVolume = 0x4;
constexpr u32 SLib_kAuxSlotTypes = 13;
// A weight at or below this is no offer.
constexpr f32 SLib_kAuxLeastWeight = 0.00001f;

class SLib_aux_slot {
 public:
  SLib_aux_slot() = default;
  virtual ~SLib_aux_slot();
  SLib_aux_slot(const SLib_aux_slot&) = delete;
  SLib_aux_slot& operator=(const SLib_aux_slot&) = delete;

  // Index and the thirteen accumulators (each with its type's defaults);
  // the base mix's transition curve copied when it has one.
  virtual u32 b_Init(SLib* library, i32 index);
  // Effects and accumulators go; the fade level becomes silence. Nothing is
  // sent.
  virtual void Release();
  // Once per frame after every scene mix offered: the target, the
  // transition step, then the outputs that changed.
  virtual void Update(SLib* library);
  virtual void SetVolume(i32 level) = 0;
  virtual void SetEffectType(i32 type) = 0;
  // (1 - x) x A + x x B is the effect to send.
  virtual void SetParameters(const SLib_aux& a, const SLib_aux& b, f32 x) = 0;

  // Start of frame: no offer yet.
  void BeginFrame();
  // A playing scene-mix instance's offer for this slot (its gain as weight;
  // its file the source of the transition when it has a transition curve).
  void AddContribution(const SLib_smx_instance* instance);
  // An offer: the effect, its file's priority and the weight; `source` the
  // file whose transition curve the change uses (null: none).
  void AddEffect(u32 priority, f32 weight, const SLib_aux* effect, const SLib_smx* source);
  // A scene-mix instance that stops leaves the slot: the slot no longer
  // names its file as the source of a transition.
  void Leave(const SLib_smx_instance* instance);
  // The base mix (the scene file the library's mix holds; tests may set it
  // here instead) and its effect for this slot.
  const SLib_smx* pt_BaseMix(SLib* library) const;
  const SLib_aux* pt_BaseEffect(SLib* library) const;

  enum Step : u32 { kStepNone, kStepFadeIn, kStepFadeOut, kStepSwitch, kStepMorph };

  i32 mi32_Index = -1;
  u32 mu32_Dirty = 0;
  i32 mi32_FadeLevel = -10000;
  i32 mi32_EffectLevel = -10000;
  // The transition curve (an owned copy) and its abscissa per second.
  MTH_tt_Curve* mpt_Curve = nullptr;
  f32 mf32_CurveScale = 1.0f;
  f32 mf32_Morph = 1.0f;
  f32 mf32_Fade = 0.0f;
  f32 mf32_Time = 0.0f;
  std::unique_ptr<SLib_aux> mpt_Current;
  std::unique_ptr<SLib_aux> mpt_Next;
  u32 mu32_BestPriority = 0;
  i32 mi32_ChosenType = -1;
  u32 mau32_Count[SLib_kAuxSlotTypes] = {};
  f32 maf32_Weight[SLib_kAuxSlotTypes] = {};
  const SLib_smx* mapo_Source[SLib_kAuxSlotTypes] = {};
  // The source of this frame's target (null: none).
  const SLib_smx* mpo_TargetSource = nullptr;
  std::unique_ptr<SLib_aux> mapt_Accumulators[SLib_kAuxSlotTypes];
  Step me_Step = kStepNone;
  // Set by tests (and by a library without a scene file): the base effect
  // and the base mix.
  const SLib_aux* mpt_BaseOverride = nullptr;
  const SLib_smx* mpo_BaseMixOverride = nullptr;

 private:
  // The curve and scale of a new transition: from the source file, else
  // from the base mix.
  void TakeTransition(SLib* library, const SLib_smx* source);
  void SetCurve(const MTH_tt_Curve* curve);
  void RunStep(f32 dt);
  f32 f32_CurveAt(f32 time) const;
};
