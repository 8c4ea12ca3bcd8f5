// The paint kind: per-instance item groups, the item builder and the draw
// set-up that turns an instance's items into layers.

#include "visual/k3d_material_paint.h"

#include <cmath>
#include <utility>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "math/math_vectors.h"
#include "visual/k3d_uv_modifier.h"
#include "visual/materials/k3d_texture.h"

namespace {

// Keeps a group of textured items for each visual instance and, at draw time, turns the current
// instance's group into texture layers. The item calls build and release items inside the map's
// groups. SetupDraw then lends each item's UV modifiers to a layer, puts the item's address modes
// on its texture, runs the base set-up and undoes both. Ownership is the rule to keep: an item
// owns its modifiers and one texture reference, and a layer may hold those modifiers only while
// SetupDraw runs.
constexpr f32 kDegreesToRadians = 0.017453292f;
constexpr f32 kTwoPi = 6.2831855f;
constexpr u32 kItemLayerFlags = 0x6;

// A layer record as new: colour 0xFFFFFFFF, flags 0x9, no textures, modes
// 0, an empty UV block.
void ReinitLayer(K3D_material_tt_TextureLayer& layer) {
  layer.u32_Colour = 0xFFFFFFFF;
  layer.u32_Flags = 0x9;
  layer.u8_BlendMode = 0;
  layer.u8_AlphaMode = 0;
  layer.u8_AlphaRef = 0;
  layer.po_BaseTexture = nullptr;
  layer.po_SecondTexture = nullptr;
  K3D_UVParams_Destroy(&layer.st_UVParams, 0);
  K3D_UVParams_Init(&layer.st_UVParams);
}

// The later items move down over `index`; the last slot is left empty.
void ShiftDown(K3D_material_WiiPaint::Group& group, u32 index) {
  // Needs a count of at least 1 and a slot whose texture reference is already given back, as the
  // move just overwrites the pointer. Example: index 1 of 4 moves slot 2 to 1 and slot 3 to 2,
  // clears slot 3 and leaves a count of 3.
  for (u32 i = index; i + 1 < group.u32_Count; ++i) group.ast_Items[i] = std::move(group.ast_Items[i + 1]);
  // A move empties the modifier pointers but only copies the raw texture pointer; without this the
  // last slot would still name a texture whose reference now belongs to the slot below.
  group.ast_Items[group.u32_Count - 1] = K3D_material_template_PaintItemInfos{};
  --group.u32_Count;
}

}  // namespace

const char* const K3D_material_WiiPaint::kClassName = "K3D_material_WiiPaint";

K3D_material_WiiPaint::K3D_material_WiiPaint() : K3D_material_WiiMultiTex(kMaxLayers) { mu32_LayerCount = 0; }

K3D_material_WiiPaint::~K3D_material_WiiPaint() = default;

// ---- Items.

