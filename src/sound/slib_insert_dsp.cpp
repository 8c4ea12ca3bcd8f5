// DSP inserts: the shared helpers, Doppler, 3D volume and filter.

#include <algorithm>
#include <cmath>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/stored/math_curves.h"
#include "sound/slib_files.h"
#include "sound/slib_insert.h"
#include "sound/slib_insert_dsp.h"
#include "sound/slib_instance.h"
#include "sound/slib_mix.h"
#include "sound/slib_set_instance.h"
#include "sound/slib_sound.h"

namespace {

// Computes per-frame pitch, volume and low-pass values for a sound instance from where the active
// microphones are. A definition object is filled from a versioned record by pc_Load, and a
// matching runtime instance reads it through mpt_Definition when Apply is called. Apply does
// one-time setup on the prepared event and the real work on the frame event. There it walks the
// microphones, computes a value for each and averages by inverse distance, then folds the result
// into the instance's frame fields. The 3D volume also hooks a callback into set instances, which
// moves the source point that the other inserts measure from. Curves are reference-counted and can
// be shared between definitions.
constexpr u8 kDspRead = LOA_kModeAlways;

}  // namespace

namespace slib_dsp {

// Null selects the main library, which can itself be null, so callers still test the result.
SLib* pt_Library(SLib* library) { return library != nullptr ? library : SLib_gpo_Main; }

SLib_mix* pt_Mix(SLib* library) {
  library = pt_Library(library);
  return library != nullptr ? library->mpo_Mix : nullptr;
}

f32 f32_FrameTime(SLib* library) {
  library = pt_Library(library);
  return library != nullptr ? library->mf32_FrameTime : 1.0f / 60.0f;
}

// A routing of 0 or more accepts each active microphone. A negative routing is a bit mask over
// slot indices modulo 32: -2 (0xFFFFFFFE) rejects index 0 and also index 32. The caller starts
// cursor at 0 and passes the same variable back until null is returned.
const SLib_tt_MicrophoneSlot* pt_NextMicrophone(SLib_mix* mix, const SLib_instance* instance, u32* cursor) {
  if (mix == nullptr) return nullptr;
  while (const SLib_tt_MicrophoneSlot* slot = mix->pt_NextActiveMicrophone(cursor)) {
    if (instance->mi32_Routing >= 0 || (static_cast<u32>(instance->mi32_Routing) & (1u << (slot->u32_Index % 32))))
      return slot;
  }
  return nullptr;
}

f32 Len(const MTH_tt_Vector3& a) { return std::sqrt(Dot(a, a)); }

MTH_tt_Vector3 Row(const MTH_tt_TrMatrix& m, u32 i) {
  const MTH_tt_Matrix44& r = m.t_Rotation;
  if (i == 0) return {r.m00, r.m01, r.m02};
  if (i == 1) return {r.m10, r.m11, r.m12};
  return {r.m20, r.m21, r.m22};
}

// A set instance with a source callback can sound from a different point for each microphone, so
// the offset is asked for by slot index. Any other instance sounds from its own position.
MTH_tt_Vector3 t_SourcePoint(const SLib_instance* instance, const SLib_tt_MicrophoneSlot* slot) {
  const auto* set = dynamic_cast<const SLib_set_instance*>(instance);
  if (set == nullptr || set->mpfn_SourceCallback == nullptr) return instance->mt_Position;
  MTH_tt_Vector3 offset;
  set->GetSourceOffset(&offset, 0, slot->u32_Index);
  return Add(instance->mt_Position, offset);
}

MTH_tt_Vector3 t_ChannelPoint(const SLib_instance* instance, const SLib_tt_Channel& channel,
                              const SLib_tt_MicrophoneSlot* slot) {
  return (channel.u32_Flags & SLib_kChanPosition) ? channel.t_Position : t_SourcePoint(instance, slot);
}

// Nearer microphones dominate the averages: distances 2 and 8 give 0.5 and 0.125 before the
// microphone's own scaling. The 100000 for tiny distances equals 1 / 0.00001, so the weight
// doesn't jump at the threshold and nothing divides by zero.
f32 f32_DistanceWeight(const SLib_tt_MicrophoneSlot* slot, f32 d) {
  f32 weight = d < 0.00001f ? 100000.0f : 1.0f / d;
  SLib_ScaleByMicrophone(slot, &weight);
  return weight;
}

// Outside its range the curve holds its end value, because x is pulled to the nearest end first.
f32 f32_CurveClamped(const MTH_tt_Curve* curve, f32 x) {
  SLib_ClampFloat(&x, curve->f32_MinX, curve->f32_MaxX);
  return MTH_f32_CurveGetValue(curve, x);
}

// Works in f64 and saturates, so an extreme curve value can't overflow the integer level.
i32 i32_Hundredths(f32 db) { return SLib_i32_Saturate(static_cast<f64>(db) * 100.0 + 0.5); }

// The field is cleared before the new request, so it never keeps a pointer to a released curve.
// Key 0 means no curve and leaves the field null, which the Apply code reads as "use the plain
// parameters".
void LoadCurve(u32 key, MTH_tt_Curve** field) {
  if (*field != nullptr) MTH_CurveRelease(*field);
  *field = nullptr;
  if (key != 0) LOA_MakeFileRef(key, field, &MTH_p_Callback_LoadCurve, 0, 0);
}

// The new reference is taken before the old one is released. If both pointers are the same curve,
// the reverse order could drop its last reference and free it while it is still needed.
void ShareCurve(MTH_tt_Curve** field, MTH_tt_Curve* other) {
  if (other != nullptr) LOA_AddRefToAddress(other, 1);
  if (*field != nullptr) MTH_CurveRelease(*field);
  *field = other;
}

void DropCurve(MTH_tt_Curve** field) {
  if (*field != nullptr) MTH_CurveRelease(*field);
  *field = nullptr;
}

u32 u32_CurveSize(const MTH_tt_Curve* curve, u32 withResources) {
  return withResources && curve != nullptr ? SLib_u32_GetCurveMemorySize(curve) : 0;
}

// Returns the cursor unless a read has failed; then it reports the file and returns null, which
// pc_Load passes on as its failure result.
char* pc_InsertChecked(char* cursor, const char* kind) {
  if (!LOA_b_ReadFailed()) return cursor;
  CFG_Report("[SND]ERR0019: %s insert in $k%x is refused: its record is cut short\n", kind, LOA_gh_CurFile);
  return nullptr;
}

// A negative routing is a microphone mask, not a category index, so such an instance has no
// category insert.
const SLib_ginsert* pt_CategoryInsert(SLib* library, const SLib_instance* instance, i32 kind) {
  SLib_mix* mix = pt_Mix(library);
  if (mix == nullptr || instance->mi32_Routing < 0) return nullptr;
  return mix->pt_GetInsert(static_cast<u32>(instance->mi32_Routing), kind);
}

// Turns the two channel fields of an old record into the mask used by CompensateChannels. 0xFFFF
// means none in either field, and a channel number of 32 or more is dropped rather than shifted
// out of range. Channel 2 with a designated channel gives 0x104.
u32 u32_OldChannelMask(u32 channel, u32 designated) {
  u32 mask = 0;
  if (channel != 0xFFFF && channel < 32) mask |= 1u << channel;
  if (designated != 0xFFFF) mask |= 0x100;
  return mask;
}

// The mask names the channels that keep an attenuation already added to the whole instance; the
// others get the opposite offset, which cancels it. With -600, mask 0x100 and low-frequency
// channel 3 of six, channels 0, 1, 2, 4 and 5 get +600 and only channel 3 stays attenuated. An
// empty mask or a mono instance leaves everything attenuated.
void CompensateChannels(SLib_instance* instance, u32 mask, i32 attenuation) {
  if (instance->mu32_Channels < 2 || !(mask & 0x1FF)) return;
  // Bit 8 stands for the channel the instance designates: its low-frequency
  // channel.
  const i32 designated = (mask & 0x100) ? instance->i32_GetLfeChannel() : -1;
  // Only bits 0 to 7 name channels directly. Going further would read bit 8, the
  // designated-channel bit, as channel 8.
  const u32 channels = std::min<u32>(instance->mu32_Channels, 8);
  for (u32 i = 0; i < channels; ++i) {
    if ((mask & (1u << i)) || static_cast<i32>(i) == designated) continue;
    SLib_tt_Channel* channel = instance->pt_GetChannel(i);
    // Widened before negation, because the smallest i32 has no positive counterpart.
    channel->i32_VolumeOffset = SLib_i32_AddSaturated(channel->i32_VolumeOffset, -static_cast<i64>(attenuation));
    channel->u32_Flags |= SLib_kChanVolume;
  }
}

}  // namespace slib_dsp

