// The engine's own script functions and console stubs, and the registration
// of every engine native: called by key, each case covers the row, its
// adapter and the native.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "engine/core/command_line.h"
#include "engine/core/vid_hooks.h"
#include "math/math_matrix44.h"
#include "natives_test_support.h"
#include "world/obj_object.h"
#include "world/wor_sectors.h"

namespace {

using nativestest::At;
using nativestest::Key;
using nativestest::NativeCall;
using nativestest::NativesTest;

// Every id the engine registers: input and files, video, display, ray
// casts, engine and console stubs, UI, mail.
std::vector<u32> ExpectedIds() {
  // Ids that stand alone or in short runs; the loops below add the longer runs, with both ends
  // included.
  std::vector<u32> ids = {1800, 1801, 1850, 1851, 1860, 1861, 1862, 1863, 1864, 1900, 1901, 1902,
                          1903, 1904, 1905, 1906, 1907, 1908, 1909, 1910, 1911, 1950, 1951, 1952,
                          1953, 2000, 2300, 2301, 2320, 2321, 2322, 2324, 2325, 2326, 2327};
  for (u32 id : {100u, 101u, 102u, 117u, 146u, 178u}) ids.push_back(id);
  for (u32 id = 109; id <= 116; ++id) ids.push_back(id);
  for (u32 id = 120; id <= 137; ++id) ids.push_back(id);
  for (u32 id = 140; id <= 144; ++id) ids.push_back(id);
  for (u32 id = 150; id <= 169; ++id) ids.push_back(id);
  for (u32 id = 180; id <= 190; ++id) ids.push_back(id);
  for (u32 id = 300; id <= 318; ++id) ids.push_back(id);
  for (u32 id = 500; id <= 509; ++id) ids.push_back(id);
  for (u32 id = 2050; id <= 2075; ++id) ids.push_back(id);
  for (u32 id = 1700; id <= 1721; ++id) ids.push_back(id);
  for (u32 id = 1750; id <= 1755; ++id) ids.push_back(id);
  for (u32 id = 1770; id <= 1772; ++id) ids.push_back(id);
  // 33 numbers less the 3 left out give 30 mail ids.
  for (u32 id = 2200; id <= 2232; ++id)
    if (id != 2219 && id != 2221 && id != 2222) ids.push_back(id);
  return ids;
}

TEST_F(NativesTest, EveryIdIsRegisteredOnceNamedAndSorted) {
  const std::vector<u32> ids = ExpectedIds();
  // Guards the list itself: 35 + 6 single ids and 178 from the runs. A new native needs its id in
  // the list and this total raised.
  ASSERT_EQ(ids.size(), 219u);
  std::set<u32> ranks;
  for (u32 id : ids) {
    const u32 rank = SCR_u32_GetRankID(Key(id));
    // Rank 0 is the answer for a key that is not registered, which the last loop of this test
    // relies on.
    ASSERT_NE(rank, 0u) << id;
    ranks.insert(rank);
    const SCR_tt_NodeRow* row = SCR_pst_RowAt(rank);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->u32_Key, Key(id));
    EXPECT_EQ(row->u32_Info, 0u) << id;
    ASSERT_NE(row->pz_Name, nullptr);
    // Compares the last two characters of the name, so a registered name must be at least two
    // characters long.
    EXPECT_EQ(std::strncmp(row->pz_Name + std::strlen(row->pz_Name) - 2, "_C", 2), 0) << row->pz_Name;
  }
  // A set drops repeats, so equal sizes mean that no two ids share a row.
  EXPECT_EQ(ranks.size(), ids.size());
  // The table is sorted by key: ranks rise with the keys.
  for (u32 rank = 1; rank < SCR_u32_GetRankCount(); ++rank)
    EXPECT_LT(SCR_pst_RowAt(rank - 1)->u32_Key, SCR_pst_RowAt(rank)->u32_Key);
  // Unassigned ids of the blocks stay unregistered.
  for (u32 id : {103u, 118u, 138u, 145u, 170u, 179u, 191u, 319u, 510u, 1722u, 1756u, 1773u, 1802u, 1912u, 2076u, 2219u,
                 2233u, 2323u})
    EXPECT_EQ(SCR_u32_GetRankID(Key(id)), 0u);
}

// ---- Watched variables.

