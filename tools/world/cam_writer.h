// Writer of the camera modifier's record (".cam"): the common modifier
// header (short form: u32 control, u16 data version, u16 engine type 61),
// then u32 camera flags (bit 0 perspective), f32 field of vision, f32 iso
// zoom and u32 extra word (see modifiers/scene/cam_camera.h).
#pragma once

#include <cstdint>

#include "records/record_writer.h"

namespace wtool {

constexpr uint16_t kCamEngineType = 61;

struct CamValues {
  uint32_t control = 0xF;
  uint16_t version = 0;
  uint32_t flags = 1;
  float fieldOfVision = 1.2f;
  float isoZoom = 1.0f;
  uint32_t extra = 0;
};

void WriteCam(rec::Writer& w, const CamValues& v);

}  // namespace wtool
