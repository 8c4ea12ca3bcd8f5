// Effects on the Null device: the effect resource body of each version and
// its refusals, the effect instance chunk (every tag, an unknown word, the
// refusals), the engine shader table, the parameter tables and the filling
// of engine semantics, shared parameters and saved blocks, viewpoint
// parameters, the post-effect viewport mask and the shadow chunk.

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/memory/memory_arena.h"
#include "driver/grd_driver.h"
#include "driver/grd_texture.h"
#include "effect_fixture.h"
#include "platform/sys/address32.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_render_target.h"
#include "visual/k3d_shadow_instance.h"
#include "visual/shaders/k3d_engineshader.h"

namespace {

using Effects = k3dtest::EffectFixture;

// A shader list with one technique "T" and nothing else (mode 0,
// technique count, name, entry count, parameter count).
std::vector<uint8_t> SmallShaderList() {
  // One list takes 12 bytes, which fixes the body sizes that the cutting test works with.
  rec::Writer w;
  w.U16(0).U16(1).U16(1).Chars("T").U8(0).U16(0).U16(0);
  return w.take();
}

// Body of an effect resource: version, source key, compiled key, the
// shader lists, the vertex inputs.
std::vector<uint8_t> Body(u16 version) {
  rec::Writer w;
  w.U16(version).U32(0x1111).U32(0x2222);
  // Version 0 has no shader list, version 3 has three and the others one. With the 10 bytes of
  // version and keys, version 1 comes to 22 bytes and version 3, with its 11 bytes of vertex
  // inputs, to 10 + 36 + 11 = 57.
  const u32 lists = version == 0 ? 0 : (version == 3 ? 3 : 1);
  for (u32 i = 0; i < lists; ++i) w.Bytes(SmallShaderList());
  // Vertex inputs exist from version 2 on: seven flag bytes, then the texture coordinate mask. The
  // flags mix 0 and 1 so that a reader that is off by a byte is likely to show up in the checks.
  if (version > 1) w.U8(1).U8(0).U8(1).U8(0).U8(1).U8(1).U8(0).U32(0x5);
  return w.take();
}

// The body read through the reader the load callback uses (the version
// word first); null when refused.
K3D_HLSL* ReadBody(std::vector<uint8_t> bytes, u32 key) {
  // The failure flag is cleared first so that an earlier refused body cannot affect this read. The
  // caller owns the returned effect and deletes it.
  LOA_ClearReadFailed();
  LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
  char* cursor = reinterpret_cast<char*>(bytes.data());
  // The size alone tells the two forms apart: more than 8 bytes means a version word comes first,
  // and reading it moves the cursor to the keys. With 8 bytes or fewer the cursor stays at the
  // start and the version is 0.
  const u16 version = bytes.size() > 8 ? LOA_u16_Read(&cursor, LOA_kModeAlways) : 0;
  auto* effect = new K3D_HLSL;
  // The key is set before loading because the report of a refused body has to name it.
  effect->mh_Key = key;
  if (effect->pu32_LoadFromBuffer(reinterpret_cast<u32*>(cursor), version) == nullptr) {
    delete effect;
    return nullptr;
  }
  return effect;
}

TEST_F(Effects, BodiesOfEveryVersionLoadAndCutBodiesAreRefusedWithTheKey) {
  Make(NullConfig());
  for (u16 version = 0; version <= 4; ++version) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> body = Body(version);
    // Body writes a version word for every version, so it is removed here, leaving 10 - 2 = 8
    // bytes.
    if (version == 0) body.erase(body.begin(), body.begin() + 2);  // 8 bytes: no version word
    K3D_HLSL* effect = ReadBody(body, 0x4400);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->mh_SourceKey, 0x1111u);
    EXPECT_EQ(effect->mh_CompiledKey, 0x2222u);
    EXPECT_EQ(effect->o_GetShaderList().u16_GetNbrTechniques(), version == 0 ? 0u : 1u);
    EXPECT_EQ(effect->mb_Normal, version > 1 ? 1u : 0u);
    EXPECT_EQ(effect->mb_Binormal, version > 1 ? 1u : 0u);
    EXPECT_EQ(effect->mb_Color0, version > 1 ? 1u : 0u);
    EXPECT_EQ(effect->mb_Color1, 0u);
    // The mask 0x5 has bits 0 and 2 set. Versions without vertex inputs must leave it at 0.
    EXPECT_EQ(effect->mu32_TexCoordMask, version > 1 ? 0x5u : 0u);
    delete effect;
    // Every cut of the body is refused, named with the key.
    // (a body of 8 bytes or less reads as version 0: cuts keep 9 bytes)
    const size_t cuts = version == 0 ? body.size() : body.size() - 8;
    // For version 1, 22 bytes give cuts 1 to 13, leaving 21 down to 9 bytes, so the version word
    // is still read. Version 0 has cuts 1 to 7, leaving 7 down to 1.
    for (size_t cut = 1; cut < cuts; ++cut) {
      // Without this, the report of the previous cut would satisfy the check for this one.
      k3dtest::gCapturedReports.clear();
      std::vector<uint8_t> part(body.begin(), body.end() - static_cast<std::ptrdiff_t>(cut));
      K3D_HLSL* refused = ReadBody(part, 0x4400);
      EXPECT_EQ(refused, nullptr) << "cut " << cut;
      // Normally this deletes null, which does nothing; it frees the effect if a cut body was
      // accepted after all.
      delete refused;
      EXPECT_TRUE(Reported("effect $k4400")) << "cut " << cut;
    }
  }
}

