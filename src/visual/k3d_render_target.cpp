/*
 * Lends out render-target textures from a pool that is grouped by pixel format. po_GetRenderTarget
 * reuses a free entry of the same size and matching flags or creates one; ReleaseRenderTarget only
 * marks the entry free, and the texture stays for the next request. An entry can record its
 * holder, the address of the caller's pointer, so that destroying the texture can also clear that
 * pointer. mu32_Total counts the textures of all groups together and is compared with
 * K3D_kRenderTargetLimit.
 */
#include "visual/k3d_render_target.h"

#include <cstdio>

#include "driver/grd_driver.h"
#include "driver/grd_texture.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_texture.h"

namespace {

constexpr u32 kGrowStep = 8;
constexpr u32 kDepthFormatA = 8;
constexpr u32 kDepthFormatB = 13;
// Device-texture creation usages.
constexpr u32 kUsageTarget = 3;
constexpr u32 kUsageTargetAsTexture = 35;
constexpr u32 kUsageDepth = 0x40;
constexpr u32 kUsageDepthKept = 0xC0;
constexpr u32 kUsageSystemCopy = 1024;
// Draw-infos bits under which targets lose the "usable as a texture" request.
constexpr u32 kDrawInfosMirror = 0x100000 | 0x200000;

}  // namespace

void K3D_RenderTargetManager::Init(K3D_S* display) {
  mpo_Display = display;
  GRD_Driver* driver = GRD_gpo_Driver;
  // Without a driver all four tables are filled with 0, so Init has to run once the driver exists
  // for the formats to show as supported.
  for (u32 f = 0; f < K3D_kPixelFormatCount; ++f) {
    mau8_Normal[f] = driver != nullptr && driver->b_CheckTextureFormat(f, 0) != 0;
    mau8_RenderTarget[f] = driver != nullptr && driver->b_CheckTextureFormat(f, 1) != 0;
    mau8_Filtering[f] = driver != nullptr && driver->b_CheckTextureFormat(f, 2) != 0;
    mau8_PostPixBlend[f] = driver != nullptr && driver->b_CheckTextureFormat(f, 4) != 0;
  }
}

K3D_RenderTargetManager_S::~K3D_RenderTargetManager_S() { ReleaseAll(); }

K3D_RenderTargetManager_S::Group* K3D_RenderTargetManager_S::po_FindGroup(u8 format) const {
  for (Group* g = mpo_Groups.get(); g != nullptr; g = g->next.get())
    if (g->u8_Format == format) return g;
  return nullptr;
}

K3D_RenderTargetManager_S::Group& K3D_RenderTargetManager_S::o_GetGroup(u8 format) {
  if (Group* g = po_FindGroup(format)) return *g;
  auto group = std::make_unique<Group>();
  group->u8_Format = format;
  // The old chain must move into the new group before the head is replaced, or it would be lost.
  // Each group has its own allocation, so references to other groups stay valid.
  group->next = std::move(mpo_Groups);
  mpo_Groups = std::move(group);
  return *mpo_Groups;
}

void K3D_RenderTargetManager_S::Append(Group& group, const Entry& entry) {
  if (group.entries.size() == group.entries.capacity()) group.entries.reserve(group.entries.size() + kGrowStep);
  group.entries.push_back(entry);
}

u32 K3D_RenderTargetManager_S::u32_CreationUsage(u8 format, u32 flags) const {
  // Works on a copy: the texture keeps the caller's flags, so a bit dropped here does not affect
  // the matching in po_GetRenderTarget.
  u32 request = flags;
  const u32 drawInfos = mpo_Display != nullptr ? mpo_Display->u32_GetDrawInfosMask() : 0u;
  if ((drawInfos & kDrawInfosMirror) && !(request & K3D_kRTFlag_KeepAsTexture)) request &= ~K3D_kTexFlag_TargetAsTexture;
  // The parts share no bits, so adding them equals or-ing them. A depth format with both texture
  // flags and a system copy gives 0x23 + 0xC0 + 0x400 = 0x4E3.
  u32 usage = (request & K3D_kTexFlag_TargetAsTexture) ? kUsageTargetAsTexture : kUsageTarget;
  if (format == kDepthFormatA || format == kDepthFormatB)
    usage += ((request & K3D_kTexFlag_TargetAsTexture) && (request & K3D_kRTFlag_KeepAsTexture)) ? kUsageDepthKept
                                                                                                  : kUsageDepth;
  if (request & K3D_kRTFlag_SystemCopy) usage += kUsageSystemCopy;
  return usage;
}

