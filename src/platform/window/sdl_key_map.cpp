/*
 * Translates an SDL key event's two numbers into one virtual-key code by trying rules in order.
 * Letters come first, by layout and then by place; after them come the runs of keys whose codes
 * follow by arithmetic, and last a table for the rest. The arithmetic relies on both numberings
 * being consecutive within each run.
 */
#include "platform/window/sdl_key_map.h"

#include <SDL_keyboard.h>

#include "platform/window/virtual_keys.h"

namespace wnd::detail {
namespace {

struct KeyPair {
  SDL_Scancode scancode;
  u32 key;
};

// Several places may share one code, as both Enter keys and two backslash positions do, so the
// table cannot be reversed to find a unique scancode. Each scancode appears once, so the order of
// entries does not affect the result.
constexpr KeyPair kKeys[] = {
    {SDL_SCANCODE_RETURN, kVkReturn},
    {SDL_SCANCODE_ESCAPE, kVkEscape},
    {SDL_SCANCODE_BACKSPACE, kVkBack},
    {SDL_SCANCODE_TAB, kVkTab},
    {SDL_SCANCODE_SPACE, kVkSpace},
    {SDL_SCANCODE_MINUS, kVkOemMinus},
    {SDL_SCANCODE_EQUALS, kVkOemPlus},
    {SDL_SCANCODE_LEFTBRACKET, kVkOem4},
    {SDL_SCANCODE_RIGHTBRACKET, kVkOem6},
    {SDL_SCANCODE_BACKSLASH, kVkOem5},
    {SDL_SCANCODE_NONUSHASH, kVkOem5},
    {SDL_SCANCODE_SEMICOLON, kVkOem1},
    {SDL_SCANCODE_APOSTROPHE, kVkOem7},
    {SDL_SCANCODE_GRAVE, kVkOem3},
    {SDL_SCANCODE_COMMA, kVkOemComma},
    {SDL_SCANCODE_PERIOD, kVkOemPeriod},
    {SDL_SCANCODE_SLASH, kVkOem2},
    {SDL_SCANCODE_CAPSLOCK, kVkCapital},
    {SDL_SCANCODE_PRINTSCREEN, kVkSnapshot},
    {SDL_SCANCODE_SCROLLLOCK, kVkScroll},
    {SDL_SCANCODE_PAUSE, kVkPause},
    {SDL_SCANCODE_INSERT, kVkInsert},
    {SDL_SCANCODE_HOME, kVkHome},
    {SDL_SCANCODE_PAGEUP, kVkPrior},
    {SDL_SCANCODE_DELETE, kVkDelete},
    {SDL_SCANCODE_END, kVkEnd},
    {SDL_SCANCODE_PAGEDOWN, kVkNext},
    {SDL_SCANCODE_RIGHT, kVkRight},
    {SDL_SCANCODE_LEFT, kVkLeft},
    {SDL_SCANCODE_DOWN, kVkDown},
    {SDL_SCANCODE_UP, kVkUp},
    {SDL_SCANCODE_NUMLOCKCLEAR, kVkNumLock},
    {SDL_SCANCODE_KP_DIVIDE, kVkDivide},
    {SDL_SCANCODE_KP_MULTIPLY, kVkMultiply},
    {SDL_SCANCODE_KP_MINUS, kVkSubtract},
    {SDL_SCANCODE_KP_PLUS, kVkAdd},
    {SDL_SCANCODE_KP_ENTER, kVkReturn},
    {SDL_SCANCODE_KP_0, kVkNumpad0},
    {SDL_SCANCODE_KP_PERIOD, kVkDecimal},
    {SDL_SCANCODE_NONUSBACKSLASH, kVkOem102},
    {SDL_SCANCODE_APPLICATION, kVkApps},
    {SDL_SCANCODE_LCTRL, kVkLControl},
    {SDL_SCANCODE_LSHIFT, kVkLShift},
    {SDL_SCANCODE_LALT, kVkLMenu},
    {SDL_SCANCODE_LGUI, kVkLWin},
    {SDL_SCANCODE_RCTRL, kVkRControl},
    {SDL_SCANCODE_RSHIFT, kVkRShift},
    {SDL_SCANCODE_RALT, kVkRMenu},
    {SDL_SCANCODE_RGUI, kVkRWin},
};

}  // namespace

u32 u32_VirtualKeyFromSdl(i32 scancode, i32 keycode) {
  // SDL gives letter keycodes in lower case, while virtual-key letters are the capitals. On a
  // French layout the key at SDL_SCANCODE_A reports 'q', and this test returns 'Q' before the
  // place is looked at.
  if (keycode >= 'a' && keycode <= 'z') return static_cast<u32>(keycode - 'a' + 'A');
  // Reached when the layout prints no Latin letter on the key, as with Cyrillic; its place then
  // decides.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return u32(scancode - SDL_SCANCODE_A) + 'A';
  // The digit row: 1 to 9, then 0.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return u32(scancode - SDL_SCANCODE_1) + '1';
  // SDL numbers 0 after 9, so it cannot join the range above.
  if (scancode == SDL_SCANCODE_0) return '0';
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return kVkF1 + u32(scancode - SDL_SCANCODE_F1);
  // SDL does not number F13 directly after F12, so this run needs its own base: F13 gives kVkF1 +
  // 12.
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
    return kVkF1 + 12 + u32(scancode - SDL_SCANCODE_F13);
  }
  // The keypad's 0 also follows its 9 in SDL, so it is left to the table.
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
    return kVkNumpad0 + 1 + u32(scancode - SDL_SCANCODE_KP_1);
  }
  for (const KeyPair& pair : kKeys) {
    if (pair.scancode == scancode) return pair.key;
  }
  return 0;
}

}  // namespace wnd::detail
