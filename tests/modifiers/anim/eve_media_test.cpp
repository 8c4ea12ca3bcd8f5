// Sound, dialogue and post-effect events: lists written field by field, the
// sound library and the scripts' triggers replaced by recording operations.

#include <cstring>
#include <vector>

#include "anim_test_support.h"
#include "eve_list_writer.h"
#include "modifiers/anim/eve_events.h"
#include "ui/text/txt_text.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_hlsl_instance.h"

namespace {

using animtest::AnimTest;
using evetest::ListWriter;

// ---- A recording sound library.

struct FakeSound {
  void* p_Resource = nullptr;
  OBJ* po_Object = nullptr;
  u16 u16_KeepAlive = 0;
  u32 u32_State = 1;
  f32 f32_Time = 0.0f;
  bool b_Stopped = false;
};

std::vector<FakeSound*> g_Sounds;
std::vector<std::pair<u32, u32>> g_Loads;  // key, load parameter
std::vector<void*> g_Released;
// Resources live in static data (their addresses fit the key records' slots).
int g_ResourceA = 0, g_ResourceB = 0;

FakeSound* Fake(const SLib_instance* instance) {
  return reinterpret_cast<FakeSound*>(const_cast<SLib_instance*>(instance));
}

const EVE_tt_SoundOps kFakeSoundOps = {
    [](const SLib_instance* i) -> u32 { return !Fake(i)->b_Stopped; },
    [](SLib_instance* i) { Fake(i)->b_Stopped = true; },
    [](LOA_tt_Ref* ref) -> void* {
      g_Loads.emplace_back(ref->h_Key, ref->u32_Param);
      return ref->h_Key == 0x51 ? static_cast<void*>(&g_ResourceA) : static_cast<void*>(&g_ResourceB);
    },
    [](void* resource) { g_Released.push_back(resource); },
    [](const SLib_instance* i) -> const void* { return Fake(i)->p_Resource; },
    [](void* resource, OBJ* object) -> SLib_instance* {
      g_Sounds.push_back(new FakeSound{resource, object});
      return reinterpret_cast<SLib_instance*>(g_Sounds.back());
    },
    [](SLib_instance* i, u16 frames) { Fake(i)->u16_KeepAlive = frames; },
    [](SLib_instance* i) -> u32 { return Fake(i)->u32_State; },
    [](SLib_instance* i) -> f32 { return Fake(i)->f32_Time; },
};

// ---- A recording trigger: the stored trigger is one word here.

struct TriggerCall {
  u32 u32_Word;
  ViD_tt_Stock_ st_Stock;
};
std::vector<TriggerCall> g_Calls;
std::vector<u32> g_Resolved;

char* pc_FakeLoadTrigger(void* trigger, char* cursor) {
  const u32 word = LOA_u32_Read(&cursor, LOA_kModeAlways);
  std::memcpy(trigger, &word, 4);
  return cursor;
}

void FakeCallTrigger(void* trigger) {
  TriggerCall call;
  std::memcpy(&call.u32_Word, trigger, 4);
  std::memcpy(&call.st_Stock, static_cast<u8*>(trigger) + 84, sizeof(ViD_tt_Stock_));
  g_Calls.push_back(call);
}

// The text table of the recording: text 77 is spoken by the object of key
// 0x6001.
u32 u32_FakeSpeakerKey(void*, u32 id) { return id == 77 ? 0x6001 : 0; }

class MediaTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    mst_SavedSound = EVE::mst_SoundOps;
    mst_SavedDialog = EVE::mst_DialogOps;
    mpfn_SavedLoadTrigger = EVE::mpfn_LoadTrigger;
    mpfn_SavedResolveTrigger = EVE::mpfn_ResolveTrigger;
    EVE::mst_SoundOps = kFakeSoundOps;
    EVE::mst_DialogOps = {&FakeCallTrigger, &u32_FakeSpeakerKey};
    EVE::mpfn_LoadTrigger = &pc_FakeLoadTrigger;
    EVE::mpfn_ResolveTrigger = [](void* trigger) {
      u32 word;
      std::memcpy(&word, trigger, 4);
      g_Resolved.push_back(word);
    };
    mpo_SavedDisplay = K3D_gpo_Display;
    mpo_Display = new K3D_S;  // the display makes itself K3D_gpo_Display
  }
  void TearDown() override {
    for (auto& p : mast_Params) EVE::DestroyParamsTrl(&p.second, p.first, 0);
    for (EVE_tt_ListTracks* list : mapst_Lists) EVE::DestroyTrl(list);
    for (FakeSound* s : g_Sounds) delete s;
    g_Sounds.clear();
    g_Loads.clear();
    g_Released.clear();
    g_Calls.clear();
    g_Resolved.clear();
    EVE::mst_SoundOps = mst_SavedSound;
    EVE::mst_DialogOps = mst_SavedDialog;
    EVE::mpfn_LoadTrigger = mpfn_SavedLoadTrigger;
    EVE::mpfn_ResolveTrigger = mpfn_SavedResolveTrigger;
    delete mpo_Display;
    K3D_gpo_Display = mpo_SavedDisplay;
    AnimTest::TearDown();
  }
  EVE_tt_ListTracks* Load(const std::vector<uint8_t>& bytes) {
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    EVE_tt_ListTracks* list = EVE::pt_LoadTrl(0x4D0002, reinterpret_cast<const u32*>(bytes.data()));
    LOA_ClearReadFailed();
    if (list != nullptr) mapst_Lists.push_back(list);
    return list;
  }
  EVE_tt_ListParams* Params(EVE_tt_ListTracks* list, OBJ* target = nullptr) {
    mast_Params.emplace_back(list, EVE_tt_ListParams{});
    EVE_tt_ListParams* params = &mast_Params.back().second;
    EVE::InitParamsTrl(params, list, 1, nullptr);
    params->pst_Params[0].po_Target = target;
    return params;
  }
  void Play(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u16 index, f32 dt) {
    EVE::mf32_EventPlayTrlDT = dt;
    EVE::mapfn_PlayEvent[list->pst_Tracks[0].u8_Kind](list, &list->pst_Tracks[0], index, params,
                                                        &params->pst_Params[0], dt);
    EVE::mf32_EventPlayTrlDT = 0.0f;
  }

  K3D_S* mpo_Display = nullptr;
  K3D_S* mpo_SavedDisplay = nullptr;
  std::vector<EVE_tt_ListTracks*> mapst_Lists;
  std::vector<std::pair<EVE_tt_ListTracks*, EVE_tt_ListParams>> mast_Params;
  EVE_tt_SoundOps mst_SavedSound{};
  EVE_tt_DialogOps mst_SavedDialog{};
  char* (*mpfn_SavedLoadTrigger)(void*, char*) = nullptr;
  void (*mpfn_SavedResolveTrigger)(void*) = nullptr;
};

