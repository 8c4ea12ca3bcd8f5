// Effects on the recording device: reflection of a fixture effect, which
// parameters a technique uses, the exact device calls of BeginPass and
// CommitChanges, shared parameters through a pool, state saving, creation
// errors, the lost/reset flags and the plane transform.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/gfxx.h"

namespace {

using namespace gfx;
using x::Handle;
using x::ParameterClass;
using x::ParameterType;

// Shared by most tests here, which depend on its declaration order and on who reads what. VS reads
// WorldViewProjection and Scale; PS reads Time, Tint, UseTint and, through BaseSampler,
// BaseTexture; PSFlat reads Tint and its uniform argument. Unused, SpareTexture, Description and
// Skew are read by no shader. Adding or moving a parameter means updating the tables and register
// numbers below.
const char* kFixture = R"(
shared float Time : TIME < string UIName = "Time"; float UIMin = -1.5; > = 0.5;
float4 Tint : Diffuse = {1, 0.5, 0.25, 1};
float4x4 WorldViewProjection : WorldViewProjection;
bool UseTint = true;
int Unused : fogmode = 3;
texture BaseTexture : Texture0;
texture SpareTexture;
string Description = "fixture";
sampler2D BaseSampler = sampler_state {
  Texture = <BaseTexture>; MinFilter = LINEAR; MagFilter = POINT; AddressU = CLAMP; AddressV = WRAP;
};
float Scale[2] = {2, 3};
row_major float2x3 Skew = {1, 2, 3, 4, 5, 6};

struct VOut { float4 p : POSITION; float2 t : TEXCOORD0; };
VOut VS(float4 p : POSITION, float2 t : TEXCOORD0) {
  VOut o;
  o.p = mul(p, WorldViewProjection) * Scale[0];
  o.t = t;
  return o;
}
float4 PS(float2 t : TEXCOORD0) : COLOR0 {
  float4 c = tex2D(BaseSampler, t) * Time;
  if (UseTint) c *= Tint;
  return c;
}
float4 PSFlat(uniform float4 colour) : COLOR0 { return Tint * colour; }

technique Main < string Script = "Pass=P0;"; int Order = 2; > {
  pass P0 < string Script = "Draw=Buffer;"; > {
    VertexShader = compile vs_3_0 VS();
    PixelShader = compile ps_3_0 PS();
    ZEnable = FALSE;
    CullMode = NONE;
    AlphaBlendEnable = TRUE;
    SrcBlend = SRCALPHA;
    DestBlend = INVSRCALPHA;
    ColorWriteEnable = RED | GREEN | BLUE;
  }
}
technique Flat {
  pass {
    VertexShader = compile vs_3_0 VS();
    PixelShader = compile ps_3_0 PSFlat(float4(0.5, 1, 1, 1));
    ZWriteEnable = false;
    DepthBias = -0.25;
  }
}
)";

// Fixture that keeps what the tests create: effects go into m_Effects and are released at
// teardown, together with the pool. Textures are different: a test that calls NewTexture also
// calls ReleaseTextures itself.
class EffectTest : public gfxtest::DeviceTest {
 protected:
  // Effects go first, then the pool, then the device of the base class. Each release must return
  // 0, so a reference leaked by a test, or by an effect that still holds the pool, fails here.
  void TearDown() override {
    for (x::Effect* e : m_Effects) EXPECT_EQ(e->Release(), 0u);
    if (mpo_Pool != nullptr) {
      EXPECT_EQ(mpo_Pool->Release(), 0u);
    }
    gfxtest::DeviceTest::TearDown();
  }

  // Creates an effect that is expected to compile. A diagnostics buffer fails the test even if
  // creation succeeds. Failures are non-fatal and the result may be null, so callers assert on it.
  // The fixture owns the effect; callers must not release it.
  x::Effect* Create(const std::string& text, x::EffectPool* pool = nullptr) {
    x::Effect* effect = nullptr;
    x::Buffer* errors = nullptr;
    // The length excludes the terminating NUL, so the text is taken by its size alone.
    const Result r = x::CreateEffect(mpo_Device, text.data(), static_cast<u32>(text.size()), nullptr, nullptr, 0, pool,
                                     &effect, &errors);
    if (errors != nullptr) {
      ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
      errors->Release();
    }
    EXPECT_EQ(r, Ok);
    if (effect != nullptr) m_Effects.push_back(effect);
    return effect;
  }

  // The diagnostics of a creation that must fail.
  std::string Refused(const std::string& text, x::EffectPool* pool = nullptr) {
    // The result must be exactly Fail and the effect pointer must stay null. Without a diagnostics
    // buffer the returned string is empty, so a caller's search for an error code then fails.
    x::Effect* effect = nullptr;
    x::Buffer* errors = nullptr;
    EXPECT_EQ(x::CreateEffect(mpo_Device, text.data(), static_cast<u32>(text.size()), nullptr, nullptr, 0, pool,
                              &effect, &errors),
              Fail);
    EXPECT_EQ(effect, nullptr);
    std::string messages;
    if (errors != nullptr) {
      messages = static_cast<const char*>(errors->GetBufferPointer());
      errors->Release();
    }
    return messages;
  }

