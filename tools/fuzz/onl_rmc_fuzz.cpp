// libFuzzer target: the served calls of the session world object. The first
// byte picks the method (its index among the world's nine), the second says
// whether the caller is a station of the session; the rest are the call's
// fields as a peer sent them. Whatever is accepted becomes at most one
// queued event, whose packed payload never holds more than 30 words.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "online/onl_events.h"
#include "online/onl_world.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const u32 method = data[0] % Quazal::_DOC_NetZWorld::kMethodCount;
  const bool station = (data[1] & 1) != 0;
  netkit::ServedCall call(netkit::MakeHandle(3, 1), method + 1, station ? netkit::MakeHandle(1, 2) : 0,
                          std::vector<u8>(data + 2, data + size));
  const netkit::Result result = ONL_ServeWorldMethod(method, call, station);
  const u32 queued = ONL_go_EventQueue.u32_Count();
  if (queued > 1 || (result != netkit::kCallSuccess && queued != 0)) __builtin_trap();
  ONL_go_EventQueue.Clear();
  return 0;
}
