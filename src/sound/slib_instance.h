// Sound instances: a playing sound. SLib_instance is the base of every kind:
// the command and play-state machine, pausing, delayed start, keep-alive,
// the owner and 3D placement with velocity, the per-frame modulation that
// scripts and modifiers add between SLib::BeginFrame and SLib::OneFrame,
// pan and the speaker gains it yields, sends, per-channel overrides,
// playback regions, marker tracking and the end callback.
//
// SLib_instance_S is the PC voice: one mono 16-bit device buffer per
// channel, each bound to an entry of the library's hardware voice pool. Its
// two kinds (slib_voice.h) play a memory file from duplicates of the file's
// buffers, or a stream file through rings the timer refills.
//
// Levels are signed hundredths of a decibel, -10000 silence, 0 full level.
//
// Handles: 32-bit values generation << 12 | slot of a 512-slot table; 0 and
// 0xFFFFFFFF never valid. A handle is resolved at each use and gives null
// once its instance was released.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "math/math_records.h"
#include "sound/slib_files.h"
#include "sound/slib_sound.h"
#include "sound/slib_wave.h"

// ---- Play context: the caller's record handed to the instance.

constexpr u32 SLib_kContextIgnoreExempt = 0x40;

struct SLib_tt_PlayContext {
  u32 u32_Flags = 0;  // 0x40: the exempt owner is not spared
  u32 au32_Words[5] = {};
  OBJ* po_Owner = nullptr;  // the seventh word
};

// ---- Instance flags.

constexpr u32 SLib_kInstImmune0 = 0x1;         // pause level 0 leaves it alone
constexpr u32 SLib_kInstAttachedChild = 0x2;   // set with SLib_kInstChild
constexpr u32 SLib_kInstMarkLevel1 = 0x4;      // marked by the fade of pause level 1
constexpr u32 SLib_kInstMarkLevel0 = 0x8;      // marked by the fade of pause level 0
constexpr u32 SLib_kInstKeepAlive = 0x10;
constexpr u32 SLib_kInstMarkersPlain = 0x20;   // marker tracking asked without a requester
constexpr u32 SLib_kInstMarkersRequester = 0x40;
constexpr u32 SLib_kInstLowPass = 0x80;
constexpr u32 SLib_kInstHasHandle = 0x2000;
constexpr u32 SLib_kInstNoAutoRelease = 0x4000;
constexpr u32 SLib_kInstSend3Own = 0x8000;     // send 3 does not follow the volume
constexpr u32 SLib_kInstSend2Own = 0x10000;
constexpr u32 SLib_kInstSend1Own = 0x20000;
constexpr u32 SLib_kInstSend0Own = 0x40000;
constexpr u32 SLib_kInstNoPan = 0x80000;
constexpr u32 SLib_kInstImmune1 = 0x100000;    // pause level 1 leaves it alone
constexpr u32 SLib_kInstAccumulated = 0x200000;
constexpr u32 SLib_kInstRandomStart = 0x1000000;
constexpr u32 SLib_kInstPreviousValid = 0x2000000;
constexpr u32 SLib_kInstChild = 0x4000000;
constexpr u32 SLib_kInstReleaseWhenFinished = 0x10000000;
constexpr u32 SLib_kInstVirtual = 0x20000000;
constexpr u32 SLib_kInstInitialFlags = 0x10000000 | 0x278000;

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

// Play states.
constexpr u32 SLib_kPlayIdle = 0;
constexpr u32 SLib_kPlayPlaying = 1;
constexpr u32 SLib_kPlayStopped = 2;
constexpr u32 SLib_kPlayOther = 3;
constexpr u32 SLib_kPlayRemoved = 4;

constexpr i32 SLib_kSilence = -10000;
constexpr u32 SLib_kExtraLevels = 5;
constexpr u32 SLib_kSends = 4;
constexpr u32 SLib_kSpeakers = 7;
constexpr u32 SLib_kParameters = 16;

// Speakers, in the order of the seven gains.
enum SLib_tt_Speaker : u32 {
  SLib_kFrontLeft,
  SLib_kFrontRight,
  SLib_kFrontCentre,
  SLib_kRearLeft,
  SLib_kRearRight,
  SLib_kSideLeft,
  SLib_kSideRight,
};

