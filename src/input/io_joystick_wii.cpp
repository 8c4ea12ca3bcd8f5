// The remote back end: four channels (0 to 3) of buffered samples, filled by
// one of two managers each frame. The Proxy manager serves the development
// remotes that the base library's input device manager reports (devkit pads);
// the wNm manager reads remotes through the pad library over the local
// remote feed. The managers form one list, Proxy first: each frame the first
// that delivers data ends the walk, so a served devkit pad keeps the feed
// from being read in that frame.

#include <cstring>

#include "base/timer/tim_frame_timer.h"
#include "input/io_joystick_backends.h"
#include "platform/remotepad/kpad/kpad.h"
#include "platform/remotepad/kpad_status.h"
#include "wisp/core/error.h"
#include "wisp/input/game_pad_wii.h"
#include "wisp/input/interactive_device_manager.h"
#include "wisp/input/wiimote_devkit_manager.h"
#include "wisp/net/wpad_tcp.h"

namespace {

namespace kp = remotepad::kpad;
using Wisp::Input::GamePadWiiDevkit;
using Wisp::Input::InteractiveDevice;
using Wisp::Input::InteractiveDeviceManager;

constexpr i32 kChannelCount = 4;
// Marks a channel that no devkit pad serves.
constexpr u8 kNoManagerId = 0xFF;
constexpr u32 kParameterKinds = 4;
constexpr u32 kSamples = 16;

// One remote channel; its index is the i32_Device of the slot it is attached to. u32_Connected
// says a remote is there and u32_Attached that a slot holds it; IO_JoystickWii_Refresh brings the
// second in line with the first. u32_SampleCount is how many entries of ast_Samples the last
// update delivered, and entries beyond it may be older.
struct WiiChannel {
  u32 u32_Connected;
  u32 u32_Attached;
  i32 i32_Slot;
  u32 u32_SampleCount;
  i32 i32_DeviceType;
  u8 u8_ManagerId;
  remotepad::KPADStatus ast_Samples[kSamples];  // the first is the newest
  f32 af_Parameters[kParameterKinds][2];        // by kind: position, distance, acceleration, horizon
};

WiiChannel g_Channels[kChannelCount];
u8 g_SensorBarPosition = 0;  // 0 below the screen
f32 g_PointerShiftAbove = 0.0f;
f32 g_PointerShiftBelow = 0.0f;

// The channel of a present remote slot, -1 otherwise.
i32 i32_ChannelOfSlot(i32 slot) {
  const IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
  // The range test lets callers index g_Channels with any result that is not negative.
  if (pad == nullptr || pad->i32_Kind != IO_kPadWii || pad->i32_Device < 0 || pad->i32_Device >= kChannelCount) {
    return -1;
  }
  return pad->i32_Device;
}

bool b_WiiEnabled() { return (IO_u32_JoystickKindsEnabled() & IO_kKindBitWii) != 0; }

void ZeroVector(MTH_tt_Vector3* out) {
  if (out != nullptr) *out = {0.0f, 0.0f, 0.0f};
}

// Reads three consecutive floats, 4 bytes apart, from a byte offset in the sample.
void Read3(const remotepad::KPADStatus& s, std::size_t offset, MTH_tt_Vector3* out) {
  if (out != nullptr) *out = {kp::f32_At(s, offset), kp::f32_At(s, offset + 4), kp::f32_At(s, offset + 8)};
}

// Pointer state of a sample: 1 usable, -2 not seen, -3 too near, -4 too far,
// -1 for a data format without pointer.
i32 i32_PointerState(const remotepad::KPADStatus& s) {
  const u8 format = kp::u8_At(s, kp::kDataFormat);
  // These are the formats taken to carry pointer data. FillFromDevkit writes 16, so devkit samples
  // pass.
  if (format != 2 && format != 5 && format != 8 && format != 9 && format != 16) return -1;
  // The byte is read as signed: 0xFF becomes -1 and counts as not seen, like 0.
  if (static_cast<i8>(kp::u8_At(s, kp::kDpdValid)) <= 0) return -2;
  const f32 distance = kp::f32_At(s, kp::kDist);
  // Both limits are themselves usable: 0.7 and 5.0 return 1, while 0.6 returns -3 and 5.1 returns
  // -4.
  if (distance < 0.7f) return -3;
  if (distance > 5.0f) return -4;
  return 1;
}

// ---- Managers ----

class IO_JOystickWii_WiimoteManager {
 public:
  virtual ~IO_JOystickWii_WiimoteManager() = default;
  // Non-zero when this manager takes charge.
  virtual u32 u32_Init() = 0;
  // Non-zero when it delivered data.
  virtual u32 u32_Update() = 0;
  virtual void PositionParam(i32 channel, f32 a, f32 b) { (void)channel, (void)a, (void)b; }
  virtual void HorizonParam(i32 channel, f32 a, f32 b) { (void)channel, (void)a, (void)b; }
  virtual void DistanceParam(i32 channel, f32 a, f32 b) { (void)channel, (void)a, (void)b; }
  virtual void AccelerationParam(i32 channel, f32 a, f32 b) { (void)channel, (void)a, (void)b; }
  virtual void Motor(i32 channel, u32 on) { (void)channel, (void)on; }

