// The base library's natives for tracks, the own object and modifier, main
// actors, instance globals, rules, models, triggers, references and the
// process switches, and the rows of every native of the base library that
// is not about text.

#include "script/scr_lib.h"

#include <cstring>
#include <iterator>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "script/scr_adapter.h"
#include "script/scr_exec.h"
#include "script/scr_main_actors.h"
#include "script/scr_modifier.h"
#include "visual/k3d_display.h"
#include "world/obj_object.h"

namespace {

u32 gu32_BypassNodesLimit = 0;

SCR_tt_CallFrame_* pt_Frame() { return SCR_gst_Context.pt_CurFrame; }
// Null outside a running frame. The track natives test for this, so calling one with no frame does
// nothing or returns null instead of reading through a missing frame.
SCR* po_FrameInstance() {
  SCR_tt_CallFrame_* f = pt_Frame();
  return f != nullptr ? f->po_Instance : nullptr;
}
// The running frame's track, -1 when it runs no track.
i32 i32_CurTrack() {
  // The -1 is meant to be passed straight on: b_Track refuses it, so the natives for the current
  // track need no test of their own and do nothing, or return null, in a frame without a track.
  SCR_tt_CallFrame_* f = pt_Frame();
  return f != nullptr ? f->i32_Track : -1;
}
// The sign test comes first so that the cast only sees values from 0 up. SCR_kTrackCount itself is
// already out of range.
bool b_Track(i32 track) { return track >= 0 && static_cast<u32>(track) < SCR_kTrackCount; }
// Guards the main actor slots and the int, float and vector globals of an instance, which are all
// indexed 0 to 3.
bool b_Index4(i32 index) { return index >= 0 && index < 4; }

// Common body of the three change natives. It works on the instance of the running frame and
// ignores a bad track. A function that resolves to null leaves the track with neither function nor
// resume point, the same state SCR_TrackStop_C leaves.
void SetTrack(i32 track, SCR_tt_Function_* function, bool keepTimer) {
  SCR* s = po_FrameInstance();
  if (s == nullptr || !b_Track(track)) return;
  // The track stores what the resolve returns for this instance, not the argument, so
  // SCR_TrackGet_C may later give back a different pointer than the one a script passed in.
  SCR_tt_Function_* f = SCR::pt_ResolveVirtualFunction(s, function, 0);
  s->mapt_TrackFunction[track] = f;
  // Function and resume point must change together: a resume point left over from the old function
  // would continue in the old stream. The new function starts at the first node of its stream.
  s->mapu32_TrackResume[track] = f != nullptr ? f->pu32_Stream : nullptr;
  // Only SCR_TrackCurChangeNow_C passes true and leaves wait and meta as they are; the other two
  // changes clear both, so a wait set by the old function does not carry over to the new one.
  if (keepTimer) return;
  s->maf32_TrackWait[track] = 0.0f;
  s->mau32_TrackMeta[track] = 0;
}

// The rule execution record of a 1-based index, null for 0 or out of range.
SCR_tt_RuleExec_* pt_RuleOf(SCR* s, u32 index) {
  // Index 0 has to be refused before the subtraction, since 0 - 1 would wrap to the largest u32.
  // With a count of 3, index 1 gives record 0, index 3 gives record 2 and index 4 gives null.
  if (s == nullptr || index == 0 || index > s->mu32_RuleExecCount) return nullptr;
  return &s->mpt_RuleExecs[index - 1];
}
// Accepts null, so callers can pass the result of pt_RuleOf unchecked. A record that is already
// paused is left exactly as it is.
void PauseRule(SCR_tt_RuleExec_* r) {
  if (r == nullptr || (r->u32_Flags & SCR_kRuleExecPaused) != 0) return;
  // Paused is set and running cleared in one step. SCR_RuleUnPause_C takes away only the paused
  // bit and does not set running again.
  r->u32_Flags = (r->u32_Flags | SCR_kRuleExecPaused) & ~SCR_kRuleExecRunning;
}

}  // namespace

// ---- Tracks.

