// The grid modifier: chain, ".gri" record, tile blocks, window, cells,
// capacity filters, tags and the best grid for a position.

#include "modifiers/navigation/gri_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "modifiers/collision/col_record_reader.h"
#include "platform/sys/address32.h"
#include "world/obj_object.h"

namespace {

// The chain does not own its grids. The constructor appends each one and the destructor takes it
// out, so walking from here meets the grids in order of construction.
GRI* gpo_GriHead = nullptr;
// The first gu32_GriFilterCount entries are in use. Resetting the list sets the count alone, so
// bytes past it may hold old values and must not be read.
u8 gau8_GriFilters[GRI_kMaxFilters] = {};
u32 gu32_GriFilterCount = 0;
// What reads outside a window see; set to 0 before each hand-out.
u8 gu8_GriOutside = 0;
// Handed out while a grid has no search cells at all, so pt_GetSearchCell has something to return
// instead of null.
GRI_tt_SearchCell gst_GriOutsideSearch{};

// Appends one run and moves the caller's write position past it. The top two bits of the first
// byte tell the decoder the form: 10 zeros become CA 00, five cells of 0x85 become 80 05 85, and
// 300 zeros become 40 2C 01 00 with the length low byte first.
void GriPutRun(u8** out, u32 length, u8 value) {
  u8* o = *out;
  // A lone value can stand for itself if it is below 64, because a first byte of 0x40 or more is
  // read as the start of a longer form.
  if (length == 1 && value < 64) {
    *o++ = value;
  } else if (length == 1) {
    *o++ = 0x80;
    *o++ = 1;
    *o++ = value;
  } else if (length < 64 && value < 64) {
    *o++ = static_cast<u8>(0xC0 | length);
    *o++ = value;
  } else if (length >= 256) {
    *o++ = 0x40;
    *o++ = static_cast<u8>(length & 0xFF);
    *o++ = static_cast<u8>(length >> 8);
    *o++ = value;
  } else {
    *o++ = 0x80;
    *o++ = static_cast<u8>(length);
    *o++ = value;
  }
  *out = o;
}

// Reduces a cell to what a tile block keeps. 0x85 stays 0x85, while a dynamic 0x05 and a bare 0x80
// both become 0.
u8 u8_GriStoredValue(u8 cell) { return (cell & GRI_kCellStatic) != 0 && cell != GRI_kCellStatic ? cell : 0; }

}  // namespace

// ---- Tile blocks.

u32 GRI_u32_EncodeTile(const u8* cells, u32 stride, u32 w, u32 h, u8* out) {
  // The first four bytes are left free for the length word, whose value is known once the last run
  // is out.
  u8* o = out + 4;
  bool any = false;
  u32 length = 0;
  u8 value = 0;
  for (u32 j = 0; j < h; ++j) {
    for (u32 i = 0; i < w; ++i) {
      // Cells are reduced before they are compared, so a script's tag in the middle of an empty
      // stretch does not split the run.
      const u8 v = u8_GriStoredValue(cells[j * stride + i]);
      any = any || v != 0;
      // A run stays within a u16 length.
      if (length != 0 && v == value && length < 0xFFFF) {
        ++length;
        continue;
      }
      // The length is 0 just before the first cell, when there is no run to write yet. Runs carry
      // on over row ends, as rows are not marked in the block.
      if (length != 0) GriPutRun(&o, length, value);
      value = v;
      length = 1;
    }
  }
  if (!any) return 0;
  // The loop writes a run when the next one starts, so the last run is still pending here.
  if (length != 0) GriPutRun(&o, length, value);
  const u32 total = static_cast<u32>(o - out);
  std::memcpy(out, &total, 4);
  return total;
}

// Reads the runs in row order until the tile is full. A true result means the runs met the cell
// count exactly; bytes left in the block after that point are not looked at.
bool GRI_b_DecodeTile(const u8* block, u32 room, u8* cells, u32 stride, u32 w, u32 h) {
  for (u32 j = 0; j < h; ++j) std::memset(cells + j * stride, 0, w);
  u32 length = 0;
  if (room < 4) return false;
  std::memcpy(&length, block, 4);
  if (length < 4 || length > room) return false;
  const u32 count = w * h;
  u32 done = 0;
  u32 at = 4;
  while (done < count) {
    if (at >= length) return false;
    const u8 first = block[at];
    u32 run = 1;
    u32 size = 1;
    u8 value = first;
    if (first >= 0xC0) {
      size = 2;
      run = first & 0x3Fu;
    } else if (first >= 0x80) {
      size = 3;
    } else if (first >= 0x40) {
      size = 4;
    }
    // at is below length here, so the subtraction cannot wrap, and the value bytes read next lie
    // inside the block.
    if (length - at < size) return false;
    if (size == 2) value = block[at + 1];
    if (size == 3) {
      run = block[at + 1];
      value = block[at + 2];
    }
    if (size == 4) {
      run = static_cast<u32>(block[at + 1]) | static_cast<u32>(block[at + 2]) << 8;
      value = block[at + 3];
    }
    // Every form moves at least one byte forward, so a run of length 0 adds no cells but cannot
    // keep the loop going for ever.
    at += size;
    if (run > count - done) return false;
    // Zero has to stay 0, since 0 means an empty cell. Other values get the static bit, so a
    // stored 5 comes out as 0x85 and script tags cannot overwrite it.
    const u8 cell = value != 0 ? static_cast<u8>(value | GRI_kCellStatic) : 0;
    // A run may cross row ends, so each cell's place is worked out from the running count: with w
    // 25, cell 30 is row 1, column 5, and the stride skips the neighbouring tiles' cells.
    for (u32 k = 0; k < run; ++k, ++done) cells[(done / w) * stride + done % w] = cell;
  }
  return true;
}

