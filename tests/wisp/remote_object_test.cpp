// Remote objects: message buffers, reply decoding and the reply wait,
// factories, thread contexts, the two library threads, two managers of one
// process calling each other over loopback TCP and local pipes, and a
// server on the in-memory transport.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipe_folder_test_support.h"
#include "platform/sys/locks.h"
#include "wisp/net/memory_channel.h"
#include "wisp/net/remote_object.h"

namespace {

using Wisp::MessageBuffer;
using Wisp::Result;

// Fixture for tests that drive buffers, connections, contexts and records directly on the test's
// thread, with no server started and no library thread running.
class WispRemoteRecords : public wisp_test::DefaultHeapTest {};

TEST_F(WispRemoteRecords, MessageBufferKindsResizeAndAssign) {
  MessageBuffer b;
  ASSERT_TRUE(b.Init(4, MessageBuffer::kHeaderKind));
  // The header kind puts 8 bytes before the payload: 4 + 8 = 12 in all, with Data() pointing just
  // behind the header.
  EXPECT_EQ(b.Size(), 12u);
  EXPECT_EQ(b.Data(), b.Block() + 8);
  std::memcpy(b.Data(), "abcd", 4);
  // Growing the payload from 4 to 8 bytes must carry the first 4 over. Data() is asked again
  // afterwards instead of being kept from before the resize.
  EXPECT_EQ(b.Resize(8, MessageBuffer::kHeaderKind), 0x02000000u);
  EXPECT_EQ(std::memcmp(b.Data(), "abcd", 4), 0);
  EXPECT_EQ(b.Length(), 8u);
  MessageBuffer raw;
  // Kind 1 has no header, so the size equals the length and the data starts at the block itself.
  ASSERT_TRUE(raw.Init(3, 1));
  EXPECT_EQ(raw.Size(), 3u);
  EXPECT_EQ(raw.Data(), raw.Block());
  // Assigning takes over the kind along with the bytes: the target had no header before and has
  // one now.
  ASSERT_TRUE(raw.Assign(b));
  EXPECT_EQ(raw.Kind(), MessageBuffer::kHeaderKind);
  EXPECT_EQ(std::memcmp(raw.Data(), "abcd", 4), 0);
  raw.Free();
  EXPECT_EQ(raw.Block(), nullptr);
  EXPECT_EQ(raw.Length() + raw.Size() + raw.Kind(), 0u);
}

// A transport that never connects anything: the reply wait only pumps it.
class SilentTransport : public Wisp::ClientTransport {
 public:
  // The attach test opens a connection on this transport and expects that to work, so Open answers
  // a success although nothing is ever connected.
  Result Open() override { return Wisp::MakeSuccess(Wisp::Facility::kSocketClient); }
  void Close() override {}
  Result Connect(const char*, u32, const Wisp::ChannelCallbacks*) override { return 0; }
  void Disconnect() override { ++u32_Disconnects; }
  bool IsConnected() override { return false; }
  Result Send(MessageBuffer*) override { return 0; }
  Result SendKeepAlive() override { return 0; }
  void Pump() override { ++u32_Pumps; }
  void SetDelay(bool) override {}
  bool GetDelay() override { return false; }
  const char* GetHostName() override { return ""; }
  i32 GetPort() override { return -1; }
  const char* AddressText() override { return nullptr; }
  Wisp::HostInfo* LocalHostInfo() override { return nullptr; }
  bool CanSend() override { return true; }
  std::atomic<u32> u32_Pumps{0};
  // Lets the attach test see whether a connection was dropped: still 0 after a refused attach, 1
  // after the object is unregistered.
  u32 u32_Disconnects = 0;
};

std::atomic<u32> g_Now{0};
// Returns the value before the addition, so the readings run 0, 1000, 2000 and so on. The counter
// is not set back between tests; only the difference between two readings means anything.
u32 FastTicks() { return g_Now.fetch_add(1000); }

TEST_F(WispRemoteRecords, DecodeReplyAndTheSixtySecondWait) {
  auto* transport = Wisp::NewObject<SilentTransport>(nullptr, "test");
  // The transport is handed to the connection and the test does not release it itself, so its
  // counters are read before the connection is let go.
  auto* c = Wisp::NewObject<Wisp::RemoteConnection>(nullptr, "test", nullptr, transport);
  u8 reply[12];
  // A reply is three words: the tag, the payload length (4) and the result, 12 bytes together.
  Wisp::WriteWord(reply, Wisp::Tag::kReply);
  Wisp::WriteWord(reply + 4, 4);
  Wisp::WriteWord(reply + 8, 0x02040123u);
  Result result = 0;
  // With 8 bytes the header is complete but the result word is missing. That is an error, and the
  // result is still written, as 0x8204FFFF, so the caller does not read a stale value.
  EXPECT_EQ(c->DecodeReply(reply, 8, &result), 0x82044005u);
  EXPECT_EQ(result, 0x8204FFFFu);
  EXPECT_EQ(c->DecodeReply(reply, 12, &result), Wisp::kRemoteDone);
  EXPECT_EQ(result, 0x02040123u);
  Wisp::WriteWord(reply, Wisp::Tag::kCallOther);
  // The same bytes under another tag decode without an error, yet the result is 0x8204FFFF and not
  // the word in the message. A caller has to look at the result as well as at the return value.
  EXPECT_EQ(c->DecodeReply(reply, 12, &result), Wisp::kRemoteDone);
  EXPECT_EQ(result, 0x8204FFFFu);
  EXPECT_EQ(c->OnMessageWhileWaiting(reply, 12), Wisp::kRemoteNothingToDo);

  // Each reading of the clock moves it a second on: the wait gives up after
  // about 61 readings, pumping the transport each time, in well under 60 s.
  Wisp::RemoteConnection::SetTickSource(&FastTicks);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(c->WaitForReply(1), 0x82045004u);
  // The tick source is shared by all connections, so the normal clock must come back before
  // anything else waits for a reply.
  Wisp::RemoteConnection::SetTickSource(nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_GE(transport->u32_Pumps.load(), 60u);
  EXPECT_EQ(c->Release(), 0);
}

// Makes its object only for identifiers whose first word is 0xC0FFEE, and only if its answer is
// not a failure. The object pointer is kept without a reference, so whoever creates the factory
// must keep the object alive for as long as the factory may be asked. It may be null when the
// answer is a failure, because it is then not touched.
class Factory : public Wisp::RemoteFactory {
 public:
  Factory(Result answer, Wisp::RemoteInterface* make) : m_Answer(answer), mp_Make(make) {}
  Result CreateB(const Wisp::InterfaceId& id, Wisp::RemoteInterface** object, void*) override {
    // Noted before the decision, so declined requests count too.
    a_Asked.push_back(id.au32_Words[0]);
    if (Wisp::Failed(m_Answer) || id.au32_Words[0] != 0xC0FFEE) return Wisp::kNoFactory;
    // The reference added here belongs to the caller; the creator's own stays as it is.
    mp_Make->AddRef();
    *object = mp_Make;
    return m_Answer;
  }
  std::vector<u32> a_Asked;

 private:
  Result m_Answer;
  Wisp::RemoteInterface* mp_Make;
};

TEST_F(WispRemoteRecords, FactoryListAsksInOrderAndAnswersNoFactory) {
  Wisp::RemoteFactoryList list;
  const Wisp::InterfaceId id{{0xC0FFEE, 1, 2, 3}};
  Wisp::RemoteInterface* object = nullptr;
  // With no factory inserted, all three ways of creating end in the same answer, and null
  // arguments are not a problem.
  EXPECT_EQ(list.CreateA(nullptr, nullptr, nullptr), 0x8205501Du);
  EXPECT_EQ(list.CreateB(id, &object, nullptr), 0x8205501Du);
  EXPECT_EQ(list.CreateC(nullptr, nullptr, nullptr), 0x8205501Du);
  EXPECT_EQ(list.Insert(nullptr), Wisp::kBadArgument);
  auto* declining = Wisp::NewObject<Factory>(nullptr, "test", Wisp::kNoFactory, nullptr);
  EXPECT_EQ(list.Insert(declining), 0x02050000u);
  // The list holds a reference of its own, next to the creator's.
  EXPECT_EQ(declining->GetRefCount(), 2);
  // A factory that declines leads to the same answer as an empty list, so a caller cannot tell the
  // two apart.
  EXPECT_EQ(list.CreateB(id, &object, nullptr), 0x8205501Du);
  EXPECT_EQ(list.CreateA(nullptr, nullptr, nullptr), 0x8205501Du);
  // Only the CreateB request reached the override; CreateA went through the list without asking
  // it.
  EXPECT_EQ(declining->a_Asked.size(), 1u);
  EXPECT_EQ(list.Remove(declining), 0x02050000u);
  EXPECT_EQ(list.Remove(declining), Wisp::kBadArgument);
  // Zero shows that the successful Remove gave back the list's reference and that the failed
  // second one took nothing more.
  EXPECT_EQ(declining->Release(), 0);
}

TEST_F(WispRemoteRecords, ContextQueuesWaitsAndKeepsPendingCalls) {
  auto* context = Wisp::NewObject<Wisp::RemoteThreadContext>(nullptr, "test", nullptr);
  EXPECT_EQ(context->Wait(0), Wisp::kWaitNoCall);
  Result r = 0;
  // A constructor cannot return a result, so the outcome of copying the payload and setting up the
  // call comes back through r.
  auto* call = Wisp::NewObject<Wisp::RemoteCall>(nullptr, "test", nullptr, 7u, reinterpret_cast<const u8*>("xyz"), 3u,
                                                 false, &r);
  EXPECT_EQ(r, Wisp::kRemoteDone);
  // The test does not release the call after this; the context has it from here on.
  EXPECT_EQ(context->Queue(call), Wisp::kRemoteDone);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(context->Wait(5000), 0u) << "calls queued: no wait";
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  std::string seen;
  EXPECT_EQ(context->Process(
                [&](Wisp::RemoteCall& c) { seen.assign(reinterpret_cast<const char*>(c.p_Payload), c.u32_Size); }),
            1u);
  EXPECT_EQ(seen, "xyz");
  // A wake sent before the wait is lost when nothing is queued. Whoever hands over work must
  // therefore queue it first and wake afterwards, as Wait looks at the queue as well as the event.
  context->Wake();
  EXPECT_EQ(context->Wait(0), Wisp::kWaitNoCall) << "the wait resets the event first";

  u32 first = 0, second = 0;
  // Without an entry for the key, both finding and removing answer kHandle; with one they answer
  // 0.
  EXPECT_EQ(context->FindPendingCall(4, &first, &second), Wisp::kHandle);
  EXPECT_EQ(context->RemovePendingCall(4), Wisp::kHandle);
  EXPECT_EQ(context->AddPendingCall(4, 10, 20), 0u);
  // Either output may be null when the caller does not need it.
  EXPECT_EQ(context->FindPendingCall(4, nullptr, &second), 0u);
  EXPECT_EQ(second, 20u);
  EXPECT_EQ(context->RemovePendingCall(4), 0u);
  EXPECT_EQ(context->Release(), 0);
}

TEST_F(WispRemoteRecords, ProcessingRegistersAwaitedRepliesAndStopsAtTheFirstKind) {
  auto* context = Wisp::NewObject<Wisp::RemoteThreadContext>(nullptr, "test", nullptr);
  struct Entry {
    u32 u32_Kind;
    u32 u32_Key;
    const char* p_Text;  // a call's payload, or a reply's result word
    u32 u32_Result;
  };
  // The queue mixes calls to run with replies. The first pass should run "a", register reply 5 and
  // go on, run "b", then register reply 6 and stop, leaving "c" queued.
  const Entry entries[] = {{Wisp::RemoteCall::kRun, 1, "a", 0},
                           {Wisp::RemoteCall::kReplyGoOn, 5, nullptr, 0x02040005u},
                           {Wisp::RemoteCall::kRun, 1, "b", 0},
                           {Wisp::RemoteCall::kReplyStop, 6, nullptr, 0x82040006u},
                           {Wisp::RemoteCall::kRun, 1, "c", 0}};
  for (const Entry& e : entries) {
    // This buffer ends with each turn of the loop, while the call is processed only after the
    // loop. The check for 0x82040006 below therefore also shows that a call keeps its own copy of
    // the payload.
    u8 word[4];
    Wisp::WriteWord(word, e.u32_Result);
    const u8* payload = e.p_Text != nullptr ? reinterpret_cast<const u8*>(e.p_Text) : word;
    Result r = 0;
    auto* call = Wisp::NewObject<Wisp::RemoteCall>(nullptr, "test", nullptr, e.u32_Key, payload, e.p_Text ? 1u : 4u,
                                                   false, &r);
    // The kind must be set before the call is queued, since processing decides by it whether to
    // run the payload or to register a reply.
    call->u32_Kind = e.u32_Kind;
    context->Queue(call);
  }
  EXPECT_FALSE(context->AwaitedReply(nullptr, nullptr));
  std::string ran;
  auto run = [&](Wisp::RemoteCall& c) { ran += static_cast<char>(c.p_Payload[0]); };
  bool stopped = false;
  // The count covers only the calls that ran, "a" and "b"; the two replies are handled but not
  // counted.
  EXPECT_EQ(context->Process(run, &stopped), 2u);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(ran, "ab");
  u32 key = 0;
  Result result = 0;
  ASSERT_TRUE(context->AwaitedReply(&key, &result));
  // Reply 5 was registered earlier in the same pass, and reply 6 replaced it: one awaited reply is
  // kept, the latest.
  EXPECT_EQ(key, 6u);
  EXPECT_EQ(result, 0x82040006u);
  EXPECT_EQ(context->QueuedCount(), 1u);
  // A second pass picks up behind the reply that stopped the first one, and writes the flag again,
  // so a caller can loop until it reads false.
  EXPECT_EQ(context->Process(run, &stopped), 1u);
  EXPECT_FALSE(stopped) << "the queue ran empty";
  EXPECT_EQ(ran, "abc");
  // Resetting drops the registered reply, so that it cannot be taken for the answer to a later
  // call.
  context->Reset();
  EXPECT_FALSE(context->AwaitedReply(&key, &result));
  EXPECT_EQ(context->Release(), 0);
}

TEST_F(WispRemoteRecords, RecordsHoldInterfacesAndAUserWord) {
  auto* record = Wisp::NewObject<Wisp::RemoteClientObject>(nullptr, "test", 0u, nullptr);
  auto* first = Wisp::NewObject<Wisp::SharedObject>(nullptr, "test");
  auto* second = Wisp::NewObject<Wisp::SharedObject>(nullptr, "test");
  EXPECT_EQ(record->GetInterface(), nullptr);
  // SetInterface returns the reference count of the object it stored: the creator's reference plus
  // the holder's.
  EXPECT_EQ(record->SetInterface(first), 2);
  Wisp::SharedObject* got = record->GetInterface();
  EXPECT_EQ(got, first);
  EXPECT_EQ(first->GetRefCount(), 3) << "the getter's reference is the caller's";
  got->Release();
  EXPECT_EQ(record->SetInterface(second, 1), 2);
  // The second object now sits in both holders, so its count is 3: the creator's reference and one
  // for each holder.
  EXPECT_EQ(record->SetInterface(second), 3);
  EXPECT_EQ(first->GetRefCount(), 1) << "the object held before is let go";
  EXPECT_TRUE(record->ReleaseInterface(0));
  EXPECT_FALSE(record->ReleaseInterface(0)) << "an empty holder stays empty";
  // There are two holders, 0 and 1. Any index beyond them must leave the object's count alone,
  // which the 0 reports.
  EXPECT_EQ(record->SetInterface(first, 2), 0) << "no third holder";
  EXPECT_EQ(record->GetUserWord(), 0u);
  record->SetUserWord(0xFEEDu);
  EXPECT_EQ(record->GetUserWord(), 0xFEEDu);
  record->ClearUserWord();
  EXPECT_EQ(record->GetUserWord(), 0u);
  // What a client record does not do, and what it may leave undone.
  EXPECT_EQ(record->Invoke(nullptr, 0), 0x82044001u);
  EXPECT_EQ(record->MatchInterface("x", 1), 0x82044001u);
  EXPECT_EQ(record->Close(), 0x02040000u);
  record->OnDisconnected();
  EXPECT_EQ(record->Release(), 0);
  // Its count was 3; releasing holder 0 made it 2, and the end of the record released holder 1.
  EXPECT_EQ(second->GetRefCount(), 1) << "destruction releases what is still held";
  first->Release();
  second->Release();
}

// A local object that counts what the manager does to it.
class LocalObject : public Wisp::RemoteInterface {
 public:
  Result Invoke(const u8*, u32) override { return Wisp::kRemoteDone; }
  Result Close() override {
    ++u32_Closed;
    return Wisp::kRemoteDone;
  }
  // Keeps the bare pointer, without a reference, for comparison only.
  void OnAttached(Wisp::RemoteClientObject* record) override { p_Attached = record; }
  // Leaves p_Attached as it was, so the tests ask AttachedRecord() when they want to know whether
  // the object is attached now.
  void OnDetached() override { ++u32_Detached; }
  u32 u32_Closed = 0;
  u32 u32_Detached = 0;
  Wisp::RemoteClientObject* p_Attached = nullptr;
};

// An endpoint with a connection (or none) whose second interface may be
// refused.
class Endpoint : public Wisp::RemoteEndpoint {
 public:
  // The connection is kept without a reference and may be null; the test that passes it in must
  // keep it alive.
  Endpoint(Wisp::RemoteConnection* connection, Result second) : mp_Connection(connection), m_Second(second) {}
  ~Endpoint() override {
    mp_Own->Release();
    mp_SecondObject->Release();
  }
  Wisp::RemoteConnection* Connection() override { return mp_Connection; }
  Result GetInterface(Wisp::SharedObject** object) override {
    mp_Own->AddRef();
    *object = mp_Own;
    return Wisp::kRemoteDone;
  }
  Result QueryInterface(const Wisp::InterfaceId& id, Wisp::SharedObject** object) override {
    // Noted even when the request is refused, so the test can check which interface was asked for.
    m_Asked = id;
    *object = nullptr;
    if (Wisp::Failed(m_Second)) return m_Second;
    mp_SecondObject->AddRef();
    *object = mp_SecondObject;
    return Wisp::kRemoteDone;
  }
  void OnAttached(Wisp::RemoteClientObject* record) override { p_Announced = record; }

  // Each of the two objects starts with one reference, the endpoint's own. A count of 1 in the
  // tests therefore means that no record holds it any more.
  Wisp::SharedObject* mp_Own = Wisp::NewObject<Wisp::SharedObject>(nullptr, "test");
  Wisp::SharedObject* mp_SecondObject = Wisp::NewObject<Wisp::SharedObject>(nullptr, "test");
  Wisp::InterfaceId m_Asked{};
  Wisp::RemoteClientObject* p_Announced = nullptr;

 private:
  Wisp::RemoteConnection* mp_Connection;
  Result m_Second;
};

TEST_F(WispRemoteRecords, LocalObjectsAttachToEndpointsAndLeaveTheRegistry) {
  // Created outside the braces, so that the object can still be examined after the manager has
  // ended.
  auto* object = Wisp::NewObject<LocalObject>(nullptr, "test");
  auto* transport = Wisp::NewObject<SilentTransport>(nullptr, "test");
  {
    Wisp::RemoteObjectManager manager;
    auto* connection = Wisp::NewObject<Wisp::RemoteConnection>(nullptr, "test", &manager, transport);
    ASSERT_EQ(connection->Open(), Wisp::kRemoteDone);
    const u32 id = connection->Id();
    auto* endpoint = Wisp::NewObject<Endpoint>(nullptr, "test", connection, Wisp::kRemoteDone);
    // Has no connection, so attaching must fail before a record can be made for it; the next
    // endpoint has one but refuses the second interface.
    auto* bare = Wisp::NewObject<Endpoint>(nullptr, "test", nullptr, Wisp::kRemoteDone);
    auto* refusing = Wisp::NewObject<Endpoint>(nullptr, "test", connection, Wisp::kRemoteUnsupported);

    EXPECT_EQ(manager.AttachLocalObject(nullptr, endpoint), Wisp::kBadArgument);
    EXPECT_EQ(manager.AttachLocalObject(object, nullptr), Wisp::kBadArgument);
    EXPECT_EQ(manager.AttachLocalObject(object, bare), 0x82045001u) << "no connection";
    EXPECT_EQ(manager.AttachLocalObject(object, refusing), Wisp::kRemoteUnsupported);
    EXPECT_EQ(refusing->m_Asked, Wisp::kEndpointInterfaceId);
    // The endpoint had already handed out its first interface when the second was refused. The
    // count is back at 1, so that reference was not left behind.
    EXPECT_EQ(refusing->mp_Own->GetRefCount(), 1) << "the refused record let everything go";
    EXPECT_EQ(connection->GetRefCount(), 1);
    EXPECT_EQ(transport->u32_Disconnects, 0u) << "a failed attach leaves the connection alone";
    EXPECT_EQ(object->AttachedRecord(), nullptr);

    ASSERT_EQ(manager.AttachLocalObject(object, endpoint), Wisp::kRemoteDone);
    Wisp::RemoteClientObject* record = object->AttachedRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(endpoint->p_Announced, record);
    EXPECT_EQ(object->p_Attached, record);
    EXPECT_EQ(record->LocalObject(), object);
    EXPECT_EQ(record->ConnectionId(), id);
    EXPECT_EQ(record->Connection(), connection);
    // Holder 0 has the object from the endpoint's GetInterface, holder 1 the one from
    // QueryInterface. Each look adds a reference, which has to be released again.
    Wisp::SharedObject* held = record->GetInterface(0);
    EXPECT_EQ(held, endpoint->mp_Own);
    held->Release();
    held = record->GetInterface(1);
    EXPECT_EQ(held, endpoint->mp_SecondObject);
    held->Release();
    EXPECT_EQ(object->GetRefCount(), 2) << "the object list holds it";
    Wisp::RemoteClientObject* found = nullptr;
    ASSERT_EQ(manager.FindClientRecord(id, &found), Wisp::kRemoteDone);
    EXPECT_EQ(found, record);
    // A record that was found comes with a reference for the caller; keeping it would stop the
    // record from ending when the object is unregistered below.
    found->Release();
    EXPECT_EQ(manager.AttachLocalObject(object, endpoint), Wisp::kBadArgument) << "attached already";

    // Unregistering by the connection identifier closes the object.
    EXPECT_EQ(manager.UnregisterObject(id), Wisp::kRemoteDone);
    EXPECT_EQ(object->u32_Closed, 1u);
    EXPECT_EQ(object->u32_Detached, 1u);
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(object->AttachedRecord(), nullptr);
    EXPECT_EQ(transport->u32_Disconnects, 1u) << "the record disconnected its connection";
    EXPECT_EQ(connection->GetRefCount(), 1);
    EXPECT_EQ(endpoint->mp_Own->GetRefCount(), 1);
    // The record has left the registry together with the object, so neither finding nor
    // unregistering by the same identifier works a second time.
    EXPECT_EQ(manager.FindClientRecord(id, &found), Wisp::kBadArgument);
    EXPECT_EQ(manager.UnregisterObject(id), Wisp::kBadArgument);

    // Detaching leaves the object open; releasing detaches first.
    ASSERT_EQ(manager.AttachLocalObject(object, endpoint), Wisp::kRemoteDone);
    // A record that has nothing to do with the object. When a record is named, it must be the one
    // the object is attached to; without one, the current record is detached.
    auto* other = Wisp::NewObject<Wisp::RemoteClientObject>(nullptr, "test", 0u, nullptr);
    EXPECT_EQ(manager.DetachLocalObject(object, other), Wisp::kBadArgument) << "not the object's record";
    other->Release();
    EXPECT_EQ(manager.DetachLocalObject(object), Wisp::kRemoteDone);
    EXPECT_EQ(manager.DetachLocalObject(object), Wisp::kBadArgument);
    // Still 1, from the unregistering above: detaching does not close the object, but it does give
    // back the object list's reference.
    EXPECT_EQ(object->u32_Closed, 1u);
    EXPECT_EQ(object->GetRefCount(), 1);
    ASSERT_EQ(manager.AttachLocalObject(object, endpoint), Wisp::kRemoteDone);
    // ReleaseLocalObject also gives up a reference of the caller's, so one is added for it. The
    // count goes from 2 (test and list) to 3, then detaching and releasing bring it down to 1.
    object->AddRef();
    EXPECT_EQ(manager.ReleaseLocalObject(object), 1);
    EXPECT_EQ(manager.FindClientRecord(id, &found), Wisp::kBadArgument);

    // The manager's end closes and releases what is still attached.
    ASSERT_EQ(manager.AttachLocalObject(object, endpoint), Wisp::kRemoteDone);
    EXPECT_EQ(object->GetRefCount(), 2);
    // The test gives up its own references while the object is still attached. The record's
    // references must keep the interfaces and the connection usable until the manager ends at the
    // closing brace.
    endpoint->Release();
    bare->Release();
    refusing->Release();
    connection->Release();
  }
  // One close came from UnregisterObject and one from the end of the manager; detaching and
  // ReleaseLocalObject added none.
  EXPECT_EQ(object->u32_Closed, 2u);
  EXPECT_EQ(object->AttachedRecord(), nullptr);
  EXPECT_EQ(object->Release(), 0);
}

// --- Threads and two managers ---

// Remembers what it was called with; "fail" answers a failure.
class Echo : public Wisp::RemoteInterface {
 public:
  // Notes the call under the mutex, but copies the callback and runs it only after the mutex is
  // free. The callback makes a remote call and waits for its reply, and holding the mutex
  // meanwhile would block every other thread that reads or sets something here.
  Result Invoke(const u8* data, u32 size) override {
    const std::string call(reinterpret_cast<const char*>(data), size);
    std::function<Result()> callBack;
    {
      std::lock_guard<std::mutex> hold(m_Mutex);
      a_Calls.push_back(call);
      u32_Thread = sys::u32_CurrentThreadId();
      callBack = f_CallBack;
    }
    if (call == "call back" && callBack) return callBack();
    // A caller waiting for a reply gets kRemoteDone for the 1, while the failure reaches it
    // unchanged.
    return call == "fail" ? 0x82040057u : 0x00000001u;
  }
  // What "call back" does (on the object's thread).
  void SetCallBack(std::function<Result()> f) {
    std::lock_guard<std::mutex> hold(m_Mutex);
    f_CallBack = std::move(f);
  }
  // Call and Handle write their arguments down as text, for example "call 7 arg", so the pointers
  // must be zero-terminated strings and not null.
  Result Call(u32 function, void* argument) override {
    std::lock_guard<std::mutex> hold(m_Mutex);
    a_Calls.push_back("call " + std::to_string(function) + " " + static_cast<const char*>(argument));
    return 0;
  }
  Result Handle(void* target, u32 function, void* argument) override {
    std::lock_guard<std::mutex> hold(m_Mutex);
    a_Calls.push_back(std::string("handle ") + static_cast<const char*>(target) + " " + std::to_string(function) + " " +
                      static_cast<const char*>(argument));
    return 0;
  }
  // Returns a copy made under the mutex, because the library's threads may be adding calls while
  // the test compares.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(m_Mutex);
    return a_Calls;
  }
  std::atomic<u32> u32_Thread{0};

 private:
  std::function<Result()> f_CallBack;
  std::mutex m_Mutex;
  std::vector<std::string> a_Calls;
};

// The key of the first object a server made for a connection (0: none).
u32 FirstObjectKey(Wisp::RemoteObjectManager& server) {
  for (u32 k = 1; k < 16; ++k) {
    Wisp::RemoteServerObject* o = nullptr;
    if (!Wisp::Failed(server.FindObject(k, &o))) {
      // FindObject adds a reference for the caller. Only the key is wanted here, so it is given
      // back at once; kept, it would hold the object beyond its connection.
      o->Release();
      return k;
    }
  }
  return 0;
}

class WispRemoteManagers : public wisp_test::PipeFolderTest {
 protected:
  // Makes one object and factory for the server's side and one pair for the client's side. The
  // base class goes first, as it sets up the heap on which the objects are created.
  void SetUp() override {
    PipeFolderTest::SetUp();
    mp_Echo = Wisp::NewObject<Echo>(nullptr, "test");
    mp_Factory = Wisp::NewObject<Factory>(nullptr, "test", Wisp::kRemoteDone, mp_Echo);
    mp_ClientEcho = Wisp::NewObject<Echo>(nullptr, "test");
    mp_ClientFactory = Wisp::NewObject<Factory>(nullptr, "test", Wisp::kRemoteDone, mp_ClientEcho);
  }
  void TearDown() override {
    // Each factory goes before its object, since it points to the object without holding it. The
    // client-side object must reach 0 here, which shows that the managers of the finished test
    // gave back all their references to it.
    mp_Factory->Release();
    mp_Echo->Release();
    mp_ClientFactory->Release();
    EXPECT_EQ(mp_ClientEcho->Release(), 0);
    PipeFolderTest::TearDown();
  }

