// Script resources and the script modifier: a package written by the
// package writer loads with every block at its offset; instances share
// their model and its streams; the universe and the global library load
// from the configuration; duplicates copy initial values; malformed entries
// are refused.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/big_test_support.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "records/record_writer.h"
#include "script/scr_chain.h"
#include "script/scr_modifier.h"
#include "package_test_support.h"
#include "script_test_support.h"
#include "scriptpkg/script_pkg.h"
#include "streams/stream_builder.h"
#include "world/vid_engine_types.h"
#include "startup/stu_startup.h"

namespace {

using scrpkg::VarDesc;
using scrpkg::VarTable;

constexpr u32 kRoot = 0x31000001;
constexpr u32 kChild = 0x31000002;
constexpr u32 kMain = 0x31000003;
constexpr u32 kProcs = 0x31000004;
constexpr u32 kRules3 = 0x31000005;
constexpr u32 kRules0 = 0x31000006;
constexpr u32 kSets = 0x31000007;
constexpr u32 kInstanceA = 0x31000010;
constexpr u32 kInstanceB = 0x31000011;
constexpr u32 kLibrary = 0x31000030;
constexpr u32 kLibProcs = 0x31000031;
constexpr u32 kTypeInt = 0x140000;
constexpr u32 kTypeVector = 0x160000;
constexpr u32 kInt5 = 0x00140000;  // the integer constant node

VarDesc Var(const std::string& name, uint32_t type, uint32_t offset, uint32_t size, uint16_t flags = 0) {
  VarDesc d;
  d.name = name;
  d.type = type;
  d.offset = offset;
  d.size = size;
  d.flags = flags;
  return d;
}

// Slots in order, the block from the descriptions, initial words at 0.
VarTable Table(std::vector<VarDesc> vars, std::vector<uint32_t> init, scrpkg::VarHeader header = scrpkg::VarHeader::None,
               uint32_t base = 0) {
  VarTable t;
  t.header = header;
  t.base = base;
  t.format = 3;
  for (uint32_t i = 0; i < vars.size(); ++i) {
    vars[i].slot = i;
    t.blockSize = std::max(t.blockSize, vars[i].offset - base + vars[i].size);
  }
  t.vars = std::move(vars);
  if (!init.empty()) {
    t.initial.assign(t.blockSize, 0);
    std::memcpy(t.initial.data(), init.data(), std::min<size_t>(4 * init.size(), t.blockSize));
  }
  return t;
}

std::shared_ptr<VarTable> Members(std::vector<VarDesc> vars) {
  return std::make_shared<VarTable>(Table(std::move(vars), {}));
}

using bigtest::MakeEntry;
using scripttest::Entry;

// The package: a root model with a structure array, a child model whose
// table was stored with a stale base, its function, procedure list, rule
// lists of formats 3 and 0 and data sets, and two instances.
std::vector<bfw::Entry> Package() {
  std::vector<bfw::Entry> entries;
  scrpkg::Model root;
  VarDesc s = Var("s", scrpkg::kTypeStruct, 4, 16);
  s.members = Members({Var("x", kTypeInt, 0, 4), Var("y", kTypeInt, 4, 4)});
  root.vars = Table({Var("a", kTypeInt, 0, 4), s, Var("r", kTypeInt, 20, 4, 0x200)}, {11, 1, 2, 3, 4, 99},
                    scrpkg::VarHeader::DE, 0);
  entries.push_back(Entry("Root", kRoot, root, scrpkg::WriteModel));

  scrpkg::Model child;
  child.parent = kRoot;
  child.vars = Table({Var("b", kTypeVector, 0x100, 16), Var("c", kTypeInt, 0x110, 4, 0x400)}, {5, 6, 7, 8, 9},
                     scrpkg::VarHeader::DF, 0x100);
  child.defaults = {kMain};
  entries.push_back(Entry("Child", kChild, child, scrpkg::WriteModel,
                          {{kMain, 0, scrpkg::kRefFunction},
                           {kProcs, 0, scrpkg::kRefProcList},
                           {kRules3, 0, scrpkg::kRefRuleList},
                           {0x3100FFFF, 0x10000000, scrpkg::kRefFunction},  // skipped
                           {kRules0, 0, scrpkg::kRefRuleList},
                           {kSets, 0, scrpkg::kRefDataSetList}}));

  scrpkg::Function main;
  main.name = "Main";
  main.flags = 2;
  main.stream = {kInt5, 5, 0};
  entries.push_back(Entry("Main", kMain, main, scrpkg::WriteFunction));

  scrpkg::ProcList procs;
  procs.vars = Table({Var("v", kTypeInt, 0, 4, 0x200), Var("w", kTypeInt, 4, 4)}, {21, 22});
  for (auto [name, flags] : {std::pair<const char*, uint16_t>{"Start", 0x101}, {"Late", 0x201}, {"Both", 0x301}}) {
    scrpkg::Procedure p;
    p.name = name;
    p.flags = flags;
    p.stream = {kInt5, 1, 0};
    procs.procs.push_back(p);
  }
  entries.push_back(Entry("Procs", kProcs, procs, scrpkg::WriteProcList));

  scrpkg::RuleList rules3;
  scrpkg::Rule go;
  go.name = "Go";
  go.flags = 1;
  go.group = 0;
  go.order = 2;
  go.start = {kInt5, 1, 0};
  go.action = {kInt5, 2, 0};
  go.sector = 7;
  scrpkg::Rule stay = go;
  stay.name = "Stay";
  stay.flags = 0;
  stay.group = 5;  // no such group
  rules3.rules = {go, stay};
  rules3.groupModes = {3};
  entries.push_back(Entry("Rules3", kRules3, rules3, scrpkg::WriteRuleList));

  scrpkg::RuleList rules0;
  rules0.header = false;
  scrpkg::Rule old = go;
  old.name = "Old";
  rules0.rules = {old};
  entries.push_back(Entry("Rules0", kRules0, rules0, scrpkg::WriteRuleList));

  scrpkg::DataSetList sets;
  sets.flag = 1;
  sets.sets = {{"One", "Uno", {}}, {"Two", "Dos", Table({Var("k", kTypeInt, 0, 4)}, {42})}};
  entries.push_back(Entry("Sets", kSets, sets, scrpkg::WriteDataSetList));

  // Overrides: b stored with 12 bytes, a, a name the chain does not hold,
  // and the structure array with a smaller element.
  scrpkg::Instance a;
  a.model = kChild;
  VarDesc so = Var("s", scrpkg::kTypeStruct, 20, 8);
  so.members = Members({Var("y", kTypeInt, 0, 4)});
  a.vars = Table({Var("b", kTypeVector, 0, 12), Var("a", kTypeInt, 12, 4), Var("zzz", kTypeInt, 16, 4), so},
                 {50, 60, 70, 111, 7, 200, 400});
  entries.push_back(Entry("A", kInstanceA, a, scrpkg::WriteInstance));

  scrpkg::Instance b;
  b.model = kChild;
  b.version = 1;
  b.extra = {1, 2, 3};
  entries.push_back(Entry("B", kInstanceB, b, scrpkg::WriteInstance));
  return entries;
}

// A root model with these variables and one instance of it (kInstanceA).
std::vector<bfw::Entry> OneModel(VarTable vars) {
  scrpkg::Model m;
  m.vars = std::move(vars);
  scrpkg::Instance i;
  i.model = kRoot;
  return {Entry("M", kRoot, m, scrpkg::WriteModel), Entry("I", kInstanceA, i, scrpkg::WriteInstance)};
}

// A TGA file of 2 x 1 pixels of the given depth (32 loads; 24 is refused).
std::vector<uint8_t> Tga(uint8_t depth) {
  std::vector<uint8_t> b(18, 0);
  b[2] = 2;
  b[12] = 2;
  b[14] = 1;
  b[16] = depth;
  for (uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8}) b.push_back(v);
  return b;
}

