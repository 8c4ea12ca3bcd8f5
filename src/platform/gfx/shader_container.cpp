#include "platform/gfx/shader_container.h"

namespace gfx::detail {

u32 u32_ShaderFunctionTokens(const u32* tokens, u32 maxTokens, bool vertex) {
  if (tokens == nullptr || maxTokens < 2) return 0;
  if (tokens[0] != (vertex ? kVertexShaderVersion : kPixelShaderVersion)) return 0;
  u32 at = 1;
  while (at < maxTokens) {
    const u32 token = tokens[at];
    if (token == kShaderEndToken) return at + 1;
    const u32 opcode = token & 0xFFFFu;
    if (opcode == 0xFFFFu) return 0;  // an end token with other bits set
    u32 following;
    if (opcode == 0xFFFEu) {
      following = (token >> 16) & 0x7FFFu;
    } else {
      // Bit 31 marks parameter tokens; an instruction token never has it.
      if ((token & 0x80000000u) != 0) return 0;
      following = (token >> 24) & 0xFu;
    }
    // The end token must still follow.
    if (following >= maxTokens - at - 1) return 0;
    at += 1 + following;
  }
  return 0;
}

}  // namespace gfx::detail
