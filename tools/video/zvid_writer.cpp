/*
 * Converts RGBA pictures to Y'CbCr frames and packs frames into one byte string. b_LoadPngs and
 * Synthetic both pass contiguous RGBA rows to FromRgba, which sizes the planes just as Encode
 * checks them. Encode writes a 28-byte header, then frame by frame each plane behind two u32
 * words, a deflated flag and a byte count. It reads the fourth plane only when the video's alpha
 * flag is set, so that flag has to agree with how the frames were made.
 */
#include "video/zvid_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace zvidw {

namespace {

// Lowest byte first whatever the host's order: 0x01020304 goes out as 04 03 02 01.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Clamping before rounding keeps the result within 0 to 255, so the cast cannot wrap.
uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v)))); }

}  // namespace

std::vector<uint8_t> Encode(const Video& video, std::string* error) {
  std::vector<uint8_t> out = {'Z', 'V', 'D', '1'};
  for (uint32_t v : {video.width, video.height, static_cast<uint32_t>(video.frames.size()), video.rateNumerator,
                     video.rateDivisor, video.alpha ? 1u : 0u})
    Put32(&out, v);
  // Chroma sides round up: a 5 x 3 video has 15 bytes of Y and 3 x 2 = 6 bytes in each chroma
  // plane.
  const size_t sizes[4] = {static_cast<size_t>(video.width) * video.height,
                           static_cast<size_t>((video.width + 1) / 2) * ((video.height + 1) / 2),
                           static_cast<size_t>((video.width + 1) / 2) * ((video.height + 1) / 2),
                           static_cast<size_t>(video.width) * video.height};
  for (size_t f = 0; f < video.frames.size(); ++f)
    for (uint32_t p = 0; p < (video.alpha ? 4u : 3u); ++p) {
      const std::vector<uint8_t>& plane = video.frames[f].planes[p];
      if (plane.size() != sizes[p]) {
        *error = "frame " + std::to_string(f + 1) + " plane " + std::to_string(p) + ": " +
                 std::to_string(plane.size()) + " bytes, not " + std::to_string(sizes[p]);
        return {};
      }
      // compressBound covers the worst case; compress2 then replaces packedSize with the length it
      // really used.
      uLongf packedSize = compressBound(static_cast<uLong>(plane.size()));
      std::vector<uint8_t> packed(packedSize);
      // The size test has to follow compress2, which rewrites packedSize. A plane that does not
      // shrink, an empty one included, is stored raw with flag 0.
      const bool deflated = video.deflate &&
                            compress2(packed.data(), &packedSize, plane.data(), static_cast<uLong>(plane.size()), 9) ==
                                Z_OK &&
                            packedSize < plane.size();
      Put32(&out, deflated ? 1u : 0u);
      Put32(&out, static_cast<uint32_t>(deflated ? packedSize : plane.size()));
      if (deflated)
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(packedSize));
      else
        out.insert(out.end(), plane.begin(), plane.end());
    }
  return out;
}

Frame FromRgba(const uint8_t* rgba, uint32_t width, uint32_t height, bool alpha) {
  Frame frame;
  const uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  frame.planes[0].resize(static_cast<size_t>(width) * height);
  frame.planes[1].resize(static_cast<size_t>(cw) * ch);
  frame.planes[2].resize(static_cast<size_t>(cw) * ch);
  if (alpha) frame.planes[3].resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
      // The weights sum to 0.859, so white gives 16 + 219.045, stored as 235, and black stays at
      // 16.
      frame.planes[0][static_cast<size_t>(y) * width + x] = Clamp8(16 + 0.257 * p[0] + 0.504 * p[1] + 0.098 * p[2]);
      if (alpha) frame.planes[3][static_cast<size_t>(y) * width + x] = p[3];
    }
  for (uint32_t cy = 0; cy < ch; ++cy)
    for (uint32_t cx = 0; cx < cw; ++cx) {
      double r = 0, g = 0, b = 0;
      int n = 0;
      // The min calls cut the block at an odd edge: at width 5 the last column averages x = 4
      // alone. A block's first pixel lies inside the image, so n is at least 1.
      for (uint32_t y = cy * 2; y < std::min(height, cy * 2 + 2); ++y)
        for (uint32_t x = cx * 2; x < std::min(width, cx * 2 + 2); ++x, ++n) {
          const uint8_t* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
          r += p[0];
          g += p[1];
          b += p[2];
        }
      r /= n;
      g /= n;
      b /= n;
      // The weights of each chroma plane sum to 0, so greys give 128 in both.
      frame.planes[1][static_cast<size_t>(cy) * cw + cx] = Clamp8(128 + 0.439 * r - 0.368 * g - 0.071 * b);
      frame.planes[2][static_cast<size_t>(cy) * cw + cx] = Clamp8(128 - 0.148 * r - 0.291 * g + 0.439 * b);
    }
  return frame;
}

bool b_LoadPngs(const std::vector<std::string>& paths, bool alpha, Video* video, std::string* error) {
  for (const std::string& path : paths) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
      *error = path + ": not a PNG file";
      return false;
    }
    // Set before PNG_IMAGE_SIZE, which computes the buffer size from the format.
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr) == 0) {
      *error = path + ": " + png.message;
      return false;
    }
    // The first frame fixes the size for the rest. After a failure the frames already read stay in
    // the video.
    if (video->frames.empty()) {
      video->width = png.width;
      video->height = png.height;
    } else if (png.width != video->width || png.height != video->height) {
      *error = path + ": size differs from the first frame's";
      return false;
    }
    video->frames.push_back(FromRgba(rgba.data(), png.width, png.height, alpha));
  }
  video->alpha = alpha;
  return true;
}

Video Synthetic(uint32_t width, uint32_t height, uint32_t frames, bool alpha, uint32_t rateNumerator,
                uint32_t rateDivisor) {
  Video video;
  video.width = width;
  video.height = height;
  video.alpha = alpha;
  video.rateNumerator = rateNumerator;
  video.rateDivisor = rateDivisor;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        // The cast wraps modulo 256: at width 4, x = 3 gives 191 in frame 0 and 382 - 256 = 126 in
        // frame 1.
        p[0] = static_cast<uint8_t>((x + f * 3) * 255 / std::max(1u, width));
        p[1] = static_cast<uint8_t>((y + f * 5) * 255 / std::max(1u, height));
        p[2] = static_cast<uint8_t>(f * 37 + x * y);
        p[3] = static_cast<uint8_t>(255 - (x * 255 / std::max(1u, width)));
      }
    video.frames.push_back(FromRgba(rgba.data(), width, height, alpha));
  }
  return video;
}

}  // namespace zvidw