  // The creation reference is kept in m_Textures and given back by ReleaseTextures; the returned
  // pointer is only borrowed.
  Texture* NewTexture() {
    Texture* t = nullptr;
    EXPECT_EQ(mpo_Device->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &t, nullptr), Ok);
    m_Textures.push_back(t);
    return t;
  }

  // Call it while the device still exists and after stage 0 has been unbound. Clearing the list
  // keeps a second call from releasing twice.
  void ReleaseTextures() {
    for (Texture* t : m_Textures) t->Release();
    m_Textures.clear();
  }

  // Ops and integer arguments of the events since `seq`, one string each.
  std::vector<std::string> CallsSince(u32 seq) {
    // An event becomes its operation name followed by its integers, such as "SetRenderState 7 0".
    // Float arguments are left out: a float constant upload shows just its start register and
    // register count, and its values have to be checked through a draw record or the event's
    // floats.
    std::vector<std::string> calls;
    for (const TraceEvent& e : Trace().since(seq)) {
      std::string s = OpName(e.op);
      for (u32 i = 0; i < e.intCount; ++i) s += " " + std::to_string(e.ints[i]);
      calls.push_back(s);
    }
    return calls;
  }

  std::vector<x::Effect*> m_Effects;
  std::vector<Texture*> m_Textures;
  // Stays null unless a test creates a pool; TearDown releases it after the effects.
  x::EffectPool* mpo_Pool = nullptr;
};

