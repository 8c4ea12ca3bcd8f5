// Inserts: the factories, the chain, gain, pitch and the user insert.

#include "sound/slib_insert.h"
#include "sound/slib_insert_dsp.h"

#include <algorithm>
#include <cmath>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/stored/math_curves.h"
#include "sound/slib_files.h"
#include "sound/slib_instance.h"
#include "sound/slib_mix.h"
#include "sound/slib_sound.h"

namespace {

// Makes insert definitions and their running instances from a type number, runs a chain of
// instances for one event, and implements gain, pitch and the user insert. A definition holds the
// loaded settings and is only read while sounds play; what changes during play, such as the drawn
// pitch factor or the user insert's state, lives in the instance. RunChain passes an event to the
// instances whose mask accepts it, and their Apply changes the frame values of the sound instance.
// The user insert is a small state machine: it reads an input, maps it through a curve and puts
// the result on an output.
constexpr u8 kInsertRead = LOA_kModeAlways;

template <class T>
SLib_insert* pt_InsertClone(const T& insert) {
  T* copy = new T;
  copy->Copy(insert);
  return copy;
}

// One of these bits in the mask sends the user insert's value to single channels instead of the
// whole instance.
constexpr u32 kUserChannelBits = 0x1FF;

}  // namespace

// ---- Factories and the chain.

SLib_insert* SLib_insert_pt_Create(u32 typeWord) {
  // The high half of the word is the record version, which has no say in the class made:
  // 0x10030008 makes user insert 8.
  const u32 type = typeWord & 0xFFFF;
  if (type == SLib_kInsertPitch) return new SLib_insert_pitch;
  if (type == SLib_kInsertGain) return new SLib_insert_gain;
  if (type >= SLib_kInsertUserFirst && type <= SLib_kInsertUserLast)
    return new SLib_insert_user(static_cast<u16>(type));
  if (SLib_insert* dsp = SLib_insert_pt_CreateDsp(type)) return dsp;
  return SLib_insert_pt_CreateShape(type);
}

// A type missing here gets 0, and RunChain then never calls its instances, so a new type needs an
// entry. The mask 0x17 is binary 10111: events 0, 1, 2 and 4. User inserts need the last two for
// their reset and restart flags.
u32 SLib_insert_u32_EventMask(u32 type) {
  if (type >= SLib_kInsertUserFirst && type <= SLib_kInsertUserLast) return 0x17;
  switch (type) {
    case SLib_kInsertGain:
    case SLib_kInsertDirMic: return 0x2;
    case SLib_kInsertFadeOut: return 0x7;
    case SLib_kInsertPan:
    case SLib_kInsert3DVolume:
    case SLib_kInsert3DCone: return 0xB;
    case SLib_kInsertPitch:
    case SLib_kInsertDoppler:
    case SLib_kInsertFadeIn:
    case SLib_kInsertFilter:
    case SLib_kInsertLfe: return 0x3;
    default: return 0;
  }
}

namespace {

class GainInstance : public SLib_insert_instance {
 public:
  // Gain has no state of its own. The frame volume is added to on each frame event, and the sum
  // saturates so that several large gains cannot wrap round.
  void Apply(u32 event, SLib_instance* instance, SLib*) override {
    if (event == SLib_kInsertFrame)
      instance->mi32_FrameVolume =
          SLib_i32_AddSaturated(instance->mi32_FrameVolume, static_cast<const SLib_insert_gain*>(mpt_Definition)->mi32_Gain);
  }
};

class PitchInstance : public SLib_insert_instance {
 public:
  void Apply(u32 event, SLib_instance* instance, SLib*) override {
    const auto* d = static_cast<const SLib_insert_pitch*>(mpt_Definition);
    if (event == SLib_kInsertPrepared) {
      // The factor is drawn once, when the instance is prepared, and then held, so the pitch does
      // not jitter from frame to frame. r runs from 0 to 1 with both ends included: with the
      // default settings, r = 0 gives 0.98 and r = 1 gives 1.02.
      const f32 r = static_cast<f32>(std::rand() % 32768) / 32767.0f;
      const f32 low = d->mf32_Base * d->mf32_Minimum;
      mf32_Factor = low + (d->mf32_Base * d->mf32_Maximum - low) * r;
    } else if (event == SLib_kInsertFrame) {
      // The clamp keeps the product above zero and bounded, however many pitch inserts multiply
      // into it.
      instance->mf32_FramePitch = std::clamp(instance->mf32_FramePitch * mf32_Factor, 0.001f, 100.0f);
    }
  }
  f32 mf32_Factor = 1.0f;
};

}  // namespace

