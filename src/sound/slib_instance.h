// Sound files and instances as the library core sees them: the file kind and
// flags, the instance's flags, priorities, commands, pause groups, owner and
// positions, its stream-service state and the operations the lists, the
// frame and the timer call. The file kinds and the instance classes of each
// kind derive from these; until they exist, the base classes give the least
// behaviour (an instance "plays" from its start command until it is stopped).
//
// Handles: 32-bit values generation << 12 | slot of a 512-slot table; 0 and
// 0xFFFFFFFF never valid. A handle is resolved at each use and gives null
// once its instance was released.
#pragma once

#include <atomic>

#include "math/math_records.h"
#include "sound/slib_files.h"
#include "sound/slib_sound.h"

// ---- Play context: the caller's record handed to the instance.

constexpr u32 SLib_kContextIgnoreExempt = 0x40;

struct SLib_tt_PlayContext {
  u32 u32_Flags = 0;  // 0x40: the exempt owner is not spared
  u32 au32_Words[5] = {};
  OBJ* po_Owner = nullptr;  // the seventh word
};

// ---- Instances.

constexpr u32 SLib_kInstImmune0 = 0x1;         // pause level 0 leaves it alone
constexpr u32 SLib_kInstMarkLevel1 = 0x4;      // marked by the fade of pause level 1
constexpr u32 SLib_kInstMarkLevel0 = 0x8;      // marked by the fade of pause level 0
constexpr u32 SLib_kInstKeepAlive = 0x10;
constexpr u32 SLib_kInstHasHandle = 0x2000;
constexpr u32 SLib_kInstNoAutoRelease = 0x4000;
constexpr u32 SLib_kInstImmune1 = 0x100000;    // pause level 1 leaves it alone
constexpr u32 SLib_kInstRandomStart = 0x1000000;
constexpr u32 SLib_kInstChild = 0x4000000;
constexpr u32 SLib_kInstReleaseWhenFinished = 0x10000000;

// The mark of pause level 0 and 1. Level 1 uses 0x4, a flag nothing else
// sets, rather than 0x10 (8 << 1), which is the keep-alive flag: so its fade
// reaches its instances and never stops one.
constexpr u32 SLib_kPauseLevelMark[2] = {SLib_kInstMarkLevel0, SLib_kInstMarkLevel1};
constexpr u32 SLib_kPauseLevelImmune[2] = {SLib_kInstImmune0, SLib_kInstImmune1};

// Commands.
constexpr u32 SLib_kCmdNone = 0;
constexpr u32 SLib_kCmdStart = 1;
constexpr u32 SLib_kCmdStop = 2;
constexpr u32 SLib_kCmdRelease = 4;

constexpr u32 SLib_kPlayRemoved = 4;

class SLib_instance : public MEM_Allocator_S {
 public:
  SLib_instance() = default;
  virtual ~SLib_instance();
  SLib_instance(const SLib_instance&) = delete;
  SLib_instance& operator=(const SLib_instance&) = delete;

  // Stops at once (slot 3).
  virtual void Stop() { mu32_Playing = 0; }
  // Per-frame update: positions, mixing parameters (slot 10).
  virtual void FrameUpdate() {}
  // Stops the instances it started (set instances; slot 13).
  virtual void StopChildren() {}
  // Takes the caller's play context (slot 18).
  virtual void SetPlayContext(SLib_tt_PlayContext* context) { mpt_PlayContext = context; }
  // Whether the list walk may destroy it now (slot 19).
  virtual u32 b_MayDestroyNow() { return 1; }
  // Whether it is still playing (slot 21).
  virtual u32 b_IsPlaying() { return mu32_Playing; }
  // The class's voice set-up after the file is attached (slot 24); 0 fails.
  virtual u32 b_SetupVoices() { return 1; }
  // Releases it at once: its handle goes, its end callback runs, it is queued
  // for removal at the next frame (slot 25).
  virtual void ReleaseNow();
  // Starts playing (the start command).
  virtual void Start() { mu32_Playing = 1; }
  // Pauses or resumes the voices.
  virtual void OnPause() {}
  virtual void OnResume() {}
  // Resets the per-frame modulation.
  virtual void ResetFrameModulation() {}
  // The fraction of its length played so far (0 until it has voices).
  virtual f32 f32_GetProgress() { return 0.0f; }
  // Called before the instance is destroyed, while it is still whole.
  virtual void BeforeDestroy() {}

