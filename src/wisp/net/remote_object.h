// Remote objects: an object in another process (or a second manager of
// this one) made callable through messages over the transports.
//
// A server manager listens (socket or pipe) and creates a local object for
// each connect request through its factory list; a client manager connects
// a `RemoteConnection`, asks for an interface identifier and calls the
// object with or without a reply. Calls that arrive are queued on the
// context of the thread that owns the object (`RemoteThreadContext`) and
// run when that thread processes its queue (the "RemoteObjectThread" does
// so for the objects it creates). The "NetworkThread" pumps the listener
// and the connections every 25 ms; a client that waits for a reply pumps
// its own transport.
//
// Remote-object payloads travel inside user messages: a 32-bit type, a
// 32-bit data length and the data (message.h's tags): connect request (16
// bytes: the interface identifier), close notice, calls (0xF0000003 with a
// reply, 0xF0000004 / 0xF0000005 without), reply (4 bytes: a result code).
//
// Lock order: the manager's lock, then a context's or a connection's; a
// thread never waits on its context while holding the manager's lock.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/sys/types.h"
#include "wisp/core/ref.h"
#include "wisp/memory/memory_manager.h"
#include "wisp/net/message.h"
#include "wisp/net/transport.h"
#include "wisp/thread/sync.h"
#include "wisp/thread/thread.h"

namespace Wisp {

// The reference-counted base of every record here.
using SharedObject = RefCounted;

class RemoteObjectManager;
class NetworkThread;

// An interface identifier (four 32-bit words).
struct InterfaceId {
  u32 au32_Words[4];
  bool operator==(const InterfaceId& o) const {
    return au32_Words[0] == o.au32_Words[0] && au32_Words[1] == o.au32_Words[1] && au32_Words[2] == o.au32_Words[2] &&
           au32_Words[3] == o.au32_Words[3];
  }
};

class RemoteClientObject;

// A local object that remote calls reach.
//
// Defaults: an operation an object does not support answers 0x82044001,
// an optional one 0x02040000 without doing anything, a notification does
// nothing.
class RemoteInterface : public SharedObject {
 public:
  ~RemoteInterface() override;
  // Runs one call; the result goes back to a caller that waits for it.
  virtual Result Invoke(const u8* data, u32 size) = 0;
  virtual const char* Name() const { return ""; }
  virtual u32 Version() const { return 0; }
  // A local request by function number (InvokeServerObject).
  virtual Result Call(u32, void*) { return kRemoteUnsupported; }
  // A request for a handler of the object (InvokeObjectHandler).
  virtual Result Handle(void*, u32, void*) { return kRemoteUnsupported; }
  // Optional: the object's connection is being given up.
  virtual Result Close() { return kRemoteDone; }
  // Notifications: a record now stands for the object at an endpoint, or
  // no longer does.
  virtual void OnAttached(RemoteClientObject*) {}
  virtual void OnDetached() {}

  // The record that stands for the object at an endpoint (no reference
  // added), null when it is not attached.
  RemoteClientObject* AttachedRecord();

 private:
  friend class RemoteObjectManager;
  // A reference to the record, set and cleared by the manager.
  Lock m_RecordLock;
  RemoteClientObject* mp_Record = nullptr;
};

// What the object records share: two interface holders and a user word,
// each under the record's own lock.
class RemoteRecord : public SharedObject {
 public:
  static constexpr u32 kHolders = 2;
  // Holds `object` (a reference added; one held before is released): the
  // object's new reference count, 0 for null or an unknown holder.
  i32 SetInterface(SharedObject* object, u32 holder = 0);
  // The held object with a reference added for the caller, or null.
  SharedObject* GetInterface(u32 holder = 0);
  // Releases and clears the holder: whether it held an object.
  bool ReleaseInterface(u32 holder = 0);
  void SetUserWord(u32 word);
  u32 GetUserWord();
  void ClearUserWord() { SetUserWord(0); }

  // What a record may not support (0x82044001 unless it does): a call on
  // its object, and the interface match.
  virtual Result Invoke(const u8*, u32) { return kRemoteUnsupported; }
  virtual Result MatchInterface(const char*, u32) { return kRemoteUnsupported; }
  // Optional (0x02040000, nothing done, unless the record does something).
  virtual Result Close() { return kRemoteDone; }
  // Notification: the record's connection has gone (nothing by default).
  virtual void OnDisconnected() {}

