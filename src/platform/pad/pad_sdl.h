// Inside of the pad layer: the SDL provider, started on first use.
#pragma once

#include "platform/pad/pad_provider.h"

namespace pad::detail {

// The process's SDL provider. SDL's game-controller subsystem is started on
// the first call; when it cannot start, the provider has no devices.
Provider* po_SdlProvider();

}  // namespace pad::detail
