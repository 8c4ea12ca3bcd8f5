/*
 * Publishes a device manager and an asynch device registry so that other code can fetch them
 * through global getters. Building the registry creates its disk and generic devices and defines
 * the standard aliases. The manager has to exist first: without it the disk device is not
 * registered and no alias is defined.
 */
#include "wisp/core/published.h"
#include "wisp/device/asynch_device.h"
#include "wisp/device/asynch_device_registry.h"
#include "wisp/device/device_manager.h"
#include "wisp/device/disk_device.h"
#include "wisp/memory/memory_manager.h"

namespace Wisp {
namespace {
Published<DeviceManager> g_pDevices;
Published<AsynchDeviceRegistry> g_pAsynchDevices;
}  // namespace

DeviceManager::DeviceManager() { g_pDevices.Publish(this); }
DeviceManager::~DeviceManager() {
  g_pDevices.Withdraw(this);
  ReleaseAll();
}
DeviceManager* GetDeviceManager() { return g_pDevices.Get(); }

AsynchDeviceRegistry::AsynchDeviceRegistry() {
  mp_Disk = NewObject<DiskDevice>(nullptr, "Wisp::DiskDevice");
  if (mp_Disk != nullptr) mp_Disk->SetId(kDiskDeviceId);
  mp_Generic = NewObject<AsynchGeneric>(nullptr, "Wisp::AsynchGeneric");
  if (GetDeviceManager() != nullptr) GetDeviceManager()->DefineStandardAliases();
  // Published last, so the getter does not hand out this registry before its devices are created.
  g_pAsynchDevices.Publish(this);
}

AsynchDeviceRegistry::~AsynchDeviceRegistry() {
  g_pAsynchDevices.Withdraw(this);
  // The aliases live in the default heap, which goes before the manager.
  if (GetDeviceManager() != nullptr) GetDeviceManager()->RemoveStandardAliases();
  DeleteObject(mp_Generic);
  DeleteObject(mp_Disk);
}
AsynchDeviceRegistry* GetAsynchDeviceRegistry() { return g_pAsynchDevices.Get(); }

}  // namespace Wisp