// Walks the reflection interface from parameters to annotations, techniques and passes, comparing
// handles found by index with those found by name, and ends with handles of the wrong kind.
TEST_F(EffectTest, ParametersSemanticsAnnotationsAndFlagsAsDeclared) {
  x::Effect* e = Create(kFixture);
  ASSERT_NE(e, nullptr);
  x::EffectDesc desc{};
  ASSERT_EQ(e->GetDesc(&desc), Ok);
  EXPECT_EQ(desc.Techniques, 2u);
  // VS, PS and PSFlat.
  EXPECT_EQ(desc.Functions, 3u);

  // A null semantic means none was declared, and elements is 0 for anything that is not an array.
  // Bytes covers the whole value: Scale is 2 floats, 8 bytes; Skew is 2 * 3 floats, 24 bytes.
  struct Expected {
    const char* name;
    const char* semantic;
    ParameterClass cls;
    ParameterType type;
    u32 rows, columns, elements, annotations, flags, bytes;
  };
  // Rows stand in declaration order because the loop below pairs row i with GetParameter(0, i).
  // WorldViewProjection has no row_major and so reports column order, unlike Skew. Object types
  // report one 4-byte cell.
  const Expected expected[] = {
      {"Time", "TIME", ParameterClass::Scalar, ParameterType::Float, 1, 1, 0, 2, x::ParameterFlag::Shared, 4},
      {"Tint", "Diffuse", ParameterClass::Vector, ParameterType::Float, 1, 4, 0, 0, 0, 16},
      {"WorldViewProjection", "WorldViewProjection", ParameterClass::MatrixColumns, ParameterType::Float, 4, 4, 0, 0, 0,
       64},
      {"UseTint", nullptr, ParameterClass::Scalar, ParameterType::Bool, 1, 1, 0, 0, 0, 4},
      {"Unused", "fogmode", ParameterClass::Scalar, ParameterType::Int, 1, 1, 0, 0, 0, 4},
      {"BaseTexture", "Texture0", ParameterClass::Object, ParameterType::Texture, 1, 1, 0, 0, 0, 4},
      {"SpareTexture", nullptr, ParameterClass::Object, ParameterType::Texture, 1, 1, 0, 0, 0, 4},
      {"Description", nullptr, ParameterClass::Object, ParameterType::String, 1, 1, 0, 0, 0, 4},
      {"BaseSampler", nullptr, ParameterClass::Object, ParameterType::Sampler2D, 1, 1, 0, 0, 0, 4},
      {"Scale", nullptr, ParameterClass::Scalar, ParameterType::Float, 1, 1, 2, 0, 0, 8},
      {"Skew", nullptr, ParameterClass::MatrixRows, ParameterType::Float, 2, 3, 0, 0, 0, 24},
  };
  // Must be fatal: the loop runs to desc.Parameters and would otherwise index past the table.
  ASSERT_EQ(desc.Parameters, std::size(expected));
  for (u32 i = 0; i < desc.Parameters; ++i) {
    const Expected& x = expected[i];
    SCOPED_TRACE(x.name);
    // A parent of 0 selects the effect's top-level parameters; below, a parameter, technique or
    // pass handle in that place selects its annotations.
    const Handle h = e->GetParameter(0, i);
    EXPECT_EQ(e->GetParameterByName(0, x.name), h);
    x::ParameterDesc d{};
    ASSERT_EQ(e->GetParameterDesc(h, &d), Ok);
    EXPECT_STREQ(d.Name, x.name);
    if (x.semantic == nullptr) {
      EXPECT_EQ(d.Semantic, nullptr);
    } else {
      EXPECT_STREQ(d.Semantic, x.semantic);
    }
    EXPECT_EQ(d.Class, x.cls);
    EXPECT_EQ(d.Type, x.type);
    EXPECT_EQ(d.Rows, x.rows);
    EXPECT_EQ(d.Columns, x.columns);
    EXPECT_EQ(d.Elements, x.elements);
    EXPECT_EQ(d.Annotations, x.annotations);
    EXPECT_EQ(d.Flags, x.flags);
    EXPECT_EQ(d.Bytes, x.bytes);
  }
  // Semantics are matched without regard to case.
  EXPECT_EQ(e->GetParameterBySemantic(0, "worldviewPROJECTION"), e->GetParameterByName(0, "WorldViewProjection"));
  EXPECT_EQ(e->GetParameterBySemantic(0, "Nothing"), x::kNullHandle);
  // One past the last index gives the null handle.
  EXPECT_EQ(e->GetParameter(0, desc.Parameters), x::kNullHandle);

  // Defaults and annotation values.
  const Handle time = e->GetParameterByName(0, "Time");
  f32 f = 0;
  ASSERT_EQ(e->GetFloat(time, &f), Ok);
  EXPECT_EQ(f, 0.5f);
  f32 tint[4] = {};
  ASSERT_EQ(e->GetValue(e->GetParameterByName(0, "Tint"), tint, sizeof tint), Ok);
  EXPECT_EQ(tint[1], 0.5f);
  EXPECT_EQ(tint[2], 0.25f);
  f32 skew[6] = {};
  // Values come back row by row, in the order of the initializer: index 5 is row 1, column 2.
  ASSERT_EQ(e->GetValue(e->GetParameterByName(0, "Skew"), skew, sizeof skew), Ok);
  EXPECT_EQ(skew[1], 2.0f);
  EXPECT_EQ(skew[5], 6.0f);
  i32 n = 0;
  ASSERT_EQ(e->GetInt(e->GetParameterByName(0, "Unused"), &n), Ok);
  EXPECT_EQ(n, 3);
  const char* text = nullptr;
  ASSERT_EQ(e->GetString(e->GetParameterByName(0, "Description"), &text), Ok);
  EXPECT_STREQ(text, "fixture");

  const Handle uiName = e->GetAnnotationByName(time, "UIName");
  EXPECT_EQ(e->GetAnnotation(time, 0), uiName);
  ASSERT_EQ(e->GetString(uiName, &text), Ok);
  EXPECT_STREQ(text, "Time");
  x::ParameterDesc ad{};
  ASSERT_EQ(e->GetParameterDesc(e->GetAnnotation(time, 1), &ad), Ok);
  EXPECT_STREQ(ad.Name, "UIMin");
  EXPECT_EQ(ad.Type, ParameterType::Float);
  // An exact comparison, so no other flag may be set beside Annotation.
  EXPECT_EQ(ad.Flags, x::ParameterFlag::Annotation);
  ASSERT_EQ(e->GetFloat(e->GetAnnotation(time, 1), &f), Ok);
  EXPECT_EQ(f, -1.5f);
  // Annotations can be read through the parameter getters but not written.
  EXPECT_EQ(e->SetFloat(e->GetAnnotation(time, 1), 2.0f), InvalidCall);

  const Handle main = e->GetTechniqueByName("Main");
  x::TechniqueDesc td{};
  ASSERT_EQ(e->GetTechniqueDesc(main, &td), Ok);
  EXPECT_STREQ(td.Name, "Main");
  EXPECT_EQ(td.Passes, 1u);
  EXPECT_EQ(td.Annotations, 2u);
  ASSERT_EQ(e->GetInt(e->GetAnnotationByName(main, "Order"), &n), Ok);
  EXPECT_EQ(n, 2);
  const Handle p0 = e->GetPassByName(main, "P0");
  EXPECT_EQ(e->GetPass(main, 0), p0);
  ASSERT_EQ(e->GetString(e->GetAnnotationByName(p0, "Script"), &text), Ok);
  EXPECT_STREQ(text, "Draw=Buffer;");
  x::PassDesc pd{};
  ASSERT_EQ(e->GetPassDesc(p0, &pd), Ok);
  EXPECT_STREQ(pd.Name, "P0");
  ASSERT_NE(pd.pVertexShaderFunction, nullptr);
  // The first token of the bytecode names the shader kind and version: 0xFFFE for vertex and
  // 0xFFFF for pixel shaders, then 3.0.
  EXPECT_EQ(pd.pVertexShaderFunction[0], 0xFFFE0300u);
  EXPECT_EQ(pd.pPixelShaderFunction[0], 0xFFFF0300u);
  u32 count = 0;
  x::Semantic inputs[x::kMaxSemantics];
  // The two inputs of VS, position first and the texture coordinate second.
  ASSERT_EQ(x::GetShaderInputSemantics(pd.pVertexShaderFunction, inputs, &count), Ok);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(inputs[1].Usage, DeclUsage::TexCoord);

  // Pass handles differ between techniques; wrong kinds give nothing.
  const Handle flatPass = e->GetPass(e->GetTechniqueByName("Flat"), 0);
  EXPECT_NE(flatPass, p0);
  EXPECT_EQ(e->GetPassDesc(main, &pd), InvalidCall);
  EXPECT_EQ(e->GetTechniqueDesc(p0, &td), InvalidCall);
  EXPECT_EQ(e->GetPass(time, 0), x::kNullHandle);
  // A value that no call here returned as a handle is refused, not looked up.
  EXPECT_EQ(e->GetParameterDesc(0x01FFFFFFu, &ad), InvalidCall);
  // Time holds 4 bytes, so a size of 8 is refused.
  EXPECT_EQ(e->SetValue(time, &f, 8), InvalidCall);
}