using namespace slib_dsp;

namespace {

class DopplerInstance : public SLib_insert_instance {
 public:
  void Apply(u32 event, SLib_instance* instance, SLib* library) override;
  // Survives between frames: a frame without an accepted microphone reuses the last factor instead
  // of jumping back to 1.
  f32 mf32_Factor = 1.0f;
};

class FilterInstance : public SLib_insert_instance {
 public:
  void Apply(u32 event, SLib_instance* instance, SLib* library) override;
};

}  // namespace

// Must pair each type with the same definition as SLib_insert_pt_CreateDsp, since Apply casts
// mpt_Definition without a check. An unknown type gives null in both.
SLib_insert_instance* SLib_insert_pt_CreateDspInstance(u32 type) {
  if (type == SLib_kInsertDoppler) return new DopplerInstance;
  if (type == SLib_kInsert3DVolume) return new SLib_insert_instance_3dVolume;
  if (type == SLib_kInsertFilter) return new FilterInstance;
  return nullptr;
}

SLib_insert* SLib_insert_pt_CreateDsp(u32 type) {
  if (type == SLib_kInsertDoppler) return new SLib_insert_doppler;
  if (type == SLib_kInsert3DVolume) return new SLib_insert_3dVolume;
  if (type == SLib_kInsertFilter) return new SLib_insert_filter;
  return nullptr;
}

