// The bone-table modifier: shapes, single bones, the shape model and the
// ".tbl" record.

#include "modifiers/anim/tbo_bone_table.h"

#include <memory>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "modifiers/anim/animmods_load.h"
#include "modifiers/anim/skl_skeleton.h"
#include "world/grp_group.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

TBO::TBO() { SetType(kEngineType); }

// The cast of reuse is unchecked, so the storage passed in must already hold a TBO. Only the owner
// is written; the other fields keep what they held until the caller fills them.
TBO* TBO::spo_GetNewTBOInstance(OBJ* owner, MDF* reuse) {
  TBO* tbo = reuse != nullptr ? static_cast<TBO*>(reuse) : new TBO;
  tbo->mpo_Owner = owner;
  return tbo;
}

void TBO::Destroy(u32 free, u32 keep) {
  // Kept while its owner is only starting to die, or while the data store
  // still holds another reference to it.
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  // The group and the model each lose the one loader reference this table holds. The pointers are
  // nulled because with free 0 the object itself lives on and may be used as storage again.
  GRP::DestroyGrp(mpst_Group);
  mpst_Group = nullptr;
  DestroyShape(mpst_Model);
  mpst_Model = nullptr;
  if (free != 0) delete this;
}

// Duplicated tables share one model, so it is deleted only when LOA_b_DeleteAddress reports that
// the last reference has gone.
void TBO::DestroyShape(TBL_tt_ShapeModel* model) {
  if (model != nullptr && LOA_b_DeleteAddress(model) != 0) delete model;
}

OBJ* TBO::po_GroupObjectById(u32 id) const {
  const u32 rank = u32_GetRankOfObject(id);
  return rank != TBL_kNoObject ? mpst_Group->po_At(rank) : nullptr;
}

// Linear search over the group's stored ids, where the first match wins. A missing group answers
// TBL_kNoObject too, which is why po_GroupObjectById can use mpst_Group without testing it.
u32 TBO::u32_GetRankOfObject(u32 id) const {
  if (mpst_Group == nullptr || id == TBL_kNoObject) return TBL_kNoObject;
  for (u32 i = 0; i < mpst_Group->u32_GetCount(); ++i)
    if (mpst_Group->u16_FlagAt(i) == id) return i;
  return TBL_kNoObject;
}

void TBO::SetShapeOneBone(OBJ* bone, OBJ* source, u32 mode, u32 update) {
  // Modes 5 and 6 run the same cases as 1 and 2 but skip this removal, so a second source can be
  // merged on top of an earlier one.
  if (mode != 5 && mode != 6) bone->DelMergeModifiers();
  if (mode != 0) {
    // The inherit update runs only when the bit really goes from off to on, so dressing a bone
    // that is already enabled does not repeat it.
    if ((bone->mu32_Control & OBJ_kControlRenderEnabled) == 0) {
      bone->mu32_Control |= OBJ_kControlRenderEnabled;
      bone->UpdateInheritRenderFlag();
    }
    if ((bone->mu32_Control & OBJ_kControlApply) == 0) {
      bone->mu32_Control |= OBJ_kControlApply;
      bone->UpdateInheritApplyFlag();
    }
  }
  // In each case the bone's own modifiers are switched before the source is merged, so the switch
  // runs on a list that does not yet hold the new ones. With a null source, modes 1, 2, 5 and 6
  // still do the switch and only leave out the merge.
  switch (mode) {
    case 0:
      bone->ResetRenderModifiers(1);
      break;
    case 1:
    case 5:
      bone->ResetApplyRenderModifiers(1);
      if (source != nullptr) bone->MergeModifiers(source, 1);
      break;
    case 2:
    case 6:
      bone->RestoreApplyRenderModifiers(1);
      if (source != nullptr) bone->MergeModifiers(source, 1);
      break;
    case 3:
      bone->RestoreApplyRenderModifiers(1);
      break;
    case 4:
      if (source != nullptr) {
        bone->ResetApplyRenderSameTypeModifiers(source, 1);
        bone->MergeModifiers(source, 1);
      }
      break;
    default:
      break;
  }
  // The bone's visuals changed: the skeleton's merged shadow is rebuilt and
  // the gizmos reach the merged visuals.
  if (update != 0 && mpo_Skeleton != nullptr) {
    mpo_Skeleton->ComputeShadowInstance(0);
    mpo_Skeleton->SetBonesGizmos();
  }
}

