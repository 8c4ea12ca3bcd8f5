// The compressed pose evaluator: a clip written byte by byte from the stored
// layout, clips from the encoder against exact interpolation of their dense
// poses, blends, mirroring, the pose stack's spill, the name hash, refused
// blocks and the write-back into a skeleton's bones.

#include <xmmintrin.h>
#include <zlib.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <random>

#include "anim/anim_clip_writer.h"
#include "anim_test_support.h"
#include "modifiers/anim/eve_anim_eval.h"
#include "modifiers/anim/eve_event_tracks.h"

namespace animtest {
namespace {

// ---- Byte building for hand-written fixtures.

struct Block {
  std::vector<uint8_t> b;
  explicit Block(size_t size) : b(size, 0) {}
  void U16(size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
  void U32(size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
  void F32(size_t at, float v) { std::memcpy(&b[at], &v, 4); }
  void Bytes(size_t at, std::initializer_list<uint8_t> v) { std::copy(v.begin(), v.end(), b.begin() + at); }
};

// A 16-byte aligned copy of a block, as the loaders keep evaluator blocks.
struct Aligned {
  u8* p = nullptr;
  u32 size = 0;
  explicit Aligned(const std::vector<uint8_t>& bytes) : size(static_cast<u32>(bytes.size())) {
    p = static_cast<u8*>(::operator new[](bytes.size() + 16, std::align_val_t{16}));
    std::memcpy(p, bytes.data(), bytes.size());
  }
  ~Aligned() { ::operator delete[](p, std::align_val_t{16}); }
  Aligned(const Aligned&) = delete;
  Aligned& operator=(const Aligned&) = delete;
};

uint32_t Zcrc(const char* s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s), static_cast<uInt>(std::strlen(s)))) ^
         0xFFFFFFFFu;
}

// The evaluator skeleton of the fixture: joints "root" and "arm", one user
// channel "open" of node "hand" (clamped). Base pose: root at (5, 6, 7),
// arm at (8, 9, 10) with scale 2.
std::vector<uint8_t> FixtureSkeleton() {
  Block s(0xB0);
  s.U16(0x0C, 2);
  s.U16(0x0E, 1);
  s.U32(0x14, 0x30 - 0x14);
  s.U32(0x1C, 0x90 - 0x1C);
  s.U32(0x20, 0x98 - 0x20);
  s.U32(0x24, 0x9C - 0x24);
  s.U32(0x28, 0xA0 - 0x28);
  const float joints[2][12] = {{0, 0, 0, 1, 5, 6, 7, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 8, 9, 10, 1, 2, 2, 2, 1}};
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 12; ++i) s.F32(0x30 + 48 * j + 4 * i, joints[j][i]);
  s.U32(0x90, Zcrc("root"));
  s.U32(0x94, Zcrc("arm"));
  s.U32(0x98, Zcrc("open"));
  s.U32(0x9C, Zcrc("hand"));
  s.b[0xA0] = 1;
  return s.b;
}

// One chunk, 10 frames per second, two inner frames (chunk frames 0..3):
// a constant rotation of joint 0; joint 1's rotation keyed at frame 2 only
// (bits 01), its translation at frames 1 and 2 (bits 11); user channel 0
// without keys (bits 00). Key bits 01 11 00 -> 0x70.
std::vector<uint8_t> FixtureClip() {
  Block c(0x120);
  c.U32(0x00, 0x45413033);
  c.F32(0x08, 10.0f);
  c.U16(0x0C, 7);
  c.U16(0x12, 2);            // F: one chunk and the closing entry
  c.U16(0x16, 1);            // Cr
  c.U16(0x1E, 1);            // Ar
  c.U16(0x20, 1);            // At
  c.U16(0x24, 1);            // Au
  c.U32(0x34, 0x98 - 0x34);  // chunk table
  c.U32(0x38, 0x90 - 0x38);  // frame table
  c.U32(0x3C, 0x88 - 0x3C);  // constant rotations
  // Index tables from 0x60: Cr {0} padded to 8 entries (0x60..0x6F); Ct, Cs,
  // Cu empty; Ar {1} at 0x70, At {1} at 0x78, As empty, Au {0} at 0x80.
  c.U16(0x70, 1);
  c.U16(0x78, 1);
  c.U16(0x80, 0);
  // Constant rotation: a = b = c = 16384 (each 2.157e-5), w dropped (3).
  c.Bytes(0x88, {0x40, 0x00, 0x80, 0x01, 0x00, 0x03});
  c.U16(0x90, 0);
  c.U16(0x92, 2);  // entry 0: first frame 0, two inner frames
  c.U16(0x94, 3);
  c.U16(0x96, 0);  // closing entry
  c.U32(0x98, 0);
  c.U32(0x9C, 0xA0);  // chunk 0 at 0xA0 from the clip's start
  const size_t k = 0xA0;
  const uint16_t sizes[8] = {6, 12, 0, 4, 6, 24, 0, 0};
  for (int i = 0; i < 8; ++i) c.U16(k + 2 * i, sizes[i]);
  c.Bytes(k + 0x10, {0x40, 0x00, 0x80, 0x01, 0x00, 0x03});  // start rotation: about identity
  // start translation (0, 0, 0) at k + 0x16, start user value 0 at k + 0x22
  c.b[k + 0x26] = 0x70;                                      // key bits
  c.Bytes(k + 0x27, {0x7F, 0xFF, 0x80, 0x01, 0x00, 0x03});  // rotation key, frame 2: x = 1/sqrt2
  c.F32(k + 0x2D, 1.0f);                                     // translation key, frame 1: (1, 0, 0)
  c.F32(k + 0x39, 2.0f);                                     // translation key, frame 2: (2, 0, 0)
  // user keys would start at k + 0x48 (4-byte boundary); the end-size table
  // at the next 16-byte boundary, k + 0x50.
  c.U16(k + 0x50, 6);
  c.U16(k + 0x52, 12);
  c.Bytes(k + 0x60, {0x7F, 0xFF, 0x80, 0x01, 0x00, 0x03});  // end rotation
  c.F32(k + 0x66, 4.0f);                                     // end translation (4, 0, 0)
  c.F32(k + 0x72, 3.0f);                                     // end user value 3
  return c.b;
}

