// The demo's shadow and glow, in the hall: a small cube (its visual
// modifier carries a basic shadow, rendered each frame and projected
// straight down) above a plate that takes shadows (its draw mask lacks
// 0x40000), left of and below the sight line, darkening the plate under
// it; and a glowing cube right of and above the sight line, whose material
// has a glow template beside its opaque one, so the glow pass blurs it into
// a halo over the hall's wall.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"

namespace wtool {

constexpr uint32_t kDemoShadowCaster = 0x2B000086;  // objects
constexpr uint32_t kDemoShadowPlate = 0x2B000087;
constexpr uint32_t kDemoShadowCasterKeys = 0x2E000860;  // five entries each
constexpr uint32_t kDemoShadowPlateKeys = 0x2E000868;
// The plate's centre (its square lies in the plane z = its height) and
// half-side; the cube's centre and half size.
constexpr float kDemoShadowPlatePosition[3] = {-2.2f, 6.0f, -1.6f};
constexpr float kDemoShadowPlateHalf = 1.2f;
constexpr float kDemoShadowCasterPosition[3] = {-2.2f, 6.0f, -0.4f};
constexpr float kDemoShadowCasterHalf = 0.3f;
// The shadow's flags: rendered (0x8), straight down (0x4), not on its
// caster (0x1000), active (0x40000) and the object's own (0x2000000); its
// intensity.
constexpr uint32_t kDemoShadowFlags = 0x0204100C;
constexpr float kDemoShadowIntensity = 0.5f;
// The plate's and the cube's texels (0xAARRGGBB).
constexpr uint32_t kDemoShadowPlateTexel = 0xFFD0D0C0;
constexpr uint32_t kDemoShadowCasterTexel = 0xFFE0A020;
// The glowing cube: its object, its five entries, its centre, half size and
// texel.
constexpr uint32_t kDemoGlowCube = 0x2B000088;
constexpr uint32_t kDemoGlowKeys = 0x2E000870;
constexpr float kDemoGlowPosition[3] = {2.2f, 8.0f, 1.2f};
constexpr float kDemoGlowHalf = 0.3f;
constexpr uint32_t kDemoGlowTexel = 0xFF40C0FF;

// The glowing cube's material entry: one two-sided sub-material with a
// BasicTex template and a glow template (version 4, one enabled layer with
// its base texture) on the texture of `textureKey`.
std::vector<uint8_t> DemoGlowMaterial(uint32_t textureKey);

// Adds the three objects with their entries; their references go into the
// world's objects. False with a reason when an entry cannot be added.
bool AddDemoShadow(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects);

}  // namespace wtool
