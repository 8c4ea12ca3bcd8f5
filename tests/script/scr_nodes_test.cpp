// Node streams and the dispatch table: registration and ranks, the walker,
// load-time resolution with its refusals, reference changes, execution of
// base nodes by rank.

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/loader/loa_loader.h"
#include "script/modifier_ref.h"
#include "script_test_support.h"
#include "world/obj_object.h"

namespace {

using scripttest::Stream;

// Base node keys carry the node id in the high half and owner 0 in the low half, so id 0x14 is
// written 0x140000.
constexpr u32 kInt = 0x140000;
constexpr u32 kFloat = 0x150000;
constexpr u32 kVec = 0x160000;
constexpr u32 kBlock = 0x170000;
constexpr u32 kResource = 0x180000;
constexpr u32 kObject = 0x190000;
constexpr u32 kModifier = 0x1A0000;
constexpr u32 kStock = 0x1D0000;
constexpr u32 kJump = SCR_u32_Key(0x835, 0);
constexpr u32 kSwitch = SCR_u32_Key(0x7D3, 0);
constexpr u32 kCall = SCR_u32_Key(0x822, 0);
constexpr u32 kNamed = SCR_u32_Key(0xC28, 0);

// A keyword that skips its operands.
u32* Skip(u32* node) {
  // Handlers run on resolved streams, where the first word is a rank and no longer a key, so the
  // row is fetched by rank.
  const SCR_tt_NodeRow* row = SCR_pst_RowAt(*node);
  return node + 1 + SCR_u32_OperandWords(row->st_Shape, node, 0xFFFFFF);
}
// A jump relative to its operand word.
u32* JumpBy(u32* node) { return node + 1 + static_cast<i32>(node[1]); }

// Builds a row with empty operand roles. A keyword whose operand needs a role, such as the jump,
// has to have it added afterwards.
SCR_tt_NodeRow Row(u32 key, SCR_tt_Shape shape, const char* name = "test", SCR_tdpfn_Handler handler = Skip) {
  return {key, handler, 0, name, shape, {}, {0, 0, 0, 0}};
}

// The keywords the stream tests use: a jump, a switch, calls, a named member.
std::vector<SCR_tt_NodeRow> ControlRows() {
  // The jump has to stay first, because its role is added through rows[0].
  std::vector<SCR_tt_NodeRow> rows = {Row(kJump, SCR_Fixed(1), "jmp", JumpBy), Row(kSwitch, SCR_Switch(), "switch"),
                                      Row(kCall, SCR_Call(0), "call"), Row(kNamed, SCR_Named(), "member.name")};
  // Marks the operand word as a jump distance. The tests on bad jump targets rely on this, as a
  // plain number would not be checked as a target.
  rows[0].ast_Roles[0] = {1, SCR_RoleKind::Jump, 1};
  return rows;
}

class Nodes : public scripttest::ScriptTest {
 protected:
  // Keeps a copy of the rows in the fixture, so the data outlives the caller's local vector.
  // Moving the inner vectors when mo_Rows grows does not move their rows. A failed assertion
  // leaves this helper but not the test that called it.
  void Register(const std::vector<SCR_tt_NodeRow>& rows) {
    mo_Rows.push_back(rows);
    SCR_BeginRegistration();
    ASSERT_EQ(SCR_RegisterRows(mo_Rows.back().data(), static_cast<u32>(mo_Rows.back().size())), 1u);
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  u32 Resolve(Stream& s) { return SCR::ResolveNodes(s.p(), s.u32_Count(), nullptr, 0); }

  std::vector<std::vector<SCR_tt_NodeRow>> mo_Rows;
};

TEST_F(Nodes, BaseNodesAreTheValueTypesWithTheirInfo) {
  // No rows are added here, so the table holds just the base nodes: 82 of them, with ranks 0 to 81
  // in key order.
  EXPECT_EQ(SCR_u32_GetRankCount(), 82u);
  EXPECT_EQ(SCR_u32_GetRankID(0x10000), 0u);  // the smallest key
  EXPECT_EQ(SCR_pst_RowAt(81)->u32_Key, 0x6A0000u);
  for (u32 key : {kResource, kObject, kModifier, 0x1F0000u, 0x210000u, 0x370000u, 0x4A0000u, 0x4C0000u, 0x690000u})
    EXPECT_EQ(SCR::b_TypeKey(key), 1u) << std::hex << key;
  for (u32 key : {kInt, kFloat, kVec, kStock, 0x12345678u}) EXPECT_EQ(SCR::b_TypeKeyInfo(key, 99), 0u) << key;
}

// Records the ranks of one registration, rebuilds the table with the rows in reverse order and
// expects the same ranks. Rank is the position in key order and must not depend on who registers
// first.
TEST_F(Nodes, RanksDoNotDependOnRegistrationOrder) {
  std::vector<SCR_tt_NodeRow> rows = ControlRows();
  rows.push_back(Row(SCR_u32_Key(0x189C, 0xFFFF), SCR_Fixed(0), "OBJ_PosGet_C"));
  rows.push_back(Row(SCR_u32_Key(0x01, 1), SCR_Fixed(0), "DST_1"));
  Register(rows);
  std::vector<u32> ranks;
  for (const SCR_tt_NodeRow& row : rows) ranks.push_back(SCR_u32_GetRankID(row.u32_Key));

  // The table has to be rebuilt from the base nodes. Registering the same keys into the old table
  // would make them duplicates, which SCR_EndRegistration refuses.
  SCR_Destroy();
  ASSERT_EQ(SCR_b_Init(), 1u);
  std::vector<SCR_tt_NodeRow> reversed(rows.rbegin(), rows.rend());
  Register(reversed);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(SCR_u32_GetRankID(rows[i].u32_Key), ranks[i]) << i;
  // Sorted by unsigned key: id 1 of owner 1 right after base id 1.
  EXPECT_EQ(SCR_u32_GetRankID(SCR_u32_Key(0x01, 1)), 1u);
  EXPECT_EQ(SCR_u32_GetRankID(SCR_u32_Key(0x189C, 0xFFFF)), SCR_u32_GetRankCount() - 1);
  // Strictly rising keys also prove that no key is in the table twice.
  for (u32 rank = 1; rank < SCR_u32_GetRankCount(); ++rank)
    EXPECT_LT(SCR_pst_RowAt(rank - 1)->u32_Key, SCR_pst_RowAt(rank)->u32_Key);
}

// Steps over the key word and one operand. The test needs it for its address, which differs from
// that of the original handler.
u32* Replacement(u32* node) { return node + 2; }

TEST_F(Nodes, ASortedModeReAddKeepsTheSecondPayload) {
  // Without SCR_BeginRegistration the table is in sorted mode. The key exists already, so its row
  // is replaced in place: the count stays 82 while handler and name change.
  static const SCR_tt_NodeRow again[] = {{kInt, Replacement, 0x10, "int.again", SCR_Fixed(1), {}, {}}};
  ASSERT_EQ(SCR_RegisterRows(again), 1u);
  EXPECT_EQ(SCR_u32_GetRankCount(), 82u);
  const u32 rank = SCR_u32_GetRankID(kInt);
  EXPECT_EQ(SCR_pfn_HandlerAt(rank), &Replacement);
  EXPECT_STREQ(SCR_pst_RowAt(rank)->pz_Name, "int.again");
}

TEST_F(Nodes, AKeyRegisteredTwiceInFastModeStopsRegistrationNamingBothRows) {
  static const SCR_tt_NodeRow twice[] = {Row(kJump, SCR_Fixed(1), "first"), Row(kJump, SCR_Fixed(1), "second")};
  SCR_BeginRegistration();
  // Fast mode accepts both rows without complaint. The duplicate comes to light when
  // SCR_EndRegistration closes the table.
  ASSERT_EQ(SCR_RegisterRows(twice), 1u);
  EXPECT_EQ(SCR_EndRegistration(), 0u);
  // This check is fatal because the next line calls back(), which must not be used on an empty
  // list.
  ASSERT_EQ(scripttest::CountReports("[SCR]ERR0003"), 1u);
  EXPECT_NE(scripttest::Reports().back().find("first, second"), std::string::npos);
}

// Only base nodes are registered in sorted mode: a checked build stops at any
// other row registered outside fast mode.
using NodesDeathTest = Nodes;
TEST_F(NodesDeathTest, ARowOutsideFastModeStopsACheckedBuild) {
  if (!ZEM_CHECKED) GTEST_SKIP() << "only checked builds refuse the row";
  static const SCR_tt_NodeRow late[] = {Row(kJump, SCR_Fixed(1), "jmp.late")};
  // googletest runs the statement in a child process, so the stop does not end this process and
  // its table stays as it was.
  EXPECT_DEATH(SCR_RegisterRows(late), "jmp.late registered outside fast mode");
}

TEST_F(Nodes, UnregisteredKeysResolveToZeroAndEndTheRun) {
  EXPECT_EQ(SCR_u32_GetRankID(0x12345678), 0u);
  EXPECT_EQ(SCR_u32_GetRankIDInfo(0x00070000, 5), 0u);  // a base id with no node
  // An unknown key has no known operands, so it counts as one word and the next word is read as a
  // key again. The second integer is therefore resolved, yet never run, because the 0 in front of
  // it ends the run.
  Stream s({kInt, 7, 0x12345678, kInt, 8, 0});
  ASSERT_EQ(Resolve(s), 1u);
  EXPECT_EQ(s.Words(), (std::vector<u32>{SCR_u32_GetRankID(kInt), 7, 0, SCR_u32_GetRankID(kInt), 8, 0}));
  SCR_ResetOperands();
  EXPECT_EQ(scripttest::Run(s.p()), scripttest::kEnded);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, 1u);  // the first constant only
}

// Each key of the walker table advances by the listed number of words.
TEST_F(Nodes, TheWalkerAdvancesByEachShape) {
  struct Case {
    u32 id;
    SCR_tt_Shape shape;
    std::vector<u32> operands;
    u32 advance;
  };
  std::vector<Case> cases;
  // Adds one case per id, with both ends of a range included. The advance is the operand count
  // plus 1 for the key word itself.
  auto ids = [&](std::initializer_list<std::pair<u32, u32>> ranges, u8 operands) {
    for (auto [first, last] : ranges)
      for (u32 id = first; id <= last; ++id) cases.push_back({id, SCR_Fixed(operands), {}, operands + 1u});
  };
  ids({{0x810, 0x811}, {0x819, 0x819}, {0x828, 0x828}, {0x834, 0x839}, {0x9F7, 0x9F7}, {0xBBA, 0xBBD},
       {0xBEC, 0xBEF}, {0xC30, 0xC30}, {0xC33, 0xC4E}, {0xC50, 0xC50}, {0xC53, 0xC53}, {0xC58, 0xC5C},
       {0xC62, 0xC62}, {0xC64, 0xC64}, {0xC66, 0xC68}},
      1);
  ids({{0x821, 0x821}, {0x82C, 0x82C}, {0xC1E, 0xC1E}, {0xC4F, 0xC4F}, {0xC51, 0xC51}}, 2);
  ids({{0x829, 0x829}, {0xC1F, 0xC1F}}, 3);
  ids({{0x82A, 0x82A}, {0xC20, 0xC20}}, 4);
  ids({{0x82B, 0x82B}, {0xC21, 0xC21}}, 5);
  // Length words carry a stamp in their high half.
  cases.push_back({0x7D3, SCR_Switch(), {3}, 2 + 2 * 3});
  // The low half of the length word counts: 0x00AB0002 means 2 words of name after the 3 fixed
  // words.
  for (u32 id : {0x822u, 0x831u, 0xC2Eu}) cases.push_back({id, SCR_Call(0), {0xFFFFFFFF, 0x00AB0002}, 3 + 2});
  for (u32 id = 0xC28; id <= 0xC2B; ++id) cases.push_back({id, SCR_Named(), {0xFFFFFFFF, 0x00000004}, 3 + 4});
  // SCR_Call(1) has one extra word in front of the name fields, so the fixed part grows to 4.
  // SCR_Call(2) below makes it 5.
  cases.push_back({0x832, SCR_Call(1), {0x1234, 0xFFFFFFFF, 0x00110001}, 4 + 1});
  cases.push_back({0xAFD, SCR_Call(2), {1, 2, 0xFFFFFFFF, 3}, 5 + 3});
  std::vector<SCR_tt_NodeRow> rows;
  // Rows are made before the base node cases join the list. Those keys are in the table already
  // and must not be registered a second time.
  for (const Case& c : cases) rows.push_back(Row(SCR_u32_Key(c.id, 0), c.shape));
  rows.push_back(Row(0x2AF8FFFF, SCR_Fixed(15)));
  Register(rows);
  cases.push_back({0, SCR_Fixed(15), {}, 16});  // 0x2AF8FFFF
  // Base nodes.
  for (auto [id, advance] : std::initializer_list<std::pair<u32, u32>>{
           {0x14, 2}, {0x15, 2}, {0x1C, 2}, {0x43, 3}, {0x16, 4}, {0x44, 4}, {0x45, 5}, {0x46, 5}, {0x34, 18},
           {0x1D, 36}, {0x31, 57}, {0x3C, 22}, {0x3E, 17}, {0x4D, 6}, {0x6A, 4}, {0x3B, 3}, {0x01, 1}})
    cases.push_back({id, SCR_Fixed(0), {}, advance});
  cases.push_back({0x17, SCR_Block(), {0x00010003}, 2 + 3});
  cases.push_back({0x5F, SCR_Block(), {2}, 2 + 2});
  for (const Case& c : cases) {
    // 80 words are more than the longest advance in the table, 57, so a walker reading operands
    // stays inside the buffer.
    std::vector<u32> words(80, 0);
    // Id 0 stands for the key 0x2AF8FFFF, whose owner is not 0 and which the usual key call with
    // owner 0 cannot make.
    words[0] = c.id == 0 ? 0x2AF8FFFF : SCR_u32_Key(c.id, 0);
    std::copy(c.operands.begin(), c.operands.end(), words.begin() + 1);
    EXPECT_EQ(SCR::pu32_NextNode(words.data()) - words.data(), c.advance) << std::hex << words[0];
  }
  u32 unknown[] = {0x0FFF0000, 0};
  // An unregistered key moves the walker on by one word, the same step that resolution takes.
  EXPECT_EQ(SCR::pu32_NextNode(unknown), unknown + 1);
}

TEST_F(Nodes, KeyOperandsResolveToLoadedAddressesExceptDesignatorsAndDescriptors) {
  OBJ* loaded = NewObject("a", 1);
  LOA_AddAddress(0x00AA0001, loaded);
  const u32 descriptor = SCR_u32_ModifierRef(6, 1, 0);
  // The operands cover a small designator, a loaded key, a key with nothing loaded, a modifier
  // descriptor and a plain 0. Just the two object keys may change: one to an address, the other to
  // 0.
  Stream s({kObject, 3, kObject, 0x00AA0001, kObject, 0x00BB0002, kModifier, descriptor, kResource, 0, 0});
  ASSERT_EQ(Resolve(s), 1u);
  EXPECT_EQ(s[1], 3u);                       // a designator stays
  EXPECT_EQ(s[3], sys::ToU32(loaded));       // the loaded address
  EXPECT_EQ(s[5], 0u);                       // nothing loaded under the key
  EXPECT_EQ(s[7], descriptor);               // odd: a descriptor, not a key
  EXPECT_EQ(s[9], 0u);
  for (u32 at : {0u, 2u, 4u}) EXPECT_EQ(s[at], SCR_u32_GetRankID(kObject));
  EXPECT_EQ(s[6], SCR_u32_GetRankID(kModifier));
  // The loader must forget the address before the test ends, or a later lookup could find it.
  LOA_b_DeleteAddress(loaded);
}

// An unregistered key becomes 0, so a run that reaches it ends there, and
// the resolution goes on: the words after it that name no row become 0 too,
// the keys after it are resolved, and a jump over it runs them.
TEST_F(Nodes, KeysAfterAnUnregisteredKeyAreStillResolved) {
  Register(ControlRows());
  OBJ* loaded = NewObject("a", 1);
  LOA_AddAddress(0x00AA0001, loaded);
  // The jump counts from its operand at word 1, so 1 + 3 = 4 lands on the object node and skips
  // both unknown words.
  Stream s({kJump, 3, 0x7FFF0000, 5, kObject, 0x00AA0001, kInt, 9, 0});
  ASSERT_EQ(Resolve(s), 1u);
  EXPECT_EQ(scripttest::CountReports("[SCR]ERR"), 0u);
  const std::vector<u32> expected = {SCR_u32_GetRankID(kJump), 3, 0, 0, SCR_u32_GetRankID(kObject), sys::ToU32(loaded),
                                     SCR_u32_GetRankID(kInt),  9, 0};
  EXPECT_EQ(s.Words(), expected);
  SCR_ResetOperands();
  EXPECT_EQ(scripttest::Run(s.p()), scripttest::kEnded);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, 2u);  // the object and the integer
  // Started at word 2, the run meets the 0 left by the unknown key at once and pushes nothing.
  SCR_ResetOperands();
  EXPECT_EQ(scripttest::Run(s.p() + 2), scripttest::kEnded);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, 0u);
  LOA_b_DeleteAddress(loaded);
}

