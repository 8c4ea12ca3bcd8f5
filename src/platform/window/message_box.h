// Message boxes of the window layer.
//
// A modal box with a title, a text, an icon and one of two button sets, with
// no owner window. The style bits and the answers keep the numeric values of
// the system message box that engine code was written against, so callers
// combine and compare them as they always did.
//
// Back ends: until a display back end exists, a box writes its title and text
// to standard error and answers with its default button (the first one: OK or
// Yes). Tests replace the handler to see what would be shown and to answer.
#pragma once

#include "platform/sys/types.h"

namespace wnd {

// Button sets (low bits) and icon (bits 4-7) of a box.
constexpr u32 kMessageBoxOk = 0x0;
constexpr u32 kMessageBoxYesNoCancel = 0x3;
constexpr u32 kMessageBoxButtonsMask = 0xF;
constexpr u32 kMessageBoxIconError = 0x10;

// Answers.
constexpr i32 kAnswerOk = 1;
constexpr i32 kAnswerCancel = 2;
constexpr i32 kAnswerYes = 6;
constexpr i32 kAnswerNo = 7;

// Shows a box and returns the button chosen. `title` and `text` may be null
// (shown as empty).
i32 i32_MessageBox(const char* text, const char* title, u32 style);

// The answer a box of this style gives when nobody can choose: its first
// button.
i32 i32_DefaultAnswer(u32 style);

// Replaces what i32_MessageBox does; returns the previous handler. Null puts
// the standard back end back.
using MessageBoxHandler = i32 (*)(const char* text, const char* title, u32 style);
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace wnd
