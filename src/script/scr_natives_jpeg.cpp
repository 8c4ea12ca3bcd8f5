// JPEG script functions.

#include "script/scr_natives_jpeg.h"

#include <cstring>

#include "base/images/gdk_images.h"
#include "base/images/gdk_pixels.h"
#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
#include "script/scr_adapter.h"
#include "script/scr_buffer.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/photo_store.h"

namespace {

constexpr i32 kDefaultQuality = 100;
// In bytes of encoded JPEG, not in pixels.
constexpr i32 kDefaultMaxSize = 65536;
constexpr i32 kQualityStep = 5;
// Smaller textures are padded up to this side before encoding.
constexpr u32 kMinSide = 32;

// These numbers are what scripts receive from the natives, so changing a value changes what
// existing scripts see.
enum : i32 {
  kDone = 0,
  kNoTexture = 1,
  kNotLockable = 2,
  kTooLarge = 3,
  kBadBuffer = 4,
  kBadJpeg = 5,
  kNoPhoto = 6,
  kNotBegun = 7,
};

// One state serves all the natives here, and both work images are overwritten by each conversion,
// so a result must be copied out before the next one starts.
struct State {
  i32 i32_Quality = kDefaultQuality;
  i32 i32_MaxSize = kDefaultMaxSize;
  // With -1 no texture passes the size tests until JPG_Begin_C sets real limits.
  i32 i32_MaxWidth = -1;
  i32 i32_MaxHeight = -1;
  // When set, encoded images are stored at exactly i32_MaxSize bytes.
  u32 b_Align = 0;
  u8* pu8_WorkA = nullptr;
  u8* pu8_WorkB = nullptr;
  u32 u32_Reserved = 0;  // bytes of each work image
  // Works once: the next successful JPEG-to-texture conversion consumes it.
  u32 b_TransparentBorder = 0;
};
State gst_State;

// Both work images are needed, because encoding and decoding with alpha keep different data in
// each.
bool b_Begun() { return gst_State.pu8_WorkA != nullptr && gst_State.pu8_WorkB != nullptr; }

void FreeWork() {
  MEM_gpo_Main->FreeAlign(gst_State.pu8_WorkA);
  MEM_gpo_Main->FreeAlign(gst_State.pu8_WorkB);
  // Null pointers make b_Begun false, and a reserve of 0 makes the next JPG_Begin_C with a nonzero
  // size allocate again.
  gst_State.pu8_WorkA = gst_State.pu8_WorkB = nullptr;
  gst_State.u32_Reserved = 0;
}

// The side of a mip level, never below 1: 64 at level 3 gives 8, and 4 at level 5 gives 1. The
// level test also keeps the shift below the width of the type.
u32 u32_Side(u32 size, u32 level) { return level < 16 && (size >> level) != 0 ? size >> level : 1u; }

// Only a texture: a key may hold an image block or another resource.
K3D_texture* po_Texture(i32 key) { return K3D_texture::po_FindLoaded(static_cast<u32>(key)); }

// The texture's first stored level as a w x h 32-bit image (w, h at least
// 32; missing pixels zero) in work image B, then as 24-bit RGB rows bottom
// first in work image A. False for a format that has no conversion.
bool b_TextureToRGB(const K3D_texture& texture, const u8* pixels, u32 w, u32 h) {
  // Sizes are those of the first stored level; `w` and `h` are these after padding, so tw <= w and
  // th <= h.
  const u32 tw = u32_Side(texture.mu16_Width, texture.mu8_FirstMip);
  const u32 th = u32_Side(texture.mu16_Height, texture.mu8_FirstMip);
  u8* a = gst_State.pu8_WorkA;
  u8* b = gst_State.pu8_WorkB;
  const u8* source = nullptr;  // tw x th 32-bit pixels
  bool bgra = false;
  switch (texture.mu8_Format) {
    case K3D_kTexFormatBGRA:
      source = pixels;
      bgra = true;
      break;
    case K3D_kTexFormatDXT1:
    case K3D_kTexFormatDXT3:
    case K3D_kTexFormatDXT5:
      // The DXT variant is passed as the distance from DXT1, so DXT1 itself is 0.
      GDK_DecompressDXT(pixels, texture.mu8_Format - K3D_kTexFormatDXT1, tw, th, a);
      source = a;
      break;
    case K3D_kTexFormatL8:
    case K3D_kTexFormatLA8: {
      // LA8 has two bytes per pixel, and stepping by 2 reads the grey and passes over the alpha,
      // which JPEG cannot hold.
      const u32 step = texture.mu8_Format == K3D_kTexFormatL8 ? 1u : 2u;
      for (u32 i = 0; i < tw * th; ++i) {
        const u8 v = pixels[i * step];
        a[4 * i] = a[4 * i + 1] = a[4 * i + 2] = v;
        a[4 * i + 3] = 255;
      }
      source = a;
      break;
    }
    default: return false;
  }
  if (tw == w && th == h) {
    std::memmove(b, source, static_cast<size_t>(w) * h * 4);
  } else {
    std::memset(b, 0, static_cast<size_t>(w) * h * 4);
    // Rows are copied one by one because the strides differ: a 16 x 8 texture in a 32 x 32 image
    // copies 64 bytes per row and advances 128 in the destination, leaving the right and lower
    // parts zero.
    for (u32 y = 0; y < th; ++y) std::memmove(b + static_cast<size_t>(y) * w * 4, source + static_cast<size_t>(y) * tw * 4, tw * 4);
  }
  // The 24-bit result overwrites work image A, which is free again now that B holds the padded
  // pixels.
  if (bgra)
    GDK_BGRAToRGB24Flip(a, b, w, h);
  else
    GDK_RGBAToRGB24Flip(a, b, w, h);
  return true;
}

// Texture to JPEG: the encoded bytes land in work image B (*size bytes).
// `produced` is false when the texture's format has no conversion (result 0,
// nothing produced).
i32 i32_Encode(i32 key, u32 budget, u32* size, bool* produced) {
  *produced = false;
  // Checked before the texture is looked up, since nothing can be converted without work images.
  if (!b_Begun()) return kNotBegun;
  K3D_texture* texture = po_Texture(key);
  if (texture == nullptr || texture->mp_Procedural != nullptr) return kNoTexture;
  // From here on each way out has to unlock the texture.
  const u8* pixels = K3D_pu8_TextureLock(texture, nullptr, 0);
  if (pixels == nullptr) return kNotLockable;
  u32 w = u32_Side(texture->mu16_Width, texture->mu8_FirstMip);
  u32 h = u32_Side(texture->mu16_Height, texture->mu8_FirstMip);
  w = w < kMinSide ? kMinSide : w;
  h = h < kMinSide ? kMinSide : h;
  // The limits are compared after padding, so a 16 x 16 texture needs limits of at least 32 x 32.
  // The product is formed in 64 bits to keep it from wrapping.
  const bool fits = static_cast<i32>(w) <= gst_State.i32_MaxWidth && static_cast<i32>(h) <= gst_State.i32_MaxHeight &&
                    static_cast<u64>(w) * h * 4 <= gst_State.u32_Reserved;
  i32 result = kTooLarge;
  if (fits) {
    if (!b_TextureToRGB(*texture, pixels, w, h)) {
      K3D_TextureUnlock(texture);
      return kDone;
    }
    // Lowers the quality until the JPEG fits the budget: 100, 95 and so on down to 5, then 0 is
    // raised to 1 as the last try. Each try reads the RGB rows in A again and overwrites the
    // output in B, so the source need not be rebuilt.
    for (i32 quality = gst_State.i32_Quality < 1 ? 1 : gst_State.i32_Quality;; quality -= kQualityStep) {
      if (quality < 1) quality = 1;
      GDK_tt_images_JPEG work{};
      work.pu8_Pixels = gst_State.pu8_WorkA;
      work.u32_Width = w;
      work.u32_Height = h;
      work.pu8_Output = gst_State.pu8_WorkB;
      work.u32_OutputSize = gst_State.u32_Reserved;
      work.i32_Quality = quality;
      GDK_images_JPEG_Compress(&work);
      // An encoder error is treated like an oversized result and leads to the next lower quality.
      if (work.u32_Error == 0 && GDK_gu32_JPEGCompressedSize <= budget) {
        *size = GDK_gu32_JPEGCompressedSize;
        *produced = true;
        result = kDone;
        break;
      }
      // Without this stop the clamp above would repeat quality 1 forever.
      if (quality == 1) break;  // the floor: too large at every quality
    }
  }
  K3D_TextureUnlock(texture);
  return result;
}

// The stored size of an encoded image: the budget when aligning.
u32 u32_StoredSize(u32 encoded) { return gst_State.b_Align != 0 ? static_cast<u32>(gst_State.i32_MaxSize) : encoded; }
// A negative limit becomes a budget of 0 instead of wrapping to a huge one.
u32 u32_MaxSize() { return gst_State.i32_MaxSize < 0 ? 0u : static_cast<u32>(gst_State.i32_MaxSize); }

// Decodes JPEG bytes into `image` as 24-bit pixels, rows bottom first, red
// and blue exchanged when `swap`, halved to tw x th.
i32 i32_Decode(const u8* bytes, u32 size, u8* image, bool swap, u32 tw, u32 th) {
  if (bytes == nullptr || size == 0) return kBadJpeg;
  // The decoder takes its input through these globals, so they must be set before the header is
  // read.
  GDK_gpu8_JPEGSource = bytes;
  GDK_gu32_JPEGSourceSize = size;
  GDK_tt_images_JPEG work{};
  GDK_images_JPEG_ReadHeader(&work);
  if (work.u32_Error != 0 || (work.u32_Components != 1 && work.u32_Components != 3)) return kBadJpeg;
  // The header alone gives the size, so an oversized image is refused before pixels are written.
  if (work.u32_Width > static_cast<u32>(gst_State.i32_MaxWidth) ||
      work.u32_Height > static_cast<u32>(gst_State.i32_MaxHeight))
    return kTooLarge;
  if (static_cast<u64>(work.u32_Width) * work.u32_Height * 3 > gst_State.u32_Reserved) return kTooLarge;
  work.pu8_Pixels = image;
  work.u32_PixelsSize = gst_State.u32_Reserved;
  GDK_images_JPEG_Decompress(&work);
  GDK_gpu8_JPEGSource = nullptr;
  GDK_gu32_JPEGSourceSize = 0;
  // Decompression fills the record again, so error and component count are tested a second time.
  if (work.u32_Error != 0 || (work.u32_Components != 1 && work.u32_Components != 3)) return kBadJpeg;
  u32 w = work.u32_Width;
  u32 h = work.u32_Height;
  // Grey is widened to three bytes per pixel, so the flip and the halving below deal with a single
  // layout.
  if (work.u32_Components == 1) GDK_GreyToRGB24(image, image, w, h);
  if (swap)
    GDK_FlipVerticalSwapRB24(image, image, w, h);
  else
    GDK_FlipVertical24(image, image, w, h);
  // Shrinks by halves and never enlarges: 128 reaches a target of 32 through 64, while 100 goes to
  // 50 and 25.
  while (w > tw && w >= 2) {
    GDK_HalveWidth24(image, image, w, h);
    w /= 2;
  }
  while (h > th && h >= 2) {
    GDK_HalveHeight24(image, image, w, h);
    h /= 2;
  }
  // Sizes that halving does not bring exactly to the target, such as 25 for 32 or an image smaller
  // than the texture, are reported as too large.
  return w == tw && h == th ? kDone : kTooLarge;
}

void WriteLevel(const K3D_texture& texture, const u8* rgba, u32 w, u32 h, u8* out, bool withAlpha) {
  const u32 n = w * h;
  switch (texture.mu8_Format) {
    // A plain copy is enough, because i32_ToTexture had red and blue exchanged during decoding for
    // this format.
    case K3D_kTexFormatBGRA: std::memcpy(out, rgba, static_cast<size_t>(n) * 4); break;
    case K3D_kTexFormatDXT1:
    case K3D_kTexFormatDXT3:
    case K3D_kTexFormatDXT5: GDK_CompressDXT(rgba, w, h, out, texture.mu8_Format - K3D_kTexFormatDXT1, 1); break;
    case K3D_kTexFormatA8:
      // Without a separate alpha image the first colour channel serves as the alpha.
      for (u32 i = 0; i < n; ++i) out[i] = withAlpha ? rgba[4 * i + 3] : rgba[4 * i];
      break;
    case K3D_kTexFormatL8:
      for (u32 i = 0; i < n; ++i) out[i] = rgba[4 * i];
      break;
    case K3D_kTexFormatLA8:
      for (u32 i = 0; i < n; ++i) {
        out[2 * i] = rgba[4 * i];
        // Opaque unless an alpha image was supplied.
        out[2 * i + 1] = withAlpha ? rgba[4 * i + 3] : u8{255};
      }
      break;
    default: break;
  }
}

// JPEG to texture (alpha bytes optional).
i32 i32_ToTexture(const u8* bytes, u32 size, const u8* alpha, u32 alphaSize, i32 key) {
  if (!b_Begun()) return kNotBegun;
  K3D_texture* texture = po_Texture(key);
  if (texture == nullptr || texture->mp_Procedural != nullptr) return kNoTexture;
  if (texture->mu32_DataWord == 0) return kNotLockable;
  if (static_cast<i32>(texture->mu16_Width) > gst_State.i32_MaxWidth ||
      static_cast<i32>(texture->mu16_Height) > gst_State.i32_MaxHeight)
    return kTooLarge;
  u8* memory = K3D_pu8_TextureLock(texture, nullptr, 0);
  if (memory == nullptr) return kNoTexture;
  u32 w = u32_Side(texture->mu16_Width, texture->mu8_FirstMip);
  u32 h = u32_Side(texture->mu16_Height, texture->mu8_FirstMip);
  u8* a = gst_State.pu8_WorkA;
  const bool swap = texture->mu8_Format == K3D_kTexFormatBGRA;
  // Decoding needs 3 bytes per pixel but the later expansion to RGBA needs 4, so the larger amount
  // is required up front: 64 x 64 takes 16384 bytes, not 12288.
  i32 result = static_cast<u64>(w) * h * 4 <= gst_State.u32_Reserved ? i32_Decode(bytes, size, a, swap, w, h) : kTooLarge;
  if (result == kDone) {
    GDK_RGBToRGBA(a, a, w, h);
    const bool withAlpha = alpha != nullptr;
    // The alpha image is decoded into B so that the colours in A survive. A failure here still
    // leaves the texture's memory unwritten, since levels are stored after both decodes succeed.
    if (withAlpha) result = i32_Decode(alpha, alphaSize, gst_State.pu8_WorkB, false, w, h);
    // One channel is enough: byte 3 * i of the decoded image becomes the alpha of pixel i.
    if (result == kDone && withAlpha)
      for (u32 i = 0; i < w * h; ++i) a[4 * i + 3] = gst_State.pu8_WorkB[3 * i];
    if (result == kDone) {
      if (gst_State.b_TransparentBorder != 0) {
        // Cleared on use, so the border applies to this texture alone; a failed decode does not
        // get here and keeps the request.
        gst_State.b_TransparentBorder = 0;
        // First and last row, then first and last column. With w = h = 4 the last row begins at
        // pixel 3 * 4 = 12.
        for (u32 x = 0; x < w; ++x) a[4 * x + 3] = a[4 * ((h - 1) * w + x) + 3] = 0;
        for (u32 y = 0; y < h; ++y) a[4 * (y * w) + 3] = a[4 * (y * w + w - 1) + 3] = 0;
      }
      const u32 levels = texture->u8_GetNumMipMapLevel();
      u32 offset = 0;
      for (u32 level = texture->mu8_FirstMip; level < levels; ++level) {
        // The first stored level uses the decoded image as it is; later ones are reduced in place
        // from the level before, so the levels must be made in order.
        if (level > texture->mu8_FirstMip) {
          // Grows towards 1 at the last level: with 5 levels, level 2 gives 2 / 4 = 0.5, which
          // then scales mf32_MipFactor.
          const f32 ratio = levels > 1 ? static_cast<f32>(level) / static_cast<f32>(levels - 1) : 0.0f;
          GDK_b_MipmapStep(texture->mu8_MipFlags, level, &w, &h, reinterpret_cast<u32*>(a),
                           reinterpret_cast<const u32*>(a), 0, ratio * texture->mf32_MipFactor);
        }
        WriteLevel(*texture, a, w, h, memory + offset, withAlpha);
        // Levels lie one after another in the texture's memory, each starting where the one before
        // ends.
        offset += texture->u32_GetMemNeededMipMapLevel(level, 0);
      }
    }
  }
  K3D_TextureUnlock(texture);
  return result;
}

}  // namespace

