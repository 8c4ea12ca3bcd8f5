// Parameter modulators, the sound variables file and the sound variable
// values.
//
// A parameter modulator animates one field of an aux effect's parameter
// block through a curve, driven by a source: a user parameter of the
// scene-mix instance that runs it, one of the 32 global sound variables, or
// elapsed time. Modulators are stored with their effect; a scene-mix
// instance keeps one state record per runnable modulator.
//
// Modulator record (little-endian, typed readers, mode 2 unless said):
//   u32 version (at most 2), u32 flags, f32 glide time, f32 target,
//   f32 source scale, u32 id, u32 curve key (0: none), 256 bytes of name
//   (mode 1, skipped), from version 2 u32 destination.
// Below version 2 the destination and the value kind come from the legacy
// parameter number in flags bits 8-19.
//
// Sound variables file (file kind 8; an empty entry is an empty file):
//   u32 version (at most 1), u16 count, count variables:
//     u32 version (at most 1), u16 id, u32 scope, u8 value count n,
//     64 bytes of name and 4 bytes (mode 1, skipped),
//     n x {u8 value, 64 bytes of name (mode 1, skipped)}
//   then 4 bytes (mode 1, skipped).
#pragma once

#include <memory>
#include <vector>

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"
#include "sound/slib_files.h"

struct MTH_tt_Curve;
class MDF;
class SLib_aux;
class SLib_instance;

// The 32 global sound variables that scripts set (codes 150 to 181); zero
// at start.
constexpr u32 SLib_kGlobalSoundVariables = 32;
extern f32 SLib_gaf32_GlobalSoundVariables[SLib_kGlobalSoundVariables];

// ---- Modulator flags.
constexpr u32 SLib_kModSourceMask = 0xFF;
constexpr u32 SLib_kModSourceTime = 49;
constexpr u32 SLib_kModRunnableMask = 0xF00;
constexpr u32 SLib_kModRunnable = 0x100;
constexpr u32 SLib_kModKindMask = 0xF000;
constexpr u32 SLib_kModStartActive = 1u << 20;
constexpr u32 SLib_kModRestartOnStart = 1u << 24;
constexpr u32 SLib_kModDisabled = 1u << 25;
constexpr u32 SLib_kModWrap = 1u << 28;
constexpr u32 SLib_kModClampFinish = 1u << 29;
constexpr u32 SLib_kModGlide = 1u << 30;
constexpr u32 SLib_kModClamp = 1u << 31;
// A set's modulator, or a scene-mix category's override of it, gives the
// level of one effect send (the set's modulated parameter i is send i):
// bit 0 (overrides only) replaces the set's value instead of adding to it;
// bit 1 the send does not follow the instance volume; bit 2 the value is
// driven by the distance to the microphones.
constexpr u32 SLib_kModSendReplace = 0x1;
constexpr u32 SLib_kModSendOwn = 0x2;
constexpr u32 SLib_kModSendByDistance = 0x4;
constexpr u32 SLib_kModulatorVersion = 2;
// Smallest stored record (versions 0 and 1).
constexpr u32 SLib_kModulatorMinBytes = 7 * 4 + 256;

struct SLib_tt_Modulator : public MEM_Allocator_S {
  SLib_tt_Modulator() = default;
  // Drops the curve reference.
  ~SLib_tt_Modulator();
  SLib_tt_Modulator(const SLib_tt_Modulator&) = delete;
  SLib_tt_Modulator& operator=(const SLib_tt_Modulator&) = delete;

  // Reads a record; the advanced cursor, or null (reported) for a newer
  // version or data cut short. A curve key is queued with the curve loader.
  char* pu32_Load(char* cursor);
  // A copy sharing the curve (one more reference).
  SLib_tt_Modulator* pt_Duplicate() const;
  // Becomes an equal of another in place, sharing its curve (one more
  // reference; the curve held before is released).
  void CopyFrom(const SLib_tt_Modulator& other);
  void ReleaseCurve();
  // flags & 0xF00 is 0x100.
  u32 b_IsRunnable() const { return (u32_Flags & SLib_kModRunnableMask) == SLib_kModRunnable; }
  // As a send level (hundredths of a decibel): the target in decibels x 100,
  // rounded to the nearest.
  i32 i32_GetLevel() const;
  // The level at a source value x (a distance): with a curve, the curve at
  // x divided by the source scale (when not 0), clamped to its keys, x 100
  // rounded; without one the level.
  i32 i32_GetLevelAt(f32 x) const;

  u32 u32_Id = 0;
  u32 u32_Flags = 0;
  MTH_tt_Curve* pt_Curve = nullptr;
  f32 f32_GlideTime = 0.0f;
  f32 f32_Target = 0.0f;
  f32 f32_SourceScale = 0.0f;
  u32 u32_Destination = 0;
};

