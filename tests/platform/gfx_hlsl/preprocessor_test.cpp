// The shader preprocessor: macro expansion with '#' and '##', conditionals
// driven by the caller's macro list, and includes confined to the shader
// root (refused names never reach the include handler; cycles are refused
// before the repeated file is opened).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/hlsl/preprocessor.h"
#include "shaders/memory_include.h"

namespace gfx::hlsl {
namespace {

struct Outcome {
  std::string text;
  std::string messages;
  std::vector<Diagnostic> diags;
  bool ok = false;
};

Outcome Preprocessed(const std::string& source, const x::Macro* macros = nullptr, x::Include* include = nullptr) {
  TextStore store;
  Diagnostics diags;
  std::vector<Token> tokens;
  Outcome r;
  r.ok = Preprocess(source, macros, include, store, diags, &tokens);
  r.text = TokensToText(tokens);
  r.messages = diags.Text();
  r.diags = diags.All();
  return r;
}

TEST(HlslPreprocessor, ExpandsPastesAndStringizes) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      // The register macros of common.fxh: '##' glues the class to the number.
      {"#define M_DECL_BCONST(type, stage, name, reg) uniform type name : register(b##reg)\n"
       "M_DECL_BCONST(bool, PS, FogOn, 15);",
       "uniform bool FogOn : register ( b15 ) ;"},
      // An argument next to '##' is not expanded first; elsewhere it is.
      {"#define N 7\n#define GLUE(a, b) a##b\n#define PLUS(a) a + N\nGLUE(c, N) PLUS(N)", "cN 7 + 7"},
      // Empty arguments paste as nothing.
      {"#define CAT(a, b) a##b\nCAT(, x) CAT(y, ) CAT(1, 2) CAT(+, =)", "x y 12 +="},
      // '#' makes a string of the argument as written, escaping quotes and backslashes.
      {"#define STR(x) #x\n#define XSTR(x) STR(x)\n#define V 4 + \"a\\\"b\"\nSTR(V) XSTR(V) STR(  a   b  )",
       "\"V\" \"4 + \\\"a\\\\\\\"b\\\"\" \"a b\""},
      // A macro is not expanded again inside its own expansion.
      {"#define f(a) a*g\n#define g(a) f(a)\nf(2)(9)", "2 * 9 * g"},
      {"#define x x + 1\nx", "x + 1"},
      // A function-like macro without '(' stays a name; arguments may span lines.
      {"#define F(a) [a]\nF F\n(1\n+ 2)", "F [ 1 + 2 ]"},
      // Lines joined by a backslash form one directive.
      {"#define LONG 1 + \\\n 2\nLONG", "1 + 2"},
      {"#define A 1\n#undef A\nA", "A"},
  };
  for (const Case& c : cases) {
    const Outcome r = Preprocessed(c.source);
    EXPECT_TRUE(r.ok) << c.source << "\n" << r.messages;
    EXPECT_EQ(r.text, c.expected) << c.source;
  }
}

TEST(HlslPreprocessor, ConditionalsFollowTheMacroList) {
  const char* source =
      "#if defined(USE_MRT1) && !defined USE_MRT2\n"
      "one\n"
      "#elif USE_MRT2 == 2 || (LEVEL > 3 && LEVEL % 2)\n"
      "two\n"
      "#else\n"
      "none\n"
      "#endif\n"
      "#ifdef GRD_DX9\n"
      "dx LEVEL\n"
      "#endif\n";
  struct Case {
    std::vector<x::Macro> macros;
    const char* expected;
  } cases[] = {
      {{{nullptr, nullptr}}, "none"},
      {{{"USE_MRT1", nullptr}, {nullptr, nullptr}}, "one"},
      {{{"USE_MRT1", "1"}, {"USE_MRT2", "2"}, {nullptr, nullptr}}, "two"},
      {{{"LEVEL", "5"}, {"GRD_DX9", "1"}, {nullptr, nullptr}}, "two dx 5"},
      {{{"LEVEL", "4"}, {nullptr, nullptr}}, "none"},
      // List order: a later entry of the same name replaces an earlier one.
      {{{"LEVEL", "4"}, {"LEVEL", "7"}, {nullptr, nullptr}}, "two"},
  };
  for (const Case& c : cases) {
    const Outcome r = Preprocessed(source, c.macros.data());
    EXPECT_TRUE(r.ok) << r.messages;
    EXPECT_EQ(r.text, c.expected);
  }
  // Groups not taken are skipped whole, bad text in them included.
  EXPECT_TRUE(Preprocessed("#if 0\n\"open string\n#bogus\n#if 1/0\n#endif\n#endif\nok").ok);
  // A zero divisor is an error only where it is evaluated.
  EXPECT_TRUE(Preprocessed("#if 1 || 1/0\nok\n#endif").ok);
  EXPECT_FALSE(Preprocessed("#if 1/0\n#endif").ok);
}