// ---- Sound events.

// Sound keys: u32 sound key, u32 load parameter.
std::vector<uint8_t> SoundList() {
  ListWriter l(25, 0, EVE_kKindSound, 4);
  l.Key(0, 10).w.U32(0x51).U32(0);  // load parameter 0 stands for 2
  l.Key(0, 10).w.U32(0x52).U32(1);
  l.Key(0, 10).w.U32(0).U32(7);     // no sound
  l.Key(0, 0).w.U32(0x51).U32(3);
  return l.End();
}

const EVE_tt_SoundEvent* SoundKey(EVE_tt_ListTracks* list, u16 i) {
  return static_cast<const EVE_tt_SoundEvent*>(EVE::pt_GetBaseEventTrl(&list->pst_Tracks[0], i));
}

TEST_F(MediaTest, SoundKeysQueueTheirSoundWithTheLoadParameter) {
  EVE_tt_ListTracks* list = Load(SoundList());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(SoundKey(list, 0)->u32_LoadParam, 2u);
  EXPECT_EQ(SoundKey(list, 1)->u32_LoadParam, 1u);
  LOA_Resolve(nullptr, 0);
  // Key 0x51 loads once (the second reference shares it); key 0 queues nothing.
  EXPECT_EQ(g_Loads, (std::vector<std::pair<u32, u32>>{{0x51, 2}, {0x52, 1}}));
  EXPECT_EQ(SoundKey(list, 0)->p_Resource.get(), &g_ResourceA);
  EXPECT_EQ(SoundKey(list, 1)->p_Resource.get(), &g_ResourceB);
  EXPECT_EQ(SoundKey(list, 2)->p_Resource.get(), nullptr);
  EXPECT_EQ(SoundKey(list, 3)->p_Resource.get(), &g_ResourceA);
  EVE::DestroyTrl(list);
  mapst_Lists.clear();
  EXPECT_EQ(g_Released.size(), 3u);
}

