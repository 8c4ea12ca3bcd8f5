// The ocean visual: an animated sea surface drawn from a periodic wave
// field that its simulation (OCN_Generator_Struct, visual/ocn_generator.h)
// computes every frame by inverse transforms of a wave spectrum. Two paths
// draw it: the default graphics-processor path writes the field into a
// float texture and builds the surface in grid-sized render targets with
// the passes of "core/Ocean.fx"; the processor path computes the surface
// grid here and streams it into a double-buffered vertex buffer. The water
// modifier creates it and feeds it an export record (OCN_Export_Struct).
#pragma once

#include <memory>

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_visual.h"
#include "driver/grd_resource.h"
#include "driver/grd_texture.h"
#include "visual/geometry/ocn_generator.h"

class K3D_texture;

// Smoothing of the processor path's grids before its vertices are written
// (both 0 unless changed): a non-zero switch smooths the reflection grid
// once; the foam grid is smoothed this many times. One smoothing makes each
// value the mean of itself and its right and lower neighbours (the last
// column and row repeat themselves), all taken before the smoothing.
inline u32 K3D_gb_OceanSmoothReflections = 0;
inline u32 K3D_gu32_OceanFoamSmoothing = 0;

// Gives a driver resource's reference back when the holder goes.
struct OCN_GrdRelease {
  template <class T>
  void operator()(T* p) const {
    if (p) p->Release();
  }
};
template <class T>
using OCN_GrdRef = std::unique_ptr<T, OCN_GrdRelease>;

// The processor path's vertex (44 bytes): position, reflected view vector,
// texture coordinates, foam (and 0), colour bytes.
struct OCN_CpuVertex {
  float af_Position[3];
  float af_Reflection[3];
  float af_UV[2];
  float af_Foam[2];
  u8 au8_Colour[4];
};
static_assert(sizeof(OCN_CpuVertex) == 44, "the processor path's vertex is 44 bytes");

// The parameters the water modifier hands to the ocean, in stored order.
struct OCN_Export_Struct {
  static constexpr u32 kMagic = 0xABADCAFEu;
  u32 u32_Magic = kMagic;
  u32 b_Enabled = 0;
  // Packed 0x00BBGGRR: far sea, deep and shallow colour.
  u32 u32_FarColour = 0;
  u32 u32_DeepColour = 0;
  u32 u32_ShallowColour = 0;
  u32 u32_GridWidth = 0;
  u32 u32_GridHeight = 0;
  u32 u32_N = 0;
  u32 u32_M = 0;
  float f_HeightScale = 0.0f;
  float f_DisplacementScale = 0.0f;
  float f_TileFactor = 0.0f;
  float f_TimeScale = 0.0f;
  float f_WaterLevel = 0.0f;
  float f_DirectionalExponent = 0.0f;
  float f_WaveNumberExponent = 0.0f;
  float f_SnapFactor = 0.0f;
};

// The camera region the surface grid covers (see K3D_Ocean::Compute_Mesh0).
struct OCN_tt_Camera {
  MTH_tt_Matrix44 st_Matrix;  // camera to world: rows right, up, view direction, position
  float f_TanHalfX = 1.0f;    // tangents of the half angles
  float f_TanHalfY = 0.75f;
};

class K3D_Ocean : public K3D_visual {
 public:
  static constexpr u8 kType = 14;
  static constexpr u32 kRenderMask = 8;

