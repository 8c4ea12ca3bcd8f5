// The stored global-zone record laid down byte by byte, one record for each
// data version from 1 to 6, read by the real loader: each version reads the
// fields it stores at their places and keeps the defaults of the others.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/loader/loa_readers.h"
#include "modifiers/scene/gz_global_zone.h"
#include "world/world_load_support.h"

namespace {

constexpr u32 kGzTableKey = 0x0C003601;

// Little-endian bytes of the record body (after the common header).
struct Bytes {
  std::vector<uint8_t> data;
  void U32(uint32_t x) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(x >> (8 * i)));
  }
  void F32(float f) {
    uint32_t x = 0;
    std::memcpy(&x, &f, sizeof x);
    U32(x);
  }
};

// The values put down; each field has its own value so that a field read
// from another one's place shows.
constexpr uint32_t kType = 2, kMask = 0x0000A5C3, kGroup = 17, kFlags = 1, kKind = 1;
constexpr float kRadius = 3.25f, kLength = 7.5f, kRate = 4.5f;
constexpr float kPoints[4][3] = {{1.5f, 2.5f, 3.5f}, {-4, -5, -6}, {7.25f, 8.25f, 9.25f}, {10, 11, 12}};
constexpr float kOffset[3] = {21, -22, 23};
constexpr float kStrength[2] = {-2.75f, 6.5f}, kPeriod[2] = {0.125f, 3.75f};

// The record of data version `v`, in the stored order: shape always, points
// from 2, group from 3, offset from 5, force settings from 4, three unkept
// words at 6 alone.
std::vector<uint8_t> Record(u16 v) {
  Bytes b;
  b.U32(kType);
  b.F32(kRadius);
  b.F32(kLength);
  b.U32(kMask);
  if (v > 1)
    for (const auto& p : kPoints) {
      b.F32(p[0]);
      b.F32(p[1]);
      b.F32(p[2]);
    }
  if (v > 2) b.U32(kGroup);
  if (v > 4) {
    b.F32(kOffset[0]);
    b.F32(kOffset[1]);
    b.F32(kOffset[2]);
  }
  if (v > 3) {
    b.U32(kFlags);
    b.U32(kKind);
    b.F32(kRate);
    b.F32(kStrength[0]);
    b.F32(kStrength[1]);
    b.F32(kPeriod[0]);
    b.F32(kPeriod[1]);
  }
  if (v == 6) {
    b.F32(99.0f);
    b.F32(-99.0f);
    b.U32(0xDEADBEEF);
  }
  return b.data;
}

class GzRecordTableTest : public worldtest::LoadTest {};

TEST_F(GzRecordTableTest, EachVersionReadsTheStoredFieldsInOrder) {
  const struct {
    u16 version;
    long size;  // 16 shape, 48 points, 4 group, 12 offset, 28 force, 12 unkept
  } cases[] = {{1, 16}, {2, 64}, {3, 68}, {4, 96}, {5, 108}, {6, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::vector<uint8_t> bytes = Record(c.version);
    ASSERT_EQ(static_cast<long>(bytes.size()), c.size);
    GZ gz;
    gz.mu16_Version = c.version;
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    char* begin = reinterpret_cast<char*>(bytes.data());
    char* end = gz.pc_LoadRecord(begin, kGzTableKey);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end - begin, c.size);

    EXPECT_EQ(gz.mu32_ZoneType, kType);
    EXPECT_EQ(gz.mf32_Radius, kRadius);
    EXPECT_EQ(gz.mf32_Length, kLength);
    EXPECT_EQ(gz.mu32_Mask, kMask);

    const bool points = c.version > 1, group = c.version > 2, force = c.version > 3, offset = c.version > 4;
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(gz.mast_Points[i].x, points ? kPoints[i][0] : 0.0f);
      EXPECT_EQ(gz.mast_Points[i].y, points ? kPoints[i][1] : 0.0f);
      EXPECT_EQ(gz.mast_Points[i].z, points ? kPoints[i][2] : 0.0f);
    }
    EXPECT_EQ(gz.mu32_Group, group ? kGroup : 0u);
    EXPECT_EQ(gz.mv_Offset.x, offset ? kOffset[0] : 0.0f);
    EXPECT_EQ(gz.mv_Offset.y, offset ? kOffset[1] : 0.0f);
    EXPECT_EQ(gz.mv_Offset.z, offset ? kOffset[2] : 0.0f);
    EXPECT_EQ(gz.mst_Force.u32_Flags, force ? kFlags : 0u);
    EXPECT_EQ(gz.mst_Force.u32_Kind, force ? kKind : 0u);
    EXPECT_EQ(gz.mf32_Rate, force ? kRate : 1.0f);
    EXPECT_EQ(gz.maf32_StrengthRange[0], force ? kStrength[0] : -0.1f);
    EXPECT_EQ(gz.maf32_StrengthRange[1], force ? kStrength[1] : 0.1f);
    EXPECT_EQ(gz.maf32_PeriodRange[0], force ? kPeriod[0] : 0.5f);
    EXPECT_EQ(gz.maf32_PeriodRange[1], force ? kPeriod[1] : 1.0f);
    // The current strength, the timer and the target are not stored; the
    // version-6 words are read past and kept nowhere.
    EXPECT_EQ(gz.mst_Force.f32_Strength, 0.0f);
    EXPECT_EQ(gz.mf32_Timer, 0.0f);
    EXPECT_EQ(gz.mf32_Target, 0.0f);
  }
}

}  // namespace