u32 Word(const u8* block, u32 offset) {
  u32 v = 0;
  std::memcpy(&v, block + offset, 4);
  return v;
}

class ScriptResources : public scripttest::SubsystemsTest {
 protected:
  void TearDown() override {
    LOA_EndStream(nullptr);
    LOA_gu32_StreamVariant = 0;
    for (SCR* s : m_Instances) s->Destroy(1, 0);
    m_Instances.clear();
    SCR_DestroyUniverse();
    SCR_DestroyGlobalLibrary();
    LOA_Reset();
    LOA_ClearReadFailed();
    SubsystemsTest::TearDown();
  }

  void Open(const std::vector<bfw::Entry>& entries, const std::string& config = "") {
    bfw::Writer writer;
    for (const bfw::Entry& e : entries) ASSERT_TRUE(writer.Add(e));
    const std::string path = m_Folder.File("scripts.bf");
    bigtest::WriteOrFail(writer, path);
    if (ViD_gpo_Project != nullptr) {
      ViD_gpo_Project->Destroy();
      delete ViD_gpo_Project;
    }
    auto* big = new BIG_S_P4;
    ASSERT_TRUE(big->b_Open(path.c_str(), 0, 0));
    ViD_gpo_Project = big;
    if (!config.empty()) CFG_LoadText(config.c_str(), static_cast<u32>(config.size()), path.c_str());
  }

  // Loads an instance as an object's loader does.
  static SCR* LoadOnly(u32 key) { return scripttest::LoadInstance(key); }
  // The same, then its passes.
  SCR* Instance(u32 key) { return scripttest::LoadAndStartInstance(key, &m_Instances); }

  template <class T>
  T* Load(u32 key, LOA_tdpfn_LoadCallback callback) {
    T* out = nullptr;
    LOA_MakeFileRef(key, &out, callback, 0, 0);
    LOA_Resolve(ViD_gpo_Project, 0);
    return out;
  }

  std::vector<SCR*> m_Instances;
  bigtest::TempFolder m_Folder;
  bigtest::GlobalStateGuard m_Guard;
};

