// Savable script variables: the buffer path (big-endian bytes in a script
// buffer) and the record path (records in the save system's buffers), with
// references saved as keys.

#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/saves/sav_slots.h"
#include "script/scr_buffer.h"
#include "script/scr_lib.h"
#include "script/scr_modifier.h"
#include "arena_blocks.h"
#include "script_test_support.h"
#include "world/obj_object.h"

namespace {

constexpr u32 kObjectKey = 0x01000042;
constexpr u32 kModifierKey = 0x01000044;  // even: odd words are descriptors
constexpr u32 kInstanceKey = 0x01000099;
constexpr u32 kTypeInt = 0x030000;
constexpr u32 kTypeVector = 0x0A0000;
constexpr u32 kTypeSignal = 0x3C0000;

// The layout of the test model's block.
enum : u32 {
  kInt = 0,         // int, structure 0, id 1
  kVec = 4,         // vector
  kObj = 16,        // object reference
  kBuf = 20,        // growable buffer (never saved)
  kFixed = 28,      // three fixed buffers of capacities 8, 0, 4
  kStock = 64,      // stock
  kSignal = 204,    // signal
  kOther = 288,     // int of structure 1
  kMdf = 292,       // modifier reference
  kStruct = 296,    // two elements {int a, int b}
  kBlock = 312,
};

class ScriptSaveVars : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    LOA_AddAddress(kObjectKey, mpo_Object = new OBJ);
    mpo_Target = new SCR;
    LOA_AddAddress(kModifierKey, mpo_Target);

    members = New<SCR_tt_Var_>();
    members->u32_Count = 2;
    members->u32_BlockSize = 8;
    members->pt_Infos = New<SCR_tt_VarInfo_>(2);
    members->pt_Infos[0] = Info(kTypeInt, 0, 4, 0);
    members->pt_Infos[1] = Info(kTypeInt, 4, 4, 0);

    table = New<SCR_tt_Var_>();
    const std::vector<SCR_tt_VarInfo_> infos = {
        Info(kTypeInt, kInt, 4, 0, 1),
        Info(kTypeVector, kVec, 12, 0),
        Info(SCR_kTypeObject, kObj, 4, 0),
        Info(SCR_kTypeBuffer, kBuf, 8, 0),
        Info(SCR_kTypeFixedBuffer, kFixed, 36, 0),
        Info(SCR_kTypeStock, kStock, 140, 0),
        Info(kTypeSignal, kSignal, 84, 0),
        Info(kTypeInt, kOther, 4, 1),
        Info(SCR_kTypeModifier, kMdf, 4, 0),
        Info(SCR_kTypeStruct, kStruct, 16, 0),
    };
    table->u32_Count = static_cast<u32>(infos.size());
    table->u32_BlockSize = kBlock;
    table->pt_Infos = New<SCR_tt_VarInfo_>(table->u32_Count);
    for (u32 i = 0; i < table->u32_Count; ++i) table->pt_Infos[i] = infos[i];
    table->pt_Infos[9].pt_Members = members;

