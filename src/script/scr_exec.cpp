// Script execution: the execute loop, the per-frame apply of an instance
// (tracks, rules, rule groups), calls one frame deeper and the entries by
// which the engine runs signals and triggers.

#include "script/scr_exec.h"

#include <cstring>
#include <functional>
#include <vector>

#include "base/config/cfg_text.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_engine.h"
#include "math/math_numeric_utils.h"
#include "script/scr2cpp.h"
#include "script/scr_iadll.h"
#include "script/scr_kw.h"
#include "script/scr_modifier.h"
#include "script/scr_module.h"
#include "script/scr_records.h"
#include "world/obj_object.h"
#include "world/wor_sectors.h"

SCR_tdpfn_Handler* SCR_gapfn_Handlers = nullptr;
u32 SCR_gu32_HandlerCount = 0;

namespace {

std::vector<SCR_tdpfn_Handler>& HandlerTable() {
  static std::vector<SCR_tdpfn_Handler> table;
  return table;
}

constexpr i32 kNone = -1;

// Bits of the report-once set of run faults.
std::vector<const char*>& ReportedFaults() {
  static std::vector<const char*> reported;
  return reported;
}

u32 LocalSizeOf(const SCR_tt_CallFrame_& f) {
  if (f.pt_Function != nullptr) return f.pt_Function->u16_LocalSize;
  if (f.pt_Rule != nullptr) return f.pt_Rule->u16_VarSize;
  if (f.pt_Proc != nullptr) return f.pt_Proc->u16_LocalSize;
  return 0;
}

// The timer step of a track: a positive timer counts down to 0, a negative
// one up to 0; the run is allowed when the timer is then not above 0.
bool b_StepTimer(f32* timer) {
  const f32 dt = TIM_gf_DT;
  if (*timer > 0.0f) {
    *timer -= dt;
    if (*timer < 0.0f) *timer = 0.0f;
  } else if (*timer < 0.0f) {
    *timer += dt;
    if (*timer > 0.0f) *timer = 0.0f;
  }
  return !(*timer > 0.0f);
}

void SetFrame0Unit(i32 track, i32 rule) {
  SCR_tt_CallFrame_& f = SCR_gst_Context.ast_Frames[0];
  f.i32_Track = track;
  f.i32_Rule = rule;
  f.u32_Nesting = 0;
  f.u32_BaseVal = f.u32_BaseAddr = 0;
  SCR_gu32_NumLocalStack = 0;
  SCR_ResetOperands();
}

bool b_HasStream(const u32* stream) { return stream != nullptr && stream[0] != 0; }

// The current frame names a compiled piece: no locals, no stream.
void SetCompiledFrame(SCR_tt_Function_* function, SCR_tt_Rule_* rule, u32 kind) {
  SCR_tt_CallFrame_& f = SCR_CurFrame();
  f.pt_Function = function;
  f.pt_Proc = nullptr;
  f.pt_Rule = rule;
  f.u32_Kind = kind;
  f.pt_Locals = nullptr;
  f.u32_LocalSize = 0;
}

// The compiled state of the instance frame 0 runs.
void* p_FrameState() {
  const SCR* instance = SCR_gst_Context.ast_Frames[0].po_Instance;
  return instance != nullptr ? instance->mp_CompiledState : nullptr;
}

// A rule's compiled entry for one of its streams, null when it has none or
// compiled mode is off.
SCR2CPP_tdpfn_Rule pfn_RuleEntry(const SCR_tt_Rule_* rule, u32 which) {
  if (SCR2CPP_b_IsActive() == 0) return nullptr;
  return reinterpret_cast<SCR2CPP_tdpfn_Rule>(rule->ap_CompiledEntries[which]);
}

// One step of a track's function from resume: its compiled entry (with the
// instance's compiled state and 1) when it has one, else its stream; the
// control code.
u32 RunTrackStep(SCR_tt_Function_* function, u32* resume) {
  SCR_SetDepth(0);
  if (function->p_CompiledEntry != nullptr && SCR2CPP_b_IsActive() != 0) {
    SetCompiledFrame(function, nullptr, SCR_kCallFunction);
    return static_cast<u32>(reinterpret_cast<SCR2CPP_tdpfn_Track>(function->p_CompiledEntry)(p_FrameState(), 1));
  }
  return SCR_u32_ResultCode(SCR_pu32_RunFrame(resume, function, nullptr, nullptr, SCR_kCallFunction));
}

// A track's turn in the apply: the timer is stepped; a timer that still
// holds the track leaves it suspended where it waits (its resume node is
// kept), else the function runs from resume. The control code.
u32 TrackTurn(SCR_tt_Function_* function, u32* resume, f32* timer) {
  if (!b_StepTimer(timer)) return SCR_kCodeSuspend;
  return RunTrackStep(function, resume);
}

// Runs a rule condition in frame 0 and pops its value: 0 when it gave none.
u32 RuleCondition(SCR_tt_Rule_* rule, u32 which, i32 index) {
  SetFrame0Unit(kNone, index);
  if (SCR2CPP_tdpfn_Rule entry = pfn_RuleEntry(rule, which)) {
    SetCompiledFrame(nullptr, rule, which == SCR_kStreamStart ? SCR_kCallRuleStart : SCR_kCallRuleStop);
    return entry(p_FrameState()) != 0 ? 1u : 0u;
  }
  const u32 kind = which == SCR_kStreamStart ? SCR_kCallRuleStart : SCR_kCallRuleStop;
  const u32 code = SCR_u32_ResultCode(SCR_pu32_RunFrame(rule->apu32_Streams[which], nullptr, nullptr, rule, kind));
  if (code != SCR_kCodeValue) return 0;
  const u8* value = SCR_PopRef(4);
  if (value == nullptr) return 0;
  u32 v;
  std::memcpy(&v, value, 4);
  return v;
}

}  // namespace

// ---- Frames and calls, inline in the execute loop's call node.

