// BHM writer: raw value images (height fields), for fixtures.
//
// A 20-byte header: bytes 0-1 unused (0), byte 2 the sample letter ('F' float,
// 'I' integer), byte 3 the bytes per sample as one ASCII digit, bytes 4-5
// width and 6-7 height (little-endian), bytes 8-19 unused (0). Float files
// ('F', '4') then hold a 12-byte block and width x height little-endian
// 32-bit floats; integer files ('I', '2') a 6-byte block and width x height
// little-endian signed 16-bit values.
#pragma once

#include <cstdint>
#include <vector>

namespace bhm {

std::vector<uint8_t> WriteFloat(uint16_t width, uint16_t height, const std::vector<float>& values);
std::vector<uint8_t> WriteInt16(uint16_t width, uint16_t height, const std::vector<int16_t>& values);
// Any letter and digit, then `body` as it is (block and samples).
std::vector<uint8_t> WriteRaw(char letter, char digit, uint16_t width, uint16_t height,
                              const std::vector<uint8_t>& body);

}  // namespace bhm