// Channel record flags.
constexpr u32 SLib_kChanPanX = 0x01;
constexpr u32 SLib_kChanPanY = 0x02;
constexpr u32 SLib_kChanVolume = 0x04;
constexpr u32 SLib_kChanExtra = 0x08;
constexpr u32 SLib_kChanNoPan = 0x10;
constexpr u32 SLib_kChanPosition = 0x20;

// The overrides of one channel (ids are 0-based).
struct SLib_tt_Channel {
  u32 u32_Id = 0;
  u32 u32_Flags = 0;
  i32 i32_Volume = 0;        // the frame's result with the volume flag
  i32 i32_VolumeOffset = 0;  // its own offset this frame
  f32 f32_PanX = 0.0f, f32_FramePanX = 0.0f, f32_FramePanXWeight = 0.0f;
  f32 f32_PanY = 0.0f, f32_FramePanY = 0.0f, f32_FramePanYWeight = 0.0f;
  i32 ai32_BaseExtra[SLib_kExtraLevels] = {SLib_kSilence, SLib_kSilence, SLib_kSilence, SLib_kSilence, SLib_kSilence};
  i32 ai32_FrameExtra[SLib_kExtraLevels] = {};
  i32 ai32_Extra[SLib_kExtraLevels] = {};
  i32 ai32_Gains[SLib_kSpeakers] = {SLib_kSilence, SLib_kSilence, SLib_kSilence, SLib_kSilence,
                                    SLib_kSilence, SLib_kSilence, SLib_kSilence};
  MTH_tt_Vector3 t_Position{}, t_Previous{}, t_NewPosition{}, t_Velocity{};
};

// One playback region: a file (null: silence) and its length in bytes per
// channel (0 for a file: the whole file).
struct SLib_tt_Region {
  SLib_file* po_File = nullptr;
  u32 u32_Bytes = 0;
};

// ---- The pan law and the speaker gains.

// The three tables: P two-way, Q and M three-way (256 levels each).
const i32* SLib_pi32_PanTable(u32 which);
// (first, second) = (P at a, P at 255 - a), a = (p + 1) / 2 x 255.
void SLib_PanTwoWay(f32 p, i32* first, i32* second);
// (first, middle, last) = (Q at a, M at a, Q at 255 - a).
void SLib_PanThreeWay(f32 p, i32* first, i32* middle, i32* last);
// The seven gains of pans x and y in a speaker mode.
void SLib_SpeakerGains(u32 mode, f32 x, f32 y, i32 gains[SLib_kSpeakers]);

class SLib_instance : public MEM_Allocator_S {
 public:
  SLib_instance();
  virtual ~SLib_instance();
  SLib_instance(const SLib_instance&) = delete;
  SLib_instance& operator=(const SLib_instance&) = delete;

  // ---- Slots.
  virtual void CopyFrom(const SLib_instance* other);
  virtual void Play(u32 loop);
  virtual void Stop();
  virtual void Seek(f32) {}
  virtual u32 u32_GetPosition(u32) { return 0; }
  virtual f32 f32_GetDuration();
  virtual void SetPosition(const MTH_tt_Vector3* position);
  virtual void SetMatrix(const MTH_tt_TrMatrix* matrix);
  virtual void SetObjects(OBJ* owner, OBJ* positionObject, OBJ* matrixObject);
  virtual void FrameUpdate(SLib* library);
  virtual void AccumulateFrame(SLib* library);
  virtual void DetachChild(SLib_instance* child);
  virtual void StopChildren() {}
  virtual void NoOperation(u32, u32) {}
  virtual void SetParameter(u32 index, f32 value);
  virtual SLib_wave_data* pt_GetSampleData();
  virtual void SetVirtual(u32) {}
  virtual void SetPlayContext(SLib_tt_PlayContext* context) { mpt_PlayContext = context; }
  virtual u32 b_MayBeDestroyed() { return 1; }
  virtual u32 u32_GetPlayState() { return mu32_PlayState == SLib_kPlayPlaying ? 3 : 0; }
  virtual u32 b_IsPlaying() { return mu32_PlayState == SLib_kPlayPlaying || mu32_PlayState == SLib_kPlayOther; }
  virtual void PauseVoices() {}
  virtual void ResumeVoices() {}
  // Creates what the kind needs to play; 0 on failure.
  virtual u32 b_Setup(SLib*, SLib_file*) { return 1; }
  // The end callback runs, the handle goes, regions, channel records and
  // marker hits are freed, and the instance is queued for removal at the
  // next frame.
  virtual void Release();
  virtual void SetMarkerTracking(const void* requester, u32 on);
  virtual void UpdateMarkers();
  virtual u32 b_SetRegions(u32 list, u32 count, const SLib_tt_Region* regions);
  virtual void LockService() {}
  virtual void UnlockService() {}
  virtual void ResetRead(u32) {}
  virtual void ResyncWrite() {}
  // Called before the instance is destroyed, while it is still whole.
  virtual void BeforeDestroy() {}

