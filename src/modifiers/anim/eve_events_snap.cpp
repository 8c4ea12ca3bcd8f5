// Snap (kind 20), bone-snap (kind 16, and its retired form 14) and
// bone-sound (kind 15) events.

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"
#include "engine/core/vid_engine.h"
#include "math/math_numeric_utils.h"
#include "math/math_quaternions.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/anim/eve_events.h"
#include "modifiers/anim/skl_skeleton.h"
#include "world/obj_object.h"

// Loads, resolves, plays and frees keys that place an object or bone relative to a bone of another
// object, and keys that start or stop sounds on a bone. EVE_InstallSnapKinds enters the handlers
// in tables indexed by event kind. Loading leaves a snap key's master as the raw word from the
// stream, and the resolve step has to replace it before the key can be played. Playing finds the
// bones, computes a transform and writes it to the object or bone being moved. Bone sounds played
// with the animation leave a flag in the list parameters, which the later stop call reads.
i32 (*EVE::mpfn_PlayOnBoneWithSnk)(OBJ*, i32, i32, u32) = nullptr;
// Both hooks start as null and are tested before each call, so a bone-sound key makes no call
// until the matching hook has been assigned.
i32 (*EVE::mpfn_StopOnBoneWithSnk)(OBJ*, i32, i32, u32) = nullptr;

namespace {

// The cast is unchecked: it fits only tracks whose records are snap keys. A null record stays null
// through the cast, which is what lets callers test the result.
EVE_tt_SnapObjEvent* pt_Snap(const EVE_tt_Track* track, u16 i) {
  return static_cast<EVE_tt_SnapObjEvent*>(EVE::pt_GetBaseEventTrl(track, i));
}
EVE_tt_AnimSnapEvent* pt_AnimSnap(const EVE_tt_Track* track, u16 i) {
  return static_cast<EVE_tt_AnimSnapEvent*>(EVE::pt_GetBaseEventTrl(track, i));
}

// This only writes the message. The loader that calls it must still return null itself to refuse
// the key.
void ReportKey(const EVE_tt_Track* track, u16 index, const char* fault) {
  CFG_Report("[EVE]ERR0006: Event %u of a track of kind %u refused: %s\n", index, track->u8_Kind, fault);
}

// The raw word is copied out, resolved in place and stored back. With no engine the word from the
// stream is left as it was, so the key is still unresolved afterwards.
void ResolveMaster(sys::Ptr32<OBJ>* master) {
  if (ViD_gpo_Engine == nullptr) return;
  u32 word = master->u32_Raw();
  ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &word);
  master->SetRaw(word);
}

// Only the skeleton at rank 0 is looked at. An object without one, or a channel at or past the
// channel count, gives null, so callers treat a bad channel like a missing bone.
OBJ* po_BoneOf(OBJ* object, u32 channel) {
  auto* skl = static_cast<SKL*>(object->po_ModifierFindByRank(SKL::kEngineType, 0));
  if (skl == nullptr || channel >= skl->u16_GetNumChannels()) return nullptr;
  return skl->po_GetBoneObjByChannel(channel);
}

// The slave object of a snap track: the default object at the track's index.
OBJ* po_SnapSlave(const EVE_tt_ListParams* params, const EVE_tt_Track* track) {
  const EVE_tt_ObjArray* defaults = params != nullptr ? params->pst_DefaultObjects : nullptr;
  if (defaults == nullptr || track->u16_ObjectIndex >= defaults->u32_Count || defaults->pst_Entries == nullptr)
    return nullptr;
  return defaults->pst_Entries[track->u16_ObjectIndex].get();
}

// A list with a rate of 0 is timed at 60 frames per second, so the divisions by this value below
// can't divide by zero.
f32 f32_Fps(const EVE_tt_ListTracks* list) {
  return list->u8_FramesPerSecond != 0 ? static_cast<f32>(list->u8_FramesPerSecond) : 60.0f;
}

void SetRotationOf(MTH_tt_TrMatrix* out, const MTH_tt_TrMatrix* from) {
  MTH_tt_Matrix44 r = from->t_Rotation;
  MTH_TrMatrixSetRotation(out, &r);
}

