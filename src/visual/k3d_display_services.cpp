// Device services of the display: the resources every pass shares (state
// presets, the default texture, the quad format, the render-target, vertex
// format and vertex-buffer managers), screen quads, texture copies through
// the utility effect, stream binding and element draws, the fog
// constants and the set-up of an instance drawn as a sprite.

#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/grd_driver.h"
#include "driver/grd_shader_database.h"
#include "driver/grd_texture.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_display.h"
#include "visual/k3d_render_target.h"
#include "visual/k3d_trace.h"
#include "visual/k3d_visual_instance.h"

namespace {

// Addressing codes of the state descriptors.
constexpr u8 kClamp = 0;
constexpr u8 kWrap = 1;
constexpr u8 kMirror = 2;
constexpr u8 kBorder = 4;

// Fog pixel constants and the fog switch.
constexpr u32 kFogConstant = 218;
constexpr u32 kFogBool = 15;
// Topologies of the driver's draws.
constexpr u32 kTriangleStrip = 4;
constexpr u32 kTriangleFan = 7;
constexpr u32 kTriangleList = 0;
// The screen quads' vertex format: position and one texture coordinate.
constexpr u32 kQuadFormat = K3D_kVF_Pos | K3D_kVF_UV0;
constexpr u32 kDefaultTextureSize = 8;

}  // namespace

// ---- Preset tables

void K3D_S::SamplerPresetDesc(u32 index, GRD_tt_SamplerStateDesc* desc) {
  // The address and filter tables are read with the same index, so they must be edited together:
  // preset 5 is wrap with filter 4, preset 9 is border with filter 2.
  static constexpr u8 kAddress[kSamplerPresets] = {kClamp,  kClamp,  kClamp,  kClamp,  kWrap,   kWrap,  kWrap,
                                                   kBorder, kBorder, kBorder, kMirror, kMirror, kMirror};
  static constexpr u8 kFilter[kSamplerPresets] = {1, 4, 5, 2, 1, 4, 5, 1, 4, 2, 1, 4, 2};
  *desc = GRD_tt_SamplerStateDesc();
  // An index past the table leaves the descriptor as constructed, since it was reset on the line
  // before.
  if (index >= kSamplerPresets) return;
  desc->u8_Filter = kFilter[index];
  desc->au8_Address[0] = desc->au8_Address[1] = desc->au8_Address[2] = kAddress[index];
  desc->u32_BorderColor = 0;
}

bool K3D_S::b_BlendPresetDesc(u32 index, GRD_tt_BlendStateDesc* desc) {
  // {blending on, operation, source, destination}; operation 2 is reverse
  // subtract. Write masks and separate alpha are set below.
  struct Row {
    u8 on, op, src, dst;
  };
  static constexpr Row kRows[29] = {
      {0, 0, 1, 0}, {1, 0, 4, 5}, {1, 0, 1, 5}, {1, 0, 8, 9}, {1, 0, 8, 1},  {1, 0, 1, 1},  {1, 0, 0, 3}, {1, 0, 5, 4},
      {1, 0, 1, 4}, {1, 0, 9, 8}, {1, 0, 9, 1}, {1, 0, 0, 2}, {1, 0, 0, 4},  {1, 0, 0, 5},  {1, 0, 4, 1}, {1, 0, 6, 2},
      {1, 0, 7, 1}, {1, 0, 1, 3}, {1, 0, 4, 5}, {1, 0, 10, 11}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {1, 2, 4, 1},
      {1, 0, 10, 1}, {1, 0, 8, 1}, {0, 0, 1, 0}, {1, 0, 1, 1}, {0, 0, 1, 0}};
  *desc = GRD_tt_BlendStateDesc();
  // The false result lets b_CreateServices skip the slot, so an index without a row here gets no
  // state object.
  if (index >= 29) return false;
  const Row& r = kRows[index];
  desc->SetBlend(r.op, r.src, r.dst);
  desc->SetSeparateAlphaBlend(r.op, r.src, r.dst);
  // This clear must stay before the calls below: preset 18 sets its separate alpha terms after it,
  // so what that call writes into the word is kept.
  desc->au32_Words[0] &= ~(1u << 27);
  desc->SetBlendEnable(r.on);
  // Preset 18 has the colour terms of preset 1 but its own alpha factors, 0 and 1.
  if (index == 18) desc->SetSeparateAlphaBlend(0, 0, 1);
  // Presets 20 to 22 have identical rows with blending off and differ only in their write masks.
  if (index == 20) desc->SetWriteMask(0);
  if (index == 21) desc->SetWriteMask(7);
  if (index == 22) desc->SetWriteMask(8);
  return true;
}

