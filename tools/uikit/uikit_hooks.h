// The headless client kit of the UI library: the hooks a client installs.
// HookScope installs a counting allocation and free pair (every block the
// library holds is tracked, so a test can see that everything was given
// back, and an allocation can be made to fail) and an assertion hook that
// captures the library's reports; it restores the library's defaults when
// it goes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace uikit {

struct AssertionReport {
  std::string expression;
  std::string file;
  int line;
};

class HookScope {
 public:
  HookScope();
  ~HookScope();
  HookScope(const HookScope&) = delete;
  HookScope& operator=(const HookScope&) = delete;

  // Blocks allocated and not yet freed.
  static std::size_t LiveBlocks();
  static std::size_t AllocationCount();
  static std::size_t FreeCount();
  // Frees of pointers the hook never gave (or gave and already took back).
  static std::size_t UnknownFrees();
  // The next n allocations succeed, then every allocation answers null until
  // AllowAllocations.
  static void FailAllocationsAfter(std::size_t n);
  static void AllowAllocations();

  static const std::vector<AssertionReport>& Reports();
  static void ClearReports();
  // How many reports carried exactly this text.
  static std::size_t CountReports(const std::string& expression);
  // The texts of the reports, one per line (for failure messages).
  static std::string ReportTexts();
};

}  // namespace uikit
