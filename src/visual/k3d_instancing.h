// The instancing manager: inside a render list, groups of compatible visual
// instances of one visual are replaced by one "holder" instance per batch
// whose visual (a mesh list) draws the whole batch in one instanced draw.
//
// Holders are reserved per visual kind (the visual's type number) with the
// visuals that draw them; ProcessInstancing hands them out, BeginNewFrame
// takes them back. The display owns one manager and its reserve (200 mesh
// lists of 100 instances for meshes). Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/sys/types.h"

class K3D_MeshList;
class K3D_RenderList;
class K3D_visual;
class K3D_VisualInstance;

class K3D_InstancingManager {
 public:
  static constexpr u32 kKinds = 15;
  // Per ProcessInstancing call: instances looked at and groups made.
  static constexpr u32 kMaxInstances = 5000;
  static constexpr u32 kMaxGroups = 1000;
  // The display's reserve: lists of this many instances, for meshes.
  static constexpr u32 kReserveLists = 200;
  static constexpr u32 kReserveBatch = 100;
  // The instancing slot a holder instance carries.
  static constexpr u16 kHolderSlot = 0xFFFF;

  struct Holder {
    K3D_visual* po_Visual = nullptr;
    K3D_VisualInstance* po_Instance = nullptr;  // owned (general heap)
    Holder* po_Next = nullptr;
  };

  K3D_InstancingManager();
  virtual ~K3D_InstancingManager();
  K3D_InstancingManager(const K3D_InstancingManager&) = delete;
  K3D_InstancingManager& operator=(const K3D_InstancingManager&) = delete;

  // Zeroes the five per-kind arrays.
  virtual void Init();
  // Frees every holder of every kind, used and free, and the reserve.
  virtual void Release();
  // Takes back the holders handed out this frame (their visuals' instance
  // lists reset) in front of the free ones.
  virtual void BeginNewFrame();
  // A holder for each visual (a new instance of it with the visual's
  // bounding volume and the identity matrix) on the kind's free list; the
  // kind's reserved count grows by count and its batch limit is set.
  // Visuals whose holder instance cannot be made are left out.
  virtual void ReservGroupList(u32 kind, K3D_visual** visuals, u32 count, u32 batchLimit);
  // Replaces batches of at least `minimum` compatible instances of one
  // visual by holder instances appended to the list; every instance a
  // holder draws leaves the list. At the limits (5000 instances, 1000
  // groups, no free holder) the rest stays in the list.
  virtual void ProcessInstancing(K3D_RenderList* list, u32 minimum);

  // The display's reserve: kReserveLists mesh lists of kReserveBatch
  // instances (owned by the manager) reserved for meshes. 0 when a list
  // cannot be made.
  u32 b_CreateMeshListReserve();

  u32 u32_GetUsedCount(u32 kind) const { return kind < kKinds ? mau32_UsedCount[kind] : 0u; }
  u32 u32_GetReservedCount(u32 kind) const { return kind < kKinds ? mau32_ReservedCount[kind] : 0u; }
  u32 u32_GetBatchLimit(u32 kind) const { return kind < kKinds ? mau32_BatchLimit[kind] : 0u; }
  const Holder* po_GetUsedHolders(u32 kind) const { return kind < kKinds ? mapo_Used[kind] : nullptr; }

 private:
  Holder* mapo_Used[kKinds] = {};
  Holder* mapo_Free[kKinds] = {};
  u32 mau32_UsedCount[kKinds] = {};
  u32 mau32_ReservedCount[kKinds] = {};
  u32 mau32_BatchLimit[kKinds] = {};
  std::vector<std::unique_ptr<Holder>> mo_Holders;
  std::vector<std::unique_ptr<K3D_MeshList>> mo_Reserve;
};

// The display's manager (null without a display).
K3D_InstancingManager* K3D_po_GetInstancingManager();
