/*
 * Builds the syntax tree of a shader from a finished token list by recursive descent. Parse checks
 * that the list ends in an End token, and Run then sends each top-level item to the struct,
 * technique or global parser, which work down through statements to expressions and allocate their
 * nodes from the TranslationUnit. The first error sets failed_; from then on Peek shows only the
 * last token, so pending loops and calls unwind and later messages are dropped. A struct name
 * becomes a type only once its declaration is complete, so the order of declarations matters.
 */
#include "platform/gfx/hlsl/parser.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include "platform/gfx/hlsl/lexer.h"

namespace gfx::hlsl {

// Folds only ASCII letters; other bytes must match exactly. ParseState uses it for words accepted
// in either case, such as "compile" and "NULL".
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

// Words that ExpectName refuses, besides the type names. The match is case-sensitive, so "Pass" is
// an ordinary name.
const char* const kKeywords[] = {
    "struct",   "if",      "else",   "for",    "while",   "do",         "switch",       "case",   "default",
    "return",   "discard", "break",  "continue", "technique", "pass",   "compile",      "sampler_state",
    "register", "true",    "false",  "uniform", "static", "const",      "extern",       "shared", "in",
    "out",      "inout",   "row_major", "column_major", "typedef", "inline", "void",
};

// A type that is recognised but unsupported also counts, so "uint" cannot name a variable. Struct
// names are not looked up here.
bool IsKeyword(std::string_view name) {
  for (const char* k : kKeywords)
    if (name == k) return true;
  bool unsupported = false;
  return !BuiltinType(name, &unsupported).IsError() || unsupported;
}

// "float", "float3", "float4x4" and the like: the scalar and the dimensions.
bool NumericTypeName(std::string_view name, Type* out) {
  struct Base {
    const char* name;
    ScalarKind scalar;
  };
  static const Base kBases[] = {{"float", ScalarKind::Float}, {"half", ScalarKind::Float},
                                {"int", ScalarKind::Int},     {"bool", ScalarKind::Bool}};
  // No base name is a prefix of another, so the order does not matter. "half" is typed as Float.
  for (const Base& b : kBases) {
    const size_t n = std::strlen(b.name);
    if (name.compare(0, n, b.name) != 0) continue;
    const std::string_view rest = name.substr(n);
    if (rest.empty()) {
      *out = Type::Scalar(b.scalar);
      return true;
    }
    auto dim = [](char c) { return c >= '1' && c <= '4'; };
    if (rest.size() == 1 && dim(rest[0])) {
      *out = Type::Vector(b.scalar, static_cast<u32>(rest[0] - '0'));
      return true;
    }
    // "float4x3" leaves "4x3" and gives a matrix with dimensions 4 and 3. Anything else after the
    // base, as in "float5" or "float2x", matches nothing and ends in false.
    if (rest.size() == 3 && dim(rest[0]) && rest[1] == 'x' && dim(rest[2])) {
      *out = Type::Matrix(b.scalar, static_cast<u32>(rest[0] - '0'), static_cast<u32>(rest[2] - '0'));
      return true;
    }
  }
  return false;
}

// Needs a token list that is not empty and ends in End. It keeps a reference to that list, which
// must outlive the parser. Each object is good for one Run, because neither pos_ nor failed_ is
// ever reset.
class Parser {
 public:
  Parser(const std::vector<Token>& tokens, TranslationUnit* unit, Diagnostics& diags)
      : toks_(tokens), u_(unit), d_(diags) {}

  bool Run() {
    while (!AtEnd()) {
      if (Accept(Punct::Semicolon)) continue;
      if (Peek().IsIdent("struct")) {
        StructDecl* s = ParseStruct();
        if (!s) break;
        u_->structs.push_back(s);
        // `decls` keeps the source order across all kinds of declaration, while the other lists
        // hold one kind each.
        u_->decls.push_back(s);
        // The result needs no check: a failure makes AtEnd true, which ends the loop.
        Expect(Punct::Semicolon, "';' after the struct");
      } else if (Peek().IsIdent("technique")) {
        TechniqueDecl* t = ParseTechnique();
        if (!t) break;
        u_->techniques.push_back(t);
        u_->decls.push_back(t);
      } else {
        ParseGlobal();
      }
    }
    return !failed_;
  }

 private:
  // ---- Tokens ----

  const Token& Peek(size_t k = 0) const {
    // After a failure the parser sees only the final End token. Accept and Expect then return
    // false without consuming anything, which is why many callers below can go on without testing
    // each result.
    if (failed_) return toks_.back();
    const size_t i = pos_ + k;
    // Looking ahead beyond the list yields End instead of reading out of range.
    return toks_[i < toks_.size() ? i : toks_.size() - 1];
  }
  bool AtEnd() const { return Peek().kind == TokKind::End; }
  Token Take() {
    Token t = Peek();
    // End is never consumed, so pos_ cannot run off the list and stays where it is after a
    // failure.
    if (t.kind != TokKind::End) ++pos_;
    return t;
  }
  bool Accept(Punct p) {
    if (Peek().Is(p)) {
      Take();
      return true;
    }
    return false;
  }
  bool AcceptIdent(std::string_view name) {
    if (Peek().IsIdent(name)) {
      Take();
      return true;
    }
    return false;
  }

  // Shows at most 40 characters and turns bytes outside printable ASCII into '?', so odd source
  // text cannot break up the message.
  static std::string Describe(const Token& t) {
    if (t.kind == TokKind::End) return "end of file";
    std::string s = "'";
    for (char c : t.text.substr(0, 40)) s += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) ? '?' : c;
    return s + "'";
  }

  // Only the first error is reported, since those that follow would come from the unwinding and
  // not from the source.
  void Fail(Code code, Location where, std::string message) {
    if (failed_) return;
    d_.Error(code, where, std::move(message));
    failed_ = true;
  }
  void Error(const Token& at, const std::string& message) { Fail(Code::Syntax, at.where, message); }
  void Unexpected(const std::string& expected) {
    Error(Peek(), "syntax error: unexpected " + Describe(Peek()) + (expected.empty() ? "" : ", expected " + expected));
  }
  // Consumes the token on success. On a mismatch it fails the whole parse, so use Accept for
  // anything optional.
  bool Expect(Punct p, const char* what) {
    if (Accept(p)) return true;
    Unexpected(what);
    return false;
  }
  bool ExpectName(Token* out, const char* what) {
    // The reference points into the token list, not at the cursor, so it would stay valid even
    // after a Take.
    const Token& t = Peek();
    if (t.kind != TokKind::Identifier) {
      Unexpected(what);
      return false;
    }
    if (IsKeyword(t.text)) {
      Error(t, "syntax error: '" + std::string(t.text) + "' is a reserved word, expected " + what);
      return false;
    }
    *out = Take();
    return true;
  }

