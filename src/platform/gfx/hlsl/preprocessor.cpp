/*
 * Turns shader text into a flat token list: it runs directives, expands macros and opens includes
 * through the caller's handler. Preprocess builds one Preprocessor, whose Run pulls tokens from a
 * stack of open files and sends them to a directive, to a skipped line or to macro expansion, from
 * where Output appends them to the result. Expansion puts its result back on the list being read,
 * so it is scanned again, and hide sets keep a macro from expanding inside its own result.
 * Ordinary errors are reported and the run goes on; a fatal one stops the loops.
 */
#include "platform/gfx/hlsl/preprocessor.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <unordered_map>

namespace gfx::hlsl {

namespace {

// A token on its way through macro expansion, with the macros it must not
// expand again (its hide set, an index into HideSets).
struct PPTok {
  Token tok;
  // An index instead of the set itself keeps tokens cheap to copy. 0 suits a token fresh from a
  // file, which no macro has produced.
  u32 hide = 0;
};

using PPList = std::vector<PPTok>;

// Interned sets of macro ids; set 0 is empty.
class HideSets {
 public:
  // Places the empty set at index 0 before anything is interned; Intern and Union rely on 0
  // meaning empty.
  HideSets() { sets_.emplace_back(); }

  // The binary search needs ids in ascending order. With inserts at the sorted place, and the std
  // set operations keep that order.
  bool Contains(u32 set, u32 id) const {
    const std::vector<u32>& s = sets_[set];
    return std::binary_search(s.begin(), s.end(), id);
  }
  // Equal sets share one index, so equal or empty operands are answered without touching the
  // vectors. Other pairs are merged once and cached under a key with a in the high 32 bits and b
  // in the low ones; (a, b) and (b, a) are cached apart but intern to the same index.
  u32 Union(u32 a, u32 b) {
    if (a == b || b == 0) return a;
    if (a == 0) return b;
    const u64 key = (static_cast<u64>(a) << 32) | b;
    auto cached = unions_.find(key);
    if (cached != unions_.end()) return cached->second;
    std::vector<u32> u;
    std::set_union(sets_[a].begin(), sets_[a].end(), sets_[b].begin(), sets_[b].end(), std::back_inserter(u));
    const u32 id = Intern(std::move(u));
    unions_.emplace(key, id);
    return id;
  }
  u32 Intersect(u32 a, u32 b) {
    if (a == b) return a;
    std::vector<u32> u;
    std::set_intersection(sets_[a].begin(), sets_[a].end(), sets_[b].begin(), sets_[b].end(), std::back_inserter(u));
    return Intern(std::move(u));
  }
  // Inserting at upper_bound keeps the set sorted: {2, 5} with 3 becomes {2, 3, 5}. When the id is
  // already there, the same index comes back.
  u32 With(u32 set, u32 id) {
    const u64 key = (static_cast<u64>(set) << 32) | id;
    auto cached = withs_.find(key);
    if (cached != withs_.end()) return cached->second;
    u32 result = set;
    if (!Contains(set, id)) {
      std::vector<u32> u = sets_[set];
      u.insert(std::upper_bound(u.begin(), u.end(), id), id);
      result = Intern(std::move(u));
    }
    withs_.emplace(key, result);
    return result;
  }

 private:
  // Expects a sorted vector. The next free index is offered to the map; if the set is already
  // known nothing is added and its old index is returned. The empty set is answered first because
  // index_ has no entry for it.
  u32 Intern(std::vector<u32> s) {
    if (s.empty()) return 0;
    auto [it, added] = index_.emplace(s, static_cast<u32>(sets_.size()));
    if (added) sets_.push_back(std::move(s));
    return it->second;
  }
  std::vector<std::vector<u32>> sets_;
  std::map<std::vector<u32>, u32> index_;
  std::unordered_map<u64, u32> unions_;
  std::unordered_map<u64, u32> withs_;
};

// One macro definition. params is empty both for a plain macro and for one defined with empty
// parentheses, so functionLike is needed to tell them apart. The parameter names are views, so the
// text they point into has to outlive the definition.
struct MacroDef {
  u32 id = 0;
  bool functionLike = false;
  std::vector<std::string_view> params;
  std::vector<Token> body;
};

// State of one #if until its #endif. active changes from group to group, while taken stays set
// once a group was chosen and so shuts out the later ones.
struct Conditional {
  bool active = true;      // this group's lines are taken
  bool taken = false;      // some group of this #if was taken
  bool seenElse = false;
  bool outerActive = true;  // the lines around the #if are taken
  Location where;
};

// One open text. Conditionals and pushed-back tokens belong to the file they were read from, so an
// #if cannot be closed by an #endif in another file.
struct FileFrame {
  std::unique_ptr<Lexer> lexer;
  std::string key;            // normalised include name, compared to find cycles ("" for the top text)
  const void* data = nullptr;  // what the handler returned, given back to Close
  bool opened = false;         // the handler's Open succeeded (Close is owed)
  std::vector<Token> pushback;
  std::vector<Conditional> conds;
};

// Folds spellings that differ in case, slashes or a leading "./": ".\Common\Light.FX" becomes
// "common/light.fx". The result serves for comparison; the handler receives the name as written.
std::string IncludeKey(std::string_view name) {
  std::string key;
  for (char c : name) key += c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  while (key.size() > 2 && key.compare(0, 2, "./") == 0) key.erase(0, 2);
  return key;
}

// Nothing resets the macros, the counters or fatal_, so one object serves for one Run.
class Preprocessor {
 public:
  Preprocessor(TextStore& store, Diagnostics& diags, x::Include* include)
      : store_(store), diags_(diags), include_(include) {}

  // A fatal error leaves Run with files still on the stack. Popping them here gives their data
  // back to the handler, innermost first, so the handler has to outlive this object.
  ~Preprocessor() {
    while (!frames_.empty()) PopFrame();
  }

