// Collects the reports (CFG_Report) a test makes: a fixture that captures
// them from SetUp to TearDown, and the capture functions for fixtures that
// have another base.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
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

// Passes when exactly one report was made and it holds every piece; a
// failure lists the reports made.
inline ::testing::AssertionResult OneReportWith(const std::vector<std::string>& reports,
                                                std::initializer_list<std::string_view> pieces) {
  if (reports.size() != 1) {
    ::testing::AssertionResult failure = ::testing::AssertionFailure() << reports.size() << " reports made";
    for (const std::string& r : reports) failure << "\n  " << r;
    return failure;
  }
  for (std::string_view piece : pieces) {
    if (reports[0].find(piece) == std::string::npos) {
      return ::testing::AssertionFailure() << "the report \"" << reports[0] << "\" lacks \"" << piece << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

class ReportCapture : public ::testing::Test {
 protected:
  void SetUp() override { mpo_Previous = StartCapture(); }
  void TearDown() override { CFG_SetReportFunction(mpo_Previous); }
  CFG_tdpfn_Report mpo_Previous = nullptr;
};

}  // namespace k3dtest
