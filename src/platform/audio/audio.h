// The sound device: buffers of 16- or 8-bit PCM that play looping or once,
// with the shape of a DirectSound 8 device, mixed by our own mixer into a
// 48 kHz float stereo stream that a sink takes (a sound card through SDL2, a
// WAV file, nothing, or a test that pulls blocks by hand).
//
// Conventions
// - Results are `Result` values: 0 for success, negative numbers (with the
//   documented values) for failure. Every call checks its arguments.
// - Objects are reference counted: creation gives a count of 1, AddRef and
//   Release return the new count. Getters that hand out an object add a
//   reference. A buffer keeps its device alive; a 3D buffer or property set
//   keeps its buffer alive.
// - Levels are hundredths of a decibel: 0 full level, -10000 silence. A
//   level becomes the gain 10^(level / 2000); at or below -10000 the gain is
//   exactly 0. A buffer's left level is volume + min(0, -pan), its right
//   level volume + min(0, pan); a stereo buffer's left channel goes to the
//   left output and its right channel to the right one, each with its gain.
//   The primary buffer's volume multiplies the whole output.
// - Every buffer plays through the mixer: at each output frame the source
//   position advances by frequency / 48000 source frames (32.32 fixed
//   point); the sample is a + (b - a) * t for the frames a and b around the
//   position, t its fraction (at a step of 1.0 the output is the source).
//   The frame after the last one is the first one for a looping buffer and
//   silence for a buffer played once.
// - One-shot end: a buffer played once stops at the first output frame whose
//   position lies at or past its end; from there it is silent, its playing
//   bit is clear and its play cursor is 0, so Play starts it from the
//   beginning again.
// - Play cursors: the mixer renders blocks (the sink's size, 512 frames on a
//   sound card, 240 for 5 ms in tests) and publishes every buffer's cursor
//   after each block. GetCurrentPosition answers the published cursor (the
//   accurate cursor of buffers made with kBufGetCurrentPosition2; every
//   buffer gets it). The write cursor is the play cursor plus the source
//   bytes of one 512-frame block at the buffer's frequency: data before it
//   may already be mixed.
// - Lock hands out a private copy of the range (one or two parts when it
//   wraps); Unlock writes the parts back between two blocks. Data written is
//   thus never mixed half-written, and the mixer never reads memory that a
//   caller is writing. Duplicates share their original's sample memory
//   (reference counted: it lives while any of them does).
// - Voices: a device has a voice limit (DeviceConfig, 128 by default). Every
//   live secondary buffer holds one voice from creation (or duplication) to
//   its last Release, except a buffer made with kBufLocDefer (and its
//   duplicates), which takes its voice at AcquireResources or at its first
//   Play. A creation, duplication, acquisition or Play that finds no voice
//   free fails with Allocated. The primary buffer holds none.
// - Threads: every call may come from any thread; one device lock serialises
//   them with the mixer, which holds it while it renders a block.
#pragma once

#include <string>

#include "platform/sys/types.h"