// Use is a matter of what the technique's shaders read. Both techniques share VS, hence
// WorldViewProjection and Scale count for both; BaseTexture counts for Main although PS names only
// the sampler that refers to it.
TEST_F(EffectTest, IsParameterUsedByTechnique) {
  x::Effect* e = Create(kFixture);
  ASSERT_NE(e, nullptr);
  struct Row {
    const char* parameter;
    bool main, flat;
  };
  const Row rows[] = {
      {"Time", true, false},          {"Tint", true, true},          {"WorldViewProjection", true, true},
      {"UseTint", true, false},       {"Unused", false, false},      {"BaseTexture", true, false},
      {"SpareTexture", false, false}, {"Description", false, false}, {"BaseSampler", true, false},
      {"Scale", true, true},          {"Skew", false, false},
  };
  const Handle main = e->GetTechniqueByName("Main");
  const Handle flat = e->GetTechniqueByName("Flat");
  for (const Row& r : rows) {
    const Handle p = e->GetParameterByName(0, r.parameter);
    EXPECT_EQ(e->IsParameterUsed(p, main), r.main) << r.parameter;
    EXPECT_EQ(e->IsParameterUsed(p, flat), r.flat) << r.parameter;
  }
  // A technique handle in the parameter's place gives false.
  EXPECT_FALSE(e->IsParameterUsed(main, main));
}