void K3D_S::DepthStencilPresetDesc(u32 depthMode, u32 stencilMode, GRD_tt_DepthStencilStateDesc* desc) {
  static constexpr u8 kCompare[kDepthModes] = {7, 3, 4, 7, 3, 7};
  static constexpr u8 kWrite[kDepthModes] = {0, 0, 0, 1, 1, 1};
  // A depth mode out of range falls back to mode 0. The compare and write tables share the index:
  // modes 1 and 4 both compare with 3, but only mode 4 writes depth.
  const u32 d = depthMode < kDepthModes ? depthMode : 0u;
  *desc = GRD_tt_DepthStencilStateDesc(1, kWrite[d]);
  desc->SetDepthFunc(kCompare[d]);
  // Stencil mode 0 and modes out of range keep the stencil part as constructed. The empty first
  // row of the table below is therefore never read.
  if (stencilMode == 0 || stencilMode >= kStencilModes) return;
  // Pass, depth-fail, compare, read mask, write mask, reference.
  struct Row {
    u8 pass, zfail, cmp, read, write, ref;
  };
  static constexpr Row kStencil[13] = {{},
                                       {2, 0, 7, 0, 255, 0},
                                       {2, 0, 7, 1, 1, 1},
                                       {0, 0, 2, 1, 0, 1},
                                       {2, 0, 7, 0, 2, 0},
                                       {0, 5, 7, 1, 2, 3},
                                       {2, 0, 7, 0, 2, 2},
                                       {2, 0, 7, 0, 3, 3},
                                       {0, 0, 2, 3, 0, 3},
                                       {2, 0, 5, 1, 1, 1},
                                       {0, 6, 7, 255, 255, 255},
                                       {0, 7, 7, 255, 255, 255},
                                       {0, 0, 5, 255, 255, 0}};
  const Row& r = kStencil[stencilMode];
  u32& w0 = desc->au32_Words[0];
  // The mask keeps bits 0, 1 and 12 to 15 of the first word and rewrites the rest. For mode 5 the
  // row {0, 5, 7, 1, 2, 3} adds 0x05000004 here, puts 7 in the low byte of the second word and
  // 0x03020100 above the kept low byte of the third.
  w0 = (w0 & 0xF003u) | 0x4u | (u32{r.pass} << 16) | (0u << 20) | (u32{r.zfail} << 24);
  desc->au32_Words[1] = (desc->au32_Words[1] & ~0xFFu) | r.cmp;
  desc->au32_Words[2] = (desc->au32_Words[2] & 0xFFu) | (u32{r.read} << 8) | (u32{r.write} << 16) | (u32{r.ref} << 24);
}

// ---- Creation

u32 K3D_S::b_CreateServices() {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr) return 0;
  GRD_StateCache& cache = driver->o_GetStateCache();
  for (u32 i = 0; i < kSamplerPresets; ++i) {
    GRD_tt_SamplerStateDesc desc;
    SamplerPresetDesc(i, &desc);
    // The preset tables keep the state objects obtained from the driver's cache, and
    // DestroyServices releases each of them, so a slot must not be overwritten without a release.
    mapo_SamplerPresets[i] = cache.po_GetSamplerState(desc);
  }
  for (u32 i = 0; i < kBlendPresets; ++i) {
    GRD_tt_BlendStateDesc desc;
    if (b_BlendPresetDesc(i, &desc)) mapo_BlendPresets[i] = cache.po_GetBlendState(desc);
  }
  for (u32 d = 0; d < kDepthModes; ++d) {
    for (u32 s = 0; s < kStencilModes; ++s) {
      GRD_tt_DepthStencilStateDesc desc;
      DepthStencilPresetDesc(d, s, &desc);
      // The table is flat with the depth mode as the major index, so whoever reads it must use the
      // same formula, d * kStencilModes + s.
      mapo_DepthStencilPresets[d * kStencilModes + s] = cache.po_GetDepthStencilState(desc);
    }
  }

  mpo_RenderTargets = new K3D_RenderTargetManager_S;
  mpo_VertexFormats = new K3D_VertexFormatManager_S;
  mpo_VertexBuffers = new K3D_VertexBufferManager_G1_G0PC;
  if (mpo_RenderTargets == nullptr || mpo_VertexFormats == nullptr || mpo_VertexBuffers == nullptr) return 0;
  mpo_RenderTargets->Init(this);
  // The global is set before the buffers are created, so code reached from there already finds
  // this manager.
  K3D_gpo_VBManager = mpo_VertexBuffers;
  mpo_VertexBuffers->CreateVertexBuffers();
  mpo_QuadFormat = mpo_VertexFormats->GetVertexFormat(kQuadFormat);
  // The quad buffers need both the driver and mpo_VertexBuffers, so this call cannot move above
  // the creation of the managers.
  CreateQuadBuffers();

  // The default texture: 8 x 8 opaque white, uploaded like any texture with
  // loaded data (the data is not kept).
  std::vector<u8> white(kDefaultTextureSize * kDefaultTextureSize * 4, 0xFF);
  mo_DefaultTexture.mu16_Width = mo_DefaultTexture.mu16_Height = kDefaultTextureSize;
  mo_DefaultTexture.mu8_Format = K3D_kTexFormatBGRA;
  mo_DefaultTexture.mu32_Flags = 0x20000 | K3D_kTexFlag_DataLoaded;
  // The texture merely borrows the local vector for the upload. The pointer is reset right after
  // TexCreateDevice, because the vector is gone when this method returns.
  mo_DefaultTexture.mpu8_Levels = white.data();
  TexCreateDevice(&mo_DefaultTexture);
  mo_DefaultTexture.mpu8_Levels = nullptr;
  return 1;
}