namespace audio {

// ---- Results ----

using Result = i32;

inline constexpr Result Ok = 0;
inline constexpr Result Fail = static_cast<Result>(0x80004005u);
inline constexpr Result OutOfMemory = static_cast<Result>(0x8007000Eu);
inline constexpr Result InvalidParam = static_cast<Result>(0x80070057u);
inline constexpr Result Unsupported = static_cast<Result>(0x80004001u);
inline constexpr Result PropertyUnsupported = static_cast<Result>(0x80070490u);
inline constexpr Result Allocated = static_cast<Result>(0x8878000Au);
inline constexpr Result ControlUnavailable = static_cast<Result>(0x8878001Eu);
inline constexpr Result InvalidCall = static_cast<Result>(0x88780032u);
inline constexpr Result PriorityLevelNeeded = static_cast<Result>(0x88780046u);
inline constexpr Result BadFormat = static_cast<Result>(0x88780064u);
inline constexpr Result NoDriver = static_cast<Result>(0x88780078u);

constexpr bool Failed(Result result) { return result < 0; }
constexpr bool Succeeded(Result result) { return result >= 0; }

// ---- Documented values ----

// Buffer description flags.
inline constexpr u32 kBufPrimary = 0x1;
inline constexpr u32 kBufStatic = 0x2;
inline constexpr u32 kBufLocHardware = 0x4;
inline constexpr u32 kBufLocSoftware = 0x8;
inline constexpr u32 kBufCtrl3D = 0x10;
inline constexpr u32 kBufCtrlFrequency = 0x20;
inline constexpr u32 kBufCtrlPan = 0x40;
inline constexpr u32 kBufCtrlVolume = 0x80;
inline constexpr u32 kBufCtrlPositionNotify = 0x100;
inline constexpr u32 kBufCtrlFx = 0x200;
inline constexpr u32 kBufStickyFocus = 0x4000;
inline constexpr u32 kBufGlobalFocus = 0x8000;
inline constexpr u32 kBufGetCurrentPosition2 = 0x10000;
inline constexpr u32 kBufMute3DAtMaxDistance = 0x20000;
inline constexpr u32 kBufLocDefer = 0x40000;

// Device capability flags.
inline constexpr u32 kCapsPrimaryMono = 0x1;
inline constexpr u32 kCapsPrimaryStereo = 0x2;
inline constexpr u32 kCapsPrimary8Bit = 0x4;
inline constexpr u32 kCapsPrimary16Bit = 0x8;
inline constexpr u32 kCapsContinuousRate = 0x10;
inline constexpr u32 kCapsSecondaryMono = 0x100;
inline constexpr u32 kCapsSecondaryStereo = 0x200;
inline constexpr u32 kCapsSecondary8Bit = 0x400;
inline constexpr u32 kCapsSecondary16Bit = 0x800;

// Cooperative levels.
inline constexpr u32 kLevelNormal = 1;
inline constexpr u32 kLevelPriority = 2;
inline constexpr u32 kLevelExclusive = 3;
inline constexpr u32 kLevelWritePrimary = 4;

// Play flags, status bits, lock flags, AcquireResources flags.
inline constexpr u32 kPlayLooping = 0x1;
inline constexpr u32 kStatusPlaying = 0x1;
inline constexpr u32 kStatusLooping = 0x4;
inline constexpr u32 kStatusLocHardware = 0x8;
inline constexpr u32 kStatusLocSoftware = 0x10;
inline constexpr u32 kLockFromWriteCursor = 0x1;
inline constexpr u32 kLockEntireBuffer = 0x2;
inline constexpr u32 kAcquireLocHardware = 0x2;

// 3D settings: applied at once, or kept until CommitDeferredSettings.
inline constexpr u32 kApplyImmediate = 0;
inline constexpr u32 kApplyDeferred = 1;

// Property-set support bits answered by QuerySupport.
inline constexpr u32 kSupportGet = 1;
inline constexpr u32 kSupportSet = 2;

inline constexpr u16 kFormatPcm = 1;
inline constexpr u32 kBufferDescSize = 36;
inline constexpr i32 kVolumeMin = -10000;
inline constexpr i32 kVolumeMax = 0;
inline constexpr i32 kPanLeft = -10000;
inline constexpr i32 kPanRight = 10000;
inline constexpr u32 kFrequencyOriginal = 0;  // SetFrequency: back to the format's rate
inline constexpr u32 kFrequencyMin = 100;
inline constexpr u32 kFrequencyMax = 200000;
inline constexpr u32 kBufferBytesMin = 4;
inline constexpr u32 kBufferBytesMax = 0x0FFFFFFF;

// The mixer's output: 48 kHz float stereo (more channels only for the
// extension's speaker modes, see DeviceConfig::speakerMode).
inline constexpr u32 kMixRate = 48000;
inline constexpr u32 kMixChannels = 2;
inline constexpr u32 kMixChannelsMax = 8;
// The block a sound card asks for; write cursors keep this far ahead.
inline constexpr u32 kSinkBlockFrames = 512;
inline constexpr u32 kDefaultVoiceLimit = 128;

// ---- Records ----

struct Guid {
  u32 data1;
  u16 data2;
  u16 data3;
  u8 data4[8];
};
bool operator==(const Guid& a, const Guid& b);

struct WaveFormat {
  u16 formatTag;  // kFormatPcm
  u16 channels;   // 1 or 2
  u32 samplesPerSec;
  u32 avgBytesPerSec;  // samplesPerSec * blockAlign
  u16 blockAlign;      // channels * bitsPerSample / 8
  u16 bitsPerSample;   // 8 (unsigned) or 16 (signed)
  u16 extraBytes;      // 0
};

struct BufferDesc {
  u32 size = kBufferDescSize;
  u32 flags = 0;
  u32 bufferBytes = 0;  // 0 for the primary buffer
  u32 reserved = 0;
  const WaveFormat* format = nullptr;  // null for the primary buffer
  Guid algorithm3D{};                  // any value: every 3D algorithm is the same here
};

struct DeviceCaps {
  u32 flags;  // kCaps...
  u32 minSecondaryRate;
  u32 maxSecondaryRate;
  u32 primaryBuffers;                  // 1
  u32 maxHwMixingAllBuffers;           // the voice limit
  u32 freeHwMixingAllBuffers;          // voices not held
  u32 maxHw3DAllBuffers;               // the voice limit with 3D hardware, else 0
  u32 freeHw3DAllBuffers;              // voices not held with 3D hardware, else 0
};

struct BufferCaps {
  u32 flags;        // the creation flags, with kBufLocHardware or kBufLocSoftware
  u32 bufferBytes;  // 0 for the primary buffer
};

struct Vector3 {
  f32 x;
  f32 y;
  f32 z;
};

// ---- Objects ----

class Object {
 public:
  virtual u32 AddRef() = 0;
  virtual u32 Release() = 0;

