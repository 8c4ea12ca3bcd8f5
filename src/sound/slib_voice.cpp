// PC voices: hardware voices from the library's pool, the per-frame voice
// commit (gains folded into volume and pan), pausing, positions, the memory
// file kind with its virtual mode and region rings, the stream kind, ring
// refills on the timer thread, and the cut-off table.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/sys/random.h"
#include "sound/slib_eax.h"
#include "sound/slib_instance.h"
#include "sound/slib_set_instance.h"

namespace {

// Null when the library is not the PC one, for instance a test double; callers check for that
// before touching the device.
SLib_S* po_Pc(SLib* library) { return dynamic_cast<SLib_S*>(library); }

i32 i32_Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }
u32 u32_Clamp(u32 v, u32 lo, u32 hi) { return v < lo ? lo : v > hi ? hi : v; }

template <class T>
void ReleaseOne(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The objects go in the reverse of the order b_AttachVoice obtained them. Clearing po_Instance is
// what marks the pool entry free for the next search.
void FreeHardwareVoice(SLib_tt_HardwareVoice* voice) {
  ReleaseOne(voice->po_PropertySet);
  ReleaseOne(voice->po_Buffer3D);
  ReleaseOne(voice->po_Buffer);
  voice->po_Instance = nullptr;
}

// The seven gains folded into the two outputs of a plain stereo buffer.
void FoldGains(u32 mode, const i32* g, i32* left, i32* right) {
  // Mode 0 ignores the gains and gives both sides a fixed level. Modes 3 to 5 add the rear and
  // centre levels to the front ones, mode 5 the side levels as well; other modes use the front
  // pair alone.
  switch (mode) {
    case 0:
      *left = *right = -300;
      break;
    case 3:
    case 4:
    case 5:
      *left = g[SLib_kRearLeft] + g[SLib_kFrontLeft] + g[SLib_kFrontCentre];
      *right = g[SLib_kRearRight] + g[SLib_kFrontRight] + g[SLib_kFrontCentre];
      if (mode == 5) {
        *left += g[SLib_kSideLeft];
        *right += g[SLib_kSideRight];
      }
      break;
    default:
      *left = g[SLib_kFrontLeft];
      *right = g[SLib_kFrontRight];
      break;
  }
}

// The cut-off table: (hertz, level) pairs, both columns ascending.
constexpr struct {
  // Both searches below rely on this order. Hertz may repeat (422 and 493 stand twice), while the
  // levels rise strictly.
  u32 hertz;
  i32 level;
} kCutoff[] = {{70, -10000},  {117, -9000},  {164, -8000},  {211, -7000},  {282, -6000},  {399, -5000},
               {422, -4900},  {422, -4800},  {446, -4700},  {469, -4600},  {493, -4500},  {493, -4400},
               {516, -4300},  {540, -4200},  {563, -4100},  {587, -4000},  {610, -3900},  {633, -3800},
               {657, -3700},  {680, -3600},  {727, -3500},  {751, -3400},  {774, -3300},  {821, -3200},
               {845, -3100},  {891, -3000},  {938, -2900},  {985, -2800},  {1032, -2700}, {1079, -2600},
               {1126, -2500}, {1196, -2400}, {1267, -2300}, {1337, -2200}, {1408, -2100}, {1501, -2000},
               {1572, -1900}, {1689, -1800}, {1783, -1700}, {1924, -1600}, {2041, -1500}, {2182, -1400},
               {2370, -1300}, {2557, -1200}, {2745, -1100}, {2979, -1000}, {3284, -900},  {3589, -800},
               {3965, -700},  {4434, -600},  {5021, -500},  {5795, -400},  {6921, -300},  {8868, -200},
               {14029, -100}, {20000, 0}};
constexpr u32 kCutoffPairs = sizeof kCutoff / sizeof kCutoff[0];
static_assert(kCutoffPairs == 56);

}  // namespace

// ---- Cut-off table.

i32 SLib_i32_CutoffToLevel(u32 hertz) {
  // The two early returns keep the search inside the table. Example: 141 lies between 117 (-9000)
  // and 164 (-8000), t = 24 / 47, which gives -8489.
  if (hertz > 19999) return 0;
  if (hertz <= 70) return -10000;
  // The first pair at or above the cut-off (halving): an equal pair gives its
  // level, the first of two equal pairs included; else the pair before it and
  // this one are interpolated, which never spans zero width.
  u32 low = 0, high = kCutoffPairs - 1;
  // The wanted pair stays within low to high; mid is below high, so each pass shrinks the range
  // and the loop ends.
  while (low < high) {
    const u32 mid = (low + high) / 2;
    if (kCutoff[mid].hertz < hertz)
      low = mid + 1;
    else
      high = mid;
  }
  if (kCutoff[low].hertz == hertz) return kCutoff[low].level;
  // low is at least 1 here, because anything up to the first pair's 70 hertz has already returned.
  const auto& a = kCutoff[low - 1];
  const auto& b = kCutoff[low];
  const f64 t = static_cast<f64>(hertz - a.hertz) / static_cast<f64>(b.hertz - a.hertz);
  return static_cast<i32>(std::lround(a.level + (b.level - a.level) * t));
}

u32 SLib_u32_LevelToCutoff(i32 level) {
  // Level -10000 and below give 50, which lies under the table's first cut-off. Otherwise the
  // table is searched by level: -8500 falls halfway between 117 and 164 and rounds to 141. Because
  // of rounding and the repeated cut-offs, converting there and back need not return the same
  // level.
  if (level >= 0) return 20000;
  if (level < -9999) return 50;
  u32 low = 0, high = kCutoffPairs - 1;
  while (low < high) {
    const u32 mid = (low + high) / 2;
    if (kCutoff[mid].level < level)
      low = mid + 1;
    else
      high = mid;
  }
  if (kCutoff[low].level == level) return kCutoff[low].hertz;
  const auto& a = kCutoff[low - 1];
  const auto& b = kCutoff[low];
  const f64 t = static_cast<f64>(level - a.level) / static_cast<f64>(b.level - a.level);
  return static_cast<u32>(std::lround(a.hertz + (static_cast<f64>(b.hertz) - a.hertz) * t));
}

// ---- The factory.

SLib_instance* SLib_po_CreateVoiceInstance(SLib_file* file) {
  return file != nullptr ? SLib_instance_po_Create(file->mu16_Kind) : nullptr;
}

// ---- SLib_instance_S: voices.

SLib_instance_S::SLib_instance_S() = default;

// The timer thread may be refilling this instance, so it has to be out of service before the
// voices are released.
SLib_instance_S::~SLib_instance_S() {
  LeaveService();
  ReleaseVoices();
}

