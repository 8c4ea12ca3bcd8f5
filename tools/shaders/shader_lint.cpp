/*
 * Checks a set of shader sources and the two global-define lists against the forms that the
 * driver's text scans can read, and gathers the breaches as findings. AddFile strips comments but
 * keeps a map back to the original offsets, so the checks can search plain text and still name the
 * right line. Run reads the define lists first, then checks each source alone, and last takes each
 * effect with its includes expanded, because the define limits hold for that whole text. On
 * request it also parses the headers and compiles the effects. LintFolder feeds a directory
 * through this path.
 */
#include "shaders/shader_lint.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/gfx/hlsl/codegen.h"
#include "platform/gfx/hlsl/front_end.h"
#include "platform/gfx/hlsl/preprocessor.h"
#include "shaders/memory_include.h"

namespace shaderlint {

namespace {

constexpr size_t kNpos = std::string::npos;
// Expand tests this 16 MiB bound before it enters an include, against the text gathered so far at
// its own level, so it limits growth and is not an exact maximum.
constexpr size_t kMaxExpanded = 16u << 20;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

// The characters that end names in the driver's scans.
bool IsDelimiter(char c) {
  // Not the opposite of IsIdentChar: '=', ':' and '&' are neither name characters nor delimiters.
  // OwnDefines therefore reads FOO==1 as one word, and LintTechniques reports a name glued to such
  // a character.
  return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '(' || c == ')' || c == ',' ||
         c == ';' || c == '{' || c == '}';
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Makes source text fit for a message: at most 60 bytes, with control bytes and bytes from 0x7F up
// shown as '?'. The casts keep a signed char from comparing as negative.
std::string Shown(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 60)) out += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) ? '?' : c;
  return out;
}

// Whether the word at [pos, pos + n) stands alone (no name characters around it).
bool WholeWord(std::string_view text, size_t pos, size_t n) {
  return (pos == 0 || !IsIdentChar(text[pos - 1])) && (pos + n >= text.size() || !IsIdentChar(text[pos + n]));
}

size_t LineStart(std::string_view text, size_t pos) {
  // The search starts before pos, so a position on a newline belongs to the line that this newline
  // ends. In "ab\ncd" position 4 finds the newline at 2 and gives 3, while position 2 gives 0.
  const size_t nl = text.rfind('\n', pos == 0 ? 0 : pos - 1);
  return pos == 0 ? 0 : (nl == kNpos ? 0 : nl + 1);
}

size_t LineEnd(std::string_view text, size_t pos) {
  const size_t nl = text.find('\n', pos);
  return nl == kNpos ? text.size() : nl;
}

// Also drops '\r', so lines cut at '\n' compare alike with either line ending.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A small reader for the exact line forms the rules ask for.
struct Cursor {
  // Each step skips blanks and tabs first but no newline. A step that does not match may still
  // have moved i past the blanks, which does not disturb the next attempt.
  std::string_view s;
  // Must not lie beyond s.size(), since compare and substr throw there.
  size_t i = 0;

  void Spaces() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool Char(char c) {
    Spaces();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Matches whole words only, so compile is not found in compilevs_3_0.
  bool Word(std::string_view w) {
    Spaces();
    if (s.compare(i, w.size(), w) == 0 && WholeWord(s, i, w.size())) {
      i += w.size();
      return true;
    }
    return false;
  }
  // Gives an empty view when no letter or '_' stands here; the checks take that as the failure.
  std::string_view Ident() {
    Spaces();
    const size_t start = i;
    if (i < s.size() && (IsLetter(s[i]) || s[i] == '_'))
      while (i < s.size() && IsIdentChar(s[i])) ++i;
    return s.substr(start, i - start);
  }
  // A number that runs into a name character is refused: 0x10 stops at the x and gives an empty
  // view, so only decimal literals pass.
  std::string_view Digits() {
    Spaces();
    const size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return (i < s.size() && IsIdentChar(s[i])) ? std::string_view() : s.substr(start, i - start);
  }
  bool End() {
    Spaces();
    return i >= s.size();
  }
};

// Expects digits only. Nine of them stay far below the u64 limit; a longer string gives the
// largest u64, even when it has leading zeros.
u64 Decimal(std::string_view d) {
  u64 v = 0;
  for (char c : d.substr(0, 9)) v = v * 10 + static_cast<u64>(c - '0');
  return d.size() > 9 ? ~0ull : v;
}

bool HasDigit(std::string_view s) { return std::any_of(s.begin(), s.end(), IsDigit); }

// All occurrences of `word` in text (as a substring).
std::vector<size_t> Occurrences(std::string_view text, std::string_view word) {
  // Moves on by one character, so the positions ascend and include matches inside longer words;
  // callers that need whole words filter with WholeWord.
  std::vector<size_t> found;
  for (size_t p = text.find(word); p != kNpos; p = text.find(word, p + 1)) found.push_back(p);
  return found;
}

const char* const kDirectives[] = {"define", "undef", "if", "ifdef", "ifndef", "elif", "else", "endif", "include"};

// The words the driver's define scan never takes for defines.
const char* const kScanSkips[] = {"ifdef",  "ifndef", "define", "elif",  "defined", "undef", "endif",      "else",
                                  "if",     "start",  "index",  "name",  "_PS3",    "_XBOX", "_PC_", "__cplusplus"};

// One reading of a declaration by ScanBools. The same macro can appear in several of them, once
// for each bool that led to it.
struct BoolDecl {
  std::string name;
  size_t pos;      // of the macro or "bool"
  size_t boolPos;  // of the word bool
  bool plain;
  bool onLine;     // the macro the scan finds stands on the line of the "bool"
};

// What the driver's boolean-constant scan reads in a text.
std::vector<BoolDecl> ScanBools(std::string_view text) {
  std::vector<BoolDecl> decls;
  // The macros are searched from the start of the bool's line but with no end at that line, so a
  // bool can be paired with a declaration further down; onLine records whether that happened.
  for (size_t pos : Occurrences(text, "bool")) {
    const size_t ls = LineStart(text, pos), le = LineEnd(text, pos);
    const size_t a = text.find("M_DECL_ARRBCONST", ls);
    const size_t b = text.find("M_DECL_BCONST", ls);
    const size_t semi = text.find(';', pos);
    const size_t reg = text.find("register", pos);
    BoolDecl d;
    d.boolPos = pos;
    d.plain = false;
    // When both macros lie ahead, the array form wins if it is nearer, whatever the semicolon;
    // alone, it must come before the next ';'. kNpos is the largest value, so a missing semicolon
    // excludes nothing.
    if (a != kNpos && (b != kNpos ? a < b : a < semi)) {
      // The array form has its name after the first comma: M_DECL_ARRBCONST(bool, name, first,
      // count).
      const size_t comma = text.find(',', a);
      Cursor c{text, comma == kNpos ? text.size() : comma + 1};
      d.name = std::string(c.Ident());
      d.pos = a;
      d.onLine = a < le;
    } else if (b != kNpos && b < semi) {
      // Here the stage comes before the name, which follows the second comma and runs up to a
      // blank or comma, so it may hold characters that no identifier has.
      size_t comma = text.find(',', b);
      if (comma != kNpos) comma = text.find(',', comma + 1);
      size_t i = comma == kNpos ? text.size() : comma + 1;
      while (i < text.size() && text[i] == ' ') ++i;
      const size_t start = i;
      while (i < text.size() && text[i] != ' ' && text[i] != ',') ++i;
      d.name = std::string(text.substr(start, i - start));
      d.pos = b;
      d.onLine = b < le;
    } else if (reg != kNpos && reg < semi) {
      Cursor c{text, pos + 4};
      d.name = std::string(c.Ident());
      d.pos = pos;
      d.plain = true;
      d.onLine = true;
    } else {
      // No declaration was found for this bool, as with an ordinary local variable.
      continue;
    }
    decls.push_back(d);
  }
  return decls;
}

}  // namespace

