// The stored sound-area record: its own fields written word by word, every version step,
// the computed bind order of the older versions, and the refusals.

#include <gtest/gtest.h>

#include "records/record_writer.h"
#include "snf_test_support.h"

namespace snftest {
namespace {

using Record = SnfTest;

// Versions 0 to 4 of one record: the fields each version adds are read,
// the others keep their construction values.
TEST_F(Record, EachVersionReadsItsFields) {
  struct Case {
    u16 headerVersion;
    u32 version;
    u32 faceOneKey;
    f32 height;
    u32 flags;
  };
  const Case cases[] = {
      {0, 0, 0, 1.0f, 0},      // version word 0: the oldest layout
      {1, 0, 0, 2.5f, 0},      // the header's version is the version
      {0, 2, 0x77, 2.5f, 0},   // face 1 table key
      {3, 0, 0x77, 2.5f, 0},   // bind orders
      {0, 4, 0x77, 2.5f, 0x6}, // flags
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "header " << c.headerVersion << " version " << c.version);
    zonetool::SnfValues v = Level();
    v.headerVersion = c.headerVersion;
    v.version = c.version;
    v.listener = 0x64;
    v.tableKeys[1] = 0x77;
    v.heightOffset = 2.5f;
    v.bindOrders[0] = {0, 1};  // stored order: cellar first
    v.bindOrders[1] = {0};
    v.flags = 0x6;
    SNF* snf = LoadRecord(zonetool::SnfBytes(v));
    ASSERT_NE(snf, nullptr);
    const u32 version = c.headerVersion != 0 ? c.headerVersion : c.version;
    EXPECT_EQ(snf->mu32_Listener, 0x64u);
    EXPECT_EQ(snf->mat_Faces[1].h_TableKey, c.faceOneKey);
    EXPECT_EQ(snf->mf32_HeightOffset, c.height);
    EXPECT_EQ(snf->mu32_Flags, c.flags);
    ASSERT_NE(snf->mpo_Zon, nullptr);
    EXPECT_EQ(snf->mpo_Zon->mat_Faces[0].u32_BindCount, 2u);
    EXPECT_EQ(snf->mpo_Zon->mpo_Mesh, mpo_Mesh.get());
    // Stored: as written. Computed: the doorway (box top 3) before the
    // cellar (box top -1).
    ASSERT_TRUE(snf->mat_Faces[0].pu32_BindOrder);
    EXPECT_EQ(snf->mat_Faces[0].pu32_BindOrder[0], version >= 3 ? 0u : 1u);
    EXPECT_EQ(snf->mat_Faces[0].pu32_BindOrder[1], version >= 3 ? 1u : 0u);
  }
}

// Written word by word rather than through the record tool: the short
// modifier header (control, data version, type 23), the version word when
// the header's version is 0, the zone set, then the record's own fields in
// stored order. Version 4 has every field; version 1, named by the header,
// has only the face 0 key and the height offset after the listener, so a
// loader reading a field out of turn misreads the words that follow.
TEST_F(Record, OwnFieldsReadAsWrittenWordByWord) {
  // Face 0 holds two binds (cellar, doorway), face 1 one.
  const std::vector<uint8_t> zones = zonetool::ZoneSetBytes(Level().zones);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    u32 faceOneKey;
    f32 height;
    u32 flags;
    std::vector<u32> order0;  // face 0's bind order after loading
  };
  std::vector<Case> cases;
  {
    rec::Writer w;
    w.U32(0).U16(0).U16(23);  // header: control, data version 0, type 23
    w.U32(4);                 // version
    w.Bytes(zones);
    w.U32(0x64);              // listener
    w.U32(0x0C00D201);        // face 0 table key
    w.U32(0x0C00D202);        // face 1 table key
    w.F32(2.5f);              // height offset
    w.U32(0).U32(1);          // face 0 bind order: cellar first
    w.U32(0);                 // face 1 bind order
    w.U32(0x6);               // flags: occluder on both faces
    cases.push_back({"version 4 in the version word", w.take(), 0x0C00D202, 2.5f, 0x6, {0, 1}});
  }
  {
    rec::Writer w;
    w.U32(0).U16(1).U16(23);  // header: data version 1, no version word
    w.Bytes(zones);
    w.U32(0x64);              // listener
    w.U32(0x0C00D201);        // face 0 table key
    w.F32(2.5f);              // height offset
    // Computed order: the doorway (box top 3) before the cellar (top -1).
    cases.push_back({"version 1 in the header", w.take(), 0, 2.5f, 0, {1, 0}});
  }
  u32 key = kRecordKey;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SNF* snf = LoadRecord(c.bytes, ++key);
    ASSERT_NE(snf, nullptr);
    ASSERT_NE(snf->mpo_Zon, nullptr);
    EXPECT_EQ(snf->mpo_Zon->mat_Faces[0].u32_BindCount, 2u);
    EXPECT_EQ(snf->mpo_Zon->mat_Faces[1].u32_BindCount, 1u);
    EXPECT_EQ(snf->mu32_Listener, 0x64u);
    EXPECT_EQ(snf->mat_Faces[0].h_TableKey, 0x0C00D201u);
    EXPECT_EQ(snf->mat_Faces[1].h_TableKey, c.faceOneKey);
    EXPECT_EQ(snf->mf32_HeightOffset, c.height);
    EXPECT_EQ(snf->mu32_Flags, c.flags);
    ASSERT_TRUE(snf->mat_Faces[0].pu32_BindOrder);
    EXPECT_EQ(snf->mat_Faces[0].pu32_BindOrder[0], c.order0[0]);
    EXPECT_EQ(snf->mat_Faces[0].pu32_BindOrder[1], c.order0[1]);
    ASSERT_TRUE(snf->mat_Faces[1].pu32_BindOrder);
    EXPECT_EQ(snf->mat_Faces[1].pu32_BindOrder[0], 0u);
  }
}

