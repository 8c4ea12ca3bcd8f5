// State shared by the report's files inside the crash module.
#pragma once

#include "base/crash/crash_report.h"
#include "platform/sys/types.h"

// The path buffer (260 bytes) naming the file being written, and the work
// buffer (4096 bytes) of formatted writes; from the crash heap while a
// report is written, static otherwise.
char* CrashReport_pz_PathBuffer();
char* CrashReport_pz_WorkBuffer();
void CrashReport_SetBuffers(char* path, char* work);

// snprintf into `out` (cut to `size` - 1 characters, always ended).
void CrashReport_Format(char* out, u32 size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same, after the text already in `out`.
void CrashReport_Append(char* out, u32 size, const char* format, ...) __attribute__((format(printf, 3, 4)));

void CrashReport_WriteAll(i32 file, const char* data, u32 size);
i32 CrashReport_i32_CreateFile(const char* path);
void CrashReport_CloseFile(i32* file);
// The computer name, at most 15 characters (out: 16 bytes).
void CrashReport_GetComputerName(char* out);

// The report being written.
struct CrashReport_tt_State {
  i32 i32_Xml = CrashReport_kInvalidFile;
  i32 i32_Text = CrashReport_kInvalidFile;
  const CrashReport_tt_Facts* pst_Facts = nullptr;
  CrashReport_tt_Target st_Target{};
  u32 u32_Block = 0;       // numbers the function elements
  u32 u32_OpenGroups = 0;  // class groups opened and not yet closed
};
CrashReport_tt_State& CrashReport_st_State();