// The errors of this table are given as (code, line, column).
TEST(HlslPreprocessor, ReportsDirectiveErrorsWhereTheyStand) {
  struct Case {
    const char* source;
    Code code;
    u32 line, column;
  } cases[] = {
      {"ok\n  #error shader \"x\" unsupported", Code::ErrorDirective, 2, 3},
      {"/* never closed\n", Code::UnterminatedText, 1, 1},
      {"float s = \"abc;\n", Code::UnterminatedText, 1, 11},
      {"#pragma once\n#line 7\n#frobnicate\n", Code::BadDirective, 3, 2},
      {"#if 1\nx\n", Code::BadDirective, 1, 2},
      {"#endif\n", Code::BadDirective, 1, 2},
      {"#if 1\n#else\n#elif 1\n#endif\n", Code::BadDirective, 3, 2},
      {"#define F(a, a) a\n", Code::BadDirective, 1, 14},
      {"#define V(...) 1\n", Code::BadDirective, 1, 11},
      {"#define F(a) a\nF(1, 2)\n", Code::BadDirective, 2, 1},
      {"#define F(a) a\nF(1\n", Code::BadDirective, 2, 1},
      {"#define CAT(a, b) a##b\n  CAT(+, -)\n", Code::BadDirective, 2, 3},
      {"#define E ## x\n", Code::BadDirective, 1, 9},
      {"#define S(a) #b\n", Code::BadDirective, 1, 14},
      {"float f = 1 @ 2;", Code::Syntax, 1, 13},
  };
  for (const Case& c : cases) {
    const Outcome r = Preprocessed(c.source);
    ASSERT_FALSE(r.diags.empty()) << c.source;
    const Diagnostic& d = r.diags.front();
    EXPECT_EQ(d.code, c.code) << c.source << "\n" << r.messages;
    EXPECT_EQ(d.where.line, c.line) << c.source;
    EXPECT_EQ(d.where.column, c.column) << c.source;
  }
}

TEST(HlslPreprocessor, RefusedIncludeNamesNeverReachTheHandler) {
  const char* names[] = {"../outside.fxh", "system/../../x.fxh", "dir\\..\\x.fxh", "/etc/passwd",
                         "\\share\\x.fxh", "C:/x.fxh", "c:x.fxh", "a\tb.fxh", ""};
  for (const char* name : names) {
    shadertools::MemoryInclude include;
    include.Add(name, "float x;");
    const Outcome r = Preprocessed(std::string("#include \"") + name + "\"\n", nullptr, &include);
    EXPECT_FALSE(r.ok) << name;
    ASSERT_FALSE(r.diags.empty());
    EXPECT_EQ(r.diags[0].code, Code::IncludeRefused) << name;
    EXPECT_TRUE(include.Opened().empty()) << name;
  }
  // A name that only looks like one of those is fine.
  shadertools::MemoryInclude include;
  include.Add("dir/..x/a..b.fxh", "ok");
  EXPECT_EQ(Preprocessed("#include \"dir/..x/a..b.fxh\"", nullptr, &include).text, "ok");
}