void SetScaleOf(MTH_tt_TrMatrix* out, MTH_tt_TrMatrix* from) {
  MTH_tt_Matrix44 s;
  MTH_TrMatrixGetScale(&s, from);
  MTH_TrMatrixSetScale(out, &s);
}

// The key's own transform (no interpolation); 0 when bones are missing.
u32 b_KeyTransform(MTH_tt_TrMatrix* out, const EVE_tt_SnapObjEvent* key, OBJ* slave) {
  // Both ends must exist before anything is written. On a 0 result out is left untouched and must
  // not be used.
  OBJ* master = key->po_Master.get();
  if (master == nullptr || slave == nullptr) return 0;
  OBJ* masterBone = EVE::SnapEvent_po_GetBone(master, key->u16_MasterChannel);
  OBJ* slaveBone = EVE::SnapEvent_po_GetBone(slave, key->u16_SlaveChannel);
  if (masterBone == nullptr || slaveBone == nullptr) return 0;
  const u32 flags = key->u32_SnapFlags;
  // A key that starts from the current pose ignores its master's position: its value is wherever
  // the moved bone or object is at the time of the call. The master bone must still have been
  // found above.
  if ((flags & EVE_kSnapFromCurrent) != 0) {
    *out = *((flags & EVE_kSnapMoveBone) != 0 ? slaveBone : slave)->pt_GetMatrix(0, 1);
    return 1;
  }
  MTH_tt_TrMatrix frame = *masterBone->pt_GetMatrix(0, 1);
  // The offset is combined with the master bone's matrix, so the target keeps its place relative
  // to that bone as the bone moves. A set flag with a null offset falls back to the plain bone
  // matrix.
  if ((flags & EVE_kSnapOffset) != 0 && key->pst_Offset.get() != nullptr)
    MTH_TrMatrixMul(&frame, key->pst_Offset.get(), masterBone->pt_GetMatrix(0, 1));
  MTH_tt_TrMatrix reference;
  // If the thing moved is also the thing aligned, the master frame is the goal as it stands.
  // Otherwise a bone is aligned by moving the whole object, and the goal has to be converted
  // first.
  if ((flags & EVE_kSnapMoveBone) != 0 || key->u16_SlaveChannel == EVE_kSnapObjectChannel) {
    *out = *slaveBone->pt_GetMatrix(0, 1);
    reference = frame;
  } else {
    // The goal for the slave bone becomes a goal for the skeleton's owner. The product includes an
    // inverse, so its axes are made orthonormal again before rotation or scale is taken from it.
    EVE::SnapEvent_ComputeMasterTransform(&reference, slaveBone, &frame);
    MTH_TrMatrixOrthonormalize(&reference);
    *out = *slave->pt_GetMatrix(0, 1);
  }
  // out already holds the current transform, and each flag replaces one part of it. A key with
  // only the translation flag therefore leaves the present rotation and scale alone.
  if ((flags & EVE_kSnapTranslation) != 0) out->t_Translation = reference.t_Translation;
  if ((flags & EVE_kSnapRotation) != 0) SetRotationOf(out, &reference);
  if ((flags & EVE_kSnapScale) != 0) SetScaleOf(out, &reference);
  return 1;
}

}  // namespace

// ---- Loading.

