// The movie library's start/stop reference count and its fatal assertion
// handler.
//
// The first Acquire starts the services: unless a custom assertion hook is
// installed, failed checks now stop the program (FatalAssertHandler); the
// log's lock is enabled; a later change of the configuration is reported.
// The last Release stops them (the assertion hook stays as it is).
#pragma once

#include "platform/sys/types.h"
#include "tove/chunk/assert_hook.h"

namespace ToveWisp {

// Logs the assertion text at level 16 and stops at a breakpoint.
u32 FatalAssertHandler(const char* expression, const char* message, const char* file, u32 line);

// The services' configuration (nothing in this system sets any of it).
struct Configuration {
  u32 u32_Flags = 0;
};

using ConfigurationChangeHook = void (*)();

// Reports "Wisp: Configuration modified after Wisp is started".
void ConfigurationModified();

class Initializer {
 public:
  static void Acquire();
  static void Release();
  static void Start(const Configuration* configuration);

  static u32 u32_GetStartCount();
  static const Initializer* p_GetStarted();
  static const Configuration* p_GetConfiguration();
  // Null while stopped, ConfigurationModified while started.
  static ConfigurationChangeHook pfn_GetConfigurationChangeHook();
  // What a change of the configuration calls.
  static void NotifyConfigurationChange();
};

}  // namespace ToveWisp
