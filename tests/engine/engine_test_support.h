// Test doubles and a fixture for the engine singleton: an engine with its
// lists and object pool but without the modules b_Create starts, modifiers
// that record what the engine makes them do, and helpers to build objects.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "engine/core/vid_engine.h"
#include "math/math_matrix44.h"
#include "visual/k3d_display.h"
#include "world/grp_group.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"

namespace enginetest {

// Everything the recording modifiers did, in order.
inline std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

inline std::string Joined() {
  std::string s;
  for (const std::string& e : Log()) s += e;
  return s;
}

// A modifier that logs its name on each apply (and "~name" on apply-always,
// "dirty:name" on DirtyPos), and runs an optional action after its apply.
class RecordingMdf : public MDF {
 public:
  explicit RecordingMdf(std::string name, u16 type = 100) : ms_Name(std::move(name)) { SetType(type); }
  void Apply() override {
    Log().push_back(ms_Name);
    if (mpfn_Action) mpfn_Action(this);
  }
  void ApplyAlways() override { Log().push_back("~" + ms_Name); }
  void DirtyPos() override { Log().push_back("dirty:" + ms_Name); }
  u32 u32_TestSpecific1(u32 a, u32 b, u32 c) override { return a + b + c == mu32_Specific ? 1 : 0; }

  std::string ms_Name;
  void (*mpfn_Action)(RecordingMdf*) = nullptr;
  void* mp_User = nullptr;
  u32 mu32_Specific = 0;
};

// An engine constructed and given its lists and object pool; ViD_gpo_Engine
// points at it during the test.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    MEM_PoolAllocator_S<OBJ>::InitPool(200);
    mpo_Engine = NewEngine();
    ASSERT_NE(mpo_Engine, nullptr);
    ViD_gpo_Engine = mpo_Engine;
    mpo_Engine->CreateLists();
  }
  void TearDown() override {
    for (MDF* m : mo_Modifiers) delete m;
    for (GRP* g : mo_Groups) delete g;
    mo_Modifiers.clear();
    mo_Groups.clear();
    mpo_Engine->DelAllCallback();
    mpo_Engine->RegRefDestroy();
    mpo_Engine->DestroyLists(0);
    mpo_Engine->mst_Worlds.Destroy();
    mpo_Engine->mo_LoadMaskDB.Destroy();
    if (ViD_gpo_Project != nullptr) {
      ViD_gpo_Project->Destroy();
      delete ViD_gpo_Project;
      ViD_gpo_Project = nullptr;
    }
    delete mpo_Engine;
    ViD_gpo_Engine = nullptr;
    MEM_PoolAllocator_S<OBJ>::ReleasePool();  // destroys every object still live
  }

  // A fixture may use an engine class of its own.
  virtual ViD_S* NewEngine() { return new ViD_S; }

  // An object that may apply anywhere (ignores sectors, apply enabled) at
  // `rank`, carrying one recording modifier named `name`, listed in its
  // apply rank list.
  OBJ* NewObject(const std::string& name, u8 rank) {
    OBJ* o = new OBJ;
    EXPECT_NE(o, nullptr);
    o->mu32_Control = OBJ_kControlApplyEnabled | OBJ_kControlIgnoreSectors;
    o->mu32_Status = 0;
    o->mu8_ApplyPrio = rank;
    o->mu8_ApplyAlwaysPrio = rank;
    o->b_AddModifier(NewModifier(name, o));
    mpo_Engine->SetApplyAble(o);
    return o;
  }

  RecordingMdf* NewModifier(const std::string& name, OBJ* owner = nullptr, u16 type = 100) {
    auto* m = new RecordingMdf(name, type);
    EXPECT_NE(m, nullptr);
    m->mpo_Owner = owner;
    mo_Modifiers.push_back(m);
    return m;
  }

  // Hangs the child under the father (both get matrices when they have none).
  void SetFather(OBJ* child, OBJ* father) {
    for (OBJ* o : {child, father})
      if (o->mpst_GlobalMatrix == nullptr) o->AllocMatrix(nullptr);
    child->HieCreate(nullptr, father, 0);
  }

  GRP* NewGroup(OBJ* leader) {
    GRP* g = new GRP;
    g->SetLeader(leader);
    mo_Groups.push_back(g);
    return g;
  }

  RecordingMdf* ModifierOf(OBJ* o) const { return static_cast<RecordingMdf*>(o->po_ModifierGetAt(0)); }

  // The engine forgets the worlds a test added (worlds of the test's own,
  // which ViD::DestroyWorld must not destroy).
  void ForgetWorlds() {
    mpo_Engine->mst_Worlds.Clear();
    mpo_Engine->mpo_CurrentWorld = nullptr;
  }

  ViD_S* mpo_Engine = nullptr;
  std::vector<MDF*> mo_Modifiers;
  std::vector<GRP*> mo_Groups;
};

// An engine test with a stand-in display of its own in K3D_gpo_Display (a
// fixture may make a display class of its own). The worlds added are
// forgotten and the default render parameters cleared at the end.
class DisplayTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    mpo_SavedDisplay = K3D_gpo_Display;
    K3D_gpo_Display = mpo_Display = NewDisplay();
  }
  void TearDown() override {
    ForgetWorlds();
    mpo_Engine->mpst_DefaultRenderParams = nullptr;
    delete mpo_Display;
    K3D_gpo_Display = mpo_SavedDisplay;
    EngineTest::TearDown();
  }
  virtual K3D_S* NewDisplay() { return new K3D_S; }

  K3D_S* mpo_Display = nullptr;
  K3D_S* mpo_SavedDisplay = nullptr;
};

// A camera matrix of identity orientation placed at a position.
inline MTH_tt_Matrix44 CameraAt(f32 x, f32 y, f32 z) {
  MTH_tt_Matrix44 m;
  MTH_Matrix44SetIdentity(&m);
  m.m30 = x;
  m.m31 = y;
  m.m32 = z;
  return m;
}

}  // namespace enginetest