// ---- Capacity filters.

void GRI_ResetCapacityFilters() { gu32_GriFilterCount = 0; }

// Values that share a low byte are the same filter, so 0x107 finds the entry for 7 and returns its
// rank.
u8 GRI_u8_AddCapacityFilter(u32 value) {
  const u8 v = static_cast<u8>(value);
  for (u32 i = 0; i < gu32_GriFilterCount; ++i)
    if (gau8_GriFilters[i] == v) return static_cast<u8>(i);
  if (gu32_GriFilterCount == GRI_kMaxFilters) return static_cast<u8>(GRI_kMaxFilters);
  gau8_GriFilters[gu32_GriFilterCount] = v;
  return static_cast<u8>(gu32_GriFilterCount++);
}

// Closes the gap in place and keeps the order, so filters behind the removed one move down and
// ranks returned earlier for them no longer hold.
void GRI_RemoveCapacityFilter(u32 value) {
  const u8 v = static_cast<u8>(value);
  u32 kept = 0;
  for (u32 i = 0; i < gu32_GriFilterCount; ++i)
    if (gau8_GriFilters[i] != v) gau8_GriFilters[kept++] = gau8_GriFilters[i];
  gu32_GriFilterCount = kept;
}

u32 GRI_b_CapacityBlocks(u32 v) {
  if ((v & 0xFF) == 0) return 0;
  for (u32 i = 0; i < gu32_GriFilterCount; ++i) {
    const u32 f = gau8_GriFilters[i];
    if ((f & GRI_kCellClass) != 0 && (v & GRI_kCellClass) != 0) return 1;
    // The mark must match exactly: filter 7 blocks 0x07 and 0x87 but not 0x06. A filter without a
    // mark, such as 0x20, is left out here, or it would block every value whose mark is 0.
    if ((f & GRI_kCellMark) != 0 && (v & GRI_kCellMark) == (f & GRI_kCellMark)) return 1;
  }
  return 0;
}

// The tagging methods call this first, so a list that is already filled is left alone, and one
// that was reset gets the defaults at the next tag.
void GRI_DefaultFilters() {
  if (gu32_GriFilterCount != 0) return;
  GRI_u8_AddCapacityFilter(0x20);
  GRI_u8_AddCapacityFilter(7);
  GRI_u8_AddCapacityFilter(4);
}

u32 GRI_u32_FilterCount() { return gu32_GriFilterCount; }
u8 GRI_u8_FilterAt(u32 rank) { return rank < gu32_GriFilterCount ? gau8_GriFilters[rank] : 0; }

i32 GRI_i32_Trunc(f32 v) {
  // NaN is the one value that differs from itself. It is caught first because it would pass both
  // limit tests below and reach the cast.
  if (!(v == v)) return 0;
  constexpr f32 kLimit = 1048576.0f;
  // Clamping comes before the cast, as converting a float that does not fit the integer type is
  // undefined behaviour.
  if (v > kLimit) return static_cast<i32>(kLimit);
  if (v < -kLimit) return -static_cast<i32>(kLimit);
  return static_cast<i32>(v);
}

// ---- The modifier and its chain.

void (*GRI::mpfn_RegisterScript)() = nullptr;

GRI* GRI_po_FirstGrid() { return gpo_GriHead; }

GRI::GRI() {
  SetType(kEngineType);
  mu16_Version = kDataVersion;
  // Walks the links rather than the grids, so an empty chain and a filled one are handled alike
  // and the new grid lands at the tail.
  GRI** link = &gpo_GriHead;
  while (*link != nullptr) link = &(*link)->mpo_Next;
  *link = this;
}

GRI::~GRI() { Unchain(); }

void GRI::Unchain() {
  // A grid that is not in the chain is simply not found, so the destructor can run this again
  // after Destroy has done it.
  for (GRI** link = &gpo_GriHead; *link != nullptr; link = &(*link)->mpo_Next) {
    if (*link != this) continue;
    *link = mpo_Next;
    break;
  }
  mpo_Next = nullptr;
}

