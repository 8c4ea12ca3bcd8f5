// Folder searches of the platform layer.
//
// A search lists the entries of one folder whose names match a wildcard
// pattern: "." and ".." first (when they match), as the engine's original
// system listed them, then the others in byte order of their names. Patterns:
// - '*' matches any run of characters, the empty run included;
// - '?' matches exactly one character;
// - every other character matches itself (case counts: names are
//   case-sensitive here);
// - a pattern ending in ".*" also matches names that lack that last part, so
//   "*.*" lists every entry and "save.*" also finds "save".
// The pattern is the last component of the path given to h_FindFirstFile;
// the folder is everything before it. Paths may use '/' or '\'.
#pragma once

#include "platform/sys/file_system.h"
#include "platform/sys/types.h"

namespace sys {

// One entry of a search. Times are file times (clock.h) as two words, low
// word first.
struct FindData {
  u32 u32_Attributes;  // file_system.h bits; links are reported as links
  u32 au32_CreationTime[2];  // the time of the last status change here
  u32 au32_LastAccessTime[2];
  u32 au32_LastWriteTime[2];
  u32 u32_SizeHigh;
  u32 u32_SizeLow;
  char az_Name[260];
};

struct FindSearch;
using FindHandle = FindSearch*;
constexpr FindHandle kInvalidFindHandle = nullptr;

// Starts a search and fills `data` with its first entry. Returns
// kInvalidFindHandle when nothing matches (2) or the folder cannot be listed
// (3 when it does not exist).
FindHandle h_FindFirstFile(const char* pattern, FindData* data);

// Fills `data` with the next entry; false (18) when there is none.
bool b_FindNextFile(FindHandle h, FindData* data);

void FindClose(FindHandle h);

// The wildcard rule above, on one name.
bool b_MatchWildcard(const char* name, const char* pattern);

}  // namespace sys
