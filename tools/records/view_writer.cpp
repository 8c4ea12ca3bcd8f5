// Engine view records (see view_writer.h).

#include "records/view_writer.h"

namespace rec {

namespace {

// Filler for the parts the loader drops.
constexpr Mat44 kDropped = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

}  // namespace

void WriteView(Writer& w, uint32_t version, const ViewValues& view) {
  w.U32(version);
  if (version < 5) w.TrMatrix(kDropped, kDropped, {9, 9, 9}, 0, kModeNotIn23);
  w.Matrix44(view.matrix).F32(view.isoZoom).F32(view.fieldOfVision);
  if (version == 1)
    for (int i = 0; i < 4; ++i) w.F32(9.0f);
  w.U32(view.flags).U32(view.drawMask);
  if (version < 5) w.Matrix44(kDropped, kModeNotIn23).Matrix44(kDropped, kModeNotIn23);
  if (version == 1) {
    for (int i = 0; i < 3; ++i) w.Matrix44(kDropped, kModeNotIn23);
    for (int i = 0; i < 4; ++i) w.U32(9, kModeNotIn23);
  }
}

}  // namespace rec
