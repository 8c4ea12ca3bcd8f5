/*
 * Builds shader lists from source text and from precompiled byte blocks, and checks what they
 * hold, what they report and what survives a failure. Build feeds text to a list and hands back
 * its error, while Compile makes reference bytecode for one entry directly, so that permutations
 * can be compared byte for byte; both read the same in-memory include. Block puts precompiled data
 * together field by field, which lets a test cut it short or spoil one field. The last test runs
 * on a device and follows the shader objects.
 */
#include "visual/shaders/k3d_shader_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "platform/gfx/gfxx.h"
#include "report_capture.h"
#include "shaders/memory_include.h"
#include "shaders/shader_list_writer.h"

namespace {

using k3dtest::gCapturedReports;

// Externs in the compact, spaced and array forms; a technique whose pass
// declares two vertex switches and removes the permutations with the first
// one on, and a second pass that names entries that do not exist (read, it
// would fail to compile); a second technique without masks.
constexpr const char* kSource = R"(#include "parts/quad.fxh"
extern float4 Tint : register(c5);
extern float4 Gain : register (  c7 ) ;
extern float4 Arr[2] : register(c10);
extern bool Flag : register(b3);

float4 PS_Main(float2 uv : TEXCOORD0) : COLOR
{
#ifdef BROKEN
    return missing_name;
#endif
    return Tint * Gain + Arr[1] + float4(uv, 0.0, 0.0);
}

technique tech_A < string Script = "x"; >
{
    pass p0 < string VS_BOOL = "WIDE,SHIFT"; string VS_MASKSUB = "1"; >
    {
        VertexShader = compile vs_3_0 VS_Main();
        PixelShader = compile ps_3_0 PS_Main();
    }
    pass p1
    {
        VertexShader = compile vs_3_0 Nowhere();
        PixelShader = compile ps_3_0 Nowhere();
    }
}

technique tech_B
{
    pass p0 < string VS_BOOL = "WIDE"; >
    {
        VertexShader = compile vs_3_0 VS_Main();
        PixelShader = compile ps_3_0 PS_Main();
    }
}
)";

// Supplies the VS_Main that kSource includes. Each of the two switches changes the position, so
// the permutations differ in bytecode; without that, a list that ignored its macros would still
// match the reference compiles.
constexpr const char* kQuadInclude = R"(
struct VS_OUT
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

VS_OUT VS_Main(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.position = float4(position, 1.0);
#ifdef WIDE
    o.position.x = o.position.x * 2.0;
#endif
#ifdef SHIFT
    o.position.y = o.position.y + 1.0;
#endif
    o.uv = uv;
    return o;
}
)";

class ShaderListTest : public k3dtest::ReportCapture {
 protected:
  void SetUp() override {
    ReportCapture::SetUp();
    mo_Include.Add("parts/quad.fxh", kQuadInclude);
  }
  // Builds from source; the error text or "" on success.
  std::string Build(K3D_ShaderList& list, const std::string& source) {
    // The pointer starts as a value that is neither null nor readable, so InitFromSource has to
    // write it on success as well: left alone, it would be read as text on the way out.
    char* error = reinterpret_cast<char*>(1);
    list.InitFromSource(source.c_str(), &error, &mo_Include);
    const std::string text = error != nullptr ? error : "";
    K3D_ShaderList::FreeText(error);
    return text;
  }
  // The bytes of one compiled entry of kSource with the given macros.
  std::vector<u8> Compile(const char* entry, const char* profile, std::vector<gfx::x::Macro> macros = {}) {
    // CompileShader takes no macro count, so the null pair marks the end of the array. The vector
    // is passed by value, which leaves the caller's macros as they were.
    macros.push_back({nullptr, nullptr});
    const std::string text = K3D_ShaderList::Preprocess(kSource);
    gfx::x::Buffer* code = nullptr;
    gfx::x::Buffer* errors = nullptr;
    EXPECT_EQ(gfx::x::CompileShader(text.c_str(), static_cast<u32>(text.size()), macros.data(), &mo_Include, entry,
                                    profile, 0, &code, &errors, nullptr),
              gfx::Ok);
    std::vector<u8> out;
    if (code != nullptr) {
      const u8* p = static_cast<const u8*>(code->GetBufferPointer());
      out.assign(p, p + code->GetBufferSize());
      code->Release();
    }
    if (errors != nullptr) errors->Release();
    return out;
  }
  // The code is stored in 32-bit words but u16_Size counts bytes, hence the cast before the end is
  // worked out. A permutation without shader has size 0 and gives an empty vector.
  static std::vector<u8> Bytes(const SL_Shader& s) {
    const u8* p = reinterpret_cast<const u8*>(s.au32_Code.data());
    return std::vector<u8>(p, p + s.u16_Size);
  }

