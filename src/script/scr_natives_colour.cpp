// Colour packing and blending, and pixel access to loaded TGA blocks.

#include <cstring>

#include "math/math_colors.h"
#include "script/scr_adapter.h"
#include "script/scr_natives.h"

namespace {

constexpr u32 kHeaderBytes = 18;

// The size is stored low byte first: bytes 0x80 and 0x02 give 0x0280, a width of 640.
u32 u32_Width(const u8* image) { return image[12] | static_cast<u32>(image[13]) << 8; }
u32 u32_Height(const u8* image) { return image[14] | static_cast<u32>(image[15]) << 8; }

// The pixel's place, or null for a null image or a point outside it.
u8* p_Pixel(u8* image, i32 x, i32 y) {
  // Negative coordinates must go before the casts below, which would turn them into large unsigned
  // values.
  if (image == nullptr || x < 0 || y < 0) return nullptr;
  const u32 w = u32_Width(image);
  if (static_cast<u32>(x) >= w || static_cast<u32>(y) >= u32_Height(image)) return nullptr;
  // Rows follow each other without padding, four bytes a pixel. With a width of 4, point (1, 2)
  // lies at 18 + (1 + 2 * 4) * 4 = byte 54.
  return image + kHeaderBytes + (static_cast<size_t>(x) + static_cast<size_t>(y) * w) * 4;
}

}  // namespace

u32 COLOR_SetRGBA_C(i32 red, i32 green, i32 blue, i32 alpha) {
  // The masks keep the low eight bits, so 256 becomes 0 and -1 becomes 255 instead of spilling
  // into the next channel. Alpha needs no mask, as the shift drops its upper bits. Channels 1, 2,
  // 3, 4 give 0x04030201.
  return (static_cast<u32>(red) & 0xFF) | (static_cast<u32>(green) & 0xFF) << 8 |
         (static_cast<u32>(blue) & 0xFF) << 16 | static_cast<u32>(alpha) << 24;
}
i32 COLOR_GetRed_C(u32 colour) { return static_cast<i32>(colour & 0xFF); }
i32 COLOR_GetGreen_C(u32 colour) { return static_cast<i32>(colour >> 8 & 0xFF); }
i32 COLOR_GetBlue_C(u32 colour) { return static_cast<i32>(colour >> 16 & 0xFF); }
i32 COLOR_GetAlpha_C(u32 colour) { return static_cast<i32>(colour >> 24); }
u32 COLOR_Blend_C(u32 a, u32 b, f32 t) {
  // A factor outside 0 to 1 is held at the nearer end, so 1.5 blends like 1.
  const f32 clamped = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return COLOR_u32_Blend(a, b, clamped);
}
u32 COLOR_White_C() { return 0xFFFFFFFFu; }
u32 COLOR_Black_C() { return 0xFF000000u; }

i32 TGA_WidthGet_C(u8* image) { return image != nullptr ? static_cast<i32>(u32_Width(image)) : 0; }
i32 TGA_HeightGet_C(u8* image) { return image != nullptr ? static_cast<i32>(u32_Height(image)) : 0; }
u32 TGA_ColorGet_C(u8* image, i32 x, i32 y) {
  const u8* p = p_Pixel(image, x, y);
  // Stays 0 when there is no such pixel, so a caller cannot tell that case from a stored 0.
  u32 colour = 0;
  // Pixels start at byte 18, which is not a multiple of four, so they are copied bytewise rather
  // than read through a u32 pointer.
  if (p != nullptr) std::memcpy(&colour, p, 4);
  return colour;
}
void TGA_ColorSet_C(u8* image, i32 x, i32 y, u32 colour) {
  u8* p = p_Pixel(image, x, y);
  // Changes the loaded block in place, so a later TGA_ColorGet_C at the same point returns this
  // colour.
  if (p != nullptr) std::memcpy(p, &colour, 4);
}

namespace {
// clang-format off
const SCR_tt_NodeRow kColourRows[] = {
    //         id      owner receiver native            result  arguments
    SCR_NATIVE(0x1c20, 0,    None,    COLOR_SetRGBA_C,  U32,    I32, I32, I32, I32),
    SCR_NATIVE(0x1c21, 0,    None,    COLOR_GetRed_C,   I32,    U32),
    SCR_NATIVE(0x1c22, 0,    None,    COLOR_GetGreen_C, I32,    U32),
    SCR_NATIVE(0x1c23, 0,    None,    COLOR_GetBlue_C,  I32,    U32),
    SCR_NATIVE(0x1c24, 0,    None,    COLOR_GetAlpha_C, I32,    U32),
    SCR_NATIVE(0x1c25, 0,    None,    COLOR_Blend_C,    U32,    U32, U32, F32),
    SCR_NATIVE(0x1c26, 0,    None,    COLOR_White_C,    U32),
    SCR_NATIVE(0x1c27, 0,    None,    COLOR_Black_C,    U32),
    SCR_NATIVE(0x2134, 0,    None,    TGA_WidthGet_C,   I32,    Ref<u8>),
    SCR_NATIVE(0x2135, 0,    None,    TGA_HeightGet_C,  I32,    Ref<u8>),
    SCR_NATIVE(0x2136, 0,    None,    TGA_ColorGet_C,   U32,    Ref<u8>, I32, I32),
    SCR_NATIVE(0x2137, 0,    None,    TGA_ColorSet_C,   None,   Ref<u8>, I32, I32, U32),
};
// clang-format on
}  // namespace

const SCR_tt_NodeRow* SCR_pst_ColourRows(u32* count) {
  *count = static_cast<u32>(std::size(kColourRows));
  return kColourRows;
}
