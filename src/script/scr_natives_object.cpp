// Object and script-list natives and their rows.

#include "script/scr_natives_object.h"

#include <cmath>
#include <iterator>

#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_engine.h"
#include "math/math_decompositions.h"
#include "math/math_matrix44.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/anim/skl_skeleton.h"
#include "modifiers/collision/collision_modifiers.h"
#include "script/scr_adapter.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"
#include "world/vid_engine_types.h"
#include "world/wor_world.h"

namespace {

using V3 = MTH_tt_Vector3;
using Mat = MTH_tt_Matrix44;

// Lets scripts read and change objects: placement, hierarchy, control bits, copies and
// destruction, attached modifiers, sectors, script lists and matrices. Calls enter through the
// rows of kObjectRows, each bound to a plain native. Many natives test b_Live first and, when it
// fails, do nothing or answer zero, null or identity. Most placement changes edit a copy of the
// global matrix or rotation and hand it to the object's setters, with SavedLocal protecting the
// local translation during turns. Copies end in Finish, and the destroy natives share
// OBJ_ScriptDestroy.
constexpr u32 kCallbackScriptDestroy = 0xEFFFF;
// The type that OBJ_PosSetDyn_C searches for before it casts the modifier found to DYN, so the
// number and that class must stay in step.
constexpr u16 kTypeDynamics = 21;
// Keeps the low 24 bits of a script's id; what lies above is dropped before the base is added.
constexpr u32 kDynamicKeyMask = 0xFFFFFF;
// Marks a key as one made from a script id: id 5 becomes key 0x2000005. OBJ_DuplicateID_C and
// OBJ_DynIDGet_C must build the key in the same way, or copies could not be found again.
constexpr u32 kDynamicKeyBase = 0x2000000;

// An object a native may touch: not null and with matrix storage (a
// destroyed dynamic shell has none).
bool b_Live(const OBJ* o) { return o != nullptr && o->mpst_GlobalMatrix != nullptr; }

// Records a script move just for objects that ask for it through their control word. The status
// bit is set here and cleared nowhere in these natives.
void Mark(OBJ* o) {
  if ((o->mu32_Control & OBJ_kControlMarkScriptMoves) != 0) o->mu32_Status |= OBJ_kStatusScriptMoved;
}

void Zero(V3* out) { *out = {0.0f, 0.0f, 0.0f}; }

// The local translation saved around a turn, when the object hangs in a
// hierarchy.
struct SavedLocal {
  // Must be built before the global matrix is touched, because setting a global rotation can
  // change the local translation it is meant to save.
  explicit SavedLocal(OBJ* o) : po(o) {
    if (MTH_tt_TrMatrix* local = o->pt_GetMatrixLocal()) {
      b_Has = true;
      st_T = local->t_Translation;
    }
  }
  // Through the object's bookkeeping.
  void Restore() const {
    // Without a local matrix at construction nothing was saved, and both ways of putting it back
    // do nothing.
    if (b_Has) po->SetLocalMatrixTranslation(&st_T);
  }
  // Written into the local matrix directly.
  void WriteBack() const {
    if (!b_Has) return;
    // The local matrix is fetched again here, so the write goes to the one the object has now, not
    // to an address from before the turn.
    if (MTH_tt_TrMatrix* local = po->pt_GetMatrixLocal()) local->t_Translation = st_T;
  }
  // Borrowed, not owned: the object must outlive this helper.
  OBJ* po;
  // Stays false for an object without a local matrix; st_T then holds zeros that must not be
  // written back.
  bool b_Has = false;
  V3 st_T{};
};

// Resets the fourth row and column to those of an identity, leaving the upper 3x3 part alone. It
// also wipes any translation kept in m30 to m32, so a caller that wants one there has to write it
// afterwards.
void ClearRow3(Mat* m) {
  m->m03 = m->m13 = m->m23 = 0.0f;
  m->m30 = m->m31 = m->m32 = 0.0f;
  m->m33 = 1.0f;
}

// Brings the three axis rows back to unit length; it does not make them perpendicular again. A row
// (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
void NormaliseRows(Mat* m) {
  for (u32 r = 0; r < 3; ++r) {
    // Relies on the matrix being 16 consecutive floats stored row by row: row 2 starts at float 8.
    f32* p = &m->m00 + 4 * r;
    const f32 n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // A zero row has no direction to keep and is left as it is, which also avoids a division by
    // zero.
    if (n > 0.0f)
      for (u32 c = 0; c < 3; ++c) p[c] /= n;
  }
}

// The event ratio of a playing event track scales script turns; without the
// animation subsystem no track plays, so angles are taken as they are.
f32 ScaledWrapped(f32 a) { return OBJ_f32_WrapAngle(a); }

// Moves the object while keeping its rotation and scale, by changing just the translation in a
// copy of its global matrix.
void SetGlobalTranslation(OBJ* o, const V3* v, bool old) {
  MTH_tt_TrMatrix m = *o->pt_GetMatrix(0, 1);
  m.t_Translation = *v;
  o->SetMatrix(&m, 1, 1);
  // With the old matrix set to the same placement, no displacement remains between old and
  // current, so the jump does not look like motion.
  if (old) o->SetMatrixOld(&m);
  Mark(o);
}

// The common tail of the duplication natives.
OBJ* Finish(OBJ* copy) {
  // Accepts a null copy, so the callers can pass on the result of po_Duplicate unchecked.
  if (copy == nullptr) return nullptr;
  OBJ::ReinitPass();
  // Has to come before the two calls below, since a callback fired earlier would miss whatever is
  // registered here. Stage A runs before stage B.
  copy->AddInitCallCallbacks();
  copy->CallCallback(MDF_kCallbackInitCallA, nullptr);
  copy->CallCallback(MDF_kCallbackInitCallB, nullptr);
  return copy;
}

// The mask comes by pointer so that null can mean "keep the copy's own mask", which a plain number
// could not express.
OBJ* DuplicateAt(OBJ* o, const V3* position, const i32* sectoMask) {
  if (!b_Live(o)) return nullptr;
  MTH_tt_TrMatrix m = *o->pt_GetMatrix(0, 1);
  // The copy takes over the source's rotation and scale; just the position differs.
  m.t_Translation = *position;
  OBJ* copy = o->po_Duplicate(1, &m, 1, 0);
  // Written before Finish, so the init callbacks of the copy already see the new mask. The low 8
  // bits count.
  if (copy != nullptr && sectoMask != nullptr) copy->mu8_SectorMask = static_cast<u8>(*sectoMask);
  return Finish(copy);
}

// Shared by all the Euler turns. It works on a copy of the global rotation and writes it back
// once, after the three axes.
void RotateAxes(OBJ* o, f32 x, f32 y, f32 z, bool local) {
  if (!b_Live(o)) return;
  // Taken before the rotation changes, so that a child turns in place and keeps its offset from
  // its father.
  const SavedLocal saved(o);
  Mat r = *o->pt_GetRotation(1);
  const f32 a[3] = {x, y, z};
  using Fn = void (*)(Mat*, f32);
  const Fn localFns[3] = {MTH_Matrix44RotateAroundLocalXAxis, MTH_Matrix44RotateAroundLocalYAxis,
                          MTH_Matrix44RotateAroundLocalZAxis};
  const Fn globalFns[3] = {MTH_Matrix44RotateAroundGlobalXAxis, MTH_Matrix44RotateAroundGlobalYAxis,
                           MTH_Matrix44RotateAroundGlobalZAxis};
  // The axes are applied in the order X, Y, Z, each turning the result of the one before, so one
  // call with three angles is not the same as three calls in another order. Zero angles are
  // skipped.
  for (u32 i = 0; i < 3; ++i)
    if (a[i] != 0.0f) (local ? localFns[i] : globalFns[i])(&r, ScaledWrapped(a[i]));
  // Takes out the small length errors that would otherwise build up when a script turns an object
  // frame after frame.
  NormaliseRows(&r);
  o->SetMatrixRotation(&r, 1, 1);
  // Both branches put the saved local translation back: a local turn through the object's own
  // setter, a global turn by a direct write.
  if (local)
    saved.Restore();
  else
    saved.WriteBack();
  Mark(o);
}

// Makes one row of the rotation follow the given axis and leaves the use of the reference vector
// to the math routine. Translation is kept because the whole matrix is copied first.
void RotationRowSet(OBJ* o, const V3* axis, const V3* reference, u32 row) {
  if (!b_Live(o)) return;
  MTH_tt_TrMatrix m = *o->pt_GetMatrix(0, 1);
  // Row 0 selects X and row 1 selects Y; any other value means Z, so callers must stay within 0 to
  // 2.
  if (row == 0)
    MTH_TrMatrixMakeRotUsingX(&m, axis, reference);
  else if (row == 1)
    MTH_TrMatrixMakeRotUsingY(&m, axis, reference);
  else
    MTH_TrMatrixMakeRotUsingZ(&m, axis, reference);
  o->SetMatrix(&m, 1, 1);
  Mark(o);
}

void RowGet(OBJ* o, u32 row, bool init, V3* out) {
  // The zero vector stands for "no object" here; a real axis row has length 1, so a script can
  // tell the two apart.
  if (!b_Live(o)) return Zero(out);
  // The initial matrix gives the axes as they were at the start, and the other branch gives the
  // current global ones.
  if (init) {
    MTH_tt_TrMatrix* m = o->pt_GetMatrixInit();
    *out = MTH_Matrix44Row(&m->t_Rotation, row);
  } else {
    *out = MTH_Matrix44Row(o->pt_GetRotation(1), row);
  }
}

// Turns a script's list number into the engine's list, or null when there is no engine or the
// number is out of range. The vector still belongs to the engine.
TOOvector<OBJ*>* ScriptList(i32 list) {
  ViD* e = ViD_gpo_Engine;
  if (e == nullptr || list < 0 || static_cast<u32>(list) >= ViD_kScriptObjectLists) return nullptr;
  return &e->mao_ScriptLists[list];
}

// Sets or clears one control bit and runs the matching update just when the control word really
// changed, so a script may repeat the call each frame without redoing the inherited state.
void SetControlBit(OBJ* o, u32 bit, i32 on, void (OBJ::*update)()) {
  const u32 old = o->mu32_Control;
  if (on != 0)
    o->mu32_Control |= bit;
  else
    o->mu32_Control &= ~bit;
  if (old != o->mu32_Control) (o->*update)();
}

}  // namespace

