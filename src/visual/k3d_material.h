// Materials of the renderer: here only what the on-screen debug strings
// read of a font material and what a mesh looks for among the templates of
// its sub-materials. A material has sub-materials
// (K3D_material_atomic); a sub-material's first layer describes itself
// through a list of entries, the first of which carries the font data of a
// font material. The materials subsystem gives materials their layers,
// templates, shaders and loading.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/containers/too_hash.h"
#include "base/memory/memory_arena.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_material_modifier.h"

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
// What a template tells the depth-only passes about its alpha-tested
// texture (present 0: none).
struct K3D_tt_AlphaTestInfo {
  u32 u32_Present = 0;
  f32 f32_Reference = 0.0f;  // 0 to 1
  struct K3D_material_tt_UVParams* pt_UVParams = nullptr;
  class K3D_texture* po_Texture = nullptr;
};

class K3D_material_template {
 public:
  static constexpr u8 kFlagOff = 0x1;  // the template is switched off

  K3D_material_template() = default;
  K3D_material_template(const K3D_material_template&) = delete;
  K3D_material_template& operator=(const K3D_material_template&) = delete;
  // Each modifier is cleared, then deleted.
  virtual ~K3D_material_template() { DestroyModifiers(); }
  // The kind's construction defaults; 1.
  virtual u32 InitDefaults() { return 1; }
  // Deletes the template; with `release` the kind also gives back the
  // textures it registered (without, they stay with their other users).
  virtual void Destroy(u32 release) {
    (void)release;
    delete this;
  }
  // The alpha-tested texture for depth-only passes (none in the base).
  virtual void GetAlphaTestInfo(K3D_tt_AlphaTestInfo* info) { info->u32_Present = 0; }
  // Marks cached UV matrices stale (no cache in the base).
  virtual void EmptyCache() {}
  // Restarts animated UV modifiers (nothing in the base).
  virtual void Reinit() {}
  // A new template of the same kind with the same settings; with `addRefs`
  // the copy holds references of its own to the loaded resources. Null for
  // a kind that cannot be copied (the base).
  virtual K3D_material_template* po_Clone(u32 addRefs) const {
    (void)addRefs;
    return nullptr;
  }
  // When the source is of this kind (the same class-name pointer): the
  // kind's own copy assignment of the source's settings, then with
  // `addRefs` AddResourceRefs; 1. Otherwise nothing is copied and 0.
  virtual u32 b_CopyFrom(const K3D_material_template* source, u32 addRefs);
  // One loader reference more on each loaded resource CollectResources
  // lists.
  virtual void AddResourceRefs();
  // Appends each non-null resource (texture) the template holds.
  virtual void CollectResources(std::vector<void*>* out) const { (void)out; }
  virtual u32 u32_GetClassSize() const { return sizeof(K3D_material_template); }
  // Level bytes (what 2 local alpha, 3 alpha threshold): no kind keeps
  // them; 255 and nothing.
  virtual u8 u8_GetLevelByte(u32 what) { return (void)what, u8{255}; }
  virtual void SetLevelByte(u32 what, u8 value) { (void)what, (void)value; }
  // Restarts a layer (the base restarts the template).
  virtual void ReinitSubTex(u32 layer, u32 what) {
    (void)layer, (void)what;
    Reinit();
  }
  // The address of a layer's data; -1 in the base.
  virtual intptr_t GetSubTexVarPointer(u32 layer, u32 var) { return (void)layer, (void)var, intptr_t{-1}; }
  // Sets shader, textures and device state before an element is drawn;
  // AfterDraw undoes what BeforeDraw changed. Nothing in the base.
  virtual void BeforeDraw() {}
  virtual void AfterDraw() {}
  // What a render pass calls around an element: BeforeDraw and AfterDraw
  // unless the kind binds its state itself.
  virtual void Apply() { BeforeDraw(); }
  virtual void Restore() { AfterDraw(); }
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
  // The template's render-mask contribution and the bits it removes from
  // it (0 and 0 in the base).
  virtual u32 u32_ComputeRenderMask() { return 0; }
  virtual u32 u32_GetExcludedRenderMask() { return 0; }
  // Typed variables by numeric id and texture-layer variables; the base
  // answers -1 (or -1.0) and ignores the setters.
  virtual f32 f32_GetVarFloat(u32 var) { return (void)var, -1.0f; }
  virtual void SetVarFloat(u32 var, f32 v) { (void)var, (void)v; }
  virtual void SetVarFloat2(u32 var, f32 a, f32 b) { (void)var, (void)a, (void)b; }
  virtual void SetVarFloat4(u32 var, f32 a, f32 b, f32 c, f32 d) { (void)var, (void)a, (void)b, (void)c, (void)d; }
  virtual i32 i32_GetVarInt(u32 var) { return (void)var, -1; }
  virtual void SetVarInt(u32 var, u32 v) { (void)var, (void)v; }
  virtual f32 f32_GetSubTexVarFloat(u32 layer, u32 var) { return (void)layer, (void)var, -1.0f; }
  virtual void SetSubTexVarFloat(u32 layer, u32 var, f32 v, u32 reinit) { (void)layer, (void)var, (void)v, (void)reinit; }
  virtual void SetSubTexVarFloat2(u32 layer, u32 var, f32 a, f32 b, u32 reinit) {
    (void)layer, (void)var, (void)a, (void)b, (void)reinit;
  }
  virtual i32 i32_GetSubTexVarInt(u32 layer, u32 var) { return (void)layer, (void)var, -1; }
  virtual void SetSubTexVarInt(u32 layer, u32 var, u32 v) { (void)layer, (void)var, (void)v; }