// ---- Doppler.

SLib_insert_doppler::~SLib_insert_doppler() {
  DropCurve(&mpt_LevelCurve);
  DropCurve(&mpt_PitchCurve);
}

SLib_insert* SLib_insert_doppler::pt_Clone() const {
  auto* copy = new SLib_insert_doppler;
  copy->Copy(*this);
  return copy;
}

// A definition of another type, or the object itself, is ignored. Curves are shared by reference,
// not duplicated.
void SLib_insert_doppler::Copy(const SLib_insert& other) {
  const auto* o = dynamic_cast<const SLib_insert_doppler*>(&other);
  if (o == nullptr || o == this) return;
  mu16_Version = o->mu16_Version;
  mu32_ChannelMask = o->mu32_ChannelMask;
  mf32_Scale = o->mf32_Scale;
  mf32_Minimum = o->mf32_Minimum;
  mf32_Maximum = o->mf32_Maximum;
  ShareCurve(&mpt_LevelCurve, o->mpt_LevelCurve);
  ShareCurve(&mpt_PitchCurve, o->mpt_PitchCurve);
}

// Everything is read into locals first, so a record that is cut short leaves the definition
// unchanged. The maximum comes before the minimum in the record, and version 0 has no minimum or
// curve keys: the current minimum stays and any curves are dropped.
char* SLib_insert_doppler::pc_Load(char* cursor, u32 version) {
  const f32 scale = LOA_f32_Read(&cursor, kDspRead);
  const f32 maximum = LOA_f32_Read(&cursor, kDspRead);
  f32 minimum = mf32_Minimum;
  u32 levelKey = 0, pitchKey = 0;
  if (version >= 1) {
    minimum = LOA_f32_Read(&cursor, kDspRead);
    levelKey = LOA_u32_Read(&cursor, kDspRead);
    pitchKey = LOA_u32_Read(&cursor, kDspRead);
  }
  if (LOA_b_ReadFailed()) return pc_InsertChecked(cursor, "Doppler");
  mu16_Version = static_cast<u16>(version);
  mf32_Scale = scale;
  mf32_Maximum = maximum;
  mf32_Minimum = minimum;
  LoadCurve(levelKey, &mpt_LevelCurve);
  LoadCurve(pitchKey, &mpt_PitchCurve);
  return cursor;
}

// Curve memory counts only when resources are asked for, and a shared curve is then counted by
// each definition that holds it.
u32 SLib_insert_doppler::u32_GetMemorySize(u32 withResources) const {
  return sizeof(*this) + u32_CurveSize(mpt_LevelCurve, withResources) + u32_CurveSize(mpt_PitchCurve, withResources);
}

