// Save-slot script functions through their rows: names, sizes, user data,
// and the script state gathered into and restored from slot files.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arena_blocks.h"
#include "base/loader/loa_loader.h"
#include "base/saves/sav_slots.h"
#include "native_call.h"
#include "script/scr_buffer.h"
#include "script/scr_modifier.h"
#include "script/scr_natives.h"
#include "script/scr_natives_save.h"
#include "script_test_support.h"
#include "visual/materials/photo_store.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

using scripttest::At;
using scripttest::NativeCall;

namespace {

// Runs the save natives against slot files in a temporary folder. One variable table describes the
// universe script and three object scripts; a gather turns their saved variables into records of a
// 12-byte header plus data, WriteSlot puts such bytes in a file, and the load and restore natives
// bring them back. Tests overwrite memory with Set between saving and restoring, so a restored
// value differs from the current one. Slots has to create the slot table before a test reads or
// loads a slot.
u32 Key(u32 id) { return SCR_u32_Key(id, 0); }
constexpr u32 kObjectKey = 0x01000042;

class ScriptSaveNatives : public scripttest::NativesTest {
 protected:
  void SetUp() override {
    NativesTest::SetUp();
    SAV_InitAll();
    // mkdtemp replaces the X's in maz_Folder in place, so the array must be writable and names a
    // real folder only from here on.
    ASSERT_NE(mkdtemp(maz_Folder), nullptr);
    SAV_SetSlotFolder(maz_Folder);

    // A model of three savable ints (structure 0) and an object reference.
    m_Table = m_Arena.New<SCR_tt_Var_>();
    m_Table->u32_Count = 4;
    m_Table->u32_BlockSize = 16;
    m_Table->pt_Infos = m_Arena.New<SCR_tt_VarInfo_>(4);
    for (u32 i = 0; i < 4; ++i) {
      SCR_tt_VarInfo_& info = m_Table->pt_Infos[i];
      // Variable 3 is a reference; it is saved as the loader key of its object, which is why
      // mpo_Referenced is registered under kObjectKey below.
      info.u32_Type = i == 3 ? SCR_kTypeObject : 0x030000u;
      info.u32_Offset = 4 * i;
      info.u32_Size = 4;
      info.u16_Flags = SCR_kVarSaved;
    }
    m_Model = m_Arena.New<SCR_tt_Model_>();
    m_Model->pt_Vars = m_Table;
    LOA_AddAddress(kObjectKey, mpo_Referenced = new OBJ);

    SCR_go_Universe.mpt_Model = m_Model;
    SCR_go_Universe.mpu8_CurBlock = m_Arena.New<u8>(16);
    SCR_go_Universe.h_Key = 0;
    for (u32 i = 0; i < 3; ++i) {
      m_Objects[i] = new OBJ;
      m_Scripts[i] = new SCR;
      m_Scripts[i]->mpt_Model = m_Model;
      m_Scripts[i]->mpu8_CurBlock = m_Arena.New<u8>(16);
      m_Scripts[i]->h_Key = 0x01000100 + i;
      m_Objects[i]->ModifierListInsert(m_Scripts[i]);
      ViD_gpo_Engine->mst_OBJList.x_Add4(m_Objects[i]);
    }
    m_Objects[1]->mu32_Status |= OBJ_kStatusDuplicate;
    m_Objects[2]->mu32_Status |= OBJ_kStatusStatic;
  }
  void TearDown() override {
    TOOarray& objects = ViD_gpo_Engine->mst_OBJList;
    while (objects.u32_GetCount() != 0) objects.RemoveAt(objects.u32_GetCount() - 1);
    for (u32 i = 0; i < 3; ++i) {
      m_Objects[i]->ModifierListRemove(m_Scripts[i]);
      // The model and the block belong to m_Arena, so the script is made to let go of them before
      // it is deleted.
      m_Scripts[i]->mpt_Model = nullptr;
      m_Scripts[i]->mpu8_CurBlock = nullptr;
      delete m_Scripts[i];
    }
    // The universe is a global and outlives the test; without this it would keep pointers into the
    // arena freed below.
    SCR_go_Universe.mpt_Model = nullptr;
    SCR_go_Universe.mpu8_CurBlock = nullptr;
    SAV_Destroy();
    SAV_SetSlotFolder(nullptr);
    // rmdir removes only an empty folder, so the slot files go first. A name that was never
    // written just makes remove fail, which is ignored.
    for (const char* name : {"slt_0_0.sav", "slt_1_0.sav", "slt_0_5.sav"})
      std::remove((std::string(maz_Folder) + "/" + name).c_str());
    rmdir(maz_Folder);
    m_Arena.FreeAll();
    NativesTest::TearDown();
  }

