// Writer of the light chunk the engine's lights read: unversioned chunks
// (version 0: the kind in the header's low byte) and versioned chunks (the
// header 0x56000000 | version, 1 to 17, then the kind byte), each with the
// fields its version stores and the kind's parameters as that version
// stores them. Fields a version does not store are left out.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace rec {

struct LightRecord {
  using Vec3 = std::array<float, 3>;
  uint32_t version = 17;
  uint8_t kind = 0;
  uint8_t role = 0;
  uint8_t channels = 1;
  uint8_t noSectorRegistration = 1;
  uint8_t fourth = 255;
  uint32_t flags = 0x21;
  uint32_t colour = 0x00FFFFFF;
  float intensity = 1.0f;
  uint32_t curveKey = 0;        // version 17
  uint16_t oldFlags = 0;        // versions 3 to 7
  uint32_t renderMask = 0;      // version 11 and later
  // Omni, direct attenuated, spot, sphere environment, six-direction
  // attenuated.
  float nearRadius = 0.0f;
  float range = 0.0f;
  // Spot.
  float innerAngle = 0.0f;
  float outerAngle = 0.0f;
  // Spot (version 9 on) and box directional (version 10 on).
  std::array<float, 3> three = {1.0f, 1.0f, 1.0f};
  // Box directional and box environment; the sphere environment's vector.
  Vec3 vector = {};
  Vec3 halfExtents = {};
  // Environment lights.
  float value1 = 0.0f;
  std::array<float, 4> four = {};  // version 6 on
  Vec3 vector2 = {};               // box environment
  float value2 = 0.0f;
  uint32_t word = 0;
  // Sun.
  std::array<float, 2> sunValues = {};
  uint8_t sunByte1 = 255, sunByte2 = 4;  // version 4 on
  Vec3 boxMin = {-10, -10, -10}, boxMax = {10, 10, 10};  // version 5 on (also depth darkening and modifier outer box)
  float sunValue = 7.0f;                                  // version 12 on
  std::array<float, 30> sunGroups = {};                  // version 15 on
  // Depth darkening (mode and box from version 14) and light modifier.
  uint32_t mode = 0;
  float radius = 1.0f;  // depth darkening's radius, the modifier's outer radius
  float topOffset = 0.0f, bottomOffset = 0.0f;
  uint32_t withInner = 0;
  float innerRadius = 1.0f;
  Vec3 innerMin = {}, innerMax = {};
  uint8_t modifierChannels = 1, modifierFlags = 15;
  // Six-direction lights.
  std::array<uint32_t, 6> colours = {};
};

class LightChunkWriter {
 public:
  // The chunk; empty for a version above 17.
  static std::vector<uint8_t> Write(const LightRecord& light);
};

}  // namespace rec
