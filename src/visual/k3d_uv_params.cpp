/*
 * Turns a texture layer's UV block into the matrix that produces its texture coordinates, and
 * handles the block's loading, copying, searching and clean-up. A block is filled from a stored
 * record or from simple layer settings. K3D_UVParams_ComputeMatrix then runs the enabled modifiers
 * in order, builds a source projection when coordinates come from positions, and caches the
 * product. The two K3D methods compute the same halves separately, without touching the cache.
 * Modifiers carry running animation state, and the display's frame counter keeps several
 * computations in one frame from advancing them more than once.
 */
#include "visual/k3d_uv_params.h"

#include <cstring>
#include <utility>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "base/timer/tim_frame_timer.h"
#include "math/math_matrix44.h"
#include "visual/k3d_display.h"
#include "visual/k3d_visual.h"
#include "visual/k3d_visual_instance.h"
#include "visual/materials/k3d_texture.h"

namespace {

constexpr u32 kUVOldestVersion = 6;
constexpr u32 kUVClassNameBytes = 64;
constexpr u32 kUVSourceGenerated = 1;
constexpr u32 kUVSourceExtra = 2;
constexpr u8 kUVNoProjection = 63;  // sub-modes above select none

void RefuseUVBlock(u32 key, const char* field, const char* fault) {
  CFG_Report("[K3D]ERR0130: material $k%x: UV block %s %s\n", key, field, fault);
}

// Reads with a clear failure mark and gives the caller's mark back, with
// any failure of these reads added.
class UVReadMark {
 public:
  // The initializer must save the caller's mark before the body clears it. The clean start lets
  // b_Failed report only failures of the reads made since.
  UVReadMark() : mb_Before(LOA_b_ReadFailed()) { LOA_ClearReadFailed(); }
  ~UVReadMark() {
    // Only ever sets the mark: a failure raised inside the scope is still set here, and an earlier
    // one is put back, so neither is lost to the caller.
    if (mb_Before != 0) LOA_SetReadFailed();
  }
  bool b_Failed() const { return LOA_b_ReadFailed() != 0; }

 private:
  u32 mb_Before;
};

const f32 kUVIdentity24[8] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

// The enabled modifiers applied in order to the 2 x 4 identity, with the
// frame's time step and the display's frame counter.
void ApplyModifiers(K3D_material_tt_UVParams* block, f32* m) {
  // Each modifier composes its transform after what is already in m, so slot order is the order of
  // application: a translation of 1 followed by a scale of 2 takes u = 0 to 2, the reverse order
  // to 1.
  std::memcpy(m, kUVIdentity24, sizeof kUVIdentity24);
  // With no display the stamp is 0 on every call, so a modifier that has already seen it no longer
  // advances and just applies its current state.
  const u32 stamp = K3D_gpo_Display != nullptr ? K3D_gpo_Display->u32_GetFrameCounter() : 0u;
  for (u32 i = 0; i < block->mu8_ModifierCount && i < K3D_material_tt_UVParams::kMaxModifiers; ++i) {
    K3D_UVModifier* modifier = block->mapo_Modifiers[i].get();
    if (modifier != nullptr && modifier->mu32_Enabled != 0) modifier->Apply(TIM_gf_DT, stamp, m);
  }
}

// The camera factor of the camera space: the current camera's horizontal
// factor over the viewport's width in pixels (the factor alone for an empty
// viewport).
f32 f32_CameraSpaceFactor(const K3D& display) {
  const i32 width = display.t_GetViewportRect().i32_Width;
  const f32 factor = display.mo_Camera.f32_GetFactorX();
  return width > 0 ? factor / static_cast<f32>(width) : factor;
}

// The inverse of the matrix of the display gizmo `gizmo` (of the instance
// being drawn); the identity when there is no such gizmo.
void GizmoSpace(const K3D* display, u32 gizmo, MTH_tt_Matrix44* s) {
  MTH_tt_Matrix44 m;
  const K3D_GizmosArray* gizmos =
      display != nullptr && display->mpo_CurrentVisualInstance != nullptr ? display->mpo_CurrentVisualInstance->mpo_Gizmos
                                                                          : nullptr;
  if (K3D_GizmosArray::b_CopyGizmos2Matrix44(gizmos, gizmo, &m) != 0)
    MTH_Matrix44InvertOrtho(s, &m);
  else
    MTH_Matrix44SetIdentity(s);
}

// The projection rows P (u, v in the first two columns; (0, 0) beside
// them, (0, 1) in row 3) of source matrix S and factor f; a sub-mode above
// 63 leaves P as it was.
void Project(const MTH_tt_Matrix44& s, f32 f, u8 subMode, MTH_tt_Matrix44* p) {
  if (subMode > kUVNoProjection) return;
  const f32 S[4][4] = {{s.m00, s.m01, s.m02, s.m03},
                       {s.m10, s.m11, s.m12, s.m13},
                       {s.m20, s.m21, s.m22, s.m23},
                       {s.m30, s.m31, s.m32, s.m33}};
  constexpr f32 c = 0.70710677f;
  constexpr f32 k = 0.57735026f;
  f32 uv[4][2];
  // Row i of P says what source row i adds to (u, v): rows 0 to 2 are the x, y and z axes, row 3
  // the translation. With S the identity, mode 0x00 gives u = 1 in row 1 and v = 1 in row 2, so
  // (x, y, z) maps to (f y, f z).
  for (u32 i = 0; i < 4; ++i) {
    switch (subMode & 0x30) {
      case 0x00:
        uv[i][0] = S[i][1], uv[i][1] = S[i][2];
        break;
      case 0x10:
        uv[i][0] = S[i][0], uv[i][1] = S[i][2];
        break;
      case 0x20:
        uv[i][0] = S[i][0], uv[i][1] = S[i][1];
        break;
      // Isometric: c is 1/sqrt(2) and k is 1/sqrt(3). With S the identity and f = 1, (x, y, z)
      // maps to (c (x - y), k (z - x - y)), so the point (1, 1, 1) lands on (0, -0.577).
      default:
        if (i < 3) {
          uv[i][0] = c * (S[0][i] - S[1][i]);
          uv[i][1] = k * (S[2][i] - S[0][i] - S[1][i]);
        } else {
          uv[i][0] = c * (S[3][0] - S[3][1]);
          uv[i][1] = k * (S[3][2] - S[3][0] - S[3][1]);
        }
        break;
    }
  }
  MTH_Matrix44Set(p, f * uv[0][0], f * uv[0][1], 0, 0, f * uv[1][0], f * uv[1][1], 0, 0, f * uv[2][0], f * uv[2][1], 0,
                  0, f * uv[3][0], f * uv[3][1], 0, 1);
}

}  // namespace

