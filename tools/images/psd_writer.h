// PSD writer: a small subset of the format (one flattened image, no layers),
// for fixtures.
//
// All numbers big-endian. The file is
//   header, 26 bytes: "8BPS", version (1), 6 reserved zero bytes, channels
//     (16 bits), height, width (32 bits), depth (16 bits: 1, 8, 16), colour
//     mode (16 bits: 0 bitmap, 1 grey, 2 indexed, 3 RGB, 4 CMYK,
//     7 multichannel, 8 duotone, 9 Lab);
//   colour-mode data: 32-bit length, data (indexed: 768 bytes, all reds,
//     all greens, all blues);
//   image resources: 32-bit section length, then blocks "8BIM", 16-bit id,
//     name (length byte and bytes, padded to an even total), 32-bit data size,
//     data padded to an even size;
//   layer and mask information: 32-bit length, data;
//   image data: 16-bit compression (0 raw, 1 PackBits), then the planes one
//     channel after the other, rows top first, each row a whole number of
//     bytes (1-bit rows padded, most significant bit first; 16-bit samples
//     big-endian). PackBits data starts with a 16-bit byte count for every
//     row of every channel, then each row packed on its own: a byte n below
//     128 followed by n + 1 literal bytes, or n above 128 followed by one byte
//     repeated 257 - n times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace psd {

struct Resource {
  uint16_t id = 0;
  std::string name;
  std::vector<uint8_t> data;
};

struct Image {
  uint16_t version = 1;
  uint16_t channels = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t depth = 8;
  uint16_t mode = 3;
  std::vector<uint8_t> colourModeData;
  std::vector<Resource> resources;
  std::vector<uint8_t> resourceTail;  // bytes added at the end of the resource section as they are
  std::vector<uint8_t> layerData;
  uint16_t compression = 0;
  // One plane per channel: width x height samples, rows top first (0 or 1 at
  // depth 1, bytes at depth 8, 16-bit values at depth 16).
  std::vector<std::vector<uint16_t>> planes;
};

// Where the sections of a written file start.
struct Layout {
  size_t colourModeData = 0;  // its length word
  size_t resources = 0;       // the section length word
  size_t layers = 0;          // the length word
  size_t imageData = 0;       // the compression word
};

std::vector<uint8_t> Write(const Image& image, Layout* layout = nullptr);

// PackBits packets of one row.
std::vector<uint8_t> PackBits(const uint8_t* bytes, size_t count);

// The 768 bytes of an indexed image's colour-mode data from 256 entries of
// red, green, blue.
std::vector<uint8_t> IndexedColourData(const std::vector<uint8_t>& rgbEntries);

}  // namespace psd
