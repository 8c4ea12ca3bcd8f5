/*
 * Builds the file in one forward pass over a File: header, the blocks its version calls for,
 * texture names, then glyphs. Nothing is padded or patched afterwards, so the order of the
 * statements in Write is the file's layout.
 */
#include "tove/ffd_writer.h"

#include <cstring>

namespace ffdwriter {

namespace {

// Copies the value's bytes as they lie in memory, which gives little-endian output on a
// little-endian host. Calls name T outright because it fixes the field's width.
template <class T>
void Put(std::vector<uint8_t>& out, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace

std::vector<uint8_t> Write(const File& file) {
  std::vector<uint8_t> out;
  Put<uint8_t>(out, file.version);
  Put<uint16_t>(out, file.designSize);
  // A negative override means the real count; an override of 0 is written as 0.
  Put<uint8_t>(out, static_cast<uint8_t>(file.textureCount >= 0 ? file.textureCount : file.textures.size()));
  Put<uint16_t>(out, static_cast<uint16_t>(file.glyphCount >= 0 ? file.glyphCount : file.glyphs.size()));
  if (file.version >= 2) {
    Put<uint16_t>(out, static_cast<uint16_t>(file.extra.size()));
    out.insert(out.end(), file.extra.begin(), file.extra.end());
  }
  if (file.version >= 3) {
    Put<uint32_t>(out, static_cast<uint32_t>(file.fontTag.size()));
    out.insert(out.end(), file.fontTag.begin(), file.fontTag.end());
  }
  for (const std::string& name : file.textures) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  }
  for (const Glyph& g : file.glyphs) {
    Put<uint16_t>(out, g.code);
    Put<uint8_t>(out, g.texture);
    Put<float>(out, g.uA);
    Put<float>(out, g.vA);
    Put<float>(out, g.uB);
    Put<float>(out, g.vB);
    Put<uint16_t>(out, g.xOffset);
    Put<uint16_t>(out, g.yOffset);
    Put<int16_t>(out, g.width);
    Put<int16_t>(out, g.height);
  }
  return out;
}

}  // namespace ffdwriter
