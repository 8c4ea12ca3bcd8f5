/*
 * Keeps the registration rows beside the dispatch table and uses both to turn stored node streams
 * from keys into ranks. One rank indexes both tables, so they have to stay in the same order; bulk
 * registration appends and sorts once at the end. SCR::ResolveNodes checks a whole stream before
 * it rewrites keys and operands in place. From then on the node words are ranks, which
 * SCR::ChangeReferenceNodes expects, while SCR::pu32_NextNode looks its word up as a key. A row
 * added after streams are resolved can shift the ranks they already hold.
 */
#include "script/scr_nodes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/checked.h"
#include "script/scr_exec.h"
#include "script/scr_module.h"
#include "script/scr_records.h"
#include "script/scr_stack.h"
#include "world/obj_object.h"

u32 SCR_gau32_ControlCodes[7] = {};

namespace {

// The rows, sorted by key outside fast mode (the same order as the dispatch
// table once registration ends).
std::vector<const SCR_tt_NodeRow*>& Rows() {
  // Holds pointers into the callers' arrays, not copies, so a registered row must outlive its
  // entry here.
  static std::vector<const SCR_tt_NodeRow*> rows;
  return rows;
}

bool KeyLess(const SCR_tt_NodeRow* a, const SCR_tt_NodeRow* b) { return a->u32_Key < b->u32_Key; }

constexpr u32 kBaseIdLast = 0x6A;
// True for owner 0 and ids 1 to 0x6A: 0x190000 passes, 0x0A290000 does not. Only checked builds
// call it, hence the attribute.
[[maybe_unused]] bool IsBaseKey(u32 key) { return (key & 0xFFFF) == 0 && (key >> 16) >= 1 && (key >> 16) <= kBaseIdLast; }

u32 Refuse(u32* stream, u32 word, const char* why) {
  CFG_Report("[SCR]ERR0002: Node stream refused at word %u: %s\n", word, why);
  // A leading 0 makes the refused stream read as empty. The write needs at least one word, which
  // SCR::ResolveNodes ensures by returning early on a count of 0.
  stream[0] = 0;
  return 0;
}

// Keys whose key operand may hold a value that is not a key.
constexpr u32 kKeyObject = 0x190000;
constexpr u32 kKeyModifier = 0x1A0000;
// Operand 3 of 0x190000 is a value and 6 is a key; for 0x1A0000 an odd 7 is a value and 8 a key.
// Without this test a plain value would be handed to LOA_ResolveKey.
bool KeyOperandIsValue(u32 key, u32 operand) {
  return (key == kKeyObject && operand >= 1 && operand <= 5) || (key == kKeyModifier && (operand & 1) != 0);
}

}  // namespace

// ---- Registration

u32 SCR_RegisterRows(const SCR_tt_NodeRow* rows, u32 count) {
  // Before the scripting module starts (or after it stopped) there is no
  // table to register into.
  if (SCR_gb_Started == 0) return 0;
  std::vector<const SCR_tt_NodeRow*>& side = Rows();
  const u32 fast = SCR_go_KeyHandlers.b_IsFastMode();
  for (u32 i = 0; i < count; ++i) {
    const SCR_tt_NodeRow& row = rows[i];
#if ZEM_CHECKED
    if (fast == 0 && !IsBaseKey(row.u32_Key)) {
      char text[160];
      std::snprintf(text, sizeof text, "script row %s registered outside fast mode", row.pz_Name);
      sys::Fatal(text);
    }
#endif
    SCR_tt_KeyHandler_ payload = {row.pfn_Handler, row.u32_Key, row.u32_Info};
    if (SCR_go_KeyHandlers.p_Add(row.u32_Key, &payload) == nullptr) return 0;
    if (fast != 0) {
      side.push_back(&row);
      continue;
    }
    // With keys 0x10000 and 0x30000 present, 0x20000 goes in at index 1 and moves 0x30000 to rank
    // 2. An equal key is replaced in place, so no rank moves.
    auto at = std::lower_bound(side.begin(), side.end(), &row, KeyLess);
    if (at != side.end() && (*at)->u32_Key == row.u32_Key)
      *at = &row;
    else
      side.insert(at, &row);
  }
  if (fast == 0) SCR_RefreshHandlers();
  return 1;
}

