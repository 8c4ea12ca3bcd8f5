// IPv4 sockets: `TcpSocket` for stream connections (clients, listeners and
// accepted connections) and `UdpSocket` for datagrams, over the system's
// sockets, and `HostInfo`, which resolves host names and dotted addresses.
//
// A socket never reports an error: a failed call answers false, -1 or null
// and keeps the error in its last-error field, in the socket service's own
// numbering (kWsa* below; the system's errno values are translated). Each
// call first clears the last error. With a wait time-out (seconds, -1: none)
// a blocking socket first waits for readiness before it sends, receives or
// accepts. Sends never raise SIGPIPE.
//
// Sockets have no lock: each belongs to one thread at a time.
#pragma once

#include <netinet/in.h>

#include "platform/sys/types.h"

namespace Wisp {

class Allocator;

// The socket service's error numbers.
enum : i32 {
  kWsaEintr = 10004,
  kWsaEbadf = 10009,
  kWsaEacces = 10013,
  kWsaEfault = 10014,
  kWsaEinval = 10022,
  kWsaEmfile = 10024,
  kWsaEwouldblock = 10035,
  kWsaEinprogress = 10036,
  kWsaEalready = 10037,
  kWsaEnotsock = 10038,
  kWsaEmsgsize = 10040,
  kWsaEprotonosupport = 10043,
  kWsaEopnotsupp = 10045,
  kWsaEafnosupport = 10047,
  kWsaEaddrinuse = 10048,
  kWsaEaddrnotavail = 10049,
  kWsaEnetdown = 10050,
  kWsaEnetunreach = 10051,
  kWsaEconnaborted = 10053,
  kWsaEconnreset = 10054,
  kWsaEnobufs = 10055,
  kWsaEisconn = 10056,
  kWsaEnotconn = 10057,
  kWsaEshutdown = 10058,
  kWsaEtimedout = 10060,
  kWsaEconnrefused = 10061,
  kWsaEhostunreach = 10065,
  kWsaNotInitialised = 10093,
  kWsaHostNotFound = 11001,
  kWsaTryAgain = 11002,
  kWsaNoRecovery = 11003,
  kWsaNoData = 11004,
};

// The socket service's number for a system errno value (0 stays 0; an
// unknown value becomes 10000 + errno).
i32 WsaFromErrno(int err);

// An IPv4 socket address (16 bytes, network order) and room for its dotted
// text (16 bytes), filled by `Text`.
struct SocketAddress {
  sockaddr_in m_Address;
  char ac_Text[16];

  SocketAddress() { Clear(); }
  // Zeroes the 16 address bytes.
  void Clear();
  // Family 2, the port and the address given in host order.
  void Set(u16 port, u32 address);
  u16 Port() const;
  u32 Address() const;
  // Family and address both non-zero.
  bool IsValid() const;
  void CopyFrom(const SocketAddress& other) { *this = other; }
  // The dotted address text, written into ac_Text.
  const char* Text();
};

// The part common to both kinds.
class Socket {
 public:
  enum Kind : u32 { kStream = 0, kDatagram = 1 };

