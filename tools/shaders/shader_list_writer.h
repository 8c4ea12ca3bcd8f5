// Writer of the precompiled shader-list form (little-endian): a u16 mode
// (0 single-shader form, else permutation form), the techniques, then the
// parameters. Strings are a u16 length and the characters with their NUL.
// Effect resources carry the block; tests and fuzz seeds make it here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/sys/types.h"

namespace shaderlist {

using Code = std::vector<u8>;

struct Technique {
  std::string name;
  // Permutation form: switch names and 2^n permutations of each kind
  // (empty code: no shader).
  std::vector<std::string> vertexSwitches, pixelSwitches;
  std::vector<Code> vertex, pixel;
  // Single-shader form: entries of {vertex code, pixel code}.
  std::vector<std::pair<Code, Code>> entries;
};

struct Param {
  std::string name;
  std::string text;  // empty: written as length 0 without bytes
  u16 reg = 0xFFFF;
};

// The block; `permutations` picks the form (mode 1 or 0).
std::vector<u8> Write(bool permutations, const std::vector<Technique>& techniques, const std::vector<Param>& params);

}  // namespace shaderlist
