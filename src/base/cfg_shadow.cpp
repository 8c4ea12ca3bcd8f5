// Stand-in for the shadow definitions until the shadow-bigfile services
// replace it (see cfg_shadow.h).

#include "base/cfg_shadow.h"

#include <algorithm>
#include <cstring>

#include "base/cfg_text.h"

// Provides an empty set of shadow definitions and expands a leading "<$shadow$>" macro in paths.
void CFG_ReadShadowList() { CFG_FreeShadowTable(); }

void CFG_FreeShadowTable() {}

const char* CFG_pz_ExpandShadowPath(const char* path) {
  static constexpr std::size_t kPrefix = 10;  // "<$shadow$>"
  thread_local char t_az_Buffer[CFG_kExpandedSize];
  if (!path || !CFG_b_MacroTableExists()) return path;
  const char* root = CFG_pz_GetMacroValue("<$shadow$>");
  if (!root || std::strncmp(path, "<$shadow$>", kPrefix) != 0) return path;
  // Composed apart from the returned buffer, since `path` may itself be the result of an earlier
  // call.
  char expanded[CFG_kExpandedSize];
  const std::size_t rootLength = std::min(std::strlen(root), sizeof(expanded) - 1);
  std::memcpy(expanded, root, rootLength);
  // The root is capped first, so this subtraction cannot wrap: in 1024 bytes, a 1000-character
  // root leaves 23 for the rest.
  const std::size_t restLength = std::min(std::strlen(path + kPrefix), sizeof(expanded) - 1 - rootLength);
  std::memcpy(expanded + rootLength, path + kPrefix, restLength);
  expanded[rootLength + restLength] = 0;
  std::memcpy(t_az_Buffer, expanded, rootLength + restLength + 1);
  return t_az_Buffer;
}
