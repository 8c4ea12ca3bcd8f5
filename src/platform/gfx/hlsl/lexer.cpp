/*
 * Turns shader text into tokens one call at a time. The constructor cuts the text at a NUL and
 * takes out backslash line joins; each Next call then skips blanks and comments, picks a token
 * class from the first character and returns a view of the text it consumed. Once built, a lexer
 * moves only through Advance, which checks the sorted splice offsets so that locations still name
 * the lines of the unjoined text. Flags for the coming token collect in pendingFlags_ until Make
 * hands them over.
 */
#include "platform/gfx/hlsl/lexer.h"

#include <cstring>

namespace gfx::hlsl {

// A deque does not move its elements on push_back, so views returned earlier stay valid, even for
// short strings stored inside the string object.
std::string_view TextStore::Keep(std::string text) {
  bytes_ += text.size();
  texts_.push_back(std::move(text));
  return texts_.back();
}

namespace {

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }

struct PunctEntry {
  const char* text;
  Punct punct;
};

// Longest spellings first, so the first match is the longest.
const PunctEntry kPuncts[] = {
    {"<<=", Punct::ShiftLeftAssign}, {">>=", Punct::ShiftRightAssign}, {"...", Punct::Ellipsis},
    {"##", Punct::HashHash},         {"++", Punct::PlusPlus},           {"--", Punct::MinusMinus},
    {"+=", Punct::PlusAssign},       {"-=", Punct::MinusAssign},        {"*=", Punct::StarAssign},
    {"/=", Punct::SlashAssign},      {"%=", Punct::PercentAssign},      {"<<", Punct::ShiftLeft},
    {">>", Punct::ShiftRight},       {"&=", Punct::AmpAssign},          {"|=", Punct::PipeAssign},
    {"^=", Punct::CaretAssign},      {"<=", Punct::LessEqual},          {">=", Punct::GreaterEqual},
    {"==", Punct::Equal},            {"!=", Punct::NotEqual},           {"&&", Punct::AmpAmp},
    {"||", Punct::PipePipe},         {"->", Punct::Arrow},              {"::", Punct::ColonColon},
    {"(", Punct::LParen},            {")", Punct::RParen},              {"[", Punct::LBracket},
    {"]", Punct::RBracket},          {"{", Punct::LBrace},              {"}", Punct::RBrace},
    {";", Punct::Semicolon},         {",", Punct::Comma},               {".", Punct::Dot},
    {":", Punct::Colon},             {"?", Punct::Question},            {"~", Punct::Tilde},
    {"!", Punct::Not},               {"+", Punct::Plus},                {"-", Punct::Minus},
    {"*", Punct::Star},              {"/", Punct::Slash},               {"%", Punct::Percent},
    {"<", Punct::Less},              {">", Punct::Greater},             {"=", Punct::Assign},
    {"&", Punct::Amp},               {"|", Punct::Pipe},                {"^", Punct::Caret},
    {"#", Punct::Hash},
};

}  // namespace

// Suffix letters go first, then the prefix picks the base: "0x1Fu" gives 31, "017" gives 15. *out
// is written only on success.
bool ParseIntegerLiteral(std::string_view s, u64* out) {
  while (!s.empty() && (s.back() == 'u' || s.back() == 'U' || s.back() == 'l' || s.back() == 'L')) s.remove_suffix(1);
  if (s.empty()) return false;
  u32 base = 10;
  size_t i = 0;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    i = 2;
  } else if (s.size() > 1 && s[0] == '0') {
    base = 8;
    i = 1;
  }
  u64 v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    // 99 is above every base, so a character that is no digit fails the check below.
    u32 d = 99;
    if (c >= '0' && c <= '9') d = static_cast<u32>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<u32>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<u32>(c - 'A' + 10);
    // Tests for overflow before it can wrap. In decimal, v = 1844674407370955161 still accepts the
    // digit 5 (the largest u64) but refuses 6.
    if (d >= base || v > (~0ull - d) / base) return false;
    v = v * base + d;
  }
  *out = v;
  return true;
}

std::string_view PunctText(Punct p) {
  for (const PunctEntry& e : kPuncts)
    if (e.punct == p) return e.text;
  return "";
}

Lexer::Lexer(std::string_view text, u16 file, TextStore& store, Diagnostics& diags)
    : file_(file), store_(store), diags_(diags) {
  if (const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size()))
    text = text.substr(0, static_cast<const char*>(nul) - text.data());
  // Join lines that end in a backslash; remember where, to keep line numbers.
  if (text.find("\\\n") == std::string_view::npos && text.find("\\\r\n") == std::string_view::npos) {
    text_ = text;
    return;
  }
  std::string joined;
  joined.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      // The offset is that of the character after the join: "ab", backslash, line end, "cd"
      // becomes "abcd" with a splice at 2. Joins in a row record the same offset.
      splices_.push_back(static_cast<u32>(joined.size()));
      i += 1;
    } else if (text[i] == '\\' && i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
      splices_.push_back(static_cast<u32>(joined.size()));
      i += 2;
    } else {
      joined += text[i];
    }
  }
  text_ = store_.Keep(std::move(joined));
  // Advance looks at splices only after moving, so joins before the first character must be
  // counted here.
  while (nextSplice_ < splices_.size() && splices_[nextSplice_] == 0) {
    ++line_;
    ++nextSplice_;
  }
}

