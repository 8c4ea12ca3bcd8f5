// The data-store modifier: its records of versions 0 and later, sharing
// through the loader, duplication and reference changes.

#include <gtest/gtest.h>

#include "engine/core/vid_engine.h"
#include "world/dst_data_store.h"
#include "world_load_support.h"

namespace {

using worldtest::LoadTest;

// Builds stored records in memory, serves them through the loader and checks which cells of a DST
// they fill. Record writes the bytes, Open makes them loadable under the keys below, and LoadStore
// runs the type's load callback on one of them, so Open has to come first. The other tests follow
// a store's later life: loader references when two users share it, and its object cells once it is
// duplicated.
constexpr u32 kKeyV0 = 0x5A000001;
constexpr u32 kKeyV1 = 0x5A000002;
constexpr u32 kKeyV7 = 0x5A000003;
constexpr u32 kKeyShort = 0x5A000004;
constexpr u32 kObjectKey = 0x5B000001;

// A short header of type 1 and the version, then n of each kind with values
// that tell the cells apart.
std::vector<uint8_t> Record(uint16_t version, uint32_t n, bool cutShort = false) {
  rec::Writer w;
  w.U32(0xF).U16(version).U16(DST::kEngineType);
  for (uint32_t i = 0; i < n; ++i) w.U32(10 + i);
  for (uint32_t i = 0; i < n; ++i) w.F32(0.5f + static_cast<float>(i));
  for (uint32_t i = 0; i < n; ++i) w.U32(i == 0 ? kObjectKey : 0);
  // The last block is three times as long as the others. With n = 5 it holds 15 floats, 100 to
  // 114; cutShort drops the last one and leaves the record 4 bytes short.
  for (uint32_t i = 0; i < 3 * n - (cutShort ? 1 : 0); ++i) w.F32(static_cast<float>(100 + i));
  return w.take();
}

class DataStore : public LoadTest {
 protected:
  DST* LoadStore(u32 key) { return Load<DST>(key, DST::p_Callback_LoadDST, 0); }
};

TEST_F(DataStore, RecordsOfEveryVersion) {
  Open({wtool::MakeEntry("v0.dst", kKeyV0, Record(0, 3)), wtool::MakeEntry("v1.dst", kKeyV1, Record(1, 5)),
        wtool::MakeEntry("v7.dst", kKeyV7, Record(7, 5)), wtool::MakeEntry("cut.dst", kKeyShort, Record(1, 5, true))});

  DST* v0 = LoadStore(kKeyV0);
  ASSERT_NE(v0, nullptr);
  EXPECT_EQ(v0->mst_Store.au32_Words[2], 12u);
  EXPECT_EQ(v0->mst_Store.au32_Words[3], 0u) << "version 0 stores three of each";
  EXPECT_FLOAT_EQ(v0->mst_Store.af32_Floats[2], 2.5f);
  EXPECT_FLOAT_EQ(v0->mst_Store.af32_Floats[3], 0.0f);
  EXPECT_EQ(v0->mst_Store.apo_Objects[0].u32_Raw(), kObjectKey) << "a key until after loading";
  // Three of each means 3 * 3 = 9 reals: index 8 holds the last stored value, 100 + 8, and index 9
  // is the first cell the record does not reach.
  EXPECT_FLOAT_EQ(v0->mst_Store.af32_Reals[8], 108.0f);
  EXPECT_FLOAT_EQ(v0->mst_Store.af32_Reals[9], 0.0f);

  // Both versions store five of each, so the indexes checked are the last of each block.
  for (u32 key : {kKeyV1, kKeyV7}) {
    DST* d = LoadStore(key);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mst_Store.au32_Words[4], 14u);
    EXPECT_FLOAT_EQ(d->mst_Store.af32_Floats[4], 4.5f);
    EXPECT_FLOAT_EQ(d->mst_Store.af32_Reals[14], 114.0f);
    EXPECT_EQ(d->mst_Store.apv_Refs[0].get(), nullptr) << "modifier cells are never stored";
  }
  EXPECT_EQ(LoadStore(kKeyShort), nullptr) << "a record cut short";
}

TEST_F(DataStore, SharedStoreFreedWithTheLastReferenceAndKeptWhileDying) {
  Open({wtool::MakeEntry("v1.dst", kKeyV1, Record(1, 5))});
  DST* a = LoadStore(kKeyV1);
  DST* b = LoadStore(kKeyV1);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a, b) << "one store per key";
  // The two loads hold two references and this call gives none back; the two calls after it take
  // the count from 2 to 1 to 0.
  a->Destroy(1, 1);
  EXPECT_EQ(a->mst_Store.au32_Words[0], 10u) << "a dying owner leaves the store";
  a->Destroy(1, 0);
  EXPECT_EQ(LOA_u32_GetRefCount(a), 1u) << "one reference dropped";
  a->Destroy(1, 0);
  EXPECT_EQ(LOA_u32_GetRefCount(a), 0u);
}

TEST_F(DataStore, DuplicateRefersToTheSourceUntilTheReferenceChange) {
  OBJ* source = NewObject("s", 1);
  OBJ* copy = NewObject("c", 1);
  DST* d = DST::po_New(source);
  ASSERT_NE(d, nullptr);
  d->mst_Store.apo_Objects[1] = source;
  d->mst_Store.apv_Refs[2] = d;
  auto* dup = static_cast<DST*>(d->po_Duplicate(copy, 1, nullptr));
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->mpo_Owner, copy);
  EXPECT_EQ(dup->mst_Store.apo_Objects[1].get(), source);
  dup->ChangeReference(source, copy);
  EXPECT_EQ(dup->mst_Store.apo_Objects[1].get(), copy);
  EXPECT_EQ(dup->mst_Store.apv_Refs[2].get(), d) << "modifier cells are not touched";
  // The copy still points at d through its modifier cell, so it goes first.
  dup->Destroy(1, 0);
  d->Destroy(1, 0);
}

}  // namespace
