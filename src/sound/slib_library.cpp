// The platform-independent half of the sound library: construction, common
// start-up and shutdown, the frame, commands, pause groups and pause fades,
// volumes and the stream usage.

#include <cmath>

#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_hooks.h"
#include "math/stored/math_curves.h"
#include "platform/sys/address32.h"
#include "platform/sys/clock.h"
#include "platform/sys/random.h"
#include "sound/slib_file_groups.h"
#include "sound/slib_instance.h"
#include "sound/slib_parts.h"
#include "sound/slib_set_instance.h"
#include "sound/slib_wave.h"

namespace {

SLib_S go_PCSoundLibrary;

template <class T, u32 N, class F>
void ForEach(SLib::InstanceList<T, N>& list, F&& f) {
  for (u32 i = 0; i < list.mu32_Count; ++i) f(list.mapo_Entries[i]);
}

// Every instance of the three lists.
template <class F>
void ForEachInstance(SLib* library, F&& f) {
  ForEach(library->mo_Sounds, f);
  ForEach(library->mo_Microphones, f);
  ForEach(library->mo_SceneMixes, f);
}

// Falls back to the reciprocal of the counter frequency while the timer's own value is still zero,
// so a tick count is not multiplied by zero.
f64 f64_SecondsPerTick() {
  return TIM_gf64_SecondsPerTick != 0.0 ? TIM_gf64_SecondsPerTick : 1.0 / static_cast<f64>(sys::kPerformanceFrequency);
}

// The length of a fade curve: its last key's x in the curve's range.
f32 f32_CurveLength(const MTH_tt_Curve* curve) {
  // A curve without one whole key or without a key array has no last key to read, so its length is
  // simply the start of its range.
  if (curve->u32_KeyFloatCount < MTH_kCurveKeyWords || curve->pf32_Keys == nullptr) return curve->f32_MinX;
  // Integer division drops an incomplete trailing key. With three whole keys the index is 2 *
  // MTH_kCurveKeyWords, the x of the third; an x of 0.5 in a range from 0 to 4 then gives a length
  // of 2.
  const u32 last = (curve->u32_KeyFloatCount / MTH_kCurveKeyWords - 1) * MTH_kCurveKeyWords;
  return curve->f32_MinX + curve->pf32_Keys[last] * (curve->f32_MaxX - curve->f32_MinX);
}

// Scales the curve value by 100 and rounds to the nearest integer, so -12.5 becomes -1250, on the
// same scale as the -10000 used when a fade-out has no curve.
i32 i32_CurveLevel(const MTH_tt_Curve* curve, f32 time) {
  return static_cast<i32>(std::lround(MTH_f32_CurveGetValue(curve, time) * 100.0f));
}

}  // namespace

SLib* SLib_gpo_Main = &go_PCSoundLibrary;
SLib_file* SLib_gpo_HoleFile = nullptr;

// A draw of 0 gives a and a draw of kRandMax gives b. The span is signed, so a may be larger than
// b.
f32 SLib_f32_RandRange(f32 a, f32 b) {
  return a + (b - a) * static_cast<f32>(sys::i32_Rand()) / static_cast<f32>(sys::kRandMax);
}

// ---- Common start-up and shutdown.

u32 SLib::b_CommonInit() {
  // Empties the handle table, so it has to run before the first instance asks for a handle and not
  // while instances still hold one.
  SLib_InitHandles();
  SLib_CodecInit();
  mapo_Files.clear();
  mapo_Files.reserve(1000);
  // Objects that already exist are kept here and below, so a repeated call only creates what is
  // absent.
  if (mpo_Prefetcher == nullptr) mpo_Prefetcher = new SLib_prefetch_S;
  if (SLib_gpo_HoleFile == nullptr) {
    SLib_gpo_HoleFile = new SLib_file;
    SLib_gpo_HoleFile->mu16_Kind = SLib_kFileHole;
  }
  if (mpo_Mix == nullptr) mpo_Mix = new SLib_mix;
  for (u32 i = 0; i < SLib_kAuxSlots; ++i) {
    if (mapo_AuxSlots[i] == nullptr) mapo_AuxSlots[i] = new SLib_aux_slot_S;
    // Binding also runs for slots kept from an earlier call.
    mapo_AuxSlots[i]->Bind(this, i);
  }
  if (mpo_Variables == nullptr) mpo_Variables = new SLib_VariableValues;
  return mpo_Prefetcher != nullptr && SLib_gpo_HoleFile != nullptr && mpo_Mix != nullptr && mpo_Variables != nullptr;
}

