// PSD reader: modes and depths against the planes written, raw and PackBits
// data, resources and layers passed over, CMYK and Lab conversion, and
// damaged files.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/images/gdk_images.h"
#include "base/images/gdk_psd.h"
#include "gdk_test_support.h"
#include "images/psd_writer.h"

namespace {

using gdk_test::Decoded;

// Small PSD files are built in memory, decoded, and compared with pixels worked out here from the
// same planes. Picture and OnePixel describe the input, psd::Write turns it into bytes and
// gdk_test::Run passes them to the loader. For the mode table a PixelRule per case gives the
// expected bytes, while other tests list their values outright. Files that must fail go through
// ExpectRefused, which also requires both descriptor pointers to be null. The loader also leaves
// header and resource values in the global GDK_gt_PSD, which one test reads straight after its
// load.
constexpr uint32_t kWidth = 5;
constexpr uint32_t kHeight = 3;

// Plane p of a picture: distinct samples, with a run in every row so that
// PackBits writes run packets too.
std::vector<uint16_t> Plane(uint32_t p, uint16_t depth, uint32_t width = kWidth, uint32_t height = kHeight) {
  std::vector<uint16_t> plane;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Columns 0 to 2 share one value and the rest differ: row 0 of plane 0 at depth 8 is 5, 5,
      // 5, 14, 17, a run of three followed by two single samples.
      const uint32_t column = x < 3 ? 0 : x;
      // Planes 0 to 3 stay within a byte, the largest sample being 3 * 60 + 2 * 20 + 4 * 3 + 5 =
      // 237. Plane 4 already reaches 297, so no 8-bit rule may depend on planes beyond the fourth.
      const uint32_t v = p * 60 + y * 20 + column * 3 + 5;
      // At depth 16 the byte is repeated in both halves and p is added, so from plane 1 on the
      // halves differ and a byte swap shows. Plane 1 starts with 65 * 257 + 1 = 0x4142.
      plane.push_back(static_cast<uint16_t>(depth == 16 ? v * 257 + p : v));
    }
  return plane;
}

