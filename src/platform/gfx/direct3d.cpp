// The entry object: adapter queries, the capability table and device
// creation.

#include "platform/gfx/capabilities.h"
#include "platform/gfx/device_impl.h"

namespace gfx {
namespace detail {

// Answers adapter and format queries from the configuration and creates devices from it. Adapter 0
// is the only one that exists, and queries about any other are refused or count zero modes.
// Direct3DCreate passes the current configuration to Direct3DCreateWithConfig, which makes the
// reference-counted entry object; CreateDevice then builds a DeviceImpl from the same
// configuration and publishes it only after Initialise succeeds.
u32 Direct3DImpl::AddRef() { return mu32_Refs.fetch_add(1, std::memory_order_relaxed) + 1; }

u32 Direct3DImpl::Release() {
  // The count is kept in a local because the object may be gone by the return. Acquire-release
  // ordering makes other threads' earlier work on the object visible before the delete.
  const u32 left = mu32_Refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

Result Direct3DImpl::GetAdapterIdentifier(u32 adapter, u32 /*flags*/, AdapterIdentifier* identifier) {
  if (adapter != 0 || identifier == nullptr) return InvalidCall;
  if (m_Config.faults.adapterIdentifierFails) return NotAvailable;
  *identifier = m_Config.adapter;
  return Ok;
}

// Uses the same format filter as EnumAdapterModes, so the valid indices there run from 0 to this
// count minus 1.
u32 Direct3DImpl::GetAdapterModeCount(u32 adapter, Format format) {
  if (adapter != 0) return 0;
  u32 count = 0;
  for (const DisplayMode& mode : m_Config.modes) {
    if (mode.Format == format) ++count;
  }
  return count;
}

Result Direct3DImpl::EnumAdapterModes(u32 adapter, Format format, u32 index, DisplayMode* displayMode) {
  if (adapter != 0 || displayMode == nullptr) return InvalidCall;
  for (const DisplayMode& mode : m_Config.modes) {
    if (mode.Format != format) continue;
    // index counts down over matching modes only: index 2 passes two matches and returns the
    // third.
    if (index-- == 0) {
      *displayMode = mode;
      return Ok;
    }
  }
  return InvalidCall;
}

Result Direct3DImpl::CheckDeviceFormat(u32 adapter, DevType type, Format adapterFormat, u32 usage,
                                       ResourceType resource, Format format) {
  if (adapter != 0 || type != DevType::HAL) return InvalidCall;
  if (adapterFormat != Format::X8R8G8B8) return NotAvailable;
  return b_FormatSupported(m_Config, usage, resource, format) ? Ok : NotAvailable;
}

Result Direct3DImpl::CreateDevice(u32 adapter, DevType type, u32 focusWindow, u32 behaviour,
                                  PresentParameters* parameters, Device** device) {
  if (device == nullptr) return InvalidCall;
  *device = nullptr;
  if (adapter != 0 || type != DevType::HAL || parameters == nullptr) return InvalidCall;
  // Hardware vertex processing, optionally pure and multithreaded.
  constexpr u32 kKnown = Behaviour::Multithreaded | Behaviour::PureDevice | Behaviour::HardwareVertexProcessing;
  // Unknown flags are refused, and hardware vertex processing is mandatory.
  if ((behaviour & ~kKnown) != 0 || (behaviour & Behaviour::HardwareVertexProcessing) == 0) return InvalidCall;
  // Writes the default window into the caller's structure, where it stays even if creation fails
  // afterwards.
  if (parameters->hDeviceWindow == 0) parameters->hDeviceWindow = focusWindow;
  if (m_Config.faults.createDeviceFails) return m_Config.faults.createDeviceResult;
  DeviceImpl* created = new DeviceImpl(m_Config, behaviour);
  const Result result = created->Initialise(*parameters);
  if (Failed(result)) {
    // Drops the half-made device; the caller's pointer is still null from the start of the call.
    created->Release();
    return result;
  }
  *parameters = created->m_Parameters;
  *device = created;
  return Ok;
}

}  // namespace detail

Direct3D* Direct3DCreateWithConfig(u32 sdkVersion, const DeviceConfig& config) {
  if (sdkVersion != kSdkVersion) return nullptr;
  return new detail::Direct3DImpl(config);
}

Direct3D* Direct3DCreate(u32 sdkVersion) { return Direct3DCreateWithConfig(sdkVersion, CurrentConfig()); }

}  // namespace gfx