void K3D_S::DestroyServices() {
  GRD_Driver* driver = GRD_gpo_Driver;
  ReleaseCartoonRamp();
  if (mo_DefaultTexture.mpo_DeviceTexture != nullptr) {
    // The driver has to drop its own record of the texture before the release, which may free the
    // object.
    if (driver != nullptr) driver->ForgetTexture(mo_DefaultTexture.mpo_DeviceTexture);
    mo_DefaultTexture.mpo_DeviceTexture->Release();
    mo_DefaultTexture.mpo_DeviceTexture = nullptr;
  }
  mo_DefaultTexture.ReleaseSamplerState();
  // The back-buffer copy and the quad buffers are handed back to their managers, so both calls
  // must come before the managers are deleted. The same holds for the quad format below.
  ReleaseBackBufferCopy();
  DestroyQuadBuffers();
  if (mpo_VertexFormats != nullptr) {
    mpo_VertexFormats->ReleaseVertexFormat(mpo_QuadFormat);
    mpo_QuadFormat = nullptr;
  }
  delete mpo_RenderTargets;
  mpo_RenderTargets = nullptr;
  // The global is cleared only while it still names this display's manager, so a manager set by
  // someone else is left in place.
  if (K3D_gpo_VBManager == mpo_VertexBuffers) K3D_gpo_VBManager = nullptr;
  delete mpo_VertexBuffers;
  mpo_VertexBuffers = nullptr;
  delete mpo_VertexFormats;
  mpo_VertexFormats = nullptr;
  mpo_CurrentSet = nullptr;
  // Each slot is nulled with its release, so a repeated call finds nothing left to release.
  for (GRD_SamplerState*& s : mapo_SamplerPresets)
    if (s != nullptr) s->Release(), s = nullptr;
  for (GRD_BlendState*& s : mapo_BlendPresets)
    if (s != nullptr) s->Release(), s = nullptr;
  for (GRD_DepthStencilState*& s : mapo_DepthStencilPresets)
    if (s != nullptr) s->Release(), s = nullptr;
}

// ---- States

void K3D_S::SetBlendPreset(u32 index) {
  // When the lookup gives no state, the driver keeps the blend state it has. The depth-stencil
  // setter behaves the same way.
  if (GRD_Driver* driver = GRD_gpo_Driver)
    if (GRD_BlendState* state = po_GetBlendPreset(index)) driver->SetBlendState(state);
}

void K3D_S::SetBlendPresetWithFactor(u32 index, f32 factor) {
  if (GRD_Driver* driver = GRD_gpo_Driver)
    if (GRD_BlendState* state = po_GetBlendPreset(index)) driver->SetBlendStateWithFactor(state, factor);
}

void K3D_S::SetDepthStencilPreset(u32 depthMode, u32 stencilMode) {
  if (GRD_Driver* driver = GRD_gpo_Driver)
    if (GRD_DepthStencilState* state = po_GetDepthStencilPreset(depthMode, stencilMode))
      driver->SetDepthStencilState(state);
}

// A screen quad would otherwise inherit culling, wireframe, alpha test or instancing from the
// geometry drawn before it. mb_Instancing is cleared together with the driver's instancing,
// because SetGeometricStreams relies on the flag to know whether a reset is due.
void K3D_S::ResetQuadStates(u32 blendIndex, u32 depthMode, u32 stencilMode) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr) return;
  driver->SetCullMode(0);
  driver->SetWireframe(0);
  driver->SetAlphaTestEnable(0);
  SetBlendPreset(blendIndex);
  SetDepthStencilPreset(depthMode, stencilMode);
  driver->ResetInstancing();
  mb_Instancing = 0;
}

void K3D_S::SetTexture(u32 stage, K3D_texture* texture, u32 samplerIndex) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr) return;
  GRD_BaseTexture* device = texture != nullptr ? texture->mpo_DeviceTexture : nullptr;
  // A missing texture is replaced by the white default, so a shader that multiplies by it keeps
  // its colour. To unbind a stage, code here calls the driver's SetTexture with null instead.
  if (device == nullptr) device = mo_DefaultTexture.mpo_DeviceTexture;
  driver->SetTexture(stage, device);
  if (GRD_SamplerState* sampler = po_GetSamplerPreset(samplerIndex)) driver->SetSamplerState(stage, sampler);
}