// The channel count, the number of planes and the size have to agree; a test that changes one of
// them afterwards adjusts the others itself. Compression 0 is raw data, 1 is PackBits.
psd::Image Picture(uint16_t mode, uint16_t depth, uint16_t channels, uint16_t compression) {
  psd::Image image;
  image.mode = mode;
  image.depth = depth;
  image.channels = channels;
  image.width = kWidth;
  image.height = kHeight;
  image.compression = compression;
  for (uint16_t p = 0; p < channels; ++p) image.planes.push_back(Plane(p, depth));
  if (mode == GDK_kPSDIndexed) {
    std::vector<uint8_t> rgb;
    // Entry i has red i, green 255 - i and blue i / 2, so exchanged components show up: entry 100
    // is 100, 155, 50. The 256 entries make 768 bytes.
    for (uint32_t i = 0; i < 256; ++i) rgb.insert(rgb.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    image.colourModeData = psd::IndexedColourData(rgb);
  }
  // Filler bytes: a duotone picture is expected to decode as plain grey, whatever its colour mode
  // data holds.
  if (mode == GDK_kPSDDuotone) image.colourModeData.assign(10, 0xAB);
  return image;
}

// The bytes of one pixel from the samples of its planes at (x, row).
using PixelRule = std::function<std::vector<uint8_t>(const std::vector<uint32_t>& s)>;

// Low byte first, the order of decoded 16-bit samples: 0x1234 becomes 34 12. The file itself
// stores its numbers high byte first.
std::vector<uint8_t> Le16(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
  return out;
}

// channels counts the planes in the file and bitsPerPixel describes the decoded pixel, so the two
// need not match: two 16-bit grey planes still give 16 bits per pixel.
struct ModeCase {
  const char* name;
  uint16_t mode, depth, channels, compression;
  uint8_t bitsPerPixel;
  PixelRule rule;
};

std::vector<uint8_t> Grey(const std::vector<uint32_t>& s) { return {uint8_t(s[0]), uint8_t(s[0]), uint8_t(s[0])}; }
// The second plane is the alpha; a third one, as in grey8threeplanes, is ignored.
std::vector<uint8_t> GreyAlpha(const std::vector<uint32_t>& s) {
  return {uint8_t(s[0]), uint8_t(s[0]), uint8_t(s[0]), uint8_t(s[1])};
}
// Planes come as red, green, blue, and pixels are stored blue first.
std::vector<uint8_t> Bgr(const std::vector<uint32_t>& s) { return {uint8_t(s[2]), uint8_t(s[1]), uint8_t(s[0])}; }
std::vector<uint8_t> Bgra(const std::vector<uint32_t>& s) {
  return {uint8_t(s[2]), uint8_t(s[1]), uint8_t(s[0]), uint8_t(s[3])};
}

class PsdModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PsdModes, DecodesThePlanesBottomRowFirst) {
  const ModeCase& c = GetParam();
  const psd::Image image = Picture(c.mode, c.depth, c.channels, c.compression);
  Decoded d;
  gdk_test::Run(GDK_images_PSD_b_LoadFromBuffer, psd::Write(image), &d);
  // Stops the test on failure, because Pixels would otherwise read through a null pointer.
  ASSERT_EQ(d.b_Ok, 1u);
  const GDK_tt_images_Desc& desc = d.t_Desc;
  EXPECT_EQ(desc.u8_SourceKind, GDK_kSourcePSD);
  EXPECT_EQ(desc.u16_Width, kWidth);
  EXPECT_EQ(desc.u16_Height, kHeight);
  EXPECT_EQ(desc.u8_BitsPerPixel, c.bitsPerPixel);
  EXPECT_EQ(desc.u16_Flags, c.depth == 16 ? GDK_kFlag16BitSamples : 0);
  // Zero for the indexed case as well, although it does get a palette;
  // IndexedImagesGetTheirPalette checks that one through its pointer.
  EXPECT_EQ(desc.u16_PaletteCount, 0);