void K3D_UVParams_To44(const f32* m, MTH_tt_Matrix44* out) {
  // The 4 x 4 form is for row vectors, so the u row becomes column 0 and the v row column 1, with
  // the offsets in row 3. For m0 = 2 and m3 = 0.5, the input u = 1 gives 2 + 0.5 = 2.5.
  MTH_Matrix44Set(out, m[0], m[4], 0, 0, m[1], m[5], 0, 0, 0, 0, 1, 0, m[3], m[7], 0, 1);
}

void K3D_UVParams_Init(K3D_material_tt_UVParams* block) {
  block->mu32_Flags = K3D_material_tt_UVParams::kFlagStale;
  block->mu8_SourceMode = block->mu8_SubMode = block->mu8_GizmoIndex = 0;
  // Only the count is cleared. Modifiers still held in the slots stay owned there until Destroy
  // runs or the slot is filled again.
  block->mu8_ModifierCount = 0;
  block->mpo_IndirectTexture = nullptr;
  block->mu32_IndirectMode = block->mu32_IndirectScale = 0;
  block->maf32_IndirectRange[0] = -0.02f;
  block->maf32_IndirectRange[1] = 0.02f;
  block->mu8_FindCursor = 0;
}

void K3D_UVParams_Destroy(K3D_material_tt_UVParams* block, u32 release) {
  // Walks every slot rather than the first mu8_ModifierCount, so modifiers left beyond the count
  // are deleted too.
  for (auto& modifier : block->mapo_Modifiers) modifier.reset();
  block->mu8_ModifierCount = 0;
  block->mu8_FindCursor = 0;
  if (release == 0 || block->mpo_IndirectTexture == nullptr) return;
  // The list drops the loader reference and frees the texture at the last.
  K3D_texture::DestroyTexture(block->mpo_IndirectTexture);
  block->mpo_IndirectTexture = nullptr;
}