std::string FormatFinding(const Finding& f) {
  return f.file + (f.line ? ":" + std::to_string(f.line) : "") + ": [" + f.rule + "] " + f.message;
}

std::string StripComments(const std::string& text, std::vector<u32>* origin, size_t* unterminated) {
  std::string out;
  out.reserve(text.size());
  origin->clear();
  origin->reserve(text.size());
  *unterminated = kNpos;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      // Everything from the open comment on is dropped, and its offset in the original text is
      // handed back for the finding.
      if (end == kNpos) {
        *unterminated = i;
        break;
      }
      i = end + 2;
    } else if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    } else {
      out += text[i];
      origin->push_back(static_cast<u32>(i));
      ++i;
    }
  }
  return out;
}

u32 Linter::Source::LineAt(size_t textOffset) const {
  return static_cast<u32>(1 + (std::lower_bound(newlines.begin(), newlines.end(), textOffset) - newlines.begin()));
}

// The extension is compared without regard to case, so A.FX is still checked as a source.
// Everything else goes to others_, where Run looks for the define lists. A name added again
// replaces the earlier text.
void Linter::AddFile(std::string name, std::string text) {
  if (EndsWith(Lower(name), ".fx") || EndsWith(Lower(name), ".fxh")) {
    Source s;
    s.text = std::move(text);
    s.stripped = StripComments(s.text, &s.origin, &s.unterminatedComment);
    // These are offsets in the original text, not the stripped one; LineAt expects the same.
    for (size_t i = 0; i < s.text.size(); ++i)
      if (s.text[i] == '\n') s.newlines.push_back(static_cast<u32>(i));
    sources_[std::move(name)] = std::move(s);
  } else {
    others_[std::move(name)] = std::move(text);
  }
}

// Takes an offset in the stripped text and maps it back through origin; one at or behind the end
// falls on the end of the original. Without a source the finding names only the file.
void Linter::Add(std::vector<Finding>* out, const std::string& file, const Source* s, size_t offset, std::string rule,
                 std::string message) const {
  Finding f;
  f.file = file;
  if (s) f.line = s->LineAt(offset < s->origin.size() ? s->origin[offset] : s->text.size());
  f.rule = std::move(rule);
  f.message = std::move(message);
  out->push_back(std::move(f));
}

// For offsets that are already in the original text, such as that of an unterminated comment,
// which has no counterpart in the stripped text.
void Linter::AddAt(std::vector<Finding>* out, const std::string& file, const Source& s, size_t textOffset,
                   std::string rule, std::string message) const {
  out->push_back({file, s.LineAt(textOffset), std::move(rule), std::move(message)});
}

std::vector<Finding> Linter::Run(bool compile) {
  std::vector<Finding> out;
  // A second Run starts from empty tables; otherwise each define would be reported as listed
  // twice.
  vsDefines_.clear();
  psDefines_.clear();
  for (const auto& [name, text] : others_) {
    LintName(name, &out);
    if (name == "VS_defines.txt") LintDefinesFile(name, &vsDefines_, &out);
    if (name == "PS_defines.txt") LintDefinesFile(name, &psDefines_, &out);
  }
  // The lists must agree on name and mask together. A 0x00010000 against A 0x00020000 meets the
  // first test, against B 0x00010000 the second. A define that stands in one list only is accepted
  // if the other does not use its mask.
  for (const Define& v : vsDefines_) {
    for (const Define& p : psDefines_) {
      if (v.name == p.name && v.mask != p.mask)
        Add(&out, "PS_defines.txt", nullptr, 0, "defines", v.name + " has another mask than in VS_defines.txt");
      if (v.name != p.name && v.mask == p.mask)
        Add(&out, "PS_defines.txt", nullptr, 0, "defines", p.name + " has the mask of " + v.name + " in VS_defines.txt");
    }
  }
  for (const auto& [name, source] : sources_) {
    LintName(name, &out);
    LintSource(name, source, &out);
  }
  for (const auto& [name, source] : sources_) {
    if (EndsWith(Lower(name), ".fx")) {
      LintEffect(name, &out);
      if (compile) Compile(name, &out);
    } else if (compile) {
      ParseHeader(name, &out);
    }
  }
  return out;
}

