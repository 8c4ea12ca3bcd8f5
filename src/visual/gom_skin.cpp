/*
 * Deforms a mesh's points and normals by weighted bone matrices. The weights are loaded as one
 * list per bone, and drawing uses them in one of two ways: per bone, adding each list's share to
 * its vertices, or stitched, where vertices with nearly equal weights share a record and one
 * blended matrix. b_Read fills the lists and the detail levels, then BuildLevels generates the
 * stitch records of each level in use. SelectLOD copies a level's settings into the modifier and
 * points mpt_CurrentStitch at that level's data, and Apply works from this current state. Both
 * ways start from the undeformed points and finish by setting the gizmos' owner matrix as the
 * world matrix.
 */
#include "visual/gom_skin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/memory/mem_owned.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/math_matrix44.h"
#include "math/math_vectors.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_renderer.h"
#include "visual/k3d_visual.h"
#include "visual/k3d_visual_instance.h"

namespace {

constexpr u32 kSkinNewestVersion = 10;
// Marks an entry that no bone list drives; with weight 1 it means that the vertex keeps its rest
// position.
constexpr u8 kSkinNoList = 0xFF;
constexpr u32 kSkinStitchListLimit = 256;  // list indices of stitch records are bytes
// Display draw-infos bits.
constexpr u32 kSkinInfosPointsChanged = 0x800000;
constexpr u32 kSkinInfosNormalsChanged = 0x1000000;
constexpr u32 kSkinInfosCompactNormals = 0x4000000;

const MTH_tt_Matrix43 kSkinIdentity43 = {
    {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}}};

// Transposes while dropping the fourth column: the translation in m30, m31 and m32 ends up in the
// w of each row, where SkinTransform adds it.
void SkinTo43(MTH_tt_Matrix43& out, const MTH_tt_Matrix44& m) {
  out.row[0] = MTH_tt_Vector4{m.m00, m.m10, m.m20, m.m30};
  out.row[1] = MTH_tt_Vector4{m.m01, m.m11, m.m21, m.m31};
  out.row[2] = MTH_tt_Vector4{m.m02, m.m12, m.m22, m.m32};
}

inline MTH_tt_Vector3 SkinTransform(const MTH_tt_Matrix43& m, const MTH_tt_Vector3& p) {
  return MTH_tt_Vector3{m.row[0].x * p.x + m.row[0].y * p.y + m.row[0].z * p.z + m.row[0].w,
                        m.row[1].x * p.x + m.row[1].y * p.y + m.row[1].z * p.z + m.row[1].w,
                        m.row[2].x * p.x + m.row[2].y * p.y + m.row[2].z * p.z + m.row[2].w};
}

// Leaves out the w of the rows, since a translation must not change a direction.
inline MTH_tt_Vector3 SkinTurn(const MTH_tt_Matrix43& m, const MTH_tt_Vector3& n) {
  return MTH_tt_Vector3{m.row[0].x * n.x + m.row[0].y * n.y + m.row[0].z * n.z,
                        m.row[1].x * n.x + m.row[1].y * n.y + m.row[1].z * n.z,
                        m.row[2].x * n.x + m.row[2].y * n.y + m.row[2].z * n.z};
}

inline void SkinAddScaled(MTH_tt_Vector4& out, const MTH_tt_Vector4& v, f32 w) {
  out.x += w * v.x;
  out.y += w * v.y;
  out.z += w * v.z;
  out.w += w * v.w;
}

inline void SkinAddScaled(MTH_tt_Vector3& out, const MTH_tt_Vector3& v, f32 w) {
  out.x += w * v.x;
  out.y += w * v.y;
  out.z += w * v.z;
}

// Null when there is no display, no current instance or no gizmos on it; SkinBoneMatrix then falls
// back to the identity.
K3D_GizmosArray* po_SkinGizmos() {
  const K3D_S* d = K3D_gpo_Display;
  const K3D_VisualInstance* instance = d != nullptr ? d->mpo_CurrentVisualInstance : nullptr;
  return instance != nullptr ? instance->mpo_Gizmos : nullptr;
}

// The bone transform of one list: its reference matrix times its gizmo
// matrix, or the identity.
void SkinBoneMatrix(MTH_tt_Matrix43& out, const SKIN_tt_VertexPonderationList& list, const K3D_GizmosArray* gizmos) {
  const MTH_tt_Matrix44* gizmo = gizmos != nullptr ? gizmos->pt_GetBoneMatrix(list.u16_Bone) : nullptr;
  // A bone without a matrix leaves the points of its list where they are instead of collapsing
  // them.
  if (gizmo == nullptr) {
    out = kSkinIdentity43;
    return;
  }
  MTH_tt_Matrix44 b{};
  MTH_Matrix43Mul(&b, &list.st_BoneReference, gizmo);
  SkinTo43(out, b);
}

// Two stitch records match: their first `b` list indices equal (unless
// `zeroPairsMatch` and both weights are 0) and their weights within `tol`.
bool b_SkinRecordsMatch(const f32* wa, const u8* la, const f32* wb, const u8* lb, u32 b, f32 tol, bool zeroPairsMatch) {
  for (u32 k = 0; k < b; ++k) {
    // A weight of 0 has no effect whatever list it names, so when the caller allows it such a pair
    // may differ in its index. With a tolerance of 0.01, weights 0.500 and 0.505 on the same list
    // match as well.
    const bool bothZero = wa[k] == 0.0f && wb[k] == 0.0f;
    if (la[k] != lb[k] && !(zeroPairsMatch && bothZero)) return false;
    if (std::fabs(wa[k] - wb[k]) > tol) return false;
  }
  return true;
}

}  // namespace