// The type must be that of the definition, because the instances cast the definition to their own
// class without a check. The definition is borrowed, so it must outlive the instance.
SLib_insert_instance* SLib_insert_instance_pt_Create(u32 type, const SLib_insert* definition) {
  SLib_insert_instance* made = nullptr;
  if (type == SLib_kInsertPitch)
    made = new PitchInstance;
  else if (type == SLib_kInsertGain)
    made = new GainInstance;
  else if (type >= SLib_kInsertUserFirst && type <= SLib_kInsertUserLast)
    made = new SLib_insert_instance_user;
  else if ((made = SLib_insert_pt_CreateDspInstance(type)) == nullptr)
    made = SLib_insert_pt_CreateShapeInstance(type);
  if (made == nullptr) return nullptr;
  made->mu32_EventMask = SLib_insert_u32_EventMask(type);
  made->mpt_Definition = definition;
  return made;
}

void SLib_insert_RunChain(SLib_insert_instance* const* instances, u32 count, u32 event, SLib_instance* instance,
                          SLib* library) {
  // The limit is a fixed number of entries per set; instances beyond it are not run.
  count = std::min(count, SLib_kInsertsPerSet);
  for (u32 i = 0; i < count; ++i) {
    SLib_insert_instance* insert = instances[i];
    if (insert != nullptr && (insert->mu32_EventMask & (1u << event))) insert->Apply(event, instance, library);
  }
}

void SLib_CombineCutoff(SLib_instance* instance, u32 cutoff) {
  // Here 0 means that no cut-off has been set yet. A plain minimum would keep that 0 for good:
  // from 0, cut-offs of 5000 and then 800 give 5000 and then 800.
  instance->mu32_FrameLowPass = instance->mu32_FrameLowPass == 0 ? cutoff : std::min(instance->mu32_FrameLowPass, cutoff);
}

// ---- Gain and pitch records.

SLib_insert* SLib_insert_gain::pt_Clone() const { return pt_InsertClone(*this); }

void SLib_insert_gain::Copy(const SLib_insert& other) {
  // Plain assignment is enough as there is no curve to count references for; it also takes over
  // the version, type and channel mask.
  if (const auto* o = dynamic_cast<const SLib_insert_gain*>(&other)) *this = *o;
}

char* SLib_insert_gain::pc_Load(char* cursor, u32 version) {
  mu16_Version = static_cast<u16>(version);
  // The word is read unsigned and cast back, so that negative gains keep their sign.
  const i32 gain = static_cast<i32>(LOA_u32_Read(&cursor, kInsertRead));
  if (!LOA_b_ReadFailed()) mi32_Gain = gain;
  return slib_dsp::pc_InsertChecked(cursor, "Gain");
}

SLib_insert* SLib_insert_pitch::pt_Clone() const { return pt_InsertClone(*this); }

void SLib_insert_pitch::Copy(const SLib_insert& other) {
  if (const auto* o = dynamic_cast<const SLib_insert_pitch*>(&other)) *this = *o;
}

char* SLib_insert_pitch::pc_Load(char* cursor, u32 version) {
  mu16_Version = static_cast<u16>(version);
  const f32 base = LOA_f32_Read(&cursor, kInsertRead);
  const f32 maximum = LOA_f32_Read(&cursor, kInsertRead);
  const f32 minimum = LOA_f32_Read(&cursor, kInsertRead);
  // The three values are taken together or not at all, so a cut record cannot mix old and new
  // limits.
  if (!LOA_b_ReadFailed()) {
    mf32_Base = base;
    mf32_Maximum = maximum;
    mf32_Minimum = minimum;
  }
  return slib_dsp::pc_InsertChecked(cursor, "Pitch");
}

// ---- User insert definition.

SLib_insert_user::SLib_insert_user(u16 type) {
  mu16_Type = type;
  // This is the newest record layout that pc_Load tells apart.
  mu16_Version = 0x1003;
}