  // ---- Library operations.
  // Attaches the file: frequency and channels, frame modulation reset, play
  // state 0, immunity flags, then b_Setup. 0 when that fails (the caller
  // destroys the instance).
  u32 b_Attach(SLib* library, SLib_file* file);
  void SetCommand(u32 command);
  void RunCommand();
  void Pause(u32 groups);
  void Resume(u32 groups);
  u32 b_IsPaused() const { return mu32_PauseGroups != 0; }
  void SetStartDelay(f32 seconds);
  void ResetFrameModulation();
  void UpdatePlacement(SLib* library);
  // 4 paused, 1 start pending, else slot 20.
  u32 u32_GetState();
  u32 u32_GetFrequency() const;
  f32 f32_GetProgress();
  i32 i32_GetLfeChannel();
  void SetPriority(i16 priority);
  void ComputeMix(SLib* library);

  // ---- Channels.
  SLib_tt_Channel* pt_GetChannel(u32 id);
  void SetChannelCount(u32 count);
  void SetChannels(const SLib_tt_Channel* records, u32 count);
  void SetChannelPosition(u32 id, const MTH_tt_Vector3* position);
  void AddChannelVolume(u32 id, i32 level);
  void SetChannelPanX(u32 id, f32 x);
  void SetChannelPanY(u32 id, f32 y);

  // ---- Children, regions, markers.
  void AttachChild(SLib_instance* child);
  void ClearRegions(u32 list);
  u32 b_AppendRegions(u32 count, const SLib_tt_Region* regions, u32 append);
  // n and label -1 (all ones): the hit count, the first hit's number and
  // prefix (four letters in a word, first letter lowest). One of them given:
  // the hits that match it, the other filled from the first match.
  u32 u32_GetMarkerHits(u32* number, u32* prefix);

