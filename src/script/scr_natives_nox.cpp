// The physics-shape modifier's script handlers: fixed answers, no physics.

#include <iterator>

#include "base/timer/tim_frame_timer.h"
#include "modifiers/collision/nox_modifier.h"
#include "script/scr_adapter.h"

i32 NOX_Native32_C() { return -1; }
f32 NOX_NativeD1_C(i32) { return TIM_gf_DT; }

namespace {

// clang-format off
const SCR_tt_NodeRow kNoxRows[] = {
    SCR_NATIVE(0x32, 0, None, NOX_Native32_C, I32),
    SCR_NATIVE_NOOP(0x64, 0, "NOX_Native64_C", None, Vec),
    SCR_NATIVE_NOOP(0xC8, 0, "NOX_NativeC8_C", None, I32, I32, I32, I32),
    SCR_NATIVE(0xD1, 0, None, NOX_NativeD1_C, F32, I32),
};
// clang-format on

}  // namespace

void NOX::RegisterScript() { SCR_RegisterRows(kNoxRows, static_cast<u32>(std::size(kNoxRows))); }
