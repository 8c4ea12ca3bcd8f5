/*
 * Keeps the table of pad slots and the map from logical ids to slots, which the three back ends
 * fill as they attach devices. Once per frame each present slot gets its raw buttons mapped to
 * logical bits, its sticks calibrated and its motion data copied. Queries that depend on the id
 * first turn it into a slot, then mostly read what the frame step stored; a few ask the remote
 * back end directly. IO_JoystickInit has to run first, since the frame step returns at once
 * without it.
 */
#include "input/io_joystick.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <thread>
#include <utility>

#include "base/timer/tim_real_time.h"
#include "input/io_input.h"
#include "input/io_joystick_backends.h"

// The replay recorder copies a slot's values as one block in this order.
static_assert(offsetof(IO_tt_PadSlot, ast_Accel) == offsetof(IO_tt_PadSlot, ast_Stick) + 36);
static_assert(offsetof(IO_tt_PadSlot, st_Pointer) == offsetof(IO_tt_PadSlot, ast_Accel) + 24);
static_assert(offsetof(IO_tt_PadSlot, u32_SampleCount) == offsetof(IO_tt_PadSlot, st_Pointer) + 12);
// 576 is 3 sticks by 16 samples by 12 bytes, 384 is 2 by 16 by 12, and 192 is 16 by 12. Changing
// IO_kPadSampleCount stops the build here.
static_assert(sizeof(IO_tt_PadSlot::ast_StickSample) == 576 && sizeof(IO_tt_PadSlot::ast_AccelSample) == 384 &&
              sizeof(IO_tt_PadSlot::ast_PointerSample) == 192);

namespace {

// Also serves as the all-ones value of the button and stick enables.
constexpr u32 kAllKinds = 0xFFFFFFFFu;
constexpr f32 kRefreshPeriod = 2.0f;
constexpr i32 kCentre = 32767;
// Distances from the centre in raw units: closer than the dead zone reads zero, from the outer
// radius on reads full length.
constexpr i32 kDefaultDeadZone = 5000;
constexpr i32 kDefaultOuter = 20000;
constexpr u32 kBatteryState = 0x10003;

IO_tt_PadSlotTable g_Slots;
// Slot of each logical id, -1 when unmapped. Detaching a slot does not clear its entries, so an id
// may lead to a slot that is no longer present.
i32 g_Ids[IO_kJoystickIdCount];
u32 g_Initialised = 0;
// Set by the periodic refresh in the frame step only; the refresh inside IO_JoystickInit leaves it
// alone.
f32 g_LastRefresh = 0.0f;
// One bit per kind. Neither IO_JoystickInit nor IO_JoystickDestroy writes it, so a kind switched
// off stays off across a restart of the layer.
u32 g_KindsEnabled = kAllKinds;

bool b_ValidSlot(i32 slot) { return slot >= 0 && slot < static_cast<i32>(IO_kPadSlotCount); }

// Null only for an unmapped id: the slot returned may be absent, so a caller that cares has to
// test u32_Present.
IO_tt_PadSlot* po_SlotOfId(i32 id) {
  const i32 slot = IO_i32_JoystickSlotOfId(id);
  return slot < 0 ? nullptr : &g_Slots.ast_Slot[slot];
}

// The slot of an id when it holds a remote, else -1.
i32 i32_WiiSlotOfId(i32 id) {
  const i32 slot = IO_i32_JoystickSlotOfId(id);
  return slot >= 0 && g_Slots.ast_Slot[slot].i32_Kind == IO_kPadWii ? slot : -1;
}

void Zero(MTH_tt_Vector3* out) {
  if (out != nullptr) *out = {0.0f, 0.0f, 0.0f};
}

// The order matters because an attach takes the first usable slot: a remote found in the same pass
// is placed before an XInput pad, and that before a DirectInput one.
void RefreshBackEnds() {
  IO_JoystickWii_Refresh();
  IO_JoystickXI_Refresh();
  IO_JoystickDI_Refresh();
}

// Copies all 16 sample places whatever the count says; u32_SampleCount tells the reader how many
// the back end reported.
void ReadSamples(i32 slot, IO_tt_PadSlot& pad) {
  pad.u32_SampleCount = IO_u32_JoystickWii_SampleCountGet(slot);
  for (u32 k = 0; k < IO_kPadSampleCount; ++k) {
    for (u32 stick = 0; stick < 3; ++stick)
      IO_JoystickWii_StickSampleGet(slot, k, stick, &pad.ast_StickSample[stick][k]);
    for (u32 accel = 0; accel < 2; ++accel)
      IO_JoystickWii_AccelSampleGet(slot, k, accel, &pad.ast_AccelSample[accel][k]);
    IO_JoystickWii_PointerSampleGet(slot, k, &pad.ast_PointerSample[k]);
  }
}

}  // namespace

