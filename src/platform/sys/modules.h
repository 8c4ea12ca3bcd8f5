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
