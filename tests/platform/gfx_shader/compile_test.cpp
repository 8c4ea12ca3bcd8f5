// The compile interface end to end: CompileShader over our own shader files
// and snippets, DisassembleShader and GetShaderInputSemantics.

#include <cstring>

#include "platform/gfx/shader/program.h"
#include "shader_test_support.h"

namespace {

using shadertest::Compile;
using shadertest::Disassembly;

// Compiles shader text to token streams and checks the tokens themselves, their disassembly and
// the input semantics read back from them. Compile returns an ok flag, messages and tokens; a test
// asserts ok before it looks at the tokens, then searches the disassembly for the instruction that
// proves its point. Comparing two token streams shows either that a macro or flag has an effect or
// that a repeated compile has none. The limit test reads the messages instead, since its compiles
// are meant to fail.
const char* const kMrt1[] = {"USE_MRT1", nullptr};

TEST(ShaderCompile, DefaultEffectCompilesWithAndWithoutMrt1) {
  shadertools::MemoryInclude include = shadertest::ShaderFolder();
  const std::string text = shadertest::ReadFile(std::filesystem::path(ZEM_SHADERS_DIR) / "system/default.fx");
  // USE_MRT1 goes in with a null definition; the entry whose name is null ends the list.
  const gfx::x::Macro mrt1[] = {{"USE_MRT1", nullptr}, {nullptr, nullptr}};
  const shadertest::Compiled vs = Compile(text, "VS_Default", "vs_3_0", nullptr, &include, 0x8010);
  const shadertest::Compiled plain = Compile(text, "PS_Default", "ps_3_0", nullptr, &include, 0x8010);
  const shadertest::Compiled two = Compile(text, "PS_Default", "ps_3_0", mrt1, &include, 0x8010);
  ASSERT_TRUE(vs.ok) << vs.messages;
  ASSERT_TRUE(plain.ok) << plain.messages;
  ASSERT_TRUE(two.ok) << two.messages;
  // The high half of the first token tells a vertex shader (0xFFFE) from a pixel shader (0xFFFF),
  // and the low half 0x0300 is version 3.0.
  EXPECT_EQ(vs.tokens.front(), 0xFFFE0300u);
  EXPECT_EQ(plain.tokens.front(), 0xFFFF0300u);
  EXPECT_EQ(two.tokens.front(), 0xFFFF0300u);
  // The end token must be the last element, so nothing may trail the program in the vector.
  EXPECT_EQ(plain.tokens.back(), 0x0000FFFFu);
  // Unequal streams alone do not say what changed; the two searches for oC1 below tie the
  // difference to the second target.
  EXPECT_NE(plain.tokens, two.tokens);
  // The second target is written only with USE_MRT1.
  EXPECT_EQ(Disassembly(plain.tokens).find("oC1"), std::string::npos) << Disassembly(plain.tokens);
  EXPECT_NE(Disassembly(two.tokens).find("mov oC1"), std::string::npos) << Disassembly(two.tokens);
  (void)kMrt1;
}

TEST(ShaderCompile, CompilingTwiceGivesIdenticalBytes) {
  const std::string text = R"(
    float4x4 M : register(c94);
    float4 Tint;
    bool Flag : register(b3);
    sampler2D S : register(s1);
    struct Out { float4 p : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; };
    Out VS(float4 p : POSITION, float2 uv : TEXCOORD0) {
      Out o;
      o.p = mul(p, M);
      o.uv = uv * 2 + 1;
      float4 c = Tint;
      for (int i = 0; i < 3; i++) c.x += sin(c.y * i);
      if (Flag) c *= 0.5; else c = c.wzyx;
      if (p.x > 0) c.y = cos(p.y);
      o.c = saturate(c);
      return o;
    }
    float4 PS(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR0 {
      float4 t = tex2D(S, uv);
      clip(t.a - 0.5);
      return lerp(t, c, 0.25) * pow(abs(c.x), 2.2);
    })";
  for (const char* entry : {"VS", "PS"}) {
    // The first letter of the entry name picks the profile, so an entry added to the list has to
    // keep to that naming.
    const char* profile = entry[0] == 'V' ? "vs_3_0" : "ps_3_0";
    const shadertest::Compiled a = Compile(text, entry, profile);
    const shadertest::Compiled b = Compile(text, entry, profile);
    ASSERT_TRUE(a.ok) << a.messages;
    // Both compiles read the same string, so a difference would come from the compiler itself,
    // such as state left by the first run or an order that depends on addresses.
    EXPECT_EQ(a.tokens, b.tokens) << entry;
  }
}

TEST(ShaderCompile, InputSemanticsOfAVertexShaderInTokenOrder) {
  const std::string text = R"(
    float4x4 M;
    void VS(float4 p : POSITION, float2 uv : TEXCOORD0, out float4 op : POSITION, out float2 ouv : TEXCOORD0) {
      op = mul(p, M);
      ouv = uv;
    })";
  const shadertest::Compiled vs = Compile(text, "VS", "vs_3_0");
  ASSERT_TRUE(vs.ok) << vs.messages;
  u32 count = 0;
  // A null array asks for the count alone; the second call fills the array. The two out parameters
  // are not counted, so the result is 2 and not 4.
  ASSERT_EQ(gfx::x::GetShaderInputSemantics(vs.tokens.data(), nullptr, &count), gfx::Ok);
  ASSERT_EQ(count, 2u);
  gfx::x::Semantic semantics[gfx::x::kMaxSemantics];
  ASSERT_EQ(gfx::x::GetShaderInputSemantics(vs.tokens.data(), semantics, &count), gfx::Ok);
  EXPECT_EQ(semantics[0].Usage, 0u);  // POSITION0
  EXPECT_EQ(semantics[0].UsageIndex, 0u);
  EXPECT_EQ(semantics[1].Usage, 5u);  // TEXCOORD0
  EXPECT_EQ(semantics[1].UsageIndex, 0u);
  // A pixel shader leaves out vPos and vFace.
  const shadertest::Compiled ps =
      Compile("float4 PS(float2 pos : VPOS, float4 c : COLOR1) : COLOR { return c * pos.x; }", "PS", "ps_3_0");
  ASSERT_TRUE(ps.ok) << ps.messages;
  ASSERT_EQ(gfx::x::GetShaderInputSemantics(ps.tokens.data(), semantics, &count), gfx::Ok);
  ASSERT_EQ(count, 1u);
  // Usage 10 with index 1 is COLOR1. It lands in entry 0 because VPOS, though declared first,
  // takes no entry.
  EXPECT_EQ(semantics[0].Usage, 10u);
  EXPECT_EQ(semantics[0].UsageIndex, 1u);
  // The stream has an end token, but its first word is neither a vertex nor a pixel version, and
  // that is enough for InvalidCall.
  const u32 junk[] = {0x12345678u, 0x0000FFFFu};
  EXPECT_EQ(gfx::x::GetShaderInputSemantics(junk, semantics, &count), gfx::InvalidCall);
}

