// Writers of the particle data (little-endian, typed-reader mode 2): keyframe
// curves, the particle-model resource (versions 0 to 16, every version gate,
// the old spawn-shape and orientation codes as they are given) and the
// particle modifier record ".par" (data versions below 42, the legacy 42 to
// 49 with its embedded model and legacy phase headers, 50, and 51 and later
// with emitter presence words). Each writer puts the fields down in their
// stored order from the record tables; nothing is converted.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace effects {

// A stored keyframe curve: version, ranges, keys of five words (the kind
// word as a u32), flags (version 3 and later), colours (version 4 and later
// with the colour flag).
struct Curve {
  uint32_t version = 4;
  float minX = 0, minY = 0, maxX = 1, maxY = 1;
  std::vector<std::array<float, 4>> keys;  // x, y, p, q
  std::vector<uint32_t> kinds;             // one per key
  uint32_t flags = 0;
  std::vector<uint32_t> colors;  // one per key
};
void WriteCurve(rec::Writer& w, const Curve& curve);

// A stored box: min, max, centre and one ignored word.
struct Box {
  rec::Vec3 min = {-1, -1, -1}, max = {1, 1, 1}, centre = {0, 0, 0};
};
void WriteBox(rec::Writer& w, const Box& box);

struct Phase {
  uint16_t subMaterial = 0, flags = 0;
  float lifeMin = 0.8f, lifeMax = 1.0f;
  std::array<uint32_t, 8> colorMin{}, colorMax{};
  rec::Vec3 sizeMin = {0.2f, 0.2f, 0.2f}, sizeMax = {0.3f, 0.3f, 0.3f};  // Z from version 4
  std::array<uint32_t, 22> curveKeys{};  // by slot; slot 7 from version 5
  std::array<uint32_t, 4> extraCurveKeys{};
  // Animation mode, tiles X and Y, starts X and Y, parameters A and B, flags.
  std::array<uint16_t, 8> uv{};
  uint16_t paramC = 0, paramD = 0;
  uint16_t posCurveAxis = 0;  // version 14 and later
};

struct Constraint {
  uint32_t kind = 0;
  std::array<uint32_t, 16> params{};
};

