// The animation modifier: its life cycle, the ".ani" record and the ring
// play of its two sets of lists.

#include "modifiers/anim/ani_animation.h"

#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/timer/tim_frame_timer.h"
#include "math/math_transforms.h"
#include "modifiers/anim/act_actions.h"
#include "modifiers/anim/skl_skeleton.h"
#include "platform/sys/address32.h"
#include "world/obj_object.h"

// Plays up to six track lists in two rings and moves the owner by the motion they yield. Load
// queues the record, p_Callback_LoadANI reads it and queues its lists, and Reinit must then bind
// them before Apply can play. Apply passes the frame step to Play, which runs the skeletal ring
// first because that ring fills mst_MagicBox, then moves the owner, then runs the plain ring.
// ReleaseRing empties its slots, so Destroy and the destructor can both call it.
ANI::ANI() {
  SetType(kEngineType);
  MTH_TrMatrixSetIdentity(&mst_MagicBox);
}

ANI::~ANI() {
  for (ANI_tt_Ring& ring : mast_Rings) ReleaseRing(&ring);
}

ANI* ANI::spo_GetNewANIInstance(OBJ* owner, MDF* reuse) {
  ANI* ani = reuse != nullptr ? static_cast<ANI*>(reuse) : new ANI;
  ani->mpo_Owner = owner;
  return ani;
}

// ---- Player states.

void ANI::BindRing(ANI_tt_Ring* ring) {
  // The same slot is both the list to bind and the player to replace, so a repeated Reinit
  // destroys the old state and keeps the list.
  for (u32 i = 0; i < ANI_kRingLists; ++i)
    ACT_InitListPlayer(po_GetOwnerObject(), ring->apst_Lists[i], &ring->apst_Lists[i], &ring->ast_Params[i], nullptr);
}

void ANI::ReleaseRing(ANI_tt_Ring* ring) {
  ACT_ReleaseListPlayers(ANI_kRingLists, ring->apst_Lists, ring->ast_Params, 1);
}

// ---- Modifier slots.

void ANI::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  for (ANI_tt_Ring& ring : mast_Rings) ReleaseRing(&ring);
  if (free != 0) delete this;
}

void ANI::Reinit() {
  MDF::Reinit();
  OBJ* owner = po_GetOwnerObject();
  mpo_Skeleton =
      owner != nullptr ? static_cast<SKL*>(owner->po_ModifierFindByRank(SKL::kEngineType, mu32_SkeletonRank)) : nullptr;
  for (ANI_tt_Ring& ring : mast_Rings) {
    BindRing(&ring);
    ring.u32_Current = 0;
  }
  MTH_TrMatrixSetIdentity(&mst_MagicBox);
}

MDF* ANI::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  ANI* copy = spo_GetNewANIInstance(owner, reuse);
  Duplicate(owner, copy, mode);
  for (u32 r = 0; r < 2; ++r) {
    for (u32 i = 0; i < ANI_kRingLists; ++i) {
      EVE_tt_ListTracks* list = mast_Rings[r].apst_Lists[i];
      copy->mast_Rings[r].apst_Lists[i] = list;
      // The copy's ReleaseRing drops one reference per list, so each shared list needs one more
      // here.
      if (list != nullptr) LOA_AddRefToAddress(list, 1);
    }
    copy->mast_Rings[r].u32_Current = mast_Rings[r].u32_Current;
  }
  copy->mpo_Skeleton = nullptr;
  copy->mu32_SkeletonRank = mu32_SkeletonRank;
  return copy;
}

void ANI::Apply() {
  if (mpo_Skeleton != nullptr) mpo_Skeleton->HasBeenPlayedReset();
  Play(TIM_gf_DT);
}

// ---- Playing.

void ANI::PlayRing(ANI_tt_Ring* ring, f32 dt, u32 flags, SKL* skl, MTH_tt_TrMatrix* magicBox) {
  // The ring's current slot must hold a list. The search for the next one relies on it to end, and
  // Play checks it before calling.
  f32 remaining = dt;
  u32 steps = 0;
  for (;;) {
    const u32 c = ring->u32_Current;
    remaining = EVE::f32_PlayTrlAni(ring->apst_Lists[c], &ring->ast_Params[c], remaining, flags, skl, magicBox, nullptr);
    if (remaining <= ANI_kRemainingTolerance) return;
    // The next list present; the current one is, so three steps at most
    // come back to it.
    u32 next = c;
    // With lists in slots 0 and 2, going from 0 to 2 costs two steps and going back to 0 costs the
    // third. Empty slots thus use up the frame's limit too.
    do {
      next = (next + 1) % ANI_kRingLists;
      ++steps;
    } while (ring->apst_Lists[next] == nullptr);
    ring->u32_Current = next;
    EVE::ResetTimeTrl(ring->apst_Lists[next], &ring->ast_Params[next]);
    // The test comes after the reset, so the list chosen last starts from its beginning on the
    // next frame, and the time still left is dropped. This also ends the loop when lists use up no
    // time.
    if (steps >= ANI_kRingLists) return;
  }
}