char* EVE::SnapEvent_pu32_Load(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index, char* cursor, u16* running) {
  // The common part of the record comes first in the stream, so the base loader must advance the
  // cursor before the snap fields are read.
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  EVE_tt_SnapObjEvent* key = pt_Snap(track, index);
  if (cursor == nullptr || key == nullptr) return nullptr;
  key->po_Master.SetRaw(LOA_u32_Read(&cursor, LOA_kModeAlways));
  key->u16_MasterChannel = LOA_u16_Read(&cursor, LOA_kModeAlways);
  key->u16_SlaveChannel = LOA_u16_Read(&cursor, LOA_kModeAlways);
  key->u32_SnapFlags = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // The pointer is cleared before the read check. If the key turns out to be cut short,
  // SnapEvent_Destroy then finds null instead of an arbitrary address, whatever the flags contain.
  key->pst_Offset.SetRaw(0);
  if (LOA_b_ReadFailed() != 0) {
    ReportKey(track, index, "snap key cut short");
    return nullptr;
  }
  if ((key->u32_SnapFlags & EVE_kSnapOffset) != 0) {
    MTH_tt_TrMatrix offset;
    // The matrix is read into a local first, so a short read has no allocation to undo. Each
    // failure path also clears the offset flag, so a set flag goes with a stored matrix once
    // loading succeeds.
    LOA_ReadTrMatrix(&offset, &cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed() != 0) {
      key->u32_SnapFlags &= ~EVE_kSnapOffset;
      ReportKey(track, index, "snap offset matrix cut short");
      return nullptr;
    }
    // The key owns this block. SnapEvent_Destroy gives it back to the same arena.
    auto* stored = static_cast<MTH_tt_TrMatrix*>(MEM_gpo_Main->p_Alloc(sizeof(MTH_tt_TrMatrix)));
    if (stored == nullptr) {
      key->u32_SnapFlags &= ~EVE_kSnapOffset;
      return nullptr;
    }
    *stored = offset;
    key->pst_Offset = stored;
  }
  return cursor;
}

char* EVE::AnimSnapEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                   u16* running) {
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  EVE_tt_AnimSnapEvent* key = pt_AnimSnap(track, index);
  if (cursor == nullptr || key == nullptr) return nullptr;
  key->po_Master.SetRaw(LOA_u32_Read(&cursor, LOA_kModeAlways));
  key->u16_MasterChannel = LOA_u16_Read(&cursor, LOA_kModeAlways);
  key->u16_AlignedChannel = LOA_u16_Read(&cursor, LOA_kModeAlways);
  // Lists from version 24 on store two more 16-bit values. For older ones the moved channel is set
  // to the object channel, so the owner itself moves, and nothing further may be read or the next
  // key would start at the wrong place.
  if (list->u32_Version >= 24) {
    key->u16_MovedChannel = LOA_u16_Read(&cursor, LOA_kModeAlways);
    key->u16_Unused = LOA_u16_Read(&cursor, LOA_kModeAlways);
  } else {
    key->u16_MovedChannel = EVE_kAnimSnapObjectChannel;
    key->u16_Unused = 0;
  }
  if (LOA_b_ReadFailed() != 0) {
    ReportKey(track, index, "bone-snap key cut short");
    return nullptr;
  }
  return cursor;
}

// Fills the common record, then reads the old fields only to step over them. Version 10 has just
// the 32-bit word, while version 11 has a 16-bit value after it. Skipping the right amount keeps
// the following keys aligned.
char* EVE::AnimSnapEvent_pu32_LoadDeprecated(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                             u16* running) {
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  if (cursor == nullptr) return nullptr;
  LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (list->u32_Version > 10) LOA_u16_Read(&cursor, LOA_kModeAlways);
  return LOA_b_ReadFailed() != 0 ? nullptr : cursor;
}

char* EVE::AnimSoundEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                    u16* running) {
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  auto* key = static_cast<EVE_tt_AnimSoundKey*>(pt_GetBaseEventTrl(track, index));
  if (cursor == nullptr || key == nullptr) return nullptr;
  // In animation lists above version 12 the last event has no sound fields in the stream. Reading
  // them here would consume data that belongs to whatever follows.
  if ((list->u32_Flags & EVE_kListAnim) != 0 && index + 1 == track->u16_EventCount && list->u32_Version > 12)
    return cursor;
  key->u16_Command = LOA_u16_Read(&cursor, LOA_kModeAlways);
  key->u16_Sound = LOA_u16_Read(&cursor, LOA_kModeAlways);
  key->u32_Kit = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed() != 0) {
    ReportKey(track, index, "bone-sound key cut short");
    return nullptr;
  }
  return cursor;
}

// Runs over the whole track after its keys are loaded. Until then po_Master holds the word from
// the stream and not an object.
void EVE::SnapTrack_Resolve(EVE_tt_ListTracks*, EVE_tt_Track* track) {
  for (u16 i = 0; i < track->u16_EventCount; ++i) ResolveMaster(&pt_Snap(track, i)->po_Master);
}