void GRI::OneTileLayout() {
  mu16_GridWidth = mu16_GridHeight = 1;
  mu16_WindowWidth = mu16_WindowHeight = 1;
  mu16_WindowX = mu16_WindowY = 0;
  mu8_TileWidth = mu8_TileHeight = 25;
  mf32_CellSize = 1.0f;
  mo_TileOffsets.assign(1, GRI_kNoTile);
  mo_TileOverrides.assign(1, {});
  // Four zero bytes stand in for an empty data block, as pc_LoadRecord also does for a record
  // without tile data.
  mo_TileData.assign(4, 0);
  AllocateWindow();
}

// Takes its size from the window and tile sizes, so those must be set first. All cell values and
// search states are reset to zero.
void GRI::AllocateWindow() {
  const size_t cells = static_cast<size_t>(i32_RowCells()) * static_cast<size_t>(i32_Rows());
  mo_WindowCells.assign(cells, 0);
  mo_SearchCells.assign(cells, GRI_tt_SearchCell{});
}

MDF* GRI::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  // A modifier of another type gives null from the cast, and a new grid is then made instead of
  // reusing it.
  GRI* g = reuse != nullptr ? dynamic_cast<GRI*>(reuse) : nullptr;
  if (g == nullptr) g = new GRI;
  g->mpo_Owner = owner;
  g->OneTileLayout();
  return g;
}