  // Values of the universe (u) and the three object scripts (o1, o2, o3).
  void Set(i32 value) {
    // The value rises by 100 per script: Set(1) gives 1, 101, 201, 301. After Set(0) the universe
    // alone loses its object reference, since the others get 100 and up.
    for (SCR* s : {&SCR_go_Universe, m_Scripts[0], m_Scripts[1], m_Scripts[2]}) {
      for (u32 i = 0; i < 3; ++i) std::memcpy(s->mpu8_CurBlock + 4 * i, &value, 4);
      const u32 object = value != 0 ? sys::ToU32(mpo_Referenced) : 0u;
      std::memcpy(s->mpu8_CurBlock + 12, &object, 4);
      value += 100;
    }
  }
  static i32 Get(SCR* s, u32 i) {
    i32 v;
    std::memcpy(&v, s->mpu8_CurBlock + 4 * i, 4);
    return v;
  }
  // Writes a slot file of structure 0 holding these variable bytes.
  void WriteSlot(u32 slot, const std::vector<u8>& data) {
    SAV_tt_StoredHeader header{};
    header.u16_Magic = SAV_kMagic;
    header.b_InUse = 1;
    header.u32_VarSize = static_cast<u32>(data.size());
    const std::string path = std::string(maz_Folder) + "/slt_" + std::to_string(slot) + "_0.sav";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(&header, sizeof header, 1, f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  void Slots(u32 structure, u32 count) {
    SAV_b_SetStructureMaxSize(structure, count, 64);
    ASSERT_EQ(SAV_b_CreateSlotTable(structure), 1u);
  }

  char maz_Folder[32] = "/tmp/zem_saves_XXXXXX";
  scripttest::ArenaBlocks m_Arena;
  SCR_tt_Var_* m_Table = nullptr;
  SCR_tt_Model_* m_Model = nullptr;
  OBJ* mpo_Referenced = nullptr;
  OBJ* m_Objects[3] = {};
  SCR* m_Scripts[3] = {};
};

TEST_F(ScriptSaveNatives, FixedAnswers) {
  EXPECT_EQ(NativeCall<i32>(Key(0x1e29)), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x1e3c)), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x1e40), i32{2}), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x1e44)), 128);
  EXPECT_EQ(NativeCall<i32>(Key(0x1e19), i32{1}, i32{2}), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x1e2c)), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x1e3e)), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x1e41)), 1) << "no slot file beside the slots";
  NativeCall(Key(0x1e46));
  NativeCall(Key(0x1e21), i32{1}, i32{2}, i32{3}, i32{4});
}

TEST_F(ScriptSaveNatives, NamesAreKeptToSixtyThreeCharacters) {
  Slots(0, 2);
  EXPECT_STREQ(sys::FromU32<char>(NativeCall<u32>(Key(0x1e1c), i32{0})), "Empty");
  NativeCall(Key(0x1e45), i32{0}, i32{0});
  char* name = m_Arena.New<char>(101);
  // Fills 100 of the 101 bytes; the last one stays zero and ends the string.
  std::memset(name, 'n', 100);
  // A copy taken before the long name is set; comparing it later shows that slot 0's name did not
  // run over into the slot after it.
  const SAV_tt_StoredHeader next = SAV_pt_GetSlot(1, 0)->t_Header;
  NativeCall(Key(0x1e1b), i32{0}, sys::ToU32(name));
  EXPECT_EQ(std::string(sys::FromU32<char>(NativeCall<u32>(Key(0x1e1c), i32{0}))), std::string(63, 'n'));
  EXPECT_EQ(SAV_pt_GetSlot(0, 0)->t_Header.b_InUse, 1u);
  EXPECT_EQ(std::memcmp(&SAV_pt_GetSlot(1, 0)->t_Header, &next, sizeof next), 0);
  const char16_t* wide = sys::FromU32<char16_t>(NativeCall<u32>(Key(0x1e32), i32{1}, i32{0}));
  EXPECT_EQ(std::u16string(wide), u"Empty");
}

