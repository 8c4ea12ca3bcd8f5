// Inserts: fade-in and fade-out, the low-frequency send, the 3D cone and the
// directional microphone.

#include <algorithm>
#include <cmath>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/stored/math_curves.h"
#include "sound/slib_insert.h"
#include "sound/slib_insert_dsp.h"
#include "sound/slib_instance.h"
#include "sound/slib_mix.h"
#include "sound/slib_set_instance.h"
#include "sound/slib_sound.h"

using namespace slib_dsp;

namespace {

// Builds inserts by type number and applies fades, the low-frequency send, the 3D cone and the
// directional microphone to an instance. A definition is loaded from a record and holds settings
// and curves; a separate instance object reads it through mpt_Definition and keeps what changes
// while playing, such as the fade state. Apply receives events, and on a frame event adds levels
// in hundredths of a decibel to the instance's frame fields, so several inserts can act on one
// sound. Curves are taken with LoadCurve or ShareCurve and given back with DropCurve in the
// destructors.
constexpr u8 kShapeRead = LOA_kModeAlways;

// The command that keeps a member playing while the fade-out runs.
constexpr u32 kKeepPlayingCommand = 3;

// The curve's y is in decibels. The half is added before the cut toward zero, so -6 dB gives
// -599.5 and then -599.
i32 i32_CurveHundredths(const MTH_tt_Curve* curve, f32 x) { return i32_Hundredths(MTH_f32_CurveGetValue(curve, x)); }

// Levels in decibels add up. Saturation matters because two very low levels could otherwise wrap
// round to a loud one.
void AddVolume(SLib_instance* instance, i32 level) {
  instance->mi32_FrameVolume = SLib_i32_AddSaturated(instance->mi32_FrameVolume, level);
}

// Keeps no state of its own: the level is worked out from the definition at each event.
class LfeInstance : public SLib_insert_instance {
 public:
  void Apply(u32 event, SLib_instance* instance, SLib* library) override;
};

class ConeInstance : public SLib_insert_instance {
 public:
  void Apply(u32 event, SLib_instance* instance, SLib* library) override;
  // The cone's axis in world space, rewritten by each frame event before the microphones are
  // compared with it.
  MTH_tt_Vector3 mt_Direction{1.0f, 0.0f, 0.0f};
};

// Takes its curves from the mix's record for each microphone, not from the definition.
class DirMicInstance : public SLib_insert_instance {
 public:
  void Apply(u32 event, SLib_instance* instance, SLib* library) override;
};

}  // namespace

// The caller owns the new insert; a type not listed gives null. A type added here needs its
// counterpart in SLib_insert_pt_CreateShapeInstance.
SLib_insert* SLib_insert_pt_CreateShape(u32 type) {
  if (type == SLib_kInsertFadeIn) return new SLib_insert_fadein;
  if (type == SLib_kInsertFadeOut) return new SLib_insert_fadeout;
  if (type == SLib_kInsertPan) return new SLib_insert_pan;
  if (type == SLib_kInsertLfe) return new SLib_insert_lfe;
  if (type == SLib_kInsert3DCone) return new SLib_insert_3dCone;
  if (type == SLib_kInsertDirMic) return new SLib_insert_dirmic;
  return nullptr;
}

SLib_insert_instance* SLib_insert_pt_CreateShapeInstance(u32 type) {
  // Both fades share one instance class, which tells them apart by the definition's type in Apply.
  if (type == SLib_kInsertFadeIn || type == SLib_kInsertFadeOut) return new SLib_insert_instance_fade;
  if (type == SLib_kInsertPan) return new SLib_insert_instance_pan;
  if (type == SLib_kInsertLfe) return new LfeInstance;
  if (type == SLib_kInsert3DCone) return new ConeInstance;
  if (type == SLib_kInsertDirMic) return new DirMicInstance;
  return nullptr;
}

// ---- Fade-in and fade-out.

SLib_insert_fadein::~SLib_insert_fadein() { DropCurve(&mpt_Curve); }

SLib_insert* SLib_insert_fadein::pt_Clone() const {
  auto* copy = new SLib_insert_fadein;
  copy->Copy(*this);
  return copy;
}

// Must create a fade-out: Copy refuses a definition of another type, so a fade-in made here would
// stay empty.
SLib_insert* SLib_insert_fadeout::pt_Clone() const {
  auto* copy = new SLib_insert_fadeout;
  copy->Copy(*this);
  return copy;
}

