// The actions modifier's replication: when a script sets an object's current
// action on the station that masters the object's replicated object, the
// duplicas are told (ReplicatedOBJ::SendActionSet), as long as the object's
// replication modifier is applied and replicates actions.

#include "modifiers/anim/act_actions.h"
#include "online/onl_replicated.h"
#include "online/rep_replication.h"
#include "world/obj_object.h"

namespace {

void SendScriptActionSet(ACT* act, u32 action, u32 flags) {
  OBJ* owner = act->po_GetOwnerObject();
  auto* rep = owner != nullptr ? static_cast<REP*>(owner->po_ModifierFindByRank(REP::kEngineType, 0)) : nullptr;
  constexpr u32 kReplicatesActions = MDF_kControlApply | REP_kOptionAction;
  if (rep == nullptr || (rep->mu32_Control & kReplicatesActions) != kReplicatesActions || !rep->b_IsMaster()) return;
  if (ReplicatedOBJ* replicated = rep->po_Valid())
    replicated->SendActionSet(act->u16_GetID(), static_cast<u16>(action), static_cast<i32>(flags));
}

}  // namespace

void REP_InstallActionHook() { ACT::mpfn_SendActionSet = &SendScriptActionSet; }
