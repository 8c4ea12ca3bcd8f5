// Render-list pools: the sets of render lists that visibility fills for one
// scene render. Visibility clears a pool and offers it every visible
// instance whose render mask meets the pool's accept mask (bit
// K3D_kRM_EveryView meets every pool); the pool routes each instance by its
// render-mask bits into the lists the passes draw; the frame then calls
// PostProcess, which sorts them.
//
// The display embeds one K3D_RL_PoolOldGen. It keeps one set of per-view
// lists for each render-list order (a few independent list sets chosen at
// start-up: the instances of one order are sorted and drawn apart from
// those of another; an instance names its order, 0 by default).
#pragma once

#include <memory>

#include "platform/sys/types.h"
#include "visual/k3d_render_list.h"

class K3D_GraphicInstance;

class K3D_RenderListPool {
 public:
  explicit K3D_RenderListPool(u32 acceptMask) : mu32_AcceptMask(acceptMask) {}
  virtual ~K3D_RenderListPool() = default;
  K3D_RenderListPool(const K3D_RenderListPool&) = delete;
  K3D_RenderListPool& operator=(const K3D_RenderListPool&) = delete;

  virtual void Clear() = 0;
  virtual void Add(K3D_GraphicInstance* instance) = 0;
  virtual void PostProcess() = 0;

  // 1 when visibility offers the instance to this pool.
  u32 b_Accepts(const K3D_GraphicInstance* instance) const;

  u32 mu32_AcceptMask;
};

// The display's pool.
class K3D_RL_PoolOldGen : public K3D_RenderListPool {
 public:
  static constexpr u32 kAcceptMask = 0x4A92138;
  static constexpr u32 mcu32_ListSize_OcclusionSilhouettes = 2;

  K3D_RL_PoolOldGen();
  ~K3D_RL_PoolOldGen() override;

  // Count 0 in the per-view lists of every order and in the single lists.
  void Clear() override;
  // Routes by render mask and flags (an instance with several bits lands
  // in several lists). Transparent instances that fade near their cull
  // distance get their fade factor here.
  void Add(K3D_GraphicInstance* instance) override;
  // Sorts the per-view lists of every order, then the single lists (plain
  // lists holding one instance or none are skipped).
  void PostProcess() override;

  // (Re)builds the per-view lists for `count` orders: the old lists and
  // their contents go; 0 leaves none.
  void AllocOrders(u8 count);
  u8 u8_GetViewCount() const { return mu8_ViewCount; }

  // Per view: one list for each render-list order (null arrays before
  // AllocOrders).
  std::unique_ptr<K3D_RenderList_FrontToBack[]> mpo_Opaque;        // 0x2000
  K3D_RenderList_FrontToBack mo_FrontToBackSpare;                  // nothing routed
  std::unique_ptr<K3D_RenderList_BackToFront[]> mpo_OpaqueSecond;  // stays empty
  K3D_RenderList_Shadow mo_ShadowCasters;                          // 0x80000
  std::unique_ptr<K3D_RenderList[]> mpo_Refraction;                // 0x10
  std::unique_ptr<K3D_RenderList[]> mpo_RefractionAfterCopy;       // 0x4000000
  K3D_RenderList mo_List10000;                                     // 0x10000
  std::unique_ptr<K3D_RenderList_BackToFront[]> mpo_Transparent;   // 0x8
  K3D_RenderList mo_Glow;                                          // 0x20
  std::unique_ptr<K3D_RenderList_BackToFront[]> mpo_Water;         // 0x200000
  K3D_RenderList mo_Lights;                                        // 0x800000
  K3D_RenderList mo_Spare;                                         // nothing routed
  K3D_RenderList mo_OcclusionSilhouettes;                          // 0x100
  K3D_RenderList_BackToFront mo_Movies;                            // flags word bit K3D_kInstFlag_Movie
  u8 mu8_ViewCount = 0;

 private:
  void FreeOrders();
};

// Batches its two lists through the instancing manager when asked.
class K3D_RL_PoolShadow : public K3D_RenderListPool {
 public:
  // The fewest instances of one visual the pool batches.
  static constexpr u32 kInstancingMinimum = 2;

  K3D_RL_PoolShadow();
  void Clear() override;
  void Add(K3D_GraphicInstance*) override {}
  // Each list holding more than one instance is batched by the display's
  // instancing manager (ProcessInstancing) while the display's instancing
  // switch is on; without a manager the lists stay as they are.
  void PostProcess() override;

  K3D_RenderList mao_Lists[2];
};

// Collects every instance it is offered in one list.
class K3D_RL_FullPool : public K3D_RenderListPool {
 public:
  K3D_RL_FullPool();
  void Clear() override { mo_List.Clear(); }
  void Add(K3D_GraphicInstance* instance) override { mo_List.Add(instance); }
  void PostProcess() override {}

  K3D_RenderList mo_List;
};
