// Inside of the window layer: the window record and the interface of the two
// back ends. Only the layer's own sources include this header.
#pragma once

#include <string>
#include <vector>

#include "platform/window/client_paint.h"
#include "platform/window/window.h"

namespace wnd::detail {

class WindowImpl final : public Window {
 public:
  WindowImpl() = default;
  ~WindowImpl() = default;

  std::string m_Title;
  std::string m_ClassName;
  WindowProc mpfn_Proc = nullptr;
  // Client rectangle on the screen: the window's own state when headless, the
  // last one the desktop reported otherwise.
  i32 mi32_X = 0;
  i32 mi32_Y = 0;
  i32 mi32_Width = 0;
  i32 mi32_Height = 0;
  bool mb_Visible = false;
  bool mb_FullScreen = false;
  bool mb_CursorVisible = true;
  bool mb_CloseRequested = false;
  bool mb_PaintingEnabled = true;
  u32 mu32_Id = 0;
  void* mp_Native = nullptr;        // SDL_Window*
  std::vector<u32> m_ClientPixels;  // headless client area, made on first paint
  i32 mi32_PixelsWidth = 0;         // width the pixels were made for
};

inline WindowImpl* po_Impl(Window* window) { return static_cast<WindowImpl*>(window); }
inline const WindowImpl* po_Impl(const Window* window) { return static_cast<const WindowImpl*>(window); }

class BackendImpl {
 public:
  virtual ~BackendImpl() = default;
  virtual Backend e_Kind() const = 0;
  // Releases what the back end holds once its windows are gone.
  virtual void Shutdown() = 0;

  // Makes the desktop window for a record whose fields already hold the
  // description; may correct the rectangle to what the desktop gave.
  virtual bool b_Create(WindowImpl& window, const WindowDesc& desc) = 0;
  virtual void Destroy(WindowImpl& window) = 0;
  virtual void SetVisible(WindowImpl& window, bool visible) = 0;
  virtual void SetTitle(WindowImpl& window) = 0;
  // Asks for a new client size; the change comes back as an event.
  virtual void SetClientSize(WindowImpl& window, i32 width, i32 height) = 0;
  virtual Rect GetClientRect(const WindowImpl& window) const = 0;
  virtual Rect GetWindowRect(const WindowImpl& window) const = 0;
  // Hz of the window's screen, 0 when unknown.
  virtual i32 i32_RefreshRate(const WindowImpl& window) const = 0;
  virtual void SetCursorVisible(WindowImpl& window, bool visible) = 0;
  virtual bool b_GetCursorPos(i32* x, i32* y) const = 0;
  virtual bool b_SetCursorPos(i32 x, i32 y) = 0;

  // Turns the next thing the desktop reported into b_InjectEvent calls.
  // False when nothing is left.
  virtual bool b_PollEvent() = 0;

  // Client pixels for painting (colours already in the surface's format) and
  // the conversion of colours to and from that format.
  virtual bool b_BeginPaint(WindowImpl& window, PixelSurface* surface) = 0;
  virtual void EndPaint(WindowImpl& window, bool changed) = 0;
  virtual u32 u32_ToPixel(const WindowImpl& window, u32 colour) const = 0;
  virtual u32 u32_FromPixel(const WindowImpl& window, u32 pixel) const = 0;
};

// The back ends live for the whole process; the SDL one is null when no
// display is announced or SDL's video cannot start.
BackendImpl* po_StartHeadlessBackend();
BackendImpl* po_StartSdlBackend();

// True when a display is announced (DISPLAY or WAYLAND_DISPLAY not empty).
bool b_DisplayAnnounced();

// True when message boxes should go to the desktop: the SDL back end is in
// use, or no back end is chosen yet, none is forced headless and a display
// is announced. Any thread.
bool b_DesktopBoxesWanted();

// Shows a desktop message box; false when the desktop cannot show it.
bool b_ShowDesktopBox(const char* text, const char* title, u32 style, i32* answer);

// The window record behind a desktop window, for the SDL back end's events.
WindowImpl* po_FindWindow(const void* native);
// Every live window, for events addressed to all of them.
u32 u32_WindowCount();
WindowImpl* po_WindowAt(u32 index);

// The pointer position last reported with a mouse event (screen coordinates).
void GetTrackedCursor(i32* x, i32* y);
void SetTrackedCursor(i32 x, i32 y);

}  // namespace wnd::detail