// ---- Quads

void K3D_S::DrawScreenQuad(f32 x0, f32 y0, f32 x1, f32 y1, f32 u0, f32 v0, f32 u1, f32 v1, f32 z) {
  DrawQuadOver(x0, y0, x1, y1, u0, v0, u1, v1, z, mu32_AppliedTargetWidth, mu32_AppliedTargetHeight);
}

void K3D_S::DrawQuadOver(f32 x0, f32 y0, f32 x1, f32 y1, f32 u0, f32 v0, f32 u1, f32 v1, f32 z, u32 width, u32 height) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr || mpo_QuadFormat == nullptr) return;
  // Moves the quad by half a pixel in a space where 0 to 1 spans the target, so that texel centres
  // fall on pixel centres: for a width of 1280 the shift is 0.5 / 1280 = 0.000390625. A size of 0
  // gives no shift and avoids the division.
  const f32 dx = width != 0 ? 0.5f / static_cast<f32>(width) : 0.0f;
  const f32 dy = height != 0 ? 0.5f / static_cast<f32>(height) : 0.0f;
  // The corners run around the rectangle, as a triangle fan needs: two triangles share the first
  // corner. Each row is five floats, position and texture coordinate, and must match kQuadFormat.
  const f32 quad[4][5] = {{x0 - dx, y0 - dy, z, u0, v0},
                          {x0 - dx, y1 - dy, z, u0, v1},
                          {x1 - dx, y1 - dy, z, u1, v1},
                          {x1 - dx, y0 - dy, z, u1, v0}};
  driver->SetStreamDecl(&static_cast<K3D_VertexFormat_G1_G0PC*>(mpo_QuadFormat)->mao_Declarations[0], 0);
  driver->DrawPrimitiveUP(kTriangleFan, 2, quad, sizeof quad[0]);
}

void K3D_S::DrawFullScreenQuad() { DrawScreenQuad(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f); }

// Returns 0 when the driver, the effect or the technique is missing, and in those cases leaves the
// current technique unchanged.
u32 K3D_S::b_SetUtilsTechnique(const char* technique) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr) return 0;
  const GRD_FX_HANDLE utils("Utils.fx");
  if (!utils.b_IsValid()) return 0;
  const GRD_TECH_HANDLE tech(utils, technique);
  if (!tech.b_IsValid()) return 0;
  driver->SetTechnique(utils, tech, 0, 0);
  return 1;
}

void K3D_S::CopyTexture(K3D_texture* source, K3D_texture* destination) {
  if (destination == nullptr || destination->mpo_DeviceTexture == nullptr || GRD_gpo_Driver == nullptr) return;
  // The destination is set up in a context of its own, which is popped after the draw, so the
  // caller's targets come back. A null source is allowed and fills the destination with the white
  // default texture, through SetTexture.
  K3D_RenderContext* context = RenderContext_pt_Alloc();
  if (context == nullptr) return;
  context->SetColorBuffer(0, destination, 0, 0);
  RenderContext_Set();
  DrawCopy(source);
  RenderContext_UnsetAndPop();
}

// Draws into whatever target is applied at the moment. The driver must exist, since the last line
// uses it without a test; CopyTexture checks that beforehand. The final unbinding lets the source
// serve as a render target again.
void K3D_S::DrawCopy(K3D_texture* source) {
  b_SetUtilsTechnique("tech_Copy");
  SetTexture(0, source, 0);
  ResetQuadStates(0, 0, 0);
  DrawFullScreenQuad();
  GRD_gpo_Driver->SetTexture(0, nullptr);
}

// ---- Streams and element draws

