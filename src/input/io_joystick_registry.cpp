// Joystick calibration from the registry: a key per DirectInput product under
// "ObLiX_Joy" gives its button layout, axis inversions and swaps, and the
// centre, dead zone and outer radius of its two sticks. Read each time the
// product attaches to a slot, after the slot's defaults were set. Absent
// values leave the slot's setting; only 4-byte dword values count.

#include <cstdio>

#include "input/io_joystick_backends.h"

namespace {

constexpr char kRootKey[] = "ObLiX_Joy";
constexpr i32 kRegistryDefaultOuter = 20000;
constexpr i32 kFallbackDeadZone = 2000;
constexpr i32 kUnversionedExtraDeadZone = 5000;

// The stick-1 form of a stick-0 value name: the digit after "Stick" becomes 1.
void StickName(const char* stick0Name, u32 stick, char* out, u32 size) {
  std::snprintf(out, size, "%s", stick0Name);
  if (stick == 1 && size > 5) out[5] = '1';
}

}  // namespace

u32 IO_b_JoystickRegistryDwordRead(sys::RegKey key, const char* name, u32* out) {
  u32 type = 0;
  u32 size = 0;
  if (sys::i32_RegQueryValue(key, name, &type, nullptr, &size) != 0 || type != sys::kRegDword || size != 4) return 0;
  u32 value = 0;
  if (sys::i32_RegQueryValue(key, name, &type, &value, &size) != 0 || type != sys::kRegDword || size != 4) return 0;
  *out = value;
  return 1;
}

void IO_JoystickRegistryStickRead(sys::RegKey key, i32 slot, u32 stick) {
  static constexpr const char* kIgnored[8] = {"Stick0-UpMin",   "Stick0-UpMax",   "Stick0-RightMin", "Stick0-RightMax",
                                              "Stick0-DownMin", "Stick0-DownMax", "Stick0-LeftMin",  "Stick0-LeftMax"};
  IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
  if (pad == nullptr || stick > 1) return;
  char name[32];
  u32 value = 0;
  // The direction limits are read and nothing uses them.
  for (const char* limit : kIgnored) {
    StickName(limit, stick, name, sizeof name);
    IO_b_JoystickRegistryDwordRead(key, name, &value);
  }
  IO_tt_StickCalibration& calibration = pad->st_Pad.ast_Calibration[stick];
  struct {
    const char* pz_Name;
    i32* pi32_Field;
  } const fields[4] = {{"Stick0-XCenter", &calibration.i32_CenterX},
                       {"Stick0-YCenter", &calibration.i32_CenterY},
                       {"Stick0-RadiusMin", &calibration.i32_DeadZone},
                       {"Stick0-RadiusMax", &calibration.i32_Outer}};
  for (const auto& field : fields) {
    StickName(field.pz_Name, stick, name, sizeof name);
    if (IO_b_JoystickRegistryDwordRead(key, name, &value) != 0) *field.pi32_Field = static_cast<i32>(value);
  }
  if (calibration.i32_Outer < calibration.i32_DeadZone) {
    calibration.i32_Outer = kRegistryDefaultOuter;
    calibration.i32_DeadZone = kFallbackDeadZone;
  }
  if (pad->st_Pad.i32_Version == 0) calibration.i32_DeadZone += kUnversionedExtraDeadZone;
}

i32 IO_JoystickRegistryRead(i32 slot, const char* productName) {
  IO_tt_PadSlot* pad = IO_pst_JoystickSlotGet(slot);
  if (pad == nullptr || productName == nullptr) return sys::kRegErrorInvalidParameter;
  sys::RegKey root = nullptr;
  i32 result = sys::i32_RegOpenKey(sys::kRegCurrentUser, kRootKey, &root);
  if (result != 0) return result;
  sys::RegKey key = nullptr;
  result = sys::i32_RegOpenKey(root, productName, &key);
  if (result != 0) {
    sys::i32_RegCloseKey(root);
    return result;
  }

  u32 value = 0;
  if (IO_b_JoystickRegistryDwordRead(key, "Version", &value) != 0) pad->st_Pad.i32_Version = static_cast<i32>(value);
  if (IO_b_JoystickRegistryDwordRead(key, "UsePOV", &value) != 0) pad->st_Pad.i32_Hat = static_cast<i32>(value);
  char name[16];
  for (u32 n = 0; n < 32; ++n) {
    std::snprintf(name, sizeof name, "Button %u", n);
    if (IO_b_JoystickRegistryDwordRead(key, name, &value) != 0) pad->au32_ButtonMap[n] = value;
  }

  i32 flags[6] = {};
  IO_JoystickAxisConfigGet(slot, &flags[0], &flags[1], &flags[2], &flags[3], &flags[4], &flags[5]);
  static constexpr const char* kAxisNames[6] = {"Stick0-X", "Stick0-Y",      "Stick1-X",
                                                "Stick1-Y", "Stick0-SwapXY", "Stick1-SwapXY"};
  for (u32 i = 0; i < 6; ++i) {
    if (IO_b_JoystickRegistryDwordRead(key, kAxisNames[i], &value) != 0) flags[i] = value != 0 ? 1 : 0;
  }
  IO_JoystickAxisConfigSet(slot, flags[0], flags[1], flags[2], flags[3], flags[4], flags[5]);

  IO_JoystickRegistryStickRead(key, slot, 0);
  IO_JoystickRegistryStickRead(key, slot, 1);

  sys::i32_RegCloseKey(key);
  return sys::i32_RegCloseKey(root);
}
