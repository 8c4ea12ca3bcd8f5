// Writer of the water modifier's record (".wtr"): the common modifier
// header (short form: u32 control, u16 data version, u16 engine type 38),
// then the ocean's settings, its two size exponents, its eight colour
// vectors, the far factor and five texture keys (see
// modifiers/scene/wtr_water.h). Version 10 adds two settings after the
// octave amplitude.
#pragma once

#include <array>
#include <cstdint>

#include "records/record_writer.h"

namespace wtool {

struct WtrValues {
  uint32_t control = 0xC;
  uint16_t version = 10;
  float waterLevel = 12.5f;
  std::array<float, 4> waves = {0.12512f, 0.2f, 0.025f, 0.001075f};
  float octaveScale = 2.3f;
  float octaveAmp = 3.0f;
  std::array<float, 2> pair = {1.0f, 1.0f};  // version 10 on
  std::array<float, 3> foam = {0.23f, 0.0f, -1.0f};
  uint32_t simExponent = 6;
  uint32_t gridExponent = 7;
  std::array<std::array<float, 4>, 8> colours = {};
  float farFactor = 540.0f;
  std::array<uint32_t, 5> textures = {};
};

void WriteWtr(rec::Writer& w, const WtrValues& v);

}  // namespace wtool