void Lexer::Advance(u32 count) {
  for (u32 i = 0; i < count && pos_ < text_.size(); ++i) {
    const char c = text_[pos_];
    // "\r\n" counts as one line end: the '\r' only moves the column and the '\n' starts the line.
    if (c == '\n' || (c == '\r' && At(pos_ + 1) != '\n')) {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++pos_;
    while (nextSplice_ < splices_.size() && splices_[nextSplice_] == pos_) {
      ++line_;
      column_ = 1;
      ++nextSplice_;
    }
  }
}

void Lexer::SkipBlank() {
  for (;;) {
    const char c = At(pos_);
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
      Advance(1);
      pendingFlags_ |= kLeadingSpace;
    } else if (c == '/' && At(pos_ + 1) == '/') {
      while (pos_ < text_.size() && At(pos_) != '\n' && At(pos_) != '\r') Advance(1);
      pendingFlags_ |= kLeadingSpace;
    } else if (c == '/' && At(pos_ + 1) == '*') {
      // Saved before the scan so that the error points at the opening of the comment, not at the
      // end of the text.
      const Location start{file_, line_, column_};
      Advance(2);
      for (;;) {
        if (pos_ >= text_.size()) {
          diags_.Error(Code::UnterminatedText, start, "unterminated comment");
          break;
        }
        if (At(pos_) == '*' && At(pos_ + 1) == '/') {
          Advance(2);
          break;
        }
        Advance(1);
      }
      pendingFlags_ |= kLeadingSpace;
    } else {
      return;
    }
  }
}

// Call this after advancing past the token, since the text runs from `start` to pos_. It also
// clears the pending flags.
Token Lexer::Make(TokKind kind, u32 start, Location where) {
  Token t;
  t.kind = kind;
  t.where = where;
  t.flags = pendingFlags_;
  pendingFlags_ = 0;
  t.text = text_.substr(start, pos_ - start);
  return t;
}

Token Lexer::LexPunct(u32 start, Location where) {
  for (const PunctEntry& e : kPuncts) {
    const size_t n = std::strlen(e.text);
    // compare() clamps at the end of the text, so a spelling longer than what is left cannot
    // match.
    if (text_.compare(start, n, e.text) == 0) {
      Advance(static_cast<u32>(n));
      Token t = Make(TokKind::Punct, start, where);
      t.punct = e.punct;
      return t;
    }
  }
  // Consuming one character guarantees progress on input that starts no token.
  Advance(1);
  Token t = Make(TokKind::Invalid, start, where);
  t.error = Code::Syntax;
  return t;
}

Token Lexer::Next() {
  SkipBlank();
  const u32 start = pos_;
  const Location where{file_, line_, column_};
  const char c = At(pos_);
  if (pos_ >= text_.size()) {
    Token t = Make(TokKind::End, start, where);
    return t;
  }
  if (c == '\n' || c == '\r') {
    Advance(c == '\r' && At(pos_ + 1) == '\n' ? 2 : 1);
    Token t = Make(TokKind::Newline, start, where);
    // Set after Make, which would otherwise clear it; the first token of the next line receives
    // it.
    pendingFlags_ = kLineStart;
    return t;
  }
  if (IsIdentStart(c)) {
    while (IsIdentChar(At(pos_))) Advance(1);
    return Make(TokKind::Identifier, start, where);
  }
  if (IsDigit(c) || (c == '.' && IsDigit(At(pos_ + 1)))) {
    Advance(1);
    for (;;) {
      const char d = At(pos_);
      // A sign after an e stays in the number, so "1e-3" is one token. The scan is loose; the
      // spelling is checked when the number is converted.
      if ((d == '+' || d == '-') && (At(pos_ - 1) == 'e' || At(pos_ - 1) == 'E')) {
        Advance(1);
      } else if (IsIdentChar(d) || d == '.') {
        Advance(1);
      } else {
        break;
      }
    }
    return Make(TokKind::Number, start, where);
  }
  if (c == '"') {
    Advance(1);
    for (;;) {
      const char d = At(pos_);
      if (pos_ >= text_.size() || d == '\n' || d == '\r') {
        Token t = Make(TokKind::Invalid, start, where);
        t.error = Code::UnterminatedText;
        return t;
      }
      Advance(1);
      if (d == '"') break;
      // An escaped character is skipped with its backslash, so \" does not end the string. A line
      // end is left for the check above.
      if (d == '\\' && pos_ < text_.size() && At(pos_) != '\n' && At(pos_) != '\r') Advance(1);
    }
    return Make(TokKind::String, start, where);
  }
  return LexPunct(start, where);
}

// Must run before Next reads the '<' as punctuation.
bool Lexer::HeaderName(std::string_view* name, Location* where) {
  SkipBlank();
  if (At(pos_) != '<') return false;
  *where = Location{file_, line_, column_};
  Advance(1);
  const u32 start = pos_;
  while (pos_ < text_.size() && At(pos_) != '>' && At(pos_) != '\n' && At(pos_) != '\r') Advance(1);
  if (At(pos_) != '>') {
    *name = std::string_view();
    return true;  // an unterminated <name>: the caller reports it
  }
  *name = text_.substr(start, pos_ - start);
  Advance(1);
  pendingFlags_ = 0;
  // An empty <> yields a view into the text, while the unterminated case yields a null view.
  if (name->empty()) *name = text_.substr(start, 0);
  return true;
}

// "<<" pasted to "=" passes; "+-" fails because the first token ends at 1 of 2 characters. Errors
// go to a local Diagnostics, so a failed attempt reports nothing.
bool Lexer::LexSingle(std::string_view text, Location where, TextStore& store, Token* out) {
  Diagnostics quiet;
  const std::string_view kept = store.Keep(std::string(text));
  Lexer lexer(kept, where.file, store, quiet);
  Token t = lexer.Next();
  if (t.kind == TokKind::End || t.kind == TokKind::Newline || t.kind == TokKind::Invalid || t.flags & kLeadingSpace)
    return false;
  if (lexer.pos_ != kept.size() || quiet.HasErrors()) return false;
  t.where = where;
  t.flags = 0;
  *out = t;
  return true;
}

}  // namespace gfx::hlsl
