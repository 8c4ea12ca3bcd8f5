/*
 * Turns a parsed shader into a typed, checked tree, then tests one entry point of it against a
 * stage and its limits. AnalyzeUnit runs UnitAnalyzer over the declarations in source order: it
 * types expressions, inserts conversions, folds constants and notes which callees and globals a
 * function uses. AnalyzeEntry runs EntryAnalyzer on that result, so it has to come second: it
 * orders the reachable functions, works out loop trip counts, and collects inputs, outputs and
 * uniforms into an EntryInfo. Both report through a shared Diagnostics, and both write into the
 * tree itself. A failed expression gets the Error type, which later checks accept quietly so that
 * one mistake is reported once.
 */
#include "platform/gfx/hlsl/sema.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "platform/gfx/hlsl/fold.h"
#include "platform/gfx/hlsl/intrinsics.h"

namespace gfx::hlsl {

// The spelling is used in messages; CheckAssign adds the '=' of a compound operator itself. The
// final "?" is reached just for a value outside the cases above.
const char* BinaryOpText(BinaryOp op) {
  switch (op) {
    case BinaryOp::Add: return "+";
    case BinaryOp::Sub: return "-";
    case BinaryOp::Mul: return "*";
    case BinaryOp::Div: return "/";
    case BinaryOp::Mod: return "%";
    case BinaryOp::Less: return "<";
    case BinaryOp::Greater: return ">";
    case BinaryOp::LessEqual: return "<=";
    case BinaryOp::GreaterEqual: return ">=";
    case BinaryOp::Equal: return "==";
    case BinaryOp::NotEqual: return "!=";
    case BinaryOp::LogicalAnd: return "&&";
    case BinaryOp::LogicalOr: return "||";
    case BinaryOp::BitAnd: return "&";
    case BinaryOp::BitOr: return "|";
    case BinaryOp::BitXor: return "^";
    case BinaryOp::ShiftLeft: return "<<";
    case BinaryOp::ShiftRight: return ">>";
  }
  return "?";
}

// The match is exact and case-sensitive, so "PS_3_0" is refused. *stage is written on a match and
// left alone otherwise.
bool ProfileStage(std::string_view profile, Stage* stage) {
  static const char* const kVertex[] = {"vs_2_0", "vs_2_a", "vs_3_0"};
  static const char* const kPixel[] = {"ps_2_0", "ps_2_a", "ps_2_b", "ps_3_0"};
  for (const char* p : kVertex)
    if (profile == p) return *stage = Stage::Vertex, true;
  for (const char* p : kPixel)
    if (profile == p) return *stage = Stage::Pixel, true;
  return false;
}

// Splits a semantic at its trailing digits and upper-cases the ASCII letters of the name:
// "TexCoord12" gives "TEXCOORD" and 12, while "Color" gives "COLOR" and 0. The later comparisons
// with upper-case tables and with other semantics rely on this form.
void SplitSemantic(std::string_view text, std::string* name, u32* index) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9') --end;
  name->clear();
  for (size_t i = 0; i < end; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    *name += c;
  }
  // The loop stops as soon as v passes 0xFFFF, so a long run of digits cannot overflow.
  // "COLOR99999" ends up with index 65535, which is above the highest index in ValidSemantic's
  // tables and is refused there.
  u64 v = 0;
  for (size_t i = end; i < text.size() && v <= 0xFFFF; ++i) v = v * 10 + static_cast<u64>(text[i] - '0');
  *index = end == text.size() ? 0 : static_cast<u32>(v > 0xFFFF ? 0xFFFF : v);
}

namespace {

std::string Quote(std::string_view s) { return "'" + std::string(s) + "'"; }

bool IsBitwise(BinaryOp op) {
  return op == BinaryOp::BitAnd || op == BinaryOp::BitOr || op == BinaryOp::BitXor || op == BinaryOp::ShiftLeft ||
         op == BinaryOp::ShiftRight;
}
bool IsComparison(BinaryOp op) {
  return op == BinaryOp::Less || op == BinaryOp::Greater || op == BinaryOp::LessEqual ||
         op == BinaryOp::GreaterEqual || op == BinaryOp::Equal || op == BinaryOp::NotEqual;
}
bool IsLogical(BinaryOp op) { return op == BinaryOp::LogicalAnd || op == BinaryOp::LogicalOr; }

// Conversion ranks, lower is better: twice the change of shape (0 none,
// 1 vector to matrix of as many components, 2 a scalar spread, 3 components
// dropped) plus 1 when the scalar kind changes; -1 cannot convert.
constexpr int kNoConversion = -1;
// With the formula of Rank, bool to float4 is 2 * 2 + 1 = 5 and float4 to float3 is 2 * 3 + 0 = 6.
// A change of shape therefore outweighs a change of scalar kind.
constexpr int kExact = 0;
constexpr int kReshape = 1;
constexpr int kSplat = 2;
constexpr int kTruncation = 3;

int Rank(int shape, bool kindChange) { return 2 * shape + (kindChange ? 1 : 0); }
// Dividing by two drops the kind bit, so ranks 6 and 7 both count as truncation. The sign test
// keeps kNoConversion out.
bool Truncates(int rank) { return rank >= 0 && rank / 2 == kTruncation; }

// Looks through nested structs, and decides whether a scalar may be cast to the struct. The kind
// of an array member is that of its elements, so arrays of numbers pass. A struct without members
// passes too.
bool StructAllNumeric(const StructDecl* s) {
  for (const StructField& f : s->fields) {
    if (f.type.kind == TypeKind::Numeric) continue;
    if (f.type.kind == TypeKind::Struct && f.type.structDecl && StructAllNumeric(f.type.structDecl)) continue;
    return false;
  }
  return true;
}

// True for values that are one run of components: vectors and matrices with a single row or
// column. Such types convert into each other by length alone. Scalars are not included, so callers
// deal with one-component types first.
bool Linear(const Type& t) {
  return t.shape == Shape::Vector || (t.shape == Shape::Matrix && (t.rows == 1 || t.cols == 1));
}

// Gives the cost of a conversion, or kNoConversion. Overload resolution compares the results, and
// Convert uses them to refuse or to warn. Matching component counts across unrelated shapes is
// accepted for explicit casts, as in (float2x2)v with a float4 v, but not implicitly.
int ConversionRank(const Type& from, const Type& to, bool explicitCast) {
  // An Error type converts to and from anything at no cost, so an expression that already failed
  // causes no further message.
  if (from.IsError() || to.IsError()) return kExact;
  // Arrays are handled before the switch because their kind is that of the element; without this
  // test float[4] would be ranked like a float.
  if (from.IsArray() || to.IsArray()) return from.SameAs(to) ? kExact : kNoConversion;
  switch (to.kind) {
    case TypeKind::Error: return kExact;
    case TypeKind::Void: return from.kind == TypeKind::Void ? kExact : kNoConversion;
    case TypeKind::Struct:
      if (from.kind == TypeKind::Struct) return from.structDecl == to.structDecl ? kExact : kNoConversion;
      // Allows the (S)0 form: a one-component number spread over a struct that holds nothing but
      // numbers, and just with an explicit cast.
      if (explicitCast && from.IsNumeric() && from.Components() == 1 && to.structDecl && StructAllNumeric(to.structDecl))
        return Rank(kSplat, false);
      return kNoConversion;
    case TypeKind::Sampler:
      if (from.kind != TypeKind::Sampler) return kNoConversion;
      if (from.sampler == to.sampler) return kExact;
      // A sampler of unspecified dimension matches any other at rank 1, not 0, so an overload that
      // names the exact dimension wins.
      return from.sampler == SamplerDim::Any || to.sampler == SamplerDim::Any ? Rank(kExact, true) : kNoConversion;
    case TypeKind::Texture:
    case TypeKind::String: return from.kind == to.kind ? kExact : kNoConversion;
    case TypeKind::Numeric: break;
  }
  if (from.kind != TypeKind::Numeric) return kNoConversion;
  const bool kind = from.scalar != to.scalar;
  const u32 fc = from.Components(), tc = to.Components();
  if (from.shape == to.shape && from.rows == to.rows && from.cols == to.cols) return Rank(kExact, kind);
  // One-component sources come before one-component targets, so float1 to float ranks as no change
  // of shape instead of a truncation. float to float3 is a spread, rank 4.
  if (fc == 1) return Rank(tc == 1 ? kExact : kSplat, kind);
  if (tc == 1) return Rank(kTruncation, kind);
  const bool fl = Linear(from), tl = Linear(to);
  // Between true matrices, dropping rows or columns is a truncation: float4x4 to float3x3 has rank
  // 6. float2x3 to float3x2 would need a third row, so it passes just as an explicit cast, because
  // both hold 6 components.
  if (from.shape == Shape::Matrix && to.shape == Shape::Matrix && !(fl && tl)) {
    if (to.rows <= from.rows && to.cols <= from.cols) return Rank(kTruncation, kind);
    return explicitCast && tc == fc ? Rank(kReshape, kind) : kNoConversion;
  }
  // Runs of components compare by length: float4 to float1x4 is a reshape (rank 2), float4 to
  // float2 a truncation (rank 6), and float2 to float4 is refused because nothing would fill the
  // rest.
  if (fl && tl) return tc < fc ? Rank(kTruncation, kind) : tc == fc ? Rank(kReshape, kind) : kNoConversion;
  return explicitCast && tc == fc ? Rank(kReshape, kind) : kNoConversion;
}

// The type two numeric operands are combined in, or false when they cannot
// be combined.
bool MergeNumeric(const Type& a, const Type& b, Type* out) {
  // Callers may pass the same object as `a` and `out`, as CallIntrinsic does when it merges
  // arguments one by one. That works because the operands are not read again once *out has been
  // assigned.
  if (!a.IsNumeric() || !b.IsNumeric()) return false;
  // Picks the later enumerator, so the result depends on the declaration order of ScalarKind.
  const ScalarKind s = std::max(a.scalar, b.scalar);
  if (a.Components() == 1 && b.Components() == 1) {
    *out = (a.shape != Shape::Scalar ? a : b).WithScalar(s);
  } else if (a.Components() == 1) {
    *out = b.WithScalar(s);
  } else if (b.Components() == 1) {
    *out = a.WithScalar(s);
  } else if (a.shape == Shape::Matrix && b.shape == Shape::Matrix && !(Linear(a) && Linear(b))) {
    *out = Type::Matrix(s, std::min(a.rows, b.rows), std::min(a.cols, b.cols));
  } else if (Linear(a) && Linear(b)) {
    // Equal shapes keep their shape, so two float1x4 operands stay a matrix. Different ones become
    // a vector of the shorter length: float4 with float3 gives float3, and float1x4 with float4
    // gives float4.
    if (a.shape == b.shape && a.rows == b.rows && a.cols == b.cols) {
      *out = a.WithScalar(s);
    } else {
      *out = Type::Vector(s, std::min(a.Components(), b.Components()));
    }
  } else {
    // What is left is a vector with a matrix of several rows and columns. Operators refuse that
    // pair; multiplying them goes through CallMul instead.
    return false;
  }
  // The operand types may carry a storage layout of their own; a computed value drops it.
  out->rowMajor = false;
  return true;
}

// ---- Whole-unit analysis ----

class UnitAnalyzer {
 public:
  // Keeps references to the unit and the diagnostics, so both have to outlive the analyzer. New
  // nodes are allocated through the unit.
  UnitAnalyzer(TranslationUnit& unit, Diagnostics& diags, u32 flags) : u_(unit), d_(diags), flags_(flags) {}

  // Makes one pass in declaration order. A name is entered when its declaration is checked, so a
  // use before the declaration is reported as undeclared.
  bool Run() {
    // The global scope. It stays at the bottom of scopes_ for the whole run, which is why
    // scopes_.size() == 1 means "at global level" and scopes_.front() finds globals.
    scopes_.emplace_back();
    // Technique names are kept apart from variables and functions, so they clash just with one
    // another.
    std::unordered_set<std::string_view> techniques;
    for (Node* n : u_.decls) {
      if (auto* s = dynamic_cast<StructDecl*>(n)) {
        CheckStruct(s);
      } else if (auto* v = dynamic_cast<VarDecl*>(n)) {
        CheckGlobal(v);
      } else if (auto* f = dynamic_cast<FunctionDecl*>(n)) {
        CheckFunction(f);
      } else if (auto* t = dynamic_cast<TechniqueDecl*>(n)) {
        if (!techniques.insert(t->name).second)
          d_.Error(Code::Redefinition, t->where, "redefinition of technique " + Quote(t->name));
        CheckAnnotations(t->annotations);
        for (PassDecl* p : t->passes) CheckAnnotations(p->annotations);
      }
    }
    // Answers from the collector itself, unlike EntryAnalyzer::Run, which compares error counts
    // taken before and after.
    return !d_.HasErrors();
  }

