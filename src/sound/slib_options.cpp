// Project options: reading the record from the configuration, applying it
// to the library step by step (each step compares with the library first,
// so applying the same record twice changes nothing), the memory budgets
// and the Ogg allocation hooks.

#include "sound/slib_options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "math/stored/math_curves.h"
#include "sound/slib_file_groups.h"
#include "sound/slib_files.h"
#include "sound/slib_modulator.h"
#include "sound/slib_parts.h"
#include "sound/slib_sound.h"
#include "sound/slib_wave.h"

// Moves the sound settings from the configuration text into the running library in two phases. The
// read phase fills one global record from defaults plus whatever keys are found, and the apply
// phase copies that record into the library, so reading has to come first. Resource keys become
// objects through a shared load helper that resolves them on the spot, because the apply steps use
// the result straight away. The byte budgets live partly in the library and partly in its
// prefetcher, and one pair of accessors hides that split. The heap hooks at the end stand apart
// from this flow.
SLib_tt_ProjectOptions SLib_gt_ProjectOptions;

namespace {

// A number of hundredths as a factor.
void ReadFactor(const char* key, f32* into) {
  // The found flag separates a key set to 0 from one that is absent; only a key that is present
  // overwrites the target. A value of 250 becomes 2.5.
  u32 found = 0;
  const u32 value = CFG_GetVal(key, &found);
  if (found) *into = static_cast<f32>(static_cast<f64>(value) * 0.01);
}

template <class T>
void ReadNumber(const char* key, T* into) {
  // The cast lets one reader serve signed and unsigned fields: 0xFFFFFFFF lands in an i32 field as
  // -1.
  u32 found = 0;
  const u32 value = CFG_GetVal(key, &found);
  if (found) *into = static_cast<T>(value);
}

void ReadKey(const char* key, u32* into) {
  u32 found = 0;
  const u32 value = CFG_GetHexVal(key, &found);
  if (found) *into = value;
}

// Queues the load of `key` into `field` and resolves it against the project
// bigfile. Without a bigfile nothing can load: the field stays null.
template <class T>
void LoadResource(u32 key, T** field, LOA_tdpfn_LoadCallback callback, u32 param) {
  *field = nullptr;
  // Key 0 means no resource, so callers may pass an unset key and get null back.
  if (key == 0 || ViD_gpo_Project == nullptr) return;
  // The loader receives the address of the field, not a value, so the field must outlive the load.
  LOA_MakeFileRef(key, field, callback, param, 0);
  LOA_Resolve(ViD_gpo_Project, 0);
}

}  // namespace

// ---- Reading.

void SLib::ReadProjectOptions() {
  SLib_tt_ProjectOptions& o = SLib_gt_ProjectOptions;
  // Starting from a fresh record stops a second read from keeping values of keys that have since
  // disappeared from the configuration.
  o = SLib_tt_ProjectOptions{};
  const char* platform = CFG_pz_GetPlatformString(CFG_e_PC);
  // The longest fixed part, the prefetch key, takes 26 characters, which leaves 69 for the
  // platform name; snprintf cuts off anything longer.
  char key[96];
  ReadFactor("SND_Rolloff", &o.f32_Rolloff);
  ReadFactor("SND_Doppler", &o.f32_Doppler);
  ReadFactor("SND_Surround", &o.f32_Surround);
  ReadNumber("SND_ProjectOptions", &o.u32_ProjectOptions);
  ReadKey("SND_MicroConfig", &o.h_MicroConfig);
  ReadKey("SND_SceneMix", &o.h_SceneMix);
  ReadKey("SND_SoundVariablesFile", &o.h_SoundVariables);
  ReadKey("SND_FadeInCurve[Pauselevel0]", &o.ah_FadeCurves[0]);
  ReadKey("SND_FadeOutCurve[Pauselevel0]", &o.ah_FadeCurves[1]);
  ReadKey("SND_FadeInCurve[Pauselevel1]", &o.ah_FadeCurves[2]);
  ReadKey("SND_FadeOutCurve[Pauselevel1]", &o.ah_FadeCurves[3]);
  ReadKey("SND_Category", &o.h_Category);
  for (u32 i = 0; i < 4; ++i) {
    // Outputs are numbered from 1 in the keys but from 0 in the record: Out1 goes to index 0 and
    // Out4 to index 3.
    std::snprintf(key, sizeof key, "SND_XtraReroute[Out%u][%s]", i + 1, platform);
    ReadNumber(key, &o.ai32_XtraReroutes[i]);
  }
  std::snprintf(key, sizeof key, "SND_MaxStream[%s]", platform);
  ReadNumber(key, &o.u32_MaxStreams);
  std::snprintf(key, sizeof key, "SND_MemorySize[Total][%s]", platform);
  ReadNumber(key, &o.u32_MemoryTotal);
  std::snprintf(key, sizeof key, "SND_MemorySize[Prefetch][%s]", platform);
  ReadNumber(key, &o.u32_MemoryPrefetch);
  ReadNumber("SND_OcclusionInitFreq", &o.i32_OcclusionFrequency);
  ReadNumber("SND_OcclusionInitUpdatePeriod", &o.i32_OcclusionUpdatePeriod);
  ReadFactor("SND_MicAccMax", &o.f32_MicAccumulationMax);
}

