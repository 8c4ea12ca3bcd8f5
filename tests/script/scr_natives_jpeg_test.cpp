// JPEG script functions through their rows: textures to JPEG buffers and
// back, the work-image limits, the byte budget and its quality floor, bad
// streams, halving, formats and mip levels.

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "arena_blocks.h"
#include "base/images/gdk_images.h"
#include "base/loader/loa_loader.h"
#include "native_call.h"
#include "script/scr_buffer.h"
#include "script/scr_module.h"
#include "script/scr_natives_jpeg.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/photo_store.h"

using scripttest::At;
using scripttest::NativeCall;

namespace {

// The JPEG rows are registered under engine type 0, unlike the group natives.
u32 Key(u32 id) { return SCR_u32_Key(id, 0); }
constexpr u32 kTextureKey = 0x0A000010;

// Holds what the JPEG natives need around them: the module created after the base set-up, textures
// that can be found by key, and script buffers. The arena owns the headers and pixel blocks, while
// the two vectors remember what needs its own release before the arena goes.
class ScriptJpeg : public scripttest::NativesTest {
 protected:
  void SetUp() override {
    NativesTest::SetUp();
    JPG_Create();
  }
  void TearDown() override {
    JPG_Destroy();
    // The buffers' data must go before FreeAll, because the headers that point to it lie in the
    // arena.
    for (SCR_tt_Buffer_* b : m_Buffers) SCR_BufferFree(b);
    for (K3D_texture* t : m_Textures) {
      // The texture was built by placement new, so it is unregistered and destroyed by hand. The
      // arena only gives back its memory.
      K3D_texture::RegisterLoaded(t, 0);
      t->~K3D_texture();
    }
    m_Arena.FreeAll();
    NativesTest::TearDown();
  }

  // A texture registered under kTextureKey + n, its levels allocated.
  K3D_texture* Texture(u32 n, u16 width, u16 height, u8 format, u8 mips = 1) {
    auto* t = new (m_Arena.New<K3D_texture>()) K3D_texture;
    m_Textures.push_back(t);
    t->mu16_Width = width;
    t->mu16_Height = height;
    t->mu8_Format = format;
    t->mu8_MipCount = mips;
    // A texture whose data word is 0 is refused with result 2, as the test of corrupt streams
    // shows.
    t->mu32_DataWord = 1;
    u32 bytes = 0;
    // All levels lie one after another in a single block. For a 64 x 64 LA8 texture with two
    // levels that is 8192 + 2048 = 10240 bytes. Size and format must be set before this sum.
    for (u32 l = 0; l < mips; ++l) bytes += t->u32_GetMemNeededMipMapLevel(l, 0);
    t->mpu8_Levels = m_Arena.New<u8>(bytes);
    // The natives receive a key number and not a pointer, so the texture has to be known to the
    // loader under that key.
    LOA_AddAddress(kTextureKey + n, t);
    K3D_texture::RegisterLoaded(t, 1);
    return t;
  }
  // A smooth BGRA picture: red grows to the right, green downward, blue in a
  // corner square.
  static void Paint(K3D_texture* t) {
    for (u32 y = 0; y < t->mu16_Height; ++y)
      for (u32 x = 0; x < t->mu16_Width; ++x) {
        // Four bytes per pixel, with no padding between rows. The picture has no symmetry, so a
        // flip or a swap of red and blue changes many bytes.
        u8* p = t->mpu8_Levels + 4 * (y * t->mu16_Width + x);
        p[0] = x < 16 && y < 16 ? 255 : 0;
        p[1] = static_cast<u8>(y * 255 / t->mu16_Height);
        p[2] = static_cast<u8>(x * 255 / t->mu16_Width);
        p[3] = 255;
      }
  }
  At Buf() {
    // The header is remembered so that TearDown frees whatever data a native puts into it. A fresh
    // header counts as an empty buffer.
    m_Buffers.push_back(m_Arena.New<SCR_tt_Buffer_>());
    return At{m_Buffers.back(), 8};
  }
  // At keeps a const pointer. Casting that away is allowed here because Buf allocated the header
  // as non-const.
  static SCR_tt_Buffer_* B(const At& at) { return static_cast<SCR_tt_Buffer_*>(const_cast<void*>(at.p)); }
  // A JPEG record {count, bytes} of a grey w x h picture.
  u8* JpegRecord(u32 w, u32 h) {
    std::vector<u8> rgb(static_cast<size_t>(w) * h * 3, 128);
    // The extra 1024 bytes leave room for the JPEG headers, which can outweigh the pixels of a
    // very small picture.
    std::vector<u8> out(static_cast<size_t>(w) * h * 3 + 1024);
    GDK_tt_images_JPEG work{};
    work.pu8_Pixels = rgb.data();
    work.u32_Width = w;
    work.u32_Height = h;
    work.pu8_Output = out.data();
    work.u32_OutputSize = static_cast<u32>(out.size());
    work.i32_Quality = 80;
    GDK_images_JPEG_Compress(&work);
    EXPECT_EQ(work.u32_Error, 0u);
    // The compressor reports its length in a global, so the record is built before another
    // compression can change it. The count takes the first 4 bytes and the stream follows.
    u8* record = m_Arena.New<u8>(4 + GDK_gu32_JPEGCompressedSize);
    std::memcpy(record, &GDK_gu32_JPEGCompressedSize, 4);
    std::memcpy(record + 4, out.data(), GDK_gu32_JPEGCompressedSize);
    return record;
  }
  // Starts the work images for pictures up to w x h. The result is 0 when accepted and 3 when the
  // size is refused.
  i32 Begin(i32 w, i32 h) { return NativeCall<i32>(Key(0x22c5), w, h); }