// Brings an angle into one positive turn by removing whole turns. Written in turns, 2.25 has k = 2
// and gives 0.25, while -0.25 has k = 0 - 1 and gives 0.75. An exact negative turn has k = -2 and
// gives one full turn rather than 0.
f32 OBJ_f32_WrapAngle(f32 a) {
  if (a == 0.0f) return a;
  f32 k = std::trunc(a / OBJ_kTurn);
  if (a < 0.0f) k -= 1.0f;
  return a - k * OBJ_kTurn;
}

void OBJ_ScriptDestroy(OBJ* o, u16 delay) {
  // A dying object is ignored, so a second request neither fires the callback again nor enters the
  // object in the destroy list twice.
  if (o == nullptr || (o->mu32_Status & OBJ_kStatusDying) != 0) return;
  // Switching off, leaving the script lists and firing the callback happen for any object that
  // gets this far, even one that is not removed below.
  SetControlBit(o, OBJ_kControlApply, 0, &OBJ::UpdateInheritApplyFlag);
  SetControlBit(o, OBJ_kControlRenderEnabled, 0, &OBJ::UpdateInheritRenderFlag);
  ViD::OBJScriptListSet(o, 0);
  o->CallCallback(kCallbackScriptDestroy, nullptr);
  // Just non-static duplicates are really destroyed. Other objects stay in memory, switched off,
  // and OBJ_Resurrect_C can switch them on again.
  if ((o->mu32_Status & OBJ_kStatusDuplicate) == 0 || (o->mu32_Status & OBJ_kStatusStatic) != 0) return;
  // Set before SetDying, so the countdown is in place when the object enters its dying state.
  o->mu16_DestroyCountdown = delay;
  o->SetDying();
  ViD* e = ViD_gpo_Engine;
  // The engine has two destroy lists, and any non-zero mu32_CurDestroyList selects the second. An
  // object that belongs to a group is not entered here.
  if (o->mpo_Group == nullptr && e != nullptr) e->mast_DestroyList[e->mu32_CurDestroyList != 0 ? 1 : 0].x_Add4(o);
}

// ---- Positions and directions.

void OBJ_PosGet_C(OBJ* o, V3* out) {
  if (!b_Live(o)) return Zero(out);
  *out = *o->pt_GetTranslation(1);
}
void OBJ_PosInitGet_C(OBJ* o, V3* out) {
  if (!b_Live(o)) return Zero(out);
  *out = *o->pt_GetTranslationInit();
}
void OBJ_RestoreInitPos_C(OBJ* o) {
  if (b_Live(o)) o->RestoreMatrixFromInit();
}
void OBJ_PosSetDyn_C(OBJ* o, V3* v) {
  if (!b_Live(o)) return;
  // 0xFFFFFFFF is the answer for "no such modifier" and must not be used as an index.
  const u32 index = o->u32_ModifierFindByType(kTypeDynamics, 0xFFFFFFFF);
  MDF* dyn = index != 0xFFFFFFFF ? o->po_ModifierGetAt(index) : nullptr;
  // An object with dynamics is not moved here. It gets the speed that would carry it to the target
  // within one frame, and its physics does the rest.
  if (dyn != nullptr) {
    const V3 position = *o->pt_GetTranslation(1);
    const f32 dt = TIM_gf_DT;
    V3 speed;
    MTH_Vec3Sub(&speed, v, &position);
    // Distance over frame time: 2 units with a frame time of 0.05 give a speed of 40. With a frame
    // time of 0 the division is skipped and the plain difference is stored.
    if (dt > 0.0f) MTH_Vec3Scale(&speed, &speed, 1.0f / dt);
    static_cast<DYN*>(dyn)->mst_Speed = speed;
    return;
  }
  // Without dynamics the object is placed at once, and its old matrix is left alone.
  SetGlobalTranslation(o, v, false);
}
void OBJ_PosSet_C(OBJ* o, V3* v) {
  if (!b_Live(o)) return;
  // Sets just the translation, unlike OBJ_PosSetCut_C, which also brings the old matrix to the new
  // place.
  o->SetMatrixTranslation(v, 1, 1);
  Mark(o);
}
void OBJ_PosSetCut_C(OBJ* o, V3* v) {
  if (b_Live(o)) SetGlobalTranslation(o, v, true);
}
// Horizon, sight and banking are the rows 0, 1 and 2 of the rotation. The init getters and the
// setters below use the same numbering, so the three groups must change together.
void OBJ_HorizonGet_C(OBJ* o, V3* out) { RowGet(o, 0, false, out); }
void OBJ_SightGet_C(OBJ* o, V3* out) { RowGet(o, 1, false, out); }
void OBJ_BankingGet_C(OBJ* o, V3* out) { RowGet(o, 2, false, out); }
void OBJ_HorizonInitGet_C(OBJ* o, V3* out) { RowGet(o, 0, true, out); }
void OBJ_SightInitGet_C(OBJ* o, V3* out) { RowGet(o, 1, true, out); }
void OBJ_BankingInitGet_C(OBJ* o, V3* out) { RowGet(o, 2, true, out); }
void OBJ_HorizonSet_C(OBJ* o, V3* axis, V3* reference) { RotationRowSet(o, axis, reference, 0); }
void OBJ_SightSet_C(OBJ* o, V3* axis, V3* reference) { RotationRowSet(o, axis, reference, 1); }
void OBJ_BankingSet_C(OBJ* o, V3* axis, V3* reference) { RotationRowSet(o, axis, reference, 2); }

// ---- Hierarchy and keys.

void OBJ_HieSetFather_C(OBJ* o, OBJ* father) {
  if (!b_Live(o)) return;
  // An object that already has a hierarchy record is hung under the new father; one without gets a
  // record created with that father.
  if (o->mpst_Hierarchy != nullptr)
    o->HieSetFather(father);
  else
    o->HieCreate(nullptr, father, 0);
}
void OBJ_HieResetFather_C(OBJ* o) {
  // An object without a hierarchy record has no father to drop, so there is nothing to do.
  if (o->mpst_Hierarchy != nullptr) o->HieSetFather(nullptr);
}
OBJ* OBJ_HieGetFather_C(OBJ* o) { return o->po_HieGetFather(); }
OBJ* OBJ_HieWaypointGet_C(OBJ* o) { return o->po_GetSklOwner(); }
void OBJ_HieForceSnPSet_C(OBJ*, i32) {}
// Has no effect. It serves two ids, 0x1BCC and, under another name, 0x1BCD.
void OBJ_DriveModeSet_C(OBJ*, i32) {}
// Gives the same answer as OBJ_KeyGet_C; the two stay separate because each has its own script id.
i32 OBJ_GetKey_C(OBJ* o) { return static_cast<i32>(o->mu32_Key); }
i32 OBJ_KeyGet_C(OBJ* o) { return static_cast<i32>(o->mu32_Key); }

f32 OBJ_SqrDist_C(OBJ* o, OBJ* other) {
  // 0 is also the distance between two objects at the same place, so a script cannot tell a
  // missing object from a touching one by this result.
  if (!b_Live(o) || !b_Live(other)) return 0.0f;
  V3 d;
  MTH_Vec3Sub(&d, other->pt_GetTranslation(1), o->pt_GetTranslation(1));
  return d.x * d.x + d.y * d.y + d.z * d.z;
}
// Takes the root of the squared distance, so comparing OBJ_SqrDist_C with a squared limit saves
// that step. An offset of (3, 4, 12) gives 169 there and 13 here.
f32 OBJ_Dist_C(OBJ* o, OBJ* other) { return std::sqrt(OBJ_SqrDist_C(o, other)); }
f32 OBJ_SqrHorzDist_C(OBJ* o, OBJ* other) {
  if (!b_Live(o) || !b_Live(other)) return 0.0f;
  V3 d;
  MTH_Vec3Sub(&d, other->pt_GetTranslation(1), o->pt_GetTranslation(1));
  // Leaves out z, the height: the offset (3, 4, 12) gives 9 + 16 = 25.
  return d.x * d.x + d.y * d.y;
}

// ---- Control and status.

