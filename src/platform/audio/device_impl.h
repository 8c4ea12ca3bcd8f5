// Inside of the sound device: the device, buffer and wrapper records. Only
// the device's own sources include this header.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/audio_debug.h"
#include "platform/audio/eax5.h"
#include "platform/audio/mixer.h"
#include "platform/audio/sinks.h"

namespace audio::detail {

// Sample memory, shared by a buffer and its duplicates.
struct SampleMemory {
  explicit SampleMemory(u32 bytes) : data(bytes, 0) {}
  std::vector<u8> data;
};

class BufferImpl;

// What a voice's source properties of the effect extension set (eax5.h).
struct Eax5SourceState {
  i32 i32_Direct = 0;
  i32 i32_DirectHF = 0;
  i32 ai32_Speakers[kEax5Speakers] = {};
  Guid at_SendSlot[kEax5Sends] = {};
  i32 ai32_SendLevel[kEax5Sends] = {kVolumeMin, kVolumeMin, kVolumeMin, kVolumeMin};
  f32 f32_Filter = 0.0f;  // the low-pass state
};

// An effect slot of the extension: its effect and volume.
struct Eax5SlotState {
  Guid t_Effect{};
  i32 i32_Volume = 0;
};

class DeviceImpl final : public Device, public RenderSource {
 public:
  explicit DeviceImpl(const DeviceConfig& config, DeviceKind kind);
  ~DeviceImpl() override;

  bool b_StartSink();

  u32 AddRef() override { return ++mu32_Refs; }
  u32 Release() override;
  Result SetCooperativeLevel(u32 window, u32 level) override;
  Result GetCaps(DeviceCaps* caps) override;
  Result CreateSoundBuffer(const BufferDesc* desc, Buffer** buffer, void* outer) override;
  Result DuplicateSoundBuffer(Buffer* original, Buffer** duplicate) override;
  DeviceKind e_Kind() override { return me_Kind; }

  // RenderSource: one block, under the device lock.
  void Render(f32* out, u32 frames) override;
  u32 u32_Channels() const override { return mu32_Channels; }

  // Called by a buffer's last Release.
  void RemoveBuffer(BufferImpl* buffer);
  // Under the lock: take or give back one voice.
  bool b_TakeVoiceLocked();
  void GiveVoiceLocked();
  // Under the lock: counts one buffer creation against the injected fault.
  bool b_CreationAllowedLocked();

  const DeviceConfig m_Config;
  const DeviceKind me_Kind;
  const u32 mu32_Channels;  // of the output (u32_OutputChannels)
  std::mutex m_Mutex;
  std::unique_ptr<Sink> m_Sink;

  // Under m_Mutex.
  std::vector<BufferImpl*> m_Buffers;  // live secondary buffers
  u32 mu32_CooperativeLevel = 0;
  u32 mu32_Window = 0;
  u32 mu32_VoicesHeld = 0;
  u32 mu32_BuffersMade = 0;
  u32 mu32_NextObjectId = 1;
  i32 mi32_MasterVolume = 0;
  WaveFormat m_PrimaryFormat{};
  bool mb_PrimaryPlaying = false;
  Vector3 m_ListenerPosition{};
  Vector3 m_ListenerDeferred{};
  bool mb_ListenerDeferred = false;
  std::vector<PropertyWrite> m_PropertyLog;
  Eax5SlotState mat_EaxSlots[kEax5Slots];
  // Per block: one voice's signal and what reaches each slot.
  std::vector<f32> maf32_Voice;
  std::vector<f32> maf32_Bus[kEax5Slots];

  // Under the lock: a property write of the extension applied to what the
  // mixer hears (buffer: the one whose property set took it).
  void ApplyEax5Locked(BufferImpl* buffer, const Guid& set, u32 id, const u8* data, u32 bytes);

 private:
  // Under the lock: one playing 3D buffer through the extension's paths.
  bool b_MixEax5Locked(BufferImpl* buffer, VoiceMix& voice, f32* out, u32 frames);
  // The speaker levels' gains on the output's channels (x scale), the
  // speakers the output lacks dropped.
  void SpeakerGains(const Eax5SourceState& e, f32 scale, f32* gains) const;
  // Under the lock: a voice outside the extension's paths (a wider output
  // hears it on its front pair).
  bool b_MixPlainLocked(VoiceMix& voice, f32* out, u32 frames);
  std::atomic<u32> mu32_Refs{1};
};

// One range handed out by Lock: its private copy.
struct LockRecord {
  std::unique_ptr<u8[]> copy;
  u32 offset;
  u32 bytes1;
  u32 bytes2;
};

class BufferImpl final : public Buffer {
 public:
  BufferImpl(DeviceImpl* device, u32 objectId, u32 flags, bool hardware);
  ~BufferImpl() override;

  u32 AddRef() override { return ++mu32_Refs; }
  u32 Release() override;
  Result GetCaps(BufferCaps* caps) override;
  Result SetFormat(const WaveFormat* format) override;
  Result GetFormat(WaveFormat* format) override;
  Result Lock(u32 offset, u32 bytes, void** part1, u32* bytes1, void** part2, u32* bytes2, u32 flags) override;
  Result Unlock(void* part1, u32 bytes1, void* part2, u32 bytes2) override;
  Result Play(u32 reserved1, u32 priority, u32 flags) override;
  Result Stop() override;
  Result GetStatus(u32* status) override;
  Result GetCurrentPosition(u32* play, u32* write) override;
  Result SetCurrentPosition(u32 position) override;
  Result SetVolume(i32 level) override;
  Result GetVolume(i32* level) override;
  Result SetPan(i32 pan) override;
  Result GetPan(i32* pan) override;
  Result SetFrequency(u32 hertz) override;
  Result GetFrequency(u32* hertz) override;
  Result AcquireResources(u32 flags) override;
  Result Get3DBuffer(Buffer3D** buffer) override;
  Result GetListener(Listener** listener) override;

  bool b_IsPrimary() const { return (mu32_Flags & kBufPrimary) != 0; }
  u32 u32_Frequency() const { return mu32_Frequency != 0 ? mu32_Frequency : m_Format.samplesPerSec; }
  // Under the device lock.
  void GetCurrentPositionLocked(u32* play, u32* write) const;

  DeviceImpl* const mpo_Device;
  const u32 mu32_ObjectId;
  const u32 mu32_Flags;
  const bool mb_Hardware;

  // Set at creation (secondary buffers), then read-only.
  WaveFormat m_Format{};
  u32 mu32_Bytes = 0;
  u32 mu32_Frames = 0;
  std::shared_ptr<SampleMemory> m_Memory;

  // Under the device lock.
  bool mb_HoldsVoice = false;
  bool mb_Playing = false;
  bool mb_Looping = false;
  u64 mu64_Position = 0;  // source frame, 32.32
  u32 mu32_Cursor = 0;    // published play cursor, bytes
  i32 mi32_Volume = 0;
  i32 mi32_Pan = 0;
  u32 mu32_Frequency = 0;  // 0: the format's rate
  Vector3 m_Position{};
  Vector3 m_DeferredPosition{};
  bool mb_PositionDeferred = false;
  std::vector<LockRecord> m_Locks;
  Eax5SourceState m_Eax;

 private:
  std::atomic<u32> mu32_Refs{1};
};

}  // namespace audio::detail
