// Writers of the stored texture entry (version 13), the texture-data entry
// (version 1) and the font entry (version 3), for content tools and fuzz
// seeds.
//
// Texture entry, little-endian: u32 0xC0DEC0DE, u32 version 13, u32 flags;
// descriptor {u16 width, u16 height (6 x width for a cube), u8 format,
// u8 budget class, u8 reserved, u8 address U, u8 address V, u32 font key,
// u32 mip fade colour, u16 maximum levels, u8 mip fade flag, f32 mip bias};
// 4 f32 reserved; plain textures (flag 0x1): u32, u16, u16, u8 reserved;
// procedural textures (flag 0x8): u32 kind and the kind's parameter bytes;
// with flag 0x100000 or 0x1000000: 2 f32 reserved; u32 data key.
//
// Texture-data entry: u32 version 1, u8 format, u8 level count, u8 flags
// (bit 0 cube), u8 compression kind, u8 reserved; then per face and level
// u16 width, u16 height and the level's bytes.
//
// Procedural blocks: Perlin (48 bytes: u32 0, u32 octaves, f32
// persistence, f32 base frequency, f32 amplitude, u32 seed, f32 scale, f32
// offset, u32 colour 0, u32 colour 1, f32 multiplier, u32 flags); photo (one
// u32 0).
//
// Texture-data stream of a world (the content of its texture load stream):
// u16 record count; per record u32 data key, then the loader's record {u32
// key, u32 body size, body: u32 data size and the texture-data entry}.
//
// Font entry: u16 0xC0DE, u16 version 3, f32 scale X, f32 scale Y, u16 glyph
// count, u16 pair count, pairs {u16 character, u16 glyph}; then per glyph
// u16 index and 8 f32.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace rec {

struct TextureRecord {
  uint32_t flags = 0x1 | 0x02000000;
  uint16_t width = 1;
  uint16_t height = 1;  // of one face
  uint8_t format = 0;
  uint8_t budgetClass = 2;
  uint8_t addressU = 1;
  uint8_t addressV = 1;
  uint32_t fontKey = 0;
  uint32_t mipFadeColor = 0;
  uint16_t maxLevels = 0;
  uint8_t mipFade = 0;
  float mipBias = 0.0f;
  uint32_t proceduralKind = 0;
  std::vector<uint8_t> proceduralParams;
  uint32_t dataKey = 0;
};
std::vector<uint8_t> WriteTexture(const TextureRecord& record);

struct TexDataLevel {
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> bytes;
};
struct TexDataRecord {
  uint8_t format = 0;
  uint8_t levelCount = 1;
  uint8_t flags = 0;  // bit 0: cube
  uint8_t compression = 0;
  std::vector<TexDataLevel> levels;  // face-major
};
std::vector<uint8_t> WriteTexData(const TexDataRecord& record);

struct FontRecord {
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  uint16_t glyphCount = 0;
  std::vector<std::pair<uint16_t, uint16_t>> charMap;
  std::vector<std::pair<uint16_t, std::array<float, 8>>> glyphs;
};
std::vector<uint8_t> WriteFont(const FontRecord& record);

struct PerlinParams {
  uint32_t octaves = 8;
  float persistence = 0.5f;
  float frequency = 0.5f;
  float amplitude = 1.0f;
  uint32_t seed = 0;
  float scale = 1.0f;
  float offset = 0.0f;
  uint32_t color0 = 0xFF000000;
  uint32_t color1 = 0xFFFFFFFF;
  float multiplier = 1.0f;
  uint32_t flags = 0;
};
std::vector<uint8_t> WritePerlinParams(const PerlinParams& params);
std::vector<uint8_t> WritePhotoParams();

// Records {data key, texture-data entry}, in stream order.
std::vector<uint8_t> WriteTexDataStream(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& records);

}  // namespace rec