  // ---- Fields.
  SLib* mpo_Lib = nullptr;
  u32 mu32_Flags = SLib_kInstInitialFlags;
  SLib_file* mpo_File = nullptr;
  u32 mu32_Loop = 0;
  u32 mu32_PlayState = SLib_kPlayIdle;
  u32 mu32_Command = SLib_kCmdNone;
  u32 mu32_PauseGroups = 0;
  i32 mai32_Extra[SLib_kExtraLevels] = {};
  i32 mai32_Sends[SLib_kSends] = {};
  i32 mi32_VolumeOffset = 0;
  i32 mai32_BaseExtra[SLib_kExtraLevels] = {SLib_kSilence, SLib_kSilence, SLib_kSilence, SLib_kSilence,
                                            SLib_kSilence};
  i32 mai32_BaseSends[SLib_kSends] = {SLib_kSilence, SLib_kSilence, SLib_kSilence, SLib_kSilence};
  f32 mf32_BasePitch = 1.0f;
  f32 mf32_BasePanX = 0.0f;
  f32 mf32_BasePanY = 0.0f;
  i32 mi32_FrameVolume = 0;
  u32 mu32_FrameLowPass = 0;
  i32 mai32_FrameExtra[SLib_kExtraLevels] = {};
  i32 mai32_FrameSends[SLib_kSends] = {};
  f32 mf32_FramePitch = 1.0f;
  f32 mf32_FramePanX = 0.0f, mf32_FramePanXWeight = 0.0f;
  f32 mf32_FramePanY = 0.0f, mf32_FramePanYWeight = 0.0f;
  i32 mai32_Gains[SLib_kSpeakers] = {SLib_kSilence, SLib_kSilence, SLib_kSilence, SLib_kSilence,
                                     SLib_kSilence, SLib_kSilence, SLib_kSilence};
  u32 mu32_Frequency = 0;  // base frequency: the sample rate of the file's data
  MTH_tt_Vector3 mt_Position{};
  MTH_tt_TrMatrix mt_Matrix{};
  MTH_tt_Vector3 mt_Previous{};
  MTH_tt_Vector3 mt_Velocity{};
  OBJ* mpo_Owner = nullptr;
  SLib_instance* mpo_Parent = nullptr;  // the instance a child is attached to
  OBJ* mpo_MatrixObject = nullptr;
  OBJ* mpo_PositionObject = nullptr;
  MTH_tt_Vector3 mt_FixedPosition{};
  MTH_tt_TrMatrix mt_FixedMatrix{};
  f32 mf32_DelayedStart = 0.0f;  // the start time on the engine timer; 0: none
  i16 mi16_Priority = 128;
  i16 mi16_PendingPriority = -1;
  u32 mu32_CopiedValue = 0;
  f32 maf32_Parameters[SLib_kParameters] = {};
  // Routing: a category id (0-63), or negative, a mask of microphone slots.
  i32 mi32_Routing = 0;
  u32 mu32_Channels = 0;
  u16 mu16_KeepAlive = 0;
  i32 mi32_LastVolume = 0;
  u32 mu32_LastFrequency = 0;
  // Markers.
  u32 mu32_MarkerLast = 0;
  u32 mu32_MarkerFresh = 0;  // no update yet since tracking began
  i16 mai16_MarkerIds[2] = {-1, -1};
  std::vector<u16> mau16_MarkerHits;  // marker indexes passed this frame
  // Regions.
  std::vector<SLib_tt_Region> maat_Regions[2];
  u32 mu32_RegionList = 0;      // the list being played
  u32 mu32_RegionMode = 0;
  u32 mu32_NeedsRestart = 1;
  u32 mu32_ReadEntry = 0;
  u32 mu32_ReadOffset = 0;
  // Per-channel overrides.
  std::vector<SLib_tt_Channel> mat_Channels;
  SLib_pfn_EndCallback mpfn_EndCallback = nullptr;
  void* mp_CallbackData = nullptr;
  SLib_tt_PlayContext* mpt_PlayContext = nullptr;

 protected:
  // The sample position now (slot 5), -1 when none; the markers' view.
  u32 u32_MarkerPosition() { return u32_GetPosition(0); }
};

// ---- PC voices.

// The stream state of a voice (streams and region mode). Membership (0 none,
// 1 refill list, 2 stream list) and in-service (1 while the timer task works
// on it) are read by the other thread. The rest is guarded by the lock of
// the service list the voice is in.
struct SLib_tt_StreamState {
  std::atomic<u32> u32_Membership{0};
  std::atomic<u32> u32_InService{0};
  u32 u32_LastCursor = 0;
  u32 u32_WritePosition = 0;
  u32 u32_Played = 0;          // played samples
  u32 u32_EndMark = 0;         // ring position of the end | 0x80000000; 0: none
  i32 i32_LeftAfterEnd = 0;    // bytes still to play after the end was written
  u32 u32_ReadPosition = 0;    // single file: bytes per channel read so far
  std::vector<SLib_segment_table> at_Segments;
};

constexpr u32 SLib_kServiceRefill = 1;
constexpr u32 SLib_kServiceStream = 2;
constexpr u32 SLib_kRefillListSize = 128;
constexpr u32 SLib_kEndMarkBit = 0x80000000u;

// Dirty bits of a channel voice.
constexpr u32 SLib_kDirtyVolume = 0x1;
constexpr u32 SLib_kDirtyPan = 0x2;
constexpr u32 SLib_kDirtyFrequency = 0x4;
constexpr u32 SLib_kDirtyPosition = 0x8;
constexpr u32 SLib_kDirtyAll = 0xF;

// Virtual status bits.
constexpr u32 SLib_kVirtualPlaying = 0x1;
constexpr u32 SLib_kVirtualLooping = 0x4;

