/*
 * Translates a virtual-key code into the index of that key's byte in the DirectInput keyboard
 * layout. Ranges whose key codes run in step with the virtual keys are computed, letters and
 * keypad digits are looked up by offset, and the remaining keys are searched for in a pair list.
 * The function keeps no state, and its result 0 is free to mean "no key" because no key code has
 * that value.
 */
#include "platform/pad/key_codes.h"

#include "platform/window/virtual_keys.h"

namespace pad {
namespace {

// Letters by alphabet order, as key codes.
constexpr u8 kLetters[26] = {kDikA, kDikB, kDikC, kDikD, kDikE, kDikF, kDikG, kDikH, kDikI, kDikJ, kDikK, kDikL, kDikM,
                             kDikN, kDikO, kDikP, kDikQ, kDikR, kDikS, kDikT, kDikU, kDikV, kDikW, kDikX, kDikY, kDikZ};
// Keypad codes follow the rows of the pad (7 is 0x47, 4 is 0x4B, 0 is 0x52), so they can't be
// computed from the digit; the order here must stay 0 to 9.
constexpr u8 kNumpad[10] = {kDikNumpad0, kDikNumpad1, kDikNumpad2, kDikNumpad3, kDikNumpad4,
                            kDikNumpad5, kDikNumpad6, kDikNumpad7, kDikNumpad8, kDikNumpad9};

struct Pair {
  u32 u32_Virtual;
  u8 u8_Key;
};
// Searched from the top, so the first match wins. Return gives the main key's code;
// kDikNumpadEnter is never produced.
constexpr Pair kOthers[] = {
    {wnd::kVkBack, kDikBack},
    {wnd::kVkTab, kDikTab},
    {wnd::kVkReturn, kDikReturn},
    {wnd::kVkPause, kDikPause},
    {wnd::kVkCapital, kDikCapital},
    {wnd::kVkEscape, kDikEscape},
    {wnd::kVkSpace, kDikSpace},
    {wnd::kVkPrior, kDikPrior},
    {wnd::kVkNext, kDikNext},
    {wnd::kVkEnd, kDikEnd},
    {wnd::kVkHome, kDikHome},
    {wnd::kVkLeft, kDikLeft},
    {wnd::kVkUp, kDikUp},
    {wnd::kVkRight, kDikRight},
    {wnd::kVkDown, kDikDown},
    {wnd::kVkSnapshot, kDikSysRq},
    {wnd::kVkInsert, kDikInsert},
    {wnd::kVkDelete, kDikDelete},
    {wnd::kVkLWin, kDikLWin},
    {wnd::kVkRWin, kDikRWin},
    {wnd::kVkApps, kDikApps},
    {wnd::kVkMultiply, kDikMultiply},
    {wnd::kVkAdd, kDikAdd},
    {wnd::kVkSubtract, kDikSubtract},
    {wnd::kVkDecimal, kDikDecimal},
    {wnd::kVkDivide, kDikDivide},
    {wnd::kVkNumLock, kDikNumLock},
    {wnd::kVkScroll, kDikScroll},
    {wnd::kVkLShift, kDikLShift},
    {wnd::kVkRShift, kDikRShift},
    {wnd::kVkLControl, kDikLControl},
    {wnd::kVkRControl, kDikRControl},
    {wnd::kVkLMenu, kDikLMenu},
    {wnd::kVkRMenu, kDikRMenu},
    {wnd::kVkOem1, kDikSemicolon},
    {wnd::kVkOemPlus, kDikEquals},
    {wnd::kVkOemComma, kDikComma},
    {wnd::kVkOemMinus, kDikMinus},
    {wnd::kVkOemPeriod, kDikPeriod},
    {wnd::kVkOem2, kDikSlash},
    {wnd::kVkOem3, kDikGrave},
    {wnd::kVkOem4, kDikLBracket},
    {wnd::kVkOem5, kDikBackslash},
    {wnd::kVkOem6, kDikRBracket},
    {wnd::kVkOem7, kDikApostrophe},
    {wnd::kVkOem102, kDikOem102},
};

}  // namespace

u8 u8_DirectInputKeyFromVirtualKey(u32 virtualKey) {
  if (virtualKey >= 'A' && virtualKey <= 'Z') return kLetters[virtualKey - 'A'];
  if (virtualKey == '0') return kDik0;
  // '5' gives 0x02 + 4 = 0x06. '0' is handled apart because its code follows that of 9.
  if (virtualKey >= '1' && virtualKey <= '9') return static_cast<u8>(kDik1 + (virtualKey - '1'));
  if (virtualKey >= wnd::kVkNumpad0 && virtualKey <= wnd::kVkNumpad0 + 9) return kNumpad[virtualKey - wnd::kVkNumpad0];
  if (virtualKey >= wnd::kVkF1 && virtualKey < wnd::kVkF1 + 10)
    return static_cast<u8>(kDikF1 + (virtualKey - wnd::kVkF1));
  // F11 and F12 don't continue the F1 to F10 run, which ends at 0x44.
  if (virtualKey == wnd::kVkF1 + 10) return kDikF11;
  if (virtualKey == wnd::kVkF1 + 11) return kDikF12;
  for (const Pair& p : kOthers)
    if (p.u32_Virtual == virtualKey) return p.u8_Key;
  return 0;
}

}  // namespace pad