 private:
  // ---- Helpers ----

  void Error(Code code, Location where, std::string message) { d_.Error(code, where, std::move(message)); }

  // Marks an expression as failed and hands it back, so callers can write `return Fail(e)`.
  // Clearing `folded` matters: a parent would otherwise read a value that belongs to a failed
  // node.
  Expr* Fail(Expr* e) {
    e->type = Type::Error();
    e->folded = false;
    return e;
  }

  // Searches from the innermost scope outwards, so a local hides a global of the same name.
  // Functions live in functions_ and are not found here.
  VarDecl* Lookup(std::string_view name) {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      auto f = it->find(name);
      if (f != it->end()) return f->second;
    }
    return nullptr;
  }

  void Define(VarDecl* v) {
    auto& scope = scopes_.back();
    // At global level a variable also clashes with a function of that name; CheckFunction makes
    // the opposite test. Inside a function the name may be reused. After a clash the first
    // declaration stays in force.
    if (scope.count(v->name) || (scopes_.size() == 1 && functions_.count(v->name))) {
      Error(Code::Redefinition, v->where, "redefinition of " + Quote(v->name));
      return;
    }
    scope[v->name] = v;
  }

  // Decides the matrix layout: a row_major or column_major keyword on the declaration wins over
  // the compile flags. If both flags are set, column-major wins, as it does when neither is.
  void ApplyPacking(Type* t, u16 storage) const {
    if (storage & kStorageRowMajor) t->rowMajor = true;
    else if (storage & kStorageColumnMajor) t->rowMajor = false;
    else t->rowMajor = (flags_ & kFlagPackRowMajor) && !(flags_ & kFlagPackColumnMajor);
  }

  // Turns an array dimension into t->arraySize; no dimension is a success that leaves t alone. On
  // failure t keeps no array size and the callers carry on with the plain element type.
  bool ResolveArray(Expr*& dim, Type* t) {
    if (!dim) return true;
    dim = Check(dim);
    if (dim->type.IsError()) return false;
    // -1 stands for "not a scalar constant" and falls into the positive-integer error below.
    const f32 n = dim->folded && dim->type.IsScalar() ? dim->value.v[0] : -1.0f;
    // The range test comes before the cast to u32, since converting a float that does not fit is
    // undefined. 65536 itself is accepted.
    if (n > 65536.0f) {
      Error(Code::ResourceLimit, dim->where, "array of more than 65536 elements");
      return false;
    }
    // Written as !(n >= 1) so that NaN is refused too. The comparison with trunc refuses sizes
    // such as 2.5.
    if (!(n >= 1.0f) || n != std::trunc(n)) {
      Error(Code::CannotConvert, dim->where, "array size must be a positive integer constant");
      return false;
    }
    // A void array stays plain void; the callers report the void type themselves.
    if (t->kind == TypeKind::Void) return true;
    t->arraySize = static_cast<u32>(n);
    return true;
  }

  // Brings e to type `to`, wrapping it in a CastExpr when the types differ. The result may be a
  // different node, so callers must store it. A conversion that does not exist is reported here
  // and returns e with the Error type.
  Expr* Convert(Expr* e, const Type& to, bool explicitCast = false) {
    if (e->type.IsError() || to.IsError()) return e;
    if (e->type.SameAs(to)) {
      // Types that differ just in matrix layout need no cast node; the expression takes over the
      // target's layout.
      e->type.rowMajor = to.rowMajor;
      return e;
    }
    const int rank = ConversionRank(e->type, to, explicitCast);
    if (rank < 0) {
      Error(Code::CannotConvert, e->where, "cannot convert from " + Quote(e->type.Name()) + " to " + Quote(to.Name()));
      return Fail(e);
    }
    // An explicit cast states that components may be dropped, so it brings no warning.
    if (Truncates(rank) && !explicitCast)
      d_.Warning(Code::TruncationWarning, e->where,
                 "implicit truncation from " + Quote(e->type.Name()) + " to " + Quote(to.Name()));
    CastExpr* c = u_.New<CastExpr>();
    c->where = e->where;
    c->target = to;
    c->type = to;
    c->operand = e;
    c->implicit = !explicitCast;
    // Carries a constant through the cast, which keeps constant folding going in the parent: in `1
    // + 2.5` the 1 becomes a folded float before the addition is folded.
    if (e->folded && to.IsNumeric() && e->type.IsNumeric()) {
      c->folded = true;
      c->value = FoldConvert(e->value, e->type, to);
    }
    return c;
  }

  // Checks a condition of if, for or while and converts it to bool. One-component vectors are
  // accepted. The ?: operator has a rule of its own in CheckConditional, because its condition may
  // be a wider vector.
  Expr* ToCondition(Expr* e) {
    e = Check(e);
    if (e->type.IsError()) return e;
    if (!e->type.IsNumeric() || e->type.Components() != 1) {
      Error(Code::CannotConvert, e->where, "condition must be a scalar, not " + Quote(e->type.Name()));
      return Fail(e);
    }
    return Convert(e, Type::Scalar(ScalarKind::Bool));
  }

  // ---- Declarations ----

  void CheckStruct(StructDecl* s) {
    for (StructField& f : s->fields) {
      ResolveArray(f.arrayDim, &f.type);
      // Members are given no storage bits here, so their layout comes from the compile flags
      // alone.
      ApplyPacking(&f.type, 0);
      if (f.type.kind == TypeKind::Void) Error(Code::CannotConvert, f.where, "member " + Quote(f.name) + " cannot be void");
    }
  }

  // Tests the class of a register binding against the variable's type. Register limits and
  // overlaps depend on the stage and on which uniforms are used, so EntryAnalyzer::CheckUniforms
  // tests those.
  void CheckRegister(VarDecl* v) {
    const RegisterBinding& r = v->reg;
    if (!r.present) return;
    const std::string shown = "register(" + std::string(1, r.registerClass) + std::to_string(r.number) + ")";
    if (!r.profile.empty()) {
      const std::string_view p = r.profile;
      // Two letters decide, in either case: "ps", "PS" and "ps_3_0" pass. BindingApplies later
      // reads the first of them to choose the stage.
      const bool ok = p.size() >= 2 && ((p[0] == 'v' || p[0] == 'V' || p[0] == 'p' || p[0] == 'P') && (p[1] == 's' || p[1] == 'S'));
      if (!ok) Error(Code::RegisterConflict, r.where, "unknown profile " + Quote(p) + " in a register binding");
    }
    if (r.registerClass == 'i') {
      Error(Code::RegisterConflict, r.where, "integer registers are not supported (" + shown + ")");
      return;
    }
    if (r.registerClass != 'c' && r.registerClass != 'b' && r.registerClass != 's') {
      Error(Code::RegisterConflict, r.where, "register class " + Quote(std::string(1, r.registerClass)) + " is not supported");
      return;
    }
    if (!v->IsUniform()) {
      Error(Code::RegisterConflict, r.where, Quote(v->name) + " is not a uniform and takes no register");
      return;
    }
    // An array is judged by its element, so an array of samplers takes 's' registers and an array
    // of bool scalars takes 'b'.
    const Type e = v->type.Element();
    // Remains 0 for types without a register class, such as textures and strings, so that a
    // binding on them is reported below. bool4 is not a scalar and therefore takes 'c'.
    char wanted = 0;
    if (e.kind == TypeKind::Sampler) wanted = 's';
    else if (e.IsScalar() && e.scalar == ScalarKind::Bool) wanted = 'b';
    else if (e.kind == TypeKind::Numeric || e.kind == TypeKind::Struct) wanted = 'c';
    if (wanted != r.registerClass && !e.IsError())
      Error(Code::RegisterConflict, r.where, Quote(v->name) + " of type " + Quote(v->type.Name()) + " cannot be bound to " + shown);
  }

  void CheckGlobal(VarDecl* v) {
    ResolveArray(v->arrayDim, &v->type);
    ApplyPacking(&v->type, v->storage);
    if (v->type.kind == TypeKind::Void) {
      Error(Code::CannotConvert, v->where, "variable " + Quote(v->name) + " cannot be void");
      // The Error type keeps the initializer and later uses of the variable from adding messages.
      v->type = Type::Error();
    }
    if (v->storage & (kStorageIn | kStorageOut))
      Error(Code::Unsupported, v->where, "in/out on a global variable");
    CheckRegister(v);
    CheckAnnotations(v->annotations);
    if (v->samplerState && !v->type.Element().IsError() && v->type.Element().kind != TypeKind::Sampler)
      Error(Code::CannotConvert, v->where, "sampler_state initialises a sampler, not " + Quote(v->type.Name()));
    if (v->init) CheckInitializer(v);
    // Makes the variable a compile-time constant whose value CheckName hands to each use. A global
    // needs both static and const for this; CheckLocal asks for const alone.
    if ((v->storage & kStorageStatic) && (v->storage & kStorageConst) && v->init && v->init->folded) {
      v->constant = true;
      v->constantValue = v->init->value;
    }
    // The name is entered after the initializer has been checked, so `static int a = a;` does not
    // find itself.
    Define(v);
  }

  void CheckAnnotations(std::vector<Annotation>& annotations) {
    for (size_t i = 0; i < annotations.size(); ++i) {
      Annotation& a = annotations[i];
      // Compares with the annotations before this one, so the later of two equal names is the one
      // reported.
      for (size_t j = 0; j < i; ++j)
        if (annotations[j].name == a.name)
          Error(Code::Redefinition, a.where, "redefinition of annotation " + Quote(a.name));
      if (a.type.kind == TypeKind::Void) {
        Error(Code::CannotConvert, a.where, "annotation " + Quote(a.name) + " cannot be void");
        continue;
      }
      if (auto* list = dynamic_cast<InitListExpr*>(a.value)) {
        a.value = CheckInitList(list, a.type);
      } else {
        a.value = Convert(Check(a.value), a.type);
      }
    }
  }

  void CheckInitializer(VarDecl* v) {
    // An initializer list takes its meaning from the target type, and Check refuses such a list as
    // a syntax error. It therefore has to go to CheckInitList directly.
    if (auto* list = dynamic_cast<InitListExpr*>(v->init)) {
      v->init = CheckInitList(list, v->type);
    } else {
      v->init = Convert(Check(v->init), v->type);
    }
  }

  // The scalar kinds a value of type t holds, in order; false when t holds
  // something that an initializer list cannot give.
  bool Leaves(const Type& t, std::vector<ScalarKind>* out) {
    // Lists the scalar slots of a type in memory order, so that an initializer can be matched slot
    // by slot: a struct of a float2 and an int[2] gives Float, Float, Int, Int. Samplers, textures
    // and strings make it fail.
    if (out->size() > 65536) return false;
    // An arraySize of 0 means "not an array", which counts as one element.
    const u32 n = t.arraySize ? t.arraySize : 1;
    const Type e = t.Element();
    for (u32 k = 0; k < n; ++k) {
      if (e.kind == TypeKind::Numeric) {
        out->insert(out->end(), e.Components(), e.scalar);
      } else if (e.kind == TypeKind::Struct && e.structDecl) {
        for (const StructField& f : e.structDecl->fields)
          if (!Leaves(f.type, out)) return false;
      } else {
        return false;
      }
      // Arrays of structs that hold arrays multiply quickly. Testing after each element, and on
      // entry, stops the list soon after it passes 65536 slots.
      if (out->size() > 65536) return false;
    }
    return true;
  }

  // Inner braces do not affect the result: {{1, 2}, {3, 4}} gives the same list as {1, 2, 3, 4}.
  // The elements are checked here, in source order.
  void Flatten(InitListExpr* l, std::vector<Expr*>* out) {
    for (Expr* e : l->elements) {
      if (auto* inner = dynamic_cast<InitListExpr*>(e)) {
        Flatten(inner, out);
      } else {
        out->push_back(Check(e));
      }
    }
  }

