// Resolution after loading: model-chain offsets, the instance's variable
// blocks and overrides, procedure-list blocks, node streams (once per shared
// record), resource keys, stocks and triggers held in variables, rule and
// group records, and the procedures that run once after loading.

#include <strings.h>

#include <cstring>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "script/scr2cpp.h"
#include "script/scr_chain.h"
#include "script/scr_modifier.h"
#include "script/scr_records.h"
#include "world/obj_object.h"

namespace {

BIG* Project() { return ViD_gpo_Project; }

// A null name matches nothing, not even another null. Case is ignored, and at most SCR_kNameSize
// characters take part.
bool SameName(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strncasecmp(a, b, SCR_kNameSize) == 0;
}

// A linear search in which the first entry with the name wins. The result points into the table
// itself, so a caller that writes through it changes the record.
SCR_tt_VarInfo_* FindInTable(SCR_tt_Var_* table, const char* name) {
  if (table == nullptr || name == nullptr) return nullptr;
  for (u32 i = 0; i < table->u32_Count; ++i)
    if (SameName(table->pt_Infos[i].pz_Name, name)) return &table->pt_Infos[i];
  return nullptr;
}

// Offset of a model's variables in the chain block: the sum of its
// ancestors' block sizes.
u32 PositionOf(SCR_tt_Model_** chain, u32 n, u32 index) {
  // The chain runs from the model (index 0) to its root (index n - 1), so ancestors are the
  // entries after index. With block sizes 16, 8 and 4 from model to root, the root sits at 0, its
  // child at 4 and the model at 12.
  u32 position = 0;
  for (u32 i = index + 1; i < n; ++i)
    if (chain[i]->pt_Vars != nullptr) position += chain[i]->pt_Vars->u32_BlockSize;
  return position;
}

// A null stream is passed over, so pieces that have no node stream need no test at the call sites.
void ResolveStream(u32* stream, u32 words, SCR_tt_Model_* model) {
  if (stream != nullptr) SCR::ResolveNodes(stream, words, model, 0);
}

}  // namespace

// ---- Chains.

u32 SCR_u32_Chain(SCR_tt_Model_* model, SCR_tt_Model_** out) {
  // Fills out with the model first and its root last; out needs room for SCR_kMaxChain entries,
  // where longer chains are cut. A null model gives 0.
  u32 n = 0;
  for (SCR_tt_Model_* m = model; m != nullptr && n < SCR_kMaxChain; m = m->pt_Parent) {
    // A parent link that leads back to a collected model ends the walk. The part gathered so far
    // is returned, so callers still get a finite chain with no model in it twice.
    for (u32 i = 0; i < n; ++i) {
      if (out[i] != m) continue;
      CFG_Report("[SCR]ERR0012: Script model $k%x is its own ancestor\n", m->h_Key);
      return n;
    }
    out[n++] = m;
  }
  return n;
}

// The size in bytes of the instance's initial and current variable blocks, where the tables of the
// chain lie one after another.
u32 SCR_u32_ChainTotal(SCR_tt_Model_* model) {
  u32 total = 0;
  SCR_ForEachChainTable(model, [&](SCR_tt_Var_* table) { total += table->u32_BlockSize; });
  return total;
}

u32 SCR_u32_ChainProcListsWithVars(SCR_tt_Model_* model) {
  SCR_tt_Model_* chain[SCR_kMaxChain];
  const u32 n = SCR_u32_Chain(model, chain);
  u32 total = 0;
  for (u32 i = 0; i < n; ++i) {
    SCR_tt_Model_* m = chain[i];
    // 0xFFFFFFFF marks a model whose lists have not been counted yet. The count is then kept in
    // the model, so later instances only add up the stored numbers.
    if (m->u32_ProcListsWithVars == 0xFFFFFFFF) {
      u32 count = 0;
      for (u32 l = 0; l < m->u32_ProcListCount; ++l) count += SCR_b_ProcListHasVars(m->ppt_ProcLists[l]) ? 1 : 0;
      m->u32_ProcListsWithVars = count;
    }
    total += m->u32_ProcListsWithVars;
  }
  return total;
}