  // Call with the ':' already consumed. Any identifier passes, reserved words included.
  bool ExpectSemantic(Semantic* s) {
    const Token& t = Peek();
    if (t.kind != TokKind::Identifier) {
      Unexpected("a semantic");
      return false;
    }
    s->present = true;
    s->text = t.text;
    s->where = t.where;
    Take();
    return true;
  }

  // Counts nested calls of the recursive methods, to bound the use of the call stack. The
  // constructor cannot stop its caller; it only sets failed_, and the method then runs into the
  // End token or tests the flag. Each pair of parentheses costs three levels, one each for
  // ParseAssignment, ParseBinary and ParseUnary.
  struct Nest {
    explicit Nest(Parser& p) : parser(p) {
      if (++parser.depth_ > kMaxParseNesting)
        parser.Fail(Code::ResourceLimit, parser.Peek().where, "statements or expressions nested too deeply");
    }
    // Runs on every return path, so the count falls back even when the method fails.
    ~Nest() { --parser.depth_; }
    Parser& parser;
  };

  // ---- Types ----

  bool IsTypeName(const Token& t) const {
    if (t.kind != TokKind::Identifier) return false;
    bool unsupported = false;
    // Unsupported types count as type names, so that "double x;" reaches ParseType and gets its
    // specific message, not a general syntax error.
    return !BuiltinType(t.text, &unsupported).IsError() || unsupported || structs_.count(t.text) != 0;
  }

  bool ParseType(Type* out) {
    const Token t = Peek();
    if (t.kind != TokKind::Identifier) {
      Unexpected("a type");
      return false;
    }
    bool unsupported = false;
    Type b = BuiltinType(t.text, &unsupported);
    // BuiltinType returns Error both for an unsupported and for an unknown name, so the flag has
    // to be tested before the struct lookup.
    if (unsupported) {
      Fail(Code::Unsupported, t.where, "type '" + std::string(t.text) + "' is not supported");
      return false;
    }
    if (b.IsError()) {
      auto it = structs_.find(t.text);
      if (it == structs_.end()) {
        Fail(Code::Undeclared, t.where, "undeclared type '" + std::string(t.text) + "'");
        return false;
      }
      b = Type::Struct(it->second);
    }
    Take();
    *out = b;
    return true;
  }

  // Returns 0 for a word that is no storage word in this place: "in" and "out" count only for
  // parameters, "static", "extern" and "shared" only elsewhere. "inout" sets the bits of both
  // directions.
  static u16 StorageBit(std::string_view w, bool parameter) {
    if (w == "uniform") return kStorageUniform;
    if (w == "const") return kStorageConst;
    if (w == "row_major") return kStorageRowMajor;
    if (w == "column_major") return kStorageColumnMajor;
    if (parameter) {
      if (w == "in") return kStorageIn;
      if (w == "out") return kStorageOut;
      if (w == "inout") return kStorageIn | kStorageOut;
      return 0;
    }
    if (w == "static") return kStorageStatic;
    if (w == "extern") return kStorageExtern;
    if (w == "shared") return kStorageShared;
    return 0;
  }

  // Reads storage words in any order until another token comes; repeating a word changes nothing.
  // "const row_major" returns both bits combined.
  u16 ParseStorage(bool parameter) {
    u16 storage = 0;
    for (;;) {
      const Token& t = Peek();
      if (t.kind != TokKind::Identifier) return storage;
      // Accepted outside parameter lists and dropped, as it has no storage bit.
      if (t.text == "inline" && !parameter) {
        Take();
        continue;
      }
      const u16 bit = StorageBit(t.text, parameter);
      if (!bit) return storage;
      storage |= bit;
      Take();
    }
  }

  // ---- Declarations ----

  StructDecl* ParseStruct() {
    // The caller has already seen "struct". The node takes its location from this word and not
    // from the name.
    const Token kw = Take();
    Token name;
    if (!ExpectName(&name, "a struct name")) return nullptr;
    if (structs_.count(name.text)) {
      Fail(Code::Redefinition, name.where, "redefinition of struct '" + std::string(name.text) + "'");
      return nullptr;
    }
    StructDecl* s = u_->New<StructDecl>();
    s->where = kw.where;
    s->name = name.text;
    if (!Expect(Punct::LBrace, "'{'")) return nullptr;
    // A missing '}' cannot loop forever: at the end of the file ParseType fails and returns.
    while (!failed_ && !Accept(Punct::RBrace)) {
      StructField f;
      ParseStorage(true);  // interpolation and packing words are not part of the language; in/out mean nothing here
      if (!ParseType(&f.type)) return nullptr;
      Token fn;
      if (!ExpectName(&fn, "a member name")) return nullptr;
      f.name = fn.text;
      f.where = fn.where;
      if (Accept(Punct::LBracket)) {
        // A null result needs no test here, because ParseExpr has then set failed_ and the Expect
        // below returns false.
        f.arrayDim = ParseExpr();
        if (!Expect(Punct::RBracket, "']'")) return nullptr;
      }
      if (Accept(Punct::Colon)) {
        if (!ExpectSemantic(&f.semantic)) return nullptr;
      }
      // Each member needs its own type: "float a, b;" fails at the comma.
      if (!Expect(Punct::Semicolon, "';'")) return nullptr;
      // Compares the new member with those already stored, before it is added itself.
      for (const StructField& other : s->fields) {
        if (other.name == f.name) {
          Fail(Code::Redefinition, f.where, "redefinition of member '" + std::string(f.name) + "'");
          return nullptr;
        }
      }
      s->fields.push_back(f);
    }
    if (failed_) return nullptr;
    // Registered only after the closing brace, so a member of the struct's own type is reported as
    // undeclared.
    structs_[s->name] = s;
    return s;
  }

