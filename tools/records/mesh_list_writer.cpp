/*
 * Flattens a mesh list into little-endian bytes: a 12-byte header, then 64 bytes per listed
 * instance, so a list of one instance gives 76 bytes.
 */
#include "records/mesh_list_writer.h"

#include "records/record_writer.h"

namespace rec {

std::vector<uint8_t> MeshListWriter::Write(const MeshListRecord& r) {
  std::vector<uint8_t> b;
  AppendU32(b, r.word);
  AppendU32(b, r.capacity);
  AppendU32(b, r.activeCount);
  for (const MeshListInstanceRecord& i : r.instances) {
    for (const auto& row : i.rows)
      for (float v : row) AppendF32(b, v);
    AppendU32(b, i.colour);
    for (float v : i.values) AppendF32(b, v);
  }
  return b;
}

}  // namespace rec