void GRI::Destroy(u32 free, u32 keep) {
  if (keep != 0) return;
  if (LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(free, keep);
  Unchain();
  mo_TileOverrides.clear();
  mo_TileData.clear();
  mo_TileOffsets.clear();
  mo_WindowCells.clear();
  mo_SearchCells.clear();
  // When free is 0 the object lives on without cells. With the grid size at 0, b_GetCell refuses
  // every position, and the window methods stop at the empty cell vector.
  mu16_GridWidth = mu16_GridHeight = mu16_WindowWidth = mu16_WindowHeight = 0;
  if (free != 0) delete this;
}

void GRI::RegisterScript() {
  if (mpfn_RegisterScript != nullptr) mpfn_RegisterScript();
}

u32 GRI::Load(OBJ* owner, u32 key, void** slot) {
  // The owner travels as the reference's 32-bit parameter and is turned back into a pointer in
  // p_Callback_LoadGRI. The 1 returned below says nothing about whether the record proves valid.
  LOA_MakeFileRef(key, slot, p_Callback_LoadGRI, sys::ToU32(owner), 0);
  return 1;
}

void GRI::AfterLoading() {
  mb_OriginFromOwner = (mu32_Control & MDF_kControlWorldOwned) == 0 && po_GetOwnerObject() != nullptr;
}

// Puts the grid back to its loaded tiles: overrides go first so that expansion reads the stored
// data, and expansion overwrites every window cell, tags included. With the window at tile 0, its
// origin equals the grid's.
void GRI::Reinit() {
  for (std::vector<u8>& o : mo_TileOverrides) o.clear();
  mu16_WindowX = mu16_WindowY = 0;
  ExpandWindow();
  const MTH_tt_Vector3 origin = st_Origin();
  mf32_WindowOriginX = origin.x;
  mf32_WindowOriginY = origin.y;
}

MTH_tt_Vector3 GRI::st_Origin() const {
  // The owner is looked up on each call, so cells move with it. If there is no owner any more, the
  // stored origin is used.
  if (mb_OriginFromOwner)
    if (OBJ* owner = po_GetOwnerObject()) return *owner->pt_GetTranslation(1);
  return mst_StoredOrigin;
}

// ---- Loading.

void* GRI::p_Callback_LoadGRI(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  const char* end = cursor + size;
  // The constructor has already chained the grid. On any early return below, the unique_ptr
  // deletes it and the destructor unchains it, so a refused record leaves no grid behind.
  std::unique_ptr<GRI> grid(new GRI);
  grid->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  char* body = grid->pu32_BeginLoad(cursor, ref->h_Key);
  if (body == nullptr || body > end) return nullptr;
  if (grid->pc_LoadRecord(body, end, ref->h_Key) == nullptr) return nullptr;
  grid->EndLoad(ref->h_Key);
  return grid.release();
}

// Reads and checks everything in local variables and sets the layout members at the end, so a
// refused record leaves them as they were. Returns the position just after the record.
char* GRI::pc_LoadRecord(char* cursor, const char* end, u32 key) {
  if (mu16_Version > kDataVersion) {
    CFG_Report("[GRI]ERR0002: grid $k%x: data version %u is newer than %u\n", key, mu16_Version, kDataVersion);
    return nullptr;
  }
  COL_RecordReader r{cursor, end, "[GRI]ERR0001", "grid", key};
  const MTH_tt_Vector3 origin = r.Vec("the origin");
  const f32 windowOriginX = r.F32("the window origin");
  const f32 windowOriginY = r.F32("the window origin");
  const f32 cellSize = r.F32("the cell size");
  const u16 gridW = r.U16("the grid width");
  const u16 gridH = r.U16("the grid height");
  const u16 windowW = r.U16("the window width");
  const u16 windowH = r.U16("the window height");
  const u16 windowX = r.U16("the window x");
  const u16 windowY = r.U16("the window y");
  const u8 tileW = r.U8("the tile width");
  const u8 tileH = r.U8("the tile height");
  // Records of version 0 have no flags byte. Reading one would shift every later field by a byte.
  const u8 flags = mu16_Version >= 1 ? r.U8("the grid flags") : 1;
  if (r.b_Failed) return nullptr;
  auto refuse = [key](const char* field, const char* fault) {
    CFG_Report("[GRI]ERR0003: grid $k%x: %s: %s\n", key, field, fault);
    return nullptr;
  };
  // Written as a negated comparison so that NaN is refused too. b_GetCell divides by this size.
  if (!(cellSize > 0.0f) || !std::isfinite(cellSize)) return refuse("the cell size", "not a positive finite size");
  if (gridW == 0 || gridH == 0) return refuse("the grid size", "no tile");
  if (windowW == 0 || windowH == 0) return refuse("the window size", "no tile");
  if (tileW == 0 || tileH == 0) return refuse("the tile size", "no cell");
  // The limits count cells, not tiles: 80 x 80 tiles of 25 x 25 give 2000 x 2000 cells, which
  // pass, while 82 x 82 tiles give 4,202,500, over the 4,194,304 allowed.
  const u32 rowCells = static_cast<u32>(windowW) * tileW;
  const u32 rows = static_cast<u32>(windowH) * tileH;
  if (rowCells > GRI_kMaxWindowSide || rows > GRI_kMaxWindowSide ||
      static_cast<u64>(rowCells) * rows > GRI_kMaxWindowCells)
    return refuse("the window size", "more cells than a window holds");
  // Two u16 sizes multiply to at most 4,294,836,225, which still fits a u32.
  const u32 tiles = static_cast<u32>(gridW) * gridH;
  // Compared with the bytes that remain before the vector is allocated, so a wrong grid size
  // cannot ask for a huge block of memory.
  if (static_cast<u64>(tiles) * 4 > static_cast<u64>(r.pc_End - r.pc_Cursor))
    return refuse("the tile offsets", "more than the record holds");
  std::vector<u32> offsets(tiles);
  for (u32& o : offsets) o = r.U32("the tile offsets");
  const u32 dataSize = r.U32("the tile data size");
  if (r.b_Failed) return nullptr;
  if (dataSize > static_cast<u64>(r.pc_End - r.pc_Cursor)) return refuse("the tile data", "more than the record holds");
  std::vector<u8> data(dataSize == 0 ? 4 : dataSize, 0);
  if (dataSize != 0) r.b_Take(data.data(), dataSize, "the tile data");
  // Every stored block must decode into exactly one tile.
  std::vector<u8> scratch(static_cast<size_t>(tileW) * tileH);
  // A trial decode of each tile into scratch memory finds bad blocks while the record can still be
  // refused, instead of later when the window reaches them.
  for (u32 t = 0; t < tiles; ++t) {
    if (offsets[t] == GRI_kNoTile) continue;
    const char* fault = nullptr;
    if (offsets[t] >= data.size())
      fault = "offset outside the tile data";
    else if (!GRI_b_DecodeTile(data.data() + offsets[t], static_cast<u32>(data.size() - offsets[t]), scratch.data(),
                                tileW, tileW, tileH))
      fault = "runs cut short or past the tile or its block";
    if (fault != nullptr) {
      CFG_Report("[GRI]ERR0004: grid $k%x: tile (%u, %u) at offset %u: %s\n", key, t % gridW, t / gridW, offsets[t],
                 fault);
      return nullptr;
    }
  }
  mst_StoredOrigin = origin;
  mf32_WindowOriginX = windowOriginX;
  mf32_WindowOriginY = windowOriginY;
  mf32_CellSize = cellSize;
  mu16_GridWidth = gridW;
  mu16_GridHeight = gridH;
  mu16_WindowWidth = windowW;
  mu16_WindowHeight = windowH;
  mu16_WindowX = windowX;
  mu16_WindowY = windowY;
  mu8_TileWidth = tileW;
  mu8_TileHeight = tileH;
  mu8_GridFlags = flags;
  if ((flags & 1) == 0) mu32_Control |= MDF_kControlTypeOwn;
  mo_TileOffsets = std::move(offsets);
  // One entry per tile, indexed by the same row-major number as the offsets. Both vectors must
  // keep the same length.
  mo_TileOverrides.assign(tiles, {});
  mo_TileData = std::move(data);
  // Allocation needs the window and tile sizes, and expansion needs the cells, offsets and data,
  // so this order must stay.
  AllocateWindow();
  ExpandWindow();
  return r.pc_Cursor;
}

// ---- Cells.

u32 GRI::b_GetCell(const MTH_tt_Vector3* p, i32* x, i32* y) const {
  *x = *y = 0;
  if (mu16_GridWidth == 0 || mu16_GridHeight == 0) return 0;
  const MTH_tt_Vector3 o = st_Origin();
  // Handles one axis. With origin 10, 25 cells and size 1, position 12.5 gives cell 2; position 40
  // gives the last cell, 24, and position 5 gives cell 0, both with false.
  auto axis = [this](f32 pos, f32 origin, u32 cells, i32* out) {
    const f32 extent = static_cast<f32>(cells) * mf32_CellSize;
    if (pos >= origin && pos <= origin + extent) {
      *out = static_cast<i32>((pos - origin) / mf32_CellSize);
      return true;
    }
    *out = pos > origin ? static_cast<i32>(cells) - 1 : 0;
    return false;
  };
  // Both axes are worked out before the results are joined, so x and y are both set even when the
  // first one lies outside.
  const bool inX = axis(p->x, o.x, static_cast<u32>(mu16_GridWidth) * mu8_TileWidth, x);
  const bool inY = axis(p->y, o.y, static_cast<u32>(mu16_GridHeight) * mu8_TileHeight, y);
  return inX && inY ? 1 : 0;
}

// Converts in place: with the window at tile 2 of 25 cells, grid cell 60 becomes 10. After a
// result of 0 the coordinates no longer stand for the cell asked about, so callers must test it.
u32 GRI::b_CellToWindow(i32* x, i32* y) const {
  *x -= static_cast<i32>(mu16_WindowX) * mu8_TileWidth;
  *y -= static_cast<i32>(mu16_WindowY) * mu8_TileHeight;
  u32 inside = 1;
  if (*x < 0 || *x >= i32_RowCells()) {
    *x = i32_RowCells() - 1;
    inside = 0;
  }
  if (*y < 0 || *y >= i32_Rows()) {
    *y = i32_Rows() - 1;
    inside = 0;
  }
  return inside;
}

u32 GRI::b_GetWindowCell(const MTH_tt_Vector3* p, i32* x, i32* y) const {
  const u32 inGrid = b_GetCell(p, x, y);
  // Runs even when the position is outside the grid, so that x and y come back as window
  // coordinates in either case.
  const u32 inWindow = b_CellToWindow(x, y);
  return inGrid != 0 && inWindow != 0 ? 1 : 0;
}

u8* GRI::pu8_GetCell(i32 x, i32 y) {
  // The shared byte is cleared at each hand-out, so what one caller writes to it is gone before
  // the next caller reads.
  if (b_InWindow(x, y) == 0) {
    gu8_GriOutside = 0;
    return &gu8_GriOutside;
  }
  return &mo_WindowCells[static_cast<size_t>(y) * static_cast<size_t>(i32_RowCells()) + static_cast<size_t>(x)];
}

GRI_tt_SearchCell* GRI::pt_GetSearchCell(i32 x, i32 y) {
  if (b_InWindow(x, y) == 0) return mo_SearchCells.empty() ? &gst_GriOutsideSearch : &mo_SearchCells[0];
  return &mo_SearchCells[static_cast<size_t>(y) * static_cast<size_t>(i32_RowCells()) + static_cast<size_t>(x)];
}

// A cell outside the window reads as 0 and therefore counts as not blocked.
u32 GRI::b_Blocked(i32 x, i32 y) { return GRI_b_CapacityBlocks(*pu8_GetCell(x, y)); }

// Takes window coordinates and does not check them. With the window at tile 1 of 25 cells and size
// 1, x 3 is grid cell 28, centred at the origin plus 28.5.
MTH_tt_Vector3 GRI::st_CellCentre(i32 x, i32 y) const {
  const MTH_tt_Vector3 o = st_Origin();
  const f32 h = 0.5f * mf32_CellSize;
  const i32 gx = x + static_cast<i32>(mu16_WindowX) * mu8_TileWidth;
  const i32 gy = y + static_cast<i32>(mu16_WindowY) * mu8_TileHeight;
  return {o.x + static_cast<f32>(gx) * mf32_CellSize + h, o.y + static_cast<f32>(gy) * mf32_CellSize + h, o.z};
}

// ---- Capacities and tags.

u32 GRI::u32_CapaGet(const MTH_tt_Vector3* p) {
  i32 x, y;
  if (b_GetWindowCell(p, &x, &y) == 0) return 0;
  // The mask drops the static bit and bit 6, so 0x85 and 0x05 both give 5.
  return *pu8_GetCell(x, y) & GRI_kCellCapacity;
}

void GRI::CapaSet(const MTH_tt_Vector3* p, u32 value) {
  i32 x, y;
  if (b_GetWindowCell(p, &x, &y) == 0) return;
  u8* cell = pu8_GetCell(x, y);
  if ((*cell & GRI_kCellStatic) == 0) *cell = static_cast<u8>(value);
}

void GRI::TagCell(const MTH_tt_Vector3* p, u32 value) {
  i32 x, y;
  if (b_GetWindowCell(p, &x, &y) == 0) return;
  u8* cell = pu8_GetCell(x, y);
  // Static cells keep their data value. Masking off bit 7 stops a tag from turning static, so a
  // later tag can replace it and a value of 0 removes it.
  if ((*cell & GRI_kCellStatic) == 0) *cell = static_cast<u8>(value & 0x7F);
}

// The value replaces the cell's old one and is not summed with it. The result is 1 even when the
// position is outside the window or the cell is static.
u32 GRI::b_CapaAdd(const MTH_tt_Vector3* p, u32 value) {
  GRI_DefaultFilters();
  TagCell(p, value);
  return 1;
}

namespace {

// The step along an axis toward the nearer neighbour: plus when the
// position lies more than half a cell past its cell corner.
f32 f32_GriSide(f32 pos, f32 origin, i32 cell, f32 size) {
  // With size 2 and cell 3 the corner is at 6: position 7.5 gives +2 and 6.5 gives -2. Exactly
  // half way, at 7, gives -2.
  const f32 corner = origin + static_cast<f32>(cell) * size;
  return pos - corner > 0.5f * size ? size : -size;
}

}  // namespace

u32 GRI::b_Tag(const MTH_tt_Vector3* p, u32 shape, u32 value) {
  GRI_DefaultFilters();
  const f32 c = mf32_CellSize;
  if (shape == 0) {
    i32 x, y;
    // Grid cells, not window cells, are needed here, because the side is measured from the grid's
    // origin.
    b_GetCell(p, &x, &y);
    const MTH_tt_Vector3 o = st_Origin();
    const f32 dx = f32_GriSide(p->x, o.x, x, c), dy = f32_GriSide(p->y, o.y, y, c);
    // Tags a 2 x 2 block around the nearest cell corner. At (3.7, 8.2) with size 1 and origin 0
    // these are columns 3 and 4 and rows 8 and 7.
    for (const auto& d : {std::pair<f32, f32>{0, 0}, {dx, 0}, {0, dy}, {dx, dy}}) {
      const MTH_tt_Vector3 q{p->x + d.first, p->y + d.second, p->z};
      TagCell(&q, value);
    }
  } else if (shape == 2) {
    for (i32 j = -1; j <= 1; ++j)
      for (i32 i = -1; i <= 1; ++i) {
        // Each point is shifted by whole cells and looked up anew by TagCell, so neighbours
        // outside the window drop out one by one.
        const MTH_tt_Vector3 q{p->x + static_cast<f32>(i) * c, p->y + static_cast<f32>(j) * c, p->z};
        TagCell(&q, value);
      }
  } else {
    TagCell(p, value);
  }
  return 1;
}

u32 GRI::b_TagVec(const MTH_tt_Vector3* p, u32 shape, u32 value, const MTH_tt_Vector3* direction) {
  GRI_DefaultFilters();
  TagCell(p, value);
  if (shape != 0) return 1;
  i32 x, y;
  b_GetCell(p, &x, &y);
  const MTH_tt_Vector3 o = st_Origin();
  MTH_tt_Vector3 q = *p;
  // The direction picks the axis alone, and its sign plays no part: the side comes from where the
  // position lies in its cell. Equal components choose x.
  if (std::fabs(direction->y) > std::fabs(direction->x))
    q.y += f32_GriSide(p->y, o.y, y, mf32_CellSize);
  else
    q.x += f32_GriSide(p->x, o.x, x, mf32_CellSize);
  TagCell(&q, value);
  return 1;
}

// out4 needs room for four positions. One to four are written, cell centres with z 0, and their
// number is not returned, so entries not written keep what the caller put there.
u32 GRI::b_TagDyn(const MTH_tt_Vector3* p, f32 radius, MTH_tt_Vector3* out4, u32 value) {
  GRI_DefaultFilters();
  i32 x, y;
  b_GetWindowCell(p, &x, &y);
  const MTH_tt_Vector3 centre = st_CellCentre(x, y);
  // reach is how far the position may be from the cell centre before a circle of this radius
  // crosses the edge. With size 1 and radius 0.3 it is 0.2, so an offset of 0.35 in x and 0.1 in y
  // adds just the neighbour in x.
  const f32 h = 0.5f * mf32_CellSize, reach = h - radius;
  const f32 dx = p->x - centre.x, dy = p->y - centre.y;
  const f32 sx = std::fabs(dx) > reach ? (dx > 0 ? mf32_CellSize : -mf32_CellSize) : 0.0f;
  const f32 sy = std::fabs(dy) > reach ? (dy > 0 ? mf32_CellSize : -mf32_CellSize) : 0.0f;
  u32 n = 0;
  auto put = [&](f32 ox, f32 oy) {
    const MTH_tt_Vector3 q{centre.x + ox, centre.y + oy, 0.0f};
    TagCell(&q, value);
    out4[n++] = q;
  };
  put(0, 0);
  if (sx != 0) put(sx, 0);
  if (sy != 0) put(0, sy);
  // The diagonal cell is needed when the circle spills over on both axes.
  if (sx != 0 && sy != 0) put(sx, sy);
  return 1;
}

u32 GRI::b_TagBox(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, u32 value) {
  GRI_DefaultFilters();
  i32 ax, ay, bx, by;
  b_GetCell(a, &ax, &ay);
  b_GetCell(b, &bx, &by);
  // The corners may come in any order. b_GetCell has already pulled corners outside the grid to
  // its edge, so the box is cut to the grid.
  const i32 x0 = std::min(ax, bx), x1 = std::max(ax, bx), y0 = std::min(ay, by), y1 = std::max(ay, by);
  // Refused before any cell is written: 14 x 14 is 196 cells and passes, 10 x 20 is 200 and does
  // not.
  if (static_cast<i64>(x1 - x0 + 1) * (y1 - y0 + 1) > 199) return 0;
  for (i32 y = y0; y <= y1; ++y)
    for (i32 x = x0; x <= x1; ++x) {
      i32 wx = x, wy = y;
      // Cells outside the window must be skipped, because the coordinates handed back for them
      // belong to another cell.
      if (b_CellToWindow(&wx, &wy) == 0) continue;
      u8* cell = pu8_GetCell(wx, wy);
      if ((*cell & GRI_kCellStatic) == 0) *cell = static_cast<u8>(value & 0x7F);
    }
  return 1;
}

// ---- The window.

void GRI::TileBlock(u32 tx, u32 ty, std::vector<u8>* out) const {
  out->clear();
  if (tx >= mu16_GridWidth || ty >= mu16_GridHeight) return;
  const u32 t = ty * mu16_GridWidth + tx;
  // An override replaces the stored block, in the same order as in ExpandTile, so both see the
  // same tile.
  if (!mo_TileOverrides[t].empty()) {
    *out = mo_TileOverrides[t];
    return;
  }
  const u32 offset = mo_TileOffsets[t];
  if (offset == GRI_kNoTile || offset >= mo_TileData.size()) return;
  u32 length = 0;
  if (mo_TileData.size() - offset < 4) return;
  std::memcpy(&length, mo_TileData.data() + offset, 4);
  length = std::min<u32>(length, static_cast<u32>(mo_TileData.size() - offset));
  out->assign(mo_TileData.begin() + offset, mo_TileData.begin() + offset + length);
}

void GRI::ExpandTile(u32 i, u32 j) {
  const u32 stride = static_cast<u32>(i32_RowCells());
  // i and j count tiles inside the window. With three tiles of 25 x 25 per row the stride is 75,
  // and tile (1, 2) starts at 2 * 25 * 75 + 25 = 3775.
  u8* cells = mo_WindowCells.data() + static_cast<size_t>(j) * mu8_TileHeight * stride + i * mu8_TileWidth;
  const u32 tx = mu16_WindowX + i, ty = mu16_WindowY + j;
  const u8* block = nullptr;
  u32 room = 0;
  // The window may reach past the grid's last tile. Such tiles keep a null block and are cleared
  // below, or old cells would show there.
  if (tx < mu16_GridWidth && ty < mu16_GridHeight) {
    const u32 t = ty * mu16_GridWidth + tx;
    if (!mo_TileOverrides[t].empty()) {
      block = mo_TileOverrides[t].data();
      room = static_cast<u32>(mo_TileOverrides[t].size());
    } else if (mo_TileOffsets[t] != GRI_kNoTile && mo_TileOffsets[t] < mo_TileData.size()) {
      block = mo_TileData.data() + mo_TileOffsets[t];
      room = static_cast<u32>(mo_TileData.size() - mo_TileOffsets[t]);
    }
  }
  if (block == nullptr) {
    for (u32 r = 0; r < mu8_TileHeight; ++r) std::memset(cells + r * stride, 0, mu8_TileWidth);
    return;
  }
  // Blocks were checked at load or made by the encoder; a failure clears.
  GRI_b_DecodeTile(block, room, cells, stride, mu8_TileWidth, mu8_TileHeight);
}

void GRI::ExpandWindow() {
  if (mo_WindowCells.empty()) return;
  for (u32 j = 0; j < mu16_WindowHeight; ++j)
    for (u32 i = 0; i < mu16_WindowWidth; ++i) ExpandTile(i, j);
}

void GRI::CenterOn(i32 x, i32 y) {
  if (mo_WindowCells.empty()) return;
  // Finds the window's first tile on one axis. Cell 130 with tiles of 25, a window of 3 and a grid
  // of 10 gives 5 - 1 = 4, so tiles 4 to 6 are shown. The result is held within the grid's tiles.
  auto place = [](i32 cell, u32 tile, u32 window, u32 grid) {
    const i32 at = cell / static_cast<i32>(tile) - static_cast<i32>(window / 2);
    return static_cast<u16>(std::max(0, std::min(at, static_cast<i32>(grid) - 1)));
  };
  const u16 nx = place(x, mu8_TileWidth, mu16_WindowWidth, mu16_GridWidth);
  const u16 ny = place(y, mu8_TileHeight, mu16_WindowHeight, mu16_GridHeight);
  // A window that stays in place is not expanded again, so its tags survive.
  if (nx == mu16_WindowX && ny == mu16_WindowY) return;
  const u32 stride = static_cast<u32>(i32_RowCells());
  // One buffer, sized for the worst case of a separate run for every cell, serves all tiles in
  // turn.
  std::vector<u8> scratch(GRI_u32_EncodeBound(static_cast<u32>(mu8_TileWidth) * mu8_TileHeight));
  for (u32 j = 0; j < mu16_WindowHeight; ++j)
    for (u32 i = 0; i < mu16_WindowWidth; ++i) {
      const u32 tx = mu16_WindowX + i, ty = mu16_WindowY + j;
      if (tx >= mu16_GridWidth || ty >= mu16_GridHeight) continue;
      std::vector<u8>& keep = mo_TileOverrides[ty * mu16_GridWidth + tx];
      // Tiles that leave the window end up without an override and are read from the stored data
      // when they come back.
      keep.clear();
      if (tx < nx || tx >= static_cast<u32>(nx) + mu16_WindowWidth || ty < ny ||
          ty >= static_cast<u32>(ny) + mu16_WindowHeight)
        continue;
      u8* cells = mo_WindowCells.data() + static_cast<size_t>(j) * mu8_TileHeight * stride + i * mu8_TileWidth;
      for (u32 r = 0; r < mu8_TileHeight; ++r)
        for (u32 c = 0; c < mu8_TileWidth; ++c) cells[r * stride + c] = u8_GriStoredValue(cells[r * stride + c]);
      // Static values of a tile that stays in view are carried over in encoded form, while tags
      // are dropped.
      const u32 length = GRI_u32_EncodeTile(cells, stride, mu8_TileWidth, mu8_TileHeight, scratch.data());
      if (length != 0) keep.assign(scratch.begin(), scratch.begin() + length);
    }
  // The loop above finds tiles by the old window position, so the position may change only after
  // every kept tile is encoded.
  mu16_WindowX = nx;
  mu16_WindowY = ny;
  ExpandWindow();
  const MTH_tt_Vector3 o = st_Origin();
  mf32_WindowOriginX = o.x + static_cast<f32>(mu8_TileWidth * nx) * mf32_CellSize;
  mf32_WindowOriginY = o.y + static_cast<f32>(mu8_TileHeight * ny) * mf32_CellSize;
}

// ---- Best grid.

GRI* GRI_po_GetBestGrid(const MTH_tt_Vector3* p) {
  GRI* best = nullptr;
  f32 bestH = 0.0f, bestR = 0.0f;
  for (GRI* g = gpo_GriHead; g != nullptr; g = g->mpo_Next) {
    if ((g->mu32_Control & MDF_kControlApply) == 0) continue;
    i32 x, y;
    if (g->b_GetCell(p, &x, &y) == 0) continue;
    const MTH_tt_Vector3 o = g->st_Origin();
    const f32 ex = static_cast<f32>(g->mu16_GridWidth * g->mu8_TileWidth) * g->mf32_CellSize;
    const f32 ey = static_cast<f32>(g->mu16_GridHeight * g->mu8_TileHeight) * g->mf32_CellSize;
    const f32 h = std::fabs(p->z - o.z);
    const f32 dx = p->x - (o.x + ex), dy = p->y - (o.y + ey);
    // Both distances stay squared, which saves the roots and does not change which is smaller.
    // Dividing by the squared half diagonal makes grids of different size comparable, and it is
    // not 0 because b_GetCell refuses a grid without tiles.
    const f32 r = (dx * dx + dy * dy) / (0.25f * (ex * ex + ey * ey));
    // Heights less than 0.01 apart count as equal, so 2.000 against 2.005 is settled by r. If that
    // ties too, the grid earlier in the chain stays.
    const bool better = best == nullptr || (std::fabs(h - bestH) >= 0.01f ? h < bestH : r < bestR);
    if (!better) continue;
    best = g;
    bestH = h;
    bestR = r;
  }
  return best;
}
