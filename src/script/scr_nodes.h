// Node streams and the dispatch table.
//
// A node stream is an array of 32-bit words: each node word is followed by
// its inline operands, and the word 0 ends the stream. Stored, a node word is
// a key (id << 16 | owner); once resolved, it is the key's rank, its index in
// the dispatch table sorted by key, and execution indexes the table by rank.
//
// Every key comes from a registration row that says, besides its handler and
// info word, its name, its operand shape (how many operand words follow), the
// roles of those words and its stack effect. The rows are kept in a side table
// sorted like the dispatch table: the walker, the resolver, the reference
// change and the stream tools all read them.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/sys/types.h"

class OBJ;
struct SCR_tt_Model_;

// A handler takes the address of its node word and returns the next node
// word to run, or a control code 0 to 6 (SCR_pu32_Code).
using SCR_tdpfn_Handler = u32* (*)(u32* node);

// Control codes stand where a next-node address would: the addresses of the
// seven words of this table.
extern u32 SCR_gau32_ControlCodes[7];
inline u32* SCR_pu32_Code(u32 code) { return &SCR_gau32_ControlCodes[code]; }
// The control code a handler result holds, or 0xFFFFFFFF for a node address.
// Inline: the execute loop asks it after every handler and every call.
inline u32 SCR_u32_ControlCodeOf(const u32* result) {
  const std::less<const u32*> less;
  if (less(result, SCR_gau32_ControlCodes) || !less(result, SCR_gau32_ControlCodes + 7)) return 0xFFFFFFFF;
  return static_cast<u32>(result - SCR_gau32_ControlCodes);
}
// The control codes a handler may return and a run may end with (0 and 6
// end a run like its 0 word):
// 1: suspended: the track or rule keeps its resume node and goes on there at
//    its next run (a wait or a yield);
inline constexpr u32 SCR_kCodeSuspend = 1;
// 2: the run produced a value, the top operand (a condition, a return);
inline constexpr u32 SCR_kCodeValue = 2;
// 3: stop: the run ends and so does the instance's apply for this frame (a
//    stack fault, a node that cannot run); signal calls pass it on;
inline constexpr u32 SCR_kCodeEnd = 3;
// 4: the run ends, passed on by signal calls like 3, the apply goes on;
inline constexpr u32 SCR_kCodeEndRun = 4;
// 5: the run changed its track's function: the track is processed again.
inline constexpr u32 SCR_kCodeTrackChanged = 5;

// Info word: bit 1 marks a first operand that is a resource key resolved at
// load. 1, 4 and 0x10 are carried unchanged.
inline constexpr u32 SCR_INFO_KEY = 0x2;

constexpr u32 SCR_u32_Key(u32 id, u32 owner) { return id << 16 | (owner & 0xFFFF); }
inline constexpr u32 SCR_kOwnerGlobal = 0xFFFF;

// How many operand words follow a node.
enum class SCR_ShapeKind : u8 {
  Fixed,   // n words
  Block,   // 1 + op1
  Switch,  // 1 + 2 * op1
  Call,    // p + 2 + op(p + 2)
  Named,   // 2 + op2
};
struct SCR_tt_Shape {
  SCR_ShapeKind e_Kind;
  u8 u8_N;  // Fixed: n; Call: p
};
constexpr SCR_tt_Shape SCR_Fixed(u8 n) { return {SCR_ShapeKind::Fixed, n}; }
constexpr SCR_tt_Shape SCR_Block() { return {SCR_ShapeKind::Block, 0}; }
constexpr SCR_tt_Shape SCR_Switch() { return {SCR_ShapeKind::Switch, 0}; }
constexpr SCR_tt_Shape SCR_Call(u8 p) { return {SCR_ShapeKind::Call, p}; }
constexpr SCR_tt_Shape SCR_Named() { return {SCR_ShapeKind::Named, 0}; }
// Length words (counts and name lengths) carry a stamp in their high half.
inline constexpr u32 SCR_kLengthMask = 0xFFFF;

