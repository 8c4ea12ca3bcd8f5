/*
 * Holds a sector's contents in the leaves of a k-d tree over x and y, rebuilt lazily as instances
 * change. The lists of records, portals and occluders are the lasting source, and the sub-sectors
 * are filled from them. Adding and removing go through Targets, which picks leaves by footprint or
 * falls back to the overflow sub-sector. ComputeVisibility and SetFullVisibility first call
 * RebuildIfDue, which may replace the leaves. A traversal then walks down the nodes that the
 * region's footprint touches, shows their leaves through the same K3D_ShowBox as the grid and
 * crosses the collected portals.
 */
#include "visual/k3d_sector_kdtree.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "visual/k3d_display.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_occluder.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_sector_walk.h"
#include "visual/k3d_visibility.h"

namespace {

// Axis 0 is x; any other value reads y.
f32 f_Min(const K3D_tt_Footprint& f, i32 axis) { return axis == 0 ? f.f32_MinX : f.f32_MinY; }
f32 f_Max(const K3D_tt_Footprint& f, i32 axis) { return axis == 0 ? f.f32_MaxX : f.f32_MaxY; }

}  // namespace

// The overflow exists from construction on, as Targets and o_AllSubs use it without a check.
K3D_Sector_KDTree::K3D_Sector_KDTree(u16 number, const K3D_Sector_KDTree_Desc& description)
    : K3D_Sector(number, K3D_kSectorKindKDTree),
      mf32_MinNodeSize(description.f32_MinNodeSize),
      mo_Overflow(std::make_unique<K3D_Sub_Sector>()) {}

// Drops the tree but keeps the contents, so existing placement records stay valid. The box read
// here becomes the root box at the next rebuild; without a volume the previous box stays.
u32 K3D_Sector_KDTree::b_Preprocess() {
  mo_Nodes.clear();
  mo_Leaves.clear();
  mo_LeafSubs.clear();
  if (mo_Volume != nullptr) mo_Volume->WorldBox(mst_BoxCentre, mst_BoxHalf);
  // What the sector held waits in the overflow until the first traversal
  // builds the tree.
  mo_Overflow = std::make_unique<K3D_Sub_Sector>();
  for (K3D_Object_Link_Surface* r : mo_Records) mo_Overflow->InsertInstance(r->po_Instance);
  for (const K3D_Sector_Link& l : mo_Portals) mo_Overflow->mo_PortalLinks.push_back(l);
  for (K3D_FastOccluder* o : mo_Occluders) mo_Overflow->mo_Occluders.push_back(o);
  mu32_Changes = K3D_kKDTreeFresh;
  return 1;
}

// The leaf lists describe the tree as last built and are empty between b_Preprocess and the next
// rebuild.
void K3D_Sector_KDTree::GetInfo(K3D_Sector_KDTree_Info& info) {
  info.f32_MinX = mst_BoxCentre.x - mst_BoxHalf.x;
  info.f32_MinY = mst_BoxCentre.y - mst_BoxHalf.y;
  info.f32_MinZ = mst_BoxCentre.z - mst_BoxHalf.z;
  info.f32_MaxX = mst_BoxCentre.x + mst_BoxHalf.x;
  info.f32_MaxY = mst_BoxCentre.y + mst_BoxHalf.y;
  info.f32_MaxZ = mst_BoxCentre.z + mst_BoxHalf.z;
  info.o_LeafMins.clear();
  info.o_LeafMaxs.clear();
  for (const K3D_Sector_KDTree_Leave& l : mo_Leaves) {
    info.o_LeafMins.push_back({l.f32_MinX, l.f32_MinY});
    info.o_LeafMaxs.push_back({l.f32_MaxX, l.f32_MaxY});
  }
}

