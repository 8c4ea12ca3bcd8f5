// Stand-in rows: two object natives and the message modifier's node, with
// their shapes, roles and stack effects, for the stream tools and their tests
// until their own modules register them (their handlers only skip their
// operands; no engine code registers these rows).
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
    ToolRow(0x189C, 0xFFFF, "OBJ_PosGet_C", SCR_Fixed(0), {0, 0, 12, 1}),
    ToolRow(0x18A0, 0xFFFF, "OBJ_PosSet_C", SCR_Fixed(0), {12, 1, 0, 0}),
    // The message modifier's node 1: four words, then a stock.
    ToolRow(0x01, 2, "msg.node", SCR_Fixed(39), {0, 0, 4, 1}, {5, R::Stock, 0}),
};

}  // namespace scrasm
