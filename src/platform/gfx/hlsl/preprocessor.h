// The preprocessor: object-like and function-like macros (with '#' and '##'),
// conditionals, #error, and #include through the caller's include handler.
// Include names are checked before the handler is asked: absolute names,
// drive letters, '..' components and control characters are refused, as is a
// name already being included (a cycle) and a depth over 32.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/hlsl/compile_types.h"
#include "platform/gfx/hlsl/diagnostics.h"
#include "platform/gfx/hlsl/lexer.h"
#include "platform/gfx/hlsl/token.h"

namespace gfx::hlsl {

struct PreprocessLimits {
  static constexpr u32 kMaxIncludeDepth = 32;
  static constexpr u32 kMaxMacros = 4096;
  static constexpr u64 kMaxExpandedBytes = 16u << 20;  // spellings and one separator each
  static constexpr u64 kMaxTokens = 1u << 21;          // tokens out of the preprocessor, or made by expansion
  static constexpr u32 kMaxNesting = 64;  // macro calls inside arguments, #if parentheses
};

// Why an include name is refused before the handler is asked (null: it is not).
const char* IncludeNameProblem(std::string_view name);

// Preprocesses `text` into the token stream the parser reads; the last token
// is End. Tokens point into `text` and `store`, which must outlive them. Macros of the
// list are defined first, in list order; nothing else is predefined. Returns
// false when an error was reported.
bool Preprocess(std::string_view text, const x::Macro* macros, x::Include* include, TextStore& store,
                Diagnostics& diags, std::vector<Token>* out);

// The tokens as text, separated by single spaces (for tools and tests).
std::string TokensToText(const std::vector<Token>& tokens);

}  // namespace gfx::hlsl
