/*
 * Draws photos from the photo store into the owner texture, either one photo over the whole area
 * or a mosaic of them, with an optional border on top. An update redraws only when the dirty mark
 * is set or the requested id differs from the displayed one. Compose then decodes and resizes the
 * photos into a buffer, which is copied to the device texture. Decoded pixels are not kept, so
 * each redraw decodes its photos again.
 */
#include "visual/materials/k3d_texpro_photo.h"

#include <cstring>

#include "base/images/gdk_images.h"
#include "base/images/gdk_pixels.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_display.h"
#include "visual/materials/photo_store.h"

namespace {

constexpr u32 kPhotoNoId = 0xFFFFFFFFu;

// A photo of the store decoded into 32-bit pixels (alpha asked for) (blue, green, red, alpha;
// rows bottom first); empty when the store has no such photo or its payload
// does not decode.
struct DecodedPhoto {
  std::vector<u32> pixels;
  u32 width = 0;
  u32 height = 0;
};

DecodedPhoto t_DecodePhoto(PHOTO_tt_Store_* store, u32 id) {
  DecodedPhoto out;
  const PHOTO_tt_Entry_* entry = PHOTO_pt_FindPhoto(store, id);
  // The entry size includes its header, and the JPEG data follows directly after it, so an entry
  // no larger than the header has no picture.
  if (entry == nullptr || entry->u32_EntrySize <= sizeof(PHOTO_tt_Entry_)) return out;
  const u8* payload = reinterpret_cast<const u8*>(entry + 1);
  GDK_tt_images_Desc desc{};
  if (GDK_images_JPEG_b_LoadFromBuffer(payload, entry->u32_EntrySize - static_cast<u32>(sizeof(PHOTO_tt_Entry_)), &desc, 1) ==
          0 ||
      desc.pu8_Pixels == nullptr || desc.u16_Width == 0 || desc.u16_Height == 0) {
    GDK_images_FreeDesc(&desc);
    return out;
  }
  out.width = desc.u16_Width;
  out.height = desc.u16_Height;
  // The pixels are copied out because the description that owns them is freed before returning.
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  std::memcpy(out.pixels.data(), desc.pu8_Pixels, out.pixels.size() * 4);
  GDK_images_FreeDesc(&desc);
  return out;
}

// Limits a mosaic count to 1 up to the maximum, so 0 and -3 both become 1. Compose depends on
// this: it divides by the count and uses it to index fixed arrays.
u32 u32_Mosaic(i16 count) {
  if (count < 1) return 1;
  return static_cast<u32>(count) < K3D_kPhotoMosaicMax ? static_cast<u32>(count) : K3D_kPhotoMosaicMax;
}

}  // namespace

// Holds the address of the global store pointer and not its value, so a store set or replaced
// later is picked up.
K3D_texpro_photo::K3D_texpro_photo() : mppt_Store(&PHOTO_gpt_Store) {
  // Cells are indexed by column * K3D_kPhotoMosaicMax + row, whatever the current mosaic size, and
  // a negative id leaves a cell empty.
  for (i32& cell : mai32_Cells) cell = -1;
  // The default 3 x 3 mosaic: photos 0, 1, 2 in column 0, 3, 4, 5 in column 1, ...
  for (u32 c = 0; c < 3; ++c)
    for (u32 r = 0; r < 3; ++r) mai32_Cells[c * K3D_kPhotoMosaicMax + r] = static_cast<i32>(c * 3 + r);
}

K3D_texpro* K3D_texpro_photo::po_Create(BIG* bigfile, K3D_texture* texture) {
  auto* generator = new K3D_texpro_photo;
  generator->Init(bigfile, texture);
  return generator;
}

const u8* K3D_texpro_photo::pu32_LoadParams(const u8* cursor, const u8* end) {
  if (cursor == nullptr || end < cursor || end - cursor < 4) return nullptr;
  return cursor + 4;
}

void K3D_texpro_photo::UpdateIfBound() {
  K3D_texpro::UpdateIfBound();
  // Set after the base update, which may have just cleared it, so that the next update draws
  // again.
  mb_Dirty = 1;
}

