// A remote-pad driver library for tests that exports one entry only,
// "WrapKPADRead". It answers each channel in its own way:
//   channel 0: one sample of a plain remote (device type 0, no error);
//   channel 1: one sample without a device (device type 0xFD);
//   channel 2: one sample with the error byte -1;
//   channel 3 and above: no sample.
// Each sample's first byte counts the reads of that channel.
#include <cstring>

#include "platform/remotepad/remote_pad_library.h"

namespace {
unsigned char g_au8Reads[4];
}  // namespace

extern "C" __attribute__((visibility("default"))) int WrapKPADRead(int channel, void* samples, unsigned int capacity) {
  if (channel < 0 || channel > 2 || samples == nullptr || capacity == 0) return 0;
  remotepad::KPADStatus status;
  std::memset(&status, 0, sizeof status);
  status.au8_Head[0] = ++g_au8Reads[channel];
  if (channel == 1) status.u8_DevType = remotepad::kDevTypeNone;
  if (channel == 2) status.i8_WpadErr = remotepad::kWpadErrNoController;
  std::memcpy(samples, &status, sizeof status);
  return 1;
}
