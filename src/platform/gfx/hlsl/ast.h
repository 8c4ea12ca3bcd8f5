// The syntax tree of a shader or effect text. The parser builds it; semantic
// analysis fills in types, resolved names and calls, folded constants and
// implicit conversions (as CastExpr nodes with `implicit` set), so that code
// generation reads a fully typed tree. Nodes live in the unit's arena.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gfx/hlsl/diagnostics.h"
#include "platform/gfx/hlsl/types.h"

namespace gfx::hlsl {

struct Node {
  virtual ~Node() = default;
  Location where;
};

// ---- Expressions ----

enum class ExprKind : u8 {
  Literal, Name, Unary, Binary, Assign, Conditional, Call, Constructor, Cast, Member, Swizzle, Index, InitList,
};

// A folded value: up to 16 components, a matrix by rows. Ints and bools are
// held as floats (0 or 1 for bools).
struct ConstValue {
  u8 count = 0;
  f32 v[16] = {};
};

struct Expr : Node {
  explicit Expr(ExprKind k) : kind(k) {}
  ExprKind kind;
  u32 depth = 1;        // of the tree below (the parser refuses trees deeper than it allows)
  Type type;            // after analysis
  bool lvalue = false;  // after analysis: may be assigned to
  bool folded = false;  // after analysis: `value` holds the expression's constant value
  ConstValue value;
};

enum class LiteralKind : u8 { Bool, Int, Float, String };

struct LiteralExpr : Expr {
  LiteralExpr() : Expr(ExprKind::Literal) {}
  LiteralKind literal = LiteralKind::Int;
  f32 number = 0;         // bool 0/1, int and float values
  std::string_view text;  // the spelling; for strings the text between the quotes
};

struct VarDecl;
struct FunctionDecl;

struct NameExpr : Expr {
  NameExpr() : Expr(ExprKind::Name) {}
  std::string_view name;
  VarDecl* var = nullptr;  // after analysis
};

enum class UnaryOp : u8 { Negate, Plus, Not, BitNot, PreIncrement, PreDecrement, PostIncrement, PostDecrement };

struct UnaryExpr : Expr {
  UnaryExpr() : Expr(ExprKind::Unary) {}
  UnaryOp op = UnaryOp::Negate;
  Expr* operand = nullptr;
};

enum class BinaryOp : u8 {
  Add, Sub, Mul, Div, Mod,
  Less, Greater, LessEqual, GreaterEqual, Equal, NotEqual,
  LogicalAnd, LogicalOr,
  BitAnd, BitOr, BitXor, ShiftLeft, ShiftRight,
};

const char* BinaryOpText(BinaryOp op);

struct BinaryExpr : Expr {
  BinaryExpr() : Expr(ExprKind::Binary) {}
  BinaryOp op = BinaryOp::Add;
  Expr* lhs = nullptr;
  Expr* rhs = nullptr;
  // After analysis: both operands are converted to this type (for
  // comparisons and logic the result type is its bool form).
  Type operandType;
};

// `target = value` or, when compound, `target op= value`. After analysis of a
// compound assignment, `value` is converted to `operandType`, the operation
// is done in that type and its result converted back to the target's type.
struct AssignExpr : Expr {
  AssignExpr() : Expr(ExprKind::Assign) {}
  bool compound = false;
  BinaryOp op = BinaryOp::Add;
  Expr* target = nullptr;
  Expr* value = nullptr;
  Type operandType;
};

struct ConditionalExpr : Expr {
  ConditionalExpr() : Expr(ExprKind::Conditional) {}
  Expr* condition = nullptr;
  Expr* then = nullptr;
  Expr* otherwise = nullptr;
};

enum class Intrinsic : u8;

struct CallExpr : Expr {
  CallExpr() : Expr(ExprKind::Call) {}
  std::string_view name;
  std::vector<Expr*> args;  // after analysis: converted to the parameter types
  FunctionDecl* function = nullptr;  // after analysis: the user function called, or null
  Intrinsic intrinsic{};             // after analysis: the intrinsic called (Intrinsic::None for user functions)
};

// type(args): the components of the arguments in order make the value.
struct ConstructorExpr : Expr {
  ConstructorExpr() : Expr(ExprKind::Constructor) {}
  Type target;
  std::vector<Expr*> args;
};

struct CastExpr : Expr {
  CastExpr() : Expr(ExprKind::Cast) {}
  Type target;
  Expr* operand = nullptr;
  bool implicit = false;  // inserted by analysis
};

// base.name as written; analysis turns it into a struct member (`field` set)
// or replaces it with a SwizzleExpr.
struct MemberExpr : Expr {
  MemberExpr() : Expr(ExprKind::Member) {}
  Expr* base = nullptr;
  std::string_view member;
  u32 field = 0;
};

// base.xyzw / .rgba of a scalar or vector (component numbers 0-3), or
// base._m00 / ._11 of a matrix (component number row * 4 + column).
struct SwizzleExpr : Expr {
  SwizzleExpr() : Expr(ExprKind::Swizzle) {}
  Expr* base = nullptr;
  u8 count = 0;
  u8 components[4] = {};
};

struct IndexExpr : Expr {
  IndexExpr() : Expr(ExprKind::Index) {}
  Expr* base = nullptr;
  Expr* index = nullptr;
};

// { a, b, ... } in an initializer. After analysis its type is the declared
// type and `elements` are the flattened scalar components.
struct InitListExpr : Expr {
  InitListExpr() : Expr(ExprKind::InitList) {}
  std::vector<Expr*> elements;
};

// ---- Declarations used by statements ----

enum Storage : u16 {
  kStorageUniform = 1 << 0,
  kStorageStatic = 1 << 1,
  kStorageConst = 1 << 2,
  kStorageExtern = 1 << 3,
  kStorageShared = 1 << 4,
  kStorageRowMajor = 1 << 5,
  kStorageColumnMajor = 1 << 6,
  kStorageIn = 1 << 7,   // parameters
  kStorageOut = 1 << 8,  // parameters (both bits: inout)
};

// ": NAME" on a variable, parameter, member or function. After analysis of an
// entry point, `name` holds the upper-case name without its index.
struct Semantic {
  bool present = false;
  std::string_view text;
  Location where;
  std::string name;
  u32 index = 0;
};

// ": register(c5)", possibly with a profile before the register.
struct RegisterBinding {
  bool present = false;
  char registerClass = 0;  // 'c', 'b', 's' (others are refused by analysis)
  u32 number = 0;
  std::string_view profile;
  Location where;
};

struct Annotation {
  Type type;
  std::string_view name;
  Expr* value = nullptr;  // a literal, a string, an InitListExpr or a ConstructorExpr
  Location where;
};

// One assignment of a pass or of a sampler_state block.
struct StateAssignment {
  enum class Kind : u8 {
    Value,      // one or more parts joined by '|': literals, names, constructors
    Reference,  // <name> or (name)
    Compile,    // compile profile entry(args)
    Null,       // NULL
  };
  std::string_view name;
  i32 index = -1;  // [n] after the state name, or -1
  Location where;
  Kind kind = Kind::Value;
  std::vector<Expr*> parts;   // Value: the parts; Compile: the arguments
  std::string_view reference;  // Reference: the name
  std::string_view profile;    // Compile
  std::string_view entry;      // Compile
  Location entryWhere;
};

struct VarDecl : Node {
  std::string_view name;
  Type type;
  u16 storage = 0;
  bool global = false;
  bool parameter = false;
  Expr* arrayDim = nullptr;  // [n] as written; analysis sets type.arraySize
  Semantic semantic;
  RegisterBinding reg;
  std::vector<Annotation> annotations;
  Expr* init = nullptr;
  bool samplerState = false;              // initialised with sampler_state { ... }
  std::vector<StateAssignment> states;    // its assignments
  bool used = false;                      // after analysis: referred to by some analysed code
  // After analysis: a static const global or a const local whose
  // initializer folded; uses of it fold to this value.
  bool constant = false;
  ConstValue constantValue;

