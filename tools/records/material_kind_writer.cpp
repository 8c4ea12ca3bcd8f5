#include "records/material_kind_writer.h"

namespace rec {

void WriteMultiTex(Writer& w, const MultiTexRecord& m) {
  w.U32(m.version).U32(static_cast<uint32_t>(m.layers.size())).U32(m.mask).U32(m.extraFlags).F32(m.depthBias);
  for (const TextureLayerRecord& l : m.layers) {
    w.U32(l.flags).U32(l.baseKey).U32(l.secondKey).U32(l.colour);
    WriteUVBlock(w, l.uv);
    w.U8(l.blend).U8(l.alphaMode).U8(l.alphaRef);
  }
}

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

}  // namespace rec
