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
//   1 pitch, 7 gain, 8-23 user insert 0-15 (the others are not built yet:
//   the factories answer null for them).
//
// Records (little-endian):
//   pitch  f32 base, f32 maximum, f32 minimum
//   gain   i32 gain (hundredths of a decibel)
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
