// Way finding over grid cells, the level search, way shortening,
// destination, position correction, the surround test and capacity groups.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "modifiers/grid/grid_test_support.h"

namespace {

using gridtest::GridTest;

class GridWayTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    GRI_DefaultFilters();
  }
  // A way on one grid without bias, reach 10 and 10 points by default.
  u32 Way(GRI* g, MTH_tt_Vector3 from, MTH_tt_Vector3 to, u32 maxPoints = 10, f32 radius = 0.4f, u32 reach = 10,
          u32 mode = 1) {
    mo_Way.assign(32, MTH_tt_Vector3{-1, -1, -1});
    return GRI::u32_ShortWay(nullptr, g, g, &from, &to, mo_Way.data(), 1, 0, 100.0f, reach, maxPoints, radius, mode);
  }
  // The cells of the way's first n points.
  std::vector<std::pair<i32, i32>> Cells(u32 n) const {
    std::vector<std::pair<i32, i32>> cells;
    for (u32 i = 0; i < n; ++i)
      cells.emplace_back(static_cast<i32>(mo_Way[i].x), static_cast<i32>(mo_Way[i].y));
    return cells;
  }
  static void Block(GRI* g, i32 x, i32 y, u8 value = 0x87) { *g->pu8_GetCell(x, y) = value; }

  std::vector<MTH_tt_Vector3> mo_Way;
};

using CellList = std::vector<std::pair<i32, i32>>;

TEST_F(GridWayTest, WayToTheOwnCellIsItsCentre) {
  GRI* g = Grid({0, 0, 2});
  ASSERT_EQ(Way(g, {3.2f, 4.9f, 2}, {3.8f, 4.1f, 2}), 1u);
  EXPECT_FLOAT_EQ(mo_Way[0].x, 3.5f);
  EXPECT_FLOAT_EQ(mo_Way[0].y, 4.5f);
  EXPECT_FLOAT_EQ(mo_Way[0].z, 2.0f);
}

TEST_F(GridWayTest, EmptyWindowWayAndItsPointLimit) {
  GRI* g = Grid();
  ASSERT_EQ(Way(g, Centre(0, 0), Centre(3, 0)), 4u);
  EXPECT_EQ(Cells(4), (CellList{{3, 0}, {2, 0}, {1, 0}, {0, 0}}));
  EXPECT_FLOAT_EQ(mo_Way[0].x, 3.5f);
  ASSERT_EQ(Way(g, Centre(0, 0), Centre(3, 0), 2), 2u);
  EXPECT_EQ(Cells(2), (CellList{{1, 0}, {0, 0}}));
  EXPECT_EQ(mo_Way[2].x, -1.0f);  // nothing past the limit
  // Every touched search record is left untouched.
  for (const GRI_tt_SearchCell& c : g->mo_SearchCells) ASSERT_EQ(c.u8_State, 0);
}

TEST_F(GridWayTest, WayGoesAroundAWall) {
  GRI* g = Grid();
  for (i32 y = 0; y < 6; ++y) Block(g, 5, y);
  const u32 n = Way(g, Centre(2, 2), Centre(8, 2), 30);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(Cells(1)[0], (std::pair<i32, i32>{8, 2}));
  for (const auto& c : Cells(n)) EXPECT_FALSE(c.first == 5 && c.second < 6) << c.first << ", " << c.second;
  // Neighbouring points are one step apart.
  for (u32 i = 1; i < n; ++i) {
    EXPECT_LE(std::abs(Cells(n)[i].first - Cells(n)[i - 1].first), 1);
    EXPECT_LE(std::abs(Cells(n)[i].second - Cells(n)[i - 1].second), 1);
  }
}

TEST_F(GridWayTest, BlockedTargetMovesToItsFirstFreeNeighbour) {
  GRI* g = Grid();
  Block(g, 6, 6);
  ASSERT_GT(Way(g, Centre(6, 1), Centre(6, 6)), 0u);
  EXPECT_EQ(Cells(1)[0], (std::pair<i32, i32>{6, 5}));
  Block(g, 6, 5);
  ASSERT_GT(Way(g, Centre(6, 1), Centre(6, 6)), 0u);
  EXPECT_EQ(Cells(1)[0], (std::pair<i32, i32>{7, 6}));
  // Surrounded: no way.
  for (i32 y = 5; y <= 7; ++y)
    for (i32 x = 5; x <= 7; ++x) Block(g, x, y);
  EXPECT_EQ(Way(g, Centre(6, 1), Centre(6, 6)), 0u);
}

