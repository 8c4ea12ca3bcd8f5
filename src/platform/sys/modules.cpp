#include "platform/sys/modules.h"

#include <link.h>

#include "platform/sys/paths.h"

namespace sys {
namespace {

// The program's own path, read once (the loader names the program "").
const char* ProgramPath() {
  static char path[kMaxSystemPath];
  static const bool ok = b_GetExecutablePath(path, sizeof path);
  return ok ? path : "";
}

struct Walk {
  ModuleVisitor visit;
  void* user;
  bool b_First = true;
  bool b_Stopped = false;
};

// Base and size of a module from its program headers: the span of its
// loadable segments.
bool b_Span(const dl_phdr_info& info, std::uintptr_t* base, u64* size) {
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info.dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info.dlpi_addr + ph.p_vaddr;
    if (start < low) low = start;
    if (start + ph.p_memsz > high) high = start + ph.p_memsz;
  }
  if (low > high) return false;
  *base = low;
  *size = high - low;
  return true;
}

int VisitOne(dl_phdr_info* info, size_t, void* data) {
  Walk* walk = static_cast<Walk*>(data);
  LoadedModule module{};
  const bool program = walk->b_First;
  walk->b_First = false;
  if (!b_Span(*info, &module.base, &module.size)) return 0;
  module.name = program ? ProgramPath() : info->dlpi_name != nullptr ? info->dlpi_name : "";
  if (!walk->visit(module, walk->user)) {
    walk->b_Stopped = true;
    return 1;
  }
  return 0;
}

struct Search {
  std::uintptr_t address;
  LoadedModule* found;
  bool b_Found = false;
};

bool FindOne(const LoadedModule& module, void* user) {
  Search* search = static_cast<Search*>(user);
  if (search->address >= module.base && search->address - module.base < module.size) {
    *search->found = module;
    search->b_Found = true;
    return false;
  }
  return true;
}

}  // namespace

bool b_VisitLoadedModules(ModuleVisitor visit, void* user) {
  if (visit == nullptr) return false;
  ProgramPath();  // read before the walk: the loader holds its lock during it
  Walk walk{visit, user};
  dl_iterate_phdr(&VisitOne, &walk);
  return !walk.b_First;
}

bool b_FindLoadedModule(std::uintptr_t address, LoadedModule* module) {
  if (module == nullptr) return false;
  Search search{address, module};
  b_VisitLoadedModules(&FindOne, &search);
  return search.b_Found;
}

}  // namespace sys
