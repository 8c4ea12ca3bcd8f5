// SDL back end: desktop windows through SDL's video subsystem, and desktop
// message boxes.

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/window/message_box.h"
#include "platform/window/sdl_key_map.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window_backend.h"

namespace wnd::detail {
namespace {

// b_Create stores an SDL_Window in the untyped handle and Destroy sets it back to null, so the
// result is usable only between those two calls.
SDL_Window* po_Sdl(const WindowImpl& window) { return static_cast<SDL_Window*>(window.mp_Native); }

// Events name their window by SDL's id, so the way back to the record goes from id to SDL_Window
// to WindowImpl. SDL answers null for an id it no longer knows, as for an event that outlived its
// window.
WindowImpl* po_WindowOf(Uint32 windowId) { return po_FindWindow(SDL_GetWindowFromID(windowId)); }

// Requests go straight to SDL, while what the desktop reports comes back through b_PollEvent and
// Translate into b_InjectEvent. The one piece of state is mpo_Painting, set by a successful
// b_BeginPaint and cleared by EndPaint; the pixel conversions depend on it.
class SdlBackend final : public BackendImpl {
 public:
  // Only a desktop driver will do: SDL would otherwise settle for an
  // off-screen driver when the announced display cannot be reached. A driver
  // named in SDL_VIDEODRIVER by the user takes precedence over the hint.
  bool b_Start() {
    // With no display announced this fails silently; the message at the end is for a display that
    // was announced and could not be used.
    if (!b_DisplayAnnounced()) return false;
    // The crash layer owns the signals; a program ends by its own window's
    // close message, not because SDL saw its last window go.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    std::string faults;
    // X11 is tried first and Wayland only when that fails. With SDL_VIDEODRIVER set, both passes
    // meet the user's driver, so a value such as "dummy" is turned down twice by the name check
    // below.
    for (const char* driver : {"x11", "wayland"}) {
      SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        faults += std::string(faults.empty() ? "" : "; ") + driver + ": " + SDL_GetError();
        continue;
      }
      // A successful start does not prove that a desktop was reached, so the driver SDL settled on
      // is checked by name.
      const char* current = SDL_GetCurrentVideoDriver();
      if (current != nullptr && (SDL_strcmp(current, "x11") == 0 || SDL_strcmp(current, "wayland") == 0)) {
        return true;
      }
      faults +=
          std::string(faults.empty() ? "" : "; ") + driver + ": SDL chose " + (current != nullptr ? current : "none");
      // SDL counts the starts of a subsystem. Without this the next pass would only raise the
      // count and keep the driver just rejected.
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // The user asked for a desktop and gets windows that exist only in
    // memory: say so, or a program would run on with nothing to show.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Unset variables are printed as empty text, because a null pointer for %s is undefined
    // behaviour.
    std::fprintf(
        stderr,
        "window: the desktop (DISPLAY=%s, WAYLAND_DISPLAY=%s) cannot be reached (%s); windows exist only in memory\n",
        x11 != nullptr ? x11 : "", wayland != nullptr ? wayland : "", faults.c_str());
    std::fflush(stderr);
    return false;
  }

  Backend e_Kind() const override { return Backend::kSdl; }
  // Gives back the one start that b_Start kept when it returned true.
  void Shutdown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

