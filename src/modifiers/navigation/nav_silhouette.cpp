// Silhouettes of navigation nodes: the polygons of wall points bounding
// where a node can be seen from, walked along the walls from one ray's hit
// to another's, through the hits of the rays aimed at the node's linked
// nodes; then the node is entered in the quadtree.

#include <set>
#include <tuple>

#include "modifiers/navigation/nav_internal.h"

namespace {

// A silhouette holds at most this many points.
constexpr u32 kNavSilMaxPoints = 500;

// A point the walk may take: the hit of the ray through a linked node (with
// that node), or the end ray's hit.
struct NavSil_Candidate {
  COB_tt_NavSilPoint_ st_Hit;
  COB_tt_Vector3 st_HitPos;
  u16 u16_Other;
  bool b_Used;
};

// The first hit of the last wall ray.
COB_tt_NavSilPoint_ NavSil_LastHit() {
  return {COB::mau16_Ray_Wall_ID.empty() ? COB_kNavNone : COB::mau16_Ray_Wall_ID[0], COB::mu16_Ray_Wall_Vertex_ID,
          COB::mf32_Ray_Wall_ID_Coef};
}

// Nodes whose discarded silhouettes were reported (once per node).
std::set<std::tuple<const COB*, u16, u16>>& NavSil_Reported() {
  static std::set<std::tuple<const COB*, u16, u16>> reported;
  return reported;
}

}  // namespace

