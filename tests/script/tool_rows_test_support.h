// A script test whose dispatch table holds the language's rows, the object
// natives and the message nodes, as the script tools see them.

#pragma once

#include "script/scr_modifier.h"
#include "script/scr_natives_message.h"
#include "script_test_support.h"
#include "world/obj_object.h"

namespace scripttest {

class ToolRowsTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    SCR_BeginRegistration();
    SCR::RegisterKeywords();
    SCR::RegisterFields();
    OBJ::RegisterScript();
    u32 count = 0;
    const SCR_tt_NodeRow* rows = SCR_pst_MessageRows(&count);
    ASSERT_EQ(SCR_RegisterRows(rows, count), 1u);
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
};

}  // namespace scripttest