  bool b_Create(WindowImpl& window, const WindowDesc& desc) override {
    // The window starts hidden and appears through SetVisible. Full screen uses the desktop's own
    // resolution instead of switching the display mode.
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (desc.b_FullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* native = SDL_CreateWindow(desc.title, desc.x, desc.y, desc.width, desc.height, flags);
    if (native == nullptr) return false;
    window.mp_Native = native;
    // Position and size are read back because SDL may not grant what the description asked for; a
    // full-screen window, for one, takes the size of the desktop.
    SDL_GetWindowPosition(native, &window.mi32_X, &window.mi32_Y);
    SDL_GetWindowSize(native, &window.mi32_Width, &window.mi32_Height);
    return true;
  }

  void Destroy(WindowImpl& window) override {
    SDL_DestroyWindow(po_Sdl(window));
    window.mp_Native = nullptr;
  }

  void SetVisible(WindowImpl& window, bool visible) override {
    if (visible) {
      SDL_ShowWindow(po_Sdl(window));
      SDL_RaiseWindow(po_Sdl(window));
      // A window that has the focus as it appears gets no focus event for
      // it: take the focus now (a later event for it changes nothing).
      if ((SDL_GetWindowFlags(po_Sdl(window)) & SDL_WINDOW_INPUT_FOCUS) != 0) {
        b_InjectEvent(&window, {EventKind::kFocusGained});
      }
    } else {
      // No focus loss is injected here, unlike in the headless back end; it arrives as
      // SDL_WINDOWEVENT_FOCUS_LOST.
      SDL_HideWindow(po_Sdl(window));
    }
  }

  void SetTitle(WindowImpl& window) override { SDL_SetWindowTitle(po_Sdl(window), window.m_Title.c_str()); }

  void SetClientSize(WindowImpl& window, i32 width, i32 height) override {
    // The record is not touched here. The new size reaches it as an event, by way of
    // SDL_WINDOWEVENT_SIZE_CHANGED and kResized.
    SDL_SetWindowSize(po_Sdl(window), width, height);
  }

  Rect GetClientRect(const WindowImpl& window) const override {
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(po_Sdl(window), &x, &y);
    SDL_GetWindowSize(po_Sdl(window), &width, &height);
    // Right and bottom lie one past the last pixel: a 640x480 client area at (100, 50) gives {100,
    // 50, 740, 530}.
    return {x, y, x + width, y + height};
  }

  Rect GetWindowRect(const WindowImpl& window) const override {
    Rect rect = GetClientRect(window);
    int top = 0, left = 0, bottom = 0, right = 0;
    // Borders widen the client rectangle outwards: with 30 on top and 1 on the other sides, {100,
    // 50, 740, 530} becomes {99, 20, 741, 531}. When SDL cannot tell the borders, the client
    // rectangle is returned as it is.
    if (SDL_GetWindowBordersSize(po_Sdl(window), &top, &left, &bottom, &right) == 0) {
      rect.left -= left;
      rect.top -= top;
      rect.right += right;
      rect.bottom += bottom;
    }
    return rect;
  }

  i32 i32_RefreshRate(const WindowImpl& window) const override {
    const int display = SDL_GetWindowDisplayIndex(po_Sdl(window));
    SDL_DisplayMode mode{};
    // 0 stands for an unknown rate, whether the display, its mode or the rate itself is missing.
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
  }

  // SDL shows or hides the pointer over all of its windows at once.
  void SetCursorVisible(WindowImpl& /*window*/, bool visible) override {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }

  bool b_GetCursorPos(i32* x, i32* y) const override {
    SDL_GetGlobalMouseState(x, y);
    return true;
  }

  bool b_SetCursorPos(i32 x, i32 y) override {
    if (SDL_WarpMouseGlobal(x, y) != 0) return false;
    // The tracked position follows at once, without waiting for a motion event; a failed warp
    // leaves it alone.
    SetTrackedCursor(x, y);
    return true;
  }

  bool b_PollEvent() override {
    SDL_Event event;
    // One event is taken per call. True means that an event was consumed, even if Translate
    // ignored it, so a caller can loop until false to empty the queue.
    if (SDL_PollEvent(&event) == 0) return false;
    Translate(event);
    return true;
  }

  bool b_BeginPaint(WindowImpl& window, PixelSurface* surface) override {
    // SDL owns this surface and invalidates it when the window is resized, so it is fetched anew
    // for each paint and not kept beyond it.
    SDL_Surface* pixels = SDL_GetWindowSurface(po_Sdl(window));
    // PixelSurface hands out u32 pixels, so any format that is not 4 bytes wide is refused.
    if (pixels == nullptr || pixels->format->BytesPerPixel != 4 || pixels->w <= 0 || pixels->h <= 0) return false;
    if (SDL_MUSTLOCK(pixels) && SDL_LockSurface(pixels) != 0) return false;
    // Remembered for EndPaint and the pixel conversions. The row step handed out next is in pixels
    // where SDL's pitch is in bytes: 2560 bytes become 640.
    mpo_Painting = pixels;
    *surface = {static_cast<u32*>(pixels->pixels), pixels->w, pixels->h, pixels->pitch / 4};
    return true;
  }

  void EndPaint(WindowImpl& window, bool changed) override {
    // A paint that never began has nothing to unlock or show.
    if (mpo_Painting == nullptr) return;
    if (SDL_MUSTLOCK(mpo_Painting)) SDL_UnlockSurface(mpo_Painting);
    mpo_Painting = nullptr;
    // The surface must be unlocked before it is copied to the screen, and the copy is skipped when
    // nothing changed or the window is hidden.
    if (changed && window.mb_Visible) SDL_UpdateWindowSurface(po_Sdl(window));
  }

  u32 u32_ToPixel(const WindowImpl& /*window*/, u32 colour) const override {
    if (mpo_Painting == nullptr) return 0;
    // Colours carry red in the low byte: 0x332211 is split into red 0x11, green 0x22 and blue
    // 0x33, then packed in the surface's own format. Outside a paint that format is unknown and
    // the result is 0.
    return SDL_MapRGB(mpo_Painting->format, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  }

  u32 u32_FromPixel(const WindowImpl& /*window*/, u32 pixel) const override {
    if (mpo_Painting == nullptr) return 0;
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(pixel, mpo_Painting->format, &r, &g, &b);
    return u32(r) | (u32(g) << 8) | (u32(b) << 16);
  }

 private:
  static void TranslateWindowEvent(const SDL_WindowEvent& event) {
    WindowImpl* window = po_WindowOf(event.windowID);
    if (window == nullptr) return;
    switch (event.event) {
      case SDL_WINDOWEVENT_CLOSE:
        b_InjectEvent(window, {EventKind::kClose});
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        b_InjectEvent(window, {EventKind::kFocusGained});
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        b_InjectEvent(window, {EventKind::kFocusLost});
        break;
      // SDL sends this for size changes made by the program as well as by the user, whereas
      // SDL_WINDOWEVENT_RESIZED covers only the latter. The event does not say whether the window
      // is maximized, so that is read from its flags.
      case SDL_WINDOWEVENT_SIZE_CHANGED: {
        const bool maximized = (SDL_GetWindowFlags(po_Sdl(*window)) & SDL_WINDOW_MAXIMIZED) != 0;
        b_InjectEvent(window,
                      {EventKind::kResized, event.data1, event.data2, maximized ? kSizeMaximized : kSizeRestored});
        break;
      }
      case SDL_WINDOWEVENT_MINIMIZED:
        b_InjectEvent(window, {EventKind::kResized, 0, 0, kSizeMinimized});
        break;
      case SDL_WINDOWEVENT_MOVED:
        b_InjectEvent(window, {EventKind::kMoved, event.data1, event.data2});
        break;
      default:
        break;
    }
  }

  static u32 u32_Button(Uint8 button) {
    switch (button) {
      case SDL_BUTTON_LEFT:
        return kVkLButton;
      case SDL_BUTTON_RIGHT:
        return kVkRButton;
      case SDL_BUTTON_MIDDLE:
        return kVkMButton;
      // Other buttons, such as the side buttons, give 0 and Translate drops them.
      default:
        return 0;
    }
  }

  static void Translate(const SDL_Event& event) {
    switch (event.type) {
      case SDL_WINDOWEVENT:
        TranslateWindowEvent(event.window);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const u32 key = u32_VirtualKeyFromSdl(event.key.keysym.scancode, event.key.keysym.sym);
        WindowImpl* window = po_WindowOf(event.key.windowID);
        // Keys without a virtual-key code are dropped, as are keys for a window that has no
        // record.
        if (key == 0 || window == nullptr) break;
        Event translated{event.type == SDL_KEYDOWN ? EventKind::kKeyDown : EventKind::kKeyUp};
        translated.u32_Code = key;
        translated.b_Repeat = event.key.repeat != 0;
        b_InjectEvent(window, translated);
        break;
      }
      case SDL_MOUSEMOTION:
        b_InjectEvent(po_WindowOf(event.motion.windowID), {EventKind::kMouseMove, event.motion.x, event.motion.y});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const u32 button = u32_Button(event.button.button);
        if (button == 0) break;
        b_InjectEvent(po_WindowOf(event.button.windowID),
                      {event.type == SDL_MOUSEBUTTONDOWN ? EventKind::kButtonDown : EventKind::kButtonUp,
                       event.button.x, event.button.y, button});
        break;
      }
      case SDL_MOUSEWHEEL: {
        Event wheel{EventKind::kWheel};
        // A flipped ("natural") direction is negated, so that positive still means away from the
        // user. One notch gives 120 and a quarter notch 30; a step of 0.004 comes to 0.48, rounds
        // to 0 and is not sent.
        const float notches =
            event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.preciseY : event.wheel.preciseY;
        wheel.i32_Wheel = static_cast<i32>(std::lround(notches * kWheelDelta));
        if (wheel.i32_Wheel != 0) b_InjectEvent(po_WindowOf(event.wheel.windowID), wheel);
        break;
      }
      case SDL_QUIT:
        // A quit names no window, so each window receives a close request of its own.
        for (u32 i = 0; i < u32_WindowCount(); ++i) b_InjectEvent(po_WindowAt(i), {EventKind::kClose});
        break;
      default:
        break;
    }
  }