 protected:
  Object() = default;
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
};

// A property set of a 3D buffer: the device's extension properties. With
// DeviceConfig::hasEax5 every property of every set answers kSupportGet |
// kSupportSet and every Set is accepted and logged in order (audio_debug.h);
// without it QuerySupport answers 0 support with PropertyUnsupported and
// Set is refused. The values change nothing that is heard.
class PropertySet : public Object {
 public:
  virtual Result QuerySupport(const Guid& set, u32 id, u32* support) = 0;
  // instanceData must be null with instanceBytes 0; data may be null only
  // with 0 bytes.
  virtual Result Set(const Guid& set, u32 id, const void* instanceData, u32 instanceBytes, const void* data,
                     u32 bytes) = 0;
};

// The 3D side of a mono buffer made with kBufCtrl3D: its position only,
// which changes nothing that is heard.
class Buffer3D : public Object {
 public:
  virtual Result SetPosition(f32 x, f32 y, f32 z, u32 apply) = 0;
  virtual Result GetPosition(Vector3* position) = 0;
  // The buffer's property set: with 3D hardware only (DeviceConfig::has3D),
  // else Unsupported.
  virtual Result GetPropertySet(PropertySet** set) = 0;
};

// The listener of a primary buffer made with kBufCtrl3D: its position only.
class Listener : public Object {
 public:
  virtual Result SetPosition(f32 x, f32 y, f32 z, u32 apply) = 0;
  virtual Result GetPosition(Vector3* position) = 0;
  // Applies the deferred positions of the listener and of every 3D buffer.
  virtual Result CommitDeferredSettings() = 0;
};

class Buffer : public Object {
 public:
  virtual Result GetCaps(BufferCaps* caps) = 0;
  // Primary buffer: the output format it was given (PCM 48000 Hz, 2 channels,
  // 16 bits until SetFormat); the mixer's output does not change with it.
  virtual Result SetFormat(const WaveFormat* format) = 0;
  virtual Result GetFormat(WaveFormat* format) = 0;

  // bytes may reach the whole buffer; parts[1] is null with 0 bytes when the
  // range does not wrap. Both pointers stay valid until the matching Unlock.
  virtual Result Lock(u32 offset, u32 bytes, void** part1, u32* bytes1, void** part2, u32* bytes2, u32 flags) = 0;
  // Writes back bytes1 and bytes2 bytes (at most what Lock gave) of the parts.
  virtual Result Unlock(void* part1, u32 bytes1, void* part2, u32 bytes2) = 0;

  // reserved1 must be 0; priority is ignored. The primary buffer must be
  // played looping and plays nothing itself.
  virtual Result Play(u32 reserved1, u32 priority, u32 flags) = 0;
  virtual Result Stop() = 0;
  virtual Result GetStatus(u32* status) = 0;
  // Bytes; either pointer may be null.
  virtual Result GetCurrentPosition(u32* play, u32* write) = 0;
  // Bytes, below the buffer size; rounded down to a whole frame.
  virtual Result SetCurrentPosition(u32 position) = 0;

  virtual Result SetVolume(i32 level) = 0;  // kBufCtrlVolume, [-10000, 0]
  virtual Result GetVolume(i32* level) = 0;
  virtual Result SetPan(i32 pan) = 0;  // kBufCtrlPan, [-10000, 10000]
  virtual Result GetPan(i32* pan) = 0;
  virtual Result SetFrequency(u32 hertz) = 0;  // kBufCtrlFrequency, 0 or [100, 200000]
  virtual Result GetFrequency(u32* hertz) = 0;

