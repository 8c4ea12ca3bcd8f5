// The input device manager over a scripted pad provider: the system
// keyboard and mouse take the first slots, game controllers of a fake device
// list the next ones with their schemes, the hook lists in their order,
// remote channel pads from the driver library; and the driver binding's
// forwarding defaults.

#include <gtest/gtest.h>

#include "container_test_support.h"

#include <string>
#include <vector>

#include "platform/pad/direct_input.h"
#include "platform/pad/pad_scripted.h"
#include "platform/pad/key_codes.h"
#include "platform/remotepad/remote_pad_library.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window.h"
#include "wisp/core/error.h"
#include "wisp/input/device_hooks.h"
#include "wisp/input/input_action.h"
#include "wisp/input/interactive_device_manager.h"
#include "wisp/input/wiimote_driver_binding.h"

namespace {

using namespace Wisp::Input;

// What the hooks heard, in order: "<list> <slot>".
struct HookLog {
  // Each entry is built while the hook runs, so it stays readable after the device has left its
  // slot.
  std::vector<std::string> events;
  std::vector<std::string> messages;
  // The device is asked for its slot here, so it must not be null; a device in slot 2 on the added
  // list gives "added 2".
  void Add(const char* list, InteractiveDevice* device) {
    events.push_back(std::string(list) + " " + std::to_string(device->GetPlayerIndex()));
  }
  void Added(InteractiveDevice* d) { Add("added", d); }
  void Removed(InteractiveDevice* d) { Add("removed", d); }
  void Connected(InteractiveDevice* d) { Add("connected", d); }
  void Disconnected(InteractiveDevice* d) { Add("disconnected", d); }
  void Message(InteractiveDevice*, const char* text) { messages.emplace_back(text); }
};

using Hook = InteractiveDeviceManager::HookRecord;

// Puts the scripted provider and a library path that leads nowhere in place before the test body
// runs. The managers are locals of the bodies and look at both on construction, so a test that
// needs another provider or library must set it before it declares its manager.
class WispInputManager : public wisp_test::DefaultHeapTest {
 protected:
  void SetUp() override {
    DefaultHeapTest::SetUp();
    mp_Previous = pad::po_SetProvider(&m_Provider);
    remotepad::SetLibraryPath("/nonexistent/libwiimote.so");
  }
  // Runs after the test body, when its manager is already gone. A null path makes the library path
  // the default one again.
  void TearDown() override {
    pad::po_SetProvider(mp_Previous);
    remotepad::SetLibraryPath(nullptr);
  }
  // The hook records point at m_Log, a fixture member, which outlives a manager in the test body.
  // The false arguments turn the replay off: devices already in slots, such as a keyboard in slot
  // 0, are not reported.
  void Listen(InteractiveDeviceManager& manager) {
    manager.AddPadAddedHook(Hook::FromMethod(&m_Log, &HookLog::Added), false);
    manager.AddPadRemovedHook(Hook::FromMethod(&m_Log, &HookLog::Removed));
    manager.AddConnectedHook(Hook::FromMethod(&m_Log, &HookLog::Connected), false);
    manager.AddDisconnectedHook(Hook::FromMethod(&m_Log, &HookLog::Disconnected));
    manager.AddMessageHook(InteractiveDeviceManager::MessageRecord::FromMethod(&m_Log, &HookLog::Message));
  }

