#include "base/assert/bas_assert.h"

#include <cstdio>

#include "base/text/std_print.h"
#include "platform/sys/debugger.h"

sys::AtomicHook<BAS_tdpfn_DisplayAssertionDialogBox> BAS_pfn_DisplayAssertionDialogBox{&BAS_DisplayAssertionDialogBox};

namespace {

// Without a window layer: the box on standard error, answered with its first
// button (OK, or Yes).
i32 StandardErrorBox(const char* text, const char* title, u32 style) {
  std::fprintf(stderr, "%s: %s\n", title, text);
  return (style & 0xF) == BAS_kBoxYesNoCancel ? BAS_kAnswerYes : BAS_kAnswerOk;
}

sys::AtomicHook<BAS_tdpfn_MessageBox> g_MessageBox{&StandardErrorBox};

}  // namespace

BAS_tdpfn_MessageBox BAS_SetMessageBox(BAS_tdpfn_MessageBox box) {
  return g_MessageBox.Exchange(box != nullptr ? box : &StandardErrorBox);
}

eAssertChoice BAS_DisplayAssertionDialogBox(eAssertType type, const char* file, const char* function, u32 line,
                                            const char* text) {
  const bool debugger = sys::b_DebuggerAttached();
  // With a debugger the box asks whether to debug instead of ending the text.
  const char* tail = debugger ? "\n\nDo you want to debug? (click \"cancel\" to ignore always)." : ".";
  char message[1024];
  STD_snprintf(message, sizeof message,
               "assertion failed!\nin file : \"%s\"\nin function : \"%s\"\nat line : %d\n\n%s%s", file, function,
               line, text, tail);
  const u32 style = BAS_kBoxIconError | (debugger ? BAS_kBoxYesNoCancel : BAS_kBoxOk);
  switch (g_MessageBox(message, type == eAssertType_Assert ? "Assert" : "Verify", style)) {
    case BAS_kAnswerOk:
    case BAS_kAnswerYes:
      return eAssertChoice_Debug;
    case BAS_kAnswerNo:
      return eAssertChoice_Continue;
    default:
      return eAssertChoice_IgnoreAlways;
  }
}
