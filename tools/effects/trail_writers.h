// Writer of the trail generator's record ".trg" (little-endian, typed-reader
// mode 2): data versions 2 to 12 and modes 1 to 4, every version gate of the
// stored table; the mode is written 0-based below version 3. Fields a
// version does not store are not written; nothing is converted.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace effects {

struct TrailProfilePoint {
  rec::Vec3 position{}, velocity{}, velocityJitter{}, positionJitter{}, acceleration{};
  float floor = -1000.0f;
  uint32_t colour = 0xFFFFFFFF, extra = 0xFFFFFFFF;
};

struct TrailProfileSegment {
  uint32_t first = 0, second = 1;
  float u0 = 0.0f, u1 = 1.0f;
};

struct TrailRibbon {
  uint32_t bone = 0;
  float length = 1.0f;
  rec::Vec3 offset{}, direction = {1, 0, 0};  // version 9 and later
};

struct Trail {
  uint16_t version = 12;
  uint32_t control = 0xF;
  uint32_t mode = 1;  // 1 to 4 (written as mode - 1 below version 3)
  uint16_t materialIndex = 0;
  uint8_t sortLayer = 3;
  uint8_t viewIndex = 0;         // version 12
  uint32_t drawMask = 0xC4271;   // version 7
  // Mode 1.
  uint32_t rectCapacity = 16;
  float rectWidth = 0.2f, rectHeight = 0.2f;
  uint32_t rectFlags = 0;  // version 3
  float rectFade = 0.5f, rectLife = 60.0f;
  uint32_t rectColour = 0xFFFFFFFF;  // fade, life and colour: version 6
  // Mode 2.
  uint32_t skidCapacity = 32;
  float skidTextureLength = 1.0f, skidMinDistance = 0.5f, skidWidth = 0.15f;
  uint32_t skidFlags = 0;        // version 3
  uint32_t skidTextureMode = 0;  // version 4
  uint32_t alphaCurveKey = 0;    // version 5
  uint32_t skidColour = 0xFFFFFFFF;  // version 6
  uint32_t widthCurveKey = 0;    // version 11
  // Mode 3 (version 10 and later).
  uint32_t hasProfile = 1;
  uint32_t kind = 1;
  rec::Vec3 damping = {0.2f, 0.2f, 0.0f};
  float gravity = -95.0f, minSpacing = 1.0f;
  rec::Vec3 normal = {0, 0, 1};
  std::array<float, 4> rotation = {0, 1, 0, 0};
  rec::Vec3 frameX = {1, 0, 0}, frameY = {0, 1, 0}, frameZ = {0, 0, 1}, frameOrigin{};
  uint16_t vSteps = 4;
  uint32_t follow = 0, computeNormals = 0, perSegment = 0;
  uint32_t slices = 10;
  std::vector<TrailProfilePoint> points;
  std::vector<TrailProfileSegment> segments;
  // Mode 4 (version 8 and later).
  uint32_t ribbonFlags = 0;
  float period = 0.0005f;
  uint32_t exponent = 3, widthMode = 0, ribbonColour = 0xFFFFFFFF;
  std::vector<TrailRibbon> ribbons;
  // Box and material.
  rec::Vec3 boxMin = {-1, -1, -1}, boxMax = {1, 1, 1}, boxCentre{};
  uint32_t materialKey = 0;
};

void WriteTrail(rec::Writer& w, const Trail& trail);

}  // namespace effects
