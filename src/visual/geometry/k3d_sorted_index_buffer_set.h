#pragma once

// An index-buffer set whose triangles are sorted back to front at every
// draw: it keeps all indices in memory and writes each draw's order into
// the vertex-buffer manager's shared index buffer. Elements whose
// sub-material the current pass draws as blended (a common render-mask bit
// of 0x1208) are sorted by decreasing distance of their triangles from the
// camera; the others are copied in their stored order. Which elements are
// blended, the camera and the mesh's points belong to the display, which
// installs the sort (K3D_gpfn_SortIndexBufferSet) when it is made; without
// a display a draw writes nothing.

#include <vector>

#include "visual/geometry/k3d_vertex_buffer.h"

class K3D_SortedIndexBufferSet : public K3D_IndexBufferSet {
 public:
  explicit K3D_SortedIndexBufferSet(u32 elements);
  ~K3D_SortedIndexBufferSet() override = default;

  // Zeroed element records and starts.
  void SetElementNb(u32 count) override;
  // The base record; the element's start in the memory copy is its first
  // index.
  void SetIBElementParam(u32 index, const K3D_IndexBufferElementParam& param) override;
  // Room for count indices; buffer `index` becomes a record without device
  // buffer of its own.
  void AddIndexBuffer(u32 index, u32 count, u32 indexSize, u32 topology, u32 dynamic) override;
  // Copies the indices (as many as the room made) and records the vertex
  // count of the first index buffer.
  void FillIndexBuffer(u32 index, const u16* indices, u32 vertexCount) override;
  // Writes the draw's order into the shared index buffer (through the
  // display's sort); each element's first index becomes its place there.
  void SortIndexBuffers() override;

  // Element `index` starts at `start` in the memory copy (the whole stored
  // first index; the element's own 16-bit field may not hold it).
  void SetElementStart(u32 index, u32 start) {
    if (index < mo_ElementStarts.size()) mo_ElementStarts[index] = start;
  }

  const std::vector<u16>& o_GetIndices() const { return mo_Indices; }
  const std::vector<u32>& o_GetElementStarts() const { return mo_ElementStarts; }
  u32 u32_GetIndexCount() const { return mu32_IndexCount; }
  // Key records the sort reuses from draw to draw.
  std::vector<u8>& o_SortBlock() { return mo_SortBlock; }

 private:
  std::vector<u16> mo_Indices;
  u32 mu32_IndexCount = 0;
  std::vector<u32> mo_ElementStarts;
  std::vector<u8> mo_SortBlock;
};

// The display's sort of one set for the current draw; null until a display
// is made.
extern void (*K3D_gpfn_SortIndexBufferSet)(K3D_SortedIndexBufferSet& set);
