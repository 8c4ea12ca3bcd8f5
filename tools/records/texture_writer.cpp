/*
 * Serialises texture, texture-data and font entries, procedural parameter blocks and the stream
 * that wraps texture-data entries. Each function fills its own Writer and returns its bytes, so
 * results can be nested: WritePerlinParams can supply a texture's proceduralParams, and
 * WriteTexData the data of a stream record.
 */
#include "records/texture_writer.h"

#include "records/record_writer.h"

namespace rec {

std::vector<uint8_t> WriteTexture(const TextureRecord& t) {
  Writer w;
  const bool cube = (t.flags & 0x200000) != 0;
  w.U32(0xC0DEC0DE).U32(13).U32(t.flags);
  // The record gives one face's height but a cube stores all six stacked: 256 becomes 1536. The
  // product must fit 16 bits.
  w.U16(t.width).U16(static_cast<uint16_t>(cube ? 6 * t.height : t.height));
  w.U8(t.format).U8(t.budgetClass).U8(0).U8(t.addressU).U8(t.addressV);
  w.U32(t.fontKey).U32(t.mipFadeColor).U16(t.maxLevels).U8(t.mipFade).F32(t.mipBias);
  w.F32(0).F32(0).F32(0).F32(0);
  // Flag 0x1 wins when 0x8 is set too, and the procedural fields are then left out.
  if (t.flags & 0x1) {
    w.U32(0).U16(0).U16(0).U8(0);
  } else if (t.flags & 0x8) {
    w.U32(t.proceduralKind);
    for (const uint8_t b : t.proceduralParams) w.U8(b);
  }
  if (t.flags & (0x100000 | 0x1000000)) w.F32(0).F32(0);
  w.U32(t.dataKey);
  return w.take();
}

std::vector<uint8_t> WriteTexData(const TexDataRecord& d) {
  Writer w;
  // The level count is written as given, not taken from the levels vector, so the caller keeps
  // them in step; a cube needs levelCount entries for each face.
  w.U32(1).U8(d.format).U8(d.levelCount).U8(d.flags).U8(d.compression).U8(0);
  for (const TexDataLevel& level : d.levels) {
    w.U16(level.width).U16(level.height);
    for (const uint8_t b : level.bytes) w.U8(b);
  }
  return w.take();
}

std::vector<uint8_t> WriteFont(const FontRecord& f) {
  Writer w;
  // The pair count comes from charMap, but glyphCount is the caller's and must match the glyphs
  // listed.
  w.U16(0xC0DE).U16(3).F32(f.scaleX).F32(f.scaleY).U16(f.glyphCount).U16(static_cast<uint16_t>(f.charMap.size()));
  for (const auto& [character, glyph] : f.charMap) w.U16(character).U16(glyph);
  for (const auto& [index, values] : f.glyphs) {
    w.U16(index);
    for (const float v : values) w.F32(v);
  }
  return w.take();
}

std::vector<uint8_t> WritePerlinParams(const PerlinParams& p) {
  Writer w;
  w.U32(0).U32(p.octaves).F32(p.persistence).F32(p.frequency).F32(p.amplitude).U32(p.seed).F32(p.scale).F32(p.offset);
  w.U32(p.color0).U32(p.color1).F32(p.multiplier).U32(p.flags);
  return w.take();
}

std::vector<uint8_t> WritePhotoParams() { return Writer().U32(0).take(); }

std::vector<uint8_t> WriteTexDataStream(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& records) {
  Writer w;
  w.U16(static_cast<uint16_t>(records.size()));
  for (const auto& [key, data] : records) {
    // The body size covers its own leading size word: a 100-byte entry writes 104, then 100.
    w.U32(key).U32(key).U32(static_cast<uint32_t>(data.size()) + 4).U32(static_cast<uint32_t>(data.size()));
    w.Bytes(data);
  }
  return w.take();
}

}  // namespace rec
