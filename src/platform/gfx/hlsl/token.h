// Tokens of the shader language, as the lexer and the preprocessor produce
// them and the parser reads them.
#pragma once

#include <string_view>

#include "platform/gfx/hlsl/diagnostics.h"
#include "platform/sys/types.h"

namespace gfx::hlsl {

enum class TokKind : u8 {
  End,         // end of the text
  Newline,     // end of a line (the preprocessor's directives end there)
  Identifier,  // names and keywords
  Number,      // a preprocessing number: digits, letters, '_', '.', and signs after an exponent
  String,      // "..." with its quotes
  Punct,       // an operator or punctuator (see Punct)
  Invalid,     // text that is not a token; `error` says why
  Placemarker, // an empty macro argument while macros are expanded (never leaves the preprocessor)
};

enum class Punct : u8 {
  None,
  LParen, RParen, LBracket, RBracket, LBrace, RBrace,
  Semicolon, Comma, Dot, Colon, Question, Tilde,
  Not, Plus, Minus, Star, Slash, Percent, Less, Greater, Assign, Amp, Pipe, Caret,
  Hash, HashHash,
  PlusPlus, MinusMinus, PlusAssign, MinusAssign, StarAssign, SlashAssign, PercentAssign,
  ShiftLeft, ShiftRight, ShiftLeftAssign, ShiftRightAssign, AmpAssign, PipeAssign, CaretAssign,
  LessEqual, GreaterEqual, Equal, NotEqual, AmpAmp, PipePipe, Arrow, ColonColon, Ellipsis,
};

// The spelling of a punctuator.
std::string_view PunctText(Punct p);

enum TokFlags : u8 {
  kLeadingSpace = 1,  // white space or a comment stands before the token
  kLineStart = 2,     // first token of its line
  kPasteOperator = 4, // a '##' of a macro body (one that pastes)
};

struct Token {
  TokKind kind = TokKind::End;
  Punct punct = Punct::None;
  u8 flags = 0;
  Code error = Code::Syntax;  // for Invalid tokens: the diagnostic to give when the token is used
  Location where;
  std::string_view text;  // spelling; stays valid as long as the compile's text store

  bool Is(Punct p) const { return kind == TokKind::Punct && punct == p; }
  bool IsIdent(std::string_view name) const { return kind == TokKind::Identifier && text == name; }
};

}  // namespace gfx::hlsl
