// Shader objects and pairs made current (with the default fallback), vertex
// streams and instancing, draws and their topology codes, the cached
// shader-constant setters and float constant buffers. Shaders are compiled
// here from small sources.

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "driver/grd_resource.h"
#include "driver/grd_shader.h"
#include "driver/grd_shader_database.h"
#include "driver_test_support.h"
#include "math/math_numeric_utils.h"
#include "platform/gfx/gfxx.h"

namespace {

using gfx::Op;
using grdtest::DriverTest;

// Passes the position through unchanged. It is a float4, so a vertex is 16 bytes, which is the
// stride the draws below use.
constexpr const char* kVertexSource = "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
constexpr const char* kPixelSource = "float4 main() : COLOR0 { return float4(1, 0, 0, 1); }\n";
constexpr const char* kPixelSource2 =
    "struct Out { float4 c0 : COLOR0; float4 c1 : COLOR1; };\n"
    "Out main() { Out o; o.c0 = float4(0, 1, 0, 1); o.c1 = float4(0, 0, 1, 1); return o; }\n";

// Returns the bytecode as 32-bit tokens, or an empty vector when the compiler hands back no code.
// The two output buffers are handled independently, because a successful compile may also bring
// messages. Those fail the test only when the result is not Ok, so a warning alone does not.
std::vector<u32> Compile(const char* text, const char* profile) {
  gfx::x::Buffer* code = nullptr;
  gfx::x::Buffer* errors = nullptr;
  const gfx::Result result = gfx::x::CompileShader(text, static_cast<u32>(std::strlen(text)), nullptr, nullptr, "main",
                                                   profile, 0, &code, &errors, nullptr);
  std::vector<u32> tokens;
  if (errors != nullptr) {
    if (result != gfx::Ok) ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  if (code != nullptr) {
    const u32* p = static_cast<const u32*>(code->GetBufferPointer());
    // GetBufferSize counts bytes, hence the division by 4. The tokens are copied out here because
    // the Release below gives up the buffer they live in.
    tokens.assign(p, p + code->GetBufferSize() / 4);
    code->Release();
  }
  return tokens;
}

// Gives the tests shaders and vertex buffers whose lifetime the fixture manages. Whatever a helper
// creates goes into mo_Objects with its initial reference, so a test must not release it itself.
class ShaderDrawTest : public DriverTest {
 protected:
  void TearDown() override {
    // The resources go before DriverTest::TearDown, so they are released while whatever the base
    // fixture takes down still exists.
    for (GRD_Resource* r : mo_Objects) r->Release();
    mo_Objects.clear();
    DriverTest::TearDown();
  }
  // With a null source the object is left uncompiled, which the fallback tests need. The result of
  // b_CreateFromCode is ignored, so a test that depends on a compiled shader has to check
  // b_IsCompiled itself.
  GRD_VertexShader* VertexShader(const char* source) {
    auto* s = new GRD_VertexShader();
    mo_Objects.push_back(s);
    if (source != nullptr) {
      const std::vector<u32> code = Compile(source, "vs_3_0");
      s->b_CreateFromCode(code.data(), static_cast<u32>(code.size() * 4));
    }
    return s;
  }
  // The pixel counterpart of VertexShader, compiled for ps_3_0. Ignoring the creation result also
  // lets a test obtain a shader that the device refused.
  GRD_PixelShader* PixelShader(const char* source) {
    auto* s = new GRD_PixelShader();
    mo_Objects.push_back(s);
    if (source != nullptr) {
      const std::vector<u32> code = Compile(source, "ps_3_0");
      s->b_CreateFromCode(code.data(), static_cast<u32>(code.size() * 4));
    }
    return s;
  }
  GRD_VertexBuffer* Buffer(u32 size) {
    auto* b = new GRD_VertexBuffer(size, 0);
    mo_Objects.push_back(b);
    return b;
  }
  // The last draw record (the test fails without one).
  gfx::DrawRecord LastDraw() {
    // The records are kept in a local because back() refers into the vector; the caller gets its
    // own copy. On an empty trace the test is marked as failed and a default record is returned,
    // so the caller can go on comparing without reading a missing element.
    const std::vector<gfx::DrawRecord> draws = Trace().draws();
    if (draws.empty()) {
      ADD_FAILURE() << "no draw recorded";
      return gfx::DrawRecord{};
    }
    return draws.back();
  }
  // Holds one reference per entry, dropped in TearDown.
  std::vector<GRD_Resource*> mo_Objects;
};

TEST_F(ShaderDrawTest, ShaderObjectsKeepCodeCRCAndSize) {
  ASSERT_EQ(Create(), 1u);
  const std::vector<u32> code = Compile(kVertexSource, "vs_3_0");
  auto* vs = new GRD_VertexShader();
  // Registered before the first ASSERT that could leave the test body, so a failure there still
  // releases the shader in TearDown.
  mo_Objects.push_back(vs);
  ASSERT_EQ(vs->b_CreateFromCode(code.data(), static_cast<u32>(code.size() * 4)), 1u);
  EXPECT_EQ(vs->mu8_Kind, GRD_Resource::Kind_VertexShader);
  // The checksum and the size both cover the bytes of the code, four per token, not the number of
  // tokens.
  EXPECT_EQ(vs->u32_GetCRC(), MTH_u32_ComputeCRC32(code.data(), static_cast<i32>(code.size() * 4)));
  EXPECT_EQ(vs->mu32_Size, code.size() * 4);
  EXPECT_TRUE(vs->b_IsCompiled());
  // A new pixel shader names no effect and no technique.
  GRD_PixelShader* ps = PixelShader(nullptr);
  EXPECT_EQ(ps->mu8_Kind, GRD_Resource::Kind_PixelShader);
  EXPECT_EQ(ps->mt_Key.u8_Effect, 255);
  EXPECT_EQ(ps->mt_Key.u8_Technique, 255);
  EXPECT_EQ(ps->mt_Key.u32_PixelMask, 0u);
  EXPECT_FALSE(ps->b_IsCompiled());
  // A shader the device refuses stays an object without device shader;
  // shaders survive a reset.
  Trace().faults().calls.push_back({gfx::FaultKind::CreateShader, 1, gfx::InvalidCall});
  // The source itself is valid; it is the fault queued above that makes creation fail. The object
  // must then report size 0 rather than the size of the code it was offered.
  GRD_PixelShader* refused = PixelShader(kPixelSource);
  EXPECT_FALSE(refused->b_IsCompiled());
  EXPECT_EQ(refused->mu32_Size, 0u);
  // Restoring reports success even for the shader that has no device object, so a refused shader
  // cannot make a reset fail.
  EXPECT_EQ(refused->RestoreDeviceObject(), 1u);
  // From a compiler buffer.
  gfx::x::Buffer* buffer = nullptr;
  ASSERT_EQ(gfx::x::CreateBuffer(static_cast<u32>(code.size() * 4), &buffer), gfx::Ok);
  // The buffer is filled with the bytecode compiled earlier, so both creation paths are given the
  // same tokens.
  std::memcpy(buffer->GetBufferPointer(), code.data(), code.size() * 4);
  GRD_VertexShader* fromBuffer = VertexShader(nullptr);
  EXPECT_EQ(fromBuffer->b_CreateFromBuffer(buffer), 1u);
  buffer->Release();
}

TEST_F(ShaderDrawTest, UncompiledMembersDrawWithTheDefaultForTheTargetCount) {
  ASSERT_EQ(Create(grdtest::WindowedSettings(), gfxtest::RecordingConfig(), ZEM_SHADERS_DIR), 1u);
  Driver().BeginScene();
  GRD_VertexShader* vs = VertexShader(kVertexSource);
  GRD_PixelShader* ps = PixelShader(kPixelSource);
  GRD_PixelShader* missing = PixelShader(nullptr);

  // One target: the default pixel shader for one target, the given vertex
  // shader kept.
  Driver().SetShaders(vs, missing);
  // Passing null for the vertex output asks for the pixel default alone. The pointer is not added
  // to mo_Objects, so the fixture does not release it.
  GRD_PixelShader* default1 = nullptr;
  Driver().GetDefaultShaders(nullptr, &default1, 1);
  ASSERT_NE(default1, nullptr);
  ASSERT_TRUE(default1->b_IsCompiled());
  EXPECT_EQ(Driver().t_GetShadow().po_PixelShader, default1->po_GetShader());
  EXPECT_EQ(Driver().t_GetShadow().po_VertexShader, vs->po_GetShader());

  // Two targets: the default for two targets, another permutation; the draw
  // sees it.
  ASSERT_EQ(Driver().SetColorBuffer(1, Target(), 0, 0), 1u);
  Driver().SetShaders(vs, missing);
  GRD_PixelShader* default2 = nullptr;
  // The arguments are the same as in the first request. The different result comes from the second
  // colour buffer bound above, so the target count is taken from the driver's current targets and
  // not from the caller.
  Driver().GetDefaultShaders(nullptr, &default2, 1);
  ASSERT_NE(default2, default1);
  EXPECT_EQ(Trace().last(Op::SetPixelShader)->ints[0], IdOf(default2->po_GetShader()));
  // Three vertices of four floats, 16 bytes each. Their w is 0, which does not matter here because
  // the test reads the draw record and not a rendered image.
  static const f32 kTriangle[3][4] = {{-1, -1, 0, 0}, {1, -1, 0, 0}, {0, 1, 0, 0}};
  Driver().DrawPrimitiveUP(0, 1, kTriangle, 16);
  const gfx::DrawRecord draw = LastDraw();
  EXPECT_FALSE(draw.skipped);
  // The fallback is decided per stage: the compiled vertex shader reaches the draw while the
  // uncompiled pixel shader is replaced.
  EXPECT_EQ(draw.vertexShader, IdOf(vs->po_GetShader()));
  EXPECT_EQ(draw.pixelShader, IdOf(default2->po_GetShader()));

  // The same pair again sends nothing; a compiled pair replaces nothing.
  u32 seq = Trace().nextSeq();
  // The cache must recognise the pair although the pixel shader that was sent is the default and
  // not the object passed in. Otherwise every repeated fallback would be sent again.
  Driver().SetShaders(vs, missing);
  EXPECT_TRUE(Since(seq, Op::SetPixelShader).empty());
  EXPECT_TRUE(Since(seq, Op::SetVertexShader).empty());
  Driver().SetShaderPair(vs, ps);
  EXPECT_EQ(Trace().last(Op::SetPixelShader)->ints[0], IdOf(ps->po_GetShader()));
}

TEST_F(ShaderDrawTest, PairsResolveAgainFromTheirRecordedKey) {
  ASSERT_EQ(Create(grdtest::WindowedSettings(), gfxtest::RecordingConfig(), ZEM_SHADERS_DIR), 1u);
  const GRD_FX_HANDLE system("system\\system.fx");
  const GRD_TECH_HANDLE clear(system, "tech_ClearColorBuffer");
  ASSERT_TRUE(system.b_IsValid());
  ASSERT_TRUE(clear.b_IsValid());
  GRD_Shader pair;
  // The return value tells whether the pair was new. The second call uses the same effect,
  // technique and index but the macros for two targets, so it returns 0 and the later macros are
  // the ones that count.
  EXPECT_EQ(pair.Init(system, clear, 0, GRD_u32_MRTMacros(system, 1)), 1u);  // a new pair
  EXPECT_EQ(pair.Init(system, clear, 0, GRD_u32_MRTMacros(system, 2)), 0u);  // its record overwritten
  EXPECT_TRUE(pair.b_IsResolved());
  GRD_VertexShader* vs = pair.po_GetVertexShader();
  GRD_PixelShader* ps = pair.po_GetPixelShader();
  ASSERT_TRUE(vs != nullptr && vs->b_IsCompiled() && ps != nullptr && ps->b_IsCompiled());
  // The mask from the second Init shows which of the two permutations the pair now holds.
  EXPECT_EQ(ps->mt_Key.u32_PixelMask, GRD_u32_MRTMacros(system, 2));
  // Invalidating leaves the pair to be resolved on its next use. SetShader does that from the
  // recorded key, and arriving at the same pixel shader object shows that the key still carries
  // the two-target macros.
  pair.Invalidate();
  Driver().SetShader(&pair);
  EXPECT_TRUE(pair.b_IsResolved());
  EXPECT_EQ(pair.po_GetPixelShader(), ps);
  EXPECT_EQ(Driver().t_GetShadow().po_PixelShader, ps->po_GetShader());
  // A pair the database never saw stays as it is.
  GRD_Shader unknown;
  // This pair never went through Init, so there is no recorded key to resolve from. RefreshShader
  // must leave it unresolved with a null vertex shader instead of giving it some other pair.
  unknown.Invalidate();
  Driver().RefreshShader(&unknown);
  EXPECT_FALSE(unknown.b_IsResolved());
  EXPECT_EQ(unknown.po_GetVertexShader(), nullptr);
}

TEST_F(ShaderDrawTest, TopologyCodesMapToPrimitiveTypes) {
  ASSERT_EQ(Create(), 1u);
  Driver().BeginScene();
  Driver().SetShaders(VertexShader(kVertexSource), PixelShader(kPixelSource));
  // Zeroed positions are enough, since only the recorded primitive type is compared.
  static const f32 kVertices[8][4] = {};
  // The codes are the driver's own numbering and not gfx::Prim values. Codes 0, 2, 6 and 8 all end
  // up as triangle lists, while 1, 3, 4, 5 and 7 each have a different type.
  const struct {
    u32 code;
    gfx::Prim primitive;
  } cases[] = {{0, gfx::Prim::TriangleList},  {1, gfx::Prim::LineList},      {2, gfx::Prim::TriangleList},
               {3, gfx::Prim::PointList},     {4, gfx::Prim::TriangleStrip}, {5, gfx::Prim::LineStrip},
               {6, gfx::Prim::TriangleList},  {7, gfx::Prim::TriangleFan},   {8, gfx::Prim::TriangleList}};
  for (const auto& c : cases) {
    Driver().DrawPrimitiveUP(c.code, 1, kVertices, 16);
    // The code is streamed into the message because a failure inside the loop would not otherwise
    // show which case it was.
    EXPECT_EQ(LastDraw().primitive, c.primitive) << c.code;
  }
  // DrawPrimitive maps the same way.
  GRD_VertexBuffer* vb = Buffer(8 * 16);
  Driver().SetStreamSource(0, vb, 16, 0);
  // A fan of two triangles uses four vertices, well within the eight that the buffer holds.
  Driver().DrawPrimitive(7, 0, 2);
  const gfx::DrawRecord draw = LastDraw();
  EXPECT_EQ(draw.op, Op::DrawPrimitive);
  EXPECT_EQ(draw.primitive, gfx::Prim::TriangleFan);
  EXPECT_EQ(draw.primitiveCount, 2u);
}

TEST_F(ShaderDrawTest, StreamsAreSentOnlyWhenTheyChange) {
  ASSERT_EQ(Create(), 1u);
  Driver().BeginScene();
  Driver().SetShaders(VertexShader(kVertexSource), PixelShader(kPixelSource));
  GRD_VertexBuffer* vb = Buffer(256);
  u32 seq = Trace().nextSeq();
  // The first call binds the buffer, the second is identical and is dropped, and the third differs
  // only in its offset of 32. That makes two device calls, and the offset must therefore be part
  // of the comparison.
  Driver().SetStreamSource(1, vb, 16, 0);
  Driver().SetStreamSource(1, vb, 16, 0);
  Driver().SetStreamSource(1, vb, 16, 32);
  auto sent = Since(seq, Op::SetStreamSource);
  // An ASSERT, because the lines below index the second event.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].ints[1], IdOf(vb->po_GetBuffer()));
  EXPECT_EQ(sent[1].ints[2], 32);  // offset
  EXPECT_EQ(sent[1].ints[3], 16);  // stride
  // Unbinding sends null, 0, 0.
  Driver().SetStreamSource(1, nullptr, 16, 32);
  EXPECT_EQ(Trace().last(Op::SetStreamSource)->ints[1], 0);
  EXPECT_EQ(Trace().last(Op::SetStreamSource)->ints[3], 0);

  // Drawing from memory unbinds stream 0: binding its buffer again is sent.
  Driver().SetStreamSource(0, vb, 16, 0);
  static const f32 kTriangle[3][4] = {};
  // The device clears stream 0 when it draws from user memory, so the cached binding no longer
  // matches it. If the driver kept that entry, the SetStreamSource below would be dropped as a
  // repeat and the next DrawPrimitive would have no vertices.
  Driver().DrawPrimitiveUP(0, 1, kTriangle, 16);
  seq = Trace().nextSeq();
  Driver().SetStreamSource(0, vb, 16, 0);
  EXPECT_EQ(Since(seq, Op::SetStreamSource).size(), 1u);
  Driver().DrawPrimitive(0, 0, 1);
  EXPECT_EQ(LastDraw().streams[0].buffer, IdOf(vb->po_GetBuffer()));
}

TEST_F(ShaderDrawTest, InstancingSetsStreamFrequencies) {
  ASSERT_EQ(Create(), 1u);
  Driver().BeginScene();
  GRD_VertexBuffer* instances = Buffer(1024);
  // Three geometry streams occupy streams 0 to 2, so the instance buffer is bound to stream 3.
  // Five instances of 32 bytes from offset 64 end at byte 224, inside the 1024-byte buffer.
  GRD_tt_Instancing record;
  record.u32_InstanceCount = 5;
  record.u32_GeometryStreams = 3;
  record.u32_Stride = 32;
  record.u32_Offset = 64;
  record.po_Buffer = instances;
  u32 seq = Trace().nextSeq();
  Driver().SetInstancing(record);
  const auto bound = Since(seq, Op::SetStreamSource);
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound[0].ints[0], 3);
  EXPECT_EQ(bound[0].ints[1], IdOf(instances->po_GetBuffer()));
  EXPECT_EQ(bound[0].ints[2], 64);
  EXPECT_EQ(bound[0].ints[3], 32);
  std::vector<std::pair<i64, i64>> frequencies;
  for (const gfx::TraceEvent& e : Since(seq, Op::SetStreamSourceFreq)) frequencies.emplace_back(e.ints[0], e.ints[1]);
  // Sorted by stream number so that the test does not depend on the order in which the frequencies
  // are sent.
  std::sort(frequencies.begin(), frequencies.end());
  // The geometry streams carry the instance count in their low bits, 5 here, and the instance
  // stream carries 1. The high bits tell the two kinds of stream apart.
  const std::vector<std::pair<i64, i64>> expected = {
      {0, 0x40000005}, {1, 0x40000005}, {2, 0x40000005}, {3, 0x80000001}};
  EXPECT_EQ(frequencies, expected);
  EXPECT_EQ(Driver().t_GetInstancing().u32_InstanceCount, 5u);

  // The full-screen quad ends instancing first: every stream back to 1.
  seq = Trace().nextSeq();
  Driver().DrawFullScreenQuad();
  const auto reset = Since(seq, Op::SetStreamSourceFreq);
  // The reset covers 16 streams although instancing touched four. A stream left with an old
  // frequency would affect later draws that know nothing of instancing.
  ASSERT_EQ(reset.size(), 16u);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(reset[i].ints[1], 1) << i;
  EXPECT_EQ(Driver().t_GetInstancing().u32_InstanceCount, 0u);
}

TEST_F(ShaderDrawTest, ConstantCachesSendOnlyChangedBlocks) {
  ASSERT_EQ(Create(), 1u);
  // Default states fill every cached register with 0xCACACACA.
  for (u32 i : {0u, 255u}) EXPECT_EQ(std::bit_cast<u32>(Driver().pf32_GetVertexConstant(i)[3]), 0xCACACACAu);
  // Registers 0 and 223 are the two ends of the pixel range, as 0 and 255 are for the vertex
  // range. The values are compared as bits because the fill is a pattern, not a meaningful float.
  for (u32 i : {0u, 223u}) EXPECT_EQ(std::bit_cast<u32>(Driver().pf32_GetPixelConstant(i)[0]), 0xCACACACAu);

  f32 data[9][4] = {};
  for (u32 i = 0; i < 9; ++i) data[i][0] = static_cast<f32>(i);
  u32 seq = Trace().nextSeq();
  // Blocks hold up to eight registers and are counted from the start register of the call, not
  // from a multiple of eight. Nine registers from 10 therefore split into 10-17 and 18.
  Driver().SetVertexShaderConstantF(10, &data[0][0], 9);
  auto sent = Since(seq, Op::SetVertexShaderConstantF);
  ASSERT_EQ(sent.size(), 2u);  // registers 10-17, then 18
  EXPECT_EQ(sent[0].ints[0], 10);
  EXPECT_EQ(sent[0].ints[1], 8);
  EXPECT_EQ(sent[1].ints[0], 18);
  EXPECT_EQ(sent[1].ints[1], 1);
  seq = Trace().nextSeq();
  Driver().SetVertexShaderConstantF(10, &data[0][0], 9);
  EXPECT_TRUE(Since(seq, Op::SetVertexShaderConstantF).empty());
  // Row 8 lands in register 10 + 8 = 18, so only the second block differs. The sequence mark is
  // still the one from before the repeated call, which sent nothing, so the count below belongs to
  // this change.
  data[8][2] = 5.0f;
  Driver().SetVertexShaderConstantF(10, &data[0][0], 9);
  sent = Since(seq, Op::SetVertexShaderConstantF);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ints[0], 18);
  EXPECT_EQ(sent[0].ints[1], 1);

