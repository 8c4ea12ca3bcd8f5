// The crash handler and the crash report.
//
// When the program faults, the fault filter hands over to a helper process
// (this same program, started with CrashReport_kHelperSwitch), which reads
// the faulting process from outside and writes, in the crash folder beside
// the executable ("ZeMcrash"):
//   <computer>_MM_DD__HHhMM_SS.txt      the XML report (facts, call stack with
//                                       typed parameters and locals, script
//                                       call stack, networking logs)
//   <computer>_MM_DD__HHhMM_SS.rep.txt  the text report, INI-style sections
//   <computer>_MM_DD__HHhMM_SS.dmp      a small dump of our own
//   ZeMReporter_Config.ini              the reporter's settings
// then starts the reporter program of that folder ("ZeMReporter"), waits
// for it, and lets the faulting process end. A second fault within ten
// minutes of a full report only hands an "Unrecoverable" INI to the reporter
// and ends the process with exit code 255.
//
// The faulting process itself only copies what the report needs into a
// record of static memory (CrashReport_tt_Facts) and starts the helper:
// nothing in the signal handler allocates or takes a lock.
#pragma once

#include <cstdarg>

#include "platform/crash/fault_signals.h"
#include "platform/crash/symbols.h"
#include "platform/sys/types.h"

// The switch that makes a program the crash helper: main() passes its
// arguments to CrashReport_b_RunHelper first thing.
inline constexpr const char* CrashReport_kHelperSwitch = "--zem-crash-helper";

inline constexpr u32 CrashReport_kPathSize = 260;
inline constexpr u32 CrashReport_kWorkSize = 4096;
inline constexpr u32 CrashReport_kCommandLineSize = 8192;
inline constexpr u32 CrashReport_kDeviceSize = 512;
inline constexpr u32 CrashReport_kComputerNameSize = 16;
inline constexpr u32 CrashReport_kScriptLevels = 32;
inline constexpr u32 CrashReport_kScriptLineSize = 512;
inline constexpr u32 CrashReport_kNetLines = 64;
inline constexpr u32 CrashReport_kNetLineSize = 256;
inline constexpr u32 CrashReport_kTraceLines = 40;
inline constexpr u32 CrashReport_kTraceLineSize = 256;
// A fault takes a full report once the report clock has moved on at least
// this long (ms) from the last full report, whose time is 0 at start.
inline constexpr u32 CrashReport_kFullReportInterval = 600000;

// The engine's version record, as the version texts read it.
struct CrashReport_tt_Version {
  i32 i32_Major;
  i32 i32_Minor;
  u32 b_Beta;
  u32 u32_Pretest;
  u32 b_VersionResource;
  char az_ProjectTag[4];
  u32 u32_ProjectVersion;
  i32 i32_ChangeList;
};

// What the faulting process hands to the helper.
struct CrashReport_tt_Facts {
  u32 u32_Magic;
  u32 b_Full;         // 1 full report, 0 the minimal hand-over
  u32 u32_StartTick;  // tick count at installation
  u32 u32_FaultTick;  // tick count at the fault
  u32 b_HasException;
  crash::ExceptionRecord st_Exception;
  CrashReport_tt_Version st_Version;
  u32 b_HasCurrentWorld;
  u32 u32_CurrentWorldKey;
  u32 u32_LoadingWorldKey;  // the world key given to the report (0: none)
  char az_CommandLine[CrashReport_kCommandLineSize];
  char az_BigFilePath[CrashReport_kPathSize];  // empty: no bigfile open
  char az_LinkedFile[CrashReport_kPathSize];   // empty: none given
  char az_EditorCrashDir[CrashReport_kPathSize];
  char az_Device[CrashReport_kDeviceSize];
  // The script interpreter's call stack, top level first ("(%d) %s" lines).
  u32 b_HasScriptStack;
  u32 u32_ScriptLevels;
  char aaz_ScriptLines[CrashReport_kScriptLevels][CrashReport_kScriptLineSize];
  // The networking kit's logs.
  u32 b_NetKitRunning;
  u32 b_HasNetTraces;
  u32 b_HasNetEvents;
  u32 u32_NetTraceCount;
  u32 u32_NetEventCount;
  char aaz_NetTraces[CrashReport_kNetLines][CrashReport_kNetLineSize];
  char aaz_NetEvents[CrashReport_kNetLines][CrashReport_kNetLineSize];
  // Address (in the faulting process) of a trace buffer of 40 lines of 256
  // bytes, or 0.
  u64 u64_TraceBuffer;
};

// ---- In the program that may fault.

// Fills the facts that only a higher layer knows (world, bigfile, device,
// script stack, networking logs). Runs inside the signal handler.
using CrashReport_tdpfn_FillFacts = void (*)(CrashReport_tt_Facts* facts);

// Prepares the handler: the tick count at installation, the version record,
// the facts callback and the program's command-line text (copied). Sets no
// signal handler (the caller's filter does, see crash::b_SetFilter).
void CrashReport_Prepare(const CrashReport_tt_Version& version, const char* commandLine,
                         CrashReport_tdpfn_FillFacts fill);
// Makes the report of an exception (null: no call stack, no dump) and hands
// it to the reporter. Answers 1 after the reporter has ended; ends the
// process with exit code 255 itself after the minimal hand-over or when the
// report could not be made.
i32 CrashReport_i32_Run(crash::ExceptionPointers* exception, const char* editorCrashDir, const char* linkedFile,
                        u32 worldKey, const void* traceBuffer);
