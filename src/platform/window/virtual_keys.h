// Virtual-key codes: the key numbers of the keyboard state table and of the
// key messages. Engine code, scripts and stored key bindings use these
// numbers, so they keep their documented values. Letters and digits are their
// upper-case ASCII codes ('A' = 0x41, '0' = 0x30).
#pragma once

#include "platform/sys/types.h"

namespace wnd {

constexpr u32 kVkLButton = 0x01;
constexpr u32 kVkRButton = 0x02;
constexpr u32 kVkMButton = 0x04;
constexpr u32 kVkBack = 0x08;
constexpr u32 kVkTab = 0x09;
constexpr u32 kVkReturn = 0x0D;
constexpr u32 kVkShift = 0x10;
constexpr u32 kVkControl = 0x11;
constexpr u32 kVkMenu = 0x12;  // Alt
constexpr u32 kVkPause = 0x13;
constexpr u32 kVkCapital = 0x14;
constexpr u32 kVkEscape = 0x1B;
constexpr u32 kVkSpace = 0x20;
constexpr u32 kVkPrior = 0x21;
constexpr u32 kVkNext = 0x22;
constexpr u32 kVkEnd = 0x23;
constexpr u32 kVkHome = 0x24;
constexpr u32 kVkLeft = 0x25;
constexpr u32 kVkUp = 0x26;
constexpr u32 kVkRight = 0x27;
constexpr u32 kVkDown = 0x28;
constexpr u32 kVkSnapshot = 0x2C;
constexpr u32 kVkInsert = 0x2D;
constexpr u32 kVkDelete = 0x2E;
constexpr u32 kVkLWin = 0x5B;
constexpr u32 kVkRWin = 0x5C;
constexpr u32 kVkApps = 0x5D;
constexpr u32 kVkNumpad0 = 0x60;  // to 0x69 for 9
constexpr u32 kVkMultiply = 0x6A;
constexpr u32 kVkAdd = 0x6B;
constexpr u32 kVkSubtract = 0x6D;
constexpr u32 kVkDecimal = 0x6E;
constexpr u32 kVkDivide = 0x6F;
constexpr u32 kVkF1 = 0x70;  // to 0x87 for F24
constexpr u32 kVkF10 = 0x79;
constexpr u32 kVkNumLock = 0x90;
constexpr u32 kVkScroll = 0x91;
constexpr u32 kVkLShift = 0xA0;
constexpr u32 kVkRShift = 0xA1;
constexpr u32 kVkLControl = 0xA2;
constexpr u32 kVkRControl = 0xA3;
constexpr u32 kVkLMenu = 0xA4;
constexpr u32 kVkRMenu = 0xA5;
constexpr u32 kVkOem1 = 0xBA;       // ;:
constexpr u32 kVkOemPlus = 0xBB;    // =+
constexpr u32 kVkOemComma = 0xBC;   // ,<
constexpr u32 kVkOemMinus = 0xBD;   // -_
constexpr u32 kVkOemPeriod = 0xBE;  // .>
constexpr u32 kVkOem2 = 0xBF;       // /?
constexpr u32 kVkOem3 = 0xC0;       // `~
constexpr u32 kVkOem4 = 0xDB;       // [{
constexpr u32 kVkOem5 = 0xDC;       // backslash |
constexpr u32 kVkOem6 = 0xDD;       // ]}
constexpr u32 kVkOem7 = 0xDE;       // '"
constexpr u32 kVkOem102 = 0xE2;     // the extra key beside left Shift

// Shift, Ctrl and Alt have a left and a right code; key messages carry the
// side-neutral one. Other codes are returned unchanged.
constexpr u32 u32_SideNeutralKey(u32 key) {
  switch (key) {
    case kVkLShift:
    case kVkRShift:
      return kVkShift;
    case kVkLControl:
    case kVkRControl:
      return kVkControl;
    case kVkLMenu:
    case kVkRMenu:
      return kVkMenu;
    default:
      return key;
  }
}

}  // namespace wnd