  // Borrowed from SDL and never freed here; non-null only between a successful b_BeginPaint and
  // its EndPaint.
  SDL_Surface* mpo_Painting = nullptr;
};

SdlBackend g_Sdl;

}  // namespace

// The back end is a static object, so the caller must not delete it; null means that no desktop
// could be used.
BackendImpl* po_StartSdlBackend() { return g_Sdl.b_Start() ? &g_Sdl : nullptr; }

// Returns false, with the answer untouched, when SDL cannot show the box. Button styles other than
// yes/no/cancel get a single OK button.
bool b_ShowDesktopBox(const char* text, const char* title, u32 style, i32* answer) {
  const bool yesNoCancel = (style & kMessageBoxButtonsMask) == kMessageBoxYesNoCancel;
  // SDL lays buttons out in the order given; the answers are the button ids.
  const SDL_MessageBoxButtonData okButtons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAnswerOk, "OK"}};
  const SDL_MessageBoxButtonData yesNoCancelButtons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kAnswerYes, "Yes"},
      {0, kAnswerNo, "No"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAnswerCancel, "Cancel"}};
  SDL_MessageBoxData box{};
  switch (style & kMessageBoxIconMask) {
    case kMessageBoxIconError:
      box.flags = SDL_MESSAGEBOX_ERROR;
      break;
    case kMessageBoxIconWarning:
      box.flags = SDL_MESSAGEBOX_WARNING;
      break;
    default:
      box.flags = SDL_MESSAGEBOX_INFORMATION;
      break;
  }
  box.title = title != nullptr ? title : "";
  box.message = text != nullptr ? text : "";
  box.numbuttons = yesNoCancel ? 3 : 1;
  box.buttons = yesNoCancel ? yesNoCancelButtons : okButtons;
  int button = -1;
  if (SDL_ShowMessageBox(&box, &button) != 0) return false;
  // Closing the box without a button: Cancel where there is one, else OK.
  *answer = button >= 0 ? button : (yesNoCancel ? kAnswerCancel : kAnswerOk);
  return true;
}

}  // namespace wnd::detail