// Decides the shape of the tree only: elements steer the choice of splits, and RebuildIfDue fills
// the leaves afterwards. The node is passed by index and its box copied, because adding children
// can reallocate mo_Nodes and would leave a reference dangling.
void K3D_Sector_KDTree::Build(u32 node, std::vector<K3D_Object_Link_Surface*>& elements) {
  const K3D_tt_Footprint box = mo_Nodes[node].t_Box;
  const auto leaf = [&] {
    mo_Nodes[node].i32_Axis = -1;
    mo_Nodes[node].u32_Leaf = static_cast<u32>(mo_Leaves.size());
    // mo_LeafSubs owns the sub-sector, while the entry in mo_Leaves just points to it. Holding it
    // by unique_ptr keeps its address stable as the vectors grow.
    mo_LeafSubs.push_back(std::make_unique<K3D_Sub_Sector>());
    mo_Leaves.push_back({mo_LeafSubs.back().get(), box.f32_MinX, box.f32_MinY, box.f32_MaxX, box.f32_MaxY});
  };
  const u32 count = static_cast<u32>(elements.size());
  if (count < K3D_kKDTreeMinToSplit) {
    leaf();
    return;
  }
  u32 bestScore = 0;
  i32 bestAxis = -1;
  f32 bestSplit = 0.0f;
  // One end of an element's footprint along the axis under test. Sorted, these ends let a single
  // sweep count the elements on both sides of every gap.
  struct Bound {
    f32 value;
    u32 isMax;
  };
  std::vector<Bound> bounds;
  for (i32 axis = 0; axis < 2; ++axis) {
    // An axis along which the node is already narrower than the minimum size is not split further.
    if (f_Max(box, axis) - f_Min(box, axis) < mf32_MinNodeSize) continue;
    bounds.clear();
    for (const K3D_Object_Link_Surface* e : elements) {
      bounds.push_back({f_Min(t_Of(*e), axis), 0});
      bounds.push_back({f_Max(t_Of(*e), axis), 1});
    }
    // Ascending; at equal values a maximum before a minimum.
    std::sort(bounds.begin(), bounds.end(), [](const Bound& a, const Bound& b) {
      return a.value < b.value || (a.value == b.value && a.isMax > b.isMax);
    });
    u32 axisScore = 0;
    f32 axisSplit = 0.0f;
    u32 passed = 0, started = 0;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      if (bounds[i].isMax != 0)
        ++passed;
      else
        ++started;
      // passed counts elements that end before the gap, and count - started those that begin after
      // it; the smaller number is the score. For [0, 2], [1, 3], [6, 8] and [7, 9], the gap from 3
      // to 6 has two on either side, so it scores 2 with its split at 4.5.
      const u32 m = std::min(passed, count - started);
      const f32 a = bounds[i].value, b = bounds[i + 1].value;
      // The gap must be wide relative to its coordinates, so that the midpoint is distinct from
      // both ends in f32. Near 1000 it has to exceed about 0.015; equal bounds never pass.
      if (m > axisScore && std::fabs(a) + std::fabs(b) < (b - a) * 131072.0f) {
        axisScore = m;
        axisSplit = (a + b) * 0.5f;
      }
    }
    // At equal scores y wins.
    if (axisScore > bestScore || (axisScore == bestScore && axisScore != 0 && axis == 1)) {
      bestScore = axisScore;
      bestAxis = axis;
      bestSplit = axisSplit;
    }
  }
  if (bestScore < K3D_kKDTreeMinPerSide) {
    leaf();
    return;
  }
  std::vector<K3D_Object_Link_Surface*> lower, upper;
  // Elements across the split go to both lists. Each list still leaves out at least bestScore
  // elements, those wholly on the other side, so the children get smaller and the recursion ends.
  for (K3D_Object_Link_Surface* e : elements) {
    if (f_Min(t_Of(*e), bestAxis) <= bestSplit) lower.push_back(e);
    if (f_Max(t_Of(*e), bestAxis) >= bestSplit) upper.push_back(e);
  }
  K3D_tt_Footprint lowBox = box, highBox = box;
  if (bestAxis == 0) {
    lowBox.f32_MaxX = highBox.f32_MinX = bestSplit;
  } else {
    lowBox.f32_MaxY = highBox.f32_MinY = bestSplit;
  }
  const auto lowIndex = static_cast<u32>(mo_Nodes.size());
  mo_Nodes.push_back({});
  mo_Nodes.back().t_Box = lowBox;
  const auto highIndex = static_cast<u32>(mo_Nodes.size());
  mo_Nodes.push_back({});
  mo_Nodes.back().t_Box = highBox;
  // The children are linked by index after both have been appended, and the node is looked up
  // afresh, since the appends may have moved it.
  mo_Nodes[node].i32_Axis = bestAxis;
  mo_Nodes[node].f32_Split = bestSplit;
  mo_Nodes[node].u32_Lower = lowIndex;
  mo_Nodes[node].u32_Upper = highIndex;
  Build(lowIndex, lower);
  Build(highIndex, upper);
}