  IO_JOystickWii_WiimoteManager* mp_Next = nullptr;
  u32 u32_Enabled = 1;
};

// The devkit pad a channel is served by, null when none.
GamePadWiiDevkit* p_DevkitPad(u8 id) {
  Wisp::Input::WiimoteDevkitManager* devkit = Wisp::Input::GetDevkitManager();
  return devkit != nullptr ? devkit->FindPad(id) : nullptr;
}

// The held-buttons bits of devkit buttons 0 to 13 (button 9: none).
constexpr u32 kDevkitButtonBits[14] = {0x200, 0x100, 0x800, 0x400, 0x4,    0x1,    0x8,
                                       0x2,   0x1000, 0,   0x8000, 0x10, 0x2000, 0x4000};

// Builds a sample in the layout the pad library uses, so that the getters below need not know
// which manager filled it. Clearing it first leaves fields the devkit pad does not supply at zero.
void FillFromDevkit(remotepad::KPADStatus& s, GamePadWiiDevkit& pad) {
  std::memset(&s, 0, sizeof s);
  // Type 6 and format 16 must agree with the tests elsewhere: the type lets
  // IO_JoystickWii_StickGet read the stick, the format lets i32_PointerState accept the pointer.
  s.u8_DevType = 6;
  const u8 format = 16;
  kp::PutBytes(s, kp::kDataFormat, &format, 1);
  // The bits of all pressed buttons are combined: buttons 0 and 4 give 0x200 | 0x4 = 0x204.
  u32 hold = 0;
  for (u32 n = 0; n < 14; ++n)
    if (pad.IsButtonDown(n)) hold |= kDevkitButtonBits[n];
  kp::PutBytes(s, kp::kHold, &hold, sizeof hold);
  kp::PutBytes(s, kp::kAcc, pad.GetAcceleration(0), 12);
  kp::PutBytes(s, kp::kExAcc, pad.GetAcceleration(1), 12);
  kp::PutBytes(s, kp::kHorizon, pad.GetPointerDirection(), 8);
  kp::PutBytes(s, kp::kPos, pad.GetPointerPosition(), 8);
  kp::PutF32(s, kp::kDist, pad.GetPointerScalar());
  const u8 valid = pad.GetPointerValid();
  kp::PutBytes(s, kp::kDpdValid, &valid, 1);
  kp::PutBytes(s, kp::kExStick, pad.GetStick(0), 8);
}

// Serves attached channels that have a devkit pad. It overrides neither the parameter calls nor
// Motor; instead u32_Update hands the stored parameters and the slot's rumble to the pad whenever
// it fills a sample.
class IO_JOystickWii_WiimoteManagement_Proxy : public IO_JOystickWii_WiimoteManager {
 public:
  // Zero lets the walk in IO_JoystickWii_Init go on, so that the pad library is initialised as
  // well.
  u32 u32_Init() override { return 0; }
  u32 u32_Update() override {
    // Runs before the enabled test, so the device manager is updated even while remotes are
    // switched off. The frame time is scaled by 1000 and cut to a whole number: 0.0167 gives 16.
    if (InteractiveDeviceManager* devices = Wisp::Input::GetInteractiveDeviceManager())
      devices->Update(static_cast<u32>(TIM_gf_DT * 1000.0f));
    if (!b_WiiEnabled()) {
      u32_Enabled = 0;
      return 0;
    }
    u32 served = 0;
    for (i32 n = 0; n < kChannelCount; ++n) {
      WiiChannel& channel = g_Channels[n];
      // A pad that has a channel but no slot yet delivers nothing, and does not keep the feed from
      // being read.
      if (channel.u32_Attached == 0 || channel.u8_ManagerId == kNoManagerId) continue;
      GamePadWiiDevkit* pad = p_DevkitPad(channel.u8_ManagerId);
      if (pad == nullptr) continue;
      FillFromDevkit(channel.ast_Samples[0], *pad);
      channel.u32_SampleCount = 1;
      channel.i32_DeviceType = 6;
      // The pad's pair numbers do not follow the kind numbers: pair 1 takes kind 3, pairs 2 and 3
      // take kinds 1 and 2.
      const f32(&p)[kParameterKinds][2] = channel.af_Parameters;
      pad->SetPair0(p[0][0], p[0][1]);  // position
      pad->SetPair1(p[3][0], p[3][1]);  // horizon
      pad->SetPair2(p[1][0], p[1][1]);  // distance
      pad->SetPair3(p[2][0], p[2][1]);  // acceleration
      g_SensorBarPosition = pad->GetSensorBarPosition();
      g_PointerShiftAbove = g_PointerShiftBelow = 0.0f;
      const IO_tt_PadSlot* slot = IO_pst_JoystickSlotGet(channel.i32_Slot);
      // IO_JoystickWii_RumbleUpdate decides u32_On; here it is passed on, with the duration scaled
      // by 1000, so 0.5 becomes 500.
      if (slot != nullptr && slot->ast_Rumble[0].u32_On != 0) {
        pad->EnableRumble(true);
        pad->SetRumbleA(static_cast<f32>(static_cast<i32>(slot->ast_Rumble[0].f_Strength)),
                        static_cast<u32>(slot->ast_Rumble[0].f_Duration * 1000.0f));
      }
      served = 1;
    }
    // One served channel is enough to end the walk in IO_JoystickWii_ManagersUpdate. With none
    // served, the manager also drops out of ForEachEnabled until it serves again.
    u32_Enabled = served;
    return served;
  }
};

// Reads the four channels through the pad library and forwards parameters and motor commands to it
// at once. While remotes are enabled its update returns 1 even if no remote answers.
class IO_JOystickWii_WiimoteManagement_wNm : public IO_JOystickWii_WiimoteManager {
 public:
  u32 u32_Init() override {
    KPADInit();
    return 1;
  }
  u32 u32_Update() override {
    u32_Enabled = b_WiiEnabled() ? 1 : 0;
    if (u32_Enabled == 0) {
      // Lowering the flags makes the next IO_JoystickWii_Refresh detach the slots.
      for (WiiChannel& channel : g_Channels) channel.u32_Connected = 0;
      return 0;
    }
    for (i32 n = 0; n < kChannelCount; ++n) {
      WiiChannel& channel = g_Channels[n];
      u32 type = 0;
      // A probe result of 0 means a remote answered. The probe runs again in each update, so a
      // lost remote shows here and is detached by IO_JoystickWii_Refresh.
      channel.u32_Connected = WPADProbe(n, &type) == 0 ? 1 : 0;
      channel.i32_DeviceType = static_cast<i32>(type);
      const i32 read = KPADRead(n, channel.ast_Samples, kSamples);
      // A zero or negative read result becomes a count of 0, so an error code cannot turn into a
      // huge unsigned number.
      channel.u32_SampleCount = read > 0 ? static_cast<u32>(read) : 0;
    }
    g_SensorBarPosition = WPADGetSensorBarPosition();
    g_PointerShiftAbove = g_PointerShiftBelow = 0.0f;
    return 1;
  }
  void PositionParam(i32 channel, f32 a, f32 b) override { KPADSetPosParam(channel, a, b); }
  void HorizonParam(i32 channel, f32 a, f32 b) override { KPADSetHoriParam(channel, a, b); }
  void DistanceParam(i32 channel, f32 a, f32 b) override { KPADSetDistParam(channel, a, b); }
  void AccelerationParam(i32 channel, f32 a, f32 b) override { KPADSetAccParam(channel, a, b); }
  void Motor(i32 channel, u32 on) override { WPADControlMotor(channel, on); }
};

IO_JOystickWii_WiimoteManagement_Proxy g_Proxy;
IO_JOystickWii_WiimoteManagement_wNm g_Feed;
IO_JOystickWii_WiimoteManager* g_pManagers = nullptr;

// Links the list on first use, so a call that arrives before IO_JoystickWii_Init still finds both
// managers.
IO_JOystickWii_WiimoteManager* p_Managers() {
  if (g_pManagers == nullptr) {
    g_Proxy.mp_Next = &g_Feed;
    g_pManagers = &g_Proxy;
  }
  return g_pManagers;
}

// Both managers can be enabled at once: when the Proxy ends the walk, the feed's update is not
// reached and its flag keeps the earlier value.
template <class F>
void ForEachEnabled(F f) {
  for (IO_JOystickWii_WiimoteManager* m = p_Managers(); m != nullptr; m = m->mp_Next)
    if (m->u32_Enabled != 0) f(*m);
}

// ---- Device callbacks ----

bool b_IsDevkitPad(InteractiveDevice* device) {
  return device != nullptr && device->IsKindOf(GamePadWiiDevkit::StaticTypeName());
}

// Gives a new devkit pad the first channel without a manager id. With all four taken the pad is
// ignored.
void OnDeviceAdded(InteractiveDevice* device) {
  if (!b_IsDevkitPad(device)) return;
  const u8 id = static_cast<GamePadWiiDevkit*>(device)->GetDeviceId();
  for (i32 n = 0; n < kChannelCount; ++n) {
    WiiChannel& channel = g_Channels[n];
    if (channel.u8_ManagerId == id) return;
    if (channel.u8_ManagerId != kNoManagerId) continue;
    // The id and the connected flag are set before the attach, so the channel is already complete
    // when the slot layer takes it over.
    channel.u8_ManagerId = id;
    channel.u32_Connected = 1;
    IO_i32_JoystickSlotAttach(IO_kPadWii, n);
    return;
  }
}

// Frees the channel the pad used. The connected flag has to fall as well, or
// IO_JoystickWii_Refresh would attach the channel again.
void OnDeviceRemoved(InteractiveDevice* device) {
  if (!b_IsDevkitPad(device)) return;
  const u8 id = static_cast<GamePadWiiDevkit*>(device)->GetDeviceId();
  for (WiiChannel& channel : g_Channels) {
    if (channel.u8_ManagerId != id) continue;
    if (channel.u32_Attached != 0) IO_JoystickSlotDetach(channel.i32_Slot);
    channel.u32_Attached = 0;
    channel.u32_Connected = 0;
    channel.u8_ManagerId = kNoManagerId;
  }
}

using Hook = InteractiveDeviceManager::HookRecord;

// A missing device manager is reported through the assert hook, yet null is still returned if the
// hook comes back, so the caller has to test the result.
InteractiveDeviceManager* p_DeviceManager() {
  InteractiveDeviceManager* devices = Wisp::Input::GetInteractiveDeviceManager();
  if (devices == nullptr) {
    Wisp::g_Hooks.pfn_Assert("pRef", "Wisp called before initialization",
                             "extern\\wisp\\inc\\wisp/input/interactivedevicemanager", 76, 0);
  }
  return devices;
}

// Null for a slot that holds no remote; the getters below turn that into zeros or -1.
const WiiChannel* p_ChannelOfSlot(i32 slot) {
  const i32 n = i32_ChannelOfSlot(slot);
  return n >= 0 ? &g_Channels[n] : nullptr;
}

}  // namespace

