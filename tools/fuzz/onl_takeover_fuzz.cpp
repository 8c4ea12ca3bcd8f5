// libFuzzer target: the creation step of replicated objects under what a
// joining station may publish. This station hosts a session on a network in
// memory; its loaded world holds four stored objects, the first two bound to
// replicated objects it masters. A joiner publishes replicated objects whose
// creation data come from the input, deletes them and lets frames pass.
// Each input is a list of eight-byte steps: the first byte's low two bits
// pick the step, the rest are its arguments:
//   0  publish: bits 2-4 pick the key (a stored object's, one not loaded,
//      0, or the four bytes 2-5 as they come), byte 1 the apply switch and
//      the position;
//   1  publish with the constants dataset as bytes 2-7 give it, byte 1
//      saying how many of them (0 to 6: cut records too);
//   2  delete one of the joiner's replicated objects;
//   3  one to four frames.
// The joiner's replicated objects all claim to be stored objects (a dynamic
// one becomes a run-time copy, which the object duplication's own tests
// cover). After every frame no stored object is bound to another replicated
// object than the one it started with, and none has moved.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "fuzz/engine_fuzz_env.h"
#include "math/math_transforms.h"
#include "online/onl_events.h"
#include "online/onl_replicated.h"
#include "online/onl_session.h"
#include "online/rep_replication.h"
#include "platform/netkit/netkit.h"
#include "platform/netkit/netkit_transport.h"
#include "world/mssg_message_queue.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace {

constexpr u32 kStored = 4;
constexpr u32 kFirstKey = 0x3300040;
constexpr u32 kMaxPublished = 16;

struct Takeover {
  netkit::MemoryNetwork net;
  std::unique_ptr<netkit::Facade> joiner;
  OBJ* stored[kStored] = {};
  u32 binding[kStored] = {};  // each stored object's replicated object, as at the start
  std::vector<netkit::Handle> published;
};
Takeover* gpo_Takeover = nullptr;

netkit::Settings TakeoverSettings(netkit::MemoryNetwork& net) {
  netkit::Settings s;
  s.memoryNetwork = &net;
  s.singleThreaded = true;
  s.pingIntervalMs = 100;
  s.connectionTimeoutMs = 2000;
  s.terminateGraceMs = 200;
  s.sessionPort = 9876;
  return s;
}

REP* po_TakeoverRep(OBJ* o) { return static_cast<REP*>(o->po_ModifierFindByRank(REP::kEngineType, 0)); }

void TakeoverFrame() {
  gpo_Takeover->net.Step(20);
  ONL_OneFrame();
  for (u32 i = 0; i < kStored; ++i) {
    OBJ* o = gpo_Takeover->stored[i];
    if (po_TakeoverRep(o)->mu32_ReplicaHandle != gpo_Takeover->binding[i]) __builtin_trap();
    const MTH_tt_Vector3& t = o->pt_GetMatrix(0, 1)->t_Translation;
    if (t.x != static_cast<f32>(i) || t.y != 0.0f || t.z != 0.0f) __builtin_trap();
  }
  for (netkit::Handle h : gpo_Takeover->published) {
    ReplicatedOBJ* r = ReplicatedOBJ::po_Find(h);
    OBJ* o = r != nullptr ? r->po_GetObject() : nullptr;
    for (OBJ* s : gpo_Takeover->stored)
      if (o == s) __builtin_trap();
  }
}

// The joiner's replicated object with the constants dataset given.
void TakeoverPublish(const std::vector<u8>& constants, f32 x) {
  netkit::Facade& k = *gpo_Takeover->joiner;
  const netkit::Handle h = k.CreateObject(k.u32_ClassId("ReplicatedOBJ"), -1);
  if (h == 0) return;
  k.Lock();
  k.p_DatasetAs<netkit::BytesDataset>(h, 1)->b_Set(constants);
  k.p_DatasetAs<netkit::BytesDataset>(h, 2)->b_Set({0xFF, 0xFF, 0xFF, 0xFF});
  const f32 sight[3] = {1, 0, 0}, at[3] = {x, 1, 2};
  k.p_DatasetAs<netkit::ExtrapolatedDataset>(h, 3)->Set(k.i64_SessionTime(), sight, true);
  k.p_DatasetAs<netkit::ExtrapolatedDataset>(h, 4)->Set(k.i64_SessionTime(), at, true);
  k.Unlock();
  if (k.b_Publish(h)) gpo_Takeover->published.push_back(h);
}