TEST_F(Nodes, AStreamOfOnlyTheEndWordResolvesToItself) {
  Stream s({0});
  ASSERT_EQ(Resolve(s), 1u);
  EXPECT_EQ(s[0], 0u);
  EXPECT_EQ(scripttest::Run(s.p()), scripttest::kEnded);
  // A null stream with a count of 0 is accepted as empty, and the reference change below has to
  // put up with null as well.
  EXPECT_EQ(SCR::ResolveNodes(nullptr, 0, nullptr, 0), 1u);
  SCR::ChangeReferenceNodes(nullptr, nullptr, nullptr);
}

struct StreamCase {
  const char* what;
  std::vector<u32> words;
};

// Bad streams are refused before anything in them changes or runs: the
// stream becomes a single 0 word.
TEST_F(Nodes, BadStreamsAreRefusedWhenResolved) {
  Register(ControlRows());
  // A vector needs three operands, and in the first case two words are left. In the jump into an
  // operand, 0xFFFFFFFE is -2, so from word 3 it reaches word 1, the value of the integer. In the
  // jump past the end, 1 + 5 = 6 lies outside a stream of three words.
  const std::vector<StreamCase> cases = {
      {"operands past the end", {kInt, 1, kVec, 0, 0}},
      {"no final 0", {kInt, 1, kInt, 2}},
      {"no final 0 after a block", {kBlock, 2, 5, 0}},
      {"block count past the end", {kBlock, 0x7, 1, 0}},
      {"not a node key", {kInt, 1, 0x00001234, 0}},
      {"jump into an operand", {kInt, 1, kJump, 0xFFFFFFFE, 0}},
      {"jump before the stream", {kJump, 0xFFFFFF00, 0}},
      {"jump past the end", {kJump, 5, 0}},
      {"switch target past the end", {kSwitch, 2, 0, 0, 1, 9, 0}},
      {"switch default into the table", {kSwitch, 1, 0, 1, 0}},
      {"call name past the end", {kCall, 0xFFFFFFFF, 3, 0x41, 0}},
      {"named member past the end", {kNamed, 0xFFFFFFFF, 0x00FF0009, 0}},
  };
  for (const StreamCase& c : cases) {
    // Reports are cleared for each case, so the count of 1 further down belongs to this stream
    // alone.
    scripttest::Reports().clear();
    Stream s(c.words);
    EXPECT_EQ(Resolve(s), 0u) << c.what;
    EXPECT_EQ(s[0], 0u) << c.what;
    const std::vector<u32> after = s.Words();
    // The refusal writes word 0 and nothing else. The remaining words must still be the original
    // keys and operands, not ranks.
    EXPECT_TRUE(std::equal(after.begin() + 1, after.end(), c.words.begin() + 1)) << c.what;
    EXPECT_EQ(scripttest::CountReports("[SCR]ERR0002"), 1u) << c.what;
    EXPECT_EQ(scripttest::Run(s.p()), scripttest::kEnded) << c.what;
  }
}

