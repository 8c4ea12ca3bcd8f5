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

// A UV modifier record: u32 type, u32 enabled, u32 sub-version, then the
// kind's data chosen by the class name: Translation f32 U, f32 V, u32
// flags; Rotation f32 value, from sub-version 2 f32 centre U and V, u32
// flags; Scale f32 U, f32 V, from sub-version 2 f32 centre U and V;
// TileAnimation u16 columns, u16 rows, f32 frame time; TileAnimationFixedDT
// u16 columns, u16 rows, u32 frames per tile; "K3D_UVModifier_Sinus" and
// SinusRotation four f32, SinusScale six f32. Another name writes its
// values as f32.
struct UVModifierRecord {
  std::string className = "K3D_UVModifier_Translation";
  uint32_t type = 1;
  uint32_t enabled = 1;
  uint32_t subVersion = 2;
  std::vector<float> values;  // the f32 fields in stored order
  uint32_t flags = 0;         // Translation, Rotation
  uint16_t columns = 4;       // tile kinds
  uint16_t rows = 4;
  uint32_t framesPerTile = 30;
};

void WriteUVModifier(Writer& w, const UVModifierRecord& m);

// A UV block: u32 version, u8 source mode, u8 sub-mode, u8 gizmo index, u8
// count, per modifier its 64-byte zero-padded class name and record; from
// version 7 u32 indirect texture key, u32 indirect mode, from 9 u32
// indirect scale, f32 range first and second, from 8 u32 flags.
struct UVBlockRecord {
  uint32_t version = 9;
  uint8_t sourceMode = 0;
  uint8_t subMode = 0;
  uint8_t gizmo = 0;
  int count = -1;  // the stored count (-1: the number of modifiers)
  std::vector<UVModifierRecord> modifiers;
  uint32_t indirectKey = 0;
  uint32_t indirectMode = 0;
  uint32_t indirectScale = 0;
  float rangeFirst = -0.02f;
  float rangeSecond = 0.02f;
  uint32_t flags = 1;
};

void WriteUVBlock(Writer& w, const UVBlockRecord& b);

}  // namespace rec
