// Small worlds for the dynamics: floors, slopes, steps and walls as collision
// maps, platforms that move or turn between frames while keeping their
// previous matrices (what the solver reads to carry riders), and spheres
// with a dynamics. The scenario owns what it builds and takes it out of the
// broad phase when it goes; the engine and its broad phase must outlive it.
#pragma once

#include <memory>
#include <vector>

#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/dyn_modifier.h"
#include "visual/k3d_geometric.h"
#include "world/obj_object.h"

namespace coltool {

class DynScenario {
 public:
  using V = MTH_tt_Vector3;
  // Map control bits: objects on the map follow its translation (0x100000)
  // and its rotation (0x200000).
  static constexpr u32 kCarry = 0x100000 | 0x200000;

  DynScenario() = default;
  DynScenario(const DynScenario&) = delete;
  DynScenario& operator=(const DynScenario&) = delete;
  ~DynScenario();

  // An object at the point that can apply (sectors ignored) and keeps a
  // previous matrix.
  static OBJ* Owner(V at);
  // A map on the owner over the mesh (null for a capsule-only map); the
  // caller sets what it needs and calls AfterLoading.
  COB* Map(OBJ* owner, K3D_geometric* mesh);
  // A mesh kept by the scenario.
  K3D_geometric* Mesh();
  // A map over quads (four corners each, in turn order), face normals made.
  COB* Quads(V at, const std::vector<V>& corners, u32 control = 0);

  // A square of side 2 x half at height z, turned by `tilt` degrees about
  // the x axis (its normal leans towards -y).
  COB* Floor(f32 half, f32 z, f32 tilt = 0.0f, u32 control = 0);
  // A floor of n x n squares of side 2 centred on the origin at height 0,
  // with an octree.
  COB* Grid(u32 n);
  // A face across y (from -5 to 5) at x, from z `bottom` up to `top`,
  // facing -x: a step's riser or a wall.
  COB* Riser(f32 x, f32 top, f32 bottom = 0.0f);
  // A floor at `at` carrying what stands on it (kCarry), with `control`
  // added (0x20000: riders become its children).
  COB* Platform(f32 half, V at, u32 control = 0);
  // The platform moved by `by` or turned by `degrees` about the vertical
  // through its origin this frame: its previous matrix takes the current
  // one first, its box follows.
  static void MovePlatform(COB* platform, V by);
  static void TurnPlatform(COB* platform, f32 degrees);

  // An object with a dynamics and no volume yet (its volumes added, the
  // caller calls InitSnP).
  DYN* Body(V at);
  // An object with a dynamics holding one sphere of radius r.
  DYN* Ball(V at, f32 r);
  // Takes a dynamics (and its map, if any) out of the broad phase early.
  static void Remove(DYN* d);
  static void Remove(COB* map);

  static OBJ* O(DYN* d) { return d->po_GetOwnerObject(); }
  static V Pos(DYN* d);
  // One frame: the previous matrix follows the current one, then the step.
  static void Frame(DYN* d);
  // The previous matrix takes the current one.

  static void KeepPrevious(OBJ* o);

 private:
  // Destroyed in reverse: dynamics, then maps, then the meshes they read.
  std::vector<std::unique_ptr<K3D_geometric>> mo_Meshes;
  std::vector<std::unique_ptr<COB>> mo_Maps;
  std::vector<std::unique_ptr<DYN>> mo_Dyns;
};

}  // namespace coltool