  scripttest::ArenaBlocks m_Arena;
  std::vector<SCR_tt_Buffer_*> m_Buffers;
  std::vector<K3D_texture*> m_Textures;
};

// The result codes seen in these tests are 0 for success, 1 for an unknown texture, 2 for a
// texture without data, 3 for a size or budget that does not fit, 4 for an empty buffer, 5 for a
// stream that cannot be decoded, 6 for an unknown photo and 7 for work images not begun.
TEST_F(ScriptJpeg, WorkImagesAreLimitedAndConversionsNeedThem) {
  Texture(0, 64, 64, K3D_kTexFormatBGRA);
  const At b = Buf();
  // Two bytes are enough to make the buffer non-empty, so the 7 expected from decoding below
  // cannot be confused with the 4 for an empty buffer.
  SCR_b_BufferAssign(B(b), "\xFF\xD8", 2);
  EXPECT_EQ(NativeCall<i32>(Key(0x22c7), i32{kTextureKey}, b), 7) << "not begun";
  // The limit counts four bytes per pixel: 640 * 576 * 4 = 1474560. One more column adds 2304
  // bytes and is refused.
  EXPECT_EQ(Begin(640, 576), 0) << "exactly 1474560 bytes";
  EXPECT_EQ(NativeCall<i32>(Key(0x22cf)), 1);
  EXPECT_EQ(Begin(641, 576), 3);
  EXPECT_EQ(Begin(-1, 2), 3);
  NativeCall(Key(0x22c6));
  EXPECT_EQ(NativeCall<i32>(Key(0x22cf)), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x22c7), i32{kTextureKey}, b), 7);
  EXPECT_EQ(NativeCall<i32>(Key(0x22c8), b, i32{kTextureKey}), 7);
  EXPECT_EQ(Begin(32, 32), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x22c7), i32{kTextureKey}, b), 3) << "a texture beyond the begun size";
  EXPECT_EQ(Begin(128, 128), 0) << "a larger size grows the work images";
  EXPECT_EQ(NativeCall<i32>(Key(0x22c7), i32{kTextureKey + 5}, b), 1) << "no such texture";
  EXPECT_EQ(NativeCall<i32>(Key(0x22c8), Buf(), i32{kTextureKey}), 4) << "an empty buffer";
  EXPECT_EQ(NativeCall<i32>(Key(0x22cb), i32{3}, i32{kTextureKey}), 6) << "no such photo";
  SCR_ReinitUniverse();
  EXPECT_EQ(NativeCall<i32>(Key(0x22cf)), 0) << "a new universe frees the work images";
  EXPECT_EQ(NativeCall<i32>(Key(0x22c7), i32{kTextureKey}, b), 7);
}

TEST_F(ScriptJpeg, TextureRoundTripsThroughABuffer) {
  K3D_texture* t = Texture(0, 64, 64, K3D_kTexFormatBGRA);
  Paint(t);
  // The decoder writes into the same texture, so the original is copied first.
  const std::vector<u8> before(t->mpu8_Levels, t->mpu8_Levels + 64 * 64 * 4);
  ASSERT_EQ(Begin(128, 128), 0);
  const At b = Buf();
  ASSERT_EQ(NativeCall<i32>(Key(0x22c7), i32{kTextureKey}, b), 0);
  ASSERT_GT(B(b)->u32_Size, 4u);
  // FF D8 is the marker that starts a JPEG stream.
  EXPECT_EQ(B(b)->pu8_Data.get()[0], 0xFF);
  EXPECT_EQ(B(b)->pu8_Data.get()[1], 0xD8);

  // Without this clearing, a decoder that wrote nothing would still pass the comparison.
  std::memset(t->mpu8_Levels, 0, before.size());
  ASSERT_EQ(NativeCall<i32>(Key(0x22c8), b, i32{kTextureKey}), 0);
  // JPEG is lossy, so the mean difference per byte is tested instead of equality. Over 16384 bytes
  // the sum must stay below 98304.
  u64 error = 0;
  for (size_t i = 0; i < before.size(); ++i) error += static_cast<u64>(std::abs(before[i] - t->mpu8_Levels[i]));
  EXPECT_LT(error / before.size(), 6u) << "the picture comes back, not flipped or swapped";
  EXPECT_EQ(t->mpu8_Levels[3], 255) << "alpha 255 without an alpha image";
}

