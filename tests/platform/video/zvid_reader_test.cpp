// The container reader: planes read raw and deflated at odd sizes into
// pitched rows, and every refusal naming its field and fault.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/video/zvid.h"
#include "zvid_fixture.h"

namespace {

using zvidtest::Bytes;

// 3 x 2 with alpha: Y and A 3 x 2, Cr and Cb 2 x 1; frame 1 raw, frame 2
// with Y and A deflated.
std::string OddVideo() {
  // Odd width on purpose: half of 3 rounds up, so a chroma row has 2 texels. The rate 30000/1001
  // is not a whole number, so both parts must be kept apart.
  Bytes b = zvidtest::Header(3, 2, 2, 30000, 1001, 1);
  b.Raw({1, 2, 3, 4, 5, 6}).Raw({7, 8}).Raw({9, 10}).Raw({11, 12, 13, 14, 15, 16});
  b.Deflated({21, 22, 23, 24, 25, 26}).Raw({27, 28}).Raw({29, 30}).Deflated({31, 32, 33, 34, 35, 36});
  return b.s;
}

TEST(ZvidReader, ReadsPlanesIntoPitchedRows) {
  // Kept in a local for the whole test, since the source gets a pointer to its bytes.
  const std::string data = OddVideo();
  zvid::MemorySource source(reinterpret_cast<const u8*>(data.data()), data.size());
  zvid::Reader reader;
  std::string error;
  ASSERT_TRUE(reader.b_Open(&source, &error)) << error;
  const zvid::Header& h = reader.rt_Header();
  EXPECT_EQ(h.u32_Width, 3u);
  EXPECT_EQ(h.u32_Height, 2u);
  EXPECT_EQ(h.u32_Frames, 2u);
  EXPECT_EQ(h.u32_RateNumerator, 30000u);
  EXPECT_EQ(h.u32_RateDivisor, 1001u);
  EXPECT_EQ(reader.u32_PlanesPerFrame(), 4u);

  // Several pitches per plane: width 3 at pitch 4 leaves one untouched byte per row, pitch 3
  // leaves none. Going from frame 0 to frame 1 and changing planes also shows that each decode
  // finds its own record.
  const struct {
    u32 frame, plane, pitch;
    std::vector<u8> rows;  // pitch bytes a row, 0xEE where the row has no texel
  } cases[] = {
      {0, zvid::kPlaneY, 4, {1, 2, 3, 0xEE, 4, 5, 6, 0xEE}},
      {0, zvid::kPlaneY, 3, {1, 2, 3, 4, 5, 6}},
      {0, zvid::kPlaneCr, 2, {7, 8}},
      {0, zvid::kPlaneCb, 5, {9, 10, 0xEE, 0xEE, 0xEE}},
      {0, zvid::kPlaneA, 3, {11, 12, 13, 14, 15, 16}},
      {1, zvid::kPlaneY, 3, {21, 22, 23, 24, 25, 26}},
      {1, zvid::kPlaneY, 4, {21, 22, 23, 0xEE, 24, 25, 26, 0xEE}},
      {1, zvid::kPlaneCb, 2, {29, 30}},
      {1, zvid::kPlaneA, 3, {31, 32, 33, 34, 35, 36}},
  };
  // Shared by all decodes, raw and deflated, so contents left by one call must not affect the
  // next.
  std::vector<u8> scratch;
  for (const auto& c : cases) {
    // Filled with 0xEE and compared whole, so a write into the gap after a row is caught as well
    // as a wrong texel.
    std::vector<u8> out(c.rows.size(), 0xEE);
    ASSERT_TRUE(reader.b_DecodePlane(c.frame, c.plane, out.data(), c.pitch, &scratch, &error)) << error;
    EXPECT_EQ(out, c.rows) << "frame " << c.frame << " plane " << c.plane << " pitch " << c.pitch;
  }
  std::vector<u8> out(8);
  // Frames count from 0 here, so 2 is one past the last.
  EXPECT_FALSE(reader.b_DecodePlane(2, 0, out.data(), 3, &scratch, &error));
  EXPECT_FALSE(reader.b_DecodePlane(0, 0, out.data(), 2, &scratch, &error));
  EXPECT_NE(error.find("pitch 2 below width 3"), std::string::npos) << error;
}

TEST(ZvidReader, RefusesBadContainersNamingFieldAndFault) {
  // 76 bytes in all: a 28-byte header, three records with 8 bytes of encoding and size each, and
  // 16 + 4 + 4 bytes of data. The first record has its encoding at 28, its size at 32 and its data
  // at 36.
  const std::string good = zvidtest::Video(4, 4, 1, false);  // Y 16 bytes, Cr and Cb 4
  // Returns a copy of the good container with one little-endian field replaced. The header fields
  // lie at 4 width, 8 height, 12 frames, 16 and 20 rate, 24 alpha.
  auto withU32 = [&](size_t at, u32 v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  // Each case breaks one thing. After the header 48 bytes remain: three frames need 3 * 24 = 72
  // bytes for their record heads alone, while two need exactly 48, so that count is refused only
  // when frame 2's first record is missing. Setting alpha to 1 asks for a fourth record that is
  // not there.
  const struct {
    std::string data;
    const char* error;
  } cases[] = {
      {good.substr(0, 27), "header: cut short (27 of 28 bytes)"},
      {"ZVD2" + good.substr(4), "magic: not a zvid container"},
      {withU32(4, 0), "width: 0 outside 1..8192"},
      {withU32(8, 8193), "height: 8193 outside 1..8192"},
      {withU32(12, 0), "frame count: 0 outside 1..1000000"},
      {withU32(12, 3), "frame count: 3 frames do not fit in 48 bytes"},
      {withU32(12, 2), "frame 2 plane Y: record cut short"},
      {withU32(16, 0), "rate numerator: 0 outside"},
      {withU32(20, 0), "rate divisor: 0 outside"},
      {withU32(24, 2), "alpha: 2 outside 0..1"},
      {withU32(24, 1), "frame 1 plane A: record cut short"},
      {withU32(28, 2), "frame 1 plane Y: encoding 2 unknown"},
      {withU32(32, 5), "frame 1 plane Y: raw size 5 is not the plane's 16"},
      {withU32(28, 1).substr(0, 32) + std::string(4, '\0') + good.substr(36), "deflated size 0 impossible"},
      {good.substr(0, good.size() - 1), "frame 1 plane Cb: 4 stored bytes run past the end"},
  };
  for (const auto& c : cases) {
    zvid::MemorySource source(reinterpret_cast<const u8*>(c.data.data()), c.data.size());
    zvid::Reader reader;
    std::string error;
    EXPECT_FALSE(reader.b_Open(&source, &error)) << c.error;
    // Searches for a part of the message, since some cases list only its telling section.
    EXPECT_NE(error.find(c.error), std::string::npos) << "wanted '" << c.error << "', got '" << error << "'";
  }
}

TEST(ZvidReader, CorruptDeflateFailsTheDecodeNotTheOpen) {
  Bytes b = zvidtest::Header(2, 2, 1, 25, 1, 0);
  // Encoding 1 with 4 stored bytes that are not a deflate stream. The record itself is well
  // formed, so opening, which does not unpack the planes, succeeds.
  b.U32(1).U32(4).U32(0xDEADBEEF).Raw({1}).Raw({2});
  zvid::MemorySource source(reinterpret_cast<const u8*>(b.s.data()), b.s.size());
  zvid::Reader reader;
  std::string error;
  ASSERT_TRUE(reader.b_Open(&source, &error)) << error;
  std::vector<u8> out(4), scratch;
  EXPECT_FALSE(reader.b_DecodePlane(0, zvid::kPlaneY, out.data(), 2, &scratch, &error));
  EXPECT_NE(error.find("frame 1 plane Y: deflated data corrupt"), std::string::npos) << error;
  // A stream that unpacks to fewer bytes than the plane is refused too.
  Bytes shortStream = zvidtest::Header(2, 2, 1, 25, 1, 0);
  // A valid stream, but it unpacks to 3 bytes where the 2 x 2 plane needs 4.
  shortStream.Deflated({1, 2, 3}).Raw({1}).Raw({2});
  const std::string& s = shortStream.s;
  zvid::MemorySource shortSource(reinterpret_cast<const u8*>(s.data()), s.size());
  // The same reader is opened a second time, now on the other source.
  ASSERT_TRUE(reader.b_Open(&shortSource, &error)) << error;
  EXPECT_FALSE(reader.b_DecodePlane(0, zvid::kPlaneY, out.data(), 2, &scratch, &error));
}

}  // namespace
