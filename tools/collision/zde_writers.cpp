/*
 * Turns plain value structs into flat binary records by appending each field to the caller's
 * writer in stored order. The data version is written early and then gates later fields, so the
 * same struct gives records of different lengths. The constraint record takes its variable part
 * from a word count computed by kind and version.
 */
#include "collision/zde_writers.h"

#include <cstring>

namespace coltool {

void WriteZde(rec::Writer& w, const ZdeValues& v) {
  w.U32(v.control).U16(v.version).U16(19);
  if (v.version >= 1) w.U32(v.spaceMask);
  w.U8(v.shape).U8(v.flags);
  if (v.version >= 4) w.U8(v.initFlags);
  w.U32(v.custom);
  if (v.version >= 3) w.U32(0);  // reserved
  // A version-1 record reads shapes 2 and 3 as oriented boxes.
  const bool box = v.shape == 1 || v.shape == 2 || (v.version == 1 && v.shape == 3);
  // Any other shape stores no geometry, so the network word directly follows the fields above.
  // Shape 3 is such a case at version 4, but not at version 1.
  if (v.shape == 0)
    w.F32(v.radius).Vector3(v.centre).U32(0);
  else if (box)
    w.Vector3(v.min).Vector3(v.max).Vector3(v.centre).U32(0);
  w.U32(v.network);
}

// Copies the bit pattern without converting the value: 1.0f gives 0x3F800000.
uint32_t Bits(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, 4);
  return u;
}

// Kind 1 sums to 76 words; kind 8 gives 8 words at version 13 and 11 from version 14.
uint32_t ConBlockWords(uint32_t kind, uint16_t version) {
  switch (kind) {
    case 0:
    case 6: return 2;
    case 1: return 6 + 20 + 6 * 4 + 16 + 6 + 1 + 3;
    case 2: return version >= 13 ? 5 : 2;
    case 8: return (version >= 14 ? 8 : 5) + 3;
    case 9: return 3 + 12 + 1 + 1;
    default: return 0;
  }
}

void WriteCon(rec::Writer& w, const ConValues& v) {
  w.U32(v.control).U16(v.version).U16(26);
  w.U32(v.value).U32(v.kind).U32(v.descriptorValue).U16(v.flags).U16(v.second);
  w.U32(v.keyA).U32(v.keyB).Vector3(v.first).Vector3(v.secondVector);
  if (v.kind == 1 || v.kind == 2 || v.kind == 8 || v.kind == 9) w.U16(v.head[0]).U16(v.head[1]);
  const uint32_t count = ConBlockWords(v.kind, v.version);
  // The loop runs to the layout's count, not the vector's size, so the end values keep their
  // offset whatever the caller supplied.
  for (uint32_t i = 0; i < count; ++i) w.U32(i < v.words.size() ? v.words[i] : 0);
  w.F32(v.end[0]).F32(v.end[1]).U32(0);
}

void WriteRope(rec::Writer& w, const RopeValues& v) {
  w.U32(v.control).U16(v.version).U16(v.type);
  w.F32(v.gravity).F32(v.damping).U32(v.perSpan).F32(v.segment).Vector3(v.attach);
  w.U32(v.iterations).U32(v.connection).F32(v.mass).U32(v.useMasses).U32(v.ownerDynamics);
}

}  // namespace coltool
