// Save slots: settings, record buffers, slot and merged files written and
// read back, user blocks, and damaged or oversized slot files.
//
// The merged flag cannot be cleared: structure 3 is the merged one here,
// structures 1 and 2 stay single-file.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/files/std_file.h"
#include "base/saves/sav_slots.h"
#include "big_test_support.h"
#include "records/record_writer.h"
#include "records/slot_file_writer.h"

namespace {

constexpr u32 kSingle = 1;
constexpr u32 kMerged = 3;

class SavSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    SAV_SetSlotFolder(m_Folder.Path().c_str());
    SAV_Init();
    SAV_SetUserBufferSize(kSingle, 0);
    SAV_SetUserBufferSize(kMerged, 0);
  }
  void TearDown() override {
    SAV_Destroy();
    SAV_SetSlotFolder(nullptr);
  }
  std::string File(const std::string& name) const { return m_Folder.File(name); }
  std::vector<uint8_t> ReadFile(const std::string& name) const {
    std::ifstream f(File(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  // A structure of `count` slots with a slot table.
  void Structure(u32 structure, u32 count, u32 dataSize, u32 userSize) {
    SAV_SetUserBufferSize(structure, userSize);
    ASSERT_EQ(SAV_b_SetStructureMaxSize(structure, count, dataSize + SAV_u32_GetUserBlockSize(structure)), 1u);
    ASSERT_EQ(SAV_b_CreateSlotTable(structure), 1u);
  }
  std::vector<uint8_t> Slot(const void* data, u32 used) {
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + used);
  }

  bigtest::TempFolder m_Folder;
};

TEST_F(SavSlots, StructureSettings) {
  EXPECT_EQ(SAV_b_SetStructureMaxSize(6, 4, 100), 0u);
  EXPECT_EQ(SAV_b_SetStructureSize(6, 100), 0u);
  ASSERT_EQ(SAV_b_SetStructureMaxSize(2, 10, 500), 1u);
  EXPECT_EQ(SAV_b_SetStructureMaxSize(2, 40, 600), 1u);
  EXPECT_EQ(SAV_pt_GetStructure(2)->u32_SlotCount, 10u);  // more than 32 slots need a merged structure
  EXPECT_EQ(SAV_pt_GetStructure(2)->u32_RequestedCount, 40u);
  EXPECT_EQ(SAV_pt_GetStructure(2)->u32_Size, 600u);
  SAV_SetSlotsMerge(kMerged);
  EXPECT_TRUE(SAV_b_IsSlotsMerged(kMerged));
  SAV_b_SetStructureMaxSize(kMerged, 40, 100);
  EXPECT_EQ(SAV_pt_GetStructure(kMerged)->u32_SlotCount, 40u);
  // The photo structure's size comes from the photos per slot only.
  SAV_b_SetMaxPhotosPerSlot(3, 5000);
  SAV_b_SetStructureMaxSize(4, 2, 77);
  SAV_b_SetStructureSize(4, 88);
  EXPECT_EQ(SAV_pt_GetStructure(4)->u32_Size, 5000u);
  EXPECT_EQ(SAV_b_SetMaxPhotosPerSlot(0, 10), 0u);
  EXPECT_EQ(SAV_u32_GetPhotosPerSlot(), 3u);
  SAV_SetUserBufferSize(2, 10);
  EXPECT_EQ(SAV_u32_GetUserBlockSize(2), 8224u);
  SAV_SetUserBufferSize(2, 0);
  EXPECT_EQ(SAV_u32_GetUserBlockSize(2), 0u);
  EXPECT_FALSE(SAV_b_IsEnabled());
  EXPECT_FALSE(SAV_b_IsFirstBoot());
  // Init keeps the merged flags.
  SAV_Init();
  EXPECT_TRUE(SAV_b_IsSlotsMerged(kMerged));
  EXPECT_EQ(SAV_pt_GetStructure(2)->u32_SlotCount, 0u);
}

TEST_F(SavSlots, RecordBuffersReplaceRecordsInPlace) {
  const std::vector<uint8_t> eight(8, 0x11), sixteen(16, 0x22), four(4, 0x33);
  EXPECT_EQ(SAV_u32_AddSlotData(0xA, 1, eight.data(), 8), 20u);
  EXPECT_EQ(SAV_u32_AddSlotData(0xA, 2, four.data(), 4), 36u);
  EXPECT_EQ(SAV_u32_AddSlotData(0xA, 1, sixteen.data(), 16), 44u);  // grows in place
  u32 used = 0;
  const std::vector<uint8_t> buffer = Slot(SAV_p_GetSlotData(&used), 44);
  EXPECT_EQ(used, 44u);
  EXPECT_EQ(buffer, rec::SlotRecords({{0xA, 1, sixteen}, {0xA, 2, four}}));
  EXPECT_EQ(SAV_u32_AddSlotZeros(0xA, 1, 2), 30u);  // shrinks in place
  EXPECT_EQ(Slot(SAV_p_GetSlotData(&used), 30), rec::SlotRecords({{0xA, 1, {0, 0}}, {0xA, 2, four}}));
  // The second buffer is separate.
  EXPECT_EQ(SAV_u32_AddSlotZeros2(1, 0xFFFFFFFF, 100), 112u);
  SAV_ResetSlotData();
  EXPECT_EQ(SAV_u32_AddSlotData(0xB, 1, four.data(), 4), 16u);
  SAV_p_GetSlotData2(&used);
  EXPECT_EQ(used, 112u);
  SAV_ResetSlotData2();
  ASSERT_NE(SAV_p_ReserveSlotData(5000), nullptr);
  SAV_p_GetSlotData(&used);
  EXPECT_EQ(used, 5000u);
}

TEST_F(SavSlots, SingleSlotFilesRoundTripWithTheirUserBlock) {
  Structure(kSingle, 4, 1000, 100);
  rec::Slot slot;
  slot.name = u"first save";
  slot.userBlock = true;
  slot.userData = bigtest::Noise(100, 1);
  slot.records = {{0, 0xFFFFFFFF, {1, 2, 3}}, {7, 8, std::vector<uint8_t>(300, 9)}};
  ASSERT_TRUE(rec::WriteBytes(File("slt_2_1.sav"), rec::SlotFile(slot)));

  ASSERT_EQ(SAV_b_ReadSlot(2, kSingle), 1u);
  EXPECT_EQ(std::u16string(SAV_pwz_GetSlotName(2, kSingle)), u"first save");
  u32 used = 0;
  const void* data = SAV_p_GetSlotData(&used);
  EXPECT_EQ(Slot(data, used), rec::SlotRecords(slot.records));
  u8* storage = nullptr;
  u32 length = 100;
  u8* end = nullptr;
  SAV_GetSlotUserBuffer(2, kSingle, &storage, &length, &end);
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(end, storage + 100);
  EXPECT_EQ(std::vector<uint8_t>(storage, end), slot.userData);

  // Renamed (70 characters are cut to 63) and saved: header and user block.
  SAV_SetSlotNameW(2, kSingle, std::u16string(70, u'x').c_str());
  SAV_pt_GetSlot(2, kSingle)->t_Header.u32_UserWord = 0x12345678;  // in memory only
  ASSERT_EQ(SAV_b_SaveSlotHeader(2, kSingle), 1u);
  const std::vector<uint8_t> file = ReadFile("slt_2_1.sav");
  EXPECT_EQ(rec::ReadU32(file, 188), 0u);
  SAV_Init();
  Structure(kSingle, 4, 1000, 100);
  ASSERT_EQ(SAV_b_ReadSlot(2, kSingle), 1u);
  EXPECT_EQ(std::u16string(SAV_pwz_GetSlotName(2, kSingle)), std::u16string(63, u'x'));
  data = SAV_p_GetSlotData(&used);
  EXPECT_EQ(Slot(data, used), rec::SlotRecords(slot.records));  // left in the file
  length = 200;
  SAV_GetSlotUserBuffer(2, kSingle, &storage, &length, &end);
  EXPECT_EQ(std::vector<uint8_t>(storage, storage + 100), slot.userData);
  // A caller's buffer smaller than the user data gets nothing.
  length = 99;
  SAV_GetSlotUserBuffer(2, kSingle, &storage, &length, &end);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(storage, nullptr);

  // Deleting writes the header not in use.
  ASSERT_EQ(SAV_b_DeleteSlot(2, kSingle), 1u);
  EXPECT_EQ(rec::ReadU32(ReadFile("slt_2_1.sav"), 4), 0u);
  SAV_SetSlotInUse(2, kSingle);
  ASSERT_EQ(SAV_b_ReadSlotHeader(2, kSingle), 1u);
  EXPECT_EQ(std::u16string(SAV_pwz_GetSlotName(2, kSingle)), u"Empty");
}

TEST_F(SavSlots, MergedFilesHoldEachSlotAtItsStride) {
  SAV_SetSlotsMerge(kMerged);
  Structure(kMerged, 5, 100, 40);
  const u32 stride = 100 + 8224 + 192;
  std::vector<rec::Slot> slots(4);
  for (u32 i = 0; i < 4; ++i) {
    slots[i].name = u"slot " + std::u16string(1, static_cast<char16_t>(u'0' + i));
    slots[i].userBlock = true;
    slots[i].userData = bigtest::Noise(40, i);
    slots[i].records = {{i, i, std::vector<uint8_t>(20 + i, static_cast<uint8_t>(i))}};
  }
  ASSERT_TRUE(rec::WriteBytes(File("slt_xx_3.sav"), rec::MergedSlotFile(slots, 100 + 8224)));
  ASSERT_EQ(SAV_b_ReadMergedSlot(3, kMerged), 1u);
  EXPECT_EQ(std::u16string(SAV_pwz_GetSlotName(3, kMerged)), u"slot 3");
  u32 used = 0;
  const void* data;
  data = SAV_p_GetSlotData(&used);
  EXPECT_EQ(Slot(data, used), rec::SlotRecords(slots[3].records));
  ASSERT_EQ(SAV_b_ReadMergedSlotHeader(1, kMerged), 1u);
  u8* storage = nullptr;
  u32 length = 40;
  SAV_GetSlotUserBuffer(1, kMerged, &storage, &length, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(storage, storage + 40), slots[1].userData);
  MEM_gpo_Main->Free(storage);
  // Slot 4 lies past the end of the file.
  EXPECT_EQ(SAV_b_ReadMergedSlot(4, kMerged), 0u);

  ASSERT_EQ(SAV_b_ReadMergedSlotHeader(2, kMerged), 1u);
  ASSERT_EQ(SAV_b_DeleteMergedSlot(2, kMerged), 1u);
  const std::vector<uint8_t> file = ReadFile("slt_xx_3.sav");
  EXPECT_EQ(rec::ReadU32(file, 2 * stride + 4), 0u);
  EXPECT_EQ(rec::ReadU32(file, 3 * stride + 4), 1u);
  ASSERT_EQ(SAV_b_ReadMergedSlot(2, kMerged), 1u);
  EXPECT_EQ(std::u16string(SAV_pwz_GetSlotName(2, kMerged)), u"Empty");

  // Variable data that would run into the next slot is refused, though the
  // file holds the bytes.
  slots[0].varSize = 101;
  ASSERT_TRUE(rec::WriteBytes(File("slt_xx_3.sav"), rec::MergedSlotFile(slots, 100 + 8224)));
  EXPECT_EQ(SAV_b_ReadMergedSlot(0, kMerged), 0u);
}

TEST_F(SavSlots, DamagedAndOversizedSlotFilesAreRefused) {
  Structure(kSingle, 2, 1000, 0);
  struct Case {
    const char* what;
    rec::Slot slot;
    size_t cutBytes;  // removed from the end of the file
    u32 expected;
  };
  rec::Slot good;
  good.name = u"ok";
  good.records = {{1, 2, std::vector<uint8_t>(500, 1)}};
  std::vector<Case> cases;
  cases.push_back({"good", good, 0, 1});
  {
    rec::Slot s = good;
    s.magic = 104;
    cases.push_back({"wrong magic", s, 0, 0});
  }
  {
    rec::Slot s = good;
    s.notInterpreted = 0xBEEF;
    cases.push_back({"bytes 2 and 3 are not looked at", s, 0, 1});
  }
  {
    rec::Slot s = good;
    // 1012 bytes: more than the structure size, but a slot of its own file
    // reads what its header says the file holds.
    s.records = {{1, 2, std::vector<uint8_t>(1000, 1)}};
    cases.push_back({"variable data above the structure size", s, 0, 1});
  }
  {
    rec::Slot s = good;
    s.varSize = 0xFFFFFFF0;
    cases.push_back({"huge variable-data size", s, 0, 0});
  }
  cases.push_back({"variable data cut short", good, 1, 0});
  cases.push_back({"header cut short", good, 512 + 12 + 10, 0});
  {
    rec::Slot s = good;
    s.name = std::u16string(64, u'n');
    s.fullName = true;
    cases.push_back({"a name without terminator", s, 0, 1});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = rec::SlotFile(c.slot);
    bytes.resize(bytes.size() - c.cutBytes);
    ASSERT_TRUE(rec::WriteBytes(File("slt_1_1.sav"), bytes));
    SAV_SetSlotInUse(1, kSingle);
    SAV_ResetSlotData();
    EXPECT_EQ(SAV_b_ReadSlot(1, kSingle), c.expected);
    const SAV_tt_Slot* slot = SAV_pt_GetSlot(1, kSingle);
    EXPECT_EQ(slot->t_Header.b_InUse, c.expected);
    if (c.expected) {
      const std::u16string name = SAV_pwz_GetSlotName(1, kSingle);
      EXPECT_EQ(name, c.slot.name.substr(0, 63));
    } else {
      u32 used = 1;
      SAV_p_GetSlotData(&used);
      EXPECT_EQ(used, 0u);
    }
  }
}

TEST_F(SavSlots, MissingFilesSlotsAndFailedWrites) {
  EXPECT_EQ(SAV_b_NeedFirstBoot(), 1u);
  Structure(0, 2, 100, 0);
  EXPECT_EQ(SAV_b_ReadSlot(0, 0), 0u);  // no file
  SAV_SetSlotInUse(0, 0);
  SAV_SetSlotNameW(0, 0, u"zero");
  ASSERT_EQ(SAV_b_SaveSlotHeader(0, 0), 1u);
  EXPECT_EQ(SAV_b_NeedFirstBoot(), 0u);
  EXPECT_EQ(ReadFile("slt_0_0.sav").size(), 192u);

  // Slots beyond the count or without a table find nothing.
  EXPECT_EQ(SAV_pt_GetSlot(2, 0), nullptr);
  EXPECT_EQ(SAV_b_SaveSlotHeader(2, 0), 0u);
  EXPECT_EQ(SAV_b_DeleteSlot(2, 0), 0u);
  SAV_SetSlotNameW(2, 0, u"dropped");
  EXPECT_EQ(std::u16string(SAV_pwz_GetSlotName(2, 0)), u"Empty");
  EXPECT_EQ(SAV_b_ReadSlot(0, 2), 0u);  // structure 2 has no table

  // A folder that does not exist: the write fails and says why.
  SAV_SetSlotFolder(File("missing").c_str());
  STD_gi_IOLastError = 0;
  EXPECT_EQ(SAV_b_SaveSlotHeader(0, 0), 0u);
  EXPECT_EQ(SAV_b_DeleteSlot(0, 0), 0u);
  EXPECT_NE(STD_gi_IOLastError.load(), 0);
  // A deletion that cannot open its file changes nothing.
  EXPECT_EQ(SAV_pt_GetSlot(0, 0)->t_Header.b_InUse, 1u);
  EXPECT_EQ(std::u16string(SAV_pwz_GetSlotName(0, 0)), u"zero");
}

}  // namespace