  // A buffer made with kBufLocDefer takes its voice (flags
  // kAcquireLocHardware or 0); the others already hold one.
  virtual Result AcquireResources(u32 flags) = 0;

  // Secondary buffers made with kBufCtrl3D (mono only).
  virtual Result Get3DBuffer(Buffer3D** buffer) = 0;
  // Primary buffer made with kBufCtrl3D.
  virtual Result GetListener(Listener** listener) = 0;
};

// ---- Devices ----

enum class DeviceKind : u8 {
  Auto,    // Sdl when SDL opens a sound card (not its dummy or disk driver), else Null
  None,    // no device: CreateDevice answers NoDriver
  Null,    // a device whose output is dropped, pulled at real-time pace
  Sdl,     // the default sound card through SDL2 (48 kHz, 512-frame blocks)
  Wav,     // a WAV file (32-bit float, 48 kHz, the output's channels) written at real-time pace
  Manual,  // nothing pulls: a test renders blocks through the manual sink
};

// Faults a test can ask of a device.
struct DeviceFaults {
  static constexpr u32 kNever = 0xFFFFFFFFu;
  bool createFails = false;            // CreateDevice answers Fail
  bool cooperativeLevelFails = false;  // SetCooperativeLevel answers Fail
  bool capsFails = false;              // GetCaps answers Fail
  // The number of buffer creations and duplications that succeed; every one
  // after them answers Fail. kNever: none fails.
  u32 buffersBeforeFailure = kNever;
  // With hasEax5: QuerySupport answers no support for this property of this
  // set (unsupportedId kNever: every property is supported).
  Guid unsupportedSet{};
  u32 unsupportedId = kNever;
};

struct DeviceConfig {
  DeviceKind kind = DeviceKind::Auto;
  std::string wavPath;  // Wav: the file, created or truncated (never through a link)
  u32 voiceLimit = kDefaultVoiceLimit;
  bool has3D = false;     // hardware location and property sets on 3D buffers
  bool hasEax5 = false;   // property sets support and log every property (needs has3D)
  // With hasEax5, the output's speaker layout, interleaved in this order:
  // 2: front left, front right, low frequency; 3: front left, front right,
  // rear left, rear right; 4: front left, front right, centre, low
  // frequency, rear left, rear right; 5: the channels of 4, then side left,
  // side right. Any other mode, or without hasEax5: stereo.
  u32 speakerMode = 1;
  bool primaryStereo = true;
  bool primary16Bit = true;
  DeviceFaults faults;
};

// The kind named by a value of ZEM_SOUND_DEVICE: "none", "null", "sdl",
// "manual" or "wav:<path>" (a path of at least one character). False for any
// other text, leaving the configuration as it was.
bool b_ParseDeviceKind(const char* text, DeviceConfig* config);

// The output's channel count for a configuration: 3, 4, 6 or 8 for the
// extension's speaker modes 2-5, else kMixChannels.
u32 u32_OutputChannels(const DeviceConfig& config);

// The default configuration with the kind ZEM_SOUND_DEVICE names (Auto when
// it is unset; a value that does not parse is reported on standard error and
// gives Auto).
DeviceConfig ConfigFromEnvironment();

class Device : public Object {
 public:
  // window is the 32-bit id of a platform/window window (not checked).
  virtual Result SetCooperativeLevel(u32 window, u32 level) = 0;
  virtual Result GetCaps(DeviceCaps* caps) = 0;
  virtual Result CreateSoundBuffer(const BufferDesc* desc, Buffer** buffer, void* outer) = 0;
  // A new secondary buffer on the same sample memory, with its own cursor (0),
  // play state (stopped) and copies of the original's volume, pan and
  // frequency. Primary buffers cannot be duplicated.
  virtual Result DuplicateSoundBuffer(Buffer* original, Buffer** duplicate) = 0;
  // The kind this device runs as (Auto resolved).
  virtual DeviceKind e_Kind() = 0;
};

// A new device on the default output of the configuration's kind. The sink
// starts at once: from here on the mixer renders and cursors move.
Result CreateDevice(const DeviceConfig& config, Device** device);

// Stops the device's output for good, for a program that ends without
// releasing its device: the sink pulls no more blocks, and a WAV file gets
// its final sizes and is closed. The device otherwise goes on working. Null
// is ignored; a second call does nothing.
void StopOutput(Device* device);

}  // namespace audio