// The stored value formula, in double.
double Q(int v) { return v * std::sqrt(2.0) / 32767.0 - 1.0 / std::sqrt(2.0); }

struct Evaluation {
  alignas(16) static inline u8 buffer[EVE_kAnimBufferSize];
  EVE_AnimContext ctx;
  EVE_AnimPose pose;
  u32 refused = 0;
};

// Evaluates one leaf into a fresh context over the static buffer.
void EvaluateLeaf(Evaluation* e, const Aligned& clip, const EVE_AnimSkeleton& skeleton, f32 time) {
  ASSERT_EQ(EVE_AnimContextInit(&e->ctx, nullptr, 6, Evaluation::buffer, EVE_kAnimBufferSize, skeleton.u32_JointCount,
                                skeleton.u32_UserCount, 8192, 0),
            1u);
  const EVE_AnimLeaf leaf{clip.p, clip.size, 0, 0, time, 0};
  e->refused =
      EVE_AnimProcessTree(&e->ctx, EVE_kAnimRefLeaf, nullptr, 0, &leaf, 1, &skeleton, nullptr, 0, nullptr, nullptr);
  ASSERT_EQ(e->ctx.u32_Depth, 1u);
  EVE_AnimGetPose(&e->ctx, &e->pose, 0);
}

double QuatError(const f32* got, const Eigen::Quaterniond& want) {
  const Eigen::Vector4d g(got[0], got[1], got[2], got[3]), w(want.x(), want.y(), want.z(), want.w());
  return std::min((g - w).cwiseAbs().maxCoeff(), (g + w).cwiseAbs().maxCoeff());
}

TEST(AnimEvaluator, HandWrittenChunkDecodesToItsPoses) {
  Aligned skelBytes(FixtureSkeleton()), clipBytes(FixtureClip());
  EVE_AnimSkeleton skeleton;
  const char* fault = nullptr;
  ASSERT_EQ(EVE_b_AnimReadSkeleton(skelBytes.p, skelBytes.size, &skeleton, &fault), 1u) << fault;
  EXPECT_EQ(EVE_AnimFindJointByName(&skeleton, "arm"), 1);
  EXPECT_EQ(EVE_AnimFindJointByName(&skeleton, "leg"), -1);
  EXPECT_EQ(EVE_AnimFindUserChannelByName(&skeleton, "hand", "open"), 0);
  EXPECT_EQ(EVE_AnimFindUserChannelByName(&skeleton, "open", "hand"), -1);

  const double tiny = Q(16384);  // the stored near-zero
  const double x90 = Q(32767), w90 = std::sqrt(1 - x90 * x90 - 2 * tiny * tiny);
  const Eigen::Quaterniond start(std::sqrt(1 - 3 * tiny * tiny), tiny, tiny, tiny);
  const Eigen::Quaterniond key(w90, x90, tiny, tiny);
  struct Case {
    f32 time;
    double rotT;  // the slerp factor from start to key
    f32 trans, user;
  };
  // 0.15 s: frame 1.5: the rotation's previous key is the start (p = 0),
  // its next the key at 2 (t = 0.75); the translation between its keys at 1
  // and 2; the user channel without keys t = 1.5 / 3.
  const Case cases[] = {{-1.0f, 0.0, 0.0f, 0.0f}, {0.0f, 0.0, 0.0f, 0.0f},  {0.1f, 0.5, 1.0f, 1.0f},
                        {0.15f, 0.75, 1.5f, 1.5f}, {0.25f, 1.0, 3.0f, 2.5f}, {0.3f, 1.0, 4.0f, 3.0f},
                        {9.0f, 1.0, 4.0f, 3.0f}};
  for (const Case& c : cases) {
    Evaluation e;
    EvaluateLeaf(&e, clipBytes, skeleton, c.time);
    EXPECT_EQ(e.refused, 0u);
    const EVE_AnimJoint* j = e.pose.pst_Joints;
    EXPECT_LT(QuatError(j[0].af32_Rot, start), 2e-6) << c.time;
    EXPECT_EQ(j[0].af32_Trans[0], 5.0f);  // base pose kept where nothing is stored
    EXPECT_LT(QuatError(j[1].af32_Rot, start.slerp(c.rotT, key)), 2e-4) << c.time;
    EXPECT_FLOAT_EQ(j[1].af32_Trans[0], c.trans) << c.time;
    EXPECT_EQ(j[1].af32_Trans[1], 0.0f);
    EXPECT_EQ(j[1].af32_Trans[3], 1.0f);  // w untouched
    EXPECT_EQ(j[1].af32_Scale[0], 2.0f);
    EXPECT_FLOAT_EQ(e.pose.pf32_User[0], c.user) << c.time;
    EXPECT_EQ(*e.pose.pu32_Header, 0u);
  }
}

