// The stored material entry (least reader; see K3D_material in
// k3d_material.h) and the material's after-loading step.

#include <cstring>
#include <memory>
#include <unordered_set>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_list.h"
#include "visual/k3d_visual.h"

namespace {

constexpr u16 kMaterialMarker = 0xFFFF;
constexpr u16 kMaterialOldestVersion = 3;
constexpr u16 kMaterialNewestVersion = 4;
constexpr u32 kAtomicNewestVersion = 4;
constexpr u32 kClassNameBytes = 64;
constexpr u32 kTrailerBytes = 64;
// The fixed part of an inline sub-material record, trailer included.
constexpr u32 kSubFixedBytes = 4 + 2 + 4 + 4 + 2 + kTrailerBytes;
// The fixed part of a stored sub-material entry (version 2 and above add
// the two material-list words).
constexpr u32 kAtomicFixedBytes = 4 + 2 + 4 + 4 + 4 + 2;

void ReportTooRecent(const char* what, u32 version, u32 newest) {
  CFG_Report("[K3D]FAT0014: Can't load %s info, too recent for this ZeM version (data version : %d, max supported : %d). \n",
             what, static_cast<int>(version), static_cast<int>(newest));
}

// Without read bounds, or with a null or outside cursor, the answer is 0, so the size checks built
// on it refuse the data instead of reading.
u32 u32_MaterialLeft(const char* cursor) {
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  if (bounds.pc_End == nullptr || cursor == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return 0;
  return static_cast<u32>(bounds.pc_End - cursor);
}

void RefuseMaterial(u32 key, const char* field, const char* fault) {
  CFG_Report("[K3D]ERR0130: material $k%x: %s %s\n", key, field, fault);
}

// The templates of a sub-material record: per template a 64-byte class
// name, with `flags` a u32 of template flags, then the kind's data. False
// when refused (the count is that of the templates kept).
bool b_LoadTemplates(char*& c, u32 key, u16 count, bool flags, K3D_material_atomic& sub) {
  const u32 head = kClassNameBytes + (flags ? 4u : 0u);
  // Early test of the least size, before any template is made: three templates with flags need at
  // least 3 * 68 = 204 bytes. The kinds' own data comes on top, so the loop checks again for each
  // template.
  if (static_cast<u64>(count) * head > u32_MaterialLeft(c)) return RefuseMaterial(key, "template count", "runs past the entry"), false;
  for (u16 i = 0; i < count; ++i) {
    if (u32_MaterialLeft(c) < head) return RefuseMaterial(key, "template", "is cut short"), false;
    // The extra zero byte ends a name that fills all 64 bytes.
    char name[kClassNameBytes + 1] = {};
    std::memcpy(name, c, kClassNameBytes);
    c += kClassNameBytes;
    std::unique_ptr<K3D_material_template> t(K3D_material::spo_AllocTemplate(name));
    if (t == nullptr) return RefuseMaterial(key, "template class name", "names no kind"), false;
    // Only the low 8 bits of the stored word are kept. Its 4 bytes are already covered by the
    // check on head.
    if (flags) t->mu8_Flags = static_cast<u8>(LOA_u32_Read(&c, LOA_kModeAlways) & 0xFFu);
    const u32 used = t->u32_LoadFromBuffer(c, key);
    // The template joins the sub-material before its result is tested, so one that refused its
    // data stays in the list and is freed with the others. After the move t is empty and must not
    // be used.
    sub.mo_Templates.push_back(std::move(t));
    // A kind that refuses its data says why.
    if (used == 0) return false;
    // The size reported by the kind is checked before the cursor moves, so the next template
    // starts inside the entry.
    if (used > u32_MaterialLeft(c)) return RefuseMaterial(key, "template data", "runs past the entry"), false;
    c += used;
  }
  return true;
}

}  // namespace

u32 K3D_material_atomic::u32_LoadFromBufferBeforeInst(char* cursor, u32 key) {
  char* c = cursor;
  if (u32_MaterialLeft(c) < kSubFixedBytes) return RefuseMaterial(key, "sub-material", "is cut short"), 0u;
  mu32_Value = LOA_u32_Read(&c, LOA_kModeAlways);
  mu16_Flags = LOA_u16_Read(&c, LOA_kModeAlways);
  mf32_Factor = LOA_f32_Read(&c, LOA_kModeAlways);
  mu32_RenderMaskSeed = LOA_u32_Read(&c, LOA_kModeAlways);
  const u16 templates = LOA_u16_Read(&c, LOA_kModeAlways);
  // Counts the trailer as well, so a count that leaves no room for it is refused before any
  // template is made.
  if (static_cast<u64>(templates) * kClassNameBytes + kTrailerBytes > u32_MaterialLeft(c))
    return RefuseMaterial(key, "template count", "runs past the entry"), 0u;
  if (!b_LoadTemplates(c, key, templates, false, *this)) return 0;
  // Needed again because the kinds' data, whose size was unknown at the first check, has now been
  // passed.
  if (u32_MaterialLeft(c) < kTrailerBytes) return RefuseMaterial(key, "trailer", "is cut short"), 0u;
  LOA_SkipBytes(kTrailerBytes, &c, LOA_kModeNotIn3);
  // The render mask waits for the material's first after-loading.
  return static_cast<u32>(c - cursor);
}

// Returns the position after the entry, or null when refused. Fields and templates read before a
// refusal stay in the sub-material.
char* K3D_material_atomic::pc_LoadFromBuffer(char* c, u32 key) {
  if (u32_MaterialLeft(c) < 4) return RefuseMaterial(key, "sub-material version", "is cut short"), nullptr;
  const u32 version = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version > kAtomicNewestVersion) return ReportTooRecent("Material Atomic", version, kAtomicNewestVersion), nullptr;
  // What follows the version word: 16 bytes for versions 0 and 1, 24 from version 2 on.
  const u32 fixed = kAtomicFixedBytes - 4 + (version >= 2 ? 8u : 0u);
  if (u32_MaterialLeft(c) < fixed) return RefuseMaterial(key, "sub-material", "is cut short"), nullptr;
  mu16_Flags = LOA_u16_Read(&c, LOA_kModeAlways);
  mu32_Value = LOA_u32_Read(&c, LOA_kModeAlways);
  mf32_Factor = LOA_f32_Read(&c, LOA_kModeAlways);
  mu32_RenderMaskSeed = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version >= 2) {
    mu32_ListIndex = LOA_u32_Read(&c, LOA_kModeAlways);
    mu32_ListValue = LOA_u32_Read(&c, LOA_kModeAlways);
  }
  const u16 templates = LOA_u16_Read(&c, LOA_kModeAlways);
  // Older data gets the flags its version did not store, so this must follow the read of
  // mu16_Flags. A version 1 entry with flags 0x8001 ends up with 0x6001; version 4 keeps its flags
  // as stored.
  if (version < 2) mu16_Flags |= 0x2000;
  if (version < 3) mu16_Flags |= 0x4000;
  if (version < 4) mu16_Flags &= static_cast<u16>(~0x8000u);
  if (!b_LoadTemplates(c, key, templates, true, *this)) return nullptr;
  return c;
}