void K3D_S::SetGeometricStreams(K3D_VertexFormat* format, K3D_IndexBufferSet* set, K3D_VertexBuffer** streams, u32 count,
                                u32 declaration) {
  GRD_Driver* driver = GRD_gpo_Driver;
  // The set is recorded before any early return, because DrawElement draws from it. Passing null
  // therefore turns later DrawElement calls into no-ops.
  mpo_CurrentSet = set;
  if (driver == nullptr || format == nullptr) return;
  // Sorting has to happen before the index buffer is bound, so that the draw uses the sorted
  // order.
  if (set != nullptr && set->b_GetUseSorting()) set->SortIndexBuffers();
  auto* pc = static_cast<K3D_VertexFormat_G1_G0PC*>(format);
  driver->SetStreamDecl(&pc->mao_Declarations[declaration < K3D_kVertexFormatDeclarations ? declaration : 0u], 0);
  if (set != nullptr && set->u32_GetIndexBufferCount() != 0) {
    // Only index buffer 0 of a set is bound, and DrawElement takes its vertex count from the same
    // buffer.
    auto* ib = static_cast<K3D_IndexBuffer_S*>(set->pGetIndexBuffer(0));
    if (ib != nullptr) driver->SetIndices(ib->mpo_Buffer);
  }
  bool instanced = false;
  for (u32 i = 0; i < count && i < K3D_kVertexFormatStreams; ++i) {
    const K3D_VertexBuffer* vb = streams[i];
    if (vb == nullptr) continue;
    if (vb->mu32_InstanceStep != 0) {
      // An instance stream: the streams before it are the geometry.
      GRD_tt_Instancing instancing;
      // mu32_InstanceStep serves both as the mark of an instance stream and as the instance count.
      // If streams 0 and 1 are geometry and stream 2 has a step of 50, the driver gets 50
      // instances and 2 geometry streams.
      instancing.u32_InstanceCount = vb->mu32_InstanceStep;
      instancing.u32_GeometryStreams = i;
      instancing.u32_Stride = pc->mau32_Strides[i];
      instancing.u32_Offset = vb->mu32_Offset;
      instancing.po_Buffer = vb->mpo_Buffer;
      driver->SetInstancing(instancing);
      instanced = true;
      continue;
    }
    // A constant stream is bound with stride 0, so each vertex reads the same element. The colour
    // and zero buffers made in CreateQuadBuffers rely on this.
    driver->SetStreamSource(i, vb->mpo_Buffer, (vb->mu8_Constant & 1) ? 0u : pc->mau32_Strides[i], vb->mu32_Offset);
  }
  // The five bits that depend on the geometry are cleared first, so nothing carries over from the
  // previous call. Other bits of the mask, such as those of mau32_MacroGeom, are left as they are.
  mu32_GlobalMacroMask &= ~(mu32_MacroInstancing | mu32_MacroRLI1 | mu32_MacroRLI2 | mu32_MacroInstColor | mu32_MacroNormal);
  if (instanced) {
    mb_Instancing = 1;
    mu32_GlobalMacroMask |= mu32_MacroInstancing;
  } else if (mb_Instancing != 0) {
    // Instancing is reset only on the change from an instanced draw to a plain one, which spares
    // the call for runs of plain geometry.
    driver->ResetInstancing();
    mb_Instancing = 0;
  }
  const u32 flags = format->mu32_Flags;
  if (flags & K3D_kVF_RLI1) mu32_GlobalMacroMask |= mu32_MacroRLI1;
  if (flags & K3D_kVF_RLI2) mu32_GlobalMacroMask |= mu32_MacroRLI2;
  // The instance colour macro needs an RLI stream as well: the colour flag alone does not select
  // it.
  if ((flags & K3D_kVF_InstanceColor) && (flags & (K3D_kVF_RLI1 | K3D_kVF_RLI2))) mu32_GlobalMacroMask |= mu32_MacroInstColor;
  if (flags & K3D_kVF_Normal) mu32_GlobalMacroMask |= mu32_MacroNormal;
}

void K3D_S::DrawElement(u32 element) {
  GRD_Driver* driver = GRD_gpo_Driver;
  K3D_IndexBufferSet* set = mpo_CurrentSet;
  if (driver == nullptr || set == nullptr || element >= set->u32_GetElementCount()) return;
  const K3D_IndexBufferElementParam& e = set->t_GetElement(element);
  const u32 count = e.mu16_IndexCount;
  if (count == 0) return;
  if (set->u32_GetTopology() == K3D_kTopologyList) {
    // The list topology draws without indices, so the element's first index is used as the first
    // vertex. A count of 36 gives 12 triangles.
    driver->DrawPrimitive(kTriangleList, e.mu16_FirstIndex, count / 3);
    return;
  }
  const K3D_IndexBuffer* ib = set->u32_GetIndexBufferCount() != 0 ? set->pGetIndexBuffer(0) : nullptr;
  const u32 vertices = ib != nullptr ? ib->mu32_VertexCount : 0u;
  if (set->u32_GetTopology() != K3D_kTopologyIndexedList) {
    // A strip of n indices holds n - 2 triangles, so 5 indices give 3. The test keeps counts of 1
    // and 2 from wrapping around in the unsigned subtraction.
    if (count >= 3) driver->DrawIndexedPrimitive(kTriangleStrip, 0, vertices, e.mu16_FirstIndex, count - 2);
    return;
  }
  driver->DrawIndexedPrimitive(kTriangleList, 0, vertices, e.mu16_FirstIndex, count / 3);
}

// ---- Fog

void K3D_S::SendFogColour(u32 colour, u32 state) {
  // The state is recorded even without a driver, so SetFogForBlendMode can compare against it in
  // either case.
  mu32_FogColorState = state;
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr) return;
  // Engine order 0xAABBGGRR; the grey of state 7 is exactly one half.
  auto channel = [&](u32 shift) { return state == 7 ? 0.5f : static_cast<f32>((colour >> shift) & 0xFF) / 255.0f; };
  // Two registers go up together: the first holds the fog scale and offset, the second the colour.
  const f32 constants[8] = {maf32_FogConstants[0], maf32_FogConstants[1], 0.0f, 0.0f, channel(0), channel(8), channel(16),
                            static_cast<f32>((colour >> 24) & 0xFF) / 255.0f};
  driver->SetPixelShaderConstantF(kFogConstant, constants, 2);
}