// The shape number is not stored here, so Reinit applies whatever mu32_CurrentShape holds rather
// than the last shape set through this call. Shapes count from 1: with four shapes, 0 to 4 are
// accepted and 4 uses shapes[3].
void TBO::SetShape(u32 shape) {
  SKL* skl = mpo_Skeleton;
  if (skl == nullptr || mpst_Model == nullptr || mpst_Model->ast_Shapes.empty()) return;
  std::vector<TBL_tt_Shape>& shapes = mpst_Model->ast_Shapes;
  // A shape number from a script past the model is ignored.
  if (shape > shapes.size()) return;
  // This reset walks every bone by rank, also those the shape does not list. A shape of another
  // kind skips it and changes only its listed channels, so it layers over what the other bones
  // show.
  if (shape == 0 || shapes[shape - 1].u16_Kind == 1) {
    for (u32 r = 0; r < skl->u32_GetBoneCount(); ++r) {
      if (OBJ* bone = skl->po_GetBoneObjByRank(r)) {
        bone->DelMergeModifiers();
        bone->ResetRenderModifiers(1);
      }
    }
    skl->SetBonesGizmos();
  }
  if (shape != 0) {
    skl->ResetCurrentShape();
    for (const TBL_tt_ShapeEntry& e : shapes[shape - 1].ast_Entries) {
      // The channel is checked against this skeleton, so entries for channels it lacks are skipped
      // and the remaining ones still apply.
      OBJ* bone = e.u16_Channel < skl->u16_GetNumChannels() ? skl->po_GetBoneObjByChannel(e.u16_Channel) : nullptr;
      if (bone == nullptr) continue;
      // Update 0 leaves the shadow to the single rebuild after the loop instead of one per bone.
      // An entry whose object is not in the group passes a null source, and its mode is still
      // applied.
      SetShapeOneBone(bone, po_GroupObjectById(e.u32_Object), e.u32_Mode, 0);
    }
  }
  // The bones' visuals changed (a reset switched them all off): the merged
  // shadow is rebuilt and linked.
  skl->ComputeShadowInstance(1);
}

void TBO::SetShapeOneBone(u16 channel, u32 rank, u32 mode) {
  SKL* skl = mpo_Skeleton;
  if (skl == nullptr || mpst_Group == nullptr || channel >= skl->u16_GetNumChannels()) return;
  OBJ* bone = skl->po_GetBoneObjByChannel(channel);
  if (bone == nullptr || rank >= mpst_Group->u32_GetCount()) return;
  OBJ* source = mpst_Group->po_At(rank);
  if (source == nullptr) return;
  // Mode and rank are packed into one word to compare in one step: mode 2 with rank 5 gives
  // 0x00020005.
  const u32 shown = (mode << 16) | rank;
  if (channel < skl->mau32_CurrentShape.size()) {
    // Asking again for the same pair stops here. Without this, a script repeating mode 5 or 6
    // would merge the same source again on each call, as those modes remove nothing first.
    if (skl->mau32_CurrentShape[channel] == shown) return;
    skl->mau32_CurrentShape[channel] = shown;
  }
  SetShapeOneBone(bone, source, mode, 1);
}

// Rows count from 0, so row 0 undoes the entries of SetShape(1). Merged modifiers go first, then
// the bone's own are restored; bones outside the row are not touched.
void TBO::ResetShape(u32 row) {
  SKL* skl = mpo_Skeleton;
  if (skl == nullptr || mpst_Model == nullptr || row >= mpst_Model->ast_Shapes.size()) return;
  for (const TBL_tt_ShapeEntry& e : mpst_Model->ast_Shapes[row].ast_Entries) {
    OBJ* bone = e.u16_Channel < skl->u16_GetNumChannels() ? skl->po_GetBoneObjByChannel(e.u16_Channel) : nullptr;
    if (bone == nullptr) continue;
    bone->DelMergeModifiers();
    bone->RestoreApplyRenderModifiers(0);
  }
}

void TBO::Reinit() {
  MDF::Reinit();
  OBJ* owner = po_GetOwnerObject();
  // The skeleton is looked up again on the table's own owner. Duplicates do not copy the pointer,
  // so this is where a copy gets the skeleton of its new owner.
  mpo_Skeleton = owner != nullptr ? static_cast<SKL*>(ViD::po_ModifierFindByRank(&owner->mst_Modifiers, SKL::kEngineType,
                                                                                   mu32_SkeletonRank))
                                  : nullptr;
  if (mpo_Skeleton == nullptr) return;
  // All bones go back to their own modifiers before the stored shape is applied. If there is no
  // model, SetShape returns at once and the bones stay in this restored state.
  for (u32 c = 0; c < mpo_Skeleton->u16_GetNumChannels(); ++c) {
    if (OBJ* bone = mpo_Skeleton->po_GetBoneObjByChannel(c)) {
      bone->DelMergeModifiers();
      bone->RestoreApplyRenderModifiers(0);
    }
  }
  SetShape(mu32_CurrentShape);
}