class Watches : public NativesTest {
 protected:
  // Id 1800 adds a watch and 1801, with the same four arguments, takes one away; Unregister passes
  // the other id through the default parameter.
  void Register(u32 owner, u32* variable, u32 event, u32 subject, u32 id = 1800) {
    NativeCall(Key(id), owner, At(variable, 4), event, subject);
  }
  void Unregister(u32 owner, u32* variable, u32 event, u32 subject) {
    Register(owner, variable, event, subject, 1801);
  }
  u32 Count() const { return mpo_Engine->u32_GetRegVariableCount(); }
  u32 OwnerAt(u32 i) const { return mpo_Engine->GetRegVariable(i).u32_Owner; }
};

TEST_F(Watches, DuplicatesStayAndRemovalMovesTheLastEntry) {
  u32 variable = 7;
  Register(1, &variable, 1, 0x20000);
  Register(1, &variable, 1, 0x20000);
  // Takes away one of the two equal entries, not both.
  Unregister(1, &variable, 1, 0x20000);
  EXPECT_EQ(Count(), 1u);
  Unregister(1, &variable, 1, 0x20000);
  Unregister(1, &variable, 1, 0x20000);  // none left: nothing changes
  EXPECT_EQ(Count(), 0u);

  Register(1, &variable, 1, 0x20000);
  Register(2, &variable, 1, 0x20000);
  Register(3, &variable, 1, 0x20000);
  Unregister(1, &variable, 2, 0x20000);  // differs in the event: no match
  EXPECT_EQ(Count(), 3u);
  // The owners stand as 1, 2, 3. Removing the first moves the last into its place, giving 3, 2, so
  // an index into the table does not stay valid across a removal.
  Unregister(1, &variable, 1, 0x20000);
  ASSERT_EQ(Count(), 2u);
  EXPECT_EQ(OwnerAt(0), 3u);
  EXPECT_EQ(OwnerAt(1), 2u);
  // Adding and removing watches does not touch the watched variable; only a matching event writes
  // it.
  EXPECT_EQ(variable, 7u);
}

TEST_F(Watches, AnEventZeroesTheVariableOnceAndAFullTableRefuses) {
  OBJ* subject = NewObject("s", 0);
  u32 watched = 5;
  Register(0, &watched, ViD_kWatchDies, sys::ToU32(subject));
  // Event and subject both match, so the variable is set to 0 and the entry is dropped in the same
  // call.
  mpo_Engine->RegVariableTest(ViD_kWatchDies, subject);
  EXPECT_EQ(watched, 0u);
  EXPECT_EQ(Count(), 0u);
  // Set back to a value other than 0, so a second write by a leftover entry would show.
  watched = 5;
  mpo_Engine->RegVariableTest(ViD_kWatchDies, subject);  // the entry is gone
  EXPECT_EQ(watched, 5u);

  u32 spare = 9;
  // Fills the table with entries for another subject, so the event below matches none of them.
  for (u32 i = 0; i < ViD_kWatchMax; ++i) Register(i, &spare, ViD_kWatchDies, 0x30000);
  Register(999, &watched, ViD_kWatchDies, sys::ToU32(subject));  // refused
  EXPECT_EQ(Count(), ViD_kWatchMax);
  mpo_Engine->RegVariableTest(ViD_kWatchDies, subject);
  // Still 5: the refused watch neither replaced an older entry nor was kept for later.
  EXPECT_EQ(watched, 5u);
}

// ---- Object list and pause.

TEST_F(NativesTest, ObjectListAccessAndOutOfRangeIndices) {
  OBJ* a = NewObject("a", 0);
  OBJ* b = NewObject("b", 0);
  // The list is filled by hand, and the order of adding gives the indices: a is 0 and b is 1.
  mpo_Engine->mst_OBJList.x_Add4(a);
  mpo_Engine->mst_OBJList.x_Add4(b);
  EXPECT_EQ(NativeCall<i32>(Key(1850)), 2);
  EXPECT_EQ(NativeCall<u32>(Key(1851), i32{0}), sys::ToU32(a));
  EXPECT_EQ(NativeCall<u32>(Key(1851), i32{1}), sys::ToU32(b));
  // With two objects, 2 is the first index past the end; -1 and the largest i32 cover a negative
  // and a huge index. Each gives a null object.
  for (i32 index : {-1, 2, 0x7FFFFFFF}) EXPECT_EQ(NativeCall<u32>(Key(1851), index), 0u) << index;
}

