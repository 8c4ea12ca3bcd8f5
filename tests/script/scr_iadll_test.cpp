// AI plug-ins: two models naming the test plug-in ia_brain.so in different
// letter case share one module entry, initialised once and shut down with
// its last user; SCR_CBDllCall_C gives the plug-in model's answer, -2
// without plug-in model and -3 without plug-in record; "noiadll" and names
// that leave the program's folder load nothing.

#include <string>
#include <vector>

#include "base/big_test_support.h"
#include "base/loader/loa_readers.h"
#include "module_fixture.h"
#include "records/record_writer.h"
#include "script/scr_iadll.h"
#include "script/scr_lib.h"
#include "script/scr_modifier.h"
#include "script_test_support.h"
#include "scriptpkg/script_pkg.h"
#include "world/vid_engine_types.h"
#include "startup/stu_startup.h"

namespace {

using scripttest::HeldModule;

constexpr u32 kModelBase = 0x52000001;
constexpr u32 kInstanceBase = 0x52000101;

struct PlugIn {
  const char* dll;
  const char* factory;
};
// Model and instance i name plug-in i.
const PlugIn kPlugIns[] = {
    {"ia_brain.dll", "CreateBrain"},      // 0
    {"IA_BRAIN.DLL", "CreateBrain"},      // 1: the same module
    {"ia_nofactory.dll", "CreateBrain"},  // 2: no such export
    {"ia_brain.dll", "CreateNothing"},    // 3: a factory giving no model
    {"ia_missing.dll", "CreateBrain"},    // 4: no such module
    {"../script/ia_brain.dll", "CreateBrain"},  // 5: outside the program's folder
};

using bigtest::MakeEntry;

std::vector<bfw::Entry> Package() {
  std::vector<bfw::Entry> entries;
  for (u32 i = 0; i < std::size(kPlugIns); ++i) {
    scrpkg::Model model;
    model.dll = kPlugIns[i].dll;
    model.factory = kPlugIns[i].factory;
    rec::Writer w;
    scrpkg::WriteModel(w, model);
    entries.push_back(MakeEntry("Model" + std::to_string(i), kModelBase + i, w.take()));
    scrpkg::Instance instance;
    instance.model = kModelBase + i;
    rec::Writer wi;
    scrpkg::WriteInstance(wi, instance);
    entries.push_back(MakeEntry("Instance" + std::to_string(i), kInstanceBase + i, wi.take()));
  }
  return entries;
}

class PlugIns : public scripttest::SubsystemsTest {
 protected:
  void SetUp() override {
    SubsystemsTest::SetUp();
    bfw::Writer writer;
    for (const bfw::Entry& e : Package()) ASSERT_TRUE(writer.Add(e));
    const std::string path = m_Folder.File("plugins.bf");
    bigtest::WriteOrFail(writer, path);
    auto* big = new BIG_S_P4;
    ASSERT_TRUE(big->b_Open(path.c_str(), 0, 0));
    ViD_gpo_Project = big;
  }
  void TearDown() override {
    for (SCR* s : m_Instances) s->Destroy(1, 0);
    m_Instances.clear();
    SCR_IADll_Manager::oRelease();
    SCR_gb_IADllEnabled = 1;
    LOA_Reset();
    LOA_ClearReadFailed();
    ViD_gpo_Project->Destroy();
    delete ViD_gpo_Project;
    ViD_gpo_Project = nullptr;
    SubsystemsTest::TearDown();
  }

  // Instance i loaded and reinitialised (which loads its plug-in).
  SCR* Instance(u32 i) {
    return scripttest::LoadAndStartInstance(kInstanceBase + i, &m_Instances);
  }
  void Destroy(SCR* s) {
    std::erase(m_Instances, s);
    s->Destroy(1, 0);
  }

  static i32 Call(SCR* s) {
    ViD_tt_Stock_ stock{};
    return SCR_CBDllCall_C(s, 3, &stock);
  }
  static i32 RefCount() {
    const SCR_IADll_Manager* m = SCR_IADll_Manager::mpo_Singleton;
    return m != nullptr && !m->Entries().empty() ? m->Entries()[0].i32_RefCount : 0;
  }

