// JPEG: encode and decode round trips, the engine's row and byte order, grey
// streams, the encoder's settings against libjpeg driven directly, bounded
// output, library warnings, and damaged and truncated streams.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/images/gdk_images.h"
#include "gdk_test_support.h"
#include "images/jpeg_writer.h"

namespace {

using gdk_test::Decoded;

// A smooth picture (rows top first, red, green, blue): JPEG keeps it within a
// few steps.
std::vector<uint8_t> Smooth(uint32_t width, uint32_t height) {
  std::vector<uint8_t> p;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      p.insert(p.end(), {uint8_t(40 + 160 * x / width), uint8_t(200 - 150 * y / height), uint8_t(90 + (x + y) % 8)});
  return p;
}

// A textured picture: the two DCT methods give different streams for it.
std::vector<uint8_t> Noise(uint32_t width, uint32_t height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 3);
  uint32_t state = 12345;
  for (uint8_t& b : p) {
    state = state * 1103515245u + 12345u;
    b = uint8_t(state >> 16);
  }
  return p;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, i32 quality,
                              u32* error = nullptr, u32 outputSize = 0) {
  std::vector<uint8_t> out(outputSize ? outputSize : rgb.size() + 1024);
  GDK_tt_images_JPEG work{};
  work.pu8_Pixels = const_cast<uint8_t*>(rgb.data());
  work.u32_Width = width;
  work.u32_Height = height;
  work.pu8_Output = out.data();
  work.u32_OutputSize = static_cast<u32>(out.size());
  work.i32_Quality = quality;
  GDK_images_JPEG_Compress(&work);
  if (error) *error = work.u32_Error;
  if (work.u32_Error) return {};
  out.resize(GDK_gu32_JPEGCompressedSize);
  return out;
}

u32 LoadRGB(const u8* d, u32 n, GDK_tt_images_Desc* desc) { return GDK_images_JPEG_b_LoadFromBuffer(d, n, desc, 0); }
u32 LoadRGBA(const u8* d, u32 n, GDK_tt_images_Desc* desc) { return GDK_images_JPEG_b_LoadFromBuffer(d, n, desc, 1); }

// Largest difference between the decoded pixels (bottom row first, blue first,
// `pixelBytes` a pixel) and the picture (top row first, red first, or grey).
int MaxDifference(const Decoded& d, const std::vector<uint8_t>& picture, uint32_t width, uint32_t height,
                  uint32_t pixelBytes, uint32_t pictureComponents) {
  int worst = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* got = d.t_Desc.pu8_Pixels + (static_cast<size_t>(y) * width + x) * pixelBytes;
      const uint8_t* want = picture.data() + (static_cast<size_t>(height - 1 - y) * width + x) * pictureComponents;
      for (uint32_t k = 0; k < 3; ++k) {
        const uint8_t w = pictureComponents == 1 ? want[0] : want[2 - k];
        worst = std::max(worst, std::abs(int(got[k]) - int(w)));
      }
    }
  return worst;
}

TEST(Jpeg, RoundTripKeepsThePictureBottomRowFirstBlueFirst) {
  // Odd sizes: a middle row that maps onto itself, partial blocks.
  constexpr uint32_t kW = 21, kH = 13;
  const std::vector<uint8_t> picture = Smooth(kW, kH);
  const std::vector<uint8_t> stream = Compress(picture, kW, kH, 95);
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(stream[0], 0xFF);
  EXPECT_EQ(stream[1], 0xD8);

  for (u32 alpha : {0u, 1u}) {
    Decoded d;
    gdk_test::Run(alpha ? LoadRGBA : LoadRGB, stream, &d);
    ASSERT_EQ(d.b_Ok, 1u);
    EXPECT_EQ(d.t_Desc.u16_Width, kW);
    EXPECT_EQ(d.t_Desc.u16_Height, kH);
    EXPECT_EQ(d.t_Desc.u8_BitsPerPixel, 24);  // with alpha too
    EXPECT_EQ(d.t_Desc.pu8_Palette, nullptr);
    EXPECT_LE(MaxDifference(d, picture, kW, kH, alpha ? 4 : 3, 3), 6);
    if (alpha) {
      for (uint32_t i = 0; i < kW * kH; ++i) ASSERT_EQ(d.t_Desc.pu8_Pixels[4 * i + 3], 255) << i;
    }
  }
}

