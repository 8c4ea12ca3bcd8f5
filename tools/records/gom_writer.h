// Writers of the geometry-modifier records stored in mesh chunks, each
// beginning with its u32 type id; AppendModifier adds one to a mesh record
// (the mesh writer writes the list end after them).
//
// Placeholder kinds: 1 and 7 store nothing after the id; 11 stores a u32, a
// u8, a u32, a f32 and three f32 (25 bytes), all dropped by the reader.
//
// Skin (type 2), version v:
//   u32 v; u32 flag word; u8 (mode 1); u8 bones per vertex; u16 list count N;
//   N x {u16 bone number, u16 weight count n, 16 f32 bone reference matrix,
//        n x {f32 weight, u16 vertex}} (the first stored list is the
//        reader's last);
//   v <= 7: v >= 6 a f32 stitch tolerance; v = 7 four f32 (stitch
//        tolerance twice, weight threshold, merge tolerance);
//   v >= 8: v >= 9 three shadow-bias bytes; u8 level count m (4 levels are
//        stored before version 10 whatever the byte says); m x {f32 stitch
//        tolerance, f32 weight threshold, f32 merge tolerance, u32 flag
//        word, f32 distance};
//   u32 (mode 1); u32 matrix count k; k x 64 bytes (mode 1).
//
// Morph (type 3), version v:
//   u32 v; u32 flag word; u32 point count; u32 target count T;
//   v <= 1: u32 retired combination count R;
//   T targets: v >= 3 a u32 (mode 3); v >= 1 u32 kind; a combination: six
//        u32 sub-targets, six f32 factors, 64-byte name (mode 3); a plain
//        target: u32 entry count n, 64-byte name (mode 3), n u32 point
//        indices, n offsets (three f32);
//   R retired records: f32, 64-byte name (mode 3), four times {six u32,
//        six u32, f32, u32 (mode 1)}.
//
// Sinus (type 0), version v:
//   u32 v; u32 flag word; f32 speed x, amplitude x, frequency x (v = 0 ends
//   here); f32 speed, amplitude, frequency of y then z; f32 phase x, y, z;
//   v >= 2: per axis u32 amplitude, frequency, speed curve keys (and v >= 4
//   a displacement curve key); v >= 3: u8 colour source.
//
// Spring (type 5), version v: u32 v; u32 flag word; u32 iteration count;
//   v > 2: u32 zone group, include mask, exclude mask; gravity, wind
//   direction (three f32 each); f32 spring damping, spring stiffness,
//   damping, wind amplitude, inertia; v >= 1: f32 shape stiffness; v > 1: a
//   u32 the reader skips; u32 weight count n, n f32 weights; u32 spring
//   count, each {u32 point a, u32 point b, f32 rest length}.
//
// Lattice (type 6), version v: u32 v; u32 flag word; v >= 1: u32 nx, ny,
//   nz; box maximum, box minimum (three f32 each); nx ny nz control points
//   (three f32) in (i ny + j) nz + k order.
//
// Fur (type 10): u32 version; u32 flag word; u32 maximum shells; f32 shell
//   length; two f32; f32 near distance; f32 far distance.
//
// Recompute normals (4), vertices (8), vertex gizmos (9): the type id only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/mesh_writer.h"
#include "records/record_writer.h"