void IO_JoystickWii_Init() {
  // The Proxy returns 0 and the feed 1, so both are initialised and the walk ends at the feed.
  for (IO_JOystickWii_WiimoteManager* m = p_Managers(); m != nullptr; m = m->mp_Next)
    if (m->u32_Init() != 0) break;
  // Has to precede the hooks: OnDeviceAdded looks for kNoManagerId, and the zeroes of a fresh
  // static array would read as channels already taken by pad 0.
  for (WiiChannel& channel : g_Channels) channel.u8_ManagerId = kNoManagerId;
  if (InteractiveDeviceManager* devices = p_DeviceManager()) {
    devices->AddPadAddedHook(Hook::FromFunction(&OnDeviceAdded), false);
    devices->AddPadRemovedHook(Hook::FromFunction(&OnDeviceRemoved));
  }
  for (WiiChannel& channel : g_Channels) {
    std::memset(channel.ast_Samples, 0, sizeof channel.ast_Samples);
    channel.i32_Slot = -1;
    channel.u32_Attached = 0;
    channel.u32_Connected = 0;
    channel.u32_SampleCount = 0;
    channel.i32_DeviceType = 0;
    // Each kind starts as the pair 0 and 1, which IO_JoystickWii_SlotSetup passes on if nothing
    // else was set.
    for (auto& pair : channel.af_Parameters) {
      pair[0] = 0.0f;
      pair[1] = 1.0f;
    }
  }
}

