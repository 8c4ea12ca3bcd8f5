// The Null back end: draws are checked and recorded by the device and drawn
// by nobody; no work is ever queued.

#include "platform/gfx/device_impl.h"

namespace gfx::detail {
namespace {

class NullBackend final : public Backend {
 public:
  void Draw(const DeviceState& /*state*/, const DrawCall& /*call*/) override {}
  void Flush() override {}
  u32 u32_TakeOcclusionSamples() override { return 0; }
};

}  // namespace

std::unique_ptr<Backend> NewNullBackend() { return std::make_unique<NullBackend>(); }

}  // namespace gfx::detail