  // Booleans alike; ranges past the registers are refused.
  seq = Trace().nextSeq();
  const i32 on = 1;
  // Register 15 is the last boolean, so the first call is sent, the second is a repeat and the
  // third is out of range.
  Driver().SetPixelShaderConstantB(15, &on, 1);
  Driver().SetPixelShaderConstantB(15, &on, 1);
  Driver().SetPixelShaderConstantB(16, &on, 1);
  // Registers 220 to 227 run past 223. The whole call is refused; the four registers that would
  // fit are not sent either.
  Driver().SetPixelShaderConstantF(220, &data[0][0], 8);
  EXPECT_EQ(Since(seq, Op::SetPixelShaderConstantB).size(), 1u);
  EXPECT_TRUE(Since(seq, Op::SetPixelShaderConstantF).empty());

  // The next default states make every register go out again.
  Driver().SetDefaultStates();
  seq = Trace().nextSeq();
  Driver().SetVertexShaderConstantF(10, &data[0][0], 9);
  EXPECT_EQ(Since(seq, Op::SetVertexShaderConstantF).size(), 2u);
}

TEST_F(ShaderDrawTest, ConstantBuffersLeaveTheRegistryWithTheirLastReference) {
  ASSERT_EQ(Create(), 1u);
  GRD_ConstantFBuffer* buffer = GRD_ConstantFBuffer::po_Create(4);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->mu16_Flags, 0xC004);
  EXPECT_EQ(buffer->mu32_Id, 0u);
  EXPECT_EQ(buffer->mu16_RefCount, 1);
  // A buffer without registers is not created, so callers get null for a count of zero.
  EXPECT_EQ(GRD_ConstantFBuffer::po_Create(0), nullptr);
  ASSERT_EQ(buffer->b_Register(77), 1u);
  EXPECT_EQ(GRD_po_FindConstantBuffer(77), buffer);
  EXPECT_EQ(buffer->mu16_Flags & GRD_ConstantFBuffer::kFlag_Unregistered, 0);
  GRD_ConstantFBuffer* other = GRD_ConstantFBuffer::po_Create(1);
  // A refused registration does not disturb the holder of the id. The second buffer keeps its own
  // reference, which still has to be released.
  EXPECT_EQ(other->b_Register(77), 0u);  // the id is taken
  other->Release();
  // Takes the count to 2 and back to 1, which must not remove the entry: only the last release may
  // do that.
  buffer->AddRef();
  buffer->Release();
  EXPECT_EQ(GRD_po_FindConstantBuffer(77), buffer);
  // Neither the registry nor the lookups above hold a reference, so this release is the last one.
  // The pointer must not be used afterwards; the check below goes by id.
  buffer->Release();
  EXPECT_EQ(GRD_po_FindConstantBuffer(77), nullptr);
}

}  // namespace
