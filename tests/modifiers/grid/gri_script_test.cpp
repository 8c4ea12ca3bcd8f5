// The grids' script natives through the dispatch table, as script nodes run
// them.

#include <gtest/gtest.h>

#include <algorithm>

#include "modifiers/grid/grid_test_support.h"
#include "modifiers/navigation/script/gri_script.h"
#include "platform/sys/address32.h"
#include "script/native_call.h"
#include "script/scr_exec.h"
#include "script/scr_module.h"
#include "script/scr_records.h"
#include "world/obj_bits.h"

namespace {

using scripttest::At;
using scripttest::NativeCall;

// Each test calls a grid native by its key through the dispatch table and checks both the answer
// and the memory it wrote. The natives ask a hook how many elements a script array has room for;
// here the hook answers this global, so a test sets the room before the call. The current object
// or modifier comes from SCR_gst_Context, which the tests store again instead of relying on an
// earlier call to leave it. SetUp installs the script system and the hook, and TearDown puts the
// hook back.
u32 gu32_GriTestRoom = SCR_kUnknownRoom;
u32 GriTestRoom(const void*, u32) { return gu32_GriTestRoom; }

class GridDispatch : public gridtest::GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    // The order matters: the script system must exist before the grid natives are installed, and
    // the types register between Begin and End.
    ASSERT_EQ(SCR_b_Init(), 1u);
    SCR_SetDefaultReceivers(nullptr, nullptr);
    GRI_InstallScript();
    SCR_BeginRegistration();
    GRI prototype;
    prototype.RegisterScript();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
    GRI_gpfn_ScriptArrayRoom = &GriTestRoom;
    // The global outlives a test, so a room left by the previous one is dropped here.
    gu32_GriTestRoom = SCR_kUnknownRoom;
  }
  void TearDown() override {
    // The hook is global too; left in place it would answer this file's room to other tests in the
    // same program.
    GRI_gpfn_ScriptArrayRoom = &SCR_u32_ArrayRoom;
    SCR_Destroy();
    GridTest::TearDown();
  }
  // Nothing is loaded for this object, so the status bit that marks loading as done is set by
  // hand.
  OBJ* Object(MTH_tt_Vector3 at) {
    OBJ* o = new OBJ;
    o->b_Create(0, nullptr);
    o->mu32_Status |= OBJ_kStatusAfterLoadingDone;
    o->SetMatrixTranslation(&at, 0, 0);
    return o;
  }
  static u32 Key(u32 id) { return SCR_u32_Key(id, GRI::kEngineType); }
};

TEST_F(GridDispatch, ShortWayWritesNoMoreThanTheArrayHolds) {
  Grid();
  OBJ* walker = Object(Centre(0, 0));
  static MTH_tt_Vector3 way[8];
  const MTH_tt_Vector3 from = Centre(0, 0), to = Centre(3, 0);
  const struct {
    i32 maxPoints;
    u32 room;
    i32 written;
  } cases[] = {{10, SCR_kUnknownRoom, 4}, {10, 2, 2}, {3, 8, 3}, {-1, 8, 0}};
  // The way from (0, 0) to (3, 0) has four points. The smallest of way length, maxPoints and array
  // room wins: 4, then 2 by room, then 3 by maxPoints; a negative maxPoints gives 0.
  for (const auto& c : cases) {
    std::fill(std::begin(way), std::end(way), MTH_tt_Vector3{-1, -1, -1});
    gu32_GriTestRoom = c.room;
    SCR_gst_Context.po_CurObject = walker;
    EXPECT_EQ(NativeCall<i32>(Key(0x28A), At(way, 4), from, to, i32{1}, i32{0}, 100.0f, i32{10}, c.maxPoints, 0.2f,
                              i32{1}),
              c.written)
        << c.maxPoints << " " << c.room;
    // The element after the last one written must still hold the -1 it was filled with.
    EXPECT_EQ(way[c.written].x, -1.0f);
  }
  // No grid at the target: no way.
  SCR_gst_Context.po_CurObject = walker;
  const MTH_tt_Vector3 away{40, 0, 0};
  EXPECT_EQ(NativeCall<i32>(Key(0x28A), At(way, 4), from, away, i32{1}, i32{0}, 100.0f, i32{10}, i32{8}, 0.2f, i32{1}),
            0);
}

