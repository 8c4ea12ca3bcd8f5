/*
 * Wraps the system's IPv4 socket calls and name lookups, turning their failures into one set of
 * error numbers. A socket call clears the stored error, waits for readiness if a time-out is set,
 * runs the system call, and on failure passes errno through one translator into the last-error
 * field. Connecting by host name first builds a host record, whose address then goes to the
 * ordinary connect. Name-service failures are translated twice: to a socket service number, then
 * to a library code kept in the host record. Addresses stay in network order in storage and are
 * converted only when ports and addresses are set or read.
 */
#include "wisp/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "wisp/core/error.h"
#include "wisp/memory/memory_manager.h"

namespace Wisp {

// Some errno values share a number, so the translation cannot be reversed: EPERM and EACCES both
// give 10013, EPIPE and ECONNRESET both give 10054.
i32 WsaFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return kWsaEintr;
    case EBADF: return kWsaEbadf;
    case EACCES:
    case EPERM: return kWsaEacces;
    case EFAULT: return kWsaEfault;
    case EINVAL: return kWsaEinval;
    case EMFILE:
    case ENFILE: return kWsaEmfile;
#if EWOULDBLOCK != EAGAIN
    // Where the two constants are equal, as on Linux, a second label would be a duplicate case and
    // would not compile.
    case EWOULDBLOCK:
#endif
    case EAGAIN: return kWsaEwouldblock;
    case EINPROGRESS: return kWsaEinprogress;
    case EALREADY: return kWsaEalready;
    case ENOTSOCK: return kWsaEnotsock;
    case EMSGSIZE: return kWsaEmsgsize;
    case EPROTONOSUPPORT: return kWsaEprotonosupport;
    case EOPNOTSUPP: return kWsaEopnotsupp;
    case EAFNOSUPPORT: return kWsaEafnosupport;
    case EADDRINUSE: return kWsaEaddrinuse;
    case EADDRNOTAVAIL: return kWsaEaddrnotavail;
    case ENETDOWN: return kWsaEnetdown;
    case ENETUNREACH: return kWsaEnetunreach;
    case ECONNABORTED: return kWsaEconnaborted;
    case ECONNRESET:
    case EPIPE: return kWsaEconnreset;
    case ENOBUFS:
    case ENOMEM: return kWsaEnobufs;
    case EISCONN: return kWsaEisconn;
    case ENOTCONN: return kWsaEnotconn;
    case ESHUTDOWN: return kWsaEshutdown;
    case ETIMEDOUT: return kWsaEtimedout;
    case ECONNREFUSED: return kWsaEconnrefused;
    case EHOSTUNREACH: return kWsaEhostunreach;
    // Keeps an unlisted value recognisable: ENOTEMPTY, 39 on Linux, becomes 10039.
    default: return 10000 + err;
  }
}

// --- Addresses ---

void SocketAddress::Clear() { std::memset(&m_Address, 0, sizeof(m_Address)); }

void SocketAddress::Set(u16 port, u32 address) {
  Clear();
  m_Address.sin_family = AF_INET;
  m_Address.sin_port = htons(port);
  m_Address.sin_addr.s_addr = htonl(address);
}

u16 SocketAddress::Port() const { return ntohs(m_Address.sin_port); }
u32 SocketAddress::Address() const { return ntohl(m_Address.sin_addr.s_addr); }
bool SocketAddress::IsValid() const { return m_Address.sin_family != 0 && m_Address.sin_addr.s_addr != 0; }

const char* SocketAddress::Text() {
  if (inet_ntop(AF_INET, &m_Address.sin_addr, ac_Text, sizeof(ac_Text)) == nullptr) ac_Text[0] = 0;
  return ac_Text;
}

// --- Sockets ---

Socket::Socket(Kind kind, i32 handle) : m_Kind(kind), mi32_Handle(handle) {
  if (handle == -1) Create();
}

Socket::Socket(Kind kind, u16 port, i32 handle) : m_Kind(kind), mi32_Handle(handle) {
  // An adopted handle is not bound, so `port` has no effect on it. A failed creation skips the
  // bind, which keeps the error from Create in the last-error field.
  if (handle == -1 && Create()) Bind(port);
}

// Must run straight after the failing call, before anything else can change errno. The constant
// false lets callers write `call == 0 || Fail()`.
bool Socket::Fail() {
  mi32_LastError = WsaFromErrno(errno);
  return false;
}

