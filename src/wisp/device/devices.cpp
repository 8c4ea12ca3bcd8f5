#include "wisp/core/published.h"
#include "wisp/device/asynch_device_registry.h"
#include "wisp/device/device_manager.h"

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

AsynchDeviceRegistry::AsynchDeviceRegistry() { g_pAsynchDevices.Publish(this); }
AsynchDeviceRegistry::~AsynchDeviceRegistry() { g_pAsynchDevices.Withdraw(this); }
AsynchDeviceRegistry* GetAsynchDeviceRegistry() { return g_pAsynchDevices.Get(); }

}  // namespace Wisp