i32 OBJ_StatusGet_C(OBJ* o) { return static_cast<i32>(o->mu32_Status); }
i32 OBJ_ControlGet_C(OBJ* o) { return static_cast<i32>(o->mu32_Control); }
// Writes the object's own request. Whether it really applies is a different bit, which
// OBJ_IsApply_C reads, so the two can disagree.
void OBJ_ControlApplySet_C(OBJ* o, i32 on) { SetControlBit(o, OBJ_kControlApply, on, &OBJ::UpdateInheritApplyFlag); }
void OBJ_ControlRenderSet_C(OBJ* o, i32 on) {
  SetControlBit(o, OBJ_kControlRenderEnabled, on, &OBJ::UpdateInheritRenderFlag);
}
void OBJ_ControlOldPosSet_C(OBJ* o, i32 on) {
  if (!b_Live(o)) return;
  // Reduced to 0 or 1 to match the form of the flag test. Otherwise on = 2 would look like a
  // change and call AllocMatrixOld for storage that is already there.
  const u32 want = on != 0 ? 1u : 0u;
  if (o->b_TestControlFlag(OBJ_kControlOldPos) != want) o->AllocMatrixOld(want);
}
// Tests the effective bit, not the one OBJ_ControlRenderSet_C writes, so it can be 0 right after a
// script has asked for rendering.
i32 OBJ_IsRender_C(OBJ* o) { return static_cast<i32>(o->b_TestControlFlag(OBJ_kControlRenderEffective)); }
i32 OBJ_IsApply_C(OBJ* o) { return static_cast<i32>(o->b_TestControlFlag(OBJ_kControlApplyEnabled)); }

i32 OBJ_ArrayFilter_C(sys::Ptr32<OBJ>* objects, i32 count) {
  if (objects == nullptr || count <= 0) {
    // An empty input still uses up the filter, so that settings meant for this call do not carry
    // over to the next one.
    if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->ClearFilter();
    return 0;
  }
  // The filter works on native pointers: the slots are converted at this
  // boundary and written back.
  const u32 n = static_cast<u32>(count);
  OBJ** list = static_cast<OBJ**>(MEM_gpo_Main->p_Alloc(n * sizeof(OBJ*)));
  // Without memory for the work list the array is left as it was and its full count is returned.
  if (list == nullptr) return count;
  for (u32 i = 0; i < n; ++i) list[i] = objects[i].get();
  const u32 kept = OBJ::u32_FilterArray(list, n);
  // The objects kept move to the front and the remaining slots become null. If 2 of 5 pass, slots
  // 0 and 1 hold them, slots 2 to 4 are null and the result is 2.
  for (u32 i = 0; i < n; ++i) objects[i] = i < kept ? list[i] : nullptr;
  MEM_gpo_Main->Free(list);
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->ClearFilter();
  return static_cast<i32>(kept);
}

// ---- Duplication and destruction.

OBJ* OBJ_Duplicate_C(OBJ* o) {
  if (!b_Live(o)) return nullptr;
  // No matrix and key 0 are passed: the script chooses neither a new place nor an id for this
  // copy.
  return Finish(o->po_Duplicate(1, nullptr, 1, 0));
}
void OBJ_Destroy_C(OBJ* o) { OBJ_ScriptDestroy(o, 1); }
// Does the same as OBJ_Destroy_C, but its row uses the ordinary adapter, so a script that requests
// its own object's destruction runs on.
void OBJ_DestroyRequest_C(OBJ* o) { OBJ_ScriptDestroy(o, 1); }
void OBJ_MdfMerge_C(OBJ* o, OBJ* from) { o->MergeModifiers(from, 0); }
void OBJ_MdfMergeReplace_C(OBJ* o, OBJ* from) {
  // Earlier merges go first, so that afterwards just the modifiers of the new source are merged
  // in. OBJ_MdfMerge_C adds to what is there.
  o->DelMergeModifiers();
  o->MergeModifiers(from, 0);
}
void OBJ_MdfMergeReset_C(OBJ* o) { o->DelMergeModifiers(); }
// The delay is cut to 16 bits: 65535 is the longest, and 65536 would become 0.
void OBJ_DestroyWithDelay_C(OBJ* o, i32 delay) { OBJ_ScriptDestroy(o, static_cast<u16>(delay)); }
i32 OBJ_IsDying_C(OBJ* o) { return (o->mu32_Status & OBJ_kStatusDying) != 0 ? 1 : 0; }
void OBJ_OldPosSet_C(OBJ* o, V3* v) {
  // The old matrix has storage just while this control bit is on; without the test the write below
  // could go through a null pointer.
  if (!b_Live(o) || o->b_TestControlFlag(OBJ_kControlOldPos) == 0) return;
  o->pt_GetMatrixOld()->t_Translation = *v;
  o->mu32_MatrixState |= 0x1000;
}

// ---- Custom bits.

void OBJ_CustomBitsSet_C(OBJ* o, i32 set, i32 clear) {
  // Bits are set first and cleared afterwards, so a bit named in both masks ends up clear. Bits 1
  // with set 6 and clear 3 give 7 and then 4.
  o->mu32_CustomBits = (o->mu32_CustomBits | static_cast<u32>(set)) & ~static_cast<u32>(clear);
}
i32 OBJ_CustomBitsGet_C(OBJ* o) { return static_cast<i32>(o->mu32_CustomBits); }
// One shared bit is enough for 1; it does not ask for the whole mask.
i32 OBJ_CustomBitsTest_C(OBJ* o, i32 mask) { return (o->mu32_CustomBits & static_cast<u32>(mask)) != 0 ? 1 : 0; }
// Flips the bits in the mask, so calling it twice restores the old value.
void OBJ_CustomBitsNot_C(OBJ* o, i32 mask) { o->mu32_CustomBits ^= static_cast<u32>(mask); }

// ---- Turns.

void OBJ_RotateLocal_C(OBJ* o, f32 x, f32 y, f32 z) { RotateAxes(o, x, y, z, true); }
void OBJ_RotateGlobal_C(OBJ* o, f32 x, f32 y, f32 z) { RotateAxes(o, x, y, z, false); }
// The single-axis turns pass 0 for the other two angles, which RotateAxes skips.
void OBJ_RotateLocalX_C(OBJ* o, f32 a) { RotateAxes(o, a, 0.0f, 0.0f, true); }
void OBJ_RotateLocalY_C(OBJ* o, f32 a) { RotateAxes(o, 0.0f, a, 0.0f, true); }
void OBJ_RotateLocalZ_C(OBJ* o, f32 a) { RotateAxes(o, 0.0f, 0.0f, a, true); }
void OBJ_RotateGlobalX_C(OBJ* o, f32 a) { RotateAxes(o, a, 0.0f, 0.0f, false); }
void OBJ_RotateGlobalY_C(OBJ* o, f32 a) { RotateAxes(o, 0.0f, a, 0.0f, false); }
void OBJ_RotateGlobalZ_C(OBJ* o, f32 a) { RotateAxes(o, 0.0f, 0.0f, a, false); }

void OBJ_RotateAroundLocalAxis_C(OBJ* o, V3* axis, f32 angle) {
  if (!b_Live(o)) return;
  const SavedLocal saved(o);
  Mat r;
  MTH_Matrix44MakeRotAxisAngle(&r, axis, ScaledWrapped(angle));
  Mat turned;
  MTH_Matrix44Mul33(&turned, &r, o->pt_GetRotation(1));
  // The product is a 3x3 one and turned starts without defined contents, so the fourth row and
  // column have to be filled in here.
  ClearRow3(&turned);
  o->SetMatrixRotation(&turned, 1, 1);
  // As with the other turns, a child keeps its offset from its father.
  saved.WriteBack();
}

void OBJ_OrientTo_C(OBJ* o, OBJ* target, i32 axis, i32 away, V3* up) {
  // Axes other than 0 to 2 name no rotation: nothing happens.
  if (!b_Live(o) || !b_Live(target) || axis < 0 || axis > 2) return;
  const SavedLocal saved(o);
  V3 direction;
  // Points from the object to the target. For an object at the origin and a target at (0, 10, 0)
  // this is (0, 10, 0).
  MTH_Vec3Sub(&direction, target->pt_GetTranslation(1), o->pt_GetTranslation(1));
  // Turned round when away is set, so the chosen axis points away from the target: (0, -10, 0) in
  // the same case.
  if (away != 0) MTH_Vec3Scale(&direction, &direction, -1.0f);
  Mat r = *o->pt_GetRotation(1);
  // The axis number picks which row of the rotation takes the direction, with the numbering of the
  // horizon, sight and banking natives.
  if (axis == 0)
    MTH_Matrix44MakeRotUsingX(&r, &direction, up);
  else if (axis == 1)
    MTH_Matrix44MakeRotUsingY(&r, &direction, up);
  else
    MTH_Matrix44MakeRotUsingZ(&r, &direction, up);
  o->SetMatrixRotation(&r, 1, 1);
  saved.WriteBack();
}

void OBJ_Rejoin_C(OBJ* o, OBJ* other) {
  if (!b_Live(o) || !b_Live(other)) return;
  // Copied out before the move: if other hangs below o, moving o would also move the source of the
  // position.
  const V3 position = *other->pt_GetTranslation(1);
  o->SetMatrixTranslation(&position, 1, 1);
}
void OBJ_RejoinAndOrient_C(OBJ* o, OBJ* other) {
  if (!b_Live(o) || !b_Live(other)) return;
  // Copies the full placement, so scale is taken over along with position and rotation. The copy
  // is made first for the same reason as in OBJ_Rejoin_C.
  const MTH_tt_TrMatrix m = *other->pt_GetMatrix(0, 1);
  o->SetMatrix(&m, 1, 1);
}

