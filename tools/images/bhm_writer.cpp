/*
 * Builds BHM value images in memory. The float and integer writers start a body with its zeroed
 * block, append the samples low byte first and pass it to WriteRaw, which puts the 20-byte header
 * in front.
 */
#include "bhm_writer.h"

#include <cstring>

namespace bhm {

std::vector<uint8_t> WriteRaw(char letter, char digit, uint16_t width, uint16_t height,
                              const std::vector<uint8_t>& body) {
  // The zero fill supplies the unused header bytes, so just bytes 2 to 7 are set below.
  std::vector<uint8_t> out(20 + body.size(), 0);
  out[2] = static_cast<uint8_t>(letter);
  out[3] = static_cast<uint8_t>(digit);
  out[4] = static_cast<uint8_t>(width);
  out[5] = static_cast<uint8_t>(width >> 8);
  out[6] = static_cast<uint8_t>(height);
  out[7] = static_cast<uint8_t>(height >> 8);
  if (!body.empty()) std::memcpy(out.data() + 20, body.data(), body.size());
  return out;
}

std::vector<uint8_t> WriteFloat(uint16_t width, uint16_t height, const std::vector<float>& values) {
  std::vector<uint8_t> body(12, 0);
  for (float v : values) {
    uint32_t bits;
    // Copies the bit pattern, not the value: 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
    std::memcpy(&bits, &v, 4);
    for (int k = 0; k < 4; ++k) body.push_back(static_cast<uint8_t>(bits >> (8 * k)));
  }
  return WriteRaw('F', '4', width, height, body);
}

std::vector<uint8_t> WriteInt16(uint16_t width, uint16_t height, const std::vector<int16_t>& values) {
  std::vector<uint8_t> body(6, 0);
  for (int16_t v : values) {
    const uint16_t u = static_cast<uint16_t>(v);
    body.push_back(static_cast<uint8_t>(u));
    body.push_back(static_cast<uint8_t>(u >> 8));
  }
  return WriteRaw('I', '2', width, height, body);
}

}  // namespace bhm
