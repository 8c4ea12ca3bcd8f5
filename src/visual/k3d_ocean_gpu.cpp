// The ocean's graphics-processor path: the field textures, the grid-sized
// float targets, the simulation passes and the final pass that reads the
// targets as vertex textures.
#include <cstring>

#include "base/timer/tim_frame_timer.h"
#include "driver/grd_driver.h"
#include "driver/grd_shader_database.h"
#include "driver/grd_texture.h"
#include "math/math_matrix44.h"
#include "visual/k3d_display.h"
#include "visual/k3d_ocean.h"
#include "visual/k3d_render_target.h"
#include "visual/materials/k3d_texture.h"

namespace {

constexpr u32 kFloat4Format = 6;  // four 32-bit floats per texel
constexpr u32 kTargetFlags = 2048;
constexpr const char* kTargetNames[K3D_Ocean::kTargetCount] = {
    "RenderTargetID_Water_PositionAndFoam", "RenderTargetID_Water_DryPosition", "RenderTargetID_Water_UVs",
    "RenderTargetID_Water_NormalsAndColor", "RenderTargetID_Water_TempForBlur"};
constexpr const char* kGroundTarget = "RenderTargetID_Water_GroundZ";
// Technique slots (the order LinkShaders resolves them in).
enum : u32 { kTechPosition, kTechDry, kTechUVs, kTechNormals, kTechBlurFoam, kTechBlurNormals, kTechFinal = 8 };
// Sampler presets: 0 point clamp, 2 filtered clamp, 5 and 6 filtered wrap.
constexpr u32 kPointClamp = 0, kClamp = 2, kWrapCube = 5, kWrap = 6;

// Writes a matrix transposed into four constant vectors.
void OcnTransposedRows(const MTH_tt_Matrix44& m, f32 out[16]) {
  const f32* a = &m.m00;
  for (u32 r = 0; r < 4; ++r)
    for (u32 c = 0; c < 4; ++c) out[r * 4 + c] = a[c * 4 + r];
}

}  // namespace

void K3D_Ocean::SetProcedural() {
  for (auto& t : mapo_FFT) t.reset();
  const OCN_Generator_Struct* g = mpo_Sim.get();
  if (g == nullptr || GRD_gpo_Driver == nullptr) return;
  const u32 size = 1u << g->u32_N;
  for (auto& t : mapo_FFT)
    t.reset(GRD_po_CreateTexture(size, size, kFloat4Format, 1, GRD_kTexture_DeviceTexture | GRD_kTexture_Dynamic));
}

void K3D_Ocean::UploadGPU(u32 ring) {
  const OCN_Generator_Struct* g = mpo_Sim.get();
  GRD_BaseTexture* t = mapo_FFT[ring % 3u].get();
  if (g == nullptr || t == nullptr || t->ux_GetWidth() != (1u << g->u32_N)) return;
  GRD_tt_TextureLockInfo lock(GRD_kTextureLock_Discard, 0, 0);
  if (t->b_Lock(&lock) == 0 || lock.p_Data == nullptr) return;
  PackGPU(g, static_cast<u8*>(lock.p_Data), lock.u32_Pitch);
  t->Unlock(lock);
}

void K3D_Ocean::RequestTargets() {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr || display->mpo_RenderTargets == nullptr) return;
  const u32 n = u32_GridRes;
  for (u32 i = 0; i < kTargetCount; ++i)
    if (mapo_Targets[i] == nullptr)
      mapo_Targets[i] = display->mpo_RenderTargets->po_GetRenderTarget(kTargetNames[i], 0, n, n, kFloat4Format,
                                                                        kTargetFlags, &mapo_Targets[i]);
  if (!mb_GroundRequested) {
    mpo_GroundZ =
        display->mpo_RenderTargets->po_GetRenderTarget(kGroundTarget, 0, 2048, 2048, 2, kTargetFlags, &mpo_GroundZ);
    mb_GroundRequested = 1;
  }
}

void K3D_Ocean::ReleaseTargets() {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr || display->mpo_RenderTargets == nullptr) return;
  for (K3D_texture*& t : mapo_Targets)
    if (t != nullptr) {
      display->mpo_RenderTargets->ReleaseRenderTarget(&t);
      t = nullptr;
    }
  // The ground-depth target goes back too, but its handle stays set so that
  // it is not requested again.
  if (mpo_GroundZ != nullptr) display->mpo_RenderTargets->ReleaseRenderTarget(&mpo_GroundZ);
}

