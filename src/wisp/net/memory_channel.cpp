/*
 * Bytes given to Feed wait in one vector until the base channel's receive takes them through
 * ReadBytes; sent bytes are appended to a second vector and taken whole, so an open channel's send
 * never has to be retried. The server owns a channel from Connect on, first in a waiting list,
 * then, once AcceptPending has adopted it, in the base class's list. Start, Stop and Connect take
 * the server's lock; the channels themselves take none.
 */
#include "wisp/net/memory_channel.h"

#include <algorithm>
#include <cstring>

#include "wisp/core/time.h"
#include "wisp/memory/memory_manager.h"

namespace Wisp {

// --- Channels ---

MemoryChannel::~MemoryChannel() { Close(false); }

void MemoryChannel::Feed(const u8* data, std::size_t size) {
  if (size != 0) m_Incoming.insert(m_Incoming.end(), data, data + size);
}

u32 MemoryChannel::Clock() { return static_cast<u32>(GetMicroseconds64() / 1000); }

i64 MemoryChannel::SendBytes(const u8* data, u32 size) {
  if (mb_TransportClosed) return -1;
  m_Sent.insert(m_Sent.end(), data, data + size);
  return size;
}

i64 MemoryChannel::ReadBytes(u8* data, u32 size) {
  if (mb_TransportClosed) return -1;
  // With 10 bytes fed, a read of 8 leaves mu_Read at 8 and 2 waiting; a following read of 16
  // returns those 2 and empties the vector.
  const std::size_t waiting = m_Incoming.size() - mu_Read;
  if (waiting == 0) return mb_Shut ? -1 : 0;
  const std::size_t n = std::min<std::size_t>(size, waiting);
  std::memcpy(data, m_Incoming.data() + mu_Read, n);
  mu_Read += n;
  if (mu_Read == m_Incoming.size()) {
    m_Incoming.clear();
    mu_Read = 0;
  }
  return static_cast<i64>(n);
}

// --- The server ---

MemoryServer::~MemoryServer() { Stop(); }

Result MemoryServer::Start() {
  LockScope hold(&m_Lock);
  if (mb_Started) return MakeFailure(Facility::kSocketServer, Detail::kAlreadyListening);
  mb_Started = true;
  return kSocketServerDone;
}

void MemoryServer::Stop() {
  LockScope hold(&m_Lock);
  for (Channel* c : m_Channels) DeleteObject(c);
  m_Channels.clear();
  // Channels no poll has adopted yet are only in this list.
  for (MemoryChannel* c : m_Waiting) DeleteObject(c);
  m_Waiting.clear();
  mb_Started = false;
}

MemoryChannel* MemoryServer::Connect() {
  LockScope hold(&m_Lock);
  if (!mb_Started) return nullptr;
  auto* channel = NewObject<MemoryChannel>(nullptr, "Wisp::MemoryChannel", ChannelCallbacks{});
  if (channel != nullptr) m_Waiting.push_back(channel);
  return channel;
}

void MemoryServer::AcceptPending() {
  std::vector<MemoryChannel*> waiting;
  // Emptying the member first keeps each channel in one list, so Stop cannot delete it twice.
  waiting.swap(m_Waiting);
  for (MemoryChannel* c : waiting) Adopt(c);
}

// --- The transport ---

Result MemoryServerTransport::Listen(const char*, u32, const ChannelCallbacks* callbacks) {
  LockScope hold(&m_Lock);
  const Result ready = PrepareListen(callbacks);
  if (Failed(ready)) return ready;
  const Result r = m_Server.Start();
  if (Failed(r)) return r;
  mb_Listening = true;
  return kSocketServerDone;
}

}  // namespace Wisp
