// The sharp-shadow record of visual instances: each version's words read
// and dropped, a later version and a cut-short record refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/record_writer.h"
#include "records/sharp_shadow_writer.h"
#include "report_capture.h"
#include "visual/geometry/k3d_visual_sharp_shadow.h"

namespace {

std::vector<std::string>& gReports = k3dtest::gCapturedReports;

class SharpShadow : public k3dtest::ReportCapture {};

// The record by hand: the version, then the words that version stores.
std::vector<u8> Record(u32 version, u32 words) {
  std::vector<u8> b;
  rec::AppendU32(b, version);
  for (u32 i = 0; i < words; ++i) rec::AppendU32(b, 0x100 + i);
  return b;
}

TEST_F(SharpShadow, EachVersionReadsItsWords) {
  const u32 wordsOf[6] = {1, 1, 3, 3, 5, 6};
  for (u32 version = 0; version <= 5; ++version) {
    SCOPED_TRACE(version);
    std::vector<u8> bytes = Record(version, wordsOf[version]);
    const size_t size = bytes.size();
    bytes.push_back(0xEE);  // what follows stays unread
    K3D_SharpShadowInstanceData data;
    u8* cursor = bytes.data();
    EXPECT_EQ(data.Load(cursor, static_cast<u32>(bytes.size())), 1u);
    EXPECT_EQ(cursor, bytes.data() + size);
    EXPECT_EQ(data.mu32_Word, 0u);
    EXPECT_TRUE(gReports.empty());

    // Cut anywhere short of its end: refused, the cursor null.
    for (size_t cut = 0; cut < size; ++cut) {
      gReports.clear();
      std::vector<u8> shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      cursor = shorter.data();
      EXPECT_EQ(data.Load(cursor, static_cast<u32>(cut)), 0u);
      EXPECT_EQ(cursor, nullptr);
      ASSERT_TRUE(k3dtest::OneReportWith(gReports, {"[K3D]ERR0124"}));
    }
    gReports.clear();

    // The writer writes the same bytes.
    rec::SharpShadowRecord r;
    r.version = version;
    for (u32 i = 0; i < 6; ++i) r.words[i] = 0x100 + i;
    EXPECT_EQ(rec::WriteSharpShadow(r), Record(version, wordsOf[version]));
  }
}

TEST_F(SharpShadow, LaterVersionIsRefused) {
  std::vector<u8> bytes = Record(6, 6);
  K3D_SharpShadowInstanceData data;
  u8* cursor = bytes.data();
  EXPECT_EQ(data.Load(cursor, static_cast<u32>(bytes.size())), 0u);
  EXPECT_EQ(cursor, nullptr);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0],
            "[K3D]FAT0014: Can't load SharpShadows info, too recent for this ZeM version (data version : 6, max "
            "supported : 5). \n");
}

}  // namespace
