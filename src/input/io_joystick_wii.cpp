// The remote back end, answering "no remote": four channels whose state, slot
// set-up, parameter pairs, pointer shifts and rumble duty cycle behave as with
// remotes, but no remote manager exists yet (neither the base library's
// device-manager path nor the local remote feed), so no channel ever connects,
// every channel reads zero vectors and -1 states, and what would be sent to
// the managers (parameter pairs, motor switches) goes nowhere.

#include "input/io_joystick_backends.h"

namespace {

constexpr u32 kChannelCount = 4;
constexpr u8 kNoManagerId = 0xFF;
constexpr u32 kParameterKinds = 4;

struct WiiChannel {
  u32 u32_Connected;
  u32 u32_Attached;
  i32 i32_Slot;
  u32 u32_SampleCount;
  i32 i32_DeviceType;
  u8 u8_ManagerId;
  f32 af_Parameters[kParameterKinds][2];  // by parameter kind: position, distance, acceleration, horizon
};

WiiChannel g_Channels[kChannelCount];
u8 g_SensorBarPosition = 0;  // 0 below the screen
f32 g_PointerShiftAbove = 0.0f;
f32 g_PointerShiftBelow = 0.0f;

// The channel of a present remote slot, -1 otherwise.
i32 i32_ChannelOfSlot(i32 slot) {
  const IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
  if (pad == nullptr || pad->i32_Kind != IO_kPadWii || pad->i32_Device < 0 ||
      pad->i32_Device >= static_cast<i32>(kChannelCount)) {
    return -1;
  }
  return pad->i32_Device;
}

void Zero(MTH_tt_Vector3* out) {
  if (out != nullptr) *out = {0.0f, 0.0f, 0.0f};
}

}  // namespace

void IO_JoystickWii_Init() {
  for (WiiChannel& channel : g_Channels) {
    channel = WiiChannel{};
    channel.u8_ManagerId = kNoManagerId;
    channel.i32_Slot = -1;
    for (auto& pair : channel.af_Parameters) {
      pair[0] = 0.0f;
      pair[1] = 1.0f;
    }
  }
}

void IO_JoystickWii_ManagersUpdate() {}

void IO_JoystickWii_Refresh() {
  const bool enabled = (IO_u32_JoystickKindsEnabled() & IO_kKindBitWii) != 0;
  for (i32 n = 0; n < static_cast<i32>(kChannelCount); ++n) {
    WiiChannel& channel = g_Channels[n];
    if (!enabled) channel.u32_Connected = 0;
    if (channel.u32_Connected != 0 && channel.u32_Attached == 0) {
      IO_i32_JoystickSlotAttach(IO_kPadWii, n);
    } else if (channel.u32_Connected == 0 && channel.u32_Attached != 0) {
      channel.u32_Attached = 0;
      IO_JoystickSlotDetach(channel.i32_Slot);
    }
  }
}

void IO_JoystickWii_Destroy() {}

void IO_JoystickWii_Attach(i32 channel, i32 slot) {
  IO_pst_JoystickSlotGet(slot)->i32_Kind = IO_kPadWii;
  if (channel < 0 || channel >= static_cast<i32>(kChannelCount)) return;
  g_Channels[channel].u32_Attached = 1;
  g_Channels[channel].i32_Slot = slot;
  IO_JoystickIdSet(20 + channel, slot);
}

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
  if (n < 0 || pad->u32_Present == 0) return;
  for (const auto& entry : kMap) IO_JoystickButtonMapSet(slot, entry.u32_Raw, entry.u32_Logical);
  for (u32 kind = 0; kind < kParameterKinds; ++kind) {
    const f32* pair = g_Channels[n].af_Parameters[kind];
    IO_JoystickWiimoteSensibilitySet(slot, kind, pair[0], pair[1]);
  }
}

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
  return 0;  // no sample
}

void IO_JoystickWii_StickGet(i32 /*slot*/, u32 /*stick*/, MTH_tt_Vector3* out) { Zero(out); }
void IO_JoystickWii_AccelGet(i32 /*slot*/, u32 /*accel*/, MTH_tt_Vector3* out) { Zero(out); }
void IO_JoystickWii_PointerGet(i32 /*slot*/, MTH_tt_Vector3* out) { Zero(out); }
void IO_JoystickWii_HorizonGet(i32 /*slot*/, MTH_tt_Vector3* out) { Zero(out); }

u32 IO_u32_JoystickWii_SampleCountGet(i32 slot) {
  const i32 n = i32_ChannelOfSlot(slot);
  return n >= 0 ? g_Channels[n].u32_SampleCount : 0;
}

void IO_JoystickWii_StickSampleGet(i32 /*slot*/, u32 /*sample*/, u32 /*stick*/, MTH_tt_Vector3* out) { Zero(out); }
void IO_JoystickWii_AccelSampleGet(i32 /*slot*/, u32 /*sample*/, u32 /*accel*/, MTH_tt_Vector3* out) { Zero(out); }
void IO_JoystickWii_PointerSampleGet(i32 /*slot*/, u32 /*sample*/, MTH_tt_Vector3* out) { Zero(out); }

i32 IO_s32_JoystickWii_DPDValidGet(i32 /*slot*/) { return -1; }
i32 IO_s32_JoystickWii_PointerStateGet(i32 /*slot*/) { return -1; }
i32 IO_s32_JoystickWii_PointerStateGet(i32 /*slot*/, u32 /*sample*/) { return -1; }

void IO_JoystickWii_RumbleUpdate(i32 slot, f32 time) {
  IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
  if (pad == nullptr) return;
  pad->u32_RumbleCount = 1;
  IO_tt_Rumble& rumble = pad->ast_Rumble[0];
  if (rumble.f_Duration == 0.0f) return;
  if (time - rumble.f_Start >= rumble.f_Duration) rumble.f_Strength = 0.0f;
  u32 on = 0;
  if (rumble.f_Strength != 0.0f) {
    rumble.f_Accumulator += rumble.f_Strength;
    if (rumble.f_Accumulator >= 1.0f) {
      rumble.f_Accumulator -= 1.0f;
      on = 1;
    }
  }
  // A change would switch the channel's motor through each enabled manager.
  rumble.u32_On = on;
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

void IO_JoystickWiimoteSensibilitySet(i32 id, u32 kind, f32 a, f32 b) {
  if (kind >= kParameterKinds) return;
  const i32 n = i32_ChannelOfSlot(IO_i32_JoystickSlotOfId(id));
  if (n >= 0) {
    // Stored, then forwarded to each enabled manager.
    g_Channels[n].af_Parameters[kind][0] = a;
    g_Channels[n].af_Parameters[kind][1] = b;
  } else if (id >= 20 && id < 20 + static_cast<i32>(kChannelCount)) {
    // Applied when that remote attaches.
    g_Channels[id - 20].af_Parameters[kind][0] = a;
    g_Channels[id - 20].af_Parameters[kind][1] = b;
  }
}
