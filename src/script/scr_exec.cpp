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

const SCR_tt_Var_* LocalsOf(const SCR_tt_CallFrame_& f) {
  if (f.pt_Function != nullptr) return f.pt_Function->pt_Locals;
  if (f.pt_Rule != nullptr) return f.pt_Rule->pt_Vars;
  if (f.pt_Proc != nullptr) return f.pt_Proc->pt_Locals;
  return nullptr;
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

// ---- The dispatch table by rank.

void SCR_RefreshHandlers() {
  std::vector<SCR_tdpfn_Handler>& table = HandlerTable();
  const u32 count = SCR_u32_GetRankCount();
  table.resize(count);
  for (u32 i = 0; i < count; ++i) table[i] = SCR_pfn_HandlerAt(i);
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

u32* SCR_pu32_Execute(u32* p) {
  const std::less<const u32*> less;
  const u32* codesEnd = SCR_gau32_ControlCodes + 7;
  for (;;) {
    if (!less(p, SCR_gau32_ControlCodes) && less(p, codesEnd)) return p;
    const u32 rank = *p;
    if (rank == 0) return p;
    if (rank >= SCR_gu32_HandlerCount) [[unlikely]]
      return SCR_pu32_RunFault("a node of no registered key");
    p = SCR_gapfn_Handlers[rank](p);
  }
}

u32* SCR_pu32_RunFrame(u32* resume, SCR_tt_Function_* function, SCR_tt_Procedure_* proc, SCR_tt_Rule_* rule, u32 kind) {
  SCR_tt_CallFrame_& f = SCR_CurFrame();
  f.pt_Function = function;
  f.pt_Proc = proc;
  f.pt_Rule = rule;
  f.u32_Kind = kind;
  const u32 size = LocalSizeOf(f);
  f.pt_Locals = LocalsOf(f);
  f.u32_LocalSize = size;
  f.pu8_Locals = SCR_gpau8_LocalStack + f.u32_LocalBase;
  if (f.u32_LocalBase > SCR_kLocalStackBytes || size > SCR_kLocalStackBytes - f.u32_LocalBase) {
    f.pt_Locals = nullptr;
    f.u32_LocalSize = 0;
    return SCR_pu32_RunFault("local stack overflow");
  }
  if (size != 0) std::memset(SCR_gpau8_LocalStack + f.u32_LocalBase, 0, size);
  if (SCR_gu32_NumLocalStack < f.u32_LocalBase + size) SCR_gu32_NumLocalStack = f.u32_LocalBase + size;
  if (resume == nullptr) return SCR_pu32_Code(0);
  SCR_ClearStackFault();
  return SCR_pu32_Execute(resume);
}

// ---- Calls.

u32 SCR_u32_CallFunction(SCR_tt_Function_* function, SCR_tt_Procedure_* proc) {
  SCR_tt_ExecContext_& c = SCR_gst_Context;
  // A call of nothing (a signal that names no procedure) runs nothing and
  // answers nothing: the caller goes on.
  if (function == nullptr && proc == nullptr) {
    SCR_UnwindMark();
    return 0;
  }
  if (c.u32_Depth + 1 >= SCR_kFrameCount) {
    SCR_pu32_RunFault("calls nested too deep");
    return SCR_kCodeEnd;
  }
  const SCR_tt_CallFrame_& p = c.ast_Frames[c.u32_Depth];
  SCR_tt_CallFrame_& n = c.ast_Frames[c.u32_Depth + 1];
  n.i32_Track = p.i32_Track;
  n.i32_Rule = p.i32_Rule;
  n.po_Instance = p.po_Instance;
  n.u32_LocalBase = p.u32_LocalBase + LocalSizeOf(p);
  n.ppu8_BlockRef = nullptr;
  n.u32_BlockIndex = 0;
  u32* stream = nullptr;
  if (function != nullptr) {
    stream = function->pu32_Stream;
    proc = nullptr;
  } else {
    stream = proc->pu32_Stream;
    SCR_tt_ProcedureList_* list = proc->pt_List;
    if (list != nullptr && list->ppu8_LibCurrent != nullptr) {
      n.ppu8_BlockRef = list->ppu8_LibCurrent;
    } else if (list != nullptr && n.po_Instance != nullptr) {
      const u32 index = n.po_Instance->u32_ProcListIndex(list);
      if (index != 0xFFFFFFFF && index < n.po_Instance->mu32_ProcBlockCount) {
        n.ppu8_BlockRef = n.po_Instance->mppu8_ProcCurBlocks;
        n.u32_BlockIndex = index;
      }
    }
  }
  SCR_SetDepth(c.u32_Depth + 1);
  const u32 result = SCR_u32_ResultCode(SCR_pu32_RunFrame(stream, function, proc, nullptr, SCR_kCallFunction));
  SCR_SetDepth(c.u32_Depth - 1);
  SCR_UnwindMark();
  return result;
}

void SCR_UnwindMark() {
  SCR_tt_ExecContext_& c = SCR_gst_Context;
  if (c.u32_Depth + 1 >= SCR_kFrameCount) return;
  SCR_tt_CallFrame_& n = c.ast_Frames[c.u32_Depth + 1];
  if (n.u32_Nesting == 0) return;
  --n.u32_Nesting;
  if (n.u32_Nesting != 0) {
    n.u32_BaseVal = n.au32_SavedVal[n.u32_Nesting];
    n.u32_BaseAddr = n.au32_SavedAddr[n.u32_Nesting];
  }
}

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