// ---- Construction and copies

GOM_skin::GOM_skin() {
  mu32_Flags = kFlagNormals | kFlagStitched;
  // Gives each level the default settings, so selecting one that no record has filled still yields
  // defined values.
  for (u8 i = 0; i < kLevels; ++i) RecordLOD(i);
  // RecordLOD has left the pointer on the last level's data; null states that nothing is stitched
  // yet.
  mpt_CurrentStitch = nullptr;
}

// The content is released here, which is why Destroy needs nothing more than the delete.
GOM_skin::~GOM_skin() { DestroyContent(); }

GOM* GOM_skin::po_GetNewInstance(K3D_geometric* owner) const {
  auto* skin = new GOM_skin;
  skin->mpo_Owner = owner;
  return skin;
}

// Clones the lists themselves, not just the pointers, so the two modifiers can be changed and
// destroyed independently.
void GOM_skin::DuplicatePdrtList(SKIN_tt_PonderationLists& out, const SKIN_tt_PonderationLists& src) {
  out.clear();
  out.reserve(src.size());
  for (const auto& list : src) out.push_back(std::make_unique<SKIN_tt_VertexPonderationList>(*list));
}

// Swapping with an empty temporary gives back the vector's own storage too, which clear would
// keep.
void GOM_skin::DestroyPonderationList(SKIN_tt_PonderationLists& lists) { SKIN_tt_PonderationLists().swap(lists); }

// The copy gets the levels with their stitch data, but mpt_CurrentStitch stays null, because the
// source's pointer leads into the source's own members. SelectLOD must run on the copy before it
// can draw stitched. The skin vertex format is not copied either.
GOM* GOM_skin::po_Duplicate() const {
  auto* copy = new GOM_skin;
  copy->mpo_Owner = mpo_Owner;
  copy->mu32_Flags = mu32_Flags;
  copy->mu8_BonesPerVertex = mu8_BonesPerVertex;
  copy->mf32_StitchTolerance = mf32_StitchTolerance;
  copy->mf32_MergeTolerance = mf32_MergeTolerance;
  copy->mf32_WeightThreshold = mf32_WeightThreshold;
  copy->mu32_SkinnedVertexCount = mu32_SkinnedVertexCount;
  copy->mi8_ShadowLevelBias = mi8_ShadowLevelBias;
  DuplicatePdrtList(copy->mo_Lists, mo_Lists);
  for (u32 i = 0; i < kLevels; ++i) copy->mast_Levels[i] = mast_Levels[i];
  copy->mau32_RestVertices = mau32_RestVertices;
  return copy;
}

void GOM_skin::DestroyStitchContent() {
  mo_Building = SKIN_tt_StitchData{};
  // The pointer may lead to the data just emptied, so it is reset together with it.
  mpt_CurrentStitch = nullptr;
}

void GOM_skin::DestroyContent() {
  DestroyPonderationList(mo_Lists);
  // Only the stitch data goes; tolerances, flags and distances of the levels stay.
  for (SKIN_tt_LOD& level : mast_Levels) level.st_Stitch = SKIN_tt_StitchData{};
  DestroyStitchContent();
  if (mpo_SkinVertexFormat != nullptr) {
    K3D_S* d = K3D_gpo_Display;
    if (d != nullptr && d->mpo_VertexFormats != nullptr)
      d->mpo_VertexFormats->ReleaseVertexFormat(mpo_SkinVertexFormat);
    // Cleared so that a second call, such as the one from the destructor, does not release the
    // format again.
    mpo_SkinVertexFormat = nullptr;
  }
  mau32_RestVertices.clear();
  mu32_SkinnedVertexCount = 0;
}

void GOM_skin::Destroy() { delete this; }

// ---- Levels of detail

void GOM_skin::RecordLOD(u8 i) {
  SKIN_tt_LOD& level = mast_Levels[i];
  // Being disabled belongs to the modifier as a whole, so the bit is kept out of the levels;
  // SelectLOD carries the current one over.
  level.u32_Flags = mu32_Flags & ~kFlagDisabled;
  level.f32_StitchTolerance = mf32_StitchTolerance;
  level.f32_MergeTolerance = mf32_MergeTolerance;
  level.f32_WeightThreshold = mf32_WeightThreshold;
  // Freshly generated data is moved in, a null pointer empties the level, and another level's data
  // is copied. If the pointer already leads to this level, its data is left alone. The level's
  // distance is not touched; b_Read sets it separately.
  if (mpt_CurrentStitch == &mo_Building)
    level.st_Stitch = std::move(mo_Building);
  else if (mpt_CurrentStitch == nullptr)
    level.st_Stitch = SKIN_tt_StitchData{};
  else if (mpt_CurrentStitch != &level.st_Stitch)
    level.st_Stitch = *mpt_CurrentStitch;
  mo_Building = SKIN_tt_StitchData{};
  // Needed because the building area has just been emptied and the pointer may still lead there.
  mpt_CurrentStitch = &level.st_Stitch;
}

// Nothing is copied from the stitch data, so the pointer is only good while this modifier and the
// level's records stay as they are.
void GOM_skin::SelectLOD(u8 i) {
  const SKIN_tt_LOD& level = mast_Levels[i];
  mu32_Flags = (level.u32_Flags & ~kFlagDisabled) | (mu32_Flags & kFlagDisabled);
  mf32_StitchTolerance = level.f32_StitchTolerance;
  mf32_MergeTolerance = level.f32_MergeTolerance;
  mf32_WeightThreshold = level.f32_WeightThreshold;
  mpt_CurrentStitch = &level.st_Stitch;
}