TEST(Jpeg, OrientationOfAnOddHeight) {
  // Bands of nine rows: red at the top, green in the middle (its middle row
  // maps onto itself), blue at the bottom; colours survive chroma subsampling
  // away from the band edges.
  constexpr uint32_t kW = 3, kH = 27;
  std::vector<uint8_t> picture;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      const uint32_t band = y / 9;
      picture.insert(picture.end(), {uint8_t(band == 0 ? 250 : 5), uint8_t(band == 1 ? 250 : 5), uint8_t(band == 2 ? 250 : 5)});
    }
  const std::vector<uint8_t> stream = Compress(picture, kW, kH, 100);
  Decoded d;
  gdk_test::Run(LoadRGB, stream, &d);
  ASSERT_EQ(d.b_Ok, 1u);
  // Stored blue, green, red, bottom row first.
  struct Probe {
    uint32_t row;
    uint32_t highByte;
  } probes[] = {{2, 0}, {13, 1}, {24, 2}};
  for (const Probe& p : probes) {
    const uint8_t* px = d.t_Desc.pu8_Pixels + (p.row * kW + 1) * 3;
    for (uint32_t k = 0; k < 3; ++k) {
      if (k == p.highByte) {
        EXPECT_GT(px[k], 200) << "row " << p.row << " byte " << k;
      } else {
        EXPECT_LT(px[k], 50) << "row " << p.row << " byte " << k;
      }
    }
  }
}

TEST(Jpeg, GreyStreamsComeOutAsThreeEqualChannels) {
  constexpr uint32_t kW = 19, kH = 11;
  std::vector<uint8_t> grey;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) grey.push_back(uint8_t(30 + 10 * x + 3 * y));
  jpegw::Options options;
  options.components = 1;
  options.quality = 95;
  const std::vector<uint8_t> stream = jpegw::Write(grey.data(), kW, kH, options);
  ASSERT_FALSE(stream.empty());
  for (u32 alpha : {0u, 1u}) {
    Decoded d;
    gdk_test::Run(alpha ? LoadRGBA : LoadRGB, stream, &d);
    ASSERT_EQ(d.b_Ok, 1u);
    EXPECT_EQ(d.t_Desc.u8_BitsPerPixel, 24);
    const uint32_t pixelBytes = alpha ? 4 : 3;
    for (uint32_t i = 0; i < kW * kH; ++i) {
      const uint8_t* p = d.t_Desc.pu8_Pixels + pixelBytes * i;
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << i;
      if (alpha) {
        ASSERT_EQ(p[3], 255);
      }
    }
    EXPECT_LE(MaxDifference(d, grey, kW, kH, pixelBytes, 1), 4);
  }
}

TEST(Jpeg, HeaderAndDecompressOnTheModuleSource) {
  const std::vector<uint8_t> picture = Smooth(16, 8);
  const std::vector<uint8_t> stream = Compress(picture, 16, 8, 90);
  GDK_tt_images_JPEG work{};
  GDK_gpu8_JPEGSource = stream.data();
  GDK_gu32_JPEGSourceSize = static_cast<u32>(stream.size());
  GDK_images_JPEG_ReadHeader(&work);
  EXPECT_EQ(work.u32_Error, 0u);
  EXPECT_EQ(work.u32_Width, 16u);
  EXPECT_EQ(work.u32_Height, 8u);
  EXPECT_EQ(work.u32_Components, 3u);

  // Top row first, red first, exactly the bytes the image needs.
  std::vector<uint8_t> pixels(16 * 8 * 3);
  work.pu8_Pixels = pixels.data();
  work.u32_PixelsSize = static_cast<u32>(pixels.size());
  GDK_images_JPEG_Decompress(&work);
  EXPECT_EQ(work.u32_Error, 0u);
  int worst = 0;
  for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(int(pixels[i]) - int(picture[i])));
  EXPECT_LE(worst, 16);

  // A destination one byte short is an error, not an overrun.
  work.u32_PixelsSize -= 1;
  GDK_images_JPEG_Decompress(&work);
  EXPECT_EQ(work.u32_Error, 1u);
}

TEST(Jpeg, EncoderSettingsMatchLibjpegDrivenDirectly) {
  // Fast integer DCT for widths 321 to 2000, the accurate one otherwise;
  // optimised Huffman tables, baseline quality tables.
  struct Case {
    uint32_t width;
    bool fast;
  } cases[] = {{320, false}, {321, true}, {2000, true}, {2001, false}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> picture = Noise(c.width, 8);
    const std::vector<uint8_t> ours = Compress(picture, c.width, 8, 75);
    jpegw::Options options;
    options.quality = 75;
    options.fastDct = c.fast;
    EXPECT_EQ(ours, jpegw::Write(picture.data(), c.width, 8, options)) << c.width;
    options.fastDct = !c.fast;
    EXPECT_NE(ours, jpegw::Write(picture.data(), c.width, 8, options)) << c.width;
  }
}