// Averages a pitch factor over the microphones. D points from microphone to source and U is
// microphone velocity minus source velocity, so their dot product is positive while the two
// approach. A source 10 units away closing at 30 on a still microphone gives 300 / (10 * 300) + 1
// = 1.1 with scale and library factor 1.
void DopplerInstance::Apply(u32 event, SLib_instance* instance, SLib* library) {
  if (event == SLib_kInsertPrepared) {
    mf32_Factor = 1.0f;
    return;
  }
  if (event != SLib_kInsertFrame) return;
  const auto* d = static_cast<const SLib_insert_doppler*>(mpt_Definition);
  SLib* lib = pt_Library(library);
  const f32 libraryFactor = lib != nullptr ? lib->mf32_Doppler : 1.0f;
  SLib_mix* mix = pt_Mix(library);
  f32 sum = 0.0f, weights = 0.0f;
  i32 levelSum = 0;
  u32 cursor = 0;
  while (const SLib_tt_MicrophoneSlot* slot = pt_NextMicrophone(mix, instance, &cursor)) {
    const MTH_tt_Vector3 D = Sub(t_SourcePoint(instance, slot), slot->t_PublishedPosition);
    const f32 dist = Len(D);
    f32 factor = 1.0f;
    // At practically zero distance there is no direction to measure a shift along, so the factor
    // stays 1.
    if (dist >= 0.00001f) {
      const MTH_tt_Vector3 U = Sub(slot->t_PublishedVelocity, instance->mt_Velocity);
      const f32 u = Dot(D, U);
      // The level curve is read at the full relative speed, negative when moving apart; the pitch
      // curve below uses only the part along the line of sight.
      const f32 s = u < 0.0f ? -Len(U) : Len(U);
      // A pitch curve replaces the formula entirely, so neither the scale nor the library's factor
      // applies to it.
      if (d->mpt_PitchCurve != nullptr) {
        factor = MTH_f32_CurveGetValue(d->mpt_PitchCurve, u / dist);
      } else {
        // A denominator near 0 (a microphone at the speed of sound) gives no
        // shift.
        const f32 denominator = dist * 300.0f - Dot(slot->t_PublishedVelocity, D);
        factor = std::fabs(denominator) < 0.000001f ? 1.0f
                                                    : d->mf32_Scale * u / denominator * libraryFactor + 1.0f;
      }
      // The inner max keeps the upper bound from falling under the lower one, which std::clamp
      // requires.
      factor = std::clamp(factor, d->mf32_Minimum, std::max(d->mf32_Minimum, d->mf32_Maximum));
      if (d->mpt_LevelCurve != nullptr)
        levelSum = SLib_i32_AddSaturated(levelSum, i32_Hundredths(MTH_f32_CurveGetValue(d->mpt_LevelCurve, s)));
    }
    const f32 weight = f32_DistanceWeight(slot, dist);
    sum += weight * factor;
    weights += weight;
  }
  if (weights > 0.0f) mf32_Factor = sum / weights;
  // Multiplies into the frame's pitch, so shifts applied earlier in the frame are kept.
  instance->mf32_FramePitch = std::clamp(instance->mf32_FramePitch * mf32_Factor, 0.0f, 10.0f);
  instance->mi32_FrameVolume = SLib_i32_AddSaturated(instance->mi32_FrameVolume, levelSum);
}

// ---- 3D volume.

SLib_insert_3dVolume::~SLib_insert_3dVolume() {
  for (MTH_tt_Curve*& curve : mapt_Curves) DropCurve(&curve);
}

SLib_insert* SLib_insert_3dVolume::pt_Clone() const {
  auto* copy = new SLib_insert_3dVolume;
  copy->Copy(*this);
  return copy;
}

void SLib_insert_3dVolume::Copy(const SLib_insert& other) {
  const auto* o = dynamic_cast<const SLib_insert_3dVolume*>(&other);
  if (o == nullptr || o == this) return;
  mu16_Version = o->mu16_Version;
  mu32_ChannelMask = o->mu32_ChannelMask;
  mu32_Flags = o->mu32_Flags;
  mf32_Segment = o->mf32_Segment;
  for (u32 i = 0; i < 3; ++i) {
    maf32_Min[i] = o->maf32_Min[i];
    maf32_Max[i] = o->maf32_Max[i];
    maf32_Cutoff[i] = o->maf32_Cutoff[i];
    maf32_Rolloff[i] = o->maf32_Rolloff[i];
    maf32_Slope[i] = o->maf32_Slope[i];
    maf32_LevelAtMax[i] = o->maf32_LevelAtMax[i];
    ShareCurve(&mapt_Curves[i], o->mapt_Curves[i]);
  }
}