// Works in two passes over the chain: the first counts rules and groups to size the arrays, the
// second fills them in the same order. Both passes must skip the same null lists, or the counts
// would not fit the records.
void SCR_BuildRuleRecords(SCR* instance) {
  SCR_tt_Model_* chain[SCR_kMaxChain];
  const u32 n = SCR_u32_Chain(instance->mpt_Model, chain);
  u32 rules = 0;
  u32 groups = 0;
  for (u32 i = 0; i < n; ++i)
    for (u32 l = 0; l < chain[i]->u32_RuleListCount; ++l)
      if (const SCR_tt_RuleList_* list = chain[i]->ppt_RuleLists[l]) {
        rules += list->u16_Count;
        groups += list->u32_GroupCount;
      }
  if (rules != 0) instance->mpt_RuleExecs = SCR_pt_New<SCR_tt_RuleExec_>(rules);
  if (groups != 0) instance->mpt_GroupExecs = SCR_pt_New<SCR_tt_GroupExec_>(groups);
  // A failed allocation leaves a count of 0, which also stops the fill loops below before they
  // touch the null array.
  instance->mu32_RuleExecCount = instance->mpt_RuleExecs != nullptr ? rules : 0;
  instance->mu32_GroupExecCount = instance->mpt_GroupExecs != nullptr ? groups : 0;
  u32 r = 0;
  u32 g = 0;
  for (u32 i = 0; i < n; ++i)
    for (u32 l = 0; l < chain[i]->u32_RuleListCount; ++l) {
      SCR_tt_RuleList_* list = chain[i]->ppt_RuleLists[l];
      if (list == nullptr) continue;
      // r is not restarted per list: with lists of 3 and 2 rules, the second list fills records 3
      // and 4.
      for (u32 k = 0; k < list->u16_Count && r < instance->mu32_RuleExecCount; ++k, ++r) {
        SCR_tt_Rule_& rule = list->pt_Rules[k];
        // The record starts at the beginning of the rule's action stream, and its own position r
        // is stored with it.
        instance->mpt_RuleExecs[r] = {0, &rule, rule.apu32_Streams[SCR_kStreamAction], 0.0f, r, nullptr};
        rule.u32_ExecIndex = r;
      }
      for (u32 k = 0; k < list->u32_GroupCount && g < instance->mu32_GroupExecCount; ++k, ++g) {
        instance->mpt_GroupExecs[g] = {&list->pt_Groups[k], 0xFFFFFFFF};
        list->pt_Groups[k].u32_ExecIndex = g;
      }
    }
}

// ---- After loading.

void SCR::CheckVarRefs(SCR_tt_Model_* model) {
  // Moves variable offsets to where the tables really lie when an ancestor's block size differs
  // from the one the table was stored with. It has to run before ResolveModelRefs, which sets the
  // resolved flag that this method takes as "offsets settled".
  SCR_tt_Model_* chain[SCR_kMaxChain];
  const u32 n = SCR_u32_Chain(model, chain);
  // Root first (chain[n - 1]). A resolved model and its ancestors were
  // settled by an earlier instance: their offsets stay, their sizes count.
  u32 lowestResolved = n;
  // Searching from the model upwards finds the nearest resolved model; only the tables below that
  // index may still be moved.
  for (u32 i = 0; i < n && lowestResolved == n; ++i)
    if ((chain[i]->u32_Flags & SCR_kResolved) != 0) lowestResolved = i;
  u32 sum = 0;
  for (u32 i = n; i-- > 0;) {
    SCR_tt_Var_* table = chain[i]->pt_Vars;
    if (table == nullptr) continue;
    // A table without a stored base keeps its offsets, but its size still counts towards the
    // tables after it.
    if (i < lowestResolved && table->u32_Base != SCR_kNoBase && table->u32_Base != sum) {
      // If the ancestors now take 24 bytes and the table was stored with base 16, delta is 8 and
      // an offset of 20 becomes 28. When the ancestors shrank, the unsigned difference wraps and
      // the addition below wraps back, which moves the offsets down.
      const u32 delta = sum - table->u32_Base;
      for (u32 v = 0; v < table->u32_Count; ++v) table->pt_Infos[v].u32_Offset += delta;
      table->u32_Base = sum;
    }
    sum += table->u32_BlockSize;
  }
}

