// What a clear writes into one surface, planned once on the calling thread
// and filled by rectangles: all of it at once, in bands of rows, or tile by
// tile by the workers that draw the tiles.
#pragma once

#include <optional>
#include <vector>

#include "platform/gfx/device_impl.h"

namespace gfx::detail {

// The area, and either one encoded row copied over each row (`whole`), or
// per pixel the bits to write and the bits to keep (depth without stencil
// on a combined format).
struct SurfaceFill {
  u8* data = nullptr;
  size_t pitch = 0;
  Rect area{};
  u32 pixelBytes = 0;
  bool whole = true;
  std::vector<u8> row;  // whole: the area's row, encoded
  u8 written[16] = {};  // else: the bits set by the clear
  u8 kept[16] = {};     // else: the bits kept from each pixel
  SurfaceImpl* surface = nullptr;

  // Fills the part of the area inside [left, right) x [top, bottom).
  void FillRect(i32 left, i32 top, i32 right, i32 bottom) const;
  void FillArea() const { FillRect(area.left, area.top, area.right, area.bottom); }
};

// The fill of a clear of `surface` inside `area`, or nothing when it writes
// no pixel.
std::optional<SurfaceFill> PlanFill(SurfaceImpl& surface, const Rect& area, u32 flags, u32 colour, f32 z, u32 stencil);

}  // namespace gfx::detail