  // Functions and variables both begin with storage words, a type and a name; only the next token,
  // '(' or not, tells them apart.
  void ParseGlobal() {
    const Location start = Peek().where;
    const u16 storage = ParseStorage(false);
    Type type;
    if (!ParseType(&type)) return;
    Token name;
    if (!ExpectName(&name, "a name")) return;
    if (Peek().Is(Punct::LParen)) {
      // The storage words read above are not passed on to a function.
      FunctionDecl* f = ParseFunction(type, name, start);
      if (f) {
        u_->functions.push_back(f);
        u_->decls.push_back(f);
      }
      return;
    }
    // All names in the list share the storage and the type, while array size, semantic and initial
    // value belong to each name. "float a[2], b;" gives two declarations, and only the first is an
    // array.
    for (;;) {
      VarDecl* v = ParseDeclarator(storage, type, name, true);
      if (!v) return;
      u_->globals.push_back(v);
      u_->decls.push_back(v);
      if (!Accept(Punct::Comma)) break;
      if (!ExpectName(&name, "a name")) return;
    }
    Expect(Punct::Semicolon, "';'");
  }

  // A variable or parameter named by `name`, with its [size] when one follows.
  VarDecl* NewVar(const Token& name, const Type& type, u16 storage) {
    VarDecl* v = u_->New<VarDecl>();
    v->where = name.where;
    v->name = name.text;
    v->type = type;
    v->storage = storage;
    if (Accept(Punct::LBracket)) {
      // The size is kept as an expression; nothing here computes it.
      v->arrayDim = ParseExpr();
      if (!Expect(Punct::RBracket, "']'")) return nullptr;
    }
    return v;
  }

  // Reads what may follow a name, in fixed order: [size], then ':' parts, then <annotations>, then
  // '=' and a value. The ',' or ';' after it is left to the caller, which decides whether the list
  // goes on.
  VarDecl* ParseDeclarator(u16 storage, const Type& type, const Token& name, bool global) {
    VarDecl* v = NewVar(name, type, storage);
    if (!v) return nullptr;
    v->global = global;
    // Loops so that one variable can have both a register and a semantic, in either order. A
    // repeated part overwrites the earlier one.
    while (Accept(Punct::Colon)) {
      if (Peek().IsIdent("register")) {
        if (!ParseRegister(&v->reg)) return nullptr;
      } else {
        if (!ExpectSemantic(&v->semantic)) return nullptr;
      }
    }
    // No expression has begun at this point, so '<' can only open annotations, not a comparison.
    if (Peek().Is(Punct::Less) && !ParseAnnotations(&v->annotations)) return nullptr;
    if (Accept(Punct::Assign)) {
      // "sampler_state" is reserved and never starts an expression, so testing it first takes
      // nothing from ordinary initial values.
      if (Peek().IsIdent("sampler_state")) {
        Take();
        v->samplerState = true;
        if (!Expect(Punct::LBrace, "'{'")) return nullptr;
        while (!failed_ && !Accept(Punct::RBrace)) {
          StateAssignment s;
          if (!ParseState(&s)) return nullptr;
          v->states.push_back(std::move(s));
        }
      } else if (Peek().Is(Punct::LBrace)) {
        v->init = ParseInitList();
      } else {
        v->init = ParseAssignment();
      }
    }
    // Covers the value parsers above, whose null results are not tested one by one.
    return failed_ ? nullptr : v;
  }