K3D_texture* K3D_RenderTargetManager_S::po_CreateTarget(u32 width, u32 height, u8 format, u32 flags) {
  auto* texture = new K3D_texture;
  texture->mu8_Format = format;
  texture->mu16_Width = static_cast<u16>(width);
  texture->mu16_Height = static_cast<u16>(height);
  // Reuse compares the K3D_kRTFlag_Match bits of these stored flags with those of the request. If
  // an added flag were among them, a request without it would never match.
  texture->mu32_Flags = flags | K3D_kRTFlag_AddedFlags;
  if (flags & K3D_kTexFlag_SamplerBits) texture->CreateSamplerState();
  if (GRD_gpo_Driver != nullptr) {
    const u32 faces = (flags & K3D_kTexFlag_CubeOrTarget) ? 6u : 1u;
    GRD_tt_TextureDesc desc(width, height, format, texture->u8_GetNumMipMapLevel(), faces, 1);
    texture->mpo_DeviceTexture = GRD_po_CreateTexture(&desc, u32_CreationUsage(format, flags));
  }
  // Counted here, but DestroyTexture does not count down: its callers correct mu32_Total
  // themselves.
  ++mu32_Total;
  return texture;
}

void K3D_RenderTargetManager_S::DestroyTexture(K3D_texture* texture) {
  if (texture == nullptr) return;
  if (texture->mpo_DeviceTexture != nullptr) {
    // The driver is told while the pointer is still valid; after Release the device texture may be
    // gone.
    if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->ForgetTexture(texture->mpo_DeviceTexture);
    texture->mpo_DeviceTexture->Release();
    texture->mpo_DeviceTexture = nullptr;
  }
  texture->ReleaseSamplerState();
  delete texture;
}

K3D_texture* K3D_RenderTargetManager_S::po_GetRenderTarget(const char* id, u32 index, u32 width, u32 height, u8 format,
                                                          u32 flags, K3D_texture** holder) {
  // Sizes are kept in 13 bits by the device description.
  if (width == 0 || height == 0 || width >= 8192 || height >= 8192) return nullptr;
  Group& group = o_GetGroup(format);
  Entry* found = nullptr;
  // Takes the first free entry whose size is exactly equal: a free 640x480 target does not serve a
  // request for 640x360.
  for (Entry& e : group.entries) {
    const K3D_texture* t = e.po_Texture;
    if (!e.b_InUse && t != nullptr && t->mu16_Width == width && t->mu16_Height == height &&
        (t->mu32_Flags & K3D_kRTFlag_Match) == (flags & K3D_kRTFlag_Match)) {
      found = &e;
      break;
    }
  }
  if (found == nullptr) {
    // At the limit the first free entry of this format gives up its texture and its slot is
    // refilled below, so the total ends unchanged. Free targets of other formats are not
    // considered. When every entry here is in use, the pool grows and says so once.
    if (mu32_Total >= K3D_kRenderTargetLimit) {
      for (Entry& e : group.entries) {
        if (e.b_InUse) continue;
        if (e.ppo_Holder != nullptr && *e.ppo_Holder == e.po_Texture) *e.ppo_Holder = nullptr;
        DestroyTexture(e.po_Texture);
        --mu32_Total;
        e = Entry();
        found = &e;
        break;
      }
      if (found == nullptr && !mb_LimitReported) {
        mb_LimitReported = 1;
        std::fprintf(stderr, "display: more than %u render targets in use; the pool grows past it\n",
                     K3D_kRenderTargetLimit);
      }
    }
    if (found == nullptr) {
      Append(group, Entry());
      // Fetched after Append, since growing the vector moves the entries and would leave earlier
      // pointers dangling.
      found = &group.entries.back();
    }
    found->po_Texture = po_CreateTarget(width, height, format, flags);
  }
  found->b_Allocated = 1;
  found->b_InUse = 1;
  // Only the pointer is kept, so the text must outlive the loan.
  found->pz_Id = id;
  found->u32_Index = index;
  // Nothing is written through holder here. The caller has to store the returned texture there
  // itself, because later clearing happens only while the holder still points at this texture.
  found->ppo_Holder = holder;
  found->po_Texture->CreateSamplerState();
  return found->po_Texture;
}

