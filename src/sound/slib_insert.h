// Inserts: processing steps that a sound set applies to its playing
// instances each frame. A definition (SLib_insert) is shared by every
// instance of its set; each set instance makes one insert instance
// (SLib_insert_instance) per definition and runs the chain in definition
// order at the set's events:
//   0 prepared, 1 every frame, 2 after a stop was asked, 4 after a member
//   started (3 is never issued).
// Each Apply adds to or overrides the sound instance's per-frame modulation:
// cut-offs combine by the smaller non-zero value, volumes and sends add, the
// pitch factor multiplies.
//
// Type words: the type in the low 16 bits, the record version in the high
// 16 bits (the set loader's list; 0 ends it).
//   1 pitch, 2 Doppler, 3 fade-in, 4 fade-out, 5 pan, 6 3D volume, 7 gain,
//   8-23 user insert 0-15, 24 filter, 25 low-frequency send, 26 3D cone,
//   27 directional microphone (others: the factories answer null).
//
// Records (little-endian):
//   pitch  f32 base, f32 maximum, f32 minimum
//   gain   i32 gain (hundredths of a decibel)
//   Doppler  f32 scale, f32 maximum; from 1 f32 minimum, level curve key,
//          pitch curve key
//   3D volume  u32 flags, 9 f32 (minimum, maximum, cut-off distance of X, Y,
//          Z), f32 segment length, 9 f32 (three rolloffs, three slopes,
//          three levels at maximum); version 1 u16 channel, u16 designated
//          flag (0xFFFF none); from 2 u32 channel mask; from 3 three level
//          curve keys
//   filter u32 cut-off (version 0: a level, turned into hertz), curve key;
//          from 2 u32 flags (bit 31: occlusion), u32 minimum occlusion
//          cut-off
//   fade-in, fade-out  curve key; from 1 f32 duration (seconds)
//   pan    below 0x1000: u32 flags; per axis f32 channel-0 position, gain,
//          maximum (minimum = -maximum), blend; f32 near, far. From 0x1000:
//          u32 flags; u32 n (8 above 0x1003; the first 8 kept); per axis n
//          f32 channel positions, f32 gain, minimum, maximum, blend; f32
//          near, far; from 0x1001 (a skipped u32 below 0x1004) n u32
//          channel flags; 0x1002 per channel 7 skipped u32 and 5 i32
//          extra-output levels; from 0x1003 per channel 5 i32 levels
//   low-frequency send  i32 level; from 1 u32 flags, level curve key
//   3D cone  2 skipped f32, f32 inner, f32 outer (cosines), level curve key,
//          low-pass curve key, 3 f32 direction; from 2 u32 channel mask,
//          else u16 channel, u16 designated flag (0xFFFF none)
//   directional microphone  nothing
//   user   u32 flags, u32 curve key; from 0x1000 f32 kept value, f32 ramp
//          end; from 0x1001 a skipped f32 and 512 skipped bytes; from 0x1003
//          u32 channel mask
#pragma once

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

class SLib;
class SLib_instance;
class SLib_set_instance;
struct MTH_tt_Curve;
struct MTH_tt_Vector3;
struct SLib_tt_MicrophoneSlot;

constexpr u32 SLib_kInsertPitch = 1;
constexpr u32 SLib_kInsertDoppler = 2;
constexpr u32 SLib_kInsertFadeIn = 3;
constexpr u32 SLib_kInsertFadeOut = 4;
constexpr u32 SLib_kInsertPan = 5;
constexpr u32 SLib_kInsert3DVolume = 6;
constexpr u32 SLib_kInsertGain = 7;
constexpr u32 SLib_kInsertUserFirst = 8;
constexpr u32 SLib_kInsertUserLast = 23;
constexpr u32 SLib_kInsertFilter = 24;
constexpr u32 SLib_kInsertLfe = 25;
constexpr u32 SLib_kInsert3DCone = 26;
constexpr u32 SLib_kInsertDirMic = 27;
constexpr u32 SLib_kInsertsPerSet = 32;
// Channels an insert addresses (mask bits 0-7).
constexpr u32 SLib_kInsertChannels = 8;

// Events.
constexpr u32 SLib_kInsertPrepared = 0;
constexpr u32 SLib_kInsertFrame = 1;
constexpr u32 SLib_kInsertStopAsked = 2;
constexpr u32 SLib_kInsertMemberStarted = 4;

