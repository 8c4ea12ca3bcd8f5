/*
 * Tests the window layer with the headless back end, so no desktop is needed. Injected events and
 * window calls change the window, key and pointer state at once and queue messages; pumping then
 * hands each message to an observer and to the window's procedure. Most tests therefore check the
 * state first and the pumped messages afterwards, comparing them with an exact list. The remaining
 * tests cover drawing text into a plain pixel buffer, the choice of back end, message boxes and
 * the mapping of SDL keys.
 */
#include "platform/window/window.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window/client_paint.h"
#include "platform/window/message_box.h"
#include "platform/window/sdl_key_map.h"
#include "platform/window/virtual_keys.h"

namespace {

using namespace wnd;

// The four parts of a message that the tests compare, whether it came from the observer or from
// the procedure.
struct Seen {
  Window* window;
  u32 message;
  u32 wParam;
  i32 lParam;
  bool operator==(const Seen& other) const {
    return window == other.window && message == other.message && wParam == other.wParam && lParam == other.lParam;
  }
};

// googletest finds this by the argument's type and uses it to print a Seen, so a failed list
// comparison shows messages instead of raw bytes.
void PrintTo(const Seen& seen, std::ostream* out) {
  char text[96];
  std::snprintf(text, sizeof text, "{%p, 0x%X, 0x%X, 0x%X}", static_cast<void*>(seen.window), seen.message, seen.wParam,
                static_cast<u32>(seen.lParam));
  *out << text;
}

// Filled by RecordingProc and Observe, emptied by Pump and SetUp. They are globals because both
// callbacks are plain function pointers.
std::vector<Seen> g_Dispatched;
std::vector<Seen> g_Observed;

// Records every message, then behaves as the program's main window does: the
// pointer is hidden over it and the Alt menu is swallowed.
i32 RecordingProc(Window* window, u32 message, u32 wParam, i32 lParam) {
  g_Dispatched.push_back({window, message, wParam, lParam});
  // Handled here without the default processing; the result 1 says so to the caller.
  if (message == kMsgSetCursor) {
    window->SetCursorVisible(false);
    return 1;
  }
  // Only the keyboard menu command is dropped; other system commands reach the default processing.
  if (message == kMsgSysCommand && wParam == kSysCommandKeyMenu) return 0;
  return i32_DefWindowProc(window, message, wParam, lParam);
}

void Observe(const Message& message) {
  g_Observed.push_back({message.po_Window, message.u32_Message, message.u32_WParam, message.i32_LParam});
}

// Gives each test a fresh headless back end and removes it afterwards, including windows the test
// did not destroy.
class HeadlessWindow : public testing::Test {
 protected:
  void SetUp() override {
    // Forced before Shutdown, so that the back end is chosen anew, as headless, when it is next
    // asked for.
    mb_PreviousForce = b_ForceHeadless(true);
    Shutdown();
    ASSERT_EQ(e_Backend(), Backend::kHeadless);
    g_Dispatched.clear();
    g_Observed.clear();
  }
  void TearDown() override {
    // Shut down while headless is still forced; the earlier setting then applies to the next
    // choice of back end.
    Shutdown();
    b_ForceHeadless(mb_PreviousForce);
  }

  // Creates a hidden window that uses RecordingProc. It may return null, which callers check with
  // an ASSERT. The defaults give a client area from (10, 20) to (650, 500).
  static Window* po_Make(i32 x = 10, i32 y = 20, i32 width = 640, i32 height = 480) {
    WindowDesc desc;
    desc.className = "ZeM";
    desc.title = "Vandrel";
    desc.x = x;
    desc.y = y;
    desc.width = width;
    desc.height = height;
    desc.pfn_Proc = &RecordingProc;
    return Window::p_Create(desc);
  }

  // Pumps everything and returns what the procedures saw.
  static std::vector<Seen> Pump() {
    // Emptied here so that the result holds only this pump's messages, not those a test dispatched
    // directly.
    g_Dispatched.clear();
    g_Observed.clear();
    const u32 count = u32_PumpMessages(&Observe);
    // Holds as long as every window with queued messages uses RecordingProc.
    EXPECT_EQ(count, g_Dispatched.size());
    EXPECT_EQ(g_Observed, g_Dispatched);  // each message is observed, in order, before its dispatch
    return g_Dispatched;
  }

