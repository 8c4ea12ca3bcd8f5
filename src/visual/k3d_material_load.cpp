// The stored material entry (least reader; see K3D_material in
// k3d_material.h) and the material's after-loading step.

#include <cstring>
#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "visual/k3d_material.h"

namespace {

constexpr u16 kMaterialMarker = 0xFFFF;
constexpr u16 kMaterialOldestVersion = 3;
constexpr u16 kMaterialNewestVersion = 4;
constexpr u32 kClassNameBytes = 64;
constexpr u32 kTrailerBytes = 64;
// The fixed part of an inline sub-material record, trailer included.
constexpr u32 kSubFixedBytes = 4 + 2 + 4 + 4 + 2 + kTrailerBytes;
// Render-mask bits of a sub-material without templates, the seed bits
// every template mask carries and the silhouette flag's swap.
constexpr u32 kEmptySubMask = 0x2002;
constexpr u32 kSeedCarried = 0x106;
constexpr u16 kSubFlagSilhouette = 0x8000;
constexpr u32 kMaskOpaque = 0x2000;
constexpr u32 kMaskSilhouette = 0x100;

u32 u32_MaterialLeft(const char* cursor) {
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  if (bounds.pc_End == nullptr || cursor == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return 0;
  return static_cast<u32>(bounds.pc_End - cursor);
}

void RefuseMaterial(u32 key, const char* field, const char* fault) {
  CFG_Report("[K3D]ERR0130: material $k%x: %s %s\n", key, field, fault);
}

// A template of the kind the class name names, or null when none.
std::unique_ptr<K3D_material_template> po_NewTemplate(const char* name) {
  if (std::strcmp(name, K3D_material_BasicTex::kClassName) == 0) return std::make_unique<K3D_material_BasicTex>();
  return nullptr;
}

// The render mask of a loaded sub-material from its seed and templates.
u32 u32_SubMask(const K3D_material_atomic& sub, u32 seed) {
  if (sub.mo_Templates.empty()) return seed | kEmptySubMask;
  u32 mask = 0;
  for (const auto& t : sub.mo_Templates)
    if (t != nullptr && (t->mu8_Flags & K3D_material_template::kFlagOff) == 0) mask |= t->mu32_RenderMask | (seed & kSeedCarried);
  if (sub.mu16_Flags & kSubFlagSilhouette) mask = (mask & ~kMaskOpaque) | kMaskSilhouette;
  return mask;
}

// One inline sub-material record into `sub`; the cursor after it, null when
// the record is refused (the templates read so far stay).
char* pc_LoadSub(char* c, u32 key, K3D_material_atomic& sub) {
  if (u32_MaterialLeft(c) < kSubFixedBytes) return RefuseMaterial(key, "sub-material", "is cut short"), nullptr;
  LOA_u32_Read(&c, LOA_kModeAlways);  // value
  sub.mu16_Flags = LOA_u16_Read(&c, LOA_kModeAlways);
  LOA_f32_Read(&c, LOA_kModeAlways);  // factor
  const u32 seed = LOA_u32_Read(&c, LOA_kModeAlways);
  const u16 templates = LOA_u16_Read(&c, LOA_kModeAlways);
  if (static_cast<u64>(templates) * kClassNameBytes + kTrailerBytes > u32_MaterialLeft(c))
    return RefuseMaterial(key, "template count", "runs past the entry"), nullptr;
  for (u16 i = 0; i < templates; ++i) {
    char name[kClassNameBytes + 1] = {};
    std::memcpy(name, c, kClassNameBytes);
    c += kClassNameBytes;
    std::unique_ptr<K3D_material_template> t = po_NewTemplate(name);
    if (t == nullptr) return RefuseMaterial(key, "template class name", "names no kind"), nullptr;
    const u32 used = t->u32_LoadFromBuffer(c, key);
    sub.mo_Templates.push_back(std::move(t));
    // A kind that refuses its data says why.
    if (used == 0) return nullptr;
    if (used > u32_MaterialLeft(c)) return RefuseMaterial(key, "template data", "runs past the entry"), nullptr;
    c += used;
  }
  if (u32_MaterialLeft(c) < kTrailerBytes) return RefuseMaterial(key, "trailer", "is cut short"), nullptr;
  LOA_SkipBytes(kTrailerBytes, &c, LOA_kModeNotIn3);
  sub.mu32_RenderMask = u32_SubMask(sub, seed);
  return c;
}

}  // namespace

char* K3D_material::pc_LoadFromBuffer(char* c, u32 key) {
  if (u32_MaterialLeft(c) < 8) return RefuseMaterial(key, "header", "is cut short"), nullptr;
  mu16_Flags = LOA_u16_Read(&c, LOA_kModeAlways) & ~1u;
  if (LOA_u16_Read(&c, LOA_kModeAlways) != kMaterialMarker) return nullptr;
  const u16 version = LOA_u16_Read(&c, LOA_kModeAlways);
  const u16 count = LOA_u16_Read(&c, LOA_kModeAlways);
  if (version > kMaterialNewestVersion) {
    CFG_Report("[K3D]FAT0014: Can't load %s info, too recent for this ZeM version (data version : %d, max supported : %d). \n",
               "Material", version, kMaterialNewestVersion);
    return nullptr;
  }
  if (version < kMaterialOldestVersion) return nullptr;
  if (version == kMaterialNewestVersion) return RefuseMaterial(key, "version 4", "(sub-materials on their own) is not read yet"), nullptr;
  if (static_cast<u64>(count) * kSubFixedBytes > u32_MaterialLeft(c)) return RefuseMaterial(key, "sub-material count", "runs past the entry"), nullptr;
  for (u16 i = 0; i < count; ++i) {
    mo_OwnedSubs.push_back(std::make_unique<K3D_material_atomic>());
    mo_SubPointers.push_back(mo_OwnedSubs.back().get());
    mapo_SubMaterials = mo_SubPointers.data();
    mu16_SubMaterialCount = static_cast<u16>(mo_SubPointers.size());
    ++mu32_ChangeCounter;
    mb_RenderMaskStale = 1;
    c = pc_LoadSub(c, key, *mo_OwnedSubs.back());
    if (c == nullptr) return nullptr;
  }
  return c;
}

void K3D_material::AfterLoading() {
  for (K3D_material_atomic* sub : mo_SubPointers)
    for (auto& t : sub->mo_Templates)
      if (t != nullptr) t->AfterLoading();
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
  if (size >= 4) material->pc_LoadFromBuffer(cursor, ref->h_Key);
  return material.release();
}

void K3D_material::Destroy() {
  if (LOA_b_DeleteAddress(this) != 0) delete this;
}
