// The node networks' side of the detection zones: zones add their owners as
// nodes of the networks that carry their key, and remove them when they go.

#include <algorithm>

#include "engine/core/vid_engine.h"
#include "modifiers/collision/zde_zone.h"
#include "modifiers/navigation/navigation_modifiers.h"
#include "world/wor_world.h"

void NET::AddPathNode(OBJ* object, const MTH_tt_Box*) {
  if (object != nullptr && std::find(mo_Nodes.begin(), mo_Nodes.end(), object) == mo_Nodes.end())
    mo_Nodes.push_back(object);
}

void NET::DeleteObj(OBJ* object) { mo_Nodes.erase(std::remove(mo_Nodes.begin(), mo_Nodes.end(), object), mo_Nodes.end()); }

namespace {

// Calls `call` on every network of the current world whose identifier is
// the key.
template <class Call>
void ForNetworks(u32 key, Call call) {
  WOR* world = ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->mpo_CurrentWorld : nullptr;
  if (world == nullptr) return;
  for (u32 i = 0; i < world->u32_ModifierGetCount(); ++i) {
    MDF* m = world->po_ModifierGetAt(i);
    if (m == nullptr || m->u16_GetType() != NET::kEngineType) continue;
    auto* network = static_cast<NET*>(m);
    if (network->mu32_Identifier == key) call(network);
  }
}

}  // namespace

void NAV_InstallZoneHooks() {
  ZDE::mpfn_NetAddPathNode = [](u32 key, OBJ* owner, const MTH_tt_Box* box) {
    ForNetworks(key, [&](NET* n) { n->AddPathNode(owner, box); });
  };
  ZDE::mpfn_NetDeleteObj = [](u32 key, OBJ* owner) { ForNetworks(key, [&](NET* n) { n->DeleteObj(owner); }); };
}