MDF* TBO::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  TBO* copy = spo_GetNewTBOInstance(owner, reuse);
  copy->mpst_Group = mpst_Group;
  // Group and model are shared, not cloned. Each copy takes its own loader reference, which its
  // Destroy gives back.
  if (mpst_Group != nullptr) LOA_AddRefToAddress(mpst_Group, 1);
  copy->mpst_Model = mpst_Model;
  if (mpst_Model != nullptr) LOA_AddRefToAddress(mpst_Model, 1);
  copy->mu32_CurrentShape = mu32_CurrentShape;
  copy->mu32_SkeletonRank = mu32_SkeletonRank;
  Duplicate(owner, copy, mode);
  return copy;
}

u32 TBO::Load(OBJ* owner, u32 key, void** slot) {
  // The owner travels as the reference's 32-bit parameter, and p_Callback_LoadTBL turns it back
  // into a pointer.
  LOA_MakeFileRef(key, slot, p_Callback_LoadTBL, sys::ToU32(owner), 0);
  return 1;
}

void TBO::AfterLoading() {
  if (mpst_Group == nullptr) return;
  // Without the hierarchy sort: format-2 entries store group ranks.
  GRP::AfterLoadingGrp(mpst_Group, 0);
  // This has to follow the group's own step, because it turns the entries into ids by looking them
  // up in the group.
  AfterLoadingShape(mpst_Model);
}

void TBO::AfterLoadingPass2() {
  if (mpst_Group != nullptr) GRP::AfterLoadingPass2Grp(mpst_Group, 0);
}

void TBO::CleanIfOld() {
  if (mpst_Group == nullptr) return;
  for (u32 i = 0; i < mpst_Group->u32_GetCount(); ++i)
    if (OBJ* o = mpst_Group->po_At(i)) o->CleanIfOld();
}

void TBO::AfterLoadingShape(TBL_tt_ShapeModel* model) {
  if (model == nullptr || (model->u16_Flags & 1) != 0) return;
  // Tables can share a model, so the conversion is marked done before it starts. A second run
  // would take finished ids for keys or ranks.
  model->u16_Flags |= 1;
  for (TBL_tt_Shape& s : model->ast_Shapes) {
    for (TBL_tt_ShapeEntry& e : s.ast_Entries) {
      // Formats 0 and 1 go from key to object address to group rank to id, and end as
      // TBL_kNoObject if any step fails. In format 2, rank 2 becomes the id of the group's third
      // object. Later formats already store ids and pass through unchanged.
      if (model->u16_Version <= 1) {
        u32 id = TBL_kNoObject;
        if (e.u32_Object != 0 && ViD_gpo_Engine != nullptr && mpst_Group != nullptr) {
          ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &e.u32_Object, 0, "bone-table object");
          const u32 rank = GRP::u32_FindObjGrp(mpst_Group, sys::FromU32<OBJ>(e.u32_Object));
          if (rank != 0xFFFFFFFF) id = mpst_Group->u16_FlagAt(rank);
        }
        e.u32_Object = id;
      } else if (model->u16_Version == 2) {
        // A group rank; one the group does not have names no object.
        if (e.u32_Object != TBL_kNoObject)
          e.u32_Object = mpst_Group != nullptr && e.u32_Object < mpst_Group->u32_GetCount()
                             ? mpst_Group->u16_FlagAt(e.u32_Object)
                             : TBL_kNoObject;
      }
    }
  }
}

void* TBO::p_Callback_LoadTBL(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  // Held by a unique_ptr so that each early return below frees the half-read table.
  std::unique_ptr<TBO> tbo(new TBO);
  tbo->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  char* c = tbo->pu32_BeginLoad(cursor, ref->h_Key);
  if (c == nullptr) return nullptr;
  const u32 groupKey = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 modelKey = LOA_u32_Read(&c, LOA_kModeAlways);
  tbo->mu32_CurrentShape = LOA_u32_Read(&c, LOA_kModeAlways);
  tbo->mu32_SkeletonRank = LOA_u32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[TBO]ERR0001: bone table with key $k%x is cut short\n", ref->h_Key);
    return nullptr;
  }
  tbo->EndLoad(ref->h_Key);
  TBO* out = tbo.release();
  // The slots are fields of the table itself, so these references are made only after the last
  // failure exit, when the table can no longer be freed here.
  if (groupKey != 0) LOA_MakeFileRef(groupKey, &out->mpst_Group, GRP::p_Callback_LoadGrp, 0, 0);
  if (modelKey != 0) LOA_MakeFileRef(modelKey, &out->mpst_Model, p_Callback_LoadShape, 0, 0);
  return out;
}

