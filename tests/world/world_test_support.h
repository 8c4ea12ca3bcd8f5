// A fixture for the objects-and-worlds tests: the engine fixture (an engine
// object with its lists, reference registry and loaded worlds, and the object
// pool) with the engine-type registry built, and the module error reports
// collected.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/config/cfg_text.h"
#include "engine/engine_test_support.h"
#include "startup/stu_startup.h"
#include "world/vid_engine_types.h"

namespace worldtest {

// The module error reports made since the fixture started.
inline std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}

class WorldTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    Reports().clear();
    mpfn_PreviousReport = CFG_SetReportFunction([](const char* text) { Reports().emplace_back(text); });
    EngineTest::SetUp();
    STU_InstallSubsystems();
    ASSERT_EQ(ViD::RegisterModifiers(), 1u);
  }
  void TearDown() override {
    ViD::DestroyModifiers();
    EngineTest::TearDown();
    CFG_SetReportFunction(mpfn_PreviousReport);
  }

  CFG_tdpfn_Report mpfn_PreviousReport = nullptr;
};

}  // namespace worldtest
