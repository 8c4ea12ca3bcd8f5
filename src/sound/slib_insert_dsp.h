// What the DSP inserts share: the microphones that hear an instance, the
// source point for each, distance weights, curves held by key, decibels to
// hundredths, the record check, the category's global inserts and the
// channel compensation. Used by the insert files and by the set instances'
// distance-driven modulators.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

class SLib;
class SLib_mix;
class SLib_instance;
class SLib_ginsert;
struct SLib_tt_MicrophoneSlot;
struct SLib_tt_Channel;
struct MTH_tt_Curve;

namespace slib_dsp {

SLib* pt_Library(SLib* library);
SLib_mix* pt_Mix(SLib* library);
f32 f32_FrameTime(SLib* library);

// The instance's microphones, one at a time (null at the end): the active
// microphones of the scene mix, only those of its routing mask when the
// routing is negative.
const SLib_tt_MicrophoneSlot* pt_NextMicrophone(SLib_mix* mix, const SLib_instance* instance, u32* cursor);

inline MTH_tt_Vector3 Sub(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline MTH_tt_Vector3 Add(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline MTH_tt_Vector3 Scale(const MTH_tt_Vector3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
inline f32 Dot(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
f32 Len(const MTH_tt_Vector3& a);
// Row i of a matrix (the axes of an instance or a microphone).
MTH_tt_Vector3 Row(const MTH_tt_TrMatrix& m, u32 i);

// The instance's position plus the offset its source callback gives for the
// microphone (none without one).
MTH_tt_Vector3 t_SourcePoint(const SLib_instance* instance, const SLib_tt_MicrophoneSlot* slot);
// A channel that carries its own position (channel flag 0x20) is heard
// there; the others at the source point.
MTH_tt_Vector3 t_ChannelPoint(const SLib_instance* instance, const SLib_tt_Channel& channel,
                              const SLib_tt_MicrophoneSlot* slot);

// 1/d (100000 below 0.00001), by the microphone's gain.
f32 f32_DistanceWeight(const SLib_tt_MicrophoneSlot* slot, f32 d);
f32 f32_CurveClamped(const MTH_tt_Curve* curve, f32 x);
// Decibels to hundredths: x 100, + 0.5, truncated toward zero (saturated).
i32 i32_Hundredths(f32 db);

void LoadCurve(u32 key, MTH_tt_Curve** field);
void ShareCurve(MTH_tt_Curve** field, MTH_tt_Curve* other);
void DropCurve(MTH_tt_Curve** field);
u32 u32_CurveSize(const MTH_tt_Curve* curve, u32 withResources);

// The cursor, or null with the report naming the insert kind and the entry
// when the record was cut short.
char* pc_InsertChecked(char* cursor, const char* kind);

// The category's global insert of a kind for the instance, or null.
const SLib_ginsert* pt_CategoryInsert(SLib* library, const SLib_instance* instance, i32 kind);

// Old channel words: a channel other than 0xFFFF selects it, a designated
// flag other than 0xFFFF selects the designated channel (bit 8).
u32 u32_OldChannelMask(u32 channel, u32 designated);

// With at least two channels and channels selected in the mask (bits 0-8),
// the attenuation added to the instance's volume is taken back from each
// channel the mask does not select.
void CompensateChannels(SLib_instance* instance, u32 mask, i32 attenuation);

}  // namespace slib_dsp