TEST(AnimEvaluator, BadBlocksAreRefusedAndThePoseKeepsTheBasePose) {
  Aligned skelBytes(FixtureSkeleton());
  EVE_AnimSkeleton skeleton;
  const char* fault = nullptr;
  ASSERT_EQ(EVE_b_AnimReadSkeleton(skelBytes.p, skelBytes.size, &skeleton, &fault), 1u);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    const char* fault;
  };
  const Case cases[] = {
      {"frame table past the block", [](auto& b) { b[0x38] = 0xF0; }, "clip: frame table past the block"},
      {"chunk offset past the block", [](auto& b) { b[0x9D] = 0x10; }, "clip: chunk offset past the block"},
      {"joint index above the count", [](auto& b) { b[0x70] = 2; }, "clip: joint index above the skeleton's joint count"},
      {"user index above the count", [](auto& b) { b[0x80] = 1; }, "clip: user-channel index above the skeleton's count"},
      {"more keys than the key section", [](auto& b) { b[0xC6] = 0xF0; }, ""},
      {"cut inside the chunk", [](auto& b) { b.resize(0x110); }, "clip: chunk sections past the block"},
      {"cut inside the header", [](auto& b) { b.resize(0x40); }, "clip: header cut short"},
      {"no frame entry", [](auto& b) { b[0x12] = 0; }, "clip: no frame-table entry"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = FixtureClip();
    c.edit(bytes);
    Aligned clip(bytes);
    EVE_AnimClip parsed;
    u32 badTag = 0;
    const char* why = "";
    if (EVE_b_AnimReadClip(clip.p, clip.size, &skeleton, &parsed, &why, &badTag)) {
      EXPECT_EQ(EVE_pu8_AnimCheckChunk(&parsed, 0, &why) == nullptr, *c.fault != 0) << c.name;
    }
    EXPECT_STREQ(why, c.fault) << c.name;  // "": refused while decoding
    Evaluation e;
    EvaluateLeaf(&e, clip, skeleton, 0.15f);
    EXPECT_EQ(e.refused, 1u) << c.name;
    EXPECT_EQ(e.pose.pst_Joints[1].af32_Trans[0], 8.0f) << c.name;
    EXPECT_EQ(e.pose.pst_Joints[1].af32_Rot[3], 1.0f) << c.name;
  }

  // A wrong tag on a clip that does not fit its block: the message once,
  // and the block check still refuses it (WronglyTaggedClipsAreReported-
  // OnceAndDecoded has the tag alone).
  std::vector<uint8_t> bytes = FixtureClip();
  bytes[0] = 0x34;
  bytes[0x38] = 0xF0;
  Aligned clip(bytes);
  testing::internal::CaptureStdout();
  Evaluation e;
  EvaluateLeaf(&e, clip, skeleton, 0.15f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "edgeAnim: unexpected animation tag\n");
  EXPECT_EQ(e.refused, 1u);
  EXPECT_EQ(e.pose.pst_Joints[1].af32_Trans[0], 8.0f);

  // A skeleton whose base pose lies past its block, and a joint count that
  // leaves no room for one pose on the stack.
  std::vector<uint8_t> skel = FixtureSkeleton();
  skel[0x14] = 0xA0;
  EXPECT_EQ(EVE_b_AnimReadSkeleton(skel.data(), static_cast<u32>(skel.size()), &skeleton, &fault), 0u);
  EXPECT_STREQ(fault, "evaluator skeleton: base pose past the block");
  EVE_AnimContext ctx;
  EXPECT_EQ(EVE_AnimContextInit(&ctx, nullptr, 6, Evaluation::buffer, EVE_kAnimBufferSize, 2300, 0, 8192, 0), 0u);
  EXPECT_EQ(EVE_AnimContextInit(&ctx, nullptr, 6, Evaluation::buffer, EVE_kAnimBufferSize, 2000, 0, 8192, 0), 1u);
  EXPECT_EQ(ctx.u32_Capacity, 1u);
}

// A clip with a wrong tag is reported once per evaluation and decoded
// anyway. The hand-written
// clip with other tags gives the pose of the right tag, one message each
// evaluation.
TEST(AnimEvaluator, WronglyTaggedClipsAreReportedOnceAndDecoded) {
  Aligned skelBytes(FixtureSkeleton()), right(FixtureClip());
  EVE_AnimSkeleton skeleton;
  const char* fault = nullptr;
  ASSERT_EQ(EVE_b_AnimReadSkeleton(skelBytes.p, skelBytes.size, &skeleton, &fault), 1u) << fault;
  const uint32_t tags[] = {0x45413034, 0x00000000, 0x33304145, 0xFFFFFFFF};
  for (uint32_t tag : tags) {
    for (f32 time : {0.0f, 0.15f, 0.25f, 9.0f}) {
      SCOPED_TRACE(testing::Message() << std::hex << "tag 0x" << tag << std::dec << ", time " << time);
      std::vector<uint8_t> bytes = FixtureClip();
      std::memcpy(bytes.data(), &tag, 4);
      Aligned wrong(bytes);
      EVE_AnimClip parsed;
      u32 badTag = 0;
      const char* why = nullptr;
      EXPECT_EQ(EVE_b_AnimReadClip(wrong.p, wrong.size, &skeleton, &parsed, &why, &badTag), 1u) << why;
      EXPECT_EQ(badTag, 1u);
      // The right tag's pose, copied out of the shared buffer.
      Evaluation want;
      testing::internal::CaptureStdout();
      EvaluateLeaf(&want, right, skeleton, time);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the right tag reports nothing";
      EVE_AnimJoint wantJoints[2];
      std::memcpy(wantJoints, want.pose.pst_Joints, sizeof wantJoints);
      const f32 wantUser = want.pose.pf32_User[0];
      const u32 wantHeader = *want.pose.pu32_Header;
      // Two evaluations: one message each.
      for (int round = 0; round < 2; ++round) {
        testing::internal::CaptureStdout();
        Evaluation got;
        EvaluateLeaf(&got, wrong, skeleton, time);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "edgeAnim: unexpected animation tag\n") << round;
        EXPECT_EQ(got.refused, 0u);
        EXPECT_EQ(std::memcmp(got.pose.pst_Joints, wantJoints, sizeof wantJoints), 0) << "the decoded pose";
        EXPECT_EQ(got.pose.pf32_User[0], wantUser);
        EXPECT_EQ(*got.pose.pu32_Header, wantHeader);
      }
    }
  }
}

// ---- Encoder against exact interpolation of the dense poses.

Eigen::Quaterniond AxisAngle(double angle, Eigen::Vector3d axis) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis.normalized()));
}

struct DenseCase {
  animclip::DenseClip clip;
  std::vector<uint8_t> skeleton;
};

