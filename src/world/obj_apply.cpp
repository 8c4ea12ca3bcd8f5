// The object's per-frame entry points beside apply (gizmos, display
// matrices), its render state, its sectors and its bounding volume, and the
// apply state of a world's sector record.

#include "engine/core/vid_engine.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_bounding_volume.h"
#include "visual/k3d_display.h"
#include "world/grp_group.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"
#include "world/wor_sectors.h"
#include "world/wor_world.h"

namespace {

// The skeleton modifier's engine type.
constexpr u16 kSkeletonType = 6;

u32 b_SceneNotMain() {
  return K3D_gpo_Display != nullptr && K3D_gpo_Display->mo_Visibility.ux_GetCurrentScene() != 0 ? 1u : 0u;
}

// The update gate.
u32 b_Gate(const OBJ* object) {
  // While a scene other than 0 is current, an object passes even when it is not in the engine
  // lists.
  return (object->mu32_Status & OBJ_kStatusInEngineLists) != 0 || b_SceneNotMain() != 0 ? 1u : 0u;
}

void SetStatus(OBJ* object, u32 bit, u32 on) {
  object->mu32_Status = on != 0 ? object->mu32_Status | bit : object->mu32_Status & ~bit;
}

// Widens a's min and max corners to hold b's.
void Merge(MTH_tt_Box& a, const MTH_tt_Box& b) {
  a.t_Min = {a.t_Min.x < b.t_Min.x ? a.t_Min.x : b.t_Min.x, a.t_Min.y < b.t_Min.y ? a.t_Min.y : b.t_Min.y,
             a.t_Min.z < b.t_Min.z ? a.t_Min.z : b.t_Min.z};
  a.t_Max = {a.t_Max.x > b.t_Max.x ? a.t_Max.x : b.t_Max.x, a.t_Max.y > b.t_Max.y ? a.t_Max.y : b.t_Max.y,
             a.t_Max.z > b.t_Max.z ? a.t_Max.z : b.t_Max.z};
}

bool b_Infinite(BV_BoundingVolume* volume) { return volume->u32_GetType() == BV_BoundingVolume::C_type_Infinite; }

}  // namespace

// ---- Gizmos and display matrices.

void OBJ::SetGizmo(K3D_GizmosArray* gizmos, MDF* after) {
  u32 i = 0;
  // With three modifiers and after at index 1, the calls start at index 2. If after is not in the
  // list, i ends past the count and no modifier is called.
  if (after != nullptr) {
    while (i < u32_ModifierGetCount() && po_ModifierGetAt(i) != after) ++i;
    ++i;  // the modifiers after it
  }
  for (; i < u32_ModifierGetCount(); ++i)
    if (MDF* m = po_ModifierGetAt(i)) m->SetGizmo(gizmos);
}

void OBJ::UpdateDisplayMatrix() {
  if (b_Gate(this) == 0) return;
  constexpr u32 kBoth = OBJ_kControlRenderAble | OBJ_kControlRenderEnabled;
  // Compared with the whole mask, because a plain non-zero test would let an object through with
  // just one of the two bits.
  if ((mu32_Control & kBoth) != kBoth) return;
  for (u32 i = 0; i < u32_ModifierGetCount(); ++i)
    if (MDF* m = po_ModifierGetAt(i); m != nullptr && (m->mu32_Control & MDF_kControlRender) != 0)
      m->UpdateDisplayMatrix();
}

// ---- Render state.