SLib_insert_user::~SLib_insert_user() {
  // Each definition gives back the one reference it holds on its curve, so copies can be destroyed
  // in whatever order.
  if (mpt_Curve != nullptr) MTH_CurveRelease(mpt_Curve);
}

SLib_insert* SLib_insert_user::pt_Clone() const {
  SLib_insert_user* copy = new SLib_insert_user(mu16_Type);
  copy->Copy(*this);
  return copy;
}

void SLib_insert_user::Copy(const SLib_insert& other) {
  const auto* o = dynamic_cast<const SLib_insert_user*>(&other);
  // Copying onto itself stops here, before the curve's references are touched.
  if (o == nullptr || o == this) return;
  if (o->mpt_Curve != nullptr) LOA_AddRefToAddress(o->mpt_Curve, 1);
  if (mpt_Curve != nullptr) MTH_CurveRelease(mpt_Curve);
  mu16_Version = o->mu16_Version;
  mu16_Type = o->mu16_Type;
  mu32_ChannelMask = o->mu32_ChannelMask;
  mu32_Flags = o->mu32_Flags;
  mpt_Curve = o->mpt_Curve;
  mf32_Kept = o->mf32_Kept;
  mf32_RampEnd = o->mf32_RampEnd;
}

char* SLib_insert_user::pc_Load(char* cursor, u32 version) {
  // The settings are gathered in locals and stored only after the last read has succeeded, so a
  // cut record changes neither the fields nor the curve. Each version test must consume exactly
  // the bytes of its layout, or the records after this one are read from the wrong place.
  u32 flags = LOA_u32_Read(&cursor, kInsertRead);
  const u32 curveKey = LOA_u32_Read(&cursor, kInsertRead);
  f32 kept = mf32_Kept;
  f32 rampEnd = mf32_RampEnd;
  u32 mask = mu32_ChannelMask;
  if (version >= 0x1000) {
    kept = LOA_f32_Read(&cursor, kInsertRead);
    rampEnd = LOA_f32_Read(&cursor, kInsertRead);
  }
  if (version >= 0x1001) {
    LOA_f32_Read(&cursor, kInsertRead);
    LOA_SkipBytes(512, &cursor, kInsertRead);
    // Bits 25 and 26 of the flags are dropped for these versions.
    flags &= ~0x6000000u;
  }
  if (version < 0x1002) {
    // Outputs 0x09-0x10 of old data: the volume of channel 0-7.
    const u32 output = (flags >> 8) & 0xFF;
    if (output >= 0x09 && output <= 0x10) {
      // For example, output 0x0B sets mask bit 2 and the output byte becomes 0x01, so channel 2
      // gets the volume.
      mask |= 1u << (output - 0x09);
      flags = (flags & ~0xFF00u) | (SLib_kUserOutVolume << 8);
    }
  }
  if (version >= 0x1003) mask = LOA_u32_Read(&cursor, kInsertRead);
  if (LOA_b_ReadFailed()) return slib_dsp::pc_InsertChecked(cursor, "User");
  // Put has no pitch output for single channels, so a channel mask together with pitch is turned
  // into volume.
  if ((mask & kUserChannelBits) && ((flags >> 8) & 0xFF) == SLib_kUserOutPitch)
    flags = (flags & ~0xFF00u) | (SLib_kUserOutVolume << 8);
  if (version >= 0x1003) {
    // Microphone distances are clamped whatever the record says, because b_Map runs once per
    // microphone and a single one out of range could otherwise switch the whole insert to idle,
    // ramping or holding. Other inputs get the clamp only when the record names no out-of-range
    // mode.
    if ((flags & 0xFF) == SLib_kUserInputMicrophones)
      flags = (flags & ~0x700000u) | SLib_kUserClamp;
    else if ((flags & 0xF00000u) == 0)
      flags |= SLib_kUserClamp;
  }
  mu16_Version = static_cast<u16>(version);
  mu32_Flags = flags;
  mf32_Kept = kept;
  mf32_RampEnd = rampEnd;
  mu32_ChannelMask = mask;
  // The old curve goes only now that the record is known to be complete. With key 0 the pointer
  // stays null, and Apply then does nothing.
  if (mpt_Curve != nullptr) MTH_CurveRelease(mpt_Curve);
  mpt_Curve = nullptr;
  if (curveKey != 0) LOA_MakeFileRef(curveKey, &mpt_Curve, &MTH_p_Callback_LoadCurve, 0, 0);
  return cursor;
}

