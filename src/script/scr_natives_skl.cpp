/*
 * Forwards script calls to a skeleton, converting the script's i32 arguments to the narrower or
 * unsigned types its methods take. The skeleton pointer is not tested here, so callers must pass a
 * valid one. One constant table ties ids to these functions; it is both handed out and registered,
 * so a new native needs only a row there.
 */
#include "script/scr_natives_skl.h"

#include <iterator>

#include "modifiers/anim/skl_skeleton.h"
#include "script/scr_adapter.h"

// Only the low 16 bits count: -1 asks for channel 65535, and 0x10005 for channel 5.
OBJ* SKL_ObjGetByChannel_C(SKL* s, i32 channel) { return s->po_GetBoneObjByChannel(static_cast<u32>(channel) & 0xFFFF); }
i32 SKL_GetNumChannels_C(SKL* s) { return s->u16_GetNumChannels(); }
// The result is a zero vector for every skeleton, whatever its pose.
void SKL_GetGlobalCMass_C(SKL*, MTH_tt_Vector3* out) { *out = {0, 0, 0}; }
void SKL_DriveModeSet_C(SKL* s, i32 mode) { s->DriveModeSet(static_cast<u32>(mode)); }
void SKL_ApplyJoint_C(SKL* s) { s->ApplyJoints(); }
// The value is cut to 8 bits, so 256 acts as 0 and -1 as 255.
void SKL_AnimTuningBlend_C(SKL* s, i32 value) { s->AnimTuningBlend(static_cast<u8>(value)); }
// The flag is static and shared by all skeletons, hence no receiver in its row.
void SKL_ActivateLOD_C(i32 on) { SKL::mb_ActivateLOD = on != 0 ? 1 : 0; }
void SKL_BVMinSet_C(SKL* s, MTH_tt_Vector3* corner) { s->SetBVCorner(0, *corner); }
void SKL_BVMaxSet_C(SKL* s, MTH_tt_Vector3* corner) { s->SetBVCorner(1, *corner); }

namespace {
// clang-format off
const SCR_tt_NodeRow kSkeletonRows[] = {
    SCR_NATIVE(0x01, 6,    Mdf,     SKL_ObjGetByChannel_C,  Ref,    I32),
    SCR_NATIVE(0x0C, 6,    Mdf,     SKL_GetNumChannels_C,   I32),
    SCR_NATIVE(0x0D, 6,    Mdf,     SKL_GetGlobalCMass_C,   Vec),
    SCR_NATIVE(0x0E, 6,    Mdf,     SKL_DriveModeSet_C,     None,   I32),
    SCR_NATIVE_NOOP_ON(0x0F, 6, "SKL_DriveParamSet_C", MdfOf<SKL>, None,   I32, I32, F32, F32, F32),
    SCR_NATIVE(0x10, 6,    Mdf,     SKL_ApplyJoint_C,       None),
    SCR_NATIVE(0x11, 6,    Mdf,     SKL_AnimTuningBlend_C,  None,   I32),
    SCR_NATIVE_NOOP_ON(0x12, 6, "SKL_ProjectionSet_C", MdfOf<SKL>, None,   I32, F32, F32),
    SCR_NATIVE_NOOP_ON(0x13, 6, "SKL_D6_MotionModeSet_C", MdfOf<SKL>, None, I32, I32),
    SCR_NATIVE_NOOP_ON(0x14, 6, "SKL_D6_MotionSetF_C", MdfOf<SKL>, None,   I32, I32, F32),
    SCR_NATIVE(0x15, 6,    None,    SKL_ActivateLOD_C,      None,   I32),
    SCR_NATIVE(0x16, 6,    Mdf,     SKL_BVMinSet_C,         None,   Vec),
    SCR_NATIVE(0x17, 6,    Mdf,     SKL_BVMaxSet_C,         None,   Vec),
};
// clang-format on
}  // namespace

const SCR_tt_NodeRow* SCR_pst_SkeletonRows(u32* count) {
  *count = static_cast<u32>(std::size(kSkeletonRows));
  return kSkeletonRows;
}

void SKL_RegisterScript() { SCR_RegisterRows(kSkeletonRows, static_cast<u32>(std::size(kSkeletonRows))); }