TEST_F(GridWayTest, NoDiagonalBetweenTwoBlockedCells) {
  GRI* g = Grid();
  // (1, 0) and (0, 1) blocked: from (0, 0) the diagonal (1, 1) is refused,
  // and there is no other way out of the corner.
  Block(g, 1, 0);
  Block(g, 0, 1);
  EXPECT_EQ(Way(g, Centre(0, 0), Centre(1, 1)), 0u);
  // With one side free the diagonal is still refused; the way goes round.
  *g->pu8_GetCell(0, 1) = 0;
  ASSERT_EQ(Way(g, Centre(0, 0), Centre(1, 1)), 3u);
  EXPECT_EQ(Cells(3), (CellList{{1, 1}, {0, 1}, {0, 0}}));
}

TEST_F(GridWayTest, ReachLimitsTheSearchedSquare) {
  GRI* g = Grid();
  EXPECT_EQ(Way(g, Centre(0, 0), Centre(12, 0), 30, 0.4f, 10), 0u);
  EXPECT_EQ(Way(g, Centre(0, 0), Centre(10, 0), 30, 0.4f, 10), 11u);
}

TEST_F(GridWayTest, WideRadiusKeepsClearOfBlockedCells) {
  GRI* g = Grid();
  for (i32 y = 0; y < 20; ++y) Block(g, 10, y);
  EXPECT_EQ(g->b_IsClear(0.4f, 9, 5), 1u);
  EXPECT_EQ(g->b_IsClear(0.6f, 9, 5), 0u);
  EXPECT_EQ(g->b_IsClear(0.6f, 8, 5), 1u);
  const u32 n = Way(g, Centre(5, 5), Centre(15, 5), 30, 0.6f, 20);
  ASSERT_GT(n, 0u);
  for (const auto& c : Cells(n)) EXPECT_TRUE(g->b_IsClear(0.6f, c.first, c.second)) << c.first << ", " << c.second;
  // A target too near the wall is replaced by a clear cell of the lines
  // around it.
  ASSERT_GT(Way(g, Centre(5, 5), Centre(9, 5), 30, 0.6f, 20), 0u);
  EXPECT_EQ(g->b_IsClear(0.6f, Cells(1)[0].first, Cells(1)[0].second), 1u);
}

TEST_F(GridWayTest, ModesChangeTheMarkFourFilter) {
  GRI* g = Grid();
  Way(g, Centre(0, 0), Centre(0, 0), 10, 0.4f, 10, 4);
  EXPECT_EQ(GRI_u32_FilterCount(), 2u);
  Way(g, Centre(0, 0), Centre(0, 0), 10, 0.4f, 10, 0);
  EXPECT_EQ(GRI_u32_FilterCount(), 3u);
}