  // Appends to *out and closes with an End token even when errors were found. The result is taken
  // from diags_, so a mere #error also makes it false.
  bool Run(std::string_view text, const x::Macro* macros, std::vector<Token>* out) {
    out_ = out;
    // A guess of four characters per token to save regrowth, not a limit.
    out_->reserve(out_->size() + text.size() / 4 + 16);
    if (macros) {
      // The list ends at the entry whose Name is null. It is handled before the first token of the
      // text is read, so the text can already test these macros.
      for (const x::Macro* m = macros; m->Name && !fatal_; ++m) DefineFromList(m->Name, m->Definition);
    }
    auto top = std::make_unique<FileFrame>();
    top->lexer = std::make_unique<Lexer>(text, 0, store_, diags_);
    frames_.push_back(std::move(top));
    Location endWhere{0, 1, 1};
    while (!frames_.empty() && !fatal_) {
      Token t = FileToken();
      if (t.kind == TokKind::End) {
        // The End of an include is dropped and reading goes on in the including file; the End of
        // the top text gives the final token its position.
        if (frames_.size() == 1) endWhere = t.where;
        for (const Conditional& c : frames_.back()->conds)
          diags_.Error(Code::BadDirective, c.where, "#if without #endif");
        PopFrame();
        continue;
      }
      if (t.kind == TokKind::Newline) continue;
      // A '#' further along a line is an ordinary token. Tokens made by a macro do not come
      // through here, so an expansion cannot create a directive.
      if (t.Is(Punct::Hash) && (t.flags & kLineStart)) {
        Directive(t);
        continue;
      }
      // Tested after the directives, because #else and #endif must be noticed inside skipped lines
      // too.
      if (!Active()) {
        SkipLine();
        continue;
      }
      ExpandFromFile(PPTok{t, 0});
    }
    Token end;
    end.kind = TokKind::End;
    end.where = endWhere;
    out_->push_back(end);
    return !diags_.HasErrors();
  }

 private:
  // ---- Files ----

  FileFrame& Top() { return *frames_.back(); }

  // Pushed-back tokens are served before the lexer is asked again, so a reader that went one token
  // too far can undo it.
  Token FileToken() {
    FileFrame& f = Top();
    if (!f.pushback.empty()) {
      Token t = f.pushback.back();
      f.pushback.pop_back();
      return t;
    }
    return f.lexer->Next();
  }

  void SkipLine() {
    for (;;) {
      Token t = FileToken();
      if (t.kind == TokKind::Newline) return;
      if (t.kind == TokKind::End) {
        // The End goes back so that the main loop meets it, reports open conditionals and pops the
        // file. This matters when the last line has no newline.
        Top().pushback.push_back(t);
        return;
      }
    }
  }

  // Consumes the newline but does not return it. The tokens are raw: no macro is expanded, which
  // #define, #undef and #ifdef need in order to see the names themselves.
  std::vector<Token> RestOfLine() {
    std::vector<Token> line;
    for (;;) {
      Token t = FileToken();
      if (t.kind == TokKind::Newline) break;
      if (t.kind == TokKind::End) {
        Top().pushback.push_back(t);
        break;
      }
      line.push_back(t);
    }
    return line;
  }

  void PopFrame() {
    FileFrame& f = Top();
    if (f.opened && include_) include_->Close(f.data);
    frames_.pop_back();
  }

  // The innermost conditional is enough, because a group opened inside skipped lines is made
  // inactive and keeps outerActive false for its later groups.
  bool Active() const {
    const FileFrame& f = *frames_.back();
    return f.conds.empty() || f.conds.back().active;
  }

  // ---- Output ----

  void Output(const PPTok& p) {
    const Token& t = p.tok;
    if (t.kind == TokKind::Placemarker) return;
    // Reported on output and not on reading, so a bad character in a line skipped by a conditional
    // does not cause this error.
    if (t.kind == TokKind::Invalid) {
      if (t.error == Code::UnterminatedText)
        diags_.Error(Code::UnterminatedText, t.where, "unterminated string");
      else
        diags_.Error(Code::Syntax, t.where, "unexpected character '" + Printable(t.text) + "'");
      return;
    }
    // One byte is added per token so that short tokens count too. If Spend fails it has already
    // reported, and the Fatal below adds no second message.
    if (!Spend(t.text.size() + 1) || out_->size() >= PreprocessLimits::kMaxTokens) {
      Fatal(Code::ResourceLimit, t.where, "preprocessed text over 2,097,152 tokens");
      return;
    }
    Token o = t;
    o.flags &= kLeadingSpace | kLineStart;
    out_->push_back(o);
  }

  // Makes shader text fit for a message: bytes outside printable ASCII are written in hex, a tab
  // as \x09. The unsigned loop variable keeps bytes from 0x80 up from turning negative.
  static std::string Printable(std::string_view text) {
    std::string s;
    for (unsigned char c : text) {
      if (c >= 0x20 && c < 0x7F) {
        s += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        s += hex;
      }
    }
    return s;
  }

  // Counts text produced by expansion against the 16 MiB limit.
  bool Spend(u64 bytes) {
    // The total covers the text of includes, added when they are opened, and the tokens written by
    // Output, so an included token that reaches the output is counted at both points.
    spent_ += bytes;
    if (spent_ > PreprocessLimits::kMaxExpandedBytes) {
      Fatal(Code::ResourceLimit, Location{}, "preprocessed text over 16 MiB");
      return false;
    }
    return true;
  }

  // Only the first fatal error is reported. The flag then ends the loops of Run and of expansion,
  // and later calls stay silent.
  void Fatal(Code code, Location where, std::string message) {
    if (!fatal_) diags_.Error(code, where, std::move(message));
    fatal_ = true;
  }

  // ---- Macro expansion ----

  // Where expansion reads its tokens: a stack of pending tokens (back is
  // next) and, for text of a file, the file itself.
  struct Source {
    PPList pending;
    // True for fileSource_. A list expanded on its own leaves it false, so a macro call in an
    // argument or an #if line cannot take tokens from beyond that list.
    bool file = false;
  };