void K3D_material_WiiPaint::BuildItemInfos(K3D_material_template_PaintItemInfos* item, K3D_texture* texture,
                                           const K3D_material_template_PaintItemDef* def, const MTH_tt_Vector3* size,
                                           f32 angle, u32 colour, u32 extra) {
  if (texture != nullptr) {
    LOA_AddRefToAddress(texture, 1);
    item->u8_AddressU = texture->mu8_AddressU;
    item->u8_AddressV = texture->mu8_AddressV;
  }
  item->po_Texture = texture;
  item->u32_Colour = colour;
  item->st_Def = def != nullptr ? *def : K3D_material_template_PaintItemDef{};
  // Passing 0 clears only the old modifiers: po_Texture already holds the new texture here and
  // must keep its reference.
  ReleaseItemInfos(item, 0);

  auto rotation = std::make_unique<K3D_UVModifier_Rotation>();
  rotation->mf32_Value = -angle;
  rotation->mf32_CentreU = rotation->mf32_CentreV = 0.0f;
  rotation->mu32_Flags = 0;
  rotation->Reinit();

  auto scale = std::make_unique<K3D_UVModifier_Scale>();
  const f32 sx = size != nullptr ? size->x : 1.0f;
  const f32 sy = size != nullptr ? size->y : 1.0f;
  scale->mf32_ScaleU = sx != 0.0f ? 1.0f / sx : 1.0f;
  scale->mf32_ScaleV = sy != 0.0f ? 1.0f / sy : 1.0f;
  scale->mf32_CentreU = scale->mf32_CentreV = 0.0f;
  scale->Reinit();

  f32 r = -angle * kDegreesToRadians;
  // Brings the angle into one turn from 0 to 2 pi, negative values too: 90 degrees gives r =
  // -1.5708, floor(-0.25) is -1, and r becomes 4.7124.
  r -= std::floor(r / kTwoPi) * kTwoPi;
  f32 c = 1.0f;
  f32 s = 0.0f;
  MTH_OptCosSin(r, &c, &s);
  const f32 su = scale->mf32_ScaleU;
  const f32 sv = scale->mf32_ScaleV;
  const f32 u = item->st_Def.u;
  const f32 v = item->st_Def.v;
  auto translation = std::make_unique<K3D_UVModifier_Translation>();
  translation->mu32_Flags = 0;
  // The offset is 0.5 minus the rotated and scaled definition point, which relies on both centres
  // being 0 and on the order rotation, scale, translation. Example: angle 0, size 0.25 by 0.25 and
  // point (0.5, 0.5) give scales of 4 and offsets of 0.5 - 0.5 * 4 = -1.5, so the point maps to 2
  // - 1.5 = 0.5.
  translation->mf32_ValueU = 0.5f - u * c * su + v * s * su;
  translation->mf32_ValueV = 0.5f - s * u * sv - sv * c * v;
  translation->Reinit();

  item->apo_Modifiers[0] = std::move(rotation);
  item->apo_Modifiers[1] = std::move(scale);
  item->apo_Modifiers[2] = std::move(translation);
  item->u8_ModifierCount = 3;
  item->u32_Extra = extra;
}

void K3D_material_WiiPaint::ReleaseItemInfos(K3D_material_template_PaintItemInfos* item, u32 releaseTexture) {
  if (releaseTexture != 0 && item->po_Texture != nullptr) {
    K3D_texture::DestroyTexture(item->po_Texture);
    item->po_Texture = nullptr;
  }
  // Clears the whole array, whatever u8_ModifierCount says.
  for (auto& modifier : item->apo_Modifiers) modifier.reset();
  item->u8_ModifierCount = 0;
}

K3D_material_WiiPaint::Group* K3D_material_WiiPaint::pt_FindGroup(const K3D_VisualInstance* instance) {
  auto found = mo_Groups.find(instance);
  return found != mo_Groups.end() ? found->second.get() : nullptr;
}

// Covers the allocated records, not just those in use. ReinitLayer destroys each UV block, so
// modifiers lent by SetupDraw must have been taken back before this runs.
void K3D_material_WiiPaint::ResetLayers() {
  mu32_LayerCount = 0;
  for (u32 i = 0; i < mu32_Allocated; ++i) ReinitLayer(mast_Layers[i]);
}

u32 K3D_material_WiiPaint::AddItem(K3D_VisualInstance* instance, K3D_texture* texture,
                                   const K3D_material_template_PaintItemDef* def, const MTH_tt_Vector3* size, f32 angle) {
  std::unique_ptr<Group>& slot = mo_Groups[instance];
  if (slot == nullptr) slot = std::make_unique<Group>();
  Group& group = *slot;
  if (group.u32_Count == kMaxItems) {
    // In a full group the indices callers hold go down by one: item 0 is dropped, items 1 to 3
    // become 0 to 2, and the new one gets index 3.
    ReleaseItemInfos(&group.ast_Items[0], 1);
    ShiftDown(group, 0);
  }
  const u32 index = group.u32_Count++;
  BuildItemInfos(&group.ast_Items[index], texture, def, size, angle, 0xFFFFFFFF, 0xFFFFFFFF);
  return index;
}

u32 K3D_material_WiiPaint::UpdateItem(K3D_VisualInstance* instance, u32 index, K3D_texture* texture,
                                      const K3D_material_template_PaintItemDef* def, const MTH_tt_Vector3* size,
                                      f32 angle) {
  Group* group = pt_FindGroup(instance);
  if (group == nullptr) return 1;
  if (index >= group->u32_Count) return 0;
  K3D_material_template_PaintItemInfos& item = group->ast_Items[index];
  // The old reference goes back first, as BuildItemInfos overwrites po_Texture without releasing
  // it. The rebuild also resets the colour and, from a non-null texture, the address modes, so
  // earlier UpdateColor and UpdateTile settings have to be made again.
  ReleaseItemInfos(&item, 1);
  BuildItemInfos(&item, texture, def, size, angle, 0xFFFFFFFF, 0xFFFFFFFF);
  ResetLayers();
  return 1;
}