 private:
  Lock m_HolderLock;
  Ref<SharedObject> map_Held[kHolders];
  u32 mu32_UserWord = 0;
};

// Creates local objects for interface identifiers. Each variant answers a
// result code; a negative one declines.
class RemoteFactory : public SharedObject {
 public:
  virtual Result CreateA(const void*, const void*, void*) { return kRemoteUnsupported; }
  virtual Result CreateB(const InterfaceId& id, RemoteInterface** object, void* context) = 0;
  virtual Result CreateC(const void*, const void*, void*) { return kRemoteUnsupported; }
};

constexpr Result kFactoryDone = MakeSuccess(Facility::kFactory);                    // 0x02050000
constexpr Result kNoFactory = MakeFailure(Facility::kFactory, Detail::kNoFactory);  // 0x8205501D

class RemoteFactoryList {
 public:
  Result Insert(RemoteFactory* factory);
  Result Remove(RemoteFactory* factory);
  // Offers the request to each factory in order; the first that accepts
  // ends the search (0x02050000); none: 0x8205501D.
  Result CreateA(const void* p, const void* q, void* r);
  Result CreateB(const InterfaceId& id, RemoteInterface** object, void* context);
  Result CreateC(const void* p, const void* q, void* r);

 private:
  Lock m_Lock;
  std::vector<Ref<RemoteFactory>> m_Factories;
};

// A queued call: the payload copied, the object key and whether the caller
// waits for a reply (then `p_Channel` is where the reply goes). Its kind:
// a call to run, or an awaited reply (its result in the first payload
// word) that stops the processing or lets it go on.
struct RemoteCall {
  enum Kind : u32 { kRun = 0, kReplyStop = 1, kReplyGoOn = 2 };
  RemoteCall(Channel* channel, u32 key, const u8* payload, u32 size, bool wantsReply, Result* result);
  ~RemoteCall();
  RemoteCall(const RemoteCall&) = delete;
  RemoteCall& operator=(const RemoteCall&) = delete;

  Channel* p_Channel;
  u32 u32_Key;
  u32 u32_Size;
  u8* p_Payload;
  bool b_WantsReply;
  u32 u32_Kind = kRun;
  // A call from a server to a client object: `u32_Key` is the id of the
  // connection it came on.
  bool b_ClientSide = false;
};

// One per registered thread: its queue of calls, an automatic event set
// when a call is queued or the thread is woken, and its pending calls.
class RemoteThreadContext : public SharedObject {
 public:
  explicit RemoteThreadContext(RemoteObjectManager* manager) : mp_Manager(manager) {}
  ~RemoteThreadContext() override;

  // Waits up to `milliseconds` unless calls are queued already: 0, or
  // kWaitNoCall when the time passed without a call or a wake-up.
  Result Wait(u32 milliseconds);
  void Wake();
  // 0x02040000, or 0x8207000E.
  Result Queue(RemoteCall* call);
  // Takes the queued calls in order: a call is handed to `run` outside the
  // lock, an awaited reply is registered (AwaitedReply); a reply of kind
  // kReplyStop ends the pass with `*stopped` set and the rest still
  // queued. The number of calls run.
  u32 Process(const std::function<void(RemoteCall&)>& run, bool* stopped = nullptr);
  // The last awaited reply registered: its key and result; false when none
  // since the last Reset.
  bool AwaitedReply(u32* key, Result* result);
  u32 QueuedCount();

  Result FindPendingCall(u32 id, u32* first, u32* second);
  Result AddPendingCall(u32 id, u32 first, u32 second);
  Result RemovePendingCall(u32 id);
  void Reset() {
    LockScope hold(&m_Lock);
    mau32_Pending[0] = mau32_Pending[1] = 0;
    mb_Awaited = false;
  }

 private:
  Lock m_Lock;
  std::vector<RemoteCall*> m_Queue;
  Event m_Event{false, true};
  std::map<u32, std::pair<u32, u32>> m_Pending;
  u32 mau32_Pending[2] = {};
  bool mb_Awaited = false;
  RemoteObjectManager* mp_Manager;
};

// A client's connection to a remote object: its transport, the reply event
// and the wait for a reply.
class RemoteConnection : public SharedObject {
 public:
  static constexpr u32 kReplyWaitMs = 60000;
  // The millisecond clock of the reply wait (tests make time pass faster).
  using TickSource = u32 (*)();
  static void SetTickSource(TickSource source);
  static u32 Ticks();