// A level's distance is its far limit, and a 0 after level 0 ends the list. With limits 10, 20, 0,
// 0 a distance of 15 gives level 1, and 25 gives level 1 too, the last one in use. When no limit
// holds the distance, n stays 4 and is clamped to 3.
u8 GOM_skin::u8_LevelForDistance(f32 distance, u32 shadowFill) const {
  i32 n = 0;
  if (mast_Levels[0].f32_Distance != 0.0f && distance > mast_Levels[0].f32_Distance) {
    n = 4;
    for (u32 k = 1; k < kLevels; ++k) {
      if (mast_Levels[k].f32_Distance == 0.0f) {
        n = static_cast<i32>(k) - 1;
        break;
      }
      if (distance <= mast_Levels[k].f32_Distance) {
        n = static_cast<i32>(k);
        break;
      }
    }
  }
  // The bias is added before the clamp and the walk back over unused levels. Level 1 with a bias
  // of 2 becomes 3, then returns to 1 if levels 2 and 3 have distance 0.
  if (shadowFill) n += mi8_ShadowLevelBias;
  n = std::clamp(n, 0, 3);
  while (n > 0 && mast_Levels[n].f32_Distance == 0.0f) --n;
  return static_cast<u8>(n);
}

// The distance is measured to the bounding box of the mesh placed by the instance's matrix.
// Without a display, mesh, bounding volume or instance it stays 0.
u8 GOM_skin::ApplyLOD() {
  const K3D_S* d = K3D_gpo_Display;
  f32 distance = 0.0f;
  u32 shadowFill = 0;
  if (d != nullptr) {
    const K3D_geometric* mesh = d->mpo_CurrentGeometric != nullptr ? d->mpo_CurrentGeometric : mpo_Owner;
    const K3D_VisualInstance* instance = d->mpo_CurrentVisualInstance;
    if (mesh != nullptr && mesh->mpo_BoundingVolume != nullptr && instance != nullptr) {
      MTH_tt_Box box{};
      mesh->mpo_BoundingVolume->ToOOBox(box);
      distance = d->mo_Camera.f32_ComputeVisibilityDistance(&box.t_Min, &box.t_Max, &instance->mst_Matrix);
    }
    shadowFill = d->mpo_CurrentPass != nullptr && d->mpo_CurrentPass->mi32_Kind == kShadowFillPassKind;
  }
  const u8 n = u8_LevelForDistance(distance, shadowFill);
  SelectLOD(n);
  return n;
}

// Called once the deformed points are in place, since their bone matrices are relative to the
// gizmos' owner. The display keeps a pointer into the gizmo object, so that object must outlive
// the drawing.
void GOM_skin::ApplyWorldMatrix() {
  K3D_S* d = K3D_gpo_Display;
  K3D_GizmosArray* gizmos = po_SkinGizmos();
  if (d == nullptr || gizmos == nullptr) return;
  d->SetWorldTrMatrix(&gizmos->mst_OwnerMatrix);
  d->mpt_CurrentMatrix = &gizmos->mst_OwnerMatrix;
}

// ---- Weights and stitching

void GOM_skin::UpdateSkinnedVertices() {
  u32 count = 0;
  // The count is the highest weighted vertex plus one: weights on vertices 1, 2 and 7 give 8.
  // Loops run to u16_WeightCount and not to the vector's size, because b_Read appends padding
  // entries naming vertex 0.
  for (const auto& list : mo_Lists)
    for (u32 j = 0; j < list->u16_WeightCount; ++j) count = std::max<u32>(count, list->ast_Weights[j].u16_Vertex + 1u);
  mu32_SkinnedVertexCount = count;
  std::vector<f32> sums(count, 0.0f);
  for (const auto& list : mo_Lists)
    for (u32 j = 0; j < list->u16_WeightCount; ++j)
      sums[list->ast_Weights[j].u16_Vertex] += list->ast_Weights[j].f32_Weight;
  // Collects the vertices below the count whose weights sum to 0, such as 0 and 3 to 6 in a mesh
  // weighted on 1, 2 and 7. ApplyPerBone would otherwise leave them at the origin.
  mau32_RestVertices.clear();
  for (u32 v = 0; v < count; ++v)
    if (sums[v] == 0.0f) mau32_RestVertices.push_back(v);
}

// Turns the per-bone lists into per-vertex entries, keeps the strongest ones and scales them to a
// sum of 1. It also refreshes the skinned vertex count, which sizes the result.
std::vector<SKIN_tt_VertexWork> GOM_skin::ComputeVerticesPonderation(u8 bonesPerVertex) {
  UpdateSkinnedVertices();
  std::vector<SKIN_tt_VertexWork> work(mu32_SkinnedVertexCount, SKIN_tt_VertexWork{});
  if (work.empty()) return work;
  for (u32 i = 0; i < mo_Lists.size(); ++i) {
    const SKIN_tt_VertexPonderationList& list = *mo_Lists[i];
    for (u32 j = 0; j < list.u16_WeightCount; ++j) {
      SKIN_tt_VertexWork& v = work[list.ast_Weights[j].u16_Vertex];
      // A vertex with more entries than there is room for keeps those of the lower list indices;
      // later ones are ignored whatever their weight.
      if (v.u8_Count >= kMaxVertexWeights) continue;
      v.af32_Weights[v.u8_Count] = list.ast_Weights[j].f32_Weight;
      // The index is stored in a byte, which is why BuildLevels turns stitching off above 256
      // lists.
      v.au8_Lists[v.u8_Count] = static_cast<u8>(i);
      ++v.u8_Count;
    }
  }
  const u32 keep = std::clamp<u32>(bonesPerVertex, 1, 4);
  for (SKIN_tt_VertexWork& v : work) {
    while (v.u8_Count > keep) {
      u32 smallest = 0;
      for (u32 k = 1; k < v.u8_Count; ++k)
        if (v.af32_Weights[k] < v.af32_Weights[smallest]) smallest = k;
      // The last entry fills the hole, so the order of the entries may change.
      const u32 last = v.u8_Count - 1u;
      v.af32_Weights[smallest] = v.af32_Weights[last];
      v.au8_Lists[smallest] = v.au8_Lists[last];
      v.af32_Weights[last] = 0.0f;
      v.au8_Lists[last] = 0;
      --v.u8_Count;
    }
    f32 sum = 0.0f;
    for (u32 k = 0; k < v.u8_Count; ++k) sum += v.af32_Weights[k];
    if (sum == 0.0f) {
      // Nothing moves the vertex: it keeps its rest position.
      v = SKIN_tt_VertexWork{};
      v.af32_Weights[0] = 1.0f;
      v.au8_Lists[0] = kSkinNoList;
      v.u8_Count = 1;
      continue;
    }
    // With two bones kept, weights 0.5, 0.3 and 0.2 lose the 0.2 and become 0.625 and 0.375.
    for (u32 k = 0; k < v.u8_Count; ++k) v.af32_Weights[k] /= sum;
  }
  return work;
}

