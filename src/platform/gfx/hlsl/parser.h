// The parser: preprocessed tokens -> syntax tree, for shader and effect text
// (globals, structs, functions, techniques with passes and states, sampler
// states, annotations). It stops at the first syntax error (X3000).
#pragma once

#include <string_view>
#include <vector>

#include "platform/gfx/hlsl/ast.h"
#include "platform/gfx/hlsl/diagnostics.h"
#include "platform/gfx/hlsl/token.h"

namespace gfx::hlsl {

// Statement and expression nesting deeper than this is refused (X4550).
inline constexpr u32 kMaxParseNesting = 200;
// Expression trees deeper than this are refused (X4550): chains of operators,
// subscripts and members deepen them without nesting the parser.
inline constexpr u32 kMaxTreeDepth = 1000;

// `tokens` ends with an End token. Returns false when an error was reported.
bool Parse(const std::vector<Token>& tokens, TranslationUnit* unit, Diagnostics& diags);

// The type a built-in type name stands for (float4, half3x3, sampler2D, ...);
// Error when the name is none. Sets *unsupported for type names outside the
// language (uint, double, ...).
Type BuiltinType(std::string_view name, bool* unsupported = nullptr);

// Equal apart from the case of ASCII letters (state and enumeration names of
// effects, semantics).
bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace gfx::hlsl
