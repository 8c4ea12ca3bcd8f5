/*
 * Expands macros in path patterns and joins a prefix and a folder into a rooted path. Both go
 * through one bounded append that keeps its output terminated; expansion treats a cut as failure,
 * while joining accepts it.
 */
#include "wisp/system/path_macros.h"

#include <cstring>

#include "platform/sys/paths.h"
#include "wisp/system/modules.h"

namespace Wisp {
namespace {

char g_RootedPath[2 * sys::kMaxSystemPath + 2];

// Appends text to out (used bytes of size), cutting it to what fits before
// a terminator; false when it was cut.
bool b_Append(char* out, std::size_t size, std::size_t* used, const char* text) {
  const std::size_t n = std::strlen(text);
  // Needs a size of at least 1 and used at most size - 1, which every append keeps. With size 8
  // and 5 bytes used, 2 more characters fit.
  const std::size_t room = size - 1 - *used;
  const std::size_t take = n < room ? n : room;
  std::memcpy(out + *used, text, take);
  *used += take;
  out[*used] = 0;
  return take == n;
}

}  // namespace

char* ExpandPathMacros(const char* input, char* output, u32 length) {
  if (input == nullptr || output == nullptr || length == 0) return nullptr;
  char name[64];
  GetExecutableName(name, sizeof name);
  // Cuts at the first dot, so "app.v2.exe" becomes "app".
  if (char* dot = std::strchr(name, '.')) *dot = 0;

  std::size_t used = 0;
  output[0] = 0;
  for (const char* c = input; *c != 0; ++c) {
    char single[2] = {*c, 0};
    const char* piece = single;
    // Reading c[1] stays inside the input, since after a final '$' it is the terminator.
    if (c[0] == '$' && (c[1] == 'N' || c[1] == 'n')) {
      piece = name;
      ++c;
    } else if (c[0] == '$' && (c[1] == 'P' || c[1] == 'p')) {
      piece = "win32";
      ++c;
    }
    if (!b_Append(output, length, &used, piece)) return nullptr;
  }
  return output;
}

const char* MakeRootedPath(const char* prefix, const char* directory) {
  std::size_t used = 0;
  g_RootedPath[0] = 0;
  if (prefix != nullptr) b_Append(g_RootedPath, sizeof g_RootedPath, &used, prefix);
  if (directory != nullptr && directory[0] != 0) {
    b_Append(g_RootedPath, sizeof g_RootedPath, &used, directory);
  } else {
    char current[sys::kMaxSystemPath];
    if (sys::b_GetCurrentFolder(current, sizeof current)) b_Append(g_RootedPath, sizeof g_RootedPath, &used, current);
  }
  b_Append(g_RootedPath, sizeof g_RootedPath, &used, "\\");
  return g_RootedPath;
}

}  // namespace Wisp
