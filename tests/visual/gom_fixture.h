// What the geometry-modifier tests share: a display without a device, the
// kinds registered and the reports captured.
#pragma once

#include <string>
#include <vector>

#include "instance_fixture.h"
#include "report_capture.h"
#include "visual/gom_registry.h"

namespace gomtest {

class GomFixture : public instancetest::InstanceFixture {
 protected:
  void SetUp() override {
    InstanceFixture::SetUp();
    mpfn_Report = k3dtest::StartCapture();
    GOM::RegisterAll();
  }
  void TearDown() override {
    GOM::UnRegisterAll();
    CFG_SetReportFunction(mpfn_Report);
    InstanceFixture::TearDown();
  }
  CFG_tdpfn_Report mpfn_Report = nullptr;
};

}  // namespace gomtest
