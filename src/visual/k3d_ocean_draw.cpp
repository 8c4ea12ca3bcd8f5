// The ocean's drawing: shaders, textures, buffers and the final pass of the
// processor path.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "driver/grd_driver.h"
#include "driver/grd_resource.h"
#include "driver/grd_shader_database.h"
#include "math/math_matrix44.h"
#include "visual/k3d_display.h"
#include "visual/k3d_ocean.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_list.h"

namespace {

constexpr const char* kOceanEffect = "core/Ocean.fx";
// The position in this table is the index into mau8_Techniques, and kTechFinalCPU relies on it, so
// a new name must not shift the others.
constexpr const char* kOceanTechniques[10] = {
    "tech_PositionAndFoam",  "tech_FirstPassBis_DryPosition", "tech_SecondPass_UVs",
    "tech_ThirdPass_NormalAndColor", "tech_ThirdPass_BlurFoam", "tech_ThirdPass_BlurNormals",
    "tech_CopyFFT_to_16F",   "tech_BeachZPass",               "tech_FinalRender",
    "tech_FinalRender_CPU"};
constexpr u32 kTechFinalCPU = 9;

// Engine declaration codes: types float2, float3, unsigned bytes
// normalised; usages position, normal, texture coordinate, colour.
constexpr u32 kDeclFloat2 = 2, kDeclFloat3 = 3, kDeclUByte4N = 6;
constexpr u32 kUsagePosition = 1, kUsageNormal = 4, kUsageTexCoord = 6, kUsageColour = 11;

// Writes a matrix transposed into four constant vectors.
void OcnTransposed(const MTH_tt_Matrix44& m, f32 out[16]) {
  // Reads the matrix as 16 consecutive floats from m00. The translation in elements 12, 13 and 14
  // lands in out[3], out[7] and out[11], the last component of the first three constants.
  const f32* a = &m.m00;
  for (u32 r = 0; r < 4; ++r)
    for (u32 c = 0; c < 4; ++c) out[r * 4 + c] = a[c * 4 + r];
}

MTH_tt_Vector3 OcnMean3(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b, const MTH_tt_Vector3& c) {
  return {(a.x + b.x + c.x) / 3.0f, (a.y + b.y + c.y) / 3.0f, (a.z + b.z + c.z) / 3.0f};
}
float OcnMean3(float a, float b, float c) { return (a + b + c) / 3.0f; }

// One smoothing of the first h rows of a grid w wide: the means go to
// `scratch` in a first sweep and back into the grid in a second, so every
// mean reads unsmoothed values.
template <class T>
void OcnSmoothGrid(T* grid, u32 w, u32 h, std::vector<T>& scratch) {
  scratch.resize(std::size_t{w} * h);
  for (u32 r = 0; r < h; ++r)
    for (u32 c = 0; c < w; ++c) {
      const std::size_t at = std::size_t{r} * w + c;
      const T& right = c + 1u < w ? grid[at + 1u] : grid[at];
      const T& below = r + 1u < h ? grid[at + w] : grid[at];
      // In a single row 3, 6, 9 the value below is the value itself, so the means are (3+6+3)/3 =
      // 4, (6+9+6)/3 = 7 and 9.
      scratch[at] = OcnMean3(grid[at], right, below);
    }
  std::copy(scratch.begin(), scratch.end(), grid);
}

}  // namespace

void K3D_Ocean::CreateDeclarations() {
  // One float3 per vertex, matching the 12-byte vertices that ReInit writes for the graphics path.
  mpo_DeclGPU.reset(new GRD_StreamDecl);
  mpo_DeclGPU->AddAttribute(GRD_StreamAttribute(0, 0, kDeclFloat3, kUsagePosition, 0));
  mpo_DeclCPU.reset(new GRD_StreamDecl);
  // The offsets 0, 12, 24, 32 and 40 follow the member order of OCN_CpuVertex; a change to that
  // struct must be repeated here.
  mpo_DeclCPU->AddAttribute(GRD_StreamAttribute(0, 0, kDeclFloat3, kUsagePosition, 0));
  mpo_DeclCPU->AddAttribute(GRD_StreamAttribute(0, 12, kDeclFloat3, kUsageNormal, 0));
  mpo_DeclCPU->AddAttribute(GRD_StreamAttribute(0, 24, kDeclFloat2, kUsageTexCoord, 0));
  mpo_DeclCPU->AddAttribute(GRD_StreamAttribute(0, 32, kDeclFloat2, kUsageTexCoord, 1));
  mpo_DeclCPU->AddAttribute(GRD_StreamAttribute(0, 40, kDeclUByte4N, kUsageColour, 0));
}