// Marks a position in the trace, makes one effect call, and compares what the device received
// since. Draws in between expose the constant values, which the call strings do not carry. The
// steps build on each other: each CommitChanges expectation depends on what earlier calls have
// already sent.
TEST_F(EffectTest, BeginPassCallSequenceAndCommitChangesSendOnlyWhatChanged) {
  x::Effect* e = Create(kFixture);
  ASSERT_NE(e, nullptr);
  Texture* base = NewTexture();
  Texture* other = NewTexture();
  ASSERT_EQ(e->SetTexture(e->GetParameterByName(0, "BaseTexture"), base), Ok);
  // A row-vector matrix that translates by (5, 6, 7), so the offsets stand in the last row. Since
  // the parameter is stored by columns, they reach the shader as the fourth component of c0, c1
  // and c2.
  const f32 wvp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  ASSERT_EQ(e->SetMatrix(e->GetParameterByName(0, "WorldViewProjection"), wvp), Ok);
  const std::string tex = std::to_string(IdOf(base));

  u32 passes = 0;
  ASSERT_EQ(e->Begin(&passes, x::kEffectDoNotSaveState), Ok);
  EXPECT_EQ(passes, 1u);
  // Taken after Begin, so that only the calls of BeginPass are compared.
  u32 seq = Trace().nextSeq();
  ASSERT_EQ(e->BeginPass(0), Ok);
  const std::vector<std::string> begin = CallsSince(seq);
  // Must be fatal, because the copy below starts at begin + 2.
  ASSERT_GE(begin.size(), 2u);
  // Only the start is compared, as the shader's id follows it. rfind with position 0 finds the
  // text only at the very beginning.
  EXPECT_EQ(begin[0].rfind("SetVertexShader ", 0), 0u);
  EXPECT_EQ(begin[1].rfind("SetPixelShader ", 0), 0u);
  const std::vector<std::string> rest(begin.begin() + 2, begin.end());
  // The order is part of the check: render states as written in the pass, then the texture, the
  // sampler states as written in sampler_state, and last the constants. Neighbouring registers go
  // in one call, so "0 6" is six registers from c0. Scale takes both its registers although VS
  // reads only Scale[0].
  const std::vector<std::string> expected = {
      "SetRenderState 7 0",    // ZEnable
      "SetRenderState 22 1",   // CullMode None
      "SetRenderState 27 1",   // AlphaBlendEnable
      "SetRenderState 19 5",   // SrcBlend SrcAlpha
      "SetRenderState 20 6",   // DestBlend InvSrcAlpha
      "SetRenderState 168 7",  // ColorWriteEnable
      "SetTexture 0 " + tex,
      "SetSamplerState 0 6 2",          // MinFilter Linear
      "SetSamplerState 0 5 1",          // MagFilter Point
      "SetSamplerState 0 1 3",          // AddressU Clamp
      "SetSamplerState 0 2 1",          // AddressV Wrap
      "SetVertexShaderConstantF 0 6",   // WorldViewProjection c0-c3, Scale c4-c5
      "SetPixelShaderConstantF 0 2",    // Time c0, Tint c1
      "SetPixelShaderConstantB 0 1 1",  // UseTint
  };
  EXPECT_EQ(rest, expected);

  // The values landed where the programs read them.
  std::vector<f32> user(4 * 2 * 3 + 6, 0.0f);
  VertexDeclaration* declaration = nullptr;
  const VertexElement elements[] = {{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0},
                                    {0, 16, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
                                    kDeclEnd};
  ASSERT_EQ(mpo_Device->CreateVertexDeclaration(elements, &declaration), Ok);
  ASSERT_EQ(mpo_Device->SetVertexDeclaration(declaration), Ok);
  declaration->Release();
  ASSERT_EQ(mpo_Device->BeginScene(), Ok);
  // The draw is made for its record, which holds the constants in force at that moment. Stride 24
  // is six floats, so three vertices read 18 of the zeros in user.
  ASSERT_EQ(mpo_Device->DrawPrimitiveUP(Prim::TriangleList, 1, user.data(), 24), Ok);
  DrawRecord draw = Trace().draws().back();
  EXPECT_EQ(draw.vsFloat[0][3], 5.0f);  // column 0 of the matrix: (1, 0, 0, 5)
  EXPECT_EQ(draw.vsFloat[2][3], 7.0f);
  EXPECT_EQ(draw.vsFloat[4][0], 2.0f);   // Scale[0]
  EXPECT_EQ(draw.vsFloat[5][0], 3.0f);   // Scale[1]
  EXPECT_EQ(draw.psFloat[0][0], 0.5f);   // Time
  EXPECT_EQ(draw.psFloat[1][2], 0.25f);  // Tint.z
  EXPECT_EQ(draw.psBool[0], 1);

  // Nothing changed: nothing is sent.
  seq = Trace().nextSeq();
  // BeginPass has already sent the current values, so no change is pending.
  ASSERT_EQ(e->CommitChanges(), Ok);
  EXPECT_TRUE(CallsSince(seq).empty());
  // One value and one texture changed: exactly those are sent.
  ASSERT_EQ(e->SetFloat(e->GetParameterByName(0, "Time"), 2.0f), Ok);
  ASSERT_EQ(e->SetTexture(e->GetParameterByName(0, "BaseTexture"), other), Ok);
  ASSERT_EQ(e->SetInt(e->GetParameterByName(0, "Unused"), 1), Ok);  // not read by the pass
  seq = Trace().nextSeq();
  ASSERT_EQ(e->CommitChanges(), Ok);
  // Time sits in c0 and Tint in c1. Only c0 is sent, so the changed range is narrowed and not the
  // whole block repeated.
  EXPECT_EQ(CallsSince(seq),
            (std::vector<std::string>{"SetTexture 0 " + std::to_string(IdOf(other)), "SetPixelShaderConstantF 0 1"}));
  ASSERT_EQ(mpo_Device->DrawPrimitiveUP(Prim::TriangleList, 1, user.data(), 24), Ok);
  draw = Trace().draws().back();
  EXPECT_EQ(draw.psFloat[0][0], 2.0f);
  EXPECT_EQ(draw.texture(0), IdOf(other));
  seq = Trace().nextSeq();
  // The previous commit cleared the pending changes; a second one must not send them again.
  ASSERT_EQ(e->CommitChanges(), Ok);
  EXPECT_TRUE(CallsSince(seq).empty());

  // Outside a pass CommitChanges sends nothing; the value waits for BeginPass.
  ASSERT_EQ(e->EndPass(), Ok);
  ASSERT_EQ(e->SetBool(e->GetParameterByName(0, "UseTint"), 0), Ok);
  seq = Trace().nextSeq();
  ASSERT_EQ(e->CommitChanges(), Ok);
  EXPECT_TRUE(CallsSince(seq).empty());
  ASSERT_EQ(e->BeginPass(0), Ok);
  // seq dates from before the empty commit, so these are the calls of BeginPass. The last one
  // carries the value set between the passes, now 0.
  EXPECT_EQ(CallsSince(seq).back(), "SetPixelShaderConstantB 0 1 0");
  EXPECT_EQ(e->BeginPass(0), InvalidCall);  // already in a pass
  ASSERT_EQ(e->EndPass(), Ok);
  // Main has a single pass, so index 1 is out of range.
  EXPECT_EQ(e->BeginPass(1), InvalidCall);
  ASSERT_EQ(e->End(), Ok);
  EXPECT_EQ(e->BeginPass(0), InvalidCall);  // outside Begin/End
  ASSERT_EQ(mpo_Device->EndScene(), Ok);

  // Compile arguments bind the entry's uniform parameters.
  ASSERT_EQ(e->SetTechnique(e->GetTechniqueByName("Flat")), Ok);
  ASSERT_EQ(e->Begin(&passes, x::kEffectDoNotSaveState), Ok);
  seq = Trace().nextSeq();
  ASSERT_EQ(e->BeginPass(0), Ok);
  const std::vector<std::string> flat = CallsSince(seq);
  // Entries 0 and 1 are the two shaders, so the pass's own states start at 2.
  EXPECT_EQ(flat[2], "SetRenderState 14 0");
  // Render states are 32-bit integers, so a float state travels as its bit pattern: -0.25f is
  // 0xBE800000, printed as 3196059648.
  EXPECT_EQ(flat[3], "SetRenderState 195 " + std::to_string(std::bit_cast<u32>(-0.25f)));
  EXPECT_EQ(flat.back(), "SetPixelShaderConstantF 0 2");  // Tint c0, the argument c1
  ASSERT_EQ(mpo_Device->BeginScene(), Ok);
  ASSERT_EQ(mpo_Device->DrawPrimitiveUP(Prim::TriangleList, 1, user.data(), 24), Ok);
  draw = Trace().draws().back();
  // c1 holds the argument float4(0.5, 1, 1, 1) from the compile statement, which no parameter of
  // the effect provides.
  EXPECT_EQ(draw.psFloat[1][0], 0.5f);
  EXPECT_EQ(draw.psFloat[1][3], 1.0f);
  ASSERT_EQ(mpo_Device->EndScene(), Ok);
  ASSERT_EQ(e->EndPass(), Ok);
  ASSERT_EQ(e->End(), Ok);
  // The device drops its bindings before the textures go.
  ASSERT_EQ(mpo_Device->SetTexture(0, nullptr), Ok);
  // The creation references are given back here because TearDown does not do it.
  ReleaseTextures();
}

// Two effects made with the same pool share one value for Time. The test sets it through a, reads
// it through b, and checks that b's pass uploads it, both at BeginPass and when it changes in the
// middle of the pass.
TEST_F(EffectTest, SharedParameterSetThroughOneEffectIsReadByAnother) {
  ASSERT_EQ(x::CreateEffectPool(&mpo_Pool), Ok);
  // Created before b on purpose: its default of 0.5 is the one that stays, and the 9 declared in
  // the second effect is ignored.
  x::Effect* a = Create(kFixture, mpo_Pool);
  const std::string other = R"(
    shared float Time = 9;
    float4 PS() : COLOR0 { return Time; }
    float4 VS(float4 p : POSITION) : POSITION { return p; }
    technique T { pass { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
  )";
  x::Effect* b = Create(other, mpo_Pool);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  f32 f = 0;
  // The first declaration gave the default.
  ASSERT_EQ(b->GetFloat(b->GetParameterByName(0, "Time"), &f), Ok);
  EXPECT_EQ(f, 0.5f);
  ASSERT_EQ(a->SetFloat(a->GetParameterByName(0, "Time"), 7.0f), Ok);
  ASSERT_EQ(b->GetFloat(b->GetParameterByName(0, "Time"), &f), Ok);
  EXPECT_EQ(f, 7.0f);

  // The pass count is optional; null is accepted.
  ASSERT_EQ(b->Begin(nullptr, 0), Ok);
  ASSERT_EQ(b->BeginPass(0), Ok);
  // Looks up the latest upload by operation, so the other calls of BeginPass do not matter here.
  const auto sent = Trace().last(Op::SetPixelShaderConstantF);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->floats[0], 7.0f);
  // A change through the other effect is dirty here too.
  ASSERT_EQ(a->SetFloat(a->GetParameterByName(0, "Time"), 8.0f), Ok);
  // Marked after the change through a, so that what follows is due to b's commit alone.
  const u32 seq = Trace().nextSeq();
  ASSERT_EQ(b->CommitChanges(), Ok);
  const std::vector<TraceEvent> events = Trace().since(seq);
  // One event only: nothing but the shared value has changed for b.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].op, Op::SetPixelShaderConstantF);
  EXPECT_EQ(events[0].floats[0], 8.0f);
  ASSERT_EQ(b->EndPass(), Ok);
  ASSERT_EQ(b->End(), Ok);

  // A shared parameter of another shape does not join the pool.
  EXPECT_NE(Refused("shared float4 Time;", mpo_Pool).find("error X3003"), std::string::npos);
  x::EffectPool* held = nullptr;
  // GetPool hands out a reference of its own. Without the release below, the pool's final release
  // in TearDown would not return 0.
  ASSERT_EQ(a->GetPool(&held), Ok);
  EXPECT_EQ(held, mpo_Pool);
  held->Release();
}

// Gives the device known bindings, runs the pass once with state saving and once without, and
// compares the device after End. The saving run has to come first: it leaves the starting state
// intact for the second, which then keeps the effect's settings.
TEST_F(EffectTest, EndRestoresWhatThePassesChanged) {
  x::Effect* e = Create(kFixture);
  ASSERT_NE(e, nullptr);
  Texture* before = NewTexture();
  Texture* base = NewTexture();
  ASSERT_EQ(e->SetTexture(e->GetParameterByName(0, "BaseTexture"), base), Ok);
  // Binds shaders of the test, so there is a vertex shader to remember in vs and to compare with
  // after End.
  BindShaders();
  VertexShader* vs = nullptr;
  ASSERT_EQ(mpo_Device->GetVertexShader(&vs), Ok);
  ASSERT_EQ(mpo_Device->SetTexture(0, before), Ok);
  // This blend, and the address mode below, differ from what the effect sets, so a restored value
  // cannot be confused with one left behind.
  ASSERT_EQ(mpo_Device->SetRenderState(RS::SrcBlend, Blend::DestColor), Ok);
  ASSERT_EQ(mpo_Device->SetSamplerState(0, SS::AddressU, TexAddress::Mirror), Ok);

  auto read = [&](RS s) {
    u32 v = 0;
    EXPECT_EQ(mpo_Device->GetRenderState(s, &v), Ok);
    return v;
  };
  auto sampler = [&](SS s) {
    u32 v = 0;
    EXPECT_EQ(mpo_Device->GetSamplerState(0, s, &v), Ok);
    return v;
  };
  for (const u32 flags : {0u, x::kEffectDoNotSaveState}) {
    ASSERT_EQ(e->Begin(nullptr, flags), Ok);
    ASSERT_EQ(e->BeginPass(0), Ok);
    // Shows that the pass really changed the state; otherwise the restored values below would
    // prove nothing.
    EXPECT_EQ(read(RS::SrcBlend), Blend::SrcAlpha);
    ASSERT_EQ(e->EndPass(), Ok);
    ASSERT_EQ(e->End(), Ok);
    const bool restored = flags == 0;
    EXPECT_EQ(read(RS::SrcBlend), restored ? Blend::DestColor : Blend::SrcAlpha);
    // The test sets neither this state nor ZEnable or MinFilter, so the restored values are those
    // the device had before the effect ran.
    EXPECT_EQ(read(RS::CullMode), restored ? Cull::CCW : Cull::None);
    EXPECT_EQ(read(RS::ZEnable), restored ? 1u : 0u);
    EXPECT_EQ(sampler(SS::AddressU), restored ? TexAddress::Mirror : TexAddress::Clamp);
    EXPECT_EQ(sampler(SS::MinFilter), restored ? TexFilter::Point : TexFilter::Linear);
    BaseTexture* bound = nullptr;
    ASSERT_EQ(mpo_Device->GetTexture(0, &bound), Ok);
    // The casts give both branches the common type that GetTexture returns.
    EXPECT_EQ(bound, restored ? static_cast<BaseTexture*>(before) : static_cast<BaseTexture*>(base));
    // The getter added a reference, which is dropped in each round; the same goes for the vertex
    // shader below.
    if (bound != nullptr) bound->Release();
    VertexShader* now = nullptr;
    ASSERT_EQ(mpo_Device->GetVertexShader(&now), Ok);
    // After the run without saving, the effect's own vertex shader is still bound, so the
    // comparison must then be false.
    EXPECT_EQ(now == vs, restored);
    if (now != nullptr) now->Release();
  }
  vs->Release();
  // Stage 0 still holds base from the second run; it is unbound before the textures are released.
  ASSERT_EQ(mpo_Device->SetTexture(0, nullptr), Ok);
  ReleaseTextures();
}

// Each case is a small effect with one mistake, and the diagnostics must contain the expected
// code, with its position where one is given. After the table come two checks on raw input: binary
// data and text with a trailing NUL.
TEST_F(EffectTest, BadEffectsFailWithTheCompilersDiagnostics) {
  const std::string shaders = R"(
    float4 VS(float4 p : POSITION) : POSITION { return p; }
    float4 PS() : COLOR0 { return 1; }
  )";
  // Puts the given statements into a pass whose vertex shader is valid, so the only error can come
  // from body.
  auto pass = [&](const std::string& body) {
    return shaders + "technique T { pass P { VertexShader = compile vs_3_0 VS(); " + body + " } }";
  };
  struct Case {
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"float4 x = ;", "\\memory(1,12): error X3000"},
      {pass("FooState = 1;"), "error X3004: unknown state 'FooState'"},
      {pass("CullMode = SIDEWAYS;"), "error X3004: 'SIDEWAYS' is not a value of state 'CullMode'"},
      {pass("ZFunc = 1.5;"), "error X3017"},
      {pass("PixelShader = compile ps_3_0 Missing();"), "error X3501"},
      {pass("PixelShader = compile vs_3_0 PS();"), "error X3502"},
      {pass("PixelShader = compile ps_3_0 PS(1);"), "error X3013"},
      {shaders + "float4 Bad() : COLOR0 { return nothing; }\n"
                 "technique T { pass { PixelShader = compile ps_3_0 Bad(); } }",
       "\\memory(4,34): error X3004"},
      {"sampler2D s = sampler_state { Wobble = 2; };", "error X3004: unknown sampler state 'Wobble'"},
      {"float f; sampler2D s = sampler_state { Texture = <f>; };", "error X3004"},
  };
  for (const Case& c : cases) {
    const std::string messages = Refused(c.text);
    EXPECT_NE(messages.find(c.expected), std::string::npos) << c.text << "\n gave: " << messages;
  }
  // Binary effect data is refused; a trailing NUL is not.
  const u8 binary[] = {0x01, 0x09, 0xFF, 0xFE, 0, 0, 0, 0};
  x::Effect* effect = nullptr;
  x::Buffer* errors = nullptr;
  EXPECT_EQ(x::CreateEffect(mpo_Device, binary, sizeof binary, nullptr, nullptr, 0, nullptr, &effect, &errors), Fail);
  // Must be fatal, since the buffer is read next.
  ASSERT_NE(errors, nullptr);
  EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("binary effects are not supported"),
            std::string::npos);
  errors->Release();
  // std::string counts the NUL in its size, so Create passes it on as the last byte of the source.
  const std::string withNul = pass("") + std::string(1, '\0');
  EXPECT_NE(Create(withNul), nullptr);
}

