// Sound sets: both record layouts read through the sound file load callback,
// members from the entry's references (the language skip of play mode 7,
// prefetch requests), inheritance from a parent set, the fix-up, copies,
// memory sizes and refusals naming the key and the fault.

#include <gtest/gtest.h>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "slib_test_support.h"
#include "sound/slib_file_set.h"
#include "sound/slib_mix.h"
#include "sound/slib_modulator.h"
#include "sound/sound_kinds_writer.h"
#include "sound_fixtures.h"
#include "ui/text/txt_text.h"

using namespace sndtest;

namespace {

class SoundSets : public slibtest::SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    ASSERT_EQ(LOA_b_Init(), 1u);
    mo_Reports.Clear();
    mu32_SavedLang = TXT::mu32_CurrentLang;
  }
  void TearDown() override {
    TXT::mu32_CurrentLang = mu32_SavedLang;
    LOA_ClearReadFailed();
    SoundLibraryTest::TearDown();
    ViD_gpo_Project = nullptr;
    LOA_Destroy();
  }
  // Queues the key as a set and resolves the loader's queue.
  SLib_set* po_Resolve(SoundBig* big, u32 key) {
    SLib_file* loaded = nullptr;
    LOA_MakeFileRef(key, &loaded, &SLib_p_Callback_LoadFile, SLib_kFileSet, 0);
    LOA_Resolve(big->Open(), 0);
    LOA_ClearReadFailed();
    return dynamic_cast<SLib_set*>(loaded);
  }
  // One entry with a set record and its references, loaded as a set.
  SLib_set* po_Load(const Bytes& record, std::vector<bfw::Ref> refs = {}) {
    mo_Big.reset(new SoundBig);
    mo_Big->Add(0x700, record, std::move(refs));
    return po_Resolve(mo_Big.get(), 0x700);
  }
  void Release(SLib_file* file) { mpo_Lib->ReleaseFile(file); }

  Reports mo_Reports;
  std::unique_ptr<SoundBig> mo_Big;
  u32 mu32_SavedLang = 0;
};

Bytes MonoWave() { return Riff({Chunk("fmt ", Fmt(1, 1, 22050)), Chunk("data", Samples16({1, 2, 3, 4}))}); }

Bytes Version7(std::initializer_list<std::pair<u16, u32>> words) {
  Bytes b;
  U32(b, 7);
  for (const auto& w : words) SetWord(b, w.first, w.second);
  return b;
}

void ExpectParams(const SLib_tt_MemberParams& p, const SetMemberRecord& r) {
  EXPECT_EQ(p.f32_Length, r.length);
  EXPECT_EQ(p.f32_Weight, r.weight);
  EXPECT_EQ(p.f32_Delay, r.delay);
  EXPECT_EQ(p.f32_DelaySpread, r.delaySpread);
  EXPECT_EQ(p.f32_Volume, r.volume);
  EXPECT_EQ(p.u32_Flags, r.flags);
}

}  // namespace