TEST_F(MediaTest, ASoundKeyPlaysOnTheTrackObjectAndTheTrackFollowsIt) {
  EVE_tt_ListTracks* list = Load(SoundList());
  ASSERT_NE(list, nullptr);
  LOA_Resolve(nullptr, 0);
  OBJ* target = Obj({0, 0, 0});
  EVE_tt_ListParams* params = Params(list, target);
  EVE_tt_Param* p = &params->pst_Params[0];
  Play(list, params, 0, 0.0f);
  ASSERT_EQ(g_Sounds.size(), 1u);
  FakeSound* first = g_Sounds[0];
  EXPECT_EQ(first->p_Resource, &g_ResourceA);
  EXPECT_EQ(first->po_Object, target);
  EXPECT_EQ(first->u16_KeepAlive, EVE_kSoundKeepAlive);
  // The same key again: no new instance, kept alive, the time follows.
  first->u16_KeepAlive = 1;
  first->f32_Time = 0.4f;
  Play(list, params, 0, 1.0f / 60);
  EXPECT_EQ(g_Sounds.size(), 1u);
  EXPECT_EQ(first->u16_KeepAlive, EVE_kSoundKeepAlive);
  EXPECT_FLOAT_EQ(p->f32_Time, 0.4f);
  // Without a time step the track keeps its own time.
  first->f32_Time = 0.6f;
  Play(list, params, 0, 0.0f);
  EXPECT_FLOAT_EQ(p->f32_Time, 0.4f);
  // An ended sound is released and forgotten: the key does not start it again.
  first->u32_State = 0;
  Play(list, params, 0, 1.0f / 60);
  EXPECT_TRUE(first->b_Stopped);
  EXPECT_EQ(p->pst_Ext->po_Sound, nullptr);
  Play(list, params, 0, 1.0f / 60);
  EXPECT_EQ(g_Sounds.size(), 1u);
  // The next key with another sound: a new instance.
  Play(list, params, 1, 0.0f);
  ASSERT_EQ(g_Sounds.size(), 2u);
  EXPECT_EQ(p->pst_Ext->po_Sound, reinterpret_cast<SLib_instance*>(g_Sounds[1]));
  // A key without a sound stops the track's sound.
  Play(list, params, 2, 0.0f);
  EXPECT_TRUE(g_Sounds[1]->b_Stopped);
  EXPECT_EQ(p->pst_Ext->po_Sound, nullptr);
  // Another key of the same sound as the one held: the held one is released
  // and a new one starts for this key.
  Play(list, params, 0, 0.0f);
  ASSERT_EQ(g_Sounds.size(), 3u);
  Play(list, params, 3, 0.0f);
  ASSERT_EQ(g_Sounds.size(), 4u);
  EXPECT_TRUE(g_Sounds[2]->b_Stopped);
  EXPECT_FALSE(g_Sounds[3]->b_Stopped);
  delete target;
}

