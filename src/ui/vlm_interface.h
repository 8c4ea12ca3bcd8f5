// The UI manager and the UI package list: only what the engine core needs of
// them today, their creation on first use, the start of the manager on the
// main window, and their destruction with the engine. The UI-integration
// subsystem gives the manager its pages, actions and rendering.
#pragma once

#include "base/memory_arena.h"
#include "platform/sys/types.h"

class VLM_Interface : public MEM_Allocator_S {
 public:
  virtual ~VLM_Interface() = default;
  // The single UI manager, created on first call (null when the arena is
  // exhausted).
  static VLM_Interface* GetManager();
  // Destroys the manager (the next GetManager creates a new one).
  static void DestroyManager();
  // Creates the UI library engine and registers the game actions.
  virtual void Init() { mb_Initialised = 1; }
  u32 b_IsInitialised() const { return mb_Initialised; }

 private:
  u32 mb_Initialised = 0;
};

class VLM_PackageList : public MEM_Allocator_S {
 public:
  virtual ~VLM_PackageList() = default;
  // The UI package list, created on first call from the engine arena.
  static VLM_PackageList* GetInstance();
  // Deletes the list through its deleting destructor.
  static void DestroyInstance();
};