// ---- Applying.

void SLib::ApplyProjectOptions() {
  // The factors are copied without a comparison, since assigning the same number again has no
  // effect.
  const SLib_tt_ProjectOptions& o = SLib_gt_ProjectOptions;
  // 1. Factors.
  mf32_Doppler = o.f32_Doppler;
  mf32_Rolloff = o.f32_Rolloff;
  mf32_Surround = o.f32_Surround;
  mf32_MicAccumulationMax = o.f32_MicAccumulationMax;
  // 2. Option bits.
  if (o.u32_ProjectOptions != mu32_ProjectOptions) mu32_ProjectOptions = o.u32_ProjectOptions & 0x3F;
  // 3. Category file: the instance-limit group table, loaded anew and
  // indexed when its key changes.
  if (o.h_Category != mu32_CategoryKey) {
    // The key is remembered before the load, so a load that leaves the table null is not tried
    // again until the key changes.
    mu32_CategoryKey = o.h_Category;
    SLib_DestroyGroupTable(SLib_gpt_GroupTable);
    LoadResource(o.h_Category, &SLib_gpt_GroupTable, &SLib_p_Callback_LoadGroupTable, 0);
    SLib_BuildGroupIndex(SLib_gpt_GroupTable);
    // Counts only changes to a real category file; switching to key 0 drops the table without
    // counting.
    if (mu32_CategoryKey != 0) ++mu32_CategorySetups;
  }
  // 4. Scene-mix and microphone-configuration files, then the aux slots.
  if (mpo_Mix != nullptr &&
      (mpo_Mix->mu32_SceneMixKey != o.h_SceneMix || mpo_Mix->mu32_MicroConfigKey != o.h_MicroConfig)) {
    // ReloadFiles takes no keys as arguments, so both are stored in the mix before the call.
    mpo_Mix->mu32_SceneMixKey = o.h_SceneMix;
    mpo_Mix->mu32_MicroConfigKey = o.h_MicroConfig;
    mpo_Mix->ReloadFiles(this);
    for (u32 i = 0; i < SLib_kAuxSlots; ++i) {
      if (mapo_AuxSlots[i] == nullptr) continue;
      // Each existing slot is reset and bound again under its own index, because the files behind
      // the mix have just been replaced.
      mapo_AuxSlots[i]->Reset();
      mapo_AuxSlots[i]->Bind(this, i);
    }
  }
  // 5. Sound variables.
  if (mpo_VariablesFile == nullptr || mpo_VariablesFile->mu32_Key != o.h_SoundVariables) {
    if (mpo_VariablesFile != nullptr) {
      // The values are cleared while their file still exists, and only then is the file released.
      if (mpo_Variables != nullptr) mpo_Variables->Clear();
      ReleaseFile(mpo_VariablesFile);
    }
    LoadResource(o.h_SoundVariables, &mpo_VariablesFile, &SLib_p_Callback_LoadFile, SLib_kFileVariables);
    // The cast gives null when nothing was loaded or the file is of another type, and BindFile is
    // called with that null too.
    if (mpo_Variables != nullptr) mpo_Variables->BindFile(dynamic_cast<SLib_sound_variable_file*>(mpo_VariablesFile));
  }
  // 6. Fade curves.
  for (u32 i = 0; i < 4; ++i) {
    // The library keeps no key beside a curve, so the key is looked up from the curve's address. A
    // null curve counts as key 0 and therefore matches an unset key.
    const u32 current = mapt_FadeCurves[i] != nullptr ? LOA_h_AddressSearchKey(mapt_FadeCurves[i], nullptr) : 0;
    if (current == o.ah_FadeCurves[i]) continue;
    // The old curve has to go first, because LoadResource overwrites the pointer with null.
    if (mapt_FadeCurves[i] != nullptr) MTH_CurveRelease(mapt_FadeCurves[i]);
    LoadResource(o.ah_FadeCurves[i], &mapt_FadeCurves[i], &MTH_p_Callback_LoadCurve, 0);
  }
  // 7. Extra output routes.
  for (u32 output = 1; output <= 4; ++output) {
    // The unsigned cast makes the default -1 compare as 0xFFFFFFFF against the library's table,
    // which is indexed from 1.
    const u32 route = static_cast<u32>(o.ai32_XtraReroutes[output - 1]);
    if (route != mau32_XtraRoutes[output]) SetXtraReroute(output, route);
  }
  // 8. Stream limit and the stream read cache.
  if (o.u32_MaxStreams != mu32_MaxStreams) {
    mu32_MaxStreams = o.u32_MaxStreams;
    mu32_MaxStreamChanged = 1;
  }
  // Tests the flag rather than the comparison above, so a change flagged elsewhere is applied here
  // as well.
  if (mu32_MaxStreamChanged) ApplyMaxStream();
  SLib_ReadCache_Create(mu32_MaxStreams);
  // 9. Memory budgets.
  if (o.u32_MemoryTotal != u32_GetMemorySize(0) || o.u32_MemoryPrefetch != u32_GetMemorySize(1)) {
    SetMemorySize(0, o.u32_MemoryTotal);
    SetMemorySize(1, o.u32_MemoryPrefetch);
  }
  // 10. Occlusion start-up values.
  if (mpfn_OcclusionControl != nullptr) {
    // The callback takes a pointer to a non-const value, so it gets local copies and the record
    // stays untouched.
    i32 frequency = o.i32_OcclusionFrequency;
    i32 period = o.i32_OcclusionUpdatePeriod;
    mpfn_OcclusionControl(SLib_kOcclusionInitFrequency, &frequency);
    mpfn_OcclusionControl(SLib_kOcclusionInitUpdatePeriod, &period);
  }
}

