// Dynamic walls of collision maps: walls attached to objects, rebuilt from
// the object's box whenever it has moved (2 a frame, through the rebuild
// window), with the links around them updated; and the registry of the
// objects that carry them, so that a wall whose object has gone is deleted
// rather than read through a stale pointer.

#include <cmath>
#include <unordered_map>

#include "engine/core/vid_hooks.h"
#include "modifiers/navigation/nav_hooks.h"
#include "modifiers/navigation/nav_internal.h"
#include "world/obj_object.h"

namespace {

// A layer holds at most this many dynamic walls past which it refuses more
// (the 1025th is still accepted).
constexpr u32 kNavDynWallMax = 1024;

// The objects that carry dynamic walls, with the number of walls each
// carries; an object destroyed leaves the registry at once.
std::unordered_map<const OBJ*, u32>& NavDyn_Carriers() {
  // Built on first use, so it does not depend on the order in which other static objects are set
  // up.
  static std::unordered_map<const OBJ*, u32> carriers;
  return carriers;
}
void NavDyn_Carry(const OBJ* object) {
  if (object != nullptr) ++NavDyn_Carriers()[object];
}
void NavDyn_Drop(const OBJ* object) {
  auto it = NavDyn_Carriers().find(object);
  // An object already erased by the destroy hook is not found, so dropping its remaining walls
  // does nothing. The entry goes with the object's last wall.
  if (it != NavDyn_Carriers().end() && --it->second == 0) NavDyn_Carriers().erase(it);
}
// Looks up the address without reading through it, which is why it can be asked about an object
// that no longer exists.
bool NavDyn_b_Carried(const OBJ* object) { return NavDyn_Carriers().count(object) != 0; }

bool NavDyn_b_Live(const COB_tt_Layer* layer, u16 slot) {
  // A free slot keeps its place in the array, so being below the capacity is not enough.
  return slot < layer->u16_DynWallCap && (layer->pst_DynWalls[slot].u32_Flags & COB_kNavDynWallFree) == 0;
}

// The object's transform relative to the map's object.
MTH_tt_TrMatrix NavDyn_Relative(COB* map, OBJ* object) {
  // Done before the global matrix is read, here for the object and below for the map's owner.
  object->HieValidate(1, 1);
  MTH_tt_TrMatrix out = *object->mpst_GlobalMatrix;
  if (OBJ* owner = map->po_GetOwnerObject(); owner != nullptr) {
    owner->HieValidate(1, 1);
    const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(owner->mpst_GlobalMatrix);
    // Taking out the owner's transform puts the wall in the map's frame, so a wall that travels
    // along with its map does not count as moved.
    MTH_TrMatrixMul(&out, object->mpst_GlobalMatrix, &inverse);
  }
  return out;
}

MTH_tt_Vector3 NavDyn_Axis(const MTH_tt_TrMatrix& t, u32 axis) {
  const MTH_tt_Matrix44& r = t.t_Rotation;
  return axis == 0 ? MTH_tt_Vector3{r.m00, r.m01, r.m02}
                   : axis == 1 ? MTH_tt_Vector3{r.m10, r.m11, r.m12} : MTH_tt_Vector3{r.m20, r.m21, r.m22};
}

// Two transforms differ: translations more than sqrt(0.00001) apart, or an
// unscaled axis turned.
bool NavDyn_b_Differ(const MTH_tt_TrMatrix& a, const MTH_tt_TrMatrix& b) {
  const f32 dx = a.t_Translation.x - b.t_Translation.x, dy = a.t_Translation.y - b.t_Translation.y,
            dz = a.t_Translation.z - b.t_Translation.z;
  if (dx * dx + dy * dy + dz * dz > 0.00001f) return true;
  for (u32 k = 0; k < 3; ++k) {
    const MTH_tt_Vector3 u = NavDyn_Axis(a, k), v = NavDyn_Axis(b, k);
    // For unit axes a dot product below 0.9999 is a turn of more than about 0.8 degrees.
    if (u.x * v.x + u.y * v.y + u.z * v.z < 0.9999f) return true;
  }
  return false;
}

// The outline of the box seen from above, clockwise (metres, map frame):
// the convex hull of its 8 corners in x-y (a vertical or flat box gives 4
// points, a tilted one 6), each hull point at the lowest corner over it.
u32 NavDyn_u32_Outline(const COB_tt_NavDynWall_& dyn, MTH_tt_Vector3 out[8]) {
  MTH_tt_Vector3 corners[8];
  for (u32 i = 0; i < 8; ++i) {
    // The three bits of i choose between the lowest and highest x, y and z: corner 5 has the
    // highest x, the lowest y and the highest z.
    const MTH_tt_Vector3 local{(i & 1) != 0 ? dyn.st_BoxMax.x : dyn.st_BoxMin.x,
                               (i & 2) != 0 ? dyn.st_BoxMax.y : dyn.st_BoxMin.y,
                               (i & 4) != 0 ? dyn.st_BoxMax.z : dyn.st_BoxMin.z};
    // Uses the transform the wall is built with, so st_Build must be set before the outline is
    // taken.
    MTH_TrMatrixVertex3Transform(&corners[i], &dyn.st_Build, &local);
  }
  // Corners over one another (closer than 0.01 mm) count once, the lowest.
  std::vector<MTH_tt_Vector3> pts;
  for (const MTH_tt_Vector3& c : corners) {
    bool merged = false;
    for (MTH_tt_Vector3& p : pts)
      if (std::fabs(p.x - c.x) < 1e-5f && std::fabs(p.y - c.y) < 1e-5f) {
        p.z = std::min(p.z, c.z);
        merged = true;
      }
    if (!merged) pts.push_back(c);
  }
  // The chain below needs its points in order of x, then y.
  std::sort(pts.begin(), pts.end(), [](const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  const auto cross = [](const MTH_tt_Vector3& o, const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
    // In double precision, since the result is compared with a threshold as small as 1e-8.
    return static_cast<f64>(a.x - o.x) * (b.y - o.y) - static_cast<f64>(a.y - o.y) * (b.x - o.x);
  };
  // Monotone chain, counter-clockwise; points on an edge (within 1e-8 m^2)
  // are dropped.
  std::vector<MTH_tt_Vector3> hull;
  for (u32 pass = 0; pass < 2; ++pass) {
    // The second pass may take back its own points but not those of the first, so it counts from
    // here.
    const size_t base = hull.size();
    for (size_t k = 0; k < pts.size(); ++k) {
      const MTH_tt_Vector3& p = pass == 0 ? pts[k] : pts[pts.size() - 1 - k];
      while (hull.size() >= base + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 1e-8) hull.pop_back();
      hull.push_back(p);
    }
    // The last point of a pass is the first of the other one and would otherwise appear twice.
    // Corners that all fall on one line leave two points, which the caller refuses as fewer than
    // three.
    hull.pop_back();
  }
  const u32 n = static_cast<u32>(std::min<size_t>(hull.size(), 8));
  for (u32 i = 0; i < n; ++i) out[i] = hull[n - 1 - i];  // clockwise
  return n;
}

}  // namespace

// ---- Adding and deleting.

u16 COB::NavDynWallAdd(COB_tt_Layer* layer, OBJ* object, const MTH_tt_Vector3* boxMin, const MTH_tt_Vector3* boxMax,
                       f32 probe, u32 filterBits, u32 flags, MDF* owner) {
  // Refusals return COB_kNavNone. A successful call returns the slot, not the wall's index, which
  // is the slot plus the number of static walls.
  if (layer->u16_DynWallNb > kNavDynWallMax || object == nullptr) return COB_kNavNone;
  if (layer->u16_DynWallFree == COB_kNavNone) {
    const u16 first = layer->u16_DynWallCap;
    // Grows by 20 slots, or fewer near the end: static walls and dynamic slots share one 16-bit
    // numbering, which their sum must not leave.
    const u32 step = std::min<u32>(20, 0xFFFFu - layer->u16_StaticWallNb - layer->u16_DynWallCap);
    if (step == 0) {
      CFG_Report("[COB]ERR0009: navigation: the dynamic walls cannot grow: wall refused\n");
      return COB_kNavNone;
    }
    // The slots move whole: their walls' arrays are holders and stay put.
    if (COB_b_NavGrow(&layer->pst_DynWalls, first, &layer->u16_DynWallCap, step, "the dynamic walls") == 0)
      return COB_kNavNone;
    for (u32 i = first; i < layer->u16_DynWallCap; ++i) {
      COB_tt_NavDynWall_& d = layer->pst_DynWalls[i];
      d = COB_tt_NavDynWall_{};
      d.u32_Flags = COB_kNavDynWallFree;
      d.st_Wall.u32_Flags = COB_kNavWallNotBuilt;
      // In a free slot u16_TouchedNb holds the next free slot. Growing from 20 to 40 chains 20 to
      // 21 and so on up to 39, which ends the list.
      d.u16_TouchedNb = i + 1u < layer->u16_DynWallCap ? static_cast<u16>(i + 1) : COB_kNavNone;
    }
    layer->u16_DynWallFree = first;
  }
  const u16 slot = layer->u16_DynWallFree;
  COB_tt_NavDynWall_& dyn = layer->pst_DynWalls[slot];
  // The next free slot must be read before the reset on the following line wipes it.
  layer->u16_DynWallFree = dyn.u16_TouchedNb;
  dyn = COB_tt_NavDynWall_{};
  ++layer->u16_DynWallNb;
  dyn.po_Object = object;
  dyn.st_BoxMin = *boxMin;
  dyn.st_BoxMax = *boxMax;
  dyn.f32_Probe = probe;
  dyn.po_Owner = owner;
  dyn.u32_FilterBits = filterBits;
  // The free bit belongs to the slot list and is masked out of what the caller passes.
  dyn.u32_Flags = flags & ~COB_kNavDynWallFree;
  // An impassable wall is also fixed: its transform is taken once, and updates do not follow the
  // object.
  if ((flags & COB_kNavDynWallImpassable) != 0) dyn.u32_Flags |= COB_kNavDynWallFixed;
  dyn.u32_Ticket = 0xFFFFFFFF;
  // Adding does not build. The wall stays marked as not built until NavDynWallUpdate gets a turn
  // for it.
  dyn.st_Wall.u32_Flags = COB_kNavWallNotBuilt;
  dyn.st_Wall.i16_Material = -1;
  NavDyn_Carry(object);
  // A fixed wall must get its transform here because NavDynWallUpdate skips that step for it.
  if ((dyn.u32_Flags & COB_kNavDynWallFixed) != 0) {
    dyn.st_Current = NavDyn_Relative(this, object);
    dyn.st_Build = dyn.st_Current;
  }
  return slot;
}

void COB::NavDynWallDel(COB_tt_Layer* layer, u16 slot) {
  // Out-of-range and free slots are ignored, so deleting twice cannot put a slot on the free list
  // twice.
  if (!NavDyn_b_Live(layer, slot)) return;
  COB_tt_NavDynWall_& dyn = layer->pst_DynWalls[slot];
  // The built wall is taken out under its index while the slot still holds its data; the reset
  // below would lose it.
  if ((dyn.st_Wall.u32_Flags & COB_kNavWallNotBuilt) == 0) NavWallDel(layer, static_cast<u16>(layer->u16_StaticWallNb + slot));
  NavDyn_Drop(dyn.po_Object);
  COB_tt_NavDynWall_& d = layer->pst_DynWalls[slot];
  d = COB_tt_NavDynWall_{};
  // The slot goes to the head of the free list and is the next one handed out.
  d.u16_TouchedNb = layer->u16_DynWallFree;
  d.u32_Flags = COB_kNavDynWallFree;
  d.st_Wall.u32_Flags = COB_kNavWallNotBuilt;
  layer->u16_DynWallFree = slot;
  --layer->u16_DynWallNb;
}

void COB::NavDynWallDel(COB_tt_Layer* layer) {
  // Walls are deleted one by one before the array goes, so that built walls are taken out and the
  // carrier counts stay right. The loop stops early once no wall is left.
  for (u16 s = 0; s < layer->u16_DynWallCap && layer->u16_DynWallNb > 0; ++s) NavDynWallDel(layer, s);
  layer->pst_DynWalls.reset();
  layer->u16_DynWallNb = layer->u16_DynWallCap = 0;
  layer->u16_DynWallFree = COB_kNavNone;
}

// Takes the built walls out but keeps their slots, objects and switches, so later updates can
// build them again.
void COB::NavDynWallInvalidate(COB_tt_Layer* layer) {
  for (u16 s = 0; s < layer->u16_DynWallCap; ++s)
    if (NavDyn_b_Live(layer, s) && (layer->pst_DynWalls[s].st_Wall.u32_Flags & COB_kNavWallNotBuilt) == 0)
      NavWallDel(layer, static_cast<u16>(layer->u16_StaticWallNb + s));
}

// ---- Switches.

void COB::NavDynWallFlagSet(COB_tt_Layer* layer, u16 slot, u32 set, u32 clear) {
  if (!NavDyn_b_Live(layer, slot)) return;
  COB_tt_NavDynWall_& dyn = layer->pst_DynWalls[slot];
  // The inactive switch is the one handled here; other bits are ignored, and if it is in both set
  // and clear, set wins.
  if ((set & COB_kNavDynWallInactive) != 0) {
    const bool was = (dyn.st_Wall.u32_Flags & COB_kNavWallInactive) != 0;
    dyn.u32_Flags |= COB_kNavDynWallInactive;
    // Kept in two places: the wall's flags act now, while the slot's flags are what a rebuild
    // starts from.
    dyn.st_Wall.u32_Flags |= COB_kNavWallInactive;
    // Paths are told only when the wall really changes to inactive. Switching it back on sends
    // nothing from here.
    if (!was) NavPathWallUpdate(layer->u16_Id);
  } else if ((clear & COB_kNavDynWallInactive) != 0) {
    dyn.u32_Flags &= ~COB_kNavDynWallInactive;
    dyn.st_Wall.u32_Flags &= ~COB_kNavWallInactive;
  }
}

void COB::NavDynWallBitSet(COB_tt_Layer* layer, u16 slot, u32 set, u32 clear) {
  if (!NavDyn_b_Live(layer, slot)) return;
  COB_tt_NavDynWall_& dyn = layer->pst_DynWalls[slot];
  // A set value of all ones is taken as nothing to set. Clearing comes second, so a bit in both
  // ends up cleared.
  if (set != 0xFFFFFFFF) dyn.u32_FilterBits |= set;
  dyn.u32_FilterBits &= ~clear;
}

// ---- Updating and building.

void COB::NavDynWallUpdate(COB_tt_Layer* layer, u16 slot) {
  if (!NavDyn_b_Live(layer, slot)) return;
  const u16 index = static_cast<u16>(layer->u16_StaticWallNb + slot);
  COB_tt_NavDynWall_* dyn = &layer->pst_DynWalls[slot];
  // An object that has gone takes its wall with it.
  if (!NavDyn_b_Carried(dyn->po_Object)) {
    // Emptied first so that NavDynWallDel does not look up the dead object's address; null is
    // never registered.
    dyn->po_Object = nullptr;
    NavDynWallDel(layer, slot);
    NavPathWallUpdate(layer->u16_Id);
    return;
  }
  const bool built = (dyn->st_Wall.u32_Flags & COB_kNavWallNotBuilt) == 0;
  if ((dyn->u32_Flags & COB_kNavDynWallFixed) == 0) {
    const MTH_tt_TrMatrix now = NavDyn_Relative(this, dyn->po_Object);
    // Two comparisons with different uses: against the last update to see whether the object is at
    // rest, and against the build to catch slow drift. At 1 mm a frame no single step counts as a
    // move, yet after 4 frames the 4 mm since the build passes the limit of about 3.2 mm.
    const bool movedNow = NavDyn_b_Differ(now, dyn->st_Current);
    const bool movedSinceBuild = NavDyn_b_Differ(now, dyn->st_Build);
    dyn->st_Current = now;
    if (movedSinceBuild && built) {
      NavWallDel(layer, index);  // the old place is free at once
      // Fetched again after the deletion rather than relying on the earlier pointer.
      dyn = &layer->pst_DynWalls[slot];
    }
    if ((dyn->u32_Flags & COB_kNavDynWallSettle) != 0) {
      dyn->u8_Settle = movedNow ? 0 : static_cast<u8>(std::min<u32>(dyn->u8_Settle + 1u, 10));
      // With the settle flag the wall waits until five updates in a row have found the object at
      // rest; a single move starts the count again.
      if (dyn->u8_Settle < 5) return;
    }
  }
  // A wall still standing in its place needs nothing more. What follows is for walls not yet built
  // and those just taken out above.
  if ((dyn->st_Wall.u32_Flags & COB_kNavWallNotBuilt) == 0) return;
  // A ticket in the rebuild window.
  COB_tt_NavPathData_& window = mt_NavPathData;
  // A wall without a ticket, or with one the window has already passed, queues at the end.
  if (dyn->u32_Ticket == 0xFFFFFFFF || dyn->u32_Ticket < window.u32_DynWallWindowStart)
    dyn->u32_Ticket = window.u32_NextDynWallTicket++;
  // With the window starting at 10 and 2 wide, tickets 10 and 11 are built now and 12 waits for a
  // later window.
  if (dyn->u32_Ticket >= window.u32_DynWallWindowStart + window.u32_DynWallWindowSize) return;
  // Given back at once, so the next rebuild has to queue again whether or not this one succeeds.
  dyn->u32_Ticket = 0xFFFFFFFF;

  NavPonderationSet(layer, 1);
  COB_tt_NavWall_& wall = dyn->st_Wall;
  wall = COB_tt_NavWall_{};
  // The flags start from the slot's own switches, so an inactive wall stays inactive when rebuilt;
  // the state bits of the previous build are masked out.
  wall.u32_Flags = (dyn->u32_Flags | COB_kNavWallDynamic) & ~(COB_kNavWallNotBuilt | COB_kNavWallOpen |
                                                             COB_kNavWallNoNodes | COB_kNavWallTouched |
                                                             COB_kNavWallReported | COB_kNavWallMaterial);
  wall.i16_Material = -1;
  // Fixes the place this build stands for. The outline is made from it, and later updates measure
  // movement against it.
  dyn->st_Build = dyn->st_Current;
  dyn->mo_Touched.clear();
  // In a live slot this is no longer a link of the free list.
  dyn->u16_TouchedNb = 0;
  dyn->u16_NodeNb = 0;
  const f32 radius = layer->f32_AgentSize;
  // Circular when the object's axis of that flag stands vertical.
  const MTH_tt_Vector3 box{dyn->st_BoxMax.x - dyn->st_BoxMin.x, dyn->st_BoxMax.y - dyn->st_BoxMin.y,
                           dyn->st_BoxMax.z - dyn->st_BoxMin.z};
  // Negative means the outline of the box is used. A value of zero or more is the radius of a
  // round wall.
  f32 circle = -1.0f;
  const f32 xz = std::fabs(NavDyn_Axis(dyn->st_Build, 0).z), yz = std::fabs(NavDyn_Axis(dyn->st_Build, 1).z),
            zz = std::fabs(NavDyn_Axis(dyn->st_Build, 2).z);
  // An axis counts as vertical within about 2.6 degrees, whichever way it points. Only the flag of
  // the vertical axis matters: an object lying on its side, with the flag for z alone, gets a box
  // outline.
  if (xz > 0.999f) {
    if ((dyn->u32_Flags & COB_kNavDynWallCircleX) != 0) circle = 0.5f * box.y;
  } else if (yz > 0.999f) {
    if ((dyn->u32_Flags & COB_kNavDynWallCircleY) != 0) circle = 0.5f * box.z;
  } else if (zz > 0.999f) {
    if ((dyn->u32_Flags & COB_kNavDynWallCircleZ) != 0) circle = 0.5f * box.x;
  }
  u32 built_ok = 1;
  if (circle >= 0.0f) {
    const MTH_tt_Vector3 c = dyn->st_Build.t_Translation;
    wall.pst_Verts.reset(new (std::nothrow) COB_tt_Vector3[COB_kNavDynWallMaxVerts]);
    wall.pu16_Sources.reset(new (std::nothrow) u16[COB_kNavDynWallMaxVerts]);
    wall.pf32_SegLengths.reset(new (std::nothrow) f32[COB_kNavDynWallMaxVerts]);
    wall.pu32_SegMask.reset(new (std::nothrow) u32[1]());
    // If one array is missing the wall is given up, and the reset at the end of the build releases
    // those that were obtained.
    if (!wall.pst_Verts || !wall.pu16_Sources || !wall.pf32_SegLengths || !wall.pu32_SegMask) {
      built_ok = 0;
    } else {
      for (u32 k = 0; k < 8; ++k) {
        f32 cs = 0.0f, sn = 0.0f;
        MTH_OptCosSin(static_cast<f32>(k) * 0.7853982f, &cs, &sn);
        // Corners every 45 degrees, clockwise, in centimetres and already widened by the agent's
        // radius. A circle of 0.5 and an agent of 0.3 around the origin put corner 0 at about x =
        // 80.
        wall.pst_Verts[k] = {static_cast<i32>(100.0f * (c.x + circle * cs)) + static_cast<i32>(100.0f * radius * cs),
                             static_cast<i32>(100.0f * (c.y - circle * sn)) + static_cast<i32>(-100.0f * radius * sn),
                             100.0f * c.z};
        wall.pu16_Sources[k] = static_cast<u16>(k);
        // The silhouette keeps the object's true outline in metres, without the agent's radius.
        dyn->ast_Sil[k] = {c.x + circle * cs, c.y - circle * sn, c.z};
      }
      const COB_tt_Vector3 &a = wall.pst_Verts[0], &b = wall.pst_Verts[1];
      const f32 dx = static_cast<f32>(b.i32_X - a.i32_X), dy = static_cast<f32>(b.i32_Y - a.i32_Y),
                dz = b.f32_Z - a.f32_Z;
      const f32 length = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.01f;
      // The sides of the octagon are equal apart from rounding to centimetres, so the first one's
      // length, in metres, serves for all eight.
      for (u32 k = 0; k < 8; ++k) wall.pf32_SegLengths[k] = length;
      wall.u16_VertNb = 8;
      dyn->u8_SilNb = 8;
    }
  } else {
    MTH_tt_Vector3 outline[8];
    const u32 n = NavDyn_u32_Outline(*dyn, outline);
    dyn->u8_SilNb = static_cast<u8>(n);
    for (u32 k = 0; k < n; ++k) dyn->ast_Sil[k] = outline[k];
    COB_tt_Vector3 octagon[8];
    for (u32 k = 0; k < 8; ++k) {
      f32 cs = 0.0f, sn = 0.0f;
      MTH_OptCosSin(static_cast<f32>(k) * 0.7853982f, &cs, &sn);
      // The agent as an octagon around the origin, clockwise like the outline it is summed with.
      octagon[k] = {static_cast<i32>(100.0f * radius * cs), static_cast<i32>(-100.0f * radius * sn), 0.0f};
    }
    // Fewer than three outline points enclose no area, so the sum is not tried.
    built_ok = n >= 3 && NavMinkowski_Sum(layer, index, 8, octagon, static_cast<u16>(n), outline, nullptr, nullptr) != 0
                   ? 1u
                   : 0u;
    // Fetched again after the sum; the reference to the wall taken earlier is not used from here
    // on.
    dyn = &layer->pst_DynWalls[slot];
    if (built_ok != 0 && dyn->st_Wall.u16_VertNb > COB_kNavDynWallMaxVerts) dyn->st_Wall.u16_VertNb = COB_kNavDynWallMaxVerts;
  }
  if (built_ok == 0) {
    // Nothing to stand on: the wall waits for the next move.
    dyn->st_Wall = COB_tt_NavWall_{};
    // The flag keeps the slot in the running: its ticket was given back, so a later update has to
    // take a new one before trying again.
    dyn->st_Wall.u32_Flags = COB_kNavWallNotBuilt;
    dyn->st_Wall.i16_Material = -1;
    return;
  }
  // Must come before the graph update, which reads the slot's corner nodes and touched triangles,
  // both emptied earlier in this build.
  NavBuildWallInfo(layer, index, dyn->f32_Probe, dyn->po_Owner);
  NavUpdateVisibilityGraph(layer, slot);
}

void COB::NavDynWallUpdate(u16 number) {
  // Numbers out of range and empty layer places are passed over, so the loop over all layers need
  // not check them.
  if (number >= mu16_NavLayerNb || mappst_NavLayers[number] == nullptr) return;
  COB_tt_Layer* layer = mappst_NavLayers[number].get();
  for (u16 s = 0; s < layer->u16_DynWallCap; ++s) NavDynWallUpdate(layer, s);
}

void COB::NavDynWallUpdate() {
  for (u16 l = 0; l < mu16_NavLayerNb; ++l) NavDynWallUpdate(l);
}

// ---- The links around a rebuilt wall.

void COB::NavUpdateVisibilityGraph(COB_tt_Layer* layer, u16 slot) {
  const u16 index = static_cast<u16>(layer->u16_StaticWallNb + slot);
  // A copy of the wall's corner nodes, so the loops do not read the slot while links are being
  // added.
  std::vector<u16> corners(layer->pst_DynWalls[slot].au16_Nodes,
                           layer->pst_DynWalls[slot].au16_Nodes + layer->pst_DynWalls[slot].u16_NodeNb);
  const auto linked = [layer](u16 a, u16 b) {
    const COB_tt_NavNode_* n = NavNodeGet(layer, a);
    for (u16 i = 0; i < n->u16_LinkNb; ++i) {
      const COB_tt_NavLink_* l = NavLinkGet(layer, n->pu16_Links[i]);
      // A link joins its nodes without direction, so either end may be the one looked for.
      if (l->au16_Node[0] == b || l->au16_Node[1] == b) return true;
    }
    return false;
  };
  // 1. Each corner node is linked to the nodes it sees and to its
  // neighbouring corners, where the cast past this wall is free.
  for (size_t c = 0; c < corners.size(); ++c) {
    const u16 n = corners[c];
    NavBuildSeenNodeList(layer, NavNodeGet(layer, n), NavNodeGet(layer, n)->pst_Pos);
    // Copied because the list is a member of the map that is filled anew for the next corner.
    std::vector<u16> seen = mau16_Seen_Node;
    if (corners.size() > 1) {
      // The corners form a ring: with four of them, corner 0 also tries 1 and 3, whether or not
      // they are in the list of seen nodes.
      seen.push_back(corners[(c + 1) % corners.size()]);
      seen.push_back(corners[(c + corners.size() - 1) % corners.size()]);
    }
    for (u16 m : seen) {
      const COB_tt_NavNode_* a = NavNodeGet(layer, n);
      const COB_tt_NavNode_* b = NavNodeGet(layer, m);
      // Skips the node itself, unused and invalid nodes, and pairs already linked. The last test
      // also stops two corners of this wall from being linked once from each end.
      if (m == n || b->pst_Pos == nullptr || (b->u32_Flags & COB_kNavNodeInvalid) != 0 || linked(n, m)) continue;
      const u32 flags = (b->u32_Flags & COB_kNavNodeQueued) != 0 ? 0x80u : 0x82u;
      if (NavWallRayCast(layer, a->pst_Pos, a->u32_Triangle, a->u16_Wall, a->u16_Corner, b->pst_Pos, b->u32_Triangle,
                         b->u16_Wall, b->u16_Corner, index, COB_kNavNone, flags) != 0)
        continue;
      const u32 d = NavNodeInSilhouetteZone(layer, n, b->pst_Pos);
      // Zero refuses the link at this end; a 2 is passed on below as the side flag of end 0.
      if (d == 0) continue;
      u32 e = 0;
      // The far end is tested only if it belongs to a wall; a free node has no silhouette to
      // respect.
      if (b->u16_Wall != COB_kNavNone) {
        e = NavNodeInSilhouetteZone(layer, m, a->pst_Pos);
        if (e == 0) continue;
      }
      NavLinkAdd(layer, n, m, (d == 2 ? COB_kNavLinkSideAt0 : 0u) | (e == 2 ? COB_kNavLinkSideAt1 : 0u), 0, 0.0f,
                 nullptr);
    }
  }
  // 2. Their silhouettes, a few a frame.
  for (u16 n : corners) NavNodeBufferAdd(layer, n);
  // 3. The links over the wall's triangles that it cuts: cut, or deleted.
  const COB_tt_NavWall_* wall = NavWallGet(layer, index);
  const bool impassable = (wall->u32_Flags & COB_kNavWallImpassable) != 0;
  // Copied, so that changes to the slot during the walk do not disturb it.
  const std::vector<u32> touched = layer->pst_DynWalls[slot].mo_Touched;
  std::vector<u16> doomed;
  std::vector<u16> visited;
  for (u32 id : touched) {
    const COB_tt_NavTri_* tri = NAV_pt_Tri(layer, id);
    for (u16 i = 0; tri != nullptr && i < tri->u16_LinkNb; ++i) {
      const u16 l = tri->pu16_Links[i];
      COB_tt_NavLink_* link = NavLinkGet(layer, l);
      // A link can lie over several touched triangles. The mark makes sure it is tested once, and
      // the list of visited links allows the marks to be removed again.
      if ((link->u32_Flags & 0x20) != 0) continue;
      link->u32_Flags |= 0x20;
      visited.push_back(l);
      if ((link->u32_Flags & COB_kNavLinkSpecial) != 0) continue;
      const COB_tt_NavNode_* e0 = NavNodeGet(layer, link->au16_Node[0]);
      const COB_tt_NavNode_* e1 = NavNodeGet(layer, link->au16_Node[1]);
      // Links that end on this wall were made by the first step and are not tested against the
      // wall they belong to.
      if (e0->u16_Wall == index || e1->u16_Wall == index) continue;
      if (NavWallCutLink(layer, wall, l) == 0) continue;
      const bool queued = ((e0->u32_Flags | e1->u32_Flags) & COB_kNavNodeQueued) != 0;
      const bool onStatic = (e0->u16_Wall != COB_kNavNone && e0->u16_Wall < layer->u16_StaticWallNb) ||
                            (e1->u16_Wall != COB_kNavNone && e1->u16_Wall < layer->u16_StaticWallNb);
      // A link is kept and only noted as cut if the wall can be passed, if the link is a static
      // one, or if one end is still queued and one stands on a static wall. Other links across an
      // impassable wall are deleted.
      if (!impassable || l < layer->u16_StaticLinkNb || (queued && onStatic)) {
        // The wall is entered among a link's cutters once, however often this step meets it.
        if (std::find(link->pu16_Cutters.get(), link->pu16_Cutters.get() + link->u16_CutNb, index) ==
            link->pu16_Cutters.get() + link->u16_CutNb)
          NavCutterAdd(layer, index, l);
      } else {
        // Deletion waits until the walk is over, because the triangles' link lists are still being
        // read.
        doomed.push_back(l);
      }
    }
  }
  // 4. The visited marks go; then the deleted links, their paths told.
  for (u16 l : visited) NavLinkGet(layer, l)->u32_Flags &= ~0x20u;
  for (u16 l : doomed) {
    NavLinkDel(layer, l);
    NavPathLinkDel(layer->u16_Id, l);
  }
  // 5. The finished paths against the wall.
  NavDynWallPathCheck(layer, slot);
}

void COB::NavDynWallPathCheck(COB_tt_Layer* layer, u16 slot) {
  // Leaves the check to whoever handles the notice, giving the map, the layer and the slot.
  NAV_PathNotice(NAV_kNoticeDynWallCheck, this, layer->u16_Id, slot);
}

// ---- Carriers.

void NAV_InstallDynWallHooks() {
  // Only the registry entry goes when an object is destroyed. Its walls stay until the next
  // NavDynWallUpdate finds the object missing and deletes them.
  ViD_go_ObjectDestroyHooks.b_Add([](OBJ* object) { NavDyn_Carriers().erase(object); });
  // Gives the map update a plain function to call, which runs the rebuild over all layers of that
  // map.
  COB::mpfn_NavDynWallUpdate = [](COB* map) { map->NavDynWallUpdate(); };
}
