// File times and clocks of the engine's services.

#include "base/files/std_file.h"
#include "platform/sys/clock.h"
#include "platform/sys/file_error.h"

namespace {

// Reads and sets file write times and does arithmetic on 64-bit times that callers hold as two u32
// words, low word first. The words are joined into one u64 and split again for the result, so {5,
// 1} stands for 4294967301. Clock readings for callers come at the end.
u64 u64_Join(const u32 t[2]) { return (static_cast<u64>(t[1]) << 32) | t[0]; }

void Split(u64 v, u32 t[2]) {
  t[0] = static_cast<u32>(v);
  t[1] = static_cast<u32>(v >> 32);
}

}  // namespace

void STD_IOGetFileTime64(const char* path, u32 time[2]) {
  time[0] = time[1] = 0;
  const sys::FileHandle h = sys::h_OpenFile(STD_pz_IOExpandPath(path), sys::kFileRead, sys::kFileOpenExisting, 0);
  if (h == sys::kInvalidFileHandle) {
    STD_gi_IOLastError = static_cast<i32>(sys::u32_GetLastError());
    return;
  }
  u64 t = 0;
  // A failed query leaves the zeros set on entry, as for a file that cannot be opened.
  if (sys::b_GetFileWriteTime(h, &t)) Split(t, time);
  STD_gi_IOLastError = static_cast<i32>(sys::u32_GetLastError());
  sys::CloseFile(h);
}

u32 STD_b_IOSetFileTime64(const char* path, const u32 time[2]) {
  const sys::FileHandle h = sys::h_OpenFile(STD_pz_IOExpandPath(path), sys::kFileWrite, sys::kFileOpenExisting, 0);
  if (h == sys::kInvalidFileHandle) {
    STD_gi_IOLastError = static_cast<i32>(sys::u32_GetLastError());
    return 0;
  }
  const bool ok = sys::b_SetFileWriteTime(h, u64_Join(time));
  // Fetched before CloseFile, which could replace the error code.
  STD_gi_IOLastError = static_cast<i32>(sys::u32_GetLastError());
  sys::CloseFile(h);
  return ok;
}

void STD_IOGetTime64(u32 time[2]) { Split(sys::u64_SystemTimeAsFileTime(), time); }

// The high word weighs most: {0xFFFFFFFF, 0} against {0, 1} gives -1.
i32 STD_i32_IOCompareTime64(const u32 a[2], const u32 b[2]) {
  const u64 x = u64_Join(a), y = u64_Join(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Unsigned a minus b, so a later b wraps: 1 minus 2 gives 0xFFFFFFFF in both words.
void STD_IOGetRelativeTime64(u32 out[2], const u32 a[2], const u32 b[2]) { Split(u64_Join(a) - u64_Join(b), out); }

u32 STD_u32_TimeGetTime() { return static_cast<u32>(sys::i64_UnixTime()); }

// Each getter reads the local clock anew, so two calls may see different moments.
u8 STD_u8_TimeGetCurrentSec() { return static_cast<u8>(sys::GetLocalTime().u32_Second); }
u8 STD_u8_TimeGetCurrentMin() { return static_cast<u8>(sys::GetLocalTime().u32_Minute); }
u8 STD_u8_TimeGetCurrentHour() { return static_cast<u8>(sys::GetLocalTime().u32_Hour); }
u8 STD_u8_TimeGetCurrentDay() { return static_cast<u8>(sys::GetLocalTime().u32_Day); }
u8 STD_u8_TimeGetCurrentMonth() { return static_cast<u8>(sys::GetLocalTime().u32_Month); }
u16 STD_u16_TimeGetCurrentYear() { return static_cast<u16>(sys::GetLocalTime().u32_Year); }
