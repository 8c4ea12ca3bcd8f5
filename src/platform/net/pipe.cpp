/*
 * Carries length-prefixed messages over Unix-domain stream sockets whose paths are pipe names
 * inside one folder. b_PipePath turns a name into a checked path for both the server's b_Open and
 * PipeConnect, and each end compares the peer's user id before handing a connection out. Sending
 * and receiving try the socket first and poll only when it would block; those waits, like Accept
 * and PipeWait, end in PollAll. Apart from the folder override, which a mutex guards, the free
 * functions keep no state between calls.
 */
#include "platform/net/pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// Guards g_FolderOverride, which one thread may set while others resolve pipe names.
std::mutex g_FolderLock;
std::string g_FolderOverride;

constexpr u32 kConnectRetryMs = 5;

// Milliseconds left until deadline (kPipeWaitForever stays so).
class Deadline {
 public:
  // The end is fixed once, so a loop that waits several times shares one budget instead of
  // restarting it at each pass.
  explicit Deadline(u32 timeoutMs) : mb_Forever(timeoutMs == kPipeWaitForever) {
    if (!mb_Forever) m_End = Clock::now() + std::chrono::milliseconds(timeoutMs);
  }
  u32 u32_Left() const {
    if (mb_Forever) return kPipeWaitForever;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_End - Clock::now()).count();
    // A finite deadline never yields the forever value: what is left is at most the timeout given,
    // which is then below kPipeWaitForever. A remainder under one millisecond counts as 0.
    return left > 0 ? static_cast<u32>(left) : 0;
  }

 private:
  bool mb_Forever;
  Clock::time_point m_End{};
};

// lstat does not follow a symbolic link, so a link to a good folder is refused too. Mask 077
// covers every group and other bit: mode 0700 passes, while 0750 leaves 050 and fails.
bool b_CheckFolder(const std::string& folder) {
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// With no absolute runtime dir and user id 1000 this gives "/tmp/zem-pipes-1000"; the id keeps the
// users of a shared /tmp apart.
std::string DefaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime && runtime[0] == '/' ? runtime : "/tmp";
  return base + "/zem-pipes-" + std::to_string(geteuid());
}

