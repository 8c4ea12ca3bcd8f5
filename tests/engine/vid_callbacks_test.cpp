// Engine callbacks: order within a list, calls by type with the owner test,
// one-shot type 3, deletion by handle, owner, type and all, owned
// parameters; stock blocks stored with and without header, resolved through
// the loader from a bigfile, dynamic-object keys.

#include <gtest/gtest.h>

#include <cstring>

#include "base/big_test_support.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine_test_support.h"
#include "records/record_writer.h"

namespace {

using enginetest::EngineTest;
using enginetest::Joined;
using enginetest::Log;

// Logs the record's first parameter as a decimal number, then "+" if the caller passed a pointer.
// A joined log such as "3+2+1+" therefore shows the call order and that the pointer reached each
// callback.
void Called(ViD_tt_EngCallback_* record, void* parameter) {
  Log().push_back(std::to_string(record->au32_Params[0]));
  if (parameter != nullptr) Log().push_back("+");
}

class Callbacks : public EngineTest {
 protected:
  // The tag travels as the record's first parameter, which is what Called logs. The result is the
  // record's handle, or 0 when the list number is refused.
  u32 Add(u32 list, u32 type, u32 tag, MDF* owner = nullptr, u32 flags = 0, u32 p2 = 0) {
    return mpo_Engine->u32_AddCallback(owner, list, Called, type, tag, p2, 0, 0, flags);
  }
  // Follows pst_Next through every list, so a record left linked anywhere still counts.
  u32 Count() const {
    u32 n = 0;
    for (u32 l = 0; l < ViD_kCallbackListCount; ++l)
      for (ViD_tt_EngCallback_* r = mpo_Engine->pst_GetCallbackList(l); r != nullptr; r = r->pst_Next) ++n;
    return n;
  }
};

TEST_F(Callbacks, CalledByTypeNewestFirstListByList) {
  Add(5, 7, 1);
  Add(5, 7, 2);
  // List 2 is walked before list 5 although this record was added last, and inside list 5 tag 2
  // comes before the older tag 1. Tag 4 has another type and stays silent, which gives 3, 2, 1.
  Add(2, 7, 3);
  Add(5, 8, 4);
  int parameter = 0;
  mpo_Engine->CallCallback(7, &parameter);
  EXPECT_EQ(Joined(), "3+2+1+");
  EXPECT_EQ(Count(), 4u);
  EXPECT_EQ(Add(64, 7, 9), 0u);  // no list 64
  EXPECT_EQ(Count(), 4u);
}

TEST_F(Callbacks, OwnerTypesNeedAnActiveOwnerWhoseObjectMayApply) {
  OBJ* object = NewObject("O", 0);
  MDF* owner = ModifierOf(object);
  MDF* inactive = NewModifier("I", object);
  // Without this bit the modifier counts as inactive, although its object could apply.
  inactive->mu32_Control &= ~MDF_kControlApply;
  MDF* worldOwned = NewModifier("W");
  // This modifier has no object, so the flag is what lets its callback pass the owner test.
  worldOwned->mu32_Control |= MDF_kControlWorldOwned;
  for (u32 type : {1u, 2u, 4u}) {
    Log().clear();
    Add(0, type, 1, owner);
    Add(0, type, 2, inactive);
    Add(0, type, 3, nullptr);
    Add(0, type, 4, worldOwned);
    mpo_Engine->CallCallback(type, nullptr);
    // Newest first: 4 is world-owned and runs, 3 has no owner and 2 an inactive one, so both are
    // passed over, and 1 runs. A null owner is therefore refused for these three types.
    EXPECT_EQ(Joined(), "41") << type;
    Log().clear();
    object->mu32_Status |= OBJ_kStatusPaused0;  // its object may not apply: not called, kept
    mpo_Engine->CallCallback(type, nullptr);
    EXPECT_EQ(Joined(), "4") << type;
    object->mu32_Status &= ~OBJ_kStatusPaused0;
    // Clears the four records of this round, so the next type starts with empty lists. The count
    // after the loop confirms it.
    mpo_Engine->DelAllCallbackByType(type);
  }
  EXPECT_EQ(Count(), 0u);
  // Other types are called whatever their owner.
  Log().clear();
  Add(3, 5, 7, inactive);
  mpo_Engine->CallCallback(5, nullptr);
  EXPECT_EQ(Joined(), "7");
}

TEST_F(Callbacks, TheApplyTestRunsBeforeTheActiveTest) {
  // An object that lies in no active sector, owned by an inactive modifier:
  // the apply test still runs, tells the object it left and caches that.
  OBJ* object = NewObject("O", 0);
  object->mu32_Control &= ~OBJ_kControlIgnoreSectors;
  MDF* inactive = ModifierOf(object);
  inactive->mu32_Control &= ~MDF_kControlApply;
  Add(0, 1, 1, inactive);
  mpo_Engine->CallCallback(1, nullptr);
  EXPECT_EQ(Joined(), "");
  // Both marks are side effects of the apply test. If the active test came first and ended the
  // check, the object would never be told and neither bit would be set.
  EXPECT_NE(object->mu32_Status & OBJ_kStatusOutOfSectors, 0u);
  EXPECT_NE(object->mu32_SectoCache & OBJ_kSectoCacheValid, 0u);
}

TEST_F(Callbacks, TypeThreeIsCalledOnceThenDeleted) {
  Add(1, 3, 1);
  Add(9, 3, 2);
  Add(9, 4, 3);
  // The first call runs list 1, then list 9, and deletes both type 3 records; the second finds
  // none. The type 4 record in list 9 must survive the deletion beside it, hence the count of 1.
  mpo_Engine->CallCallback(3, nullptr);
  mpo_Engine->CallCallback(3, nullptr);
  EXPECT_EQ(Joined(), "12");
  EXPECT_EQ(Count(), 1u);
}

TEST_F(Callbacks, DeletionByHandleOwnerTypeAndAll) {
  MDF* owner = NewModifier("M");
  const u32 a = Add(3, 6, 1);
  Add(3, 6, 2, owner);
  Add(40, 6, 3, owner);
  Add(40, 9, 4);
  // A handle is the record's address as a 32-bit number, so this one points inside a live record.
  // Deletion has to match it against the linked records and not just free what it points at.
  mpo_Engine->DelCallback(a + 16);  // in no list: nothing changes
  EXPECT_EQ(Count(), 4u);
  mpo_Engine->DelCallback(a);
  EXPECT_EQ(Count(), 3u);
  // Deleting by owner reaches across lists: tags 2 and 3 sit in lists 3 and 40 and both go,
  // leaving only tag 4.
  mpo_Engine->DelCallback(owner);
  EXPECT_EQ(Count(), 1u);
  mpo_Engine->CallCallback(9, nullptr);
  EXPECT_EQ(Joined(), "4");
  Add(3, 9, 5);
  mpo_Engine->DelAllCallback();
  EXPECT_EQ(Count(), 0u);
}

TEST_F(Callbacks, OwnedParametersAndCallerRecordsAreFreedByTheirFlags) {
  void* p1 = MEM_gpo_Main->p_Alloc(24);
  void* p2 = MEM_gpo_Main->p_Alloc(24);
  // Parameters are 32 bits wide, so the blocks are passed as converted addresses. The flags hand
  // both blocks to the record, which frees them when it is deleted.
  const u32 h = mpo_Engine->u32_AddCallback(nullptr, 0, Called, 6, sys::ToU32(p1), sys::ToU32(p2), 0, 0,
                                            ViD_kCallbackOwnsParam1 | ViD_kCallbackOwnsParam2);
  void* record = sys::FromU32<void>(h);
  mpo_Engine->DelCallback(h);
  // A block size of 0 is how the test recognises a freed block; the caller's record further down
  // is still allocated and gives a nonzero size.
  for (void* p : {p1, p2, record}) EXPECT_EQ(MEM_gpo_Main->u32_BlockSizeOf(p), 0u);

  // A caller's record (flag 0x20): its marked parameter goes, the record
  // stays the caller's.
  auto* own = static_cast<ViD_tt_EngCallback_*>(MEM_gpo_Main->p_Alloc(sizeof(ViD_tt_EngCallback_)));
  void* p3 = MEM_gpo_Main->p_Alloc(24);
  *own = ViD_tt_EngCallback_{Called, 6, {0, 0, sys::ToU32(p3), 0}, ViD_kCallbackOwnsParam3 | ViD_kCallbackNotOwned,
                             nullptr, nullptr};
  // This overload links the given record itself and makes no copy, so the handle equals the
  // record's own address.
  const u32 handle = mpo_Engine->u32_AddCallback(own, 12);
  EXPECT_EQ(handle, sys::ToU32(own));
  mpo_Engine->DelCallback(handle);
  EXPECT_EQ(MEM_gpo_Main->u32_BlockSizeOf(p3), 0u);
  EXPECT_NE(MEM_gpo_Main->u32_BlockSizeOf(own), 0u);
  // Deletion only unlinked the record, so the test has to free it.
  MEM_gpo_Main->Free(own);

  // A record without a 32-bit address cannot be handed out by handle.
  ViD_tt_EngCallback_ onStack{Called, 6, {}, ViD_kCallbackNotOwned, nullptr, nullptr};
  // Where addresses are 32 bits wide the stack record does fit, and the refusal cannot be tested;
  // the check is skipped there.
  if (!sys::b_FitsU32(&onStack)) {
    EXPECT_EQ(mpo_Engine->u32_AddCallback(&onStack, 0), 0u);
    EXPECT_EQ(Count(), 0u);
  }
}

// ---- Stock blocks.

// The cells of a stored block in order, after the optional header: 5 words,
// 5 floats, 5 object keys, [5 keys], 15 floats.
std::vector<uint8_t> StoredStock(bool header, u32 version, const u32 objects[5], const u32 refs[5]) {
  rec::Writer w;
  if (header) w.U32(ViD_kStockHeaderMagic).U32(version);
  for (u32 i = 0; i < 5; ++i) w.U32(100 + i);
  for (u32 i = 0; i < 5; ++i) w.F32(0.5f * i);
  for (u32 i = 0; i < 5; ++i) w.U32(objects[i]);
  // Only a header with a nonzero version brings the second row of keys. The sizes follow: 30 cells
  // of 4 bytes make 120, the header adds 8 for 128, and the keys add 20 for 148.
  if (header && version != 0)
    for (u32 i = 0; i < 5; ++i) w.U32(refs[i]);
  for (u32 i = 0; i < 15; ++i) w.F32(-1.0f * i);
  return w.take();
}

// Takes the block by value, so each call starts from the same contents. The read scope limits the
// loader to the bytes of the copy, and the returned cursor tells how many were consumed.
ViD_tt_Stock_ Load(const std::vector<uint8_t>& bytes, ViD_tt_Stock_ before, u32* failed, size_t* used) {
  std::vector<uint8_t> copy = bytes;
  LOA_ReadBufferScope scope(copy.data(), static_cast<u32>(copy.size()));
  char* start = reinterpret_cast<char*>(copy.data());
  char* end = ViD::LoadStock(&before, start);
  *failed = LOA_b_ReadFailed();
  *used = static_cast<size_t>(end - start);
  // The failure mark is global and would otherwise carry over into the next load.
  LOA_ClearReadFailed();
  return before;
}

TEST(Stock, LoadsWithAndWithoutHeader) {
  const u32 objects[5] = {0x11, 0x12, 0x13, 0x14, 0x15};
  const u32 refs[5] = {0x21, 0x22, 0x23, 0x24, 0x25};
  ViD_tt_Stock_ before;
  ViD::ResetStock(&before);
  // A recognisable filler: layouts that store no reference keys must leave these cells as they
  // were.
  for (sys::Ptr32<void>& r : before.apv_Refs) r.SetRaw(0xAAAA);
  struct Case {
    bool header;
    u32 version;
    size_t bytes;
    u32 refs0;
  };
  for (const Case& c : {Case{true, 1, 148, 0x21}, Case{false, 0, 120, 0xAAAA}, Case{true, 0, 128, 0xAAAA}}) {
    SCOPED_TRACE(c.header ? "header" : "no header");
    u32 failed = 1;
    size_t used = 0;
    const std::vector<uint8_t> stored = StoredStock(c.header, c.version, objects, refs);
    ASSERT_EQ(stored.size(), c.bytes);
    const ViD_tt_Stock_ s = Load(stored, before, &failed, &used);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(used, c.bytes);
    EXPECT_EQ(s.au32_Words[0], 100u);
    EXPECT_EQ(s.au32_Words[4], 104u);
    EXPECT_EQ(s.af32_Floats[3], 1.5f);
    EXPECT_EQ(s.apo_Objects[2].u32_Raw(), 0x13u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(s.apv_Refs[i].u32_Raw(), c.refs0 == 0xAAAA ? 0xAAAAu : refs[i]);
    EXPECT_EQ(s.af32_Reals[14], -14.0f);
  }
  // Cut short: the failure mark tells the loader.
  std::vector<uint8_t> cut = StoredStock(true, 1, objects, refs);
  // Three bytes less leave one byte of the last float, so only the final read runs past the end.
  cut.resize(cut.size() - 3);
  u32 failed = 0;
  size_t used = 0;
  Load(cut, before, &failed, &used);
  EXPECT_EQ(failed, 1u);
}

TEST(Stock, ChangeReferenceReplacesOnlyTheOldObject) {
  ViD_tt_Stock_ s;
  ViD::ResetStock(&s);
  // Plain blocks serve as two distinct addresses; no object is built in them because only the
  // pointers are compared.
  OBJ* a = static_cast<OBJ*>(MEM_gpo_Main->p_Alloc(16));
  OBJ* b = static_cast<OBJ*>(MEM_gpo_Main->p_Alloc(16));
  s.apo_Objects[1] = a;
  s.apo_Objects[4] = a;
  s.apo_Objects[2] = b;
  ViD::ChangeReferenceStock(&s, a, b);
  // Slots 1 and 4 change from a to b, while slot 2 already held b and must keep it.
  for (u32 i : {1u, 2u, 4u}) EXPECT_EQ(s.apo_Objects[i].get(), b);
  EXPECT_EQ(s.apo_Objects[0].get(), nullptr);
  MEM_gpo_Main->Free(a);
  MEM_gpo_Main->Free(b);
}

// ---- Resolution through the loader, from a bigfile.

constexpr u32 kStockKey = 0x0A000001;
constexpr u32 kResourceKey = 0x0A000002;
constexpr u32 kDynamicKey = 0x02000010;
// Not stored in the bigfile; it resolves only because the test registers an address for it.
constexpr u32 kKnownObjectKey = 0x05000001;

// Loader callback: turns the stored bytes into a new block. On a failed read it frees the block
// and returns null, so no half-filled block gets out.
void* LoadStockEntry(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  auto* block = static_cast<ViD_tt_Stock_*>(MEM_gpo_Main->p_Alloc(sizeof(ViD_tt_Stock_)));
  // Needed before loading, since some stored layouts leave the reference cells untouched.
  ViD::ResetStock(block);
  ViD::LoadStock(block, cursor);
  if (LOA_b_ReadFailed()) {
    MEM_gpo_Main->Free(block);
    return nullptr;
  }
  return block;
}

// The contents do not matter; the test needs only an address to compare.
void* LoadResource(LOA_tt_Ref*) { return MEM_gpo_Main->p_Alloc(32); }

class StockResolve : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(LOA_b_Init(), 1u);
  }
  void TearDown() override {
    // The loader is taken down before the engine, the reverse of SetUp.
    LOA_Reset();
    LOA_Destroy();
    LOA_ClearReadFailed();
    EngineTest::TearDown();
  }
  bigtest::TempFolder m_Folder;
  bigtest::GlobalStateGuard m_Guard;
};

