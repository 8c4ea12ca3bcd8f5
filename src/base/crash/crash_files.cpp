// Exception names, version texts, report file names and formatted writes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/crash/crash_internal.h"
#include "base/crash/crash_report.h"
#include "platform/sys/clock.h"

namespace {

// Turns fault codes and version data into text, names and opens the report files, and writes to
// them. CrashReport_OpenReportFile builds a name from the computer and the local time, leaves the
// full path in the shared path buffer and opens it through CrashReport_i32_CreateFile. Text then
// goes through CrashReport_Printf, which formats in the shared work buffer and hands the bytes to
// CrashReport_WriteAll. Each buffer holds one result at a time, so the next call that uses it
// overwrites the last. An invalid file number turns the writers and the close into no-ops.
struct ExceptionName {
  u32 code;
  const char* name;
};

constexpr ExceptionName kExceptionNames[] = {
    {0x80000001, "EXCEPTION_GUARD_PAGE"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},
    {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
    {0xC000000D, "EXCEPTION_CRT_INVALID_PARAMETER"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC0000029, "EXCEPTION_INVALID_UNWIND_TARGET"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
    {0xC0150010, "EXCEPTION_NON_ACTIVE_CONTEXT"},
};

// With the 500 ms wait before each attempt, a folder that can't be written costs about 5.5 seconds
// before the caller hears of it.
constexpr u32 kOpenAttempts = 11;
constexpr u32 kOpenWaitMs = 500;

}  // namespace

// A code missing from the table yields the fallback text, not null, so the result can go straight
// into a %s.
const char* CrashReport_pz_GetExceptionName(u32 code) {
  for (const ExceptionName& entry : kExceptionNames)
    if (entry.code == code) return entry.name;
  return "EXCEPTION UNKNOWN - Call Coders to update the code!";
}

void CrashReport_GetLongVersion(const CrashReport_tt_Version& v, char* out, u32 size) {
  if (size == 0) return;
  // CrashReport_Append looks for the end of the text, so the buffer must hold an empty string
  // before the first append.
  out[0] = 0;
  if (v.i32_Minor != 0)
    CrashReport_Append(out, size, "%s Version %d.%d", "ENGINE", v.i32_Major, v.i32_Minor);
  else
    CrashReport_Append(out, size, "%s Version %d", "ENGINE", v.i32_Major);
  // All three conditions are needed for a pretest number. A beta without one, or a build without
  // the version resource, reads BETA.
  if (v.b_Beta && v.u32_Pretest != 0 && v.b_VersionResource)
    CrashReport_Append(out, size, " PRETEST %d", v.u32_Pretest);
  else if (v.b_Beta || !v.b_VersionResource)
    CrashReport_Append(out, size, " BETA");
  if (v.u32_ProjectVersion != 0)
    CrashReport_Append(out, size, " [Project: %.3s / Version : %03d]", v.az_ProjectTag, v.u32_ProjectVersion);
  if (v.i32_ChangeList != 0)
    CrashReport_Append(out, size, ", Code CL %d", v.i32_ChangeList);
  else
    CrashReport_Append(out, size, ", UNOFFICIAL");
}

// Major 3, minor 2 gives 3.2 for a release, PRETEST_3.2 for a pretest and BETA_3.0 for a beta,
// which drops the minor number.
void CrashReport_GetShortVersion(const CrashReport_tt_Version& v, char* out, u32 size) {
  if (v.b_Beta && v.u32_Pretest != 0 && v.b_VersionResource)
    std::snprintf(out, size, "PRETEST_%d.%d", v.i32_Major, v.i32_Minor);
  else if (v.b_Beta)
    std::snprintf(out, size, "BETA_%d.0", v.i32_Major);
  else if (v.b_VersionResource)
    std::snprintf(out, size, "%d.%d", v.i32_Major, v.i32_Minor);
  else
    std::snprintf(out, size, "BETA_%d.0", v.i32_Major);
}

// Computer PC, month 3, day 7, 14:05:09 gives PC_03_07__14h05_09. The name carries no year.
void CrashReport_FormatFileName(const char* computer, u32 month, u32 day, u32 hour, u32 minute, u32 second, char* out,
                                u32 size) {
  std::snprintf(out, size, "%s_%02u_%02u__%02uh%02u_%02u", computer, month, day, hour, minute, second);
}

// The arguments must not point into the work buffer, because it is overwritten while they are
// being read.
void CrashReport_Printf(i32 file, const char* format, ...) {
  if (file == CrashReport_kInvalidFile) return;
  char* work = CrashReport_pz_WorkBuffer();
  va_list args;
  va_start(args, format);
  std::vsnprintf(work, CrashReport_kWorkSize, format, args);  // cut at 4095 characters
  va_end(args);
  // The length is measured in the buffer because vsnprintf returns the uncut length, which could
  // reach past the buffer's end.
  CrashReport_WriteAll(file, work, static_cast<u32>(std::strlen(work)));
}

void CrashReport_Format(char* out, u32 size, const char* format, ...) {
  if (size == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(out, size, format, args);
  va_end(args);
}

void CrashReport_Append(char* out, u32 size, const char* format, ...) {
  const std::size_t used = std::strlen(out);
  // The terminator needs one byte. With size 16 and 10 characters used, five more fit; at 15 used
  // nothing is added.
  if (used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(out + used, size - used, format, args);
  va_end(args);
}

void CrashReport_WriteAll(i32 file, const char* data, u32 size) {
  if (file == CrashReport_kInvalidFile) return;
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop moves on by what was taken. A signal
    // repeats the call; another error drops the rest silently.
    const ssize_t written = write(file, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    size -= static_cast<u32>(written);
  }
}

i32 CrashReport_OpenReportFile(const char* crashFolder, u32 create) {
  char* path = CrashReport_pz_PathBuffer();
  char computer[CrashReport_kComputerNameSize];
  CrashReport_GetComputerName(computer);
  for (u32 attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // A new second gives a new name.
    const timespec wait{0, static_cast<long>(kOpenWaitMs) * 1000000L};
    nanosleep(&wait, nullptr);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    // tm_mon counts from 0, hence the added 1.
    CrashReport_FormatFileName(computer, static_cast<u32>(local.tm_mon + 1), static_cast<u32>(local.tm_mday),
                               static_cast<u32>(local.tm_hour), static_cast<u32>(local.tm_min),
                               static_cast<u32>(local.tm_sec), name, sizeof name);
    CrashReport_Format(path, CrashReport_kPathSize, "%s/%s.txt", crashFolder, name);
    // With create 0 the caller gets just the path in the shared buffer, after a single wait.
    if (!create) return CrashReport_kInvalidFile;
    const i32 file = CrashReport_i32_CreateFile(path);
    if (file != CrashReport_kInvalidFile) return file;
  }
  return CrashReport_kInvalidFile;
}

i32 CrashReport_i32_CreateFile(const char* path) {
  // An existing file is emptied, which lets each report rewrite the same INI. O_CLOEXEC keeps the
  // descriptor out of the reporter program.
  const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return file < 0 ? CrashReport_kInvalidFile : file;
}

void CrashReport_CloseFile(i32* file) {
  // The number is reset after closing, so a second call on the same variable closes nothing.
  if (*file != CrashReport_kInvalidFile) close(*file);
  *file = CrashReport_kInvalidFile;
}

void CrashReport_GetComputerName(char* out) {
  char name[256] = {};
  // gethostname may leave a cut name unterminated; the zeroed last byte ends it. On failure the
  // name is empty.
  if (gethostname(name, sizeof name - 1) != 0) name[0] = 0;
  CrashReport_Format(out, CrashReport_kComputerNameSize, "%s", name);
}

// out needs four characters for each started group of three bytes, plus the terminator. The single
// byte A gives QQ==.
void CrashReport_Base64(const char* text, u32 size, char* out) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const u8* in = reinterpret_cast<const u8*>(text);
  u32 o = 0;
  for (u32 i = 0; i < size; i += 3) {
    const u32 left = size - i;
    const u32 v = (static_cast<u32>(in[i]) << 16) | (left > 1 ? static_cast<u32>(in[i + 1]) << 8 : 0) |
                  (left > 2 ? in[i + 2] : 0);
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = left > 2 ? kAlphabet[v & 63] : '=';
  }
  out[o] = 0;
}

// Shortens the caller's text in place. With maximum 512, 256 characters stay whole and give 344,
// while 257 or more are cut to 255 and give 340. maximum must be at least 2, or the cut would
// index before the text.
char* CrashReport_pz_Encode(u32 maximum, char* text, char* out) {
  if (std::strlen(text) > maximum / 2) text[maximum / 2 - 1] = 0;
  // 255 characters give 344 base64 characters: within the work buffer.
  char encoded[CrashReport_kWorkSize];
  CrashReport_Base64(text, static_cast<u32>(std::strlen(text)), encoded);
  std::snprintf(out, maximum - 1, "%s", encoded);
  return out;
}
