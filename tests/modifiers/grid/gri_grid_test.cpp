// The grid's cells, window bounds, capacity filters, tags and best grid.

#include <gtest/gtest.h>

#include "modifiers/grid/grid_test_support.h"

namespace {

using gridtest::GridTest;

// Each test takes a grid of 25 x 25 unit cells from the fixture, changes it by world position and
// reads the stored bytes back by cell index through pu8_GetCell. A byte with its top bit set is
// static, and tags go round it; the low seven bits hold the capacity. The capacity filters are
// reached through free functions, not through a grid, so their test never creates one. The last
// two tests put several grids in the world and ask which one a point belongs to.
TEST_F(GridTest, DefaultGridAnswersOutsideItsTileAsOutside) {
  GRI* g = Grid();
  i32 x = 0, y = 0;
  for (const MTH_tt_Vector3& p : {MTH_tt_Vector3{-0.01f, 5, 0}, {25.01f, 5, 0}, {5, -0.01f, 0}, {5, 25.01f, 0},
                                  {-3, -3, 0}, {100, 100, 0}})
    EXPECT_EQ(g->b_GetWindowCell(&p, &x, &y), 0u) << p.x << ", " << p.y;
  const MTH_tt_Vector3 inside{24.9f, 0.0f, 0};
  EXPECT_EQ(g->b_GetWindowCell(&inside, &x, &y), 1u);
  EXPECT_EQ(x, 24);
  EXPECT_EQ(y, 0);
  // Outside reads give 0, whatever was written to them.
  *g->pu8_GetCell(-1, 0) = 0x84;
  // 0x84 was written at (-1, 0); a spare byte shared by outside cells and not reset on each call
  // would show it here.
  EXPECT_EQ(*g->pu8_GetCell(25, 0), 0);
  EXPECT_EQ(*g->pu8_GetCell(0, 25), 0);
}

TEST_F(GridTest, UpperXBoundIsInTheGridButNotTheWindow) {
  GRI* g = Grid();
  const MTH_tt_Vector3 p{25.0f, 3.5f, 0};
  i32 x = 0, y = 0;
  // Column 25 is one past the last, 24, so an index from b_GetCell needs a bound check before it
  // is used on the cell array.
  EXPECT_EQ(g->b_GetCell(&p, &x, &y), 1u);
  EXPECT_EQ(x, 25);
  EXPECT_EQ(y, 3);
  EXPECT_EQ(g->b_GetWindowCell(&p, &x, &y), 0u);
}

TEST_F(GridTest, CapacityFiltersKeepOrderRankAndLimit) {
  for (u32 v = 1; v <= 19; ++v) EXPECT_EQ(GRI_u8_AddCapacityFilter(v), v - 1);
  // The list is full at 19, and the answer 19 is no valid rank: nothing was added.
  EXPECT_EQ(GRI_u8_AddCapacityFilter(0x40), 19u);
  EXPECT_EQ(GRI_u32_FilterCount(), 19u);
  // A value already in the list answers its existing rank and adds no entry.
  EXPECT_EQ(GRI_u8_AddCapacityFilter(7), 6u);
  EXPECT_EQ(GRI_u8_AddCapacityFilter(0x107), 6u);  // the low byte
  // The argument is a value, not a rank: rank 3 would have removed 4 and left 3 at rank 2.
  GRI_RemoveCapacityFilter(3);
  EXPECT_EQ(GRI_u32_FilterCount(), 18u);
  EXPECT_EQ(GRI_u8_FilterAt(1), 2);
  EXPECT_EQ(GRI_u8_FilterAt(2), 4);
}

TEST_F(GridTest, DefaultFiltersBlockByClassOrMark) {
  GRI_DefaultFilters();
  ASSERT_EQ(GRI_u32_FilterCount(), 3u);
  const struct {
    u32 value, blocks;
  } cases[] = {{0x84, 1}, {0x83, 0}, {0x10, 1}, {0x87, 1}, {0x00, 0}, {0x80, 0}, {0x05, 0}, {0x24, 1}};
  // The static bit alone does not block: 0x80 passes like 0x00, while 0x84 is blocked.
  for (const auto& c : cases) EXPECT_EQ(GRI_b_CapacityBlocks(c.value), c.blocks) << std::hex << c.value;
}

TEST_F(GridTest, TagsLeaveStaticCellsAndCapaSetCanMakeOne) {
  GRI* g = Grid();
  *g->pu8_GetCell(2, 2) = 0x81;
  const MTH_tt_Vector3 onStatic = Centre(2, 2), free = Centre(5, 5);
  // The answer is 1 although the cell keeps 0x81, so it does not prove that a byte changed.
  EXPECT_EQ(g->b_Tag(&onStatic, 1, 0x23), 1u);
  g->CapaSet(&onStatic, 0x05);
  EXPECT_EQ(g->b_CapaAdd(&onStatic, 0x05), 1u);
  EXPECT_EQ(*g->pu8_GetCell(2, 2), 0x81);
  g->CapaSet(&free, 0x85);
  EXPECT_EQ(*g->pu8_GetCell(5, 5), 0x85);
  g->b_Tag(&free, 1, 0x20);
  EXPECT_EQ(*g->pu8_GetCell(5, 5), 0x85);
  EXPECT_EQ(g->u32_CapaGet(&free), 0x05u);
  // A tag keeps seven bits.
  const MTH_tt_Vector3 other = Centre(7, 7);
  g->b_Tag(&other, 1, 0xA3);
  EXPECT_EQ(*g->pu8_GetCell(7, 7), 0x23);
}

TEST_F(GridTest, TagShapesCoverTheirCells) {
  GRI* g = Grid();
  // Shape 0: a 2 x 2 block toward the nearer neighbours (here +x, -y).
  const MTH_tt_Vector3 p{4.7f, 4.2f, 0};
  g->b_Tag(&p, 0, 1);
  for (const auto& c : {std::pair<i32, i32>{4, 4}, {5, 4}, {4, 3}, {5, 3}}) EXPECT_EQ(*g->pu8_GetCell(c.first, c.second), 1);
  // Shape 2: 3 x 3.
  const MTH_tt_Vector3 q = Centre(10, 10);
  g->b_Tag(&q, 2, 2);
  u32 tagged = 0;
  // The scan is one ring wider than the 3 x 3 shape, so a shape that is too large counts more than
  // 9.
  for (i32 y = 8; y <= 12; ++y)
    for (i32 x = 8; x <= 12; ++x) tagged += *g->pu8_GetCell(x, y) == 2 ? 1 : 0;
  EXPECT_EQ(tagged, 9u);
  // Direction: the neighbour along y (the larger component), toward +y.
  const MTH_tt_Vector3 r{15.5f, 15.8f, 0}, dir{0.2f, -1.0f, 0};
  g->b_TagVec(&r, 0, 3, &dir);
  EXPECT_EQ(*g->pu8_GetCell(15, 15), 3);
  EXPECT_EQ(*g->pu8_GetCell(15, 16), 3);
  // A disc near a corner touches four cells.
  MTH_tt_Vector3 out[4] = {};
  const MTH_tt_Vector3 s{20.9f, 20.1f, 0};
  // Radius 0.2 spans x 20.7 to 21.1 and y 19.9 to 20.3: columns 20 and 21, rows 19 and 20.
  g->b_TagDyn(&s, 0.2f, out, 4);
  EXPECT_EQ(*g->pu8_GetCell(21, 19), 4);
  EXPECT_FLOAT_EQ(out[3].x, 21.5f);
  EXPECT_FLOAT_EQ(out[3].y, 19.5f);
}

TEST_F(GridTest, TagBoxRefusesMoreThan199Cells) {
  GRI* g = Grid();
  const MTH_tt_Vector3 a = Centre(0, 0), big = Centre(19, 9), small = Centre(18, 9);
  EXPECT_EQ(g->b_TagBox(&a, &big, 6), 0u);  // 20 x 10
  // A refused box leaves the grid untouched; it is not filled up to the limit.
  for (i32 y = 0; y < 25; ++y)
    for (i32 x = 0; x < 25; ++x) ASSERT_EQ(*g->pu8_GetCell(x, y), 0);
  EXPECT_EQ(g->b_TagBox(&small, &a, 6), 1u);  // 19 x 10, corners in any order
  EXPECT_EQ(*g->pu8_GetCell(18, 9), 6);
  EXPECT_EQ(*g->pu8_GetCell(19, 9), 0);
}

TEST_F(GridTest, BestGridIsTheNearestInHeight) {
  GRI* low = Grid({0, 0, 0});
  GRI* high = Grid({0, 0, 3});
  const MTH_tt_Vector3 p{5, 5, 2.9f}, q{5, 5, 1.0f};
  EXPECT_EQ(GRI_po_GetBestGrid(&p), high);
  EXPECT_EQ(GRI_po_GetBestGrid(&q), low);
  // A grid that is not applied does not count.
  high->mu32_Control &= ~MDF_kControlApply;
  EXPECT_EQ(GRI_po_GetBestGrid(&p), low);
  const MTH_tt_Vector3 away{-5, 5, 0};
  EXPECT_EQ(GRI_po_GetBestGrid(&away), nullptr);
}

TEST_F(GridTest, BestGridAtOneHeightPrefersTheFarCornerNearest) {
  GRI* a = Grid({0, 0, 0});
  GRI* b = Grid({10, 10, 0});
  const MTH_tt_Vector3 p{20, 20, 0};
  // The far corner of a, (25, 25), is 5 away on each axis; that of b, (35, 35), is 15 away.
  EXPECT_EQ(GRI_po_GetBestGrid(&p), a);
  EXPECT_NE(b, nullptr);
}

}  // namespace