// Refreshes samples and connected flags. IO_JoystickWii_Refresh acts on those flags, so a new or
// lost remote reaches the slots with the first refresh after this call.
void IO_JoystickWii_ManagersUpdate() {
  for (IO_JOystickWii_WiimoteManager* m = p_Managers(); m != nullptr; m = m->mp_Next)
    if (m->u32_Update() != 0) break;
}

// Compares the two flags of each channel and acts where they differ. The attached flag is not
// raised here but in IO_JoystickWii_Attach, so a channel that did not get a slot is tried again at
// the next refresh.
void IO_JoystickWii_Refresh() {
  const bool enabled = b_WiiEnabled();
  for (i32 n = 0; n < kChannelCount; ++n) {
    WiiChannel& channel = g_Channels[n];
    if (!enabled) channel.u32_Connected = 0;
    if (channel.u32_Connected != 0 && channel.u32_Attached == 0) {
      IO_i32_JoystickSlotAttach(IO_kPadWii, n);
    } else if (channel.u32_Connected == 0 && channel.u32_Attached != 0) {
      // Cleared before the detach, so the channel is already free while the slot layer works on
      // the slot.
      channel.u32_Attached = 0;
      IO_JoystickSlotDetach(channel.i32_Slot);
    }
  }
}

// Motors are stopped first, while the connection to the remotes is still up, and the connection is
// closed last. The hooks are removed by building the same records that IO_JoystickWii_Init added.
// The channels keep their contents until the next initialisation.
void IO_JoystickWii_Destroy() {
  for (i32 n = 0; n < kChannelCount; ++n) ForEachEnabled([n](IO_JOystickWii_WiimoteManager& m) { m.Motor(n, 0); });
  if (InteractiveDeviceManager* devices = Wisp::Input::GetInteractiveDeviceManager()) {
    devices->RemoveListener(InteractiveDeviceManager::Event::kPadAdded, Hook::FromFunction(&OnDeviceAdded));
    devices->RemoveListener(InteractiveDeviceManager::Event::kPadRemoved, Hook::FromFunction(&OnDeviceRemoved));
  }
  WPADTCP_Shutdown();
}