  // Returns false when nothing more may be read. Newlines are skipped, which lets the arguments of
  // a call span several lines. forCall tells that a call is already open, so meeting a directive
  // is then remembered for the error message.
  bool NextFrom(Source& src, PPTok* out, bool forCall) {
    if (!src.pending.empty()) {
      *out = src.pending.back();
      src.pending.pop_back();
      return true;
    }
    if (!src.file) return false;
    for (;;) {
      Token t = FileToken();
      if (t.kind == TokKind::Newline) continue;
      // The end of the file and a directive line go back to the main loop, so a call cannot reach
      // into the including file or across a directive.
      if (t.kind == TokKind::End || (t.Is(Punct::Hash) && (t.flags & kLineStart))) {
        Top().pushback.push_back(t);
        if (forCall && t.kind != TokKind::End) directiveInCall_ = true;
        return false;
      }
      *out = PPTok{t, 0};
      return true;
    }
  }

  void PutBack(Source& src, const PPTok& t) { src.pending.push_back(t); }

  const MacroDef* FindMacro(std::string_view name) const {
    auto it = macros_.find(name);
    return it == macros_.end() ? nullptr : &it->second;
  }

  void ExpandFromFile(PPTok first) {
    Source& src = fileSource_;  // reused: this is never re-entered
    src.file = true;
    src.pending.clear();
    src.pending.push_back(first);
    // Tokens of the file after the first are read only while a macro call
    // needs its arguments; everything else goes back to the main loop.
    while (!src.pending.empty() && !fatal_) {
      // Taken off before ExpandOne runs, since that pushes the expansion onto the same stack to be
      // scanned next.
      PPTok t = src.pending.back();
      src.pending.pop_back();
      if (!ExpandOne(src, t, 0)) Output(t);
    }
  }

  // Expands a list on its own (a macro argument, a #if line).
  PPList ExpandList(const PPList& in, u32 depth) {
    PPList out;
    // depth grows by one for each argument expanded inside another expansion. The limit bounds the
    // recursion of ExpandList, ExpandOne and Substitute.
    if (depth > PreprocessLimits::kMaxNesting) {
      Fatal(Code::BadDirective, in.empty() ? Location{} : in.front().tok.where, "macro expansion nested too deeply");
      return out;
    }
    Source src;
    // Reversed because the back of pending is read first.
    src.pending.assign(in.rbegin(), in.rend());
    while (!src.pending.empty() && !fatal_) {
      PPTok t = src.pending.back();
      src.pending.pop_back();
      if (!ExpandOne(src, t, depth)) out.push_back(t);
    }
    return out;
  }

  // When t names a macro that may expand here, pushes its expansion onto
  // src and returns true; otherwise returns false (t stands as it is).
  bool ExpandOne(Source& src, PPTok t, u32 depth) {
    if (t.tok.kind != TokKind::Identifier) return false;
    const MacroDef* m = FindMacro(t.tok.text);
    // A token that carries the macro's id came out of that macro's own expansion. Leaving it alone
    // ends recursion: with X defined as X + 1, the text X gives X + 1 and stops.
    if (!m || hides_.Contains(t.hide, m->id)) return false;
    // No directive runs while a macro expands, so the definition stays put.
    const MacroDef& macro = *m;
    std::vector<PPList> args;
    u32 hide = hides_.With(t.hide, macro.id);
    if (macro.functionLike) {
      PPTok open;
      directiveInCall_ = false;
      // A function-like name stands as a plain identifier when no '(' follows. Reading ahead for
      // it may cross newlines; another token found there is put back, to be read next.
      if (!NextFrom(src, &open, false)) return false;
      if (!open.tok.Is(Punct::LParen)) {
        PutBack(src, open);
        return false;
      }
      PPTok close;
      // The error is already reported. Returning true makes the caller drop the name and the part
      // of the call read so far.
      if (!CollectArgs(src, t.tok, &args, &close)) return true;
      // CollectArgs yields one empty argument for F(). That is right for a macro with one
      // parameter, but has to become no arguments for a macro with none.
      if (args.size() == 1 && args[0].empty() && macro.params.empty()) args.clear();
      if (args.size() != macro.params.size()) {
        diags_.Error(Code::BadDirective, t.tok.where,
                     "macro '" + std::string(t.tok.text) + "' takes " + std::to_string(macro.params.size()) +
                         " argument(s), " + std::to_string(args.size()) + " given");
        return true;
      }
      // The call is built from tokens between the name and the ')', so only macros hidden at both
      // ends stay hidden, plus this one. Using the name's set alone would block macros whose
      // expansion the call has already left.
      hide = hides_.With(hides_.Intersect(t.hide, close.hide), macro.id);
    }
    Substitute(macro, args, hide, t.tok, depth, &src.pending);
    return true;
  }

  // Starts after the opening '('. Commas split only outside inner parentheses: F(a, (b, c)) gives
  // the two arguments a and (b, c). The closing token is handed back for its hide set.
  bool CollectArgs(Source& src, const Token& name, std::vector<PPList>* args, PPTok* close) {
    args->emplace_back();
    u32 depth = 0;
    u64 count = 0;
    for (;;) {
      PPTok a;
      if (!NextFrom(src, &a, true)) {
        diags_.Error(Code::BadDirective, name.where,
                     directiveInCall_ ? "directive inside the arguments of macro '" + std::string(name.text) + "'"
                                      : "unterminated call of macro '" + std::string(name.text) + "'");
        return false;
      }
      if (++count > PreprocessLimits::kMaxTokens) {
        Fatal(Code::ResourceLimit, name.where, "macro arguments too long");
        return false;
      }
      if (a.tok.Is(Punct::LParen)) {
        ++depth;
      } else if (a.tok.Is(Punct::RParen)) {
        if (depth == 0) {
          *close = a;
          return true;
        }
        --depth;
      } else if (a.tok.Is(Punct::Comma) && depth == 0) {
        args->emplace_back();
        continue;
      }
      args->back().push_back(a);
    }
  }