  pad::ScriptedProvider m_Provider;
  pad::Provider* mp_Previous = nullptr;
  HookLog m_Log;
};

TEST_F(WispInputManager, KeyboardMouseThenTheFakeDeviceList) {
  m_Provider.SetSystemKeyboardPresent(true);
  m_Provider.SetSystemMousePresent(true);
  m_Provider.st_AddJoystick("Pad A", "Pad A", 0x045E, 0x028E);
  m_Provider.st_AddJoystick("Pad B", "Pad B", 0x046D, 0xC216);
  // No known scheme has this vendor and product pair, so this pad falls back to the default scheme
  // and causes the one message checked below.
  const pad::Guid third = m_Provider.st_AddJoystick("Pad C", "Pad C", 0x1234, 0xABCD);

  InteractiveDeviceManager manager;
  ASSERT_EQ(manager.GetSlotCount(), 2u);  // keyboard and mouse connect at Init
  EXPECT_TRUE(manager.GetSlot(0)->IsKindOf(Wisp::InternName("Keyboard")));
  EXPECT_TRUE(manager.GetSlot(1)->IsKindOf(Wisp::InternName("MouseWin")));
  Listen(manager);

  // The pads join in this update in the order of the device list, and each is added and connected
  // before the next one is added.
  manager.Update(16);
  ASSERT_EQ(manager.GetSlotCount(), 5u);
  EXPECT_EQ(m_Log.events,
            (std::vector<std::string>{"added 2", "connected 2", "added 3", "connected 3", "added 4", "connected 4"}));
  ASSERT_EQ(m_Log.messages.size(), 1u);
  EXPECT_EQ(m_Log.messages[0],
            "Unknown controller connected, using default mappings [VendorID = 0x00001234, ProductID = 0x0000abcd].");

  SchemeRegistry* registry = manager.GetSchemeRegistry();
  const auto pad_at = [&](u32 slot) { return static_cast<GamePadWin*>(manager.GetSlot(slot)); };
  for (u32 slot = 2; slot < 5; ++slot) {
    ASSERT_TRUE(pad_at(slot)->IsKindOf(Wisp::InternName("GamePadWin")));
    EXPECT_TRUE(pad_at(slot)->IsConnected());
  }
  // Each pad works on its own clone of its scheme.
  const Wisp::ConfigurableScheme* known[] = {registry->FindScheme(0x045E, 0x028E), registry->FindScheme(0x046D, 0xC216),
                                             registry->GetDefaultScheme()};
  // known[i] belongs to slot 2 + i. The mapper is another object than the registry's scheme, yet
  // its elements are the same pointers: a clone shares the elements and does not copy them.
  for (u32 i = 0; i < 3; ++i) {
    Wisp::ConfigurableScheme* mapper = pad_at(2 + i)->GetMapper();
    ASSERT_NE(mapper, nullptr);
    EXPECT_NE(mapper, known[i]);
    EXPECT_EQ(mapper->GetElement(0), known[i]->GetElement(0));
    EXPECT_EQ(mapper->GetElement(131), known[i]->GetElement(131));
  }

  // The third pad reads through the default scheme, axes in -32768..32768.
  pad::JoyState2* raw = m_Provider.pst_Joystick(third);
  // raw points into the provider's own state, so these writes reach the pad at the next update.
  // The raw byte 0x80 arrives as the full value 255.
  raw->au8_Buttons[1] = 0x80;
  raw->i32_Z = 0;  // E1: fully negative -> button 15
  // 135 degrees in hundredths lies between right and down, so the hat presses both, buttons 7 and
  // 4.
  raw->au32_Pov[0] = 13500;
  manager.Update(32);
  GamePadWin* unknown = pad_at(4);
  EXPECT_EQ(unknown->GetButtonValue(1), 255);
  EXPECT_EQ(unknown->GetButtonValue(15), 255);
  EXPECT_EQ(unknown->GetButtonValue(13), 0);
  EXPECT_TRUE(unknown->IsButtonDown(7));
  EXPECT_TRUE(unknown->IsButtonDown(4));
  EXPECT_EQ(unknown->GetStick(0)->x, 0.0f);  // centred, inside the dead zone

  // A refresh removes every pad before the new ones come, in new slots.
  m_Log.events.clear();
  manager.RequestRefresh();
  manager.Update(48);
  EXPECT_EQ(m_Log.events, (std::vector<std::string>{"disconnected 2", "removed 2", "disconnected 3", "removed 3",
                                                    "disconnected 4", "removed 4", "added 5", "connected 5", "added 6",
                                                    "connected 6", "added 7", "connected 7"}));
  // A removed pad leaves a null entry that still counts: 2 system devices, 3 empty slots and 3 new
  // pads make 8. Code that walks the slots must therefore expect null.
  EXPECT_EQ(manager.GetSlot(2), nullptr);
  EXPECT_EQ(manager.GetSlotCount(), 8u);
}

// Without a scripted provider (as in the program) the keyboard and mouse are
// the window's: they connect and deliver its keys and buttons.
TEST_F(WispInputManager, UnderSdlKeyboardAndMouseReadTheWindow) {
  // Takes the place of the provider set in SetUp; TearDown still restores the one from before the
  // test.
  pad::po_SetProvider(nullptr);
  // Forced before the window is created, so that the test needs no display.
  const bool wasForced = wnd::b_ForceHeadless(true);
  wnd::WindowDesc desc;
  desc.title = "keys";
  wnd::Window* window = wnd::Window::p_Create(desc);
  ASSERT_NE(window, nullptr);
  window->Show();
  {
    // The inner block ends the manager's life before wnd::Shutdown, since its keyboard and mouse
    // read from the window.
    InteractiveDeviceManager manager;
    ASSERT_GE(manager.GetSlotCount(), 2u);
    ASSERT_TRUE(manager.GetSlot(0)->IsKindOf(Wisp::InternName("Keyboard")));
    ASSERT_TRUE(manager.GetSlot(1)->IsKindOf(Wisp::InternName("MouseWin")));
    auto* keyboard = static_cast<Keyboard*>(manager.GetSlot(0));
    auto* mouse = static_cast<Mouse*>(manager.GetSlot(1));
    EXPECT_TRUE(keyboard->IsConnected());
    EXPECT_TRUE(mouse->IsConnected());
    // The event carries the virtual key 'S' while the keyboard is asked by the code kDikS, so a
    // translation lies between them. In the same way the right button's virtual key arrives as
    // mouse button 1.
    EXPECT_TRUE(wnd::b_InjectEvent(window, {wnd::EventKind::kKeyDown, 0, 0, 'S'}));
    EXPECT_TRUE(wnd::b_InjectEvent(window, {wnd::EventKind::kButtonDown, 5, 5, wnd::kVkRButton}));
    manager.Update(16);
    EXPECT_TRUE(keyboard->IsKeyDown(pad::kDikS));
    EXPECT_FALSE(keyboard->IsKeyDown(pad::kDikA));
    EXPECT_TRUE(mouse->IsButtonDown(1));
    EXPECT_FALSE(mouse->IsButtonDown(0));
  }
  wnd::Shutdown();
  wnd::b_ForceHeadless(wasForced);
}

TEST_F(WispInputManager, UnpluggedPadDisconnectsAndReplayedHooks) {
  // The three pads share vendor and product, so the guid is what tells them apart when one is
  // unplugged.
  const pad::Guid first = m_Provider.st_AddJoystick("Pad A", "Pad A", 0x045E, 0x0103);
  m_Provider.st_AddJoystick("Pad B", "Pad B", 0x045E, 0x0103);
  m_Provider.st_AddJoystick("Pad C", "Pad C", 0x045E, 0x0103);
  InteractiveDeviceManager manager;
  manager.Update(16);
  ASSERT_EQ(manager.GetSlotCount(), 3u);  // no keyboard or mouse here
  // The manager notices the loss only at its next update, so hooks added after this line still
  // hear of it.
  m_Provider.SetJoystickAttached(first, false);
  Listen(manager);
  manager.Update(32);
  // An unplugged pad is disconnected but not removed: its object stays in slot 0, and plugging it
  // in again brings "connected 0" with no second added event.
  EXPECT_EQ(m_Log.events, std::vector<std::string>{"disconnected 0"});
  EXPECT_FALSE(manager.GetSlot(0)->IsConnected());

  HookLog replayed;
  // With true the hook is called at once for what is already there: connected for the two pads
  // still attached, added for all three, the unplugged one included.
  manager.AddConnectedHook(Hook::FromMethod(&replayed, &HookLog::Connected), true);
  manager.AddPadAddedHook(Hook::FromMethod(&replayed, &HookLog::Added), true);
  EXPECT_EQ(replayed.events, (std::vector<std::string>{"connected 1", "connected 2", "added 0", "added 1", "added 2"}));

  m_Provider.SetJoystickAttached(first, true);
  m_Log.events.clear();
  manager.Update(48);
  EXPECT_EQ(m_Log.events, std::vector<std::string>{"connected 0"});
}

TEST_F(WispInputManager, HooksTakeTheSlotAndGiveItBack) {
  m_Provider.st_AddJoystick("Pad A", "Pad A", 0x050D, 0x0802);
  InteractiveDeviceManager manager;
  manager.Update(16);
  GamePadWin* pad = static_cast<GamePadWin*>(manager.GetSlot(0));
  ASSERT_NE(pad, nullptr);
  {
    // Construction puts a hook on top of the slot's stack. GetSlotTop sees the hook, while
    // GetDevice still answers with the pad at the bottom.
    TimeFilteredGamePad filter(pad);
    EXPECT_EQ(manager.GetSlotTop(0), &filter);
    EXPECT_EQ(manager.GetEffectiveDevice(256), &filter);
    EXPECT_EQ(manager.GetDevice(0), pad);
    GamePadHook top(&filter);
    EXPECT_EQ(manager.GetSlotTop(0), &top);
    // Detaching from the middle joins the neighbours: pad, filter, top becomes pad, top, and the
    // top of the slot does not change.
    filter.Detach();
    EXPECT_EQ(manager.GetSlotTop(0), &top);
    EXPECT_EQ(top.GetBelow(), pad);
    // The frame reaches the pad through the stack.
    manager.Update(32);
    EXPECT_TRUE(top.IsConnected());
  }
  // Both hooks are destroyed by now, top first. The filter had been detached before, so its
  // destructor has no place in the stack to give back.
  EXPECT_EQ(manager.GetSlotTop(0), pad);
}

TEST_F(WispInputManager, KeyFollowerConnectsWithItsKey) {
  m_Provider.SetSystemKeyboardPresent(true);
  InteractiveDeviceManager manager;
  ASSERT_EQ(manager.GetSlotCount(), 1u);
  // The follower watches the keyboard inside the manager's shadow, so it is declared after the
  // manager and destroyed before it. It takes slot 1 only when a refresh first finds the key down.
  KeyFollowerDevice follower(&manager.GetShadow()->keyboard, 0x39);
  Listen(manager);
  follower.Refresh(0);
  EXPECT_TRUE(m_Log.events.empty());
  m_Provider.pu8_SystemKeys()[0x39] = 0x80;
  manager.Update(16);  // the keyboard reads the key
  follower.Refresh(16);
  // The key is still held, so this refresh adds no event; only a change of the key does.
  follower.Refresh(32);
  m_Provider.pu8_SystemKeys()[0x39] = 0;
  manager.Update(48);
  follower.Refresh(48);
  EXPECT_EQ(m_Log.events, (std::vector<std::string>{"added 1", "connected 1", "disconnected 1"}));
  // Releasing the key disconnected the follower but left it in its slot, so it is taken out before
  // this local object is destroyed.
  manager.RemovePad(&follower);
}

TEST_F(WispInputManager, WithoutADriverLibraryNoChannelPads) {
  InteractiveDeviceManager manager;
  EXPECT_FALSE(manager.GetShadow()->wiimoteLibrary.IsLoaded());
  manager.Update(16);
  manager.Update(32);
  EXPECT_EQ(manager.GetSlotCount(), 0u);
  for (const GamePadWii* pad : manager.GetShadow()->wiiChannelPads) EXPECT_EQ(pad, nullptr);

  // Every forwarding function answers its default.
  remotepad::KPADStatus status{};
  // The buffer is valid, so the -2 comes from the absent library and not from the arguments.
  EXPECT_EQ(Devkit::KPADRead(0, &status, 16), -2);
  EXPECT_EQ(Devkit::KPADReadEx(0, &status, 16, nullptr), -2);
  EXPECT_EQ(Devkit::KMPLSIsEnableZeroPlay(0), 0.0f);
  EXPECT_EQ(Devkit::WPADGetSensorBarPosition(), 0);
  EXPECT_EQ(Devkit::KMPLSSetZeroDriftParam(0, 1.0f, 2, 3.0f), 0);
}

TEST_F(WispInputManager, ReadOnlyDriverLibraryGivesThePresentChannelsPads) {
  // Set before the manager is constructed, because its binding loads the library then.
  remotepad::SetLibraryPath(ZEM_TEST_READ_ONLY_REMOTEPAD);
  InteractiveDeviceManager manager;
  const WiimoteDriverBinding& binding = manager.GetShadow()->wiimoteLibrary;
  ASSERT_TRUE(binding.IsLoaded());
  EXPECT_EQ(GetWiimoteDriverBinding(), &binding);
  // Slots count from 1 but kEntryNames from 0, hence slot - 1. One resolved entry is enough for
  // the binding to count as loaded.
  for (u32 slot = 1; slot <= WiimoteDriverBinding::kEntries; ++slot)
    EXPECT_EQ(binding.GetEntry(slot) != nullptr, slot == 1) << WiimoteDriverBinding::kEntryNames[slot - 1];
  // Each forwarding function depends on its own entry: this one answers its default although the
  // plain read is present.
  EXPECT_EQ(Devkit::KPADReadEx(0, nullptr, 16, nullptr), -2);
  EXPECT_EQ(Devkit::KMPLSIsEnableDpdRevise(1), 0.0f);

  Listen(manager);
  manager.Update(16);
  // Channel 0 has a remote; channel 1 reads no device, channel 2 an error,
  // channel 3 nothing: they stay without a pad and are probed again.
  ASSERT_EQ(manager.GetSlotCount(), 1u);
  // The new pad reads its sample in the same update and connects.
  EXPECT_EQ(m_Log.events, (std::vector<std::string>{"added 0", "connected 0"}));
  GamePadWii* pad = manager.GetShadow()->wiiChannelPads[0];
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->GetChannel(), 0);
  EXPECT_EQ(pad->GetKindCode(), 0);
  manager.Update(32);
  EXPECT_EQ(manager.GetSlotCount(), 1u);
  remotepad::KPADStatus status{};
  // The first byte counts the reads of the channel: two probes and this read make 3. A result of 1
  // alone does not earn a pad, since channel 1 has none.
  EXPECT_EQ(Devkit::KPADRead(1, &status, 16), 1);
  EXPECT_EQ(status.au8_Head[0], 3);  // channel 1 was probed in both updates

