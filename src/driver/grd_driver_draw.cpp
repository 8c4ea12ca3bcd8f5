// Shaders made current, vertex streams and instancing, draws and the cached
// shader-constant setters.
#include <cstring>

#include "driver/grd_driver.h"
#include "driver/grd_resource.h"
#include "driver/grd_shader.h"
#include "driver/grd_shader_database.h"

namespace {

// Sits between the engine and the device and drops redundant calls: shaders, streams, indices and
// constants are compared with what the driver last sent and go out only when they differ.
// SetShader and SetTechnique both end in SetShaders, which falls back to the default shaders.
// State is set first and a draw call then passes straight to the device. The Forget methods clear
// the remembered pointers as well as the device binding, so a freed buffer or shader can't be
// mistaken for one still bound.
gfx::Prim PrimitiveOf(u32 topology) {
  switch (topology) {
    case 1: return gfx::Prim::LineList;
    case 3: return gfx::Prim::PointList;
    case 4: return gfx::Prim::TriangleStrip;
    case 5: return gfx::Prim::LineStrip;
    case 7: return gfx::Prim::TriangleFan;
    // Values without a case, such as 2 and 6, are drawn as triangle lists.
    default: return gfx::Prim::TriangleList;
  }
}

// Registers compared and sent as one block.
constexpr u32 kConstantBlock = 8;

// Sends the blocks of `count` registers of `width` elements that differ from
// the cache and copies them into it. False when the range leaves the cache.
template <class T, class Send>
bool SendChangedBlocks(T* cache, u32 registers, u32 width, u32 first, const T* data, u32 count, Send send) {
  // Testing count against registers - first avoids the wrap that first + count could have. A count
  // of 0 passes and sends nothing. The setters below ignore the result, so a bad range is dropped
  // whole, without a partial update.
  if (data == nullptr || first >= registers || count > registers - first) return false;
  for (u32 done = 0; done < count; done += kConstantBlock) {
    // Blocks start at first, not at multiples of eight: first 10 with count 20 gives 10 to 17, 18
    // to 25 and a last block of four, 26 to 29.
    const u32 n = count - done < kConstantBlock ? count - done : kConstantBlock;
    T* cached = cache + static_cast<size_t>(first + done) * width;
    const T* given = data + static_cast<size_t>(done) * width;
    const size_t bytes = static_cast<size_t>(n) * width * sizeof(T);
    // The comparison is by bytes, so 0.0 and -0.0 count as different. One changed register resends
    // its whole block.
    if (std::memcmp(cached, given, bytes) == 0) continue;
    send(first + done, given, n);
    std::memcpy(cached, given, bytes);
  }
  return true;
}

}  // namespace

// ---- Shaders ----

gfx::VertexShader* GRD_Driver::CreateVertexShader(const u32* code, u32* size) {
  gfx::VertexShader* shader = nullptr;
  if (code == nullptr || gfx::Failed(mpo_Device->CreateVertexShader(code, &shader))) return nullptr;
  u32 bytes = 0;
  // With a null destination GetFunction only reports the size of the code in bytes.
  shader->GetFunction(nullptr, &bytes);
  if (size != nullptr) *size = bytes;
  return shader;
}

gfx::PixelShader* GRD_Driver::CreatePixelShader(const u32* code, u32* size) {
  gfx::PixelShader* shader = nullptr;
  if (code == nullptr || gfx::Failed(mpo_Device->CreatePixelShader(code, &shader))) return nullptr;
  u32 bytes = 0;
  shader->GetFunction(nullptr, &bytes);
  if (size != nullptr) *size = bytes;
  return shader;
}

void GRD_Driver::SetShaders(GRD_VertexShader* vertexShader, GRD_PixelShader* pixelShader) {
  // One missing or uncompiled shader sends both pointers through GetDefaultShaders, so a usable
  // partner is not simply kept beside a fallback.
  if (vertexShader == nullptr || !vertexShader->b_IsCompiled() || pixelShader == nullptr || !pixelShader->b_IsCompiled())
    GetDefaultShaders(&vertexShader, &pixelShader, 0);
  gfx::VertexShader* vs = vertexShader != nullptr ? vertexShader->po_GetShader() : nullptr;
  gfx::PixelShader* ps = pixelShader != nullptr ? pixelShader->po_GetShader() : nullptr;
  // The shadow holds device shaders, not wrappers, so two wrappers around one device shader cause
  // a single call.
  if (vs != mt_Shadow.po_VertexShader) {
    mpo_Device->SetVertexShader(vs);
    mt_Shadow.po_VertexShader = vs;
  }
  if (ps != mt_Shadow.po_PixelShader) {
    mpo_Device->SetPixelShader(ps);
    mt_Shadow.po_PixelShader = ps;
  }
}

