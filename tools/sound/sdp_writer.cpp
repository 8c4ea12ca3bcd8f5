/*
 * Appends one prefetch record: common header with type 57, then values.
 */
#include "sound/sdp_writer.h"

namespace sndw {

void WriteSdp(rec::Writer& w, const SdpValues& v) {
  w.U32(v.control).U16(v.version).U16(57);
  w.U32(v.tableKey).U32(v.listener).F32(v.requestDistance).F32(v.releaseDistance);
}

}  // namespace sndw
