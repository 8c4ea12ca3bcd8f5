// Replicated script variables with the kit's threads running: a peer's
// thread keeps changing a variable element of an object it masters while
// the main thread runs the layer's frames and refreshes the duplica's
// variable from the received dataset.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "online/onl_replicated.h"
#include "online/onl_session.h"
#include "online/onl_vars.h"
#include "platform/netkit/netkit.h"
#include "platform/netkit/netkit_transport.h"
#include "threads_support.h"

namespace {

using onlthreads::JoinedPeer;
using onlthreads::Threaded;

using Clock = std::chrono::steady_clock;

// Packs v as four bytes, lowest first: 200 becomes C8 00 00 00 and 258 becomes 02 01 00 00.
Quazal::_Type_NetZZemAIVar Value(i32 v) {
  Quazal::_Type_NetZZemAIVar e;
  e.m_uiWireByteSize = 4;
  e.m_Buffer = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16), static_cast<u8>(v >> 24)};
  return e;
}

TEST(OnlineThreads, VariablesRefreshWhileTheKitReceives) {
  netkit::MemoryNetwork net(netkit::MemoryNetwork::ClockKind::Real);
  ONL_gst_Settings = ONL_tt_Settings{};
  ONL_KitSettings() = Threaded(net);
  ASSERT_EQ(ONL_b_CreateSession("Arena"), 1u);
  std::unique_ptr<netkit::Facade> peer = JoinedPeer(net);
  ASSERT_NE(peer, nullptr);

  const netkit::Handle h = peer->CreateObject(peer->u32_ClassId("ReplicatedOBJ"), -1);
  peer->Lock();
  // Element 0 must exist before the master thread replaces it. It is added under the peer's lock
  // and before publishing.
  peer->p_DatasetAs<ONL_tt_VarDataset>(h, Quazal::_DOC_ReplicatedOBJ::kStdVars)->Vector().Append(Value(0));
  peer->Unlock();
  ASSERT_TRUE(peer->b_Publish(h));

  ReplicatedOBJ* replica = nullptr;
  // Finding the replica may take 5 s. The refresh loop below reuses this deadline plus 5 s, so
  // both together end about 10 s from here.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  while (replica == nullptr && Clock::now() < deadline) {
    ONL_OneFrame();
    replica = ReplicatedOBJ::po_Find(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_NE(replica, nullptr);
  // Starts at a value the peer does not send (it sends 0 to 200), so reaching 200 proves that a
  // refresh wrote here. The descriptor holds this local's address, so the variable must outlive
  // the refreshes.
  i32 variable = -1;
  ONL_tt_ScriptVar var;
  var.pu8_Address = reinterpret_cast<u8*>(&variable);
  var.u32_Type = ONL_kVarTypeInteger;
  var.u32_Size = 4;
  replica->m_aVarDescriptors[0] = {ONL_VarDescriptorOf(var)};

  constexpr i32 kLast = 200;
  std::thread master([&] {
    for (i32 i = 1; i <= kLast; ++i) {
      // The new value and its change mark are set under one lock, which is released before the
      // update is sent.
      peer->Lock();
      peer->p_DatasetAs<ONL_tt_VarDataset>(h, Quazal::_DOC_ReplicatedOBJ::kStdVars)->Vector().Replace(0, Value(i));
      peer->b_MarkChanged(h, Quazal::_DOC_ReplicatedOBJ::kStdVars);
      peer->Unlock();
      peer->b_Update(h, peer->i64_SessionTime());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // Values in between may be skipped; only the last one has to arrive. No ASSERT may stand between
  // starting the thread and the join, since an early return would destroy a joinable std::thread
  // and end the process.
  while (variable != kLast && Clock::now() < deadline + std::chrono::seconds(5)) {
    ONL_OneFrame();
    replica->RefreshVars();
  }
  master.join();
  EXPECT_EQ(variable, kLast);
  EXPECT_EQ(replica->m_bVarsReady, 1);

  netkit::RMCContext bye;
  peer->Terminate(&bye);
  ASSERT_TRUE(bye.b_Wait(3000));
  peer.reset();
  ONL_Shutdown();
  ONL_KitSettings() = netkit::Settings{};
}

}  // namespace
