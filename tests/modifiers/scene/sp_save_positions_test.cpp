// The save-position modifier: records of each version written field by
// field, the list count, refusals, resolution of table numbers and of keys,
// and duplication.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "modifiers/scene/scene_record_test.h"
#include "modifiers/scene/sp_save_positions.h"
#include "records/record_writer.h"
#include "world/obj_object.h"

namespace {

// Refusal reports print this key in hex without its leading zero, as $kc003700, which the refusal
// test searches for.
constexpr u32 kSpKey = 0x0C003700;

// An entry's object is a number into the object table or an object key, depending on the data
// version; SpRecord writes it unchanged either way.
struct SpEntry {
  u32 object;
  float x;  // the transform's translation x; the rest the identity
};
struct SpList {
  std::string name;
  std::vector<SpEntry> entries;
};

// The record after the common header for data version v (header version
// 0 stores v first).
std::vector<uint8_t> SpRecord(u16 headerVersion, u32 v, u32 tableKey, const std::vector<u32>& objects,
                              const std::vector<SpList>& lists) {
  // Writes the fields in the order the loader takes them: object count, objects, list count, then
  // each list with its entries. The table key exists from version 2 and list names from version 1,
  // so both are conditional.
  rec::Writer w;
  if (headerVersion == 0) w.U32(v);
  if (v >= 2) w.U32(tableKey);
  w.U32(static_cast<u32>(objects.size()));
  for (const u32 o : objects) w.U32(o);
  w.U32(static_cast<u32>(lists.size()));
  for (const SpList& l : lists) {
    if (v != 0) {
      // The name field is a fixed 64 bytes padded with zeros, so a test name must stay under 64
      // characters to keep its terminator and not overrun the buffer.
      std::vector<uint8_t> name(64, 0);
      std::memcpy(name.data(), l.name.data(), l.name.size());
      w.Bytes(name);
    }
    w.U32(static_cast<u32>(l.entries.size()));
    for (const SpEntry& e : l.entries) {
      w.U32(e.object);
      // Two 4x4 identity matrices, then the translation and a zero word. An entry takes 4 + 2 * 64
      // + 16 = 148 bytes.
      const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      for (int m = 0; m < 2; ++m)
        for (const float f : identity) w.F32(f);
      w.F32(e.x).F32(0).F32(0).U32(0);
    }
  }
  return w.take();
}

class SpRecordTest : public scenetest::RecordTest {
 protected:
  // This overload hides the fixture's template of the same name, so the call inside must be
  // qualified with RecordTest.
  static long Read(SP& sp, u16 headerVersion, std::vector<uint8_t>& bytes) {
    return RecordTest::Read(sp, headerVersion, bytes, kSpKey);
  }
};

TEST_F(SpRecordTest, StartsWithThirtyTwoNamedLists) {
  SP sp;
  ASSERT_EQ(sp.u32_GetListCount(), 32u);
  EXPECT_STREQ(sp.mo_Lists[31].az_Name, "Save List 31");
  EXPECT_NE(sp.mu32_Control & MDF_kControlNotMergeable, 0u);
  EXPECT_EQ(sp.u32_GetAbleFlags(), 0u);
  // Shrinking to 2 and growing to 4 makes list 3 anew, which shows that an added list is named
  // after its index.
  sp.SetListCount(2);
  sp.SetListCount(4);
  EXPECT_STREQ(sp.mo_Lists[3].az_Name, "Save List 3");
}

TEST_F(SpRecordTest, EachVersionReadsItsFields) {
  const std::vector<SpList> lists = {{"Doors", {{7, 1.5f}, {8, 2.5f}}}, {"Empty", {}}};
  // Header 0 takes the data version from the record's first word; headers 1 and 2 are the data
  // version themselves. Version 0 stores no names, so its first list is expected under the default
  // name.
  const struct {
    u16 header;
    u32 v;
    const char* firstName;
  } cases[] = {{0, 0, "Save List 0"}, {1, 1, "Doors"}, {0, 2, "Doors"}, {2, 2, "Doors"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "header " << c.header << " version " << c.v);
    std::vector<uint8_t> bytes = SpRecord(c.header, c.v, 0x2A000002, {5, 6, 7}, lists);
    SP sp;
    ASSERT_EQ(Read(sp, c.header, bytes), static_cast<long>(bytes.size()));
    EXPECT_EQ(sp.mu32_DataVersion, c.v);
    EXPECT_EQ(sp.mu32_ObjectTableKey, c.v >= 2 ? 0x2A000002u : 0u);
    ASSERT_EQ(sp.mo_Objects.size(), 3u);
    // Before AfterLoading a reference still holds the raw number from the record, here the third
    // of 5, 6, 7.
    EXPECT_EQ(sp.mo_Objects[2].u32_Raw(), 7u);
    ASSERT_EQ(sp.u32_GetListCount(), 2u);
    EXPECT_STREQ(sp.mo_Lists[0].az_Name, c.firstName);
    ASSERT_EQ(sp.mo_Lists[0].ao_Entries.size(), 2u);
    EXPECT_EQ(sp.mo_Lists[0].ao_Entries[1].po_Object.u32_Raw(), 8u);
    EXPECT_EQ(sp.mo_Lists[0].ao_Entries[1].st_Matrix.t_Translation.x, 2.5f);
    EXPECT_TRUE(sp.mo_Lists[1].ao_Entries.empty()) << "an entry count of 0 leaves the list empty";
  }
  // A list count of 0 drops the default lists.
  std::vector<uint8_t> none = SpRecord(1, 1, 0, {}, {});
  // A new modifier starts with 32 lists, so a count of 0 here can only come from the record.
  SP sp;
  ASSERT_EQ(Read(sp, 1, none), static_cast<long>(none.size()));
  EXPECT_EQ(sp.u32_GetListCount(), 0u);
}

TEST_F(SpRecordTest, CutShortOrOversizedCountsAreRefused) {
  const std::vector<uint8_t> whole = SpRecord(1, 1, 0, {5}, {{"A", {{1, 0.0f}}}});
  // The whole record is 228 bytes. The cuts fall inside the object count (2), inside the object's
  // key (6), inside the list count (10), right after the entry count (80) and one byte before the
  // end (227).
  for (const size_t cut : {size_t{2}, size_t{6}, size_t{10}, size_t{80}, whole.size() - 1}) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
    SP sp;
    EXPECT_EQ(Read(sp, 1, bytes), -1) << cut;
    EXPECT_NE(worldtest::Reports().back().find("$kc003700"), std::string::npos) << worldtest::Reports().back();
  }
  // Counts bounded by what is left before anything is allocated.
  const struct {
    // The first count times 4 bytes per object is 2^32, which wraps to 0 in 32 bits, so a bound
    // computed that way would let it through.
    std::vector<uint32_t> words;
    const char* field;
  } huge[] = {{{0x40000000u}, "object count"}, {{0, 0x10000000u}, "list count"}, {{0, 1, 0x01000000u}, "entry count"}};
  for (const auto& h : huge) {
    rec::Writer w;
    for (const uint32_t word : h.words) w.U32(word);
    std::vector<uint8_t> bytes = w.take();
    // Offset 8 lies after the object count and the list count, so the 64 zero bytes stand between
    // the list count and the entry count.
    if (h.words.size() == 3) bytes.insert(bytes.begin() + 8, 64, 0);  // the list's name
    SP sp;
    EXPECT_EQ(Read(sp, 1, bytes), -1) << h.field;
    EXPECT_NE(worldtest::Reports().back().find(h.field), std::string::npos) << worldtest::Reports().back();
  }
}