// Completes an attach from the back end's side by linking channel and slot both ways. The slot
// must exist, as its pointer is used untested. Channels 0 to 3 get the ids 20 to 23.
void IO_JoystickWii_Attach(i32 channel, i32 slot) {
  IO_pst_JoystickSlotGet(slot)->i32_Kind = IO_kPadWii;
  if (channel < 0 || channel >= kChannelCount) return;
  g_Channels[channel].u32_Attached = 1;
  g_Channels[channel].i32_Slot = slot;
  IO_JoystickIdSet(20 + channel, slot);
}

// The raw numbers are bit positions in the word from IO_u32_JoystickWii_ButtonsGet: 0x800 is bit
// 11 and maps to IO_kPadButtonA. Bits 5 to 7 have no entry.
void IO_JoystickWii_SlotSetup(i32 slot) {
  static constexpr struct {
    u32 u32_Raw;
    u32 u32_Logical;
  } kMap[] = {{0, IO_kPadLeft},     {1, IO_kPadRight},   {2, IO_kPadDown},         {3, IO_kPadUp},
              {4, IO_kPadStart},    {8, IO_kPadButtonY}, {9, IO_kPadButtonX},      {10, IO_kPadButtonB},
              {11, IO_kPadButtonA}, {12, IO_kPadBack},   {13, IO_kPadTriggerLeft}, {14, IO_kPadTriggerRight},
              {15, 0x40000}};
  const i32 n = i32_ChannelOfSlot(slot);
  const IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
  // The channel test comes first: it also proves that pad is not null.
  if (n < 0 || pad->u32_Present == 0) return;
  for (const auto& entry : kMap) IO_JoystickButtonMapSet(slot, entry.u32_Raw, entry.u32_Logical);
  // Sends the channel's stored parameters out again, among them values that were set under its id
  // before the remote attached.
  for (u32 kind = 0; kind < kParameterKinds; ++kind) {
    const f32 a = g_Channels[n].af_Parameters[kind][0];
    const f32 b = g_Channels[n].af_Parameters[kind][1];
    IO_JoystickWiimoteSensibilitySet(slot, kind, a, b);
  }
}

