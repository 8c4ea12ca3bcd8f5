#include "platform/window/message_box.h"

#include <atomic>
#include <cstdio>

namespace wnd {
namespace {

// Standard error back end: the text reaches whoever runs the program, and the
// answer is the one a user accepting the box would give.
i32 i32_StandardErrorBox(const char* text, const char* title, u32 style) {
  std::fprintf(stderr, "%s: %s\n", title != nullptr ? title : "", text != nullptr ? text : "");
  std::fflush(stderr);
  return i32_DefaultAnswer(style);
}

std::atomic<MessageBoxHandler> g_Handler{&i32_StandardErrorBox};

}  // namespace

i32 i32_DefaultAnswer(u32 style) {
  return (style & kMessageBoxButtonsMask) == kMessageBoxYesNoCancel ? kAnswerYes : kAnswerOk;
}

i32 i32_MessageBox(const char* text, const char* title, u32 style) {
  return g_Handler.load(std::memory_order_acquire)(text, title, style);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  if (handler == nullptr) handler = &i32_StandardErrorBox;
  return g_Handler.exchange(handler, std::memory_order_acq_rel);
}

}  // namespace wnd