TEST_F(ScriptSaveNatives, StructureSizesAndCounts) {
  NativeCall(Key(0x1e24), i32{0}, i32{40});
  const SAV_tt_Structure* s = SAV_pt_GetStructure(0);
  EXPECT_EQ(s->u32_RequestedCount, 40u);
  EXPECT_EQ(s->u32_SlotCount, 0u) << "40 slots need a merged structure";
  EXPECT_EQ(s->u32_Size, 4u * 16) << "four records of 4 bytes";
  // Merges the structure, after which the same request for 40 slots creates them. The pointer s
  // still names the structure and shows the change.
  NativeCall(Key(0x1e3d), i32{0});
  NativeCall(Key(0x1e24), i32{0}, i32{40});
  EXPECT_EQ(s->u32_SlotCount, 40u);
  NativeCall(Key(0x1e24), i32{5}, i32{1});
  EXPECT_EQ(SAV_pt_GetStructure(5)->u32_Size, 1252u + 12);
  NativeCall(Key(0x1e39), i32{1}, i32{100});
  EXPECT_EQ(SAV_pt_GetStructure(1)->u32_Size, SAV_kUserBlockSize);
  NativeCall(Key(0x1e24), i32{9}, i32{1});  // ignored
}

TEST_F(ScriptSaveNatives, UserDataGoesToAFixedBufferLargeEnough) {
  NativeCall(Key(0x1e39), i32{0}, i32{16});
  Slots(0, 1);
  NativeCall(Key(0x1e45), i32{0}, i32{0});
  SAV_tt_Slot* slot = SAV_pt_GetSlot(0, 0);
  slot->pu8_UserBlock = static_cast<u8*>(SCR_p_AllocZero(SAV_kUserBlockSize));
  // The first 12 bytes of the block are skipped by the native, so the data starts with the 1 at
  // byte 12 and ends with the 16 at byte 27.
  for (u32 i = 0; i < 16; ++i) slot->pu8_UserBlock[12 + i] = static_cast<u8>(i + 1);

  auto* buffer = m_Arena.New<SCR_tt_FixedBuffer_>();
  buffer->u32_Capacity = 20;
  NativeCall(Key(0x1e36), i32{0}, i32{0}, At{buffer, 12});
  ASSERT_NE(buffer->pu8_Start.get(), nullptr);
  EXPECT_EQ(SCR_u32_FixedUsed(buffer), 16u);
  EXPECT_EQ(buffer->pu8_Start.get()[15], 16);

  // Eight bytes cannot take the 16 bytes of user data, so no partial copy is made and the buffer
  // ends up without storage and with capacity 0.
  buffer->u32_Capacity = 8;
  NativeCall(Key(0x1e34), i32{0}, At{buffer, 12});
  EXPECT_EQ(buffer->pu8_Start.get(), nullptr);
  EXPECT_EQ(buffer->u32_Capacity, 0u);
  SAV_End();
}

TEST_F(ScriptSaveNatives, StateSurvivesASlotFileAndSkipsDuplicatesAndStatics) {
  Slots(0, 2);
  Set(1);
  NativeCall(Key(0x1e16));
  u32 used = 0, used2 = 0;
  const u8* data = static_cast<const u8*>(SAV_p_GetSlotData(&used));
  SAV_p_GetSlotData2(&used2);
  EXPECT_EQ(used, 4u * 16) << "the universe's records";
  EXPECT_EQ(used2, 4u * 16) << "the one object script that is neither duplicate nor static";
  // Gathering again puts both sets in the first buffer: 64 + 64 = 128 bytes, which is what goes to
  // the file.
  EXPECT_EQ(SAV_u32_Gather(0, -1), 8u * 16);
  data = static_cast<const u8*>(SAV_p_GetSlotData(&used));
  WriteSlot(0, std::vector<u8>(data, data + used));

  Set(0);
  NativeCall(Key(0x1e1e), i32{0}, i32{0});
  EXPECT_EQ(SAV_pt_GetSlot(0, 0)->t_Header.b_InUse, 1u);
  NativeCall(Key(0x1e17));
  EXPECT_EQ(Get(&SCR_go_Universe, 0), 1);
  EXPECT_EQ(Get(&SCR_go_Universe, 2), 1);
  u32 object;
  std::memcpy(&object, SCR_go_Universe.mpu8_CurBlock + 12, 4);
  EXPECT_EQ(object, sys::ToU32(mpo_Referenced)) << "the key in the file names the loaded object";
  EXPECT_EQ(Get(m_Scripts[0], 0), 101) << "object records still in the second buffer";
  // Set(0) left 200 here; a restore would have given 201. Likewise 300 and 301 for the static
  // object.
  EXPECT_EQ(Get(m_Scripts[1], 0), 200) << "a duplicate is not restored";
  EXPECT_EQ(Get(m_Scripts[2], 0), 300) << "a static object is not restored";
}