// Distances are stored per axis as minimum, maximum, cutoff, but the other values are grouped by
// kind: three rolloffs, three slopes, three levels. Axis 1 therefore takes distances 3 to 5 and
// values 1, 4 and 7. Nothing is stored in the definition until all reads have succeeded.
char* SLib_insert_3dVolume::pc_Load(char* cursor, u32 version) {
  u32 flags = LOA_u32_Read(&cursor, kDspRead);
  f32 distances[9], values[9];
  for (f32& v : distances) v = LOA_f32_Read(&cursor, kDspRead);
  const f32 segment = LOA_f32_Read(&cursor, kDspRead);
  for (f32& v : values) v = LOA_f32_Read(&cursor, kDspRead);
  u32 mask = mu32_ChannelMask;
  u32 keys[3] = {};
  // Version 1 names channels by number and may mark the designated channel by flag 0x10. Both are
  // folded into the mask and the two old flag bits are cleared. Version 0 has no channel data and
  // keeps the current mask.
  if (version == 1) {
    const u32 channel = LOA_u16_Read(&cursor, kDspRead);
    const u32 designated = LOA_u16_Read(&cursor, kDspRead);
    mask = u32_OldChannelMask(channel, designated);
    if (flags & 0x10) mask |= 0x100;
    flags &= ~0x30u;
  } else if (version >= 2) {
    mask = LOA_u32_Read(&cursor, kDspRead);
  }
  if (version >= 3)
    for (u32& key : keys) key = LOA_u32_Read(&cursor, kDspRead);
  if (LOA_b_ReadFailed()) return pc_InsertChecked(cursor, "3D volume");
  mu16_Version = static_cast<u16>(version);
  mu32_Flags = flags;
  mu32_ChannelMask = mask;
  mf32_Segment = segment;
  for (u32 i = 0; i < 3; ++i) {
    maf32_Min[i] = distances[3 * i];
    maf32_Max[i] = distances[3 * i + 1];
    maf32_Cutoff[i] = distances[3 * i + 2];
    maf32_Rolloff[i] = values[i];
    maf32_Slope[i] = values[3 + i];
    maf32_LevelAtMax[i] = values[6 + i];
    LoadCurve(keys[i], &mapt_Curves[i]);
  }
  return cursor;
}

u32 SLib_insert_3dVolume::u32_GetMemorySize(u32 withResources) const {
  u32 size = sizeof(*this);
  for (const MTH_tt_Curve* curve : mapt_Curves) size += u32_CurveSize(curve, withResources);
  return size;
}

// Gives the level in hundredths of a dB at distance d on one axis. It is 0 up to the minimum
// distance, logarithmic up to the maximum, and from there a straight line in amplitude. A curve
// for the axis overrides all of this, including k and the category's factors.
i32 SLib_insert_instance_3dVolume::i32_Level(u32 axis, f32 d, f32 k, const f32 factors[3], f32 weight) {
  const auto* def = static_cast<const SLib_insert_3dVolume*>(mpt_Definition);
  // The curve value is scaled by 100 to dB and then to hundredths, so 1.0 on the curve is 10000
  // here.
  if (def->mapt_Curves[axis] != nullptr) return i32_Hundredths(f32_CurveClamped(def->mapt_Curves[axis], d) * 100.0f);
  f32 dmin = def->maf32_Min[axis], dmax = def->maf32_Max[axis], dcut = def->maf32_Cutoff[axis];
  if (factors != nullptr) {
    // The category's factors, by its weight; kept only when still ordered.
    const f32 m = dmin + (dmin * factors[0] - dmin) * weight;
    const f32 x = dmax + (dmax * factors[1] - dmax) * weight;
    const f32 c = dcut + (dcut * factors[2] - dcut) * weight;
    if (!(m > x || x > c)) {
      dmin = m;
      dmax = x;
      dcut = c;
    }
  }
  const f32 rolloff = def->maf32_Rolloff[axis];
  if (d <= dmin) return 0;
  // Already in hundredths: + 0.5, truncated.
  if (d <= dmax) return SLib_i32_Saturate(static_cast<f64>(k * 1000.0f * SLib_f32_GainToLog(dmin / d) * rolloff) + 0.5);
  f32 amplitude;
  if (dcut <= 0.0f) {
    // Without a cutoff the level stays flat beyond the maximum distance.
    amplitude = def->maf32_LevelAtMax[axis];
  } else if (std::fabs(k - 1.0f) < 0.0000001f) {
    // The slope and level stored in the definition serve a rolloff scale of 1; any other scale
    // needs the line worked out below.
    amplitude = def->maf32_LevelAtMax[axis] + (dmax - d) * def->maf32_Slope[axis];
  } else {
    const f32 kr = k * rolloff;
    // The power is recomputed only when an input has changed. The inputs are usually the same for
    // all microphones and channels of a frame, so later calls reuse the cached line.
    if (std::fabs(kr - maf32_CacheK[axis]) >= 0.0000001f || std::fabs(dmin - maf32_CacheMin[axis]) >= 0.0000001f ||
        std::fabs(dmax - maf32_CacheMax[axis]) >= 0.0000001f || std::fabs(dcut - maf32_CacheCut[axis]) >= 0.0000001f) {
      maf32_CacheK[axis] = kr;
      maf32_CacheMin[axis] = dmin;
      maf32_CacheMax[axis] = dmax;
      maf32_CacheCut[axis] = dcut;
      // Half of kr as exponent makes the line start at the level where the logarithmic part ends.
      // With minimum 1, maximum 4, cutoff 8 and kr 2 the amplitude is 0.25 and the slope 0.0625,
      // giving 0.125 at distance 6 and 0 at the cutoff.
      maf32_CacheAmplitude[axis] = std::pow(dmin / dmax, kr / 2.0f);
      maf32_CacheSlope[axis] = dcut > dmax ? maf32_CacheAmplitude[axis] / (dcut - dmax) : 0.0f;
      ++mu32_LineBuilds;
    }
    amplitude = maf32_CacheAmplitude[axis] + (dmax - d) * maf32_CacheSlope[axis];
  }
  return SLib_i32_GainToLevel(amplitude);
}