TEST_F(ScriptJpeg, AlignmentPadsToTheBudgetAndTheQualityHasAFloor) {
  K3D_texture* t = Texture(0, 128, 128, K3D_kTexFormatBGRA);
  // Noise compresses badly, which puts the budget under pressure. The fixed seed repeats the same
  // picture on each run.
  std::srand(7);
  for (u32 i = 0; i < 128 * 128 * 4; ++i) t->mpu8_Levels[i] = static_cast<u8>(std::rand());
  ASSERT_EQ(Begin(128, 128), 0);
  // Switches the padding on: a successful result then has exactly the size of the budget, here
  // 65536 bytes.
  NativeCall(Key(0x22c9), i32{1});
  const At b = Buf();
  ASSERT_EQ(NativeCall<i32>(Key(0x22c7), i32{kTextureKey}, b), 0);
  ASSERT_EQ(B(b)->u32_Size, 65536u);
  // A JPEG stream ends with FF D9, so a 0 in the last place must be padding.
  EXPECT_EQ(B(b)->pu8_Data.get()[65535], 0) << "the JPEG followed by zeros";

  auto* fixed = m_Arena.New<SCR_tt_FixedBuffer_>();
  // With padding on, the result needs the whole budget, and 1000 bytes cannot hold 65536.
  fixed->u32_Capacity = 1000;
  EXPECT_EQ(NativeCall<i32>(Key(0x22cc), i32{kTextureKey}, At{fixed, 12}), 3) << "capacity is not the budget";
  NativeCall(Key(0x22c9), i32{0});

  // Noise does not fit 300 bytes at any quality: 3, and the buffer stays.
  NativeCall(Key(0x22c4), i32{300});
  EXPECT_EQ(NativeCall<i32>(Key(0x22c7), i32{kTextureKey}, b), 3);
  // The size is still that of the earlier padded result, so a failed encoding leaves the buffer as
  // it was.
  EXPECT_EQ(B(b)->u32_Size, 65536u);

  // A fixed buffer's capacity bounds the budget too.
  NativeCall(Key(0x22c4), i32{65536});
  // The smaller bound wins: 40000 of capacity against a budget of 65536.
  fixed->u32_Capacity = 40000;
  ASSERT_EQ(NativeCall<i32>(Key(0x22cc), i32{kTextureKey}, At{fixed, 12}), 0);
  EXPECT_LE(SCR_u32_FixedUsed(fixed), 40000u);
  EXPECT_EQ(NativeCall<i32>(Key(0x22cd), At{fixed, 12}, i32{kTextureKey}), 0);
  // Fixed buffers are not in m_Buffers, so TearDown does not reach this block.
  SCR_Free(fixed->pu8_Start.get());
}

TEST_F(ScriptJpeg, CorruptOrTruncatedStreamsGiveFive) {
  K3D_texture* t = Texture(0, 64, 64, K3D_kTexFormatBGRA);
  ASSERT_EQ(Begin(128, 128), 0);
  const At b = Buf();
  // The four marker bytes and 26 characters of text make the 30 bytes. The stream starts like a
  // JPEG and fails only after that.
  SCR_b_BufferAssign(B(b), "\xFF\xD8\xFF\xE0garbage that is not a JPEG", 30);
  EXPECT_EQ(NativeCall<i32>(Key(0x22c8), b, i32{kTextureKey}), 5);

  const u8* record = JpegRecord(64, 64);
  u32 n;
  std::memcpy(&n, record, 4);
  // Buffers hold the bare stream, so the count of the record is skipped.
  SCR_b_BufferAssign(B(b), record + 4, n / 2);
  EXPECT_EQ(NativeCall<i32>(Key(0x22c8), b, i32{kTextureKey}), 5) << "a truncated stream";

  // A record with count 0 gives 5, whereas an empty buffer gives 4.
  u8* empty = m_Arena.New<u8>(4);
  EXPECT_EQ(NativeCall<i32>(Key(0x22ca), sys::ToU32(empty), u32{0}, i32{kTextureKey}), 5);
  EXPECT_EQ(NativeCall<i32>(Key(0x22ca), sys::ToU32(record), u32{0}, i32{kTextureKey}), 0);
  EXPECT_EQ(t->mpu8_Levels[2], 128);
  t->mu32_DataWord = 0;
  EXPECT_EQ(NativeCall<i32>(Key(0x22ca), sys::ToU32(record), u32{0}, i32{kTextureKey}), 2);
}