u32 SLib_insert_user::u32_GetMemorySize(u32 withResources) const {
  u32 size = sizeof(*this);
  if (withResources && mpt_Curve != nullptr) size += SLib_u32_GetCurveMemorySize(mpt_Curve);
  return size;
}

// ---- User insert instance.

void SLib_insert_instance_user::Trigger(const f32* value) {
  // Only whether the pointer is null matters; the number behind it is not read.
  if (value == nullptr) {
    Reset();
    return;
  }
  Restart();
}

// Parking is the stronger form of idle: Restart does not leave it, and only the prepared event
// starts the insert again. The curve is tested because Trigger can get here without one.
void SLib_insert_instance_user::Reset() {
  mu32_State = SLib_kUserIdle;
  const SLib_insert_user& d = Def();
  if ((d.mu32_Flags & SLib_kUserResetToMin) && d.mpt_Curve != nullptr) {
    mf32_Input = d.mpt_Curve->f32_MinX;
    mf32_Value = MTH_f32_CurveGetValue(d.mpt_Curve, mf32_Input);
  }
  if (d.mu32_Flags & SLib_kUserResetParks) mu32_State = SLib_kUserParked;
}

// The input is left as it stands, so a time input goes on from where it stopped unless Reset has
// moved it back to the curve's start.
void SLib_insert_instance_user::Restart() {
  if (mu32_State == SLib_kUserIdle || mu32_State == SLib_kUserRamping || mu32_State == SLib_kUserHolding)
    mu32_State = SLib_kUserEvaluating;
}

f32 SLib_insert_instance_user::f32_ReadInput(SLib_instance* instance, SLib* library) const {
  const u32 input = Def().u32_Input();
  if (input == SLib_kUserInputSpeed) return slib_dsp::Len(instance->mt_Velocity);
  // Inputs 3 to 18 select parameters 0 to 15.
  if (input >= 3 && input <= 18) return instance->maf32_Parameters[input - 3];
  if (input == SLib_kUserInputMicrophones) {
    // The distance to the instance's last microphone.
    f32 distance = mf32_Input;
    SLib_mix* mix = slib_dsp::pt_Mix(library);
    u32 cursor = 0;
    // With no microphone the loop does not run and the former input is returned.
    while (const SLib_tt_MicrophoneSlot* slot = slib_dsp::pt_NextMicrophone(mix, instance, &cursor))
      distance = slib_dsp::Len(slib_dsp::Sub(slot->t_PublishedPosition, slib_dsp::t_SourcePoint(instance, slot)));
    return distance;
  }
  // Global sound variables (19-50) have no store here yet: 0.
  return 0.0f;
}

u32 SLib_insert_instance_user::b_Map(SLib_instance* instance) {
  const SLib_insert_user& d = Def();
  const MTH_tt_Curve* curve = d.mpt_Curve;
  const f32 x0 = curve->f32_MinX;
  const f32 x1 = curve->f32_MaxX;
  const f32 span = x1 - x0;
  f32 x = mf32_Input;
  // The modes are tested in the order clamp, wrap, hold, so the first one set wins. Wrapping on a
  // curve from 0 to 4 takes 9 to 1 (two ranges off) and -1 to 3 (one range on), while 8 becomes 4,
  // the end itself.
  if (x > x1 || x < x0) {
    const f32 end = x > x1 ? x1 : x0;
    if (d.mu32_Flags & SLib_kUserClamp) {
      x = end;
    } else if ((d.mu32_Flags & SLib_kUserWrap) && span > 0.0f) {
      // Whole ranges off until inside (past the end: x <= x1; before: x >= x0).
      x = x > x1 ? x - span * std::ceil((x - x1) / span) : x + span * std::ceil((x0 - x) / span);
    } else if (d.mu32_Flags & SLib_kUserHold) {
      // Past the end: the end's value; before the start: the current input's.
      mf32_Value = MTH_f32_CurveGetValue(curve, x > x1 ? x1 : x);
      // From the next call on, RunState puts this value without reading the input, until a
      // restart, a reset or a new prepared event.
      mu32_State = SLib_kUserHolding;
      return 0;
    } else if (d.mu32_Flags & (SLib_kUserWrap | SLib_kUserHold)) {
      x = end;  // wrap over an empty range
    } else {
      // No mode applies, so the last mapped value stays in mf32_Value; a ramp starts from it.
      mu32_State = (d.mu32_Flags & SLib_kUserStopRamps) ? SLib_kUserRamping : SLib_kUserIdle;
      return 0;
    }
  }
  // The corrected input is stored back, so a wrapped time input counts on from inside the range
  // instead of growing without end.
  mf32_Input = x;
  mf32_Value = MTH_f32_CurveGetValue(curve, x);
  (void)instance;
  return 1;
}

