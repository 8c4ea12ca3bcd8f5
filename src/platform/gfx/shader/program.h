// A validated shader function decoded into an internal program, once, at
// shader creation: the interpreter runs it without re-reading tokens.
#pragma once

#include <string>
#include <vector>

#include "platform/gfx/shader/bytecode.h"

namespace gfx::shader {

struct Source {
  RegType type = RegType::Temp;
  u16 number = 0;
  u8 swizzle = kSwizzleIdentity;
  u8 modifier = kModNone;
  bool relative = false;  // number + a0.x (vertex constants only)
  u8 relComponent = 0;    // component of a0 used
};

struct Dest {
  RegType type = RegType::Temp;
  u16 number = 0;
  u8 mask = 0xF;
  bool saturate = false;
};

struct Instruction {
  Op op = Op::Mov;
  u8 control = 0;
  u8 sourceCount = 0;
  bool hasDest = false;
  Dest dest;
  Source src[4];
  u32 jump = 0;  // if: index of its else (or endif); else: index of its endif
};

// An input or output declaration of v/o registers (usage and index), or of a
// misc register.
struct Declaration {
  RegType type = RegType::Input;
  u16 number = 0;
  u8 mask = 0xF;
  u8 usage = 0;
  u8 usageIndex = 0;
};

struct Literal {
  u16 number = 0;
  f32 value[4] = {};
};

struct Program {
  bool vertex = true;
  std::vector<Declaration> inputs;   // v registers (and vPos / vFace for pixel shaders)
  std::vector<Declaration> outputs;  // vertex o registers
  u8 samplerTypes[kPixelSamplers] = {};  // texture type per declared sampler, 0 when not declared
  std::vector<Literal> literals;     // def
  std::vector<Instruction> code;     // without dcl and def
  u32 tokenCount = 0;                // of the function, end token included
  std::vector<u32> function;         // its tokens (the key of compiled code)
  u32 usedBools = 0;                 // b registers an `if` reads
  u32 colorOutputs = 0;              // oCn written (bit n)
  bool writesDepth = false;
  bool usesKill = false;
  u32 tempCount = 0;                 // highest temp register used + 1
};

// Checks a function read from `tokens` (at most `maxTokens` tokens; the end
// token must lie within them) and decodes it. On a fault returns false and
// says why in `error` (when not null).
bool Validate(const u32* tokens, u32 maxTokens, Program* program, std::string* error);

// The number of tokens of a function, end token included, or 0 when it is
// not a well-formed token stream (only counts and the end token are checked).
u32 FunctionTokens(const u32* tokens, u32 maxTokens);

// Input semantics of a function (usage, index) in token order: v registers
// of a vertex shader, v registers of a pixel shader (vPos and vFace left
// out). At most `capacity` are written to `out` (may be null); returns how
// many there are, or -1 when the tokens are not a valid function.
struct InputSemantic {
  u32 usage;
  u32 usageIndex;
};
i32 InputSemantics(const u32* tokens, u32 maxTokens, InputSemantic* out, u32 capacity);

// The function as text, one statement per line (see docs/shader-language.md);
// false when the tokens are not a valid function.
bool Disassemble(const u32* tokens, u32 maxTokens, std::string* text);

}  // namespace gfx::shader
