#include "platform/sys/modules.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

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

namespace sys {
namespace {

bool b_PlainName(const char* name) {
  if (name == nullptr || name[0] == 0 || name[0] == '.') return false;
  u32 n = 0;
  for (const char* p = name; *p != 0; ++p, ++n) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (n >= kModuleNameMax || c < 0x20 || c >= 0x7F || c == '/' || c == '\\') return false;
  }
  return std::strstr(name, "..") == nullptr;
}

// Owned by the user or root and writable by no one else.
bool b_SafeOwner(const struct stat& st) {
  return (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The one entry of the folder matching name ignoring case, copied to out.
ModuleRefusal FindAnyCase(int folderFd, const char* name, char* out, u32 size) {
  const int fd = dup(folderFd);
  if (fd < 0) return ModuleRefusal::kNotFound;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return ModuleRefusal::kNotFound;
  }
  u32 matches = 0;
  while (const dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name) != 0) continue;
    // A match has the name's length, which fits out.
    const std::size_t n = std::strlen(entry->d_name);
    if (++matches == 1 && n < size) std::memcpy(out, entry->d_name, n + 1);
  }
  closedir(dir);
  if (matches == 0) return ModuleRefusal::kNotFound;
  return matches == 1 ? ModuleRefusal::kNone : ModuleRefusal::kAmbiguous;
}

void* Refuse(ModuleRefusal* why, ModuleRefusal reason) {
  if (why != nullptr) *why = reason;
  return nullptr;
}

}  // namespace

const char* pz_ModuleRefusalText(ModuleRefusal why) {
  switch (why) {
    case ModuleRefusal::kNone: return "loaded";
    case ModuleRefusal::kBadName: return "not a plain file name";
    case ModuleRefusal::kNotFound: return "no such file";
    case ModuleRefusal::kAmbiguous: return "two files match the name ignoring case";
    case ModuleRefusal::kUnsafeFolder: return "its folder is missing or writable by others";
    case ModuleRefusal::kSymbolicLink: return "a symbolic link";
    case ModuleRefusal::kUnsafeFile: return "not a regular file, or writable by others";
    case ModuleRefusal::kLoadFailed: return "the system loader refused it";
  }
  return "refused";
}

void* ModuleOpenChecked(const char* folder, const char* name, ModuleRefusal* why, bool anyCase) {
  if (why != nullptr) *why = ModuleRefusal::kNone;
  if (!b_PlainName(name)) return Refuse(why, ModuleRefusal::kBadName);
  if (folder == nullptr || folder[0] == 0) return Refuse(why, ModuleRefusal::kUnsafeFolder);
  const int folderFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return Refuse(why, ModuleRefusal::kUnsafeFolder);
  struct stat st{};
  if (fstat(folderFd, &st) != 0 || !b_SafeOwner(st)) {
    close(folderFd);
    return Refuse(why, ModuleRefusal::kUnsafeFolder);
  }
  char found[kModuleNameMax + 1];
  std::snprintf(found, sizeof found, "%s", name);
  int fd = openat(folderFd, found, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && anyCase) {
    const ModuleRefusal match = FindAnyCase(folderFd, name, found, sizeof found);
    if (match != ModuleRefusal::kNone) {
      close(folderFd);
      return Refuse(why, match);
    }
    fd = openat(folderFd, found, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  const int openError = errno;
  close(folderFd);
  if (fd < 0) return Refuse(why, openError == ELOOP ? ModuleRefusal::kSymbolicLink : ModuleRefusal::kNotFound);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !b_SafeOwner(st)) {
    close(fd);
    return Refuse(why, ModuleRefusal::kUnsafeFile);
  }
  close(fd);
  // The loader gets the absolute path of the file checked: the folder can be
  // changed by no one but its owner, so the name still names that file. (A
  // descriptor path such as /proc/self/fd/N cannot serve: the system loader
  // takes a name it has seen before for the module first loaded by it.)
  char real[kMaxSystemPath];
  char path[kMaxSystemPath];
  void* module = nullptr;
  if (realpath(folder, real) != nullptr) {
    const int n = std::snprintf(path, sizeof path, "%s/%s", real, found);
    if (n > 0 && static_cast<u32>(n) < sizeof path) module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  }
  if (module == nullptr) return Refuse(why, ModuleRefusal::kLoadFailed);
  return module;
}

void* p_ModuleSymbol(void* module, const char* name) {
  return module != nullptr && name != nullptr ? dlsym(module, name) : nullptr;
}

void ModuleClose(void* module) {
  if (module != nullptr) dlclose(module);
}

}  // namespace sys
