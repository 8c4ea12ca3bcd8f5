/*
 * Appends paint and brush kind data to the caller's Writer, a brush ending with WriteMultiTex's
 * output.
 */
#include "records/material_paint_writer.h"

namespace rec {

void WritePaint(Writer& w, const PaintRecord& p) { w.U32(p.version).U32(p.renderMask); }

void WriteBrush(Writer& w, const BrushRecord& b) {
  w.U32(b.version);
  if (b.version == 1) w.U32(b.layerWord);
  WriteMultiTex(w, b.body);
}

}  // namespace rec
