/*
 * Appends vertex buffers, index buffers and index-buffer sets to a caller's byte vector, with the
 * version choosing the optional fields. A set writes its counts first, then its elements through
 * AppendElement, then either its own sorted indices or whole index-buffer records through
 * AppendIndexBuffer. The Write functions wrap the Append ones with a fresh vector.
 */
#include "records/vbib_writer.h"

#include "records/record_writer.h"

namespace rec {

namespace {

constexpr uint32_t kMarker = 0xC0DE0000u;

// Version 2 gives 0xC0DE0002, while any negative version gives a plain 0. The callers' signed
// version tests then leave out the optional fields as well.
void AppendHeader(std::vector<uint8_t>& out, int32_t version) {
  AppendU32(out, version < 0 ? 0u : kMarker + static_cast<uint32_t>(version));
}

void AppendElement(std::vector<uint8_t>& out, const IndexSetElement& e, uint32_t version, bool sorted) {
  AppendU32(out, e.indexCount);
  AppendU32(out, e.firstIndex);
  // Sorted sets carry this word and the next in every version; plain sets gain them one version at
  // a time.
  if (sorted || version >= 1) AppendU32(out, e.ignored);
  if (sorted || version >= 2) AppendU32(out, static_cast<uint32_t>(e.elementWord));
  if (version < 3) return;
  // The vector holds single values, so its length must be even: six values are counted as 3 pairs.
  AppendU32(out, static_cast<uint32_t>(e.pairs.size() / 2));
  for (uint16_t p : e.pairs) {
    if (version >= 4)
      AppendU16(out, p);
    else
      AppendU32(out, p);
  }
}

}  // namespace

void AppendStaticVB(std::vector<uint8_t>& out, const StaticVBRecord& record) {
  AppendHeader(out, record.version);
  AppendU32(out, static_cast<uint32_t>(record.data.size()));
  if (record.version >= 1)
    for (int i = 0; i < 3; ++i) AppendU32(out, record.extra[i]);
  if (record.version >= 2) AppendU32(out, record.extra[3]);
  out.insert(out.end(), record.data.begin(), record.data.end());
}

std::vector<uint8_t> WriteStaticVB(const StaticVBRecord& record) {
  std::vector<uint8_t> out;
  AppendStaticVB(out, record);
  return out;
}

void AppendIndexBuffer(std::vector<uint8_t>& out, const IndexBufferRecord& record) {
  AppendHeader(out, record.version);
  AppendU32(out, static_cast<uint32_t>(record.indices.size()));
  AppendU32(out, record.indexSize);
  if (record.version >= 1) AppendU32(out, record.topology);
  AppendU32(out, record.vertexCount);
  // Any index size other than 4 stores 16 bits, keeping only the low half: 0x12345 becomes 0x2345.
  for (uint32_t index : record.indices) {
    if (record.indexSize == 4)
      AppendU32(out, index);
    else
      AppendU16(out, static_cast<uint16_t>(index));
  }
}

void AppendIndexBufferSet(std::vector<uint8_t>& out, const IndexBufferSetRecord& record) {
  // The kind sits above the 12 version bits: kind 1, version 5 gives 0x1005.
  AppendU32(out, (record.version & 0xFFF) | (record.kind & 0xF) << 12);
  const bool sorted = record.kind == 1;
  AppendU32(out, static_cast<uint32_t>(record.elements.size()));
  // Only kind 1 takes the sorted layout, which leaves out topology and buffers; every other kind
  // is laid out as kind 0.
  if (sorted) {
    AppendU32(out, static_cast<uint32_t>(record.sortedIndices.size()));
    if (record.version >= 5) AppendU32(out, record.vertexCount);
  } else {
    AppendU32(out, static_cast<uint32_t>(record.buffers.size()));
    AppendU32(out, record.topology);
  }
  for (const IndexSetElement& e : record.elements) AppendElement(out, e, record.version, sorted);
  if (sorted) {
    for (uint16_t index : record.sortedIndices) AppendU16(out, index);
    return;
  }
  for (const IndexBufferRecord& b : record.buffers) AppendIndexBuffer(out, b);
}

std::vector<uint8_t> WriteIndexBufferSet(const IndexBufferSetRecord& record) {
  std::vector<uint8_t> out;
  AppendIndexBufferSet(out, record);
  return out;
}

}  // namespace rec