  shadertools::MemoryInclude mo_Include;
};

// A permutation's index is a bit set over the switches in the order they are declared. For tech_A
// with WIDE,SHIFT index 0 has none on, 1 has WIDE, 2 has SHIFT and 3 has both: 2 to the power 2,
// or 4, vertex entries.
TEST_F(ShaderListTest, BuildsEveryWantedPermutation) {
  K3D_ShaderList list;
  ASSERT_EQ(Build(list, kSource), "");
  ASSERT_EQ(list.u16_GetNbrParam(), 4u);
  // Compact, spaced and array clauses all bind; the class letter b too.
  EXPECT_EQ(list.u16_GetParamRegister("Tint"), 5u);
  EXPECT_EQ(list.u16_GetParamRegister("Gain"), 7u);
  EXPECT_EQ(list.u16_GetParamRegister("Arr"), 10u);
  EXPECT_EQ(list.u16_GetParamRegister("Flag"), 3u);
  // An unknown name yields 0, which is also a register number, so the value alone cannot tell a
  // missing parameter from one in register 0. The index lookup can: it returns K3D_kSLNotFound.
  EXPECT_EQ(list.u16_GetParamRegister("Absent"), 0u);
  EXPECT_EQ(list.u16_GetParamRegister(K3D_kSLNotFound), 0u);

  ASSERT_EQ(list.u16_GetNbrTechniques(), 2u);
  const SL_Technique& a = *list.po_GetTechnique(list.u16_GetTechniqueIndex("tech_A"));
  EXPECT_EQ(a.o_VSEntry, "VS_Main");  // the first pass only
  EXPECT_EQ(a.o_PSProfile, "ps_3_0");
  ASSERT_EQ(a.ao_VS.size(), 4u);
  EXPECT_EQ(list.u16_GetTechniqueNbrVSBool("tech_A"), 2u);
  EXPECT_EQ(list.u16_GetTechniqueNbrPSBool("tech_A"), 0u);
  // "1" padded to "1?" removes the permutations with WIDE on.
  EXPECT_EQ(a.ao_VS[1].u16_Size, 0u);
  // Index 3 has both switches on. The ? of the pattern leaves SHIFT open, so this one is removed
  // together with index 1.
  EXPECT_EQ(a.ao_VS[3].u16_Size, 0u);
  EXPECT_EQ(Bytes(a.ao_VS[0]), Compile("VS_Main", "vs_3_0"));
  EXPECT_EQ(Bytes(a.ao_VS[2]), Compile("VS_Main", "vs_3_0", {{"SHIFT", "1"}}));
  EXPECT_NE(Bytes(a.ao_VS[0]), Bytes(a.ao_VS[2]));
  EXPECT_EQ(Bytes(a.ao_PS[0]), Compile("PS_Main", "ps_3_0"));
  EXPECT_NE(a.ao_VS[0].o_Disassembly.find("vs_3_0"), std::string::npos);

  // The technique after a masked one compiles all its permutations.
  const SL_Technique& b = *list.po_GetTechnique(1);
  // The empty mask shows that tech_A's mask did not carry over, so the permutation with WIDE on,
  // which tech_A removes, has code here.
  ASSERT_EQ(b.ao_VS.size(), 2u);
  EXPECT_TRUE(b.au8_VSMask.empty());
  EXPECT_EQ(Bytes(b.ao_VS[1]), Compile("VS_Main", "vs_3_0", {{"WIDE", "1"}}));
  EXPECT_EQ(list.u16_GetTechniqueIndex("tech_C"), K3D_kSLNotFound);
  EXPECT_EQ(list.u16_GetTechniqueNbrVSBool(K3D_kSLNotFound), 0u);
}