  // An ASSERT that fails here ends only this helper; the test goes on and reports the failure.
  static void Key(Window* window, EventKind kind, u32 key) {
    Event event{kind};
    event.u32_Code = key;
    ASSERT_TRUE(b_InjectEvent(window, event));
  }

  bool mb_PreviousForce = false;
};

constexpr i32 kKeyDownBits = 1;
// A release carries the repeat count 1 plus the flags for a key that was down and is now let go.
// The bits are joined as unsigned and then cast to the signed parameter type.
constexpr i32 kKeyUpBits = static_cast<i32>(1u | kKeyWasDown | kKeyReleased);

// Creation itself queues the size and place messages, and showing adds the focus, so the first
// pump sees all three in that order.
TEST_F(HeadlessWindow, CreationReportsSizeAndPlaceAndShowingGivesFocus) {
  Window* window = po_Make();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->p_NativeWindow(), nullptr);
  EXPECT_STREQ(window->sz_Title(), "Vandrel");
  EXPECT_STREQ(window->sz_ClassName(), "ZeM");
  EXPECT_FALSE(window->b_IsVisible());
  const Rect client = window->GetClientRect();
  EXPECT_EQ(client.left, 10);
  EXPECT_EQ(client.top, 20);
  EXPECT_EQ(client.right, 650);
  EXPECT_EQ(client.bottom, 500);
  const Rect frame = window->GetWindowRect();
  // A headless window has no border or title bar, so the outer and the client rectangle are the
  // same.
  EXPECT_EQ(std::memcmp(&frame, &client, sizeof frame), 0);
  EXPECT_FALSE(window->b_HasFocus());

  window->Show();
  EXPECT_TRUE(window->b_IsVisible());
  EXPECT_TRUE(window->b_HasFocus());
  EXPECT_EQ(po_GetFocus(), window);
  EXPECT_EQ(Pump(), (std::vector<Seen>{{window, kMsgSize, kSizeRestored, i32_MakeLParam(640, 480)},
                                       {window, kMsgMove, 0, i32_MakeLParam(10, 20)},
                                       {window, kMsgSetFocus, 0, 0}}));
  window->Hide();
  EXPECT_FALSE(window->b_HasFocus());
  // Hiding takes the focus away and says so, but sends no new size or place.
  EXPECT_EQ(Pump(), (std::vector<Seen>{{window, kMsgKillFocus, 0, 0}}));
  EXPECT_TRUE(window->b_SetTitle("Vandrel - Chapter 1"));
  EXPECT_STREQ(window->sz_Title(), "Vandrel - Chapter 1");
  // A null title is refused, as it is at creation.
  EXPECT_FALSE(window->b_SetTitle(nullptr));
}

TEST_F(HeadlessWindow, InvalidDescriptionsAreRefused) {
  struct Case {
    const char* title;
    // The cases are a missing title, a zero width, a negative height and a width one past the
    // limit.
    i32 width;
    i32 height;
  } cases[] = {{nullptr, 640, 480}, {"t", 0, 480}, {"t", 640, -1}, {"t", kMaxClientSize + 1, 480}};
  for (const Case& c : cases) {
    WindowDesc desc;
    desc.title = c.title;
    desc.width = c.width;
    desc.height = c.height;
    EXPECT_EQ(Window::p_Create(desc), nullptr) << c.width << " x " << c.height;
  }
  Window* window = po_Make();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->b_SetClientSize(0, 10));
  EXPECT_FALSE(window->b_SetClientSize(10, kMaxClientSize + 1));
  // The braces fill kind, x, y and code in turn. For a resize x and y are the new width and
  // height, so this asks for a width of -1.
  EXPECT_FALSE(b_InjectEvent(window, {EventKind::kResized, -1, 10}));
  // Key codes end at 255, and the next line shows that a button event takes only mouse button
  // codes.
  EXPECT_FALSE(b_InjectEvent(window, {EventKind::kKeyDown, 0, 0, 256}));
  EXPECT_FALSE(b_InjectEvent(window, {EventKind::kButtonDown, 0, 0, kVkShift}));
  EXPECT_FALSE(b_InjectEvent(nullptr, {EventKind::kClose}));
}

