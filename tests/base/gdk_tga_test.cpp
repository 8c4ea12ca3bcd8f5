// TGA decoder: every image type and depth against the picture written, row
// order, palettes, run-length packets, and damaged files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/images/gdk_images.h"
#include "gdk_test_support.h"
#include "images/tga_writer.h"

namespace {

using gdk_test::Decoded;

// TGA files are written from a known picture, decoded, and compared with that picture turned
// bottom row first. Picture supplies pixels or palette indices, tga::Write makes the file, and
// BottomFirst gives the expected order whichever way the file stores its rows. The packet decoder
// and the header reader are also called directly. TrueColour and Mapped supply the valid files
// that the last tests cut short or spoil one byte at a time.
constexpr uint16_t kWidth = 5;
constexpr uint16_t kHeight = 3;

// A picture (rows top first) of bytesPerPixel-byte pixels with runs of equal
// pixels in it, so that run-length files mix run and literal packets.
std::vector<uint8_t> Picture(uint32_t bytesPerPixel, uint32_t valueLimit = 256) {
  std::vector<uint8_t> p;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t column = x < 3 ? 0 : x;  // the first three pixels of a row are equal
      // With the default limit nothing wraps, the largest value being 80 + 28 + 9 + 1 = 118. For
      // mapped images the limit is the palette size, which keeps each index byte valid: with 40
      // entries, 109 becomes 29.
      for (uint32_t k = 0; k < bytesPerPixel; ++k) p.push_back(static_cast<uint8_t>((y * 40 + column * 7 + k * 3 + 1) % valueLimit));
    }
  return p;
}

// The picture's rows bottom first.
std::vector<uint8_t> BottomFirst(const std::vector<uint8_t>& picture, uint32_t rowBytes) {
  std::vector<uint8_t> out;
  // The test comes before the decrement, so y takes 2, 1, 0 and the loop ends; a condition of y >=
  // 0 would always hold for an unsigned y.
  for (uint32_t y = kHeight; y-- > 0;)
    out.insert(out.end(), picture.begin() + y * rowBytes, picture.begin() + (y + 1) * rowBytes);
  return out;
}

// Types 1 and 9 are colour-mapped, 2 and 10 true colour, 3 and 11 grey, the higher number of each
// pair being run-length coded. depth is the size of a stored pixel, which for mapped types is the
// index and not the colour.
struct TypeCase {
  const char* name;
  uint8_t type;
  uint8_t depth;
  bool topFirst;
  uint8_t mapEntryBits;  // colour-mapped types
  uint16_t expectedFlags;
};

class TgaTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TgaTypes, DecodesThePictureBottomRowFirst) {
  const TypeCase& c = GetParam();
  tga::Image image;
  image.type = c.type;
  image.width = kWidth;
  image.height = kHeight;
  image.depth = c.depth;
  image.topFirst = c.topFirst;
  // Takes seven bytes between the header and what follows, so the loader has to honour the ID
  // length.
  image.id = "fixture";
  const uint32_t bytesPerPixel = c.depth / 8;
  const bool mapped = c.type == 1 || c.type == 9;
  constexpr uint32_t kEntries = 40;
  image.pixels = Picture(bytesPerPixel, mapped ? kEntries : 256);
  // Clears the high byte of each index. Left alone, the first pixel would be the bytes 1 and 4,
  // index 1025 in a palette of 40.
  if (mapped && bytesPerPixel == 2)
    for (size_t i = 1; i < image.pixels.size(); i += 2) image.pixels[i] = 0;  // 16-bit indices below the count
  if (mapped) {
    image.mapEntryBits = c.mapEntryBits;
    // Falls by one per byte, so neighbouring components differ. Even 40 entries of four bytes end
    // at 200 - 159 = 41, without wrapping.
    for (uint32_t i = 0; i < kEntries * (c.mapEntryBits / 8); ++i) image.colourMap.push_back(static_cast<uint8_t>(200 - i));
  }
  Decoded d;
  gdk_test::Run(GDK_images_TGA_b_LoadFromBuffer, tga::Write(image), &d);
  ASSERT_EQ(d.b_Ok, 1u);
  const GDK_tt_images_Desc& desc = d.t_Desc;
  EXPECT_EQ(desc.u16_Width, kWidth);
  EXPECT_EQ(desc.u16_Height, kHeight);
  EXPECT_EQ(desc.u8_BitsPerPixel, c.depth);
  EXPECT_EQ(desc.u16_Flags, c.expectedFlags);  // the run-length flag is cleared once decoded
  EXPECT_EQ(desc.u8_SourceKind, 0);
  const uint32_t rowBytes = kWidth * bytesPerPixel;
  EXPECT_EQ(d.Pixels(rowBytes * kHeight), BottomFirst(image.pixels, rowBytes));

