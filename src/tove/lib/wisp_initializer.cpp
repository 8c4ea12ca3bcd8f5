/*
 * Counts the library's users, running the start when the count leaves 0 and the stop when it
 * returns to 0. The start publishes the configuration, settles the assertion handler, enables the
 * log lock and sets the change hook last. NotifyConfigurationChange goes through that hook, so it
 * does nothing while the hook is null.
 */
#include "tove/lib/wisp_initializer.h"

#include <atomic>

#include "tove/lib/wisp_log.h"

namespace ToveWisp {

namespace {

// Plain globals in the library's design, changed by the host's start-up and
// shutdown; atomic here so that a reader on another thread sees them whole.
std::atomic<u32> g_startCount{0};
std::atomic<const Initializer*> g_started{nullptr};
std::atomic<const Configuration*> g_configuration{nullptr};
std::atomic<ConfigurationChangeHook> g_configurationHook{nullptr};

const Initializer g_instance;
const Configuration g_builtInConfiguration;

}  // namespace

u32 FatalAssertHandler(const char* expression, const char* message, const char* file, u32 line) {
  char text[512];
  FormatAssertText(text, sizeof(text), expression, message, file, line);
  // The text is logged before the break, so the listeners have received it when the program halts.
  Log(16, text);
  DebugBreak();
  return 0;
}

void ConfigurationModified() {
  ReportAssert("", "Wisp: Configuration modified after Wisp is started", "initializer", 202);
}

void Initializer::Acquire() {
  if (g_startCount.fetch_add(1) == 0) {
    Start(&g_builtInConfiguration);
    g_started.store(&g_instance);
  }
}

void Initializer::Release() {
  u32 count = g_startCount.load();
  // Not started: nothing to release.
  while (count != 0 && !g_startCount.compare_exchange_weak(count, count - 1)) {
  }
  // A failed exchange reloads count, so here it holds the value just before this call's decrement.
  // 1 means the last user has gone; 0 (nothing held) and 2 or more leave the hooks alone.
  if (count == 1) {
    g_configurationHook.store(nullptr);
    g_started.store(nullptr);
  }
}

void Initializer::Start(const Configuration* configuration) {
  g_configuration.store(configuration);
  const AssertHandler hook = pfn_GetAssertHandler();
  if (hook == nullptr || hook == u32_DefaultAssertHandler) pfn_SetAssertHandler(FatalAssertHandler, false);
  EnableLogLock();
  g_configurationHook.store(ConfigurationModified);
}

u32 Initializer::u32_GetStartCount() { return g_startCount.load(); }
const Initializer* Initializer::p_GetStarted() { return g_started.load(); }
const Configuration* Initializer::p_GetConfiguration() { return g_configuration.load(); }
ConfigurationChangeHook Initializer::pfn_GetConfigurationChangeHook() { return g_configurationHook.load(); }

void Initializer::NotifyConfigurationChange() {
  const ConfigurationChangeHook hook = g_configurationHook.load();
  if (hook != nullptr) hook();
}

}  // namespace ToveWisp