  // Server threads up, client thread registered; then the calls.
  void Exercise(Wisp::RemoteObjectManager& server, Wisp::RemoteObjectManager& client,
                const std::function<Result(const Wisp::InterfaceId&, Wisp::RemoteClientObject**)>& connect) {
    // The factory is in place before the threads start, so no request can arrive that finds the
    // list empty. From here on, the network thread pumps the server's connections and the object
    // thread runs the calls, while the test's own thread plays the client.
    server.Factories().Insert(mp_Factory);
    Wisp::RemoteObjectThread objects;
    Wisp::NetworkThread network;
    ASSERT_EQ(objects.Start(&server), 0u);
    ASSERT_EQ(network.Start(0, &server), 0u);
    const Wisp::InterfaceId id{{0xC0FFEE, 0, 0, 0}};
    Wisp::RemoteClientObject* remote = nullptr;
    // Connecting waits for a reply, and that needs the calling thread to be registered with the
    // client; until then the attempt is refused.
    EXPECT_EQ(connect(id, &remote), Wisp::kNotRegistered);
    ASSERT_EQ(client.RegisterThread(), Wisp::kRemoteDone);
    EXPECT_EQ(client.RegisterThread(), Wisp::kRemoteNothingToDo);
    EXPECT_EQ(client.RegisterThread(5), Wisp::kRemoteUnsupported);

    client.Factories().Insert(mp_ClientFactory);
    const Wisp::InterfaceId unknown{{0xBAD, 0, 0, 0}};
    // The server's factory declines this identifier, and the answer that comes over the wire is
    // the one an empty factory list gives.
    EXPECT_EQ(connect(unknown, &remote), 0x8205501Du);
    ASSERT_EQ(connect(id, &remote), Wisp::kRemoteDone);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(client.CallObject(remote, "hello", 5), Wisp::kRemoteDone);
    EXPECT_EQ(mp_Echo->u32_Thread.load(), objects.GetId()) << "calls run on the object's thread";
    EXPECT_EQ(client.CallObject(remote, "fail", 4), 0x82040057u);
    EXPECT_EQ(client.CallObjectNoReply(remote, "quiet", 5), Wisp::kRemoteDone);
    // Nothing tells the client when a call without a reply has run, so the test polls for the
    // third entry, for at most about 5 s.
    for (int i = 0; i < 500 && mp_Echo->Calls().size() < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(mp_Echo->Calls(), (std::vector<std::string>{"hello", "fail", "quiet"}));

    // The server calls the client's object; the client runs it on the
    // thread that connected, when that thread waits. Without a reply the
    // call is only sent; with one, a thread of the server's waits for it.
    const u32 key = FirstObjectKey(server);
    ASSERT_NE(key, 0u);
    EXPECT_FALSE(server.IsObjectDisconnected(key));
    EXPECT_EQ(server.CallClient(key, "note", 4, false), Wisp::kRemoteDone);
    EXPECT_EQ(server.CallClient(key + 100, "lost", 4, false), Wisp::kBadArgument);
    // This thread is registered with the client's manager, not with the server's. Waiting for a
    // reply takes a registration with the manager that makes the call.
    EXPECT_EQ(server.CallClient(key, "ping", 4, true), Wisp::kNotRegistered) << "not a thread of the server's";
    std::atomic<bool> done{false};
    Result answers[2] = {};
    // The calls with replies need a second thread: it waits on the server's side, while this one
    // has to stay free to run them on the client's side. The flag is set last, after the thread
    // has left the server again.
    std::thread caller([&] {
      server.RegisterThread();
      answers[0] = server.CallClient(key, "ping", 4, true);
      answers[1] = server.CallClient(key, "fail", 4, true);
      server.UnregisterThread();
      done = true;
    });
    // Runs the client's side until the other thread is finished, for at most about 10 s. Pumping
    // reads the messages, and waiting on this thread runs the calls they carry. Without this loop
    // the server's calls would go unanswered until they time out.
    for (int i = 0; i < 1000 && !done.load(); ++i) {
      client.PumpAll();
      client.WaitOnThisThread(10);
    }
    caller.join();
    EXPECT_EQ(answers[0], Wisp::kRemoteDone);
    EXPECT_EQ(answers[1], 0x82040057u) << "the client object's failure comes back";
    // "note" was sent without a reply before the loop and lay waiting until this thread ran it,
    // ahead of the other two.
    EXPECT_EQ(mp_ClientEcho->Calls(), (std::vector<std::string>{"note", "ping", "fail"}));
    EXPECT_EQ(mp_ClientEcho->u32_Thread.load(), sys::u32_CurrentThreadId());

    // A call to the server that calls the client back and waits: the client,
    // waiting for its own reply, runs the inner call meanwhile.
    mp_Echo->SetCallBack([&] { return server.CallClient(key, "inner", 5, true); });
    EXPECT_EQ(client.CallObject(remote, "call back", 9), Wisp::kRemoteDone);
    EXPECT_EQ(mp_ClientEcho->Calls().back(), "inner");
    // The callback refers to locals of this method, and the echo outlives them.
    mp_Echo->SetCallBack(nullptr);

    remote->Release();
    client.Stop();
    // The server learns of the closed connection on its network thread, some time after the client
    // has stopped, so this polls for at most about 5 s.
    for (int i = 0; i < 500 && !server.IsObjectDisconnected(key); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(server.IsObjectDisconnected(key)) << "the server drops the object of a closed connection";
    EXPECT_EQ(client.UnregisterThread(), Wisp::kRemoteDone);
    // Both threads work on the server, so they end before it is stopped.
    network.Stop();
    objects.Stop();
    server.Stop();
  }

  Echo* mp_Echo = nullptr;
  Factory* mp_Factory = nullptr;
  Echo* mp_ClientEcho = nullptr;  // the client-side object, for calls from the server
  Factory* mp_ClientFactory = nullptr;
};

TEST_F(WispRemoteManagers, CallsOverLoopbackTcp) {
  Wisp::RemoteObjectManager server, client;
  // With port 0 the system picks a free port, so test runs do not collide; ListenerPort() then
  // tells which one the client has to use.
  ASSERT_EQ(server.StartSocketServer(0), Wisp::kRemoteDone);
  EXPECT_EQ(server.StartSocketServer(0), 0x82045000u);
  const u16 port = server.ListenerPort();
  ASSERT_NE(port, 0);
  Exercise(server, client, [&](const Wisp::InterfaceId& id, Wisp::RemoteClientObject** o) {
    return client.ConnectSocket("127.0.0.1", port, id, o);
  });
}

TEST_F(WispRemoteManagers, CallsOverPipes) {
  Wisp::RemoteObjectManager server, client;
  ASSERT_EQ(server.StartPipeServer("\\\\.\\pipe\\pcPipeNum"), Wisp::kRemoteDone);
  Exercise(server, client, [&](const Wisp::InterfaceId& id, Wisp::RemoteClientObject** o) {
    // The client leaves out the PipeNum ending that the server's name has, and reaches it all the
    // same.
    return client.ConnectPipe("\\\\.\\pipe\\pc", id, o);
  });
}

// Little-endian words, as the remote-object messages carry them.
std::string WireWords(std::initializer_list<u32> words) {
  std::string s;
  for (u32 w : words) {
    u8 b[4];
    Wisp::WriteWord(b, w);
    s.append(reinterpret_cast<const char*>(b), 4);
  }
  return s;
}

// A user message of the channel carrying `payload`.
std::string UserMessage(const std::string& payload) {
  // Eight bytes go in front of the payload, the tag and the length. The "hello" call below has 8 +
  // 5 = 13 bytes of payload and so makes a message of 21.
  return WireWords({Wisp::Tag::kUser, static_cast<u32>(payload.size())}) + payload;
}

// On the in-memory transport the server reads exactly what the peer fed:
// a connect request and a call with a reply give the same answers, byte
// for byte, on every run; the end of the stream drops the peer's object.
TEST_F(WispRemoteManagers, AServerOnTheMemoryTransportAnswersTheSameBytesTheSameWay) {
  // Two messages back to back. The first asks for an object, with the 16 bytes of the identifier
  // behind its own tag and length; the second calls that object and wants a reply. Feeding them
  // together shows that the server separates them by their lengths.
  const std::string peerBytes = UserMessage(WireWords({Wisp::Tag::kConnectRequest, 16, 0xC0FFEE, 0, 0, 0})) +
                                UserMessage(WireWords({Wisp::kCallWithReply, 5}) + "hello");
  const std::string done = UserMessage(WireWords({Wisp::Tag::kReply, 4, Wisp::kRemoteDone}));
  const std::string answers = done + done;  // the connection's, the call's
  // Each run has a new server and listener, so equal answers do not depend on anything left over
  // from the run before.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Wisp::RemoteObjectManager server;
    server.Factories().Insert(mp_Factory);
    auto* listener = Wisp::NewObject<Wisp::MemoryServerTransport>(nullptr, "test");
    ASSERT_EQ(server.StartServer(listener, nullptr, 0), Wisp::kRemoteDone);
    EXPECT_EQ(server.StartServer(Wisp::NewObject<Wisp::MemoryServerTransport>(nullptr, "test"), nullptr, 0),
              Wisp::kRemoteAlreadyStarted);
    // No library thread runs in this test. This thread pumps the connection and runs the calls
    // too, which makes the order of the steps, and so the bytes sent, the same each time.
    ASSERT_EQ(server.RegisterThread(), Wisp::kRemoteDone);  // the objects' thread

    Wisp::MemoryChannel* peer = listener->Connect();
    ASSERT_NE(peer, nullptr);
    peer->Feed(reinterpret_cast<const u8*>(peerBytes.data()), peerBytes.size());
    // Pumping must come first: it reads both messages, creates the object and queues the call.
    // RunQueuedCalls then runs the call, which produces the second answer.
    server.PumpAll();
    server.RunQueuedCalls();
    EXPECT_EQ(std::string(peer->Sent().begin(), peer->Sent().end()), answers);
    const u32 key = FirstObjectKey(server);
    ASSERT_NE(key, 0u);
    EXPECT_FALSE(server.IsObjectDisconnected(key));

    peer->Shut();
    server.PumpAll();  // reads the end: the channel goes, and its object
    EXPECT_TRUE(server.IsObjectDisconnected(key));
    // Starts at 1 so that the 0 below can only come from the call.
    u32 channels = 1;
    EXPECT_EQ(listener->GetConnectionCount(&channels), Wisp::kSocketServerDone);
    EXPECT_EQ(channels, 0u);
    EXPECT_EQ(server.UnregisterThread(), Wisp::kRemoteDone);
    server.Stop();
  }
  EXPECT_EQ(mp_Echo->Calls(), (std::vector<std::string>{"hello", "hello"}));
}

// Declines every request, after trying a call with a reply from inside the
// server's pump.
class CallingFactory : public Wisp::RemoteFactory {
 public:
  // Keeps the manager without owning it. The key must belong to an object with a live connection,
  // or the call would be refused for another reason than the one under test.
  CallingFactory(Wisp::RemoteObjectManager* manager, u32 key) : mp_Manager(manager), mu32_Key(key) {}
  Result CreateB(const Wisp::InterfaceId&, Wisp::RemoteInterface**, void*) override {
    m_Answer = mp_Manager->CallClient(mu32_Key, "x", 1, true);
    return Wisp::kNoFactory;
  }
  // Written by the network thread, on which the factory runs, and read by the test's thread.
  std::atomic<Result> m_Answer{0};