  // Matches the flattened elements with the slots of the target. A vector element fills several
  // slots at once, so a float4 can be written as {v.xy, 0, 1}. On success the nested elements are
  // replaced with the flat, converted ones.
  Expr* CheckInitList(InitListExpr* l, const Type& target) {
    std::vector<ScalarKind> leaves;
    l->type = target;
    if (target.IsError()) return l;
    if (!Leaves(target, &leaves)) {
      Error(Code::CannotConvert, l->where, "an initializer list cannot initialise " + Quote(target.Name()));
      return Fail(l);
    }
    std::vector<Expr*> flat;
    Flatten(l, &flat);
    size_t slot = 0;
    bool allFolded = true;
    std::vector<Expr*> converted;
    for (Expr* e : flat) {
      if (e->type.IsError()) return Fail(l);
      if (!e->type.IsNumeric()) {
        Error(Code::CannotConvert, e->where, "cannot use " + Quote(e->type.Name()) + " in an initializer list");
        return Fail(l);
      }
      const u32 n = e->type.Components();
      // An element that would run past the end is counted but not converted. For a float3 target,
      // two float2 elements take slot from 2 to 4, and the message below can then say that 4
      // values were given for 3.
      if (slot + n > leaves.size()) {
        slot += n;
        continue;
      }
      // The element keeps its shape and takes the scalar kind of the first slot it fills.
      Expr* c = Convert(e, e->type.WithScalar(leaves[slot]));
      allFolded = allFolded && c->folded;
      converted.push_back(c);
      slot += n;
    }
    if (slot != leaves.size()) {
      Error(Code::CannotConvert, l->where,
            "initializer gives " + std::to_string(slot) + " values, " + Quote(target.Name()) + " holds " +
                std::to_string(leaves.size()));
      return Fail(l);
    }
    l->elements = converted;
    // A constant holds at most the 16 components of a 4x4 matrix. Larger arrays and structs are
    // accepted as initializers but do not become folded values.
    if (allFolded && leaves.size() <= 16 && target.kind == TypeKind::Numeric) {
      l->folded = true;
      l->value.count = static_cast<u8>(leaves.size());
      u32 k = 0;
      // Lays the values of the elements one after another: {v, 3} with a constant v of (1, 2) is
      // stored as 1, 2, 3.
      for (Expr* c : converted)
        for (u32 i = 0; i < c->type.Components(); ++i) l->value.v[k++] = c->value.v[i];
    }
    return l;
  }

  // Compares parameter types and nothing else. Two functions that differ just in return type, or
  // in `out` on a parameter, count as the same function.
  bool SameParams(const FunctionDecl* a, const FunctionDecl* b) const {
    if (a->params.size() != b->params.size()) return false;
    for (size_t i = 0; i < a->params.size(); ++i)
      if (!a->params[i]->type.SameAs(b->params[i]->type)) return false;
    return true;
  }

  // Checks the signature, registers the function and then checks its body. Being registered first,
  // the function is visible in its own body; the recursion this permits is reported by
  // EntryAnalyzer::Reach.
  void CheckFunction(FunctionDecl* f) {
    for (VarDecl* p : f->params) {
      ResolveArray(p->arrayDim, &p->type);
      ApplyPacking(&p->type, p->storage);
      if (p->type.kind == TypeKind::Void) Error(Code::CannotConvert, p->where, "parameter " + Quote(p->name) + " cannot be void");
    }
    if (f->returnType.kind == TypeKind::Sampler || f->returnType.kind == TypeKind::Texture ||
        f->returnType.kind == TypeKind::String)
      Error(Code::Unsupported, f->where, "a function cannot return " + Quote(f->returnType.Name()));
    // A function name may not repeat a global variable's name. Define covers the case where the
    // function comes first.
    bool redefined = scopes_.front().count(f->name) != 0;
    for (FunctionDecl* other : functions_[f->name]) redefined = redefined || SameParams(other, f);
    if (redefined) Error(Code::Redefinition, f->where, "redefinition of " + Quote(f->name));
    functions_[f->name].push_back(f);
    // While current_ is set, CheckName and NoteCall record the globals and callees of this
    // function, and return statements are checked against its type.
    current_ = f;
    loopDepth_ = 0;
    scopes_.emplace_back();
    // The parameters and the outermost statements share one scope, since the body's statements are
    // checked here and not as a block. A local at that level with a parameter's name is a
    // redefinition.
    for (VarDecl* p : f->params) Define(p);
    for (Stmt*& s : f->body->stmts) s = CheckStmt(s);
    scopes_.pop_back();
    // Looks at the last top-level statement alone; no flow analysis is made. EntryAnalyzer::Walk
    // adds the other half of the rule, that a return appears nowhere else.
    if (f->returnType.kind != TypeKind::Void && !f->returnType.IsError() &&
        (f->body->stmts.empty() || f->body->stmts.back()->kind != StmtKind::Return))
      Error(Code::MissingReturn, f->where, "function " + Quote(f->name) + " must end with a return");
    current_ = nullptr;
  }

  // ---- Statements ----

  Stmt* CheckStmt(Stmt* s) {
    // Checks a statement and updates it in place. Expression pointers inside it are overwritten
    // with the results of Check, which may be new nodes.
    switch (s->kind) {
      case StmtKind::Block: {
        auto* b = static_cast<BlockStmt*>(s);
        scopes_.emplace_back();
        for (Stmt*& c : b->stmts) c = CheckStmt(c);
        scopes_.pop_back();
        break;
      }
      case StmtKind::Decl:
        for (VarDecl* v : static_cast<DeclStmt*>(s)->vars) CheckLocal(v);
        break;
      case StmtKind::Expr: {
        auto* e = static_cast<ExprStmt*>(s);
        e->expr = Check(e->expr);
        break;
      }
      case StmtKind::If: {
        auto* i = static_cast<IfStmt*>(s);
        i->condition = ToCondition(i->condition);
        // A branch without braces gets its own scope too, so a declaration used as the branch
        // cannot leak into the code after the if.
        i->then = CheckScoped(i->then);
        if (i->otherwise) i->otherwise = CheckScoped(i->otherwise);
        break;
      }
      case StmtKind::For:
      case StmtKind::While: {
        auto* l = static_cast<LoopStmt*>(s);
        // This scope belongs to the loop header: a variable declared in the init part is visible
        // in the condition, the step and the body, and ends with the loop.
        scopes_.emplace_back();
        if (l->init) l->init = CheckStmt(l->init);
        if (l->condition) l->condition = ToCondition(l->condition);
        if (l->step) l->step = Check(l->step);
        // Raised for the body alone, since that is where break and continue may appear.
        ++loopDepth_;
        l->body = CheckScoped(l->body);
        --loopDepth_;
        scopes_.pop_back();
        break;
      }
      case StmtKind::Return: {
        auto* r = static_cast<ReturnStmt*>(s);
        const Type& rt = current_->returnType;
        if (r->value) {
          // The value is checked before the void test, so errors inside it are still reported in a
          // void function.
          r->value = Check(r->value);
          if (rt.kind == TypeKind::Void) Error(Code::CannotConvert, r->where, "a void function cannot return a value");
          else r->value = Convert(r->value, rt);
        } else if (rt.kind != TypeKind::Void && !rt.IsError()) {
          Error(Code::MissingReturn, r->where, "function " + Quote(current_->name) + " must return a value");
        }
        break;
      }
      case StmtKind::Break:
      case StmtKind::Continue:
        // A depth count is enough to find stray statements here. Whether a valid break can be
        // resolved at compile time is decided in EntryAnalyzer::Walk.
        if (loopDepth_ == 0)
          Error(Code::Syntax, s->where, std::string(s->kind == StmtKind::Break ? "'break'" : "'continue'") + " outside a loop");
        break;
      case StmtKind::Discard:
      case StmtKind::Empty:
        break;
    }
    return s;
  }

  Stmt* CheckScoped(Stmt* s) {
    scopes_.emplace_back();
    s = CheckStmt(s);
    scopes_.pop_back();
    return s;
  }

  void CheckLocal(VarDecl* v) {
    ResolveArray(v->arrayDim, &v->type);
    ApplyPacking(&v->type, v->storage);
    if (v->type.kind == TypeKind::Void) {
      Error(Code::CannotConvert, v->where, "variable " + Quote(v->name) + " cannot be void");
      v->type = Type::Error();
    }
    if (v->storage & (kStorageUniform | kStorageExtern | kStorageShared))
      Error(Code::Unsupported, v->where, "local variable " + Quote(v->name) + " cannot be uniform, extern or shared");
    if (v->reg.present) Error(Code::RegisterConflict, v->reg.where, "local variable " + Quote(v->name) + " takes no register");
    if (v->samplerState) Error(Code::Unsupported, v->where, "sampler_state on a local variable");
    if (v->init) CheckInitializer(v);
    // A const local with a constant initializer is replaced by its value at each use, so it can
    // serve as an array size or a loop limit.
    if ((v->storage & kStorageConst) && v->init && v->init->folded) {
      v->constant = true;
      v->constantValue = v->init->value;
    }
    // Defined after its initializer, as in CheckGlobal: in an inner block `float x = x;` reads the
    // outer x.
    Define(v);
  }

  // ---- Expressions ----

  Expr* Check(Expr* e) {
    // Types one expression and its operands, and returns the node to use in its place. That node
    // can be a different one: a member access on a vector becomes a SwizzleExpr, and float4(1)
    // becomes a cast. Callers must store the result.
    switch (e->kind) {
      case ExprKind::Literal: return CheckLiteral(static_cast<LiteralExpr*>(e));
      case ExprKind::Name: return CheckName(static_cast<NameExpr*>(e));
      case ExprKind::Unary: return CheckUnary(static_cast<UnaryExpr*>(e));
      case ExprKind::Binary: return CheckBinary(static_cast<BinaryExpr*>(e));
      case ExprKind::Assign: return CheckAssign(static_cast<AssignExpr*>(e));
      case ExprKind::Conditional: return CheckConditional(static_cast<ConditionalExpr*>(e));
      case ExprKind::Call: return CheckCall(static_cast<CallExpr*>(e));
      case ExprKind::Constructor: return CheckConstructor(static_cast<ConstructorExpr*>(e));
      case ExprKind::Cast: return CheckCast(static_cast<CastExpr*>(e));
      case ExprKind::Member: return CheckMember(static_cast<MemberExpr*>(e));
      case ExprKind::Index: return CheckIndex(static_cast<IndexExpr*>(e));
      case ExprKind::Swizzle: return e;  // made by analysis only
      case ExprKind::InitList:
        Error(Code::Syntax, e->where, "syntax error: an initializer list is only allowed in a declaration");
        return Fail(e);
    }
    return Fail(e);
  }

  Expr* CheckLiteral(LiteralExpr* l) {
    switch (l->literal) {
      case LiteralKind::Bool: l->type = Type::Scalar(ScalarKind::Bool); break;
      case LiteralKind::Int: l->type = Type::Scalar(ScalarKind::Int); break;
      case LiteralKind::Float: l->type = Type::Scalar(ScalarKind::Float); break;
      // Strings have a type but no numeric value, so they leave before the folding below.
      case LiteralKind::String: l->type = Type::String(); return l;
    }
    l->folded = true;
    l->value.count = 1;
    // The kind is recorded in the type, while the number goes into the same value array for bool,
    // int and float.
    l->value.v[0] = l->number;
    return l;
  }

  Expr* CheckName(NameExpr* n) {
    VarDecl* v = Lookup(n->name);
    if (!v) {
      Error(Code::Undeclared, n->where, "undeclared identifier " + Quote(n->name));
      return Fail(n);
    }
    n->var = v;
    v->used = true;
    n->type = v->type;
    // const variables and global uniforms cannot be assigned. This flag is passed on by member,
    // swizzle and index expressions, so `u.x = 1` is refused for a uniform u as well.
    n->lvalue = !(v->storage & kStorageConst) && !(v->global && v->IsUniform());
    // Collects the globals a function touches, once each, for EntryAnalyzer::CheckUniforms. In the
    // initializer of a global no function is current and nothing is recorded.
    if (v->global && current_ &&
        std::find(current_->globalsUsed.begin(), current_->globalsUsed.end(), v) == current_->globalsUsed.end())
      current_->globalsUsed.push_back(v);
    // The name node itself becomes a constant, so the expression around it can fold.
    if (v->constant) {
      n->folded = true;
      n->value = v->constantValue;
    }
    return n;
  }

  Expr* CheckUnary(UnaryExpr* u) {
    u->operand = Check(u->operand);
    const Type& t = u->operand->type;
    if (t.IsError()) return Fail(u);
    if (u->op == UnaryOp::BitNot) {
      Error(Code::Unsupported, u->where, "bitwise operator '~' is not supported");
      return Fail(u);
    }
    if (!t.IsNumeric()) {
      Error(Code::CannotConvert, u->where, "operator cannot be applied to " + Quote(t.Name()));
      return Fail(u);
    }
    switch (u->op) {
      case UnaryOp::Not:
        // t refers to the type of the original operand node. It stays valid after u->operand is
        // replaced, since the new cast keeps that node as its own operand.
        u->operand = Convert(u->operand, t.WithScalar(ScalarKind::Bool));
        u->type = t.WithScalar(ScalarKind::Bool);
        break;
      case UnaryOp::Negate:
      case UnaryOp::Plus:
        // Arithmetic on bool is done in int, so -true is -1 and not a bool. The result type is
        // read after the conversion for this reason.
        if (t.scalar == ScalarKind::Bool) u->operand = Convert(u->operand, t.WithScalar(ScalarKind::Int));
        u->type = u->operand->type;
        break;
      default:
        // The remaining operators are the increments and decrements. They return before the
        // folding step because they change their operand and so have no constant value.
        if (!u->operand->lvalue) {
          Error(Code::NotLValue, u->where, "increment or decrement needs a variable");
          return Fail(u);
        }
        u->type = t;
        return u;
    }
    // The fold function returns whether it produced a value, and that answer becomes the folded
    // flag.
    if (u->operand->folded) u->folded = FoldUnary(u->op, u->type, u->operand->value, &u->value);
    return u;
  }