// Groups vertices of similar weights into records and maps each vertex to its record. The result
// is left in mo_Building with mpt_CurrentStitch on it, and RecordLOD must follow to move it into a
// level. A caller building several levels can pass the vertex weights in, so they are not computed
// again.
void GOM_skin::GenerateStitchList(u32 flags, const std::vector<SKIN_tt_VertexWork>* given) {
  std::vector<SKIN_tt_VertexWork> own;
  if (given == nullptr) {
    own = ComputeVerticesPonderation(mu8_BonesPerVertex);
    given = &own;
  }
  const std::vector<SKIN_tt_VertexWork>& work = *given;
  mo_Building = SKIN_tt_StitchData{};
  mpt_CurrentStitch = &mo_Building;
  if (work.empty()) return;
  const u32 b = std::clamp<u32>(mu8_BonesPerVertex, 1, 4);
  std::vector<SKIN_tt_StitchRecord>& records = mo_Building.ast_Records;
  std::vector<u16>& map = mo_Building.au16_VertexRecords;
  // Vertex 0 founds record 0, so its entry is already right and the loop below starts at 1.
  map.assign(work.size(), 0);
  auto fromVertex = [](const SKIN_tt_VertexWork& v) {
    SKIN_tt_StitchRecord r{};
    for (u32 k = 0; k < 4; ++k) {
      r.af32_Weights[k] = v.af32_Weights[k];
      r.au8_Lists[k] = v.au8_Lists[k];
    }
    return r;
  };
  records.push_back(fromVertex(work[0]));
  for (u32 v = 1; v < work.size(); ++v) {
    const SKIN_tt_VertexWork& w = work[v];
    u32 found = 0xFFFFFFFF;
    // Searches from the newest record back. Records still hold the weights of their first vertex
    // here, so a group cannot drift away from it as members join.
    for (u32 r = static_cast<u32>(records.size()); r-- > 0;)
      if (b_SkinRecordsMatch(records[r].af32_Weights, records[r].au8_Lists, w.af32_Weights, w.au8_Lists, b,
                             mf32_StitchTolerance, false)) {
        found = r;
        break;
      }
    if (found == 0xFFFFFFFF) {
      found = static_cast<u32>(records.size());
      records.push_back(fromVertex(w));
    }
    // Fits in 16 bits: weights name vertices by u16, so there are at most 65536 vertices and no
    // more records than that.
    map[v] = static_cast<u16>(found);
  }
  records.shrink_to_fit();

  if (flags & kFlagMeanWeights) {
    // Replaces the first vertex's weights by the average of the group: 0.50 and 0.54 become 0.52.
    // A count is at least 1, because a vertex created the record.
    std::vector<SKIN_tt_StitchRecord> sums(records.size(), SKIN_tt_StitchRecord{});
    std::vector<u32> counts(records.size(), 0);
    for (u32 v = 0; v < work.size(); ++v) {
      for (u32 k = 0; k < b; ++k) sums[map[v]].af32_Weights[k] += work[v].af32_Weights[k];
      ++counts[map[v]];
    }
    for (u32 r = 0; r < records.size(); ++r)
      for (u32 k = 0; k < b; ++k) records[r].af32_Weights[k] = sums[r].af32_Weights[k] / static_cast<f32>(counts[r]);
  }

  if (flags & kFlagSecondMerge) {
    const f32 threshold = mf32_WeightThreshold;
    for (SKIN_tt_StitchRecord& r : records) {
      if (threshold != 0.0f) {
        f32 sum = 0.0f;
        for (u32 k = 0; k < b; ++k) {
          // With a threshold of 0.1, weights 0.6, 0.32 and 0.08 lose the last one, and dividing by
          // 0.92 gives about 0.652 and 0.348.
          if (r.af32_Weights[k] < threshold) r.af32_Weights[k] = 0.0f;
          if (r.af32_Weights[k] == 0.0f) r.au8_Lists[k] = kSkinNoList;
          sum += r.af32_Weights[k];
        }
        if (sum != 0.0f)
          for (u32 k = 0; k < b; ++k) r.af32_Weights[k] /= sum;
      }
      // Entries ordered by ascending list index.
      for (u32 i = 1; i < b; ++i)
        for (u32 j = i; j > 0 && r.au8_Lists[j] < r.au8_Lists[j - 1]; --j) {
          // Weight and index move together. Matching compares entries by position, so list 5 at
          // 0.7 with list 2 at 0.3 must become 2 then 5 to meet a record stored the other way
          // round. Entries marked as having no list go to the end.
          std::swap(r.au8_Lists[j], r.au8_Lists[j - 1]);
          std::swap(r.af32_Weights[j], r.af32_Weights[j - 1]);
        }
    }
    const f32 tol = (flags & kFlagMergeTolerance) ? mf32_MergeTolerance : mf32_StitchTolerance;
    std::vector<SKIN_tt_StitchRecord> merged;
    std::vector<u32> remap(records.size(), 0);
    std::vector<SKIN_tt_StitchRecord> sums;
    std::vector<u32> counts;
    for (u32 r = 0; r < records.size(); ++r) {
      u32 found = 0xFFFFFFFF;
      // Unlike the first grouping, this search goes forward and takes the oldest match. Weights of
      // 0 on both sides match here even if their list indices differ.
      for (u32 m = 0; m < merged.size() && r != 0; ++m)
        if (b_SkinRecordsMatch(merged[m].af32_Weights, merged[m].au8_Lists, records[r].af32_Weights,
                               records[r].au8_Lists, b, tol, true)) {
          found = m;
          break;
        }
      if (found == 0xFFFFFFFF) {
        found = static_cast<u32>(merged.size());
        merged.push_back(records[r]);
        sums.push_back(SKIN_tt_StitchRecord{});
        counts.push_back(0);
      }
      remap[r] = found;
      for (u32 k = 0; k < b; ++k) sums[found].af32_Weights[k] += records[r].af32_Weights[k];
      ++counts[found];
    }
    // The average counts records, not vertices: one that stands for a hundred vertices weighs as
    // much as one that stands for a single vertex.
    if (flags & kFlagMergeMean)
      for (u32 m = 0; m < merged.size(); ++m)
        for (u32 k = 0; k < b; ++k) merged[m].af32_Weights[k] = sums[m].af32_Weights[k] / static_cast<f32>(counts[m]);
    // Dropped entries name list 0 again (with their zero weight); an entry
    // of weight 1 and no list stays the rest-position marker.
    if (threshold != 0.0f)
      for (SKIN_tt_StitchRecord& r : merged)
        for (u32 k = 0; k < 4; ++k)
          if (r.au8_Lists[k] == kSkinNoList && r.af32_Weights[k] == 0.0f) r.au8_Lists[k] = 0;
    // Chains the two groupings: a vertex on record 7 with remap[7] equal to 3 now uses merged
    // record 3. Without this the map would still index the old array.
    for (u16& index : map) index = static_cast<u16>(remap[index]);
    merged.shrink_to_fit();
    // Replaced last, because the merge loop reads the old records.
    records = std::move(merged);
  }
}

