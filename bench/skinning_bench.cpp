// The skin on a mesh of 8,000 points and normals over 32 bones (two or
// three weights a vertex), per bone and stitched, against the same work
// written with Eigen: each vertex's blended affine matrix (one per bone and
// weight combination) applied to its point and normal.

#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "base/memory/memory_arena.h"
#include "common/compare.h"
#include "math/math_all.h"
#include "visual/gom_skin.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual.h"
#include "visual/k3d_visual_instance.h"

namespace {

constexpr u32 kPoints = 8000;
constexpr u32 kBones = 32;

// The upper 3x3 is a pure rotation from two angles in [-3, 3): its rows stay orthonormal, and m12
// keeps the zero that the identity gave it. The translation goes in row 3.
MTH_tt_Matrix44 RandomAffine(std::mt19937& rng) {
  std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
  const f32 a = 3.0f * u(rng), b = 3.0f * u(rng);
  MTH_tt_Matrix44 m{};
  MTH_Matrix44SetIdentity(&m);
  m.m00 = std::cos(a) * std::cos(b);
  m.m01 = std::sin(a) * std::cos(b);
  m.m02 = std::sin(b);
  m.m10 = -std::sin(a);
  m.m11 = std::cos(a);
  m.m20 = -std::cos(a) * std::sin(b);
  m.m21 = -std::sin(a) * std::sin(b);
  m.m22 = std::cos(b);
  m.m30 = u(rng);
  m.m31 = u(rng);
  m.m32 = u(rng);
  return m;
}

// A skinned mesh drawn by one instance, with the display's drawing state.
struct Scene {
  std::vector<MTH_tt_Vector3> points, normals;
  K3D_geometric mesh;
  // Created by the mesh in the constructor and never deleted by Scene.
  GOM_skin* skin = nullptr;
  K3D_GizmosArray gizmos;
  K3D_VisualInstance instance;

  Scene() {
    // The fixed seed gives each Scene the same mesh and matrices, so the stitched and per-bone
    // runs work on equal data.
    std::mt19937 rng(3);
    std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
    for (u32 v = 0; v < kPoints; ++v) {
      points.push_back({u(rng), 4.0f * static_cast<f32>(v) / kPoints, u(rng)});
      MTH_tt_Vector3 n{u(rng), u(rng), u(rng)};
      MTH_Vec3NormalizeEqual(&n);
      normals.push_back(n);
      mesh.b_AddPoint(points.back());
    }
    skin = static_cast<GOM_skin*>(mesh.po_AddGOM(GOM_skin::kType));
    for (u32 b = 0; b < kBones; ++b) {
      auto list = std::make_unique<SKIN_tt_VertexPonderationList>();
      list->u16_Bone = static_cast<u16>(b);
      list->st_BoneReference = RandomAffine(rng);
      // List b belongs to bone b. The weight loop below relies on this when it indexes mo_Lists by
      // bone number.
      skin->mo_Lists.push_back(std::move(list));
    }
    // Vertices along the height: the two nearest bones, a third on every
    // other vertex; weights in steps of 1/8 (few distinct combinations).
    for (u32 v = 0; v < kPoints; ++v) {
      // Each bone leads 250 consecutive vertices: vertex 1001 gives 32032 / 8000 = 4. The last
      // vertex gives 31, whose neighbour wraps round to bone 0.
      const u32 b0 = v * kBones / kPoints;
      const u32 b1 = (b0 + 1) % kBones;
      const f32 w = static_cast<f32>((v % 8) + 1) / 9.0f;
      std::vector<std::pair<u32, f32>> weights = {{b0, w}, {b1, 1.0f - w}};
      // The weights still sum to 1. For vertex 1001, w is 2/9, so bones 4, 5 and 9 get about
      // 0.111, 0.389 and 0.5.
      if (v % 2) weights = {{b0, 0.5f * w}, {b1, 0.5f * (1.0f - w)}, {(b0 + 5) % kBones, 0.5f}};
      for (const auto& [b, weight] : weights) skin->mo_Lists[b]->ast_Weights.push_back({weight, static_cast<u16>(v)});
    }
    for (auto& list : skin->mo_Lists) {
      // The count is taken before the resize, so the four zero entries lie beyond it. Each list
      // holds 625 real weights (250 as first bone, 250 as second, 125 as third) and 629 entries in
      // all.
      list->u16_WeightCount = static_cast<u16>(list->ast_Weights.size());
      list->ast_Weights.resize(list->u16_WeightCount + 4u, SKIN_tt_Weight{0.0f, 0});
    }
    skin->UpdateSkinnedVertices();
    skin->GenerateStitchList(skin->mu32_Flags, nullptr);
    skin->RecordLOD(0);
    gizmos.SetGizmosNumber(kBones);
    for (u32 b = 0; b < kBones; ++b) {
      // Bones map to matrix slots in reverse, bone 0 to slot 31, so a bone number can't index
      // mast_Matrices directly.
      gizmos.mau8_Index[b] = static_cast<u8>(kBones - 1 - b);
      gizmos.mast_Matrices[b] = RandomAffine(rng);
    }
    MTH_TrMatrixSetIdentity(&gizmos.mst_OwnerMatrix);
    gizmos.mau16_Words[0] = gizmos.mau16_Words[1] = 3;
    gizmos.LinkClientInstance(&instance);
  }
  // Members are destroyed in reverse order, the instance before the gizmos, so the link is undone
  // here while both still exist.
  ~Scene() { gizmos.UnlinkClientInstance(&instance); }

