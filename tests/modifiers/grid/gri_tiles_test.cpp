// Tile blocks, the ".gri" record and the window that moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "anim/anim_writers.h"
#include "modifiers/grid/grid_test_support.h"
#include "navigation/gri_writer.h"

namespace {

using gridtest::GridTest;

// These tests follow tile data from the block encoder and decoder, through the stored record, to a
// grid whose window moves over the tiles. A block is a four-byte length, low byte first and
// counting itself, then runs that must fill the tile exactly. The encoder answers an empty block
// when a tile has nothing static to store, and the record marks such a tile with offset
// 0xFFFFFFFF. GriEntry and TwoTiles build records for the load tests, which damage one field at a
// time. The random tests use fixed seeds, so a failing round can be repeated.
std::vector<u8> Encode(const std::vector<u8>& cells, u32 w, u32 h) {
  std::vector<u8> out(GRI_u32_EncodeBound(w * h));
  out.resize(GRI_u32_EncodeTile(cells.data(), w, w, h, out.data()));
  return out;
}

TEST(GridTiles, EncoderMatchesTheStoredForms) {
  EXPECT_TRUE(Encode(std::vector<u8>(625, 0), 25, 25).empty());
  // Dynamic values and exact 0x80 are not stored.
  EXPECT_TRUE(Encode(std::vector<u8>(625, 0x23), 25, 25).empty());
  EXPECT_TRUE(Encode(std::vector<u8>(625, 0x80), 25, 25).empty());
  // 0x71, 0x02 is the run length 0x0271 = 625, low byte first; with the four length bytes the
  // block is 8 long.
  EXPECT_EQ(Encode(std::vector<u8>(625, 0x85), 25, 25), (std::vector<u8>{8, 0, 0, 0, 0x40, 0x71, 0x02, 0x85}));
  // One cell of 0x85 after 624 zeros: a three-byte run of 0 (a u16 length
  // is only for 256 or more), then the single cell.
  std::vector<u8> last(300, 0);
  last.back() = 0x85;
  // 43 + 1 * 256 = 299 zeros, then one cell: 4 + 4 + 3 = 11 bytes.
  EXPECT_EQ(Encode(last, 30, 10), (std::vector<u8>{11, 0, 0, 0, 0x40, 43, 1, 0, 0x80, 1, 0x85}));
  std::vector<u8> few{0x85, 0x85, 0, 0, 0, 0};
  // Four zeros take the two-byte form, 0xC0 plus the count, while the pair of 0x85 takes three
  // bytes.
  EXPECT_EQ(Encode(few, 3, 2), (std::vector<u8>{9, 0, 0, 0, 0x80, 2, 0x85, 0xC4, 0}));
}

// The top two bits of a run's first byte choose its form. The one-byte and two-byte forms hold the
// value without its static bit, so 5 becomes 0x85 and 1 becomes 0x81; the longer forms hold the
// full byte.
TEST(GridTiles, DecoderReadsEveryForm) {
  // 3 x 3 cells: one-byte 5; two-byte run of 3 x 1; three-byte run of 2 x 0;
  // four-byte run of 3 x 0x90.
  const u8 block[] = {14, 0, 0, 0, 0x05, 0xC3, 0x01, 0x80, 2, 0, 0x40, 3, 0, 0x90};
  u8 cells[9] = {};
  ASSERT_TRUE(GRI_b_DecodeTile(block, sizeof block, cells, 3, 3, 3));
  const u8 expected[9] = {0x85, 0x81, 0x81, 0x81, 0, 0, 0x90, 0x90, 0x90};
  for (u32 i = 0; i < 9; ++i) EXPECT_EQ(cells[i], expected[i]) << i;
}

TEST(GridTiles, DecoderRefusesBadBlocks) {
  // The tile has 9 cells, so 0xC9 fills it, 0xC8 leaves one over and 0xCA is one too many. The
  // length, not the room, ends the runs: at length 6 the 0x40 run lacks its last two bytes
  // although the room of 8 holds them.
  const struct {
    const char* what;
    std::vector<u8> block;
    u32 room;
  } cases[] = {
      {"length below 4", {3, 0, 0, 0, 0xC9, 0}, 6},
      {"length past the room", {20, 0, 0, 0, 0xC9, 0}, 6},
      {"cut run", {5, 0, 0, 0, 0xC9, 0}, 6},
      {"too few cells", {6, 0, 0, 0, 0xC8, 0}, 6},
      {"run past the tile", {6, 0, 0, 0, 0xCA, 0}, 6},
      {"run past the block", {6, 0, 0, 0, 0x40, 9, 0, 0}, 8},
      {"no length", {1, 0}, 2},
  };
  for (const auto& c : cases) {
    u8 cells[9];
    // The fill shows that a refusal clears the tile instead of leaving old or half-decoded cells.
    std::fill(cells, cells + 9, 0xEE);
    EXPECT_FALSE(GRI_b_DecodeTile(c.block.data(), c.room, cells, 3, 3, 3)) << c.what;
    for (u8 v : cells) EXPECT_EQ(v, 0) << c.what;
  }
}

TEST(GridTiles, RandomTilesRoundTrip) {
  std::mt19937 random(7);
  for (u32 round = 0; round < 50; ++round) {
    const u32 w = 1 + random() % 40, h = 1 + random() % 40;
    std::vector<u8> cells(w * h);
    u8 value = 0;
    for (u8& c : cells) {
      // The value changes in about one cell of five, so runs form. Static values start at 0x81,
      // because the encoder does not store 0x80 and it would come back as 0.
      if (random() % 5 == 0) value = random() % 3 == 0 ? 0 : static_cast<u8>(0x81 + random() % 0x7F);
      c = value;
    }
    const std::vector<u8> block = Encode(cells, w, h);
    std::vector<u8> back(w * h, 0xEE);
    // No block is right only for a tile of zeros.
    if (block.empty()) {
      for (u8 c : cells) ASSERT_EQ(c, 0);
      continue;
    }
    ASSERT_TRUE(GRI_b_DecodeTile(block.data(), static_cast<u32>(block.size()), back.data(), w, w, h));
    EXPECT_EQ(back, cells) << "round " << round;
  }
}

// A ".gri" entry written field by field.
struct GriFields {
  u16 version = 1;
  f32 origin[3] = {1, 2, 0.5f};
  f32 cellSize = 1.0f;
  u16 grid[2] = {2, 1}, window[2] = {2, 1}, at[2] = {0, 0};
  u8 tile[2] = {3, 3};
  u8 flags = 1;
  std::vector<u32> offsets;
  std::vector<u8> data;
  // Writes only half of the data while the length field still states all of it.
  bool cutInData = false;
};

// Fields are written in record order and nothing is checked, so a test can state sizes that do not
// match the data.
std::vector<u8> GriEntry(const GriFields& f) {
  rec::Writer w;
  animtool::WriteModifierHeader(w, 0xF, f.version, GRI::kEngineType);
  w.F32(f.origin[0]).F32(f.origin[1]).F32(f.origin[2]).F32(0).F32(0).F32(f.cellSize);
  w.U16(f.grid[0]).U16(f.grid[1]).U16(f.window[0]).U16(f.window[1]).U16(f.at[0]).U16(f.at[1]);
  w.U8(f.tile[0]).U8(f.tile[1]);
  // A version 0 record has no flags byte.
  if (f.version >= 1) w.U8(f.flags);
  for (u32 o : f.offsets) w.U32(o);
  w.U32(static_cast<u32>(f.data.size()));
  w.Bytes(f.data.data(), f.cutInData ? f.data.size() / 2 : f.data.size());
  return w.take();
}

// Two 3 x 3 tiles: the first empty, the second a 0x84 row then zeros.
GriFields TwoTiles() {
  GriFields f;
  f.offsets = {0xFFFFFFFF, 0};
  // Three cells of 0x84 and six zeros make the 9 cells. The bad-record cases change byte 0, the
  // length, and byte 7, the count of the second run.
  f.data = {9, 0, 0, 0, 0x80, 3, 0x84, 0xC6, 0};
  return f;
}

class GridLoadTest : public GridTest {
 protected:
  // The world is opened with this single entry. A loaded grid joins the fixture's list; a refused
  // one is answered as null and is not listed.
  GRI* LoadGri(const std::vector<u8>& bytes, u32 key = 0x500) {
    bfw::Entry e;
    e.name = "grid.gri";
    e.key = key;
    e.data = bytes;
    Open({e});
    GRI* g = Load<GRI>(key, &GRI::p_Callback_LoadGRI);
    if (g != nullptr) mo_Grids.push_back(g);
    return g;
  }
  // Searches all reports so far, so clear them first when only the next load matters.
  static bool Reported(const std::string& text) {
    for (const std::string& r : worldtest::Reports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(GridLoadTest, LoadsTheStoredRecord) {
  GRI* g = LoadGri(GriEntry(TwoTiles()));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->mu16_GridWidth, 2);
  EXPECT_EQ(g->i32_RowCells(), 6);
  EXPECT_EQ(g->i32_Rows(), 3);
  EXPECT_FLOAT_EQ(g->st_Origin().z, 0.5f);
  // Row 0 crosses both tiles: columns 0 to 2 come from the empty one, 3 to 5 from the 0x84 row.
  for (i32 x = 0; x < 6; ++x) EXPECT_EQ(*g->pu8_GetCell(x, 0), x >= 3 ? 0x84 : 0) << x;
  EXPECT_EQ(*g->pu8_GetCell(4, 1), 0);
  g->Reinit();
  EXPECT_EQ(*g->pu8_GetCell(5, 0), 0x84);
  // A cell centre: origin + index + half a cell.
  const MTH_tt_Vector3 c = g->st_CellCentre(4, 2);
  // 1 + 4 + 0.5 in x and 2 + 2 + 0.5 in y.
  EXPECT_FLOAT_EQ(c.x, 5.5f);
  EXPECT_FLOAT_EQ(c.y, 4.5f);
  // Grid flags without bit 0 mark the modifier.
  GriFields f = TwoTiles();
  f.flags = 0;
  GRI* marked = LoadGri(GriEntry(f), 0x501);
  ASSERT_NE(marked, nullptr);
  EXPECT_NE(marked->mu32_Control & MDF_kControlTypeOwn, 0u);
}

TEST_F(GridLoadTest, EmptyTileDataIsAZeroBlock) {
  GriFields f;
  f.offsets = {0xFFFFFFFF, 0xFFFFFFFF};
  GRI* g = LoadGri(GriEntry(f));
  ASSERT_NE(g, nullptr);
  // With no stored data the grid still holds four bytes, the size of a block's length field.
  EXPECT_EQ(g->mo_TileData.size(), 4u);
}

TEST_F(GridLoadTest, BadRecordsAreRefusedNamingTheKey) {
  // 0xC7 makes 3 + 7 = 10 cells and 0xC5 makes 8, where the tile has 9. Length 8 cuts the value
  // off the last run, and offset 10 lies past the 9 data bytes. Sizes that cannot be right report
  // ERR0003, bad tile data ERR0004 and an unknown version ERR0002.
  const struct {
    const char* what;
    GriFields fields;
    const char* report;
  } cases[] = {
      {"cut tile data", [] { auto f = TwoTiles(); f.cutInData = true; return f; }(), "ERR0003"},
      {"run past the tile", [] { auto f = TwoTiles(); f.data[7] = 0xC7; return f; }(), "ERR0004"},
      {"too few cells", [] { auto f = TwoTiles(); f.data[7] = 0xC5; return f; }(), "ERR0004"},
      {"run past its block", [] { auto f = TwoTiles(); f.data[0] = 8; return f; }(), "ERR0004"},
      {"offset outside the data", [] { auto f = TwoTiles(); f.offsets[0] = 10; return f; }(), "ERR0004"},
      {"offset into an empty data block", [] { auto f = TwoTiles(); f.data.clear(); return f; }(), "ERR0004"},
      {"window past the limits", [] { auto f = TwoTiles(); f.window[0] = 0xFFFF; f.window[1] = 0xFFFF;
                                      // These sizes multiply to about 2.8e14 cells, far past 32
                                      // bits, so a product that wraps could look small enough to
                                      // accept.
                                      f.tile[0] = f.tile[1] = 255; return f; }(), "ERR0003"},
      {"tile offsets past the record", [] { auto f = TwoTiles(); f.grid[0] = f.grid[1] = 0xFFFF; return f; }(),
       "ERR0003"},
      {"cell size 0", [] { auto f = TwoTiles(); f.cellSize = 0; return f; }(), "ERR0003"},
      {"no tile", [] { auto f = TwoTiles(); f.grid[1] = 0; return f; }(), "ERR0003"},
      {"too recent", [] { auto f = TwoTiles(); f.version = 2; return f; }(), "ERR0002"},
  };
  u32 key = 0x600;
  for (const auto& c : cases) {
    // Reports of the case before would otherwise satisfy the search; the new key for each case
    // guards the name in the same way.
    worldtest::Reports().clear();
    EXPECT_EQ(LoadGri(GriEntry(c.fields), key), nullptr) << c.what;
    char named[32];
    std::snprintf(named, sizeof named, "$k%x", key);
    EXPECT_TRUE(Reported(std::string("[GRI]") + c.report) && Reported(named)) << c.what;
    ++key;
  }
  // A record cut short in its fixed fields.
  std::vector<u8> cut = GriEntry(TwoTiles());
  cut.resize(20);
  EXPECT_EQ(LoadGri(cut, 0x700), nullptr);
}

TEST_F(GridTest, WindowMovesAndKeepsItsStaticCells) {
  // 4 x 1 tiles of 5 cells, a window of 2 tiles.
  navtool::Grid fixture;
  fixture.gridWidth = 4;
  fixture.tileWidth = fixture.tileHeight = 5;
  fixture.windowWidth = 2;
  fixture.Clear();
  std::mt19937 random(3);
  for (u8& c : fixture.cells) c = random() % 4 == 0 ? static_cast<u8>(0x81 + random() % 0x7F) : 0;
  // These two cells must start free: the random fill could make them static, and then the CapaSet
  // and the tag below would change nothing.
  fixture.At(6, 2) = fixture.At(7, 2) = 0;
  std::vector<u32> offsets;
  std::vector<u8> data;
  navtool::EncodeTiles(fixture, &offsets, &data);
  GRI* g = Sized(4, 1, 5);
  g->mu16_WindowWidth = 2;
  // The window is narrowed by hand, so both arrays are resized to its 2 * 5 by 5 = 50 cells before
  // Reinit fills them.
  g->mo_WindowCells.assign(50, 0);
  g->mo_SearchCells.assign(50, GRI_tt_SearchCell{});
  g->mo_TileOffsets = offsets;
  g->mo_TileData = data;
  g->Reinit();
  auto expectWindow = [&](u32 firstTile) {
    for (i32 y = 0; y < 5; ++y)
      for (i32 x = 0; x < 10; ++x) {
        // Cells are read by window index, so the grid column is the window's first tile times 5
        // plus x; columns from 20 on lie past the last tile and must read 0.
        const u32 gx = firstTile * 5 + static_cast<u32>(x);
        const u8 want = gx < 20 ? fixture.At(gx, static_cast<u32>(y)) : 0;
        ASSERT_EQ(*g->pu8_GetCell(x, y), want) << "tile " << firstTile << " cell " << x << ", " << y;
      }
  };
  expectWindow(0);
  // A static cell made at run time and a tag, in the tile the window keeps.
  const MTH_tt_Vector3 made{6.5f, 2.5f, 0}, tagged{7.5f, 2.5f, 0};
  g->CapaSet(&made, 0x9A);
  g->b_Tag(&tagged, 1, 0x21);
  EXPECT_EQ(*g->pu8_GetCell(7, 2), 0x21);
  g->CenterOn(12, 2);  // tile 2 in the middle: the window starts at tile 1
  EXPECT_EQ(g->mu16_WindowX, 1);
  // The window origin moves with it: tile 1 times 5 cells of size 1.
  EXPECT_FLOAT_EQ(g->mf32_WindowOriginX, 5.0f);
  fixture.At(6, 2) = 0x9A;  // kept; the tag is dropped
  expectWindow(1);
  // To the end: the window stops at the last tile, the tile beyond is cleared.
  g->CenterOn(20, 0);
  // Cell 20 would be tile 4, past the last tile, 3; the second half of the window then has no tile
  // behind it.
  EXPECT_EQ(g->mu16_WindowX, 3);
  expectWindow(3);
  // Tiles that left the window lost what was made at run time.
  fixture.At(6, 2) = 0;
  // Tile 1 left the window at the last move, so it is decoded from the stored data again and 0x9A
  // is gone.
  g->CenterOn(0, 0);
  expectWindow(0);
}

}  // namespace

namespace {

// Records with bytes changed at random load or are refused; a loaded one
// survives window moves.
TEST_F(GridLoadTest, ChangedRecordsLoadOrAreRefused) {
  navtool::Grid fixture;
  fixture.gridWidth = 3;
  fixture.gridHeight = 2;
  fixture.windowWidth = 2;
  fixture.tileWidth = 6;
  fixture.tileHeight = 4;
  fixture.Clear();
  // Every fifth cell gets a static value from 0x81 to 0x89, so the tiles have real runs to damage.
  for (uint32_t i = 0; i < fixture.cells.size(); i += 5) fixture.cells[i] = static_cast<u8>(0x81 + i % 9);
  const std::vector<u8> good = navtool::GriBytes(fixture);
  std::mt19937 random(11);
  for (u32 round = 0; round < 200; ++round) {
    std::vector<u8> bytes = good;
    for (u32 k = 0; k < 3; ++k) bytes[random() % bytes.size()] = static_cast<u8>(random());
    // Every fourth round also cuts the record, down to no bytes at all in the extreme.
    if (round % 4 == 0) bytes.resize(random() % bytes.size());
    GRI* g = LoadGri(bytes, 0x800 + round);
    // Either outcome is accepted; the test is that loading, and the moves below for a grid that
    // did load, run to their end.
    if (g == nullptr) continue;
    g->Reinit();
    // A target far past the grid, then back to the start, so that tiles are dropped and decoded
    // again.
    g->CenterOn(1000, 1000);
    g->CenterOn(0, 0);
  }
}

}  // namespace