void K3D_Ocean::SimulationPass(u32 technique, u32 target, GRD_BaseTexture* source, u32 sampler) {
  K3D_S* display = K3D_gpo_Display;
  GRD_Driver* driver = GRD_gpo_Driver;
  K3D_texture* out = mapo_Targets[target];
  if (out == nullptr) return;
  K3D_RenderContext* context = display->RenderContext_pt_Inherit();
  if (context == nullptr) return;
  context->SetColorBuffer(0, out, 0, 0);
  // One pixel per grid vertex: the whole target, whatever the frame's view.
  const i32 n = static_cast<i32>(u32_GridRes);
  context->SetViewport(0, 0, n, n, 0.0f, 1.0f);
  display->RenderContext_Set();
  driver->SetTechnique(GRD_FX_HANDLE(mu8_Effect), GRD_TECH_HANDLE(mau8_Techniques[technique]), 0, 0);
  driver->SetPixelShaderConstantF(mu32_RegisterA, &ast_ConstantsA[0].x, 14);
  driver->SetTexture(0, source);
  if (GRD_SamplerState* state = display->po_GetSamplerPreset(sampler)) driver->SetSamplerState(0, state);
  display->DrawFullScreenQuad();
  driver->SetTexture(0, nullptr);
  display->RenderContext_UnsetAndPop();
}

void K3D_Ocean::ProcessOnGPU() {
  K3D_S* display = K3D_gpo_Display;
  GRD_Driver* driver = GRD_gpo_Driver;
  if (display == nullptr || driver == nullptr) return;
  // 1. States.
  for (u32 s = 0; s < 10; ++s) driver->SetTexture(s, nullptr);
  for (u32 s = 0; s < 4; ++s) driver->SetVertexTexture(s, nullptr);
  driver->SetCullNone();
  // Blending off: the targets hold positions, normals and texture
  // coordinates, which a blend with the target's old content would corrupt
  // (float targets do not blend on most devices anyway).
  display->SetBlendPreset(0);
  const GRD_tt_Viewport frameViewport = driver->t_GetLastViewport();
  display->SetDepthStencilPreset(0, 0);
  display->SetAlphaTestEnable(0);
  GRD_BaseTexture* fft = mapo_FFT[mu32_Ring].get();
  auto device = [this](u32 target) { return mapo_Targets[target] ? mapo_Targets[target]->mpo_DeviceTexture : nullptr; };
  // 2-4. Position and foam, dry position, texture coordinates.
  SimulationPass(kTechPosition, kPositionAndFoam, fft, kWrap);
  // The ground projection from clip space to texture space.
  MTH_tt_Matrix44 ground = st_GroundProj;
  f32 rows[16];
  OcnTransposedRows(ground, rows);
  for (u32 c = 0; c < 4; ++c) rows[c] *= 0.5f, rows[4 + c] *= -0.5f;
  rows[3] += 0.5f;
  rows[7] += 0.5f;
  driver->SetVertexShaderConstantF(60, rows, 4);
  SimulationPass(kTechDry, kDryPosition, fft, kClamp);
  driver->SetTexture(1, nullptr);
  driver->SetTexture(2, nullptr);
  SimulationPass(kTechUVs, kUVs, fft, kWrap);
  // 5-6. Normals and grey level, blurred when asked.
  SimulationPass(kTechNormals, kNormalsAndColor, device(kPositionAndFoam), kWrap);
  if (b_BlurNormals) {
    SimulationPass(kTechBlurNormals, kTempForBlur, device(kNormalsAndColor), kClamp);
    SimulationPass(kTechBlurNormals, kNormalsAndColor, device(kTempForBlur), kClamp);
  }
  // 7. The foam blur always runs.
  SimulationPass(kTechBlurFoam, kTempForBlur, device(kPositionAndFoam), kClamp);
  SimulationPass(kTechBlurFoam, kPositionAndFoam, device(kTempForBlur), kWrap);
  // 8. Restore.
  display->SetBlendPreset(4);
  display->SetDepthStencilPreset(0, 0);
  display->SetAlphaTestEnable(0);
  display->RenderContext_Restore();
  // The frame's viewport again: a frame context that never sent one keeps
  // the grid passes' viewport on restore, so the whole target is sent.
  GRD_tt_Viewport viewport = frameViewport;
  if (viewport.u16_Width == 0 || viewport.u16_Height == 0) {
    u32 width = 0, height = 0;
    display->GetCurrentRenderTargetDimension(width, height);
    viewport = GRD_tt_Viewport(0, 0, width, height, 0.0f, 1.0f);
  }
  driver->SetViewport(viewport);
}

