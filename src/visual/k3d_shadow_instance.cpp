// Shadow instances: parameters, the merge test, the parameter copy, the
// shadow matrix and the boxes.

#include "visual/k3d_shadow_instance.h"

#include <algorithm>

#include "math/math_matrix44.h"
#include "math/math_numeric_utils.h"
#include "math/math_transforms.h"
#include "visual/k3d_display.h"
#include "visual/k3d_shadow_list.h"
#include "visual/k3d_visual.h"
#include "visual/k3d_visual_instance.h"

namespace {

// Close to the largest finite f32, so the first point grown into an emptied box replaces both its
// minimum and its maximum.
constexpr f32 kShadowBig = 3.402822e38f;

// Works from an inverted empty box as well as a filled one. t_Center is left as it was, so take a
// middle from t_Min and t_Max.
void GrowBox(MTH_tt_Box* box, const MTH_tt_Vector3& p) {
  box->t_Min = {std::min(box->t_Min.x, p.x), std::min(box->t_Min.y, p.y), std::min(box->t_Min.z, p.z)};
  box->t_Max = {std::max(box->t_Max.x, p.x), std::max(box->t_Max.y, p.y), std::max(box->t_Max.z, p.z)};
}

// Every corner of box, from the space of `from` into the space whose inverse
// matrix is `toInverse`, grown into out.
void AddBoxBetweenSpaces(MTH_tt_Box* out, const MTH_tt_Box& box, const MTH_tt_Matrix44& from,
                         const MTH_tt_Matrix44& toInverse) {
  // Bits 0, 1 and 2 of k choose the maximum on x, y and z: k = 5 is max x, min y, max z. All eight
  // corners are needed, because after a rotation a different corner can be the extreme on each
  // axis.
  for (u32 k = 0; k < 8; ++k) {
    const MTH_tt_Vector3 corner = {(k & 1) != 0 ? box.t_Max.x : box.t_Min.x, (k & 2) != 0 ? box.t_Max.y : box.t_Min.y,
                                   (k & 4) != 0 ? box.t_Max.z : box.t_Min.z};
    MTH_tt_Vector3 world;
    MTH_Matrix44Vertex3Transform(&world, &from, &corner);
    MTH_tt_Vector3 local;
    MTH_Matrix44Vertex3Transform(&local, &toInverse, &world);
    GrowBox(out, local);
  }
}

// Exact comparison without tolerance, so a NaN in either array makes the two differ.
bool b_SameFloats(const f32* a, const f32* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

}  // namespace

void K3D_ShadowBoxSetEmpty(MTH_tt_Box* box) {
  box->t_Center = {0.0f, 0.0f, 0.0f};
  box->t_Min = {kShadowBig, kShadowBig, kShadowBig};
  box->t_Max = {-kShadowBig, -kShadowBig, -kShadowBig};
}

// One inverted axis is enough to be empty. A box whose minimum equals its maximum is a point and
// counts as filled.
u32 K3D_b_ShadowBoxIsEmpty(const MTH_tt_Box& box) {
  return box.t_Min.x > box.t_Max.x || box.t_Min.y > box.t_Max.y || box.t_Min.z > box.t_Max.z ? 1u : 0u;
}

K3D_ShadowInstance::K3D_ShadowInstance(K3D_VisualInstance* caster)
    : K3D_GraphicInstance(K3D_kRM_ShadowCaster), mpo_Caster(caster) {
  mapo_Merged.reserve(5);
  // The fields start as zero boxes, which would count as a point at the origin and be united into
  // later boxes; inverted boxes add nothing.
  K3D_ShadowBoxSetEmpty(&mst_Box);
  K3D_ShadowBoxSetEmpty(&mst_BV);
  K3D_ShadowBoxSetEmpty(&mst_CasterBox);
}

// The whole list goes, not just this shadow's records. The list's cache is keyed by address, so it
// must go too: a new shadow at the same pool address would otherwise match the old entry.
K3D_ShadowInstance::~K3D_ShadowInstance() { K3D_ShadowList::Free(); }

void K3D_ShadowInstance::Render() {
  if (mpo_Caster != nullptr && mpo_Caster->mpo_CurrentVisual != nullptr) mpo_Caster->mpo_CurrentVisual->Render(mpo_Caster);
  // The test against this stops only a shadow listed in its own merge list. A longer loop between
  // merge lists would recurse without end, so the owners must keep them free of loops.
  for (K3D_ShadowInstance* merged : mapo_Merged)
    if (merged != nullptr && merged != this) merged->Render();
}

u32 K3D_ShadowInstance::b_Contains(const K3D_GraphicInstance* instance) const {
  // Without this test a null instance would match the null caster of a shadow that only draws
  // merged ones.
  if (instance == nullptr) return 0;
  if (instance == mpo_Caster) return 1;
  for (const K3D_ShadowInstance* merged : mapo_Merged)
    if (merged != nullptr && merged != this && merged->b_Contains(instance) != 0) return 1;
  return 0;
}

void K3D_ShadowInstance::Preprocess(u32 frame) {
  K3D_GraphicInstance::Preprocess(frame);
  if (mpo_Caster != nullptr) mpo_Caster->CheckPreprocess(frame);
  for (K3D_ShadowInstance* merged : mapo_Merged)
    if (merged != nullptr && merged != this) merged->CheckPreprocess(frame);
  // The flags are replaced, not added to: a first shadow with 0x40000 gives 0x2040000 here,
  // whatever was set before. K3D_kShadowMatrixGiven is taken over in the same way, and it steers
  // SetMatrix for a shadow without a caster.
  if (!mapo_Merged.empty() && mapo_Merged.front() != nullptr)
    mu32_ShadowFlags = mapo_Merged.front()->mu32_ShadowFlags | K3D_kShadowDrawnAlone;
}

void K3D_ShadowInstance::CleanIfOld() {
  // Each is cleaned only when it is old itself.
  u32 count = 0;
  const u32 frame = K3D_gpo_Display != nullptr ? K3D_gpo_Display->u32_GetFrameCounter() : 0u;
  if (mpo_Caster != nullptr) mpo_Caster->CheckCleanIfOld(frame, count);
  for (K3D_ShadowInstance* merged : mapo_Merged)
    if (merged != nullptr && merged != this) merged->CheckCleanIfOld(frame, count);
}

void K3D_ShadowInstance::SetBox(const MTH_tt_Box& box) {
  mst_Box = box;
  mst_BV = box;
  // Growing an inverted box could turn it into a real one: minimum 1 and maximum 0 grown by 2
  // would become -1 to 2.
  if (K3D_b_ShadowBoxIsEmpty(box) != 0) return;
  // With the default length 2 and offset 0, a box from -1 to 1 gets a volume from -3 to 3. A later
  // change of length or offset reaches mst_BV only through another SetBox.
  const f32 grow = mf32_Length + mf32_Offset;
  mst_BV.t_Min = {box.t_Min.x - grow, box.t_Min.y - grow, box.t_Min.z - grow};
  mst_BV.t_Max = {box.t_Max.x + grow, box.t_Max.y + grow, box.t_Max.z + grow};
}

void K3D_ShadowInstance::UpdateBVChange(BV_BoundingVolume*) {
  MTH_tt_Box box;
  K3D_ShadowBoxSetEmpty(&box);
  // A caster's shadow matrix is the caster's matrix: its box needs no
  // change of space.
  if (mpo_Caster != nullptr && K3D_b_ShadowBoxIsEmpty(mst_CasterBox) == 0) {
    // Two opposite corners suffice, since the box keeps its axes here.
    GrowBox(&box, mst_CasterBox.t_Min);
    GrowBox(&box, mst_CasterBox.t_Max);
  }
  if (!mapo_Merged.empty()) {
    MTH_tt_Matrix44 inverse;
    // The shadow matrix must be set by now, and each merged shadow's box and matrix must be up to
    // date, or the union is built from old positions.
    MTH_Matrix44InvertScaled(&inverse, &mst_ShadowMatrix);
    for (const K3D_ShadowInstance* merged : mapo_Merged)
      if (merged != nullptr && K3D_b_ShadowBoxIsEmpty(merged->mst_Box) == 0)
        AddBoxBetweenSpaces(&box, merged->mst_Box, merged->mst_ShadowMatrix, inverse);
  }
  SetBox(box);
}

void K3D_ShadowInstance::ComputeMatrix() {
  if (mpo_Caster != nullptr) return;
  // Also tells, after the loop, whether any merged shadow was found; without one the matrix and
  // position stay as they were.
  bool first = true;
  for (const K3D_ShadowInstance* merged : mapo_Merged) {
    if (merged == nullptr) continue;
    if (first) {
      mst_ShadowMatrix = merged->mst_ShadowMatrix;
      first = false;
      continue;
    }
    // Walks the matrix as 16 consecutive floats. Later shadows weigh more: values 0, 4 and 8 blend
    // to 2 and then 5, so the order of mapo_Merged matters. The rows are not made unit length
    // again.
    f32* row = &mst_ShadowMatrix.m00;
    const f32* other = &merged->mst_ShadowMatrix.m00;
    for (u32 i = 0; i < 16; ++i) row[i] = MTH_f32_FloatBlend(row[i], other[i], 0.5f);
  }
  if (!first) mst_Position = {mst_ShadowMatrix.m30, mst_ShadowMatrix.m31, mst_ShadowMatrix.m32};
}

void K3D_ShadowInstance::SetMatrix(K3D_ShadowInstance* instance, const MTH_tt_TrMatrix* matrix) {
  if (instance == nullptr || matrix == nullptr) return;
  // A shadow with neither the flag nor a caster ignores the contents of matrix, yet the pointer
  // must still not be null.
  if ((instance->mu32_ShadowFlags & K3D_kShadowMatrixGiven) != 0 || instance->mpo_Caster != nullptr) {
    MTH_Matrix44Copy(&instance->mst_ShadowMatrix, matrix);
    instance->mst_Position = matrix->t_Translation;
  } else {
    instance->ComputeMatrix();
  }
  // Must follow the matrix, because the merged boxes are brought through its inverse.
  instance->UpdateBVChange(nullptr);
}

u32 K3D_ShadowInstance::b_IsMergeable(const K3D_ShadowInstance* other) const {
  const K3D_ShadowInstance* a = this;
  const K3D_ShadowInstance* b = other;
  if (b == nullptr) return 0;
  // The exclusive or leaves the bits that differ. K3D_kShadowDrawnAlone is masked out because
  // copying and merging add it: 0x40000 and 0x2040000 still match.
  if (((a->mu32_ShadowFlags ^ b->mu32_ShadowFlags) & ~K3D_kShadowDrawnAlone) != 0) return 0;
  // The flags are known to agree here, so testing one side is enough.
  if ((a->mu32_ShadowFlags & K3D_kShadowUseColour) != 0 && a->mu32_Colour != b->mu32_Colour) return 0;
  // The floats must match exactly. Casters, boxes, matrices and mp_Light take no part.
  return a->mu32_TextureKey == b->mu32_TextureKey && b_SameFloats(a->af32_Scale, b->af32_Scale) &&
                 a->mf32_Offset == b->mf32_Offset && a->mf32_Length == b->mf32_Length &&
                 a->mf32_Intensity == b->mf32_Intensity && b_SameFloats(a->af32_CentreOffset, b->af32_CentreOffset) &&
                 a->mu32_AxisMode == b->mu32_AxisMode && a->mu8_Group == b->mu8_Group &&
                 a->mu8_LightMask == b->mu8_LightMask && a->mu32_Spare == b->mu32_Spare
             ? 1u
             : 0u;
}

// The boxes travel with the matrix, length and offset they were made from, so dst is consistent
// without an UpdateBVChange. The next one rebuilds mst_Box from dst's own caster and merged
// shadows. Copying onto itself is refused, as it would only add the flag.
void K3D_ShadowInstance::DuplicateShadow(K3D_ShadowInstance* dst, const K3D_ShadowInstance* src) {
  if (dst == nullptr || src == nullptr || dst == src) return;
  dst->mu32_ShadowFlags = src->mu32_ShadowFlags | K3D_kShadowDrawnAlone;
  dst->mst_Box = src->mst_Box;
  dst->mst_BV = src->mst_BV;
  dst->mst_CasterBox = src->mst_CasterBox;
  dst->mst_ShadowMatrix = src->mst_ShadowMatrix;
  dst->mst_Position = src->mst_Position;
  dst->mu32_TextureKey = src->mu32_TextureKey;
  dst->mpo_Texture = src->mpo_Texture;
  std::copy(std::begin(src->af32_Scale), std::end(src->af32_Scale), dst->af32_Scale);
  dst->mf32_Offset = src->mf32_Offset;
  dst->mf32_Length = src->mf32_Length;
  dst->mf32_Intensity = src->mf32_Intensity;
  dst->mu32_Colour = src->mu32_Colour;
  std::copy(std::begin(src->af32_CentreOffset), std::end(src->af32_CentreOffset), dst->af32_CentreOffset);
  dst->mu32_AxisMode = src->mu32_AxisMode;
  dst->mu8_Group = src->mu8_Group;
  dst->mu8_LightMask = src->mu8_LightMask;
  dst->mu32_Spare = src->mu32_Spare;
  dst->mp_Light = src->mp_Light;
}
