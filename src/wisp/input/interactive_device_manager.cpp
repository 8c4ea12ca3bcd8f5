#include "wisp/input/interactive_device_manager.h"

#include "wisp/core/published.h"

namespace Wisp::Input {
namespace {
Published<InteractiveDeviceManager> g_pManager;
}  // namespace

InteractiveDeviceManager::InteractiveDeviceManager() { g_pManager.Publish(this); }
InteractiveDeviceManager::~InteractiveDeviceManager() { g_pManager.Withdraw(this); }
InteractiveDeviceManager* GetInteractiveDeviceManager() { return g_pManager.Get(); }

}  // namespace Wisp::Input