void K3D_S::SetFogParams(const K3D_tt_Fog_* fog) {
  // The whole structure is kept so that SetFogForBlendMode can return to the scene's own fog
  // colour after a blend mode has replaced it.
  mst_Fog = *fog;
  const f32 start = fog->f32_Float1;
  f32 end = fog->f32_Float2;
  // Fog needs both bit 0 of the flags and an end beyond the start, so equal or reversed distances
  // switch it off.
  mb_Fog = (fog->u32_Word1 & 1) != 0 && end > start ? 1u : 0u;
  if (mb_Fog == 0) {
    maf32_FogConstants[0] = maf32_FogConstants[1] = 0.0f;
    // State 0 means no fog and makes SetFogForBlendMode return at once, so the switch sent below
    // stays off.
    mu32_FogColorState = 0;
    const i32 off = 0;
    if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->SetPixelShaderConstantB(kFogBool, &off, 1);
    return;
  }
  // The range is at least 0.01, which keeps the scale below from growing past about 100.
  if (end < start + 0.01f) end = start + 0.01f;
  // Applied as distance * first + second, the constants map the range to 0 to 1. A start of 10 and
  // an end of 60 give 0.02 and -0.2, so distance 10 yields 0 and distance 60 yields 1.
  maf32_FogConstants[0] = 1.0f / (end - start);
  maf32_FogConstants[1] = 1.0f - end / (end - start);
  // This sends the constants but not the fog switch. SetFogForBlendMode turns the switch on,
  // depending on the current draw mask.
  SendFogColour(fog->u32_Word2, 1);
}

void K3D_S::SetFogForBlendMode(u32 blendMode) {
  if (mu32_FogColorState == 0) return;
  // The state names the colour now in the constants: 1 for the scene's own, 3 for black, 5 for
  // white, 7 for the half grey. A new upload happens only when the wanted state differs.
  u32 wanted = 1;
  u32 colour = mst_Fog.u32_Word2;
  switch (blendMode) {
    case 5:
    case 6:
    case 16:
    case 17: wanted = 3, colour = 0xFF000000u; break;
    case 11: wanted = 5, colour = 0xFFFFFFFFu; break;
    case 15: wanted = 7, colour = 0xFF808080u; break;
    case 12:
    case 13:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    // These modes, like those from 29 up, accept whatever fog colour is set, so they cause no
    // upload.
    case 24: wanted = mu32_FogColorState; break;
    default: wanted = blendMode >= 29 ? mu32_FogColorState : 1u; break;
  }
  if (wanted != mu32_FogColorState) {
    if (wanted == 1) colour = mst_Fog.u32_Word2;
    SendFogColour(colour, wanted);
  }
  // The switch is sent on each call that gets past the first test, because bit 0x10 of the draw
  // mask can differ between draws even when the colour state stays the same.
  const i32 on = (mb_Fog != 0 && (mu32_DrawCurrentMask & 0x10) != 0) ? 1 : 0;
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->SetPixelShaderConstantB(kFogBool, &on, 1);
}

// ---- Quad buffers and declarations

