// libFuzzer target: the sound library's small records read from an entry.
// The first byte picks the reader, the second a kind where the reader has
// kinds; the rest is the record:
//   0 an aux effect's chunk list (kind = byte mod 13), then duplicated,
//     blended, compared and run through its modulators
//   1 a parameter modulator, then run against an effect of each block size
//   2 a global insert (kind = byte mod 3), then cloned
//   3 a sound variables file, then copied and queried through a value store
//   4 a category record, then copied, fed to a scene mix and evaluated
//   5 a microphone configuration, then run through a scene mix frame
//   6 an insert record (the next four bytes: its type word), then cloned
//     and its instance run through every event, without microphones and
//     then on a set instance heard by one microphone

#include <cstring>
#include <memory>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "fuzz/entry_fuzz_driver.h"
#include "sound/slib_aux.h"
#include "sound/slib_file_kinds.h"
#include "sound/slib_ginsert.h"
#include "sound/slib_insert.h"
#include "sound/slib_instance.h"
#include "sound/slib_mix.h"
#include "sound/slib_modulator.h"
#include "sound/slib_set_instance.h"
#include "sound/slib_sound.h"

namespace {

struct Loaded {
  u8 u8_Reader = 0;
  std::unique_ptr<SLib_aux> pt_Aux;
  std::unique_ptr<SLib_tt_Modulator> pt_Modulator;
  std::unique_ptr<SLib_ginsert> pt_GInsert;
  std::unique_ptr<SLib_sound_variable_file> pt_Variables;
  std::unique_ptr<SLib_tt_Category> pt_Category;
  std::unique_ptr<SLib_tt_MicroConfig> pt_Micro;
  std::unique_ptr<SLib_insert> pt_Insert;
};

void RunModulator(const SLib_tt_Modulator* modulator, SLib_aux* target) {
  SLib_tt_ModulatorState state;
  state.pt_Modulator = modulator;
  state.Event(SLib_kModEventActivate, nullptr, target);
  state.Enable(1);
  for (u32 i = 0; i < 8; ++i) state.Event(SLib_kModEventEvaluate, nullptr, target);
  state.Event(SLib_kModEventStart, nullptr, target);
  state.Event(SLib_kModEventEvaluate, nullptr, target);
}

// A curve key naming the entry itself resolves to the record being loaded,
// which is no curve: such a reference is dropped.
void ForgetSelf(SLib_tt_Modulator* modulator, const void* self) {
  if (modulator != nullptr && static_cast<const void*>(modulator->pt_Curve) == self) modulator->pt_Curve = nullptr;
}

void* p_Load(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr || size < 2) return nullptr;
  std::unique_ptr<Loaded> loaded(new Loaded);
  loaded->u8_Reader = static_cast<u8>(static_cast<u8>(cursor[0]) % 7);
  const u8 kind = static_cast<u8>(cursor[1]);
  char* record = cursor + 2;
  switch (loaded->u8_Reader) {
    case 0:
      loaded->pt_Aux.reset(SLib_aux_pt_Create(kind % SLib_kAuxTypes));
      if (loaded->pt_Aux->pu32_Load(record) == nullptr) return nullptr;
      break;
    case 1:
      loaded->pt_Modulator.reset(new SLib_tt_Modulator);
      if (loaded->pt_Modulator->pu32_Load(record) == nullptr) {
        // Its curve reference was never queued.
        return nullptr;
      }
      break;
    case 2:
      loaded->pt_GInsert.reset(SLib_ginsert_pt_Create(kind % 3));
      if (loaded->pt_GInsert->pu32_Load(record) == nullptr) return nullptr;
      break;
    case 4:
      loaded->pt_Category.reset(new SLib_tt_Category);
      if (loaded->pt_Category->pc_Load(record) == nullptr) return nullptr;
      break;
    case 5:
      loaded->pt_Micro.reset(new SLib_tt_MicroConfig);
      if (!loaded->pt_Micro->b_Load(record, size - 2)) return nullptr;
      break;
    case 6: {
      if (size < 6) return nullptr;
      u32 word = 0;
      std::memcpy(&word, record, 4);
      loaded->pt_Insert.reset(SLib_insert_pt_Create(word));
      if (loaded->pt_Insert == nullptr || loaded->pt_Insert->pc_Load(record + 4, word >> 16) == nullptr) return nullptr;
      break;
    }
    default:
      loaded->pt_Variables.reset(new SLib_sound_variable_file);
      if (!loaded->pt_Variables->b_LoadFrom(record, size - 2)) return nullptr;
      break;
  }
  return loaded.release();
}