namespace {

// The set-up of SCR_pu32_RunFrame before its run: the current frame's code
// owner and kind, its locals reserved and zeroed at the frame's local base.
// Null, or the fault's control code when the locals do not fit.
[[gnu::always_inline]] inline u32* SetUpFrame(SCR_tt_CallFrame_& f, SCR_tt_Function_* function,
                                              SCR_tt_Procedure_* proc, SCR_tt_Rule_* rule, u32 kind) {
  f.pt_Function = function;
  f.pt_Proc = proc;
  f.pt_Rule = rule;
  f.u32_Kind = kind;
  // The owner's locals, from the arguments (not read back from the frame).
  const u32 size = function != nullptr ? function->u16_LocalSize
                   : rule != nullptr   ? rule->u16_VarSize
                   : proc != nullptr   ? proc->u16_LocalSize
                                       : 0u;
  f.pt_Locals = function != nullptr ? function->pt_Locals
                : rule != nullptr   ? rule->pt_Vars
                : proc != nullptr   ? proc->pt_Locals
                                    : nullptr;
  f.u32_LocalSize = size;
  f.pu8_Locals = SCR_gpau8_LocalStack + f.u32_LocalBase;
  if (f.u32_LocalBase > SCR_kLocalStackBytes || size > SCR_kLocalStackBytes - f.u32_LocalBase) [[unlikely]] {
    f.pt_Locals = nullptr;
    f.u32_LocalSize = 0;
    return SCR_pu32_RunFault("local stack overflow");
  }
  // Small locals are cleared by a fixed 16-byte store (the bytes past them
  // lie above every running frame's locals): no call of memset on each
  // script call (Fib ran about 10% faster on the script benchmark).
  if (size != 0 && size <= 16 && f.u32_LocalBase <= SCR_kLocalStackBytes - 16)
    std::memset(f.pu8_Locals, 0, 16);
  else if (size != 0)
    std::memset(f.pu8_Locals, 0, size);
  if (SCR_gu32_NumLocalStack < f.u32_LocalBase + size) SCR_gu32_NumLocalStack = f.u32_LocalBase + size;
  return nullptr;
}

// SCR_pu8_LocalValue on frame f (the loop's current frame, kept in a
// local). Written out here rather than shared with the header's form: built
// from that form, the execute loop came out laid out differently and 3 to 8%
// slower on the script benchmark.
[[gnu::always_inline]] inline u8* LocalValueIn(const SCR_tt_CallFrame_& f, u32 index) {
  const SCR_tt_Var_* locals = f.pt_Locals;
  if (locals == nullptr || index >= locals->u32_Count) return nullptr;
  const SCR_tt_VarInfo_& info = locals->pt_Infos[index];
  const u32 offset = info.u32_Offset - SCR_u32_BaseOf(*locals);
  const u32 size = (info.u16_Flags & (SCR_kVarLocalRef | SCR_kVarLocalArrayPtr)) != 0 ? 4u : info.u32_Size;
  if (offset > f.u32_LocalSize || size > f.u32_LocalSize - offset) return nullptr;
  u8* slot = f.pu8_Locals + offset;
  if ((info.u16_Flags & SCR_kVarLocalRef) == 0) [[likely]]
    return slot;
  sys::Ptr32<u8> ref;
  std::memcpy(&ref, slot, 4);
  return ref.get();
}

// SCR_pu32_RunFrame.
[[gnu::always_inline]] inline u32* RunInFrame(u32* resume, SCR_tt_Function_* function, SCR_tt_Procedure_* proc,
                                              SCR_tt_Rule_* rule, u32 kind) {
  if (u32* fault = SetUpFrame(SCR_CurFrame(), function, proc, rule, kind)) return fault;
  if (resume == nullptr) return SCR_pu32_Code(0);
  SCR_ClearStackFault();
  return SCR_pu32_Execute(resume);
}

// SCR_UnwindMark on frame n, one level below the current one.
[[gnu::always_inline]] inline void UnwindMarkOf(SCR_tt_CallFrame_& n) {
  if (n.u32_Nesting == 0) return;
  --n.u32_Nesting;
  if (n.u32_Nesting != 0) {
    n.u32_BaseVal = n.au32_SavedVal[n.u32_Nesting];
    n.u32_BaseAddr = n.au32_SavedAddr[n.u32_Nesting];
  }
}
[[gnu::always_inline]] inline void UnwindMarkIn(SCR_tt_ExecContext_& c) {
  if (c.u32_Depth + 1 < SCR_kFrameCount) UnwindMarkOf(c.ast_Frames[c.u32_Depth + 1]);
}

// The first half of SCR_u32_CallFunction once its checks hold (something to
// run, a frame left): the frame one level deeper takes the caller's unit and
// instance, its local base and, for a procedure, its list's block; it becomes
// the current frame. p is the current frame, n the next one. The stream to
// run.
[[gnu::always_inline]] inline u32* EnterDeeper(SCR_tt_ExecContext_& c, const SCR_tt_CallFrame_& p,
                                               SCR_tt_CallFrame_& n, SCR_tt_Function_* function,
                                               SCR_tt_Procedure_* proc) {
  n.i32_Track = p.i32_Track;
  n.i32_Rule = p.i32_Rule;
  n.po_Instance = p.po_Instance;
  n.u32_LocalBase = p.u32_LocalBase + LocalSizeOf(p);
  n.ppu8_BlockRef = nullptr;
  n.u32_BlockIndex = 0;
  u32* stream = nullptr;
  if (function != nullptr) {
    stream = function->pu32_Stream;
  } else {
    stream = proc->pu32_Stream;
    SCR_tt_ProcedureList_* list = proc->pt_List;
    if (list != nullptr && list->ppu8_LibCurrent != nullptr) {
      n.ppu8_BlockRef = list->ppu8_LibCurrent;
    } else if (list != nullptr && n.po_Instance != nullptr) {
      const SCR* instance = n.po_Instance;
      const u32 index = list == instance->mpt_LastProcList ? instance->mu32_LastProcListIndex
                                                           : instance->u32_ProcListIndex(list);
      if (index != 0xFFFFFFFF && index < instance->mu32_ProcBlockCount) {
        n.ppu8_BlockRef = instance->mppu8_ProcCurBlocks;
        n.u32_BlockIndex = index;
      }
    }
  }
  ++c.u32_Depth;
  c.pt_CurFrame = &n;
  return stream;
}

// The second half: from frame n back to the caller's frame, the call mark
// taken back.
[[gnu::always_inline]] inline void LeaveDeeper(SCR_tt_ExecContext_& c, SCR_tt_CallFrame_& n) {
  --c.u32_Depth;
  c.pt_CurFrame = &n - 1;
  UnwindMarkOf(n);
}

// A call the execute loop entered returns (the current frame is the called
// one): the frame is left and the caller's receivers and instance come back.
// The frame left.
[[gnu::always_inline]] inline const SCR_tt_CallFrame_* ReturnToCaller(SCR_tt_ExecContext_& c) {
  SCR_tt_CallFrame_* const called = c.pt_CurFrame;
  LeaveDeeper(c, *called);
  // SCR_SetDefaultReceivers written out: a call there made the execute loop
  // keep its counts on the stack around it (Fib ran about 6% faster, Calls
  // 4%, on the script benchmark).
  c.po_DefaultObject = c.po_CurObject = called->po_ReturnObject;
  c.po_DefaultModifier = c.po_CurModifier = called->po_ReturnModifier;
  c.u32_CurModifierRef = 0;
  c.pt_CurFrame->po_Instance = called->po_ReturnInstance;
  return called;
}

// SCR_u32_CallFunction once its checks hold.
[[gnu::always_inline]] inline u32 CallDeeper(SCR_tt_ExecContext_& c, SCR_tt_Function_* function,
                                             SCR_tt_Procedure_* proc) {
  SCR_tt_CallFrame_& n = c.ast_Frames[c.u32_Depth + 1];
  u32* const stream = EnterDeeper(c, c.ast_Frames[c.u32_Depth], n, function, proc);
  const u32 result =
      SCR_u32_ResultCode(RunInFrame(stream, function, function != nullptr ? nullptr : proc, nullptr, SCR_kCallFunction));
  LeaveDeeper(c, n);
  return result;
}

// SCR_u32_CallStamp.
inline u32 CallStampOf(const SCR_tt_Model_* model) {
  const u32 modelStamp = model != nullptr ? (sys::ToU32(model) >> 4) & 0xFF : 0u;
  return SCR::mu8_ProcLink | modelStamp << 8;
}

}  // namespace

// ---- The dispatch table by rank.