void SLib_insert_fadein::Copy(const SLib_insert& other) {
  const auto* o = dynamic_cast<const SLib_insert_fadein*>(&other);
  // A fade-out also passes the cast to fade-in, so the type is compared too. A self-copy stops
  // here before the curve is touched.
  if (o == nullptr || o == this || o->mu16_Type != mu16_Type) return;
  mu16_Version = o->mu16_Version;
  mu32_ChannelMask = o->mu32_ChannelMask;
  mf32_Duration = o->mf32_Duration;
  ShareCurve(&mpt_Curve, o->mpt_Curve);
}

char* SLib_insert_fadein::pc_Load(char* cursor, u32 version) {
  const u32 key = LOA_u32_Read(&cursor, kShapeRead);
  // Version 0 records end after the key, and the duration keeps its present value.
  const f32 duration = version >= 1 ? LOA_f32_Read(&cursor, kShapeRead) : mf32_Duration;
  // Nothing has been stored yet, so a record cut short leaves the old duration and curve in place.
  if (LOA_b_ReadFailed()) return pc_InsertChecked(cursor, mu16_Type == SLib_kInsertFadeIn ? "Fade-in" : "Fade-out");
  mu16_Version = static_cast<u16>(version);
  mf32_Duration = duration;
  LoadCurve(key, &mpt_Curve);
  return cursor;
}

u32 SLib_insert_fadein::u32_GetMemorySize(u32 withResources) const {
  return sizeof(*this) + u32_CurveSize(mpt_Curve, withResources);
}

// Moves the position in the curve's x units and tells whether the end is reached. On a curve from
// 0 to 1 with duration 2, a frame time of 0.02 is a step of 0.01. A duration of 0 uses the frame
// time as the step, so x itself is time. The position may pass the end; the callers deal with
// that.
u32 SLib_insert_instance_fade::b_Advance(const SLib_insert_fadein& def, SLib* library) {
  const MTH_tt_Curve* curve = def.mpt_Curve;
  const f32 frame = f32_FrameTime(library);
  mf32_Position += def.mf32_Duration != 0.0f ? frame * (curve->f32_MaxX - curve->f32_MinX) / def.mf32_Duration : frame;
  return mf32_Position >= curve->f32_MaxX;
}

// Reached from the stop event or from the first stopping frame, whichever comes first. It sets the
// level but does not add it: that is left to the frame.
void SLib_insert_instance_fade::BeginFadeOut(const SLib_insert_fadein& def, SLib_instance* instance) {
  mu32_State = SLib_kFadeRunning;
  mf32_Position = def.mpt_Curve->f32_MinX;
  mi32_Level = i32_CurveHundredths(def.mpt_Curve, mf32_Position);
  // The members keep playing while the fade runs (this replaces the stop
  // that the set's stop gave them).
  if (auto* set = dynamic_cast<SLib_set_instance*>(instance)) set->CommandMembers(kKeepPlayingCommand);
}

// The fade moves forward while the instance plays, holds its level once it is removed, and is
// armed again in the other states.
void SLib_insert_instance_fade::FadeInFrame(const SLib_insert_fadein& def, SLib_instance* instance, SLib* library) {
  const MTH_tt_Curve* curve = def.mpt_Curve;
  switch (instance->mu32_PlayState) {
    case SLib_kPlayPlaying:
      // Once done, the fade adds nothing, whatever value the curve ends on.
      if (mu32_State == SLib_kFadeDone) return;  // the fade is over
      // The first playing frame takes the curve's start without advancing, so the opening value is
      // heard for a full frame.
      if (mu32_State == SLib_kFadeWaiting) {
        mu32_State = SLib_kFadeRunning;
        mf32_Position = curve->f32_MinX;
      } else if (b_Advance(def, library)) {
        mu32_State = SLib_kFadeDone;
        // The step may overshoot, so the last frame of the fade reads the curve exactly at its
        // end.
        mf32_Position = curve->f32_MaxX;
      }
      mi32_Level = i32_CurveHundredths(curve, mf32_Position);
      AddVolume(instance, mi32_Level);
      return;
    case SLib_kPlayRemoved: AddVolume(instance, mi32_Level); return;
    default:
      // The next time the instance plays, the fade starts over. Until then the last level is held.
      mu32_State = SLib_kFadeWaiting;
      AddVolume(instance, mi32_Level);
      return;
  }
}