// The instance's low-pass-used flag.
constexpr u32 SLib_kInstLowPassUsed = 0x80;

class SLib_insert : public MEM_Allocator_S {
 public:
  virtual ~SLib_insert() = default;
  virtual SLib_insert* pt_Clone() const = 0;
  // From a definition of the same kind (curves shared, one more reference
  // each); another kind changes nothing.
  virtual void Copy(const SLib_insert& other) = 0;
  // The advanced cursor, or null (reported) when the record is cut short.
  virtual char* pc_Load(char* cursor, u32 version) = 0;
  virtual u32 u32_GetMemorySize(u32 withResources) const = 0;

  u16 mu16_Version = 0;
  u16 mu16_Type = 0;
  u32 mu32_ChannelMask = 0;
};

class SLib_insert_instance : public MEM_Allocator_S {
 public:
  virtual ~SLib_insert_instance() = default;
  virtual void Apply(u32 event, SLib_instance* instance, SLib* library) = 0;
  virtual void Nothing() {}

  u32 mu32_EventMask = 0;
  const SLib_insert* mpt_Definition = nullptr;
};

SLib_insert* SLib_insert_pt_Create(u32 typeWord);
SLib_insert_instance* SLib_insert_instance_pt_Create(u32 type, const SLib_insert* definition);
// The DSP kinds' definitions and instances (null for other types).
SLib_insert* SLib_insert_pt_CreateDsp(u32 type);
SLib_insert_instance* SLib_insert_pt_CreateDspInstance(u32 type);
// Fade-in, fade-out, pan, low-frequency send, 3D cone and directional
// microphone (null for other types).
SLib_insert* SLib_insert_pt_CreateShape(u32 type);
SLib_insert_instance* SLib_insert_pt_CreateShapeInstance(u32 type);
// The events an instance of the type acts in (bit p: event p); 0 outside
// the table.
u32 SLib_insert_u32_EventMask(u32 type);
// Runs the chain for one event: each instance whose mask has the event bit
// (null entries skipped, at most 32).
void SLib_insert_RunChain(SLib_insert_instance* const* instances, u32 count, u32 event, SLib_instance* instance,
                          SLib* library);
// A cut-off into the instance's: c when it is 0, else the smaller.
void SLib_CombineCutoff(SLib_instance* instance, u32 cutoff);

// ---- Gain and pitch.

class SLib_insert_gain : public SLib_insert {
 public:
  SLib_insert_gain() { mu16_Type = SLib_kInsertGain; }
  SLib_insert* pt_Clone() const override;
  void Copy(const SLib_insert& other) override;
  char* pc_Load(char* cursor, u32 version) override;
  u32 u32_GetMemorySize(u32) const override { return sizeof(*this); }
  i32 mi32_Gain = 0;
};

class SLib_insert_pitch : public SLib_insert {
 public:
  SLib_insert_pitch() { mu16_Type = SLib_kInsertPitch; }
  SLib_insert* pt_Clone() const override;
  void Copy(const SLib_insert& other) override;
  char* pc_Load(char* cursor, u32 version) override;
  u32 u32_GetMemorySize(u32) const override { return sizeof(*this); }
  f32 mf32_Base = 1.0f;
  f32 mf32_Maximum = 1.02f;
  f32 mf32_Minimum = 0.98f;
};

// ---- User insert: an input through a curve onto an output.

// Flags: input (bits 0-7), output (bits 8-15), modes.
constexpr u32 SLib_kUserInputTime = 1;
constexpr u32 SLib_kUserInputSpeed = 2;
constexpr u32 SLib_kUserInputMicrophones = 51;
constexpr u32 SLib_kUserOutVolume = 0x01;
constexpr u32 SLib_kUserOutPitch = 0x02;
constexpr u32 SLib_kUserOutPanX = 0x03;
constexpr u32 SLib_kUserOutPanY = 0x04;
constexpr u32 SLib_kUserOutSend0 = 0x05;
constexpr u32 SLib_kUserOutLowPass = 0x11;
constexpr u32 SLib_kUserRestartOnStart = 0x10000;
constexpr u32 SLib_kUserResetOnStop = 0x20000;
constexpr u32 SLib_kUserResetToMin = 0x40000;
constexpr u32 SLib_kUserResetParks = 0x80000;
constexpr u32 SLib_kUserWrap = 0x100000;
constexpr u32 SLib_kUserHold = 0x200000;
constexpr u32 SLib_kUserStopRamps = 0x400000;
constexpr u32 SLib_kUserClamp = 0x800000;
constexpr u32 SLib_kUserRestartOnStop = 0x1000000;