void SCR_BeginRegistration() { SCR_go_KeyHandlers.SetFastMode(1); }

u32 SCR_EndRegistration() {
  SCR_go_KeyHandlers.SetFastMode(0);
  std::vector<const SCR_tt_NodeRow*>& side = Rows();
  // Stable, so rows with equal keys keep their registration order and the report names the earlier
  // one first. Sorting also puts duplicates side by side, which lets the loop compare neighbours
  // only.
  std::stable_sort(side.begin(), side.end(), KeyLess);
  u32 ok = 1;
  for (std::size_t i = 1; i < side.size(); ++i) {
    if (side[i]->u32_Key != side[i - 1]->u32_Key) continue;
    CFG_Report("[SCR]ERR0003: Script key 0x%08X registered twice (%s, %s)\n", side[i]->u32_Key, side[i - 1]->pz_Name,
               side[i]->pz_Name);
    ok = 0;
  }
  SCR_RefreshHandlers();
  return ok;
}

void SCR_ClearRows() { Rows().clear(); }

// ---- Ranks

u32 SCR_u32_GetRankID(u32 key) {
  // Stays 0 on a miss, but the element at index 0 gives 0 too. SCR_pst_RowOf tells the cases apart
  // by testing the result of p_Find.
  u32 index = 0;
  return SCR_go_KeyHandlers.p_Find(key, &index) != nullptr ? index : 0u;
}

u32 SCR_u32_GetRankIDInfo(u32 key, u32) { return SCR_u32_GetRankID(key); }

u32 SCR_u32_GetRankCount() { return SCR_go_KeyHandlers.u32_GetCount(); }

const SCR_tt_NodeRow* SCR_pst_RowAt(u32 rank) {
  const std::vector<const SCR_tt_NodeRow*>& side = Rows();
  return rank < side.size() ? side[rank] : nullptr;
}

namespace {
// Given out in place of a null handler, so a caller can run the result for any rank; it ends the
// run with code 3.
u32* RankOutOfRange(u32*) { return SCR_pu32_Code(SCR_kCodeEnd); }
}  // namespace

SCR_tdpfn_Handler SCR_pfn_HandlerAt(u32 rank) {
  if (rank >= SCR_go_KeyHandlers.u32_GetCount()) return RankOutOfRange;
  SCR_tt_KeyHandler_ element;
  std::memcpy(&element, SCR_go_KeyHandlers.p_GetValAt(rank), sizeof element);
  return element.pfn_Handler;
}

const SCR_tt_NodeRow* SCR_pst_RowOf(u32 key) {
  u32 index = 0;
  if (SCR_go_KeyHandlers.p_Find(key, &index) == nullptr) return nullptr;
  return SCR_pst_RowAt(index);
}

u32 SCR::b_TypeKey(u32 key) {
  const void* payload = SCR_go_KeyHandlers.p_Find(key, nullptr);
  if (payload == nullptr) return 0;
  SCR_tt_KeyHandler_ element;
  std::memcpy(&element, payload, sizeof element);
  return (element.u32_Info & SCR_INFO_KEY) != 0 ? 1u : 0u;
}

u32 SCR::b_TypeKeyInfo(u32 key, u32) { return b_TypeKey(key); }

// ---- Walking

