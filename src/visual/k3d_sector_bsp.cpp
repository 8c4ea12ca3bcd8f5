/*
 * Builds a binary tree of planes over a set of sectors, so that a query can skip the sectors on
 * the far side of a plane. ComputeSectorBSP asks ComputeBestBSPDirPlane for one candidate plane
 * per direction, keeps the highest score, sorts the sectors to the front or back by their interval
 * along that plane's normal and recurses into both sides. A volume that straddles the plane goes
 * to both children, so one sector can appear in several leaves.
 */
#include "visual/k3d_sector_bsp.h"

#include <algorithm>
#include <cmath>

#include "visual/k3d_sector.h"

namespace {

f32 BspMedian(std::vector<f32>& values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0.0f;
  if (n % 2 != 0) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) * 0.5f;
}

}  // namespace

void ComputeBestBSPDirPlane(const MTH_tt_Vector3& direction, u32 count, K3D_Sector* const* sectors,
                            MTH_tt_Plane& plane, f32& score) {
  const f32 length =
      std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  plane.t_Normal = length > 0.0f
                       ? MTH_tt_Vector3{direction.x / length, direction.y / length, direction.z / length}
                       : MTH_tt_Vector3{1.0f, 0.0f, 0.0f};
  plane.f32_D = 0.0f;
  std::vector<f32> largest(count), smallest(count);
  // D is still 0 here, so the intervals are distances along the normal from the origin. Storing D
  // = -split afterwards makes the signed distance zero at the split.
  for (u32 i = 0; i < count; ++i) sectors[i]->mo_Volume->PlaneInterval(plane, largest[i], smallest[i]);
  std::vector<f32> sortedLargest = largest, sortedSmallest = smallest;
  // Intervals [0, 4] and [10, 14] have medians 5 and 9, so the split is 7 and neither volume is
  // cut.
  const f32 split = (BspMedian(sortedSmallest) + BspMedian(sortedLargest)) * 0.5f;
  plane.f32_D = -split;
  u32 uncut = 0;
  for (u32 i = 0; i < count; ++i) uncut += (largest[i] < split) + (smallest[i] > split);
  score = static_cast<f32>(uncut) * 0.5f;
}

void ComputeSectorBSP(std::unique_ptr<K3D_SectorBSP_Node>& node, u32 count, K3D_Sector* const* sectors) {
  static const MTH_tt_Vector3 kDirections[5] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 1}};
  MTH_tt_Plane best{};
  f32 bestScore = -1.0f;
  for (const MTH_tt_Vector3& direction : kDirections) {
    MTH_tt_Plane plane;
    f32 score = 0.0f;
    ComputeBestBSPDirPlane(direction, count, sectors, plane, score);
    // The strict comparison keeps the earlier direction on a tie.
    if (score > bestScore) {
      bestScore = score;
      best = plane;
    }
  }
  node = std::make_unique<K3D_SectorBSP_Node>();
  std::vector<K3D_Sector*> front, back;
  if (bestScore >= K3D_kSectorBSPMinScore) {
    for (u32 i = 0; i < count; ++i) {
      f32 largest, smallest;
      sectors[i]->mo_Volume->PlaneInterval(best, largest, smallest);
      // A volume flat on the plane goes where a point on the plane goes.
      if (largest > 0.0f || !(smallest < 0.0f)) front.push_back(sectors[i]);
      if (smallest < 0.0f) back.push_back(sectors[i]);
    }
  }
  if (bestScore < K3D_kSectorBSPMinScore || front.size() == count || back.size() == count) {
    node->mo_Sectors.assign(sectors, sectors + count);
    return;
  }
  node->b_Leaf = 0;
  node->st_Plane = best;
  if (!front.empty()) ComputeSectorBSP(node->po_Front, static_cast<u32>(front.size()), front.data());
  if (!back.empty()) ComputeSectorBSP(node->po_Back, static_cast<u32>(back.size()), back.data());
}
