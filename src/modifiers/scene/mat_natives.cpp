// The material and material-animation natives and their rows.

#include "modifiers/scene/mat_natives.h"

#include <iterator>
#include <vector>

#include "base/loader/loa_loader.h"
#include "modifiers/scene/vis_modifier.h"
#include "script/scr_adapter.h"
#include "visual/k3d_material.h"
#include "visual/k3d_visual_instance.h"

namespace {

// A registered animated sub-material: a global one is named by its
// material's key and index, a clone by its visual modifier and index.
struct MatNativesAnim {
  // The address is only a value to compare until MAT_po_FromHandle has looked the sub-material up
  // again through its owner and found the same pointer there.
  K3D_material_atomic* po_Sub;
  // Both kinds of clone store 0 here. No global entry has key 0, because
  // MATANIM_CreateGlobalAnim_C refuses that key before registering.
  u32 u32_Key;      // global: the material's key
  // Null for a global entry and for a clone registered by instance, so a non-null value alone
  // selects the visual-modifier check.
  const VIS* po_Vis;  // clone: the visual modifier animating it
  u32 u32_Index;
  // Clone of another owner's instance (a visual farm's drawn copy): the
  // instance, and the owner's test that it is still alive.
  const K3D_VisualInstance* po_Instance = nullptr;
  // Called without a null test whenever po_Instance is set, so MAT_i32_RegisterInstanceClone must
  // be given a real function.
  u32 (*pfn_IsLive)(const K3D_VisualInstance*) = nullptr;
};

// The one list behind all handles. A handle is an entry's position plus one, and entries are added
// or updated but never erased or reordered: removing one would shift those after it and make
// handles already given to scripts name other sub-materials.
std::vector<MatNativesAnim>& MatNativesRegistry() {
  static std::vector<MatNativesAnim> registry;
  return registry;
}

// The handle of the entry for (key or visual, index), made or updated.
i32 i32_MatNativesRegister(K3D_material_atomic* sub, u32 key, const VIS* vis, u32 index) {
  std::vector<MatNativesAnim>& r = MatNativesRegistry();
  // An instance clone's entry has key 0 and a null visual, and neither caller passes that pair: a
  // global animation brings a non-zero key, a visual's clone a non-null modifier. The three fields
  // are therefore enough to keep the kinds apart.
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i].u32_Key == key && r[i].po_Vis == vis && r[i].u32_Index == index) {
      // A sub-material made anew for the same owner and index takes over the old slot, so the
      // number a script already holds works again and repeated calls do not grow the list.
      r[i].po_Sub = sub;
      return static_cast<i32>(i + 1);
    }
  // The two instance fields are left to their null defaults, which is what sends MAT_po_FromHandle
  // past its instance branch for this entry.
  r.push_back({sub, key, vis, index});
  return static_cast<i32>(r.size());
}

K3D_material* po_MatNativesMaterial(K3D_material* material) {
  return K3D_material::sb_IsLive(material) != 0 ? material : nullptr;
}

// Sub-material `sub` (low 16 bits) of a live material, or null.
K3D_material_atomic* po_MatNativesSub(K3D_material* material, i32 sub) {
  // The live test comes before any member is read. The mask then lets the upper half of the
  // operand pass unnoticed: 0x10002 names sub-material 2, and -1 becomes 65535.
  material = po_MatNativesMaterial(material);
  return material != nullptr ? material->po_GetSub(static_cast<u16>(sub & 0xFFFF)) : nullptr;
}

// Template `level` of that sub-material, or null (no clamping).
K3D_material_template* po_MatNativesLevel(K3D_material* material, i32 sub, i32 level) {
  K3D_material_atomic* s = po_MatNativesSub(material, sub);
  // A negative level is stopped here because the cast would turn -1 into 4294967295; the upper
  // bound is left to po_GetTemplate.
  return s != nullptr && level >= 0 ? s->po_GetTemplate(static_cast<u32>(level)) : nullptr;
}

