// Flattening of an effect for the bigfile: includes resolved, macros
// expanded and comments gone, so that the text creates the same effect
// without macros or an include handler. Every pass is compiled on a device
// that only records, so a flattened text is known to create.
#pragma once

#include <string>
#include <string_view>

#include "platform/gfx/gfxx.h"

namespace effecttools {

struct FlattenResult {
  bool ok = false;
  std::string text;      // the self-contained effect text
  std::string messages;  // the compiler's diagnostics when it failed
  u32 techniques = 0;
  u32 passes = 0;
};

// `macros` ends with {null, null} and may be null; `include` may be null.
FlattenResult FlattenEffect(std::string_view source, const gfx::x::Macro* macros, gfx::x::Include* include);

}  // namespace effecttools
