// Writers of the vertex and index records stored inside mesh chunks: the
// static vertex buffer, the index buffer and the index-buffer set (plain
// kind 0 and sorted kind 1). The mesh writer appends these after its own
// fields.
//
// Static vertex buffer: u32 header (0xC0DE0000 + version; version -1 writes
//   a bare older word 0), u32 byte length, three u32 from version 1, one
//   more u32 from version 2, the vertex bytes.
// Index buffer: u32 header, u32 index count, u32 index size (2 or 4), u32
//   topology from version 1, u32 vertex count, the indices.
// Index-buffer set: u32 header = version | kind << 12, then
//   kind 0: u32 element count, u32 buffer count, u32 topology; per element
//     u32 index count, u32 first index, u32 ignored (v >= 1), i32 element
//     word (v >= 2), u32 pair count and the pairs (v >= 3: u32 each before
//     v 4, u16 each from v 4); then the index-buffer records;
//   kind 1: u32 element count, u32 index count, u32 vertex count (v >= 5);
//     per element u32 index count, u32 first index, u32 ignored, i32
//     element word, pairs as kind 0 (v >= 3); then one u16 per index.
#pragma once

#include <cstdint>
#include <vector>

namespace rec {

struct StaticVBRecord {
  int32_t version = 2;                 // -1: an older record without version
  uint32_t extra[4] = {};              // the ignored words
  std::vector<uint8_t> data;
};

struct IndexBufferRecord {
  int32_t version = 1;
  uint32_t indexSize = 2;
  uint32_t topology = 0;
  uint32_t vertexCount = 0;
  std::vector<uint32_t> indices;
};

struct IndexSetElement {
  uint32_t indexCount = 0;
  uint32_t firstIndex = 0;
  uint32_t ignored = 0;
  int32_t elementWord = -1;
  std::vector<uint16_t> pairs;  // two values a pair
};

struct IndexBufferSetRecord {
  uint32_t version = 4;
  uint32_t kind = 0;
  uint32_t topology = 0;                  // kind 0
  std::vector<IndexSetElement> elements;
  std::vector<IndexBufferRecord> buffers;  // kind 0
  uint32_t vertexCount = 0;               // kind 1, version 5 on
  std::vector<uint16_t> sortedIndices;    // kind 1
};

std::vector<uint8_t> WriteStaticVB(const StaticVBRecord& record);
void AppendStaticVB(std::vector<uint8_t>& out, const StaticVBRecord& record);
void AppendIndexBuffer(std::vector<uint8_t>& out, const IndexBufferRecord& record);
std::vector<uint8_t> WriteIndexBufferSet(const IndexBufferSetRecord& record);
void AppendIndexBufferSet(std::vector<uint8_t>& out, const IndexBufferSetRecord& record);

}  // namespace rec