namespace {

// The nodes the execute loop runs inline. Each is served inline only where
// its rank still holds the language's own handler for its key (a key
// replaced by a later registration runs its new handler); every other rank
// runs its handler.
enum InlineKind : u8 {
  kRunHandler,
  kStreamEnd,
  kConstant,
  kLocal,
  kAddI,
  kSubI,
  kMulI,
  kEqI,
  kNeI,
  kLtI,
  kLeI,
  kGtI,
  kGeI,
  kAddF,
  kSubF,
  kMulF,
  kAddIK,
  kSubIK,
  kMulIK,
  kAddFK,
  kSubFK,
  kMulFK,
  kAddSetI,
  kSet,
  kSetK,
  kIncLocal,
  kDecLocal,
  kJz,
  kJnz,
  kJmp,
  kDrop,
  kBind,
  kMark,
  kReturn,
  kCall,
  kMemberAt,
  kAbsent,  // no rank of the table
  kInlineKinds
};

// The ranks the execute loop's tables cover: fixed, so that a dispatch
// bounds the rank against a constant and reads its label from a table at a
// fixed place, with no register held for either (a rank beyond them runs
// its handler).
constexpr u32 kTableRanks = 4096;

struct InlineNode {
  u32 u32_Id;
  InlineKind e_Kind;
};
constexpr InlineNode kInlineNodes[] = {
    {0x14, kConstant},  {0xBBA, kLocal},    {0xA29, kAddI},     {0xA28, kSubI},  {0xA2A, kMulI},
    {0xA46, kEqI},      {0xA47, kNeI},      {0xA4B, kLtI},      {0xA4A, kLeI},   {0xA49, kGtI},
    {0xA48, kGeI},      {0xA8D, kAddF},     {0xA8C, kSubF},     {0xA8E, kMulF},  {0xC35, kAddIK},
    {0xC34, kSubIK},    {0xC36, kMulIK},    {0xC3E, kAddFK},    {0xC3D, kSubFK}, {0xC3F, kMulFK},
    {0xA2E, kAddSetI},  {0xC65, kSet},      {0x9F6, kSet},      {0xC33, kSetK},  {0xC4C, kIncLocal},
    {0xC4D, kDecLocal}, {0x834, kJz},       {0x839, kJnz},      {0x835, kJmp},   {0x824, kDrop},
    {0x821, kBind},     {0x823, kMark},     {0xC30, kReturn},
    {0x822, kCall},     {0xC1F, kMemberAt},
};

// The language's own handler of a key, null when none of its tables has it.
SCR_tdpfn_Handler pfn_LanguageHandler(u32 key) {
  for (const SCR_tt_NodeRow* (*table)(u32*) :
       {SCR_pst_BaseRows, SCR_pst_ControlRows, SCR_pst_OperatorRows, SCR_pst_DataRows}) {
    u32 count = 0;
    const SCR_tt_NodeRow* rows = table(&count);
    for (u32 i = 0; i < count; ++i)
      if (rows[i].u32_Key == key) return rows[i].pfn_Handler;
  }
  return nullptr;
}

// The inline kind of each rank, rebuilt with the handler table (kAbsent
// past its end); the generation counts the rebuilds.
u8 gau8_Kinds[kTableRanks];
u32 gu32_KindsGeneration = 0;

// The inline kind of rank r (kRunHandler past the tables).
[[gnu::always_inline]] inline u8 u8_KindOf(u32 r) { return r < kTableRanks ? gau8_Kinds[r] : u8{kRunHandler}; }

// Copies an operand that may overlap its destination; the common 4-byte
// operand without a call of memmove. (With the call marks inline, the
// control-code test inline and the procedure-list cache, Fib went from 0.28
// to 0.35 of Lua's speed on the script benchmark; measured together.)
inline void CopyOperand(u8* to, const u8* from, u32 size) {
  if (size == 4) {
    u32 v;
    std::memcpy(&v, from, 4);
    std::memcpy(to, &v, 4);
  } else {
    std::memmove(to, from, size);
  }
}


// The slot of local `index` of frame f when it is a plain variable (neither
// a reference nor an array pointer) lying inside the frame's locals, with
// its size; null otherwise. The checks of the inline `local` node.
[[gnu::always_inline]] inline u8* PlainLocalSlot(const SCR_tt_CallFrame_& f, u32 index, u32* size) {
  const SCR_tt_Var_* locals = f.pt_Locals;
  if (locals == nullptr || index >= locals->u32_Count) return nullptr;
  const SCR_tt_VarInfo_& info = locals->pt_Infos[index];
  if ((info.u16_Flags & (SCR_kVarLocalRef | SCR_kVarLocalArrayPtr)) != 0) return nullptr;
  const u32 offset = info.u32_Offset - SCR_u32_BaseOf(*locals);
  *size = info.u32_Size;
  if (offset > f.u32_LocalSize || info.u32_Size > f.u32_LocalSize - offset) return nullptr;
  return f.pu8_Locals + offset;
}

// The operator node of inline kind `kind` applied to two 4-byte operands
// (their bits), as its handler computes it: false when the kind is no
// binary operator served inline.
[[gnu::always_inline]] inline bool b_FoldBinary(u8 kind, u32 a, u32 b, u32* out) {
  const auto f = [](u32 v) {
    f32 x;
    std::memcpy(&x, &v, 4);
    return x;
  };
  const auto bits = [](f32 x) {
    u32 v;
    std::memcpy(&v, &x, 4);
    return v;
  };
  const i32 ia = static_cast<i32>(a);
  const i32 ib = static_cast<i32>(b);
  switch (kind) {
    case kAddI: *out = a + b; return true;
    case kSubI: *out = a - b; return true;
    case kMulI: *out = a * b; return true;
    case kEqI: *out = ia == ib ? 1u : 0u; return true;
    case kNeI: *out = ia != ib ? 1u : 0u; return true;
    case kLtI: *out = ia < ib ? 1u : 0u; return true;
    case kLeI: *out = ia <= ib ? 1u : 0u; return true;
    case kGtI: *out = ia > ib ? 1u : 0u; return true;
    case kGeI: *out = ia >= ib ? 1u : 0u; return true;
    case kAddF: *out = bits(f(a) + f(b)); return true;
    case kSubF: *out = bits(f(a) - f(b)); return true;
    case kMulF: *out = bits(f(a) * f(b)); return true;
    default: return false;
  }
}

inline bool b_IsConstantOp(u8 kind) { return kind >= kAddIK && kind <= kMulFK; }

// The operator node of inline kind `kind` with its inline constant k applied
// to a 4-byte operand (its bits): false when the kind is no operator with a
// constant served inline.
[[gnu::always_inline]] inline bool b_FoldConstant(u8 kind, u32 v, u32 k, u32* out) {
  switch (kind) {
    case kAddIK: return b_FoldBinary(kAddI, v, k, out);
    case kSubIK: return b_FoldBinary(kSubI, v, k, out);
    case kMulIK: return b_FoldBinary(kMulI, v, k, out);
    case kAddFK: return b_FoldBinary(kAddF, v, k, out);
    case kSubFK: return b_FoldBinary(kSubF, v, k, out);
    case kMulFK: return b_FoldBinary(kMulF, v, k, out);
    default: return false;
  }
}

}  // namespace

void SCR_RefreshHandlers() {
  std::vector<SCR_tdpfn_Handler>& table = HandlerTable();
  const u32 count = SCR_u32_GetRankCount();
  table.resize(count);
  for (u32 i = 0; i < count; ++i) table[i] = SCR_pfn_HandlerAt(i);
  u8* const kinds = gau8_Kinds;
  for (u32 i = 0; i < kTableRanks; ++i) kinds[i] = i < count ? kRunHandler : kAbsent;
  if (count != 0) kinds[0] = kStreamEnd;
  for (const InlineNode& n : kInlineNodes) {
    const u32 key = SCR_u32_Key(n.u32_Id, 0);
    const u32 rank = SCR_u32_GetRankID(key);
    if (rank == 0 || rank >= count || rank >= kTableRanks) continue;
    const SCR_tdpfn_Handler own = pfn_LanguageHandler(key);
    if (own != nullptr && table[rank] == own) kinds[rank] = n.e_Kind;
  }
  ++gu32_KindsGeneration;
  SCR_gapfn_Handlers = table.data();
  SCR_gu32_HandlerCount = count;
}

u32* SCR_pu32_RunFault(const char* what) {
  std::vector<const char*>& reported = ReportedFaults();
  bool seen = false;
  for (const char* r : reported) seen = seen || r == what;
  if (!seen) {
    reported.push_back(what);
    CFG_Report("[SCR]ERR0004: Script run ended: %s\n", what);
  }
  return SCR_pu32_Code(SCR_kCodeEnd);
}

