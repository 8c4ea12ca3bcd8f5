/*
 * Serialises a navigation grid into a .gri record. GriBytes owns the writer and WriteGri fills it:
 * header, origin and sizes, then the result of EncodeTiles, which turns the cells into one offset
 * per tile and a shared run of encoded blocks.
 */
#include "navigation/gri_writer.h"

#include "anim/anim_writers.h"
#include "modifiers/navigation/gri_grid.h"

namespace navtool {

void EncodeTiles(const Grid& g, std::vector<uint32_t>* offsets, std::vector<uint8_t>* data) {
  offsets->clear();
  data->clear();
  std::vector<uint8_t> block(GRI_u32_EncodeBound(static_cast<uint32_t>(g.tileWidth) * g.tileHeight));
  for (uint32_t ty = 0; ty < g.gridHeight; ++ty)
    for (uint32_t tx = 0; tx < g.gridWidth; ++tx) {
      // A tile's rows lie RowCells apart. In a grid 2 tiles wide with 25 x 25 tiles, tile (1, 1)
      // starts at cell 1 * 25 * 50 + 25 = 1275.
      const uint8_t* first = g.cells.data() + static_cast<size_t>(ty) * g.tileHeight * g.RowCells() + tx * g.tileWidth;
      const uint32_t length = GRI_u32_EncodeTile(first, g.RowCells(), g.tileWidth, g.tileHeight, block.data());
      if (length == 0) {
        offsets->push_back(GRI_kNoTile);
        continue;
      }
      // Taken before the block is appended, so it is the block's start within the tile data.
      offsets->push_back(static_cast<uint32_t>(data->size()));
      data->insert(data->end(), block.begin(), block.begin() + length);
    }
}

void WriteGri(rec::Writer& w, const Grid& g) {
  animtool::WriteModifierHeader(w, g.control, g.version, GRI::kEngineType);
  w.Vector3(g.origin).F32(g.windowOriginX).F32(g.windowOriginY).F32(g.cellSize);
  w.U16(g.gridWidth).U16(g.gridHeight).U16(g.windowWidth).U16(g.windowHeight).U16(g.windowX).U16(g.windowY);
  w.U8(g.tileWidth).U8(g.tileHeight);
  if (g.version >= 1) w.U8(g.flags);
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> data;
  EncodeTiles(g, &offsets, &data);
  w.U32Array(offsets).U32(static_cast<uint32_t>(data.size())).Bytes(data);
}

std::vector<uint8_t> GriBytes(const Grid& g) {
  rec::Writer w;
  WriteGri(w, g);
  return w.take();
}

}  // namespace navtool
