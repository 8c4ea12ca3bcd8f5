// The sound prefetch record (".sdp", engine type 57) as the engine reads it:
// the common modifier header, then u32 file table key, u32 listener
// (0xFFFFFFFF none, 100 to 199 a microphone, else an object key), f32 request
// distance, f32 release distance.
#pragma once

#include <cstdint>

#include "records/record_writer.h"

namespace sndw {

struct SdpValues {
  uint32_t control = 0xF;
  uint16_t version = 1;
  uint32_t tableKey = 0;
  uint32_t listener = 0xFFFFFFFFu;
  float requestDistance = 0.0f;
  float releaseDistance = 0.0f;
};

void WriteSdp(rec::Writer& w, const SdpValues& v);

}  // namespace sndw
