// Runs the shader front end over one input through every path (preprocess,
// parse, analyse, every function as a vertex and a pixel entry, every pass
// of every technique, diagnostics text) and the shader lint over the same
// text, for fuzzing. Every failure must be a clean diagnostic; the sanitizers
// report anything else.
//
// Input: the text to compile, optionally followed by include files, each
// after a '\x01' byte as "name\ntext".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hlslfuzz {

// Returns the number of entry points that analysed without error.
uint32_t ExerciseFrontEnd(const uint8_t* data, size_t size);

// Splits an input into its main text and its include files (name, text).
std::vector<std::pair<std::string, std::string>> SplitInput(const uint8_t* data, size_t size, std::string* text);

// Builds an input from a main text and include files.
std::string MakeInput(const std::string& text, const std::vector<std::pair<std::string, std::string>>& includes);

}  // namespace hlslfuzz