TEST_F(ScriptResources, APackageLoadsWithEveryBlockAtItsOffset) {
  Open(Package());
  SCR* s = Instance(kInstanceA);
  ASSERT_NE(s, nullptr);
  SCR_tt_Model_* child = s->mpt_Model;
  ASSERT_NE(child, nullptr);
  ASSERT_NE(child->pt_Parent, nullptr);
  EXPECT_EQ(child->h_Key, kChild);
  EXPECT_EQ(child->pt_Parent->pt_Parent, nullptr);

  // The child's table was stored at base 0x100: it moves behind the root's
  // 24 bytes.
  EXPECT_EQ(child->pt_Vars->u32_Base, 24u);
  EXPECT_EQ(child->pt_Vars->pt_Infos[0].u32_Offset, 24u);
  EXPECT_EQ(child->pt_Vars->pt_Infos[1].u32_Offset, 40u);
  EXPECT_EQ(SCR_u32_ChainTotal(child), 44u);

  // Initial block: root values, overridden a, structure elements whose y
  // came from the override, b's first 12 bytes overridden and its last 4
  // kept, c from the model; the unknown override changes nothing.
  const std::vector<u32> expected = {111, 1, 200, 3, 400, 99, 50, 60, 70, 8, 9};
  for (u32 i = 0; i < expected.size(); ++i) EXPECT_EQ(Word(s->mpu8_InitBlock, 4 * i), expected[i]) << "word " << i;
  // Reinit copies it into the current block.
  EXPECT_EQ(std::memcmp(s->mpu8_InitBlock, s->mpu8_CurBlock, 44), 0);
  EXPECT_EQ(s->mpt_InstanceVars->pt_Infos[2].pt_Link, nullptr);
  EXPECT_EQ(s->u32_SearchPosVarByName("C"), 40u);
  EXPECT_EQ(s->u32_SearchPosVarByName("nothing"), 0xFFFFFFFFu);

  // Parts in reference-table order; the flagged reference is skipped.
  ASSERT_EQ(child->u32_FunctionCount, 1u);
  ASSERT_EQ(child->u32_RuleListCount, 2u);
  ASSERT_EQ(child->u32_ProcListCount, 1u);
  ASSERT_EQ(child->u32_DataSetListCount, 1u);
  SCR_tt_Function_* main = child->ppt_Functions[0];
  ASSERT_NE(main, nullptr);
  EXPECT_STREQ(main->az_Name, "Main");
  EXPECT_EQ(main->u16_Flags, SCR_kFunctionResolved | SCR_kFunctionOverridable);
  EXPECT_EQ(main->pu32_Stream[0], SCR_u32_GetRankID(kInt5));
  EXPECT_EQ(s->mapt_TrackFunction[0], main);
  EXPECT_EQ(s->mapu32_TrackResume[0], main->pu32_Stream);
  EXPECT_EQ(s->mapt_TrackFunction[1], nullptr);

  // Procedure-list block, numbered 0.
  ASSERT_EQ(s->mu32_ProcBlockCount, 1u);
  EXPECT_EQ(Word(s->mppu8_ProcInitBlocks[0], 4), 22u);
  EXPECT_EQ(s->u32_ProcListIndex(child->ppt_ProcLists[0]), 0u);

  // Rule lists of formats 3 and 0, and their records.
  SCR_tt_RuleList_* rules3 = child->ppt_RuleLists[0];
  SCR_tt_RuleList_* rules0 = child->ppt_RuleLists[1];
  ASSERT_EQ(rules3->u16_Count, 2u);
  EXPECT_EQ(rules3->pt_Rules[0].u16_Order, 2u);
  EXPECT_EQ(rules3->pt_Rules[0].u16_Sector, 7u);
  ASSERT_EQ(rules3->u32_GroupCount, 1u);
  EXPECT_EQ(rules3->pt_Groups[0].u32_Mode, 3u);
  ASSERT_EQ(rules3->pt_Groups[0].u32_Count, 1u);
  EXPECT_EQ(rules3->pt_Groups[0].ppt_Rules[0], &rules3->pt_Rules[0]);
  EXPECT_EQ(rules0->u32_GroupCount, 0u);
  EXPECT_EQ(rules0->pt_Rules[0].u16_Group, SCR_kNoGroup);
  EXPECT_EQ(rules0->pt_Rules[0].u16_Sector, 0u);
  ASSERT_EQ(s->mu32_RuleExecCount, 3u);
  EXPECT_EQ(s->mpt_RuleExecs[0].u32_Flags, SCR_kRuleExecPaused);
  EXPECT_EQ(s->mpt_RuleExecs[1].u32_Flags, 0u);
  EXPECT_EQ(s->mpt_RuleExecs[2].pt_Rule, &rules0->pt_Rules[0]);
  EXPECT_EQ(s->mpt_RuleExecs[2].pu32_Resume, rules0->pt_Rules[0].apu32_Streams[SCR_kStreamAction]);
  ASSERT_EQ(s->mu32_GroupExecCount, 1u);
  EXPECT_EQ(s->mpt_GroupExecs[0].u32_LastOrder, 0xFFFFFFFFu);

  SCR_tt_TypeRule_ typeRule = {};
  std::strcpy(typeRule.az_Name, "STAY");
  s->ResolveTypeRule(&typeRule);
  EXPECT_EQ(typeRule.u32_Index, 2u);

  SCR_tt_DataSetList_* sets = child->ppt_DataSetLists[0];
  ASSERT_EQ(sets->u32_Count, 2u);
  EXPECT_STREQ(sets->pt_Sets[1].pz_Name, "Two");
  EXPECT_STREQ(sets->pt_Sets[1].pz_SecondName, "Dos");
  EXPECT_EQ(Word(sets->pt_Sets[1].pt_Vars->pu8_Init, 0), 42u);
}

