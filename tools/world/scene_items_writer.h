// Writers of the scene-item modifier records, for fixtures and the demo.
// Each starts with the common modifier header in its short form (u32
// control, u16 data version, u16 engine type), then:
//   ".gbv" (type 53): f32 time threshold, u32 volume kind, and for kinds 0
//     (sphere) and 1 (oriented box) the volume's stored record: u32 spare,
//     u32 flags, u32 kind version, then centre and radius (sphere) or
//     centre and half extents (box).
//   ".gg" (type 28): u32 gizmo number.
//   ".lg" (type 31): see LgValues; the gizmo model's data (inline, or the
//     whole of a shared model resource): u32 spare, u32 (mode 1), u32 count,
//     per entry u32 gizmo index, u32 object key, then u32, f32, u32, f32,
//     f32 (mode 1).
//   ".vif" (type 42): u32 (mode 1), u32 visual count, the visual blocks,
//     then per visual u32 data, u32 entry count and the entries' transforms
//     (see modifiers/scene/vif_visual_farm.h for the version gates).
//   ".pnp" (type 66): u16 flags, f32 brightness, contrast, saturation, and
//     from version 1 u32 tint.
#pragma once

#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace wtool {

struct GbvValues {
  uint32_t control = 0xF;
  uint16_t version = 0;
  float threshold = 0.1f;
  uint32_t kind = 1;  // 0 sphere, 1 oriented box, anything else: no volume data
  rec::Vec3 centre = {0, 0, 0};
  rec::Vec3 half = {1, 1, 1};  // box half extents
  float radius = 1.0f;         // sphere
};
void WriteGbv(rec::Writer& w, const GbvValues& v);

void WriteGg(rec::Writer& w, uint32_t gizmo, uint16_t version = 0, uint32_t control = 0xF);

struct LgEntry {
  uint32_t gizmo = 0;
  uint32_t objectKey = 0;
};

// The model data of an inline model or a shared model resource.
void WriteLgModel(rec::Writer& w, const std::vector<LgEntry>& entries);

struct LgValues {
  uint32_t control = 0xF;
  // The header's data version; 0 with `marked` writes 0xC0DE6660 and then
  // `version` before the reference key.
  uint16_t headerVersion = 0;
  bool marked = true;
  uint32_t version = 4;  // the record version (0 to 4)
  uint32_t referenceKey = 0;
  uint32_t modelKey = 0;  // versions 3 and 4: a shared model; 0 inline
  std::vector<LgEntry> entries;
};
void WriteLg(rec::Writer& w, const LgValues& v);

struct VifVisual {
  uint32_t drawMask = 0;
  uint32_t visualKey = 0;
  uint32_t materialKey = 0;
  uint8_t zOrder = 3;
  uint8_t renderList = 0;  // version 3 on
  uint8_t lightByte = 1;
  float instanceValue = 1.0f, cullFactor = 1.0f, shading1 = 0.0f, shading2 = 1.0f;
  uint32_t rliIds[2] = {0, 0};
  float rliFactors[2] = {1.0f, 0.0f};
  uint32_t rliFlags[2] = {1, 1};  // version 2 on
  float rliAlpha = 0.0f;
  uint32_t instanceFlags = 0;
  uint32_t cullFade = 0;  // version 4 on
  uint32_t data = 0;
  std::vector<rec::Vec3> positions;  // one entry per position, identity rotation
};

struct VifValues {
  uint32_t control = 0xF;
  uint16_t version = 4;
  std::vector<VifVisual> visuals;
};
void WriteVif(rec::Writer& w, const VifValues& v);

struct PnpValues {
  uint32_t control = 0xF;
  uint16_t version = 1;
  uint16_t flags = 1;
  float brightness = 0.5f, contrast = 0.5f, saturation = 0.5f;
  uint32_t tint = 0;  // version 1 on
};
void WritePnp(rec::Writer& w, const PnpValues& v);

}  // namespace wtool
