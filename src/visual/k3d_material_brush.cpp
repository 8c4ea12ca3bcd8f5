// The brush kind: stored data, draw set-up and the canvas operations
// (clear, backups, masked fill, colour read-back, mip levels). Strokes are
// in k3d_material_brush_stroke.cpp.

#include "visual/k3d_material_brush.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/images/gdk_pixels.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "visual/k3d_material_brush_lock.h"
#include "visual/materials/k3d_texture.h"

namespace {

// Both bits must be set for layer 1 to count as a mask.
constexpr u32 kMaskLayerFlags = K3D_kLayerEnabled | K3D_kLayerBaseTexture;
constexpr u32 kMaskInverted = 0x10;
constexpr u32 kVersion1LayerCount = 2;

}  // namespace

const char* const K3D_material_WiiBrush::kClassName = "K3D_material_WiiBrush";

K3D_material_WiiBrush::K3D_material_WiiBrush() : K3D_material_WiiMultiTex(kMaxLayers) {}

K3D_material_WiiBrush::~K3D_material_WiiBrush() { DeleteBackups(); }

// ---- Template operations.

u32 K3D_material_WiiBrush::u32_LoadFromBuffer(char* cursor, u32 key) {
  static constexpr const char* kKind = "WiiBrush Material";
  const u32 streaming = LOA_b_IsStreaming();
  char* c = cursor;
  const u32 version = K3D_u32_ReadKindVersion(&c, key, kKind, kNewestVersion, streaming);
  if (version == 0) return 0;
  if (version == 1) {
    // The byte count is checked only for buffered data. The comma expression reports the refusal
    // and then yields 0 as the return value.
    if (streaming == 0 && K3D_u32_KindBytesLeft(c) < 4) return K3D_RefuseKindData(key, kKind, "layer word is cut short"), 0u;
    const u32 word = LOA_u32_Read(&c, LOA_kModeAlways);
    // The word serves only as a check; its value is not kept.
    if (word <= 2) return K3D_RefuseKindData(key, kKind, "layer word is not above 2"), 0u;
  }
  const u32 body = u32_LoadMultiTex(c, key, kKind);
  if (body == 0) return 0;
  c += body;
  // Done after the multi-texture load so that the loaded layer count does not replace it. With 8
  // layers allocated the count becomes 2, with 1 allocated it stays 1.
  if (version == 1) mu32_LayerCount = std::min(kVersion1LayerCount, mu32_Allocated);
  // A streamed load reports plain success as 1; a buffered one returns the bytes used, counting
  // the version and the version 1 word.
  return streaming != 0 ? 1u : static_cast<u32>(c - cursor);
}

K3D_material_template* K3D_material_WiiBrush::po_Clone(u32 addRefs) const {
  auto* copy = new K3D_material_WiiBrush;
  copy->b_CopyFrom(this, addRefs);
  return copy;
}

// Lowers the layer count for the length of the base call and then puts it back, since po_GetMask
// needs the real count to find layer 1. A count of 3 is drawn as 1 and is 3 again afterwards; 0
// stays 0.
void K3D_material_WiiBrush::SetupDraw() {
  const u32 count = mu32_LayerCount;
  mu32_LayerCount = count != 0 ? 1u : 0u;
  K3D_material_WiiMultiTex::SetupDraw();
  mu32_LayerCount = count;
}

// ---- Canvas and mask.

K3D_texture* K3D_material_WiiBrush::po_GetCanvas() const {
  // Tests the allocated layers, not the count in use, so the canvas is found even when the layer
  // count is 0.
  return mu32_Allocated != 0 ? mast_Layers[0].po_BaseTexture : nullptr;
}

K3D_texture* K3D_material_WiiBrush::po_GetMask(u32* inverted) const {
  // Written before any early return, so the caller gets a defined value even when there is no
  // mask.
  if (inverted != nullptr) *inverted = 0;
  if (mu32_LayerCount < 2) return nullptr;
  const K3D_material_tt_TextureLayer& layer = mast_Layers[1];
  if ((layer.u32_Flags & kMaskLayerFlags) != kMaskLayerFlags || (layer.u32_Flags & K3D_kLayerNoAlphaTest) != 0) return nullptr;
  K3D_texture* mask = layer.po_BaseTexture;
  if (mask == nullptr || mask->mu8_Format != K3D_kTexFormatA8) return nullptr;
  if (inverted != nullptr) *inverted = (layer.u32_Flags & kMaskInverted) != 0 ? 1u : 0u;
  return mask;
}

