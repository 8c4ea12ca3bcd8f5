// The actions modifier's morphs: the morph-kit entry, and the morph play of
// each frame (layer 5 into the morph context, the context's targets into the
// visuals' morphing modifiers and the skeleton's morph instance).

#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "modifiers/anim/act_actions.h"
#include "modifiers/anim/morph_context.h"
#include "modifiers/anim/skl_skeleton.h"
#include "visual/gom_morph.h"
#include "visual/k3d_geometric.h"
#include "world/obj_object.h"

namespace {

// The visual modifiers' engine type.
constexpr u16 kVisualType = 3;

// The morphing record of a visual modifier's own instance, or null.
MORPH_tt_Instance* pt_MorphRecord(MDF* visual) {
  // Follows the visual to its geometry, then to the morphing modifier, then to the record of this
  // visual's instance. Null comes back as soon as one of the links checked here is missing, and
  // the callers test for it.
  if (visual == nullptr) return nullptr;
  K3D_geometric* geometric = visual->po_GetGeometric(-1);
  if (geometric == nullptr) return nullptr;
  auto* morph = static_cast<GOM_morph*>(geometric->po_GetGOM(GOM_morph::kType, 0));
  return morph != nullptr ? morph->pt_GetInstance(visual->po_GetVisualInstance()) : nullptr;
}

}  // namespace

void* ACT::p_Callback_LoadMpk(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) {
    CFG_Report("[ACT]ERR0005: morph kit with key $k%x: entry missing\n", ref->h_Key);
    return nullptr;
  }
  // Ownership passes to the loader with the raw pointer; DestroyMpk is the counterpart that frees
  // the kit.
  return ACT_MorphKit::po_Read(cursor, size, ref->h_Key).release();
}

void ACT::DestroyMpk(ACT_MorphKit* kit) {
  if (kit == nullptr || LOA_b_DeleteAddress(kit) == 0) return;
  delete kit;
}

void ACT::PlayMorph(f32 t) {
  if (mpst_MorphKit == nullptr || mpo_MorphContext == nullptr) return;
  // Frames the level of detail skips are skipped here too.
  if (mb_Ticked == 0) return;
  // The order is fixed: the layer's animation plays into the context, the expressions follow, then
  // the transition blend works on the current targets, and ApplyTargets sends the result out last.
  PlayAnimation(ACT_kMorphLayer, t, 0);
  MorphContext& context = *mpo_MorphContext;
  context.ApplyExpressions(t);
  ACT_tt_Layer* l = mapst_Layers[ACT_kMorphLayer];
  if (context.mst_Current.u32_Count != 0 && l->u8_Blend != 0) {
    const f32 time = l->f32_StartOffset > 0.0f ? l->f32_StartOffset : l->f32_BlendTime + t;
    const f32 d = f32_BlendDuration(ACT_kMorphLayer, l->u8_Blend);
    if (d > time) {
      l->f32_BlendTime = time;
      // The factor is the blend time still left, divided by what was left at the frame's start.
      // With d = 0.5, 0.1 at the start and 0.2 now, it is 0.3 / 0.4 = 0.75.
      context.ApplyTargetBlend((d - time) / (d - l->f32_BlendTimeAtFrameStart));
    } else {
      // Once the time reaches the duration the blend is over, and the zero here keeps later frames
      // out of this branch.
      l->u8_Blend = 0;
      l->f32_BlendTime = 0.0f;
    }
  }
  ApplyTargets();
}

void ACT::ResetMorphData() {
  MorphContext* context = mpo_MorphContext.get();
  // The dirty mark is set by ApplyTargets when it has handed out a target, so frames without
  // morphs skip the walk over groups and visuals.
  if (context == nullptr || context->mu32_Dirty == 0) return;
  if (mpo_Skeleton != nullptr) {
    mpo_Skeleton->ReinitMorph();
    if (mpst_MorphKit != nullptr)
      for (const ACT_tt_MorphGroup& group : mpst_MorphKit->ast_Groups) {
        OBJ* bone = mpo_Skeleton->po_GetBoneObjByChannel(group.u16_Channel);
        if (bone == nullptr) continue;
        for (u16 id : group.au16_Visuals)
          if (MORPH_tt_Instance* record = pt_MorphRecord(bone->po_ModifierFindByID(kVisualType, id))) record->Clear();
      }
  }
  context->mu32_Dirty = 0;
}