// Tears down what b_CommonInit built and nulls the pointers, so that a later b_CommonInit creates
// new objects.
void SLib::CommonShutdown() {
  if (mpo_Prefetcher != nullptr) mpo_Prefetcher->ReleaseAll();
  delete mpo_Prefetcher;
  mpo_Prefetcher = nullptr;
  // Destroys the instances while the mix, the aux slots and the variables still exist; those are
  // deleted further down.
  StopAll();
  delete SLib_gpo_HoleFile;
  SLib_gpo_HoleFile = nullptr;
  // Needs the mix object and the library, so it comes before the mix is deleted.
  if (mpo_Mix != nullptr) mpo_Mix->UnloadFiles(this);
  SLib_DestroyGroupTable(SLib_gpt_GroupTable);
  SLib_gpt_GroupTable = nullptr;
  mu32_CategoryKey = 0;
  delete mpo_Mix;
  mpo_Mix = nullptr;
  for (SLib_aux_slot_S*& slot : mapo_AuxSlots) {
    if (slot != nullptr) slot->Reset();
    delete slot;
    slot = nullptr;
  }
  SLib_CodecShutdown();
  SLib_ReadCache_Destroy();
  for (MTH_tt_Curve*& curve : mapt_FadeCurves) {
    if (curve != nullptr) MTH_CurveRelease(curve);
    curve = nullptr;
  }
  if (mpo_Variables != nullptr) mpo_Variables->Clear();
  if (mpo_VariablesFile != nullptr) ReleaseFile(mpo_VariablesFile);
  mpo_VariablesFile = nullptr;
  delete mpo_Variables;
  mpo_Variables = nullptr;
  mapo_Files.clear();
  SLib_set_instance::FreeShared();
}

void SLib::ShutdownDevice() { CommonShutdown(); }

// ---- Commands and pause groups.

void SLib::Command(u32 code, u32 value) {
  switch (code) {
    // For codes 0 to 3, code / 2 is the fade level and the lowest bit selects begin or end: code 3
    // ends the fade of level 1.
    case 0:
    case 2:
      BeginPauseFade(code / 2);
      break;
    case 1:
    case 3:
      EndPauseFade(code / 2);
      break;
    case 4:
      // Set before the pause, because PauseInstances compares each instance's owner with it.
      // po_CreateInstance uses it too while the group stays paused.
      mpo_ExemptOwner = sys::FromU32<OBJ>(value);
      PauseInstances(SLib_kPauseAllButExempt, 0);
      break;
    case 5:
      mpo_ExemptOwner = nullptr;
      ResumeInstances(SLib_kPauseAllButExempt, 0);
      break;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13: {
      // Codes 6 to 13 form four pairs, even to pause and odd to resume. Code 9 gives (9 - 6) / 2 =
      // 1, so it resumes SLib_kPauseGroup10.
      static constexpr u32 kGroups[4] = {SLib_kPauseGroup80, SLib_kPauseGroup10, SLib_kPauseGroup20,
                                         SLib_kPauseGroup40};
      const u32 group = kGroups[(code - 6) / 2];
      if (code % 2 == 0)
        PauseInstances(group, 0);
      else
        ResumeInstances(group, 0);
      break;
    }
    default:
      break;
  }
}

