// The ocean visual: set-up, the export record and the per-frame simulation
// steps (the drawing passes are in k3d_ocean_draw.cpp).
#include "visual/k3d_ocean.h"

#include <algorithm>

namespace {

// The graphics passes' constant block A: zero but its last two vectors.
void OcnDefaultConstants(K3D_Ocean* ocean) {
  for (MTH_tt_Vector4& v : ocean->ast_ConstantsA) v = {0.0f, 0.0f, 0.0f, 0.0f};
  ocean->ast_ConstantsA[12] = {0.65f, -0.1f, 0.65f, 0.0f};
  ocean->ast_ConstantsA[13] = {1.0f, 1.0f, 1.0f, 1.0f};
  const MTH_tt_Vector4 b[8] = {{0.3f, 0.3f, 0.3f, 0.0f},           {1.0f, 1.0f, 1.0f, 1.0f},
                               {0.4f, 0.05f, 0.06f, 0.04f},        {0.2f, 0.05f, 0.1f, 10.0f},
                               {0.026188f, 0.029098f, 0.0371f, 0}, {0.054902f, 0.058823f, 0.088235f, 0},
                               {0.211764f, 0.294117f, 0.529413f, 0}, {1.568628f, 1.9451f, 2.635296f, 0}};
  std::copy(b, b + 8, ocean->ast_ConstantsB);
}

}  // namespace

// Only driver objects are given back here; the simulation, spare and export records go with their
// unique_ptr members.
K3D_Ocean::~K3D_Ocean() { ReleaseContent(); }

// The fields are set before the calls because b_GPU decides in Concate which path packs the field,
// and SetExportParams reaches Concate through the first spectrum build.
void K3D_Ocean::FirstInit() {
  b_GPU = 1;
  b_BlurNormals = 1;
  b_Animate = 1;
  f_OctaveScale = 2.3f;
  f_OctaveAmp = 3.0f;
  f_FoamGain = 0.23f;
  st_FoamDir = {0.0f, -1.0f, 0.0f};
  f_HeightScale = 0.12512f;
  f_DisplacementScale = 0.2f;
  f_TileFactor = 0.025f;
  f_TimeScale = 0.001075f;
  f_FarFactor = 540.0f;
  OcnDefaultConstants(this);
  st_Extra = {0.65f, -0.1f, 0.65f, 0.0f};
  u32_GridExponent = 7;
  u32_GridRes = 128;
  mpo_Export = std::make_unique<OCN_Export_Struct>();
  CreateDeclarations();
  SetDefaulExp(mpo_Export.get());
  // SetDefaulExp leaves b_Enabled at 0, and SetExportParams returns at once for such a record, so
  // without this line no simulation would be made.
  mpo_Export->b_Enabled = 1;
  SetExportParams(mpo_Export.get());
  LinkShaders();
}

// Takes the defaults from a temporary simulation record, so both record types share one source.
// The magic keeps its initialiser and b_Enabled ends at 0.
void K3D_Ocean::SetDefaulExp(OCN_Export_Struct* exp) {
  OCN_Generator_Struct d;
  K3D_Ocean::SetDefault(&d);
  *exp = OCN_Export_Struct{};
  exp->u32_FarColour = d.u32_FarColour;
  exp->u32_DeepColour = d.u32_DeepColour;
  exp->u32_ShallowColour = d.u32_ShallowColour;
  exp->u32_GridWidth = d.u32_GridWidth;
  exp->u32_GridHeight = d.u32_GridHeight;
  exp->u32_N = d.u32_N;
  exp->u32_M = d.u32_M;
  exp->f_HeightScale = d.f_HeightScale;
  exp->f_DisplacementScale = d.f_DisplacementScale;
  exp->f_TileFactor = d.f_TileFactor;
  exp->f_TimeScale = d.f_TimeScale;
  exp->f_WaterLevel = d.f_WaterLevel;
  exp->f_DirectionalExponent = d.f_DirectionalExponent;
  exp->f_WaveNumberExponent = d.f_WaveNumberExponent;
  exp->f_SnapFactor = d.f_SnapFactor;
}