  // Brings both operands to one common type m and derives the result type from it. For an int3
  // compared with a float by '<', m is float3, both sides are converted to it, and the result is
  // bool3.
  Expr* CheckBinary(BinaryExpr* b) {
    b->lhs = Check(b->lhs);
    b->rhs = Check(b->rhs);
    if (b->lhs->type.IsError() || b->rhs->type.IsError()) return Fail(b);
    if (IsBitwise(b->op)) {
      Error(Code::Unsupported, b->where, std::string("bitwise operator '") + BinaryOpText(b->op) + "' is not supported");
      return Fail(b);
    }
    Type m;
    if (!MergeNumeric(b->lhs->type, b->rhs->type, &m)) {
      Error(Code::CannotConvert, b->where,
            std::string("operator '") + BinaryOpText(b->op) + "' cannot combine " + Quote(b->lhs->type.Name()) +
                " and " + Quote(b->rhs->type.Name()));
      return Fail(b);
    }
    if (IsLogical(b->op)) {
      // For && and || the operands themselves are converted to bool. A comparison keeps m as the
      // operand type and makes just the result bool.
      m.scalar = ScalarKind::Bool;
      b->type = m;
    } else if (IsComparison(b->op)) {
      b->type = m.WithScalar(ScalarKind::Bool);
    } else {
      // true + true is computed in int and gives 2.
      if (m.scalar == ScalarKind::Bool) m.scalar = ScalarKind::Int;
      b->type = m;
    }
    // Records the type the operation is carried out in, which for comparisons differs from the
    // type of the result.
    b->operandType = m;
    b->lhs = Convert(b->lhs, m);
    b->rhs = Convert(b->rhs, m);
    if (b->lhs->folded && b->rhs->folded) b->folded = FoldBinary(b->op, m, b->lhs->value, b->rhs->value, &b->value);
    return b;
  }

  // For a plain assignment the value is converted to the target's type. A compound one is computed
  // in the merged type m, kept in operandType, and its result has to convert back to the target:
  // `i += 0.5` with an int i adds in float.
  Expr* CheckAssign(AssignExpr* a) {
    a->target = Check(a->target);
    a->value = Check(a->value);
    const Type& t = a->target->type;
    if (t.IsError() || a->value->type.IsError()) return Fail(a);
    if (!a->target->lvalue) {
      Error(Code::NotLValue, a->where, "cannot assign to this expression");
      return Fail(a);
    }
    a->type = t;
    if (!a->compound) {
      a->value = Convert(a->value, t);
      return a;
    }
    if (IsBitwise(a->op)) {
      Error(Code::Unsupported, a->where, std::string("bitwise operator '") + BinaryOpText(a->op) + "=' is not supported");
      return Fail(a);
    }
    Type m;
    if (!MergeNumeric(t, a->value->type, &m)) {
      Error(Code::CannotConvert, a->where,
            std::string("operator '") + BinaryOpText(a->op) + "=' cannot combine " + Quote(t.Name()) + " and " +
                Quote(a->value->type.Name()));
      return Fail(a);
    }
    if (m.scalar == ScalarKind::Bool) m.scalar = ScalarKind::Int;
    // Tests the way back. For a float4 target and a float3 value m is float3, which does not
    // convert to float4, so `v4 += v3` is refused, while `v3 += v4` passes.
    if (ConversionRank(m, t, false) < 0) {
      Error(Code::CannotConvert, a->where, "cannot convert from " + Quote(m.Name()) + " to " + Quote(t.Name()));
      return Fail(a);
    }
    a->operandType = m;
    a->value = Convert(a->value, m);
    return a;
  }

  Expr* CheckConditional(ConditionalExpr* c) {
    c->condition = Check(c->condition);
    c->then = Check(c->then);
    c->otherwise = Check(c->otherwise);
    if (c->condition->type.IsError() || c->then->type.IsError() || c->otherwise->type.IsError()) return Fail(c);
    Type r;
    // Numeric branches meet in a merged type, as operands do. Other types, such as structs or
    // samplers, have to be identical.
    if (c->then->type.IsNumeric() && c->otherwise->type.IsNumeric()) {
      if (!MergeNumeric(c->then->type, c->otherwise->type, &r)) {
        Error(Code::CannotConvert, c->where,
              "cannot choose between " + Quote(c->then->type.Name()) + " and " + Quote(c->otherwise->type.Name()));
        return Fail(c);
      }
    } else if (c->then->type.SameAs(c->otherwise->type)) {
      r = c->then->type;
    } else {
      Error(Code::CannotConvert, c->where,
            "cannot choose between " + Quote(c->then->type.Name()) + " and " + Quote(c->otherwise->type.Name()));
      return Fail(c);
    }
    const Type& ct = c->condition->type;
    if (!ct.IsNumeric()) {
      Error(Code::CannotConvert, c->condition->where, "condition cannot be " + Quote(ct.Name()));
      return Fail(c);
    }
    // A one-component condition chooses between the whole values. A wider one is converted to the
    // result's shape and chooses per component, so a bool4 condition over float3 branches is
    // truncated with a warning.
    c->condition = Convert(c->condition, ct.Components() == 1 ? Type::Scalar(ScalarKind::Bool) : r.WithScalar(ScalarKind::Bool));
    c->then = Convert(c->then, r);
    c->otherwise = Convert(c->otherwise, r);
    c->type = r;
    if (c->condition->folded && c->then->folded && c->otherwise->folded && r.IsNumeric()) {
      c->folded = true;
      c->value.count = static_cast<u8>(r.Components());
      const bool scalarCond = c->condition->type.Components() == 1;
      // Mirrors the run-time choice: with the condition (1, 0), branches (5, 6) and (7, 8) fold to
      // (5, 8).
      for (u32 i = 0; i < r.Components(); ++i) {
        const f32 cv = c->condition->value.v[scalarCond ? 0 : i];
        c->value.v[i] = cv != 0.0f ? c->then->value.v[i] : c->otherwise->value.v[i];
      }
    }
    return c;
  }

  // Records a callee once, at the place of its first call. `callees` and `calleeWhere` are
  // parallel lists that Reach reads with the same index, so they must grow together.
  void NoteCall(FunctionDecl* callee, Location where) {
    if (!current_) return;
    if (std::find(current_->callees.begin(), current_->callees.end(), callee) != current_->callees.end()) return;
    current_->callees.push_back(callee);
    current_->calleeWhere.push_back(where);
  }

  // Checks an argument that the function writes to. It must be assignable, and conversions must
  // exist in both directions. The argument is not wrapped in a cast, because the cast node would
  // take the place of the variable that is written.
  bool OutArgOk(Expr* arg, const Type& param) {
    if (!arg->lvalue) {
      Error(Code::NotLValue, arg->where, "an out or inout argument must be a variable");
      return false;
    }
    if (ConversionRank(param, arg->type, false) < 0 || ConversionRank(arg->type, param, false) < 0) {
      Error(Code::CannotConvert, arg->where, "cannot convert between " + Quote(arg->type.Name()) + " and " + Quote(param.Name()));
      return false;
    }
    return true;
  }

  Expr* CheckCall(CallExpr* c) {
    for (Expr*& a : c->args) a = Check(a);
    // If an argument already failed, its type is meaningless for overload resolution; a "no
    // matching overload" message would just repeat the fault.
    for (Expr* a : c->args)
      if (a->type.IsError()) return Fail(c);
    auto it = functions_.find(c->name);
    // User functions come first and hide an intrinsic of the same name completely: if none of them
    // fits, the intrinsic is not tried.
    if (it != functions_.end()) return CallUser(c, it->second);
    if (const IntrinsicInfo* info = FindIntrinsic(c->name)) return CallIntrinsic(c, *info);
    if (Lookup(c->name)) {
      Error(Code::Undeclared, c->where, Quote(c->name) + " is not a function");
      return Fail(c);
    }
    Error(Code::Undeclared, c->where, "undeclared identifier " + Quote(c->name));
    return Fail(c);
  }

  // Chooses the overload by conversion ranks, compared argument by argument. A candidate replaces
  // the best so far when it is better for at least one argument and worse for none. With exact
  // arguments the ranks are all 0, and such a candidate beats one that needs any conversion.
  Expr* CallUser(CallExpr* c, const std::vector<FunctionDecl*>& candidates) {
    FunctionDecl* best = nullptr;
    std::vector<int> bestRanks;
    bool ambiguous = false;
    for (FunctionDecl* f : candidates) {
      if (f->params.size() != c->args.size()) continue;
      std::vector<int> ranks;
      bool viable = true;
      for (size_t i = 0; i < c->args.size() && viable; ++i) {
        const VarDecl* p = f->params[i];
        int r = ConversionRank(c->args[i]->type, p->type, false);
        // An out parameter is also converted back, so the worse of both directions counts. If
        // there is no way back, the -1 loses against r here and OutArgOk reports it once the
        // overload is chosen.
        if ((p->storage & kStorageOut) && r >= 0) r = std::max(r, ConversionRank(p->type, c->args[i]->type, false));
        viable = r >= 0;
        ranks.push_back(r);
      }
      if (!viable) continue;
      if (!best) {
        best = f;
        bestRanks = ranks;
        ambiguous = false;
        continue;
      }
      bool better = false, worse = false;
      for (size_t i = 0; i < ranks.size(); ++i) {
        better = better || ranks[i] < bestRanks[i];
        worse = worse || ranks[i] > bestRanks[i];
      }
      if (better && !worse) {
        best = f;
        bestRanks = ranks;
        ambiguous = false;
      } else if (better == worse) {
        // Equal flags mean a tie or a trade-off: ranks (0, 4) against (4, 0) are better in one
        // place and worse in another. A later candidate that beats the best clears the mark.
        ambiguous = true;
      }
    }
    if (!best || ambiguous) {
      Error(Code::NoOverload, c->where,
            (ambiguous ? "ambiguous call of " : "no matching overload of ") + Quote(c->name) + " for (" + ArgList(c) + ")");
      return Fail(c);
    }
    for (size_t i = 0; i < c->args.size(); ++i) {
      const VarDecl* p = best->params[i];
      if (p->storage & kStorageOut) {
        // Arguments for out parameters stay as they are; the rest are converted to the parameter
        // type, which may add a truncation warning.
        if (!OutArgOk(c->args[i], p->type)) return Fail(c);
      } else {
        c->args[i] = Convert(c->args[i], p->type);
      }
    }
    c->function = best;
    c->type = best->returnType;
    NoteCall(best, c->where);
    return c;
  }

  // Joins the argument types for messages, for example "float4, int". The empty-string test puts
  // the separator between entries and not in front of the first.
  static std::string ArgList(const CallExpr* c) {
    std::string s;
    for (const Expr* a : c->args) s += (s.empty() ? "" : ", ") + a->type.Name();
    return s;
  }

  Expr* NoOverload(CallExpr* c) {
    Error(Code::NoOverload, c->where, "no matching overload of " + Quote(c->name) + " for (" + ArgList(c) + ")");
    return Fail(c);
  }

  static Type FloatOf(const Type& t) { return t.WithScalar(ScalarKind::Float); }

