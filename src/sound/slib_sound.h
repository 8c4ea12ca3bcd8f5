// The sound library: one object, SLib, that owns everything audible (the
// output device, the hardware voices, the lists of playing instances, the
// pause groups and pause fades, the scene mix, the auxiliary effect slots,
// the sound variables and the stream prefetcher), reached through
// SLib_gpo_Main.
//
// SLib_public_interface is what the rest of the engine sees; SLib is the
// platform-independent half; SLib_S plays through the sound device of
// platform/audio (which ZEM_SOUND_DEVICE selects) and its periodic timer.
// One SLib_S is built before the program's entry; its constructor points
// SLib_gpo_Main at it. A test may build its own (which then becomes the one
// library until the test puts the pointer back) or point the pointer at a
// double.
//
// Threads: everything runs on the main thread except the five timer tasks
// (three voice-service ticks, one deferred EAX commit, one prefetch tick),
// which run on the timer's thread (slib_service.h).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "base/memory/memory_arena.h"
#include "math/math_records.h"
#include "platform/audio/audio.h"
#include "platform/audio/timer.h"
#include "platform/sys/types.h"

class OBJ;
namespace wnd {
class Window;
}

class SLib;
class SLib_S;
class SLib_file;
class SLib_instance;
class SLib_instance_S;
class SLib_smx_instance;
class SLib_mic_instance;
class SLib_mix;
class SLib_aux_slot_S;
class SLib_prefetch_S;
class SLib_eax_S;
class SLib_VariableValues;
struct SLib_tt_FileTable;
struct SLib_tt_PlayContext;

// Called when an instance is released: (instance, callback data).
using SLib_pfn_EndCallback = void (*)(SLib_instance* instance, void* data);

// ---- Creation flags of SLib::po_CreateInstance.
constexpr u32 SLib_kCreateLoop = 0x01;
constexpr u32 SLib_kCreateKeep = 0x02;         // clears release-when-finished
constexpr u32 SLib_kCreateRandomStart = 0x08;
constexpr u32 SLib_kCreateDeferStart = 0x20;   // the start waits for the next frame
constexpr u32 SLib_kCreateIgnorePause = 0x40;  // no pause group in force applies

// ---- Pause mask bits (the pause groups in force).
constexpr u32 SLib_kPauseAllButExempt = 0x02;
constexpr u32 SLib_kPauseLevel0 = 0x04;
constexpr u32 SLib_kPauseLevel1 = 0x08;
constexpr u32 SLib_kPauseGroup10 = 0x10;
constexpr u32 SLib_kPauseGroup20 = 0x20;
constexpr u32 SLib_kPauseGroup40 = 0x40;
constexpr u32 SLib_kPauseGroup80 = 0x80;

// ---- State word: bits 0-3 the engine state; fade-out of pause level L
// running at bit 24 + L, fade-in at bit 26 + L.
constexpr u32 SLib_kStateEngineMask = 0xF;
constexpr u32 SLib_kStateFadeOut0 = 1u << 24;
constexpr u32 SLib_kStateFadeIn0 = 1u << 26;

// ---- Hardware flags of the PC library.
constexpr u32 SLib_kHw3D = 0x1;        // 3D buffers with a property set
constexpr u32 SLib_kHwHardware = 0x2;  // buffers located in hardware
constexpr u32 SLib_kHwEaxActive = 0x4; // voices go through EAX source properties

constexpr u32 SLib_kVoiceProbeMax = 128;
constexpr u32 SLib_kAuxSlots = 4;
constexpr u32 SLib_kXtraRoutes = 5;
constexpr u32 SLib_kTimerTasks = 5;
constexpr u32 SLib_kTimerPeriodMs = 5;

// The library's random value a + (b - a) x rand() / 32767, in single
// precision, from the run-time generator (0 to 32767).
f32 SLib_f32_RandRange(f32 a, f32 b);

// Seconds since the engine timer's base (the clock of delayed starts).
f32 SLib_f32_EngineSeconds();

// The sound device, for the video player's audio; null without a device.
audio::Device* SLib_po_GetDirectSound();

// The multimedia timer's callback: user is the library.
void SLib_TimerCallback(u32 id, u32 message, void* user, u64 value1, u64 value2);