// Compares with the splits alone, not with the node boxes, so a footprint outside the sector still
// reaches the leaves at the border. The comparisons are strict: at a split of 4.5, [1, 3] goes to
// the lower side and [4.5, 6] to the upper side only.
void K3D_Sector_KDTree::Leaves(const K3D_tt_Footprint& f, std::vector<u32>& out) const {
  if (mo_Nodes.empty()) return;
  u32 stack[64];
  u32 depth = 0;
  stack[depth++] = 0;
  while (depth != 0) {
    const Node& n = mo_Nodes[stack[--depth]];
    if (n.i32_Axis < 0) {
      out.push_back(n.u32_Leaf);
      continue;
    }
    // A footprint of zero width on the split value follows neither side.
    if (depth + 2 > 64) continue;
    if (n.f32_Split > f_Min(f, n.i32_Axis)) stack[depth++] = n.u32_Lower;
    if (n.f32_Split < f_Max(f, n.i32_Axis)) stack[depth++] = n.u32_Upper;
  }
  // Puts the leaves in index order, whatever order the stack gave them.
  std::sort(out.begin(), out.end());
}

// out must be empty on entry, because the fallback tests the whole vector: leftovers from an
// earlier call would hide the need for the overflow. For an unchanged tree the same footprint
// gives the same sub-sectors, which is how removal finds what insertion filled.
void K3D_Sector_KDTree::Targets(const K3D_tt_Footprint& f, std::vector<K3D_Sub_Sector*>& out) const {
  std::vector<u32> leaves;
  Leaves(f, leaves);
  for (u32 l : leaves) out.push_back(mo_Leaves[l].po_Sub);
  if (out.empty()) out.push_back(mo_Overflow.get());
}

// The pointers remain valid until the next rebuild or b_Preprocess, both of which destroy the
// sub-sectors.
std::vector<K3D_Sub_Sector*> K3D_Sector_KDTree::o_AllSubs() const {
  std::vector<K3D_Sub_Sector*> all;
  for (const K3D_Sector_KDTree_Leave& l : mo_Leaves) all.push_back(l.po_Sub);
  all.push_back(mo_Overflow.get());
  return all;
}

// Adding, removing and moving instances raise the change count; portals and occluders do not. Once
// the limit is passed, the whole tree is built anew, and any sub-sector pointer taken earlier is
// dead.
void K3D_Sector_KDTree::RebuildIfDue() {
  if (mu32_Changes <= K3D_kKDTreeRebuildChanges) return;
  mo_Nodes.clear();
  mo_Leaves.clear();
  mo_LeafSubs.clear();
  mo_Overflow = std::make_unique<K3D_Sub_Sector>();
  mo_Nodes.push_back({});
  mo_Nodes[0].t_Box = {mst_BoxCentre.x - mst_BoxHalf.x, mst_BoxCentre.y - mst_BoxHalf.y,
                       mst_BoxCentre.x + mst_BoxHalf.x, mst_BoxCentre.y + mst_BoxHalf.y};
  std::vector<K3D_Object_Link_Surface*> elements = mo_Records;
  Build(0, elements);
  std::vector<K3D_Sub_Sector*> targets;
  // The contents can be placed only after Build has finished, when Targets sees the complete tree.
  // The saved footprints are used, so later removals through the same records look in these very
  // leaves.
  for (K3D_Object_Link_Surface* r : mo_Records) {
    targets.clear();
    Targets(t_Of(*r), targets);
    for (K3D_Sub_Sector* sub : targets) sub->InsertInstance(r->po_Instance);
  }
  for (K3D_FastOccluder* o : mo_Occluders) {
    targets.clear();
    Targets(K3D_t_OccluderFootprint(*o), targets);
    for (K3D_Sub_Sector* sub : targets) sub->mo_Occluders.push_back(o);
  }
  for (const K3D_Sector_Link& l : mo_Portals) {
    const MTH_tt_Vector3& c = l.po_Portal->st_BoxCentre;
    const MTH_tt_Vector3& h = l.po_Portal->st_BoxHalf;
    const K3D_tt_Footprint f{c.x - h.x * K3D_kFootprintShrink, c.y - h.y * K3D_kFootprintShrink,
                             c.x + h.x * K3D_kFootprintShrink, c.y + h.y * K3D_kFootprintShrink};
    targets.clear();
    Targets(f, targets);
    for (K3D_Sub_Sector* sub : targets) sub->mo_PortalLinks.push_back(l);
  }
  mu32_Changes = 0;
}

