// The program's command line and the start-up settings it gives.
//
// ParseCommandLine reads the command-line text before anything else exists
// (no allocation, no bigfile, no configuration) into one process-wide record,
// ViD_gt_CommandLine, that start-up and several modules read later.
//
// Syntax: tokens separated by blanks (space, tab, carriage return, line
// feed). "/name..." is an option; a double-quoted text or any other token is
// the bigfile path (the last one wins). Option names match as prefixes,
// ignoring case, except "memento", "wog" and "wol", and are tried in a fixed
// order; an option stops reading where its value ends, and what follows is
// read as the next token. An option that no name matches is skipped up to
// the next blank and noted. Values longer than their field are cut to fit;
// every text field stays terminated.
#pragma once

#include "platform/sys/types.h"

// Capacities of the text fields, terminator included.
inline constexpr u32 ViD_kCommandListSize = 512;
inline constexpr u32 ViD_kCommandPathSize = 260;
inline constexpr u32 ViD_kCommandSessionSize = 16;
inline constexpr u32 ViD_kCommandOutputDirSize = 368;
inline constexpr u32 ViD_kCommandBigFileSize = 256;
inline constexpr u32 ViD_kCommandOptionSize = 32;

struct ViD_tt_CommandLine {
  u32 u32_ArenaSize = 0x20000000;        // "mem": bytes of the memory arena
  i32 i32_Edition = 0;                   // "pcversionCD", "pcversionDVD"
  char az_Defines[ViD_kCommandListSize] = {};    // "cfg-define": names, each followed by ';'
  char az_Undefines[ViD_kCommandListSize] = {};  // "cfg-undef": names, each followed by ';'
  char az_Targets[ViD_kCommandListSize] = {};    // "cfg-target": targets joined by '+'
  u32 b_Fps = 0;                         // "fps": frame-rate option of the graphics driver
  u32 b_NoHardware = 0;                  // "nodirectXhardware": no-hardware option of the driver
  u32 b_FullScreen = 0;                  // "fullscreen"
  u32 b_NoNetThreads = 0;                // "NoNetThreads"
  i32 i32_ScreenWidth = -1;              // "res" (-1: keep the configured value)
  i32 i32_ScreenHeight = -1;
  i32 i32_RefreshRate = -1;
  i32 i32_VSync = 0;                     // "vsync"
  i32 i32_VersionIndex = -1;             // "versionIndex": picks the window title
  u32 u32_StartKey = 0;                  // "wol", "wog": bigfile key of the first world list or group
  u32 b_StartKeyIsGroup = 0;             // "wog"
  // The last "wol" or "wog" option as written, without its slash (empty:
  // none), for start-up's messages: its key may be 0 (no hexadecimal digit).
  char az_StartOption[ViD_kCommandOptionSize] = {};
  u32 b_LoadMask = 1;                    // "loadmask:0" clears it
  u32 u32_StreamVariant = 0;             // "binload": load-stream variant 0 to 3
  u32 u32_TraceKey = 0;                  // "tracebin": accepted, not used
  u32 u32_TraceKind = 0;
  u32 u32_TraceFirst = 0;
  u32 u32_TraceLast = 0;
  u32 u32_StreamBufferSize = 0x400000;   // "binbuffersize": bytes (given in kilobytes)
  char az_Language[3] = {'f', 'r', 0};   // "lang/xx"
  u32 b_CompiledScripts = 1;             // "nocpp" clears it
  u32 b_PlugIns = 1;                     // "noiadll" clears it: no AI plug-in loads
  u32 b_NoCrashReporter = 0;             // "nocrashreporter"
  u32 b_OpenShared = 0;                  // "openshare", "readonly"
  u32 b_ReadOnly = 0;                    // "readonly"
  u32 b_HiResShadowBuffer = 0;           // "hiresshadowbuffer"
  i32 i32_SessionNumber = 0;             // "numbersession": accepted, not used
  u32 b_CreateSession = 0;               // "createsession"
  char az_JoinSession[ViD_kCommandSessionSize] = {};  // "joinsession"
  u32 b_Gobs = 0;                        // "gobs": accepted, not used
  u32 b_OfflineTool = 0;                 // "offlineTool": start without bigfile and configuration
  u32 b_PlayRecord = 0;                  // "loadrecord"
  char az_RecordName[ViD_kCommandPathSize] = {};
  u32 b_SaveRecord = 0;                  // "saverecord"
  u32 b_LobbyBatch = 0;                  // "lobbatch": accepted, not used
  u32 b_InputFileGiven = 0;              // "inputfile"
  char az_InputFile[ViD_kCommandPathSize] = {'s', 'a', 'v', 'e', '.', 's', 'a', 'v', 0};
  char az_OutputDir[ViD_kCommandOutputDirSize] = {'.', 0};  // "outputdir"
  char az_BigFilePath[ViD_kCommandBigFileSize] = {};        // a token that is not an option
  // Options that no name matches, as written without their slash, each
  // followed by a blank (start-up warns of them).
  char az_UnknownOptions[ViD_kCommandListSize] = {};
};

// The process-wide start-up settings.
extern ViD_tt_CommandLine ViD_gt_CommandLine;

// Fills ViD_gt_CommandLine from the command-line text (null reads as empty)
// and keeps a copy of the text. Settings the text does not name keep their
// values. Never fails.
void ParseCommandLine(const char* text);

// The same into any record (the tests use their own).
void ParseCommandLine(const char* text, ViD_tt_CommandLine* settings);

// 1 and the cursor moved past the name when the text at the cursor begins
// with the name, ignoring ASCII case; else 0 and the cursor unchanged.
u32 b_MatchOption(const char** cursor, const char* name);

// The command-line text as ParseCommandLine was given it (cut to
// ViD_kCommandTextSize - 1 characters), for the crash report.
inline constexpr u32 ViD_kCommandTextSize = 8192;
const char* ViD_pz_GetCommandLineText();

// Joins program arguments into one command-line text, separated by spaces;
// an argument holding a blank (or empty), or one for which mustQuote (when
// given) answers 1, is put in double quotes. Writes at most size bytes,
// always terminated; returns 1 when everything fitted.
u32 ViD_b_JoinArguments(int argc, const char* const* argv, char* out, u32 size,
                        u32 (*mustQuote)(const char* arg) = nullptr);
