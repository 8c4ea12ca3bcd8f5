// Aux effects: the description of one hardware effect (its type, an output
// level and the effect's parameters) with an optional list of parameter
// modulators. Scene-mix files carry one per effect slot; the aux slots copy,
// blend and compare them and send them to the effect back end. No effect
// processes sound here: each kind is a parameter record with load, copy,
// blend and compare operations.
//
// Parameter blocks are standard-layout records of 32-bit fields, the level
// first: the modulators and the back end address their fields by byte
// offset, so each offset is checked below.
//
// Stored form (read with the typed readers): a list of chunks, each a
// 32-bit tag and its content, ended by the tag 0xFFFFFFFF. Tags every kind
// but the no-effect kind knows:
//   0xEA51 current block: i32 level, then the parameters in block order
//   0xEA52 modulators: u32 count, then that many modulator records
//   0xEA53 versioned block: u32 has-level, the parameters, i32 level when
//          has-level is not 0 (else the level keeps its value)
//   set-level tag (per kind): one i32 level
// plus older tags per kind that are read (and mostly discarded) so that old
// data loads. A tag a kind does not know is skipped alone.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

struct SLib_tt_Modulator;

// Effect types.
enum : i32 {
  SLib_kAuxEcho = 0,
  SLib_kAuxReverb = 1,
  SLib_kAuxEqualizer = 2,
  SLib_kAuxNoEffect = 3,
  SLib_kAuxAgcCompressor = 4,
  SLib_kAuxAutoWah = 5,
  SLib_kAuxChorus = 6,
  SLib_kAuxDistortion = 7,
  SLib_kAuxFlanger = 8,
  SLib_kAuxFreqShifter = 9,
  SLib_kAuxVocalMorpher = 10,
  SLib_kAuxPitchShifter = 11,
  SLib_kAuxRingModulator = 12,
  SLib_kAuxTypes = 13,
};

constexpr u32 SLib_kAuxTagEnd = 0xFFFFFFFFu;
constexpr u32 SLib_kAuxTagCurrent = 0xEA51;
constexpr u32 SLib_kAuxTagModulators = 0xEA52;
constexpr u32 SLib_kAuxTagVersioned = 0xEA53;

// ---- Parameter blocks.

struct SLib_tt_AuxEcho {
  i32 i32_Level;
  f32 f32_Delay, f32_LRDelay, f32_Damping, f32_Feedback, f32_Spread;
};

struct SLib_tt_AuxReverb {
  i32 i32_Level;
  u32 u32_Environment;
  f32 f32_EnvironmentSize, f32_Diffusion;
  i32 i32_Room, i32_RoomHF, i32_RoomLF;
  f32 f32_DecayTime, f32_DecayHFRatio, f32_DecayLFRatio;
  i32 i32_Reflections;
  f32 f32_ReflectionsDelay;
  f32 af32_ReflectionsPan[3];
  i32 i32_Reverb;
  f32 f32_ReverbDelay;
  f32 af32_ReverbPan[3];
  f32 f32_EchoTime, f32_EchoDepth, f32_ModulationTime, f32_ModulationDepth;
  f32 f32_AirAbsorptionHF, f32_HFReference, f32_LFReference, f32_RoomRolloffFactor;
  u32 u32_Flags;
};

struct SLib_tt_AuxEqualizer {
  i32 i32_Level;
  i32 i32_LowGain;
  f32 f32_LowCutoff;
  i32 i32_Mid1Gain;
  f32 f32_Mid1Centre, f32_Mid1Width;
  i32 i32_Mid2Gain;
  f32 f32_Mid2Centre, f32_Mid2Width;
  i32 i32_HighGain;
  f32 f32_HighCutoff;
};

struct SLib_tt_AuxAgcCompressor {
  i32 i32_Level;
  u32 u32_OnOff;
};

struct SLib_tt_AuxAutoWah {
  i32 i32_Level;
  f32 f32_AttackTime, f32_ReleaseTime;
  i32 i32_Resonance, i32_PeakLevel;
};

// The chorus and the flanger share one layout.
struct SLib_tt_AuxChorus {
  i32 i32_Level;
  u32 u32_Waveform;
  i32 i32_Phase;
  f32 f32_Rate, f32_Depth, f32_Feedback, f32_Delay;
};
using SLib_tt_AuxFlanger = SLib_tt_AuxChorus;

struct SLib_tt_AuxDistortion {
  i32 i32_Level;
  f32 f32_Edge;
  i32 i32_Gain;
  f32 f32_LowPassCutoff, f32_EQCentre, f32_EQBandwidth;
};

struct SLib_tt_AuxFreqShifter {
  i32 i32_Level;
  f32 f32_Frequency;
  u32 u32_LeftDirection, u32_RightDirection;
};

struct SLib_tt_AuxVocalMorpher {
  i32 i32_Level;
  u32 u32_PhonemeA;
  i32 i32_PhonemeACoarseTuning;
  u32 u32_PhonemeB;
  i32 i32_PhonemeBCoarseTuning;
  u32 u32_Waveform;
  f32 f32_Rate;
};