TEST(HlslPreprocessor, IncludeCyclesAreRefusedBeforeTheFileIsOpenedAgain) {
  shadertools::MemoryInclude include;
  include.Add("a.fxh", "a1\n#include \"dir/b.fxh\"\na2");
  include.Add("dir/b.fxh", "b1\n#include <A.fxh>\nb2");  // the same file by another spelling
  Outcome r = Preprocessed("#include \"a.fxh\"\nmain", nullptr, &include);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.diags.size(), 1u) << r.messages;
  EXPECT_EQ(r.diags[0].code, Code::IncludeCycle);
  // WHERE names the file that holds the include.
  EXPECT_EQ(r.messages.rfind("dir/b.fxh(2,10): error X1508: ", 0), 0u) << r.messages;
  EXPECT_EQ(include.Opened(), (std::vector<std::string>{"a.fxh", "dir/b.fxh"}));
  EXPECT_EQ(r.text, "a1 b1 b2 a2 main");
  EXPECT_EQ(include.OpenCount(), 0u);  // every file given back

  shadertools::MemoryInclude self;
  self.Add("self.fxh", "#include \"self.fxh\"\n");
  r = Preprocessed("#include \"self.fxh\"", nullptr, &self);
  ASSERT_FALSE(r.diags.empty());
  EXPECT_EQ(r.diags[0].code, Code::IncludeCycle);
  EXPECT_EQ(self.Opened().size(), 1u);
}

TEST(HlslPreprocessor, IncludeDepthHandlerAndMissingFiles) {
  // A chain of 32 includes is fine; the 33rd level is refused.
  shadertools::MemoryInclude chain;
  for (int i = 0; i < 40; ++i)
    chain.Add("f" + std::to_string(i) + ".fxh", "#include \"f" + std::to_string(i + 1) + ".fxh\"\n");
  chain.Add("f32.fxh", "deep");
  EXPECT_EQ(Preprocessed("#include \"f1.fxh\"", nullptr, &chain).text, "deep");
  chain.Add("f32.fxh", "#include \"f33.fxh\"\n");
  Outcome r = Preprocessed("#include \"f1.fxh\"", nullptr, &chain);
  ASSERT_FALSE(r.diags.empty());
  EXPECT_EQ(r.diags[0].code, Code::IncludeCycle);
  EXPECT_EQ(chain.OpenCount(), 0u);

  // A file the handler cannot open, and no handler at all.
  shadertools::MemoryInclude none;
  r = Preprocessed("\n #include \"missing.fxh\"", nullptr, &none);
  ASSERT_FALSE(r.diags.empty());
  EXPECT_EQ(r.diags[0].code, Code::IncludeRefused);
  EXPECT_EQ(r.diags[0].where.line, 2u);
  EXPECT_EQ(r.diags[0].where.column, 11u);
  r = Preprocessed("#include \"x.fxh\"");
  ASSERT_FALSE(r.diags.empty());
  EXPECT_EQ(r.diags[0].code, Code::IncludeRefused);

  // Success with no data is an empty file.
  struct Empty : x::Include {
    i32 Open(x::IncludeType, const char*, const void*, const void** data, u32* bytes) override {
      *data = nullptr;
      *bytes = 0;
      return 0;
    }
    i32 Close(const void*) override { return 0; }
  } empty;
  r = Preprocessed("a\n#include \"anything.fxh\"\nb", nullptr, &empty);
  EXPECT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.text, "a b");
}

TEST(HlslPreprocessor, ExpansionStopsAtItsLimits) {
  // Each level doubles the text: 2^40 tokens are refused, not built.
  std::string source = "#define M0 x\n";
  for (int i = 1; i <= 40; ++i)
    source += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
  source += "M40\n";
  Outcome r = Preprocessed(source);
  ASSERT_FALSE(r.diags.empty());
  EXPECT_EQ(r.diags.back().code, Code::ResourceLimit);

  std::string many;
  for (int i = 0; i <= 4096; ++i) many += "#define M" + std::to_string(i) + "\n";
  r = Preprocessed(many);
  ASSERT_FALSE(r.diags.empty());
  EXPECT_EQ(r.diags.back().code, Code::ResourceLimit);

  // Macro calls nested in arguments beyond the limit are refused.
  std::string nested = "#define F(a) a\n";
  for (int i = 0; i < 100; ++i) nested += "F(";
  nested += "1";
  for (int i = 0; i < 100; ++i) nested += ")";
  r = Preprocessed(nested);
  EXPECT_FALSE(r.ok);
}

}  // namespace
}  // namespace gfx::hlsl
