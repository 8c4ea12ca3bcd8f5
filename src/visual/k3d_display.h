// The display: the renderer's front object. Here only what the engine core
// needs of it today: its creation on the main window and its shutdown, the
// per-frame hooks the frame and the render drive call, the viewport, camera,
// viewpoint and scene state the views drive, the settings the engine
// configuration and the display parameters hand it, the engine view being
// drawn, the bigfile it reads from, its pause flag and the render-parameter
// state. The renderer subsystem gives the display everything else; until
// then nothing is drawn, the display never refuses a frame while its window
// has a client area, and the drawing calls are traced (k3d_trace.h) so that
// tests can see the order in which the engine drives them.
#pragma once

#include "base/containers/too_vector.h"
#include "base/memory/memory_arena.h"
#include "engine/records/k3d_render_params.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_camera.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_viewpoint.h"
#include "visual/k3d_visibility.h"

class BIG;
struct BV_VisibilityRegion;
namespace wnd {
class Window;
}

// The display's render-parameter state: the record in force and the local
// render-parameter records registered by render-parameter modifiers, in
// registration order.
class K3D_RenderParamsManager {
 public:
  // The record registered at `index`, or null past the end.
  K3D_tt_RenderParams* pt_GetRenderParams(u32 index) const {
    return index < mo_Records.u32_GetCount() ? mo_Records[index] : nullptr;
  }
  u32 x_Add(K3D_tt_RenderParams* record) { return mo_Records.x_Add(record); }
  u32 u32_GetCount() const { return mo_Records.u32_GetCount(); }

  // The record in force (copied in by the engine's display parameters).
  K3D_tt_RenderParams mst_RenderParams;

 private:
  TOOvector<K3D_tt_RenderParams*> mo_Records;
};

// Display flag word: rendering a mirror.
inline constexpr u32 K3D_kDisplayFlagMirror = 0x100000;
// Render modes.
inline constexpr u32 K3D_kRenderModeViewport = 0;
inline constexpr u32 K3D_kRenderModeViewpoint = 1;
// Projection kinds.
inline constexpr u32 K3D_kProjectionPerspective = 0;
inline constexpr u32 K3D_kProjectionIso = 2;
// Viewpoint parameter types: 1, slot n: cube face n is being drawn.
inline constexpr u32 K3D_kVPParamCubeFace = 1;
inline constexpr u32 K3D_kVPParamSlots = 6;

// K3D::Clear flags: which buffers to clear.
inline constexpr u32 K3D_kClearColor = 0x10;
inline constexpr u32 K3D_kClearDepth = 0x20;
inline constexpr u32 K3D_kClearStencil = 0x40;

inline constexpr u32 K3D_kShaderPathSize = 512;

struct K3D_tt_DumObj_;

class K3D {
 public:
  K3D() = default;
  virtual ~K3D() = default;
  K3D(const K3D&) = delete;
  K3D& operator=(const K3D&) = delete;

  // ---- Dummy objects (generated geometry, visual/k3d_dummy_object.h).

  // Makes room for that many elements, points and further items (never
  // shrinks). 0 when the arena refuses.
  static u32 DO_NeedGeom(K3D_tt_DumObj_* object, u32 elements, u32 points, u32 items);
  // Grows the triangle room of one element to at least `triangles`.
  static void DO_NeedElem(K3D_tt_DumObj_* object, u32 element, u32 triangles);
  // Frees the generated geometry and clears the record (the mesh itself is
  // the geometry subsystem's to delete when asked).
  static void DO_Destroy(K3D_tt_DumObj_* object, u32 deleteGeometric);

  // ---- Device.

  // Creates the graphics device and the display's managers on the window;
  // non-zero on success. Here: succeeds for any window, remembering it.
  virtual u32 b_Create(wnd::Window* window, u32 flags);
  // Releases the display's device objects and the device.
  virtual void Destroy() { mpo_Window = nullptr; }
  wnd::Window* po_GetWindow() const { return mpo_Window; }

  // ---- Per-frame hooks, in the order a frame calls them.