  std::vector<uint8_t> expected;
  for (uint32_t y = 0; y < kHeight; ++y) {
    // Output row 0 is the last row of the picture: with three rows, y = 0, 1, 2 takes rows 2, 1,
    // 0.
    const uint32_t row = kHeight - 1 - y;
    for (uint32_t x = 0; x < kWidth; ++x) {
      std::vector<uint32_t> samples;
      // One sample per plane, including planes that the rule leaves out.
      for (const auto& plane : image.planes) samples.push_back(plane[row * kWidth + x]);
      const std::vector<uint8_t> px = c.rule(samples);
      expected.insert(expected.end(), px.begin(), px.end());
    }
  }
  // The rule decides how many bytes are read from the decoded buffer, so it must not give more
  // than bitsPerPixel allows. Rows follow each other without padding: a 24-bit row takes 15 bytes,
  // not 16.
  EXPECT_EQ(d.Pixels(expected.size()), expected);
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores. Extra planes are the special cases: 16-bit grey drops its alpha, RGB ignores planes
// after the fourth, and multichannel uses only the first three.
INSTANTIATE_TEST_SUITE_P(
    ModesAndDepths, PsdModes,
    ::testing::Values(
        ModeCase{"grey8", GDK_kPSDGrey, 8, 1, 0, 24, Grey},
        ModeCase{"grey8alpha", GDK_kPSDGrey, 8, 2, 1, 32, GreyAlpha},
        ModeCase{"grey8threeplanes", GDK_kPSDGrey, 8, 3, 0, 32, GreyAlpha},
        ModeCase{"grey16", GDK_kPSDGrey, 16, 1, 1, 16, [](const auto& s) { return Le16({s[0]}); }},
        ModeCase{"grey16alpha", GDK_kPSDGrey, 16, 2, 0, 16, [](const auto& s) { return Le16({s[0]}); }},
        ModeCase{"duotone8", GDK_kPSDDuotone, 8, 1, 1, 24, Grey},
        ModeCase{"indexed", GDK_kPSDIndexed, 8, 1, 0, 8, [](const auto& s) { return std::vector<uint8_t>{uint8_t(s[0])}; }},
        ModeCase{"rgb8", GDK_kPSDRGB, 8, 3, 0, 24, Bgr},
        ModeCase{"rgb8packbits", GDK_kPSDRGB, 8, 3, 1, 24, Bgr},
        ModeCase{"rgba8", GDK_kPSDRGB, 8, 4, 1, 32, Bgra},
        ModeCase{"rgba8spot", GDK_kPSDRGB, 8, 6, 1, 32, Bgra},
        ModeCase{"rgb16", GDK_kPSDRGB, 16, 3, 1, 48, [](const auto& s) { return Le16({s[2], s[1], s[0]}); }},
        ModeCase{"rgba16", GDK_kPSDRGB, 16, 4, 0, 64, [](const auto& s) { return Le16({s[2], s[1], s[0], s[3]}); }},
        ModeCase{"multichannel8", GDK_kPSDMultichannel, 8, 4, 0, 24, Bgr},
        ModeCase{"multichannel16", GDK_kPSDMultichannel, 16, 3, 1, 48, [](const auto& s) { return Le16({s[2], s[1], s[0]}); }}),
    [](const ::testing::TestParamInfo<ModeCase>& c) { return std::string(c.param.name); });

TEST(Psd, IndexedImagesGetTheirPalette) {
  Decoded d;
  gdk_test::Run(GDK_images_PSD_b_LoadFromBuffer, psd::Write(Picture(GDK_kPSDIndexed, 8, 1, 0)), &d);
  ASSERT_EQ(d.b_Ok, 1u);
  ASSERT_NE(d.t_Desc.pu8_Palette, nullptr);
  // 32 bits per entry is what makes the step of four bytes in the loop below right.
  EXPECT_EQ(d.t_Desc.u8_PaletteBits, 32);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* e = d.t_Desc.pu8_Palette + 4 * i;
    // Entries are stored blue, green, red and an opaque alpha, the reverse of the order in which
    // Picture lists them.
    EXPECT_TRUE(e[0] == i / 2 && e[1] == 255 - i && e[2] == i && e[3] == 255) << i;
  }
}

TEST(Psd, BitmapRowsArePaddedToWholeBytes) {
  psd::Image image;
  image.mode = GDK_kPSDBitmap;
  image.depth = 1;
  image.channels = 1;
  // Ten pixels need two bytes per row, the last six bits being padding. A reader that ran the rows
  // together would take the bottom row from the wrong bit.
  image.width = 10;
  image.height = 2;
  // Top row: 1 0 1 1 0 0 0 1 | 1 0; bottom row: the inverse.
  const std::vector<uint16_t> top = {1, 0, 1, 1, 0, 0, 0, 1, 1, 0};
  std::vector<uint16_t> plane = top;
  // Inverting the bottom row makes the rows differ in every pixel, so a wrong row order cannot
  // pass.
  for (uint16_t b : top) plane.push_back(b ^ 1);
  image.planes = {plane};
  for (uint16_t compression : {0, 1}) {
    image.compression = compression;
    Decoded d;
    gdk_test::Run(GDK_images_PSD_b_LoadFromBuffer, psd::Write(image), &d);
    ASSERT_EQ(d.b_Ok, 1u);
    EXPECT_EQ(d.t_Desc.u8_BitsPerPixel, 24);
    std::vector<uint8_t> expected;
    // Bottom row first. A set bit is black, so it gives three bytes of 0x00, and a clear bit gives
    // three of 0xFF.
    for (uint32_t row : {1u, 0u})
      for (uint32_t x = 0; x < 10; ++x) expected.insert(expected.end(), 3, plane[row * 10 + x] ? 0x00 : 0xFF);
    EXPECT_EQ(d.Pixels(expected.size()), expected) << "compression " << compression;
  }
}