bool Socket::Create() {
  mi32_LastError = 0;
  // Closing also resets the blocking flag and the time-out, so settings made on an open socket do
  // not carry over to its replacement.
  if (IsOpen()) Close();
  mi32_Handle = m_Kind == kDatagram ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)
                                    : socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return mi32_Handle != -1 || Fail();
}

void Socket::Close() {
  if (IsOpen()) {
    ::close(mi32_Handle);
    mi32_Handle = -1;
    // These fields describe the handle just closed; a new system socket starts out blocking, so
    // the flag has to match that again.
    mu8_Blocking = 1;
    mi32_Timeout = -1;
  }
  mi32_LastError = 0;
}

bool Socket::BindTo(u16 port, u32 address) {
  mi32_LastError = 0;
  m_Address.Set(port, address);
  if (bind(mi32_Handle, reinterpret_cast<const sockaddr*>(&m_Address.m_Address), sizeof(sockaddr_in)) != 0) {
    return Fail();
  }
  socklen_t length = sizeof(sockaddr_in);
  // Reads the address back because the system may have filled it in: binding to port 0 leaves the
  // chosen port in m_Address, where Port() finds it.
  if (getsockname(mi32_Handle, reinterpret_cast<sockaddr*>(&m_Address.m_Address), &length) != 0) return Fail();
  return true;
}

bool Socket::Bind(u16 port) { return BindTo(port, INADDR_ANY); }
bool Socket::BindLoopback(u16 port) { return BindTo(port, INADDR_LOOPBACK); }

bool Socket::ConnectToHost(const char* hostName, u16 port) {
  mi32_LastError = 0;
  SocketAddress address;
  HostInfo host(hostName);
  if (hostName != nullptr && host.u32_Error == 0) {
    address.m_Address.sin_family = AF_INET;
    address.m_Address.sin_port = htons(port);
    // The host record already holds network order, so only the port is converted; going through
    // Set would swap the address a second time.
    address.m_Address.sin_addr.s_addr = host.u32_Address;
  } else {
    // Lookup failures go to SetError, while the socket's own last error stays 0. Codes above
    // Error::Unknown are lowered to it. The cleared address then makes Connect return false
    // without a system call.
    SetError(host.u32_Error > Error::Unknown ? static_cast<u32>(Error::Unknown) : host.u32_Error);
    address.Clear();
  }
  return Connect(address);
}

bool Socket::Connect(const SocketAddress& address) {
  if (!address.IsValid()) return false;
  mi32_LastError = 0;
  // The time-out is not applied here. On a non-blocking socket a connection still under way counts
  // as a failure with kWsaEinprogress, and m_Address is left as it was.
  if (connect(mi32_Handle, reinterpret_cast<const sockaddr*>(&address.m_Address), sizeof(sockaddr_in)) != 0) {
    return Fail();
  }
  // From here on m_Address holds the peer, replacing a local address stored by an earlier bind.
  m_Address = address;
  return true;
}

bool Socket::Listen(i32 backlog) {
  mi32_LastError = 0;
  return listen(mi32_Handle, backlog) == 0 || Fail();
}

i32 Socket::AcceptHandle(SocketAddress* peer) {
  mi32_LastError = 0;
  if (WaitTimedOut(1)) return -1;
  socklen_t length = sizeof(sockaddr_in);
  // On Linux the accepted handle does not inherit the listener's non-blocking mode, which agrees
  // with the blocking flag a new Socket object starts with.
  const int handle = accept4(mi32_Handle, reinterpret_cast<sockaddr*>(&peer->m_Address), &length, SOCK_CLOEXEC);
  if (handle == -1) Fail();
  return handle;
}

i32 Socket::Send(const void* data, i32 length) {
  mi32_LastError = 0;
  if (WaitTimedOut(2)) return -1;
  // With MSG_NOSIGNAL a closed connection shows up as EPIPE, which becomes kWsaEconnreset. The
  // result can be smaller than `length`, so the caller must send the rest itself. `length` must
  // not be negative, since it is cast to an unsigned size.
  const ssize_t sent = send(mi32_Handle, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  if (sent < 0) Fail();
  return static_cast<i32>(sent);
}

i32 Socket::SendTo(const SocketAddress& address, const void* data, i32 length) {
  mi32_LastError = 0;
  if (WaitTimedOut(2)) return -1;
  const ssize_t sent = sendto(mi32_Handle, data, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&address.m_Address), sizeof(sockaddr_in));
  if (sent < 0) Fail();
  return static_cast<i32>(sent);
}