// The EAX source property cache of a channel (written by the EAX back end).
struct SLib_tt_EaxSourceCache {
  i32 i32_Direct = SLib_kSilence;
  i32 i32_DirectHF = SLib_kSilence;
  i32 ai32_Speakers[8] = {SLib_kSilence, SLib_kSilence, SLib_kSilence, SLib_kSilence,
                          SLib_kSilence, SLib_kSilence, SLib_kSilence, SLib_kSilence};
  u32 au32_SendSlots[SLib_kSends] = {};
  i32 ai32_SendLevels[SLib_kSends] = {SLib_kSilence, SLib_kSilence, SLib_kSilence, SLib_kSilence};
  i32 i32_Occlusion = 0;
  i32 i32_Obstruction = 0;
  u32 u32_DirtySpeakers = 0xFF;
  u32 u32_DirtySends = 0xF;
  // 0 until the first commit (the voice's set may hold another sound's values).
  u32 b_Written = 0;
};

// One channel's voice.
struct SLib_tt_ChannelVoice {
  SLib_tt_HardwareVoice* pt_Voice = nullptr;
  u32 u32_Dirty = SLib_kDirtyAll;
  i32 i32_Volume = 0;
  i32 i32_Pan = 0;
  u32 u32_Frequency = 0;
  u32 u32_StartPosition = 0;
  SLib_tt_EaxSourceCache t_Eax;
  u32 u32_VirtualStatus = 0;
  u32 u32_VirtualPosition = 0;
  std::vector<u8> au8_Staging;  // ring-size bytes (streams and region mode)
};

class SLib_instance_S : public SLib_instance {
 public:
  SLib_instance_S();
  // Stops, leaves its service list, waits until the timer is done with it,
  // then gives its voices back.
  ~SLib_instance_S() override;

  // ---- Overrides common to both kinds.
  void Play(u32 loop) override;
  void Stop() override;
  u32 u32_GetPosition(u32 update) override;
  void AccumulateFrame(SLib* library) override;
  SLib_wave_data* pt_GetSampleData() override;
  u32 u32_GetPlayState() override;
  u32 b_IsPlaying() override;
  void PauseVoices() override;
  void ResumeVoices() override { StartVoices(mu32_Loop); }
  u32 b_Setup(SLib* library, SLib_file* file) override;
  void Release() override;
  void LockService() override;
  void UnlockService() override;
  void ResetRead(u32 flag) override;
  void ResyncWrite() override;
  void BeforeDestroy() override;

  // ---- Voice slots.
  virtual void StartVoices(u32 loop);
  // Timer thread, under the lock of its list.
  virtual void Refill();
  virtual u32 b_IsStream() { return 0; }
  virtual u32 u32_GetRingBytes() { return mu32_RingBytes; }
  virtual u32 u32_GetChunkBytes() { return 0; }
  virtual u32 u32_GetChunkCount() { return 0; }

  // ---- Interfaces.
  // The channel's hardware voice: with a buffer (a ring), it is taken over;
  // without, a duplicate of the file's buffer of that channel. 0 when no
  // voice is free (the instance is then stopped) or the device refuses.
  u32 b_AttachVoice(u32 channel, audio::Buffer* buffer);
  void ReleaseVoices();
  void StopAndReleaseVoices();
  void SetVolumeAll(i32 level);
  void SetPanAll(i32 level);
  void SetFrequencyAll(u32 hertz);
  // One chunk of `bytes` per channel, interleaved, into dest; 1 when data was
  // produced. Records the chunk's segments and the end of data.
  u32 u32_FillChunk(u8* dest, u32 bytes, u32 wait);

  // Service list.
  u32 b_AddToService(u32 kind) { return mpo_Lib->b_AddToService(this, kind); }
  void RemoveFromService() { mpo_Lib->RemoveFromService(this); }
  // Removes it from its list, then waits until the timer has left it.
  void LeaveService();

  // The channel's buffer (null without a voice).
  audio::Buffer* po_Buffer(u32 channel) const;
  // The play cursor of channel 0 (bytes), or the virtual position.
  u32 u32_Cursor() const;

  // Null: no stream state (the instance never enters a list).
  std::unique_ptr<SLib_tt_StreamState> mpt_Stream;
  std::vector<SLib_tt_ChannelVoice> mat_Voices;
  u32 mu32_RingBytes = 0;
  // Region playback: the refill list is for these only.
  u32 mu32_Regions = 0;