// The execute loop. Common nodes run inline, the others through their
// handler. The stack counts, the stack bases and the current frame are kept in
// locals while inline nodes run (written back before a handler runs, read
// again after it), and each node goes straight to its next one by computed
// goto (the inline kind of its rank), without a return through the loop.
//
// An inline node runs only when the conditions its handler checks all hold,
// and checks them before it changes anything; otherwise it runs its handler,
// which raises the same fault with the same stack state as it always does.
// GCC merges the loop's many dispatches into a few shared ones (cross-jumping
// and global common subexpressions), each a poorly predicted jump with
// register moves around it; kept apart, every program of the script
// benchmark ran 8 to 12% faster.
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("no-crossjumping", "no-gcse")]]
#endif
u32* SCR_pu32_Execute(u32* p) {
  using scrkw::Get;
  using scrkw::Put;
  static void* const kLabels[kInlineKinds] = {
      &&run_handler, &&stream_end, &&constant, &&local,  &&add_i,  &&sub_i,  &&mul_i,     &&eq_i,      &&ne_i,
      &&lt_i,        &&le_i,       &&gt_i,     &&ge_i,   &&add_f,  &&sub_f,  &&mul_f,     &&add_ik,    &&sub_ik,
      &&mul_ik,      &&add_fk,     &&sub_fk,   &&mul_fk, &&addset_i, &&set,  &&set_k,     &&inc_local, &&dec_local,
      &&jz,          &&jnz,        &&jmp,      &&drop,   &&bind,   &&mark,   &&ret,       &&call,
      &&member_at,   &&out_of_table};
  // The label of each rank, rebuilt from the inline kinds when they change:
  // one load per dispatch instead of two, and a dispatch short enough for
  // the compiler to copy into every node (on the script benchmark IntLoop
  // went from 0.51 to about 0.75 of Lua's speed and FloatArith from 0.57 to
  // about 0.73 against the kind read first).
  // The table has a fixed size and place, so that no register holds its
  // address or its length (with both in registers the loop spilled its
  // stack counts around calls; Fib ran about 8% slower).
  static void* s_Targets[kTableRanks];
  static u32 s_TargetsGeneration = 0xFFFFFFFF;
  if (SCR_u32_ControlCodeOf(p) != 0xFFFFFFFF) return p;

  u32 rank = 0;
  sys::Ptr32<u8>* addr = nullptr;
  u8* val = nullptr;
  u32 na = 0;
  u32 nv = 0;
  SCR_tt_CallFrame_* frame = nullptr;
  // The calls this loop entered that have not returned, and the code that
  // ends them all.
  u32 calls = 0;
  u32 result = 0;

#define ZEM_SCR_LOAD()                              \
  do {                                              \
    if (s_TargetsGeneration != gu32_KindsGeneration) { \
      for (u32 i = 0; i < kTableRanks; ++i) s_Targets[i] = kLabels[gau8_Kinds[i]]; \
      s_TargetsGeneration = gu32_KindsGeneration;   \
    }                                               \
    addr = SCR_gpapu8_GlobalStack_Addr;             \
    val = SCR_gpau8_GlobalStack_Val;                \
    na = SCR_gu32_NumGlobalStack_Addr;              \
    nv = SCR_gu32_NumGlobalStack_Val;               \
    frame = SCR_gst_Context.pt_CurFrame;            \
  } while (false)
#define ZEM_SCR_STORE()                \
  do {                                 \
    SCR_gu32_NumGlobalStack_Addr = na; \
    SCR_gu32_NumGlobalStack_Val = nv;  \
  } while (false)
#define ZEM_SCR_NEXT(advance)                              \
  do {                                                     \
    p += (advance);                                        \
    rank = *p;                                             \
    if (rank >= kTableRanks) [[unlikely]]                  \
      goto out_of_table;                                   \
    goto* s_Targets[rank];                                 \
  } while (false)
// The node `advance` words on, taken at once when it is an unconditional
// jump: a loop's step (inc.local, dec.local) and its jump back run as one
// step. On the script benchmark IntLoop ran 7 to 9% faster, FloatArith 5 to
// 6%, ArrayFillSum 4 to 8%, Calls 3 to 8% (three sets of 9 runs side by
// side, medians, one core).
#define ZEM_SCR_JUMP_AFTER(advance)                                      \
  do {                                                                   \
    const u32 next = p[(advance)];                                       \
    if (u8_KindOf(next) == kJmp) [[likely]]                              \
      ZEM_SCR_NEXT((advance) + 1 + static_cast<i32>(p[(advance) + 1])); \
    ZEM_SCR_NEXT(advance);                                               \
  } while (false)
// The entry `depth` below the top, null like Entry() when there is none.
#define ZEM_SCR_ENTRY(depth) ((depth) < na ? addr[na - 1 - (depth)].get() : nullptr)
#define ZEM_SCR_DROP_TO_BASE() \
  do {                         \
    nv = frame->u32_BaseVal;   \
    na = frame->u32_BaseAddr;  \
  } while (false)
// Binary operator on two 4-byte operands (Binary<> with Replace<>).
#define ZEM_SCR_BINARY(L, Res, expr)                     \
  do {                                                   \
    if (na < 2 || nv < 8) goto run_handler;              \
    const u8* rp = addr[na - 1].get();                   \
    const u8* lp = addr[na - 2].get();                   \
    if (rp == nullptr || lp == nullptr) goto run_handler; \
    const L a = Get<L>(lp);                              \
    const L b = Get<L>(rp);                              \
    const Res r = (expr);                                \
    nv -= 4;                                             \
    u8* out = val + nv - 4;                              \
    SCR_SetEntry(addr[na - 2], out);                     \
    --na;                                                \
    Put(out, r);                                         \
    ZEM_SCR_NEXT(1);                                     \
  } while (false)
// Operator with the inline constant of word 1 (WithConstant<>).
#define ZEM_SCR_WITH_K(T, expr)                     \
  do {                                              \
    if (na < 1 || nv < 4) goto run_handler;         \
    const u8* vp = addr[na - 1].get();              \
    if (vp == nullptr) goto run_handler;            \
    const T a = Get<T>(vp);                         \
    const T b = Get<T>(reinterpret_cast<const u8*>(p + 1)); \
    const T r = (expr);                             \
    u8* out = val + nv - 4;                         \
    SCR_SetEntry(addr[na - 1], out);                \
    Put(out, r);                                    \
    ZEM_SCR_NEXT(2);                                \
  } while (false)
#define ZEM_SCR_WRAP(op) static_cast<i32>(static_cast<u32>(a) op static_cast<u32>(b))

  ZEM_SCR_LOAD();
  ZEM_SCR_NEXT(0);

run_handler:
  ZEM_SCR_STORE();
  p = SCR_gapfn_Handlers[rank](p);
  if (const u32 code = SCR_u32_ControlCodeOf(p); code != 0xFFFFFFFF) {
    if (calls == 0) return p;
    // The end of a called run: codes 3, 4 and 5 end its callers too.
    if (code >= SCR_kCodeEnd && code <= SCR_kCodeTrackChanged) {
      result = code;
      goto unwind;
    }
    ZEM_SCR_LOAD();
    goto call_return;
  }
  ZEM_SCR_LOAD();
  ZEM_SCR_NEXT(0);

out_of_table:
  // A rank past the tables that the handler table still has runs its
  // handler.
  if (rank != 0 && rank < SCR_gu32_HandlerCount) goto run_handler;
  ZEM_SCR_STORE();
  if (rank == 0) {  // an empty table: the stream ends
    if (calls == 0) return p;
    goto call_return;
  }
  SCR_pu32_RunFault("a node of no registered key");
  result = SCR_kCodeEnd;
  goto unwind;

stream_end:
  if (calls != 0) goto call_return;
  ZEM_SCR_STORE();
  return p;

// A called run ended: its frame is left, the caller's receivers and
// instance come back, and the caller goes on after the call node.
call_return: {
  SCR_tt_ExecContext_& c = SCR_gst_Context;
  const SCR_tt_CallFrame_* const called = ReturnToCaller(c);
  frame = c.pt_CurFrame;
  --calls;
  p = called->pu32_Return;
  ZEM_SCR_NEXT(0);
}

// A called run ended with code 3, 4 or 5 (the stack counts stored): every
// call this loop entered returns it, as the loop's own result.
unwind: {
  SCR_tt_ExecContext_& c = SCR_gst_Context;
  for (; calls != 0; --calls) ReturnToCaller(c);
  return SCR_pu32_Code(result);
}

constant: {  // Constant<1>: reserves 4 bytes and pushes the inline word's address
  if (nv > SCR_kValStackBytes - 4 || val == nullptr || na >= SCR_kAddrStackEntries || addr == nullptr)
    goto run_handler;
  nv += 4;
  SCR_SetEntry(addr[na++], p + 1);
  ZEM_SCR_NEXT(2);
}

local: {  // Local<0> of a plain variable: pushes a reference to its slot
  u32 size = 0;
  u8* const slot = PlainLocalSlot(*frame, p[1], &size);
  if (slot == nullptr || size > SCR_kValStackBytes - nv || val == nullptr || na >= SCR_kAddrStackEntries ||
      addr == nullptr)
    goto run_handler;
  // The common shapes that start with a 4-byte local run here as one step,
  // each only when every check of its nodes holds (otherwise the local is
  // pushed alone and the next nodes run one by one); they leave the stacks
  // as the nodes would.
  if (size == 4 && nv <= SCR_kValStackBytes - 8 && na <= SCR_kAddrStackEntries - 2) {
    const u32 k = p[2];
    const u8 nextKind = u8_KindOf(k);
    if (nextKind == kConstant) {
      // A loop's test: this local, an integer constant, an integer
      // comparison and a conditional jump, the jump decided at once. The
      // four nodes leave the stacks as they found them (what they would
      // write lies above the top). On the script benchmark IntLoop ran
      // about 9% faster, ArrayFillSum 5% (FloatArith 4%).
      const u8 op = u8_KindOf(p[4]);
      const u8 jump = op >= kEqI && op <= kGeI ? u8_KindOf(p[5]) : u8{kRunHandler};
      if (jump == kJz || jump == kJnz) {
        const i32 a = Get<i32>(slot);
        const i32 b = static_cast<i32>(p[3]);
        bool truth = false;
        if (op == kLtI)
          truth = a < b;
        else if (op == kGeI)
          truth = a >= b;
        else if (op == kLeI)
          truth = a <= b;
        else if (op == kGtI)
          truth = a > b;
        else if (op == kEqI)
          truth = a == b;
        else if (op == kNeI)
          truth = a != b;
        else
          goto push_local;
        p += 5;
        if (truth == (jump == kJnz)) ZEM_SCR_NEXT(1 + static_cast<i32>(p[1]));
        ZEM_SCR_NEXT(2);
      }
    } else if (nextKind == kReturn && p[3] == 4) {
      // `ret 4` of this local: its value copied to a fresh result. With the
      // return of two locals' result below, Calls ran 5 to 6% faster on the
      // script benchmark.
      u8* const out = val + nv;
      Put(out, Get<u32>(slot));
      SCR_SetEntry(addr[na++], out);
      nv += 4;
      p += 2;
      goto returned;
    } else if (nextKind == kSubIK || nextKind == kAddIK) {
      // An integer constant subtracted or added: the result pushed (a
      // recursion's argument; Fib ran about 5% faster on the script
      // benchmark, measured twice).
      u8* const out = val + nv;
      const u32 v = Get<u32>(slot);
      Put(out, nextKind == kSubIK ? v - p[3] : v + p[3]);
      SCR_SetEntry(addr[na++], out);
      nv += 4;
      ZEM_SCR_NEXT(4);
    } else if (nextKind == kLocal) {
      // Two locals: an operator on both (its result pushed), `+=` or an
      // assignment of the second to the first, an assignment of the second
      // through operators with constants; else both pushed at once. On the
      // script benchmark IntLoop ran about 14% faster, FloatArith 10%,
      // Calls 8%.
      u32 size2 = 0;
      u8* const slot2 = PlainLocalSlot(*frame, p[3], &size2);
      if (slot2 != nullptr && size2 == 4) {
        const u32 o = p[4];
        const u8 opKind = u8_KindOf(o);
        u32 r = 0;
        if (b_FoldBinary(opKind, Get<u32>(slot), Get<u32>(slot2), &r)) {
          u8* const out = val + nv;
          Put(out, r);
          SCR_SetEntry(addr[na++], out);
          nv += 4;
          // A `ret 4` next returns the result where it lies.
          if (u8_KindOf(p[5]) == kReturn && p[6] == 4) {
            p += 5;
            goto returned;
          }
          ZEM_SCR_NEXT(5);
        }
        if (opKind == kAddSetI) {
          Put(slot, Get<u32>(slot) + Get<u32>(slot2));
          ZEM_SCR_DROP_TO_BASE();
          ZEM_SCR_NEXT(5);
        }
        if (opKind == kSet) {
          Put(slot, Get<u32>(slot2));
          ZEM_SCR_DROP_TO_BASE();
          ZEM_SCR_NEXT(5);
        }
        const u32* q = p + 4;
        r = Get<u32>(slot2);
        while (b_IsConstantOp(u8_KindOf(*q)) && b_FoldConstant(u8_KindOf(*q), r, q[1], &r)) q += 2;
        if (q != p + 4 && u8_KindOf(*q) == kSet) {
          Put(val + nv + 4, r);
          Put(slot, r);
          ZEM_SCR_DROP_TO_BASE();
          ZEM_SCR_NEXT(static_cast<i32>(q - p) + 1);
        }
        SCR_SetEntry(addr[na], slot);
        SCR_SetEntry(addr[na + 1], slot2);
        na += 2;
        nv += 8;
        ZEM_SCR_NEXT(4);
      }
    }
  }
push_local:
  nv += size;
  SCR_SetEntry(addr[na++], slot);
  ZEM_SCR_NEXT(2);
}

add_i:
  ZEM_SCR_BINARY(i32, i32, ZEM_SCR_WRAP(+));
sub_i:
  ZEM_SCR_BINARY(i32, i32, ZEM_SCR_WRAP(-));
mul_i:
  ZEM_SCR_BINARY(i32, i32, ZEM_SCR_WRAP(*));
eq_i:
  ZEM_SCR_BINARY(i32, i32, a == b ? 1 : 0);
ne_i:
  ZEM_SCR_BINARY(i32, i32, a != b ? 1 : 0);
lt_i:
  ZEM_SCR_BINARY(i32, i32, a < b ? 1 : 0);
le_i:
  ZEM_SCR_BINARY(i32, i32, a <= b ? 1 : 0);
gt_i:
  ZEM_SCR_BINARY(i32, i32, a > b ? 1 : 0);
ge_i:
  ZEM_SCR_BINARY(i32, i32, a >= b ? 1 : 0);
add_f:
  ZEM_SCR_BINARY(f32, f32, a + b);
sub_f:
  ZEM_SCR_BINARY(f32, f32, a - b);
mul_f:
  ZEM_SCR_BINARY(f32, f32, a * b);
add_ik:
  ZEM_SCR_WITH_K(i32, ZEM_SCR_WRAP(+));
sub_ik:
  ZEM_SCR_WITH_K(i32, ZEM_SCR_WRAP(-));
mul_ik:
  ZEM_SCR_WITH_K(i32, ZEM_SCR_WRAP(*));
add_fk:
  ZEM_SCR_WITH_K(f32, a + b);
sub_fk:
  ZEM_SCR_WITH_K(f32, a - b);
mul_fk:
  ZEM_SCR_WITH_K(f32, a * b);

addset_i: {  // Compound<i32, i32, Add>: the value on top, the destination below
  const u8* vp = ZEM_SCR_ENTRY(0);
  u8* dp = ZEM_SCR_ENTRY(1);
  if (vp == nullptr || dp == nullptr || nv < 4) goto run_handler;
  const i32 a = Get<i32>(dp);
  const i32 b = Get<i32>(vp);
  Put(dp, ZEM_SCR_WRAP(+));
  ZEM_SCR_DROP_TO_BASE();
  ZEM_SCR_NEXT(1);
}

set: {  // Assign<4>
  const u8* from = ZEM_SCR_ENTRY(0);
  u8* to = ZEM_SCR_ENTRY(1);
  if (from == nullptr || to == nullptr || nv < 4) goto run_handler;
  const u32 v = Get<u32>(from);
  Put(to, v);
  ZEM_SCR_DROP_TO_BASE();
  ZEM_SCR_NEXT(1);
}

set_k: {  // AssignConstant
  u8* to = ZEM_SCR_ENTRY(0);
  if (to == nullptr) goto run_handler;
  Put(to, p[1]);
  ZEM_SCR_DROP_TO_BASE();
  ZEM_SCR_NEXT(2);
}

inc_local: {  // IncrementLocal<1>
  u8* v = LocalValueIn(*frame, p[1]);
  if (v == nullptr) goto run_handler;
  Put(v, static_cast<i32>(Get<u32>(v) + 1u));
  ZEM_SCR_JUMP_AFTER(2);
}

dec_local: {  // IncrementLocal<-1>
  u8* v = LocalValueIn(*frame, p[1]);
  if (v == nullptr) goto run_handler;
  Put(v, static_cast<i32>(Get<u32>(v) - 1u));
  ZEM_SCR_JUMP_AFTER(2);
}

jz: {  // JumpIf<true>: pops an integer, jumps when it is 0
  if (na == 0 || nv < 4) goto run_handler;
  const u8* vp = addr[na - 1].get();
  if (vp == nullptr) goto run_handler;
  --na;
  nv -= 4;
  if (Get<i32>(vp) == 0) ZEM_SCR_NEXT(1 + static_cast<i32>(p[1]));
  ZEM_SCR_NEXT(2);
}

jnz: {  // JumpIf<false>
  if (na == 0 || nv < 4) goto run_handler;
  const u8* vp = addr[na - 1].get();
  if (vp == nullptr) goto run_handler;
  --na;
  nv -= 4;
  if (Get<i32>(vp) != 0) ZEM_SCR_NEXT(1 + static_cast<i32>(p[1]));
  ZEM_SCR_NEXT(2);
}

jmp:
  ZEM_SCR_NEXT(1 + static_cast<i32>(p[1]));

drop:
  ZEM_SCR_DROP_TO_BASE();
  ZEM_SCR_NEXT(1);

bind: {  // Bind: pops `size` bytes into the locals at the offset of word 2
  const u32 size = p[1];
  const u32 offset = p[2];
  const u32 base = frame->u32_LocalBase;
  if (base > SCR_kLocalStackBytes || offset > SCR_kLocalStackBytes - base ||
      size > SCR_kLocalStackBytes - base - offset || na == 0 || size > nv)
    goto run_handler;
  const u8* from = addr[na - 1].get();
  if (from == nullptr) goto run_handler;
  --na;
  nv -= size;
  CopyOperand(SCR_gpau8_LocalStack + base + offset, from, size);
  ZEM_SCR_NEXT(3);
}

mark: {  // Mark (SCR_b_MarkCall): a call mark on the next frame
  SCR_tt_CallFrame_* next = frame + 1;
  if (next >= SCR_gst_Context.ast_Frames + SCR_kFrameCount || next->u32_Nesting >= SCR_kMarkCount) goto run_handler;
  next->au32_SavedVal[next->u32_Nesting] = next->u32_BaseVal;
  next->au32_SavedAddr[next->u32_Nesting] = next->u32_BaseAddr;
  ++next->u32_Nesting;
  next->u32_BaseVal = nv;
  next->u32_BaseAddr = na;
  ZEM_SCR_NEXT(1);
}

ret: {  // Return: the top operand moved to a fresh result, control code 2
  const u32 size = p[1];
  if (na == 0 || size > nv || val == nullptr) goto run_handler;
  const u8* from = addr[na - 1].get();
  if (from == nullptr) goto run_handler;
  u8* to = val + nv - size;
  SCR_SetEntry(addr[na - 1], to);
  CopyOperand(to, from, size);
  goto returned;
}

returned: {  // The result of a return is on top: the call returns, or the run ends with code 2
  if (calls != 0) goto call_return;
  ZEM_SCR_STORE();
  return SCR_pu32_Code(SCR_kCodeValue);
}

call: {  // Call by name (SCR_CallByName) on the running script of a record
          // resolved under its stamp: no context to switch, nothing to look up.
          // The called procedure runs in this loop (its frame set up here,
          // the way back kept in it, call_return), not in a loop of its own.
          // On the script benchmark Fib went from about 0.35 to 0.58 of
          // Lua's speed and Calls from 0.35 to 0.57 with the frame set-up
          // inline, then Fib to about 0.65 and Calls to 0.60 without the
          // nested loop (measured side by side, loaded machine).
  SCR_tt_ExecContext_& c = SCR_gst_Context;
  MDF* const receiver = c.po_CurModifier;
  if (receiver == nullptr || receiver != c.po_DefaultModifier || c.u32_CurModifierRef != 0 ||
      frame + 1 >= c.ast_Frames + SCR_kFrameCount)
    goto run_handler;
  const SCR* script = receiver->mu16_Type == SCR::kEngineType ? static_cast<const SCR*>(receiver) : nullptr;
  auto* const proc = sys::FromU32<SCR_tt_Procedure_>(p[1]);
  if (p[1] == SCR_kUnresolved || proc == nullptr || proc->pu32_Stream == nullptr ||
      (p[2] >> 16) != CallStampOf(script != nullptr ? script->mpt_Model : nullptr))
    goto run_handler;
  SCR_tt_CallFrame_* const called = frame + 1;
  called->pu32_Return = p + 3 + (p[2] & SCR_kLengthMask);
  called->po_ReturnObject = c.po_DefaultObject;
  called->po_ReturnModifier = receiver;
  called->po_ReturnInstance = frame->po_Instance;
  p = EnterDeeper(c, *frame, *called, nullptr, proc);
  ++calls;
  frame = called;
  if (SetUpFrame(*called, nullptr, proc, nullptr, SCR_kCallFunction) != nullptr) [[unlikely]] {
    ZEM_SCR_STORE();
    result = SCR_kCodeEnd;
    goto unwind;
  }
  SCR_ClearStackFault();
  ZEM_SCR_NEXT(0);
}

// Member<1>: the element of a member array of the receiving script, by the
// index on top (ArrayFillSum ran about 29% faster on the script benchmark).
member_at: {
  SCR_tt_ExecContext_& c = SCR_gst_Context;
  MDF* const receiver = c.po_CurModifier;
  if (receiver == nullptr || receiver->mu16_Type != SCR::kEngineType || na == 0 || nv < 4) goto run_handler;
  u8* const block = static_cast<SCR*>(receiver)->mpu8_CurBlock;
  const u8* const ip = addr[na - 1].get();
  const u32 count = p[3];
  if (block == nullptr || ip == nullptr || count == 0) goto run_handler;
  const u32 index = Get<u32>(ip);
  const u32 size = p[2] / count;
  if (index >= count || size > SCR_kValStackBytes - (nv - 4)) goto run_handler;
  c.po_CurModifier = c.po_DefaultModifier;
  c.u32_CurModifierRef = 0;
  nv = nv - 4 + size;
  SCR_SetEntry(addr[na - 1], block + p[1] + size * index);
  ZEM_SCR_NEXT(4);
}

#undef ZEM_SCR_WRAP
#undef ZEM_SCR_WITH_K
#undef ZEM_SCR_BINARY
#undef ZEM_SCR_DROP_TO_BASE
#undef ZEM_SCR_ENTRY
#undef ZEM_SCR_JUMP_AFTER
#undef ZEM_SCR_NEXT
#undef ZEM_SCR_STORE
#undef ZEM_SCR_LOAD
}