// Makes the device refuse a shader while the effect is being created, then counts the live shader
// objects. Any shader created before the failure must have been released again.
TEST_F(EffectTest, AFailedShaderCreationLeavesNoShaderBehind) {
  Trace().faults().calls.push_back({FaultKind::CreateShader, 2, OutOfVideoMemory});
  x::Effect* effect = nullptr;
  x::Buffer* errors = nullptr;
  // Called directly because Create expects success and Refused expects Fail. Here the device's own
  // error code has to come through.
  EXPECT_EQ(x::CreateEffect(mpo_Device, kFixture, static_cast<u32>(std::strlen(kFixture)), nullptr, nullptr, 0, nullptr,
                            &effect, &errors),
            OutOfVideoMemory);
  EXPECT_EQ(effect, nullptr);
  // The test accepts a diagnostics buffer or none; only the result code and the census matter.
  if (errors != nullptr) errors->Release();
  const Census census = Trace().census();
  EXPECT_EQ(census.count(ObjectKind::VertexShader) + census.count(ObjectKind::PixelShader), 0u);
}

// Resets the device with the effect in different states and counts the trace errors. The device is
// made through the base class by its qualified name, because the fixture's own Create, which makes
// effects, hides it.
TEST_F(EffectTest, ResetWithAnEffectNotToldOfTheLossIsATraceError) {
  // Not strict: the trace error is what the test looks for.
  gfxtest::DeviceTest::Create(gfxtest::RecordingConfig(false));
  x::Effect* e = Create(kFixture);
  ASSERT_NE(e, nullptr);
  PresentParameters p = gfxtest::WindowedParameters(32, 32);
  // Clears the trace first, so the count covers this reset alone. The reset itself returns Ok in
  // each case; the complaint shows up only as a message whose operation is Reset.
  auto resetErrors = [&] {
    Trace().clearTrace();
    EXPECT_EQ(mpo_Device->Reset(&p), Ok);
    u32 n = 0;
    for (const TraceMessage& m : Trace().errors()) n += m.op == Op::Reset ? 1 : 0;
    return n;
  };
  EXPECT_EQ(resetErrors(), 1u);
  // Tells the effect of the loss, after which a reset raises no error.
  ASSERT_EQ(e->OnLostDevice(), Ok);
  EXPECT_EQ(resetErrors(), 0u);
  // Ends the lost state, so the next reset without a new OnLostDevice is an error again.
  ASSERT_EQ(e->OnResetDevice(), Ok);
  EXPECT_EQ(resetErrors(), 1u);
}

