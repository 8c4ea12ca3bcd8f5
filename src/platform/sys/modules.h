// The modules (the program and its shared libraries) loaded in the process.
//
// A module's base is the lowest address of its loaded segments and its size
// spans its segments up to the highest one; the program itself is named by
// its full path, the libraries by the path they were loaded from (the
// kernel's virtual library by its own name).
#pragma once

#include <cstdint>

#include "platform/sys/types.h"

namespace sys {

struct LoadedModule {
  const char* name;  // valid during the visit only
  std::uintptr_t base;
  u64 size;
};

// Calls visit(module, user) for every loaded module, the program first.
// A visit returning false stops the walk. False when the walk could not run.
using ModuleVisitor = bool (*)(const LoadedModule& module, void* user);
bool b_VisitLoadedModules(ModuleVisitor visit, void* user);

// The module holding address: true and *module filled (its name valid until
// the module is unloaded, or the program's own path buffer for the program).
bool b_FindLoadedModule(std::uintptr_t address, LoadedModule* module);

}  // namespace sys

// ---- Opening code modules (the program's one module loader).
//
// A module is loaded only from a named folder, by a plain file name: the
// folder must belong to the user or root and be writable by no one else;
// the file is opened without following a symbolic link and must be a regular
// file with the same owner and write rules. The library loaded is exactly
// the file checked (never a bare name, never a search path), with every
// symbol bound at once and kept local to the module.
namespace sys {

enum class ModuleRefusal : u32 {
  kNone = 0,
  kBadName,       // empty, 128 characters or more, a separator, "..", a leading '.', unprintable
  kNotFound,      // no such file (the one refusal callers may keep quiet about)
  kAmbiguous,     // two files match the name ignoring case
  kUnsafeFolder,  // the folder is missing, owned by another user, or writable by others
  kSymbolicLink,  // the file is a symbolic link
  kUnsafeFile,    // not a regular file, owned by another user, or writable by others
  kLoadFailed,    // the system loader refused it
};

// Longest module name, terminator excluded.
constexpr u32 kModuleNameMax = 127;

// A short English text for a refusal.
const char* pz_ModuleRefusalText(ModuleRefusal why);

// Opens folder/name after the checks above. With anyCase, a name that is
// not present as written may match one file ignoring letter case (two such
// files are refused). Null and *why set on refusal (why may be null).
void* ModuleOpenChecked(const char* folder, const char* name, ModuleRefusal* why, bool anyCase = false);
// The address of an export, or null.
void* p_ModuleSymbol(void* module, const char* name);
// Releases a module opened by ModuleOpenChecked (null does nothing).
void ModuleClose(void* module);

}  // namespace sys