u32 K3D_material_WiiPaint::UpdateTile(K3D_VisualInstance* instance, u32 index, u32 tileU, u32 tileV) {
  Group* group = pt_FindGroup(instance);
  if (group == nullptr) return 1;
  if (index >= group->u32_Count) return 0;
  group->ast_Items[index].u8_AddressU = tileU == 0 ? 1 : 0;
  group->ast_Items[index].u8_AddressV = tileV == 0 ? 1 : 0;
  ResetLayers();
  return 1;
}

u32 K3D_material_WiiPaint::UpdateColor(K3D_VisualInstance* instance, u32 index, u32 colour) {
  Group* group = pt_FindGroup(instance);
  if (group == nullptr) return 1;
  if (index >= group->u32_Count) return 0;
  group->ast_Items[index].u32_Colour = colour;
  ResetLayers();
  return 1;
}

u32 K3D_material_WiiPaint::RemoveItem(K3D_VisualInstance* instance, u32 index) {
  Group* group = pt_FindGroup(instance);
  if (group == nullptr) return 1;
  if (index >= group->u32_Count) return 0;
  ReleaseItemInfos(&group->ast_Items[index], 1);
  // Erasing the entry deletes the group, so `group` must not be used after that. Otherwise the
  // indices above the removed item go down by one.
  if (group->u32_Count == 1)
    mo_Groups.erase(instance);
  else
    ShiftDown(*group, index);
  ResetLayers();
  return 1;
}

void K3D_material_WiiPaint::RemoveAllItems(K3D_VisualInstance* instance) {
  Group* group = pt_FindGroup(instance);
  if (group != nullptr) {
    // Deleting a group frees its modifiers but gives no texture reference back, since po_Texture
    // is a raw pointer; the items have to be released first.
    for (u32 i = 0; i < group->u32_Count; ++i) ReleaseItemInfos(&group->ast_Items[i], 1);
    mo_Groups.erase(instance);
  }
  ResetLayers();
}

// Slots of `defs` from the count upwards are not written. The pointers lead into the group itself,
// so removing an item can change which item they show, and dropping the group leaves them
// dangling.
void K3D_material_WiiPaint::GetGroupItems(K3D_VisualInstance* instance, u32* count,
                                          K3D_material_template_PaintItemDef** defs) {
  Group* group = pt_FindGroup(instance);
  const u32 n = group != nullptr ? group->u32_Count : 0u;
  if (count != nullptr) *count = n;
  if (defs != nullptr)
    for (u32 i = 0; i < n; ++i) defs[i] = &group->ast_Items[i].st_Def;
  ResetLayers();
}

K3D_material_template_PaintItemInfos* K3D_material_WiiPaint::p_GetGroupItem(K3D_VisualInstance* instance, u32 index) {
  Group* group = pt_FindGroup(instance);
  K3D_material_template_PaintItemInfos* item =
      group != nullptr && index < group->u32_Count ? &group->ast_Items[index] : nullptr;
  ResetLayers();
  return item;
}

// ---- Template operations.

u32 K3D_material_WiiPaint::u32_LoadFromBuffer(char* cursor, u32 key) {
  static constexpr const char* kKind = "WiiPaint Material";
  const u32 streaming = LOA_b_IsStreaming();
  char* c = cursor;
  const u32 version = K3D_u32_ReadKindVersion(&c, key, kKind, kNewestVersion, streaming);
  if (version == 0) return 0;
  if (streaming == 0 && K3D_u32_KindBytesLeft(c) < 4) return K3D_RefuseKindData(key, kKind, "render mask is cut short"), 0u;
  mu32_RenderMask = LOA_u32_Read(&c, LOA_kModeAlways);
  // Streaming gives 1 for success instead of the number of bytes read; 0 means refused in both
  // cases.
  return streaming != 0 ? 1u : static_cast<u32>(c - cursor);
}