void SCR_TrackChange_C(i32 track, SCR_tt_Function_* function) { SetTrack(track, function, false); }
void SCR_TrackCurChange_C(SCR_tt_Function_* function) { SetTrack(i32_CurTrack(), function, false); }
void SCR_TrackCurChangeNow_C(SCR_tt_Function_* function) { SetTrack(i32_CurTrack(), function, true); }
// Wait and meta keep their values here. A later SCR_TrackChange_C clears them when it installs a
// new function.
void SCR_TrackStop_C(i32 track) {
  SCR* s = po_FrameInstance();
  if (s == nullptr || !b_Track(track)) return;
  s->mapt_TrackFunction[track] = nullptr;
  s->mapu32_TrackResume[track] = nullptr;
}
void SCR_TrackCurStop_C() { SCR_TrackStop_C(i32_CurTrack()); }
i32 SCR_TrackCurIdxGet_C() { return i32_CurTrack(); }
SCR_tt_Function_* SCR_TrackCurGet_C() { return SCR_TrackGet_C(i32_CurTrack()); }
SCR_tt_Function_* SCR_TrackGet_C(i32 track) {
  SCR* s = po_FrameInstance();
  // Null has three causes that the caller cannot tell apart: no running instance, a track out of
  // range, or a track that has no function.
  return s != nullptr && b_Track(track) ? s->mapt_TrackFunction[track] : nullptr;
}
// The track mode lives in the frame the track runs in (frame 0).
i32 SCR_TrackTestTransition_C(i32 mask) { return mask & static_cast<i32>(SCR_gst_Context.ast_Frames[0].u32_TrackMode); }

// ---- Own object and modifier, main actors.

OBJ* SCR_ObjMe_C() { return SCR_gst_Context.po_DefaultObject; }
OBJ* SCR_go_GetInitObject() { return SCR_ObjMe_C(); }
MDF* SCR_MdfMe_C() { return SCR_gst_Context.po_DefaultModifier; }
// An index outside 0 to 3 is dropped silently, and SCR_MainActorGet_C returns null for it, just as
// for an empty slot. Storing null is how SCR_MainActorClear_C empties a slot.
void SCR_MainActorSet_C(i32 index, OBJ* object) {
  if (b_Index4(index)) SCR_gapo_MainActors[index] = object;
}
void SCR_MainActorClear_C(i32 index) { SCR_MainActorSet_C(index, nullptr); }
OBJ* SCR_MainActorGet_C(i32 index) { return b_Index4(index) ? SCR_gapo_MainActors[index] : nullptr; }

// ---- Global variables.

void SCR_GlobalIntSet_C(SCR* receiver, i32 index, i32 value) {
  // The receiver is used without a test, so it must be a valid instance; this holds for all the
  // global setters and getters. A bad index leaves the instance unchanged.
  if (b_Index4(index)) receiver->mai32_IFV[index] = value;
}
void SCR_GlobalFloatSet_C(SCR* receiver, i32 index, f32 value) {
  if (b_Index4(index)) receiver->maf32_IFV[index] = value;
}
void SCR_GlobalVectorSet_C(SCR* receiver, i32 index, MTH_tt_Vector3* value) {
  // 12 bytes are the three f32 components of the vector.
  if (b_Index4(index)) std::memcpy(receiver->maf32_IFVVec[index], value, 12);
}
// A bad index reads as 0, which looks the same as a stored 0.
i32 SCR_GlobalIntGet_C(SCR* receiver, i32 index) { return b_Index4(index) ? receiver->mai32_IFV[index] : 0; }
f32 SCR_GlobalFloatGet_C(SCR* receiver, i32 index) { return b_Index4(index) ? receiver->maf32_IFV[index] : 0.0f; }
// The output is written on both paths, so a bad index yields the zero vector and not whatever the
// caller's memory held.
void SCR_GlobalVectorGet_C(SCR* receiver, i32 index, MTH_tt_Vector3* out) {
  if (b_Index4(index))
    std::memcpy(out, receiver->maf32_IFVVec[index], 12);
  else
    std::memset(out, 0, 12);
}

// ---- Filters, rules, models and libraries.

void SCR_AddFilter_C(u32 filter, u32 a, u32 b, u32 c, u32 d) {
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->AddFilter(filter, a, b, c, d);
}