// The plane is multiplied as a row vector, so each output component is the plane times one column
// of the matrix.
TEST(PlaneTransform, PlaneTimesTheInverseTransposeMovesThePlane) {
  // The plane y = 2 under a translation by (0, 3, 0): y = 5. The matrix is
  // the inverse transpose of the translation (row vectors).
  const f32 plane[4] = {0, 1, 0, -2};
  const f32 m[16] = {1, 0, 0, 0, 0, 1, 0, -3, 0, 0, 1, 0, 0, 0, 0, 1};
  f32 out[4];
  x::PlaneTransform(out, plane, m);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(out[2], 0.0f);
  // Column 3 is (0, -3, 0, 1): 1 * -3 + -2 * 1 = -5, which is the plane y = 5.
  EXPECT_EQ(out[3], -5.0f);
  // In place, with a scale.
  f32 inPlace[4] = {1, 2, 3, 4};
  const f32 scale[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
  // Input and output are the same array. The matrix is diagonal, so each component is just scaled:
  // 1 * 2, 2 * 3, 3 * 4 and 4 * 1.
  x::PlaneTransform(inPlace, inPlace, scale);
  EXPECT_EQ(inPlace[0], 2.0f);
  EXPECT_EQ(inPlace[1], 6.0f);
  EXPECT_EQ(inPlace[2], 12.0f);
  EXPECT_EQ(inPlace[3], 4.0f);
}

}  // namespace
