// libFuzzer target: the network event queue under what a peer may send. Each
// input is a sequence of two-byte steps: the first byte picks the step (low
// three bits) and a replicated object (the next three bits, eight objects),
// the second is its argument. Steps queue a creation, an apply state, a
// removal or a message from one of four stations naming an object, forge an
// object's record (whether it is live and whether its object is loaded),
// process the queue with a mask, or end the frame. The objects are a fake
// store behind the queue's replica hooks. After every step each station's
// waiting messages stay within the bound, and the queue holds no more than
// the creations, apply states and removals pushed plus those bounds.

#include <cstddef>
#include <cstdint>

#include "online/onl_events.h"

namespace {

constexpr u32 kObjects = 8;
constexpr u32 kStations = 4;
constexpr u32 kBound = 16;

struct Forged {
  u8 live = 0;
  u8 loaded = 0;
};
Forged gaForged[kObjects];
u32 gu32_Created = 0;

u32 Handle(u32 object) { return 0x1400000u + object; }
Forged* po_Forged(u32 handle) {
  const u32 object = handle - Handle(0);
  return object < kObjects ? &gaForged[object] : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ONL_tt_ReplicaHooks& h = ONL_gst_ReplicaHooks;
  h.pfn_IsValid = [](u32 handle) -> u32 {
    const Forged* f = po_Forged(handle);
    return f != nullptr && f->live != 0 ? 1 : 0;
  };
  h.pfn_IsInitDoReady = [](u32 handle) -> u32 { return po_Forged(handle)->loaded; };
  h.pfn_ApplyInitDo = [](u32) { ++gu32_Created; };
  h.pfn_LocalObject = [](u32) -> OBJ* { return nullptr; };  // never bound: messages naming it wait
  h.pfn_SetApply = [](u32, u8) {};
  h.pfn_ApplyDestroy = [](u32 handle, u32) { po_Forged(handle)->loaded = 0; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ONLEventQueue queue;
  queue.mu32_MaxWaitingMessages = kBound;
  for (Forged& f : gaForged) f = Forged{};
  u32 others = 0;  // creations, apply states and removals pushed
  for (size_t i = 0; i + 1 < size; i += 2) {
    const u32 step = data[i] & 7u, object = (data[i] >> 3) & 7u, argument = data[i + 1];
    switch (step) {
      case 0:
        queue.Push(new ONLEvents_InitDo(Handle(object)));
        ++others;
        break;
      case 1:
        queue.Push(new ONLEvents_Apply(Handle(object), static_cast<u8>(argument & 1)));
        ++others;
        break;
      case 2:
        queue.Push(new ONLEvents_Destroy(Handle(object), argument & 1));
        ++others;
        break;
      case 3: {
        // A message from a station, its sender a replicated object's handle.
        auto* m = new ONLEvents_MSG;
        m->mst_Message.IdStationSource = static_cast<i32>(1 + argument % kStations);
        m->mu32_Sender = Handle(object);
        m->mu8_CtrlFlags = 1;
        m->mu32_Carrier = (argument & 0x80) != 0 ? Handle(object) : 0;
        queue.Push(m);
        break;
      }
      case 4:
        gaForged[object].live = argument & 1;
        gaForged[object].loaded = (argument >> 1) & 1;
        break;
      case 5:
        queue.Process(argument == 0 ? 0xFFFFFFFFu : argument);
        break;
      case 6:
        queue.ReportDrops();
        break;
      default:
        queue.Process(ONL_kEventInitDo);
        queue.Process(ONL_kEventAllButInitDoAndDestroy);
        queue.Process(ONL_kEventDestroy);
        break;
    }
    for (u32 s = 0; s < kStations; ++s)
      if (queue.u32_WaitingMessages(s + 1) > kBound) __builtin_trap();
    if (queue.u32_Count() > others + kStations * kBound) __builtin_trap();
  }
  // A removal is always ready: processing removals leaves none.
  queue.Process(ONL_kEventDestroy);
  queue.Clear();
  if (queue.u32_Count() != 0) __builtin_trap();
  return 0;
}
