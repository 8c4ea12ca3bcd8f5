// Writer of the stored mesh list: an ignored word, the capacity, the active
// count, then one record per listed instance (three rows of four floats,
// the colour, three values). The active count written is the given one, so
// that a test can ask for more instances than the records it lists.
#pragma once

#include <cstdint>
#include <vector>

namespace rec {

struct MeshListInstanceRecord {
  float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  uint32_t colour = 0xFFFFFFFFu;
  float values[3] = {1, 0, 0};
};

struct MeshListRecord {
  uint32_t word = 0;
  uint32_t capacity = 0;
  uint32_t activeCount = 0;
  std::vector<MeshListInstanceRecord> instances;
};

class MeshListWriter {
 public:
  static std::vector<uint8_t> Write(const MeshListRecord& record);
};

}  // namespace rec
