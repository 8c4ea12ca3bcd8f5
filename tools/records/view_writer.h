// Engine view records, for fixtures: the stored form that the engine's view
// loader reads, versions 1 to 5 (a later version is written the same way so
// that the loader's refusal can be seen).
//
// Little-endian: u32 version; before version 5 a 144-byte transform (read
// mode 1); the camera matrix (16 f32, row by row); f32 iso zoom; f32 field of
// view; version 1: 4 f32; u32 flags; u32 draw mask; before version 5 two 4x4
// matrices (read mode 1); version 1: three more 4x4 matrices and 4 u32 (read
// mode 1). A version-5 view takes 84 bytes.
#pragma once

#include <cstdint>

#include "records/record_writer.h"

namespace rec {

constexpr size_t kViewVersion5Size = 84;

struct ViewValues {
  Mat44 matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  float isoZoom = 2.5f;
  float fieldOfVision = 0.9f;
  uint32_t flags = 0x800;
  uint32_t drawMask = 0x12;
};

void WriteView(Writer& w, uint32_t version, const ViewValues& view);

}  // namespace rec
