// The registry: per-user settings that engine code reads by key path and
// value name, kept here in one text file, read-only.
//
// The file has the form of an exported registry file: a section per key,
// named by its whole path, and typed values under it.
//
//   ; a comment
//   [HKEY_CURRENT_USER\ObLiX_Joy\Gamepad Pro]
//   "Version"=dword:00000001
//   "Label"="any text, with \" and \\ escaped"
//   "Data"=hex:01,02,ff
//   "Word"=hex(4):2c,01,00,00
//
// dword: is a 4-byte number of type kRegDword (8 hex digits at most); a
// quoted text is kRegSz (stored with its terminator); hex: bytes are
// kRegBinary; hex(N): bytes of type N (hexadecimal), whatever their count. A
// line that ends in '\' continues on the next line, as exports break long byte
// lists. A key exists when its section or a section below it is in the file.
// Key paths and value names are compared exactly, as written (no case
// folding); a name is never turned into a file path.
//
// The file is read whenever a key is opened under a root key, so the values of
// one open key stay as they were read. A missing file holds no keys. A file
// that cannot be read, is larger than kMaxRegistryFileSize or holds a line of
// another form is ignored whole, with a warning on standard error, and then
// holds no keys either.
//
// File: registry.reg in the folder of the program's settings (b_GetConfigFolder
// followed by "/zem"); tests point the layer at files of their own.
//
// Results are the system's error numbers: 0 success, 2 no such key or value,
// 6 an invalid key, 87 an invalid argument, 234 a buffer too small.
// Main thread only.
#pragma once

#include "platform/sys/types.h"

namespace sys {

enum RegistryType : u32 {
  kRegNone = 0,
  kRegSz = 1,
  kRegBinary = 3,
  kRegDword = 4,
};

constexpr i32 kRegErrorSuccess = 0;
constexpr i32 kRegErrorNotFound = 2;
constexpr i32 kRegErrorInvalidHandle = 6;
constexpr i32 kRegErrorInvalidParameter = 87;
constexpr i32 kRegErrorMoreData = 234;
constexpr u32 kMaxRegistryFileSize = 1u << 20;

struct RegistryKey;
using RegKey = RegistryKey*;

// The root the engine's per-user keys live under ("HKEY_CURRENT_USER").
extern const RegKey kRegCurrentUser;

// Opens the key `subKey` (a path below `key`, parts joined by '\') for
// reading. *out receives the key, or null on failure.
i32 i32_RegOpenKey(RegKey key, const char* subKey, RegKey* out);

// Reads a value of an open key. type (may be null) receives its type. With
// data null, *size receives the value's size in bytes; otherwise the value is
// copied when *size is large enough (234 and the needed size when not) and
// *size receives the size copied.
i32 i32_RegQueryValue(RegKey key, const char* name, u32* type, void* data, u32* size);

// Closes a key opened by i32_RegOpenKey. Root keys are never closed.
i32 i32_RegCloseKey(RegKey key);

// Points the layer at another file (tests use fixture files); null goes back
// to the default file. Takes effect at the next open under a root.
void SetRegistryFile(const char* path);

// The file in use: the one set, else the default (empty when no folder for
// settings can be found).
void GetRegistryFile(char* out, u32 size);

}  // namespace sys