// A variable without extern is no parameter, and an extern inside braces is passed over, so the
// text gives neither an entry nor an error about a missing register.
TEST_F(ShaderListTest, EmptySourceBuildsAnEmptyList) {
  K3D_ShaderList list;
  EXPECT_EQ(Build(list, "float4 x;\n{ extern nothing }\n"), "");
  EXPECT_EQ(list.u16_GetNbrTechniques(), 0u);
  EXPECT_EQ(list.u16_GetNbrParam(), 0u);
  EXPECT_EQ(list.u16_GetParamIndex("x"), K3D_kSLNotFound);
}

// Each faulty text is tried twice: behind kSource on a list that already holds kSource, where the
// old content must stay, and alone on a fresh list, where the whole message must match.
TEST_F(ShaderListTest, ParseErrorsKeepThePreviousContent) {
  // A sound pass body. Its two closing braces end the pass and the technique that the case texts
  // open on their first line, so only the annotation there is at fault.
  const std::string pass = "{\n    VertexShader = compile vs_3_0 VS_Main();\n    PixelShader = compile ps_3_0 PS_Main();\n}\n}\n";
  // One name over the limit of 15 switches. The other limits are tried the same way: 13 names, A
  // to M, against 12 for a mask, and 32 characters against 31 for a pattern.
  const std::string sixteen = "A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P";
  struct Case {
    std::string source;
    std::string error;
  };
  const Case cases[] = {
      {"\nextern float4 Bad : register(x4);\n", "Error line(2) : miss register for variable Bad"},
      {"extern float4 None;\n", "Error line(1) : miss register for variable None"},
      {"technique T\npass p0 {}\n", "Error line(2) : miss '{' for technique T"},
      {"technique T {\n pass p0 {\n VertexShader = compile vs_3_0 VS_Main();\n }\n}\n",
       "Error line(4) : pass error for the technique T"},
      {"technique T { }\n", "Error line(1) : pass error for the technique T"},
      {"technique T { pass p0 < > VertexShader }", "Error line(1) : miss '{' for pass of the technique T"},
      {"technique T { pass p0 { VertexShader compile", "Error line(1) : miss '=' for shader of the technique T"},
      {"technique T { pass p0 { PixelShader = vs_3_0", "Error line(1) : miss 'compile' for shader of the technique T"},
      {"technique T { pass p0 < string VS_BOOL = \"" + sixteen + "\"; >\n" + pass,
       "Error line(1) : more than 15 switches of a kind for the technique T"},
      {"technique T { pass p0 < string PS_BOOL = \"A,B,C,D,E,F,G,H,I,J,K,L,M\"; string PS_MASKADD = \"1\"; >\n" + pass,
       "Error line(1) : mask over more than 12 switches for the technique T"},
      {"technique T { pass p0 < string VS_BOOL = \"A\"; string VS_MASKSUB = \"" + std::string(32, '1') + "\"; >\n" +
           pass,
       "Error line(1) : mask pattern over 31 characters for the technique T"},
      {"technique T { pass p0 < string VS_MASKADD = \"1\"; string VS_BOOL = \"A\"; >\n" + pass,
       "Error line(1) : switch declared after a mask of its kind for the technique T"},
  };
  K3D_ShaderList list;
  ASSERT_EQ(Build(list, kSource), "");
  const gfx::Object* kept = list.po_GetTechnique(0)->ao_VS[0].po_Object;
  for (const Case& c : cases) {
    const std::string error = Build(list, std::string(kSource) + "\n" + c.source);
    // Behind kSource the faulty text sits further down, so its line number differs. Both messages
    // are therefore compared from the bracket after the number on: "Error line(2) : miss register"
    // counts as ") : miss register".
    EXPECT_EQ(error.substr(error.find(')')), c.error.substr(c.error.find(')'))) << c.source;
    ASSERT_EQ(list.u16_GetNbrTechniques(), 2u) << c.source;
    EXPECT_EQ(list.u16_GetNbrParam(), 4u) << c.source;
    EXPECT_EQ(list.po_GetTechnique(0)->ao_VS[0].po_Object, kept);
    // Alone, the same text fails with the line number as written.
    K3D_ShaderList alone;
    EXPECT_EQ(Build(alone, c.source), c.error);
  }
}