void GRD_Driver::RefreshShader(GRD_Shader* pair) {
  GRD_ShaderKey key;
  // Init runs only for a pair that is not yet resolved and whose key the database knows; otherwise
  // the pair stays as it is and a later call can try again.
  if (pair == nullptr || pair->b_IsResolved() || mpo_ShaderDatabase == nullptr ||
      !mpo_ShaderDatabase->b_GetMappedKey(pair, &key))
    return;
  pair->Init(GRD_FX_HANDLE(key.u8_Effect), GRD_TECH_HANDLE(key.u8_Technique), key.u32_VertexMask, key.u32_PixelMask);
}

void GRD_Driver::SetTechnique(const GRD_FX_HANDLE& effect, const GRD_TECH_HANDLE& technique, u32 vertexMask,
                              u32 pixelMask) {
  GRD_ShaderKey key;
  key.u8_Effect = effect.mu8_Index;
  key.u8_Technique = technique.mu8_Index;
  key.u32_VertexMask = vertexMask;
  key.u32_PixelMask = pixelMask;
  GRD_VertexShader* vs = nullptr;
  GRD_PixelShader* ps = nullptr;
  // Without a database both pointers stay null, and SetShaders then asks for the default shaders.
  if (mpo_ShaderDatabase != nullptr) mpo_ShaderDatabase->GetShaders(key, &vs, &ps);
  SetShaders(vs, ps);
}

void GRD_Driver::ForgetShaders() {
  mpo_Device->SetVertexShader(nullptr);
  mpo_Device->SetPixelShader(nullptr);
  mt_Shadow.po_VertexShader = nullptr;
  mt_Shadow.po_PixelShader = nullptr;
}

void GRD_Driver::SetShader(GRD_Shader* pair) {
  RefreshShader(pair);
  SetShaders(pair->po_GetVertexShader(), pair->po_GetPixelShader());
}

// ---- Streams and instancing ----

void GRD_Driver::SetStreamSource(u32 stream, GRD_VertexBuffer* buffer, u32 stride, u32 offset) {
  if (stream >= gfx::kStreamCount) return;
  GRD_tt_StateShadow::Stream& held = mt_Shadow.at_Streams[stream];
  // Clearing both values makes every unbinding look the same, so a second one with another stride
  // is not sent.
  if (buffer == nullptr) stride = offset = 0;
  if (held.po_Buffer == buffer && held.u32_Stride == stride && held.u32_Offset == offset) return;
  mpo_Device->SetStreamSource(stream, buffer != nullptr ? buffer->po_GetBuffer() : nullptr, offset, stride);
  held.po_Buffer = buffer;
  held.u32_Stride = stride;
  held.u32_Offset = offset;
}

void GRD_Driver::ForgetVertexBuffer(const GRD_Resource* buffer) {
  for (GRD_tt_StateShadow::Stream& s : mt_Shadow.at_Streams)
    if (s.po_Buffer != nullptr && static_cast<const GRD_Resource*>(s.po_Buffer) == buffer) {
      // The device must not keep drawing from a buffer that is going away.
      mpo_Device->SetStreamSource(static_cast<u32>(&s - mt_Shadow.at_Streams), nullptr, 0, 0);
      s = GRD_tt_StateShadow::Stream();
    }
  // The instancing record keeps its own copy of the pointer, which clearing the stream slots
  // doesn't reach.
  if (mt_Instancing.po_Buffer != nullptr && static_cast<const GRD_Resource*>(mt_Instancing.po_Buffer) == buffer)
    mt_Instancing.po_Buffer = nullptr;
}

void GRD_Driver::SetInstancing(const GRD_tt_Instancing& instancing) {
  mt_Instancing = instancing;
  const u32 n = instancing.u32_GeometryStreams;
  if (n >= gfx::kStreamCount) return;
  SetStreamSource(n, instancing.po_Buffer, instancing.u32_Stride, instancing.u32_Offset);
  // The instance stream follows the geometry streams and advances once per instance. With one
  // geometry stream and 50 instances, stream 1 gets InstanceData | 1 and stream 0 gets IndexedData
  // | 50. Frequencies are not shadowed and go out on each call.
  mpo_Device->SetStreamSourceFreq(n, gfx::StreamFreq::InstanceData | 1u);
  for (u32 i = 0; i < n; ++i) mpo_Device->SetStreamSourceFreq(i, gfx::StreamFreq::IndexedData | instancing.u32_InstanceCount);
}

// A frequency of 1 is ordinary drawing. The instance buffer stays bound to its stream; only the
// frequencies and the count are reset.
void GRD_Driver::ResetInstancing() {
  for (u32 i = 0; i < gfx::kStreamCount; ++i) mpo_Device->SetStreamSourceFreq(i, 1);
  mt_Instancing.u32_InstanceCount = 0;
}