void EVE::AnimSnapTrack_Resolve(EVE_tt_ListTracks*, EVE_tt_Track* track) {
  for (u16 i = 0; i < track->u16_EventCount; ++i) ResolveMaster(&pt_AnimSnap(track, i)->po_Master);
}

// Frees the offset matrix, then clears both the pointer and the flag, so a second call on the same
// key finds nothing to free.
void EVE::SnapEvent_Destroy(EVE_tt_Track* track, u16 index) {
  EVE_tt_SnapObjEvent* key = pt_Snap(track, index);
  if (key == nullptr) return;
  if ((key->u32_SnapFlags & EVE_kSnapOffset) != 0 && key->pst_Offset.get() != nullptr)
    MEM_gpo_Main->Free(key->pst_Offset.get());
  key->pst_Offset.SetRaw(0);
  key->u32_SnapFlags &= ~EVE_kSnapOffset;
}

// Bone-snap keys allocate nothing when they load, so there is nothing to release.
void EVE::AnimSnapEvent_Destroy(EVE_tt_Track*, u16) {}

// ---- Bones and transforms.

OBJ* EVE::SnapEvent_po_GetBone(OBJ* object, u16 channel) {
  if (object == nullptr) return nullptr;
  // The special channel value stands for the object itself and is tested before the skeleton
  // lookup, so it also works on objects that have no skeleton.
  return channel == EVE_kSnapObjectChannel ? object : po_BoneOf(object, channel);
}

OBJ* EVE::AnimSnapEvent_po_GetBone(OBJ* object, u16 channel) {
  if (object == nullptr) return nullptr;
  return channel == EVE_kAnimSnapObjectChannel ? object : po_BoneOf(object, channel);
}

// Finds where the skeleton's owner must be for slaveBone to land on frame, by carrying the owner's
// present offset from the bone over to the frame. With translations only: owner at 10, bone at 12
// and frame at 20 give 10 - 12 + 20 = 18, and the bone then sits at 20. Without an owner the frame
// is used directly.
void EVE::SnapEvent_ComputeMasterTransform(MTH_tt_TrMatrix* out, OBJ* slaveBone, const MTH_tt_TrMatrix* frame) {
  OBJ* owner = slaveBone != nullptr ? slaveBone->po_GetSklOwner() : nullptr;
  if (owner == nullptr) {
    *out = *frame;
    return;
  }
  const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(slaveBone->pt_GetMatrix(0, 1));
  MTH_tt_TrMatrix step;
  MTH_TrMatrixMul(&step, owner->pt_GetMatrix(0, 1), &inverse);
  MTH_TrMatrixMul(out, &step, frame);
}

// Same calculation as SnapEvent_ComputeMasterTransform, but for any moved object instead of the
// skeleton's owner. With translations only, moved at 5, aligned at 7 and frame at 30 give 28. If
// aligned belongs to no skeleton, moved is put right on the frame.
void EVE::AnimSnapEvent_ComputeTransform(const MTH_tt_TrMatrix* moved, MTH_tt_TrMatrix* out, OBJ* aligned,
                                         const MTH_tt_TrMatrix* frame) {
  if (aligned == nullptr || aligned->po_GetSklOwner() == nullptr) {
    *out = *frame;
    return;
  }
  const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(aligned->pt_GetMatrix(0, 1));
  MTH_tt_TrMatrix step;
  MTH_TrMatrixMul(&step, moved, &inverse);
  MTH_TrMatrixMul(out, &step, frame);
}