  // ---- The simulation (operations on its record).
  // The defaults of a new record (cleared first).
  static void SetDefault(OCN_Generator_Struct* gen);
  static void AllocSubStruct(OCN_Generator_Struct* gen);
  static void FreeSubStruct(OCN_Generator_Struct* gen);
  // Spectrum, directions and twiddles for the record's exponents and shape.
  static void InitSpectrum(OCN_Generator_Struct* gen);
  // Turns the spectrum to time t (scaled seconds) and runs the transforms.
  static void Evolve(OCN_Generator_Struct* gen, double t);
  // The processor path's packed field and its pyramid.
  static void PackCPU(OCN_Generator_Struct* gen);
  // The graphics path's four floats per cell (x, y displacement, height,
  // 1) into rows of `pitch` bytes; nothing when N differs from M.
  static void PackGPU(const OCN_Generator_Struct* gen, u8* out, u32 pitch);
  static void ComputeFresnel(OCN_Generator_Struct* gen);
  static u32 GetFresnelColor(const OCN_Generator_Struct* gen, float x);
  // The middle entries of the colour table for a camera at height z.
  static void UpdateMiddleColours(OCN_Generator_Struct* gen, float z);
  // The region of the water plane the camera sees: 0 when it sees none.
  static u32 b_ComputeRegion(const OCN_Generator_Struct* gen, const OCN_tt_Camera& cam, float level, float farDist,
                             MTH_tt_Vector3 corners[4]);
  // Builds the surface grid (processor path) or constant block A (graphics
  // path, `constantsA` not null); 0 when no water is seen.
  static u32 Compute_Mesh0(OCN_Generator_Struct* gen, const OCN_tt_Camera& cam, float farDist,
                           const MTH_tt_Vector3& foamDir, float foamGain, float octaveScale, float octaveAmp,
                           const MTH_tt_Vector4& extra, MTH_tt_Vector4* constantsA);
  // The surface height of the record at a world point.
  static float f_HeightAt(const OCN_Generator_Struct* gen, float x, float y, float octaveScale, float octaveAmp);
  // Colour packing: components times 255, out-of-range values give 255;
  // red in the low byte.
  static u32 Vector_2_Color(const MTH_tt_Vector3& v);
  static MTH_tt_Vector3 Color_2_Vector(u32 c);

  // ---- The ocean.
  K3D_Ocean() { mu8_Type = kType; }
  ~K3D_Ocean() override;
  u8 u8_GetType() const override { return kType; }
  u32 GetRenderMask(K3D_VisualInstance*, K3D_material*) override { return kRenderMask; }
  // Advances (when animating), builds the grid and draws the active path;
  // nothing while the simulation is switched off.
  void Render(K3D_VisualInstance* instance) override;
  void Destroy() override;
  // The textures the final passes read: the current one leaves the
  // display's list, the new one joins it with one more loader reference.
  void SetTextureFoam(K3D_texture* t) { SetTextureSlot(mpo_Foam, t); }
  void SetTextureWaterNormals(K3D_texture* t) { SetTextureSlot(mpo_WaterNormals, t); }
  void SetTextureFlotte(K3D_texture* t) { SetTextureSlot(mpo_Debris, t); }
  void SetTextureMud(K3D_texture* t) { SetTextureSlot(mpo_Mud, t); }
  void SetTextureCubeMap(K3D_texture* t) { SetTextureSlot(mpo_CubeMap, t); }
  K3D_texture* po_GetTextureFoam() const { return mpo_Foam; }
  // Buffers of the active path and the simulation made again.
  void ReInit();
  // The graphics path: three field textures of 2^N x 2^N four-float texels
  // (a ring: the current one is drawn from while the next one is filled).
  void SetProcedural();
  GRD_BaseTexture* GetCurrentDisplayFFTTexture() const { return mapo_FFT[mu32_Ring].get(); }
  GRD_BaseTexture* GetNextDisplayFFTTexture() const { return mapo_FFT[(mu32_Ring + 1u) % 3u].get(); }
  // The grid-sized float targets, in the order of kTargetNames.
  enum : u32 { kPositionAndFoam, kDryPosition, kUVs, kNormalsAndColor, kTempForBlur, kTargetCount };
  K3D_texture* po_GetTarget(u32 i) const { return i < kTargetCount ? mapo_Targets[i] : nullptr; }
  // Asks the display for the five grid targets (those not held) and the
  // ground-depth target (once); gives them back.
  void RequestTargets();
  void ReleaseTargets();
  // The simulation passes into the grid targets and the final pass that
  // reads them as vertex textures.
  void ProcessOnGPU();
  void FinalDisplay_GPU();
  void DrawElements();
  u32 SetGeometry() {
    if (mpo_Sim) Mesh_Do();
    return 1;
  }
  // Fills this frame's processor vertex buffer from the simulation's grids
  // (smoothed first as the two globals above ask).
  void PopulateBuffer_CPU(OCN_CpuVertex* out);
  void FinalDisplay_CPU();
  void SetGPUConstant(u32 index, float x, float y, float z, float w) { ast_ConstantsA[index] = {x, y, z, w}; }
  // The strip over the n x n grid: 2 n^2 - 4 indices.
  static void BuildStripIndices(u32 n, u16* out);
  u32 u32_GetPrimitiveCount() const { return 2u * u32_GridRes * u32_GridRes - 6u; }
  u32 b_ShadersLinked() const;
  // Handles (255: none) of the effect and of the ten techniques.
  u8 mu8_Effect = 255;
  u8 mau8_Techniques[10] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  u32 mu32_RegisterA = 0;
  u32 mu32_RegisterB = 0;