TEST_F(MediaTest, CutSoundDialogueAndPostEffectKeysAreRefused) {
  ListWriter sound(25, 0, EVE_kKindSound, 1);
  sound.Key(0, 0).w.U32(0x51);
  EXPECT_EQ(Load(sound.w.take()), nullptr);
  // Whole keys in a list refused further on (its track record cut short)
  // leave nothing queued that would point into the freed keys.
  ListWriter later(25, 0, EVE_kKindSound, 1);
  later.Key(0, 0).w.U32(0x51).U32(0);
  std::vector<uint8_t> bytes = later.End();
  bytes.resize(bytes.size() - 12);
  EXPECT_EQ(Load(bytes), nullptr);
  LOA_Resolve(nullptr, 0);
  EXPECT_TRUE(g_Loads.empty());
  ListWriter dialog(25, 0, EVE_kKindDialogue, 1);
  dialog.Key(0, 0).w.U32(1).U32(2);
  EXPECT_EQ(Load(dialog.w.take()), nullptr);
  // A dialogue block cut after its marker.
  ListWriter block(25, 0, EVE_kKindDialogue, 1);
  block.Key(0, 0).w.U32(1).U32(2).U32(3).U32(1).U32(0);
  EXPECT_EQ(Load(block.w.take()), nullptr);
  ListWriter afx(25, 0, EVE_kKindAfx, 1);
  afx.Key(0, 0).w.U16(1);
  EXPECT_EQ(Load(afx.w.take()), nullptr);
  // An effect instance whose saved block is larger than the data.
  ListWriter big(25, 0, EVE_kKindAfx, 1);
  big.Key(0, 0).w.U16(1).U8(1).U32(K3D_kHLSLStart).U32(K3D_kHLSLSavedData).U32(0x7FFFFFFF).U32(0);
  EXPECT_EQ(Load(big.End()), nullptr);
  // An effect name longer than the longest name.
  ListWriter name(25, 0, EVE_kKindAfx, 1);
  name.Key(0, 0).w.U16(1).U8(1).U32(K3D_kHLSLStart).U32(K3D_kHLSLEffectName).U32(0).U32(K3D_kHLSLNameMax + 1);
  name.w.Bytes(std::vector<uint8_t>(K3D_kHLSLNameMax + 1, 'a')).U32(0).U32(0).U32(K3D_kHLSLEnd);
  EXPECT_EQ(Load(name.End()), nullptr);
}

// ---- Dialogue events.

// Dialogue keys: u32 text group key, u32 text id, u32 speaker; then the
// track block: u32 marker 1, u32 flags, u32 trigger present, the trigger,
// u32 font material key.
std::vector<uint8_t> DialogList(uint32_t marker, uint32_t triggerPresent) {
  ListWriter l(25, 0, EVE_kKindDialogue, 3);
  l.Key(0, 20).w.U32(0x7001).U32(5).U32(1);            // speaker: default object 1
  l.Key(0, 10).w.U32(0x7001).U32(77).U32(0x12345);     // speaker index beyond 0xFFFF
  l.Key(0, 0).w.U32(0x7001).U32(78).U32(9);            // a text without a speaker
  l.w.U32(marker);
  if (marker == 1) {
    l.w.U32(0xF1).U32(triggerPresent);
    if (triggerPresent != 0) l.w.U32(0xABCD);  // the recording trigger's one word
    l.w.U32(0);                                // no font material
  }
  return l.End();
}