  // Builds a string token from the argument as written, before its macros are expanded. Space
  // before a token becomes a single blank, and none is put before the first. Quotes and
  // backslashes inside strings are escaped, so the argument a "b" becomes "a \"b\"".
  PPTok Stringize(const PPList& arg, const Token& at) {
    std::string s = "\"";
    bool first = true;
    for (const PPTok& p : arg) {
      if (p.tok.kind == TokKind::Placemarker) continue;
      if (!first && (p.tok.flags & kLeadingSpace)) s += ' ';
      first = false;
      if (p.tok.kind == TokKind::String || p.tok.kind == TokKind::Invalid) {
        for (char c : p.tok.text) {
          if (c == '"' || c == '\\') s += '\\';
          s += c;
        }
      } else {
        s += p.tok.text;
      }
    }
    s += '"';
    Token t;
    t.kind = TokKind::String;
    t.where = at.where;
    t.text = store_.Keep(std::move(s));
    return PPTok{t, 0};
  }

  // Joins the spellings and lexes them again as a single token; x and 1 give the identifier x1. An
  // empty operand leaves the other one unchanged. When the result is no valid token, the left
  // operand stays and the right one is dropped.
  PPTok Paste(const PPTok& lhs, const PPTok& rhs, const Token& at) {
    if (lhs.tok.kind == TokKind::Placemarker) return rhs;
    if (rhs.tok.kind == TokKind::Placemarker) return lhs;
    const std::string joined = std::string(lhs.tok.text) + std::string(rhs.tok.text);
    Token t;
    if (!Lexer::LexSingle(joined, at.where, store_, &t)) {
      diags_.Error(Code::BadDirective, at.where,
                   "pasting \"" + Printable(lhs.tok.text) + "\" and \"" + Printable(rhs.tok.text) +
                       "\" does not give a valid token");
      return lhs;
    }
    t.flags = lhs.tok.flags & kLeadingSpace;
    // The new token stays hidden only from macros that both halves were hidden from, so a name
    // formed by pasting can itself be expanded.
    return PPTok{t, hides_.Intersect(lhs.hide, rhs.hide)};
  }

  // Returns -1 for a token that is no parameter, and for all tokens of a macro that is not
  // function-like.
  int ParamIndex(const MacroDef& m, const Token& t) const {
    if (!m.functionLike || t.kind != TokKind::Identifier) return -1;
    for (size_t i = 0; i < m.params.size(); ++i)
      if (m.params[i] == t.text) return static_cast<int>(i);
    return -1;
  }

  // Pushes the expansion of m onto `pending` (last token first, so that the
  // first is read next).
  void Substitute(const MacroDef& m, const std::vector<PPList>& args, u32 hide, const Token& at, u32 depth,
                  PPList* pending) {
    const std::vector<Token>& body = m.body;
    // A list per nesting level, kept between calls (a deque: growing it
    // leaves the outer levels' lists in place).
    if (scratch_.size() <= nesting_) scratch_.emplace_back();
    // Expanding an argument below can enter Substitute again, which then takes the next level's
    // list while this reference stays in use.
    PPList& items = scratch_[nesting_];
    items.clear();
    ++nesting_;
    bool pastes = false;
    for (size_t i = 0; i < body.size() && !fatal_; ++i) {
      const Token& b = body[i];
      pastes = pastes || (b.flags & kPasteOperator);
      // Only function-like macros turn '#' into a string; in others it is copied like the rest of
      // the body.
      if (m.functionLike && b.Is(Punct::Hash) && i + 1 < body.size()) {
        const int p = ParamIndex(m, body[i + 1]);
        if (p >= 0) {
          items.push_back(Stringize(args[p], at));
          ++i;
          continue;
        }
      }
      const int p = ParamIndex(m, b);
      if (p >= 0) {
        // Operands of ## are used unexpanded. With A defined as 1, a body x ## 2 called with A
        // pastes A2, not 12.
        const bool pasted = (i > 0 && (body[i - 1].flags & kPasteOperator)) ||
                            (i + 1 < body.size() && (body[i + 1].flags & kPasteOperator));
        PPList seq = pasted ? args[p] : ExpandList(args[p], depth + 1);
        // A placemarker stands in for an empty argument, so that a ## beside it still finds an
        // operand instead of joining an unrelated neighbour.
        if (seq.empty()) {
          Token pm;
          pm.kind = TokKind::Placemarker;
          pm.where = at.where;
          items.push_back(PPTok{pm, 0});
        } else {
          // The first token takes its spacing from the parameter's place in the body, not from the
          // call.
          seq.front().tok.flags = static_cast<u8>((seq.front().tok.flags & ~kLeadingSpace) | (b.flags & kLeadingSpace));
          for (PPTok& q : seq) {
            // Only a ## written in the macro body pastes; one that arrives through an argument
            // stays an ordinary token.
            q.tok.flags &= static_cast<u8>(~kPasteOperator);
            items.push_back(q);
          }
        }
        continue;
      }
      items.push_back(PPTok{b, 0});
    }
    if (pastes) {
      PPList joined;
      joined.reserve(items.size());
      for (size_t i = 0; i < items.size(); ++i) {
        // Works left to right on the result so far, so a ## b ## c becomes ab and then abc. Only
        // the neighbouring tokens join: p q pasted with r s gives p qr s.
        if ((items[i].tok.flags & kPasteOperator) && !joined.empty() && i + 1 < items.size()) {
          joined.back() = Paste(joined.back(), items[i + 1], at);
          ++i;
        } else {
          joined.push_back(items[i]);
        }
      }
      items.swap(joined);
    }
    // No nested expansion starts below this point, so the level can be released while items is
    // still being read.
    --nesting_;
    // The first token that stays takes the leading space of the macro's name.
    size_t first = 0;
    while (first < items.size() && items[first].tok.kind == TokKind::Placemarker) ++first;
    u64 bytes = 0;
    // Pushed from last to first, with leftover placemarkers dropped.
    for (size_t i = items.size(); i-- > first;) {
      PPTok p = items[i];
      if (p.tok.kind == TokKind::Placemarker) continue;
      // Tokens from arguments keep the macros they were already hidden from and gain those of this
      // expansion.
      p.hide = hides_.Union(p.hide, hide);
      // Later errors about an expanded token point at the macro's name in the text, not at its
      // definition.
      p.tok.where = at.where;
      p.tok.flags &= static_cast<u8>(~(kPasteOperator | kLineStart));
      if (i == first) p.tok.flags = static_cast<u8>((p.tok.flags & ~kLeadingSpace) | (at.flags & kLeadingSpace));
      bytes += p.tok.text.size() + 1;
      pending->push_back(p);
    }
    // Work done inside expansion counts too, so that macros that grow
    // exponentially stop at the limit instead of exhausting memory.
    work_ += bytes;
    workTokens_ += items.size();
    if (work_ > PreprocessLimits::kMaxExpandedBytes || workTokens_ > PreprocessLimits::kMaxTokens) {
      Fatal(Code::ResourceLimit, at.where, "macro expansion over the size limit");
      pending->clear();
    }
  }