// Settles default functions and node streams once per record. Models, functions and lists carry
// their own resolved flags, because a list or function can be reached again through another model.
void SCR::ResolveModelRefs(SCR_tt_Model_* model) {
  SCR_tt_Model_* chain[SCR_kMaxChain];
  const u32 n = SCR_u32_Chain(model, chain);
  // Parents first.
  for (u32 i = n; i-- > 0;) {
    SCR_tt_Model_* m = chain[i];
    if ((m->u32_Flags & SCR_kResolved) != 0) continue;
    // The flag is set before the work, so a later instance of this model or of a descendant skips
    // it.
    m->u32_Flags |= SCR_kResolved;
    // A default function is one of the model's functions (a stored key may
    // name any kind of resource).
    for (u32 t = 0; t < SCR_kTrackCount; ++t) {
      m->apt_Defaults[t] = nullptr;
      // A key of 0 ends the loop at once and leaves the default null. So does a key that matches
      // none of this model's own functions; ancestors are not searched here.
      for (u32 f = 0; m->au32_DefaultKeys[t] != 0 && f < m->u32_FunctionCount; ++f)
        if (m->ppt_Functions[f] != nullptr &&
            LOA_h_AddressSearchKey(m->ppt_Functions[f], nullptr) == m->au32_DefaultKeys[t])
          m->apt_Defaults[t] = m->ppt_Functions[f];
    }
    for (u32 f = 0; f < m->u32_FunctionCount; ++f) {
      SCR_tt_Function_* function = m->ppt_Functions[f];
      if (function == nullptr || (function->u16_Flags & SCR_kFunctionResolved) != 0) continue;
      function->u16_Flags |= SCR_kFunctionResolved;
      ResolveStream(function->pu32_Stream, function->u32_StreamWords, m);
    }
    for (u32 l = 0; l < m->u32_ProcListCount; ++l) {
      SCR_tt_ProcedureList_* list = m->ppt_ProcLists[l];
      if (list == nullptr || (list->u16_Flags & SCR_kResolved) != 0) continue;
      list->u16_Flags |= SCR_kResolved;
      // The streams are resolved with m, the first model in this walk that reaches the list while
      // it is unresolved.
      for (u32 p = 0; p < list->u16_Count; ++p)
        ResolveStream(list->pt_Procs[p].pu32_Stream, list->pt_Procs[p].u32_StreamWords, m);
    }
    for (u32 l = 0; l < m->u32_RuleListCount; ++l) {
      SCR_tt_RuleList_* list = m->ppt_RuleLists[l];
      if (list == nullptr || (list->u16_Flags & SCR_kResolved) != 0) continue;
      list->u16_Flags |= SCR_kResolved;
      for (u32 r = 0; r < list->u16_Count; ++r)
        for (u32 s = 0; s < 3; ++s)
          ResolveStream(list->pt_Rules[r].apu32_Streams[s], list->pt_Rules[r].au32_StreamWords[s], m);
    }
  }
}

