// The executable and the modules loaded in the process.
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

// The executable's file name without its folder (the text after the last
// '/' or '\'), at most length - 1 characters and a terminating 0. Returns
// buffer (nothing is written when length is 0).
char* GetExecutableName(char* buffer, u32 length);

// Tests: the path GetExecutableName reads in place of the program's own
// (null: the program's again). Returns nothing; set it from one thread.
void OverrideExecutablePath(const char* path);

// The executable's module handle: the address it is loaded at.
void* GetInstanceHandle();

// The file version of the loaded module `name`: 1 and the two halves (major
// and minor in the first, build and revision in the second), or 0 with both
// halves 0. Modules here carry no version block: the answer is always 0.
u32 GetModuleVersion(const char* name, u32* mostSignificant, u32* leastSignificant);

// True when the system's stack-walk help library is older than 6.3.1200 or
// its version cannot be read (here: always; the call-stack capture does not
// depend on it).
bool IsOldDbgHelp();

// Calls callback(name, low 32 bits of the base, size, user) for every loaded
// module, the executable first; the walk never stops early. True when the
// walk ran.
using ModuleCallback = void (*)(const char* name, u32 base, u32 size, void* user);
bool EnumerateModules(ModuleCallback callback, void* user);

// The base of the loaded module that holds address, 0 when none does (the
// process argument is not used: only this process is walked).
u64 GetModuleBaseForStackWalk(void* process, u64 address);

}  // namespace Wisp
