/*
 * Writes curves, particle models and the particle modifier record as streams of fields whose
 * presence depends on a version. The modifier record begins with the shared modifier header and
 * then branches on its data version: nothing more, a legacy record with the model inline, a short
 * fixed record, or a table of emitters. The model resource and the legacy record share the helpers
 * for the spawn volume, the constraints and the first part of a phase, but order their other
 * fields separately. Fields carry no tags, so a field moved or gated wrongly shifts everything
 * after it.
 */
#include "effects/particle_writers.h"

#include "anim/anim_writers.h"

namespace effects {

namespace {

constexpr uint16_t kParType = 10;

void WriteSphere(rec::Writer& w, float radius, const rec::Vec3& centre) {
  w.F32(radius).Vector3(centre).U32(0, rec::kModeNotIn23);
}

void WriteCylinder(rec::Writer& w, float radius, float height, const rec::Vec3& centre) {
  w.F32(radius).F32(height).Vector3(centre).U32(0, rec::kModeNotIn23);
}

// The raw code is stored elsewhere in the record, and its translated shape decides how many bytes
// follow here. Codes 5 to 8 and 11 store a sphere, code 9 a cylinder, and code 10 maps to shape 6,
// which stores nothing.
void WriteVolume(rec::Writer& w, const Model& m) {
  switch (ShapeOfCode(m.spawnShapeCode)) {
    case 0: w.Vector3(m.point); break;
    case 1: WriteBox(w, m.volumeBox); break;
    case 2:
    case 3:
    case 4: WriteSphere(w, m.radius, m.centre); break;
    case 5: WriteCylinder(w, m.radius, m.height, m.centre); break;
    default: break;
  }
}

// No count is stored: the array's 8 entries are written even when unused, each as a kind and 16
// parameters, 136 words in total.
void WriteConstraints(rec::Writer& w, const Model& m) {
  for (const Constraint& k : m.constraints) {
    w.U32(k.kind);
    for (uint32_t p : k.params) w.U32(p);
  }
}

// A negative phaseCount means the real number of phases. A set value is written as given, while
// the callers still write the phases present, so the two can differ.
uint32_t PhaseCount(const Model& m) {
  return m.phaseCount >= 0 ? static_cast<uint32_t>(m.phaseCount) : static_cast<uint32_t>(m.phases.size());
}

// The phase fields from the sub-material to the curve keys of slots 0, 2,
// 1, 5, 6 (shared by both records up to the size Z gate).
void WritePhaseColours(rec::Writer& w, const Phase& p) {
  w.U16(p.subMaterial).U16(p.flags).F32(p.lifeMin).F32(p.lifeMax);
  // Minimum and maximum colours alternate per index rather than forming two runs.
  for (int i = 0; i < 8; ++i) w.U32(p.colorMin[i]).U32(p.colorMax[i]);
  // Slots 3 and 4 go here, ahead of the sizes, which is why the slot lists in the callers leave
  // them out.
  w.U32(p.curveKeys[3]).U32(p.curveKeys[4]);
  w.F32(p.sizeMin[0]).F32(p.sizeMin[1]).F32(p.sizeMax[0]).F32(p.sizeMax[1]);
}

// The length depends on the header: 49 words without the magic, 51 with it and a header version of
// 0, and 56 with any other header version.
void WriteLegacyHeader(rec::Writer& w, const LegacyPhaseHeader& h) {
  w.U32(0);
  for (int i = 0; i < 16; ++i) w.U32(0);
  w.U32(0).U32(0);
  if (h.magic) {
    w.U32(0xC0DEC0DE).U32(h.headerVersion).U32(0);
  } else {
    w.U32(0);
  }
  for (int i = 0; i < 4; ++i) w.U32(0);
  for (int i = 0; i < 5; ++i) w.F32(0);
  for (int i = 0; i < 5; ++i) w.U32(0);
  if (h.magic && h.headerVersion != 0)
    for (int i = 0; i < 5; ++i) w.U32(0);
  for (int i = 0; i < 15; ++i) w.F32(0);
}

// The legacy single-emitter record (versions 42 to 49).
void WriteLegacy(rec::Writer& w, const Par& par) {
  const Model& m = par.legacy;
  // The gates below test the record's version; the embedded model's own version plays no part in
  // this layout.
  const uint16_t v = par.version;
  w.U32(0).U32(m.materialKey).U32(m.flags).U32(m.maxParticles).F32(m.rate);
  w.F32(m.speedMin).F32(m.speedMax).F32(m.spreadA).F32(m.spreadB).F32(m.rotSpeed[0]).F32(m.rotSpeed[1]);
  w.F32(m.angleMin).F32(m.angleMax);
  w.F32(m.innerSize).Vector3(m.accelMin).Vector3(m.accelMax);
  w.U8(m.spawnShapeCode).U8(m.speedMode).U8(par.renderByte1).U8(m.orientation);
  w.F32(m.preWarm).U32(m.burst);
  w.U32(m.geomVisualKey).U32(m.metaGridSize).F32(m.metaA).F32(m.metaB);
  w.U32(m.trailLength).F32(m.trailSpacing).U16(m.trailWidthMode).U16(m.trailColorMode);
  if (v >= 46) w.U32(m.trailMode);
  w.F32(m.constraintA).F32(m.constraintB);
  w.U32(m.emitVisualKey).U32(m.emitVisualParam).F32(m.autoStopTime).U32(m.autoStopCount);
  w.F32(m.cramp[0]).F32(m.cramp[1]).F32(m.cramp[2]);
  w.U8(par.renderByte2);
  if (v >= 45) w.U32(par.drawWord);
  w.F32(m.rotationRadius);
  if (v >= 44) w.F32(m.spritePivot[0]).F32(m.spritePivot[1]);
  for (uint32_t k : m.curveKeys) w.U32(k);
  for (uint32_t c : m.transferCondition) w.U32(c);
  w.U32(m.transferMode);
  for (uint32_t t : m.transferTarget) w.U32(t);
  w.F32(m.followFactor);
  WriteVolume(w, m);
  WriteConstraints(w, m);
  w.U32(PhaseCount(m));
  for (size_t i = 0; i < m.phases.size(); ++i) {
    const Phase& p = m.phases[i];
    // A phase without a header of its own gets a default one, the 49-word form, so legacyHeaders
    // may be shorter than phases.
    WriteLegacyHeader(w, i < par.legacyHeaders.size() ? par.legacyHeaders[i] : LegacyPhaseHeader{});
    WritePhaseColours(w, p);
    // Slot 7 is skipped in this layout, so a value set there is lost.
    for (int slot : {0, 2, 1, 5, 6}) w.U32(p.curveKeys[slot]);
    for (int slot = 8; slot < 22; ++slot) w.U32(p.curveKeys[slot]);
    for (uint32_t k : p.extraCurveKeys) w.U32(k);
    if (v >= 43)
      for (uint16_t u : p.uv) w.U16(u);
    w.U16(p.paramC).U16(p.paramD);
  }
  WriteBox(w, m.box);
  w.U32(par.rayCastKey);
}

// The gates use the emitter's own version, not that of the enclosing record. The render bytes and
// draw word are the reverse case: they are stored below version 3 and dropped from it on.
void WriteEmitter(rec::Writer& w, const Emitter& e) {
  w.U32(e.version).U32(e.flags);
  if (e.version >= 2) w.U8(e.id);
  if (e.version >= 1) w.TrMatrix(e.scaled, e.rotation, e.translation, e.matrixFlags);
  if (e.version < 3) w.U8(e.renderByte1).U8(e.renderByte2).U32(e.drawWord);
  w.U32(e.rayCastKey).U32(e.modelKey);
}

}  // namespace

void WriteCurve(rec::Writer& w, const Curve& c) {
  // The stored count is in words, not keys: four floats and a kind make five, so 3 keys give 15.
  const uint32_t count = static_cast<uint32_t>(c.keys.size()) * 5;
  w.U32(c.version).F32(c.minX).F32(c.minY).F32(c.maxX).F32(c.maxY).U32(count);
  if (c.version > 2) w.U32(c.flags);
  if (c.version > 0) w.U32(0, rec::kModeNotIn23).U32(0, rec::kModeNotIn23);
  for (size_t i = 0; i < c.keys.size(); ++i) {
    for (float f : c.keys[i]) w.F32(f);
    // A missing kind is written as 0, so the vector of kinds may be shorter than the keys.
    const uint32_t kind = i < c.kinds.size() ? c.kinds[i] : 0;
    // Before version 2 the kind is stored as a float value, so kind 2 becomes 2.0f and its bits
    // differ from the integer form.
    if (c.version >= 2)
      w.U32(kind);
    else
      w.F32(static_cast<float>(kind));
  }
  // Colours need version 4, at least one key and bit 2 of the flags. Version 3 stores the flags
  // but no colours even with the bit set. Missing colours are filled with 0, keeping one per key.
  if (c.version > 3 && count > 0 && (c.flags & 2) != 0)
    for (size_t i = 0; i < c.keys.size(); ++i) w.U32(i < c.colors.size() ? c.colors[i] : 0);
}

void WriteBox(rec::Writer& w, const Box& b) { w.Vector3(b.min).Vector3(b.max).Vector3(b.centre).U32(0, rec::kModeNotIn23); }

uint32_t ShapeOfCode(uint8_t code) {
  // The index is the stored code and the entry its shape, so codes 1 to 4 all give shape 1. Codes
  // of 12 and above fall back to shape 0, a point.
  static constexpr uint8_t kShape[12] = {0, 1, 1, 1, 1, 2, 2, 2, 3, 5, 6, 4};
  return code < 12 ? kShape[code] : 0;
}

void WriteModel(rec::Writer& w, const Model& m) {
  const uint32_t v = m.version;
  // 1, 2.
  w.U32(v).U32(m.flags);
  WriteBox(w, m.box);
  w.U32(m.maxParticles).F32(m.rate).F32(m.preWarm).U32(m.burst).F32(m.autoStopTime);
  // 3.
  if (v >= 2)
    w.F32(m.autoStopLoop);
  else
    w.U32(m.autoStopCount);
  // 4.
  if (v >= 3) w.F32(m.emitDelay);
  // Gates follow the position of the fields, not the order of versions, so this version 12 block
  // precedes a version 4 one. Sorting them by version would break the layout.
  if (v >= 12) w.U32(m.trailColorFromParticle).U32(m.trailAlphaFromParticle).U32(m.trailEndColor);
  if (v >= 4) w.U32(m.inheritUV).F32(m.tileRate);
  // 5, 6.
  w.F32(m.speedMin).F32(m.speedMax).F32(m.spreadA).F32(m.spreadB).F32(m.rotSpeed[0]).F32(m.rotSpeed[1]);
  // The first two values above exist in every version; these four extend them from version 4,
  // before the angles.
  if (v >= 4) w.F32(m.rotSpeed[2]).F32(m.rotSpeed[3]).F32(m.rotSpeed[4]).F32(m.rotSpeed[5]);
  w.F32(m.angleMin).F32(m.angleMax);
  // 7.
  if (v >= 9) {
    for (float f : m.speedAxis) w.F32(f);
    w.Vector3(m.accelAxis).Vector3(m.accelAxisSpread);
    w.F32(m.accelScale).F32(m.accelScaleSpread).F32(m.gravity).F32(m.gravitySpread).F32(m.trailEndWidth);
    w.U32(m.spawnPointCount);
  }
  // 8 to 11.
  w.F32(m.innerSize).Vector3(m.accelMin).Vector3(m.accelMax).F32(m.constraintA).F32(m.constraintB);
  w.U8(m.spawnShapeCode).U8(m.speedMode).U8(m.orientation);
  if (v >= 5) w.U8(m.type).U32(m.geomDrawFlags);
  if (v >= 2) w.U8(m.trailUVTiled);
  // 12, 13.
  w.F32(m.rotationRadius);
  // The pivot takes 12 bytes from version 2 and 8 bytes before it, where z is dropped.
  if (v >= 2)
    w.Vector3(m.spritePivot);
  else
    w.F32(m.spritePivot[0]).F32(m.spritePivot[1]);
  if (v >= 13) w.F32(m.cameraOffset);
  w.F32(m.followFactor);
  if (v >= 6) w.F32(m.lodNear).F32(m.lodFar).U32(m.lodMinPercent);
  // 14 to 16.
  w.U32(m.metaGridSize).F32(m.metaA).F32(m.metaB).U32(m.trailMode).U32(m.trailLength).F32(m.trailSpacing);
  w.U16(m.trailWidthMode).U16(m.trailColorMode);
  if (v >= 12) w.U16(m.trailAlphaMode);
  w.F32(m.cramp[0]).F32(m.cramp[1]).F32(m.cramp[2]);
  if (v >= 2) w.F32(m.trailUVLength).U32(m.trailReserved);
  if (v >= 16) w.F32(m.trailMaxLength).U32(m.trailClampLength);
  // 17 to 19.
  w.U32(m.emitVisualKey).U32(m.emitVisualParam).U32(m.materialKey).U32(m.geomVisualKey);
  for (uint32_t k : m.curveKeys) w.U32(k);
  for (uint32_t c : m.transferCondition) w.U32(c);
  w.U32(m.transferMode);
  for (uint32_t t : m.transferTarget) w.U32(t);
  if (v >= 1)
    for (uint8_t s : m.transferSub) w.U8(s);
  // 20, 21.
  WriteVolume(w, m);
  WriteConstraints(w, m);
  // 22 to 25.
  if (v >= 10) {
    w.U32(m.emitLoopMode).F32(m.emitDuration).F32(m.emitPause).U32(m.emitParam).U8(m.contactTransfer);
    w.Vector3(m.speedSnap).F32(m.rotSpeedSnap).Vector3(m.contactFriction).F32(m.contactRotFriction);
    w.F32(m.contactParam);
  }
  if (v >= 7) w.U32(m.textureKey).U32(m.spriteMode).F32(m.spriteParamF).U32(m.spriteParam);
  if (v >= 11) w.U32(m.finalColor).Vector3(m.finalSize);
  if (v >= 8) w.U32(m.tileBlend).U32(m.tileRandomStart).U8(m.tileLayout).U8(m.tilePlayMode).U16(m.tilesX).U16(m.tilesY);
  // 26.
  w.U32(PhaseCount(m));
  for (const Phase& p : m.phases) {
    WritePhaseColours(w, p);
    // The z sizes sit between the shared phase fields and the remaining curve keys, so the shared
    // helper has to stop just before this point.
    if (v >= 4) w.F32(p.sizeMin[2]).F32(p.sizeMax[2]);
    for (int slot : {0, 2, 1, 5, 6}) w.U32(p.curveKeys[slot]);
    // From version 5 this completes the 22 slots: 3 and 4, then 0, 2, 1, 5, 6, then 7, then 8 to
    // 21.
    if (v >= 5) w.U32(p.curveKeys[7]);
    for (int slot = 8; slot < 22; ++slot) w.U32(p.curveKeys[slot]);
    for (uint32_t k : p.extraCurveKeys) w.U32(k);
    for (uint16_t u : p.uv) w.U16(u);
    w.U16(p.paramC).U16(p.paramD);
    if (v >= 14) w.U16(p.posCurveAxis);
  }
  // 27.
  if (v >= 15) w.U8(m.geomParam);
}

// The id doubles as the switch for the long header, so an id of 0 cannot be stored in that form.
void WritePar(rec::Writer& w, const Par& par) {
  animtool::WriteModifierHeader(w, par.control, par.version, kParType, par.id != 0, par.id, 0);
  const uint16_t v = par.version;
  if (v < 42) return;
  if (v < 50) {
    WriteLegacy(w, par);
    return;
  }
  // Version 50 holds no emitter table, just 14 bytes: two render bytes, the draw word and two
  // keys.
  if (v == 50) {
    w.U8(par.renderByte1).U8(par.renderByte2).U32(par.drawWord).U32(par.rayCastKey).U32(par.modelKey);
    return;
  }
  w.U32(static_cast<uint32_t>(par.emitters.size()));
  for (const std::vector<Emitter>& entry : par.emitters) {
    // The presence word keeps an absent emitter's place in the table. An entry with several
    // emitters still writes just its first, so the word is never above 1.
    w.U32(entry.empty() ? 0 : 1);
    if (!entry.empty()) WriteEmitter(w, entry.front());
  }
  // The record's own render byte and draw word return here from version 52; version 51 ends with
  // the table. Each later gate adds to the end, so an older layout is a prefix of a newer one.
  if (v >= 52) w.U8(par.renderByte1).U32(par.drawWord);
  if (v >= 53) w.U32(par.tint).F32(par.objectScale);
  if (v >= 54) w.U32(par.fast);
  if (v >= 55) w.U32(par.applyWhenDrawn);
  if (v >= 56) w.U8(par.renderByte3);
}

}  // namespace effects