  // ---- Modifiers (k3d_material_modifier.cpp).
  // The first modifier of that type, or null.
  K3D_material_modifier* po_FindModifier(u32 type) const;
  // A modifier of the same type already in the list is returned (and `m`
  // dropped); otherwise `m` is appended, this template becomes its owner
  // and it is returned.
  K3D_material_modifier* po_AddModifier(std::unique_ptr<K3D_material_modifier> m);
  // The hooks of every modifier, in list order.
  void ModifiersBeforeDraw();
  void ModifiersAfterDraw();
  // A clone of each modifier of `source` added to this list, then the
  // colour-adjust modifier's instances invalidated.
  void CloneModifiersFrom(const K3D_material_template& source);
  // The colour-adjust modifier (when there is one) invalidates its
  // instances.
  void InvalidateColorAdjust();
  void DestroyModifiers();

  u8 mu8_Flags = 0;
  u32 mu32_RenderMask = 0;
  u32 mu32_DataFlags = 0;
  std::unique_ptr<K3D_material_modifier> mpo_Modifiers;

 protected:
  // The kind's copy assignment from a source of the same kind (the base
  // copies its own settings); `addRefs` tells whether the copy will hold
  // references of its own.
  virtual void AssignFrom(const K3D_material_template& source, u32 addRefs) {
    (void)addRefs;
    mu8_Flags = source.mu8_Flags;
    mu32_RenderMask = source.mu32_RenderMask;
    mu32_DataFlags = source.mu32_DataFlags;
  }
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

  K3D_material_atomic() = default;
  K3D_material_atomic(const K3D_material_atomic&) = delete;
  K3D_material_atomic& operator=(const K3D_material_atomic&) = delete;
  ~K3D_material_atomic() { DestroyContent(); }

  // n template slots: when shrinking the dropped templates are destroyed
  // from the end (with release); new slots are null.
  void AllocTemplate(u16 n);
  // Destroys every template (with release) and drops the slots; then a
  // snapshot source whose last loader reference goes is destroyed too.
  // Source null.
  void DestroyContent();
  // Drops one loader reference on this sub-material; at the last (or for a
  // sub-material the loader does not know) DestroyContent and free.
  void Destroy();
  // EmptyCache of every template; Reinit then EmptyCache of every
  // template.
  void EmptyTemplateCache();
  void Reinit();
  // A new sub-material with the flags, value, factor, render mask, seed and
  // material-list index and value of `src`, no source and no owner, and a
  // clone of each template holding its own resource references (a kind
  // that cannot be cloned leaves its slot null). Null for a null source.
  static K3D_material_atomic* spo_Copy(const K3D_material_atomic* src);

  // Template i clamped to the last one; null without templates.
  K3D_material_template* po_GetTemplateMin(u32 i) const {
    return mo_Templates.empty() ? nullptr : mo_Templates[std::min<size_t>(i, mo_Templates.size() - 1)].get();
  }

