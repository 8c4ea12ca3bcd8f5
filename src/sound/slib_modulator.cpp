// Parameter modulators: the record reader with its legacy parameter
// numbers, the run states and the write into an effect's block.

#include "sound/slib_modulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/stored/math_curves.h"
#include "sound/slib_aux.h"
#include "sound/slib_instance.h"
#include "sound/slib_mix.h"
#include "sound/slib_sound.h"

// Reads modulators from stored data, runs them frame by frame and writes their output into an
// effect's parameter block. A record is loaded once, with older ones translated to the current
// flag layout, and is then shared read-only by run states that each hold their own source, output
// and state. Start and activate events set a state going; evaluate events then turn a source into
// a curve position, handle the ends of the curve and store the result with a bounds check. Curves
// are reference counted, so each modulator holding one gives back its own reference.
f32 SLib_gaf32_GlobalSoundVariables[SLib_kGlobalSoundVariables] = {};

namespace {

constexpr u8 kModRead = LOA_kModeAlways;

// Legacy parameter numbers 1 to 88: value kind and destination offset (kind
// 0: no entry).
struct LegacyEntry {
  // Uses the same bits as the kind field of the flags (12-15), so translation can OR it in
  // unshifted.
  u16 u16_Kind;
  u16 u16_Offset;
};
// clang-format off
constexpr LegacyEntry kLegacy[89] = {
    {0, 0},                                                          // 0
    {0x4000, 0},                                                     // 1
    {0x3000, 24}, {0x3000, 16}, {0x3000, 20}, {0x3000, 12},          // 2-5
    {0x2000, 4},                                                     // 6
    {0, 0},       {0, 0},                                            // 7, 8
    {0x2000, 20}, {0x2000, 24},                                      // 9, 10
    {0x3000, 44}, {0x3000, 64}, {0x3000, 28}, {0x3000, 32}, {0x3000, 36},  // 11-15
    {0x2000, 40}, {0x2000, 60},                                      // 16, 17
    {0x3000, 48}, {0x3000, 52}, {0x3000, 56}, {0x3000, 68}, {0x3000, 72}, {0x3000, 76}, {0x3000, 80},
    {0x3000, 84}, {0x3000, 88}, {0x3000, 92}, {0x3000, 96}, {0x3000, 100}, {0x3000, 104},  // 18-30
    {0x4000, 0},                                                     // 31
    {0x2000, 16},                                                    // 32
    {0x4000, 0},                                                     // 33
    {0x3000, 4},  {0x3000, 12}, {0x3000, 16}, {0x3000, 8}, {0x3000, 20},  // 34-38
    {0x4000, 0},                                                     // 39
    {0x2000, 4},                                                     // 40
    {0x4000, 0},                                                     // 41
    {0x3000, 4},  {0x3000, 8},                                       // 42, 43
    {0x2000, 16}, {0x2000, 12},                                      // 44, 45
    {0x4000, 0},                                                     // 46
    {0x3000, 4},  {0x3000, 20}, {0x3000, 16}, {0x3000, 12},          // 47-50
    {0x2000, 8},                                                     // 51
    {0x4000, 0},                                                     // 52
    {0x3000, 24}, {0x3000, 16}, {0x3000, 20}, {0x3000, 12},          // 53-56
    {0, 0},                                                          // 57
    {0x2000, 4},                                                     // 58
    {0x4000, 0},                                                     // 59
    {0x3000, 4},                                                     // 60
    {0x2000, 8},  {0x2000, 12},                                      // 61, 62
    {0x4000, 0},                                                     // 63
    {0x3000, 24},                                                    // 64
    {0x2000, 8},  {0x2000, 16}, {0x2000, 4}, {0x2000, 12},           // 65-68
    {0x2000, 20},                                                    // 69
    {0x4000, 0},                                                     // 70
    {0x2000, 4},  {0x2000, 8},                                       // 71, 72
    {0x4000, 0},                                                     // 73
    {0x3000, 4},  {0x3000, 8},                                       // 74, 75
    {0x2000, 12},                                                    // 76
    {0x4000, 0},                                                     // 77
    {0x2000, 4},                                                     // 78
    {0x3000, 8},                                                     // 79
    {0x2000, 12},                                                    // 80
    {0x3000, 16}, {0x3000, 20},                                      // 81, 82
    {0x2000, 24},                                                    // 83
    {0x3000, 28}, {0x3000, 32},                                      // 84, 85
    {0x2000, 36},                                                    // 86
    {0x3000, 40},                                                    // 87
    {0x2000, 8},                                                     // 88
};
// clang-format on

template <class T>
T tSaturateTo(f32 value) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  const f64 v = static_cast<f64>(value);
  // Compared as f64 because f32 cannot hold the i32 maximum exactly; with T = i8, 300 gives 127
  // and -300 gives -128.
  if (v <= static_cast<f64>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<f64>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Copies bytes, so a destination that is not aligned for T still works.
template <class T>
void Put(void* block, u32 destination, T value) {
  std::memcpy(static_cast<u8*>(block) + destination, &value, sizeof(T));
}

// Without a main library the frame time is 0, so elapsed-time sources and glides stand still.
f32 f32_FrameTime() { return SLib_gpo_Main != nullptr ? SLib_gpo_Main->mf32_FrameTime : 0.0f; }

}  // namespace

// Replaces the 12-bit number with a kind and the runnable mark, keeping the source (bits 0-7) and
// the behaviour bits from 20 up. For example flags 0x231 hold number 2 and source 0x31: they
// become 0x3131, with destination 24.
void SLib_TranslateLegacyModulator(u32* flags, u32* destination) {
  const u32 number = (*flags >> 8) & 0xFFF;
  if (number >= sizeof kLegacy / sizeof kLegacy[0] || kLegacy[number].u16_Kind == 0) return;
  *flags = (*flags & ~0xFFF00u) | kLegacy[number].u16_Kind | SLib_kModRunnable;
  *destination = kLegacy[number].u16_Offset;
}

// ---- Modulator.

SLib_tt_Modulator::~SLib_tt_Modulator() { ReleaseCurve(); }

// Fields are stored as they are read, so after a null return the object may hold part of a refused
// record.
char* SLib_tt_Modulator::pu32_Load(char* cursor) {
  const u32 version = LOA_u32_Read(&cursor, kModRead);
  // A failed read is left to the check further down, so a truncated record is reported as cut
  // short and not as a newer version.
  if (!LOA_b_ReadFailed() && version > SLib_kModulatorVersion) {
    CFG_Report("[SND]ERR0012: Modulator in $k%x is refused: version %u is newer than %u\n", LOA_gh_CurFile, version,
               SLib_kModulatorVersion);
    return nullptr;
  }
  u32_Flags = LOA_u32_Read(&cursor, kModRead);
  f32_GlideTime = LOA_f32_Read(&cursor, kModRead);
  f32_Target = LOA_f32_Read(&cursor, kModRead);
  f32_SourceScale = LOA_f32_Read(&cursor, kModRead);
  u32_Id = LOA_u32_Read(&cursor, kModRead);
  const u32 curveKey = LOA_u32_Read(&cursor, kModRead);
  // The name sits before the destination, so it has to be passed over here for the next read to
  // line up.
  LOA_SkipBytes(256, &cursor, LOA_kModeNotIn23);
  if (version >= 2)
    u32_Destination = LOA_u32_Read(&cursor, kModRead);
  else
    SLib_TranslateLegacyModulator(&u32_Flags, &u32_Destination);
  // One check covers all the reads above; it must come before the curve is requested, so that a
  // refused record asks for none.
  if (LOA_b_ReadFailed()) {
    CFG_Report("[SND]ERR0013: Modulator in $k%x is refused: its record is cut short\n", LOA_gh_CurFile);
    return nullptr;
  }
  if (curveKey != 0) LOA_MakeFileRef(curveKey, &pt_Curve, &MTH_p_Callback_LoadCurve, 0, 0);
  return cursor;
}

// The caller owns the result. Run states are not part of a modulator, so nothing of a run is
// carried over.
SLib_tt_Modulator* SLib_tt_Modulator::pt_Duplicate() const {
  SLib_tt_Modulator* copy = new SLib_tt_Modulator;
  copy->u32_Id = u32_Id;
  copy->u32_Flags = u32_Flags;
  copy->pt_Curve = pt_Curve;
  // Both destructors release the curve, so the copy needs a reference of its own.
  if (pt_Curve != nullptr) LOA_AddRefToAddress(pt_Curve, 1);
  copy->f32_GlideTime = f32_GlideTime;
  copy->f32_Target = f32_Target;
  copy->f32_SourceScale = f32_SourceScale;
  copy->u32_Destination = u32_Destination;
  return copy;
}

void SLib_tt_Modulator::CopyFrom(const SLib_tt_Modulator& other) {
  if (this == &other) return;
  // With the same curve on both sides, each already holds its reference and the count must stay as
  // it is.
  if (pt_Curve != other.pt_Curve) {
    ReleaseCurve();
    pt_Curve = other.pt_Curve;
    if (pt_Curve != nullptr) LOA_AddRefToAddress(pt_Curve, 1);
  }
  u32_Id = other.u32_Id;
  u32_Flags = other.u32_Flags;
  f32_GlideTime = other.f32_GlideTime;
  f32_Target = other.f32_Target;
  f32_SourceScale = other.f32_SourceScale;
  u32_Destination = other.u32_Destination;
}

namespace {

// Decibels to hundredths, rounded to the nearest (halves away from zero).
i32 i32_RoundedHundredths(f32 db) { return SLib_i32_Saturate(std::round(static_cast<f64>(db) * 100.0)); }

}  // namespace

// A target of -6.5 dB gives -650.
i32 SLib_tt_Modulator::i32_GetLevel() const { return i32_RoundedHundredths(f32_Target); }

// Example: x = 250 with scale 100 is looked up at 2.5, or at 2 when the last key is at 2.
i32 SLib_tt_Modulator::i32_GetLevelAt(f32 x) const {
  if (pt_Curve == nullptr) return i32_GetLevel();
  if (f32_SourceScale != 0.0f) x /= f32_SourceScale;
  // NaN would pass through the min and max below unchanged, so it is pinned to the first key.
  if (std::isnan(x)) x = pt_Curve->f32_MinX;
  x = std::min(std::max(x, pt_Curve->f32_MinX), pt_Curve->f32_MaxX);
  return i32_RoundedHundredths(MTH_f32_CurveGetValue(pt_Curve, x));
}

// Clearing the pointer makes a repeated call harmless, as when the destructor follows an explicit
// release.
void SLib_tt_Modulator::ReleaseCurve() {
  if (pt_Curve != nullptr) MTH_CurveRelease(pt_Curve);
  pt_Curve = nullptr;
}

// ---- Writing a value.

void SLib_WriteModulated(void* block, u32 blockSize, u32 destination, u32 flags, f32 value) {
  u32 width = 0;
  // The width is settled first so that the bounds check covers the whole field before anything is
  // written.
  switch (flags & SLib_kModKindMask) {
    case 0x1000:
    case 0x2000:
    case 0x3000:
    case 0x4000: width = 4; break;
    case 0x5000:
    case 0x6000: width = 2; break;
    case 0x7000:
    case 0x8000: width = 1; break;
    default: return;
  }
  // The sum is taken in 64 bits so that a huge destination cannot wrap round and pass. In a
  // 28-byte block a 4-byte field fits at 24 but not at 26.
  if (block == nullptr || static_cast<u64>(destination) + width > blockSize) return;
  switch (flags & SLib_kModKindMask) {
    case 0x3000: Put(block, destination, value); break;
    // Decibels to hundredths: 1.5 is stored as 150.
    case 0x4000: Put(block, destination, tSaturateTo<i32>(value * 100.0f + 0.5f)); break;
    case 0x5000:
    case 0x6000: Put(block, destination, tSaturateTo<i16>(value + 0.5f)); break;
    case 0x7000:
    case 0x8000: Put(block, destination, tSaturateTo<i8>(value + 0.5f)); break;
    // Reached by kinds 0x1000 and 0x2000; unknown kinds have already returned.
    default: Put(block, destination, tSaturateTo<i32>(value + 0.5f)); break;
  }
}

// ---- Run states.

void SLib_tt_ModulatorState::Enable(u32 on) {
  const u32 flags = pt_Modulator != nullptr ? pt_Modulator->u32_Flags : 0;
  if (on) {
    // An off state is not woken here. Source and output are kept, so a time-driven run resumes
    // from its stored source.
    if (u32_State == SLib_kModIdle || u32_State == SLib_kModGliding || u32_State == SLib_kModFinished)
      u32_State = SLib_kModActive;
  } else {
    u32_State = (flags & SLib_kModDisabled) ? SLib_kModOff : SLib_kModIdle;
  }
}

void SLib_tt_ModulatorState::Event(u32 event, SLib_instance* instance, SLib_aux* target) {
  const SLib_tt_Modulator* m = pt_Modulator;
  if (m == nullptr) return;
  const u32 source = m->u32_Flags & SLib_kModSourceMask;
  switch (event) {
    // Source and output keep their values; just the state changes.
    case SLib_kModEventReset: u32_State = SLib_kModIdle; return;
    case SLib_kModEventStart:
      // An active run is left alone, so repeated starts do not rewind it; any other state, off
      // included, is restarted.
      if ((m->u32_Flags & SLib_kModRestartOnStart) && u32_State != SLib_kModActive) {
        // After a glide this field holds a speed, which would otherwise be taken as elapsed time.
        // Parameter and variable sources are read afresh at each evaluation.
        if (source == SLib_kModSourceTime) f32_Source = 0.0f;
        u32_State = SLib_kModActive;
      }
      return;
    case SLib_kModEventActivate:
      // Disabled wins over start-active when both flags are set.
      if (m->u32_Flags & SLib_kModDisabled) {
        u32_State = SLib_kModOff;
      } else if (m->u32_Flags & SLib_kModStartActive) {
        if (source == SLib_kModSourceTime) f32_Source = 0.0f;
        u32_State = SLib_kModActive;
      }
      return;
    case SLib_kModEventEvaluate: break;
    default: return;
  }
  // Idle and off leave the block untouched, while a finished run goes on to write its last output
  // again at each evaluation.
  if (u32_State == SLib_kModIdle || u32_State == SLib_kModOff) return;
  const MTH_tt_Curve* curve = m->pt_Curve;
  const f32 dt = f32_FrameTime();
  const f32 scale = m->f32_SourceScale;
  // Without a curve the output stays as it was and is still written below.
  if (curve != nullptr && u32_State == SLib_kModActive) {
    // Sources 1-16 map to parameters 0-15, and 17-48 to global variables 0-31.
    if (source >= 1 && source <= 16) {
      f32_Source = instance != nullptr ? instance->maf32_Parameters[source - 1] : 0.0f;
      if (scale != 0.0f) f32_Source /= scale;
    } else if (source >= 17 && source <= 48) {
      f32_Source = SLib_gaf32_GlobalSoundVariables[source - 17];
      if (scale != 0.0f) f32_Source /= scale;
    } else if (source == SLib_kModSourceTime) {
      // The scale stretches time: with scale 4, a curve one unit long takes four seconds.
      f32_Source += scale != 0.0f ? dt / scale : dt;
    }
    const f32 x0 = curve->f32_MinX;
    const f32 x1 = curve->f32_MaxX;
    const f32 range = x1 - x0;
    // The end keys themselves count as inside the curve.
    const u32 above = f32_Source > x1;
    if (above || f32_Source < x0) {
      const f32 end = above ? x1 : x0;
      // The end behaviours are tried in the order clamp, glide, wrap. With none set, the output
      // keeps its last value while the source runs on.
      if (m->u32_Flags & (SLib_kModClamp | SLib_kModClampFinish)) {
        f32_Source = end;
        f32_Output = MTH_f32_CurveGetValue(curve, end);
        // With plain clamp the run stays active, so a parameter that comes back into range moves
        // the output again.
        if (!(m->u32_Flags & SLib_kModClamp)) u32_State = SLib_kModFinished;
      } else if (m->u32_Flags & SLib_kModGlide) {
        // A glide of no time reaches its target at once.
        if (m->f32_GlideTime > 0.0f) {
          u32_State = SLib_kModGliding;
          // The source field now holds a speed in output units per second: from -2 to a target of
          // -10 in 4 seconds gives -2. The output first moves at the next evaluation.
          f32_Source = (m->f32_Target - f32_Output) / m->f32_GlideTime;
        } else {
          f32_Output = m->f32_Target;
          u32_State = SLib_kModFinished;
        }
      } else if (m->u32_Flags & SLib_kModWrap) {
        // Whole ranges at once, as many as the repeated step would take; an
        // empty range pins the source to its start.
        if (range > 0.0f) {
          // For keys 0 to 10, a source of 23 takes ceil(1.3) = 2 steps and lands on 3; -5 takes
          // one step and lands on 5.
          const f32 steps = std::ceil(above ? (f32_Source - x1) / range : (x0 - f32_Source) / range);
          f32_Source += above ? -steps * range : steps * range;
          // Float rounding in the step above can leave the source just outside the range; one more
          // step brings it back.
          if (f32_Source > x1) f32_Source -= range;
          if (f32_Source < x0) f32_Source += range;
        } else {
          f32_Source = x0;
        }
        f32_Output = MTH_f32_CurveGetValue(curve, f32_Source);
      }
    } else {
      f32_Output = MTH_f32_CurveGetValue(curve, f32_Source);
    }
  } else if (curve != nullptr && u32_State == SLib_kModGliding) {
    const f32 speed = f32_Source;
    f32_Output += dt * speed;
    // The test depends on the direction of travel, and a step past the target is snapped back to
    // it. Speed 0 means the output was already there, so the glide ends at once.
    if ((speed > 0.0f && f32_Output >= m->f32_Target) || (speed < 0.0f && f32_Output <= m->f32_Target) ||
        speed == 0.0f) {
      f32_Output = m->f32_Target;
      u32_State = SLib_kModFinished;
    }
  }
  // Without a target the run still advances; just the write is skipped.
  if (target != nullptr)
    SLib_WriteModulated(target->pt_GetParameters(), target->u32_GetParametersSize(), m->u32_Destination, m->u32_Flags,
                        f32_Output);
}