// Six joints: 0 still, 1 turning at a steady rate (no keys needed), 2 and
// 3 wobbling (keys), 4 moving in a straight line, 5 scaling; two user
// channels, one steady, one wobbling.
DenseCase MakeDense(uint32_t frames, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  DenseCase d;
  d.clip.rate = 30;
  d.clip.jointCount = 6;
  d.clip.userCount = 2;
  const Eigen::Vector3d axes[6] = {{u(rng), u(rng), 1}, {1, u(rng), u(rng)}, {u(rng), 1, u(rng)},
                                   {u(rng), u(rng), 1}, {1, 1, u(rng)},       {u(rng), 1, 1}};
  const double phase = u(rng);
  for (uint32_t f = 0; f < frames; ++f) {
    std::vector<animclip::Joint> joints(6);
    for (int j = 0; j < 6; ++j) {
      double angle = 0.3 * j + phase;
      if (j == 1) angle += 0.05 * f;
      if (j == 2 || j == 3) angle += 0.4 * std::sin(0.3 * f + j);
      const Eigen::Quaterniond q = AxisAngle(angle, axes[j]);
      joints[j].rot[0] = float(q.x());
      joints[j].rot[1] = float(q.y());
      joints[j].rot[2] = float(q.z());
      joints[j].rot[3] = float(q.w());
      joints[j].trans[0] = float(j);
      if (j == 4) joints[j].trans[1] = 0.25f * f;
      if (j == 2) joints[j].trans[2] = float(std::cos(0.2 * f));
      if (j == 5) joints[j].scale[0] = 1.0f + 0.5f * float(std::sin(0.1 * f));
    }
    d.clip.frames.push_back(joints);
    d.clip.users.push_back({0.5f + 0.01f * f, float(std::sin(0.4 * f))});
  }
  std::vector<animclip::SkeletonJoint> sk(6);
  for (int j = 0; j < 6; ++j) sk[j].name = "j" + std::to_string(j);
  d.skeleton = animclip::WriteSkeleton(sk, {{"n", "a", 0}, {"n", "b", 0}});
  return d;
}

// The dense poses at a time: exact slerp and lerp between whole frames.
void Reference(const animclip::DenseClip& c, double time, int joint, Eigen::Quaterniond* q, Eigen::Vector3d* t,
               Eigen::Vector3d* s) {
  const double last = double(c.frames.size() - 1);
  const double frame = std::clamp(time * c.rate, 0.0, last);
  const uint32_t f0 = uint32_t(std::floor(frame)), f1 = std::min<uint32_t>(f0 + 1, uint32_t(last));
  const double fr = frame - f0;
  const animclip::Joint &a = c.frames[f0][joint], &b = c.frames[f1][joint];
  const Eigen::Quaterniond qa(a.rot[3], a.rot[0], a.rot[1], a.rot[2]), qb(b.rot[3], b.rot[0], b.rot[1], b.rot[2]);
  *q = qa.slerp(fr, qb);
  for (int i = 0; i < 3; ++i) {
    (*t)[i] = a.trans[i] + (b.trans[i] - a.trans[i]) * fr;
    (*s)[i] = a.scale[i] + (b.scale[i] - a.scale[i]) * fr;
  }
}

TEST(AnimEvaluator, EncodedClipsFollowTheirDensePoses) {
  std::mt19937 rng(11);
  for (const uint32_t chunk : {1u, 7u, 16u, 128u}) {
    const uint32_t frames = chunk == 128 ? 200 : 61;
    const DenseCase d = MakeDense(frames, rng);
    std::string error;
    animclip::ClipOptions options;
    options.chunkFrames = chunk;
    options.tolerance = 2e-5f;
    Aligned clip(animclip::WriteClip(d.clip, options, &error));
    ASSERT_GT(clip.size, 0u) << error;
    Aligned skelBytes(d.skeleton);
    EVE_AnimSkeleton skeleton;
    const char* fault = nullptr;
    ASSERT_EQ(EVE_b_AnimReadSkeleton(skelBytes.p, skelBytes.size, &skeleton, &fault), 1u) << fault;

    std::vector<double> times = {-0.5, 0.0, (frames - 1) / 30.0, 100.0};
    for (uint32_t f = 0; f + 1 < frames; f += chunk + 1) times.push_back(f / 30.0);  // chunk starts
    std::uniform_real_distribution<double> anyTime(0, (frames - 1) / 30.0);
    for (int i = 0; i < 40; ++i) times.push_back(anyTime(rng));
    for (const double time : times) {
      Evaluation e;
      EvaluateLeaf(&e, clip, skeleton, f32(time));
      ASSERT_EQ(e.refused, 0u);
      for (int j = 0; j < 6; ++j) {
        Eigen::Quaterniond q;
        Eigen::Vector3d t, s;
        Reference(d.clip, time, j, &q, &t, &s);
        const EVE_AnimJoint& got = e.pose.pst_Joints[j];
        // 15-bit components (half a step is 2.2e-5 each); the fast slerp's
        // plain blend between close keys is not normalised (checked apart).
        const double norm = std::sqrt(got.af32_Rot[0] * got.af32_Rot[0] + got.af32_Rot[1] * got.af32_Rot[1] +
                                      got.af32_Rot[2] * got.af32_Rot[2] + got.af32_Rot[3] * got.af32_Rot[3]);
        EXPECT_NEAR(norm, 1.0, 3e-3);
        const f32 unit[4] = {f32(got.af32_Rot[0] / norm), f32(got.af32_Rot[1] / norm), f32(got.af32_Rot[2] / norm),
                             f32(got.af32_Rot[3] / norm)};
        EXPECT_LT(QuatError(unit, q), 2e-4) << "chunk " << chunk << " time " << time << " joint " << j;
        for (int i = 0; i < 3; ++i) {
          EXPECT_NEAR(got.af32_Trans[i], t[i], 1e-4) << "chunk " << chunk << " time " << time << " joint " << j;
          EXPECT_NEAR(got.af32_Scale[i], s[i], 1e-4) << "chunk " << chunk << " time " << time << " joint " << j;
        }
        EXPECT_EQ(got.af32_Scale[3], 1.0f);
      }
      const double frame = std::clamp(time * 30.0, 0.0, double(frames - 1));
      const uint32_t f0 = uint32_t(frame), f1 = std::min(f0 + 1, frames - 1);
      for (int u = 0; u < 2; ++u) {
        const double a = d.clip.users[f0][u], b = d.clip.users[f1][u];
        EXPECT_NEAR(e.pose.pf32_User[u], a + (b - a) * (frame - f0), 1e-4) << time;
      }
    }
  }
}

