// The library's input device manager: the one owner of every input device
// of the process. It gives each device a slot number (its player index),
// finds game controllers, drives every device once a frame and tells
// listeners through hook lists when a pad is added, removed, connected or
// disconnected, and when a message about a controller is to be shown.
//
// Two tables indexed by slot: `slots` holds the devices, `devices` the
// topmost object of each device's hook stack (the device itself when no hook
// stands on it); the per-frame update walks `devices`. Slots are never
// reused: a removed device leaves an empty entry and a new one gets the next
// number.
//
// The platform part (Shadow) holds the DirectInput-shaped interface and its
// pads, the four remote channel pads, the system keyboard and mouse, the
// driver library binding and the controller-scheme registry.
//
// Driven from one thread; no lock.
#pragma once

#include "platform/pad/direct_input.h"
#include "platform/sys/types.h"
#include "wisp/container/delegate.h"
#include "wisp/container/sac_vector.h"
#include "wisp/input/controller_scheme.h"
#include "wisp/input/game_pad_wii.h"
#include "wisp/input/game_pad_win.h"
#include "wisp/input/system_keyboard_mouse.h"
#include "wisp/input/wiimote_driver_binding.h"

namespace Wisp::Input {

class InteractiveDeviceManager {
 public:
  // A hook record: called with the device.
  using HookRecord = Delegate<void(InteractiveDevice* device)>;
  // A message hook: called with (null, text).
  using MessageRecord = Delegate<void(InteractiveDevice* device, const char* text)>;
  enum class Event : u8 { kPadAdded, kPadRemoved, kConnected, kDisconnected, kReserved };
  static constexpr u32 kWiiChannels = 4;
  static constexpr const char* kPadTag = "Wisp::Input::InteractiveDeviceManager::Pad";

  class Shadow {
   public:
    explicit Shadow(InteractiveDeviceManager* manager);
    ~Shadow();
    Shadow(const Shadow&) = delete;
    Shadow& operator=(const Shadow&) = delete;

    void Init(InteractiveDeviceManager* manager, Allocator* heap);
    u32 GetWindowValue() const { return mu32_WindowValue; }
    void SetWindowValue(u32 value) { mu32_WindowValue = value; }

    u8 refreshRequested = 1;
    InteractiveDeviceManager* mp_Manager;
    pad::DirectInput* directInput = nullptr;
    SacVector<GamePadWin*> directInputPads;
    SacVector<pad::DeviceInstance> enumerated;
    u32 mu32_WindowValue = 0;
    WiimoteDriverBinding wiimoteLibrary;
    GamePadWii* wiiChannelPads[kWiiChannels] = {};
    Allocator* mp_Heap = nullptr;
    SystemKeyboard keyboard;
    MouseWin mouse;
    SchemeRegistry schemeRegistry;
  };

  // Publishes itself as the process-wide manager, then Init.
  InteractiveDeviceManager();
  // Shutdown, then withdraws itself.
  ~InteractiveDeviceManager();
  InteractiveDeviceManager(const InteractiveDeviceManager&) = delete;
  InteractiveDeviceManager& operator=(const InteractiveDeviceManager&) = delete;

  // The manager; asserts ("Wisp called before initialization") when there
  // is none and answers null.
  static InteractiveDeviceManager* Get();

  // Builds the Shadow, DirectInput, the known schemes, connects the
  // keyboard and mouse and starts the driver library (nothing when the
  // Shadow exists already).
  void Init();
  bool IsInitialised() const { return shadow != nullptr; }
  // Destroys the Shadow (every pad) and the lists.
  void Shutdown();

  // Discovery, then Refresh on every device, then Update on the connected
  // ones, in slot order.
  void Update(u32 ms);
  void DiscoverDevices();
  void RefreshControllers();
  void RequestRefresh() {
    if (shadow != nullptr) shadow->refreshRequested = 1;
  }

  void AddPad(InteractiveDevice* device);
  void RemovePad(InteractiveDevice* device);
  void NotifyConnected(InteractiveDevice* device);
  void NotifyDisconnected(InteractiveDevice* device);
  // The devices-table entry of the object's player becomes the object;
  // false when the player index is not below the slot count.
  bool SetSlotObject(InteractiveDevice* object);

  void AddPadAddedHook(const HookRecord& record, bool replay);
  void AddConnectedHook(const HookRecord& record, bool replay);
  void AddPadRemovedHook(const HookRecord& record) { m_Hooks[Index(Event::kPadRemoved)].Append(record); }
  void AddDisconnectedHook(const HookRecord& record) { m_Hooks[Index(Event::kDisconnected)].Append(record); }
  void AddReservedHook(const HookRecord& record) { m_Hooks[Index(Event::kReserved)].Append(record); }
  void AddMessageHook(const MessageRecord& record) { m_MessageHooks.Append(record); }
  // Removes every record of the event with the same target.
  void RemoveListener(Event event, const HookRecord& record);
  void RemoveMessageListener(const MessageRecord& record);
  // Frees the event's records.
  void ClearListeners(Event event) { m_Hooks[Index(Event(event))].Release(); }
  void Raise(Event event, InteractiveDevice* device);
  void RaiseDisconnected(InteractiveDevice* device) { Raise(Event::kDisconnected, device); }

  // "Unknown controller connected, using default mappings [VendorID = 0x%08x,
  // ProductID = 0x%08x]." to every message hook.
  void ReportUnknownController(u32 vendor, u32 product);

  u32 GetSlotCount() const { return slots.Count(); }
  // Null for an empty or missing entry.
  InteractiveDevice* GetSlot(u32 index) const { return index < slots.Count() ? slots[index] : nullptr; }
  InteractiveDevice* GetSlotTop(u32 index) const { return index < devices.Count() ? devices[index] : nullptr; }
  SchemeRegistry* GetSchemeRegistry() const { return schemeRegistry; }
  Shadow* GetShadow() const { return shadow; }

  // The other names.
  void AssignIndex(InteractiveDevice* device) { AddPad(device); }
  void RemoveDevice(InteractiveDevice* device) { RemovePad(device); }
  bool SetEffectiveDevice(InteractiveDevice* device) { return SetSlotObject(device); }
  InteractiveDevice* GetEffectiveDevice(u32 index) const { return GetSlotTop(index % 256); }
  InteractiveDevice* GetDevice(u32 index) const { return GetSlot(index % 256); }
  u32 GetDeviceCount() const { return GetSlotCount(); }
  void Advance(u32 ms) { Update(ms); }

 private:
  static constexpr u32 kHookLists = 5;
  static constexpr u32 Index(Event e) { return static_cast<u32>(e); }
  void DestroyPads();
  void ProbeWiiChannels();

  SacVector<HookRecord> m_Hooks[kHookLists];
  SacVector<MessageRecord> m_MessageHooks;
  SchemeRegistry* schemeRegistry = nullptr;
  SacVector<InteractiveDevice*> slots;
  SacVector<InteractiveDevice*> devices;
  Shadow* shadow = nullptr;
};

// The manager built by start-up (null before it and after shutdown); does
// not assert.
InteractiveDeviceManager* GetInteractiveDeviceManager();

}  // namespace Wisp::Input