// Finds the point of the line or box nearest the microphone, as an offset from the set's position.
// t_SourcePoint adds it, so distance is measured to the shape's surface and not to its centre.
// With a half length of 5, a microphone 12 along the axis gives an offset of 5, and one at 3 gives
// 3.
void SLib_insert_instance_3dVolume::ShapeOffset(void* data, const SLib_set_instance* set, u32, u32 microphone,
                                                MTH_tt_Vector3* offset) {
  const auto* self = static_cast<const SLib_insert_instance_3dVolume*>(data);
  const auto* def = static_cast<const SLib_insert_3dVolume*>(self->mpt_Definition);
  SLib_mix* mix = pt_Mix(set->mpo_Lib);
  const MTH_tt_Vector3* mic = mix != nullptr ? mix->pt_GetMicrophonePosition(microphone) : nullptr;
  *offset = MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
  if (mic == nullptr) return;
  const MTH_tt_Vector3 toMic = Sub(*mic, set->mt_Position);
  for (u32 axis = 0; axis < 3; ++axis) {
    f32 half;
    // Bits 2, 4 and 8 of the flags select axes 0, 1 and 2. For a box they mark the axes
    // i32_LevelAt measures along, which get no extent here.
    if (def->mu32_Flags & 1) {
      // A line source along the one axis its flag names.
      if (def->mf32_Segment == 0.0f || !(def->mu32_Flags & (2u << axis))) continue;
      half = std::fabs(def->mf32_Segment) / 2.0f;
    } else {
      // A box: the axes that are not measured reach to their minimum distance.
      if (def->mu32_Flags & (2u << axis)) continue;
      half = std::fabs(def->maf32_Min[axis]);
    }
    MTH_tt_Vector3 along = Row(set->mt_Matrix, axis);
    // The row is brought to unit length so that a scaled matrix doesn't stretch the shape. A row
    // of no length has no direction and is skipped.
    const f32 length = Len(along);
    if (length < 0.00001f) continue;
    along = Scale(along, 1.0f / length);
    *offset = Add(*offset, Scale(along, std::clamp(Dot(toMic, along), -half, half)));
    // A line has a single axis, so the first one flagged and usable ends the search.
    if (def->mu32_Flags & 1) break;
  }
}

// With flag 1 the straight distance goes through the settings of axis 0. Otherwise each enabled
// axis gives its own level and these add up: -300 and -600 make -900.
i32 SLib_insert_instance_3dVolume::i32_LevelAt(const MTH_tt_Vector3& source, const MTH_tt_Vector3& mic,
                                               const SLib_instance* instance, f32 k, const f32* factors, f32 weight) {
  const auto* def = static_cast<const SLib_insert_3dVolume*>(mpt_Definition);
  const MTH_tt_Vector3 toSource = Sub(source, mic);
  if (def->mu32_Flags & 1) return i32_Level(0, Len(toSource), k, factors, weight);
  // Per axis: the distance along each enabled axis of the instance.
  i32 level = 0;
  for (u32 axis = 0; axis < 3; ++axis)
    if (def->mu32_Flags & (2u << axis))
      level = SLib_i32_AddSaturated(
          level, i32_Level(axis, std::fabs(Dot(toSource, Row(instance->mt_Matrix, axis))), k, factors, weight));
  return level;
}

