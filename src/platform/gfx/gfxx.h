// The graphics device's compiler interface (namespace gfx::x): shader
// compilation from our shader language into the device's bytecode,
// disassembly, input reflection and the buffers they hand out. Effects and
// the plane transform join this header later.
#pragma once

#include "platform/gfx/gfx.h"
#include "platform/gfx/hlsl/compile_types.h"

namespace gfx::x {

// A block of bytes handed out by the calls below; Release frees it.
class Buffer : public Object {
 public:
  virtual void* GetBufferPointer() = 0;
  virtual u32 GetBufferSize() = 0;
};

// A buffer of `bytes` zero bytes.
Result CreateBuffer(u32 bytes, Buffer** buffer);

// Compile flags: matrices packed by rows (0x8) or by columns (0x10, the
// default); every other bit (0x8000 optimisation level 3 among them) is
// accepted and ignored, so the output stays one function of the input.
inline constexpr u32 kCompilePackRowMajor = 0x8;
inline constexpr u32 kCompilePackColumnMajor = 0x10;
inline constexpr u32 kCompileOptimizationLevel3 = 0x8000;

// Compiles `entry` of `text` (`length` bytes) for `profile` (vs_3_0, ps_3_0;
// 2_0, 2_a and 2_b compile to the 3_0 model). `macros` ends with {null, null}
// and may be null; `include` may be null (then #include fails). Ok: `code`
// holds the function and `errors` the warnings, if any (else null). Fail:
// `code` is null and `errors` holds the diagnostics, one per line
// ("\memory(LINE,COL): error X####: message"), NUL-terminated.
// `constantTable` must be null. The output is the same for the same input.
Result CompileShader(const char* text, u32 length, const Macro* macros, Include* include, const char* entry,
                     const char* profile, u32 flags, Buffer** code, Buffer** errors, void* constantTable);

// The function as text (see docs/shader-language.md, "Bytecode"), NUL-
// terminated. `colour` and `comments` are ignored.
Result DisassembleShader(const u32* function, bool colour, const char* comments, Buffer** text);

struct Semantic {
  u32 Usage;
  u32 UsageIndex;
};
inline constexpr u32 kMaxSemantics = 64;

// The (usage, index) pairs of the function's input declarations in token
// order (vPos and vFace left out), at most 64. `semantics` may be null; then
// only the count is given.
Result GetShaderInputSemantics(const u32* function, Semantic* semantics, u32* count);

}  // namespace gfx::x