// A 1 x 1 picture with one plane per sample.
psd::Image OnePixel(uint16_t mode, uint16_t depth, const std::vector<uint16_t>& samples) {
  psd::Image image;
  image.mode = mode;
  image.depth = depth;
  // The channel count follows the sample list, so a fifth CMYK sample or a fourth Lab sample
  // becomes the alpha plane.
  image.channels = static_cast<uint16_t>(samples.size());
  image.width = image.height = 1;
  for (uint16_t v : samples) image.planes.push_back({v});
  return image;
}

TEST(Psd, CmykInksBecomeRgb) {
  // Stored values are inverted inks: 255 is no ink.
  struct Case {
    const char* what;
    uint16_t depth;
    std::vector<uint16_t> cmyk;  // one pixel: c, m, y, k (, alpha)
    // 8-bit cases list red first, 16-bit cases list the bytes exactly as stored. In the 16-bit
    // alpha case magenta is stored as 0, full ink, so the green pair in the middle is 0 and the
    // alpha 0x1234 ends the pixel as 34 12.
    std::vector<uint8_t> expected;
  } cases[] = {
      {"no ink", 8, {255, 255, 255, 255}, {255, 255, 255}},
      {"full black", 8, {255, 255, 255, 0}, {0, 0, 0}},
      {"full cyan, magenta, yellow", 8, {0, 0, 0, 255}, {0, 0, 0}},
      // red = (1 - ink) x 255 + 0.5 rounded down; ink = 1 - 128/255: 128.
      {"half cyan", 8, {128, 255, 255, 255}, {128, 255, 255}},
      // black 1 - 51/255 = 0.8, cyan 0: red = 0.2 x 255 + 0.5 = 51.5.
      {"black 80 percent", 8, {255, 0, 255, 51}, {51, 0, 51}},
      {"alpha plane", 8, {255, 255, 255, 255, 77}, {255, 255, 255, 77}},
      {"16-bit no ink", 16, {65535, 65535, 65535, 65535}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"16-bit black", 16, {65535, 65535, 65535, 0}, {0, 0, 0, 0, 0, 0}},
      {"16-bit alpha", 16, {65535, 0, 65535, 65535, 0x1234}, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0x34, 0x12}},
  };
  for (const Case& c : cases) {
    Decoded d;
    gdk_test::Run(GDK_images_PSD_b_LoadFromBuffer, psd::Write(OnePixel(GDK_kPSDCMYK, c.depth, c.cmyk)), &d);
    ASSERT_EQ(d.b_Ok, 1u) << c.what;
    // The depth follows from the bytes listed: 3 give 24 bits, 4 give 32, 6 give 48 and 8 give 64.
    EXPECT_EQ(d.t_Desc.u8_BitsPerPixel, c.expected.size() * 8) << c.what;
    // Expected in stored order blue, green, red (, alpha): the table lists
    // red first for 8-bit pixels; swap it here.
    std::vector<uint8_t> expected = c.expected;
    // Half cyan, listed as 128, 255, 255, is compared as 255, 255, 128; an alpha byte keeps its
    // place.
    if (c.depth == 8) std::swap(expected[0], expected[2]);
    EXPECT_EQ(d.Pixels(expected.size()), expected) << c.what;
  }
}

