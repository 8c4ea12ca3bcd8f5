// The input and script-file functions and their rows. The input functions
// forward to the input layer, which answers 0 (a zero vector, -1 where its
// queries say) for a joystick it does not know. The file functions give
// scripts files of their own under the script-file folder (see
// ViD_ScriptFileRootSet) through a table of handles.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/text/std_print.h"
#include "engine/vid_natives.h"
#include "script/scr_files.h"
#include "input/io_input.h"
#include "input/io_joystick.h"
#include "script/scr_adapter.h"

// ---- Keyboard and mouse.

i32 IO_KeyboardKeyPressed_C(u32 key) { return IO_b_KeyboardKeyPressed(key & 0xFF) != 0 ? 128 : 0; }
// The mask wraps a code above 255 instead of refusing it: 0x141 & 0xFF is 0x41, so both numbers
// ask about the same key. Here and in the just-released query a hit is 1, while
// IO_KeyboardKeyPressed_C gives 128 for a hit, so a script has to test for non-zero rather than
// compare the three answers with each other.
i32 IO_KeyboardKeyJustPressed_C(u32 key) { return IO_b_KeyboardKeyJustPressed(key & 0xFF) != 0 ? 1 : 0; }
i32 IO_KeyboardKeyJustReleased_C(u32 key) { return IO_b_KeyboardKeyJustReleased(key & 0xFF) != 0 ? 1 : 0; }
// A native whose row has Vec as its result returns void and writes the vector through its last
// parameter, so `out` has to stay last in such a function.
void IO_MouseMoveGet_C(MTH_tt_Vector3* out) { IO_MouseMoveGet(out); }
void IO_MousePosGet_C(MTH_tt_Vector3* out) { IO_MousePosGet(out); }
// Here the vector is an argument and not a result: the row lists None, then Vec, and the pointer
// is the position to read from.
void IO_MousePosSet_C(MTH_tt_Vector3* position) { IO_MousePosSet(position); }
void IO_MouseSensitivitySet_C(f32 factor) { IO_MouseSensitivitySet(factor); }
f32 IO_MouseSensitivityGet_C() { return IO_f32_MouseSensitivityGet(); }
void IO_MouseButtonMaskSet_C(u32 mask) { IO_MouseButtonMaskSet(mask); }
u32 IO_MouseButtonMaskGet_C() { return IO_u32_MouseButtonMaskGet(); }
void IO_MouseEnable_C(u32 flag) { IO_MouseEnable(flag); }
// The answer is folded to 0 or 1, so a script that passes several bits in the mask can't tell from
// the result which button matched. To find out, it has to ask once per bit.
i32 IO_MouseButtonPressed_C(u32 mask) { return IO_b_MouseButtonPressed(mask) != 0 ? 1 : 0; }
i32 IO_MouseButtonJustPressed_C(u32 mask) { return IO_b_MouseButtonJustPressed(mask) != 0 ? 1 : 0; }
i32 IO_MouseButtonJustReleased_C(u32 mask) { return IO_b_MouseButtonJustReleased(mask) != 0 ? 1 : 0; }

// ---- Joysticks.

