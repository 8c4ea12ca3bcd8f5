#include "platform/window/message_box.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/window/window_backend.h"

namespace wnd {
namespace {

// The text reaches standard error in every case; a desktop box, when one can
// be shown, gives the user's answer, else the answer is the one a user
// accepting the box would give. One box at a time, whichever thread asks.
i32 i32_SystemBox(const char* text, const char* title, u32 style) {
  static std::mutex s_OneBox;
  std::lock_guard<std::mutex> hold(s_OneBox);
  std::fprintf(stderr, "%s: %s\n", title != nullptr ? title : "", text != nullptr ? text : "");
  std::fflush(stderr);
  i32 answer = 0;
  if (detail::b_DesktopBoxesWanted() && detail::b_ShowDesktopBox(text, title, style, &answer)) return answer;
  return i32_DefaultAnswer(style);
}

std::atomic<MessageBoxHandler> g_Handler{&i32_SystemBox};

}  // namespace

i32 i32_DefaultAnswer(u32 style) {
  return (style & kMessageBoxButtonsMask) == kMessageBoxYesNoCancel ? kAnswerYes : kAnswerOk;
}

i32 i32_MessageBox(const char* text, const char* title, u32 style) {
  return g_Handler.load(std::memory_order_acquire)(text, title, style);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  if (handler == nullptr) handler = &i32_SystemBox;
  return g_Handler.exchange(handler, std::memory_order_acq_rel);
}

}  // namespace wnd