void GOM_skin::BuildLevels() {
  std::vector<SKIN_tt_VertexWork> work;
  bool computed = false;
  // Runs from the last level down so that level 0 is the one left selected.
  for (u32 i = kLevels; i-- > 0;) {
    SelectLOD(static_cast<u8>(i));
    // A later level with distance 0 is not in use, so no records are generated for it.
    if (i > 0 && mast_Levels[i].f32_Distance == 0.0f) mu32_Flags &= ~kFlagStitched;
    // Stitch records name lists by bytes: more lists stay per bone.
    if (mo_Lists.size() > kSkinStitchListLimit) mu32_Flags &= ~kFlagStitched;
    if (mu32_Flags & kFlagStitched) {
      // The vertex weights depend on the bones per vertex and not on a level's tolerances, so one
      // computation serves the levels that need it.
      if (!computed) {
        work = ComputeVerticesPonderation(mu8_BonesPerVertex);
        computed = true;
      }
      GenerateStitchList(mu32_Flags, &work);
    } else {
      // A null pointer makes RecordLOD empty the level's stitch data.
      mpt_CurrentStitch = nullptr;
    }
    RecordLOD(static_cast<u8>(i));
  }
  // Clears only the current flags; the levels keep theirs. Until SelectLOD is called, Apply takes
  // the per-bone way.
  mu32_Flags &= ~kFlagStitched;
}

// ---- The stored record

GOM* GOM_skin::po_CreateFromBuffer(GOM_Reader& reader) const { return GOM_po_ReadNew<GOM_skin>(reader); }

