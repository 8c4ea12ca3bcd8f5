// The dynamics modifier's script functions (engine type 21): the rows
// DYN::RegisterScript enters. Indices are compared with the volume count; a
// negative index counts as out of range.

#include "modifiers/collision/script/dyn_script.h"

#include <iterator>

#include "modifiers/collision/dyn_modifier.h"
#include "modifiers/collision/dyn_motion.h"
#include "script/scr_adapter.h"
#include "world/obj_object.h"

namespace {

using V = MTH_tt_Vector3;

// Supplies the matrix that the motion functions take as their frame. A null object gives a null
// matrix, so natives can pass an optional frame object straight through. The result is the
// object's own matrix and not a copy; the natives below use it within the same call and do not
// keep it.
const MTH_tt_TrMatrix* pst_Matrix(OBJ* o) {
  if (o == nullptr) return nullptr;
  // The validation has to precede the read of the matrix pointer. In the other order the caller
  // could receive the state from before the validation.
  o->HieValidate(1, 1);
  return o->mpst_GlobalMatrix;
}

}  // namespace

// Copies the vector, so the script may change its own afterwards. Neither pointer is tested.
// Nothing is recomputed here: DYN_Impulse_C and DYN_PosAfterDelayGet_C read the stored value when
// they run. The gravity, friction and speed setters work the same way.
void DYN_TractionSet_C(DYN* d, V* v) { d->mst_Traction = *v; }
// The vector goes back through out, which is why the row of this native lists Vec as an argument
// and None as its result.
void DYN_TractionGet_C(DYN* d, V* out) { *out = d->mst_Traction; }
void DYN_ZDMFlagsSet_C(DYN* d, i32 index, i32 set, i32 clear) {
  if (d->b_ValidZDM(index) == 0) return;
  u8& f = d->mo_ZDM[static_cast<size_t>(index)].u8_Flags;
  // Bits are set first and cleared second, so a bit named in both masks ends up clear. Flags 0x05
  // with set 0x0A and clear 0x03 become 0x0F and then 0x0C. The field is one byte, so mask bits
  // above the low eight have no effect.
  f = static_cast<u8>((f | static_cast<u32>(set)) & ~static_cast<u32>(clear));
}
// The flags fit in one byte, so a valid result lies between 0 and 255 and -1 can only mean an
// index out of range.
i32 DYN_ZDMFlagsGet_C(DYN* d, i32 index) {
  return d->b_ValidZDM(index) != 0 ? d->mo_ZDM[static_cast<size_t>(index)].u8_Flags : -1;
}
// The same set-then-clear order on all 32 bits. Passing a value as set and its complement as clear
// replaces the whole word, and two zeros leave it unchanged.
void DYN_FlagsSet_C(DYN* d, i32 set, i32 clear) {
  d->mu32_Flags = (d->mu32_Flags | static_cast<u32>(set)) & ~static_cast<u32>(clear);
}
i32 DYN_FlagsGet_C(DYN* d) { return static_cast<i32>(d->mu32_Flags); }
void DYN_GravitySet_C(DYN* d, V* v) { d->mst_Gravity = *v; }
void DYN_GravityGet_C(DYN* d, V* out) { *out = d->mst_Gravity; }
// Works out a launch from one point to another with the mass, gravity, traction, friction and
// flags stored in the modifier. The results go to time and velocity; the modifier itself is not
// given the new speed, so a script that wants to use it has to call DYN_SpeedSet_C.
void DYN_Impulse_C(DYN* d, V* from, V* to, f32 height, f32* time, V* velocity) {
  V force{};
  // Gravity and traction are combined with the mass into one force up front, because both impulse
  // functions take a ready force. Friction stays separate and is passed on its own.
  DYN_ComputeForce(d->mf32_Mass, &d->mst_Gravity, &d->mst_Traction, &force);
  const MTH_tt_TrMatrix* frame = pst_Matrix(d->po_GetOwnerObject());
  // A height of zero or below means that no height is asked for and selects the minimum-speed
  // function.
  if (height > 0.0f)
    DYN_ImpulseForHeight(from, to, d->mf32_Mass, &d->mst_Friction, &force, height, time, velocity, frame,
                         d->mu32_Flags);
  else
    DYN_ImpulseMinSpeed(from, to, d->mf32_Mass, &d->mst_Friction, &force, time, velocity, frame, d->mu32_Flags);
}
void DYN_FrictionSet_C(DYN* d, V* v) { d->mst_Friction = *v; }
// Predicts where the owner object will be after the delay, starting from its current global
// position and the stored speed. Nothing in the modifier is changed.
void DYN_PosAfterDelayGet_C(DYN* d, f32 delay, V* out) {
  const MTH_tt_TrMatrix* m = pst_Matrix(d->po_GetOwnerObject());
  // The start position comes from this matrix, so without an owner object there is nothing to
  // compute and out keeps its former content. DYN_Impulse_C gets its start as an argument and goes
  // on with a null frame.
  if (m == nullptr) return;
  // The matrix is used twice: its translation is the start position, and the whole matrix is the
  // frame.
  DYN_ComputePos(delay, &m->t_Translation, &d->mst_Speed, d->mf32_Mass, &d->mst_Friction, &d->mst_Gravity,
                 &d->mst_Traction, out, m, d->mu32_Flags);
}
void DYN_FrictionGet_C(DYN* d, V* out) { *out = d->mst_Friction; }
// The same computation as DYN_Impulse_C with each input given as an argument, which is why its row
// has no receiver. frame may be null, in which case a null matrix is passed on.
void MTH_ImpulsionGet_C(V* from, V* to, V* gravity, V* traction, V* friction, f32 mass, f32 height, i32 flags,
                        OBJ* frame, f32* time, V* velocity) {
  V force{};
  DYN_ComputeForce(mass, gravity, traction, &force);
  // Only an exact zero selects the minimum speed here, whereas DYN_Impulse_C also does so for
  // negative heights. A height of -1 thus reaches the height function from here and the
  // minimum-speed function from there.
  if (height == 0.0f)
    DYN_ImpulseMinSpeed(from, to, mass, friction, &force, time, velocity, pst_Matrix(frame), static_cast<u32>(flags));
  else
    DYN_ImpulseForHeight(from, to, mass, friction, &force, height, time, velocity, pst_Matrix(frame),
                         static_cast<u32>(flags));
}
// Counterpart of DYN_PosAfterDelayGet_C that needs no modifier. The start position is an argument,
// so a null frame does not stop the computation.
void MTH_PosAfterDelayGet_C(f32 delay, V* position, V* speed, V* gravity, V* traction, V* friction, f32 mass, i32 flags,
                            OBJ* frame, V* out) {
  DYN_ComputePos(delay, position, speed, mass, friction, gravity, traction, out, pst_Matrix(frame),
                 static_cast<u32>(flags));
}
void DYN_SpeedSet_C(DYN* d, V* v) { d->mst_Speed = *v; }
void DYN_SpeedGet_C(DYN* d, V* out) { *out = d->mst_Speed; }
void DYN_MassSet_C(DYN* d, f32 m) { d->mf32_Mass = m; }
f32 DYN_MassGet_C(DYN* d) { return d->mf32_Mass; }
void DYN_FrictionModel_MinSpeedSet_C(DYN* d, f32 v) { d->mf32_MinSpeed = v; }
void DYN_FrictionModel_MinTractionSet_C(DYN* d, f32 v) { d->mf32_MinTraction = v; }
void DYN_FrictionModel_TimeToStopSet_C(DYN* d, f32 v) { d->mf32_TimeToStop = v; }
f32 DYN_FrictionModel_MinSpeedGet_C(DYN* d) { return d->mf32_MinSpeed; }
f32 DYN_FrictionModel_MinTractionGet_C(DYN* d) { return d->mf32_MinTraction; }
f32 DYN_FrictionModel_TimeToStopGet_C(DYN* d) { return d->mf32_TimeToStop; }
i32 DYN_CrossableGet_C(DYN* d) { return static_cast<i32>(d->mu32_Crossable); }
void DYN_CrossableSet_C(DYN* d, i32 set, i32 clear) {
  d->mu32_Crossable = (d->mu32_Crossable | static_cast<u32>(set)) & ~static_cast<u32>(clear);
}
f32 DYN_WallCosAngleGet_C(DYN* d) { return d->mf32_WallCosAngle; }
void DYN_WallCosAngleSet_C(DYN* d, f32 v) { d->mf32_WallCosAngle = v; }
// The field is one byte and keeps the low eight bits: 256 is stored as 0 and -1 as 255.
void DYN_MaxRecSet_C(DYN* d, i32 v) { d->mu8_MaxRec = static_cast<u8>(v & 0xFF); }
f32 DYN_MaxStepGet_C(DYN* d) { return d->mf32_MaxStep; }
void DYN_MaxStepSet_C(DYN* d, f32 v) { d->mf32_MaxStep = v; }
// ReportGet fills a vector, a float and an integer in one call. This native and the next two make
// the same call and differ in the output they keep; the other two are discarded.
void DYN_ReportGetV_C(DYN* d, i32 n, i32 mask, i32 type, V* out) {
  f32 f = 0;
  i32 i = 0;
  d->ReportGet(static_cast<u32>(n), static_cast<u32>(mask), static_cast<u32>(type), out, &f, &i);
}
// The outputs start at zero, so the script reads 0 when ReportGet leaves the float unwritten.
f32 DYN_ReportGetF_C(DYN* d, i32 n, i32 mask, i32 type) {
  V v{};
  f32 f = 0;
  i32 i = 0;
  d->ReportGet(static_cast<u32>(n), static_cast<u32>(mask), static_cast<u32>(type), &v, &f, &i);
  return f;
}
i32 DYN_ReportGetI_C(DYN* d, i32 n, i32 mask, i32 type) {
  V v{};
  f32 f = 0;
  i32 i = 0;
  d->ReportGet(static_cast<u32>(n), static_cast<u32>(mask), static_cast<u32>(type), &v, &f, &i);
  return i;
}
// Reduces the masked flag to 1 or 0, so the script does not depend on which bit is used for it.
i32 DYN_HasWallReport_C(DYN* d) { return (d->mu32_ReportFlags & DYN_kReportWall) != 0 ? 1 : 0; }
i32 DYN_HasGroundReport_C(DYN* d) { return (d->mu32_ReportFlags & DYN_kReportGround) != 0 ? 1 : 0; }
i32 DYN_WallReportNumberGet_C(DYN* d) { return d->i32_SelectedCount(DYN_kReportWall); }
i32 DYN_GroundReportNumberGet_C(DYN* d) { return d->i32_SelectedCount(DYN_kReportGround); }
// The order matters: the new position is stored, then the derived position is marked dirty, and
// only then is the box rebuilt. A box updated first would still describe the old place.
void DYN_ZDMLocalPosSet_C(DYN* d, i32 index, V* v) {
  if (d->b_ValidZDM(index) == 0) return;
  d->ZDMLocalPosSet(index, v);
  d->DirtyPos();
  d->UpdateSnPBox();
}
void DYN_ZDMLocalPosGet_C(DYN* d, i32 index, V* out) { d->ZDMLocalPosGet(index, out); }
// This getter also refreshes the box of the modifier, so it is not a pure read. With an invalid
// index out is left untouched.
void DYN_ZDMGlobalPosGet_C(DYN* d, i32 index, V* out) {
  if (d->b_ValidZDM(index) == 0) return;
  d->ZDMGlobalPosGet(index, out);
  d->UpdateSnPBox();
}
// Only the box is refreshed; the position is not marked dirty as it is in DYN_ZDMLocalPosSet_C.
void DYN_ZDMSizeSet_C(DYN* d, i32 index, V* size) {
  if (d->b_ValidZDM(index) == 0) return;
  d->ZDMSizeSet(index, size);
  d->UpdateSnPBox();
}
f32 DYN_ZDMSizeGet_C(DYN* d, i32 index) { return d->f32_ZDMSizeGet(index); }
i32 DYN_ZDMTypeGet_C(DYN* d, i32 index) {
  return d->b_ValidZDM(index) != 0 ? d->mo_ZDM[static_cast<size_t>(index)].u8_Type : -1;
}
// Returns 0 for an invalid index and otherwise the result of the check. The box is refreshed
// whatever that result is.
i32 DYN_ZDMCheckAndSet_C(DYN* d, i32 index, V* size, V* centre) {
  if (d->b_ValidZDM(index) == 0) return 0;
  const u32 r = d->b_ZDMCheckAndSet(index, size, centre);
  d->UpdateSnPBox();
  return static_cast<i32>(r);
}
i32 DYN_ZDMTestCol_C(DYN* d, i32 index) {
  return d->b_ValidZDM(index) != 0 ? static_cast<i32>(d->b_ZDMTestCol(index)) : 0;
}
// The exclusion is kept on both sides: the object goes into this modifier's list, and the owner of
// this modifier goes into the list of the object's own dynamics modifier. If the object has none,
// only the first half is recorded.
void DYN_UnColAdd_C(DYN* d, OBJ* object) {
  if (object == nullptr) return;
  d->UnColAdd(object);
  if (DYN* other = DYN::po_Find(object)) other->UnColAdd(d->po_GetOwnerObject());
}
// Undoes both halves of DYN_UnColAdd_C. Removing only one would leave the other modifier still
// listing this owner. The results of the removals are not passed to the script.
void DYN_UnColRemove_C(DYN* d, OBJ* object) {
  if (object == nullptr) return;
  d->u32_UnColRemove(object);
  if (DYN* other = DYN::po_Find(object)) other->u32_UnColRemove(d->po_GetOwnerObject());
}

