// The lips modifier.

#include "modifiers/anim/lip_lips.h"

#include <memory>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_engine.h"
#include "modifiers/anim/skl_skeleton.h"
#include "platform/sys/address32.h"
#include "visual/gom_morph.h"
#include "visual/k3d_geometric.h"
#include "world/obj_object.h"

namespace {
// The engine type of visual modifiers.
constexpr u16 kVisualType = 3;
// Lips tracks drive a modifier by id, start running and loop.
constexpr u16 kLipsTrackFlags = 0x320;
}  // namespace

LIP::LIP() { SetType(kEngineType); }

LIP* LIP::spo_GetNewLIPInstance(OBJ* owner, MDF* reuse) {
  LIP* lip = reuse != nullptr ? static_cast<LIP*>(reuse) : new LIP;
  // The owner is set on a reused instance as well as on a new one.
  lip->mpo_Owner = owner;
  return lip;
}

void LIP::ReleaseLips() {
  if (mpst_Lips == nullptr) return;
  // The parameters go first, because tearing them down needs the track list they were built for.
  // Clearing the pointer makes a second call do nothing.
  EVE::DestroyParamsTrl(&mst_LipsParams, mpst_Lips, 0);
  EVE::DestroyTrl(mpst_Lips);
  mpst_Lips = nullptr;
}

void LIP::ReleaseExpression() {
  if (mpst_Expression == nullptr) return;
  EVE::DestroyParamsTrl(&mst_ExpressionParams, mpst_Expression, 0);
  EVE::DestroyTrl(mpst_Expression);
  mpst_Expression = nullptr;
}

void LIP::Destroy(u32 free, u32 keep) {
  // Kept while its owner is only starting to die, or while the data store
  // still holds another reference to it.
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  // From here the modifier is really going: both track lists are let go whatever free says, and
  // free only decides whether the object itself is deleted.
  MDF::Destroy(1, 0);
  ReleaseLips();
  ReleaseExpression();
  if (free != 0) delete this;
}

// The visual id is stored and the old tracks are dropped even when list is null, so a null list
// simply stops the lips and gives 0.
u32 LIP::SetLips(EVE_tt_ListTracks* list, f32, u32 visualId) {
  mu32_VisualId = visualId;
  ReleaseLips();
  if (list == nullptr) return 0;
  mpst_Lips = list;
  LOA_AddRefToAddress(list, 1);
  EVE::InitParamsTrl(&mst_LipsParams, list, 1, nullptr);
  EVE::ReinitParamsTrl(po_GetOwnerObject(), &mst_LipsParams, list, 1);
  for (u32 t = 0; t < list->u32_TrackCount; ++t) {
    EVE_tt_Track& track = list->pst_Tracks[t];
    track.u16_Flags |= kLipsTrackFlags;
    // The id goes in above bit 0, so an id of 5 sets the value 10. These flags and the reference
    // are written into the list itself, not into this modifier's parameters.
    track.u32_ModifierRef |= visualId << 1;
    // The running flag belongs to the parameters, whose count is checked separately from the
    // number of tracks.
    if (t < mst_LipsParams.u32_Count) mst_LipsParams.pst_Params[t].u16_Flags |= EVE_kParamRunning;
  }
  return 1;
}

void LIP::SetExpression(EVE_tt_ListTracks* list, f32) {
  if (list == nullptr) {
    if (mpst_Expression == nullptr) return;
    // The morphs return to rest only when an expression is taken away. A new expression that
    // replaces another starts from the shape the old one left.
    ResetMorphs();
    ReleaseExpression();
    return;
  }
  mb_ExpressionFinished = 0;
  ReleaseExpression();
  mpst_Expression = list;
  LOA_AddRefToAddress(list, 1);
  EVE::InitParamsTrl(&mst_ExpressionParams, list, 1, nullptr);
  EVE::ReinitParamsTrl(po_GetOwnerObject(), &mst_ExpressionParams, list, 1);
}

// Goes through each bone of the skeleton, its visual modifiers, their geometry slots 0 to 5 and
// each morph found there. The skeleton pointer is set by Reinit, and without it nothing happens.
void LIP::ResetMorphs() {
  if (mpo_Skeleton == nullptr) return;
  for (u32 r = 0; r < mpo_Skeleton->u32_GetBoneCount(); ++r) {
    OBJ* bone = mpo_Skeleton->po_GetBoneObjByRank(r);
    if (bone == nullptr) continue;
    MDF_ForEach(*bone, [](MDF* visual) {
      if (visual->u16_GetType() != kVisualType) return;
      K3D_VisualInstance* instance = visual->po_GetVisualInstance();
      for (i32 g = 0; g <= 5; ++g) {
        const K3D_geometric* mesh = visual->po_GetGeometric(g);
        if (mesh == nullptr) continue;
        // The morphs are numbered from 0, and the first null ends the search.
        for (u32 n = 0; GOM* morph = mesh->po_GetGOM(GOM_morph::kType, n); ++n) morph->Reinit(instance);
      }
    });
  }
}

