// The morphing geometry modifier, in the least form the lips need until the
// geometry subsystem holds geometry modifiers: per visual instance a record
// of morph target indices and weights, reset by the modifier's
// reinitialisation. A mesh's geometry modifiers are kept in a side table
// here (GOM_po_GetGOM answers the n-th of a type on a mesh).
#pragma once

#include <memory>
#include <vector>

#include "platform/sys/types.h"

class K3D_geometric;
class K3D_VisualInstance;

inline constexpr u32 MORPH_kMaxChannels = 128;

// The morph state of one visual instance.
struct MORPH_tt_Instance {
  K3D_VisualInstance* po_Instance = nullptr;
  u32 au32_Targets[MORPH_kMaxChannels] = {};
  f32 af32_Weights[MORPH_kMaxChannels] = {};
  u32 u32_Count = 0;
  f32 f32_Factor = 1.0f;
};

class GOM_morph {
 public:
  static constexpr u32 kType = 3;

  // The instance's record, made on first use.
  MORPH_tt_Instance* pt_GetInstance(K3D_VisualInstance* instance);
  // The modifier's reinitialisation for a visual instance: its record reset.
  void Reinit(K3D_VisualInstance* instance);
  // Copies n pairs (at most 128) and stores n.
  static void SetInstanceChannels(MORPH_tt_Instance* record, const u32* ids, const f32* weights, u32 n);

  u32 u32_GetInstanceCount() const { return static_cast<u32>(mapst_Instances.size()); }

 private:
  std::vector<std::unique_ptr<MORPH_tt_Instance>> mapst_Instances;
};

// The n-th geometry modifier of the type on the mesh, or null (only morphs,
// type 3, exist yet).
GOM_morph* GOM_po_GetGOM(const K3D_geometric* mesh, u32 type, u32 n);
// Adds a morph to the mesh's geometry modifiers (the maker keeps it);
// GOM_DetachAll forgets every modifier of the mesh.
void GOM_AttachMorph(const K3D_geometric* mesh, GOM_morph* morph);
void GOM_DetachAll(const K3D_geometric* mesh);