namespace {
// clang-format off
const SCR_tt_NodeRow kDynamicsRows[] = {
    SCR_NATIVE(0x01, 21, Mdf, DYN_TractionSet_C,                  None, Vec),
    SCR_NATIVE(0x02, 21, Mdf, DYN_TractionGet_C,                  None, Vec),
    SCR_NATIVE(0x03, 21, Mdf, DYN_ZDMFlagsSet_C,                  None, I32, I32, I32),
    SCR_NATIVE(0x04, 21, Mdf, DYN_ZDMFlagsGet_C,                  I32,  I32),
    SCR_NATIVE(0x05, 21, Mdf, DYN_FlagsSet_C,                     None, I32, I32),
    SCR_NATIVE(0x06, 21, Mdf, DYN_FlagsGet_C,                     I32),
    SCR_NATIVE(0x09, 21, Mdf, DYN_GravitySet_C,                   None, Vec),
    SCR_NATIVE(0x0A, 21, Mdf, DYN_GravityGet_C,                   None, Vec),
    SCR_NATIVE(0x0D, 21, Mdf, DYN_Impulse_C,                      None, Vec, Vec, F32, Out<f32>, Vec),
    SCR_NATIVE(0x0E, 21, Mdf, DYN_FrictionSet_C,                  None, Vec),
    SCR_NATIVE(0x0F, 21, Mdf, DYN_PosAfterDelayGet_C,             None, F32, Vec),
    SCR_NATIVE(0x10, 21, Mdf, DYN_FrictionGet_C,                  None, Vec),
    SCR_NATIVE(0x11, 21, None, MTH_ImpulsionGet_C,                None, Vec, Vec, Vec, Vec, Vec, F32, F32, I32, Ref<OBJ>,
               Out<f32>, Vec),
    SCR_NATIVE(0x12, 21, None, MTH_PosAfterDelayGet_C,            None, F32, Vec, Vec, Vec, Vec, Vec, F32, I32, Ref<OBJ>,
               Vec),
    SCR_NATIVE(0x1E, 21, Mdf, DYN_SpeedSet_C,                     None, Vec),
    SCR_NATIVE(0x1F, 21, Mdf, DYN_SpeedGet_C,                     None, Vec),
    SCR_NATIVE(0x22, 21, Mdf, DYN_MassSet_C,                      None, F32),
    SCR_NATIVE(0x23, 21, Mdf, DYN_MassGet_C,                      F32),
    SCR_NATIVE(0x32, 21, Mdf, DYN_FrictionModel_MinSpeedSet_C,    None, F32),
    SCR_NATIVE(0x33, 21, Mdf, DYN_FrictionModel_MinTractionSet_C, None, F32),
    SCR_NATIVE(0x34, 21, Mdf, DYN_FrictionModel_TimeToStopSet_C,  None, F32),
    SCR_NATIVE(0x35, 21, Mdf, DYN_FrictionModel_MinSpeedGet_C,    F32),
    SCR_NATIVE(0x36, 21, Mdf, DYN_FrictionModel_MinTractionGet_C, F32),
    SCR_NATIVE(0x37, 21, Mdf, DYN_FrictionModel_TimeToStopGet_C,  F32),
    SCR_NATIVE(0x64, 21, Mdf, DYN_CrossableGet_C,                 I32),
    SCR_NATIVE(0x66, 21, Mdf, DYN_CrossableSet_C,                 None, I32, I32),
    SCR_NATIVE(0x70, 21, Mdf, DYN_WallCosAngleGet_C,              F32),
    SCR_NATIVE(0x71, 21, Mdf, DYN_WallCosAngleSet_C,              None, F32),
    SCR_NATIVE(0x72, 21, Mdf, DYN_MaxRecSet_C,                    None, I32),
    SCR_NATIVE(0x73, 21, Mdf, DYN_MaxStepGet_C,                   F32),
    SCR_NATIVE(0x74, 21, Mdf, DYN_MaxStepSet_C,                   None, F32),
    SCR_NATIVE_NOOP_ON(0x96, 21, "DYN_ReportLinkTo_C", MdfOf<DYN>, None, I32, Mdf),
    SCR_NATIVE_NOOP_ON(0x97, 21, "DYN_ReportResetLinkTo_C", MdfOf<DYN>, None, I32),
    SCR_NATIVE(0xC8, 21, Mdf, DYN_ReportGetV_C,                   None, I32, I32, I32, Vec),
    SCR_NATIVE(0xC9, 21, Mdf, DYN_ReportGetF_C,                   F32,  I32, I32, I32),
    SCR_NATIVE(0xCA, 21, Mdf, DYN_ReportGetI_C,                   I32,  I32, I32, I32),
    SCR_NATIVE(0xCB, 21, Mdf, DYN_HasWallReport_C,                I32),
    SCR_NATIVE(0xCC, 21, Mdf, DYN_HasGroundReport_C,              I32),
    SCR_NATIVE(0xCE, 21, Mdf, DYN_WallReportNumberGet_C,          I32),
    SCR_NATIVE(0xCF, 21, Mdf, DYN_GroundReportNumberGet_C,        I32),
    SCR_NATIVE(0xFB, 21, Mdf, DYN_ZDMLocalPosSet_C,               None, I32, Vec),
    SCR_NATIVE(0xFC, 21, Mdf, DYN_ZDMLocalPosGet_C,               None, I32, Vec),
    SCR_NATIVE(0xFD, 21, Mdf, DYN_ZDMGlobalPosGet_C,              None, I32, Vec),
    SCR_NATIVE(0xFE, 21, Mdf, DYN_ZDMSizeSet_C,                   None, I32, Vec),
    SCR_NATIVE(0xFF, 21, Mdf, DYN_ZDMSizeGet_C,                   F32,  I32),
    SCR_NATIVE(0x100, 21, Mdf, DYN_ZDMTypeGet_C,                  I32,  I32),
    SCR_NATIVE(0x101, 21, Mdf, DYN_ZDMCheckAndSet_C,              I32,  I32, Vec, Vec),
    SCR_NATIVE(0x102, 21, Mdf, DYN_ZDMTestCol_C,                  I32,  I32),
    SCR_NATIVE(0x12C, 21, Mdf, DYN_UnColAdd_C,                    None, Ref<OBJ>),
    SCR_NATIVE(0x12D, 21, Mdf, DYN_UnColRemove_C,                 None, Ref<OBJ>),
};
// clang-format on
}  // namespace

// Returns the static table, which the caller must not free. It includes two rows without a
// function, 0x96 and 0x97, so that scripts using these ids still find an entry with the right
// operands.
const SCR_tt_NodeRow* DYN_pst_ScriptRows(u32* count) {
  *count = static_cast<u32>(std::size(kDynamicsRows));
  return kDynamicsRows;
}

// The receiver, result and argument types in each row describe the C++ signature, so a changed
// native needs its row changed too.
void DYN_RegisterScriptRows() { SCR_RegisterRows(kDynamicsRows, static_cast<u32>(std::size(kDynamicsRows))); }

// Stores the pointer only; the rows are entered when DYN::RegisterScript uses it.
void DYN_InstallScript() { DYN::mpfn_RegisterScript = &DYN_RegisterScriptRows; }
