// TXT: the text-list modifier and the text module. Here only what the engine
// core needs of it today: the class (a modifier that worlds keep in their
// text lists) and the module's opening and closing. The UI-integration
// subsystem gives texts their loading, languages and dialogues.
#pragma once

#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class TXT : public MDF {
 public:
  // Start and shutdown of the text module.
  static void OpenModule();
  static void CloseModule();
  static u32 b_IsModuleOpen();
};