  // ---- Directives ----

  void Directive(const Token& hash) {
    Token name = FileToken();
    if (name.kind == TokKind::Newline || name.kind == TokKind::End) {
      if (name.kind == TokKind::End) Top().pushback.push_back(name);
      return;  // the null directive
    }
    // Stays empty when no identifier follows the '#', which in an active group ends at the
    // unknown-directive error.
    const std::string_view n = name.kind == TokKind::Identifier ? name.text : std::string_view();
    // Conditionals are handled before the Active test, so that nested ones in skipped text are
    // still paired with their #endif.
    if (n == "if" || n == "ifdef" || n == "ifndef") {
      OpenConditional(n, name);
      return;
    }
    if (n == "elif" || n == "else" || n == "endif") {
      ContinueConditional(n, name);
      return;
    }
    if (!Active()) {
      SkipLine();
      return;
    }
    if (n == "define") {
      Define();
    } else if (n == "undef") {
      std::vector<Token> line = RestOfLine();
      if (line.empty() || line[0].kind != TokKind::Identifier)
        diags_.Error(Code::BadDirective, name.where, "#undef expects a macro name");
      else
        macros_.erase(line[0].text);
    } else if (n == "include") {
      Include(name);
    } else if (n == "error") {
      std::vector<Token> line = RestOfLine();
      std::string message;
      for (const Token& t : line) {
        if (!message.empty() && (t.flags & kLeadingSpace)) message += ' ';
        message += t.text;
      }
      // An ordinary error: the rest of the text is still processed, though Run will return false.
      diags_.Error(Code::ErrorDirective, hash.where, "#error " + Printable(message));
    } else if (n == "pragma" || n == "line") {
      SkipLine();
    } else {
      diags_.Error(Code::BadDirective, name.where, "unknown directive #" + Printable(name.text));
      SkipLine();
    }
  }

  void OpenConditional(std::string_view n, const Token& name) {
    FileFrame& f = Top();
    Conditional c;
    c.where = name.where;
    c.outerActive = Active();
    // The count is that of the current file alone, since each file has its own list.
    if (f.conds.size() >= 256) {
      Fatal(Code::BadDirective, name.where, "conditionals nested too deeply");
      return;
    }
    if (!c.outerActive) {
      // The condition inside a skipped group is not evaluated, so nothing in it is reported.
      SkipLine();
      c.active = false;
      c.taken = true;  // no later group of it is taken either
    } else if (n == "if") {
      c.active = EvaluateLine(name);
    } else {
      std::vector<Token> line = RestOfLine();
      if (line.empty() || line[0].kind != TokKind::Identifier) {
        diags_.Error(Code::BadDirective, name.where, "#" + std::string(n) + " expects a macro name");
        c.active = false;
      } else {
        const bool defined = FindMacro(line[0].text) != nullptr;
        c.active = n == "ifdef" ? defined : !defined;
      }
    }
    c.taken = c.taken || c.active;
    Top().conds.push_back(c);
  }

  // Moves the innermost conditional of this file to its next group, or removes it at #endif.
  void ContinueConditional(std::string_view n, const Token& name) {
    FileFrame& f = Top();
    if (f.conds.empty()) {
      diags_.Error(Code::BadDirective, name.where, "#" + std::string(n) + " without #if");
      SkipLine();
      return;
    }
    Conditional& c = f.conds.back();
    if (n == "endif") {
      SkipLine();
      f.conds.pop_back();
      return;
    }
    if (c.seenElse) {
      diags_.Error(Code::BadDirective, name.where, "#" + std::string(n) + " after #else");
      SkipLine();
      c.active = false;
      return;
    }
    if (n == "else") {
      SkipLine();
      c.seenElse = true;
      c.active = c.outerActive && !c.taken;
    } else if (!c.outerActive || c.taken) {
      // Once a group was taken, the condition of a later #elif is skipped without being evaluated.
      SkipLine();
      c.active = false;
    } else {
      c.active = EvaluateLine(name);
    }
    // EvaluateLine may have pushed nothing, but take a fresh reference anyway.
    Conditional& now = Top().conds.back();
    now.taken = now.taken || now.active;
  }

