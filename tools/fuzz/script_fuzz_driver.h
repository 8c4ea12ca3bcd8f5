// Runs the node-stream tools over one input, for fuzzing (the test suite and
// the libFuzzer targets share it). The dispatch table must be registered.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scriptfuzz {

// The input as little-endian words: disassembled, assembled back (the words
// must come back unchanged) and verified. 0, or 1 when the round trip failed.
int RunStream(const uint8_t* data, size_t size);
// The input as text: assembled (refusals are fine); every stream it gives
// is disassembled and assembled back unchanged. 0, or 1 when that failed.
int RunText(const uint8_t* data, size_t size);

}  // namespace scriptfuzz
