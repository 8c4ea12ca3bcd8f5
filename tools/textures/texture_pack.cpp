/*
 * Reads PNG, JPEG or TGA files into one common form, RGBA with the top row first, and packs such
 * an image into a texture record and a texture data record. The readers hide the differences in
 * channel order, row order and alpha, so the later steps need not know the source format. Pack
 * checks the size and format, splits a cube image into faces, builds each face's mip chain with
 * MipChain and encodes every level with EncodeLevel. Failures return false with a reason in the
 * optional error string.
 */
#include "textures/texture_pack.h"

#include <png.h>
#include <squish.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "base/images/gdk_images.h"
#include "records/texture_writer.h"

namespace ztex {

namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

bool ReadPng(const std::vector<uint8_t>& bytes, Image* out, std::string* error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) return Fail(error, "not a readable PNG");
  // Must be set between the two libpng calls: it makes the library convert any PNG to 8-bit RGBA,
  // and PNG_IMAGE_SIZE below depends on it.
  png.format = PNG_FORMAT_RGBA;
  out->width = png.width;
  out->height = png.height;
  out->rgba.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means tightly packed rows, top row first. By now the output has been
  // resized, so a failure here leaves it changed.
  if (png_image_finish_read(&png, nullptr, out->rgba.data(), 0, nullptr) == 0) return Fail(error, "PNG data is damaged");
  return true;
}

// Pixels of the engine's image readers (blue, green, red[, alpha]; rows
// bottom first unless topFirst) as RGBA, top row first.
void FromEngine(const GDK_tt_images_Desc& desc, uint32_t bytesPerPixel, bool topFirst, Image* out) {
  out->width = desc.u16_Width;
  out->height = desc.u16_Height;
  out->rgba.resize(static_cast<size_t>(out->width) * out->height * 4);
  for (uint32_t y = 0; y < out->height; ++y) {
    // With a height of 4 and bottom-first rows, output row 0 reads source row 3.
    const uint32_t sourceRow = topFirst ? y : out->height - 1 - y;
    const uint8_t* s = desc.pu8_Pixels + static_cast<size_t>(sourceRow) * out->width * bytesPerPixel;
    uint8_t* d = out->rgba.data() + static_cast<size_t>(y) * out->width * 4;
    for (uint32_t x = 0; x < out->width; ++x, s += bytesPerPixel, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      // Three-byte pixels carry no alpha, so they become opaque.
      d[3] = bytesPerPixel == 4 ? s[3] : 255;
    }
  }
}

bool ReadTga(const std::vector<uint8_t>& bytes, Image* out, std::string* error) {
  // The type, depth and descriptor bytes are read directly below, so the whole header has to be
  // there first.
  if (bytes.size() < GDK_kTGAHeaderSize) return Fail(error, "TGA header cut short");
  const uint8_t type = bytes[2];
  const uint8_t depth = bytes[16];
  // Type 2 is uncompressed true colour, type 10 the run-length form of it.
  if ((type != 2 && type != 10) || (depth != 24 && depth != 32)) return Fail(error, "only true-colour TGA of 24 or 32 bits");
  GDK_tt_images_Desc desc{};
  if (GDK_images_TGA_b_LoadFromBuffer(bytes.data(), static_cast<u32>(bytes.size()), &desc) == 0 || desc.pu8_Pixels == nullptr) {
    GDK_images_FreeDesc(&desc);
    return Fail(error, "TGA data is damaged");
  }
  // Bit 0x20 of the descriptor byte says that the rows are stored top first. FromEngine copies the
  // pixels, so the descriptor can be freed right after.
  FromEngine(desc, depth / 8, (bytes[17] & 0x20) != 0, out);
  GDK_images_FreeDesc(&desc);
  return true;
}

bool ReadJpeg(const std::vector<uint8_t>& bytes, Image* out, std::string* error) {
  GDK_tt_images_Desc desc{};
  if (GDK_images_JPEG_b_LoadFromBuffer(bytes.data(), static_cast<u32>(bytes.size()), &desc, 1) == 0 || desc.pu8_Pixels == nullptr) {
    GDK_images_FreeDesc(&desc);
    return Fail(error, "JPEG data is damaged");
  }
  // JPEG pixels are taken as four bytes each with the bottom row first, so alpha comes from the
  // decoder's fourth byte.
  FromEngine(desc, 4, false, out);
  GDK_images_FreeDesc(&desc);
  return true;
}

}  // namespace

// TGA has no signature at its start, so it is the fallback once the PNG and JPEG marks do not
// match. Empty or unknown data therefore fails with a TGA message.
bool ReadImageBytes(const std::vector<uint8_t>& bytes, Image* out, std::string* error) {
  static const uint8_t kPng[4] = {0x89, 'P', 'N', 'G'};
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPng, 4) == 0) return ReadPng(bytes, out, error);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return ReadJpeg(bytes, out, error);
  return ReadTga(bytes, out, error);
}

bool ReadImage(const std::string& path, Image* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot be opened");
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return ReadImageBytes(bytes, out, error);
}