  void Define() {
    std::vector<Token> line = RestOfLine();
    if (line.empty() || line[0].kind != TokKind::Identifier) {
      diags_.Error(Code::BadDirective, line.empty() ? Location{} : line[0].where, "#define expects a macro name");
      return;
    }
    const Token& name = line[0];
    if (name.text == "defined") {
      diags_.Error(Code::BadDirective, name.where, "'defined' cannot be a macro name");
      return;
    }
    MacroDef m;
    size_t i = 1;
    // Only a '(' directly after the name opens a parameter list. F(x) is function-like, while F
    // (x) defines F with the body (x).
    if (line.size() > 1 && line[1].Is(Punct::LParen) && !(line[1].flags & kLeadingSpace)) {
      m.functionLike = true;
      i = 2;
      bool expectName = true;
      for (;; ++i) {
        if (i >= line.size()) {
          diags_.Error(Code::BadDirective, name.where, "unterminated parameter list of macro '" + std::string(name.text) + "'");
          return;
        }
        const Token& p = line[i];
        // expectName is set at the start and after a comma. So () is accepted as no parameters,
        // but (a,) is refused because a name is still due.
        if (p.Is(Punct::RParen) && (!expectName || m.params.empty())) {
          ++i;
          break;
        }
        if (expectName && p.kind == TokKind::Identifier) {
          if (std::find(m.params.begin(), m.params.end(), p.text) != m.params.end()) {
            diags_.Error(Code::BadDirective, p.where, "duplicate macro parameter '" + std::string(p.text) + "'");
            return;
          }
          m.params.push_back(p.text);
          expectName = false;
        } else if (!expectName && p.Is(Punct::Comma)) {
          expectName = true;
        } else {
          diags_.Error(Code::BadDirective, p.where,
                       p.Is(Punct::Ellipsis) ? "macros with a variable argument count are not supported"
                                             : "bad parameter list of macro '" + std::string(name.text) + "'");
          return;
        }
      }
    }
    for (; i < line.size(); ++i) {
      Token b = line[i];
      // Marks the operator here, at the definition, so that Substitute can tell it from a ##
      // coming from elsewhere.
      if (b.Is(Punct::HashHash)) b.flags |= kPasteOperator;
      b.flags &= static_cast<u8>(~kLineStart);
      m.body.push_back(b);
    }
    if (!m.body.empty() && ((m.body.front().flags & kPasteOperator) || (m.body.back().flags & kPasteOperator))) {
      diags_.Error(Code::BadDirective, name.where, "'##' cannot stand at either end of a macro");
      return;
    }
    if (m.functionLike) {
      for (size_t k = 0; k < m.body.size(); ++k) {
        // Checked once here, so a '#' in a stored function-like macro has a parameter after it.
        if (m.body[k].Is(Punct::Hash) && (k + 1 >= m.body.size() || ParamIndex(m, m.body[k + 1]) < 0)) {
          diags_.Error(Code::BadDirective, m.body[k].where, "'#' must be followed by a macro parameter");
          return;
        }
      }
    }
    AddMacro(name.text, std::move(m), name.where);
  }

  void AddMacro(std::string_view name, MacroDef m, Location where) {
    // The limit applies to new names; redefining a known one still works when the table is full.
    if (macros_.find(name) == macros_.end() && macros_.size() >= PreprocessLimits::kMaxMacros) {
      Fatal(Code::ResourceLimit, where, "more than 4096 macros");
      return;
    }
    // A redefinition gets a fresh id, so hide sets that name the old definition do not block the
    // new one.
    m.id = ++nextMacroId_;
    macros_[name] = std::move(m);
  }

  // A null value defines the macro as 1, an empty one as nothing. Entries are not function-like,
  // even if the value begins with '('.
  void DefineFromList(const char* name, const char* value) {
    const std::string_view n = store_.Keep(name);
    Lexer nameLexer(n, 0, store_, diags_);
    Token nt = nameLexer.Next();
    // The size comparison makes sure that the first token is the whole name, so "F(x)" or "A B" is
    // refused.
    if (nt.kind != TokKind::Identifier || nt.text.size() != n.size() || nt.text == "defined") {
      diags_.Error(Code::BadDirective, Location{}, "bad macro name \"" + Printable(n) + "\" in the macro list");
      return;
    }
    MacroDef m;
    Lexer lexer(store_.Keep(value ? value : "1"), 0, store_, diags_);
    for (Token t = lexer.Next(); t.kind != TokKind::End; t = lexer.Next()) {
      if (t.kind == TokKind::Newline) continue;
      t.flags &= static_cast<u8>(~kLineStart);
      if (t.Is(Punct::HashHash)) t.flags |= kPasteOperator;
      m.body.push_back(t);
    }
    if (!m.body.empty() && ((m.body.front().flags & kPasteOperator) || (m.body.back().flags & kPasteOperator))) {
      diags_.Error(Code::BadDirective, Location{}, "'##' cannot stand at either end of a macro");
      return;
    }
    AddMacro(n, std::move(m), Location{});
  }

  void Include(const Token& directive) {
    Location where;
    std::string_view name;
    x::IncludeType type = x::IncludeLocal;
    bool ok = true;
    // The <name> form is asked of the lexer directly, as its characters would otherwise be split
    // into ordinary tokens. The name in either form is not macro-expanded.
    if (Top().lexer->HeaderName(&name, &where)) {
      type = x::IncludeSystem;
      ok = !name.empty();
      RestOfLine();
    } else {
      std::vector<Token> line = RestOfLine();
      if (line.empty() || line[0].kind != TokKind::String || line[0].text.size() < 2) {
        ok = false;
      } else {
        where = line[0].where;
        name = line[0].text.substr(1, line[0].text.size() - 2);
      }
    }
    if (!ok) {
      diags_.Error(Code::BadDirective, directive.where, "#include expects \"name\" or <name>");
      return;
    }
    const std::string shown = "\"" + Printable(name) + "\"";
    if (const char* problem = IncludeNameProblem(name)) {
      diags_.Error(Code::IncludeRefused, where, "include " + shown + " refused: " + problem);
      return;
    }
    // The top text is in frames_ too, so with the limit of 32 there may be 33 frames before the
    // next include is refused.
    if (frames_.size() > PreprocessLimits::kMaxIncludeDepth) {
      diags_.Error(Code::IncludeCycle, where, "include " + shown + " nested more than 32 deep");
      return;
    }
    std::string key = IncludeKey(name);
    // Only files still open are compared, so one file may be included several times in a row. The
    // key of the top text is empty and matches no include.
    for (const auto& f : frames_) {
      if (f->key == key) {
        diags_.Error(Code::IncludeCycle, where, "include cycle: " + shown + " is already being included");
        return;
      }
    }
    if (!include_) {
      diags_.Error(Code::IncludeRefused, where, "cannot open include file " + shown + ": no include handler");
      return;
    }
    const std::string nameZ(name);
    const void* data = nullptr;
    u32 bytes = 0;
    // Nonzero means failure. The including file's data goes along, which is null when the top text
    // asks.
    if (include_->Open(type, nameZ.c_str(), Top().data, &data, &bytes) != 0) {
      diags_.Error(Code::IncludeRefused, where, "cannot open include file " + shown);
      return;
    }
    auto frame = std::make_unique<FileFrame>();
    frame->key = std::move(key);
    frame->data = data;
    frame->opened = true;
    // Tokens outlive the handler's data (it is given back at the end of the
    // file), so the text is copied.
    const std::string_view text =
        data && bytes ? store_.Keep(std::string(static_cast<const char*>(data), bytes)) : std::string_view();
    if (!Spend(text.size())) return;
    frame->lexer = std::make_unique<Lexer>(text, diags_.AddFile(name), store_, diags_);
    frames_.push_back(std::move(frame));
  }

