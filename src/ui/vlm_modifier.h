// The UI modifier (engine type 48): the world's UI package descriptors. Its
// record lists descriptor keys; loading the modifier loads the descriptors
// and, through them, their textures, fonts and dependent descriptors. After
// loading it names them and hands them to the package list, whose pending
// descriptors the load list's "Velum_LoadPackages" step loads into the UI
// library. Destroying it takes them out of the list and releases them.
//
// Record, after the common modifier header (little-endian):
//   [header version >= 1] u32 n, n x {u32 descriptor key, u32 unused}.
#pragma once

#include "base/containers/too_vector.h"
#include "world/mdf_modifier.h"

class VLF;
struct LOA_tt_Ref;

class VLM : public MDF {
 public:
  static constexpr u16 kEngineType = 48;

  VLM() { SetType(kEngineType); }
  ~VLM() override = default;

  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  void Apply() override { mb_Applied = 1; }
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;

  static MDF* spo_GetNewVLMInstance(OBJ* owner, MDF* reuse);
  static void* p_Callback_LoadVLM(LOA_tt_Ref* ref);

  const TOOvector<VLF*>& o_GetPackageFiles() const { return mo_PackageFiles; }
  const TOOvector<u32>& o_GetPackageKeys() const { return mo_PackageKeys; }
  u8 b_IsApplied() const { return mb_Applied; }

 private:
  TOOvector<VLF*> mo_PackageFiles;
  TOOvector<u32> mo_PackageKeys;
  u8 mb_Applied = 0;
};

// Adds the text-list and velum types to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 UI_RegisterEngineTypes();