TEST_F(SoundSets, Version7SetOfCountAndModeTakesItsMembersFromTheReferences) {
  SoundBig big;
  big.Add(0x300, MonoWave());
  big.Add(0x301, MonoWave());
  Bytes container;
  Words(container, {0, 0});  // a sample container of no members
  big.Add(0x302, container);
  Bytes b = Version7({{6, 3}, {7, 1}});
  SetEnd(b, 7);
  // A flagged reference and a set reference are no members.
  big.Add(0x700, b,
          {{0x300, 0, 1}, {0x999, 0x10000000, 1}, {0x555, 0, 3}, {0x301, 0, 2}, {0x302, 0, 7}, {0x303, 0, 1}});
  SLib_set* set = po_Resolve(&big, 0x700);
  ASSERT_NE(set, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
  ASSERT_EQ(set->mapo_Members.size(), 3u);
  ASSERT_NE(set->mapo_Members[0], nullptr);
  ASSERT_NE(set->mapo_Members[1], nullptr);
  EXPECT_EQ(set->mapo_Members[0]->mu32_Key, 0x300u);
  EXPECT_EQ(set->mapo_Members[1]->mu16_Kind, SLib_kFileStream);
  ASSERT_NE(set->mapo_Members[2], nullptr);
  EXPECT_EQ(set->mapo_Members[2]->mu16_Kind, SLib_kFileSampleParams);
  EXPECT_EQ(set->mpo_Parent, nullptr);
  for (const SLib_tt_MemberParams& p : set->mat_Params) ExpectParams(p, SetMemberRecord{});
  EXPECT_EQ(set->mu32_PlayMode, 1u);
  EXPECT_EQ(set->mu32_OverrideMask, 1u << 6 | 1u << 7);
  // Mode 1 stops at once when no stop is stored.
  EXPECT_EQ(set->mu32_SetFlags, SLib_kSetNotPlayedYet | SLib_kSetStopAtOnce);
  EXPECT_EQ(set->mu32_Flags, 0u);
  EXPECT_EQ(set->u32_GetMemorySize(0), 320u + 3u * 32u);

  mpo_Lib->MarkAllFilesLoaded();
  // The container is no sample data: it goes and its member plays 0.1 s.
  EXPECT_EQ(set->mapo_Members[2], nullptr);
  EXPECT_EQ(set->mat_Params[2].f32_Length, 0.1f);
  EXPECT_EQ(mpo_Lib->po_FindFile(0x302), nullptr);
  EXPECT_EQ(set->mf32_TotalWeight, 3.0f);
  EXPECT_EQ(set->maf32_Weights, (std::vector<f32>{1.0f, 1.0f, 1.0f}));
  EXPECT_TRUE(set->mu32_Flags & SLib_kFileLoaded);
  EXPECT_EQ(set->pt_GetData(), set->mapo_Members[0]->pt_GetData());

  // A duplicate shares the members with one more reference each.
  SLib_file* copy = set->po_Duplicate();
  auto* twin = dynamic_cast<SLib_set*>(copy);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->mapo_Members, set->mapo_Members);
  EXPECT_EQ(LOA_u32_GetRefCount(set->mapo_Members[0]), 2u);
  EXPECT_EQ(twin->u32_GetMemorySize(0), set->u32_GetMemorySize(0));
  copy->Destroy();
  EXPECT_EQ(LOA_u32_GetRefCount(set->mapo_Members[0]), 1u);
  Release(set);
  EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
}

TEST_F(SoundSets, ASetTakesWhatItDoesNotSetFromItsParent) {
  SoundBig big;
  big.Add(0x300, MonoWave());
  // The parent: play mode 2, a base volume, priority, flags, three inserts
  // and two modulators.
  Bytes parent = Version7({{6, 1}, {7, 2}, {2, static_cast<u32>(-300)}});
  SetHalf(parent, 15, 77);
  SetFlags(parent, 0x019C);
  SetInsert(parent, SLib_kInsertGain, 0, GainInsert(-500));
  SetInsert(parent, SLib_kInsertPitch, 0, PitchInsert(1.0f, 2.0f, 0.5f));
  SetInsert(parent, SLib_kInsertFadeIn, 1, FadeInsert(1, 0, 2.0f));
  ModulatorRecord first;
  first.id = 11;
  SetModulator(parent, 0, first);
  ModulatorRecord second;
  second.id = 12;
  SetModulator(parent, 1, second);
  SetEnd(parent, 7);
  // Its key sorts after the child's: the child marks it loaded first.
  big.Add(0x750, parent);
  // The child: its own volume and gain, the pitch and modulator 1 removed.
  Bytes child = Version7({{5, 0x750}, {6, 1}, {2, static_cast<u32>(-100)}});
  SetInsert(child, SLib_kInsertGain, 0, GainInsert(-200));
  SetWord(child, 19, SLib_kInsertPitch);
  SetWord(child, 21, 1u << 16 | 1);
  SetEnd(child, 7);
  big.Add(0x700, child, {{0x750, 0, 3}, {0x300, 0, 1}});
  SLib_set* set = po_Resolve(&big, 0x700);
  ASSERT_NE(set, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
  ASSERT_NE(set->po_Parent(), nullptr);
  EXPECT_EQ(set->mapo_Members[0]->mu32_Key, 0x300u);
  EXPECT_EQ(set->mu32_PlayMode, 0u);

  mpo_Lib->MarkAllFilesLoaded();
  EXPECT_EQ(set->mu32_PlayMode, 2u);
  EXPECT_EQ(set->mi32_BaseVolume, -100);
  EXPECT_EQ(set->mu16_Priority, 77u);
  // Bits 0x198 come from the parent, 0x004 does not.
  EXPECT_EQ(set->mu32_Flags & SLib_kFileRecordFlags, 0x0198u);
  // Own gain kept, pitch removed, fade-in copied into the next place.
  auto* gain = dynamic_cast<SLib_insert_gain*>(set->mapt_Inserts[0].get());
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(gain->mi32_Gain, -200);
  auto* fade = dynamic_cast<SLib_insert_fadein*>(set->mapt_Inserts[1].get());
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->mf32_Duration, 2.0f);
  EXPECT_EQ(set->mapt_Inserts[2], nullptr);
  ASSERT_NE(set->mapt_Modulators[0], nullptr);
  EXPECT_EQ(set->mapt_Modulators[0]->u32_Id, 11u);
  EXPECT_EQ(set->mapt_Modulators[1], nullptr);
  // Mode 2 decodes its memory members now.
  EXPECT_NE(set->mapo_Members[0]->pt_GetData()->mpu8_Decoded, nullptr);
  EXPECT_EQ(set->u32_GetMemorySize(0), 320u + 28u + set->mapt_Inserts[0]->u32_GetMemorySize(0) +
                                           set->mapt_Inserts[1]->u32_GetMemorySize(0) + 28u);
  // A copy shares the parent.
  SLib_file* parentFile = set->mpo_Parent;
  SLib_file* copy = set->po_Duplicate();
  EXPECT_EQ(dynamic_cast<SLib_set*>(copy)->mpo_Parent, parentFile);
  EXPECT_EQ(LOA_u32_GetRefCount(parentFile), 2u);
  copy->Destroy();
  Release(set);
  EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
}