 protected:
  // Writes the cached values marked dirty (mask) of a channel to its buffer.
  void CommitChannel(u32 channel, u32 mask);
  // With EAX active: the channel's levels as source properties of its voice,
  // written when they changed (slib_eax_voice.cpp). `gains` the seven
  // speaker gains, `extra` the five extra levels (low frequency first),
  // `sends` the four send levels.
  void CommitEaxChannel(SLib* library, u32 channel, const i32* gains, i32 volume, const i32* extra,
                        const i32* sends);
  void CommitAll();
  // Plays every channel with a voice, looping or once.
  void PlayChannels(u32 looping);
  // Creates the rings of every channel: rate, bytes. 0 on failure.
  u32 b_CreateRings(u32 rate, u32 bytes);
  // Makes the stream state with `count` segment tables of `entries`.
  void MakeStreamState(u32 count, u16 entries);
  // Played samples and the end countdown from the cursor's movement.
  void AccountCursor();
  // Fills the whole ring from the read position (main thread, locked).
  void Prefill();
  // One chunk at the write position into every channel's ring; `ahead` is
  // the bytes already written ahead of the cursor.
  void WriteChunk(u32 ahead);
  // The readers behind u32_FillChunk: the file, or the region lists.
  u32 u32_ReadRegions(u8* dest, u32 bytes, u32 wait);
  u32 u32_ReadSingle(u8* dest, u32 bytes, u32 wait);
  u32 mu32_ChunkIndex = 0;  // the chunk being filled
  u32 mu32_ReadStart = 0;   // where reading starts after a reset (bytes per channel)
  u32 mu32_NeedsFill = 0;   // the ring must be filled before it plays (guarded)
  u32 mau32_Held[4] = {};   // the list kinds LockService took, innermost last
  u32 mu32_HeldDepth = 0;
};

// Memory files (kind 1) and region playback.
class SLib_buffer_S : public SLib_instance_S {
 public:
  void Seek(f32 seconds) override;
  u32 b_Setup(SLib* library, SLib_file* file) override;
  void SetVirtual(u32 on) override;
  u32 b_SetRegions(u32 list, u32 count, const SLib_tt_Region* regions) override;
  void StartVoices(u32 loop) override;
  u32 u32_GetRingBytes() override { return mu32_RingBytes; }
  u32 u32_GetChunkBytes() override { return mu32_RegionMode ? 12000 : 0; }
  u32 u32_GetChunkCount() override { return mu32_RegionMode ? 8 : 0; }

 private:
  // Rebuilds the voices as rings for region playback.
  u32 b_EnterRegionMode();
  u32 mu32_WasPlaying = 0;  // virtual: the status remembered when it went virtual
};

// Stream files (kind 2): rings of 96040 bytes per channel, five chunks.
class SLib_stream_S : public SLib_instance_S {
 public:
  // A stopped stream starts again from the beginning.
  void Stop() override;
  void Seek(f32 seconds) override;
  u32 u32_GetPosition(u32 update) override;
  u32 b_Setup(SLib* library, SLib_file* file) override;
  void StartVoices(u32 loop) override;
  u32 b_IsStream() override { return 1; }
  u32 u32_GetRingBytes() override { return 96040; }
  u32 u32_GetChunkBytes() override { return 19208; }
  u32 u32_GetChunkCount() override { return 5; }

  u32 mu32_StartSamples = 0;
  u32 mu32_StartBytes = 0;
  u32 mu32_FillEnded = 0;
  u32 mu32_StartPending = 0;
};


// Low-pass cut-off (hertz) to a level through the cut-off table, and back.
i32 SLib_i32_CutoffToLevel(u32 hertz);
u32 SLib_u32_LevelToCutoff(i32 level);

// The instance of a file's kind, with its library set by the caller; null
// when the kind has none. The default makes the instance of every kind that
// has one (SLib_instance_po_Create, slib_set_instance.h).
using SLib_pfn_InstanceFactory = SLib_instance* (*)(SLib_file* file);
extern SLib_pfn_InstanceFactory SLib_gpfn_InstanceFactory;
SLib_instance* SLib_po_CreateVoiceInstance(SLib_file* file);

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

// The scene-mix (kind 5) and microphone (kind 6) instances, whose lists the
// library keeps beside the list of sounds.
#include "sound/slib_smx_instance.h"  // IWYU pragma: export
