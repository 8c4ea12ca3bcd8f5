// Splits shader text into tokens: comments become white space, a backslash
// at the end of a line joins it with the next, and line ends are tokens of
// their own so that the preprocessor can find its directives.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/hlsl/diagnostics.h"
#include "platform/gfx/hlsl/token.h"

namespace gfx::hlsl {

// Owns spellings that do not lie in a source text (pasted and stringized
// tokens, tokens that a joined line splits) and the texts themselves.
class TextStore {
 public:
  std::string_view Keep(std::string text);
  u64 Bytes() const { return bytes_; }

 private:
  std::deque<std::string> texts_;
  u64 bytes_ = 0;
};

// Reads a C integer literal (decimal, 0x hexadecimal or 0 octal, with u and l
// suffixes). False when the text is not one or its value needs over 64 bits.
bool ParseIntegerLiteral(std::string_view text, u64* value);

class Lexer {
 public:
  // The text ends at `text.size()` or at its first NUL. Unterminated block
  // comments are reported to `diags` at once (they hide the rest of the file);
  // other bad text becomes Invalid tokens, reported when they are used.
  Lexer(std::string_view text, u16 file, TextStore& store, Diagnostics& diags);

  Token Next();

  // After "#include": reads a <name> header name when one follows on this line.
  // Returns false (and reads nothing) when the next character is not '<'.
  bool HeaderName(std::string_view* name, Location* where);

  // Lexes one whole token from `text` (for '##'): true when the text is
  // exactly one token, which is returned in *out (spelling kept in `store`).
  static bool LexSingle(std::string_view text, Location where, TextStore& store, Token* out);

 private:
  struct Splice {
    u32 offset;   // offset in the joined text where a line was joined
  };

  char At(u32 pos) const { return pos < text_.size() ? text_[pos] : '\0'; }
  void Advance(u32 count);
  void SkipBlank();
  Token Make(TokKind kind, u32 start, Location where);
  Token LexPunct(u32 start, Location where);

  std::string_view text_;
  std::vector<u32> splices_;  // sorted offsets (in text_) where a joined line ends
  u32 nextSplice_ = 0;
  u32 pos_ = 0;
  u32 line_ = 1;
  u32 column_ = 1;
  u16 file_;
  u8 pendingFlags_ = kLineStart;
  TextStore& store_;
  Diagnostics& diags_;
};

}  // namespace gfx::hlsl