// For an enabled record, substituted and clamped values are written back into the caller's record,
// which therefore ends up holding what the simulation uses.
void K3D_Ocean::SetExportParams(OCN_Export_Struct* r) {
  // 1. Switching on and off; the switched-off simulation is kept.
  bool fresh = false;
  if (!r->b_Enabled) {
    // An empty mpo_Sim is how the other methods know the ocean is off. The test keeps a second
    // disabling record from overwriting the spare with null.
    if (mpo_Sim) mpo_Spare = std::move(mpo_Sim);
    return;
  }
  if (!mpo_Sim) {
    if (mpo_Spare) {
      // A revived simulation still holds its last parameters, so the comparisons below redo only
      // what differs from them.
      mpo_Sim = std::move(mpo_Spare);
    } else {
      mpo_Sim = std::make_unique<OCN_Generator_Struct>();
      SetDefault(mpo_Sim.get());
      fresh = true;
    }
  }
  OCN_Generator_Struct* g = mpo_Sim.get();
  // 2. Zero keeps the current value; the exponents are clamped.
  if (r->u32_GridWidth == 0) r->u32_GridWidth = g->u32_GridWidth;
  if (r->u32_GridHeight == 0) r->u32_GridHeight = g->u32_GridHeight;
  if (r->u32_N == 0) r->u32_N = g->u32_N;
  r->u32_N = std::clamp(r->u32_N, 4u, 9u);
  // N must be clamped first because it caps M: N 7 with M 9 gives M 7.
  r->u32_M = std::min(std::clamp(r->u32_M, 4u, 9u), r->u32_N);
  r->u32_GridWidth = std::max(r->u32_GridWidth, 2u);
  r->u32_GridHeight = std::max(r->u32_GridHeight, 2u);
  // 3. What changed.
  const bool colours = fresh || r->u32_FarColour != g->u32_FarColour || r->u32_DeepColour != g->u32_DeepColour ||
                       r->u32_ShallowColour != g->u32_ShallowColour;
  // Only growth asks for new buffers. The comparison is with the current size, not the allocated
  // one: going from 128 to 64 keeps the buffers, and going back to 128 allocates again.
  const bool realloc = fresh || r->u32_GridWidth > g->u32_GridWidth || r->u32_GridHeight > g->u32_GridHeight ||
                       r->u32_N > g->u32_N || r->u32_M > g->u32_M;
  // All three flags must be taken before the copy in step 4 makes the two records equal.
  const bool rebuild = fresh || r->u32_GridWidth != g->u32_GridWidth || r->u32_GridHeight != g->u32_GridHeight ||
                       r->u32_N != g->u32_N || r->u32_M != g->u32_M ||
                       r->f_WaveNumberExponent != g->f_WaveNumberExponent ||
                       r->f_DirectionalExponent != g->f_DirectionalExponent;
  // 4. Copy.
  g->u32_GridWidth = r->u32_GridWidth;
  g->u32_GridHeight = r->u32_GridHeight;
  g->u32_N = r->u32_N;
  g->u32_M = r->u32_M;
  g->u32_FarColour = r->u32_FarColour;
  g->u32_DeepColour = r->u32_DeepColour;
  g->u32_ShallowColour = r->u32_ShallowColour;
  g->f_HeightScale = r->f_HeightScale;
  g->f_DisplacementScale = r->f_DisplacementScale;
  g->f_TileFactor = r->f_TileFactor;
  g->f_TimeScale = r->f_TimeScale;
  g->f_WaterLevel = r->f_WaterLevel;
  g->f_DirectionalExponent = r->f_DirectionalExponent;
  g->f_WaveNumberExponent = r->f_WaveNumberExponent;
  g->f_SnapFactor = r->f_SnapFactor;
  // 5. Buffers, spectrum, colour table.
  if (realloc) {
    FreeSubStruct(g);
    AllocSubStruct(g);
    ++u32_Reallocs;
  }
  if (realloc || rebuild) {
    // Each step feeds the next: the spectrum is evolved into a field, which Concate packs. Passing
    // d_Time keeps the waves at the simulation's own time instead of restarting them.
    InitSpectrum(g);
    ++u32_SpectrumBuilds;
    Evolve(g, g->d_Time);
    Concate();
  }
  if (colours) {
    ComputeFresnel(g);
    ++u32_FresnelBuilds;
  }
}

void K3D_Ocean::OCN_Reinit() {
  OCN_Generator_Struct* g = mpo_Sim.get();
  if (!g) return;
  // PopulateBuffer_CPU writes nothing when a side is shorter than u32_GridRes, so a size set by an
  // export record is replaced here, before the allocation.
  g->u32_GridWidth = u32_GridRes;
  g->u32_GridHeight = u32_GridRes;
  FreeSubStruct(g);
  AllocSubStruct(g);
  InitSpectrum(g);
  Evolve(g, g->d_Time);
  Concate();
  ComputeFresnel(g);
}

void K3D_Ocean::ComputeFFT(double seconds) {
  OCN_Generator_Struct* g = mpo_Sim.get();
  if (!g) return;
  // The ocean's own f_TimeScale applies here, not the record's copy: 1000 seconds times 0.001075
  // gives 1.075.
  Evolve(g, seconds * f_TimeScale);
  Concate();
  // Concate has filled the texture after the current one; only now does the ring advance to it, so
  // a half-written field is not the current one.
  SwapDisplayFFTTextures();
}

u32 K3D_Ocean::Mesh_Do() {
  OCN_Generator_Struct* g = mpo_Sim.get();
  if (!g) return 0;
  // The ocean's fields overwrite the record's scales on every call, so a change to them shows in
  // the next grid without a spectrum build.
  g->f_HeightScale = f_HeightScale;
  g->f_DisplacementScale = f_DisplacementScale;
  g->f_TileFactor = f_TileFactor;
  g->f_TimeScale = f_TimeScale;
  if (mpo_Export) g->f_WaterLevel = mpo_Export->f_WaterLevel;
  UpdateMiddleColours(g, st_Camera.st_Matrix.m32);
  // With the default factor the far distance is 540 * 180 = 97200. A null last argument selects
  // the processor path's grid.
  return Compute_Mesh0(g, st_Camera, f_FarFactor * 180.0f, st_FoamDir, f_FoamGain, f_OctaveScale, f_OctaveAmp,
                       st_Extra, b_GPU ? ast_ConstantsA : nullptr);
}

float K3D_Ocean::GetHeightFromWorldPoint(const MTH_tt_Vector3* point) const {
  // Switched off: the still water.
  if (!mpo_Sim) return mpo_Export ? mpo_Export->f_WaterLevel : 0.0f;
  return f_HeightAt(mpo_Sim.get(), point->x, point->y, f_OctaveScale, f_OctaveAmp);
}