// The report clock's time of the last full report (0 at start). Tests set
// it to take the path of a second fault.
u32 CrashReport_u32_GetLastFullReport();
void CrashReport_SetLastFullReport(u32 time);
// The clock a fault is timed with, in milliseconds wrapping at 2^32: the
// tick count unless a test sets its own (null: the tick count again).
// Returns the previous one (null for the tick count).
using CrashReport_tdpfn_Clock = u32 (*)();
CrashReport_tdpfn_Clock CrashReport_SetClock(CrashReport_tdpfn_Clock clock);
// 1 when a fault at `now` takes a full report: now minus the time of the
// last full report exceeds 599999; else 0 (the minimal hand-over).
u32 CrashReport_b_FullReportDue(u32 now);

// ---- In the helper.

// When argv names the helper switch, runs the helper and answers 1 with its
// exit code in `exitCode`; otherwise answers 0.
u32 CrashReport_b_RunHelper(int argc, char** argv, int* exitCode);

// ---- The report's parts (helper side), named as the report's layout.

// Exception names by code; unknown codes get "EXCEPTION UNKNOWN - Call Coders
// to update the code!".
const char* CrashReport_pz_GetExceptionName(u32 code);
// "ENGINE Version ..." and the short form of the text report.
void CrashReport_GetLongVersion(const CrashReport_tt_Version& version, char* out, u32 size);
void CrashReport_GetShortVersion(const CrashReport_tt_Version& version, char* out, u32 size);
// <computer>_MM_DD__HHhMM_SS from a computer name and local-time fields
// (month 1 to 12).
void CrashReport_FormatFileName(const char* computer, u32 month, u32 day, u32 hour, u32 minute, u32 second, char* out,
                                u32 size);

// A file handle of the report; -1 is the invalid handle.
inline constexpr i32 CrashReport_kInvalidFile = -1;
// Formats into the work buffer (at most 4095 characters) and writes it; an
// invalid handle writes nothing.
void CrashReport_Printf(i32 file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Builds the report file name in the path buffer (after waiting 500 ms);
// with `create`, creates it (up to 11 attempts). Answers the handle, or the
// invalid handle.
i32 CrashReport_OpenReportFile(const char* crashFolder, u32 create);

// Base64 of `size` bytes of `text` (standard alphabet, '=' padding) into
// out (room for 4 * ceil(size / 3) + 1 bytes).
void CrashReport_Base64(const char* text, u32 size, char* out);
// Base64 of a text cut to maximum / 2 - 1 characters (in place), copied into
// `out` with at most maximum - 2 characters and a terminator. Answers out.
char* CrashReport_pz_Encode(u32 maximum, char* text, char* out);

// A reader of the faulting process for the report's parts.
struct CrashReport_tt_Target {
  i32 i32_Pid;
  crash::Symbols* po_Symbols;
};
// Points the report's parts at the process they describe.
void CrashReport_SetTarget(const CrashReport_tt_Target& target);

// Value texts of the call stack's variables (out: at least 1024 bytes).
void CrashReport_FormatBaseValue(crash::BaseType baseType, u32* badPointer, u64 length, u64 address, char* out);
void CrashReport_FormatBaseTypePointer(u64 address, const crash::TypeRef& type, u32 levels, u32* badPointer, char* out);
void CrashReport_FormatArray(u64 address, const crash::TypeRef& type, u32* badPointer, char* out);
void CrashReport_FormatFunctionPointer(u32* badPointer, u64 address, char* out);
// The symbol at an address, undecorated (out: 2000 bytes). 1 or 0.
u32 CrashReport_b_GetSymbolName(u64 address, char* out);
// One variable (or a class group) into the XML report.
void CrashReport_WriteVariable(const crash::SymbolInfo& symbol, u64 address);
// Places a local or parameter relative to the frame and writes it; answers 1.
u32 CrashReport_EnumSymbolCallback(const crash::SymbolInfo& symbol, u32 symbolSize, u64 frameBase);
// The script stack (from the facts).
u32 CrashReport_b_HasScriptStack();
u32 CrashReport_b_GetScriptStackLine(u32 level, char* out);

// The XML report's element general, the call stack, and the whole report.
void CrashReport_WriteGeneral(const char* longVersion, const char* device, u32 startTick, const char* exceptionName,
                              u32 worldKey);
void CrashReport_WriteCallStack(const crash::ExceptionPointers* exception);
void CrashReport_WriteReport(const crash::ExceptionPointers* exception, const char* longVersion, u32 startTick,
                             const char* exceptionName, u32 worldKey, u64 traceBuffer);
void CrashReport_WriteDescription(const char* shortVersion, u32 worldKey);
void CrashReport_WriteMiniDump(const char* path, const crash::ExceptionPointers* exception);
// Whether the dump keeps a module's data: its file name (without folder and
// extension) begins with "ZeM" or is "ntdll", case ignored.
u32 CrashReport_MiniDumpCallback(const char* moduleFile);

// The report files open while a report is written (the XML report and the
// text report), for the parts above. Tests open them on files of their own.
void CrashReport_SetFiles(i32 xmlReport, i32 textReport);
// The facts the parts read (the helper's copy).
void CrashReport_SetFacts(const CrashReport_tt_Facts* facts);
