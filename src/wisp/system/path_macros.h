// The library's path macros and rooted paths.
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

// Copies input to output, replacing "$N" or "$n" with the executable's name
// without its extension (the text before its first '.') and "$P" or "$p"
// with "win32", the platform name the library's file patterns expect. A '$'
// before any other character is copied and that character is read as usual
// ("$$N" gives "$" and the name). The output holds at most length bytes,
// terminator included. Returns output; null when input or output is null or
// the result does not fit (output then holds as much as fits, terminated).
char* ExpandPathMacros(const char* input, char* output, u32 length);

// Prefix, then directory (or, when it is null or empty, the current folder),
// then '\' and a terminating 0, built in one process-wide buffer that the
// next call overwrites (one thread at a time). Parts that do not fit the
// buffer are cut.
const char* MakeRootedPath(const char* prefix, const char* directory);

}  // namespace Wisp