TEST(AnimEvaluator, QuaternionPiecesMatchTheirDefinitions) {
  // Opposite quaternions count as the same rotation.
  const f32 a[4] = {0.6f, 0, 0, 0.8f}, minusA[4] = {-0.6f, 0, 0, -0.8f};
  f32 out[4];
  EVE_AnimFastSlerp(minusA, a, 0.3f, out);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], a[i]);
  // Far apart: the approximated slerp against the exact one.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < 200; ++i) {
    const Eigen::Quaterniond p = Eigen::Quaterniond::UnitRandom(), q = Eigen::Quaterniond::UnitRandom();
    const double t = (u(rng) + 1) / 2;
    const f32 fp[4] = {f32(p.x()), f32(p.y()), f32(p.z()), f32(p.w())}, fq[4] = {f32(q.x()), f32(q.y()), f32(q.z()), f32(q.w())};
    if (std::fabs(p.dot(q)) > 0.99) continue;
    EVE_AnimFastSlerp(fp, fq, f32(t), out);
    EXPECT_LT(QuatError(out, p.slerp(t, q)), 2e-6);
    EVE_AnimSlerp(fp, fq, f32(t), out);
    EXPECT_LT(QuatError(out, p.slerp(t, q)), 2e-6);
    // Hamilton product.
    EVE_AnimQuatMul(fp, fq, out);
    EXPECT_LT(QuatError(out, p * q), 1e-6);
  }
  // Masks.
  u64 hi, lo;
  EVE_AnimTopBitsMask(0, &hi, &lo);
  EXPECT_EQ(hi | lo, 0u);
  EVE_AnimTopBitsMask(70, &hi, &lo);
  EXPECT_EQ(hi, ~0ull);
  EXPECT_EQ(lo, 0xFC00000000000000ull);
  EVE_AnimTopBitsMask(128, &hi, &lo);
  EXPECT_EQ(hi & lo, ~0ull);
}

// Packed rotations decoded and blended in runs give the bits of decoding
// and blending them one at a time, over runs of every length up to nine
// (each lane remainder) and pairs chosen to take both of the blend's ways:
// random words, every omitted component, equal and opposite rotations, dots
// about 0.99 on both sides, and the largest and smallest packed values.
TEST(AnimEvaluator, RotationsBlendedInRunsMatchOneAtATime) {
  std::mt19937 rng(161);
  std::vector<std::array<u8, 6>> words;
  for (int i = 0; i < 40; ++i) {
    std::array<u8, 6> w;
    for (u8& b : w) b = static_cast<u8>(rng());
    words.push_back(w);
  }
  for (u8 omitted = 0; omitted < 4; ++omitted) {
    words.push_back({0x40, 0x00, 0x80, 0x01, 0x00, static_cast<u8>(0x00 | omitted)});
    words.push_back({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, static_cast<u8>(0xFC | omitted)});
    words.push_back({0x00, 0x00, 0x00, 0x00, 0x00, omitted});
  }
  // A rotation and slight turns of it (dots near 0.99), and its opposite.
  const std::array<u8, 6> base = {0x41, 0x20, 0x81, 0x40, 0x90, 0x02};
  for (u32 step : {1u, 40u, 90u, 140u, 200u, 300u}) {
    std::array<u8, 6> w = base;
    const u32 a = ((u32{w[0]} << 8) | w[1]) + step;
    w[0] = static_cast<u8>((a >> 8) & 0x7F);
    w[1] = static_cast<u8>(a);
    words.push_back(w);
  }
  std::vector<const u8*> prev, next;
  std::vector<f32> t;
  std::uniform_real_distribution<f32> u(0.0f, 1.0f);
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = 0; j < words.size(); j += 3) {
      prev.push_back(words[i].data());
      next.push_back(words[(i + j) % words.size()].data());
      t.push_back(j % 5 == 0 ? 0.0f : j % 5 == 1 ? 1.0f : u(rng));
    }
  }
  const size_t total = prev.size();
  std::vector<std::array<f32, 4>> want(total);
  for (size_t i = 0; i < total; ++i) {
    f32 a[4], b[4];
    EVE_AnimDecodeQuat(prev[i], a);
    EVE_AnimDecodeQuat(next[i], b);
    EVE_AnimFastSlerp(a, b, t[i], want[i].data());
  }
  for (u32 run = 1; run <= 9; ++run) {
    std::vector<std::array<f32, 4>> got(total, {-7.0f, -7.0f, -7.0f, -7.0f});
    std::vector<f32*> out(total);
    for (size_t i = 0; i < total; ++i) out[i] = got[i].data();
    for (size_t first = 0; first < total; first += run) {
      const u32 count = static_cast<u32>(std::min<size_t>(run, total - first));
      EVE_AnimBlendPackedQuats(&prev[first], &next[first], &t[first], &out[first], count);
    }
    for (size_t i = 0; i < total; ++i)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(std::memcmp(&got[i][c], &want[i][c], 4), 0) << "run " << run << " pair " << i << " component " << c;
  }
}