u32 EVE::SnapEvent_ComputeSlaveTransform(MTH_tt_TrMatrix* out, EVE_tt_ListTracks* list, EVE_tt_ListParams* params,
                                         EVE_tt_Track* track, EVE_tt_Param* param, u16 index, f32 dt,
                                         u32 interpolate, u32 jumping) {
  OBJ* slave = po_SnapSlave(params, track);
  if (slave == nullptr || index >= track->u16_EventCount) return 0;
  // Without interpolation the key's own transform is the whole answer, and its 0 result for
  // missing bones is passed on.
  if (interpolate == 0) return b_KeyTransform(out, pt_Snap(track, index), slave);

  const f32 fps = f32_Fps(list);
  // Time is measured from the start of the track: the start of key index plus the time already
  // spent in it. The time lambda uses the same scale for the other keys.
  const f32 now = static_cast<f32>(u16_GetFrameOfEventTrl(track, index)) / fps + param->f32_Time;
  const auto time = [&](u16 k) { return static_cast<f32>(u16_GetFrameOfEventTrl(track, k)) / fps; };
  // Each key's own transform is computed once.
  std::vector<u8> known(track->u16_EventCount, 0);
  std::vector<MTH_tt_TrMatrix> values(track->u16_EventCount);
  const auto value = [&](u16 k) -> const MTH_tt_TrMatrix* {
    // The cache has three states: 0 is not computed yet, 1 is usable and 2 is failed. Remembering
    // failures stops a key with missing bones from being evaluated again for each part.
    if (known[k] == 0) known[k] = b_KeyTransform(&values[k], pt_Snap(track, k), slave) != 0 ? 1 : 2;
    return known[k] == 1 ? &values[k] : nullptr;
  };
  constexpr u32 kParts[3] = {EVE_kSnapTranslation, EVE_kSnapRotation, EVE_kSnapScale};
  i32 prev[3] = {-1, -1, -1};
  i32 next[3] = {-1, -1, -1};
  // Translation, rotation and scale each look for their own nearest key at or before index. If key
  // 2 has only rotation and key 1 only translation, index 2 takes its rotation from key 2 and its
  // translation from key 1.
  for (i32 k = index; k >= 0; --k) {
    const u32 flags = pt_Snap(track, static_cast<u16>(k))->u32_SnapFlags;
    for (u32 c = 0; c < 3; ++c)
      if (prev[c] < 0 && (flags & kParts[c]) != 0) prev[c] = k;
    if (prev[0] >= 0 && prev[1] >= 0 && prev[2] >= 0) break;
  }
  // The matching search forward stops short of the track's last event, so that event never serves
  // as a blend target.
  for (i32 k = index + 1; k + 1 < track->u16_EventCount; ++k) {
    const u32 flags = pt_Snap(track, static_cast<u16>(k))->u32_SnapFlags;
    for (u32 c = 0; c < 3; ++c)
      if (next[c] < 0 && (flags & kParts[c]) != 0) next[c] = k;
    if (next[0] >= 0 && next[1] >= 0 && next[2] >= 0) break;
  }

  *out = *slave->pt_GetMatrix(0, 1);
  for (u32 c = 0; c < 3; ++c) {
    // A part with no earlier key, or whose key has missing bones, keeps the slave's current value
    // copied into out above.
    if (prev[c] < 0) continue;
    const u16 p = static_cast<u16>(prev[c]);
    const MTH_tt_TrMatrix* from = value(p);
    if (from == nullptr) continue;
    const u32 fromCurrent = (pt_Snap(track, p)->u32_SnapFlags & EVE_kSnapFromCurrent) != 0 && jumping == 0;
    // A key that starts from the current pose is blended from the previous step, because its start
    // value is the slave's pose right now. After a jump in time that doesn't hold, so the key's
    // own time is used.
    const f32 tp = fromCurrent != 0 ? now - dt : time(p);
    const MTH_tt_TrMatrix* to = nullptr;
    f32 ratio = 0.0f;
    if (next[c] >= 0) {
      const u16 n = static_cast<u16>(next[c]);
      const f32 tn = time(n);
      // Two keys at the same time would divide by zero, so the blend is skipped and the start
      // value stands. Normally, with tp 1.0, tn 3.0 and now 1.5, the ratio is 0.25. From the
      // current pose, with dt 0.1, now 1.0 and tn 1.9, it is 0.1 / 1.0, the share of the remaining
      // time covered by this step.
      if (tn != tp && (to = value(n)) != nullptr) ratio = fromCurrent != 0 ? dt / (tn - tp) : (now - tp) / (tn - tp);
    }
    ratio = std::clamp(ratio, 0.0f, 1.0f);
    if (c == 0) {
      MTH_tt_Vector3 v = from->t_Translation;
      if (to != nullptr) {
        MTH_Vec3Scale(&v, &from->t_Translation, 1.0f - ratio);
        MTH_Vec3AddScaleEqual(&v, &to->t_Translation, ratio);
      }
      out->t_Translation = v;
    } else if (c == 1) {
      MTH_tt_Quaternion qa;
      // Rotations are blended as quaternions, since a linear blend of matrix elements would not
      // stay a rotation.
      MTH_Matrix44ToQuaternion(&qa, &from->t_Rotation);
      MTH_tt_Quaternion q = qa;
      if (to != nullptr) {
        MTH_tt_Quaternion qb;
        MTH_Matrix44ToQuaternion(&qb, &to->t_Rotation);
        MTH_QuaternionBlend(&q, &qa, &qb, ratio);
      }
      MTH_TrMatrixSetRotation(out, &q);
    } else {
      MTH_tt_Matrix44 sa;
      MTH_TrMatrixGetScale(&sa, const_cast<MTH_tt_TrMatrix*>(from));
      if (to != nullptr) {
        MTH_tt_Matrix44 sb;
        MTH_TrMatrixGetScale(&sb, const_cast<MTH_tt_TrMatrix*>(to));
        f32* a = &sa.m00;
        const f32* b = &sb.m00;
        // The scale matrix is blended element by element, reading its 16 floats in a row from m00.
        for (u32 e = 0; e < 16; ++e) a[e] = MTH_f32_FloatBlend(a[e], b[e], ratio);
      }
      MTH_TrMatrixSetScale(out, &sa);
    }
  }
  return 1;
}