// Turns stored references inside a variable block into usable ones, in place. block is the address
// of the table's first variable, and size the bytes available from there; struct variables recurse
// with their member table.
void SCR::ResolveVarsRefs(SCR_tt_Var_* table, u8* block, u8**, u32 size, u32 context) {
  if (table == nullptr || block == nullptr) return;
  const u32 base = SCR_u32_BaseOf(*table);
  for (u32 i = 0; i < table->u32_Count; ++i) {
    const SCR_tt_VarInfo_& info = table->pt_Infos[i];
    // Offsets count from the start of the chain block, so the table's base is taken off to index
    // into block.
    const u32 at = info.u32_Offset - base;
    // The sum is made in 64 bits so that a wrapped offset is rejected too: offset 4 with base 8
    // gives at = 0xFFFFFFFC, and adding 4 bytes exceeds size instead of wrapping to 0.
    if (static_cast<u64>(at) + info.u32_Size > size) continue;
    u8* values = block + at;
    const u32 type = info.u32_Type;
    if (type == SCR_kTypeStruct) {
      // An element size of 0 would divide by zero in the loop below.
      if (info.pt_Members == nullptr || info.pt_Members->u32_BlockSize == 0) continue;
      const u32 element = info.pt_Members->u32_BlockSize;
      // An array of structs is handled element by element: 36 bytes with 12-byte elements give
      // three calls, at 0, 12 and 24.
      for (u32 e = 0; e < info.u32_Size / element; ++e)
        ResolveVarsRefs(info.pt_Members, values + e * element, nullptr, element, context);
    } else if (type == SCR_kTypeTrackList) {
      for (u32 e = 0; e + 4 <= info.u32_Size; e += 4) {
        u32 word = 0;
        std::memcpy(&word, values + e, 4);
        if (auto* tracks = sys::FromU32<EVE_tt_ListTracks>(word)) EVE::AfterLoadingTrl(tracks);
      }
    } else if (type == SCR_kTypeStock) {
      for (u32 e = 0; e + sizeof(ViD_tt_Stock_) <= info.u32_Size; e += sizeof(ViD_tt_Stock_))
        ResolveStock(reinterpret_cast<ViD_tt_Stock_*>(values + e), context, info.pz_Name);
    } else if (type == SCR_kTypeTrigger) {
      for (u32 e = 0; e + sizeof(SCR_tt_Trigger_) <= info.u32_Size; e += sizeof(SCR_tt_Trigger_))
        ResolveTrigger(reinterpret_cast<SCR_tt_Trigger_*>(values + e), context, info.pz_Name);
    } else if (type == SCR_kTypeCurve || type == SCR_kTypeEventTrack || type == SCR_kTypeTga ||
               type == SCR_kTypeJpeg) {
      continue;  // resolved at load
    } else if (b_TypeKey(type) != 0 && ViD_gpo_Engine != nullptr) {
      for (u32 e = 0; e + 4 <= info.u32_Size; e += 4) {
        u32* slot = reinterpret_cast<u32*>(values + e);
        // Object slots holding 1 to 5 are kept as they are and not looked up as resource keys.
        if (type == SCR_kTypeObject && *slot >= 1 && *slot <= 5) continue;
        // A modifier word with its lowest bit set is likewise no key and stays unchanged.
        if (type == SCR_kTypeModifier && (*slot & 1) != 0) continue;
        ViD_gpo_Engine->ResolveKeyForObj(Project(), slot, context, info.pz_Name);
      }
    }
  }
}

// The link is written on failure too, as null, so a link from an earlier search cannot survive.
u32 SCR::FindVarByNameInModel(SCR_tt_Var_* table, SCR_tt_VarInfo_* info) {
  info->pt_Link = FindInTable(table, info->pz_Name);
  return info->pt_Link != nullptr ? 1u : 0u;
}