  // Takes the transport (owned; a new socket client when null).
  RemoteConnection(RemoteObjectManager* manager, ClientTransport* transport);
  ~RemoteConnection() override;

  // Opens the transport once and switches its delay off.
  Result Open();
  // Sets the wait state, then pumps the transport every 10 ms until the
  // reply event is set (the reply's result) or more than 60 s passed
  // (0x82045004).
  Result WaitForReply(u32 state);
  // A remote payload as the reply: shorter than 12 bytes gives 0x8204FFFF
  // and returns 0x82044005; else the result is the third word when the type
  // is the reply's, 0x8204FFFF otherwise.
  Result DecodeReply(const u8* payload, u32 size, Result* result);
  // While waiting (state 1) the payload is the reply: decoded, event set.
  Result OnMessageWhileWaiting(const u8* payload, u32 size);
  // Sends a remote payload (type, data) in one user message.
  Result SendPayload(u32 type, const void* data, u32 size);
  // Sends a payload and waits for its reply (wait state 1 from before the
  // send, so that a quick reply is not missed).
  Result Request(u32 type, const void* data, u32 size);
  bool IsConnected() { return mp_Transport->IsConnected(); }
  // The transport's own answers, passed on (Disconnect only when open).
  void Disconnect();
  const char* GetHostName() { return mp_Transport->GetHostName(); }
  i32 GetPort() { return mp_Transport->GetPort(); }
  void Pump() { mp_Transport->Pump(); }
  // False while a send is under way or the connection is closing, else
  // whether the transport can send.
  bool CanSend();
  ClientTransport* Transport() { return mp_Transport; }
  RemoteObjectManager* Manager() const { return mp_Manager; }
  u32 Id() const { return mu32_Id; }
  // Where calls from the server go: the local object and the context of
  // the thread that runs them (references taken; null clears).
  void SetDelivery(RemoteInterface* local, RemoteThreadContext* context);
  // Queues a call that came from the server on the delivery context; a call
  // nobody takes is answered with 0x82070057 when it wants a reply.
  void Deliver(u32 type, const u8* data, u32 size);
  // The local object with a reference added, or null.
  RemoteInterface* LocalObject();
  u32 WaitState() const { return mu32_WaitState.load(); }
  Event& ReplyEvent() { return m_Reply; }

 private:
  RemoteObjectManager* mp_Manager;
  ClientTransport* mp_Transport;
  Result PumpUntilReply();

  Event m_Reply{false, false};
  std::atomic<u32> mu32_WaitState{0};
  std::atomic<Result> m_ReplyResult{kRemoteDone};
  bool mb_Started = false;
  std::atomic<u32> mu32_Sending{0};
  std::atomic<bool> mb_Closing{false};
  u32 mu32_Id = 0;
  Lock m_DeliveryLock;
  Ref<RemoteInterface> m_Local;
  Ref<RemoteThreadContext> m_Delivery;
};

// A local object that remote connections call: the object, its key and the
// thread that owns it.
class RemoteServerObject : public RemoteRecord {
 public:
  RemoteServerObject(u32 mode, RemoteInterface* object, Channel* channel, u32 ownerThread);
  ~RemoteServerObject() override;
  // 0x02040000 when name and version match the object's, else 0x02040001.
  Result MatchInterface(const char* name, u32 version) override;
  // Runs a call on the object: its result when negative, else 0x02040000.
  Result Invoke(const u8* data, u32 size) override;
  void Detach();
  Channel* GetChannel() const { return mp_Channel; }
  u32 OwnerThread() const { return mu32_Owner; }
  RemoteInterface* Interface() const { return m_Object.Get(); }
  // The object with a reference added for the caller, or null.
  RemoteInterface* AcquireInterface();

