// TCP sockets on the loopback interface only: a client that connects to
// 127.0.0.1, a listener bound to 127.0.0.1 that accepts only loopback peers,
// and the single-call send and receive the feeds above build their messages
// from. Sockets are plain descriptors (-1: none), so callers can poll them
// together with events.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

namespace net {

constexpr i32 kNoSocket = -1;

// Connects to 127.0.0.1:port with SO_REUSEADDR and TCP_NODELAY set; the
// socket is left blocking. kNoSocket on any failure.
i32 i32_ConnectLoopback(u16 port);

// A listener on 127.0.0.1 (port 0: any free port); *boundPort receives the
// port in use. kNoSocket on failure.
i32 i32_ListenLoopback(u16 port, u16* boundPort);
// Accepts one connection, waiting at most timeoutMs; a peer that is not on
// the loopback interface is closed and refused. kNoSocket on failure.
i32 i32_AcceptLoopback(i32 listener, u32 timeoutMs);

bool b_SetNonBlocking(i32 socket);

// One send call (never raises SIGPIPE): the bytes sent, or -1.
i64 i64_SendOnce(i32 socket, const void* data, std::size_t size);
// One receive call: bytes received, 0 when the peer closed, -1 on an error
// or when nothing is waiting on a non-blocking socket.
i64 i64_ReceiveOnce(i32 socket, void* data, std::size_t size);
// Receives exactly size bytes, waiting at most timeoutMs for each further
// piece after the first call. False when the peer closes, on an error or
// when the time runs out.
bool b_ReceiveExact(i32 socket, void* data, std::size_t size, u32 timeoutMs);

// Waits until one of the descriptors can be read: its index, -1 on time-out,
// -2 on failure (timeoutMs 0xFFFFFFFF: no limit).
i32 i32_WaitReadable(const i32* descriptors, u32 count, u32 timeoutMs);

// Shuts both directions down; false on failure.
bool b_Shutdown(i32 socket);
// Closes the descriptor (kNoSocket does nothing); false on failure.
bool b_Close(i32 socket);

}  // namespace net
