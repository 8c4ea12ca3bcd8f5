// The scene's BSP over its sectors' volumes: the point and volume queries
// descend it to the few sectors worth testing. Each node tries five split
// directions and keeps the plane that cuts the fewest volumes; a node that
// cannot leave at least eight volumes uncut is a leaf.
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"

class K3D_Sector;

// A node splits when its best plane leaves at least this score (half the
// number of volumes the plane does not cut).
inline constexpr f32 K3D_kSectorBSPMinScore = 4.0f;

struct K3D_SectorBSP_Node {
  u32 b_Leaf = 1;
  // A leaf's sectors.
  std::vector<K3D_Sector*> mo_Sectors;
  // An inner node's children (null for an empty side) and plane.
  std::unique_ptr<K3D_SectorBSP_Node> po_Front;
  std::unique_ptr<K3D_SectorBSP_Node> po_Back;
  MTH_tt_Plane st_Plane{};
};

// The best plane of that normal (normalised here) over the sectors'
// volumes: it passes between the medians of their smallest and largest
// distances; the score is half the number of volumes it does not cut.
void ComputeBestBSPDirPlane(const MTH_tt_Vector3& direction, u32 count, K3D_Sector* const* sectors,
                            MTH_tt_Plane& plane, f32& score);

// Builds the tree over sectors that all have a volume. A side that would
// keep every sector of its node makes the node a leaf instead (a split that
// separates nothing would recurse for ever).
void ComputeSectorBSP(std::unique_ptr<K3D_SectorBSP_Node>& node, u32 count, K3D_Sector* const* sectors);