void Linter::LintName(const std::string& name, std::vector<Finding>* out) const {
  // Exempt because the fixed names of the define lists break both rules below.
  if (name == "VS_defines.txt" || name == "PS_defines.txt") return;
  if (name != Lower(name)) Add(out, name, nullptr, 0, "name", "file names are lower case");
  // Tested on the name as it is, so A.FX breaks both rules. A .fxm file passes, but AddFile keeps
  // it with the other files and its content is not checked.
  if (!EndsWith(name, ".fx") && !EndsWith(name, ".fxh") && !EndsWith(name, ".fxm"))
    Add(out, name, nullptr, 0, "name", "not a shader source (.fx, .fxh, .fxm) nor a defines file");
}

void Linter::LintSource(const std::string& name, const Source& s, std::vector<Finding>* out) const {
  // The checks below see only the text before an open comment, so this finding also tells why they
  // are silent about the rest.
  if (s.unterminatedComment != kNpos) AddAt(out, name, s, s.unterminatedComment, "comment", "unterminated /* comment");
  LintDirectives(name, s, out);
  LintTechniques(name, s, out);
  LintBools(name, s, out);
  LintExterns(name, s, out);
  LintSwitches(name, s, out);
  LintDeclMacros(name, s, out);
}

void Linter::LintDirectives(const std::string& name, const Source& s, std::vector<Finding>* out) const {
  const std::string_view t = s.stripped;
  for (size_t pos : Occurrences(t, "#")) {
    const size_t ls = LineStart(t, pos), le = LineEnd(t, pos);
    const std::string_view line = t.substr(ls, le - ls);
    const std::string_view trimmed = Trim(line);
    // In a #define line further '#' signs are the stringizing and pasting operators, so they pass;
    // on other lines a '#' behind text is reported.
    const bool defineLine = !trimmed.empty() && trimmed[0] == '#' && Cursor{trimmed, 1}.Word("define");
    if (!Trim(t.substr(ls, pos - ls)).empty()) {
      if (!defineLine) Add(out, name, &s, pos, "directive", "'#' outside a directive line (the driver's scan reads it as one)");
      continue;
    }
    // The cursor sees this line alone and starts behind the '#'; blanks before the directive name
    // are accepted.
    Cursor c{t.substr(pos, le - pos), 1};
    const std::string_view word = c.Ident();
    if (std::find(std::begin(kDirectives), std::end(kDirectives), word) == std::end(kDirectives)) {
      Add(out, name, &s, pos, "directive", "only #define #undef #if #ifdef #ifndef #elif #else #endif #include may be used, not #" + Shown(word));
      continue;
    }
    if (word == "define" && t.substr(ls, le - ls).find("bool") != kNpos)
      Add(out, name, &s, pos, "bool", "the word bool on a #define line (the driver's bool scan reads it as a declaration)");
    if (word != "include") continue;
    c.Spaces();
    const std::string_view rest = c.s.substr(c.i);
    const size_t close = rest.size() > 1 && rest[0] == '"' ? rest.find('"', 1) : kNpos;
    if (close == kNpos || !Trim(rest.substr(close + 1)).empty()) {
      Add(out, name, &s, pos, "include", "includes are written #include \"dir/file.fxh\"");
      continue;
    }
    const std::string file(rest.substr(1, close - 1));
    // A null result means that the name has no problem. The chain ends at the first rule broken,
    // so an include gives at most one finding; the final lookup compares the exact name.
    if (const char* problem = gfx::hlsl::IncludeNameProblem(file)) {
      Add(out, name, &s, pos, "include", "include \"" + Shown(file) + "\" refused: " + problem);
    } else if (file.find('\\') != kNpos) {
      Add(out, name, &s, pos, "include", "include names are '/' separated");
    } else if (file != Lower(file)) {
      Add(out, name, &s, pos, "include", "include names are lower case");
    } else if (!EndsWith(file, ".fx") && !EndsWith(file, ".fxh")) {
      Add(out, name, &s, pos, "include", "only .fx and .fxh files can be included (the driver drops other includes)");
    } else if (!sources_.count(file)) {
      Add(out, name, &s, pos, "include", "\"" + Shown(file) + "\" is not in the shader folder (names are relative to its root)");
    }
  }
}

