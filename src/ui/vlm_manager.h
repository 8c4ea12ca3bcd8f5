// VLM_Manager: the UI manager. It owns the UI library's engine (started by
// Init on the engine arena), the registry of the UI packages, textures and
// fonts the engine hands to the library, the controllers' queued input, the
// imported platforms and languages, and the switches visible, active,
// loading, key input and forced redraw. Each frame it advances the library's
// page stack by the frame time (vlm_frame.cpp) and draws it; in the 2D
// renderer's 30-fps mode it advances on the frames whose UI quads are kept
// and draws on the others.
//
// The registry: a package or font record (VLM_VelumFile) per blob key, a
// texture record (VLM_TextureInfo) per texture key. Packages and textures
// count their registrations; fonts do not. While a registry operation runs
// the loading flag keeps page, cursor and controller operations away.
#pragma once

#include "base/containers/too_vector.h"
#include "ui/vlm_interface.h"

namespace velum {
class Area;
class Element;
class Engine;
class Package;
class Page;
}  // namespace velum

inline constexpr u32 VLM_kNameSize = 64;
inline constexpr u32 VLM_kControllers = 8;
// The queued input word: pointer-button bits 0 to 11, then a queued press or
// a queued release.
inline constexpr u32 VLM_kQueuedPress = 0x1000;
inline constexpr u32 VLM_kQueuedRelease = 0x2000;

// The record of a package or a font blob.
class VLM_VelumFile : public MEM_Allocator_S {
 public:
  virtual ~VLM_VelumFile() = default;
  u32 mb_Loaded = 0;
  char maz_Name[VLM_kNameSize + 1] = {};
  u32 mh_Key = 0;
  u32 mu32_RefCount = 1;
  velum::Package* mpo_Package = nullptr;
  VLB* mpo_Blob = nullptr;
};

// The record of a texture UI packages draw with.
class VLM_TextureInfo : public MEM_Allocator_S {
 public:
  virtual ~VLM_TextureInfo() = default;
  char maz_Name[VLM_kNameSize + 1] = {};
  K3D_texture* mpo_Texture = nullptr;
  K3D_texture* mpo_AlphaTexture = nullptr;
  u32 mh_Key = 0;
  u32 mu32_RefCount = 1;
};

class VLM_Manager : public VLM_Interface {
 public:
  VLM_Manager();
  ~VLM_Manager() override;

  void Update(f32 seconds) override;
  void Render() override;
  void Reset() override;
  void Init() override;
  void SetVisibility(u32 visible) override { mb_Visible = visible; }
  void SetActive(u32 active) override { mb_Active = active; }
  u32 IsLoading() override { return mb_Loading; }
  u32 IsVisible() override { return mb_Visible; }
  u32 IsActive() override { return mb_Active; }
  void SetKeyInput(u32 on) override { mb_KeyInput = on; }
  u32 IsKeyInput() override { return mb_KeyInput; }
  u32 IsAt30fps() override;
  void SetTo30fps(u32 on) override;

  bool LoadPackage(u32 key) override;
  bool RegisterPackage(u32 key, VLB* blob) override;
  void SetPackageName(u32 key, const char* name) override;
  void UnloadPackage(u32 key) override;
  K3D_texture** RegisterTexture(u32 key) override;
  u32 UnloadTexture(u32 key) override;
  void SetTextureName(u32 key, const char* name) override;
  K3D_texture** GetAlphaTextureSlot(u32 key) override;
  bool RegisterFont(u32 key, VLB* blob) override;
  void UnloadFont(u32 key) override;
  void SetFontName(u32 key, const char* name) override;

  void PushPageFromID(i32 page, u32 flags, i32 layer) override;
  void PushPageFromName(const char* name, u32 flags, i32 layer) override;
  void PopPage(u32 all, i32 layer, u32 quiet) override;
  void PopAllPages() override;
  void FindAndSetAreaVisibility(i32 area, i32 visible) override;
  void SetActiveController(i32 controller, u32 active) override;
  void BindButtonToJoystick(i32 pointerButton, i32 joystickButton) override;
  void PushMouseCursor(const char* page, const char* cursor) override;
  void PopMouseCursor(const char* page) override;
  void MouseMove(i32 controller, f32 x, f32 y) override;
  void MouseDown(i32 controller, i32 button) override;
  void MouseUp(i32 controller, i32 button) override;
  i32 GetViewportWidth() override;
  i32 GetViewportHeight() override;
  void SetIntProperty(i32 object, i32 property, i32 field, i32 value, i32 mode) override;
  void SetFloatProperty(i32 object, i32 property, i32 field, f32 value, i32 mode) override;
  void SetStringProperty(i32 object, i32 property, i32 field, const char* text, i32 mode) override;
  void SetWStringProperty(i32 object, i32 property, i32 field, const char16_t* text, i32 mode) override;
  i32 GetIntProperty(i32 object, i32 property, i32 field) override;
  f32 GetFloatProperty(i32 object, i32 property, i32 field) override;
  i32 GetGenericObjectIDFromString(const char* name) override;
  i32 GetObjectIDFromString(const char* name) override;
  i32 GetTopLevelPageID() override;

  void SetPlatforms(const char* list) override;
  void SetLanguages(const char* list) override;
  const TOOvector<u32>* GetPlatforms() override { return &mo_Platforms; }
  const TOOvector<u32>* GetLanguages() override { return &mo_Languages; }