void K3D_Ocean::LinkShaders() {
  // Without a driver the effect stays 255, so a later call can still link. Once an index is stored
  // the lookup is not repeated.
  if (mu8_Effect == 255 && GRD_gpo_Driver != nullptr) {
    const GRD_FX_HANDLE effect(kOceanEffect);
    mu8_Effect = effect.mu8_Index;
    if (effect.b_IsValid())
      for (u32 i = 0; i < 10; ++i) mau8_Techniques[i] = GRD_TECH_HANDLE(effect, kOceanTechniques[i]).mu8_Index;
  }
  mu32_RegisterA = 0;
  mu32_RegisterB = 0;
}

u32 K3D_Ocean::b_ShadersLinked() const {
  if (mu8_Effect == 255) return 0;
  for (u8 t : mau8_Techniques)
    if (t == 255) return 0;
  return 1;
}

void K3D_Ocean::SetTextureSlot(K3D_texture*& slot, K3D_texture* texture) {
  // Setting the texture already held must stop here, or it would take another loader reference and
  // join the display's list again.
  if (slot == texture) return;
  K3D_S* display = K3D_gpo_Display;
  if (slot != nullptr && display != nullptr) display->o_GetTextureList().DelTex(slot);
  slot = texture;
  if (texture != nullptr) {
    LOA_AddRefToAddress(texture, 1);
    if (display != nullptr) display->o_GetTextureList().AddTex(texture);
  }
}

// Each pair of rows gives 2n indices and each of the n - 2 joins gives 2 more. For n = 3 the
// output is 0 3 1 4 2 5, the join 5 3, then 3 6 4 7 5 8: 14 indices, which is 2 * 9 - 4. The
// caller must provide that room.
void K3D_Ocean::BuildStripIndices(u32 n, u16* out) {
  u32 k = 0;
  for (u32 r = 0; r + 1u < n; ++r) {
    for (u32 c = 0; c < n; ++c) {
      out[k++] = static_cast<u16>(r * n + c);
      out[k++] = static_cast<u16>((r + 1u) * n + c);
    }
    // Repeating the last index of this strip and the first of the next makes only zero-area
    // triangles between them, so one draw call covers the whole grid. The last strip needs no
    // join.
    if (r + 2u < n) {
      out[k++] = static_cast<u16>((r + 2u) * n - 1u);
      out[k++] = static_cast<u16>((r + 1u) * n);
    }
  }
}

void K3D_Ocean::DestroyBuffers() {
  mapo_CpuVertices[0].reset();
  mapo_CpuVertices[1].reset();
  mpo_GpuVertices.reset();
  mpo_Indices.reset();
}

void K3D_Ocean::ReInit() {
  // The field textures must exist before OCN_Reinit below, whose Concate packs into them.
  if (b_GPU) SetProcedural();
  DestroyBuffers();
  const u32 n = u32_GridRes;
  // Indices are 16 bits wide, so the grid may have at most 65536 vertices, a side of 256. Outside
  // these limits no buffers are made and FinalDisplay_CPU returns for lack of one.
  if (GRD_gpo_Driver != nullptr && n >= 2u && n * n <= 65536u) {
    const u32 indices = 2u * n * n - 4u;
    mpo_Indices.reset(new GRD_IndexBuffer(indices, GRD_kBuffer_WriteOnly));
    void* data = nullptr;
    if (mpo_Indices->b_Lock(&data, 0, indices, 0) && data != nullptr) {
      BuildStripIndices(n, static_cast<u16*>(data));
      mpo_Indices->Unlock();
    }
    if (b_GPU) {
      mpo_GpuVertices.reset(new GRD_VertexBuffer(n * n * 12u, GRD_kBuffer_WriteOnly));
      if (mpo_GpuVertices->b_Lock(&data, 0, n * n * 12u, 0) && data != nullptr) {
        // The vertices form a flat unit square: with n = 128, column 127 gives x = 127 / 127 = 1.
        // They are written once, unlike the processor path's, which are refilled for each draw.
        f32* v = static_cast<f32*>(data);
        for (u32 r = 0; r < n; ++r)
          for (u32 c = 0; c < n; ++c) {
            *v++ = static_cast<f32>(c) / static_cast<f32>(n - 1u);
            *v++ = static_cast<f32>(r) / static_cast<f32>(n - 1u);
            *v++ = 0.0f;
          }
        mpo_GpuVertices->Unlock();
      }
    } else {
      for (auto& vb : mapo_CpuVertices)
        vb.reset(new GRD_VertexBuffer(n * n * static_cast<u32>(sizeof(OCN_CpuVertex)), GRD_kBuffer_WriteOnly));
    }
  }
  OCN_Reinit();
  // The field packed by the re-initialisation becomes the one drawn.
  if (b_GPU) SwapDisplayFFTTextures();
}