// User insert states.
enum : u32 {
  SLib_kUserIdle = 0,
  SLib_kUserEvaluating = 1,
  SLib_kUserRamping = 2,
  SLib_kUserHolding = 3,
  SLib_kUserParked = 4,
};

class SLib_insert_user : public SLib_insert {
 public:
  explicit SLib_insert_user(u16 type = SLib_kInsertUserFirst);
  ~SLib_insert_user() override;
  SLib_insert* pt_Clone() const override;
  void Copy(const SLib_insert& other) override;
  char* pc_Load(char* cursor, u32 version) override;
  u32 u32_GetMemorySize(u32 withResources) const override;
  u32 u32_Input() const { return mu32_Flags & 0xFF; }
  u32 u32_Output() const { return (mu32_Flags >> 8) & 0xFF; }

  u32 mu32_Flags = 0x800101;
  MTH_tt_Curve* mpt_Curve = nullptr;
  f32 mf32_Kept = 0.0f;
  f32 mf32_RampEnd = 0.0f;
};

class SLib_insert_instance_user : public SLib_insert_instance {
 public:
  void Apply(u32 event, SLib_instance* instance, SLib* library) override;
  // With a value: states 0, 2 and 3 become 1. With null: the reset.
  void Trigger(const f32* value);

  u32 mu32_State = SLib_kUserIdle;
  f32 mf32_Input = 0.0f;
  f32 mf32_Value = 0.0f;

 private:
  const SLib_insert_user& Def() const { return *static_cast<const SLib_insert_user*>(mpt_Definition); }
  void Reset();
  void Restart();
  f32 f32_ReadInput(SLib_instance* instance, SLib* library) const;
  // Maps the input through the curve with the out-of-range mode; 0 when the
  // evaluation stops here.
  u32 b_Map(SLib_instance* instance);
  void Evaluate(SLib_instance* instance, SLib* library);
  void Ramp(SLib_instance* instance, SLib* library);
  void Put(SLib_instance* instance) const;
  void RunState(SLib_instance* instance, SLib* library);
};

// ---- DSP inserts. The microphones of an instance: the active microphones
// of the scene mix, those of its routing mask when the routing is negative.

class SLib_insert_doppler : public SLib_insert {
 public:
  SLib_insert_doppler() { mu16_Type = SLib_kInsertDoppler; }
  ~SLib_insert_doppler() override;
  SLib_insert* pt_Clone() const override;
  void Copy(const SLib_insert& other) override;
  char* pc_Load(char* cursor, u32 version) override;
  u32 u32_GetMemorySize(u32 withResources) const override;
  f32 mf32_Scale = 1.0f;
  f32 mf32_Minimum = 1.0f;
  f32 mf32_Maximum = 10.0f;
  MTH_tt_Curve* mpt_LevelCurve = nullptr;
  MTH_tt_Curve* mpt_PitchCurve = nullptr;
};

class SLib_insert_3dVolume : public SLib_insert {
 public:
  SLib_insert_3dVolume() { mu16_Type = SLib_kInsert3DVolume; }
  ~SLib_insert_3dVolume() override;
  SLib_insert* pt_Clone() const override;
  void Copy(const SLib_insert& other) override;
  char* pc_Load(char* cursor, u32 version) override;
  u32 u32_GetMemorySize(u32 withResources) const override;
  // Flags: bit 0 spherical; bits 1, 2, 3 the X, Y, Z axes.
  u32 mu32_Flags = 1;
  f32 maf32_Min[3] = {20.0f, 20.0f, 20.0f};
  f32 maf32_Max[3] = {168.0f, 168.0f, 168.0f};
  f32 maf32_Cutoff[3] = {500.0f, 500.0f, 500.0f};
  f32 mf32_Segment = 0.0f;
  f32 maf32_Rolloff[3] = {2.8205557f, 2.8205557f, 2.8205557f};
  f32 maf32_Slope[3] = {0.00014975155f, 0.00014975155f, 0.00014975155f};
  f32 maf32_LevelAtMax[3] = {0.049717516f, 0.049717516f, 0.049717516f};
  MTH_tt_Curve* mapt_Curves[3] = {};
};