u32* SCR_pu32_RunFrame(u32* resume, SCR_tt_Function_* function, SCR_tt_Procedure_* proc, SCR_tt_Rule_* rule, u32 kind) {
  return RunInFrame(resume, function, proc, rule, kind);
}

// ---- Calls.

u32 SCR_u32_CallFunction(SCR_tt_Function_* function, SCR_tt_Procedure_* proc) {
  SCR_tt_ExecContext_& c = SCR_gst_Context;
  // A call of nothing (a signal that names no procedure) runs nothing and
  // answers nothing: the caller goes on.
  if (function == nullptr && proc == nullptr) {
    UnwindMarkIn(c);
    return 0;
  }
  if (c.u32_Depth + 1 >= SCR_kFrameCount) {
    SCR_pu32_RunFault("calls nested too deep");
    return SCR_kCodeEnd;
  }
  return CallDeeper(c, function, proc);
}

void SCR_UnwindMark() { UnwindMarkIn(SCR_gst_Context); }

u32 SCR_u32_CallStamp(const SCR_tt_Model_* model) { return CallStampOf(model); }

u32 SCR_b_MarkCall(u32* node) {
  SCR_tt_ExecContext_& c = SCR_gst_Context;
  if (c.u32_Depth + 1 >= SCR_kFrameCount) {
    SCR_pu32_RunFault("calls nested too deep");
    return 0;
  }
  SCR_tt_CallFrame_& f = c.ast_Frames[c.u32_Depth + 1];
  if (node == nullptr) f.u32_Nesting = 0;
  if (f.u32_Nesting >= SCR_kMarkCount) {
    SCR_pu32_RunFault("more than 64 nested call marks");
    return 0;
  }
  f.au32_SavedVal[f.u32_Nesting] = f.u32_BaseVal;
  f.au32_SavedAddr[f.u32_Nesting] = f.u32_BaseAddr;
  ++f.u32_Nesting;
  f.u32_BaseVal = SCR_gu32_NumGlobalStack_Val;
  f.u32_BaseAddr = SCR_gu32_NumGlobalStack_Addr;
  return 1;
}

