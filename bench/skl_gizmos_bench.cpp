// The skeleton's gizmo matrices (each bone's global transform in its owner's
// space) for 256 bones against the same work written with Eigen: a 3x3
// product and a translated row per bone.

#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <random>
#include <vector>

#include "base/memory/memory_arena.h"
#include "common/compare.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/math_transforms.h"
#include "modifiers/anim/skl_skeleton.h"
#include "visual/k3d_graphic_instances.h"
#include "visual/k3d_visual.h"
#include "world/obj_object.h"

namespace {

constexpr u32 kBones = 256;

MTH_tt_TrMatrix RandomMatrix(std::mt19937& rng) {
  std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
  MTH_tt_Quaternion q{u(rng), u(rng), u(rng), u(rng)};
  const f32 n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  q = {q.x / n, q.y / n, q.z / n, q.w / n};
  MTH_tt_TrMatrix m;
  MTH_TrMatrixSetIdentity(&m);
  MTH_TrMatrixSetRotation(&m, &q);
  MTH_tt_Vector3 t{5 * u(rng), 5 * u(rng), 5 * u(rng)};
  MTH_TrMatrixSetTranslation(&m, &t);
  return m;
}

// A skeleton of kBones channel bones (channels 1 to kBones, plus the root)
// hanging flat under its owner, with its gizmo array built.
struct Rig {
  OBJ* po_Owner;
  SKL* po_Skeleton;
};

Rig MakeRig() {
  std::mt19937 rng(5);
  OBJ* owner = new OBJ;
  owner->mu32_Control = 0;
  owner->AllocMatrix(nullptr);
  const MTH_tt_TrMatrix ownerMatrix = RandomMatrix(rng);
  owner->SetMatrix(&ownerMatrix, 0, 0);
  SKL* skl = SKL::spo_GetNewSKLInstance(owner, nullptr);
  skl->mu16_ChannelCount = kBones + 1;
  skl->mapo_BonesByChannel.assign(kBones + 1, nullptr);
  for (u32 r = 0; r <= kBones; ++r) {
    OBJ* bone = new OBJ;
    bone->mu32_Control = 0;
    bone->AllocMatrix(nullptr);
    const MTH_tt_TrMatrix m = RandomMatrix(rng);
    bone->SetMatrix(&m, 0, 0);
    bone->HieCreate(nullptr, owner, 0);
    skl->mast_Bones.push_back({bone, r});
    skl->mapo_BonesByChannel[r] = bone;
  }
  skl->ReinitGizmos();
  return {owner, skl};
}

struct EigenBone {
  Eigen::Matrix3f rotation;
  Eigen::RowVector3f translation;
};

void BM_Gizmos(benchmark::State& state) {
  const Rig rig = MakeRig();
  // The reference: the bones' matrices as Eigen records, the owner's inverse
  // computed once per frame as the skeleton does.
  std::vector<EigenBone> bones(kBones);
  std::vector<EigenBone> out(kBones);
  for (u32 i = 0; i < kBones; ++i) {
    const MTH_tt_TrMatrix* g = rig.po_Skeleton->po_GetBoneObjByRank(i + 1)->mpst_GlobalMatrix;
    const f32* s = &g->t_Scaled.m00;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) bones[i].rotation(r, c) = s[r * 4 + c];
    bones[i].translation = {g->t_Translation.x, g->t_Translation.y, g->t_Translation.z};
  }
  const MTH_tt_TrMatrix* o = rig.po_Owner->mpst_GlobalMatrix;
  bench::RunPaired(
      state, 64, [&](int) { rig.po_Skeleton->ComputeGizmosMatrix(); },
      [&](int) {
        Eigen::Matrix4f owner = Eigen::Matrix4f::Identity();
        const f32* s = &o->t_Scaled.m00;
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) owner(r, c) = s[r * 4 + c];
        owner(3, 0) = o->t_Translation.x, owner(3, 1) = o->t_Translation.y, owner(3, 2) = o->t_Translation.z;
        const Eigen::Matrix4f inverse = owner.inverse();
        const Eigen::Matrix3f inv3 = inverse.topLeftCorner<3, 3>();
        const Eigen::RowVector3f invT = inverse.block<1, 3>(3, 0);
        for (u32 i = 0; i < kBones; ++i) {
          out[i].rotation.noalias() = bones[i].rotation * inv3;
          out[i].translation.noalias() = bones[i].translation * inv3 + invT;
        }
        benchmark::DoNotOptimize(out.data());
      });
  state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_Gizmos)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  // Objects, the skeleton's bounds instance and its box come from class
  // pools the engine creates at its start.
  MEM_PoolAllocator_S<OBJ>::InitPool(2 * kBones);
  MEM_PoolAllocator_S<K3D_BasicGraphicInstance>::InitPool(32);
  if (BV_b_InitPools() == 0) return 1;
  return bench::RunAndCompare(argc, argv,
                              {{"Gizmo matrices (256 bones) vs Eigen 3x3 product + translate", "BM_Gizmos", ""}});
}