void SLib_insert_instance_user::Evaluate(SLib_instance* instance, SLib* library) {
  const SLib_insert_user& d = Def();
  const u32 input = d.u32_Input();
  if (input == SLib_kUserInputTime) {
    mf32_Input += slib_dsp::f32_FrameTime(library);
    b_Map(instance);
  } else if (input == SLib_kUserInputMicrophones) {
    SLib_mix* mix = slib_dsp::pt_Mix(library);
    f32 sum = 0.0f;
    f32 weights = 0.0f;
    u32 cursor = 0;
    // The result is the mean of the mapped values, weighted by distance: values 1 and 3 with
    // weights 0.75 and 0.25 give 1.5.
    while (const SLib_tt_MicrophoneSlot* slot = slib_dsp::pt_NextMicrophone(mix, instance, &cursor)) {
      const f32 distance =
          slib_dsp::Len(slib_dsp::Sub(slot->t_PublishedPosition, slib_dsp::t_SourcePoint(instance, slot)));
      mf32_Input = distance;
      if (!b_Map(instance)) continue;
      const f32 weight = slib_dsp::f32_DistanceWeight(slot, distance);
      sum += weight * mf32_Value;
      weights += weight;
    }
    // When the weights add up to 0 the division is skipped and mf32_Value keeps what was last put
    // in it.
    if (weights > 0.0f) mf32_Value = sum / weights;
  } else {
    mf32_Input = f32_ReadInput(instance, library);
    b_Map(instance);
  }
  // A switch to holding or ramping inside b_Map still puts its value in this call, so there is no
  // gap in the output; idle puts nothing.
  if (mu32_State != SLib_kUserIdle) Put(instance);
}

void SLib_insert_instance_user::Ramp(SLib_instance* instance, SLib* library) {
  const f32 end = Def().mf32_RampEnd;
  // While ramping, mf32_Input is no longer a curve position but the rate at which the value moves.
  mf32_Value += mf32_Input * slib_dsp::f32_FrameTime(library);
  // The sign of the rate tells from which side the end is reached. With rate 2, frame time 0.5,
  // value 3.5 and end 4, the value steps to 4.5, is set back to 4 and is held. A rate of 0 meets
  // neither test, so the ramp goes on unchanged.
  if ((mf32_Input > 0.0f && mf32_Value >= end) || (mf32_Input < 0.0f && mf32_Value <= end)) {
    mf32_Value = end;
    mu32_State = SLib_kUserHolding;
  }
  Put(instance);
}