  // The render mask from the seed and the enabled templates (each template
  // keeps its effective share); stored and returned. Without templates:
  // seed | 0x2002. Flag 0x8000 moves the opaque bit 0x2000 to 0x100.
  u32 u32_ComputeRenderMask();
  // Integer variable of template t (-1: every template; otherwise clamped
  // to the last). Variable 0x10000001 switches templates on (non-zero) or
  // off (0); a changed mask marks the owner instance's render state stale.
  void SetVarInt(u32 t, u32 var, u32 value);
  // The other typed variables of template t: getters clamp t to the last
  // template and answer -1 (or -1.0) without templates; setters take -1
  // for every template. Layer setters pass 0 as their reinitialise flag.
  i32 i32_GetVarInt(u32 t, u32 var) const;
  f32 f32_GetVarFloat(u32 t, u32 var) const;
  void SetVarFloat(u32 t, u32 var, f32 v);
  void SetVarFloat2(u32 t, u32 var, f32 a, f32 b);
  void SetVarFloat4(u32 t, u32 var, f32 a, f32 b, f32 c, f32 d);
  i32 i32_GetSubTexVarInt(u32 t, u32 layer, u32 var) const;
  f32 f32_GetSubTexVarFloat(u32 t, u32 layer, u32 var) const;
  void SetSubTexVarInt(u32 t, u32 layer, u32 var, u32 v);
  void SetSubTexVarFloat(u32 t, u32 layer, u32 var, f32 v);
  void SetSubTexVarFloat2(u32 t, u32 layer, u32 var, f32 a, f32 b);
  // The address of a layer's data of template t (clamped); -1 without
  // templates.
  intptr_t i32_GetSubTexVarPointer(u32 t, u32 layer, u32 var) const;
  // Restarts a layer of template t (-1: every template).
  void ReinitSubTex(u32 t, u32 layer, u32 what);

  // The inline record of a version-3 material at the cursor (inside the
  // loader's read bounds): value, flags, factor, seed, template count, per
  // template a 64-byte class name and the kind's data, a 64-byte trailer.
  // The bytes consumed; 0 when refused (the templates read so far stay).
  u32 u32_LoadFromBufferBeforeInst(char* cursor, u32 key);
  // A stored sub-material entry: u32 version (5 and above refused with the
  // FAT0014 text for "Material Atomic"), u16 flags, u32 value, f32 factor,
  // u32 seed, from version 2 the material-list index and value, u16
  // template count, per template a 64-byte class name, u32 template flags
  // and the kind's data. The cursor after it; null when refused.
  char* pc_LoadFromBuffer(char* cursor, u32 key);
  // Load callback of a stored sub-material entry: a sub-material whenever
  // the entry can be read (null otherwise).
  static void* p_Callback_LoadMaterialAtomic(struct LOA_tt_Ref* ref);
  // Templates register their textures; the render mask is computed.
  void AfterLoading();

  K3D_MaterialLayer* po_FirstLayer = nullptr;
  // 0x80 never batched; 0x1000 a mesh draws with this sub-material;
  // 0x2000 take the material-list value; 0x4000 stored before version 3;
  // 0x8000 occlusion silhouette. 0x4070 when constructed.
  u16 mu16_Flags = 0x4070;
  u32 mu32_RenderMask = 0;
  u8 mb_CanBatch = 0;  // may be drawn in a merged batch (set in code)
  u32 mu32_Value = 0;
  f32 mf32_Factor = 1.0f;
  u32 mu32_RenderMaskSeed = 2;
  u32 mu32_ListIndex = 0;
  u32 mu32_ListValue = 0;  // read by scripts as the sound type id
  K3D_VisualInstance* mpo_OwnerInstance = nullptr;  // of an animated copy
  // An animated copy's original (not owned), or a shared sub-material's
  // snapshot of its first state (owned through the loader's count, see
  // DestroyContent). A visual instance clears the source of its copies
  // before destroying them.
  K3D_material_atomic* mpo_Source = nullptr;
  // Owned; an entry may be empty.
  std::vector<std::unique_ptr<K3D_material_template>> mo_Templates;
};