// ---- The engine shader table

TEST_F(Effects, EngineShaderTableFindsNamesInAnyCaseAndEntersOnlyEffectFiles) {
  ShaderFile("core/Basic_Rendering.fx", "// effect");
  ShaderFile("core/Basic_Rendering.fxm", "xxxxxxxx");
  ShaderFile("core/lonely.fxm", "xxxxxxxx");
  ShaderFile("core/inc/Common.FXH", "// header");
  ShaderFile("notes.txt", "text");
  K3DS_engineshader& t = Make(NullConfig()).mo_EngineShader;
  // Four of the five files enter the table: one .fx, two .fxm and one .fxh. The .txt file stays
  // out, and its lookup below gives key 0.
  EXPECT_EQ(t.u32_GetCount(), 4u);
  const u32 fx = t.u32_GetFileKey("core/Basic_Rendering.fx");
  EXPECT_NE(fx, 0u);
  EXPECT_EQ(t.b_IsEngineShaderKey(fx), 1u);
  EXPECT_EQ(t.u32_GetFileKey("CORE/basic_rendering.FX"), fx);
  EXPECT_EQ(t.u32_GetFileKey("notes.txt"), 0u);
  EXPECT_NE(t.u32_GetFileKey("core/inc/common.fxh"), 0u);
  EXPECT_EQ(t.b_IsFileExt(t.u32_GetFileKey("core/inc/Common.FXH"), ".fxh"), 1u);
  char other[K3DS_kEngineShaderNameBytes] = {};
  // The lookup swaps the extension and keeps the rest of the name, so the .fxm key leads to the
  // key of the .fx beside it. The name found is written to the buffer, which may be null, as the
  // call for lonely.fxm shows; that file has no .fx, so the result is 0.
  EXPECT_EQ(t.u32_GetFileOtherExtKey(t.u32_GetFileKey("core/Basic_Rendering.fxm"), ".fx", other), fx);
  EXPECT_STREQ(other, "core/Basic_Rendering.fx");
  EXPECT_EQ(t.u32_GetFileOtherExtKey(t.u32_GetFileKey("core/lonely.fxm"), ".fx", nullptr), 0u);
  EXPECT_STREQ(t.psz_GetShortFileName(fx), "Basic_Rendering.fx");
  // Unknown keys give null, 0 or the missing side's comparison.
  EXPECT_EQ(t.psz_GetFileName(0x3FFFFFF), nullptr);
  EXPECT_EQ(t.psz_GetShortFileName(12), nullptr);
  // A missing file counts as the older one: 1 when only the first key is known, -1 when only the
  // second is.
  EXPECT_EQ(t.i32_CompareFileTime(fx, 12), 1);
  EXPECT_EQ(t.i32_CompareFileTime(12, fx), -1);
  EXPECT_EQ(t.i32_CompareFileTime(fx, fx), 0);
  u32 size = 0;
  // The size reported is that of the file, while the buffer holds one more byte, a zero, so the
  // text can be used as a C string. The buffer goes back through FreeOwnBuffer.
  char* data = t.p_LoadFile(nullptr, fx, &size, 1);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, size), "// effect");
  EXPECT_EQ(data[size], '\0');
  K3DS_engineshader::FreeOwnBuffer(data);
  EXPECT_EQ(t.p_LoadFile(nullptr, 0x1234, &size, 0), nullptr);
}

// ---- Effect instance chunks

void Items(rec::Writer& w, u32 listTag, u32 itemTag, u32 endTag) {
  // Two items, one counted: u8 second, u8 first, u16 n, u32 m, n bytes,
  // m bytes, u32; one beyond the count skipped by its size.
  w.U32(listTag).U32(0).U32(1);
  // The size word 15 covers everything after it: 1 + 1 + 2 + 4 bytes of header, 2 + 1 bytes of
  // data and a last word of 4.
  w.U32(itemTag).U32(15).U8(7).U8(8).U16(2).U32(1).U8(0xA1).U8(0xA2).U8(0xB1).U32(0);
  // The list announces one item, so this one must not be kept. Its size word of 3 lets the reader
  // step over it and reach the end tag.
  w.U32(itemTag).U32(3).U8(0).U8(0).U8(0);
  w.U32(endTag);
}