void SCR_RuleUnPause_C(SCR* receiver, SCR_tt_TypeRule_* rule) {
  // The index is read from the rule only after this call, so the order matters. An index still 0
  // afterwards makes pt_RuleOf return null, and nothing is changed.
  receiver->ResolveTypeRule(rule);
  if (SCR_tt_RuleExec_* r = pt_RuleOf(receiver, rule->u32_Index)) r->u32_Flags &= ~SCR_kRuleExecPaused;
}
void SCR_RulePause_C(SCR* receiver, SCR_tt_TypeRule_* rule) {
  receiver->ResolveTypeRule(rule);
  PauseRule(pt_RuleOf(receiver, rule->u32_Index));
}
void SCR_RulePauseMe_C() {
  SCR_tt_CallFrame_* f = pt_Frame();
  // The frame counts rules from 0 and uses negative values for none, while pt_RuleOf counts from
  // 1. Rule 0 of the frame is therefore passed as 1 and reaches record 0.
  if (f != nullptr && f->i32_Rule >= 0) PauseRule(pt_RuleOf(f->po_Instance, static_cast<u32>(f->i32_Rule) + 1));
}

i32 SCR_IsModel_C(SCR* receiver, u32 key) {
  // The walk starts at the instance's own model and climbs through the parents, so the answer is 1
  // for the model itself and for every ancestor. An instance without a model gives 0.
  for (const SCR_tt_Model_* m = receiver->mpt_Model; m != nullptr; m = m->pt_Parent)
    if (m->h_Key == key) return 1;
  return 0;
}
u32 SCR_ModelKeyGet_C(SCR* receiver) { return receiver->mpt_Model != nullptr ? receiver->mpt_Model->h_Key : 0u; }
i32 SCR_HasLib_C(SCR* receiver, u32 key) {
  // The key is turned into an address once, and the lists are then compared by address. A key that
  // finds nothing must return here, or a null entry in a model's list would count as a match.
  const void* list = LOA_pt_KeySearchRealAddress(key, 0);
  if (list == nullptr) return 0;
  // Parents are searched too, so a library attached to an ancestor model counts as present.
  for (const SCR_tt_Model_* m = receiver->mpt_Model; m != nullptr; m = m->pt_Parent)
    for (u32 i = 0; i < m->u32_ProcListCount; ++i)
      if (m->ppt_ProcLists[i] == list) return 1;
  return 0;
}
void SCR_ReinitByFlag_C(SCR* receiver) { receiver->ReinitByFlag(1); }

// ---- Triggers, signals and stocks.

u32 SCR_CallTrigger_C(SCR_tt_Trigger_* trigger) { return SCR::CallTrigger(trigger, 0); }
u32 SCR_CallSignal_C(SCR_tt_Signal_* signal, ViD_tt_Stock_* stock) {
  // The call gets a local copy of the signal, so nothing it does through that pointer reaches the
  // caller's signal. The stock is passed as it is, and changes to it are seen by the caller.
  SCR_tt_Signal_ copy = *signal;
  return SCR::CallEGLTrigger(&copy, stock, 0);
}
OBJ* SCR_GetObjFromTrigger_C(SCR_tt_Trigger_* trigger) {
  // Key 0 means no object and skips the search. The cast checks nothing, so a nonzero key has to
  // belong to an object.
  const u32 key = trigger->st_Signal.u32_ObjectKey;
  return key != 0 ? static_cast<OBJ*>(LOA_pt_KeySearchRealAddress(key, 0)) : nullptr;
}
i32 SCR_IsValidTrigger_C(SCR_tt_Trigger_* trigger) { return SCR_IsValidSignal_C(&trigger->st_Signal); }
// Only the entry decides: a signal with an object key but entry 0 is invalid. Zeroing the whole
// signal, as SCR_SignalInvalidSet_C does, therefore makes it invalid.
i32 SCR_IsValidSignal_C(SCR_tt_Signal_* signal) { return signal->u32_Entry != 0 ? 1 : 0; }
void SCR_SignalInvalidSet_C(SCR_tt_Signal_* signal) { std::memset(signal, 0, sizeof *signal); }
void SCR_TriggerSetSignal_C(SCR_tt_Trigger_* trigger, SCR_tt_Signal_* signal) {
  // memmove allows source and destination to overlap, which happens when a script hands a trigger
  // its own signal. The same holds for the two stock copies below.
  std::memmove(&trigger->st_Signal, signal, sizeof *signal);
}
void SCR_TriggerSetStock_C(SCR_tt_Trigger_* trigger, ViD_tt_Stock_* stock) {
  std::memmove(&trigger->st_Stock, stock, sizeof *stock);
}
void SCR_TriggerGetStock_C(SCR_tt_Trigger_* trigger, ViD_tt_Stock_* out) {
  std::memmove(out, &trigger->st_Stock, sizeof *out);
}
void SCR_ResetStock_C(ViD_tt_Stock_* stock) { ViD::ResetStock(stock); }

