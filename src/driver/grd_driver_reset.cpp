// The lost device: the check before each frame, releasing what lives in the
// default pool, resetting the device and making everything again.
#include "driver/grd_driver.h"
#include "driver/grd_resource.h"
#include "driver/grd_texture.h"

void GRD_Driver_DX9_PC::RemoveResource(GRD_Resource* resource) {
  // The first equal entry goes; the others keep their order.
  for (u32 i = 0; i < mo_Resources.u32_GetCount(); ++i) {
    if (mo_Resources[i] != resource) continue;
    mo_Resources.RemoveAtOrdered(i);
    return;
  }
}

void GRD_Driver::RegisterDeviceLostCallback(void (*lost)(void*, void*), void (*reset)(void*, void*), void* argument1,
                                            void* argument2) {
  GRD_DeviceLostCallackData entry;
  entry.pfn_Lost = lost;
  entry.pfn_Reset = reset;
  entry.p_Argument1 = argument1;
  entry.p_Argument2 = argument2;
  mo_Callbacks.x_AddUnique(entry);
}

void GRD_Driver::ReleaseDeviceResources() {
  for (u32 i = 0; i < mo_Resources.u32_GetCount(); ++i) mo_Resources[i]->ReleaseDeviceObject();
  if (mpo_EventQuery != nullptr) mpo_EventQuery->Release();
  mpo_EventQuery = nullptr;
  // The default context's wrappers hold the back buffer and the automatic
  // depth surface; the target slots forget what they held.
  ReleaseDefaultRenderContext();
  for (GRD_tt_RenderTargetInfo& slot : mt_Shadow.at_Targets) {
    if (slot.po_Texture != nullptr) slot.po_Texture->SetBoundAsRenderTarget(0);
    slot = GRD_tt_RenderTargetInfo();
  }
}

gfx::Result GRD_Driver::ResetDevice() {
  gfx::Result result = gfx::Fail;
  for (u32 attempt = 0; attempt < kResetAttempts; ++attempt) {
    GRD_t_GetHooks().pfn_Sleep(1000);
    gfx::PresentParameters parameters = mt_PresentParameters;
    result = mpo_Device->Reset(&parameters);
    if (result == gfx::Ok || result == gfx::DriverInternalError || result == gfx::OutOfVideoMemory) break;
  }
  return result;
}

void GRD_Driver::RestoreDeviceResources() {
  for (u32 i = 0; i < mo_Resources.u32_GetCount(); ++i) mo_Resources[i]->RestoreDeviceObject();
  if (mpo_EventQuery == nullptr) mpo_Device->CreateQuery(gfx::QueryType::Event, &mpo_EventQuery);
  // The reset device draws without instancing.
  mt_Instancing.u32_InstanceCount = 0;
  mb_ForceTargets = 1;
  b_CreateDefaultRenderContext();
  mb_ForceTargets = 0;
}

u32 GRD_Driver::b_CheckDevice(u32 force) {
  const GRD_tt_Hooks& hooks = GRD_t_GetHooks();
  if (!mt_PresentParameters.Windowed && hooks.pfn_u32_GetActiveWindow() != mt_PresentParameters.hDeviceWindow) {
    hooks.pfn_Sleep(500);
    return 0;
  }
  const gfx::Result level = mpo_Device->TestCooperativeLevel();
  if (!mb_ResourcesReleased && level != gfx::DeviceLost && level != gfx::DeviceNotReset && !force) return 1;

  // Released again on a retry too: a resource made since the last try
  // holds a new device object that would stop the reset.
  ReleaseDeviceResources();
  if (!mb_ResourcesReleased) {
    for (u32 i = 0; i < mo_Callbacks.u32_GetCount(); ++i) {
      const GRD_DeviceLostCallackData entry = mo_Callbacks[i];
      if (entry.pfn_Lost != nullptr) entry.pfn_Lost(entry.p_Argument1, entry.p_Argument2);
    }
    mb_ResourcesReleased = 1;
  }
  BuildPresentParameters();
  // A reset that did not succeed restores nothing: the resources stay
  // released and the next check tries again.
  if (ResetDevice() != gfx::Ok) return 0;
  mb_ResourcesReleased = 0;

  RestoreDeviceResources();
  for (u32 i = 0; i < mo_Callbacks.u32_GetCount(); ++i) {
    const GRD_DeviceLostCallackData entry = mo_Callbacks[i];
    if (entry.pfn_Reset != nullptr) entry.pfn_Reset(entry.p_Argument1, entry.p_Argument2);
  }
  SetDefaultStates();
  return 1;
}