TEST_F(Effects, InstanceChunkKeepsEveryListedTagAndSkipsUnknownWords) {
  ShaderFile("core/Post.fxm", "01234567");  // a version-0 body: source 0x33323130, compiled 0x37363534
  ShaderFile("core/Post.fx", "// source");
  // The display is made after the shader files because its engine shader table is built from the
  // folder.
  K3D_S& d = Make(NullConfig());
  // The chunk does not refer to this entry. It gives the test a bigfile to open, and with one open
  // Instance runs LOA_Resolve instead of dropping the queue with LOA_Reset.
  AddEntry(0x10, {0});
  OpenBig();
  rec::Writer w;
  w.U32(K3D_kHLSLStart);
  // This key item comes first with key 0 and the word 0x302. The name item further down replaces
  // both: the effect is found by name, and the technique ends up as 5, the low byte of 0x105.
  w.U32(K3D_kHLSLEffectKey).U32(0).U32(0).U32(0x302).U32(0);
  w.U32(0x0BADC0DE);  // no meaning here
  w.U32(K3D_kHLSLSavedData).U32(3).U8(1).U8(2).U8(3).U32(0);
  Items(w, K3D_kHLSLItems1, K3D_kHLSLItem1, K3D_kHLSLItems1End);
  w.U32(0xC0DE0008);  // between listed tags, no meaning
  Items(w, K3D_kHLSLItems2, K3D_kHLSLItem2, K3D_kHLSLItems2End);
  w.U32(K3D_kHLSLValue).U32(0);
  const std::string name = "CORE/post.fxm";
  // The stored length counts the terminating zero: 13 characters plus 1 give 14. The case differs
  // from the file's on purpose, since the table ignores case.
  w.U32(K3D_kHLSLEffectName).U32(0).U32(static_cast<u32>(name.size() + 1)).Chars(name).U8(0).U32(0x105).U32(0);
  // The word after the end tag is bait: reading must stop at the tag, so the bytes used come to 4
  // less than the size.
  w.U32(K3D_kHLSLEnd).U32(0xFEEDFEED);
  std::vector<uint8_t> bytes = w.take();
  size_t used = 0;
  K3D_HLSL_Instance* instance = Instance(bytes, &used);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(used, bytes.size() - 4);
  EXPECT_EQ(instance->u8_Technique, 5u);
  EXPECT_EQ(instance->au8_Saved, (std::vector<u8>{1, 2, 3}));
  // The chunk stores 0 after the value tag, yet the instance ends up with 10, so the stored zero
  // is not what a reader of this field gets.
  EXPECT_EQ(instance->u32_Value, 10u);
  for (const auto& items : instance->at_Items) {
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].u8_Second, 7u);
    EXPECT_EQ(items[0].u8_First, 8u);
    EXPECT_EQ(items[0].au8_Second, (std::vector<u8>{0xA1, 0xA2}));
    EXPECT_EQ(items[0].au8_Data, (std::vector<u8>{0xB1}));
  }
  // The name found the folder's effect, which the resolve loaded: from the
  // folder, its source the .fx of the same name, not validated.
  EXPECT_EQ(instance->h_Effect, d.mo_EngineShader.u32_GetFileKey("core/Post.fxm"));
  ASSERT_NE(instance->po_HLSL, nullptr);
  EXPECT_EQ(instance->po_HLSL->mb_FromFolder, 1u);
  // The file's own two words are not used as keys for a folder effect: the source becomes the key
  // of the matching .fx, and the compiled key becomes 0 instead of 0x37363534.
  EXPECT_EQ(instance->po_HLSL->mh_SourceKey, d.mo_EngineShader.u32_GetFileKey("core/Post.fx"));
  EXPECT_EQ(instance->po_HLSL->mh_CompiledKey, 0u);
  EXPECT_EQ(instance->po_HLSL->po_GetEffect(), nullptr);
  // The instance records the generation of the effect it was resolved against, so that the two can
  // be compared later.
  EXPECT_EQ(instance->u32_Generation, instance->po_HLSL->u32_GetGeneration());
  // One effect is listed while the instance uses it. Destroying the instance, its only user here,
  // takes the effect off the list as well.
  EXPECT_EQ(d.mo_HLSLList.u16_GetCount(), 1u);
  instance->Destroy();
  EXPECT_EQ(d.mo_HLSLList.u16_GetCount(), 0u);
  EXPECT_TRUE(k3dtest::gCapturedReports.empty());
}

