// Packing images into stored textures: reading PNG, TGA and JPEG files into
// 8-bit RGBA pixels, building the mip chain, encoding levels in an engine
// format (A8R8G8B8, DXT1, DXT3, DXT5, A8, L8) and writing the texture and
// texture-data entries (texture_writer.h) that ztex puts into a bigfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ztex {

// 8-bit red, green, blue, alpha per pixel, the top row first.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// Reads a PNG, a TGA (true colour, 24 or 32 bits, plain or run-length) or
// a JPEG, told apart by their first bytes; false with the reason otherwise.
bool ReadImage(const std::string& path, Image* out, std::string* error);
bool ReadImageBytes(const std::vector<uint8_t>& bytes, Image* out, std::string* error);

// Level l of the chain halves level l - 1 (at least 1 x 1) by averaging
// 2 x 2 blocks; `levels` levels from the image itself.
std::vector<Image> MipChain(const Image& image, uint32_t levels);

// The stored bytes of a level in an engine format: 0 (blue, green, red,
// alpha bytes), 9/10/11 (DXT1/3/5 blocks of 4 x 4 texels, a side below 4
// counting one block), 17 (alpha), 18 (luminance: the red byte). Empty for
// any other format.
std::vector<uint8_t> EncodeLevel(const Image& image, uint8_t format);

struct PackOptions {
  uint8_t format = 0;
  uint32_t levels = 0;  // 0: the full chain
  uint8_t budgetClass = 2;
  bool cube = false;  // the image holds six square faces, one under the other
};
struct Packed {
  std::vector<uint8_t> texture;  // the texture entry
  std::vector<uint8_t> data;     // its texture-data entry
};
// The texture entry (naming dataKey) and the data entry of an image; false
// with the reason when the image does not fit the options.
bool Pack(const Image& image, const PackOptions& options, uint32_t dataKey, Packed* out, std::string* error);

}  // namespace ztex
