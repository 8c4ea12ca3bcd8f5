// A fixture for the engine's script functions: the scripting fixture (engine,
// stacks, dispatch table) with the engine's natives registered as the
// engine's creation registers them.
#pragma once

#include <gtest/gtest.h>

#include "engine/vid_natives.h"
#include "script/native_call.h"
#include "script/script_test_support.h"
#include "startup/stu_startup.h"

namespace nativestest {

using scripttest::At;
using scripttest::NativeCall;

constexpr u32 Key(u32 id) { return SCR_u32_Key(id, SCR_kOwnerGlobal); }

class NativesTest : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // The subsystems' hooks (the collision maps' ray-cast type is reset with
    // the filters).
    STU_InstallSubsystems();
    SCR_BeginRegistration();
    mpo_Engine->RegisterScript();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
};

}  // namespace nativestest