TEST_F(MediaTest, DialogueKeysCallTheTrackTriggerWithTextTimingAndSpeaker) {
  EVE_tt_ListTracks* list = Load(DialogList(1, 1));
  ASSERT_NE(list, nullptr);
  const auto* key1 = static_cast<const EVE_tt_DialogEvent*>(EVE::pt_GetBaseEventTrl(&list->pst_Tracks[0], 1));
  EXPECT_EQ(key1->h_TextGroup, 0x7001u);
  EXPECT_EQ(key1->u32_TextId, 77u);
  EXPECT_EQ(key1->u32_Speaker, 0xFFFFu);
  const auto* block = static_cast<const EVE_tt_DialogTrack*>(list->pst_Tracks[0].p_Companion);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->u32_Flags, 0xF0u);  // the resolved bit is cleared at load
  EVE::AfterLoadingTrl(list);
  EXPECT_EQ(g_Resolved, std::vector<u32>{0xABCD});
  EXPECT_EQ(block->u32_Flags, 0xF1u);

  OBJ* defaultSpeaker = Obj({0, 0, 0});
  OBJ* textSpeaker = Obj({1, 0, 0});
  // The language group and the text's speaker, known to the data store.
  static int group = 0;
  LOA_AddAddress(0x7001, &group);
  LOA_AddAddress(0x6001, textSpeaker);
  EVE_tt_ObjArray defaults{};
  ASSERT_EQ(defaults.b_Append(0), 1u);
  ASSERT_EQ(defaults.b_Append(0), 1u);
  defaults.pst_Entries[1] = defaultSpeaker;
  EVE_tt_ListParams* params = Params(list);
  params->pst_DefaultObjects = &defaults;
  EVE_tt_Param* p = &params->pst_Params[0];
  p->f32_Time = 0.25f;
  Play(list, params, 0, 0.0f);
  p->u16_Flags |= EVE_kParamPlayed;
  Play(list, params, 1, 0.0f);
  Play(list, params, 2, 0.0f);
  ASSERT_EQ(g_Calls.size(), 3u);
  const ViD_tt_Stock_& first = g_Calls[0].st_Stock;
  EXPECT_EQ(g_Calls[0].u32_Word, 0xABCDu);
  EXPECT_EQ(first.au32_Words[0], 0x7001u);
  EXPECT_EQ(first.au32_Words[1], 5u);
  EXPECT_EQ(first.au32_Words[2], 0u);
  EXPECT_FLOAT_EQ(first.af32_Floats[0], 0.25f);
  EXPECT_FLOAT_EQ(first.af32_Floats[1], 2.0f);  // 20 frames at 10 frames a second
  EXPECT_EQ(first.apo_Objects[0].get(), defaultSpeaker);
  // A speaker outside the default objects comes from the text.
  EXPECT_EQ(g_Calls[1].st_Stock.au32_Words[2], 1u);
  EXPECT_EQ(g_Calls[1].st_Stock.apo_Objects[0].get(), textSpeaker);
  EXPECT_EQ(g_Calls[2].st_Stock.apo_Objects[0].get(), nullptr);
  params->pst_DefaultObjects = nullptr;
  defaults.Clear();
  delete defaultSpeaker;
  delete textSpeaker;
}

TEST_F(MediaTest, DialogueTracksWithoutTriggerCallNothing) {
  for (const auto& [marker, trigger] : {std::pair<uint32_t, uint32_t>{0, 0}, {1, 0}}) {
    EVE_tt_ListTracks* list = Load(DialogList(marker, trigger));
    ASSERT_NE(list, nullptr) << marker;
    EVE::AfterLoadingTrl(list);
    Play(list, Params(list), 0, 0.0f);
  }
  EXPECT_TRUE(g_Calls.empty());
  EXPECT_TRUE(g_Resolved.empty());
}

// The texts the dialogue keys name: found by id in a group that has the text
// list of a language loaded.
TEST_F(MediaTest, TextsAreFoundByIdInALoadedGroup) {
  TXT_tt_TextLang_ group;
  group.pst_Texts = MEM_Owned<TXT_tt_TextID_>::Alloc(2);
  group.pst_Texts[0] = {5, 0x6001, 0, 0, 0, 0, 0};
  group.pst_Texts[1] = {77, 0x6002, 0, 0, 0, 0, 0};
  group.u32_Count = 2;
  EXPECT_EQ(TXT::pt_IDToTextID(77, &group), nullptr);  // no text list loaded
  TXT_tt_Text_ list;
  group.pt_Text = &list;
  EXPECT_EQ(TXT::pt_IDToTextID(77, &group), &group.pst_Texts[1]);
  EXPECT_EQ(TXT::pt_IDToTextID(6, &group), nullptr);
  EXPECT_EQ(TXT::pt_IDToTextID(5, nullptr), nullptr);
}

// ---- Post-effect events.