void OBJ_Rotate_FromToBlend_C(OBJ* o, V3* from, V3* to, f32 blend) {
  if (!b_Live(o)) return;
  V3 a;
  V3 b;
  MTH_Vec3Normalize(&a, from);
  MTH_Vec3Normalize(&b, to);
  // Both vectors have unit length, so the dot product is the cosine of the angle between them, and
  // the length of the cross product below is its sine.
  const f32 c = MTH_VecDotProduct_C(&a, &b);
  V3 n;
  // The order is to, then from, which suits the matrix below, where a row vector is turned by
  // multiplying from the left. For from (1, 0, 0) and to (0, 1, 0) the axis is (0, 0, -1), m01
  // becomes 1, and the first row is (0, 1, 0), which is to.
  MTH_Vec3CrossProduct(&n, &b, &a);
  f32 s = std::sqrt(MTH_f32_Vec3Sqr(&n));
  // Parallel vectors give no usable axis, so the object is left alone. Exactly opposite vectors
  // also have a sine of 0 and cause no turn.
  if (s < 1e-7f) return;
  // Rounding can push the length slightly above 1, where asin has no result.
  if (s > 1.0f) s = 1.0f;
  V3 u;
  MTH_Vec3Scale(&u, &n, 1.0f / s);
  f32 sine = s;
  f32 cosine = c;
  // From 0.98 upwards the full turn is made with the sine and cosine already at hand. Below that
  // the angle is scaled: vectors 90 degrees apart with blend 0.5 give 45 degrees, so sine and
  // cosine are both about 0.707.
  if (blend < 0.98f) {
    const f32 theta = blend * std::asin(s);
    sine = std::sin(theta);
    cosine = std::cos(theta);
    // A blended angle without sine turns nothing.
    if (sine == 0.0f) return;
  }
  // The lines below build the rotation about the unit axis u from the sine and cosine; k is the
  // weight of the part along the axis.
  const f32 k = 1.0f - cosine;
  Mat r;
  MTH_Matrix44SetIdentity(&r);
  r.m00 = cosine + u.x * u.x * k;
  r.m11 = cosine + u.y * u.y * k;
  r.m22 = cosine + u.z * u.z * k;
  r.m01 = k * u.x * u.y - sine * u.z;
  r.m10 = k * u.x * u.y + sine * u.z;
  r.m02 = k * u.x * u.z + sine * u.y;
  r.m20 = k * u.x * u.z - sine * u.y;
  r.m12 = k * u.y * u.z - sine * u.x;
  r.m21 = k * u.y * u.z + sine * u.x;
  MTH_tt_TrMatrix turn;
  MTH_TrMatrixSetIdentity(&turn);
  MTH_TrMatrixSetRotation(&turn, &r);
  MTH_tt_TrMatrix global;
  MTH_TrMatrixMul(&global, &turn, o->pt_GetMatrix(0, 1));
  // Clears the rounding errors of the product, which would otherwise skew the object when a script
  // blends towards a direction frame after frame.
  MTH_TrMatrixOrthonormalize(&global);
  o->SetMatrix(&global, 1, 1);
}
// A blend of 1 is above the 0.98 limit, so the turn uses the exact sine and cosine without asin.
void OBJ_Rotate_FromTo_C(OBJ* o, V3* from, V3* to) { OBJ_Rotate_FromToBlend_C(o, from, to, 1.0f); }

// ---- Scale.

void OBJ_ScaleSet_C(OBJ* o, f32 x, f32 y, f32 z) {
  if (!b_Live(o)) return;
  const OBJ_tt_Hierarchy* hie = o->mpst_Hierarchy;
  // Just an object attached to its hierarchy has a local translation worth keeping; for the others
  // the empty V3 is never written back.
  const bool save = hie != nullptr && (hie->u32_Flags & OBJ_kHieDetached) == 0;
  const V3 local = save ? o->pt_GetMatrixLocal()->t_Translation : V3{};
  MTH_tt_TrMatrix* global = o->pt_GetMatrix(0, 1);
  const bool allZero = x == 0.0f && y == 0.0f && z == 0.0f;
  const bool allOne = x == 1.0f && y == 1.0f && z == 1.0f;
  // Leaves an unscaled object alone when asked for scale 1, and also when all three factors are 0.
  // Once the object has a scale, both requests go through, so 1, 1, 1 can undo an earlier one.
  if (!global->hasScale() && (allZero || allOne)) return;
  Mat scale;
  MTH_Matrix44SetIdentity(&scale);
  scale.m00 = x;
  scale.m11 = y;
  scale.m22 = z;
  o->SetMatrixScale(&scale, 1, 1);
  // Setting the scale can change the local translation, so the saved one is put back through the
  // object's setter.
  if (save) o->SetLocalMatrixTranslation(&local);
}
void OBJ_ZoomSet_C(OBJ* o, f32 factor) { OBJ_ScaleSet_C(o, factor, factor, factor); }
void OBJ_UpdateCullingDistance_C(OBJ* o) { o->UpdateBVChange(nullptr); }

void OBJ_ScaleGlobalSet_C(OBJ* o, V3* direction, f32 factor) {
  if (!b_Live(o)) return;
  const SavedLocal saved(o);
  V3 dir;
  MTH_Vec3Normalize(&dir, direction);
  // The present scale is removed first, so the stretch replaces it and does not add up: two calls
  // with factor 2 leave a stretch of 2, not 4.
  MTH_tt_TrMatrix unscaled = *o->pt_GetMatrix(0, 1);
  MTH_TrMatrixResetScale(&unscaled);
  MTH_tt_TrMatrix inverse;
  MTH_TrMatrixInvert(&inverse, &unscaled);
  V3 d;
  MTH_TrMatrixVec3Transform(&d, &inverse, &dir);
  const f32 dd = MTH_VecDotProduct_C(&d, &d);
  // A zero direction names no axis to stretch along, and it would divide by zero in the next step.
  if (dd == 0.0f) return;
  // Identity plus f times the product of d with itself stretches along d by the factor and leaves
  // the directions across it alone. With d = (0, 0, 1) and factor 3, f is 2 and just m22 changes,
  // to 3. With d = (0, 0, 2), f is 0.5 and m22 is again 1 + 0.5 * 4 = 3, so the length of d does
  // not matter.
  const f32 f = (factor - 1.0f) / dd;
  const f32 v[3] = {d.x, d.y, d.z};
  Mat stretch;
  MTH_Matrix44SetIdentity(&stretch);
  f32* p = &stretch.m00;
  for (u32 i = 0; i < 3; ++i)
    for (u32 j = 0; j < 3; ++j) p[4 * i + j] += f * v[i] * v[j];
  MTH_tt_TrMatrix scaled;
  MTH_TrMatrixSetIdentity(&scaled);
  MTH_TrMatrixSetScale(&scaled, &stretch);
  MTH_tt_TrMatrix global;
  MTH_TrMatrixMul(&global, &scaled, &unscaled);
  o->SetMatrix(&global, 1, 1);
  // The matrix set above must not shift a child within its father, so the saved local translation
  // is written back.
  saved.WriteBack();
}

void OBJ_RotationGetM44_C(OBJ* o, Mat* out) {
  // A dead object gives an identity, which a script can multiply by without harm, unlike a matrix
  // of zeros.
  if (!b_Live(o)) return MTH_Matrix44SetIdentity(out);
  *out = *o->pt_GetRotation(1);
}
void OBJ_RotationSetM44_C(OBJ* o, Mat* m) {
  if (b_Live(o)) o->SetMatrixRotation(m, 1, 1);
}
void OBJ_ScaleGetM44_C(OBJ* o, Mat* out) {
  if (!b_Live(o)) return MTH_Matrix44SetIdentity(out);
  o->pt_GetScale(out, 1);
}
void OBJ_ScaleSetM44_C(OBJ* o, Mat* m) {
  if (b_Live(o)) o->SetMatrixScale(m, 1, 1);
}
// Keeps the low 8 bits, so 256 is stored as 0.
void OBJ_AnimTuningBlend_C(OBJ* o, i32 blend) { o->mu8_AnimTuningBlend = static_cast<u8>(blend); }

// ---- Ranks.

