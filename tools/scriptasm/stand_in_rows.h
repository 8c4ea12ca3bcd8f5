// Stand-in rows: the keywords of the text form and two object natives, with
// their shapes, roles and stack effects, for the stream tools and their tests
// until the language's own registrars register them (their handlers only
// skip their operands; no engine code registers these rows).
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
    ToolRow(0x839, 0, "jnz", SCR_Fixed(1), {4, 1, 0, 0}, {1, R::Jump, 1}),
    ToolRow(0x836, 0, "jz.peek", SCR_Fixed(1), {}, {1, R::Jump, 1}),
    ToolRow(0x837, 0, "jnz.peek", SCR_Fixed(1), {}, {1, R::Jump, 1}),
    ToolRow(0x838, 0, "false.jmp", SCR_Fixed(1), {}, {1, R::Jump, 1}),
    ToolRow(0xC5B, 0, "and.sc", SCR_Fixed(1), {}, {1, R::Jump, 1}),
    ToolRow(0xC5C, 0, "or.sc", SCR_Fixed(1), {}, {1, R::Jump, 1}),
    ToolRow(0x81A, 0, "timer.neg", SCR_Fixed(0)),
    ToolRow(0x81B, 0, "timer.test", SCR_Fixed(0)),
    ToolRow(0x823, 0, "mark", SCR_Fixed(0)),
    ToolRow(0x824, 0, "drop", SCR_Fixed(0)),
    ToolRow(0x82C, 0, "bind.ref", SCR_Fixed(2), {4, 1, 0, 0}, {1, R::Offset, 0}, {2, R::Size, 0}),
    ToolRow(0x831, 0, "call.cached", SCR_Call(0)),
    ToolRow(0x81F, 0, "call.ref", SCR_Fixed(0)),
    ToolRow(0xC30, 0, "ret", SCR_Fixed(1), {}, {1, R::Size, 0}),
    ToolRow(0xC2E, 0, "signal.byname", SCR_Call(0)),
    ToolRow(0x80C, 0, "recv.obj", SCR_Fixed(0), {4, 1, 0, 0}),
    ToolRow(0x80D, 0, "recv.mdf", SCR_Fixed(0), {4, 1, 0, 0}),
    ToolRow(0x80F, 0, "recv.univ", SCR_Fixed(0)),
    ToolRow(0x811, 0, "recv.scratch", SCR_Fixed(1), {}, {1, R::Scratch, 0}),
    ToolRow(0x828, 0, "field", SCR_Fixed(1), {4, 1, 4, 1}, {1, R::Offset, SCR_kOffsetMembers}),
    ToolRow(0xA29, 0, "add.i", SCR_Fixed(0), {8, 2, 4, 1}),
    ToolRow(0xC65, 0, "set", SCR_Fixed(0), {8, 2, 0, 0}),
    ToolRow(0x835, 0, "jmp", SCR_Fixed(1), {}, {1, R::Jump, 1}),
    ToolRow(0x834, 0, "jz", SCR_Fixed(1), {4, 1, 0, 0}, {1, R::Jump, 1}),
    ToolRow(0x819, 0, "yield", SCR_Fixed(1), {}, {1, R::Jump, 0}),
    ToolRow(0x7D3, 0, "switch", SCR_Switch(), {4, 1, 0, 0}),
    ToolRow(0x81C, 0, "wait", SCR_Fixed(0), {4, 1, 0, 0}),
    ToolRow(0x810, 0, "recv.script", SCR_Fixed(1), {}, {1, R::Scratch, 0}),
    ToolRow(0x821, 0, "bind", SCR_Fixed(2), {4, 1, 0, 0}, {1, R::Offset, 0}, {2, R::Size, 0}),
    ToolRow(0x822, 0, "call", SCR_Call(0)),
    ToolRow(0x832, 0, "call.model", SCR_Call(1), {}, {1, R::ModelKey, 0}),
    ToolRow(0xAFD, 0, "call.list", SCR_Call(2), {}, {1, R::ModelKey, 0}, {2, R::ListKey, 0}),
    ToolRow(0xC28, 0, "member.name", SCR_Named(), {0, 0, 4, 1}, {1, R::Cache, 0}),
    ToolRow(0xC1E, 0, "member", SCR_Fixed(2), {0, 0, 4, 1}, {1, R::Offset, SCR_kOffsetMembers}, {2, R::Size, 0}),
    ToolRow(0xBBA, 0, "local", SCR_Fixed(1), {0, 0, 4, 1}, {1, R::Local, 0}),
    ToolRow(0xBEC, 0, "plist", SCR_Fixed(1), {0, 0, 4, 1}, {1, R::Plist, 0}),
    ToolRow(0xA2F, 0, "inc.i", SCR_Fixed(0), {4, 1, 0, 0}),
    ToolRow(0xAF3, 0, "vadd", SCR_Fixed(0), {24, 2, 12, 1}),
    ToolRow(0x189C, 0xFFFF, "OBJ_PosGet_C", SCR_Fixed(0), {0, 0, 12, 1}),
    ToolRow(0x18A0, 0xFFFF, "OBJ_PosSet_C", SCR_Fixed(0), {12, 1, 0, 0}),
    // The message modifier's node 1: four words, then a stock.
    ToolRow(0x01, 2, "msg.node", SCR_Fixed(39), {0, 0, 4, 1}, {5, R::Stock, 0}),
};

}  // namespace scrasm