// Works before a tree exists too: the instance then waits in the overflow, and its entry in
// mo_Records carries it into the next rebuild.
K3D_Object_Link_Surface* K3D_Sector_KDTree::AddInstance(K3D_GraphicInstance* instance) {
  K3D_VisibilityManager* manager = K3D_po_DisplayVisibility();
  if (mo_Volume == nullptr || manager == nullptr) return nullptr;
  K3D_Object_Link_Surface* s = manager->po_GetFreeOLSurface();
  const K3D_tt_Footprint f = K3D_t_InstanceFootprint(instance);
  s->f32_MinX = f.f32_MinX, s->f32_MinY = f.f32_MinY, s->f32_MaxX = f.f32_MaxX, s->f32_MaxY = f.f32_MaxY;
  s->po_Instance = instance;
  mo_Records.push_back(s);
  std::vector<K3D_Sub_Sector*> targets;
  Targets(f, targets);
  for (K3D_Sub_Sector* sub : targets) sub->InsertInstance(instance);
  ++mu32_Changes;
  return s;
}

// The sub-sectors are looked up and the record is taken off mo_Records before it is handed back; a
// stale pointer left there would be read by the next rebuild.
void K3D_Sector_KDTree::RemoveInstance(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) {
  if (placement == nullptr) return;
  std::vector<K3D_Sub_Sector*> targets;
  Targets(t_Of(*placement), targets);
  for (K3D_Sub_Sector* sub : targets) sub->RemoveInstance(instance);
  mo_Records.erase(std::remove(mo_Records.begin(), mo_Records.end(), placement), mo_Records.end());
  if (K3D_VisibilityManager* manager = K3D_po_DisplayVisibility()) manager->GiveBackOLSurface(placement);
  ++mu32_Changes;
}

void K3D_Sector_KDTree::UpdateInstance(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) {
  if (placement == nullptr) return;
  std::vector<K3D_Sub_Sector*> before, after;
  // Must come before the footprint is overwritten, as it tells where the instance is now.
  Targets(t_Of(*placement), before);
  const K3D_tt_Footprint f = K3D_t_InstanceFootprint(instance);
  placement->f32_MinX = f.f32_MinX, placement->f32_MinY = f.f32_MinY;
  placement->f32_MaxX = f.f32_MaxX, placement->f32_MaxY = f.f32_MaxY;
  Targets(f, after);
  // Sub-sectors in both sets keep the instance and just grow their box; the others lose or gain
  // it. A move counts as a change even when the leaves stay the same, because the split positions
  // may no longer suit.
  for (K3D_Sub_Sector* sub : before)
    if (std::find(after.begin(), after.end(), sub) == after.end()) sub->RemoveInstance(instance);
  for (K3D_Sub_Sector* sub : after) {
    if (std::find(before.begin(), before.end(), sub) == before.end())
      sub->InsertInstance(instance);
    else
      sub->GrowInstanceBox(instance);
  }
  ++mu32_Changes;
}

void K3D_Sector_KDTree::UpdateInstanceSorting(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) {
  if (placement == nullptr) return;
  std::vector<K3D_Sub_Sector*> targets;
  Targets(t_Of(*placement), targets);
  for (K3D_Sub_Sector* sub : targets) sub->ResortInstance(instance);
}