TEST_F(Nodes, ValidJumpsSwitchesAndNamesResolve) {
  Register(ControlRows());
  // These are the near neighbours of the refused streams. The jump back is -3 from word 3, which
  // is word 0, and the jump by 1 from word 1 reaches the final 0. In the switch with one entry,
  // the distance 2 counts from word 2 and reaches the end at word 4, while a distance of 1 is
  // refused because word 3 is still the table.
  const std::vector<StreamCase> cases = {
      {"jump back to the start", {kInt, 1, kJump, 0xFFFFFFFD, 0}},
      {"jump to the final 0", {kJump, 1, 0}},
      {"switch with a zero default", {kSwitch, 2, 0, 0, 7, 4, kInt, 1, 0}},
      {"switch case to the end", {kSwitch, 1, 0, 2, 0}},
      {"named member", {kNamed, 0xFFFFFFFF, 0x00FF0001, 0x41, 0}},
      {"jump past an unregistered key", {kJump, 3, 0x7FFF0000, 0x1, 0x2, 0}},
      {"stamped call", {kCall, 0xFFFFFFFF, 0x00010001, 0x4142, 0}},
  };
  for (const StreamCase& c : cases) {
    Stream s(c.words);
    EXPECT_EQ(Resolve(s), 1u) << c.what;
    EXPECT_EQ(s[0], SCR_u32_GetRankID(c.words[0])) << c.what;
  }
  EXPECT_EQ(scripttest::CountReports("[SCR]ERR"), 0u);
}