void OBJ_ApplyRankSet_C(OBJ* o, i32 rank) {
  const u8 r = static_cast<u8>(rank);
  ViD* e = ViD_gpo_Engine;
  // The range is tested after the cut to 8 bits, so 258 counts as rank 2. An unchanged rank queues
  // nothing.
  if (r == o->mu8_ApplyPrio || e == nullptr || r >= ViD_kRankCount) return;
  // The change is queued as a callback and not made here, so OBJ_ApplyRankGet_C can still give the
  // old rank right after this call. The object travels as a 32-bit value.
  e->u32_AddCallback(nullptr, 0, OBJ::ChangeApplyRank, 3, sys::ToU32(o), r, 0, 0, 0);
}
void OBJ_RenderRankSet_C(OBJ* o, i32 rank) {
  const u8 r = static_cast<u8>(rank);
  ViD* e = ViD_gpo_Engine;
  if (r == o->mu8_ApplyAlwaysPrio || e == nullptr || r >= ViD_kRankCount) return;
  // The search uses the old rank, so the object has to be taken out before mu8_ApplyAlwaysPrio
  // changes; afterwards it would be looked for under the wrong rank.
  const u32 index = e->u32_SearchApplyAlwaysAbleObject(o, o->mu8_ApplyAlwaysPrio);
  if (index != kTOO_BadIndex) e->ResetApplyAlwaysAble(o, index);
  o->mu8_ApplyAlwaysPrio = r;
  // Entered again after the new rank is stored, so that the engine files the object under it.
  e->SetApplyAlwaysAble(o);
}
i32 OBJ_ApplyRankGet_C(OBJ* o) { return o->mu8_ApplyPrio; }
i32 OBJ_RenderRankGet_C(OBJ* o) { return o->mu8_ApplyAlwaysPrio; }
void OBJ_ResetLocalScale_C(OBJ* o) {
  // A local scale is relative to a father, so an object without one is left alone.
  if (b_Live(o) && o->po_HieGetFather() != nullptr) o->SetLocalMatrixScaleIdentity();
}

void OBJ_ControlSet_C(OBJ* o, i32 set, i32 clear) {
  const u32 s = static_cast<u32>(set);
  const u32 c = static_cast<u32>(clear);
  ViD* e = ViD_gpo_Engine;
  if (((s | c) & OBJ_kControlNoRayCast) != 0 && e != nullptr) {
    // Read before the control word is rewritten below. The engine's ray-cast structure must follow
    // this bit, so the object is removed when the bit goes on and added when it goes off; no
    // change means no call.
    const bool was = (o->mu32_Control & OBJ_kControlNoRayCast) != 0;
    if ((s & OBJ_kControlNoRayCast) != 0 && !was)
      e->RemoveObjectFromRayCastOptim(o);
    else if ((s & OBJ_kControlNoRayCast) == 0 && was)
      e->AddObjectToRayCastOptim(o);
  }
  // Clears first and sets afterwards, so a bit named in both masks ends up set, the reverse of
  // OBJ_CustomBitsSet_C. A word of 1 with set 6 and clear 3 gives 6 here and 4 there.
  o->mu32_Control = s | (o->mu32_Control & ~c);
  // The inherited flags are worked out again without testing for a change, because the masks can
  // touch several bits at once.
  o->UpdateInheritApplyFlag();
  o->UpdateInheritRenderFlag();
  if (((s | c) & OBJ_kControlRenderSuppressed) != 0) o->UpdateRenderState(1);
}

i32 OBJ_ChildrenGet_C(OBJ* o, sys::Ptr32<OBJ>* out, i32 max) {
  if (out == nullptr || max <= 0) return 0;
  // The result is the number written, not the number of children: 8 children with room for 5 give
  // 5. A result equal to max can mean that there are more.
  const u32 n = std::min(o->u32_GetChildCount(), static_cast<u32>(max));
  for (u32 i = 0; i < n; ++i) out[i] = o->po_GetChildAt(i);
  return static_cast<i32>(n);
}
void OBJ_OldPosGet_C(OBJ* o, V3* out) {
  if (!b_Live(o)) return Zero(out);
  *out = *o->pt_GetTranslationOld();
}
i32 OBJ_ControlTest_C(OBJ* o, i32 mask) { return static_cast<i32>(o->b_TestControlFlag(static_cast<u32>(mask))); }

MDF* OBJ_MdfCreate_C(OBJ* o, i32 type) {
  // The prototype serves as a pattern: it is duplicated for the object and is not itself attached.
  MDF* prototype = ViD_po_GetPrototype(static_cast<u32>(type));
  if (prototype == nullptr) return nullptr;
  MDF* m = prototype->po_Duplicate(o, 1, nullptr);
  if (m == nullptr) return nullptr;
  // Marks the modifier as made while running, before the object gets to see it.
  m->mu32_Control |= MDF_kControlRunTime;
  if (o->b_AddModifier(m) == 0) {
    // When the object refuses the modifier, nobody owns it yet, so it has to be destroyed here or
    // it would leak.
    m->Destroy(1, 0);
    return nullptr;
  }
  m->mpo_Owner = o;
  // The object's cached lookups by type were made without the new modifier and must go before
  // anyone searches again.
  o->ClearTypeCache();
  m->FullUpdateGraphicInstances();
  // Comes last, when the modifier is attached and has its owner, since the flags depend on the
  // modifiers the object now has.
  o->RecomputeAbleFlags();
  return m;
}

// ---- Sectors and volumes.

i32 OBJ_SectoGet_C(OBJ* o, i32 index) {
  // An index out of range gives 0, which a script cannot tell from a stored 0.
  if (index < 0 || static_cast<u32>(index) >= OBJ_kMaxSectors) return 0;
  return o->mau16_Sectors[index];
}
void OBJ_SectoSet_C(OBJ*, i32, i32) {}

// The camera's screen rectangle of a box belongs to the renderer, which does
// not answer it yet: 0 (no rectangle), as before the first rendered view.
i32 OBJ_BVView3Dto2DRect_C(OBJ* o, i32, V3* min, V3* max) {
  // Both corners are cleared first, so the script finds defined values whatever the result.
  Zero(min);
  Zero(max);
  if (o == nullptr || ViD_gpo_Engine == nullptr || ViD_gpo_Engine->mpst_CurrentView == nullptr) return 0;
  return 0;
}

namespace {
MTH_tt_Box Box(OBJ* o) {
  // Starts as all zeros, so a dead object gives an empty box at the origin.
  MTH_tt_Box box{};
  if (b_Live(o)) o->GetOOBox(&box);
  return box;
}
}  // namespace

void OBJ_BVMaxGet_C(OBJ* o, V3* out) { *out = Box(o).t_Max; }
void OBJ_BVMinGet_C(OBJ* o, V3* out) { *out = Box(o).t_Min; }
void OBJ_BVCenterGet_C(OBJ* o, V3* out) { *out = Box(o).t_Center; }
// Computes the box once for three results, where the three single getters compute it anew on each
// call.
void OBJ_BVGet_C(OBJ* o, V3* min, V3* max, V3* centre) {
  const MTH_tt_Box box = Box(o);
  *min = box.t_Min;
  *max = box.t_Max;
  *centre = box.t_Center;
}
void OBJ_WakeUpSet_C(OBJ* o) {
  // The engine's answer is dropped on purpose: the script is not told whether the object was
  // entered.
  if (ViD_gpo_Engine != nullptr) static_cast<void>(ViD_gpo_Engine->b_WakeUpAdd(o));
}
void OBJ_local_PosGet_C(OBJ* o, V3* out) {
  // The local matrix itself is the test here: an object without one has no local position and
  // gives zeros.
  MTH_tt_TrMatrix* local = o->pt_GetMatrixLocal();
  if (local == nullptr) return Zero(out);
  *out = local->t_Translation;
}
void OBJ_local_PosSet_C(OBJ* o, V3* v) {
  // Without a local matrix nothing happens; the position is not taken as a global one instead.
  if (o->pt_GetMatrixLocal() == nullptr) return;
  o->SetLocalMatrixTranslation(v);
  Mark(o);
}

// ---- Dynamic keys.

OBJ* OBJ_DuplicateID_C(OBJ* o, i32 id) {
  if (!b_Live(o)) return nullptr;
  // Id 0x1234567 keeps 0x234567 and becomes key 0x2234567. Ids that differ just above the low 24
  // bits therefore share a key.
  const u32 key = (static_cast<u32>(id) & kDynamicKeyMask) | kDynamicKeyBase;
  return Finish(o->po_Duplicate(1, nullptr, 1, key));
}
// Tells a live object from the shell a destroyed dynamic object leaves behind, which
// OBJ_DynIDGet_C may still find by its key.
i32 OBJ_DynIDIsValid_C(OBJ* o) { return o->mpst_GlobalMatrix != nullptr ? 1 : 0; }
OBJ* OBJ_DynIDGet_C(i32 id) {
  const u32 key = (static_cast<u32>(id) & kDynamicKeyMask) | kDynamicKeyBase;
  // A key nobody has registered gives null.
  LOA_tt_KeyAdr* entry = LOA_pt_KeySearchAddress(key, 0);
  return entry != nullptr ? static_cast<OBJ*>(entry->p_Address) : nullptr;
}

