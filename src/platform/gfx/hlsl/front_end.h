// The shader-language front end as one object: preprocess, parse and analyse
// a text, then analyse entry points of it. Everything it returns (tokens,
// syntax tree, entry information) lives as long as the object.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/hlsl/ast.h"
#include "platform/gfx/hlsl/compile_types.h"
#include "platform/gfx/hlsl/diagnostics.h"
#include "platform/gfx/hlsl/lexer.h"
#include "platform/gfx/hlsl/sema.h"
#include "platform/gfx/hlsl/token.h"

namespace gfx::hlsl {

class FrontEnd {
 public:
  FrontEnd() = default;
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  // Preprocesses (macros of the list first, includes through the handler),
  // parses and analyses `text`. Flags: 0x8 packs matrices by rows unless
  // declared column_major, 0x10 (the default) by columns; others are ignored.
  // Call once per object. Returns false when an error was reported.
  bool Parse(std::string_view text, const x::Macro* macros, x::Include* include, u32 flags);

  // Checks one entry point for a profile ("vs_3_0", "ps_2_0", ...). Null when
  // Parse failed or the entry has errors.
  const EntryInfo* AnalyzeEntry(std::string_view entry, std::string_view profile);

  const std::vector<Token>& Tokens() const { return tokens_; }
  TranslationUnit& Unit() { return unit_; }
  const Diagnostics& Diags() const { return diags_; }
  // For the stages after analysis (code generation) to report into.
  Diagnostics& Diags() { return diags_; }
  // The diagnostics as text, one line each.
  std::string Messages() const { return diags_.Text(); }

 private:
  TextStore store_;
  Diagnostics diags_;
  std::vector<Token> tokens_;
  TranslationUnit unit_;
  std::deque<EntryInfo> entries_;
  bool parsed_ = false;
};

}  // namespace gfx::hlsl
