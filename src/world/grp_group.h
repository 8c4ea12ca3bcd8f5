// GRP: the group modifier, which links objects into a group. The group's
// leader is the object that carries the group modifier (its owner); the
// members point at the group through their group-modifier field. Here only
// what the engine's apply walk needs, the leader, what the engine-type
// registry needs: its type id and able flags (computed from its members by
// the group code; none without members), and what the object life cycle
// needs: the member list and the collection of a group's content into a list.
#pragma once

#include "base/containers/too_array.h"
#include "world/mdf_modifier.h"

class OBJ;

class GRP : public MDF_StandIn<4, 0> {
 public:
  GRP() { mst_Members.b_Create(kTOO_PointerSize, 4, 0); }
  ~GRP() override {
    if (mst_Members.p_GetArray() != nullptr) mst_Members.Destroy();
  }
  // The member list is owned: a copy would free it twice.
  GRP(const GRP&) = delete;
  GRP& operator=(const GRP&) = delete;

  OBJ* po_GetLeader() const { return po_GetOwnerObject(); }
  // Makes the leader the group's owner.
  void SetLeader(OBJ* leader) {
    mu32_Control &= ~MDF_kControlWorldOwned;
    mpo_Owner = leader;
  }

  // Appends the content of the groups the object carries to a list of
  // objects: for each group modifier of the object, by modifier id 0, 1, 2,
  // ... (stopping at the first id without one), each non-null member, then
  // the content of the groups that member carries. Mode bit 0 appends a
  // member only when its status bit 0x10 is clear and then sets it; mode
  // bit 1 does the same with status bit 0x80000000; mode 0 appends every
  // member. A null list does nothing. Nesting deeper than a sane bound (a
  // loop in damaged links) is not followed.
  static void AddObjListGrp(OBJ* object, TOOarray* list, u32 mode);

  TOOarray mst_Members;  // the group's own members (OBJ*)
};