u32 SCR_u32_OperandWords(const SCR_tt_Shape& shape, const u32* node, u32 available) {
  // Operands are words 1 to `available`, hence <=. The mask drops the stamp, so 0x12340003 reads
  // as 3, and no masked length can be mistaken for the 0xFFFFFFFF failure mark.
  auto length = [&](u32 word) -> u32 { return word <= available ? node[word] & SCR_kLengthMask : 0xFFFFFFFFu; };
  switch (shape.e_Kind) {
    case SCR_ShapeKind::Fixed:
      return shape.u8_N;
    case SCR_ShapeKind::Block: {
      const u32 n = length(1);
      return n == 0xFFFFFFFF ? n : 1 + n;
    }
    case SCR_ShapeKind::Switch: {
      const u32 n = length(1);
      return n == 0xFFFFFFFF ? n : 1 + 2 * n;
    }
    case SCR_ShapeKind::Call: {
      // With p = 1 and a length of 2 in operand word 3, the node has 1 + 2 + 2 = 5 operand words.
      const u32 n = length(shape.u8_N + 2u);
      return n == 0xFFFFFFFF ? n : shape.u8_N + 2u + n;
    }
    case SCR_ShapeKind::Named: {
      const u32 n = length(2);
      return n == 0xFFFFFFFF ? n : 2 + n;
    }
  }
  return 0xFFFFFFFF;
}

