// The UI manager and the UI package list: only what the engine core needs of
// them today, their creation on first use, the start of the manager on the
// main window, its per-frame update, drawing and reset, the languages and
// platforms imported from the configuration, and their destruction with the
// engine. The UI-integration subsystem gives the manager its pages, actions
// and rendering.
//
// A test program may link a recording library in place of this one.
#pragma once

#include <initializer_list>

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

// The last operation a caller gave the manager and its arguments, in the
// caller's order (integers first, then the float and the texts). The
// manager keeps it until the UI-integration subsystem acts on the calls; a
// test reads it to see what reached the UI.
struct VLM_tt_Call {
  const char* pz_Op = "";
  i32 ai32_Args[5] = {};
  u32 u32_ArgCount = 0;
  f32 f32_Value = 0.0f;
  f32 f32_Value2 = 0.0f;
  const char* pz_Text = nullptr;
  const char* pz_Text2 = nullptr;
  const char16_t* pw_Text = nullptr;
};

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

  // ---- Operations of the scripts. Object, property and field name a
  // property of a UI object; the mode selects how the value is applied. Flags
  // arrive as 0 or 1. Queries answer with mi32_Answer / mf32_Answer until the
  // UI-integration subsystem gives them pages and objects.
  void SetIntProperty(i32 object, i32 property, i32 field, i32 value, i32 mode);
  void SetFloatProperty(i32 object, i32 property, i32 field, f32 value, i32 mode);
  void SetStringProperty(i32 object, i32 property, i32 field, const char* text, i32 mode);
  void SetWStringProperty(i32 object, i32 property, i32 field, const char16_t* text, i32 mode);
  i32 GetIntProperty(i32 object, i32 property, i32 field);
  f32 GetFloatProperty(i32 object, i32 property, i32 field);
  i32 GetGenericObjectIDFromString(const char* name);
  i32 GetObjectIDFromString(const char* name);
  void PushPageFromID(i32 page, u32 flag, i32 layer);
  void PushPageFromName(const char* name, u32 flag, i32 layer);
  void PopPage(u32 flag, i32 layer, u32 second);
  void FindAndSetAreaVisibility(i32 area, i32 visible);
  // pointerButton: 1, 2 or 4.
  void BindButtonToJoystick(i32 pointerButton, i32 joystickButton);
  void SetActiveController(i32 controller, u32 active);
  void SetActive(u32 active);
  void SetVisibility(u32 visible);
  void PushMouseCursor(const char* page, const char* cursor);
  void PopMouseCursor(const char* page);
  i32 GetViewportWidth();
  i32 GetViewportHeight();
  void SetTo30fps(u32 on);
  u32 IsAt30fps() const { return mb_30fps; }
  i32 GetTopLevelPageID();
  // The menu cursor of a controller.
  void MouseMove(i32 controller, f32 x, f32 y);
  void MouseDown(i32 controller, i32 button);
  void MouseUp(i32 controller, i32 button);

  const VLM_tt_Call& st_LastCall() const { return mst_LastCall; }
  u32 b_IsActive() const { return mb_Active; }
  u32 b_IsVisible() const { return mb_Visible; }
  i32 mi32_Answer = 0;
  f32 mf32_Answer = 0.0f;
  const char* pz_GetLanguages() const { return maz_Languages; }
  const char* pz_GetPlatforms() const { return maz_Platforms; }

 private:
  u32 mb_Initialised = 0;
  char maz_Languages[kImportSize] = {};
  char maz_Platforms[kImportSize] = {};
  VLM_tt_Call mst_LastCall;
  u32 mb_Active = 0;
  u32 mb_Visible = 1;
  u32 mb_30fps = 0;

  // Starts the record of a call with its integer arguments.
  VLM_tt_Call& st_Record(const char* op, std::initializer_list<i32> args);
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

// Installs the UI's hooks: tearing the worlds down pops every page of the
// manager. Called by start-up.
void VLM_InstallHooks();
