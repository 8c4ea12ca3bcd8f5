#include "tove/lib/wisp_clock.h"

#include "platform/sys/clock.h"

namespace ToveWisp {

u64 u64_GetMicroseconds() {
  const u64 frequency = sys::u64_PerformanceFrequency() / 1000;
  if (frequency == 0) return 0;
  // In 128 bits: the counter times 1000 passes 64 bits after months of
  // nanoseconds.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(sys::u64_PerformanceCounter()) * 1000u;
  return static_cast<u64>(scaled / frequency);
}

}  // namespace ToveWisp
