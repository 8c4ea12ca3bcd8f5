// Engine pixel formats: the 6-bit ids that textures, surfaces and the device
// settings use, and their device formats.
#pragma once

#include "platform/gfx/gfx.h"
#include "platform/sys/types.h"

// Engine format ids the driver itself names.
inline constexpr u32 GRD_kFormat_A8R8G8B8 = 0;
inline constexpr u32 GRD_kFormat_DF16 = 7;
inline constexpr u32 GRD_kFormat_D24S8 = 8;
inline constexpr u32 GRD_kFormat_D16 = 12;
inline constexpr u32 GRD_kFormat_D24S8Alt = 13;
inline constexpr u32 GRD_kFormat_X8R8G8B8 = 16;
inline constexpr u32 GRD_kFormat_DepthTexture = 23;  // the depth-texture format chosen at device creation
inline constexpr u32 GRD_kFormatCount = 28;

// The device format of an engine id; `depthTexture` stands for id 23. Ids
// outside the table give Format::Unknown.
gfx::Format GRD_e_FormatToDevice(u32 format, gfx::Format depthTexture);
// The device format of an engine id, id 23 resolved by the driver (D24S8
// without a driver).
gfx::Format GRD_e_GetDeviceFormat(u32 format);
// Bits per pixel of an engine id (0 outside the table and for 22 and 23).
u32 GRD_u32_GetFormatBitsPerPixel(u32 format);
// Depth formats (7, 8, 12, 13, 23), those with stencil (8, 13), floating
// point colour formats (1 to 6).
u32 GRD_b_IsDepthFormat(u32 format);
u32 GRD_b_IsStencilFormat(u32 format);
u32 GRD_b_IsFloatFormat(u32 format);
// The engine id of a wrapped device surface's format (unknown formats give 0).
u32 GRD_u32_FormatFromDevice(gfx::Format format);