// A rank beyond the table is never executed: its handler ends the run.
TEST_F(Nodes, ARankOutOfRangeEndsTheRun) {
  // The stream is not resolved, so its first word is taken as a rank. The reference change below
  // must also leave such a word alone.
  Stream s({SCR_u32_GetRankCount() + 5, 0});
  EXPECT_EQ(scripttest::Run(s.p()), SCR_kCodeEnd);
  SCR::ChangeReferenceNodes(s.p(), nullptr, nullptr);
  EXPECT_EQ(s[0], SCR_u32_GetRankCount() + 5);
}

TEST_F(Nodes, ChangingReferencesKeepsTheRanksAndRetargetsTheObject) {
  Register(ControlRows());
  OBJ* from = NewObject("from", 1);
  OBJ* to = NewObject("to", 1);
  OBJ* other = NewObject("other", 1);
  from->mu32_Key = 0x00CC0001;
  to->mu32_Key = 0x00CC0002;
  // The loader gets the two objects that resolution has to find. The new object is passed by
  // pointer, so it need not be known there.
  LOA_AddAddress(from->mu32_Key, from);
  LOA_AddAddress(0x00CC0003, other);
  // Object references are mixed with nodes of fixed and variable length. A wrong step over one of
  // them would misplace the later changes. The stock node sits at word 18, so its 35 words start
  // at 19.
  std::vector<u32> words = {kObject, from->mu32_Key, kObject, 0x00CC0003, kObject, 2, kVec, 1, 2, 3,
                            kBlock, 2, 0x11, 0x12, kNamed, 0xFFFFFFFF, 0x00FF0001, 0x41, kStock};
  std::vector<u32> stock(35, 0);
  stock[10] = from->mu32_Key;  // object cell
  words.insert(words.end(), stock.begin(), stock.end());
  // The jump's operand is word 55 and 0xFFFFFFC9 is -55, so the target is word 0.
  words.insert(words.end(), {kJump, 0xFFFFFFC9, 0});  // back to word 0
  Stream s(words);
  ASSERT_EQ(Resolve(s), 1u) << scripttest::Reports().size();
  ASSERT_EQ(s[1], sys::ToU32(from));
  ASSERT_EQ(s[19 + 10], sys::ToU32(from));
  const std::vector<u32> resolved = s.Words();
  SCR::ChangeReferenceNodes(s.p(), from, to);
  // Two words may differ from the resolved stream: the direct reference and the cell in the stock
  // node. The other object, the designator 2 and the ranks keep their values.
  std::vector<u32> expected = resolved;
  expected[1] = sys::ToU32(to);
  expected[19 + 10] = sys::ToU32(to);
  EXPECT_EQ(s.Words(), expected);
  LOA_b_DeleteAddress(from);
  LOA_b_DeleteAddress(other);
}