// The loaders read load streams of the three variants as they read entries.
TEST_F(ScriptResources, LoadStreamsOfEveryVariantGiveTheSameInstance) {
  constexpr u32 kSet = 0x310F0000;
  std::vector<bfw::Entry> entries = Package();
  Open(entries);
  for (u32 variant = 1; variant <= 3; ++variant) {
    std::vector<uint8_t> content;
    std::string error;
    ASSERT_TRUE(lsb::Record(
        variant,
        [] {
          if (SCR* s = LoadOnly(kInstanceA)) s->Destroy(1, 0);
        },
        &content, &error))
        << error;
    entries.push_back(lsb::StreamEntry(kSet, variant, LOA_kStreamWorldList, content, variant == 2));
  }
  Open(entries);
  for (u32 variant = 1; variant <= 3; ++variant) {
    SCOPED_TRACE(variant);
    LOA_gu32_StreamVariant = variant;
    LOA_h_BeginStream(ViD_gpo_Project, kSet, LOA_kStreamWorldList);
    ASSERT_TRUE(LOA_b_IsStreaming());
    SCR* s = Instance(kInstanceA);
    EXPECT_FALSE(LOA_b_ReadFailed());
    LOA_EndStream(ViD_gpo_Project);
    LOA_gu32_StreamVariant = 0;
    ASSERT_NE(s, nullptr);
    const std::vector<u32> expected = {111, 1, 200, 3, 400, 99, 50, 60, 70, 8, 9};
    for (u32 i = 0; i < expected.size(); ++i) EXPECT_EQ(Word(s->mpu8_InitBlock, 4 * i), expected[i]) << "word " << i;
    EXPECT_EQ(s->mu32_RuleExecCount, 3u);
    EXPECT_STREQ(s->mpt_Model->ppt_Functions[0]->az_Name, "Main");
    EXPECT_EQ(s->mpt_Model->ppt_Functions[0]->pu32_Stream[0], SCR_u32_GetRankID(kInt5));
    s->Destroy(1, 0);
    m_Instances.pop_back();
  }
}

TEST_F(ScriptResources, TwoInstancesShareStreamsResolvedOnceAndOwnTheirBlocks) {
  Open(Package());
  SCR* a = Instance(kInstanceA);
  SCR* b = Instance(kInstanceB);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->mpt_Model, b->mpt_Model);
  EXPECT_EQ(LOA_u32_GetRefCount(a->mpt_Model), 2u);
  // A second resolution would have refused the stream (a rank is no key).
  EXPECT_EQ(a->mpt_Model->ppt_Functions[0]->pu32_Stream[0], SCR_u32_GetRankID(kInt5));
  EXPECT_EQ(a->mpt_Model->ppt_RuleLists[0]->pt_Rules[0].apu32_Streams[SCR_kStreamAction][0], SCR_u32_GetRankID(kInt5));
  EXPECT_NE(a->mpu8_InitBlock, b->mpu8_InitBlock);
  EXPECT_NE(a->mpt_RuleExecs, b->mpt_RuleExecs);
  EXPECT_EQ(b->mu32_RuleExecCount, 3u);
  // B has no overrides: the model's values.
  EXPECT_EQ(Word(b->mpu8_InitBlock, 0), 11u);
  EXPECT_EQ(Word(b->mpu8_InitBlock, 24), 5u);

  // Destroying one keeps the shared model for the other.
  a->Destroy(1, 0);
  m_Instances.erase(m_Instances.begin());
  EXPECT_EQ(LOA_u32_GetRefCount(b->mpt_Model), 1u);
  EXPECT_EQ(b->mpt_Model->ppt_Functions[0]->pu32_Stream[0], SCR_u32_GetRankID(kInt5));
}

TEST_F(ScriptResources, ADuplicateCopiesInitialValuesAndStartsZeroed) {
  Open(Package());
  SCR* s = Instance(kInstanceA);
  ASSERT_NE(s, nullptr);
  auto* copy = static_cast<SCR*>(s->po_Duplicate(nullptr, 0, nullptr));
  ASSERT_NE(copy, nullptr);
  m_Instances.push_back(copy);
  EXPECT_EQ(copy->mpt_Model, s->mpt_Model);
  EXPECT_EQ(LOA_u32_GetRefCount(s->mpt_Model), 2u);
  ASSERT_NE(copy->mpu8_InitBlock, nullptr);
  EXPECT_NE(copy->mpu8_InitBlock, s->mpu8_InitBlock);
  EXPECT_EQ(std::memcmp(copy->mpu8_InitBlock, s->mpu8_InitBlock, 44), 0);
  for (u32 i = 0; i < 44; i += 4) EXPECT_EQ(Word(copy->mpu8_CurBlock, i), 0u);
  ASSERT_EQ(copy->mu32_ProcBlockCount, 1u);
  EXPECT_EQ(Word(copy->mppu8_ProcInitBlocks[0], 0), 21u);
  EXPECT_EQ(Word(copy->mppu8_ProcCurBlocks[0], 0), 0u);
  EXPECT_EQ(copy->u32_ProcListIndex(s->mpt_Model->ppt_ProcLists[0]), 0u);
  EXPECT_EQ(copy->mu32_RuleExecCount, 3u);
  ASSERT_NE(copy->mpt_InstanceVars, nullptr);
  EXPECT_NE(copy->mpt_InstanceVars, s->mpt_InstanceVars);
  copy->Reinit();
  EXPECT_EQ(Word(copy->mpu8_CurBlock, 0), 111u);
}

