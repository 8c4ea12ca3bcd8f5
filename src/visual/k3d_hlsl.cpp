/*
 * Compiles effect text on the driver's device and records each technique's handle and script
 * pointer for lookup by index. The old effect is released before anything else is tried, so a
 * failed create leaves the wrapper empty.
 */
#include "visual/k3d_hlsl.h"

#include "driver/grd_driver.h"

u32 K3D_HLSL::b_Create(const char* text, u32 length, std::string* errors, gfx::x::Include* include) {
  Release();
  gfx::Device* device = GRD_po_GetDevice();
  if (device == nullptr) return 0;
  gfx::x::Buffer* messages = nullptr;
  const gfx::Result result =
      gfx::x::CreateEffect(device, text, length, nullptr, include, 0, nullptr, &mpo_Effect, &messages);
  // Handled before the result check, so a failed compile still reports its text.
  if (messages != nullptr) {
    if (errors != nullptr) *errors = static_cast<const char*>(messages->GetBufferPointer());
    messages->Release();
  }
  if (result != gfx::Ok || mpo_Effect == nullptr) {
    if (mpo_Effect != nullptr) mpo_Effect->Release();
    mpo_Effect = nullptr;
    return 0;
  }
  gfx::x::EffectDesc desc = {};
  mpo_Effect->GetDesc(&desc);
  for (u32 i = 0; i < desc.Techniques; ++i) {
    Technique t;
    t.h_Handle = mpo_Effect->GetTechnique(i);
    const gfx::x::Handle script = mpo_Effect->GetAnnotationByName(t.h_Handle, "Script");
    if (script != gfx::x::kNullHandle && mpo_Effect->GetString(script, &t.pz_Script) != gfx::Ok) t.pz_Script = nullptr;
    mo_Techniques.push_back(t);
  }
  return 1;
}

void K3D_HLSL::Release() {
  // The list goes first because its script pointers refer to text the effect owns.
  mo_Techniques.clear();
  if (mpo_Effect != nullptr) mpo_Effect->Release();
  mpo_Effect = nullptr;
}