TEST_F(ScriptSaveNatives, TheUniverseSavesIntoAScriptBuffer) {
  Set(5);
  auto* buffer = m_Arena.New<SCR_tt_Buffer_>();
  NativeCall(Key(0x229e), At{buffer, 8}, i32{0});
  // The four variables are stored back to back without record headers, so the value 5 is the bytes
  // 0, 0, 0, 5.
  ASSERT_EQ(buffer->u32_Size, 16u);
  EXPECT_EQ(buffer->pu8_Data.get()[3], 5) << "big-endian";
  Set(0);
  // Starts at 0; the read advances it by the 16 bytes consumed, which leaves it at the end for the
  // second call.
  auto* pos = m_Arena.New<i32>();
  NativeCall(Key(0x22af), At{buffer, 8}, i32{0}, At{pos, 4});
  EXPECT_EQ(*pos, 16);
  EXPECT_EQ(Get(&SCR_go_Universe, 1), 5);
  NativeCall(Key(0x22af), At{buffer, 8}, i32{0}, At{pos, 4});
  EXPECT_EQ(*pos, 16) << "nothing left to read: the position stays";
  SCR_BufferFree(buffer);
}

TEST_F(ScriptSaveNatives, MalformedSlotDataIsRefusedWhole) {
  Slots(0, 2);
  Set(7);
  SAV_u32_Gather(0, -1);
  u32 used = 0;
  const u8* data = static_cast<const u8*>(SAV_p_GetSlotData(&used));
  std::vector<u8> bytes(data, data + used);
  // The last record claims more bytes than the file holds.
  const u32 last = used - 16;
  const u32 size = 100;
  // The size field is at byte 8 of a record header. Only 4 data bytes follow the last header, so a
  // size of 100 runs past the end.
  std::memcpy(&bytes[last + 8], &size, 4);
  WriteSlot(1, bytes);
  SAV_ResetSlotData2();

  Set(0);
  scripttest::Reports().clear();
  NativeCall(Key(0x1e1e), i32{1}, i32{0});
  NativeCall(Key(0x1e2b), i32{0});
  EXPECT_EQ(Get(&SCR_go_Universe, 0), 0) << "no record is restored, not even the sound ones";
  EXPECT_EQ(scripttest::CountReports("[SAV]ERR0001"), 1u);

  // A record whose size is not its variable's is ignored alone.
  bytes = std::vector<u8>(data, data + used);
  const u32 two = 2;
  // Size 2 fits the 14 bytes written, so the record is well formed, but the variable takes 4 bytes
  // and keeps its 0.
  std::memcpy(&bytes[8], &two, 4);
  WriteSlot(1, std::vector<u8>(bytes.begin(), bytes.begin() + 12 + 2));
  NativeCall(Key(0x1e1e), i32{1}, i32{0});
  NativeCall(Key(0x1e2b), i32{0});
  EXPECT_EQ(Get(&SCR_go_Universe, 0), 0);
}

TEST_F(ScriptSaveNatives, PhotoStoreAndFlagSetAreOneRecord) {
  PHOTO_tt_Store_* saved = PHOTO_gpt_Store;
  // The global store is swapped for a private one and put back at the end, so the test's photo
  // does not reach other tests.
  PHOTO_gpt_Store = PHOTO_pt_NewStore(8);
  const u8 payload[3] = {9, 8, 7};
  ASSERT_EQ(PHOTO_b_AddPhoto(&PHOTO_gpt_Store, 2, 32, 32, 3, payload, PHOTO_kKindJpeg), 1u);
  NativeCall(Key(0x1e2d), i32{4}, i32{77});
  u32 used = 0;
  SAV_p_GetSlotData(&used);
  EXPECT_EQ(used, 12u + PHOTO_gpt_Store->u32_TotalSize) << "the id is ignored: the whole store";
  PHOTO_ResetStore(&PHOTO_gpt_Store);
  NativeCall(Key(0x1e2b), i32{4});
  EXPECT_NE(PHOTO_pt_FindPhoto(PHOTO_gpt_Store, 2), nullptr);

  SF_Set_C(42);
  SAV_ResetSlotData();
  NativeCall(Key(0x1e2b), i32{5});
  EXPECT_EQ(SF_Test_C(42), 1) << "an empty record buffer leaves the flags";
  NativeCall(Key(0x1e1f), i32{5});
  SF_ClearAll();
  NativeCall(Key(0x1e2b), i32{5});
  EXPECT_EQ(SF_Test_C(42), 1);

  // Frees the test's own store; the saved pointer goes back only afterwards, or the wrong store
  // would be destroyed.
  PHOTO_DestroyStore(&PHOTO_gpt_Store);
  PHOTO_gpt_Store = saved;
}

}  // namespace
