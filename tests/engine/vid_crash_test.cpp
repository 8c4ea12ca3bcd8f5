/*
 * Checks that the crash filter passes an access violation on when reporting is switched off, and
 * that an exception code yields its symbolic name.
 */
#include <gtest/gtest.h>

#include "engine/core/command_line.h"
#include "engine/core/vid_engine.h"

namespace {

// With "nocrashreporter" the filter passes every fault on, making no report.
TEST(CrashFilter, NoCrashReporterPassesTheFaultOn) {
  // The command line is global, so the old setting is put back for later tests.
  const u32 saved = ViD_gt_CommandLine.b_NoCrashReporter;
  ViD_gt_CommandLine.b_NoCrashReporter = 1;
  crash::ExceptionRecord record{};
  record.u32_Code = crash::kCodeAccessViolation;
  crash::ExceptionPointers pointers{&record};
  EXPECT_EQ(CrashFilter(&pointers), crash::kContinueSearch);
  ViD_gt_CommandLine.b_NoCrashReporter = saved;
}

TEST(CrashFilter, EngineNamesExceptionsAsTheReportDoes) {
  EXPECT_STREQ(ViD_S::pz_GetExceptionName(0xC0000005), "EXCEPTION_ACCESS_VIOLATION");
}

}  // namespace
