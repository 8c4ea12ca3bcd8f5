/*
 * Keeps counters, the set of live blocks and the captured assertion reports in one static State
 * that the hooks and the static HookScope accessors share. While a scope exists, allocations and
 * frees go to malloc and free with bookkeeping around them. Leaving the scope installs the
 * library's defaults, not the hooks found on entry, so scopes do not nest.
 */
#include "uikit/uikit_hooks.h"

#include <cstdlib>
#include <unordered_set>

#include "velum/memory.h"

namespace uikit {
namespace {

struct State {
  std::unordered_set<void*> live;
  std::size_t allocations = 0;
  std::size_t frees = 0;
  std::size_t unknownFrees = 0;
  bool failing = false;
  std::size_t allowance = 0;
  std::vector<AssertionReport> reports;
};

State& TheState() {
  static State state;
  return state;
}

void* CountingAlloc(velum::UInt32 size, velum::UInt32) {
  State& s = TheState();
  if (s.failing) {
    // After FailAllocationsAfter(2) the allowance goes 2, 1, 0 over two calls, and the third gets
    // null before malloc is asked.
    if (s.allowance == 0) return nullptr;
    --s.allowance;
  }
  // malloc(0) may return null, which would read as a failure, so a zero size asks for one byte.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  s.live.insert(block);
  ++s.allocations;
  return block;
}

void CountingFree(void* block) {
  State& s = TheState();
  if (block == nullptr) return;
  // Erasing first means a repeated free of a block misses the set and is counted, not passed to
  // free.
  if (s.live.erase(block) == 0) {
    ++s.unknownFrees;  // not ours: leave it alone
    return;
  }
  ++s.frees;
  std::free(block);
}

void CapturingAssert(const char* expression, const char* file, velum::Int32 line) {
  TheState().reports.push_back({expression != nullptr ? expression : "", file != nullptr ? file : "", line});
}

}  // namespace

HookScope::HookScope() {
  State& s = TheState();
  // The live set is kept: blocks held over from an earlier scope still count and can still be
  // freed here.
  s.allocations = s.frees = s.unknownFrees = 0;
  s.failing = false;
  s.reports.clear();
  g_pfnVelumAlloc = CountingAlloc;
  g_pfnVelumFree = CountingFree;
  g_pfnVelumAssert = CapturingAssert;
}

HookScope::~HookScope() {
  g_pfnVelumAlloc = velum::DefaultAlloc;
  g_pfnVelumFree = velum::DefaultFree;
  g_pfnVelumAssert = velum::DefaultAssert;
  TheState().failing = false;
}

std::size_t HookScope::LiveBlocks() { return TheState().live.size(); }
std::size_t HookScope::AllocationCount() { return TheState().allocations; }
std::size_t HookScope::FreeCount() { return TheState().frees; }
std::size_t HookScope::UnknownFrees() { return TheState().unknownFrees; }

void HookScope::FailAllocationsAfter(std::size_t n) {
  TheState().failing = true;
  TheState().allowance = n;
}

void HookScope::AllowAllocations() { TheState().failing = false; }

const std::vector<AssertionReport>& HookScope::Reports() { return TheState().reports; }
void HookScope::ClearReports() { TheState().reports.clear(); }

std::size_t HookScope::CountReports(const std::string& expression) {
  std::size_t n = 0;
  for (const AssertionReport& r : TheState().reports)
    if (r.expression == expression) ++n;
  return n;
}

std::string HookScope::ReportTexts() {
  std::string text;
  for (const AssertionReport& r : TheState().reports) text += r.expression + "\n";
  return text;
}

}  // namespace uikit