i32 IO_JoystickHere_C(i32 joystick) { return IO_b_JoystickHere(joystick, 0) != 0 ? 1 : 0; }
// Unlike the mouse query, this hands back the bits themselves. With mask 0x6 and only button 0x4
// down the script gets 4, not 1, so the result must not be folded here: scripts may test single
// bits of it.
u32 IO_JoystickButtonPressed_C(i32 joystick, u32 mask) { return IO_u32_JoystickButtonPressed(joystick, mask); }
// Reuses the masked query with all 32 bits set, so the result is the word of the buttons that are
// down, and any non-zero value means yes. A script comparing it with 1 would match only when
// button bit 0 alone is down.
u32 IO_JoystickAnyButtonPressed_C(i32 joystick) { return IO_u32_JoystickButtonPressed(joystick, 0xFFFFFFFFu); }
// Both edge queries fold their answer to 0 or 1, in contrast to IO_JoystickButtonPressed_C, which
// keeps the bits.
i32 IO_JoystickButtonJustPressed_C(i32 joystick, u32 mask) {
  return IO_b_JoystickButtonJustPressed(joystick, mask) != 0 ? 1 : 0;
}
i32 IO_JoystickButtonJustReleased_C(i32 joystick, u32 mask) {
  return IO_b_JoystickButtonJustReleased(joystick, mask) != 0 ? 1 : 0;
}
// Rows 114 and 143 both lead here, so a change in behaviour reaches scripts using either id.
void IO_JoystickButtonMaskSet_C(i32 joystick, u32 mask) { IO_JoystickButtonMaskSet(joystick, mask); }
void IO_JoystickStickEnable_C(i32 joystick, u32 stick, u32 flag) { IO_JoystickStickEnable(joystick, stick, flag); }
void IO_JoystickStickGet_C(i32 joystick, u32 stick, MTH_tt_Vector3* out) { IO_JoystickStickGet(joystick, stick, out); }
i32 IO_JoystickIsAccelEnable_C(i32 joystick, u32 sensor) {
  return IO_b_JoystickIsAccelEnable(joystick, sensor) != 0 ? 1 : 0;
}
void IO_JoystickAccelMaxGet_C(i32 joystick, u32 sensor, MTH_tt_Vector3* out) {
  IO_JoystickAccelMaxGet(joystick, sensor, out);
}
void IO_JoystickAccelGet_C(i32 joystick, u32 sensor, MTH_tt_Vector3* out) {
  IO_JoystickAccelGet(joystick, sensor, out);
}
void IO_JoystickPointerGet_C(i32 joystick, MTH_tt_Vector3* out) { IO_JoystickPointerGet(joystick, out); }
// Passed on unfolded because -1 is one of the answers. The `!= 0 ? 1 : 0` form used by the yes/no
// queries would turn that -1 into 1 and make a missing joystick look like a valid state.
i32 IO_JoystickPointerStateGet_C(i32 joystick) { return IO_s32_JoystickPointerStateGet(joystick); }
i32 IO_JoystickDPDValidGet_C(i32 joystick) { return IO_s32_JoystickDPDValidGet(joystick); }
void IO_JoystickHorizonGet_C(i32 joystick, MTH_tt_Vector3* out) { IO_JoystickHorizonGet(joystick, out); }
u32 IO_JoystickBatteryStateGet_C(i32 joystick) { return IO_u32_JoystickBatteryStateGet(joystick); }
void IO_JoystickRumbleSet_C(i32 joystick, u32 motor, f32 strength, f32 duration) {
  IO_JoystickRumbleSet(joystick, motor, strength, duration);
}
void IO_JoystickWiimoteSensibilitySet_C(i32 joystick, u32 kind, f32 a, f32 b) {
  IO_JoystickWiimoteSensibilitySet(joystick, kind, a, b);
}
u32 IO_JoystickSampleNumberGet_C(i32 joystick) { return IO_u32_JoystickSampleNumberGet(joystick); }
// Scripts give the stick first and the sample second, but the input layer is called with the
// sample first. Arguments (0, 1, 3), meaning joystick 0, stick 1, sample 3, go on as (0, 3, 1).
// Both are u32, so the compiler can't notice if the two are exchanged.
void IO_JoystickStickSampleGet_C(i32 joystick, u32 stick, u32 sample, MTH_tt_Vector3* out) {
  IO_JoystickStickSampleGet(joystick, sample, stick, out);
}
// Same exchange as for the stick samples: the script's order is sensor, sample, and the call's
// order is sample, sensor. Keep the parameter order of this function as it is, since it is the
// order in which compiled scripts supply the values.
void IO_JoystickAccelSampleGet_C(i32 joystick, u32 sensor, u32 sample, MTH_tt_Vector3* out) {
  IO_JoystickAccelSampleGet(joystick, sample, sensor, out);
}
// There is no stick or sensor to choose for the pointer, so the sample directly follows the
// joystick and nothing is reordered.
void IO_JoystickPointerSampleGet_C(i32 joystick, u32 sample, MTH_tt_Vector3* out) {
  IO_JoystickPointerSampleGet(joystick, sample, out);
}
// Keeps the signed answer as it comes, for the same reason as IO_JoystickPointerStateGet_C: -1
// must reach the script.
i32 IO_JoystickPointerStateSampleGet_C(i32 joystick, u32 sample) {
  return IO_s32_JoystickPointerStateSampleGet(joystick, sample);
}
i32 IO_JoystickTypeGet_C(i32 joystick) { return IO_s32_JoystickTypeGet(joystick); }
// The first argument selects a kind of joystick, not a joystick number, so the 0 to 49 range of
// the other functions has no bearing on it.
void IO_JoystickTypeEnableSet_C(i32 kind, u32 flag) { IO_JoystickTypeEnableSet(kind, flag); }
u32 IO_JoystickExtensionGet_C(i32 joystick) { return IO_u32_JoystickExtensionGet(joystick); }
// Takes no joystick, so there is one answer for the whole input layer. The layer gives a u8, which
// widens to a u32 between 0 and 255 and never turns negative.
u32 IO_JoystickSensorBarPositionGet_C() { return IO_u8_JoystickSensorBarPositionGet(); }
// The number is converted to unsigned for this call, so a negative joystick arrives as a very
// large one: -1 becomes 4294967295, which is outside the range of known joysticks.
void IO_JoystickPointerShiftSet_C(i32 joystick, f32 shift) {
  IO_JoystickPointerShiftSet(static_cast<u32>(joystick), shift);
}

