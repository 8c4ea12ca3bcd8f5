// The UI manager's interface and the UI package list.
//
// VLM_Interface is the one object through which the engine core, the script
// natives and the UI modifier drive the UI library: its only implementation
// is VLM_Manager (ui/vlm_manager.h), made on the first GetManager call from
// the engine arena. The package list collects the package descriptors the UI
// modifiers bring in and loads the pending ones in the load list's
// "Velum_LoadPackages" step.
//
// A test program may link a recording library in place of this one (the
// manager's per-frame Update is in vlm_frame.cpp).
#pragma once

#include "base/containers/too_vector.h"
#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

class K3D_texture;
class VLB;
class VLF;

class VLM_Interface : public MEM_Allocator_S {
 public:
  virtual ~VLM_Interface() = default;
  // The single UI manager, created on first call (null when the arena is
  // exhausted; the next call tries again).
  static VLM_Interface* GetManager();
  // Deletes the manager; 0 when there was none.
  static u32 DestroyManager();
  // Puts another implementation in the manager's place (a test's recording
  // manager) and returns the one that was there; null puts none.
  static VLM_Interface* po_SwapManager(VLM_Interface* manager);

  // ---- Frame and state.
  virtual void Update(f32 seconds) = 0;
  virtual void Render() = 0;
  virtual void Reset() = 0;
  virtual void Init() = 0;
  virtual void SetVisibility(u32 visible) = 0;
  virtual void SetActive(u32 active) = 0;
  virtual u32 IsLoading() = 0;
  virtual u32 IsVisible() = 0;
  virtual u32 IsActive() = 0;
  virtual void SetKeyInput(u32 on) = 0;
  virtual u32 IsKeyInput() = 0;
  virtual u32 IsAt30fps() = 0;
  virtual void SetTo30fps(u32 on) = 0;

  // ---- Registry of packages, textures and fonts.
  virtual bool LoadPackage(u32 key) = 0;
  virtual bool RegisterPackage(u32 key, VLB* blob) = 0;
  virtual void SetPackageName(u32 key, const char* name) = 0;
  virtual void UnloadPackage(u32 key) = 0;
  virtual K3D_texture** RegisterTexture(u32 key) = 0;
  virtual u32 UnloadTexture(u32 key) = 0;
  virtual void SetTextureName(u32 key, const char* name) = 0;
  virtual K3D_texture** GetAlphaTextureSlot(u32 key) = 0;
  virtual bool RegisterFont(u32 key, VLB* blob) = 0;
  virtual void UnloadFont(u32 key) = 0;
  virtual void SetFontName(u32 key, const char* name) = 0;

  // ---- Pages, input and properties (the scripts' operations). Flags
  // arrive as 0 or 1.
  virtual void PushPageFromID(i32 page, u32 flags, i32 layer) = 0;
  virtual void PushPageFromName(const char* name, u32 flags, i32 layer) = 0;
  virtual void PopPage(u32 all, i32 layer, u32 quiet) = 0;
  virtual void PopAllPages() = 0;
  virtual void FindAndSetAreaVisibility(i32 area, i32 visible) = 0;
  virtual void SetActiveController(i32 controller, u32 active) = 0;
  // pointerButton: 1, 2 or 4.
  virtual void BindButtonToJoystick(i32 pointerButton, i32 joystickButton) = 0;
  virtual void PushMouseCursor(const char* page, const char* cursor) = 0;
  virtual void PopMouseCursor(const char* page) = 0;
  virtual void MouseMove(i32 controller, f32 x, f32 y) = 0;
  virtual void MouseDown(i32 controller, i32 button) = 0;
  virtual void MouseUp(i32 controller, i32 button) = 0;
  virtual i32 GetViewportWidth() = 0;
  virtual i32 GetViewportHeight() = 0;
  virtual void SetIntProperty(i32 object, i32 property, i32 field, i32 value, i32 mode) = 0;
  virtual void SetFloatProperty(i32 object, i32 property, i32 field, f32 value, i32 mode) = 0;
  virtual void SetStringProperty(i32 object, i32 property, i32 field, const char* text, i32 mode) = 0;
  virtual void SetWStringProperty(i32 object, i32 property, i32 field, const char16_t* text, i32 mode) = 0;
  virtual i32 GetIntProperty(i32 object, i32 property, i32 field) = 0;
  virtual f32 GetFloatProperty(i32 object, i32 property, i32 field) = 0;
  virtual i32 GetGenericObjectIDFromString(const char* name) = 0;
  virtual i32 GetObjectIDFromString(const char* name) = 0;
  virtual i32 GetTopLevelPageID() = 0;

  // ---- Imported platforms and languages (configuration texts).
  virtual void SetPlatforms(const char* list) = 0;
  virtual void SetLanguages(const char* list) = 0;
  virtual const TOOvector<u32>* GetPlatforms() = 0;
  virtual const TOOvector<u32>* GetLanguages() = 0;
};

class VLM_PackageList : public MEM_Allocator_S {
 public:
  virtual ~VLM_PackageList() = default;
  // The UI package list, created on first call from the engine arena.
  static VLM_PackageList* GetInstance();
  // Deletes the list through its deleting destructor.
  static void DestroyInstance();

  // Appends a descriptor not yet listed (both counts grow); 1, or 0 when
  // the append fails. A listed one is left alone (1).
  u32 Add(VLF* file);
  // Takes a listed descriptor out (the pending count drops when it was not
  // visited yet); 0 when it is not listed.
  u32 Remove(VLF* file);
  // Visits every listed descriptor not visited yet, with the manager made
  // inactive meanwhile. When the load list runs on the loading thread
  // (`threaded`), the library calls VLM_WaitWhileLoading while it reads.
  void LoadPending(u32 threaded = 0);

  u32 u32_GetCount() const { return mu32_Count; }
  u32 u32_GetPending() const { return mu32_Pending; }

 private:
  u32 mu32_Count = 0;
  u32 mu32_Pending = 0;
  TOOvector<VLF*> mo_Files;
};

// The library's wait callback during a threaded load: calls the engine's
// idle hook when one is installed (none in this build).
void VLM_WaitWhileLoading();
extern void (*VLM_gpfn_IdleHook)();

// Installs the UI's hooks: tearing the worlds down pops every page of the
// manager. Called by start-up.
void VLM_InstallHooks();