  // Types a call of a built-in function by its form, which says how the argument types relate to
  // the result. Arguments are converted in place, so the call ends up with exactly the types it
  // works on. Forms that reach the end of the switch are folded when FoldIntrinsic can do so;
  // sincos, clip and texture reads return early.
  Expr* CallIntrinsic(CallExpr* c, const IntrinsicInfo& info) {
    std::vector<Expr*>& a = c->args;
    if (a.size() != info.arity) return NoOverload(c);
    c->intrinsic = info.id;
    auto numeric = [&](size_t i) { return a[i]->type.IsNumeric(); };
    switch (info.form) {
      case IntrinsicForm::Componentwise: {
        Type m;
        for (size_t i = 0; i < a.size(); ++i) {
          if (!numeric(i)) return NoOverload(c);
          // The first argument gives the starting type and later ones are merged into it, so a
          // float4 and a float are both worked on as float4.
          if (i == 0) m = a[0]->type;
          else if (!MergeNumeric(m, a[i]->type, &m)) return NoOverload(c);
        }
        m.rowMajor = false;
        // Functions marked keepsInt work in int as long as no argument is float, and bool becomes
        // int. The others convert to float.
        m.scalar = info.keepsInt && m.scalar != ScalarKind::Float ? ScalarKind::Int : ScalarKind::Float;
        for (Expr*& x : a) x = Convert(x, m);
        c->type = info.id == Intrinsic::Sign ? m.WithScalar(ScalarKind::Int) : m;
        break;
      }
      case IntrinsicForm::Sincos: {
        if (!numeric(0)) return NoOverload(c);
        const Type t = FloatOf(a[0]->type);
        a[0] = Convert(a[0], t);
        // The two outputs are written by the call, so they follow the rules for out arguments and
        // must fit the float form of the first argument.
        if (!OutArgOk(a[1], t) || !OutArgOk(a[2], t)) return Fail(c);
        c->type = Type::Void();
        return c;
      }
      case IntrinsicForm::Reduce:
        if (!numeric(0)) return NoOverload(c);
        // The result is a single bool, whatever the shape of the argument, which is left
        // unconverted.
        c->type = Type::Scalar(ScalarKind::Bool);
        break;
      case IntrinsicForm::Cross:
        if (!numeric(0) || !numeric(1) || a[0]->type.IsMatrix() || a[1]->type.IsMatrix()) return NoOverload(c);
        // A scalar is spread to three components and a float4 is cut with a warning. A float2
        // cannot convert: Convert reports it and the Error test after the switch ends the call.
        a[0] = Convert(a[0], Type::Vector(ScalarKind::Float, 3));
        a[1] = Convert(a[1], Type::Vector(ScalarKind::Float, 3));
        c->type = Type::Vector(ScalarKind::Float, 3);
        break;
      case IntrinsicForm::VectorToScalar:
      case IntrinsicForm::VectorToVector: {
        // The third argument of refract is a scalar and must stay out of the merge; it is
        // converted separately below.
        const size_t vectors = info.id == Intrinsic::Refract ? 2 : a.size();
        Type m;
        for (size_t i = 0; i < vectors; ++i) {
          if (!numeric(i) || a[i]->type.IsMatrix()) return NoOverload(c);
          if (i == 0) m = a[0]->type;
          else if (!MergeNumeric(m, a[i]->type, &m)) return NoOverload(c);
        }
        // Normalises the merged type, so that one component becomes a plain scalar and longer ones
        // a float vector. For a float4 and a float3 both arguments become float3.
        m = m.Components() == 1 ? Type::Scalar(ScalarKind::Float) : Type::Vector(ScalarKind::Float, m.Components());
        for (size_t i = 0; i < vectors; ++i) a[i] = Convert(a[i], m);
        if (info.id == Intrinsic::Refract) {
          if (!numeric(2) || a[2]->type.Components() != 1) return NoOverload(c);
          a[2] = Convert(a[2], Type::Scalar(ScalarKind::Float));
        }
        c->type = info.form == IntrinsicForm::VectorToScalar ? Type::Scalar(ScalarKind::Float) : m;
        break;
      }
      case IntrinsicForm::Mul:
        if (!CallMul(c)) return NoOverload(c);
        break;
      case IntrinsicForm::Transpose: {
        if (!numeric(0) || !a[0]->type.IsMatrix()) return NoOverload(c);
        const Type& t = a[0]->type;
        // Swaps rows and columns and keeps the scalar kind: float4x3 gives float3x4.
        c->type = Type::Matrix(t.scalar, t.cols, t.rows);
        break;
      }
      case IntrinsicForm::ColorToUbyte4:
        if (!numeric(0)) return NoOverload(c);
        a[0] = Convert(a[0], Type::Vector(ScalarKind::Float, 4));
        c->type = Type::Vector(ScalarKind::Int, 4);
        break;
      case IntrinsicForm::Clip:
        if (!numeric(0)) return NoOverload(c);
        a[0] = Convert(a[0], FloatOf(a[0]->type));
        c->type = Type::Void();
        return c;
      case IntrinsicForm::Texture: {
        const Type& s = a[0]->type;
        // A sampler of unspecified dimension fits any texture function; otherwise the dimension
        // must be the one this function reads.
        if (!s.IsSampler() || (s.sampler != SamplerDim::Any && s.sampler != info.dim)) return NoOverload(c);
        for (size_t i = 1; i < a.size(); ++i) {
          if (!numeric(i)) return NoOverload(c);
          // tex2Dgrad takes its coordinates and both gradients with two components. The other
          // functions use the width given in their table entry.
          const u32 n = info.id == Intrinsic::Tex2Dgrad ? 2 : info.coords;
          // Tested ahead of Convert so that a misfit is reported as a missing overload, with the
          // full argument list, and not as a failed conversion.
          if (ConversionRank(a[i]->type, Type::Vector(ScalarKind::Float, n), false) < 0) return NoOverload(c);
          a[i] = Convert(a[i], Type::Vector(ScalarKind::Float, n));
        }
        c->type = Type::Vector(ScalarKind::Float, 4);
        return c;
      }
    }
    // Convert may have failed on an argument above. The call then fails too, without a second
    // message.
    for (Expr* x : a)
      if (x->type.IsError()) return Fail(c);
    if (c->type.IsNumeric()) c->folded = FoldIntrinsic(info.id, a, c->type, &c->value);
    return c;
  }

  // Types mul by the shapes of its operands, converting both so that their inner sizes agree. The
  // larger side is cut to the smaller inner size k, which Convert reports as a truncation. Returns
  // false for operands that are not numeric.
  bool CallMul(CallExpr* c) {
    Expr*& a = c->args[0];
    Expr*& b = c->args[1];
    // Copies, not references: `a` and `b` are replaced by cast nodes below, while the original
    // types are still needed.
    const Type ta = a->type, tb = b->type;
    if (!ta.IsNumeric() || !tb.IsNumeric()) return false;
    // The product is float if either side is float and int otherwise, so two bool operands
    // multiply as int.
    const ScalarKind s = ta.scalar == ScalarKind::Float || tb.scalar == ScalarKind::Float ? ScalarKind::Float : ScalarKind::Int;
    if (ta.Components() == 1 || tb.Components() == 1) {
      // With a one-component operand this is plain scaling, and the result has the shape of the
      // other operand.
      const Type r = (ta.Components() == 1 ? tb : ta).WithScalar(s);
      a = Convert(a, ta.Components() == 1 ? Type::Scalar(s) : r);
      b = Convert(b, tb.Components() == 1 ? Type::Scalar(s) : r);
      c->type = r;
      c->type.rowMajor = false;
      return true;
    }
    const bool ma = ta.shape == Shape::Matrix, mb = tb.shape == Shape::Matrix;
    if (!ma && !mb) {
      // Two vectors give their dot product, over the shorter length. A vector keeps its length in
      // `cols`.
      const u32 k = std::min(ta.cols, tb.cols);
      a = Convert(a, Type::Vector(s, k));
      b = Convert(b, Type::Vector(s, k));
      c->type = Type::Scalar(s);
    } else if (!ma) {
      // A vector on the left acts as a row. For a float4 and a float4x3, k = min(4, 4) = 4 and the
      // result is float3, one component per column.
      const u32 k = std::min<u32>(ta.cols, tb.rows);
      a = Convert(a, Type::Vector(s, k));
      b = Convert(b, Type::Matrix(s, k, tb.cols));
      c->type = Type::Vector(s, tb.cols);
    } else if (!mb) {
      // A vector on the right acts as a column. For a float4x4 and a float3, k = 3, the matrix is
      // cut to float4x3, and the result is float4, one component per row.
      const u32 k = std::min<u32>(ta.cols, tb.cols);
      a = Convert(a, Type::Matrix(s, ta.rows, k));
      b = Convert(b, Type::Vector(s, k));
      c->type = Type::Vector(s, ta.rows);
    } else {
      // For a float4x3 and a float4x4, k = min(3, 4) = 3: the right side is cut to float3x4 and
      // the result is float4x4.
      const u32 k = std::min(ta.cols, tb.rows);
      a = Convert(a, Type::Matrix(s, ta.rows, k));
      b = Convert(b, Type::Matrix(s, k, tb.cols));
      c->type = Type::Matrix(s, ta.rows, tb.cols);
    }
    return true;
  }

  // Builds a value from arguments whose components together must fill the target exactly, as in
  // float4(v.xyz, 1) with 3 + 1. A single one-component argument is spread over the target
  // instead.
  Expr* CheckConstructor(ConstructorExpr* c) {
    for (Expr*& a : c->args) a = Check(a);
    for (Expr* a : c->args)
      if (a->type.IsError()) return Fail(c);
    const Type& t = c->target;
    if (!t.IsNumeric()) {
      Error(Code::CannotConvert, c->where, "cannot construct " + Quote(t.Name()));
      return Fail(c);
    }
    u32 total = 0;
    for (Expr* a : c->args) {
      if (!a->type.IsNumeric()) {
        Error(Code::CannotConvert, a->where, "cannot use " + Quote(a->type.Name()) + " to construct " + Quote(t.Name()));
        return Fail(c);
      }
      total += a->type.Components();
    }
    // The spread form becomes an explicit conversion, and the cast replaces the constructor node.
    // Messages about it then point to the constructor, not to its argument.
    if (c->args.size() == 1 && total == 1) {
      Expr* r = Convert(c->args[0], t, true);
      if (auto* cast = dynamic_cast<CastExpr*>(r)) cast->where = c->where;
      return r;
    }
    if (total != t.Components()) {
      Error(Code::CannotConvert, c->where,
            "constructor of " + Quote(t.Name()) + " needs " + std::to_string(t.Components()) + " values, " +
                std::to_string(total) + " given");
      return Fail(c);
    }
    bool folded = true;
    for (Expr*& a : c->args) {
      // Just the scalar kind changes here. A float2 argument stays a vector of two, and its
      // components are laid out in order.
      a = Convert(a, a->type.WithScalar(t.scalar));
      folded = folded && a->folded;
    }
    c->type = t;
    // total equals the component count of the target at this point, so the values written below
    // fill the constant exactly.
    if (folded) {
      c->folded = true;
      c->value.count = static_cast<u8>(total);
      u32 k = 0;
      for (Expr* a : c->args)
        for (u32 i = 0; i < a->type.Components(); ++i) c->value.v[k++] = a->value.v[i];
    }
    return c;
  }

  // The cast was written in the source, so its own node is kept and no second one is made. It is
  // ranked as an explicit conversion and gives no truncation warning.
  Expr* CheckCast(CastExpr* c) {
    c->operand = Check(c->operand);
    const Type& from = c->operand->type;
    if (from.IsError()) return Fail(c);
    if (ConversionRank(from, c->target, true) < 0) {
      Error(Code::CannotConvert, c->where, "cannot convert from " + Quote(from.Name()) + " to " + Quote(c->target.Name()));
      return Fail(c);
    }
    c->type = c->target;
    if (c->operand->folded && from.IsNumeric() && c->target.IsNumeric()) {
      c->folded = true;
      c->value = FoldConvert(c->operand->value, from, c->target);
    }
    return c;
  }

  // Maps a letter to its component, 0 to 3, and tells through *rgba which set it came from. For
  // any other character it returns -1 and leaves *rgba alone.
  static int SwizzleIndex(char ch, bool* rgba) {
    const char* xyzw = "xyzw";
    const char* rgbaSet = "rgba";
    for (int i = 0; i < 4; ++i) {
      if (ch == xyzw[i]) {
        *rgba = false;
        return i;
      }
      if (ch == rgbaSet[i]) {
        *rgba = true;
        return i;
      }
    }
    return -1;
  }

  Expr* BadMember(MemberExpr* m) {
    Error(Code::BadSubscript, m->where, "invalid subscript " + Quote(m->member) + " of " + Quote(m->base->type.Name()));
    return Fail(m);
  }