TEST(ShaderCompile, LimitsGiveX5001AndX4550) {
  // 2000 unrolled iterations of a few instructions each: too many slots.
  const shadertest::Compiled big = Compile(R"(
    float4 K;
    float4 PS(float4 a : TEXCOORD0) : COLOR {
      for (int i = 0; i < 200; i++)
        for (int j = 0; j < 10; j++) a = a * K + sin(a);
      return a;
    })", "PS", "ps_3_0");
  EXPECT_FALSE(big.ok);
  EXPECT_NE(big.messages.find("error X5001"), std::string::npos) << big.messages;
  // Position 0 is required, so the message has to begin with the source name.
  EXPECT_EQ(big.messages.find("\\memory("), 0u) << big.messages;
  // More live values than temporary registers.
  std::string many = "float4 PS(float4 a : TEXCOORD0) : COLOR {\n";
  // Gives t0 = sin(a * 2), t1 = sin(a * 3) and so on; the factors differ, so no two values can be
  // merged into one.
  for (int i = 0; i < 40; ++i) many += "  float4 t" + std::to_string(i) + " = sin(a * " + std::to_string(i + 2) + ");\n";
  many += "  float4 s = 0;\n";
  // Step 0 reads t0 and t39, and step 39 reads both again. In source order all forty values are
  // ready before the first sum, more than the 32 temporaries of ps_3_0.
  for (int i = 0; i < 40; ++i) many += "  s = s * t" + std::to_string(i) + " + t" + std::to_string(39 - i) + ";\n";
  many += "  return s;\n}\n";
  const shadertest::Compiled temps = Compile(many, "PS", "ps_3_0");
  EXPECT_FALSE(temps.ok);
  EXPECT_NE(temps.messages.find("error X4550"), std::string::npos) << temps.messages;
  // Errors of the front end arrive through the same buffer.
  const shadertest::Compiled bad = Compile("float4 PS() : COLOR { return x; }", "PS", "ps_3_0");
  EXPECT_FALSE(bad.ok);
  // Columns count from 1: 29 characters stand before x. The whole string is compared, so a second
  // message or a missing newline would fail too.
  EXPECT_EQ(bad.messages, "\\memory(1,30): error X3004: undeclared identifier 'x'\n");
  EXPECT_TRUE(bad.tokens.empty());
  const shadertest::Compiled profile = Compile("float4 PS() : COLOR { return 1; }", "PS", "ps_1_1");
  EXPECT_NE(profile.messages.find("X3502"), std::string::npos);
}

