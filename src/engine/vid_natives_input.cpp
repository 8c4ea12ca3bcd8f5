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
#include "input/io_input.h"
#include "input/io_joystick.h"
#include "script/scr_adapter.h"

// ---- Keyboard and mouse.

i32 IO_KeyboardKeyPressed_C(u32 key) { return IO_b_KeyboardKeyPressed(key & 0xFF) != 0 ? 128 : 0; }
i32 IO_KeyboardKeyJustPressed_C(u32 key) { return IO_b_KeyboardKeyJustPressed(key & 0xFF) != 0 ? 1 : 0; }
i32 IO_KeyboardKeyJustReleased_C(u32 key) { return IO_b_KeyboardKeyJustReleased(key & 0xFF) != 0 ? 1 : 0; }
void IO_MouseMoveGet_C(MTH_tt_Vector3* out) { IO_MouseMoveGet(out); }
void IO_MousePosGet_C(MTH_tt_Vector3* out) { IO_MousePosGet(out); }
void IO_MousePosSet_C(MTH_tt_Vector3* position) { IO_MousePosSet(position); }
void IO_MouseSensitivitySet_C(f32 factor) { IO_MouseSensitivitySet(factor); }
f32 IO_MouseSensitivityGet_C() { return IO_f32_MouseSensitivityGet(); }
void IO_MouseButtonMaskSet_C(u32 mask) { IO_MouseButtonMaskSet(mask); }
u32 IO_MouseButtonMaskGet_C() { return IO_u32_MouseButtonMaskGet(); }
void IO_MouseEnable_C(u32 flag) { IO_MouseEnable(flag); }
i32 IO_MouseButtonPressed_C(u32 mask) { return IO_b_MouseButtonPressed(mask) != 0 ? 1 : 0; }
i32 IO_MouseButtonJustPressed_C(u32 mask) { return IO_b_MouseButtonJustPressed(mask) != 0 ? 1 : 0; }
i32 IO_MouseButtonJustReleased_C(u32 mask) { return IO_b_MouseButtonJustReleased(mask) != 0 ? 1 : 0; }

// ---- Joysticks.

i32 IO_JoystickHere_C(i32 joystick) { return IO_b_JoystickHere(joystick, 0) != 0 ? 1 : 0; }
u32 IO_JoystickButtonPressed_C(i32 joystick, u32 mask) { return IO_u32_JoystickButtonPressed(joystick, mask); }
u32 IO_JoystickAnyButtonPressed_C(i32 joystick) { return IO_u32_JoystickButtonPressed(joystick, 0xFFFFFFFFu); }
i32 IO_JoystickButtonJustPressed_C(i32 joystick, u32 mask) {
  return IO_b_JoystickButtonJustPressed(joystick, mask) != 0 ? 1 : 0;
}
i32 IO_JoystickButtonJustReleased_C(i32 joystick, u32 mask) {
  return IO_b_JoystickButtonJustReleased(joystick, mask) != 0 ? 1 : 0;
}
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
void IO_JoystickStickSampleGet_C(i32 joystick, u32 stick, u32 sample, MTH_tt_Vector3* out) {
  IO_JoystickStickSampleGet(joystick, sample, stick, out);
}
void IO_JoystickAccelSampleGet_C(i32 joystick, u32 sensor, u32 sample, MTH_tt_Vector3* out) {
  IO_JoystickAccelSampleGet(joystick, sample, sensor, out);
}
void IO_JoystickPointerSampleGet_C(i32 joystick, u32 sample, MTH_tt_Vector3* out) {
  IO_JoystickPointerSampleGet(joystick, sample, out);
}
i32 IO_JoystickPointerStateSampleGet_C(i32 joystick, u32 sample) {
  return IO_s32_JoystickPointerStateSampleGet(joystick, sample);
}
i32 IO_JoystickTypeGet_C(i32 joystick) { return IO_s32_JoystickTypeGet(joystick); }
void IO_JoystickTypeEnableSet_C(i32 kind, u32 flag) { IO_JoystickTypeEnableSet(kind, flag); }
u32 IO_JoystickExtensionGet_C(i32 joystick) { return IO_u32_JoystickExtensionGet(joystick); }
u32 IO_JoystickSensorBarPositionGet_C() { return IO_u8_JoystickSensorBarPositionGet(); }
void IO_JoystickPointerShiftSet_C(i32 joystick, f32 shift) {
  IO_JoystickPointerShiftSet(static_cast<u32>(joystick), shift);
}

