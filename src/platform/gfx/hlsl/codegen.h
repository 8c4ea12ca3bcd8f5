// Code generation: turns an analysed entry point into shader bytecode.
//
// Lowering: functions are inlined; loops are unrolled (their counters are
// compile-time values in every iteration); an `if` on a uniform bool (or a
// `!`, `&&`, `||` tree of them) becomes `if bN ... else ... endif`, every
// other `if` and `?:` runs both sides and selects the results with `cmp`
// (`discard` and `clip` there kill only where the condition holds). Values
// are tracked per component, so that swizzles, members, constructors and
// transposes cost nothing, and every expression whose operands are known is
// computed at compile time with the interpreter's own arithmetic.
//
// Registers: uniforms keep their explicit bindings; the others take, in
// declaration order, the lowest free range that fits; unused ones take
// nothing. Literals go to `def` registers from c255 (vertex) or c223 (pixel)
// downward among registers the shader does not bind. Temporaries are
// allocated over the straight-line code by live ranges.
#pragma once

#include <string>
#include <vector>

#include "platform/gfx/hlsl/sema.h"

namespace gfx::hlsl {

// Where a uniform landed (for tools).
struct RegisterUse {
  std::string name;
  char registerClass = 'c';  // 'c', 'b' or 's'
  u32 first = 0;
  u32 count = 0;
};

struct GeneratedCode {
  std::vector<u32> tokens;
  std::vector<RegisterUse> registers;
  u32 instructions = 0;
  u32 temporaries = 0;
};

// Errors go to `diags` (X3512 unsupported construct, X4550 resource limit,
// X5001 too many instructions or bytes). The output depends only on the
// entry's tree: compiling the same text twice gives the same tokens.
bool GenerateCode(const EntryInfo& entry, Diagnostics& diags, GeneratedCode* out);

}  // namespace gfx::hlsl
