/*
 * Chooses the path of the driver library and wraps the dynamic loader's calls. A path that was set
 * wins; otherwise one is built beside the executable on each query. Returned paths point into
 * static buffers, which later calls rewrite.
 */
#include "platform/remotepad/remote_pad_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "platform/sys/paths.h"

namespace remotepad {
namespace {

constexpr std::size_t kPathSize = 4096;
char g_azPath[kPathSize];
bool g_bPathSet = false;
char g_azDefault[kPathSize];

}  // namespace

void SetLibraryPath(const char* path) {
  g_bPathSet = path != nullptr;
  std::snprintf(g_azPath, sizeof g_azPath, "%s", path != nullptr ? path : "");
}

const char* pz_LibraryPath() {
  if (g_bPathSet) return g_azPath;
  char executable[kPathSize];
  g_azDefault[0] = '\0';
  if (!sys::b_GetExecutablePath(executable, sizeof executable)) return g_azDefault;
  char* slash = std::strrchr(executable, '/');
  if (slash == nullptr) return g_azDefault;
  slash[1] = '\0';
  const std::size_t folder = std::strlen(executable);
  const std::size_t name = std::strlen(kDefaultLibraryName);
  // The equal case is refused as well, because the copy below needs one more byte for the
  // terminator.
  if (folder + name >= sizeof g_azDefault) return g_azDefault;
  std::memcpy(g_azDefault, executable, folder);
  std::memcpy(g_azDefault + folder, kDefaultLibraryName, name + 1);
  return g_azDefault;
}

void* p_OpenLibrary() {
  const char* path = pz_LibraryPath();
  // An empty path, meaning no folder was found, also fails this test.
  if (path[0] != '/') return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* p_FindEntry(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void CloseLibrary(void* library) {
  if (library != nullptr) dlclose(library);
}

}  // namespace remotepad