TEST(Psd, LabConvertsThroughD65ToSrgb) {
  struct Case {
    const char* what;
    uint16_t depth;
    std::vector<uint16_t> lab;
    std::vector<uint32_t> rgb;  // red, green, blue (, alpha)
    // Largest difference accepted per channel, in units of the output sample: at depth 16 it is 2
    // out of 65535. The conversion uses floating point, so exact equality is not asked for.
    uint32_t tolerance;
  } cases[] = {
      // Expected values from the conversion rule (a and b stored as 128 sit
      // half a step off neutral at depth 8: a slight red tint).
      {"white", 8, {255, 128, 128}, {255, 255, 255}, 1},
      {"black", 8, {0, 128, 128}, {1, 0, 0}, 1},
      // Near L 53.24, a 80.09, b 67.20, the Lab of sRGB red.
      {"red", 8, {136, 207, 194}, {255, 4, 1}, 1},
      {"mid grey with alpha", 8, {137, 128, 128, 90}, {130, 128, 128, 90}, 1},
      {"16-bit white", 16, {65535, 32768, 32768}, {65535, 65535, 65530}, 2},
  };
  for (const Case& c : cases) {
    Decoded d;
    gdk_test::Run(GDK_images_PSD_b_LoadFromBuffer, psd::Write(OnePixel(GDK_kPSDLab, c.depth, c.lab)), &d);
    ASSERT_EQ(d.b_Ok, 1u) << c.what;
    const uint8_t* p = d.t_Desc.pu8_Pixels;
    // Joins the two bytes of a 16-bit sample low byte first, or takes the single byte at depth 8.
    auto channel = [&](uint32_t k) { return c.depth == 16 ? uint32_t(p[2 * k] | (p[2 * k + 1] << 8)) : uint32_t(p[k]); };
    const uint32_t order[4] = {2, 1, 0, 3};  // stored blue, green, red, alpha
    // The alpha is compared only for cases that list a fourth value.
    for (uint32_t k = 0; k < c.rgb.size(); ++k)
      EXPECT_NEAR(double(channel(k)), double(c.rgb[order[k]]), c.tolerance) << c.what << " channel " << k;
  }
}

// A file with resources of every kind the reader knows, names of both
// parities, an unknown block, a word that is not a block and layer data.
psd::Image WithResources() {
  psd::Image image = Picture(GDK_kPSDRGB, 8, 3, 1);
  // The resolution block has to stay first and unnamed: DamagedFilesAreRefused shortens
  // resources[0] and overwrites the size field of the first block at a fixed distance, which a
  // longer name would move.
  image.resources = {
      {1005, "", {0x00, 0x48, 0x00, 0x00, 0, 1, 0, 2, 0x00, 0x90, 0x00, 0x00, 0, 1, 0, 3}},
      {1033, "thumb", std::vector<uint8_t>(28 + 13, 0x11)},
      {1034, "ab", {1}},
      {4000, "odd", {1, 2, 3}},
      {1037, "", {0, 0, 0, 30}},
  };
  // Sits inside the resource section after the last block; the loader must stop there without
  // refusing the file.
  image.resourceTail = {'n', 'o', 'p', 'e'};
  // Filler that could not be parsed as layers, so the image data is found only by going over the
  // stated length.
  image.layerData.assign(37, 0x5A);
  return image;
}

TEST(Psd, ResourcesAndLayersArePassedOver) {
  Decoded d;
  gdk_test::Run(GDK_images_PSD_b_LoadFromBuffer, psd::Write(WithResources()), &d);
  ASSERT_EQ(d.b_Ok, 1u);
  EXPECT_EQ(d.t_Desc.u8_BitsPerPixel, 24);
  // Resolution 72.0 (16.16), units 1 and 2, 144.0, 1 and 3.
  EXPECT_EQ(GDK_gt_PSD.ab_Seen[1], 1);
  // The 16 data bytes hold six fields of 4, 2, 2, 4, 2 and 2 bytes, each widened to 32 bits. The
  // first, 00 48 00 00, is 72 << 16.
  const u32 resolution[6] = {72u << 16, 1, 2, 144u << 16, 1, 3};
  for (u32 f = 0; f < 6; ++f) EXPECT_EQ(GDK_gt_PSD.aau32_Values[1][f], resolution[f]) << f;
  EXPECT_EQ(GDK_gt_PSD.aau32_Values[4][0], 1u);   // copyright flag
  EXPECT_EQ(GDK_gt_PSD.aau32_Values[6][0], 30u);  // global angle
  // No block of the kind kept in slot 0 is in the file, so its mark must remain clear.
  EXPECT_EQ(GDK_gt_PSD.ab_Seen[0], 0);
  EXPECT_EQ(GDK_gt_PSD.t_Header.u16_Channels, 3);
}