// Sets the source callback when prepared, then on each frame averages the level over the
// microphones and adds it to the frame volume. A channel with its own position gets an extra
// offset that replaces the shared level with its own.
void SLib_insert_instance_3dVolume::Apply(u32 event, SLib_instance* instance, SLib* library) {
  if (event == SLib_kInsertPrepared) {
    // The callback receives this object as raw data, so it must stay valid for as long as the set
    // can call ShapeOffset.
    if (auto* set = dynamic_cast<SLib_set_instance*>(instance)) set->SetSourceCallback(&ShapeOffset, this);
    return;
  }
  if (event != SLib_kInsertFrame) return;
  const auto* def = static_cast<const SLib_insert_3dVolume*>(mpt_Definition);
  SLib* lib = pt_Library(library);
  f32 k = lib != nullptr ? lib->mf32_Rolloff : 1.0f;
  const f32* factors = nullptr;
  f32 weight = 0.0f;
  f32 own[3] = {};
  if (const auto* g =
          dynamic_cast<const SLib_ginsert_3dvolume*>(pt_CategoryInsert(library, instance, SLib_kGInsert3DVolume))) {
    own[0] = g->mf32_MinDistanceFactor;
    own[1] = g->mf32_MaxDistanceFactor;
    own[2] = g->mf32_CutoffDistanceFactor;
    factors = own;
    weight = g->mf32_Weight;
    // The rolloff factor goes into k directly; the category's weight blends only the distances.
    k *= g->mf32_RolloffFactor;
  }
  // Channels that carry their own position are heard from there.
  const u32 channels = instance->mu32_Channels >= 2 ? static_cast<u32>(instance->mat_Channels.size()) : 0;
  // Shares the weights of the main source, so one division by the same total finishes both kinds
  // of average.
  f32 channelSums[SLib_kInsertChannels] = {};
  SLib_mix* mix = pt_Mix(library);
  f32 sum = 0.0f, weights = 0.0f;
  u32 cursor = 0;
  while (const SLib_tt_MicrophoneSlot* slot = pt_NextMicrophone(mix, instance, &cursor)) {
    const MTH_tt_Vector3 source = t_SourcePoint(instance, slot);
    const MTH_tt_Vector3& mic = slot->t_PublishedPosition;
    const f32 w = f32_DistanceWeight(slot, Len(Sub(source, mic)));
    sum += w * static_cast<f32>(i32_LevelAt(source, mic, instance, k, factors, weight));
    weights += w;
    for (u32 c = 0; c < channels && c < SLib_kInsertChannels; ++c)
      if (instance->mat_Channels[c].u32_Flags & SLib_kChanPosition)
        channelSums[c] +=
            w * static_cast<f32>(i32_LevelAt(instance->mat_Channels[c].t_Position, mic, instance, k, factors, weight));
  }
  // With no accepted microphone there is nothing to average, and the frame volume and channel
  // offsets stay as they were.
  if (weights <= 0.0f) return;
  // The average + 0.5, to the integer below: a single microphone's whole
  // level comes back unchanged (silence stays -10000).
  const i32 attenuation = SLib_i32_Saturate(std::floor(sum / weights + 0.5f));
  instance->mi32_FrameVolume = SLib_i32_AddSaturated(instance->mi32_FrameVolume, attenuation);
  for (u32 c = 0; c < channels && c < SLib_kInsertChannels; ++c) {
    SLib_tt_Channel& channel = instance->mat_Channels[c];
    if (!(channel.u32_Flags & SLib_kChanPosition)) continue;
    const i32 heard = SLib_i32_Saturate(std::floor(channelSums[c] / weights + 0.5f));
    // The instance volume already carries the attenuation, so only the difference is added. Heard
    // at -200 under an attenuation of -600, the channel gets +400 and ends at -200.
    channel.i32_VolumeOffset = SLib_i32_AddSaturated(channel.i32_VolumeOffset, static_cast<i64>(heard) - attenuation);
    channel.u32_Flags |= SLib_kChanVolume;
  }
  CompensateChannels(instance, def->mu32_ChannelMask, attenuation);
}

// ---- Filter.

SLib_insert_filter::~SLib_insert_filter() { DropCurve(&mpt_Curve); }

SLib_insert* SLib_insert_filter::pt_Clone() const {
  auto* copy = new SLib_insert_filter;
  copy->Copy(*this);
  return copy;
}