TEST(AnimEvaluator, NameHashIsTheUncomplementedCrc) {
  for (const char* s : {"", "a", "Bip01 L Forearm", "a much longer joint name with spaces"})
    EXPECT_EQ(EVE_AnimNameHash(s), Zcrc(s)) << s;
  EXPECT_EQ(EVE_AnimNameHash(""), 0xFFFFFFFFu);
  EXPECT_EQ(EVE_AnimNameHash(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(EVE_AnimNameHash("a"), animclip::NameHash("a"));
}

// ---- Blends, mirroring and the pose stack.

EVE_AnimJoint JointOf(Eigen::Quaterniond q, Eigen::Vector4d t, Eigen::Vector4d s) {
  return {{f32(q.x()), f32(q.y()), f32(q.z()), f32(q.w())},
          {f32(t[0]), f32(t[1]), f32(t[2]), f32(t[3])},
          {f32(s[0]), f32(s[1]), f32(s[2]), f32(s[3])}};
}

TEST(AnimEvaluator, BlendOperationsFollowTheirFormulas) {
  const Eigen::Quaterniond qa = AxisAngle(0.4, {1, 0, 0}), qb = AxisAngle(0.9, {0, 1, 1});
  const EVE_AnimJoint A = JointOf(qa, {1, 2, 3, 1}, {1, 2, 4, 1}), B = JointOf(qb, {4, 6, 8, 0}, {2, 2, 2, 1});
  const u8 flags[1] = {2};  // user channel 0 combines by max/min
  EVE_AnimSkeleton skeleton;
  skeleton.u32_JointCount = 1;
  skeleton.u32_UserCount = 1;
  skeleton.pu8_UserFlags = flags;
  struct Case {
    u16 op;
    u8 wA, wB;  // 0: the pose carries no weights (255 everywhere)
    f32 alpha;
  };
  const Case cases[] = {{0, 0, 0, 0.25f},   {0, 255, 51, 0.5f}, {0, 51, 204, 0.5f}, {0, 1, 0, 0.5f},
                        {1, 0, 0, 0.5f},    {2, 0, 0, 0.5f},    {3, 0, 102, 0.7f},  {4, 0, 0, 0.7f},
                        {5, 0, 0, 0.7f},    {6, 0, 0, 1.0f}};
  for (const Case& c : cases) {
    Evaluation e;
    ASSERT_EQ(EVE_AnimContextInit(&e.ctx, nullptr, 6, Evaluation::buffer, EVE_kAnimBufferSize, 1, 1, 8192, 0), 1u);
    EVE_AnimPose lower, upper;
    EVE_AnimPushPose(&e.ctx, &lower);
    lower.pst_Joints[0] = A;
    lower.pf32_User[0] = 0.25f;
    *lower.pu32_Header = c.wA != 0 && c.wA != 1 ? 3 : 0;
    lower.pu8_JointWeights[0] = lower.pu8_UserWeights[0] = c.wA;
    EVE_AnimPushPose(&e.ctx, &upper);
    upper.pst_Joints[0] = B;
    upper.pf32_User[0] = 0.75f;
    *upper.pu32_Header = c.wB != 0 ? 3 : 0;
    upper.pu8_JointWeights[0] = upper.pu8_UserWeights[0] = c.wB;
    if (c.wA == 1) {  // a weighted lower pose whose weight is 0
      *lower.pu32_Header = 3;
      lower.pu8_JointWeights[0] = lower.pu8_UserWeights[0] = 0;
    }
    const EVE_AnimBranch branch{c.op, 0, 0, 0, 0, c.alpha, 0};
    EVE_AnimBlendPoses(&e.ctx, &branch, &skeleton);
    ASSERT_EQ(e.ctx.u32_Depth, 1u);
    EVE_AnimPose r;
    EVE_AnimGetPose(&e.ctx, &r, 0);
    EXPECT_EQ(*r.pu32_Header, 3u);
    const bool swap = c.op == 2 || c.op == 4 || c.op == 6;
    const EVE_AnimJoint& a = swap ? B : A;
    const EVE_AnimJoint& b = swap ? A : B;
    const Eigen::Quaterniond qA = swap ? qb : qa, qB = swap ? qa : qb;
    const double wA = c.wA == 1 ? 0 : (c.wA == 0 ? 255 : c.wA), wB = c.wB == 0 ? 255 : c.wB;
    const double sA = swap ? wB : wA, sB = swap ? wA : wB;
    const double fA = sA / 255, fB = sB / 255;
    const EVE_AnimJoint& got = r.pst_Joints[0];
    const double userA = swap ? 0.75 : 0.25, userB = swap ? 0.25 : 0.75;
    if (c.op == 0) {
      if (sA == 0) {
        EXPECT_EQ(std::memcmp(&got, &b, sizeof got), 0);
        EXPECT_EQ(r.pu8_JointWeights[0], sB);
        continue;
      }
      const double t = fB <= fA ? fB / fA * c.alpha : (fB - fA + fA * c.alpha) / fB;
      EXPECT_LT(QuatError(got.af32_Rot, qA.slerp(t, qB)), 2e-6) << c.op;
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(got.af32_Trans[i], a.af32_Trans[i] + (b.af32_Trans[i] - a.af32_Trans[i]) * t, 1e-5);
        EXPECT_NEAR(got.af32_Scale[i], a.af32_Scale[i] + (b.af32_Scale[i] - a.af32_Scale[i]) * t, 1e-5);
      }
      EXPECT_EQ(r.pu8_JointWeights[0], u8(((1 - t) * fA + t * fB) * 255 + 0.5));
      EXPECT_NEAR(r.pf32_User[0], userA + (userB - userA) * t, 1e-6);
      continue;
    }
    const u32 mode = EVE_AnimBlendMode(c.op);
    const bool subtract = mode == 0x11;
    const double w = mode != 0 ? 1.0 : fB * c.alpha;
    const Eigen::Quaterniond target = subtract ? qB.conjugate() * qA : qA * qB;
    EXPECT_LT(QuatError(got.af32_Rot, qA.slerp(w, target)), 2e-6) << c.op;
    const double sign = subtract ? -1 : 1;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(got.af32_Trans[i], a.af32_Trans[i] + sign * b.af32_Trans[i] * w, 1e-5) << c.op;
      const double scaled = subtract ? a.af32_Scale[i] / b.af32_Scale[i] : a.af32_Scale[i] * b.af32_Scale[i];
      EXPECT_NEAR(got.af32_Scale[i], a.af32_Scale[i] + (scaled - a.af32_Scale[i]) * w, 1e-5) << c.op;
    }
    EXPECT_EQ(r.pu8_JointWeights[0], std::min(sA + sB, 255.0));
    EXPECT_EQ(r.pf32_User[0], subtract ? std::min(userA, userB) : std::max(userA, userB)) << c.op;
  }
}

