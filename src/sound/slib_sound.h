// The sound library: only what the engine core needs of it today. With no
// sound device built yet, the library answers every call without effect and
// its device always starts. The sound subsystem gives it its device, voices
// and banks.
//
// The one library is reached through SLib_gpo_Main, which points at the PC
// library from the start of the program; a test may point it at a double.
// A test program may link a recording library in place of this one.
#pragma once

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

class OBJ;
namespace wnd {
class Window;
}

class SLib {
 public:
  virtual ~SLib() = default;
  // Applies the configured values and loads the bigfile entries they name.
  virtual void ApplyConfig() {}
  // 0 when the sound device cannot be created on the window.
  virtual u32 b_InitDevice(wnd::Window* window);
  // Per-frame entry; the frame passes 1.
  virtual void BeginFrame(u32) {}
  // Codes 0 to 11 pause or resume groups of sounds.
  virtual void Pause(u32, u32) {}
  // Reads the sound library's own configuration keys.
  virtual void ReadConfig() {}
  // Lifts pause states, stops all instances and resets prefetches.
  virtual void ReinitEngine() {}
  // Per-frame update of the voices; the frame passes 1.
  virtual void Update(u32) {}
  // Sample data of the registered sound files: all of them, those listed in
  // the open load stream, and marking every file loaded. No sound file
  // exists yet: nothing to load.
  virtual void LoadAllFileData(u32) {}
  virtual void LoadFileDataFromStream(u32) {}
  virtual void MarkAllFilesLoaded() {}
  // Detaches the sound instances an object being destroyed owns (none exist
  // yet).
  virtual void OwnerDestroyed(OBJ*) {}

  // Set while a load list is cancelled: the sound loaders stop.
  u32 mu32_AbortLoading = 0;
};

// The PC sound library.
class SLib_S : public SLib, public MEM_Allocator_S {};

// The one sound library (never null unless a test clears it).
extern SLib* SLib_gpo_Main;

// Sound-occlusion tables and callbacks: created and destroyed with the engine.
void SNF_OcclusionCreate();
void SNF_OcclusionDestroy();
// Per-frame sound-area work.
void SNF_OneFrame();
// Destroys the per-bank play-counter tables.
void SNK_DestroyGlobals();
// Installs the sound library's hooks: an object being destroyed is handed to
// SLib::OwnerDestroyed. Called by start-up.
void SNF_InstallHooks();