  // Resolves a name after a dot. On a struct it finds the field and keeps the node; on a number it
  // builds a SwizzleExpr that replaces the node, so the parser's MemberExpr remains for struct
  // fields alone.
  Expr* CheckMember(MemberExpr* m) {
    m->base = Check(m->base);
    const Type& t = m->base->type;
    if (t.IsError()) return Fail(m);
    if (t.IsStruct()) {
      const StructDecl* s = t.structDecl;
      for (u32 i = 0; i < s->fields.size(); ++i) {
        if (s->fields[i].name == m->member) {
          m->field = i;
          m->type = s->fields[i].type;
          // A field can be assigned when the struct it belongs to can.
          m->lvalue = m->base->lvalue;
          return m;
        }
      }
      return BadMember(m);
    }
    if (!t.IsNumeric()) return BadMember(m);
    SwizzleExpr* sw = u_.New<SwizzleExpr>();
    sw->where = m->where;
    sw->base = m->base;
    const std::string_view text = m->member;
    if (t.shape == Shape::Matrix) {
      size_t i = 0;
      while (i < text.size()) {
        // A matrix subscript is a series of up to four elements, each starting with '_'. This also
        // refuses a fifth element.
        if (text[i] != '_' || sw->count == 4) return BadMember(m);
        ++i;
        // "_m" counts rows and columns from 0 and a bare "_" from 1, so _m12 and _23 name the same
        // element. The test is made per element.
        const bool zeroBased = i < text.size() && text[i] == 'm';
        if (zeroBased) ++i;
        if (i + 2 > text.size()) return BadMember(m);
        const int r = text[i] - (zeroBased ? '0' : '1'), col = text[i + 1] - (zeroBased ? '0' : '1');
        if (r < 0 || r >= t.rows || col < 0 || col >= t.cols) return BadMember(m);
        // Packs row and column with a fixed stride of 4, whatever the matrix width: _m12 becomes 1
        // * 4 + 2 = 6. Readers of `components` must unpack it the same way, with k / 4 and k % 4.
        sw->components[sw->count++] = static_cast<u8>(r * 4 + col);
        i += 2;
      }
      if (sw->count == 0) return BadMember(m);
    } else {
      if (text.empty() || text.size() > 4) return BadMember(m);
      bool first = false;
      for (size_t i = 0; i < text.size(); ++i) {
        bool rgba = false;
        const int k = SwizzleIndex(text[i], &rgba);
        // The first letter fixes the set, so "xg" is refused. The width is tested along with it,
        // so .z on a float2 is refused too.
        if (i == 0) first = rgba;
        if (k < 0 || rgba != first || static_cast<u32>(k) >= t.cols) return BadMember(m);
        sw->components[sw->count++] = static_cast<u8>(k);
      }
    }
    sw->type = sw->count == 1 ? Type::Scalar(t.scalar) : Type::Vector(t.scalar, sw->count);
    bool repeated = false;
    for (u32 i = 0; i < sw->count; ++i)
      for (u32 j = 0; j < i; ++j) repeated = repeated || sw->components[i] == sw->components[j];
    // A swizzle that names a component twice, like v.xx, can be read but not assigned, since one
    // component would receive two values.
    sw->lvalue = m->base->lvalue && !repeated;
    if (m->base->folded) {
      sw->folded = true;
      sw->value.count = sw->count;
      for (u32 i = 0; i < sw->count; ++i) {
        const u32 k = sw->components[i];
        // Folded matrices are stored row by row without gaps, so the packed index is translated:
        // in a float3x3, _m12 has k = 6 and reads v[1 * 3 + 2], which is v[5].
        sw->value.v[i] = m->base->value.v[t.shape == Shape::Matrix ? (k / 4) * t.cols + k % 4 : k];
      }
    }
    return sw;
  }

  // Types a subscript: an array gives its element, a vector a scalar, and a matrix one row. The
  // index is converted to int; a constant index is also tested against the size, while others are
  // left for run time.
  Expr* CheckIndex(IndexExpr* x) {
    x->base = Check(x->base);
    x->index = Check(x->index);
    const Type& t = x->base->type;
    if (t.IsError() || x->index->type.IsError()) return Fail(x);
    if (!x->index->type.IsNumeric() || x->index->type.Components() != 1) {
      Error(Code::BadSubscript, x->index->where, "a subscript must be a scalar, not " + Quote(x->index->type.Name()));
      return Fail(x);
    }
    x->index = Convert(x->index, Type::Scalar(ScalarKind::Int));
    u32 size = 0;
    // Arrays are tested first because the type also describes their element. For `float4 a[3]` the
    // first subscript selects one of 3 elements and a second one a component.
    if (t.IsArray()) {
      size = t.arraySize;
      x->type = t.Element();
    } else if (t.IsVector()) {
      size = t.cols;
      x->type = Type::Scalar(t.scalar);
    } else if (t.IsMatrix()) {
      size = t.rows;
      x->type = Type::Vector(t.scalar, t.cols);
    } else {
      Error(Code::BadSubscript, x->where, "cannot index " + Quote(t.Name()));
      return Fail(x);
    }
    x->lvalue = x->base->lvalue;
    if (x->index->folded) {
      const f32 i = x->index->value.v[0];
      // The negated form refuses NaN as well as values outside the range.
      if (!(i >= 0.0f && i < static_cast<f32>(size))) {
        char shown[32];
        std::snprintf(shown, sizeof shown, "%g", static_cast<f64>(i));
        Error(Code::BadSubscript, x->index->where, std::string("subscript ") + shown + " out of range for " + Quote(t.Name()));
        return Fail(x);
      }
      // A row or component of a constant is constant too. Array elements are not folded, even when
      // both the array and the index are.
      if (x->base->folded && !t.IsArray()) {
        const u32 k = static_cast<u32>(i);
        x->folded = true;
        x->value.count = static_cast<u8>(x->type.Components());
        // Values lie row by row: row 2 of a float3x3 starts at v[2 * 3], and for a vector the row
        // length is 1.
        for (u32 c = 0; c < x->type.Components(); ++c) x->value.v[c] = x->base->value.v[k * x->type.Components() + c];
      }
    }
    return x;
  }

  TranslationUnit& u_;
  Diagnostics& d_;
  u32 flags_;
  // Innermost scope last, with the global scope at index 0. The keys are views of the declared
  // names and own no text.
  std::vector<std::unordered_map<std::string_view, VarDecl*>> scopes_;
  // The overloads of a name in declaration order, filled as functions are checked, so a call finds
  // just what was declared above it or is being checked.
  std::unordered_map<std::string_view, std::vector<FunctionDecl*>> functions_;
  // Null outside a function, and the code that records uses tests it for that reason.
  FunctionDecl* current_ = nullptr;
  u32 loopDepth_ = 0;
};

// ---- One entry point ----

template <class F>
void VisitExpr(Expr* e, F&& f) {
  // Visits an expression before its operands. Null is accepted, so optional parts such as a
  // missing initializer or loop step need no test at the call.
  if (!e) return;
  f(e);
  switch (e->kind) {
    case ExprKind::Unary: VisitExpr(static_cast<UnaryExpr*>(e)->operand, f); break;
    case ExprKind::Binary:
      VisitExpr(static_cast<BinaryExpr*>(e)->lhs, f);
      VisitExpr(static_cast<BinaryExpr*>(e)->rhs, f);
      break;
    case ExprKind::Assign:
      VisitExpr(static_cast<AssignExpr*>(e)->target, f);
      VisitExpr(static_cast<AssignExpr*>(e)->value, f);
      break;
    case ExprKind::Conditional: {
      auto* c = static_cast<ConditionalExpr*>(e);
      VisitExpr(c->condition, f);
      VisitExpr(c->then, f);
      VisitExpr(c->otherwise, f);
      break;
    }
    case ExprKind::Call:
      for (Expr* a : static_cast<CallExpr*>(e)->args) VisitExpr(a, f);
      break;
    case ExprKind::Constructor:
      for (Expr* a : static_cast<ConstructorExpr*>(e)->args) VisitExpr(a, f);
      break;
    case ExprKind::Cast: VisitExpr(static_cast<CastExpr*>(e)->operand, f); break;
    case ExprKind::Member: VisitExpr(static_cast<MemberExpr*>(e)->base, f); break;
    case ExprKind::Swizzle: VisitExpr(static_cast<SwizzleExpr*>(e)->base, f); break;
    case ExprKind::Index:
      VisitExpr(static_cast<IndexExpr*>(e)->base, f);
      VisitExpr(static_cast<IndexExpr*>(e)->index, f);
      break;
    case ExprKind::InitList:
      for (Expr* a : static_cast<InitListExpr*>(e)->elements) VisitExpr(a, f);
      break;
    // Literals and names have no operands.
    default: break;
  }
}

// Every expression directly in a statement (not in nested statements).
template <class F>
void StmtExprs(Stmt* s, F&& f) {
  switch (s->kind) {
    case StmtKind::Decl:
      for (VarDecl* v : static_cast<DeclStmt*>(s)->vars) VisitExpr(v->init, f);
      break;
    case StmtKind::Expr: VisitExpr(static_cast<ExprStmt*>(s)->expr, f); break;
    case StmtKind::If: VisitExpr(static_cast<IfStmt*>(s)->condition, f); break;
    case StmtKind::For:
    case StmtKind::While:
      // The init part of a loop is a statement of its own and is not covered here. Walk and
      // Changes handle it separately.
      VisitExpr(static_cast<LoopStmt*>(s)->condition, f);
      VisitExpr(static_cast<LoopStmt*>(s)->step, f);
      break;
    case StmtKind::Return: VisitExpr(static_cast<ReturnStmt*>(s)->value, f); break;
    default: break;
  }
}

// The variable an expression names, looking through implicit conversions.
VarDecl* NamedVar(Expr* e) {
  while (e && e->kind == ExprKind::Cast && static_cast<CastExpr*>(e)->implicit) e = static_cast<CastExpr*>(e)->operand;
  // Explicit casts are not looked through, so (int)f does not count as naming f.
  return e && e->kind == ExprKind::Name ? static_cast<NameExpr*>(e)->var : nullptr;
}

// The variable at the root of an assigned expression (a.x, a[i], ...).
VarDecl* RootVar(Expr* e) {
  for (;;) {
    switch (e->kind) {
      case ExprKind::Name: return static_cast<NameExpr*>(e)->var;
      case ExprKind::Member: e = static_cast<MemberExpr*>(e)->base; break;
      case ExprKind::Swizzle: e = static_cast<SwizzleExpr*>(e)->base; break;
      case ExprKind::Index: e = static_cast<IndexExpr*>(e)->base; break;
      case ExprKind::Cast: e = static_cast<CastExpr*>(e)->operand; break;
      // Calls, literals and operators have no variable at their root.
      default: return nullptr;
    }
  }
}

// Checks one entry point against a profile and fills an EntryInfo. It relies on what UnitAnalyzer
// left in the tree: types, folded values, `callees` and `globalsUsed`. Run calls the steps in a
// fixed order, because Reach produces the list of functions that the later ones go through.
class EntryAnalyzer {
 public:
  EntryAnalyzer(TranslationUnit& unit, Diagnostics& diags) : u_(unit), d_(diags) {}

  bool Run(std::string_view entry, std::string_view profile, EntryInfo* out) {
    // The diagnostics may already hold errors from elsewhere, so success is judged by the
    // difference and not by the total.
    const u32 errorsBefore = d_.ErrorCount();
    out_ = out;
    if (!ProfileStage(profile, &out->stage)) {
      d_.Error(Code::BadProfile, Location{}, "unsupported profile " + Quote(profile));
      return false;
    }
    out->profile = std::string(profile);
    std::vector<FunctionDecl*> found;
    // The entry is chosen by name alone, so two overloads leave no way to tell which is meant. The
    // message then points to the second one.
    for (FunctionDecl* f : u_.functions)
      if (f->name == entry) found.push_back(f);
    if (found.size() != 1) {
      d_.Error(Code::NoEntry, found.empty() ? Location{} : found[1]->where,
               "entry point " + Quote(entry) + (found.empty() ? " not found" : " is overloaded"));
      return false;
    }
    out->entry = found[0];
    Reach(out->entry);
    // Just functions reachable from the entry are held to these rules. A helper that uses discard
    // does not disturb a vertex entry which never calls it.
    for (FunctionDecl* f : out->functions) CheckLowering(f, f == out->entry);
    CheckSemantics(out->entry);
    CheckUniforms();
    return d_.ErrorCount() == errorsBefore;
  }

 private:
  void Error(Code code, Location where, std::string message) { d_.Error(code, where, std::move(message)); }

  // Callees before callers; a call back into a function still being visited
  // is recursion.
  void Reach(FunctionDecl* entry) {
    // A depth-first walk with its own stack, so a long chain of calls does not use up the native
    // one. `next` is the index of the callee to look at when the frame is resumed.
    struct Frame {
      FunctionDecl* f;
      size_t next;
    };
    // 0 is not seen, 1 is on the stack and 2 is finished. Meeting a 1 means the call leads back
    // into an active function.
    std::unordered_map<FunctionDecl*, int> state;
    std::vector<Frame> stack{{entry, 0}};
    state[entry] = 1;
    while (!stack.empty()) {
      // `top` points into the vector and becomes invalid after push_back. What is needed from it
      // is read before that, and `continue` fetches it anew.
      Frame& top = stack.back();
      if (top.next < top.f->callees.size()) {
        const size_t i = top.next++;
        FunctionDecl* callee = top.f->callees[i];
        const int s = state[callee];
        if (s == 1) {
          // The call is reported and not followed, which is what ends the walk in a cycle.
          Error(Code::Unsupported, top.f->calleeWhere[i], "recursive call of " + Quote(callee->name));
        } else if (s == 0) {
          state[callee] = 1;
          stack.push_back({callee, 0});
        }
        continue;
      }
      // A function is listed after its callees are finished. If main calls a and b, and a calls b,
      // the order is b, a, main.
      state[top.f] = 2;
      out_->functions.push_back(top.f);
      stack.pop_back();
    }
  }