void K3D_material_WiiPaint::Destroy(u32 release) {
  // Without a display no texture reference is given back; the modifiers still go when the groups
  // are cleared.
  if (K3D_gpo_Display != nullptr) {
    for (auto& entry : mo_Groups)
      for (u32 i = 0; i < entry.second->u32_Count; ++i) ReleaseItemInfos(&entry.second->ast_Items[i], release);
    ResetLayers();
  }
  mo_Groups.clear();
  K3D_material_WiiMultiTex::Destroy(release);
}

void K3D_material_WiiPaint::CollectResources(std::vector<void*>* out) const {
  for (const auto& entry : mo_Groups)
    for (u32 i = 0; i < entry.second->u32_Count; ++i)
      if (entry.second->ast_Items[i].po_Texture != nullptr) out->push_back(entry.second->ast_Items[i].po_Texture);
}

u32 K3D_material_WiiPaint::b_CopyFrom(const K3D_material_template* source, u32 addRefs) {
  // Compares addresses, not text, which works because pstr_GetClassName returns this same static
  // pointer.
  if (source == nullptr || source == this || source->pstr_GetClassName() != kClassName) return 0;
  mu32_RenderMask = source->mu32_RenderMask;
  if (addRefs != 0) AddResourceRefs();
  return 1;
}

K3D_material_template* K3D_material_WiiPaint::po_Clone(u32 addRefs) const {
  auto* copy = new K3D_material_WiiPaint;
  copy->b_CopyFrom(this, addRefs);
  return copy;
}

void K3D_material_WiiPaint::SetupDraw() {
  K3D_S* display = K3D_gpo_Display;
  Group* group = display != nullptr ? pt_FindGroup(display->mpo_CurrentVisualInstance) : nullptr;
  if (group != nullptr) {
    mu32_LayerCount = group->u32_Count;
    for (u32 i = 0; i < group->u32_Count; ++i) {
      K3D_material_template_PaintItemInfos& item = group->ast_Items[i];
      K3D_material_tt_TextureLayer& layer = mast_Layers[i];
      ReinitLayer(layer);
      layer.u32_Flags |= kItemLayerFlags;
      layer.po_BaseTexture = item.po_Texture;
      layer.u8_BlendMode = 1;
      layer.u32_Colour = item.u32_Colour;
      layer.st_UVParams.mu8_SourceMode = 0;
      // The item's modifiers are lent to the layer for the set-up only.
      for (u32 m = 0; m < item.u8_ModifierCount; ++m) layer.st_UVParams.mapo_Modifiers[m].reset(item.apo_Modifiers[m].get());
      layer.st_UVParams.mu8_ModifierCount = item.u8_ModifierCount;
    }
  } else {
    mu32_LayerCount = 1;
    ReinitLayer(mast_Layers[0]);
    mast_Layers[0].u8_BlendMode = 1;
    mast_Layers[0].u32_Colour = 0;
  }
  // Each item texture draws with the item's address modes.
  u8 saved[kMaxItems][2] = {};
  const u32 items = group != nullptr ? group->u32_Count : 0u;
  for (u32 i = 0; i < items; ++i) {
    K3D_texture* texture = group->ast_Items[i].po_Texture;
    if (texture == nullptr) continue;
    // Saved per item, not per texture: when items 0 and 1 share one, saved[1] holds item 0's modes
    // and saved[0] the texture's own, which is why saved[0] must be put back last.
    saved[i][0] = texture->mu8_AddressU;
    saved[i][1] = texture->mu8_AddressV;
    texture->mu8_AddressU = group->ast_Items[i].u8_AddressU;
    texture->mu8_AddressV = group->ast_Items[i].u8_AddressV;
    texture->CreateSamplerState();
  }
  K3D_material_WiiMultiTex::SetupDraw();
  // Back in reverse order, so that a texture two items share ends with its
  // own modes.
  for (u32 i = items; i-- > 0;) {
    K3D_material_tt_UVParams& uv = mast_Layers[i].st_UVParams;
    // release, not reset: the item still owns these objects, and deleting them here would leave it
    // with dangling pointers. This comes before the null-texture test because an item without a
    // texture lends its modifiers too.
    for (auto& modifier : uv.mapo_Modifiers) (void)modifier.release();
    uv.mu8_ModifierCount = 0;
    K3D_texture* texture = group->ast_Items[i].po_Texture;
    if (texture == nullptr) continue;
    texture->mu8_AddressU = saved[i][0];
    texture->mu8_AddressV = saved[i][1];
    texture->CreateSamplerState();
  }
}