// Version 1 stores object keys, resolved one by one after loading; a key
// that names nothing leaves a null object.
TEST_F(SpRecordTest, Version1KeysAreResolvedOneByOne) {
  OBJ first, second;
  // The loader's address table points at these stack objects, so both entries are deleted at the
  // end of the test, before the objects go out of scope.
  LOA_AddAddress(0x2A000010, &first);
  LOA_AddAddress(0x2A000011, &second);
  std::vector<uint8_t> bytes = SpRecord(1, 1, 0, {0x2A000011, 0x2A0000FF}, {{"A", {{0x2A000010, 1.0f}}}});
  SP sp;
  ASSERT_EQ(Read(sp, 1, bytes), static_cast<long>(bytes.size()));
  sp.AfterLoading();
  EXPECT_EQ(sp.mo_Objects[0].get(), &second);
  EXPECT_EQ(sp.mo_Objects[1].get(), nullptr);
  EXPECT_EQ(sp.mo_Lists[0].ao_Entries[0].po_Object.get(), &first);
  LOA_b_DeleteAddress(&first);
  LOA_b_DeleteAddress(&second);
}

TEST_F(SpRecordTest, AnUnloadedTableLeavesNoObjectsAndCopiesAreDeep) {
  // In version 2 the objects are numbers into the table named by the key. No table is registered
  // under this key, so 0 and 1 resolve to nothing.
  std::vector<uint8_t> bytes = SpRecord(2, 2, 0x2A00FFFF, {0, 1}, {{"A", {{0, 1.0f}}}});
  SP sp;
  ASSERT_EQ(Read(sp, 2, bytes), static_cast<long>(bytes.size()));
  sp.AfterLoading();
  EXPECT_EQ(sp.mo_Objects[0].get(), nullptr);
  EXPECT_EQ(sp.mo_Lists[0].ao_Entries[0].po_Object.get(), nullptr);
  auto* copy = static_cast<SP*>(sp.po_Duplicate(nullptr, 0, nullptr));
  ASSERT_EQ(copy->u32_GetListCount(), 1u);
  // Writing through the copy and reading the source back shows that the entries are not shared.
  copy->mo_Lists[0].ao_Entries[0].st_Matrix.t_Translation.x = 9.0f;
  EXPECT_EQ(sp.mo_Lists[0].ao_Entries[0].st_Matrix.t_Translation.x, 1.0f);
  EXPECT_STREQ(copy->mo_Lists[0].az_Name, "A");
  copy->Destroy(1, 0);
}

}  // namespace
