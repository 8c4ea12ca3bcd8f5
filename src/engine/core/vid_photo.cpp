// Photo capture: the snapshot request, the JPEG and PNG callbacks with their
// encoders, and the store's restoration from a save slot.

#include "engine/core/vid_photo.h"

#include <zlib.h>

#include "base/images/gdk_images.h"
#include "base/images/gdk_pixels.h"
#include "base/memory/memory_arena.h"
#include "base/text/std_memory.h"
#include "math/math_numeric_utils.h"
#include "visual/materials/photo_store.h"

PHOTO_tt_SnapshotRequest PHOTO_gst_Snapshot = {};
u32 PHOTO_gu32_PendingId = 0;

u32 PHOTO_b_SnapshotRequest(i32 x, i32 y, i32 width, i32 height, u32 viewpoint, PHOTO_tpfn_Snapshot callback) {
  if (PHOTO_gst_Snapshot.pfn_Callback != nullptr || callback == nullptr) return 0;
  PHOTO_gst_Snapshot = PHOTO_tt_SnapshotRequest{x, y, width, height, viewpoint, callback, 0, 0, 0};
  return 1;
}

void PHOTO_SnapshotServe(u8* pixels, u32 width, u32 height) {
  PHOTO_tpfn_Snapshot callback = PHOTO_gst_Snapshot.pfn_Callback;
  if (callback == nullptr) return;
  PHOTO_gst_Snapshot.pfn_Callback = nullptr;
  PHOTO_gst_Snapshot.u32_CaptureWidth = width;
  PHOTO_gst_Snapshot.u32_CaptureHeight = height;
  PHOTO_gst_Snapshot.u32_CaptureSize = width * height * 4;
  callback(pixels);
}

namespace {

constexpr i32 kQualityStep = 5;
constexpr u32 kDeflatePiece = 32768;
constexpr u8 kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr u32 kChunkOverhead = 12;  // length, type, CRC

void PutBig32(u8* p, u32 v) {
  p[0] = static_cast<u8>(v >> 24);
  p[1] = static_cast<u8>(v >> 16);
  p[2] = static_cast<u8>(v >> 8);
  p[3] = static_cast<u8>(v);
}

// Closes the chunk whose 4-byte type starts at `type` with `length` data
// bytes: its length before the type and the CRC of type and data after it.
// Returns the bytes after the chunk.
u8* pu8_EndChunk(u8* type, u32 length) {
  PutBig32(type - 4, length);
  PutBig32(type + 4 + length, MTH_u32_ComputeCRC32(type, static_cast<i32>(length + 4)));
  return type + 4 + length + 4;
}

// Adds the photo under the pending id, or replaces it when the id exists;
// the last-photo word takes the pending id.
void StorePhoto(u32 width, u32 height, const u8* data, u32 size, u32 kind) {
  if (PHOTO_gpt_Store == nullptr) return;
  const u32 id = PHOTO_gu32_PendingId;
  if (data != nullptr && !PHOTO_b_AddPhoto(&PHOTO_gpt_Store, id, width, height, size, data, kind)) {
    if (PHOTO_tt_Entry_* entry = PHOTO_pt_FindPhoto(PHOTO_gpt_Store, id)) {
      PHOTO_SetPhotoData(&PHOTO_gpt_Store, id, width, height, size, data);
      if ((entry = PHOTO_pt_FindPhoto(PHOTO_gpt_Store, id)) != nullptr) entry->u32_Kind = kind;
    }
  }
  if (PHOTO_gpt_Store != nullptr) PHOTO_gpt_Store->u32_LastId = id;
}

// The capture's size as the callbacks use it: false when it does not fit a
// photo entry or the pixels the display gave.
bool b_CaptureSize(u32* width, u32* height) {
  *width = PHOTO_gst_Snapshot.u32_CaptureWidth;
  *height = PHOTO_gst_Snapshot.u32_CaptureHeight;
  const u64 bytes = static_cast<u64>(*width) * *height * 4;
  return *width > 0 && *height > 0 && *width <= 0xFFFF && *height <= 0xFFFF &&
         bytes == PHOTO_gst_Snapshot.u32_CaptureSize;
}

}  // namespace

u8* PHOTO_pu8_EncodeJPEG(const u8* rgb, u32 width, u32 height, u32 startQuality, u32 maxSize, u32* size, i32* quality) {
  const u64 room = static_cast<u64>(width) * height * 4;
  if (rgb == nullptr || room == 0 || room > 0xFFFFFFFFu) return nullptr;
  u8* out = static_cast<u8*>(MEM_gpo_Main->p_Alloc(static_cast<u32>(room)));
  if (out == nullptr) return nullptr;
  i32 q = startQuality > 100 ? 100 : static_cast<i32>(startQuality);
  if (q < 1) q = 1;
  for (;;) {
    GDK_tt_images_JPEG work{};
    work.pu8_Pixels = const_cast<u8*>(rgb);  // read only by the encoder
    work.u32_Width = width;
    work.u32_Height = height;
    work.pu8_Output = out;
    work.u32_OutputSize = static_cast<u32>(room);
    work.i32_Quality = q;
    GDK_gu32_JPEGCompressedSize = 0;
    GDK_images_JPEG_Compress(&work);
    // A stream that overflows the output block is larger than any maximum
    // that block could meet.
    if (work.u32_Error == 0 && GDK_gu32_JPEGCompressedSize <= maxSize) {
      *size = GDK_gu32_JPEGCompressedSize;
      if (quality != nullptr) *quality = q;
      return out;
    }
    // Qualities at or below 0 encode as 1: quality 1 is the last one tried.
    if (q == 1) break;
    q = q - kQualityStep < 1 ? 1 : q - kQualityStep;
  }
  MEM_gpo_Main->Free(out);
  return nullptr;
}