void Linter::LintTechniques(const std::string& name, const Source& s, std::vector<Finding>* out) const {
  const std::string_view t = s.stripped;
  const bool header = !EndsWith(Lower(name), ".fx");
  for (size_t pos : Occurrences(t, "technique")) {
    if (header) {
      Add(out, name, &s, pos, "technique", "techniques stand in the effect file, not in an include");
      continue;
    }
    // Occurrences also finds the word in mytechnique, caught here, and in techniques, caught by
    // the test for the space below.
    if (pos > 0 && IsIdentChar(t[pos - 1])) {
      Add(out, name, &s, pos, "technique", "the word technique inside another word");
      continue;
    }
    size_t i = pos + 9;
    if (i >= t.size() || t[i] != ' ' || i + 1 >= t.size() || !IsLetter(t[i + 1])) {
      Add(out, name, &s, pos, "technique", "technique is followed by one space and a name that starts with a letter");
      continue;
    }
    ++i;
    const size_t nameStart = i;
    while (i < t.size() && !IsDelimiter(t[i]) && IsIdentChar(t[i])) ++i;
    const std::string techName(t.substr(nameStart, i - nameStart));
    // The name ended at a character that is no delimiter, as in Blur:. Before a delimiter, as in
    // Blur{, or at the end of the text it is complete.
    if (i < t.size() && !IsDelimiter(t[i])) {
      Add(out, name, &s, pos, "technique", "technique name " + techName + " glued to '" + Shown(t.substr(i, 1)) + "' (put a space after the name)");
      continue;
    }
    // The first pass: from the technique's '{' to the pass block's '}'.
    size_t body = t.find('{', i);
    size_t pass = body == kNpos ? kNpos : t.find("pass", body);
    size_t open = pass == kNpos ? kNpos : t.find('{', pass);
    size_t close = kNpos;
    if (open != kNpos) {
      int depth = 0;
      // Counts braces from the pass's '{', so blocks inside the pass do not end it; close is the
      // '}' that brings the depth back to 0.
      for (size_t k = open; k < t.size(); ++k) {
        if (t[k] == '{') ++depth;
        if (t[k] == '}' && --depth == 0) {
          close = k;
          break;
        }
      }
    }
    if (close == kNpos) {
      Add(out, name, &s, pos, "technique", "technique " + techName + " has no complete first pass");
      continue;
    }
    // The search starts at the technique, not at the pass: a setting before the pass gives a
    // position below open, and a pass without one finds that of a later technique, beyond close.
    // Both count as missing.
    const size_t vs = t.find("VertexShader", pos), ps = t.find("PixelShader", pos);
    if (vs == kNpos || vs < open || vs > close || ps == kNpos || ps < open || ps > close) {
      Add(out, name, &s, pos, "technique", "the first pass of " + techName + " sets both VertexShader and PixelShader");
      continue;
    }
    if (ps < vs) Add(out, name, &s, ps, "technique", "VertexShader comes before PixelShader in the first pass of " + techName);
    for (size_t at : {vs, ps}) {
      const bool isVs = at == vs;
      // The view ends at the pass's '}', so a broken assignment cannot match with text behind it.
      // 12 and 11 are the lengths of the two words.
      Cursor c{t.substr(at, close - at), isVs ? 12u : 11u};
      std::string_view profile, entry;
      // Any profile name passes here and is kept, so a wrong one gets its own message below
      // instead of the one about the form.
      const bool ok = c.Char('=') && c.Word("compile") && !(profile = c.Ident()).empty() &&
                      !(entry = c.Ident()).empty() && IsLetter(entry[0]) && c.Char('(');
      if (!ok) {
        Add(out, name, &s, at, "technique",
            std::string(isVs ? "VertexShader" : "PixelShader") + " of " + techName + " is set as '= compile " +
                (isVs ? "vs_3_0" : "ps_3_0") + " Entry(...)'");
      } else if (profile != (isVs ? "vs_3_0" : "ps_3_0")) {
        Add(out, name, &s, at, "technique", "profile " + Shown(profile) + " in " + techName + "; our sources use " + (isVs ? "vs_3_0" : "ps_3_0"));
      }
    }
  }
  // Each shader assignment on a line of its own.
  for (std::string_view word : {std::string_view("VertexShader"), std::string_view("PixelShader")}) {
    // Unlike the loop above, this one covers headers and later passes as well.
    for (size_t at : Occurrences(t, word)) {
      if (!WholeWord(t, at, word.size())) continue;
      const size_t ls = LineStart(t, at), le = LineEnd(t, at);
      Cursor c{Trim(t.substr(ls, le - ls)), 0};
      const bool ok = c.Word(word) && c.Char('=') && c.Word("compile") && !c.Ident().empty() && !c.Ident().empty() &&
                      c.Char('(');
      // The first ')' must be the one that ends the call: Main(1); passes, while Main(f(1));
      // leaves a second ')' before the ';' and is reported.
      size_t closeParen = ok ? c.s.find(')', c.i) : kNpos;
      bool alone = false;
      if (closeParen != kNpos) {
        Cursor after{c.s, closeParen + 1};
        alone = after.Char(';') && after.End();
      }
      if (!ok || !alone)
        Add(out, name, &s, at, "pass", std::string(word) + " = compile profile Entry(); stands on a line of its own");
    }
  }
}