  if (mapped) {
    ASSERT_NE(desc.pu8_Palette, nullptr);
    EXPECT_EQ(desc.u16_PaletteCount, kEntries);
    const uint32_t entryBytes = c.mapEntryBits / 8;
    // Only 24-bit entries are widened; 16-bit and 32-bit ones keep their size.
    EXPECT_EQ(desc.u8_PaletteBits, c.mapEntryBits == 24 ? 32 : c.mapEntryBits);
    for (uint32_t i = 0; i < kEntries; ++i) {
      // The step is that of the decoded palette, not of the file: entry 2 of a 24-bit map is read
      // from byte 6 of the file's map and found at byte 8 here.
      const uint8_t* e = desc.pu8_Palette + (entryBytes == 2 ? 2 : 4) * i;
      if (entryBytes == 3) {  // widened in the same byte order, alpha 255
        EXPECT_EQ(e[0], image.colourMap[3 * i]);
        EXPECT_EQ(e[1], image.colourMap[3 * i + 1]);
        EXPECT_EQ(e[2], image.colourMap[3 * i + 2]);
        EXPECT_EQ(e[3], 255);
      } else {
        for (uint32_t k = 0; k < entryBytes; ++k) EXPECT_EQ(e[k], image.colourMap[entryBytes * i + k]);
      }
    }
  } else if ((c.type == 3 || c.type == 11) && c.depth == 8) {
    // Grey without a map: a 256-entry grey ramp.
    ASSERT_NE(desc.pu8_Palette, nullptr);
    EXPECT_EQ(desc.u16_PaletteCount, 256);
    EXPECT_EQ(desc.u8_PaletteBits, 32);
    for (uint32_t i = 0; i < 256; ++i) {
      const uint8_t* e = desc.pu8_Palette + 4 * i;
      EXPECT_TRUE(e[0] == i && e[1] == i && e[2] == i && e[3] == 255) << i;
    }
  } else {
    // Covers 16-bit grey as well as true colour; only 8-bit grey gets a ramp.
    EXPECT_EQ(desc.pu8_Palette, nullptr);
    EXPECT_EQ(desc.u16_PaletteCount, 0);
  }
}

constexpr uint16_t kGrey = GDK_kFlagSingleChannel;
INSTANTIATE_TEST_SUITE_P(
    AllTypes, TgaTypes,
    ::testing::Values(TypeCase{"true16", 2, 16, false, 0, 0}, TypeCase{"true24", 2, 24, false, 0, 0},
                      TypeCase{"true32top", 2, 32, true, 0, 0}, TypeCase{"true24top", 2, 24, true, 0, 0},
                      TypeCase{"rle16", 10, 16, false, 0, 0}, TypeCase{"rle24", 10, 24, false, 0, 0},
                      TypeCase{"rle32top", 10, 32, true, 0, 0}, TypeCase{"grey8", 3, 8, false, 0, kGrey},
                      TypeCase{"grey16", 3, 16, true, 0, kGrey}, TypeCase{"rlegrey8", 11, 8, true, 0, kGrey},
                      TypeCase{"rlegrey16", 11, 16, false, 0, kGrey}, TypeCase{"mapped24", 1, 8, false, 24, 0},
                      TypeCase{"mapped32top", 1, 8, true, 32, 0}, TypeCase{"mapped16", 1, 8, false, 16, 0},
                      TypeCase{"mapped16bitindex", 1, 16, false, 24, 0},
                      TypeCase{"rlemapped24top", 9, 8, true, 24, 0}, TypeCase{"rlemapped32", 9, 8, false, 32, 0}),
    [](const ::testing::TestParamInfo<TypeCase>& c) { return std::string(c.param.name); });