// Besides returning the held buttons of the newest sample, this updates the slot's accelerometer
// and stick counts. They follow the device type, so a change of extension shows in the counts
// after the next call.
u32 IO_u32_JoystickWii_ButtonsGet(i32 slot) {
  const i32 n = i32_ChannelOfSlot(slot);
  if (n < 0) return 0;
  IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
  switch (g_Channels[n].i32_DeviceType) {
    case 1:
    case 6:
      pad->u32_AccelCount = 2;
      pad->u32_StickCount = 1;
      break;
    case 2:
    case 5:
      pad->u32_AccelCount = 0;
      pad->u32_StickCount = 2;
      break;
    default:
      pad->u32_AccelCount = 1;
      pad->u32_StickCount = 0;
      break;
  }
  return kp::u32_Hold(g_Channels[n].ast_Samples[0]);
}

// Clears the output first, so each early return leaves zeros. The stick is read for device types 1
// and 6; other types and stick numbers above 0 give zero.
void IO_JoystickWii_StickGet(i32 slot, u32 stick, MTH_tt_Vector3* out) {
  const WiiChannel* channel = p_ChannelOfSlot(slot);
  ZeroVector(out);
  if (channel == nullptr || out == nullptr || stick != 0) return;
  if (channel->i32_DeviceType != 1 && channel->i32_DeviceType != 6) return;
  out->x = kp::f32_At(channel->ast_Samples[0], kp::kExStick);
  out->y = kp::f32_At(channel->ast_Samples[0], kp::kExStick + 4);
}