  // Before the engine's frame work.
  virtual void BeforeEngine() {}
  // Just before the engine's apply-always walk.
  virtual void BeforeApplyAlways() { ++mu32_BeforeApplyAlwaysCount; }
  // 0 when nothing can be drawn this frame: no device, or the window's
  // client area is empty; else 1 (the back buffer then fits the client).
  virtual u32 b_BeginFrame(u32 windowIndex);
  virtual void Render_BeginScene();
  virtual void Render_EndScene();
  // Presents the frame and serves pending capture and colour-pick requests.
  virtual void Present();
  // Clears the render target: K3D_kClear* flags, a packed colour, and a
  // third argument the frame passes as 1.
  virtual void Clear(u32 flags, u32 colour, u32 third) {
    (void)flags;
    (void)colour;
    (void)third;
  }
  // Reinitialises the display and its procedural textures.
  virtual void Reinit() {}

  // ---- Drawing a view: the engine assigns the viewport, then draws the
  // scene between BeforeFrame and AfterFrame.

  // A normalised rectangle (0 to 1) of the current target; also hands the
  // rectangle in window pixels to the input layer (IO_ViewportRectSet).
  virtual void AssignViewport(f32 x, f32 y, f32 w, f32 h);
  virtual void BeforeFrame();
  virtual void AfterFrame();
  // Renders the current scene into the assigned viewport (drawing the 2D
  // layer too) or into the current viewpoint; `yes` is the scene pass's
  // yes/no argument.
  virtual void RenderViewport(u32 yes);
  virtual void RenderViewpoint(u32 yes);
  // Sends the 2D layer's batched sprites.
  virtual void Flush2D();
  // Builds the projection matrices of a kind of view into the two outputs.
  virtual void ComputeProjectionMatrix(MTH_tt_Matrix44* matrix, MTH_tt_Matrix44* second, u32 kind);

  // ---- Viewpoints.

  virtual void VP_SetViewPoints(K3D_tt_ViewPoint* viewpoint);
  // Type 1 (K3D_kVPParamCubeFace), slot n: cube face n is being drawn; the
  // slot last set to a non-zero value is the display's face code.
  virtual void VP_SetParam(u32 type, u32 slot, u32 value);
  // The value, or 0xFFFFFFFF for a type or slot the display does not keep.
  u32 VP_u32_GetParam(u32 type, u32 slot) const;
  K3D_tt_ViewPoint* pt_GetViewPoint() const { return mpt_ViewPoint; }
  u32 u32_GetCubeFaceCode() const { return mu32_CubeFaceCode; }

  // ---- Loading. The load lists raise these while they load (the renderer's
  // loaders read them); the texture list loads the textures the loaded
  // resources queued (none exist yet: nothing is loaded).

  static volatile u32 mb_Loading;
  static volatile u32 mb_AbortLoading;
  static volatile u32 mb_AsyncLoading;
  // While set, no texture data loads.
  static void TL_EnableLockLoad(u32 on) { mu32_TextureLoadLock = on; }
  static u32 TL_b_LoadLocked() { return mu32_TextureLoadLock; }
  static u32 TL_u32_Load(BIG*, u32, u32) { return 0; }
  static u32 TL_u32_LoadBinData(BIG*) { return 0; }
  static u32 TL_u32_CreateExtraData(BIG*) { return 0; }
  // Moves the template kinds registered during an asynchronous load into
  // the renderer's list.
  static void RegisterAsyncTemplateKind() {}

  // ---- Settings.

  // Texture memory budget of the texture list, in bytes.
  void TL_SetMemory(u32 bytes) { mu32_TextureMemory = bytes; }
  u32 u32_GetTextureMemory() const { return mu32_TextureMemory; }
  // Allocates the per-view render lists for `count` orders.
  void RLS_Alloc(u8 count) { mu8_RenderListOrders = count; }
  u8 u8_GetRenderListOrders() const { return mu8_RenderListOrders; }
  u32 u32_GetScreenWidth() const { return mu32_ScreenWidth; }
  void SetScreenWidth(u32 pixels) { mu32_ScreenWidth = pixels; }
  u32 u32_GetScreenHeight() const { return mu32_ScreenHeight; }
  void SetScreenHeight(u32 pixels) { mu32_ScreenHeight = pixels; }
  // Stores a screen-ratio code.
  void SetScreenRatio(u32 code) { mu32_ScreenRatio = code; }
  // Stores the coefficient the visibility pass applies to portal distances.
  void SetVisibilityPortalDistCoeff(f32 coefficient) { mf32_PortalDistCoeff = coefficient; }

