// libFuzzer target: the input is one frame or discovery datagram of the
// networking kit's wire. Whatever decodes must encode back to the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/netkit/netkit_wire.h"

// The decoders need no set-up.
extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault;
  netkit::wire::Frame frame;
  if (netkit::wire::b_DecodeFrame(data, size, &frame, &fault)) {
    const auto again = netkit::wire::EncodeFrame(frame);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  }
  netkit::wire::Datagram datagram;
  if (netkit::wire::b_DecodeDatagram(data, size, &datagram, &fault)) {
    const auto again = netkit::wire::EncodeDatagram(datagram);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  }
  return 0;
}
