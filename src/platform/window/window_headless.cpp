// Headless back end: windows that exist only in memory. What a desktop would
// report (focus, size, keys, mouse) comes from b_InjectEvent; the window's
// own requests (show, resize) are answered the way a desktop answers them.

#include "platform/window/window_backend.h"

namespace wnd::detail {
namespace {

class HeadlessBackend final : public BackendImpl {
 public:
  Backend e_Kind() const override { return Backend::kHeadless; }
  void Shutdown() override {}

  bool b_Create(WindowImpl& /*window*/, const WindowDesc& /*desc*/) override { return true; }
  void Destroy(WindowImpl& /*window*/) override {}

  // Showing activates the window; hiding takes the focus away from it.
  void SetVisible(WindowImpl& window, bool visible) override {
    if (visible) {
      b_InjectEvent(&window, {EventKind::kFocusGained});
    } else if (window.b_HasFocus()) {
      b_InjectEvent(&window, {EventKind::kFocusLost});
    }
  }

  void SetTitle(WindowImpl& /*window*/) override {}

  void SetClientSize(WindowImpl& window, i32 width, i32 height) override {
    b_InjectEvent(&window, {EventKind::kResized, width, height, kSizeRestored});
  }

  Rect GetClientRect(const WindowImpl& window) const override {
    return {window.mi32_X, window.mi32_Y, window.mi32_X + window.mi32_Width, window.mi32_Y + window.mi32_Height};
  }
  Rect GetWindowRect(const WindowImpl& window) const override { return GetClientRect(window); }
  i32 i32_RefreshRate(const WindowImpl& /*window*/) const override { return 0; }

  void SetCursorVisible(WindowImpl& /*window*/, bool /*visible*/) override {}

  bool b_GetCursorPos(i32* x, i32* y) const override {
    GetTrackedCursor(x, y);
    return true;
  }
  bool b_SetCursorPos(i32 x, i32 y) override {
    SetTrackedCursor(x, y);
    return true;
  }

  bool b_PollEvent() override { return false; }

  // The client pixels are kept in the record, made (black) on first use and
  // made again when the size has changed.
  bool b_BeginPaint(WindowImpl& window, PixelSurface* surface) override {
    if (window.mi32_Width <= 0 || window.mi32_Height <= 0) return false;
    const size_t count = static_cast<size_t>(window.mi32_Width) * static_cast<size_t>(window.mi32_Height);
    if (window.m_ClientPixels.size() != count || window.mi32_PixelsWidth != window.mi32_Width) {
      window.m_ClientPixels.assign(count, 0);
      window.mi32_PixelsWidth = window.mi32_Width;
    }
    *surface = {window.m_ClientPixels.data(), window.mi32_Width, window.mi32_Height, window.mi32_Width};
    return true;
  }
  void EndPaint(WindowImpl& /*window*/, bool /*changed*/) override {}
  u32 u32_ToPixel(const WindowImpl& /*window*/, u32 colour) const override { return colour & 0xFFFFFFu; }
  u32 u32_FromPixel(const WindowImpl& /*window*/, u32 pixel) const override { return pixel; }
};

HeadlessBackend g_Headless;

}  // namespace

BackendImpl* po_StartHeadlessBackend() { return &g_Headless; }

}  // namespace wnd::detail
