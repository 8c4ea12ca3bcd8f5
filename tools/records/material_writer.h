// Writer of the stored material entry in the form the engine reads today:
// u16 flags, u16 marker (0xFFFF), u16 version (3), u16 sub-material count;
// per sub-material u32 value, u16 flags, f32 factor, u32 render-mask seed,
// u16 template count, per template a 64-byte zero-padded class name and the
// kind's data, then a 64-byte trailer (read mode 3). The one kind written is
// "K3D_material_BasicTex": u32 mode (0 opaque, 1 transparent), u32 texture
// key, u32 colour (0xAABBGGRR).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/record_writer.h"

namespace rec {

struct MaterialTemplate {
  std::string className = "K3D_material_BasicTex";
  uint32_t mode = 0;
  uint32_t textureKey = 0;
  uint32_t colour = 0xFFFFFFFF;
};

struct MaterialSub {
  uint32_t value = 0;
  uint16_t flags = 0;
  float factor = 1.0f;
  uint32_t seed = 0;
  std::vector<MaterialTemplate> templates;
};

struct MaterialRecord {
  uint16_t flags = 0;
  uint16_t marker = 0xFFFF;
  uint16_t version = 3;
  std::vector<MaterialSub> subs;
};

void WriteMaterial(Writer& w, const MaterialRecord& m);

}  // namespace rec