void Exercise(Loaded* loaded) {
  if (loaded->pt_Aux) {
    SLib_aux* aux = loaded->pt_Aux.get();
    std::unique_ptr<SLib_aux> copy(aux->pt_Duplicate());
    if (copy) {
      copy->Blend(0.5f, *aux, 0.5f, *copy);
      (void)copy->b_IsEqual(*aux);
      (void)copy->i32_GetLevel();
    }
    for (u32 i = 0; i < aux->u32_GetModulatorCount(); ++i) RunModulator(aux->pt_GetModulator(i), aux);
    (void)aux->u32_GetMemorySize();
  }
  if (loaded->pt_Modulator) {
    for (i32 type = 0; type < SLib_kAuxTypes; ++type) {
      std::unique_ptr<SLib_aux> target(SLib_aux_pt_Create(type));
      RunModulator(loaded->pt_Modulator.get(), target.get());
    }
    std::unique_ptr<SLib_tt_Modulator> copy(loaded->pt_Modulator->pt_Duplicate());
  }
  if (loaded->pt_GInsert) {
    std::unique_ptr<SLib_ginsert> clone(loaded->pt_GInsert->pt_Clone());
    (void)clone->u32_GetMemorySize();
  }
  if (loaded->pt_Category) {
    // The scene takes a copy: the record keeps its own curve references.
    SLib_smx* scene = new SLib_smx;
    scene->mt_Mix.apt_Categories.emplace_back(new SLib_tt_Category);
    scene->mt_Mix.apt_Categories.back()->CopyFrom(*loaded->pt_Category);
    SLib_mix mix;
    mix.SetSceneMix(scene);
    for (u32 frame = 0; frame < 2; ++frame) {
      mix.BeginFrame(nullptr);
      mix.AddInstance(loaded->pt_Category->u32_Id);
      mix.AddContribution(loaded->pt_Category.get(), 5 + frame, 0.5f, loaded);
      mix.Evaluate(nullptr);
    }
    (void)mix.i32_GetEffectiveVolume(static_cast<i32>(loaded->pt_Category->u32_Id));
    (void)loaded->pt_Category->u32_GetMemorySize(1);
  }
  if (loaded->pt_Insert) {
    std::unique_ptr<SLib_insert> clone(loaded->pt_Insert->pt_Clone());
    (void)clone->u32_GetMemorySize(1);
    std::unique_ptr<SLib_insert_instance> insert(SLib_insert_instance_pt_Create(clone->mu16_Type, clone.get()));
    SLib_instance sound;
    sound.mu32_Channels = 4;
    for (u32 event : {0u, 1u, 1u, 2u, 4u, 1u}) insert->Apply(event, &sound, nullptr);
    // Again on a set instance heard by one microphone, one channel carrying
    // its own position, through the play states.
    SLib_S library;
    SLib_mix mix;
    library.mpo_Mix = &mix;
    SLib_mic* config = new SLib_mic;
    config->mt_Config.at_Entries.push_back(SLib_tt_MicroEntry{1, -300, {0.04f, 0.04f, 0.99f, 0.99f}, {0, 0}});
    mix.SetMicroConfig(config);
    mix.BeginFrame(nullptr);
    mix.PublishMicrophones();
    SLib_set_instance set;
    set.mpo_Lib = &library;
    set.mu32_Channels = 3;
    set.mt_Position = {30.0f, 40.0f, 0.0f};
    set.SetChannelPosition(1, &set.mt_Position);
    set.pt_GetChannel(1)->t_Position = {-5.0f, 0.0f, 2.0f};
    std::unique_ptr<SLib_insert_instance> heard(SLib_insert_instance_pt_Create(clone->mu16_Type, clone.get()));
    heard->Apply(0, &set, &library);
    for (u32 state : {1u, 1u, 3u, 3u, 2u, 4u}) {
      set.mu32_PlayState = state;
      heard->Apply(state == 3 ? 2u : 1u, &set, &library);
      heard->Apply(1, &set, &library);
    }
    library.mpo_Mix = nullptr;
  }
  if (loaded->pt_Micro) {
    SLib_mix mix;
    const std::vector<SLib_tt_MicroEntry> entries = loaded->pt_Micro->at_Entries;
    SLib_mic* file = new SLib_mic;
    file->mt_Config.at_Entries = entries;
    mix.SetMicroConfig(file);
    mix.BeginFrame(nullptr);
    for (const SLib_tt_MicroEntry& entry : entries) mix.AddMicrophoneContribution(entry, 0.5f, 1);
    mix.Evaluate(nullptr);
    (void)mix.i32_GetEffectiveVolume(-1);
  }
  if (loaded->pt_Variables) {
    SLib_sound_variable_file* file = loaded->pt_Variables.get();
    SLib_sound_variable_file copy;
    copy.CopyFrom(file);
    (void)copy.u32_GetMemorySize(0);
    SLib_VariableValues values;
    values.BindFile(file);
    MDF* modifier = reinterpret_cast<MDF*>(0x1000);
    for (const auto& variable : file->mapt_Variables) {
      values.SetValue(modifier, variable->u16_Id, 1);
      (void)values.u8_GetValue(nullptr, variable->u16_Id);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return entryfuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadEntry(data, size, &p_Load, [](void* p) {
    auto* loaded = static_cast<Loaded*>(p);
    // The loader forgets the record's address before it is freed.
    LOA_b_DeleteAddress(loaded);
    ForgetSelf(loaded->pt_Modulator.get(), loaded);
    if (SLib_insert* insert = loaded->pt_Insert.get()) {
      MTH_tt_Curve** curves[5] = {};
      if (auto* user = dynamic_cast<SLib_insert_user*>(insert)) curves[0] = &user->mpt_Curve;
      if (auto* doppler = dynamic_cast<SLib_insert_doppler*>(insert)) {
        curves[0] = &doppler->mpt_LevelCurve;
        curves[1] = &doppler->mpt_PitchCurve;
      }
      if (auto* filter = dynamic_cast<SLib_insert_filter*>(insert)) curves[0] = &filter->mpt_Curve;
      if (auto* volume = dynamic_cast<SLib_insert_3dVolume*>(insert))
        for (u32 i = 0; i < 3; ++i) curves[i] = &volume->mapt_Curves[i];
      for (MTH_tt_Curve** curve : curves)
        if (curve != nullptr && static_cast<const void*>(*curve) == loaded) *curve = nullptr;
    }
    if (loaded->pt_Category)
      for (auto& send : loaded->pt_Category->apt_Sends)
        if (send != nullptr && static_cast<const void*>(send->pt_Curve) == loaded) send->pt_Curve = nullptr;
    if (loaded->pt_Aux)
      for (u32 i = 0; i < loaded->pt_Aux->u32_GetModulatorCount(); ++i)
        ForgetSelf(loaded->pt_Aux->pt_GetModulator(i), loaded);
    Exercise(loaded);
    delete loaded;
  });
  return 0;
}
