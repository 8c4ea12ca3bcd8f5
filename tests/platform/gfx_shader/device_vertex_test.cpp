// The device runs the bound vertex shader over a draw's vertices through the
// interpreter; the draw record shows what it gave.

#include <array>
#include <cstring>

#include "platform/gfx/gfx_test_support.h"
#include "shader_test_support.h"

namespace {

using gfx::Ok;

// Draws through the device with compiled vertex shaders and compares the shaded vertices in the
// draw record with values worked out in C++. The fixture turns shader text into device shaders; a
// test then binds them with a declaration and vertex data, draws between BeginScene and EndScene,
// and reads the record from Trace(). The comparisons have no tolerance, so Transform and the
// matrix product must round in the same order as the shader. Shaders and declarations are released
// right after they are set, which leaves the device's own reference to keep them for the draw.
class ShaderDevice : public gfxtest::DeviceTest {
 protected:
  // The caller owns one reference to the returned shader and releases it once it is set. The
  // checks are EXPECT because ASSERT cannot be used in a function that returns a value; a failure
  // here does not end the test.
  gfx::VertexShader* CompileVertex(const std::string& text, const char* entry, gfx::x::Include* include = nullptr) {
    const shadertest::Compiled c = shadertest::Compile(text, entry, "vs_3_0", nullptr, include, 0x8010);
    EXPECT_TRUE(c.ok) << c.messages;
    gfx::VertexShader* shader = nullptr;
    EXPECT_EQ(mpo_Device->CreateVertexShader(c.tokens.data(), &shader), Ok);
    return shader;
  }