i32 OBJ_BoneFlagsGet_C(OBJ* o) { return static_cast<i32>(o->u32_GetBoneFlags()); }
void OBJ_BoneFlagsSet_C(OBJ* o, i32 set, i32 clear) { o->SetBoneFlags(static_cast<u32>(set), static_cast<u32>(clear)); }
void OBJ_Resurrect_C(OBJ* o) {
  // Turns on the two bits that OBJ_ScriptDestroy turned off. Script-list membership and the dying
  // mark are not touched here, so the script has to enter the object in its lists again.
  SetControlBit(o, OBJ_kControlApply, 1, &OBJ::UpdateInheritApplyFlag);
  SetControlBit(o, OBJ_kControlRenderEnabled, 1, &OBJ::UpdateInheritRenderFlag);
}
i32 OBJ_IsDuplicated_C(OBJ* o) { return (o->mu32_Status & OBJ_kStatusDuplicate) != 0 ? 1 : 0; }
MDF* OBJ_MdfByRankGet_C(OBJ* o, i32 index) {
  // The index runs over the modifiers of all types, from 0 to one less than OBJ_MdfCountGet_C,
  // unlike OBJ_MDFGet_C, which takes a type as well.
  if (index < 0 || static_cast<u32>(index) >= o->u32_ModifierGetCount()) return nullptr;
  return o->po_ModifierGetAt(static_cast<u32>(index));
}
i32 OBJ_MdfCountGet_C(OBJ* o) { return static_cast<i32>(o->u32_ModifierGetCount()); }
void OBJ_WorldAssign_C(OBJ* o, i32 key) {
  ViD* e = ViD_gpo_Engine;
  if (e == nullptr) return;
  for (u32 i = 0; i < e->u32_GetWorldCount(); ++i) {
    WOR* w = e->po_GetWorld(i);
    // The first world with this key is taken. An unknown key leaves the object in its present
    // world.
    if (w != nullptr && w->mh_Key == static_cast<u32>(key)) {
      o->mpo_World = w;
      return;
    }
  }
}

void OBJ_LocalPosGet_C(OBJ* o, OBJ* reference, V3* out) {
  if (!b_Live(o) || !b_Live(reference)) return Zero(out);
  V3 d;
  // The offset between the two objects is expressed along the reference's axes. Just the rotation
  // is used, so a scale on the reference does not change the result.
  MTH_Vec3Sub(&d, o->pt_GetTranslation(1), reference->pt_GetTranslation(1));
  MTH_Matrix44Vec3GlobalToLocal(out, reference->pt_GetRotation(1), &d);
}
void OBJ_LocalPosSet_C(OBJ* o, OBJ* reference, V3* v) {
  if (!b_Live(o) || !b_Live(reference)) return;
  const Mat r = *reference->pt_GetRotation(1);
  V3 p = *reference->pt_GetTranslation(1);
  const V3 rows[3] = {MTH_Matrix44Row(&r, 0), MTH_Matrix44Row(&r, 1), MTH_Matrix44Row(&r, 2)};
  const f32 c[3] = {v->x, v->y, v->z};
  // Walks from the reference's position along each of its axes in turn. With an unturned reference
  // at (10, 0, 0), v = (1, 2, 3) gives (11, 2, 3), and OBJ_LocalPosGet_C then gives (1, 2, 3)
  // back.
  for (u32 i = 0; i < 3; ++i) MTH_Vec3AddScale(&p, &p, &rows[i], c[i]);
  o->SetMatrixTranslation(&p, 1, 1);
}

void OBJ_SectoSetMask_C(OBJ* o, i32 mask) {
  o->mu8_SectorMask = static_cast<u8>(mask);
  // The mask is stored in any case, but the sectors can be worked out just for an object that has
  // a position.
  if (b_Live(o)) o->UpdateSecto();
}
OBJ* OBJ_HieGetFatherInit_C(OBJ* o) { return o->po_HieGetFatherInit(); }
i32 OBJ_SectoGetMask_C(OBJ* o) { return o->mu8_SectorMask; }

// ---- Script lists.

i32 OBJ_ListGet_C(OBJ* o) { return o->mu16_ScriptLists; }
// The mask replaces the whole membership, and 0 takes the object out of its lists. To add one
// list, combine its bit with the result of OBJ_ListGet_C.
void OBJ_ListSet_C(OBJ* o, i32 mask) { ViD::OBJScriptListSet(o, static_cast<u32>(mask)); }
i32 LST_ObjectNbGet_C(i32 list) {
  TOOvector<OBJ*>* l = ScriptList(list);
  // A list number out of range looks like an empty list, so a counting loop simply does not run.
  return l != nullptr ? static_cast<i32>(l->u32_GetCount()) : 0;
}
OBJ* LST_ObjectGet_C(i32 list, i32 index) {
  TOOvector<OBJ*>* l = ScriptList(list);
  // The object stays in the list, and its index can shift when the list changes, so a script
  // should not keep indexes across such changes.
  if (l == nullptr || index < 0 || static_cast<u32>(index) >= l->u32_GetCount()) return nullptr;
  return (*l)[static_cast<u32>(index)];
}
i32 LST_ObjectSearch_C(OBJ* o, i32 list) {
  TOOvector<OBJ*>* l = ScriptList(list);
  // -1 stands both for a missing list and for an object not in it, because 0 is a valid index.
  if (l == nullptr) return -1;
  for (u32 i = 0; i < l->u32_GetCount(); ++i)
    if ((*l)[i] == o) return static_cast<i32>(i);
  return -1;
}

// ---- 4x4 matrices.

void OBJ_M44Get_C(OBJ* o, Mat* out) {
  if (!b_Live(o)) return MTH_Matrix44SetIdentity(out);
  // The scaled 3x3 part is used, so rotation and scale arrive combined.
  const MTH_tt_TrMatrix* m = o->pt_GetMatrix(0, 1);
  *out = m->t_Scaled;
  // Has to run before the translation is written, because it zeroes m30 to m32, the very cells
  // filled next.
  ClearRow3(out);
  out->m30 = m->t_Translation.x;
  out->m31 = m->t_Translation.y;
  out->m32 = m->t_Translation.z;
}
void OBJ_MatrixGetM44_C(OBJ* o, Mat* out) {
  if (!b_Live(o)) return MTH_Matrix44SetIdentity(out);
  MTH_TrMatrixExtractMatrix44(out, o->pt_GetMatrix(0, 1));
}
void OBJ_MatrixSetM44_C(OBJ* o, Mat* m) {
  if (!b_Live(o)) return;
  MTH_tt_TrMatrix t;
  // Gives t defined contents before the conversion, so any part the conversion does not write is
  // that of an identity.
  MTH_TrMatrixSetIdentity(&t);
  MTH_TrMatrixConvertFast(&t, m);
  o->SetMatrix(&t, 1, 1);
}
// The merged shadow of the object's first skeleton follows the object (MB)
// or its bones (Bone); nothing without a skeleton.
namespace {
void ShadowFollow(OBJ* o, u32 on) {
  if (!b_Live(o)) return;
  // Searching by the skeleton type is what makes the cast to SKL valid; rank 0 is the first
  // skeleton.
  if (MDF* skeleton = o->po_ModifierGetByType(SKL::kEngineType, 0)) static_cast<SKL*>(skeleton)->ShadowFollowMB(on);
}
}  // namespace
void OBJ_ShadowFollowMB_C(OBJ* o) { ShadowFollow(o, 1); }
void OBJ_ShadowFollowBone_C(OBJ* o) { ShadowFollow(o, 0); }
void OBJ_TraceSet_C(OBJ*, i32, i32, i32, i32, f32) {}
OBJ* OBJ_DuplicatePosSet_C(OBJ* o, V3* position) { return DuplicateAt(o, position, nullptr); }
OBJ* OBJ_DuplicatePosSetSectoMask_C(OBJ* o, V3* position, i32 mask) { return DuplicateAt(o, position, &mask); }

// ---- Sector exceptions.

i32 OBJ_SectoExceptionNumberGet_C(OBJ* o) { return o->mu8_SectorExceptionCount; }
void OBJ_SectoExceptionNumberSet_C(OBJ* o, i32 n) {
  // Cut to 8 bits, so at most 255 exceptions fit, and 256 would count as 0 and release the array.
  const u8 count = static_cast<u8>(n);
  if (count == o->mu8_SectorExceptionCount) return;
  i16* fresh = nullptr;
  if (count != 0) {
    fresh = static_cast<i16*>(MEM_gpo_Main->p_Alloc(count * sizeof(i16)));
    // On failure the old array and its count stay in force together.
    if (fresh == nullptr) return;
    // New entries start at 0; existing ones are kept.
    for (u32 i = 0; i < count; ++i)
      fresh[i] = i < o->mu8_SectorExceptionCount && o->mpi16_SectorExceptions != nullptr ? o->mpi16_SectorExceptions[i]
                                                                                         : i16{0};
  }
  // Released after its values have been copied. Going from {7, 9} to three entries gives {7, 9,
  // 0}; going to one gives {7}.
  if (o->mpi16_SectorExceptions != nullptr) MEM_gpo_Main->Free(o->mpi16_SectorExceptions);
  o->mpi16_SectorExceptions = fresh;
  // Changed together with the pointer: the getter and setter below check an index against this
  // count alone and then read the array.
  o->mu8_SectorExceptionCount = count;
}
i32 OBJ_SectoExceptionGet_C(OBJ* o, i32 index) {
  if (index < 0 || index >= o->mu8_SectorExceptionCount) return 0;
  return o->mpi16_SectorExceptions[index];
}
void OBJ_SectoExceptionSet_C(OBJ* o, i32 index, i32 value) {
  // With a count of 0 no index passes, which also keeps the null array from being touched.
  if (index < 0 || index >= o->mu8_SectorExceptionCount) return;
  o->mpi16_SectorExceptions[index] = static_cast<i16>(value);
}
// Does nothing, but keeps id 0x1C2E bound so that scripts using it still run.
void OBJ_NoOp_C(OBJ*) {}

// ---- Rows.

