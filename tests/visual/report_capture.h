// Collects the reports (CFG_Report) a test makes: a fixture that captures
// them from SetUp to TearDown, and the capture functions for fixtures that
// have another base.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/config/cfg_text.h"

namespace k3dtest {

inline std::vector<std::string> gCapturedReports;

inline void CaptureReport(const char* text) { gCapturedReports.emplace_back(text); }

// Starts capturing (the list emptied); returns the report function to put
// back at the end.
inline CFG_tdpfn_Report StartCapture() {
  gCapturedReports.clear();
  return CFG_SetReportFunction(&CaptureReport);
}

class ReportCapture : public ::testing::Test {
 protected:
  void SetUp() override { mpo_Previous = StartCapture(); }
  void TearDown() override { CFG_SetReportFunction(mpo_Previous); }
  CFG_tdpfn_Report mpo_Previous = nullptr;
};

}  // namespace k3dtest