// ---- Locals.

// ---- Apply.

void SCR::ApplyInit(SCR* instance) {
  SCR_tt_ExecContext_& c = SCR_gst_Context;
  SCR_ResetOperands();
  SCR_gu32_NumLocalStack = 0;
  SCR_SetDepth(0);
  c.u32_ApplyWord = 0;
  SCR_tt_CallFrame_& f = c.ast_Frames[0];
  f.po_Instance = instance;
  f.pt_Function = nullptr;
  f.pt_Proc = nullptr;
  f.pt_Rule = nullptr;
  f.ppu8_BlockRef = nullptr;
  f.pt_Locals = nullptr;
  f.u32_LocalSize = 0;
  f.i32_Track = kNone;
  f.i32_Rule = kNone;
  f.u32_LocalBase = 0;
  f.u32_BaseVal = f.u32_BaseAddr = 0;
  f.u32_Nesting = 0;
  OBJ* owner =
      (instance->mu32_Control & MDF_kControlWorldOwned) != 0 ? nullptr : static_cast<OBJ*>(instance->mpo_Owner);
  SCR_SetDefaultReceivers(owner, instance);
  c.u32_CallbackWord = 0;
  c.u32_CallbackType = 0;
}

void SCR::ApplyCommon() {
  if (mpt_Model == nullptr) return;
  ApplyInit(this);
  if (mpt_IADll != nullptr) mpt_IADll->Update();
  SCR_tt_CallFrame_& f0 = SCR_gst_Context.ast_Frames[0];
  for (u32 n = 0; n < SCR_kTrackCount; ++n) {
    for (;;) {
      SCR_tt_Function_* old = mapt_PrevFunction[n];
      SCR_tt_Function_* cur = mapt_TrackFunction[n];
      if (old != nullptr && old != cur && (old->u16_Flags & SCR_kFunctionRunOnSwitch) != 0) {
        SetFrame0Unit(static_cast<i32>(n), kNone);
        f0.u32_TrackMode = SCR_kTrackLeave;
        const u32 code = TrackTurn(old, mapu32_PrevResume[n], &maf32_PrevWait[n]);
        if (code != SCR_kCodeSuspend) mapu32_PrevResume[n] = old->pu32_Stream;
        if (code == SCR_kCodeEnd) return;
        if (code == SCR_kCodeTrackChanged) continue;
      }
      f0.u32_TrackMode = old != cur ? SCR_kTrackEnter : SCR_kTrackContinue;
      mapt_PrevFunction[n] = cur;
      mapu32_PrevResume[n] = cur != nullptr ? cur->pu32_Stream : nullptr;
      maf32_PrevWait[n] = 0.0f;
      mau32_TrackExtra[n] = 0;
      if (cur == nullptr) break;
      SetFrame0Unit(static_cast<i32>(n), kNone);
      const u32 code = TrackTurn(cur, mapu32_TrackResume[n], &maf32_TrackWait[n]);
      if (code != SCR_kCodeSuspend)
        mapu32_TrackResume[n] = mapt_TrackFunction[n] != nullptr ? mapt_TrackFunction[n]->pu32_Stream : nullptr;
      if (code == SCR_kCodeEnd) return;
      if (code == SCR_kCodeTrackChanged) continue;
      break;
    }
  }
  ApplyProcessRules();
  ApplyProcessRulesGroups();
  for (SCR_tt_RuleExec_* r = mpt_RunList; r != nullptr; r = r->pt_Next) {
    SetFrame0Unit(kNone, static_cast<i32>(r->u32_ExecIndex));
    r->u32_Flags |= SCR_kRuleExecRan;
    if (r->f32_Wait > 0.0f) {
      r->f32_Wait -= TIM_gf_DT;
      if (r->f32_Wait < 0.0f) r->f32_Wait = 0.0f;
    }
    if (r->f32_Wait > 0.0f) continue;
    SCR_SetDepth(0);
    u32 code = 0;
    if (SCR2CPP_tdpfn_Rule action = pfn_RuleEntry(r->pt_Rule, SCR_kStreamAction)) {
      SetCompiledFrame(nullptr, r->pt_Rule, SCR_kCallRuleAction);
      code = static_cast<u32>(action(p_FrameState()));
    } else {
      code = SCR_u32_ResultCode(SCR_pu32_RunFrame(r->pu32_Resume, nullptr, nullptr, r->pt_Rule, SCR_kCallRuleAction));
    }
    if (code != SCR_kCodeSuspend) r->pu32_Resume = r->pt_Rule->apu32_Streams[SCR_kStreamAction];
    if (code == SCR_kCodeEnd) return;
  }
  TaskUpdate();
}