TEST_F(StockResolve, ObjectAndResourceKeysBecomeAddresses) {
  // Slots 0 and 3 share a dynamic key, slot 4 has a second one, slot 1 is the registered object
  // and slot 2 is empty. Among the references, slot 1 names a key that nothing loads.
  const u32 objects[5] = {kDynamicKey, kKnownObjectKey, 0, kDynamicKey, 0x02000011};
  const u32 refs[5] = {kResourceKey, 0x0A0000FF, 0, 0, 0};
  bfw::Writer writer;
  ASSERT_TRUE(writer.Add(bigtest::MakeEntry("stock.stk", kStockKey, StoredStock(true, 1, objects, refs))));
  ASSERT_TRUE(writer.Add(bigtest::MakeEntry("thing.bin", kResourceKey, bigtest::Noise(40, 3))));
  const std::string path = m_Folder.File("stock.bf");
  bigtest::WriteOrFail(writer, path);
  bigtest::OpenBig big(path);
  ASSERT_TRUE(big.Opened());

  ViD_tt_Stock_* block = nullptr;
  void* resource = nullptr;
  LOA_MakeFileRef(kStockKey, &block, LoadStockEntry, 0, 0);
  LOA_MakeFileRef(kResourceKey, &resource, LoadResource, 0, 0);
  // Runs the two load functions and stores their results in block and resource. This has to come
  // first, because ResolveStock looks up addresses that are already known.
  LOA_Resolve(big.get(), 0);
  ASSERT_NE(block, nullptr);
  ASSERT_NE(resource, nullptr);
  OBJ* known = new OBJ;
  LOA_AddAddress(kKnownObjectKey, known);

  mpo_Engine->ResolveStock(big.get(), block);
  // One new object per dynamic key; the same key finds the same object.
  ASSERT_EQ(mpo_Engine->mst_DynKeyObjects.u32_GetCount(), 2u);
  OBJ* dynamic = block->apo_Objects[0].get();
  EXPECT_EQ(dynamic, mpo_Engine->mst_DynKeyObjects.p_GetPointerAt(0));
  EXPECT_EQ(block->apo_Objects[3].get(), dynamic);
  EXPECT_EQ(block->apo_Objects[4].get(), mpo_Engine->mst_DynKeyObjects.p_GetPointerAt(1));
  EXPECT_EQ(block->apo_Objects[1].get(), known);
  EXPECT_EQ(block->apo_Objects[2].u32_Raw(), 0u);
  EXPECT_EQ(block->apv_Refs[0].get(), resource);
  EXPECT_EQ(block->apv_Refs[1].u32_Raw(), 0u);  // not loaded
  EXPECT_EQ(block->au32_Words[2], 102u);

  u32 again = kDynamicKey;
  // The key is replaced in place by the object's address. No third object appears, so single keys
  // and stock blocks share the same table.
  mpo_Engine->ResolveKeyForObj(big.get(), &again);
  EXPECT_EQ(sys::FromU32<OBJ>(again), dynamic);
  EXPECT_EQ(mpo_Engine->mst_DynKeyObjects.u32_GetCount(), 2u);
  MEM_gpo_Main->Free(block);
  MEM_gpo_Main->Free(resource);
}

}  // namespace
