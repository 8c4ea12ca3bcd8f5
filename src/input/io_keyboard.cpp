// The keyboard: the window layer's key-state table of this frame and of the
// frame before, one byte per virtual-key code (0x80 when down).

#include <cstring>
#include <utility>

#include "base/memory/memory_arena.h"
#include "input/io_input.h"
#include "platform/window/window.h"

namespace {

constexpr u32 kTableSize = 256;
u8* g_Previous = nullptr;
u8* g_Current = nullptr;

// The mask wraps the key into the table, so 0x141 reads entry 0x41. Without tables each key reads
// as up.
u8 u8_Down(const u8* table, u32 key) { return table != nullptr ? table[key & 0xFFu] & 0x80u : 0; }

}  // namespace

void IO_KeyboardInit() {
  IO_KeyboardDestroy();
  g_Previous = static_cast<u8*>(MEM_gpo_Main->p_Alloc(kTableSize));
  g_Current = static_cast<u8*>(MEM_gpo_Main->p_Alloc(kTableSize));
  // Both tables exist or neither does, which is why IO_KeyboardOneFrame can test g_Current alone.
  if (g_Previous == nullptr || g_Current == nullptr) {
    IO_KeyboardDestroy();
    return;
  }
  std::memset(g_Previous, 0, kTableSize);
  std::memset(g_Current, 0, kTableSize);
}

void IO_KeyboardOneFrame() {
  if (g_Current == nullptr) return;
  // Last frame's table becomes the previous one without a copy, and the older one is overwritten.
  // A second call in the same frame would lose the just-pressed and just-released edges.
  std::swap(g_Previous, g_Current);
  wnd::GetKeyboardState(g_Current);
}

void IO_KeyboardDestroy() {
  MEM_gpo_Main->Free(g_Previous);
  MEM_gpo_Main->Free(g_Current);
  g_Previous = g_Current = nullptr;
}

// A key that is down gives 0x80, not 1 as in the two edge queries.
u32 IO_b_KeyboardKeyPressed(u32 key) { return u8_Down(g_Current, key); }

u32 IO_b_KeyboardKeyJustPressed(u32 key) {
  return u8_Down(g_Current, key) != 0 && u8_Down(g_Previous, key) == 0 ? 1 : 0;
}

u32 IO_b_KeyboardKeyJustReleased(u32 key) {
  return u8_Down(g_Current, key) == 0 && u8_Down(g_Previous, key) != 0 ? 1 : 0;
}
