// Query filters: object, modifier, material and game-material entries narrow
// queries, every entry must pass, full slots drop entries, clearing resets
// the collision ray-cast type.

#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "modifiers/collision/cob_collision.h"
#include "startup/stu_startup.h"

namespace {

using enginetest::EngineTest;

// Loads filter entries with AddFilter and asks the b_TestFilter methods whether an object,
// modifier, material or game material passes. The low half of a code picks the slot (0 to 3, in
// that order) and the high half the kind of test, which decides what A, B, E and F mean. Entries
// pile up in the engine's mast_Filters until ClearFilter, so each table case clears before it
// adds.
constexpr u32 kAny = 0xFFFFFFFF;

// A code of 0 adds no entry; a, b, e and f go to AddFilter in this order.
struct ObjectCase {
  const char* what;
  u32 code, a, b, e, f;
  bool accepted;
};

TEST_F(EngineTest, ObjectFiltersByTypesBitsAndAddresses) {
  OBJ* o = NewObject("O", 0);  // a modifier of type 100
  o->b_AddModifier(NewModifier("P", o, 20));
  o->mu32_CustomBits = 0x5;
  o->mu32_Status = 0x30;
  OBJ* other = new OBJ;
  const u32 self = sys::ToU32(o);
  const u32 elsewhere = sys::ToU32(other);
  const u32 control = o->mu32_Control;
  // The object carries types 100 and 20, custom bits 0x5 and status 0x30. In the custom-bit tests
  // some bit of A must be set and no bit of B: A = 0x1, B = 0x2 passes, while B = 0x4 rejects even
  // with every bit in A. Where only the first N values count, later ones are ignored, so 20 in B
  // does not help code 0x10000.
  const std::vector<ObjectCase> cases = {
      {"no entry", 0, 0, 0, 0, 0, true},
      {"carries one of the types", 0x20000, 7, 20, 0, 0, true},
      {"carries none of the types", 0x30000, 7, 8, 9, 0, false},
      {"only the first N types count", 0x10000, 7, 20, 0, 0, false},
      {"custom bits: A = 0 rejects all", 0x50000, 0, 0, 0, 0, false},
      {"custom bits: A = -1, B = 0 accepts all", 0x50000, kAny, 0, 0, 0, true},
      {"custom bits: a bit of B rejects", 0x50000, kAny, 0x4, 0, 0, false},
      {"custom bits: a bit of A accepts", 0x50000, 0x1, 0x2, 0, 0, true},
      {"custom bits equal", 0x60000, 0x5, 0, 0, 0, true},
      {"custom bits differ", 0x60000, 0x4, 0, 0, 0, false},
      {"status bits", 0x70000, 0x10, 0, 0, 0, true},
      {"status bit of B", 0x70000, kAny, 0x20, 0, 0, false},
      {"control bits", 0x80000, control, 0, 0, 0, true},
      {"is one of the objects", 0xB0000, elsewhere, 1, self, 0, false},
      {"is none of the first N objects", 0x90000, elsewhere, self, 0, 0, true},
      {"carries every type", 0xE0000, 100, 20, 0, 0, false},
      {"lacks one of the types", 0xF0000, 100, 20, 30, 0, true},
      {"unknown kind ignored", 0x110000, 0, 0, 0, 0, true},
  };
  for (const ObjectCase& c : cases) {
    SCOPED_TRACE(c.what);
    mpo_Engine->ClearFilter();
    if (c.code != 0) mpo_Engine->AddFilter(c.code, c.a, c.b, c.e, c.f);
    EXPECT_EQ(mpo_Engine->b_TestFilterObject(o), c.accepted ? 1u : 0u);
  }
  // Every entry must pass.
  mpo_Engine->ClearFilter();
  mpo_Engine->AddFilter(0x20000, 7, 20, 0, 0);
  EXPECT_EQ(mpo_Engine->b_TestFilterObject(o), 1u);
  // The custom bits are 0x5, not 0x4, so this entry fails although the type entry still passes.
  mpo_Engine->AddFilter(0x60000, 0x4, 0, 0, 0);
  EXPECT_EQ(mpo_Engine->b_TestFilterObject(o), 0u);
  mpo_Engine->ClearFilter();
}

TEST_F(EngineTest, ModifierMaterialAndGameMaterialFilters) {
  MDF* m = NewModifier("M", nullptr, 33);
  // Type 33 and ID 20 differ, so the cases show which one matched: the type kinds accept either,
  // and 0x90001 finds the ID.
  m->SetID(20);
  enginetest::RecordingMdf* special = NewModifier("S", nullptr, 40);
  special->mu32_Specific = 6;
  struct Case {
    u32 code, a, b, e, f;
    MDF* modifier;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {0x10001, 20, 0, 0, 0, m, true},   // type 33 is not 20, but its ID is
      {0x20001, 5, 33, 0, 0, m, true},   // second type matches
      {0x10001, 5, 33, 0, 0, m, false},  // only the first type counts
      {0x90001, 20, 0, 0, 0, m, true},
      {0x90001, 21, 0, 0, 0, m, false},
      {0x50001, 40, 1, 2, 3, special, true},
      {0x50001, 40, 1, 2, 4, special, false},
      {0x50001, 41, 1, 2, 3, special, false},
      {0x70001, 0, 0, 0, 0, m, true},  // unknown kind ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.a);
    mpo_Engine->ClearFilter();
    mpo_Engine->AddFilter(c.code, c.a, c.b, c.e, c.f);
    EXPECT_EQ(mpo_Engine->b_TestFilterModifier(c.modifier), c.accepted ? 1u : 0u);
  }

  mpo_Engine->ClearFilter();
  const u16 flags = 0x0006;
  EXPECT_EQ(mpo_Engine->b_TestFilterMaterial(&flags), 1u);
  mpo_Engine->AddFilter(0x10002, 0x2, 0x8, 0, 0);
  EXPECT_EQ(mpo_Engine->b_TestFilterMaterial(&flags), 1u);
  mpo_Engine->AddFilter(0x20002, 0, 0, 0, 0);  // another code: ignored
  EXPECT_EQ(mpo_Engine->b_TestFilterMaterial(&flags), 1u);
  mpo_Engine->AddFilter(0x10002, 0x1, 0, 0, 0);  // no bit of A
  EXPECT_EQ(mpo_Engine->b_TestFilterMaterial(&flags), 0u);

  COB_tt_GameMaterial_ material{};
  material.u32_Flags = 0x30;
  EXPECT_EQ(mpo_Engine->b_TestFilterGameMaterial(&material), 1u);
  // A holds every bit and 0x1 is not set in 0x30, so this entry passes; the next one fails because
  // 0x20 of B is set, even though 0x10 of A is too.
  mpo_Engine->AddFilter(0x10003, kAny, 0x1, 0, 0);
  EXPECT_EQ(mpo_Engine->b_TestFilterGameMaterial(&material), 1u);
  mpo_Engine->AddFilter(0x10003, 0x10, 0x20, 0, 0);  // a bit of B
  EXPECT_EQ(mpo_Engine->b_TestFilterGameMaterial(&material), 0u);
  mpo_Engine->ClearFilter();
}

TEST_F(EngineTest, FullSlotsDropEntriesAndClearingResetsTheRayCastType) {
  // The slot holds 16 entries, so the last of these 17 is dropped and the count stays at 16.
  for (u32 i = 0; i < 17; ++i) mpo_Engine->AddFilter(0x10001, i, 0, 0, 0);
  EXPECT_EQ(mpo_Engine->mast_Filters[ViD_kFilterModifiers].u32_Count, 16u);
  EXPECT_EQ(mpo_Engine->b_FilterFull(1), 1u);
  EXPECT_EQ(mpo_Engine->b_FilterFull(0), 0u);
  // A slot number out of range reports as full, in line with AddFilter dropping its entry below.
  EXPECT_EQ(mpo_Engine->b_FilterFull(4), 1u);
  mpo_Engine->AddFilter(0x10004, 0, 0, 0, 0);  // no slot 4: dropped
  for (const ViD_tt_FilterSlot& slot : mpo_Engine->mast_Filters)
    EXPECT_LE(slot.u32_Count, ViD_kFilterEntries);
  // The collision maps' hook (installed by start-up) resets their ray-cast
  // type.
  STU_InstallSubsystems();
  // Starts from a non-zero value, as the 0 expected below would otherwise prove nothing. The hook
  // has to be installed before ClearFilter runs.
  COB::mu16_RayCastType = 3;
  mpo_Engine->ClearFilter();
  EXPECT_EQ(COB::mu16_RayCastType, 0u);
  for (const ViD_tt_FilterSlot& slot : mpo_Engine->mast_Filters) EXPECT_EQ(slot.u32_Count, 0u);
}

}  // namespace