  // The tests read only vertex outputs, so a constant colour will do. A failed ASSERT leaves this
  // function but not the test that called it.
  void BindFlatPixelShader() {
    const shadertest::Compiled c = shadertest::Compile("float4 PS() : COLOR { return 1; }", "PS", "ps_3_0");
    ASSERT_TRUE(c.ok) << c.messages;
    gfx::PixelShader* shader = nullptr;
    ASSERT_EQ(mpo_Device->CreatePixelShader(c.tokens.data(), &shader), Ok);
    ASSERT_EQ(mpo_Device->SetPixelShader(shader), Ok);
    shader->Release();
  }
};

using Matrix = std::array<std::array<f32, 4>, 4>;

// Row vector times matrix, products summed from the first on (as dp4 does).
std::array<f32, 4> Transform(const std::array<f32, 4>& v, const Matrix& m) {
  std::array<f32, 4> r{};
  for (u32 c = 0; c < 4; ++c) {
    // The sum is grouped as ((x + y) + z) + w, starting from the first product. Another grouping
    // could round differently and break the exact comparison.
    f32 s = v[0] * m[0][c];
    for (u32 k = 1; k < 4; ++k) s = s + v[k] * m[k][c];
    r[c] = s;
  }
  return r;
}

// Uploads M transposed, as the engine does, into four registers.
void Upload(gfx::Device* device, u32 first, const Matrix& m) {
  // Column c of m goes to register first + c, which is what a dp4 per output component reads. For
  // worldView, register 90 gets column 0, (1, 0, 0, 0.5).
  f32 t[4][4];
  for (u32 r = 0; r < 4; ++r)
    for (u32 c = 0; c < 4; ++c) t[c][r] = m[r][c];
  // The 4 counts registers of four floats, not single floats.
  ASSERT_EQ(device->SetVertexShaderConstantF(first, &t[0][0], 4), Ok);
}

TEST_F(ShaderDevice, VertexShaderGivenC90ToC97OutputsTheExpectedClipPosition) {
  shadertools::MemoryInclude include = shadertest::ShaderFolder();
  const std::string text = R"(
    #include "system/registers.fxh"
    float4x4 WorldView : register(REG_VS_WORLDVIEW);
    float4x4 WorldViewProjection : register(REG_VS_WORLDVIEWPROJ);
    struct Out { float4 position : POSITION; float4 view : TEXCOORD0; float2 uv : TEXCOORD1; };
    Out VS(float3 position : POSITION, float2 uv : TEXCOORD0) {
      Out o;
      o.position = mul(float4(position, 1), WorldViewProjection);
      o.view = mul(float4(position, 1), WorldView);
      o.uv = uv;
      return o;
    })";
  gfx::VertexShader* vs = CompileVertex(text, "VS", &include);
  ASSERT_NE(vs, nullptr);
  ASSERT_EQ(mpo_Device->SetVertexShader(vs), Ok);
  vs->Release();
  BindFlatPixelShader();
  // The texture coordinate starts at byte 12, after three floats of position, and ends at 20. That
  // is the size of one row of vertices, passed as the stride of the draw.
  const gfx::VertexElement elements[] = {{0, 0, gfx::DeclType::Float3, 0, gfx::DeclUsage::Position, 0},
                                         {0, 12, gfx::DeclType::Float2, 0, gfx::DeclUsage::TexCoord, 0},
                                         gfx::kDeclEnd};
  gfx::VertexDeclaration* declaration = nullptr;
  ASSERT_EQ(mpo_Device->CreateVertexDeclaration(elements, &declaration), Ok);
  ASSERT_EQ(mpo_Device->SetVertexDeclaration(declaration), Ok);
  declaration->Release();
  // World-view: a translation; projection: a perspective with a scale.
  const Matrix worldView = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, -1.25f, 4, 1}}};
  // The 1 at the end of the third row copies view z into clip w. The first vertex, at the origin,
  // has view position (0.5, -1.25, 4, 1) and so clip x 0.75, y -2.5 and w 4.
  const Matrix projection = {{{1.5f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1.01f, 1}, {0, 0, -0.101f, 0}}};
  // Vectors are rows, so world-view stands on the left and is applied first.
  Matrix wvp{};
  for (u32 r = 0; r < 4; ++r)
    for (u32 c = 0; c < 4; ++c) {
      f32 s = worldView[r][0] * projection[0][c];
      for (u32 k = 1; k < 4; ++k) s = s + worldView[r][k] * projection[k][c];
      wvp[r][c] = s;
    }
  // Each matrix takes four registers, so the two uploads fill c90 to c93 and c94 to c97 without
  // overlap.
  Upload(mpo_Device, 90, worldView);
  Upload(mpo_Device, 94, wvp);
  const f32 vertices[3][5] = {{0, 0, 0, 0.25f, 0.5f}, {1, 2, 3, 1, 0}, {-4.5f, 0.125f, 7, 0, 1}};
  ASSERT_EQ(mpo_Device->BeginScene(), Ok);
  ASSERT_EQ(mpo_Device->DrawPrimitiveUP(gfx::Prim::TriangleList, 1, vertices, sizeof vertices[0]), Ok);
  ASSERT_EQ(mpo_Device->EndScene(), Ok);
  const std::vector<gfx::DrawRecord> draws = Trace().draws();
  ASSERT_EQ(draws.size(), 1u);
  const gfx::ShadedVertices& shaded = draws[0].shaded;
  ASSERT_EQ(shaded.vertexCount, 3u);
  for (u32 v = 0; v < 3; ++v) {
    const std::array<f32, 4> p = {vertices[v][0], vertices[v][1], vertices[v][2], 1.0f};
    const std::array<f32, 4> clip = Transform(p, wvp);
    const std::array<f32, 4> view = Transform(p, worldView);
    const f32* position = shaded.find(v, gfx::DeclUsage::Position, 0);
    // The shader sends the view position out as TEXCOORD0 and moves uv, which came in as
    // TEXCOORD0, to TEXCOORD1.
    const f32* viewOut = shaded.find(v, gfx::DeclUsage::TexCoord, 0);
    const f32* uv = shaded.find(v, gfx::DeclUsage::TexCoord, 1);
    ASSERT_TRUE(position && viewOut && uv);
    for (u32 c = 0; c < 4; ++c) {
      EXPECT_EQ(position[c], clip[c]) << "vertex " << v << " component " << c;
      EXPECT_EQ(viewOut[c], view[c]) << "vertex " << v << " component " << c;
    }
    EXPECT_EQ(uv[0], vertices[v][3]);
    EXPECT_EQ(uv[1], vertices[v][4]);
  }
}

