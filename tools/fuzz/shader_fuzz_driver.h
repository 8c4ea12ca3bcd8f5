// Runs the shader bytecode validator and decoder over one input, and for
// functions it accepts the disassembler, input reflection and the
// interpreter, for fuzzing. A refused function must be a clean refusal; the
// sanitizers report anything else.
//
// Input: the function's tokens, little-endian (a trailing partial token is
// dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shaderfuzz {

// Returns true when the validator accepted the function.
bool ExerciseBytecode(const uint8_t* data, size_t size);

}  // namespace shaderfuzz