void* K3D_material_atomic::p_Callback_LoadMaterialAtomic(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  auto sub = std::make_unique<K3D_material_atomic>();
  // The result is not passed on: a refused entry still gives a sub-material with what was read so
  // far, and only a missing entry gives null.
  sub->pc_LoadFromBuffer(cursor, ref->h_Key);
  return sub.release();
}

namespace {

// The material list's value; an index past the list keeps the
// sub-material's own value.
void TakeListValue(K3D_material_atomic& sub) {
  if ((sub.mu16_Flags & 0x2000u) != 0 && sub.mu32_ListIndex < K3D_MaterialList_u32_GetCount())
    sub.mu32_ListValue = K3D_MaterialList_u32_GetValue(sub.mu32_ListIndex);
}

void TemplatesAfterLoading(K3D_material_atomic& sub) {
  for (auto& t : sub.mo_Templates)
    if (t != nullptr) t->AfterLoading();
}

constexpr u16 kSubUsedByVisual = 0x1000;

}  // namespace

void K3D_material_atomic::AfterLoading() {
  // Templates go first because the render mask is computed from them.
  TemplatesAfterLoading(*this);
  u32_ComputeRenderMask();
  TakeListValue(*this);
}

char* K3D_material::pc_LoadFromBuffer(char* c, u32 key) {
  if (u32_MaterialLeft(c) < 8) return RefuseMaterial(key, "header", "is cut short"), nullptr;
  // Bit 0 records at run time that the masks were computed. It is cleared here so that a stored
  // bit cannot make AfterLoading skip that step.
  mu16_Flags = LOA_u16_Read(&c, LOA_kModeAlways) & ~1u;
  if (LOA_u16_Read(&c, LOA_kModeAlways) != kMaterialMarker) return nullptr;
  const u16 version = LOA_u16_Read(&c, LOA_kModeAlways);
  const u16 count = LOA_u16_Read(&c, LOA_kModeAlways);
  if (version > kMaterialNewestVersion) return ReportTooRecent("Material", version, kMaterialNewestVersion), nullptr;
  if (version < kMaterialOldestVersion) return nullptr;
  // Version 4 stores a 4-byte key per sub-material, version 3 a whole record of at least 80 bytes.
  // Five sub-materials thus need 20 or 400 bytes.
  const u32 each = version == kMaterialNewestVersion ? 4u : kSubFixedBytes;
  if (static_cast<u64>(count) * each > u32_MaterialLeft(c))
    return RefuseMaterial(key, "sub-material count", "runs past the entry"), nullptr;
  if (version == kMaterialNewestVersion) {
    // Slots stay null until their queued references fill them; the
    // sub-materials are shared entries of the loader, not owned here.
    AllocSubArray(count);
    for (u16 i = 0; i < count; ++i) {
      const u32 sub = LOA_u32_Read(&c, LOA_kModeAlways);
      // Key 0 leaves the slot null and unmarked, so DestroyContent has no reference to drop for
      // it.
      if (sub == 0) continue;
      mo_KeyedSlots[i] = 1;
      // The loader is given the slot's address, so mo_SubPointers must keep its storage until the
      // reference is filled. The keyed mark set before makes DestroyContent release the entry
      // later.
      LOA_MakeFileRef(sub, &mo_SubPointers[i], &K3D_material_atomic::p_Callback_LoadMaterialAtomic, 0, 0);
    }
    mb_KeyedSubs = 1;
    return c;
  }
  for (u16 i = 0; i < count; ++i) {
    mo_OwnedSubs.push_back(std::make_unique<K3D_material_atomic>());
    mo_SubPointers.push_back(mo_OwnedSubs.back().get());
    // Taken again on every pass, as push_back may move the array. Pointer and count therefore
    // agree even when a record is refused and the loop ends early.
    mapo_SubMaterials = mo_SubPointers.data();
    mu16_SubMaterialCount = static_cast<u16>(mo_SubPointers.size());
    Invalidate();
    const u32 used = mo_OwnedSubs.back()->u32_LoadFromBufferBeforeInst(c, key);
    if (used == 0) return nullptr;
    c += used;
  }
  return c;
}

