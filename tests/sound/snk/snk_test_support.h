// The sound bank tests' fixture: the world load fixture (the registry holds
// the sound bank type) with a sound library of its own over a manual device,
// whose instances are probes that play until stopped. The library part is a
// fixture of its own, which the sound-area tests build on too.
#pragma once

#include <memory>

#include "sound/modifiers/snk_modifier.h"
#include "sound/slib_instance.h"
#include "sound/slib_sound.h"
#include "sound/slib_test_support.h"
#include "world/obj_object.h"
#include "world/world_load_support.h"

namespace snktest {

// The world load fixture with a sound library of its own (the main one
// while the test runs) over a manual device and a manual clock, whose
// instances are probes.
class SoundLoadTest : public worldtest::LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    mpo_Saved = SLib_gpo_Main;
    SLib_gpfn_InstanceFactory = slibtest::po_ProbeFactory;
    mpo_Lib.reset(new SLib_S);
    mpo_Lib->UseTimerClock(&mo_Clock);
    mpo_Lib->UseDevice(slibtest::ManualDevice());
    ASSERT_EQ(mpo_Lib->b_InitDevice(nullptr), 1u);
  }
  void TearDown() override {
    mpo_Lib->ShutdownDevice();
    mpo_Lib.reset();
    SLib_gpo_Main = mpo_Saved;
    SLib_gpfn_InstanceFactory = SLib_po_CreateVoiceInstance;
    LoadTest::TearDown();
  }

 public:
  audio::TimerClock mo_Clock{audio::TimerClock::Mode::Manual};
  std::unique_ptr<SLib_S> mpo_Lib;
  SLib* mpo_Saved = nullptr;
};

class SnkTest : public SoundLoadTest {
 protected:
  void SetUp() override {
    SoundLoadTest::SetUp();
    if (HasFatalFailure()) return;
    SNK_DestroyGlobals();
  }
  void TearDown() override {
    for (SNK* snk : mapo_Banks) {
      snk->mpo_Sound = nullptr;
      snk->mpt_FileTable = nullptr;
      snk->Destroy(1, 0);
    }
    SNK_DestroyGlobals();
    SoundLoadTest::TearDown();
  }

  // An object at a world position.
  static OBJ* Obj(MTH_tt_Vector3 at) {
    OBJ* o = new OBJ;
    o->b_Create(0, nullptr);
    o->SetMatrixTranslation(&at, 0, 0);
    return o;
  }

  // A bank of owner playing the fixture's sample; with an activation record
  // of that start kind (objects already resolved) when kind is not 0xFF.
  SNK* Bank(OBJ* owner, u8 startKind = 0xFF) {
    SNK* snk = SNK::spo_GetNewSNKInstance(owner, nullptr);
    snk->mpo_Sound = &mo_Sample;
    if (owner != nullptr) owner->b_AddModifier(snk);
    if (startKind != 0xFF) {
      snk->mpt_Activation = std::make_unique<SNK_tt_Activation>();
      snk->mpt_Activation->u8_StartKind = startKind;
      snk->mpt_Activation->b_ObjectsResolved = 1;
    }
    mapo_Banks.push_back(snk);
    return snk;
  }

  // One frame: the bank's apply, then the library's frame (start commands).
  void Step(SNK* snk) {
    snk->Apply();
    mpo_Lib->OneFrame(1);
  }
 public:
  // Every sound of the bank's play list ends.
  static void EndAll(SNK* snk) {
    for (SNK_tt_PlayNode& node : snk->mpt_Activation->at_PlayList) node.po_Instance->Stop();
  }
  u32 Sounds() const { return mpo_Lib->mo_Sounds.u32_GetCount(); }

  SLib_file mo_Sample;
  // Files of a table (count entries, the second one empty).
  SLib_file mao_Files[3];
  SLib_tt_FileTable mo_Table;
  SLib_tt_FileTable* pt_Table(u32 count) {
    SLib_file* entries[4] = {&mao_Files[0], nullptr, &mao_Files[1], &mao_Files[2]};
    mo_Table.u32_Count = count;
    mo_Table.ppo_Files.reset(new SLib_file*[count]);
    for (u32 i = 0; i < count; ++i) mo_Table.ppo_Files[i] = entries[i];
    return &mo_Table;
  }
  std::vector<SNK*> mapo_Banks;
};

}  // namespace snktest