// "." and ".." contain no slash but name directories, so they need a test of their own.
bool b_ValidName(const char* name) {
  if (!name || !name[0]) return false;
  const std::size_t length = std::strlen(name);
  if (length > kPipeNameMax || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

bool b_MakeAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // An equal length is refused as well, because the copy below takes the terminating zero along
  // and needs size() + 1 bytes.
  if (path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The kernel supplies these credentials, recorded when the connection was made, so they do not
// depend on anything the peer sends.
bool b_PeerIsThisUser(i32 connection) {
  ucred credentials;
  socklen_t length = sizeof(credentials);
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return length == sizeof(credentials) && credentials.uid == geteuid();
}

// Polls the first count entries, the last of them a stop descriptor when
// withStop: kOk (*ready: the index of the first entry that has something),
// kStopped, kTimedOut or kError (also for a descriptor that is not open).
PipeStatus PollAll(pollfd* polls, nfds_t count, bool withStop, u32 timeoutMs, u32* ready) {
  const Deadline deadline(timeoutMs);
  for (;;) {
    // Recomputed at each pass, so a poll interrupted by a signal resumes with the remaining time
    // only.
    const u32 left = deadline.u32_Left();
    const int result = poll(polls, count, left == kPipeWaitForever ? -1 : static_cast<int>(left));
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) return PipeStatus::kError;
    if (result == 0) return PipeStatus::kTimedOut;
    const nfds_t watched = withStop ? count - 1 : count;
    // Tested before the other entries, so a stop wins when both it and data are ready.
    if (withStop && polls[watched].revents != 0) return PipeStatus::kStopped;
    for (nfds_t i = 0; i < watched; ++i) {
      if (polls[i].revents & POLLNVAL) return PipeStatus::kError;
      // Any event counts, not just the requested one: poll also reports a hang-up, and the
      // caller's next recv then finds the close. The lowest ready index wins.
      if (polls[i].revents != 0) {
        *ready = static_cast<u32>(i);
        return PipeStatus::kOk;
      }
    }
    return PipeStatus::kError;
  }
}

// Polls fd for events (and stopFd for reading).
PipeStatus PollOne(i32 fd, short events, u32 timeoutMs, i32 stopFd) {
  pollfd polls[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
  u32 ready = 0;
  return PollAll(polls, stopFd == kNoSocket ? 1 : 2, stopFd != kNoSocket, timeoutMs, &ready);
}

// Reads exactly size bytes. firstTimeoutMs bounds the wait for the first
// byte; later pieces wait kPipePieceTimeoutMs. *started tells whether any
// byte was taken.
PipeStatus ReadExact(i32 connection, u8* bytes, std::size_t size, u32 firstTimeoutMs, i32 stopFd, bool* started) {
  // Reads before polling, so bytes already queued are taken even when the timeout is 0 or the stop
  // descriptor is readable.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t received = recv(connection, bytes + done, size - done, 0);
    if (received > 0) {
      done += static_cast<std::size_t>(received);
      *started = true;
      continue;
    }
    // An end before the first byte falls between messages and is a normal close; after it, a
    // message was cut short.
    if (received == 0) return *started ? PipeStatus::kError : PipeStatus::kClosed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return *started ? PipeStatus::kError : PipeStatus::kClosed;
    // The caller passes the same started flag for header and body, so once a header byte has come,
    // even the body's first wait uses the piece timeout.
    const PipeStatus waited = PollOne(connection, POLLIN, *started ? kPipePieceTimeoutMs : firstTimeoutMs, stopFd);
    if (waited == PipeStatus::kOk) continue;
    // A message cut short leaves the connection out of step.
    if (*started) return PipeStatus::kError;
    return waited;
  }
  return PipeStatus::kOk;
}

PipeStatus ReceiveHeader(i32 connection, u32* length, u32 timeoutMs, i32 stopFd, bool* started) {
  u8 header[4];
  const PipeStatus status = ReadExact(connection, header, sizeof(header), timeoutMs, stopFd, started);
  if (status != PipeStatus::kOk) return status;
  *length = static_cast<u32>(header[0]) | static_cast<u32>(header[1]) << 8 | static_cast<u32>(header[2]) << 16 |
            static_cast<u32>(header[3]) << 24;
  return PipeStatus::kOk;
}

bool b_SendAll(i32 connection, const u8* bytes, std::size_t size, const Deadline& deadline) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t sent = send(connection, bytes + done, size - done, MSG_NOSIGNAL);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The deadline covers the whole transfer, so a peer that drains slowly cannot extend it with
    // each piece it takes.
    if (PollOne(connection, POLLOUT, deadline.u32_Left(), kNoSocket) != PipeStatus::kOk) return false;
  }
  return true;
}

}  // namespace

void SetPipeFolder(const std::string& folder) {
  const std::lock_guard<std::mutex> guard(g_FolderLock);
  g_FolderOverride = folder;
}