void K3D_material_WiiBrush::Reset() {
  K3D_BrushLock canvas(po_GetCanvas(), 0, 1);
  if (!canvas.b_Locked()) return;
  // Cleared row by row because the pitch may be larger than the width times 4 bytes.
  for (u32 y = 0; y < canvas.u32_Height(); ++y) std::memset(canvas.pu8_Row(y), 0, canvas.u32_Width() * 4u);
}

// ---- Backups.

void K3D_material_WiiBrush::CreateBackups(u32 n) {
  // Runs before the canvas check, so without a canvas the old backups are gone and the count is 0.
  DeleteBackups();
  K3D_texture* canvas = po_GetCanvas();
  if (canvas == nullptr || canvas->mpo_DeviceTexture == nullptr) return;
  const size_t texels = static_cast<size_t>(canvas->mpo_DeviceTexture->ux_GetWidth()) * canvas->mpo_DeviceTexture->ux_GetHeight();
  // The images start zeroed and hold no canvas data until BackupBaseTexture is called. A 256 x 128
  // canvas takes 32768 texels for each image.
  mo_Backups.assign(n, std::vector<u32>(texels, 0u));
}

void K3D_material_WiiBrush::DeleteBackups() { mo_Backups.clear(); }

void K3D_material_WiiBrush::BackupBaseTexture(u32 i) {
  if (i >= mo_Backups.size()) return;
  K3D_BrushLock canvas(po_GetCanvas(), 0, 0);
  // Refuses the copy when the canvas no longer has the texel count it had in CreateBackups, which
  // would overrun the image. Backup rows are packed without padding, unlike the canvas rows.
  if (!canvas.b_Locked() || static_cast<size_t>(canvas.u32_Width()) * canvas.u32_Height() != mo_Backups[i].size()) return;
  for (u32 y = 0; y < canvas.u32_Height(); ++y)
    std::memcpy(&mo_Backups[i][static_cast<size_t>(y) * canvas.u32_Width()], canvas.pu8_Row(y), canvas.u32_Width() * 4u);
}

void K3D_material_WiiBrush::RestoreBackup(u32 i) {
  if (i >= mo_Backups.size()) return;
  K3D_BrushLock canvas(po_GetCanvas(), 0, 1);
  if (!canvas.b_Locked() || static_cast<size_t>(canvas.u32_Width()) * canvas.u32_Height() != mo_Backups[i].size()) return;
  for (u32 y = 0; y < canvas.u32_Height(); ++y)
    std::memcpy(canvas.pu8_Row(y), &mo_Backups[i][static_cast<size_t>(y) * canvas.u32_Width()], canvas.u32_Width() * 4u);
}

void K3D_material_WiiBrush::CopyBackup(u32 from, u32 to) {
  if (from >= mo_Backups.size() || to >= mo_Backups.size() || from == to) return;
  mo_Backups[to] = mo_Backups[from];
}

// ---- Fill, read-back, mip levels.

void K3D_material_WiiBrush::DrawFullItem(u32 colour) {
  K3D_texture* maskTexture = po_GetMask(nullptr);
  if (maskTexture == nullptr) return;
  K3D_BrushLock canvas(po_GetCanvas(), 0, 1);
  if (!canvas.b_Locked()) return;
  K3D_BrushLock mask(maskTexture, 0, 0);
  if (!mask.b_Locked()) return;
  // Listed in texel byte order: 0xFF102030 gives bytes 0x10, 0x20, 0x30, 0xFF, the same order
  // u32_GetLevelColor packs them in.
  const f32 c[4] = {static_cast<f32>((colour >> 16) & 0xFFu), static_cast<f32>((colour >> 8) & 0xFFu),
                    static_cast<f32>(colour & 0xFFu), static_cast<f32>(colour >> 24)};
  for (u32 y = 0; y < canvas.u32_Height(); ++y) {
    u8* row = canvas.pu8_Row(y);
    for (u32 x = 0; x < canvas.u32_Width(); ++x) {
      // The mask may differ in size from the canvas; the lookup scales the position and takes a
      // single mask texel without filtering.
      const f32 t = static_cast<f32>(mask.u8_ScaledByte(x, y, canvas.u32_Width(), canvas.u32_Height())) / 255.0f;
      for (u32 b = 0; b < 4; ++b)
        row[4 * x + b] = static_cast<u8>(c[b] * t + static_cast<f32>(row[4 * x + b]) * (1.0f - t));
    }
  }
}