// The legacy parameter numbers of records below version 2: sets the kind
// and the runnable bits and the destination for a number with an entry;
// others leave both unchanged.
void SLib_TranslateLegacyModulator(u32* flags, u32* destination);

// States of a modulator run.
enum : u32 {
  SLib_kModIdle = 0,
  SLib_kModActive = 1,
  SLib_kModGliding = 2,
  SLib_kModFinished = 3,
  SLib_kModOff = 4,
};
// Events.
enum : u32 {
  SLib_kModEventReset = 0,
  SLib_kModEventStart = 1,
  SLib_kModEventActivate = 2,
  SLib_kModEventEvaluate = 3,
};

struct SLib_tt_ModulatorState {
  // Reset, start, activate, or evaluate and write the output into the
  // target's parameter block. `instance` gives the user parameters (null:
  // they read 0); the frame time is the library's.
  void Event(u32 event, SLib_instance* instance, SLib_aux* target);
  // On: states 0, 2 and 3 become 1. Off: 0, or 4 for a disabled modulator.
  void Enable(u32 on);

  const SLib_tt_Modulator* pt_Modulator = nullptr;
  f32 f32_Source = 0.0f;  // the glide speed while gliding
  f32 f32_Output = 0.0f;
  u32 u32_State = SLib_kModIdle;
};

// Writes a value into a parameter block in a modulator's value kind: 0x1000
// and 0x2000 i32 (+ 0.5, truncated), 0x3000 f32, 0x4000 i32 hundredths,
// 0x5000 and 0x6000 i16, 0x7000 and 0x8000 i8. Nothing for another kind or
// when the field would pass the block's end. Integers saturate at the
// field's range.
void SLib_WriteModulated(void* block, u32 blockSize, u32 destination, u32 flags, f32 value);

// ---- Sound variables file.

constexpr u32 SLib_kVariableMaxValues = 255;

struct SLib_tt_SoundVariable : public MEM_Allocator_S {
  u32 b_IsAllowed(u8 value) const;
  // The first allowed value (0 when none).
  u8 u8_GetDefault() const { return au8_Values.empty() ? 0 : au8_Values[0]; }
  // 1 when added; 0 when already allowed or the list is full.
  u32 b_AddValue(u8 value);
  void RemoveValue(u32 index);

  u16 u16_Id = 0;
  std::vector<u8> au8_Values;
  u32 u32_Scope = 0;  // not 0: one global value; 0: one value per modifier
};

class SLib_sound_variable_file : public SLib_file {
 public:
  SLib_sound_variable_file() { mu16_Kind = SLib_kFileVariables; }
  // Reads the entry (an empty entry is an empty file). 0 with a report for a
  // newer version or data cut short.
  u32 b_Load(LOA_tt_Ref* ref) override;
  // Reads the stored form from bounded data.
  u32 b_LoadFrom(char* cursor, u32 size);
  // Null: nothing here (the owner deletes the file); else the variables of
  // another variables file, their value lists rebuilt value by value.
  void CopyFrom(SLib_file* other) override;
  // 6 + 4 x count + sum of (value count + 11).
  u32 u32_GetMemorySize(u32 flag) override;
  void Destroy() override { delete this; }

  SLib_tt_SoundVariable* pt_FindVariable(u16 id) const;
  u16 u16_GetCount() const { return static_cast<u16>(mapt_Variables.size()); }

  std::vector<std::unique_ptr<SLib_tt_SoundVariable>> mapt_Variables;
};

// ---- Sound variable values: one value per global variable and one per
// (modifier, variable) pair, created with the default on first use.

class SLib_VariableValues : public MEM_Allocator_S {
 public:
  // Clears every value, then binds the definitions (null: none).
  void BindFile(SLib_sound_variable_file* file);
  // Every value and the binding go.
  void Clear();
  // Every value goes; the binding stays.
  void ClearKeepFile();
  void SetValue(MDF* modifier, u16 key, u8 value);
  u8 u8_GetValue(MDF* modifier, u16 key);

  i32 i32_FindGlobal(u16 key) const;
  i32 i32_FindModifier(const MDF* modifier, u16 key) const;
  void AddGlobal(const SLib_tt_SoundVariable& definition);
  void AddModifier(MDF* modifier, const SLib_tt_SoundVariable& definition);

  SLib_sound_variable_file* pt_GetFile() const { return mpo_File; }
  u16 u16_GetGlobalCount() const { return static_cast<u16>(mau8_GlobalValues.size()); }
  u32 u32_GetModifierCount() const { return static_cast<u32>(mau8_ModifierValues.size()); }

 private:
  SLib_sound_variable_file* mpo_File = nullptr;
  std::vector<u8> mau8_GlobalValues;
  std::vector<u16> mau16_GlobalKeys;
  std::vector<MDF*> mapo_Modifiers;
  std::vector<u8> mau8_ModifierValues;
  std::vector<u16> mau16_ModifierKeys;
};
using SLib_tt_VariableValues = SLib_VariableValues;