// ---- Playing.

void EVE::SnapEvent_BeforePlay(EVE_tt_ListTracks*, EVE_tt_Track* track, EVE_tt_ListParams* params, EVE_tt_Param*) {
  OBJ* slave = po_SnapSlave(params, track);
  // Puts the slave back on its initial matrix before the list starts. Otherwise keys that start
  // from the current pose would continue from wherever the last run ended.
  if (slave != nullptr && slave->pt_GetMatrixInit() != nullptr) {
    const MTH_tt_TrMatrix init = *slave->pt_GetMatrixInit();
    slave->SetMatrix(&init, 1, 1);
  }
}

void EVE::AnimSnapEvent_BeforePlay(EVE_tt_ListTracks*, EVE_tt_Track* track, EVE_tt_ListParams* params,
                                   EVE_tt_Param*) {
  OBJ* owner = params != nullptr ? params->po_Owner : nullptr;
  if (owner == nullptr) return;
  // Keys of one track may name different moved bones, so each key is visited. A bone named twice
  // is simply reset twice.
  for (u16 i = 0; i < track->u16_EventCount; ++i) {
    OBJ* moved = AnimSnapEvent_po_GetBone(owner, pt_AnimSnap(track, i)->u16_MovedChannel);
    if (moved == nullptr || moved->pt_GetMatrixInit() == nullptr) continue;
    const MTH_tt_TrMatrix init = *moved->pt_GetMatrixInit();
    moved->SetMatrix(&init, 1, 1);
  }
}

void EVE::SnapEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                         EVE_tt_Param* param, f32 dt) {
  // A null params gives a null slave, so the return below also covers the later use of params.
  OBJ* slave = po_SnapSlave(params, track);
  EVE_tt_SnapObjEvent* key = pt_Snap(track, index);
  if (slave == nullptr || key == nullptr || key->po_Master.get() == nullptr) return;
  if (SnapEvent_po_GetBone(key->po_Master.get(), key->u16_MasterChannel) == nullptr) return;
  OBJ* slaveBone = SnapEvent_po_GetBone(slave, key->u16_SlaveChannel);
  if (slaveBone == nullptr) return;
  // The step never exceeds the time already spent in the key.
  const f32 step = std::min(dt, param->f32_Time);
  MTH_tt_TrMatrix out;
  if (SnapEvent_ComputeSlaveTransform(&out, list, params, track, param, index, step,
                                      key->u32_SnapFlags & EVE_kSnapInterpolate,
                                      params->u32_Flags & EVE_kParamsTimesSet) == 0)
    return;
  ((key->u32_SnapFlags & EVE_kSnapMoveBone) != 0 ? slaveBone : slave)->SetMatrix(&out, 1, 1);
}