TEST_F(GridWayTest, LevelSearchJoinsTwoGridsThroughTheirLinks) {
  // The lower grid A (height 0) links with mark 2 at (23, 5), centre 23.5;
  // the upper grid B (height 3, from x 20) with mark 4 at (4, 5), centre 24.5.
  GRI* a = Grid({0, 0, 0});
  GRI* b = Grid({20, 0, 3});
  *a->pu8_GetCell(23, 5) = 0x82;
  *b->pu8_GetCell(4, 5) = 0x84;
  const MTH_tt_Vector3 from = Centre(18, 5, 0), to{30.5f, 5.5f, 3};
  std::vector<MTH_tt_Vector3> way(32);
  const u32 n = GRI::u32_ShortWay(nullptr, a, b, &from, &to, way.data(), 1, 0, 100.0f, 30, 32, 0.4f, 4);
  // B's part (link (4, 5) -> (10, 5): 7 points), then A's part ((18, 5) ->
  // link (23, 5): 6 points).
  ASSERT_EQ(n, 13u);
  EXPECT_FLOAT_EQ(way[0].x, 30.5f);
  EXPECT_FLOAT_EQ(way[0].z, 3.0f);
  EXPECT_FLOAT_EQ(way[6].x, 24.5f);
  EXPECT_FLOAT_EQ(way[7].x, 23.5f);
  EXPECT_FLOAT_EQ(way[7].z, 0.0f);
  EXPECT_FLOAT_EQ(way[12].x, 18.5f);
  // Without a link pair the start grid is searched toward its window cell
  // nearest the target (its edge); a search that is no level search between
  // grids at other heights gives no way.
  *a->pu8_GetCell(23, 5) = 0;
  ASSERT_EQ(GRI::u32_ShortWay(nullptr, a, b, &from, &to, way.data(), 1, 0, 100.0f, 30, 32, 0.4f, 4), 7u);
  EXPECT_FLOAT_EQ(way[0].x, 24.5f);
  EXPECT_EQ(GRI::u32_ShortWay(nullptr, a, b, &from, &to, way.data(), 1, 0, 100.0f, 30, 32, 0.4f, 1), 0u);
}

TEST_F(GridWayTest, GridsAtOneHeightShareTheirWays) {
  GRI* a = Grid({0, 0, 0});
  GRI* b = Grid({25, 0, 0.2f});
  std::vector<MTH_tt_Vector3> way(32);
  // to lies in a: a serves both ends.
  const MTH_tt_Vector3 from = Centre(1, 1), to = Centre(4, 1);
  EXPECT_EQ(GRI::u32_ShortWay(nullptr, a, b, &from, &to, way.data(), 1, 0, 100.0f, 30, 32, 0.4f, 1), 4u);
  // Neither grid holds both ends.
  const MTH_tt_Vector3 far{30.5f, 1.5f, 0};
  EXPECT_EQ(GRI::u32_ShortWay(nullptr, a, b, &from, &far, way.data(), 1, 0, 100.0f, 30, 32, 0.4f, 1), 0u);
}

TEST_F(GridWayTest, SmoothWayKeepsPointsUpToTheLastNearABlock) {
  GRI* g = Grid();
  Block(g, 6, 3);
  std::vector<MTH_tt_Vector3> way = {Centre(9, 2), Centre(8, 2), Centre(7, 2), Centre(6, 2), Centre(5, 2),
                                     Centre(4, 2), Centre(3, 2)};
  // From the last point back, (5, 2) is the first with a blocked ring cell.
  EXPECT_EQ(g->u32_SmoothWay(way.data(), 7), 5u);
  *g->pu8_GetCell(6, 3) = 0;
  EXPECT_EQ(g->u32_SmoothWay(way.data(), 7), 0u);
  // A point at the window's edge has ring cells outside it.
  way.push_back(Centre(0, 2));
  EXPECT_EQ(g->u32_SmoothWay(way.data(), 8), 8u);
}

TEST_F(GridWayTest, ComputeDestMovesOffOccupiedCells) {
  GRI* g = Grid();
  MTH_tt_Vector3 p{4.2f, 4.7f, 1.5f};
  ASSERT_EQ(g->b_ComputeDest(&p), 1u);
  EXPECT_FLOAT_EQ(p.x, 4.5f);
  EXPECT_FLOAT_EQ(p.z, 1.5f);
  *g->pu8_GetCell(4, 4) = 0x20;
  *g->pu8_GetCell(3, 4) = 0x21;
  p = {4.2f, 4.7f, 0};
  ASSERT_EQ(g->b_ComputeDest(&p), 1u);
  EXPECT_FLOAT_EQ(p.x, 3.5f);  // (-1, 0) occupied, (-1, -1) free
  EXPECT_FLOAT_EQ(p.y, 3.5f);
  MTH_tt_Vector3 out{-2, 0, 0};
  EXPECT_EQ(g->b_ComputeDest(&out), 0u);
}

