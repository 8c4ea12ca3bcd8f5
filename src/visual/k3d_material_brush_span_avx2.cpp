// The brush span loop eight texels a step: this file alone is built for
// AVX2, and the stroke calls it only where the processor has AVX2.

#include "visual/k3d_material_brush_span_lanes.h"

void K3D_BrushPaintSpanAvx2(const K3D_BrushSpan& span) { PaintLanes<Avx2Lanes>(span); }
