// The zvid writer: its bytes against a container written field by field,
// the colour conversion of known colours, and synthetic and PNG videos read
// back through the video library's reader.

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "platform/video/zvid.h"
#include "video/zvid_writer.h"

namespace {

TEST(ZvidWriter, WritesTheLayoutFieldByField) {
  zvidw::Video video;
  video.width = 3;
  video.height = 1;
  video.rateNumerator = 24000;
  video.rateDivisor = 1001;
  // Keeps the planes raw, so that the expected bytes can be written by hand.
  video.deflate = false;
  // Chroma planes are half as wide, rounded up: 3 pixels of Y need 2 of Cr and Cb. The fourth
  // plane is for alpha and stays empty here.
  video.frames.push_back({{{10, 11, 12}, {20, 21}, {30, 31}, {}}});
  std::string error;
  const std::vector<uint8_t> bytes = zvidw::Encode(video, &error);
  const std::vector<uint8_t> expected = {
      'Z', 'V', 'D', '1', 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,  // magic, width, height, frames
      0xC0, 0x5D, 0, 0, 0xE9, 3, 0, 0, 0, 0, 0, 0,            // rate 24000 / 1001, no alpha
      0, 0, 0, 0, 3, 0, 0, 0, 10, 11, 12,                     // Y raw, 3 bytes
      0, 0, 0, 0, 2, 0, 0, 0, 20, 21,                         // Cr (2 x 1)
      0, 0, 0, 0, 2, 0, 0, 0, 30, 31,                         // Cb
  };
  EXPECT_EQ(bytes, expected);
  // One byte short, the plane makes Encode return no bytes at all. The message counts frames from
  // 1 but planes from 0, so frames[0].planes[1] is frame 1 plane 1.
  video.frames[0].planes[1].pop_back();
  EXPECT_TRUE(zvidw::Encode(video, &error).empty());
  EXPECT_EQ(error, "frame 1 plane 1: 1 bytes, not 2");
}

TEST(ZvidWriter, ConvertsColoursToStudioRange) {
  // white, black, red, blue in one 2 x 2 block: the chroma is their mean.
  const uint8_t rgba[] = {255, 255, 255, 7, 0, 0, 0, 9, 255, 0, 0, 255, 0, 0, 255, 128};
  // The sums in the comments below add up the four pixels: 510 for red (white and red), 255 for
  // green (white) and 510 for blue (white and blue). Alpha is passed on unscaled.
  const zvidw::Frame frame = zvidw::FromRgba(rgba, 2, 2, true);
  EXPECT_EQ(frame.planes[0], (std::vector<uint8_t>{235, 16, 82, 41}));
  EXPECT_EQ(frame.planes[1], (std::vector<uint8_t>{151}));  // 128 + (0.439 * 510 - 0.368 * 255 - 0.071 * 510) / 4
  EXPECT_EQ(frame.planes[2], (std::vector<uint8_t>{147}));  // 128 + (-0.148 * 510 - 0.291 * 255 + 0.439 * 510) / 4
  EXPECT_EQ(frame.planes[3], (std::vector<uint8_t>{7, 9, 255, 128}));
}

TEST(ZvidWriter, SyntheticAndPngVideosReadBack) {
  zemtest::TempFolder folder;
  // Two PNG frames of 5 x 3 (odd sides).
  std::vector<std::string> paths;
  for (int f = 0; f < 2; ++f) {
    std::vector<uint8_t> rgba(5 * 3 * 4);
    // Values wrap at 256, and the offset of 50 makes the second frame differ from the first, so
    // frames read in the wrong order would be noticed. Alpha varies too.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7 + f * 50);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = 5;
    png.height = 3;
    png.format = PNG_FORMAT_RGBA;
    paths.push_back(folder.File("f" + std::to_string(f) + ".png"));
    // The stride of 0 tells libpng that the rows are packed without gaps, and a result of 0 means
    // failure.
    ASSERT_NE(png_image_write_to_file(&png, paths.back().c_str(), 0, rgba.data(), 0, nullptr), 0);
  }
  zvidw::Video fromPng;
  std::string error;
  ASSERT_TRUE(zvidw::b_LoadPngs(paths, true, &fromPng, &error)) << error;
  for (const zvidw::Video& video : {fromPng, zvidw::Synthetic(16, 10, 5, false, 25, 1)}) {
    const std::vector<uint8_t> bytes = zvidw::Encode(video, &error);
    // Given only a pointer and a size, so bytes is declared first and outlives both the source and
    // the reader.
    zvid::MemorySource source(bytes.data(), bytes.size());
    zvid::Reader reader;
    ASSERT_TRUE(reader.b_Open(&source, &error)) << error;
    ASSERT_EQ(reader.rt_Header().u32_Frames, video.frames.size());
    std::vector<uint8_t> scratch;
    for (uint32_t f = 0; f < video.frames.size(); ++f)
      for (uint32_t p = 0; p < reader.u32_PlanesPerFrame(); ++p) {
        // Sized from the plane that was encoded, with the plane's own width as the stride. The
        // rows are then packed as in the writer, and the two vectors can be compared directly.
        std::vector<uint8_t> out(video.frames[f].planes[p].size());
        const uint32_t w = zvid::u32_PlaneWidth(p, video.width);
        ASSERT_TRUE(reader.b_DecodePlane(f, p, out.data(), w, &scratch, &error)) << error;
        EXPECT_EQ(out, video.frames[f].planes[p]) << "frame " << f << " plane " << p;
      }
  }
  // A missing file makes the load return false.
  EXPECT_FALSE(zvidw::b_LoadPngs({folder.File("none.png")}, false, &fromPng, &error));
}

}  // namespace