  bool IsUniform() const {
    return global ? (storage & kStorageStatic) == 0 : (parameter && (storage & kStorageUniform));
  }
};

// ---- Statements ----

enum class StmtKind : u8 { Block, Decl, Expr, If, For, While, Return, Discard, Break, Continue, Empty };

struct Stmt : Node {
  explicit Stmt(StmtKind k) : kind(k) {}
  StmtKind kind;
  std::string_view attribute;  // [unroll], [loop], [branch], [flatten] (accepted, ignored)
};

struct BlockStmt : Stmt {
  BlockStmt() : Stmt(StmtKind::Block) {}
  std::vector<Stmt*> stmts;
};

struct DeclStmt : Stmt {
  DeclStmt() : Stmt(StmtKind::Decl) {}
  std::vector<VarDecl*> vars;
};

struct ExprStmt : Stmt {
  ExprStmt() : Stmt(StmtKind::Expr) {}
  Expr* expr = nullptr;
};

struct IfStmt : Stmt {
  IfStmt() : Stmt(StmtKind::If) {}
  Expr* condition = nullptr;
  Stmt* then = nullptr;
  Stmt* otherwise = nullptr;
};

// for and while. `tripCount` is set when an entry reaching the loop is
// analysed: the number of iterations the unrolled loop runs.
struct LoopStmt : Stmt {
  explicit LoopStmt(StmtKind k) : Stmt(k) {}
  Stmt* init = nullptr;  // for: a DeclStmt, an ExprStmt or null
  Expr* condition = nullptr;
  Expr* step = nullptr;  // for
  Stmt* body = nullptr;
  i32 tripCount = -1;
};

struct ReturnStmt : Stmt {
  ReturnStmt() : Stmt(StmtKind::Return) {}
  Expr* value = nullptr;
};

struct SimpleStmt : Stmt {
  explicit SimpleStmt(StmtKind k) : Stmt(k) {}
};

// ---- Top-level declarations ----

struct StructField {
  Type type;
  std::string_view name;
  Expr* arrayDim = nullptr;
  Semantic semantic;
  Location where;
};

struct StructDecl : Node {
  std::string_view name;
  std::vector<StructField> fields;
};

struct FunctionDecl : Node {
  Type returnType;
  std::string_view name;
  std::vector<VarDecl*> params;
  Semantic semantic;  // of the return value
  BlockStmt* body = nullptr;
  // After analysis: the user functions it calls and the global variables its
  // body names (each once, in order of first use).
  std::vector<FunctionDecl*> callees;
  std::vector<VarDecl*> globalsUsed;
  std::vector<Location> calleeWhere;  // where each callee is first called
};

struct PassDecl : Node {
  std::string_view name;
  std::vector<Annotation> annotations;
  std::vector<StateAssignment> states;
};

struct TechniqueDecl : Node {
  std::string_view name;
  std::vector<Annotation> annotations;
  std::vector<PassDecl*> passes;
};

// A whole text: its declarations in order of appearance, and by kind.
struct TranslationUnit {
  std::vector<Node*> decls;
  std::vector<VarDecl*> globals;
  std::vector<FunctionDecl*> functions;
  std::vector<StructDecl*> structs;
  std::vector<TechniqueDecl*> techniques;

  template <class T, class... Args>
  T* New(Args&&... args) {
    auto node = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = node.get();
    arena_.push_back(std::move(node));
    return raw;
  }

 private:
  std::vector<std::unique_ptr<Node>> arena_;
};

}  // namespace gfx::hlsl