void SLib::PauseInstances(u32 group, u32 filter) {
  // The group stays in the library's mask until it is resumed, and po_CreateInstance reads the
  // mask so that new instances start out paused as well.
  mu32_PauseMask |= group;
  ForEachInstance(this, [&](SLib_instance* instance) {
    // Children are skipped here and in ResumeInstances, which keeps the two symmetrical.
    if (instance->mu32_Flags & SLib_kInstChild) return;
    // A filter of 0 takes every instance; otherwise one matching bit is enough.
    if (filter != 0 && !(instance->mu32_Flags & filter)) return;
    if (group == SLib_kPauseAllButExempt && mpo_ExemptOwner != nullptr && instance->mpo_Owner == mpo_ExemptOwner)
      return;
    instance->Pause(group);
  });
}

// The counterpart of PauseInstances, but without the test for the exempt owner. An instance held
// by several groups gets only this one lifted.
void SLib::ResumeInstances(u32 group, u32 filter) {
  mu32_PauseMask &= ~group;
  ForEachInstance(this, [&](SLib_instance* instance) {
    if (instance->mu32_Flags & SLib_kInstChild) return;
    if (filter != 0 && !(instance->mu32_Flags & filter)) return;
    instance->Resume(group);
  });
}

// Only starts the fade and marks the instances that take part. They keep running until
// UpdatePauseFades reaches the end of the curve and pauses the marked ones.
void SLib::BeginPauseFade(u32 level) {
  maf32_FadeTime[level] = 0.0f;
  mu32_State |= SLib_kStateFadeOut0 << level;
  // A level fades in one direction at a time; a fade-in still running is dropped here.
  mu32_State &= ~(SLib_kStateFadeIn0 << level);
  ForEachInstance(this, [&](SLib_instance* instance) {
    if (instance->mu32_Flags & (SLib_kInstChild | SLib_kPauseLevelImmune[level])) return;
    instance->mu32_Flags |= SLib_kPauseLevelMark[level];
  });
}

// Resumes the marked instances at once, so they are already running while the volume rises. The
// marks stay until the fade-in ends, because i32_GetPauseFadeVolume applies the level's volume
// only to marked instances.
void SLib::EndPauseFade(u32 level) {
  maf32_FadeTime[level] = 0.0f;
  mu32_State |= SLib_kStateFadeIn0 << level;
  mu32_State &= ~(SLib_kStateFadeOut0 << level);
  mu32_PauseMask &= ~(SLib_kPauseLevel0 << level);
  ResumeInstances(SLib_kPauseLevel0 << level, SLib_kPauseLevelMark[level]);
}

void SLib::UpdatePauseFades() {
  for (u32 level = 0; level < 2; ++level) {
    if (mu32_State & (SLib_kStateFadeOut0 << level)) {
      // Each level owns two curves, fade-in at level * 2 and fade-out right after it, so level 1
      // uses entries 2 and 3.
      const MTH_tt_Curve* curve = mapt_FadeCurves[level * 2 + 1];
      maf32_FadeTime[level] += mf32_FrameTime;
      const f32 length = curve != nullptr ? f32_CurveLength(curve) : 1.0f;
      // Without a curve the fade finishes on its first update. Otherwise the time is clamped to
      // the length, so the last volume is read exactly at the curve's end.
      if (curve == nullptr || maf32_FadeTime[level] >= length) {
        maf32_FadeTime[level] = length;
        PauseInstances(SLib_kPauseLevel0 << level, SLib_kPauseLevelMark[level]);
        mu32_State &= ~(SLib_kStateFadeOut0 << level);
      }
      mai32_FadeVolume[level] = curve != nullptr ? i32_CurveLevel(curve, maf32_FadeTime[level]) : -10000;
    } else if (mu32_State & (SLib_kStateFadeIn0 << level)) {
      const MTH_tt_Curve* curve = mapt_FadeCurves[level * 2];
      maf32_FadeTime[level] += mf32_FrameTime;
      const f32 length = curve != nullptr ? f32_CurveLength(curve) : 0.0f;
      if (curve == nullptr || maf32_FadeTime[level] >= length) {
        maf32_FadeTime[level] = length;
        const u32 mark = SLib_kPauseLevelMark[level];
        // Removing the marks ends the effect of this level's volume on the instances.
        ForEachInstance(this, [&](SLib_instance* instance) { instance->mu32_Flags &= ~mark; });
        mu32_State &= ~(SLib_kStateFadeIn0 << level);
      }
      mai32_FadeVolume[level] = curve != nullptr ? i32_CurveLevel(curve, maf32_FadeTime[level]) : 0;
    }
  }
}