TEST_F(SoundSets, PlayMode7PlaysTheCurrentLanguagesReference) {
  TXT::ForceCurrentLang(2);
  ASSERT_EQ(b_Start(), 1u);
  mpo_Lib->mpo_Prefetcher->mu32_Budget = 0x10000;
  SoundBig big;
  for (u32 key = 0x300; key < 0x304; ++key) big.Add(key, MonoWave());
  Bytes b = Version7({{7, 7}, {6, 4}});
  SetMemberRecord mine;
  mine.length = 0.5f;
  mine.flags = SLib_kMemberPrefetch;
  SetMemberRecord other;
  other.length = 9.0f;
  SetLanguage(b, 1, other);
  SetLanguage(b, 2, mine);
  SetEnd(b, 7);
  big.Add(0x700, b, {{0x300, 0, 2}, {0x301, 0, 2}, {0x302, 0, 2}, {0x303, 0, 2}});
  SLib_set* set = po_Resolve(&big, 0x700);
  ASSERT_NE(set, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
  // One member: the third reference, asked of the prefetcher.
  ASSERT_EQ(set->mapo_Members.size(), 1u);
  ASSERT_NE(set->mapo_Members[0], nullptr);
  EXPECT_EQ(set->mapo_Members[0]->mu32_Key, 0x302u);
  ExpectParams(set->mat_Params[0], mine);
  const SLib_tt_PrefetchRequest* request = mpo_Lib->mpo_Prefetcher->pt_FindRequest(0x302);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->u32_Priority, 128u);
  EXPECT_EQ(request->u32_Flags, SLib_kPrefetchSynchronous);
  // Releasing the set releases the stream, which the prefetcher forgets.
  Release(set);
  EXPECT_EQ(mpo_Lib->mpo_Prefetcher->pt_FindRequest(0x302), nullptr);
}