void SCR::RuleSetRunningFalse(SCR_tt_RuleExec_* record) {
  record->u32_Flags &= ~SCR_kRuleExecRunning;
  record->pu32_Resume = record->pt_Rule->apu32_Streams[SCR_kStreamAction];
  if ((record->pt_Rule->u16_Flags & SCR_kRulePaused) != 0) record->u32_Flags |= SCR_kRuleExecPaused;
}

namespace {

SCR_tt_RuleGroup_* GroupOf(const SCR_tt_Rule_* rule) {
  const SCR_tt_RuleList_* list = rule->pt_List;
  if (list == nullptr || rule->u16_Group >= list->u32_GroupCount) return nullptr;
  return &list->pt_Groups[rule->u16_Group];
}

bool b_HasCondition(const SCR_tt_Rule_* rule, u32 which) {
  return pfn_RuleEntry(rule, which) != nullptr || b_HasStream(rule->apu32_Streams[which]);
}

// A rule bound to a sector (1 to 255) that exists and is not applied this
// frame does not run.
bool b_SectorOff(const SCR_tt_Rule_* rule) {
  const u32 n = rule->u16_Sector;
  if (n == 0 || n >= ViD_kSectorCount || ViD_gpo_Engine == nullptr) return false;
  const WOR_tt_OneSector* sector = ViD_gpo_Engine->mapst_Sectors[n];
  return sector != nullptr && (sector->i32_ApplyCount == 0 || sector->u8_Invisible != 0);
}

}  // namespace

void SCR::ApplyProcessRules() {
  SCR_tt_RuleExec_* candidates = nullptr;
  for (u32 i = 0; i < mu32_RuleExecCount; ++i) {
    SCR_tt_RuleExec_& r = mpt_RuleExecs[i];
    SCR_tt_Rule_* rule = r.pt_Rule;
    r.u32_Flags &= ~SCR_kRuleExecCandidate;
    if (SCR_tt_RuleGroup_* group = GroupOf(rule)) group->u32_Mode &= ~SCR_kGroupQueued;
    if ((r.u32_Flags & SCR_kRuleExecPaused) != 0 || b_SectorOff(rule)) {
      RuleSetRunningFalse(&r);
      continue;
    }
    const bool hasStop = b_HasCondition(rule, SCR_kStreamStop);
    if ((r.u32_Flags & SCR_kRuleExecRunning) != 0) {
      if (hasStop && RuleCondition(rule, SCR_kStreamStop, static_cast<i32>(i)) != 0) RuleSetRunningFalse(&r);
      continue;
    }
    if (hasStop && RuleCondition(rule, SCR_kStreamStop, static_cast<i32>(i)) != 0) continue;
    r.u32_Flags |= SCR_kRuleExecCandidate;
    r.pt_Next = candidates;
    candidates = &r;
  }
  for (SCR_tt_RuleExec_* r = candidates; r != nullptr; r = r->pt_Next) {
    SCR_tt_Rule_* rule = r->pt_Rule;
    if (!b_HasCondition(rule, SCR_kStreamStart) ||
        RuleCondition(rule, SCR_kStreamStart, static_cast<i32>(r->u32_ExecIndex)) != 0)
      r->u32_Flags |= SCR_kRuleExecRunning;
  }
}

SCR_tt_RuleExec_* SCR::ResetApplyGrpRule(SCR_tt_RuleGroup_* group, SCR_tt_GroupExec_** exec) {
  SCR_tt_GroupExec_* g = group->u32_ExecIndex < mu32_GroupExecCount ? &mpt_GroupExecs[group->u32_ExecIndex] : nullptr;
  if (exec != nullptr) *exec = g;
  if (g == nullptr || g->u32_LastOrder >= group->u32_Count) {
    if (g != nullptr) g->u32_LastOrder = 0xFFFFFFFF;
    return nullptr;
  }
  SCR_tt_Rule_* rule = group->ppt_Rules[g->u32_LastOrder];
  if (rule == nullptr || rule->u32_ExecIndex >= mu32_RuleExecCount) {
    g->u32_LastOrder = 0xFFFFFFFF;
    return nullptr;
  }
  SCR_tt_RuleExec_* record = &mpt_RuleExecs[rule->u32_ExecIndex];
  if (record->pt_Rule == rule || (record->u32_Flags & SCR_kRuleExecRunning) == 0) {
    g->u32_LastOrder = 0xFFFFFFFF;
    return nullptr;
  }
  return record;
}

namespace {

// The rules of one group that are running, walked in group order without a
// copy: the execution record of rule k when it runs (else null), how many
// run, and the i-th of them; `fresh` keeps only those that have not run in
// the group's current cycle.
struct GroupRunning {
  const SCR_tt_RuleGroup_* pt_Group;
  SCR_tt_RuleExec_* pt_Records;
  u32 u32_RecordCount;

  SCR_tt_RuleExec_* At(u32 k, bool fresh) const {
    const SCR_tt_Rule_* rule = pt_Group->ppt_Rules[k];
    if (rule == nullptr || rule->u32_ExecIndex >= u32_RecordCount) return nullptr;
    SCR_tt_RuleExec_* r = &pt_Records[rule->u32_ExecIndex];
    if ((r->u32_Flags & SCR_kRuleExecRunning) == 0) return nullptr;
    return fresh && (r->u32_Flags & SCR_kRuleExecRan) != 0 ? nullptr : r;
  }
  u32 Count(bool fresh) const {
    u32 n = 0;
    for (u32 k = 0; k < pt_Group->u32_Count; ++k) n += At(k, fresh) != nullptr ? 1 : 0;
    return n;
  }
  SCR_tt_RuleExec_* Nth(u32 i, bool fresh) const {
    for (u32 k = 0; k < pt_Group->u32_Count; ++k) {
      SCR_tt_RuleExec_* r = At(k, fresh);
      if (r != nullptr && i-- == 0) return r;
    }
    return nullptr;
  }
  // A new cycle: bit 3 cleared on every record of the group.
  void ClearRan() const {
    for (u32 k = 0; k < pt_Group->u32_Count; ++k) {
      const SCR_tt_Rule_* rule = pt_Group->ppt_Rules[k];
      if (rule != nullptr && rule->u32_ExecIndex < u32_RecordCount)
        pt_Records[rule->u32_ExecIndex].u32_Flags &= ~SCR_kRuleExecRan;
    }
  }
  // One of the n running (or fresh) rules: the k-th, k = MTH_i32_RandRange(0, n).
  SCR_tt_RuleExec_* Random(bool fresh) const {
    const u32 n = Count(fresh);
    return Nth(static_cast<u32>(MTH_i32_RandRange(0, static_cast<i32>(n))), fresh);
  }
};

}  // namespace