TEST_F(Effects, BadInstanceChunksAreRefusedNamingTheFault) {
  Make(NullConfig());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* fault;
  };
  // Writes the start tag and leaves the rest to the case, including the end tag, because some
  // cases must run out of data before one.
  auto chunk = [](auto body) {
    rec::Writer w;
    w.U32(K3D_kHLSLStart);
    body(w);
    return w.take();
  };
  const std::vector<Case> cases = {
      {"name over 260 bytes",
       chunk([](rec::Writer& w) {
         // 261 is one past the limit, and all 261 bytes are present and zero, so only the length
         // can be the reason for the refusal.
         w.U32(K3D_kHLSLEffectName).U32(0).U32(261).Bytes(std::vector<uint8_t>(261, 0)).U32(0).U32(0).U32(K3D_kHLSLEnd);
       }),
       "over 260"},
      {"name without its zero",
       chunk([](rec::Writer& w) { w.U32(K3D_kHLSLEffectName).U32(0).U32(3).Chars("abc").U32(0).U32(0).U32(K3D_kHLSLEnd); }),
       "no terminating zero"},
      {"name past the data", chunk([](rec::Writer& w) { w.U32(K3D_kHLSLEffectName).U32(0).U32(40).Chars("abc"); }),
       "effect name runs past"},
      {"saved block past the data", chunk([](rec::Writer& w) { w.U32(K3D_kHLSLSavedData).U32(0x7FFFFFFF).U32(0); }),
       "saved block runs past"},
      {"item past the data",
       chunk([](rec::Writer& w) {
         // The item's size word says 15, but its inner count claims 200 bytes. The inner counts
         // must be checked against the data too, not just the size.
         w.U32(K3D_kHLSLItems1).U32(0).U32(1).U32(K3D_kHLSLItem1).U32(15).U8(0).U8(0).U16(200).U32(1);
       }),
       "saved item runs past"},
      {"effect key cut short", chunk([](rec::Writer& w) { w.U32(K3D_kHLSLEffectKey).U32(0).U32(5); }), "effect key is cut"},
      {"no end tag", chunk([](rec::Writer& w) { w.U32(K3D_kHLSLValue).U32(3); }), "ends before its end tag"},
  };
  for (const Case& c : cases) {
    k3dtest::gCapturedReports.clear();
    // A refused chunk must leave nothing queued. No bigfile is open here, so Instance also checks
    // that the queue is empty for a null result before it resets the loader.
    const u32 pending = LOA_u32_PendingCount();
    EXPECT_EQ(Instance(c.bytes), nullptr) << c.what;
    // Instance clears this flag before reading, so a set flag belongs to the current case.
    EXPECT_EQ(LOA_b_ReadFailed(), 1u) << c.what;
    EXPECT_EQ(LOA_u32_PendingCount(), pending) << c.what;
    EXPECT_TRUE(Reported("effect instance")) << c.what;
    EXPECT_TRUE(Reported(c.fault)) << c.what << ": " << (k3dtest::gCapturedReports.empty() ? "" : k3dtest::gCapturedReports[0]);
  }
  // Another first word gives no instance.
  rec::Writer other;
  other.U32(K3D_kHLSLEnd);
  EXPECT_EQ(Instance(other.take()), nullptr);
}

// ---- Parameters

