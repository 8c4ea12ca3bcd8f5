// The compressed pose evaluator: a whole pose of a 64- and a 128-joint
// skeleton at random times, from a clip with a key on every frame, against
// a naive sampler of the same dense keyframes written with Eigen (find the
// two frames, blend rotations, translations and scales). The sampler blends
// rotations by the evaluator's own rule: the shorter way round, a plain
// (unnormalised) blend of the components where the two quaternions' dot
// exceeds 0.99 and Eigen's slerp otherwise (the clip's joints turn at most
// 0.05 radians a frame: every blend here is the plain one).
//
// Before timing, both sides' poses at all the benchmark's times are
// compared: rotations within 1e-4 a component, up to the sign (the clip
// packs a quaternion into 6 bytes, steps of 4.3e-5 a component, and
// interpolates with approximated acos and sin), translations and scales
// within 1e-5 (the clip keeps them as floats). A difference prints "answers
// differ", gives no ratio and fails the program.

#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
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

// Our side: the pose at a time, evaluated into the setup's output buffer;
// its joints.
const EVE_AnimJoint* EvaluateOurs(const Setup& s, u32 joints, f32 time) {
  EVE_AnimContext ctx;
  EVE_AnimContextInit(&ctx, nullptr, 6, s.output, EVE_kAnimBufferSize, joints, 0, 8192, 0);
  const EVE_AnimLeaf leaf{s.clip, s.clipSize, 0, 0, time, 0};
  EVE_AnimProcessTree(&ctx, EVE_kAnimRefLeaf, nullptr, 0, &leaf, 1, &s.skeleton, nullptr, 0, nullptr, nullptr);
  EVE_AnimPose pose;
  EVE_AnimGetPose(&ctx, &pose, 0);
  return pose.pst_Joints;
}

// The evaluator's rotation blend in Eigen: from a towards b the shorter way
// round, plain blend of the components above a dot of 0.99, slerp below.
Eigen::Quaternionf BlendRotation(const Eigen::Quaternionf& a, const Eigen::Quaternionf& b, f32 t) {
  Eigen::Quaternionf from = a;
  f32 dot = a.dot(b);
  if (!(dot > 0.0f)) {
    from.coeffs() = -a.coeffs();
    dot = -dot;
  }
  if (dot > 0.99f) {
    Eigen::Quaternionf r;
    r.coeffs() = from.coeffs() + t * (b.coeffs() - from.coeffs());
    return r;
  }
  return from.slerp(t, b);
}

// The peer: the pose at a time, sampled from the dense keyframes.
void SampleDense(const Setup& s, u32 joints, f32 time, std::vector<DenseJoint>* sampled) {
  const f32 frame = std::min(time * kRate, static_cast<f32>(kFrames - 1));
  const u32 f0 = static_cast<u32>(frame), f1 = std::min(f0 + 1, kFrames - 1);
  const f32 fr = frame - static_cast<f32>(f0);
  for (u32 j = 0; j < joints; ++j) {
    const DenseJoint &a = s.dense[f0][j], &b = s.dense[f1][j];
    DenseJoint& out = (*sampled)[j];
    out.rot = BlendRotation(a.rot, b.rot, fr);
    out.trans = a.trans + (b.trans - a.trans) * fr;
    out.scale = a.scale + (b.scale - a.scale) * fr;
  }
}

constexpr f32 kRotationTolerance = 1e-4f;
constexpr f32 kVectorTolerance = 1e-5f;

// Both sides' poses at every time of the setup, compared; false (reported)
// at the first difference beyond the tolerances.
bool b_SamePoses(const Setup& s, u32 joints) {
  std::vector<DenseJoint> sampled(joints);
  f32 largestRot = 0.0f, largestVector = 0.0f;
  for (const f32 time : s.times) {
    const EVE_AnimJoint* ours = EvaluateOurs(s, joints, time);
    SampleDense(s, joints, time, &sampled);
    for (u32 j = 0; j < joints; ++j) {
      const Eigen::Map<const Eigen::Vector4f> rot(ours[j].af32_Rot);
      const Eigen::Map<const Eigen::Vector3f> trans(ours[j].af32_Trans), scale(ours[j].af32_Scale);
      const Eigen::Vector4f peer = sampled[j].rot.coeffs();
      const f32 rotDiff = std::min((rot - peer).cwiseAbs().maxCoeff(), (rot + peer).cwiseAbs().maxCoeff());
      const f32 transDiff = (trans - sampled[j].trans).cwiseAbs().maxCoeff();
      const f32 scaleDiff = (scale - sampled[j].scale).cwiseAbs().maxCoeff();
      if (!(rotDiff <= kRotationTolerance && transDiff <= kVectorTolerance && scaleDiff <= kVectorTolerance)) {
        bench::ReportDifferentAnswers(
            "%u joints at time %g, joint %u: rotation %g, translation %g, scale %g apart", joints,
            static_cast<double>(time), j, static_cast<double>(rotDiff), static_cast<double>(transDiff),
            static_cast<double>(scaleDiff));
        return false;
      }
      largestRot = std::max(largestRot, rotDiff);
      largestVector = std::max({largestVector, transDiff, scaleDiff});
    }
  }
  std::printf("%u joints: poses alike at %zu times, rotations at most %g apart, translations and scales %g\n", joints,
              s.times.size(), static_cast<double>(largestRot), static_cast<double>(largestVector));
  return true;
}

// A skeleton's setup, made and checked the first time its size runs.
struct CheckedSetup {
  Setup setup;
  bool same;
  explicit CheckedSetup(u32 joints) : setup(joints), same(b_SamePoses(setup, joints)) {}
};

void BM_Pose(benchmark::State& state) {
  const u32 joints = static_cast<u32>(state.range(0));
  static std::map<u32, std::unique_ptr<CheckedSetup>> setups;
  std::unique_ptr<CheckedSetup>& checked = setups[joints];
  if (checked == nullptr) checked = std::make_unique<CheckedSetup>(joints);
  const Setup& s = checked->setup;
  if (!checked->same) {
    state.SkipWithError("answers differ");
    return;
  }
  std::vector<DenseJoint> sampled(joints);
  bench::RunPaired(
      state, 16,
      [&](int i) { benchmark::DoNotOptimize(EvaluateOurs(s, joints, s.times[i % s.times.size()])); },
      [&](int i) {
        SampleDense(s, joints, s.times[i % s.times.size()], &sampled);
        benchmark::DoNotOptimize(sampled.data());
      });
  state.SetItemsProcessed(state.iterations() * joints);
}
BENCHMARK(BM_Pose)->Arg(64)->Arg(128)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  const std::string answers = "the same poses (rotations within 1e-4 up to sign, the rest within 1e-5)";
  return bench::RunAndCompare(
      argc, argv,
      {{"Compressed pose, 64 joints vs dense Eigen sampler (same blend rule)", "BM_Pose/64", "", answers},
       {"Compressed pose, 128 joints vs dense Eigen sampler (same blend rule)", "BM_Pose/128", "", answers}});
}
