// Keywords that steer execution: jumps and branches, the switch, short
// circuits, waits and yields, call marks and parameter binding, calls by name
// and by reference, returns, signals by name, and the receivers of natives.

#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "script/scr_kw.h"
#include "script/scr_modifier.h"
#include "script/scr_records.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

using namespace scrkw;

namespace {

// Tested by FindInList, which is run once for entries without this bit and once for entries with
// it.
constexpr u16 kProcLate = 0x80;  // procedures searched in the second pass

// Operand words are stored unsigned; the cast makes 0xFFFFFFFE a step of -2, so jumps can go
// backwards. Offsets count 32-bit words, not bytes.
i32 Offset(const u32* node, u32 word) { return static_cast<i32>(node[word]); }

bool b_PopInt(i32* v) { return Pop(v); }

// ---- The running unit's wait slots.

struct WaitSlot {
  // Both members point into the rule or track the unit runs as, so a keyword writing through them
  // changes that unit's own wait state.
  u32** ppu32_Resume;
  f32* pf32_Timer;
};

// A rule is tried before a track, and each index is range-checked before use. The pointers
// returned are never null, which lets the wait keywords write through them without a test.
WaitSlot UnitSlot() {
  static u32* s_DummyResume = nullptr;
  static f32 s_DummyTimer = 0.0f;
  const SCR_tt_CallFrame_& f = SCR_CurFrame();
  SCR* instance = f.po_Instance;
  if (instance != nullptr && f.i32_Rule >= 0 && static_cast<u32>(f.i32_Rule) < instance->mu32_RuleExecCount) {
    SCR_tt_RuleExec_& r = instance->mpt_RuleExecs[f.i32_Rule];
    return {&r.pu32_Resume, &r.f32_Wait};
  }
  if (instance != nullptr && f.i32_Track >= 0 && static_cast<u32>(f.i32_Track) < SCR_kTrackCount)
    return {&instance->mapu32_TrackResume[f.i32_Track], &instance->maf32_TrackWait[f.i32_Track]};
  // A unit with neither (outside an apply): the wait applies to nothing.
  s_DummyResume = nullptr;
  // The dummies are static so that the returned pointers stay valid, and are cleared on each use
  // so that one stray wait cannot be seen by the next.
  s_DummyTimer = 0.0f;
  return {&s_DummyResume, &s_DummyTimer};
}

// ---- Control flow.

u32* Jump(u32* node) { return node + 1 + Offset(node, 1); }

// The offset counts from the operand word, not from the node: 1 lands on node + 2, the same place
// as not jumping, and 5 lands on node + 6. The value is popped on both paths.
template <bool kWhenZero>
u32* JumpIf(u32* node) {
  i32 v;
  if (!b_PopInt(&v)) return Underflow();
  return ((v == 0) == kWhenZero) ? node + 1 + Offset(node, 1) : node + 2;
}

// Takes the same jump as JumpIf but reads the value in place, so the code on either path still
// finds it on the stack.
template <bool kWhenZero>
u32* JumpIfPeek(u32* node) {
  const u8* p = Entry(0);
  if (p == nullptr) return Underflow();
  return ((Get<i32>(p) == 0) == kWhenZero) ? node + 1 + Offset(node, 1) : node + 2;
}

// Short circuits: and (0xC5B) goes on with a non-zero value and leaves 0 when
// it jumps; or (0xC5C) goes on with 0 and leaves 1.
template <bool kAnd>
u32* ShortCircuit(u32* node) {
  // The popped value is gone when execution goes on, so the second operand supplies the result. On
  // a jump the result is pushed as a plain 0 or 1: an "or" that finds 7 leaves 1.
  i32 v;
  if (!b_PopInt(&v)) return Underflow();
  if ((v != 0) == kAnd) return node + 2;
  if (!Push<i32>(kAnd ? 0 : 1)) return End();
  return node + 1 + Offset(node, 1);
}

// Jumps in every case, leaving a 0 for the code at the target; only a failed push ends the run
// instead.
u32* FalseJump(u32* node) {
  if (!Push<i32>(0)) return End();
  return node + 1 + Offset(node, 1);
}

// The table starts at node + 2 as pairs of value and offset, and offsets count from there. Pair 0
// is the default, whose value word is not read. With n = 3, pair 2 has its value in node[6] and
// its offset in node[7], and the code after the table is at node + 8.
u32* Switch(u32* node) {
  i32 v;
  if (!b_PopInt(&v)) return Underflow();
  const u32 n = node[1] & SCR_kLengthMask;
  if (n == 0) return node + 2;
  // Searched from the last pair down, so of two pairs with the same value the later one wins.
  // Stopping at 1 keeps the default out of the comparison and the unsigned counter from wrapping.
  for (u32 pair = n - 1; pair >= 1; --pair)
    if (static_cast<i32>(node[2 + 2 * pair]) == v) return node + 2 + Offset(node, 3 + 2 * pair);
  // A default offset of 0 means there is no default, and execution goes on behind the table.
  const i32 fallback = Offset(node, 3);
  return fallback != 0 ? node + 2 + fallback : node + 2 + 2 * n;
}

// Unlike the jumps, the offset counts from the node itself, which is why its row uses JumpRole(0):
// an offset of 0 would resume at this same yield. The timer is left as it was.
u32* Yield(u32* node) {
  *UnitSlot().ppu32_Resume = node + Offset(node, 1);
  return SCR_pu32_Code(SCR_kCodeSuspend);
}

// Stores the time negated and does not suspend: popping 2.0 sets the slot to -2.0. A value below 0
// is what TimerTest takes as still running, so the script polls instead of waiting.
u32* TimerNegative(u32* node) {
  f32 t;
  if (!Pop(&t)) return Underflow();
  *UnitSlot().pf32_Timer = -t;
  return node + 1;
}

// Pushes 1 while the timer is below 0. Otherwise it pushes 0 and sets the timer to exactly 0,
// which drops what ran past the end.
u32* TimerTest(u32* node) {
  f32* timer = UnitSlot().pf32_Timer;
  i32 running = 0;
  if (*timer < 0.0f)
    running = 1;
  else
    *timer = 0.0f;
  return Push(running) ? node + 1 : End();
}

// Stores the time as popped, with the resume point behind this node so that the wait is not run
// again on resuming. Both slot members are set before the suspend code is returned, since the run
// stops there.
u32* Wait(u32* node) {
  f32 t;
  if (!Pop(&t)) return Underflow();
  const WaitSlot slot = UnitSlot();
  *slot.pf32_Timer = t;
  *slot.ppu32_Resume = node + 1;
  return SCR_pu32_Code(SCR_kCodeSuspend);
}

u32* Mark(u32* node) { return SCR_b_MarkCall(node) != 0 ? node + 1 : End(); }

u32* Drop(u32* node) {
  DropToBase();
  return node + 1;
}

// The local bytes [o, o + s) of the current frame, or null past the stack.
u8* LocalBytes(u32 offset, u32 size) {
  // Written with subtractions because offset + size could wrap around: 0xFFFFFFFC + 8 gives 4 and
  // would pass a plain comparison. The first test keeps the subtraction from going below zero. A
  // range ending exactly at the end of the stack is accepted.
  const u32 base = SCR_CurFrame().u32_LocalBase;
  if (base > SCR_kLocalStackBytes || offset > SCR_kLocalStackBytes - base ||
      size > SCR_kLocalStackBytes - base - offset)
    return nullptr;
  return SCR_gpau8_LocalStack + base + offset;
}

// Operand 1 is the size in bytes, operand 2 the place among the locals. The value is popped even
// when the destination is refused, and the refusal is the error reported when both fail.
u32* Bind(u32* node) {
  const u32 size = node[1];
  u8* to = LocalBytes(node[2], size);
  const u8* from = SCR_PopRef(size);
  if (to == nullptr) return SCR_pu32_RunFault("a parameter outside the local stack");
  if (from == nullptr) return Underflow();
  std::memmove(to, from, size);
  return node + 3;
}

// Pops a value of node[1] bytes but stores only its address, so the local takes 4 bytes whatever
// the size. The local refers to the popped stack bytes and is good only until those are
// overwritten.
u32* BindRef(u32* node) {
  u8* to = LocalBytes(node[2], 4);
  const u8* from = SCR_PopRef(node[1]);
  if (to == nullptr) return SCR_pu32_RunFault("a parameter outside the local stack");
  if (from == nullptr) return Underflow();
  Put(to, sys::ToU32(from));
  return node + 3;
}

// ---- Calls.

u32* AfterRecord(u32* record) { return record + 3 + (record[2] & SCR_kLengthMask); }

// The callee reads the record from word 1 on. The forms with keys therefore pass a pointer moved
// up by one or two words, so that the keys lie before the part that is read. Only this first form
// asks for no relink and trusts the entry already in the record.
u32* CallRecord(u32* node) { return SCR_CallByName(node, 0, 0, 0); }
u32* CallCached(u32* node) { return SCR_CallByName(node, 1, 0, 0); }
u32* CallModel(u32* node) { return SCR_CallByName(node + 1, 1, node[1], 0); }
u32* CallList(u32* node) { return SCR_CallByName(node + 2, 1, node[1], node[2]); }

// kWords is the length of the whole node: with 2, node[1] holds a model key; with 1 there is none
// and 0 is passed.
template <u32 kWords>
u32* CallReference(u32* node) {
  u32 word;
  if (!Pop(&word)) return Underflow();
  const u32 modelKey = kWords == 2 ? node[1] : 0;
  SCR_tt_Function_* f =
      SCR::pt_ResolveVirtualFunction(SCR_CurFrame().po_Instance, sys::FromU32<SCR_tt_Function_>(word), modelKey);
  if (f == nullptr) {
    // Nothing will run that could use up the mark set for this call, so it is removed here before
    // going on.
    SCR_UnwindMark();
    return node + kWords;
  }
  const u32 code = SCR_u32_CallFunction(f, nullptr);
  // Codes from SCR_kCodeEnd to SCR_kCodeTrackChanged stop the caller too. The test depends on the
  // order of these constants, so a code added between them would also stop it.
  if (code >= SCR_kCodeEnd && code <= SCR_kCodeTrackChanged) return SCR_pu32_Code(code);
  return node + kWords;
}

u32* Return(u32* node) {
  const u32 size = node[1];
  const u8* from = SCR_PopRef(size);
  if (from == nullptr) return Underflow();
  u8* to = SCR_PushResult(size);
  if (to == nullptr) return End();
  // The result space may overlap the bytes just popped, so the copy has to be a memmove.
  std::memmove(to, from, size);
  return SCR_pu32_Code(SCR_kCodeValue);
}

// The resolver can fail after filling some of the fields, and it returns 1 for a name found
// nowhere. Hence both tests, and a second clearing so that no half-filled signal is pushed.
u32* SignalByName(u32* node) {
  SCR_tt_Signal_ signal;
  std::memset(&signal, 0, sizeof signal);
  // An unresolved name pushes an unset signal (no procedure).
  if (SCR_b_ResolveCall(node, &signal, 0, 0) == 0 || node[1] == SCR_kUnresolved) std::memset(&signal, 0, sizeof signal);
  if (!Push(signal)) return End();
  return AfterRecord(node);
}

u32* Code2(u32*) { return SCR_pu32_Code(SCR_kCodeValue); }
u32* Code4(u32*) { return SCR_pu32_Code(SCR_kCodeEndRun); }
u32* Reserved(u32*) { return End(); }

// ---- Receivers.

void SetCurModifier(MDF* m) {
  // The reference word is cleared along with each change, so that it cannot go on describing the
  // modifier chosen before.
  SCR_gst_Context.po_CurModifier = m;
  SCR_gst_Context.u32_CurModifierRef = 0;
}

u32* ReceiverObject(u32* node) {
  u32 word;
  if (!Pop(&word)) return Underflow();
  SCR_gst_Context.po_CurObject = sys::FromU32<OBJ>(word);
  return node + 1;
}

u32* ReceiverModifier(u32* node) {
  // Tested first because the popped modifier is stored without a check.
  if (SCR_gu32_NumGlobalStack_Addr == 0) return Underflow();
  SetCurModifier(SCR_po_PopModifier());
  return node + 1;
}

u32* ReceiverUniverse(u32* node) {
  SetCurModifier(&SCR_go_Universe);
  return node + 1;
}

// Picks the script modifier of rank kRank on the popped object. A null object, or one without such
// a script, selects a null modifier and the run goes on. The result is also written into the node,
// so the code words must be writable.
template <u32 kRank>
u32* ReceiverScriptOf(u32* node) {
  u32 word;
  if (!Pop(&word)) return Underflow();
  const OBJ* object = sys::FromU32<OBJ>(word);
  MDF* m = object != nullptr ? object->po_ModifierFindByRank(SCR::kEngineType, kRank) : nullptr;
  node[1] = m != nullptr ? sys::ToU32(m) : 0u;
  SetCurModifier(m);
  return node + 2;
}

// The 4-byte value of local variable i.
bool b_LocalWord(u32 index, u32* out) {
  const u8* p = SCR_pu8_LocalValue(index);
  if (p == nullptr) return false;
  *out = Get<u32>(p);
  return true;
}

u32* ReceiverModifierLocal(u32* node) {
  u32 word;
  if (!b_LocalWord(node[1], &word)) return SCR_pu32_RunFault("no such local variable");
  SetCurModifier(SCR_po_ModifierFromWord(word));
  return node + 2;
}

u32* ReceiverObjectLocal(u32* node) {
  u32 word;
  if (!b_LocalWord(node[1], &word)) return SCR_pu32_RunFault("no such local variable");
  SCR_gst_Context.po_CurObject = sys::FromU32<OBJ>(word);
  return node + 2;
}

// The 4-byte member at offset o of the current (script) modifier, which is
// reset to the default first.
bool b_MemberWord(u32 offset, u32* out) {
  MDF* m = SCR_po_CurrentModifier();
  // The current modifier serves this one read and is dropped even when the read then fails.
  // ReceiverObjectMember leaves the default in force, while ReceiverModifierMember replaces it
  // right after.
  SetCurModifier(SCR_gst_Context.po_DefaultModifier);
  if (m == nullptr || m->mu16_Type != SCR::kEngineType) return false;
  const u8* block = static_cast<SCR*>(m)->mpu8_CurBlock;
  if (block == nullptr) return false;
  *out = Get<u32>(block + offset);
  return true;
}

// The node has two operand words and only the first is read here, so the step is 3.
u32* ReceiverModifierMember(u32* node) {
  u32 word;
  if (!b_MemberWord(node[1], &word)) return SCR_pu32_RunFault("a member of no script modifier");
  SetCurModifier(SCR_po_ModifierFromWord(word));
  return node + 3;
}

u32* ReceiverObjectMember(u32* node) {
  u32 word;
  if (!b_MemberWord(node[1], &word)) return SCR_pu32_RunFault("a member of no script modifier");
  SCR_gst_Context.po_CurObject = sys::FromU32<OBJ>(word);
  return node + 3;
}

// ---- Rows.

constexpr SCR_tt_Role JumpRole(u8 base) { return {1, R::Jump, base}; }
// Gives an id a row without operands whose handler ends the run.
constexpr SCR_tt_NodeRow ReservedRow(u32 id, const char* name) { return Row(id, name, Reserved, SCR_Fixed(0)); }

// clang-format off
const SCR_tt_NodeRow kRows[] = {
    ReservedRow(0x7D0, "reserved.7D0"), ReservedRow(0x7D1, "reserved.7D1"), ReservedRow(0x7D2, "reserved.7D2"),
    Row(0x7D3, "switch", Switch, SCR_Switch(), {4, 1, 0, 0}),
    ReservedRow(0x7D4, "reserved.7D4"), ReservedRow(0x7D5, "reserved.7D5"), ReservedRow(0x7D6, "reserved.7D6"),
    ReservedRow(0x7D7, "reserved.7D7"),
    ReservedRow(0x7FF, "reserved.7FF"), ReservedRow(0x800, "reserved.800"), ReservedRow(0x801, "reserved.801"),
    ReservedRow(0x802, "reserved.802"), ReservedRow(0x803, "reserved.803"), ReservedRow(0x804, "reserved.804"),
    ReservedRow(0x805, "reserved.805"), ReservedRow(0x806, "reserved.806"), ReservedRow(0x807, "reserved.807"),
    ReservedRow(0x808, "reserved.808"), ReservedRow(0x809, "reserved.809"), ReservedRow(0x80A, "reserved.80A"),
    ReservedRow(0x80B, "reserved.80B"),
    Row(0x80C, "recv.obj", ReceiverObject, SCR_Fixed(0), {4, 1, 0, 0}),
    Row(0x80D, "recv.mdf", ReceiverModifier, SCR_Fixed(0), {4, 1, 0, 0}),
    Row(0x80E, "recv.mdf2", ReceiverModifier, SCR_Fixed(0), {4, 1, 0, 0}),
    Row(0x80F, "recv.univ", ReceiverUniverse, SCR_Fixed(0)),
    Row(0x810, "recv.script", ReceiverScriptOf<0>, SCR_Fixed(1), {4, 1, 0, 0}, {1, R::Scratch, 0}),
    Row(0x811, "recv.scratch", ReceiverScriptOf<0>, SCR_Fixed(1), {4, 1, 0, 0}, {1, R::Scratch, 0}),
    ReservedRow(0x812, "reserved.812"),
    Row(0x816, "end.value", Code2, SCR_Fixed(0)),
    Row(0x817, "end.run", Code4, SCR_Fixed(0)),
    ReservedRow(0x818, "reserved.818"),
    Row(0x819, "yield", Yield, SCR_Fixed(1), {}, JumpRole(0)),
    Row(0x81A, "timer.neg", TimerNegative, SCR_Fixed(0), {4, 1, 0, 0}),
    Row(0x81B, "timer.test", TimerTest, SCR_Fixed(0), {0, 0, 4, 1}),
    Row(0x81C, "wait", Wait, SCR_Fixed(0), {4, 1, 0, 0}),
    Row(0x81F, "call.ref", CallReference<1>, SCR_Fixed(0), {4, 1, 0, 0}),
    Row(0x821, "bind", Bind, SCR_Fixed(2), {0, 1, 0, 0}, {1, R::Size, 0}, {2, R::Offset, SCR_kOffsetLocals}),
    Row(0x822, "call", CallRecord, SCR_Call(0)),
    Row(0x823, "mark", Mark, SCR_Fixed(0)),
    Row(0x824, "drop", Drop, SCR_Fixed(0)),
    Row(0x82C, "bind.ref", BindRef, SCR_Fixed(2), {0, 1, 0, 0}, {1, R::Size, 0}, {2, R::Offset, SCR_kOffsetLocals}),
    ReservedRow(0x82F, "reserved.82F"), ReservedRow(0x830, "reserved.830"),
    Row(0x831, "call.cached", CallCached, SCR_Call(0)),
    Row(0x832, "call.model", CallModel, SCR_Call(1), {}, {1, R::ModelKey, 0}),
    Row(0x834, "jz", JumpIf<true>, SCR_Fixed(1), {4, 1, 0, 0}, JumpRole(1)),
    Row(0x835, "jmp", Jump, SCR_Fixed(1), {}, JumpRole(1)),
    Row(0x836, "jz.peek", JumpIfPeek<true>, SCR_Fixed(1), {}, JumpRole(1)),
    Row(0x837, "jnz.peek", JumpIfPeek<false>, SCR_Fixed(1), {}, JumpRole(1)),
    Row(0x838, "false.jmp", FalseJump, SCR_Fixed(1), {0, 0, 4, 1}, JumpRole(1)),
    Row(0x839, "jnz", JumpIf<false>, SCR_Fixed(1), {4, 1, 0, 0}, JumpRole(1)),
    Row(0xAFD, "call.list", CallList, SCR_Call(2), {}, {1, R::ModelKey, 0}, {2, R::ListKey, 0}),
    ReservedRow(0xC2C, "reserved.C2C"), ReservedRow(0xC2D, "reserved.C2D"),
    Row(0xC2E, "signal.byname", SignalByName, SCR_Call(0), {0, 0, 84, 1}),
    Row(0xC30, "ret", Return, SCR_Fixed(1), {}, {1, R::Size, 0}),
    Row(0xC4E, "recv.mdf.local", ReceiverModifierLocal, SCR_Fixed(1), {}, {1, R::Local, 0}),
    Row(0xC4F, "recv.mdf.member", ReceiverModifierMember, SCR_Fixed(2), {}, {1, R::Offset, SCR_kOffsetMembers}),
    Row(0xC50, "recv.obj.local", ReceiverObjectLocal, SCR_Fixed(1), {}, {1, R::Local, 0}),
    Row(0xC51, "recv.obj.member", ReceiverObjectMember, SCR_Fixed(2), {}, {1, R::Offset, SCR_kOffsetMembers}),
    ReservedRow(0xC52, "reserved.C52"),
    Row(0xC53, "call.ref.model", CallReference<2>, SCR_Fixed(1), {4, 1, 0, 0}, {1, R::ModelKey, 0}),
    ReservedRow(0xC54, "reserved.C54"),
    Row(0xC58, "recv.script1", ReceiverScriptOf<1>, SCR_Fixed(1), {4, 1, 0, 0}, {1, R::Scratch, 0}),
    Row(0xC59, "recv.script2", ReceiverScriptOf<2>, SCR_Fixed(1), {4, 1, 0, 0}, {1, R::Scratch, 0}),
    Row(0xC5A, "recv.script3", ReceiverScriptOf<3>, SCR_Fixed(1), {4, 1, 0, 0}, {1, R::Scratch, 0}),
    Row(0xC5B, "and.sc", ShortCircuit<true>, SCR_Fixed(1), {}, JumpRole(1)),
    Row(0xC5C, "or.sc", ShortCircuit<false>, SCR_Fixed(1), {}, JumpRole(1)),
    ReservedRow(0xC5E, "reserved.C5E"), ReservedRow(0xC80, "reserved.C80"),
};
// clang-format on

// ---- Named calls.

SCR* ScriptOf(MDF* m) { return m != nullptr && m->mu16_Type == SCR::kEngineType ? static_cast<SCR*>(m) : nullptr; }

// The name must end within the record's own words. Without the memchr test, a one-word record
// holding "abcd" would match "abcdef", since strncmp stops after 4 bytes. A record of length 0
// matches nothing.
bool b_SameName(const u32* record, const char* name) {
  if (name == nullptr) return false;
  const u32 bytes = 4 * (record[2] & SCR_kLengthMask);
  const char* own = reinterpret_cast<const char*>(record + 3);
  return bytes != 0 && std::strncmp(own, name, bytes) == 0 && std::memchr(own, 0, bytes) != nullptr;
}

// The entry of the list whose name matches, in the pass of `late` procedures.
SCR_tt_Procedure_* FindInList(SCR_tt_ProcedureList_* list, const u32* record, bool late) {
  for (u32 k = 0; k < list->u16_Count; ++k) {
    SCR_tt_Procedure_& p = list->pt_Procs[k];
    // The scan stops at the first entry of the other kind, so a pass sees only the run of its own
    // kind at the head of the list.
    if (((p.u16_Flags & kProcLate) != 0) != late) break;
    if (b_SameName(record, p.pz_Name)) return &p;
  }
  return nullptr;
}

// Searches a model completely, both passes, before its parent, so a late procedure of a model wins
// over an early one of its parent. With a list key the early pass is left out and only lists with
// that key are searched.
SCR_tt_Procedure_* FindInModels(SCR_tt_Model_* model, const u32* record, u32 modelKey, u32 listKey) {
  for (SCR_tt_Model_* m = model; m != nullptr; m = m->pt_Parent) {
    if (modelKey != 0) {
      if (m->h_Key != modelKey) continue;
      // Cleared once the model is found, so that its parents are searched as well. For a chain A,
      // B, C with the key of B, A is skipped and B and C are searched.
      modelKey = 0;
    }
    if (listKey == 0)
      for (u32 l = 0; l < m->u32_ProcListCount; ++l)
        if (m->ppt_ProcLists[l] != nullptr)
          if (SCR_tt_Procedure_* p = FindInList(m->ppt_ProcLists[l], record, false)) return p;
    for (u32 l = 0; l < m->u32_ProcListCount; ++l) {
      SCR_tt_ProcedureList_* list = m->ppt_ProcLists[l];
      if (list == nullptr) continue;
      if (listKey != 0 && LOA_h_AddressSearchKey(list, nullptr) != listKey) continue;
      if (SCR_tt_Procedure_* p = FindInList(list, record, true)) return p;
    }
    // A list key confines the search to a single model; the parents are not tried.
    if (listKey != 0) break;
  }
  return nullptr;
}

// Takes no account of keys or of kProcLate. It is asked only after the models, so a model's
// procedure hides a library one of the same name.
SCR_tt_Procedure_* FindInLibrary(const u32* record) {
  for (u32 l = 0; l < SCR_gu32_NumGlobalLibrary; ++l) {
    SCR_tt_ProcedureList_* list = SCR_gapt_GlobalLibrary[l];
    if (list == nullptr) continue;
    for (u32 k = 0; k < list->u16_Count; ++k)
      if (b_SameName(record, list->pt_Procs[k].pz_Name)) return &list->pt_Procs[k];
  }
  return nullptr;
}

// The key of a modifier's owner and its rank among the owner's modifiers of
// its type; false when the owner's list does not hold it.
bool b_OwnerAndRank(MDF* m, u32* ownerKey, u32* rank) {
  // This flag decides which class mpo_Owner is cast to, here and in the lambda.
  const bool world = (m->mu32_Control & MDF_kControlWorldOwned) != 0;
  *ownerKey = 0;
  *rank = 0;
  u32 count = 0;
  auto at = [&](u32 i) -> MDF* {
    return world ? static_cast<WOR*>(m->mpo_Owner)->po_ModifierGetAt(i)
                 : static_cast<OBJ*>(m->mpo_Owner)->po_ModifierGetAt(i);
  };
  if (m->mpo_Owner == nullptr) return false;
  if (world) {
    *ownerKey = static_cast<WOR*>(m->mpo_Owner)->mh_Key;
    count = static_cast<WOR*>(m->mpo_Owner)->u32_ModifierGetCount();
  } else {
    *ownerKey = static_cast<OBJ*>(m->mpo_Owner)->mu32_Key;
    count = static_cast<OBJ*>(m->mpo_Owner)->u32_ModifierGetCount();
  }
  for (u32 i = 0; i < count; ++i) {
    MDF* other = at(i);
    if (other == m) return true;
    // Only earlier modifiers of the same type count: behind one of the same type, one of another
    // and one more of the same, m has rank 2. When m is not found, rank is left holding a count
    // that means nothing.
    if (other != nullptr && other->mu16_Type == m->mu16_Type) ++*rank;
  }
  return false;
}

}  // namespace