TEST_F(Nodes, ConstantsPushTheAddressOfTheirInlineValue) {
  // The operands begin at word 1 for the integer, word 3 for the vector and word 7 for node 0x43,
  // which pushes words 7 and 8 as two values. The words of the block start at 11, behind its
  // count.
  Stream s({kInt, 7, kVec, 1, 2, 3, 0x430000, 8, 9, kBlock, 2, 0x11, 0x12, 0x020000, 0});
  ASSERT_EQ(Resolve(s), 1u);
  SCR_ResetOperands();
  EXPECT_EQ(scripttest::Run(s.p()), SCR_kCodeEnd);  // 0x02 cannot run
  ASSERT_EQ(SCR_gu32_NumGlobalStack_Addr, 5u);
  // The value stack counts the bytes of each constant, although the addresses of the first four
  // operands point into the stream.
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, 4u + 12 + 4 + 4 + 4);
  const u32* entries = reinterpret_cast<const u32*>(SCR_gpapu8_GlobalStack_Addr);
  EXPECT_EQ(entries[0], sys::ToU32(s.p() + 1));
  EXPECT_EQ(entries[1], sys::ToU32(s.p() + 3));
  EXPECT_EQ(entries[2], sys::ToU32(s.p() + 7));
  EXPECT_EQ(entries[3], sys::ToU32(s.p() + 8));
  // The block's operand is a value slot holding the address of its words.
  u32 block = 0;
  std::memcpy(&block, SCR_TopRef(), 4);
  EXPECT_EQ(block, sys::ToU32(s.p() + 11));
}