// Console pad services that do nothing on PC.
void IO_JoystickRequired_C(i32, i32) {}
void IO_JoystickExtensionRequired_C(i32, i32) {}
void IO_JoystickPointerStateSet_C(i32, i32) {}
void IO_JoystickEnableAimingMode_C(i32, i32) {}
void IO_JoystickDisconnectionAlert_C(i32, i32) {}
void IO_JoystickEnableHomeButton_C(i32) {}
void IO_Unnamed169_C() {}

// ---- Script files.

namespace {

// A handle is (generation << 16) | (index + 1): 0 is never a handle, and a
// handle kept after its close, or a value a script made up, names no open
// file unless it matches the entry's current generation.
struct ScriptFile {
  std::FILE* po_Stream = nullptr;
  u16 u16_Generation = 0;
  u8 u8_LastOp = 0;  // kOpRead or kOpWrite: a switch repositions the stream first
};
constexpr u8 kOpRead = 1;
constexpr u8 kOpWrite = 2;

ScriptFile gast_Files[ViD_kScriptFileMax];
char gaz_Root[ViD_kScriptPathMax] = ".";

ScriptFile* pst_File(u32 handle) {
  const u32 index = (handle & 0xFFFF) - 1;
  if ((handle & 0xFFFF) == 0 || index >= ViD_kScriptFileMax) return nullptr;
  ScriptFile& f = gast_Files[index];
  if (f.po_Stream == nullptr || f.u16_Generation != (handle >> 16)) return nullptr;
  return &f;
}

// The stream of an open handle, made ready for reading or writing (the C
// library asks for a positioning call between a write and a read).
std::FILE* po_Stream(u32 handle, u8 op) {
  ScriptFile* f = pst_File(handle);
  if (f == nullptr) return nullptr;
  if (f->u8_LastOp != 0 && f->u8_LastOp != op) std::fseek(f->po_Stream, 0, SEEK_CUR);
  f->u8_LastOp = op;
  return f->po_Stream;
}

// Builds root + "/" + path in `out` for a path a script gave; false for a
// path that could leave the folder: empty, absolute, with a drive, with a
// ".." component, or too long. Backslashes separate components too.
bool b_ResolvePath(const char* path, char* out, u32 size) {
  if (path == nullptr) return false;
  const u32 length = static_cast<u32>(strnlen(path, ViD_kScriptPathMax));
  if (length == 0 || length >= ViD_kScriptPathMax) return false;
  if (path[0] == '/' || path[0] == '\\' || std::strchr(path, ':') != nullptr) return false;
  char relative[ViD_kScriptPathMax];
  for (u32 i = 0; i <= length; ++i) relative[i] = path[i] == '\\' ? '/' : path[i];
  for (const char* part = relative; *part != '\0';) {
    const char* end = std::strchr(part, '/');
    const size_t n = end != nullptr ? static_cast<size_t>(end - part) : std::strlen(part);
    if (n == 2 && part[0] == '.' && part[1] == '.') return false;
    part += n;
    if (*part == '/') ++part;
  }
  const int written = std::snprintf(out, size, "%s/%s", gaz_Root, relative);
  return written > 0 && static_cast<u32>(written) < size;
}

// Opens a regular file only: the file is opened without following a final
// link and without waiting on a pipe, checked, and only then truncated.
std::FILE* po_OpenRegular(const char* path, const char* mode) {
  const bool plus = std::strchr(mode, '+') != nullptr;
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  bool truncate = false;
  switch (mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w':
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT;
      truncate = true;
      break;
    default:  // 'a'
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
  }
  const int fd = ::open(path, flags, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (truncate && ::ftruncate(fd, 0) != 0) ||
      ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) ::close(fd);
  return stream;
}

u32 u32_Open(const char* path, const char* mode) {
  char full[ViD_kScriptPathMax * 2];
  if (!b_ResolvePath(path, full, sizeof full)) return 0;
  for (u32 i = 0; i < ViD_kScriptFileMax; ++i) {
    ScriptFile& f = gast_Files[i];
    if (f.po_Stream != nullptr) continue;
    f.po_Stream = po_OpenRegular(full, mode);
    if (f.po_Stream == nullptr) return 0;
    f.u16_Generation = static_cast<u16>(f.u16_Generation % 0x7FFF + 1);
    f.u8_LastOp = 0;
    return static_cast<u32>(f.u16_Generation) << 16 | (i + 1);
  }
  return 0;  // every handle in use
}

}  // namespace