u32 K3D_material_WiiBrush::u32_GetLevelColor(const MTH_tt_Vector3* uv) {
  K3D_texture* texture = po_GetCanvas();
  if (uv == nullptr || texture == nullptr || texture->mu8_Format != K3D_kTexFormatBGRA || texture->mpo_DeviceTexture == nullptr)
    return 0;
  K3D_BrushLock canvas(texture, 0, 0);
  if (!canvas.b_Locked()) return 0;
  // Subtracting the floor also wraps negative values: -0.25 becomes 0.75.
  f32 u = uv->x - std::floor(uv->x);
  f32 v = uv->y - std::floor(uv->y);
  // A value just below an integer can round up to 1.0.
  if (!(u < 1.0f) || !(u >= 0.0f)) u = 0.0f;
  // Written as negated comparisons so that a NaN, which fails every comparison, also ends up as 0.
  if (!(v < 1.0f) || !(v >= 0.0f)) v = 0.0f;
  // Scaling by width - 1 and truncating keeps the index inside the row: u = 0.75 on 256 texels
  // gives 191.25, so column 191.
  const u32 x = static_cast<u32>(u * static_cast<f32>(canvas.u32_Width() - 1));
  const u32 y = static_cast<u32>(v * static_cast<f32>(canvas.u32_Height() - 1));
  const u8* texel = canvas.pu8_Row(y) + 4 * x;
  return 0xFF000000u | static_cast<u32>(texel[0]) << 16 | static_cast<u32>(texel[1]) << 8 | texel[2];
}

void K3D_material_WiiBrush::GenerateMipMapLevels() {
  K3D_texture* texture = po_GetCanvas();
  if (texture == nullptr || texture->mu8_Format != K3D_kTexFormatBGRA || texture->mpo_DeviceTexture == nullptr) return;
  const u32 levels = texture->mpo_DeviceTexture->ux_GetMipCount();
  if (levels < 2) return;
  u32 w = 0;
  u32 h = 0;
  std::vector<u32> image;
  {
    // Held in its own block so that level 0 is unlocked before the loop locks the other levels;
    // the work goes on in the copied image.
    K3D_BrushLock level0(texture, 0, 0);
    if (!level0.b_Locked()) return;
    w = level0.u32_Width();
    h = level0.u32_Height();
    image.resize(static_cast<size_t>(w) * h);
    for (u32 y = 0; y < h; ++y) std::memcpy(&image[static_cast<size_t>(y) * w], level0.pu8_Row(y), w * 4u);
  }
  // Translates the texture's bits into those the mip step takes: mu32_Flags 0x500 gives 0x5.
  u32 flags = 0;
  if (texture->mu32_Flags & 0x100u) flags |= 0x1u;
  if (texture->mu32_Flags & 0x200u) flags |= 0x2u;
  if (texture->mu32_Flags & 0x400u) flags |= 0x4u;
  if (texture->mu8_MipFade & 0x1u) flags |= 0x10u;
  for (u32 i = 1; i < levels; ++i) {
    // Rises to 1 at the last level: 5 levels give 0.25, 0.5, 0.75 and 1. The early return for
    // fewer than 2 levels keeps the divisor above 0.
    const f32 factor = static_cast<f32>(i) / static_cast<f32>(levels - 1);
    // Works in place, so each level is built from the one before it, and w and h are passed by
    // address to follow the image size.
    GDK_b_MipmapStep(flags, i, &w, &h, image.data(), image.data(), texture->mu32_MipFadeColor, factor);
    K3D_BrushLock level(texture, i, 1);
    // Stopping here leaves this level and the later ones with their old contents.
    if (!level.b_Locked()) return;
    // The smaller of both sizes is copied, so neither the image nor the locked level is overrun if
    // they disagree.
    const u32 rows = std::min(h, level.u32_Height());
    const u32 columns = std::min(w, level.u32_Width());
    for (u32 y = 0; y < rows; ++y) std::memcpy(level.pu8_Row(y), &image[static_cast<size_t>(y) * w], columns * 4u);
  }
}