// A package text: the child model's table is stored at its place behind
// its parent's, and the instance finds both.
TEST_F(ScriptResources, APackageTextWithAParentChainLoads) {
  const std::string text = R"(
.model Base key=0x34000001 base=0
.var hp 0x140000 0 4 flags=0x200
.init 0 100
.model Door key=0x34000002 parent=@@Base format=3 base=4
.var count 0x140000 4 4
.init 4 7
.function Open key=0x34000003 default=2
    int 1
.end
.instance DoorA key=0x34000004 model=@@Door
)";
  std::vector<bfw::Entry> entries;
  std::string error;
  ASSERT_TRUE(scrpkg::BuildPackage(text, &entries, &error)) << error;
  Open(entries);
  SCR* s = Instance(0x34000004);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Word(s->mpu8_InitBlock, 0), 100u);
  EXPECT_EQ(Word(s->mpu8_CurBlock, 4), 7u);
  EXPECT_EQ(s->u32_SearchPosVarByName("COUNT"), 4u);
  ASSERT_NE(s->mapt_TrackFunction[2], nullptr);
  EXPECT_STREQ(s->mapt_TrackFunction[2]->az_Name, "Open");
}

// Chain offsets: a table stored with a header moves behind its ancestors, a
// table without one keeps its offsets, and a resolved model (with its
// ancestors) is left as it is.
TEST_F(ScriptResources, ChainOffsetsFollowTheAncestorsSizes) {
  auto table = [](u32 base, u32 offset, u32 block) {
    SCR_tt_Var_* t = SCR_pt_New<SCR_tt_Var_>();
    t->u32_Base = base;
    t->u32_Count = 1;
    t->u32_BlockSize = block;
    t->pt_Infos = SCR_pt_New<SCR_tt_VarInfo_>();
    t->pt_Infos[0].u32_Offset = offset;
    t->pt_Infos[0].u32_Size = 4;
    return t;
  };
  SCR_tt_Model_ root = {};
  SCR_tt_Model_ middle = {};
  SCR_tt_Model_ leaf = {};
  middle.pt_Parent = &root;
  leaf.pt_Parent = &middle;
  root.pt_Vars = table(SCR_kNoBase, 4, 8);
  middle.pt_Vars = table(0x40, 0x44, 12);
  leaf.pt_Vars = table(3, 5, 4);
  SCR::CheckVarRefs(&leaf);
  EXPECT_EQ(root.pt_Vars->pt_Infos[0].u32_Offset, 4u);
  EXPECT_EQ(middle.pt_Vars->u32_Base, 8u);
  EXPECT_EQ(middle.pt_Vars->pt_Infos[0].u32_Offset, 12u);
  EXPECT_EQ(leaf.pt_Vars->u32_Base, 20u);
  EXPECT_EQ(leaf.pt_Vars->pt_Infos[0].u32_Offset, 22u);
  EXPECT_EQ(SCR_u32_ChainTotal(&leaf), 24u);

  // Resolved: the middle model and the root stay, the new leaf moves.
  middle.u32_Flags = SCR_kResolved;
  middle.pt_Vars->u32_Base = 0x40;
  SCR_tt_Model_ other = {};
  other.pt_Parent = &middle;
  other.pt_Vars = table(0, 0, 4);
  SCR::CheckVarRefs(&other);
  EXPECT_EQ(middle.pt_Vars->u32_Base, 0x40u);
  EXPECT_EQ(other.pt_Vars->u32_Base, 20u);

  // A parent link that loops back ends the chain.
  root.pt_Parent = &leaf;
  SCR_tt_Model_* chain[SCR_kMaxChain];
  EXPECT_EQ(SCR_u32_Chain(&leaf, chain), 3u);
  root.pt_Parent = nullptr;
  for (SCR_tt_Model_* m : {&root, &middle, &leaf, &other}) SCR_FreeVarTable(m->pt_Vars);
}