TEST(ShaderCompile, RowMajorFlagChangesMatrixPacking) {
  const std::string text = "float4x4 M; float4 VS(float4 p : POSITION) : POSITION { return mul(p, M); }";
  // Flag 0x10 packs matrices by columns and 0x8 by rows; nothing else differs between the two
  // compiles.
  const shadertest::Compiled columns = Compile(text, "VS", "vs_3_0", nullptr, nullptr, 0x10);
  const shadertest::Compiled rows = Compile(text, "VS", "vs_3_0", nullptr, nullptr, 0x8);
  ASSERT_TRUE(columns.ok && rows.ok);
  // By columns each output component is one dp4 with a constant register.
  const std::string d = Disassembly(columns.tokens);
  // mul(p, M) is the dot product of p with each column of M, so column 0 in c0 gives x and column
  // 3 in c3 gives w.
  EXPECT_NE(d.find("dp4 o0.x, v0, c0"), std::string::npos) << d;
  EXPECT_NE(d.find("dp4 o0.w, v0, c3"), std::string::npos) << d;
  EXPECT_NE(columns.tokens, rows.tokens);
}

TEST(ShaderCompile, DisassemblyListsDeclarationsLiteralsAndInstructions) {
  const shadertest::Compiled vs = Compile(R"(
    float4 C : register(c7);
    bool B : register(b3);
    void VS(float4 p : POSITION, out float4 o : POSITION, out float2 t : TEXCOORD1) {
      o = p * 0.5 + C;
      t = B ? p.xy : -abs(p.yx);
    })", "VS", "vs_3_0");
  ASSERT_TRUE(vs.ok) << vs.messages;
  const std::string d = Disassembly(vs.tokens);
  // rfind from position 0 can match only at the start, so this fixes the order: version, inputs,
  // outputs, literals. The literal 0.5 sits in c255, the last vertex constant, clear of C in c7.
  EXPECT_EQ(d.rfind("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord1 o1.xy\ndef c255, 0.5", 0), 0u) << d;
  EXPECT_NE(d.find("mul r0, v0, c255.x\nadd o0, r0, c7\n"), std::string::npos) << d;
  EXPECT_NE(d.find("if b3\n"), std::string::npos) << d;
  // cmp takes its second operand where the first is at least 0, otherwise its third. With r0.x at
  // 1 the first is -1 and p.xy is chosen; with r0.x at 0 it is -abs(p.yx).
  EXPECT_NE(d.find("cmp o1.xy, -r0.x, -v0_abs.yx, v0.xy"), std::string::npos) << d;
  EXPECT_NE(d.find("endif\n"), std::string::npos) << d;
  EXPECT_NE(d.find(" instructions\n"), std::string::npos) << d;
}

}  // namespace