bool b_StartTakeover() {
  if (enginefuzz::i_Start() != 0) return false;
  ONL_gpfn_Report = [](const char*) {};
  gpo_Takeover = new Takeover;
  auto* world = new WOR;
  if (ViD_gpo_Engine->b_AddWorld(world) == 0) return false;
  ONL_KitSettings() = TakeoverSettings(gpo_Takeover->net);
  if (ONL_b_CreateSession("Arena") != 1) return false;

  netkit::Settings s = TakeoverSettings(gpo_Takeover->net);
  s.declarationSets = ONL_DeclarationSets();
  s.engineVersion = ONL_u32_EngineVersion();
  for (netkit::DeclarationSet& set : s.declarationSets)
    for (netkit::ClassDecl& c : set.classes) {
      c.dispatch = nullptr;  // the joiner serves no call
      c.approve = nullptr;
    }
  gpo_Takeover->joiner = std::make_unique<netkit::Facade>(std::move(s));
  std::vector<netkit::SessionDescription> found;
  gpo_Takeover->joiner->u32_DiscoverSessions(1000, &found);
  if (found.empty() || !gpo_Takeover->joiner->b_JoinSession(found[0])) return false;

  for (u32 i = 0; i < kStored; ++i) {
    OBJ* o = new OBJ;
    o->mu32_Control = OBJ_kControlApplyEnabled | OBJ_kControlIgnoreSectors;
    o->AllocMatrix(nullptr);
    MTH_tt_TrMatrix at;
    MTH_TrMatrixSetIdentity(&at);
    at.t_Translation = {static_cast<f32>(i), 0, 0};
    o->SetMatrix(&at, 1, 1);
    o->mu32_Key = kFirstKey + i;
    for (MDF* m : {static_cast<MDF*>(new REP), static_cast<MDF*>(new MSSG)}) {
      m->mpo_Owner = o;
      o->b_AddModifier(m);
    }
    LOA_AddAddress(o->mu32_Key, o);
    world->OBJListInsert(o);
    gpo_Takeover->stored[i] = o;
    if (i < 2) {
      ReplicatedOBJ* r = ReplicatedOBJ::po_Create(ONL_gpo_Facade);
      if (r == nullptr) return false;
      r->SetObject(o);
      po_TakeoverRep(o)->mu32_ReplicaHandle = r->Handle();
      gpo_Takeover->binding[i] = r->Handle();
      if (!r->b_Publish()) return false;
    }
  }
  for (u32 i = 0; i < 4; ++i) TakeoverFrame();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return b_StartTakeover() ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gpo_Takeover == nullptr) __builtin_trap();
  netkit::Facade& k = *gpo_Takeover->joiner;
  u32 publishes = 0;
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const u8* step = data + i;
    switch (step[0] & 3u) {
      case 0:
      case 1: {
        if (publishes++ == kMaxPublished) break;
        std::vector<u8> constants;
        if ((step[0] & 3u) == 0) {
          const u32 pick = (step[0] >> 2) & 7u;
          u32 key = pick < kStored ? kFirstKey + pick : pick == 4 ? kFirstKey + 0x100 : 0;
          if (pick >= 6) std::memcpy(&key, step + 2, 4);
          constants = {static_cast<u8>(step[1] & 1), 0, static_cast<u8>(key), static_cast<u8>(key >> 8),
                       static_cast<u8>(key >> 16), static_cast<u8>(key >> 24)};
        } else {
          constants.assign(step + 2, step + 2 + step[1] % 7);
          if (constants.size() >= 2) constants[1] = 0;  // never dynamic: no run-time copies
        }
        TakeoverPublish(constants, static_cast<f32>(step[1] >> 1));
        break;
      }
      case 2:
        if (!gpo_Takeover->published.empty()) {
          auto at = gpo_Takeover->published.begin() + step[1] % gpo_Takeover->published.size();
          k.b_DeleteObject(*at);
          gpo_Takeover->published.erase(at);
        }
        break;
      default:
        for (u32 f = 0; f <= (step[1] & 3u); ++f) TakeoverFrame();
        break;
    }
  }
  for (netkit::Handle h : gpo_Takeover->published) k.b_DeleteObject(h);
  gpo_Takeover->published.clear();
  for (u32 f = 0; f < 4; ++f) TakeoverFrame();
  return 0;
}
