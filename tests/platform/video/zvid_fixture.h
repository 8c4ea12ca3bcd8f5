// Containers for the video library's tests, written field by field from the
// container layout (not by the writer tool).
#pragma once

#include <zlib.h>

#include <string>
#include <vector>

#include "platform/sys/types.h"

namespace zvidtest {

struct Bytes {
  std::string s;
  Bytes& U32(u32 v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& Raw(const std::vector<u8>& plane) {
    U32(0).U32(static_cast<u32>(plane.size()));
    s.append(plane.begin(), plane.end());
    return *this;
  }
  Bytes& Deflated(const std::vector<u8>& plane) {
    uLongf size = compressBound(static_cast<uLong>(plane.size()));
    std::vector<u8> packed(size);
    compress2(packed.data(), &size, plane.data(), static_cast<uLong>(plane.size()), 9);
    U32(1).U32(static_cast<u32>(size));
    s.append(packed.begin(), packed.begin() + static_cast<long>(size));
    return *this;
  }
};

// Header fields in their stored order.
inline Bytes Header(u32 width, u32 height, u32 frames, u32 numerator, u32 divisor, u32 alpha) {
  Bytes b;
  b.s = "ZVD1";
  b.U32(width).U32(height).U32(frames).U32(numerator).U32(divisor).U32(alpha);
  return b;
}

// The value every byte of plane p of frame f holds in the generated videos.
inline u8 u8_Mark(u32 frame, u32 plane, u32 i) { return static_cast<u8>(frame * 16 + plane * 4 + i); }

inline std::vector<u8> Plane(u32 frame, u32 plane, u32 bytes) {
  std::vector<u8> v(bytes);
  for (u32 i = 0; i < bytes; ++i) v[i] = u8_Mark(frame, plane, i);
  return v;
}

// frames frames of width x height (even sides), planes marked by u8_Mark;
// odd frames deflated.
inline std::string Video(u32 width, u32 height, u32 frames, bool alpha, u32 numerator = 25, u32 divisor = 1) {
  Bytes b = Header(width, height, frames, numerator, divisor, alpha ? 1 : 0);
  const u32 sizes[4] = {width * height, width * height / 4, width * height / 4, width * height};
  for (u32 f = 0; f < frames; ++f)
    for (u32 p = 0; p < (alpha ? 4u : 3u); ++p) {
      if (f % 2 == 1)
        b.Deflated(Plane(f, p, sizes[p]));
      else
        b.Raw(Plane(f, p, sizes[p]));
    }
  return b.s;
}

}  // namespace zvidtest
