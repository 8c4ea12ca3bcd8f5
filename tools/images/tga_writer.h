// TGA writer: uncompressed and run-length images, true colour, grey and
// colour-mapped, for fixtures.
//
// File layout (little-endian): an 18-byte header
//   0 ID length, 1 colour-map type (1 when a map is written), 2 image type,
//   3-4 first map index (0), 5-6 map length, 7 map entry size in bits,
//   8-9 x origin, 10-11 y origin (0), 12-13 width, 14-15 height,
//   16 pixel depth in bits, 17 image descriptor (bits 0-3 alpha bits, bit 5
//   set when the first stored row is the top row),
// then the ID field, the colour map and the pixel data. Image types: 1
// colour-mapped, 2 true colour, 3 grey; 9, 10, 11 their run-length forms,
// where the pixels are packets: a byte b with count (b & 0x7F) + 1, bit 7
// set for one pixel repeated, clear for that many literal pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tga {

struct Image {
  uint8_t type = 2;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t depth = 24;  // bits per pixel
  // Rows from the top of the picture down, depth / 8 bytes a pixel, each
  // pixel in the file's byte order (blue, green, red, alpha for true colour).
  std::vector<uint8_t> pixels;
  uint8_t mapEntryBits = 0;  // 0: no colour map
  std::vector<uint8_t> colourMap;  // the entries as stored
  bool topFirst = false;  // store the top row first (descriptor bit 5)
  uint8_t alphaBits = 0;
  std::string id;
};

// The file. Run-length types are encoded row by row: runs of two or more
// equal pixels become run packets, the rest literal packets.
std::vector<uint8_t> Write(const Image& image);

// Run-length packets of `count` pixels of `pixelBytes` bytes.
std::vector<uint8_t> EncodeRunLength(const uint8_t* pixels, size_t count, size_t pixelBytes);

// Offset of the pixel data in a file written from `image`.
size_t PixelDataOffset(const Image& image);

}  // namespace tga
