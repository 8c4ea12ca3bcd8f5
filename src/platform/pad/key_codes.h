// DirectInput key codes: the index of a key in the system keyboard's 256
// key bytes (the keyboard's scan codes; keys of the extended block have bit
// 7 set). Stored key tables use these numbers, so they keep their values.
#pragma once

#include "platform/sys/types.h"

namespace pad {

constexpr u8 kDikEscape = 0x01;
constexpr u8 kDik1 = 0x02;  // to kDik9 = 0x0A, then kDik0 = 0x0B
constexpr u8 kDik0 = 0x0B;
constexpr u8 kDikMinus = 0x0C;
constexpr u8 kDikEquals = 0x0D;
constexpr u8 kDikBack = 0x0E;
constexpr u8 kDikTab = 0x0F;
constexpr u8 kDikQ = 0x10;
constexpr u8 kDikW = 0x11;
constexpr u8 kDikE = 0x12;
constexpr u8 kDikR = 0x13;
constexpr u8 kDikT = 0x14;
constexpr u8 kDikY = 0x15;
constexpr u8 kDikU = 0x16;
constexpr u8 kDikI = 0x17;
constexpr u8 kDikO = 0x18;
constexpr u8 kDikP = 0x19;
constexpr u8 kDikLBracket = 0x1A;
constexpr u8 kDikRBracket = 0x1B;
constexpr u8 kDikReturn = 0x1C;
constexpr u8 kDikLControl = 0x1D;
constexpr u8 kDikA = 0x1E;
constexpr u8 kDikS = 0x1F;
constexpr u8 kDikD = 0x20;
constexpr u8 kDikF = 0x21;
constexpr u8 kDikG = 0x22;
constexpr u8 kDikH = 0x23;
constexpr u8 kDikJ = 0x24;
constexpr u8 kDikK = 0x25;
constexpr u8 kDikL = 0x26;
constexpr u8 kDikSemicolon = 0x27;
constexpr u8 kDikApostrophe = 0x28;
constexpr u8 kDikGrave = 0x29;
constexpr u8 kDikLShift = 0x2A;
constexpr u8 kDikBackslash = 0x2B;
constexpr u8 kDikZ = 0x2C;
constexpr u8 kDikX = 0x2D;
constexpr u8 kDikC = 0x2E;
constexpr u8 kDikV = 0x2F;
constexpr u8 kDikB = 0x30;
constexpr u8 kDikN = 0x31;
constexpr u8 kDikM = 0x32;
constexpr u8 kDikComma = 0x33;
constexpr u8 kDikPeriod = 0x34;
constexpr u8 kDikSlash = 0x35;
constexpr u8 kDikRShift = 0x36;
constexpr u8 kDikMultiply = 0x37;
constexpr u8 kDikLMenu = 0x38;
constexpr u8 kDikSpace = 0x39;
constexpr u8 kDikCapital = 0x3A;
constexpr u8 kDikF1 = 0x3B;  // to kDikF10 = 0x44
constexpr u8 kDikNumLock = 0x45;
constexpr u8 kDikScroll = 0x46;
constexpr u8 kDikNumpad7 = 0x47;
constexpr u8 kDikNumpad8 = 0x48;
constexpr u8 kDikNumpad9 = 0x49;
constexpr u8 kDikSubtract = 0x4A;
constexpr u8 kDikNumpad4 = 0x4B;
constexpr u8 kDikNumpad5 = 0x4C;
constexpr u8 kDikNumpad6 = 0x4D;
constexpr u8 kDikAdd = 0x4E;
constexpr u8 kDikNumpad1 = 0x4F;
constexpr u8 kDikNumpad2 = 0x50;
constexpr u8 kDikNumpad3 = 0x51;
constexpr u8 kDikNumpad0 = 0x52;
constexpr u8 kDikDecimal = 0x53;
constexpr u8 kDikOem102 = 0x56;
constexpr u8 kDikF11 = 0x57;
constexpr u8 kDikF12 = 0x58;
constexpr u8 kDikNumpadEnter = 0x9C;
constexpr u8 kDikRControl = 0x9D;
constexpr u8 kDikDivide = 0xB5;
constexpr u8 kDikSysRq = 0xB7;
constexpr u8 kDikRMenu = 0xB8;
constexpr u8 kDikPause = 0xC5;
constexpr u8 kDikHome = 0xC7;
constexpr u8 kDikUp = 0xC8;
constexpr u8 kDikPrior = 0xC9;
constexpr u8 kDikLeft = 0xCB;
constexpr u8 kDikRight = 0xCD;
constexpr u8 kDikEnd = 0xCF;
constexpr u8 kDikDown = 0xD0;
constexpr u8 kDikNext = 0xD1;
constexpr u8 kDikInsert = 0xD2;
constexpr u8 kDikDelete = 0xD3;
constexpr u8 kDikLWin = 0xDB;
constexpr u8 kDikRWin = 0xDC;
constexpr u8 kDikApps = 0xDD;

// The key code of a virtual-key code (platform/window/virtual_keys.h); 0 for
// a virtual key without a key of its own (mouse buttons, the side-neutral
// Shift, Ctrl and Alt, unknown codes).
u8 u8_DirectInputKeyFromVirtualKey(u32 virtualKey);

}  // namespace pad
