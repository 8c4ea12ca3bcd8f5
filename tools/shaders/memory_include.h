// An include handler over texts held in memory, for tools and tests: names
// are looked up as given (the compiler has already refused names that leave
// the shader root). It records every name it was asked to open.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/gfx/hlsl/compile_types.h"

namespace shadertools {

class MemoryInclude : public gfx::x::Include {
 public:
  void Add(std::string name, std::string text) { files_[std::move(name)] = std::move(text); }
  // Adds every regular file below `folder` under its '/'-separated name
  // relative to the folder; false when the folder cannot be read.
  bool AddFolder(const std::string& folder);

  i32 Open(gfx::x::IncludeType type, const char* name, const void* parentData, const void** data, u32* bytes) override;
  i32 Close(const void* data) override;

  const std::vector<std::string>& Opened() const { return opened_; }
  // Files opened and not closed yet.
  u32 OpenCount() const { return open_; }

 private:
  std::map<std::string, std::string> files_;
  std::vector<std::string> opened_;
  u32 open_ = 0;
};

// The whole content of a file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* text);

}  // namespace shadertools