void K3D_Ocean::FinalDisplay_GPU() {
  K3D_S* display = K3D_gpo_Display;
  GRD_Driver* driver = GRD_gpo_Driver;
  if (display == nullptr || driver == nullptr || !mpo_GpuVertices || !mpo_Indices || !mpo_Sim) return;
  const u32 n = u32_GridRes;
  // 1. Vertex constants.
  MTH_tt_Matrix44 view{}, identity{};
  MTH_Matrix44InvertOrtho(&view, &st_Camera.st_Matrix);
  identity.m00 = identity.m11 = identity.m22 = identity.m33 = 1.0f;
  f32 c[16];
  OcnTransposedRows(view, c);
  driver->SetVertexShaderConstantF(0, c, 4);
  driver->SetVertexShaderConstantF(16, c, 4);
  OcnTransposedRows(display->mst_Proj, c);
  driver->SetVertexShaderConstantF(4, c, 4);
  driver->SetVertexShaderConstantF(32, c, 4);
  driver->SetVertexShaderConstantF(64, &identity.m00, 4);
  const f32 time[4] = {TIM_gf_Time, TIM_gf_Time, TIM_gf_Time, TIM_gf_Time};
  driver->SetVertexShaderConstantF(117, time, 1);
  // 2. Streams.
  mpo_DeclGPU->Build();
  driver->SetStreamDecl(mpo_DeclGPU.get(), 0);
  driver->SetStreamSource(0, mpo_GpuVertices.get(), 12, 0);
  driver->SetIndices(mpo_Indices.get());
  // 3. Textures.
  if (mpo_Foam != nullptr) display->SetTexture(0, mpo_Foam, kWrap);
  if (mpo_Debris != nullptr) display->SetTexture(1, mpo_Debris, kWrap);
  if (mpo_Mud != nullptr) display->SetTexture(5, mpo_Mud, kWrap);
  if (mpo_WaterNormals != nullptr) display->SetTexture(4, mpo_WaterNormals, kWrapCube);
  if (mpo_CubeMap != nullptr) display->SetTexture(8, mpo_CubeMap, kWrapCube);
  const u32 vertexTargets[4] = {kPositionAndFoam, kUVs, kNormalsAndColor, kDryPosition};
  for (u32 s = 0; s < 4; ++s) {
    K3D_texture* t = mapo_Targets[vertexTargets[s]];
    driver->SetVertexTexture(s, t ? t->mpo_DeviceTexture : nullptr);
    if (GRD_SamplerState* state = display->po_GetSamplerPreset(kPointClamp)) driver->SetVertexSamplerState(s, state);
  }
  // 4. The side of the water the camera is on; states; block B.
  const f32 side[4] = {mpo_Sim->f_WaterLevel > st_Camera.st_Matrix.m32 ? -1.0f : 1.0f, 0.0f, 0.0f, 0.0f};
  driver->SetPixelShaderConstantF(36, side, 1);
  driver->SetCullMode(0);
  display->SetBlendPreset(4);
  display->SetDepthStencilPreset(1, 0);
  driver->SetPixelShaderConstantF(mu32_RegisterB, &ast_ConstantsB[0].x, 8);
  driver->SetTechnique(GRD_FX_HANDLE(mu8_Effect), GRD_TECH_HANDLE(mau8_Techniques[kTechFinal]), 0, 0);
  // 5. Draw and restore.
  driver->DrawIndexedPrimitive(4, 0, n * n, 0, u32_GetPrimitiveCount());
  for (u32 s = 0; s < 10; ++s) driver->SetTexture(s, nullptr);
  for (u32 s = 0; s < 4; ++s) driver->SetVertexTexture(s, nullptr);
  driver->SetCullMode(1);
  display->SetDepthStencilPreset(0, 0);
}