// Copies struct elements between two layouts of the same struct by matching member names, so
// members may have moved, been added or been removed. Model members without a counterpart keep the
// value already in destination.
void SCR::ResolveVarsStruct(u32 elementCount, SCR_tt_Var_* modelMembers, SCR_tt_Var_* instanceMembers,
                            u8* destination, const u8* source) {
  if (modelMembers == nullptr || instanceMembers == nullptr) return;
  const u32 modelElement = modelMembers->u32_BlockSize;
  const u32 instanceElement = instanceMembers->u32_BlockSize;
  const u32 modelBase = SCR_u32_BaseOf(*modelMembers);
  const u32 instanceBase = SCR_u32_BaseOf(*instanceMembers);
  for (u32 e = 0; e < elementCount; ++e) {
    u8* to = destination + e * modelElement;
    const u8* from = source + e * instanceElement;
    for (u32 i = 0; i < instanceMembers->u32_Count; ++i) {
      const SCR_tt_VarInfo_& member = instanceMembers->pt_Infos[i];
      const SCR_tt_VarInfo_* target = FindInTable(modelMembers, member.pz_Name);
      if (target == nullptr) continue;
      u8* d = to + (target->u32_Offset - modelBase);
      const u8* s = from + (member.u32_Offset - instanceBase);
      // Nested structs are matched by name only when their block sizes differ; with equal sizes
      // the bytes are copied as a whole.
      if (target->u32_Type == SCR_kTypeStruct && member.u32_Type == SCR_kTypeStruct && target->pt_Members != nullptr &&
          member.pt_Members != nullptr && target->pt_Members->u32_BlockSize != member.pt_Members->u32_BlockSize) {
        // Only elements present on both sides are copied: 4 in the model and 2 in the instance
        // give 2, and the model's last two keep their values.
        const u32 a = SCR_u32_ElementCount(*target);
        const u32 b = SCR_u32_ElementCount(member);
        ResolveVarsStruct(a < b ? a : b, target->pt_Members, member.pt_Members, d, s);
        continue;
      }
      // The shorter size limits the copy: a 16-byte member going into a 12-byte one is cut, and in
      // the other direction the last 4 bytes keep the model's value.
      std::memcpy(d, s, target->u32_Size < member.u32_Size ? target->u32_Size : member.u32_Size);
    }
  }
}

// Lays the instance's own values over the model defaults already in mpu8_InitBlock, so it must run
// after those are copied. total is the size of that block.
void SCR::ResolveVarsInstance(u32 total) {
  SCR_tt_Var_* overrides = mpt_InstanceVars;
  if (overrides == nullptr || mpu8_InitBlock == nullptr) return;
  SCR_tt_Model_* chain[SCR_kMaxChain];
  const u32 n = SCR_u32_Chain(mpt_Model, chain);
  const u32 overrideBase = SCR_u32_BaseOf(*overrides);
  for (u32 i = 0; i < overrides->u32_Count; ++i) {
    SCR_tt_VarInfo_& info = overrides->pt_Infos[i];
    info.pt_Link = nullptr;
    u32 owner = 0;
    // The search goes from the model to its root, so a variable redeclared in a derived model
    // takes the override instead of the ancestor's of the same name.
    for (; owner < n; ++owner)
      if (chain[owner]->pt_Vars != nullptr && FindVarByNameInModel(chain[owner]->pt_Vars, &info) != 0) break;
    if (info.pt_Link == nullptr || overrides->pu8_Init == nullptr) continue;
    const SCR_tt_VarInfo_& target = *info.pt_Link;
    const SCR_tt_Var_& table = *chain[owner]->pt_Vars;
    // For a normal entry this is simply the target's offset: base 16 and offset 20 give 16 + 4. An
    // offset below the base wraps in 32 bits, and the 64-bit sum then fails the range test below.
    const u64 at = static_cast<u64>(SCR_u32_BaseOf(table)) + (target.u32_Offset - SCR_u32_BaseOf(table));
    if (at + target.u32_Size > total) continue;
    u8* destination = mpu8_InitBlock + at;
    const u8* source = overrides->pu8_Init + (info.u32_Offset - overrideBase);
    if (target.u32_Type == SCR_kTypeStruct && info.u32_Type == SCR_kTypeStruct && target.pt_Members != nullptr &&
        info.pt_Members != nullptr && target.pt_Members->u32_BlockSize != info.pt_Members->u32_BlockSize) {
      const u32 a = SCR_u32_ElementCount(target);
      const u32 b = SCR_u32_ElementCount(info);
      ResolveVarsStruct(a < b ? a : b, target.pt_Members, info.pt_Members, destination, source);
      continue;
    }
    std::memcpy(destination, source, target.u32_Size < info.u32_Size ? target.u32_Size : info.u32_Size);
  }
}

