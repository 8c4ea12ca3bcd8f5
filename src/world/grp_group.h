// GRP: the group modifier, which links objects into a group led by one of
// them. Here only what the engine's apply walk needs: the group's leader.
#pragma once

#include "world/mdf_modifier.h"

class OBJ;

class GRP : public MDF {
 public:
  static constexpr u16 kEngineType = 4;
  GRP() { SetType(kEngineType); }

  OBJ* po_GetLeader() const { return mpo_Leader; }
  void SetLeader(OBJ* leader) { mpo_Leader = leader; }

 private:
  OBJ* mpo_Leader = nullptr;
};
