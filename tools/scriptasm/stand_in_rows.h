// Stand-in rows: the message modifier's node, with its shape, roles and
// stack effect, for the stream tools and their tests until its own module
// registers it (its handler only skips its operands; no engine code
// registers this row).
#pragma once

#include "script/scr_nodes.h"

namespace scrasm {

inline u32* SkipOperands(u32* node) {
  const SCR_tt_NodeRow* row = SCR_pst_RowAt(*node);
  return node + 1 + SCR_u32_OperandWords(row->st_Shape, node, 0xFFFFFF);
}

using R = SCR_RoleKind;
constexpr SCR_tt_NodeRow ToolRow(u32 id, u32 owner, const char* name, SCR_tt_Shape shape,
                                 SCR_tt_Effect effect = {0, 0, 0, 0}, SCR_tt_Role r1 = {}, SCR_tt_Role r2 = {}) {
  return {SCR_u32_Key(id, owner), SkipOperands, 0, name, shape, {r1, r2}, effect};
}

// In no particular order: registration sorts them.
inline const SCR_tt_NodeRow kStandInRows[] = {
    // The message modifier's node 1: four words, then a stock.
    ToolRow(0x01, 2, "msg.node", SCR_Fixed(39), {0, 0, 4, 1}, {5, R::Stock, 0}),
};

}  // namespace scrasm
