// Key numbers reported by SDL, turned into virtual-key codes.
#pragma once

#include "platform/sys/types.h"

namespace wnd::detail {

// The virtual-key code of a key given by its SDL scancode (its place on the
// keyboard) and SDL keycode (what the layout prints on it): letters follow the
// layout, as the letter codes of virtual keys do; every other key follows its
// place. 0 for keys without a code.
u32 u32_VirtualKeyFromSdl(i32 scancode, i32 keycode);

}  // namespace wnd::detail
