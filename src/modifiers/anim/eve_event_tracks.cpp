#include "modifiers/anim/eve_event_tracks.h"

#include <cstring>
#include <limits>

EVE::EVE()
    : mpst_ObjArray(nullptr),
      mpst_ListTracks(nullptr),
      mst_Params{nullptr, 0},
      mpst_Labels(nullptr),
      mu32_LabelCount(0),
      mu32_ExtraKeyCount(0),
      mpst_ExtraKeys(nullptr) {
  SetType(kEngineType);
}

u32 EVE::b_VidInit() { return 1; }

void EVE::CloseEffects() {}

void* EVE::p_Callback_LoadTrl(LOA_tt_Ref*) { return nullptr; }
void EVE::AfterLoadingTrl(EVE_tt_ListTracks*) {}
void EVE::DestroyTrl(EVE_tt_ListTracks*) {}


u16 EVE::u16_GetFrameOfEventTrl(const EVE_tt_Track* track, u16 i) {
  if (track->p_Events == nullptr) return 0;
  if (i >= track->u16_EventCount) return 0xFFFF;
  u16 frame;
  std::memcpy(&frame, static_cast<const u8*>(track->p_Events) + static_cast<u32>(i) * track->u16_EventStride, 2);
  return frame;
}

u16 EVE::u16_GetDelayOfEventTrl(const EVE_tt_Track* track, u16 i) {
  if (track->p_Events == nullptr) return 0;
  if (static_cast<u32>(i) + 1 == track->u16_EventCount) return 0;
  const u16 f0 = u16_GetFrameOfEventTrl(track, i);
  const u16 f1 = u16_GetFrameOfEventTrl(track, static_cast<u16>(i + 1));
  return static_cast<u16>(f1 - f0);
}

// Both operands are exact in single precision, so one IEEE single division
// gives the single nearest to the exact quotient.
f32 EVE::f32_FrameToTimeTrl(u16 frame, u16 rate) { return static_cast<f32>(frame) / static_cast<f32>(rate); }

f32 EVE::f32_GetDelayOfEventTrl(const EVE_tt_ListTracks* list, const EVE_tt_Track* track, u16 i) {
  const u16 delay = u16_GetDelayOfEventTrl(track, i);
  const u16 rate = list->u8_FramesPerSecond;
  if (rate == 0) return std::numeric_limits<f32>::infinity();
  return f32_FrameToTimeTrl(delay, rate);
}

void EVE_AnimEvaluator::Release() {}