// This and the threshold number select a byte for SetLevelByte and u8_GetLevelByte, while
// kMatNativesConstant is a variable number for SetVarInt and i32_GetVarInt. The two numberings are
// separate, so the values must not be mixed.
constexpr u32 kMatNativesLocalAlpha = 2;
constexpr u32 kMatNativesAlphaThreshold = 3;
constexpr u32 kMatNativesConstant = 1;

i32 i32_MatNativesLevelByte(K3D_material* material, i32 sub, i32 level, u32 what) {
  K3D_material_template* t = po_MatNativesLevel(material, sub, level);
  // A missing level answers 255, which a caller cannot tell from a stored byte of 255.
  return t != nullptr ? t->u8_GetLevelByte(what) & 0xFF : 255;
}

void MatNativesSetLevelByte(K3D_material* material, i32 sub, i32 level, u32 what, i32 value) {
  // Only the low eight bits are stored, without clamping: 300 is written as 44 and -1 as 255.
  if (K3D_material_template* t = po_MatNativesLevel(material, sub, level))
    t->SetLevelByte(what, static_cast<u8>(value & 0xFF));
}

// Unlike po_MatNativesLevel this does not refuse negative levels. It only converts, so -1 reaches
// the sub-material's accessors as 4294967295 and the range decision is theirs.
u32 u32_MatNativesLevel(i32 level) { return static_cast<u32>(level); }

}  // namespace

// Finds the entry by position, then asks the entry's owner for the sub-material at that index and
// returns it only if it is the very pointer registered. The MATANIM natives that take a handle go
// through here on each call, so none of them may keep the result between calls.
K3D_material_atomic* MAT_po_FromHandle(i32 handle) {
  const std::vector<MatNativesAnim>& r = MatNativesRegistry();
  // Handle 1 is the first entry. The sign is tested first because a negative handle cast to size_t
  // would become a huge number.
  if (handle <= 0 || static_cast<size_t>(handle) > r.size()) return nullptr;
  const MatNativesAnim& e = r[static_cast<size_t>(handle) - 1];
  // Must be tested before the other kinds: an instance clone has a null visual and key 0, and
  // would otherwise fall through to the material lookup.
  if (e.po_Instance != nullptr) {
    // The liveness callback has to run first, since po_FindSubMatAnim reads the instance itself;
    // the short-circuit keeps a dead instance from being touched.
    return e.pfn_IsLive(e.po_Instance) != 0 && e.po_Instance->po_FindSubMatAnim(e.u32_Index) == e.po_Sub ? e.po_Sub
                                                                                                          : nullptr;
  }
  if (e.po_Vis != nullptr) {
    // The stored address is turned back into a modifier by lookup, and only the result of that
    // lookup is dereferenced, because the visual may have gone since the handle was made.
    VIS* vis = VIS::spo_FromAddress(e.po_Vis);
    return vis != nullptr && vis->mo_Instance.po_FindSubMatAnim(e.u32_Index) == e.po_Sub ? e.po_Sub : nullptr;
  }
  // The key is searched again on each use instead of keeping the material's address. If the key
  // now leads to a material with a different sub-material at this index, the comparison fails and
  // the handle is refused until MATANIM_CreateGlobalAnim_C registers the new one.
  auto* material = static_cast<K3D_material*>(LOA_pt_KeySearchRealAddress(e.u32_Key, 0));
  return K3D_material::sb_IsLive(material) != 0 && material->po_GetSub(static_cast<u16>(e.u32_Index)) == e.po_Sub
             ? e.po_Sub
             : nullptr;
}

i32 MAT_i32_RegisterInstanceClone(K3D_material_atomic* clone, const K3D_VisualInstance* instance, u32 index,
                                   u32 (*isLive)(const K3D_VisualInstance*)) {
  // The counterpart of i32_MatNativesRegister for clones known by instance. Entries of the other
  // kinds have a null po_Instance, so the instance passed must not be null or the search could
  // match one of them.
  std::vector<MatNativesAnim>& r = MatNativesRegistry();
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i].po_Instance == instance && r[i].u32_Index == index) {
      r[i].po_Sub = clone;
      // The callback is replaced along with the clone, so the latest registration decides how the
      // instance is tested.
      r[i].pfn_IsLive = isLive;
      return static_cast<i32>(i + 1);
    }
  r.push_back({clone, 0, nullptr, index, instance, isLive});
  return static_cast<i32>(r.size());
}