  // ---- Lowering rules ----

  struct LoopContext {
    // The variable whose value is known in each iteration. Null when the loop has no usable
    // counter, for example when its condition is constantly false.
    VarDecl* counter = nullptr;
    // How many ifs with a condition unknown at compile time lie between this loop and the current
    // statement.
    u32 dynamicIfs = 0;
  };

  // Tells whether an expression has a known value once the loops around it are unrolled. This is
  // wider than `folded`: in `for (int i = 0; i < 4; ++i)` the test i == 2 is not folded, but it is
  // static in each iteration. A missing expression counts as static.
  bool IsStatic(Expr* e) const {
    if (!e || e->folded) return true;
    switch (e->kind) {
      case ExprKind::Literal: return true;
      case ExprKind::Name: {
        const VarDecl* v = static_cast<NameExpr*>(e)->var;
        if (v && v->constant) return true;
        // Counters of outer loops count as well as that of the innermost.
        for (const LoopContext& l : loops_)
          if (l.counter == v) return true;
        return false;
      }
      case ExprKind::Unary: {
        auto* u = static_cast<UnaryExpr*>(e);
        return (u->op == UnaryOp::Negate || u->op == UnaryOp::Plus || u->op == UnaryOp::Not) && IsStatic(u->operand);
      }
      case ExprKind::Binary: return IsStatic(static_cast<BinaryExpr*>(e)->lhs) && IsStatic(static_cast<BinaryExpr*>(e)->rhs);
      case ExprKind::Conditional: {
        auto* c = static_cast<ConditionalExpr*>(e);
        return IsStatic(c->condition) && IsStatic(c->then) && IsStatic(c->otherwise);
      }
      case ExprKind::Cast: return IsStatic(static_cast<CastExpr*>(e)->operand);
      case ExprKind::Swizzle: return IsStatic(static_cast<SwizzleExpr*>(e)->base);
      case ExprKind::Constructor:
        for (Expr* a : static_cast<ConstructorExpr*>(e)->args)
          if (!IsStatic(a)) return false;
        return true;
      case ExprKind::Call: {
        auto* c = static_cast<CallExpr*>(e);
        const IntrinsicInfo& info = InfoOf(c->intrinsic);
        // Calls of user functions are not followed and count as unknown, as do texture reads,
        // pixel-only functions and sincos. Other intrinsics are known when their arguments are.
        if (c->intrinsic == Intrinsic::None || info.pixelOnly || info.form == IntrinsicForm::Texture ||
            info.form == IntrinsicForm::Sincos)
          return false;
        for (Expr* a : c->args)
          if (!IsStatic(a)) return false;
        return true;
      }
      // Includes struct members, subscripts and assignments.
      default: return false;
    }
  }

  void CheckExprs(Stmt* s) {
    StmtExprs(s, [&](Expr* e) {
      if (e->kind != ExprKind::Call) return;
      auto* c = static_cast<CallExpr*>(e);
      if (out_->stage == Stage::Vertex && c->intrinsic != Intrinsic::None && InfoOf(c->intrinsic).pixelOnly)
        Error(Code::Unsupported, c->where, Quote(c->name) + " is only available in pixel shaders");
    });
  }

  // Goes through a function body in source order and enforces what lowering needs: unrollable
  // loops, a single return at the end, and break or continue under known conditions. loops_
  // describes the loops around the current statement.
  void Walk(Stmt* s, FunctionDecl* f) {
    CheckExprs(s);
    switch (s->kind) {
      case StmtKind::Block:
        for (Stmt* c : static_cast<BlockStmt*>(s)->stmts) Walk(c, f);
        break;
      case StmtKind::If: {
        auto* i = static_cast<IfStmt*>(s);
        const bool dynamic = !IsStatic(i->condition);
        // break and continue act on the innermost loop, so just its count changes. The matching
        // decrement after both branches must stay in step with this one.
        if (dynamic && !loops_.empty()) ++loops_.back().dynamicIfs;
        Walk(i->then, f);
        if (i->otherwise) Walk(i->otherwise, f);
        if (dynamic && !loops_.empty()) --loops_.back().dynamicIfs;
        break;
      }
      case StmtKind::For:
      case StmtKind::While: {
        auto* l = static_cast<LoopStmt*>(s);
        // The init part runs once, before the loop, so it is walked while the counter is not yet
        // on loops_.
        if (l->init) Walk(l->init, f);
        VarDecl* counter = nullptr;
        // The count is stored in the tree for the code that unrolls the loop; it is -1 after a
        // reported failure. The limits must be folded, so an inner loop running to an outer
        // counter is refused, although IsStatic would accept that counter.
        l->tripCount = TripCount(l, &counter);
        loops_.push_back({counter, 0});
        Walk(l->body, f);
        loops_.pop_back();
        break;
      }
      case StmtKind::Return:
        // Compares with the last top-level statement, so a return inside a block, an if or a loop
        // is refused, even at the end of the function.
        if (f->body->stmts.empty() || f->body->stmts.back() != s)
          Error(Code::Unsupported, s->where, "return must be the last statement of a function");
        break;
      case StmtKind::Discard:
        if (out_->stage == Stage::Vertex) Error(Code::Unsupported, s->where, "discard is only available in pixel shaders");
        break;
      case StmtKind::Break:
      case StmtKind::Continue:
        // Unrolling has to know in which iteration the loop is left. `if (i == 2) break;` is fine
        // for a counter i, while a condition on an input is not.
        if (!loops_.empty() && loops_.back().dynamicIfs > 0)
          Error(Code::Unsupported, s->where,
                std::string(s->kind == StmtKind::Break ? "'break'" : "'continue'") +
                    " under a condition that is not known at compile time");
        break;
      default:
        break;
    }
  }

  void CheckLowering(FunctionDecl* f, bool isEntry) {
    loops_.clear();
    Walk(f->body, f);
    if (!isEntry) {
      // Entry parameters are exempt from this warning. `used` is set by UnitAnalyzer::CheckName.
      for (VarDecl* p : f->params)
        if (!p->used) d_.Warning(Code::UnusedParameter, p->where, "parameter " + Quote(p->name) + " is never used");
    }
  }

  // Whether any expression under s changes v.
  static bool Changes(Stmt* s, VarDecl* v) {
    // Finds assignments, increments and calls that write v. TripCount needs this because it
    // computes the iterations from the loop header alone; a write in the body would make its count
    // wrong.
    bool changed = false;
    auto check = [&](Expr* e) {
      if (e->kind == ExprKind::Assign && RootVar(static_cast<AssignExpr*>(e)->target) == v) changed = true;
      if (e->kind == ExprKind::Unary) {
        auto* u = static_cast<UnaryExpr*>(e);
        // Depends on the order of UnaryOp: the increment and decrement operators come last,
        // starting with PreIncrement. TripCount makes the same assumption.
        if (u->op >= UnaryOp::PreIncrement && RootVar(u->operand) == v) changed = true;
      }
      if (e->kind == ExprKind::Call) {
        auto* c = static_cast<CallExpr*>(e);
        for (size_t i = 0; i < c->args.size(); ++i) {
          // A call changes v if v is passed to an out parameter. For a built-in that means the
          // second and third argument of sincos.
          const bool out = c->function ? (c->function->params[i]->storage & kStorageOut) != 0
                                       : (c->intrinsic == Intrinsic::Sincos && i > 0);
          if (out && RootVar(c->args[i]) == v) changed = true;
        }
      }
    };
    // A work list replaces recursion over nested statements; their order does not matter, since
    // one write is enough.
    std::vector<Stmt*> work{s};
    while (!work.empty() && !changed) {
      Stmt* t = work.back();
      work.pop_back();
      StmtExprs(t, check);
      switch (t->kind) {
        case StmtKind::Block:
          for (Stmt* c : static_cast<BlockStmt*>(t)->stmts) work.push_back(c);
          break;
        case StmtKind::If:
          work.push_back(static_cast<IfStmt*>(t)->then);
          if (static_cast<IfStmt*>(t)->otherwise) work.push_back(static_cast<IfStmt*>(t)->otherwise);
          break;
        case StmtKind::For:
        case StmtKind::While:
          if (static_cast<LoopStmt*>(t)->init) work.push_back(static_cast<LoopStmt*>(t)->init);
          work.push_back(static_cast<LoopStmt*>(t)->body);
          break;
        default:
          break;
      }
    }
    return changed;
  }

  // Returns -1 so that TripCount can report and leave in a single statement.
  i32 NotUnrollable(LoopStmt* l, const std::string& why) {
    Error(Code::NotUnrollable, l->where, "loop cannot be unrolled: " + why);
    return -1;
  }

  // The number of iterations of a loop whose counter starts, moves and is
  // compared with constants; -1 (and X3511) for any other loop.
  i32 TripCount(LoopStmt* l, VarDecl** counterOut) {
    // Comes before the test for while, so a loop such as `while (false)` is accepted with 0
    // iterations. *counterOut is not set in this case.
    if (l->condition && l->condition->folded && l->condition->value.v[0] == 0.0f) return 0;
    if (l->kind == StmtKind::While) return NotUnrollable(l, "a while loop's condition must be false at compile time");
    if (!l->condition) return NotUnrollable(l, "it has no condition");
    VarDecl* v = nullptr;
    f32 start = 0;
    if (l->init && l->init->kind == StmtKind::Decl) {
      auto* d = static_cast<DeclStmt*>(l->init);
      // The counter must be the one variable declared, numeric with one component, and start at a
      // constant.
      if (d->vars.size() == 1 && d->vars[0]->init && d->vars[0]->init->folded && d->vars[0]->type.Components() == 1 &&
          d->vars[0]->type.IsNumeric()) {
        v = d->vars[0];
        start = v->init->value.v[0];
      }
    } else if (l->init && l->init->kind == StmtKind::Expr) {
      Expr* e = static_cast<ExprStmt*>(l->init)->expr;
      if (e->kind == ExprKind::Assign) {
        auto* a = static_cast<AssignExpr*>(e);
        VarDecl* t = NamedVar(a->target);
        // The other form, `i = 0`, uses an existing variable. Globals are not accepted as
        // counters.
        if (!a->compound && t && !t->global && a->value->folded && t->type.IsNumeric() && t->type.Components() == 1) {
          v = t;
          start = a->value->value.v[0];
        }
      }
    }
    if (!v) return NotUnrollable(l, "its counter does not start at a constant");
    // The condition: counter <op> constant (either side).
    auto* cmp = l->condition->kind == ExprKind::Binary ? static_cast<BinaryExpr*>(l->condition) : nullptr;
    // Uses the enumerator order of BinaryOp, in which the six comparisons from Less to NotEqual
    // are neighbours.
    if (!cmp || !(cmp->op >= BinaryOp::Less && cmp->op <= BinaryOp::NotEqual))
      return NotUnrollable(l, "its condition does not compare the counter with a constant");
    // The constant may stand on either side: both `i < 10` and `10 > i` are accepted. Which side
    // it was decides the operand order in the simulation below.
    bool counterLeft = NamedVar(cmp->lhs) == v && cmp->rhs->folded;
    bool counterRight = NamedVar(cmp->rhs) == v && cmp->lhs->folded;
    if (!counterLeft && !counterRight) return NotUnrollable(l, "its condition does not compare the counter with a constant");
    const f32 limit = counterLeft ? cmp->rhs->value.v[0] : cmp->lhs->value.v[0];
    // The step: ++, --, += constant, -= constant, or counter = counter +/- constant.
    f32 delta = 0;
    if (l->step && l->step->kind == ExprKind::Unary) {
      auto* u = static_cast<UnaryExpr*>(l->step);
      if (NamedVar(u->operand) == v && u->op >= UnaryOp::PreIncrement)
        delta = (u->op == UnaryOp::PreIncrement || u->op == UnaryOp::PostIncrement) ? 1.0f : -1.0f;
    } else if (l->step && l->step->kind == ExprKind::Assign) {
      auto* a = static_cast<AssignExpr*>(l->step);
      if (NamedVar(a->target) == v && a->compound && a->value->folded &&
          (a->op == BinaryOp::Add || a->op == BinaryOp::Sub)) {
        // Subtraction is kept as a negative step, so the simulation just adds.
        delta = a->op == BinaryOp::Add ? a->value->value.v[0] : -a->value->value.v[0];
      } else if (NamedVar(a->target) == v && !a->compound) {
        // In `i = i + 1` the sum may be wrapped in an implicit conversion to the counter's type,
        // which is skipped here. The counter has to be the left operand, so `i = 1 + i` is not
        // recognised.
        Expr* value = a->value;
        while (value->kind == ExprKind::Cast && static_cast<CastExpr*>(value)->implicit) value = static_cast<CastExpr*>(value)->operand;
        auto* b = value->kind == ExprKind::Binary ? static_cast<BinaryExpr*>(value) : nullptr;
        if (b && (b->op == BinaryOp::Add || b->op == BinaryOp::Sub) && NamedVar(b->lhs) == v && b->rhs->folded)
          delta = b->op == BinaryOp::Add ? b->rhs->value.v[0] : -b->rhs->value.v[0];
      }
    }
    // delta stays 0 when no known form of step was found, so this covers both that and a real step
    // of zero. The second test is true for NaN alone.
    if (delta == 0.0f || delta != delta) return NotUnrollable(l, "its counter does not move by a constant step");
    if (Changes(l->body, v)) return NotUnrollable(l, "its counter " + Quote(v->name) + " changes inside the loop");
    // A counter that is not float drops its fraction after each step, as the variable itself
    // would. With an int i and `i += 1.5` the values are 0, 1, 2, 3.
    const bool isInt = v->type.scalar != ScalarKind::Float;
    f32 x = isInt ? std::trunc(start) : start;
    i32 n = 0;
    // Counts by running the loop header instead of using a formula, which covers all six
    // comparisons and the rounding alike. For `i = 0; i < 10; i += 3` the values 0, 3, 6 and 9
    // pass and n is 4.
    for (;;) {
      const f32 a = counterLeft ? x : limit, b = counterLeft ? limit : x;
      bool go = false;
      switch (cmp->op) {
        case BinaryOp::Less: go = a < b; break;
        case BinaryOp::Greater: go = a > b; break;
        case BinaryOp::LessEqual: go = a <= b; break;
        case BinaryOp::GreaterEqual: go = a >= b; break;
        case BinaryOp::Equal: go = a == b; break;
        default: go = a != b; break;
      }
      if (!go) break;
      // Exactly kMaxLoopIterations are still allowed. The limit also ends loops that would never
      // stop, such as an int counter with a step of 0.5, which stays at 0.
      if (++n > kMaxLoopIterations)
        return NotUnrollable(l, "it runs more than " + std::to_string(kMaxLoopIterations) + " times");
      x = x + delta;
      if (isInt) x = std::trunc(x);
    }
    *counterOut = v;
    return n;
  }