  void FirstInit();
  static void SetDefaulExp(OCN_Export_Struct* exp);
  void SetExportParams(OCN_Export_Struct* exp);
  // Grid size from the ocean, buffers and spectrum made again, evolved at
  // the simulation's time, packed, colour table.
  void OCN_Reinit();
  // Advances the simulation to `seconds` of the engine timer.
  void ComputeFFT(double seconds);
  // Builds the surface grid for this frame; 0 when no water is seen.
  u32 Mesh_Do();
  float GetHeightFromWorldPoint(const MTH_tt_Vector3* point) const;
  float GetWaterZ() const { return mpo_Sim ? mpo_Sim->f_WaterLevel : 0.0f; }
  void SetWaterZ(float z) {
    if (mpo_Sim) mpo_Sim->f_WaterLevel = z;
  }
  // Packs the field for the active path (the graphics path: into the next
  // texture of the ring).
  void Concate();
  void LinkShaders();
  void SwapDisplayFFTTextures() { mu32_Ring = (mu32_Ring + 1u) % 3u; }
  u32 u32_GetRingIndex() const { return mu32_Ring; }
  // Destroys both paths' buffers and the stream declarations.
  void ReleaseContent();
  OCN_Generator_Struct* pt_GetSimulation() const { return mpo_Sim.get(); }
  OCN_Export_Struct* pt_GetExport() const { return mpo_Export.get(); }

  // ---- Fields.
  u32 b_GPU = 1;
  u32 b_BlurNormals = 1;
  u32 b_Animate = 1;
  float f_OctaveScale = 2.3f;
  float f_OctaveAmp = 3.0f;
  float f_FoamGain = 0.23f;
  MTH_tt_Vector3 st_FoamDir{0.0f, -1.0f, 0.0f};
  float f_HeightScale = 0.12512f;
  float f_DisplacementScale = 0.2f;
  float f_TileFactor = 0.025f;
  float f_TimeScale = 0.001075f;
  float f_FarFactor = 540.0f;
  MTH_tt_Vector4 ast_ConstantsA[14] = {};
  MTH_tt_Vector4 ast_ConstantsB[8] = {};
  MTH_tt_Vector4 st_Extra{0.65f, -0.1f, 0.65f, 0.0f};
  u32 u32_GridExponent = 7;
  u32 u32_GridRes = 128;
  OCN_tt_Camera st_Camera{};
  MTH_tt_Matrix44 st_GroundProj{};
  // Counts of the simulation's reallocations and spectrum builds (what an
  // export record changed).
  u32 u32_Reallocs = 0;
  u32 u32_SpectrumBuilds = 0;
  u32 u32_FresnelBuilds = 0;

 private:
  void SetTextureSlot(K3D_texture*& slot, K3D_texture* texture);
  void CreateDeclarations();
  // Packs the field into texture `ring` of the ring.
  void UploadGPU(u32 ring);
  // One full-target pass of a technique into a grid target, reading
  // `source` on stage 0 through a sampler preset.
  void SimulationPass(u32 technique, u32 target, GRD_BaseTexture* source, u32 sampler);
  void DestroyBuffers();
  K3D_texture* mpo_Foam = nullptr;
  K3D_texture* mpo_WaterNormals = nullptr;
  K3D_texture* mpo_Debris = nullptr;
  K3D_texture* mpo_Mud = nullptr;
  K3D_texture* mpo_CubeMap = nullptr;
  OCN_GrdRef<GRD_StreamDecl> mpo_DeclGPU;
  OCN_GrdRef<GRD_StreamDecl> mpo_DeclCPU;
  OCN_GrdRef<GRD_VertexBuffer> mapo_CpuVertices[2];
  OCN_GrdRef<GRD_VertexBuffer> mpo_GpuVertices;
  OCN_GrdRef<GRD_IndexBuffer> mpo_Indices;
  OCN_GrdRef<GRD_BaseTexture> mapo_FFT[3];
  K3D_texture* mapo_Targets[kTargetCount] = {};
  K3D_texture* mpo_GroundZ = nullptr;
  u32 mb_GroundRequested = 0;
  u32 mu32_CpuBuffer = 0;
  u32 mu32_Ring = 0;
  std::unique_ptr<OCN_Generator_Struct> mpo_Sim;
  std::unique_ptr<OCN_Generator_Struct> mpo_Spare;
  std::unique_ptr<OCN_Export_Struct> mpo_Export;
};