TEST(TgaUncompress, RunAndLiteralPackets) {
  // 0x83: one pixel, four times; 0x03: four literal pixels.
  const std::vector<uint8_t> packets = {0x83, 1, 2, 3, 0x03, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  // Filled with a value that the packets do not contain, so a byte left unwritten would show.
  std::vector<uint8_t> out(24, 0xEE);
  // The first argument is the bits per pixel and the last the output size: 4 + 4 pixels of three
  // bytes make 24. The two are equal here only by coincidence.
  ASSERT_EQ(GDK_images_TGA_Uncompress(24, out.data(), packets.data(), static_cast<u32>(packets.size()), 24), 1u);
  const std::vector<uint8_t> expected = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  EXPECT_EQ(out, expected);

  // A packet header holds the pixel count less one in its low seven bits, and the high bit marks a
  // run. 0x84 therefore makes 5 pixels where 4 fit, and 0x81 with one grey byte fills only 2 of 4.
  struct Bad {
    const char* what;
    u8 bits;
    std::vector<uint8_t> packets;
    u32 byteCount;
  } bad[] = {
      {"run past the byte count", 8, {0x84, 9}, 4},
      {"literals past the byte count", 8, {0x04, 1, 2, 3, 4, 5}, 4},
      {"run pixel missing", 24, {0x81, 1, 2}, 6},
      {"literals missing", 8, {0x03, 1, 2}, 4},
      {"data ends between packets", 8, {0x81, 1}, 4},
      {"15-bit pixels", 15, {0x80, 1, 2}, 2},
  };
  for (const Bad& b : bad) {
    // Exactly as large as the byte count passed, so a sanitizer would notice a write beyond it.
    std::vector<uint8_t> dst(b.byteCount);
    EXPECT_EQ(GDK_images_TGA_Uncompress(b.bits, dst.data(), b.packets.data(), static_cast<u32>(b.packets.size()), b.byteCount), 0u)
        << b.what;
  }
}

TEST(TgaHeader, ReadsTheFieldsAlone) {
  tga::Image image;
  image.type = 11;
  // 300 is 0x012C, so both bytes of the width field matter.
  image.width = 300;
  image.height = 2;
  image.depth = 8;
  image.pixels.assign(600, 7);
  const std::vector<uint8_t> file = tga::Write(image);
  // Left uninitialised, so the null pixel pointer expected below has to be set by the header
  // reader.
  GDK_tt_images_Desc desc;
  ASSERT_EQ(GDK_images_TGA_b_LoadHeaderFromBuffer(file.data(), static_cast<u32>(file.size()), &desc), 1u);
  EXPECT_EQ(desc.u16_Width, 300);
  EXPECT_EQ(desc.u16_Height, 2);
  EXPECT_EQ(desc.u8_BitsPerPixel, 8);
  // Nothing is decoded, so the run-length flag stays set, unlike after a full load.
  EXPECT_EQ(desc.u16_Flags, GDK_kFlagRunLength | GDK_kFlagSingleChannel);
  EXPECT_EQ(desc.pu8_Pixels, nullptr);
  // One byte short of the 18-byte header.
  EXPECT_EQ(GDK_images_TGA_b_LoadHeaderFromBuffer(file.data(), 17, &desc), 0u);
}

// A valid file of each storage form, then damaged copies of it.
tga::Image TrueColour(uint8_t type) {
  tga::Image image;
  image.type = type;
  image.width = kWidth;
  image.height = kHeight;
  image.depth = 24;
  image.pixels = Picture(3);
  return image;
}

tga::Image Mapped(uint8_t type) {
  tga::Image image = TrueColour(type);
  image.depth = 8;
  // Indices below 4, to match the four map entries set below.
  image.pixels = Picture(1, 4);
  image.mapEntryBits = 24;
  image.colourMap.assign(4 * 3, 0x55);
  return image;
}

TEST(TgaDamaged, TruncatedFilesAreRefused) {
  // Raw and run-length files take turns: a cut may fall in the header, in plain pixels or inside a
  // packet.
  for (uint8_t type : {2, 10}) gdk_test::ExpectPrefixesRefused(GDK_images_TGA_b_LoadFromBuffer, tga::Write(TrueColour(type)));
  for (uint8_t type : {1, 9}) gdk_test::ExpectPrefixesRefused(GDK_images_TGA_b_LoadFromBuffer, tga::Write(Mapped(type)));
}

TEST(TgaDamaged, CorruptFieldsAreRefused) {
  struct Damage {
    const char* what;
    tga::Image image;
    size_t offset;  // header byte to set, or the pixel data offset + this when fromPixels
    uint8_t value;
    bool fromPixels;
  };
  // Header offsets: 0 ID length, 2 image type, 5 and 6 map entry count, 7 entry bits, 12 and 13
  // width, 14 height, 16 depth. Numbers are stored low byte first, so 0x40 at 13 turns width 5
  // into 0x4005 = 16389, and 0x30 at 6 turns 4 map entries into 12292. Among the pixel cases,
  // index 4 is the first one past the palette, offset 1 is the value behind the first packet
  // header, and 0xFF asks for 128 pixels of an image of 15.
  const Damage cases[] = {
      {"zero width", TrueColour(2), 12, 0, false},
      {"zero height", TrueColour(2), 14, 0, false},
      {"zero depth", TrueColour(2), 16, 0, false},
      {"15-bit depth", TrueColour(2), 16, 15, false},
      {"40-bit depth", TrueColour(2), 16, 40, false},
      {"no image type", TrueColour(2), 2, 0, false},
      {"unknown image type", TrueColour(2), 2, 32, false},
      {"width larger than the data", TrueColour(2), 13, 0x40, false},
      {"run-length width larger than the data", TrueColour(10), 13, 0x40, false},
      {"ID field past the end", TrueColour(2), 0, 255, false},
      {"run-length ID field past the end", TrueColour(10), 0, 255, false},
      {"15-bit map entries", Mapped(1), 7, 15, false},
      {"48-bit map entries", Mapped(1), 7, 48, false},
      {"map longer than the file", Mapped(1), 6, 0x30, false},
      {"mapped image without a map", Mapped(1), 5, 0, false},
      {"index past the palette", Mapped(1), 0, 4, true},
      {"run-length index past the palette", Mapped(9), 1, 200, true},
      {"first packet overruns the image", TrueColour(10), 0, 0xFF, true},
      {"24-bit mapped pixels", Mapped(1), 16, 24, false},
  };
  for (const Damage& c : cases) {
    std::vector<uint8_t> file = tga::Write(c.image);
    const size_t at = c.fromPixels ? tga::PixelDataOffset(c.image) + c.offset : c.offset;
    // Guards the write below, which would otherwise land outside the file if an offset were wrong.
    ASSERT_LT(at, file.size()) << c.what;
    file[at] = c.value;
    gdk_test::ExpectRefused(GDK_images_TGA_b_LoadFromBuffer, file, c.what);
  }
}

}  // namespace