// ---- Objects, modifiers and references.

OBJ* SCR_ObjByKeyGet_C(u32 key) { return key != 0 ? static_cast<OBJ*>(LOA_pt_KeySearchRealAddress(key, 0)) : nullptr; }
OBJ* SCR_ObjRefResolve_C(u32 handle) {
  return ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->RegRefGetObj(handle) : nullptr;
}
MDF* SCR_MdfRefResolve_C(u32 handle) {
  return ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->RegRefGetMdf(handle) : nullptr;
}
u32 OBJ_ObjRefGet_C(OBJ* object) {
  // The handle is made on first request and reused while it is nonzero. It is read back from the
  // object after RegRefAdd, so the result stays 0 when there is no engine to register with.
  if (object->mu32_RefHandle == 0 && ViD_gpo_Engine != nullptr) ViD_gpo_Engine->RegRefAdd(object);
  return object->mu32_RefHandle;
}
void SCR_MdfSetValuesFrom_C(SCR* receiver, MDF* modifier) { receiver->AssignCurrentValues(modifier); }

// ---- Conversions and process switches.

char* SCR_ArrayToString_C(i32* array) { return reinterpret_cast<char*>(array); }
// The array's own memory is viewed as characters, with nothing copied or converted. The string
// lives as long as the array and shows later writes to it. On a little-endian machine an element
// 0x41 is the bytes 41 00 00 00, which read as "A" and its terminator.
char* SCR_unichar2string_C(i32* array) { return SCR_ArrayToString_C(array); }
char* SCR_IntToString_C(i32* array) { return SCR_ArrayToString_C(array); }
// The same view in 16-bit units: on a little-endian machine an element 0x00420041 reads as "AB",
// and 0x41 as "A" followed by the terminator.
char16_t* SCR_widechar2wstring_C(i32* array) { return reinterpret_cast<char16_t*>(array); }
char16_t* SCR_IntToWString_C(i32* array) { return SCR_widechar2wstring_C(array); }
u32 SCR_IntToPortal_C(u32 value) { return value; }
u32 SCR_int2string_C(u32 value) { return value; }
u32 SCR_int2wstring_C(u32 value) { return value; }
u32 SCR_string2int_C(u32 value) { return value; }
u32 SCR_wstring2int_C(u32 value) { return value; }
i32 SCR_IsUnivActive_C() { return 1; }
void SCR_BypassNodesLimit_C(i32 value) { gu32_BypassNodesLimit = static_cast<u32>(value); }
void SCR_ExitGame_C() {
  wnd::Window* window = K3D_gpo_Display != nullptr ? K3D_gpo_Display->po_GetWindow() : nullptr;
  // The close is posted, not carried out here, so the call returns and the script goes on with its
  // next node.
  if (window != nullptr) static_cast<void>(wnd::b_PostMessage(window, wnd::kMsgClose, 0, 0));
}
i32 SCR_WindowHasFocus_C() {
  const wnd::Window* window = K3D_gpo_Display != nullptr ? K3D_gpo_Display->po_GetWindow() : nullptr;
  // A missing display or window counts as not having focus.
  return window != nullptr && window->b_HasFocus() ? 1 : 0;
}
// The renderer's switch for its post effects around the 2D layer (0 off);
// without a display there is nothing to switch.
void SCR_Render2DShaderPassSet_C(i32 value) {
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->SetPostEffects(static_cast<u32>(value));
}

// ---- Adapters with control codes or calls.