// ---- Memory budgets.

u32 SLib::u32_GetMemorySize(u32 type) const {
  const u32 prefetch = mpo_Prefetcher != nullptr ? mpo_Prefetcher->mu32_Budget : 0;
  switch (type) {
    case 0: return mu32_MemoryBudget;
    case 1: return prefetch;
    case 2: return mpo_Prefetcher != nullptr ? mpo_Prefetcher->mu32_Used : 0;
    // What remains for ordinary sound data: with the default budgets, 0xA00000 - 0x400000 =
    // 0x600000.
    case 3: return mu32_MemoryBudget - prefetch;
    default: return 0;
  }
}

void SLib::SetMemorySize(u32 type, u32 bytes) {
  // Only the two budgets can be set. Types 2 and 3 are measured or derived, and a request to set
  // them is ignored.
  if (type == 0)
    mu32_MemoryBudget = bytes;
  else if (type == 1 && mpo_Prefetcher != nullptr)
    mpo_Prefetcher->mu32_Budget = bytes;
}

// ---- Ogg allocation hooks.

void* SLib_ogg_malloc(size_t size) {
  void* block = std::malloc(size);
  // Clearing happens only after the null test, so a failed allocation simply returns null.
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void* SLib_ogg_calloc(size_t count, size_t size) {
  // Dividing avoids forming a product that could wrap, and the size test avoids dividing by 0. For
  // count 2 and size SIZE_MAX the quotient is 1, so the call returns null.
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return std::calloc(count, size);
}

// Bytes gained by growing a block are not cleared, unlike those of the other two hooks. On failure
// the old block stays valid and still belongs to the caller.
void* SLib_ogg_realloc(void* block, size_t size) { return std::realloc(block, size); }

void SLib_ogg_free(void* block) { std::free(block); }
