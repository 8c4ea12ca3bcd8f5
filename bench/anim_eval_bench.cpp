// The compressed pose evaluator: a whole pose of a 64- and a 128-joint
// skeleton at random times, from a clip with a key on every frame, against
// a naive sampler of the same dense keyframes written with Eigen (find the
// two frames, slerp the rotations, blend translations and scales).

#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "anim/anim_clip_writer.h"
#include "common/compare.h"
#include "modifiers/anim/eve_anim_eval.h"

namespace {

constexpr u32 kFrames = 241;
constexpr f32 kRate = 30.0f;

struct DenseJoint {
  Eigen::Quaternionf rot;
  Eigen::Vector3f trans, scale;
};

struct Setup {
  std::vector<std::vector<DenseJoint>> dense;  // [frame][joint]
  u8* clip = nullptr;
  u32 clipSize = 0;
  std::vector<uint8_t> skeletonBytes;
  EVE_AnimSkeleton skeleton;
  u8* output = nullptr;
  std::vector<f32> times;

  explicit Setup(u32 joints) {
    std::mt19937 rng(joints);
    std::uniform_real_distribution<float> u(-1, 1);
    animclip::DenseClip c;
    c.rate = kRate;
    c.jointCount = joints;
    dense.resize(kFrames);
    std::vector<Eigen::Vector3f> axes(joints);
    for (auto& a : axes) a = Eigen::Vector3f(u(rng), u(rng), u(rng)).normalized();
    for (u32 f = 0; f < kFrames; ++f) {
      std::vector<animclip::Joint> row(joints);
      dense[f].resize(joints);
      for (u32 j = 0; j < joints; ++j) {
        const Eigen::Quaternionf q(Eigen::AngleAxisf(0.5f * std::sin(0.1f * f + j), axes[j]));
        const Eigen::Vector3f t(std::sin(0.05f * f + j), 0.1f * j, std::cos(0.07f * f));
        const Eigen::Vector3f s(1.0f + 0.1f * std::sin(0.2f * f + j), 1.0f, 1.0f);
        dense[f][j] = {q, t, s};
        row[j] = {{q.x(), q.y(), q.z(), q.w()}, {t.x(), t.y(), t.z()}, {s.x(), s.y(), s.z()}};
      }
      c.frames.push_back(row);
    }
    animclip::ClipOptions options;
    options.chunkFrames = 15;
    options.neverOmitKeys = true;
    std::string error;
    const std::vector<uint8_t> bytes = animclip::WriteClip(c, options, &error);
    clipSize = static_cast<u32>(bytes.size());
    clip = static_cast<u8*>(::operator new[](bytes.size(), std::align_val_t{16}));
    std::memcpy(clip, bytes.data(), bytes.size());
    std::vector<animclip::SkeletonJoint> sk(joints);
    skeletonBytes = animclip::WriteSkeleton(sk, {});
    const char* fault = nullptr;
    EVE_b_AnimReadSkeleton(skeletonBytes.data(), static_cast<u32>(skeletonBytes.size()), &skeleton, &fault);
    output = static_cast<u8*>(::operator new[](EVE_kAnimBufferSize, std::align_val_t{16}));
    std::uniform_real_distribution<f32> time(0.0f, (kFrames - 1) / kRate);
    for (int i = 0; i < 1024; ++i) times.push_back(time(rng));
  }
  ~Setup() {
    ::operator delete[](clip, std::align_val_t{16});
    ::operator delete[](output, std::align_val_t{16});
  }
};

void BM_Pose(benchmark::State& state) {
  const u32 joints = static_cast<u32>(state.range(0));
  Setup s(joints);
  std::vector<DenseJoint> sampled(joints);
  bench::RunPaired(
      state, 16,
      [&](int i) {
        EVE_AnimContext ctx;
        EVE_AnimContextInit(&ctx, nullptr, 6, s.output, EVE_kAnimBufferSize, joints, 0, 8192, 0);
        const EVE_AnimLeaf leaf{s.clip, s.clipSize, 0, 0, s.times[i % s.times.size()], 0};
        EVE_AnimProcessTree(&ctx, EVE_kAnimRefLeaf, nullptr, 0, &leaf, 1, &s.skeleton, nullptr, 0, nullptr, nullptr);
        benchmark::DoNotOptimize(s.output);
      },
      [&](int i) {
        const f32 frame = std::min(s.times[i % s.times.size()] * kRate, static_cast<f32>(kFrames - 1));
        const u32 f0 = static_cast<u32>(frame), f1 = std::min(f0 + 1, kFrames - 1);
        const f32 fr = frame - static_cast<f32>(f0);
        for (u32 j = 0; j < joints; ++j) {
          const DenseJoint &a = s.dense[f0][j], &b = s.dense[f1][j];
          sampled[j].rot = a.rot.slerp(fr, b.rot);
          sampled[j].trans = a.trans + (b.trans - a.trans) * fr;
          sampled[j].scale = a.scale + (b.scale - a.scale) * fr;
        }
        benchmark::DoNotOptimize(sampled.data());
      });
  state.SetItemsProcessed(state.iterations() * joints);
}
BENCHMARK(BM_Pose)->Arg(64)->Arg(128)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunAndCompare(argc, argv,
                              {{"Compressed pose, 64 joints vs dense Eigen sampler", "BM_Pose/64", ""},
                               {"Compressed pose, 128 joints vs dense Eigen sampler", "BM_Pose/128", ""}});
}
