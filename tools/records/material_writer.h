// Writers of the stored material entries. A material: u16 flags, u16
// marker (0xFFFF), u16 version, u16 sub-material count; version 3 holds per
// sub-material u32 value, u16 flags, f32 factor, u32 render-mask seed, u16
// template count, per template a 64-byte zero-padded class name and the
// kind's data, then a 64-byte trailer (read mode 3); version 4 holds one
// u32 key per sub-material entry. A sub-material entry: u32 version, u16
// flags, u32 value, f32 factor, u32 seed, from version 2 u32 material-list
// index and value, u16 template count, per template the class name, u32
// template flags and the kind's data. The kind data written is that of
// "K3D_material_BasicTex" (u32 mode, u32 texture key, u32 colour
// 0xAABBGGRR).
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
  std::vector<MaterialSub> subs;  // version 3
  std::vector<uint32_t> keys;     // version 4: sub-material entry keys
};

void WriteMaterial(Writer& w, const MaterialRecord& m);

struct MaterialAtomicRecord {
  uint32_t version = 4;
  uint16_t flags = 0;
  uint32_t value = 0;
  float factor = 1.0f;
  uint32_t seed = 2;
  uint32_t listIndex = 0;  // version 2 and above
  uint32_t listValue = 0;
  std::vector<MaterialTemplate> templates;
  std::vector<uint32_t> templateFlags;  // per template (missing: 0)
};

void WriteMaterialAtomic(Writer& w, const MaterialAtomicRecord& m);

// The material-list entry: u32 0, u32 count1, u32 count2, then per record a
// 64-byte zero-padded name (read mode 1) and a u32 value.
struct MaterialListRecord {
  struct Item {
    std::string name;
    uint32_t value = 0;
  };
  std::vector<Item> first;
  std::vector<Item> second;
};

void WriteMaterialList(Writer& w, const MaterialListRecord& m);

}  // namespace rec
