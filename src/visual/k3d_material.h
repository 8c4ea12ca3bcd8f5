// Materials of the renderer: here only what the on-screen debug strings
// read of a font material and what a mesh looks for among the templates of
// its sub-materials. A material has sub-materials
// (K3D_material_atomic); a sub-material's first layer describes itself
// through a list of entries, the first of which carries the font data of a
// font material. The materials subsystem gives materials their layers,
// templates, shaders and loading.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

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

// The shading of a sub-material by one template kind: here only what the
// mesh's template search reads. Each kind answers its class name, one
// static string per kind (compared by pointer).
class K3D_material_template {
 public:
  static constexpr u8 kFlagOff = 0x1;  // the template is switched off

  virtual ~K3D_material_template() = default;
  // Binds the template's effect, technique and variables for the element
  // about to be drawn; Restore undoes it. Nothing in the base.
  virtual void Apply() {}
  virtual void Restore() {}
  virtual const char* pstr_GetClassName() const = 0;
  // Reads the kind's stored data at the cursor (inside the loader's read
  // bounds); the bytes consumed, 0 when the data is refused. The base
  // stores nothing and refuses.
  virtual u32 u32_LoadFromBuffer(char* cursor, u32 key) {
    (void)cursor;
    (void)key;
    return 0;
  }
  // The material finished loading: the template registers its textures
  // with the display's texture list. Nothing in the base.
  virtual void AfterLoading() {}

  u8 mu8_Flags = 0;
  u32 mu32_RenderMask = 0;
  u32 mu32_DataFlags = 0;
};

// A sub-material: its first layer (null: none) and its templates.
class K3D_material_atomic {
 public:
  // Template i, or null when i is not below the count.
  K3D_material_template* po_GetTemplate(u32 i) const {
    return i < mo_Templates.size() ? mo_Templates[i].get() : nullptr;
  }
  u32 u32_GetTemplateCount() const { return static_cast<u32>(mo_Templates.size()); }

  // Animated clones made for one instance are counted; the last Destroy
  // deletes the clone. Null is ignored.
  static void Destroy(K3D_material_atomic* clone) {
    if (clone != nullptr && --clone->mu32_RefCount == 0) delete clone;
  }
  u32 mu32_RefCount = 1;

  K3D_MaterialLayer* po_FirstLayer = nullptr;
  u16 mu16_Flags = 0;  // 0x80 two-sided (never culled); 0x1000 a mesh draws with this sub-material
  u32 mu32_RenderMask = 0;
  u8 mb_CanBatch = 0;  // may be drawn in a merged batch
  // Owned; an entry may be empty.
  std::vector<std::unique_ptr<K3D_material_template>> mo_Templates;
};

// The batch key of a material or a mesh: one bit per element that can be
// drawn in a merged batch.
struct K3D_BatchKey {
  // `words` zeroed words.
  void Init(u32 words) { mo_Words.assign(words, 0u); }
  // 1 when no word of this key, over the shorter length (the first word
  // always), has a bit outside the other key's word.
  u32 IsCompatibleWith(const K3D_BatchKey& other) const { return b_Compatible(mo_Words, other.mo_Words); }
  static u32 b_Compatible(const std::vector<u32>& mine, const std::vector<u32>& other) {
    const size_t n = std::max<size_t>(1, std::min(mine.size(), other.size()));
    for (size_t i = 0; i < n; ++i) {
      const u32 a = i < mine.size() ? mine[i] : 0u;
      const u32 b = i < other.size() ? other[i] : 0u;
      if ((a & ~b) != 0) return 0;
    }
    return 1;
  }
  std::vector<u32> mo_Words;
};

class K3D_material {
 public:
  // Whether a sub-material can be drawn in a merged batch (its batch
  // switch; null: no).
  static u32 sb_CanBatchSub(const K3D_material_atomic* sub) { return sub != nullptr && sub->mb_CanBatch != 0 ? 1u : 0u; }

  // Load callback of a stored material (k3d_material_load.cpp): a least
  // reader until the materials subsystem brings every template kind. The
  // entry: u16 flags (bit 0 cleared), u16 marker 0xFFFF, u16 version, u16
  // sub-material count; version 3 only (version 4, sub-materials stored on
  // their own, is not read yet), each sub-material inline: u32 value, u16
  // flags, f32 factor, u32 render-mask seed, u16 template count, per
  // template a 64-byte zero-padded class name and the kind's data, then a
  // 64-byte trailer. Of the kinds only "K3D_material_BasicTex" is known.
  // A marker other than 0xFFFF or a version below 3 gives an empty material;
  // a version above 4 ("[K3D]FAT0014"), counts beyond the entry, an unknown
  // class name or kind data that is refused end the load with a report
  // naming the key and the field ("[K3D]ERR0130"): the sub-materials read
  // before stay. A material is returned whenever the entry can be read.
  static void* p_Callback_LoadMaterial(struct LOA_tt_Ref* ref);
  // Reads the entry at the cursor (inside the loader's read bounds); the
  // cursor after what was read, null when the load stopped.
  char* pc_LoadFromBuffer(char* cursor, u32 key);
  // After loading, once per user: each template registers its textures
  // and the sub-materials' render masks are computed once.
  void AfterLoading();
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
  u16 mu16_Flags = 0;  // bit 0: the render mask was computed after loading
  K3D_BatchKey mo_BatchKey;
  // The sub-materials of a loaded material (mapo_SubMaterials points into
  // mo_SubPointers); empty for materials made in code.
  std::vector<std::unique_ptr<K3D_material_atomic>> mo_OwnedSubs;
  std::vector<K3D_material_atomic*> mo_SubPointers;
};

// A least template kind until the materials subsystem brings its own: one
// texture drawn through "core/basic_rendering.fx" ("tech_BasicTex"), or,
// for blended sub-materials, through "core/basic_transparency.fx"
// ("tech_Transparency_Basic") with the alpha-blend preset and a colour.
// The effects are linked by the display's template kinds (the kind is
// registered with the display on the first template made while one
// exists).
class K3D_material_BasicTex : public K3D_material_template {
 public:
  static constexpr u32 kOpaque = 0;
  static constexpr u32 kTransparent = 1;
  static const char* const kClassName;

  // Render mask 0x2000 (opaque) or 0x8 (transparent).
  explicit K3D_material_BasicTex(u32 mode = kOpaque);
  // Technique, texture on stage 0 (wrapped, point-sampled; the display's
  // white texture when null), blend preset (0 opaque, 1 alpha blend), depth
  // tested and written (opaque) or only tested (blended) and, when
  // transparent, the colour in pixel constant 16.
  void Apply() override;
  // Back to blend preset 0.
  void Restore() override;
  const char* pstr_GetClassName() const override { return kClassName; }
  // Stored data (this kind's own until the materials subsystem replaces
  // it): u32 mode (0 opaque, 1 transparent), u32 texture key (0: none; else
  // a queued reference fills the texture, which the template then holds),
  // u32 colour (engine order 0xAABBGGRR). 12 bytes; a mode above 1 is
  // refused with a report naming the key.
  u32 u32_LoadFromBuffer(char* cursor, u32 key) override;
  // Registers a loaded texture with the display's texture list.
  void AfterLoading() override;
  // Gives back a loaded texture (the list forgets it first).
  ~K3D_material_BasicTex() override;

  u32 mu32_Mode;
  class K3D_texture* mpo_Texture = nullptr;  // not owned, unless loaded
  u32 mb_TextureLoaded = 0;                  // mpo_Texture came from a stored key
  f32 maf32_Colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};