void K3D_UVParams_Copy(K3D_material_tt_UVParams* destination, const K3D_material_tt_UVParams* source) {
  // Without this test a self-copy would delete the modifiers it is about to duplicate.
  if (destination == source) return;
  K3D_UVParams_Destroy(destination, 0);
  // The stale flag travels with the cached matrix, so the copy is recomputed exactly when the
  // source would have been.
  destination->mu32_Flags = source->mu32_Flags;
  std::memcpy(destination->maf32_Matrix, source->maf32_Matrix, sizeof destination->maf32_Matrix);
  destination->mu8_SourceMode = source->mu8_SourceMode;
  destination->mu8_SubMode = source->mu8_SubMode;
  destination->mu8_GizmoIndex = source->mu8_GizmoIndex;
  u8 count = 0;
  for (u32 i = 0; i < source->mu8_ModifierCount && i < K3D_material_tt_UVParams::kMaxModifiers; ++i) {
    const K3D_UVModifier* from = source->mapo_Modifiers[i].get();
    K3D_UVModifier* copy = from != nullptr ? from->po_Duplicate() : nullptr;
    if (copy == nullptr) break;
    destination->mapo_Modifiers[count++].reset(copy);
  }
  destination->mu8_ModifierCount = count;
}

u32 K3D_UVParams_u32_Load(char* cursor, K3D_material_tt_UVParams* block, u32 key) {
  UVReadMark mark;
  K3D_UVParams_Destroy(block, 0);
  char* c = cursor;
  const u32 version = LOA_u32_Read(&c, LOA_kModeAlways);
  // The comma expression reports first and then yields 0, the refusal value. Returning also runs
  // the destructor of `mark`, which leaves the failure visible to the caller.
  if (mark.b_Failed()) return RefuseUVBlock(key, "version", "is cut short"), 0u;
  if (version < kUVOldestVersion) return RefuseUVBlock(key, "version", "is older than 6"), 0u;
  const u8 source = LOA_u8_Read(&c, LOA_kModeAlways);
  const u8 subMode = LOA_u8_Read(&c, LOA_kModeAlways);
  const u8 gizmo = LOA_u8_Read(&c, LOA_kModeAlways);
  const u8 count = LOA_u8_Read(&c, LOA_kModeAlways);
  if (mark.b_Failed()) return RefuseUVBlock(key, "header", "is cut short"), 0u;
  if (count > K3D_material_tt_UVParams::kMaxModifiers) return RefuseUVBlock(key, "modifier count", "is above 8"), 0u;
  block->mu8_SourceMode = source;
  block->mu8_SubMode = subMode;
  block->mu8_GizmoIndex = gizmo;
  for (u32 i = 0; i < count; ++i) {
    // One byte longer than the stored field and zeroed, so a name that fills all 64 bytes is still
    // terminated.
    char name[kUVClassNameBytes + 1] = {};
    LOA_b_ReadBytes(name, kUVClassNameBytes, &c, LOA_kModeAlways);
    if (mark.b_Failed()) return RefuseUVBlock(key, "modifier class name", "is cut short"), 0u;
    // Held by a local owner until its record has been read whole; a refusal below deletes it and
    // the block never sees a half-read modifier.
    std::unique_ptr<K3D_UVModifier> modifier(K3D_UVModifier_po_CreateByName(name));
    if (modifier == nullptr) return RefuseUVBlock(key, "modifier class name", "names no kind"), 0u;
    c += modifier->u32_Load(reinterpret_cast<const u8*>(c));
    if (mark.b_Failed()) return RefuseUVBlock(key, "modifier record", "is cut short"), 0u;
    block->mapo_Modifiers[block->mu8_ModifierCount++] = std::move(modifier);
  }
  if (version >= 7) {
    // The settings go to locals in stored order and reach the block only after the failure check,
    // so a cut record leaves the block's indirect settings and flags as they were. Fields that an
    // older version lacks take the block's present values.
    const u32 texture = LOA_u32_Read(&c, LOA_kModeAlways);
    const u32 mode = LOA_u32_Read(&c, LOA_kModeAlways);
    const u32 scale = version >= 9 ? LOA_u32_Read(&c, LOA_kModeAlways) : block->mu32_IndirectScale;
    const f32 first = LOA_f32_Read(&c, LOA_kModeAlways);
    const f32 second = LOA_f32_Read(&c, LOA_kModeAlways);
    const u32 flags = version >= 8 ? LOA_u32_Read(&c, LOA_kModeAlways) : block->mu32_Flags;
    if (mark.b_Failed()) return RefuseUVBlock(key, "indirect settings", "are cut short"), 0u;
    block->mu32_IndirectMode = mode;
    block->mu32_IndirectScale = scale;
    block->maf32_IndirectRange[0] = first;
    block->maf32_IndirectRange[1] = second;
    block->mu32_Flags = flags;
    LOA_MakeFileRef(texture, &block->mpo_IndirectTexture, &K3D_texture::p_Callback_LoadTexture, 0, 0);
  }
  // The animated bit is derived here and replaces whatever the record stored. Generated
  // coordinates count as animated because their source matrix can change from draw to draw. A
  // disabled modifier still contributes its bit. The modifier's kFlagAnimated and the block's must
  // keep the same value, as one is merged directly into the other.
  u32 animated = block->mu8_SourceMode == kUVSourceGenerated ? K3D_material_tt_UVParams::kFlagAnimated : 0u;
  for (u32 i = 0; i < block->mu8_ModifierCount; ++i) animated |= block->mapo_Modifiers[i]->u32_GetUVParamsFlags();
  block->mu32_Flags = (block->mu32_Flags & ~K3D_material_tt_UVParams::kFlagAnimated) |
                      (animated & K3D_material_tt_UVParams::kFlagAnimated);
  // The readers leave the cursor in place while streaming, so the difference would be 0 and look
  // like a refusal; 1 stands for success instead.
  return LOA_b_IsStreaming() != 0 ? 1u : static_cast<u32>(c - cursor);
}