i32 SLib::i32_GetPauseFadeVolume(const SLib_instance* instance) const {
  // An instance marked for both levels gets the sum: -600 and -400 give -1000. Without marks the
  // result is 0.
  i32 level = 0;
  for (u32 l = 0; l < 2; ++l)
    if (instance->mu32_Flags & SLib_kPauseLevelMark[l]) level += mai32_FadeVolume[l];
  return level;
}

// ---- Volumes and usage.

void SLib::SetDeviceVolume(i32 level) { mi32_MasterVolume = level < -10000 ? -10000 : level > 600 ? 600 : level; }

u32 SLib::u32_GetStreamUsagePercent() {
  u32 used = 0;
  ForEach(mo_Sounds, [&](SLib_instance* instance) {
    if (instance->mpo_File == nullptr || instance->mpo_File->mu16_Kind != SLib_kFileStream) return;
    // Paused, delayed and about-to-start streams count as used although they are not playing.
    if (instance->b_IsPaused() || instance->mf32_DelayedStart != 0.0f || instance->mu32_Command == SLib_kCmdStart ||
        instance->b_IsPlaying())
      ++used;
  });
  if (mpo_Prefetcher != nullptr) used += mpo_Prefetcher->u32_StreamsInUse();
  // Integer division rounds down, so 3 of 8 streams give 37. A maximum of 0 reports 0 rather than
  // dividing by it.
  return mu32_MaxStreams != 0 ? used * 100 / mu32_MaxStreams : 0;
}

// ---- The frame.

void SLib::BeginFrame(u32 state) {
  // Replaces only the bits in the engine mask; the library's own bits, such as the pause fade
  // states, survive.
  mu32_State = (mu32_State & ~SLib_kStateEngineMask) | (state & SLib_kStateEngineMask);
  if (mpo_Mix != nullptr) mpo_Mix->PublishMicrophones();
  auto reset = [](SLib_instance* instance) {
    if (instance->b_IsPaused() || instance->mu32_Command == SLib_kCmdRelease) return;
    instance->ResetFrameModulation();
  };
  ForEach(mo_Microphones, reset);
  ForEach(mo_SceneMixes, reset);
  ForEach(mo_Sounds, reset);
}

f32 SLib_f32_EngineSeconds() {
  // The subtraction and scaling run in integers and doubles; only the result is narrowed to f32.
  // UpdateList compares mf32_DelayedStart with this clock.
  return static_cast<f32>(static_cast<f64>(sys::u64_PerformanceCounter() - TIM_gu64_StartCounter) *
                          f64_SecondsPerTick());
}

