// The engine's replaceable assertion hook.
//
// A failed assertion or verification is reported by calling through
// BAS_pfn_DisplayAssertionDialogBox and acting on the answer. A module that
// must not show anything for a while replaces the pointer and puts the old
// value back itself, from the thread that owns the swap (the pointer is a
// plain global).
#pragma once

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
extern BAS_tdpfn_DisplayAssertionDialogBox BAS_pfn_DisplayAssertionDialogBox;

// The default hook: an error box without owner, titled "Assert" or "Verify",
// showing file, function, line and text (cut to 1024 characters). When a
// debugger is attached it asks whether to debug, with Yes (debug, 3), No
// (continue, 2) and Cancel (ignore always, 1); otherwise it has one OK button,
// which answers 3. Where no display exists the box is written to standard
// error and answered with its first button.
eAssertChoice BAS_DisplayAssertionDialogBox(eAssertType type, const char* file, const char* function, u32 line,
                                            const char* text);