  // Adopts `handle`; when it is -1 a socket of `kind` is created.
  Socket(Kind kind, i32 handle);
  // The same, binding a created socket to `port`.
  Socket(Kind kind, u16 port, i32 handle);
  virtual ~Socket() { Close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Closes an open handle, then creates a socket of this kind.
  bool Create();
  // Closes the handle; blocking again, no time-out; the last error 0.
  void Close();
  bool IsOpen() const { return mi32_Handle != -1; }
  // Binds to `port` on any address (0: the system chooses; the address then
  // holds the chosen port).
  bool Bind(u16 port);
  // Binds to `port` on the loopback address only.
  bool BindLoopback(u16 port);
  bool ConnectToHost(const char* hostName, u16 port);
  // False without an error for an empty address.
  bool Connect(const SocketAddress& address);
  bool Listen(i32 backlog);
  i32 Send(const void* data, i32 length);
  i32 SendTo(const SocketAddress& address, const void* data, i32 length);
  // 0 when the peer closed (the last error then 0).
  i32 Receive(void* buffer, i32 size);
  i32 ReceiveFrom(SocketAddress* address, void* buffer, i32 size);
  // Waits for each asked condition up to the time-out; a time-out gives
  // false with kWsaEtimedout.
  bool Wait(bool* readable, bool* writable, bool* failed);
  // Bit 0 readable, bit 1 writable, bit 2 failed.
  bool WaitFor(u32 mask);
  // True when the socket is blocking, has a time-out and the wait fails.
  bool WaitTimedOut(u32 mask);
  bool SetBlocking(bool on);
  bool IsBlocking() const { return mu8_Blocking != 0; }
  bool SetReuseAddress(bool on);
  bool GetReuseAddress();
  bool SetBroadcast(bool on);
  bool GetBroadcast();
  bool SetSendBufferSize(i32 bytes);
  i32 GetSendBufferSize();
  bool SetReceiveBufferSize(i32 bytes);
  i32 GetReceiveBufferSize();
  // `on` false sets TCP_NODELAY.
  bool SetDelay(bool on);
  bool GetDelay();
  bool SetLinger(u16 seconds);
  u16 GetLinger();
  bool SetLingerEnabled(bool on);
  bool GetLingerEnabled();
  // Bytes waiting to be read (0 on failure).
  i32 GetPendingSize();
  i32 GetLastError() const { return mi32_LastError; }

  void SetTimeout(i32 seconds) { mi32_Timeout = seconds; }
  i32 GetTimeout() const { return mi32_Timeout; }
  i32 GetHandle() const { return mi32_Handle; }
  Kind GetKind() const { return m_Kind; }
  SocketAddress& GetAddress() { return m_Address; }

 protected:
  // Records the current errno; false.
  bool Fail();
  bool BindTo(u16 port, u32 address);
  bool SetOption(int level, int name, int value);
  bool GetOption(int level, int name, int* value);
  bool SetLingerHalf(bool enabled, u16 value);
  // Accepts a handle; the peer's address through `peer`. -1 on failure.
  i32 AcceptHandle(SocketAddress* peer);

 private:
  Kind m_Kind;
  u8 mu8_Blocking = 1;
  i32 mi32_LastError = 0;
  i32 mi32_Timeout = -1;
  i32 mi32_Handle = -1;
  SocketAddress m_Address;
};

class TcpSocket : public Socket {
 public:
  explicit TcpSocket(Allocator* heap) : Socket(kStream, -1), mp_Heap(heap) {}
  TcpSocket(u16 port, Allocator* heap) : Socket(kStream, port, -1), mp_Heap(heap) {}
  // Adopts an accepted handle (creates a socket when it is -1).
  TcpSocket(Allocator* heap, i32 handle) : Socket(kStream, handle), mp_Heap(heap) {}

  // A new socket object (from this socket's heap, tag "Wisp::TcpSocket") on
  // the next waiting connection, holding the peer's address; null when none
  // is waiting on a non-blocking socket (kWsaEwouldblock) or on failure.
  // Free it with DeleteObject.
  TcpSocket* Accept();

 private:
  Allocator* mp_Heap;
};

class UdpSocket : public Socket {
 public:
  UdpSocket() : Socket(kDatagram, -1) {}
  explicit UdpSocket(u16 port) : Socket(kDatagram, port, -1) {}
};

// Copies the text `from` into `to` of `size` bytes (size > 0), cut to
// size - 1 characters and always ended.
void CopyText(char* to, size_t size, const char* from);

// A host's name and IPv4 address.
struct HostInfo {
  static constexpr u32 kNameSize = 359;
  char ac_Name[kNameSize];
  u32 u32_Address;  // network order
  u32 u32_Error;    // a library error code, 0 after a successful lookup
  char ac_Text[16];

  // The local host.
  HostInfo();
  // Looks a name or a dotted address up; a null name leaves the record
  // empty.
  explicit HostInfo(const char* name);
  const char* AddressText();
};

}  // namespace Wisp
