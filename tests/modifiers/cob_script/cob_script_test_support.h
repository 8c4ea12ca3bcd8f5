// The script-function fixture: the collision-map fixture with the scripts
// started and the collision maps' rows registered through
// COB::RegisterScript.
#pragma once

#include <gtest/gtest.h>

#include "modifiers/collision/script/cob_script.h"
#include "modifiers/colmap/cob_test_support.h"
#include "script/scr_module.h"
#include "script/scr_stack.h"

namespace coltest {

inline u32 Key(u32 id) { return SCR_u32_Key(id, COB::kEngineType); }

inline void ExpectNear(const V3& v, f32 x, f32 y, f32 z) {
  EXPECT_NEAR(v.x, x, 1e-4f);
  EXPECT_NEAR(v.y, y, 1e-4f);
  EXPECT_NEAR(v.z, z, 1e-4f);
}

class ScriptMapTest : public ColTest {
 protected:
  void SetUp() override {
    ColTest::SetUp();
    ASSERT_EQ(SCR_b_Init(), 1u);
    SCR_SetDefaultReceivers(nullptr, nullptr);
    SCR_BeginRegistration();
    COB prototype;
    prototype.RegisterScript();  // through the registration start-up installed
    ASSERT_EQ(SCR_EndRegistration(), 1u);
    COB_ForgetNotAvailableReports();
  }
  void TearDown() override {
    for (COB* m : mo_Maps) m->mapst_GMatLib[0] = m->mapst_GMatLib[1] = nullptr;
    SCR_Destroy();
    ColTest::TearDown();
  }

  // A map on an owner at `at` over a strip of two unit squares (triangles
  // 0 to 3 of element 0), the map being the receiver of the next native.
  COB* StripMap(V3 at = {10, 20, 30}) {
    COB* map = Map(Owner(at), Strip(2));
    Receive(map);
    return map;
  }
  static void Receive(MDF* map) { SCR_gst_Context.po_CurModifier = map; }
};

}  // namespace coltest