  bool ParseRegister(RegisterBinding* r) {
    r->where = Take().where;
    if (!Expect(Punct::LParen, "'('")) return false;
    // An identifier followed by a comma is a profile placed before the register; without the comma
    // it is the register itself.
    if (Peek().kind == TokKind::Identifier && Peek(1).Is(Punct::Comma)) {
      r->profile = Take().text;
      Take();
    }
    const Token t = Peek();
    if (t.kind != TokKind::Identifier) {
      Unexpected("a register such as c0");
      return false;
    }
    Take();
    r->where = t.where;
    // An identifier has at least one character, so substr(1) is valid. "c12" splits into class 'c'
    // and digits "12".
    std::string_view digits = t.text.substr(1);
    // Also accepts the number as a token of its own, as in "c 12".
    if (digits.empty() && Peek().kind == TokKind::Number) digits = Take().text;
    // With at most six digits the value is 999999 or less, so the conversion below cannot
    // overflow.
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      Error(t, "syntax error: bad register '" + std::string(t.text) + "'");
      return false;
    }
    char cls = t.text[0];
    if (cls >= 'A' && cls <= 'Z') cls = static_cast<char>(cls - 'A' + 'a');
    r->present = true;
    r->registerClass = cls;
    // strtoul needs a terminating NUL, which a string_view does not promise, hence the copy.
    r->number = static_cast<u32>(std::strtoul(std::string(digits).c_str(), nullptr, 10));
    return Expect(Punct::RParen, "')'");
  }

  bool ParseAnnotations(std::vector<Annotation>* out) {
    Take();  // '<'
    while (!failed_ && !Accept(Punct::Greater)) {
      Annotation a;
      a.where = Peek().where;
      if (!ParseType(&a.type)) return false;
      Token name;
      if (!ExpectName(&name, "an annotation name")) return false;
      a.name = name.text;
      if (!Expect(Punct::Assign, "'='")) return false;
      // The value is a braced list or a unary expression, so "-1.0" is fine, but "1 + 2" stops at
      // the '+' and fails for lack of a ';'.
      a.value = Peek().Is(Punct::LBrace) ? ParseInitList() : ParseUnary();
      if (!a.value || !Expect(Punct::Semicolon, "';'")) return false;
      out->push_back(a);
    }
    return !failed_;
  }

  // One state of a pass or a sampler_state block.
  bool ParseState(StateAssignment* s) {
    // The name is not tested against the reserved words, so a state may be called "texture"
    // although that is a type.
    const Token name = Peek();
    if (name.kind != TokKind::Identifier) {
      Unexpected("a state name");
      return false;
    }
    Take();
    s->name = name.text;
    s->where = name.where;
    if (Accept(Punct::LBracket)) {
      const Token n = Peek();
      u64 index = 0;
      // The number is consumed only after it passes, so that the message can name it. Indices run
      // from 0 to 65535.
      if (n.kind != TokKind::Number || !ParseInt(n.text, &index) || index > 0xFFFF) {
        Unexpected("a state index");
        return false;
      }
      Take();
      s->index = static_cast<i32>(index);
      if (!Expect(Punct::RBracket, "']'")) return false;
    }
    if (!Expect(Punct::Assign, "'='")) return false;
    const Token& v = Peek();
    if (v.kind == TokKind::Identifier && EqualNoCase(v.text, "compile")) {
      Take();
      s->kind = StateAssignment::Kind::Compile;
      Token profile, entry;
      if (Peek().kind != TokKind::Identifier) {
        Unexpected("a profile");
        return false;
      }
      profile = Take();
      if (Peek().kind != TokKind::Identifier) {
        Unexpected("an entry point");
        return false;
      }
      entry = Take();
      s->profile = profile.text;
      s->entry = entry.text;
      s->entryWhere = entry.where;
      if (!Expect(Punct::LParen, "'('")) return false;
      // Arguments of the entry point are optional and go into `parts`, the same list that holds
      // the values of an ordinary state.
      if (!Accept(Punct::RParen)) {
        do {
          Expr* e = ParseAssignment();
          if (!e) return false;
          s->parts.push_back(e);
        } while (Accept(Punct::Comma));
        if (!Expect(Punct::RParen, "')'")) return false;
      }
    } else if (v.kind == TokKind::Identifier && EqualNoCase(v.text, "NULL") && Peek(1).Is(Punct::Semicolon)) {
      // Reached only when ';' follows directly; in any other position NULL is parsed as an
      // ordinary value.
      Take();
      s->kind = StateAssignment::Kind::Null;
    } else if ((v.Is(Punct::Less) && Peek(2).Is(Punct::Greater)) ||
               (v.Is(Punct::LParen) && Peek(1).kind == TokKind::Identifier && Peek(2).Is(Punct::RParen))) {
      // Handles <name> and (name). This has to come before the general case, because ParseUnary
      // would read (name) as a plain expression in parentheses.
      Take();
      // The test for the '<' form looked only at the closing '>', so what stands between still has
      // to be checked.
      if (Peek().kind != TokKind::Identifier) {
        Unexpected("a name");
        return false;
      }
      s->kind = StateAssignment::Kind::Reference;
      s->reference = Take().text;
      // The closing '>' or ')' was already seen by the lookahead.
      Take();
    } else {
      s->kind = StateAssignment::Kind::Value;
      do {
        // ParseUnary stops before a '|', so "RED | GREEN | BLUE" is stored as three parts and not
        // as one nested expression.
        Expr* e = ParseUnary();
        if (!e) return false;
        s->parts.push_back(e);
      } while (Accept(Punct::Pipe));
    }
    return Expect(Punct::Semicolon, "';'");
  }

  TechniqueDecl* ParseTechnique() {
    const Token kw = Take();
    Token name;
    if (!ExpectName(&name, "a technique name")) return nullptr;
    TechniqueDecl* t = u_->New<TechniqueDecl>();
    t->where = kw.where;
    t->name = name.text;
    if (Peek().Is(Punct::Less) && !ParseAnnotations(&t->annotations)) return nullptr;
    if (!Expect(Punct::LBrace, "'{'")) return nullptr;
    while (!failed_ && !Accept(Punct::RBrace)) {
      const Token pass = Peek();
      if (!pass.IsIdent("pass")) {
        Unexpected("'pass'");
        return nullptr;
      }
      Take();
      PassDecl* p = u_->New<PassDecl>();
      p->where = pass.where;
      // A pass may go without a name; when an identifier is there, it must not be a reserved word.
      if (Peek().kind == TokKind::Identifier) {
        Token pn;
        if (!ExpectName(&pn, "a pass name")) return nullptr;
        p->name = pn.text;
      }
      if (Peek().Is(Punct::Less) && !ParseAnnotations(&p->annotations)) return nullptr;
      if (!Expect(Punct::LBrace, "'{'")) return nullptr;
      while (!failed_ && !Accept(Punct::RBrace)) {
        StateAssignment s;
        if (!ParseState(&s)) return nullptr;
        p->states.push_back(std::move(s));
      }
      t->passes.push_back(p);
    }
    return failed_ ? nullptr : t;
  }

  // The caller has seen the '(' but not consumed it. Every failure returns null with failed_ set,
  // so ParseGlobal does not add a half-built function to the lists.
  FunctionDecl* ParseFunction(const Type& returnType, const Token& name, Location start) {
    FunctionDecl* f = u_->New<FunctionDecl>();
    f->where = name.where;
    (void)start;
    f->name = name.text;
    f->returnType = returnType;
    Take();  // '('
    // "(void)" means no parameters: the word is dropped and the ')' is accepted below. With any
    // other token after it, "void" is read as a parameter's type.
    if (Peek().IsIdent("void") && Peek(1).Is(Punct::RParen)) Take();
    if (!Accept(Punct::RParen)) {
      do {
        const u16 storage = ParseStorage(true);
        Type type;
        if (!ParseType(&type)) return nullptr;
        Token pn;
        if (!ExpectName(&pn, "a parameter name")) return nullptr;
        VarDecl* p = NewVar(pn, type, storage);
        if (!p) return nullptr;
        p->parameter = true;
        // At most one ':' part is read here. A default value is not accepted, because '=' fails
        // the Expect for ')'.
        if (Accept(Punct::Colon)) {
          if (!ExpectSemantic(&p->semantic)) return nullptr;
        }
        f->params.push_back(p);
      } while (Accept(Punct::Comma));
      if (!Expect(Punct::RParen, "')'")) return nullptr;
    }
    if (Accept(Punct::Colon)) {
      if (!ExpectSemantic(&f->semantic)) return nullptr;
    }
    // A body is required, so a bare prototype ending in ';' is a syntax error.
    if (!Peek().Is(Punct::LBrace)) {
      Unexpected("'{'");
      return nullptr;
    }
    f->body = ParseBlock();
    return failed_ ? nullptr : f;
  }

  // ---- Statements ----

  BlockStmt* ParseBlock() {
    BlockStmt* b = u_->New<BlockStmt>();
    // Callers make sure that '{' is next.
    b->where = Take().where;  // '{'
    while (!failed_ && !Accept(Punct::RBrace)) {
      // Tested here so that a missing brace is reported as such; ParseStatement would complain
      // about a missing expression.
      if (AtEnd()) {
        Unexpected("'}'");
        return nullptr;
      }
      Stmt* s = ParseStatement();
      if (!s) return nullptr;
      b->stmts.push_back(s);
    }
    return failed_ ? nullptr : b;
  }

  bool IsDeclStart() const {
    const Token& t = Peek();
    if (t.kind != TokKind::Identifier) return false;
    if (StorageBit(t.text, false)) return true;
    // A type name followed by '(' is a constructor call, so "float3(a, b, c);" is an expression
    // statement while "float3 v;" is a declaration.
    return IsTypeName(t) && !Peek(1).Is(Punct::LParen);
  }

  // Leaves the ';' unread, because both the declaration statement and the head of a for loop use
  // this method and check it themselves.
  DeclStmt* ParseLocalDecl() {
    DeclStmt* d = u_->New<DeclStmt>();
    d->where = Peek().where;
    const u16 storage = ParseStorage(false);
    Type type;
    if (!ParseType(&type)) return nullptr;
    do {
      Token name;
      if (!ExpectName(&name, "a name")) return nullptr;
      VarDecl* v = ParseDeclarator(storage, type, name, false);
      if (!v) return nullptr;
      d->vars.push_back(v);
    } while (Accept(Punct::Comma));
    return d;
  }

  // Decides by the first token: attribute, block, empty statement, keyword, declaration, and an
  // expression when nothing else fits. Blocks and bodies come back through here, so the Nest on
  // entry bounds every kind of statement nesting.
  Stmt* ParseStatement() {
    Nest nest(*this);
    if (failed_) return nullptr;
    std::string_view attribute;
    // No statement can begin with an index operator, so a '[' with a name behind it is an
    // attribute such as [loop].
    if (Peek().Is(Punct::LBracket) && Peek(1).kind == TokKind::Identifier &&
        (Peek(2).Is(Punct::RBracket) || Peek(2).Is(Punct::LParen))) {
      Take();
      attribute = Take().text;
      if (Accept(Punct::LParen)) {
        // One number in parentheses is allowed but not stored; only the attribute's word is kept.
        if (Peek().kind == TokKind::Number) Take();
        if (!Expect(Punct::RParen, "')'")) return nullptr;
      }
      if (!Expect(Punct::RBracket, "']'")) return nullptr;
      // `attribute` is stored only by these three statements, so anywhere else it would be lost
      // without notice.
      if (!Peek().IsIdent("if") && !Peek().IsIdent("for") && !Peek().IsIdent("while")) {
        Unexpected("'if', 'for' or 'while' after an attribute");
        return nullptr;
      }
    }
    const Token t = Peek();
    if (t.Is(Punct::LBrace)) return ParseBlock();
    if (t.Is(Punct::Semicolon)) {
      Take();
      Stmt* s = u_->New<SimpleStmt>(StmtKind::Empty);
      s->where = t.where;
      return s;
    }
    if (t.IsIdent("if")) {
      Take();
      IfStmt* s = u_->New<IfStmt>();
      s->where = t.where;
      s->attribute = attribute;
      if (!Expect(Punct::LParen, "'('")) return nullptr;
      // A null condition also means failed_ is set, so the next Expect returns from here.
      s->condition = ParseExpr();
      if (!Expect(Punct::RParen, "')'")) return nullptr;
      s->then = ParseStatement();
      // An inner if has already taken its "else" by the time control returns, so an "else" belongs
      // to the nearest "if".
      if (AcceptIdent("else")) s->otherwise = ParseStatement();
      return failed_ ? nullptr : s;
    }
    if (t.IsIdent("for")) {
      Take();
      LoopStmt* s = u_->New<LoopStmt>(StmtKind::For);
      s->where = t.where;
      s->attribute = attribute;
      if (!Expect(Punct::LParen, "'('")) return nullptr;
      // Each of the three parts of the head may be missing; its field is then left as the new node
      // had it.
      if (!Peek().Is(Punct::Semicolon)) {
        // The same test as for statements, so a loop may declare its variable or start with an
        // expression.
        if (IsDeclStart()) {
          s->init = ParseLocalDecl();
        } else {
          ExprStmt* e = u_->New<ExprStmt>();
          e->where = Peek().where;
          e->expr = ParseExpr();
          s->init = e;
        }
      }
      if (!Expect(Punct::Semicolon, "';'")) return nullptr;
      if (!Peek().Is(Punct::Semicolon)) s->condition = ParseExpr();
      if (!Expect(Punct::Semicolon, "';'")) return nullptr;
      if (!Peek().Is(Punct::RParen)) s->step = ParseExpr();
      if (!Expect(Punct::RParen, "')'")) return nullptr;
      s->body = ParseStatement();
      return failed_ ? nullptr : s;
    }
    if (t.IsIdent("while")) {
      Take();
      LoopStmt* s = u_->New<LoopStmt>(StmtKind::While);
      s->where = t.where;
      s->attribute = attribute;
      if (!Expect(Punct::LParen, "'('")) return nullptr;
      s->condition = ParseExpr();
      if (!Expect(Punct::RParen, "')'")) return nullptr;
      s->body = ParseStatement();
      return failed_ ? nullptr : s;
    }
    // These words are known but have no node, so they get their own error and not a confusing
    // message about an expression.
    if (t.IsIdent("do") || t.IsIdent("switch") || t.IsIdent("typedef") || t.IsIdent("struct")) {
      Fail(Code::Unsupported, t.where, "'" + std::string(t.text) + "' is not supported here");
      return nullptr;
    }
    if (t.IsIdent("return")) {
      Take();
      ReturnStmt* s = u_->New<ReturnStmt>();
      s->where = t.where;
      if (!Peek().Is(Punct::Semicolon)) s->value = ParseExpr();
      if (!Expect(Punct::Semicolon, "';'")) return nullptr;
      return s;
    }
    // Empty stands for "none of these" here; a real empty statement has returned above.
    const StmtKind simple = t.IsIdent("discard") ? StmtKind::Discard
                            : t.IsIdent("break") ? StmtKind::Break
                            : t.IsIdent("continue") ? StmtKind::Continue
                                                    : StmtKind::Empty;
    if (simple != StmtKind::Empty) {
      Take();
      Stmt* s = u_->New<SimpleStmt>(simple);
      s->where = t.where;
      if (!Expect(Punct::Semicolon, "';'")) return nullptr;
      return s;
    }
    if (IsDeclStart()) {
      DeclStmt* d = ParseLocalDecl();
      if (!d || !Expect(Punct::Semicolon, "';'")) return nullptr;
      return d;
    }
    // A stray keyword such as "else" also arrives here and is refused by ParsePrimary.
    ExprStmt* s = u_->New<ExprStmt>();
    s->where = t.where;
    s->expr = ParseExpr();
    if (!s->expr || !Expect(Punct::Semicolon, "';'")) return nullptr;
    return s;
  }

  // ---- Expressions ----

  Expr* ParseExpr() { return ParseAssignment(); }

  // For a plain '=' *op is left alone. On false the outputs mean nothing, as *compound is set
  // before the operator is known.
  static bool AssignOp(const Token& t, bool* compound, BinaryOp* op) {
    if (t.kind != TokKind::Punct) return false;
    *compound = true;
    switch (t.punct) {
      case Punct::Assign: *compound = false; return true;
      case Punct::PlusAssign: *op = BinaryOp::Add; return true;
      case Punct::MinusAssign: *op = BinaryOp::Sub; return true;
      case Punct::StarAssign: *op = BinaryOp::Mul; return true;
      case Punct::SlashAssign: *op = BinaryOp::Div; return true;
      case Punct::PercentAssign: *op = BinaryOp::Mod; return true;
      case Punct::AmpAssign: *op = BinaryOp::BitAnd; return true;
      case Punct::PipeAssign: *op = BinaryOp::BitOr; return true;
      case Punct::CaretAssign: *op = BinaryOp::BitXor; return true;
      case Punct::ShiftLeftAssign: *op = BinaryOp::ShiftLeft; return true;
      case Punct::ShiftRightAssign: *op = BinaryOp::ShiftRight; return true;
      default: return false;
    }
  }

  // The starting point for every value in a list or an argument, since there is no comma operator:
  // a ',' always ends the expression.
  Expr* ParseAssignment() {
    Nest nest(*this);
    Expr* lhs = ParseConditional();
    if (!lhs) return nullptr;
    bool compound = false;
    BinaryOp op = BinaryOp::Add;
    if (!AssignOp(Peek(), &compound, &op)) return lhs;
    const Token t = Take();
    AssignExpr* a = u_->New<AssignExpr>();
    a->where = t.where;
    a->compound = compound;
    a->op = op;
    a->target = lhs;
    // Recursion on the right makes assignment group from the right: "a = b = c" becomes a = (b =
    // c).
    a->value = ParseAssignment();
    return a->value ? Tree(a, {a->target, a->value}) : nullptr;
  }

  // Returns the plain binary expression when no '?' follows, so most expressions pass through
  // without an extra node.
  Expr* ParseConditional() {
    Expr* c = ParseBinary(1);
    if (!c || !Peek().Is(Punct::Question)) return c;
    const Token q = Take();
    ConditionalExpr* e = u_->New<ConditionalExpr>();
    e->where = q.where;
    e->condition = c;
    // The ':' closes the middle part, so a full assignment is allowed there.
    e->then = ParseAssignment();
    if (!e->then || !Expect(Punct::Colon, "':'")) return nullptr;
    // The call below returns to this method directly, and the Nest inside ParseBinary has already
    // ended. Without this one, a long chain "a ? b : c ? d : ..." would recurse uncounted.
    Nest nest(*this);
    e->otherwise = ParseConditional();
    return e->otherwise ? Tree(e, {e->condition, e->then, e->otherwise}) : nullptr;
  }

  // A higher number binds tighter, from 1 for || to 10 for * / %. Any other token gives -1, which
  // ends the loop in ParseBinary.
  static int Precedence(const Token& t, BinaryOp* op) {
    if (t.kind != TokKind::Punct) return -1;
    switch (t.punct) {
      case Punct::PipePipe: *op = BinaryOp::LogicalOr; return 1;
      case Punct::AmpAmp: *op = BinaryOp::LogicalAnd; return 2;
      case Punct::Pipe: *op = BinaryOp::BitOr; return 3;
      case Punct::Caret: *op = BinaryOp::BitXor; return 4;
      case Punct::Amp: *op = BinaryOp::BitAnd; return 5;
      case Punct::Equal: *op = BinaryOp::Equal; return 6;
      case Punct::NotEqual: *op = BinaryOp::NotEqual; return 6;
      case Punct::Less: *op = BinaryOp::Less; return 7;
      case Punct::Greater: *op = BinaryOp::Greater; return 7;
      case Punct::LessEqual: *op = BinaryOp::LessEqual; return 7;
      case Punct::GreaterEqual: *op = BinaryOp::GreaterEqual; return 7;
      case Punct::ShiftLeft: *op = BinaryOp::ShiftLeft; return 8;
      case Punct::ShiftRight: *op = BinaryOp::ShiftRight; return 8;
      case Punct::Plus: *op = BinaryOp::Add; return 9;
      case Punct::Minus: *op = BinaryOp::Sub; return 9;
      case Punct::Star: *op = BinaryOp::Mul; return 10;
      case Punct::Slash: *op = BinaryOp::Div; return 10;
      case Punct::Percent: *op = BinaryOp::Mod; return 10;
      default: return -1;
    }
  }

  // Sets e's depth from its children's; refuses a tree deeper than allowed.
  template <class T>
  T* Tree(T* e, std::initializer_list<const Expr*> children) {
    u32 d = 0;
    for (const Expr* c : children) d = std::max(d, c ? c->depth : 0);
    return Deeper(e, d);
  }
  // Same as Tree for a list of any length; the children must not be null. An empty list, as in
  // "f()", gives depth 1.
  template <class T>
  T* TreeOf(T* e, const std::vector<Expr*>& children) {
    u32 d = 0;
    for (const Expr* c : children) d = std::max(d, c->depth);
    return Deeper(e, d);
  }
  // Nest counts calls, but "a + b + c + ..." and "a.b.c..." are built in loops that do not
  // recurse, and each step still puts the tree one level deeper. This limit catches those, so that
  // a recursive walk of the tree has a bounded depth.
  template <class T>
  T* Deeper(T* e, u32 childDepth) {
    e->depth = childDepth + 1;
    if (e->depth <= kMaxTreeDepth) return e;
    Fail(Code::ResourceLimit, e->where, "expression too deep");
    return nullptr;
  }

  // Precedence climbing: takes operators of at least `minPrec` and leaves weaker ones to the
  // caller. In "a + b * c" the right side is parsed with minimum 10, so it takes in "b * c" before
  // the sum is built.
  Expr* ParseBinary(int minPrec) {
    Nest nest(*this);
    Expr* lhs = ParseUnary();
    for (;;) {
      // Also catches a right side that failed in the previous round. Without the failed_ test, the
      // End token would look like a normal end of the expression.
      if (!lhs || failed_) return nullptr;
      BinaryOp op = BinaryOp::Add;
      const int prec = Precedence(Peek(), &op);
      if (prec < 0 || prec < minPrec) return lhs;
      const Token t = Take();
      BinaryExpr* b = u_->New<BinaryExpr>();
      b->where = t.where;
      b->op = op;
      b->lhs = lhs;
      // The + 1 makes equal operators group from the left: in "a - b - c" the right side returns
      // at the second '-', and the loop builds (a - b) - c.
      b->rhs = ParseBinary(prec + 1);
      lhs = b->rhs ? Tree(b, {b->lhs, b->rhs}) : nullptr;
    }
  }

  Expr* ParseUnary() {
    Nest nest(*this);
    if (failed_) return nullptr;
    const Token t = Peek();
    if (t.kind == TokKind::Punct) {
      UnaryOp op;
      bool unary = true;
      switch (t.punct) {
        case Punct::Minus: op = UnaryOp::Negate; break;
        case Punct::Plus: op = UnaryOp::Plus; break;
        case Punct::Not: op = UnaryOp::Not; break;
        case Punct::Tilde: op = UnaryOp::BitNot; break;
        case Punct::PlusPlus: op = UnaryOp::PreIncrement; break;
        case Punct::MinusMinus: op = UnaryOp::PreDecrement; break;
        // `op` gets a value only so that it is set on every path; it is not used when `unary` is
        // false.
        default: unary = false; op = UnaryOp::Plus; break;
      }
      if (unary) {
        Take();
        UnaryExpr* u = u_->New<UnaryExpr>();
        u->where = t.where;
        u->op = op;
        // The operand is again a unary expression, so prefix operators stack and bind tighter than
        // binary ones: "-a * b" is (-a) * b. A negative number is a Negate node over a positive
        // literal.
        u->operand = ParseUnary();
        return u->operand ? Tree(u, {u->operand}) : nullptr;
      }
      // Only '(', one type name and ')' form a cast. In "(float3(a, b, c))" the third token is
      // another '(', so it is read as a constructor in parentheses.
      if (t.Is(Punct::LParen) && IsTypeName(Peek(1)) && Peek(2).Is(Punct::RParen)) {
        Take();
        CastExpr* c = u_->New<CastExpr>();
        c->where = t.where;
        if (!ParseType(&c->target)) return nullptr;
        Take();
        // The cast covers one unary expression with its postfix parts: "(int)a.x * b" converts a.x
        // and then multiplies.
        c->operand = ParseUnary();
        return c->operand ? Tree(c, {c->operand}) : nullptr;
      }
    }
    return ParsePostfix();
  }

  // Each round wraps the expression so far as the base of a new node, so "a.b[0]" is an index into
  // the member b of a.
  Expr* ParsePostfix() {
    Expr* e = ParsePrimary();
    while (e && !failed_) {
      const Token t = Peek();
      if (t.Is(Punct::LBracket)) {
        Take();
        IndexExpr* i = u_->New<IndexExpr>();
        i->where = t.where;
        i->base = e;
        i->index = ParseExpr();
        if (!i->index || !Expect(Punct::RBracket, "']'")) return nullptr;
        // Tree returns null when the limit is passed, which ends the loop and the whole
        // expression.
        e = Tree(i, {i->base, i->index});
      } else if (t.Is(Punct::Dot)) {
        Take();
        const Token m = Peek();
        if (m.kind != TokKind::Identifier) {
          Unexpected("a member name or swizzle");
          return nullptr;
        }
        Take();
        // Tested after the name is consumed, so that the error can point at the method and not at
        // the dot.
        if (Peek().Is(Punct::LParen)) {
          Fail(Code::Unsupported, m.where, "method calls are not supported");
          return nullptr;
        }
        MemberExpr* me = u_->New<MemberExpr>();
        me->where = m.where;
        me->base = e;
        me->member = m.text;
        e = Tree(me, {me->base});
      } else if (t.Is(Punct::PlusPlus) || t.Is(Punct::MinusMinus)) {
        Take();
        UnaryExpr* u = u_->New<UnaryExpr>();
        u->where = t.where;
        u->op = t.Is(Punct::PlusPlus) ? UnaryOp::PostIncrement : UnaryOp::PostDecrement;
        u->operand = e;
        e = Tree(u, {u->operand});
      } else {
        break;
      }
    }
    return failed_ ? nullptr : e;
  }

  // Serves both calls and constructors, each of which has checked that '(' is next. A trailing
  // comma is an error here, unlike in a braced list.
  bool ParseArgs(std::vector<Expr*>* args) {
    Take();  // '('
    if (Accept(Punct::RParen)) return true;
    do {
      Expr* a = ParseAssignment();
      if (!a) return false;
      args->push_back(a);
    } while (Accept(Punct::Comma));
    return Expect(Punct::RParen, "')'");
  }

  // Narrows the 64-bit reader to 32 bits: 4294967295 passes and 4294967296 fails.
  static bool ParseInt(std::string_view s, u64* out) { return ParseIntegerLiteral(s, out) && *out <= 0xFFFFFFFFu; }

  Expr* ParseNumber(const Token& t) {
    LiteralExpr* l = u_->New<LiteralExpr>();
    l->where = t.where;
    l->text = t.text;
    const std::string_view s = t.text;
    // Has to be known first, because e and f are digits in hexadecimal: "0x1F" is an integer
    // although it ends in F.
    const bool hex = s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const bool isFloat = !hex && (s.find_first_of(".eE") != std::string_view::npos || s.back() == 'f' ||
                                  s.back() == 'F' || s.back() == 'h' || s.back() == 'H');
    if (!isFloat) {
      u64 v = 0;
      if (!ParseInt(s, &v)) {
        Error(t, "syntax error: bad integer '" + std::string(s) + "'");
        return nullptr;
      }
      l->literal = LiteralKind::Int;
      // Integers are stored as floating point, so large values are rounded (16777217 becomes
      // 16777216); `text` keeps the exact spelling.
      l->number = static_cast<f32>(v);
      return l;
    }
    std::string body(s);
    // Removes one suffix letter only, so a second one, as in "1.0ff", is left over and makes the
    // number bad.
    if (body.back() == 'f' || body.back() == 'F' || body.back() == 'h' || body.back() == 'H' || body.back() == 'l' ||
        body.back() == 'L')
      body.pop_back();
    // digits [. digits] [e [+-] digits], at least one digit before the exponent
    size_t i = 0, mantissa = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa;
    if (i < body.size() && body[i] == '.') {
      ++i;
      while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa;
    }
    // Digits on one side of the point are enough: "1." and ".5" both pass.
    bool ok = mantissa > 0;
    if (ok && i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
      ++i;
      if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
      size_t digits = 0;
      while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
      ok = digits > 0;
    }
    // Everything must be used up. "1.2.3" stops at 3 of 5 characters and is refused, whereas
    // strtof alone would quietly read 1.2.
    if (!ok || i != body.size()) {
      Error(t, "syntax error: bad number '" + std::string(s) + "'");
      return nullptr;
    }
    errno = 0;
    l->literal = LiteralKind::Float;
    l->number = std::strtof(body.c_str(), nullptr);
    return l;
  }

  // Every path that succeeds consumes its tokens. Tokens that fit nothing, including the lexer's
  // Invalid ones, reach the error at the end unconsumed, so that the message can show them.
  Expr* ParsePrimary() {
    const Token t = Peek();
    switch (t.kind) {
      case TokKind::Number:
        Take();
        return ParseNumber(t);
      case TokKind::String: {
        Take();
        LiteralExpr* l = u_->New<LiteralExpr>();
        l->where = t.where;
        l->literal = LiteralKind::String;
        // Drops the two quotes, which a String token always has. Escapes stay as they are spelled.
        l->text = t.text.substr(1, t.text.size() - 2);
        return l;
      }
      case TokKind::Identifier: {
        // Must come before the keyword test below, which would refuse both words.
        if (t.text == "true" || t.text == "false") {
          Take();
          LiteralExpr* l = u_->New<LiteralExpr>();
          l->where = t.where;
          l->literal = LiteralKind::Bool;
          l->number = t.text == "true" ? 1.0f : 0.0f;
          l->text = t.text;
          return l;
        }
        if (IsTypeName(t)) {
          // Within an expression a type name can only start a constructor; casts were recognised
          // earlier, in ParseUnary.
          if (!Peek(1).Is(Punct::LParen)) {
            Unexpected("an expression");
            return nullptr;
          }
          ConstructorExpr* c = u_->New<ConstructorExpr>();
          c->where = t.where;
          if (!ParseType(&c->target)) return nullptr;
          if (!ParseArgs(&c->args)) return nullptr;
          return TreeOf(c, c->args);
        }
        if (IsKeyword(t.text)) {
          Unexpected("an expression");
          return nullptr;
        }
        Take();
        if (Peek().Is(Punct::LParen)) {
          // Functions of the shader and intrinsics look alike here; the call records just the name
          // and its arguments.
          CallExpr* c = u_->New<CallExpr>();
          c->where = t.where;
          c->name = t.text;
          if (!ParseArgs(&c->args)) return nullptr;
          return TreeOf(c, c->args);
        }
        NameExpr* n = u_->New<NameExpr>();
        n->where = t.where;
        n->name = t.text;
        return n;
      }
      case TokKind::Punct:
        if (t.Is(Punct::LParen)) {
          Take();
          // Parentheses leave no node behind, as the shape of the tree already shows the grouping.
          Expr* e = ParseExpr();
          if (!e || !Expect(Punct::RParen, "')'")) return nullptr;
          return e;
        }
        break;
      default:
        break;
    }
    Unexpected("an expression");
    return nullptr;
  }

  // Calls itself for inner braces, so "{{1, 2}, {3, 4}}" gives a list of two lists. The Nest
  // bounds that recursion.
  Expr* ParseInitList() {
    Nest nest(*this);
    InitListExpr* l = u_->New<InitListExpr>();
    l->where = Take().where;  // '{'
    if (Accept(Punct::RBrace)) return l;
    do {
      if (Peek().Is(Punct::RBrace)) break;  // a trailing comma
      Expr* e = Peek().Is(Punct::LBrace) ? ParseInitList() : ParseAssignment();
      if (!e) return nullptr;
      l->elements.push_back(e);
    } while (Accept(Punct::Comma));
    if (!Expect(Punct::RBrace, "'}'")) return nullptr;
    return TreeOf(l, l->elements);
  }

  const std::vector<Token>& toks_;
  // Index of the next token; at most that of the End token.
  size_t pos_ = 0;
  TranslationUnit* u_;
  Diagnostics& d_;
  // Once set it is never cleared, and it decides what Peek returns.
  bool failed_ = false;
  u32 depth_ = 0;
  // Finished structs by name. IsTypeName and ParseType both consult it, so adding an entry changes
  // how later tokens are parsed.
  std::unordered_map<std::string_view, StructDecl*> structs_;
};

}  // namespace