  // Attaches the file: frequency and channels, play state 0, immunity flags
  // from the file, then the voice set-up. 0 when that fails.
  u32 b_AttachFile(SLib_file* file);
  // Runs the pending command.
  void RunCommand();
  // Pause groups: the instance is paused while any is set.
  void Pause(u32 groups);
  void Resume(u32 groups);
  u32 b_IsPaused() const { return mu32_PauseGroups != 0; }
  // Stores the pending priority; it takes effect at the next sort.
  void SetPriority(i16 priority);

  SLib* mpo_Lib = nullptr;
  SLib_file* mpo_File = nullptr;
  u32 mu32_Flags = SLib_kInstReleaseWhenFinished;
  u32 mu32_Loop = 0;
  i16 mi16_Priority = 128;
  i16 mi16_PendingPriority = -1;
  u32 mu32_PlayState = 0;
  u32 mu32_Command = SLib_kCmdNone;
  u32 mu32_Playing = 0;
  u32 mu32_PauseGroups = 0;
  f32 mf32_DelayedStart = 0.0f;  // seconds since the engine timer's base; 0: none
  u32 mu32_Frequency = 0;
  u32 mu32_Channels = 0;
  SLib_pfn_EndCallback mpfn_EndCallback = nullptr;
  void* mp_CallbackData = nullptr;
  SLib_tt_PlayContext* mpt_PlayContext = nullptr;
  OBJ* mpo_Owner = nullptr;
  OBJ* mpo_PositionObject = nullptr;
  OBJ* mpo_MatrixObject = nullptr;
  MTH_tt_Vector3 mt_FixedPosition{};
  MTH_tt_TrMatrix mt_FixedMatrix{};
};

// A PC voice instance: the stream state record the timer's voice service
// reads. Membership: 0 none, 1 refill list, 2 stream list; in-service is 1
// while the timer task works on it. Both are read by the other thread.
struct SLib_tt_StreamState {
  std::atomic<u32> u32_Membership{0};
  std::atomic<u32> u32_InService{0};
};

constexpr u32 SLib_kServiceRefill = 1;
constexpr u32 SLib_kServiceStream = 2;
constexpr u32 SLib_kRefillListSize = 128;

class SLib_instance_S : public SLib_instance {
 public:
  // Leaves its service list and waits until the timer is done with it.
  ~SLib_instance_S() override;
  // Refills its hardware buffers (voice slot 34); timer thread, under the
  // lock of its list.
  virtual void Refill() {}
  u32 b_AddToService(u32 kind) { return mpo_Lib->b_AddToService(this, kind); }
  void RemoveFromService() { mpo_Lib->RemoveFromService(this); }
  void LockService() { mpo_Lib->LockService(this); }
  void UnlockService() { mpo_Lib->UnlockService(this); }
  // Removes it from its list, then spins until the timer has left it.
  void LeaveService();
  void BeforeDestroy() override { LeaveService(); }

  // Null: no stream state (the instance never enters a list).
  SLib_tt_StreamState* mpt_Stream = nullptr;
  // Region playback: the refill list is for these only.
  u32 mu32_Regions = 0;
};

// Scene-mix (kind 5) and microphone (kind 6) instances.
class SLib_smx_instance : public SLib_instance_S {};
class SLib_mic_instance : public SLib_instance_S {};

// The instance of a file's kind, with its library set by the caller; null
// when the kind has none. The file-kind code installs its factory.
using SLib_pfn_InstanceFactory = SLib_instance* (*)(SLib_file* file);
extern SLib_pfn_InstanceFactory SLib_gpfn_InstanceFactory;

template <class T, u32 N>
SLib_instance* SLib::InstanceList<T, N>::po_Get(u32 index) const {
  return index < mu32_Count ? mapo_Entries[index] : nullptr;
}
extern template class SLib::InstanceList<SLib_instance, 512>;
extern template class SLib::InstanceList<SLib_smx_instance, 64>;
extern template class SLib::InstanceList<SLib_mic_instance, 32>;

// ---- Handles.

using SLib_Handle = u32;
constexpr u32 SLib_kHandleSlots = 512;
constexpr u32 SLib_kGenerationModulo = 0xFFFFF;

void SLib_InitHandles();
SLib_Handle SLib_h_AllocHandle(SLib_instance* instance);
SLib_instance* SLib_po_GetInstance(SLib_Handle handle);
void SLib_FreeHandle(SLib_instance* instance);
// Test access: the generation of a slot, and setting it.
u32 SLib_u32_HandleGeneration(u32 slot);
void SLib_SetHandleGeneration(u32 slot, u32 generation);

// The one hole file (kind 4), created with the library.
extern SLib_file* SLib_gpo_HoleFile;
