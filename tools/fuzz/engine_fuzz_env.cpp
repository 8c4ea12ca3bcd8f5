#include "fuzz/engine_fuzz_env.h"

#include <cstdlib>

#include "base/config/cfg_text.h"
#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "scriptasm/script_asm.h"
#include "world/obj_object.h"

namespace enginefuzz {

int i_Start() {
  if (entryfuzz::i_Start(entryfuzz::Setup::kArena) != 0) return 1;
  CFG_SetReportFunction([](const char*) {});
  MEM_PoolAllocator_S<OBJ>::InitPool(200);
  ViD_gpo_Engine = new ViD_S;
  ViD_gpo_Engine->CreateLists();
  // The loader's tables, the script system and the registration of every
  // subsystem's engine types and natives.
  if (!scrasm::StartRegistration()) return 1;
  // Before the arena goes at exit.
  std::atexit(scrasm::StopRegistration);
  return 0;
}

}  // namespace enginefuzz