// Counterpart of FadeInFrame: the curve runs while the play state is SLib_kPlayOther, and before
// that its last level is held.
void SLib_insert_instance_fade::FadeOutFrame(const SLib_insert_fadein& def, SLib_instance* instance, SLib* library) {
  const MTH_tt_Curve* curve = def.mpt_Curve;
  const u32 state = instance->mu32_PlayState;
  if (state == SLib_kPlayRemoved) {
    AddVolume(instance, mi32_Level);
    return;
  }
  if (state != SLib_kPlayOther) {
    mu32_State = SLib_kFadeWaiting;
    AddVolume(instance, mi32_Level);
    return;
  }
  // Stopping.
  if (mu32_State == SLib_kFadeDone) return;
  // Covers a stop that reached the frame without a stop event having started the fade.
  if (mu32_State == SLib_kFadeWaiting) {
    BeginFadeOut(def, instance);
    AddVolume(instance, mi32_Level);
    return;
  }
  const u32 atEnd = b_Advance(def, library);
  // With the end at 1, a position of 0.995 plus a step of 0.01 is read at 1, not at 1.005.
  mi32_Level = i32_CurveHundredths(curve, std::min(mf32_Position, curve->f32_MaxX));
  const i32 last = i32_CurveHundredths(curve, curve->f32_MaxX);
  auto* set = dynamic_cast<SLib_set_instance*>(instance);
  // The fade also ends as soon as the level is down to the curve's last value. A curve that is
  // flat from its middle on therefore does not keep a silent sound alive for the second half.
  if (atEnd || last >= mi32_Level) {
    mf32_Position = curve->f32_MaxX;
    mi32_Level = last;
    mu32_State = SLib_kFadeDone;
    // The members were kept playing until now, so the set has to stop them here.
    if (set != nullptr) set->StopMembersAndRelease();
  } else if (set != nullptr) {
    // The command is given again on each frame of the fade.
    set->CommandMembers(kKeepPlayingCommand);
  }
  AddVolume(instance, mi32_Level);
}

void SLib_insert_instance_fade::Apply(u32 event, SLib_instance* instance, SLib* library) {
  const auto& def = *static_cast<const SLib_insert_fadein*>(mpt_Definition);
  const MTH_tt_Curve* curve = def.mpt_Curve;
  // The fade helpers use the curve without testing it, so this check has to stay ahead of them.
  if (curve == nullptr) return;
  const u32 fadeOut = def.mu16_Type == SLib_kInsertFadeOut;
  if (event == SLib_kInsertPrepared) {
    mu32_State = SLib_kFadeWaiting;
    mf32_Position = curve->f32_MinX;
    mi32_Level = i32_CurveHundredths(curve, mf32_Position);
    AddVolume(instance, mi32_Level);
  } else if (event == SLib_kInsertStopAsked) {
    // A second stop finds the fade running or done and does not restart it.
    if (fadeOut && mu32_State == SLib_kFadeWaiting) BeginFadeOut(def, instance);
  } else if (event == SLib_kInsertFrame) {
    if (fadeOut)
      FadeOutFrame(def, instance, library);
    else
      FadeInFrame(def, instance, library);
  }
}

// ---- Low-frequency send.

SLib_insert_lfe::~SLib_insert_lfe() { DropCurve(&mpt_Curve); }

SLib_insert* SLib_insert_lfe::pt_Clone() const {
  auto* copy = new SLib_insert_lfe;
  copy->Copy(*this);
  return copy;
}

void SLib_insert_lfe::Copy(const SLib_insert& other) {
  const auto* o = dynamic_cast<const SLib_insert_lfe*>(&other);
  if (o == nullptr || o == this) return;
  mu16_Version = o->mu16_Version;
  mu32_ChannelMask = o->mu32_ChannelMask;
  mi32_Level = o->mi32_Level;
  mu32_Flags = o->mu32_Flags;
  ShareCurve(&mpt_Curve, o->mpt_Curve);
}

char* SLib_insert_lfe::pc_Load(char* cursor, u32 version) {
  const i32 level = static_cast<i32>(LOA_u32_Read(&cursor, kShapeRead));
  // Version 0 records hold just the level: the flags keep their value and the curve is loaded with
  // key 0.
  u32 flags = mu32_Flags, key = 0;
  if (version >= 1) {
    flags = LOA_u32_Read(&cursor, kShapeRead);
    key = LOA_u32_Read(&cursor, kShapeRead);
  }
  if (LOA_b_ReadFailed()) return pc_InsertChecked(cursor, "Low-frequency send");
  mu16_Version = static_cast<u16>(version);
  mi32_Level = level;
  mu32_Flags = flags;
  LoadCurve(key, &mpt_Curve);
  return cursor;
}

