// GRP: the group modifier, which links objects into a group led by one of
// them. Here only what the engine's apply walk needs, the group's leader, and
// what the engine-type registry needs: its type id and able flags (computed
// from its members by the group code; none without members).
#pragma once

#include "world/mdf_modifier.h"

class OBJ;

class GRP : public MDF_StandIn<4, 0> {
 public:
  OBJ* po_GetLeader() const { return mpo_Leader; }
  void SetLeader(OBJ* leader) { mpo_Leader = leader; }

 private:
  OBJ* mpo_Leader = nullptr;
};
