// The lint of the shader folder: a clean folder has no finding, and each
// breach of the rules for our shader sources is found at its line.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shaders/shader_lint.h"

namespace shaderlint {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// M_DECL_BCONST(bool, PS, FogOn, 15) becomes "uniform bool FogOn : register(b15)"; the stage does
// not appear in the result. M_DECL_ARRBCONST(bool, LayerOn, 2, 3) gives LayerOn[3] from b2 on. A
// register number stands next to '##' and is therefore pasted unexpanded: a macro REG would give
// cREG, which is why the breaches include a register given as a macro.
const char* const kCommon =
    "#define M_DECL_BCONST(type, stage, name, reg) uniform type name : register(b##reg)\n"
    "#define M_DECL_ARRBCONST(type, name, first, count) uniform type name[count] : register(b##first)\n"
    "#define M_DECL_FCONST(type, name, reg) uniform type name : register(c##reg)\n"
    "#define M_DECL_ARRFCONST(type, name, reg, count) uniform type name[count] : register(c##reg)\n";

// An effect that keeps every rule: bools, an extern, switches, an include.
const char* const kGood =
    "#include \"system/common.fxh\"\n"
    "M_DECL_BCONST(bool, PS, FogOn, 15);\n"
    "M_DECL_ARRBCONST(bool, LayerOn, 2, 3);\n"
    "M_DECL_FCONST(float4, Tint, 16);\n"
    "extern float4 Extra : register(c17);\n"
    "float4 VS_Main(float4 p : POSITION) : POSITION { return p * Extra; }\n"
    "float4 PS_Main() : COLOR0 {\n"
    "  float4 c = Tint;\n"
    "#ifdef USE_FLAT\n"
    "  c = 1;\n"
    "#endif\n"
    "  if (FogOn) c.rgb = 0;\n"
    "  if (LayerOn[1]) c.a = 0;\n"
    "  return c;\n"
    "}\n"
    "/* a comment may say technique, bool or #pragma */\n"
    "technique tech_Main < string VS_BOOL = \"LIT,SKIN\"; string PS_MASKSUB = \"1\"; >\n"
    "{\n"
    "  pass p0\n"
    "  {\n"
    "    VertexShader = compile vs_3_0 VS_Main();\n"
    "    PixelShader = compile ps_3_0 PS_Main();\n"
    "  }\n"
    "}\n";

// Hands all files to one linter before running it, since some rules look across files: an include
// must name a file that was added, and the two defines files are compared with each other. With
// compile set, techniques and headers also go through the front end; the tests of the text rules
// leave it off.
std::vector<Finding> Lint(const Files& files, bool compile) {
  Linter linter;
  for (const auto& [name, text] : files) linter.AddFile(name, text);
  return linter.Run(compile);
}

// Joins the formatted findings, one to a line. Besides explaining failures it is the text that
// several tests search, so those tests depend on FormatFinding including the message.
std::string All(const std::vector<Finding>& findings) {
  std::string s;
  for (const Finding& f : findings) s += FormatFinding(f) + "\n";
  return s;
}

TEST(ShaderLint, ACleanFolderHasNoFinding) {
  const Files files = {{"system/common.fxh", kCommon},
                       {"core/good.fx", kGood},
                       {"VS_defines.txt", "USE_INSTANCING 0x00010000\n// comment\nUSE_RLI1 0x00020000\n"},
                       {"PS_defines.txt", "USE_INSTANCING 0x00010000\n"}};
  const std::vector<Finding> findings = Lint(files, true);
  EXPECT_TRUE(findings.empty()) << All(findings);
}

// One text with the finding it must produce. File, line and rule together identify the finding;
// the wording of its message is not compared.
struct Case {
  const char* what;
  // The path is part of the case: a .fxh file is held to the rules for includes, and capitals in
  // the path are a breach themselves.
  const char* file;
  const char* text;
  // Counts from 1. Zero stands for a finding that belongs to the file as a whole, such as a bool
  // that is declared but not used, or a file name in upper case.
  u32 line;
  const char* rule;
};

// Each text breaks one rule at the line given.
const Case kBreaches[] = {
    {"bool on a macro-definition line", "system/bad.fxh", "#define DECL(name) uniform bool name : register(b0)\n", 1,
     "bool"},
    {"technique name glued to '<'", "bad.fx",
     "float4 V() : POSITION { return 0; }\nfloat4 P() : COLOR { return 0; }\n"
     "technique tech_A< string x = \"\"; > { pass p0 {\nVertexShader = compile vs_3_0 V();\n"
     "PixelShader = compile ps_3_0 P();\n} }\n",
     3, "technique"},
    {"technique inside another word", "bad.fx", "float mytechnique;\n", 1, "technique"},
    {"two spaces after technique", "bad.fx", "technique  t { }\n", 1, "technique"},
    {"NULL shader", "bad.fx",
     "float4 P() : COLOR { return 0; }\ntechnique t { pass p0 {\nVertexShader = NULL;\nPixelShader = compile ps_3_0 P();\n} }\n",
     3, "pass"},
    {"pixel shader first", "bad.fx",
     "float4 V() : POSITION { return 0; }\nfloat4 P() : COLOR { return 0; }\ntechnique t { pass p0 {\n"
     "PixelShader = compile ps_3_0 P();\nVertexShader = compile vs_3_0 V();\n} }\n",
     4, "technique"},
    {"a 2_0 profile", "bad.fx",
     "float4 V() : POSITION { return 0; }\nfloat4 P() : COLOR { return 0; }\ntechnique t { pass p0 {\n"
     "VertexShader = compile vs_2_0 V();\nPixelShader = compile ps_3_0 P();\n} }\n",
     4, "technique"},
    // Rule 9, one breach after the other.
    {"extern with uniform", "bad.fx", "extern uniform float4 a : register(c3);\n", 1, "extern"},
    {"extern without a register", "bad.fx", "extern float4 a;\n", 1, "extern"},
    {"extern with a macro register", "bad.fx", "#define R c3\nextern float4 a : register(R);\n", 2, "extern"},
    {"two externs on a line", "bad.fx", "extern float4 a : register(c3); extern float4 b : register(c4);\n", 1, "extern"},
    {"extern in an include", "bad.fxh", "extern float4 a : register(c3);\n", 1, "extern"},
    {"technique in an include", "bad.fxh", "\ntechnique t { }\n", 2, "technique"},
    {"both shaders on one line", "bad.fx",
     "float4 V() : POSITION { return 0; }\nfloat4 P() : COLOR { return 0; }\ntechnique t { pass p0 {\n"
     "VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 P();\n} }\n",
     4, "pass"},
    {"switches not as a string", "bad.fx", "technique t < int VS_BOOL = 3; > { }\n", 1, "switch"},
    {"switch name with a blank", "bad.fx", "technique t < string PS_BOOL = \"A, B\"; > { }\n", 1, "switch"},
    {"#pragma", "bad.fx", "float a;\n#pragma once\n", 2, "directive"},
    {"'#' inside a line", "bad.fx", "float a; # x\n", 1, "directive"},
    {"include with a backslash", "bad.fx", "#include \"system\\x.fxh\"\n", 1, "include"},
    {"include leaving the root", "bad.fx", "#include \"../x.fxh\"\n", 1, "include"},
    {"include of a missing file", "bad.fx", "#include \"system/missing.fxh\"\n", 1, "include"},
    {"register of M_DECL_FCONST as a macro", "bad.fx", "#define REG 4\nM_DECL_FCONST(float4, a, REG);\n", 2, "register"},
    {"count of M_DECL_ARRBCONST as a macro", "bad.fx", "#define N 2\nM_DECL_ARRBCONST(bool, On, 0, N);\n", 2, "bool"},
    {"bool name with a digit", "bad.fx", "M_DECL_BCONST(bool, PS, Layer2On, 3);\nfloat f() { return Layer2On; }\n", 1, "bool"},
    {"plain bool register form", "bad.fx", "bool FogOn : register(b15);\nfloat f() { return FogOn; }\n", 1, "bool"},
    {"two bools on a line", "bad.fx",
     "M_DECL_BCONST(bool, PS, A, 1); M_DECL_BCONST(bool, PS, B, 2);\nfloat f() { return A && B; }\n", 1, "bool"},
    {"bool declared but not used", "bad.fx", "M_DECL_BCONST(bool, PS, Lonely, 1);\n", 0, "bool"},
    {"upper-case file name", "Core/Bad.fx", "float a;\n", 0, "name"},
    {"unterminated comment", "bad.fx", "float a;\n/* open\n", 2, "comment"},
};

TEST(ShaderLint, FindsEachBreachAtItsLine) {
  for (const Case& c : kBreaches) {
    // The common header is always added, so that cases can use its macros; a case must not reuse
    // its path.
    const std::vector<Finding> findings = Lint({{"system/common.fxh", kCommon}, {c.file, c.text}}, false);
    bool found = false;
    // Searches all findings instead of taking the first, as a text that breaks one rule may well
    // break another.
    for (const Finding& f : findings) found = found || (f.file == c.file && f.line == c.line && f.rule == c.rule);
    EXPECT_TRUE(found) << c.what << "\n" << All(findings);
  }
}

// A mask must be written with the digits 0 to 9 and have exactly one bit set, from 16 to 31. So
// 0x00010000 is bit 16 and passes, 0x00000010 is bit 4 and too low, and 0x00030000 sets bits 16
// and 17. Names and masks must be unique within a file, and a name in both files needs the same
// mask.
TEST(ShaderLint, DefinesFilesHoldSingleHighBits) {
  struct DefinesCase {
    const char* vs;
    const char* ps;
    // A part of the expected message, searched for in the joined text; file and line are not
    // checked.
    const char* message;
  } cases[] = {
      {"USE_A 0x0001000A\n", "", "digits 0 to 9"},
      {"USE_A 0x00000010\n", "", "one bit of 16 to 31"},
      {"USE_A 0x00030000\n", "", "one bit of 16 to 31"},
      {"USE_A 0x00010000\nUSE_A 0x00020000\n", "", "listed twice"},
      {"USE_A 0x00010000\nUSE_B 0x00010000\n", "", "has the mask of USE_A"},
      {"USE_A 0x00010000\n", "USE_A 0x00020000\n", "another mask"},
  };
  for (const DefinesCase& c : cases) {
    const std::vector<Finding> findings = Lint({{"VS_defines.txt", c.vs}, {"PS_defines.txt", c.ps}}, false);
    EXPECT_NE(All(findings).find(c.message), std::string::npos) << c.vs << c.ps << "\n" << All(findings);
  }
}

TEST(ShaderLint, CountsTheDefinesTheDriverFinds) {
  // 17 names tested on #if lines: one more than an effect's 16 bits. Names on
  // #define lines and global defines take no bit.
  std::string text = "#define LOCAL 1\n#ifdef LOCAL\n#endif\n#ifdef USE_RLI1\n#endif\n";
  // Adds D0 to D16, each tested once and defined nowhere.
  for (int i = 0; i < 17; ++i) text += "#if defined(D" + std::to_string(i) + ")\n#endif\n";
  const std::vector<Finding> findings =
      Lint({{"many.fx", text}, {"VS_defines.txt", "USE_RLI1 0x00010000\n"}}, false);
  // The exact number shows that LOCAL and USE_RLI1 were left out; counting them as well would give
  // 19.
  EXPECT_NE(All(findings).find("tests 17 defines of its own"), std::string::npos) << All(findings);
}

TEST(ShaderLint, ManyDefineLinesCountEachNameOnce) {
  // A long effect: 2000 names tested once each, half of them also defined,
  // then one name tested 2000 times. Each remaining name counts once; the list
  // is thinned in one pass (rescanning it after every removal took minutes).
  std::string text;
  // The tests of U0 to U1999 come before any #define, so a name has to be taken out wherever in
  // the file its definition stands.
  for (int i = 0; i < 2000; ++i) text += "#ifdef U" + std::to_string(i) + "\n#endif\n";
  for (int i = 0; i < 2000; ++i) text += "#ifdef REPEATED\n#endif\n";
  // Defines the even names only, U0 to U1998, which removes 1000 of the 2000.
  for (int i = 0; i < 2000; i += 2) text += "#define U" + std::to_string(i) + " 1\n";
  const std::vector<Finding> findings = Lint({{"long.fx", text}}, false);
  // The 1000 odd names and REPEATED make 1001. The failure output is cut to 400 characters because
  // a text of this size could produce a very long list.
  EXPECT_NE(All(findings).find("tests 1001 defines of its own"), std::string::npos) << All(findings).substr(0, 400);
}

// The pixel shader compiles only while USE_BROKEN is not defined, so the fault can be found only
// if the linter also tries the effect with that name switched on.
TEST(ShaderLint, CompilesEveryTechniqueInEachPermutation) {
  const char* text =
      "float4 V(float4 p : POSITION) : POSITION { return p; }\n"
      "float4 P() : COLOR {\n"
      "#ifdef USE_BROKEN\n"
      "  return missing;\n"
      "#else\n"
      "  return 1;\n"
      "#endif\n"
      "}\n"
      "technique t\n{\n  pass p0\n  {\n"
      "    VertexShader = compile vs_3_0 V();\n"
      "    PixelShader = compile ps_3_0 P();\n"
      "  }\n}\n";
  const std::vector<Finding> findings = Lint({{"perm.fx", text}}, true);
  // Exactly one finding: the permutation without USE_BROKEN must compile and add none. An
  // assertion, because the first element is read next.
  ASSERT_EQ(findings.size(), 1u) << All(findings);
  EXPECT_EQ(findings[0].rule, "compile");
  EXPECT_NE(findings[0].message.find("X3004"), std::string::npos);
  // The message has to name the defines in force, or a maintainer could not tell which permutation
  // failed.
  EXPECT_NE(findings[0].message.find("with USE_BROKEN"), std::string::npos);

  // A header is parsed on its own too, even when no effect includes it.
  const std::vector<Finding> header = Lint({{"lone.fxh", "float4 Broken( { }\n"}}, true);
  // The open parameter list must give one syntax error and no follow-up findings.
  ASSERT_EQ(header.size(), 1u) << All(header);
  EXPECT_EQ(header[0].file, "lone.fxh");
  EXPECT_NE(header[0].message.find("X3000"), std::string::npos);
}

}  // namespace
}  // namespace shaderlint