void ViD_ScriptFileRootSet(const char* folder) {
  STD_strncpy_s(gaz_Root, sizeof gaz_Root, folder != nullptr && folder[0] != '\0' ? folder : ".", STD_TRUNCATE);
}

void ViD_ScriptFilesCloseAll() {
  for (ScriptFile& f : gast_Files) {
    if (f.po_Stream != nullptr) std::fclose(f.po_Stream);
    f.po_Stream = nullptr;
  }
}

u32 ViD_b_ScriptFileWrite(const char* path, const void* data, u32 n) {
  char full[ViD_kScriptPathMax * 2];
  if (!b_ResolvePath(path, full, sizeof full)) return 0;
  std::FILE* stream = po_OpenRegular(full, "wb");
  if (stream == nullptr) return 0;
  const bool written = n == 0 || std::fwrite(data, 1, n, stream) == n;
  return std::fclose(stream) == 0 && written ? 1 : 0;
}

u32 IO_FileOpenRead_C(char* path) { return u32_Open(path, "rb"); }
u32 IO_FileOpenWrite_C(char* path) { return u32_Open(path, "wb"); }

// Text and binary streams are the same on this system: "t" is taken as "b".
u32 IO_FileOpen_C(char* path, i32 read, i32 append, i32) {
  return u32_Open(path, read != 0 ? "rb" : append != 0 ? "a+b" : "w+b");
}

void IO_FileClose_C(u32 handle) {
  if (ScriptFile* f = pst_File(handle)) {
    std::fclose(f->po_Stream);
    f->po_Stream = nullptr;
  }
}

i32 IO_FileGetC_C(u32 handle) {
  std::FILE* s = po_Stream(handle, kOpRead);
  return s != nullptr ? std::fgetc(s) : -1;
}

void IO_FilePutC_C(u32 handle, i32 byte) {
  if (std::FILE* s = po_Stream(handle, kOpWrite)) std::fputc(byte & 0xFF, s);
}

namespace {

// The 4 bytes at the stream's position, little-endian; false when fewer
// than 4 remain.
bool b_Read4(u32 handle, u32* value) {
  std::FILE* s = po_Stream(handle, kOpRead);
  u8 b[4];
  if (s == nullptr || std::fread(b, 1, 4, s) != 4) return false;
  *value = static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
           static_cast<u32>(b[3]) << 24;
  return true;
}

void Write4(u32 handle, u32 value) {
  std::FILE* s = po_Stream(handle, kOpWrite);
  const u8 b[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                   static_cast<u8>(value >> 24)};
  if (s != nullptr) std::fwrite(b, 1, 4, s);
}

}  // namespace

i32 IO_FileGetI_C(u32 handle) {
  u32 value = 0;
  return b_Read4(handle, &value) ? static_cast<i32>(value) : 0;
}

f32 IO_FileGetF_C(u32 handle) {
  u32 bits = 0;
  f32 value = 0.0f;
  if (b_Read4(handle, &bits)) std::memcpy(&value, &bits, sizeof value);
  return value;
}

void IO_FilePutI_C(u32 handle, i32 value) { Write4(handle, static_cast<u32>(value)); }

void IO_FilePutF_C(u32 handle, f32 value) {
  u32 bits;
  std::memcpy(&bits, &value, sizeof bits);
  Write4(handle, bits);
}

// A handle that names no open file reads as at its end, so that a loop
// reading until the end stops.
i32 IO_FileEOF_C(u32 handle) {
  std::FILE* s = po_Stream(handle, kOpRead);
  if (s == nullptr) return 1;
  const int c = std::fgetc(s);
  const int atEnd = std::feof(s);
  if (c != EOF) std::ungetc(c, s);
  return atEnd != 0 ? 1 : 0;
}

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

const SCR_tt_NodeRow* ViD_pst_InputNativeRows(u32* count) {
  *count = static_cast<u32>(std::size(kInputRows));
  return kInputRows;
}