namespace {

// The destroy natives on the running script's own object end its run.
template <auto Fn, class... Args>
using DestroyAdapter = scr_detail::Adapter<Fn, SCR_kOwnerGlobal, SCR_Recv::Obj, SCR_Res::None, Args...>;

// Wraps the handler of a destroy native so that a script which destroys its own object stops
// there, while destroying another object lets it go on.
template <class A>
u32* EndingOnOwnObject(u32* node) {
  // Both objects are read before the handler runs, because the handler may change the current
  // object and the comparison would then be wrong.
  OBJ* own = SCR_gst_Context.po_DefaultObject;
  OBJ* target = SCR_gst_Context.po_CurObject;
  u32* next = A::Handler(node);
  // node + 1 is the ordinary next step. Any other result means the handler has already chosen
  // where to go, and that choice is passed on unchanged.
  if (next == node + 1 && target != nullptr && target == own) return SCR_pu32_Code(SCR_kCodeEnd);
  return next;
}
using DestroyA = DestroyAdapter<&OBJ_Destroy_C>;
using DestroyDelayA = DestroyAdapter<&OBJ_DestroyWithDelay_C, SCR_Kinds::I32>;

// clang-format off
const SCR_tt_NodeRow kObjectRows[] = {
    //         id      owner   receiver  native                           result  arguments
    SCR_NATIVE(0x189C, GLOBAL, Obj,      OBJ_PosGet_C,                    Vec),
    SCR_NATIVE(0x189D, GLOBAL, Obj,      OBJ_PosInitGet_C,                Vec),
    SCR_NATIVE(0x189E, GLOBAL, Obj,      OBJ_RestoreInitPos_C,            None),
    SCR_NATIVE(0x189F, GLOBAL, Obj,      OBJ_PosSetDyn_C,                 None,   Vec),
    SCR_NATIVE(0x18A0, GLOBAL, Obj,      OBJ_PosSet_C,                    None,   Vec),
    SCR_NATIVE(0x18A1, GLOBAL, Obj,      OBJ_PosSetCut_C,                 None,   Vec),
    SCR_NATIVE(0x18A2, GLOBAL, Obj,      OBJ_HorizonGet_C,                Vec),
    SCR_NATIVE(0x18A3, GLOBAL, Obj,      OBJ_SightGet_C,                  Vec),
    SCR_NATIVE(0x18A4, GLOBAL, Obj,      OBJ_BankingGet_C,                Vec),
    SCR_NATIVE(0x18A5, GLOBAL, Obj,      OBJ_HorizonInitGet_C,            Vec),
    SCR_NATIVE(0x18A6, GLOBAL, Obj,      OBJ_SightInitGet_C,              Vec),
    SCR_NATIVE(0x18A7, GLOBAL, Obj,      OBJ_BankingInitGet_C,            Vec),
    SCR_NATIVE(0x18A8, GLOBAL, Obj,      OBJ_HorizonSet_C,                None,   Vec, Vec),
    SCR_NATIVE(0x18A9, GLOBAL, Obj,      OBJ_SightSet_C,                  None,   Vec, Vec),
    SCR_NATIVE(0x18AA, GLOBAL, Obj,      OBJ_BankingSet_C,                None,   Vec, Vec),
    SCR_NATIVE(0x18AB, GLOBAL, Obj,      OBJ_HieSetFather_C,              None,   Ref<OBJ>),
    SCR_NATIVE(0x18AC, GLOBAL, Obj,      OBJ_HieResetFather_C,            None),
    SCR_NATIVE(0x18AD, GLOBAL, Obj,      OBJ_HieGetFather_C,              Ref),
    SCR_NATIVE(0x18AE, GLOBAL, Obj,      OBJ_HieWaypointGet_C,            Ref),
    SCR_NATIVE(0x18AF, GLOBAL, Obj,      OBJ_HieForceSnPSet_C,            None,   I32),
    SCR_NATIVE(0x18B0, GLOBAL, Obj,      OBJ_GetKey_C,                    I32),
    SCR_NATIVE(0x18B1, GLOBAL, Obj,      OBJ_KeyGet_C,                    I32),
    SCR_NATIVE(0x18CE, GLOBAL, Obj,      OBJ_Dist_C,                      F32,    Ref<OBJ>),
    SCR_NATIVE(0x18CF, GLOBAL, Obj,      OBJ_SqrDist_C,                   F32,    Ref<OBJ>),
    SCR_NATIVE(0x18D0, GLOBAL, Obj,      OBJ_SqrHorzDist_C,               F32,    Ref<OBJ>),
    SCR_NATIVE(0x1900, GLOBAL, Obj,      OBJ_StatusGet_C,                 I32),
    SCR_NATIVE(0x1901, GLOBAL, Obj,      OBJ_ControlGet_C,                I32),
    SCR_NATIVE(0x1902, GLOBAL, Obj,      OBJ_ControlApplySet_C,           None,   I32),
    SCR_NATIVE(0x1903, GLOBAL, Obj,      OBJ_ControlRenderSet_C,          None,   I32),
    SCR_NATIVE(0x1904, GLOBAL, Obj,      OBJ_ControlOldPosSet_C,          None,   I32),
    SCR_NATIVE(0x1905, GLOBAL, Obj,      OBJ_IsRender_C,                  I32),
    SCR_NATIVE(0x1906, GLOBAL, Obj,      OBJ_IsApply_C,                   I32),
    SCR_NATIVE(0x1964, GLOBAL, ObjReset, OBJ_ArrayFilter_C,               I32,    Arr<sys::Ptr32<OBJ>>, I32),
    SCR_NATIVE(0x19C8, GLOBAL, Obj,      OBJ_Duplicate_C,                 Ref),
    SCR_NATIVE_CUSTOM(0x19C9, GLOBAL, "OBJ_Destroy_C", &EndingOnOwnObject<DestroyA>, DestroyA::kEffect),
    SCR_NATIVE(0x19CA, GLOBAL, Obj,      OBJ_MdfMerge_C,                  None,   Ref<OBJ>),
    SCR_NATIVE(0x19CB, GLOBAL, Obj,      OBJ_MdfMergeReplace_C,           None,   Ref<OBJ>),
    SCR_NATIVE(0x19CC, GLOBAL, Obj,      OBJ_MdfMergeReset_C,             None),
    SCR_NATIVE_CUSTOM(0x19CD, GLOBAL, "OBJ_DestroyWithDelay_C", &EndingOnOwnObject<DestroyDelayA>,
                      DestroyDelayA::kEffect),
    SCR_NATIVE(0x19CE, GLOBAL, Obj,      OBJ_IsDying_C,                   I32),
    SCR_NATIVE(0x19CF, GLOBAL, Obj,      OBJ_DestroyRequest_C,            None),
    SCR_NATIVE(0x19D0, GLOBAL, Obj,      OBJ_OldPosSet_C,                 None,   Vec),
    SCR_NATIVE(0x1B58, GLOBAL, Obj,      OBJ_CustomBitsSet_C,             None,   I32, I32),
    SCR_NATIVE(0x1B59, GLOBAL, Obj,      OBJ_CustomBitsGet_C,             I32),
    SCR_NATIVE(0x1B5A, GLOBAL, Obj,      OBJ_CustomBitsTest_C,            I32,    I32),
    SCR_NATIVE(0x1B5B, GLOBAL, Obj,      OBJ_CustomBitsNot_C,             None,   I32),
    SCR_NATIVE(0x1BBC, GLOBAL, Obj,      OBJ_RotateLocal_C,               None,   F32, F32, F32),
    SCR_NATIVE(0x1BBD, GLOBAL, Obj,      OBJ_RotateGlobal_C,              None,   F32, F32, F32),
    SCR_NATIVE(0x1BBE, GLOBAL, Obj,      OBJ_RotateAroundLocalAxis_C,     None,   Vec, F32),
    SCR_NATIVE(0x1BBF, GLOBAL, Obj,      OBJ_OrientTo_C,                  None,   Ref<OBJ>, I32, I32, Vec),
    SCR_NATIVE(0x1BC0, GLOBAL, Obj,      OBJ_Rejoin_C,                    None,   Ref<OBJ>),
    SCR_NATIVE(0x1BC1, GLOBAL, Obj,      OBJ_RejoinAndOrient_C,           None,   Ref<OBJ>),
    SCR_NATIVE(0x1BC2, GLOBAL, Obj,      OBJ_RotateLocalX_C,              None,   F32),
    SCR_NATIVE(0x1BC3, GLOBAL, Obj,      OBJ_RotateLocalY_C,              None,   F32),
    SCR_NATIVE(0x1BC4, GLOBAL, Obj,      OBJ_RotateLocalZ_C,              None,   F32),
    SCR_NATIVE(0x1BC5, GLOBAL, Obj,      OBJ_RotateGlobalX_C,             None,   F32),
    SCR_NATIVE(0x1BC6, GLOBAL, Obj,      OBJ_RotateGlobalY_C,             None,   F32),
    SCR_NATIVE(0x1BC7, GLOBAL, Obj,      OBJ_RotateGlobalZ_C,             None,   F32),
    SCR_NATIVE(0x1BC8, GLOBAL, Obj,      OBJ_ScaleSet_C,                  None,   F32, F32, F32),
    SCR_NATIVE(0x1BC9, GLOBAL, Obj,      OBJ_ZoomSet_C,                   None,   F32),
    SCR_NATIVE(0x1BCA, GLOBAL, Obj,      OBJ_UpdateCullingDistance_C,     None),
    SCR_NATIVE(0x1BCC, GLOBAL, Obj,      OBJ_DriveModeSet_C,              None,   I32),
    SCR_NATIVE_AS(0x1BCD, GLOBAL, "OBJ_Unnamed1BCD_C", Obj, OBJ_DriveModeSet_C, None, I32),
    SCR_NATIVE(0x1BCE, GLOBAL, Obj,      OBJ_RotationGetM44_C,            M44),
    SCR_NATIVE(0x1BCF, GLOBAL, Obj,      OBJ_RotationSetM44_C,            None,   M44),
    SCR_NATIVE(0x1BD0, GLOBAL, Obj,      OBJ_ScaleGetM44_C,               M44),
    SCR_NATIVE(0x1BD1, GLOBAL, Obj,      OBJ_ScaleSetM44_C,               None,   M44),
    SCR_NATIVE(0x1BD2, GLOBAL, Obj,      OBJ_AnimTuningBlend_C,           None,   I32),
    SCR_NATIVE(0x1BD3, GLOBAL, Obj,      OBJ_Rotate_FromToBlend_C,        None,   Vec, Vec, F32),
    SCR_NATIVE(0x1BD4, GLOBAL, Obj,      OBJ_Rotate_FromTo_C,             None,   Vec, Vec),
    SCR_NATIVE(0x1BD5, GLOBAL, Obj,      OBJ_ScaleGlobalSet_C,            None,   Vec, F32),
    SCR_NATIVE(0x1BD6, GLOBAL, Obj,      OBJ_ApplyRankSet_C,              None,   I32),
    SCR_NATIVE(0x1BD7, GLOBAL, Obj,      OBJ_RenderRankSet_C,             None,   I32),
    SCR_NATIVE(0x1BD8, GLOBAL, Obj,      OBJ_ApplyRankGet_C,              I32),
    SCR_NATIVE(0x1BD9, GLOBAL, Obj,      OBJ_RenderRankGet_C,             I32),
    SCR_NATIVE(0x1BDA, GLOBAL, Obj,      OBJ_ResetLocalScale_C,           None),
    SCR_NATIVE(0x1BDB, GLOBAL, Obj,      OBJ_ControlSet_C,                None,   I32, I32),
    SCR_NATIVE(0x1BDC, GLOBAL, Obj,      OBJ_ChildrenGet_C,               I32,    Arr<sys::Ptr32<OBJ>>, I32),
    SCR_NATIVE(0x1BDD, GLOBAL, Obj,      OBJ_OldPosGet_C,                 Vec),
    SCR_NATIVE(0x1BDE, GLOBAL, Obj,      OBJ_ControlTest_C,               I32,    I32),
    SCR_NATIVE(0x1BDF, GLOBAL, Obj,      OBJ_MdfCreate_C,                 Ref,    I32),
    SCR_NATIVE(0x1BE0, GLOBAL, Obj,      OBJ_SectoGet_C,                  I32,    I32),
    SCR_NATIVE(0x1BE1, GLOBAL, Obj,      OBJ_SectoSet_C,                  None,   I32, I32),
    SCR_NATIVE(0x1BE2, GLOBAL, Obj,      OBJ_BVView3Dto2DRect_C,          I32,    I32, Vec, Vec),
    SCR_NATIVE(0x1BE3, GLOBAL, Obj,      OBJ_BVMaxGet_C,                  Vec),
    SCR_NATIVE(0x1BE4, GLOBAL, Obj,      OBJ_BVMinGet_C,                  Vec),
    SCR_NATIVE(0x1BE5, GLOBAL, Obj,      OBJ_BVCenterGet_C,               Vec),
    SCR_NATIVE(0x1BE6, GLOBAL, Obj,      OBJ_BVGet_C,                     None,   Vec, Vec, Vec),
    SCR_NATIVE(0x1BE7, GLOBAL, Obj,      OBJ_WakeUpSet_C,                 None),
    SCR_NATIVE(0x1BE8, GLOBAL, Obj,      OBJ_local_PosGet_C,              Vec),
    SCR_NATIVE(0x1BE9, GLOBAL, Obj,      OBJ_local_PosSet_C,              None,   Vec),
    SCR_NATIVE(0x1BEA, GLOBAL, Obj,      OBJ_DuplicateID_C,               Ref,    I32),
    SCR_NATIVE(0x1BEB, GLOBAL, Obj,      OBJ_DynIDIsValid_C,              I32),
    SCR_NATIVE(0x1BEC, GLOBAL, None,     OBJ_DynIDGet_C,                  Ref,    I32),
    SCR_NATIVE(0x1BED, GLOBAL, Obj,      OBJ_BoneFlagsGet_C,              I32),
    SCR_NATIVE(0x1BEE, GLOBAL, Obj,      OBJ_BoneFlagsSet_C,              None,   I32, I32),
    SCR_NATIVE(0x1BEF, GLOBAL, Obj,      OBJ_Resurrect_C,                 None),
    SCR_NATIVE(0x1BF0, GLOBAL, Obj,      OBJ_IsDuplicated_C,              I32),
    SCR_NATIVE(0x1BF1, GLOBAL, Obj,      OBJ_MdfByRankGet_C,              Ref,    I32),
    SCR_NATIVE(0x1BF2, GLOBAL, Obj,      OBJ_MdfCountGet_C,               I32),
    SCR_NATIVE(0x1BF3, GLOBAL, Obj,      OBJ_WorldAssign_C,               None,   I32),
    SCR_NATIVE(0x1BF4, GLOBAL, Obj,      OBJ_LocalPosGet_C,               Vec,    Ref<OBJ>),
    SCR_NATIVE(0x1BF5, GLOBAL, Obj,      OBJ_LocalPosSet_C,               None,   Ref<OBJ>, Vec),
    SCR_NATIVE(0x1BF6, GLOBAL, Obj,      OBJ_SectoSetMask_C,              None,   I32),
    SCR_NATIVE(0x1BF7, GLOBAL, Obj,      OBJ_HieGetFatherInit_C,          Ref),
    SCR_NATIVE(0x1BF8, GLOBAL, Obj,      OBJ_SectoGetMask_C,              I32),
    SCR_NATIVE(0x1BF9, GLOBAL, Obj,      OBJ_ListGet_C,                   I32),
    SCR_NATIVE(0x1BFA, GLOBAL, Obj,      OBJ_ListSet_C,                   None,   I32),
    SCR_NATIVE(0x1BFB, GLOBAL, None,     LST_ObjectNbGet_C,               I32,    I32),
    SCR_NATIVE(0x1BFC, GLOBAL, None,     LST_ObjectGet_C,                 Ref,    I32, I32),
    SCR_NATIVE(0x1BFD, GLOBAL, Obj,      LST_ObjectSearch_C,              I32,    I32),
    SCR_NATIVE(0x1BFE, GLOBAL, Obj,      OBJ_M44Get_C,                    M44),
    SCR_NATIVE(0x1BFF, GLOBAL, Obj,      OBJ_MatrixGetM44_C,              M44),
    SCR_NATIVE(0x1C00, GLOBAL, Obj,      OBJ_MatrixSetM44_C,              None,   M44),
    SCR_NATIVE(0x1C20, GLOBAL, Obj,      OBJ_ShadowFollowMB_C,            None),
    SCR_NATIVE(0x1C21, GLOBAL, Obj,      OBJ_ShadowFollowBone_C,          None),
    SCR_NATIVE(0x1C22, GLOBAL, Obj,      OBJ_TraceSet_C,                  None,   I32, I32, I32, I32, F32),
    SCR_NATIVE(0x1C23, GLOBAL, Obj,      OBJ_DuplicatePosSet_C,           Ref,    Vec),
    SCR_NATIVE(0x1C24, GLOBAL, Obj,      OBJ_DuplicatePosSetSectoMask_C,  Ref,    Vec, I32),
    SCR_NATIVE(0x1C2A, GLOBAL, Obj,      OBJ_SectoExceptionNumberGet_C,   I32),
    SCR_NATIVE(0x1C2B, GLOBAL, Obj,      OBJ_SectoExceptionNumberSet_C,   None,   I32),
    SCR_NATIVE(0x1C2C, GLOBAL, Obj,      OBJ_SectoExceptionGet_C,         I32,    I32),
    SCR_NATIVE(0x1C2D, GLOBAL, Obj,      OBJ_SectoExceptionSet_C,         None,   I32, I32),
    SCR_NATIVE(0x1C2E, GLOBAL, Obj,      OBJ_NoOp_C,                      None),
};
// clang-format on

}  // namespace

// The rows stay owned here and must not be freed; the count is taken from the array, so it follows
// added rows.
const SCR_tt_NodeRow* SCR_pst_ObjectRows(u32* count) {
  *count = static_cast<u32>(std::size(kObjectRows));
  return kObjectRows;
}

// Each id may stand in the table once. The destroy natives use custom rows there, because an
// ordinary adapter would not end the script's run.
void OBJ::RegisterScript() { SCR_RegisterRows(kObjectRows, static_cast<u32>(std::size(kObjectRows))); }
