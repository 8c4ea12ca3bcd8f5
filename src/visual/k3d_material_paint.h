// The paint kind (id 5): up to four decal images (paint items) stuck on one
// visual instance each, placed at a UV point of the mesh, rotated, scaled
// and tinted. Just before an instance is drawn its items become the
// template's texture layers and the multi-texture set-up draws them; other
// instances sharing the material stay clean. The brush kind reuses the item
// builder to describe its stamp.
//
// Stored data (little-endian): u32 version (1), u32 render mask.
#pragma once

#include <map>
#include <memory>

#include "math/math_records.h"
#include "visual/k3d_material_multitex.h"

class K3D_VisualInstance;
class K3D_texture;

// Where an item sits on the mesh: the UV point (w not read), the hit
// element and triangle and two barycentric weights of the hit point.
struct K3D_material_template_PaintItemDef {
  f32 u = 0.0f;
  f32 v = 0.0f;
  f32 w = 0.0f;
  u32 u32_Element = 0;
  u32 u32_Triangle = 0;
  f32 f32_B = 0.0f;
  f32 f32_C = 0.0f;
};

// One paint item: its texture (one loader reference held), the texture's
// address modes for this item, the colour (layer-colour format), the
// definition, the UV modifiers placing the image (Rotation, Scale,
// Translation; owned) and an extra value (-1 for paint items; the brush's
// backup selection).
struct K3D_material_template_PaintItemInfos {
  static constexpr u32 kMaxModifiers = 8;
  K3D_texture* po_Texture = nullptr;
  u8 u8_AddressU = 1;
  u8 u8_AddressV = 1;
  u32 u32_Colour = 0xFFFFFFFF;
  K3D_material_template_PaintItemDef st_Def;
  u8 u8_ModifierCount = 0;
  std::unique_ptr<K3D_UVModifier> apo_Modifiers[kMaxModifiers];
  u32 u32_Extra = 0xFFFFFFFF;
};

class K3D_material_WiiPaint : public K3D_material_WiiMultiTex {
 public:
  static const char* const kClassName;
  static constexpr u32 kMaxItems = 4;
  static constexpr u32 kNewestVersion = 1;

  // The items of one instance.
  struct Group {
    u32 u32_Count = 0;
    K3D_material_template_PaintItemInfos ast_Items[kMaxItems];
  };

  // No layer in use, storage for four.
  K3D_material_WiiPaint();
  ~K3D_material_WiiPaint() override;

  // ---- Items of an instance. Every operation but AddItem resets the
  // layers afterwards (count 0, the four records reinitialised).

  // Appends an item to the instance's group (made when absent); a full
  // group first drops its oldest item. The new item's index.
  u32 AddItem(K3D_VisualInstance* instance, K3D_texture* texture, const K3D_material_template_PaintItemDef* def,
              const MTH_tt_Vector3* size, f32 angle);
  // 1 without a group (nothing done), 0 for an index not below the count,
  // else the item is changed and 1. UpdateItem rebuilds the item (colour
  // 0xFFFFFFFF), giving back its texture's reference; UpdateTile sets the
  // item's address modes (tile 0: wrap 1, else 0); UpdateColor its colour.
  u32 UpdateItem(K3D_VisualInstance* instance, u32 index, K3D_texture* texture,
                 const K3D_material_template_PaintItemDef* def, const MTH_tt_Vector3* size, f32 angle);
  u32 UpdateTile(K3D_VisualInstance* instance, u32 index, u32 tileU, u32 tileV);
  u32 UpdateColor(K3D_VisualInstance* instance, u32 index, u32 colour);
  // The item is released; a group left empty goes, else the later items
  // move down. Same results as UpdateItem.
  u32 RemoveItem(K3D_VisualInstance* instance, u32 index);
  void RemoveAllItems(K3D_VisualInstance* instance);
  // The item count (0 without a group) and, when `defs` is not null, a
  // pointer to each item's definition (kMaxItems slots).
  void GetGroupItems(K3D_VisualInstance* instance, u32* count, K3D_material_template_PaintItemDef** defs);
  K3D_material_template_PaintItemInfos* p_GetGroupItem(K3D_VisualInstance* instance, u32 index);

  // Fills an item: one loader reference more on the texture, its address
  // modes, the colour, a copy of the definition, and new Rotation (-angle
  // degrees), Scale (1 / size, 1.0 for a zero component) and Translation
  // modifiers that put the definition's UV point at the image's centre.
  static void BuildItemInfos(K3D_material_template_PaintItemInfos* item, K3D_texture* texture,
                             const K3D_material_template_PaintItemDef* def, const MTH_tt_Vector3* size, f32 angle,
                             u32 colour, u32 extra);
  // Deletes the modifiers; with `releaseTexture` the texture's reference
  // goes back to the display's texture list (the item forgets it).
  static void ReleaseItemInfos(K3D_material_template_PaintItemInfos* item, u32 releaseTexture);

  // ---- Template operations.
  u32 u32_LoadFromBuffer(char* cursor, u32 key) override;
  void Destroy(u32 release) override;
  void CollectResources(std::vector<void*>* out) const override;
  // From another paint template only: the render mask (no groups).
  u32 b_CopyFrom(const K3D_material_template* source, u32 addRefs) override;
  K3D_material_template* po_Clone(u32 addRefs) const override;
  const char* pstr_GetClassName() const override { return kClassName; }
  u32 u32_GetClassSize() const override { return sizeof(K3D_material_WiiPaint); }
  // The current instance's items as layers (one transparent layer without
  // items), drawn by the multi-texture set-up; each item texture gets its
  // own address modes back afterwards.
  void SetupDraw() override;

  u32 u32_GetGroupCount() const { return static_cast<u32>(mo_Groups.size()); }

 private:
  Group* pt_FindGroup(const K3D_VisualInstance* instance);
  void ResetLayers();
  // Instance pointers are wider than the 32-bit keys of a sorted array: a
  // map keyed by the instance keeps the same order and lookups.
  std::map<const K3D_VisualInstance*, std::unique_ptr<Group>> mo_Groups;
};