 private:
  Wisp::RemoteObjectManager* mp_Manager;
  u32 mu32_Key;
};

TEST_F(WispRemoteManagers, AServerWaitEndsOnTimeOutOnAClosedConnectionAndNeverInsideAPump) {
  Wisp::RemoteObjectManager server, client;
  ASSERT_EQ(server.StartSocketServer(0), Wisp::kRemoteDone);
  server.Factories().Insert(mp_Factory);
  Wisp::NetworkThread network;
  ASSERT_EQ(network.Start(0, &server), 0u);
  // One thread is registered with both managers, so it can connect as the client and then wait as
  // the server.
  ASSERT_EQ(server.RegisterThread(), Wisp::kRemoteDone);
  ASSERT_EQ(client.RegisterThread(), Wisp::kRemoteDone);
  const Wisp::InterfaceId id{{0xC0FFEE, 0, 0, 0}};
  Wisp::RemoteClientObject* remote = nullptr;
  ASSERT_EQ(client.ConnectSocket("127.0.0.1", server.ListenerPort(), id, &remote), Wisp::kRemoteDone);
  const u32 key = FirstObjectKey(server);
  ASSERT_NE(key, 0u);

  // The client never runs the call: the 60 s wait passes on a fast clock.
  Wisp::RemoteConnection::SetTickSource(&FastTicks);
  // The thread that should run this call for the client is the one waiting here for the reply, so
  // none can come. The fast clock moves one second with each reading and lets the 60 s pass
  // quickly.
  EXPECT_EQ(server.CallClient(key, "late", 4, true), 0x82045004u);
  Wisp::RemoteConnection::SetTickSource(nullptr);

  // A factory runs inside the pump of the network thread: no wait there.
  auto* calling = Wisp::NewObject<CallingFactory>(nullptr, "test", &server, key);
  // With the first factory gone, only the declining one is asked. The client sees an ordinary
  // refusal, and the answer to the call made inside the pump is checked separately.
  server.Factories().Remove(mp_Factory);
  server.Factories().Insert(calling);
  Wisp::RemoteClientObject* second = nullptr;
  EXPECT_EQ(client.ConnectSocket("127.0.0.1", server.ListenerPort(), id, &second), 0x8205501Du);
  EXPECT_EQ(calling->m_Answer.load(), 0x82044001u);
  // Gives up only the test's reference; the server's factory list still holds its own.
  calling->Release();

  // A connection that closes ends the wait at once.
  std::atomic<Result> answer{0};
  std::thread waiter([&] {
    server.RegisterThread();
    answer = server.CallClient(key, "gone", 4, true);
    server.UnregisterThread();
  });
  // Gives the waiter time to send its call and start waiting, so that the release below closes the
  // connection in the middle of the wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto closed = std::chrono::steady_clock::now();
  remote->Release();
  waiter.join();
  // Differs from the time-out's 0x82045004, so the wait ended because of the closed connection.
  // The 10 s limit below is far under the 60 s a time-out on the normal clock would take.
  EXPECT_EQ(answer.load(), 0x82045020u);
  EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(10));
  network.Stop();
  client.UnregisterThread();
  server.UnregisterThread();
}

TEST_F(WispRemoteManagers, ServerStartsWithItsNetworkThread) {
  Wisp::RemoteObjectManager server, client;
  ASSERT_EQ(server.Start(true, 0), Wisp::kRemoteDone);
  EXPECT_EQ(server.Start(true, 0), 0x82045000u);
  ASSERT_EQ(client.RegisterThread(), Wisp::kRemoteDone);
  // Nobody pumps the server but its own thread; no factory answers.
  Wisp::RemoteClientObject* remote = nullptr;
  const Wisp::InterfaceId id{{1, 2, 3, 4}};
  EXPECT_EQ(client.ConnectPipe(Wisp::RemoteObjectManager::kPipeName, id, &remote), 0x8205501Du);
  // A refused connect leaves the output as it was, so there is nothing to release.
  EXPECT_EQ(remote, nullptr);
  server.Stop();
  EXPECT_EQ(server.Start(false, 0), Wisp::kRemoteDone) << "a stopped server starts again";
  client.UnregisterThread();
}

TEST_F(WispRemoteManagers, LocalStubsAreInvokedAndUnregistered) {
  Wisp::RemoteObjectManager manager;
  EXPECT_EQ(manager.CreateLocalStub(100, nullptr), Wisp::kBadArgument);
  ASSERT_EQ(manager.CreateLocalStub(100, mp_Echo), Wisp::kRemoteDone);
  EXPECT_EQ(manager.CreateLocalStub(100, mp_Echo), Wisp::kBadArgument) << "the key is taken";
  // The stub holds a reference of its own, which it gives back when the key is unregistered; the
  // refused second attempt added none.
  EXPECT_EQ(mp_Echo->GetRefCount(), 2);
  char argument[] = "arg";
  char target[] = "target";
  // A local object gets the pointers just as they are passed, without a message in between, so the
  // echo can read them as strings.
  EXPECT_EQ(manager.InvokeServerObject(100, 7, argument), Wisp::kRemoteDone);
  EXPECT_EQ(manager.InvokeObjectHandler(100, target, 8, argument), Wisp::kRemoteDone);
  EXPECT_EQ(manager.InvokeServerObject(101, 7, argument), Wisp::kBadArgument);
  EXPECT_EQ(manager.InvokeObjectHandler(101, target, 8, argument), Wisp::kBadArgument);
  EXPECT_EQ(mp_Echo->Calls(), (std::vector<std::string>{"call 7 arg", "handle target 8 arg"}));
  EXPECT_TRUE(manager.IsObjectDisconnected(100)) << "a local object has no connection";
  // A key without an object counts as disconnected as well. True therefore does not tell whether
  // the object exists.
  EXPECT_TRUE(manager.IsObjectDisconnected(101));
  MessageBuffer* m = MessageBuffer::Create(4);
  EXPECT_EQ(manager.SendThroughListener(nullptr, m), Wisp::kNotRegistered) << "no listener";
  // A refused send leaves the buffer with the caller, who still has to release it.
  m->Release();
  EXPECT_EQ(manager.CallClient(100, "x", 1, false), Wisp::kBadArgument) << "nobody to call";
  EXPECT_EQ(manager.UnregisterObject(100), Wisp::kRemoteDone);
  EXPECT_EQ(mp_Echo->GetRefCount(), 1);
  EXPECT_EQ(manager.UnregisterObject(100), Wisp::kBadArgument);
}

TEST_F(WispRemoteManagers, ThreadsStartOnceAndStopQuietly) {
  Wisp::RemoteObjectManager manager;
  Wisp::RemoteObjectThread objects;
  Wisp::NetworkThread network;
  // Stopping a thread that was not started does nothing, so cleaning up needs no check beforehand.
  objects.Stop();
  network.Stop();
  // The refused start leaves the thread object unused, and the next start with a manager works.
  EXPECT_EQ(objects.Start(nullptr), Wisp::kInvalidArg);
  ASSERT_EQ(objects.Start(&manager), 0u);
  {
    // The thread list is read under the manager's lock. The braces end the lock right after the
    // look-up, so that it does not hold up threads that need it. The check comes directly after
    // Start, which must therefore not return before the thread is registered.
    Wisp::LockScope hold(&manager.GetLock());
    EXPECT_TRUE(manager.HasThread(objects.GetId()));
  }
  // A second start while the thread runs is refused and leaves the running thread alone.
  EXPECT_EQ(objects.Start(&manager), 0x80005000u);
  ASSERT_EQ(network.Start(0, &manager), 0u);
  EXPECT_EQ(network.Start(0, &manager), 0x80005000u);
  EXPECT_STREQ(objects.GetName(), "RemoteObjectThread");
  EXPECT_STREQ(network.GetName(), "NetworkThread");
  EXPECT_EQ(objects.GetStackSize(), 204800u);
  const auto before = std::chrono::steady_clock::now();
  objects.Stop();
  network.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900))
      << "a stop wakes the 1000 ms wait";
  {
    Wisp::LockScope hold(&manager.GetLock());
    // By the time Stop returns, the thread has also left the manager's list, so nothing more is
    // queued for a thread that is gone.
    EXPECT_FALSE(manager.HasThread(objects.GetId()));
  }
  ASSERT_EQ(objects.Start(&manager), 0u) << "a stopped thread starts again";
  objects.Stop();
}

}  // namespace