struct SLib_tt_AuxPitchShifter {
  i32 i32_Level;
  i32 i32_CoarseTune, i32_FineTune;
};

struct SLib_tt_AuxRingModulator {
  i32 i32_Level;
  f32 f32_Frequency, f32_HighPassCutoff;
  u32 u32_Waveform;
};

// The offsets the stored modulators address.
static_assert(offsetof(SLib_tt_AuxReverb, i32_Room) == 16);
static_assert(offsetof(SLib_tt_AuxReverb, f32_DecayTime) == 28);
static_assert(offsetof(SLib_tt_AuxReverb, i32_Reflections) == 40);
static_assert(offsetof(SLib_tt_AuxReverb, f32_ReflectionsDelay) == 44);
static_assert(offsetof(SLib_tt_AuxReverb, af32_ReflectionsPan) == 48);
static_assert(offsetof(SLib_tt_AuxReverb, i32_Reverb) == 60);
static_assert(offsetof(SLib_tt_AuxReverb, f32_ReverbDelay) == 64);
static_assert(offsetof(SLib_tt_AuxReverb, af32_ReverbPan) == 68);
static_assert(offsetof(SLib_tt_AuxReverb, f32_EchoTime) == 80);
static_assert(offsetof(SLib_tt_AuxReverb, f32_LFReference) == 104);
static_assert(offsetof(SLib_tt_AuxReverb, u32_Flags) == 112);
static_assert(offsetof(SLib_tt_AuxEcho, f32_Spread) == 20);
static_assert(offsetof(SLib_tt_AuxEqualizer, f32_HighCutoff) == 40);
static_assert(offsetof(SLib_tt_AuxAutoWah, i32_PeakLevel) == 16);
static_assert(offsetof(SLib_tt_AuxChorus, f32_Delay) == 24);
static_assert(offsetof(SLib_tt_AuxDistortion, f32_EQBandwidth) == 20);
static_assert(offsetof(SLib_tt_AuxFreqShifter, u32_RightDirection) == 12);
static_assert(offsetof(SLib_tt_AuxVocalMorpher, f32_Rate) == 24);
static_assert(offsetof(SLib_tt_AuxPitchShifter, i32_FineTune) == 8);
static_assert(offsetof(SLib_tt_AuxRingModulator, u32_Waveform) == 12);

// What a kind knows besides its block: the field kinds of the block, one
// letter per 32-bit word ('I' signed, 'U' unsigned, 'F' float; the level
// first), its set-level tag and its older tags. An older tag's content is
// spelt with the same letters plus 'B' (one byte), 'L' (the level, kept),
// 'P' (the parameters after the level, kept) and '?' (the next field is
// present only when the last 'U' read was not 0).
struct SLib_tt_AuxOldTag {
  u32 u32_Tag;
  const char* pz_Content;
};

struct SLib_tt_AuxKindInfo {
  const char* pz_Layout;
  u32 u32_SetLevelTag;
  const SLib_tt_AuxOldTag* pt_OldTags;
  u32 u32_OldTagCount;
};

// The kind's description; null for a type outside 0 to 12 and for the
// no-effect kind.
const SLib_tt_AuxKindInfo* SLib_pt_AuxKindInfo(i32 type);

class SLib_aux : public MEM_Allocator_S {
 public:
  SLib_aux();
  // Frees the modulators.
  virtual ~SLib_aux();
  SLib_aux(const SLib_aux&) = delete;
  SLib_aux& operator=(const SLib_aux&) = delete;

  // Reads the chunk list at the cursor; the advanced cursor, or null when
  // the list is cut short or holds bad data (reported with the entry's key).
  virtual char* pu32_Load(char* cursor);
  // The level and every parameter 0; the modulators stay.
  virtual void Clear();
  // From an effect of the same kind: copies of its modulators, its level and
  // parameters. Another kind changes nothing.
  virtual void Copy(const SLib_aux& other);
  // this := wA x A + wB x B field by field (A and B of this kind; otherwise
  // nothing changes). The modulators stay.
  virtual void Blend(f32 wA, const SLib_aux& a, f32 wB, const SLib_aux& b);
  // 1 when the types are equal, every integer field is equal and every float
  // field differs by less than 0.0000001.
  virtual u32 b_IsEqual(const SLib_aux& other) const;
  virtual i32 i32_GetLevel() const;
  virtual void SetLevel(i32 level);
  virtual void SetDefaults();
  // 312 + 28 x modulator count.
  virtual u32 u32_GetMemorySize() const;
  // The parameter block (level first); null for the no-effect kind.
  virtual void* pt_GetParameters() = 0;
  const void* pt_GetParameters() const { return const_cast<SLib_aux*>(this)->pt_GetParameters(); }
  // Bytes of the parameter block (0 for the no-effect kind).
  u32 u32_GetParametersSize() const;

