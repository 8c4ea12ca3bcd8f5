/*
 * Serializes a vegetation record into bytes, field by field and without tags, so the order of the
 * calls is the layout. V gates parts of the record itself, while each unit and generator carries
 * its own version that gates its fields. Units follow their count at the front; generators come
 * after the wind and zone fields with no count written for them.
 */
#include "vegetation/vegetation_writer.h"

#include "records/record_writer.h"

namespace rec {

namespace {

void WriteUnit(Writer& w, const VegetationUnit& u) {
  const uint32_t c = u.version;
  w.U32(c).U32(u.geometryKey).U32(u.flags);
  w.F32(u.sizeVariation);
  if (c > 4) w.F32(u.rotationRange).F32(u.rotationRange2);
  w.F32(u.size).F32(u.baseOffset);
  // Zeros fill slots that VegetationUnit has no field for: a version 1 unit gets six here, version
  // 7 one.
  if (c < 8) w.F32(0.0f);
  if (c < 2)
    for (int i = 0; i < 5; ++i) w.F32(0.0f);
  for (const uint16_t id : u.subMaterials) w.U16(id);
  w.U32(u.colour);
  if (c >= 1)
    for (const float h : u.heights) w.F32(h);
  if (c > 2) w.U32(u.rliKey);
  if (c > 3)
    for (const float s : u.shapes) w.F32(s);
  if (c > 5) w.F32(u.part2Value);
  if (c > 6) w.F32(u.part3Rotation).F32(u.part3Value);
}

void WriteGenerator(Writer& w, const VegetationGenerator& g) {
  w.U32(g.version).U32(g.mode).U32(g.options);
  for (const uint8_t s : g.selectors) w.U8(s);
  w.U32(g.maskKey).F32(g.density);
  if (g.version >= 1) w.U32(g.colour1Key);
  if (g.version > 1) w.U32(g.colour2Key);
}

}  // namespace

std::vector<uint8_t> VegetationWriter::Write(const VegetationRecord& r, uint32_t V) {
  Writer w;
  w.U32(static_cast<uint32_t>(r.units.size())).U32(r.materialKey);
  for (const VegetationUnit& u : r.units) WriteUnit(w, u);
  w.U8(r.sortLayer);
  if (V > 15) w.U8(r.viewIndex);
  w.U32(r.drawMask).U8(r.lightChannels);
  w.F32(r.flutterFrequency).F32(r.flutterAmplitude);
  for (const float d : r.windDirection) w.F32(d);
  w.F32(r.windFrequency).F32(r.windAmplitude);
  w.U32(r.zoneGroup).U32(r.zoneInclude).U32(r.zoneExclude).U32(r.rootKey);
  // From V = 12 the units set the number: 3 units with 1 generator write it and two defaults.
  const size_t count = V < 12 ? 8 : r.units.size();
  for (size_t i = 0; i < count; ++i) WriteGenerator(w, i < r.generators.size() ? r.generators[i] : VegetationGenerator{});
  w.F32(r.windDistance).F32(r.visibleDistance).F32(r.fadeLength).F32(r.sinkDepth);
  w.F32(r.nearLimit).F32(r.middleLimit).U32(r.owner);
  return w.take();
}

}  // namespace rec