 private:
  Lock m_Lock;
  u8 mu8_Side = 1;
  u32 mu32_Mode;
  Ref<RemoteInterface> m_Object;  // the reference the creator handed over
  Channel* mp_Channel;
  u32 mu32_Owner;
};

// The client's record of a remote object: its connection (the record's
// reference). A record made by AttachLocalObject also knows the local
// object it stands for (the object holds the record, not the other way
// round) and the identifier of the connection.
class RemoteClientObject : public RemoteRecord {
 public:
  RemoteClientObject(u32 mode, RemoteConnection* connection);
  ~RemoteClientObject() override;
  // Disconnects the connection, releases it and forgets the local object.
  void Detach();
  RemoteConnection* Connection() const { return mp_Connection; }
  RemoteInterface* LocalObject() const { return mp_Local; }
  u32 ConnectionId() const { return mu32_ConnectionId; }

 private:
  friend class RemoteObjectManager;
  friend class RemoteInterface;
  u8 mu8_Side = 0;
  u32 mu32_Mode;
  RemoteConnection* mp_Connection;
  RemoteInterface* mp_Local = nullptr;
  u32 mu32_ConnectionId = 0;
};

// The identifier under which an endpoint gives its second interface:
// {CFAC2E06-4C2B-467D-ADA9-5AA3EEEEFFFF} as four little-endian words.
constexpr InterfaceId kEndpointInterfaceId{{0xCFAC2E06u, 0x467D4C2Bu, 0xA35AA9ADu, 0xFFFFEEEEu}};

// One end of a connection that a local object can be attached to
// (AttachLocalObject): it has the connection, gives two interfaces (its own
// and the one asked for by kEndpointInterfaceId) and hears of the record
// made for the object.
class RemoteEndpoint : public SharedObject {
 public:
  // The connection (no reference added); null when there is none.
  virtual RemoteConnection* Connection() = 0;
  // The endpoint's own interface, a reference added for the caller.
  virtual Result GetInterface(SharedObject** object) = 0;
  // An interface by identifier, a reference added: not supported unless the
  // endpoint has it.
  virtual Result QueryInterface(const InterfaceId&, SharedObject** object) {
    *object = nullptr;
    return kRemoteUnsupported;
  }
  // Notification: the record that now stands for the attached object.
  virtual void OnAttached(RemoteClientObject*) {}
};

constexpr Result kNotRegistered = MakeFailure(Facility::kRemote, Detail::kNotOpen);    // 0x82045001
constexpr Result kReplyTimedOut = MakeFailure(Facility::kRemote, Detail::kTimeOut);    // 0x82045004
constexpr Result kRemoteNotConnected = MakeFailure(Facility::kRemote, Detail::kNotConnected);  // 0x82045020
constexpr Result kThreadNotFound = MakeFailure(Facility::kRemote, Detail::kNotFound);  // 0x82045009
constexpr Result kRemoteAlreadyStarted = MakeFailure(Facility::kRemote, Detail::kAlreadyStarted);

class RemoteObjectManager {
 public:
  RemoteObjectManager();
  ~RemoteObjectManager();
  RemoteObjectManager(const RemoteObjectManager&) = delete;
  RemoteObjectManager& operator=(const RemoteObjectManager&) = delete;

  // The server's pipe names: the one it listens on, and the other default.
  static constexpr const char* kPipeName = "\\\\.\\pipe\\pc";
  static constexpr const char* kConsolePipeName = "\\\\.\\pipe\\console";

  // Starts the server: its listener (numbered pipes under kPipeName, or a
  // loopback port) and the network thread. 0x82045000 when started; a
  // listener's failure as it is; 0x8207000E when the thread cannot start.
  Result Start(bool useNamedPipe, u16 port);
  // Listens for connections (on a loopback port, or on a pipe name; up to
  // 10 pipe clients).
  Result StartSocketServer(u16 port);
  Result StartPipeServer(const char* name);
  // Listens through `transport` (made with NewObject), which the manager
  // owns from here on: deleted at Stop, or at once when it cannot listen or
  // a listener runs already. `name` and `portOrCount` go to its Listen.
  Result StartServer(ServerTransport* transport, const char* name, u32 portOrCount);
  // Stops the network thread, closes the listener and every connection.
  void Stop();
  ServerTransport* Listener() { return mp_Listener; }
  u16 ListenerPort();