const SCR_tt_NodeRow* SCR_pst_ControlRows(u32* count) {
  *count = static_cast<u32>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

// Leaves in record[1] the procedure the name stands for, and fills the signal when one is given.
// The high half of record[2] holds the stamp of the model the entry was found for; another stamp
// discards the entry. A receiver that is no script has no model and can reach only the library.
u32 SCR_b_ResolveCall(u32* record, SCR_tt_Signal_* signal, u32 modelKey, u32 listKey) {
  MDF* m = SCR_po_CurrentModifier();
  SCR* script = ScriptOf(m);
  SCR_tt_Model_* model = script != nullptr ? script->mpt_Model : nullptr;
  if (m != nullptr) {
    const u32 stamp = SCR_u32_CallStamp(model);
    if ((record[2] >> 16) != stamp) {
      record[2] = (record[2] & SCR_kLengthMask) | stamp << 16;
      record[1] = SCR_kUnresolved;
    }
  } else {
    record[1] = SCR_kUnresolved;
  }
  if (record[1] == SCR_kUnresolved) {
    SCR_tt_Procedure_* found = FindInModels(model, record, modelKey, listKey);
    if (found == nullptr) found = FindInLibrary(record);
    if (found != nullptr) record[1] = sys::ToU32(found);
    // Names that were not found are added too, so a pair can hold the unresolved mark.
    if (model != nullptr) SCR_CallCacheAdd(model, record);
  }
  if (signal == nullptr || record[1] == SCR_kUnresolved) return 1;
  SCR_tt_Procedure_* entry = sys::FromU32<SCR_tt_Procedure_>(record[1]);
  signal->po_Modifier = m;
  signal->u32_Entry = record[1];
  signal->u32_ProcListKey = entry->pt_List != nullptr ? LOA_h_AddressSearchKey(entry->pt_List, nullptr) : 0;
  // The modifier, entry and list key are already set at this point, so a caller getting 0 must not
  // use the signal.
  if (m == nullptr || !b_OwnerAndRank(m, &signal->u32_ObjectKey, &signal->u32_Rank)) return 0;
  std::memset(signal->az_ProcName, 0, sizeof signal->az_ProcName);
  // The zero fill and the limit of size - 1 together keep the copied name terminated, even when it
  // is cut.
  if (entry->pz_Name != nullptr) std::strncpy(signal->az_ProcName, entry->pz_Name, sizeof signal->az_ProcName - 1);
  return 1;
}

// Settles the record's entry for the receiver, runs it between PushContext and PopContext, and
// goes on behind the record. The receiver is read before the context is pushed and kept in a local
// for the tests that follow.
u32* SCR_CallByName(u32* record, u32 relink, u32 modelKey, u32 listKey) {
  MDF* receiver = SCR_po_CurrentModifier();
  SCR_tt_MemoContext_ memo;
  SCR::PushContext(memo, receiver);
  SCR* script = ScriptOf(receiver);
  if (relink != 0 && script != nullptr) {
    // One record can run for several models, so its entry is replaced by the one this model has
    // cached. With the stamp already current, the resolver would keep a wrong entry, so the -1 of
    // a cache miss has to equal SCR_kUnresolved.
    record[2] = (record[2] & SCR_kLengthMask) | SCR_u32_CallStamp(script->mpt_Model) << 16;
    record[1] = static_cast<u32>(SCR_i32_CallCacheFind(script->mpt_Model, record));
  }
  // A record already resolved under the receiver's stamp is what the
  // resolution would leave as it is.
  if (receiver == nullptr || record[1] == SCR_kUnresolved ||
      (record[2] >> 16) != SCR_u32_CallStamp(script != nullptr ? script->mpt_Model : nullptr))
    static_cast<void>(SCR_b_ResolveCall(record, nullptr, modelKey, listKey));
  // A name found nowhere runs nothing.
  u32 code = 0;
  if (record[1] == SCR_kUnresolved)
    SCR_UnwindMark();
  else
    code = SCR_u32_CallFunction(nullptr, sys::FromU32<SCR_tt_Procedure_>(record[1]));
  SCR::PopContext(memo);
  // A stopping code ends this run only when the receiver is the context's default modifier. From a
  // call on another receiver it is dropped.
  if (receiver == memo.po_DefaultModifier && code >= SCR_kCodeEnd && code <= SCR_kCodeTrackChanged)
    return SCR_pu32_Code(code);
  return AfterRecord(record);
}

// ---- The call cache.

namespace {
// The key is the address of the record, not its name, so two calls of one name have separate
// pairs.
SCR_tt_CallCacheBucket_& BucketOf(SCR_tt_Model_* model, const u32* record) {
  return model->st_CallCache.ast_Buckets[sys::ToU32(record) % SCR_kCallCacheBuckets];
}
}  // namespace

void SCR_CallCacheAdd(SCR_tt_Model_* model, u32* record) {
  if (model == nullptr) return;
  SCR_tt_CallCacheBucket_& b = BucketOf(model, record);
  // One pair per record: a record looked up again replaces its entry.
  for (u32 i = 0; i < b.u32_Count; ++i)
    if (b.pt_Pairs[i].pu32_Record == record) {
      b.pt_Pairs[i].i32_Entry = static_cast<i32>(record[1]);
      return;
    }
  if (b.u32_Count == b.u32_Capacity) {
    // Grows by 32 pairs at a time, so the 33rd pair raises the capacity to 64. When memory runs
    // out the old pairs stay intact and the new one is just not cached.
    auto* grown = SCR_pt_New<SCR_tt_CallCachePair_>(b.u32_Capacity + 32);
    if (grown == nullptr) return;
    if (b.u32_Count != 0) std::memcpy(grown, b.pt_Pairs, sizeof *grown * b.u32_Count);
    SCR_Free(b.pt_Pairs);
    b.pt_Pairs = grown;
    b.u32_Capacity += 32;
  }
  b.pt_Pairs[b.u32_Count++] = {record, static_cast<i32>(record[1])};
}

// Gives -1 for a missing model as well as for a record without a pair.
i32 SCR_i32_CallCacheFind(SCR_tt_Model_* model, const u32* record) {
  if (model == nullptr) return -1;
  const SCR_tt_CallCacheBucket_& b = BucketOf(model, record);
  for (u32 i = 0; i < b.u32_Count; ++i)
    if (b.pt_Pairs[i].pu32_Record == record) return b.pt_Pairs[i].i32_Entry;
  return -1;
}

void SCR_CallCacheClear(SCR_tt_Model_* model) {
  if (model == nullptr) return;
  for (SCR_tt_CallCacheBucket_& b : model->st_CallCache.ast_Buckets) {
    SCR_Free(b.pt_Pairs);
    // Resets count and capacity along with the pointer, so the next add allocates anew instead of
    // writing to freed pairs. Entries already written into the records stay as they are.
    b = {};
  }
}