K3D_UVModifier* K3D_UVParams_Find(K3D_material_tt_UVParams* block, u32 type, u32 first) {
  const u32 count = block->mu8_ModifierCount;
  // A search must open with a non-zero `first`: on a fresh block the cursor is 0, so going on from
  // it would begin at slot 1 and skip slot 0.
  u32 i = first != 0 ? 0u : block->mu8_FindCursor + 1u;
  for (; i < count; ++i) {
    K3D_UVModifier* modifier = block->mapo_Modifiers[i].get();
    if (modifier != nullptr && modifier->mu32_Type == type) {
      block->mu8_FindCursor = static_cast<u8>(i);
      return modifier;
    }
  }
  // Parks the cursor at the end, so further calls with `first` 0 keep answering null.
  block->mu8_FindCursor = static_cast<u8>(count);
  return nullptr;
}

u32 K3D_UVParams_u32_GetRenderMask(const K3D_material_tt_UVParams* block) {
  if (block->mu8_SourceMode == kUVSourceExtra) return 0x100000;
  if (block->mu8_SourceMode != kUVSourceGenerated) return 0;
  // Sub-mode 0x11 gives 0, while 0x31 (world, isometric) and 0x10 (object space) give 0x80.
  return (block->mu8_SubMode & 0x0F) == 1 && block->mu8_SubMode != 0x31 ? 0u : 0x80u;
}

void K3D_UVParams_BuildModifiers(K3D_material_tt_UVParams* block, u8 options, f32 offsetU, f32 offsetV, f32 scaleU,
                                 f32 scaleV, f32 angle, const K3D_UVModifier_TileAnimation* tile,
                                 const K3D_UVModifier_SinusTranslation* sine) {
  // Takes ownership at once, so a modifier that finds the block full is deleted rather than
  // leaked. Reinit derives the working members from the parameters just set, and restarts the
  // animation of duplicates, which arrive with their original's running state.
  const auto append = [block](K3D_UVModifier* modifier) {
    if (modifier == nullptr) return;
    std::unique_ptr<K3D_UVModifier> owned(modifier);
    if (block->mu8_ModifierCount >= K3D_material_tt_UVParams::kMaxModifiers) return;
    owned->Reinit();
    block->mapo_Modifiers[block->mu8_ModifierCount++] = std::move(owned);
  };
  if (offsetU != 0.0f || offsetV != 0.0f || options >= 64) {
    auto* t = new K3D_UVModifier_Translation;
    t->mf32_ValueU = offsetU;
    t->mf32_ValueV = offsetV;
    // Bits 6 and 7 become flag bits 0 (U) and 1 (V): options 0x80 gives 2, animating V only.
    // Options of 64 or more therefore need a Translation even when both offsets are 0.
    t->mu32_Flags = (options >> 6) & 3u;
    append(t);
  }
  if (scaleU != 1.0f || scaleV != 1.0f) {
    auto* s = new K3D_UVModifier_Scale;
    s->mf32_ScaleU = scaleU;
    s->mf32_ScaleV = scaleV;
    append(s);
  }
  if (angle != 0.0f) {
    auto* r = new K3D_UVModifier_Rotation;
    r->mf32_Value = angle;
    append(r);
  }
  if (tile != nullptr && tile->mu32_Enabled != 0) append(tile->po_Duplicate());
  if (sine != nullptr && sine->mu32_Enabled != 0) append(sine->po_Duplicate());
}

