// The renderer's effect wrapper, least form: an effect made on the driver's
// device from effect text, and per technique its handle and the text of its
// "Script" annotation (the post-process scripts). The effect's parameters,
// its resource loading and its shader list are completed with the renderer's
// effects.
#pragma once

#include <string>
#include <vector>

#include "platform/gfx/gfxx.h"
#include "platform/sys/types.h"

class K3D_HLSL {
 public:
  K3D_HLSL() = default;
  ~K3D_HLSL() { Release(); }
  K3D_HLSL(const K3D_HLSL&) = delete;
  K3D_HLSL& operator=(const K3D_HLSL&) = delete;

  // Makes the effect from `length` bytes of effect text; 0 without a device
  // or when the text does not compile (the diagnostics in *errors when
  // given). A previous effect is released first.
  u32 b_Create(const char* text, u32 length, std::string* errors = nullptr, gfx::x::Include* include = nullptr);
  void Release();

  gfx::x::Effect* po_GetEffect() const { return mpo_Effect; }
  u32 u32_GetNbrTechniques() const { return static_cast<u32>(mo_Techniques.size()); }
  gfx::x::Handle h_GetTechnique(u32 index) const {
    return index < mo_Techniques.size() ? mo_Techniques[index].h_Handle : gfx::x::kNullHandle;
  }
  // The technique's script, the effect's own text (read only), or null.
  const char* pz_GetScript(u32 index) const {
    return index < mo_Techniques.size() ? mo_Techniques[index].pz_Script : nullptr;
  }

 private:
  struct Technique {
    gfx::x::Handle h_Handle = gfx::x::kNullHandle;
    const char* pz_Script = nullptr;
  };
  gfx::x::Effect* mpo_Effect = nullptr;
  std::vector<Technique> mo_Techniques;
};
