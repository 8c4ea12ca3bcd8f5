/*
 * Holds one trace function for the whole program and formats entries for it on the stack, so the
 * function must copy a text it wants to keep after returning.
 */
#include "visual/k3d_trace.h"

#include <cstdarg>

#include "base/text/std_print.h"

namespace {
K3D_tdpfn_Trace gpfn_Trace = nullptr;
}  // namespace

K3D_tdpfn_Trace K3D_SetTrace(K3D_tdpfn_Trace trace) {
  const K3D_tdpfn_Trace previous = gpfn_Trace;
  gpfn_Trace = trace;
  return previous;
}

u32 K3D_b_Tracing() { return gpfn_Trace != nullptr ? 1u : 0u; }

void K3D_Trace(const char* format, ...) {
  if (gpfn_Trace == nullptr) return;
  char entry[128];
  va_list args;
  va_start(args, format);
  STD_vsnprintf(entry, sizeof entry, format, args);
  va_end(args);
  gpfn_Trace(entry);
}
