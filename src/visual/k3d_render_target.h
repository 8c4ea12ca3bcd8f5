// Render targets: every off-screen surface the renderer draws into is a
// K3D_texture handed out by the display's render-target manager by id
// string, size, format and flags, and given back after use. Released
// targets stay allocated, grouped by format, and go to the next request of
// the same size and matching flags, so that passes can ask for targets
// every frame without making device textures.
#pragma once

#include <memory>
#include <vector>

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

class K3D_S;
class K3D_texture;

// Target ids of the renderer and its users.
inline constexpr const char* K3D_kRT_Main = "RenderTargetID_Main";
inline constexpr const char* K3D_kRT_CopyBackBuffer = "RenderTargetID_CopyBackBuffer";
inline constexpr const char* K3D_kRT_ViewpointZ = "RenderTargetID_ViewpointZ";
inline constexpr const char* K3D_kRT_Viewpoint = "RenderTargetID_Viewpoint";
inline constexpr const char* K3D_kRT_CrossFade = "RenderTargetID_CrossFade";
inline constexpr const char* K3D_kRT_MainSwap = "RenderTargetID_MainSwap";
inline constexpr const char* K3D_kRT_Shadow = "RenderTargetID_Shadow";

// Request flag bits read by the manager.
inline constexpr u32 K3D_kRTFlag_SystemCopy = 0x1000;   // creation usage + 1024
inline constexpr u32 K3D_kRTFlag_KeepAsTexture = 0x2000;
inline constexpr u32 K3D_kRTFlag_Match = 0x200800;      // bits that must match for reuse
inline constexpr u32 K3D_kRTFlag_AddedFlags = 0x60000;  // added to every target's texture flags

inline constexpr u32 K3D_kPixelFormatCount = 28;
inline constexpr u32 K3D_kRenderTargetLimit = 200;

class K3D_RenderTargetManager : public MEM_Allocator_S {
 public:
  K3D_RenderTargetManager() = default;
  virtual ~K3D_RenderTargetManager() = default;
  K3D_RenderTargetManager(const K3D_RenderTargetManager&) = delete;
  K3D_RenderTargetManager& operator=(const K3D_RenderTargetManager&) = delete;

  // Remembers the display and asks the driver which formats serve as plain
  // textures, render targets, with filtering and with post-pixel blending.
  virtual void Init(K3D_S* display);
  virtual void ReleaseAll() = 0;
  virtual void ReleaseUnused() {}
  virtual K3D_texture* po_GetRenderTarget(const char* id, u32 index, u32 width, u32 height, u8 format, u32 flags,
                                          K3D_texture** holder) = 0;
  virtual void ReleaseRenderTarget(K3D_texture** slot) = 0;
  virtual void DestroyRenderTarget(K3D_texture** slot) = 0;
  virtual void Preallocate(u16 count, u32 width, u32 height, u8 format, u32 flags) = 0;
  virtual void Last() {}

  u32 b_CheckSupportPixFmt_Normal(u8 format) const { return b_Table(mau8_Normal, format); }
  u32 b_CheckSupportPixFmt_RenderTarget(u8 format) const { return b_Table(mau8_RenderTarget, format); }
  u32 b_CheckSupportPixFmt_Filtering(u8 format) const { return b_Table(mau8_Filtering, format); }
  u32 b_CheckSupportPixFmt_PostPixBlend(u8 format) const { return b_Table(mau8_PostPixBlend, format); }

 protected:
  static u32 b_Table(const u8* table, u8 format) { return format < K3D_kPixelFormatCount ? table[format] : 0u; }

  u8 mau8_Normal[K3D_kPixelFormatCount] = {};
  u8 mau8_RenderTarget[K3D_kPixelFormatCount] = {};
  u8 mau8_Filtering[K3D_kPixelFormatCount] = {};
  u8 mau8_PostPixBlend[K3D_kPixelFormatCount] = {};
  K3D_S* mpo_Display = nullptr;
};

class K3D_RenderTargetManager_S : public K3D_RenderTargetManager {
 public:
  K3D_RenderTargetManager_S() = default;
  ~K3D_RenderTargetManager_S() override;

  void ReleaseAll() override;
  // A free target of that format, size and flag bits 0x200800, or a new
  // one. Past 200 targets a free target of the format is destroyed to make
  // room; when none is free the pool grows past 200 (reported once) rather
  // than hand out a target in use.
  K3D_texture* po_GetRenderTarget(const char* id, u32 index, u32 width, u32 height, u8 format, u32 flags,
                                  K3D_texture** holder) override;
  void ReleaseRenderTarget(K3D_texture** slot) override;
  void DestroyRenderTarget(K3D_texture** slot) override;
  void Preallocate(u16 count, u32 width, u32 height, u8 format, u32 flags) override;

  u32 u32_GetTotal() const { return mu32_Total; }
  // The id the current holder gave (null: free or unknown).
  const char* pz_GetHolderId(const K3D_texture* texture) const;
  // The creation usage of a request (the texture's device-texture flags).
  u32 u32_CreationUsage(u8 format, u32 flags) const;

 private:
  struct Entry {
    K3D_texture* po_Texture = nullptr;
    u8 b_Allocated = 0;
    u8 b_InUse = 0;
    const char* pz_Id = nullptr;
    u32 u32_Index = 0;
    K3D_texture** ppo_Holder = nullptr;
  };
  struct Group {
    u8 u8_Format = 0;
    std::vector<Entry> entries;  // grown 8 at a time
    std::unique_ptr<Group> next;
  };

  Group* po_FindGroup(u8 format) const;
  Group& o_GetGroup(u8 format);
  K3D_texture* po_CreateTarget(u32 width, u32 height, u8 format, u32 flags);
  void DestroyTexture(K3D_texture* texture);
  static void Append(Group& group, const Entry& entry);

  std::unique_ptr<Group> mpo_Groups;
  u32 mu32_Total = 0;
  u32 mb_LimitReported = 0;
};