void MAT_RepointInstanceClones(K3D_VisualInstance* instance, K3D_material* material) {
  // Here u32_MaterialKey holds a sub-material index, as MAT_po_InstanceClone stores it, not a
  // loader key. With a new material of 3 sub-materials, a clone of index 2 gets sub-material 2 and
  // one of index 3 gets null. Only the source pointer moves: the clone keeps its animated values
  // until MATANIM_ReflectSource_C copies the new ones, and with a null source that call does
  // nothing. The material must not be null.
  for (K3D_tt_SubMatAnim& entry : instance->mo_SubMatAnims)
    if (entry.po_Clone != nullptr)
      entry.po_Clone->mpo_Source = entry.u32_MaterialKey < material->mu16_SubMaterialCount
                                       ? material->po_GetSub(static_cast<u16>(entry.u32_MaterialKey))
                                       : nullptr;
}

void MAT_ConstantSet_C(K3D_material* material, i32 sub, u32 value) {
  // The constant is read and written on level 0 only, whatever number of levels the sub-material
  // has.
  if (K3D_material_template* t = po_MatNativesLevel(material, sub, 0)) t->SetVarInt(kMatNativesConstant, value);
}

u32 MAT_ConstantGet_C(K3D_material* material, i32 sub) {
  K3D_material_template* t = po_MatNativesLevel(material, sub, 0);
  return t != nullptr ? static_cast<u32>(t->i32_GetVarInt(kMatNativesConstant)) : 0u;
}

// Bit 0 of the level's flags means disabled, so enabling clears it and disabling sets it: flags 5
// become 4 here, and 4 become 5 again in MAT_LevelDisable_C.
void MAT_LevelEnable_C(K3D_material* material, i32 sub, i32 level) { MAT_LevelFlagSet_C(material, sub, level, 0, 1); }

void MAT_LevelDisable_C(K3D_material* material, i32 sub, i32 level) {
  MAT_LevelFlagSet_C(material, sub, level, 1, 0);
}

void MAT_LevelFlagSet_C(K3D_material* material, i32 sub, i32 level, i32 set, i32 clear) {
  // Bits are set first and cleared second, so a bit named in both masks ends up clear: flags 0x01
  // with set 0x06 and clear 0x03 give 0x07, then 0x04. The cast drops mask bits above the low
  // eight.
  if (K3D_material_template* t = po_MatNativesLevel(material, sub, level))
    t->mu8_Flags = static_cast<u8>((t->mu8_Flags | static_cast<u32>(set)) & ~static_cast<u32>(clear));
}

void MAT_LevelSetLocalAlpha_C(K3D_material* material, i32 sub, i32 level, i32 alpha) {
  MatNativesSetLevelByte(material, sub, level, kMatNativesLocalAlpha, alpha);
}

i32 MAT_LevelGetLocalAlpha_C(K3D_material* material, i32 sub, i32 level) {
  return i32_MatNativesLevelByte(material, sub, level, kMatNativesLocalAlpha);
}

void MAT_LevelSetAlphaTresh_C(K3D_material* material, i32 sub, i32 level, i32 threshold) {
  MatNativesSetLevelByte(material, sub, level, kMatNativesAlphaThreshold, threshold);
}

i32 MAT_LevelGetAlphaTresh_C(K3D_material* material, i32 sub, i32 level) {
  return i32_MatNativesLevelByte(material, sub, level, kMatNativesAlphaThreshold);
}

void MAT_LevelSetUV_C(K3D_material*, i32, i32, i32, f32) {}

f32 MAT_LevelGetUV_C(K3D_material*, i32, i32, i32) { return 0.0f; }

i32 MAT_SubCountGet_C(K3D_material* material) {
  material = po_MatNativesMaterial(material);
  return material != nullptr ? material->mu16_SubMaterialCount : 0;
}

