// The input layer as the engine runs it, on the headless window: a fixture
// with the main window at (100, 50), 400 x 300, focused; a performance
// counter the test moves; a registry file of the test's own; and frames run
// as the main loop runs them (focus flag, messages, window rectangle, then
// IO_ReadInputs).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/timer/tim_frame_timer.h"
#include "common/temp_folder.h"
#include "input/io_input.h"
#include "platform/pad/pad_provider.h"
#include "platform/sys/clock.h"
#include "platform/sys/registry.h"
#include "platform/window/window.h"

namespace iotest {

inline u64 g_Counter = 1'000'000'000;  // nanoseconds; only moves forward
inline u64 u64_Counter() { return g_Counter; }

constexpr i32 kWindowX = 100;
constexpr i32 kWindowY = 50;

class InputTest : public testing::Test {
 protected:
  void SetUp() override {
    wnd::Shutdown();
    mb_WasForced = wnd::b_ForceHeadless(true);
    wnd::WindowDesc desc;
    desc.title = "input";
    desc.x = kWindowX;
    desc.y = kWindowY;
    desc.width = 400;
    desc.height = 300;
    mpo_Window = wnd::Window::p_Create(desc);
    ASSERT_NE(mpo_Window, nullptr);
    mpo_Window->Show();
    mpfn_Counter = sys::SetPerformanceCounterSource(&u64_Counter);
    TIM_Init();
    sys::SetRegistryFile(m_Folder.File("registry.reg").c_str());
  }

  void TearDown() override {
    // Every kind back on before the layer goes, so that no refresh runs
    // after it.
    for (i32 kind = 1; kind <= 3; ++kind) IO_JoystickTypeEnableSet(kind, 1);
    IO_Destroy();
    pad::po_SetProvider(mpo_PreviousProvider);
    sys::SetRegistryFile(nullptr);
    sys::SetPerformanceCounterSource(mpfn_Counter);
    ViD_gu32_HasFocus = 0;
    wnd::Shutdown();
    wnd::b_ForceHeadless(mb_WasForced);
  }

  // Makes `provider` the pad provider for this test (null: SDL).
  void UseProvider(pad::Provider* provider) { mpo_PreviousProvider = pad::po_SetProvider(provider); }

  // Writes the registry file.
  void Registry(const std::string& text) { m_Folder.Write("registry.reg", text); }

  void Init() {
    MainLoopFeeds();
    IO_Init(mpo_Window);
  }

  // Moves real time on by `seconds`, then runs one turn of the main loop.
  void Frame(f64 seconds = 0.1) {
    g_Counter += static_cast<u64>(seconds * 1e9);
    MainLoopFeeds();
    IO_ReadInputs();
  }

  // Real time as the pad layer reads it.
  static f64 Now() { return static_cast<f64>(g_Counter - TIM_gu64_StartCounter) * 1e-9; }

  // What the main loop does before each frame: the focus flag, the messages
  // (the wheel ones copied), the window rectangle.
  void MainLoopFeeds() {
    ViD_gu32_HasFocus = wnd::po_GetFocus() == mpo_Window ? 1u : 0u;
    wnd::Message message;
    while (wnd::b_PeekMessage(&message)) {
      IO_CatchWheelMessage(&message);
      wnd::i32_DispatchMessage(message);
    }
    const wnd::Rect rect = mpo_Window->GetWindowRect();
    IO_SetWindowRect(rect.left, rect.top, rect.right, rect.bottom);
  }

  bool b_Inject(wnd::EventKind kind, i32 x = 0, i32 y = 0, u32 code = 0, i32 wheel = 0) {
    wnd::Event event{kind};
    event.i32_X = x;
    event.i32_Y = y;
    event.u32_Code = code;
    event.i32_Wheel = wheel;
    return wnd::b_InjectEvent(mpo_Window, event);
  }

  wnd::Window* mpo_Window = nullptr;
  zemtest::TempFolder m_Folder{"zem-input"};

 private:
  bool mb_WasForced = false;
  sys::CounterSource mpfn_Counter = nullptr;
  pad::Provider* mpo_PreviousProvider = nullptr;
};

}  // namespace iotest