TEST(AnimEvaluator, MirrorCodesSwapThroughTheirFields) {
  EVE_AnimJoint joints[2] = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 1}}, {{-1, -2, -3, -4}, {-5, -6, -7, -8}, {2, 2, 2, 1}}};
  EVE_AnimPose pose{joints, nullptr, nullptr, nullptr, nullptr};
  // rot x <- -x, trans x <- -x, rot y <- y, trans y <- z, rot z <- -w,
  // trans z <- y, rot w <- x.
  const EVE_AnimMirrorEntry entry{0, 1, 0x8812B100u};
  EVE_AnimMirror(&pose, &entry, 1);
  const f32 rotA[4] = {1, -2, 4, -1}, transA[4] = {5, -7, -6, 8};
  const f32 rotB[4] = {-1, 2, -4, 1}, transB[4] = {-5, 7, 6, -8};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(joints[0].af32_Rot[i], rotA[i]) << i;
    EXPECT_EQ(joints[0].af32_Trans[i], transA[i]) << i;
    EXPECT_EQ(joints[1].af32_Rot[i], rotB[i]) << i;
    EXPECT_EQ(joints[1].af32_Trans[i], transB[i]) << i;
  }
  EXPECT_EQ(joints[0].af32_Scale[0], 9.0f);  // scales stay with their joints
}

TEST(AnimEvaluator, FlatteningIsPostOrderAndStopsWhenFull) {
  EVE_AnimLeaf leaves[3] = {};
  leaves[1].u16_Flags = 1;
  // branch 0 = (leaf 0, branch 1), branch 1 = (leaf 1, leaf 2), mirrored.
  const EVE_AnimBranch branches[2] = {{0, 0x8000, 0x4001, 0, 0, 0.5f, 0}, {1, 0x8001, 0x8002, 1, 0, 0.5f, 0}};
  EVE_AnimCommand list[10];
  ASSERT_EQ(EVE_AnimFlattenTree(list, 10, 0x4000, branches, 2, leaves, 3), 7u);
  const std::pair<u32, const void*> want[] = {{2, &leaves[0]}, {2, &leaves[1]}, {4, &leaves[1]}, {2, &leaves[2]},
                                              {3, &branches[1]}, {4, &branches[1]}, {3, &branches[0]}, {0, nullptr}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(list[i].u32_Code, want[i].first) << i;
    EXPECT_EQ(list[i].p_Node, want[i].second) << i;
  }
  ASSERT_EQ(EVE_AnimFlattenTree(list, 4, 0x4000, branches, 2, leaves, 3), 3u);
  EXPECT_EQ(list[3].u32_Code, 0u);
}

TEST(AnimEvaluator, DeepTreesSpillThePoseStackAndRestoreIt) {
  // A right-deep chain of interpolations over nine clips of different
  // constant translations: the stack holds nine poses at once.
  std::vector<Aligned*> clips;
  std::vector<animclip::SkeletonJoint> sk(1);
  sk[0].name = "only";
  Aligned skelBytes(animclip::WriteSkeleton(sk, {}));
  EVE_AnimSkeleton skeleton;
  const char* fault = nullptr;
  ASSERT_EQ(EVE_b_AnimReadSkeleton(skelBytes.p, skelBytes.size, &skeleton, &fault), 1u);
  constexpr int kLeaves = 9;
  std::vector<EVE_AnimLeaf> leaves(kLeaves);
  for (int i = 0; i < kLeaves; ++i) {
    animclip::DenseClip c;
    c.jointCount = 1;
    c.frames.assign(2, std::vector<animclip::Joint>(1));
    for (auto& f : c.frames) f[0].trans[0] = float(1 << i);
    std::string error;
    clips.push_back(new Aligned(animclip::WriteClip(c, {}, &error)));
    leaves[i] = {clips.back()->p, clips.back()->size, 0, 0, 0.0f, 0};
  }
  std::vector<EVE_AnimBranch> branches(kLeaves - 1);
  for (int i = 0; i < kLeaves - 1; ++i)
    branches[i] = {0, u16(0x8000 | i), u16(i + 2 < kLeaves ? 0x4000 | (i + 1) : 0x8000 | (i + 1)), 0, 0, 0.5f, 0};
  // Exact: x = sum of 2^i / 2^(i+1) ... with the last two leaves halved alike.
  double want = 0;
  for (int i = 0; i < kLeaves; ++i) want += double(1 << i) / std::pow(2.0, std::min(i + 1, kLeaves - 1));

  alignas(16) static u8 spill[0x4000];
  EVE_AnimPoseCache cache;
  EVE_AnimClearPoseCache(&cache);
  EVE_AnimSetPoseCache(&cache, 0, spill, sizeof spill);
  // A buffer of three poses (pose size 240) after the staging areas.
  EVE_AnimContext ctx;
  const u32 staging = 3 * (16 + 256);
  ASSERT_EQ(EVE_AnimContextInit(&ctx, &cache, 0, Evaluation::buffer, staging + 3 * 240, 1, 0, 1, 0), 1u);
  ASSERT_EQ(ctx.u32_PoseSize, 240u);
  ASSERT_EQ(ctx.u32_Capacity, 3u);
  EVE_AnimProcessTree(&ctx, 0x4000, branches.data(), u32(branches.size()), leaves.data(), kLeaves, &skeleton, nullptr,
                      0, nullptr, nullptr);
  ASSERT_EQ(ctx.u32_Depth, 1u);
  EVE_AnimPose r;
  EVE_AnimGetPose(&ctx, &r, 0);
  EXPECT_NEAR(r.pst_Joints[0].af32_Trans[0], want, 1e-4);

  // Without a spill area the oldest poses are overwritten: the result
  // differs.
  ASSERT_EQ(EVE_AnimContextInit(&ctx, nullptr, 6, Evaluation::buffer, staging + 3 * 240, 1, 0, 1, 0), 1u);
  EVE_AnimProcessTree(&ctx, 0x4000, branches.data(), u32(branches.size()), leaves.data(), kLeaves, &skeleton, nullptr,
                      0, nullptr, nullptr);
  EVE_AnimGetPose(&ctx, &r, 0);
  EXPECT_GT(std::fabs(r.pst_Joints[0].af32_Trans[0] - want), 0.5);
  for (Aligned* a : clips) delete a;
}

