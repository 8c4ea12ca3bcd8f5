// A gradient fill as the library hands it to the host, and what the host
// needs to turn it into an image: the recommended image size and the texels.
#pragma once

#include "platform/sys/types.h"
#include "tove/lib/tove_interfaces.h"

namespace tove {

class GradientInfo {
 public:
  static constexpr u32 MAX_COLOR_COUNT = 16;

  struct Color {
    u8 u8_Red;
    u8 u8_Green;
    u8 u8_Blue;
    u8 u8_Alpha;
  };

  // Stop positions 0 to 255, ascending.
  u8 au8_Ratios[MAX_COLOR_COUNT] = {};
  Color a_Colors[MAX_COLOR_COUNT] = {};
  // Stops in use: fewer than MAX_COLOR_COUNT (a larger count is read as 15).
  u8 u8_ColorCount = 0;
  // 0 linear, 1 radial, 2 focal radial.
  u32 u32_Style = 0;

  // The stops that are read: the count, at most MAX_COLOR_COUNT - 1.
  u32 u32_StopCount() const { return u8_ColorCount < MAX_COLOR_COUNT ? u8_ColorCount : MAX_COLOR_COUNT - 1; }

  bool operator==(const GradientInfo& other) const;
  // The shared cache's hash: the count XOR the style XOR, per stop, its
  // ratio and its four colour bytes.
  u32 u32_Hash() const;

  // Width and height of the image the gradient wants (at most 1024 each).
  void GetRecommendedSize(u32* width, u32* height) const;
  // Fills `destination` (width x height texels of 4 bytes, in colour format
  // 0: alpha, blue, green, red; 1: blue, green, red, alpha). -12 with a
  // level 8 message for a bad destination, size or format.
  Result GetData(u8* destination, u32 width, u32 height, u32 colorFormat) const;
};

}  // namespace tove
