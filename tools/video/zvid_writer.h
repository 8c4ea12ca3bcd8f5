// Writes zvid video containers (the layout is described in
// platform/video/zvid.h): from frames in memory, from a PNG sequence (RGBA,
// converted to studio-range Y'CbCr with the chroma averaged over 2 x 2
// pixels), or synthetic test frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvidw {

struct Frame {
  // Y and A width x height, Cr and Cb half size rounded up; A empty
  // without alpha.
  std::vector<uint8_t> planes[4];
};

struct Video {
  uint32_t width = 0, height = 0;
  uint32_t rateNumerator = 30, rateDivisor = 1;
  bool alpha = false;
  // Planes stored deflated when that is smaller.
  bool deflate = true;
  std::vector<Frame> frames;
};

// The container's bytes; empty with *error when a plane has the wrong size.
std::vector<uint8_t> Encode(const Video& video, std::string* error);

// Y'CbCr of an RGBA image (rows contiguous) as a frame (alpha kept when
// `alpha`).
Frame FromRgba(const uint8_t* rgba, uint32_t width, uint32_t height, bool alpha);

// Reads PNG files of one size into frames; false with *error.
bool b_LoadPngs(const std::vector<std::string>& paths, bool alpha, Video* video, std::string* error);

// A moving test pattern: frame f's planes differ from every other frame's.
Video Synthetic(uint32_t width, uint32_t height, uint32_t frames, bool alpha, uint32_t rateNumerator,
                uint32_t rateDivisor);

}  // namespace zvidw
