// Reference registry handles (first handles, reuse counters, table
// boundaries, the 64-table limit), watched variables, the load-mask database
// read at start-up, and the render-parameter setters.

#include <gtest/gtest.h>

#include "base/big_test_support.h"
#include "base/config/cfg_text.h"
#include "engine_test_support.h"
#include "records/record_writer.h"
#include "engine/records/k3d_render_params.h"

namespace {

using enginetest::EngineTest;

TEST_F(EngineTest, RegistryHandlesFirstReuseAndKinds) {
  OBJ* a = new OBJ;
  OBJ* b = new OBJ;
  MDF* m = NewModifier("M");
  mpo_Engine->RegRefAdd(a);
  EXPECT_EQ(a->mu32_RefHandle, 1u);  // table 0, slot 1, counter 0
  EXPECT_EQ(mpo_Engine->RegRefGetObj(1), a);
  mpo_Engine->RegRefDel(a);
  mpo_Engine->RegRefAdd(b);
  EXPECT_EQ(b->mu32_RefHandle, 0x00010001u);  // slot 1 again, counter 1
  EXPECT_EQ(mpo_Engine->RegRefGetObj(1), nullptr);
  EXPECT_EQ(mpo_Engine->RegRefGetObj(0x00010001), b);
  mpo_Engine->RegRefDel(a);  // stale handle: nothing happens
  EXPECT_EQ(mpo_Engine->RegRefGetObj(0x00010001), b);

  mpo_Engine->RegRefAdd(m);
  EXPECT_EQ(m->mu32_RefHandle, 2u);
  EXPECT_EQ(mpo_Engine->RegRefGetObj(2), nullptr);  // a modifier's handle
  EXPECT_EQ(mpo_Engine->RegRefGetMdf(2), m);
  EXPECT_EQ(mpo_Engine->RegRefGetMdf(0x00010001), nullptr);
  EXPECT_EQ(mpo_Engine->RegRefGetObj(0), nullptr);
  EXPECT_EQ(mpo_Engine->RegRefGetObj(3), nullptr);  // never handed out
}

TEST_F(EngineTest, RegistryTablesChainUpToSixtyFour) {
  OBJ* o = new OBJ;
  // Table 0 hands out slots 1 to 1023; the next registration opens table 1.
  for (u32 i = 1; i <= 1023; ++i) mpo_Engine->RegRefAdd(o);
  EXPECT_EQ(o->mu32_RefHandle, 1023u);
  mpo_Engine->RegRefAdd(o);
  EXPECT_EQ(o->mu32_RefHandle, 1025u);
  EXPECT_EQ(mpo_Engine->RegRefGetObj(1025), o);
  EXPECT_EQ(mpo_Engine->RegRefGetObj(5u * 1024 + 1), nullptr);  // table 5 does not exist yet
  // Fill up to 64 tables: 64 * 1023 live registrations, then refusal.
  for (u32 i = 1024 + 1; i <= 64 * 1023; ++i) mpo_Engine->RegRefAdd(o);
  EXPECT_EQ(o->mu32_RefHandle, 63u * 1024 + 1023);
  EXPECT_EQ(mpo_Engine->RegRefGetObj(63u * 1024 + 1023), o);
  mpo_Engine->RegRefAdd(o);
  EXPECT_EQ(o->mu32_RefHandle, 0u);
  // A freed slot is reused (with its new counter) even when the chain is full.
  OBJ* p = new OBJ;
  p->mu32_RefHandle = 5u * 1024 + 7;
  mpo_Engine->RegRefDel(p);
  mpo_Engine->RegRefAdd(p);
  EXPECT_EQ(p->mu32_RefHandle, 0x00010000u | (5u * 1024 + 7));
  mpo_Engine->RegRefDestroy();
  EXPECT_EQ(mpo_Engine->RegRefGetObj(1025), nullptr);
  mpo_Engine->RegRefAdd(p);
  EXPECT_EQ(p->mu32_RefHandle, 1u);  // still no handle 0 after the registry was destroyed
}

TEST_F(EngineTest, WatchedVariablesAreZeroedOrDroppedAndTheTableIsBounded) {
  OBJ* dying = new OBJ;
  OBJ* other = new OBJ;
  auto* vars = static_cast<u32*>(MEM_gpo_Main->p_Alloc(4 * sizeof(u32)));
  for (u32 i = 0; i < 4; ++i) vars[i] = 7;
  const u32 d = sys::ToU32(dying);
  const u32 o = sys::ToU32(other);
  ASSERT_TRUE(mpo_Engine->b_RegVariableAdd(o, sys::ToU32(&vars[0]), ViD_kWatchDies, d));
  ASSERT_TRUE(mpo_Engine->b_RegVariableAdd(d, sys::ToU32(&vars[1]), ViD_kWatchDies, o));  // owned by the dying one
  ASSERT_TRUE(mpo_Engine->b_RegVariableAdd(o, sys::ToU32(&vars[2]), ViD_kWatchApplyControl, d));
  ASSERT_TRUE(mpo_Engine->b_RegVariableAdd(o, sys::ToU32(&vars[3]), ViD_kWatchDies, o));
  mpo_Engine->RegVariableTest(ViD_kWatchDies, dying);
  EXPECT_EQ(vars[0], 0u);
  EXPECT_EQ(vars[1], 7u);  // dropped without zeroing
  EXPECT_EQ(vars[2], 7u);
  ASSERT_EQ(mpo_Engine->u32_GetRegVariableCount(), 2u);
  EXPECT_EQ(mpo_Engine->GetRegVariable(0).u32_Variable, sys::ToU32(&vars[3]));  // the last moved into the hole
  EXPECT_EQ(mpo_Engine->GetRegVariable(1).u32_Variable, sys::ToU32(&vars[2]));

  while (mpo_Engine->u32_GetRegVariableCount() < ViD_kWatchMax)
    ASSERT_TRUE(mpo_Engine->b_RegVariableAdd(o, sys::ToU32(&vars[3]), 3, o));
  EXPECT_FALSE(mpo_Engine->b_RegVariableAdd(o, sys::ToU32(&vars[3]), 3, o));
  EXPECT_FALSE(mpo_Engine->b_RegVariableAdd(o, 0, 3, o));
  EXPECT_EQ(mpo_Engine->u32_GetRegVariableCount(), ViD_kWatchMax);
  MEM_gpo_Main->Free(vars);
}

class LoadMask : public EngineTest {
 protected:
  bigtest::TempFolder m_Folder;
  bigtest::GlobalStateGuard m_Guard;
};

TEST_F(LoadMask, ReadFromTheEntryNamedByTheConfiguration) {
  rec::Writer good;
  good.U32(1).U32(3).U32(0x100).U32(4).U32(0x200).U32(9).U32(0x100).U32(5);
  rec::Writer tooMany;
  tooMany.U32(1).U32(1000).U32(0x300).U32(1);
  rec::Writer version2;
  version2.U32(2).U32(1).U32(0x400).U32(1);
  struct Case {
    const char* config;
    std::vector<std::pair<u32, u32>> expected;  // key, id (0xFFFFFFFF: none)
  };
  bfw::Writer writer;
  ASSERT_TRUE(writer.Add(bigtest::MakeEntry("mask.db", 0x7001, good.take())));
  ASSERT_TRUE(writer.Add(bigtest::MakeEntry("bad.db", 0x7002, tooMany.take())));
  ASSERT_TRUE(writer.Add(bigtest::MakeEntry("v2.db", 0x7003, version2.take())));
  const std::string path = m_Folder.File("mask.bf");
  bigtest::WriteOrFail(writer, path);
  ASSERT_TRUE(ViD_gpo_Project->b_Open(path.c_str(), 0, 0));
  const std::vector<Case> cases = {
      {"VID_LdMaskDB = 0x7001\n", {{0x100, 5}, {0x200, 9}, {0x300, 0xFFFFFFFF}}},  // the last id of a key wins
      {"VID_LdMaskDB = 0x7002\n", {{0x300, 0xFFFFFFFF}}},  // a count the entry cannot hold: no ids
      {"VID_LdMaskDB = 0x7003\n", {{0x400, 0xFFFFFFFF}}},  // another version: no ids
      {"VID_LdMaskDB = 0x7777\n", {{0x100, 0xFFFFFFFF}}},  // no such entry: empty table
      {"Other = 1\n", {{0x100, 0xFFFFFFFF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    CFG_LoadText(c.config, static_cast<u32>(std::strlen(c.config)), path.c_str());
    mpo_Engine->ReadMaskDB();
    for (const auto& [key, id] : c.expected) {
      u32 got = 0xFFFFFFFF;
      EXPECT_EQ(mpo_Engine->mo_LoadMaskDB.b_GetIdByFile(key, &got), id != 0xFFFFFFFF ? 1u : 0u) << key;
      EXPECT_EQ(got, id) << key;
    }
    EXPECT_GE(mpo_Engine->mo_LoadMaskDB.mo_Ids.u32_GetSlotCount(), 8u);
    mpo_Engine->mo_LoadMaskDB.Destroy();
  }
}

TEST_F(EngineTest, RenderParameterSettersWriteTheActiveRecord) {
  K3D_tt_RenderParams record;
  ViD::ResetRenderParams(&record);
  mpo_Engine->mpst_CurRenderParams = &record;
  const K3D_tt_RenderParams before = record;
  mpo_Engine->IFVSeti(103, 1);
  mpo_Engine->IFVSetf(103, 1.0f);
  EXPECT_EQ(std::memcmp(&before, &record, sizeof(record)), 0);
  mpo_Engine->IFVSeti(100, 0x111);
  mpo_Engine->IFVSeti(101, 0x222);
  mpo_Engine->IFVSeti(102, 0x333);
  mpo_Engine->IFVSeti(110, 0x444);
  mpo_Engine->IFVSetf(100, 1.5f);
  mpo_Engine->IFVSetf(101, 2.5f);
  mpo_Engine->IFVSetf(102, 3.5f);
  EXPECT_EQ(record.u32_Color1, 0x111u);
  EXPECT_EQ(record.u32_Color2, 0x222u);
  EXPECT_EQ(record.u32_Color3, 0x333u);
  EXPECT_EQ(record.st_Fog.u32_Word2, 0x444u);
  EXPECT_EQ(record.st_Fog.f32_Float1, 1.5f);
  EXPECT_EQ(record.st_Fog.f32_Float2, 2.5f);
  EXPECT_EQ(record.st_Fog.af32_Floats3to7[0], 3.5f);
  mpo_Engine->mpst_CurRenderParams = nullptr;
  mpo_Engine->IFVSeti(100, 1);  // no record in force: nothing to write
}

}  // namespace
