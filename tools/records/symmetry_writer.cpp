/*
 * Appends the enabled word and the plane height, 8 bytes in all.
 */
#include "records/symmetry_writer.h"

#include "records/record_writer.h"

namespace rec {

std::vector<uint8_t> WriteSymmetry(const SymmetryRecord& r) {
  std::vector<uint8_t> b;
  AppendU32(b, r.enabled);
  AppendF32(b, r.planeHeight);
  return b;
}

}  // namespace rec