// Both added techniques parse, so the failures come from the compiler. Permutation 1 of tech_C's
// pixel shader defines BROKEN and runs into missing_name; tech_D asks for an entry named Missing.
TEST_F(ShaderListTest, FirstCompileFailureIsReturnedAndTheListKept) {
  K3D_ShaderList list;
  ASSERT_EQ(Build(list, kSource), "");
  std::string broken = kSource;
  // A third technique whose pixel switch breaks its second permutation, and
  // a fourth whose entry does not exist: only the first failure counts.
  broken +=
      "technique tech_C { pass p0 < string PS_BOOL = \"BROKEN\"; > {\n"
      "VertexShader = compile vs_3_0 VS_Main();\nPixelShader = compile ps_3_0 PS_Main();\n} }\n"
      "technique tech_D { pass p0 {\nVertexShader = compile vs_3_0 Missing();\n"
      "PixelShader = compile ps_3_0 PS_Main();\n} }\n";
  gCapturedReports.clear();
  const std::string error = Build(list, broken);
  EXPECT_NE(error.find("missing_name"), std::string::npos) << error;
  EXPECT_EQ(error.find("Missing"), std::string::npos) << error;
  EXPECT_EQ(list.u16_GetNbrTechniques(), 2u);
  EXPECT_EQ(list.u16_GetTechniqueIndex("tech_C"), K3D_kSLNotFound);
  // Every message also goes to the report.
  bool both = false;
  // Looks for the second failure only, the one the returned text leaves out: compiling went on
  // after the first.
  for (const std::string& r : gCapturedReports) both |= r.find("Missing") != std::string::npos;
  EXPECT_TRUE(both);
}

// Register numbers come out as plain decimals: c007 becomes c7, and 70000 becomes 70000 - 65536 =
// 4464. In the declaration macros the register argument is cut down to its leading number, so 40 +
// 2 gives 40 and not 42. Incomplete clauses, a name in place of the number and a call that breaks
// off stay as written.
TEST(K3D_ShaderListPreprocess, RewritesRegisterClausesAndDeclMacros) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a : register ( c12 ) ;", "a : register(c12) ;"},
      {"register(\tc007\t)", "register(c7)"},
      {"register(c70000)", "register(c4464)"},  // cut to 16 bits
      {"register(c99999999999999999999)", "register(c65535)"},
      {"register(b3) register(c) register(c4 x) registers", "register(b3) register(c) register(c4 x) registers"},
      {"register", "register"},
      {"M_DECL_FCONST(float4, Fog, 0219 /*x*/);", "M_DECL_FCONST(float4, Fog, 219);"},
      {"M_DECL_ARRFCONST(float4, Bones, reg, 12)", "M_DECL_ARRFCONST(float4, Bones, reg, 12)"},
      {"M_DECL_ARRFCONST(float4, Bones, 40 + 2, 12)", "M_DECL_ARRFCONST(float4, Bones, 40, 12)"},
      {"M_DECL_FCONST(float4", "M_DECL_FCONST(float4"},
  };
  for (const auto& c : cases) EXPECT_EQ(K3D_ShaderList::Preprocess(c.in), c.out) << c.in;
}

// ---- Precompiled form