void IO_JoystickWii_AccelGet(i32 slot, u32 accel, MTH_tt_Vector3* out) { IO_JoystickWii_AccelSampleGet(slot, 0, accel, out); }

void IO_JoystickWii_PointerGet(i32 slot, MTH_tt_Vector3* out) { IO_JoystickWii_PointerSampleGet(slot, 0, out); }

// The third component is not part of the direction: it carries the distance.
void IO_JoystickWii_HorizonGet(i32 slot, MTH_tt_Vector3* out) {
  const WiiChannel* channel = p_ChannelOfSlot(slot);
  ZeroVector(out);
  if (channel == nullptr || out == nullptr) return;
  const remotepad::KPADStatus& s = channel->ast_Samples[0];
  *out = {kp::f32_At(s, kp::kHorizon), kp::f32_At(s, kp::kHorizon + 4), kp::f32_At(s, kp::kDist)};
}

u32 IO_u32_JoystickWii_SampleCountGet(i32 slot) {
  const WiiChannel* channel = p_ChannelOfSlot(slot);
  return channel != nullptr ? channel->u32_SampleCount : 0;
}

// The limit is the size of the buffer, not the number of samples delivered, so callers should stay
// below IO_u32_JoystickWii_SampleCountGet. The device type is not tested here, unlike in
// IO_JoystickWii_StickGet.
void IO_JoystickWii_StickSampleGet(i32 slot, u32 sample, u32 /*stick*/, MTH_tt_Vector3* out) {
  const WiiChannel* channel = p_ChannelOfSlot(slot);
  ZeroVector(out);
  if (channel == nullptr || out == nullptr || sample >= kSamples) return;
  out->x = kp::f32_At(channel->ast_Samples[sample], kp::kExStick);
  out->y = kp::f32_At(channel->ast_Samples[sample], kp::kExStick + 4);
}

void IO_JoystickWii_AccelSampleGet(i32 slot, u32 sample, u32 accel, MTH_tt_Vector3* out) {
  const WiiChannel* channel = p_ChannelOfSlot(slot);
  ZeroVector(out);
  if (channel == nullptr || sample >= kSamples) return;
  // Any accelerometer number other than 0 selects the second one. Read3 tests for a null output
  // itself.
  Read3(channel->ast_Samples[sample], accel == 0 ? kp::kAcc : kp::kExAcc, out);
}

// x and y are the position, with the shift for the sensor bar added to y; z is the distance.
// Whether the pointer was seen at all is not tested, so pair this with
// IO_s32_JoystickWii_PointerStateGet.
void IO_JoystickWii_PointerSampleGet(i32 slot, u32 sample, MTH_tt_Vector3* out) {
  const WiiChannel* channel = p_ChannelOfSlot(slot);
  ZeroVector(out);
  if (channel == nullptr || out == nullptr || sample >= kSamples) return;
  const remotepad::KPADStatus& s = channel->ast_Samples[sample];
  *out = {kp::f32_At(s, kp::kPos), kp::f32_At(s, kp::kPos + 4) + IO_f32_JoystickWii_PointerShiftGet(),
          kp::f32_At(s, kp::kDist)};
}

// Returns the newest sample's validity byte as a signed number. -1 stands for a slot without a
// remote and for a format without pointer, but a byte of 0xFF also reads as -1.
i32 IO_s32_JoystickWii_DPDValidGet(i32 slot) {
  const WiiChannel* channel = p_ChannelOfSlot(slot);
  if (channel == nullptr) return -1;
  const remotepad::KPADStatus& s = channel->ast_Samples[0];
  const u8 format = kp::u8_At(s, kp::kDataFormat);
  if (format != 2 && format != 5 && format != 8 && format != 9 && format != 16) return -1;
  return static_cast<i8>(kp::u8_At(s, kp::kDpdValid));
}

