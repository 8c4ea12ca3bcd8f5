// Top-level windows, their message queue and the keyboard and mouse state
// that the messages leave behind.
//
// A program creates its window with a window procedure, then runs a loop that
// takes every pending message off the queue (b_PeekMessage), lets the input
// layer look at it, and hands it to the procedure (i32_DispatchMessage). The
// procedure handles what it cares about and passes the rest to
// i32_DefWindowProc. Messages and their parameters are described in
// window_messages.h, key codes in virtual_keys.h.
//
// Back ends, chosen once, when first needed:
// - SDL: a desktop window. Chosen when a display is announced (DISPLAY or
//   WAYLAND_DISPLAY set) and SDL's video starts.
// - headless: no window on any screen. The window keeps its rectangle,
//   visibility, focus and client pixels in memory, and b_InjectEvent feeds it
//   what a desktop would report. Chosen otherwise, or when forced: the
//   environment variable ZEM_HEADLESS=1, or b_ForceHeadless.
// Both back ends turn what happens to a window into the same messages, in the
// same order, through the same translation, so tests of the headless back end
// cover the message logic of both.
//
// Sizes are client sizes (the drawable area, without frame or title bar); the
// desktop adds its own frame around it.
//
// Threads: windows, the queue and the state queries belong to the main thread.
// Message boxes (message_box.h) may be shown from any thread.
#pragma once

#include "platform/sys/types.h"
#include "platform/window/window_messages.h"

namespace wnd {

enum class Backend : u8 { kNone, kHeadless, kSdl };

// The back end in use, chosen on the first call (see above).
Backend e_Backend();

// Forces the headless back end from the next choice on (true), or lets the
// environment decide again (false). Takes effect at once when no back end is
// in use yet, else after Shutdown. Returns the previous setting.
bool b_ForceHeadless(bool force);

// Destroys every window, empties the queue, clears the keyboard state and
// releases the back end; the next use chooses again.
void Shutdown();

// Window procedure: answers a message; the result goes back to the caller of
// i32_DispatchMessage.
using WindowProc = i32 (*)(Window* window, u32 message, u32 wParam, i32 lParam);

// What happens to a message nobody handles: kMsgClose records the close
// request; every other message is ignored. Returns 0.
i32 i32_DefWindowProc(Window* window, u32 message, u32 wParam, i32 lParam);

// Rectangle in screen coordinates; right and bottom are exclusive.
struct Rect {
  i32 left;
  i32 top;
  i32 right;
  i32 bottom;
};

struct WindowDesc {
  // The program's window class. Kept with the window; the desktop's own class
  // of the window is the program's name, as SDL gives it.
  const char* className = "";
  const char* title = "";
  i32 x = 0;  // client top-left corner on the screen
  i32 y = 0;
  i32 width = 1024;  // client size, 1 to kMaxClientSize
  i32 height = 768;
  // Covers the screen once shown. A program that runs full screen may leave
  // the window hidden until its display takes the screen over and shows it.
  bool b_FullScreen = false;
  WindowProc pfn_Proc = nullptr;  // null: i32_DefWindowProc only
};

constexpr i32 kMaxClientSize = 16384;

class Window {
 public:
  // A new window, hidden. A kMsgSize and a kMsgMove with its client size and
  // position are queued for it. Null when the description is invalid (sizes
  // outside 1..kMaxClientSize, null title) or the desktop refuses the window.
  static Window* p_Create(const WindowDesc& desc);
  // Removes the window and its queued messages. Null is ignored.
  static void Destroy(Window* window);

  // Showing a window gives it the keyboard focus (on a desktop, as far as the
  // desktop allows).
  void Show();
  void Hide();
  bool b_IsVisible() const;
  bool b_IsFullScreen() const;

  // Copies the title (a null title is refused).
  bool b_SetTitle(const char* title);
  const char* sz_Title() const;
  const char* sz_ClassName() const;

  // Changes the client size, keeping the top-left corner; a kMsgSize follows.
  // False for sizes outside 1..kMaxClientSize.
  bool b_SetClientSize(i32 width, i32 height);
  void GetClientSize(i32* width, i32* height) const;
  // The client area in screen coordinates.
  Rect GetClientRect() const;
  // The whole window, frame included, in screen coordinates (the client
  // rectangle when the desktop reports no frame, and always when headless).
  Rect GetWindowRect() const;
  // The refresh rate of the screen the window is on, in Hz; 0 when the
  // desktop does not say (and always when headless).
  i32 i32_RefreshRate() const;

  // True while this window has the keyboard focus.
  bool b_HasFocus() const;

  // Shows or hides the pointer while it is over the window.
  void SetCursorVisible(bool visible);
  bool b_IsCursorVisible() const;

