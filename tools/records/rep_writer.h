// Replication modifier records, for fixtures: the stored form that the
// replication modifier's loader reads, versions 1 to 8 (and records cut
// short, to see the loader's refusal).
//
// Little-endian, after the modifier header (u32 control word, u16 version,
// u16 engine type 45): v >= 1 u32 approval; v >= 2 u32 copies only; v >= 3
// u8 update period; 4 <= v <= 6 f32 position tolerance constant, linear,
// quadratic, maximum, then the sight tolerance likewise; 5 <= v <= 6 u32
// position and sight convergence, f32 position and sight tracking angle
// thresholds, f32 position and sight convergence angle thresholds, u32
// position minimum and maximum convergence delay, u32 sight minimum and
// maximum; v >= 8 i32 sector.
#pragma once

#include <array>
#include <cstdint>

#include "records/record_writer.h"

namespace rec {

constexpr uint16_t kRepEngineType = 45;

struct RepValues {
  uint32_t control = 0x55000F;  // the three loaded option bits and the common bits
  uint32_t approval = 1;
  uint32_t copiesOnly = 0;
  uint8_t updatePeriod = 3;
  std::array<float, 4> positionTolerance = {0.5f, 0.01f, 0.0f, 4.0f};
  std::array<float, 4> sightTolerance = {0.05f, 0.0f, 0.0f, -1.0f};
  uint32_t positionConvergence = 0;
  uint32_t sightConvergence = 1;
  float positionTrackingAngle = 2.0f;
  float sightTrackingAngle = 3.0f;
  float positionConvergenceAngle = 10.0f;
  float sightConvergenceAngle = 20.0f;
  uint32_t positionConvergenceMin = 100;
  uint32_t positionConvergenceMax = 500;
  uint32_t sightConvergenceMin = 120;
  uint32_t sightConvergenceMax = 600;
  int32_t sector = 7;
};

// The whole record of a version; cut: the number of bytes dropped from its
// end (0: whole).
std::vector<uint8_t> RepRecord(uint16_t version, const RepValues& values, size_t cut = 0);

}  // namespace rec