i32 MAT_SubLevelCountGet_C(K3D_material* material, i32 sub) {
  const K3D_material_atomic* s = po_MatNativesSub(material, sub);
  return s != nullptr ? static_cast<i32>(s->u32_GetTemplateCount()) : 0;
}

i32 MAT_KeyGet_C(K3D_material* material) {
  material = po_MatNativesMaterial(material);
  // The reverse of the key lookup: the key found for the material's address can be passed to
  // MATANIM_CreateGlobalAnim_C, which takes a key and not a material reference.
  return material != nullptr ? static_cast<i32>(LOA_h_AddressSearchKey(material, nullptr)) : 0;
}

i32 MAT_SoundTypeIdGet_C(K3D_material* material, i32 sub) {
  const K3D_material_atomic* s = po_MatNativesSub(material, sub);
  // A stored value of 0 and a missing sub-material give the same answer.
  return s != nullptr ? static_cast<i32>(s->mu32_ListValue) : 0;
}

i32 MATANIM_CreateGlobalAnim_C(u32 key, i32 sub) {
  // Key 0 is not looked up at all; the null then fails in po_MatNativesSub like any other dead
  // material.
  auto* material = static_cast<K3D_material*>(key != 0 ? LOA_pt_KeySearchRealAddress(key, 0) : nullptr);
  K3D_material_atomic* s = po_MatNativesSub(material, sub);
  if (s == nullptr) return 0;
  // A repeated call discards the earlier snapshot and takes a new one from the present, possibly
  // animated, state, so the values MATANIM_ReflectSource_C returns to move with it. The old
  // snapshot belongs to this sub-material and must be destroyed before the pointer is overwritten;
  // clearing the pointer keeps spo_Copy from meeting a destroyed source.
  if (s->mpo_Source != nullptr) {
    s->mpo_Source->Destroy();
    s->mpo_Source = nullptr;
  }
  // The material's own sub-material is what gets animated, so the change shows wherever that
  // sub-material is used; the copy only keeps the starting values.
  s->mpo_Source = K3D_material_atomic::spo_Copy(s);
  return i32_MatNativesRegister(s, key, nullptr, static_cast<u32>(sub & 0xFFFF));
}

K3D_material_atomic* MAT_po_InstanceClone(K3D_VisualInstance* instance, K3D_material_atomic* source, u32 index) {
  // An existing clone is returned as it stands, with its animated values, and `source` is then
  // ignored.
  K3D_material_atomic* clone = instance->po_FindSubMatAnim(index);
  if (clone != nullptr) return clone;
  clone = K3D_material_atomic::spo_Copy(source);
  if (clone == nullptr) return nullptr;
  clone->u32_ComputeRenderMask();
  // Here the source is the material's own sub-material, borrowed and not a private snapshot as in
  // MATANIM_CreateGlobalAnim_C, so it must not be destroyed through the clone.
  clone->mpo_Source = source;
  clone->mpo_OwnerInstance = instance;
  // The entry is what po_FindSubMatAnim searches, both to prevent a second clone and to validate
  // handles; without it a handle for this clone would be refused.
  instance->mo_SubMatAnims.push_back({clone, index});
  instance->mu32_RenderMask |= K3D_kRM_AnimatedSubMaterials;
  return clone;
}

i32 MATANIM_CreateInstanceAnim_C(VIS* vis, i32 sub) {
  K3D_VisualInstance& in = vis->mo_Instance;
  // Masked in the same way as in po_MatNativesSub, so the index registered is the one the source
  // was taken from: an operand of 0x10002 gives sub-material 2 and index 2.
  const u32 index = static_cast<u32>(sub & 0xFFFF);
  K3D_material_atomic* source = po_MatNativesSub(in.mpo_Material, sub);
  if (source == nullptr) return 0;
  K3D_material_atomic* clone = MAT_po_InstanceClone(&in, source, index);
  // The clone may be an old one, in which case the registry finds its entry again and the script
  // gets the same handle as before.
  return clone != nullptr ? i32_MatNativesRegister(clone, 0, vis, index) : 0;
}

