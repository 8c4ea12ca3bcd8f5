// The grid modifier: byte cells over a rectangle of the horizontal plane,
// stored as run-length encoded tiles of which a window stays expanded. Cells
// carry static values from data (bit 7) and dynamic values scripts write
// (tags, capacities); the capacity filters decide which values block. Every
// grid is chained in one global list; a position is answered by the best
// grid for it. Way finding over the cells is in gri_way.cpp; the script
// natives are in src/modifiers/navigation/script.
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class OBJ;
struct LOA_tt_Ref;

// Cell bits.
inline constexpr u8 GRI_kCellStatic = 0x80;
inline constexpr u8 GRI_kCellCapacity = 0x3F;
inline constexpr u8 GRI_kCellOccupied = 0x20;
inline constexpr u8 GRI_kCellClass = 0x70;
inline constexpr u8 GRI_kCellMark = 0x0F;
// At most this many capacity filter values.
inline constexpr u32 GRI_kMaxFilters = 19;
// An empty tile's offset.
inline constexpr u32 GRI_kNoTile = 0xFFFFFFFF;
// Window limits the loader holds stored grids to: cell coordinates fit the
// search records' i16, and the window's cells stay a few megabytes.
inline constexpr u32 GRI_kMaxWindowSide = 0x7FFF;
inline constexpr u32 GRI_kMaxWindowCells = 1u << 22;
// Search list limits.
inline constexpr u32 GRI_kMaxOpen = 2000;
inline constexpr u32 GRI_kMaxClosed = 4000;
// Largest encoded block of a tile of n cells: the length word and at most
// three bytes per run.
inline constexpr u32 GRI_u32_EncodeBound(u32 cells) { return 4 + 3 * cells; }

// Way-finding state of one window cell.
struct GRI_tt_SearchCell {
  f32 f32_Cost;
  i16 i16_ParentX;
  i16 i16_ParentY;
  u8 u8_State;  // 0 untouched, 1 closed, 2 open
  u16 u16_OpenIndex;  // place in the open list while open
};
inline constexpr u8 GRI_kSearchClosed = 1;
inline constexpr u8 GRI_kSearchOpen = 2;

// ---- Tile blocks (shared by the runtime and the ".gri" writer).

// Encodes w x h cells read row by row (stride bytes between rows) into
// out (room for GRI_u32_EncodeBound(w * h) bytes). A cell without bit 7, or
// exactly 0x80, counts as 0. Returns the block's length (length word
// included), or 0 when every cell is 0 (no block).
u32 GRI_u32_EncodeTile(const u8* cells, u32 stride, u32 w, u32 h, u8* out);
// Decodes a block of at most `room` bytes into w x h cells (stride between
// rows), each non-zero value with bit 7 set. False, with the cells all 0,
// when the length word is below 4 or past the room, a run passes the tile's
// cells or the block, or the runs cover fewer cells than the tile holds.
bool GRI_b_DecodeTile(const u8* block, u32 room, u8* cells, u32 stride, u32 w, u32 h);

// ---- Capacity filters (one list for all grids).

void GRI_ResetCapacityFilters();
// Appends the value's low byte unless present; returns its rank, or the
// count (19) when the list is full and the value absent (nothing added).
u8 GRI_u8_AddCapacityFilter(u32 value);
void GRI_RemoveCapacityFilter(u32 value);
// 1 when the non-zero cell value v matches a filter: a class bit in common
// with a filter that has class bits, or the mark equal to a filter's mark.
u32 GRI_b_CapacityBlocks(u32 v);
// Installs the filters 0x20, 7 and 4 when the list is empty.
void GRI_DefaultFilters();
// The filter list in order (tests).
u32 GRI_u32_FilterCount();
u8 GRI_u8_FilterAt(u32 rank);

class GRI : public MDF {
 public:
  static constexpr u16 kEngineType = 44;
  static constexpr u16 kDataVersion = 1;

  GRI();
  ~GRI() override;

  // ---- Modifier slots.
  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  void RegisterScript() override;
  // A grid with the one-tile layout (one empty 25 x 25 tile), owned by owner.
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;

  // ---- Loading. Null for a missing entry, a refused header or a record
  // that fails a check (reported with the key and the fault).
  static void* p_Callback_LoadGRI(LOA_tt_Ref* ref);
  char* pc_LoadRecord(char* cursor, const char* end, u32 key);

  // ---- Cells. Grid cells count from the origin, window cells from the
  // window's first cell.
  u32 b_GetCell(const MTH_tt_Vector3* p, i32* x, i32* y) const;
  u32 b_CellToWindow(i32* x, i32* y) const;
  u32 b_GetWindowCell(const MTH_tt_Vector3* p, i32* x, i32* y) const;
  // The cell at window coordinates, or a shared outside byte (read as 0)
  // when the cell lies outside the window.
  u8* pu8_GetCell(i32 x, i32 y);
  GRI_tt_SearchCell* pt_GetSearchCell(i32 x, i32 y);
  u32 b_InWindow(i32 x, i32 y) const { return x >= 0 && y >= 0 && x < i32_RowCells() && y < i32_Rows() ? 1 : 0; }
  // 1 when the window cell holds a non-zero value the filters block.
  u32 b_Blocked(i32 x, i32 y);
  // World centre of a window cell (origin z).
  MTH_tt_Vector3 st_CellCentre(i32 x, i32 y) const;
  MTH_tt_Vector3 st_Origin() const;
  i32 i32_RowCells() const { return static_cast<i32>(mu16_WindowWidth) * mu8_TileWidth; }
  i32 i32_Rows() const { return static_cast<i32>(mu16_WindowHeight) * mu8_TileHeight; }

