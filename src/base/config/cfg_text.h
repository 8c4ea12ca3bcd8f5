// The configuration text: the project's settings, one text of "key = value"
// lines with directives, and the path macros every engine file path goes
// through.
//
// The module keeps one private copy of the text. Every lookup scans it from
// the start, line by line, honouring the directives
//   #define X, #undef X             (act on every scan, wherever they stand)
//   #ifdef X, #else, #endif          (conditional sections, nesting)
//   #begintarget T, #endtarget       (target sections, nesting into "A+B")
// and answers with the value of the first active line that begins with the
// key and holds an '='. Lines starting with "//" never match; a value ends at
// the end of its line or at "//".
//
// Path macros are "<name>" tokens: the four built-ins "<$exepath$>",
// "<$currpath$>", "<$projectpath$>" and "<$shadow$>", and every "<...>" token
// of the text that is also a key with a value ("<data> = <$exepath$>/data").
// CFG_pz_ExpandPath replaces a path's leading macro by its value.
//
// Single-threaded, except CFG_pz_ExpandPath and CFG_pz_GetMacroValue once the
// text is loaded: file services call them from any thread, so their result
// buffers are per thread.
#pragma once

#include "platform/sys/types.h"

// Limits of the module's tables and buffers.
inline constexpr u32 CFG_kMaxDefines = 32;
inline constexpr u32 CFG_kMaxTargets = 32;
inline constexpr u32 CFG_kValueSize = 1152;    // string values, terminator included
inline constexpr u32 CFG_kTokenSize = 256;     // macro names, terminator included
inline constexpr u32 CFG_kExpandedSize = 1024;  // expanded paths, terminator included

// Loads a configuration text (size bytes, a zero byte inside ends it) as the
// module's private copy: resets the module (keeping the selected target),
// reports define/undef lines that name a platform word, defines "PC", builds
// the macro table ("<$projectpath$>" is the folder of bigfilePath) and reads
// the shadow definitions. A null text loads nothing: every value reader then
// answers "absent", while the built-in macros still work. Returns 1 when a
// text was loaded.
// The configuration normally comes from an entry of the project bigfile;
// CFG_Load (base/bigfile/big_config.h) reads the entry and hands its bytes to
// this function.
u32 CFG_LoadText(const char* text, u32 size, const char* bigfilePath);

// Frees the text, the defines, the targets, the macro table and the shadow
// definitions; also the selected target unless keepTarget is set.
void CFG_Reset(u32 keepTarget);

// Defines: at most 32, names compared case-sensitively. A null name, a full
// table or a name already defined is ignored.
void CFG_Define(const char* name);
void CFG_Undef(const char* name);
u32 CFG_b_IsDefined(const char* name);

// The selected target: a copy of name, or none for null or "Default".
void CFG_SetTarget(const char* name);
const char* CFG_pz_GetTarget();
// Selects the target named by the key "CFG_Target" when it is present.
void CFG_ReadTarget();

// Opens a target section named `name` inside the current one and returns 1
// when it is active: a target is selected and begins with the section's full
// name ("PC+Demo"), ignoring case. Targets are recorded by full name and
// kept across scans; a new one past the first 32 is ignored: its section, and
// every section inside it, is inactive up to its own "endtarget".
u32 CFG_BeginTarget(const char* name);
// Closes the current target section; returns whether the enclosing one is
// active (1 outside every section).
u32 CFG_EndTarget();

// Value readers. `found` (optional) receives 1 when the key has a line with a
// non-empty value, else 0.
// Decimal digits at the start of the value, no sign, modulo 2^32.
u32 CFG_GetVal(const char* key, u32* found = nullptr);
// "0x" then up to 8 hexadecimal digits; 0 without "0x".
u32 CFG_GetHexVal(const char* key, u32* found = nullptr);
// Optional '-', decimal digits, optional '.' and fraction digits.
f32 CFG_f32_GetFloatVal(const char* key, u32* found = nullptr);
// The value text (to the end of the line, a '\r' or "//") in the module's
// value buffer, cut to CFG_kValueSize - 1 characters; null when absent (the
// buffer is emptied then too). `next` (optional) receives the length plus
// one. Valid until the next string lookup.
char* CFG_pz_GetStringVal(const char* key, u32* next = nullptr);
// As CFG_pz_GetStringVal without trailing spaces.
char* CFG_pz_GetTrimmedStringVal(const char* key);

// The value of a path macro ("<...>"), or null. Before the macro table
// exists, the name's trimmed value as a key.
const char* CFG_pz_GetMacroValue(const char* name);
// 1 once CFG_LoadText has built the macro table.
u32 CFG_b_MacroTableExists();
// The path with its leading macro replaced by the macro's value (cut to
// CFG_kExpandedSize - 1 characters); the path itself when it does not begin
// with a known macro. A path beginning with "<$shadow$>" goes to
// CFG_pz_ExpandShadowPath. The result is valid until the calling thread's
// next expansion.
const char* CFG_pz_ExpandPath(const char* path);

// Platforms.
enum CFG_te_Platform : i32 {
  CFG_e_PlatformNone = -1,
  CFG_e_PC = 0,
  CFG_e_WII = 1,
  CFG_e_X360 = 2,
  CFG_e_PS3 = 3,
  CFG_e_EDITOR = 4,
};
// "PC", "WII", "X360", "PS3", "EDITOR", or "Unknown" outside 0 to 4.
const char* CFG_pz_GetPlatformString(i32 platform);
// The first platform whose word begins text, ignoring case; none for null.
CFG_te_Platform CFG_e_GetPlatformFromString(const char* text);
const char* CFG_pz_GetCurrentPlatformString();
CFG_te_Platform CFG_e_GetCurrentPlatform();

// Module error reports ("[ConFiG]ERR0000: ...") go to this function; none is
// installed by default and the reports are dropped. Returns the previous one;
// a module that installs one restores the previous one when done.
using CFG_tdpfn_Report = void (*)(const char* text);
CFG_tdpfn_Report CFG_SetReportFunction(CFG_tdpfn_Report report);
// Formats a module error and hands it to the report function.
void CFG_Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