  // ---- #if expressions ----

  bool EvaluateLine(const Token& directive) {
    std::vector<Token> line = RestOfLine();
    PPList resolved;
    for (size_t i = 0; i < line.size(); ++i) {
      // Resolved before expansion, which would otherwise replace the very name being asked about.
      // For an existing macro A, defined(A) turns into the number 1.
      if (line[i].IsIdent("defined")) {
        size_t j = i + 1;
        const bool paren = j < line.size() && line[j].Is(Punct::LParen);
        if (paren) ++j;
        if (j >= line.size() || line[j].kind != TokKind::Identifier || (paren && (j + 1 >= line.size() || !line[j + 1].Is(Punct::RParen)))) {
          diags_.Error(Code::BadDirective, line[i].where, "'defined' expects a macro name");
          return false;
        }
        Token value = line[i];
        value.kind = TokKind::Number;
        value.text = FindMacro(line[j].text) ? "1" : "0";
        resolved.push_back(PPTok{value, 0});
        // Stops on the last token of the operand; the loop's increment steps past it.
        i = paren ? j + 1 : j;
        continue;
      }
      resolved.push_back(PPTok{line[i], 0});
    }
    PPList expanded = ExpandList(resolved, 0);
    if (fatal_) return false;
    if (expanded.empty()) {
      diags_.Error(Code::BadDirective, directive.where, "#" + std::string(directive.text) + " expects an expression");
      return false;
    }
    ExprReader r{expanded, 0, directive.where, false, 0};
    const i64 v = CondExpr(r, true);
    // CondExpr stops at the first token it cannot use, so leftovers as in "1 2" have to be caught
    // here.
    if (!r.failed && r.pos < expanded.size()) Fail(r, expanded[r.pos].tok.where, "unexpected token in #if expression");
    return !r.failed && v != 0;
  }

  // Reading position in one expanded #if line. toks is a reference, so the list has to outlive the
  // reader. failed keeps later errors from being reported and makes the recursion unwind.
  struct ExprReader {
    const PPList& toks;
    size_t pos;
    Location where;
    bool failed;
    u32 depth;
  };

  void Fail(ExprReader& r, Location where, const std::string& message) {
    if (!r.failed) diags_.Error(Code::BadDirective, where, message);
    r.failed = true;
  }

  const Token* Peek(ExprReader& r) { return r.pos < r.toks.size() ? &r.toks[r.pos].tok : nullptr; }

  bool Accept(ExprReader& r, Punct p) {
    const Token* t = Peek(r);
    if (t && t->Is(p)) {
      ++r.pos;
      return true;
    }
    return false;
  }

  static i64 Wrap(u64 v) { return static_cast<i64>(v); }

  // Both branches of ?: are parsed, but eval is false for the one not chosen, which silences its
  // division by zero: 1 ? 2 : 1 / 0 gives 2. Nesting is counted in r.depth together with that of
  // Unary.
  i64 CondExpr(ExprReader& r, bool eval) {
    if (++r.depth > PreprocessLimits::kMaxNesting) {
      Fail(r, r.where, "#if expression nested too deeply");
      return 0;
    }
    const i64 c = Binary(r, 0, eval);
    i64 result = c;
    if (!r.failed && Accept(r, Punct::Question)) {
      const i64 a = CondExpr(r, eval && c != 0);
      if (!Accept(r, Punct::Colon)) {
        Fail(r, r.where, "':' expected in #if expression");
        --r.depth;
        return 0;
      }
      const i64 b = CondExpr(r, eval && c == 0);
      result = c ? a : b;
    }
    --r.depth;
    return result;
  }

  // A higher number binds tighter; -1 marks a token that ends the operator chain.
  static int Precedence(const Token* t) {
    if (!t || t->kind != TokKind::Punct) return -1;
    switch (t->punct) {
      case Punct::PipePipe: return 1;
      case Punct::AmpAmp: return 2;
      case Punct::Pipe: return 3;
      case Punct::Caret: return 4;
      case Punct::Amp: return 5;
      case Punct::Equal: case Punct::NotEqual: return 6;
      case Punct::Less: case Punct::Greater: case Punct::LessEqual: case Punct::GreaterEqual: return 7;
      case Punct::ShiftLeft: case Punct::ShiftRight: return 8;
      case Punct::Plus: case Punct::Minus: return 9;
      case Punct::Star: case Punct::Slash: case Punct::Percent: return 10;
      default: return -1;
    }
  }