u32* SCR::pu32_NextNode(u32* node) {
  const SCR_tt_NodeRow* row = SCR_pst_RowOf(*node);
  if (row == nullptr) return node + 1;
  const u32 n = SCR_u32_OperandWords(row->st_Shape, node, 0xFFFF'FFFEu);
  return node + 1 + n;
}

// ---- Resolution

namespace {

// Kept until the walk is over, because whether a forward target starts a node is not known sooner.
// The target has 64 bits so that a negative or oversized one shows up instead of wrapping.
struct Jump {
  u32 u32_From;
  i64 i64_Target;
};

// The jump targets of the node at `at`.
void CollectJumps(const u32* stream, u32 at, const SCR_tt_NodeRow& row, std::vector<Jump>* jumps) {
  for (const SCR_tt_Role& role : row.ast_Roles) {
    if (role.u8_Word == 0) break;
    if (role.e_Kind != SCR_RoleKind::Jump) continue;
    const i32 offset = static_cast<i32>(stream[at + role.u8_Word]);
    jumps->push_back({at, static_cast<i64>(at) + role.u8_Param + offset});
  }
  if (row.st_Shape.e_Kind != SCR_ShapeKind::Switch) return;
  // Pair 0 is the default (offset 0: continue after the table); pairs 1 to
  // n - 1 are (value, offset); offsets count from word 2.
  const u32 n = stream[at + 1] & SCR_kLengthMask;
  for (u32 pair = 0; pair < n; ++pair) {
    // At node 10 with n = 2 the offsets are words 13 and 15. An offset of 4 leads to word 16, the
    // first after the table.
    const i32 offset = static_cast<i32>(stream[at + 3 + 2 * pair]);
    if (pair == 0 && offset == 0) continue;
    jumps->push_back({at, static_cast<i64>(at) + 2 + offset});
  }
}

// The bounds checks of stored data: 1 when the stream may be resolved.
u32 b_CheckStream(u32* stream, u32 count) {
  std::vector<u8> starts(count, 0);
  std::vector<Jump> jumps;
  u32 at = 0;
  bool unregistered = false;  // an unregistered key was met
  for (;;) {
    if (at >= count) return Refuse(stream, at, "no final 0");
    const u32 word = stream[at];
    // The final 0 is marked as well, so a jump to the end of the stream is allowed.
    starts[at] = 1;
    if (word == 0) break;
    const SCR_tt_NodeRow* row = (word >> 16) != 0 ? SCR_pst_RowOf(word) : nullptr;
    if (row == nullptr) {
      // Past an unregistered key the words may be its operands: the walk
      // goes on one word at a time and every word that names no row
      // resolves to 0 like the key.
      if ((word >> 16) == 0 && !unregistered) return Refuse(stream, at, "not a node key");
      unregistered = true;
      ++at;
      continue;
    }
    const u32 available = count - at - 1;
    const u32 n = SCR_u32_OperandWords(row->st_Shape, stream + at, available);
    // This also catches the 0xFFFFFFFF of a length word past the end. It has to come before
    // CollectJumps, which reads operands without a bounds test.
    if (n > available) return Refuse(stream, at, "operands past the end");
    CollectJumps(stream, at, *row, &jumps);
    at += 1 + n;
  }
  for (const Jump& jump : jumps) {
    if (jump.i64_Target < 0 || jump.i64_Target >= count || starts[static_cast<u32>(jump.i64_Target)] == 0)
      return Refuse(stream, jump.u32_From, "jump target is not a node");
  }
  return 1;
}

BIG* Project() { return ViD_gpo_Project; }

}  // namespace

u32 SCR::ResolveNodes(u32* stream, u32 wordCount, SCR_tt_Model_*, u32 context) {
  if (stream == nullptr) return 1;
  if (wordCount == 0) return 0;
  if (b_CheckStream(stream, wordCount) == 0) return 0;
  u32 at = 0;
  while (stream[at] != 0) {
    const u32 word = stream[at];
    const SCR_tt_NodeRow* row = (word >> 16) != 0 ? SCR_pst_RowOf(word) : nullptr;
    // An unregistered key is no error: it becomes 0, which ends the run when
    // it is reached, and the resolution goes on at the next word.
    if (row == nullptr) {
      stream[at++] = 0;
      continue;
    }
    const u32 n = SCR_u32_OperandWords(row->st_Shape, stream + at, wordCount - at - 1);
    if ((row->u32_Info & SCR_INFO_KEY) != 0 && !KeyOperandIsValue(word, stream[at + 1]))
      LOA_ResolveKey(Project(), &stream[at + 1], context);
    for (const SCR_tt_Role& role : row->ast_Roles) {
      if (role.u8_Word == 0) break;
      u32* operand = &stream[at + role.u8_Word];
      if (role.e_Kind == SCR_RoleKind::Signal) {
        SCR::ResolveSignal(reinterpret_cast<SCR_tt_Signal_*>(operand), context, "");
      } else if (role.e_Kind == SCR_RoleKind::Stock && ViD_gpo_Engine != nullptr) {
        ViD_gpo_Engine->ResolveStock(Project(), reinterpret_cast<ViD_tt_Stock_*>(operand), context, "");
      }
    }
    // Replaces the key for good: a second pass would read a rank below 0x10000 as no node key and
    // refuse the stream.
    stream[at] = SCR_u32_GetRankID(word);
    at += 1 + n;
  }
  return 1;
}

void SCR::ChangeReferenceNodes(u32* stream, OBJ* from, OBJ* to) {
  if (stream == nullptr) return;
  const u32 fromKey = from != nullptr ? from->mu32_Key : 0;
  u32 at = 0;
  while (stream[at] != 0) {
    const u32 rank = stream[at];
    const SCR_tt_NodeRow* row = SCR_pst_RowAt(rank);
    if (row == nullptr) break;
    const u32 key = row->u32_Key;
    // The key stands here only while the node is being changed; the rank goes back before the step
    // to the next node, because execution indexes the dispatch table with it.
    stream[at] = key;
    const u32 n = SCR_u32_OperandWords(row->st_Shape, stream + at, 0xFFFF'FFFEu);
    if ((row->u32_Info & SCR_INFO_KEY) != 0 && !KeyOperandIsValue(key, stream[at + 1])) {
      void* address = sys::FromU32<void>(stream[at + 1]);
      if (address != nullptr && LOA_h_AddressSearchKey(address, nullptr) == fromKey) stream[at + 1] = sys::ToU32(to);
    }
    for (const SCR_tt_Role& role : row->ast_Roles) {
      if (role.u8_Word == 0) break;
      u32* operand = &stream[at + role.u8_Word];
      if (role.e_Kind == SCR_RoleKind::Signal) {
        SCR_tt_Signal_* signal = reinterpret_cast<SCR_tt_Signal_*>(operand);
        if (signal->u32_ObjectKey == fromKey && to != nullptr && to->mu32_Key != 0) {
          signal->u32_ObjectKey = to->mu32_Key;
          SCR::ResolveSignal(signal, 0, "");
        }
      } else if (role.e_Kind == SCR_RoleKind::Stock) {
        ViD::ChangeReferenceStock(reinterpret_cast<ViD_tt_Stock_*>(operand), from, to);
      }
    }
    stream[at] = rank;
    at += 1 + n;
  }
}