// There are three outcomes: a type, Error with *unsupported set for a known but refused name, and
// Error alone for an unknown one. `unsupported` may be null, but the caller then cannot tell the
// last two apart.
Type BuiltinType(std::string_view name, bool* unsupported) {
  if (unsupported) *unsupported = false;
  Type t;
  if (NumericTypeName(name, &t)) return t;
  if (name == "void") return Type::Void();
  if (name == "string") return Type::String();
  // All texture words give the same type, while samplers keep their dimension and a plain
  // "sampler" gets Any.
  if (name == "texture" || name == "texture2D" || name == "texture3D" || name == "textureCUBE") return Type::Texture();
  if (name == "sampler") return Type::Sampler(SamplerDim::Any);
  if (name == "sampler2D") return Type::Sampler(SamplerDim::Tex2D);
  if (name == "sampler3D") return Type::Sampler(SamplerDim::Tex3D);
  if (name == "samplerCUBE") return Type::Sampler(SamplerDim::Cube);
  static const char* const kUnsupported[] = {"uint", "dword", "double", "vector", "matrix", "sampler1D",
                                             "texture1D", "min16float", "min10float", "min16int", "min12int",
                                             "min16uint", "uint2", "uint3", "uint4", "double2", "double3",
                                             "double4", "VertexShader", "PixelShader"};
  for (const char* u : kUnsupported) {
    if (name == u) {
      if (unsupported) *unsupported = true;
      break;
    }
  }
  return Type::Error();
}

bool Parse(const std::vector<Token>& tokens, TranslationUnit* unit, Diagnostics& diags) {
  // Peek uses the last token as its end marker, so a list without End could never finish. Such a
  // list is refused without a diagnostic.
  if (tokens.empty() || tokens.back().kind != TokKind::End) return false;
  Parser p(tokens, unit, diags);
  return p.Run();
}

}  // namespace gfx::hlsl
