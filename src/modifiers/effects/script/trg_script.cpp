/*
 * Lets scripts drive a trail: small native functions pass calls on to the trail's rectangle, skid
 * mark or ribbon methods, or write fields of the current mode's data directly. A fixed table binds
 * each function to a number together with its receiver, answer and argument types.
 * TRG_InstallScript has to run first; it stores the row function in TRG's static hook, and
 * TRG::RegisterScript later runs that hook to enter the table. The natives use trg without a null
 * test, so the caller must supply a real trail.
 */
#include "modifiers/effects/script/trg_script.h"

#include <iterator>

#include "modifiers/effects/trg_modifier.h"
#include "script/scr_adapter.h"
#include "world/obj_object.h"

void TRG_Rect_CreateRectangle_C(TRG* trg) { trg->Rect_Create(); }

void TRG_Rect_SetRecomputeNormal_C(TRG* trg, i32 on) {
  if (TRG_tt_RectangleData* d = trg->pt_Rectangles())
    d->u32_Flags = on != 0 ? d->u32_Flags | TRG_kRectRecomputeNormal : d->u32_Flags & ~TRG_kRectRecomputeNormal;
}

void TRG_Skid_Update_C(TRG* trg) { trg->Skid_Update(); }

// Only stores the command; the next TRG_Skid_Update_C acts on it and sets it back to -1. A second
// call before that update replaces the first.
void TRG_Skid_StartStop_C(TRG* trg, i32 command) {
  if (TRG_tt_SkidData* d = trg->pt_Skid()) d->i32_Command = command;
}

void TRG_Skid_ClearAllPos_C(TRG* trg) {
  if (trg->pt_Skid() != nullptr) trg->Skid_Clear();
}

// Stops at the first match in slot order, which need not be the oldest rectangle. Negative ids
// match nothing, so rectangles made with the default id -1 stay.
void TRG_Rect_KillFirstId_C(TRG* trg, i32 id) { trg->Rect_KillById(id, 1); }

void TRG_Rect_KillAllSameID_C(TRG* trg, i32 id) { trg->Rect_KillById(id, 0); }

// Affects rectangles created after the call; those already made keep the link they have.
void TRG_Rect_LinkToObjSet_C(TRG* trg, OBJ* object) { trg->Rect_LinkTo(object); }

void TRG_Rect_LinkToObjUnSet_C(TRG* trg) { trg->Rect_LinkTo(nullptr); }

void TRG_XMen_SetOffsetToBone_C(TRG* trg, i32 ribbon, MTH_tt_Vector3* offset) {
  if (TRG_tt_XMenBone* b = trg->pt_XMenRibbon(ribbon))
    if (offset != nullptr) b->st_Offset = *offset;
}

void TRG_XMen_SetDirToBone_C(TRG* trg, i32 ribbon, MTH_tt_Vector3* direction) {
  TRG_tt_XMenBone* b = trg->pt_XMenRibbon(ribbon);
  // Tested before any write, so a bad call leaves the width mode, which belongs to the whole
  // trail, as it was.
  if (b == nullptr || direction == nullptr) return;
  b->st_Direction = *direction;
  trg->pt_XMen()->u32_WidthMode = 7;
}

void TRG_XMen_SetLengthToBone_C(TRG* trg, i32 ribbon, f32 length) {
  if (TRG_tt_XMenBone* b = trg->pt_XMenRibbon(ribbon)) b->f32_Length = length;
}

void TRG_XMen_RunBone_C(TRG* trg, i32 ribbon) {
  if (TRG_tt_XMenBone* b = trg->pt_XMenRibbon(ribbon)) b->u32_State = TRG_kBoneRunning;
}

// A ribbon in another state, such as hidden, keeps that state.
void TRG_XMen_StopBone_C(TRG* trg, i32 ribbon) {
  if (TRG_tt_XMenBone* b = trg->pt_XMenRibbon(ribbon))
    if (b->u32_State == TRG_kBoneRunning) b->u32_State = TRG_kBoneStopping;
}

void TRG_XMen_HideBone_C(TRG* trg, i32 ribbon) {
  if (TRG_tt_XMenBone* b = trg->pt_XMenRibbon(ribbon)) b->u32_State = TRG_kBoneHidden;
}

i32 TRG_XMen_GetBoneMode_C(TRG* trg, i32 ribbon) {
  const TRG_tt_XMenBone* b = trg->pt_XMenRibbon(ribbon);
  return b != nullptr ? static_cast<i32>(b->u32_State) : 0;
}

namespace {

constexpr u16 kTrgOwner = TRG::kEngineType;

// clang-format off
const SCR_tt_NodeRow kTrgRows[] = {
    SCR_NATIVE(1,  kTrgOwner, Mdf, TRG_Rect_CreateRectangle_C,    None),
    SCR_NATIVE(2,  kTrgOwner, Mdf, TRG_Rect_SetRecomputeNormal_C, None, I32),
    SCR_NATIVE(3,  kTrgOwner, Mdf, TRG_Skid_Update_C,             None),
    SCR_NATIVE(4,  kTrgOwner, Mdf, TRG_Skid_StartStop_C,          None, I32),
    SCR_NATIVE(5,  kTrgOwner, Mdf, TRG_Skid_ClearAllPos_C,        None),
    SCR_NATIVE(6,  kTrgOwner, Mdf, TRG_Rect_KillFirstId_C,        None, I32),
    SCR_NATIVE(7,  kTrgOwner, Mdf, TRG_Rect_KillAllSameID_C,      None, I32),
    SCR_NATIVE(8,  kTrgOwner, Mdf, TRG_Rect_LinkToObjSet_C,       None, Ref<OBJ>),
    SCR_NATIVE(9,  kTrgOwner, Mdf, TRG_Rect_LinkToObjUnSet_C,     None),
    SCR_NATIVE(10, kTrgOwner, Mdf, TRG_XMen_SetOffsetToBone_C,    None, I32, Vec),
    SCR_NATIVE(11, kTrgOwner, Mdf, TRG_XMen_SetDirToBone_C,       None, I32, Vec),
    SCR_NATIVE(12, kTrgOwner, Mdf, TRG_XMen_SetLengthToBone_C,    None, I32, F32),
    SCR_NATIVE(13, kTrgOwner, Mdf, TRG_XMen_RunBone_C,            None, I32),
    SCR_NATIVE(14, kTrgOwner, Mdf, TRG_XMen_StopBone_C,           None, I32),
    SCR_NATIVE(15, kTrgOwner, Mdf, TRG_XMen_HideBone_C,           None, I32),
    SCR_NATIVE(16, kTrgOwner, Mdf, TRG_XMen_GetBoneMode_C,        I32,  I32),
};
// clang-format on
static_assert(std::size(kTrgRows) == 16);

void TrgRegisterRows() { SCR_RegisterRows(kTrgRows); }

}  // namespace

void TRG_InstallScript() { TRG::mpfn_RegisterScript = &TrgRegisterRows; }
