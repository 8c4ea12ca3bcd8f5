// The main window's pieces, in process on the headless window: its title,
// what start-up does with it, and the size overlay its procedure paints.

#include <gtest/gtest.h>

#include <string>

#include "app/program_entry.h"
#include "engine/core/command_line.h"
#include "platform/window/window.h"

namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wnd::Shutdown();
    mb_WasForced = wnd::b_ForceHeadless(true);
  }
  void TearDown() override {
    wnd::Shutdown();
    wnd::b_ForceHeadless(mb_WasForced);
  }

  static wnd::Window* p_Window(i32 width, i32 height, wnd::WindowProc proc) {
    wnd::WindowDesc desc;
    desc.className = kMainWindowClass;
    desc.title = "test";
    desc.width = width;
    desc.height = height;
    desc.pfn_Proc = proc;
    return wnd::Window::p_Create(desc);
  }

  static void DispatchAll() {
    wnd::Message message;
    while (wnd::b_PeekMessage(&message)) wnd::i32_DispatchMessage(message);
  }

  bool mb_WasForced = false;
};

TEST(MainWindowTitle, FollowsTheVersionIndexOption) {
  const struct {
    const char* commandLine;
    const char* title;
  } cases[] = {
      {"", "Vandrel"},
      {"/versionIndex", "Vandrel - Chapter 1"},
      {"/versionIndex:1", "Vandrel - Chapter 1"},
      {"/versionIndex:4", "Vandrel - Chapter 4"},
      {"/versionIndex:5", "Vandrel - DVD"},
      {"/versionIndex:9", "Vandrel"},
      {"/versionIndex:0", "Vandrel"},
  };
  for (const auto& c : cases) {
    ViD_tt_CommandLine line;
    ParseCommandLine(c.commandLine, &line);
    char title[kMainWindowTitleSize];
    BuildMainWindowTitle(line.i32_VersionIndex, title);
    EXPECT_STREQ(title, c.title) << c.commandLine;
  }
}

// "res" resizes the window before it is shown, keeping what it leaves out;
// full screen leaves the window hidden at its size.
TEST_F(MainWindowTest, StartUpSizesAndShowsTheWindowUnlessFullScreen) {
  const struct {
    const char* commandLine;
    bool visible;
    i32 width;
    i32 height;
  } cases[] = {
      {"", true, 1024, 768},
      {"/res800x600", true, 800, 600},
      {"/res800", true, 800, 768},
      {"/res*600", true, 1024, 768},  // no width: the size stays
      {"/fullscreen", false, 1024, 768},
      {"/res800x600 /fullscreen", false, 1024, 768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    wnd::Window* window = p_Window(1024, 768, nullptr);
    ASSERT_NE(window, nullptr);
    ViD_tt_CommandLine line;
    ParseCommandLine(c.commandLine, &line);
    ShowMainWindow(window, line);
    i32 width = 0;
    i32 height = 0;
    window->GetClientSize(&width, &height);
    EXPECT_EQ(window->b_IsVisible(), c.visible);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    wnd::Window::Destroy(window);
  }
}

// A 640 x 480 client area gets black with "640 x 480" drawn white at
// (640/2 - 8*9, 480/2 - 15): the same pixels as a reference drawn there.
TEST_F(MainWindowTest, ResizePaintsTheSizeCentredOnBlack) {
  wnd::Window* window = p_Window(640, 480, MainWndProc);
  wnd::Window* reference = p_Window(640, 480, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(reference, nullptr);
  window->b_FillClient(0x123456);
  DispatchAll();  // the size message every new window gets
  ASSERT_TRUE(reference->b_FillClient(0));
  ASSERT_TRUE(reference->b_DrawText(248, 225, "640 x 480", 0xFFFFFF, 35));

  u32 white = 0;
  u32 mismatches = 0;
  for (i32 y = 0; y < 480; ++y)
    for (i32 x = 0; x < 640; ++x) {
      const u32 pixel = window->u32_ClientPixel(x, y);
      white += pixel == 0xFFFFFF ? 1 : 0;
      mismatches += pixel != reference->u32_ClientPixel(x, y) ? 1 : 0;
    }
  EXPECT_GT(white, 0u);
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