void* TBO::p_Callback_LoadShape(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  const ANIM_tt_RecordSpan span{cursor, size};
  char* c = cursor;
  auto model = std::make_unique<TBL_tt_ShapeModel>();
  const char* fault = nullptr;
  u32 count = LOA_u16_Read(&c, LOA_kModeAlways);
  // The old form starts directly with its shape count. Newer records put the marker first, then
  // the version, then the count.
  if (count == TBL_kShapeMarker) {
    model->u16_Version = LOA_u16_Read(&c, LOA_kModeAlways);
    count = LOA_u16_Read(&c, LOA_kModeAlways);
  }
  // Bit 0 is cleared whatever the data says, since a stored 1 would make AfterLoadingShape skip
  // the conversion.
  model->u16_Flags = static_cast<u16>(LOA_u16_Read(&c, LOA_kModeAlways) & ~1u);
  // A shape holds at least its 64 skipped bytes and its entry count.
  if (!LOA_b_ReadFailed() && static_cast<u64>(count) * 68 > span.u64_Left(c)) fault = "shape count exceeds the data";
  if (fault == nullptr && !LOA_b_ReadFailed()) {
    // The arrays are sized only after the count was checked against the bytes left, so a damaged
    // count cannot cause a huge allocation.
    model->ast_Shapes.resize(count);
    for (TBL_tt_Shape& s : model->ast_Shapes) {
      LOA_SkipBytes(64, &c, LOA_kModeNotIn3);
      if (model->u16_Version >= 1) s.u16_Kind = LOA_u16_Read(&c, LOA_kModeAlways);
      const u32 n = LOA_u32_Read(&c, LOA_kModeAlways);
      if (LOA_b_ReadFailed()) break;
      // An entry is three 32-bit values, 12 bytes. The product needs 64 bits: 0x15555556 entries
      // would wrap to 8 bytes in 32 bits and pass.
      if (static_cast<u64>(n) * 12 > span.u64_Left(c)) {
        fault = "entry count exceeds the data";
        break;
      }
      s.ast_Entries.resize(n);
      for (TBL_tt_ShapeEntry& e : s.ast_Entries) {
        e.u16_Channel = static_cast<u16>(LOA_u32_Read(&c, LOA_kModeAlways) & 0xFFFF);
        e.u32_Mode = LOA_u32_Read(&c, LOA_kModeAlways);
        e.u32_Object = LOA_u32_Read(&c, LOA_kModeAlways);
      }
    }
  }
  if (fault == nullptr && LOA_b_ReadFailed()) fault = "cut short";
  if (fault != nullptr) {
    CFG_Report("[TBO]ERR0002: shape model with key $k%x: %s\n", ref->h_Key, fault);
    return nullptr;
  }
  return model.release();
}

// Scripts count shapes from 0 and SetShape from 1, so script shape 0 becomes 1.
void TBL_SetShape_C(TBO* tbo, i32 shape) {
  // -1 resets (shape 0); other negative numbers name no shape.
  if (shape >= -1) tbo->SetShape(static_cast<u32>(shape + 1));
}
void TBL_ResetShape_C(TBO* tbo, i32 shape) {
  if (shape >= 0) tbo->ResetShape(static_cast<u32>(shape));
}
// The range is tested before the casts, because channel 0x10000 would otherwise be cut to channel
// 0.
void TBL_SetShapeOneBone_C(TBO* tbo, i32 channel, i32 rank, i32 mode) {
  if (channel < 0 || channel > 0xFFFF || rank < 0) return;
  tbo->SetShapeOneBone(static_cast<u16>(channel), static_cast<u32>(rank), static_cast<u32>(mode));
}
// A modifier of another type clears the skeleton, and the shape calls then do nothing until one is
// set or Reinit finds it again.
void TBL_SetSkeleton_C(TBO* tbo, MDF* skeleton) {
  tbo->SetSkeleton(skeleton != nullptr && skeleton->u16_GetType() == SKL::kEngineType ? static_cast<SKL*>(skeleton)
                                                                                     : nullptr);
}
// An id of -1 becomes TBL_kNoObject in the cast and is therefore ignored, like an id the group
// lacks.
void TBL_SetShapeOneBoneByID_C(TBO* tbo, i32 channel, i32 id, i32 mode) {
  const u32 rank = tbo->u32_GetRankOfObject(static_cast<u32>(id));
  if (rank != TBL_kNoObject) TBL_SetShapeOneBone_C(tbo, channel, static_cast<i32>(rank), mode);
}