  // ---- Capacities and tags (value & 0x7F on non-static window cells).
  u32 u32_CapaGet(const MTH_tt_Vector3* p);
  void CapaSet(const MTH_tt_Vector3* p, u32 value);
  u32 b_CapaAdd(const MTH_tt_Vector3* p, u32 value);
  u32 b_Tag(const MTH_tt_Vector3* p, u32 shape, u32 value);
  u32 b_TagVec(const MTH_tt_Vector3* p, u32 shape, u32 value, const MTH_tt_Vector3* direction);
  u32 b_TagDyn(const MTH_tt_Vector3* p, f32 radius, MTH_tt_Vector3* out4, u32 value);
  u32 b_TagBox(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, u32 value);

  // ---- The window.
  // Moves the window around a grid cell, re-encoding the tiles it keeps.
  void CenterOn(i32 x, i32 y);
  // Expands every window tile (tiles beyond the grid are cleared).
  void ExpandWindow();
  // The encoded block of a grid tile as expansion reads it, into out (empty
  // for an empty tile) (tests).
  void TileBlock(u32 tx, u32 ty, std::vector<u8>* out) const;

  // ---- Way finding (gri_way.cpp).
  u32 b_IsClear(f32 radius, i32 x, i32 y);
  static u32 u32_ShortWay(OBJ* object, GRI* start, GRI* target, const MTH_tt_Vector3* from,
                          const MTH_tt_Vector3* to, MTH_tt_Vector3* way, u32 biasOff, u32 ignored, f32 maxDistance,
                          u32 reach, u32 maxPoints, f32 radius, u32 mode);
  static u32 u32_ShortWayLevels(OBJ* object, GRI* start, GRI* target, const MTH_tt_Vector3* from,
                                const MTH_tt_Vector3* to, MTH_tt_Vector3* way, u32 biasOff, u32 ignored,
                                f32 maxDistance, u32 reach, u32 maxPoints, f32 radius, u32 mode);
  u32 u32_SmoothWay(const MTH_tt_Vector3* way, u32 count);
  u32 b_ComputeDest(MTH_tt_Vector3* p);
  void ValidatePosition(f32 radius, const MTH_tt_Vector3* p, MTH_tt_Vector3* out);
  u32 b_Surround(const MTH_tt_Vector3* p, const MTH_tt_Vector3* sight);
  u32 u32_GetCapaGroup(f32 radius, const MTH_tt_Vector3* p, const MTH_tt_Vector3* offset, i32* out, u32 size);

  // The natives' registration, installed by the script library.
  static void (*mpfn_RegisterScript)();

  GRI* mpo_Next = nullptr;
  std::vector<u32> mo_TileOffsets;              // grid width x grid height, GRI_kNoTile for empty tiles
  std::vector<std::vector<u8>> mo_TileOverrides;  // per tile; empty: none
  std::vector<u8> mo_TileData;
  std::vector<u8> mo_WindowCells;
  std::vector<GRI_tt_SearchCell> mo_SearchCells;
  u16 mu16_WindowWidth = 0;
  u16 mu16_WindowHeight = 0;
  f32 mf32_WindowOriginX = 0.0f;
  f32 mf32_WindowOriginY = 0.0f;
  f32 mf32_CellSize = 1.0f;
  MTH_tt_Vector3 mst_StoredOrigin{0, 0, 0};
  // The origin follows the owner object's world position (else the stored
  // origin is used).
  bool mb_OriginFromOwner = false;
  u16 mu16_GridWidth = 0;
  u16 mu16_GridHeight = 0;
  u16 mu16_WindowX = 0;
  u16 mu16_WindowY = 0;
  u8 mu8_TileWidth = 25;
  u8 mu8_TileHeight = 25;
  u8 mu8_GridFlags = 1;

 private:
  void Unchain();
  void OneTileLayout();
  void AllocateWindow();
  void ExpandTile(u32 i, u32 j);
  void TagCell(const MTH_tt_Vector3* p, u32 value);
  u32 u32_SearchIn(OBJ* object, const MTH_tt_Vector3* from, const MTH_tt_Vector3* to, MTH_tt_Vector3* way,
                   u32 biasOff, f32 maxDistance, u32 reach, u32 maxPoints, f32 radius);
};

// The head of the chain of grids.
GRI* GRI_po_FirstGrid();
// The best grid for a position: among applied grids that contain it, the
// nearest in height, then the one whose far corner is nearest relative to
// its size; null when none.
GRI* GRI_po_GetBestGrid(const MTH_tt_Vector3* p);
// The sizes of the closed and open lists at the end of the last search; a
// search that filled either ended without a way (benchmarks, tests).
u32 GRI_u32_LastSearchClosed();
u32 GRI_u32_LastSearchOpen();
// Float to cell count: truncated toward zero, NaN as 0, clamped to +-2^20.
i32 GRI_i32_Trunc(f32 v);