void ANI::Play(f32 dt) {
  ANI_tt_Ring& skeletal = mast_Rings[ANI_kRingSkeletal];
  if (mpo_Skeleton != nullptr && skeletal.apst_Lists[skeletal.u32_Current] != nullptr) {
    const u32 flags = (mu32_Control & ANI_kControlNoLimbTranslation) != 0 ? 0x80u : 0u;
    // The bones' levels of detail follow the owner's place on screen, as
    // under the actions modifier.
    mpo_Skeleton->MeasureVisibilityRatio();
    mpo_Skeleton->u32_GetPlayMiniPrio();
    PlayRing(&skeletal, dt, flags, mpo_Skeleton, &mst_MagicBox);
  }
  OBJ* owner = po_GetOwnerObject();
  // Without a skeletal ring the magic box keeps the identity that Reinit gave it.
  if (owner != nullptr && dt != 0.0f) {
    MTH_tt_TrMatrix moved;
    ACT::SetMatrixFromMagic(&moved, owner, &mst_MagicBox, mu32_Control & ANI_kControlMagicTranslation,
                            mu32_Control & ANI_kControlMagicRotation, mu32_Control & ANI_kControlMagicScale);
    owner->SetMatrix(&moved, 1, 1);
  }
  ANI_tt_Ring& plain = mast_Rings[ANI_kRingPlain];
  if (plain.apst_Lists[plain.u32_Current] != nullptr) PlayRing(&plain, dt, 0, nullptr, nullptr);
}

// ---- The ".ani" record.

u32 ANI::Load(OBJ* owner, u32 key, void** slot) {
  // The owner travels as a 32-bit value in the reference, and the callback turns it back into a
  // pointer.
  LOA_MakeFileRef(key, slot, p_Callback_LoadANI, sys::ToU32(owner), 0);
  return 1;
}

void* ANI::p_Callback_LoadANI(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  const u32 key = ref->h_Key;
  const auto refuse = [key](const char* fault) -> void* {
    CFG_Report("[ANI]ERR0001: animation with key $k%x refused: %s\n", key, fault);
    return nullptr;
  };
  // The smart pointer frees the half-read modifier on each refusal below; release hands it over
  // only at the end.
  std::unique_ptr<ANI> ani(new ANI);
  ani->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  char* c = ani->pu32_BeginLoad(cursor, key);
  if (c == nullptr) return refuse("header refused");
  const u32 version = ani->mu16_Version;
  // Keys start at 0, which means an empty slot, so a record before version 3 gets an empty plain
  // ring.
  u32 keys[2][ANI_kRingLists] = {};
  for (u32& k : keys[ANI_kRingSkeletal]) k = LOA_u32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return refuse("cut short in the skeletal list keys");
  if (version >= 3) {
    for (u32& k : keys[ANI_kRingPlain]) k = LOA_u32_Read(&c, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) return refuse("cut short in the plain list keys");
  }
  ani->mu32_SkeletonRank = LOA_u32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return refuse("cut short before the skeleton rank");
  if (version >= 2) {
    for (f32& f : ani->maf32_Stored) f = LOA_f32_Read(&c, LOA_kModeAlways);
    for (u32& w : ani->mau32_Stored) w = LOA_u32_Read(&c, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) return refuse("cut short in the five floats and four words");
  }
  // The lists are queued only for a record read whole: a refused modifier
  // leaves no reference behind.
  for (u32 r = 0; r < 2; ++r)
    for (u32 i = 0; i < ANI_kRingLists; ++i)
      if (keys[r][i] != 0)
        LOA_MakeFileRef(keys[r][i], &ani->mast_Rings[r].apst_Lists[i], EVE::p_Callback_LoadTrl, 0, 0);
  ani->EndLoad(key);
  return ani.release();
}
