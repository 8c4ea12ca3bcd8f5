// Capture: requests, the JPEG size loop, the PNG writer (its files decoded
// with libpng), replacement of an existing photo, and dumps under the
// script-file folder.

#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/images/gdk_images.h"
#include "base/images/gdk_pixels.h"
#include "base/memory/memory_arena.h"
#include "common/temp_folder.h"
#include "engine/vid_natives.h"
#include "photo_test_support.h"
#include "platform/sys/address32.h"

namespace {

using phototest::PhotoTest;
using V = std::vector<u8>;

// A known snapshot: blue, green, red, alpha; smooth gradients with a noise
// pattern strong enough to make large JPEG streams.
V Snapshot(u32 width, u32 height, u32 noise) {
  V pixels(width * height * 4);
  u32 seed = 12345;
  for (u32 y = 0; y < height; ++y) {
    for (u32 x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Noise 0 must skip the remainder, which would divide by zero. The upper half of the seed is
      // used because the low bits of such a generator repeat quickly. With noise 200, n runs from
      // 0 to 199.
      const u32 n = noise != 0 ? (seed >> 16) % noise : 0;
      u8* p = &pixels[(y * width + x) * 4];
      // Sums above 255 wrap to their low byte, which adds sharp jumps that JPEG compresses badly.
      p[0] = static_cast<u8>(x * 255 / width + n);
      p[1] = static_cast<u8>(y * 255 / height);
      p[2] = static_cast<u8>((x + y) * 2 + n);
      p[3] = static_cast<u8>(255 - n);
    }
  }
  return pixels;
}

// The capture the display serves for the waiting request.
void Serve(V pixels, u32 width, u32 height) { PHOTO_SnapshotServe(pixels.data(), width, height); }

struct Decoded {
  u32 width = 0, height = 0;
  V rgba;
};

// Returns width 0 and no pixels when libpng refuses the data, so the size checks in the tests also
// catch a failed decode.
Decoded DecodePng(const V& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return out;
  // The output format must be set after the header is read and before the size is computed,
  // because PNG_IMAGE_SIZE depends on it.
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
  out.width = image.width;
  out.height = image.height;
  return out;
}

TEST_F(PhotoTest, JpegPhotoFitsTheMaximumAndDecodes) {
  PHOTO_SetRect_C(0, 0, 96, 64);
  PHOTO_Take_C(3);
  PHOTO_Take_C(4);  // a request waits: ignored
  EXPECT_EQ(PHOTO_gst_Snapshot.i32_Width, 96);
  Serve(Snapshot(96, 64, 0), 96, 64);
  // A cleared callback means that the request is finished and another one may be made.
  EXPECT_EQ(PHOTO_gst_Snapshot.pfn_Callback, nullptr);
  EXPECT_EQ(Ids(), std::vector<u32>{3});
  EXPECT_EQ(PHOTO_NewPhoto_C(), 3u);
  const PHOTO_tt_Entry_* e = PHOTO_pt_FindPhoto(PHOTO_gpt_Store, 3);
  EXPECT_EQ(e->u16_Width, 96u);
  EXPECT_EQ(e->u16_Height, 64u);
  EXPECT_EQ(e->u32_Kind, PHOTO_kKindJpeg);
  const V jpeg = Payload(3);
  EXPECT_LE(jpeg.size(), 65536u);
  GDK_tt_images_Desc desc{};
  ASSERT_EQ(GDK_images_JPEG_b_LoadFromBuffer(jpeg.data(), static_cast<u32>(jpeg.size()), &desc, 0), 1u);
  EXPECT_EQ(desc.u16_Width, 96u);
  EXPECT_EQ(desc.u16_Height, 64u);
  GDK_images_FreeDesc(&desc);
}

TEST_F(PhotoTest, JpegQualityDropsUntilTheStreamFits) {
  const V noisy = Snapshot(128, 128, 200);
  V rgb = noisy;
  // Converts in place. Three bytes per pixel fill 128 * 128 * 3 = 49152 bytes of the 65536, and
  // the rest of the vector is left over.
  GDK_BGRAToRGB24(rgb.data(), rgb.data(), 128, 128);
  u32 best = 0;
  i32 quality = 0;
  // With no real limit the first try at quality 100 fits, so best becomes the size of the full
  // quality stream.
  u8* full = PHOTO_pu8_EncodeJPEG(rgb.data(), 128, 128, 100, 0xFFFFFFFF, &best, &quality);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(quality, 100);
  // The encoder hands its buffer to the caller, who returns it to the main arena.
  MEM_gpo_Main->Free(full);

  u32 size = 0;
  // One byte less than the full stream rules out quality 100. The result must be 95 or lower and
  // still a multiple of 5.
  u8* smaller = PHOTO_pu8_EncodeJPEG(rgb.data(), 128, 128, 100, best - 1, &size, &quality);
  ASSERT_NE(smaller, nullptr);
  EXPECT_LE(size, best - 1);
  EXPECT_LE(quality, 95);
  EXPECT_EQ(quality % 5, 0);
  MEM_gpo_Main->Free(smaller);

  // The loop ends at quality 1 when nothing fits: no photo, the last id set.
  PHOTO_MaxSizeSet_C(100);
  PHOTO_Take_C(6);
  Serve(noisy, 128, 128);
  EXPECT_EQ(PHOTO_Exist_C(6), 0);
  EXPECT_EQ(PHOTO_NewPhoto_C(), 6u);

  PHOTO_MaxSizeSet_C(best - 1);
  PHOTO_Take_C(6);
  Serve(noisy, 128, 128);
  ASSERT_EQ(PHOTO_Exist_C(6), 1);
  EXPECT_LE(Payload(6).size(), best - 1);
}

TEST_F(PhotoTest, PngPhotoDecodesToTheCapturedPixels) {
  // Large enough for several IDAT chunks.
  for (u32 side : {40u, 300u}) {
    // Noise 256 lets n reach 255, so alpha covers its whole range and the comparison tests that
    // channel too.
    const V pixels = Snapshot(side, side / 2, 256);
    // 40 % 10 and 300 % 10 are both 0, so the second photo replaces the first under id 0.
    PHOTO_TakePNG_C(side % 10);
    Serve(pixels, side, side / 2);
    const PHOTO_tt_Entry_* e = PHOTO_pt_FindPhoto(PHOTO_gpt_Store, side % 10);
    ASSERT_NE(e, nullptr) << side;
    EXPECT_EQ(e->u32_Kind, PHOTO_kKindPng);
    const Decoded d = DecodePng(Payload(side % 10));
    ASSERT_EQ(d.width, side);
    ASSERT_EQ(d.height, side / 2);
    V expected = pixels;
    // The snapshot stores blue first and the decoder returns red first, so the two are exchanged
    // before comparing.
    for (size_t i = 0; i < expected.size(); i += 4) std::swap(expected[i], expected[i + 2]);
    EXPECT_EQ(d.rgba, expected) << side;
  }
}

TEST_F(PhotoTest, ACaptureReplacesAnExistingPhotoAndRespectsTheMaximum) {
  Add(2, 7, 0x22, 1, 1, PHOTO_kKindJpeg);
  // A neighbour with its own bytes: photo 2 grows from 7 bytes to a whole PNG, and these 9 bytes
  // must come through unchanged.
  Add(5, 9, 0x55);
  PHOTO_TakePNG_C(2);
  Serve(Snapshot(32, 32, 0), 32, 32);
  const PHOTO_tt_Entry_* e = PHOTO_pt_FindPhoto(PHOTO_gpt_Store, 2);
  EXPECT_EQ(e->u16_Width, 32u);
  EXPECT_EQ(e->u32_Kind, PHOTO_kKindPng);
  EXPECT_EQ(DecodePng(Payload(2)).width, 32u);
  EXPECT_EQ(Payload(5), V(9, 0x55));

  PHOTO_Take_C(12);  // not below the maximum of 10
  Serve(Snapshot(32, 32, 0), 32, 32);
  EXPECT_EQ(PHOTO_Exist_C(12), 0);
  EXPECT_EQ(PHOTO_NewPhoto_C(), 12u);
  // A capture whose pixels do not match its size stores nothing.
  PHOTO_Take_C(1);
  PHOTO_gst_Snapshot.u32_CaptureSize = 0;
  // The callback is called directly, without Serve, so that the size of 0 set above is what it
  // sees.
  PHOTO_OnSnapshotJPEG(nullptr);
  EXPECT_EQ(PHOTO_Exist_C(1), 0);
}

TEST_F(PhotoTest, DumpWritesPayloadsUnderTheScriptFolder) {
  zemtest::TempFolder folder;
  // The root lies one level below the temporary folder, so a dump to \"..\" would land where the
  // test can look for it.
  const std::string root = folder.File("root");
  std::filesystem::create_directories(root + "/shots");
  ViD_ScriptFileRootSet(root.c_str());
  // The payload is no real PNG. The dump copies the bytes as they are and takes only the extension
  // from the kind and the two-digit number from the id.
  Add(7, 20, 0x77, 32, 32, PHOTO_kKindPng);
  Add(3, 10, 0x33, 32, 32, PHOTO_kKindJpeg);
  // A missing file reads as an empty vector, which fails the comparison.
  auto read = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return V(std::istreambuf_iterator<char>(f), {});
  };
  PHOTO_Dump_C("shots");
  EXPECT_EQ(read(root + "/shots/photo_07.png"), V(20, 0x77));
  EXPECT_EQ(read(root + "/shots/photo_03.jpg"), V(10, 0x33));
  PHOTO_Dump_C("");
  EXPECT_TRUE(std::filesystem::exists(root + "/photo_07.png"));
  PHOTO_Dump_C("..");
  PHOTO_Dump_C("/tmp");
  EXPECT_FALSE(std::filesystem::exists(folder.File("photo_07.png")));
  // The root is a global setting and must not keep naming a folder that goes away with this test.
  ViD_ScriptFileRootSet(nullptr);

  // Index 0 gives the address of the pointer variable, not of the store it points to.
  EXPECT_EQ(PHOTO_GetData_C(0), sys::ToU32(&PHOTO_gpt_Store));
  EXPECT_EQ(PHOTO_GetData_C(1), 0u);
}

}  // namespace