// The simulation, the grid targets and the texture slots are left alone. ReInit makes the buffers
// again but not the declarations, which come from CreateDeclarations.
void K3D_Ocean::ReleaseContent() {
  DestroyBuffers();
  for (auto& t : mapo_FFT) t.reset();
  mpo_DeclGPU.reset();
  mpo_DeclCPU.reset();
}

// The object deletes itself only when the loader's call returns non-zero, so a caller must not
// touch it afterwards.
void K3D_Ocean::Destroy() {
  if (LOA_b_DeleteAddress(this)) delete this;
}

void K3D_Ocean::Concate() {
  OCN_Generator_Struct* g = mpo_Sim.get();
  if (!g) return;
  if (b_GPU)
    UploadGPU(mu32_Ring + 1u);
  else
    PackCPU(g);
}

void K3D_Ocean::PopulateBuffer_CPU(OCN_CpuVertex* out) {
  OCN_Generator_Struct* g = mpo_Sim.get();
  if (!g) return;
  const u32 n = u32_GridRes, W = g->u32_GridWidth, H = g->u32_GridHeight;
  // The loops below read n rows and columns from the simulation's grids, so smaller or unallocated
  // grids leave the output unwritten.
  if (W < n || H < n || g->o_Positions.empty()) return;
  if (K3D_gb_OceanSmoothReflections != 0) {
    std::vector<MTH_tt_Vector3> scratch;
    OcnSmoothGrid(g->o_Reflections.get(), W, H, scratch);
  }
  std::vector<float> foamScratch;
  // The smoothing works in place on the simulation's grid, so each round starts from the result of
  // the one before.
  for (u32 i = 0; i < K3D_gu32_OceanFoamSmoothing; ++i) OcnSmoothGrid(g->o_Foam.get(), W, H, foamScratch);
  for (u32 r = 0; r < n; ++r)
    for (u32 c = 0; c < n; ++c) {
      // Source rows are W apart but output rows are n apart. With W = 130 and n = 128, the first
      // cell of row 1 is read at 130 and written at 128.
      const std::size_t at = std::size_t{r} * W + c;
      OCN_CpuVertex& v = out[r * n + c];
      const MTH_tt_Vector3& p = g->o_Positions[at];
      const MTH_tt_Vector3& q = g->o_Reflections[at];
      v.af_Position[0] = p.x;
      v.af_Position[1] = p.y;
      v.af_Position[2] = p.z;
      v.af_Reflection[0] = q.x;
      v.af_Reflection[1] = q.y;
      v.af_Reflection[2] = q.z;
      // Divided by the width, not the width less one, so the coordinate stays below 1: column 127
      // of 128 gives 0.9921875.
      v.af_UV[0] = static_cast<f32>(c) / static_cast<f32>(W);
      v.af_UV[1] = static_cast<f32>(r) / static_cast<f32>(H);
      v.af_Foam[0] = g->o_Foam[at];
      v.af_Foam[1] = 0.0f;
      // The colour grid's red and blue bytes exchanged.
      const u32 col = g->o_Colours[at];
      // A colour of 0x00112233 is written as the bytes 11, 22, 33, 00.
      v.au8_Colour[0] = static_cast<u8>(col >> 16);
      v.au8_Colour[1] = static_cast<u8>(col >> 8);
      v.au8_Colour[2] = static_cast<u8>(col);
      v.au8_Colour[3] = static_cast<u8>(col >> 24);
    }
}

