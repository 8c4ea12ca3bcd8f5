// Writers of the renderer's stored effect data (little-endian): the effect
// resource body (versions 0 to 4, with shader lists in their precompiled
// form), the effect instance chunk (tags 0xC0DE0005 to 0xC0DE0016) and the
// shadow instance chunk (versions 0 to 11). Content tools and fuzz seeds
// use them; the engine's tests write their fixtures field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace effects {

using Bytes = std::vector<uint8_t>;

struct EffectResource {
  uint16_t version = 4;
  uint32_t sourceKey = 0;
  uint32_t compiledKey = 0;
  // The shader list block (shaderlist::Write); versions 1 and above. Version
  // 3 writes two more copies after it.
  Bytes shaderList;
  // Versions 2 and above: blend weights, blend indices, normal, tangent,
  // binormal, colour 0, colour 1 and the texture-coordinate mask.
  uint8_t inputs[7] = {};
  uint32_t texCoordMask = 0;
};

// The resource: the u16 version, then the body (a version-0 body is its 8
// bytes alone).
class EffectResourceWriter {
 public:
  static Bytes Write(const EffectResource& resource);
};

struct SavedItem {
  uint8_t first = 0, second = 0;
  Bytes secondBlock;  // at most 65535 bytes
  Bytes data;
};

struct EffectInstance {
  uint32_t effectKey = 0;  // written with tag 0xC0DE0007 unless a name is given
  std::string name;        // an engine shader file name: tag 0xC0DE0010 (at most 259 characters)
  uint32_t technique = 0;
  Bytes saved;  // tag 0xC0DE0009 when not empty
  std::vector<SavedItem> items[2];
  bool hasValue = false;
  uint32_t value = 0;  // tag 0xC0DE0016
};

class EffectInstanceWriter {
 public:
  static Bytes Write(const EffectInstance& instance);
};

struct ShadowChunk {
  uint32_t version = 10;  // 11 and above are written as asked (a reader refuses them)
  // Parameters 1 to 6 (the x and y scales, the length, the z scale, the Z
  // start, the intensity), written in the stored order 1, 2, 5, 3, 4, 6.
  float params[6] = {1.0f, 1.0f, 2.0f, 1.0f, 0.0f, 0.4f};
  uint32_t textureKey = 0;
  float vector[3] = {};
  uint32_t flags = 0;
  uint32_t version3Word = 0;
  uint32_t value1 = 0, value2 = 0;
  uint8_t value3 = 0;
};

class ShadowChunkWriter {
 public:
  static Bytes Write(const ShadowChunk& chunk);
};

}  // namespace effects