TEST_F(NativesTest, PauseAllSparesTheReceiverAndUnpauseClearsEveryObject) {
  OBJ* self = NewObject("self", 0);
  OBJ* other = NewObject("other", 0);
  mpo_Engine->mst_OBJList.x_Add4(self);
  mpo_Engine->mst_OBJList.x_Add4(other);
  // The receiver stands for the object whose script makes the call, and it is the one that 1863
  // leaves running.
  SCR_SetDefaultReceivers(self, nullptr);
  NativeCall(Key(1863), i32{1});
  EXPECT_EQ(self->mu32_Status & OBJ_kStatusBlocked, 0u);
  EXPECT_NE(other->mu32_Status & OBJ_kStatusBlocked, 0u);
  NativeCall(Key(1864));
  EXPECT_EQ(other->mu32_Status & OBJ_kStatusBlocked, 0u);

  // Without a receiver object the call is skipped.
  SCR_SetDefaultReceivers(nullptr, nullptr);
  NativeCall(Key(1863), i32{0});
  // 1864 cleared this bit just before, so finding it still clear shows that the call without a
  // receiver blocked nothing.
  EXPECT_EQ(other->mu32_Status & OBJ_kStatusBlocked, 0u);
}

// ---- Sectors.

class SectorNatives : public NativesTest {
 protected:
  void SetUp() override {
    NativesTest::SetUp();
    // The display is a global, so the old one is kept and TearDown puts it back for the tests that
    // follow.
    mpo_SavedDisplay = K3D_gpo_Display;
    K3D_gpo_Display = mpo_Display = new K3D_S;
    // Sector 3: a box from 0 to 10, with sector 4 as neighbour; sector 4: a
    // box from 20 to 30.
    for (u32 n : {3u, 4u}) {
      mast_Records[n] = WOR_tt_OneSector{0, 0};
      // The engine's table points straight at records inside this fixture, so they must stay alive
      // until TearDown clears the table.
      mpo_Engine->mapst_Sectors[n] = &mast_Records[n];
    }
    mast_Records[3].st_Box.t_Max = MTH_tt_Vector3{10, 10, 10};
    // The link goes one way: sector 3 names 4, while record 4 is given no neighbour.
    mast_Records[3].au16_Neighbours[0] = 4;
    mast_Records[4].st_Box.t_Min = MTH_tt_Vector3{20, 20, 20};
    mast_Records[4].st_Box.t_Max = MTH_tt_Vector3{30, 30, 30};
    mpo_Engine->UpdateRenderSecto();
  }
  void TearDown() override {
    // Clears the whole table before the base teardown, so the engine is not left with pointers
    // into a fixture that is about to be destroyed.
    for (WOR_tt_OneSector*& s : mpo_Engine->mapst_Sectors) s = nullptr;
    delete mpo_Display;
    K3D_gpo_Display = mpo_SavedDisplay;
    NativesTest::TearDown();
  }
  i32 IsApply(i32 n) { return NativeCall<i32>(Key(1901), n); }

  WOR_tt_OneSector mast_Records[8] = {};
  K3D_S* mpo_Display = nullptr;
  K3D_S* mpo_SavedDisplay = nullptr;
};

