// The engine's version record and version text.

#include <cstdarg>
#include <cstring>

#include "base/text/std_convert.h"
#include "base/text/std_print.h"
#include "engine/core/vid_engine.h"

namespace {

// The built-in version record: an 8-byte marker, the project tag, four
// decimal fields each followed by '.', and a closing 8-byte marker. The
// fields: major number, minor number, packed word (project version << 16 |
// pretest << 8 | beta), change-list number.
constexpr u8 kBuiltInVersion[] = {0x24, 0x80, 0x58, 0x24, 0x80, 0x40, 0x24, 0xB5, 'Z', 'E', 'M', '7', '8', '6',
                                  '.',  '2',  '.',  '0',  '.',  '6',  '6',  '0',  '0', '5', '.', 0x25, 0x7E, 0xA4,
                                  0x2A, 0x21, 0xA7, 0x26, 0x3F, 0};
constexpr u32 kMarkerSize = 8;
constexpr u32 kTagSize = 3;

// Whether the program carries a version resource. Linux executables carry
// none, so the version text takes the suffix rule of a program without one.
u32 b_ProgramHasVersionResource() { return 0; }

// Appends to the version text, cutting what does not fit.
void Append(char (&text)[ViD_kVersionTextSize], const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(char (&text)[ViD_kVersionTextSize], const char* format, ...) {
  const u32 used = static_cast<u32>(std::strlen(text));
  if (used + 1 >= ViD_kVersionTextSize) return;
  va_list args;
  va_start(args, format);
  STD_vsnprintf(text + used, ViD_kVersionTextSize - used, format, args);
  va_end(args);
}

}  // namespace

void ViD::InitVersionInfo() { InitVersionInfoFrom(kBuiltInVersion, sizeof(kBuiltInVersion)); }

void ViD::InitVersionInfoFrom(const u8* record, u32 size) {
  mst_Version = ViD_tt_VersionInfo{};
  if (size < kMarkerSize + kTagSize) return;
  std::memcpy(mst_Version.az_ProjectTag, record + kMarkerSize, kTagSize);
  mst_Version.az_ProjectTag[kTagSize] = 0;
  i32 fields[4] = {};
  u32 at = kMarkerSize + kTagSize;
  for (i32& field : fields) {
    // The decimal text up to the next '.', inside the record.
    char digits[16] = {};
    u32 n = 0;
    while (at < size && record[at] != '.') {
      if (n + 1 < sizeof(digits)) digits[n++] = static_cast<char>(record[at]);
      ++at;
    }
    if (at >= size) break;
    field = STD_atoi(digits);
    ++at;
  }
  const u32 packed = static_cast<u32>(fields[2]);
  mst_Version.i32_Major = fields[0];
  mst_Version.i32_Minor = fields[1];
  mst_Version.u16_ProjectVersion = static_cast<u16>(packed >> 16);
  mst_Version.u8_Pretest = static_cast<u8>(packed >> 8);
  mst_Version.u8_Beta = static_cast<u8>(packed);
  mst_Version.i32_ChangeList = fields[3];
  mst_Version.az_Text[0] = 0;
  mst_Version.b_VersionResource = 0;
}

void ViD::BuildVersionText(u32 versionResource) {
  ViD_tt_VersionInfo& v = mst_Version;
  v.az_Text[0] = 0;
  Append(v.az_Text, "ZeM Version %s %03d", "(Release)", v.i32_Major);
  if (v.i32_Minor != 0) Append(v.az_Text, ".%d", v.i32_Minor);
  if (v.u8_Beta != 0 && v.u8_Pretest != 0 && versionResource != 0)
    Append(v.az_Text, " (PRETEST %d)", v.u8_Pretest);
  else if (v.u8_Beta != 0 || versionResource == 0)
    Append(v.az_Text, " (BETA)");
  if (v.u16_ProjectVersion != 0)
    Append(v.az_Text, " [Project: %.3s / Version : %03d]", v.az_ProjectTag, v.u16_ProjectVersion);
  if (v.i32_ChangeList != 0) Append(v.az_Text, " --  CL %d", v.i32_ChangeList);
}

void ViD::GetEngineVersionInfo() { BuildVersionText(0); }

void ViD_S::GetEngineVersionInfo() {
  mst_Version.b_VersionResource = b_ProgramHasVersionResource();
  BuildVersionText(mst_Version.b_VersionResource);
}