// ---- Write-back into a skeleton.

using AnimEvaluatorBones = AnimTest;

TEST_F(AnimEvaluatorBones, BonesWithinThePlayLevelTakeThePose) {
  OBJ* owner = Obj({0, 0, 0});
  OBJ* modelRoot = Obj({0, 0, 0});
  OBJ* modelA = Obj({0, 0, 1}, modelRoot);
  OBJ* modelB = Obj({0, 1, 1}, modelA);
  // Levels of detail 0, 1 and 3.
  std::vector<SKL_tt_BoneModel> bones = {{modelRoot, SKL_kBoneDefault, 0, 0, SKL_kNoSymmetric},
                                         {modelA, SKL_kBoneDefault, 1, 1, SKL_kNoSymmetric},
                                         {modelB, SKL_kBoneDefault, 3, 2, SKL_kNoSymmetric}};
  SKL* skl = MakeSkeleton(owner, Model(bones));
  ASSERT_EQ(skl->u32_GetBoneCount(), 3u);
  OBJ* root = skl->po_GetBoneObjByRank(0);
  OBJ* a = skl->po_GetBoneObjByRank(1);
  OBJ* b = skl->po_GetBoneObjByRank(2);
  // Three joints, each turned 90 degrees about z and moved to (j, 2j, 3j).
  std::vector<animclip::SkeletonJoint> sk(3);
  animclip::DenseClip c;
  c.rate = 10;
  c.jointCount = 3;
  c.frames.assign(2, std::vector<animclip::Joint>(3));
  for (auto& f : c.frames)
    for (int j = 0; j < 3; ++j) {
      f[j].rot[2] = f[j].rot[3] = 0.70710677f;
      f[j].trans[0] = float(j);
      f[j].trans[1] = float(2 * j);
      f[j].trans[2] = float(3 * j);
      f[j].scale[1] = 2.0f;
    }
  std::string error;
  const std::vector<uint8_t> clip = animclip::WriteClip(c, {}, &error);
  const std::vector<uint8_t> skel = animclip::WriteSkeleton(sk, {});
  skl->mpst_Model->pu8_Evaluator.reset(static_cast<u8*>(::operator new[](skel.size(), std::align_val_t{16})));
  std::memcpy(skl->mpst_Model->pu8_Evaluator.get(), skel.data(), skel.size());
  skl->mpst_Model->u32_EvaluatorSize = u32(skel.size());
  Aligned clipBytes(clip);

  // The track player's hand-off goes to the evaluator.
  void (*const installed)(EVE_tt_ListTracks*, SKL*, f32) = EVE::mpfn_EvaluatePose;
  EVE_AnimInstallEvaluator();
  ASSERT_NE(EVE::mpfn_EvaluatePose, nullptr);
  EVE_tt_ListTracks list{};
  list.p_Evaluator = clipBytes.p;
  list.u32_EvaluatorSize = clipBytes.size;

  const u32 activate = SKL::mb_ActivateLOD;
  const MTH_tt_TrMatrix rootBefore = *root->pt_GetMatrixLocal();
  for (const u32 lod : {1u, 0u}) {
    SKL::mb_ActivateLOD = lod;
    skl->mu32_PlayLevel = 2;
    for (OBJ* o : {a, b}) {
      MTH_tt_TrMatrix m = *o->pt_GetMatrixLocal();
      MTH_TrMatrixSetIdentity(&m);
      o->SetLocalMatrix(&m);
    }
    EVE::mpfn_EvaluatePose(&list, skl, 0.05f);
    EXPECT_EQ(std::memcmp(root->pt_GetMatrixLocal(), &rootBefore, sizeof rootBefore), 0);  // the root is the player's
    const MTH_tt_TrMatrix* ma = a->pt_GetMatrixLocal();
    EXPECT_NEAR(ma->t_Rotation.m01, 1.0f, 1e-4);  // x turns to y (row form)
    EXPECT_NEAR(ma->t_Rotation.m10, -1.0f, 1e-4);
    EXPECT_EQ(ma->t_Translation.y, 2.0f);
    EXPECT_TRUE(MTH_b_TrMatrixHasScale(ma));
    EXPECT_NEAR(ma->t_Scaled.m10, -2.0f, 1e-4);
    EXPECT_NE(a->mu32_Status & OBJ_kStatusMatrixStale, 0u);
    // Bone b (LOD 3) is above the play level 2 while levels of detail are on.
    EXPECT_EQ(b->pt_GetMatrixLocal()->t_Translation.y, lod ? 0.0f : 4.0f) << lod;
  }
  SKL::mb_ActivateLOD = activate;
  EVE::mpfn_EvaluatePose = installed;
  skl->Destroy(1, 0);
}

TEST(AnimEvaluator, FlushToZeroIsRestored) {
  const u32 before = EVE_AnimSetFlushToZero(1);
  EXPECT_EQ(EVE_AnimSetFlushToZero(before), 1u);
  EXPECT_EQ(_MM_GET_FLUSH_ZERO_MODE() == _MM_FLUSH_ZERO_ON, before == 1u);
}

}  // namespace
}  // namespace animtest