MORPH_tt_Instance* LIP::po_GetLipsMorph(GOM_morph** out, OBJ* owner, u16 visualId) {
  *out = nullptr;
  // The output is cleared before the first test, so it stays null when the owner, the visual or
  // the morph is not found. Only geometry 0 and its first morph are considered.
  if (owner == nullptr) return nullptr;
  MDF* visual = owner->po_ModifierFindByID(kVisualType, visualId);
  if (visual == nullptr) return nullptr;
  const K3D_geometric* mesh = visual->po_GetGeometric(0);
  auto* morph = mesh != nullptr ? static_cast<GOM_morph*>(mesh->po_GetGOM(GOM_morph::kType, 0)) : nullptr;
  if (morph == nullptr) return nullptr;
  *out = morph;
  return morph->pt_GetInstance(visual->po_GetVisualInstance());
}

void LIP::Apply() {
  if (mpst_Lips != nullptr) {
    GOM_morph* morph = nullptr;
    // The lookup serves as a test: the tracks play only while the owner has a visual of that id
    // with a morph instance. The morph found is not used further. Only the low 16 bits of the id
    // count.
    if (po_GetLipsMorph(&morph, po_GetOwnerObject(), static_cast<u16>(mu32_VisualId & 0xFFFF)) != nullptr)
      EVE::PlayTre(mpst_Lips, &mst_LipsParams, TIM_gf_DT, 1);
  }
  if (mpst_Expression != nullptr) {
    const f32 r = EVE::f32_PlayTrlAni(mpst_Expression, &mst_ExpressionParams, TIM_gf_DT, 0, nullptr, nullptr, nullptr);
    // Set again at each call while an expression is present. A positive result from the player
    // means finished.
    mb_ExpressionFinished = r > 0.0f ? 1 : 0;
  }
}

void LIP::Reinit() {
  MDF::Reinit();
  OBJ* owner = po_GetOwnerObject();
  // The skeleton has to be found before ResetMorphs, which walks its bones.
  mpo_Skeleton =
      owner != nullptr ? static_cast<SKL*>(ViD::po_ModifierFindByRank(&owner->mst_Modifiers, SKL::kEngineType, 0))
                       : nullptr;
  ResetMorphs();
  // Lips and expression are both dropped, so they must be set again after a restart.
  ReleaseLips();
  mu32_VisualId = 0;
  mst_LipsParams.po_Owner = owner;
  ReleaseExpression();
}

MDF* LIP::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  LIP* copy = spo_GetNewLIPInstance(owner, reuse);
  // This method hands over neither track list. The copy finds its own skeleton when it is
  // reinitialised.
  Duplicate(owner, copy, mode);
  return copy;
}

u32 LIP::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadLIP, sys::ToU32(owner), 0);
  return 1;
}

void* LIP::p_Callback_LoadLIP(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  // The unique pointer deletes the modifier if the header is refused. On success release passes
  // ownership to the caller.
  std::unique_ptr<LIP> lip(new LIP);
  lip->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  if (lip->pu32_BeginLoad(cursor, ref->h_Key) == nullptr) {
    CFG_Report("[LIP]ERR0001: lips with key $k%x: header refused\n", ref->h_Key);
    return nullptr;
  }
  lip->EndLoad(ref->h_Key);
  return lip.release();
}

// These plain functions take the track list as a 32-bit value. They use lip without a test, so it
// must not be null.
void LIP_ExpressionSet_C(LIP* lip, u32 list, f32 unused) {
  lip->SetExpression(sys::FromU32<EVE_tt_ListTracks>(list), unused);
}
// The result of SetLips, which tells whether a list was taken, is not passed on.
void LIP_LipsSet_C(LIP* lip, u32 list, f32 unused, i32 visualId) {
  lip->SetLips(sys::FromU32<EVE_tt_ListTracks>(list), unused, static_cast<u32>(visualId));
}
i32 LIP_ExpressionFinished_C(LIP* lip) { return static_cast<i32>(lip->mb_ExpressionFinished); }
