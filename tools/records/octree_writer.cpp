/*
 * Turns octree records into the byte blocks that WriteMesh copies unchanged. Both forms share one
 * entry layout, but the old form starts with its node count while the newer one leaves it to the
 * caller.
 */
#include "records/octree_writer.h"

#include "records/record_writer.h"

namespace rec {

namespace {

void OctEntries(std::vector<uint8_t>& b, const std::vector<OctreeEntryRecord>& entries) {
  for (const OctreeEntryRecord& e : entries) {
    AppendU16(b, e.element);
    AppendU16(b, static_cast<uint16_t>(e.triangles.size()));
    for (uint16_t t : e.triangles) AppendU16(b, t);
  }
}

}  // namespace

std::vector<uint8_t> WriteOctree(const OctreeRecord& r) {
  std::vector<uint8_t> b;
  for (float f : r.rootMin) AppendF32(b, f);
  for (float f : r.rootMax) AppendF32(b, f);
  for (const OctreeNodeRecord& n : r.nodes) {
    b.insert(b.end(), n.min, n.min + 3);
    b.insert(b.end(), n.max, n.max + 3);
    AppendU16(b, n.code);
    // Entries of a node with sons are dropped; code 8 (binary 1000) marks a leaf with a stored
    // count of 2.
    if ((n.code & 3u) == 0) OctEntries(b, n.entries);
  }
  return b;
}

std::vector<uint8_t> WriteOldOctree(const OldOctreeRecord& r) {
  std::vector<uint8_t> b;
  AppendU32(b, static_cast<uint32_t>(r.nodeCount));
  if (r.nodeCount <= 0) return b;
  for (const OldOctreeNodeRecord& n : r.nodes) {
    AppendU32(b, static_cast<uint32_t>(n.entryCount));
    for (float f : n.box) AppendF32(b, f);
    OctEntries(b, n.entries);
  }
  for (uint32_t w : r.treeWords) AppendU32(b, w);
  return b;
}

}  // namespace rec