TEST_F(GridDispatch, SmoothWayAndComputeDest) {
  GRI* g = Grid();
  GRI_DefaultFilters();
  *g->pu8_GetCell(6, 3) = 0x87;
  static MTH_tt_Vector3 way[4] = {Centre(9, 2), Centre(7, 2), Centre(5, 2), Centre(3, 2)};
  EXPECT_EQ(NativeCall<i32>(Key(0x28B), At(way, 4), i32{4}, i32{0}), 3);
  gu32_GriTestRoom = 1;  // only the first point is read
  EXPECT_EQ(NativeCall<i32>(Key(0x28B), At(way, 4), i32{4}, i32{0}), 0);
  OBJ* o = Object({1.5f, 1.5f, 0});
  SCR_gst_Context.po_CurObject = o;
  // From (1.5, 1.5) a distance of 2 toward x 5.5 ends at x 3.5.
  const MTH_tt_Vector3 d = NativeCall<MTH_tt_Vector3>(Key(0x28C), MTH_tt_Vector3{5.5f, 1.5f, 0}, 2.0f);
  EXPECT_FLOAT_EQ(d.x, 3.5f);
  EXPECT_FLOAT_EQ(d.y, 1.5f);
  SCR_gst_Context.po_CurObject = o;
  // A target outside the grid gives the zero vector, which a caller cannot tell from a real
  // destination at the origin.
  const MTH_tt_Vector3 none = NativeCall<MTH_tt_Vector3>(Key(0x28C), MTH_tt_Vector3{-5, 1.5f, 0}, 2.0f);
  EXPECT_EQ(none.x, 0.0f);
  EXPECT_EQ(none.y, 0.0f);
}

TEST_F(GridDispatch, GridNativesKeepToTheirArrays) {
  GRI* g = Grid();
  static MTH_tt_Vector3 corners[4];
  const MTH_tt_Vector3 p{4.9f, 4.9f, 0};
  gu32_GriTestRoom = 3;
  SCR_gst_Context.po_CurModifier = g;
  // The native writes four corners, so room for 3 refuses the whole call before a cell is tagged.
  EXPECT_EQ(NativeCall<i32>(Key(0x295), p, At(corners, 4), 0.2f, i32{5}), 0);
  EXPECT_EQ(*g->pu8_GetCell(4, 4), 0);
  gu32_GriTestRoom = 4;
  SCR_gst_Context.po_CurObject = nullptr;
  SCR_gst_Context.po_CurModifier = g;
  EXPECT_EQ(NativeCall<i32>(Key(0x295), p, At(corners, 4), 0.2f, i32{5}), 1);
  EXPECT_EQ(*g->pu8_GetCell(5, 5), 5);
  static i32 capacities[9];
  std::fill(std::begin(capacities), std::end(capacities), -1);
  gu32_GriTestRoom = 4;
  SCR_gst_Context.po_CurModifier = g;
  // Radius 1 covers nine cells, but the room stops the copy at 4. The order is by rows from (4,
  // 4), so the fourth is (4, 5), tagged by the disc above.
  EXPECT_EQ(NativeCall<i32>(Key(0x292), 1.0f, Centre(5, 5), MTH_tt_Vector3{0, 0, 0}, At(capacities, 4), i32{9}), 4);
  EXPECT_EQ(capacities[3], 5);  // (4, 5)
  EXPECT_EQ(capacities[4], -1);
  // The box limit and the window test.
  SCR_gst_Context.po_CurModifier = g;
  EXPECT_EQ(NativeCall<i32>(Key(0x296), Centre(0, 0), Centre(19, 9), i32{6}), 0);
  SCR_gst_Context.po_CurModifier = g;
  EXPECT_EQ(NativeCall<i32>(Key(0x297), MTH_tt_Vector3{25.0f, 1, 0}), 0);
  SCR_gst_Context.po_CurModifier = g;
  const MTH_tt_Vector3 at = NativeCall<MTH_tt_Vector3>(Key(0x298), MTH_tt_Vector3{25.0f, 1.2f, 7});
  EXPECT_FLOAT_EQ(at.x, 25.5f);  // the upper bound maps one past the last column
  EXPECT_FLOAT_EQ(at.z, 0.0f);
}

TEST_F(GridDispatch, CapacitiesAndFiltersThroughTheBestGrid) {
  GRI* g = Grid();
  NativeCall(Key(0x29C), i32{0x20});
  NativeCall(Key(0x29C), i32{9});
  EXPECT_EQ(GRI_u32_FilterCount(), 2u);
  NativeCall(Key(0x29B));
  EXPECT_EQ(GRI_u32_FilterCount(), 0u);
  NativeCall(Key(0x28F), Centre(2, 2), i32{0x85});
  EXPECT_EQ(*g->pu8_GetCell(2, 2), 0x85);
  NativeCall(Key(0x291), Centre(3, 2), i32{0x13});
  EXPECT_EQ(NativeCall<i32>(Key(0x290), Centre(3, 2)), 0x13);
  // Outside any grid the answer is 0, the same as for an empty cell.
  EXPECT_EQ(NativeCall<i32>(Key(0x290), MTH_tt_Vector3{-3, 0, 0}), 0);
  EXPECT_EQ(GRI_u32_FilterCount(), 3u);  // the adding installed the defaults
  SCR_gst_Context.po_CurModifier = g;
  // The cell holds 0x85; the native answers the capacity without the static bit.
  EXPECT_EQ(NativeCall<i32>(Key(0x29D), Centre(2, 2)), 5);
  EXPECT_EQ(NativeCall<u32>(Key(0x28D), Centre(2, 2)), sys::ToU32(g));
}

}  // namespace