void SCR::ApplyProcessRulesGroups() {
  mpt_RunList = nullptr;
  SCR_tt_RuleGroup_* queued = nullptr;
  for (u32 i = 0; i < mu32_RuleExecCount; ++i) {
    SCR_tt_RuleExec_& r = mpt_RuleExecs[i];
    if ((r.u32_Flags & SCR_kRuleExecRunning) == 0) continue;
    SCR_tt_RuleGroup_* group = GroupOf(r.pt_Rule);
    if (group == nullptr) {
      r.pt_Next = mpt_RunList;
      mpt_RunList = &r;
    } else if ((group->u32_Mode & SCR_kGroupQueued) == 0) {
      group->u32_Mode |= SCR_kGroupQueued;
      group->pt_NextQueued = queued;
      queued = group;
    }
  }
  for (SCR_tt_RuleGroup_* group = queued; group != nullptr; group = group->pt_NextQueued) {
    SCR_tt_GroupExec_* exec = nullptr;
    static_cast<void>(ResetApplyGrpRule(group, &exec));
    const GroupRunning running = {group, mpt_RuleExecs, mu32_RuleExecCount};
    if (running.Count(false) == 0) continue;
    SCR_tt_RuleExec_* chosen = nullptr;
    switch (group->u32_Mode & 0xF) {
      case SCR_kGroupInOrder:
        for (int pass = 0; pass < 2 && chosen == nullptr; ++pass) {
          for (u32 k = 0; k < group->u32_Count; ++k) {
            SCR_tt_RuleExec_* r = running.At(k, true);
            if (r == nullptr) continue;
            if (chosen == nullptr || r->pt_Rule->u16_Order < chosen->pt_Rule->u16_Order) {
              if (chosen != nullptr) RuleSetRunningFalse(chosen);
              chosen = r;
            }
          }
          if (chosen == nullptr) running.ClearRan();
        }
        break;
      case SCR_kGroupRandom: chosen = running.Random(false); break;
      case SCR_kGroupRandomNoRepeat:
        if (running.Count(true) == 0) running.ClearRan();
        chosen = running.Random(true);
        break;
      default:
        for (u32 k = 0; k < group->u32_Count; ++k) {
          SCR_tt_RuleExec_* r = running.At(k, false);
          if (r != nullptr && (chosen == nullptr || r->pt_Rule->u16_Order <= chosen->pt_Rule->u16_Order)) chosen = r;
        }
        for (u32 k = 0; k < group->u32_Count; ++k) {
          SCR_tt_RuleExec_* r = running.At(k, false);
          if (r != nullptr && r != chosen) RuleSetRunningFalse(r);
        }
        break;
    }
    if (chosen == nullptr) continue;
    if (exec != nullptr) {
      for (u32 k = 0; k < group->u32_Count; ++k)
        if (group->ppt_Rules[k] == chosen->pt_Rule) exec->u32_LastOrder = k;
    }
    chosen->pt_Next = mpt_RunList;
    mpt_RunList = chosen;
  }
}

// ---- Context switches, signals and triggers.

void SCR::PushContext(SCR_tt_MemoContext_& memo, MDF* modifier) {
  SCR_tt_ExecContext_& c = SCR_gst_Context;
  SCR_tt_CallFrame_& f = SCR_CurFrame();
  memo.po_DefaultObject = c.po_DefaultObject;
  memo.po_DefaultModifier = c.po_DefaultModifier;
  memo.po_Instance = f.po_Instance;
  if (modifier == nullptr || modifier == c.po_DefaultModifier || modifier == f.po_Instance) return;
  f.po_Instance = static_cast<SCR*>(modifier);
  OBJ* owner =
      (modifier->mu32_Control & MDF_kControlWorldOwned) != 0 ? nullptr : static_cast<OBJ*>(modifier->mpo_Owner);
  SCR_SetDefaultReceivers(owner, modifier);
}

void SCR::PopContext(SCR_tt_MemoContext_& memo) {
  SCR_SetDefaultReceivers(memo.po_DefaultObject, memo.po_DefaultModifier);
  SCR_CurFrame().po_Instance = memo.po_Instance;
}

namespace {

// Runs a signal's procedure one frame deeper, on its target when it has one:
// the run's code; *own tells whether it ran in the caller's context.
u32 RunSignal(SCR_tt_Signal_* signal, bool* own) {
  MDF* target = signal->po_Modifier.get();
  *own = target == nullptr || target == SCR_gst_Context.po_DefaultModifier;
  SCR_tt_MemoContext_ memo;
  if (target != nullptr) SCR::PushContext(memo, target);
  const u32 code = SCR_u32_CallFunction(nullptr, sys::FromU32<SCR_tt_Procedure_>(signal->u32_Entry));
  if (target != nullptr) SCR::PopContext(memo);
  return code;
}

// Compiled mode: the signal's handler, with its target's compiled state (or
// null) and the stock; 0 without handler.
u32 CallHandler(SCR_tt_Signal_* signal, ViD_tt_Stock_* stock) {
  const SCR2CPP_tdpfn_Trigger handler = SCR2CPP_pfn_Handler(signal->u32_Entry);
  if (handler == nullptr || stock == nullptr) return 0;
  auto* target = static_cast<SCR*>(signal->po_Modifier.get());
  return static_cast<u32>(handler(target != nullptr ? target->mp_CompiledState : nullptr, *stock));
}

}  // namespace

u32* SCR::CallSignal(SCR_tt_Signal_* signal, ViD_tt_Stock_* stock, u32* node) {
  if (SCR2CPP_b_IsActive() != 0) {
    CallHandler(signal, stock);
    return node != nullptr ? node + 1 : nullptr;
  }
  bool own = false;
  const u32 code = RunSignal(signal, &own);
  if (own && (code == SCR_kCodeEnd || code == SCR_kCodeEndRun)) return SCR_pu32_Code(code);
  return node != nullptr ? node + 1 : nullptr;
}

u32 SCR::CallEGLTrigger(SCR_tt_Signal_* signal, ViD_tt_Stock_* stock, u32 restore) {
  if (SCR2CPP_b_IsActive() != 0) return CallHandler(signal, stock);
  if (restore != 0) {
    const SCR_tt_CallFrame_& f = SCR_CurFrame();
    SCR_gu32_NumGlobalStack_Val = f.u32_BaseVal;
    SCR_gu32_NumGlobalStack_Addr = f.u32_BaseAddr;
  }
  if (SCR_b_MarkCall(nullptr) == 0) return 0;
  if (SCR_PushValue(sizeof(ViD_tt_Stock_)) == nullptr || SCR_PushRef(stock) == 0) return 0;
  bool own = false;
  const u32 code = RunSignal(signal, &own);
  // Only a procedure that returned a value left one to take.
  if (code != SCR_kCodeValue) return 0;
  const u8* value = SCR_PopRef(4);
  if (value == nullptr) return 0;
  u32 v;
  std::memcpy(&v, value, 4);
  return v;
}

u32 SCR::CallTrigger(SCR_tt_Trigger_* trigger, u32 restore) {
  return CallEGLTrigger(&trigger->st_Signal, &trigger->st_Stock, restore);
}

void SCR::LogLineError(i32, char*) {}
void SCR::LogLineErrorOnce(i32, char*) {}

SCR_tt_Function_* SCR::pt_ResolveVirtualFunction(SCR* instance, SCR_tt_Function_* function, u32 modelKey) {
  if (function == nullptr) return nullptr;
  if ((function->u16_Flags & SCR_kFunctionOverridable) == 0 || instance == nullptr) return function;
  SCR_tt_Model_* model = instance->mpt_Model;
  if (modelKey != 0) {
    while (model != nullptr && model->h_Key != modelKey) model = model->pt_Parent;
    if (model == nullptr) return function;
  }
  for (; model != nullptr; model = model->pt_Parent)
    for (u32 i = 0; i < model->u32_FunctionCount; ++i) {
      SCR_tt_Function_* candidate = model->ppt_Functions[i];
      if (candidate != nullptr && std::strncmp(candidate->az_Name, function->az_Name, SCR_kNameSize) == 0)
        return candidate;
    }
  return function;
}