// The master bone gives the goal, aligned is the bone of the owner that should meet it, and moved
// is what gets shifted to achieve that. All three must be found or nothing moves.
void EVE::AnimSnapEvent_Play(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                             EVE_tt_Param*, f32) {
  OBJ* owner = params != nullptr ? params->po_Owner : nullptr;
  EVE_tt_AnimSnapEvent* key = pt_AnimSnap(track, index);
  if (owner == nullptr || key == nullptr || key->po_Master.get() == nullptr) return;
  OBJ* masterBone = AnimSnapEvent_po_GetBone(key->po_Master.get(), key->u16_MasterChannel);
  OBJ* aligned = AnimSnapEvent_po_GetBone(owner, key->u16_AlignedChannel);
  OBJ* moved = AnimSnapEvent_po_GetBone(owner, key->u16_MovedChannel);
  if (masterBone == nullptr || aligned == nullptr || moved == nullptr) return;
  MTH_tt_TrMatrix out;
  AnimSnapEvent_ComputeTransform(moved->pt_GetMatrix(0, 1), &out, aligned, masterBone->pt_GetMatrix(0, 1));
  // The transform goes through an inverse and two products on each play, and moved's own matrix
  // feeds the next one. Making the axes orthonormal keeps rounding errors from building up.
  MTH_TrMatrixOrthonormalize(&out);
  moved->SetMatrix(&out, 1, 1);
}

void EVE::AnimSoundEvent_Play(EVE_tt_Track*, void* event, EVE_tt_ListParams* params, EVE_tt_Param* param) {
  const auto* key = static_cast<const EVE_tt_AnimSoundKey*>(event);
  OBJ* target = param != nullptr ? param->po_Target : nullptr;
  const i32 kit = static_cast<i32>(key->u32_Kit);
  const i32 sound = static_cast<i32>(key->u16_Sound);
  switch (key->u16_Command) {
    case EVE_kBoneSoundStop:
      if (mpfn_StopOnBoneWithSnk != nullptr) mpfn_StopOnBoneWithSnk(target, kit, sound, EVE_kBoneSoundFlags);
      break;
    case EVE_kBoneSoundPlayWithAnim:
      // The flag records that sounds tied to the animation have been started. It is set even when
      // no play hook is assigned, and the case then continues into the ordinary play.
      params->u32_Flags |= EVE_kParamsAnimSounds;
      [[fallthrough]];
    case EVE_kBoneSoundPlay:
      if (mpfn_PlayOnBoneWithSnk != nullptr) mpfn_PlayOnBoneWithSnk(target, kit, sound, EVE_kBoneSoundFlags);
      break;
    default:
      break;
  }
}

// Stops the sounds of all play-with-animation keys, whether or not playback had reached them. The
// flag is cleared first, so a repeated call does nothing until such a key plays again.
void EVE::AnimSoundEvent_StopSoundWithAnim(const EVE_tt_ListTracks* list, EVE_tt_ListParams* params) {
  if (list == nullptr || params == nullptr || (params->u32_Flags & EVE_kParamsAnimSounds) == 0) return;
  params->u32_Flags &= ~EVE_kParamsAnimSounds;
  // The loop stops at the smaller of the two counts, because each track needs its own entry in
  // pst_Params for the target.
  for (u32 t = 0; t < list->u32_TrackCount && t < params->u32_Count; ++t) {
    const EVE_tt_Track* track = &list->pst_Tracks[t];
    if (track->u8_Kind != EVE_kKindAnimSound) continue;
    for (u16 i = 0; i < track->u16_EventCount; ++i) {
      const auto* key = static_cast<const EVE_tt_AnimSoundKey*>(pt_GetBaseEventTrl(track, i));
      if (key->u16_Command != EVE_kBoneSoundPlayWithAnim || (key->st_Frame.u16_Flags & EVE_kEventNoPlay2) != 0)
        continue;
      if (mpfn_StopOnBoneWithSnk != nullptr)
        mpfn_StopOnBoneWithSnk(params->pst_Params[t].po_Target, static_cast<i32>(key->u32_Kit),
                               static_cast<i32>(key->u16_Sound), EVE_kBoneSoundFlags);
    }
  }
}

