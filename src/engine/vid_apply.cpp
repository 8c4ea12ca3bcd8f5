// The apply passes: the per-frame walk over the 64 rank lists with fathers
// and link-group leaders pulled forward, the apply-always walk, the test of
// whether an object may be applied, and the fixed-step extra passes.

#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_engine.h"
#include "script/scr_module.h"
#include "visual/k3d_display.h"
#include "world/grp_group.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace {

// What distinguishes the apply walk from the apply-always walk.
struct WalkKind {
  u32 u32_ForcedBit;
  u32 u32_ParityBit;
  u32 ViD::*pu32_Parity;
  u8 OBJ::*pu8_Rank;
  void (OBJ::*pfn_Apply)();
};

// A chain of fathers or leaders longer than this is taken to loop (damaged
// hierarchy data) and is not followed further.
constexpr u32 kMaxPullSteps = 0x10000;

bool b_NeedsApply(const OBJ* object, const WalkKind& kind, u32 parity) {
  if ((object->mu32_Status & kind.u32_ForcedBit) != 0) return true;
  return ((object->mu32_Status & kind.u32_ParityBit) != 0) != (parity != 0);
}

void Walk(ViD* engine, TOOarray* lists, const WalkKind& kind) {
  const u32 parity = engine->*kind.pu32_Parity;
  for (u32 r = 0; r < ViD_kRankCount; ++r) {
    TOOarray& list = lists[r];
    const u32 n = list.u32_GetCount();  // entries added during the walk wait for the next frame
    for (u32 i = 0; i < n && i < list.u32_GetCount();) {
      OBJ* object = static_cast<OBJ*>(list.p_GetPointerAt(i));
      if (!b_NeedsApply(object, kind, parity)) {
        ++i;
        continue;
      }
      OBJ* chosen = object;
      u32 steps = 0;
      // The leader of the link group first, then the fathers in the same
      // link group.
      for (OBJ* leader; chosen->mpo_Group != nullptr && (leader = chosen->po_GetLinkLeader()) != nullptr &&
                        leader != chosen && b_NeedsApply(leader, kind, parity) && steps < kMaxPullSteps;
           ++steps)
        chosen = leader;
      for (OBJ* father; (father = chosen->po_HieGetFather()) != nullptr && father != chosen &&
                        b_NeedsApply(father, kind, parity) && father->mpo_Group == chosen->mpo_Group &&
                        steps < kMaxPullSteps;
           ++steps)
        chosen = father;
      // Counts as applied now, whether or not it may run.
      chosen->mu32_Status &= ~kind.u32_ForcedBit;
      chosen->mu32_Status = parity != 0 ? chosen->mu32_Status | kind.u32_ParityBit
                                        : chosen->mu32_Status & ~kind.u32_ParityBit;
      bool rankChanged = false;
      if (engine->b_OBJCanApply(chosen)) {
        const u8 rank = chosen->*kind.pu8_Rank;
        (chosen->*kind.pfn_Apply)();
        rankChanged = chosen->*kind.pu8_Rank != rank;
      }
      // A pulled-forward object, or one that left this list, leaves entry i
      // to be examined again.
      if (chosen == object && !rankChanged) ++i;
    }
  }
  engine->*kind.pu32_Parity = parity ^ 1u;
}

constexpr WalkKind kApplyWalk{OBJ_kStatusForcedApply, OBJ_kStatusApplyParity, &ViD::mu32_ApplyParity,
                              &OBJ::mu8_ApplyPrio, &OBJ::Apply};
constexpr WalkKind kApplyAlwaysWalk{OBJ_kStatusForcedApplyAlways,
                                    OBJ_kStatusApplyAlwaysParity,
                                    &ViD::mu32_ApplyAlwaysParity,
                                    &OBJ::mu8_ApplyAlwaysPrio,
                                    &OBJ::ApplyAlways};

}  // namespace

void ViD::Apply() {
  if ((mu32_Control & ViD_kControlApplyUniverse) != 0) SCR_ApplyUniverse();
  for (u32 w = 0; w < u32_GetWorldCount(); ++w) po_GetWorld(w)->Apply();
  Walk(this, mast_ApplyLists, kApplyWalk);
}

void ViD::ApplyAlwaysObjects() { Walk(this, mast_ApplyAlwaysLists, kApplyAlwaysWalk); }

void ViD::ApplyAlways() {
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->BeforeApplyAlways();
  ApplyAlwaysObjects();
  for (u32 w = 0; w < u32_GetWorldCount(); ++w) po_GetWorld(w)->ApplyAlways();
}


void ViD::ApplyOnePass(TOOarray* list) {
  if (list->u32_GetCount() == 0) return;
  const f32 frame = TIM_gf_DT;
  const f32 step = mf32_ApplyPassDT >= 0.0001f ? mf32_ApplyPassDT : frame;
  f32 done = 0.0f;
  u32 passes = 0;
  while (mf32_ApplyPassCarried + frame > done + step - 0.0000001f) {
    // Each pass runs over the modifiers listed when it begins: one added
    // during a pass runs from the next pass of the same frame.
    const u32 count = list->u32_GetCount();
    for (u32 i = 0; i < count && i < list->u32_GetCount(); ++i) {
      MDF* modifier = static_cast<MDF*>(list->p_GetPointerAt(i));
      TIM_gf_DT = step;
      modifier->CallCallback(0x1FFFF, nullptr);
      modifier->Apply();
      if ((modifier->mu32_Control & MDF_kControlApply) != 0) modifier->CallCallback(0x2FFFF, nullptr);
      TIM_gf_DT = frame;
    }
    done += step;
    ++passes;
    // The step limit ends the frame when the passes reach it (a limit of 0 is
    // never reached: time alone decides).
    if (passes == mu32_ApplyPassMaxSteps || frame == 0.0f) {
      mf32_ApplyPassCarried = 0.0f;
      list->Clear();
      return;
    }
  }
  mf32_ApplyPassCarried = mf32_ApplyPassCarried + frame - done;
  list->Clear();
}