class SLib_public_interface {
 public:
  virtual ~SLib_public_interface() = default;
  virtual u32 b_Init(wnd::Window* window) = 0;
  virtual void Shutdown() = 0;
  virtual SLib_instance* po_CreateInstance(SLib_file* file, u32 flags, SLib_pfn_EndCallback endCallback,
                                           void* callbackData, SLib_tt_PlayContext* context) = 0;
  virtual void DestroyInstanceNow(SLib_instance* instance) = 0;
  virtual void StopInstance(SLib_instance* instance, u32 fade) = 0;
  virtual void ReleaseFile(SLib_file* file) = 0;
  virtual void DestroyFileTable(SLib_tt_FileTable* table) = 0;
  // Pause groups and pause levels, codes 0 to 13 (others do nothing).
  virtual void Command(u32 code, u32 value) = 0;
  virtual void SetVolume(i32 level) = 0;
  virtual i32 i32_GetVolume() = 0;
  virtual u32 u32_GetStreamUsagePercent() = 0;
};

class SLib : public SLib_public_interface, public MEM_Allocator_S {
 public:
  // ---- Instance lists: fixed capacity, entries 0 to count - 1 valid.
  class InstanceList_API {
   public:
    virtual ~InstanceList_API() = default;
    virtual u32 u32_GetCount() const = 0;
    virtual SLib_instance* po_Get(u32 index) const = 0;
  };

  template <class T, u32 N>
  class InstanceList : public InstanceList_API {
   public:
    static constexpr u32 kCapacity = N;
    InstanceList() { Clear(); }
    u32 u32_GetCount() const override { return mu32_Count; }
    SLib_instance* po_Get(u32 index) const override;
    T* po_At(u32 index) const { return index < mu32_Count ? mapo_Entries[index] : nullptr; }
    void Clear() {
      for (T*& entry : mapo_Entries) entry = nullptr;
      mu32_Count = 0;
    }
    T* mapo_Entries[N];
    u32 mu32_Count;
  };

  SLib();
  ~SLib() override;

  // ---- Interface.
  u32 b_Init(wnd::Window* window) override { return b_InitDevice(window); }
  void Shutdown() override { ShutdownDevice(); }
  SLib_instance* po_CreateInstance(SLib_file* file, u32 flags, SLib_pfn_EndCallback endCallback, void* callbackData,
                                   SLib_tt_PlayContext* context) override;
  void DestroyInstanceNow(SLib_instance* instance) override;
  void StopInstance(SLib_instance* instance, u32 fade) override;
  void ReleaseFile(SLib_file* file) override;
  void DestroyFileTable(SLib_tt_FileTable* table) override;
  void Command(u32 code, u32 value) override;
  void SetVolume(i32 level) override { SetDeviceVolume(level); }
  i32 i32_GetVolume() override { return mi32_MasterVolume; }
  u32 u32_GetStreamUsagePercent() override;

  // 0 when a device exists but cannot be set up (everything created is then
  // released); 1 when it works or when there is no device at all (silence).
  virtual u32 b_InitDevice(wnd::Window* window) = 0;
  virtual void ShutdownDevice();
  virtual void OneFrame(u32 state);
  virtual void SetSpeakerMode(u32 mode) { mu32_SpeakerMode = mode; }
  virtual u32 u32_GetSpeakerMode() { return mu32_SpeakerMode; }
  virtual void SetDeviceVolume(i32 level);
  virtual void ApplyMaxStream() = 0;
  virtual void SetXtraReroute(u32, u32) {}

  // ---- Entry points of the engine (the frame test's double records them).
  virtual void BeginFrame(u32 state);
  virtual void ReinitEngine();
  virtual void ReadProjectOptions();
  virtual void ApplyProjectOptions();
  // Memory budgets: 0 the sound memory budget, 1 the prefetcher's budget,
  // 2 the prefetcher's bytes in use, 3 the budget less the prefetcher's;
  // other types 0. SetMemorySize sets types 0 and 1 only.
  u32 u32_GetMemorySize(u32 type) const;
  void SetMemorySize(u32 type, u32 bytes);
  // Sample data of the registered sound files (the argument is unused): of
  // each file in registry order until mu32_AbortLoading is raised.
  virtual void LoadAllFileData(u32);
  // From the open load stream: a u32 count, then per file a u32 key and a
  // u32 byte count; a registered file of that key loads its data, and the
  // stream is advanced to the end of the recorded bytes. Stops early when
  // mu32_AbortLoading is raised or the stream runs out.
  virtual void LoadFileDataFromStream(u32);
  // The registered file of a key, or null.
  SLib_file* po_FindFile(u32 key) const;
  // Marks every registered file not yet marked (slot 7 of the file).
  virtual void MarkAllFilesLoaded();