constexpr const char* kEffectA = R"(
float Time : Time;
shared float SharedTime : Time;
float4x4 WVP : WorldViewProjection;
int Fog : fogmode;
float Unused = 3.0;
float Gain = 2.0;
float4 Tint = {0.25, 0.5, 0.75, 1.0};
texture Tex;
sampler2D S = sampler_state { Texture = <Tex>; };
struct V { float4 p : POSITION; float2 t : TEXCOORD0; };
V VS(float4 p : POSITION, float2 t : TEXCOORD0) { V o; o.p = mul(p, WVP); o.t = t; return o; }
float4 PS(float2 t : TEXCOORD0) : COLOR0 {
  float f = Fog;
  return tex2D(S, t) * Tint * Gain + Time + SharedTime + f;
}
technique First { pass p { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
technique Last { pass p { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)";

// SharedTime has the same name, type and semantic as in the first effect, so both effects see one
// value: setting it through either changes what the other reads.
constexpr const char* kEffectB = R"(
shared float SharedTime : Time;
float4 PS() : COLOR0 { return SharedTime; }
technique T { pass p { PixelShader = compile ps_3_0 PS(); } }
)";

// The value starts at -1, which no test expects, so a failed read shows up as a mismatch instead
// of passing for a real value.
f32 Float(K3D_HLSL& e, const char* name) {
  f32 v = -1.0f;
  e.po_GetEffect()->GetFloat(e.po_GetEffect()->GetParameterByName(0, name), &v);
  return v;
}

// Builds two effects straight from text, without the loader, and points an instance at each, so
// that tests can change saved blocks and technique indices by hand. Start has to be called first
// in each test, because creating the effects comes after making the display.
class EffectParams : public Effects {
 protected:
  void Start() {
    Make(NullConfig());
    std::string errors;
    ASSERT_EQ(mo_A.b_Create(kEffectA, static_cast<u32>(std::strlen(kEffectA)), &errors), 1u) << errors;
    ASSERT_EQ(mo_B.b_Create(kEffectB, static_cast<u32>(std::strlen(kEffectB)), &errors), 1u) << errors;
    mo_IA.po_HLSL = &mo_A;
    mo_IB.po_HLSL = &mo_B;
  }
  void TearDown() override {
    // The effects are released while the display still exists; the base TearDown comes after. The
    // instances only borrow pointers to them.
    mo_A.Release();
    mo_B.Release();
    Effects::TearDown();
  }
  K3D_HLSL mo_A, mo_B;
  K3D_HLSL_Instance mo_IA, mo_IB;
};

TEST_F(EffectParams, TablesListUsedParametersWithTheirSemanticsAndOffsets) {
  Start();
  EXPECT_EQ(mo_A.FindVar("Unused"), nullptr);  // no technique reads it
  struct Row {
    const char* name;
    u8 type, semantic, flags;
    u16 size;
  };
  const Row rows[] = {
      {"Time", K3D_kHLSLFloat, K3D_kSemTime, K3D_kHLSLVarEngine, 4},
      {"SharedTime", K3D_kHLSLFloat, K3D_kSemTime, K3D_kHLSLVarEngine | K3D_kHLSLVarShared, 4},
      {"WVP", K3D_kHLSLFloat4x4, K3D_kSemWorldViewProjection, K3D_kHLSLVarEngine, 64},
      {"Fog", K3D_kHLSLInt, K3D_kSemFogMode, K3D_kHLSLVarEngine, 4},
      {"Gain", K3D_kHLSLFloat, K3D_kSemNone, 0, 4},
      {"Tint", K3D_kHLSLFloat4, K3D_kSemNone, 0, 16},
      {"Tex", K3D_kHLSLTexture, K3D_kSemNone, 0, 8},
  };
  // Each parameter begins where the previous one ends, in order of declaration: Time 0, SharedTime
  // 4, WVP 8, Fog 72, Gain 76, Tint 80 and Tex 96, for a default block of 104 bytes. Unused takes
  // no room, and the sampler adds none.
  u32 offset = 0;
  for (const Row& r : rows) {
    const K3D_HLSL_tt_Var* v = mo_A.FindVar(r.name);
    ASSERT_NE(v, nullptr) << r.name;
    EXPECT_EQ(v->u8_Type, r.type) << r.name;
    EXPECT_EQ(v->u8_Semantic, r.semantic) << r.name;
    EXPECT_EQ(v->u8_Flags, r.flags) << r.name;
    EXPECT_EQ(v->u16_Size, r.size) << r.name;
    EXPECT_EQ(v->u32_Offset, offset) << r.name;
    offset += r.size;
  }
  EXPECT_EQ(mo_A.t_GetDefaultData().size(), offset);
  f32 gain = 0.0f;
  // The default block is plain bytes, so the float is copied out instead of being read through a
  // cast pointer, which could be misaligned.
  std::memcpy(&gain, mo_A.t_GetDefaultData().data() + mo_A.FindVar("Gain")->u32_Offset, 4);
  EXPECT_EQ(gain, 2.0f);
  // Bit 0 stands for TEXCOORD0, the only texture coordinate the vertex shaders take in.
  EXPECT_EQ(mo_A.mu32_TexCoordMask, 1u);
}

TEST_F(EffectParams, EngineSemanticsAreFilledAndTheLastTechniqueServesAnIndexPastTheCount) {
  Start();
  K3D_S& d = *mpo_Display;
  MTH_tt_Matrix44 world{};
  world.m00 = 2.0f, world.m11 = 3.0f, world.m22 = 4.0f, world.m33 = 1.0f, world.m30 = 5.0f;
  d.SetWorldMatrix(&world);
  K3D_GraphicInstance::mf_DisplayTime = 1.5f;
  struct FogCase {
    u32 on;
    f32 density;
    i32 mode;
  };
  // With fog on, the density decides the mode: 0.0005 gives 3 and 0.002 gives 1. With fog off the
  // mode is 0, even at the density that gave 1.
  for (const FogCase& c : {FogCase{1, 0.0005f, 3}, FogCase{1, 0.002f, 1}, FogCase{0, 0.002f, 0}}) {
    K3D_tt_Fog_ fog{};
    fog.u32_Word1 = c.on;
    fog.f32_Float1 = 0.0f;
    fog.f32_Float2 = 100.0f;
    fog.af32_Floats3to7[0] = c.density;
    d.SetFogParams(&fog);
    // The effect has two techniques, so index 7 is out of range; the check at the end expects the
    // last one, index 1, to be current.
    mo_IA.u8_Technique = 7;
    d.HLSL_SetParameters(&mo_IA);
    i32 mode = -1;
    mo_A.po_GetEffect()->GetInt(mo_A.po_GetEffect()->GetParameterByName(0, "Fog"), &mode);
    EXPECT_EQ(mode, c.mode) << c.density;
  }
  EXPECT_EQ(Float(mo_A, "Time"), 1.5f);
  f32 wvp[16] = {};
  mo_A.po_GetEffect()->GetMatrix(mo_A.po_GetEffect()->GetParameterByName(0, "WVP"), wvp);
  // The comparison is byte for byte, so the matrix must reach the effect in the display's own
  // layout, not transposed.
  EXPECT_EQ(std::memcmp(wvp, &d.getWorldViewProjMatrix()->m00, sizeof wvp), 0);
  // Guards the comparison above, which would also pass if both matrices were all zero.
  EXPECT_NE(wvp[0], 0.0f);
  EXPECT_EQ(mo_A.po_GetEffect()->GetCurrentTechnique(), mo_A.h_GetTechnique(1));
}

TEST_F(EffectParams, ASharedTimeIsSetOnceBetweenTwoBeforeFrames) {
  Start();
  K3D_S& d = *mpo_Display;
  d.BeforeFrame();
  K3D_GraphicInstance::mf_DisplayTime = 1.5f;
  d.HLSL_SetParameters(&mo_IA);
  // The first call has already set the shared value to 1.5 for this frame. The next two calls see
  // a time of 2.5 but must leave it, while the unshared Time of the first effect follows to 2.5.
  K3D_GraphicInstance::mf_DisplayTime = 2.5f;
  d.HLSL_SetParameters(&mo_IB);
  d.HLSL_SetParameters(&mo_IA);
  EXPECT_EQ(Float(mo_B, "SharedTime"), 1.5f);
  EXPECT_EQ(Float(mo_A, "SharedTime"), 1.5f);
  EXPECT_EQ(Float(mo_A, "Time"), 2.5f);  // not shared: every time
  d.AfterFrame();
  d.BeforeFrame();
  // BeforeFrame has allowed the shared value to be set again. Only the second effect is filled
  // here, yet the first one reads 2.5.
  d.HLSL_SetParameters(&mo_IB);
  EXPECT_EQ(Float(mo_A, "SharedTime"), 2.5f);
  d.AfterFrame();
}

TEST_F(EffectParams, AShortSavedBlockKeepsTheDefaultsForItsTailAndTexturesComeFromArenaSlots) {
  Start();
  K3D_S& d = *mpo_Display;
  const K3D_HLSL_tt_Var* gain = mo_A.FindVar("Gain");
  const K3D_HLSL_tt_Var* tint = mo_A.FindVar("Tint");
  const K3D_HLSL_tt_Var* tex = mo_A.FindVar("Tex");
  // A block holding Gain and half of Tint.
  mo_IA.au8_Saved.assign(tint->u32_Offset + 8, 0xEE);
  const f32 five = 5.0f;
  // The block is 80 + 8 = 88 bytes long. Gain, at 76 to 79, lies wholly inside it, while Tint
  // needs bytes 80 to 95.
  std::memcpy(mo_IA.au8_Saved.data() + gain->u32_Offset, &five, 4);
  d.HLSL_SetParameters(&mo_IA);
  EXPECT_EQ(Float(mo_A, "Gain"), 5.0f);
  f32 v[4] = {};
  mo_A.po_GetEffect()->GetVector(mo_A.po_GetEffect()->GetParameterByName(0, "Tint"), v);
  // A parameter that is only partly covered keeps its whole default. Had the stored half been
  // used, the first component would be made of 0xEE bytes instead of 0.25.
  EXPECT_EQ(v[0], 0.25f);
  EXPECT_EQ(v[3], 1.0f);

  // The whole block with the texture's 32-bit arena address in its slot.
  void* place = MEM_gpo_Main->p_Alloc(sizeof(K3D_texture));
  ASSERT_NE(place, nullptr);
  // The texture is built in the main arena because the saved block refers to it by a 32-bit
  // address, which an arbitrary heap or stack object might not have.
  auto* texture = new (place) K3D_texture;
  texture->mpo_DeviceTexture = GRD_po_CreateTexture(4, 4, 0, 1, GRD_kTexture_DeviceTexture);
  ASSERT_NE(texture->mpo_DeviceTexture, nullptr);
  mo_IA.au8_Saved = mo_A.t_GetDefaultData();
  // Only 4 bytes are stored, although Tex takes 8 bytes in the block.
  const u32 slot = sys::ToU32(texture);
  std::memcpy(mo_IA.au8_Saved.data() + tex->u32_Offset, &slot, 4);
  d.HLSL_SetParameters(&mo_IA);
  gfx::BaseTexture* bound = nullptr;
  mo_A.po_GetEffect()->GetTexture(tex->h_Handle, &bound);
  EXPECT_EQ(bound, texture->mpo_DeviceTexture->po_GetDeviceTexture());
  // GetTexture hands out a reference of its own, so it must be released here or the device texture
  // would outlive the test.
  if (bound != nullptr) bound->Release();
  // Unbinding clears the effect's texture parameter, so the effect no longer holds the device
  // texture when it is released below.
  d.HLSL_UnbindTextures(&mo_IA);
  bound = nullptr;
  mo_A.po_GetEffect()->GetTexture(tex->h_Handle, &bound);
  EXPECT_EQ(bound, nullptr);
  // The order matters: the driver forgets the texture while it is valid, the reference is
  // released, the pointer is cleared before the destructor can see it, and the arena memory goes
  // last.
  GRD_gpo_Driver->ForgetTexture(texture->mpo_DeviceTexture);
  texture->mpo_DeviceTexture->Release();
  texture->mpo_DeviceTexture = nullptr;
  texture->~K3D_texture();
  MEM_gpo_Main->Free(place);
}

// ---- Viewpoints and post effects

TEST_F(Effects, ViewpointParametersKeepTheirSlots) {
  K3D_S& d = Make(NullConfig());
  K3D_tt_ViewPoint vp{};
  vp.u32_Kind = K3D_kViewPointCubeMap;
  // Parameters are numbered from 1, so array element 3 is what VP_u32_GetParam(2, 4) reads back as
  // 9.
  vp.au32_Params2[3] = 9;
  d.VP_SetViewPoints(&vp);
  // Type 1, parameter 1 also serves as the cube face code, which is why u32_GetCubeFaceCode
  // returns the same 4.
  d.VP_SetParam(1, 1, 4);
  d.VP_SetParam(2, 2, 6);
  d.VP_SetParam(2, 5, 7);  // no such slot: nothing written
  d.VP_SetParam(4, 1, 7);  // no such type
  EXPECT_EQ(d.VP_u32_GetParam(1, 1), 4u);
  EXPECT_EQ(d.u32_GetCubeFaceCode(), 4u);
  EXPECT_EQ(d.VP_u32_GetParam(2, 2), 6u);
  EXPECT_EQ(d.VP_u32_GetParam(2, 4), 9u);
  // An index outside the slots reads as 0xFFFFFFFF, at both ends: 5 is past the last slot and 0 is
  // before the first. Type 3 is different, since its index 0 gives the viewpoint's kind.
  EXPECT_EQ(d.VP_u32_GetParam(2, 5), 0xFFFFFFFFu);
  EXPECT_EQ(d.VP_u32_GetParam(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(d.VP_u32_GetParam(3, 0), K3D_kViewPointCubeMap);
  EXPECT_EQ(vp.au32_Params1[0], 0u);  // the display keeps a copy
}

constexpr const char* kPostEffect = R"(
texture Src;
sampler2D SrcS = sampler_state { Texture = <Src>; };
struct V { float4 p : POSITION; float2 t : TEXCOORD0; };
V VS(float4 p : POSITION, float2 t : TEXCOORD0) { V o; o.p = p; o.t = t; return o; }
float4 PS(float2 t : TEXCOORD0) : COLOR0 { return tex2D(SrcS, t); }
technique Copy < string Script = "RenderColorTarget0=Src;Pass=p;"; > {
  pass p { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); CullMode = NONE; ZEnable = FALSE; }
}
)";

TEST_F(Effects, APostEffectOutsideTheViewsMaskRunsNothingAndTakesNoSwapTarget) {
  K3D_S& d = Make(NullConfig());
  // Preparing a frame comes first because the post effects work on the main target, which must
  // exist by then.
  ASSERT_EQ(d.b_PrepareFrame(0), 1u);
  ASSERT_NE(d.mpo_MainTarget, nullptr);
  K3D_HLSL effect;
  ASSERT_EQ(effect.b_Create(kPostEffect, static_cast<u32>(std::strlen(kPostEffect))), 1u);
  K3D_HLSL_Instance instance;
  instance.po_HLSL = &effect;
  d.SetPostEffects(1);
  // The current view is 1, and bit n of an effect's viewport mask admits view n. So 0x1 shuts this
  // effect out and 0x2, set later, lets it in.
  d.SetEngineViewNum(1);
  d.AFX_SetHLSL(0, &instance);
  d.AFX_SetMode(0, 0);
  d.AFX_SetViewports(0, 0x1);  // view 0 only
  d.SetNumAFX(1);
  const u32 targets = d.mpo_RenderTargets->u32_GetTotal();
  auto draws = [&] {
    d.Render_BeginScene();
    // The trace is cleared after the scene begins, so the count holds only draws made by
    // RenderPostEffects.
    Trace().clearTrace();
    d.RenderPostEffects(0);
    u32 n = 0;
    for (const gfx::DrawRecord& r : Trace().draws()) n += r.op == gfx::Op::DrawPrimitiveUP ? 1u : 0u;
    d.Render_EndScene();
    return n;
  };
  EXPECT_EQ(draws(), 0u);
  EXPECT_EQ(d.mu32_SwapTargetRequests, 0u);
  EXPECT_EQ(d.mpo_RenderTargets->u32_GetTotal(), targets);
  d.AFX_SetViewports(0, 0x2);  // view 1
  d.AFX_SetMode(0, 1);         // after the 2D layer: not mode 0
  EXPECT_EQ(draws(), 0u);
  d.AFX_SetMode(0, 0);
  EXPECT_EQ(draws(), 2u);  // the frame copied into a swap target, then the pass
  EXPECT_EQ(d.mu32_SwapTargetRequests, 2u);
  EXPECT_EQ(d.mapo_SwapTargets[0], nullptr);  // given back
  d.SetPostEffects(0);  // the switch off: nothing
  EXPECT_EQ(draws(), 0u);
  // The display must drop the instance first: the instance and the effect are locals, and the
  // effect is released on the next line.
  d.AFX_SetHLSL(0, nullptr);
  effect.Release();
}

// ---- Shadow chunks

TEST_F(Effects, ShadowChunksOfEachVersionAddTheirFlagsAndNewerOnesAreRefused) {
  struct Case {
    u32 version;
    u32 flags;  // with the stored flags 0x1
  };
  // Older versions have extra bits added on loading, fewer as the version rises: 0x1 becomes
  // 0x4E000001 for version 1, 0x4C000001 for 5, 0x48000001 for 8, and stays 0x1 for 10. In version
  // 3 the bit 0x80000 comes with the extra word that only this version stores.
  const Case cases[] = {
      {1, 0x1 | 0x2000000 | 0x4000000 | 0x8000000 | 0x40000000},
      {3, 0x1 | 0x2000000 | 0x4000000 | 0x8000000 | 0x40000000 | 0x80000},
      {5, 0x1 | 0x4000000 | 0x8000000 | 0x40000000},
      {8, 0x1 | 0x8000000 | 0x40000000},
      {10, 0x1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    rec::Writer w;
    w.U32(c.version).F32(1.5f).F32(2.5f).F32(3.5f).F32(4.5f).F32(5.5f);
    // The intensity is stored from version 5 on; before that the loader has to supply
    // K3D_kShadowIntensityDefault.
    if (c.version > 4) w.F32(0.75f);
    w.U32(0).F32(7.0f).F32(8.0f).F32(9.0f);
    if (c.version < 2) w.U16(0xAAAA);
    w.U32(0x1);
    if (c.version == 3) w.U32(1);
    // The byte 3 is the light mask. It is present in each version, but below version 8 the
    // instance keeps 0. The last word is not part of the chunk and shows whether the loader stops
    // in the right place.
    w.U32(6).U32(0x80FF00FF).U8(3).U32(0xEEEEEEEE);
    std::vector<uint8_t> bytes = w.take();
    K3D_ShadowInstance shadow;
    LOA_ClearReadFailed();
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    u32* end = K3D_S::SDW_pu32_LoadFromBuffer(&shadow, reinterpret_cast<u32*>(bytes.data()));
    ASSERT_EQ(reinterpret_cast<uint8_t*>(end), bytes.data() + bytes.size() - 4);
    EXPECT_EQ(shadow.mu32_ShadowFlags, c.flags);
    // Parameters 1, 2, 5, 3, 4 in stored order.
    EXPECT_EQ(shadow.af32_Scale[0], 1.5f);
    EXPECT_EQ(shadow.af32_Scale[1], 2.5f);
    EXPECT_EQ(shadow.mf32_Offset, 3.5f);
    EXPECT_EQ(shadow.mf32_Length, 4.5f);
    EXPECT_EQ(shadow.af32_Scale[2], 5.5f);
    EXPECT_EQ(shadow.mf32_Intensity, c.version > 4 ? 0.75f : K3D_kShadowIntensityDefault);
    EXPECT_EQ(shadow.af32_CentreOffset[2], 9.0f);
    EXPECT_EQ(shadow.mu32_Colour, 0x80FF00FFu);
    EXPECT_EQ(shadow.mu8_LightMask, c.version < 8 ? 0u : 3u);
    // Cut anywhere, it is refused.
    for (size_t n = 4; n < bytes.size() - 4; n += 3) {
      k3dtest::gCapturedReports.clear();
      LOA_ClearReadFailed();
      // The vector still holds all its bytes; only the scope is shorter. The refusal therefore
      // depends on the loader respecting the scope's limit.
      LOA_ReadBufferScope cut(bytes.data(), static_cast<u32>(n));
      K3D_ShadowInstance s;
      EXPECT_EQ(K3D_S::SDW_pu32_LoadFromBuffer(&s, reinterpret_cast<u32*>(bytes.data())), nullptr) << n;
      EXPECT_TRUE(Reported("shadow chunk")) << n;
    }
  }
  k3dtest::gCapturedReports.clear();
  // Version 11 must be turned down on its number alone. Exactly one report is expected, so the
  // loader may not go on and complain about missing data as well.
  std::vector<uint8_t> v11 = {11, 0, 0, 0, 0, 0, 0, 0};
  LOA_ReadBufferScope scope(v11.data(), static_cast<u32>(v11.size()));
  K3D_ShadowInstance shadow;
  EXPECT_EQ(K3D_S::SDW_pu32_LoadFromBuffer(&shadow, reinterpret_cast<u32*>(v11.data())), nullptr);
  ASSERT_EQ(k3dtest::gCapturedReports.size(), 1u);
  EXPECT_EQ(k3dtest::gCapturedReports[0],
            "[K3D]FAT0014: Can't load Shadow info, too recent for this ZeM version (data version : 11, max supported : 10). \n");
}

}  // namespace
