// Writers of the compressed animation blocks: an animation clip made from
// dense per-frame poses, and the evaluator skeleton (base pose, joint and
// user-channel name hashes, user-channel flags).
//
// The clip keeps it simple: a channel that never changes is stored once as
// a constant; every other channel is animated, and in each chunk it either
// has a key at every inner frame or none at all (when the straight blend
// from the chunk's start to its end value reproduces the inner frames).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace animclip {

struct Joint {
  float rot[4] = {0, 0, 0, 1};  // x, y, z, w (unit)
  float trans[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
};

// Dense poses: frames[f] holds every joint at frame f, users[f] every user
// channel.
struct DenseClip {
  float rate = 30.0f;  // frames per second
  uint16_t word = 0;   // the word the player copies into its leaf
  uint32_t jointCount = 0;
  uint32_t userCount = 0;
  std::vector<std::vector<Joint>> frames;
  std::vector<std::vector<float>> users;
};

struct ClipOptions {
  uint32_t chunkFrames = 16;    // inner frames per chunk (1 .. 128)
  float tolerance = 1e-5f;      // constant and straight-blend detection
  bool neverOmitKeys = false;   // every animated channel keys every inner frame
};

// The clip's bytes, or an empty vector with error set.
std::vector<uint8_t> WriteClip(const DenseClip& clip, const ClipOptions& options, std::string* error);

struct SkeletonJoint {
  std::string name;
  Joint pose;
  float transW = 1.0f;  // translation w of the base pose
};
struct UserChannel {
  std::string node, name;
  uint8_t flags = 0;  // bit 0 clamp to 0..1, bit 1 max/min in additive blends
};
std::vector<uint8_t> WriteSkeleton(const std::vector<SkeletonJoint>& joints, const std::vector<UserChannel>& users);

// The name hash the evaluator uses: the reflected CRC-32 register after the
// bytes, started at all ones, not complemented at the end.
uint32_t NameHash(const std::string& name);

// Packs a unit quaternion into its 6 stored bytes (largest component
// dropped, made positive).
void PackQuat(const float q[4], uint8_t out[6]);

}  // namespace animclip
