// Materials of the renderer: here only what the on-screen debug strings
// read of a font material. A material has sub-materials
// (K3D_material_atomic); a sub-material's first layer describes itself
// through a list of entries, the first of which carries the font data of a
// font material. The materials subsystem gives materials their layers,
// templates, shaders and loading.
#pragma once

#include "base/containers/too_hash.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class K3D_VisualInstance;

// A font: the glyph table (two vectors per glyph: the texture rectangle
// {left, right, top, bottom}, then {left bearing, y offset, right bearing,
// unused}), the texture size, the horizontal and vertical size factors and
// the map from character codes to glyph indices (used only when it holds
// entries). The glyph count bounds every glyph index read from the table.
struct K3D_tt_FontData {
  const MTH_tt_Vector4* pst_Glyphs = nullptr;
  u32 u32_GlyphCount = 0;
  u16 u16_TextureWidth = 0;
  u16 u16_TextureHeight = 0;
  f32 f32_SizeX = 1.0f;
  f32 f32_SizeY = 1.0f;
  TOOhash<u16, u16, 4> o_CharMap;

  // The glyph's two vectors, or null past the table.
  const MTH_tt_Vector4* pst_GetGlyph(u32 glyph) const {
    return pst_Glyphs != nullptr && glyph < u32_GlyphCount ? pst_Glyphs + 2 * glyph : nullptr;
  }
};

// One entry of a layer's description (32 bytes in the stored engine; in
// memory only here).
struct K3D_tt_LayerEntry {
  void* p_Data;  // the first entry of a font layer: its K3D_tt_FontData
  u16 u16_Width;
  u16 u16_Height;
};

// A layer of a sub-material.
class K3D_MaterialLayer {
 public:
  virtual ~K3D_MaterialLayer() = default;
  // Fills at most `max` entries; returns how many it wrote.
  virtual u32 u32_GetEntries(K3D_tt_LayerEntry* entries, u32 max) = 0;
};

// A sub-material: here only its first layer (null: none).
class K3D_material_atomic {
 public:
  // Animated clones made for one instance are counted; the last Destroy
  // deletes the clone. Null is ignored.
  static void Destroy(K3D_material_atomic* clone) {
    if (clone != nullptr && --clone->mu32_RefCount == 0) delete clone;
  }
  u32 mu32_RefCount = 1;

  K3D_MaterialLayer* po_FirstLayer = nullptr;
  u16 mu16_Flags = 0;  // 0x80 two-sided (never culled); 0x1000 a mesh draws with this sub-material
  u32 mu32_RenderMask = 0;
};

class K3D_material {
 public:
  // Load callback of a stored material. The materials subsystem gives
  // materials their stored form; until then a stored material loads as
  // null (its users then do without it).
  static void* p_Callback_LoadMaterial(struct LOA_tt_Ref* ref);
  // Drops one data-store reference; the last one frees the material.
  void Destroy();

  // The font data of sub-material i (i clamped to the last one): the first
  // entry of its first layer, with the entry's texture size copied into it;
  // null when there is no such sub-material, layer or entry.
  K3D_tt_FontData* pt_GetFontData(u32 subMaterial);

  // Sub-material i, or the last one when i is not below the count; null
  // without sub-materials.
  K3D_material_atomic* po_GetSubMin(u16 i) const;
  // The sub-material an element is drawn with: the one of its material id,
  // clamped to the last one; null without sub-materials.
  K3D_material_atomic* po_GetElementSub(u32 element, u16 materialId, K3D_VisualInstance* instance) const;
  // The combined render mask of the sub-materials; clears the stale flag.
  u32 u32_ComputeRenderMask();

  u16 mu16_SubMaterialCount = 0;
  K3D_material_atomic** mapo_SubMaterials = nullptr;
  u32 mu32_ChangeCounter = 0;
  u32 mb_RenderMaskStale = 0;
};