i32 Socket::Receive(void* buffer, i32 size) {
  mi32_LastError = 0;
  if (WaitTimedOut(1)) return -1;
  const ssize_t got = recv(mi32_Handle, buffer, static_cast<std::size_t>(size), 0);
  if (got < 0) Fail();
  return static_cast<i32>(got);
}

i32 Socket::ReceiveFrom(SocketAddress* address, void* buffer, i32 size) {
  mi32_LastError = 0;
  if (WaitTimedOut(1)) return -1;
  socklen_t length = sizeof(sockaddr_in);
  // Only the binary address is overwritten; ac_Text keeps its earlier contents until Text() is
  // called on it.
  const ssize_t got = recvfrom(mi32_Handle, buffer, static_cast<std::size_t>(size), 0,
                               reinterpret_cast<sockaddr*>(&address->m_Address), &length);
  if (got < 0) Fail();
  return static_cast<i32>(got);
}

// A null pointer means the condition is not asked for. The outputs are written only when poll
// reports an event, so after a false result they keep the caller's values.
bool Socket::Wait(bool* readable, bool* writable, bool* failed) {
  pollfd one{mi32_Handle, 0, 0};
  if (readable != nullptr) one.events |= POLLIN;
  if (writable != nullptr) one.events |= POLLOUT;
  if (failed != nullptr) one.events |= POLLPRI;
  // Seconds become the milliseconds poll expects, so 5 gives 5000. A negative time-out waits
  // without limit, and 0 only checks the present state.
  const int timeout = mi32_Timeout < 0 ? -1 : mi32_Timeout * 1000;
  int result;
  do {
    result = poll(&one, 1, timeout);
  } while (result < 0 && errno == EINTR);
  if (result == 0) {
    mi32_LastError = kWsaEtimedout;
    return false;
  }
  if (result < 0) return Fail();
  // poll reports hang-ups and errors even when they were not requested. They count as readable so
  // that the caller goes on to receive and learns of the end or the error there. Wait can
  // therefore return true while `writable` is false.
  const bool hangUp = (one.revents & (POLLHUP | POLLERR)) != 0;
  if (readable != nullptr) *readable = (one.revents & POLLIN) != 0 || hangUp;
  if (writable != nullptr) *writable = (one.revents & POLLOUT) != 0;
  if (failed != nullptr) *failed = (one.revents & (POLLPRI | POLLERR)) != 0;
  return true;
}

bool Socket::WaitFor(u32 mask) {
  bool readable = false;
  bool writable = false;
  bool failed = false;
  return Wait((mask & 1) != 0 ? &readable : nullptr, (mask & 2) != 0 ? &writable : nullptr,
              (mask & 4) != 0 ? &failed : nullptr);
}

// Without a time-out the system call does its own blocking, and a non-blocking socket must reach
// that call to get kWsaEwouldblock. A poll failure also gives true here, so callers stop with the
// error that Wait recorded.
bool Socket::WaitTimedOut(u32 mask) { return mu8_Blocking != 0 && mi32_Timeout != -1 && !WaitFor(mask); }

