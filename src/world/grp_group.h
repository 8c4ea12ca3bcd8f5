// GRP: the group modifier, which links objects into a group. The group's
// leader is the object that carries the group modifier (its owner); the
// members point at the group through their group-modifier field. Here only
// what the engine's apply walk needs, the leader, and what the engine-type
// registry needs: its type id and able flags (computed from its members by
// the group code; none without members).
#pragma once

#include "world/mdf_modifier.h"

class OBJ;

class GRP : public MDF_StandIn<4, 0> {
 public:
  OBJ* po_GetLeader() const { return po_GetOwnerObject(); }
  // Makes the leader the group's owner.
  void SetLeader(OBJ* leader) {
    mu32_Control &= ~MDF_kControlWorldOwned;
    mpo_Owner = leader;
  }
};
