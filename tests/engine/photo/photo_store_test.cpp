// The photo store: editing through the script functions, growth and
// shrinking of entries in the middle of the block, the save-slot round trip
// and damaged saved blocks.

#include <cstring>

#include "base/saves/sav_slots.h"
#include "common/temp_folder.h"
#include "engine/vid_natives.h"
#include "photo_test_support.h"
#include "records/record_writer.h"
#include "records/slot_file_writer.h"

namespace {

using phototest::PhotoTest;
using V = std::vector<u8>;
using IdList = std::vector<u32>;

// Overwrites four bytes at a byte offset. The copy needs no alignment, and the block must reach at
// least to at + 4.
void Word(V& b, u32 at, u32 v) { std::memcpy(b.data() + at, &v, 4); }

TEST_F(PhotoTest, NewStoreDefaults) {
  const PHOTO_tt_Store_& s = *PHOTO_gpt_Store;
  // An empty store is just its header of 40 bytes, the base of the size sums in the tests below.
  EXPECT_EQ(s.u32_TotalSize, 40u);
  EXPECT_EQ(s.u32_MaxCount, 10u);
  EXPECT_EQ(s.i32_X, -1);
  EXPECT_EQ(s.i32_Height, -1);
  EXPECT_EQ(s.u32_Quality, 100u);
  EXPECT_EQ(s.u32_MaxJpegSize, 65536u);
  EXPECT_EQ(s.u32_Viewpoint, 0u);
  PHOTO_SetRect_C(0, 0, 10, 500);
  // A width of 10 is raised to 32, while the height of 500 is kept.
  EXPECT_EQ(s.i32_Width, 32);
  EXPECT_EQ(s.i32_Height, 500);
}

TEST_F(PhotoTest, AddRefusesIdsOutsideTheMaximumAndTwins) {
  Add(3, 5, 0x33);
  const std::vector<u8> one(1, 1);
  EXPECT_EQ(PHOTO_b_AddPhoto(&PHOTO_gpt_Store, 3, 1, 1, 1, one.data(), 0), 0u);
  // Ids run from 0 to one below the maximum, so with the default of 10 the id 10 is already
  // refused.
  EXPECT_EQ(PHOTO_b_AddPhoto(&PHOTO_gpt_Store, 10, 1, 1, 1, one.data(), 0), 0u);
  PHOTO_tt_Store_* none = nullptr;
  EXPECT_EQ(PHOTO_b_AddPhoto(&none, 1, 1, 1, 1, one.data(), 0), 0u);
  // 40 for the header, 16 for the entry header and 5 for the payload make 61. The refused
  // additions left no bytes behind.
  EXPECT_EQ(PHOTO_gpt_Store->u32_TotalSize, 40u + 16 + 5);
  EXPECT_EQ(PHOTO_Exist_C(3), 1);
  EXPECT_EQ(PHOTO_Exist_C(10), 0);
}

TEST_F(PhotoTest, ResizingAMiddleEntryMovesTheOthers) {
  Add(1, 10, 0x11);
  Add(2, 20, 0x22);
  Add(3, 30, 0x33);
  const V big(100, 0xAB);
  // Entry 2 grows from 20 to 100 bytes, so entry 3 behind it has to shift by 80 with its payload
  // intact.
  PHOTO_SetPhotoData(&PHOTO_gpt_Store, 2, 7, 8, 100, big.data());
  EXPECT_EQ(Payload(2), big);
  EXPECT_EQ(Payload(1), V(10, 0x11));
  EXPECT_EQ(Payload(3), V(30, 0x33));
  EXPECT_EQ(PHOTO_pt_FindPhoto(PHOTO_gpt_Store, 2)->u16_Width, 7u);
  // Without new data a resize keeps the start of the old payload, here the first 3 of the 100
  // bytes.
  PHOTO_SetPhotoData(&PHOTO_gpt_Store, 2, 7, 8, 3, nullptr);
  EXPECT_EQ(Payload(2), V(3, 0xAB));
  EXPECT_EQ(Payload(3), V(30, 0x33));
  EXPECT_EQ(PHOTO_gpt_Store->u32_TotalSize, 40u + 3 * 16 + 10 + 3 + 30);
  PHOTO_SetPhotoData(&PHOTO_gpt_Store, 9, 1, 1, 5, nullptr);  // absent: nothing
  EXPECT_EQ(Ids(), (IdList{1, 2, 3}));
}

TEST_F(PhotoTest, CopyMoveDelete) {
  Add(1, 10, 0x11, 100, 50, PHOTO_kKindJpeg);
  Add(2, 40, 0x22, 30, 20, PHOTO_kKindPng);
  PHOTO_Copy_C(1, 2);  // the destination keeps its size fields and kind
  EXPECT_EQ(Payload(2), V(10, 0x11));
  const PHOTO_tt_Entry_* two = PHOTO_pt_FindPhoto(PHOTO_gpt_Store, 2);
  // The entry size follows the copied payload, 16 + 10 = 26, even though width, height and kind
  // stay those of photo 2.
  EXPECT_EQ(two->u32_EntrySize, 26u);
  EXPECT_EQ(two->u16_Width, 30u);
  EXPECT_EQ(two->u32_Kind, PHOTO_kKindPng);
  PHOTO_Copy_C(2, 9);  // missing destination: nothing
  Add(5, 60, 0x55);
  // Entry 1 grows from 10 to 60 bytes, which moves the source behind it while the copy is under
  // way. The payload must still be that of photo 5.
  PHOTO_Copy_C(5, 1);  // a source after the destination, which grows
  EXPECT_EQ(Payload(1), V(60, 0x55));
  EXPECT_EQ(Payload(2), V(10, 0x11));

  // The destination comes first here, whereas PHOTO_Copy_C takes the source first.
  PHOTO_Move_C(5, 2);  // 5 is replaced by what 2 held
  EXPECT_EQ(Ids(), (IdList{1, 5}));
  EXPECT_EQ(Payload(5), V(10, 0x11));
  PHOTO_Move_C(7, 4);  // missing source: nothing
  EXPECT_EQ(Ids(), (IdList{1, 5}));
  PHOTO_Delete_C(1);
  PHOTO_Delete_C(8);
  EXPECT_EQ(Ids(), IdList{5});
  EXPECT_EQ(PHOTO_gpt_Store->u32_TotalSize, 40u + 16 + 10);
}

TEST_F(PhotoTest, NextIdAndMaximum) {
  for (u32 id : {9u, 1u, 4u}) Add(id, 4, static_cast<u8>(id));
  // The answer is the smallest id above the argument, whatever the order of adding. 0xFFFFFFFF
  // means that there is none.
  EXPECT_EQ(PHOTO_GetNextId_C(3), 4u);
  EXPECT_EQ(PHOTO_GetNextId_C(0), 1u);
  EXPECT_EQ(PHOTO_GetNextId_C(9), 0xFFFFFFFFu);
  // Lowering the maximum to 4 removes the ids 4 and 9, and raising it later does not bring them
  // back.
  PHOTO_SetMax_C(4);
  EXPECT_EQ(Ids(), IdList{1});
  PHOTO_SetMax_C(20);
  EXPECT_EQ(Ids(), IdList{1});
  Add(15, 2, 0x15);
  EXPECT_EQ(PHOTO_GetNextId_C(1), 15u);
  // A reset drops the photos but keeps the maximum of 20 rather than the default of 10.
  PHOTO_ResetStore(&PHOTO_gpt_Store);
  EXPECT_EQ(PHOTO_gpt_Store->u32_TotalSize, 40u);
  EXPECT_EQ(PHOTO_gpt_Store->u32_MaxCount, 20u);
}

// The store saved as the photo record of a slot file and read back.
TEST_F(PhotoTest, StoreSurvivesASaveSlotRoundTrip) {
  zemtest::TempFolder folder;
  SAV_SetSlotFolder(folder.Path().c_str());
  SAV_Init();
  // The limits are set before the slot table is created. The store needs 40 + 16 + 300 + 16 + 500
  // = 872 bytes, far below them.
  ASSERT_EQ(SAV_b_SetMaxPhotosPerSlot(10, 100000), 1u);
  ASSERT_EQ(SAV_b_SetStructureMaxSize(SAV_kPhotoStructure, 2, 100000), 1u);
  ASSERT_EQ(SAV_b_CreateSlotTable(SAV_kPhotoStructure), 1u);

  Add(2, 300, 0x22, 64, 48, PHOTO_kKindJpeg);
  Add(7, 500, 0x77, 32, 32, PHOTO_kKindPng);
  PHOTO_SetRect_C(10, 20, 200, 100);
  PHOTO_gpt_Store->u32_Viewpoint = 0x12345678;
  const V saved = StoreBytes();

  SAV_ResetSlotData();
  SAV_u32_AddSlotData(1, 0xFFFFFFFF, PHOTO_gpt_Store, PHOTO_gpt_Store->u32_TotalSize);
  u32 used = 0;
  const auto* data = static_cast<const u8*>(SAV_p_GetSlotData(&used));
  rec::Slot slot;
  // The slot data puts 12 bytes ahead of the store, with the payload size at offset 8. The record
  // is given its payload without them.
  rec::SlotRecord record{1, 0xFFFFFFFF, V(data + 12, data + used)};
  slot.records.push_back(record);
  ASSERT_TRUE(rec::WriteBytes(folder.File("slt_1_4.sav"), rec::SlotFile(slot)));

  // Both the store and the slot data are emptied, so what is compared below can only come from the
  // file.
  PHOTO_ResetStore(&PHOTO_gpt_Store);
  SAV_ResetSlotData();
  ASSERT_EQ(SAV_b_ReadSlot(1, SAV_kPhotoStructure), 1u);
  data = static_cast<const u8*>(SAV_p_GetSlotData(&used));
  u32 size = 0;
  std::memcpy(&size, data + 8, 4);
  ASSERT_EQ(PHOTO_RestoreFromBuffer(data + 12, size), 1u);

  V expected = saved;
  std::memset(expected.data() + 36, 0, 4);  // the viewpoint named a modifier of the saving run
  EXPECT_EQ(StoreBytes(), expected);
  EXPECT_EQ(Payload(7), V(500, 0x77));
  SAV_Destroy();
  SAV_SetSlotFolder(nullptr);
}

// Saved blocks are outside input: anything but a whole store is refused and
// the current store stays.
TEST_F(PhotoTest, DamagedSavedBlocksAreRefusedWhole) {
  Add(1, 8, 0x11);
  Add(2, 8, 0x22);
  // The block is 40 + 24 + 24 = 88 bytes. The entries start at 40 and 64, each with its id first
  // and its size 4 bytes later, and the offsets in the table rely on this.
  const V good = StoreBytes();
  struct Case {
    const char* name;
    void (*damage)(V&);
  };
  // Each row breaks one rule. A total of 89 exceeds the 88 bytes present, an entry size of 8 is
  // below the 16 of its header, and an entry of 100 bytes at offset 64 would end at 164.
  const Case cases[] = {
      {"total above the block", [](V& b) { Word(b, 0, static_cast<u32>(b.size()) + 1); }},
      {"total below the header", [](V& b) { Word(b, 0, 39); }},
      {"entry shorter than its header", [](V& b) { Word(b, 40 + 4, 8); }},
      {"entry past the total", [](V& b) { Word(b, 40 + 24 + 4, 100); }},
      {"id not below the maximum", [](V& b) { Word(b, 40 + 24, 10); }},
      {"a partial entry header at the end",
       [](V& b) {
         // The total is raised to 96 along with the block, so the only thing wrong is the 8
         // trailing bytes, too few for an entry header.
         b.resize(b.size() + 8, 0);
         Word(b, 0, static_cast<u32>(b.size()));
       }},
      {"fewer bytes than a header", [](V& b) { b.resize(20); }},
  };
  // A third photo makes the current store differ from the good block, so a restore that changed it
  // in part would show.
  Add(3, 4, 0x33);
  const V current = StoreBytes();
  for (const Case& c : cases) {
    V block = good;
    c.damage(block);
    EXPECT_EQ(PHOTO_RestoreFromBuffer(block.data(), static_cast<u32>(block.size())), 0u) << c.name;
    EXPECT_EQ(StoreBytes(), current) << c.name;
  }
  // The undamaged block is accepted and replaces the store as a whole, so photo 3 is gone.
  EXPECT_EQ(PHOTO_RestoreFromBuffer(good.data(), static_cast<u32>(good.size())), 1u);
  EXPECT_EQ(Ids(), (IdList{1, 2}));
}

}  // namespace