namespace rec {

struct SkinWeight {
  float weight;
  uint16_t vertex;
};

struct SkinList {
  uint16_t bone = 0;
  Mat44 reference = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<SkinWeight> weights;
};

struct SkinLevel {
  float stitchTolerance = 0.25f;
  float weightThreshold = 0.0f;
  float mergeTolerance = 0.0f;
  uint32_t flags = 0x10002;
  float distance = 0.0f;
};

struct SkinRecord {
  uint32_t version = 10;
  uint32_t flags = 0x10002;
  uint8_t bonesPerVertex = 3;
  std::vector<SkinList> lists;  // in stored order
  // Versions 6 and 7.
  float stitchTolerance = 0.25f;
  float weightThreshold = 0.0f;
  float mergeTolerance = 0.0f;
  // From version 8 (the bias bytes from 9; the level count byte is written
  // as given, and before version 10 four levels follow whatever it says).
  uint8_t shadowBias[3] = {1, 1, 1};
  uint8_t levelCount = 1;
  std::vector<SkinLevel> levels;
  uint32_t matrixCount = 0;  // blocks of 64 zero bytes
};

struct MorphTarget {
  uint32_t kind = 0;  // 0 plain
  std::vector<uint32_t> indices;
  std::vector<Vec3> offsets;
  uint32_t subTargets[6] = {};
  float factors[6] = {};
  std::string name;
};

struct MorphRecord {
  uint32_t version = 3;
  uint32_t flags = 0;
  uint32_t pointCount = 0;
  std::vector<MorphTarget> targets;
  uint32_t retiredCount = 0;  // versions 0 and 1: zero-filled retired records
};

struct SinusRecord {
  uint32_t version = 4;
  uint32_t flags = 0x10000;
  Vec3 speed = {1, 1, 1};
  Vec3 amplitude = {1, 1, 1};
  Vec3 frequency = {1, 1, 1};
  Vec3 phase = {0, 0, 0};
  // Per axis: amplitude, frequency, speed and displacement curve keys.
  uint32_t curves[3][4] = {};
  uint8_t colorSource = 0;
};

struct SpringLink {
  uint32_t a = 0;
  uint32_t b = 0;
  float rest = 1.0f;
};

struct SpringRecord {
  uint32_t version = 3;
  uint32_t flags = 0x10000;
  uint32_t iterations = 1;
  // Version 3.
  uint32_t zoneGroup = 0;
  uint32_t zoneInclude = 0xFFFFFFFF;
  uint32_t zoneExclude = 0;
  Vec3 gravity = {0, 0, -1};
  Vec3 wind = {0, 0, 0};
  float springDamping = 4.0f;
  float springStiffness = 0.6f;
  float damping = 0.04f;
  float windAmplitude = 1.0f;
  float inertia = 1.0f;
  float shapeStiffness = 50.0f;  // from version 1
  uint32_t skipped = 0;          // from version 2
  std::vector<float> weights;    // written as given (one per mesh point to load)
  std::vector<SpringLink> springs;
};

struct LatticeRecord {
  uint32_t version = 1;
  uint32_t flags = 0;
  uint32_t size[3] = {3, 3, 3};
  Vec3 max = {5, 5, 5};
  Vec3 min = {0, 0, 0};
  std::vector<Vec3> points;  // written as given (not checked against the size)
};

struct FurRecord {
  uint32_t version = 0;
  uint32_t flags = 0;
  uint32_t maxShells = 10;
  float shellLength = 3.5f;
  float spare[2] = {0, 0};
  float nearDistance = 0;
  float farDistance = 0;
};

// Each with its type id; `variant` as the mesh writer's (1 the bigfile
// entry; 2 and 3 leave out fields of modes 1 and 3 as stated above).
std::vector<uint8_t> WritePlaceholderModifier(uint32_t typeId);
std::vector<uint8_t> WriteSkinModifier(const SkinRecord& skin, uint32_t variant = 1);
std::vector<uint8_t> WriteMorphModifier(const MorphRecord& morph, uint32_t variant = 1);
std::vector<uint8_t> WriteSinusModifier(const SinusRecord& sinus);
std::vector<uint8_t> WriteSpringModifier(const SpringRecord& spring);
std::vector<uint8_t> WriteLatticeModifier(const LatticeRecord& lattice);
std::vector<uint8_t> WriteFurModifier(const FurRecord& fur);
// Kinds 4, 8 and 9: the id alone.
std::vector<uint8_t> WriteBodilessModifier(uint32_t typeId);

// Appends a written record to the mesh's modifier list.
void AppendModifier(MeshRecord& mesh, const std::vector<uint8_t>& record);

}  // namespace rec