// Buffers and lists in the current block: a reset frees a buffer's data and
// empties a list; the heap-slot list names them, and destruction frees
// what they hold.
TEST_F(ScriptResources, ReinitFreesBuffersAndKeepsListStorageForDestruction) {
  Open(OneModel(Table({Var("buf", SCR_kTypeBuffer, 0, 8), Var("list", SCR_kTypeList, 8, 20),
                        Var("n", kTypeInt, 28, 4, 0x200), Var("keep", kTypeInt, 32, 4)},
                       {0, 0, 0, 0, 0, 0, 0, 5, 6})));
  SCR* s = Instance(kInstanceA);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mu32_HeapSlotCount, 2u);
  auto* buffer = reinterpret_cast<SCR_tt_Buffer_*>(s->mpu8_CurBlock);
  auto* list = reinterpret_cast<SCR_tt_List_*>(s->mpu8_CurBlock + 8);
  buffer->pu8_Data = static_cast<u8*>(SCR_p_AllocZero(16));
  buffer->u32_Size = 16;
  list->pu8_Data = static_cast<u8*>(SCR_p_AllocZero(32));
  list->u32_Count = 3;
  const u32 seven = 7;
  std::memcpy(s->mpu8_CurBlock + 28, &seven, 4);
  std::memcpy(s->mpu8_CurBlock + 32, &seven, 4);

  s->ReinitByFlag(1);  // only n is flagged: everything else stays
  EXPECT_NE(buffer->pu8_Data.get(), nullptr);
  EXPECT_EQ(Word(s->mpu8_CurBlock, 28), 5u);
  EXPECT_EQ(Word(s->mpu8_CurBlock, 32), 7u);

  s->Reinit();
  EXPECT_EQ(buffer->pu8_Data.get(), nullptr);
  EXPECT_EQ(buffer->u32_Size, 0u);
  EXPECT_EQ(list->u32_Count, 0u);
  EXPECT_NE(list->pu8_Data.get(), nullptr);  // freed at destruction
  EXPECT_EQ(Word(s->mpu8_CurBlock, 32), 6u);
  ASSERT_EQ(s->mu32_HeapSlotCount, 2u);
  EXPECT_EQ(s->mpp_HeapSlots[1], static_cast<void*>(&list->pu8_Data));
}

TEST_F(ScriptResources, InterfaceValuesOutsideZeroToThreeAreIgnored) {
  SCR s;
  s.IFVSetf(3, 2.5f);
  s.IFVSetf(4, 1.0f);
  s.IFVSeti(-1, 7);
  EXPECT_EQ(s.maf32_IFV[3], 2.5f);
  EXPECT_EQ(s.mai32_IFV[0], 0);
  EXPECT_EQ(s.mai32_IFV[3], 0);
}

TEST_F(ScriptResources, InitCallProceduresRegisterOneShotCallbacksOnce) {
  Open(Package());
  SCR* s = Instance(kInstanceA);
  ASSERT_NE(s, nullptr);
  s->AddInitCallCallbacks();
  std::vector<u32> keys;
  for (ViD_tt_EngCallback_* r = s->mpt_CallbackList; r != nullptr; r = r->pst_Next) {
    keys.push_back(r->u32_Type);
    auto* signal = sys::FromU32<SCR_tt_Signal_>(r->au32_Params[1]);
    ASSERT_NE(signal, nullptr);
    EXPECT_EQ(signal->u32_ProcListKey, kProcs);
    EXPECT_NE(signal->u32_Entry, 0u);
  }
  // Head first: Both (0x300 counts as 0x100), Late, Start.
  EXPECT_EQ(keys, (std::vector<u32>{MDF_kCallbackInitCallA, MDF_kCallbackInitCallB, MDF_kCallbackInitCallA}));
  EXPECT_EQ(mpo_Engine->mu32_InitCallRequestA, 1u);
  EXPECT_EQ(mpo_Engine->mu32_InitCallRequestB, 1u);
}

TEST_F(ScriptResources, TheUniverseLoadsFromItsConfigurationKey) {
  struct Case {
    const char* config;
    u32 result;
    bool model;
  };
  const Case cases[] = {
      {"SCR_Universe = 0x31000002\n", 1, true},
      {"SCR_Universe = 0x0\n", 1, false},
      {"Other = 1\n", 1, false},
      {"SCR_Universe = 0x3100FFFF\n", 0, false},  // named and missing: start-up refuses
  };
  Open(Package(), "Other = 1\n");
  for (const Case& c : cases) {
    CFG_LoadText(c.config, static_cast<u32>(std::strlen(c.config)), "scripts.bf");
    SCR_DestroyUniverse();
    EXPECT_EQ(SCR_b_CreateUniverse(), c.result) << c.config;
    EXPECT_EQ(SCR_go_Universe.mpt_Model != nullptr, c.model) << c.config;
  }
  CFG_LoadText(cases[0].config, static_cast<u32>(std::strlen(cases[0].config)), "scripts.bf");
  SCR_ReloadUniverse();
  ASSERT_NE(SCR_go_Universe.mpt_Model, nullptr);
  EXPECT_EQ(SCR_go_Universe.u16_GetType(), 0u);

  // Only variables flagged 0x200 return to their initial values.
  u8* current = SCR_go_Universe.mpu8_CurBlock;
  std::memset(current, 0, 44);
  std::memset(SCR_go_Universe.mppu8_ProcCurBlocks[0], 0, 8);
  SCR_ReinitUniverse();
  EXPECT_EQ(Word(current, 0), 0u);    // a
  EXPECT_EQ(Word(current, 20), 99u);  // r
  EXPECT_EQ(Word(SCR_go_Universe.mppu8_ProcCurBlocks[0], 0), 21u);
  EXPECT_EQ(Word(SCR_go_Universe.mppu8_ProcCurBlocks[0], 4), 0u);
}