// Little-endian fields of the precompiled form, written one by one.
struct Block {
  void U16(u32 v) {
    b.push_back(static_cast<u8>(v));
    b.push_back(static_cast<u8>(v >> 8));
  }
  // The length word leaves out the terminating zero that follows the characters: "T" becomes 01 00
  // 54 00.
  void Str(const std::string& s) {
    U16(static_cast<u32>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  }
  // The size counts bytes. An empty vector writes just the size word 0, which stands for an entry
  // without shader.
  void Code(const std::vector<u8>& c) {
    U16(static_cast<u32>(c.size()));
    b.insert(b.end(), c.begin(), c.end());
  }
  std::vector<u8> b;
};

// Loads both forms into one list in turn, then cuts the second short at every length. The first
// word picks the form: 0 the single-shader one, 1 or 7, as the tests write it, the permutation
// one. The technique count follows.
TEST_F(ShaderListTest, PrecompiledFormsLoad) {
  const std::vector<u8> vs0 = Compile("VS_Main", "vs_3_0");
  const std::vector<u8> vs1 = Compile("VS_Main", "vs_3_0", {{"WIDE", "1"}});
  const std::vector<u8> ps = Compile("PS_Main", "ps_3_0");

  // Single-shader form: two entries, the first is kept.
  Block single;
  single.U16(0);
  single.U16(1);
  single.Str("tech_S");
  single.U16(2);
  // Entries come in pairs of vertex and pixel code. The second pair has to be read past to reach
  // the parameters, although it is not kept.
  single.Code(vs0);
  single.Code(ps);
  single.Code(vs1);
  single.Code({});
  single.U16(1);
  single.Str("Tint");
  single.U16(3);
  single.b.insert(single.b.end(), {'a', 'b', 'c', 0});
  single.U16(5);
  single.b.push_back(0xEE);  // beyond the block

  K3D_ShaderList list;
  const u8* end = list.Load(single.b.data(), static_cast<u32>(single.b.size()), 0x1234);
  // Load returns the place just behind the last byte it used, so the extra 0xEE stays unread.
  ASSERT_EQ(end, single.b.data() + single.b.size() - 1);
  ASSERT_EQ(list.u16_GetNbrTechniques(), 1u);
  const SL_Technique& s = *list.po_GetTechnique(0);
  EXPECT_EQ(s.o_Name, "tech_S");
  ASSERT_EQ(s.ao_VS.size(), 1u);
  EXPECT_EQ(Bytes(s.ao_VS[0]), vs0);
  EXPECT_EQ(Bytes(s.ao_PS[0]), ps);
  EXPECT_TRUE(s.o_VSEntry.empty());
  EXPECT_EQ(list.po_GetParam(0)->o_Text, "abc");
  EXPECT_EQ(list.u16_GetParamRegister("Tint"), 5u);

  // Permutation form: one vertex switch, no pixel switch, permutation 1
  // without shader; a parameter without text.
  Block perm;
  perm.U16(7);
  perm.U16(1);
  perm.Str("tech_P");
  // Both switch counts come before the switch names. They give 2 to the power 1 = 2 vertex entries
  // and 2 to the power 0 = 1 pixel entry, written below in that order.
  perm.U16(1);
  perm.U16(0);
  perm.Str("WIDE");
  perm.Code(vs0);
  perm.Code({});
  perm.Code(ps);
  perm.U16(1);
  perm.Str("Gain");
  // A text of length 0 has no terminating zero, so it is a bare size word. Str with an empty
  // string would add a byte and push the register word out of place.
  perm.U16(0);
  perm.U16(7);
  end = list.Load(perm.b.data(), static_cast<u32>(perm.b.size()), 0x1234);
  ASSERT_EQ(end, perm.b.data() + perm.b.size());
  ASSERT_EQ(list.u16_GetNbrTechniques(), 1u);  // replaced
  const SL_Technique& p = *list.po_GetTechnique(0);
  EXPECT_EQ(p.ao_VSBool, std::vector<std::string>{"WIDE"});
  EXPECT_EQ(Bytes(p.ao_VS[0]), vs0);
  EXPECT_EQ(p.ao_VS[1].u16_Size, 0u);
  EXPECT_EQ(list.po_GetParam(0)->o_Text, "");
  EXPECT_EQ(list.u16_GetParamRegister("Gain"), 7u);

  // Every shorter prefix is refused and leaves the list empty.
  for (size_t n = 0; n < perm.b.size(); ++n) {
    gCapturedReports.clear();
    const std::vector<u8> cut(perm.b.begin(), perm.b.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(list.Load(cut.data(), static_cast<u32>(n), 0x1234), nullptr) << n;
    EXPECT_EQ(list.u16_GetNbrTechniques(), 0u);
    ASSERT_EQ(gCapturedReports.size(), 1u) << n;
    EXPECT_EQ(gCapturedReports[0].find("[K3D]ERR0160: shader list 00001234: "), 0u) << gCapturedReports[0];
  }
}

TEST_F(ShaderListTest, PrecompiledFaultsAreNamed) {
  const std::vector<u8> vs = Compile("VS_Main", "vs_3_0");
  auto faultOf = [&](const Block& block) {
    gCapturedReports.clear();
    K3D_ShaderList list;
    EXPECT_EQ(list.Load(block.b.data(), static_cast<u32>(block.b.size()), 0xAB), nullptr);
    EXPECT_EQ(list.u16_GetNbrTechniques(), 0u);
    return gCapturedReports.empty() ? std::string() : gCapturedReports[0];
  };
  Block longName;
  longName.U16(1);
  longName.U16(1);
  longName.U16(256);
  // 257 bytes are room for 256 characters and a terminator, so the data does not end early and the
  // length limit is what fails.
  longName.b.resize(longName.b.size() + 257, 'n');
  EXPECT_EQ(faultOf(longName), "[K3D]ERR0160: shader list 000000AB: technique name is longer than 255 characters\n");

  Block switches;
  switches.U16(1);
  switches.U16(1);
  switches.Str("T");
  switches.U16(16);
  switches.U16(0);
  EXPECT_EQ(faultOf(switches), "[K3D]ERR0160: shader list 000000AB: switch count is over 15\n");

  Block many;
  many.U16(1);
  many.U16(1);
  many.Str("T");
  // 15 is still an allowed switch count, so the size check has to catch this: 65536 entries need a
  // size word of two bytes each, 131072 bytes, and about 1000 are there.
  many.U16(15);
  many.U16(15);
  many.b.resize(many.b.size() + 1000, 0);  // far fewer than 2^15 + 2^15 size words
  EXPECT_EQ(faultOf(many), "[K3D]ERR0160: shader list 000000AB: permutation count runs past the end of the data\n");

  Block past;
  past.U16(0);
  past.U16(1);
  past.Str("T");
  past.U16(1);
  past.U16(0xFFF0);  // far more than the data holds
  past.b.insert(past.b.end(), vs.begin(), vs.end());
  EXPECT_EQ(faultOf(past), "[K3D]ERR0160: shader list 000000AB: vertex shader runs past the end of the data\n");

  Block half;
  half.U16(0);
  half.U16(1);
  half.Str("T");
  half.U16(1);
  // The size word agrees with the shortened code and the fields behind it are complete, so only
  // the content is at fault: its last 32-bit token is gone.
  half.Code(std::vector<u8>(vs.begin(), vs.begin() + static_cast<std::ptrdiff_t>(vs.size() - 4)));  // no end token
  half.Code({});
  half.U16(0);
  EXPECT_EQ(faultOf(half), "[K3D]ERR0160: shader list 000000AB: vertex shader is not one whole shader function\n");

  Block unterminated;
  unterminated.U16(0);
  unterminated.U16(1);
  unterminated.U16(1);
  unterminated.b.insert(unterminated.b.end(), {'T', 'x'});
  unterminated.U16(0);
  unterminated.U16(0);
  EXPECT_EQ(faultOf(unterminated), "[K3D]ERR0160: shader list 000000AB: technique name has no terminating zero\n");
}

// Turns a list built from source into the writer's structures, writes them as a block and loads
// that into a second list. tech_A's removed permutations 1 and 3 go through as empty byte vectors
// and must come back empty at the same index.
TEST_F(ShaderListTest, WriterRoundTripsACompiledList) {
  K3D_ShaderList built;
  ASSERT_EQ(Build(built, kSource), "");
  std::vector<shaderlist::Technique> techniques;
  for (u16 i = 0; i < built.u16_GetNbrTechniques(); ++i) {
    const SL_Technique& t = *built.po_GetTechnique(i);
    shaderlist::Technique w;
    w.name = t.o_Name;
    w.vertexSwitches = t.ao_VSBool;
    w.pixelSwitches = t.ao_PSBool;
    for (const SL_Shader& s : t.ao_VS) w.vertex.push_back(Bytes(s));
    for (const SL_Shader& s : t.ao_PS) w.pixel.push_back(Bytes(s));
    techniques.push_back(w);
  }
  std::vector<shaderlist::Param> params;
  for (u16 i = 0; i < built.u16_GetNbrParam(); ++i)
    params.push_back({built.po_GetParam(i)->o_Name, "text of " + built.po_GetParam(i)->o_Name,
                      built.po_GetParam(i)->u16_Register});
  const std::vector<u8> block = shaderlist::Write(true, techniques, params);
  K3D_ShaderList loaded;
  ASSERT_EQ(loaded.Load(block.data(), static_cast<u32>(block.size())), block.data() + block.size());
  ASSERT_EQ(loaded.u16_GetNbrTechniques(), built.u16_GetNbrTechniques());
  for (u16 i = 0; i < built.u16_GetNbrTechniques(); ++i) {
    const SL_Technique& a = *built.po_GetTechnique(i);
    const SL_Technique& b = *loaded.po_GetTechnique(i);
    EXPECT_EQ(a.o_Name, b.o_Name);
    EXPECT_EQ(a.ao_VSBool, b.ao_VSBool);
    ASSERT_EQ(a.ao_VS.size(), b.ao_VS.size());
    for (size_t k = 0; k < a.ao_VS.size(); ++k) EXPECT_EQ(Bytes(a.ao_VS[k]), Bytes(b.ao_VS[k]));
    ASSERT_EQ(a.ao_PS.size(), b.ao_PS.size());
    for (size_t k = 0; k < a.ao_PS.size(); ++k) EXPECT_EQ(Bytes(a.ao_PS[k]), Bytes(b.ao_PS[k]));
  }
  EXPECT_EQ(loaded.u16_GetParamRegister("Arr"), 10u);
  EXPECT_EQ(loaded.po_GetParam(0)->o_Text, "text of Tint");
}

// On a device, every permutation with bytecode gets its shader object and
// the others none; releasing and destroying leave no device object behind
// (the fixture checks at its end).
class ShaderListDeviceTest : public k3dtest::DisplayFixture {};

TEST_F(ShaderListDeviceTest, CreatesDeviceShadersForPermutationsWithCode) {
  Create();
  shadertools::MemoryInclude include;
  include.Add("parts/quad.fxh", kQuadInclude);
  const u32 start = Now();
  {
    K3D_ShaderList list;
    char* error = nullptr;
    list.InitFromSource(kSource, &error, &include);
    ASSERT_EQ(error, nullptr);
    const SL_Technique& a = *list.po_GetTechnique(0);
    EXPECT_NE(a.ao_VS[0].po_Object, nullptr);
    EXPECT_EQ(a.ao_VS[1].po_Object, nullptr);
    EXPECT_NE(a.ao_VS[2].po_Object, nullptr);
    EXPECT_NE(a.ao_PS[0].po_Object, nullptr);
    // tech_A: 2 vertex + 1 pixel; tech_B: 2 vertex + 1 pixel.
    EXPECT_EQ(Since(start, gfx::Op::CreateVertexShader).size(), 4u);
    EXPECT_EQ(Since(start, gfx::Op::CreatePixelShader).size(), 2u);
    // A failed rebuild keeps the device objects.
    list.InitFromSource("extern float4 x;", &error, &include);
    ASSERT_NE(error, nullptr);
    K3D_ShaderList::FreeText(error);
    EXPECT_NE(list.po_GetTechnique(0)->ao_VS[0].po_Object, nullptr);
    // Only the device objects go; the technique stays in the list. CreateShaders then makes them
    // again, so the list owns objects when it is destroyed at the end of the block.
    list.ReleaseShaders();
    EXPECT_EQ(list.po_GetTechnique(0)->ao_VS[0].po_Object, nullptr);
    list.CreateShaders();
  }
  // An include that leaves the shader folder is refused by the compiler.
  K3D_ShaderList outside;
  char* error = nullptr;
  outside.InitFromSource(
      "#include \"../secret.fxh\"\ntechnique T { pass p { VertexShader = compile vs_3_0 V();\n"
      "PixelShader = compile ps_3_0 P();\n} }\n",
      &error, &include);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find(".."), std::string::npos) << error;
  K3D_ShaderList::FreeText(error);
  // The refused name is not among the opened ones, so it was turned down before it was opened.
  for (const std::string& name : include.Opened()) EXPECT_EQ(name, "parts/quad.fxh");
}

}  // namespace