    model = New<SCR_tt_Model_>();
    model->pt_Vars = table;
    instance = new SCR;
    instance->mpt_Model = model;
    instance->h_Key = kInstanceKey;
    instance->mpu8_CurBlock = New<u8>(kBlock);
    Fill();
  }
  void TearDown() override {
    for (u32 e = 0; e < 3; ++e) FBUF_Reset_C(Fixed(e));
    SCR_BufferFree(&Var<SCR_tt_Buffer_>(kBuf));
    instance->mpt_Model = nullptr;
    instance->mpu8_CurBlock = nullptr;
    delete instance;
    delete mpo_Target;
    m_Arena.FreeAll();
    SAV_Destroy();
    ScriptTest::TearDown();
  }

  template <class T>
  T* New(u32 count = 1) {
    return m_Arena.New<T>(count);
  }
  static SCR_tt_VarInfo_ Info(u32 type, u32 offset, u32 size, u8 structure, u8 id = 0) {
    SCR_tt_VarInfo_ info{};
    info.u32_Type = type;
    info.u32_Offset = offset;
    info.u32_Size = size;
    info.u16_Flags = SCR_kVarSaved;
    info.u8_SaveStruct = structure;
    info.u8_SaveId = id;
    return info;
  }
  template <class T>
  T& Var(u32 offset) {
    return *reinterpret_cast<T*>(instance->mpu8_CurBlock + offset);
  }
  SCR_tt_FixedBuffer_* Fixed(u32 e) { return &Var<SCR_tt_FixedBuffer_>(kFixed + 12 * e); }

  // Known values in every variable.
  void Fill() {
    Var<i32>(kInt) = 0x01020304;
    Var<MTH_tt_Vector3>(kVec) = {1.0f, -2.0f, 0.5f};
    Var<sys::Ptr32<OBJ>>(kObj) = mpo_Object;
    SCR_b_BufferAssign(&Var<SCR_tt_Buffer_>(kBuf), "xyz", 3);
    const u32 capacities[3] = {8, 0, 4};
    for (u32 e = 0; e < 3; ++e) {
      FBUF_Reset_C(Fixed(e));
      FBUF_Init_C(Fixed(e), static_cast<i32>(capacities[e]));
    }
    FBUF_IntAdd_C(Fixed(0), 0x11223344);
    FBUF_IntAdd_C(Fixed(0), 0x55667788);
    FBUF_IntAdd_C(Fixed(2), 0x0A0B0C0D);
    auto& stock = Var<ViD_tt_Stock_>(kStock);
    stock = {};
    stock.au32_Words[0] = 77;
    stock.apo_Objects[1] = mpo_Object;
    auto& signal = Var<SCR_tt_Signal_>(kSignal);
    signal = {};
    std::strcpy(signal.az_ProcName, "OnHit");
    signal.po_Modifier = mpo_Target;
    signal.u32_Entry = 0x12345;
    Var<i32>(kOther) = 5;
    Var<sys::Ptr32<MDF>>(kMdf) = mpo_Target;
    for (u32 i = 0; i < 4; ++i) Var<i32>(kStruct + 4 * i) = 100 + static_cast<i32>(i);
  }
  // Every saved variable changed (so that a restore shows).
  void Scramble() {
    for (u32 offset : std::initializer_list<u32>{kInt, kVec, kVec + 4, kVec + 8, kObj, kOther, kMdf, kStruct, kStruct + 12}) Var<u32>(offset) = 0;
    FBUF_Reset_C(Fixed(0));
    FBUF_Reset_C(Fixed(2));
    Var<ViD_tt_Stock_>(kStock) = {};
    std::memset(&Var<SCR_tt_Signal_>(kSignal), 0, 84);
  }
  void ExpectFilled() {
    EXPECT_EQ(Var<i32>(kInt), 0x01020304);
    EXPECT_EQ(Var<MTH_tt_Vector3>(kVec).y, -2.0f);
    EXPECT_EQ(Var<sys::Ptr32<OBJ>>(kObj).get(), mpo_Object);
    EXPECT_EQ(Var<sys::Ptr32<MDF>>(kMdf).get(), mpo_Target);
    EXPECT_EQ(Var<ViD_tt_Stock_>(kStock).au32_Words[0], 77u);
    EXPECT_EQ(Var<ViD_tt_Stock_>(kStock).apo_Objects[1].get(), mpo_Object);
    EXPECT_STREQ(Var<SCR_tt_Signal_>(kSignal).az_ProcName, "OnHit");
    EXPECT_EQ(Var<i32>(kStruct + 12), 103);
    ASSERT_EQ(SCR_u32_FixedUsed(Fixed(0)), 8u);
    i32 pos = 4;
    EXPECT_EQ(FBUF_IntGet_C(Fixed(0), &pos), 0x55667788);
    pos = 0;
    EXPECT_EQ(FBUF_IntGet_C(Fixed(2), &pos), 0x0A0B0C0D);
  }

  OBJ* mpo_Object = nullptr;
  SCR* mpo_Target = nullptr;
  SCR_tt_Var_* members = nullptr;
  SCR_tt_Var_* table = nullptr;
  SCR_tt_Model_* model = nullptr;
  SCR* instance = nullptr;
  scripttest::ArenaBlocks m_Arena;
};