// Reads the lists first, then the settings of one or more levels depending on the version, and
// builds the stitch data only when the whole record has been read without error.
u32 GOM_skin::b_Read(GOM_Reader& r) {
  const u32 version = r.u32_Version("skin record version", kSkinNewestVersion);
  if (!r.b_Ok()) return 0;
  mu32_Flags = r.U32("skin flag word");
  r.b_Skip(1, 1, "skin byte");
  const u8 bones = r.U8("skin bones per vertex");
  // A count outside 1 to 4 is replaced by 3.
  mu8_BonesPerVertex = bones >= 1 && bones <= 4 ? bones : 3;
  const u16 lists = r.U16("skin list count");
  // A list takes at least 68 bytes: two 16-bit numbers and a matrix of 16 floats. The check comes
  // before the resize so that a false count does not cause a huge allocation.
  if (!r.b_Fits(lists, 4 + 64, "skin list count")) return 0;
  mo_Lists.resize(lists);
  u32 dropped = 0;
  // The first stored list becomes the last.
  for (u32 j = 0; j < lists; ++j) {
    auto list = std::make_unique<SKIN_tt_VertexPonderationList>();
    list->u16_Bone = r.U16("skin bone number");
    const u16 n = r.U16("skin weight count");
    f32* m = &list->st_BoneReference.m00;
    for (u32 k = 0; k < 16; ++k) m[k] = r.F32("skin bone reference matrix");
    if (!r.b_Fits(n, 6, "skin weight count")) return 0;
    list->ast_Weights.reserve(n + 4u);
    for (u32 k = 0; k < n; ++k) {
      const f32 w = r.F32("skin weight");
      const u16 v = r.U16("skin weight vertex");
      // Vertex numbers index the vertex arrays later, so a weight past the point count is dropped
      // and counted for a single report after the loop.
      if (v >= r.u32_GetPointCount()) {
        ++dropped;
        continue;
      }
      list->ast_Weights.push_back(SKIN_tt_Weight{w, v});
    }
    // The count is taken before the four zero entries are appended and does not include them.
    list->u16_WeightCount = static_cast<u16>(list->ast_Weights.size());
    list->ast_Weights.resize(list->u16_WeightCount + 4u, SKIN_tt_Weight{0.0f, 0});
    // With three lists, the first one read goes to index 2. ApplyPerBone walks the indices
    // downwards and so meets the lists in stored order.
    mo_Lists[lists - 1u - j] = std::move(list);
  }
  if (!r.b_Ok()) return 0;
  if (dropped != 0) {
    char fault[96];
    std::snprintf(fault, sizeof(fault), "%u name a vertex past the point count %u (dropped)", dropped,
                  r.u32_GetPointCount());
    r.Report("skin weights", fault);
  }

  if (version <= 7) {
    if (version >= 6) mf32_StitchTolerance = r.F32("skin stitch tolerance");
    // Version 7 stores the stitch tolerance three times in all; each read replaces the one before,
    // so the last value counts.
    if (version == 7) {
      mf32_StitchTolerance = r.F32("skin stitch tolerance");
      mf32_StitchTolerance = r.F32("skin stitch tolerance");
      mf32_WeightThreshold = r.F32("skin weight threshold");
      mf32_MergeTolerance = r.F32("skin merge tolerance");
    }
    if (version < 7) mu32_Flags |= kFlagMergeMean | kFlagMeanWeights;
    // Without the null, RecordLOD would take over whatever stitch data the pointer leads to.
    mpt_CurrentStitch = nullptr;
    RecordLOD(0);
    mast_Levels[0].f32_Distance = 0.0f;
  } else {
    // Three bytes are stored and the last one is kept.
    if (version >= 9)
      for (u32 k = 0; k < 3; ++k) mi8_ShadowLevelBias = static_cast<i8>(r.U8("skin shadow level bias"));
    u32 levels = r.U8("skin level count");
    // The byte is consumed in older versions too, but its value is replaced by the fixed number of
    // levels.
    if (version < 10) levels = kLevels;
    if (levels > kLevels) {
      char fault[64];
      std::snprintf(fault, sizeof(fault), "%u is above %u (the others read and dropped)", levels, kLevels);
      r.Report("skin level count", fault);
    }
    for (u32 i = 0; i < levels && r.b_Ok(); ++i) {
      const f32 stitch = r.F32("skin level stitch tolerance");
      const f32 threshold = r.F32("skin level weight threshold");
      const f32 merge = r.F32("skin level merge tolerance");
      const u32 flags = r.U32("skin level flag word");
      const f32 distance = r.F32("skin level distance");
      // Surplus levels are still read in full, so that the fields after them are found at the
      // right place.
      if (i >= kLevels) continue;
      mf32_StitchTolerance = stitch;
      mf32_WeightThreshold = threshold;
      mf32_MergeTolerance = merge;
      // RecordLOD copies from the modifier's members, so the level's values pass through them; the
      // flag word read at the start is replaced.
      mu32_Flags = flags;
      mpt_CurrentStitch = nullptr;
      RecordLOD(static_cast<u8>(i));
      mast_Levels[i].f32_Distance = distance;
    }
  }
  r.b_Skip(1, 4, "skin obsolete word");
  const u32 matrices = r.U32("skin matrix count");
  if (r.b_HasMode(1) && !r.b_Fits(matrices, 64, "skin matrix count")) return 0;
  // Widened before multiplying, since a count of 67108864 times 64 would wrap to 0 in 32 bits.
  r.b_Skip(1, static_cast<u64>(matrices) * 64, "skin matrices");
  if (!r.b_Ok()) return 0;
  BuildLevels();
  // Needed even after BuildLevels, which computes the count and the rest vertices only if some
  // level is stitched.
  UpdateSkinnedVertices();
  return 1;
}

// ---- Drawing

u32 GOM_skin::b_Applyable() const {
  const K3D_S* d = K3D_gpo_Display;
  // Only an instance without gizmos rules the skin out here; a missing display or instance does
  // not.
  if (d != nullptr && d->mpo_CurrentVisualInstance != nullptr && d->mpo_CurrentVisualInstance->mpo_Gizmos == nullptr)
    return 0;
  if (mo_Lists.empty()) return 0;
  return (mu32_Flags & kFlagDisabled) == 0 ? 1 : 0;
}

// The caller provides room for one matrix per list. They are placed by list index, which is what
// the stitch records refer to.
void GOM_skin::ComputeBonesMatrices(MTH_tt_Matrix43* out) const {
  const K3D_GizmosArray* gizmos = po_SkinGizmos();
  for (u32 i = 0; i < mo_Lists.size(); ++i) SkinBoneMatrix(out[i], *mo_Lists[i], gizmos);
}