TEST_F(ScriptResources, TheGlobalLibraryLoadsEachListOnce) {
  std::vector<bfw::Entry> entries = Package();
  scrpkg::ProcList lib;
  lib.vars = Table({Var("g", kTypeInt, 0, 4, 0x200), Var("h", kTypeInt, 4, 4)}, {31, 32});
  scrpkg::Procedure p;
  p.name = "Shared";
  p.stream = {kInt5, 3, 0};
  lib.procs = {p};
  entries.push_back(Entry("Lib", kLibProcs, lib, scrpkg::WriteProcList));
  entries.push_back(MakeEntry("Library", kLibrary, {}));
  entries.back().refs = {{kLibProcs, 0, scrpkg::kRefFunction},
                         {kLibProcs, 0, scrpkg::kRefFunction},
                         {kProcs, 0x10000000, scrpkg::kRefFunction},
                         {kRules0, 0, scrpkg::kRefRuleList}};
  Open(entries, "SCR_GlobalLibrary = 0x31000030\n");
  SCR_ReloadGlobalLibrary();
  ASSERT_EQ(SCR_gu32_NumGlobalLibrary, 2u);
  SCR_tt_ProcedureList_* list = SCR_gapt_GlobalLibrary[0];
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(SCR_gapt_GlobalLibrary[1], list);
  EXPECT_EQ(LOA_u32_GetRefCount(list), 2u);
  EXPECT_EQ(list->pt_Procs[0].u16_Flags & SCR_kProcGlobalLibrary, SCR_kProcGlobalLibrary);
  EXPECT_EQ(list->pt_Procs[0].pu32_Stream[0], SCR_u32_GetRankID(kInt5));
  ASSERT_NE(list->ppu8_LibInit, nullptr);
  EXPECT_EQ(Word(*list->ppu8_LibInit, 4), 32u);

  std::memset(*list->ppu8_LibCurrent, 0, 8);
  SCR_ReinitUniverse();
  EXPECT_EQ(Word(*list->ppu8_LibCurrent, 0), 31u);
  EXPECT_EQ(Word(*list->ppu8_LibCurrent, 4), 0u);
  SCR_DestroyGlobalLibrary();  // frees the list once (ASan would see twice)
  EXPECT_EQ(SCR_gu32_NumGlobalLibrary, 0u);
}

TEST_F(ScriptResources, AReferenceChangeRetargetsObjectVariables) {
  Open(OneModel(Table({Var("o", SCR_kTypeObject, 0, 8)}, {})));
  SCR* s = Instance(kInstanceA);
  ASSERT_NE(s, nullptr);
  OBJ* from = new OBJ;
  OBJ* to = new OBJ;
  const u32 fromWord = sys::ToU32(from);
  std::memcpy(s->mpu8_InitBlock + 4, &fromWord, 4);
  std::memcpy(s->mpu8_CurBlock + 4, &fromWord, 4);
  s->ChangeReference(from, to);
  EXPECT_EQ(Word(s->mpu8_InitBlock, 4), sys::ToU32(to));
  EXPECT_EQ(Word(s->mpu8_CurBlock, 4), sys::ToU32(to));
  EXPECT_EQ(Word(s->mpu8_InitBlock, 0), 0u);
  delete from;
  delete to;
}

// Resource keys in initial values load with the table that holds them and
// are released with it; a resource that does not load leaves 0.
TEST_F(ScriptResources, ResourceKeysInInitialValuesLoadWithTheirTable) {
  std::vector<bfw::Entry> entries = OneModel(Table({Var("t", SCR_kTypeTga, 0, 8)}, {0x33000001, 0x33000002}));
  entries.push_back(MakeEntry("good.tga", 0x33000001, Tga(32)));
  entries.push_back(MakeEntry("rgb.tga", 0x33000002, Tga(24)));  // refused: not 32 bits
  Open(entries);
  SCR* s = Instance(kInstanceA);
  ASSERT_NE(s, nullptr);
  const u8* image = sys::FromU32<u8>(Word(s->mpu8_InitBlock, 0));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image[16], 32u);
  EXPECT_EQ(Word(image, 18), 0x04030201u);
  EXPECT_EQ(Word(image, 22), 0x08070605u);
  EXPECT_EQ(Word(s->mpu8_InitBlock, 4), 0u);
  EXPECT_EQ(LOA_u32_GetRefCount(const_cast<u8*>(image)), 1u);
}

// Keys in the order the loader handles their references (each key once).
std::vector<u32>& LoadOrder() {
  static std::vector<u32> order;
  return order;
}
void NoteLoad() {
  if (LOA_gh_CurFile != 0 && (LoadOrder().empty() || LoadOrder().back() != LOA_gh_CurFile))
    LoadOrder().push_back(LOA_gh_CurFile);
}

