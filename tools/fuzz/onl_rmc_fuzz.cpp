// libFuzzer target: the served calls of the session world object and of the
// replicated object. The first byte picks the method (the world's nine, then
// the replicated object's five), the second says who the caller is (bit 0: a
// station of the session; for the replicated object bit 1: the caller is the
// object's master, bit 2: this station is, bit 3: the caller holds a
// duplica); the rest are the call's fields as a peer sent them. Whatever is
// accepted becomes at most one queued event, a refused call none and leaves
// the object's pending action as it was, and a migration goes only to the
// calling station.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "online/onl_events.h"
#include "online/onl_replicated.h"
#include "online/onl_world.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  constexpr u32 kWorld = Quazal::_DOC_NetZWorld::kMethodCount;
  const u32 method = data[0] % (kWorld + Quazal::_DOC_ReplicatedOBJ::kMethodCount);
  const bool station = (data[1] & 1) != 0;
  const netkit::Handle caller = station ? netkit::MakeHandle(1, 2) : 0;
  const std::vector<u8> fields(data + 2, data + size);
  netkit::Result result;
  if (method < kWorld) {
    netkit::ServedCall call(netkit::MakeHandle(3, 1), method + 1, caller, fields);
    result = ONL_ServeWorldMethod(method, call, station);
  } else {
    static ReplicatedOBJ object(nullptr, netkit::MakeHandle(5, 1));
    const u32 index = method - kWorld;
    netkit::ServedCall call(object.Handle(), index + 1, caller, fields);
    ONL_tt_CallerView view;
    view.caller = caller;
    view.master = (data[1] & 2) != 0 ? caller : netkit::MakeHandle(1, 9);
    view.b_LocalIsMaster = (data[1] & 4) != 0;
    view.b_CallerInSession = station;
    view.b_CallerHoldsDuplica = (data[1] & 8) != 0;
    netkit::Handle migrateTo = 0;
    const u16 pendingMdf = object.m_uiPendingActionMdfId, pendingAction = object.m_uiPendingAction;
    const i32 pendingFlags = object.m_iPendingActionFlags;
    result = ONL_ServeReplicatedMethod(&object, index, call, view, &migrateTo);
    if (migrateTo != 0 && (migrateTo != caller || result != netkit::kCallSuccess)) __builtin_trap();
    if (result != netkit::kCallSuccess && (object.m_uiPendingActionMdfId != pendingMdf ||
                                           object.m_uiPendingAction != pendingAction ||
                                           object.m_iPendingActionFlags != pendingFlags))
      __builtin_trap();
  }
  const u32 queued = ONL_go_EventQueue.u32_Count();
  if (queued > 1 || (result != netkit::kCallSuccess && queued != 0)) __builtin_trap();
  ONL_go_EventQueue.Clear();
  return 0;
}
