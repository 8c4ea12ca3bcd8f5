// The UI manager and the UI package list: only what the engine core needs of
// them today, their creation on first use, the start of the manager on the
// main window, its per-frame update, drawing and reset, the languages and
// platforms imported from the configuration, and their destruction with the
// engine. The UI-integration subsystem gives the manager its pages, actions
// and rendering.
//
// A test program may link a recording library in place of this one.
#pragma once

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

class VLM_Interface : public MEM_Allocator_S {
 public:
  static constexpr u32 kImportSize = 256;

  virtual ~VLM_Interface() = default;
  // The single UI manager, created on first call (null when the arena is
  // exhausted).
  static VLM_Interface* GetManager();
  // Destroys the manager (the next GetManager creates a new one).
  static void DestroyManager();
  // Creates the UI library engine and registers the game actions.
  virtual void Init();
  u32 b_IsInitialised() const { return mb_Initialised; }
  // Advances the UI by the given time when active.
  virtual void Update(f32 seconds);
  // Draws the page stack when active and visible.
  virtual void Render();
  // Resets the controller records and pops every page.
  virtual void Reset();
  // Empties the page stack (no page exists yet: nothing to pop).
  void PopAllPages() {}
  // The imported languages (two-letter codes) and platforms, as configuration
  // text (cut to kImportSize - 1 characters).
  virtual void SetLanguages(const char* text);
  virtual void SetPlatforms(const char* text);
  const char* pz_GetLanguages() const { return maz_Languages; }
  const char* pz_GetPlatforms() const { return maz_Platforms; }

 private:
  u32 mb_Initialised = 0;
  char maz_Languages[kImportSize] = {};
  char maz_Platforms[kImportSize] = {};
};

class VLM_PackageList : public MEM_Allocator_S {
 public:
  virtual ~VLM_PackageList() = default;
  // The UI package list, created on first call from the engine arena.
  static VLM_PackageList* GetInstance();
  // Deletes the list through its deleting destructor.
  static void DestroyInstance();
  // Loads the UI package files not loaded yet (no package exists yet).
  void LoadPending() {}
};