// A model entry queues its parent as soon as it reads the parent's key, then
// its variable table queues the resources its initial values name: the
// parent loads before them. A model refused after its table takes back what
// it queued: the texture it names is not loaded.
TEST_F(ScriptResources, AModelQueuesItsParentBeforeTheResourcesOfItsVariables) {
  constexpr u32 kTexture = 0x33000001, kOtherTexture = 0x33000002, kRefused = 0x32000001;
  scrpkg::Model root;
  scrpkg::Model child;
  child.parent = kRoot;
  child.vars = Table({Var("t", SCR_kTypeTga, 0, 4)}, {kTexture});
  scrpkg::Model refused;
  refused.vars = Table({Var("t", SCR_kTypeTga, 0, 4)}, {kOtherTexture});
  refused.defaults = {1, 2, 3, 4, 5, 6};  // read after the table: refused there
  Open({Entry("Root", kRoot, root, scrpkg::WriteModel), Entry("Child", kChild, child, scrpkg::WriteModel),
        Entry("Refused", kRefused, refused, scrpkg::WriteModel), MakeEntry("a.tga", kTexture, Tga(32)),
        MakeEntry("b.tga", kOtherTexture, Tga(32))});
  LoadOrder().clear();
  const LOA_tdpfn_InterResolve previous = STD_IOSetInterResolveCallback(NoteLoad);
  SCR_tt_Model_* model = Load<SCR_tt_Model_>(kChild, SCR::p_Callback_LoadModel);
  EXPECT_EQ(Load<SCR_tt_Model_>(kRefused, SCR::p_Callback_LoadModel), nullptr);
  LOA_ClearReadFailed();
  STD_IOSetInterResolveCallback(previous);
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->pt_Parent, nullptr);
  const std::vector<u32> expected = {kChild, kRoot, kTexture, kRefused};
  EXPECT_EQ(LoadOrder(), expected);
  EXPECT_EQ(LOA_pt_KeySearchAddress(kOtherTexture, 0), nullptr);
  SCR::DestroyModel(model);
}

// Malformed entries: each is refused with a report and its slot stays null;
// nothing is read past the data.
TEST_F(ScriptResources, MalformedEntriesAreRefused) {
  struct Case {
    const char* name;
    LOA_tdpfn_LoadCallback callback;
    std::vector<uint8_t> data;
  };
  auto bytes = [](std::initializer_list<uint32_t> words) {
    rec::Writer w;
    for (uint32_t v : words) w.U32(v);
    return w.take();
  };
  auto proclistWith = [](const VarTable& t) {
    scrpkg::ProcList p;
    p.vars = t;
    rec::Writer w;
    scrpkg::WriteProcList(w, p);
    return w.take();
  };
  VarTable outside = Table({Var("v", kTypeInt, 0, 4)}, {1});
  outside.vars[0].offset = 8;  // block of 4 bytes
  VarTable slotTwice = Table({Var("v", kTypeInt, 0, 4), Var("w", kTypeInt, 0, 4)}, {});
  slotTwice.vars[1].slot = 0;
  VarTable slotPast = Table({Var("v", kTypeInt, 0, 4)}, {});
  slotPast.vars[0].slot = 3;
  scrpkg::Model sixDefaults;
  sixDefaults.defaults = {1, 2, 3, 4, 5, 6};
  rec::Writer sixWriter;
  scrpkg::WriteModel(sixWriter, sixDefaults);
  scrpkg::Function longStream;
  longStream.name = "F";
  longStream.stream = {kInt5, 1, 0};
  rec::Writer fw;
  scrpkg::WriteFunction(fw, longStream);
  std::vector<uint8_t> cut = fw.take();
  cut.resize(cut.size() - 20);  // the stream's words run past the end
  scrpkg::Instance unknownType;
  rec::Writer iw;
  scrpkg::WriteInstance(iw, unknownType);
  std::vector<uint8_t> instance = iw.take();
  instance[6] = 0x63;  // engine type 99: not registered

  const std::vector<Case> cases = {
      {"function stream past the data", SCR::p_Callback_LoadFunction, cut},
      {"variable count past the data", SCR::p_Callback_LoadProcList, bytes({0x10000000, 0, 0})},
      {"procedure count past the data", SCR::p_Callback_LoadProcList, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
      {"variable outside its block", SCR::p_Callback_LoadProcList, proclistWith(outside)},
      {"description slot twice", SCR::p_Callback_LoadProcList, proclistWith(slotTwice)},
      {"description slot past the count", SCR::p_Callback_LoadProcList, proclistWith(slotPast)},
      {"initial values past the data", SCR::p_Callback_LoadProcList, bytes({0, 64, 64, 1, 2})},
      {"six default functions", SCR::p_Callback_LoadModel, sixWriter.take()},
      {"rule count past the data", SCR::p_Callback_LoadRuleList, {0xDE, 0xC0, 3, 0, 0x40, 0}},
      {"group count past the data", SCR::p_Callback_LoadRuleList, {0xDE, 0xC0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0}},
      {"data-set count past the data", SCR::p_Callback_LoadDataSetList, bytes({0, 0x1000000})},
      {"instance of an unknown engine type", SCR::p_Callback_LoadInstance, instance},
      {"empty entry", SCR::p_Callback_LoadModel, {}},
  };
  std::vector<bfw::Entry> entries;
  for (u32 i = 0; i < cases.size(); ++i) entries.push_back(MakeEntry(cases[i].name, 0x32000000 + i, cases[i].data));
  Open(entries);
  for (u32 i = 0; i < cases.size(); ++i) {
    scripttest::Reports().clear();
    EXPECT_EQ(Load<void>(0x32000000 + i, cases[i].callback), nullptr) << cases[i].name;
    EXPECT_GE(scripttest::CountReports("["), 1u) << cases[i].name;
    LOA_ClearReadFailed();
  }
}

}  // namespace
