// Value events (a float, a packed colour or a vector handed to a modifier's
// or the engine's value setters, blended between keys) and comment events
// (a stored text the player ignores).

#include <cmath>
#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "math/math_colors.h"
#include "math/math_numeric_utils.h"
#include "math/stored/math_curves.h"
#include "modifiers/anim/eve_events.h"

namespace {

EVE_tt_ValueEvent* pt_Value(const EVE_tt_Track* track, u16 index) {
  return static_cast<EVE_tt_ValueEvent*>(EVE::pt_GetBaseEventTrl(track, index));
}

// Clearing the handle after the free keeps a second destroy of the same event from handing over
// the freed curve again. The base event itself is left alone.
void DestroyValue(EVE_tt_Track*, void* event) {
  auto* e = static_cast<EVE_tt_ValueEvent*>(event);
  MTH_CurveFree(e->pst_Curve.get());
  e->pst_Curve.SetRaw(0);
}

void ReportEvent(const EVE_tt_Track* track, u16 index, const char* fault) {
  CFG_Report("[EVE]ERR0005: Event %u of a track of kind %u refused: %s\n", index, track->u8_Kind, fault);
}

}  // namespace

char* EVE::ValueEvent_pu32_Load(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index, char* cursor, u16* running) {
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  EVE_tt_ValueEvent* event = pt_Value(track, index);
  if (cursor == nullptr || event == nullptr) return nullptr;
  // All three kinds store 12 bytes here: a float or a colour uses the first word, a vector all
  // three.
  LOA_ReadU8Array(reinterpret_cast<u8*>(event->au32_Value), &cursor, 12, LOA_kModeAlways);
  // Cleared before the failure check, so that destroying an event whose value was cut short finds
  // no stale curve word.
  event->pst_Curve.SetRaw(0);
  if (LOA_b_ReadFailed()) {
    ReportEvent(track, index, "value cut short");
    return nullptr;
  }
  if ((event->st_Frame.u16_Flags & EVE_kEventCurve) != 0) {
    MTH_tt_Curve* curve = MTH_pt_CurveLoadFromBuffer(&cursor);
    if (curve == nullptr) {
      // Without a curve the flag must go. If the read itself did not fail, the event stays valid
      // and its time simply runs linearly.
      event->st_Frame.u16_Flags &= static_cast<u16>(~EVE_kEventCurve);
      if (LOA_b_ReadFailed()) {
        ReportEvent(track, index, "time curve cut short");
        return nullptr;
      }
    }
    event->pst_Curve = curve;
  }
  return cursor;
}