bool b_PipeFolder(std::string* folder) {
  {
    // Held only while the name is copied; the file system calls below run without it.
    const std::lock_guard<std::mutex> guard(g_FolderLock);
    *folder = g_FolderOverride.empty() ? DefaultFolder() : g_FolderOverride;
  }
  // An existing entry is accepted here and judged by b_CheckFolder. Only the last folder is
  // created, so a missing parent makes this fail.
  if (mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return false;
  return b_CheckFolder(*folder);
}

bool b_PipePath(const char* name, std::string* path) {
  if (!b_ValidName(name)) return false;
  std::string folder;
  if (!b_PipeFolder(&folder)) return false;
  *path = folder + "/" + name;
  // Built only to test that the path fits a socket address; callers build their own. *path is
  // already written when this test fails.
  sockaddr_un address;
  return b_MakeAddress(*path, &address);
}

bool PipeServer::b_Open(const char* name) {
  Close();
  std::string path;
  sockaddr_un address;
  if (!b_PipePath(name, &path) || !b_MakeAddress(path, &address)) return false;
  struct stat info;
  // bind refuses a path that exists, so a leftover socket file has to be removed first.
  if (lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) return false;
    // A live server answers; a socket file nobody listens on is left over.
    const i32 probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return false;
    // Only a refused connection proves that nobody listens. Any other failure, such as EAGAIN from
    // a full queue, counts as live, so the file stays.
    const bool live = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ||
                      errno != ECONNREFUSED;
    close(probe);
    if (live || unlink(path.c_str()) != 0) return false;
  }
  const i32 fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return false;
  }
  if (listen(fd, 16) != 0) {
    close(fd);
    // bind created the file, so it is removed here; after a failed bind the path may belong to
    // another server and is left alone.
    unlink(path.c_str());
    return false;
  }
  // The members are set only once everything has succeeded, so after a failed open Close returns
  // early and unlinks nothing.
  mi32_Listener = fd;
  m_Path = path;
  return true;
}

// Connections already accepted stay open; they belong to whoever received them from Accept.
void PipeServer::Close() {
  if (mi32_Listener == kNoSocket) return;
  close(mi32_Listener);
  unlink(m_Path.c_str());
  mi32_Listener = kNoSocket;
  m_Path.clear();
}

PipeStatus PipeServer::Accept(i32* connection, u32 timeoutMs, i32 stopFd) {
  *connection = kNoSocket;
  if (mi32_Listener == kNoSocket) return PipeStatus::kError;
  const Deadline deadline(timeoutMs);
  for (;;) {
    const PipeStatus waited = PollOne(mi32_Listener, POLLIN, deadline.u32_Left(), stopFd);
    if (waited != PipeStatus::kOk) return waited;
    const i32 fd = accept4(mi32_Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // The waiting client may vanish between poll and accept4; that ends this attempt, not the
      // wait, which goes on under the same deadline.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      return PipeStatus::kError;
    }
    // A connection whose peer has gone already (such as the probe b_Open
    // makes of a live name) is no client.
    u8 peek;
    // Peeking leaves a first byte in place for PipeReceive. A result of 0 means closed; a live
    // client that has sent nothing yet gives -1 and is kept.
    const bool gone = recv(fd, &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    if (!gone && b_PeerIsThisUser(fd)) {
      *connection = fd;
      return PipeStatus::kOk;
    }
    close(fd);
  }
}

PipeStatus PipeConnect(const char* name, i32* connection, u32 timeoutMs, i32 stopFd) {
  *connection = kNoSocket;
  std::string path;
  sockaddr_un address;
  if (!b_PipePath(name, &path) || !b_MakeAddress(path, &address)) return PipeStatus::kError;
  const Deadline deadline(timeoutMs);
  for (;;) {
    // Non-blocking: a server whose queue is full answers EAGAIN at once.
    const i32 fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return PipeStatus::kError;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      if (!b_PeerIsThisUser(fd)) {
        close(fd);
        return PipeStatus::kError;
      }
      *connection = fd;
      return PipeStatus::kOk;
    }
    // Saved at once, since close may change errno.
    const int error = errno;
    close(fd);
    // These may pass with time: no socket file yet, a file without a listener, a full queue or a
    // signal. Other errors end the attempt at once.
    if (error != ENOENT && error != ECONNREFUSED && error != EAGAIN && error != EINTR) return PipeStatus::kError;
    const u32 left = deadline.u32_Left();
    // Checked after the try, so a timeout of 0 still makes one attempt.
    if (left == 0) return PipeStatus::kTimedOut;
    if (stopFd == kNoSocket) {
      usleep(1000 * (left < kConnectRetryMs ? left : kConnectRetryMs));
      continue;
    }
    // The stop descriptor is polled as the ordinary entry here, so kOk means stop and a time-out
    // means the retry pause is over. With 3 ms left the pause is 3 ms, not 5.
    const PipeStatus waited = PollOne(stopFd, POLLIN, left < kConnectRetryMs ? left : kConnectRetryMs, kNoSocket);
    if (waited == PipeStatus::kOk) return PipeStatus::kStopped;
    if (waited == PipeStatus::kError) return PipeStatus::kError;
  }
}