void OBJ::UpdateRenderState(u32 notify) {
  if (b_Gate(this) == 0) return;
  WOR* world = mpo_World;
  const u32 status = mu32_Status;
  // r1 becomes OBJ_kStatusRendered2, r2 OBJ_kStatusRendered and kept OBJ_kStatusRender2D. Both r1
  // and r2 start at 1 and the tests below can only clear them, so a single refusal is enough.
  u32 r1 = 1, r2 = 1, kept = 0;
  if (mpo_Group != nullptr) {
    // A member follows its group leader's two status bits as they stand now, so the leader has to
    // be updated first for a change to reach it in the same pass. A group without a leader, or
    // with its render bit off, clears both results.
    const OBJ* leader = mpo_Group->po_GetOwnerObject();
    const bool on = (mpo_Group->mu32_Control & MDF_kControlRender) != 0 && leader != nullptr;
    if (!on || (leader->mu32_Status & OBJ_kStatusRendered2) == 0) r1 = 0;
    if (!on || (leader->mu32_Status & OBJ_kStatusRendered) == 0) r2 = 0;
  }
  const ViD* engine = ViD_gpo_Engine;
  const u32 showAll = engine != nullptr && (engine->mu32_Control & ViD_kControlShowAll) != 0 ? 1 : 0;
  // Show-all overrides just the object's own enabled bit; the hide bits, the group and the
  // suppression bit still apply.
  if ((mu32_Control & OBJ_kControlRenderEnabled) == 0 && showAll == 0) r1 = r2 = 0;
  if ((status & (OBJ_kStatusHidden0 | OBJ_kStatusHidden1)) != 0) r1 = r2 = 0;
  if ((mu32_Control & OBJ_kControlRenderSuppressed) != 0) {
    // kept saves r2 before it is zeroed, which keeps the 2D bit and OBJ_kStatusRendered from being
    // set together. The owner and world tests below do not change kept.
    kept = r2;
    r1 = r2 = 0;
  }
  if (OBJ* owner = po_GetSklOwner()) {
    if ((owner->mu32_Status & OBJ_kStatusRendered2) == 0) r1 = 0;
    if ((owner->mu32_Status & OBJ_kStatusRendered) == 0) r2 = 0;
    // An object with a skeleton owner is tested against the display flags of the owner's world
    // instead of its own.
    world = owner->mpo_World;
    const MDF* skeleton = owner->po_ModifierGetByType(kSkeletonType, 0);
    if (skeleton != nullptr && (skeleton->mu32_Control & MDF_kControlRender) == 0) r1 = r2 = 0;
  }
  if (world != nullptr && (world->mu32_DisplayFlags & WOR_kDisplayHidden) != 0) {
    mu32_Status &= ~OBJ_kStatusRendered2;
    r2 = 0;
  } else {
    SetStatus(this, OBJ_kStatusRendered2, r1);
  }
  SetStatus(this, OBJ_kStatusRendered, r2);
  SetStatus(this, OBJ_kStatusRender2D, kept);
  if (notify != 0)
    for (u32 i = 0; i < u32_ModifierGetCount(); ++i)
      if (MDF* m = po_ModifierGetAt(i)) m->UpdateRenderState(static_cast<u8>(notify));
}

// ---- Sectors.