TEST_F(SoundSets, OlderLayoutsReadFieldByField) {
  {
    // Version 1: the fixed head, an insert, modulators, parameter blocks.
    Bytes b;
    SetOld(b, 1, SetOldHead{2, 5, 0, 7, 3, 0x100});
    Words(b, {InsertTypeWord(SLib_kInsertGain, 0)});
    Append(b, GainInsert(-700));
    Words(b, {0});
    ModulatorRecord m;
    m.id = 5;
    Words(b, {1u << 16 | 3});
    Append(b, Modulator(m));
    Words(b, {2, 1, 2});  // an old form: two u32 and an f32 read past
    F32(b, 0.5f);
    Words(b, {9});        // index 9: nothing follows
    Words(b, {0xFFFFFFFFu});
    SetMemberRecord r;
    r.length = 1.5f;
    r.weight = 2.0f;
    r.delay = 0.25f;
    r.delaySpread = 0.125f;
    r.volume = -3.0f;
    r.flags = 3;
    SetOldMember(b, 1, r, true);
    SetMemberRecord noVolume = r;
    noVolume.volume = 0.0f;
    SetOldMember(b, 0, noVolume, false);
    Words(b, {2, static_cast<u32>(-250)});
    F32(b, 0.5f);
    F32(b, 0.25f);
    Words(b, {3});
    F32(b, 0.75f);
    U16(b, 90);
    U16(b, 4);
    U32(b, 1);
    Words(b, {4, 0x80000005u, 0});
    Words(b, {0});
    SLib_set* set = po_Load(b, {{0x300, 0, 1}, {0x301, 0, 1}});
    ASSERT_NE(set, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
    EXPECT_EQ(set->mu32_PlayMode, 5u);
    EXPECT_EQ(set->mu32_MemberCount, 2u);
    // Loop last 7 is past the members.
    EXPECT_EQ(set->mu32_LoopLast, 1u);
    EXPECT_EQ(set->mi32_LoopCount, 3);
    EXPECT_EQ(set->mu32_SetFlags, 0x100u);
    ExpectParams(set->mat_Params[1], r);
    ExpectParams(set->mat_Params[0], noVolume);
    EXPECT_EQ(set->mi32_BaseVolume, -250);
    EXPECT_EQ(set->mi32_RandomMax, SLib_i32_GainToLevel(0.5f));
    EXPECT_EQ(set->mi32_RandomMin, SLib_i32_GainToLevel(0.25f));
    EXPECT_EQ(set->mf32_PrioritySpread, 0.75f);
    EXPECT_EQ(set->mu16_Priority, 90u);
    EXPECT_EQ(set->mu16_MaxInstances, 4u);
    EXPECT_EQ(set->mu32_LimitMode, 1u);
    EXPECT_EQ(set->mu32_EffectRouting, 5u);
    ASSERT_NE(set->mapt_Inserts[0], nullptr);
    EXPECT_EQ(static_cast<SLib_insert_gain*>(set->mapt_Inserts[0].get())->mi32_Gain, -700);
    ASSERT_NE(set->mapt_Modulators[3], nullptr);
    EXPECT_EQ(set->mapt_Modulators[3]->u32_Id, 5u);
    EXPECT_EQ(set->mapt_Modulators[1], nullptr);
    // Below version 3 pause immunities forced on; old.
    EXPECT_EQ(set->mu32_Flags, SLib_kFileImmunePause0 | SLib_kFileImmunePause1 | SLib_kFileOld);
    Release(set);
  }
  {
    // Version 5: random volumes as linear gains, closing words; a limit mode
    // without maximum is dropped.
    Bytes b;
    U32(b, 5);
    SetWord(b, 6, 1);
    SetRandomVolume(b, true, 5, 0.5f, 0);
    SetRandomVolume(b, false, 5, 1.0f, 0);
    SetWord(b, 17, 2);
    SetWord(b, 11, SLib_kSetStopAtOnce | SLib_kSetStopByFinishing);
    SetEnd(b, 5);
    SLib_set* set = po_Load(b);
    ASSERT_NE(set, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
    EXPECT_EQ(set->mi32_RandomMax, SLib_i32_GainToLevel(0.5f));
    EXPECT_EQ(set->mi32_RandomMin, 0);
    EXPECT_EQ(set->mu32_LimitMode, 0u);
    // Stop by finishing wins.
    EXPECT_EQ(set->mu32_SetFlags, SLib_kSetStopByFinishing);
    EXPECT_EQ(set->mu32_Flags, SLib_kFileOld);
    Release(set);
  }
  {
    // Version 7: levels, no closing words forced flags; a member index word
    // with a high half of 0 marks the file old.
    Bytes b = Version7({{6, 1}});
    SetRandomVolume(b, true, 7, 0.0f, -450);
    SetMember(b, 0, SetMemberRecord{}, 0);
    SetEnd(b, 7);
    SLib_set* set = po_Load(b);
    ASSERT_NE(set, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
    EXPECT_EQ(set->mi32_RandomMax, -450);
    EXPECT_EQ(set->mu32_Flags, SLib_kFileOld);
    Release(set);
  }
  {
    // Version 3 has no closing words; an empty entry is an empty set.
    Bytes b;
    U32(b, 3);
    SetWord(b, 6, 1);
    SetEnd(b, 3);
    SLib_set* set = po_Load(b);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->mu32_MemberCount, 1u);
    Release(set);
    set = po_Load(Bytes{});
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->mu32_MemberCount, 0u);
    Release(set);
  }
  EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
}

TEST_F(SoundSets, BadRecordsAreRefusedNamingKeyAndFault) {
  auto with = [](std::initializer_list<std::pair<u16, u32>> words, void (*more)(Bytes&), bool end = true) {
    Bytes b = Version7(words);
    if (more != nullptr) more(b);
    if (end) SetEnd(b, 7);
    return b;
  };
  Bytes newer;
  U32(newer, 8);
  Bytes oldBlock;
  SetOld(oldBlock, 0, SetOldHead{1, 0, 0, 0, 0, 0});
  Words(oldBlock, {0, 0xFFFFFFFFu, 5});
  Bytes cutOld;
  SetOld(cutOld, 0, SetOldHead{1, 0, 0, 0, 0, 0});
  Bytes noClosing = with({{6, 1}}, nullptr, false);
  U16(noClosing, 0);
  struct Case {
    const char* name;
    Bytes data;
    const char* fault;
  };
  for (const Case& c : {
           Case{"head", Bytes{7, 0}, "its head is cut short"},
           Case{"newer", newer, "its version 8 is newer than 7"},
           Case{"member index", with({{6, 2}}, [](Bytes& b) { SetMember(b, 2, SetMemberRecord{}); }),
                "a member index 2 is not below its member count"},
           Case{"member before count", with({}, [](Bytes& b) { SetMember(b, 0, SetMemberRecord{}); }),
                "a member index 0 is not below its member count"},
           Case{"count", with({{6, 0x10000}}, nullptr), "its member count 65536 is above 65535"},
           Case{"33 inserts",
                with({},
                     [](Bytes& b) {
                       for (int i = 0; i < 33; ++i) SetInsert(b, SLib_kInsertGain, 0, GainInsert(i));
                     }),
                "it has more than 32 inserts"},
           Case{"insert kind", with({}, [](Bytes& b) { SetWord(b, 18, 99); }), "an insert's kind 99 is unknown"},
           Case{"modulator index", with({}, [](Bytes& b) { SetModulator(b, 4, ModulatorRecord{}); }),
                "a modulator index 4 is above 3"},
           Case{"modulator twice",
                with({},
                     [](Bytes& b) {
                       SetModulator(b, 1, ModulatorRecord{});
                       SetModulator(b, 1, ModulatorRecord{});
                     }),
                "modulator 1 is stored twice"},
           Case{"language of no member", with({}, [](Bytes& b) { SetLanguage(b, 0, SetMemberRecord{}); }),
                "a language's parameters name member 0 of no members"},
           Case{"cut field", with({}, [](Bytes& b) { U16(b, 2); }, false), "a field of tag 2 is cut short"},
           Case{"no end", with({{6, 1}}, nullptr, false), "its end tag is missing"},
           Case{"closing words", noClosing, "its closing words are cut short"},
           Case{"old block", oldBlock, "a parameter block of kind 5 is unknown"},
           Case{"old inserts", cutOld, "its inserts are cut short"},
       }) {
    SCOPED_TRACE(c.name);
    TXT::ForceCurrentLang(0);
    mo_Reports.Clear();
    EXPECT_EQ(po_Load(c.data), nullptr);
    EXPECT_TRUE(b_Reported("Sound set with key $k700 is refused"));
    EXPECT_TRUE(b_Reported(c.fault)) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
  }
  EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
}
