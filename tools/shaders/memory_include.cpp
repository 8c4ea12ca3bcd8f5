#include "shaders/memory_include.h"

namespace shadertools {

i32 MemoryInclude::Open(gfx::x::IncludeType, const char* name, const void*, const void** data, u32* bytes) {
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

}  // namespace shadertools