void Linter::LintBools(const std::string& name, const Source& s, std::vector<Finding>* out) const {
  const std::string_view t = s.stripped;
  for (const BoolDecl& d : ScanBools(t)) {
    // The line is taken from the word bool, since d.pos can lie on another line.
    const size_t ls = LineStart(t, d.boolPos), le = LineEnd(t, d.boolPos);
    const std::string_view line = Trim(t.substr(ls, le - ls));
    if (!line.empty() && line[0] == '#') continue;  // reported with the directives
    if (d.plain) {
      Add(out, name, &s, d.boolPos, "bool", "bool constants are declared with M_DECL_BCONST or M_DECL_ARRBCONST, not 'bool name : register(bN)'");
      continue;
    }
    if (!d.onLine) {
      Add(out, name, &s, d.boolPos, "bool", "the driver's bool scan reads this bool with a declaration further on; keep other bools off such lines");
      continue;
    }
    // The line has to match from its first word to its end, so two declarations on one line, or
    // anything before the macro, are refused.
    Cursor c{line, 0};
    bool ok = false;
    std::string_view bname;
    u64 first = 0, count = 1;
    if (c.Word("M_DECL_BCONST")) {
      std::string_view stage, reg;
      ok = c.Char('(') && c.Word("bool") && c.Char(',') && ((stage = c.Ident()) == "PS" || stage == "VS") && c.Char(',') &&
           !(bname = c.Ident()).empty() && c.Char(',') && !(reg = c.Digits()).empty() && c.Char(')') && c.Char(';') && c.End();
      first = ok ? Decimal(reg) : 0;
    } else if (c.Word("M_DECL_ARRBCONST")) {
      std::string_view a, n;
      ok = c.Char('(') && c.Word("bool") && c.Char(',') && !(bname = c.Ident()).empty() && c.Char(',') &&
           !(a = c.Digits()).empty() && c.Char(',') && !(n = c.Digits()).empty() && c.Char(')') && c.Char(';') && c.End();
      first = ok ? Decimal(a) : 0;
      count = ok ? Decimal(n) : 1;
    }
    if (!ok) {
      Add(out, name, &s, d.boolPos, "bool",
          "bool constants stand one per line as M_DECL_BCONST(bool, PS, name, N); or M_DECL_ARRBCONST(bool, name, first, count); with decimal numbers");
      continue;
    }
    if (HasDigit(bname)) Add(out, name, &s, d.boolPos, "bool", "bool name " + std::string(bname) + " contains a digit (the scan reads it as the register)");
    // ScanBools would take the bool inside such a name as a further declaration on this line.
    if (bname.find("bool") != kNpos) Add(out, name, &s, d.boolPos, "bool", "bool name " + std::string(bname) + " contains the word bool");
    // First 14 with count 2 ends at 16 and passes; first 15 with count 2 gives 17 and is reported.
    // The single form has count 1.
    if (count == 0 || first + count > 16) Add(out, name, &s, d.boolPos, "bool", "bool registers lie in b0 to b15");
  }
}

void Linter::LintExterns(const std::string& name, const Source& s, std::vector<Finding>* out) const {
  const std::string_view t = s.stripped;
  const bool header = !EndsWith(Lower(name), ".fx");
  for (size_t at : Occurrences(t, "extern")) {
    if (!WholeWord(t, at, 6)) continue;
    if (header) {
      Add(out, name, &s, at, "extern", "externs stand in the effect file, not in an include");
      continue;
    }
    const size_t ls = LineStart(t, at), le = LineEnd(t, at);
    Cursor c{Trim(t.substr(ls, le - ls)), 0};
    std::string_view type, var;
    // The qualifiers are refused by name because Ident would otherwise take uniform as the type
    // and the real type as the variable. A complete line is extern float4 tint[4] : register(c12);
    bool ok = c.Word("extern") && !(type = c.Ident()).empty() && type != "uniform" && type != "const" &&
              type != "static" && !(var = c.Ident()).empty();
    if (ok && c.Char('[')) ok = !c.Digits().empty() && c.Char(']');
    ok = ok && c.Char(':') && c.Word("register") && c.Char('(');
    if (ok) {
      c.Spaces();
      // Ident takes the letter and the digits together, c12 as one word. At least one digit is
      // needed, and no upper limit is tested.
      const std::string_view reg = c.Ident();
      ok = reg.size() >= 2 && (reg[0] == 'b' || reg[0] == 'c' || reg[0] == 's') &&
           std::all_of(reg.begin() + 1, reg.end(), IsDigit) && c.Char(')') && c.Char(';') && c.End();
    }
    if (!ok)
      Add(out, name, &s, at, "extern",
          "externs are written 'extern TYPE NAME[n] : register(xN);' (x one of b, c, s; one per line; no uniform or const)");
  }
}

void Linter::LintSwitches(const std::string& name, const Source& s, std::vector<Finding>* out) const {
  const std::string_view t = s.stripped;
  // The order matters: the _BOOL words come first, so switchCount is complete before the mask
  // words are compared with it.
  static const char* const kSwitches[] = {"VS_BOOL", "PS_BOOL", "VS_MASKADD", "PS_MASKADD", "VS_MASKSUB", "PS_MASKSUB"};
  const std::vector<size_t> techniques = Occurrences(t, "technique");
  // Per technique and kind (VS, PS): switch names so far.
  std::map<std::pair<size_t, char>, u32> switchCount;
  for (const char* word : kSwitches) {
    const std::string_view w = word;
    const bool isBool = EndsWith(w, "_BOOL");
    for (size_t at : Occurrences(t, w)) {
      if (!WholeWord(t, at, w.size())) continue;
      const size_t ls = LineStart(t, at), le = LineEnd(t, at);
      const std::string_view line = t.substr(ls, le - ls);
      Cursor c{line, 0};
      // Between the nearest string before the word and the word itself only blanks may stand; at -
      // ls is the word's place in its line.
      const size_t stringPos = line.rfind("string", at - ls);
      bool ok = stringPos != kNpos && Trim(line.substr(stringPos + 6, at - ls - stringPos - 6)).empty();
      c.i = at - ls + w.size();
      ok = ok && c.Char('=') && c.Char('"');
      const size_t close = ok ? line.find('"', c.i) : kNpos;
      if (close != kNpos) {
        Cursor after{line, close + 1};
        ok = after.Char(';');
      }
      if (!ok || close == kNpos) {
        Add(out, name, &s, at, "switch", "switches are written string " + std::string(w) + " = \"A,B\";");
        continue;
      }
      const std::string_view list = line.substr(c.i, close - c.i);
      // The switch belongs to the last technique that begins before it; the positions ascend, so
      // the last match holds. With none before it the key is 0.
      size_t technique = 0;
      for (size_t p : techniques)
        if (p < at) technique = p;
      size_t start = 0;
      // Splits the list at commas. A,,B, a trailing comma and an empty string each give an empty
      // piece, which is reported.
      for (;;) {
        const size_t comma = list.find(',', start);
        const std::string_view piece = list.substr(start, comma == kNpos ? kNpos : comma - start);
        // A piece gets at most one finding. Only a switch that passed the other tests is counted,
        // in the last condition: the 15th is accepted, the 16th and later ones are reported.
        if (piece.empty() || piece.size() >= 50 || piece.find_first_of(" \t") != kNpos)
          Add(out, name, &s, at, "switch", std::string(w) + " pieces are non-empty, without blanks and under 50 characters");
        else if (isBool && !(IsLetter(piece[0]) || piece[0] == '_'))
          Add(out, name, &s, at, "switch", "switch " + Shown(piece) + " is not a name");
        else if (!isBool && piece.size() > 31)
          Add(out, name, &s, at, "switch", "mask patterns have at most 31 characters");
        else if (isBool && ++switchCount[{technique, w[0]}] > 15)
          Add(out, name, &s, at, "switch", "a technique has at most 15 " + std::string(w.substr(0, 2)) + " switches");
        if (comma == kNpos) break;
        start = comma + 1;
      }
      // Vertex and pixel switches are counted apart, by the first letter of the word: 12 VS_BOOL
      // names still allow VS masks, 13 do not, whatever the PS count.
      if (!isBool && switchCount[{technique, w[0]}] > 12)
        Add(out, name, &s, at, "switch", "masks are possible only with at most 12 switches");
    }
  }
}