u32 BigEndianAt(const u8* p) { return static_cast<u32>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

TEST_F(ScriptSaveVars, BufferPathSavesKeysBigEndianAndRestoresExactly) {
  SCR_tt_Buffer_* buffer = New<SCR_tt_Buffer_>();
  SCR_b_BufferAppend(buffer, "lead", 4);
  instance->FillBufferWithSave(buffer, 0);
  const u8* d = buffer->pu8_Data.get() + 4;
  const u32 size = buffer->u32_Size - 4;
  // int 4, vector 12, object 4, fixed 12 + 4 + 8, stock 140, signal 84,
  // modifier 4, structure 16; the growable buffer and structure 1 are not there.
  ASSERT_EQ(size, 4u + 12 + 4 + 24 + 140 + 84 + 4 + 16);
  EXPECT_EQ(BigEndianAt(d), 0x01020304u);
  EXPECT_EQ(BigEndianAt(d + 8), 0xC0000000u) << "-2.0f, most significant byte first";
  EXPECT_EQ(BigEndianAt(d + 16), kObjectKey) << "an object is saved as its key";
  EXPECT_EQ(BigEndianAt(d + 20), 8u);
  EXPECT_EQ(BigEndianAt(d + 24), 0x11223344u);
  EXPECT_EQ(BigEndianAt(d + 32), 0u) << "capacity 0: its length and no bytes";
  EXPECT_EQ(BigEndianAt(d + 36), 4u);
  const u8* stock = d + 44;
  EXPECT_EQ(BigEndianAt(stock + 44), kObjectKey) << "stock objects as keys";
  const u8* signal = stock + 140;
  EXPECT_EQ(BigEndianAt(signal + 76), 0u);
  EXPECT_EQ(BigEndianAt(signal + 80), 0u) << "the resolved words of a signal are not saved";
  EXPECT_EQ(BigEndianAt(signal + 84), kModifierKey) << "a modifier is saved as its key";

  Scramble();
  EXPECT_EQ(instance->RestoreSaveFromBuffer(buffer, 0, 4), static_cast<i32>(size));
  ExpectFilled();
  EXPECT_EQ(Var<i32>(kOther), 0) << "another structure is not restored";

  // A buffer that ends early changes nothing.
  Scramble();
  buffer->u32_Size -= 1;
  EXPECT_EQ(instance->RestoreSaveFromBuffer(buffer, 0, 4), -1);
  EXPECT_EQ(Var<i32>(kInt), 0);
  EXPECT_EQ(instance->RestoreSaveFromBuffer(buffer, 0, 1 << 20), -1);
  buffer->u32_Size += 1;
  SCR_BufferFree(buffer);
}

TEST_F(ScriptSaveVars, SlotSizesCountRecordHeaders) {
  SAV_InitAll();
  // int 16, vector 24, object 16, fixed 20 + 12 + 16, stock 152, signal 96,
  // modifier 16, four structure members 4 x 16.
  EXPECT_EQ(instance->SAVComputeSlotSize(0), 16u + 24 + 16 + 48 + 152 + 96 + 16 + 64);
  EXPECT_EQ(instance->SAVComputeSlotSize(1), 16u);
  EXPECT_EQ(instance->SAVComputeSlotSize(2), 0u);
  SAV_SetUserBufferSize(2, 100);
  EXPECT_EQ(instance->SAVComputeSlotSize(2), SAV_kUserBlockSize);
}

TEST_F(ScriptSaveVars, RecordsRestoreByOwnerIdAndSize) {
  SAV_InitAll();
  const u32 added = instance->SAVValidateAll(0, 1);
  u32 used = 0;
  u8* records = static_cast<u8*>(SAV_p_GetSlotData(&used));
  EXPECT_EQ(added, used);
  EXPECT_EQ(added, 16u + 24 + 16 + 48 + 152 + 96 + 16 + 64);
  EXPECT_EQ(instance->SAVValidate(0, 1, 0), 16u) << "save id 1 alone: the int, into the second buffer";

  // The object record holds the key.
  bool sawObject = false;
  for (u32 at = 0; at + 12 <= used;) {
    u32 h[3];
    std::memcpy(h, records + at, 12);
    if (h[1] == kObj) {
      u32 key;
      std::memcpy(&key, records + at + 12, 4);
      EXPECT_EQ(key, kObjectKey);
      sawObject = true;
    }
    at += 12 + h[2];
  }
  EXPECT_TRUE(sawObject);

  Scramble();
  const std::vector<u8> copy(records, records + used);
  for (u32 at = 0; at + 12 <= used;) {
    u32 h[3];
    std::memcpy(h, copy.data() + at, 12);
    instance->SAVUnValidate(h[0], h[1], h[2], const_cast<u8*>(copy.data() + at + 12), 0);
    at += 12 + h[2];
  }
  ExpectFilled();

  // Records of another owner, of another size or of another structure are
  // ignored; an all-zero record frees a fixed buffer.
  i32 value = 9;
  instance->SAVUnValidate(kInstanceKey + 1, kInt, 4, &value, 0);
  instance->SAVUnValidate(kInstanceKey, kInt, 2, &value, 0);
  instance->SAVUnValidate(kInstanceKey, kInt, 4, &value, 1);
  EXPECT_EQ(Var<i32>(kInt), 0x01020304);
  instance->SAVUnValidate(kInstanceKey, kInt, 4, &value, 0);
  EXPECT_EQ(Var<i32>(kInt), 9);
  u8 zeros[8] = {};
  instance->SAVUnValidate(kInstanceKey, kFixed, 8, zeros, 0);
  EXPECT_EQ(Fixed(0)->pu8_Start.get(), nullptr);
  EXPECT_EQ(Fixed(0)->u32_Capacity, 8u);
  instance->SAVUnValidate(kInstanceKey, kFixed + 24, 8, zeros + 1, 0);
  EXPECT_EQ(SCR_u32_FixedUsed(Fixed(2)), 4u) << "a length other than the capacity keeps the content";
}

TEST_F(ScriptSaveVars, CopiesBetweenInstancesDoNotShareBuffers) {
  SCR other;
  other.mpt_Model = model;
  other.mpu8_CurBlock = New<u8>(kBlock);
  SCR_MdfSetValuesFrom_C(&other, instance);
  EXPECT_EQ(std::memcmp(other.mpu8_CurBlock, instance->mpu8_CurBlock, kInt + 20), 0);
  auto* copied = reinterpret_cast<SCR_tt_Buffer_*>(other.mpu8_CurBlock + kBuf);
  EXPECT_EQ(copied->u32_Size, 3u);
  EXPECT_NE(copied->pu8_Data.get(), Var<SCR_tt_Buffer_>(kBuf).pu8_Data.get());
  SCR_BufferFree(copied);
  for (u32 e = 0; e < 3; ++e) FBUF_Reset_C(reinterpret_cast<SCR_tt_FixedBuffer_*>(other.mpu8_CurBlock + kFixed + 12 * e));
  other.mpt_Model = nullptr;
  other.mpu8_CurBlock = nullptr;
}

}  // namespace