void K3D_RenderTargetManager_S::ReleaseRenderTarget(K3D_texture** slot) {
  if (slot == nullptr || *slot == nullptr) return;
  if (Group* group = po_FindGroup((*slot)->mu8_Format)) {
    for (Entry& e : group->entries) {
      // Releasing a second copy of the pointer finds no entry in use and merely clears that copy.
      if (e.po_Texture == *slot && e.b_InUse) {
        e.b_InUse = 0;
        e.pz_Id = nullptr;
        // The holder may go before the manager (a pass's member, a local):
        // a free target names none.
        e.ppo_Holder = nullptr;
        break;
      }
    }
  }
  *slot = nullptr;
}

void K3D_RenderTargetManager_S::DestroyRenderTarget(K3D_texture** slot) {
  if (slot == nullptr || *slot == nullptr) return;
  K3D_texture* texture = *slot;
  *slot = nullptr;
  Group* group = po_FindGroup(texture->mu8_Format);
  if (group == nullptr) return;
  for (auto it = group->entries.begin(); it != group->entries.end(); ++it) {
    if (it->po_Texture != texture) continue;
    // The recorded holder can be a different pointer from slot, so it is cleared as well.
    if (it->ppo_Holder != nullptr && *it->ppo_Holder == texture) *it->ppo_Holder = nullptr;
    DestroyTexture(texture);
    --mu32_Total;
    // Erasing invalidates the iterator, so the search must end here.
    group->entries.erase(it);
    return;
  }
}

void K3D_RenderTargetManager_S::Preallocate(u16 count, u32 width, u32 height, u8 format, u32 flags) {
  if (width == 0 || height == 0 || width >= 8192 || height >= 8192) return;
  Group& group = o_GetGroup(format);
  for (u16 i = 0; i < count; ++i) {
    Entry e;
    e.po_Texture = po_CreateTarget(width, height, format, flags);
    // The entry is not marked in use, so a later po_GetRenderTarget can take it. Calls add up:
    // existing free targets are not counted towards count, and the limit is not tested.
    e.b_Allocated = 1;
    Append(group, e);
  }
}

void K3D_RenderTargetManager_S::ReleaseAll() {
  ReleaseUnused();
  for (Group* g = mpo_Groups.get(); g != nullptr; g = g->next.get()) {
    for (Entry& e : g->entries) {
      // Targets still on loan are destroyed too. Only the recorded holder is cleared; other copies
      // of the pointer are left dangling.
      if (e.ppo_Holder != nullptr && *e.ppo_Holder == e.po_Texture) *e.ppo_Holder = nullptr;
      DestroyTexture(e.po_Texture);
    }
  }
  // Unlink iteratively: a long chain must not recurse in the destructors.
  while (mpo_Groups != nullptr) mpo_Groups = std::move(mpo_Groups->next);
  // Resets the count in one go, as the loop above does not lower it.
  mu32_Total = 0;
}

const char* K3D_RenderTargetManager_S::pz_GetHolderId(const K3D_texture* texture) const {
  if (texture == nullptr) return nullptr;
  // A free target gives null as well, because its id is cleared on release.
  if (const Group* g = po_FindGroup(texture->mu8_Format))
    for (const Entry& e : g->entries)
      if (e.po_Texture == texture) return e.pz_Id;
  return nullptr;
}