TEST_F(SectorNatives, PositionsApplyRequestsAndVisibility) {
  const MTH_tt_Vector3 inThree{5, 5, 5}, inFour{25, 25, 25}, nowhere{-50, 0, 0};
  EXPECT_EQ(NativeCall<i32>(Key(1903), inThree), 3);
  // 256 is the answer for a position in no sector, and 1902 takes the same number as "no sector
  // before".
  EXPECT_EQ(NativeCall<i32>(Key(1903), nowhere), 256);

  // The request follows the position; the script's variable is not written.
  i32 current = NativeCall<i32>(Key(1902), i32{256}, inThree);
  EXPECT_EQ(current, 3);
  EXPECT_EQ(IsApply(3), 1);
  EXPECT_EQ(IsApply(4), 1);  // the neighbour too
  // The script has to keep the returned number and pass it in on the next call. Going from 3 to
  // nowhere drops the request on 3 and on its neighbour 4.
  current = NativeCall<i32>(Key(1902), current, nowhere);
  EXPECT_EQ(current, 256);
  EXPECT_EQ(IsApply(3), 0);
  EXPECT_EQ(IsApply(4), 0);
  EXPECT_EQ(NativeCall<i32>(Key(1902), i32{256}, inFour), 4);
  EXPECT_EQ(IsApply(4), 1);

  NativeCall(Key(1905), i32{4}, i32{2});
  // The new request is combined with the one already there: 1 from the position and 2 from this
  // call give 3.
  EXPECT_EQ(IsApply(4), 3);
  // Numbers without a loaded sector or outside the table.
  for (i32 n : {-1, 0, 5, 255, 256, 1000}) {
    NativeCall(Key(1905), n, i32{1});
    EXPECT_EQ(IsApply(n), 0) << n;
  }
  EXPECT_EQ(NativeCall<i32>(Key(1900), i32{3}), 0);

  // For 1906 the number 256 means every loaded sector, unlike 1905 above, where it names none.
  NativeCall(Key(1906), i32{256}, i32{1});
  EXPECT_EQ(mast_Records[3].u8_Invisible, 1);
  EXPECT_EQ(mast_Records[4].u8_Invisible, 1);
  NativeCall(Key(1906), i32{3}, i32{0});
  EXPECT_EQ(mast_Records[3].u8_Invisible, 0);
  NativeCall(Key(1906), i32{-1}, i32{0});  // no such sector
  // Sector 4 stays invisible, so -1 is ignored and not taken as another way to say all sectors.
  EXPECT_EQ(mast_Records[4].u8_Invisible, 1);
}

// ---- Constants, conversions, paths and console stubs.

struct ValueCase {
  u32 u32_Id;
  i32 i32_Expected;
};

TEST_F(NativesTest, ArgumentlessNativesAnswerTheirConstants) {
  // Pairs of id and expected answer; a further native without arguments that returns a constant
  // needs only a new pair.
  const ValueCase cases[] = {{1862, 1}, {1911, 1}, {2326, 1}, {1904, 0}, {2320, 0}, {2322, 0}, {2000, 1}};
  for (const ValueCase& c : cases) EXPECT_EQ(NativeCall<i32>(Key(c.u32_Id)), c.i32_Expected) << c.u32_Id;
  EXPECT_EQ(NativeCall<i32>(Key(2327), i32{1234}), 1);
  // These four hand their argument back. The value uses all 32 bits, so a cut or a sign change on
  // the way would show.
  for (u32 id : {1950u, 1951u, 1952u, 1953u}) EXPECT_EQ(NativeCall<u32>(Key(id), 0xDEADBEEFu), 0xDEADBEEFu) << id;
  // Natives that do nothing still take their arguments off the stacks (the
  // call checks each row's stack effect).
  NativeCall(Key(1860), i32{1});
  NativeCall(Key(1861), i32{1}, i32{2});
  NativeCall(Key(2300), i32{0});
  for (u32 id : {2321u, 2324u, 2325u}) NativeCall(Key(id));
}

TEST_F(NativesTest, TheVirtualKeyboardIsClosedWithAnEmptyText) {
  u32 text = 0x12345678;
  EXPECT_EQ(NativeCall<i32>(Key(2301), At(&text, 4)), 1);
  const char16_t* p = sys::FromU32<const char16_t>(text);
  ASSERT_NE(p, nullptr);
  // A terminator in first place is an empty text, reached through a real pointer and not given as
  // null.
  EXPECT_EQ(p[0], 0);
}

TEST_F(NativesTest, PathsAreTheCommandLineTexts) {
  // Addresses are compared, not characters: the script gets a pointer to the command line's own
  // buffer.
  EXPECT_EQ(NativeCall<u32>(Key(1908)), sys::ToU32(ViD_gt_CommandLine.az_OutputDir));
  EXPECT_EQ(NativeCall<u32>(Key(1909)), sys::ToU32(ViD_gt_CommandLine.az_InputFile));
}

TEST_F(NativesTest, CloseTellsTheExitHooksThenEndsTheProcessWithCodeZero) {
  // The hook writes to stderr because EXPECT_EXIT matches its pattern against the stderr of the
  // process that ends.
  ViD_go_ProcessExitHooks.b_Add([] { std::fputs("exit hook ran\n", stderr); });
  EXPECT_EXIT(NativeCall(Key(1910)), ::testing::ExitedWithCode(0), "exit hook ran");
  // The exit happens in a child process. The test process goes on with the hook still registered,
  // so it is removed here before other tests run.
  ViD_go_ProcessExitHooks.Clear();
}

}  // namespace
