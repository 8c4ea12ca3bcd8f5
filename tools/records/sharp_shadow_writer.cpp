/*
 * Appends the version and then the leading entries of the words array: version 4 stores 1 + 2 + 2
 * = 5 words, 24 bytes in all.
 */
#include "records/sharp_shadow_writer.h"

#include "records/record_writer.h"

namespace rec {

std::vector<uint8_t> WriteSharpShadow(const SharpShadowRecord& r) {
  std::vector<uint8_t> b;
  AppendU32(b, r.version);
  uint32_t words = 1;
  if (r.version >= 2) words += 2;
  if (r.version >= 4) words += 2;
  if (r.version >= 5) words += 1;
  for (uint32_t i = 0; i < words; ++i) AppendU32(b, r.words[i]);
  return b;
}

}  // namespace rec
