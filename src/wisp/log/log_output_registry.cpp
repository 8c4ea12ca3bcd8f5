#include "wisp/log/log_output_registry.h"

#include "wisp/core/published.h"

namespace Wisp {
namespace {
Published<LogOutputRegistry> g_pRegistry;
}  // namespace

LogOutputRegistry::LogOutputRegistry() { g_pRegistry.Publish(this); }

LogOutputRegistry::~LogOutputRegistry() {
  mu32_Outputs = 0;
  g_pRegistry.Withdraw(this);
}

void LogOutputRegistry::DetachAll() { mu32_Outputs = 0; }

LogOutputRegistry* GetLogOutputRegistry() { return g_pRegistry.Get(); }

}  // namespace Wisp
