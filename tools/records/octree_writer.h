// Writers of the mesh chunk's octree records (they go into
// rec::MeshRecord::octree and oldOctree):
// - from version 32: the root box (two vec3), then per node its corner bytes
//   (min x, y, z, max x, y, z), its u16 code (bits 0-1 the son code, 0 for a
//   leaf; bits 2-15 the first son or a leaf's entry count) and, for a leaf,
//   its entries (u16 element, u16 triangle count, the u16 triangles). The
//   node count is the chunk's u16 before the record. A leaf's code is
//   written as given (a test may make it disagree with its entries).
// - before version 32: an i32 node count M; M nodes of an i32 entry count,
//   two vec3 and the entries (u16 element, u16 count, u16 triangles); then
//   the tree's words as given.
#pragma once

#include <cstdint>
#include <vector>

namespace rec {

struct OctreeEntryRecord {
  uint16_t element = 0;
  std::vector<uint16_t> triangles;
};

struct OctreeNodeRecord {
  uint8_t min[3] = {0, 0, 0};
  uint8_t max[3] = {255, 255, 255};
  uint16_t code = 0;
  std::vector<OctreeEntryRecord> entries;  // written for leaves (code bits 0-1 clear)
};

struct OctreeRecord {
  float rootMin[3] = {};
  float rootMax[3] = {};
  std::vector<OctreeNodeRecord> nodes;
};

struct OldOctreeNodeRecord {
  int32_t entryCount = 0;  // as stored; the entries below are written whatever it says
  float box[6] = {};
  std::vector<OctreeEntryRecord> entries;
};

struct OldOctreeRecord {
  int32_t nodeCount = 0;  // as stored; nothing else is written when it is 0 or less
  std::vector<OldOctreeNodeRecord> nodes;
  // The tree: u32 value, u32 tag; tag 1 is followed by a subtree and a new
  // tag, a tag 2 by a subtree and one u32. Written as given.
  std::vector<uint32_t> treeWords;
};

std::vector<uint8_t> WriteOctree(const OctreeRecord& record);
std::vector<uint8_t> WriteOldOctree(const OldOctreeRecord& record);

}  // namespace rec
