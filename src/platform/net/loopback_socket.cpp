/*
 * Opens TCP connections over the IPv4 loopback address and moves bytes through them, as plain
 * descriptors the caller has to close. One side listens and accepts while the other connects; both
 * then send and receive in single steps or fill a whole buffer. Accepting and filling a buffer
 * share one poll-based wait for their timeouts. A function that opens a socket closes it again if
 * a later step fails, and returns kNoSocket.
 */
#include "platform/net/loopback_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace net {
namespace {

sockaddr_in LoopbackAddress(u16 port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Takes the whole 127.x.x.x block, whose top byte is 127 once in host order.
bool b_IsLoopback(const sockaddr_in& address) {
  return address.sin_family == AF_INET && (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

bool b_SetIntOption(i32 socket, int level, int name) {
  int value = 1;
  return setsockopt(socket, level, name, &value, sizeof(value)) == 0;
}

}  // namespace

i32 i32_ConnectLoopback(u16 port) {
  const i32 fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  const sockaddr_in address = LoopbackAddress(port);
  if (!b_SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR) || !b_SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY) ||
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return kNoSocket;
  }
  return fd;
}

i32 i32_ListenLoopback(u16 port, u16* boundPort) {
  const i32 fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in address = LoopbackAddress(port);
  socklen_t length = sizeof(address);
  // The reuse option must be set before bind, or connections lingering from an earlier listener
  // could make the same port fail. getsockname then overwrites the address, which is how port 0
  // yields the port the system picked.
  if (!b_SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR) ||
      bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return kNoSocket;
  }
  if (boundPort) *boundPort = ntohs(address.sin_port);
  return fd;
}

i32 i32_AcceptLoopback(i32 listener, u32 timeoutMs) {
  if (i32_WaitReadable(&listener, 1, timeoutMs) != 0) return kNoSocket;
  sockaddr_in peer;
  socklen_t length = sizeof(peer);
  const i32 fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (fd < 0) return kNoSocket;
  // The length is checked first, so the address is read only when it was filled in completely.
  if (length != sizeof(peer) || !b_IsLoopback(peer)) {
    close(fd);
    return kNoSocket;
  }
  b_SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY);
  return fd;
}

bool b_SetNonBlocking(i32 socket) {
  const int flags = fcntl(socket, F_GETFL, 0);
  return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

// May send fewer bytes than asked. MSG_NOSIGNAL turns a closed peer into an error return instead
// of a SIGPIPE that would end the process.
i64 i64_SendOnce(i32 socket, const void* data, std::size_t size) {
  ssize_t sent;
  do {
    sent = send(socket, data, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

i64 i64_ReceiveOnce(i32 socket, void* data, std::size_t size) {
  ssize_t received;
  do {
    received = recv(socket, data, size, 0);
  } while (received < 0 && errno == EINTR);
  return received;
}

// The timeout applies to each wait, not to the whole read: at 100 ms, a peer sending a byte every
// 90 ms never times out. It takes effect only on a non-blocking socket, as a blocking recv waits
// by itself.
bool b_ReceiveExact(i32 socket, void* data, std::size_t size, u32 timeoutMs) {
  u8* bytes = static_cast<u8*>(data);
  std::size_t done = 0;
  while (done < size) {
    const i64 received = i64_ReceiveOnce(socket, bytes + done, size - done);
    if (received > 0) {
      done += static_cast<std::size_t>(received);
      continue;
    }
    if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    if (i32_WaitReadable(&socket, 1, timeoutMs) != 0) return false;
  }
  return true;
}

// Returns the lowest ready index, -1 on timeout or -2 on error. A hang-up also counts as ready, so
// the next receive reports it.
i32 i32_WaitReadable(const i32* descriptors, u32 count, u32 timeoutMs) {
  constexpr u32 kMax = 8;
  if (count == 0 || count > kMax) return -2;
  pollfd polls[kMax];
  for (u32 i = 0; i < count; ++i) polls[i] = pollfd{descriptors[i], POLLIN, 0};
  const int timeout = timeoutMs == 0xFFFFFFFFu ? -1 : static_cast<int>(timeoutMs);
  int ready;
  do {
    ready = poll(polls, count, timeout);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -2;
  if (ready == 0) return -1;
  for (u32 i = 0; i < count; ++i) {
    if (polls[i].revents & POLLNVAL) return -2;
    if (polls[i].revents != 0) return static_cast<i32>(i);
  }
  return -1;
}

bool b_Shutdown(i32 socket) { return shutdown(socket, SHUT_RDWR) == 0; }

bool b_Close(i32 socket) { return socket == kNoSocket || close(socket) == 0; }

}  // namespace net