// The indices name each vertex twice: every slot of every instance still
// gets its own vertex's outputs with its own instance's offset.
TEST_F(ShaderDevice, IndexedInstancedDrawsShadeEveryIndexOfEveryInstance) {
  gfx::VertexShader* vs = CompileVertex(R"(
    float4 VS(float4 p : POSITION, float4 offset : TEXCOORD1) : POSITION { return p + offset; })", "VS");
  ASSERT_EQ(mpo_Device->SetVertexShader(vs), Ok);
  vs->Release();
  BindFlatPixelShader();
  gfx::VertexDeclaration* declaration = PositionDeclaration(1);
  ASSERT_EQ(mpo_Device->SetVertexDeclaration(declaration), Ok);
  declaration->Release();
  const f32 positions[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  const f32 offsets[2][4] = {{10, 0, 0, 0}, {20, 0, 0, 0}};
  // Two triangles over three vertices: slots 0 to 5 of an instance read vertices 2, 0, 1, 1, 0, 2.
  const u16 indices[6] = {2, 0, 1, 1, 0, 2};
  gfx::VertexBuffer* geometry = nullptr;
  gfx::VertexBuffer* instances = nullptr;
  gfx::IndexBuffer* index = nullptr;
  ASSERT_EQ(mpo_Device->CreateVertexBuffer(sizeof positions, 0, 0, gfx::Pool::Managed, &geometry, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateVertexBuffer(sizeof offsets, 0, 0, gfx::Pool::Managed, &instances, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateIndexBuffer(sizeof indices, 0, gfx::Format::Index16, gfx::Pool::Managed, &index, nullptr),
            Ok);
  void* p = nullptr;
  ASSERT_EQ(geometry->Lock(0, 0, &p, 0), Ok);
  std::memcpy(p, positions, sizeof positions);
  ASSERT_EQ(geometry->Unlock(), Ok);
  ASSERT_EQ(instances->Lock(0, 0, &p, 0), Ok);
  std::memcpy(p, offsets, sizeof offsets);
  ASSERT_EQ(instances->Unlock(), Ok);
  ASSERT_EQ(index->Lock(0, 0, &p, 0), Ok);
  std::memcpy(p, indices, sizeof indices);
  ASSERT_EQ(index->Unlock(), Ok);
  ASSERT_EQ(mpo_Device->SetStreamSource(0, geometry, 0, 16), Ok);
  ASSERT_EQ(mpo_Device->SetStreamSource(1, instances, 0, 16), Ok);
  // The 2 is the number of instances to draw from the indexed stream. The 1 on the other stream
  // moves it on by one offset per instance.
  ASSERT_EQ(mpo_Device->SetStreamSourceFreq(0, gfx::StreamFreq::IndexedData | 2), Ok);
  ASSERT_EQ(mpo_Device->SetStreamSourceFreq(1, gfx::StreamFreq::InstanceData | 1), Ok);
  ASSERT_EQ(mpo_Device->SetIndices(index), Ok);
  ASSERT_EQ(mpo_Device->BeginScene(), Ok);
  // Two triangles of three indices for each of two instances make the 12 shaded vertices expected
  // below.
  ASSERT_EQ(mpo_Device->DrawIndexedPrimitive(gfx::Prim::TriangleList, 0, 0, 3, 0, 2), Ok);
  ASSERT_EQ(mpo_Device->EndScene(), Ok);
  const std::vector<gfx::DrawRecord> draws = Trace().draws();
  const gfx::ShadedVertices& shaded = draws.back().shaded;
  ASSERT_EQ(shaded.vertexCount, 12u);
  for (u32 n = 0; n < 12; ++n) {
    const f32* out = shaded.find(n, gfx::DeclUsage::Position, 0);
    ASSERT_NE(out, nullptr);
    // Slot n belongs to index n % 6 and instance n / 6. For n = 7, index 1 names vertex 0 and
    // instance 1 adds 20, so x is 1 + 20 = 21.
    const f32* want = positions[indices[n % 6]];
    EXPECT_EQ(out[0], want[0] + offsets[n / 6][0]) << n;
    EXPECT_EQ(out[1], want[1]) << n;
    EXPECT_EQ(out[2], want[2]) << n;
  }
  // The bindings hold references of their own; clearing them first lets the releases below give up
  // the last ones.
  ASSERT_EQ(mpo_Device->SetStreamSource(0, nullptr, 0, 0), Ok);
  ASSERT_EQ(mpo_Device->SetStreamSource(1, nullptr, 0, 0), Ok);
  ASSERT_EQ(mpo_Device->SetIndices(nullptr), Ok);
  geometry->Release();
  instances->Release();
  index->Release();
}

}  // namespace
