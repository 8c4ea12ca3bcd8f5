// Writers of the stored data of the multi-texture material family (the
// kind data that follows a template's class name in a sub-material).
//
// Multi-texture data: u32 version (6 to 10), u32 layer count, u32 render
// mask, u32 extra flags, f32 depth bias, then per layer u32 flags, u32 base
// texture key, u32 second texture key, u32 colour (0xAABBGGRR), the layer's
// UV block (WriteUVBlock), u8 blend mode, u8 alpha mode, u8 alpha
// reference.
// Kind headers: single texture, chrome and cartoon u32 version (3), then
// the multi-texture data; glow u32 version (0 to 4), u32 glow mode, then for
// 3 and 4 the multi-texture data, for 2 one f32, for 1 three f32, for 0 two
// f32; subsurface u32 version (3 to 7), the multi-texture data, from 4 u32
// projection mode, from 5 f32 first scale, from 6 three f32 direction, from
// 7 f32 second scale.
// Water: u32 version (3 to 5), u32 water flags, u32 texture A key, UV block
// A, u32 texture B key, UV block B, four f32, one f32, for version 3 three
// more f32, from version 5 u32 switch, a texture-layer record (as in the
// multi-texture data), four f32 vertex vector.
// Refraction: u32 version (2 to 5), u32 texture key, u32 enabled, from 3
// u32 after-copy, four f32 (strength first), UV block, u32 switch A, from 4
// u32 alpha mode and f32 alpha reference, from 5 u32 switch B.
// Sprite: u32 version (6 and above), u32 first texture key, u32
// first-texture enabled, the colour's four f32 from the fourth component
// to the first, f32 intensity, UV block, u32 blend mode, from 7 u32 second
// texture key and u32 second-texture enabled.
#pragma once

#include <cstdint>
#include <vector>

#include "records/material_writer.h"
#include "records/record_writer.h"

namespace rec {

struct TextureLayerRecord {
  uint32_t flags = 0x9;
  uint32_t baseKey = 0;
  uint32_t secondKey = 0;
  uint32_t colour = 0xFFFFFFFF;
  UVBlockRecord uv;
  uint8_t blend = 0;
  uint8_t alphaMode = 0;
  uint8_t alphaRef = 0;
};

struct MultiTexRecord {
  uint32_t version = 10;
  uint32_t mask = 0x20;
  uint32_t extraFlags = 0;
  float depthBias = 0.0f;
  std::vector<TextureLayerRecord> layers;
};

void WriteMultiTex(Writer& w, const MultiTexRecord& m);

// Single texture, chrome and the cartoon kinds.
void WriteSimpleKind(Writer& w, uint32_t version, const MultiTexRecord& m);

struct GlowRecord {
  uint32_t version = 4;
  uint32_t glowMode = 1;
  MultiTexRecord body;            // versions 3 and 4
  std::vector<float> oldValues;   // versions 0 to 2 (their count is the version's)
};

void WriteGlow(Writer& w, const GlowRecord& g);

struct SubsurfaceRecord {
  uint32_t version = 7;
  MultiTexRecord body;
  uint32_t projectionMode = 0;
  float firstScale = 1.5f;
  float direction[3] = {0.0f, 0.0f, -1.0f};
  float secondScale = 1.0f;
};

void WriteSubsurface(Writer& w, const SubsurfaceRecord& s);

void WriteTextureLayer(Writer& w, const TextureLayerRecord& l);

struct WaterRecord {
  uint32_t version = 5;
  uint32_t waterFlags = 15;
  uint32_t textureAKey = 0;
  UVBlockRecord uvA;
  uint32_t textureBKey = 0;
  UVBlockRecord uvB;
  float floats[4] = {0.2f, 0.2f, 0.0f, 0.0f};
  float single = 1.0f;
  float oldValues[3] = {0.0f, 0.0f, 0.0f};  // version 3
  uint32_t switchValue = 0;                 // version 5
  TextureLayerRecord layer;
  float vector[4] = {0.0f, 0.0f, 1.0f, 0.0f};
};

void WriteWater(Writer& w, const WaterRecord& r);

struct RefractionRecord {
  uint32_t version = 5;
  uint32_t textureKey = 0;
  uint32_t enabled = 1;
  uint32_t afterCopy = 0;  // version 3 and above
  float floats[4] = {0.2f, 0.2f, 1.0f, 0.0f};
  UVBlockRecord uv;
  uint32_t switchA = 1;
  uint32_t alphaMode = 0;     // version 4 and above
  float alphaRef = 0.0f;      // version 4 and above
  uint32_t switchB = 0;       // version 5
};

void WriteRefraction(Writer& w, const RefractionRecord& r);

struct SpriteRecord {
  uint32_t version = 7;
  uint32_t textureKey = 0;
  uint32_t textureEnabled = 1;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // first to fourth component
  float intensity = 1.0f;
  UVBlockRecord uv;
  uint32_t blendMode = 1;
  uint32_t secondKey = 0;      // version 7 and above
  uint32_t secondEnabled = 0;  // version 7 and above
};

void WriteSprite(Writer& w, const SpriteRecord& r);

}  // namespace rec