u32 SLib_insert_lfe::u32_GetMemorySize(u32 withResources) const {
  return sizeof(*this) + u32_CurveSize(mpt_Curve, withResources);
}

void LfeInstance::Apply(u32 event, SLib_instance* instance, SLib*) {
  const auto* d = static_cast<const SLib_insert_lfe*>(mpt_Definition);
  // Used for the prepare event, and for frames while flag bit 0 is clear.
  i32 level = d->mi32_Level;
  if (event == SLib_kInsertPrepared) {
    instance->mai32_BaseExtra[0] = 0;
  } else if (event != SLib_kInsertFrame) {
    // Other events must leave here, or the level would be added more than once for a frame.
    return;
  } else if (d->mu32_Flags & 1) {
    // With bit 0 set, the curve's value at its largest x replaces the stored level; without a
    // curve, 0 is added.
    level = d->mpt_Curve != nullptr ? i32_CurveHundredths(d->mpt_Curve, d->mpt_Curve->f32_MaxX) : 0;
  }
  instance->mai32_FrameExtra[0] = SLib_i32_AddSaturated(instance->mai32_FrameExtra[0], level);
}

// ---- 3D cone.

SLib_insert_3dCone::~SLib_insert_3dCone() {
  DropCurve(&mpt_LevelCurve);
  DropCurve(&mpt_LowPassCurve);
}

SLib_insert* SLib_insert_3dCone::pt_Clone() const {
  auto* copy = new SLib_insert_3dCone;
  copy->Copy(*this);
  return copy;
}

void SLib_insert_3dCone::Copy(const SLib_insert& other) {
  const auto* o = dynamic_cast<const SLib_insert_3dCone*>(&other);
  if (o == nullptr || o == this) return;
  mu16_Version = o->mu16_Version;
  mu32_ChannelMask = o->mu32_ChannelMask;
  std::copy(std::begin(o->maf32_Skipped), std::end(o->maf32_Skipped), maf32_Skipped);
  mf32_Inner = o->mf32_Inner;
  mf32_Outer = o->mf32_Outer;
  std::copy(std::begin(o->maf32_Direction), std::end(o->maf32_Direction), maf32_Direction);
  ShareCurve(&mpt_LevelCurve, o->mpt_LevelCurve);
  ShareCurve(&mpt_LowPassCurve, o->mpt_LowPassCurve);
}

char* SLib_insert_3dCone::pc_Load(char* cursor, u32 version) {
  f32 skipped[2], direction[3];
  for (f32& v : skipped) v = LOA_f32_Read(&cursor, kShapeRead);
  const f32 inner = LOA_f32_Read(&cursor, kShapeRead);
  const f32 outer = LOA_f32_Read(&cursor, kShapeRead);
  const u32 levelKey = LOA_u32_Read(&cursor, kShapeRead);
  const u32 lowPassKey = LOA_u32_Read(&cursor, kShapeRead);
  for (f32& v : direction) v = LOA_f32_Read(&cursor, kShapeRead);
  u32 mask;
  if (version >= 2) {
    mask = LOA_u32_Read(&cursor, kShapeRead);
  } else {
    // The channel is read in its own statement because C++ does not fix the order in which a
    // call's arguments are evaluated, and the two words must come off the cursor in order.
    const u32 channel = LOA_u16_Read(&cursor, kShapeRead);
    mask = u32_OldChannelMask(channel, LOA_u16_Read(&cursor, kShapeRead));
  }
  // One check covers all the reads above. It comes before the first store, so a short record
  // cannot leave a mix of old and new values.
  if (LOA_b_ReadFailed()) return pc_InsertChecked(cursor, "3D cone");
  mu16_Version = static_cast<u16>(version);
  mu32_ChannelMask = mask;
  std::copy(std::begin(skipped), std::end(skipped), maf32_Skipped);
  mf32_Inner = inner;
  mf32_Outer = outer;
  std::copy(std::begin(direction), std::end(direction), maf32_Direction);
  LoadCurve(levelKey, &mpt_LevelCurve);
  LoadCurve(lowPassKey, &mpt_LowPassCurve);
  return cursor;
}