void Linter::LintDeclMacros(const std::string& name, const Source& s, std::vector<Finding>* out) const {
  const std::string_view t = s.stripped;
  struct Macro {
    const char* name;
    int regArgs[2];  // positions of the arguments that must be decimal literals (-1: none)
  };
  // Positions count from 0. In M_DECL_BCONST(bool, PS, name, N) the number is argument 3; in
  // M_DECL_ARRBCONST(bool, name, first, count) the numbers are 2 and 3.
  static const Macro kMacros[] = {{"M_DECL_FCONST", {2, -1}},
                                  {"M_DECL_ARRFCONST", {2, -1}},
                                  {"M_DECL_BCONST", {3, -1}},
                                  {"M_DECL_ARRBCONST", {2, 3}}};
  for (const Macro& m : kMacros) {
    const std::string_view w = m.name;
    for (size_t at : Occurrences(t, w)) {
      if (!WholeWord(t, at, w.size())) continue;
      const size_t ls = LineStart(t, at);
      if (!Trim(t.substr(ls, at - ls)).empty() && Trim(t.substr(ls, at - ls))[0] == '#') continue;  // its definition
      const size_t open = at + w.size();
      const size_t close = t.find(')', open);
      if (open >= t.size() || t[open] != '(' || close == kNpos) {
        Add(out, name, &s, at, "register", std::string(w) + " is used as " + std::string(w) + "(...)");
        continue;
      }
      std::vector<std::string_view> args;
      std::string_view inner = t.substr(open + 1, close - open - 1);
      for (size_t start = 0;;) {
        const size_t comma = inner.find(',', start);
        args.push_back(Trim(inner.substr(start, comma == kNpos ? kNpos : comma - start)));
        if (comma == kNpos) break;
        start = comma + 1;
      }
      for (int k : m.regArgs) {
        if (k < 0) continue;
        // The test for an empty argument is needed because all_of is true for an empty range.
        if (static_cast<size_t>(k) >= args.size() || args[k].empty() ||
            !std::all_of(args[k].begin(), args[k].end(), IsDigit))
          Add(out, name, &s, at, "register", "register arguments of " + std::string(w) + " are decimal literals");
      }
    }
  }
}

void Linter::LintDefinesFile(const std::string& name, std::vector<Define>* table, std::vector<Finding>* out) const {
  // others_ holds raw text, so a Source is made up here; Add needs its origin and newlines to name
  // the line.
  Source s;
  s.text = others_.at(name);
  s.stripped = StripComments(s.text, &s.origin, &s.unterminatedComment);
  for (size_t i = 0; i < s.text.size(); ++i)
    if (s.text[i] == '\n') s.newlines.push_back(static_cast<u32>(i));
  if (s.unterminatedComment != kNpos) AddAt(out, name, s, s.unterminatedComment, "defines", "unterminated /* comment");
  const std::string_view t = s.stripped;
  for (size_t ls = 0; ls < t.size();) {
    const size_t le = LineEnd(t, ls);
    const std::string_view line = Trim(t.substr(ls, le - ls));
    if (!line.empty()) {
      Cursor c{line, 0};
      const std::string_view n = c.Ident();
      c.Spaces();
      const size_t digitsStart = c.i + 2;
      bool ok = !n.empty() && IsLetter(n[0]) && n.size() <= 63 && c.s.compare(c.i, 2, "0x") == 0;
      u64 mask = 0;
      if (ok) {
        c.i += 2;
        while (c.i < c.s.size() && IsDigit(c.s[c.i])) mask = (mask << 4) | static_cast<u64>(c.s[c.i++] - '0');
        // One to eight digits must follow 0x, so the mask fits in 32 bits, and nothing may come
        // after them. The loop above takes each digit as four bits: 00010000 gives 0x10000.
        ok = c.i > digitsStart && c.i - digitsStart <= 8 && c.End();
      }
      if (!ok) {
        Add(out, name, &s, ls, "defines", "entries are written NAME 0x00010000 (hexadecimal written with the digits 0 to 9 only)");
      } else if ((mask & (mask - 1)) != 0 || mask < 0x10000 || mask > 0x80000000u) {
        // mask & (mask - 1) clears the lowest set bit, so a remainder means more than one: 0x30000
        // & 0x2FFFF leaves 0x20000. Zero passes that test but lies below 0x10000. A single bit
        // needs only a digit 1, 2, 4 or 8, so decimal digits are enough.
        Add(out, name, &s, ls, "defines", std::string(n) + ": a global define's mask is one bit of 16 to 31");
      } else {
        for (const Define& d : *table) {
          if (d.name == n) Add(out, name, &s, ls, "defines", std::string(n) + " is listed twice");
          else if (d.mask == mask) Add(out, name, &s, ls, "defines", std::string(n) + " has the mask of " + d.name);
        }
        // Added even when it repeats a name or mask, so it still counts in the table sizes that
        // LintEffect uses.
        table->push_back({std::string(n), mask, 0});
      }
    }
    ls = le + 1;
  }
}

