// A stand-in for the companion process behind the remote-pad feed: listens on
// a loopback port (0: a free one), accepts the feed, writes peer messages
// built here byte by byte, and reads the feed's 12-byte commands. The tests
// and the wpad-feed tool share it.
#pragma once

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/net/loopback_socket.h"

namespace feedtest {

using Bytes = std::vector<u8>;

inline void PutU32(Bytes& b, u32 v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
}
inline void PutI16(Bytes& b, i32 v) {
  b.push_back(static_cast<u8>(v & 0xFF));
  b.push_back(static_cast<u8>((v >> 8) & 0xFF));
}

inline Bytes Settings(u8 sensorBar, u32 motorFlag) {
  Bytes b{1, sensorBar};
  PutU32(b, motorFlag);
  return b;
}

struct Status {
  u32 channel = 0;
  u32 deviceType = 0;
  u32 dataFormat = 0;
  u32 pointerState = 0;
  std::array<i16, 12> calibration{};
};

// A status message of the given kind (2..7): 77 bytes.
inline Bytes StatusMessage(u8 kind, const Status& s) {
  Bytes b{kind};
  PutU32(b, s.channel);
  b.insert(b.end(), 6, 0x11);
  PutU32(b, s.deviceType);
  PutU32(b, s.dataFormat);
  PutU32(b, s.pointerState);
  for (int i = 0; i < 5; ++i) PutU32(b, 1);
  b.insert(b.end(), 4, 0x22);
  for (i16 w : s.calibration) PutI16(b, w);
  b.insert(b.end(), 6, 0x33);
  return b;
}

struct Sample {
  u16 buttons = 0;
  std::array<i16, 3> acc{};
  std::array<std::array<i16, 3>, 4> pointer{};
  std::array<u8, 4> pointerByte{};
  u8 extension = 0;
  u8 status = 0;
  std::array<i16, 3> nunchukAcc{};
  u8 stickX = 0;
  u8 stickY = 0;
};

// A sample message: the channel only (any other device type), 42 core bytes
// (type 0) or 50 (type 1).
inline Bytes SampleMessage(u32 channel, u32 deviceType, const Sample& s) {
  Bytes b{8};
  PutU32(b, channel);
  if (deviceType > 1) return b;
  PutI16(b, s.buttons);
  for (i16 a : s.acc) PutI16(b, a);
  for (int n = 0; n < 4; ++n) {
    for (i16 c : s.pointer[n]) PutI16(b, c);
    b.push_back(s.pointerByte[n]);
    b.push_back(0xEE);  // the pad byte of the record: ignored by the feed
  }
  b.push_back(s.extension);
  b.push_back(s.status);
  if (deviceType == 1) {
    for (i16 a : s.nunchukAcc) PutI16(b, a);
    b.push_back(s.stickX);
    b.push_back(s.stickY);
  }
  return b;
}

class FakeFeedPeer {
 public:
  explicit FakeFeedPeer(u16 port = 0) : mu16_Port(port) { mi32_Listener = net::i32_ListenLoopback(port, &mu16_Port); }
  bool b_Listening() const { return mi32_Listener != net::kNoSocket; }
  ~FakeFeedPeer() {
    Drop();
    net::b_Close(mi32_Listener);
  }
  FakeFeedPeer(const FakeFeedPeer&) = delete;
  FakeFeedPeer& operator=(const FakeFeedPeer&) = delete;

  u16 u16_Port() const { return mu16_Port; }

  bool b_Accept(u32 timeoutMs = 5000) {
    Drop();
    mi32_Socket = net::i32_AcceptLoopback(mi32_Listener, timeoutMs);
    return mi32_Socket != net::kNoSocket && net::b_SetNonBlocking(mi32_Socket);
  }
  void Drop() {
    net::b_Close(mi32_Socket);
    mi32_Socket = net::kNoSocket;
  }

  bool b_Send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const i64 sent = net::i64_SendOnce(mi32_Socket, bytes.data() + done, bytes.size() - done);
      if (sent <= 0) return false;
      done += static_cast<std::size_t>(sent);
    }
    return true;
  }

  // The next command {kind, channel, value}; false when none comes in time.
  bool b_ReadCommand(std::array<u32, 3>& out, u32 timeoutMs = 5000) {
    u8 wire[12];
    if (!net::b_ReceiveExact(mi32_Socket, wire, sizeof(wire), timeoutMs)) return false;
    for (int i = 0; i < 3; ++i)
      out[i] = wire[4 * i] | (wire[4 * i + 1] << 8) | (wire[4 * i + 2] << 16) | (static_cast<u32>(wire[4 * i + 3]) << 24);
    return true;
  }
  // True when nothing arrives within timeoutMs.
  bool b_Quiet(u32 timeoutMs) { return net::i32_WaitReadable(&mi32_Socket, 1, timeoutMs) == -1; }
  // True when the feed closed its end within timeoutMs.
  bool b_FeedClosed(u32 timeoutMs = 5000) {
    if (net::i32_WaitReadable(&mi32_Socket, 1, timeoutMs) != 0) return false;
    u8 byte;
    return net::i64_ReceiveOnce(mi32_Socket, &byte, 1) == 0;
  }

 private:
  i32 mi32_Listener = net::kNoSocket;
  i32 mi32_Socket = net::kNoSocket;
  u16 mu16_Port = 0;
};

// Polls a condition for up to five seconds.
template <class F>
bool b_Eventually(F condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace feedtest