// Overwrites the state without freeing, so it belongs before the first JPG_Begin_C; JPG_Reset is
// the call that releases work images first.
void JPG_Create() { gst_State = State{}; }
void JPG_Reset() {
  FreeWork();
  gst_State = State{};
}
void JPG_Destroy() { JPG_Reset(); }

// Also the exact stored size while aligning is on.
void JPG_MaxSizeSet_C(i32 bytes) { gst_State.i32_MaxSize = bytes; }

i32 JPG_Begin_C(i32 width, i32 height) {
  // Four bytes per pixel for each work image: 256 x 256 gives 262144. A request above
  // JPG_kMaxWorkBytes returns before the state is changed.
  const u64 bytes = static_cast<u64>(static_cast<u32>(width)) * static_cast<u32>(height) * 4;
  if (bytes > JPG_kMaxWorkBytes) return kTooLarge;
  gst_State.i32_MaxWidth = width;
  gst_State.i32_MaxHeight = height;
  const u32 n = static_cast<u32>(bytes);
  // A request that fits the present reserve just changes the limits and keeps the memory.
  if (n > gst_State.u32_Reserved) {
    // Work images reserved for a smaller size are replaced.
    FreeWork();
    gst_State.pu8_WorkA = static_cast<u8*>(MEM_gpo_Main->p_AllocAlign(n, 32));
    gst_State.pu8_WorkB = static_cast<u8*>(MEM_gpo_Main->p_AllocAlign(n, 32));
    // Keeps either both images or neither; if one allocation gave null, the other is released and
    // JPG_IsBegun_C answers 0.
    if (!b_Begun()) {
      FreeWork();
      return kDone;
    }
    gst_State.u32_Reserved = n;
  }
  return kDone;
}