void MATANIM_ReflectSource_C(i32 handle) {
  K3D_material_atomic* s = MAT_po_FromHandle(handle);
  // For a global animation this is the snapshot, so the call restores the state at creation; for a
  // clone it is the material's sub-material, so the call picks up its current values.
  const K3D_material_atomic* source = s != nullptr ? s->mpo_Source : nullptr;
  if (source == nullptr) return;
  // Runs over the source's levels. Either side may lack a template at an index, and such a level
  // is skipped, leaving the animated one as it was.
  for (u32 i = 0; i < source->u32_GetTemplateCount(); ++i) {
    K3D_material_template* t = s->po_GetTemplate(i);
    const K3D_material_template* from = source->po_GetTemplate(i);
    if (t != nullptr && from != nullptr) t->b_CopyFrom(from, 0);
  }
}

void MATANIM_ProcessChanges_C(i32 handle) {
  // Empties the cache of every template present, since the handle carries no record of which
  // levels were changed.
  if (K3D_material_atomic* s = MAT_po_FromHandle(handle))
    for (auto& t : s->mo_Templates)
      if (t != nullptr) t->EmptyCache();
}

void MATANIM_SetFloat_C(i32 handle, i32 level, i32 variable, f32 x) {
  // The pattern of the setters below: the handle is resolved anew, a refused one makes the call do
  // nothing, and no error reaches the script.
  if (K3D_material_atomic* s = MAT_po_FromHandle(handle))
    s->SetVarFloat(u32_MatNativesLevel(level), static_cast<u32>(variable), x);
}

void MATANIM_SetFloat2_C(i32 handle, i32 level, i32 variable, f32 x, f32 y) {
  if (K3D_material_atomic* s = MAT_po_FromHandle(handle))
    s->SetVarFloat2(u32_MatNativesLevel(level), static_cast<u32>(variable), x, y);
}

void MATANIM_SetFloat4_C(i32 handle, i32 level, i32 variable, f32 x, f32 y, f32 z, f32 w) {
  if (K3D_material_atomic* s = MAT_po_FromHandle(handle))
    s->SetVarFloat4(u32_MatNativesLevel(level), static_cast<u32>(variable), x, y, z, w);
}

void MATANIM_SetInt_C(i32 handle, i32 level, i32 variable, i32 value) {
  if (K3D_material_atomic* s = MAT_po_FromHandle(handle))
    s->SetVarInt(u32_MatNativesLevel(level), static_cast<u32>(variable), static_cast<u32>(value));
}

i32 MATANIM_GetInt_C(i32 handle, i32 level, i32 variable) {
  const K3D_material_atomic* s = MAT_po_FromHandle(handle);
  // A refused handle answers -1, which is also a possible stored value, so the result alone does
  // not show that the handle has gone.
  return s != nullptr ? s->i32_GetVarInt(u32_MatNativesLevel(level), static_cast<u32>(variable)) : -1;
}

f32 MATANIM_GetFloat_C(i32 handle, i32 level, i32 variable) {
  const K3D_material_atomic* s = MAT_po_FromHandle(handle);
  return s != nullptr ? s->f32_GetVarFloat(u32_MatNativesLevel(level), static_cast<u32>(variable)) : -1.0f;
}

f32 MATANIM_SUBTEX_GetFloat_C(i32 handle, i32 level, i32 layer, i32 variable) {
  const K3D_material_atomic* s = MAT_po_FromHandle(handle);
  // The layer is a further index inside the level, passed on as unsigned without a range check
  // here, as the level and variable are.
  return s != nullptr ? s->f32_GetSubTexVarFloat(u32_MatNativesLevel(level), static_cast<u32>(layer),
                                                 static_cast<u32>(variable))
                      : -1.0f;
}

void MATANIM_SUBTEX_SetFloat_C(i32 handle, i32 level, i32 layer, i32 variable, f32 x) {
  if (K3D_material_atomic* s = MAT_po_FromHandle(handle))
    s->SetSubTexVarFloat(u32_MatNativesLevel(level), static_cast<u32>(layer), static_cast<u32>(variable), x);
}