// ---- Draws ----

void GRD_Driver::DrawPrimitive(u32 topology, u32 firstVertex, u32 primitiveCount) {
  mpo_Device->DrawPrimitive(PrimitiveOf(topology), firstVertex, primitiveCount);
}

void GRD_Driver::DrawPrimitiveUP(u32 topology, u32 primitiveCount, const void* vertices, u32 stride) {
  mpo_Device->DrawPrimitiveUP(PrimitiveOf(topology), primitiveCount, vertices, stride);
  // The device leaves stream 0 unbound after drawing from memory.
  mt_Shadow.at_Streams[0] = GRD_tt_StateShadow::Stream();
}

void GRD_Driver::SetIndices(GRD_IndexBuffer* buffer) {
  // The bound index buffer is remembered in its own member, outside mt_Shadow.
  if (buffer == mpo_BoundIndices) return;
  mpo_BoundIndices = buffer;
  mpo_Device->SetIndices(buffer != nullptr ? buffer->po_GetBuffer() : nullptr);
}

void GRD_Driver::DrawIndexedPrimitive(u32 topology, i32 baseVertex, u32 numVertices, u32 startIndex, u32 primitiveCount) {
  // The lowest vertex index is given as 0, so numVertices must span from baseVertex up to the
  // highest index used.
  mpo_Device->DrawIndexedPrimitive(PrimitiveOf(topology), baseVertex, 0, numVertices, startIndex, primitiveCount);
}

void GRD_Driver::ForgetIndexBuffer(const GRD_Resource* buffer) {
  if (mpo_BoundIndices == nullptr || static_cast<const GRD_Resource*>(mpo_BoundIndices) != buffer) return;
  mpo_Device->SetIndices(nullptr);
  mpo_BoundIndices = nullptr;
}

// ---- Shader constants ----

void GRD_Driver_DX9_PC::FillConstantCaches() {
  // Fills the caches with a pattern that real constants are unlikely to match, so the first set of
  // a block normally goes out. As a float, 0xCACACACA is -6645093.
  std::memset(maf32_VertexF, 0xCA, sizeof maf32_VertexF);
  std::memset(maf32_PixelF, 0xCA, sizeof maf32_PixelF);
  std::memset(mai32_VertexB, 0xCA, sizeof mai32_VertexB);
  std::memset(mai32_PixelB, 0xCA, sizeof mai32_PixelB);
  std::memset(mai32_VertexI, 0xCA, sizeof mai32_VertexI);
  std::memset(mai32_PixelI, 0xCA, sizeof mai32_PixelI);
}

void GRD_Driver::SetVertexShaderConstantF(u32 first, const f32* data, u32 count) {
  SendChangedBlocks(&maf32_VertexF[0][0], kVertexFloatRegisters, 4, first, data, count,
                    [&](u32 start, const f32* d, u32 n) { mpo_Device->SetVertexShaderConstantF(start, d, n); });
}

void GRD_Driver::SetPixelShaderConstantF(u32 first, const f32* data, u32 count) {
  SendChangedBlocks(&maf32_PixelF[0][0], kPixelFloatRegisters, 4, first, data, count,
                    [&](u32 start, const f32* d, u32 n) { mpo_Device->SetPixelShaderConstantF(start, d, n); });
}

void GRD_Driver::SetVertexShaderConstantB(u32 first, const i32* data, u32 count) {
  // A bool register is one i32, hence width 1; float and int registers have four elements.
  SendChangedBlocks(mai32_VertexB, kBoolRegisters, 1, first, data, count,
                    [&](u32 start, const i32* d, u32 n) { mpo_Device->SetVertexShaderConstantB(start, d, n); });
}

void GRD_Driver::SetPixelShaderConstantB(u32 first, const i32* data, u32 count) {
  SendChangedBlocks(mai32_PixelB, kBoolRegisters, 1, first, data, count,
                    [&](u32 start, const i32* d, u32 n) { mpo_Device->SetPixelShaderConstantB(start, d, n); });
}

void GRD_Driver::SetVertexShaderConstantI(u32 first, const i32* data, u32 count) {
  SendChangedBlocks(&mai32_VertexI[0][0], kIntRegisters, 4, first, data, count,
                    [&](u32 start, const i32* d, u32 n) { mpo_Device->SetVertexShaderConstantI(start, d, n); });
}

void GRD_Driver::SetPixelShaderConstantI(u32 first, const i32* data, u32 count) {
  SendChangedBlocks(&mai32_PixelI[0][0], kIntRegisters, 4, first, data, count,
                    [&](u32 start, const i32* d, u32 n) { mpo_Device->SetPixelShaderConstantI(start, d, n); });
}