// Returns a file's stripped text with its includes replaced by their expanded texts. stack holds
// the chain of files now being expanded, pushed here and popped before the return, so a file may
// come in twice side by side but not inside itself.
std::string Linter::Expand(const std::string& name, std::vector<std::string>* stack) const {
  auto it = sources_.find(name);
  if (it == sources_.end()) return std::string();
  const std::string& t = it->second.stripped;
  stack->push_back(name);
  std::string out;
  size_t from = 0;
  for (size_t at = t.find("#include"); at != kNpos; at = t.find("#include", from)) {
    const size_t q1 = t.find('"', at + 8);
    const size_t q2 = q1 == kNpos ? kNpos : t.find('"', q1 + 1);
    if (q2 == kNpos) break;
    out.append(t, from, at - from);
    // More lenient than LintDirectives: case and '\' are evened out, so an include reported there
    // for its spelling can still be followed here.
    std::string file = Lower(t.substr(q1 + 1, q2 - q1 - 1));
    std::replace(file.begin(), file.end(), '\\', '/');
    if (EndsWith(file, ".fx") || EndsWith(file, ".fxh")) {
      // An include that is missing, already open in the chain or past the size bound leaves one
      // error line in its place. One with another extension leaves nothing.
      if (sources_.count(file) && std::find(stack->begin(), stack->end(), file) == stack->end() &&
          out.size() < kMaxExpanded)
        out += Expand(file, stack);
      else
        out += "// ERROR! Missing included file!\n";
    }
    // Goes on behind the closing quote in this file's text; the inserted text needs no search, as
    // the recursion has done it.
    from = q2 + 1;
  }
  out.append(t, from, kNpos);
  stack->pop_back();
  return out;
}

// Collects the names that the directives of an expanded effect mention but that neither its own
// #define lines nor the global lists define. Compile builds its permutations from them, and
// LintEffect checks their number.
std::vector<std::string> Linter::OwnDefines(const std::string& text) const {
  std::vector<std::string> own, candidates;
  auto global = [&](const std::string& n) {
    for (const Define& d : vsDefines_)
      if (d.name == n) return true;
    for (const Define& d : psDefines_)
      if (d.name == n) return true;
    return false;
  };
  for (size_t pos : Occurrences(text, "#")) {
    size_t end = pos + 1;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r' && text[end] != '/') ++end;
    const std::string_view line = std::string_view(text).substr(pos + 1, end - pos - 1);
    // The blank after define matters: #if defined(FOO) has none, so FOO becomes a candidate there,
    // while #define FOO marks it as defined by the text.
    const bool define = line.find("define ") != kNpos;
    for (size_t i = 0; i < line.size();) {
      if (!IsLetter(line[i]) && line[i] != '_') {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < line.size() && !IsDelimiter(line[j])) ++j;
      const std::string word(line.substr(i, j - i));
      i = j;
      if (define) {
        // Every word of the line is taken, those of the replacement text too: #define A B keeps
        // both A and B out of the result.
        own.push_back(word);
      } else if (std::find(std::begin(kScanSkips), std::end(kScanSkips), word) == std::end(kScanSkips) && !global(word)) {
        candidates.push_back(word);
      }
    }
  }
  // Every candidate that the text also defines goes, then every later copy of a
  // candidate. A removal moves the last candidate into the freed place; the
  // order this leaves is the order the findings and compile runs follow, so it
  // is kept exactly, with position sets instead of rescans from the start.
  const std::unordered_set<std::string> defined(own.begin(), own.end());
  // k stays where it is after a removal, because the candidate moved in from the end has not been
  // tested yet. With X defined, A X B C becomes A C B.
  for (size_t k = 0; k < candidates.size();) {
    if (defined.count(candidates[k])) {
      candidates[k] = std::move(candidates.back());
      candidates.pop_back();
    } else {
      ++k;
    }
  }
  // Holds the places where each name stands now, so it must follow every move below.
  std::unordered_map<std::string, std::set<size_t>> places;
  for (size_t k = 0; k < candidates.size(); ++k) places[candidates[k]].insert(k);
  for (size_t k = 0; k < candidates.size(); ++k) {
    std::set<size_t>& same = places[candidates[k]];
    // Places before k hold other names: each earlier name lost its copies when
    // its turn came, and removals only change places after k.
    while (same.size() > 1) {
      // The first entry is k itself, so the next one is the nearest later copy. A B A C A first
      // becomes A B A C, the last A filling place 2, and then A B C.
      const size_t j = *std::next(same.begin());
      const size_t last = candidates.size() - 1;
      same.erase(j);
      if (j != last) {
        // When the last candidate has the same name, moved and same are one set, and j is back in
        // it for the next turn.
        std::set<size_t>& moved = places[candidates[last]];
        moved.erase(last);
        moved.insert(j);
        candidates[j] = std::move(candidates[last]);
      }
      candidates.pop_back();
    }
  }
  return candidates;
}