u8* PHOTO_pu8_EncodePNG(const u8* bgra, u32 width, u32 height, u32* size) {
  const u64 rowBytes = 1 + static_cast<u64>(width) * 4;
  const u64 rawBytes = rowBytes * height;
  if (bgra == nullptr || width == 0 || height == 0 || rawBytes > 0x7FFFFFFFu) return nullptr;
  u8* raw = static_cast<u8*>(MEM_gpo_Main->p_Alloc(static_cast<u32>(rawBytes)));
  if (raw == nullptr) return nullptr;
  for (u32 y = 0; y < height; ++y) {
    u8* row = raw + y * rowBytes;
    const u8* source = bgra + static_cast<u64>(y) * width * 4;
    row[0] = 0;  // no filter
    for (u32 x = 0; x < width; ++x) {
      row[1 + x * 4 + 0] = source[x * 4 + 2];
      row[1 + x * 4 + 1] = source[x * 4 + 1];
      row[1 + x * 4 + 2] = source[x * 4 + 0];
      row[1 + x * 4 + 3] = source[x * 4 + 3];
    }
  }
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
    MEM_gpo_Main->Free(raw);
    return nullptr;
  }
  // The worst-case deflate output, one chunk's overhead per piece (and one
  // more for a last short piece), the signature, IHDR and IEND.
  const u64 bound = deflateBound(&z, static_cast<uLong>(rawBytes));
  const u64 capacity = sizeof kPngSignature + 25 + bound + kChunkOverhead * (bound / kDeflatePiece + 2) + 12;
  u8* file = capacity <= 0xFFFFFFFFu ? static_cast<u8*>(MEM_gpo_Main->p_Alloc(static_cast<u32>(capacity))) : nullptr;
  bool ok = file != nullptr;
  u8* at = file;
  if (ok) {
    STD_memcpy(at, kPngSignature, sizeof kPngSignature);
    at += sizeof kPngSignature;
    u8* type = at + 4;
    STD_memcpy(type, "IHDR", 4);
    PutBig32(type + 4, width);
    PutBig32(type + 8, height);
    const u8 tail[5] = {8, 6, 0, 0, 0};  // depth 8, RGBA, deflate, no filter, no interlace
    STD_memcpy(type + 12, tail, 5);
    at = pu8_EndChunk(type, 13);
    z.next_in = raw;
    z.avail_in = static_cast<uInt>(rawBytes);
    for (;;) {
      const u64 left = file + capacity - at;
      if (left < kChunkOverhead + 12 + 1) {
        ok = false;
        break;
      }
      type = at + 4;
      STD_memcpy(type, "IDAT", 4);
      const u64 room = left - kChunkOverhead - 12;
      z.next_out = type + 4;
      z.avail_out = static_cast<uInt>(room < kDeflatePiece ? room : kDeflatePiece);
      const uInt before = z.avail_out;
      const int result = deflate(&z, Z_FINISH);
      if (result != Z_OK && result != Z_STREAM_END) {
        ok = false;
        break;
      }
      at = pu8_EndChunk(type, before - z.avail_out);
      if (result == Z_STREAM_END) break;
    }
  }
  deflateEnd(&z);
  MEM_gpo_Main->Free(raw);
  if (!ok) {
    MEM_gpo_Main->Free(file);
    return nullptr;
  }
  STD_memcpy(at + 4, "IEND", 4);
  at = pu8_EndChunk(at + 4, 0);
  *size = static_cast<u32>(at - file);
  return file;
}

void PHOTO_OnSnapshotJPEG(u8* pixels) {
  u32 width = 0, height = 0;
  if (pixels == nullptr || PHOTO_gpt_Store == nullptr || !b_CaptureSize(&width, &height)) return;
  GDK_BGRAToRGB24(pixels, pixels, width, height);
  u32 size = 0;
  u8* jpeg = PHOTO_pu8_EncodeJPEG(pixels, width, height, PHOTO_gpt_Store->u32_Quality, PHOTO_gpt_Store->u32_MaxJpegSize,
                                  &size, nullptr);
  StorePhoto(width, height, jpeg, size, PHOTO_kKindJpeg);
  MEM_gpo_Main->Free(jpeg);
}

void PHOTO_OnSnapshotPNG(u8* pixels) {
  u32 width = 0, height = 0;
  if (pixels == nullptr || PHOTO_gpt_Store == nullptr || !b_CaptureSize(&width, &height)) return;
  u32 size = 0;
  u8* png = PHOTO_pu8_EncodePNG(pixels, width, height, &size);
  StorePhoto(width, height, png, size, PHOTO_kKindPng);
  MEM_gpo_Main->Free(png);
}

u32 PHOTO_RestoreFromBuffer(const void* block, u32 size) {
  if (!PHOTO_b_IsStoreValid(block, size)) return 0;
  u32 total = 0;
  STD_memcpy(&total, block, 4);
  auto* store = static_cast<PHOTO_tt_Store_*>(MEM_gpo_Main->p_Alloc(total));
  if (store == nullptr) return 0;
  STD_memcpy(store, block, total);
  PHOTO_ResetViewpoint(store);
  PHOTO_DestroyStore(&PHOTO_gpt_Store);
  PHOTO_gpt_Store = store;
  return 1;
}
