// Source snippets -> the first diagnostic (code, line, column), through the
// whole front end: preprocessor, parser, analysis of the text and of one
// entry point. The table holds every code of the diagnostics list that the
// front end gives (X5001, a size over the bytecode limit, belongs to code
// generation).

#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/hlsl/front_end.h"
#include "shaders/memory_include.h"

namespace gfx::hlsl {
namespace {

// Runs small shader texts through a front end and checks the first error each one gives. Each
// table row carries a source, an optional entry point with its profile, and the expected code and
// place; one loop parses the source and analyses the entry only when parsing succeeded. The
// remaining tests build their own text and look at what the table cannot show: the limit on long
// operator chains, the exact form of the message text, and that warnings leave both steps
// successful. Parsing must come before entry analysis on the same front end, which also holds the
// diagnostics that are read afterwards.
struct DiagnosticCase {
  // Printed with every failed check, since all rows share one loop and the source line of the
  // check does not tell them apart.
  const char* what;
  const char* source;
  const char* entry;  // null: parse and analyse the text only
  // Read only when entry is set, so rows that stop at the text leave both null.
  const char* profile;
  Code code;
  // Both count from 1. A column of 0 means that the column is not compared, which the row with the
  // deep parentheses uses; its line is still checked.
  u32 line, column;
};

// Valid text shared by the rows whose fault lies in the request: an entry name that is not there,
// or a profile that is not accepted. Having no token to point at, both expect 1,1.
const char* const kVsOut = "float4 VS() : POSITION { return 0; }\n";

const DiagnosticCase kCases[] = {
    {"unterminated comment", "float a;\n/* no end", nullptr, nullptr, Code::UnterminatedText, 2, 1},
    {"unterminated string", "string s = \"no end;\n", nullptr, nullptr, Code::UnterminatedText, 1, 12},
    {"#error", "#ifndef GRD_DX9\n#error needs GRD_DX9\n#endif", nullptr, nullptr, Code::ErrorDirective, 2, 1},
    {"bad directive", "#warning x\n", nullptr, nullptr, Code::BadDirective, 1, 2},
    {"include refused", "\n  #include \"../x.fxh\"", nullptr, nullptr, Code::IncludeRefused, 2, 12},
    {"include not opened", "#include \"nothing.fxh\"", nullptr, nullptr, Code::IncludeRefused, 1, 10},
    {"include cycle", "#include \"loop.fxh\"", nullptr, nullptr, Code::IncludeCycle, 1, 10},
    {"syntax error", "float4 f(float4 x)\n{\n  return x +;\n}", nullptr, nullptr, Code::Syntax, 3, 13},
    {"missing semicolon", "float a = 1\nfloat b;", nullptr, nullptr, Code::Syntax, 2, 1},
    {"break outside a loop", "void f() {\n  break;\n}", nullptr, nullptr, Code::Syntax, 2, 3},
    {"redefined variable", "float a;\nint a;", nullptr, nullptr, Code::Redefinition, 2, 5},
    {"redefined function", "float f(float x) { return x; }\nfloat f(float y) { return y; }", nullptr, nullptr,
     Code::Redefinition, 2, 7},
    {"redefined struct", "struct S { float a; };\nstruct S { float b; };", nullptr, nullptr, Code::Redefinition, 2, 8},
    {"redefined local", "void f(float x) {\n  float x = 1;\n}", nullptr, nullptr, Code::Redefinition, 2, 9},
    {"redefined technique", "technique t { }\ntechnique t { }", nullptr, nullptr, Code::Redefinition, 2, 1},
    {"undeclared name", "float f() {\n  return g_Missing * 2;\n}", nullptr, nullptr, Code::Undeclared, 2, 10},
    {"undeclared function", "float f() { return nothing(1); }", nullptr, nullptr, Code::Undeclared, 1, 20},
    {"undeclared type", "Unknown v;", nullptr, nullptr, Code::Undeclared, 1, 1},
    {"no overload", "float f(float2 a) { return a.x; }\nfloat g() { return f(1, 2); }", nullptr, nullptr,
     Code::NoOverload, 2, 20},
    {"ambiguous overload", "float f(float a, int b) { return a; }\nfloat f(int a, float b) { return b; }\n"
     "float g() { return f(1, 2); }", nullptr, nullptr, Code::NoOverload, 3, 20},
    {"intrinsic arguments", "float f(float4 v) {\n  return dot(v);\n}", nullptr, nullptr, Code::NoOverload, 2, 10},
    {"texture on the wrong sampler", "samplerCUBE s;\nfloat4 f(float2 uv) { return tex2D(s, uv); }", nullptr,
     nullptr, Code::NoOverload, 2, 30},
    {"widening a vector", "float4 f(float2 v) {\n  float4 r = v;\n  return r;\n}", nullptr, nullptr,
     Code::CannotConvert, 2, 14},
    {"struct from a vector", "struct S { float a; };\nS f(float4 v) { S s = v; return s; }", nullptr, nullptr,
     Code::CannotConvert, 2, 23},
    {"constructor count", "float4 f() { return float4(1, 2, 3); }", nullptr, nullptr, Code::CannotConvert, 1, 21},
    {"array size", "float a[0];", nullptr, nullptr, Code::CannotConvert, 1, 9},
    {"bad swizzle", "float f(float3 v) {\n  return v.xw;\n}", nullptr, nullptr, Code::BadSubscript, 2, 12},
    {"mixed swizzle sets", "float2 f(float4 v) { return v.xg; }", nullptr, nullptr, Code::BadSubscript, 1, 31},
    {"missing member", "struct S { float a; };\nfloat f(S s) { return s.b; }", nullptr, nullptr,
     Code::BadSubscript, 2, 25},
    {"subscript out of range", "float f(float4 v) { return v[4]; }", nullptr, nullptr, Code::BadSubscript, 1, 30},
    {"subscript not a number", "float f(float4 v) { return v[0.0 / 0.0]; }", nullptr, nullptr, Code::BadSubscript, 1,
     34},
    {"subscript of a scalar", "float f(float v) { return v[0]; }", nullptr, nullptr, Code::BadSubscript, 1, 28},
    {"assigning to a constant", "static const float k = 1;\nvoid f() { k = 2; }", nullptr, nullptr,
     Code::NotLValue, 2, 14},
    {"assigning to a uniform", "float4 c;\nvoid f() { c.x = 2; }", nullptr, nullptr, Code::NotLValue, 2, 16},
    {"out argument not a variable", "void g(out float x) { x = 1; }\nvoid f() { g(2); }", nullptr, nullptr,
     Code::NotLValue, 2, 14},
    {"missing return", "float f(float x) {\n  x = 1;\n}", nullptr, nullptr, Code::MissingReturn, 1, 7},
    {"entry point not found", kVsOut, "Main", "vs_3_0", Code::NoEntry, 1, 1},
    {"overloaded entry point", "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
     "float4 VS(float3 p : POSITION) : POSITION { return p.xyzz; }", "VS", "vs_3_0", Code::NoEntry, 2, 8},
    {"unsupported profile", kVsOut, "VS", "vs_1_1", Code::BadProfile, 1, 1},
    {"missing POSITION", "float4 VS() : TEXCOORD0 { return 0; }", "VS", "vs_3_0", Code::BadSemantic, 1, 8},
    {"missing semantic", "float4 VS(float4 p) : POSITION { return p; }", "VS", "vs_3_0", Code::BadSemantic, 1, 18},
    {"invalid pixel input", "float4 PS(float4 p : POSITION) : COLOR { return p; }", "PS", "ps_3_0",
     Code::BadSemantic, 1, 22},
    {"colour index too high", "float4 PS() : COLOR4 { return 0; }", "PS", "ps_3_0", Code::BadSemantic, 1, 15},
    {"semantic used twice", "struct O { float4 a : COLOR0; float4 b : color; };\nO PS() { return (O)0; }", "PS",
     "ps_3_0", Code::BadSemantic, 1, 42},
    {"loop over 256 times",
     "float4 VS() : POSITION {\n  float4 p = 0;\n  for (int i = 0; i < 300; i++) p.x += 1;\n  return p;\n}", "VS",
     "vs_3_0", Code::NotUnrollable, 3, 3},
    {"loop on a uniform", "int n;\nfloat4 VS() : POSITION {\n  float4 p = 0;\n  for (int i = 0; i < n; i++) p.x += 1;\n"
     "  return p;\n}", "VS", "vs_3_0", Code::NotUnrollable, 4, 3},
    {"while loop", "float4 VS(float4 p : POSITION) : POSITION {\n  while (p.x > 0) p.x -= 1;\n  return p;\n}", "VS",
     "vs_3_0", Code::NotUnrollable, 2, 3},
    {"bitwise operator", "int f(int a) { return a & 1; }", nullptr, nullptr, Code::Unsupported, 1, 25},
    {"unsupported type", "uint u;", nullptr, nullptr, Code::Unsupported, 1, 1},
    {"switch statement", "void f(int a) {\n  switch (a) { }\n}", nullptr, nullptr, Code::Unsupported, 2, 3},
    {"recursion", "float f(float x) { return f(x); }\nfloat4 VS() : POSITION { return f(1); }", "VS", "vs_3_0",
     Code::Unsupported, 1, 27},
    {"early return", "float4 VS(float4 p : POSITION) : POSITION {\n  if (p.x > 0) return p;\n  return 0;\n}", "VS",
     "vs_3_0", Code::Unsupported, 2, 16},
    {"break on a run-time condition",
     "float4 VS(float4 p : POSITION) : POSITION {\n  for (int i = 0; i < 4; i++) {\n    if (p.x > i) break;\n"
     "    p.y += 1;\n  }\n  return p;\n}", "VS", "vs_3_0", Code::Unsupported, 3, 18},
    {"pixel intrinsic in a vertex shader", "sampler2D s;\nfloat4 VS(float2 uv : TEXCOORD0) : POSITION {\n"
     "  return tex2D(s, uv);\n}", "VS", "vs_3_0", Code::Unsupported, 3, 10},
    {"discard in a vertex shader", "float4 VS() : POSITION {\n  discard;\n  return 0;\n}", "VS", "vs_3_0",
     Code::Unsupported, 2, 3},
    {"integer register", "int4 loops : register(i0);", nullptr, nullptr, Code::RegisterConflict, 1, 23},
    {"register of the wrong class", "float4 c : register(b3);", nullptr, nullptr, Code::RegisterConflict, 1, 21},
    {"overlapping bindings", "float4x4 m : register(c90);\nfloat4 v : register(c93);\n"
     "float4 VS() : POSITION { return mul(v, m); }", "VS", "vs_3_0", Code::RegisterConflict, 2, 21},
    {"register beyond the pixel range", "float4 c : register(c224);\nfloat4 PS() : COLOR { return c; }", "PS",
     "ps_3_0", Code::ResourceLimit, 1, 21},
    {"vertex sampler beyond s3", "sampler2D s : register(s4);\n"
     "float4 VS() : POSITION { return tex2Dlod(s, 0); }", "VS", "vs_3_0", Code::ResourceLimit, 1, 24},
    {"too many vertex outputs",
     "struct O { float4 p : POSITION; float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; float4 t2 : TEXCOORD2;\n"
     "  float4 t3 : TEXCOORD3; float4 t4 : TEXCOORD4; float4 t5 : TEXCOORD5; float4 t6 : TEXCOORD6;\n"
     "  float4 t7 : TEXCOORD7; float4 t8 : TEXCOORD8; float4 t9 : TEXCOORD9; float4 c0 : COLOR0; float4 c1 : COLOR1; };\n"
     "O VS() { return (O)0; }", "VS", "vs_3_0", Code::ResourceLimit, 4, 3},
    {"nesting too deep", "float f() { return ((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
     "(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
     "1; }", nullptr, nullptr, Code::ResourceLimit, 1, 0},
};

TEST(HlslDiagnostics, SnippetsGiveTheirCodeLineAndColumn) {
  // Rows with a null entry must already fail in Parse, because nothing else runs for them.
  for (const DiagnosticCase& c : kCases) {
    shadertools::MemoryInclude include;
    // The file includes itself, for the cycle row. Its include stands at 1,10, as does the one in
    // the row's source, so the expected place fits either file. "nothing.fxh" is deliberately not
    // added, which makes its row fail to open.
    include.Add("loop.fxh", "#include \"loop.fxh\"\n");
    // A fresh front end for each row keeps the errors of one row from becoming the first error of
    // the next.
    FrontEnd fe;
    // The null name ends the list. GRD_DX9 must stay out of it: the #error row sits inside #ifndef
    // GRD_DX9 and would give no error if the macro were defined.
    const x::Macro macros[] = {{"USE_MRT1", "1"}, {nullptr, nullptr}};
    bool ok = fe.Parse(c.source, macros, &include, 0x8010);
    // Analysis needs the parsed text, so it is skipped after a failed parse; the row then still
    // has ok false, and its code and place decide whether it passes.
    if (ok && c.entry) ok = fe.AnalyzeEntry(c.entry, c.profile) != nullptr;
    EXPECT_FALSE(ok) << c.what;
    const Diagnostic* d = fe.Diags().FirstError();
    // An assertion, because d is read below. It ends the whole test, so the rows after this one
    // are not run.
    ASSERT_NE(d, nullptr) << c.what;
    EXPECT_EQ(d->code, c.code) << c.what << "\n" << fe.Messages();
    EXPECT_EQ(d->where.line, c.line) << c.what << "\n" << fe.Messages();
    if (c.column) {
      EXPECT_EQ(d->where.column, c.column) << c.what << "\n" << fe.Messages();
    }
  }
}

// The chain has no parentheses, yet each further operator takes the sum so far as its left
// operand, so the tree grows one level per term. The limit has to catch this as well as nested
// brackets, or later walks over the tree could exhaust the stack.
TEST(HlslDiagnostics, LongChainsOfOperatorsAreDeepTrees) {
  // Builds a sum of the given number of terms: sum(3) ends in "return a + a + a; }". The loop
  // starts at 1 because the first term is already in the text.
  auto sum = [](int terms) {
    std::string text = "float f(float a) { return a";
    for (int i = 1; i < terms; ++i) text += " + a";
    return text + "; }";
  };
  FrontEnd fine;
  // 900 terms must pass and 5000 must be refused. The limit lies somewhere between, so it can move
  // within that range without changing this test.
  EXPECT_TRUE(fine.Parse(sum(900), nullptr, nullptr, 0)) << fine.Messages();
  FrontEnd deep;
  EXPECT_FALSE(deep.Parse(sum(5000), nullptr, nullptr, 0));
  ASSERT_NE(deep.Diags().FirstError(), nullptr);
  EXPECT_EQ(deep.Diags().FirstError()->code, Code::ResourceLimit);
}

// Pins the message text character by character, because another program parses it; a change of
// wording or punctuation here is a change of interface.
TEST(HlslDiagnostics, TextHasTheFormTheDriverReads) {
  FrontEnd fe;
  EXPECT_FALSE(fe.Parse("float4 f()\n{\n  return g;\n}", nullptr, nullptr, 0));
  const std::string text = fe.Messages();
  EXPECT_EQ(text, "\\memory(3,10): error X3004: undeclared identifier 'g'\n");
  // The driver finds "\memory", logs what follows it, and reads the line
  // number that starts one character later.
  const size_t at = text.find("\\memory");
  ASSERT_NE(at, std::string::npos);
  // "\memory" has 7 characters and the parenthesis is the eighth, so at + 8 lands on "3,10)...".
  // std::stoi stops at the comma and gives 3.
  EXPECT_EQ(std::stoi(text.substr(at + 8)), 3);
}

// The source holds two causes for a warning: a float4 assigned to a float2, and a parameter that
// Half does not read. Both steps must still succeed.
TEST(HlslDiagnostics, WarningsNeverFailACompile) {
  FrontEnd fe;
  const char* source =
      "float Half(float x, float unused) { return x * 0.5; }\n"
      "float4 VS(float4 p : POSITION) : POSITION {\n"
      "  float2 xy = p;\n"
      "  return float4(xy, Half(p.z, 1), 1);\n"
      "}\n";
  ASSERT_TRUE(fe.Parse(source, nullptr, nullptr, 0)) << fe.Messages();
  ASSERT_NE(fe.AnalyzeEntry("VS", "vs_3_0"), nullptr) << fe.Messages();
  EXPECT_EQ(fe.Messages(),
            "\\memory(3,15): warning X3206: implicit truncation from 'float4' to 'float2'\n"
            "\\memory(1,27): warning X3207: parameter 'unused' is never used\n");
}

}  // namespace
}  // namespace gfx::hlsl
