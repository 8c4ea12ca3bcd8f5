// The demo's particle fountain, in the hall in front of the first camera:
// an object whose particle modifier has one emitter of camera-facing
// sprites (a shared model of one phase, drawn with a plain textured
// material), rising in a cone and fading out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"

namespace wtool {

constexpr uint32_t kDemoParticles = 0x2B000090;      // the object
constexpr uint32_t kDemoParticleKeys = 0x2E000900;   // five entries of the material's mesh
constexpr uint32_t kDemoParticleModel = 0x2E000908;  // the particle model
constexpr uint32_t kDemoParticleRecord = 0x2E000909; // the ".par" record
constexpr float kDemoParticlePosition[3] = {0.6f, 5.0f, -0.8f};
constexpr uint32_t kDemoParticleTexel = 0xFFFFC060;
constexpr uint32_t kDemoParticlePool = 60;

// Adds the object with its entries; its reference goes into the world's
// objects. False with a reason when an entry cannot be added.
bool AddDemoParticles(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects);

}  // namespace wtool