void K3D_Ocean::FinalDisplay_CPU() {
  K3D_S* display = K3D_gpo_Display;
  GRD_Driver* driver = GRD_gpo_Driver;
  GRD_VertexBuffer* vb = mapo_CpuVertices[mu32_CpuBuffer].get();
  // All the early returns come before any driver state is changed, so a skipped draw has nothing
  // to restore.
  if (display == nullptr || driver == nullptr || vb == nullptr || !mpo_Indices || !mpo_Sim) return;
  const u32 n = u32_GridRes;
  void* data = nullptr;
  if (!vb->b_Lock(&data, 0, n * n * static_cast<u32>(sizeof(OCN_CpuVertex)), GRD_kLock_Discard) || data == nullptr)
    return;
  PopulateBuffer_CPU(static_cast<OCN_CpuVertex*>(data));
  vb->Unlock();
  // Flips the index for the next draw only; vb still points at the buffer just filled, which is
  // the one drawn below.
  mu32_CpuBuffer ^= 1u;
  MTH_tt_Matrix44 view{}, viewProj{};
  // The stored matrix goes from camera to world, so its inverse is the view matrix. The quick
  // inverse relies on its axes being orthonormal.
  MTH_Matrix44InvertOrtho(&view, &st_Camera.st_Matrix);
  MTH_Matrix44MulSSE(&viewProj, &view, &display->mst_Proj);
  const MTH_tt_Matrix44& proj = display->mst_Proj;
  f32 c[16];
  // View goes to registers 0 to 3, projection to 4 to 7 and their product to 80 to 83. The array c
  // is reused, so each upload must come before the next transposition.
  OcnTransposed(view, c);
  driver->SetVertexShaderConstantF(0, c, 4);
  OcnTransposed(proj, c);
  driver->SetVertexShaderConstantF(4, c, 4);
  OcnTransposed(viewProj, c);
  driver->SetVertexShaderConstantF(80, c, 4);
  const f32 zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  driver->SetPixelShaderConstantF(3, zero, 1);
  mpo_DeclCPU->Build();
  driver->SetStreamDecl(mpo_DeclCPU.get(), 0);
  driver->SetStreamSource(0, vb, static_cast<u32>(sizeof(OCN_CpuVertex)), 0);
  driver->SetIndices(mpo_Indices.get());
  // Both sides of the surface are drawn (the camera may be below it), as in
  // the graphics path's final pass.
  driver->SetCullMode(0);
  display->SetBlendPreset(4);
  display->SetDepthStencilPreset(1, 0);
  if (mpo_Foam != nullptr) display->SetTexture(0, mpo_Foam, 6);
  if (mpo_Debris != nullptr) display->SetTexture(1, mpo_Debris, 6);
  driver->SetTechnique(GRD_FX_HANDLE(mu8_Effect), GRD_TECH_HANDLE(mau8_Techniques[kTechFinalCPU]), 0, 0);
  // For n = 128 this draws 2 * 16384 - 6 = 32762 triangles, two fewer than the 32764 strip
  // indices; the joins' zero-area triangles are counted too.
  driver->DrawIndexedPrimitive(4, 0, n * n, 0, u32_GetPrimitiveCount());
  // Clears stages 0 to 9 so that the ocean's textures do not stay bound for whatever is drawn
  // next.
  for (u32 s = 0; s < 10; ++s) driver->SetTexture(s, nullptr);
  driver->SetCullMode(1);
  display->SetDepthStencilPreset(0, 0);
}

void K3D_Ocean::DrawElements() {
  if (b_GPU) {
    // The simulation passes must run first, because the final pass reads the grid targets they
    // fill.
    ProcessOnGPU();
    FinalDisplay_GPU();
  } else {
    FinalDisplay_CPU();
  }
}

void K3D_Ocean::Render(K3D_VisualInstance* instance) {
  (void)instance;
  // Returns before the targets are requested; past this point each request is matched by the
  // release at the end, even when Mesh_Do sees no water.
  if (!mpo_Sim) return;
  if (b_GPU) RequestTargets();
  if (b_Animate) ComputeFFT(static_cast<double>(TIM_gf_Time));
  if (Mesh_Do()) DrawElements();
  if (K3D_gpo_Display != nullptr) st_Camera.st_Matrix = K3D_gpo_Display->mst_ViewInv;
  if (b_GPU) ReleaseTargets();
}
