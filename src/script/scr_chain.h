// Walks over a model chain: the instance's model, its parent, and so on up
// to the root. A chain is at most SCR_kMaxChain models long; a parent link
// that comes back to a model already in the chain ends it (stored data
// could make a loop).
#pragma once

#include "platform/sys/types.h"
#include "script/scr_resources.h"

class SCR;

inline constexpr u32 SCR_kMaxChain = 64;

// The chain from `model` to the root into out (at most SCR_kMaxChain);
// returns its length (0 for a null model).
u32 SCR_u32_Chain(SCR_tt_Model_* model, SCR_tt_Model_** out);
// Sum of the block sizes of the chain's variable tables.
u32 SCR_u32_ChainTotal(SCR_tt_Model_* model);
// Number of procedure lists of the chain whose variable block is not empty
// (each model's count cached in the model).
u32 SCR_u32_ChainProcListsWithVars(SCR_tt_Model_* model);
// Gives an instance one execution record per rule and one per rule group of
// its chain's rule lists.
void SCR_BuildRuleRecords(SCR* instance);

// visit(table) for each model of the chain that has a variable table.
template <class Visit>
void SCR_ForEachChainTable(SCR_tt_Model_* model, Visit visit) {
  SCR_tt_Model_* chain[SCR_kMaxChain];
  const u32 n = SCR_u32_Chain(model, chain);
  for (u32 i = 0; i < n; ++i)
    if (chain[i]->pt_Vars != nullptr) visit(chain[i]->pt_Vars);
}

inline bool SCR_b_ProcListHasVars(const SCR_tt_ProcedureList_* list) {
  return list != nullptr && list->pt_Vars != nullptr && list->pt_Vars->u32_BlockSize != 0;
}

// visit(list) for each procedure list with variables, the instance's model
// first, each model's lists in order: the numbering of the instance's
// procedure-list blocks.
template <class Visit>
void SCR_ForEachChainProcListWithVars(SCR_tt_Model_* model, Visit visit) {
  SCR_tt_Model_* chain[SCR_kMaxChain];
  const u32 n = SCR_u32_Chain(model, chain);
  for (u32 i = 0; i < n; ++i)
    for (u32 l = 0; l < chain[i]->u32_ProcListCount; ++l)
      if (SCR_b_ProcListHasVars(chain[i]->ppt_ProcLists[l])) visit(chain[i]->ppt_ProcLists[l]);
}