void K3D_S::CreateQuadBuffers() {
  // Engine element types and usages: float2 2, float3 3, float4 4, ubyte4n 6;
  // position 1, texture coordinate 6, colour 11.
  static constexpr u32 kDecls[kDisplayDecls][3][4] = {
      {{0, 3, 1, 0}, {12, 6, 11, 0}, {16, 2, 6, 0}},
      {{0, 3, 1, 0}, {12, 6, 11, 0}, {0, 0, 0, 0}},
      {{0, 3, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0, 3, 1, 0}, {12, 2, 6, 1}, {0, 0, 0, 0}},
      {{0, 4, 1, 0}, {16, 2, 6, 0}, {0, 0, 0, 0}}};
  for (u32 d = 0; d < kDisplayDecls; ++d) {
    GRD_StreamDecl* decl = new GRD_StreamDecl;
    if (decl == nullptr) continue;
    for (u32 e = 0; e < 3; ++e) {
      const u32* el = kDecls[d][e];
      // A type of 0 ends a row, so unused entries are zero-filled. The first element is exempt
      // from the test, as each declaration starts with a position.
      if (e != 0 && el[1] == 0) break;
      decl->AddAttribute(GRD_StreamAttribute(0, el[0], el[1], el[2], el[3]));
    }
    decl->Build();
    mapo_DisplayDecls[d] = decl;
  }

  K3D_VertexBufferManager_G1_G0PC& m = *mpo_VertexBuffers;
  static constexpr u32 kColours[3] = {0xFFFFFFFFu, 0x80808080u, 0xFF000000u};
  // The first three buffers hold one 4-byte colour each, the fourth holds 8 zero bytes. A buffer
  // that cannot be created leaves its slot unassigned by this loop.
  for (u32 i = 0; i < 4; ++i) {
    const u32 size = i < 3 ? 4u : 8u;
    K3D_VertexBuffer* vb = m.CreateStatic(size, 0);
    if (vb == nullptr) continue;
    vb->mu8_Constant = 1;
    void* out = nullptr;
    if (m.LockStatic(vb, &out, 0) != 0) {
      if (i < 3)
        std::memcpy(out, &kColours[i], 4);
      else
        std::memset(out, 0, 8);
      m.UnlockStatic(vb);
    }
    mapo_QuadConstants[i] = vb;
  }
  // This is a second pointer to the opaque black buffer and not an owner, so DestroyQuadBuffers
  // nulls it without destroying it separately.
  mpo_DefaultColorStream = mapo_QuadConstants[2];

  mpo_QuadCorners = m.CreateStatic(kQuadCorners * 16, 0);
  void* out = nullptr;
  if (mpo_QuadCorners != nullptr && m.LockStatic(mpo_QuadCorners, &out, 0) != 0) {
    static constexpr i16 kCorner[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
    // Each quad has the same four corners of two 16-bit values, 16 bytes in all. The copies are
    // repeated because every quad addresses its own four vertices through the index buffer.
    for (u32 q = 0; q < kQuadCorners; ++q) std::memcpy(static_cast<u8*>(out) + q * 16, kCorner, 16);
    m.UnlockStatic(mpo_QuadCorners);
  }
  mpo_QuadIndices = new K3D_IndexBufferSet(1, 1, K3D_kTopologyIndexedList);
  if (mpo_QuadIndices != nullptr) {
    std::vector<u16> indices(kQuadCorners * 6);
    for (u32 q = 0; q < kQuadCorners; ++q) {
      // Each quad becomes two triangles over its own four vertices: quad 2 gives 8, 9, 10 and 8,
      // 10, 11. The indices have 16 bits, so kQuadCorners must not exceed 16384.
      const u16 b = static_cast<u16>(q * 4);
      const u16 quad[6] = {b, static_cast<u16>(b + 1), static_cast<u16>(b + 2), b, static_cast<u16>(b + 2),
                           static_cast<u16>(b + 3)};
      std::memcpy(&indices[q * 6], quad, sizeof quad);
    }
    mpo_QuadIndices->AddIndexBuffer(0, kQuadCorners * 6, 2, K3D_kTopologyIndexedList, 0);
    mpo_QuadIndices->FillIndexBuffer(0, indices.data(), kQuadCorners * 4);
  }
}

void K3D_S::DestroyQuadBuffers() {
  for (GRD_StreamDecl*& decl : mapo_DisplayDecls) {
    if (decl != nullptr) decl->Release();
    decl = nullptr;
  }
  // Declarations are released by themselves, but the vertex buffers can only be destroyed by their
  // manager. DestroyServices therefore calls this method before deleting it.
  if (mpo_VertexBuffers == nullptr) return;
  for (K3D_VertexBuffer*& vb : mapo_QuadConstants) {
    mpo_VertexBuffers->DestroyVertexBuffer(vb);
    vb = nullptr;
  }
  mpo_DefaultColorStream = nullptr;
  mpo_VertexBuffers->DestroyVertexBuffer(mpo_QuadCorners);
  mpo_QuadCorners = nullptr;
  delete mpo_QuadIndices;
  mpo_QuadIndices = nullptr;
}

// ---- Back-buffer copy, texture locks and targets

void K3D_S::CopyBackBuffer() {
  if (mpo_RenderTargets == nullptr || mpo_MainTarget == nullptr) return;
  K3D_Trace("copyBackBuffer");
  SetBlendPreset(0);
  u32 width = 0;
  u32 height = 0;
  GetCurrentRenderTargetDimension(width, height);
  // The copy target is requested on first use with the current target's size and then reused until
  // ReleaseBackBufferCopy gives it up.
  if (mpo_BackBufferCopy == nullptr)
    mpo_BackBufferCopy =
        mpo_RenderTargets->po_GetRenderTarget(K3D_kRT_CopyBackBuffer, 0, width, height, 0, 0x10800, &mpo_BackBufferCopy);
  CopyTexture(mpo_MainTarget, mpo_BackBufferCopy);
  // CopyTexture has switched render contexts, so the one in use before the copy is applied again.
  RenderContext_Restore();
}

void K3D_S::ReleaseBackBufferCopy() {
  if (mpo_BackBufferCopy != nullptr) K3D_Trace("releaseBackBufferCopy");
  if (mpo_RenderTargets != nullptr) mpo_RenderTargets->ReleaseRenderTarget(&mpo_BackBufferCopy);
  mpo_BackBufferCopy = nullptr;
}

// Null means that no lock was taken, and then there is nothing to unlock. Otherwise the caller
// steps between rows by the returned pitch and must call UnlockTextureLevel with the same level.
void* K3D_S::b_LockTextureLevel(K3D_texture* texture, u32 level, u32 unused, u32* pitch) {
  (void)unused;
  if (texture == nullptr || texture->mpo_DeviceTexture == nullptr) return nullptr;
  GRD_tt_TextureLockInfo lock(0, level, 0);
  if (texture->mpo_DeviceTexture->b_Lock(&lock) == 0) return nullptr;
  if (pitch != nullptr) *pitch = lock.u32_Pitch;
  return lock.p_Data;
}

void* K3D_S::b_LockTexture(K3D_texture* texture, u32* pitch, u32 flags) {
  if (texture == nullptr || texture->mpo_DeviceTexture == nullptr) return nullptr;
  GRD_tt_TextureLockInfo lock(flags, 0, 0);
  if (texture->mpo_DeviceTexture->b_Lock(&lock) == 0) return nullptr;
  if (pitch != nullptr) *pitch = lock.u32_Pitch;
  return lock.p_Data;
}

void K3D_S::UnlockTextureLevel(K3D_texture* texture, u32 level) {
  if (texture == nullptr || texture->mpo_DeviceTexture == nullptr) return;
  // The lock information is rebuilt from the level alone, because the one used for locking was
  // local to the lock method.
  texture->mpo_DeviceTexture->Unlock(GRD_tt_TextureLockInfo(0, level, 0));
}

// Pairs with b_LockTexture, which locks level 0.
void K3D_S::UnlockTexture(K3D_texture* texture) { UnlockTextureLevel(texture, 0); }

void K3D_S::UnbindTextures(u32 first, u32 last) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr) return;
  // The last stage is inclusive, and the range is cut off at 16. The four vertex texture stages
  // are cleared on each call, whatever range was given.
  for (u32 i = first; i <= last && i < 16; ++i) driver->SetTexture(i, nullptr);
  for (u32 i = 0; i < 4; ++i) driver->SetVertexTexture(i, nullptr);
}

