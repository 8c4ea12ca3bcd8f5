// ".gri" grid records: the common modifier header, the grid's sizes and
// window, the tile offsets and the tile blocks, run-length encoded by the
// runtime's own tile encoder. The cells are given as the expanded window
// shows them: a static cell carries bit 7 (0x85 is a static cell of mark
// 5); cells without bit 7 are not stored.
#pragma once

#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace navtool {

struct Grid {
  uint32_t control = 0xF;
  uint16_t version = 1;  // data version in the header; 0 stores no grid flags
  rec::Vec3 origin = {0, 0, 0};
  float windowOriginX = 0.0f, windowOriginY = 0.0f;
  float cellSize = 1.0f;
  uint16_t gridWidth = 1, gridHeight = 1;  // in tiles
  uint16_t windowWidth = 1, windowHeight = 1;
  uint16_t windowX = 0, windowY = 0;
  uint8_t tileWidth = 25, tileHeight = 25;
  uint8_t flags = 1;
  // gridWidth x tileWidth cells per row, gridHeight x tileHeight rows.
  std::vector<uint8_t> cells;

  uint32_t RowCells() const { return static_cast<uint32_t>(gridWidth) * tileWidth; }
  uint32_t Rows() const { return static_cast<uint32_t>(gridHeight) * tileHeight; }
  // Sizes the cells to the grid, all 0.
  void Clear() { cells.assign(static_cast<size_t>(RowCells()) * Rows(), 0); }
  uint8_t& At(uint32_t x, uint32_t y) { return cells[static_cast<size_t>(y) * RowCells() + x]; }
};

// The tile offsets (-1 for an empty tile) and the tile data of the grid's
// cells.
void EncodeTiles(const Grid& g, std::vector<uint32_t>* offsets, std::vector<uint8_t>* data);
// The record, header included.
void WriteGri(rec::Writer& w, const Grid& g);
std::vector<uint8_t> GriBytes(const Grid& g);

}  // namespace navtool
