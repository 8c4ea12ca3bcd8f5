// The UV parameters of a texture layer: where its texture coordinates come
// from (the mesh's first UV set, or coordinates generated from positions
// through a source matrix), the ordered UV modifiers applied to them, an
// indirect texture with its settings, and the cached 2 x 4 UV matrix the
// material kinds upload.
//
// Stored block (little-endian): u32 version (6 and above); u8 source mode,
// u8 sub-mode, u8 gizmo index, u8 modifier count N (at most 8); N times a
// 64-byte zero-padded class name and the modifier's record
// (k3d_uv_modifier.h); from version 7 u32 indirect texture key, u32
// indirect mode, from version 9 u32 indirect scale, then f32 range first,
// f32 range second, from version 8 u32 flags.
#pragma once

#include <memory>

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_uv_modifier.h"

class K3D;
class K3D_texture;

struct K3D_material_tt_UVParams {
  static constexpr u32 kMaxModifiers = 8;
  static constexpr u32 kFlagStale = 1;      // the cached matrix must be recomputed
  static constexpr u32 kFlagAnimated = 2;   // recomputed every frame

  u32 mu32_Flags = kFlagStale;
  // The combined transform: u row, v row (2 x 4).
  f32 maf32_Matrix[8] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  // (S00, S10, S20, 1) of the last source matrix S (source mode 1).
  f32 maf32_GenVector[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  // 0 the mesh's first UV set; 1 generated from positions; 2 to 4 further
  // sources the material kinds select.
  u8 mu8_SourceMode = 0;
  // Source mode 1: low nibble the space (0 object, 1 world, 2 camera, 3
  // gizmo, 4 clip), high nibble the projection (0x00 (y, z), 0x10 (x, z),
  // 0x20 (x, y), 0x30 isometric); above 63 no projection.
  u8 mu8_SubMode = 0;
  u8 mu8_GizmoIndex = 0;
  u8 mu8_ModifierCount = 0;
  std::unique_ptr<K3D_UVModifier> mapo_Modifiers[kMaxModifiers];
  K3D_texture* mpo_IndirectTexture = nullptr;
  u32 mu32_IndirectMode = 0;
  u32 mu32_IndirectScale = 0;
  f32 maf32_IndirectRange[2] = {-0.02f, 0.02f};
  // Where K3D_UVParams_Find goes on from.
  u8 mu8_FindCursor = 0;
};

// Flags stale; modes, gizmo, count 0; no indirect texture, mode and scale
// 0, range (-0.02, 0.02). The matrix and generation vector are kept.
void K3D_UVParams_Init(K3D_material_tt_UVParams* block);
// Deletes the modifiers; with `release` the indirect texture goes back to
// the display's texture list and the field is cleared.
void K3D_UVParams_Destroy(K3D_material_tt_UVParams* block, u32 release);
// Flags, matrix, modes, gizmo and count, and a duplicate of each modifier
// (a modifier that cannot be duplicated ends the list there). The
// generation vector and the indirect members are not copied.
void K3D_UVParams_Copy(K3D_material_tt_UVParams* destination, const K3D_material_tt_UVParams* source);
// The stored block at the cursor (inside the loader's read bounds, or from
// the open load stream). The bytes read, 1 while a load stream is open, 0
// when refused: a version below 6, more than 8 modifiers, a class name that
// names no kind, or data cut short, each reported with the key and the
// fault. A refused block keeps the modifiers read before the fault.
u32 K3D_UVParams_u32_Load(char* cursor, K3D_material_tt_UVParams* block, u32 key);
// The next modifier of `type`: from the first when `first` is non-zero,
// else after the previous answer; null at the end.
K3D_UVModifier* K3D_UVParams_Find(K3D_material_tt_UVParams* block, u32 type, u32 first);
// 0x100000 for source mode 2; for source mode 1, 0x80 unless the space is
// world (low nibble 1) and the sub-mode is not 0x31; else 0.
u32 K3D_UVParams_u32_GetRenderMask(const K3D_material_tt_UVParams* block);
// Appends what the simple layer settings need, in order: a Translation
// (offsets not both 0, or options 64 and above: bits 6-7 its animation
// flags), a Scale (scales not both 1), a Rotation (angle not 0), a copy of
// `tile` and of `sine` when given and enabled. Stops when the block is
// full.
void K3D_UVParams_BuildModifiers(K3D_material_tt_UVParams* block, u8 options, f32 offsetU, f32 offsetV, f32 scaleU,
                                 f32 scaleV, f32 angle, const K3D_UVModifier_TileAnimation* tile,
                                 const K3D_UVModifier_SinusTranslation* sine);
// Brings the cached matrix and the generation vector up to date through
// the display's UV matrices (the modifiers advance with the frame time and
// the display's frame counter) and clears the stale flag.
void K3D_UVParams_ComputeMatrix(K3D_material_tt_UVParams* block);

// 2 x 4 UV matrix to its 4 x 4 form: rows (m0, m4, 0, 0), (m1, m5, 0, 0),
// (0, 0, 1, 0), (m3, m7, 0, 1).
void K3D_UVParams_To44(const f32* m, MTH_tt_Matrix44* out);
