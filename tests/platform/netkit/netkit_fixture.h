// Stations for the kit's tests: a facade with one program class ("Probe",
// methods "Hit" and "Fail") whose served calls, operations and log lines are
// recorded; and little-endian byte builders for frames written by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/netkit/netkit.h"
#include "platform/netkit/netkit_transport.h"

namespace kittest {

using netkit::Handle;

// One record for each call the dispatch accepts; value is the u32 at the head of the call's data.
struct Served {
  Handle server = 0;  // the station that served the call
  Handle caller = 0;
  Handle object = 0;
  u32 value = 0;
};

// The callbacks run on kit threads while the test reads, so served, ops and logs are touched only
// under the mutex. They capture this, so a Node has to stay where it was built.
class Node {
 public:
  explicit Node(netkit::Settings settings, bool extraMethod = false) {
    netkit::ClassDecl probe;
    probe.name = "Probe";
    probe.datasets = {"state"};
    probe.methods = {"Hit", "Fail"};
    // Gives this station's Probe a method the other stations do not declare.
    if (extraMethod) probe.methods.push_back("Extra");
    probe.dispatch = [this](netkit::ServedCall& call) -> netkit::Result {
      const u32 value = call.u32_Read();
      // Checked after the read, because it is the read that fails when the call holds too little
      // data. Such a call is answered with an error and not recorded, and the same goes for Fail
      // below.
      if (call.b_Failed()) return netkit::kBadArgument;
      if (call.u32_Method() == kit->u32_MethodId("Probe::Fail")) return netkit::kBadArgument;
      std::lock_guard<std::mutex> lock(mutex);
      served.push_back(Served{kit->LocalStation(), call.CallingStation(), call.Object(), value});
      return netkit::kCallSuccess;
    };
    // Copies probe, so its methods and dispatch must be complete by now.
    settings.declarationSets = {netkit::DeclarationSet{{probe}}};
    // Installed before the facade is built, so that lines logged during its construction are kept
    // too.
    settings.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      logs.push_back(line);
    };
    kit = std::make_unique<netkit::Facade>(std::move(settings));
    kit->SetOperationCallback([this](const netkit::Operation& op) {
      std::lock_guard<std::mutex> lock(mutex);
      ops.push_back(op);
    });
  }

  // Ignores the phase, so it is true from the first matching report on. The list is not cleared
  // here, so old operations still count.
  bool HasOp(u32 type, Handle object) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& op : ops)
      if (op.type == type && op.object == object) return true;
    return false;
  }
  bool HasLog(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& line : logs)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  // Each record is handed out once; a caller that polls has to add up what it gets.
  std::vector<Served> TakeServed() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Served> out;
    out.swap(served);
    return out;
  }
  // Sends Probe::Hit(value) on the object with the given flags and target.
  bool Call(Handle object, u32 flags, Handle target, u32 value, const char* method = "Probe::Hit") {
    netkit::RMCContext context;
    context.SetFlag(flags);
    context.SetTargetStation(target);
    netkit::RMCCall call;
    if (!kit->b_StartCall(&call, &context, object, kit->u32_MethodId(method))) return false;
    call.WriteU32(value);
    if (!kit->b_SendCall(&call)) return false;
    // Nothing waits here: the context must already be done when b_SendCall returns. To see that a
    // station served the call, look in its served list.
    return context.b_IsDone() && context.GetResult() == netkit::kCallSuccess;
  }
  bool Leave(u32 timeoutMs = 5000) {
    netkit::RMCContext context;
    kit->Terminate(&context);
    // Blocks until the leaving ends. False means either a timeout or a result other than kOk.
    return context.b_Wait(timeoutMs) && context.GetResult() == netkit::kOk;
  }

  std::unique_ptr<netkit::Facade> kit;
  std::mutex mutex;
  std::vector<Served> served;
  std::vector<netkit::Operation> ops;
  std::vector<std::string> logs;
};

// Bytes written field by field, little-endian.
struct Bytes {
  std::vector<u8> b;
  Bytes& U8(u32 v) {
    b.push_back(static_cast<u8>(v));
    return *this;
  }
  // U8 keeps the low 8 bits, so the wider writers only shift: U32(0x11223344) appends 44 33 22 11.
  Bytes& U16(u32 v) { return U8(v).U8(v >> 8); }
  Bytes& U32(u32 v) { return U16(v).U16(v >> 16); }
  Bytes& U64(u64 v) { return U32(static_cast<u32>(v)).U32(static_cast<u32>(v >> 32)); }
  // One length byte and no terminator, so the text may hold at most 255 bytes.
  Bytes& Text(const std::string& t) {
    U8(static_cast<u32>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
    return *this;
  }
};

// A peer that speaks the wire by hand.
struct Rogue {
  explicit Rogue(netkit::MemoryNetwork& net) : transport(net.NewTransport()) {
    // Port 0 is replaced by the bound one in address, which tests look for in the host's log.
    // EXPECT is used because ASSERT cannot return from a constructor.
    EXPECT_TRUE(transport->b_Open(netkit::Address{netkit::kLoopbackHost, 0}, &address));
  }
  void Send(const Bytes& bytes, u8 channel = 0) { transport->b_Send(peer, channel, bytes.b.data(), bytes.b.size()); }
  // Connects and (when digest is given) joins; received frames are kept.
  void Join(netkit::MemoryNetwork& net, const netkit::Address& host, u32 digest) {
    peer = transport->Connect(host);
    // The in-memory network moves only when stepped, so each turn advances it and then collects
    // the events.
    for (int i = 0; i < 50 && !connected; ++i) {
      net.Step(1);
      Drain();
    }
    Send(Bytes().U8(1).U8(1).U32(1).U32(7).U32(digest).Text("[user:rogue]"));
    // Gives up after 50 steps with station still 0, which the caller must check.
    for (int i = 0; i < 50 && station == 0; ++i) {
      net.Step(1);
      Drain();
    }
  }
  void Drain() {
    netkit::TransportEvent ev;
    while (transport->b_Poll(&ev)) {
      if (ev.kind == netkit::TransportEvent::Kind::Connected) connected = true;
      if (ev.kind == netkit::TransportEvent::Kind::Disconnected) dropped = true;
      // The accept frame is read up to byte 5, so anything shorter than 6 bytes is skipped before
      // indexing.
      if (ev.kind != netkit::TransportEvent::Kind::Received || ev.data.size() < 6) continue;
      // Accept: version, type 2, u32 station.
      if (ev.data[1] == 2) station = ev.data[2] | (ev.data[3] << 8) | (ev.data[4] << 16) | (static_cast<u32>(ev.data[5]) << 24);
      if (ev.data[1] == 9) ++relays;
    }
  }
  std::unique_ptr<netkit::Transport> transport;
  netkit::Address address;
  netkit::PeerId peer = netkit::kNoPeer;
  bool connected = false;
  bool dropped = false;
  u32 station = 0;
  u32 relays = 0;
};

}  // namespace kittest
