// libFuzzer target: the remote-pad feed as its reader thread decodes it. The
// input is what the companion process sends on the feed's loopback TCP
// connection (settings, status and sample messages); this side plays the
// companion: it accepts the feed's connection, sends the input, closes, and
// waits for the feed to see the end. The pads' state is then read as the
// pad library reads it.

#include <chrono>
#include <csignal>
#include <thread>

#include "fuzz/net_fuzz_peer.h"
#include "wisp/net/wpad_tcp.h"

namespace {

i32 g_Listener = net::kNoSocket;

void Sampled(i32) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);
  u16 port = 0;
  g_Listener = net::i32_ListenLoopback(0, &port);
  if (g_Listener == net::kNoSocket) return 1;
  WPADTCP_SetFeedPort(port);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WPADTCP_Init();
  for (i32 channel = 0; channel < 4; ++channel) WPADTCP_p_SetSamplingCallback(channel, Sampled);
  const i32 feed = net::i32_AcceptLoopback(g_Listener, 2000);
  if (feed != net::kNoSocket) {
    netfuzz::b_SendAndShut(feed, data, size);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (WPADTCP_u32_Status() != kWPADTCP_Closed && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    net::b_Close(feed);
  }
  for (i32 channel = 0; channel < 4; ++channel) {
    u32 type = 0;
    WPADTCP_s32_Probe(channel, &type);
    WPADTCP_Sample sample;
    WPADTCP_Read(channel, &sample);
    i16 xyz[3];
    WPADTCP_GetZeroPoint(channel, xyz);
    WPADTCP_GetGravityUnit(channel, 0, xyz);
  }
  WPADTCP_Shutdown();
  return 0;
}