void EVE::ValueEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams*,
                          EVE_tt_Param* param) {
  const EVE_tt_ValueEvent* event = pt_Value(track, index);
  if (event == nullptr) return;
  const u16 n = track->u16_EventCount;
  // The last event closes the track in time, so the segment before it ends at the first value.
  // With 4 events, 0 leads to 1, 1 to 2, 2 back to 0, and 3 to itself.
  const u16 next = static_cast<u32>(index) + 2 == n ? 0 : static_cast<u32>(index) + 1 < n ? index + 1 : index;
  const EVE_tt_ValueEvent* to = pt_Value(track, next);
  const f32 duration = f32_GetDelayOfEventTrl(list, track, index);
  // A zero or endless duration gives ratio 0, which holds this event's own value and avoids the
  // division.
  f32 t = duration != 0.0f && std::isfinite(duration) ? param->f32_Time / duration : 0.0f;
  if ((event->st_Frame.u16_Flags & EVE_kEventCurve) != 0 && event->pst_Curve.get() != nullptr) {
    MTH_tt_Curve* curve = event->pst_Curve.get();
    // The input is already a ratio, so both axes of the curve are set to 0..1 before it is
    // evaluated. The play step therefore writes to the curve.
    curve->f32_MinX = 0.0f;
    curve->f32_MaxX = 1.0f;
    curve->f32_MinY = 0.0f;
    curve->f32_MaxY = 1.0f;
    t = MTH_f32_CurveGetValue(curve, t);
  }
  const bool step = (event->st_Frame.u16_Flags & EVE_kEventStep) != 0;
  const u32 id = track->u32_KindWord;
  MDF* modifier = param->po_Modifier;
  switch (track->u8_Kind) {
    case EVE_kKindValueFloat: {
      f32 a, b;
      std::memcpy(&a, &event->au32_Value[0], 4);
      std::memcpy(&b, &to->au32_Value[0], 4);
      const f32 v = step ? a : MTH_f32_FloatBlend(a, b, t);
      // A modifier takes precedence over the engine; with neither, the value is dropped.
      if (modifier != nullptr)
        modifier->IFVSetf(static_cast<i32>(id), v);
      else if (ViD_gpo_Engine != nullptr)
        ViD_gpo_Engine->IFVSetf(id, v);
      return;
    }
    case EVE_kKindValueColour: {
      const u32 v = step ? event->au32_Value[0] : COLOR_u32_Blend(event->au32_Value[0], to->au32_Value[0], t);
      if (modifier != nullptr)
        modifier->IFVSeti(static_cast<i32>(id), static_cast<i32>(v));
      else if (ViD_gpo_Engine != nullptr)
        ViD_gpo_Engine->IFVSeti(id, v);
      return;
    }
    // Whatever is neither float nor colour is played as a vector, so a further kind given this
    // player needs its own case above.
    default: {
      MTH_tt_Vector3 a, b;
      std::memcpy(&a, event->au32_Value, 12);
      std::memcpy(&b, to->au32_Value, 12);
      MTH_tt_Vector3 v = a;
      // With a.x = 2, b.x = 6 and t = 0.25 the result is 2 + 4 * 0.25 = 3. A step event keeps a.
      if (!step) v = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
      // The engine has no vector values: only a modifier takes one.
      if (modifier != nullptr) modifier->IFVSetv(static_cast<i32>(id), &v);
      return;
    }
  }
}

void EVE::ValueEvent_Destroy(EVE_tt_Track* track, u16 index) {
  if (EVE_tt_ValueEvent* event = pt_Value(track, index)) DestroyValue(track, event);
}

char* EVE::CommentEvent_pu32_Load(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index, char* cursor, u16* running) {
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  auto* event = static_cast<EVE_tt_CommentEvent*>(pt_GetBaseEventTrl(track, index));
  if (cursor == nullptr || event == nullptr) return nullptr;
  LOA_ReadCharArray(event->az_Text, &cursor, 128, LOA_kModeAlways);
  // The text may fill all 128 bytes, so its last byte is given up for the terminator. The 8 bytes
  // that follow are read behind it, which moves the cursor 136 bytes past the base event.
  event->az_Text[127] = '\0';
  LOA_ReadU8Array(reinterpret_cast<u8*>(event->az_Text + 128), &cursor, 8, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    ReportEvent(track, index, "comment cut short");
    return nullptr;
  }
  return cursor;
}

namespace {

void PlayValue(EVE_tt_ListTracks* l, EVE_tt_Track* t, u16 i, EVE_tt_ListParams* ps, EVE_tt_Param* p, f32) {
  EVE::ValueEvent_Play(l, t, i, ps, p);
}

}  // namespace

void EVE_InstallValueKinds() {
  // The loop relies on the value kinds being numbered in a row, from float to vector. Comments get
  // just a loader here.
  for (u8 k = EVE_kKindValueFloat; k <= EVE_kKindValueVector; ++k) {
    EVE::mapfn_LoadEvent[k] = &EVE::ValueEvent_pu32_Load;
    EVE::mapfn_PlayEvent[k] = &PlayValue;
    EVE::mapfn_DestroyEvent[k] = &DestroyValue;
  }
  EVE::mapfn_LoadEvent[EVE_kKindComment] = &EVE::CommentEvent_pu32_Load;
}
