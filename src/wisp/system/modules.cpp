/*
 * Answers questions about the executable and the loaded modules, mostly by reshaping what the
 * platform layer reports. The executable's name is cut from the platform's path or from an
 * overriding path, which a process-wide flag switches on and off.
 */
#include "wisp/system/modules.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/sys/modules.h"
#include "platform/sys/paths.h"

namespace Wisp {
namespace {

char g_OverridePath[sys::kMaxSystemPath];
std::atomic<bool> g_HasOverride{false};

struct ModuleWalk {
  ModuleCallback callback;
  void* user;
};

// Returning true keeps the walk going whatever the callback does. The casts drop the high halves:
// a base of 0x7F1234560000 reaches the callback as 0x34560000.
bool VisitModule(const sys::LoadedModule& module, void* user) {
  const ModuleWalk* walk = static_cast<const ModuleWalk*>(user);
  walk->callback(module.name, static_cast<u32>(module.base), static_cast<u32>(module.size), walk->user);
  return true;
}

}  // namespace

void OverrideExecutablePath(const char* path) {
  if (path == nullptr) {
    g_HasOverride.store(false, std::memory_order_release);
    return;
  }
  std::strncpy(g_OverridePath, path, sizeof g_OverridePath - 1);
  g_OverridePath[sizeof g_OverridePath - 1] = 0;
  // Stored after the path is written, so a thread whose acquire load sees this true also sees the
  // path.
  g_HasOverride.store(true, std::memory_order_release);
}

char* GetExecutableName(char* buffer, u32 length) {
  if (buffer == nullptr || length == 0) return buffer;
  char path[sys::kMaxSystemPath];
  if (g_HasOverride.load(std::memory_order_acquire)) {
    std::memcpy(path, g_OverridePath, sizeof path);
  } else if (!sys::b_GetExecutablePath(path, sizeof path)) {
    path[0] = 0;
  }
  const char* name = path;
  // Each separator moves the name past it, so "/opt/app/tool" gives "tool" and a path ending in a
  // separator gives an empty name.
  for (const char* c = path; *c != 0; ++c)
    if (*c == '/' || *c == '\\') name = c + 1;
  std::size_t n = std::strlen(name);
  // The length is at least 1 here, so the subtraction cannot wrap; with length 5, "server" becomes
  // "serv" and the terminator.
  if (n > length - 1) n = length - 1;
  std::memcpy(buffer, name, n);
  buffer[n] = 0;
  return buffer;
}

void* GetInstanceHandle() {
  sys::LoadedModule module{};
  // The executable's own code holds this function.
  if (!sys::b_FindLoadedModule(reinterpret_cast<std::uintptr_t>(&GetInstanceHandle), &module)) return nullptr;
  return reinterpret_cast<void*>(module.base);
}

u32 GetModuleVersion(const char*, u32* mostSignificant, u32* leastSignificant) {
  if (mostSignificant != nullptr) *mostSignificant = 0;
  if (leastSignificant != nullptr) *leastSignificant = 0;
  return 0;
}

bool IsOldDbgHelp() {
  u32 most = 0;
  u32 least = 0;
  // Both halves come back 0, so major is 0 and the first comparison below decides.
  GetModuleVersion("DBGHELP.DLL", &most, &least);
  const u32 major = most >> 16;
  const u32 minor = most & 0xFFFF;
  const u32 build = least >> 16;
  return major < 6 || (major == 6 && (minor < 3 || (minor == 3 && build <= 1200)));
}

bool EnumerateModules(ModuleCallback callback, void* user) {
  if (callback == nullptr) return false;
  ModuleWalk walk{callback, user};
  return sys::b_VisitLoadedModules(&VisitModule, &walk);
}

u64 GetModuleBaseForStackWalk(void*, u64 address) {
  sys::LoadedModule module{};
  if (!sys::b_FindLoadedModule(static_cast<std::uintptr_t>(address), &module)) return 0;
  return module.base;
}

}  // namespace Wisp