void GOM_skin::RestoreRestVertices(MTH_tt_Vector3* points, const MTH_tt_Vector3* source, u32 count,
                                   MTH_tt_Vector3* normals, const MTH_tt_Vector3* normalSource, u32 normalCount) const {
  // The source must still hold the undeformed values. The bounds tests cover a mesh drawn with
  // fewer points than the skin was loaded for.
  for (u32 v : mau32_RestVertices) {
    if (v < count) points[v] = source[v];
    if (normals != nullptr && v < normalCount) normals[v] = normalSource[v];
  }
  // Vertices past the last weighted one are not in the rest list and are copied here.
  for (u32 v = mu32_SkinnedVertexCount; v < count; ++v) points[v] = source[v];
  if (normals != nullptr)
    for (u32 v = mu32_SkinnedVertexCount; v < normalCount; ++v) normals[v] = normalSource[v];
}

void GOM_skin::Apply() {
  if (!b_Applyable()) return;
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr) return;
  const bool stitched = (mu32_Flags & kFlagStitched) != 0;
  if (stitched && (mpt_CurrentStitch == nullptr || mpt_CurrentStitch->ast_Records.empty())) return;
  // The bone matrices have to be up to date before either way reads them.
  if (K3D_GizmosArray* gizmos = po_SkinGizmos()) gizmos->Compute(K3D_GizmosArray::kComputedInReference);
  if (stitched)
    ApplyStitch();
  else
    ApplyPerBone();
}

void GOM_skin::ApplyPerBone() {
  K3D_S* d = K3D_gpo_Display;
  const u32 n = d->mu32_CurrentPointCount;
  const MTH_tt_Vector3* src = d->mpt_CurrentPoints;
  if (n == 0 || src == nullptr) return;
  MTH_tt_Vector3* out = GOM_p_PointOutput(n);
  // Written into the spare buffer when the source is the output itself.
  MTH_tt_Vector3* dst = out;
  // A vertex moved by several bones has its source point read once per bone, so writing over the
  // source would feed one bone's result into the next.
  if (src == out) {
    if (d->mo_SparePointBlock.size() < n) d->mo_SparePointBlock.resize(n);
    dst = d->mo_SparePointBlock.data();
  }
  // The loop below adds shares to the points, so they must start from zero.
  std::fill(dst, dst + n, MTH_tt_Vector3{});

  // Normals are moved only when there is exactly one per point, because the vertex number of a
  // weight indexes both arrays.
  const bool normals =
      (mu32_Flags & kFlagNormals) && d->mu32_CurrentNormalCount == n && d->mpt_CurrentNormals != nullptr;
  const MTH_tt_Vector3* nsrc = nullptr;
  MTH_tt_Vector3* ndst = nullptr;
  std::vector<MTH_tt_Vector3> normalCopy;
  if (normals) {
    d->DrawInfosMaskOr(kSkinInfosNormalsChanged);
    nsrc = d->mpt_CurrentNormals;
    ndst = GOM_p_NormalOutput(n);
    // The same overlap as with the points, solved by copying the source normals aside.
    if (nsrc == ndst) {
      normalCopy.assign(nsrc, nsrc + n);
      nsrc = normalCopy.data();
    }
    std::fill(ndst, ndst + n, MTH_tt_Vector3{});
  }
  const K3D_GizmosArray* gizmos = po_SkinGizmos();
  for (u32 i = static_cast<u32>(mo_Lists.size()); i-- > 0;) {
    const SKIN_tt_VertexPonderationList& list = *mo_Lists[i];
    if (list.u16_WeightCount == 0) continue;
    MTH_tt_Matrix43 b;
    SkinBoneMatrix(b, list, gizmos);
    const SKIN_tt_Weight* weights = list.ast_Weights.data();
    for (u32 j = 0; j < list.u16_WeightCount; ++j) {
      const u32 v = weights[j].u16_Vertex;
      if (v >= n) continue;  // the mesh has fewer points than at load
      const f32 w = weights[j].f32_Weight;
      // A point that two bones send to x 4 and x 8 with weights 0.75 and 0.25 ends at 3 + 2 = 5.
      SkinAddScaled(dst[v], SkinTransform(b, src[v]), w);
      if (normals) SkinAddScaled(ndst[v], SkinTurn(b, nsrc[v]), w);
    }
  }
  if (normals) {
    // A weighted sum of differently turned unit normals is shorter than 1, so its length is
    // restored unless the flag forbids it.
    if (!(mu32_Flags & kFlagNoRenormalise))
      for (u32 v = 0; v < n; ++v) MTH_Vec3NormalizeEqual(&ndst[v]);
  }
  // Comes after the normalising, so rest vertices get their source normals unchanged.
  RestoreRestVertices(dst, src, n, ndst, nsrc, normals ? n : 0);
  if (normals) {
    d->mpt_CurrentNormals = ndst;
    d->DrawInfosMaskAnd(~kSkinInfosCompactNormals);
  }
  // The source is no longer needed at this point, so the result can go over it.
  if (dst != out) std::copy(dst, dst + n, out);
  d->DrawInfosMaskOr(kSkinInfosPointsChanged);
  d->mpt_CurrentPoints = out;
  ApplyWorldMatrix();
}

