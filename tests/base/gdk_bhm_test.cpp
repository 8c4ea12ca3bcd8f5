// BHM decoder: float and 16-bit integer value images, the no-data value, the
// header alone, unsupported kinds and damaged files.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/images/gdk_images.h"
#include "gdk_test_support.h"
#include "images/bhm_writer.h"

namespace {

using gdk_test::Decoded;

// Takes the pixels as raw 32-bit words, so a comparison tells -0.0f from 0.0f, which float
// equality would not. Check b_Ok first: this reads count * 4 bytes from pu8_Pixels without a test
// of its own.
std::vector<uint32_t> Bits(const Decoded& d, size_t count) {
  std::vector<uint32_t> out(count);
  std::memcpy(out.data(), d.t_Desc.pu8_Pixels, count * 4);
  return out;
}

// memcpy reads the bit pattern without breaking the aliasing rules, as a pointer cast would.
uint32_t BitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Shared by both stored sample kinds: 16-bit integers must come out as 32-bit floats too, so only
// the size varies.
void ExpectValueImage(const GDK_tt_images_Desc& desc, uint16_t width, uint16_t height) {
  EXPECT_EQ(desc.u16_Width, width);
  EXPECT_EQ(desc.u16_Height, height);
  EXPECT_EQ(desc.u16_Flags, GDK_kFlagSingleChannel);
  EXPECT_EQ(desc.u8_SourceKind, GDK_kSourceBHM);
  EXPECT_EQ(desc.u8_BitsPerPixel, 32);
  EXPECT_EQ(desc.u8_SampleKind, GDK_kSampleFloat32);
  EXPECT_EQ(desc.pu8_Palette, nullptr);
}

TEST(Bhm, FloatValuesAreCopied) {
  const std::vector<float> values = {0.0f, -1.5f, 1e30f, 3.25f, -0.0f, 123456.789f};
  Decoded d;
  gdk_test::Run(GDK_images_BHM_b_LoadFromBuffer, bhm::WriteFloat(3, 2, values), &d);
  ASSERT_EQ(d.b_Ok, 1u);
  ExpectValueImage(d.t_Desc, 3, 2);
  std::vector<uint32_t> expected;
  for (float v : values) expected.push_back(BitsOf(v));
  EXPECT_EQ(Bits(d, values.size()), expected);
}

TEST(Bhm, IntegerValuesBecomeFloatsAndMinusThirtyTwoThousandIsNoData) {
  // -32767 sits next to the no-data value and must still convert to a plain number.
  const std::vector<int16_t> values = {0, -5, 32767, -32768, -32767, 1000};
  Decoded d;
  gdk_test::Run(GDK_images_BHM_b_LoadFromBuffer, bhm::WriteInt16(2, 3, values), &d);
  ASSERT_EQ(d.b_Ok, 1u);
  ExpectValueImage(d.t_Desc, 2, 3);
  const std::vector<uint32_t> expected = {BitsOf(0.0f),      BitsOf(-5.0f),     BitsOf(32767.0f),
                                          GDK_kBHMNoDataBits, BitsOf(-32767.0f), BitsOf(1000.0f)};
  EXPECT_EQ(Bits(d, values.size()), expected);
  float noData;
  std::memcpy(&noData, &GDK_kBHMNoDataBits, 4);
  // Floats this large lie about 2e31 apart, so 1e32 allows roughly five steps.
  EXPECT_NEAR(noData, -3.402822e38f, 1e32f);
}

TEST(Bhm, HeaderAloneGivesTheSampleKind) {
  struct Case {
    char letter, digit;
    u8 bits, kind;
  } cases[] = {{'F', '4', 32, GDK_kSampleFloat32},
               {'I', '2', 16, GDK_kSampleInt16},
               {'F', '2', 16, GDK_kSampleUnsupported},
               {'I', '4', 32, GDK_kSampleUnsupported},
               {'X', '4', 32, GDK_kSampleUnsupported},
               {'F', 'x', 0, GDK_kSampleUnsupported}};
  for (const Case& c : cases) {
    // The header loads with no samples behind it, even for kinds the full decoder refuses. The
    // expected bits are the digit times eight ('4' gives 32, 'x' gives 0), while the kind depends
    // on letter and digit together.
    const std::vector<uint8_t> file = bhm::WriteRaw(c.letter, c.digit, 7, 9, {});
    GDK_tt_images_Desc desc;
    ASSERT_EQ(GDK_images_BHM_b_LoadHeaderFromBuffer(file.data(), static_cast<u32>(file.size()), &desc), 1u);
    EXPECT_EQ(desc.u16_Width, 7);
    EXPECT_EQ(desc.u16_Height, 9);
    EXPECT_EQ(desc.u8_BitsPerPixel, c.bits) << c.letter << c.digit;
    EXPECT_EQ(desc.u8_SampleKind, c.kind) << c.letter << c.digit;
    EXPECT_EQ(desc.u8_SourceKind, GDK_kSourceBHM);
    EXPECT_EQ(desc.u16_Flags, GDK_kFlagSingleChannel);
    // The same buffer announced as 19 bytes must fail, so the size argument decides.
    EXPECT_EQ(GDK_images_BHM_b_LoadHeaderFromBuffer(file.data(), 19, &desc), 0u);
  }
}

TEST(Bhm, DamagedFilesAreRefused) {
  // Six leading bytes and four 2-byte samples: enough for 2 x 2, which leaves zero width as the
  // only fault in its case, while 3 x 2 needs 12 sample bytes and finds 8.
  const std::vector<uint8_t> body(6 + 2 * 4, 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"float samples of 2 bytes", bhm::WriteRaw('F', '2', 2, 2, std::vector<uint8_t>(12 + 8, 0))},
      {"unknown letter", bhm::WriteRaw('X', '4', 2, 2, std::vector<uint8_t>(12 + 16, 0))},
      {"zero width", bhm::WriteRaw('I', '2', 0, 2, body)},
      {"width larger than the data", bhm::WriteRaw('I', '2', 3, 2, body)},
      {"huge image, little data", bhm::WriteRaw('F', '4', 0xFFFF, 0xFFFF, std::vector<uint8_t>(12 + 16, 0))},
  };
  // The huge case would need 65535 * 65535 * 4 bytes of samples, about 17 GB, more than a 32-bit
  // size can hold.
  for (const auto& c : cases) gdk_test::ExpectRefused(GDK_images_BHM_b_LoadFromBuffer, c.file, c.what);
  gdk_test::ExpectPrefixesRefused(GDK_images_BHM_b_LoadFromBuffer, bhm::WriteFloat(2, 2, {1, 2, 3, 4}));
  gdk_test::ExpectPrefixesRefused(GDK_images_BHM_b_LoadFromBuffer, bhm::WriteInt16(3, 1, {1, 2, 3}));
}

}  // namespace