void SLib_insert_instance_user::Put(SLib_instance* instance) const {
  const SLib_insert_user& d = Def();
  const u32 output = d.u32_Output();
  const f32 v = mf32_Value;
  if (output == SLib_kUserOutLowPass) instance->mu32_Flags |= SLib_kInstLowPassUsed;
  if (d.mu32_ChannelMask & kUserChannelBits) {
    // The per-channel path stops at eight channels, or fewer if the instance has fewer; mask bits
    // for absent channels are ignored.
    const u32 channels = std::min<u32>(instance->mu32_Channels, 8);
    for (u32 i = 0; i < channels; ++i) {
      if (!(d.mu32_ChannelMask & (1u << i))) continue;
      if (output == SLib_kUserOutVolume)
        instance->AddChannelVolume(i, std::clamp(slib_dsp::i32_Hundredths(v), SLib_kLevelSilence, SLib_kLevelTop));
      else if (output == SLib_kUserOutPanX)
        instance->SetChannelPanX(i, v);
      else if (output == SLib_kUserOutPanY)
        instance->SetChannelPanY(i, v);
    }
    return;
  }
  switch (output) {
    case SLib_kUserOutVolume:
      instance->mi32_FrameVolume = SLib_i32_AddSaturated(instance->mi32_FrameVolume, slib_dsp::i32_Hundredths(v));
      break;
    case SLib_kUserOutPitch:
      instance->mf32_FramePitch *= v;
      break;
    case SLib_kUserOutPanX:
      // Pan replaces what earlier inserts left and takes full weight, unlike volume and sends,
      // which add up. The order of the chain therefore matters for pan.
      instance->mf32_FramePanX = v;
      instance->mf32_FramePanXWeight = 1.0f;
      break;
    case SLib_kUserOutPanY:
      instance->mf32_FramePanY = v;
      instance->mf32_FramePanYWeight = 1.0f;
      break;
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
      // Outputs 5 to 8 are sends 0 to 3, so output 7 adds to send 2.
      instance->mai32_FrameSends[output - SLib_kUserOutSend0] =
          SLib_i32_AddSaturated(instance->mai32_FrameSends[output - SLib_kUserOutSend0], slib_dsp::i32_Hundredths(v));
      break;
    case SLib_kUserOutLowPass: {
      // Adding 0.5 rounds to the nearest hertz, and negative curve values become 0.
      SLib_CombineCutoff(instance, static_cast<u32>(std::max(0, SLib_i32_Saturate(static_cast<f64>(v) + 0.5))));
      // The limits apply after combining: a value of 20 against an earlier 8000 gives 20 and then
      // 50. This also keeps a 0 from staying behind, which the next insert would take for no
      // cut-off.
      instance->mu32_FrameLowPass = std::clamp<u32>(instance->mu32_FrameLowPass, 50, 20000);
      break;
    }
    default:
      break;
  }
}

// The state is looked at once per call, so a ramp or hold that Evaluate enters begins its own step
// on the next call. Idle and parked inserts leave the instance alone.
void SLib_insert_instance_user::RunState(SLib_instance* instance, SLib* library) {
  if (mu32_State == SLib_kUserEvaluating)
    Evaluate(instance, library);
  else if (mu32_State == SLib_kUserRamping)
    Ramp(instance, library);
  else if (mu32_State == SLib_kUserHolding)
    Put(instance);
}

void SLib_insert_instance_user::Apply(u32 event, SLib_instance* instance, SLib* library) {
  const SLib_insert_user& d = Def();
  const MTH_tt_Curve* curve = d.mpt_Curve;
  if (curve == nullptr) return;
  if (event == SLib_kInsertPrepared) {
    mf32_Input = d.u32_Input() == SLib_kUserInputTime ? 0.0f : f32_ReadInput(instance, library);
    // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
    // does not allow.
    mf32_Input = std::clamp(mf32_Input, curve->f32_MinX, std::max(curve->f32_MinX, curve->f32_MaxX));
    mf32_Value = MTH_f32_CurveGetValue(curve, mf32_Input);
    const u32 output = d.u32_Output();
    if ((d.mu32_ChannelMask & kUserChannelBits) &&
        (output == SLib_kUserOutVolume || output == SLib_kUserOutPanX || output == SLib_kUserOutPanY)) {
      const u32 channels = std::min<u32>(instance->mu32_Channels, 8);
      for (u32 i = 0; i < channels; ++i)
        if (d.mu32_ChannelMask & (1u << i)) instance->pt_GetChannel(i);
    }
    mu32_State = SLib_kUserEvaluating;
  } else if (event == SLib_kInsertStopAsked) {
    // If both flags are set, the reset wins and the restart is not done.
    if (d.mu32_Flags & SLib_kUserResetOnStop)
      Reset();
    else if (d.mu32_Flags & SLib_kUserRestartOnStop)
      Restart();
  } else if (event == SLib_kInsertMemberStarted) {
    if (d.mu32_Flags & SLib_kUserRestartOnStart) Restart();
  }
  // The state runs after each event handled here, not just the frame event, so a reset or restart
  // above takes effect within the same call.
  RunState(instance, library);
}