TEST_F(Nodes, AStackOverflowEndsTheRunWithCode3ReportedOnce) {
  std::vector<u32> words;
  // The loop runs to the limit inclusive, so the stream holds one constant more than the address
  // stack has entries. That last push is the one refused.
  for (u32 i = 0; i <= SCR_kAddrStackEntries; ++i) words.insert(words.end(), {kInt, i});
  words.push_back(0);
  Stream s(words);
  ASSERT_EQ(Resolve(s), 1u);
  SCR_ResetOperands();
  EXPECT_EQ(scripttest::Run(s.p()), SCR_kCodeEnd);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, SCR_kAddrStackEntries);
  EXPECT_EQ(SCR_gu32_StackFault, 1u);
  EXPECT_EQ(SCR_PopRef(SCR_kValStackBytes), nullptr);  // more than is there: refused, not reported again
  EXPECT_EQ(scripttest::CountReports("[SCR]ERR0001"), 1u);
  // A matrix constant larger than the free value stack.
  SCR_ResetOperands();
  Stream big({0x3E0000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(Resolve(big), 1u);
  // Leaves 60 bytes free where the matrix needs 64. The fill level must be unchanged afterwards,
  // so nothing is pushed in part.
  SCR_gu32_NumGlobalStack_Val = SCR_kValStackBytes - 60;
  EXPECT_EQ(scripttest::Run(big.p()), SCR_kCodeEnd);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, SCR_kValStackBytes - 60);
}

TEST_F(Nodes, EveryRegisteredKeyIsUniqueNamedAndShaped) {
  Register(ControlRows());
  for (u32 rank = 0; rank < SCR_u32_GetRankCount(); ++rank) {
    const SCR_tt_NodeRow* row = SCR_pst_RowAt(rank);
    ASSERT_NE(row, nullptr);
    // Looking up the key of the row at a rank must lead back to the same rank, which shows that
    // both directions of the table agree.
    EXPECT_EQ(SCR_u32_GetRankID(row->u32_Key), rank);
    ASSERT_NE(row->pz_Name, nullptr);
    EXPECT_NE(row->pz_Name[0], '\0');
    EXPECT_NE(row->pfn_Handler, nullptr);
    if (rank > 0) {
      EXPECT_LT(SCR_pst_RowAt(rank - 1)->u32_Key, row->u32_Key);
    }
  }
}

}  // namespace
