/*
 * Answers a format question in layers. b_FormatSupported splits a usage mask into single bits and
 * needs a yes for each one that kTableUsages names. Each bit goes to b_Supported, which looks for
 * an override in the device configuration and otherwise falls back to b_BuiltIn and its constant
 * format arrays. No state is kept here, so an answer depends only on the arguments and those
 * arrays.
 */
#include "platform/gfx/capabilities.h"

namespace gfx::detail {
namespace {

constexpr Format kTextureFormats[] = {
    Format::A8R8G8B8,      Format::R16F, Format::G16R16F, Format::A16B16G16R16F, Format::R32F,     Format::G32R32F,
    Format::A32B32G32R32F, Format::DXT1, Format::DXT3,    Format::DXT5,          Format::R5G6B5,   Format::A2R10G10B10,
    Format::X8R8G8B8,      Format::A8,   Format::L8,      Format::A8L8,          Format::A4R4G4B4, Format::A4L4,
    Format::A16B16G16R16,  Format::L16,  Format::V16U16,  Format::A2B10G10R10,   Format::G16R16,
};

constexpr Format kDepthTextureFormats[] = {Format::DF16, Format::DF24, Format::INTZ, Format::RAWZ, Format::Null};

constexpr u32 kTableUsages[] = {
    Usage::RenderTarget,       Usage::DepthStencil, Usage::Dynamic,
    Usage::AutoGenMipMap,      Usage::QueryFilter,  Usage::QueryPostPixelShaderBlending,
    Usage::QueryVertexTexture,
};

bool b_IsTextureFormat(Format format) {
  for (Format f : kTextureFormats) {
    if (f == format) return true;
  }
  return false;
}

bool b_IsCompressed(Format format) {
  return format == Format::DXT1 || format == Format::DXT3 || format == Format::DXT5;
}

bool b_BuiltIn(const DeviceConfig& config, u32 usage, ResourceType resource, Format format) {
  switch (usage) {
    case 0:
    case Usage::Dynamic:
    case Usage::QueryFilter:
    case Usage::QueryVertexTexture: return b_IsTextureFormat(format);
    case Usage::RenderTarget:
    case Usage::QueryPostPixelShaderBlending:
    case Usage::AutoGenMipMap:
      if (usage == Usage::RenderTarget && resource == ResourceType::VolumeTexture) return false;
      return b_IsTextureFormat(format) && !b_IsCompressed(format);
    case Usage::DepthStencil:
      if (resource == ResourceType::VolumeTexture) return false;
      if (format == Format::D24S8 || format == Format::D16) return true;
      if (!config.depthTextureFormats) return false;
      for (Format f : kDepthTextureFormats) {
        if (f == format) return true;
      }
      return false;
    default: return false;
  }
}

bool b_Supported(const DeviceConfig& config, u32 usage, ResourceType resource, Format format) {
  // Searched from the back, so of several entries for the same usage and format the last one wins.
  // The resource kind is not compared: an entry answers for all kinds, ahead of the volume rules
  // in b_BuiltIn.
  for (auto it = config.capabilities.rbegin(); it != config.capabilities.rend(); ++it) {
    if (it->usage == usage && it->format == format) return it->supported;
  }
  return b_BuiltIn(config, usage, resource, format);
}

}  // namespace

bool b_FormatSupported(const DeviceConfig& config, u32 usage, ResourceType resource, Format format) {
  if (resource != ResourceType::Surface && resource != ResourceType::Texture && resource != ResourceType::CubeTexture &&
      resource != ResourceType::VolumeTexture) {
    return false;
  }
  // D24S8 is in no texturing list, so this test would refuse it; DepthStencil and RenderTarget
  // requests skip it and rest on their own bits below.
  if (!b_Supported(config, 0, resource, format) && (usage & Usage::DepthStencil) == 0 &&
      (usage & Usage::RenderTarget) == 0) {
    return false;
  }
  // Example: DXT1 with Dynamic and RenderTarget passes the Dynamic lookup but fails the
  // RenderTarget one, so the built-in answer is false.
  for (u32 bit : kTableUsages) {
    if ((usage & bit) != 0 && !b_Supported(config, bit, resource, format)) return false;
  }
  return true;
}

}  // namespace gfx::detail
