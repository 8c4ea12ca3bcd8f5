/*
 * Serves includes from a map of names to texts, filled one by one or from a folder, and counts the
 * opens not yet closed.
 */
#include "shaders/memory_include.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace shadertools {

// Hands out pointers into the stored text, so that entry must stay unchanged while the include is
// in use.
i32 MemoryInclude::Open(gfx::x::IncludeType, const char* name, const void*, const void** data, u32* bytes) {
  // Recorded before the lookup, so refused names are listed too.
  opened_.emplace_back(name);
  auto it = files_.find(name);
  if (it == files_.end()) return 1;  // any result but 0 refuses the include
  *data = it->second.data();
  *bytes = static_cast<u32>(it->second.size());
  ++open_;
  return 0;
}

i32 MemoryInclude::Close(const void*) {
  if (open_) --open_;
  return 0;
}

bool MemoryInclude::AddFolder(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path base(folder);
  if (!std::filesystem::is_directory(base, error)) return false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(base, error)) {
    std::string body;
    if (entry.is_regular_file() && ReadWholeFile(entry.path().string(), &body))
      Add(entry.path().lexically_relative(base).generic_string(), std::move(body));
  }
  return !error;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // An empty file sets only the fail bit of s, which is not tested, so it gives an empty text and
  // true.
  s << in.rdbuf();
  *text = s.str();
  return true;
}

}  // namespace shadertools