  // A new effect of this type holding a copy of this one.
  SLib_aux* pt_Duplicate() const;

  u32 u32_GetModulatorCount() const { return static_cast<u32>(mapt_Modulators.size()); }
  SLib_tt_Modulator* pt_GetModulator(u32 index) const {
    return index < mapt_Modulators.size() ? mapt_Modulators[index].get() : nullptr;
  }
  // Takes ownership of a modulator (tests and tools build effects in code).
  void AddModulator(std::unique_ptr<SLib_tt_Modulator> modulator);

  i32 mi32_Type = -1;

 protected:
  // A tag of the kind other than the common ones: 1 when it was known and
  // read, 0 when it is not the kind's (then skipped alone).
  virtual u32 b_LoadKindChunk(u32 tag, char** cursor);
  // Reads content spelt as in SLib_tt_AuxKindInfo; kept words go to `kept`
  // (when not null). 0 when the data ran out.
  u32 b_ReadContent(const char* content, char** cursor, std::vector<u32>* kept);
  const SLib_tt_AuxKindInfo* pt_Info() const { return SLib_pt_AuxKindInfo(mi32_Type); }

 private:
  u32 b_LoadModulators(char** cursor);
  std::vector<std::unique_ptr<SLib_tt_Modulator>> mapt_Modulators;
};

// One kind: its block and its defaults.
template <class Block, i32 Type>
class SLib_aux_kind : public SLib_aux {
 public:
  static_assert(sizeof(Block) % 4 == 0);
  SLib_aux_kind() { mi32_Type = Type; }
  void* pt_GetParameters() override { return &mt_Params; }
  Block mt_Params{};
};

class SLib_aux_echo : public SLib_aux_kind<SLib_tt_AuxEcho, SLib_kAuxEcho> {};
class SLib_aux_equalizer : public SLib_aux_kind<SLib_tt_AuxEqualizer, SLib_kAuxEqualizer> {};
class SLib_aux_autowah : public SLib_aux_kind<SLib_tt_AuxAutoWah, SLib_kAuxAutoWah> {};
class SLib_aux_chorus : public SLib_aux_kind<SLib_tt_AuxChorus, SLib_kAuxChorus> {};
class SLib_aux_distortion : public SLib_aux_kind<SLib_tt_AuxDistortion, SLib_kAuxDistortion> {};
class SLib_aux_flanger : public SLib_aux_kind<SLib_tt_AuxFlanger, SLib_kAuxFlanger> {};
class SLib_aux_freqshifter : public SLib_aux_kind<SLib_tt_AuxFreqShifter, SLib_kAuxFreqShifter> {};
class SLib_aux_vocalmorpher : public SLib_aux_kind<SLib_tt_AuxVocalMorpher, SLib_kAuxVocalMorpher> {};
class SLib_aux_pitchshifter : public SLib_aux_kind<SLib_tt_AuxPitchShifter, SLib_kAuxPitchShifter> {};

// The reverb also keeps the two older blocks it reads from old chunks
// (0xEA55 and 0xEA56: their version word, then their fields); nothing uses
// them.
class SLib_aux_reverb : public SLib_aux_kind<SLib_tt_AuxReverb, SLib_kAuxReverb> {
 public:
  std::vector<u32> mau32_LegacyA;
  std::vector<u32> mau32_LegacyB;

 protected:
  u32 b_LoadKindChunk(u32 tag, char** cursor) override;
};

// Clear leaves the level and clears the on/off word only.
class SLib_aux_agccompressor : public SLib_aux_kind<SLib_tt_AuxAgcCompressor, SLib_kAuxAgcCompressor> {
 public:
  void Clear() override { mt_Params.u32_OnOff = 0; }
};

// Contributes twice its level to its slot.
class SLib_aux_ringmodulator : public SLib_aux_kind<SLib_tt_AuxRingModulator, SLib_kAuxRingModulator> {
 public:
  i32 i32_GetLevel() const override { return static_cast<i32>(static_cast<u32>(mt_Params.i32_Level) * 2u); }
};

// No effect: no chunk list, no level, no block.
class SLib_aux_nofx : public SLib_aux {
 public:
  SLib_aux_nofx() { mi32_Type = SLib_kAuxNoEffect; }
  char* pu32_Load(char* cursor) override { return cursor; }
  void Clear() override {}
  void Copy(const SLib_aux&) override {}
  void Blend(f32, const SLib_aux&, f32, const SLib_aux&) override {}
  u32 b_IsEqual(const SLib_aux& other) const override { return other.mi32_Type == mi32_Type; }
  i32 i32_GetLevel() const override { return 0; }
  void SetLevel(i32) override {}
  void SetDefaults() override {}
  void* pt_GetParameters() override { return nullptr; }
};

// The effect factory: types 0 to 12 with their defaults; null otherwise.
SLib_aux* SLib_aux_pt_Create(i32 type);
