// The sound device: creation, buffers, the 3D wrappers, property sets and
// the mixer's block loop.

#include <cstdio>
#include <cstring>

#include "platform/audio/device_impl.h"

namespace audio {

bool operator==(const Guid& a, const Guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

// Marks a slot as empty: sends to such a slot are dropped in b_MixEax5Locked, and Render skips the
// slot's bus.
bool b_IsNullGuid(const Guid& id) { return id == kEax5NullEffect; }

namespace detail {
namespace {

// Accepts PCM only when the derived fields agree with the basic ones. For 16-bit stereo,
// blockAlign must be 2 * 16 / 8 = 4 and avgBytesPerSec four times the rate. Later code divides by
// blockAlign and relies on these checks to keep it from being zero.
bool b_ValidPcm(const WaveFormat& f) {
  if (f.formatTag != kFormatPcm || (f.channels != 1 && f.channels != 2)) return false;
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
  if (f.samplesPerSec < kFrequencyMin || f.samplesPerSec > kFrequencyMax) return false;
  if (f.blockAlign != f.channels * f.bitsPerSample / 8) return false;
  return f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

WaveFormat DefaultPrimaryFormat() {
  return {kFormatPcm, 2, kMixRate, kMixRate * 4, 4, 16, 0};
}

// ---- 3D wrappers ----

// An object that holds a reference to its buffer for as long as it lives.
template <class Interface>
class BufferWrapper : public Interface {
 public:
  // The count starts at 1 for whoever asked for the wrapper, and the buffer gains one reference
  // that belongs to the wrapper itself, not to its callers.
  explicit BufferWrapper(BufferImpl* buffer) : mpo_Buffer(buffer) { buffer->AddRef(); }
  // This may be the buffer's last reference, in which case the buffer goes too, and possibly the
  // device behind it. Nothing may touch mpo_Buffer afterwards.
  ~BufferWrapper() override { mpo_Buffer->Release(); }
  u32 AddRef() override { return ++mu32_Refs; }
  u32 Release() override {
    // The result of the decrement is kept in a local because the object, and its counter with it,
    // may be gone by the return.
    const u32 left = --mu32_Refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  BufferImpl* const mpo_Buffer;

 private:
  std::atomic<u32> mu32_Refs{1};
};

// A 3D position set at once or kept until the settings are committed; under
// the device lock.
Result SetPositionLocked(Vector3* now, Vector3* deferred, bool* pending, const Vector3& position, u32 apply) {
  // An immediate position also cancels a pending one; otherwise the next commit would overwrite
  // the newer value with the older deferred one.
  if (apply == kApplyImmediate) {
    *now = position;
    *pending = false;
  } else {
    *deferred = position;
    *pending = true;
  }
  return Ok;
}

// Turns property writes into log entries and mixer state. It needs hasEax5 in the configuration;
// without it each query and write is answered with PropertyUnsupported.
class PropertySetImpl final : public BufferWrapper<PropertySet> {
 public:
  using BufferWrapper::BufferWrapper;

  Result QuerySupport(const Guid& set, u32 id, u32* support) override {
    if (support == nullptr) return InvalidParam;
    const DeviceFaults& faults = mpo_Buffer->mpo_Device->m_Config.faults;
    // The configured fault hits one property only: both the id and the set must match. The set
    // itself is not checked against the known ones, so an unknown set is reported as supported.
    if (!mpo_Buffer->mpo_Device->m_Config.hasEax5 || (id == faults.unsupportedId && set == faults.unsupportedSet)) {
      *support = 0;
      return PropertyUnsupported;
    }
    *support = kSupportGet | kSupportSet;
    return Ok;
  }

  // Logs the write, then hands it to ApplyEax5Locked. Ok means that the write was logged, not that
  // it changed the mix: an unknown id or an unexpected size is ignored there without an error.
  Result Set(const Guid& set, u32 id, const void* instanceData, u32 instanceBytes, const void* data,
             u32 bytes) override {
    if (instanceData != nullptr || instanceBytes != 0 || (data == nullptr && bytes != 0)) return InvalidParam;
    DeviceImpl* device = mpo_Buffer->mpo_Device;
    if (!device->m_Config.hasEax5) return PropertyUnsupported;
    PropertyWrite write{mpo_Buffer->mu32_ObjectId, set, id, {}};
    if (bytes != 0) {
      const u8* p = static_cast<const u8*>(data);
      // The log outlives this call, so it needs its own copy of the caller's bytes. Copying before
      // the lock is taken keeps the mixer from waiting for it.
      write.data.assign(p, p + bytes);
    }
    // One lock covers both the log and the state, so the log's order is the order in which writes
    // took effect.
    std::lock_guard<std::mutex> lock(device->m_Mutex);
    device->m_PropertyLog.push_back(std::move(write));
    device->ApplyEax5Locked(mpo_Buffer, set, id, static_cast<const u8*>(data), bytes);
    return Ok;
  }
};

// Holds no position of its own. The values live in the BufferImpl, so several wrappers of one
// buffer see the same position.
class Buffer3DImpl final : public BufferWrapper<Buffer3D> {
 public:
  using BufferWrapper::BufferWrapper;

  Result SetPosition(f32 x, f32 y, f32 z, u32 apply) override {
    if (apply != kApplyImmediate && apply != kApplyDeferred) return InvalidParam;
    std::lock_guard<std::mutex> lock(mpo_Buffer->mpo_Device->m_Mutex);
    return SetPositionLocked(&mpo_Buffer->m_Position, &mpo_Buffer->m_DeferredPosition,
                             &mpo_Buffer->mb_PositionDeferred, {x, y, z}, apply);
  }

  // Reports the position in force; a deferred one shows up only after CommitDeferredSettings.
  Result GetPosition(Vector3* position) override {
    if (position == nullptr) return InvalidParam;
    std::lock_guard<std::mutex> lock(mpo_Buffer->mpo_Device->m_Mutex);
    *position = mpo_Buffer->m_Position;
    return Ok;
  }

  Result GetPropertySet(PropertySet** set) override {
    if (set == nullptr) return InvalidParam;
    *set = nullptr;
    // This asks for has3D, not hasEax5, so a caller can get a property set whose queries and
    // writes all report PropertyUnsupported.
    if (!mpo_Buffer->mpo_Device->m_Config.has3D) return Unsupported;
    *set = new PropertySetImpl(mpo_Buffer);
    return Ok;
  }
};

// The listener of a primary buffer (the buffer it holds).
class ListenerImpl final : public BufferWrapper<Listener> {
 public:
  using BufferWrapper::BufferWrapper;

  // The listener's position belongs to the device, so the listeners of different primary buffers
  // share it.
  Result SetPosition(f32 x, f32 y, f32 z, u32 apply) override {
    if (apply != kApplyImmediate && apply != kApplyDeferred) return InvalidParam;
    DeviceImpl* device = mpo_Buffer->mpo_Device;
    std::lock_guard<std::mutex> lock(device->m_Mutex);
    return SetPositionLocked(&device->m_ListenerPosition, &device->m_ListenerDeferred, &device->mb_ListenerDeferred,
                             {x, y, z}, apply);
  }

  Result GetPosition(Vector3* position) override {
    if (position == nullptr) return InvalidParam;
    DeviceImpl* device = mpo_Buffer->mpo_Device;
    std::lock_guard<std::mutex> lock(device->m_Mutex);
    *position = device->m_ListenerPosition;
    return Ok;
  }

  // Applies the waiting listener position and those of all secondary buffers under one lock, so no
  // reader can see half of a commit. Buffers without a pending position keep the one they have.
  Result CommitDeferredSettings() override {
    DeviceImpl* device = mpo_Buffer->mpo_Device;
    std::lock_guard<std::mutex> lock(device->m_Mutex);
    if (device->mb_ListenerDeferred) device->m_ListenerPosition = device->m_ListenerDeferred;
    device->mb_ListenerDeferred = false;
    for (BufferImpl* buffer : device->m_Buffers) {
      if (buffer->mb_PositionDeferred) buffer->m_Position = buffer->m_DeferredPosition;
      buffer->mb_PositionDeferred = false;
    }
    return Ok;
  }
};

}  // namespace

// ---- DeviceImpl ----

DeviceImpl::DeviceImpl(const DeviceConfig& config, DeviceKind kind)
    : m_Config(config),
      me_Kind(kind),
      mu32_Channels(u32_OutputChannels(config)),
      m_PrimaryFormat(DefaultPrimaryFormat()) {}

// The sink pulls its blocks from this object through Render, so it is stopped before the buffers,
// buses and mutex that Render uses are destroyed.
DeviceImpl::~DeviceImpl() {
  if (m_Sink) m_Sink->Stop();
}

// Makes the sink for me_Kind and starts it with this device as its source. None and Auto have no
// sink here and fail, so CreateDevice has to settle them first.
bool DeviceImpl::b_StartSink() {
  switch (me_Kind) {
    case DeviceKind::Null: m_Sink = std::make_unique<NullSink>(); break;
    case DeviceKind::Wav: m_Sink = std::make_unique<WavFileSink>(m_Config.wavPath); break;
    case DeviceKind::Sdl: m_Sink = std::make_unique<SdlSink>(); break;
    case DeviceKind::Manual: m_Sink = std::make_unique<ManualSink>(); break;
    default: return false;
  }
  if (m_Sink->b_Start(this)) return true;
  // A sink that did not start is dropped, so the destructor and StopOutput find none to stop.
  m_Sink.reset();
  return false;
}

// Buffers hold references too, so the device outlives its creator's release until the last buffer
// is gone.
u32 DeviceImpl::Release() {
  const u32 left = --mu32_Refs;
  if (left == 0) delete this;
  return left;
}

Result DeviceImpl::SetCooperativeLevel(u32 window, u32 level) {
  if (level < kLevelNormal || level > kLevelWritePrimary) return InvalidParam;
  if (m_Config.faults.cooperativeLevelFails) return Fail;
  std::lock_guard<std::mutex> lock(m_Mutex);
  mu32_Window = window;
  // Kept for SetFormat, which refuses to change the primary format below kLevelPriority.
  mu32_CooperativeLevel = level;
  return Ok;
}

Result DeviceImpl::GetCaps(DeviceCaps* caps) {
  if (caps == nullptr) return InvalidParam;
  if (m_Config.faults.capsFails) return Fail;
  std::lock_guard<std::mutex> lock(m_Mutex);
  *caps = {};
  caps->flags = kCapsPrimaryMono | kCapsPrimary8Bit | kCapsContinuousRate | kCapsSecondaryMono |
                kCapsSecondaryStereo | kCapsSecondary8Bit | kCapsSecondary16Bit;
  if (m_Config.primaryStereo) caps->flags |= kCapsPrimaryStereo;
  if (m_Config.primary16Bit) caps->flags |= kCapsPrimary16Bit;
  caps->minSecondaryRate = kFrequencyMin;
  caps->maxSecondaryRate = kFrequencyMax;
  caps->primaryBuffers = 1;
  caps->maxHwMixingAllBuffers = m_Config.voiceLimit;
  // Cannot wrap below zero, because b_TakeVoiceLocked stops at the limit. With a limit of 32 and 5
  // voices held, 27 are free.
  caps->freeHwMixingAllBuffers = m_Config.voiceLimit - mu32_VoicesHeld;
  // 3D buffers draw on the same pool of voices, so both pairs of numbers match. Without 3D they
  // stay at the zeros set above.
  if (m_Config.has3D) {
    caps->maxHw3DAllBuffers = caps->maxHwMixingAllBuffers;
    caps->freeHw3DAllBuffers = caps->freeHwMixingAllBuffers;
  }
  return Ok;
}

// Reserves one of the voiceLimit voices; the caller holds m_Mutex and records success in the
// buffer's mb_HoldsVoice, so that RemoveBuffer can give it back exactly once.
bool DeviceImpl::b_TakeVoiceLocked() {
  if (mu32_VoicesHeld >= m_Config.voiceLimit) return false;
  ++mu32_VoicesHeld;
  return true;
}

void DeviceImpl::GiveVoiceLocked() { --mu32_VoicesHeld; }

// Counts creations against the configured failure point: with buffersBeforeFailure at 3, the
// fourth creation fails. Releasing a buffer does not lower the count, but a caller that fails
// after this call must take its own creation back.
bool DeviceImpl::b_CreationAllowedLocked() {
  if (mu32_BuffersMade >= m_Config.faults.buffersBeforeFailure) return false;
  ++mu32_BuffersMade;
  return true;
}

// Checks the description, then builds either a primary buffer, which stands for the device's
// output settings, or a secondary one with sample memory. The out pointer is cleared first, so a
// failed call leaves null there. Each buffer made takes a reference to the device, which
// BufferImpl::Release returns.
Result DeviceImpl::CreateSoundBuffer(const BufferDesc* desc, Buffer** buffer, void* outer) {
  if (buffer == nullptr) return InvalidParam;
  *buffer = nullptr;
  if (desc == nullptr || desc->size != kBufferDescSize || outer != nullptr || desc->reserved != 0) {
    return InvalidParam;
  }
  const u32 flags = desc->flags;
  // The three location flags exclude one another; giving none of them is allowed and makes a
  // software buffer that takes its voice at once.
  if ((flags & kBufLocHardware) != 0 && (flags & (kBufLocSoftware | kBufLocDefer)) != 0) return InvalidParam;
  if ((flags & kBufLocSoftware) != 0 && (flags & kBufLocDefer) != 0) return InvalidParam;
  // Pan and 3D are not allowed together, so a 3D buffer's pan stays at its initial value.
  if ((flags & kBufCtrl3D) != 0 && (flags & kBufCtrlPan) != 0) return InvalidParam;
  if ((flags & kBufLocHardware) != 0 && !m_Config.has3D) return Unsupported;
  const bool hardware = (flags & kBufLocHardware) != 0;

  if ((flags & kBufPrimary) != 0) {
    // A primary buffer has no samples or format of its own; its format is set later through
    // SetFormat.
    if (desc->bufferBytes != 0 || desc->format != nullptr ||
        (flags & (kBufCtrlFrequency | kBufCtrlPan | kBufLocDefer | kBufCtrlPositionNotify | kBufCtrlFx)) != 0) {
      return InvalidParam;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!b_CreationAllowedLocked()) return Fail;
    // The primary buffer takes no voice and is not put into m_Buffers, so Render does not mix it.
    // Its volume and format act on the device instead.
    AddRef();
    *buffer = new BufferImpl(this, mu32_NextObjectId++, flags, m_Config.has3D);
    return Ok;
  }

  if (desc->format == nullptr) return InvalidParam;
  const WaveFormat& format = *desc->format;
  if (!b_ValidPcm(format)) return BadFormat;
  // The size must be a whole number of frames. At a blockAlign of 4, 1002 bytes would leave half a
  // frame and are refused.
  if (desc->bufferBytes < kBufferBytesMin || desc->bufferBytes > kBufferBytesMax ||
      desc->bufferBytes % format.blockAlign != 0) {
    return InvalidParam;
  }
  // The effect path in b_MixEax5Locked reads a single channel, so 3D sources have to be mono.
  if ((flags & kBufCtrl3D) != 0 && format.channels != 1) return InvalidParam;

  // The memory is allocated before the lock is taken, so that a large buffer does not hold up
  // Render.
  auto memory = std::make_shared<SampleMemory>(desc->bufferBytes);
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (!b_CreationAllowedLocked()) return Fail;
  // A deferred buffer gets its voice at the first Play or AcquireResources, so it can be created
  // even when all voices are taken.
  const bool deferred = (flags & kBufLocDefer) != 0;
  if (!deferred && !b_TakeVoiceLocked()) {
    // Undoes the count from b_CreationAllowedLocked, since no buffer came of it.
    --mu32_BuffersMade;
    return Allocated;
  }
  AddRef();
  auto* impl = new BufferImpl(this, mu32_NextObjectId++, flags, hardware);
  impl->m_Format = format;
  impl->mu32_Bytes = desc->bufferBytes;
  impl->mu32_Frames = desc->bufferBytes / format.blockAlign;
  impl->m_Memory = std::move(memory);
  impl->mb_HoldsVoice = !deferred;
  // From here on Render can see the buffer, which is why its format, size and memory are filled in
  // first.
  m_Buffers.push_back(impl);
  *buffer = impl;
  return Ok;
}

// Makes a second buffer over the same sample memory, so data unlocked through one is heard through
// both. Volume, pan and frequency are copied; the play position, the 3D position and the effect
// state start fresh. The duplicate takes a voice and a device reference of its own.
Result DeviceImpl::DuplicateSoundBuffer(Buffer* original, Buffer** duplicate) {
  if (duplicate == nullptr) return InvalidParam;
  *duplicate = nullptr;
  if (original == nullptr) return InvalidParam;
  // The cast assumes a buffer made by this library; the next check only catches one that belongs
  // to another device.
  auto* source = static_cast<BufferImpl*>(original);
  if (source->mpo_Device != this) return InvalidParam;
  if (source->b_IsPrimary()) return InvalidCall;
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (!b_CreationAllowedLocked()) return Fail;
  const bool deferred = (source->mu32_Flags & kBufLocDefer) != 0;
  if (!deferred && !b_TakeVoiceLocked()) {
    --mu32_BuffersMade;
    return Allocated;
  }
  AddRef();
  auto* impl = new BufferImpl(this, mu32_NextObjectId++, source->mu32_Flags, source->mb_Hardware);
  impl->m_Format = source->m_Format;
  impl->mu32_Bytes = source->mu32_Bytes;
  impl->mu32_Frames = source->mu32_Frames;
  impl->m_Memory = source->m_Memory;
  impl->mb_HoldsVoice = !deferred;
  impl->mi32_Volume = source->mi32_Volume;
  impl->mi32_Pan = source->mi32_Pan;
  impl->mu32_Frequency = source->mu32_Frequency;
  m_Buffers.push_back(impl);
  *duplicate = impl;
  return Ok;
}

// Called by the buffer's last Release before the delete. As Render walks m_Buffers under the same
// mutex, the mixer cannot reach the buffer once this returns.
void DeviceImpl::RemoveBuffer(BufferImpl* buffer) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (auto it = m_Buffers.begin(); it != m_Buffers.end(); ++it) {
    if (*it == buffer) {
      m_Buffers.erase(it);
      // The erase invalidates the iterator, so the loop must end here.
      break;
    }
  }
  if (buffer->mb_HoldsVoice) {
    GiveVoiceLocked();
    buffer->mb_HoldsVoice = false;
  }
}

// ---- The effect extension's paths (eax5.h) ----

namespace {

// Copies the bytes because the payload may lie at an address not aligned for an i32. There is no
// bounds check: callers compare the payload size first.
i32 i32_Word(const u8* data, u32 offset) {
  i32 v;
  std::memcpy(&v, data + offset, 4);
  return v;
}

Guid t_GuidAt(const u8* data, u32 offset) {
  Guid g;
  std::memcpy(&g, data + offset, sizeof g);
  return g;
}

f32 f32_Max(f32 a, f32 b) { return a > b ? a : b; }

// The output channel of each speaker (kEax5Speaker... order) in the layouts
// of speaker modes 2-5 (DeviceConfig::speakerMode); -1: the layout has none.
constexpr i8 kSpeakerChannel[4][kEax5Speakers] = {
    {0, 1, -1, -1, -1, -1, -1, 2},  // front pair, low frequency
    {0, 1, -1, 2, 3, -1, -1, -1},   // front and rear pairs
    {0, 1, 2, 4, 5, -1, -1, 3},     // front three, rear pair, low frequency
    {0, 1, 2, 4, 5, 6, 7, 3},       // as above, then the side pair
};

// The layout of a multi-channel output, null for stereo.
const i8* pi8_SpeakerChannels(const DeviceConfig& config, u32 channels) {
  // Modes 2 to 5 map to rows 0 to 3, so mode 4, with its 6 channels, uses row 2.
  if (channels == kMixChannels || config.speakerMode < 2 || config.speakerMode > 5) return nullptr;
  return kSpeakerChannel[config.speakerMode - 2];
}

}  // namespace

// Fills one gain for each output channel. Speakers the layout lacks are dropped, not folded into
// others: in mode 3, speaker 3 goes to channel 2, while speaker 2 has no channel and falls silent.
void DeviceImpl::SpeakerGains(const Eax5SourceState& e, f32 scale, f32* gains) const {
  for (u32 c = 0; c < mu32_Channels; ++c) gains[c] = 0.0f;
  const i8* layout = pi8_SpeakerChannels(m_Config, mu32_Channels);
  if (layout == nullptr) return;
  for (u32 k = 0; k < kEax5Speakers; ++k)
    if (layout[k] >= 0) gains[layout[k]] = scale * f32_LevelToGain(e.ai32_Speakers[k]);
}

// Adds a voice without effects to out and returns false once it has ended. The caller holds
// m_Mutex, which also guards the scratch buffer maf32_Voice that all voices share.
bool DeviceImpl::b_MixPlainLocked(VoiceMix& voice, f32* out, u32 frames) {
  if (mu32_Channels == kMixChannels) return b_MixVoice(voice, out, frames);
  // A wider output hears the voice on its front pair.
  maf32_Voice.assign(static_cast<size_t>(frames) * kMixChannels, 0.0f);
  const bool playing = b_MixVoice(voice, maf32_Voice.data(), frames);
  for (u32 n = 0; n < frames; ++n) {
    // Only the first two channels of each frame are touched: with 6 channels, frame 10 starts at
    // sample 60 and the voice goes to 60 and 61.
    out[n * mu32_Channels] += maf32_Voice[2 * n];
    out[n * mu32_Channels + 1] += maf32_Voice[2 * n + 1];
  }
  return playing;
}

// Updates the state the mixer reads, either a source's m_Eax or one of the device's slots; the
// caller holds m_Mutex. Each property is taken only at its exact size, which keeps the reads below
// inside the payload. Anything else is ignored.
void DeviceImpl::ApplyEax5Locked(BufferImpl* buffer, const Guid& set, u32 id, const u8* data, u32 bytes) {
  if (data == nullptr) return;
  if (set == kEax5Source) {
    Eax5SourceState& e = buffer->m_Eax;
    switch (id) {
      case kEax5SourceAll:
        // Of the whole block only the first two words, the direct level and its high-frequency
        // level, are used.
        if (bytes == 76) {
          e.i32_Direct = i32_Word(data, 0);
          e.i32_DirectHF = i32_Word(data, 4);
        }
        break;
      case kEax5SourceDirect:
        if (bytes == 4) e.i32_Direct = i32_Word(data, 0);
        break;
      case kEax5SourceDirectHF:
        if (bytes == 4) e.i32_DirectHF = i32_Word(data, 0);
        break;
      case kEax5SourceSpeakerLevels:
        // The payload is a row of pairs, a speaker number and its level, 8 bytes each. Pair 2 has
        // its speaker at byte 16 and its level at byte 20.
        if (bytes == 8 * kEax5Speakers) {
          for (u32 k = 0; k < kEax5Speakers; ++k) {
            // The cast turns a negative number into a very large one, so the single comparison
            // below rejects both ends.
            const u32 speaker = static_cast<u32>(i32_Word(data, 8 * k));
            if (speaker < kEax5Speakers) e.ai32_Speakers[speaker] = i32_Word(data, 8 * k + 4);
          }
        }
        break;
      case kEax5SourceActiveSlots:
        if (bytes == sizeof(Guid) * kEax5Sends)
          for (u32 i = 0; i < kEax5Sends; ++i) e.at_SendSlot[i] = t_GuidAt(data, 16 * i);
        break;
      case kEax5SourceSend:
      case kEax5SourceSendAll:
        // Both forms begin with the slot's 16-byte id, followed by the level. The longer form's
        // remaining bytes are not used.
        if (bytes == (id == kEax5SourceSend ? 24u : 48u)) {
          const Guid slot = t_GuidAt(data, 0);
          // The level goes to the sends already aimed at this slot. If none is, the write is lost,
          // so kEax5SourceActiveSlots has to come first.
          for (u32 i = 0; i < kEax5Sends; ++i)
            if (e.at_SendSlot[i] == slot) e.ai32_SendLevel[i] = i32_Word(data, 16);
        }
        break;
      default: break;
    }
    return;
  }
  for (u32 s = 0; s < kEax5Slots; ++s) {
    if (!(set == kEax5Slot[s])) continue;
    Eax5SlotState& slot = mat_EaxSlots[s];
    // The full slot block starts with the effect's id in bytes 0 to 15 and has the volume at byte
    // 16; the rest is not used.
    if (id == kEax5SlotAll && bytes == 36) {
      slot.t_Effect = t_GuidAt(data, 0);
      slot.i32_Volume = i32_Word(data, 16);
    } else if (id == kEax5SlotLoadEffect && bytes == 16) {
      slot.t_Effect = t_GuidAt(data, 0);
    } else if (id == kEax5SlotVolume && bytes == 4) {
      slot.i32_Volume = i32_Word(data, 0);
    }
  }
}

// Mixes a mono 3D voice along two paths: the direct one, with optional low-pass filter, into out,
// and the sends into the slots' buses, which Render adds to the output afterwards. Returns false
// once the voice has ended. The caller holds m_Mutex and has cleared the buses for this block.
bool DeviceImpl::b_MixEax5Locked(BufferImpl* buffer, VoiceMix& voice, f32* out, u32 frames) {
  Eax5SourceState& e = buffer->m_Eax;
  const f32 direct = f32_LevelToGain(e.i32_Direct);
  // The sends that reach a slot holding an effect.
  i32 sendSlot[kEax5Sends];
  f32 sendGain[kEax5Sends];
  bool anySend = false;
  for (u32 i = 0; i < kEax5Sends; ++i) {
    sendSlot[i] = -1;
    sendGain[i] = 0.0f;
    // A send at the lowest level is treated as off, and so is one whose slot holds no effect.
    // Leaving them out here allows the shortcut below for plain stereo voices.
    if (e.ai32_SendLevel[i] <= kVolumeMin) continue;
    for (u32 s = 0; s < kEax5Slots; ++s) {
      if (e.at_SendSlot[i] == kEax5Slot[s] && !b_IsNullGuid(mat_EaxSlots[s].t_Effect)) {
        sendSlot[i] = static_cast<i32>(s);
        sendGain[i] = f32_LevelToGain(e.ai32_SendLevel[i]);
        anySend = true;
      }
    }
  }
  // A level of 0 or more leaves the direct path unfiltered.
  const bool filtered = e.i32_DirectHF < 0;
  const u32 channels = mu32_Channels;
  // One gain for the mono signal, the mean of both sides: 0.4 and 0.6 give 0.5. It must be read
  // before the voice's gains are set to 1 further down.
  const f32 sendBase = 0.5f * (voice.gainLeft + voice.gainRight);
  f32 gains[kMixChannelsMax];
  if (channels == kMixChannels) {
    // Stereo: the speakers folded into the two sides.
    const auto gain = [&e](u32 speaker) { return f32_LevelToGain(e.ai32_Speakers[speaker]); };
    // The centre goes to both sides at about 0.707, the square root of one half, which keeps its
    // total power.
    const f32 centre = 0.70710678f * gain(kEax5SpeakerCentre);
    // The loudest speaker of the side counts, not the sum, so a source sent to several speakers
    // does not get louder. Front 1.0, rear 0.5 and centre 0.707 give 1.0. The low-frequency
    // speaker has no part in stereo.
    const f32 left = f32_Max(f32_Max(gain(kEax5SpeakerFrontLeft), gain(kEax5SpeakerRearLeft)),
                             f32_Max(gain(kEax5SpeakerSideLeft), centre));
    const f32 right = f32_Max(f32_Max(gain(kEax5SpeakerFrontRight), gain(kEax5SpeakerRearRight)),
                              f32_Max(gain(kEax5SpeakerSideRight), centre));
    // With no filter and no sends there is nothing to do for each sample, so the voice is mixed
    // straight into out with its gains scaled.
    if (!filtered && !anySend) {
      voice.gainLeft *= direct * left;
      voice.gainRight *= direct * right;
      return b_MixVoice(voice, out, frames);
    }
    gains[0] = voice.gainLeft * direct * left;
    gains[1] = voice.gainRight * direct * right;
  } else {
    // Each speaker on its own channel, at the buffer's own gain.
    SpeakerGains(e, sendBase * direct, gains);
  }
  maf32_Voice.assign(static_cast<size_t>(frames) * kMixChannels, 0.0f);
  // The voice is rendered at full gain so that the direct path and the sends can each apply their
  // own gain to the same samples.
  voice.gainLeft = voice.gainRight = 1.0f;
  const bool playing = b_MixVoice(voice, maf32_Voice.data(), frames);
  // The gain of the high-frequency level serves as the filter's coefficient: the lower the level,
  // the duller the sound.
  const f32 c = f32_LevelToGain(e.i32_DirectHF);
  f32 y = e.f32_Filter;
  for (u32 n = 0; n < frames; ++n) {
    // The source is mono and both gains are 1, so the left sample is enough.
    const f32 x = maf32_Voice[2 * n];
    f32 d = x;
    if (filtered) {
      // One-pole low-pass filter: y moves towards x by the share c. With c = 0.5 and y at 0, a
      // steady input of 1 gives 0.5, 0.75, 0.875.
      y += c * (x - y);
      d = y;
    }
    f32* frame = out + static_cast<size_t>(n) * channels;
    for (u32 k = 0; k < channels; ++k) frame[k] += d * gains[k];
    // The sends take the unfiltered sample without the direct level, so a source with its direct
    // path turned down is still heard through its effects.
    for (u32 i = 0; i < kEax5Sends; ++i)
      if (sendSlot[i] >= 0) maf32_Bus[sendSlot[i]][n] += x * sendBase * sendGain[i];
  }
  // The filter's memory carries over to the next block; starting from 0 each time would cause a
  // jump at every block edge.
  e.f32_Filter = y;
  return playing;
}

// Produces one block of interleaved samples: clears out, adds each playing buffer, then adds the
// effect slots. The mutex is held for the whole mix, so control calls take effect between blocks,
// and a long one delays the sound. The sum is not clamped here.
void DeviceImpl::Render(f32* out, u32 frames) {
  const u32 channels = mu32_Channels;
  std::memset(out, 0, static_cast<size_t>(frames) * channels * sizeof(f32));
  std::lock_guard<std::mutex> lock(m_Mutex);
  const f32 master = f32_LevelToGain(mi32_MasterVolume);
  const bool eax5 = m_Config.hasEax5;
  if (eax5)
    for (std::vector<f32>& bus : maf32_Bus) bus.assign(frames, 0.0f);
  for (BufferImpl* buffer : m_Buffers) {
    if (buffer->mb_Playing) {
      VoiceMix voice{buffer->m_Memory->data.data(),
                     buffer->mu32_Frames,
                     buffer->m_Format.channels,
                     buffer->m_Format.bitsPerSample,
                     buffer->mu64_Position,
                     u64_StepFor(buffer->u32_Frequency()),
                     0.0f,
                     0.0f,
                     buffer->mb_Looping};
      // The master volume enters through these gains. As the sends are derived from them, it
      // scales the effect buses too.
      PanGains(buffer->mi32_Volume, buffer->mi32_Pan, master, &voice.gainLeft, &voice.gainRight);
      const bool throughEax5 = eax5 && (buffer->mu32_Flags & kBufCtrl3D) != 0 && buffer->m_Format.channels == 1;
      // A false result means that the sound has run out. The buffer then counts as stopped but
      // keeps its voice until it is released.
      if (!(throughEax5 ? b_MixEax5Locked(buffer, voice, out, frames) : b_MixPlainLocked(voice, out, frames))) {
        buffer->mb_Playing = false;
        buffer->mb_Looping = false;
      }
      // The mixer works on a copy of the position, so it has to be written back for the next block
      // to go on from there.
      buffer->mu64_Position = voice.position;
    }
    // The upper 32 bits of the position are whole frames, the lower ones the fraction. A position
    // of 100.5 frames at a blockAlign of 4 gives byte 400. The reported cursor therefore moves in
    // steps of one block.
    buffer->mu32_Cursor = static_cast<u32>(buffer->mu64_Position >> 32) * buffer->m_Format.blockAlign;
  }
  if (!eax5) return;
  // Every effect passes its input through, at the slot's volume, into every
  // channel but the low-frequency one.
  const i8* layout = pi8_SpeakerChannels(m_Config, channels);
  // With -1 no channel matches in the loop below, so stereo and layouts without a low-frequency
  // channel get the effects everywhere.
  const i32 lowFrequency = layout != nullptr ? layout[kEax5SpeakerLowFrequency] : -1;
  for (u32 s = 0; s < kEax5Slots; ++s) {
    if (b_IsNullGuid(mat_EaxSlots[s].t_Effect)) continue;
    const f32 g = f32_LevelToGain(mat_EaxSlots[s].i32_Volume);
    if (g == 0.0f) continue;
    const std::vector<f32>& bus = maf32_Bus[s];
    for (u32 n = 0; n < frames; ++n) {
      f32* frame = out + static_cast<size_t>(n) * channels;
      for (u32 k = 0; k < channels; ++k)
        if (static_cast<i32>(k) != lowFrequency) frame[k] += bus[n] * g;
    }
  }
}

// ---- BufferImpl ----

BufferImpl::BufferImpl(DeviceImpl* device, u32 objectId, u32 flags, bool hardware)
    : mpo_Device(device), mu32_ObjectId(objectId), mu32_Flags(flags), mb_Hardware(hardware) {}

BufferImpl::~BufferImpl() = default;

// The last release takes the buffer out of the mixer, deletes it and only then returns its device
// reference, which may delete the device. The device pointer is copied first because the member is
// gone after the delete.
u32 BufferImpl::Release() {
  const u32 left = --mu32_Refs;
  if (left == 0) {
    DeviceImpl* device = mpo_Device;
    if (!b_IsPrimary()) device->RemoveBuffer(this);
    delete this;
    device->Release();
  }
  return left;
}

Result BufferImpl::GetCaps(BufferCaps* caps) {
  if (caps == nullptr) return InvalidParam;
  // Reports where the buffer really is: the requested location flags are replaced by one of the
  // two, so a buffer created with neither shows as software.
  caps->flags = (mu32_Flags & ~(kBufLocHardware | kBufLocSoftware)) | (mb_Hardware ? kBufLocHardware : kBufLocSoftware);
  caps->bufferBytes = mu32_Bytes;
  return Ok;
}

Result BufferImpl::SetFormat(const WaveFormat* format) {
  if (!b_IsPrimary()) return InvalidCall;
  if (format == nullptr || !b_ValidPcm(*format)) return BadFormat;
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  if (mpo_Device->mu32_CooperativeLevel < kLevelPriority) return PriorityLevelNeeded;
  // Recorded for GetFormat only; the number of channels Render writes was fixed when the device
  // was made.
  mpo_Device->m_PrimaryFormat = *format;
  return Ok;
}

Result BufferImpl::GetFormat(WaveFormat* format) {
  if (format == nullptr) return InvalidParam;
  if (!b_IsPrimary()) {
    *format = m_Format;
    return Ok;
  }
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  *format = mpo_Device->m_PrimaryFormat;
  return Ok;
}

// Hands out a private copy of the requested range, not the sample memory, so the mixer keeps
// playing the old data until Unlock writes the copy back. A range past the end wraps: with 1000
// bytes, offset 900 and length 300, part1 gets 100 bytes and part2 the first 200 of the buffer.
Result BufferImpl::Lock(u32 offset, u32 bytes, void** part1, u32* bytes1, void** part2, u32* bytes2, u32 flags) {
  if (part1 == nullptr || bytes1 == nullptr) return InvalidParam;
  *part1 = nullptr;
  *bytes1 = 0;
  if (part2 != nullptr) *part2 = nullptr;
  if (bytes2 != nullptr) *bytes2 = 0;
  if (b_IsPrimary()) return InvalidCall;
  if ((flags & ~(kLockFromWriteCursor | kLockEntireBuffer)) != 0) return InvalidParam;
  if ((flags & kLockEntireBuffer) != 0) bytes = mu32_Bytes;
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  if ((flags & kLockFromWriteCursor) != 0) {
    // The offset passed in is replaced by the write cursor, read under the same lock so that
    // Render cannot move it in between.
    u32 write = 0;
    GetCurrentPositionLocked(nullptr, &write);
    offset = write;
  }
  // Checked only now, after the flags have settled offset and bytes. It keeps the subtraction
  // below from wrapping and limits the range to one trip round the buffer.
  if (offset >= mu32_Bytes || bytes == 0 || bytes > mu32_Bytes) return InvalidParam;
  const u32 first = bytes < mu32_Bytes - offset ? bytes : mu32_Bytes - offset;
  const u32 second = bytes - first;
  // A wrapped range needs both second out pointers; a caller that passes none gets an error, not a
  // shortened range.
  if (second != 0 && (part2 == nullptr || bytes2 == nullptr)) return InvalidParam;
  LockRecord record{std::make_unique<u8[]>(bytes), offset, first, second};
  const u8* memory = m_Memory->data.data();
  // The copy starts with the current samples, so bytes the caller does not touch are written back
  // unchanged.
  std::memcpy(record.copy.get(), memory + offset, first);
  if (second != 0) std::memcpy(record.copy.get() + first, memory, second);
  *part1 = record.copy.get();
  *bytes1 = first;
  if (second != 0) {
    *part2 = record.copy.get() + first;
    *bytes2 = second;
  }
  // Moving the record moves only the owner of the copy; its address stays the same, so the
  // pointers handed out remain valid while m_Locks grows.
  m_Locks.push_back(std::move(record));
  return Ok;
}

// Finds the lock by the address given out as part1 and writes the stated number of bytes back.
// Several locks may be open at once; where they overlap, the last one unlocked wins.
Result BufferImpl::Unlock(void* part1, u32 bytes1, void* part2, u32 bytes2) {
  if (part1 == nullptr) return InvalidParam;
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  for (auto it = m_Locks.begin(); it != m_Locks.end(); ++it) {
    if (it->copy.get() != part1) continue;
    const bool secondMatches = it->bytes2 == 0 ? (part2 == nullptr && bytes2 == 0) : part2 == it->copy.get() + it->bytes1;
    // Fewer bytes than were locked may be written, but not more. On a mismatch the record stays,
    // so the caller can try again with the right values.
    if (bytes1 > it->bytes1 || bytes2 > it->bytes2 || (bytes2 != 0 && !secondMatches)) return InvalidParam;
    u8* memory = m_Memory->data.data();
    std::memcpy(memory + it->offset, it->copy.get(), bytes1);
    if (bytes2 != 0) std::memcpy(memory, it->copy.get() + it->bytes1, bytes2);
    // Frees the copy, so the caller's pointers end here.
    m_Locks.erase(it);
    return Ok;
  }
  return InvalidParam;
}

Result BufferImpl::Play(u32 reserved1, u32, u32 flags) {
  if (reserved1 != 0 || (flags & ~kPlayLooping) != 0) return InvalidParam;
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  if (b_IsPrimary()) {
    // A primary buffer can only be played looping; this sets a flag for GetStatus and does not
    // start or stop the mix.
    if ((flags & kPlayLooping) == 0) return InvalidParam;
    mpo_Device->mb_PrimaryPlaying = true;
    return Ok;
  }
  // A deferred buffer takes its voice here and keeps it after Stop, so later plays cannot fail for
  // lack of one.
  if (!mb_HoldsVoice) {
    if (!mpo_Device->b_TakeVoiceLocked()) return Allocated;
    mb_HoldsVoice = true;
  }
  // The position is left alone: Play goes on from where Stop left it, and on a buffer already
  // playing it changes only the looping.
  mb_Playing = true;
  mb_Looping = (flags & kPlayLooping) != 0;
  return Ok;
}

Result BufferImpl::Stop() {
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  if (b_IsPrimary()) {
    mpo_Device->mb_PrimaryPlaying = false;
    return Ok;
  }
  mb_Playing = false;
  mb_Looping = false;
  return Ok;
}

Result BufferImpl::GetStatus(u32* status) {
  if (status == nullptr) return InvalidParam;
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  u32 s = mb_Hardware ? kStatusLocHardware : kStatusLocSoftware;
  if (b_IsPrimary()) {
    if (mpo_Device->mb_PrimaryPlaying) s |= kStatusPlaying | kStatusLooping;
  } else if (mb_Playing) {
    s |= kStatusPlaying | (mb_Looping ? kStatusLooping : 0);
  }
  *status = s;
  return Ok;
}

// The caller holds m_Mutex and has ruled out the primary buffer, which has no sample bytes to wrap
// around. The write cursor lies one sink block ahead of the play cursor, at the buffer's own rate:
// at half of kMixRate that is half of kSinkBlockFrames.
void BufferImpl::GetCurrentPositionLocked(u32* play, u32* write) const {
  if (play != nullptr) *play = mu32_Cursor;
  if (write != nullptr) {
    // The source bytes of one sink block at the buffer's frequency, rounded
    // up to whole frames.
    const u64 frames = (static_cast<u64>(kSinkBlockFrames) * u32_Frequency() + kMixRate - 1) / kMixRate;
    *write = static_cast<u32>((mu32_Cursor + frames * m_Format.blockAlign) % mu32_Bytes);
  }
}

Result BufferImpl::GetCurrentPosition(u32* play, u32* write) {
  if (b_IsPrimary()) {
    if (play != nullptr) *play = 0;
    if (write != nullptr) *write = 0;
    return Ok;
  }
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  GetCurrentPositionLocked(play, write);
  return Ok;
}

Result BufferImpl::SetCurrentPosition(u32 position) {
  if (b_IsPrimary()) return InvalidCall;
  if (position >= mu32_Bytes) return InvalidParam;
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  // Rounds down to a whole frame: at a blockAlign of 4, byte 1003 becomes frame 250.
  const u32 frame = position / m_Format.blockAlign;
  mu64_Position = static_cast<u64>(frame) << 32;
  // Set here as well, so GetCurrentPosition shows the new place, byte 1000 in that case, before
  // the next block is rendered.
  mu32_Cursor = frame * m_Format.blockAlign;
  return Ok;
}

Result BufferImpl::SetVolume(i32 level) {
  if ((mu32_Flags & kBufCtrlVolume) == 0) return ControlUnavailable;
  if (level < kVolumeMin || level > kVolumeMax) return InvalidParam;
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  if (b_IsPrimary()) {
    // The primary buffer's volume is the master volume for every voice.
    mpo_Device->mi32_MasterVolume = level;
  } else {
    mi32_Volume = level;
  }
  return Ok;
}

Result BufferImpl::GetVolume(i32* level) {
  if (level == nullptr) return InvalidParam;
  if ((mu32_Flags & kBufCtrlVolume) == 0) return ControlUnavailable;
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  *level = b_IsPrimary() ? mpo_Device->mi32_MasterVolume : mi32_Volume;
  return Ok;
}

Result BufferImpl::SetPan(i32 pan) {
  if ((mu32_Flags & kBufCtrlPan) == 0) return ControlUnavailable;
  if (pan < kPanLeft || pan > kPanRight) return InvalidParam;
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  mi32_Pan = pan;
  return Ok;
}

Result BufferImpl::GetPan(i32* pan) {
  if (pan == nullptr) return InvalidParam;
  if ((mu32_Flags & kBufCtrlPan) == 0) return ControlUnavailable;
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  *pan = mi32_Pan;
  return Ok;
}

Result BufferImpl::SetFrequency(u32 hertz) {
  if ((mu32_Flags & kBufCtrlFrequency) == 0) return ControlUnavailable;
  if (hertz != kFrequencyOriginal && (hertz < kFrequencyMin || hertz > kFrequencyMax)) return InvalidParam;
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  // kFrequencyOriginal is stored as it is, outside the range check; readers go through
  // u32_Frequency() to get the rate in effect.
  mu32_Frequency = hertz;
  return Ok;
}

Result BufferImpl::GetFrequency(u32* hertz) {
  if (hertz == nullptr) return InvalidParam;
  if ((mu32_Flags & kBufCtrlFrequency) == 0) return ControlUnavailable;
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  *hertz = u32_Frequency();
  return Ok;
}

Result BufferImpl::AcquireResources(u32 flags) {
  if ((flags & ~kAcquireLocHardware) != 0) return InvalidParam;
  if (b_IsPrimary()) return InvalidCall;
  std::lock_guard<std::mutex> lock(mpo_Device->m_Mutex);
  // A buffer holds at most one voice, so a repeated call takes no second one.
  if (mb_HoldsVoice) return Ok;
  if (!mpo_Device->b_TakeVoiceLocked()) return Allocated;
  mb_HoldsVoice = true;
  return Ok;
}

Result BufferImpl::Get3DBuffer(Buffer3D** buffer) {
  if (buffer == nullptr) return InvalidParam;
  *buffer = nullptr;
  // Positions belong to secondary buffers and the listener to the primary one; GetListener makes
  // the opposite test.
  if (b_IsPrimary() || (mu32_Flags & kBufCtrl3D) == 0) return Unsupported;
  *buffer = new Buffer3DImpl(this);
  return Ok;
}

Result BufferImpl::GetListener(Listener** listener) {
  if (listener == nullptr) return InvalidParam;
  *listener = nullptr;
  if (!b_IsPrimary() || (mu32_Flags & kBufCtrl3D) == 0) return Unsupported;
  *listener = new ListenerImpl(this);
  return Ok;
}

}  // namespace detail

// ---- Creation and the test surface ----

Result CreateDevice(const DeviceConfig& config, Device** device) {
  if (device == nullptr) return InvalidParam;
  *device = nullptr;
  // Auto is resolved in this copy, while config.kind keeps the request, so that the failure path
  // below can tell a chosen device from a requested one.
  DeviceKind kind = config.kind;
  if (kind == DeviceKind::None) return NoDriver;
  if (config.faults.createFails) return Fail;
  if (kind == DeviceKind::Wav && config.wavPath.empty()) return InvalidParam;
  if (kind == DeviceKind::Auto) kind = SdlSink::b_RealDeviceAvailable() ? DeviceKind::Sdl : DeviceKind::Null;
  auto* impl = new detail::DeviceImpl(config, kind);
  if (!impl->b_StartSink()) {
    // The reference count is still 1, so this deletes the device whose sink did not start.
    impl->Release();
    // A device asked for by name is not replaced by another; only Auto falls back to the null
    // sink.
    if (config.kind != DeviceKind::Auto) {
      if (kind == DeviceKind::Wav) std::fprintf(stderr, "audio: cannot create the WAV file %s\n", config.wavPath.c_str());
      return NoDriver;
    }
    // The sound card went away between the probe and the start.
    impl = new detail::DeviceImpl(config, DeviceKind::Null);
    if (!impl->b_StartSink()) {
      impl->Release();
      return NoDriver;
    }
  }
  *device = impl;
  return Ok;
}

// Stops only the sink: the device and its buffers stay usable, and the reference count does not
// change. A null device is accepted.
void StopOutput(Device* device) {
  auto* impl = static_cast<detail::DeviceImpl*>(device);
  if (impl != nullptr && impl->m_Sink) impl->m_Sink->Stop();
}

// Returns a copy made under the lock, so later property writes do not change what the caller
// holds.
std::vector<PropertyWrite> GetPropertyLog(Device* device) {
  auto* impl = static_cast<detail::DeviceImpl*>(device);
  std::lock_guard<std::mutex> lock(impl->m_Mutex);
  return impl->m_PropertyLog;
}

void ClearPropertyLog(Device* device) {
  auto* impl = static_cast<detail::DeviceImpl*>(device);
  std::lock_guard<std::mutex> lock(impl->m_Mutex);
  impl->m_PropertyLog.clear();
}

u32 u32_ObjectId(Buffer* buffer) { return static_cast<detail::BufferImpl*>(buffer)->mu32_ObjectId; }

u32 u32_VoicesHeld(Device* device) {
  auto* impl = static_cast<detail::DeviceImpl*>(device);
  std::lock_guard<std::mutex> lock(impl->m_Mutex);
  return impl->mu32_VoicesHeld;
}

// The device keeps ownership; the pointer is good only while the device lives.
Sink* po_Sink(Device* device) { return static_cast<detail::DeviceImpl*>(device)->m_Sink.get(); }

ManualSink* po_ManualSink(Device* device) {
  auto* impl = static_cast<detail::DeviceImpl*>(device);
  // The kind is checked because the cast is valid only for a device that b_StartSink gave a
  // ManualSink.
  return impl->me_Kind == DeviceKind::Manual ? static_cast<ManualSink*>(impl->m_Sink.get()) : nullptr;
}

// Lets the caller pull blocks from the device's Render itself; no reference is added.
RenderSource* po_RenderSource(Device* device) { return static_cast<detail::DeviceImpl*>(device); }

}  // namespace audio
