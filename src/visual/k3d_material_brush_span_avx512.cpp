// The brush span loop sixteen texels a step: this file alone is built for
// AVX-512, and the stroke calls it only where the processor has it.

#include "visual/k3d_material_brush_span_lanes.h"

void K3D_BrushPaintSpanAvx512(const K3D_BrushSpan& span) { PaintLanes<Avx512Lanes>(span); }
