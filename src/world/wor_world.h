// WOR: a loaded world. Here only what the engine core needs of it today: its
// bigfile key (the first member), its render parameters, its text list, its
// own modifier list with the apply calls, its sectorisation and its portals.
// The objects-and-worlds subsystem gives worlds their loading, object lists
// and the rest.
#pragma once

#include "base/containers/too_array.h"
#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"
#include "engine/records/k3d_render_params.h"
#include "world/wor_sectors.h"

class MDF;
class TXT;

class WOR : public MEM_Allocator_S {
 public:
  // An empty world: key 0, default-constructed render parameters, empty text
  // and modifier lists (their storage is taken when the world is loaded).
  WOR();
  ~WOR();
  WOR(const WOR&) = delete;
  WOR& operator=(const WOR&) = delete;

  // Apply and apply-always of the world's own modifiers (ViD::ModifierApply,
  // ViD::ModifierApplyAlways).
  void Apply();
  void ApplyAlways();
  // Reinitialisation of the world's modifiers, then the passes run after a
  // reinitialisation and after loading (over the world's modifiers; the
  // world's objects are the world loader's).
  void Reinit();
  void AfterReinitPass();
  void ComputingPass();

  // Takes a text-list modifier out of the text list: the first entry that
  // holds it is removed, the last entry moving into its place (the list's
  // order carries no meaning). Nothing when it is not listed.
  void TXTDel(TXT* modifier);

  // Appends a modifier to the world's list (null entries are allowed); 0
  // when the list cannot grow.
  u32 b_AddModifier(MDF* modifier);
  u32 u32_GetModifierCount() const { return mst_Modifiers.u32_GetCount(); }
  MDF* po_GetModifier(u32 index) const { return static_cast<MDF*>(mst_Modifiers.p_GetPointerAt(index)); }

  // Registers the world script functions (none yet).
  static void RegisterScript();

  u32 mh_Key;  // the world's bigfile key; stays the first member
  K3D_tt_RenderParams mst_RenderParams;
  TOOarray mst_TextList;  // TXT pointers, grow step 10
  TOOarray mst_Modifiers;  // MDF pointers in apply order; slots may be null
  WOR_tt_Secto* mpst_Secto = nullptr;  // the sectorisation data, or null
  WOR_tt_OnePortal* mpst_Portals = nullptr;
  u32 mu32_PortalCount = 0;
};
