/*
 * Translates engine pixel-format ids to device formats and back, and answers questions about their
 * size and kind. Lookups from an id go through one constant table indexed by that id, with a
 * bounds test before the access. The kind tests compare literal ids, and the way back is a
 * separate switch, so a change to the table's order must be carried into both.
 */
#include "driver/grd_format.h"

namespace {

struct FormatEntry {
  gfx::Format device;
  u32 bits;
};

using gfx::Format;
constexpr FormatEntry kFormats[GRD_kFormatCount] = {
    {Format::A8R8G8B8, 32},      {Format::R16F, 16},    {Format::G16R16F, 32},      {Format::A16B16G16R16F, 64},
    {Format::R32F, 32},          {Format::G32R32F, 64}, {Format::A32B32G32R32F, 128}, {Format::DF16, 16},
    {Format::D24S8, 32},         {Format::DXT1, 4},     {Format::DXT3, 8},          {Format::DXT5, 8},
    {Format::D16, 16},           {Format::D24S8, 32},   {Format::R5G6B5, 16},       {Format::A2R10G10B10, 32},
    {Format::X8R8G8B8, 32},      {Format::A8, 8},       {Format::L8, 8},            {Format::A8L8, 16},
    {Format::A4R4G4B4, 16},      {Format::A4L4, 8},     {Format::Null, 0},          {Format::Unknown, 0},
    {Format::A16B16G16R16, 64},  {Format::L16, 16},     {Format::V16U16, 32},       {Format::DXT1, 4},
};

}  // namespace

gfx::Format GRD_e_FormatToDevice(u32 format, gfx::Format depthTexture) {
  // Tested before the table, whose entry 23 holds only Format::Unknown.
  if (format == GRD_kFormat_DepthTexture) return depthTexture;
  return format < GRD_kFormatCount ? kFormats[format].device : Format::Unknown;
}

u32 GRD_u32_GetFormatBitsPerPixel(u32 format) { return format < GRD_kFormatCount ? kFormats[format].bits : 0; }

u32 GRD_b_IsDepthFormat(u32 format) {
  return format == 7 || format == 8 || format == 12 || format == 13 || format == 23;
}
u32 GRD_b_IsStencilFormat(u32 format) { return format == 8 || format == 13; }
u32 GRD_b_IsFloatFormat(u32 format) { return format >= 1 && format <= 6; }

// Ids can share a device format, so a round trip may change the id: 13 maps to D24S8, which comes
// back as 8.
u32 GRD_u32_FormatFromDevice(gfx::Format format) {
  switch (format) {
    case Format::X8R8G8B8: return 16;
    case Format::A2B10G10R10: return 15;
    case Format::G16R16: return 26;
    case Format::A16B16G16R16: return 24;
    case Format::D24S8: return 8;
    case Format::D16: return 7;
    case Format::G16R16F: return 2;
    case Format::A16B16G16R16F: return 3;
    case Format::R32F: return 4;
    case Format::A32B32G32R32F: return 6;
    default: return 0;
  }
}