void JPG_End_C() {
  FreeWork();
  // Quality, maximum size, alignment and a pending border request survive; JPG_Reset restores
  // those too.
  gst_State.i32_MaxWidth = gst_State.i32_MaxHeight = 0;
}

i32 JPG_TextureToBuffer_C(i32 key, SCR_tt_Buffer_* buffer) {
  if (buffer == nullptr) return kBadBuffer;
  u32 size = 0;
  bool produced = false;
  const i32 result = i32_Encode(key, u32_MaxSize(), &size, &produced);
  // A format without conversion returns 0 here and leaves the buffer untouched, so 0 alone does
  // not prove that the buffer was filled.
  if (result != kDone || !produced) return result;
  const u32 stored = u32_StoredSize(size);
  // Sizes the buffer first; the bytes are then copied from work image B, where the encoder left
  // them.
  if (SCR_b_BufferAssign(buffer, nullptr, stored) == 0) return kBadBuffer;
  std::memcpy(buffer->pu8_Data.get(), gst_State.pu8_WorkB, size);
  return kDone;
}

i32 JPG_TextureToFixedBuffer_C(i32 key, SCR_tt_FixedBuffer_* buffer) {
  if (buffer == nullptr || buffer->u32_Capacity == 0) return kBadBuffer;
  const u32 maxSize = u32_MaxSize();
  // Aligned images fill the buffer completely, so its capacity has to equal the maximum size.
  if (gst_State.b_Align != 0 && buffer->u32_Capacity != maxSize) return kTooLarge;
  // Otherwise the smaller limit wins: a capacity of 20000 with a maximum of 65536 gives a budget
  // of 20000.
  const u32 budget = gst_State.b_Align != 0 || maxSize < buffer->u32_Capacity ? maxSize : buffer->u32_Capacity;
  u32 size = 0;
  bool produced = false;
  const i32 result = i32_Encode(key, budget, &size, &produced);
  if (result != kDone || !produced) return result;
  u8* start = SCR_pu8_FixedStorage(buffer);
  if (start == nullptr) return kBadBuffer;
  const u32 stored = u32_StoredSize(size);
  std::memcpy(start, gst_State.pu8_WorkB, size);
  // Clears the padding when aligning; without aligning, stored equals size and nothing is cleared.
  std::memset(start + size, 0, stored - size);
  // The end pointer marks how much of the buffer is in use, padding included.
  buffer->pu8_End = start + stored;
  return kDone;
}

