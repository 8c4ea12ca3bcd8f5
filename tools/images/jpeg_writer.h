// JPEG fixtures written straight through libjpeg: grey, RGB and CMYK streams
// with chosen settings.
#pragma once

#include <cstdint>
#include <vector>

namespace jpegw {

struct Options {
  int components = 3;   // 1 grey, 3 RGB, 4 CMYK
  int quality = 90;
  bool optimize = true;  // optimised Huffman tables
  bool fastDct = false;  // the fast integer DCT instead of the accurate one
};

// Pixels top row first, `components` bytes a pixel. Empty on a library error.
std::vector<uint8_t> Write(const uint8_t* pixels, uint32_t width, uint32_t height, const Options& options);

}  // namespace jpegw