u32 EVE::AnimationEvent_b_SnapMoveSklOwner(OBJ* object, const EVE_tt_SnapObjEvent* key, OBJ* other) {
  // Either no-play flag rules the key out. When object and other are the same, the channel and the
  // move-bone flag are not looked at.
  if ((key->st_Frame.u16_Flags & (EVE_kEventNoPlay2 | EVE_kEventNoPlay4)) != 0) return 0;
  if (object != other &&
      (key->u16_SlaveChannel != EVE_kAnimSnapObjectChannel || (key->u32_SnapFlags & EVE_kSnapMoveBone) != 0))
    return 0;
  return 1;
}

void EVE::AllTracksBeforePlay(EVE_tt_ListTracks* list, EVE_tt_ListParams* params) {
  for (u32 t = 0; t < list->u32_TrackCount; ++t) {
    EVE_tt_Track* track = &list->pst_Tracks[t];
    // A track past the end of the parameters gets a null param. Both handlers called here ignore
    // that argument.
    EVE_tt_Param* param = t < params->u32_Count ? &params->pst_Params[t] : nullptr;
    if (track->u8_Kind == EVE_kKindSnap) SnapEvent_BeforePlay(list, track, params, param);
    if (track->u8_Kind == EVE_kKindAnimSnap) AnimSnapEvent_BeforePlay(list, track, params, param);
  }
}

// ---- Installation.

namespace {

// Adapts the table's signature to AnimSoundEvent_Play, which takes the record itself and
// dereferences it without a test, hence the null check here.
void PlaySound(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params, EVE_tt_Param* param,
               f32) {
  void* key = EVE::pt_GetBaseEventTrl(track, index);
  if (key != nullptr) EVE::AnimSoundEvent_Play(track, key, params, param);
}

void DestroySnap(EVE_tt_Track* track, void* event) {
  // The index of the record within its track.
  const u32 stride = EVE::u32_GetSizeOfEventTrl(track);
  // The table passes a record pointer while SnapEvent_Destroy wants an index, so the byte distance
  // is divided by the record size: 96 bytes at a stride of 32 is index 3. The record must lie
  // inside the track's own array.
  const auto offset = static_cast<u32>(static_cast<char*>(event) - static_cast<char*>(track->p_Events));
  EVE::SnapEvent_Destroy(track, static_cast<u16>(offset / stride));
}

}  // namespace

// Must run before lists with these kinds are loaded or played through the tables. The retired
// bone-snap kind gets only a loader here, and only snap keys get a destroy handler because they
// alone own memory.
void EVE_InstallSnapKinds() {
  EVE::mapfn_LoadEvent[EVE_kKindSnap] = &EVE::SnapEvent_pu32_Load;
  EVE::mapfn_PlayEvent[EVE_kKindSnap] = &EVE::SnapEvent_Play;
  EVE::mapfn_DestroyEvent[EVE_kKindSnap] = &DestroySnap;
  EVE::mapfn_ResolveTrack[EVE_kKindSnap] = &EVE::SnapTrack_Resolve;
  EVE::mapfn_LoadEvent[EVE_kKindAnimSnap] = &EVE::AnimSnapEvent_pu32_Load;
  EVE::mapfn_PlayEvent[EVE_kKindAnimSnap] = &EVE::AnimSnapEvent_Play;
  EVE::mapfn_ResolveTrack[EVE_kKindAnimSnap] = &EVE::AnimSnapTrack_Resolve;
  EVE::mapfn_LoadEvent[EVE_kKindOldBoneSnap] = &EVE::AnimSnapEvent_pu32_LoadDeprecated;
  EVE::mapfn_LoadEvent[EVE_kKindAnimSound] = &EVE::AnimSoundEvent_pu32_Load;
  EVE::mapfn_PlayEvent[EVE_kKindAnimSound] = &PlaySound;
}
