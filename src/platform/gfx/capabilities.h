// The capability table: which formats a resource may have for a usage. It
// answers CheckDeviceFormat and is the check of every creation call.
//
// Built-in table (every entry can be overridden by the configuration):
// - plain texturing (usage 0), Dynamic, QueryFilter, QueryVertexTexture:
//   the engine's colour formats (A8R8G8B8, X8R8G8B8, R5G6B5, A2R10G10B10,
//   A8, L8, A8L8, A4R4G4B4, A4L4, A16B16G16R16, L16, V16U16, the six float
//   formats, DXT1/3/5) plus A2B10G10R10 and G16R16;
// - RenderTarget, QueryPostPixelShaderBlending: the same without DXT;
// - AutoGenMipMap: the same as render targets;
// - DepthStencil: D24S8 and D16; DF16, DF24, INTZ, RAWZ and NULL only when
//   the configuration offers depth-texture formats.
// Volume textures take no RenderTarget or DepthStencil usage. Usage bits the
// table does not name (WriteOnly, ...) are not looked at.
#pragma once

#include "platform/gfx/gfx_debug.h"

namespace gfx::detail {

// True when the format is supported for every named bit of usage on that
// kind of resource.
bool b_FormatSupported(const DeviceConfig& config, u32 usage, ResourceType resource, Format format);

}  // namespace gfx::detail
