// DXT1/3/5 block compression through libsquish.

#include <squish.h>

#include "base/images/gdk_pixels.h"

namespace {

// The library flag of a kind, 0 for an unknown kind.
int KindFlag(u32 kind) {
  switch (kind) {
    case GDK_kDXT1: return squish::kDxt1;
    case GDK_kDXT3: return squish::kDxt3;
    case GDK_kDXT5: return squish::kDxt5;
    default: return 0;
  }
}

}  // namespace

void GDK_CompressDXT(const u8* pixels, u32 width, u32 height, void* blocks, u32 kind, u32 fast) {
  int flags = KindFlag(kind);
  if (!flags) return;
  // The normal form fits clusters and weighs the colour channels as the eye
  // does; the fast form fits the range and weighs every channel alike. The
  // library takes a null metric as uniform, so both are passed explicitly.
  f32 perceptual[3] = {GDK_kDXTPerceptualMetric[0], GDK_kDXTPerceptualMetric[1], GDK_kDXTPerceptualMetric[2]};
  f32 uniform[3] = {1.0f, 1.0f, 1.0f};
  f32* metric = perceptual;
  if (fast) {
    flags |= squish::kColourRangeFit;
    metric = uniform;
  }
  squish::CompressImage(pixels, static_cast<u16>(width), static_cast<u16>(height), blocks, flags, metric);
}

void GDK_DecompressDXT(const void* blocks, u32 kind, u32 width, u32 height, u8* pixels) {
  const int flags = KindFlag(kind);
  if (!flags) return;
  squish::DecompressImage(pixels, static_cast<u16>(width), static_cast<u16>(height), blocks, flags);
}

u32 GDK_u32_DXTSize(u32 width, u32 height, u32 kind) {
  if (!KindFlag(kind)) return 0;
  const u32 blockBytes = kind == GDK_kDXT1 ? 8 : 16;
  return ((width + 3) / 4) * ((height + 3) / 4) * blockBytes;
}
