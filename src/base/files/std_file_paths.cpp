// The engine's folders: the executable's, the current one, the folder of a
// file path and the storage folders of named areas.

#include "base/files/std_file.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"
#include "platform/sys/paths.h"

namespace {

char g_az_ExecPath[STD_kPathSize];
char g_az_CurrPath[STD_kPathSize];
char g_az_ProjectPath[STD_kPathSize];

// Copies src into dst (STD_kPathSize bytes) with '/' separators; a text that
// does not fit gives an empty one rather than a different folder.
void CopyPath(char* dst, const char* src) {
  const std::size_t n = STD_strlen(src);
  if (n >= STD_kPathSize) {
    dst[0] = 0;
    return;
  }
  for (std::size_t i = 0; i <= n; ++i) dst[i] = src[i] == '\\' ? '/' : src[i];
}

// Cuts path at its last '/'.
void CutAtLastSlash(char* path) {
  if (char* slash = STD_strrchr(path, '/')) *slash = 0;
}

}  // namespace

char* STD_IOGetExecPath() {
  // Computed once, by whichever thread asks first.
  static const bool sb_Done = [] {
    char path[sys::kMaxSystemPath];
    if (sys::b_GetExecutablePath(path, sizeof(path))) {
      CopyPath(g_az_ExecPath, path);
      CutAtLastSlash(g_az_ExecPath);
    }
    return true;
  }();
  (void)sb_Done;
  return g_az_ExecPath;
}

char* STD_IOGetCurrPath() {
  char path[sys::kMaxSystemPath];
  if (sys::b_GetCurrentFolder(path, sizeof(path)))
    CopyPath(g_az_CurrPath, path);
  else
    g_az_CurrPath[0] = 0;
  return g_az_CurrPath;
}

char* STD_IOGetProjectPath(const char* path) {
  CopyPath(g_az_ProjectPath, path ? path : "");
  char* slash = STD_strrchr(g_az_ProjectPath, '/');
  if (slash)
    *slash = 0;
  else
    STD_snprintf(g_az_ProjectPath, sizeof(g_az_ProjectPath), ".");  // a bare file name lies in the current folder
  return g_az_ProjectPath;
}

void STD_GetConsolePath(const char* name, char* out) {
  if (!out) return;
  out[0] = 0;
  if (!name) return;
  char folder[sys::kMaxSystemPath];
  if (STD_strcmp(name, "Cache") == 0) {
    if (!sys::b_GetCacheFolder(folder, sizeof(folder))) return;
    // The user's cache folder itself may not exist yet on a fresh account.
    sys::b_CreateFolder(folder);
    for (const char* level : {"Marvick", "QTZ"}) {
      const u32 n = STD_strlen(folder);
      if (STD_snprintf(folder + n, static_cast<i32>(sizeof(folder) - n), "/%s", level) < 0) return;
      sys::b_CreateFolder(folder);
    }
  } else {
    STD_snprintf(folder, sizeof(folder), "%s", STD_IOGetExecPath());
  }
  if (STD_snprintf(out, STD_kPathSize, "%s/%s", folder, name) < 0) out[0] = 0;  // never a cut, wrong folder
}
