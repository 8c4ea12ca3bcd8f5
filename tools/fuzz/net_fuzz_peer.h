// A peer for the network fuzz targets: sends an input over a loopback TCP
// connection and closes its sending side, so that the engine's decoder on
// the other end reads the input and then the end of the stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/net/loopback_socket.h"

namespace netfuzz {

// Sends every byte (false when the connection refuses them), then shuts
// the sending side.
inline bool b_SendAndShut(i32 socket, const uint8_t* data, size_t size) {
  while (size > 0) {
    const i64 sent = net::i64_SendOnce(socket, data, size);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return net::b_Shutdown(socket);
}

}  // namespace netfuzz