u32 K3D_texpro_photo::u32_Update() {
  const K3D_TextureDisplay* display = K3D_po_TextureDisplay();
  // Leaves before the marks are touched, so a pending redraw survives until an update in viewport
  // mode. With no display at all the update goes on.
  if (display != nullptr && display->u32_GetRenderMode() != K3D_kRenderModeViewport) return 0;
  // Passes over one update and sets the dirty mark, so the following one is sure to redraw.
  if (mb_Skip != 0) {
    mb_Skip = 0;
    mb_Dirty = 1;
    return 0;
  }
  if (mppt_Store != nullptr && *mppt_Store != nullptr) (*mppt_Store)->u32_LastId = kPhotoNoId;
  if (mi16_RequestedId != mi16_DisplayedId) mb_Dirty = 1;
  if (mb_Dirty == 0) return 0;
  // Must precede Compose, which reads the displayed id and not the requested one.
  mi16_DisplayedId = mi16_RequestedId;
  mb_Dirty = 0;
  if (mpo_Texture == nullptr || mpo_Texture->mpo_DeviceTexture == nullptr) return 0;
  const u32 width = mpo_Texture->mu16_Width;
  const u32 height = mpo_Texture->mu16_Height;
  const std::vector<u32> texels = Compose(width, height);
  return b_WriteLevel0(texels.data(), width, height);
}

std::vector<u32> K3D_texpro_photo::Compose(u32 width, u32 height) const {
  std::vector<u32> out(static_cast<size_t>(width) * height, 0u);
  if (width == 0 || height == 0) return out;
  PHOTO_tt_Store_* store = mppt_Store != nullptr ? *mppt_Store : nullptr;
  if (mb_Mosaic != 0) {
    if (store != nullptr) {
      const u32 columns = u32_Mosaic(mi16_MosaicColumns);
      const u32 rows = u32_Mosaic(mi16_MosaicRows);
      u32 x[K3D_kPhotoMosaicMax + 1];
      u32 y[K3D_kPhotoMosaicMax + 1];
      // The last column takes the remainder: 256 texels in 3 columns give edges 0, 85, 170, 256.
      // Rows run downwards from the height, with edges 256, 171, 86, 0, so mosaic row 0 covers
      // texel rows 171 to 255.
      for (u32 c = 0; c < columns; ++c) x[c] = c * (width / columns);
      x[columns] = width;
      for (u32 r = 0; r < rows; ++r) y[r] = height - r * (height / rows);
      y[rows] = 0;
      std::vector<u32> cell;
      for (u32 r = 0; r < rows; ++r) {
        for (u32 c = 0; c < columns; ++c) {
          const u32 cellWidth = x[c + 1] - x[c];
          const u32 cellHeight = y[r] - y[r + 1];
          const i32 id = mai32_Cells[c * K3D_kPhotoMosaicMax + r];
          // A texture narrower than its column count has empty cells: 2 texels in 3 columns give
          // edges 0, 0, 0, 2, and the first two columns are skipped.
          if (cellWidth == 0 || cellHeight == 0 || id < 0) continue;
          const DecodedPhoto photo = t_DecodePhoto(store, static_cast<u32>(id));
          if (photo.pixels.empty()) continue;  // the cell stays cleared
          cell.assign(static_cast<size_t>(cellWidth) * cellHeight, 0u);
          // The photo is resized into a buffer of the cell's size and then copied row by row,
          // because a row of the output is as wide as the whole texture.
          GDK_ResizeNearest32(cell.data(), cellWidth, cellHeight, photo.pixels.data(), photo.width, photo.height);
          for (u32 k = 0; k < cellHeight; ++k)
            std::memcpy(&out[static_cast<size_t>(y[r + 1] + k) * width + x[c]], &cell[static_cast<size_t>(k) * cellWidth],
                        static_cast<size_t>(cellWidth) * 4);
        }
      }
    }
  } else {
    const DecodedPhoto photo = t_DecodePhoto(store, static_cast<u32>(static_cast<i32>(mi16_DisplayedId)));
    if (!photo.pixels.empty()) GDK_ResizeArea32(out.data(), width, height, photo.pixels.data(), photo.width, photo.height);
  }
  // Drawn last, so it covers the photos. Each pass paints one line inward from all four edges: a
  // width of 2 fills rows 0 and 1 and the last two rows, and likewise the columns.
  if (mb_Border != 0 && mi32_BorderWidth > 0) {
    // A border wider than the texture fills it and goes no further.
    for (u32 k = 0; k < static_cast<u32>(mi32_BorderWidth); ++k) {
      // Also keeps height - 1 - k from wrapping below zero and writing outside the buffer.
      if (k < height) {
        for (u32 i = 0; i < width; ++i) out[static_cast<size_t>(k) * width + i] = mu32_BorderColor;
        for (u32 i = 0; i < width; ++i) out[static_cast<size_t>(height - 1 - k) * width + i] = mu32_BorderColor;
      }
      if (k < width) {
        for (u32 j = 0; j < height; ++j) out[static_cast<size_t>(j) * width + k] = mu32_BorderColor;
        for (u32 j = 0; j < height; ++j) out[static_cast<size_t>(j) * width + width - 1 - k] = mu32_BorderColor;
      }
    }
  }
  return out;
}