  void Draw(bool stitched) {
    K3D_S* d = K3D_gpo_Display;
    skin->SelectLOD(0);
    // Cleared after SelectLOD, so the level selection has no chance to set the flag again before
    // Apply.
    if (!stitched) skin->mu32_Flags &= ~GOM_skin::kFlagStitched;
    d->DrawInfosMaskAnd(0xF3F9F7E3 & ~0x1800000u);
    d->mpo_CurrentVisualInstance = &instance;
    d->mu32_CurrentPointCount = kPoints;
    // The source arrays are set on every call, so each draw starts from the unskinned points
    // whatever the last Apply left as current.
    d->mpt_CurrentPoints = points.data();
    d->mu32_CurrentNormalCount = kPoints;
    d->mpt_CurrentNormals = normals.data();
    skin->Apply();
    benchmark::DoNotOptimize(d->mpt_CurrentPoints);
  }
};

// The Eigen side: the blended 3x4 matrix of each stitch record, then each
// vertex's point and normal through its record's matrix.
struct EigenSkin {
  using Affine = Eigen::Matrix<float, 3, 4>;
  std::vector<Affine> bones, blended;
  std::vector<std::array<std::pair<int, float>, 4>> records;
  std::vector<int> vertexRecord;
  Eigen::Matrix<float, 4, Eigen::Dynamic> points;
  Eigen::Matrix<float, 3, Eigen::Dynamic> normals, outPoints, outNormals;

  // Takes the blend records from the skin's own level 0, so the Scene must be fully built first.
  // All of this is copied once, outside the timed Run.
  explicit EigenSkin(const Scene& s) {
    for (const auto& list : s.skin->mo_Lists) {
      MTH_tt_Matrix44 b{};
      MTH_Matrix43Mul(&b, &list->st_BoneReference, s.gizmos.pt_GetBoneMatrix(list->u16_Bone));
      Affine a;
      // Reads the matrix as consecutive floats: f[12] to f[14] are m30 to m32, so the translation
      // lands in column 3.
      const f32* f = &b.m00;
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) a(r, c) = f[c * 4 + r];  // column c of the affine form: row c of the matrix
      bones.push_back(a);
    }
    const SKIN_tt_StitchData& stitch = s.skin->mast_Levels[0].st_Stitch;
    for (const SKIN_tt_StitchRecord& r : stitch.ast_Records) {
      std::array<std::pair<int, float>, 4> e{};
      // An index outside the bone list becomes 0, because Run reads the first slot's bone without
      // checking its weight.
      for (int k = 0; k < 4; ++k) e[k] = {r.au8_Lists[k] < bones.size() ? r.au8_Lists[k] : 0, r.af32_Weights[k]};
      records.push_back(e);
    }
    vertexRecord.assign(stitch.au16_VertexRecords.begin(), stitch.au16_VertexRecords.end());
    blended.resize(records.size());
    points.resize(4, kPoints);
    normals.resize(3, kPoints);
    outPoints.resize(3, kPoints);
    outNormals.resize(3, kPoints);
    for (u32 v = 0; v < kPoints; ++v) {
      // The fourth coordinate of 1 lets the 3x4 matrix add its translation. Normals have no such
      // row and use only the left 3x3.
      points.col(v) << s.points[v].x, s.points[v].y, s.points[v].z, 1.0f;
      normals.col(v) << s.normals[v].x, s.normals[v].y, s.normals[v].z;
    }
  }
  void Run() {
    for (size_t r = 0; r < records.size(); ++r) {
      // Plain assignment, even for a zero weight, since it must overwrite the blend left by the
      // previous call.
      blended[r].noalias() = records[r][0].second * bones[records[r][0].first];
      // Stops at three slots because no vertex of this mesh has more than three weights.
      for (int k = 1; k < 3; ++k)
        if (records[r][k].second != 0.0f) blended[r].noalias() += records[r][k].second * bones[records[r][k].first];
    }
    for (u32 v = 0; v < kPoints; ++v) {
      const Affine& m = blended[vertexRecord[v]];
      outPoints.col(v).noalias() = m * points.col(v);
      outNormals.col(v).noalias() = m.leftCols<3>() * normals.col(v);
    }
    benchmark::DoNotOptimize(outPoints.data());
    benchmark::DoNotOptimize(outNormals.data());
  }
};

void Compare(benchmark::State& state, bool stitched) {
  Scene scene;
  EigenSkin eigen(scene);
  bench::RunPaired(
      state, 4, [&](int) { scene.Draw(stitched); }, [&](int) { eigen.Run(); });
  state.SetItemsProcessed(state.iterations() * kPoints);
  // This counter kind multiplies by the iteration count and divides by time, so it takes the
  // points of a single iteration.
  state.counters["vertices_per_s"] =
      benchmark::Counter(static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SkinStitched(benchmark::State& state) { Compare(state, true); }
void BM_SkinPerBone(benchmark::State& state) { Compare(state, false); }
BENCHMARK(BM_SkinStitched)->Repetitions(3);
BENCHMARK(BM_SkinPerBone)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(64u << 20)) return 1;
  MTH_Init();
  // Must precede the benchmarks, as each Scene asks its mesh for a skin by type number.
  GOM::RegisterAll();
  K3D_S* display = new K3D_S;  // the drawing state the skin reads (no device)
  // The second string of each entry repeats a registered benchmark's name, so renaming a function
  // means changing it here too.
  const int result = bench::RunAndCompare(argc, argv,
                                          {{"Skin, stitched (8,000 vertices) vs Eigen", "BM_SkinStitched", ""},
                                           {"Skin, per bone (8,000 vertices) vs Eigen", "BM_SkinPerBone", ""}});
  delete display;
  GOM::UnRegisterAll();
  return result;
}