  // The motor entry is missing: rumble on a remote changes nothing outside.
  pad->EnableRumble(true);
  // The pad keeps the strength it was given even when no entry can drive the motor.
  pad->SetRumbleA(1.0f);
  EXPECT_EQ(pad->GetRumbleA(), 1.0f);
}

TEST_F(WispInputManager, OnlyAbsolutePathsAreOpened) {
  // By its bare name a library would be looked up in the loader's search directories;
  // p_OpenLibrary answers null instead.
  remotepad::SetLibraryPath("libwiimote.so");
  EXPECT_EQ(remotepad::p_OpenLibrary(), nullptr);
  remotepad::SetLibraryPath(ZEM_TEST_READ_ONLY_REMOTEPAD);
  void* library = remotepad::p_OpenLibrary();
  ASSERT_NE(library, nullptr);
  // An entry the library does not export gives null, so a result has to be checked before it is
  // called.
  EXPECT_NE(remotepad::p_FindEntry(library, "WrapKPADRead"), nullptr);
  EXPECT_EQ(remotepad::p_FindEntry(library, "WrapKPADInit"), nullptr);
  remotepad::CloseLibrary(library);
  remotepad::SetLibraryPath(nullptr);
  const std::string defaultPath = remotepad::pz_LibraryPath();
  EXPECT_EQ(defaultPath.front(), '/');
  EXPECT_EQ(defaultPath.substr(defaultPath.rfind('/') + 1), "libwiimote.so");
}

// Global because the assert hook is a plain function pointer with no argument for a context.
std::string g_Asserted;
i32 RecordAssert(const char* expression, const char* message, const char*, u32, i32) {
  g_Asserted = std::string(expression) + "|" + message;
  return 0;
}

TEST_F(WispInputManager, AskingBeforeInitializationAssertsAndGoesOn) {
  const Wisp::AssertHook previous = Wisp::SetAssertHook(&RecordAssert);
  EXPECT_EQ(InteractiveDeviceManager::Get(), nullptr);
  // The former hook goes back before the text is checked, so g_Asserted holds what the single call
  // to Get raised.
  Wisp::SetAssertHook(previous);
  EXPECT_EQ(g_Asserted, "pRef|Wisp called before initialization");
  InteractiveDeviceManager manager;
  EXPECT_EQ(InteractiveDeviceManager::Get(), &manager);
}

}  // namespace
