// The ocean's wave simulation record: a wave spectrum on a 2^N x 2^N grid
// of wave vectors turned every frame by each wave's own angular frequency,
// the inverse transforms that give the periodic height and displacement
// fields, their packed forms, the Fresnel colour table and the surface grid
// of the processor path. The operations on it are members of K3D_Ocean
// (visual/k3d_ocean.h); this header holds the record and the helpers that
// need nothing of the renderer.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/geometry/ocn_fft.h"

// One entry of the packed field: x displacement, y displacement, height.
struct OCN_PackedEntry {
  float dx, dy, h;
};

// The spectrum: exponents, wind, spectrum shape and the buffers derived
// from them.
struct OCN_Spectrum {
  u32 u32_N = 0;
  u32 u32_M = 0;
  float af_Wind[2] = {0.0f, 0.0f};
  float f_DirectionalExponent = 0.0f;
  float f_PatchSize = 0.0f;
  float f_WaveNumberExponent = 0.0f;
  // 2^(2N) pairs (amplitude, angular frequency), bit-reversed along both
  // axes (the transform's input order).
  OCN_AlignedBuffer<OCN_Complex> o_Spectrum;
  u32 u32_Entries = 0;
  // 2^(2M) unit wave-vector directions (x, y), bit-reversed the same way.
  OCN_AlignedBuffer<OCN_Complex> o_Directions;
  // For each stored row (and column) of the displacement grid, the stored
  // row (column) of the height spectrum holding the same wave vector: the
  // displacement step reads the central 2^M x 2^M part of the spectrum
  // through it.
  OCN_AlignedBuffer<u32> o_CentreIndex;
  OCN_Twiddles o_TwiddlesN;
  OCN_Twiddles o_TwiddlesM;
};

struct OCN_Generator_Struct {
  static constexpr u32 kColourEntries = 512;
  static constexpr u32 kMiddleFirst = 224;
  static constexpr u32 kMiddleCount = 64;
  static constexpr u32 kAngleTable = 1024;
  // Multiplies the phase of every wave.
  static constexpr double kGlobalTimeFactor = 10000.0;

  // Buffers of the surface grid ((H + 1) x W entries each).
  OCN_AlignedBuffer<MTH_tt_Vector3> o_Positions;
  OCN_AlignedBuffer<MTH_tt_Vector3> o_Normals;
  OCN_AlignedBuffer<MTH_tt_Vector3> o_Reflections;
  OCN_AlignedBuffer<float> o_Foam;
  OCN_AlignedBuffer<MTH_tt_Vector2> o_PairGrid;
  OCN_AlignedBuffer<u32> o_Colours;
  // Fields: 2^(2N) heights, 2^(2M) for each displacement.
  OCN_AlignedBuffer<OCN_Complex> o_Height;
  OCN_AlignedBuffer<OCN_Complex> o_DispX;
  OCN_AlignedBuffer<OCN_Complex> o_DispY;
  // The packed field (2^N + 1)^2 entries, followed by its pyramid.
  OCN_AlignedBuffer<OCN_PackedEntry> o_Packed;

  u32 u32_GridWidth = 128;
  u32 u32_GridHeight = 128;
  float f_HeightScale = 0.12f;
  float f_DisplacementScale = 0.2f;
  float f_TileFactor = 0.01f;
  float f_TimeScale = 0.0005f;
  float f_WaterLevel = 12.5f;
  u32 u32_N = 6;
  u32 u32_M = 6;
  float af_Wind[2] = {60.0f, 0.0f};
  float f_DirectionalExponent = 1.0f;
  float f_PatchSize = 1000.0f;
  float f_WaveNumberExponent = 2.0f;
  OCN_Spectrum st_Spectrum;
  double d_Time = 0.0;
  u32 au32_Colours[kColourEntries] = {};
  u32 au32_Weights[kColourEntries] = {};
  u32 b_WeightsBuilt = 0;
  u32 au32_SavedMiddle[kMiddleCount] = {};
  // 0 not yet set, 1 camera below, 2 camera above.
  u32 u32_MiddleState = 0;
  u32 u32_FarColour = 0;
  u32 u32_DeepColour = 0;
  u32 u32_ShallowColour = 0;
  float f_SnapFactor = 0.004f;

  // The surface grid's region of the last build (far corners c0, c1, near
  // ones c2, c3 on the water plane), its origin, its depths and whether the
  // camera saw water.
  MTH_tt_Vector3 ast_Corners[4] = {};
  MTH_tt_Vector2 st_GridOrigin{};
  float f_FarDepth = 0.0f;
  float f_NearDepth = 0.0f;
  u32 b_WaterSeen = 0;
  // The second build below the water (kept apart, nothing draws from it).
  MTH_tt_Vector3 ast_LowCorners[4] = {};
  u32 b_LowWaterSeen = 0;

  // Entries of the packed field with its pyramid for exponent N.
  static u32 u32_PackedEntries(u32 N);
  // Offset of pyramid level k (k <= N) in the packed buffer.
  static u32 u32_PackedLevelOffset(u32 N, u32 k);
};

// The shared table of 1024 (cos, sin) pairs of the angles 2 pi i / 1024.
const OCN_Complex* OCN_pt_AngleTable();
void OCN_FillAngleTable();

// Bilinear sample of the real parts of a 2^N x 2^N field at field
// coordinates (u, v): the cell below (u - 0.5, v - 0.5), wrapped.
float OCN_f_SampleField(const OCN_Complex* field, u32 N, float u, float v);
// The same over the packed field (its wrapped border gives the neighbours).
OCN_PackedEntry OCN_st_SamplePacked(const OCN_PackedEntry* packed, u32 N, float u, float v);
