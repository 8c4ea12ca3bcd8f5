/*
 * Assembles objects, meshes, collision maps and dynamics into small worlds and steps them. Maps
 * are registered by Map and dynamics by Body, so the destructor can find them. Meshes are
 * complete, normals included, before AfterLoading runs on their map. Moves, turns and frames call
 * KeepPrevious first, because the motion is the difference between the previous and current
 * matrices.
 */
#include "collision/dyn_scenario.h"

#include <cmath>

#include "math/math_transforms.h"
#include "modifiers/collision/snp_broadphase.h"
#include "world/obj_bits.h"

namespace coltool {

namespace {

// Sweep-and-prune re-sorts the map's box with the others that moved.
void MarkMoved(COB* map) {
  // The box is recomputed before SetMoved so that the re-sort works on the new bounds.
  map->ABBoxCoords();
  if (SnP_Manager* m = SnP_Manager::po_GetIfExists())
    if (SnP_Space* space = m->po_Space(0); space != nullptr && map->mpo_SnPRef != nullptr)
      space->SetMoved(map->mpo_SnPRef, 1);
}

}  // namespace

// Everything leaves the broad phase while it still exists; the member lists free it after this
// body.
DynScenario::~DynScenario() {
  for (auto& d : mo_Dyns) Remove(d.get());
  for (auto& m : mo_Maps) Remove(m.get());
}

OBJ* DynScenario::Owner(V at) {
  OBJ* o = new OBJ;
  o->b_Create(0, nullptr);
  o->mu32_Status |= OBJ_kStatusAfterLoadingDone;
  o->SetMatrixTranslation(&at, 0, 0);
  o->mu32_Control |= OBJ_kControlApplyEnabled | OBJ_kControlIgnoreSectors;
  o->AllocMatrixOld(1);
  return o;
}

COB* DynScenario::Map(OBJ* owner, K3D_geometric* mesh) {
  COB* map = COB::spo_GetNewCOBInstance(owner, nullptr);
  map->mpo_Mesh = mesh;
  mo_Maps.emplace_back(map);
  return map;
}

K3D_geometric* DynScenario::Mesh() { return mo_Meshes.emplace_back(std::make_unique<K3D_geometric>()).get(); }

COB* DynScenario::Quads(V at, const std::vector<V>& corners, u32 control) {
  K3D_geometric* mesh = Mesh();
  std::vector<u32> tris;
  // Corners after the last full four are ignored: with 10, q takes 0 and 4. The second quad gives
  // triangles 4 5 6 and 4 6 7.
  for (u32 q = 0; q + 4 <= corners.size(); q += 4) {
    for (u32 i = 0; i < 4; ++i) mesh->b_AddPoint(corners[q + i]);
    tris.insert(tris.end(), {q, q + 1, q + 2, q, q + 2, q + 3});
  }
  mesh->b_AddElement(tris.data(), static_cast<u32>(tris.size() / 3), 0);
  mesh->AllocFaceNormals();
  mesh->ComputeFaceNormals();
  COB* map = Map(Owner(at), mesh);
  map->mu32_Control |= control;
  map->AfterLoading();
  return map;
}

COB* DynScenario::Floor(f32 half, f32 z, f32 tilt, u32 control) {
  // With half 10 and tilt 30, the edge at y = 10 moves to y 8.66, z 5, and the opposite edge to z
  // -5.
  const f32 a = tilt * static_cast<f32>(M_PI) / 180, c = std::cos(a), s = std::sin(a);
  std::vector<V> corners;
  for (V p : {V{-half, -half, 0}, V{half, -half, 0}, V{half, half, 0}, V{-half, half, 0}})
    corners.push_back(V{p.x, p.y * c, p.y * s});
  return Quads({0, 0, z}, corners, control);
}

COB* DynScenario::Grid(u32 n) {
  K3D_geometric* mesh = Mesh();
  const f32 half = static_cast<f32>(n);
  for (u32 j = 0; j <= n; ++j)
    for (u32 i = 0; i <= n; ++i)
      mesh->b_AddPoint(V{2.0f * static_cast<f32>(i) - half, 2.0f * static_cast<f32>(j) - half, 0});
  std::vector<u32> tris;
  for (u32 j = 0; j < n; ++j)
    for (u32 i = 0; i < n; ++i) {
      // Points lie in rows of n + 1. For n = 2, cell i = 1, j = 0 has a = 1, b = 2, c = 5, d = 4.
      const u32 a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      tris.insert(tris.end(), {a, b, c, a, c, d});
    }
  mesh->b_AddElement(tris.data(), static_cast<u32>(tris.size() / 3), 0);
  mesh->AllocFaceNormals();
  mesh->ComputeFaceNormals();
  mesh->BuildOctree();
  COB* map = Map(Owner({0, 0, 0}), mesh);
  map->AfterLoading();
  return map;
}

COB* DynScenario::Riser(f32 x, f32 top, f32 bottom) {
  // Going up first and then towards +y gives the normal along -x; a top below the bottom would
  // flip it.
  return Quads({0, 0, 0}, {V{x, -5, bottom}, V{x, -5, top}, V{x, 5, top}, V{x, 5, bottom}});
}

COB* DynScenario::Platform(f32 half, V at, u32 control) {
  COB* p = Floor(half, 0, 0, kCarry | control);
  OBJ* o = p->po_GetOwnerObject();
  o->SetMatrixTranslation(&at, 1, 1);
  // Makes both matrices equal after the placement, so that riders do not take it for motion.
  KeepPrevious(o);
  MarkMoved(p);
  return p;
}

void DynScenario::MovePlatform(COB* platform, V by) {
  OBJ* o = platform->po_GetOwnerObject();
  // Must precede the new translation, or both matrices would show the same place. A second call in
  // one frame leaves just the second move between them.
  KeepPrevious(o);
  V t = o->mpst_GlobalMatrix->t_Translation;
  t = V{t.x + by.x, t.y + by.y, t.z + by.z};
  o->SetMatrixTranslation(&t, 1, 1);
  MarkMoved(platform);
}

void DynScenario::TurnPlatform(COB* platform, f32 degrees) {
  OBJ* o = platform->po_GetOwnerObject();
  KeepPrevious(o);
  MTH_tt_TrMatrix m = *o->mpst_GlobalMatrix;
  const V up{0, 0, 1};
  MTH_TrMatrixRotate(&m, degrees * static_cast<f32>(M_PI) / 180, &up);
  o->SetMatrix(&m, 1, 1);
  MarkMoved(platform);
}

DYN* DynScenario::Body(V at) {
  OBJ* o = Owner(at);
  DYN* d = DYN::po_Create(o, nullptr);
  mo_Dyns.emplace_back(d);
  o->ModifierListInsert(d);
  return d;
}

DYN* DynScenario::Ball(V at, f32 r) {
  DYN* d = Body(at);
  d->u32_AddZDM(DYN_kZDMSphere, 1);
  // The shape is set before InitSnP, which enters the volume in the broad phase.
  d->mo_ZDM[0].af32_Shape[0] = r;
  d->InitSnP();
  return d;
}

void DynScenario::Remove(DYN* d) { COB_RemoveFromSpace0(&d->mpo_SnPRef, 1); }
void DynScenario::Remove(COB* map) { COB_RemoveFromSpace0(&map->mpo_SnPRef, 1); }

DynScenario::V DynScenario::Pos(DYN* d) {
  O(d)->HieValidate(1, 1);
  return O(d)->mpst_GlobalMatrix->t_Translation;
}

void DynScenario::KeepPrevious(OBJ* o) {
  o->HieValidate(1, 1);
  o->SetMatrixOld(o->mpst_GlobalMatrix);
}

void DynScenario::Frame(DYN* d) {
  KeepPrevious(O(d));
  d->Step();
}

}  // namespace coltool