  // ---- Colour pick: one request at a time. The pending request is the one
  // in the pick-callback word (null: none pending).
  using ColorPickCallback = void (*)(u32 colour);
  // Records a pick of the pixel (x, y) with the callback that receives its
  // colour; replaces a pending request (callers check first).
  void ColorPick_Request(u32 x, u32 y, ColorPickCallback callback) {
    mu32_PickX = x;
    mu32_PickY = y;
    mpfn_ColorPick = callback;
  }
  // Called once the pixel of the pending request has been read: the word is
  // cleared, then the callback gets the colour. Nothing when none is pending.
  void ColorPick_Serve(u32 colour) {
    ColorPickCallback callback = mpfn_ColorPick;
    mpfn_ColorPick = nullptr;
    if (callback != nullptr) callback(colour);
  }

  void SetBigFile(BIG* bigfile) { mpo_BigFile = bigfile; }
  BIG* po_GetBigFile() const { return mpo_BigFile; }
  // Number of the engine view being rendered.
  u32 u32_GetEngineViewNum() const { return mu32_EngineViewNum; }
  void SetEngineViewNum(u32 number);
  // 1 while rendering through a viewpoint, 0 for the viewport.
  u32 u32_GetRenderMode() const { return mu32_RenderMode; }
  void SetRenderMode(u32 mode) { mu32_RenderMode = mode; }
  u32 u32_GetDrawInfosMask() const { return mu32_DrawInfosMask; }
  void SetDrawInfosMask(u32 mask) { mu32_DrawInfosMask = mask; }
  void SetDrawGlobalMask(u32 mask) { mu32_DrawGlobalMask = mask; }
  u32 u32_GetDrawGlobalMask() const { return mu32_DrawGlobalMask; }

  // ---- Display parameters (each stores its argument).

  void SetDefaultColorAmbiant(u32 colour) { mu32_ColorAmbiant = colour; }
  void SetDefaultColorAmbiant2(u32 colour) { mu32_ColorAmbiant2 = colour; }
  void SetDefaultColorBack(u32 colour) { mu32_ColorBack = colour; }
  void SetSHVColor(u32 colour) { mu32_SHVColor = colour; }
  void SetWiiGlowParams(const K3D_tt_WiiGlow* glow) { mst_Glow = *glow; }
  void SetWiiParams(const K3D_tt_WiiParams* wii) { mst_Wii = *wii; }
  // Also rebuilds the 32 by 32 cartoon ramp texture.
  void SetCartoonParams(const K3D_tt_CartoonParams* cartoon) { mst_Cartoon = *cartoon; }
  void SetSdwParams(f32 first, f32 second) {
    maf32_SdwParams[0] = first;
    maf32_SdwParams[1] = second;
  }
  void SetCullingDistance(f32 distance) { mf32_CullingDistance = distance; }
  f32 f32_GetAutoFarCullingDistRef() const { return mf32_AutoFarCullingDistRef; }
  void SetAutoFarCullingDistRef(f32 reference) { mf32_AutoFarCullingDistRef = reference; }

  static u32 mu32_TextureLoadLock;

  K3D_RenderParamsManager mo_RenderParamsManager;
  // The record the engine's render-parameter blend writes into.
  K3D_tt_RenderParams mst_WorkRenderParams;
  K3D_Camera mo_Camera;  // the global camera
  K3D_VisibilityManager mo_Visibility;
  K3D_Scene mo_Scene;
  u32 mu32_Flags = 0;         // K3D_kDisplayFlagMirror while a mirror renders
  u32 mu32_MirrorParity = 0;  // inverted around each mirror
  u32 mb_2DUpdate = 0;        // set while the UI draws into the 2D layer
  // The global visibility reference the view queries test volumes against
  // (null: none), with the two renderer values and the display value
  // passed along with it.
  BV_VisibilityRegion* mpst_GlobalVisiRegion = nullptr;
  f32 mf32_VisiOffset = 0.0f;
  MTH_tt_Plane mst_VisiPlane = {};
  f32 mf32_VisiFactor = 1.0f;

