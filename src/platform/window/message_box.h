// Message boxes of the window layer.
//
// A modal box with a title, a text, an icon and one of two button sets, with
// no owner window. The style bits and the answers keep the numeric values of
// the system message box that engine code was written against, so callers
// combine and compare them as they always did.
//
// Back ends: the title and text always go to standard error, so that they
// reach logs. When a desktop is in use (the window layer's SDL back end, or,
// before a window exists, a display announced and headless not forced) the box
// is shown there and the user's choice is the answer; otherwise, or when the
// desktop cannot show it, the answer is the box's default button (the first
// one: OK or Yes). Tests replace the handler to see what would be shown and to
// answer.
#pragma once

#include "platform/sys/types.h"

namespace wnd {

// Button sets (low bits) and icon (bits 4-7) of a box.
constexpr u32 kMessageBoxOk = 0x0;
constexpr u32 kMessageBoxYesNoCancel = 0x3;
constexpr u32 kMessageBoxButtonsMask = 0xF;
constexpr u32 kMessageBoxIconError = 0x10;
constexpr u32 kMessageBoxIconWarning = 0x30;
constexpr u32 kMessageBoxIconMask = 0xF0;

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