void SLib::UpdateList(InstanceList_API* list, u32 filter) {
  const f32 now = SLib_f32_EngineSeconds();
  // The count is read on each pass, so instances appended during the walk are visited too.
  for (u32 i = 0; i < list->u32_GetCount(); ++i) {
    SLib_instance* instance = list->po_Get(i);
    if (instance->mu32_Command == SLib_kCmdRelease || instance->b_IsPaused()) continue;
    // All bits of the filter must be set, unlike in PauseInstances, where one is enough. A filter
    // of 0 lets everything through.
    if ((instance->mu32_Flags & filter) != filter) continue;
    // Zero means that no delay is pending. Once the time has come the field is cleared and the
    // start runs in RunCommand below.
    if (instance->mf32_DelayedStart != 0.0f && now >= instance->mf32_DelayedStart) {
      instance->mf32_DelayedStart = 0.0f;
      instance->mu32_Command = SLib_kCmdStart;
    }
    // Children get no FrameUpdate from this loop, but their commands still run.
    if (!(instance->mu32_Flags & SLib_kInstChild)) instance->FrameUpdate(this);
    instance->RunCommand();
    // Comparing both bits at once lets SLib_kInstNoAutoRelease veto the release. The other tests
    // keep instances that are silent only because they are paused, delayed or waiting to start.
    if ((instance->mu32_Flags & (SLib_kInstReleaseWhenFinished | SLib_kInstNoAutoRelease)) ==
            SLib_kInstReleaseWhenFinished &&
        !instance->b_IsPaused() && instance->mf32_DelayedStart == 0.0f && instance->mu32_Command != SLib_kCmdStart &&
        !instance->b_IsPlaying())
      instance->Release();
  }
}

void SLib::OneFrame(u32 state) {
  const u64 now = sys::u64_PerformanceCounter();
  // The first frame has no earlier counter to subtract, so it assumes a sixtieth of a second.
  if (mu32_FirstFrame) {
    mf32_TimeStep = 1.0f / 60.0f;
    mu32_FirstFrame = 0;
  } else {
    mf32_TimeStep = static_cast<f32>(static_cast<f64>(now - mu64_LastCounter) * f64_SecondsPerTick());
  }
  // Taken from the frame timer, unlike mf32_TimeStep, which is measured with the counter. The
  // pause fades advance by this value.
  mf32_FrameTime = TIM_gf_DT;
  mu64_LastCounter = now;
  mu32_State = (mu32_State & ~SLib_kStateEngineMask) | (state & SLib_kStateEngineMask);

  if (mpo_Mix != nullptr) mpo_Mix->BeginFrame(this);
  UpdateList(&mo_Microphones, 0);
  UpdateList(&mo_SceneMixes, 0);
  // Runs after this frame's update of microphones and scene mixes and before that of the sounds.
  if (mpo_Mix != nullptr) mpo_Mix->Evaluate(this);
  UpdateList(&mo_Sounds, 0);
  // Removal shifts list entries and deletes instances, so it waits until the three lists have been
  // walked.
  ReleaseQueued();
  if (mu32_Resort) {
    SortLists();
    mu32_Resort = 0;
  }
  UpdatePauseFades();
  if (mpo_Prefetcher != nullptr) mpo_Prefetcher->Update();
}

void SLib::ReinitEngine() {
  // Only these three groups are lifted; the groups of commands 6 to 13 remain in the mask and
  // still apply to instances created later.
  const u32 groups = mu32_PauseMask & (SLib_kPauseAllButExempt | SLib_kPauseLevel0 | SLib_kPauseLevel1);
  if (groups != 0) ResumeInstances(groups, 0);
  StopAll();
  if (mpo_Prefetcher != nullptr) mpo_Prefetcher->Reinit();
  if (mpo_Variables != nullptr) mpo_Variables->ClearKeepFile();
}

// ---- Engine hooks and the sound areas' engine entries.

void SNF_InstallHooks() {
  // OwnerDestroyed may read the object's matrix, so the hook has to run while the object is still
  // intact.
  ViD_go_ObjectDestroyHooks.b_Add([](OBJ* object) {
    if (SLib_gpo_Main != nullptr) SLib_gpo_Main->OwnerDestroyed(object);
  });
  // A program that ends at once still finishes its output (a WAV file gets
  // its sizes).
  ViD_go_ProcessExitHooks.b_Add([] { audio::StopOutput(SLib_po_GetDirectSound()); });
}