void MATANIM_SUBTEX_SetFloat2_C(i32 handle, i32 level, i32 layer, i32 variable, f32 x, f32 y) {
  if (K3D_material_atomic* s = MAT_po_FromHandle(handle))
    s->SetSubTexVarFloat2(u32_MatNativesLevel(level), static_cast<u32>(layer), static_cast<u32>(variable), x, y);
}

i32 MATANIM_SUBTEX_GetInt_C(i32 handle, i32 level, i32 layer, i32 variable) {
  const K3D_material_atomic* s = MAT_po_FromHandle(handle);
  return s != nullptr ? s->i32_GetSubTexVarInt(u32_MatNativesLevel(level), static_cast<u32>(layer),
                                               static_cast<u32>(variable))
                      : -1;
}

void MATANIM_SUBTEX_SetInt_C(i32 handle, i32 level, i32 layer, i32 variable, i32 value) {
  if (K3D_material_atomic* s = MAT_po_FromHandle(handle))
    s->SetSubTexVarInt(u32_MatNativesLevel(level), static_cast<u32>(layer), static_cast<u32>(variable),
                       static_cast<u32>(value));
}

void MATANIM_SUBTEX_Reinit_C(i32 handle, i32 level, i32 layer, i32 variable) {
  if (K3D_material_atomic* s = MAT_po_FromHandle(handle))
    s->ReinitSubTex(u32_MatNativesLevel(level), static_cast<u32>(layer), static_cast<u32>(variable));
}