u32 SLib_insert_3dCone::u32_GetMemorySize(u32 withResources) const {
  return sizeof(*this) + u32_CurveSize(mpt_LevelCurve, withResources) + u32_CurveSize(mpt_LowPassCurve, withResources);
}

void ConeInstance::Apply(u32 event, SLib_instance* instance, SLib* library) {
  const auto* d = static_cast<const SLib_insert_3dCone*>(mpt_Definition);
  if (event == SLib_kInsertPrepared) {
    // Announced at prepare time, before any frame sets a cutoff.
    if (d->mpt_LowPassCurve != nullptr) instance->mu32_Flags |= SLib_kInstLowPassUsed;
    return;
  }
  if (event != SLib_kInsertFrame) return;
  // The direction in world space.
  const MTH_tt_TrMatrix& m = instance->mt_Matrix;
  // The definition gives the direction along the instance's own axes; summing the scaled rows
  // turns it with the instance.
  MTH_tt_Vector3 world = Add(Add(Scale(Row(m, 0), d->maf32_Direction[0]), Scale(Row(m, 1), d->maf32_Direction[1])),
                             Scale(Row(m, 2), d->maf32_Direction[2]));
  const f32 length = Len(world);
  // A length of 1 makes the dot product below a cosine. A zero direction stays zero and gives a
  // cosine of 0.
  if (length > 0.0f) world = Scale(world, 1.0f / length);
  mt_Direction = world;

  SLib_mix* mix = pt_Mix(library);
  f32 sum = 0.0f, weights = 0.0f;
  u32 cursor = 0;
  while (const SLib_tt_MicrophoneSlot* slot = pt_NextMicrophone(mix, instance, &cursor)) {
    // Points from the source to the microphone, so a cosine of 1 means the microphone is straight
    // in front of the cone.
    const MTH_tt_Vector3 v = Sub(slot->t_PublishedPosition, t_SourcePoint(instance, slot));
    const f32 dist = Len(v);
    // A microphone at the source has no direction and counts as in front.
    const f32 dot = dist < 0.00001f ? 1.0f : Dot(Scale(v, 1.0f / dist), mt_Direction);
    const f32 w = f32_DistanceWeight(slot, dist);
    sum += w * dot;
    weights += w;
  }
  // With no microphone the cone has no effect this frame. Written this way, the test also catches
  // a weight that is not a number.
  if (!(weights > 0.0f)) return;
  const f32 c = sum / weights;

  // The point on the curves: their minimum x inside the inner cone, their
  // maximum x outside the outer one, else the fraction between the two.
  i32 level;
  // A placeholder: each branch below replaces it when there is a low-pass curve, and without one
  // it is not used.
  f32 lowPass = -1.0f;
  const MTH_tt_Curve* levelCurve = d->mpt_LevelCurve;
  const MTH_tt_Curve* lowPassCurve = d->mpt_LowPassCurve;
  // Inner and outer are compared as cosines, not angles, so inside the cone means a larger value.
  if (c >= d->mf32_Inner) {
    level = levelCurve != nullptr ? i32_CurveHundredths(levelCurve, levelCurve->f32_MinX) : 0;
    if (lowPassCurve != nullptr) lowPass = MTH_f32_CurveGetValue(lowPassCurve, lowPassCurve->f32_MinX);
  } else if (c < d->mf32_Outer) {
    // Without a level curve the outside is silent, while the inside keeps its full level.
    level = levelCurve != nullptr ? i32_CurveHundredths(levelCurve, levelCurve->f32_MaxX) : SLib_kLevelSilence;
    if (lowPassCurve != nullptr) lowPass = MTH_f32_CurveGetValue(lowPassCurve, lowPassCurve->f32_MaxX);
  } else {
    const f32 span = d->mf32_Outer - d->mf32_Inner;
    // With inner 0.9 and outer 0.5, a cosine of 0.7 gives -0.2 / -0.4 = 0.5. Without a level curve
    // that is about -50 dB, as the level falls in a straight line to -100 dB at the outer edge.
    const f32 t = span != 0.0f ? (c - d->mf32_Inner) / span : 1.0f;
    level = levelCurve != nullptr ? i32_Hundredths(f32_CurveClamped(levelCurve, t))
                                  : SLib_i32_Saturate(static_cast<f64>(t) * -10000.0 + 0.5);
    if (lowPassCurve != nullptr) lowPass = f32_CurveClamped(lowPassCurve, t);
  }
  AddVolume(instance, level);
  if (lowPassCurve != nullptr) {
    // Negative values are raised to 0 before the cast, which would turn them into a huge cutoff.
    SLib_CombineCutoff(instance, static_cast<u32>(std::max(0, SLib_i32_Saturate(static_cast<f64>(lowPass) + 0.5))));
    instance->mu32_FrameLowPass = std::clamp<u32>(instance->mu32_FrameLowPass, 50, 20000);
  }
  // Needs the same level that was just added to the volume, so that the two cancel out on channels
  // outside the mask.
  CompensateChannels(instance, d->mu32_ChannelMask, level);
}