// Gives 0 during the first of the two refreshes in IO_JoystickTypeEnableSet.
u32 IO_u32_JoystickKindsEnabled() { return g_KindsEnabled; }

// ---- Life cycle ----

void IO_JoystickInit() {
  g_Initialised = 1;
  for (u32 i = 0; i < IO_kPadSlotCount; ++i) {
    IO_tt_PadSlot& pad = g_Slots.ast_Slot[i];
    pad.u32_ButtonEnable = kAllKinds;
    for (u32& enable : pad.au32_StickEnable) enable = kAllKinds;
    pad.u32_StickCount = 0;
    pad.u32_AccelCount = 0;
    pad.u32_Present = 0;
    // Only slots 0 to 3 start free. IO_i32_JoystickSlotAttach passes over the unusable ones, which
    // is what limits the table to four pads.
    pad.i32_Kind = i < 4 ? IO_kPadFree : IO_kPadUnusable;
    pad.i32_Device = -1;
  }
  // Cleared before the back ends start, because an attach during the refresh below already records
  // its ids here.
  for (i32& slot : g_Ids) slot = -1;

  IO_JoystickWii_Init();
  // Remotes get a moment to connect before the first refresh.
  if ((g_KindsEnabled & IO_kKindBitWii) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  IO_JoystickDI_Init();
  IO_JoystickWii_ManagersUpdate();
  RefreshBackEnds();
}

void IO_JoystickOneFrame() {
  if (g_Initialised == 0) return;
  const f32 t = TIME_RealGet_C();
  IO_JoystickWii_ManagersUpdate();
  // With a last refresh at 10.0 s, the next one comes in the first frame whose time is above 12.0
  // s.
  if (t > g_LastRefresh + kRefreshPeriod) {
    g_LastRefresh = t;
    RefreshBackEnds();
  }
  for (i32 slot = 0; slot < static_cast<i32>(IO_kPadSlotCount); ++slot) {
    IO_tt_PadSlot& pad = g_Slots.ast_Slot[slot];
    // An absent slot is skipped, not cleared, so its last values remain readable.
    if (pad.u32_Present == 0) continue;
    IO_u32_JoystickButtonsPoll(slot, t);
    for (u32 stick = 0; stick < 3; ++stick) IO_JoystickStickRead(slot, stick);
    for (u32 accel = 0; accel < 2; ++accel) {
      // Anything but a remote's existing accelerometer is zeroed each frame, so no old reading
      // survives a change of device in the slot.
      if (accel < pad.u32_AccelCount && pad.i32_Kind == IO_kPadWii) {
        IO_JoystickWii_AccelGet(slot, accel, &pad.ast_Accel[accel]);
      } else {
        Zero(&pad.ast_Accel[accel]);
      }
    }
    if (pad.i32_Kind == IO_kPadWii) {
      IO_JoystickWii_PointerGet(slot, &pad.st_Pointer);
      ReadSamples(slot, pad);
    } else {
      Zero(&pad.st_Pointer);
    }
  }
}

void IO_JoystickDestroy() {
  // Kinds and id entries stay until the next IO_JoystickInit; only presence is dropped here.
  for (IO_tt_PadSlot& pad : g_Slots.ast_Slot) pad.u32_Present = 0;
  IO_JoystickDI_Destroy();
  IO_JoystickWii_Destroy();
  IO_JoystickXI_Destroy();
  g_Initialised = 0;
  // A new IO_JoystickInit starts the refresh clock anew.
  g_LastRefresh = 0.0f;
}

// Covers absent slots too. IO_JoystickSlotReset leaves the enables alone, so without this call a
// mask set for one pad would still apply to the next pad in that slot.
void IO_ButtonMasksReset() {
  for (IO_tt_PadSlot& pad : g_Slots.ast_Slot) {
    pad.u32_ButtonEnable = kAllKinds;
    for (u32& enable : pad.au32_StickEnable) enable = kAllKinds;
  }
}

// ---- Slots ----

i32 IO_i32_JoystickSlotAttach(i32 kind, i32 device) {
  // Relies on the three device kinds being numbered consecutively, 1 to 3.
  if (kind < IO_kPadDirectInput || kind > IO_kPadXInput) return -1;
  for (i32 slot = 0; slot < static_cast<i32>(IO_kPadSlotCount); ++slot) {
    IO_tt_PadSlot& pad = g_Slots.ast_Slot[slot];
    if (pad.u32_Present != 0 || (pad.i32_Kind != IO_kPadFree && pad.i32_Kind != kind)) continue;
    pad.i32_Kind = kind;
    pad.i32_Device = device;
    pad.u32_Present = 1;
    // Maps only the id equal to the slot number; the device-based ids from 10 up go through
    // IO_JoystickIdSet.
    g_Ids[slot] = slot;
    switch (kind) {
      case IO_kPadDirectInput: IO_JoystickDI_Attach(device, slot); break;
      case IO_kPadWii: IO_JoystickWii_Attach(device, slot); break;
      default: IO_JoystickXI_Attach(device, slot); break;
    }
    // Needs i32_Kind stored already, as the reset picks the stick count and the back end's set-up
    // from it.
    IO_JoystickSlotReset(slot);
    return slot;
  }
  return -1;
}

void IO_JoystickSlotDetach(i32 slot) {
  if (!b_ValidSlot(slot)) return;
  // Ids that lead here keep doing so and still read the last buttons and sticks; IO_b_JoystickHere
  // tells whether a pad is present.
  g_Slots.ast_Slot[slot].i32_Kind = IO_kPadFree;
  g_Slots.ast_Slot[slot].u32_Present = 0;
}

void IO_JoystickSlotReset(i32 slot) {
  if (!b_ValidSlot(slot)) return;
  IO_tt_PadSlot& pad = g_Slots.ast_Slot[slot];
  // Clears the button history as well, so a button already held when the pad attaches counts as
  // just pressed after the first poll.
  std::memset(&pad.st_Pad, 0, sizeof pad.st_Pad);
  for (IO_tt_StickCalibration& calibration : pad.st_Pad.ast_Calibration) {
    calibration = {kCentre, kCentre, kDefaultDeadZone, kDefaultOuter};
  }
  // Raw bit i gives logical bit i until told otherwise. These defaults must precede the back end's
  // set-up below, or they would overwrite what it configures.
  for (u32 i = 0; i < 32; ++i) pad.au32_ButtonMap[i] = 1u << i;
  switch (pad.i32_Kind) {
    case IO_kPadDirectInput:
      pad.u32_StickCount = 3;
      IO_JoystickDI_SlotSetup(slot);
      break;
    case IO_kPadWii:
      // Sticks 1 and 2 then fail the count test in IO_JoystickStickRead and read zero.
      pad.u32_StickCount = 1;
      IO_JoystickWii_SlotSetup(slot);
      break;
    case IO_kPadXInput:
      pad.u32_StickCount = 3;
      IO_JoystickXI_SlotSetup(slot);
      break;
    default: break;
  }
}

void IO_JoystickButtonMapSet(i32 slot, u32 rawBit, u32 logicalBits) {
  // One raw bit may produce several logical bits, or none when logicalBits is 0.
  if (b_ValidSlot(slot) && rawBit < 32) g_Slots.ast_Slot[slot].au32_ButtonMap[rawBit] = logicalBits;
}

void IO_JoystickAxisConfigSet(i32 slot, i32 invert0X, i32 invert0Y, i32 invert1X, i32 invert1Y, i32 swap0, i32 swap1) {
  if (!b_ValidSlot(slot)) return;
  u32& flags = g_Slots.ast_Slot[slot].st_Pad.u32_AxisFlags;
  const i32 inversions[4] = {invert0X, invert0Y, invert1X, invert1Y};
  for (u32 i = 0; i < 4; ++i) {
    if (inversions[i] == -1) continue;
    if (inversions[i] != 0) {
      flags |= 1u << i;
    } else {
      flags &= ~(1u << i);
    }
  }
  // Bits 12 to 15 are the configured bits 0 to 3 exclusive-or bits 4 to 7, and calibration looks
  // only at the result. Configured 0x1 with 0x3 in bits 4 to 7 gives 0x2, stored as 0x2000: only
  // stick 0 y is inverted.
  const u32 inForce = (flags & 0xFu) ^ ((flags >> 4) & 0xFu);
  flags = (flags & ~0xF000u) | (inForce << 12);
  // Swaps have no "keep" value: -1 sets them like any other non-zero number.
  flags = swap0 != 0 ? flags | IO_kAxisSwapStick0 : flags & ~IO_kAxisSwapStick0;
  flags = swap1 != 0 ? flags | IO_kAxisSwapStick1 : flags & ~IO_kAxisSwapStick1;
}

void IO_JoystickAxisConfigGet(i32 slot, i32* invert0X, i32* invert0Y, i32* invert1X, i32* invert1Y, i32* swap0,
                              i32* swap1) {
  // The outputs are left untouched for a slot outside the table.
  if (!b_ValidSlot(slot)) return;
  const u32 flags = g_Slots.ast_Slot[slot].st_Pad.u32_AxisFlags;
  i32* inversions[4] = {invert0X, invert0Y, invert1X, invert1Y};
  for (u32 i = 0; i < 4; ++i) {
    // Reads the configured bits, not those in force, so the caller gets back what
    // IO_JoystickAxisConfigSet was given.
    if (inversions[i] != nullptr) *inversions[i] = (flags >> i) & 1u;
  }
  if (swap0 != nullptr) *swap0 = (flags & IO_kAxisSwapStick0) != 0 ? 1 : 0;
  if (swap1 != nullptr) *swap1 = (flags & IO_kAxisSwapStick1) != 0 ? 1 : 0;
}

IO_tt_PadSlot* IO_pst_JoystickSlotGet(i32 slot) { return b_ValidSlot(slot) ? &g_Slots.ast_Slot[slot] : nullptr; }

i32 IO_i32_JoystickSlotOfId(i32 id) {
  if (id < 0 || id >= static_cast<i32>(IO_kJoystickIdCount)) return -1;
  return g_Ids[id];
}

void IO_JoystickIdSet(i32 id, i32 slot) {
  if (id >= 0 && id < static_cast<i32>(IO_kJoystickIdCount)) g_Ids[id] = slot;
}

// ---- Per-frame steps ----

u32 IO_u32_JoystickButtonsPoll(i32 slot, f32 time) {
  if (ViD_gu32_HasFocus == 0 || !b_ValidSlot(slot)) return 0;
  IO_tt_PadSlot& pad = g_Slots.ast_Slot[slot];
  // Has to happen once per frame: a second poll in the same frame would make both words equal and
  // lose the just-pressed and just-released edges.
  pad.st_Pad.u32_ButtonsBefore = pad.st_Pad.u32_ButtonsNow;
  u32 raw = 0;
  switch (pad.i32_Kind) {
    case IO_kPadDirectInput: raw = IO_u32_JoystickDI_ButtonsGet(slot); break;
    case IO_kPadWii:
      raw = IO_u32_JoystickWii_ButtonsGet(slot);
      // Rumble is advanced from within the poll, so it depends on the same focus test and on the
      // slot being polled each frame.
      IO_JoystickWii_RumbleUpdate(slot, time);
      break;
    case IO_kPadXInput:
      raw = IO_u32_JoystickXI_ButtonsGet(slot);
      IO_JoystickXI_RumbleUpdate(slot);
      break;
    default: break;
  }
  // Results are or-ed together: if raw bits 0 and 2 both map to 0x10, that logical button stays
  // down while either is held.
  u32 buttons = 0;
  for (u32 i = 0; i < 32; ++i) {
    if ((raw & (1u << i)) != 0) buttons |= pad.au32_ButtonMap[i];
  }
  pad.st_Pad.u32_ButtonsNow = buttons;
  return buttons;
}

void IO_JoystickStickRead(i32 slot, u32 stick) {
  if (ViD_gu32_HasFocus == 0 || !b_ValidSlot(slot) || stick > 2) return;
  IO_tt_PadSlot& pad = g_Slots.ast_Slot[slot];
  MTH_tt_Vector3& out = pad.ast_Stick[stick];
  if (pad.u32_Present == 0 || stick >= pad.u32_StickCount || pad.au32_StickEnable[stick] == 0) {
    Zero(&out);
    return;
  }
  MTH_tt_Vector3 raw{0.0f, 0.0f, 0.0f};
  switch (pad.i32_Kind) {
    case IO_kPadDirectInput: IO_JoystickDI_StickGet(slot, stick, &raw); break;
    case IO_kPadXInput: IO_JoystickXI_StickGet(slot, stick, &raw); break;
    // A remote's stick goes straight into the stored vector, without calibration, swap or
    // inversion.
    case IO_kPadWii: IO_JoystickWii_StickGet(slot, stick, &out); return;
    default: Zero(&out); return;
  }
  // Only sticks 0 and 1 have calibration records; stick 2 is stored as the back end gives it.
  if (stick < 2) {
    IO_JoystickStickCalibrate(slot, stick, raw.x, raw.y, &out);
  } else {
    out = raw;
  }
}

void IO_JoystickStickCalibrate(i32 slot, u32 stick, f32 rawX, f32 rawY, MTH_tt_Vector3* out) {
  if (out == nullptr) return;
  Zero(out);
  if (!b_ValidSlot(slot) || stick > 1) return;
  const IO_tt_Pad& pad = g_Slots.ast_Slot[slot].st_Pad;
  const IO_tt_StickCalibration& calibration = pad.ast_Calibration[stick];
  // Swapped before centring, so i32_CenterX applies to whichever raw value becomes x. The
  // inversions at the end likewise act on the output axes.
  if ((pad.u32_AxisFlags & (stick == 0 ? IO_kAxisSwapStick0 : IO_kAxisSwapStick1)) != 0) std::swap(rawX, rawY);
  const f32 x = rawX - static_cast<f32>(calibration.i32_CenterX);
  // Subtracted the other way round from x: a raw value below the centre gives a positive y.
  const f32 y = static_cast<f32>(calibration.i32_CenterY) - rawY;
  const f32 h = std::sqrt(x * x + y * y);
  const f32 dead = static_cast<f32>(calibration.i32_DeadZone);
  const f32 outer = static_cast<f32>(calibration.i32_Outer);
  // A stick exactly at its centre reads (0, 0) whatever the radii (with a dead
  // zone of 0 or below the scale below would be 0 / 0). At the outer radius
  // the linear scale equals 1 / h, so the two branches meet there.
  if (h == 0.0f || dead > h) return;
  // Beyond the outer radius only the direction counts and the length is 1. If the outer radius is
  // not above the dead zone, every remaining input lands here, so the division below never has a
  // divisor of 0.
  if (h >= outer) {
    out->x = x / h;
    out->y = y / h;
  } else {
    // With the defaults, raw (45267, 32767) gives x = 12500 and h = 12500; s is 7500 / (15000 *
    // 12500), so the output x is 0.5.
    const f32 s = (h - dead) / ((outer - dead) * h);
    out->x = x * s;
    out->y = y * s;
  }
  if ((pad.u32_AxisFlags & (stick == 0 ? IO_kAxisInvertStick0X : IO_kAxisInvertStick1X)) != 0) out->x = -out->x;
  if ((pad.u32_AxisFlags & (stick == 0 ? IO_kAxisInvertStick0Y : IO_kAxisInvertStick1Y)) != 0) out->y = -out->y;
}

// ---- Queries and settings ----

u32 IO_b_JoystickHere(i32 id, u32 flag) {
  const IO_tt_PadSlot* pad = po_SlotOfId(id);
  // The flag selects nothing; a value above 2 just makes the answer 0.
  return g_Initialised != 0 && pad != nullptr && pad->u32_Present != 0 && flag <= 2 ? 1 : 0;
}

u32 IO_u32_JoystickButtonPressed(i32 id, u32 mask) {
  const IO_tt_PadSlot* pad = po_SlotOfId(id);
  // Returns the matching bits themselves, not 0 or 1.
  return pad != nullptr ? pad->st_Pad.u32_ButtonsNow & pad->u32_ButtonEnable & mask : 0;
}

u32 IO_b_JoystickButtonJustPressed(i32 id, u32 mask) {
  const IO_tt_PadSlot* pad = po_SlotOfId(id);
  if (pad == nullptr) return 0;
  const u32 m = mask & pad->u32_ButtonEnable;
  // The mask is judged as a group: with mask 0x3, pressing the second button while the first is
  // still held gives 0.
  return (m & pad->st_Pad.u32_ButtonsNow) != 0 && (m & pad->st_Pad.u32_ButtonsBefore) == 0 ? 1 : 0;
}

u32 IO_b_JoystickButtonJustReleased(i32 id, u32 mask) {
  const IO_tt_PadSlot* pad = po_SlotOfId(id);
  if (pad == nullptr) return 0;
  const u32 m = mask & pad->u32_ButtonEnable;
  // Mirrors the press test: the answer is 1 only once the last held button of the mask is let go.
  return (m & pad->st_Pad.u32_ButtonsBefore) != 0 && (m & pad->st_Pad.u32_ButtonsNow) == 0 ? 1 : 0;
}

void IO_JoystickStickGet(i32 id, u32 stick, MTH_tt_Vector3* out) {
  const IO_tt_PadSlot* pad = po_SlotOfId(id);
  if (out == nullptr) return;
  if (pad == nullptr || stick > 2) {
    Zero(out);
  } else {
    *out = pad->ast_Stick[stick];
  }
}

void IO_JoystickButtonMaskSet(i32 id, u32 mask) {
  // Filters the queries only; the stored words keep tracking the pad, so enabling a button that is
  // being held does not report a new press.
  if (IO_tt_PadSlot* pad = po_SlotOfId(id)) pad->u32_ButtonEnable = mask;
}

void IO_JoystickStickEnable(i32 id, u32 stick, u32 enabled) {
  IO_tt_PadSlot* pad = po_SlotOfId(id);
  // Takes effect at the next IO_JoystickStickRead, which zeroes a disabled stick; until then the
  // stored value is still returned.
  if (pad != nullptr && stick < 3) pad->au32_StickEnable[stick] = enabled;
}

u32 IO_b_JoystickIsAccelEnable(i32 id, u32 accel) {
  const IO_tt_PadSlot* pad = po_SlotOfId(id);
  return pad != nullptr && accel < pad->u32_AccelCount ? 1 : 0;
}

void IO_JoystickAccelMaxGet(i32 id, u32 accel, MTH_tt_Vector3* out) {
  // Zeroed first, so each early return below leaves a defined result.
  Zero(out);
  const i32 slot = i32_WiiSlotOfId(id);
  if (out == nullptr || slot < 0 || accel >= g_Slots.ast_Slot[slot].u32_AccelCount || accel > 1) return;
  const f32 limit = accel == 0 ? 3.4f : 2.1f;
  *out = {limit, limit, limit};
}

void IO_JoystickAccelGet(i32 id, u32 accel, MTH_tt_Vector3* out) {
  Zero(out);
  const i32 slot = i32_WiiSlotOfId(id);
  if (out != nullptr && slot >= 0 && accel < 2) *out = g_Slots.ast_Slot[slot].ast_Accel[accel];
}

void IO_JoystickPointerGet(i32 id, MTH_tt_Vector3* out) {
  Zero(out);
  const i32 slot = i32_WiiSlotOfId(id);
  if (out == nullptr || slot < 0) return;
  *out = g_Slots.ast_Slot[slot].st_Pointer;
  // The shift is added on reading; the slot's own record, which replays copy, stays unshifted.
  // IO_JoystickPointerSampleGet does the same.
  out->y += IO_f32_JoystickWii_PointerShiftGet();
}

i32 IO_s32_JoystickDPDValidGet(i32 id) {
  const i32 slot = i32_WiiSlotOfId(id);
  // -1 means the id does not lead to a remote.
  return slot >= 0 ? IO_s32_JoystickWii_DPDValidGet(slot) : -1;
}

i32 IO_s32_JoystickPointerStateGet(i32 id) {
  const i32 slot = i32_WiiSlotOfId(id);
  return slot >= 0 ? IO_s32_JoystickWii_PointerStateGet(slot) : -1;
}

void IO_JoystickHorizonGet(i32 id, MTH_tt_Vector3* out) {
  Zero(out);
  const i32 slot = i32_WiiSlotOfId(id);
  // Asked from the back end at the time of the call, not taken from the values stored by the frame
  // step.
  if (out != nullptr && slot >= 0) IO_JoystickWii_HorizonGet(slot, out);
}

u32 IO_u32_JoystickSampleNumberGet(i32 id) {
  const i32 slot = i32_WiiSlotOfId(id);
  return slot >= 0 ? g_Slots.ast_Slot[slot].u32_SampleCount : 0;
}

void IO_JoystickStickSampleGet(i32 id, u32 sample, u32 stick, MTH_tt_Vector3* out) {
  Zero(out);
  const i32 slot = i32_WiiSlotOfId(id);
  if (out != nullptr && slot >= 0 && sample < IO_kPadSampleCount && stick < 3) {
    *out = g_Slots.ast_Slot[slot].ast_StickSample[stick][sample];
  }
}

void IO_JoystickAccelSampleGet(i32 id, u32 sample, u32 accel, MTH_tt_Vector3* out) {
  Zero(out);
  const i32 slot = i32_WiiSlotOfId(id);
  if (out != nullptr && slot >= 0 && sample < IO_kPadSampleCount && accel < 2) {
    *out = g_Slots.ast_Slot[slot].ast_AccelSample[accel][sample];
  }
}

void IO_JoystickPointerSampleGet(i32 id, u32 sample, MTH_tt_Vector3* out) {
  Zero(out);
  const i32 slot = i32_WiiSlotOfId(id);
  if (out == nullptr || slot < 0 || sample >= IO_kPadSampleCount) return;
  *out = g_Slots.ast_Slot[slot].ast_PointerSample[sample];
  out->y += IO_f32_JoystickWii_PointerShiftGet();
}

i32 IO_s32_JoystickPointerStateSampleGet(i32 id, u32 sample) {
  const i32 slot = i32_WiiSlotOfId(id);
  return slot >= 0 ? IO_s32_JoystickWii_PointerStateGet(slot, sample) : -1;
}

i32 IO_s32_JoystickTypeGet(i32 id) {
  const IO_tt_PadSlot* pad = po_SlotOfId(id);
  // Free slots, unusable slots and unmapped ids all answer -1.
  return pad != nullptr && pad->i32_Kind != 0 ? pad->i32_Kind : -1;
}

// The same constant for any id, mapped or not.
u32 IO_u32_JoystickBatteryStateGet(i32 /*id*/) { return kBatteryState; }

void IO_JoystickTypeEnableSet(i32 kind, u32 on) {
  // The upper bound keeps the shift below within 32 bits.
  if (kind <= 0 || kind >= 32) return;
  const u32 bit = 1u << kind;
  const u32 wanted = on != 0 ? g_KindsEnabled | bit : g_KindsEnabled & ~bit;
  if (wanted == g_KindsEnabled) return;
  // The first refresh runs with no kind enabled, so the back ends let go of their pads; the second
  // hands out slots afresh among the wanted kinds.
  g_KindsEnabled = 0;
  RefreshBackEnds();
  g_KindsEnabled = wanted;
  RefreshBackEnds();
}

void IO_JoystickRumbleSet(i32 id, u32 motor, f32 strength, f32 duration) {
  IO_tt_PadSlot* pad = po_SlotOfId(id);
  // The test against 1 keeps the index inside ast_Rumble whatever the slot's motor count says.
  if (pad == nullptr || motor >= pad->u32_RumbleCount || motor > 1) return;
  IO_tt_Rumble& rumble = pad->ast_Rumble[motor];
  // The negated comparison also turns a NaN strength into 0; 1.5 becomes 1.
  rumble.f_Strength = !(strength > 0.0f) ? 0.0f : strength > 1.0f ? 1.0f : strength;
  rumble.f_Duration = duration;
  // Only records the effect; the motor is driven by the back end's rumble update in the button
  // poll.
  rumble.f_Start = TIME_RealGet_C();
}