  // ---- The file registry (sorted by key; slib_files.cpp).
  void AddFile(SLib_file* file);
  void RemoveFile(SLib_file* file);
  // Every instance of the three lists that plays the file (its own file or
  // a region of it): a child is detached from its parent, then each is
  // stopped (leaving the timer's service lists) and released, and forgets
  // the file. Main thread.
  void ReleaseInstancesOf(SLib_file* file);

  // ---- Instances and lists (slib_lists.cpp).
  void Push(SLib_instance* instance);
  void Remove(SLib_instance* instance);
  void QueueRelease(SLib_instance* instance);
  void StopAll();
  void OwnerDestroyed(OBJ* object);
  u32 b_IsInstanceValid(const SLib_instance* instance) const;
  void SortLists();
  void ReleaseQueued();
  InstanceList_API* po_ListFor(u16 kind);

  // ---- Pause groups and fades.
  void PauseInstances(u32 group, u32 filter);
  void ResumeInstances(u32 group, u32 filter);
  void BeginPauseFade(u32 level);
  void EndPauseFade(u32 level);
  void UpdatePauseFades();
  // The pause-fade volume that reaches an instance: fade volume[L] for each
  // level L whose mark it carries.
  i32 i32_GetPauseFadeVolume(const SLib_instance* instance) const;

  // ---- Voice service lists (slib_service.cpp); the timer thread walks them.
  void InitServiceLists();
  void ResizeStreamList();
  void DestroyServiceLists();
  void VoiceService();
  u32 b_AddToService(SLib_instance_S* instance, u32 kind);
  void RemoveFromService(SLib_instance_S* instance);
  // Takes the lock of the list the voice is in; returns that list's kind
  // (0: none, nothing locked), which the unlock takes back.
  u32 u32_LockService(SLib_instance_S* instance);
  void UnlockService(u32 kind);
  u32 u32_StreamListCount();
  u32 u32_RefillListCount();

  // Device-ready flag: 1 once the hardware voice pool exists.
  std::atomic<u32> mu32_DeviceReady{0};
  InstanceList<SLib_instance, 512> mo_Sounds;
  InstanceList<SLib_smx_instance, 64> mo_SceneMixes;
  InstanceList<SLib_mic_instance, 32> mo_Microphones;
  u32 mu32_PauseMask = 0;
  OBJ* mpo_ExemptOwner = nullptr;
  i32 mi32_MasterVolume = 0;
  std::vector<SLib_file*> mapo_Files;  // the file registry (sorted by key)
  SLib_file* mpo_VariablesFile = nullptr;
  SLib_VariableValues* mpo_Variables = nullptr;
  f32 mf32_FrameTime = 1.0f / 60.0f;
  f32 mf32_TimeStep = 1.0f / 60.0f;
  u32 mu32_State = 0;
  f32 mf32_Rolloff = 1.0f;
  f32 mf32_Doppler = 1.0f;
  f32 mf32_Surround = 1.0f;
  u32 mu32_ProjectOptions = 0;
  f32 mf32_MicAccumulationMax = 10.0f;
  u32 mu32_SpeakerMode = 1;
  // Raised by the engine when a load is cancelled: the file loaders stop.
  u32 mu32_AbortLoading = 0;
  u32 mu32_MaxStreamChanged = 0;
  u32 mu32_MaxStreams = 8;
  // Fade-in and fade-out curve of pause level 0, then of level 1 (seconds to
  // decibels; null for none). Released at shutdown.
  MTH_tt_Curve* mapt_FadeCurves[4] = {};
  f32 maf32_FadeTime[2] = {};
  i32 mai32_FadeVolume[2] = {};
  using OcclusionQuery = u32 (*)(SLib_instance* instance);
  using OcclusionControl = void (*)(u32 code, void* value);
  OcclusionQuery mpfn_OcclusionQuery = nullptr;
  OcclusionControl mpfn_OcclusionControl = nullptr;
  SLib_mix* mpo_Mix = nullptr;
  u32 mau32_XtraRoutes[SLib_kXtraRoutes] = {};
  SLib_aux_slot_S* mapo_AuxSlots[SLib_kAuxSlots] = {};
  u32 mu32_MemoryBudget = 0xA00000;
  // The category file's key (the instance-limit group table,
  // slib_file_groups.h) and the count of its set-ups.
  u32 mu32_CategoryKey = 0;
  u32 mu32_CategorySetups = 0;
  SLib_prefetch_S* mpo_Prefetcher = nullptr;

 protected:
  // Handle table, codec state, registry, prefetcher, hole file, scene mix,
  // aux slots, variable store. 1 on success.
  u32 b_CommonInit();
  void CommonShutdown();

