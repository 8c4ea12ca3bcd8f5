// Local pipes: named, message-framed connections between processes of one
// user, on Unix-domain stream sockets in a private folder.
//
// A pipe name is a file name inside the folder (no '/', at most 64 bytes).
// The folder is "<runtime dir>/zem-pipes-<uid>" (the runtime dir is
// $XDG_RUNTIME_DIR when it is an absolute path, /tmp otherwise), created with
// mode 0700; it is refused when it is not a directory owned by this user or
// when others have any access to it. Both ends check the peer's user id: a
// client of another user is refused by the server, a server of another user
// by the client.
//
// Every message travels as a 4-byte little-endian length followed by that
// many bytes; a receiver refuses a message longer than its limit (the
// connection is then out of step and should be closed). Connections are plain
// descriptors (kNoSocket: none), non-blocking, so that callers can poll them
// together with events; every wait can also watch a stop descriptor (an event
// descriptor, see sys::Event) and ends with kStopped when it becomes
// readable. The stop descriptor is only polled, never read.
#pragma once

#include <string>
#include <vector>

#include "platform/net/loopback_socket.h"
#include "platform/sys/types.h"

namespace net {

enum class PipeStatus : u8 {
  kOk,
  kTimedOut,  // nothing arrived (nothing was taken from the connection)
  kStopped,   // the stop descriptor became readable
  kClosed,    // the peer closed the connection (between messages)
  kError,     // failure, a message over the limit, or a message cut short
};

constexpr u32 kPipeNameMax = 64;
// The largest message any pipe carries.
constexpr u32 kPipeMessageMax = 16u << 20;
// How long a receive waits for the rest of a message once its first byte came.
constexpr u32 kPipePieceTimeoutMs = 1000;

// Makes the process use another folder for its pipes (tests; empty: the
// default). The folder must pass the same checks as the default one.
void SetPipeFolder(const std::string& folder);
// The folder, created when missing; false when it cannot be made or fails the
// checks.
bool b_PipeFolder(std::string* folder);
// The socket path of a pipe name; false for a bad name or folder.
bool b_PipePath(const char* name, std::string* path);

// The listening end of a named pipe. It accepts any number of clients, each
// on its own connection; closing the server removes the name.
class PipeServer {
 public:
  PipeServer() = default;
  ~PipeServer() { Close(); }
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Takes the name. A socket file left by a server that is gone is replaced;
  // false when a live server holds the name, a file that is not a socket is
  // in the way, or on failure.
  bool b_Open(const char* name);
  void Close();
  bool b_IsOpen() const { return mi32_Listener != kNoSocket; }
  // The listener, to poll for a waiting client.
  i32 i32_Descriptor() const { return mi32_Listener; }

  // Waits at most timeoutMs (kPipeWaitForever: no limit) for a client of this
  // user; *connection receives it. Clients of other users are closed and the
  // wait goes on.
  PipeStatus Accept(i32* connection, u32 timeoutMs, i32 stopFd = kNoSocket);

 private:
  i32 mi32_Listener = kNoSocket;
  std::string m_Path;
};

constexpr u32 kPipeWaitForever = 0xFFFFFFFFu;

// Connects to the named pipe, trying again every 5 ms while no server listens
// or its queue is full, for at most timeoutMs (0: one try). kTimedOut when no
// server came; kError when the server belongs to another user.
PipeStatus PipeConnect(const char* name, i32* connection, u32 timeoutMs, i32 stopFd = kNoSocket);

// Sends one message whole, waiting at most timeoutMs for room; false when the
// message is over kPipeMessageMax, the peer is gone or the time ran out (a
// message may then be cut short: close the connection).
bool b_PipeSend(i32 connection, const void* data, u32 size, u32 timeoutMs);

// Receives one message into buffer (at most capacity bytes); *size receives
// its length. Waits at most timeoutMs for the message to start, then at most
// kPipePieceTimeoutMs for each further piece.
PipeStatus PipeReceive(i32 connection, void* buffer, u32 capacity, u32* size, u32 timeoutMs,
                       i32 stopFd = kNoSocket);
// The same into a vector sized to the message, which may hold up to maxSize.
PipeStatus PipeReceive(i32 connection, std::vector<u8>* message, u32 maxSize, u32 timeoutMs,
                       i32 stopFd = kNoSocket);

// Waits until one of the descriptors can be read (or was closed by its peer):
// kOk with *ready its index, kStopped, kTimedOut or kError. At most 8
// descriptors.
PipeStatus PipeWait(const i32* descriptors, u32 count, u32 timeoutMs, i32 stopFd, u32* ready);

// Closes a connection (kNoSocket does nothing).
void PipeClose(i32 connection);

}  // namespace net