  // Queues a kMsgClose, as the close button of the frame does.
  void RequestClose();
  // True once default processing has seen a kMsgClose.
  bool b_CloseRequested() const;

  // Client painting, for the window's own messages (the size overlay): a
  // colour is red in bits 0-7, green 8-15, blue 16-23. Nothing is painted,
  // and the calls return false, while painting is off or the client area is
  // empty. A display that presents into the window by other means turns
  // painting off.
  bool b_FillClient(u32 colour);
  // Draws text with the layer's built-in font, its cells `height` pixels
  // high, top-left corner at client (x, y), clipped to the client area.
  bool b_DrawText(i32 x, i32 y, const char* text, u32 colour, i32 height);
  // The colour of a client pixel, 0 outside the client area or when nothing
  // can be read.
  u32 u32_ClientPixel(i32 x, i32 y) const;
  void SetPaintingEnabled(bool enabled);
  // Copies a picture (colours as above, `pitch` pixels from one row to the
  // next) into the client area with its top-left corner at client (x, y),
  // clipped to the client area, and shows it. For a display that draws its
  // frames itself; works whether painting is on or off. False when nothing
  // can be painted or the picture is invalid (null, sizes below 1, pitch
  // below the width).
  bool b_PresentPixels(i32 x, i32 y, const u32* pixels, i32 width, i32 height, i32 pitch);

  // The window's id: unique in the process, never reused, never 0. Layers
  // that keep a window in a 32-bit word (the graphics device) keep this id.
  u32 u32_Id() const;

  // The desktop's window object (an SDL_Window*), null when headless.
  void* p_NativeWindow() const;

 protected:
  Window() = default;
  ~Window() = default;
};

// The window with the keyboard focus, or null.
Window* po_GetFocus();

// The live window with this id, or null.
Window* po_WindowFromId(u32 id);

// Takes the oldest message (any window) off the queue, first fetching what
// the desktop reported since the last call. False, without waiting, when
// there is none.
bool b_PeekMessage(Message* message);

// Hands a message to its window's procedure and returns the procedure's
// answer; 0 when the window has been destroyed since.
i32 i32_DispatchMessage(const Message& message);

// Queues a message for a window. False when the window is null or unknown or
// the queue is full (kMaxQueuedMessages).
bool b_PostMessage(Window* window, u32 message, u32 wParam, i32 lParam);
constexpr u32 kMaxQueuedMessages = 4096;

// Takes and dispatches every pending message, calling observe (when not null)
// with each one first. Returns the number dispatched.
using MessageObserver = void (*)(const Message& message);
u32 u32_PumpMessages(MessageObserver observe);

// Keyboard and mouse state as left by the messages taken so far: one byte per
// virtual-key code, 0x80 when down. The mouse buttons are kVkLButton,
// kVkRButton and kVkMButton; Shift, Ctrl and Alt have their left, right and
// side-neutral codes.
void GetKeyboardState(u8 state[256]);
u8 u8_KeyState(u32 key);
// The sum of every wheel turn taken so far (kWheelDelta per notch, positive
// away from the user), wrapping around; readers keep the last sum they saw
// and take the difference.
i32 i32_WheelTotal();

// The pointer position in screen coordinates; moving it queues no message
// until the desktop reports the motion. False when the back end cannot tell.
bool b_GetCursorPos(i32* x, i32* y);
bool b_SetCursorPos(i32 x, i32 y);

// What a desktop reports about a window, in the form the back ends pass to
// the common translation into messages. b_InjectEvent lets tests (and tools)
// play events on any back end; the messages are queued at once.
enum class EventKind : u8 {
  kClose,
  kFocusGained,
  kFocusLost,
  kResized,     // x, y: new client width and height; code: kSize* (kSizeMinimized keeps the size)
  kMoved,       // x, y: new client top-left corner on the screen
  kKeyDown,     // code: virtual key (left / right code for Shift, Ctrl, Alt); b_Repeat: auto-repeat
  kKeyUp,       // code: virtual key
  kMouseMove,   // x, y: client position
  kButtonDown,  // code: kVkLButton, kVkRButton or kVkMButton; x, y: client position
  kButtonUp,
  kWheel,  // wheel: delta, kWheelDelta per notch, positive away from the user
};

struct Event {
  EventKind e_Kind;
  i32 i32_X = 0;
  i32 i32_Y = 0;
  u32 u32_Code = 0;
  i32 i32_Wheel = 0;
  bool b_Repeat = false;
};

// False when the window is null or unknown, the event is invalid (a key code
// above 255, a button that is not a mouse button, a size outside
// 0..kMaxClientSize) or the queue has no room left.
bool b_InjectEvent(Window* window, const Event& event);

}  // namespace wnd