  // What the display parameters set.
  u32 mu32_ColorAmbiant = 0;
  u32 mu32_ColorAmbiant2 = 0;
  u32 mu32_ColorBack = 0;
  u32 mu32_SHVColor = 0;
  f32 maf32_Factors[K3D_kRenderParamsFactors] = {};
  u32 mu32_ZeroFactors = 0;    // bit i: factor i is exactly 0
  u32 mb_NonUnitFactors = 0;   // some factor is neither 0 nor 1
  u8 mu8_A = 0;
  u8 mu8_B = 0;
  K3D_tt_WiiGlow mst_Glow = {};
  K3D_tt_WiiParams mst_Wii = {};
  K3D_tt_CartoonParams mst_Cartoon = {};
  f32 maf32_SdwParams[2] = {};
  f32 mf32_CullingDistance = 0.0f;
  f32 mf32_AutoFarCullingDistRef = 0.0f;
  u32 mb_HiResShadowBuffer = 0;

  u32 mu32_Pause = 0;                   // 1 while apply is paused
  u32 mu32_BeforeApplyAlwaysCount = 0;  // how often the hook ran (diagnostics)

  // Settings read from the engine configuration. Those the configuration
  // may leave out keep the values below.
  u8 mu8_LightDistAttModel = 0;
  u32 mu32_LightMaxRealTime = 8;
  u32 mb_SortRealTimeLights = 0;
  u32 mb_SupportCartoon = 0;
  u8 mu8_AutoConvertTextureDefault = 1;
  u8 mu8_AutoConvertTextureDisable = 0;
  u32 mu32_ScreenRatio = 0;         // a K3D_Ratio_ code
  u32 mu32_ForceNoLod = 0;          // non-zero: no level-of-detail switch
  u32 mu32_ForceRatio = 0;          // written by scripts; the display's own ratio choice reads it
  u32 mu32_Render3D = 1;            // 0 while the 3D scene is not rendered
  f32 mf32_PortalDistCoeff = 1.0f;  // applied to portal distances
  ColorPickCallback mpfn_ColorPick = nullptr;
  u32 mu32_PickX = 0;
  u32 mu32_PickY = 0;
  u32 mu32_LastPickedColor = 0;  // what the last finished pick delivered
  u32 mu32_ScreenVSize = 0;
  u32 mu32_RefreshRate = 60;
  u32 mb_VerticalCentering = 0;
  u32 mb_FrameBufferAlpha = 0;
  u32 mu32_AnisotropyLevel = 7;
  u32 mb_RLIInVIIAllowed = 0;
  u32 mb_RLIPerPointNormal = 0;
  u16 mu16_SdwRTTextureSize = 128;  // shadow render-target texture size

 private:
  wnd::Window* mpo_Window = nullptr;
  BIG* mpo_BigFile = nullptr;
  u32 mu32_EngineViewNum = 0;
  u32 mu32_RenderMode = K3D_kRenderModeViewport;
  u32 mu32_DrawInfosMask = 0;
  u32 mu32_DrawGlobalMask = 0;
  K3D_tt_ViewPoint* mpt_ViewPoint = nullptr;
  u32 mau32_CubeFaces[K3D_kVPParamSlots] = {};
  u32 mu32_CubeFaceCode = 0;
  u32 mu32_TextureMemory = 0;
  u8 mu8_RenderListOrders = 1;
  u32 mu32_ScreenWidth = 1024;
  u32 mu32_ScreenHeight = 768;
};

// The PC display; allocated from the engine arena.
class K3D_S : public K3D, public MEM_Allocator_S {
 public:
  // Constructs the display with empty tables.
  K3D_S() = default;

  // The shader folder becomes folder + "/shaders" (cut to fit its buffer).
  void SetShaderPath(const char* folder);
  const char* pz_GetShaderPath() const { return maz_ShaderPath; }

  // Stores the fog parameters and derives the fog pixel constants from the
  // fog's near (float 1) and far (float 2) distances: 1 / (far - near) and
  // 1 - far / (far - near) (both 0 when the distances are equal), and the
  // fog switch (word 1 not 0).
  void SetFogParams(const K3D_tt_Fog_* fog);
  K3D_tt_Fog_ mst_Fog = {};
  f32 maf32_FogConstants[2] = {};
  u32 mb_Fog = 0;

 private:
  char maz_ShaderPath[K3D_kShaderPathSize] = {};
};

// The one display; null before the engine is created and after it is
// destroyed.
extern K3D_S* K3D_gpo_Display;
