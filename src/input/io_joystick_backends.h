// The pad layer's back ends, as the slot layer (io_joystick.h) calls them with
// a slot number; each maps the slot to its device through the slot table.
//
// - DirectInput (io_joystick_dinput.cpp): the first enumerated game
//   controller whose names lack "360", over platform/pad's DirectInput-shaped
//   interface, calibrated from the registry (io_joystick_registry.cpp).
// - XInput (io_joystick_xinput.cpp): controller 0 of platform/pad's
//   XInput-shaped interface, with rumble.
// - Remotes (io_joystick_wii.cpp): four channels of buffered samples, served
//   by the base library's devkit pads or read through the pad library over
//   the local remote feed.
#pragma once

#include "input/io_joystick.h"
#include "math/math_records.h"
#include "platform/sys/registry.h"
#include "platform/sys/types.h"

// Enabled kinds (IO_kKindBit*), all ones by default.
u32 IO_u32_JoystickKindsEnabled();

// ---- DirectInput ----

void IO_JoystickDI_Init();
void IO_JoystickDI_Refresh();
void IO_JoystickDI_Destroy();
void IO_JoystickDI_Attach(i32 device, i32 slot);
void IO_JoystickDI_SlotSetup(i32 slot);
u32 IO_b_JoystickDI_Acquire();
u32 IO_u32_JoystickDI_ButtonsGet(i32 slot);
void IO_JoystickDI_StickGet(i32 slot, u32 stick, MTH_tt_Vector3* out);

// ---- XInput ----

void IO_JoystickXI_Refresh();
// Forgets the controller (attached, present and known flags, slot), so that a
// new IO_JoystickInit finds it again.
void IO_JoystickXI_Destroy();
void IO_JoystickXI_Attach(i32 device, i32 slot);
void IO_JoystickXI_SlotSetup(i32 slot);
u32 IO_u32_JoystickXI_ButtonsGet(i32 slot);
void IO_JoystickXI_StickGet(i32 slot, u32 stick, MTH_tt_Vector3* out);
void IO_JoystickXI_RumbleUpdate(i32 slot);

// ---- Calibration registry ----

// Reads the calibration of a DirectInput product into the slot. Returns the
// registry result of the open that failed, else of the close.
i32 IO_JoystickRegistryRead(i32 slot, const char* productName);
// 1 and the value when a 4-byte dword value was read, else 0 and *out
// untouched.
u32 IO_b_JoystickRegistryDwordRead(sys::RegKey key, const char* name, u32* out);
void IO_JoystickRegistryStickRead(sys::RegKey key, i32 slot, u32 stick);

// ---- Remotes ----

void IO_JoystickWii_Init();
void IO_JoystickWii_ManagersUpdate();
void IO_JoystickWii_Refresh();
void IO_JoystickWii_Destroy();
void IO_JoystickWii_Attach(i32 channel, i32 slot);
void IO_JoystickWii_SlotSetup(i32 slot);
u32 IO_u32_JoystickWii_ButtonsGet(i32 slot);
void IO_JoystickWii_StickGet(i32 slot, u32 stick, MTH_tt_Vector3* out);
void IO_JoystickWii_AccelGet(i32 slot, u32 accel, MTH_tt_Vector3* out);
void IO_JoystickWii_PointerGet(i32 slot, MTH_tt_Vector3* out);
void IO_JoystickWii_HorizonGet(i32 slot, MTH_tt_Vector3* out);
u32 IO_u32_JoystickWii_SampleCountGet(i32 slot);
void IO_JoystickWii_StickSampleGet(i32 slot, u32 sample, u32 stick, MTH_tt_Vector3* out);
void IO_JoystickWii_AccelSampleGet(i32 slot, u32 sample, u32 accel, MTH_tt_Vector3* out);
void IO_JoystickWii_PointerSampleGet(i32 slot, u32 sample, MTH_tt_Vector3* out);
i32 IO_s32_JoystickWii_DPDValidGet(i32 slot);
i32 IO_s32_JoystickWii_PointerStateGet(i32 slot);
i32 IO_s32_JoystickWii_PointerStateGet(i32 slot, u32 sample);
void IO_JoystickWii_RumbleUpdate(i32 slot, f32 time);
// The pointer shift in force (the one for the sensor bar's position).
f32 IO_f32_JoystickWii_PointerShiftGet();