i32 JPG_BufferToTexture_C(SCR_tt_Buffer_* buffer, i32 key) {
  if (buffer == nullptr || buffer->u32_Size == 0 || buffer->pu8_Data.get() == nullptr) return kBadBuffer;
  return i32_ToTexture(buffer->pu8_Data.get(), buffer->u32_Size, nullptr, 0, key);
}

void JPG_AlignToMaxSize_C(i32 on) { gst_State.b_Align = on != 0 ? 1u : 0u; }

i32 JPG_JpegToTexture_C(u8* image, u8* alpha, i32 key) {
  if (image == nullptr || SCR_u32_JpegSize(image) == 0) return kBadJpeg;
  // The alpha image is optional, and null bytes tell i32_ToTexture that there is none.
  const u8* alphaBytes = alpha != nullptr ? SCR_pu8_JpegBytes(alpha) : nullptr;
  return i32_ToTexture(SCR_pu8_JpegBytes(image), SCR_u32_JpegSize(image), alphaBytes, SCR_u32_JpegSize(alpha), key);
}

i32 JPG_PhotoToTexture_C(i32 id, i32 key) {
  u32 entrySize = 0;
  const u8* payload = PHOTO_pu8_GetPhotoData(&PHOTO_gpt_Store, static_cast<u32>(id), &entrySize);
  // The entry size counts the entry's header too, so the header is subtracted to get the JPEG's
  // length; the test before it keeps that subtraction from wrapping.
  if (payload == nullptr || entrySize < sizeof(PHOTO_tt_Entry_)) return kNoPhoto;
  return i32_ToTexture(payload, entrySize - static_cast<u32>(sizeof(PHOTO_tt_Entry_)), nullptr, 0, key);
}

