// Visibility of a 10,000-instance world (boxes on a 100 x 100 lattice over
// 200 x 200 units) held in a grid sector of 20 x 20 cells (10 units square) with three wall
// occluders: the manager's whole computation (frustum, region, grid scan,
// occluders, object pass into a pool) against a brute-force peer that tests
// every instance's volume against the same camera region and adds the
// visible ones to a pool. Views from inside the world, each showing a
// quarter of it or less; before timing, the subject's drawn set is checked
// to lie within the peer's (the occluders only take boxes away) and to be
// exactly what each visible cell's own region and occluder entries admit
// of its instances (the object pass's shortcuts change nothing), and the
// same once the cells behind the walls are skipped. A last case times the
// first view while the volume generation moves every frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/compare.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_generation.h"
#include "math/math_all.h"
#include "visual/k3d_display.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_render_pool.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_visibility.h"

namespace {

class CountingPool : public K3D_RenderListPool {
 public:
  CountingPool() : K3D_RenderListPool(0xFFFFFFFFu) {}
  void Clear() override {
    mu32_Count = 0;
    mo_Added.clear();
  }
  void Add(K3D_GraphicInstance* instance) override {
    ++mu32_Count;
    if (mb_Record) mo_Added.insert(instance);
  }
  void PostProcess() override {}
  u32 mu32_Count = 0;
  bool mb_Record = false;
  std::set<K3D_GraphicInstance*> mo_Added;
};

struct View {
  const char* name;
  MTH_tt_Vector3 eye, ahead;
};
const f32 kDiagonal = 0.70710678f;
const View kViews[] = {
    {"centre looking east", {100, 100, 2}, {1, 0, 0}},
    {"centre looking north-east", {100, 100, 2}, {kDiagonal, kDiagonal, 0}},
    {"west part looking west", {60, 100, 2}, {-1, 0, 0}},
};

struct World {
  K3D_S* display = nullptr;
  std::deque<K3D_BasicGraphicInstance> instances;
  std::vector<K3D_FastOccluder*> walls;
  std::vector<BV_AABox*> boxes;
  MTH_tt_Matrix44 projection{};
};

World& TheWorld() {
  static World w;
  if (w.display != nullptr) return w;
  w.display = new K3D_S;
  K3D_Scene& scene = w.display->mo_Scene;
  scene.SetNbrSectors(2);
  K3D_Sector_Grid_Desc grid;
  grid.f32_CellSizeX = grid.f32_CellSizeY = 10.0f;
  scene.SetSectorTypeGrid(1, grid);
  const MTH_tt_Vector3 lo{0, 0, 0}, hi{200, 200, 10};
  scene.SetSectorBV_AABox(1, &lo, &hi);
  scene.SetSectorOcclPerInst(1, 1);
  scene.DoSectoPreprocess();
  const u16 sector = 1;
  for (u32 j = 0; j < 100; ++j)
    for (u32 i = 0; i < 100; ++i) {
      K3D_BasicGraphicInstance& t = w.instances.emplace_back(K3D_kRM_Opaque);
      const MTH_tt_Vector3 p{2.0f * static_cast<f32>(i) + 1.0f, 2.0f * static_cast<f32>(j) + 1.0f, 2.0f};
      // An axis-aligned box volume is in world space.
      w.boxes.push_back(
          new BV_AABox(MTH_tt_Box{p, {p.x - 0.4f, p.y - 0.4f, p.z - 0.4f}, {p.x + 0.4f, p.y + 0.4f, p.z + 0.4f}}));
      t.SetBV(w.boxes.back());
      MTH_tt_TrMatrix m{};
      MTH_TrMatrixSetIdentity(&m);
      m.t_Translation = p;
      t.SetMatrix(m);
      K3D_Scene::RegisterInstanceVisibility(&t, &sector, 1);
    }
  // Three walls: across the east view, across the north-east view, across
  // the west view.
  const MTH_tt_Vector3 walls[3][2] = {{{130.5f, 80, 0}, {130.5f, 120, 0}},
                                      {{120, 140.5f, 0}, {140.5f, 120, 0}},
                                      {{30.5f, 80, 0}, {30.5f, 120, 0}}};
  w.walls.resize(3);
  for (u32 k = 0; k < 3; ++k) {
    const MTH_tt_Vector3& a = walls[k][0];
    const MTH_tt_Vector3& b = walls[k][1];
    const MTH_tt_Vector3 outline[4] = {a, b, {b.x, b.y, 6}, {a.x, a.y, 6}};
    K3D_FastOccluder_Desc d;
    d.pt_Points = outline;
    d.u16_PointCount = 4;
    d.u16_SectorCount = 1;
    d.pu16_Sectors = &sector;
    scene.AddOccluder(d, &w.walls[k]);
  }
  // 90 degrees wide, near 0.1, far 1000.
  const f32 n = 0.1f, f = 1000.0f;
  w.projection.m00 = 1.0f;
  w.projection.m11 = 1.0f;
  w.projection.m22 = f / (f - n);
  w.projection.m23 = 1.0f;
  w.projection.m32 = -n * f / (f - n);
  return w;
}

MTH_tt_Matrix44 ViewOf(const View& v) {
  MTH_tt_Matrix44 camera{};
  camera.m00 = v.ahead.y, camera.m01 = -v.ahead.x;
  camera.m12 = 1.0f;
  camera.m20 = v.ahead.x, camera.m21 = v.ahead.y, camera.m22 = v.ahead.z;
  camera.m30 = v.eye.x, camera.m31 = v.eye.y, camera.m32 = v.eye.z, camera.m33 = 1.0f;
  MTH_tt_Matrix44 view;
  MTH_Matrix44InvertOrtho(&view, &camera);
  return view;
}

void Subject(World& w, const MTH_tt_Matrix44& view, CountingPool& pool, u32 frame) {
  w.display->mo_Visibility.ComputeVisibility(&pool, frame, view, w.projection, 100000.0f, 1.0f);
}

// Every instance against the camera region the subject built for the
// same view.
void Peer(World& w, CountingPool& pool) {
  pool.Clear();
  K3D_VisibilityManager& m = w.display->mo_Visibility;
  const BV_VisibilityRegion& region = m.o_GetNormaVisibilityRegion();
  const f32 far = m.f32_GetFarCullingDist();
  const MTH_tt_Plane& nearPlane = m.t_GetFrustum().ast_Planes[4];
  for (K3D_BasicGraphicInstance& t : w.instances)
    if (t.mpo_BV->b_InVisiRegion(t.mst_Matrix, region, far, nearPlane, 1.0f) != 0) pool.Add(&t);
}

// Cases 0 to 2: the views. Case 3: the first view while the volume
// generation moves every frame (as when some watched volume changes in
// place every frame): the boxes around the cells' instances are made again
// at every walk and no cell is skipped by them.
void BM_Visibility(benchmark::State& state) {
  World& w = TheWorld();
  const bool changing = state.range(0) == 3;
  const View& v = kViews[changing ? 0 : state.range(0)];
  const MTH_tt_Matrix44 view = ViewOf(v);
  CountingPool subject, reference;
  u32 frame = 1;
  // The peer reads the region of the subject's last computation: compute
  // it once for this view first.
  Subject(w, view, subject, frame);
  bench::RunPaired(
      state, 1,
      [&](int) {
        if (changing) BV_NoteGeometryChange();
        Subject(w, view, subject, ++frame);
        benchmark::DoNotOptimize(subject.mu32_Count);
      },
      [&](int) {
        Peer(w, reference);
        benchmark::DoNotOptimize(reference.mu32_Count);
      });
  state.SetLabel(changing ? std::string(v.name) + ", volumes changing" : std::string(v.name));
}
BENCHMARK(BM_Visibility)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// Both sides before timing: the subject draws a subset of what the peer
// draws (the walls take boxes away), and how many each draws. Each view
// three times: the second computation boxes the instances of the cells it
// walks (the volumes having been quiet since the first), the third (as
// every timed one) skips the cells whose boxed instances are hidden; each
// must draw what the first drew.
bool CheckSets() {
  World& w = TheWorld();
  bool ok = true;
  std::set<K3D_GraphicInstance*> first[std::size(kViews)];
  for (u32 frame = 1; frame <= 3; ++frame) {
    for (u32 k = 0; k < std::size(kViews); ++k) {
      const View& v = kViews[k];
      CountingPool subject, reference;
      subject.mb_Record = reference.mb_Record = true;
      Subject(w, ViewOf(v), subject, frame);
      Peer(w, reference);
      u32 extra = 0;
      for (K3D_GraphicInstance* i : subject.mo_Added) extra += reference.mo_Added.count(i) == 0;
      // Every instance of every visible cell against that cell's region.
      K3D_VisibilityManager& m = w.display->mo_Visibility;
      std::set<K3D_GraphicInstance*> admitted;
      for (u32 e = 0; e < m.u32_GetVisibleSubSectorCount(); ++e) {
        const K3D_SubSectorVisibility& entry = m.t_GetVisibleSubSector(e);
        for (K3D_GraphicInstance* i : entry.po_SubSector->mo_Instances)
          if (i->mpo_BV->b_InVisiRegion(i->mst_Matrix, *entry.pt_Region,
                                        std::min(m.f32_GetFarCullingDist(), i->mf32_CullDistance),
                                        m.t_GetFrustum().ast_Planes[4], 1.0f) != 0)
            admitted.insert(i);
      }
      // The share of the world in the view's frustum: the goal holds for
      // views of a quarter of it or less.
      const double share = static_cast<double>(reference.mu32_Count) / static_cast<double>(w.instances.size());
      std::printf("%s, computation %u: %.1f%% of the world's %zu instances in the frustum; %u drawn of %u (%u outside "
                  "it), %u visible sub-sectors\n",
                  v.name, frame, 100.0 * share, w.instances.size(), subject.mu32_Count, reference.mu32_Count, extra,
                  w.display->mo_Visibility.u32_GetVisibleSubSectorCount());
      if (admitted != subject.mo_Added) std::printf("%s: the drawn set is not what the cells' regions admit\n", v.name);
      if (frame == 1) first[k] = subject.mo_Added;
      if (first[k] != subject.mo_Added) std::printf("%s: the second computation draws another set\n", v.name);
      ok = ok && extra == 0 && subject.mu32_Count < reference.mu32_Count && admitted == subject.mo_Added &&
           first[k] == subject.mo_Added;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  MTH_Init();
  if (!BV_b_InitPools()) return 1;
  if (!CheckSets()) {
    std::printf("the subject's drawn set is not within the brute-force set\n");
    return 1;
  }
  const int result = bench::RunAndCompare(argc, argv,
                                          {{"centre looking east: grid + walls vs brute force", "BM_Visibility/0", ""},
                                           {"centre looking north-east: grid + walls vs brute force", "BM_Visibility/1", ""},
                                           {"west part looking west: grid + walls vs brute force", "BM_Visibility/2", ""},
                                           {"east, volumes changing every frame: vs brute force", "BM_Visibility/3", ""}});
  World& w = TheWorld();
  w.display->mo_Scene.SetNbrSectors(1);
  w.instances.clear();
  for (BV_AABox* b : w.boxes) b->Release();
  delete w.display;
  BV_ReleasePools();
  return result;
}