TEST_F(ScriptJpeg, ImagesHalveToTheTextureSize) {
  Texture(0, 128, 128, K3D_kTexFormatBGRA);
  ASSERT_EQ(Begin(512, 512), 0);
  // Two halvings, 512 to 256 to 128, reach the texture size. From 300 they give 150 and 75 and
  // miss 128, hence the 3 below.
  EXPECT_EQ(NativeCall<i32>(Key(0x22ca), sys::ToU32(JpegRecord(512, 512)), u32{0}, i32{kTextureKey}), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x22ca), sys::ToU32(JpegRecord(300, 300)), u32{0}, i32{kTextureKey}), 3);
  ASSERT_EQ(Begin(256, 256), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x22ca), sys::ToU32(JpegRecord(512, 512)), u32{0}, i32{kTextureKey}), 3)
      << "an image beyond the begun size";
}

TEST_F(ScriptJpeg, FormatsLevelsAlphaAndBorder) {
  ASSERT_EQ(Begin(128, 128), 0);
  const u8* grey = JpegRecord(64, 64);

  // An 8-bit alpha texture has no encoding: 0, and nothing is produced.
  Texture(1, 64, 64, K3D_kTexFormatA8);
  const At b = Buf();
  // The four known bytes show that the result 0 below came without any write to the buffer.
  SCR_b_BufferAssign(B(b), "keep", 4);
  EXPECT_EQ(NativeCall<i32>(Key(0x22c7), i32{kTextureKey + 1}, b), 0);
  EXPECT_EQ(B(b)->u32_Size, 4u);

  // Grey and alpha, two levels: 64 x 64 x 2 then 32 x 32 x 2 bytes.
  K3D_texture* la = Texture(2, 64, 64, K3D_kTexFormatLA8, 2);
  u8* alpha = JpegRecord(64, 64);
  EXPECT_EQ(NativeCall<i32>(Key(0x22ca), sys::ToU32(grey), sys::ToU32(alpha), i32{kTextureKey + 2}), 0);
  EXPECT_EQ(la->mpu8_Levels[0], 128);
  EXPECT_EQ(la->mpu8_Levels[1], 128) << "alpha from the second image";
  // The index is 8192 + 2048 - 2 = 10238, the grey byte of the very last pixel.
  EXPECT_EQ(la->mpu8_Levels[64 * 64 * 2 + 2 * 32 * 32 - 2], 128) << "the second level is written";
  EXPECT_EQ(NativeCall<i32>(Key(0x22c7), i32{kTextureKey + 2}, b), 0);
  EXPECT_GT(B(b)->u32_Size, 4u);

  // DXT1 both ways.
  K3D_texture* dxt = Texture(3, 64, 64, K3D_kTexFormatDXT1);
  EXPECT_EQ(NativeCall<i32>(Key(0x22ca), sys::ToU32(grey), u32{0}, i32{kTextureKey + 3}), 0);
  // A DXT1 block begins with a 16-bit colour, which is not 0 for a mid grey.
  EXPECT_NE(dxt->mpu8_Levels[0] | dxt->mpu8_Levels[1], 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x22c7), i32{kTextureKey + 3}, b), 0);

  // The transparent border, once.
  K3D_texture* t = Texture(4, 64, 64, K3D_kTexFormatBGRA);
  // The request holds for one conversion only: the same call repeated below gives an opaque corner
  // again.
  NativeCall(Key(0x22d0));
  EXPECT_EQ(NativeCall<i32>(Key(0x22ca), sys::ToU32(grey), u32{0}, i32{kTextureKey + 4}), 0);
  EXPECT_EQ(t->mpu8_Levels[3], 0);
  EXPECT_EQ(t->mpu8_Levels[4 * (64 * 63 + 63) + 3], 0);
  EXPECT_EQ(t->mpu8_Levels[4 * (64 * 5 + 5) + 3], 255);
  EXPECT_EQ(NativeCall<i32>(Key(0x22ca), sys::ToU32(grey), u32{0}, i32{kTextureKey + 4}), 0);
  EXPECT_EQ(t->mpu8_Levels[3], 255);

  // A small texture is encoded as 32 x 32 with zero padding.
  K3D_texture* small = Texture(5, 8, 8, K3D_kTexFormatBGRA);
  Paint(small);
  EXPECT_EQ(NativeCall<i32>(Key(0x22c7), i32{kTextureKey + 5}, b), 0);
}

}  // namespace