// The first level is a copy of the input, and each further one is made from the level before it.
// Levels of 0 or 1 return just the copy; asking for more than the image can halve to repeats 1 by
// 1 levels.
std::vector<Image> MipChain(const Image& image, uint32_t levels) {
  std::vector<Image> chain{image};
  for (uint32_t l = 1; l < levels; ++l) {
    const Image& a = chain.back();
    Image b;
    // Halving rounds down but stops at 1, so 5 by 3 becomes 2 by 1 and then 1 by 1.
    b.width = a.width > 1 ? a.width / 2 : 1;
    b.height = a.height > 1 ? a.height / 2 : 1;
    b.rgba.resize(static_cast<size_t>(b.width) * b.height * 4);
    for (uint32_t y = 0; y < b.height; ++y) {
      for (uint32_t x = 0; x < b.width; ++x) {
        for (uint32_t c = 0; c < 4; ++c) {
          uint32_t sum = 0;
          for (uint32_t dy = 0; dy < 2; ++dy)
            for (uint32_t dx = 0; dx < 2; ++dx) {
              // The clamp takes effect only when a side is already 1: the single column or row is
              // then counted twice, which keeps the divisor at 4.
              const uint32_t sx = x * 2 + dx < a.width ? x * 2 + dx : a.width - 1;
              const uint32_t sy = y * 2 + dy < a.height ? y * 2 + dy : a.height - 1;
              sum += a.rgba[(static_cast<size_t>(sy) * a.width + sx) * 4 + c];
            }
          // Adding 2 rounds to nearest: samples 1, 2, 2, 2 sum to 7 and give 2 instead of 1.
          b.rgba[(static_cast<size_t>(y) * b.width + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
        }
      }
    }
    // The reference to the previous level may dangle after this push, so it must not be used past
    // this point.
    chain.push_back(std::move(b));
  }
  return chain;
}

std::vector<uint8_t> EncodeLevel(const Image& image, uint8_t format) {
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  std::vector<uint8_t> out;
  switch (format) {
    case 0:
      out.resize(pixels * 4);
      for (size_t i = 0; i < pixels; ++i) {
        // Format 0 stores blue, green, red, alpha, so red and blue change places.
        out[4 * i] = image.rgba[4 * i + 2];
        out[4 * i + 1] = image.rgba[4 * i + 1];
        out[4 * i + 2] = image.rgba[4 * i];
        out[4 * i + 3] = image.rgba[4 * i + 3];
      }
      break;
    case 9:
    case 10:
    case 11: {
      const int flags = format == 9 ? squish::kDxt1 : format == 10 ? squish::kDxt3 : squish::kDxt5;
      const size_t blocks = static_cast<size_t>(image.width >= 4 ? image.width / 4 : 1) * (image.height >= 4 ? image.height / 4 : 1);
      out.resize(blocks * (format == 9 ? 8 : 16));
      squish::CompressImage(image.rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height), out.data(), flags);
      break;
    }
    case 17:
    case 18:
      out.resize(pixels);
      // One channel per pixel is kept: alpha for format 17, red for format 18.
      for (size_t i = 0; i < pixels; ++i) out[i] = image.rgba[4 * i + (format == 17 ? 3 : 0)];
      break;
    // The empty result is how Pack learns that a format has no encoder.
    default: break;
  }
  return out;
}

bool Pack(const Image& image, const PackOptions& options, uint32_t dataKey, Packed* out, std::string* error) {
  const uint32_t faces = options.cube ? 6 : 1;
  const uint32_t width = image.width;
  const uint32_t height = options.cube ? image.height / 6 : image.height;
  if (width == 0 || height == 0 || width > 8191 || height > 8191) return Fail(error, "image size is not 1 to 8191");
  // The division by 6 above drops a remainder, so the full height is compared here: 100 by 603
  // would otherwise pass as faces of 100.
  if (options.cube && (image.height != 6 * width)) return Fail(error, "a cube image is six square faces, one under the other");
  // A single pixel is encoded as a probe, so an unsupported format is refused before any level is
  // built.
  if (EncodeLevel(Image{1, 1, {0, 0, 0, 0}}, options.format).empty()) return Fail(error, "format has no encoder");
  uint32_t full = 0;
  // Counts the halvings of the shorter side down to 1. A 256 by 64 image gets 7 levels, the last
  // one 4 by 1.
  for (uint32_t side = width < height ? width : height; side != 0; side >>= 1) ++full;
  // Zero or too large a request means the full chain.
  const uint32_t levels = options.levels != 0 && options.levels < full ? options.levels : full;

  rec::TexDataRecord data;
  data.format = options.format;
  data.levelCount = static_cast<uint8_t>(levels);
  data.flags = options.cube ? 1 : 0;
  for (uint32_t f = 0; f < faces; ++f) {
    Image face;
    face.width = width;
    face.height = height;
    const size_t faceBytes = static_cast<size_t>(width) * height * 4;
    // Faces lie one after another in the pixel data, so face 2 of a 64-wide cube starts at byte
    // 32768. The image must hold width times height times 4 bytes.
    face.rgba.assign(image.rgba.begin() + static_cast<std::ptrdiff_t>(f * faceBytes),
                     image.rgba.begin() + static_cast<std::ptrdiff_t>((f + 1) * faceBytes));
    // All levels of one face are added before the next face. The level count is per face, so a
    // cube with 7 levels has 42 entries.
    for (const Image& level : MipChain(face, levels))
      data.levels.push_back({static_cast<uint16_t>(level.width), static_cast<uint16_t>(level.height), EncodeLevel(level, options.format)});
  }
  rec::TextureRecord texture;
  texture.flags = 0x1 | 0x02000000 | (options.cube ? 0x200000u : 0u) | (levels == 1 ? 0x800u : 0u);
  texture.width = static_cast<uint16_t>(width);
  texture.height = static_cast<uint16_t>(height);
  texture.format = options.format;
  texture.budgetClass = options.budgetClass;
  // Stays 0 when the caller asked for no limit; otherwise it holds the level count after capping.
  texture.maxLevels = static_cast<uint16_t>(options.levels != 0 ? levels : 0);
  texture.dataKey = dataKey;
  // The output is filled only here, after every check, so a refused image leaves it untouched. The
  // data key goes into the texture record alone.
  out->texture = rec::WriteTexture(texture);
  out->data = rec::WriteTexData(data);
  return true;
}

}  // namespace ztex