TEST(Psd, DamagedFilesAreRefused) {
  // A case uses one of the two steps and passes none or keep for the other: change alters the
  // description so that the writer produces the bad file, damage overwrites bytes of a finished
  // one.
  struct Case {
    const char* what;
    std::function<void(psd::Image&)> change;             // before writing
    std::function<void(std::vector<uint8_t>&, const psd::Layout&)> damage;  // after writing
  };
  auto set16 = [](std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = uint8_t(v >> 8);
    f[at + 1] = uint8_t(v);
  };
  // High byte first, as the format stores numbers. Width 0x10005 is written as 00 01 00 05, whose
  // lower half is still the valid width 5, so only a check of the full 32 bits refuses it.
  auto set32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) f[at + k] = uint8_t(v >> (24 - 8 * k));
  };
  auto get32 = [](const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
  };
  auto none = [](psd::Image&) {};
  auto keep = [](std::vector<uint8_t>&, const psd::Layout&) {};
  // Each case spoils one thing in a file that ResourcesAndLayersArePassedOver loads, so the
  // refusal comes from that change. Fixed offsets point into the header: 12 is the channel count,
  // 18 the width, 22 the depth and 24 the mode. The block size lies 4 + 8 bytes into the section:
  // past the section length, then the signature, the number and an empty name.
  const Case cases[] = {
      {"signature", none, [](auto& f, auto&) { f[0] = 'X'; }},
      {"version 2", [](psd::Image& i) { i.version = 2; }, keep},
      {"reserved byte", none, [](auto& f, auto&) { f[9] = 1; }},
      {"zero width", [](psd::Image& i) { i.width = 0; }, keep},
      {"width above 16 bits", none, [&](auto& f, auto&) { set32(f, 18, 0x10005); }},
      {"ZIP", [](psd::Image& i) { i.compression = 2; }, keep},
      {"ZIP with prediction", [](psd::Image& i) { i.compression = 3; }, keep},
      {"unknown compression", [](psd::Image& i) { i.compression = 7; }, keep},
      {"depth 4", none, [&](auto& f, auto&) { set16(f, 22, 4); }},
      {"depth 32", none, [&](auto& f, auto&) { set16(f, 22, 32); }},
      {"unknown mode", none, [&](auto& f, auto&) { set16(f, 24, 5); }},
      {"RGB with two planes", [](psd::Image& i) { i.channels = 2; i.planes.resize(2); }, keep},
      {"no channels", [](psd::Image& i) { i.channels = 0; i.planes.clear(); }, keep},
      {"more channels than the data", none, [&](auto& f, auto&) { set16(f, 12, 9); }},
      {"resource section one word long", none, [&](auto& f, const psd::Layout& l) { set32(f, l.resources, 8); }},
      {"resource section short of its blocks", none,
       [&](auto& f, const psd::Layout& l) { set32(f, l.resources, get32(f, l.resources) - 2); }},
      {"resource section past the file", none, [&](auto& f, const psd::Layout& l) { set32(f, l.resources, 0x7FFFFFF0); }},
      {"resource block past its section", none, [&](auto& f, const psd::Layout& l) { set32(f, l.resources + 4 + 8, 0x100); }},
      {"resolution shorter than its fields", [](psd::Image& i) { i.resources[0].data.resize(4); }, keep},
      {"layer data past the file", none, [&](auto& f, const psd::Layout& l) { set32(f, l.layers, 0xFFFFFFF0); }},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so no change carries over to the next.
    psd::Image image = WithResources();
    c.change(image);
    psd::Layout layout;
    // The layout describes this very file, after change has run; its offsets are not valid for
    // another image.
    std::vector<uint8_t> file = psd::Write(image, &layout);
    c.damage(file, layout);
    gdk_test::ExpectRefused(GDK_images_PSD_b_LoadFromBuffer, file, c.what);
  }

  // Modes, depths and plane counts that other cases accept in different combinations; here only
  // the pairing is wrong.
  struct Other {
    const char* what;
    psd::Image image;
  } others[] = {
      {"duotone at depth 16", Picture(GDK_kPSDDuotone, 16, 1, 0)},
      {"CMYK with three planes", Picture(GDK_kPSDCMYK, 8, 3, 0)},
      {"Lab with two planes", Picture(GDK_kPSDLab, 8, 2, 0)},
      {"indexed at depth 16", Picture(GDK_kPSDIndexed, 16, 1, 0)},
      {"grey at depth 1", Picture(GDK_kPSDGrey, 1, 1, 0)},
      {"bitmap at depth 8", Picture(GDK_kPSDBitmap, 8, 1, 0)},
  };
  for (auto& o : others) gdk_test::ExpectRefused(GDK_images_PSD_b_LoadFromBuffer, psd::Write(o.image), o.what);

  // One grey row of 4 pixels whose only packet makes 8 bytes: exactly the
  // bytes the packet needs follow, so only the plane size can stop it.
  for (const std::vector<uint8_t>& packet : {std::vector<uint8_t>{0x07, 1, 2, 3, 4, 5, 6, 7, 8},
                                             std::vector<uint8_t>{0xF9, 9}}) {
    psd::Image row = Picture(GDK_kPSDGrey, 8, 1, 1);
    row.width = 4;
    row.height = 1;
    // The planes are replaced along with the size, so the writer gets a consistent 4 x 1 picture.
    row.planes = {{1, 2, 3, 4}};
    psd::Layout layout;
    std::vector<uint8_t> file = psd::Write(row, &layout);
    // Keeps everything up to and including the two-byte compression field, and drops the row
    // lengths and packets written for the valid row.
    file.resize(layout.imageData + 2);
    // The length of the only row, high byte first: 9 for the literal packet and 2 for the run. It
    // is correct, so the row length gives no reason to refuse. Header 0x07 stands for 7 + 1 = 8
    // literals and 0xF9 for 257 - 249 = 8 copies, against a plane of 4 bytes.
    file.insert(file.end(), {0, uint8_t(packet.size())});
    file.insert(file.end(), packet.begin(), packet.end());
    gdk_test::ExpectRefused(GDK_images_PSD_b_LoadFromBuffer, file, packet[0] == 0x07 ? "literals past the plane" : "run past the plane");
  }

  psd::Image shortMap = Picture(GDK_kPSDIndexed, 8, 1, 0);
  // 256 entries of three bytes need 768, so the table ends early.
  shortMap.colourModeData.resize(700);
  gdk_test::ExpectRefused(GDK_images_PSD_b_LoadFromBuffer, psd::Write(shortMap), "indexed colour data of 700 bytes");
}

TEST(Psd, TruncatedFilesAreRefused) {
  // The three files differ in what a cut can hit: resources, layers and PackBits rows here, then a
  // colour table with raw data, then raw 16-bit planes. Losing just the last byte must be enough
  // for a refusal.
  gdk_test::ExpectPrefixesRefused(GDK_images_PSD_b_LoadFromBuffer, psd::Write(WithResources()));
  gdk_test::ExpectPrefixesRefused(GDK_images_PSD_b_LoadFromBuffer, psd::Write(Picture(GDK_kPSDIndexed, 8, 1, 0)));
  gdk_test::ExpectPrefixesRefused(GDK_images_PSD_b_LoadFromBuffer, psd::Write(Picture(GDK_kPSDRGB, 16, 4, 0)));
}

}  // namespace