class SLib_insert_filter : public SLib_insert {
 public:
  SLib_insert_filter() { mu16_Type = SLib_kInsertFilter; }
  ~SLib_insert_filter() override;
  SLib_insert* pt_Clone() const override;
  void Copy(const SLib_insert& other) override;
  char* pc_Load(char* cursor, u32 version) override;
  u32 u32_GetMemorySize(u32 withResources) const override;
  u32 mu32_Flags = 0;
  u32 mu32_Cutoff = 5000;
  u32 mu32_MinOcclusion = 0;
  MTH_tt_Curve* mpt_Curve = nullptr;
};

// The 3D volume instance: its far-range line cache. At event 0 it gives a
// set instance its shape as the source offset: a line source (spherical with
// a segment length, along the axis its flag names) or a box (per axis, the
// axes not measured reaching to their minimum distance).
class SLib_insert_instance_3dVolume : public SLib_insert_instance {
 public:
  void Apply(u32 event, SLib_instance* instance, SLib* library) override;
  static void ShapeOffset(void* data, const SLib_set_instance* set, u32 channel, u32 microphone,
                          MTH_tt_Vector3* offset);
  // The level of a source point heard by a microphone (spherical, or the
  // enabled axes added).
  i32 i32_LevelAt(const MTH_tt_Vector3& source, const MTH_tt_Vector3& mic, const SLib_instance* instance, f32 k,
                  const f32* factors, f32 weight);
  // The level (hundredths of a decibel) at distance d on axis i with the
  // rolloff factor k and the category's distance factor and weight.
  i32 i32_Level(u32 axis, f32 d, f32 k, const f32 factors[3], f32 weight);

  // Per axis: what the line was built for, its amplitude at the maximum
  // distance and its slope.
  f32 maf32_CacheK[3] = {-1.0f, -1.0f, -1.0f};
  f32 maf32_CacheMin[3] = {}, maf32_CacheMax[3] = {}, maf32_CacheCut[3] = {};
  f32 maf32_CacheAmplitude[3] = {}, maf32_CacheSlope[3] = {};
  u32 mu32_LineBuilds = 0;
};

// ---- Shapes in time, the low-frequency send, the cone, the directional
// microphone.

// Fade-in and fade-out: a level curve run over its x range in the duration
// (seconds; 0: the x range in seconds).
class SLib_insert_fadein : public SLib_insert {
 public:
  SLib_insert_fadein() { mu16_Type = SLib_kInsertFadeIn; }
  ~SLib_insert_fadein() override;
  SLib_insert* pt_Clone() const override;
  void Copy(const SLib_insert& other) override;
  char* pc_Load(char* cursor, u32 version) override;
  u32 u32_GetMemorySize(u32 withResources) const override;
  MTH_tt_Curve* mpt_Curve = nullptr;
  f32 mf32_Duration = 0.0f;
};

class SLib_insert_fadeout : public SLib_insert_fadein {
 public:
  SLib_insert_fadeout() { mu16_Type = SLib_kInsertFadeOut; }
  SLib_insert* pt_Clone() const override;
};

// Fade states.
enum : u32 { SLib_kFadeWaiting = 0, SLib_kFadeRunning = 1, SLib_kFadeDone = 2 };

// The fade instances: both kinds share the state; the fade-out also holds
// the set's stop until its curve has run.
class SLib_insert_instance_fade : public SLib_insert_instance {
 public:
  void Apply(u32 event, SLib_instance* instance, SLib* library) override;
  u32 mu32_State = SLib_kFadeWaiting;
  i32 mi32_Level = 0;
  f32 mf32_Position = 0.0f;

 private:
  // Moves the position by one frame; 1 when it reached the end.
  u32 b_Advance(const SLib_insert_fadein& def, SLib* library);
  void BeginFadeOut(const SLib_insert_fadein& def, SLib_instance* instance);
  void FadeInFrame(const SLib_insert_fadein& def, SLib_instance* instance, SLib* library);
  void FadeOutFrame(const SLib_insert_fadein& def, SLib_instance* instance, SLib* library);
};