void COB::NavNodeBuildSilhouette(COB_tt_Layer* layer, u16 index) {
  COB_tt_NavNode_* node = NavNodeGet(layer, index);
  node->u32_Flags &= ~COB_kNavNodeQueued;
  // The old silhouettes and quadtree entries go first.
  Q3NavNodeDel(mpst_Q3.get(), layer, index);
  if (node->pst_Pos == nullptr) return;
  const COB_tt_Vector3 at = *node->pst_Pos;
  const COB_tt_NavWall_* ownWall = node->u16_Wall != COB_kNavNone ? NavWallGet(layer, node->u16_Wall) : nullptr;
  const u32 ownN = ownWall != nullptr ? ownWall->u16_VertNb : 0;

  // 1. A candidate for each link; special ones are used from the start.
  std::vector<NavSil_Candidate> cands;
  bool complete = true;
  for (u16 i = 0; i < node->u16_LinkNb && complete; ++i) {
    const COB_tt_NavLink_* link = NavLinkGet(layer, node->pu16_Links[i]);
    const u16 otherIndex = link->au16_Node[0] == index ? link->au16_Node[1] : link->au16_Node[0];
    const COB_tt_NavNode_* other = NavNodeGet(layer, otherIndex);
    NavSil_Candidate c{{COB_kNavNone, 0, 0.0f}, {}, otherIndex, true};
    bool special = (link->u32_Flags & (COB_kNavLinkSpecial | COB_kNavLinkTemporary)) != 0 ||
                   (other->u32_Flags & (COB_kNavNodeOwnPos | COB_kNavNodeTemporary)) != 0 ||
                   other->u16_Wall == COB_kNavNone;
    if (!special) {
      special = (NavWallGet(layer, other->u16_Wall)->u32_Flags & (COB_kNavWallDynamic | COB_kNavWallMaterial)) != 0;
      if (!special && ownN > 0 && other->u16_Wall == node->u16_Wall) {
        const u32 c0 = node->u16_Corner % ownN;
        special = other->u16_Corner == (c0 + 1) % ownN || other->u16_Corner == (c0 + ownN - 1) % ownN;
      }
    }
    if (!special) {
      if (NavWallRayCast2(layer, index, otherIndex, 0) == 0) {
        complete = false;  // a ray that hits nothing ends the build
        break;
      }
      c.st_Hit = NavSil_LastHit();
      c.st_HitPos = mt_Ray_End_Pos;
      c.b_Used = false;
    }
    cands.push_back(c);
  }

  const bool single = (node->u32_Flags & COB_kNavNodeOwnPos) != 0 || ownWall == nullptr;
  bool discarded = false;
  for (u32 s = 0; complete && s < (single ? 1u : 2u); ++s) {
    // 2. The start and end rays.
    COB_tt_NavSilPoint_ start{}, end{};
    if (single) {
      if (NavWallRayCast2(layer, index, COB_kNavNone, 0) == 0 && NavWallRayCast2(layer, index, COB_kNavNone, 2) == 0)
        break;
      start = end = NavSil_LastHit();
    } else {
      if (NavWallRayCast2(layer, index, COB_kNavNone, s == 0 ? 3 : 1) == 0) continue;
      start = NavSil_LastHit();
      if (NavWallRayCast2(layer, index, COB_kNavNone, s == 0 ? 0 : 2) == 0) continue;
      end = NavSil_LastHit();
    }
    // 3. The walk along the walls.
    std::vector<COB_tt_NavSilPoint_> points{start};
    std::vector<bool> used(cands.size());
    for (size_t i = 0; i < cands.size(); ++i) used[i] = cands[i].b_Used;
    bool ended = false;
    const auto add = [&](const COB_tt_NavSilPoint_& p) {
      points.push_back(p);
      return points.size() < kNavSilMaxPoints;
    };
    while (!ended) {
      const COB_tt_NavSilPoint_ last = points.back();
      i32 pick = -1;  // a candidate, or -2 for the end
      f32 bestFrac = 0.0f;
      i64 bestDist = 0;
      const bool endHere = (!single || points.size() > 1) && end.u16_Wall == last.u16_Wall &&
                           end.u16_Segment == last.u16_Segment && end.f32_Fraction >= last.f32_Fraction - 1e-7f;
      if (endHere) {
        pick = -2;
        bestFrac = end.f32_Fraction;
      }
      for (size_t i = 0; i < cands.size(); ++i) {
        const NavSil_Candidate& c = cands[i];
        if (used[i] || c.st_Hit.u16_Wall != last.u16_Wall || c.st_Hit.u16_Segment != last.u16_Segment ||
            c.st_Hit.f32_Fraction < last.f32_Fraction - 1e-7f)
          continue;
        if (NavNodeInSilhouetteZone(layer, c.u16_Other, &c.st_HitPos) == 2) continue;
        const COB_tt_Vector3* o = NavNodeGet(layer, c.u16_Other)->pst_Pos;
        const i64 dx = i64{o->i32_X} - at.i32_X, dy = i64{o->i32_Y} - at.i32_Y, dist = dx * dx + dy * dy;
        const f32 f = c.st_Hit.f32_Fraction;
        if (pick == -1 || f < bestFrac - 1e-7f) {
          pick = static_cast<i32>(i);
          bestFrac = f;
          bestDist = dist;
        } else if (pick >= 0 && f < bestFrac + 1e-7f && dist < bestDist) {
          // Equal fractions: the nearer linked node first (the end ray keeps
          // a tie).
          pick = static_cast<i32>(i);
          bestFrac = f;
          bestDist = dist;
        }
      }
      bool room = true;
      if (pick == -2) {
        room = add(end);
        ended = true;
      } else if (pick >= 0) {
        used[pick] = true;
        const COB_tt_NavNode_* other = NavNodeGet(layer, cands[pick].u16_Other);
        room = add(cands[pick].st_Hit) && add({other->u16_Wall, other->u16_Corner, 0.0f});
      } else {
        const COB_tt_NavWall_* w = last.u16_Wall != COB_kNavNone ? NavWallGet(layer, last.u16_Wall) : nullptr;
        if (w == nullptr || w->u16_VertNb == 0) break;
        const u16 corner = static_cast<u16>((last.u16_Segment + 1u) % w->u16_VertNb);
        room = add({last.u16_Wall, corner, 0.0f});
        for (size_t i = 0; room && i < cands.size(); ++i) {
          const COB_tt_NavNode_* other = NavNodeGet(layer, cands[i].u16_Other);
          if (used[i] || other->u16_Wall != last.u16_Wall || other->u16_Corner != corner) continue;
          used[i] = true;
          room = add(cands[i].st_Hit);
          break;
        }
      }
      if (!room) {
        // 4. A silhouette that reaches 500 points is discarded whole.
        points.clear();
        discarded = true;
        break;
      }
    }
    // What one silhouette took stays used for the other.
    for (size_t i = 0; i < cands.size(); ++i) cands[i].b_Used = used[i];
    node = NavNodeGet(layer, index);
    node->au16_SilNb[s] = static_cast<u16>(points.size());
    node->apst_Sil[s].reset(points.empty() ? nullptr : new (std::nothrow) COB_tt_NavSilPoint_[points.size()]);
    if (node->apst_Sil[s] == nullptr) node->au16_SilNb[s] = 0;
    for (u16 i = 0; i < node->au16_SilNb[s]; ++i) node->apst_Sil[s][i] = points[i];
  }
  if (discarded && NavSil_Reported().insert({this, layer->u16_Id, index}).second)
    CFG_Report("[COB]ERR0010: navigation: node %u of layer %u: a silhouette of %u points or more was discarded\n",
               index, layer->u16_Id, kNavSilMaxPoints);
  // 5. Links cut by an impassable wall go (their paths told), from the last
  // to the first; then the node enters the quadtree.
  node = NavNodeGet(layer, index);
  for (u16 i = node->u16_LinkNb; i-- > 0;) {
    if (i >= node->u16_LinkNb) continue;
    const u16 l = node->pu16_Links[i];
    const COB_tt_NavLink_* link = NavLinkGet(layer, l);
    bool impassable = false;
    for (u16 c = 0; c < link->u16_CutNb && !impassable; ++c)
      impassable = (NavWallGet(layer, link->pu16_Cutters[c])->u32_Flags & COB_kNavWallImpassable) != 0;
    if (!impassable || l < layer->u16_StaticLinkNb) continue;
    NavLinkDel(layer, l);
    NavPathLinkDel(layer->u16_Id, l);
    node = NavNodeGet(layer, index);
  }
  Q3NavNodeAdd(mpst_Q3.get(), layer, index);
}