// Console pad services that do nothing on PC.
void IO_JoystickRequired_C(i32, i32) {}
// The bodies are empty but the parameter lists still count. The adapter takes the arguments named
// in the row from the script stacks, so dropping a parameter here and in the row would leave the
// script's values unread. The rows themselves keep ids 117, 160 to 164 and 169 resolvable for
// scripts that call them.
void IO_JoystickExtensionRequired_C(i32, i32) {}
void IO_JoystickPointerStateSet_C(i32, i32) {}
void IO_JoystickEnableAimingMode_C(i32, i32) {}
void IO_JoystickDisconnectionAlert_C(i32, i32) {}
void IO_JoystickEnableHomeButton_C(i32) {}
void IO_Unnamed169_C() {}

// ---- Rows.

namespace {

// clang-format off
const SCR_tt_NodeRow kInputRows[] = {
    //         id   owner   receiver  native                               result  arguments
    SCR_NATIVE(100, GLOBAL, None,     IO_KeyboardKeyPressed_C,             I32,    U32),
    SCR_NATIVE(101, GLOBAL, None,     IO_KeyboardKeyJustPressed_C,         I32,    U32),
    SCR_NATIVE(102, GLOBAL, None,     IO_KeyboardKeyJustReleased_C,        I32,    U32),
    SCR_NATIVE(109, GLOBAL, None,     IO_JoystickAnyButtonPressed_C,       U32,    I32),
    SCR_NATIVE(110, GLOBAL, None,     IO_JoystickButtonPressed_C,          U32,    I32, U32),
    SCR_NATIVE(111, GLOBAL, None,     IO_JoystickButtonJustPressed_C,      I32,    I32, U32),
    SCR_NATIVE(112, GLOBAL, None,     IO_JoystickButtonJustReleased_C,     I32,    I32, U32),
    SCR_NATIVE_AS(113, GLOBAL, "IO_JoystickMove_C",         None, IO_JoystickStickGet_C,       Vec, I32, U32),
    SCR_NATIVE_AS(114, GLOBAL, "IO_JoystickSetButtonMask_C", None, IO_JoystickButtonMaskSet_C, None, I32, U32),
    SCR_NATIVE(115, GLOBAL, None,     IO_JoystickStickEnable_C,            None,   I32, U32, U32),
    SCR_NATIVE(116, GLOBAL, None,     IO_JoystickHere_C,                   I32,    I32),
    SCR_NATIVE(117, GLOBAL, None,     IO_JoystickRequired_C,               None,   I32, I32),
    SCR_NATIVE_AS(120, GLOBAL, "IO_MouseMove_C",            None, IO_MouseMoveGet_C,           Vec),
    SCR_NATIVE(121, GLOBAL, None,     IO_MouseSensitivityGet_C,            F32),
    SCR_NATIVE(122, GLOBAL, None,     IO_MouseSensitivitySet_C,            None,   F32),
    SCR_NATIVE(123, GLOBAL, None,     IO_MouseButtonMaskSet_C,             None,   U32),
    SCR_NATIVE(124, GLOBAL, None,     IO_MouseButtonMaskGet_C,             U32),
    SCR_NATIVE(125, GLOBAL, None,     IO_MouseEnable_C,                    None,   U32),
    SCR_NATIVE(126, GLOBAL, None,     IO_MouseButtonPressed_C,             I32,    U32),
    SCR_NATIVE(127, GLOBAL, None,     IO_MouseButtonJustPressed_C,         I32,    U32),
    SCR_NATIVE(128, GLOBAL, None,     IO_MouseButtonJustReleased_C,        I32,    U32),
    SCR_NATIVE_AS(129, GLOBAL, "IO_MousePos_C",             None, IO_MousePosGet_C,            Vec),
    SCR_NATIVE(130, GLOBAL, None,     IO_JoystickIsAccelEnable_C,          I32,    I32, U32),
    SCR_NATIVE_AS(131, GLOBAL, "IO_JoystickGetAccelMax_C",  None, IO_JoystickAccelMaxGet_C,    Vec, I32, U32),
    SCR_NATIVE_AS(132, GLOBAL, "IO_JoystickGetAccel_C",     None, IO_JoystickAccelGet_C,       Vec, I32, U32),
    SCR_NATIVE_AS(133, GLOBAL, "IO_JoystickGetPointer_C",   None, IO_JoystickPointerGet_C,     Vec, I32),
    SCR_NATIVE_AS(134, GLOBAL, "IO_JoystickGetPointerState_C", None, IO_JoystickPointerStateGet_C, I32, I32),
    SCR_NATIVE(135, GLOBAL, None,     IO_JoystickRumbleSet_C,              None,   I32, U32, F32, F32),
    SCR_NATIVE(136, GLOBAL, None,     IO_JoystickTypeGet_C,                I32,    I32),
    SCR_NATIVE(137, GLOBAL, None,     IO_JoystickTypeEnableSet_C,          None,   I32, U32),
    SCR_NATIVE(140, GLOBAL, None,     IO_JoystickStickGet_C,               Vec,    I32, U32),
    SCR_NATIVE(141, GLOBAL, None,     IO_MousePosGet_C,                    Vec),
    SCR_NATIVE(142, GLOBAL, None,     IO_MouseMoveGet_C,                   Vec),
    SCR_NATIVE(143, GLOBAL, None,     IO_JoystickButtonMaskSet_C,          None,   I32, U32),
    SCR_NATIVE(144, GLOBAL, None,     IO_MousePosSet_C,                    None,   Vec),
    SCR_NATIVE(146, GLOBAL, None,     IO_JoystickBatteryStateGet_C,        U32,    I32),
    SCR_NATIVE(150, GLOBAL, None,     IO_JoystickAccelMaxGet_C,            Vec,    I32, U32),
    SCR_NATIVE(151, GLOBAL, None,     IO_JoystickAccelGet_C,               Vec,    I32, U32),
    SCR_NATIVE(152, GLOBAL, None,     IO_JoystickPointerGet_C,             Vec,    I32),
    SCR_NATIVE(153, GLOBAL, None,     IO_JoystickPointerStateGet_C,        I32,    I32),
    SCR_NATIVE(154, GLOBAL, None,     IO_JoystickWiimoteSensibilitySet_C,  None,   I32, U32, F32, F32),
    SCR_NATIVE(155, GLOBAL, None,     IO_JoystickSampleNumberGet_C,        U32,    I32),
    SCR_NATIVE(156, GLOBAL, None,     IO_JoystickStickSampleGet_C,         Vec,    I32, U32, U32),
    SCR_NATIVE(157, GLOBAL, None,     IO_JoystickAccelSampleGet_C,         Vec,    I32, U32, U32),
    SCR_NATIVE(158, GLOBAL, None,     IO_JoystickPointerSampleGet_C,       Vec,    I32, U32),
    SCR_NATIVE(159, GLOBAL, None,     IO_JoystickPointerStateSampleGet_C,  I32,    I32, U32),
    SCR_NATIVE(160, GLOBAL, None,     IO_JoystickExtensionRequired_C,      None,   I32, I32),
    SCR_NATIVE(161, GLOBAL, None,     IO_JoystickPointerStateSet_C,        None,   I32, I32),
    SCR_NATIVE(162, GLOBAL, None,     IO_JoystickEnableAimingMode_C,       None,   I32, I32),
    SCR_NATIVE(163, GLOBAL, None,     IO_JoystickDisconnectionAlert_C,     None,   I32, I32),
    SCR_NATIVE(164, GLOBAL, None,     IO_JoystickEnableHomeButton_C,       None,   I32),
    SCR_NATIVE(165, GLOBAL, None,     IO_JoystickSensorBarPositionGet_C,   U32),
    SCR_NATIVE(166, GLOBAL, None,     IO_JoystickHorizonGet_C,             Vec,    I32),
    SCR_NATIVE(167, GLOBAL, None,     IO_JoystickExtensionGet_C,           U32,    I32),
    SCR_NATIVE(168, GLOBAL, None,     IO_JoystickPointerShiftSet_C,        None,   I32, F32),
    SCR_NATIVE(169, GLOBAL, None,     IO_Unnamed169_C,                     None),
    SCR_NATIVE(178, GLOBAL, None,     IO_JoystickDPDValidGet_C,            I32,    I32),
    SCR_NATIVE(180, GLOBAL, None,     IO_FileOpenRead_C,                   U32,    Ref<char>),
    SCR_NATIVE(181, GLOBAL, None,     IO_FileClose_C,                      None,   U32),
    SCR_NATIVE(182, GLOBAL, None,     IO_FileGetC_C,                       I32,    U32),
    SCR_NATIVE(183, GLOBAL, None,     IO_FileOpenWrite_C,                  U32,    Ref<char>),
    SCR_NATIVE(184, GLOBAL, None,     IO_FilePutC_C,                       None,   U32, I32),
    SCR_NATIVE(185, GLOBAL, None,     IO_FilePutI_C,                       None,   U32, I32),
    SCR_NATIVE(186, GLOBAL, None,     IO_FileGetI_C,                       I32,    U32),
    SCR_NATIVE(187, GLOBAL, None,     IO_FilePutF_C,                       None,   U32, F32),
    SCR_NATIVE(188, GLOBAL, None,     IO_FileGetF_C,                       F32,    U32),
    SCR_NATIVE(189, GLOBAL, None,     IO_FileEOF_C,                        I32,    U32),
    SCR_NATIVE(190, GLOBAL, None,     IO_FileOpen_C,                       U32,    Ref<char>, I32, I32, I32),
};
// clang-format on

}  // namespace

// Ids 113, 114, 120, 129 and 131 to 134 register a function a second time under another script
// name; the same functions appear under their own names at 140 to 143 and 150 to 153. The table
// also carries the file functions (180 to 190), whose bodies belong to script/scr_files.h. Ids
// without a row, such as 103 to 108, are simply not registered from here. New rows go in at their
// place in id order, and the count follows by itself because it is taken from the array's size.
// `count` is written without a test, so it must not be null.
const SCR_tt_NodeRow* ViD_pst_InputNativeRows(u32* count) {
  *count = static_cast<u32>(std::size(kInputRows));
  // The array has static storage, so the pointer stays valid for the whole run and the caller must
  // not free it.
  return kInputRows;
}