void K3D_UVParams_ComputeMatrix(K3D_material_tt_UVParams* block) {
  K3D* display = K3D_gpo_Display;
  MTH_tt_Matrix44 ownMdf, ownSrc;
  // These are references to the display's shared matrices, so each call overwrites what the
  // previous block left there. The locals serve when there is no display.
  MTH_tt_Matrix44& mdf = display != nullptr ? display->mst_UVMdfMatrix : ownMdf;
  MTH_tt_Matrix44& src = display != nullptr ? display->mst_UVSrcMatrix : ownSrc;
  f32 m[8];
  ApplyModifiers(block, m);
  K3D_UVParams_To44(m, &mdf);
  if (block->mu8_SourceMode == kUVSourceGenerated) {
    MTH_tt_Matrix44 s;
    f32 f = 1.0f;
    const u32 space = block->mu8_SubMode & 0x0Fu;
    if (space == 1 && display != nullptr) {
      s = *display->getWorldMatrix();
    } else if (space == 2 && display != nullptr) {
      s = display->mst_WorldView;
      f = f32_CameraSpaceFactor(*display);
    } else if (space == 3) {
      GizmoSpace(display, block->mu8_GizmoIndex, &s);
    } else if (space <= 4) {
      MTH_Matrix44SetIdentity(&s);
    } else {
      // Spaces 5 to 15 give a zero source: with a projection, every position maps to (0, 0) before
      // the modifiers.
      std::memset(&s, 0, sizeof s);
    }
    block->maf32_GenVector[0] = s.m00;
    block->maf32_GenVector[1] = s.m10;
    block->maf32_GenVector[2] = s.m20;
    block->maf32_GenVector[3] = 1.0f;
    // The local matrix has no contents yet and Project writes nothing for sub-modes above 63, so
    // the product below needs this start value.
    if (display == nullptr) MTH_Matrix44SetIdentity(&src);
    Project(s, f, block->mu8_SubMode, &src);
  } else {
    MTH_Matrix44SetIdentity(&src);
  }
  // A separate result is needed because mdf is both an input and the destination. Afterwards the
  // display's modifier matrix holds the combined transform, not the modifiers alone.
  MTH_tt_Matrix44 combined;
  MTH_Matrix44RealMul(&combined, &src, &mdf);
  mdf = combined;
  // Back to the 2 x 4 layout by taking columns 0 and 1. Unlike a modifier's matrix, elements 2 and
  // 6 can be non-zero here, since generated coordinates may depend on z.
  const f32 cached[8] = {combined.m00, combined.m10, combined.m20, combined.m30,
                         combined.m01, combined.m11, combined.m21, combined.m31};
  std::memcpy(block->maf32_Matrix, cached, sizeof cached);
  block->mu32_Flags &= ~K3D_material_tt_UVParams::kFlagStale;
}

void K3D::RSUVComputeUVMdfMatrix(K3D_material_tt_UVParams* block, MTH_tt_Matrix44* out) {
  f32 m[8];
  // Advances animations like K3D_UVParams_ComputeMatrix does, but leaves the cached matrix and the
  // stale flag alone.
  ApplyModifiers(block, m);
  K3D_UVParams_To44(m, out);
}

void K3D::RSUVComputeUVSrcMatrix(const K3D_material_tt_UVParams* block, MTH_tt_Matrix44* out,
                                 const MTH_tt_Matrix44* world, const MTH_tt_Matrix44* worldView,
                                 const MTH_tt_Matrix44* worldViewProj) {
  // For other source modes `out` is not written, so the caller must not rely on its contents
  // unless it set them beforehand. The same holds for spaces above 4 and sub-modes above 63.
  if (block->mu8_SourceMode != kUVSourceGenerated) return;
  DrawInfosMaskOr(1);
  MTH_tt_Matrix44 s;
  f32 f = 1.0f;
  // Each matrix argument is read only for its own space.
  switch (block->mu8_SubMode & 0x0F) {
    case 0:
      MTH_Matrix44SetIdentity(&s);
      break;
    case 1:
      s = *world;
      break;
    case 2:
      s = *worldView;
      f = f32_CameraSpaceFactor(*this);
      break;
    case 3:
      GizmoSpace(this, block->mu8_GizmoIndex, &s);
      break;
    case 4:
      // Clip space uses the full projection here, whereas K3D_UVParams_ComputeMatrix uses the
      // identity for this space. The factor halves the coordinates: with projection 0x20 a clip x
      // of 1 gives u = 0.5, and no offset is added.
      s = *worldViewProj;
      f = 0.5f;
      break;
    default:
      return;
  }
  Project(s, f, block->mu8_SubMode, out);
}