  std::vector<SCR*> m_Instances;
  zemtest::TempFolder m_Folder;
  bigtest::GlobalStateGuard m_Guard;
};

TEST_F(PlugIns, TwoModelsShareOneEntryUntilTheLastRelease) {
  HeldModule brain("ia_brain.so");
  SCR* a = Instance(0);
  SCR* b = Instance(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(SCR_IADll_Manager::mpo_Singleton->Entries().size(), 1u);
  EXPECT_EQ(RefCount(), 2);
  EXPECT_EQ(brain.Counter("ia_Init"), 1);
  EXPECT_EQ(brain.Counter("ia_Created"), 2);
  EXPECT_EQ(brain.Counter("ia_ReInit"), 2);
  EXPECT_EQ(Call(a), 7);
  EXPECT_EQ(Call(b), 7);
  // A second reinitialisation keeps the module and the model.
  a->Reinit();
  EXPECT_EQ(brain.Counter("ia_Created"), 2);
  EXPECT_EQ(brain.Counter("ia_ReInit"), 3);
  EXPECT_EQ(a->mpt_IADll->po_Model->po_Owner, a);
  EXPECT_EQ(b->mpt_IADll->po_Model->po_GetModel(nullptr), b->mpt_IADll->po_Model);
  // The model is updated before the instance's scripts run.
  a->Apply();
  EXPECT_EQ(brain.Counter("ia_Update"), 1);

  Destroy(a);
  EXPECT_EQ(brain.Counter("ia_Destroyed"), 1);
  EXPECT_EQ(brain.Counter("ia_Shutdown"), 0);
  EXPECT_EQ(RefCount(), 1);
  Destroy(b);
  EXPECT_EQ(brain.Counter("ia_Destroyed"), 2);
  EXPECT_EQ(brain.Counter("ia_Shutdown"), 1);
  EXPECT_TRUE(SCR_IADll_Manager::mpo_Singleton->Entries().empty());
}

TEST_F(PlugIns, CallsWithoutPlugInModelOrRecord) {
  HeldModule brain("ia_brain.so");
  struct Case {
    u32 instance;
    const char* what;
  };
  for (const Case& c : {Case{2, "no factory export"}, Case{3, "factory gives no model"}, Case{4, "no module"},
                        Case{5, "outside the program's folder"}}) {
    SCR* s = Instance(c.instance);
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(Call(s), -2) << c.what;
    EXPECT_EQ(s->mpt_IADll->po_Model, nullptr) << c.what;
  }
  // A module whose factory is missing or gives no model stays loaded and
  // counted for its instance; the refused name is reported, the missing
  // module is not.
  EXPECT_EQ(SCR_IADll_Manager::mpo_Singleton->Entries().size(), 2u);
  EXPECT_EQ(brain.Counter("ia_Init"), 1);
  EXPECT_EQ(scripttest::CountReports("[SCR]WAR0002"), 1u);
  // The universe has no plug-in record.
  EXPECT_EQ(Call(&SCR_go_Universe), -3);
  // A plug-in model that does not answer gives the base's -1.
  SCR_IADll_Model base;
  EXPECT_EQ(base.Callback(0, nullptr), -1);
}

TEST_F(PlugIns, NoiadllKeepsEveryPlugInFromLoading) {
  HeldModule brain("ia_brain.so");
  SCR_gb_IADllEnabled = 0;
  SCR* s = Instance(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Call(s), -2);
  EXPECT_EQ(brain.Counter("ia_Init"), 0);
  EXPECT_EQ(brain.Counter("ia_Created"), 0);
}

TEST(PlugInNames, ADllSuffixInAnyCaseBecomesSo) {
  struct Case {
    const char* name;
    const char* expected;  // null: refused
  };
  const std::string long127(123, 'a');
  const Case cases[] = {{"Brain.dll", "Brain.so"}, {"BRAIN.DLL", "BRAIN.so"}, {"brain.so", "brain.so"},
                        {"brain", "brain"},         {"", nullptr}};
  for (const Case& c : cases) {
    char out[128] = {};
    EXPECT_EQ(SCR_b_IADllFileName(c.name, out, sizeof out), c.expected != nullptr) << c.name;
    if (c.expected != nullptr) {
      EXPECT_STREQ(out, c.expected);
    }
  }
  char out[128];
  EXPECT_TRUE(SCR_b_IADllFileName((long127 + ".dll").c_str(), out, sizeof out));
  EXPECT_FALSE(SCR_b_IADllFileName(std::string(128, 'a').c_str(), out, sizeof out));
}

}  // namespace