// The order matters: offsets are settled first, then defaults and overrides fill the initial
// block, and only then are the references in it resolved, so that overridden keys are resolved as
// well. Rule records and the compiled state come last.
void SCR::AfterLoading() {
  if (mpt_Model == nullptr) return;
  CheckVarRefs(mpt_Model);

  SCR_tt_Model_* chain[SCR_kMaxChain];
  const u32 n = SCR_u32_Chain(mpt_Model, chain);
  const u32 total = SCR_u32_ChainTotal(mpt_Model);
  if (total != 0) {
    mpu8_InitBlock = static_cast<u8*>(SCR_p_AllocZero(total));
    mpu8_CurBlock = static_cast<u8*>(SCR_p_AllocZero(total));
    // The two blocks exist together or not at all; later steps test only the initial one.
    if (mpu8_InitBlock == nullptr || mpu8_CurBlock == nullptr) {
      SCR_Free(mpu8_InitBlock);
      SCR_Free(mpu8_CurBlock);
      mpu8_InitBlock = mpu8_CurBlock = nullptr;
    }
    for (u32 i = 0; mpu8_InitBlock != nullptr && i < n; ++i) {
      const SCR_tt_Var_* table = chain[i]->pt_Vars;
      if (table == nullptr || table->pu8_Init == nullptr) continue;
      // Variables of a table without initial values stay zero from the allocation.
      std::memcpy(mpu8_InitBlock + PositionOf(chain, n, i), table->pu8_Init, table->u32_BlockSize);
    }
    ResolveVarsInstance(total);
  }

  // Must come before the procedure-list pass below, which reads mu32_ProcBlockCount and
  // mppu8_ProcInitBlocks.
  BuildProcListBlocks(nullptr);
  ResolveModelRefs(mpt_Model);

  SCR_ForEachChainTable(mpt_Model, [&](SCR_tt_Var_* table) {
    if (mpu8_InitBlock == nullptr) return;
    const u32 base = SCR_u32_BaseOf(*table);
    // The limit is the rest of the chain block from this table on: with total 40 and base 16, 24
    // bytes.
    ResolveVarsRefs(table, mpu8_InitBlock + base, nullptr, total - base, 0);
  });
  u32 index = 0;
  // index counts lists with variables in chain order and must stay in step with the procedure
  // blocks, so it advances even when no block exists for a list.
  SCR_ForEachChainProcListWithVars(mpt_Model, [&](SCR_tt_ProcedureList_* list) {
    if (index < mu32_ProcBlockCount)
      ResolveVarsRefs(list->pt_Vars, mppu8_ProcInitBlocks[index], nullptr, list->pt_Vars->u32_BlockSize,
                      list->u32_Trailing);
    ++index;
  });
  SCR_BuildRuleRecords(this);
  mp_CompiledState = nullptr;
  // The model's creation entry receives this instance, so it runs after the variable blocks and
  // rule records are in place. The state is null until it returns.
  mp_CompiledState = SCR2CPP_p_CreateState(this);
}

// ---- Once after loading.

