// Writer of the visual modifier's record (".vii"): the common modifier
// header (short form: u32 control, u16 data version, u16 engine type 3),
// then, from data version 19, the record's fields in their order and under
// their version gates (see modifiers/scene/vis_modifier.h for the layout).
// `product` writes the forms a product bigfile (name flag) reads for data
// versions 26 and 27. With `shadow` set, "has shadow" is 1 and a
// shadow-instance chunk of version 10 follows, then the link key.
#pragma once

#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace wtool {

// The shadow-instance chunk, version 10: five parameters (x scale, y
// scale, Z start, length, z scale), the intensity, the texture key, the
// centre offset, the flags, the axis mode, the colour and the light mask.
struct VisShadowValues {
  float params[5] = {1.0f, 1.0f, 0.0f, 2.0f, 1.0f};
  float intensity = 0.4f;
  uint32_t textureKey = 0;
  rec::Vec3 centre = {0, 0, 0};
  uint32_t flags = 0;
  uint32_t axisMode = 6;
  uint32_t colour = 0;
  uint8_t lightMask = 0;
  uint32_t linkKey = 0;
};

struct VisValues {
  uint32_t control = 0xF;
  uint16_t version = 31;
  uint32_t drawMask = 0xC42F5;  // the renderer's default draw mask
  uint32_t visualKey = 0;
  uint32_t materialKey = 0;
  uint8_t zOrder = 3;
  uint8_t renderList = 0;  // v >= 30
  uint8_t lightByte = 1;
  uint8_t extra = 0;
  float instanceValue = 1.0f;
  float cullFactor = 1.0f;
  uint32_t cullFade = 0;  // v >= 29
  float shading1 = 0.0f;
  float shading2 = 1.0f;
  bool hasLightmap = false;
  uint32_t lightmapKey = 0;
  bool hasPlane = false;
  rec::Vec3 planePoint = {0, 0, 0};
  rec::Vec3 planeVector = {0, 0, 1};
  uint8_t planeByte = 0;
  uint32_t rliIds[2] = {0, 0};
  float rliFactors[2] = {1.0f, 0.0f};
  float rliAlpha = 0.0f;
  bool shadow = false;
  VisShadowValues shadowValues;
  uint32_t instanceFlags = 0;
  uint32_t sharpShadowVersion = 0;  // v >= 21: the record of that version, all zero
  uint32_t symmetryMode = 0;        // v >= 22
  float symmetryDistance = 0.0f;
  uint32_t colourId = 0xFFFFFFFF;  // v >= 23
  uint32_t colourA = 0, colourB = 0;
  std::vector<uint32_t> colours;
  // Old RLI flag words (4), the eight-word form, or the byte (v >= 31).
  uint32_t oldRliFlags[4] = {};
  uint32_t rliFlagWords[8] = {};
  uint8_t rliFlags = 0x33;
  uint32_t extraWord = 0;  // v >= 27
  bool product = false;
};

void WriteVis(rec::Writer& w, const VisValues& v);

}  // namespace wtool