  // Controllers back to their start: no pointer, no input, none active;
  // the joystick bindings 1, 128, 2; key input and forced redraw on, both
  // scales 1 and no time accumulated.
  virtual void ResetControllers();
  // Delivers each active controller's queued input to the page stack, after
  // its joystick and mouse emulation (called by Update).
  void DeliverInput();
  // The joystick buttons that emulate a pointer button (1 LB, 4 MB, 2 RB).
  u32 u32_GetJoystickBinding(u32 button) const;
  i16 i16_GetPointerX(u32 controller) const { return mai16_PointerX[controller & 7]; }
  i16 i16_GetPointerY(u32 controller) const { return mai16_PointerY[controller & 7]; }
  u32 u32_GetQueuedInput(u32 controller) const { return mau32_QueuedInput[controller & 7]; }
  u32 b_IsInputPending(u32 controller) const { return mab_InputPending[controller & 7]; }
  u32 b_IsControllerActive(u32 controller) const { return mab_ControllerActive[controller & 7]; }

  // ---- Pages by id or name, in registry order (the first package record
  // whose library package has an area of that id).
  velum::Page* FindPage(u32 id) const;
  velum::Page* FindPageByName(const char* name) const;
  velum::Area* FindAreaByName(const char* name) const;
  // Element display order in an area (scripts' properties).
  void BringElementToTop(velum::Area* area, velum::Element* element);
  i32 GetElementDisplayOrder(velum::Area* area, velum::Element* element);
  void SetElementDisplayOrder(velum::Area* area, velum::Element* element, i32 order);
  u32 IsElementOnTop(velum::Area* area, velum::Element* element);

  // Registers the game's UI actions with the library (they come with the
  // game actions; none yet).
  virtual void RegisterCustomActions() {}

  // ---- Lookups of the registry (null for key 0 or none).
  VLM_VelumFile* pt_FindPackage(u32 key) const { return pt_FindFile(mo_Packages, key); }
  VLM_VelumFile* pt_FindFont(u32 key) const { return pt_FindFile(mo_Fonts, key); }
  VLM_TextureInfo* pt_FindTexture(u32 key) const;
  // The first texture named so (any case).
  VLM_TextureInfo* FindTextureByName(const char* name) const;
  // The first font whose name begins with the given one (any case).
  VLM_VelumFile* FindFontByName(const char* name) const;
  // The package record LoadPackage is reading (the file reader serves it).
  VLM_VelumFile* pt_GetPackageBeingLoaded() const { return mpt_PackageBeingLoaded; }

  velum::Engine* po_GetEngine() const { return mpo_Engine; }
  const TOOvector<VLM_VelumFile*>& o_GetPackages() const { return mo_Packages; }
  const TOOvector<VLM_TextureInfo*>& o_GetTextures() const { return mo_Textures; }
  const TOOvector<VLM_VelumFile*>& o_GetFonts() const { return mo_Fonts; }
  f32 f32_GetScaleX() const { return mf32_ScaleX; }
  f32 f32_GetScaleY() const { return mf32_ScaleY; }
  u32 u32_GetForcedRedraw() const { return mb_ForcedRedraw; }
  // How many times Update advanced the page stack and the whole
  // milliseconds it handed over the last time; how many times Render drew.
  u32 u32_GetUpdates() const { return mu32_Updates; }
  i32 i32_GetLastElapsed() const { return mi32_LastElapsed; }
  u32 u32_GetDraws() const { return mu32_Draws; }

  // The manager GetManager made, or null when there is none or another
  // implementation stands in its place.
  static VLM_Manager* po_Get();

 private:
  static VLM_VelumFile* pt_FindFile(const TOOvector<VLM_VelumFile*>& list, u32 key);
  // The area of that id in the loaded packages, or null.
  velum::Area* po_FindArea(u32 id) const;
  // WAR2009 with the operation's name for a controller outside 0 to 7.
  static bool b_KnownController(i32 controller, const char* operation);
  // Queues a press or a release of pointer button 1, 2 or 4 (WAR2010 else).
  void QueueButton(i32 controller, i32 button, u32 kind);
  void EmulateButtons(u32 controller);
  // Whether the page belongs to the package.
  static bool b_PackageHoldsPage(const velum::Package* package, const velum::Page* page);

  TOOvector<u32> mo_Platforms;
  TOOvector<u32> mo_Languages;
  VLM_VelumFile* mpt_PackageBeingLoaded = nullptr;
  velum::Engine* mpo_Engine = nullptr;
  TOOvector<VLM_VelumFile*> mo_Packages;
  TOOvector<VLM_TextureInfo*> mo_Textures;
  TOOvector<VLM_VelumFile*> mo_Fonts;
  i16 mai16_PointerX[VLM_kControllers] = {};
  i16 mai16_PointerY[VLM_kControllers] = {};
  u32 mau32_QueuedInput[VLM_kControllers] = {};
  u32 mab_InputPending[VLM_kControllers] = {};
  u32 mab_ControllerActive[VLM_kControllers] = {};
  u32 mau32_JoystickBindings[3] = {};
  u32 mb_Visible = 1;
  u32 mb_Active = 1;
  u32 mb_Loading = 0;
  u32 mb_KeyInput = 1;
  u32 mb_ForcedRedraw = 1;
  f32 mf32_ScaleX = 1.0f;
  f32 mf32_ScaleY = 1.0f;
  f32 mf32_AccumulatedTime = 0.0f;
  u32 mu32_Updates = 0;
  i32 mi32_LastElapsed = 0;
  u32 mu32_Draws = 0;
};
