/*
 * Lets threads call objects across a socket or pipe and get one result word back. A transport's
 * pump hands messages to OnServerMessage or OnClientMessage, which queue calls as RemoteCall items
 * on a thread context; that thread later runs them through ProcessQueue and RunCall and sends the
 * reply. A thread must call RegisterThread before it connects or waits for calls. The manager's
 * lock guards its maps, and code here takes it again while holding it, so it must stay
 * re-enterable. A thread waiting for a reply pumps and runs its queued calls itself, so a call
 * back can run during the wait.
 */
#include "wisp/net/remote_object.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/sys/locks.h"
#include "wisp/core/published.h"
#include "wisp/core/time.h"

namespace Wisp {

namespace {
Published<RemoteObjectManager> g_pRemoteObjects;

// Milliseconds cut to 32 bits, so the value wraps after about 49.7 days. Compare two readings only
// by unsigned subtraction, as the waits here do: from 0xFFFFFFF0 to 0x10 gives 0x20, which is 32
// ms.
u32 SteadyTicks() { return static_cast<u32>(GetMicroseconds64() / 1000); }
std::atomic<RemoteConnection::TickSource> g_pfnTicks{&SteadyTicks};

// How deep the calling thread is in pumps of a manager: callbacks run inside
// them, and a pump must not start over beneath itself.
thread_local u32 t_u32_Pumping = 0;

void SleepMs(u32 ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A user message holding one remote payload: type, length, data.
MessageBuffer* MakePayload(u32 type, const void* data, u32 size) {
  // The payload starts at byte 8, after the two header words, so a reply with its one result word
  // is 12 bytes long. The caller owns the reference returned and must release it after sending.
  MessageBuffer* m = MessageBuffer::Create(8 + size);
  if (m == nullptr) return nullptr;
  WriteWord(m->Data(), type);
  WriteWord(m->Data() + 4, size);
  if (size != 0 && data != nullptr) std::memcpy(m->Data() + 8, data, size);
  // Null data with a size reserves a zeroed payload for the caller to fill in; SendReply and
  // RunCall write their result word at offset 8 this way.
  if (size != 0 && data == nullptr) std::memset(m->Data() + 8, 0, size);
  return m;
}
}  // namespace

// --- Record holders ---

// A reference taken out of a holder is given back after the lock is left:
// the object's destructor may reach the record again.

i32 RemoteRecord::SetInterface(SharedObject* object, u32 holder) {
  // The holder takes a reference of its own, so the caller keeps the one it had and still has to
  // release it. Null empties the holder and gives 0, as does a holder number out of range.
  if (holder >= kHolders) return 0;
  Ref<SharedObject> old;
  i32 count = 0;
  {
    LockScope hold(&m_HolderLock);
    if (object != nullptr) count = object->AddRef();
    old = std::exchange(map_Held[holder], Ref<SharedObject>::Adopt(object));
  }
  return count;
}

SharedObject* RemoteRecord::GetInterface(u32 holder) {
  if (holder >= kHolders) return nullptr;
  LockScope hold(&m_HolderLock);
  // The copy adds a reference under the lock and p_Detach passes it to the caller, so the object
  // outlives a release of the holder by another thread. The caller must release a result that is
  // not null.
  return Ref<SharedObject>(map_Held[holder]).p_Detach();
}

bool RemoteRecord::ReleaseInterface(u32 holder) {
  if (holder >= kHolders) return false;
  Ref<SharedObject> old;
  {
    LockScope hold(&m_HolderLock);
    old = std::exchange(map_Held[holder], nullptr);
  }
  return static_cast<bool>(old);
}

void RemoteRecord::SetUserWord(u32 word) {
  LockScope hold(&m_HolderLock);
  mu32_UserWord = word;
}

u32 RemoteRecord::GetUserWord() {
  LockScope hold(&m_HolderLock);
  return mu32_UserWord;
}

// --- Local objects ---

RemoteInterface::~RemoteInterface() {
  // Normally detached before: a record must not keep a pointer to it.
  if (mp_Record != nullptr) {
    // Both directions of the link end here: the record forgets the object, and the reference the
    // object had on its record is given back.
    mp_Record->mp_Local = nullptr;
    mp_Record->Release();
  }
}

// No reference is added for the caller, so the result is only good for telling whether a record is
// attached; the callers here just compare it with null. Use FindClientRecord to get a record that
// may be kept.
RemoteClientObject* RemoteInterface::AttachedRecord() {
  LockScope hold(&m_RecordLock);
  return mp_Record;
}

// --- Factories ---

Result RemoteFactoryList::Insert(RemoteFactory* factory) {
  if (factory == nullptr) return kBadArgument;
  LockScope hold(&m_Lock);
  // The list adds its own reference. Duplicates are not looked for: a factory inserted twice is
  // listed twice, and each Remove takes out the first match only.
  m_Factories.push_back(Ref<RemoteFactory>::Share(factory));
  return kFactoryDone;
}

Result RemoteFactoryList::Remove(RemoteFactory* factory) {
  LockScope hold(&m_Lock);
  const auto at = std::find(m_Factories.begin(), m_Factories.end(), factory);
  if (factory == nullptr || at == m_Factories.end()) return kBadArgument;
  m_Factories.erase(at);
  return kFactoryDone;
}

// Factories are asked in the order they were inserted, and the first that does not fail ends the
// search. Their own error codes are dropped: an empty list and a list where every factory fails
// both give kNoFactory. The list stays locked while a factory runs.
Result RemoteFactoryList::CreateA(const void* p, const void* q, void* r) {
  LockScope hold(&m_Lock);
  for (const Ref<RemoteFactory>& f : m_Factories) {
    if (!Failed(f->CreateA(p, q, r))) return kFactoryDone;
  }
  return kNoFactory;
}

Result RemoteFactoryList::CreateB(const InterfaceId& id, RemoteInterface** object, void* context) {
  LockScope hold(&m_Lock);
  for (const Ref<RemoteFactory>& f : m_Factories) {
    // Success says nothing about the object itself: a factory may succeed and leave it null.
    // HandleConnectRequest turns that case into kNoFactory, and Connect goes on without a local
    // object.
    if (!Failed(f->CreateB(id, object, context))) return kFactoryDone;
  }
  return kNoFactory;
}

Result RemoteFactoryList::CreateC(const void* p, const void* q, void* r) {
  LockScope hold(&m_Lock);
  for (const Ref<RemoteFactory>& f : m_Factories) {
    if (!Failed(f->CreateC(p, q, r))) return kFactoryDone;
  }
  return kNoFactory;
}

// --- Calls and thread contexts ---

RemoteCall::RemoteCall(Channel* channel, u32 key, const u8* payload, u32 size, bool wantsReply, Result* result)
    : p_Channel(channel), u32_Key(key), u32_Size(size), p_Payload(nullptr), b_WantsReply(wantsReply) {
  // One byte is allocated even for an empty payload, so that a null pointer can only mean that
  // memory ran out.
  p_Payload = static_cast<u8*>(MemoryFacade::Allocate(kAllocateRaw, size == 0 ? 1 : size));
  if (p_Payload == nullptr) {
    // The size is cleared with the failed allocation, so it does not describe bytes that were not
    // copied. The constructor cannot return an error, so callers must check the result word as
    // well as the pointer.
    u32_Size = 0;
    *result = kOutOfMemory;
    return;
  }
  if (size != 0) std::memcpy(p_Payload, payload, size);
  *result = kRemoteDone;
}

RemoteCall::~RemoteCall() { MemoryFacade::Free(kFreeRaw, p_Payload); }

RemoteThreadContext::~RemoteThreadContext() {
  // Calls still queued are deleted without being run, and no reply is sent for them.
  for (RemoteCall* c : m_Queue) DeleteObject(c);
}

Result RemoteThreadContext::Wait(u32 milliseconds) {
  m_Lock.Enter();
  // The reset and the look at the queue share the lock that Queue holds when it adds a call and
  // sets the event. A call is therefore either counted here or sets the event after the reset;
  // with the reset outside the lock its signal could be wiped out.
  m_Event.Reset();
  const std::size_t queued = m_Queue.size();
  m_Lock.Leave();
  if (queued != 0) return 0;
  // A Wake also ends the wait with 0, so 0 does not promise that a call is queued.
  return m_Event.WaitFor(milliseconds) ? 0 : kWaitNoCall;
}

void RemoteThreadContext::Wake() {
  LockScope hold(&m_Lock);
  m_Event.Set();
}

Result RemoteThreadContext::Queue(RemoteCall* call) {
  LockScope hold(&m_Lock);
  // The queue takes ownership of the call: Process deletes it after use, and the destructor
  // deletes what is left. The caller must not touch it after this, since the other thread may
  // already have finished with it.
  m_Queue.push_back(call);
  m_Event.Set();
  return kRemoteDone;
}

// Takes items from the front until the queue is empty or a reply marked kReplyStop turns up. Calls
// go to the given function and are counted; replies only fill the pending words and are not
// counted. The stop hands control to ProcessQueue, which saves those words before the next reply
// overwrites them.
u32 RemoteThreadContext::Process(const std::function<void(RemoteCall&)>& run, bool* stopped) {
  if (stopped != nullptr) *stopped = false;
  u32 ran = 0;
  for (;;) {
    m_Lock.Enter();
    if (m_Queue.empty()) {
      m_Lock.Leave();
      return ran;
    }
    RemoteCall* c = m_Queue.front();
    // Taken out before it runs: a call may itself wait for a reply and process this same queue,
    // and would otherwise find itself at the front again.
    m_Queue.erase(m_Queue.begin());
    if (c->u32_Kind != RemoteCall::kRun) {
      // An awaited reply: its key and result become the pending words.
      mau32_Pending[0] = c->u32_Key;
      // A reply payload shorter than one word has no result to read, so the waiter gets
      // kUnexpectedReply.
      mau32_Pending[1] = c->u32_Size >= 4 ? ReadWord(c->p_Payload) : kUnexpectedReply;
      mb_Awaited = true;
      const bool stop = c->u32_Kind == RemoteCall::kReplyStop;
      m_Lock.Leave();
      DeleteObject(c);
      if (stop) {
        if (stopped != nullptr) *stopped = true;
        return ran;
      }
      continue;
    }
    // The lock is left before the call runs, so that other threads can keep queueing and the call
    // can use this context.
    m_Lock.Leave();
    run(*c);
    DeleteObject(c);
    ++ran;
  }
}

bool RemoteThreadContext::AwaitedReply(u32* key, Result* result) {
  LockScope hold(&m_Lock);
  // Reading does not clear the flag or the words; ProcessQueue calls Reset after it has copied
  // them.
  if (!mb_Awaited) return false;
  if (key != nullptr) *key = mau32_Pending[0];
  if (result != nullptr) *result = mau32_Pending[1];
  return true;
}

u32 RemoteThreadContext::QueuedCount() {
  LockScope hold(&m_Lock);
  return static_cast<u32>(m_Queue.size());
}

Result RemoteThreadContext::FindPendingCall(u32 id, u32* first, u32* second) {
  LockScope hold(&m_Lock);
  const auto at = m_Pending.find(id);
  // An unknown id leaves both outputs untouched. Either output may be null when the caller has no
  // use for it, as when AwaitClientReply asks for the result alone.
  if (at == m_Pending.end()) return kHandle;
  if (first != nullptr) *first = at->second.first;
  if (second != nullptr) *second = at->second.second;
  return 0;
}

Result RemoteThreadContext::AddPendingCall(u32 id, u32 first, u32 second) {
  LockScope hold(&m_Lock);
  // A second entry under the same id replaces the first, so a result should be taken out with
  // RemovePendingCall once it has been read.
  m_Pending[id] = {first, second};
  return 0;
}

Result RemoteThreadContext::RemovePendingCall(u32 id) {
  LockScope hold(&m_Lock);
  return m_Pending.erase(id) != 0 ? 0 : kHandle;
}

// --- Connections ---

void RemoteConnection::SetTickSource(TickSource source) { g_pfnTicks.store(source != nullptr ? source : &SteadyTicks); }
u32 RemoteConnection::Ticks() { return g_pfnTicks.load()(); }

RemoteConnection::RemoteConnection(RemoteObjectManager* manager, ClientTransport* transport)
    : mp_Manager(manager), mp_Transport(transport) {
  // The connection owns the transport it is given and deletes it in its destructor; without one it
  // makes a socket transport. That allocation may fail too, which Open reports as kOutOfMemory.
  if (mp_Transport == nullptr) mp_Transport = NewObject<SocketClientTransport>(nullptr, "Wisp::SocketClientTransport");
  if (mp_Manager != nullptr) mu32_Id = mp_Manager->NextId();
}

RemoteConnection::~RemoteConnection() {
  // Set first so that CanSend refuses from here on. The delivery pair goes next, so that a call
  // arriving during the teardown finds no object to run on.
  mb_Closing = true;
  SetDelivery(nullptr, nullptr);
  if (mp_Transport != nullptr) {
    if (mp_Transport->IsConnected()) {
      // The notice makes the server drop this channel's objects in DropChannelObjects. It has to
      // go out before the disconnect and is skipped when memory runs out.
      MessageBuffer* notice = MakePayload(kCloseNotice, nullptr, 0);
      if (notice != nullptr) {
        mp_Transport->Send(notice);
        notice->Release();
      }
    }
    mp_Transport->Disconnect();
    DeleteObject(mp_Transport);
  }
}

void RemoteConnection::Disconnect() {
  if (mb_Started && mp_Transport != nullptr) mp_Transport->Disconnect();
}

bool RemoteConnection::CanSend() {
  if (mu32_Sending.load() != 0 || mb_Closing.load() || mp_Transport == nullptr) return false;
  return mp_Transport->CanSend();
}

void RemoteConnection::SetDelivery(RemoteInterface* local, RemoteThreadContext* context) {
  Ref<RemoteInterface> newLocal = Ref<RemoteInterface>::Share(local);
  Ref<RemoteThreadContext> newContext = Ref<RemoteThreadContext>::Share(context);
  {
    LockScope hold(&m_DeliveryLock);
    // Object and context change together under the lock, so Deliver cannot pair a new object with
    // the thread of the old one. Passing two nulls ends delivery.
    std::swap(m_Local, newLocal);
    std::swap(m_Delivery, newContext);
  }
  // The old references go outside the lock.
}

RemoteInterface* RemoteConnection::LocalObject() {
  LockScope hold(&m_DeliveryLock);
  return Ref<RemoteInterface>(m_Local).p_Detach();
}

// Hands a call from the server to the thread chosen in SetDelivery instead of running it inside
// the pump. Once queued, its reply is sent by RunClientCall. When it cannot be queued the failure
// is answered here, so that a server waiting for a reply does not have to run into its time limit.
void RemoteConnection::Deliver(u32 type, const u8* data, u32 size) {
  const bool wantsReply = type == kCallWithReply;
  Ref<RemoteThreadContext> context;
  {
    LockScope hold(&m_DeliveryLock);
    if (m_Local && m_Delivery) context = m_Delivery;
  }
  Result r = kBadArgument;  // no client object takes calls
  if (context) {
    RemoteCall* call = NewObject<RemoteCall>(nullptr, "Wisp::RemoteCall", nullptr, mu32_Id, data, size, wantsReply, &r);
    if (call == nullptr || Failed(r)) {
      DeleteObject(call);
      r = kOutOfMemory;
    } else {
      // Marks the key as a connection id: RunCall then looks among the connections and not among
      // the server objects, whose keys are a separate map.
      call->b_ClientSide = true;
      context->Queue(call);
    }
  }
  if (Failed(r) && wantsReply) {
    u8 word[4];
    WriteWord(word, r);
    SendPayload(Tag::kReply, word, 4);
  }
}

Result RemoteConnection::Open() {
  if (mb_Started) return kRemoteDone;
  if (mp_Transport == nullptr) return kOutOfMemory;
  const Result r = mp_Transport->Open();
  // mb_Started stays false after a failure, so Open can be tried again. Once it is set, further
  // calls return at once.
  if (Failed(r)) return r;
  mp_Transport->SetDelay(false);
  mb_Started = true;
  return kRemoteDone;
}

Result RemoteConnection::WaitForReply(u32 state) {
  m_ReplyResult = kRemoteDone;
  mu32_WaitState = state;
  return PumpUntilReply();
}

Result RemoteConnection::Request(u32 type, const void* data, u32 size) {
  // The event is reset and the wait armed before anything is sent. The network thread may pump the
  // answer in before this thread reaches its own loop, and with a wait state of 0 that answer
  // would be ignored.
  m_Reply.Reset();
  m_ReplyResult = kRemoteDone;
  mu32_WaitState = 1;
  const Result r = SendPayload(type, data, size);
  if (Failed(r)) {
    mu32_WaitState = 0;
    return r;
  }
  return PumpUntilReply();
}

// Each turn moves bytes, runs the calls queued for this thread and then looks for the reply,
// sleeping 10 ms between turns. The reply itself is stored by OnMessageWhileWaiting from inside a
// pump, on this thread or on the network thread.
Result RemoteConnection::PumpUntilReply() {
  const u32 start = Ticks();
  while (Ticks() - start <= kReplyWaitMs) {
    mp_Transport->Pump();
    // A call the server makes while this thread waits runs now, so that a
    // server calling back during a call does not wait for this wait.
    if (mp_Manager != nullptr) mp_Manager->RunQueuedCalls();
    if (m_Reply.IsSignalled()) {
      m_Reply.Reset();
      return m_ReplyResult;
    }
    SleepMs(10);
  }
  // The wait is disarmed, so that a reply arriving while nobody waits is ignored.
  mu32_WaitState = 0;
  return kReplyTimedOut;
}

Result RemoteConnection::DecodeReply(const u8* payload, u32 size, Result* result) {
  // Here the payload is the whole message, header included: type at 0, length at 4 and result at
  // 8, so 12 bytes is the least that holds a result.
  if (size < 12) {
    *result = kUnexpectedReply;
    return MakeFailure(Facility::kRemote, Detail::kTooShort);
  }
  // The first reply ends the wait. A refused connect request is answered with its error and then
  // with kRemoteDone; the second answer finds the state at 0 and cannot replace the error.
  mu32_WaitState = 0;
  *result = ReadWord(payload) == Tag::kReply ? ReadWord(payload + 8) : kUnexpectedReply;
  return kRemoteDone;
}

Result RemoteConnection::OnMessageWhileWaiting(const u8* payload, u32 size) {
  if (mu32_WaitState == 0) return kRemoteNothingToDo;
  if (mu32_WaitState == 1) {
    Result result = kRemoteDone;
    DecodeReply(payload, size, &result);
    // Stored before the event is set, because the waiting thread reads the result as soon as it
    // sees the signal. An undecodable message also ends the wait, with kUnexpectedReply as its
    // result.
    m_ReplyResult = result;
    m_Reply.Set();
  }
  return kRemoteDone;
}

Result RemoteConnection::SendPayload(u32 type, const void* data, u32 size) {
  MessageBuffer* m = MakePayload(type, data, size);
  if (m == nullptr) return kOutOfMemory;
  // The count is above 0 for the length of the send, which makes CanSend return false on other
  // threads. It is a count and not a flag, so overlapping sends do not clear it early.
  ++mu32_Sending;
  const Result r = mp_Transport->Send(m);
  --mu32_Sending;
  m->Release();
  return r;
}

// --- Object records ---

RemoteServerObject::RemoteServerObject(u32 mode, RemoteInterface* object, Channel* channel, u32 ownerThread)
    : mu32_Mode(mode), m_Object(Ref<RemoteInterface>::Adopt(object)), mp_Channel(channel), mu32_Owner(ownerThread) {
  (void)mu8_Side;
  (void)mu32_Mode;
}

RemoteServerObject::~RemoteServerObject() { Detach(); }

Result RemoteServerObject::MatchInterface(const char* name, u32 version) {
  LockScope hold(&m_Lock);
  if (!m_Object || name == nullptr) return kRemoteNothingToDo;
  return std::strcmp(name, m_Object->Name()) == 0 && version == m_Object->Version() ? kRemoteDone
                                                                                      : kRemoteNothingToDo;
}

Result RemoteServerObject::Invoke(const u8* data, u32 size) {
  // The record stays locked during the call, so a Detach on another thread waits until it has
  // ended. Success codes of the object are folded into kRemoteDone, while failures go back
  // unchanged.
  LockScope hold(&m_Lock);
  if (!m_Object) return MakeFailure(Facility::kRemote, Detail::kNotConnected);
  const Result r = m_Object->Invoke(data, size);
  return Failed(r) ? r : kRemoteDone;
}

RemoteInterface* RemoteServerObject::AcquireInterface() {
  LockScope hold(&m_Lock);
  return Ref<RemoteInterface>(m_Object).p_Detach();
}

void RemoteServerObject::Detach() {
  // Locals are destroyed in reverse order: declared before the lock, this reference is released
  // after it. Swapping the two lines would run the object's destructor with the record locked.
  Ref<RemoteInterface> old;  // given back after the lock is left
  LockScope hold(&m_Lock);
  old = std::exchange(m_Object, nullptr);
  mp_Channel = nullptr;
}

RemoteClientObject::RemoteClientObject(u32 mode, RemoteConnection* connection)
    : mu32_Mode(mode), mp_Connection(connection) {
  (void)mu8_Side;
  (void)mu32_Mode;
}

RemoteClientObject::~RemoteClientObject() { Detach(); }

// Closes the transport even if others still hold the connection, then gives back the record's
// reference. A second call finds null and does nothing, which lets the destructor call it again.
void RemoteClientObject::Detach() {
  if (mp_Connection != nullptr) {
    mp_Connection->Disconnect();
    mp_Connection->Release();
  }
  mp_Connection = nullptr;
  mp_Local = nullptr;
}

// --- The manager ---

RemoteObjectManager::RemoteObjectManager() { g_pRemoteObjects.Publish(this); }

RemoteObjectManager::~RemoteObjectManager() {
  Stop();
  m_Threads.clear();
  g_pRemoteObjects.Withdraw(this);
}

RemoteObjectManager* GetRemoteObjectManager() { return g_pRemoteObjects.Get(); }

Result RemoteObjectManager::Start(bool useNamedPipe, u16 port) {
  if (mp_Network != nullptr) return kRemoteAlreadyStarted;
  const Result r =
      useNamedPipe ? StartPipeServer((PipeFileName(kPipeName) + "PipeNum").c_str()) : StartSocketServer(port);
  if (Failed(r)) return r;
  mp_Network = NewObject<NetworkThread>(nullptr, "Wisp::NetworkThread");
  if (mp_Network == nullptr || mp_Network->Start(Thread::kPriorityNormal, this) != 0) {
    // Start is all or nothing: if the network thread cannot run, the listener opened above is
    // closed again.
    Stop();
    return kOutOfMemory;
  }
  return kRemoteDone;
}

Result RemoteObjectManager::StartSocketServer(u16 port) {
  return StartServer(NewObject<SocketServerTransport>(nullptr, "Wisp::SocketServerTransport"), nullptr, port);
}

Result RemoteObjectManager::StartPipeServer(const char* name) {
  return StartServer(NewObject<PipeServerTransport>(nullptr, "Wisp::PipeServerTransport"), name, 10);
}

// Takes ownership of the transport: it becomes the listener or is deleted here. The last number is
// a port for sockets and a count for pipes, for which StartPipeServer passes 10.
Result RemoteObjectManager::StartServer(ServerTransport* transport, const char* name, u32 portOrCount) {
  if (transport == nullptr) return kOutOfMemory;
  LockScope hold(&m_Lock);
  // This is the answer when a listener exists already, since Listen is then skipped.
  Result r = kRemoteAlreadyStarted;
  if (mp_Listener == nullptr) {
    const ChannelCallbacks callbacks{&OnServerMessage, this, nullptr, nullptr, &OnServerClosed, this};
    transport->Open();
    r = transport->Listen(name, portOrCount, &callbacks);
  }
  if (Failed(r)) {
    DeleteObject(transport);
    return r;
  }
  mp_Listener = transport;
  return kRemoteDone;
}

u16 RemoteObjectManager::ListenerPort() {
  LockScope hold(&m_Lock);
  // The cast gives null both for a pipe listener and when there is no listener, so both report
  // port 0.
  auto* sockets = dynamic_cast<SocketServerTransport*>(mp_Listener);
  return sockets != nullptr ? sockets->BoundPort() : 0;
}

void RemoteObjectManager::Stop() {
  // The thread takes the manager's lock in each pass: stop it first.
  if (mp_Network != nullptr) {
    mp_Network->Stop();
    DeleteObject(mp_Network);
    mp_Network = nullptr;
  }
  ClearLocalObjects();
  LockScope hold(&m_Lock);
  // Dropping the connections can run their destructors, which send the close notice. The server
  // records go before the listener closes, so a close callback finds no object left to drop.
  m_Connections.clear();
  m_Objects.clear();
  if (mp_Listener != nullptr) {
    mp_Listener->Close();
    DeleteObject(mp_Listener);
    mp_Listener = nullptr;
  }
}

Result RemoteObjectManager::RegisterThread(u32 key) {
  if (key != 0) return kRemoteUnsupported;
  LockScope hold(&m_Lock);
  const u32 id = sys::u32_CurrentThreadId();
  if (m_Threads.count(id) != 0) return kRemoteNothingToDo;
  RemoteThreadContext* context = NewObject<RemoteThreadContext>(nullptr, "Wisp::RemoteThreadContext", this);
  if (context == nullptr) return kOutOfMemory;
  m_Threads[id] = Ref<RemoteThreadContext>::Adopt(context);
  // The first thread to register becomes the main thread, and HandleConnectRequest makes it the
  // owner of the objects that clients ask for. Their calls run only while that thread waits or
  // processes its queue.
  if (mu32_MainThread == 0) mu32_MainThread = id;
  return kRemoteDone;
}

Result RemoteObjectManager::UnregisterThread() {
  LockScope hold(&m_Lock);
  const auto at = m_Threads.find(sys::u32_CurrentThreadId());
  if (at == m_Threads.end()) return kNotRegistered;
  // Checked before the erase, which invalidates the iterator. The next thread to register then
  // becomes the main thread, but objects made earlier keep their old owner.
  if (mu32_MainThread == at->first) mu32_MainThread = 0;
  m_Threads.erase(at);
  return kRemoteDone;
}

// Takes no lock itself: the caller must hold the manager's lock during the search. The context
// comes back with a reference added, so it can be used after the lock is left and must be
// released.
Result RemoteObjectManager::FindThread(u32 threadId, RemoteThreadContext** context) {
  const auto at = m_Threads.find(threadId);
  if (at == m_Threads.end()) return kThreadNotFound;
  *context = Ref<RemoteThreadContext>(at->second).p_Detach();
  return kRemoteDone;
}

bool RemoteObjectManager::HasThread(u32 threadId) { return m_Threads.count(threadId) != 0; }

Result RemoteObjectManager::WaitOnThisThread(u32 milliseconds) {
  RemoteThreadContext* context = nullptr;
  {
    LockScope hold(&m_Lock);
    if (Failed(FindThread(sys::u32_CurrentThreadId(), &context))) return kNotRegistered;
  }
  // The manager's lock is not held during the wait, since others need it to queue a call here. The
  // queue is processed even after a timeout, and the result returned is that of the wait.
  const Result r = context->Wait(milliseconds);
  ProcessQueue(context);
  context->Release();
  return r;
}

// Empties the queue and files awaited replies under their object key. With call A, a reply of 0
// for key 7 and call B queued, the first pass runs A and stops, {0, 1} is stored under 7, the
// second pass runs B, and the result is 2.
u32 RemoteObjectManager::ProcessQueue(RemoteThreadContext* context) {
  u32 ran = 0;
  for (;;) {
    bool stopped = false;
    ran += context->Process([this](RemoteCall& call) { RunCall(call); }, &stopped);
    if (!stopped) return ran;
    // A reply someone on this thread waits for: kept until its wait takes
    // it, whichever wait is running now.
    u32 key = 0;
    Result result = 0;
    if (context->AwaitedReply(&key, &result)) context->AddPendingCall(key, result, 1);
    context->Reset();
  }
}

u32 RemoteObjectManager::RunQueuedCalls() {
  RemoteThreadContext* context = nullptr;
  {
    LockScope hold(&m_Lock);
    if (Failed(FindThread(sys::u32_CurrentThreadId(), &context))) return 0;
  }
  const u32 ran = ProcessQueue(context);
  context->Release();
  return ran;
}

Result RemoteObjectManager::FindPendingCallOnThisThread(u32 id, u32* first, u32* second) {
  RemoteThreadContext* context = nullptr;
  {
    LockScope hold(&m_Lock);
    if (Failed(FindThread(sys::u32_CurrentThreadId(), &context))) return kHandle;
  }
  const Result r = context->FindPendingCall(id, first, second);
  context->Release();
  return r;
}

u32 RemoteObjectManager::NextId() {
  LockScope hold(&m_Lock);
  // Connections draw their ids from the same counter that HandleConnectRequest uses for object
  // keys.
  return mu32_NextId++;
}

namespace {
// The record of `key` in a registry, a reference added for the caller.
template <class Record>
Result FindReferenced(const std::map<u32, Ref<Record>>& registry, u32 key, Record** record) {
  const auto at = registry.find(key);
  // A null output counts as a bad argument even when the key exists, because the reference taken
  // below would have no owner.
  if (at == registry.end() || record == nullptr) return kBadArgument;
  *record = Ref<Record>(at->second).p_Detach();
  return kRemoteDone;
}
}  // namespace

Result RemoteObjectManager::FindObject(u32 key, RemoteServerObject** object) {
  LockScope hold(&m_Lock);
  return FindReferenced(m_Objects, key, object);
}

void RemoteObjectManager::WakeObjectThread(u32 key) {
  RemoteThreadContext* context = nullptr;
  {
    LockScope hold(&m_Lock);
    const auto at = m_Objects.find(key);
    if (at == m_Objects.end() || Failed(FindThread(at->second->OwnerThread(), &context))) return;
  }
  // The context is woken after the lock is left; the reference from FindThread keeps it alive if
  // its thread unregisters meanwhile.
  context->Wake();
  context->Release();
}

Result RemoteObjectManager::CreateLocalStub(u32 key, RemoteInterface* object) {
  if (object == nullptr) return kBadArgument;
  LockScope hold(&m_Lock);
  if (m_Objects.count(key) != 0) return kBadArgument;
  // A stub has no channel, so CallClient refuses its key and IsObjectDisconnected reports true for
  // it. Its owner is the thread that creates it, and the key is the caller's choice.
  RemoteServerObject* record = NewObject<RemoteServerObject>(nullptr, "Wisp::RemoteServerObject", 0u, object, nullptr,
                                                             sys::u32_CurrentThreadId());
  if (record == nullptr) return kOutOfMemory;
  // The record has adopted a reference, and this adds the one it holds. It comes after the null
  // check so that a failed creation leaves the object's count alone.
  object->AddRef();
  m_Objects[key] = Ref<RemoteServerObject>::Adopt(record);
  return kRemoteDone;
}

Result RemoteObjectManager::AttachLocalObject(RemoteInterface* object, RemoteEndpoint* endpoint) {
  if (object == nullptr || endpoint == nullptr) return kBadArgument;
  RemoteConnection* connection = endpoint->Connection();
  if (connection == nullptr) return kNotRegistered;
  if (object->AttachedRecord() != nullptr) return kBadArgument;
  // This reference is for the record, which gives it back in Detach.
  connection->AddRef();
  RemoteClientObject* record = NewObject<RemoteClientObject>(nullptr, "Wisp::RemoteClientObject", 0u, connection);
  if (record == nullptr) {
    connection->Release();
    return kOutOfMemory;
  }
  // A record that is given up leaves the connection as it was.
  auto dropRecord = [record, connection] {
    // Cleared first: the record's destructor calls Detach, which would otherwise disconnect a
    // connection that the endpoint still uses.
    record->mp_Connection = nullptr;
    connection->Release();
    record->Release();
  };
  SharedObject* own = nullptr;
  Result r = endpoint->GetInterface(&own);
  if (Failed(r)) {
    dropRecord();
    return r;
  }
  // SetInterface adds its own reference, so the one that came from the endpoint is released right
  // after.
  record->SetInterface(own, 0);
  if (own != nullptr) own->Release();
  SharedObject* second = nullptr;
  r = endpoint->QueryInterface(kEndpointInterfaceId, &second);
  if (Failed(r)) {
    dropRecord();
    return r;
  }
  record->SetInterface(second, 1);
  if (second != nullptr) second->Release();
  {
    LockScope hold(&m_Lock);
    const u32 id = connection->Id();
    if (m_ClientRecords.count(id) != 0) {
      // One record per connection.
      dropRecord();
      return kBadArgument;
    }
    record->mp_Local = object;
    record->mu32_ConnectionId = id;
    // The record now has two references, one for the object's mp_Record and the creation one,
    // which moves into the registry. The object gets one more for its place in m_LocalObjects.
    // DetachLocalObject, UnregisterObject and ClearLocalObjects each have to undo all three.
    record->AddRef();
    {
      // The manager's lock comes first and the object's record lock second. Keep that order
      // wherever both are needed, or two threads could block each other.
      LockScope holdObject(&object->m_RecordLock);
      object->mp_Record = record;
    }
    m_ClientRecords[id] = Ref<RemoteClientObject>::Adopt(record);  // the creation reference
    object->AddRef();
    m_LocalObjects.push_back(object);
  }
  // Both sides are told after the links are complete and the lock is left, so these callbacks may
  // use the manager without holding up other threads.
  endpoint->OnAttached(record);
  object->OnAttached(record);
  return kRemoteDone;
}

Result RemoteObjectManager::DetachLocalObject(RemoteInterface* object, RemoteClientObject* record) {
  if (object == nullptr) return kBadArgument;
  RemoteClientObject* held = nullptr;
  bool listed = false;
  {
    LockScope hold(&m_Lock);
    {
      LockScope holdObject(&object->m_RecordLock);
      // With a record given, the detach happens only if the object still belongs to it; null
      // accepts whichever record is attached. Clearing the pointer under the lock lets just one of
      // two competing detaches go on.
      if (object->mp_Record == nullptr || (record != nullptr && record != object->mp_Record)) return kBadArgument;
      held = object->mp_Record;
      object->mp_Record = nullptr;
    }
    const auto at = m_ClientRecords.find(held->mu32_ConnectionId);
    if (at != m_ClientRecords.end() && at->second == held) m_ClientRecords.erase(at);  // the registry's reference
    listed = b_Unlist(object);
  }
  // Disconnecting waits until the lock is left. The registry's reference may be gone by now, but
  // the object's own one still keeps the record alive until the next line.
  held->Detach();
  held->Release();  // the object's reference
  object->OnDetached();
  // The list's reference goes last, after OnDetached, because it may be the one that keeps the
  // object alive.
  if (listed) object->Release();
  return kRemoteDone;
}

i32 RemoteObjectManager::ReleaseLocalObject(RemoteInterface* object) {
  if (object == nullptr) return 0;
  // Detaching first gives back the references held by the list and the record link; the count
  // returned is then what remains after the caller's own release.
  if (object->AttachedRecord() != nullptr) DetachLocalObject(object);
  return object->Release();
}

Result RemoteObjectManager::FindClientRecord(u32 connectionId, RemoteClientObject** record) {
  LockScope hold(&m_Lock);
  return FindReferenced(m_ClientRecords, connectionId, record);
}

// The key is tried as a connection id first and as a server object key second. Links are cut under
// the lock, while the disconnect and the object's callbacks follow outside it.
Result RemoteObjectManager::UnregisterObject(u32 key) {
  // The registry's reference moves here and is given back on return.
  Ref<RemoteClientObject> client;
  RemoteInterface* object = nullptr;
  Ref<RemoteServerObject> server;
  {
    LockScope hold(&m_Lock);
    const auto at = m_ClientRecords.find(key);
    if (at != m_ClientRecords.end()) {
      client = std::move(at->second);
      m_ClientRecords.erase(at);
      object = client->mp_Local;
      if (object != nullptr) {
        // A temporary reference: the list's one may be released in the next step, yet the object
        // is still needed for OnDetached and Close after the lock is left.
        object->AddRef();
        if (b_Unlist(object)) object->Release();
        if (b_Unlink(object, client.Get())) client->Release();  // the object's reference
      }
    } else {
      const auto found = m_Objects.find(key);
      if (found == m_Objects.end()) return kBadArgument;
      server = std::move(found->second);
      m_Objects.erase(found);
    }
  }
  if (client) {
    client->Detach();
    if (object != nullptr) {
      object->OnDetached();
      object->Close();
      object->Release();
    }
    return kRemoteDone;
  }
  server->Detach();
  return kRemoteDone;
}

bool RemoteObjectManager::b_Unlist(RemoteInterface* object) {
  // The caller must hold the manager's lock. True means that the list's reference now belongs to
  // the caller, who has to release it.
  const auto at = std::find(m_LocalObjects.begin(), m_LocalObjects.end(), object);
  if (at == m_LocalObjects.end()) return false;
  m_LocalObjects.erase(at);
  return true;
}

bool RemoteObjectManager::b_Unlink(RemoteInterface* object, RemoteClientObject* record) {
  LockScope holdObject(&object->m_RecordLock);
  // The object may have been detached, or attached to another record, since the caller looked.
  // Only a true result gives the caller the object's reference on the record to release, so it
  // cannot be released twice.
  if (object->mp_Record != record) return false;
  object->mp_Record = nullptr;
  return true;
}

void RemoteObjectManager::ClearLocalObjects() {
  std::vector<RemoteInterface*> objects;
  std::map<u32, Ref<RemoteClientObject>> records;
  {
    LockScope hold(&m_Lock);
    // Both collections are moved out under the lock and worked through without it, since
    // disconnecting and closing run code of other classes. Entries added meanwhile land in the
    // emptied members and are not touched.
    objects.swap(m_LocalObjects);
    records.swap(m_ClientRecords);
  }
  for (auto& r : records) {
    if (r.second->mp_Local != nullptr && b_Unlink(r.second->mp_Local, r.second.Get())) r.second->Release();
    r.second->Detach();
  }
  records.clear();  // the registry's references, before the objects close
  for (RemoteInterface* o : objects) {
    o->Close();
    o->Release();
  }
}

Result RemoteObjectManager::InvokeServerObject(u32 key, u32 function, void* argument) {
  RemoteInterface* object = nullptr;
  {
    LockScope hold(&m_Lock);
    const auto at = m_Objects.find(key);
    if (at == m_Objects.end()) return kBadArgument;
    object = at->second->AcquireInterface();
  }
  // The object is called outside the manager's lock, kept alive by the reference just taken. A
  // record whose object is already detached still gives kRemoteDone, with nothing called.
  if (object != nullptr) {
    object->Call(function, argument);
    object->Release();
  }
  return kRemoteDone;
}

Result RemoteObjectManager::InvokeObjectHandler(u32 key, void* target, u32 function, void* argument) {
  LockScope hold(&m_Lock);
  const auto at = m_Objects.find(key);
  if (at == m_Objects.end()) return kBadArgument;
  RemoteInterface* object = at->second->AcquireInterface();
  if (object != nullptr) {
    // Unlike InvokeServerObject, this keeps the manager's lock during the call, so the handler
    // must not wait for another thread that needs the manager.
    object->Handle(target, function, argument);
    object->Release();
  }
  return kRemoteDone;
}

bool RemoteObjectManager::IsObjectDisconnected(u32 key) {
  LockScope hold(&m_Lock);
  const auto at = m_Objects.find(key);
  // An unknown key counts as disconnected. That ends the wait in AwaitClientReply when the object
  // is dropped because its client has closed.
  if (at == m_Objects.end()) return true;
  Channel* channel = at->second->GetChannel();
  return channel == nullptr || channel->IsClosed();
}

Result RemoteObjectManager::SendThroughListener(Channel* channel, MessageBuffer* message) {
  LockScope hold(&m_Lock);
  if (mp_Listener == nullptr) return kNotRegistered;
  return mp_Listener->SendTo(channel, message);
}

Result RemoteObjectManager::CallClient(u32 key, const void* data, u32 size, bool wantsReply) {
  if (data == nullptr && size != 0) return kBadArgument;
  const u32 self = sys::u32_CurrentThreadId();
  RemoteThreadContext* context = nullptr;
  {
    LockScope hold(&m_Lock);
    const auto at = m_Objects.find(key);
    if (at == m_Objects.end() || at->second->GetChannel() == nullptr) return kBadArgument;
    if (wantsReply) {
      // Waiting inside a pump would stop the pumping the reply needs.
      if (t_u32_Pumping != 0 || (mp_Network != nullptr && mp_Network->GetId() == self)) return kRemoteUnsupported;
      if (Failed(FindThread(self, &context))) return kNotRegistered;
    }
    MessageBuffer* m = MakePayload(wantsReply ? kCallWithReply : Tag::kCallOther, data, size);
    if (m == nullptr) {
      if (context != nullptr) context->Release();
      return kOutOfMemory;
    }
    const Result r = SendThroughListener(at->second->GetChannel(), m);
    m->Release();
    if (Failed(r) || !wantsReply) {
      if (context != nullptr) context->Release();
      return Failed(r) ? r : kRemoteDone;
    }
    // Sent and noted under the lock: replies come back in this order.
    m_ReplyWaiters[key].push_back(self);
  }
  const Result result = AwaitClientReply(context, key);
  context->Release();
  return result;
}

// Pumps, processes this thread's queue and looks for a result filed under the key, until one
// appears, the client is gone or the time is up. Calls queued for this thread run during the wait,
// so the client may call back before it answers.
Result RemoteObjectManager::AwaitClientReply(RemoteThreadContext* context, u32 key) {
  const u32 start = RemoteConnection::Ticks();
  for (;;) {
    // No other thread need pump: the wait moves the bytes itself.
    PumpAll();
    ProcessQueue(context);
    u32 result = 0;
    if (context->FindPendingCall(key, &result, nullptr) == 0) {
      context->RemovePendingCall(key);
      return result;
    }
    Result gaveUp = 0;
    if (IsObjectDisconnected(key)) gaveUp = kRemoteNotConnected;
    // Tested second, so a wait that is both disconnected and out of time reports the timeout.
    if (RemoteConnection::Ticks() - start > RemoteConnection::kReplyWaitMs) gaveUp = kReplyTimedOut;
    if (gaveUp != 0) {
      // Removing the waiter and registering a reply use the same lock, so just one of them gets
      // the entry. True here means no reply has claimed it, and the wait can end at once.
      if (ForgetReplyWaiter(key)) return gaveUp;
      // The reply was on its way to this thread: it is in the queue now.
      ProcessQueue(context);
      // The entry was claimed but no result followed, as when the reply could not be allocated, so
      // the reason for giving up stands.
      if (context->FindPendingCall(key, &result, nullptr) != 0) return gaveUp;
      context->RemovePendingCall(key);
      return result;
    }
    // A reply queued by the network thread ends this early; otherwise the loop pumps again after
    // 10 ms.
    context->Wait(10);
  }
}

bool RemoteObjectManager::ForgetReplyWaiter(u32 key) {
  // A reply that comes later goes to the object's thread.
  LockScope hold(&m_Lock);
  const auto at = m_ReplyWaiters.find(key);
  if (at == m_ReplyWaiters.end()) return false;
  const auto mine = std::find(at->second.begin(), at->second.end(), sys::u32_CurrentThreadId());
  if (mine == at->second.end()) return false;
  at->second.erase(mine);
  // Empty queues are removed because RegisterReply takes the front of any queue it finds without
  // checking for emptiness.
  if (at->second.empty()) m_ReplyWaiters.erase(at);
  return true;
}

void RemoteObjectManager::PumpAll() {
  LockScope hold(&m_Lock);
  // Raised while callbacks may run, so that CallClient refuses to wait inside them. The whole pump
  // holds the manager's lock, which keeps the listener and the connection list from changing under
  // the loop.
  ++t_u32_Pumping;
  if (mp_Listener != nullptr) mp_Listener->PumpListener();
  for (const Ref<RemoteConnection>& c : m_Connections) c->Transport()->Pump();
  --t_u32_Pumping;
}

Result RemoteObjectManager::SendReply(Channel* channel, Result result) {
  MessageBuffer* m = MakePayload(Tag::kReply, nullptr, 4);
  if (m == nullptr) return kOutOfMemory;
  WriteWord(m->Data() + 8, result);
  const Result r = channel->SendMessage(m);
  m->Release();
  return r;
}

void RemoteObjectManager::OnServerMessage(Channel* channel, MessageBuffer* message, void* self) {
  auto* manager = static_cast<RemoteObjectManager*>(self);
  const u8* p = message->Data();
  const u32 length = message->Length();
  // The first test keeps length - 8 from wrapping below zero in the second. A message of 20 bytes
  // may state a size of up to 12; with 13 it is dropped without an answer.
  if (length < 8 || ReadWord(p + 4) > length - 8) return;  // not a remote payload
  const u32 type = ReadWord(p);
  const u32 size = ReadWord(p + 4);
  const u8* data = p + 8;
  LockScope hold(&manager->m_Lock);
  if (type == Tag::kConnectRequest) {
    manager->HandleConnectRequest(channel, data, size);
    return;
  }
  if (type == kCloseNotice) {
    manager->DropChannelObjects(channel);
    return;
  }
  if (type == Tag::kReply) {
    manager->RegisterReply(channel, data, size);
    return;
  }
  if (type != kCallWithReply && type != Tag::kCallOther) return;  // 0xF0000004 is not for servers
  const bool wantsReply = type == kCallWithReply;
  u32 key = 0;
  u32 owner = 0;
  // The channel identifies the object, and the first record on it gets the call. The key 0 means
  // that none was found, so no object reached from a client may have that key.
  for (auto& o : manager->m_Objects) {
    if (o.second->GetChannel() == channel) {
      key = o.first;
      owner = o.second->OwnerThread();
      break;
    }
  }
  RemoteThreadContext* context = nullptr;
  // A call that cannot be handed to a thread is answered at once, with different errors for no
  // object and for an owner that is not registered.
  if (key == 0 || Failed(manager->FindThread(owner, &context))) {
    if (wantsReply) SendReply(channel, key == 0 ? kBadArgument : kNotRegistered);
    return;
  }
  Result r = kRemoteDone;
  RemoteCall* call = NewObject<RemoteCall>(nullptr, "Wisp::RemoteCall", channel, key, data, size, wantsReply, &r);
  if (call == nullptr || Failed(r)) {
    DeleteObject(call);
    if (wantsReply) SendReply(channel, kOutOfMemory);
  } else {
    context->Queue(call);
  }
  context->Release();
}

void RemoteObjectManager::OnServerClosed(Channel* channel, void* self) {
  auto* manager = static_cast<RemoteObjectManager*>(self);
  LockScope hold(&manager->m_Lock);
  manager->DropChannelObjects(channel);
}

// The caller holds the manager's lock. All records on the channel are told and then dropped; erase
// returns the next position, so the loop moves on by itself only when nothing was erased.
void RemoteObjectManager::DropChannelObjects(Channel* channel) {
  for (auto at = m_Objects.begin(); at != m_Objects.end();) {
    if (at->second->GetChannel() == channel) {
      at->second->OnDisconnected();
      at = m_Objects.erase(at);
    } else {
      ++at;
    }
  }
}

void RemoteObjectManager::HandleConnectRequest(Channel* channel, const u8* data, u32 size) {
  Result r = kBadArgument;
  // An interface id is four words, 16 bytes, which is what Connect sends. Any other size is
  // answered with kBadArgument.
  if (size == 16) {
    InterfaceId id;
    for (u32 i = 0; i < 4; ++i) id.au32_Words[i] = ReadWord(data + 4 * i);
    RemoteInterface* object = nullptr;
    r = m_Factories.CreateB(id, &object, this);
    // A factory that succeeds without making an object would leave a record with nothing to call,
    // so it is treated as a failure.
    if (!Failed(r) && object == nullptr) r = kNoFactory;
    if (!Failed(r)) {
      // The record adopts the reference that came from the factory, which is why the failure path
      // below has to release it.
      RemoteServerObject* record =
          NewObject<RemoteServerObject>(nullptr, "Wisp::RemoteServerObject", 0u, object, channel, mu32_MainThread);
      if (record == nullptr) {
        object->Release();
        r = kOutOfMemory;
      } else {
        while (m_Objects.count(mu32_NextId) != 0) ++mu32_NextId;  // a local stub may hold it
        m_Objects[mu32_NextId++] = Ref<RemoteServerObject>::Adopt(record);
        r = kRemoteDone;
      }
    }
  }
  // A failure is answered first, then the closing success.
  if (Failed(r)) SendReply(channel, r);
  SendReply(channel, kRemoteDone);
}

// Runs under the lock taken in OnServerMessage and passes the result to the waiting thread's
// queue. The RemoteCall serves only as a carrier here: its payload is the result word and its key
// the object.
void RemoteObjectManager::RegisterReply(Channel* channel, const u8* data, u32 size) {
  for (auto& o : m_Objects) {
    if (o.second->GetChannel() != channel) continue;
    // The oldest waiter for this object gets it and stops waiting; with
    // nobody waiting it goes to the object's thread.
    u32 thread = o.second->OwnerThread();
    u32 kind = RemoteCall::kReplyGoOn;
    const auto waiting = m_ReplyWaiters.find(o.first);
    if (waiting != m_ReplyWaiters.end()) {
      thread = waiting->second.front();
      kind = RemoteCall::kReplyStop;
      waiting->second.pop_front();
      if (waiting->second.empty()) m_ReplyWaiters.erase(waiting);
    }
    RemoteThreadContext* context = nullptr;
    if (Failed(FindThread(thread, &context))) return;
    Result r = kRemoteDone;
    RemoteCall* call = NewObject<RemoteCall>(nullptr, "Wisp::RemoteCall", channel, o.first, data, size, false, &r);
    if (call != nullptr && !Failed(r)) {
      // The kind is set before queueing, because the other thread may take the item at once, and
      // Process would run an item of kind kRun as a call.
      call->u32_Kind = kind;
      context->Queue(call);
    } else {
      DeleteObject(call);
    }
    context->Release();
    return;
  }
}

void RemoteObjectManager::RunClientCall(RemoteCall& call) {
  RemoteConnection* connection = nullptr;
  {
    LockScope hold(&m_Lock);
    for (const Ref<RemoteConnection>& c : m_Connections) {
      if (c->Id() == call.u32_Key) {
        // The reference keeps the connection alive after the lock is left, through the call on the
        // local object and the reply.
        connection = Ref<RemoteConnection>(c).p_Detach();
        break;
      }
    }
  }
  if (connection == nullptr) return;  // gone: nobody to answer
  RemoteInterface* local = connection->LocalObject();
  Result r = kBadArgument;
  if (local != nullptr) {
    r = local->Invoke(call.p_Payload, call.u32_Size);
    if (!Failed(r)) r = kRemoteDone;
    local->Release();
  }
  if (call.b_WantsReply) {
    u8 word[4];
    WriteWord(word, r);
    connection->SendPayload(Tag::kReply, word, 4);
  }
  connection->Release();
}

// Runs on the thread that owns the queue, with the manager's lock free during the object's code.
// The lock is taken again for the reply, as the listener may have been removed meanwhile.
void RemoteObjectManager::RunCall(RemoteCall& call) {
  if (call.b_ClientSide) {
    RunClientCall(call);
    return;
  }
  RemoteServerObject* object = nullptr;
  Result r = kBadArgument;  // the object has gone
  if (!Failed(FindObject(call.u32_Key, &object))) {
    r = object->Invoke(call.p_Payload, call.u32_Size);
    object->Release();
  }
  if (!call.b_WantsReply) return;
  LockScope hold(&m_Lock);
  if (mp_Listener == nullptr) return;
  MessageBuffer* m = MakePayload(Tag::kReply, nullptr, 4);
  if (m == nullptr) return;
  WriteWord(m->Data() + 8, r);
  // The listener checks that the channel is still one of its own.
  mp_Listener->SendTo(call.p_Channel, m);
  m->Release();
}

void RemoteObjectManager::OnClientMessage(Channel*, MessageBuffer* message, void* connection) {
  auto* c = static_cast<RemoteConnection*>(connection);
  const u8* p = message->Data();
  const u32 length = message->Length();
  if (length < 8) return;
  const u32 type = ReadWord(p);
  // A call from the server is never taken for the awaited reply.
  if (type == kCallWithReply || type == Tag::kCallNoReply || type == Tag::kCallOther) {
    // Deliver gets only the payload behind the header, and a stated size larger than the message
    // drops the call. A reply goes on below with its header, since DecodeReply reads the type word
    // itself.
    if (ReadWord(p + 4) <= length - 8) c->Deliver(type, p + 8, ReadWord(p + 4));
    return;
  }
  c->OnMessageWhileWaiting(p, length);
}

// Owns the transport from the start: it is deleted on the early exits and belongs to the
// connection once that exists. The call blocks until the server answers the connect request, and
// the record handed out carries a reference for the caller.
Result RemoteObjectManager::Connect(ClientTransport* transport, const char* name, u32 portOrCount,
                                    const InterfaceId& id, RemoteClientObject** object) {
  if (transport == nullptr) return kOutOfMemory;
  if (name == nullptr || object == nullptr) {
    DeleteObject(transport);
    return kBadArgument;
  }
  {
    LockScope hold(&m_Lock);
    if (!HasThread(sys::u32_CurrentThreadId())) {
      DeleteObject(transport);
      return kNotRegistered;
    }
  }
  RemoteConnection* connection = NewObject<RemoteConnection>(nullptr, "Wisp::RemoteConnection", this, transport);
  if (connection == nullptr) {
    DeleteObject(transport);
    return kOutOfMemory;
  }
  // The callback holds the connection by plain pointer, without a reference. The connection owns
  // the transport that uses it and disconnects that transport before deleting it.
  const ChannelCallbacks callbacks{&OnClientMessage, connection, nullptr, nullptr, nullptr, nullptr};
  Result r = connection->Open();
  if (!Failed(r)) r = transport->Connect(name, portOrCount, &callbacks);
  if (!Failed(r)) r = connection->Request(Tag::kConnectRequest, &id, 16);
  if (Failed(r)) {
    connection->Release();
    return r;
  }
  // The record takes over the creation reference of the connection, so on success nothing is
  // released here; the list below adds its own.
  RemoteClientObject* record = NewObject<RemoteClientObject>(nullptr, "Wisp::RemoteClientObject", 0u, connection);
  if (record == nullptr) {
    connection->Release();
    return kOutOfMemory;
  }
  // The object that calls from the server reach, when a factory makes one.
  RemoteInterface* local = nullptr;
  if (!Failed(m_Factories.CreateB(id, &local, this)) && local != nullptr) {
    RemoteThreadContext* context = nullptr;
    {
      LockScope hold(&m_Lock);
      if (Failed(FindThread(sys::u32_CurrentThreadId(), &context))) context = nullptr;
    }
    if (context != nullptr) {
      // Calls from the server will run on the thread that connected, whenever it waits.
      // SetDelivery takes its own references, so both local ones are released.
      connection->SetDelivery(local, context);
      context->Release();
    }
    local->Release();
  }
  LockScope hold(&m_Lock);
  // Listed last: until now the network thread did not pump this connection, and only the wait
  // inside Request moved its bytes.
  m_Connections.push_back(Ref<RemoteConnection>::Share(connection));
  *object = record;
  return kRemoteDone;
}

Result RemoteObjectManager::ConnectSocket(const char* host, u16 port, const InterfaceId& id,
                                          RemoteClientObject** object) {
  return Connect(NewObject<SocketClientTransport>(nullptr, "Wisp::SocketClientTransport"), host, port, id, object);
}

Result RemoteObjectManager::ConnectPipe(const char* name, const InterfaceId& id, RemoteClientObject** object) {
  if (name == nullptr) return kBadArgument;
  // The suffix has to match the one Start adds for its pipe listener. A name given as
  // \\.\pipe\Demo becomes DemoPipeNum.
  const std::string numbered = PipeFileName(name) + "PipeNum";
  return Connect(NewObject<PipeClientTransport>(nullptr, "Wisp::PipeClientTransport"), numbered.c_str(), 10, id,
                 object);
}

Result RemoteObjectManager::CallObject(RemoteClientObject* object, const void* data, u32 size) {
  if (object == nullptr || object->Connection() == nullptr || (data == nullptr && size != 0)) return kBadArgument;
  // Blocks until the server's result arrives or the wait runs out, so a failure may come from the
  // transport, the server or the remote object.
  return object->Connection()->Request(kCallWithReply, data, size);
}

Result RemoteObjectManager::CallObjectNoReply(RemoteClientObject* object, const void* data, u32 size) {
  if (object == nullptr || object->Connection() == nullptr || (data == nullptr && size != 0)) return kBadArgument;
  const Result r = object->Connection()->SendPayload(Tag::kCallOther, data, size);
  // Success only means that the message was handed to the transport; what the object did with it
  // is not reported.
  return Failed(r) ? r : kRemoteDone;
}

// --- Threads ---

RemoteObjectThread::~RemoteObjectThread() { Stop(); }

Result RemoteObjectThread::Start(RemoteObjectManager* manager) {
  if (mu8_Started != 0) return kAlreadyStartedPlain;
  if (manager == nullptr) return kInvalidArg;
  mp_Manager = manager;
  SetAffinityMask(kNoAffinity);
  SetPriority(kPriorityNormal);
  SetStackSize(kStackSize);
  m_Stop.Reset();
  if (!Thread::Start()) return kFail;
  // Run sets this event after its RegisterThread call, so Start is held back until the thread has
  // a context that others can find.
  m_Running.Wait();
  mu8_Started = 1;
  return 0;
}

void RemoteObjectThread::Stop() {
  if (mu8_Started == 0) return;
  m_Stop.Set();
  // Wake the thread's wait until it has ended: a wake that comes just before
  // the wait resets its event would otherwise be lost.
  do {
    RemoteThreadContext* context = nullptr;
    {
      LockScope hold(&mp_Manager->GetLock());
      // The thread may have unregistered itself already; then there is nothing to wake and the
      // loop only waits for it to end.
      if (Failed(mp_Manager->FindThread(GetId(), &context))) context = nullptr;
    }
    if (context != nullptr) {
      context->Wake();
      context->Release();
    }
  } while (!Join(20));
  mu8_Started = 0;
}

void RemoteObjectThread::Run() {
  mp_Manager->RegisterThread();
  m_Running.Set();
  while (!m_Stop.IsSignalled()) {
    SleepMs(5);
    // The wait also runs the queued calls. A wait can last a second, which is why Stop wakes the
    // context instead of only setting the stop event.
    mp_Manager->WaitOnThisThread(1000);
  }
  mp_Manager->UnregisterThread();
}

NetworkThread::~NetworkThread() { Stop(); }

Result NetworkThread::Start(i32 priority, RemoteObjectManager* manager) {
  if (mu8_Started != 0) return kAlreadyStartedPlain;
  // Set before the thread starts, because Run reads it without a lock.
  mp_Manager = manager;
  SetPriority(priority);
  SetAffinityMask(kNoAffinity);
  m_Stop.Reset();
  if (!Thread::Start()) return kFail;
  mu8_Started = 1;
  return 0;
}

void NetworkThread::Stop() {
  if (mu8_Started == 0) return;
  m_Stop.Set();
  Join(0);
  // Cleared only after the join, as the thread uses the pointer until it ends. The caller must not
  // hold the manager's lock here, since a pump in progress needs it.
  mp_Manager = nullptr;
  mu8_Started = 0;
}

void NetworkThread::Run() {
  // The stop event doubles as the 25 ms sleep, so that a stop is prompt.
  while (!m_Stop.WaitFor(25)) {
    // This thread only moves bytes. It does not register with the manager, so calls are queued for
    // other threads and are not run here.
    if (mp_Manager != nullptr) mp_Manager->PumpAll();
  }
}

}  // namespace Wisp