  // The calling thread's context: 0x02040000, 0x02040001 when registered
  // already, 0x82044001 for a non-zero key.
  Result RegisterThread(u32 key = 0);
  Result UnregisterThread();
  // Needs the manager's lock held.
  Result FindThread(u32 threadId, RemoteThreadContext** context);
  bool HasThread(u32 threadId);
  // Waits on the calling thread's context (0x82045001 when unregistered)
  // and runs what was queued: the wait's result.
  Result WaitOnThisThread(u32 milliseconds);
  Result FindPendingCallOnThisThread(u32 id, u32* first, u32* second);
  u32 NextId();

  RemoteFactoryList& Factories() { return m_Factories; }

  // Client side: connects to a server (a host and port, or a pipe name
  // tried with the numbers 0..9 after "PipeNum") and asks for `id`. The
  // calling thread must be registered.
  Result ConnectSocket(const char* host, u16 port, const InterfaceId& id, RemoteClientObject** object);
  Result ConnectPipe(const char* name, const InterfaceId& id, RemoteClientObject** object);
  // A call; with a reply the caller waits for it (its result), without one
  // 0x02040000 once the call is queued.
  Result CallObject(RemoteClientObject* object, const void* data, u32 size);
  Result CallObjectNoReply(RemoteClientObject* object, const void* data, u32 size);

  // Server side: the objects made for connections, by key.
  Result FindObject(u32 key, RemoteServerObject** object);
  void WakeObjectThread(u32 key);
  // Registers a local object under `key` (no connection), owned by the
  // calling thread: 0x02040000; 0x82070057 for a null object or a key in
  // use; 0x8207000E.
  Result CreateLocalStub(u32 key, RemoteInterface* object);
  // Attaches a local object to an endpoint: a client record that holds the
  // endpoint's two interfaces, knows the object (which holds the record)
  // and enters the registry under the connection's identifier; the object
  // enters the object list. 0x02040000; 0x82070057 for a null argument or
  // an object attached already; 0x82045001 when the endpoint has no
  // connection; 0x8207000E; an endpoint's failure as it is.
  Result AttachLocalObject(RemoteInterface* object, RemoteEndpoint* endpoint);
  // Detaches the object's record (null: the record the object holds):
  // disconnects it, removes it from the registry and releases it; the
  // object leaves the object list. 0x02040000, or 0x82070057 when the
  // object has no such record.
  Result DetachLocalObject(RemoteInterface* object, RemoteClientObject* record = nullptr);
  // Detaches the object's record first, then releases the caller's
  // reference: the new count.
  i32 ReleaseLocalObject(RemoteInterface* object);
  // The client record registered under a connection identifier, a
  // reference added: 0x02040000, or 0x82070057.
  Result FindClientRecord(u32 connectionId, RemoteClientObject** record);
  // Removes the record of `key`: a client record of that connection
  // identifier (its attached object leaves the object list, is closed and
  // released), else the server record of that key (detached); the record
  // is released. 0x02040000, or FindObject's failure.
  Result UnregisterObject(u32 key);
  // The object's Call (function, argument) with the manager's lock let go:
  // 0x02040000, or FindObject's failure.
  Result InvokeServerObject(u32 key, u32 function, void* argument);
  // The object's Handle (target, function, argument) under the manager's
  // lock: 0x02040000, or FindObject's failure.
  Result InvokeObjectHandler(u32 key, void* target, u32 function, void* argument);
  // True when `key` names no record, a local one or one whose connection
  // has closed.
  bool IsObjectDisconnected(u32 key);
  // Sends `message` to one of the listener's connections: the listener's
  // answer, or 0x82045001 without a listener.
  Result SendThroughListener(Channel* channel, MessageBuffer* message);
  // Calls the client-side object of the connection that made `key`: with a
  // reply (0xF0000003) or without (0xF0000005); the client runs it on the
  // thread that connected, when that thread waits or waits for a reply.
  // Without a reply: 0x02040000 once sent. With one, the calling thread
  // (registered: else 0x82045001) waits for it up to 60 s (0x82045004),
  // pumping the listener itself and running the calls queued for it
  // meanwhile; the client's result. A thread that is pumping the manager
  // (the network thread, or a callback of a pump) cannot wait: 0x82044001.
  // The wait ends early with 0x82045020 when the connection closes.
  Result CallClient(u32 key, const void* data, u32 size, bool wantsReply);
  // Runs the calls queued on the calling thread's context without waiting
  // (a registered thread that waits for a reply does so): the number run.
  u32 RunQueuedCalls();
  // Accepting and pumping, as the network thread does it.
  void PumpAll();
  Lock& GetLock() { return m_Lock; }

