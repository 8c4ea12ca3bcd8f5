// Golden images: a surface read back from the graphics device as a PNG of
// 8-bit RGBA pixels, compared byte for byte with a checked-in file. A golden
// only catches changes: tests back each with a check they compute
// themselves.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx_debug.h"

namespace zemtest {

// The raw bytes of a surface as a PNG of 8-bit RGBA pixels: 32-bit ARGB
// formats become RGBA; other formats keep their bytes, four to a pixel.
struct GoldenImage {
  u32 width = 0, height = 0;
  std::vector<u8> rgba;
};

inline GoldenImage ToGolden(const gfx::SurfaceImage& image) {
  GoldenImage g;
  g.height = image.rows;
  const bool argb = image.desc.Format == gfx::Format::A8R8G8B8 || image.desc.Format == gfx::Format::X8R8G8B8;
  const u32 rowBytes = argb ? image.desc.Width * 4 : image.pitch;
  g.width = rowBytes / 4;
  g.rgba.resize(static_cast<size_t>(rowBytes) * g.height);
  for (u32 y = 0; y < g.height; ++y) {
    const u8* row = image.bytes.data() + static_cast<size_t>(y) * image.pitch;
    u8* out = g.rgba.data() + static_cast<size_t>(y) * rowBytes;
    if (!argb) {
      std::memcpy(out, row, rowBytes);
      continue;
    }
    for (u32 x = 0; x < image.desc.Width; ++x) {
      out[4 * x] = row[4 * x + 2];
      out[4 * x + 1] = row[4 * x + 1];
      out[4 * x + 2] = row[4 * x];
      out[4 * x + 3] = image.desc.Format == gfx::Format::X8R8G8B8 ? 0xFF : row[4 * x + 3];
    }
  }
  return g;
}

// Compares with <folder>/<name>.png; ZEM_UPDATE_GOLDENS=1 writes it instead.
inline void ExpectGolden(const std::string& folder, const std::string& name, const gfx::SurfaceImage& surface) {
  const GoldenImage image = ToGolden(surface);
  const std::string path = folder + "/" + name + ".png";
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  const char* update = std::getenv("ZEM_UPDATE_GOLDENS");
  if (update != nullptr && std::string(update) == "1") {
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    ASSERT_NE(png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr), 0) << path;
    return;
  }
  ASSERT_NE(png_image_begin_read_from_file(&png, path.c_str()), 0) << "no golden " << path;
  png.format = PNG_FORMAT_RGBA;
  std::vector<u8> golden(PNG_IMAGE_SIZE(png));
  ASSERT_NE(png_image_finish_read(&png, nullptr, golden.data(), 0, nullptr), 0) << path;
  ASSERT_EQ(png.width, image.width) << path;
  ASSERT_EQ(png.height, image.height) << path;
  size_t differing = 0, first = golden.size();
  for (size_t i = 0; i < golden.size(); ++i) {
    if (golden[i] != image.rgba[i]) {
      ++differing;
      if (first == golden.size()) first = i;
    }
  }
  EXPECT_EQ(differing, 0u) << name << ": first difference at pixel " << first / 4 % image.width << ", "
                           << first / 4 / image.width;
}

// The same for tightly packed 32-bit ARGB pixels, as read back from a target.
inline void ExpectGoldenArgb(const std::string& folder, const std::string& name, u32 width, u32 height,
                             const std::vector<u8>& argb) {
  gfx::SurfaceImage image;
  image.desc.Format = gfx::Format::A8R8G8B8;
  image.desc.Width = width;
  image.desc.Height = height;
  image.pitch = width * 4;
  image.rows = height;
  image.bytes = argb;
  ExpectGolden(folder, name, image);
}

}  // namespace zemtest
