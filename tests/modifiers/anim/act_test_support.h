// The actions tests' fixture: clips of two translation tracks, in-memory
// kits, and a character with a two-bone skeleton.
#pragma once

#include <cstring>
#include <memory>

#include "anim_test_support.h"
#include "base/timer/tim_frame_timer.h"
#include "modifiers/anim/anim_modifiers.h"
#include "modifiers/anim/eve_keys.h"

namespace animtest {

// A clip of two translation tracks at 60 frames per second: the root
// (channel 0) moves by dx over the first half and back, the limb (channel 1)
// goes linearly from x = pose to x = end (holds pose without end).
struct Clip {
  std::vector<uint8_t> events[2];
  EVE_tt_Track tracks[2]{};
  EVE_tt_ListTracks list{};
  Clip(u16 frames, f32 dx, f32 pose) : Clip(frames, dx, pose, pose) {}
  Clip(u16 frames, f32 dx, f32 pose, f32 end) {
    const u16 at[3] = {0, static_cast<u16>(frames / 2), frames};
    for (u8 t = 0; t < 2; ++t) {
      EVE_tt_Track& track = tracks[t];
      track.u8_Kind = EVE_kKindTranslation;
      track.u8_Channel = t;
      track.u16_Flags = EVE_kTrackHierarchy;  // values in the father's space
      track.u16_ObjectIndex = 0xFFFF;
      events[t].assign(3 * sizeof(EVE_tt_TranslationEvent), 0);
      auto* e = reinterpret_cast<EVE_tt_TranslationEvent*>(events[t].data());
      for (int i = 0; i < 3; ++i) {
        e[i].st_Frame.u16_Frame = at[i];
        e[i].st_Value = t == 0 ? MTH_tt_Vector3{i == 1 ? dx : 0.0f, 0, 0}
                               : MTH_tt_Vector3{pose + (end - pose) * static_cast<f32>(i) / 2.0f, 0, 0};
      }
      track.p_Events = events[t].data();
      track.u16_EventCount = 3;
    }
    list.pst_Tracks = tracks;
    list.u32_TrackCount = 2;
    list.u32_Flags = EVE_kListAnim | EVE_kListAfterLoaded;
    list.u8_FramesPerSecond = 60;
  }
  // The fixture destroys its ACTs in TearDown, after a test's clips have
  // gone: a clip first takes itself from the layers that still play it.
  ~Clip() {
    while (list.u32_UserCount != 0) {
      const u32 before = list.u32_UserCount;
      const EVE_tt_TrlUser user = list.pst_Users[before - 1];
      if (user.u16_Kind == 0 && user.u16_Value < ACT_kLayers) {
        auto* act = static_cast<ACT*>(user.p_User);
        act->SetAnimation(user.u16_Value, nullptr);
        act->mapst_Layers[user.u16_Value]->pst_KeptList = nullptr;
      }
      if (list.u32_UserCount == before) EVE::TrlRemoveUser(&list, user.p_User);
    }
  }
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;
};

// A kit of in-memory actions (owned here, not by the loader).
struct Kit {
  ACT_tt_Kit kit;
  std::vector<std::unique_ptr<ACT_tt_Action>> owned;
  ACT_tt_Action* Add(u32 slot, std::vector<ACT_tt_Item> items, u8 loop = ACT_kNoLoopItem, u8 flags = 0) {
    owned.push_back(std::make_unique<ACT_tt_Action>());
    ACT_tt_Action* a = owned.back().get();
    a->u8_ItemCount = static_cast<u8>(items.size());
    for (size_t i = 0; i < items.size(); ++i) a->ast_Items[i] = items[i];
    a->u8_LoopItem = loop;
    a->u8_Flags = flags;
    kit.apst_Actions[slot] = a;
    return a;
  }
};

inline ACT_tt_Item Item(Clip& clip, u8 repeat = 1, std::vector<ACT_tt_Transition> transitions = {}, u8 magic = 0) {
  return {&clip.list, std::move(transitions), 0, repeat, 0, magic, 1.0f};
}

struct DynCall {
  OBJ* object;
  MTH_tt_Vector3 velocity;
};
inline std::vector<DynCall> g_DynCalls;
inline u32 RecordDyn(OBJ* object, const MTH_tt_Vector3* velocity) {
  g_DynCalls.push_back({object, *velocity});
  return 1;
}

// Where the character stands.
constexpr f32 kOwnerX = 10.0f;

inline u32 g_Frame = 0;
inline u32 FrameCounter() { return g_Frame; }

class ActTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    EVE_InstallKeyKinds();
    mf32_SavedDt = TIM_gf_DT;
    TIM_gf_DT = 1.0f / 60.0f;
    std::memset(ACT::mi8_SizeInLODGroup, 0, sizeof(ACT::mi8_SizeInLODGroup));
    g_DynCalls.clear();
    mo_Owner = Obj({kOwnerX, 0, 0});
    OBJ* root = Obj({0, 0, 0});
    OBJ* limb = Obj({0, 0, 0}, root);
    mpo_Skl = MakeSkeleton(mo_Owner, Model({{root, SKL_kBoneDefault, 0, 0, 0xFFFF}, {limb, SKL_kBoneDefault, 0, 1, 0xFFFF}}));
    if (mo_Owner->po_ModifierFindByRank(SKL::kEngineType, 0) == nullptr) mo_Owner->b_AddModifier(mpo_Skl);
  }
  void TearDown() override {
    for (ACT* act : mapo_Acts) {
      act->mpst_Kit = nullptr;  // the kit is the test's
      act->Destroy(1, 0);
    }
    mpo_Skl->Destroy(1, 0);
    ACT::mpfn_SetDynVelocity = nullptr;
    ACT::mpfn_FrameCounter = nullptr;
    EVE::mb_EventPlayTrl = 0;
    TIM_gf_DT = mf32_SavedDt;
    AnimTest::TearDown();
  }
  ACT* NewAct(Kit& kit) {
    ACT* act = ACT::spo_GetNewACTInstance(mo_Owner, nullptr);
    act->mpo_Skeleton = mpo_Skl;
    act->mpst_Kit = &kit.kit;
    mapo_Acts.push_back(act);
    return act;
  }
  // Plays frames of dt seconds, each followed by the pose capture.
  static void Frames(ACT* act, u32 n, f32 dt) {
    TIM_gf_DT = dt;
    for (u32 i = 0; i < n; ++i) {
      act->Apply();
      act->ApplyAlways();
    }
  }
  // The limb's x in the character's space (its global place less the
  // character's).
  f32 Limb() const { return mpo_Skl->po_GetBoneObjByChannel(1)->pt_GetMatrix(0, 1)->t_Translation.x - kOwnerX; }
  static f32 Time(ACT* act, u32 layer = 0) {
    ACT_tt_Layer* l = act->mapst_Layers[layer];
    return EVE::f32_GetCurTimeTrackTrl(l->pst_List, &l->st_Params, 0);
  }
  static const ACT_tt_Eval& Eval(ACT* act, u32 layer = 0) { return act->mapst_Layers[layer]->st_Eval; }

  OBJ* mo_Owner = nullptr;
  SKL* mpo_Skl = nullptr;
  std::vector<ACT*> mapo_Acts;
  f32 mf32_SavedDt = 0.0f;
};

}  // namespace animtest