  // ---- Inputs and outputs ----

  bool ValidSemantic(const std::string& name, u32 index, bool input) const {
    // Looks a name up in the table for the stage and direction; the number is the highest index
    // allowed. TEXCOORD12 is valid as a vertex shader input, where the limit is 15, but not as an
    // output, where it is 9. Names must be upper case, as SplitSemantic leaves them.
    struct Rule {
      const char* name;
      u32 maxIndex;
    };
    static const Rule kVsIn[] = {{"POSITION", 15}, {"BLENDWEIGHT", 15}, {"BLENDINDICES", 15}, {"NORMAL", 15},
                                 {"PSIZE", 15},    {"TEXCOORD", 15},    {"TANGENT", 15},      {"BINORMAL", 15},
                                 {"COLOR", 15},    {"FOG", 15},         {"DEPTH", 15}};
    static const Rule kVsOut[] = {{"POSITION", 0}, {"TEXCOORD", 9}, {"COLOR", 1}, {"FOG", 0}, {"PSIZE", 0}};
    static const Rule kPsIn[] = {{"TEXCOORD", 9}, {"COLOR", 1}, {"VPOS", 0}, {"VFACE", 0}};
    static const Rule kPsOut[] = {{"COLOR", 3}, {"DEPTH", 0}};
    auto match = [&](const Rule* rules, size_t count) {
      // The first entry with this name decides, so a name should appear once in a table.
      for (size_t i = 0; i < count; ++i)
        if (name == rules[i].name) return index <= rules[i].maxIndex;
      return false;
    };
    if (out_->stage == Stage::Vertex)
      return input ? match(kVsIn, std::size(kVsIn)) : match(kVsOut, std::size(kVsOut));
    return input ? match(kPsIn, std::size(kPsIn)) : match(kPsOut, std::size(kPsOut));
  }

  // Adds a parameter or return value to the inputs, the outputs or both. A struct is taken apart
  // into its members, which are added one by one with their own semantics. `param` is null for the
  // return value, and `field` is null for a value that is not a struct member.
  void AddVarying(const VarDecl* param, const StructField* field, const Type& type, const Semantic& semantic,
                  Location where, std::string_view what, bool input, bool output, u32 depth) {
    if (type.IsStruct()) {
      if (semantic.present)
        Error(Code::BadSemantic, semantic.where, "a struct value takes the semantics of its members, not " + Quote(semantic.text));
      if (depth > 8) return;
      for (const StructField& f : type.structDecl->fields)
        AddVarying(param, &f, f.type, f.semantic, f.where, f.name, input, output, depth + 1);
      return;
    }
    if (!semantic.present) {
      Error(Code::BadSemantic, where, "missing semantic for " + Quote(what));
      return;
    }
    if (!type.IsNumeric() || type.IsMatrix()) {
      Error(Code::BadSemantic, where, Quote(what) + " of type " + Quote(type.Name()) + " cannot be an input or output");
      return;
    }
    Varying v;
    v.param = param;
    v.field = field;
    v.type = type;
    v.where = semantic.where;
    SplitSemantic(semantic.text, &v.name, &v.index);
    const char* stage = out_->stage == Stage::Vertex ? "vertex" : "pixel";
    // The first pass deals with inputs and the second with outputs. An inout value goes through
    // both, since a semantic may be valid in one direction and not in the other: VPOS is an input
    // of a pixel shader but not an output.
    for (int pass = 0; pass < 2; ++pass) {
      const bool in = pass == 0;
      if (in ? !input : !output) continue;
      if (!ValidSemantic(v.name, v.index, in)) {
        Error(Code::BadSemantic, semantic.where,
              Quote(semantic.text) + " is not a valid " + stage + " shader " + (in ? "input" : "output"));
        continue;
      }
      std::vector<Varying>& list = in ? out_->inputs : out_->outputs;
      for (const Varying& o : list) {
        // Compared after splitting, so "TEXCOORD" and "texcoord0" count as the same semantic.
        if (o.name == v.name && o.index == v.index) {
          Error(Code::BadSemantic, semantic.where, "semantic " + Quote(semantic.text) + " is used twice");
          break;
        }
      }
      list.push_back(v);
    }
  }

  void CheckSemantics(FunctionDecl* f) {
    for (VarDecl* p : f->params) {
      // Uniform parameters are set from outside the shader stream. They need no semantic and do
      // not count towards the input limit.
      if (p->storage & kStorageUniform) {
        out_->uniformParams.push_back(p);
        continue;
      }
      const bool output = (p->storage & kStorageOut) != 0;
      // A parameter without in or out is an input, one with out alone is not, and inout is both.
      const bool input = !output || (p->storage & kStorageIn);
      AddVarying(p, nullptr, p->type, p->semantic, p->where, p->name, input, output, 0);
    }
    // The return value is an output whose semantic is written on the function, or on the members
    // if it returns a struct.
    if (f->returnType.kind != TypeKind::Void && !f->returnType.IsError())
      AddVarying(nullptr, nullptr, f->returnType, f->semantic, f->where, "return value", false, true, 0);
    const bool vs = out_->stage == Stage::Vertex;
    if (vs) {
      bool position = false;
      for (const Varying& v : out_->outputs) position = position || v.name == "POSITION";
      if (!position) Error(Code::BadSemantic, f->where, "a vertex shader must write POSITION");
    }
    u32 inputs = 0;
    // Adds 1 for true and 0 for false. VPOS and VFACE are left out of the count.
    for (const Varying& v : out_->inputs) inputs += v.name != "VPOS" && v.name != "VFACE";
    const u32 maxIn = vs ? 16 : 10, maxOut = vs ? 12 : 5;
    if (inputs > maxIn) Error(Code::ResourceLimit, f->where, "more than " + std::to_string(maxIn) + " inputs");
    if (out_->outputs.size() > maxOut) Error(Code::ResourceLimit, f->where, "more than " + std::to_string(maxOut) + " outputs");
  }

  // ---- Registers ----

  bool BindingApplies(const RegisterBinding& r) const {
    // A binding without a profile holds for both stages. One with a profile is selected by its
    // first letter, which CheckRegister has already tested.
    if (!r.present) return false;
    if (r.profile.empty()) return true;
    const char c = r.profile[0];
    return out_->stage == Stage::Vertex ? (c == 'v' || c == 'V') : (c == 'p' || c == 'P');
  }

  // Lists the uniforms that the reachable functions use and tests their register bindings for
  // range and overlap. Uniforms without a binding are listed but take no part in the register
  // tests.
  void CheckUniforms() {
    std::unordered_set<VarDecl*> used;
    for (FunctionDecl* f : out_->functions)
      for (VarDecl* v : f->globalsUsed)
        if (v->IsUniform() && !v->constant) used.insert(v);
    // Goes through the globals and not through `used`, because the order of a hash set is not
    // fixed. The list keeps declaration order, so the result is the same in each run.
    for (VarDecl* v : u_.globals)
      if (used.count(v)) out_->uniforms.push_back(v);
    struct Range {
      VarDecl* v;
      u32 first, count;
    };
    // One list per register class: 0 for 'c', 1 for 'b', 2 for 's'. Equal numbers in different
    // classes do not clash.
    std::vector<Range> ranges[3];
    const bool vs = out_->stage == Stage::Vertex;
    for (VarDecl* v : out_->uniforms) {
      const RegisterBinding& r = v->reg;
      if (!BindingApplies(r) || (r.registerClass != 'c' && r.registerClass != 'b' && r.registerClass != 's')) continue;
      const int cls = r.registerClass == 'c' ? 0 : r.registerClass == 'b' ? 1 : 2;
      // A 'c' variable takes as many registers as its type needs; bools and samplers take one per
      // array element.
      const u32 count = cls == 0 ? RegisterCount(v->type) : (v->type.arraySize ? v->type.arraySize : 1);
      const u32 limit = cls == 0 ? (vs ? 256 : 224) : cls == 1 ? 16 : (vs ? 4 : 16);
      // The sum is made in 64 bits so that a huge register number cannot wrap round and pass. Such
      // a variable is not recorded, so the 32-bit sums in the overlap test stay within the limit.
      if (static_cast<u64>(r.number) + count > limit) {
        Error(Code::ResourceLimit, r.where,
              Quote(v->name) + " needs " + r.registerClass + std::to_string(r.number) + " to " + r.registerClass +
                  std::to_string(static_cast<u64>(r.number) + count - 1) + ", beyond " + r.registerClass +
                  std::to_string(limit - 1));
        continue;
      }
      for (const Range& o : ranges[cls]) {
        // Two ranges overlap when each begins before the other ends. With c10 to c13 taken and a
        // new variable at c12, 12 < 14 and 10 < 13 hold, and the message names the first shared
        // register, max(12, 10) = 12.
        if (r.number < o.first + o.count && o.first < r.number + count) {
          Error(Code::RegisterConflict, r.where,
                Quote(v->name) + " and " + Quote(o.v->name) + " are both bound to " + r.registerClass +
                    std::to_string(std::max(r.number, o.first)));
          break;
        }
      }
      ranges[cls].push_back({v, r.number, count});
    }
  }

  TranslationUnit& u_;
  Diagnostics& d_;
  // Set by Run before the other methods use it, and not owned.
  EntryInfo* out_ = nullptr;
  // Innermost loop last. CheckLowering clears it at the start of a function, because loops of a
  // caller say nothing about its callee.
  std::vector<LoopContext> loops_;
};

}  // namespace

// Has to run before AnalyzeEntry. It changes the unit in place, so the tree afterwards holds the
// inserted casts and swizzles.
bool AnalyzeUnit(TranslationUnit& unit, Diagnostics& diags, u32 flags) {
  UnitAnalyzer a(unit, diags, flags);
  return a.Run();
}

// Can be called for several entry points of one analysed unit, with a fresh EntryInfo for each:
// the lists in *out are appended to and not cleared. On failure *out may be partly filled.
bool AnalyzeEntry(TranslationUnit& unit, Diagnostics& diags, std::string_view entry, std::string_view profile,
                  EntryInfo* out) {
  EntryAnalyzer a(unit, diags);
  return a.Run(entry, profile, out);
}

}  // namespace gfx::hlsl