// The batch key of a material or a mesh: one bit per element that can be
// drawn in a merged batch.
struct K3D_BatchKey {
  // `words` zeroed words.
  void Init(u32 words) { mo_Words.assign(words, 0u); }
  void SetAt(u32 bit) {
    if (bit / 32 < mo_Words.size()) mo_Words[bit / 32] |= 1u << (bit % 32);
  }
  u32 GetAt(u32 bit) const { return bit / 32 < mo_Words.size() ? (mo_Words[bit / 32] >> (bit % 32)) & 1u : 0u; }
  u32 b_IsValid() const { return mo_Words.empty() ? 0u : 1u; }
  // count / 32 + 1 words; bit i for each sub-material that can be batched.
  void Compute(const class K3D_material& material);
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

class K3D_material : public MEM_Allocator_S {
 public:
  // Render-mask bits of batching: 0x40 batchable; 0x1 and 0x10000000
  // forbid it.
  static constexpr u32 kMaskBatchable = 0x40;
  static constexpr u32 kMaskNoBatch = 0x10000001;
  // Whether a sub-material can be drawn in a merged batch: batchable by its
  // mask (or its switch in code), nothing in the mask forbids it and its
  // flags lack 0x80; null: no.
  static u32 sb_CanBatchSub(const K3D_material_atomic* sub) {
    return sub != nullptr && (sub->mb_CanBatch != 0 || (sub->mu32_RenderMask & kMaskBatchable) != 0) &&
                   (sub->mu32_RenderMask & kMaskNoBatch) == 0 && (sub->mu16_Flags & 0x80u) == 0
               ? 1u
               : 0u;
  }

  // The template kinds by id: entry 0 empty, ids 1 to 12 the kinds of the
  // renderer, then kinds of this build's own (see spo_AllocTemplate).
  static constexpr u32 kKindCount = 14;
  static const char* const sapstr_KindNames[kKindCount];
  using tdpfn_NewTemplate = K3D_material_template* (*)();
  // A kind's constructor, set by the library that brings the kind; false
  // for an id outside the table.
  static bool sb_RegisterKindFactory(u32 id, tdpfn_NewTemplate make);
  // A template of the kind whose class name equals `name` exactly (bytes
  // of a zero-terminated string); null when no kind has that name or the
  // kind is not built.
  static K3D_material_template* spo_AllocTemplate(const char* name);
  // The sub-material drawn when an element has none of its own: the
  // display's (K3D::po_GetDefaultSubMaterial); without a display, one with
  // no templates, flags 0, value 0xFFFFFFFF, seed 0 (render mask 0x2002).
  static K3D_material_atomic* spo_GetDefaultSub();

  // Load callback of a stored material (k3d_material_load.cpp). The
  // entry: u16 flags (bit 0 cleared), u16 marker 0xFFFF, u16 version, u16
  // sub-material count; version 3 holds the sub-materials inline (see
  // K3D_material_atomic::u32_LoadFromBufferBeforeInst), version 4 one u32
  // key per sub-material (0 leaves the slot null; otherwise a queued
  // reference fills it through p_Callback_LoadMaterialAtomic). A marker
  // other than 0xFFFF or a version below 3 gives an empty material; a
  // version above 4 ("[K3D]FAT0014"), counts beyond the entry, an unknown
  // class name or kind data that is refused end the load with a report
  // naming the key and the field ("[K3D]ERR0130"): the sub-materials read
  // before stay, the failing one with the templates read so far. A
  // material is returned whenever the entry can be read.
  static void* p_Callback_LoadMaterial(struct LOA_tt_Ref* ref);
  // Reads the entry at the cursor (inside the loader's read bounds); the
  // cursor after what was read, null when the load stopped.
  char* pc_LoadFromBuffer(char* cursor, u32 key);
  // After loading, once per user: each template registers its textures
  // and the sub-materials' render masks are computed once. With a visual,
  // the visual first marks the sub-materials its elements use (flag
  // 0x1000); when it marked any, only the marked ones (their mark cleared)
  // have their templates after-loaded. Sub-materials with flag 0x2000 take
  // their material-list value either way.
  void AfterLoading(class K3D_visual* visual = nullptr);
  // 1 when a material lives at that address (a forged or stale script
  // value is refused with it).
  static u32 sb_IsLive(const void* address);
  // Drops one data-store reference; the last one frees the material.
  void Destroy();
  static void DestroyMat(K3D_material* material) {
    if (material != nullptr) material->Destroy();
  }
  // Destroys the sub-materials the material holds and drops the array;
  // count 0. Loaded sub-materials and those AllocSub made go; shared
  // entries named by key lose one loader reference; an array set by code
  // stays its setter's.
  void DestroyContent();
  // n sub-material slots: the first min(count, n) carried over, every new
  // slot from the old count up to n a new empty sub-material (AllocSub) or
  // null (AllocSubArray); stamp incremented, render mask stale. n above
  // 0xFFFF changes nothing.
  void AllocSub(u32 n);
  void AllocSubArray(u32 n);
  // Reinit of every sub-material; EmptyCache of every template of every
  // sub-material.
  void Reinit();
  void EmptyMaterialTemplateCache();
  // Null-safe: the template's Destroy, releasing its resources unless
  // `keep`.
  static void DestroyTemplate(K3D_material_template* t, u32 keep) {
    if (t != nullptr) t->Destroy(keep == 0 ? 1u : 0u);
  }

