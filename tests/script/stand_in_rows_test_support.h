// A script test whose dispatch table holds the language's rows, the object
// natives and the tools' stand-in rows, as the script tools see it.

#pragma once

#include "script/scr_modifier.h"
#include "world/obj_object.h"
#include "script_test_support.h"
#include "scriptasm/stand_in_rows.h"

namespace scripttest {

class StandInRowsTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    SCR_BeginRegistration();
    SCR::RegisterKeywords();
    SCR::RegisterFields();
    OBJ::RegisterScript();
    ASSERT_EQ(SCR_RegisterRows(scrasm::kStandInRows), 1u);
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
};

}  // namespace scripttest