namespace {

// The rows are filed under the visual modifier's type, which fits the Mdf receiver of
// MATANIM_CreateInstanceAnim_C: it is taken as a VIS and dereferenced without a test.
constexpr u16 kMatOwner = VIS::kEngineType;

// clang-format off
const SCR_tt_NodeRow kMatRows[] = {
    //         id   owner      receiver native                       result arguments
    SCR_NATIVE(100, kMatOwner, None, MAT_ConstantSet_C,              None, Ref<K3D_material>, I32, U32),
    SCR_NATIVE(101, kMatOwner, None, MAT_ConstantGet_C,              U32,  Ref<K3D_material>, I32),
    SCR_NATIVE(102, kMatOwner, None, MAT_LevelEnable_C,              None, Ref<K3D_material>, I32, I32),
    SCR_NATIVE(103, kMatOwner, None, MAT_LevelDisable_C,             None, Ref<K3D_material>, I32, I32),
    SCR_NATIVE(104, kMatOwner, None, MAT_LevelFlagSet_C,             None, Ref<K3D_material>, I32, I32, I32, I32),
    SCR_NATIVE(105, kMatOwner, None, MAT_LevelSetLocalAlpha_C,       None, Ref<K3D_material>, I32, I32, I32),
    SCR_NATIVE(106, kMatOwner, None, MAT_LevelGetLocalAlpha_C,       I32,  Ref<K3D_material>, I32, I32),
    SCR_NATIVE(107, kMatOwner, None, MAT_LevelSetAlphaTresh_C,       None, Ref<K3D_material>, I32, I32, I32),
    SCR_NATIVE(108, kMatOwner, None, MAT_LevelGetAlphaTresh_C,       I32,  Ref<K3D_material>, I32, I32),
    SCR_NATIVE(109, kMatOwner, None, MAT_LevelSetUV_C,               None, Ref<K3D_material>, I32, I32, I32, F32),
    SCR_NATIVE(110, kMatOwner, None, MAT_LevelGetUV_C,               F32,  Ref<K3D_material>, I32, I32, I32),
    SCR_NATIVE_AS(111, kMatOwner, "MAT_LevelSetUV1_C", None, MAT_LevelSetUV_C, None, Ref<K3D_material>, I32, I32, I32, F32),
    SCR_NATIVE_AS(112, kMatOwner, "MAT_LevelGetUV1_C", None, MAT_LevelGetUV_C, F32, Ref<K3D_material>, I32, I32, I32),
    SCR_NATIVE_AS(113, kMatOwner, "MAT_LevelSetUV2_C", None, MAT_LevelSetUV_C, None, Ref<K3D_material>, I32, I32, I32, F32),
    SCR_NATIVE_AS(114, kMatOwner, "MAT_LevelGetUV2_C", None, MAT_LevelGetUV_C, F32, Ref<K3D_material>, I32, I32, I32),
    SCR_NATIVE(115, kMatOwner, None, MAT_SubCountGet_C,              I32,  Ref<K3D_material>),
    SCR_NATIVE(116, kMatOwner, None, MAT_SubLevelCountGet_C,         I32,  Ref<K3D_material>, I32),
    SCR_NATIVE(117, kMatOwner, None, MAT_KeyGet_C,                   I32,  Ref<K3D_material>),
    SCR_NATIVE(118, kMatOwner, None, MAT_SoundTypeIdGet_C,           I32,  Ref<K3D_material>, I32),
    // The instance-setting ids keep their operands and do nothing (the
    // modifier operand is resolved as a receiver word).
    SCR_NATIVE_NOOP(150, kMatOwner, "MAT_InstanceSetFloat4_C", None, Mdf, U32, I32, I32, U32, F32, F32, F32, F32),
    SCR_NATIVE_NOOP(151, kMatOwner, "MAT_InstanceSetFloat_C", None, Mdf, U32, I32, I32, U32, F32),
    SCR_NATIVE_NOOP(152, kMatOwner, "MAT_InstanceSetInt_C", None, Mdf, U32, I32, I32, U32, I32),
    SCR_NATIVE(170, kMatOwner, None, MATANIM_CreateGlobalAnim_C,     I32,  U32, I32),
    SCR_NATIVE(171, kMatOwner, Mdf,  MATANIM_CreateInstanceAnim_C,   I32,  I32),
    SCR_NATIVE(172, kMatOwner, None, MATANIM_ReflectSource_C,        None, I32),
    SCR_NATIVE(173, kMatOwner, None, MATANIM_ProcessChanges_C,       None, I32),
    SCR_NATIVE(174, kMatOwner, None, MATANIM_SetFloat_C,             None, I32, I32, I32, F32),
    SCR_NATIVE(175, kMatOwner, None, MATANIM_SetFloat2_C,            None, I32, I32, I32, F32, F32),
    SCR_NATIVE(176, kMatOwner, None, MATANIM_SetFloat4_C,            None, I32, I32, I32, F32, F32, F32, F32),
    SCR_NATIVE(177, kMatOwner, None, MATANIM_SetInt_C,               None, I32, I32, I32, I32),
    SCR_NATIVE(178, kMatOwner, None, MATANIM_GetInt_C,               I32,  I32, I32, I32),
    SCR_NATIVE(179, kMatOwner, None, MATANIM_GetFloat_C,             F32,  I32, I32, I32),
    SCR_NATIVE(180, kMatOwner, None, MATANIM_SUBTEX_GetFloat_C,      F32,  I32, I32, I32, I32),
    SCR_NATIVE(181, kMatOwner, None, MATANIM_SUBTEX_SetFloat_C,      None, I32, I32, I32, I32, F32),
    SCR_NATIVE(182, kMatOwner, None, MATANIM_SUBTEX_SetFloat2_C,     None, I32, I32, I32, I32, F32, F32),
    SCR_NATIVE(183, kMatOwner, None, MATANIM_SUBTEX_GetInt_C,        I32,  I32, I32, I32, I32),
    SCR_NATIVE(184, kMatOwner, None, MATANIM_SUBTEX_SetInt_C,        None, I32, I32, I32, I32, I32),
    SCR_NATIVE(185, kMatOwner, None, MATANIM_SUBTEX_Reinit_C,        None, I32, I32, I32, I32),
};
// clang-format on

}  // namespace

const SCR_tt_NodeRow* SCR_pst_MaterialRows(u32* count) {
  *count = static_cast<u32>(std::size(kMatRows));
  // The table is static, so the pointer stays valid and the caller must not free it. The count is
  // taken from the array itself, so a row can be added without changing a number here.
  return kMatRows;
}