bool Socket::SetBlocking(bool on) {
  // Relies on mu8_Blocking matching the real mode of the handle; a mode changed directly through
  // GetHandle() would go unnoticed here.
  if ((mu8_Blocking != 0) == on) return true;
  mi32_LastError = 0;
  mu8_Blocking = on ? 1 : 0;
  const int flags = fcntl(mi32_Handle, F_GETFL);
  if (flags < 0) return Fail();
  // Changes only O_NONBLOCK and writes the other status flags back as they were read.
  return fcntl(mi32_Handle, F_SETFL, on ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0 || Fail();
}

bool Socket::SetOption(int level, int name, int value) {
  mi32_LastError = 0;
  return setsockopt(mi32_Handle, level, name, &value, sizeof(value)) == 0 || Fail();
}

bool Socket::GetOption(int level, int name, int* value) {
  mi32_LastError = 0;
  socklen_t length = sizeof(*value);
  *value = 0;
  return getsockopt(mi32_Handle, level, name, value, &length) == 0 || Fail();
}

bool Socket::SetReuseAddress(bool on) { return SetOption(SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }
// False means either off or a failed query; GetLastError() tells them apart, being 0 when the
// option is simply off. The other boolean getters work the same way.
bool Socket::GetReuseAddress() {
  int value;
  return GetOption(SOL_SOCKET, SO_REUSEADDR, &value) && value != 0;
}
bool Socket::SetBroadcast(bool on) { return SetOption(SOL_SOCKET, SO_BROADCAST, on ? 1 : 0); }
bool Socket::GetBroadcast() {
  int value;
  return GetOption(SOL_SOCKET, SO_BROADCAST, &value) && value != 0;
}
bool Socket::SetSendBufferSize(i32 bytes) { return SetOption(SOL_SOCKET, SO_SNDBUF, bytes); }
// Linux doubles the requested size for its own bookkeeping and reports the doubled value, so
// setting 8192 can read back as 16384.
i32 Socket::GetSendBufferSize() {
  int value;
  return GetOption(SOL_SOCKET, SO_SNDBUF, &value) ? value : 0;
}
bool Socket::SetReceiveBufferSize(i32 bytes) { return SetOption(SOL_SOCKET, SO_RCVBUF, bytes); }
i32 Socket::GetReceiveBufferSize() {
  int value;
  return GetOption(SOL_SOCKET, SO_RCVBUF, &value) ? value : 0;
}
// The meaning is inverted: delaying small writes is the absence of TCP_NODELAY, so `on` true
// writes 0. GetDelay inverts it back.
bool Socket::SetDelay(bool on) { return SetOption(IPPROTO_TCP, TCP_NODELAY, on ? 0 : 1); }
bool Socket::GetDelay() {
  int value;
  return GetOption(IPPROTO_TCP, TCP_NODELAY, &value) && value == 0;
}

// The system sets both linger fields in one call, so this reads the pair, replaces one and writes
// both. `enabled` selects the field: true for the on/off switch, false for the seconds. With {1,
// 0} in place, SetLinger(5) writes {1, 5}. An unchanged value skips the write.
bool Socket::SetLingerHalf(bool enabled, u16 value) {
  mi32_LastError = 0;
  linger current{};
  socklen_t length = sizeof(current);
  if (getsockopt(mi32_Handle, SOL_SOCKET, SO_LINGER, &current, &length) != 0) return Fail();
  if (enabled) {
    if (current.l_onoff == value) return true;
    current.l_onoff = value;
  } else {
    if (current.l_linger == value) return true;
    current.l_linger = value;
  }
  return setsockopt(mi32_Handle, SOL_SOCKET, SO_LINGER, &current, sizeof(current)) == 0 || Fail();
}

bool Socket::SetLinger(u16 seconds) { return SetLingerHalf(false, seconds); }
bool Socket::SetLingerEnabled(bool on) { return SetLingerHalf(true, on ? 1 : 0); }

u16 Socket::GetLinger() {
  linger current{};
  socklen_t length = sizeof(current);
  mi32_LastError = 0;
  if (getsockopt(mi32_Handle, SOL_SOCKET, SO_LINGER, &current, &length) != 0) {
    Fail();
    return 0;
  }
  return static_cast<u16>(current.l_linger);
}

bool Socket::GetLingerEnabled() {
  linger current{};
  socklen_t length = sizeof(current);
  mi32_LastError = 0;
  if (getsockopt(mi32_Handle, SOL_SOCKET, SO_LINGER, &current, &length) != 0) return Fail();
  return current.l_onoff != 0;
}

i32 Socket::GetPendingSize() {
  int pending = 0;
  mi32_LastError = 0;
  // For a stream this counts the unread bytes; for a datagram socket Linux gives the size of the
  // next datagram only.
  if (ioctl(mi32_Handle, FIONREAD, &pending) != 0) {
    Fail();
    return 0;
  }
  return pending;
}

TcpSocket* TcpSocket::Accept() {
  SocketAddress peer;
  const i32 handle = AcceptHandle(&peer);
  if (handle == -1) return nullptr;
  // The handle is not -1 here, so the constructor adopts it instead of creating a socket. The new
  // object gets the same heap for its own Accept calls.
  TcpSocket* accepted = NewObject<TcpSocket>(mp_Heap, "Wisp::TcpSocket", mp_Heap, handle);
  if (accepted == nullptr) {
    // Nobody could own the connection: close it.
    ::close(handle);
    return nullptr;
  }
  // Adopting a handle leaves the object's address zeroed, so the peer is stored separately.
  accepted->GetAddress() = peer;
  return accepted;
}

// --- Hosts ---

namespace {

// The library code for a name-service failure.
u32 MapLookupError(i32 wsa) {
  switch (wsa) {
    case kWsaEfault:
    case kWsaNoData: return Error::BadParameter;
    case kWsaEinprogress: return Error::Conflict;
    case kWsaEnetdown:
    case kWsaNoRecovery:
    case kWsaEintr: return Error::LowLevelError;
    case kWsaNotInitialised: return Error::NotInitialized;
    case kWsaHostNotFound: return Error::NotFound;
    case kWsaTryAgain: return Error::DeviceNotReady;
    default: return Error::Unsupported;
  }
}

// EAI_SYSTEM means the real cause is in errno, so call this before errno can change. The result
// feeds MapLookupError: EAI_AGAIN becomes kWsaTryAgain, then Error::DeviceNotReady.
i32 WsaFromLookup(int eai) {
  switch (eai) {
    case EAI_NONAME: return kWsaHostNotFound;
    case EAI_AGAIN: return kWsaTryAgain;
    case EAI_FAIL: return kWsaNoRecovery;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
    case EAI_ADDRFAMILY: return kWsaNoData;
    case EAI_SYSTEM: return WsaFromErrno(errno);
    default: return kWsaEinval;
  }
}

// `to` must have room for kNameSize bytes, as ac_Name does.
void CopyName(char* to, const char* from) { CopyText(to, HostInfo::kNameSize, from); }

// Forward lookup of `name`: 0 and the canonical name and first address, or
// the socket service's error.
i32 LookUpName(const char* name, char* canonical, u32* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the list from repeating each address for every type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  const int result = getaddrinfo(name, nullptr, &hints, &found);
  if (result != 0) return WsaFromLookup(result);
  // The canonical name lives inside the result list, so it must be copied before freeaddrinfo.
  // AF_INET in the hints is what makes the cast to sockaddr_in below correct.
  CopyName(canonical, found->ai_canonname != nullptr ? found->ai_canonname : name);
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return 0;
}

}  // namespace

void CopyText(char* to, size_t size, const char* from) {
  // Never reads past size - 1 characters of `from`: with size 4, "host" becomes "hos" and the end
  // mark.
  const size_t length = strnlen(from, size - 1);
  std::memcpy(to, from, length);
  to[length] = 0;
}

// Delegates with a null name so that all fields start out zeroed. If the host name cannot be read,
// the record stays empty with u32_Error 0.
HostInfo::HostInfo() : HostInfo(nullptr) {
  char local[kNameSize] = {};
  // The last byte is held back and stays zero, because a truncated host name may come without an
  // end mark.
  if (gethostname(local, sizeof(local) - 1) != 0) return;
  const i32 wsa = LookUpName(local, ac_Name, &u32_Address);
  if (wsa != 0) {
    // A host name the name service does not know still names this host.
    CopyName(ac_Name, local);
    u32_Address = htonl(INADDR_LOOPBACK);
  }
}

HostInfo::HostInfo(const char* name) : ac_Name{}, u32_Address(0), u32_Error(0), ac_Text{} {
  if (name == nullptr) return;
  bool numeric = true;
  for (const char* c = name; *c != 0; ++c) {
    if (std::isalpha(static_cast<unsigned char>(*c))) numeric = false;
  }
  if (!numeric) {
    const i32 wsa = LookUpName(name, ac_Name, &u32_Address);
    if (wsa != 0) u32_Error = MapLookupError(wsa);
    return;
  }
  const in_addr_t address = inet_addr(name);
  if (address == INADDR_NONE) {
    u32_Error = Error::BadParameter;
    return;
  }
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = address;
  char found[NI_MAXHOST] = {};
  // NI_NAMEREQD makes a missing name an error instead of returning the digits as text, so the
  // branches below can tell the cases apart.
  const int result = getnameinfo(reinterpret_cast<const sockaddr*>(&where), sizeof(where), found, sizeof(found),
                                 nullptr, 0, NI_NAMEREQD);
  u32_Address = address;
  if (result == 0) {
    CopyName(ac_Name, found);
  } else if (result == EAI_NONAME || WsaFromLookup(result) == kWsaNoData) {
    // No name for the address: the given text names it.
    CopyName(ac_Name, name);
  } else {
    // Other failures take back the address set above, so a record with an error never carries a
    // usable address.
    u32_Address = 0;
    u32_Error = MapLookupError(WsaFromLookup(result));
  }
}

const char* HostInfo::AddressText() {
  // u32_Address is already in network order, as inet_ntop expects, so it is not converted.
  in_addr address{u32_Address};
  if (inet_ntop(AF_INET, &address, ac_Text, sizeof(ac_Text)) == nullptr) ac_Text[0] = 0;
  return ac_Text;
}

}  // namespace Wisp
