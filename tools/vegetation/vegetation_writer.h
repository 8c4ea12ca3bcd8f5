// Writer of the vegetation chunk, in the form the vegetation modifier's
// record of version V holds it: unit records of any version (c0 to c8 and
// later), generator records of versions a0 to a2, eight generator records
// below V = 12, the view index from V = 16.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace rec {

struct VegetationUnit {
  uint32_t version = 9;
  uint32_t geometryKey = 0;
  uint32_t flags = 0x70000;
  float sizeVariation = 0.0f;
  float rotationRange = 0.0f;   // version > 4
  float rotationRange2 = 0.0f;  // version > 4
  float size = 1.0f;
  float baseOffset = 0.0f;
  std::array<uint16_t, 4> subMaterials{};
  uint32_t colour = 0;
  std::array<float, 4> heights{1.0f, 1.0f, 1.0f, 1.0f};  // version >= 1
  uint32_t rliKey = 0;                                    // version > 2
  // Version > 3, in stored order: crossed offsets 0 and 1, offsets 2 and 3,
  // crossed scales 0 and 1, spreads 0 and 1, second spreads 0 and 1.
  std::array<float, 10> shapes{0, 0, 0, 0, 1, 1, 0, 0, 1, 1};
  float part2Value = 0.0f;     // version > 5
  float part3Rotation = 0.0f;  // version > 6
  float part3Value = 0.0f;     // version > 6
};

struct VegetationGenerator {
  uint32_t version = 2;
  uint32_t mode = 1;
  uint32_t options = 0;
  std::array<uint8_t, 4> selectors{};  // alpha, channel 0, 1, 2
  uint32_t maskKey = 0;
  float density = 1.0f;
  uint32_t colour1Key = 0;  // version >= 1
  uint32_t colour2Key = 0;  // version > 1
};

struct VegetationRecord {
  uint32_t materialKey = 0;
  std::vector<VegetationUnit> units;
  uint8_t sortLayer = 3;
  uint8_t viewIndex = 0;  // V > 15
  uint32_t drawMask = 0xC42F1;
  uint8_t lightChannels = 1;
  float flutterFrequency = 2.0f;
  float flutterAmplitude = 0.1f;
  std::array<float, 3> windDirection{};
  float windFrequency = 0.0f;
  float windAmplitude = 0.0f;
  uint32_t zoneGroup = 0xFFFFFFFF;
  uint32_t zoneInclude = 0xFFFFFFFF;
  uint32_t zoneExclude = 0;
  uint32_t rootKey = 0;
  // One per unit; below V = 12 exactly eight are written (missing ones as
  // default records, surplus ones dropped).
  std::vector<VegetationGenerator> generators;
  float windDistance = 0.0f;
  float visibleDistance = 0.0f;
  float fadeLength = 0.0f;
  float sinkDepth = 0.0f;
  float nearLimit = 100000.0f;
  float middleLimit = 200000.0f;
  uint32_t owner = 0xFFFFFFFF;
};

class VegetationWriter {
 public:
  static std::vector<uint8_t> Write(const VegetationRecord& record, uint32_t V);
};

}  // namespace rec