// Portals are remembered in mo_Portals as well as in the leaves, so that a rebuild can place them
// again. A link without a portal is independent of the tree.
void K3D_Sector_KDTree::AddLink(K3D_Sector* sector, K3D_Portal* portal) {
  if (portal == nullptr) {
    mo_AlwaysVisible.push_back({sector, nullptr});
    return;
  }
  if (portal->mo_Points.empty()) return;
  mo_Portals.push_back({sector, portal});
  const MTH_tt_Vector3& c = portal->st_BoxCentre;
  const MTH_tt_Vector3& h = portal->st_BoxHalf;
  const K3D_tt_Footprint f{c.x - h.x * K3D_kFootprintShrink, c.y - h.y * K3D_kFootprintShrink,
                           c.x + h.x * K3D_kFootprintShrink, c.y + h.y * K3D_kFootprintShrink};
  std::vector<K3D_Sub_Sector*> targets;
  Targets(f, targets);
  for (K3D_Sub_Sector* sub : targets) sub->mo_PortalLinks.push_back({sector, portal});
}

void K3D_Sector_KDTree::AddOccluder(K3D_FastOccluder* occluder) {
  mo_Occluders.push_back(occluder);
  std::vector<K3D_Sub_Sector*> targets;
  Targets(K3D_t_OccluderFootprint(*occluder), targets);
  for (K3D_Sub_Sector* sub : targets) sub->mo_Occluders.push_back(occluder);
}

// Goes through all the sub-sectors, so it does not depend on the occluder's box being unchanged.
// Clearing the lasting list too keeps the next rebuild from bringing it back.
void K3D_Sector_KDTree::RemoveOccluder(const K3D_FastOccluder* occluder) {
  for (K3D_Sub_Sector* sub : o_AllSubs()) sub->RemoveOccluder(occluder);
  mo_Occluders.erase(std::remove(mo_Occluders.begin(), mo_Occluders.end(), occluder), mo_Occluders.end());
}

void K3D_Sector_KDTree::RemovePortal(const K3D_Portal* portal) {
  for (K3D_Sub_Sector* sub : o_AllSubs()) sub->RemovePortal(portal);
  mo_Portals.erase(std::remove_if(mo_Portals.begin(), mo_Portals.end(),
                                  [portal](const K3D_Sector_Link& l) { return l.po_Portal == portal; }),
                   mo_Portals.end());
}

void K3D_Sector_KDTree::RemoveSectorLinks(const K3D_Sector* sector) {
  for (K3D_Sub_Sector* sub : o_AllSubs()) sub->RemoveSectorLinks(sector);
  const auto same = [sector](const K3D_Sector_Link& l) { return l.po_Sector == sector; };
  mo_Portals.erase(std::remove_if(mo_Portals.begin(), mo_Portals.end(), same), mo_Portals.end());
  mo_AlwaysVisible.erase(std::remove_if(mo_AlwaysVisible.begin(), mo_AlwaysVisible.end(), same),
                         mo_AlwaysVisible.end());
}

// Large instances can be in several leaves; the draw stamp lets each through once. The overflow is
// included, so nothing is missed before the tree is built.
void K3D_Sector_KDTree::GetAllInstances(K3D_VisibilityManager& manager, K3D_RenderListPool* pool) {
  const u32 stamp = manager.u_GetVisiDrawCount();
  for (K3D_Sub_Sector* sub : o_AllSubs())
    for (K3D_GraphicInstance* instance : sub->mo_Instances) {
      if (instance->mu32_VisibilityStamp == stamp) continue;
      instance->mu32_VisibilityStamp = stamp;
      if (pool != nullptr) pool->Add(instance);
    }
}

