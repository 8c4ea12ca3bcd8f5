/*
 * Finds controllers, gives devices their player slots, drives them each frame and tells the
 * registered hooks what happened. Update first looks for new hardware, then refreshes all devices,
 * then updates the connected ones. Two parallel tables share one index, the player index: slots
 * holds the device itself, and devices holds the object driven for it, which SetSlotObject can
 * replace. Removal leaves a null in both, so other players keep their indices. The platform side
 * lives in the shadow object, which must exist before discovery can do anything.
 */
#include "wisp/input/interactive_device_manager.h"

#include <cstdio>
#include <cstring>

#include "wisp/core/error.h"
#include "wisp/core/published.h"
#include "wisp/input/wiimote_devkit_manager.h"
#include "wisp/memory/memory_manager.h"

namespace Wisp::Input {
namespace {

Published<InteractiveDeviceManager> g_pManager;

i32 CollectDevice(const pad::DeviceInstance* device, void* context) {
  // The record is copied because DirectInput lends it only for the duration of the callback.
  // Devices are created after the enumeration has ended.
  static_cast<InteractiveDeviceManager::Shadow*>(context)->enumerated.Append(*device);
  return pad::kDiEnumContinue;
}

}  // namespace

// Returns null quietly when there is no manager, which devices rely on when they connect or are
// destroyed without one. Get is the variant that asserts.
InteractiveDeviceManager* GetInteractiveDeviceManager() { return g_pManager.Get(); }

InteractiveDeviceManager* InteractiveDeviceManager::Get() {
  InteractiveDeviceManager* pRef = g_pManager.Get();
  if (pRef == nullptr) g_Hooks.pfn_Assert("pRef", "Wisp called before initialization", __FILE__, __LINE__, 0);
  return pRef;
}

// ---- Shadow ----------------------------------------------------------------------

InteractiveDeviceManager::Shadow::Shadow(InteractiveDeviceManager* manager) : mp_Manager(manager) {
  SetWiimoteDriverBinding(&wiimoteLibrary);
}

InteractiveDeviceManager::Shadow::~Shadow() = default;

void InteractiveDeviceManager::Shadow::Init(InteractiveDeviceManager* manager, Allocator* heap) {
  // Makes the first Update enumerate the controllers.
  refreshRequested = 1;
  mp_Manager = manager;
  mp_Heap = heap;
  mu32_WindowValue = 0;
  schemeRegistry.unknownControllerCallback = SchemeRegistry::UnknownControllerCallback::FromMethod(
      manager, &InteractiveDeviceManager::ReportUnknownController);
}

// ---- Manager -------------------------------------------------------------------

InteractiveDeviceManager::InteractiveDeviceManager() {
  // Published before Init because devices that connect there look the manager up through this
  // pointer.
  g_pManager.Publish(this);
  Init();
}

InteractiveDeviceManager::~InteractiveDeviceManager() {
  // The pointer is withdrawn only afterwards, since devices destroyed during Shutdown use it to
  // leave their slots.
  Shutdown();
  g_pManager.Withdraw(this);
}

void InteractiveDeviceManager::Init() {
  // A repeated call does nothing while the shadow exists; after Shutdown it builds everything
  // anew.
  if (shadow != nullptr) return;
  shadow = NewObject<Shadow>(nullptr, "Wisp::Input::InteractiveDeviceManager::Shadow", this);
  if (shadow == nullptr) return;
  shadow->Init(this, nullptr);
  schemeRegistry = &shadow->schemeRegistry;
  // Without DirectInput the pointer stays null and RefreshControllers returns at once, but the
  // keyboard, the mouse and the Wii channels still work.
  if (!pad::b_DiSucceeded(pad::i32_DirectInput8Create(pad::kDirectInputVersion, &shadow->directInput)))
    shadow->directInput = nullptr;
  // Must come before the first enumeration, which looks up a scheme for each controller found.
  schemeRegistry->BuildKnownSchemes();
  shadow->keyboard.OnConnect();
  shadow->mouse.OnConnect();
  const WiimoteDriverBinding& library = shadow->wiimoteLibrary;
  // Each driver call is made only when its entry is present in the binding, so a machine without
  // the driver skips them.
  if (library.GetEntry(9) != nullptr) Devkit::WPADRegisterAllocator(nullptr, nullptr);
  if (library.GetEntry(3) != nullptr) Devkit::KPADInit();
  if (library.GetEntry(4) != nullptr) Devkit::KPADEnableAimingMode(0);
}

void InteractiveDeviceManager::Shutdown() {
  if (shadow != nullptr) {
    // Pads go before DirectInput is released, and while the hooks are still registered so that
    // they hear of the removals.
    DestroyPads();
    if (shadow->directInput != nullptr) shadow->directInput->u32_Release();
    shadow->directInput = nullptr;
    Shadow* doomed = shadow;
    // Points into the shadow, so it is cleared before the shadow is deleted.
    schemeRegistry = nullptr;
    // The keyboard and mouse leave their slots while the shadow goes.
    DeleteObject(doomed);
    shadow = nullptr;
  }
  // Released after the devices are gone. A second Shutdown skips the block above and only releases
  // these lists again.
  for (SacVector<HookRecord>& hooks : m_Hooks) hooks.Release();
  m_MessageHooks.Release();
  slots.Release();
  devices.Release();
}

void InteractiveDeviceManager::Update(u32 ms) {
  DiscoverDevices();
  // Devices may be added while the tables are walked: index by index.
  for (u32 i = 0; i < devices.Count(); ++i)
    if (InteractiveDevice* device = devices[i]) device->Refresh(ms);
  // A second pass, so every device has been polled before any state is updated, and a device that
  // connects in its Refresh is updated in the same frame. Removed devices are the null entries.
  for (u32 i = 0; i < devices.Count(); ++i)
    if (InteractiveDevice* device = devices[i]; device != nullptr && device->IsConnected()) device->Update(ms);
}

void InteractiveDeviceManager::DiscoverDevices() {
  if (shadow == nullptr) return;
  // Comes before the channel probe: a refresh also destroys the Wii pads, and the probe can then
  // create them again in the same call.
  if (shadow->refreshRequested != 0) RefreshControllers();
  ProbeWiiChannels();
  PollDevkit();
}

// A channel gets a pad in the first update in which its probe reads a
// sample of a present remote. Without the driver's read entry nothing is
// probed: no pad for a channel nobody can read.
void InteractiveDeviceManager::ProbeWiiChannels() {
  if (shadow->wiimoteLibrary.GetEntry(1) == nullptr) return;
  for (u32 channel = 0; channel < kWiiChannels; ++channel) {
    // A channel that has a pad is left alone, since a probe would take samples meant for that pad.
    if (shadow->wiiChannelPads[channel] != nullptr) continue;
    remotepad::KPADStatus status;
    std::memset(&status, 0, sizeof status);
    if (Devkit::KPADRead(static_cast<i32>(channel), &status, 1) <= 0) continue;
    if (status.i8_WpadErr == remotepad::kWpadErrNoController || status.u8_DevType == remotepad::kDevTypeNone) continue;
    GamePadWii* pad = NewObject<GamePadWii>(shadow->mp_Heap, kPadTag, static_cast<u8>(channel), &status);
    if (pad == nullptr) continue;
    // Recorded only on success; if the allocation fails, the channel is probed again in the next
    // update.
    shadow->wiiChannelPads[channel] = pad;
    AddPad(pad);
  }
}

void InteractiveDeviceManager::DestroyPads() {
  // No RemovePad here, because a GamePadWin leaves the tables in its own destructor. The Wii pads
  // below are removed explicitly while the object is still whole.
  for (GamePadWin* pad : shadow->directInputPads) DeleteObject(pad);
  shadow->directInputPads.Clear();
  for (GamePadWii*& pad : shadow->wiiChannelPads) {
    if (pad == nullptr) continue;
    RemovePad(pad);
    DeleteObject(pad);
    pad = nullptr;
  }
}

void InteractiveDeviceManager::RefreshControllers() {
  if (shadow == nullptr || shadow->directInput == nullptr) return;
  Shadow& platform = *shadow;
  // Cleared before the enumeration, so a failed one is not retried every frame but waits for the
  // next request.
  platform.refreshRequested = 0;
  DestroyPads();
  platform.enumerated.Clear();
  if (!pad::b_DiSucceeded(platform.directInput->i32_EnumDevices(pad::kDi8DevClassGameCtrl, &CollectDevice, &platform,
                                                                 pad::kDiEdflAttachedOnly)))
    return;
  for (u32 i = 0; i < platform.enumerated.Count(); ++i) {
    const pad::DeviceInstance record = platform.enumerated[i];
    pad::DirectInputDevice* device = nullptr;
    if (!pad::b_DiSucceeded(platform.directInput->i32_CreateDevice(record.st_GuidInstance, &device))) continue;
    pad::DiPropDword ids{};
    ids.st_Header = {sizeof ids, sizeof(pad::DiPropHeader), 0, pad::kDiphDevice};
    // Ids that cannot be read count as 0 (an unknown controller).
    const bool known = pad::b_DiSucceeded(device->i32_GetProperty(pad::kDiPropVidPid, &ids.st_Header));
    // Vendor sits in the low word and product in the high word: 0x56781234 gives vendor 0x1234 and
    // product 0x5678.
    const u32 vendor = known ? ids.u32_Data & 0xFFFFu : 0;
    const u32 product = known ? ids.u32_Data >> 16 : 0;
    const ConfigurableScheme* scheme = schemeRegistry->FindScheme(vendor, product);
    GamePadWin* pad = NewObject<GamePadWin>(platform.mp_Heap, kPadTag, record.st_GuidInstance, device, scheme);
    if (pad == nullptr) {
      // The pad would have taken over this reference; with no pad it has to be given back here.
      device->u32_Release();
      continue;
    }
    pad->SetIds(static_cast<u16>(vendor), static_cast<u16>(product));
    platform.directInputPads.Append(pad);
    if (pad->GetPlayerIndex() >= slots.Count()) AddPad(pad);
    Raise(Event::kConnected, pad);
    // Sets only the byte and raises nothing, as the connected hooks have just been called.
    pad->MarkConnected();
  }
}

void InteractiveDeviceManager::AddPad(InteractiveDevice* device) {
  if (device == nullptr) return;
  // The index is the table length before the append and freed slots are not reused: after slot 1
  // of three is removed, the next device gets 3. It is set before the hooks run so they can read
  // it.
  device->SetPlayerIndex(static_cast<u8>(slots.Count() & 0xFFu));
  slots.Append(device);
  devices.Append(device);
  Raise(Event::kPadAdded, device);
}

void InteractiveDeviceManager::RemovePad(InteractiveDevice* device) {
  if (device == nullptr) return;
  const u32 i = device->GetPlayerIndex();
  // Covers a device that never had a slot or has already left, so a second removal does nothing.
  if (i >= slots.Count()) return;
  // Hooks hear the disconnect before the removal, and both while the device still has its index
  // and table entries.
  if (device->IsConnected()) Raise(Event::kDisconnected, device);
  Raise(Event::kPadRemoved, device);
  // Nulled rather than erased, because erasing would shift later devices away from their player
  // index and disturb a walk in Update.
  slots[i] = nullptr;
  devices[i] = nullptr;
  device->SetPlayerIndex(kNoPlayer);
}

void InteractiveDeviceManager::NotifyConnected(InteractiveDevice* device) {
  if (device == nullptr) return;
  // A device that reconnects keeps its old slot, since a disconnect does not free it; only one
  // without a slot is added.
  if (device->GetPlayerIndex() >= slots.Count()) AddPad(device);
  Raise(Event::kConnected, device);
}

void InteractiveDeviceManager::NotifyDisconnected(InteractiveDevice* device) { Raise(Event::kDisconnected, device); }

bool InteractiveDeviceManager::SetSlotObject(InteractiveDevice* object) {
  if (object == nullptr) return false;
  const u32 i = object->GetPlayerIndex();
  if (i >= slots.Count()) return false;
  // From here on Update drives this object in place of the device, while slots and the hook
  // replays keep the device itself.
  devices[i] = object;
  return true;
}

void InteractiveDeviceManager::AddPadAddedHook(const HookRecord& record, bool replay) {
  m_Hooks[Index(Event::kPadAdded)].Append(record);
  // Replay calls the new hook at once for the devices already present, so a listener registered
  // late misses none of them.
  if (!replay || !record.IsInUse()) return;
  for (u32 i = 0; i < slots.Count(); ++i)
    if (slots[i] != nullptr) record(slots[i]);
}

void InteractiveDeviceManager::AddConnectedHook(const HookRecord& record, bool replay) {
  m_Hooks[Index(Event::kConnected)].Append(record);
  if (!replay || !record.IsInUse()) return;
  for (u32 i = 0; i < slots.Count(); ++i)
    if (slots[i] != nullptr && slots[i]->IsConnected()) record(slots[i]);
}

void InteractiveDeviceManager::RemoveListener(Event event, const HookRecord& record) {
  SacVector<HookRecord>& hooks = m_Hooks[Index(event)];
  // Goes backwards so that an erase does not move an entry that is still to be checked. All
  // records with the same target are removed.
  for (u32 i = hooks.Count(); i > 0; --i)
    if (hooks[i - 1].SameTarget(record)) hooks.Erase(i - 1);
}

void InteractiveDeviceManager::RemoveMessageListener(const MessageRecord& record) {
  for (u32 i = m_MessageHooks.Count(); i > 0; --i)
    if (m_MessageHooks[i - 1].SameTarget(record)) m_MessageHooks.Erase(i - 1);
}

void InteractiveDeviceManager::Raise(Event event, InteractiveDevice* device) {
  const SacVector<HookRecord>& hooks = m_Hooks[Index(event)];
  for (u32 i = 0; i < hooks.Count(); ++i) {
    // Copied so that a hook which edits the list does not destroy the delegate being run.
    const HookRecord record = hooks[i];
    if (record.IsInUse()) record(device);
  }
}

void InteractiveDeviceManager::ReportUnknownController(u32 vendor, u32 product) {
  // The finished text has 101 characters, with eight hex digits for each id, so it fits. It lives
  // on the stack, and a listener that wants to keep it must copy it.
  char text[128];
  std::snprintf(text, sizeof text,
                "Unknown controller connected, using default mappings [VendorID = 0x%08x, ProductID = 0x%08x].", vendor,
                product);
  for (u32 i = 0; i < m_MessageHooks.Count(); ++i) {
    const MessageRecord record = m_MessageHooks[i];
    if (record.IsInUse()) record(nullptr, text);
  }
}

}  // namespace Wisp::Input
