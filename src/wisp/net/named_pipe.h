// A named pipe ("FilePipe"): one instance of a local pipe and its single
// peer, over platform/net's local pipes.
//
// The side that creates the name (`CreatePipe`) waits for one client
// (`WaitForClient`); the other side connects to a created name
// (`ConnectByName`). Either side then writes whole messages and reads what
// has arrived without waiting. Names may carry the "\\.\pipe\" prefix that
// pipe names have on other systems: `CreatePipe` adds it to the stored
// name, and the local pipe uses the name without it.
//
// An overlapped pipe waits for its client up to the time given; a pipe
// without overlap tries once. Once a client is connected the instance's
// name is given back, so that another instance (or server) may take it:
// every instance serves exactly one peer.
//
// A pipe takes no lock: it belongs to the thread that uses its owner.
#pragma once

#include <string>
#include <vector>

#include "platform/net/pipe.h"
#include "platform/sys/types.h"

namespace Wisp {

class NamedPipe {
 public:
  // The longest a connection waits by default, and the longest a write
  // waits for room.
  static constexpr u32 kConnectWaitMs = 5000;
  static constexpr u32 kWriteWaitMs = 5000;

  explicit NamedPipe(bool overlapped) : mb_Overlapped(overlapped) {}
  ~NamedPipe() { Close(); }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  // Creates the instance of `name` (prefixed unless it is already): false
  // when the name is taken by a live instance, is not a valid pipe name, or
  // a pipe is open already.
  bool CreatePipe(const char* name);
  // Waits for the instance's client: up to `milliseconds` when overlapped
  // (the instance stays open when nobody came), one try otherwise. Whether
  // a client is connected.
  bool WaitForClient(u32 milliseconds);
  // Connects to the instance of `name`, waiting up to `milliseconds` for
  // one to be created: whether it connected.
  bool ConnectByName(const char* name, u32 milliseconds = kConnectWaitMs);
  // One whole message: `size`, or -1 with the library error 10
  // ("LowLevelError") when the pipe is not connected, the peer is gone or
  // the message is over the largest a pipe carries.
  i32 Write(const void* buffer, u32 size);
  // What has arrived, at most `size` bytes, without waiting for more
  // messages: the count (0 when nothing is waiting), or -1 with the library
  // error 10 when the peer closed or sent a message over the read limit.
  // Bytes already taken are returned first; the failure comes with the next
  // call.
  i32 Read(void* buffer, u32 size);
  // Closes the instance and the connection: false when nothing was open.
  bool Close();

  bool IsOpen() const { return mp_Instance != nullptr || mi32_Connection != net::kNoSocket; }
  bool IsConnected() const { return mi32_Connection != net::kNoSocket; }
  bool IsOverlapped() const { return mb_Overlapped; }
  // The full name ("\\.\pipe\..."), empty before CreatePipe or ConnectByName.
  const std::string& Name() const { return m_Name; }
  // The connection, to poll for what arrives (kNoSocket when none).
  i32 Descriptor() const { return mi32_Connection; }
  // The largest message Read takes (a larger one is a failure).
  void SetReadLimit(u32 bytes) { mu32_ReadLimit = bytes; }

 private:
  bool mb_Overlapped;
  std::string m_Name;
  net::PipeServer* mp_Instance = nullptr;
  i32 mi32_Connection = net::kNoSocket;
  u32 mu32_ReadLimit = net::kPipeMessageMax;
  // The message being read and how much of it was handed out.
  std::vector<u8> m_Message;
  u32 mu32_Taken = 0;
  bool mb_Failed = false;
};

// The pipe name with the "\\.\pipe\" prefix, added unless it is there.
std::string FullPipeName(const char* name);
// The pipe name without the prefix (the local pipe's name).
std::string PipeFileName(const char* name);

}  // namespace Wisp