TEST_F(GridWayTest, ValidatePositionPushesAwayOrGivesZero) {
  GRI* g = Grid();
  Block(g, 6, 5);
  MTH_tt_Vector3 out{9, 9, 9};
  const MTH_tt_Vector3 east{5.8f, 5.5f, 1};
  g->ValidatePosition(0.5f, &east, &out);
  EXPECT_NEAR(out.x, 5.5f, 1e-5f);
  EXPECT_NEAR(out.y, 5.5f, 1e-5f);
  EXPECT_FLOAT_EQ(out.z, 1.0f);
  // Free around: unchanged.
  const MTH_tt_Vector3 free{15.3f, 15.5f, 0};
  g->ValidatePosition(0.5f, &free, &out);
  EXPECT_FLOAT_EQ(out.x, 15.3f);
  // Between blocked cells west and east at radius 0.6: no room.
  Block(g, 4, 5);
  const MTH_tt_Vector3 mid = Centre(5, 5);
  g->ValidatePosition(0.6f, &mid, &out);
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.y, 0.0f);
  EXPECT_EQ(out.z, 0.0f);
}

TEST_F(GridWayTest, SurroundNeedsBothSides) {
  GRI* g = Grid();
  const MTH_tt_Vector3 p = Centre(5, 5), north{0, 1, 0}, east{1, 0, 0};
  *g->pu8_GetCell(4, 5) = 0x20;
  EXPECT_EQ(g->b_Surround(&p, &north), 0u);
  *g->pu8_GetCell(6, 6) = 0x20;  // ahead on the right
  EXPECT_EQ(g->b_Surround(&p, &north), 1u);
  EXPECT_EQ(g->b_Surround(&p, &east), 0u);
  *g->pu8_GetCell(5, 4) = 0x20;
  EXPECT_EQ(g->b_Surround(&p, &east), 1u);  // (5, 4) and ahead (6, 6)
}

TEST_F(GridWayTest, CapaGroupReadsBeyondTheWindowThroughOtherGrids) {
  GRI* g = Grid();
  GRI* left = Grid({-25, 0, 0});
  *g->pu8_GetCell(0, 5) = 0x87;
  *left->pu8_GetCell(24, 5) = 0x05;
  const MTH_tt_Vector3 p = Centre(0, 5), none{0, 0, 0};
  i32 out[16];
  std::fill(out, out + 16, -1);
  ASSERT_EQ(g->u32_GetCapaGroup(0.4f, &p, &none, out, 16), 1u);
  EXPECT_EQ(out[0], 7);
  ASSERT_EQ(g->u32_GetCapaGroup(1.0f, &p, &none, out, 16), 9u);
  EXPECT_EQ(out[3], 5);   // (-1, 5) read in the grid on the left
  EXPECT_EQ(out[4], 7);
  EXPECT_EQ(out[0], 0);   // (-1, 4) in the left grid, empty
  left->mu32_Control &= ~MDF_kControlApply;
  std::fill(out, out + 16, -1);
  ASSERT_EQ(g->u32_GetCapaGroup(1.0f, &p, &none, out, 4), 4u);
  EXPECT_EQ(out[3], 32);  // no grid there
  EXPECT_EQ(out[4], -1);  // never past the size
}

// A target walled in on a large window: the search stops at its list
// limits, reports no way and leaves every search record untouched.
TEST_F(GridWayTest, UnreachableTargetStopsAtTheListLimits) {
  GRI* g = Sized(4, 4, 25);
  for (i32 i = 0; i <= 4; ++i) {
    *g->pu8_GetCell(95 + i, 95) = *g->pu8_GetCell(95 + i, 99) = 0x87;
    *g->pu8_GetCell(95, 95 + i) = *g->pu8_GetCell(99, 95 + i) = 0x87;
  }
  const MTH_tt_Vector3 from = Centre(0, 0), to = Centre(97, 97);
  std::vector<MTH_tt_Vector3> way(16);
  EXPECT_EQ(GRI::u32_ShortWay(nullptr, g, g, &from, &to, way.data(), 1, 0, 1000.0f, 200, 16, 0.4f, 1), 0u);
  for (const GRI_tt_SearchCell& c : g->mo_SearchCells) ASSERT_EQ(c.u8_State, 0);
}

}  // namespace