void ACT::ApplyTargets() {
  // The old targets must go first. The two apply methods append to counted lists, so without the
  // reset the weights of earlier frames would pile up until the lists are full.
  ResetMorphData();
  MorphContext* context = mpo_MorphContext.get();
  if (mpo_Skeleton == nullptr || context == nullptr || mpst_MorphKit == nullptr) return;
  u32 applied = 0;
  const ACT_tt_MorphList& current = context->mst_Current;
  for (u32 i = 0; i < current.u32_Count; ++i) {
    // Target ids past the kit's targets name nothing.
    const u32 id = current.au32_Ids[i];
    if (id >= mpst_MorphKit->ast_Targets.size()) continue;
    const ACT_MorphTarget& target = mpst_MorphKit->ast_Targets[id];
    if (target.u32_Kind == ACT_kMorphTargetVertex)
      ApplyMorphTargets_vtx(&target, current.af32_Factors[i]);
    else if (target.u32_Kind == ACT_kMorphTargetBone)
      ApplyMorphTargets_bon(&target, current.af32_Factors[i]);
    else
      continue;
    applied = 1;
  }
  // Marks the records as filled, so that the next reset empties them.
  if (applied != 0) context->mu32_Dirty = 1;
}

// Resolves a vertex target in steps: the target names a reference, the reference a group and an
// entry, the group a channel, and the entry a visual on that channel's bone. Each index is checked
// against its table before use, and a target that leads nowhere is dropped without a report.
void ACT::ApplyMorphTargets_vtx(const ACT_MorphTarget* target, f32 w) {
  const ACT_MorphKit* kit = mpst_MorphKit;
  if (kit == nullptr || mpo_Skeleton == nullptr || target->u32_Index >= kit->ast_Refs.size()) return;
  const ACT_tt_MorphTargetRef& ref = kit->ast_Refs[target->u32_Index];
  if (ref.u32_Group >= kit->ast_Groups.size()) return;
  const ACT_tt_MorphGroup& group = kit->ast_Groups[ref.u32_Group];
  if (ref.u32_Entry >= group.au16_Visuals.size() || group.u16_Channel >= mpo_Skeleton->u16_GetNumChannels()) return;
  OBJ* bone = mpo_Skeleton->po_GetBoneObjByChannel(group.u16_Channel);
  if (bone == nullptr) return;
  MORPH_tt_Instance* record = pt_MorphRecord(bone->po_ModifierFindByID(kVisualType, group.au16_Visuals[ref.u32_Entry]));
  // A full record takes no more targets, so when there are too many the later ones in the current
  // list are lost.
  if (record == nullptr || record->u32_Count >= MORPH_kMaxChannels) return;
  record->au32_Targets[record->u32_Count] = ref.u32_Morph;
  record->af32_Weights[record->u32_Count] = w;
  ++record->u32_Count;
}

// Bone targets skip the reference table: u32_Index goes straight into the next free slot of the
// skeleton's morph instance. When the slots are used up, further targets are ignored.
void ACT::ApplyMorphTargets_bon(const ACT_MorphTarget* target, f32 w) {
  SKL_tt_MorphInstance* morph = mpo_Skeleton != nullptr ? mpo_Skeleton->mpst_Morph.get() : nullptr;
  if (morph == nullptr || morph->u32_UsedSlots >= SKL_kMorphSlots) return;
  morph->au32_Targets[morph->u32_UsedSlots] = target->u32_Index;
  morph->af32_Weights[morph->u32_UsedSlots] = w;
  ++morph->u32_UsedSlots;
  morph->f32_Factor = 1.0f;
}