i32 JPG_FixedBufferToTexture_C(SCR_tt_FixedBuffer_* buffer, i32 key) {
  if (buffer == nullptr || buffer->u32_Capacity == 0 || buffer->pu8_Start.get() == nullptr) return kBadBuffer;
  // Passes the used part of the buffer rather than its capacity.
  return i32_ToTexture(buffer->pu8_Start.get(), SCR_u32_FixedUsed(buffer), nullptr, 0, key);
}

i32 JPG_FixedBufferToTexture_RGBA_C(SCR_tt_FixedBuffer_* buffer, SCR_tt_FixedBuffer_* alpha, i32 key) {
  if (buffer == nullptr || buffer->u32_Capacity == 0 || buffer->pu8_Start.get() == nullptr) return kBadBuffer;
  // A null alpha buffer means no alpha, but one that is given without storage is an error.
  if (alpha != nullptr && (alpha->u32_Capacity == 0 || alpha->pu8_Start.get() == nullptr)) return kBadBuffer;
  const u8* alphaBytes = alpha != nullptr ? alpha->pu8_Start.get() : nullptr;
  const u32 alphaSize = alpha != nullptr ? SCR_u32_FixedUsed(alpha) : 0u;
  return i32_ToTexture(buffer->pu8_Start.get(), SCR_u32_FixedUsed(buffer), alphaBytes, alphaSize, key);
}