void K3D_Sector_KDTree::ComputeVisibility(K3D_VisibilityManager& manager, const BV_GraphicRegion* region,
                                          u8 frontPlanes, u32 recursive) {
  // Has to precede the collecting, since a rebuild frees the sub-sectors and renumbers the leaves.
  RebuildIfDue();
  manager.IncSectorDrawCount();
  if (region == nullptr || mo_Nodes.empty()) return;
  K3D_tt_FootprintEdge edges[K3D_kGridMaxEdges];
  u32 edgeCount = 0;
  K3D_tt_Footprint extent{};
  if (K3D_b_RegionFootprint(*region, manager.t_GetFrustum(), edges, edgeCount, extent) == 0) return;
  mo_Collected.clear();
  mo_CollectedLeaves.clear();
  u32 stack[64];
  u32 depth = 0;
  stack[depth++] = 0;
  while (depth != 0) {
    const Node& n = mo_Nodes[stack[--depth]];
    const f32 cx = (n.t_Box.f32_MinX + n.t_Box.f32_MaxX) * 0.5f, cy = (n.t_Box.f32_MinY + n.t_Box.f32_MaxY) * 0.5f;
    const f32 hx = (n.t_Box.f32_MaxX - n.t_Box.f32_MinX) * 0.5f, hy = (n.t_Box.f32_MaxY - n.t_Box.f32_MinY) * 0.5f;
    bool outside = false;
    for (u32 e = 0; e < edgeCount && !outside; ++e) {
      const f32 s = edges[e].f32_NX * cx + edges[e].f32_NY * cy + edges[e].f32_D;
      // Outside when the centre is farther beyond the edge than the box reaches: for x <= 25, a
      // box from 30 to 40 has s = 10 and a reach of 5. Children lie within their parent's box, so
      // the whole branch can be skipped.
      outside = s > 0.0f && std::fabs(edges[e].f32_NY * hy) + std::fabs(edges[e].f32_NX * hx) < s;
    }
    if (outside) continue;
    if (n.i32_Axis >= 0) {
      if (depth + 2 <= 64) {
        // Pushed first, the upper child is taken last, so leaves are gathered from the lower side
        // upwards.
        stack[depth++] = n.u32_Upper;
        stack[depth++] = n.u32_Lower;
      }
      continue;
    }
    // The two lists run in parallel: occluders are gathered from the sub-sectors, while the leaf
    // index leads back to the bounds. Unlike in the grid, leaves without instances are kept, so
    // their portals can still be crossed.
    mo_Collected.push_back(mo_Leaves[n.u32_Leaf].po_Sub);
    mo_CollectedLeaves.push_back(n.u32_Leaf);
  }
  K3D_tt_Occluders occluders;
  K3D_GatherStepOccluders(manager, mo_Collected, *region, frontPlanes, occluders);
  K3D_tt_StepPortals portals;
  K3D_tt_StepCut cut;
  for (u32 leafIndex : mo_CollectedLeaves) {
    const K3D_Sector_KDTree_Leave& leaf = mo_Leaves[leafIndex];
    // The tree divides x and y alone, so each leaf's box takes its height from the sector.
    const MTH_tt_Vector3 centre{(leaf.f32_MinX + leaf.f32_MaxX) * 0.5f, (leaf.f32_MinY + leaf.f32_MaxY) * 0.5f,
                                mst_BoxCentre.z};
    const MTH_tt_Vector3 half{(leaf.f32_MaxX - leaf.f32_MinX) * 0.5f, (leaf.f32_MaxY - leaf.f32_MinY) * 0.5f,
                              mst_BoxHalf.z};
    K3D_ShowBox(manager, *this, leaf.po_Sub, centre, half, region, occluders, portals, cut);
  }
  portals.Cross(manager, *this, region, frontPlanes, recursive, occluders);
}

// Takes the leaves of an up-to-date tree without testing their boxes against the region, and
// crosses no portals.
void K3D_Sector_KDTree::SetFullVisibility(K3D_VisibilityManager& manager, const BV_GraphicRegion* region) {
  RebuildIfDue();
  for (const K3D_Sector_KDTree_Leave& l : mo_Leaves) manager.AddVisibleSubSector(l.po_Sub, region);
}

// A set removes the repeats from shared leaves and leaves the draw stamps untouched.
void K3D_Sector_KDTree::CollectInstances(std::vector<K3D_GraphicInstance*>& out) const {
  std::unordered_set<K3D_GraphicInstance*> seen;
  for (K3D_Sub_Sector* sub : o_AllSubs())
    for (K3D_GraphicInstance* instance : sub->mo_Instances)
      if (seen.insert(instance).second) out.push_back(instance);
}