// A header that claims a huge progressive image (a few hundred bytes of
// stream): its size is read from the header alone, and a decode into a
// buffer too small for it is refused before the library takes memory for the
// whole image's coefficients (gigabytes here).
TEST(Jpeg, AHugeClaimedImageIsSizedAndRefusedWithoutItsMemory) {
  std::vector<uint8_t> stream = Compress(Smooth(16, 8), 16, 8, 90);
  size_t sof = 0;
  for (size_t i = 2; i + 9 < stream.size(); ++i)
    if (stream[i] == 0xFF && stream[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  ASSERT_NE(sof, 0u);
  stream[sof + 1] = 0xC2;  // progressive
  const uint16_t height = 60000, width = 30000;
  stream[sof + 5] = height >> 8;
  stream[sof + 6] = height & 0xFF;
  stream[sof + 7] = width >> 8;
  stream[sof + 8] = width & 0xFF;
  GDK_tt_images_JPEG work{};
  GDK_gpu8_JPEGSource = stream.data();
  GDK_gu32_JPEGSourceSize = static_cast<u32>(stream.size());
  GDK_images_JPEG_ReadHeader(&work);
  EXPECT_EQ(work.u32_Error, 0u);
  EXPECT_EQ(work.u32_Width, width);
  EXPECT_EQ(work.u32_Height, height);
  std::vector<uint8_t> pixels(16 * 8 * 3);
  work.pu8_Pixels = pixels.data();
  work.u32_PixelsSize = static_cast<u32>(pixels.size());
  GDK_images_JPEG_Decompress(&work);
  EXPECT_EQ(work.u32_Error, 1u);
  GDK_tt_images_Desc desc{};
  EXPECT_EQ(LoadRGB(stream.data(), static_cast<u32>(stream.size()), &desc), 0u);
}

TEST(Jpeg, OutputThatDoesNotFitIsAnError) {
  const std::vector<uint8_t> picture = Noise(32, 32);
  const std::vector<uint8_t> stream = Compress(picture, 32, 32, 90);
  ASSERT_FALSE(stream.empty());
  const u32 size = static_cast<u32>(stream.size());
  // Exactly the stream's size fits.
  u32 error = 9;
  EXPECT_EQ(Compress(picture, 32, 32, 90, &error, size), stream);
  EXPECT_EQ(error, 0u);
  // One byte less does not; the last compressed size stays.
  EXPECT_TRUE(Compress(picture, 32, 32, 90, &error, size - 1).empty());
  EXPECT_EQ(error, 1u);
  EXPECT_EQ(GDK_gu32_JPEGCompressedSize, size);
}

TEST(Jpeg, AnOutputWithoutRoomIsNeverWrittenPast) {
  const std::vector<uint8_t> picture = Smooth(16, 16);
  const std::vector<uint8_t> stream = Compress(picture, 16, 16, 90);
  ASSERT_FALSE(stream.empty());
  const u32 lastSize = GDK_gu32_JPEGCompressedSize;
  struct Case {
    const char* what;
    bool nullOutput;
    u32 size;
  } cases[] = {{"a cleared size", false, 0}, {"a null output with a size", true, 4096}, {"one byte of room", false, 1}};
  for (const Case& c : cases) {
    // The buffer has room for the whole stream; the descriptor says less.
    std::vector<uint8_t> out(stream.size() + 64, 0xA5);
    GDK_tt_images_JPEG work{};
    work.pu8_Pixels = const_cast<uint8_t*>(picture.data());
    work.u32_Width = 16;
    work.u32_Height = 16;
    work.pu8_Output = c.nullOutput ? nullptr : out.data();
    work.u32_OutputSize = c.size;
    work.i32_Quality = 90;
    GDK_images_JPEG_Compress(&work);
    EXPECT_EQ(work.u32_Error, 1u) << c.what;
    EXPECT_EQ(GDK_gu32_JPEGCompressedSize, lastSize) << c.what;
    for (size_t i = c.nullOutput ? 0 : c.size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << c.what << " byte " << i;
  }
}

// The start of the stream's segment that follows APP0 (the first segment).
size_t AfterApp0(const std::vector<uint8_t>& stream) {
  EXPECT_EQ(stream[2], 0xFF);
  EXPECT_EQ(stream[3], 0xE0);
  return 4 + (stream[4] << 8 | stream[5]);
}

TEST(Jpeg, LibraryWarningsAreNotFailures) {
  constexpr uint32_t kW = 24, kH = 16;
  const std::vector<uint8_t> picture = Smooth(kW, kH);
  const std::vector<uint8_t> stream = Compress(picture, kW, kH, 90);
  ASSERT_FALSE(stream.empty());
  Decoded clean;
  gdk_test::Run(LoadRGB, stream, &clean);
  ASSERT_EQ(clean.b_Ok, 1u);

  // Two stray bytes between APP0 and the next marker: the library warns and
  // skips them; the picture is the same.
  std::vector<uint8_t> stray = stream;
  stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(AfterApp0(stream)), {0x12, 0x34});
  Decoded d;
  gdk_test::Run(LoadRGB, stray, &d);
  ASSERT_EQ(d.b_Ok, 1u);
  EXPECT_EQ(d.t_Desc.u16_Width, kW);
  EXPECT_EQ(d.t_Desc.u16_Height, kH);
  EXPECT_EQ(d.Pixels(kW * kH * 3), clean.Pixels(kW * kH * 3));
}

TEST(Jpeg, AFailedLoadKeepsTheHeadersSizeAndBits) {
  const std::vector<uint8_t> rgb = Compress(Smooth(24, 16), 24, 16, 90);
  ASSERT_FALSE(rgb.empty());
  std::vector<uint8_t> cmyk(8 * 8 * 4, 0x80);
  jpegw::Options options;
  options.components = 4;
  const std::vector<uint8_t> fourComponents = jpegw::Write(cmyk.data(), 8, 8, options);
  ASSERT_FALSE(fourComponents.empty());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    u16 width, height;
    u8 bits;
  } cases[] = {
      {"four components", fourComponents, 8, 8, 32},
      {"cut in the entropy data", std::vector<uint8_t>(rgb.begin(), rgb.end() - 40), 24, 16, 24},
      {"not a JPEG", {0x00, 0x01, 0x02, 0x03}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Decoded d;
    d.t_Desc.u16_Width = d.t_Desc.u16_Height = 0x7777;
    d.t_Desc.u8_BitsPerPixel = 0x77;
    gdk_test::Run(LoadRGB, c.bytes, &d);
    EXPECT_EQ(d.b_Ok, 0u) << c.what;
    EXPECT_EQ(d.t_Desc.pu8_Pixels, nullptr) << c.what;
    EXPECT_EQ(d.t_Desc.u16_Width, c.width) << c.what;
    EXPECT_EQ(d.t_Desc.u16_Height, c.height) << c.what;
    EXPECT_EQ(d.t_Desc.u8_BitsPerPixel, c.bits) << c.what;
  }
}

TEST(Jpeg, DamagedAndTruncatedStreams) {
  const std::vector<uint8_t> picture = Smooth(24, 16);
  const std::vector<uint8_t> stream = Compress(picture, 24, 16, 80);
  ASSERT_FALSE(stream.empty());
  gdk_test::ExpectPrefixesRefused(LoadRGB, stream);
  gdk_test::ExpectPrefixesRefused(LoadRGBA, stream);

  // The start of frame holds the height and width after its length and
  // precision.
  size_t sof = 0;
  for (size_t i = 2; i + 1 < stream.size(); ++i)
    if (stream[i] == 0xFF && stream[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  ASSERT_NE(sof, 0u);
  size_t scan = 0;
  for (size_t i = 2; i + 1 < stream.size(); ++i)
    if (stream[i] == 0xFF && stream[i + 1] == 0xDA) scan = i;
  ASSERT_NE(scan, 0u);
  const size_t data = scan + 2 + (stream[scan + 2] << 8 | stream[scan + 3]);

  // Damage the library cannot read past is refused; damage in the entropy
  // data it mends with a warning decodes, as the library reads it.
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
    bool refused;
  } cases[] = {
      {"not a JPEG", 0, {0x00, 0x00}, true},
      {"zero height", sof + 5, {0, 0}, true},
      {"zero width", sof + 7, {0, 0}, true},
      {"unknown frame marker", sof + 1, {0xCF}, true},
      {"end of image in the entropy data", data + 8, {0xFF, 0xD9}, false},
      {"restart marker out of place", data + 8, {0xFF, 0xD3}, false},
      {"destroyed entropy data", data + 4, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x12}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = stream;
    ASSERT_LE(c.at + c.bytes.size(), damaged.size()) << c.what;
    std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + static_cast<std::ptrdiff_t>(c.at));
    if (c.refused) {
      gdk_test::ExpectRefused(LoadRGB, damaged, c.what);
    } else {
      Decoded d;
      gdk_test::Run(LoadRGB, damaged, &d);
      EXPECT_EQ(d.b_Ok, 1u) << c.what;
      EXPECT_EQ(d.t_Desc.u16_Width, 24) << c.what;
      EXPECT_EQ(d.t_Desc.u16_Height, 16) << c.what;
    }
  }
}

TEST(Jpeg, FourComponentStreamsAreRefused) {
  std::vector<uint8_t> cmyk(8 * 8 * 4, 0x80);
  jpegw::Options options;
  options.components = 4;
  const std::vector<uint8_t> stream = jpegw::Write(cmyk.data(), 8, 8, options);
  ASSERT_FALSE(stream.empty());
  gdk_test::ExpectRefused(LoadRGB, stream, "CMYK");
}

}  // namespace