i32 JPG_IsBegun_C() { return b_Begun() ? 1 : 0; }
// Just records the request; the pixels change during the next successful conversion to a texture.
void JPG_TransparentBorderSet_C() { gst_State.b_TransparentBorder = 1; }

namespace {
// clang-format off
const SCR_tt_NodeRow kJpegRows[] = {
    //         id      owner receiver native                            result arguments
    SCR_NATIVE(0x22c4, 0,    None,    JPG_MaxSizeSet_C,                 None,  I32),
    SCR_NATIVE(0x22c5, 0,    None,    JPG_Begin_C,                      I32,   I32, I32),
    SCR_NATIVE(0x22c6, 0,    None,    JPG_End_C,                        None),
    SCR_NATIVE(0x22c7, 0,    None,    JPG_TextureToBuffer_C,            I32,   I32, Buf),
    SCR_NATIVE(0x22c8, 0,    None,    JPG_BufferToTexture_C,            I32,   Buf, I32),
    SCR_NATIVE(0x22c9, 0,    None,    JPG_AlignToMaxSize_C,             None,  I32),
    SCR_NATIVE(0x22ca, 0,    None,    JPG_JpegToTexture_C,              I32,   Ref<u8>, Ref<u8>, I32),
    SCR_NATIVE(0x22cb, 0,    None,    JPG_PhotoToTexture_C,             I32,   I32, I32),
    SCR_NATIVE(0x22cc, 0,    None,    JPG_TextureToFixedBuffer_C,       I32,   I32, FBuf),
    SCR_NATIVE(0x22cd, 0,    None,    JPG_FixedBufferToTexture_C,       I32,   FBuf, I32),
    SCR_NATIVE(0x22ce, 0,    None,    JPG_FixedBufferToTexture_RGBA_C,  I32,   FBuf, FBuf, I32),
    SCR_NATIVE(0x22cf, 0,    None,    JPG_IsBegun_C,                    I32),
    SCR_NATIVE(0x22d0, 0,    None,    JPG_TransparentBorderSet_C,       None),
};
// clang-format on
}  // namespace

// The static table stays owned here; `count` must not be null.
const SCR_tt_NodeRow* SCR_pst_JpegRows(u32* count) {
  *count = static_cast<u32>(std::size(kJpegRows));
  return kJpegRows;
}
