// The engine's replaceable assertion hook.
//
// A failed assertion or verification is reported by calling through
// BAS_pfn_DisplayAssertionDialogBox and acting on the answer. A module that
// must not show anything for a while replaces the pointer and puts the old
// value back itself. The pointer is read and written atomically, so a thread
// may swap it while others report through it.
#pragma once

#include "platform/sys/atomic_hook.h"
#include "platform/sys/types.h"

enum eAssertType : i32 {
  eAssertType_Assert = 1,  // titled "Assert"
  eAssertType_Verify = 2,  // any value other than 1: titled "Verify"
};

enum eAssertChoice : i32 {
  eAssertChoice_IgnoreAlways = 1,
  eAssertChoice_Continue = 2,
  eAssertChoice_Debug = 3,  // break into the debugger
};

using BAS_tdpfn_DisplayAssertionDialogBox = eAssertChoice (*)(eAssertType type, const char* file,
                                                              const char* function, u32 line, const char* text);

// The hook; BAS_DisplayAssertionDialogBox until a module replaces it.
extern sys::AtomicHook<BAS_tdpfn_DisplayAssertionDialogBox> BAS_pfn_DisplayAssertionDialogBox;

// The default hook: an error box without owner, titled "Assert" or "Verify",
// showing file, function, line and text (cut to 1024 characters). When a
// debugger is attached it asks whether to debug, with Yes (debug, 3), No
// (continue, 2) and Cancel (ignore always, 1); otherwise it has one OK button,
// which answers 3.
eAssertChoice BAS_DisplayAssertionDialogBox(eAssertType type, const char* file, const char* function, u32 line,
                                            const char* text);

// The message box the default hook shows its text in. Style bits and answers
// keep the values of the system message box. Start-up installs the window
// layer's box; until then (and with null) the box goes to standard error and
// is answered with its first button. Returns the previous box.
inline constexpr u32 BAS_kBoxOk = 0x0;
inline constexpr u32 BAS_kBoxYesNoCancel = 0x3;
inline constexpr u32 BAS_kBoxIconError = 0x10;
inline constexpr i32 BAS_kAnswerOk = 1;
inline constexpr i32 BAS_kAnswerCancel = 2;
inline constexpr i32 BAS_kAnswerYes = 6;
inline constexpr i32 BAS_kAnswerNo = 7;
using BAS_tdpfn_MessageBox = i32 (*)(const char* text, const char* title, u32 style);
BAS_tdpfn_MessageBox BAS_SetMessageBox(BAS_tdpfn_MessageBox box);
