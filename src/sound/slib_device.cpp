// The PC library: the sound device, its primary buffer, listener and
// hardware voice pool, the EAX back end, and the periodic timer that runs
// the five timer tasks.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/window/window.h"
#include "sound/slib_instance.h"
#include "sound/slib_parts.h"

namespace {

// The device of the one PC library, for the video player.
audio::Device* g_Device = nullptr;

// The pointer is taken by reference so that it is null after the call. Null input is accepted,
// which lets the cleanup paths run over voices that were made in part or not at all.
template <class T>
void ReleaseObject(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Mono 16-bit PCM, so a sample frame is 2 bytes and the byte rate is twice the sample rate: 44100
// Hz gives 88200 bytes per second.
audio::WaveFormat VoiceFormat(u32 rate) {
  return audio::WaveFormat{audio::kFormatPcm, 1, rate, rate * 2, 2, 16, 0};
}

// A voice's buffer (and with 3D its 3D buffer and property set). 0 when one
// of them cannot be made; what was made is then released.
u32 b_CreateVoice(audio::Device* device, u32 flags, u32 with3D, SLib_tt_HardwareVoice* voice) {
  const audio::WaveFormat format = VoiceFormat(44100);
  audio::BufferDesc desc;
  desc.flags = flags;
  desc.bufferBytes = 64;
  desc.format = &format;
  // The order matters: the 3D buffer comes from the buffer and the property set from the 3D
  // buffer. The short circuit stops at the first failure, so no call goes through a pointer that
  // was not filled.
  if (audio::Succeeded(device->CreateSoundBuffer(&desc, &voice->po_Buffer, nullptr)) &&
      (!with3D || (audio::Succeeded(voice->po_Buffer->Get3DBuffer(&voice->po_Buffer3D)) &&
                   audio::Succeeded(voice->po_Buffer3D->GetPropertySet(&voice->po_PropertySet)))))
    return 1;
  ReleaseObject(voice->po_PropertySet);
  ReleaseObject(voice->po_Buffer3D);
  ReleaseObject(voice->po_Buffer);
  return 0;
}

// Drops the three device objects in the reverse of their creation order. The instance pointer is
// only cleared, because the voice does not own it.
void ReleaseVoice(SLib_tt_HardwareVoice* voice) {
  ReleaseObject(voice->po_PropertySet);
  ReleaseObject(voice->po_Buffer3D);
  ReleaseObject(voice->po_Buffer);
  voice->po_Instance = nullptr;
}

// Faults that ZEM_SOUND_FAULT asks of the device.
void ApplyFaultFromEnvironment(audio::DeviceConfig* config) {
  const char* fault = std::getenv("ZEM_SOUND_FAULT");
  if (fault == nullptr || fault[0] == 0) return;
  if (std::strcmp(fault, "cooperative-level") == 0)
    config->faults.cooperativeLevelFails = true;
  else if (std::strcmp(fault, "caps") == 0)
    config->faults.capsFails = true;
  else if (std::strcmp(fault, "create") == 0)
    config->faults.createFails = true;
  else
    std::fprintf(stderr, "zem: ZEM_SOUND_FAULT=%s is not a sound device fault\n", fault);
}

void VoiceServiceTask(SLib* library) { library->VoiceService(); }

void PrefetchTask(SLib* library) { SLib_prefetch_TimerTask(library); }

}  // namespace

audio::Device* SLib_po_GetDirectSound() { return g_Device; }

SLib_S::SLib_S() { SLib_gpo_Main = this; }

// Clears the two globals if they still point at this library. It does not stop the timer or
// release the device, so ShutdownDevice has to run before destruction.
SLib_S::~SLib_S() {
  if (g_Device == mpo_Device) g_Device = nullptr;
  if (SLib_gpo_Main == this) SLib_gpo_Main = nullptr;
}

// Must be called before b_InitDevice to have an effect there. A configuration set here replaces
// the one from the environment, and ZEM_SOUND_FAULT is then not read.
void SLib_S::UseDevice(const audio::DeviceConfig& config) {
  mt_Config = config;
  mb_ConfigSet = 1;
}

const char* SLib_S::pz_SinkName() const {
  if (mpo_Device == nullptr) return "none";
  switch (mpo_Device->e_Kind()) {
    case audio::DeviceKind::Null:
      return "null";
    case audio::DeviceKind::Sdl:
      return "sdl";
    case audio::DeviceKind::Wav:
      return "wav";
    case audio::DeviceKind::Manual:
      return "manual";
    default:
      return "none";
  }
}

// Answers 1 in two cases: the device is ready with at least one voice, or no device could be
// created and the library runs silent. A device that exists but fails a later step is released
// again and gives 0.
u32 SLib_S::b_InitDevice(wnd::Window* window) {
  if (!b_CommonInit()) return 0;
  mu32_DeviceReady.store(0, std::memory_order_release);
  if (!mb_ConfigSet) {
    mt_Config = audio::ConfigFromEnvironment();
    ApplyFaultFromEnvironment(&mt_Config);
  }
  u32 failed = 0;
  // A failed creation leaves failed at 0. The null pointer alone marks the silent case, and both
  // set-up blocks below are skipped.
  if (audio::Failed(audio::CreateDevice(mt_Config, &mpo_Device))) mpo_Device = nullptr;
  if (mpo_Device != nullptr) {
    const u32 windowId = window != nullptr ? window->u32_Id() : 0;
    mt_Caps = audio::DeviceCaps{};
    failed = audio::Failed(mpo_Device->SetCooperativeLevel(windowId, audio::kLevelExclusive)) ||
             audio::Failed(mpo_Device->GetCaps(&mt_Caps));
  }
  if (mpo_Device != nullptr && !failed) {
    // Probe 3D hardware: a small mono buffer in hardware with 3D control.
    SLib_tt_HardwareVoice probe;
    mu32_HardwareFlags = 0;
    // One successful probe sets both flags, since the buffer asks for hardware placement and 3D
    // control together. The probe is released at once so that it does not take a voice from the
    // count further down.
    if (b_CreateVoice(mpo_Device, audio::kBufLocHardware | audio::kBufCtrl3D, 1, &probe))
      mu32_HardwareFlags |= SLib_kHw3D | SLib_kHwHardware;
    ReleaseVoice(&probe);
    mu32_VoiceCreateFlags = (mu32_HardwareFlags & SLib_kHw3D) ? 0xB0u : 0xE0u;

    // The primary buffer, 48000 Hz, in the channels and bits the device has.
    audio::BufferDesc primary;
    primary.flags = audio::kBufPrimary | audio::kBufCtrlVolume | ((mu32_HardwareFlags & SLib_kHw3D) ? audio::kBufCtrl3D : 0);
    const u16 channels = (mt_Caps.flags & audio::kCapsPrimaryStereo) ? 2 : 1;
    const u16 bits = (mt_Caps.flags & audio::kCapsPrimary16Bit) ? 16 : 8;
    // Bytes per sample frame: stereo at 16 bits gives 2 * 16 / 8 = 4 and 192000 bytes per second,
    // mono at 8 bits gives 1 and 48000.
    const u16 align = static_cast<u16>(channels * bits / 8);
    const audio::WaveFormat format{audio::kFormatPcm, channels, 48000, 48000u * align, align, bits, 0};
    failed = audio::Failed(mpo_Device->CreateSoundBuffer(&primary, &mpo_Primary, nullptr)) ||
             audio::Failed(mpo_Primary->SetFormat(&format)) ||
             audio::Failed(mpo_Primary->Play(0, 0, audio::kPlayLooping));
  }
  if (mpo_Device != nullptr && !failed) {
    // Losing the listener is not fatal. The 3D flag is cleared and initialisation goes on, with
    // voices probed without 3D buffers.
    if ((mu32_HardwareFlags & SLib_kHw3D) &&
        (audio::Failed(mpo_Primary->GetListener(&mpo_Listener)) ||
         audio::Failed(mpo_Listener->SetPosition(0.0f, 0.0f, 0.0f, audio::kApplyImmediate)))) {
      ReleaseObject(mpo_Listener);
      mu32_HardwareFlags &= ~SLib_kHw3D;
    }
    // Opened after the listener check because Open reads the hardware flags and closes itself when
    // the 3D flag is gone. It also keeps the pointer to the flags, so they must outlive it.
    mpo_Eax = new SLib_eax_S;
    mpo_Eax->Open(mpo_Device, &mu32_HardwareFlags, SLib_kAuxSlots);

    // Count the hardware voices: as many voice buffers as the device gives.
    const u32 flags = mu32_VoiceCreateFlags | ((mu32_HardwareFlags & SLib_kHwHardware) ? audio::kBufLocHardware : 0);
    // The probes are held together until the loop ends, so count is the number of voices that
    // exist at the same time. They are released before the real pool is used.
    std::vector<SLib_tt_HardwareVoice> probes(SLib_kVoiceProbeMax);
    u32 count = 0;
    while (count < SLib_kVoiceProbeMax && b_CreateVoice(mpo_Device, flags, mu32_HardwareFlags & SLib_kHw3D, &probes[count]))
      ++count;
    for (SLib_tt_HardwareVoice& voice : probes) ReleaseVoice(&voice);
    if (count > 0) {
      mat_Voices.assign(count, SLib_tt_HardwareVoice{});
      // Stored with release order after the pool is filled: a timer tick that reads 1 with acquire
      // order also sees the finished pool. With no voices it stays 0 and the call fails.
      mu32_DeviceReady.store(1, std::memory_order_release);
    }
  }
  g_Device = mpo_Device;
  // The lists have to exist before StartTimer, because ticks can arrive as soon as the event is
  // set.
  InitServiceLists();
  if (mpo_Device == nullptr || mu32_DeviceReady.load(std::memory_order_acquire)) {
    StartTimer();
    return 1;
  }
  ReleaseDeviceObjects();
  return 0;
}

// The back end goes first: its Close still writes to its property set and to mu32_HardwareFlags.
// The device goes last, after the objects made from it. Pointers are nulled, so a second call
// finds nothing to release.
void SLib_S::ReleaseDeviceObjects() {
  delete mpo_Eax;
  mpo_Eax = nullptr;
  for (SLib_tt_HardwareVoice& voice : mat_Voices) ReleaseVoice(&voice);
  mat_Voices.clear();
  ReleaseObject(mpo_Listener);
  ReleaseObject(mpo_Primary);
  if (g_Device == mpo_Device) g_Device = nullptr;
  ReleaseObject(mpo_Device);
  mu32_HardwareFlags = 0;
  mu32_DeviceReady.store(0, std::memory_order_release);
}

void SLib_S::ShutdownDevice() {
  // The timer stops first: its tasks use the prefetcher and the lists that
  // the common shutdown destroys.
  StopTimer();
  CommonShutdown();
  DestroyServiceLists();
  ReleaseDeviceObjects();
}

void SLib_S::StartTimer() {
  // A non-zero id means the timer is running, so a repeated call changes nothing.
  if (mu32_TimerId.load(std::memory_order_acquire) != 0) return;
  if (mpo_Clock == nullptr) mpo_Clock = &audio::SystemTimerClock();
  // Voice service fills three of the five entries, so it runs on three ticks out of five, while
  // the commit and the prefetch each run on every fifth tick.
  mapfn_Tasks[0] = VoiceServiceTask;
  mapfn_Tasks[1] = VoiceServiceTask;
  mapfn_Tasks[2] = VoiceServiceTask;
  mapfn_Tasks[3] = SLib_eax_S::CommitQueued;
  mapfn_Tasks[4] = PrefetchTask;
  mu32_TaskIndex = 0;
  mu32_FirstCall = 1;
  audio::TimerCaps caps{};
  mpo_Clock->GetDevCaps(&caps);
  mu32_TimerPeriod = audio::u32_TimerPeriod(caps, SLib_kTimerPeriodMs);
  mpo_Clock->BeginPeriod(mu32_TimerPeriod);
  // The callback ignores ticks until the id is stored: it checks the id.
  mu32_TimerId.store(mpo_Clock->u32_SetEvent(mu32_TimerPeriod, 0, SLib_TimerCallback, this, audio::kTimePeriodic),
                     std::memory_order_release);
}

void SLib_S::StopTimer() {
  // The exchange takes the id and leaves 0 in one step. Ticks that arrive before KillEvent fail
  // the id check, and a second call returns early.
  const u32 id = mu32_TimerId.exchange(0, std::memory_order_acq_rel);
  if (id == 0 || mpo_Clock == nullptr) return;
  mpo_Clock->KillEvent(id);  // joins the timer thread: no callback runs after it
  mpo_Clock->EndPeriod(mu32_TimerPeriod);
}

// Runs one task per tick. An ignored tick leaves the task index alone, so the rotation resumes
// where it stopped. Without a ready device no task runs.
void SLib_S::TimerTick(u32 id) {
  if (id == 0 || id != mu32_TimerId.load(std::memory_order_acquire) ||
      !mu32_DeviceReady.load(std::memory_order_acquire))
    return;
  if (mu32_FirstCall) {
    // Done on the first accepted tick after StartTimer, so the call is made from the timer
    // callback and not from the thread that started the timer.
    SLib_DecodeScratch_p_Get();
    mu32_FirstCall = 0;
  }
  mapfn_Tasks[mu32_TaskIndex](this);
  mu32_TaskIndex = (mu32_TaskIndex + 1) % SLib_kTimerTasks;
}

void SLib_TimerCallback(u32 id, u32, void* user, u64, u64) {
  if (user != nullptr) static_cast<SLib_S*>(user)->TimerTick(id);
}

// The full mode is kept only with an active back end at level 6 or higher. Otherwise it shrinks to
// 0 or 1 with the top bit ignored: 0x80000000 gives 0 and 0x80000003 gives 1.
void SLib_S::SetSpeakerMode(u32 mode) {
  if (mpo_Eax != nullptr && mpo_Eax->b_IsActive() && mpo_Eax->u32_Level() >= 6)
    mu32_SpeakerMode = mode;
  else
    mu32_SpeakerMode = (mode & 0x7FFFFFFFu) != 0 ? 1 : 0;
}

void SLib_S::SetDeviceVolume(i32 level) {
  SLib::SetDeviceVolume(level);
  // The base class sets the level first; a positive result is then cut to 0, so the device volume
  // can attenuate but not amplify.
  if (mi32_MasterVolume > 0) mi32_MasterVolume = 0;
}

void SLib_S::ApplyMaxStream() {
  ResizeStreamList();
  mu32_MaxStreamChanged = 0;
}

void SLib_S::SetXtraReroute(u32 output, u32 route) {
  // Routes above 7 are stored as 7, so 9 becomes 7. An output outside the table is ignored.
  if (output < SLib_kXtraRoutes) mau32_XtraRoutes[output] = route < 7 ? route : 7;
}
