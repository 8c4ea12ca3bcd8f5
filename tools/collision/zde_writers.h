// Writers of the detection-zone record ".zde" (data versions 0 to 4), the
// constraint record ".con" (kinds 0 to 9) and the 48-byte rope record: the
// common header and the fields in stored order.
#pragma once

#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace coltool {

struct ZdeValues {
  uint32_t control = 0xF;
  uint16_t version = 4;
  uint32_t spaceMask = 0x2;  // version >= 1
  uint8_t shape = 1;         // 0 sphere, 1 oriented box, 2 axis-aligned box; others store no geometry
  uint8_t flags = 1;
  uint8_t initFlags = 1;  // version >= 4
  uint32_t custom = 0;
  float radius = 1.0f;  // sphere
  rec::Vec3 min = {-1, -1, -1}, max = {1, 1, 1};
  rec::Vec3 centre = {0, 0, 0};
  uint32_t network = 0;
};
void WriteZde(rec::Writer& w, const ZdeValues& v);

// The kind's block is laid out from `head` (kinds 1, 2, 8 and 9 start with
// two u16) and `words`, the block's 32-bit values in stream order (floats
// given by their bits, see Bits): missing words are written as 0, extra
// ones dropped. The count follows the kind and the version gates (kind 2:
// three more from version 13; kind 8: three more from version 14).
struct ConValues {
  uint32_t control = 0xF;
  uint16_t version = 14;
  uint32_t value = 0;
  uint32_t kind = 0;
  uint32_t descriptorValue = 0;
  uint16_t flags = 0;
  uint16_t second = 0;
  uint32_t keyA = 0, keyB = 0;
  rec::Vec3 first = {0, 0, 0}, secondVector = {0, 0, 0};
  uint16_t head[2] = {0, 0};
  std::vector<uint32_t> words;
  float end[2] = {0, 0};
};
// The 32-bit words of the kind's block after its two u16 (0 for a kind
// above 9).
uint32_t ConBlockWords(uint32_t kind, uint16_t version);
uint32_t Bits(float f);
void WriteCon(rec::Writer& w, const ConValues& v);

struct RopeValues {
  uint32_t control = 0xF;
  uint16_t version = 0;
  uint16_t type = 19;  // the header's type word (an engine type the registry holds)
  float gravity = 10.0f;
  float damping = 0.97f;
  uint32_t perSpan = 10;
  float segment = 0.05f;
  rec::Vec3 attach = {0, 0, 0.4f};
  uint32_t iterations = 3;
  uint32_t connection = 0;
  float mass = 1.0f;
  uint32_t useMasses = 1;
  uint32_t ownerDynamics = 0;
};
void WriteRope(rec::Writer& w, const RopeValues& v);

}  // namespace coltool
