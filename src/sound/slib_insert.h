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
//   1 pitch, 2 Doppler, 6 3D volume, 7 gain, 8-23 user insert 0-15,
//   24 filter (the others are not built yet: the factories answer null).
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
//   user   u32 flags, u32 curve key; from 0x1000 f32 kept value, f32 ramp
//          end; from 0x1001 a skipped f32 and 512 skipped bytes; from 0x1003
//          u32 channel mask
#pragma once

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

class SLib;
class SLib_instance;
struct MTH_tt_Curve;

constexpr u32 SLib_kInsertPitch = 1;
constexpr u32 SLib_kInsertDoppler = 2;
constexpr u32 SLib_kInsert3DVolume = 6;
constexpr u32 SLib_kInsertFilter = 24;
constexpr u32 SLib_kInsertGain = 7;
constexpr u32 SLib_kInsertUserFirst = 8;
constexpr u32 SLib_kInsertUserLast = 23;
constexpr u32 SLib_kInsertsPerSet = 32;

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

// The 3D volume instance: its far-range line cache.
class SLib_insert_instance_3dVolume : public SLib_insert_instance {
 public:
  void Apply(u32 event, SLib_instance* instance, SLib* library) override;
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
