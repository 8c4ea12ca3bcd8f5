// The pad half of the input layer: up to four pads in a table of ten slots,
// addressed by logical joystick ids 0 to 49.
//
// Three kinds of device reach the slots through their back ends
// (io_joystick_backends.h): one DirectInput-shaped joystick, XInput-shaped
// game controller 0, and remotes (none are served yet: their entry points
// answer "no remote"). Every frame each present slot's raw buttons are mapped
// to one common set of logical bits, its sticks read and calibrated, and its
// rumble driven. Back ends attach and detach devices only at IO_JoystickInit,
// every two seconds and when a kind is switched on or off.
//
// Logical ids: 0 to 9 are the slots themselves; 10 + n the DirectInput or
// XInput device n (whichever attached last); 20 + n remote n; 30 + n XInput
// controller n; 40 + n DirectInput device n. An id keeps its slot after the
// device leaves. Every query maps the id first; an id outside 0 to 49 or not
// mapped gives the default the query names.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

// Slot kinds.
constexpr i32 IO_kPadUnusable = -1;
constexpr i32 IO_kPadFree = 0;
constexpr i32 IO_kPadDirectInput = 1;
constexpr i32 IO_kPadWii = 2;
constexpr i32 IO_kPadXInput = 3;

constexpr u32 IO_kPadSlotCount = 10;
constexpr u32 IO_kJoystickIdCount = 50;
constexpr u32 IO_kPadSampleCount = 16;

// Logical button bits, the same for every kind of device.
constexpr u32 IO_kPadButtonA = 0x1;  // the four face buttons
constexpr u32 IO_kPadButtonB = 0x2;
constexpr u32 IO_kPadButtonX = 0x4;
constexpr u32 IO_kPadButtonY = 0x8;
constexpr u32 IO_kPadShoulderLeft = 0x10;
constexpr u32 IO_kPadShoulderRight = 0x20;
constexpr u32 IO_kPadTriggerLeft = 0x40;
constexpr u32 IO_kPadTriggerRight = 0x80;
constexpr u32 IO_kPadBack = 0x100;
constexpr u32 IO_kPadStart = 0x200;
constexpr u32 IO_kPadStickLeft = 0x400;
constexpr u32 IO_kPadStickRight = 0x800;
constexpr u32 IO_kPadUp = 0x1000;
constexpr u32 IO_kPadRight = 0x2000;
constexpr u32 IO_kPadDown = 0x4000;
constexpr u32 IO_kPadLeft = 0x8000;

// Axis flag bits of IO_tt_Pad: configured inversions (bits 0-3: stick 0 x,
// stick 0 y, stick 1 x, stick 1 y), inversions in force, and swaps.
constexpr u32 IO_kAxisInvertStick0X = 0x1000;
constexpr u32 IO_kAxisInvertStick0Y = 0x2000;
constexpr u32 IO_kAxisInvertStick1X = 0x4000;
constexpr u32 IO_kAxisInvertStick1Y = 0x8000;
constexpr u32 IO_kAxisSwapStick0 = 0x10000;
constexpr u32 IO_kAxisSwapStick1 = 0x20000;

// Enabled-kind bits (1 shl kind).
constexpr u32 IO_kKindBitDirectInput = 1u << IO_kPadDirectInput;
constexpr u32 IO_kKindBitWii = 1u << IO_kPadWii;
constexpr u32 IO_kKindBitXInput = 1u << IO_kPadXInput;

// A stick's calibration in raw device units.
struct IO_tt_StickCalibration {
  i32 i32_CenterX;
  i32 i32_CenterY;
  i32 i32_DeadZone;
  i32 i32_Outer;
};

// The per-slot pad record.
struct IO_tt_Pad {
  i32 i32_Version;    // from the calibration registry, 0 when absent
  u32 u32_AxisFlags;  // IO_kAxis* and the configured bits 0-3
  i32 i32_Hat;        // "UsePOV" of the registry; nothing reads it
  u32 u32_ButtonsBefore;
  u32 u32_ButtonsNow;
  IO_tt_StickCalibration ast_Calibration[2];
};

struct IO_tt_Rumble {
  f32 f_Strength;  // 0 to 1
  f32 f_Duration;  // seconds
  f32 f_Start;     // real time, seconds
  f32 f_Accumulator;
  u32 u32_On;
};

// One pad slot. The fields from ast_Stick to the end are, in this order, the
// pad-0 record of replays: sticks (36 bytes), accelerometers (24), pointer
// (12), sample count, then the stick, accelerometer and pointer samples
// (576, 384 and 192 bytes).
struct IO_tt_PadSlot {
  i32 i32_Kind;
  u32 u32_Present;
  i32 i32_Device;  // index within the back end, -1 none
  IO_tt_Pad st_Pad;
  u32 au32_ButtonMap[32];  // logical bits produced by raw bit i
  u32 u32_ButtonEnable;
  u32 au32_StickEnable[3];
  u32 u32_StickCount;
  u32 u32_AccelCount;
  u32 u32_RumbleCount;
  IO_tt_Rumble ast_Rumble[2];
  MTH_tt_Vector3 ast_Stick[3];
  MTH_tt_Vector3 ast_Accel[2];
  MTH_tt_Vector3 st_Pointer;
  u32 u32_SampleCount;
  MTH_tt_Vector3 ast_StickSample[3][IO_kPadSampleCount];
  MTH_tt_Vector3 ast_AccelSample[2][IO_kPadSampleCount];
  MTH_tt_Vector3 ast_PointerSample[IO_kPadSampleCount];
};