// ---- Directional microphone.

SLib_insert* SLib_insert_dirmic::pt_Clone() const {
  auto* copy = new SLib_insert_dirmic;
  copy->Copy(*this);
  return copy;
}

void SLib_insert_dirmic::Copy(const SLib_insert& other) {
  if (const auto* o = dynamic_cast<const SLib_insert_dirmic*>(&other)) {
    mu16_Version = o->mu16_Version;
    mu32_ChannelMask = o->mu32_ChannelMask;
  }
}

// The record has no fields, so the cursor comes back unmoved and there is no read to check.
char* SLib_insert_dirmic::pc_Load(char* cursor, u32 version) {
  mu16_Version = static_cast<u16>(version);
  return cursor;
}

void DirMicInstance::Apply(u32 event, SLib_instance* instance, SLib* library) {
  if (event != SLib_kInsertFrame) return;
  SLib_mix* mix = pt_Mix(library);
  // These stand when no microphone has a directional record: no change in level and the top of the
  // cutoff range. A microphone with curves overwrites them, so the last one visited decides.
  i32 level = 0;
  f32 lowPass = 20000.0f;
  u32 cursor = 0;
  while (const SLib_tt_MicrophoneSlot* slot = pt_NextMicrophone(mix, instance, &cursor)) {
    const SLib_tt_Directional* record = mix->pt_GetDirectional(*slot);
    if (record == nullptr) continue;
    const MTH_tt_Vector3 toSource = Sub(t_SourcePoint(instance, slot), slot->t_PublishedPosition);
    const f32 dist = Len(toSource);
    // The angle between the microphone's forward axis and the source.
    const MTH_tt_Vector3 forward = Row(slot->t_PublishedMatrix, 1);
    // The forward axis need not have length 1, since the dot product is divided by both lengths.
    const f32 lengths = Len(forward) * dist;
    // Rounding can push the quotient just past 1, where acos gives no number. A source at the
    // microphone counts as straight ahead.
    const f32 cosine = lengths > 0.0f ? std::clamp(Dot(forward, toSource) / lengths, -1.0f, 1.0f) : 1.0f;
    // In degrees, as the angle curves expect: 0 ahead, 90 to the side, 180 behind.
    const f32 angle = std::acos(cosine) * (180.0f / 3.14159265358979f);
    const MTH_tt_Curve* const* curves = record->apt_Curves;
    // Curves 0 and 1 give level and cutoff by angle, 2 and 3 the same by distance. A distance
    // curve counts just when its angle curve is there.
    if (curves[0] != nullptr) {
      level = i32_Hundredths(f32_CurveClamped(curves[0], angle));
      // Levels add up: -3 dB by angle and -6 dB by distance make about -9 dB.
      if (curves[2] != nullptr) level = SLib_i32_AddSaturated(level, i32_Hundredths(f32_CurveClamped(curves[2], dist)));
    }
    if (curves[1] != nullptr) {
      instance->mu32_Flags |= SLib_kInstLowPassUsed;
      f32 value = f32_CurveClamped(curves[1], angle);
      // Cutoffs do not add up; the lower one wins, so 5000 by angle and 8000 by distance give
      // 5000.
      if (curves[3] != nullptr) value = std::min(value, f32_CurveClamped(curves[3], dist));
      // Rounded and held between 50 and 20000, so a curve value of 30 becomes 50.
      lowPass = static_cast<f32>(std::clamp(SLib_i32_Saturate(static_cast<f64>(value) + 0.5), 50, 20000));
    }
  }
  AddVolume(instance, level);
  SLib_CombineCutoff(instance, static_cast<u32>(lowPass));
}
