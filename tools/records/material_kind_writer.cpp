/*
 * Appends the kind data of multi-texture materials to a Writer owned by the caller. The functions
 * build on each other: most kinds embed WriteMultiTex or a single WriteTextureLayer, and each
 * layer embeds a UV block from WriteUVBlock. Versions are not checked, only compared to choose
 * fields.
 */
#include "records/material_kind_writer.h"

namespace rec {

void WriteMultiTex(Writer& w, const MultiTexRecord& m) {
  w.U32(m.version).U32(static_cast<uint32_t>(m.layers.size())).U32(m.mask).U32(m.extraFlags).F32(m.depthBias);
  for (const TextureLayerRecord& l : m.layers) WriteTextureLayer(w, l);
}

void WriteTextureLayer(Writer& w, const TextureLayerRecord& l) {
  w.U32(l.flags).U32(l.baseKey).U32(l.secondKey).U32(l.colour);
  WriteUVBlock(w, l.uv);
  w.U8(l.blend).U8(l.alphaMode).U8(l.alphaRef);
}

// Two versions end up in the data: the kind's own, then m.version from inside WriteMultiTex.
void WriteSimpleKind(Writer& w, uint32_t version, const MultiTexRecord& m) {
  w.U32(version);
  WriteMultiTex(w, m);
}

void WriteGlow(Writer& w, const GlowRecord& g) {
  w.U32(g.version).U32(g.glowMode);
  if (g.version >= 3) {
    WriteMultiTex(w, g.body);
    return;
  }
  // No count is stored, so oldValues must hold what the version implies: two floats for 0, three
  // for 1, one for 2.
  for (float v : g.oldValues) w.F32(v);
}

void WriteSubsurface(Writer& w, const SubsurfaceRecord& s) {
  w.U32(s.version);
  WriteMultiTex(w, s.body);
  if (s.version >= 4) w.U32(s.projectionMode);
  if (s.version >= 5) w.F32(s.firstScale);
  if (s.version >= 6) w.F32(s.direction[0]).F32(s.direction[1]).F32(s.direction[2]);
  if (s.version >= 7) w.F32(s.secondScale);
}

void WriteWater(Writer& w, const WaterRecord& r) {
  w.U32(r.version).U32(r.waterFlags).U32(r.textureAKey);
  WriteUVBlock(w, r.uvA);
  w.U32(r.textureBKey);
  WriteUVBlock(w, r.uvB);
  for (float f : r.floats) w.F32(f);
  w.F32(r.single);
  // An exact test, as these floats exist in version 3 alone; version 4 has neither them nor the
  // switch.
  if (r.version == 3)
    for (float f : r.oldValues) w.F32(f);
  if (r.version >= 5) w.U32(r.switchValue);
  WriteTextureLayer(w, r.layer);
  for (float f : r.vector) w.F32(f);
}

void WriteRefraction(Writer& w, const RefractionRecord& r) {
  w.U32(r.version).U32(r.textureKey).U32(r.enabled);
  if (r.version >= 3) w.U32(r.afterCopy);
  for (float f : r.floats) w.F32(f);
  WriteUVBlock(w, r.uv);
  w.U32(r.switchA);
  if (r.version >= 4) w.U32(r.alphaMode).F32(r.alphaRef);
  if (r.version >= 5) w.U32(r.switchB);
}

void WriteSprite(Writer& w, const SpriteRecord& r) {
  w.U32(r.version).U32(r.textureKey).U32(r.textureEnabled);
  // The components go out in reverse, so colour {1, 2, 3, 4} is stored as 4, 3, 2, 1.
  w.F32(r.colour[3]).F32(r.colour[2]).F32(r.colour[1]).F32(r.colour[0]).F32(r.intensity);
  WriteUVBlock(w, r.uv);
  w.U32(r.blendMode);
  if (r.version >= 7) w.U32(r.secondKey).U32(r.secondEnabled);
}

}  // namespace rec