i32 IO_s32_JoystickWii_PointerStateGet(i32 slot) { return IO_s32_JoystickWii_PointerStateGet(slot, 0); }

i32 IO_s32_JoystickWii_PointerStateGet(i32 slot, u32 sample) {
  const WiiChannel* channel = p_ChannelOfSlot(slot);
  if (channel == nullptr || sample >= kSamples) return -1;
  return i32_PointerState(channel->ast_Samples[sample]);
}

void IO_JoystickWii_RumbleUpdate(i32 slot, f32 time) {
  IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
  if (pad == nullptr) return;
  pad->u32_RumbleCount = 1;
  IO_tt_Rumble& rumble = pad->ast_Rumble[0];
  if (rumble.f_Duration == 0.0f) return;
  // An expired rumble is ended by zeroing its strength, so the code below computes "off" and still
  // sends the stop.
  if (time - rumble.f_Start >= rumble.f_Duration) rumble.f_Strength = 0.0f;
  u32 on = 0;
  if (rumble.f_Strength != 0.0f) {
    rumble.f_Accumulator += rumble.f_Strength;
    if (rumble.f_Accumulator >= 1.0f) {
      rumble.f_Accumulator -= 1.0f;
      on = 1;
    }
  }
  // Commands go out on a change alone, not at every call. The new state is also stored for the
  // Proxy, which reads it in its update.
  if (on == rumble.u32_On) return;
  rumble.u32_On = on;
  const i32 n = i32_ChannelOfSlot(slot);
  if (n >= 0) ForEachEnabled([n, on](IO_JOystickWii_WiimoteManager& m) { m.Motor(n, on); });
}

f32 IO_f32_JoystickWii_PointerShiftGet() {
  return g_SensorBarPosition != 0 ? g_PointerShiftAbove : g_PointerShiftBelow;
}

u8 IO_u8_JoystickSensorBarPositionGet() { return g_SensorBarPosition; }

void IO_JoystickPointerShiftSet(u32 above, f32 shift) {
  if (above != 0) {
    g_PointerShiftAbove = shift;
  } else {
    g_PointerShiftBelow = shift;
  }
}

// Translates the device type into the extension number callers use. 0 covers both an id without a
// remote and a type not listed.
u32 IO_u32_JoystickExtensionGet(i32 id) {
  const i32 n = i32_ChannelOfSlot(IO_i32_JoystickSlotOfId(id));
  if (n < 0) return 0;
  switch (g_Channels[n].i32_DeviceType) {
    case 255: return 1;
    case 1: return 2;
    case 2: return 3;
    case 5: return 4;
    case 6: return 5;
    default: return 0;
  }
}

// Stores the pair for an attached remote and forwards it to the enabled managers. Without one, the
// ids 20 to 23 still store it, 22 going to channel 2; other ids and kinds above 3 are ignored.
void IO_JoystickWiimoteSensibilitySet(i32 id, u32 kind, f32 a, f32 b) {
  if (kind >= kParameterKinds) return;
  const i32 n = i32_ChannelOfSlot(IO_i32_JoystickSlotOfId(id));
  if (n >= 0) {
    g_Channels[n].af_Parameters[kind][0] = a;
    g_Channels[n].af_Parameters[kind][1] = b;
    // The Proxy ignores these calls and picks the stored pair up in its next update; the feed
    // passes it to the pad library at once.
    ForEachEnabled([n, kind, a, b](IO_JOystickWii_WiimoteManager& m) {
      switch (kind) {
        case 0: m.PositionParam(n, a, b); break;
        case 1: m.DistanceParam(n, a, b); break;
        case 2: m.AccelerationParam(n, a, b); break;
        default: m.HorizonParam(n, a, b); break;
      }
    });
  } else if (id >= 20 && id < 20 + kChannelCount) {
    // Applied when that remote attaches.
    g_Channels[id - 20].af_Parameters[kind][0] = a;
    g_Channels[id - 20].af_Parameters[kind][1] = b;
  }
}