// Older versions sort binds by box top, then box bottom (higher first).
TEST_F(Record, ComputedBindOrderSortsByBoxTopThenBottom) {
  zonetool::SnfValues v = Level();
  auto slot = [](f32 low, f32 high) {
    zonetool::SlotValues s = Cellar();
    s.box = {{1, 4, low}, {5, 6, high}, {3, 5, 0}};
    return s;
  };
  v.zones.faces[0].binds = {
      zonetool::RecordValues{.uid = 11, .slots = {slot(-5, 1)}},
      zonetool::RecordValues{.uid = 12, .slots = {slot(-2, 1)}},
      zonetool::RecordValues{.uid = 13, .slots = {slot(-9, 4)}},
  };
  v.zones.faces[0].areas = {zonetool::RecordValues{.uid = 1}};
  SNF* snf = LoadRecord(zonetool::SnfBytes(v));
  ASSERT_NE(snf, nullptr);
  const u32* order = snf->mat_Faces[0].pu32_BindOrder.Get();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order[0], 2u);
  EXPECT_EQ(order[1], 1u);
  EXPECT_EQ(order[2], 0u);
}

// A refused header, zone set or record gives no modifier, and what the
// modifier had queued is taken back.
TEST_F(Record, RefusedPartsGiveNoModifier) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b = zonetool::SnfBytes(Level());
    b.resize(6);
    cases.push_back({"header cut short", b});
  }
  {
    zonetool::SnfValues v = Level();
    v.zones.faces[0].binds[0].slots[0].version = 9;  // no such slot version
    cases.push_back({"zone set refused", zonetool::SnfBytes(v)});
  }
  {
    zonetool::SnfValues v = Level(0x4);
    v.bindOrders[0] = {0, 2};
    cases.push_back({"bind order names no bind", zonetool::SnfBytes(v)});
  }
  {
    zonetool::SnfValues v = Level(0x4);
    v.bindOrders[0] = {1, 1};
    cases.push_back({"bind order names a bind twice", zonetool::SnfBytes(v)});
  }
  {
    zonetool::SnfValues v = Level(0x4);
    v.tableKeys[0] = 0x0C00D200;
    std::vector<uint8_t> b = zonetool::SnfBytes(v);
    b.resize(b.size() - 2);  // the flags cut short
    cases.push_back({"flags cut short", b});
  }
  u32 key = kRecordKey;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadRecord(c.bytes, ++key), nullptr);
    EXPECT_EQ(LOA_u32_PendingCount(), 0u);
  }
}

}  // namespace
}  // namespace snftest