void SLib_insert_filter::Copy(const SLib_insert& other) {
  const auto* o = dynamic_cast<const SLib_insert_filter*>(&other);
  if (o == nullptr || o == this) return;
  mu16_Version = o->mu16_Version;
  mu32_ChannelMask = o->mu32_ChannelMask;
  mu32_Flags = o->mu32_Flags;
  mu32_Cutoff = o->mu32_Cutoff;
  mu32_MinOcclusion = o->mu32_MinOcclusion;
  ShareCurve(&mpt_Curve, o->mpt_Curve);
}

// Version 0 stores a level where later versions store a cutoff, so it is converted on loading. The
// flags and minimum occlusion exist from version 2; older records keep the current values.
char* SLib_insert_filter::pc_Load(char* cursor, u32 version) {
  const u32 cutoff = LOA_u32_Read(&cursor, kDspRead);
  const u32 key = LOA_u32_Read(&cursor, kDspRead);
  u32 flags = mu32_Flags, minOcclusion = mu32_MinOcclusion;
  if (version >= 2) {
    flags = LOA_u32_Read(&cursor, kDspRead);
    minOcclusion = LOA_u32_Read(&cursor, kDspRead);
  }
  if (LOA_b_ReadFailed()) return pc_InsertChecked(cursor, "Filter");
  mu16_Version = static_cast<u16>(version);
  mu32_Cutoff = version == 0 ? SLib_u32_LevelToCutoff(static_cast<i32>(cutoff)) : cutoff;
  mu32_Flags = flags;
  mu32_MinOcclusion = minOcclusion;
  LoadCurve(key, &mpt_Curve);
  return cursor;
}

u32 SLib_insert_filter::u32_GetMemorySize(u32 withResources) const {
  return sizeof(*this) + u32_CurveSize(mpt_Curve, withResources);
}

// Marks the low-pass as used when prepared. Each frame it picks a cutoff, fixed or from the curve
// by distance, and combines it with any occlusion cutoff before the category has its say.
void FilterInstance::Apply(u32 event, SLib_instance* instance, SLib* library) {
  if (event == SLib_kInsertPrepared) instance->mu32_Flags |= SLib_kInstLowPassUsed;
  if (event != SLib_kInsertFrame) return;
  const auto* d = static_cast<const SLib_insert_filter*>(mpt_Definition);
  u32 c = d->mu32_Cutoff;
  if (d->mpt_Curve != nullptr) {
    SLib_mix* mix = pt_Mix(library);
    f32 sum = 0.0f, weights = 0.0f;
    u32 cursor = 0;
    while (const SLib_tt_MicrophoneSlot* slot = pt_NextMicrophone(mix, instance, &cursor)) {
      const f32 dist = Len(Sub(t_SourcePoint(instance, slot), slot->t_PublishedPosition));
      const f32 w = f32_DistanceWeight(slot, dist);
      sum += w * f32_CurveClamped(d->mpt_Curve, dist);
      weights += w;
    }
    // Only an average from at least one weighted microphone replaces the fixed cutoff, rounded and
    // kept within 50 to 20000.
    if (weights > 0.0f) c = static_cast<u32>(std::clamp(SLib_i32_Saturate(sum / weights + 0.5f), 50, 20000));
  }
  SLib* lib = pt_Library(library);
  // Occlusion needs the top flag bit, a library and an installed query.
  if ((d->mu32_Flags & 0x80000000u) && lib != nullptr && lib->mpfn_OcclusionQuery != nullptr) {
    const u32 o = lib->mpfn_OcclusionQuery(instance);
    // A query result of 0 means no occlusion cutoff; clamping it would turn it into a real one.
    if (o != 0) SLib_CombineCutoff(instance, std::clamp<u32>(o, d->mu32_MinOcclusion, 20000));
  }
  SLib_CombineCutoff(instance, c);
  // Comes last because it pulls the frame's combined value toward the category's cutoff: 8000
  // toward 2000 at weight 0.25 gives 6500. The result is held at 0 or more before the cast to
  // unsigned.
  if (const SLib_ginsert* g = pt_CategoryInsert(library, instance, SLib_kGInsertFilter)) {
    const auto* filter = static_cast<const SLib_ginsert_filter*>(g);
    const f32 now = static_cast<f32>(instance->mu32_FrameLowPass);
    instance->mu32_FrameLowPass = static_cast<u32>(
        std::max(0, SLib_i32_Saturate(now + (static_cast<f32>(filter->mu32_Cutoff) - now) * filter->mf32_Weight + 0.5f)));
  }
}