bool b_PipeSend(i32 connection, const void* data, u32 size, u32 timeoutMs) {
  if (connection == kNoSocket || size > kPipeMessageMax || (size > 0 && !data)) return false;
  // Lowest byte first: size 300 (0x12C) is sent as 2C 01 00 00, and ReceiveHeader rebuilds it as
  // 44 + 1 * 256.
  const u8 header[4] = {static_cast<u8>(size), static_cast<u8>(size >> 8), static_cast<u8>(size >> 16),
                        static_cast<u8>(size >> 24)};
  // Header and body share one deadline but go out in separate sends, so threads sending on the
  // same connection must take turns.
  const Deadline deadline(timeoutMs);
  return b_SendAll(connection, header, sizeof(header), deadline) &&
         b_SendAll(connection, static_cast<const u8*>(data), size, deadline);
}

PipeStatus PipeReceive(i32 connection, void* buffer, u32 capacity, u32* size, u32 timeoutMs, i32 stopFd) {
  *size = 0;
  if (connection == kNoSocket) return PipeStatus::kError;
  bool started = false;
  u32 length = 0;
  const PipeStatus status = ReceiveHeader(connection, &length, timeoutMs, stopFd, &started);
  if (status != PipeStatus::kOk) return status;
  // The body stays unread, so the next receive would take its bytes for a header; the connection
  // cannot be used further.
  if (length > capacity || length > kPipeMessageMax) return PipeStatus::kError;
  const PipeStatus body = ReadExact(connection, static_cast<u8*>(buffer), length, 0, stopFd, &started);
  // The header has been consumed by now, so every body failure, a stop included, is reported as
  // kError.
  if (body != PipeStatus::kOk) return PipeStatus::kError;
  *size = length;
  return PipeStatus::kOk;
}

PipeStatus PipeReceive(i32 connection, std::vector<u8>* message, u32 maxSize, u32 timeoutMs, i32 stopFd) {
  message->clear();
  if (connection == kNoSocket) return PipeStatus::kError;
  bool started = false;
  u32 length = 0;
  const PipeStatus status = ReceiveHeader(connection, &length, timeoutMs, stopFd, &started);
  if (status != PipeStatus::kOk) return status;
  // Checked before the resize, so the length a peer announces cannot make the vector grow past the
  // limit. A length of 0 is valid and yields an empty message.
  if (length > maxSize || length > kPipeMessageMax) return PipeStatus::kError;
  message->resize(length);
  const PipeStatus body = ReadExact(connection, message->data(), length, 0, stopFd, &started);
  if (body != PipeStatus::kOk) {
    message->clear();
    return PipeStatus::kError;
  }
  return PipeStatus::kOk;
}

PipeStatus PipeWait(const i32* descriptors, u32 count, u32 timeoutMs, i32 stopFd, u32* ready) {
  constexpr u32 kMax = 8;
  if (count == 0 || count > kMax) return PipeStatus::kError;
  pollfd polls[kMax + 1];
  for (u32 i = 0; i < count; ++i) polls[i] = pollfd{descriptors[i], POLLIN, 0};
  u32 total = count;
  // PollAll expects the stop descriptor last; the extra array slot holds it when all 8 others are
  // in use.
  if (stopFd != kNoSocket) polls[total++] = pollfd{stopFd, POLLIN, 0};
  return PollAll(polls, total, stopFd != kNoSocket, timeoutMs, ready);
}

void PipeClose(i32 connection) {
  if (connection != kNoSocket) close(connection);
}

}  // namespace net
