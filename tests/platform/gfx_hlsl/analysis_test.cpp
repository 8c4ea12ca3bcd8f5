// Semantic analysis: types, implicit conversions, overload choice, constant
// folding with the shader's own arithmetic, packing, and what an entry point
// reaches (functions, uniforms, inputs and outputs, loop trip counts).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gfx/hlsl/front_end.h"

namespace gfx::hlsl {
namespace {

// The analysed expression of `void probe() { <expr>; }`.
struct Probe {
  FrontEnd fe;
  // Stays null when parsing fails or when the first statement of probe is not an expression, so
  // tests assert on it before use. It points into the tree reached through fe, which is why the
  // two are kept together in one object.
  Expr* expr = nullptr;

  explicit Probe(const std::string& text, const std::string& before = "") {
    const std::string source = before + "\nvoid probe() { " + text + "; }\n";
    if (!fe.Parse(source, nullptr, nullptr, 0)) return;
    // Searched by name because the text in before may declare functions of its own, as the
    // overload test does. The body is never empty, since text is always followed by a semicolon
    // inside the braces.
    for (FunctionDecl* f : fe.Unit().functions)
      if (f->name == "probe" && f->body->stmts.front()->kind == StmtKind::Expr)
        this->expr = static_cast<ExprStmt*>(f->body->stmts.front())->expr;
  }
};

// Expected values are written as the shader would compute them. Division by a float goes through
// the reciprocal: 10.0 / 3 is 10 * (1/3) in f32, about 3.3333335, one step above the directly
// rounded quotient 3.3333333. Integer division truncates toward zero, so -7 / 2 is -3 and -7 % 3
// is -1.
TEST(HlslAnalysis, FoldsWithTheShadersArithmetic) {
  struct Case {
    const char* expr;
    const char* type;
    // Components in order, matrices row by row: float2x3(1, 2, 3, 4, 5, 6) has rows 1 2 3 and 4 5
    // 6, so its transpose reads 1, 4, 2, 5, 3, 6.
    std::vector<f32> value;
  } cases[] = {
      {"1 + 2 * 3", "int", {7}},
      {"7 / 2", "int", {3}},
      {"-7 / 2", "int", {-3}},
      {"-7 % 3", "int", {-1}},
      {"1.0 / 3.0", "float", {1.0f * (1.0f / 3.0f)}},
      {"10.0 / 3", "float", {10.0f * (1.0f / 3.0f)}},
      {"(int)-2.7", "int", {-2}},
      {"(bool)0.25 + 1", "int", {2}},
      {"true && false || true", "bool", {1}},
      {"2 < 3 ? 10 : 20.5", "float", {10}},
      {"float3(1, 2, 3).zyx", "float3", {3, 2, 1}},
      {"float4(float2(1, 2), 3, 4).w", "float", {4}},
      {"float3(1, 2, 3) + 1", "float3", {2, 3, 4}},
      {"float2x2(1, 2, 3, 4)[1]", "float2", {3, 4}},
      {"float2x2(1, 2, 3, 4)._m10_22", "float2", {3, 4}},
      {"min(3, 5)", "int", {3}},
      {"max(2.5, 1)", "float", {2.5f}},
      {"saturate(float2(1.5, -1))", "float2", {1, 0}},
      {"lerp(2.0, 4.0, 0.25)", "float", {2.5f}},
      {"frac(-1.25)", "float", {0.75f}},
      {"step(0.5, float2(0.7, 0.2))", "float2", {1, 0}},
      {"sign(-3.0)", "int", {-1}},
      {"rsqrt(-4.0)", "float", {0.5f}},
      {"dot(float3(1, 2, 3), float3(4, 5, 6))", "float", {32}},
      {"cross(float3(1, 0, 0), float3(0, 1, 0))", "float3", {0, 0, 1}},
      {"mul(float2(1, 2), float2x2(1, 2, 3, 4))", "float2", {7, 10}},
      {"mul(float2x2(1, 2, 3, 4), float2(1, 2))", "float2", {5, 11}},
      {"mul(2, float2(1, 2))", "float2", {2, 4}},
      {"transpose(float2x3(1, 2, 3, 4, 5, 6))", "float3x2", {1, 4, 2, 5, 3, 6}},
      {"all(float2(1, 0))", "bool", {0}},
      {"kScale * 2", "float", {3}},
  };
  for (const Case& c : cases) {
    // The global is itself folded first, 3.0 / 2 giving 1.5, so kScale * 2 can fold to 3. It is
    // declared for all cases, though only the last one uses it.
    Probe p(c.expr, "static const float kScale = 3.0 / 2;");
    ASSERT_NE(p.expr, nullptr) << c.expr << "\n" << p.fe.Messages();
    EXPECT_EQ(p.expr->type.Name(), c.type) << c.expr;
    ASSERT_TRUE(p.expr->folded) << c.expr;
    // Checked fatally because the loop below indexes the folded value by the expected size.
    ASSERT_EQ(p.expr->value.count, c.value.size()) << c.expr;
    // Exact equality is intended: a tolerance would hide the difference between a reciprocal
    // multiply and a true division.
    for (size_t i = 0; i < c.value.size(); ++i) EXPECT_EQ(p.expr->value.v[i], c.value[i]) << c.expr << " [" << i << "]";
  }
  // Transcendental functions and run-time values are left to the shader.
  for (const char* expr : {"sin(0.0)", "pow(2.0, 3.0)", "exp(1.0)", "g_Value * 2", "5.0 % 3.0", "1 / 0"}) {
    // A float remainder and an integer division by zero must also stay unfolded, yet still parse
    // and yield an expression.
    Probe p(expr, "float g_Value;");
    ASSERT_NE(p.expr, nullptr) << expr << "\n" << p.fe.Messages();
    EXPECT_FALSE(p.expr->folded) << expr;
  }
}

TEST(HlslAnalysis, ConversionsAreExplicitInTheTree) {
  FrontEnd fe;
  ASSERT_TRUE(fe.Parse("void f(float4 r) { float x = 1, y = x; float2 t = r; }", nullptr, nullptr, 0)) << fe.Messages();
  BlockStmt* body = fe.Unit().functions[0]->body;
  auto* decl = static_cast<DeclStmt*>(body->stmts[0]);
  ASSERT_EQ(decl->vars.size(), 2u);
  // An int literal given to a float becomes an implicit cast, folded.
  Expr* x = decl->vars[0]->init;
  // Fatal, since the next line downcasts on the strength of this kind.
  ASSERT_EQ(x->kind, ExprKind::Cast);
  EXPECT_TRUE(static_cast<CastExpr*>(x)->implicit);
  EXPECT_EQ(x->type.Name(), "float");
  EXPECT_TRUE(x->folded);
  EXPECT_EQ(decl->vars[1]->init->kind, ExprKind::Name);  // same type: no cast
  // Truncation is an implicit cast too, with a warning.
  Expr* t = static_cast<DeclStmt*>(body->stmts[1])->vars[0]->init;
  ASSERT_EQ(t->kind, ExprKind::Cast);
  EXPECT_EQ(static_cast<CastExpr*>(t)->operand->type.Name(), "float4");
  // Parse returned true above, so the truncation is reported without failing the compilation.
  EXPECT_NE(fe.Messages().find("warning X3206"), std::string::npos);
}

// Int2(1, 2) could reach the int overload only by losing a component, so float2 wins although it
// changes the kind. Which(1, 2) has a single candidate by argument count: 1 is converted and
// splatted to float4, 2 becomes a float.
TEST(HlslAnalysis, OverloadsPickTheClosestParameters) {
  const char* before =
      "int Which(float x) { return 1; }\n"
      "int Which(int x) { return 2; }\n"
      "int Which(float2 x) { return 3; }\n"
      "int Which(float4 x, float y) { return 4; }\n";
  struct Case {
    const char* call;
    // Enough to identify the overload, because the four first parameters all have different types.
    // The return values 1 to 4 are not examined.
    const char* param;  // type of the first parameter of the function chosen
  } cases[] = {
      {"Which(1.5)", "float"},
      {"Which(3)", "int"},
      {"Which(float2(1, 2))", "float2"},
      {"Which(int2(1, 2))", "float2"},       // a kind change beats dropping components
      {"Which(1, 2)", "float4"},             // splat and conversion
  };
  for (const Case& c : cases) {
    Probe p(c.call, before);
    ASSERT_NE(p.expr, nullptr) << c.call << "\n" << p.fe.Messages();
    ASSERT_EQ(p.expr->kind, ExprKind::Call);
    auto* call = static_cast<CallExpr*>(p.expr);
    ASSERT_NE(call->function, nullptr);
    EXPECT_EQ(call->function->params[0]->type.Name(), c.param) << c.call;
    // The arguments are converted to the parameters' types.
    for (size_t i = 0; i < call->args.size(); ++i)
      EXPECT_TRUE(call->args[i]->type.SameAs(call->function->params[i]->type)) << c.call;
  }
}

TEST(HlslAnalysis, MatrixPackingFollowsKeywordsAndFlags) {
  struct Case {
    const char* decl;
    u32 flags;
    // A float4x3 has four rows and three columns, hence 3 registers by column and 4 by row. A
    // keyword on the declaration overrides the flag. In the struct, a takes 1, b takes 2 (its
    // columns) and c takes 2, as each array element starts a new register: 5 in total.
    u32 registers;
  } cases[] = {
      {"float4x3 m;", 0, 3},                 // column-major by default: one register per column
      {"float4x3 m;", 0x10, 3},
      {"float4x3 m;", 0x8, 4},               // rows
      {"row_major float4x3 m;", 0, 4},
      {"column_major float4x3 m;", 0x8, 3},
      {"float4x4 m[3];", 0, 12},
      {"struct S { float4 a; float3x2 b; float c[2]; };\nS m;", 0, 5},
  };
  for (const Case& c : cases) {
    FrontEnd fe;
    ASSERT_TRUE(fe.Parse(c.decl, nullptr, nullptr, c.flags)) << fe.Messages();
    // The last global is m in every case, including the one that declares a struct first.
    EXPECT_EQ(RegisterCount(fe.Unit().globals.back()->type), c.registers) << c.decl << " flags " << c.flags;
  }
}

TEST(HlslAnalysis, AnEntryKnowsWhatItReaches) {
  const char* source =
      "static const int kTaps = 2 * 2;\n"
      "float4 g_Unused : register(c0);\n"
      "float4x4 g_WorldViewProj : register(c94);\n"
      "float4 g_Offsets[kTaps];\n"
      "float4 Blur(float4 p) {\n"
      "  float4 sum = 0;\n"
      "  [unroll] for (int i = 0; i < kTaps; ++i) sum += p + g_Offsets[i];\n"
      "  return sum;\n"
      "}\n"
      "float4 Transform(float4 p) { return mul(Blur(p), g_WorldViewProj); }\n"
      "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
      "VsOut VS(float4 p : POSITION, inout float2 uv : texcoord1, uniform float scale) {\n"
      "  VsOut o;\n"
      "  o.pos = Transform(p) * scale;\n"
      "  o.uv = uv;\n"
      "  return o;\n"
      "}\n";
  FrontEnd fe;
  ASSERT_TRUE(fe.Parse(source, nullptr, nullptr, 0x8010)) << fe.Messages();
  const EntryInfo* e = fe.AnalyzeEntry("VS", "vs_3_0");
  ASSERT_NE(e, nullptr) << fe.Messages();
  EXPECT_EQ(e->stage, Stage::Vertex);
  std::vector<std::string> functions;
  for (FunctionDecl* f : e->functions) functions.emplace_back(f->name);
  // Callees come before their callers, with the entry itself last.
  EXPECT_EQ(functions, (std::vector<std::string>{"Blur", "Transform", "VS"}));
  std::vector<std::string> uniforms;
  for (VarDecl* v : e->uniforms) uniforms.emplace_back(v->name);
  // Declaration order, not order of use: Blur is listed first and reads g_Offsets, yet
  // g_WorldViewProj leads. The unreferenced g_Unused and the constant kTaps are left out.
  EXPECT_EQ(uniforms, (std::vector<std::string>{"g_WorldViewProj", "g_Offsets"}));
  // The array size is the folded kTaps, 2 * 2.
  EXPECT_EQ(e->uniforms[1]->type.arraySize, 4u);
  ASSERT_EQ(e->uniformParams.size(), 1u);
  EXPECT_EQ(e->uniformParams[0]->name, "scale");
  // p and uv only; the uniform parameter scale is listed apart from the inputs.
  ASSERT_EQ(e->inputs.size(), 2u);
  // The semantic texcoord1 is split into an upper-cased name and the index 1.
  EXPECT_EQ(e->inputs[1].name, "TEXCOORD");
  EXPECT_EQ(e->inputs[1].index, 1u);
  ASSERT_EQ(e->outputs.size(), 3u);  // the inout parameter and the struct's two members
  EXPECT_EQ(e->outputs[1].name, "POSITION");
  EXPECT_EQ(e->outputs[1].field->name, "pos");
  // The loop's trip count for the code generator.
  auto* loop = static_cast<LoopStmt*>(e->functions[0]->body->stmts[1]);
  EXPECT_EQ(loop->tripCount, 4);
  // The same text as a pixel shader: POSITION is no pixel input.
  EXPECT_EQ(fe.AnalyzeEntry("VS", "ps_3_0"), nullptr);
}

// In the pixel stage only b is bound to c10, so a is free to go elsewhere. In the vertex stage
// both claim c10, and the clash surfaces when that entry is analysed, not in Parse.
TEST(HlslAnalysis, BindingsForOneStageApplyToThatStageOnly) {
  const char* source =
      "float4 a : register(vs, c10);\n"
      "float4 b : register(c10);\n"
      "float4 VS() : POSITION { return a + b; }\n"
      "float4 PS() : COLOR { return a + b; }\n";
  FrontEnd fe;
  ASSERT_TRUE(fe.Parse(source, nullptr, nullptr, 0)) << fe.Messages();
  // Analysed first, so the error examined below can only come from the vertex entry.
  EXPECT_NE(fe.AnalyzeEntry("PS", "ps_3_0"), nullptr) << fe.Messages();
  EXPECT_EQ(fe.AnalyzeEntry("VS", "vs_3_0"), nullptr);
  ASSERT_NE(fe.Diags().FirstError(), nullptr);
  EXPECT_EQ(fe.Diags().FirstError()->code, Code::RegisterConflict);
}

TEST(HlslAnalysis, BreakUnderACompileTimeConditionUnrolls) {
  const char* source =
      "float4 VS(float4 p : POSITION) : POSITION {\n"
      "  for (int i = 8; i >= 0; i -= 2) {\n"
      "    if (i == 4) break;\n"
      "    if (i > 6) continue;\n"
      "    p.x += i;\n"
      "  }\n"
      "  return p;\n"
      "}\n";
  FrontEnd fe;
  ASSERT_TRUE(fe.Parse(source, nullptr, nullptr, 0)) << fe.Messages();
  const EntryInfo* e = fe.AnalyzeEntry("VS", "vs_2_0");
  ASSERT_NE(e, nullptr) << fe.Messages();
  // The count comes from the loop header alone: i takes 8, 6, 4, 2, 0, which is 5 passes. The
  // break at i == 4 does not shorten it, even though only i == 6 ever reaches the addition.
  EXPECT_EQ(static_cast<LoopStmt*>(e->entry->body->stmts[0])->tripCount, 5);
}

}  // namespace
}  // namespace gfx::hlsl
