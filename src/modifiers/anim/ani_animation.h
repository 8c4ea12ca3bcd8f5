// ANI: the animation modifier. It plays track lists on its object without
// the actions: two rings of up to three lists. The skeletal ring drives the
// object's skeleton through the animation road of the track player and
// hands the root bone's motion (the magic box) to the object's matrix; the
// plain ring plays its lists on the animation road without a skeleton. In
// a ring the lists play one after the other: when the current list ends, the
// rest of the frame's time goes to the next list that is present, restarted
// from its beginning, for at most three index steps a frame.
#pragma once

#include "math/math_records.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class OBJ;
class SKL;
struct LOA_tt_Ref;

inline constexpr u32 ANI_kRingLists = 3;
// Index of the rings in ANI::mast_Rings.
inline constexpr u32 ANI_kRingSkeletal = 0;
inline constexpr u32 ANI_kRingPlain = 1;
// Control-word options: the magic box moves the object's translation, its
// rotation, its scale; the skeletal ring plays with player flag 0x80
// (translation tracks of channels other than 0 and 1 are not played).
inline constexpr u32 ANI_kControlMagicTranslation = 0x10000;
inline constexpr u32 ANI_kControlMagicRotation = 0x20000;
inline constexpr u32 ANI_kControlMagicScale = 0x40000;
inline constexpr u32 ANI_kControlNoLimbTranslation = 0x80000;
// A list that leaves no more than this of the frame's time is not followed
// by the next one.
inline constexpr f32 ANI_kRemainingTolerance = 1e-7f;

// One ring: its lists (null: empty slot), a player state per list, and the
// list that plays now.
struct ANI_tt_Ring {
  EVE_tt_ListTracks* apst_Lists[ANI_kRingLists] = {};
  EVE_tt_ListParams ast_Params[ANI_kRingLists] = {};
  u32 u32_Current = 0;
};

class ANI : public MDF {
 public:
  static constexpr u16 kEngineType = 14;

  ANI();
  // Releases what Destroy did not (player states and list references).
  ~ANI() override;
  ANI(const ANI&) = delete;
  ANI& operator=(const ANI&) = delete;

  // Kept while its owner is only starting to die, or while the data store
  // still holds another reference to it; else releases both rings (player
  // states, then one reference of each list) and, when asked, deletes itself.
  void Destroy(u32 free, u32 keep) override;
  // Finds the skeleton of the stored rank, binds the six lists to the owner
  // with fresh player states, and starts both rings at slot 0 with an
  // identity magic box.
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  // Plays both rings with the frame time step (TIM_gf_DT).
  void Apply() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewANIInstance(owner, reuse); }
  // Shares the six lists (one more reference each), the skeleton rank and
  // the current slots; no skeleton and no player state until its reinit.
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;

  static ANI* spo_GetNewANIInstance(OBJ* owner, MDF* reuse);
  // The ".ani" load callback: the header, three skeletal list keys, from
  // data version 3 three plain list keys, the skeleton rank, from data
  // version 2 five floats and four words. A record cut short is refused with
  // a report naming the key and the fault (null); the lists of a record read
  // whole are queued as track lists.
  static void* p_Callback_LoadANI(LOA_tt_Ref* ref);

  // The frame's step: plays the skeletal ring on the skeleton (when it has
  // one), moves the object by the magic box unless dt is 0, then plays the
  // plain ring.
  void Play(f32 dt);
  // Plays one ring for dt seconds, handing the time a list leaves to the
  // next list present, at most three index steps.
  static void PlayRing(ANI_tt_Ring* ring, f32 dt, u32 flags, SKL* skl, MTH_tt_TrMatrix* magicBox);

  ANI_tt_Ring mast_Rings[2];
  SKL* mpo_Skeleton = nullptr;
  u32 mu32_SkeletonRank = 0;
  MTH_tt_TrMatrix mst_MagicBox;
  // Stored from data version 2; nothing reads them.
  f32 maf32_Stored[5] = {};
  u32 mau32_Stored[4] = {};

 private:
  // Binds each list of a ring to the owner with a fresh player state, as the
  // actions' list players do (without a skeleton).
  void BindRing(ANI_tt_Ring* ring);
  // Destroys the player states, then drops one reference of each list.
  static void ReleaseRing(ANI_tt_Ring* ring);
};
