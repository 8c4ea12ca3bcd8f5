// Types that callers of the shader compiler hand to it: the macro list and
// the include handler. The compile interface (`gfx::x`) takes them as they
// are; the front end is the only code that reads them.
#pragma once

#include "platform/sys/types.h"

namespace gfx::x {

// One entry of a macro list; a list ends with an entry whose Name is null.
// A null Definition defines the macro as "1".
struct Macro {
  const char* Name;
  const char* Definition;
};

// How the include was written: "name" (local) or <name> (system).
enum IncludeType : u32 {
  IncludeLocal = 0,
  IncludeSystem = 1,
};

// Supplies the text of included files. Open returns 0 (Ok) with the file's
// data and size (null data or 0 bytes is an empty file); any other result
// refuses the include. The compiler keeps the data until it has read the whole
// file, including the files that file includes (parentData is the data of the
// including file, null for the text handed to the compiler), then calls
// Close with it.
class Include {
 public:
  virtual ~Include() = default;
  virtual i32 Open(IncludeType type, const char* name, const void* parentData, const void** data, u32* bytes) = 0;
  virtual i32 Close(const void* data) = 0;
};

}  // namespace gfx::x
