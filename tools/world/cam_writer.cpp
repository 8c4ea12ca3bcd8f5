/*
 * Writes CamValues in record order, with the engine type fixed at kCamEngineType.
 */
#include "world/cam_writer.h"

namespace wtool {

void WriteCam(rec::Writer& w, const CamValues& v) {
  w.U32(v.control).U16(v.version).U16(kCamEngineType);
  w.U32(v.flags).F32(v.fieldOfVision).F32(v.isoZoom).U32(v.extra);
}

}  // namespace wtool