 private:
  friend class SLib_instance;
  struct ServiceLists;
  struct ReleaseNode;
  void UpdateList(InstanceList_API* list, u32 filter);

  u32 mu32_FirstFrame = 1;
  u64 mu64_LastCounter = 0;
  ReleaseNode* mpt_ReleaseHead = nullptr;
  u32 mu32_ReleaseBlocked = 0;
  u32 mu32_Resort = 0;
  std::unique_ptr<ServiceLists> mpt_Service;
};

// InstanceList::po_Get is defined in slib_instance.h, where the instance
// classes are complete, and instantiated for the three lists in
// slib_lists.cpp.

// One hardware voice of the pool: the owning instance and its device objects
// (all null while the voice is free).
struct SLib_tt_HardwareVoice {
  SLib_instance* po_Instance = nullptr;
  audio::Buffer* po_Buffer = nullptr;
  audio::Buffer3D* po_Buffer3D = nullptr;
  audio::PropertySet* po_PropertySet = nullptr;
};

// The PC library over the sound device of platform/audio.
class SLib_S : public SLib {
 public:
  SLib_S();
  ~SLib_S() override;

  u32 b_InitDevice(wnd::Window* window) override;
  void ShutdownDevice() override;
  void SetSpeakerMode(u32 mode) override;
  void SetDeviceVolume(i32 level) override;
  void ApplyMaxStream() override;
  void SetXtraReroute(u32 output, u32 route) override;

  // The device to open and the timer clock to run on. Without a call the
  // device is what ZEM_SOUND_DEVICE selects (with the faults that
  // ZEM_SOUND_FAULT names: "cooperative-level", "caps" or "create") and the
  // clock is the system's threaded one. Set before b_InitDevice.
  void UseDevice(const audio::DeviceConfig& config);
  void UseTimerClock(audio::TimerClock* clock) { mpo_Clock = clock; }

  void StartTimer();
  void StopTimer();
  // One timer tick: the task at the index, then the index moves on.
  void TimerTick(u32 id);

  audio::Device* po_Device() const { return mpo_Device; }
  audio::Buffer* po_Primary() const { return mpo_Primary; }
  audio::Listener* po_Listener() const { return mpo_Listener; }
  SLib_eax_S* po_Eax() const { return mpo_Eax; }
  u32 u32_HardwareFlags() const { return mu32_HardwareFlags; }
  u32 u32_VoiceCreateFlags() const { return mu32_VoiceCreateFlags; }
  u32 u32_VoicePoolSize() const { return static_cast<u32>(mat_Voices.size()); }
  SLib_tt_HardwareVoice* pt_Voice(u32 index) { return index < mat_Voices.size() ? &mat_Voices[index] : nullptr; }
  const audio::DeviceCaps& t_Caps() const { return mt_Caps; }
  u32 u32_TimerId() const { return mu32_TimerId.load(std::memory_order_acquire); }
  u32 u32_TimerPeriod() const { return mu32_TimerPeriod; }
  u32 u32_TimerTaskIndex() const { return mu32_TaskIndex; }
  // "none", "null", "sdl", "wav", "manual" ("none" without a device).
  const char* pz_SinkName() const;

  using TimerTask = void (*)(SLib* library);

 private:
  void ReleaseDeviceObjects();

  audio::DeviceConfig mt_Config;
  u32 mb_ConfigSet = 0;
  audio::TimerClock* mpo_Clock = nullptr;
  SLib_eax_S* mpo_Eax = nullptr;
  audio::Device* mpo_Device = nullptr;
  audio::Buffer* mpo_Primary = nullptr;
  audio::Listener* mpo_Listener = nullptr;
  audio::DeviceCaps mt_Caps{};
  u32 mu32_HardwareFlags = 0;
  u32 mu32_VoiceCreateFlags = 0;
  std::vector<SLib_tt_HardwareVoice> mat_Voices;
  std::atomic<u32> mu32_TimerId{0};
  u32 mu32_TimerPeriod = 0;
  TimerTask mapfn_Tasks[SLib_kTimerTasks] = {};
  u32 mu32_TaskIndex = 0;
  u32 mu32_FirstCall = 1;
};

// The one sound library (never null unless a test clears it).
extern SLib* SLib_gpo_Main;

// Sound-occlusion tables and callbacks: created and destroyed with the engine.
void SNF_OcclusionCreate();
void SNF_OcclusionDestroy();
// Per-frame sound-area work.
void SNF_OneFrame();
// Installs the sound library's hooks: an object being destroyed is handed to
// SLib::OwnerDestroyed. Called by start-up.
void SNF_InstallHooks();
