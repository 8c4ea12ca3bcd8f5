// Render-parameter records, for fixtures: the stored form that the engine's
// render-parameter loader reads, in every version of its main block and of
// its sub-blocks, and the legacy layout that the loader skips.
//
// Main block (all little-endian, version V first):
//   V = 0 or V >= 100: the legacy layout (WriteLegacyRenderParams);
//   bytes kind, priority, view mask, fourth; u32 colours 1 to 3;
//   u32 word 5            when V > 5, V != 7, and not (V = 6, product bigfile);
//   u8 A, u8 B            when V >= 5, and not (V = 6, product bigfile);
//   8 f32 factors         when V >= 9;
//   AO block              when V < 5;
//   culling block; fog block;
//   HDR, AA, Deferred     when V < 5;
//   glow block;
//   cartoon block         when V > 1;
//   Wii block             when V > 2;
//   post-process block    when V = 4.
// Versions from 10 to 99 are written like 9 (the engine reads them so).
// Each sub-block starts with its u32 version:
//   culling (<= 5): f32 value 1; value 2 when >= 3; values 3, 4; 4 bytes;
//     values 5, 6; values 7, 8 when >= 2; when 4: 2 f32 more.
//   fog (1): u32 word 1, u32 word 2, f32 floats 1, 2, f32 floats 3 to 7,
//     u32 words 3 to 6, f32 floats 8, 9.
//   glow (<= 2): u32 word 1; u32 word 2 when >= 2; f32 float 2; f32 float 1.
//   cartoon (<= 2): u32 mode; u32 colours 1 to 3; u32 words 1 to 3;
//     f32 floats 1 to 5; f32 float 6 when > 1.
//   Wii (1): u32 word.
//   AO (1): u32, f32, u32.  Deferred (1): u32, u32, f32.
//   AA (<= 2): u32, u32; 6 f32 when > 1.
//   HDR (<= 6): u32; 5 f32; 3 f32 when >= 6; f32; 48 bytes (entries only);
//     u32; 6 f32; 16 bytes (entries only).
//   post-process (<= 6): u32; u32 when >= 5; u32, u32; 9 f32; 2 f32 when >= 1;
//     3 u32 and 5 f32 when >= 4; u32 and 8 f32 when >= 2; 5 u32 when >= 3;
//     f32 when >= 6.
// With the newest versions (9, 5, 1, 2, 2, 1) a record takes 246 bytes.
#pragma once

#include <array>
#include <cstdint>

#include "records/record_writer.h"

namespace rec {

constexpr size_t kRenderParamsNewestSize = 246;

// The values a record carries (what the loader keeps).
struct RenderParamsValues {
  uint8_t kind = 1, priority = 2, viewMask = 0x0F, fourth = 0x33;
  std::array<uint32_t, 3> colors = {0x112233, 0x445566, 0x778899};
  uint32_t word5 = 0x12345678;
  uint8_t a = 0x21, b = 0x43;
  std::array<float, 8> factors = {0.5f, 1.0f, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, 0.25f};
  std::array<float, 8> culling = {5000.0f, 0.5f, 200.0f, 9000.0f, 5.0f, 6.0f, 7.0f, 8.0f};
  std::array<uint8_t, 4> cullingBytes = {1, 2, 3, 4};
  uint32_t fogWord1 = 1, fogWord2 = 0x00AABBCC;
  std::array<float, 9> fogFloats = {10.0f, 500.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f};
  std::array<uint32_t, 4> fogWords3to6 = {31, 32, 33, 34};
  uint32_t glowWord1 = 7, glowWord2 = 9;
  float glowFloat1 = 0.75f, glowFloat2 = 0.125f;
  uint32_t cartoonMode = 2;
  std::array<uint32_t, 3> cartoonColors = {0xFF010203, 0xFF040506, 0xFF070809};
  std::array<uint32_t, 3> cartoonWords = {41, 42, 43};
  std::array<float, 6> cartoonFloats = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  uint32_t wii = 0xC0FFEE;
};

// The version of each block (the newest by default) and whether the record
// comes from a product bigfile (main version 6 leaves word 5 and bytes A and
// B out then).
struct RenderParamsVersions {
  uint32_t main = 9, culling = 5, fog = 1, glow = 2, cartoon = 2, wii = 1;
  uint32_t ao = 1, hdr = 6, aa = 2, deferred = 1, postProcess = 6;
  bool product = false;
};

void WriteRenderParams(Writer& w, const RenderParamsValues& values, const RenderParamsVersions& versions = {});

// A legacy record: the main version (0, or 100 and above) and 7 more words
// (the layout's eight leading words), the legacy version L and what L and the sub-version S (written after the
// marker 0xC0DEC0DE when S > 0) make the loader skip.
void WriteLegacyRenderParams(Writer& w, uint32_t mainVersion, uint32_t legacyVersion, uint32_t subVersion);

}  // namespace rec