void SLib_instance_S::BeforeDestroy() {
  LeaveService();
  for (u32 c = 0; c < mat_Voices.size(); ++c)
    if (audio::Buffer* buffer = po_Buffer(c)) buffer->Stop();
}

// Without a stream state there is no ring to refill and nothing to wait for. Otherwise the
// instance leaves its list, then the loop waits until the timer thread clears u32_InService, so
// that a refill under way ends before the caller goes on.
void SLib_instance_S::LeaveService() {
  if (mpt_Stream == nullptr) return;
  if (mpo_Lib != nullptr) mpo_Lib->RemoveFromService(this);
  while (mpt_Stream->u32_InService.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

// Null for a channel out of range or without a hardware voice, as in virtual mode; callers test
// the result instead of tracking the mode.
audio::Buffer* SLib_instance_S::po_Buffer(u32 channel) const {
  if (channel >= mat_Voices.size() || mat_Voices[channel].pt_Voice == nullptr) return nullptr;
  return mat_Voices[channel].pt_Voice->po_Buffer;
}

// Byte position of channel 0, which stands for the other channels too. Without a buffer the
// virtual position takes its place.
u32 SLib_instance_S::u32_Cursor() const {
  if (mat_Voices.empty()) return 0;
  audio::Buffer* buffer = po_Buffer(0);
  if (buffer == nullptr) return mat_Voices[0].u32_VirtualPosition;
  u32 play = 0;
  buffer->GetCurrentPosition(&play, nullptr);
  return play;
}

// Takes over the buffer passed in: every failure path releases it. A null buffer asks for a
// duplicate of the file's own buffer for this channel. Returns 1 once the channel has its voice.
u32 SLib_instance_S::b_AttachVoice(u32 channel, audio::Buffer* buffer) {
  SLib_S* library = po_Pc(mpo_Lib);
  if (channel >= mat_Voices.size() || library == nullptr || library->po_Device() == nullptr) {
    ReleaseOne(buffer);
    return 0;
  }
  // The first pool entry without an owner is taken.
  SLib_tt_HardwareVoice* entry = nullptr;
  for (u32 i = 0; i < library->u32_VoicePoolSize() && entry == nullptr; ++i)
    if (library->pt_Voice(i)->po_Instance == nullptr) entry = library->pt_Voice(i);
  if (entry == nullptr) {
    // No stealing: the instance stops and the channel stays without a voice.
    ReleaseOne(buffer);
    Stop();
    return 0;
  }
  if (buffer == nullptr) {
    const SLib_file_S* file = dynamic_cast<const SLib_file_S*>(mpo_File);
    audio::Buffer* original = file != nullptr ? file->po_Buffer(channel) : nullptr;
    if (original == nullptr || audio::Failed(library->po_Device()->DuplicateSoundBuffer(original, &buffer))) return 0;
  }
  // The buffer goes into the entry before the 3D objects are fetched, so that FreeHardwareVoice
  // can release everything obtained so far if one step fails.
  entry->po_Buffer = buffer;
  if (library->u32_HardwareFlags() & SLib_kHw3D) {
    if (audio::Failed(buffer->Get3DBuffer(&entry->po_Buffer3D)) ||
        audio::Failed(entry->po_Buffer3D->GetPropertySet(&entry->po_PropertySet)) ||
        audio::Failed(entry->po_Buffer3D->SetPosition(0.0f, 0.0f, 0.0f, audio::kApplyImmediate))) {
      FreeHardwareVoice(entry);
      return 0;
    }
  }
  // The entry is claimed last, once nothing can fail any more; until then it still counts as free.
  entry->po_Instance = this;
  mat_Voices[channel].pt_Voice = entry;
  return 1;
}

// The entries belong to the library's pool and may go to another instance at once, so the channel
// must forget its pointer.
void SLib_instance_S::ReleaseVoices() {
  for (SLib_tt_ChannelVoice& voice : mat_Voices) {
    if (voice.pt_Voice != nullptr) FreeHardwareVoice(voice.pt_Voice);
    voice.pt_Voice = nullptr;
  }
}

void SLib_instance_S::StopAndReleaseVoices() {
  // Stop comes first: it leaves the service list and halts the buffers while they still exist.
  Stop();
  ReleaseVoices();
}

// ---- Cached settings.

void SLib_instance_S::CommitChannel(u32 channel, u32 mask) {
  SLib_tt_ChannelVoice& voice = mat_Voices[channel];
  audio::Buffer* buffer = po_Buffer(channel);
  // Without a buffer the dirty bits stay set, so settings changed in virtual mode reach the voice
  // that is attached later.
  if (buffer == nullptr) return;
  const u32 dirty = voice.u32_Dirty & mask;
  // Device failures during play are ignored.
  if (dirty & SLib_kDirtyVolume) buffer->SetVolume(i32_Clamp(voice.i32_Volume, -10000, 0));
  if (dirty & SLib_kDirtyPan) buffer->SetPan(i32_Clamp(voice.i32_Pan, -10000, 10000));
  if (dirty & SLib_kDirtyFrequency) buffer->SetFrequency(u32_Clamp(voice.u32_Frequency, 100, 200000));
  // The position is written only when it differs from where the buffer already stands.
  if (dirty & SLib_kDirtyPosition) {
    u32 now = 0;
    buffer->GetCurrentPosition(&now, nullptr);
    if (now != voice.u32_StartPosition) buffer->SetCurrentPosition(voice.u32_StartPosition);
  }
  // Clears just the bits that were sent; dirty settings outside the mask stay pending.
  voice.u32_Dirty &= ~dirty;
}

void SLib_instance_S::CommitAll() {
  for (u32 c = 0; c < mat_Voices.size(); ++c) CommitChannel(c, SLib_kDirtyAll);
}

// Stores the level, marks it dirty and sends it at once, so a channel without a voice still
// remembers it.
void SLib_instance_S::SetVolumeAll(i32 level) {
  for (u32 c = 0; c < mat_Voices.size(); ++c) {
    mat_Voices[c].i32_Volume = level;
    mat_Voices[c].u32_Dirty |= SLib_kDirtyVolume;
    CommitChannel(c, SLib_kDirtyVolume);
  }
}

void SLib_instance_S::SetPanAll(i32 level) {
  for (u32 c = 0; c < mat_Voices.size(); ++c) {
    mat_Voices[c].i32_Pan = level;
    mat_Voices[c].u32_Dirty |= SLib_kDirtyPan;
    CommitChannel(c, SLib_kDirtyPan);
  }
}

void SLib_instance_S::SetFrequencyAll(u32 hertz) {
  for (u32 c = 0; c < mat_Voices.size(); ++c) {
    // AccumulateFrame calls this each frame, so an unchanged frequency that was already sent is
    // skipped. A dirty one is sent again even when the number is the same.
    if (mat_Voices[c].u32_Frequency == hertz && !(mat_Voices[c].u32_Dirty & SLib_kDirtyFrequency)) continue;
    mat_Voices[c].u32_Frequency = hertz;
    mat_Voices[c].u32_Dirty |= SLib_kDirtyFrequency;
    CommitChannel(c, SLib_kDirtyFrequency);
  }
}

void SLib_instance_S::PlayChannels(u32 looping) {
  for (u32 c = 0; c < mat_Voices.size(); ++c)
    if (audio::Buffer* buffer = po_Buffer(c)) buffer->Play(0, 0, looping ? audio::kPlayLooping : 0);
}

// ---- Set-up.

u32 SLib_instance_S::b_Setup(SLib* library, SLib_file*) {
  // mu32_Channels must be known by now: it sets the number of channel records, and 0 makes the
  // set-up fail.
  mat_Voices.assign(mu32_Channels, SLib_tt_ChannelVoice{});
  for (SLib_tt_ChannelVoice& voice : mat_Voices) voice.i32_Volume = library != nullptr ? library->mi32_MasterVolume : 0;
  return mu32_Channels != 0;
}

// Makes one mono 16-bit looping buffer per channel, with a staging copy of the same size. 96000
// bytes at 48000 hertz hold one second. On failure the voices attached so far remain, and the
// caller has to release them.
u32 SLib_instance_S::b_CreateRings(u32 rate, u32 bytes) {
  SLib_S* library = po_Pc(mpo_Lib);
  if (library == nullptr || library->po_Device() == nullptr) return 0;
  const audio::WaveFormat format{audio::kFormatPcm, 1, rate, rate * 2, 2, 16, 0};
  audio::BufferDesc desc;
  desc.flags = library->u32_VoiceCreateFlags() | audio::kBufGetCurrentPosition2 |
               ((library->u32_HardwareFlags() & SLib_kHwHardware) ? audio::kBufLocHardware : 0);
  desc.bufferBytes = bytes;
  desc.format = &format;
  for (u32 c = 0; c < mat_Voices.size(); ++c) {
    audio::Buffer* buffer = nullptr;
    if (audio::Failed(library->po_Device()->CreateSoundBuffer(&desc, &buffer, nullptr)) || !b_AttachVoice(c, buffer))
      return 0;
    // The staging copy outlives the hardware buffer; SetVirtual uses it to fill a new ring when
    // the voice comes back.
    mat_Voices[c].au8_Staging.assign(bytes, 0);
  }
  mu32_RingBytes = bytes;
  return 1;
}

void SLib_instance_S::MakeStreamState(u32 count, u16 entries) {
  // One segment table per ring chunk: WriteChunk picks the table by write position / chunk size,
  // so count should match the number of chunks.
  if (mpt_Stream == nullptr) mpt_Stream = std::make_unique<SLib_tt_StreamState>();
  mpt_Stream->at_Segments.clear();
  mpt_Stream->at_Segments.resize(count);
  for (SLib_segment_table& table : mpt_Stream->at_Segments) table.b_Create(entries);
}

u32 SLib_buffer_S::b_Setup(SLib* library, SLib_file* file) {
  if (!SLib_instance_S::b_Setup(library, file)) return 0;
  for (u32 c = 0; c < mat_Voices.size(); ++c) {
    // All channels get a voice or none does: the first failure gives back those already attached.
    if (!b_AttachVoice(c, nullptr)) {
      StopAndReleaseVoices();
      return 0;
    }
  }
  const SLib_file_S* pcFile = dynamic_cast<const SLib_file_S*>(file);
  // For a memory file the ring size is simply the bytes of one channel, which bounds Seek and the
  // virtual position.
  mu32_RingBytes = pcFile != nullptr && mu32_Channels != 0 ? pcFile->u32_BufferBytes() / mu32_Channels : 0;
  SetVolumeAll(0);
  SetPanAll(0);
  SetFrequencyAll(mu32_Frequency);
  for (u32 c = 0; c < mat_Voices.size(); ++c) {
    // Marked dirty by hand so that the position is really sent and the duplicate starts from its
    // first sample.
    mat_Voices[c].u32_StartPosition = 0;
    mat_Voices[c].u32_Dirty |= SLib_kDirtyPosition;
    CommitChannel(c, SLib_kDirtyPosition);
  }
  return 1;
}

u32 SLib_stream_S::b_Setup(SLib* library, SLib_file* file) {
  if (!SLib_instance_S::b_Setup(library, file)) return 0;
  if (!b_CreateRings(mu32_Frequency, u32_GetRingBytes())) {
    StopAndReleaseVoices();
    return 0;
  }
  MakeStreamState(u32_GetChunkCount(), 26);
  // No data is read yet. The reset marks the ring as needing a fill, which StartVoices does on the
  // first play.
  ResetRead(1);
  return 1;
}

// Swaps the file's buffers for 48000 hertz rings fed from the region lists. The old voices go
// first, which frees their pool entries for the rings. On failure the instance is left stopped and
// without voices.
u32 SLib_buffer_S::b_EnterRegionMode() {
  Stop();
  ReleaseVoices();
  if (!b_CreateRings(48000, 96000)) {
    StopAndReleaseVoices();
    return 0;
  }
  mu32_RegionMode = 1;
  mu32_Regions = 1;
  MakeStreamState(8, 16);
  ResetRead(1);
  SetVolumeAll(0);
  SetPanAll(0);
  SetFrequencyAll(mu32_Frequency);
  // The rings are real voices at position 0, so any virtual state from before is dropped along
  // with the flag.
  for (SLib_tt_ChannelVoice& voice : mat_Voices) {
    voice.u32_StartPosition = 0;
    voice.u32_VirtualStatus = 0;
  }
  mu32_Flags &= ~SLib_kInstVirtual;
  return 1;
}

u32 SLib_buffer_S::b_SetRegions(u32 list, u32 count, const SLib_tt_Region* regions) {
  // There are two lists, 0 and 1. The index is checked before the switch to region mode, so a
  // wrong one changes nothing.
  if (list > 1) return 0;
  if (!mu32_RegionMode && !b_EnterRegionMode()) return 0;
  return SLib_instance::b_SetRegions(list, count, regions);
}

// ---- Service lock.

void SLib_instance_S::LockService() {
  // Remembers which list's lock was taken, because the instance can join or leave a list while
  // holding it and the unlock must name the same one. Calls nest: Seek holds the lock while
  // ResetRead and StartVoices take it again.
  const u32 kind = mpo_Lib != nullptr ? mpo_Lib->u32_LockService(this) : 0;
  if (mu32_HeldDepth < 4) mau32_Held[mu32_HeldDepth] = kind;
  ++mu32_HeldDepth;
}

void SLib_instance_S::UnlockService() {
  // An unlock without a matching lock does nothing.
  if (mu32_HeldDepth == 0) return;
  --mu32_HeldDepth;
  const u32 kind = mu32_HeldDepth < 4 ? mau32_Held[mu32_HeldDepth] : 0;
  if (mpo_Lib != nullptr) mpo_Lib->UnlockService(kind);
}

// ---- Play, stop, pause.

void SLib_instance_S::Play(u32 loop) {
  SLib_instance::Play(loop);
  // A random start lies within the first third of the sound: at most about 9.99 s of a 30 s file.
  // The seek comes before StartVoices so that playback begins there, and clearing the flag makes
  // it happen once.
  if (mu32_Flags & SLib_kInstRandomStart) {
    const SLib_wave_data* data = pt_GetSampleData();
    const f32 duration = data != nullptr && data->mu32_SamplesPerSecond != 0
                             ? static_cast<f32>(data->mu32_SampleCount) / static_cast<f32>(data->mu32_SamplesPerSecond)
                             : 0.0f;
    Seek(duration * 0.333f * static_cast<f32>(sys::i32_Rand()) / static_cast<f32>(sys::kRandMax));
    mu32_Flags &= ~SLib_kInstRandomStart;
  }
  StartVoices(loop);
}

void SLib_instance_S::StartVoices(u32 loop) {
  // Pending settings are sent before the buffers run, so the first audio already has the right
  // volume, pan and position.
  CommitAll();
  PlayChannels(loop);
}

void SLib_buffer_S::StartVoices(u32 loop) {
  // Without a voice, playing is just a status; AccumulateFrame then moves the position.
  if (mu32_Flags & SLib_kInstVirtual) {
    for (SLib_tt_ChannelVoice& voice : mat_Voices)
      voice.u32_VirtualStatus = SLib_kVirtualPlaying | (loop ? SLib_kVirtualLooping : 0);
    return;
  }
  if (mu32_RegionMode) {
    // The ring is filled before it joins the refill list, so the timer thread continues after
    // complete data.
    if (mu32_NeedsFill) Prefill();
    if (!b_AddToService(SLib_kServiceRefill)) return;  // a full list leaves it silent
    CommitAll();
    // The ring loops whatever the caller asked for; the end of the data is found through the end
    // mark.
    PlayChannels(1);
    return;
  }
  SLib_S* library = po_Pc(mpo_Lib);
  const u32 hardware = library != nullptr && (library->u32_HardwareFlags() & SLib_kHwHardware);
  for (u32 c = 0; c < mat_Voices.size(); ++c) {
    audio::Buffer* buffer = po_Buffer(c);
    if (buffer == nullptr) continue;
    // With hardware buffers the settings are sent only after the channel has got its resources; if
    // that fails they stay dirty.
    if (!hardware || audio::Succeeded(buffer->AcquireResources(audio::kAcquireLocHardware)))
      CommitChannel(c, SLib_kDirtyAll);
  }
  PlayChannels(loop);
}

void SLib_stream_S::StartVoices(u32 loop) {
  (void)loop;
  // The argument is not needed: the ring itself has to loop, and u32_ReadSingle decides from
  // mu32_Loop whether the data repeats.
  LockService();
  if (mu32_NeedsFill) Prefill();
  UnlockService();
  CommitAll();
  PlayChannels(1);  // the ring
  if (!b_AddToService(SLib_kServiceStream)) {
    // No place in the stream list: the sound does not play.
    for (u32 c = 0; c < mat_Voices.size(); ++c)
      if (audio::Buffer* buffer = po_Buffer(c)) buffer->Stop();
  }
}

void SLib_instance_S::Stop() {
  // Makes a second stop harmless, which matters because failure paths call Stop as well.
  if (mu32_PlayState == SLib_kPlayStopped) return;
  // Off the service list first, so that no timer tick takes the instance up while its ring is
  // stopped and reset.
  RemoveFromService();
  SLib_instance::Stop();
  for (u32 c = 0; c < mat_Voices.size(); ++c)
    if (audio::Buffer* buffer = po_Buffer(c)) buffer->Stop();
  // Puts the ring back to an empty state that needs a fill, so the next start reads fresh data.
  if (mpt_Stream != nullptr) ResetRead(1);
  for (SLib_tt_ChannelVoice& voice : mat_Voices) voice.u32_VirtualStatus = 0;
}

void SLib_stream_S::Stop() {
  // The start point must be cleared before the base stop, whose ResetRead takes the read position
  // from mu32_ReadStart. When already stopped it is left alone, so a Seek made before Play keeps
  // its effect.
  if (mu32_PlayState != SLib_kPlayStopped) {
    mu32_ReadStart = 0;
    mu32_StartSamples = 0;
    mu32_StartBytes = 0;
  }
  SLib_instance_S::Stop();
}

void SLib_instance_S::PauseVoices() {
  for (u32 c = 0; c < mat_Voices.size(); ++c) {
    SLib_tt_ChannelVoice& voice = mat_Voices[c];
    audio::Buffer* buffer = po_Buffer(c);
    if (buffer == nullptr) continue;
    buffer->Stop();
    i32 level = 0;
    u32 hertz = 0, position = 0;
    // A clean setting is read back from the device. A dirty one is newer than what the device
    // holds, so the cached value must not be overwritten; the same goes for the three below.
    if (!(voice.u32_Dirty & SLib_kDirtyVolume) && audio::Succeeded(buffer->GetVolume(&level))) voice.i32_Volume = level;
    if (!(voice.u32_Dirty & SLib_kDirtyFrequency) && audio::Succeeded(buffer->GetFrequency(&hertz)))
      voice.u32_Frequency = hertz;
    if (!(voice.u32_Dirty & SLib_kDirtyPan) && audio::Succeeded(buffer->GetPan(&level))) voice.i32_Pan = level;
    if (!(voice.u32_Dirty & SLib_kDirtyPosition) && audio::Succeeded(buffer->GetCurrentPosition(&position, nullptr)))
      voice.u32_StartPosition = position;
  }
  // A paused ring no longer moves, so it gives up its place on the service list. In virtual mode
  // just the playing bit goes; the looping bit is kept.
  RemoveFromService();
  if (mu32_Flags & SLib_kInstVirtual)
    for (SLib_tt_ChannelVoice& voice : mat_Voices) voice.u32_VirtualStatus &= ~SLib_kVirtualPlaying;
}

void SLib_instance_S::Release() {
  RemoveFromService();
  SLib_instance::Release();
}

u32 SLib_instance_S::b_IsPlaying() {
  // Channel 0 answers for the whole instance, from its virtual status or from the device.
  if (mat_Voices.empty()) return 0;
  if (mu32_Flags & SLib_kInstVirtual) return (mat_Voices[0].u32_VirtualStatus & SLib_kVirtualPlaying) != 0;
  audio::Buffer* buffer = po_Buffer(0);
  u32 status = 0;
  if (buffer == nullptr || audio::Failed(buffer->GetStatus(&status))) return 0;
  return (status & audio::kStatusPlaying) != 0;
}

u32 SLib_instance_S::u32_GetPlayState() {
  // 0 when silent, 1 while a ring's position is still 0, 3 otherwise. Asking also updates the
  // played count, through u32_GetPosition(1).
  if (!b_IsPlaying()) return 0;
  if (mpt_Stream == nullptr || u32_GetPosition(1) != 0) return 3;
  return 1;
}

SLib_wave_data* SLib_instance_S::pt_GetSampleData() {
  return mpo_File != nullptr ? mpo_File->pt_GetData() : nullptr;
}

// ---- Positions.

u32 SLib_instance_S::u32_GetPosition(u32 update) {
  // Samples are 16-bit mono per channel, so bytes / 2 is the sample index.
  if (mpt_Stream == nullptr) return u32_Cursor() / 2;
  LockService();
  u32 result = 0xFFFFFFFFu;
  if (update) {
    // Counts samples played since the last reset; it keeps growing when the data loops.
    AccountCursor();
    result = mpt_Stream->u32_Played;
  } else {
    // Maps the cursor back to a sample of the source file through the chunk's segment table. With
    // chunks of 8192 bytes, cursor 20000 is byte 3616 of chunk 2; an entry with key 1000 and
    // source position 500 gives 2616 / 2 + 500 = 1808. Without a matching entry the result stays
    // 0xFFFFFFFF.
    const u32 chunk = u32_GetChunkBytes();
    const u32 cursor = u32_Cursor();
    const u32 index = chunk != 0 ? cursor / chunk : 0;
    if (chunk != 0 && index < mpt_Stream->at_Segments.size()) {
      const u32 inChunk = cursor - index * chunk;
      if (const SLib_tt_Segment* entry = mpt_Stream->at_Segments[index].pt_Find(inChunk))
        result = (inChunk - entry->u16_Key) / 2 + entry->u32_SourcePosition;
    }
  }
  UnlockService();
  return result;
}

u32 SLib_stream_S::u32_GetPosition(u32 update) {
  if (!update) return SLib_instance_S::u32_GetPosition(0);
  // The base counter restarts at 0 on a seek, so the start sample is added back: 100 samples after
  // a seek to 2 s at 44100 hertz the position is 88300.
  const u32 counter = SLib_instance_S::u32_GetPosition(1);
  return counter < mu32_StartBytes ? mu32_StartSamples : counter + mu32_StartSamples - mu32_StartBytes;
}

void SLib_instance_S::AccountCursor() {
  SLib_tt_StreamState* state = mpt_Stream.get();
  if (state == nullptr || mu32_RingBytes == 0) return;
  const u32 cursor = u32_Cursor();
  // The modulo handles the wrap: from 90000 to 4000 in a ring of 96000 is 10000 bytes, or 5000
  // samples. A full lap between two calls would look like no movement, so this must run more than
  // once per lap.
  const u32 moved = (cursor + mu32_RingBytes - state->u32_LastCursor) % mu32_RingBytes;
  state->u32_LastCursor = cursor;
  state->u32_Played += moved / 2;
  // Once the data has ended, this counts down the bytes left to hear; AccumulateFrame stops the
  // instance when it drops below 0.
  if (state->u32_EndMark != 0) state->i32_LeftAfterEnd -= static_cast<i32>(moved);
}

void SLib_buffer_S::Seek(f32 seconds) {
  // In region mode the content comes from the region lists, so a time within the file has no
  // meaning.
  if (mu32_RegionMode) return;
  const SLib_wave_data* data = pt_GetSampleData();
  const u32 rate = data != nullptr ? data->mu32_SamplesPerSecond : mu32_Frequency;
  const f32 length = data != nullptr && rate != 0 ? static_cast<f32>(data->mu32_SampleCount) / static_cast<f32>(rate) : 0;
  const f32 x = seconds < 0.0f ? 0.0f : seconds > length ? length : seconds;
  // Whole samples first, then doubled, so the offset never splits a 16-bit sample: 0.5 s at 22050
  // hertz is sample 11025, byte 22050.
  u32 position = static_cast<u32>(x * static_cast<f32>(rate)) * 2;
  // A seek to the very end lands on the last sample, as a position equal to the size would lie
  // outside the buffer.
  const u32 last = mu32_RingBytes >= 2 ? mu32_RingBytes - 2 : 0;
  position = position > last ? last : position;
  for (u32 c = 0; c < mat_Voices.size(); ++c) {
    // Both positions are set, so the seek holds with a voice and in virtual mode; there the dirty
    // bit waits for the next voice.
    mat_Voices[c].u32_StartPosition = position;
    mat_Voices[c].u32_VirtualPosition = position;
    mat_Voices[c].u32_Dirty |= SLib_kDirtyPosition;
    CommitChannel(c, SLib_kDirtyPosition);
  }
}

void SLib_stream_S::Seek(f32 seconds) {
  const SLib_wave_data* data = pt_GetSampleData();
  const u32 rate = data != nullptr ? data->mu32_SamplesPerSecond : mu32_Frequency;
  const f32 length = data != nullptr && rate != 0 ? static_cast<f32>(data->mu32_SampleCount) / static_cast<f32>(rate) : 0;
  const f32 x = seconds < 0.0f ? 0.0f : seconds > length ? length : seconds;
  const u32 offset = static_cast<u32>(x * static_cast<f32>(rate)) * 2;
  // Asked before the buffers stop, because afterwards the answer would be no.
  const u32 wasPlaying = b_IsPlaying();
  // Held across the whole change, so a refill cannot run between the stop, the new read position
  // and the restart.
  LockService();
  for (u32 c = 0; c < mat_Voices.size(); ++c)
    if (audio::Buffer* buffer = po_Buffer(c)) buffer->Stop();
  // The read start is in bytes per channel and the start sample in samples. ResetRead copies the
  // first into the read position, so it has to be set before that call.
  mu32_ReadStart = offset;
  mu32_StartSamples = offset / 2;
  mu32_StartBytes = 0;
  ResetRead(1);
  if (wasPlaying) StartVoices(1);
  UnlockService();
}

// ---- Rings.

void SLib_instance_S::ResetRead(u32 flag) {
  SLib_tt_StreamState* state = mpt_Stream.get();
  if (state == nullptr) return;
  LockService();
  state->u32_LastCursor = 0;
  state->u32_WritePosition = 0;
  state->u32_Played = 0;
  state->u32_EndMark = 0;
  state->i32_LeftAfterEnd = 0;
  state->u32_ReadPosition = mu32_ReadStart;
  // The region cursor returns to the first entry of the list in use; which list that is stays
  // unchanged.
  mu32_ReadEntry = 0;
  mu32_ReadOffset = 0;
  for (SLib_segment_table& table : state->at_Segments) table.Reset();
  if (flag) {
    // Refill does nothing while this is set, so the emptied ring stays untouched until Prefill has
    // run.
    mu32_NeedsFill = 1;
    for (u32 c = 0; c < mat_Voices.size(); ++c) {
      std::fill(mat_Voices[c].au8_Staging.begin(), mat_Voices[c].au8_Staging.end(), 0);
      mat_Voices[c].u32_VirtualPosition = 0;
      if (audio::Buffer* buffer = po_Buffer(c)) buffer->SetCurrentPosition(0);
    }
  }
  UnlockService();
}

void SLib_instance_S::ResyncWrite() {
  SLib_tt_StreamState* state = mpt_Stream.get();
  const u32 chunk = u32_GetChunkBytes();
  if (state == nullptr || chunk == 0 || mu32_RingBytes == 0) return;
  LockService();
  // Writing resumes two chunks past the one being heard. With chunks of 12000 in a ring of 96000,
  // cursor 80000 is in chunk 6, so the write position becomes 96000, which wraps to 0.
  state->u32_WritePosition = ((u32_Cursor() / chunk + 2) * chunk) % mu32_RingBytes;
  UnlockService();
}

void SLib_instance_S::Prefill() {
  const u32 chunk = u32_GetChunkBytes();
  if (mpt_Stream == nullptr || chunk == 0) return;
  LockService();
  mpt_Stream->u32_WritePosition = 0;
  // Writes the ring once from its start. The play cursor stands at 0, so k * chunk is how far
  // chunk k lies ahead of it.
  for (u32 k = 0; k < u32_GetChunkCount(); ++k) WriteChunk(k * chunk);
  mu32_NeedsFill = 0;
  UnlockService();
}

void SLib_instance_S::Refill() {
  SLib_tt_StreamState* state = mpt_Stream.get();
  const u32 chunk = u32_GetChunkBytes();
  if (state == nullptr || chunk == 0 || mu32_RingBytes == 0 || mu32_NeedsFill) return;
  // Brings the last cursor up to date; the free space below is measured from it.
  AccountCursor();
  const u32 cursor = state->u32_LastCursor;
  const u32 write = state->u32_WritePosition;
  // Bytes already heard and free to overwrite. Cursor 30000 with write 12000 gives 18000; cursor
  // 5000 with write 90000 in a ring of 96000 gives 11000. Equal positions mean a full ring, not an
  // empty one.
  const u32 free = cursor >= write ? cursor - write : cursor + mu32_RingBytes - write;
  if (free < chunk) return;
  // One chunk per call. The argument is the data still waiting between cursor and write position:
  // 96000 - 18000 = 78000.
  WriteChunk(mu32_RingBytes - free);
}

void SLib_instance_S::WriteChunk(u32 ahead) {
  SLib_tt_StreamState* state = mpt_Stream.get();
  const u32 chunk = u32_GetChunkBytes();
  const u32 channels = static_cast<u32>(mat_Voices.size());
  const u32 write = state->u32_WritePosition;
  // Selects the segment table that describes this part of the ring for position queries.
  mu32_ChunkIndex = write / chunk;
  std::vector<u8> block(static_cast<size_t>(chunk) * channels);
  // Shows whether this very chunk reaches the end of the data. If so, the bytes left to hear are
  // the distance to the chunk plus the end's offset in it: 78000 ahead and an end at 3000 give
  // 81000.
  const u32 endedBefore = state->u32_EndMark;
  u32_FillChunk(block.data(), chunk, 0);
  if (endedBefore == 0 && state->u32_EndMark != 0)
    state->i32_LeftAfterEnd = static_cast<i32>(ahead + (state->u32_EndMark & ~SLib_kEndMarkBit));
  // A chunk may cross the ring's end: 12000 bytes at 90000 in a ring of 96000 split into 6000
  // there and 6000 at the start.
  const u32 first = std::min(chunk, mu32_RingBytes - write);
  for (u32 c = 0; c < channels; ++c) {
    std::vector<u8>& staging = mat_Voices[c].au8_Staging;
    if (staging.size() < mu32_RingBytes) continue;
    std::vector<u8> samples(chunk);
    SLib_ExtractChannel(samples.data(), block.data(), chunk, c, channels);
    // Staging is written before the buffer is looked up, so it stays current in virtual mode and
    // after a failed lock.
    std::memcpy(staging.data() + write, samples.data(), first);
    std::memcpy(staging.data(), samples.data() + first, chunk - first);
    audio::Buffer* buffer = po_Buffer(c);
    if (buffer == nullptr) continue;
    void* part1 = nullptr;
    void* part2 = nullptr;
    u32 bytes1 = 0, bytes2 = 0;
    if (audio::Failed(buffer->Lock(write, chunk, &part1, &bytes1, &part2, &bytes2, 0))) continue;
    std::memcpy(part1, staging.data() + write, bytes1);
    if (part2 != nullptr) std::memcpy(part2, staging.data(), bytes2);
    buffer->Unlock(part1, bytes1, part2, bytes2);
  }
  // Moves on even when a channel could not be written, which keeps the channels in step.
  state->u32_WritePosition = (write + chunk) % mu32_RingBytes;
}

// The end mark keeps, below its top bit, the offset in the chunk where the
// data ended; WriteChunk turns it into the bytes left to play.
u32 SLib_instance_S::u32_FillChunk(u8* dest, u32 bytes, u32 wait) {
  SLib_tt_StreamState* state = mpt_Stream.get();
  const u32 channels = static_cast<u32>(mat_Voices.size());
  // Silence first, so whatever the readers leave unwritten plays as nothing.
  std::memset(dest, 0, static_cast<size_t>(bytes) * channels);
  if (state == nullptr || channels == 0) return 0;
  // The chunk's old entries are cleared even after the end of the data; otherwise a position query
  // would find the source of earlier audio.
  if (mu32_ChunkIndex < state->at_Segments.size()) state->at_Segments[mu32_ChunkIndex].Reset();
  // After the end the ring is fed silence until the remaining bytes have been heard.
  if (state->u32_EndMark != 0) return 0;
  return mu32_RegionMode ? u32_ReadRegions(dest, bytes, wait) : u32_ReadSingle(dest, bytes, wait);
}

namespace {

// Bytes per channel of a file's samples.
u32 u32_FileBytes(SLib_file* file) {
  const SLib_wave_data* data = file != nullptr ? file->pt_GetData() : nullptr;
  return data != nullptr ? data->mu32_SampleCount * 2 : 0;
}

}  // namespace

u32 SLib_instance_S::u32_ReadSingle(u8* dest, u32 bytes, u32 wait) {
  SLib_tt_StreamState* state = mpt_Stream.get();
  SLib_segment_table* table =
      mu32_ChunkIndex < state->at_Segments.size() ? &state->at_Segments[mu32_ChunkIndex] : nullptr;
  const u32 channels = static_cast<u32>(mat_Voices.size());
  const u32 total = u32_FileBytes(mpo_File);
  u32 produced = 0;
  while (produced < bytes) {
    if (state->u32_ReadPosition >= total) {
      // Looping needs a file with samples: with an empty one the restart would repeat forever, so
      // it ends instead.
      if (mu32_Loop && total != 0) {
        state->u32_ReadPosition = 0;
        continue;
      }
      state->u32_EndMark = produced | SLib_kEndMarkBit;
      break;
    }
    // Takes what fits up to the end of the file, in whole samples. With 10000 bytes in total, a
    // looping read of 4096 from 8000 takes 2000, wraps and takes 2096 from 0, leaving two segment
    // entries with keys 0 and 2000.
    const u32 count = std::min(bytes - produced, total - state->u32_ReadPosition) & ~1u;
    if (count == 0) {
      state->u32_ReadPosition = total;
      continue;
    }
    // The key is 16 bits wide, so a chunk must not exceed 65536 bytes per channel.
    if (table != nullptr) table->Push(static_cast<u16>(produced), state->u32_ReadPosition / 2, mpo_File);
    const u32 got = mpo_File->u32_ReadFrames(dest + static_cast<size_t>(produced) * channels,
                                             state->u32_ReadPosition, count, 1, wait);
    // A waiting read is all or nothing: if it falls short, the whole chunk becomes silence. A read
    // that does not wait advances by the full count anyway, so a late piece costs sound but not
    // timing.
    if (wait && got < count) {
      std::memset(dest, 0, static_cast<size_t>(bytes) * channels);
      return 0;
    }
    state->u32_ReadPosition += count;
    produced += count;
  }
  return produced != 0;
}

u32 SLib_instance_S::u32_ReadRegions(u8* dest, u32 bytes, u32 wait) {
  SLib_tt_StreamState* state = mpt_Stream.get();
  SLib_segment_table* table =
      mu32_ChunkIndex < state->at_Segments.size() ? &state->at_Segments[mu32_ChunkIndex] : nullptr;
  const u32 channels = static_cast<u32>(mat_Voices.size());
  u32 produced = 0;
  u32 switches = 0;
  while (produced < bytes) {
    const std::vector<SLib_tt_Region>& list = maat_Regions[mu32_RegionList];
    if (mu32_ReadEntry >= list.size()) {
      // The other list follows; with none, the data ends here.
      const u32 other = 1 - mu32_RegionList;
      // Ends the loop when neither list yields data: the count is reset once a region gives bytes,
      // so three switches in a row mean that both were passed through in vain.
      if (maat_Regions[other].empty() || ++switches > 2) {
        state->u32_EndMark = produced | SLib_kEndMarkBit;
        break;
      }
      mu32_RegionList = other;
      mu32_ReadEntry = 0;
      mu32_ReadOffset = 0;
      continue;
    }
    const SLib_tt_Region& region = list[mu32_ReadEntry];
    // A region with a file and 0 bytes stands for the whole file. One without a file is silence of
    // the given length.
    const u32 length = region.po_File != nullptr && region.u32_Bytes == 0 ? u32_FileBytes(region.po_File) : region.u32_Bytes;
    // An entry that is used up or has no length gives 0 here, and the next entry is tried.
    const u32 count = std::min(bytes - produced, length > mu32_ReadOffset ? length - mu32_ReadOffset : 0) & ~1u;
    if (count == 0) {
      ++mu32_ReadEntry;
      mu32_ReadOffset = 0;
      continue;
    }
    switches = 0;
    if (table != nullptr) table->Push(static_cast<u16>(produced), mu32_ReadOffset / 2, region.po_File);
    const SLib_wave_data* data = region.po_File != nullptr ? region.po_File->pt_GetData() : nullptr;
    // A file of another channel count plays as silence.
    if (data != nullptr && data->mu16_Channels == channels) {
      const u32 got = region.po_File->u32_ReadFrames(dest + static_cast<size_t>(produced) * channels,
                                                     mu32_ReadOffset, count, 1, wait);
      if (wait && got < count) {
        std::memset(dest, 0, static_cast<size_t>(bytes) * channels);
        return 0;
      }
    }
    // The offset moves on even where nothing was read, so a silent region takes its full time.
    mu32_ReadOffset += count;
    produced += count;
  }
  return produced != 0;
}

// ---- The voice commit.

void SLib_instance_S::AccumulateFrame(SLib* library) {
  SLib_instance::AccumulateFrame(library);
  ComputeMix(library);
  SetFrequencyAll(u32_Clamp(u32_GetFrequency(), 100, 100000));
  const u32 mode = library->u32_GetSpeakerMode();
  const i32 v = mi32_FrameVolume + mi32_VolumeOffset;
  const u32 eax = SLib_b_EaxVoices(library);
  for (u32 c = 0; c < mat_Voices.size(); ++c) {
    // A channel's own record, if it has flags set, replaces the instance's gains, and its volume
    // too when the volume flag is set. With several matches the last one wins.
    const SLib_tt_Channel* record = nullptr;
    for (const SLib_tt_Channel& channel : mat_Channels)
      if (channel.u32_Id == c && channel.u32_Flags != 0) record = &channel;
    const i32* gains = record != nullptr ? record->ai32_Gains : mai32_Gains;
    const i32 volume = record != nullptr && (record->u32_Flags & SLib_kChanVolume) ? record->i32_Volume : v;
    // With EAX voices the gains go out through CommitEaxChannel, and the fold into volume and pan
    // is skipped.
    if (eax) {
      static const i32 kNoExtra[SLib_kExtraLevels] = {SLib_kSilence, SLib_kSilence, SLib_kSilence, SLib_kSilence,
                                                      SLib_kSilence};
      const i32* extra = record == nullptr ? mai32_Extra : (record->u32_Flags & SLib_kChanExtra) ? record->ai32_Extra : kNoExtra;
      CommitEaxChannel(library, c, gains, volume, extra, mai32_Sends);
      continue;
    }
    i32 left = 0, right = 0;
    FoldGains(mode, gains, &left, &right);
    SLib_tt_ChannelVoice& voice = mat_Voices[c];
    // The louder side sets the volume and the pan holds the difference. With left -200, right
    // -700, volume -100 and master 0 the level is -300 and the pan -500.
    const i32 level = i32_Clamp(volume + std::max(left, right) + library->mi32_MasterVolume, -10000, 0);
    const i32 pan = i32_Clamp(right - left, -10000, 10000);
    // Only a change marks the setting dirty, so a steady sound sends nothing to the device.
    if (voice.i32_Volume != level) voice.u32_Dirty |= SLib_kDirtyVolume;
    if (voice.i32_Pan != pan) voice.u32_Dirty |= SLib_kDirtyPan;
    voice.i32_Volume = level;
    voice.i32_Pan = pan;
    CommitChannel(c, SLib_kDirtyAll);
  }

  // Virtual mode: the position moves as the voice would.
  if (mu32_Flags & SLib_kInstVirtual) {
    LockService();
    for (SLib_tt_ChannelVoice& voice : mat_Voices) {
      if (!(voice.u32_VirtualStatus & SLib_kVirtualPlaying) || mu32_RingBytes < 2) continue;
      // Advances by rate x time step x 2 bytes: 44100 hertz for 1/60 s is 1470 bytes.
      voice.u32_VirtualPosition +=
          static_cast<u32>(std::lround(static_cast<f64>(voice.u32_Frequency) * library->mf32_TimeStep * 2.0));
      if (voice.u32_VirtualPosition >= mu32_RingBytes) {
        if (voice.u32_VirtualStatus & SLib_kVirtualLooping) {
          voice.u32_VirtualPosition %= mu32_RingBytes;
        } else {
          // A sound that does not loop ends here: its status is cleared, so b_IsPlaying turns 0,
          // and the position rests on the last sample.
          voice.u32_VirtualStatus = 0;
          voice.u32_VirtualPosition = mu32_RingBytes - 2;
        }
      }
    }
    UnlockService();
  }

  // Rings: played samples and the end of data.
  if (mpt_Stream != nullptr && !mu32_NeedsFill) {
    LockService();
    AccountCursor();
    // The end is judged under the lock, on numbers the timer thread also changes; Stop runs after
    // the lock is given back.
    const u32 ended = mpt_Stream->u32_EndMark != 0 && mpt_Stream->i32_LeftAfterEnd < 0;
    UnlockService();
    if (ended) Stop();
  }
}

// ---- Virtual mode (memory files).

void SLib_buffer_S::SetVirtual(u32 on) {
  if (on) {
    if (mu32_Flags & SLib_kInstVirtual) return;
    u32 status = 0;
    if (audio::Buffer* buffer = po_Buffer(0)) buffer->GetStatus(&status);
    // Status and position are taken from channel 0 before the voices go, since a released buffer
    // can no longer be asked.
    const u32 position = u32_Cursor();
    LockService();
    for (u32 c = 0; c < mat_Voices.size(); ++c) {
      if (audio::Buffer* buffer = po_Buffer(c)) buffer->Stop();
      CommitChannel(c, SLib_kDirtyAll);
      mat_Voices[c].u32_VirtualStatus = ((status & audio::kStatusPlaying) ? SLib_kVirtualPlaying : 0) |
                                        ((status & audio::kStatusLooping) ? SLib_kVirtualLooping : 0);
      mat_Voices[c].u32_VirtualPosition = position;
    }
    ReleaseVoices();
    // Set once the voices are gone; from here the virtual status and position stand in for the
    // device.
    mu32_Flags |= SLib_kInstVirtual;
    UnlockService();
    return;
  }
  if (!(mu32_Flags & SLib_kInstVirtual)) return;
  LockService();
  mu32_Flags &= ~SLib_kInstVirtual;
  u32 ok = 1;
  if (mu32_RegionMode) {
    SLib_S* library = po_Pc(mpo_Lib);
    std::vector<std::vector<u8>> staging;
    // b_CreateRings overwrites the staging copies with zeros, so they are saved here and then put
    // back, both into staging and into the new ring.
    for (SLib_tt_ChannelVoice& voice : mat_Voices) staging.push_back(voice.au8_Staging);
    ok = library != nullptr && b_CreateRings(48000, mu32_RingBytes);
    for (u32 c = 0; ok && c < mat_Voices.size(); ++c) {
      mat_Voices[c].au8_Staging = staging[c];
      audio::Buffer* buffer = po_Buffer(c);
      void* part1 = nullptr;
      void* part2 = nullptr;
      u32 bytes1 = 0, bytes2 = 0;
      // Locking the whole ring from offset 0 cannot wrap, so the first part holds everything.
      if (buffer != nullptr && audio::Succeeded(buffer->Lock(0, mu32_RingBytes, &part1, &bytes1, &part2, &bytes2, 0))) {
        std::memcpy(part1, staging[c].data(), bytes1);
        buffer->Unlock(part1, bytes1, part2, bytes2);
      }
    }
  } else {
    for (u32 c = 0; ok && c < mat_Voices.size(); ++c) ok = b_AttachVoice(c, nullptr);
  }
  // If any channel fails to get its voice, the instance is stopped and the voices it did get are
  // given back.
  if (!ok) {
    UnlockService();
    StopAndReleaseVoices();
    return;
  }
  const u32 status = mat_Voices.empty() ? 0 : mat_Voices[0].u32_VirtualStatus;
  for (u32 c = 0; c < mat_Voices.size(); ++c) {
    // The new voice starts where the virtual one had got to. Marking everything dirty sends it the
    // full set of settings, since a fresh buffer has none of them.
    mat_Voices[c].u32_StartPosition = mat_Voices[c].u32_VirtualPosition;
    mat_Voices[c].u32_Dirty = SLib_kDirtyAll;
    CommitChannel(c, SLib_kDirtyAll);
  }
  UnlockService();
  // Resumes only if the virtual sound was playing. A ring has to loop in any case; a memory file
  // loops if it did before.
  if (status & SLib_kVirtualPlaying) PlayChannels(mu32_RegionMode || (status & SLib_kVirtualLooping));
}