void K3D_material::AfterLoading(K3D_visual* visual) {
  // With 0 the templates of every sub-material are handled below, otherwise only those of
  // sub-materials carrying kSubUsedByVisual.
  const u32 marked = visual != nullptr ? visual->b_RefMaterial(this) : 0u;
  // Loaded sub-materials (inline or shared entries): templates register
  // their textures and the masks are computed from the templates.
  for (K3D_material_atomic* sub : mo_SubPointers) {
    // The loop walks the material's own array, not mapo_SubMaterials; slots with key 0 are null
    // and skipped.
    if (sub == nullptr) continue;
    TakeListValue(*sub);
    if (marked == 0 || (sub->mu16_Flags & kSubUsedByVisual) != 0) {
      // The mark is used up here, so a later call handles only sub-materials marked anew.
      sub->mu16_Flags = static_cast<u16>(sub->mu16_Flags & ~kSubUsedByVisual);
      TemplatesAfterLoading(*sub);
    }
  }
  // The first after-loading computes every sub-material's mask, then the
  // material's.
  if ((mu16_Flags & 1u) == 0) {
    mu16_Flags |= 1u;
    u32_ComputeRenderMask();
  }
}

void* K3D_material::p_Callback_LoadMaterial(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  auto material = std::make_unique<K3D_material>();
  // An entry under 4 bytes gives an empty material, not null.
  if (size >= 4) material->pc_LoadFromBuffer(cursor, ref->h_Key);
  return material.release();
}

namespace {

std::unordered_set<const void*>& MaterialLoadLiveSet() {
  // Built on first use, so a material constructed during static initialisation already finds it.
  static std::unordered_set<const void*> live;
  return live;
}

}  // namespace

K3D_material::K3D_material() { MaterialLoadLiveSet().insert(this); }

K3D_material::~K3D_material() {
  // Taken out before the content goes, so sb_IsLive already answers 0 while the sub-materials are
  // released.
  MaterialLoadLiveSet().erase(this);
  DestroyContent();
}

// Only looks the address up and never reads through it, so a dangling pointer may be passed. A new
// material at a reused address counts as live.
u32 K3D_material::sb_IsLive(const void* address) {
  return address != nullptr && MaterialLoadLiveSet().count(address) != 0 ? 1u : 0u;
}

void K3D_material::Destroy() {
  if (LOA_b_DeleteAddress(this) != 0) delete this;
}