// Post-effect keys: u16 mode, u8 viewport mask, the effect instance chunk
// (start tag, effect key record, a saved block, an item list, a value, an
// unknown word, end tag).
std::vector<uint8_t> AfxList(uint16_t keys) {
  ListWriter l(25, 0, EVE_kKindAfx, keys);
  for (uint16_t k = 0; k < keys; ++k) {
    l.Key(0, k + 1 < keys ? 1 : 0).w.U16(static_cast<uint16_t>(0x100 + k)).U8(static_cast<uint8_t>(1u << (k % 8)));
    l.w.U32(K3D_kHLSLStart);
    l.w.U32(K3D_kHLSLEffectKey).U32(0).U32(0x8800 + k).U32(0x302).U32(0);
    l.w.U32(K3D_kHLSLSavedData).U32(3).U8(1).U8(2).U8(3).U32(0);
    // Two items, one counted (u8, u8, u16 n, u32 m, n bytes, m bytes, u32),
    // one beyond the count skipped by its size.
    l.w.U32(K3D_kHLSLItems1).U32(0).U32(1);
    l.w.U32(K3D_kHLSLItem1).U32(15).U8(1).U8(2).U16(2).U32(1).U8(9).U8(9).U8(9).U32(0);
    l.w.U32(K3D_kHLSLItem1).U32(2).U8(0).U8(0);
    l.w.U32(K3D_kHLSLItems1End);
    l.w.U32(K3D_kHLSLValue).U32(0).U32(0x12345678).U32(K3D_kHLSLEnd);
  }
  return l.End();
}

TEST_F(MediaTest, PostEffectKeysFillAtMostEightSlotsAFrameInTheViewport) {
  EVE_tt_ListTracks* list = Load(AfxList(9));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(mpo_Display->u32_GetNbAFX(), 9u);
  const auto* key = static_cast<const EVE_tt_AfxEvent*>(EVE::pt_GetBaseEventTrl(&list->pst_Tracks[0], 2));
  EXPECT_EQ(key->u16_Mode, 0x102u);
  EXPECT_EQ(key->u8_Viewports, 4u);
  const K3D_HLSL_Instance* instance = key->po_Instance.get();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->h_Effect, 0x8802u);
  EXPECT_EQ(instance->u8_Technique, 2u);
  EXPECT_EQ(instance->au8_Saved, (std::vector<u8>{1, 2, 3}));
  EXPECT_EQ(instance->u32_Value, 10u);  // a stored 0 stands for 10
  EVE_tt_ListParams* params = Params(list);
  for (u16 i = 0; i < 9; ++i) Play(list, params, i, 0.0f);
  EXPECT_EQ(mpo_Display->u32_GetNumAFX(), K3D_kAFXSlots);
  EXPECT_EQ(mpo_Display->po_GetAFXHLSL(2), instance);
  EXPECT_EQ(mpo_Display->u16_GetAFXMode(7), 0x107u);
  EXPECT_EQ(mpo_Display->u8_GetAFXViewports(7), 0x80u);
  // A new frame; a viewpoint render takes no post-effect.
  mpo_Display->BeforeApplyAlways();
  mpo_Display->SetRenderMode(K3D_kRenderModeViewpoint);
  Play(list, params, 0, 0.0f);
  EXPECT_EQ(mpo_Display->u32_GetNumAFX(), 0u);
  mpo_Display->SetRenderMode(K3D_kRenderModeViewport);
  Play(list, params, 8, 0.0f);
  EXPECT_EQ(mpo_Display->u32_GetNumAFX(), 1u);
  EXPECT_EQ(mpo_Display->u16_GetAFXMode(0), 0x108u);
}

TEST_F(MediaTest, AKeyWithoutEffectInstanceLoadsWithoutOne) {
  ListWriter l(25, 0, EVE_kKindAfx, 1);
  l.Key(0, 0).w.U16(3).U8(1).U32(0);  // not the start tag: no instance
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(static_cast<const EVE_tt_AfxEvent*>(EVE::pt_GetBaseEventTrl(&list->pst_Tracks[0], 0))->po_Instance.get(),
            nullptr);
}

}  // namespace