// Shows both halves of the contract: the state follows each event at once, while the messages wait
// in the queue in the order they were caused.
TEST_F(HeadlessWindow, PostedEventsArriveInOrderAndLeaveTheirState) {
  Window* window = po_Make();
  ASSERT_NE(window, nullptr);
  window->Show();
  Pump();

  ASSERT_TRUE(b_InjectEvent(window, {EventKind::kFocusLost}));
  EXPECT_FALSE(window->b_HasFocus());
  ASSERT_TRUE(window->b_SetClientSize(800, 600));
  ASSERT_TRUE(b_InjectEvent(window, {EventKind::kMoved, -5, 40}));
  Key(window, EventKind::kKeyDown, 'A');
  Event repeat{EventKind::kKeyDown};
  repeat.u32_Code = 'A';
  repeat.b_Repeat = true;
  ASSERT_TRUE(b_InjectEvent(window, repeat));
  // 0x80 marks a key as held down; the repeat does not change that.
  EXPECT_EQ(u8_KeyState('A'), 0x80);
  Key(window, EventKind::kKeyUp, 'A');
  EXPECT_EQ(u8_KeyState('A'), 0);
  ASSERT_TRUE(b_InjectEvent(window, {EventKind::kFocusGained}));
  // Minimizing reports size 0 x 0 in its message, yet the window keeps its 800 x 600 client size,
  // as checked below.
  ASSERT_TRUE(b_InjectEvent(window, {EventKind::kResized, 0, 0, kSizeMinimized}));
  window->RequestClose();

  i32 width = 0, height = 0;
  window->GetClientSize(&width, &height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  const Rect rect = window->GetWindowRect();
  EXPECT_EQ(rect.left, -5);
  EXPECT_EQ(rect.top, 40);
  // Left -5 plus width 800; the bottom is 40 + 600 = 640.
  EXPECT_EQ(rect.right, 795);
  EXPECT_EQ(rect.bottom, 640);
  // The close is still only a queued message; the flag changes when the procedure passes it on to
  // the default processing.
  EXPECT_FALSE(window->b_CloseRequested());

  EXPECT_EQ(Pump(), (std::vector<Seen>{{window, kMsgKillFocus, 0, 0},
                                       {window, kMsgSize, kSizeRestored, i32_MakeLParam(800, 600)},
                                       {window, kMsgMove, 0, i32_MakeLParam(-5, 40)},
                                       {window, kMsgKeyDown, 'A', kKeyDownBits},
                                       {window, kMsgKeyDown, 'A', static_cast<i32>(1u | kKeyWasDown)},
                                       {window, kMsgKeyUp, 'A', kKeyUpBits},
                                       {window, kMsgSetFocus, 0, 0},
                                       {window, kMsgSize, kSizeMinimized, 0},
                                       {window, kMsgClose, 0, 0}}));
  // The low word must be read as signed: -5 is stored as 0xFFFB and would otherwise come out as
  // 65531, wrong for windows left of the screen's edge.
  EXPECT_EQ(i32_LowWord(i32_MakeLParam(-5, 40)), -5);
  EXPECT_TRUE(window->b_CloseRequested());  // default processing of the close
  Message none;
  // The pump has taken everything, so there is nothing to peek at.
  EXPECT_FALSE(b_PeekMessage(&none));
}

TEST_F(HeadlessWindow, FocusMovesBetweenWindows) {
  Window* first = po_Make();
  Window* second = po_Make(100, 100, 320, 200);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  first->Show();
  Pump();
  second->Show();
  EXPECT_EQ(po_GetFocus(), second);
  EXPECT_FALSE(first->b_HasFocus());
  // The old window hears of its loss before the new one hears of its gain.
  EXPECT_EQ(Pump(), (std::vector<Seen>{{first, kMsgKillFocus, 0, 0}, {second, kMsgSetFocus, 0, 0}}));
  // Gaining the focus twice says nothing the second time.
  ASSERT_TRUE(b_InjectEvent(second, {EventKind::kFocusGained}));
  EXPECT_TRUE(Pump().empty());
}

TEST_F(HeadlessWindow, ShiftControlAndAltKeepSideAndNeutralStates) {
  Window* window = po_Make();
  ASSERT_NE(window, nullptr);
  Pump();
  // Both Shift keys go down and the left is released first, so the neutral state must depend on
  // both sides rather than follow the last event.
  Key(window, EventKind::kKeyDown, kVkLShift);
  Key(window, EventKind::kKeyDown, kVkRShift);
  Key(window, EventKind::kKeyUp, kVkLShift);
  u8 state[256];
  GetKeyboardState(state);
  EXPECT_EQ(state[kVkLShift], 0);
  EXPECT_EQ(state[kVkRShift], 0x80);
  EXPECT_EQ(state[kVkShift], 0x80);  // still down on the right
  Key(window, EventKind::kKeyUp, kVkRShift);
  EXPECT_EQ(u8_KeyState(kVkShift), 0);
  // A code past the table reads as not pressed.
  EXPECT_EQ(u8_KeyState(300), 0);
  const std::vector<Seen> seen = Pump();
  // Two presses and two releases, one message each, although the neutral state changes only twice.
  ASSERT_EQ(seen.size(), 4u);
  for (const Seen& s : seen) EXPECT_EQ(s.wParam, kVkShift);  // messages carry the neutral code
}

// The window menu is asked for when Alt or F10 is pressed and released with nothing between.
// Another key during Alt cancels it, and with Ctrl held the Alt messages are ordinary key
// messages.
TEST_F(HeadlessWindow, AltAloneOrF10AsksForTheWindowMenu) {
  const i32 altDownBits = static_cast<i32>(1u | kKeyAltDown);
  // The release of Alt itself still carries the Alt flag.
  const i32 altUpBits = static_cast<i32>(u32(kKeyUpBits) | kKeyAltDown);
  struct Press {
    EventKind kind;
    u32 key;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::vector<Seen> expected;  // window filled in below
  };
  const EventKind down = EventKind::kKeyDown, up = EventKind::kKeyUp;
  // In the second case X is sent as a system key because Alt is held. In the third the Alt flag is
  // still set, but the messages are the plain key ones and no command follows. F10 counts as a
  // system key without the Alt flag.
  std::vector<Case> cases = {
      {"alt alone",
       {{down, kVkLMenu}, {up, kVkLMenu}},
       {{nullptr, kMsgSysKeyDown, kVkMenu, altDownBits},
        {nullptr, kMsgSysKeyUp, kVkMenu, altUpBits},
        {nullptr, kMsgSysCommand, kSysCommandKeyMenu, 0}}},
      {"alt with a letter",
       {{down, kVkRMenu}, {down, 'X'}, {up, 'X'}, {up, kVkRMenu}},
       {{nullptr, kMsgSysKeyDown, kVkMenu, altDownBits},
        {nullptr, kMsgSysKeyDown, 'X', altDownBits},
        {nullptr, kMsgSysKeyUp, 'X', altUpBits},
        {nullptr, kMsgSysKeyUp, kVkMenu, altUpBits}}},
      {"ctrl and alt",
       {{down, kVkLControl}, {down, kVkLMenu}, {up, kVkLMenu}, {up, kVkLControl}},
       {{nullptr, kMsgKeyDown, kVkControl, kKeyDownBits},
        {nullptr, kMsgKeyDown, kVkMenu, altDownBits},
        {nullptr, kMsgKeyUp, kVkMenu, altUpBits},
        {nullptr, kMsgKeyUp, kVkControl, kKeyUpBits}}},
      {"f10",
       {{down, kVkF10}, {up, kVkF10}},
       {{nullptr, kMsgSysKeyDown, kVkF10, kKeyDownBits},
        {nullptr, kMsgSysKeyUp, kVkF10, kKeyUpBits},
        {nullptr, kMsgSysCommand, kSysCommandKeyMenu, 0}}},
  };
  Window* window = po_Make();
  ASSERT_NE(window, nullptr);
  Pump();
  for (Case& c : cases) {
    for (const Press& press : c.presses) Key(window, press.kind, press.key);
    // The table is built before the window exists, so its address is put in here.
    for (Seen& s : c.expected) s.window = window;
    EXPECT_EQ(Pump(), c.expected) << c.name;
  }
  // The menu command goes to the procedure, which swallows it.
  EXPECT_EQ(i32_DispatchMessage({window, kMsgSysCommand, kSysCommandKeyMenu, 0, 0, 0, 0}), 0);
}

TEST_F(HeadlessWindow, MouseMessagesCursorAndWheel) {
  Window* window = po_Make(10, 20);
  ASSERT_NE(window, nullptr);
  window->Show();
  Pump();
  EXPECT_TRUE(window->b_IsCursorVisible());

  ASSERT_TRUE(b_InjectEvent(window, {EventKind::kMouseMove, 100, 50}));
  ASSERT_TRUE(b_InjectEvent(window, {EventKind::kButtonDown, 101, 51, kVkLButton}));
  // The wheel event gives no position of its own; its messages use the last pointer position.
  Event wheel{EventKind::kWheel};
  wheel.i32_Wheel = kWheelDelta;
  ASSERT_TRUE(b_InjectEvent(window, wheel));
  wheel.i32_Wheel = -2 * kWheelDelta;
  ASSERT_TRUE(b_InjectEvent(window, wheel));
  ASSERT_TRUE(b_InjectEvent(window, {EventKind::kButtonUp, 101, 51, kVkLButton}));
  // The button already reads as up, though its messages have not been pumped.
  EXPECT_EQ(u8_KeyState(kVkLButton), 0);

  i32 x = 0, y = 0;
  ASSERT_TRUE(b_GetCursorPos(&x, &y));
  EXPECT_EQ(x, 111);  // client (101, 51) plus the client corner (10, 20)
  EXPECT_EQ(y, 71);

  const std::vector<Seen> seen = Pump();
  const i32 screen = i32_MakeLParam(111, 71);
  // Five events give eight messages: the move and both button events are each preceded by a cursor
  // message naming the hit area and the message to come, the wheel turns are not. Moves and
  // buttons carry client coordinates, the wheel screen coordinates. The flags show the buttons
  // after the event, so the release has 0 while the wheel turns still have the left button.
  EXPECT_EQ(seen, (std::vector<Seen>{
                      {window, kMsgSetCursor, 0, i32_MakeLParam(kHitClient, kMsgMouseMove)},
                      {window, kMsgMouseMove, 0, i32_MakeLParam(100, 50)},
                      {window, kMsgSetCursor, 0, i32_MakeLParam(kHitClient, kMsgLButtonDown)},
                      {window, kMsgLButtonDown, kMouseFlagLeft, i32_MakeLParam(101, 51)},
                      {window, kMsgMouseWheel, (u32(kWheelDelta) << 16) | kMouseFlagLeft, screen},
                      {window, kMsgMouseWheel, (u32(-2 * kWheelDelta) << 16) | kMouseFlagLeft, screen},
                      {window, kMsgSetCursor, 0, i32_MakeLParam(kHitClient, kMsgLButtonUp)},
                      {window, kMsgLButtonUp, 0, i32_MakeLParam(101, 51)},
                  }));
  // The wheel's first parameter read as a signed word tells the direction.
  EXPECT_GT(static_cast<i32>(seen[4].wParam), 0);
  EXPECT_LT(static_cast<i32>(seen[5].wParam), 0);
  // Two notches of 120 backwards, taken from the high word. The flag in the low word must not
  // disturb the value.
  EXPECT_EQ(i32_WheelDelta(seen[5].wParam), -240);
  EXPECT_FALSE(window->b_IsCursorVisible());  // hidden by the procedure over its client area

  // Positions are set and read in screen coordinates, so the window's corner is not added.
  ASSERT_TRUE(b_SetCursorPos(5, 6));
  ASSERT_TRUE(b_GetCursorPos(&x, &y));
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
}

TEST_F(HeadlessWindow, DestroyedWindowsLoseTheirMessagesAndTheQueueIsBounded) {
  Window* kept = po_Make();
  Window* gone = po_Make();
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(gone, nullptr);
  Pump();
  // The numbers 0 to 3 in the first parameter tell the four otherwise equal messages apart.
  ASSERT_TRUE(b_PostMessage(gone, kMsgClose, 0, 0));
  ASSERT_TRUE(b_PostMessage(kept, kMsgClose, 1, 0));
  ASSERT_TRUE(b_PostMessage(gone, kMsgClose, 2, 0));
  ASSERT_TRUE(b_PostMessage(kept, kMsgClose, 3, 0));
  Message stale;
  // Takes the oldest message, number 0, which belongs to the window destroyed next.
  ASSERT_TRUE(b_PeekMessage(&stale));  // taken before the window goes
  // Gives this window the focus, so the check below shows that destroying the holder clears it
  // instead of leaving a dead pointer.
  gone->Show();
  Window::Destroy(gone);
  EXPECT_EQ(po_GetFocus(), nullptr);
  // The message names a window that no longer exists; dispatching it has to be harmless and give
  // 0.
  EXPECT_EQ(i32_DispatchMessage(stale), 0);
  EXPECT_FALSE(b_PostMessage(gone, kMsgClose, 0, 0));
  // Number 2 and the focus message of the destroyed window are gone, and the other window's
  // messages keep their order.
  EXPECT_EQ(Pump(), (std::vector<Seen>{{kept, kMsgClose, 1, 0}, {kept, kMsgClose, 3, 0}}));

  // Fills the empty queue exactly to its limit, after which both posting and injecting are refused
  // rather than pushing older messages out.
  for (u32 i = 0; i < kMaxQueuedMessages; ++i) ASSERT_TRUE(b_PostMessage(kept, kMsgMove, i, 0));
  EXPECT_FALSE(b_PostMessage(kept, kMsgClose, 0, 0));
  EXPECT_FALSE(b_InjectEvent(kept, {EventKind::kClose}));
  // A null observer is allowed. The count shows that the two refused messages left nothing behind.
  EXPECT_EQ(u32_PumpMessages(nullptr), kMaxQueuedMessages);
}

// What the program's window shows while it is resized: a black client area
// with its size in the middle.
i32 SizeOverlayProc(Window* window, u32 message, u32 wParam, i32 lParam) {
  if (message == kMsgSize) {
    const i32 width = i32_LowWord(lParam), height = i32_HighWord(lParam);
    window->b_FillClient(0x000000);
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%i x %i", width, height);
    // Half the text's width is 8 pixels per character at a 16-pixel cell. For 640 x 480 the text
    // has 9 characters, so it starts at 320 - 72 = 248 and 240 - 15 = 225.
    window->b_DrawText(width / 2 - 8 * length, height / 2 - 15, text, 0xFFFFFF, 35);
  }
  return i32_DefWindowProc(window, message, wParam, lParam);
}

TEST_F(HeadlessWindow, SizeOverlayIsDrawnWhereTheProcedureAsks) {
  WindowDesc desc;
  desc.title = "";
  desc.pfn_Proc = &SizeOverlayProc;
  Window* window = Window::p_Create(desc);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->b_SetClientSize(640, 480));
  // The drawing happens in here, when the queued size message reaches SizeOverlayProc.
  u32_PumpMessages(nullptr);

  // Bounds of the lit pixels: "640 x 480" is 9 cells of 16 pixels from
  // (248, 225), 35 pixels high; the last glyph ends 2 pixels before its cell.
  i32 left = 640, top = 480, right = -1, bottom = -1;
  for (i32 y = 0; y < 480; ++y) {
    for (i32 x = 0; x < 640; ++x) {
      const u32 pixel = window->u32_ClientPixel(x, y);
      // Only pure black or white is accepted, so the text must be drawn without smoothed edges.
      ASSERT_TRUE(pixel == 0 || pixel == 0xFFFFFF) << x << ", " << y;
      if (pixel == 0) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  EXPECT_EQ(i32_TextAdvance(35), 16);
  EXPECT_EQ(left, 248);
  EXPECT_EQ(top, 225);
  // The ninth cell starts 8 * 16 = 128 pixels in, and its last lit column is 13 of 0 to 15, which
  // gives 389.
  EXPECT_EQ(right, 248 + 8 * 16 + 13);
  EXPECT_EQ(bottom, 225 + 34);
  // Reading outside the client area gives 0 rather than failing, for the column before the first
  // and the one after the last.
  EXPECT_EQ(window->u32_ClientPixel(-1, 0), 0u);
  EXPECT_EQ(window->u32_ClientPixel(640, 0), 0u);

  window->SetPaintingEnabled(false);
  // With painting off the fill is refused and the pixels stay as they were.
  EXPECT_FALSE(window->b_FillClient(0xFFFFFF));
  EXPECT_EQ(window->u32_ClientPixel(0, 0), 0u);
}

TEST_F(HeadlessWindow, IdsFindWindowsAndPresentedPicturesAreClippedIntoTheClientArea) {
  Window* first = po_Make(0, 0, 4, 3);
  Window* second = po_Make(0, 0, 4, 3);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->u32_Id(), 0u);
  EXPECT_NE(first->u32_Id(), second->u32_Id());
  EXPECT_EQ(po_WindowFromId(first->u32_Id()), first);
  EXPECT_EQ(po_WindowFromId(0), nullptr);
  const u32 secondId = second->u32_Id();
  Window::Destroy(second);
  // The id outlives its window as a number but no longer finds one.
  EXPECT_EQ(po_WindowFromId(secondId), nullptr);
  Window* third = po_Make(0, 0, 4, 3);
  EXPECT_GT(third->u32_Id(), secondId);  // ids are not reused

  // A 3 x 2 picture (pitch 4) at (2, 2): only its top-left pixels land inside
  // the 4 x 3 client area; painting being off does not stop it.
  first->SetPaintingEnabled(false);
  // The fourth value of each row is padding that must never appear: the width is 3, the pitch 4.
  const u32 picture[8] = {0x000011, 0x000022, 0x000033, 0xDEAD, 0x000044, 0x000055, 0x000066, 0xDEAD};
  ASSERT_TRUE(first->b_PresentPixels(2, 2, picture, 3, 2, 4));
  EXPECT_EQ(first->u32_ClientPixel(2, 2), 0x11u);
  EXPECT_EQ(first->u32_ClientPixel(3, 2), 0x22u);
  EXPECT_EQ(first->u32_ClientPixel(1, 2), 0u);
  EXPECT_EQ(first->u32_ClientPixel(2, 1), 0u);
  // Shifted up and left by one, so client pixel (0, 0) shows picture pixel (1, 1), at index 1 * 4
  // + 1 = 5, which is 0x55.
  ASSERT_TRUE(first->b_PresentPixels(-1, -1, picture, 3, 2, 4));
  EXPECT_EQ(first->u32_ClientPixel(0, 0), 0x55u);
  EXPECT_EQ(first->u32_ClientPixel(1, 0), 0x66u);
  EXPECT_FALSE(first->b_PresentPixels(0, 0, nullptr, 3, 2, 4));
  // A pitch of 2 is less than the width of 3, so rows would overlap; a width of 0 is refused as
  // well.
  EXPECT_FALSE(first->b_PresentPixels(0, 0, picture, 3, 2, 2));
  EXPECT_FALSE(first->b_PresentPixels(0, 0, picture, 0, 2, 4));
}

TEST(ClientPaint, TextIsClippedToTheSurface) {
  // A guard band around a 20 x 10 surface must stay untouched.
  constexpr i32 kWidth = 20, kHeight = 10, kPitch = 24;
  // One guard row above and one below, and 4 guard columns on the right (pitch 24, width 20), all
  // holding 7.
  std::vector<u32> pixels(kPitch * (kHeight + 2), 7u);
  // The surface begins one pitch into the buffer, just after the upper guard row.
  const PixelSurface surface{pixels.data() + kPitch, kWidth, kHeight, kPitch};
  FillSurface(surface, 0);
  // Text hanging over the upper left and lower right corners, a small size crossing the left edge,
  // height 0, and far positions and a huge size where careless sums could overflow.
  const struct {
    i32 x, y, height;
  } draws[] = {{-30, -20, 35}, {15, 5, 35}, {-5, 3, 9}, {0, 0, 0}, {1 << 30, 1 << 30, 35}, {-(1 << 30), 0, 4000}};
  for (const auto& draw : draws) DrawSurfaceText(surface, draw.x, draw.y, "8888 x 8888", 1, draw.height);
  u32 lit = 0;
  for (i32 row = 0; row < kHeight + 2; ++row) {
    for (i32 column = 0; column < kPitch; ++column) {
      const u32 pixel = pixels[row * kPitch + column];
      if (row == 0 || row == kHeight + 1 || column >= kWidth) {
        ASSERT_EQ(pixel, 7u) << row << ", " << column;
      } else {
        // The background is 0 and the text colour 1, so the sum counts lit pixels. It must not be
        // zero, or clipping everything away would pass too.
        lit += pixel;
      }
    }
  }
  EXPECT_GT(lit, 0u);
}

TEST(WindowBackend, HeadlessIsForcedByTheEnvironmentOrFollowsAnUnreachableDisplay) {
  const bool previousForce = b_ForceHeadless(false);
  // Drops a back end chosen by an earlier test, so that e_Backend has to choose again.
  Shutdown();
  const char* display = std::getenv("DISPLAY");
  // Copied, because changing the variable may invalidate the pointer that getenv returned.
  const std::string savedDisplay = display != nullptr ? display : "";
  // A display that is announced but cannot be reached.
  setenv("DISPLAY", ":zem-unreachable", 1);
  setenv("ZEM_HEADLESS", "1", 1);
  EXPECT_EQ(e_Backend(), Backend::kHeadless);
  // The choice is kept until Shutdown; without this the next check would only see the earlier
  // answer.
  Shutdown();
  unsetenv("ZEM_HEADLESS");
  // Not forced: SDL is tried, cannot reach the display, and headless follows.
  // In a child process: the system's message-bus library keeps memory that
  // the leak checker would report at exit.
  EXPECT_EXIT(_exit(e_Backend() == Backend::kHeadless ? 0 : 1), testing::ExitedWithCode(0), "");
  // A variable that was unset before is removed again rather than set to an empty text.
  if (display != nullptr) {
    setenv("DISPLAY", savedDisplay.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  b_ForceHeadless(previousForce);
}

TEST(WindowMessageBox, AnswersTheDefaultButtonWithoutADesktop) {
  const bool previousForce = b_ForceHeadless(true);
  Shutdown();
  // Null removes any installed handler, so the standard answer is tested; the previous handler is
  // put back at the end.
  MessageBoxHandler previous = SetMessageBoxHandler(nullptr);
  // Without a desktop the box is written to stderr as title, colon, text, which is captured for
  // the checks below.
  testing::internal::CaptureStderr();
  EXPECT_EQ(i32_MessageBox("Can't create display surface !", "Fatal error", kMessageBoxIconError), kAnswerOk);
  EXPECT_EQ(i32_MessageBox("assertion failed!", "Assert", kMessageBoxIconError | kMessageBoxYesNoCancel), kAnswerYes);
  // Null text and title are accepted and still answered.
  EXPECT_EQ(i32_MessageBox(nullptr, nullptr, kMessageBoxOk), kAnswerOk);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("Fatal error: Can't create display surface !\n"), std::string::npos);
  EXPECT_NE(shown.find("Assert: assertion failed!\n"), std::string::npos);
  SetMessageBoxHandler(previous);
  b_ForceHeadless(previousForce);
}

TEST(SdlKeyMap, LettersFollowTheLayoutOtherKeysTheirPlace) {
  using detail::u32_VirtualKeyFromSdl;
  // The key where a QWERTY keyboard has Q prints 'a' on an AZERTY one.
  EXPECT_EQ(u32_VirtualKeyFromSdl(SDL_SCANCODE_Q, 'a'), u32('A'));
  EXPECT_EQ(u32_VirtualKeyFromSdl(SDL_SCANCODE_Q, 'q'), u32('Q'));
  // Digit row keys keep their digit whatever they print ('&' on AZERTY).
  EXPECT_EQ(u32_VirtualKeyFromSdl(SDL_SCANCODE_1, '&'), u32('1'));
  // 0xE0 is the letter a with a grave accent, printed by this key on AZERTY; the digit still wins.
  EXPECT_EQ(u32_VirtualKeyFromSdl(SDL_SCANCODE_0, 0xE0), u32('0'));
  // A letter key printing something else (a Cyrillic layout) keeps its place.
  EXPECT_EQ(u32_VirtualKeyFromSdl(SDL_SCANCODE_D, 0x0432), u32('D'));
  EXPECT_EQ(u32_VirtualKeyFromSdl(SDL_SCANCODE_F12, 0), kVkF1 + 11);
  // The function keys are consecutive: F1 is 0x70, so F24 is 0x70 + 23 = 0x87.
  EXPECT_EQ(u32_VirtualKeyFromSdl(SDL_SCANCODE_F24, 0), 0x87u);
  // Keypad digits have codes of their own, 0x60 + 9 here, while the keypad's Enter shares the code
  // of the main one.
  EXPECT_EQ(u32_VirtualKeyFromSdl(SDL_SCANCODE_KP_9, 0), 0x69u);
  EXPECT_EQ(u32_VirtualKeyFromSdl(SDL_SCANCODE_KP_ENTER, 0), kVkReturn);
  EXPECT_EQ(u32_VirtualKeyFromSdl(SDL_SCANCODE_RALT, 0), kVkRMenu);
  // A key without a counterpart gives 0, which stands for no key.
  EXPECT_EQ(u32_VirtualKeyFromSdl(SDL_SCANCODE_AUDIOPLAY, 0), 0u);
}

TEST(MessageBox, StandardBackEndAnswersTheFirstButton) {
  // The icon flag must not influence the answer; only the button set decides it.
  EXPECT_EQ(wnd::i32_DefaultAnswer(wnd::kMessageBoxOk | wnd::kMessageBoxIconError), wnd::kAnswerOk);
  EXPECT_EQ(wnd::i32_DefaultAnswer(wnd::kMessageBoxYesNoCancel), wnd::kAnswerYes);
  testing::internal::CaptureStderr();
  const i32 answer = wnd::i32_MessageBox("text shown", "Title", wnd::kMessageBoxYesNoCancel);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, wnd::kAnswerYes);
  EXPECT_NE(shown.find("Title"), std::string::npos);
  EXPECT_NE(shown.find("text shown"), std::string::npos);
}

}  // namespace