// The particle-model resource; fields a version does not store are not
// written.
struct Model {
  uint32_t version = 16;
  uint32_t flags = 0;
  Box box;
  uint32_t maxParticles = 100;
  float rate = 100.0f, preWarm = 0, autoStopTime = 0;
  uint32_t burst = 0;
  float autoStopLoop = 0;      // version 2 and later
  uint32_t autoStopCount = 0;  // versions 0 and 1
  float emitDelay = 0;         // version 3 and later
  uint32_t trailColorFromParticle = 0, trailAlphaFromParticle = 0, trailEndColor = 0;  // version 12
  uint32_t inheritUV = 0;                                                              // version 4
  float tileRate = 0.5f;
  float speedMin = 1, speedMax = 1, spreadA = 0, spreadB = 0;
  std::array<float, 6> rotSpeed{};  // min X, max X, then Y and Z from version 4
  float angleMin = 0, angleMax = 0;
  std::array<float, 6> speedAxis = {1, 0, 0, 0, 0, 0};  // version 9 and later
  rec::Vec3 accelAxis{}, accelAxisSpread{};
  float accelScale = 0, accelScaleSpread = 0, gravity = 0, gravitySpread = 0, trailEndWidth = 0.5f;
  uint32_t spawnPointCount = 0;
  float innerSize = 0;
  rec::Vec3 accelMin{}, accelMax{};
  float constraintA = 1, constraintB = 1;
  uint8_t spawnShapeCode = 0, speedMode = 1, orientation = 0;
  uint8_t type = 0;  // version 5 and later
  uint32_t geomDrawFlags = 0x010C4271;
  uint8_t trailUVTiled = 0;  // version 2
  float rotationRadius = 0;
  rec::Vec3 spritePivot{};  // Z from version 2
  float cameraOffset = 0;   // version 13
  float followFactor = 1;
  float lodNear = 10, lodFar = 30;  // version 6
  uint32_t lodMinPercent = 50;
  uint32_t metaGridSize = 32;
  float metaA = 100, metaB = 0;
  uint32_t trailMode = 0, trailLength = 2;
  float trailSpacing = 0;
  uint16_t trailWidthMode = 0, trailColorMode = 0, trailAlphaMode = 0;  // alpha from version 12
  float cramp[3] = {0.7f, 1.0f, 1.0f};
  float trailUVLength = 0.1f;  // version 2
  uint32_t trailReserved = 0;
  float trailMaxLength = 0;  // version 16
  uint32_t trailClampLength = 0;
  uint32_t emitVisualKey = 0, emitVisualParam = 0, materialKey = 0, geomVisualKey = 0;
  std::array<uint32_t, 12> curveKeys{};  // in the stored order
  std::array<uint32_t, 4> transferCondition{}, transferTarget{};
  uint32_t transferMode = 0;
  std::array<uint8_t, 4> transferSub{};  // version 1
  // The spawn volume, written by the shape the code stands for: a point, a
  // box, a sphere (radius, centre), a cylinder (radius, height, centre).
  rec::Vec3 point{};
  Box volumeBox;
  float radius = 1, height = 2;
  rec::Vec3 centre{};
  std::array<Constraint, 8> constraints{};
  // Version 10.
  uint32_t emitLoopMode = 0;
  float emitDuration = 0, emitPause = 0;
  uint32_t emitParam = 0;
  uint8_t contactTransfer = 6;
  rec::Vec3 speedSnap{};
  float rotSpeedSnap = 0;
  rec::Vec3 contactFriction = {1, 1, 1};
  float contactRotFriction = 1, contactParam = 0;
  // Version 7.
  uint32_t textureKey = 0, spriteMode = 1, spriteParam = 0;
  float spriteParamF = 0.5f;
  // Version 11.
  uint32_t finalColor = 0;
  rec::Vec3 finalSize{};
  // Version 8.
  uint32_t tileBlend = 0, tileRandomStart = 0;
  uint8_t tileLayout = 0, tilePlayMode = 0;
  uint16_t tilesX = 1, tilesY = 1;
  // The stored phase count (the phases' number unless set).
  int64_t phaseCount = -1;
  std::vector<Phase> phases;
  uint8_t geomParam = 1;  // version 15
};
void WriteModel(rec::Writer& w, const Model& model);
// The spawn-shape kind the stored code stands for (the old-code table).
uint32_t ShapeOfCode(uint8_t code);

// The emitter record of ".par" data versions 51 and later.
struct Emitter {
  uint32_t version = 3;
  uint32_t flags = 7;
  uint8_t id = 1;                         // version 2
  rec::Mat44 scaled = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // version 1: the matrix
  rec::Mat44 rotation = scaled;
  rec::Vec3 translation{};
  uint32_t matrixFlags = 0;
  uint8_t renderByte1 = 0, renderByte2 = 0;  // versions below 3
  uint32_t drawWord = 0;
  uint32_t rayCastKey = 0;
  uint32_t modelKey = 0;
};

// The legacy phase header that versions 42 to 49 put before each phase.
struct LegacyPhaseHeader {
  bool magic = false;  // 0xC0DEC0DE and the two words after it
  uint32_t headerVersion = 0;
};

struct Par {
  uint32_t control = 0xF;
  uint16_t version = 56;
  uint16_t id = 0;  // long header form when not 0
  // Version 50, and 52 and later.
  uint8_t renderByte1 = 0, renderByte2 = 0, renderByte3 = 0;
  uint32_t drawWord = 0;
  uint32_t rayCastKey = 0;  // version 50 and the legacy record
  uint32_t modelKey = 0;    // version 50
  // Versions 51 and later: one entry per table entry, absent ones null.
  std::vector<std::vector<Emitter>> emitters;  // each either empty or holding one emitter
  uint32_t tint = 0xFFFFFFFF;
  float objectScale = 1;
  uint32_t fast = 1, applyWhenDrawn = 0;
  // Versions 42 to 49: the embedded model (its version is not written; the
  // fields follow the legacy order) and a header per phase.
  Model legacy;
  std::vector<LegacyPhaseHeader> legacyHeaders;
};
// The common modifier header, then the record of the version's layout.
void WritePar(rec::Writer& w, const Par& par);

}  // namespace effects
