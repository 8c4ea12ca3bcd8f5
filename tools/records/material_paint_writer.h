// Writers of the stored data of the paint and brush material kinds (the
// kind data that follows the template's class name in a sub-material).
//
// Paint: u32 version (1), u32 render mask.
// Brush: u32 version (1 or 2); version 1 a u32 layer word (read only when
// above 2), then the multi-texture data (WriteMultiTex).
#pragma once

#include <cstdint>

#include "records/material_kind_writer.h"
#include "records/record_writer.h"

namespace rec {

struct PaintRecord {
  uint32_t version = 1;
  uint32_t renderMask = 0x8;
};

void WritePaint(Writer& w, const PaintRecord& p);

struct BrushRecord {
  uint32_t version = 2;
  uint32_t layerWord = 3;  // version 1 only
  MultiTexRecord body;
};

void WriteBrush(Writer& w, const BrushRecord& b);

}  // namespace rec