namespace {

// The track restarts at once with its new function.
u32* Adapter_TrackCurChangeNow(u32* node) {
  // Takes the 4 bytes in one entry that this native's row declares as its effect; the two must
  // stay in step. The fault test comes before the operand is read, because a failed pop leaves
  // nothing usable in it.
  u8* at = SCR_PopRef(4);
  if (SCR_gu32_StackFault != 0) return SCR_pu32_Code(SCR_kCodeEnd);
  SCR_TrackCurChangeNow_C(SCR_Kinds::Ref<SCR_tt_Function_>::Read(at));
  // On a track, the control code replaces the next node, so the rest of the old function is not
  // run from here. Off a track nothing was changed, and execution simply continues.
  return i32_CurTrack() >= 0 ? SCR_pu32_Code(SCR_kCodeTrackChanged) : node + 1;
}

// The running rule's piece ends at once, paused or not before.
u32* Adapter_RulePauseMe(u32* node) {
  SCR_RulePauseMe_C();
  SCR_tt_CallFrame_* f = pt_Frame();
  // The same test as in SCR_RulePauseMe_C: without a rule nothing was paused, and the script goes
  // on with the next node.
  return f != nullptr && f->i32_Rule >= 0 ? SCR_pu32_Code(SCR_kCodeEndRun) : node + 1;
}

// Runs the signal as a call made from `node` with the stock as argument.
// The stock's bytes stay reserved on the value stack while the call runs,
// also when the stock itself lies there.
u32* CallWithStock(SCR_tt_Signal_* signal, ViD_tt_Stock_* stock, u32* node, u32* mark) {
  // The order is fixed: mark the call, reserve the stock's bytes, push the reference to it, then
  // call. Any step that fails ends the run before the signal is called.
  if (SCR_b_MarkCall(mark) == 0) return SCR_pu32_Code(SCR_kCodeEnd);
  u32 reserve = sizeof(ViD_tt_Stock_);
  const u8* at = reinterpret_cast<const u8*>(stock);
  const u8* top = SCR_gpau8_GlobalStack_Val + SCR_gu32_NumGlobalStack_Val;
  // The operands are already popped, so a stock that was built on the value stack now lies above
  // the count with its bytes still intact. The upper bound therefore reaches one stock size past
  // the top.
  if (at >= SCR_gpau8_GlobalStack_Val && at < top + sizeof(ViD_tt_Stock_)) {
    const u32 end = static_cast<u32>(at - SCR_gpau8_GlobalStack_Val) + sizeof(ViD_tt_Stock_);
    // The reserve is stretched to the end of the stock. If signal and stock, 224 bytes together,
    // were built from offset 100, the count is back at 100, the stock ends at 324 and 224 bytes
    // are reserved. A stock ending at or below the count is already covered, and the plain stock
    // size stays.
    if (end > SCR_gu32_NumGlobalStack_Val) reserve = end - SCR_gu32_NumGlobalStack_Val;
  }
  // The reference goes on last, so the called code finds the stock as the top entry, above the
  // reserved bytes.
  if (SCR_PushValue(reserve) == nullptr || SCR_PushRef(stock) == 0) return SCR_pu32_Code(SCR_kCodeEnd);
  return SCR::CallSignal(signal, stock, node);
}

u32* Adapter_CallTrigger(u32* node) {
  auto* trigger = reinterpret_cast<SCR_tt_Trigger_*>(SCR_PopRef(sizeof(SCR_tt_Trigger_)));
  // A fault and a null entry are different cases: a fault ends the run, while a null trigger only
  // skips the call and goes on with the next node.
  if (SCR_gu32_StackFault != 0) return SCR_pu32_Code(SCR_kCodeEnd);
  if (trigger == nullptr) return node + 1;
  return CallWithStock(&trigger->st_Signal, &trigger->st_Stock, node, node);
}

u32* Adapter_CallSignal(u32* node) {
  // The stock was pushed last and so comes off first. Both operands are popped before any test, so
  // a null one still leaves the stacks balanced for the next node.
  auto* stock = reinterpret_cast<ViD_tt_Stock_*>(SCR_PopRef(sizeof(ViD_tt_Stock_)));
  auto* signal = reinterpret_cast<SCR_tt_Signal_*>(SCR_PopRef(sizeof(SCR_tt_Signal_)));
  if (SCR_gu32_StackFault != 0) return SCR_pu32_Code(SCR_kCodeEnd);
  if (signal == nullptr || stock == nullptr) return node + 1;
  // After the pops the signal may lie in the freed part of the value stack. The local copy keeps
  // it readable whatever CallWithStock pushes there.
  SCR_tt_Signal_ copy = *signal;
  return CallWithStock(&copy, stock, node, nullptr);
}

// clang-format off
const SCR_tt_NodeRow kLibRows[] = {
    //         id      owner receiver native                      result  arguments
    SCR_NATIVE(0x1bbc, 0,    None,    SCR_TrackChange_C,          None,   I32, Ref<SCR_tt_Function_>),
    SCR_NATIVE(0x1bbd, 0,    None,    SCR_TrackCurChange_C,       None,   Ref<SCR_tt_Function_>),
    SCR_NATIVE_CUSTOM(0x1bbe, 0, "SCR_TrackCurChangeNow_C", Adapter_TrackCurChangeNow, (SCR_tt_Effect{4, 1, 0, 0})),
    SCR_NATIVE(0x1bbf, 0,    None,    SCR_TrackStop_C,            None,   I32),
    SCR_NATIVE(0x1bc0, 0,    None,    SCR_TrackCurStop_C,         None),
    SCR_NATIVE(0x1bc1, 0,    None,    SCR_ObjMe_C,                Ref),
    SCR_NATIVE(0x1bc2, 0,    None,    SCR_MdfMe_C,                Ref),
    SCR_NATIVE(0x1bc5, 0,    None,    SCR_MainActorSet_C,         None,   I32, Ref<OBJ>),
    SCR_NATIVE(0x1bc6, 0,    None,    SCR_MainActorClear_C,       None,   I32),
    SCR_NATIVE(0x1bc7, 0,    None,    SCR_MainActorGet_C,         Ref,    I32),
    SCR_NATIVE(0x1bc8, 0,    MdfAny,  SCR_CBAdd_C,                I32,    I32, Signal),
    SCR_NATIVE(0x1bc9, 0,    MdfAny,  SCR_CBDel_C,                None,   I32),
    SCR_NATIVE(0x1bca, 0,    Mdf,     SCR_GlobalIntSet_C,         None,   I32, I32),
    SCR_NATIVE(0x1bcb, 0,    Mdf,     SCR_GlobalFloatSet_C,       None,   I32, F32),
    SCR_NATIVE(0x1bcc, 0,    Mdf,     SCR_GlobalVectorSet_C,      None,   I32, Vec),
    SCR_NATIVE(0x1bcd, 0,    Mdf,     SCR_GlobalIntGet_C,         I32,    I32),
    SCR_NATIVE(0x1bce, 0,    Mdf,     SCR_GlobalFloatGet_C,       F32,    I32),
    SCR_NATIVE(0x1bcf, 0,    Mdf,     SCR_GlobalVectorGet_C,      Vec,    I32),
    SCR_NATIVE(0x1bd0, 0,    None,    SCR_AddFilter_C,            None,   U32, U32, U32, U32, U32),
    SCR_NATIVE(0x1bd1, 0,    None,    SCR_ObjByKeyGet_C,          Ref,    U32),
    SCR_NATIVE(0x1bd2, 0,    None,    SCR_TrackCurIdxGet_C,       I32),
    SCR_NATIVE(0x1bd9, 0,    None,    SCR_GetObjFromTrigger_C,    Ref,    Trigger),
    SCR_NATIVE(0x1bda, 0,    Mdf,     SCR_RuleUnPause_C,          None,   TypeRule),
    SCR_NATIVE(0x1bdb, 0,    Mdf,     SCR_RulePause_C,            None,   TypeRule),
    SCR_NATIVE(0x1bdc, 0,    Mdf,     SCR_IsModel_C,              I32,    U32),
    SCR_NATIVE(0x1bdd, 0,    Mdf,     SCR_HasLib_C,               I32,    U32),
    SCR_NATIVE_CUSTOM(0x1bde, 0, "SCR_CallTrigger_C", Adapter_CallTrigger, (SCR_tt_Effect{224, 1, 0, 0})),
    SCR_NATIVE(0x1bdf, 0,    None,    SCR_IsValidTrigger_C,       I32,    Trigger),
    SCR_NATIVE(0x1be0, 0,    None,    SCR_TrackCurGet_C,          Ref),
    SCR_NATIVE_CUSTOM(0x1be1, 0, "SCR_RulePauseMe_C", Adapter_RulePauseMe, (SCR_tt_Effect{0, 0, 0, 0})),
    SCR_NATIVE(0x1be2, 0,    Mdf,     SCR_ReinitByFlag_C,         None),
    SCR_NATIVE(0x1be3, 0,    None,    SCR_TriggerSetSignal_C,     None,   Trigger, Signal),
    SCR_NATIVE(0x1be4, 0,    None,    SCR_TriggerSetStock_C,      None,   Trigger, Stock),
    SCR_NATIVE(0x1be5, 0,    None,    SCR_TriggerGetStock_C,      Stock,  Trigger),
    SCR_NATIVE(0x1be6, 0,    None,    SCR_CBCall_C,               None,   Mdf, I32, Stock),
    SCR_NATIVE_CUSTOM(0x1be7, 0, "SCR_CallSignal_C", Adapter_CallSignal, (SCR_tt_Effect{224, 2, 0, 0})),
    SCR_NATIVE(0x1be8, 0,    None,    SCR_ResetStock_C,           None,   Stock),
    SCR_NATIVE(0x1be9, 0,    None,    SCR_ArrayToString_C,        Ref,    Arr<i32>),
    SCR_NATIVE(0x1bea, 0,    Mdf,     SCR_ModelKeyGet_C,          U32),
    SCR_NATIVE(0x1beb, 0,    MdfAny,  SCR_CBGlobalAdd_C,          I32,    I32, I32, Signal),
    SCR_NATIVE(0x1bec, 0,    None,    SCR_TrackGet_C,             Ref,    I32),
    SCR_NATIVE(0x1bed, 0,    None,    SCR_CBGlobalDel_C,          None,   I32),
    SCR_NATIVE(0x1c02, 0,    None,    SCR_IsValidSignal_C,        I32,    Signal),
    SCR_NATIVE(0x1c03, 0,    None,    SCR_SignalInvalidSet_C,     None,   Signal),
    SCR_NATIVE(0x1c04, 0,    None,    SCR_CBGlobalCall_C,         None,   I32, Stock),
    SCR_NATIVE(0x1c1b, 0,    None,    SCR_IntToPortal_C,          U32,    U32),
    SCR_NATIVE(0x1c1c, 0,    None,    SCR_TrackTestTransition_C,  I32,    I32),
    SCR_NATIVE(0x1c1d, 0,    None,    SCR_IsUnivActive_C,         I32),
    SCR_NATIVE(0x1c1e, 0,    None,    SCR_CBTypeGet_C,            I32),
    SCR_NATIVE(0x1c1f, 0,    Mdf,     SCR_CBDllCall_C,            I32,    I32, Stock),
    SCR_NATIVE(0x219e, 0,    None,    SCR_unichar2string_C,       Ref,    Arr<i32>),
    SCR_NATIVE(0x21a2, 0,    None,    SCR_IntToString_C,          Ref,    Arr<i32>),
    SCR_NATIVE(0x21d0, 0,    None,    SCR_widechar2wstring_C,     Ref,    Arr<i32>),
    SCR_NATIVE(0x21d4, 0,    None,    SCR_IntToWString_C,         Ref,    Arr<i32>),
    SCR_NATIVE(0x222e, 0,    None,    SCR_ObjRefResolve_C,        Ref,    U32),
    SCR_NATIVE(0x222f, 0,    None,    SCR_MdfRefResolve_C,        Ref,    U32),
    SCR_NATIVE(0x2230, 0,    Obj,     OBJ_ObjRefGet_C,            U32),
    SCR_NATIVE(0x2231, 0,    Mdf,     SCR_MdfSetValuesFrom_C,     None,   Mdf),
    SCR_NATIVE(0x226d, 0,    None,    SCR_BypassNodesLimit_C,     None,   I32),
    SCR_NATIVE(0x2328, 0,    None,    SCR_ExitGame_C,             None),
    SCR_NATIVE(0x2329, 0,    None,    SCR_WindowHasFocus_C,       I32),
    SCR_NATIVE(0x232a, 0,    None,    SCR_Render2DShaderPassSet_C, None,  I32),
};
// clang-format on

}  // namespace

// The count is taken from the table itself, so a new row needs no other change here. The table is
// static, and the returned pointer stays valid for the whole run.
const SCR_tt_NodeRow* SCR_pst_LibRows(u32* count) {
  *count = static_cast<u32>(std::size(kLibRows));
  return kLibRows;
}