void OBJ::UpdateSecto() {
  // An object with a skeleton owner skips this update while scene 0 is current, even if it is in
  // the engine lists; it can still receive sectors through PropagateSecto.
  if (po_GetSklOwner() != nullptr ? b_SceneNotMain() == 0 : b_Gate(this) == 0) return;
  u16 list[OBJ_kMaxSectors];
  u32 count = 0;
  const K3D_Scene* scene = K3D_gpo_Display != nullptr ? &K3D_gpo_Display->mo_Scene : nullptr;
  if (mu8_SectorMask != 0 && scene != nullptr && mpst_GlobalMatrix != nullptr) {
    HieValidate(1, 1);
    u32 found[OBJ_kMaxSectors];
    const MTH_tt_TrMatrix& matrix = *mpst_GlobalMatrix;
    // The order of these tests decides: a missing volume or the position bit uses the object's
    // translation, an infinite volume finds no sector, the centre bit uses one point, and the
    // remaining case uses the world box.
    if (mpo_BV == nullptr || (mu32_Control & OBJ_kControlSectoAtPosition) != 0) {
      count = scene->ComputeSectorListFromPoint(&matrix.t_Translation, mu8_SectorMask, found, OBJ_kMaxSectors);
    } else if (b_Infinite(mpo_BV)) {
      count = 0;
    } else if ((mu32_Control & OBJ_kControlSectoAtBVCenter) != 0) {
      MTH_tt_Vector3 centre;
      mpo_BV->GetWorldCenter(centre, matrix);
      count = scene->ComputeSectorListFromPoint(&centre, mu8_SectorMask, found, OBJ_kMaxSectors);
    } else {
      MTH_tt_Box box;
      mpo_BV->ToAABox(matrix, box);
      count = scene->ComputeSectorListFromBox(&box.t_Min, &box.t_Max, mu8_SectorMask, found, OBJ_kMaxSectors);
    }
    for (u32 i = 0; i < count; ++i) list[i] = static_cast<u16>(found[i]);
  }
  // Entries apply in order: a negative one removes that sector, a positive one adds it if absent
  // and there is room, and 0 does nothing. From 2, 5 the entries -5, 7 give 2, 7. A removal placed
  // before an addition can free the slot it needs.
  for (u32 e = 0; e < mu8_SectorExceptionCount && mpi16_SectorExceptions != nullptr; ++e) {
    const i32 entry = mpi16_SectorExceptions[e];
    if (entry < 0) {
      for (u32 i = 0; i < count; ++i)
        if (list[i] == static_cast<u16>(-entry)) {
          for (u32 j = i + 1; j < count; ++j) list[j - 1] = list[j];
          --count;
          break;
        }
    } else if (entry > 0 && count < OBJ_kMaxSectors) {
      bool present = false;
      for (u32 i = 0; i < count; ++i) present = present || list[i] == static_cast<u16>(entry);
      if (!present) list[count++] = static_cast<u16>(entry);
    }
  }
  // The list is never left empty: sector 0 stands in, both when the search found nothing and when
  // the exceptions removed the last entry.
  if (count == 0) list[count++] = 0;
  // The comparison depends on order, so 1, 2 against a stored 2, 1 counts as a change. An
  // identical list returns before the modifiers and the render state are touched.
  if (count == mu8_SectorCount) {
    bool same = true;
    for (u32 i = 0; i < count; ++i) same = same && list[i] == mau16_Sectors[i];
    if (same) return;
  }
  for (u32 i = 0; i < OBJ_kMaxSectors; ++i) mau16_Sectors[i] = i < count ? list[i] : 0;
  // The cached activity result was computed for the old sectors, so it must lose its valid bit
  // whenever the list changes.
  mu32_SectoCache &= ~OBJ_kSectoCacheValid;
  mu8_SectorCount = static_cast<u8>(count);
  for (u32 i = 0; i < u32_ModifierGetCount(); ++i)
    if (MDF* m = po_ModifierGetAt(i)) m->PropagateSecto(mau16_Sectors, mu8_SectorCount);
  UpdateRenderState(2);
}

void OBJ::PropagateSecto(u16* sectors, u8 count) {
  // A null list keeps the stored sectors and just sends them on to the modifiers again. A given
  // list is taken as it is, without the exceptions or the comparison of UpdateSecto.
  if (sectors != nullptr) {
    if (count > OBJ_kMaxSectors) count = OBJ_kMaxSectors;
    for (u32 i = 0; i < OBJ_kMaxSectors; ++i) mau16_Sectors[i] = i < count ? sectors[i] : 0;
    mu32_SectoCache &= ~OBJ_kSectoCacheValid;
    mu8_SectorCount = count;
  }
  for (u32 i = 0; i < u32_ModifierGetCount(); ++i)
    if (MDF* m = po_ModifierGetAt(i)) m->PropagateSecto(mau16_Sectors, mu8_SectorCount);
}

// ---- Bounding volume.