// Low-frequency send: a level on extra output 0 (flag bit 0: the level
// curve's value at its maximum x).
class SLib_insert_lfe : public SLib_insert {
 public:
  SLib_insert_lfe() { mu16_Type = SLib_kInsertLfe; }
  ~SLib_insert_lfe() override;
  SLib_insert* pt_Clone() const override;
  void Copy(const SLib_insert& other) override;
  char* pc_Load(char* cursor, u32 version) override;
  u32 u32_GetMemorySize(u32 withResources) const override;
  i32 mi32_Level = 0;
  u32 mu32_Flags = 0;
  MTH_tt_Curve* mpt_Curve = nullptr;
};

// 3D cone: the level (and low-pass) by how far the microphones are from the
// source's direction: inner and outer are cosines of the half-angles.
class SLib_insert_3dCone : public SLib_insert {
 public:
  SLib_insert_3dCone() { mu16_Type = SLib_kInsert3DCone; }
  ~SLib_insert_3dCone() override;
  SLib_insert* pt_Clone() const override;
  void Copy(const SLib_insert& other) override;
  char* pc_Load(char* cursor, u32 version) override;
  u32 u32_GetMemorySize(u32 withResources) const override;
  f32 maf32_Skipped[2] = {};
  f32 mf32_Inner = 0.867f;
  f32 mf32_Outer = 0.506f;
  MTH_tt_Curve* mpt_LevelCurve = nullptr;
  MTH_tt_Curve* mpt_LowPassCurve = nullptr;
  f32 maf32_Direction[3] = {1.0f, 0.0f, 0.0f};
};

// Directional microphone: the microphones' own directional records decide.
class SLib_insert_dirmic : public SLib_insert {
 public:
  SLib_insert_dirmic() { mu16_Type = SLib_kInsertDirMic; }
  SLib_insert* pt_Clone() const override;
  void Copy(const SLib_insert& other) override;
  char* pc_Load(char* cursor, u32 version) override;
  u32 u32_GetMemorySize(u32) const override { return sizeof(*this); }
};

// ---- Pan: the source placed between the speakers from where the
// microphones hear it, or each channel at its fixed position, or a mix by
// distance.

constexpr u32 SLib_kPan3D = 0x10000;
constexpr u32 SLib_kPanFixed = 0x20000;
constexpr u32 SLib_kPanExtra = 0x40000;
constexpr u32 SLib_kPanInvert = 0x80000;
constexpr u32 SLib_kPanChannelBits = SLib_kPan3D | SLib_kPanFixed | SLib_kPanInvert;

class SLib_insert_pan : public SLib_insert {
 public:
  SLib_insert_pan();
  SLib_insert* pt_Clone() const override;
  void Copy(const SLib_insert& other) override;
  char* pc_Load(char* cursor, u32 version) override;
  u32 u32_GetMemorySize(u32) const override { return sizeof(*this); }

  u32 mu32_Flags = 0;
  f32 maf32_Fixed[SLib_kInsertChannels][2] = {};  // per channel: left-right, front-back
  f32 maf32_Gain[2] = {1.0f, 1.0f};
  f32 maf32_Min[2] = {-1.0f, -1.0f};
  f32 maf32_Max[2] = {1.0f, 1.0f};
  f32 maf32_Blend[2] = {};
  f32 mf32_Near = 0.0f;
  f32 mf32_Far = 0.0f;
  u32 mau32_ChannelFlags[SLib_kInsertChannels] = {};
  i32 mai32_Levels[SLib_kInsertChannels][5];
};

class SLib_insert_instance_pan : public SLib_insert_instance {
 public:
  void Apply(u32 event, SLib_instance* instance, SLib* library) override;

  f32 maf32_Pan[SLib_kInsertChannels][2] = {};
  f32 maf32_Gain[2] = {1.0f, 1.0f};
  f32 maf32_Half[2] = {1.0f, 1.0f};
  f32 maf32_Centre[2] = {};

 private:
  void Ranges(SLib_instance* instance, SLib* library);
  void Prepare(SLib_instance* instance, SLib* library);
  // The 3D pan on axis i of a point heard by a microphone.
  f32 f32_Pan3D(const MTH_tt_Vector3& point, const SLib_tt_MicrophoneSlot* slot, u32 axis, f32 surround) const;
};