  // Precedence climbing: the right side takes only operators that bind tighter than the current
  // one, since it is called with prec + 1. In 2 + 3 * 4 it returns 12, giving 14; in 10 - 4 - 3 it
  // stops after 4, giving 6 and then 3.
  i64 Binary(ExprReader& r, int minPrec, bool eval) {
    i64 lhs = Unary(r, eval);
    for (;;) {
      if (r.failed) return 0;
      const Token* op = Peek(r);
      const int prec = Precedence(op);
      if (prec < 0 || prec < minPrec) return lhs;
      const Punct p = op->punct;
      const Location at = op->where;
      ++r.pos;
      // The right side of a decided && or || is still parsed but not evaluated, so 0 && 1 / 0 is
      // no error.
      const bool evalRhs = eval && !(p == Punct::AmpAmp && lhs == 0) && !(p == Punct::PipePipe && lhs != 0);
      const i64 rhs = Binary(r, prec + 1, evalRhs);
      // Sums, differences and products are formed unsigned, where overflow wraps; in signed
      // arithmetic it would be undefined.
      const u64 a = static_cast<u64>(lhs), b = static_cast<u64>(rhs);
      switch (p) {
        case Punct::PipePipe: lhs = (lhs != 0 || rhs != 0); break;
        case Punct::AmpAmp: lhs = (lhs != 0 && rhs != 0); break;
        case Punct::Pipe: lhs = Wrap(a | b); break;
        case Punct::Caret: lhs = Wrap(a ^ b); break;
        case Punct::Amp: lhs = Wrap(a & b); break;
        case Punct::Equal: lhs = lhs == rhs; break;
        case Punct::NotEqual: lhs = lhs != rhs; break;
        case Punct::Less: lhs = lhs < rhs; break;
        case Punct::Greater: lhs = lhs > rhs; break;
        case Punct::LessEqual: lhs = lhs <= rhs; break;
        case Punct::GreaterEqual: lhs = lhs >= rhs; break;
        // C++ leaves shifts by a negative count or by 64 and more undefined, so these get fixed
        // results: 1 << 64 is 0.
        case Punct::ShiftLeft: lhs = (rhs < 0 || rhs > 63) ? 0 : Wrap(a << rhs); break;
        // Counts out of range act like shifting all bits out: 8 >> 70 gives 0 and -8 >> 70 gives
        // -1.
        case Punct::ShiftRight: lhs = (rhs < 0 || rhs > 63) ? (lhs < 0 ? -1 : 0) : (lhs >> rhs); break;
        case Punct::Plus: lhs = Wrap(a + b); break;
        case Punct::Minus: lhs = Wrap(a - b); break;
        case Punct::Star: lhs = Wrap(a * b); break;
        case Punct::Slash:
        case Punct::Percent:
          if (rhs == 0) {
            if (eval) Fail(r, at, "division by zero in #if expression");
            lhs = 0;
          } else if (rhs == -1) {
            // Dividing the smallest i64 by -1 overflows and can trap, so the quotient is a
            // wrapping negation and the remainder is 0.
            lhs = p == Punct::Slash ? Wrap(0 - a) : 0;
          } else {
            lhs = p == Punct::Slash ? lhs / rhs : lhs % rhs;
          }
          break;
        default: break;
      }
    }
  }

  i64 Unary(ExprReader& r, bool eval) {
    const Token* t = Peek(r);
    if (!t) {
      Fail(r, r.where, "#if expression ends early");
      return 0;
    }
    if (t->kind == TokKind::Punct) {
      const Punct p = t->punct;
      if (p == Punct::Minus || p == Punct::Plus || p == Punct::Not || p == Punct::Tilde) {
        ++r.pos;
        // Signs do not pass through CondExpr, so a long chain such as !!!!x has to be counted here
        // to bound the recursion.
        if (++r.depth > PreprocessLimits::kMaxNesting) {
          Fail(r, t->where, "#if expression nested too deeply");
          return 0;
        }
        const i64 v = Unary(r, eval);
        --r.depth;
        switch (p) {
          case Punct::Minus: return Wrap(0 - static_cast<u64>(v));
          case Punct::Not: return v == 0;
          case Punct::Tilde: return Wrap(~static_cast<u64>(v));
          default: return v;
        }
      }
      if (p == Punct::LParen) {
        ++r.pos;
        const i64 v = CondExpr(r, eval);
        if (!Accept(r, Punct::RParen)) Fail(r, t->where, "')' expected in #if expression");
        return v;
      }
    }
    ++r.pos;
    // A name still present after expansion is no macro and counts as 0.
    if (t->kind == TokKind::Identifier) return 0;
    if (t->kind == TokKind::Number) {
      u64 v = 0;
      if (!ParseIntegerLiteral(t->text, &v)) {
        Fail(r, t->where, "bad integer \"" + Printable(t->text) + "\" in #if expression");
        return 0;
      }
      // Values are signed from here on, so a literal beyond the i64 maximum becomes negative.
      return Wrap(v);
    }
    Fail(r, t->where, "unexpected \"" + Printable(t->text) + "\" in #if expression");
    return 0;
  }

 private:
  TextStore& store_;
  Diagnostics& diags_;
  // May be null; each #include that gets as far as opening a file is then refused.
  x::Include* include_;
  std::vector<Token>* out_ = nullptr;
  // Back is the innermost open file, front the top text.
  std::vector<std::unique_ptr<FileFrame>> frames_;
  Source fileSource_;
  // Indexed by nesting_, one list for each Substitute call in progress.
  std::deque<PPList> scratch_;
  size_t nesting_ = 0;
  // The keys are views, so the text of a macro's name has to live as long as its entry.
  std::unordered_map<std::string_view, MacroDef> macros_;
  HideSets hides_;
  u32 nextMacroId_ = 0;
  u64 spent_ = 0;
  // Counts what each expansion yields, including results that are expanded again and do not reach
  // the output, which spent_ would miss.
  u64 work_ = 0;
  u64 workTokens_ = 0;
  bool fatal_ = false;
  // Cleared by ExpandOne before it looks for a call and set by NextFrom; CollectArgs chooses its
  // error message by it.
  bool directiveInCall_ = false;
};

}  // namespace

// Returns the reason for refusing a name, or null when it is accepted. Both kinds of slash are
// treated as separators.
const char* IncludeNameProblem(std::string_view name) {
  if (name.empty()) return "empty name";
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return "control character in the name";
  }
  if (name[0] == '/' || name[0] == '\\') return "absolute name";
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
    return "drive letter";
  size_t start = 0;
  // Runs one step past the end so that the last part is tested as well. Whole parts are compared:
  // a/../b is refused, while a..b/c passes.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (name.substr(start, i - start) == "..") return "'..' in the name";
      start = i + 1;
    }
  }
  return nullptr;
}

// Appends to *out and returns false when diags holds errors. The text of includes and of the macro
// list is copied into store, so store has to outlive the tokens.
bool Preprocess(std::string_view text, const x::Macro* macros, x::Include* include, TextStore& store,
                Diagnostics& diags, std::vector<Token>* out) {
  Preprocessor pp(store, diags, include);
  return pp.Run(text, macros, out);
}

// Puts one blank between tokens whatever the original spacing was, so line breaks are lost; a+b
// comes out as a + b. Stops at the End token.
std::string TokensToText(const std::vector<Token>& tokens) {
  std::string text;
  for (const Token& t : tokens) {
    if (t.kind == TokKind::End) break;
    if (!text.empty()) text += ' ';
    text += t.text;
  }
  return text;
}

}  // namespace gfx::hlsl