 private:
  Result Connect(ClientTransport* transport, const char* name, u32 portOrCount, const InterfaceId& id,
                 RemoteClientObject** object);
  static void OnServerMessage(Channel* channel, MessageBuffer* message, void* self);
  static void OnServerClosed(Channel* channel, void* self);
  static void OnClientMessage(Channel* channel, MessageBuffer* message, void* connection);
  void HandleConnectRequest(Channel* channel, const u8* data, u32 size);
  void RunCall(RemoteCall& call);
  void RunClientCall(RemoteCall& call);
  void RegisterReply(Channel* channel, const u8* data, u32 size);
  static Result SendReply(Channel* channel, Result result);
  void DropChannelObjects(Channel* channel);
  // Processes the context's queue; awaited replies go to its pending calls
  // (first word the result, second 1).
  u32 ProcessQueue(RemoteThreadContext* context);
  Result AwaitClientReply(RemoteThreadContext* context, u32 key);
  // Takes the calling thread off the waiters of `key`: false when its reply
  // has been routed to it already.
  bool ForgetReplyWaiter(u32 key);
  void ClearLocalObjects();
  // Takes `object` off the attached objects (m_Lock held): whether it was
  // listed; the list's reference is the caller's to release.
  bool b_Unlist(RemoteInterface* object);
  // Clears the object's link to `record` when it is that record: whether it
  // was; the link's reference is the caller's to release.
  static bool b_Unlink(RemoteInterface* object, RemoteClientObject* record);

  Lock m_Lock;
  std::map<u32, Ref<RemoteThreadContext>> m_Threads;
  // The registries hold one reference to each record.
  std::map<u32, Ref<RemoteServerObject>> m_Objects;
  std::vector<Ref<RemoteConnection>> m_Connections;
  // Attached local objects (a reference each) and their client records by
  // connection identifier (a reference each).
  std::vector<RemoteInterface*> m_LocalObjects;
  std::map<u32, Ref<RemoteClientObject>> m_ClientRecords;
  // The threads waiting for a client's reply, by object key, in the order
  // their calls were sent.
  std::map<u32, std::deque<u32>> m_ReplyWaiters;
  RemoteFactoryList m_Factories;
  ServerTransport* mp_Listener = nullptr;
  u32 mu32_NextId = 1;
  u32 mu32_MainThread = 0;
  NetworkThread* mp_Network = nullptr;
};

// The manager built by start-up (null before it and after shutdown).
RemoteObjectManager* GetRemoteObjectManager();

// Registers itself with its manager and runs the calls queued for it: every
// 5 ms it waits up to 1000 ms for calls and runs them, until stopped.
class RemoteObjectThread : public Thread {
 public:
  static constexpr u32 kStackSize = 204800;
  RemoteObjectThread() { SetName("RemoteObjectThread"); }
  ~RemoteObjectThread() override;
  // 0x80005000 when started; E_INVALIDARG for no manager; E_FAIL when the
  // thread cannot be made; 0 once it has registered.
  Result Start(RemoteObjectManager* manager);
  void Stop();
  void Run() override;

 private:
  using Thread::Start;
  RemoteObjectManager* mp_Manager = nullptr;
  u8 mu8_Started = 0;
  Event m_Stop{false, true};
  Event m_Running{false, true};
};

// Pumps the manager's listener and connections every 25 ms, under the
// manager's lock, until stopped.
class NetworkThread : public Thread {
 public:
  NetworkThread() { SetName("NetworkThread"); }
  ~NetworkThread() override;
  // 0x80005000 when started; E_FAIL when the thread cannot be made; 0.
  Result Start(i32 priority, RemoteObjectManager* manager);
  void Stop();
  void Run() override;

 private:
  using Thread::Start;
  RemoteObjectManager* mp_Manager = nullptr;
  u8 mu8_Started = 0;
  Event m_Stop{false, true};
};

}  // namespace Wisp