void Linter::LintEffect(const std::string& name, std::vector<Finding>* out) const {
  std::vector<std::string> stack;
  const std::string expanded = Expand(name, &stack);
  const std::vector<std::string> own = OwnDefines(expanded);
  if (own.size() > 16)
    Add(out, name, nullptr, 0, "defines", "the effect tests " + std::to_string(own.size()) + " defines of its own; at most 16");
  // The longer list stands for both, so a define in both lists is not counted twice. 16 own and 13
  // global ones make 29 and pass.
  const size_t globals = std::max(vsDefines_.size(), psDefines_.size());
  if (own.size() + globals > 29)
    Add(out, name, nullptr, 0, "defines",
        "its own defines and the global ones make " + std::to_string(own.size() + globals) + "; at most 29 can be on at once");
  std::set<std::string> reported;
  // Positions in the expanded text belong to no single file, so the finding has no line. One name
  // can be read several times; reported keeps it to one finding.
  for (const BoolDecl& d : ScanBools(expanded)) {
    if (d.name.empty() || reported.count(d.name)) continue;
    // The declaration is one occurrence, so a second one counts as a use, even inside a longer
    // word.
    if (Occurrences(expanded, d.name).size() < 2) {
      reported.insert(d.name);
      Add(out, name, nullptr, 0, "bool", "bool " + Shown(d.name) + " is declared but never used");
    }
  }
}

void Linter::Compile(const std::string& name, std::vector<Finding>* out) const {
  std::vector<std::string> stack;
  const std::vector<std::string> own = OwnDefines(Expand(name, &stack));
  // Not every combination is tried: one run has no own or global define, one has all own ones
  // together, and each own and each global define gets a run alone. 3 own and 2 global defines
  // give 1 + 3 + 1 + 2 = 7 runs.
  std::vector<std::vector<std::string>> permutations{{}};
  for (const std::string& d : own) permutations.push_back({d});
  if (own.size() > 1) permutations.push_back(own);
  std::set<std::string> globals;
  for (const Define& d : vsDefines_) globals.insert(d.name);
  for (const Define& d : psDefines_) globals.insert(d.name);
  for (const std::string& g : globals) permutations.push_back({g});
  // Shared by all runs, so an error found in several is reported once, with the defines of the
  // first run that met it.
  std::set<std::string> reported;
  for (const std::vector<std::string>& defines : permutations) {
    std::vector<gfx::x::Macro> macros;
    // The macros point into the strings of permutations, which must outlive the parse. The null
    // pair at the end closes the list.
    for (const std::string& d : defines) macros.push_back({d.c_str(), "1"});
    macros.push_back({"GRD_DX9", "1"});
    macros.push_back({"_PC_", "1"});
    macros.push_back({nullptr, nullptr});
    shadertools::MemoryInclude include;
    for (const auto& [file, source] : sources_) include.Add(file, source.text);
    gfx::hlsl::FrontEnd fe;
    // The parser gets the original text with its comments. If it fails, no entry is compiled, but
    // its errors are still reported below.
    if (fe.Parse(sources_.at(name).text, macros.data(), &include, 0x8010)) {
      for (gfx::hlsl::TechniqueDecl* t : fe.Unit().techniques)
        for (gfx::hlsl::PassDecl* p : t->passes)
          for (const gfx::hlsl::StateAssignment& st : p->states)
            if (st.kind == gfx::hlsl::StateAssignment::Kind::Compile && st.entry != "pnull") {
              // Analysed and compiled to bytecode: code generation reports its own errors.
              if (const gfx::hlsl::EntryInfo* info = fe.AnalyzeEntry(st.entry, st.profile)) {
                // The generated code is dropped; only the diagnostics added to fe count.
                gfx::hlsl::GeneratedCode code;
                gfx::hlsl::GenerateCode(*info, fe.Diags(), &code);
              }
            }
    }
    std::string with;
    for (const std::string& d : defines) with += (with.empty() ? " with " : " ") + d;
    ReportErrors(name, fe, with, out, &reported);
  }
}

// Parses a header by itself, with no macros and without compiling entries, so one that relies on
// declarations of the including effect is reported.
void Linter::ParseHeader(const std::string& name, std::vector<Finding>* out) const {
  shadertools::MemoryInclude include;
  for (const auto& [file, source] : sources_) include.Add(file, source.text);
  gfx::hlsl::FrontEnd fe;
  fe.Parse(sources_.at(name).text, nullptr, &include, 0x8010);
  ReportErrors(name, fe, "", out, nullptr);
}

void Linter::ReportErrors(const std::string& name, const gfx::hlsl::FrontEnd& fe, const std::string& suffix,
                          std::vector<Finding>* out, std::set<std::string>* reported) const {
  for (const gfx::hlsl::Diagnostic& d : fe.Diags().All()) {
    if (d.severity != gfx::hlsl::Severity::Error) continue;
    std::string line = gfx::hlsl::Diagnostics::Line(d, fe.Diags().FileName(d.where.file));
    // Drops the last character of the formatted line so that the suffix can follow; the line must
    // not be empty.
    line.pop_back();
    // The key has no suffix, so the same error under other defines counts as a repeat. A null set
    // turns this off.
    if (reported && !reported->insert(line).second) continue;
    Add(out, name, nullptr, 0, "compile", line + suffix);
  }
}

std::vector<Finding> LintFolder(const std::string& root, bool compile) {
  namespace fs = std::filesystem;
  Linter linter;
  std::vector<Finding> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  if (ec) {
    out.push_back({root, 0, "folder", "cannot read the folder: " + ec.message()});
    return out;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file()) continue;
    // Relative to the root and with '/', the form in which include directives name files.
    const std::string name = fs::relative(it->path(), root).generic_string();
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Only the input stream is tested: an empty file sets the fail bit of text, not of in, and is
    // added with no content.
    if (!in) {
      out.push_back({name, 0, "folder", "cannot read the file"});
      continue;
    }
    linter.AddFile(name, text.str());
  }
  std::vector<Finding> found = linter.Run(compile);
  out.insert(out.end(), found.begin(), found.end());
  return out;
}

}  // namespace shaderlint
