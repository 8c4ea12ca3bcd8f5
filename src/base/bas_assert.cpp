/*
 * Reports a failed assertion in an error box and turns the button pressed into the choice the
 * caller acts on; an attached debugger changes both the closing words and the buttons.
 */
#include "base/bas_assert.h"

#include "base/std_print.h"
#include "platform/sys/debugger.h"
#include "platform/window/message_box.h"

BAS_tdpfn_DisplayAssertionDialogBox BAS_pfn_DisplayAssertionDialogBox = &BAS_DisplayAssertionDialogBox;

eAssertChoice BAS_DisplayAssertionDialogBox(eAssertType type, const char* file, const char* function, u32 line,
                                            const char* text) {
  const bool debugger = sys::b_DebuggerAttached();
  // With a debugger the box asks whether to debug instead of ending the text.
  const char* tail = debugger ? "\n\nDo you want to debug? (click \"cancel\" to ignore always)." : ".";
  // The question or full stop is formatted last, so an overlong text loses it first, while the
  // buttons still follow the debugger check.
  char message[1024];
  STD_snprintf(message, sizeof message,
               "assertion failed!\nin file : \"%s\"\nin function : \"%s\"\nat line : %d\n\n%s%s", file, function,
               line, text, tail);
  const u32 style = wnd::kMessageBoxIconError | (debugger ? wnd::kMessageBoxYesNoCancel : wnd::kMessageBoxOk);
  const i32 answer = wnd::i32_MessageBox(message, type == eAssertType_Assert ? "Assert" : "Verify", style);
  switch (answer) {
    case wnd::kAnswerOk:
    case wnd::kAnswerYes:
      return eAssertChoice_Debug;
    case wnd::kAnswerNo:
      return eAssertChoice_Continue;
    // Cancel lands here, and so does any answer not listed above.
    default:
      return eAssertChoice_IgnoreAlways;
  }
}
