/*
 * Keeps the process's windows, one shared ring of pending messages, the key table, the focus and
 * the pointer position, and turns desktop events into messages. An event enters through
 * b_InjectEvent, which checks it, updates the shared state g and queues what the event means.
 * b_PeekMessage takes messages out again, polling the back end only when the ring is empty, and
 * i32_DispatchMessage calls the window's procedure. po_Backend chooses the back end on first need;
 * the window methods use g.po_Backend directly and rely on Window::p_Create having chosen it.
 * Apart from two atomics the state has no locking, so it must stay on one thread.
 */
#include "platform/window/window.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window_backend.h"

namespace wnd {

using detail::BackendImpl;
using detail::po_Impl;
using detail::WindowImpl;

namespace {

// Most messages one event turns into (a focus change: kill and set focus; a
// release of Alt: key up and the menu command; a click: cursor and button).
constexpr u32 kMaxMessagesPerEvent = 2;

// The whole unsynchronised state of the layer. Shutdown resets it field by field, so a new field
// that must not outlive the back end needs a line there.
struct LayerState {
  // Null until po_Backend chooses, and again after Shutdown.
  BackendImpl* po_Backend = nullptr;
  // Owns the records: p_Create adds them, Window::Destroy removes and deletes them. po_Live treats
  // membership here as the proof that a window exists.
  std::vector<WindowImpl*> windows;
  // A ring: u32_Head is the oldest message, and the next free slot lies u32_Count places after it,
  // modulo the size.
  Message queue[kMaxQueuedMessages];
  u32 u32_Head = 0;
  u32 u32_Count = 0;
  // One byte per virtual key, 0x80 or 0. SetKey writes it, so that the side-neutral codes stay in
  // step with the sided ones.
  u8 keys[256] = {};
  WindowImpl* po_Focus = nullptr;
  // Alt is down and nothing else was pressed since: releasing it now asks
  // for the window menu.
  bool b_MenuKeyAlone = false;
  // Screen coordinates. b_Queue stamps them on each message, so they must be up to date before a
  // message is queued.
  i32 i32_CursorX = 0;
  i32 i32_CursorY = 0;
  // The wheel's turns so far, summed with wrap-around.
  u32 u32_WheelTotal = 0;
  u32 u32_LastId = 0;  // ids are not reused, not even after Shutdown
};

LayerState g;
// Read by message boxes from any thread.
std::atomic<Backend> g_BackendKind{Backend::kNone};
std::atomic<bool> g_ForceHeadless{false};

// The variable counts only when it is exactly "1"; "0", "true" or an empty value leave the choice
// open.
bool b_HeadlessAsked() {
  if (g_ForceHeadless.load(std::memory_order_acquire)) return true;
  const char* value = std::getenv("ZEM_HEADLESS");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// SDL is not even started when headless is asked for. A null from the SDL start falls through to
// the headless back end, and the choice then holds until Shutdown.
BackendImpl* po_Backend() {
  if (g.po_Backend == nullptr) {
    if (!b_HeadlessAsked()) g.po_Backend = detail::po_StartSdlBackend();
    if (g.po_Backend == nullptr) g.po_Backend = detail::po_StartHeadlessBackend();
    g_BackendKind.store(g.po_Backend->e_Kind(), std::memory_order_release);
  }
  return g.po_Backend;
}

// Compares addresses only and does not read through the pointer, so a pointer to a window
// destroyed earlier can be looked up here.
WindowImpl* po_Live(Window* window) {
  if (window == nullptr) return nullptr;
  WindowImpl* impl = po_Impl(window);
  return std::find(g.windows.begin(), g.windows.end(), impl) != g.windows.end() ? impl : nullptr;
}

// Appends at the tail: with head 4095 and two messages waiting, the new one goes to slot 4097 %
// 4096 = 1. A full queue refuses the new message and keeps the old ones. Time and pointer position
// are those of queueing, not of dispatch.
bool b_Queue(WindowImpl* window, u32 message, u32 wParam, i32 lParam) {
  if (g.u32_Count == kMaxQueuedMessages) return false;
  g.queue[(g.u32_Head + g.u32_Count) % kMaxQueuedMessages] = {
      window, message, wParam, lParam, sys::u32_TickCount(), g.i32_CursorX, g.i32_CursorY};
  ++g.u32_Count;
  return true;
}

// Removes every queued message of a window, keeping the order of the others.
void PurgeQueue(const WindowImpl* window) {
  // Compacts in place: kept never exceeds i, so a slot is overwritten only after it was read.
  // Purging A from A B A C moves B to the first place and C to the second, and the count becomes
  // 2.
  u32 kept = 0;
  for (u32 i = 0; i < g.u32_Count; ++i) {
    const Message& message = g.queue[(g.u32_Head + i) % kMaxQueuedMessages];
    if (message.po_Window != window) g.queue[(g.u32_Head + kept++) % kMaxQueuedMessages] = message;
  }
  g.u32_Count = kept;
}

bool b_IsDown(u32 key) { return (g.keys[key] & 0x80) != 0; }

// The key must be below 256, as it indexes the table unchecked; b_ValidEvent ensures that for
// events.
void SetKey(u32 key, bool down) {
  g.keys[key] = down ? 0x80 : 0;
  // The side-neutral code is down while either side is.
  const u32 neutral = u32_SideNeutralKey(key);
  // Each right code is its left code plus one (0xA0 and 0xA1 for Shift). With both Shifts down,
  // releasing the left clears 0xA0, but 0xA1 still keeps 0x10 down.
  if (neutral != key) {
    const u32 left = neutral == kVkShift ? kVkLShift : neutral == kVkControl ? kVkLControl : kVkLMenu;
    g.keys[neutral] = (b_IsDown(left) || b_IsDown(left + 1)) ? 0x80 : 0;
  }
}

// Reads the key table, so a button's own change must be stored with SetKey before the flags are
// taken.
u32 u32_MouseFlags() {
  u32 flags = 0;
  if (b_IsDown(kVkLButton)) flags |= kMouseFlagLeft;
  if (b_IsDown(kVkRButton)) flags |= kMouseFlagRight;
  if (b_IsDown(kVkMButton)) flags |= kMouseFlagMiddle;
  if (b_IsDown(kVkShift)) flags |= kMouseFlagShift;
  if (b_IsDown(kVkControl)) flags |= kMouseFlagControl;
  return flags;
}

// The old window hears of its loss before the new one hears of its gain. Setting the same focus
// again queues nothing; null leaves no window focused.
void SetFocus(WindowImpl* window) {
  if (g.po_Focus == window) return;
  if (g.po_Focus != nullptr) b_Queue(g.po_Focus, kMsgKillFocus, 0, 0);
  g.po_Focus = window;
  if (window != nullptr) b_Queue(window, kMsgSetFocus, 0, 0);
}

void TranslateKey(WindowImpl* window, const Event& event) {
  const u32 key = event.u32_Code;
  const u32 neutral = u32_SideNeutralKey(key);
  const bool down = event.e_Kind == EventKind::kKeyDown;
  // The key itself counts as held: at the first press of Alt the table still shows it up, yet that
  // press must already come as a Sys message. The same goes for Ctrl below.
  const bool altHeld = b_IsDown(kVkMenu) || neutral == kVkMenu;
  const bool controlHeld = b_IsDown(kVkControl) || neutral == kVkControl;
  // Alt without Ctrl (Ctrl+Alt is AltGr on many keyboards) and F10 are the
  // keys of the window menu: they come as the "Sys" messages.
  const bool system = (altHeld && !controlHeld) || neutral == kVkF10;
  u32 lParam = 1;
  if (altHeld) lParam |= kKeyAltDown;
  // A first press has neither flag below, an auto-repeat has kKeyWasDown, and a release has both.
  if (!down || event.b_Repeat) lParam |= kKeyWasDown;
  if (!down) lParam |= kKeyReleased;

  bool menu = false;
  if (down) {
    // Pressing Alt arms the menu and pressing any other key disarms it, so Alt, A, release Alt
    // gives no menu command. Auto-repeats leave the state alone.
    if (!event.b_Repeat) g.b_MenuKeyAlone = neutral == kVkMenu;
  } else if (neutral == kVkMenu) {
    // Reads the flag before the next line clears it, so one press of Alt gives at most one menu
    // command.
    menu = g.b_MenuKeyAlone && !controlHeld;
    g.b_MenuKeyAlone = false;
  } else {
    // F10 asks for the menu on its release, unless Ctrl or Shift is held; releases of other keys
    // do not.
    menu = neutral == kVkF10 && !controlHeld && !b_IsDown(kVkShift);
  }
  SetKey(key, down);
  // The table was set with the sided code, but the message carries the neutral one; a procedure
  // that needs the side must ask the key table.
  b_Queue(window, down ? (system ? kMsgSysKeyDown : kMsgKeyDown) : (system ? kMsgSysKeyUp : kMsgKeyUp), neutral,
          static_cast<i32>(lParam));
  if (menu) b_Queue(window, kMsgSysCommand, kSysCommandKeyMenu, 0);
}

// Moves the tracked pointer first, because b_Queue stamps it on both messages. A window at (100,
// 50) with an event at client (10, 20) gives screen (110, 70).
void TranslateMouse(WindowImpl* window, const Event& event) {
  g.i32_CursorX = window->mi32_X + event.i32_X;
  g.i32_CursorY = window->mi32_Y + event.i32_Y;
  u32 message = kMsgMouseMove;
  if (event.e_Kind != EventKind::kMouseMove) {
    const bool down = event.e_Kind == EventKind::kButtonDown;
    SetKey(event.u32_Code, down);
    // A click while Alt is held also means that Alt was not pressed alone.
    if (down) g.b_MenuKeyAlone = false;
    const u32 base = event.u32_Code == kVkLButton   ? kMsgLButtonDown
                     : event.u32_Code == kVkRButton ? kMsgRButtonDown
                                                    : kMsgMButtonDown;
    // Relies on each button's up message being numbered one above its down message.
    message = down ? base : base + 1;
  }
  b_Queue(window, kMsgSetCursor, 0, i32_MakeLParam(kHitClient, static_cast<i32>(message)));
  // The flags describe the state after the event: a left press includes kMouseFlagLeft, its
  // release does not.
  b_Queue(window, message, u32_MouseFlags(), i32_MakeLParam(event.i32_X, event.i32_Y));
}

// Guards the translation, which indexes the key table with the code and treats a button other than
// left or right as the middle one. A size of 0 is allowed here, unlike in p_Create.
bool b_ValidEvent(const Event& event) {
  switch (event.e_Kind) {
    case EventKind::kResized:
      return event.i32_X >= 0 && event.i32_X <= kMaxClientSize && event.i32_Y >= 0 && event.i32_Y <= kMaxClientSize &&
             event.u32_Code <= kSizeMaximized;
    case EventKind::kKeyDown:
    case EventKind::kKeyUp:
      return event.u32_Code >= 1 && event.u32_Code <= 255;
    case EventKind::kButtonDown:
    case EventKind::kButtonUp:
      return event.u32_Code == kVkLButton || event.u32_Code == kVkRButton || event.u32_Code == kVkMButton;
    default:
      return true;
  }
}

}  // namespace

// ---- Back end choice ----

Backend e_Backend() { return po_Backend()->e_Kind(); }

bool b_ForceHeadless(bool force) { return g_ForceHeadless.exchange(force, std::memory_order_acq_rel); }

// Windows go first, since Window::Destroy still calls the back end. The id counter and the
// forced-headless setting survive.
void Shutdown() {
  while (!g.windows.empty()) Window::Destroy(g.windows.back());
  g.u32_Head = g.u32_Count = 0;
  std::memset(g.keys, 0, sizeof g.keys);
  g.po_Focus = nullptr;
  g.b_MenuKeyAlone = false;
  g.i32_CursorX = g.i32_CursorY = 0;
  g.u32_WheelTotal = 0;
  if (g.po_Backend != nullptr) g.po_Backend->Shutdown();
  g.po_Backend = nullptr;
  g_BackendKind.store(Backend::kNone, std::memory_order_release);
}

namespace detail {

// A variable that is set but empty counts as no display.
bool b_DisplayAnnounced() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

// Reads only the atomics and the environment and does not choose a back end, so a message box
// shown early leaves that choice open.
bool b_DesktopBoxesWanted() {
  switch (g_BackendKind.load(std::memory_order_acquire)) {
    case Backend::kSdl:
      return true;
    case Backend::kHeadless:
      return false;
    case Backend::kNone:
      break;
  }
  return !b_HeadlessAsked() && b_DisplayAnnounced();
}

// Null must be turned away first: a record without a desktop window holds a null mp_Native and
// would match it.
WindowImpl* po_FindWindow(const void* native) {
  if (native == nullptr) return nullptr;
  for (WindowImpl* window : g.windows) {
    if (window->mp_Native == native) return window;
  }
  return nullptr;
}

u32 u32_WindowCount() { return static_cast<u32>(g.windows.size()); }
// Destroying a window moves the later ones down by one index, so a loop that destroys windows must
// allow for that.
WindowImpl* po_WindowAt(u32 index) { return index < g.windows.size() ? g.windows[index] : nullptr; }

void GetTrackedCursor(i32* x, i32* y) {
  *x = g.i32_CursorX;
  *y = g.i32_CursorY;
}

// Queues nothing; it changes the position stamped on later messages and sent with wheel turns.
void SetTrackedCursor(i32 x, i32 y) {
  g.i32_CursorX = x;
  g.i32_CursorY = y;
}

}  // namespace detail

// ---- Windows ----

Window* Window::p_Create(const WindowDesc& desc) {
  // Checked before po_Backend is called, so an invalid description does not start a back end.
  if (desc.title == nullptr || desc.width < 1 || desc.width > kMaxClientSize || desc.height < 1 ||
      desc.height > kMaxClientSize) {
    return nullptr;
  }
  BackendImpl* backend = po_Backend();
  WindowImpl* window = new (std::nothrow) WindowImpl;
  if (window == nullptr) return nullptr;
  window->m_Title = desc.title;
  window->m_ClassName = desc.className != nullptr ? desc.className : "";
  window->mpfn_Proc = desc.pfn_Proc;
  window->mi32_X = desc.x;
  window->mi32_Y = desc.y;
  window->mi32_Width = desc.width;
  window->mi32_Height = desc.height;
  window->mb_FullScreen = desc.b_FullScreen;
  // On failure the record is not yet in the list and has used no id, so deleting it is enough.
  if (!backend->b_Create(*window, desc)) {
    delete window;
    return nullptr;
  }
  window->mu32_Id = ++g.u32_LastId;
  // Until this line po_Live does not know the window, and events injected for it are refused.
  g.windows.push_back(window);
  // A new window learns its size and place as every later change: by message.
  b_Queue(window, kMsgSize, kSizeRestored, i32_MakeLParam(window->mi32_Width, window->mi32_Height));
  // Uses the record, not the description, because the back end may have corrected the rectangle.
  b_Queue(window, kMsgMove, 0, i32_MakeLParam(window->mi32_X, window->mi32_Y));
  return window;
}

// The back end releases its part while the record still exists. A null or already destroyed window
// stops at po_Live. The focus is dropped without a kMsgKillFocus, as nobody is left to receive it.
void Window::Destroy(Window* window) {
  WindowImpl* impl = po_Live(window);
  if (impl == nullptr) return;
  g.po_Backend->Destroy(*impl);
  g.windows.erase(std::find(g.windows.begin(), g.windows.end(), impl));
  PurgeQueue(impl);
  if (g.po_Focus == impl) g.po_Focus = nullptr;
  delete impl;
}

void Window::Show() {
  WindowImpl* impl = po_Impl(this);
  impl->mb_Visible = true;
  g.po_Backend->SetVisible(*impl, true);
}

void Window::Hide() {
  WindowImpl* impl = po_Impl(this);
  impl->mb_Visible = false;
  g.po_Backend->SetVisible(*impl, false);
}

bool Window::b_IsVisible() const { return po_Impl(this)->mb_Visible; }
bool Window::b_IsFullScreen() const { return po_Impl(this)->mb_FullScreen; }

bool Window::b_SetTitle(const char* title) {
  if (title == nullptr) return false;
  WindowImpl* impl = po_Impl(this);
  impl->m_Title = title;
  g.po_Backend->SetTitle(*impl);
  return true;
}

// The pointer belongs to the record and stops being valid at the next b_SetTitle or when the
// window is destroyed.
const char* Window::sz_Title() const { return po_Impl(this)->m_Title.c_str(); }
const char* Window::sz_ClassName() const { return po_Impl(this)->m_ClassName.c_str(); }

bool Window::b_SetClientSize(i32 width, i32 height) {
  if (width < 1 || width > kMaxClientSize || height < 1 || height > kMaxClientSize) return false;
  // True means only that the size was asked for. The record's width and height change when the
  // kResized event arrives.
  g.po_Backend->SetClientSize(*po_Impl(this), width, height);
  return true;
}

void Window::GetClientSize(i32* width, i32* height) const {
  const Rect rect = GetClientRect();
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
}

Rect Window::GetClientRect() const { return g.po_Backend->GetClientRect(*po_Impl(this)); }
Rect Window::GetWindowRect() const { return g.po_Backend->GetWindowRect(*po_Impl(this)); }

i32 Window::i32_RefreshRate() const { return g.po_Backend->i32_RefreshRate(*po_Impl(this)); }

bool Window::b_HasFocus() const { return g.po_Focus == this; }

void Window::SetCursorVisible(bool visible) {
  WindowImpl* impl = po_Impl(this);
  impl->mb_CursorVisible = visible;
  g.po_Backend->SetCursorVisible(*impl, visible);
}

bool Window::b_IsCursorVisible() const { return po_Impl(this)->mb_CursorVisible; }

// Only asks: the flag read by b_CloseRequested is set in i32_DefWindowProc, so a procedure that
// keeps kMsgClose to itself can decline to close.
void Window::RequestClose() { b_Queue(po_Impl(this), kMsgClose, 0, 0); }
bool Window::b_CloseRequested() const { return po_Impl(this)->mb_CloseRequested; }

bool Window::b_FillClient(u32 colour) {
  WindowImpl* impl = po_Impl(this);
  PixelSurface surface;
  if (!impl->mb_PaintingEnabled || !g.po_Backend->b_BeginPaint(*impl, &surface)) return false;
  FillSurface(surface, g.po_Backend->u32_ToPixel(*impl, colour));
  g.po_Backend->EndPaint(*impl, true);
  return true;
}

bool Window::b_DrawText(i32 x, i32 y, const char* text, u32 colour, i32 height) {
  WindowImpl* impl = po_Impl(this);
  PixelSurface surface;
  // Every refusal comes before or from b_BeginPaint itself, so a begun paint always reaches its
  // EndPaint.
  if (text == nullptr || !impl->mb_PaintingEnabled || !g.po_Backend->b_BeginPaint(*impl, &surface)) return false;
  DrawSurfaceText(surface, x, y, text, g.po_Backend->u32_ToPixel(*impl, colour), height);
  g.po_Backend->EndPaint(*impl, true);
  return true;
}

// Reading ignores the painting switch and ends the paint as unchanged. The cast is needed because
// b_BeginPaint takes a record it may modify.
u32 Window::u32_ClientPixel(i32 x, i32 y) const {
  WindowImpl* impl = const_cast<WindowImpl*>(po_Impl(this));
  PixelSurface surface;
  if (!g.po_Backend->b_BeginPaint(*impl, &surface)) return 0;
  u32 colour = 0;
  if (x >= 0 && y >= 0 && x < surface.i32_Width && y < surface.i32_Height) {
    colour = g.po_Backend->u32_FromPixel(*impl, surface.pu32_Pixels[static_cast<i64>(y) * surface.i32_Pitch + x]);
  }
  g.po_Backend->EndPaint(*impl, false);
  return colour;
}

void Window::SetPaintingEnabled(bool enabled) { po_Impl(this)->mb_PaintingEnabled = enabled; }

bool Window::b_PresentPixels(i32 x, i32 y, const u32* pixels, i32 width, i32 height, i32 pitch) {
  if (pixels == nullptr || width < 1 || height < 1 || pitch < width) return false;
  WindowImpl* impl = po_Impl(this);
  PixelSurface surface;
  if (!g.po_Backend->b_BeginPaint(*impl, &surface)) return false;
  const i32 left = std::max(x, 0);
  const i32 top = std::max(y, 0);
  // Added in 64 bits, as x + width may exceed the i32 range. With x = -10, width 100 and a surface
  // 50 wide, columns 0 to 49 are drawn from source columns 10 to 59. A picture wholly outside
  // draws nothing but still returns true.
  const i32 right = static_cast<i32>(std::min<i64>(i64{x} + width, surface.i32_Width));
  const i32 bottom = static_cast<i32>(std::min<i64>(i64{y} + height, surface.i32_Height));
  for (i32 row = top; row < bottom; ++row) {
    const u32* from = pixels + static_cast<size_t>(row - y) * static_cast<size_t>(pitch);
    u32* to = surface.pu32_Pixels + static_cast<size_t>(row) * static_cast<size_t>(surface.i32_Pitch);
    for (i32 column = left; column < right; ++column) to[column] = g.po_Backend->u32_ToPixel(*impl, from[column - x]);
  }
  g.po_Backend->EndPaint(*impl, true);
  return true;
}

u32 Window::u32_Id() const { return po_Impl(this)->mu32_Id; }

Window* po_WindowFromId(u32 id) {
  // Ids start at 1, so 0 can stand for no window.
  if (id == 0) return nullptr;
  for (WindowImpl* window : g.windows) {
    if (window->mu32_Id == id) return window;
  }
  return nullptr;
}

void* Window::p_NativeWindow() const { return po_Impl(this)->mp_Native; }

Window* po_GetFocus() { return g.po_Focus; }

// ---- Messages ----

i32 i32_DefWindowProc(Window* window, u32 message, u32 /*wParam*/, i32 /*lParam*/) {
  WindowImpl* impl = po_Live(window);
  if (impl != nullptr && message == kMsgClose) impl->mb_CloseRequested = true;
  return 0;
}

bool b_PeekMessage(Message* message) {
  if (g.u32_Count == 0) {
    BackendImpl* backend = po_Backend();
    // Loops because an event may queue nothing, such as a focus gain for the window that already
    // has it. Stopping at the first message keeps the key table from running far ahead of the
    // messages taken.
    while (g.u32_Count == 0 && backend->b_PollEvent()) {
    }
  }
  if (g.u32_Count == 0) return false;
  *message = g.queue[g.u32_Head];
  g.u32_Head = (g.u32_Head + 1) % kMaxQueuedMessages;
  --g.u32_Count;
  return true;
}

i32 i32_DispatchMessage(const Message& message) {
  // The caller holds a copy that PurgeQueue cannot reach, so the window may have been destroyed
  // since the message was taken.
  WindowImpl* window = po_Live(message.po_Window);
  if (window == nullptr) return 0;
  WindowProc proc = window->mpfn_Proc != nullptr ? window->mpfn_Proc : &i32_DefWindowProc;
  return proc(window, message.u32_Message, message.u32_WParam, message.i32_LParam);
}

// Queues only: unlike b_InjectEvent, a posted key or mouse message leaves the key table, focus and
// pointer unchanged.
bool b_PostMessage(Window* window, u32 message, u32 wParam, i32 lParam) {
  WindowImpl* impl = po_Live(window);
  return impl != nullptr && b_Queue(impl, message, wParam, lParam);
}

u32 u32_PumpMessages(MessageObserver observe) {
  u32 count = 0;
  Message message;
  // Messages posted by the observer or a procedure are taken in the same run, so a procedure that
  // answers each message with a new one keeps this loop going.
  while (b_PeekMessage(&message)) {
    if (observe != nullptr) observe(message);
    i32_DispatchMessage(message);
    ++count;
  }
  return count;
}

// ---- Keyboard and mouse state ----

void GetKeyboardState(u8 state[256]) { std::memcpy(state, g.keys, sizeof g.keys); }

u8 u8_KeyState(u32 key) { return key < 256 ? g.keys[key] : 0; }

i32 i32_WheelTotal() { return static_cast<i32>(g.u32_WheelTotal); }

bool b_GetCursorPos(i32* x, i32* y) { return po_Backend()->b_GetCursorPos(x, y); }

bool b_SetCursorPos(i32 x, i32 y) { return po_Backend()->b_SetCursorPos(x, y); }

// ---- Events ----

bool b_InjectEvent(Window* target, const Event& event) {
  WindowImpl* window = po_Live(target);
  // Room for two messages is required before any state changes, so an event is translated whole or
  // not at all: with 4094 waiting it is accepted, with 4095 refused.
  if (window == nullptr || !b_ValidEvent(event) || g.u32_Count + kMaxMessagesPerEvent > kMaxQueuedMessages) {
    return false;
  }
  switch (event.e_Kind) {
    case EventKind::kClose:
      b_Queue(window, kMsgClose, 0, 0);
      break;
    case EventKind::kFocusGained:
      SetFocus(window);
      break;
    case EventKind::kFocusLost:
      // If another window gained the focus first, this late loss must not take it away.
      if (g.po_Focus == window) SetFocus(nullptr);
      break;
    case EventKind::kResized:
      if (event.u32_Code == kSizeMinimized) {
        b_Queue(window, kMsgSize, kSizeMinimized, 0);
      } else {
        window->mi32_Width = event.i32_X;
        window->mi32_Height = event.i32_Y;
        b_Queue(window, kMsgSize, event.u32_Code, i32_MakeLParam(event.i32_X, event.i32_Y));
      }
      break;
    case EventKind::kMoved:
      // Kept current because TranslateMouse adds this origin to client positions.
      window->mi32_X = event.i32_X;
      window->mi32_Y = event.i32_Y;
      b_Queue(window, kMsgMove, 0, i32_MakeLParam(event.i32_X, event.i32_Y));
      break;
    case EventKind::kKeyDown:
    case EventKind::kKeyUp:
      TranslateKey(window, event);
      break;
    case EventKind::kMouseMove:
    case EventKind::kButtonDown:
    case EventKind::kButtonUp:
      TranslateMouse(window, event);
      break;
    case EventKind::kWheel: {
      // The wheel belongs to the keyboard focus, wherever the pointer is.
      const i32 delta = std::clamp<i32>(event.i32_Wheel, -32768, 32767);
      g.u32_WheelTotal += static_cast<u32>(delta);
      // The clamp makes the delta fit the upper 16 bits, leaving the lower ones for the flags:
      // -120 becomes 0xFF880000. The position is the last tracked one; the event's own x and y are
      // not used.
      b_Queue(g.po_Focus != nullptr ? g.po_Focus : window, kMsgMouseWheel, (static_cast<u32>(delta) << 16) | u32_MouseFlags(),
              i32_MakeLParam(g.i32_CursorX, g.i32_CursorY));
      break;
    }
  }
  return true;
}

}  // namespace wnd