// Blends one matrix per stitch record and then transforms each point once by its record's matrix,
// instead of once per bone.
void GOM_skin::ApplyStitchSoftware() {
  K3D_S* d = K3D_gpo_Display;
  const SKIN_tt_StitchData* stitch = mpt_CurrentStitch;
  const u32 n = d->mu32_CurrentPointCount;
  const MTH_tt_Vector3* src = d->mpt_CurrentPoints;
  if (stitch == nullptr || stitch->ast_Records.empty() || n == 0 || src == nullptr) return;
  MTH_tt_Vector3* out = GOM_p_PointOutput(n);
  MTH_tt_Vector3* dst = out;
  if (src == out) {
    if (d->mo_SparePointBlock.size() < n) d->mo_SparePointBlock.resize(n);
    dst = d->mo_SparePointBlock.data();
  }

  const u32 lists = static_cast<u32>(mo_Lists.size());
  const u32 records = static_cast<u32>(stitch->ast_Records.size());
  MEM_TmpScope scope;
  // One block holds both sets: the bone matrices first, the blended record matrices after them.
  MTH_tt_Matrix43* bones = scope.p_Alloc<MTH_tt_Matrix43>(lists + records);
  std::vector<MTH_tt_Matrix43> fallback;
  // The same number of matrices comes from a vector if the temporary memory has no room.
  if (bones == nullptr) {
    fallback.resize(lists + records);
    bones = fallback.data();
  }
  ComputeBonesMatrices(bones);
  MTH_tt_Matrix43* m = bones + lists;
  // An index at or past the list count yields the identity, so the marker entry with weight 1
  // leaves its point in place.
  auto bone = [&](u8 index) -> const MTH_tt_Matrix43& { return index < lists ? bones[index] : kSkinIdentity43; };
  const u32 b = std::clamp<u32>(mu8_BonesPerVertex, 1, 4);
  for (u32 r = 0; r < records; ++r) {
    const SKIN_tt_StitchRecord& rec = stitch->ast_Records[r];
    const MTH_tt_Matrix43& first = bone(rec.au8_Lists[0]);
    const f32 w0 = rec.af32_Weights[0];
    // The first entry is assigned and not added, so the block needs no clearing beforehand.
    for (u32 k = 0; k < 3; ++k)
      m[r].row[k] = MTH_tt_Vector4{w0 * first.row[k].x, w0 * first.row[k].y, w0 * first.row[k].z, w0 * first.row[k].w};
    for (u32 k = 1; k < b; ++k) {
      if (rec.af32_Weights[k] == 0.0f) continue;
      const MTH_tt_Matrix43& other = bone(rec.au8_Lists[k]);
      for (u32 row = 0; row < 3; ++row) SkinAddScaled(m[r].row[row], other.row[row], rec.af32_Weights[k]);
    }
  }
  const u16* map = stitch->au16_VertexRecords.data();
  // The smallest of the three counts keeps the loops inside the point arrays and the vertex map;
  // points beyond it are copied unchanged.
  const u32 skinned = std::min<u32>({mu32_SkinnedVertexCount, n, static_cast<u32>(stitch->au16_VertexRecords.size())});
  for (u32 v = 0; v < skinned; ++v) dst[v] = SkinTransform(m[map[v]], src[v]);
  for (u32 v = skinned; v < n; ++v) dst[v] = src[v];

  const MTH_tt_Vector3* nsrc = d->mpt_CurrentNormals;
  const u32 normalCount = d->mu32_CurrentNormalCount;
  if ((mu32_Flags & kFlagNormals) && nsrc != nullptr && normalCount != 0) {
    MTH_tt_Vector3* ndst = GOM_p_NormalOutput(normalCount);
    std::vector<MTH_tt_Vector3> normalCopy;
    if (nsrc == ndst) {
      normalCopy.assign(nsrc, nsrc + normalCount);
      nsrc = normalCopy.data();
    }
    bool written = false;
    if (normalCount == n) {
      for (u32 v = 0; v < skinned; ++v) ndst[v] = SkinTurn(m[map[v]], nsrc[v]);
      for (u32 v = skinned; v < n; ++v) ndst[v] = nsrc[v];
      written = true;
    } else if (d->mu32_CurrentLightPointCount != 0 && d->mpt_CurrentLightPoints != nullptr) {
      // Normals are not parallel to the points here, so each light point supplies the pairing of a
      // point with a normal. Copying first lets a normal without a pair keep its value. When
      // several pairs name one normal, the last one wins, computed again from the source.
      std::copy(nsrc, nsrc + normalCount, ndst);
      const K3D_geometric_tt_LightPoint_* lp = d->mpt_CurrentLightPoints;
      for (u32 i = 0; i < d->mu32_CurrentLightPointCount; ++i) {
        const u32 p = lp[i].u16_Point, q = lp[i].u16_Normal;
        if (p < skinned && q < normalCount) ndst[q] = SkinTurn(m[map[p]], nsrc[q]);
      }
      written = true;
    }
    // If neither layout applied, the display keeps its current normals and the flag bits stay as
    // they were.
    if (written) {
      d->DrawInfosMaskOr(kSkinInfosNormalsChanged);
      d->mpt_CurrentNormals = ndst;
      d->DrawInfosMaskAnd(~kSkinInfosCompactNormals);
    }
  }
  if (dst != out) std::copy(dst, dst + n, out);
  d->DrawInfosMaskOr(kSkinInfosPointsChanged);
  d->mpt_CurrentPoints = out;
  ApplyWorldMatrix();
}

// ---- The mesh's question about its normals

u32 K3D_geometric::b_AreGlobalNormalsAllowed4Skin() const {
  // Answers 0 as soon as a level in use moves the normals, and 1 for a mesh without a skin.
  const auto* skin = static_cast<const GOM_skin*>(po_GetGOM(GOM_skin::kType, 0));
  if (skin == nullptr) return 1;
  for (u32 i = 0; i < GOM_skin::kLevels; ++i) {
    // Ends at the first unused level, the same rule as in u8_LevelForDistance; level 0 is in use
    // whatever its distance.
    if (i > 0 && skin->mast_Levels[i].f32_Distance == 0.0f) break;
    if (skin->mast_Levels[i].u32_Flags & GOM_skin::kFlagNormals) return 0;
  }
  return 1;
}
