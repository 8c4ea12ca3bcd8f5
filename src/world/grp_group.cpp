#include "world/grp_group.h"

#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// Groups nested deeper than this, or more members visited than this, are a
// loop in damaged links.
constexpr u32 kMaxGroupDepth = 64;
constexpr u32 kMaxVisits = 0x10000;

// Marks the status bit and answers 1 when it was clear.
u32 b_Claim(OBJ* member, u32 status) {
  if ((member->mu32_Status & status) != 0) return 0;
  member->mu32_Status |= status;
  return 1;
}

void CollectContent(OBJ* object, TOOarray* list, u32 mode, u32 depth, u32& visits) {
  if (depth >= kMaxGroupDepth) return;
  for (u32 id = 0; id <= 0xFFFF; ++id) {
    MDF* found = object->po_ModifierFindByID(GRP::kEngineType, id);
    if (found == nullptr) return;
    const GRP* group = static_cast<const GRP*>(found);
    for (u32 i = 0; i < group->mst_Members.u32_GetCount(); ++i) {
      OBJ* member = static_cast<OBJ*>(group->mst_Members.p_GetPointerAt(i));
      if (member == nullptr) continue;
      if (++visits > kMaxVisits) return;
      u32 take = 1;
      if ((mode & 0x1) != 0 && b_Claim(member, OBJ_kStatusReinitQueued) == 0) take = 0;
      if ((mode & 0x2) != 0 && b_Claim(member, OBJ_kStatusGroupCollected) == 0) take = 0;
      if (take != 0) list->x_Add4(member);
      CollectContent(member, list, mode, depth + 1, visits);
    }
  }
}

}  // namespace

void GRP::AddObjListGrp(OBJ* object, TOOarray* list, u32 mode) {
  if (object == nullptr || list == nullptr) return;
  u32 visits = 0;
  CollectContent(object, list, mode, 0, visits);
}