void SCR::AddInitCallCallbacks() {
  // Registers a callback signal for each flagged procedure of the chain and raises the engine's
  // matching request, which tells it that such calls are waiting.
  SCR_tt_Model_* chain[SCR_kMaxChain];
  const u32 n = SCR_u32_Chain(mpt_Model, chain);
  const OBJ* owner = po_GetOwnerObject();
  for (u32 i = 0; i < n; ++i)
    for (u32 l = 0; l < chain[i]->u32_ProcListCount; ++l) {
      SCR_tt_ProcedureList_* list = chain[i]->ppt_ProcLists[l];
      for (u32 p = 0; list != nullptr && p < list->u16_Count; ++p) {
        SCR_tt_Procedure_& proc = list->pt_Procs[p];
        const bool a = (proc.u16_Flags & SCR_kProcInitCallA) != 0;
        const bool b = (proc.u16_Flags & SCR_kProcInitCallB) != 0;
        if (!a && !b) continue;
        SCR_tt_Signal_ signal = {};
        signal.u32_ProcListKey = LOA_h_AddressSearchKey(list, nullptr);
        // The signal was zeroed and one byte is left out of the copy, so a name that is too long
        // is cut but still terminated.
        if (proc.pz_Name != nullptr) std::strncpy(signal.az_ProcName, proc.pz_Name, SCR_kNameSize - 1);
        signal.u32_ObjectKey = owner != nullptr ? owner->mu32_Key : 0;
        signal.u32_Rank = 0;
        signal.po_Modifier = this;
        // The signal carries the procedure's address as a 32-bit word, so the procedure record
        // must outlive the registered callback.
        signal.u32_Entry = sys::ToU32(&proc);
        ResolveSignal(&signal, 0, proc.pz_Name);
        // A procedure with both flags is registered for A only, and the request below follows the
        // same choice.
        SCR_CBAdd_C(this, static_cast<i32>(a ? MDF_kCallbackInitCallA : MDF_kCallbackInitCallB), &signal);
        // Without an engine the callback is still registered; only the request is left out.
        if (ViD_gpo_Engine == nullptr) continue;
        if (a)
          ViD_gpo_Engine->mu32_InitCallRequestA = 1;
        else
          ViD_gpo_Engine->mu32_InitCallRequestB = 1;
      }
    }
}

// ---- Names and type rules.

u32 SCR::u32_SearchPosVarByName(const char* name) {
  // 0xFFFFFFFF stands for "not found", since 0 is the valid offset of a first variable.
  const SCR_tt_VarInfo_* info = pt_SearchVarInfoVarByName(name);
  return info != nullptr ? info->u32_Offset : 0xFFFFFFFFu;
}

SCR_tt_VarInfo_* SCR::pt_SearchVarInfoVarByName(const char* name) {
  SCR_tt_Model_* chain[SCR_kMaxChain];
  const u32 n = SCR_u32_Chain(mpt_Model, chain);
  // The nearest model wins, the same precedence that ResolveVarsInstance uses for overrides.
  for (u32 i = 0; i < n; ++i)
    if (SCR_tt_VarInfo_* info = FindInTable(chain[i]->pt_Vars, name)) return info;
  return nullptr;
}

// Binds a rule descriptor to this instance's rule records by name, so SCR_BuildRuleRecords must
// have run. An index other than 0 counts as resolved and is kept.
void SCR::ResolveTypeRule(SCR_tt_TypeRule_* rule) {
  if (rule->u32_Index != 0) return;
  char name[SCR_kNameSize];
  std::memcpy(name, rule->az_Name, SCR_kNameSize);
  // The copy is terminated here because the name in the record may fill its whole field.
  name[SCR_kNameSize - 1] = 0;
  for (u32 i = 0; i < mu32_RuleExecCount; ++i)
    if (SameName(mpt_RuleExecs[i].pt_Rule->pz_Name, name)) {
      // Stored 1-based, so the rule at record 0 gets 1 and 0 keeps meaning unresolved. A name that
      // is not found leaves 0, and the next call searches again.
      rule->u32_Index = i + 1;
      return;
    }
}

// Remembers the last list asked for, so repeated queries for one list skip the map. A miss is
// remembered as well, as 0xFFFFFFFF.
u32 SCR::u32_ProcListIndex(const SCR_tt_ProcedureList_* list) const {
  if (list == nullptr) return 0xFFFFFFFF;
  if (list == mpt_LastProcList) return mu32_LastProcListIndex;
  u32 index = 0xFFFFFFFF;
  if (const void* payload = mo_ProcListIndex.p_Find(sys::ToU32(list), nullptr)) std::memcpy(&index, payload, 4);
  mpt_LastProcList = list;
  mu32_LastProcListIndex = index;
  return index;
}