// What an operand word means.
enum class SCR_RoleKind : u8 {
  None,
  Key,             // a resource key resolved at load
  Designator1to5,  // a key, except the object designators 1 to 5 (0x19)
  OddKept,         // a key when even; odd values are descriptors (0x1A)
  ModelKey,
  ListKey,
  Jump,  // a signed word offset from the word u8_Param words after the node
  Local,
  Plist,
  Offset,
  Size,
  Count,
  Float,
  Scratch,  // stored 0
  Cache,    // stored -1
  Stock,    // a 140-byte stock starts at this word
  Signal,   // an 84-byte signal starts at this word
};
struct SCR_tt_Role {
  u8 u8_Word;  // operand word, 1 for the first; 0 ends the list
  SCR_RoleKind e_Kind;
  // Jump: the base word; Float: the number of float words (0: 1); Offset:
  // what the offset counts in (SCR_kOffsetLocals, SCR_kOffsetMembers).
  u8 u8_Param;
};
inline constexpr u32 SCR_kMaxRoles = 4;
// An Offset role's block: the running function's locals, or the variable
// block of the target's model chain.
inline constexpr u8 SCR_kOffsetLocals = 0;
inline constexpr u8 SCR_kOffsetMembers = 1;

// Stack effect of one run of the node.
struct SCR_tt_Effect {
  u16 u16_PopBytes;
  u16 u16_PopEntries;
  u16 u16_PushBytes;
  u16 u16_PushEntries;
};

// A registration row.
struct SCR_tt_NodeRow {
  u32 u32_Key;
  SCR_tdpfn_Handler pfn_Handler;
  u32 u32_Info;
  const char* pz_Name;
  SCR_tt_Shape st_Shape;
  SCR_tt_Role ast_Roles[SCR_kMaxRoles];
  SCR_tt_Effect st_Effect;
};

// One element of the dispatch table (payload of the key), in memory only.
struct SCR_tt_KeyHandler_ {
  SCR_tdpfn_Handler pfn_Handler;
  u32 u32_Key;
  u32 u32_Info;
};

// Registers rows. Outside fast mode an add inserts at the sorted place and
// replaces an existing key (row and payload); in fast mode it appends. Checked
// builds refuse rows other than base nodes outside fast mode. 0 when the
// table cannot grow, or when the scripting module has not started.
u32 SCR_RegisterRows(const SCR_tt_NodeRow* rows, u32 count);
template <std::size_t N>
u32 SCR_RegisterRows(const SCR_tt_NodeRow (&rows)[N]) {
  return SCR_RegisterRows(rows, static_cast<u32>(N));
}
// Starts fast mode (registration appends).
void SCR_BeginRegistration();
// Leaves fast mode: sorts the table and the side table once. Two rows with
// one key are reported, naming both, and give 0 (engine creation fails).
u32 SCR_EndRegistration();
// Registers the 82 base nodes (value types), sorted mode.
u32 SCR_b_RegisterBaseNodes();
// Empties the side table (the dispatch table is destroyed by its owner).
void SCR_ClearRows();

// Rank of a key, 0 when it is not registered (the second argument of the Info
// form is ignored).
u32 SCR_u32_GetRankID(u32 key);
u32 SCR_u32_GetRankIDInfo(u32 key, u32);
// Number of registered keys.
u32 SCR_u32_GetRankCount();
// The row and handler of a rank; null past the end.
const SCR_tt_NodeRow* SCR_pst_RowAt(u32 rank);
SCR_tdpfn_Handler SCR_pfn_HandlerAt(u32 rank);
// The row of a key, null when it is not registered.
const SCR_tt_NodeRow* SCR_pst_RowOf(u32 key);

// Operand words of a node with that shape, read from the node's words (n
// words available after the node word; length words masked). 0xFFFFFFFF when
// a length word it needs lies past them.
u32 SCR_u32_OperandWords(const SCR_tt_Shape& shape, const u32* node, u32 available);