void OBJ::UpdateBVChange(BV_BoundingVolume* changed) {
  if (b_Gate(this) == 0) return;
  // A static object still passes the change to its modifiers, but ignores the volumes they return
  // and keeps its own.
  if ((mu32_Status & OBJ_kStatusStatic) != 0) {
    for (u32 i = 0; i < u32_ModifierGetCount(); ++i)
      if (MDF* m = po_ModifierGetAt(i)) m->po_UpdateBVChange(changed);
    return;
  }
  if (mpo_BV != nullptr) mpo_BV->Release();
  mpo_BV = nullptr;
  // Tells who made mpo_BV: 0 means a modifier's volume held by an added reference, 1 a box built
  // here that may be rewritten in place.
  mb_BVMerged = 0;
  for (u32 i = 0; i < u32_ModifierGetCount(); ++i) {
    MDF* m = po_ModifierGetAt(i);
    BV_BoundingVolume* volume = m != nullptr ? m->po_UpdateBVChange(changed) : nullptr;
    if (volume == nullptr) continue;
    if (mpo_BV == nullptr) {
      mpo_BV = volume->po_IncRefCount();
      continue;
    }
    if (b_Infinite(mpo_BV)) continue;
    if (b_Infinite(volume)) {
      if (mb_BVMerged != 0) {
        mpo_BV->Release();
        mpo_BV = volume->po_IncRefCount();
        mb_BVMerged = 0;
      }
      continue;
    }
    // The boxes are joined in object space, corner by corner: (-1,0,-1)..(1,2,1) with
    // (0,-1,0)..(3,1,1) gives (-1,-1,-1)..(3,2,1).
    MTH_tt_Box own{}, other{};
    mpo_BV->ToOOBox(own);
    volume->ToOOBox(other);
    Merge(own, other);
    // From the third finite volume on, the box built here is resized. Before that mpo_BV belongs
    // to a modifier as well, and Build would change the modifier's volume.
    if (mb_BVMerged != 0) {
      mpo_BV->Build(own);
      continue;
    }
    BV_OOBox* merged = new BV_OOBox(own.t_Min, own.t_Max);
    if (merged == nullptr) continue;  // the pool is exhausted: the first volume stays
    // The old reference is dropped only once the new box exists. The box is stored without another
    // IncRefCount, as the reference from its creation becomes the object's.
    mpo_BV->Release();
    mpo_BV = merged;
    mb_BVMerged = 1;
  }
}

// ---- A world's sector record: apply count and apply-off switch.

void WOR_tt_OneSector::ApplyReset(u32 warn) {
  i32_ApplyCount = 0;
  u8_Invisible = 0;
  // Unlike the two methods below, this warns whether or not a value changed; passing 0 resets the
  // record silently.
  if (warn != 0 && ViD_gpo_Engine != nullptr) ViD_gpo_Engine->OBJAllWarnSectoChanged();
}

void WOR_tt_OneSector::ApplyOffSet(u8 value) {
  // Only a switch between zero and non-zero counts as a change: going from 1 to 2 is stored
  // without a warning.
  const bool changed = (u8_Invisible != 0) != (value != 0);
  u8_Invisible = value;
  if (changed && ViD_gpo_Engine != nullptr) ViD_gpo_Engine->OBJAllWarnSectoChanged();
}

i32 WOR_tt_OneSector::i32_ApplyCountAdd(i32 delta) {
  const i32 before = i32_ApplyCount;
  // Added as unsigned so that an overflow wraps instead of being undefined: 2147483647 plus 1
  // gives -2147483648.
  i32_ApplyCount = static_cast<i32>(static_cast<u32>(before) + static_cast<u32>(delta));
  // Objects are warned when the count leaves or reaches 0, as in 0 to 1 or 1 to 0; a step from 1
  // to 2 stays silent.
  if ((before == 0) != (i32_ApplyCount == 0) && ViD_gpo_Engine != nullptr) ViD_gpo_Engine->OBJAllWarnSectoChanged();
  return i32_ApplyCount;
}
