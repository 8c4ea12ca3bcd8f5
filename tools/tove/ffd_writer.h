// Writes font file descriptors ("ffd" files) field by field, little-endian:
// version (byte), design size (u16), texture count (byte), glyph count
// (u16); from version 2 the extra block's length (u16) and the block; from
// version 3 the font tag's length (u32) and the tag; the texture names
// (0-terminated); then 27 bytes a glyph: code (u16), texture index (byte),
// uA, vA, uB, vB (f32), x and y offsets (u16, pixels + 2), width and height
// (i16). The counts are written as given, so that a test can make them
// disagree with what follows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ffdwriter {

struct Glyph {
  uint16_t code = 0;
  uint8_t texture = 0;
  float uA = 0, vA = 0, uB = 1, vB = 1;
  uint16_t xOffset = 2;  // as stored: pixels + 2
  uint16_t yOffset = 2;
  int16_t width = 0;
  int16_t height = 0;
};

struct File {
  uint8_t version = 5;
  uint16_t designSize = 12;
  std::vector<std::string> textures = {"glyphs"};
  std::vector<Glyph> glyphs;
  std::vector<uint8_t> extra;    // versions 2 and above
  std::vector<uint8_t> fontTag;  // versions 3 and above
  // When set, written in place of the real counts.
  int textureCount = -1;
  int glyphCount = -1;
};

std::vector<uint8_t> Write(const File& file);

}  // namespace ffdwriter