  // The font data of sub-material i (i clamped to the last one): the first
  // entry of its first layer, with the entry's texture size copied into it;
  // null when there is no such sub-material, layer or entry.
  K3D_tt_FontData* pt_GetFontData(u32 subMaterial);

  // Sub-material i, or the last one when i is not below the count; null
  // without sub-materials.
  K3D_material_atomic* po_GetSubMin(u16 i) const;
  // Entry i, null past the count.
  K3D_material_atomic* po_GetSub(u16 i) const {
    return mapo_SubMaterials != nullptr && i < mu16_SubMaterialCount ? mapo_SubMaterials[i] : nullptr;
  }
  // The sub-material an element is drawn with: the one of its material id
  // (clamped to the last), an instance's animated copy of it when the
  // instance has such copies (render mask bit 31), and the default
  // sub-material for a missing array, a null entry or a sub-material
  // without templates. Never null.
  K3D_material_atomic* po_GetElementSub(u32 element, u16 materialId, K3D_VisualInstance* instance) const;
  // The combined render mask of the sub-materials, each recomputed first;
  // recomputes the batch key and clears the stale flag.
  u32 u32_ComputeRenderMask();
  // Stamp incremented, render mask stale.
  void Invalidate() {
    ++mu32_ChangeCounter;
    mb_RenderMaskStale = 1;
  }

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
  // The sub-materials are shared entries named by key (each slot holds a
  // loader reference, dropped with the material).
  u32 mb_KeyedSubs = 0;
  // Per slot of mo_SubPointers: 1 when the slot holds a keyed reference.
  std::vector<u8> mo_KeyedSlots;

  // Materials live in engine memory (scripts hold them in 32-bit slots)
  // and are known while they live (sb_IsLive).
  K3D_material();
  K3D_material(const K3D_material&) = delete;
  K3D_material& operator=(const K3D_material&) = delete;
  ~K3D_material();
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
  u32 u32_ComputeRenderMask() override { return mu32_Mode == kTransparent ? 0x8u : 0x2000u; }
  // Registers a loaded texture with the display's texture list.
  void AfterLoading() override;
  // Without `release` a loaded texture stays with its other users.
  void Destroy(u32 release) override;
  K3D_material_template* po_Clone(u32 addRefs) const override;
  void CollectResources(std::vector<void*>* out) const override;
  u32 u32_GetClassSize() const override { return sizeof(K3D_material_BasicTex); }
  // Gives back a loaded texture (the list forgets it first).
  ~K3D_material_BasicTex() override;

  u32 mu32_Mode;
  class K3D_texture* mpo_Texture = nullptr;  // not owned, unless loaded
  u32 mb_TextureLoaded = 0;                  // mpo_Texture came from a stored key
  f32 maf32_Colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

 protected:
  // Mode, texture and colour; the copy gives back a loaded texture it held
  // and holds the source's only with references of its own.
  void AssignFrom(const K3D_material_template& source, u32 addRefs) override;

 private:
  void ReleaseTexture();
};
