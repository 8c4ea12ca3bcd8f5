/*
 * Produces folder, program and converted paths in buffers the caller owns. The folder getters
 * choose between an environment variable and a fallback, then hand the text to b_CopyOut, which
 * delivers it whole or fails and records the outcome as the last error. b_ToSystemPath writes its
 * buffer directly and leaves the last error alone on success.
 */
#include "platform/sys/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sys/file_error.h"

namespace sys {

namespace {

// `size` counts the terminator, so "abc" needs 4. When the text does not fit, a buffer with any
// room becomes an empty text rather than a truncated path.
bool b_CopyOut(const char* text, char* out, u32 size) {
  const std::size_t n = std::strlen(text);
  if (!out || n + 1 > size) {
    if (out && size) out[0] = 0;
    SetLastError(out ? kErrorInsufficientBuffer : kErrorInvalidParameter);
    return false;
  }
  std::memcpy(out, text, n + 1);
  SetLastError(kErrorSuccess);
  return true;
}

// A relative or empty HOME is passed over for the password database, then /tmp. The result may
// point into storage owned by the environment or by getpwuid, so it is to be used at once and not
// freed.
const char* pz_HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  const passwd* pw = ::getpwuid(::getuid());
  if (pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  return "/tmp";
}

// $variable when it holds an absolute path, else the home folder followed by
// `fallback`.
bool b_XdgFolder(const char* variable, const char* fallback, char* out, u32 size) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return b_CopyOut(value, out, size);
  char path[kMaxSystemPath];
  const int n = std::snprintf(path, sizeof(path), "%s/%s", pz_HomeFolder(), fallback);
  // snprintf returns the length the full text needs, so a value of at least the buffer size means
  // the path was cut.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof(path)) {
    SetLastError(kErrorFilenameTooLong);
    return false;
  }
  return b_CopyOut(path, out, size);
}

}  // namespace

bool b_ToSystemPath(const char* path, char* out, u32 size) {
  if (!path || !out || size == 0) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  u32 i = 0;
  for (; path[i]; ++i) {
    // One place stays reserved for the terminator: size 4 takes a\b and gives a/b, but refuses a
    // fourth character.
    if (i + 1 >= size) {
      out[0] = 0;
      SetLastError(kErrorFilenameTooLong);
      return false;
    }
    out[i] = path[i] == '\\' ? '/' : path[i];
  }
  out[i] = 0;
  return true;
}

bool b_GetExecutablePath(char* out, u32 size) {
  char path[kMaxSystemPath];
  // readlink adds no terminator, hence the byte held back for it.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n < 0) {
    u32_SetLastErrorFromErrno(errno, nullptr);
    if (out && size) out[0] = 0;
    return false;
  }
  path[n] = 0;
  return b_CopyOut(path, out, size);
}

bool b_GetCurrentFolder(char* out, u32 size) {
  char path[kMaxSystemPath];
  if (!::getcwd(path, sizeof(path))) {
    u32_SetLastErrorFromErrno(errno, nullptr);
    if (out && size) out[0] = 0;
    return false;
  }
  return b_CopyOut(path, out, size);
}

bool b_GetCacheFolder(char* out, u32 size) { return b_XdgFolder("XDG_CACHE_HOME", ".cache", out, size); }

bool b_GetAppDataFolder(char* out, u32 size) { return b_XdgFolder("XDG_DATA_HOME", ".local/share", out, size); }

bool b_GetConfigFolder(char* out, u32 size) { return b_XdgFolder("XDG_CONFIG_HOME", ".config", out, size); }

bool b_GetRuntimeFolder(char* out, u32 size) {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  return b_CopyOut(value && value[0] == '/' ? value : "/tmp", out, size);
}

}  // namespace sys
