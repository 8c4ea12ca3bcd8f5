// The replication modifier record writer against bytes written by hand.

#include <gtest/gtest.h>

#include <vector>

#include "records/rep_writer.h"

namespace {

TEST(RepWriter, VersionsAgainstHandWrittenBytes) {
  rec::RepValues v;
  v.control = 0x0F;
  v.approval = 2;
  v.copiesOnly = 1;
  v.updatePeriod = 3;
  v.sector = -2;
  const std::vector<uint8_t> header = {0x0F, 0, 0, 0};
  auto with = [&](uint8_t version, std::vector<uint8_t> body) {
    std::vector<uint8_t> b = header;
    b.insert(b.end(), {version, 0, 45, 0});
    b.insert(b.end(), body.begin(), body.end());
    return b;
  };
  EXPECT_EQ(rec::RepRecord(0, v), with(0, {}));
  EXPECT_EQ(rec::RepRecord(1, v), with(1, {2, 0, 0, 0}));
  EXPECT_EQ(rec::RepRecord(3, v), with(3, {2, 0, 0, 0, 1, 0, 0, 0, 3}));
  EXPECT_EQ(rec::RepRecord(7, v), with(7, {2, 0, 0, 0, 1, 0, 0, 0, 3}));
  EXPECT_EQ(rec::RepRecord(8, v), with(8, {2, 0, 0, 0, 1, 0, 0, 0, 3, 0xFE, 0xFF, 0xFF, 0xFF}));
  // Versions 4 to 6 carry 8 floats, 5 and 6 ten convergence fields more.
  EXPECT_EQ(rec::RepRecord(4, v).size(), 8u + 9 + 32);
  EXPECT_EQ(rec::RepRecord(5, v).size(), 8u + 9 + 32 + 40);
  EXPECT_EQ(rec::RepRecord(6, v).size(), 8u + 9 + 32 + 40);
  const std::vector<uint8_t> v5 = rec::RepRecord(5, v);
  // The position tolerance constant 0.5 right after the period.
  EXPECT_EQ(std::vector<uint8_t>(v5.begin() + 17, v5.begin() + 21), (std::vector<uint8_t>{0, 0, 0, 0x3F}));
  // The sight convergence minimum delay 120 and maximum 600 end it.
  EXPECT_EQ(std::vector<uint8_t>(v5.end() - 8, v5.end()), (std::vector<uint8_t>{120, 0, 0, 0, 0x58, 2, 0, 0}));
  EXPECT_EQ(rec::RepRecord(8, v, 3), with(8, {2, 0, 0, 0, 1, 0, 0, 0, 3, 0xFE}));
}

}  // namespace