void K3D_S::TexReleaseDevice(K3D_texture* texture) {
  // Textures marked as never released keep their device texture. One already released is skipped
  // too, so a second call does nothing.
  if (texture == nullptr || (texture->mu32_Flags & K3D_kTexFlag_NeverReleased) || texture->mpo_DeviceTexture == nullptr)
    return;
  // The stages are unbound and the driver's record dropped before the release, so the driver keeps
  // no pointer to a texture that may be freed.
  UnbindTextures(0, 7);
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->ForgetTexture(texture->mpo_DeviceTexture);
  texture->mpo_DeviceTexture->Release();
  texture->mpo_DeviceTexture = nullptr;
}

void K3D_S::TexSetAsColorTarget(u32 target, u32 level, K3D_texture* texture) {
  if (GRD_gpo_Driver != nullptr && texture != nullptr && texture->mpo_DeviceTexture != nullptr)
    GRD_gpo_Driver->SetColorBuffer(target, texture->mpo_DeviceTexture, level, 0);
}

void K3D_S::TexSetCubeFaceAsColorTarget(u32 target, u32 face, u32 level, K3D_texture* texture) {
  // A cube face is set only for textures with the matching flag; for others the call leaves the
  // current target as it is.
  if (GRD_gpo_Driver != nullptr && texture != nullptr && (texture->mu32_Flags & K3D_kTexFlag_CubeOrTarget) &&
      texture->mpo_DeviceTexture != nullptr)
    GRD_gpo_Driver->SetColorBuffer(target, texture->mpo_DeviceTexture, level, face);
}

void K3D_S::TexSetAsDepthStencil(K3D_texture* texture) {
  // Unlike the colour target setters, which ignore a null texture, this one passes null on and so
  // removes the depth buffer.
  if (GRD_gpo_Driver != nullptr)
    GRD_gpo_Driver->SetDepthBuffer(texture != nullptr ? texture->mpo_DeviceTexture : nullptr);
}

void K3D_S::ResetRenderTargets(u32 first, u32 last) {
  if (GRD_gpo_Driver == nullptr) return;
  // The last index is inclusive, and the loop stops at the fourth colour target.
  for (u32 i = first; i <= last && i < 4; ++i) GRD_gpo_Driver->SetColorBuffer(i, nullptr, 0, 0);
}

void K3D::DrawInitForSprites(K3D_VisualInstance* instance) {
  if (instance == nullptr) return;
  instance->ForceUseFirstRLI();
  // The instance takes the global draw mask without bits 0x80 and 0x04: a mask of 0xFF becomes
  // 0x7B.
  instance->mu32_InternalDrawMask = mu32_DrawGlobalMask & ~0x84u;
}
