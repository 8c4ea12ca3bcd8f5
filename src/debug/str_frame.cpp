// The frame's call: ages the shown strings and segments.

#include "debug/str_debug_strings.h"
#include "debug/str_internal.h"

void STR_OneFrame(f32 dt) {
  STR_tt_State* s = STR_gpt_State;
  if (dt <= 0.0f || s == nullptr || (s->u32_Flags & STR_kStateInitialised) == 0) return;
  for (u32 i = 0; i < s->u16_StringCount; ++i) {
    STR_tt_String& slot = s->pst_Strings[i];
    if ((slot.u32_Flags & STR_kShown) == 0 || slot.f32_Time < 0.0f) continue;
    slot.f32_Time -= dt;
    // Its text space stays reserved for the slot's next display.
    if (slot.f32_Time < 0.0f) slot.u32_Flags &= ~STR_kShown;
  }
  for (u32 i = 0; i < s->u16_SegmentCount; ++i) {
    STR_tt_Segment& segment = s->pst_Segments[i];
    if ((segment.u32_Flags & STR_kShown) == 0 || segment.f32_Time < 0.0f) continue;
    segment.f32_Time -= dt;
    if (segment.f32_Time < 0.0f) segment.u32_Flags &= ~STR_kShown;
  }
}