struct IO_tt_PadSlotTable {
  IO_tt_PadSlot ast_Slot[IO_kPadSlotCount];
};

// ---- Life cycle (called by IO_Init, IO_OneFrame, IO_Reinit, IO_Destroy) ----

void IO_JoystickInit();
void IO_JoystickOneFrame();
void IO_JoystickDestroy();
// Every slot's button enable mask and stick enables back to all ones.
void IO_ButtonMasksReset();

// ---- Slots (used by the back ends) ----

// Attaches a device of kind 1 to 3 to the first slot, in order 0 to 9, that is
// not present and is free or of that kind, and resets the slot. Returns the
// slot, -1 when none is left.
i32 IO_i32_JoystickSlotAttach(i32 kind, i32 device);
// The slot becomes free (kind 0, not present); its values stay.
void IO_JoystickSlotDetach(i32 slot);
// Defaults of the slot's pad record, calibration and button map, then its
// back end's set-up.
void IO_JoystickSlotReset(i32 slot);
void IO_JoystickButtonMapSet(i32 slot, u32 rawBit, u32 logicalBits);
// Inversions: 0 clears, -1 keeps, anything else sets; swaps: non-zero sets.
void IO_JoystickAxisConfigSet(i32 slot, i32 invert0X, i32 invert0Y, i32 invert1X, i32 invert1Y, i32 swap0, i32 swap1);
// The configured inversions and the swaps as 0 or 1; each pointer may be null.
void IO_JoystickAxisConfigGet(i32 slot, i32* invert0X, i32* invert0Y, i32* invert1X, i32* invert1Y, i32* swap0,
                              i32* swap1);
// The slot's record (the replay recorder reads and overwrites slot 0's), null
// outside 0 to 9.
IO_tt_PadSlot* IO_pst_JoystickSlotGet(i32 slot);
// The slot a logical id maps to, -1 for none.
i32 IO_i32_JoystickSlotOfId(i32 id);
// Records the slot of a logical id (ids outside 0 to 49 are ignored).
void IO_JoystickIdSet(i32 id, i32 slot);

// ---- Per-frame steps ----

// Buttons of this frame from the back end, while the window has focus
// (otherwise 0 and the buttons keep their values).
u32 IO_u32_JoystickButtonsPoll(i32 slot, f32 time);
void IO_JoystickStickRead(i32 slot, u32 stick);
// Raw stick (device units) to a vector of length 0 to 1 with the slot's
// swap, dead zone, outer radius and inversions.
void IO_JoystickStickCalibrate(i32 slot, u32 stick, f32 rawX, f32 rawY, MTH_tt_Vector3* out);

// ---- Queries and settings (scripts, UI, movie UI) ----

u32 IO_b_JoystickHere(i32 id, u32 flag);
u32 IO_u32_JoystickButtonPressed(i32 id, u32 mask);
u32 IO_b_JoystickButtonJustPressed(i32 id, u32 mask);
u32 IO_b_JoystickButtonJustReleased(i32 id, u32 mask);
void IO_JoystickStickGet(i32 id, u32 stick, MTH_tt_Vector3* out);
void IO_JoystickButtonMaskSet(i32 id, u32 mask);
void IO_JoystickStickEnable(i32 id, u32 stick, u32 enabled);
u32 IO_b_JoystickIsAccelEnable(i32 id, u32 accel);
void IO_JoystickAccelMaxGet(i32 id, u32 accel, MTH_tt_Vector3* out);
void IO_JoystickAccelGet(i32 id, u32 accel, MTH_tt_Vector3* out);
void IO_JoystickPointerGet(i32 id, MTH_tt_Vector3* out);
i32 IO_s32_JoystickDPDValidGet(i32 id);
i32 IO_s32_JoystickPointerStateGet(i32 id);
void IO_JoystickHorizonGet(i32 id, MTH_tt_Vector3* out);
u32 IO_u32_JoystickSampleNumberGet(i32 id);
void IO_JoystickStickSampleGet(i32 id, u32 sample, u32 stick, MTH_tt_Vector3* out);
void IO_JoystickAccelSampleGet(i32 id, u32 sample, u32 accel, MTH_tt_Vector3* out);
void IO_JoystickPointerSampleGet(i32 id, u32 sample, MTH_tt_Vector3* out);
i32 IO_s32_JoystickPointerStateSampleGet(i32 id, u32 sample);
i32 IO_s32_JoystickTypeGet(i32 id);
u32 IO_u32_JoystickBatteryStateGet(i32 id);
u32 IO_u32_JoystickExtensionGet(i32 id);
void IO_JoystickWiimoteSensibilitySet(i32 id, u32 kind, f32 a, f32 b);
u8 IO_u8_JoystickSensorBarPositionGet();
void IO_JoystickPointerShiftSet(u32 above, f32 shift);
// Switches a kind (1 to 3) on or off; a change detaches every pad and
// attaches the enabled kinds anew within the call.
void IO_JoystickTypeEnableSet(i32 kind, u32 on);
// Starts a rumble effect on a motor of the slot: strength clamped to [0, 1],
// duration in seconds, from now.
void IO_JoystickRumbleSet(i32 id, u32 motor, f32 strength, f32 duration);
