// The container of a shader function: a stream of 32-bit tokens that starts
// with the version token of its stage (vs_3_0 0xFFFE0300, ps_3_0 0xFFFF0300)
// and ends with the end token 0x0000FFFF. Between them, each instruction
// token gives in bits 24-27 the number of tokens that follow it, and comment
// tokens (opcode 0xFFFE) their length in bits 16-30.
//
// This is the check a shader gets at creation until the full validator
// exists: the version, instruction tokens whose counts stay inside the
// function, and the exact end token.
#pragma once

#include "platform/sys/types.h"

namespace gfx::detail {

inline constexpr u32 kVertexShaderVersion = 0xFFFE0300u;
inline constexpr u32 kPixelShaderVersion = 0xFFFF0300u;
inline constexpr u32 kShaderEndToken = 0x0000FFFFu;
// Longest function accepted, in tokens (1 MiB).
inline constexpr u32 kMaxShaderTokens = 1u << 18;

// The length of a function in tokens, the end token included, or 0 when it
// is not well formed. Reads only tokens [0, maxTokens) and none after the
// end token.
u32 u32_ShaderFunctionTokens(const u32* tokens, u32 maxTokens, bool vertex);

}  // namespace gfx::detail
