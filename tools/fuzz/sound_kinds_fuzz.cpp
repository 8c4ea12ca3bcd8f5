// libFuzzer target: the sound file kinds read from their own records,
// loaded through the sound file load callback, and the instance-limit group
// table. The first byte picks the kind (mod 5: 0 scene mix, 1 microphone
// configuration, 2 group table, 3 sample container, 4 sound set; the last
// two take their entry's references from the input's head as the entry
// driver reads them); the rest is the entry. A file that loads is
// duplicated, measured, and run through a scene-mix frame before it is
// released; a table is indexed and every id it holds looked up.

#include <cstring>

#include "base/loader/loa_loader.h"
#include "fuzz/entry_fuzz_driver.h"
#include "sound/slib_file_groups.h"
#include "sound/slib_file_kinds.h"
#include "sound/slib_file_set.h"
#include "sound/slib_insert.h"
#include "sound/slib_mix.h"
#include "sound/slib_modulator.h"
#include "sound/slib_sound.h"

namespace {

void* p_LoadScene(LOA_tt_Ref* ref) {
  ref->u32_Param = SLib_kFileSceneMix;
  return SLib_p_Callback_LoadFile(ref);
}

void* p_LoadContainer(LOA_tt_Ref* ref) {
  ref->u32_Param = SLib_kFileSampleParams;
  return SLib_p_Callback_LoadFile(ref);
}

void* p_LoadSet(LOA_tt_Ref* ref) {
  ref->u32_Param = SLib_kFileSet;
  return SLib_p_Callback_LoadFile(ref);
}

void* p_LoadMicrophones(LOA_tt_Ref* ref) {
  ref->u32_Param = SLib_kFileMicrophone;
  return SLib_p_Callback_LoadFile(ref);
}

// A curve key naming the entry itself resolves to the file being loaded,
// which is no curve: such a reference is dropped.
void ForgetSelf(MTH_tt_Curve** curve, const void* self) {
  if (static_cast<const void*>(*curve) == self) *curve = nullptr;
}

// The curves an insert of a set may hold.
void ForgetSelfInInsert(SLib_insert* insert, const void* self) {
  MTH_tt_Curve** curves[3] = {};
  if (auto* user = dynamic_cast<SLib_insert_user*>(insert)) curves[0] = &user->mpt_Curve;
  if (auto* doppler = dynamic_cast<SLib_insert_doppler*>(insert)) {
    curves[0] = &doppler->mpt_LevelCurve;
    curves[1] = &doppler->mpt_PitchCurve;
  }
  if (auto* filter = dynamic_cast<SLib_insert_filter*>(insert)) curves[0] = &filter->mpt_Curve;
  if (auto* volume = dynamic_cast<SLib_insert_3dVolume*>(insert))
    for (u32 i = 0; i < 3; ++i) curves[i] = &volume->mapt_Curves[i];
  if (auto* fade = dynamic_cast<SLib_insert_fadein*>(insert)) curves[0] = &fade->mpt_Curve;
  if (auto* lfe = dynamic_cast<SLib_insert_lfe*>(insert)) curves[0] = &lfe->mpt_Curve;
  if (auto* cone = dynamic_cast<SLib_insert_3dCone*>(insert)) {
    curves[0] = &cone->mpt_LevelCurve;
    curves[1] = &cone->mpt_LowPassCurve;
  }
  for (MTH_tt_Curve** curve : curves)
    if (curve != nullptr) ForgetSelf(curve, self);
}

void Release(SLib_file* file) {
  if (SLib_gpo_Main != nullptr)
    SLib_gpo_Main->ReleaseFile(file);
  else if (SLib_b_FileDropRef(file))
    file->Destroy();
}

void Exercise(void* p) {
  auto* file = static_cast<SLib_file*>(p);
  SLib_mix mix;
  if (auto* scene = dynamic_cast<SLib_smx*>(file)) {
    for (MTH_tt_Curve** curve : {&scene->mpt_FadeIn, &scene->mpt_FadeOut, &scene->mpt_MixCurve})
      ForgetSelf(curve, scene);
    for (const auto& entry : scene->mt_Mix.apt_Categories)
      if (entry != nullptr)
        for (auto& send : entry->apt_Sends)
          if (send != nullptr) ForgetSelf(&send->pt_Curve, scene);
    for (const auto& entry : scene->mt_Mix.apt_Categories)
      if (entry != nullptr)
        for (auto& over : entry->apt_Overrides)
          if (over != nullptr) ForgetSelf(&over->pt_Curve, scene);
    for (auto& held : scene->mat_Modulators) ForgetSelf(&held.pt_Modulator->pt_Curve, scene);
    (void)scene->u32_GetMemorySize(1);
    SLib_file* copy = scene->po_Duplicate();
    (void)copy->u32_GetMemorySize(1);
    mix.SetSceneMix(static_cast<SLib_smx*>(copy));
    for (u32 frame = 0; frame < 2; ++frame) {
      mix.BeginFrame(nullptr);
      for (const auto& entry : scene->mt_Mix.apt_Categories)
        if (entry != nullptr) mix.AddContribution(entry.get(), 5 + frame, 0.5f, scene);
      mix.Evaluate(nullptr);
    }
  }
  if (auto* micro = dynamic_cast<SLib_mic*>(file)) {
    for (MTH_tt_Curve** curve : {&micro->mpt_FadeIn, &micro->mpt_FadeOut}) ForgetSelf(curve, micro);
    for (SLib_tt_Directional& record : micro->mt_Config.at_Directional)
      for (const MTH_tt_Curve*& curve : record.apt_Curves)
        if (static_cast<const void*>(curve) == micro) curve = nullptr;
    (void)micro->u32_GetMemorySize(1);
    SLib_file* copy = micro->po_Duplicate();
    mix.SetMicroConfig(static_cast<SLib_mic*>(copy));
    mix.BeginFrame(nullptr);
    for (const SLib_tt_MicroEntry& entry : micro->mt_Config.at_Entries) mix.AddMicrophoneContribution(entry, 0.5f, 1);
    mix.Evaluate(nullptr);
    (void)mix.i32_GetEffectiveVolume(-1);
  }
  if (auto* container = dynamic_cast<SLib_smp*>(file)) {
    container->MarkLoaded();
    (void)container->u32_GetMemorySize(1);
    SLib_file* copy = container->po_Duplicate();
    (void)copy->u32_GetMemorySize(1);
    Release(copy);
    (void)container->b_LoadData();
  }
  if (auto* set = dynamic_cast<SLib_set*>(file)) {
    for (auto& insert : set->mapt_Inserts)
      if (insert != nullptr) ForgetSelfInInsert(insert.get(), set);
    for (auto& modulator : set->mapt_Modulators)
      if (modulator != nullptr) ForgetSelf(&modulator->pt_Curve, set);
    set->MarkLoaded();
    (void)set->u32_GetMemorySize(1);
    (void)set->pt_GetData();
    SLib_file* copy = set->po_Duplicate();
    (void)copy->u32_GetMemorySize(1);
    Release(copy);
    (void)set->b_LoadData();
  }
  mix.UnloadFiles(nullptr);
  Release(file);
}

void ExerciseGroups(void* p) {
  auto* table = static_cast<SLib_tt_GroupTable*>(p);
  SLib_BuildGroupIndex(table);
  SLib_tt_GroupTable* saved = SLib_gpt_GroupTable;
  SLib_gpt_GroupTable = table;
  for (const SLib_tt_LimitGroup* group : table->apt_Index) {
    u32 parentMaximum = 0;
    u32 parentId = 0;
    (void)SLib_u32_GetGroupLimit(group->u32_Id, &parentMaximum, &parentId);
    (void)SLib_i32_GetGroupParent(parentId);
  }
  SLib_gpt_GroupTable = saved;
  SLib_DestroyGroupTable(table);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return entryfuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 5) {
    case 0: entryfuzz::LoadEntry(data + 1, size - 1, &p_LoadScene, &Exercise); break;
    case 1: entryfuzz::LoadEntry(data + 1, size - 1, &p_LoadMicrophones, &Exercise); break;
    case 2: entryfuzz::LoadEntry(data + 1, size - 1, &SLib_p_Callback_LoadGroupTable, &ExerciseGroups); break;
    case 3:
      entryfuzz::LoadEntry(data + 1, size - 1, &p_LoadContainer, &Exercise, entryfuzz::Refs::kFromInput);
      break;
    default: entryfuzz::LoadEntry(data + 1, size - 1, &p_LoadSet, &Exercise, entryfuzz::Refs::kFromInput); break;
  }
  return 0;
}
