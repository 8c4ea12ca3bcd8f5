// The display: the renderer's front object, one for the program, reached
// through K3D_gpo_Display. K3D holds the renderer state every other part
// reads or writes: the display camera, the render-context stack and the
// cached matrices, the frame and scene counters, the screen geometry (render
// size, letterbox offsets, viewport), the snapshot and colour-pick requests,
// and the settings the engine configuration and the display parameters hand
// it. K3D_S is the class of this platform: it makes the graphics driver on
// the main window and implements the device-dependent operations.
//
// The frame (K3D_Trace shows its entry points to tests): b_PrepareFrame,
// Render_BeginScene, then per view BeforeFrame, RenderViewport (or
// RenderViewpoint), AfterFrame; then Render_EndScene and Render_Flip.
// A scene render computes the view's visibility into the render-list pool,
// then draws the pool's lists through the passes (NormalRender); the 2D
// layer follows.
#pragma once

#include "base/containers/too_vector.h"
#include "base/memory/memory_arena.h"
#include "driver/grd_resource.h"
#include "driver/grd_state_cache.h"
#include "engine/records/k3d_render_params.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_camera.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/k3d_dummy_object.h"
#include "visual/k3d_instancing.h"
#include "visual/k3d_render_context.h"
#include "visual/k3d_render_pool.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_viewpoint.h"
#include "visual/k3d_visibility.h"
#include "visual/materials/k3d_hlsl.h"
#include "visual/materials/k3d_hlsl_display.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_display.h"
#include "visual/materials/k3d_texture_list.h"
#include "visual/shaders/k3d_engineshader.h"

#include <memory>
#include <vector>

class BIG;
class GRD_BaseTexture;
class GRD_RenderContext;
struct GRD_BlendState;
struct GRD_DepthStencilState;
struct GRD_SamplerState;
class K3D_IndexBufferSet;
class K3D_RenderTargetManager_S;
class K3D_VertexBuffer;
class K3D_VertexBufferManager_G1_G0PC;
class K3D_VertexFormat;
class K3D_VertexFormatManager_S;
class K3D_renderer;
class K3D_geometric;
class K3D_material_template;
class K3D_RenderList;
class K3D_VisualInstance;
class K3D_material_atomic;
struct BV_VisibilityRegion;
struct K3D_geometric_tt_LightPoint_;
class K3D_LightInstance;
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
  // Appends a record registered this frame; returns its index.
  u32 AddRenderParams(K3D_tt_RenderParams* record) { return mo_Records.x_Add(record); }
  u32 x_Add(K3D_tt_RenderParams* record) { return AddRenderParams(record); }
  u32 u32_GetCount() const { return mo_Records.u32_GetCount(); }
  void Clear() { mo_Records.Clear(); }

  // The record in force (copied in by the engine's display parameters).
  K3D_tt_RenderParams mst_RenderParams;

 private:
  TOOvector<K3D_tt_RenderParams*> mo_Records;
};

// Display flag word: rendering a mirror.
inline constexpr u32 K3D_kDisplayFlagMirror = 0x100000;
// Post-effect table entries, and the entries the writers (modifiers and
// events) fill at most a frame.
inline constexpr u32 K3D_kAFXEntries = 12;
inline constexpr u32 K3D_kAFXSlots = 8;
// Projection kinds of ComputeProjectionMatrix: 1 the 2D orthographic
// projection of the viewport; any other value builds from the display
// camera (the engine passes 0 for perspective, 2 for isometric views).
inline constexpr u32 K3D_kProjectionPerspective = 0;
inline constexpr u32 K3D_kProjection2D = 1;
inline constexpr u32 K3D_kProjectionIso = 2;
// Viewpoint parameter types: 1 and 2 hold slots 1 to 4 (type 1, slot 1: the
// cube face or level being drawn); 3 reads the kind.
inline constexpr u32 K3D_kVPParamCubeFace = 1;
inline constexpr u32 K3D_kVPParamSecond = 2;
inline constexpr u32 K3D_kVPParamKind = 3;
inline constexpr u32 K3D_kVPParamSlots = 4;
class K3D_texpro_video;
class K3D_ShadowInstance;

// K3D::Clear flags: which buffers to clear (other bits are ignored).
inline constexpr u32 K3D_kClearColor = 0x10;
inline constexpr u32 K3D_kClearDepth = 0x20;  // depth and stencil
inline constexpr u32 K3D_kClearStencil = 0x40;

// Draw-infos bit: the caller manages the render contexts of BeforeFrame and
// AfterFrame itself.
inline constexpr u32 K3D_kDrawInfosOwnContext = 0x200000;

inline constexpr u32 K3D_kShaderPathSize = 512;
inline constexpr u32 K3D_kRenderContextStackSize = 10;
// Entries of each scratch array made by b_Create.
inline constexpr u32 K3D_kScratchEntries = 20000;
// First vertex-shader constant registers of the world-matrix uploads:
// (W.V)^T, (W.V.P)^T and W^T, four registers each.
inline constexpr u32 K3D_kVSWorldView = 90;
inline constexpr u32 K3D_kVSWorldViewProj = 94;
inline constexpr u32 K3D_kVSWorld = 98;

// What the shadow-applying pass tells a material drawing a receiver in it:
// the registers its first enabled layer goes to (the UV matrix, four vertex
// float registers; the enabled switch and the switches of UV source modes
// 1, 2 and 2 with UV flag 2, four vertex bools; the colour, one pixel float
// register; two pixel bools of light-map combinations), the sampler
// of its base texture (its second texture takes the next one), and whether
// a shadow texture is bound for the instance being drawn.
struct K3D_tt_ApplyShadowReceiver {
  K3D_renderer* po_Pass = nullptr;  // the pass the numbers belong to
  u16 u16_VSUVMatrix = 0;
  u16 u16_VSBools = 0;
  u16 u16_PSColour = 0;
  u16 u16_PSBools = 0;
  u16 u16_Sampler = 0;
  u32 b_ShadowTexture = 0;
};

// The viewport in pixels of the current render target.
struct K3D_tt_ViewportRect {
  i32 i32_X = 0;
  i32 i32_Y = 0;
  i32 i32_Width = 1024;
  i32 i32_Height = 768;
};

// A pending snapshot: the rectangle asked (-1: the default), the viewpoint
// whose target is read (null: the main target), the byte size of the block
// handed over, and the callback that receives the block (null: none
// pending).
struct K3D_tt_SnapshotRequest {
  using Callback = void (*)(u8* pixels);
  i32 i32_X = -1;
  i32 i32_Y = -1;
  i32 i32_Width = -1;
  i32 i32_Height = -1;
  u32 u32_Size = 0;
  K3D_tt_ViewPoint* pt_ViewPoint = nullptr;
  Callback pfn_Callback = nullptr;
};

class K3D_G1;

// The force of a zone: side flags (bit 0: the side the zone queries match),
// kind (0 radial, 1 directional) and strength.
struct K3D_tt_GZoneForce_ {
  u32 u32_Flags = 0;
  u32 u32_Kind = 0;
  f32 f32_Strength = 0.0f;
};

// A force zone: a sphere (type 0), capsule (1) or box (2) that pushes
// particles and bends vegetation. Boxes are the corner (position) and the
// ends of its three edges (points 1 to 3).
struct K3D_tt_GZone {
  u32 u32_Type = 0;
  f32 f32_Radius = 0.0f;
  f32 f32_Length = 0.0f;  // capsule half-length along the direction
  u32 u32_Mask = 0;
  MTH_tt_Vector3 st_Direction = {};
  MTH_tt_Vector3 st_Position = {};
  MTH_tt_Vector3 ast_Points[4] = {};
  K3D_tt_GZoneForce_ st_Force;
};

inline constexpr u32 K3D_kGZoneGroups = 32;
inline constexpr u32 K3D_kGZonesPerGroup = 32;

// A kind of material template: its effect is linked once, at the first
// scene begun after the kind was registered.
class K3D_template_kind {
 public:
  virtual ~K3D_template_kind() = default;
  // Resolves the kind's effect handle.
  virtual void Link() {}
  u8 mu8_EffectHandle = 255;  // 255 until linked
};

// The display is also what the textures below it ask of it
// (K3D_TextureDisplay).
class K3D : public K3D_TextureDisplay {
 public:
  K3D();
  virtual ~K3D();
  K3D(const K3D&) = delete;
  K3D& operator=(const K3D&) = delete;

  // ---- Generated-geometry records (visual/k3d_dummy_object.h).

  // Makes sure the record has its mesh and room for at least that many
  // elements, vertices and UVs (never shrinks; old contents kept). The
  // mesh's first vertex-colour set (id 1) is made when it has none. 0 when
  // memory runs out (what was grown stays).
  static u32 DO_NeedGeom(K3D_tt_DumObj_* record, u32 elements, u32 vertices, u32 uvs);
  // Makes sure that element has room for at least `triangles`; nothing for
  // an element outside the record's element capacity.
  static void DO_NeedElem(K3D_tt_DumObj_* record, u32 element, u32 triangles);
  // Frees the mesh's content and the mesh, and empties the record; nothing
  // for a record without a mesh. The mesh goes whatever `deleteMesh` says
  // (the record owns it).
  static void DO_Destroy(K3D_tt_DumObj_* record, u32 deleteMesh);
  // The display's own generated-geometry record.
  K3D_tt_DumObj_* pt_GetGenGeom() { return &mst_GenGeom; }
  // The static light geometry made by creation (null before it and after
  // Destroy).
  K3D_G1* po_GetStaticLightGeometry() const { return mpo_StaticLightGeometry.get(); }

  // ---- Creation and destruction.

  // The class's own part (called first by the platform's override): the
  // scratch arrays and the ramp tables. 0 when an allocation fails.
  virtual u32 b_Create(u32 windowHandle, u32 flags) = 0;
  // Always 0: no problem to report.
  virtual u32 b_CreationProblem(char** message) {
    (void)message;
    return 0;
  }
  virtual void Destroy() = 0;
  // The window at index 0 of the window table (null before creation).
  wnd::Window* po_GetWindow() const;
  u32 u32_GetWindowHandle(u32 index) const { return index == 0 ? mu32_Window : 0u; }

  // ---- The frame, in the order it is called.

  // Before the engine's frame work: clears the force-zone counts when the
  // frame's time step is not zero.
  virtual void BeforeEngine();
  // Just before the engine's apply-always walk: the render-parameter
  // manager forgets its registered records.
  virtual void BeforeApplyAlways();
  // 0 when nothing can be drawn this frame: the device is unusable, or the
  // window's client area is empty; else 1 with the render size, offsets and
  // main render target prepared for the window.
  virtual u32 b_PrepareFrame(u32 windowIndex) = 0;
  // Counts scenes (the frame counter counts views: BeforeFrame).
  virtual void Render_BeginScene();
  virtual void Render_EndScene();
  // Presents the frame and serves pending snapshot and colour-pick requests.
  virtual void Render_Flip() = 0;
  // K3D_kClear* flags; the colour in engine order (0xAABBGGRR).
  virtual void Clear(u32 flags, u32 colour) = 0;
  // Per view: the frame counter, the user matrices of the camera, the render
  // context pushed for the view.
  virtual void BeforeFrame();
  // The scene (when 3D rendering is on) then the 2D layer of the assigned
  // viewport; `clear` is the scene's clear request.
  virtual void RenderViewport(u32 clear);
  // The scene only, into the current viewpoint.
  virtual void RenderViewpoint(u32 clear);
  // Visibility, the shadow casters' fill, the clear, the background video
  // when it plays in this view (instead of the scene's passes, or before
  // them when it plays on the background), the passes and the glow.
  void RenderScene(u32 clear);
  // The passes over each render-list order: opaque, shadows on opaque,
  // (first order) silhouettes and the 2D world layer, then refraction, water,
  // transparent and shadows on transparent (over a back-buffer copy when
  // one was requested), then the after-copy refraction.
  void NormalRender();
  // The post effects of mode 0, the 2D world and 2D-viewport layer, depth
  // and stencil cleared, the 2D list, the user interface, the post effects
  // of mode 1.
  void Render2D();
  // The current scene's 2D list, drawn by the blended pass in view space
  // (part of Render2D).
  void Render2DList();
  // Runs the post-effect entries of a mode for the current view (the
  // platform's class; nothing here).
  virtual void RenderPostEffects(u32 mode) { (void)mode; }
  // Applies the current render context, selects the basic pass and clears
  // colour, depth and stencil to the background colour when asked.
  virtual void PrepareClassicRendering(u32 clear);
  // Per view: pops the context BeforeFrame pushed.
  virtual void AfterFrame();
  // Does nothing.
  void AfterEngine() {}
  // Sends the 2D layer's batched sprites.
  virtual void Flush2D();
  // Reinitialises the display: 3D rendering on, the frame prepared again.
  virtual void Reinit();
  virtual void ReinitHook() {}
  virtual void EndLoadList() {}
  virtual void CleanBeforeLoading(u32) {}

  // ---- Viewport and projections.

  // A normalised rectangle (0 to 1) of the current render size: the pixel
  // viewport, the camera's parameters, the rectangle the input layer
  // measures the pointer against (IO_ViewportRectSet).
  virtual void AssignViewport(f32 x, f32 y, f32 w, f32 h);
  const K3D_tt_ViewportRect& t_GetViewportRect() const { return mt_Viewport; }
  // The projection (re-expressed for the whole render target) and the
  // projection without scissor; kind K3D_kProjection2D or from the camera.
  virtual void ComputeProjectionMatrix(MTH_tt_Matrix44* proj, MTH_tt_Matrix44* projWithoutScissor, u32 kind);
  void GetCurrentRenderTargetDimension(u32& width, u32& height) const;
  // (0.5, -0.5, 0.5 + 0.5 / W, 0.5 + 0.5 / H) for the render size W x H.
  void GetProjToTexVector(MTH_tt_Vector4& out) const;
  f32 f32_GetScreenRatio() const override { return K3D_f32_GetScreenRatioFromType(mu32_ScreenRatio); }
  u32 u32_GetRenderOffsetX() const { return mu32_OffsetX; }
  u32 u32_GetRenderOffsetY() const { return mu32_OffsetY; }
  // The render size and offsets of a window of that size under the
  // display's ratio and vertical size.
  void ComputeRenderSize(u32 windowWidth, u32 windowHeight);

  // ---- Render contexts (a stack of ten).

  // The next entry, reset, becomes current. Null (with a diagnostic) when
  // the stack is full.
  K3D_RenderContext* RenderContext_pt_Alloc();
  // The next entry becomes current: a copy of the previous top with the
  // applied flag cleared, or reset on an empty stack.
  K3D_RenderContext* RenderContext_pt_Inherit();
  void RenderContext_Push(const K3D_RenderContext* context);
  // Refused with a diagnostic on an empty stack.
  void RenderContext_Pop();
  // Applies the top (the one below is marked to be applied again after a
  // pop).
  void RenderContext_Set();
  void RenderContext_Restore();
  void RenderContext_Unset();
  void RenderContext_PushAndSet(const K3D_RenderContext* context) {
    RenderContext_Push(context);
    RenderContext_Set();
  }
  void RenderContext_UnsetAndPop() {
    RenderContext_Unset();
    RenderContext_Pop();
  }
  // A texture as the colour target of a pushed, set and cleared context
  // (k3d_display_textures.cpp); EndTextureTarget unsets and pops it.
  u32 b_BeginTextureTarget(K3D_texture* target) override;
  void EndTextureTarget() override { RenderContext_UnsetAndPop(); }
  void RenderContext_SetOnlyMatrix();
  K3D_RenderContext* RenderContext_pt_GetCurrent() const { return mpo_CurrentContext; }
  u32 RenderContext_b_GetIsSet() const { return mpo_CurrentContext != nullptr ? mpo_CurrentContext->b_GetIsSet() : 0u; }
  u32 RenderContext_u_GetNbrInStack() const { return mu32_ContextCount; }
  void RenderContext_CheckStack(u32) {}
  void SetViewportRenderContext();
  void SetViewpointRenderContext();

  // Device side of applying a context (empty without a device).
  virtual void ApplyDriverContext(const GRD_RenderContext* context, u32 options) {
    (void)context;
    (void)options;
  }
  virtual void SetClipPlane(u32 index, MTH_tt_Vector4* plane) {
    (void)index;
    (void)plane;
  }
  virtual void SetClipPlaneState(u32 mask) { (void)mask; }
  // The depth target of a viewpoint context, of the size of its colour
  // target: a "RenderTargetID_ViewpointZ" target of the pool (format 8,
  // flags 0x800) given back by AfterFrame (none without a device).
  virtual K3D_texture* po_ViewpointDepth(K3D_texture* colour) {
    (void)colour;
    return nullptr;
  }

  // ---- Matrices.

  const MTH_tt_Matrix44* getProjMatrix() const { return &mst_Proj; }
  const MTH_tt_Matrix44* getViewMatrix() const { return &mst_View; }
  const MTH_tt_Matrix44* getViewInverseMatrix() const { return &mst_ViewInv; }
  const MTH_tt_Matrix44* getWorldMatrix() const { return &mst_World; }
  const MTH_tt_Matrix44* getViewProjMatrix() const { return &mst_ViewProj; }
  const MTH_tt_Matrix44* getWorldViewProjMatrix() const { return &mst_WorldViewProj; }
  // The world matrix only.
  void setWorldMatrix(const MTH_tt_Matrix44* world) { mst_World = *world; }
  // The world matrix with world-view-projection and world-view, uploaded to
  // the shader constants when a pass is current.
  void SetWorldMatrix(const MTH_tt_Matrix44* world);
  void SetWorldTrMatrix(const MTH_tt_TrMatrix* world);
  // Recomputes view-projection and its inverse (done by the platform's
  // class).
  virtual void UpdateViewProjMatrixInternal() {}
  // Pulls the object being drawn `bias` world units towards the camera by
  // moving the world matrix (0: the unbiased world matrix again). Biases
  // never accumulate.
  void CameraLinearDepthBias(f32 bias);
  f32 f32_GetCameraDepthBias() const { return mf32_DepthBias; }
  // Sends the world-matrix constants (no device: nothing).
  virtual void UploadWorldConstants() {}

  // ---- Viewpoints.

  // The display takes a copy of the record (null: no viewpoint).
  virtual void VP_SetViewPoints(K3D_tt_ViewPoint* viewpoint);
  // Types 1 and 2 set slots 1 to 4 of the display's copy; type 3 sets the
  // kind (from the value); any other type or slot writes nothing.
  virtual void VP_SetParam(u32 type, u32 slot, u32 value);
  // Types 1 and 2: slots 1 to 4; type 3: the kind; else 0xFFFFFFFF.
  u32 VP_u32_GetParam(u32 type, u32 slot) const;
  K3D_tt_ViewPoint* pt_GetViewPoint() const { return mpt_ViewPoint; }
  // The cube face being drawn (type 1, slot 1).
  u32 u32_GetCubeFaceCode() const { return mt_ViewPoint.au32_Params1[0]; }

  // ---- Snapshot and colour pick: one request of each at a time, served by
  // the next Render_Flip.

  // Records a snapshot of a rectangle (-1: the default) of the viewpoint's
  // target or of the main target; replaces a pending one (callers check).
  void Snapshot_Request(i32 x, i32 y, i32 width, i32 height, K3D_tt_ViewPoint* viewpoint,
                        K3D_tt_SnapshotRequest::Callback callback);
  const K3D_tt_SnapshotRequest& t_GetSnapshotRequest() const { return mt_Snapshot; }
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

  // ---- Loading. The load lists raise these while they load (the renderer's
  // loaders read them); the texture list loads the textures the loaded
  // resources queued (none exist yet: nothing is loaded).

  // mb_AbortLoading and mu32_TextureLoadLock are K3D_TextureDisplay's.
  static volatile u32 mb_Loading;
  static volatile u32 mb_AsyncLoading;
  static void SetLoading(u32 on) { mb_Loading = on; }
  static void SetAbortLoading(u32 on) { mb_AbortLoading = on; }
  // While set, no texture data loads.
  static void TL_EnableLockLoad(u32 on) { mu32_TextureLoadLock = on; }
  static u32 TL_b_LoadLocked() { return mu32_TextureLoadLock; }
  // The display's texture list (k3d_display_textures.cpp): nothing without
  // a display.
  static u32 TL_u32_Load(BIG* bigfile, u32 first, u32 count);
  static u32 TL_u32_LoadBinData(BIG* bigfile);
  static u32 TL_u32_CreateExtraData(BIG* bigfile);
  void TL_AddTex(K3D_texture* texture);
  void TL_DelTex(K3D_texture* texture) override;
  K3D_texturelist& o_GetTextureList() override { return mo_TextureList; }

  // ---- Material template kinds (the display owns those registered).

  // Appends to the main list, or to the asynchronous list while
  // mb_AsyncLoading is set.
  void RegisterTemplateKind(K3D_template_kind* kind);
  // Moves the kinds registered during an asynchronous load into the main
  // list of the display.
  static void RegisterAsyncTemplateKind();
  // Links every kind whose effect handle is still 255.
  void LinkAllTemplateKind();
  // Deletes every kind.
  void ReleaseAllTemplateKind();
  u32 u32_GetTemplateKindCount() const { return static_cast<u32>(mo_TemplateKinds.size()); }
  // The sub-material that elements without a usable one draw with (a
  // material without sub-materials, an empty slot, a sub-material without
  // templates): flags 0, value 0xFFFFFFFF, factor 1, seed 0, one
  // WiiSimpleTex template, which draws the default texture. Made on the
  // first request, when its mask is computed and every registered kind is
  // linked. The instance is not used.
  K3D_material_atomic* po_GetDefaultSubMaterial(K3D_VisualInstance* instance);

  // ---- Settings.

  // Texture memory budget of the texture list, in bytes.
  void TL_SetMemory(u32 bytes) { mu32_TextureMemory = mo_TextureList.mu32_Budget = bytes; }
  u32 u32_GetTextureMemory() const { return mu32_TextureMemory; }
  // (Re)builds the per-view render lists of the display's pool for `count`
  // render-list orders; the lists of the old orders and their contents go.
  // The display starts with one order.
  void RLS_Alloc(u8 count);
  u8 u8_GetRenderListOrders() const { return mu8_RenderListOrders; }
  // The current render size (the main render target's size).
  u32 u32_GetScreenWidth() const override { return mu32_RenderWidth; }
  void SetScreenWidth(u32 pixels) { mu32_RenderWidth = pixels; }
  u32 u32_GetScreenHeight() const { return mu32_RenderHeight; }
  void SetScreenHeight(u32 pixels) { mu32_RenderHeight = pixels; }
  // Stores a screen-ratio code.
  void SetScreenRatio(u32 code) { mu32_ScreenRatio = code; }
  // Stores the coefficient the visibility pass applies to portal distances.
  void SetVisibilityPortalDistCoeff(f32 coefficient) { mf32_PortalDistCoeff = coefficient; }
  void SetRender3D(u32 on) { mu32_Render3D = on; }

  void SetBigFile(BIG* bigfile) { mpo_BigFile = bigfile; }
  void SetProject(BIG* bigfile) { mpo_BigFile = bigfile; }
  BIG* po_GetBigFile() const { return mpo_BigFile; }
  // Number of the engine view being rendered.
  u32 u32_GetEngineViewNum() const { return mu32_EngineViewNum; }
  void SetEngineViewNum(u32 number);
  // 1 while rendering through a viewpoint, 0 for the viewport.
  u32 u32_GetRenderMode() const override { return mu32_RenderMode; }
  void SetRenderMode(u32 mode) { mu32_RenderMode = mode; }
  // Post-effect table of this frame: writers fill entry u32_GetNumAFX() and
  // then count it, at most K3D_kAFXSlots a frame (BeforeApplyAlways clears
  // the count). An entry out of the table is ignored.
  u32 u32_GetNumAFX() const { return mu32_NumAFX; }
  void IncNumAFX() { ++mu32_NumAFX; }
  void SetNumAFX(u32 count) { mu32_NumAFX = count; }
  // Counts one more loaded post-effect instance.
  void IncNbAFX() { ++mu32_NbAFX; }
  void AFX_SetHLSL(u32 slot, class K3D_HLSL_Instance* instance) {
    if (slot < K3D_kAFXEntries) mapo_AfxHLSL[slot] = instance;
  }
  void AFX_SetMode(u32 slot, u16 mode) {
    if (slot < K3D_kAFXEntries) mau16_AfxMode[slot] = mode;
  }
  void AFX_SetViewports(u32 slot, u8 mask) {
    if (slot < K3D_kAFXEntries) mau8_AfxViewports[slot] = mask;
  }
  class K3D_HLSL_Instance* po_GetAFXHLSL(u32 slot) const { return slot < K3D_kAFXEntries ? mapo_AfxHLSL[slot] : nullptr; }
  u16 u16_GetAFXMode(u32 slot) const { return slot < K3D_kAFXEntries ? mau16_AfxMode[slot] : 0; }
  u8 u8_GetAFXViewports(u32 slot) const { return slot < K3D_kAFXEntries ? mau8_AfxViewports[slot] : 0; }
  u32 u32_GetNbAFX() const { return mu32_NbAFX; }
  // The post-effect switch: 0 at construction, set by a script native.
  void SetPostEffects(u32 on) { mb_PostEffects = on; }
  u32 b_GetPostEffects() const { return mb_PostEffects; }
  // Background video of this frame (cleared by BeforeApplyAlways): the
  // video, the views it plays in (bit n: view n) and whether it plays
  // behind the scene (else it replaces it).
  void BVO_SetBgVideO(K3D_texpro_video* video);
  void BVO_SetViewports(u8 mask) { mu8_BgVideoViewports = mask; }
  void BVO_SetPlayOnBackground(u32 on) { mb_BgVideoOnBackground = on; }
  K3D_texpro_video* po_GetBgVideo() const { return mpo_BgVideo; }
  // Draw masks, each with a getter, a setter and And, Or, XOr.
#define K3D_DRAW_MASK(Name, member)                                  \
  u32 u32_Get##Name() const { return member; }                       \
  void Set##Name(u32 mask) { member = mask; }                        \
  void Name##And(u32 mask) { member &= mask; }                       \
  void Name##Or(u32 mask) { member |= mask; }                        \
  void Name##XOr(u32 mask) { member ^= mask; }
  K3D_DRAW_MASK(DrawGlobalMask, mu32_DrawGlobalMask)
  K3D_DRAW_MASK(DrawInfosMask, mu32_DrawInfosMask)
  K3D_DRAW_MASK(DrawCurrentMask, mu32_DrawCurrentMask)
#undef K3D_DRAW_MASK
  // Readies an instance drawn as a sprite: its first colour set forced and
  // its internal draw mask the global mask without bits 0x84. Null is
  // ignored.
  void DrawInitForSprites(K3D_VisualInstance* instance);
  u32 u32_GetSceneCounter() const { return mu32_SceneCounter; }
  u32 u32_GetFrameCounter() const { return mu32_FrameCounter; }
  // Nesting of scene renders (a viewpoint drawn inside a scene counts 2).
  u32 u32_GetRenderDepth() const { return mu32_RenderDepth; }
  // An instance that needs the back buffer asks for its copy this frame.
  void RequestBackBufferCopy() { mb_BackBufferCopyRequest = 1; }
  u32 b_GetBackBufferCopyRequest() const { return mb_BackBufferCopyRequest; }
  // The subsurface texture-generation matrix of the instance being drawn
  // (visual instances write it, the subsurface template uploads it).
  MTH_tt_Matrix44 mst_SubsurfaceTexgen{};
  // The UV matrices of the texture layer being set up (k3d_uv_params.cpp):
  // the modifier matrix of a UV block (its modifiers applied in order, the
  // enabled ones) and, for source mode 1, its source matrix from the given
  // world, world-view and world-view-projection (out untouched otherwise).
  void RSUVComputeUVMdfMatrix(struct K3D_material_tt_UVParams* block, MTH_tt_Matrix44* out);
  void RSUVComputeUVSrcMatrix(const K3D_material_tt_UVParams* block, MTH_tt_Matrix44* out, const MTH_tt_Matrix44* world,
                              const MTH_tt_Matrix44* worldView, const MTH_tt_Matrix44* worldViewProj);
  MTH_tt_Matrix44 mst_UVMdfMatrix{};
  MTH_tt_Matrix44 mst_UVSrcMatrix{};

  // ---- Force zones: 32 groups of 32 zones with a count per group, written
  // every frame by the global-zone modifier. A group or zone number of 32 or
  // more reads as no zone (null, count 0) and writes nothing; counts are
  // kept at 32 at most.

  K3D_tt_GZone* GZone_pt_GetGZone(u32 group, u32 zone) {
    return group < K3D_kGZoneGroups && zone < K3D_kGZonesPerGroup ? &mast_GZones[group][zone] : nullptr;
  }
  void GZone_SetType(u32 group, u32 zone, u32 type) {
    if (K3D_tt_GZone* z = GZone_pt_GetGZone(group, zone)) z->u32_Type = type;
  }
  void GZone_SetRadius(u32 group, u32 zone, f32 radius) {
    if (K3D_tt_GZone* z = GZone_pt_GetGZone(group, zone)) z->f32_Radius = radius;
  }
  void GZone_SetLen(u32 group, u32 zone, f32 length) {
    if (K3D_tt_GZone* z = GZone_pt_GetGZone(group, zone)) z->f32_Length = length;
  }
  void GZone_SetMask(u32 group, u32 zone, u32 mask) {
    if (K3D_tt_GZone* z = GZone_pt_GetGZone(group, zone)) z->u32_Mask = mask;
  }
  void GZone_SetPos(u32 group, u32 zone, const MTH_tt_Vector3* position) {
    if (K3D_tt_GZone* z = GZone_pt_GetGZone(group, zone)) z->st_Position = *position;
  }
  // Stores the unit vector of the direction (a zero vector stays zero).
  void GZone_DirNormalize(u32 group, u32 zone, const MTH_tt_Vector3* direction);
  // Point n (1 to 4) of the zone: the given point transformed by the matrix.
  void GZone_SetVec1(u32 group, u32 zone, const MTH_tt_Vector3* point, const MTH_tt_TrMatrix* matrix) {
    GZone_SetVec(group, zone, 0, point, matrix);
  }
  void GZone_SetVec2(u32 group, u32 zone, const MTH_tt_Vector3* point, const MTH_tt_TrMatrix* matrix) {
    GZone_SetVec(group, zone, 1, point, matrix);
  }
  void GZone_SetVec3(u32 group, u32 zone, const MTH_tt_Vector3* point, const MTH_tt_TrMatrix* matrix) {
    GZone_SetVec(group, zone, 2, point, matrix);
  }
  void GZone_SetVec4(u32 group, u32 zone, const MTH_tt_Vector3* point, const MTH_tt_TrMatrix* matrix) {
    GZone_SetVec(group, zone, 3, point, matrix);
  }
  // Copies the force record, or zeroes it for null.
  void GZone_SetForce(u32 group, u32 zone, const K3D_tt_GZoneForce_* force) {
    if (K3D_tt_GZone* z = GZone_pt_GetGZone(group, zone)) z->st_Force = force != nullptr ? *force : K3D_tt_GZoneForce_();
  }
  u32 u32_GetNumGZone(u32 group) const { return group < K3D_kGZoneGroups ? mau32_GZoneCounts[group] : 0u; }
  void SetNumGZone(u32 group, u32 count) {
    if (group < K3D_kGZoneGroups) mau32_GZoneCounts[group] = count < K3D_kGZonesPerGroup ? count : K3D_kGZonesPerGroup;
  }
  void IncNumGZone(u32 group) {
    if (group < K3D_kGZoneGroups && mau32_GZoneCounts[group] < K3D_kGZonesPerGroup) ++mau32_GZoneCounts[group];
  }
  void ClearGZoneCounts();
  void GZone_SetVec(u32 group, u32 zone, u32 point, const MTH_tt_Vector3* vector, const MTH_tt_TrMatrix* matrix);

  // Queries (k3d_gzone.cpp). The zones of a group whose mask shares a bit
  // with `mask`, none with `exclusion`, and whose force side bit 0 equals
  // `side` (any nonzero side is 1), in order: pointers into `out` (room for
  // 32), their number returned (0 for a group of 32 or more; nothing
  // written). The matrix, point and vector are not read.
  u32 GZone_GetForMatrix(K3D_tt_GZone** out, u32 group, u32 mask, u32 exclusion, const MTH_tt_TrMatrix* matrix,
                         const MTH_tt_Vector3* point, const MTH_tt_Vector3* vector, u32 side);
  // The same selection, each zone copied into `out` with its position and
  // direction expressed in the matrix's local frame.
  u32 GZone_GetForMatrixTransform(K3D_tt_GZone* out, u32 group, u32 mask, u32 exclusion, const MTH_tt_TrMatrix* matrix,
                                  const MTH_tt_Vector3* point, const MTH_tt_Vector3* vector, u32 side);
  // The force of a sphere or capsule zone on a point (zero outside it and
  // for other types).
  static void GZone_GetForce(MTH_tt_Vector3* force, const K3D_tt_GZone* zone, const MTH_tt_Vector3* point);
  // 1 when a point moving from `start` by `motion` crosses the faces of the
  // zone's box (corner and three edge ends), with the contact just outside
  // the face hit nearest the start and the face normal; else 0. Mode 2
  // ignores a motion that ends inside.
  static u32 GZone_IntersectBox(const K3D_tt_GZone* zone, const MTH_tt_Vector3* start, const MTH_tt_Vector3* motion,
                                MTH_tt_Vector3* contact, MTH_tt_Vector3* normal, u32 mode);

  // ---- Global render settings (k3d_settings.cpp).

  void SetDefaultColorAmbiant(u32 colour) { mu32_ColorAmbiant = mu32_CurrentColorAmbiant = colour; }
  void SetDefaultColorAmbiant2(u32 colour) { mu32_ColorAmbiant2 = mu32_CurrentColorAmbiant2 = colour; }
  void SetDefaultColorBack(u32 colour) { mu32_ColorBack = colour; }
  void SetSHVColor(u32 colour) { mu32_SHVColor = colour; }
  void SetColorObject(u32 colour) { mu32_ColorObject = colour; }
  u32 u32_GetColorObject() const { return mu32_ColorObject; }
  void SetWiiGlowParams(const K3D_tt_WiiGlow* glow) { mst_Glow = *glow; }
  void SetWiiParams(const K3D_tt_WiiParams* wii) { mst_Wii = *wii; }
  // Ignored unless cartoon support is on. The step count is clamped to 1
  // to 6; the 32 x 32 ramp texture is rebuilt only when the parameters
  // differ from the stored ones.
  void SetCartoonParams(const K3D_tt_CartoonParams* cartoon);
  // The ramp the cartoon template samples (null: not built), 32 x 32 texels
  // in device order; rebuilt count (tests).
  K3D_texture* po_GetCartoonRamp() { return mo_CartoonRamp.mpo_DeviceTexture != nullptr ? &mo_CartoonRamp : nullptr; }
  const u32* pu32_GetCartoonTexels() const { return mau32_CartoonTexels; }
  u32 u32_GetCartoonBuilds() const { return mu32_CartoonBuilds; }
  u32 u32_GetCartoonSteps() const { return mu32_CartoonSteps; }
  void ReleaseCartoonRamp();
  void SetSdwParams(f32 first, f32 second) {
    maf32_SdwParams[0] = first;
    maf32_SdwParams[1] = second;
  }
  void SetCullingDistance(f32 distance) { mf32_CullingDistance = distance; }
  f32 f32_GetAutoFarCullingDistRef() const { return mf32_AutoFarCullingDistRef; }
  void SetAutoFarCullingDistRef(f32 reference) { mf32_AutoFarCullingDistRef = reference; }
  // Vegetation settings (globals).
  static void SetVGFlags(u32 flags) { mu32_VGFlags = flags; }
  static void VGFlagsAnd(u32 flags) { mu32_VGFlags &= flags; }
  static void VGFlagsOr(u32 flags) { mu32_VGFlags |= flags; }
  static void VGFlagsXOr(u32 flags) { mu32_VGFlags ^= flags; }
  static u32 u32_GetVGFlags() { return mu32_VGFlags; }
  static void SetVGFactorSize(f32 factor) { mf32_VGFactorSize = factor; }
  // Copies the whole matrix (nothing when given the global itself).
  static void SetVGRefMatrix(const MTH_tt_TrMatrix* matrix) {
    if (matrix != &mst_VGRefMatrix) mst_VGRefMatrix = *matrix;
  }
  static u32 mu32_VGFlags;
  static f32 mf32_VGFactorSize;
  static MTH_tt_TrMatrix mst_VGRefMatrix;
  void SetDrawCurrentMatrix(MTH_tt_TrMatrix* matrix) { mpt_DrawCurrentMatrix = matrix; }
  void SetDrawCurrentMaterial(class K3D_material* material) { mpo_DrawCurrentMaterial = material; }
  u32 Is3DRendered() const { return mu32_Render3D; }
  void SetK3DPause(u32 on) { mu32_Pause = on; }
  u32 IsK3DPause() const { return mu32_Pause; }
  void SetHiResShadowBuffer(u32 on) { mb_HiResShadowBuffer = on; }
  void InvertBackFaceCulling() { mb_InvertBackFaceCulling ^= 1u; }
  u32 b_GetInvertBackFaceCulling() const { return mb_InvertBackFaceCulling; }
  void SetListPlugins(void* plugins) { mp_ListPlugins = plugins; }
  // One more material-cache generation; 0 is skipped.
  void InvalidAllMaterialCaches() {
    if (++mu32_MaterialCacheCounter == 0) mu32_MaterialCacheCounter = 1;
  }
  u32 u32_GetMaterialCacheCounter() const { return mu32_MaterialCacheCounter; }
  u32 b_IsSwapEnabled() const { return 1; }
  u32 b_NeedSwap() const { return 1; }
  // The RLI scratch array (K3D_kScratchEntries entries): callers keep the
  // index below its size. RLI_Clear zeroes the first n entries.
  u32 RLI_u32_GetRLI(u32 index) const { return mo_RLIScratch[index]; }
  void RLI_SetRLI(u32 index, u32 value) { mo_RLIScratch[index] = value; }
  u32* RLI_Or(u32 index, u32 bits) {
    mo_RLIScratch[index] |= bits;
    return &mo_RLIScratch[index];
  }
  void RLI_Clear(u32 count);
  // Grows the scratch arrays to hold at least `entries` (never shrinks):
  // callers with more points than the default ask first.
  void NeedScratch(u32 entries);

  // Ramp tables of the software vertex lighting: identity and an eighth-
  // power ramp (filled by b_Create).
  static u32 mau32_RampIdentity[256];
  static u32 mau32_RampPow8[256];

  K3D_RenderParamsManager mo_RenderParamsManager;
  // The record the engine's render-parameter blend writes into.
  K3D_tt_RenderParams mst_WorkRenderParams;
  K3D_Camera mo_Camera;  // the display camera (K3D_gpo_Camera)
  K3D_VisibilityManager mo_Visibility{&mo_Scene};  // scene 0 is mo_Scene
  K3D_Scene mo_Scene;
  // The render lists visibility fills for each scene render, and the pool
  // of the scene render in progress (null outside one).
  K3D_RL_PoolOldGen mo_RLPool;
  K3D_RenderListPool* mpo_CurrentRLPool = nullptr;
  // Batches compatible instances into instanced draws (made with the
  // device services, with its reserve of mesh lists; null before); the
  // switch lets the pools use it (on by default).
  std::unique_ptr<K3D_InstancingManager> mpo_InstancingManager;
  u32 mb_InstancingOn = 1;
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
  u32 mu32_ColorAmbiant = 0xFF0000;
  u32 mu32_ColorAmbiant2 = 0xFF0000;
  u32 mu32_ColorBack = 0xFFFFFF;
  u32 mu32_SHVColor = 0;
  u32 mu32_CurrentColorAmbiant = 0xFF0000;
  u32 mu32_CurrentColorAmbiant2 = 0xFF0000;
  u32 mu32_ColorObject = 0;
  u32 mb_InvertBackFaceCulling = 0;
  u32 mu32_MaterialCacheCounter = 1;
  void* mp_ListPlugins = nullptr;
  MTH_tt_TrMatrix* mpt_DrawCurrentMatrix = nullptr;
  class K3D_material* mpo_DrawCurrentMaterial = nullptr;
  // The cartoon ramp: the clamped step count, thresholds and colours kept.
  u32 mu32_CartoonSteps = 1;
  u32 mu32_CartoonBuilds = 0;
  std::vector<f32> mo_CartoonThresholds;
  std::vector<u32> mo_CartoonColors;
  f32 mf32_CartoonRamp = 0.0f;
  u32 mau32_CartoonTexels[32 * 32] = {};
  K3D_texture mo_CartoonRamp;
  f32 maf32_Factors[K3D_kRenderParamsFactors] = {};
  u32 mu32_ZeroFactors = 0;    // bit i: factor i is exactly 0
  u32 mb_NonUnitFactors = 0;   // some factor is neither 0 nor 1
  u8 mu8_A = 0;
  u8 mu8_B = 0;
  K3D_tt_WiiGlow mst_Glow = {};
  u32 mb_GlowPassOn = 0;  // set while the glow pass draws (the glow material scales its colour)
  K3D_tt_WiiParams mst_Wii = {};
  K3D_tt_CartoonParams mst_Cartoon = {};
  K3D_tt_GZone mast_GZones[K3D_kGZoneGroups][K3D_kGZonesPerGroup] = {};
  u32 mau32_GZoneCounts[K3D_kGZoneGroups] = {};
  // Fur shells of the current draw, published by the fur modifier (count
  // 0: none) with their spacing.
  u32 mu32_FurShellCount = 0;
  f32 mf32_FurShellSpacing = 0.0f;
  f32 maf32_SdwParams[2] = {};
  f32 mf32_CullingDistance = 100000.0f;
  f32 mf32_AutoFarCullingDistRef = 100.0f;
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
  u32 mu32_ScreenRatio = K3D_Ratio_4_3;  // a K3D_Ratio_ code
  u32 mu32_ForceNoLod = 0;               // non-zero: no level-of-detail switch
  u32 mu32_ForceRatio = 0;               // written by scripts; the display's own ratio choice reads it
  u32 mu32_Render3D = 1;                 // 0 while the 3D scene is not rendered
  f32 mf32_PortalDistCoeff = 1.0f;       // applied to portal distances
  ColorPickCallback mpfn_ColorPick = nullptr;
  u32 mu32_PickX = 0;
  u32 mu32_PickY = 0;
  u32 mu32_LastPickedColor = 0;  // what the last finished pick delivered
  u32 mu32_ScreenVSize = 0;
  u32 mu32_RefreshRate = 60;
  u32 mb_VerticalCentering = 0;
  u32 mb_FrameBufferAlpha = 0;
  u32 mu32_AnisotropyLevel = 7;
  u32 u32_GetAnisotropyLevel() const override { return mu32_AnisotropyLevel; }
  u32 mb_RLIInVIIAllowed = 0;
  u32 mb_RLIPerPointNormal = 0;
  u16 mu16_SdwRTTextureSize = 128;  // shadow render-target texture size
  // 1: projections follow the screen ratio (switched off for viewpoints).
  u32 mb_ScreenRatioCorrection = 1;
  // The display's generated geometry and its static light geometry (made by
  // creation, freed by Destroy).
  K3D_tt_DumObj_ mst_GenGeom;
  // The shared quad index set of the particle sprites (indices 4i, 4i+1,
  // 4i+2, 4i+2, 4i+3, 4i for each quad, one element a phase): made and
  // replaced by a larger one by the particle renderer, released with the
  // services.
  std::unique_ptr<K3D_IndexBufferSet> mpo_SpriteIndexSet;
  std::unique_ptr<K3D_G1> mpo_StaticLightGeometry;

  // ---- Matrices (row vectors): the cached set the shader constants are
  // filled from, and the camera projection the visibility frustum is built
  // from (the projection without scissor of the last applied context).
  MTH_tt_Matrix44 mst_Proj;
  MTH_tt_Matrix44 mst_InvProj;
  MTH_tt_Matrix44 mst_InvProjT;
  MTH_tt_Matrix44 mst_View;
  MTH_tt_Matrix44 mst_ViewInv;
  MTH_tt_Matrix44 mst_ViewInvT;
  MTH_tt_Matrix44 mst_World;
  MTH_tt_Matrix44 mst_ViewProj;
  MTH_tt_Matrix44 mst_WorldViewProj;
  MTH_tt_Matrix44 mst_WorldView;
  MTH_tt_Matrix44 mst_InvViewProj;
  MTH_tt_Matrix44 mst_InvViewProjT;
  MTH_tt_Matrix44 mst_CameraProj;
  // Size of colour buffer 0 of the last applied context.
  u32 mu32_AppliedTargetWidth = 0;
  u32 mu32_AppliedTargetHeight = 0;

  // ---- Light selection and lighting (k3d_light_select.cpp), for the
  // current visual instance from the render-list pool's light list.

  // Up to max lights of the kinds in kindMask (bit k: kind k) whose role is
  // key and whose flags miss exclude | 0x4 | 0x8, meeting the instance's
  // world sphere (volume flag bit 0) or box; sorted: the most influential
  // first. 0 without a current instance or volume.
  u32 LIG_u32_Select(K3D_LightInstance** out, u32 max, u32 sorted, u32 kindMask, u32 key, u32 exclude);
  u32 LIG_u32_FindMostInfluentLights(K3D_RenderList* list, u32 kindMask, u32 key, u32 exclude, u32 channels,
                                     const MTH_tt_Sphere& shape, K3D_LightInstance** out, u32 max, u32 sorted);
  u32 LIG_u32_FindMostInfluentLights(K3D_RenderList* list, u32 kindMask, u32 key, u32 exclude, u32 channels,
                                     const MTH_tt_Box& shape, K3D_LightInstance** out, u32 max, u32 sorted);
  // The next light from `index` passing the filter (index advanced); at the
  // end of the list index 0 and null.
  K3D_LightInstance* LIG_EnumBy_(K3D_RenderList* list, u32& index, u32 kindMask, u32 key, u32 exclude, u32 channels);
  // Up to 8 lights of kinds 0x3C1D when dynamic lighting applies (or is
  // forced by "RLI_InVII_Allowed"), else 0.
  u32 LIG_u32_ComputeSelectLight(K3D_LightInstance** lights);
  // The RLI blend mode of the current instance (mu32_RLIBlendMode); 1 when
  // dynamic lighting applies to it.
  u32 LIG_b_ComputeRLIMode();
  // Hardware-style lights: selects, applies light modifiers and depth
  // darkening to the working colours and uploads up to seven lights, four
  // vertex registers each at 50 + 4n (n from 1).
  void LIG_ComputeWiiHW();
  void LIG_ComputeWiiHWKind0(K3D_LightInstance* light) { LIG_ComputeWiiHWLight(light); }
  void LIG_ComputeWiiHWKind2(K3D_LightInstance* light) { LIG_ComputeWiiHWLight(light); }
  void LIG_ComputeWiiHWKind3(K3D_LightInstance* light) { LIG_ComputeWiiHWLight(light); }
  void LIG_ComputeWiiHWKind4(K3D_LightInstance* light) { LIG_ComputeWiiHWLight(light); }
  // One light of kind 0, 2, 3 or 4 with the per-light tint, in the object
  // space of mst_LightObjectInverse.
  void LIG_ComputeWiiHWLight(K3D_LightInstance* light);
  // The per-light tint faded by the instance's dynamic-light strength and
  // its distance to the light.
  u32 LIG_WiiHWu32_FadedColor(const K3D_LightInstance* light) const;
  // Software per-vertex lighting into the current colours, one per light
  // point of the current mesh.
  void LIG_Compute();
  // The light-point and current colours become the display's colour scratch
  // array (grown to the light-point count, cleared to 0xFF000000), then the
  // software lighting runs into it.
  void LIG_InitLights();
  // The colour buffer the mesh code fills for `count` light points: the
  // explicit colours a visual set (mpu32_OverrideColors) or else the colour
  // scratch array (grown to count). It starts from the current colours (the
  // draw's RLI source colours) or, without any, 0xFFFFFFFF, and becomes the
  // light-point and current colours.
  void LIG_InitColors(u32 count);
  u32* mpu32_OverrideColors = nullptr;
  // The display's cartoon colour from the selected lights' closeness.
  void LIG_ComputeGlobalCartoonLightColor(K3D_LightInstance* const* lights, const f32* closeness, u32 count, u32 kindMask);
  // f = 255: c; f = 0: 0; else each channel (c x f) >> 8.
  static u32 LIG_u32_ScaleColor(u32 c, u32 f);
  // Specular support, once per draw: n specular colours cleared; per light
  // point of the current mesh the reflection vector (V - 1.9 (N.V) N) / |V|,
  // V from the camera (in object space) to the point.
  void LIG_InitSpecularColors(u32 n);
  void LIG_ComputeSpecularVectors();
  const MTH_tt_Vector3* LIG_pt_GetSpecularVectors();
  std::vector<u32> mo_SpecularColors;
  std::vector<MTH_tt_Vector3> mo_SpecularVectors;
  u32 mb_SpecularColorsDone = 0;   // cleared when a lighting path starts a draw
  u32 mb_SpecularVectorsDone = 0;

  // 1: the software lighting of spots takes four light points at a time
  // (the same colours as one at a time).
  u32 mb_LightSpotsByFour = 1;
  u32 mu32_HWLightCount = 0;  // lights programmed by the last selection
  // What the selection and the two lighting paths leave: the registers of
  // the programmed lights (also uploaded), the cartoon colour, the
  // depth-darkening record, the RLI blend mode and the per-light tint.
  f32 maf32_HWLightRegisters[7][16] = {};
  u32 mb_CartoonLights = 0;  // cartoon mode: selections compute the cartoon colour
  u32 mu32_CartoonLightColor = 0;
  f32 mf32_DepthDarkTop = 0.0f;
  f32 mf32_DepthDarkBottom = 0.0f;
  u32 mu32_DepthDarkColor = 0;
  u32 mu32_RLIBlendMode = 0;
  u32 mu32_LightTint = 0xFFFFFFFF;
  // The inverse of the current transform and its absolute scale factors
  // (computed at the first light of a draw).
  MTH_tt_TrMatrix mst_LightObjectInverse = {};
  MTH_tt_Vector3 mst_LightInverseScale = {1.0f, 1.0f, 1.0f};
  // Lighting-mode word of the current draw: the instance's RLI blend mode,
  // published by the hardware-style light selection for each instance
  // drawn (0 no blend, 1 and 4 one set at full or no weight, 2 the first
  // set, 3 the second, 5 both), and the three words sent with it: the
  // weight of the set drawn first (chosen by the in-entry-order flag),
  // weight 1 and the RLI blend weight. A draw without an instance sends
  // what the drawing code left there.
  u32 mu32_LightingMode = 0;
  u32 mau32_InstanceLightWords[3] = {};

  // ---- The current drawing state (published by whatever draws).
  K3D_renderer* mpo_CurrentPass = nullptr;
  // The apply-shadow pass's receiver record: set by that pass when it is
  // made, null while there is none. A material drawn while mpo_CurrentPass
  // is the record's pass sets itself up as a shadow receiver.
  K3D_tt_ApplyShadowReceiver* mpt_ApplyShadowReceiver = nullptr;
  K3D_VisualInstance* mpo_CurrentVisualInstance = nullptr;
  MTH_tt_TrMatrix* mpt_CurrentMatrix = nullptr;  // the current instance's transform
  // The mesh being drawn, its level word, its vertex format, the template
  // a pass applied last and the vertex-colour options (the current pass's
  // option word: 0x8 and 0x10 let the first and second colour sets light).
  K3D_geometric* mpo_CurrentGeometric = nullptr;
  u32 mu32_CurrentLevel = 0;
  K3D_VertexFormat* mpo_CurrentVertexFormat = nullptr;
  K3D_material_template* mpo_CurrentTemplate = nullptr;
  u32 mu32_VertexColorOptions = 0;
  // The current mesh's counts and arrays (deformers may point the arrays at
  // their outputs), and the three colour arrays of the draw: per light
  // point, the colour-set source colours and the working colours (null:
  // none).
  u32 mu32_CurrentPointCount = 0;
  u32 mu32_CurrentNormalCount = 0;
  u32 mu32_CurrentLightPointCount = 0;
  const MTH_tt_Vector3* mpt_CurrentPoints = nullptr;
  const MTH_tt_Vector3* mpt_CurrentNormals = nullptr;
  const K3D_geometric_tt_LightPoint_* mpt_CurrentLightPoints = nullptr;
  u32* mpu32_LightPointColors = nullptr;
  u32* mpu32_RLISourceColors = nullptr;
  u32* mpu32_CurrentColors = nullptr;

  // ---- Render passes (k3d_renderer.cpp): the basic and transparency
  // passes; the other kinds are not built (their pointers stay null).
  // Creates the passes (a failed allocation leaves its pointer null), makes
  // the basic pass current; always 1.
  u32 Renderer_b_Create();
  // Deletes the passes.
  void Renderer_Destroy();
  // Before a view: each pass not enabled is enabled, each looks its effect
  // up; then no pass is current.
  void Renderer_BeforeFrame();
  // Draws each instance of the list the current pass accepts, through the
  // visual it currently shows.
  void RLS_Render(K3D_RenderList* list);
  // Each instance's visual prepares (no mask test).
  void RLS_Prerender(K3D_RenderList* list);
  K3D_renderer* mpo_RendererBasic = nullptr;
  K3D_renderer* mpo_RendererBasicTransparency = nullptr;
  // Shadow and screen-effect passes (null until Renderer_b_Create).
  K3D_renderer* mpo_RendererFillShadow = nullptr;
  K3D_renderer* mpo_RendererApplyShadow = nullptr;
  K3D_renderer* mpo_RendererGlow = nullptr;
  K3D_renderer* mpo_RendererRefraction = nullptr;
  K3D_renderer* mpo_RendererWater = nullptr;
  K3D_renderer* mpo_RendererOcclusionSilhouette = nullptr;

  // ---- Scratch arrays of the current draw (K3D_kScratchEntries each).
  std::vector<u32> mo_RLIScratch;
  std::vector<u32> mo_ColorScratch;
  std::vector<MTH_tt_Vector3> mo_NormalBlock;
  std::vector<MTH_tt_Vector3> mo_PointBlock;
  std::vector<MTH_tt_Vector3> mo_SparePointBlock;
  MTH_tt_Vector3* mpt_NormalOutput = nullptr;
  MTH_tt_Vector3* mpt_PointOutput = nullptr;

  // The main render target while one is held (null: none), and the object
  // standing for the driver's back-buffer depth surface.
  K3D_texture* mpo_MainTarget = nullptr;
  K3D_texture mo_BackBufferTexture;

 protected:
  K3D_RenderContext* RenderContext_pt_Next();
  void ComputeProjectionMatrixInternal(MTH_tt_Matrix44* proj, MTH_tt_Matrix44* projWithoutScissor, u32 kind);
  // Frees the scratch arrays.
  void ReleaseScratch();

  u32 mu32_Window = 0;  // window table: index 0
  BIG* mpo_BigFile = nullptr;
  u32 mu32_EngineViewNum = 0;
  u32 mu32_RenderMode = K3D_kRenderModeViewport;
  class K3D_HLSL_Instance* mapo_AfxHLSL[K3D_kAFXEntries] = {};
  u16 mau16_AfxMode[K3D_kAFXEntries] = {};
  u8 mau8_AfxViewports[K3D_kAFXEntries] = {};
  u32 mb_PostEffects = 0;
  K3D_texpro_video* mpo_BgVideo = nullptr;
  u8 mu8_BgVideoViewports = 255;
  u32 mb_BgVideoOnBackground = 0;
  u32 mu32_NumAFX = 0;  // post-effect slots used this frame
  u32 mu32_NbAFX = 0;   // post-effect instances loaded
  u32 mu32_DrawInfosMask = 0;
  u32 mu32_DrawGlobalMask = 0xC42F5;
  u32 mu32_DrawCurrentMask = 0;
  K3D_tt_ViewPoint* mpt_ViewPoint = nullptr;  // &mt_ViewPoint once a viewpoint is set
  K3D_tt_ViewPoint mt_ViewPoint{};
  u32 mu32_TextureMemory = 0;
  K3D_texturelist mo_TextureList;
  u8 mu8_RenderListOrders = 1;
  u32 mu32_RenderWidth = 1024;
  u32 mu32_RenderHeight = 768;
  u32 mu32_OffsetX = 0;
  u32 mu32_OffsetY = 0;
  u32 mu32_LastWindowWidth = 0;
  u32 mu32_LastWindowHeight = 0;
  K3D_tt_ViewportRect mt_Viewport;
  u32 mu32_SceneCounter = 1;
  u32 mu32_FrameCounter = 1;
  u32 mu32_LastWaitScene = 0;
  u32 mu32_RenderDepth = 0;
  u32 mb_BackBufferCopyRequest = 0;
  K3D_tt_SnapshotRequest mt_Snapshot;
  f32 mf32_DepthBias = 0.0f;
  MTH_tt_Matrix44 mst_UnbiasedWorld;
  K3D_RenderContext mao_Contexts[K3D_kRenderContextStackSize];
  K3D_RenderContext* mpo_CurrentContext = nullptr;
  u32 mu32_ContextCount = 0;
  std::vector<std::unique_ptr<K3D_template_kind>> mo_TemplateKinds;
  std::unique_ptr<K3D_material_atomic> mpo_DefaultSubMaterial;
  static std::vector<std::unique_ptr<K3D_template_kind>> mo_AsyncTemplateKinds;
};

// The PC display; allocated from the engine arena. It is also what the
// effects below it ask of it (K3D_HLSLDisplay).
class K3D_S : public K3D, public K3D_HLSLDisplay, public MEM_Allocator_S {
 public:
  // Constructs the display (K3D_gpo_Display) with empty tables.
  K3D_S();
  ~K3D_S() override;
  // The same object typed as the platform's class.
  static K3D_S* Me();

  // The shader folder becomes folder + "/shaders" (cut to fit its buffer).
  void SetShaderPath(const char* folder);
  const char* pz_GetShaderPath() const { return maz_ShaderPath; }

  // The full creation: the class's own part, the driver on the window
  // (settings below), the device-loss callbacks, the default render context
  // cleared. 0 when the driver has no device or an allocation fails.
  u32 b_Create(u32 windowHandle, u32 flags) override;
  void Destroy() override;
  u32 b_PrepareFrame(u32 windowIndex) override;
  void Render_BeginScene() override;
  void Render_EndScene() override;
  void Render_Flip() override;
  void Clear(u32 flags, u32 colour) override;
  void BeforeFrame() override;
  void AfterFrame() override;
  void UpdateViewProjMatrixInternal() override;
  void UploadWorldConstants() override;
  void ApplyDriverContext(const GRD_RenderContext* context, u32 options) override;
  void SetClipPlane(u32 index, MTH_tt_Vector4* plane) override;
  void SetClipPlaneState(u32 mask) override;
  K3D_texture* po_ViewpointDepth(K3D_texture* colour) override;
  // The driver's folders (the defaults: "Shaders" beside the program, and
  // the user's cache folder + "/zem/Cache"); set before b_Create.
  void SetDriverFolders(const char* shaderFolder, const char* cacheFolder);

  // ---- Device services (k3d_display_services.cpp).

  static constexpr u32 kSamplerPresets = 13;
  static constexpr u32 kBlendPresets = 31;
  static constexpr u32 kDepthModes = 6;
  static constexpr u32 kStencilModes = 13;
  // The descriptors of the presets (false for a blend index without one).
  static void SamplerPresetDesc(u32 index, GRD_tt_SamplerStateDesc* desc);
  static bool b_BlendPresetDesc(u32 index, GRD_tt_BlendStateDesc* desc);
  static void DepthStencilPresetDesc(u32 depthMode, u32 stencilMode, GRD_tt_DepthStencilStateDesc* desc);

  void SetBlendPreset(u32 index);
  // The factor carries a 32-bit colour.
  void SetBlendPresetWithFactor(u32 index, f32 factor);
  void SetDepthStencilPreset(u32 depthMode, u32 stencilMode);
  void SetBlendStatePreset(u32 index) { SetBlendPreset(index); }
  void SetDepthStencilStatePreset(u32 depthMode, u32 stencilMode) { SetDepthStencilPreset(depthMode, stencilMode); }
  GRD_SamplerState* po_GetSamplerPreset(u32 index) const {
    return index < kSamplerPresets ? mapo_SamplerPresets[index] : nullptr;
  }
  GRD_BlendState* po_GetBlendPreset(u32 index) const { return index < kBlendPresets ? mapo_BlendPresets[index] : nullptr; }
  GRD_DepthStencilState* po_GetDepthStencilPreset(u32 depthMode, u32 stencilMode) const {
    return depthMode < kDepthModes && stencilMode < kStencilModes ? mapo_DepthStencilPresets[depthMode * kStencilModes + stencilMode]
                                                                  : nullptr;
  }
  // Cull none, solid fill, the two presets, instancing off.
  void ResetQuadStates(u32 blendIndex, u32 depthMode, u32 stencilMode) override;
  // Binds the texture's device texture (the default texture when null or
  // not on the device) with a sampler preset.
  void SetTexture(u32 stage, K3D_texture* texture, u32 samplerIndex) override;
  // Screen quads in [0, 1] (y down), moved by half a pixel of the last
  // applied context's colour buffer 0; drawn from memory.
  void DrawFullScreenQuad();
  void DrawScreenQuad(f32 x0, f32 y0, f32 x1, f32 y1, f32 u0, f32 v0, f32 u1, f32 v1, f32 z) override;
  // Draws the source into the destination through the utility effect's
  // copy technique.
  void CopyTexture(K3D_texture* source, K3D_texture* destination);
  // Selects a technique of the utility effect ("tech_Copy", ...); 0 when
  // the effect or technique is unknown.
  u32 b_SetUtilsTechnique(const char* technique);
  // Binds the format's declaration for the current pass (index 0 to 3), the
  // set's index buffer and the streams with the format's strides; a stream
  // with an instance count sets up hardware instancing over the streams
  // before it (macro "USE_INSTANCING"), and instancing left on from an
  // earlier call is switched off.
  void SetGeometricStreams(K3D_VertexFormat* format, K3D_IndexBufferSet* set, K3D_VertexBuffer** streams, u32 count,
                           u32 declaration = 0);
  // Draws element n of the current set (nothing for an index count of 0).
  void DrawElement(u32 element);
  u32 u32_GetGlobalMacroMask() const { return mu32_GlobalMacroMask; }
  u32 mb_Instancing = 0;  // hardware instancing is set up on the driver

  // ---- Textures on the device (k3d_display_textures.cpp).

  // Makes the device texture of a texture that has none, by its kind
  // (procedural: its record's size, format 0, one level, zeroed; empty: its
  // format and levels, zeroed; loaded data: the stored levels from the
  // first kept one), then uploads its data. Nothing for textures flagged
  // 0x80000; no device texture for any other kind.
  void TexCreateDevice(K3D_texture* texture) override;
  // Copies every stored level of every face into the device texture.
  void TexUpload(K3D_texture* texture);
  // After the device texture was lost or the data changed: makes, re-makes
  // or refills the device texture (the data read again from the bigfile
  // when absent, freed after). Keys 0xFFFFFFFF and 0xFFFF are no key.
  void TexReload(K3D_texture* texture, BIG* bigfile);
  // Binds the texture (the default texture without device texture) with
  // its own sampler state carrying its mip bias (own or global).
  void SetTextureWithLodBias(u32 stage, K3D_texture* texture);
  // A vertex stage: the device texture (the default one when null or not on
  // the device) and a sampler preset.
  void SetVertexTexture(u32 stage, K3D_texture* texture, u32 samplerIndex);
  // The device texture only (the default one when null or not on the
  // device).
  void BindTexture(u32 stage, K3D_texture* texture);
  // Copies the rows of a render-target texture into a vertex buffer
  // (static, storage or discardable by its kind; a static buffer takes at
  // most its size).
  void CopyTextureDataToVB(K3D_texture* texture, K3D_VertexBuffer* buffer);
  // Draws the main render target into the texture; the render context and
  // the depth-stencil state held before are restored.
  void CopyMainToTexture(K3D_texture* texture);

  // ---- Cached states (k3d_display_states.cpp); each sent only when the
  // driver's shadow holds another value.

  // Not enabled: no culling; enabled: clockwise, counter-clockwise when
  // mirrored differs from the back-face-culling inversion.
  void SetCullMode(u32 enabled, u32 mirrored);
  // From the current draw mask (0x4 culling, 0x8 flipped winding) and the
  // sub-material's flag 0x80 (two-sided).
  void SetCullModeForMaterial(const K3D_material_atomic* material);
  // Mode 1 greater, 2 less, 3 equal than the reference; any other mode:
  // function always and alpha testing off.
  void SetAlphaFunc(u32 mode, u32 reference);
  void SetAlphaTestEnable(u32 on);
  void SetWireframe(u32 on);
  // The driver's state shadow is forgotten: every next state is sent.
  void InitAllStatesForRedundancyChecking();
  void SetViewport(u32 width, u32 height, u32 x, u32 y, f32 minZ, f32 maxZ);
  void SetScissor(u32 enable, u32 x, u32 y, u32 width, u32 height);
  // A quad over the rectangle (x0, y0, x1, y1 in [0, 1]); its texture
  // coordinates are the rectangle itself, unmoved.
  void DrawRectQuad(const MTH_tt_Vector4* rect);
  // Vertex constants 87 (ambient colour and hardware light count) and 86
  // (the lighting-mode vector).
  void SetHardwareLightConstants();

  // Copies the main target into a "RenderTargetID_CopyBackBuffer" target
  // of the current target size (held until ReleaseBackBufferCopy).
  void CopyBackBuffer();
  void ReleaseBackBufferCopy();
  K3D_texture* po_GetBackBufferCopy() const { return mpo_BackBufferCopy; }
  // Level 0 (or a level) of face 0 locked: the data or null without a
  // device texture.
  void* b_LockTexture(K3D_texture* texture, u32* pitch, u32 flags);
  void UnlockTexture(K3D_texture* texture);
  void* b_LockTextureLevel(K3D_texture* texture, u32 level, u32 unused, u32* pitch);
  void UnlockTextureLevel(K3D_texture* texture, u32 level);
  // Textures flagged 0x80000 are never released here.
  void TexReleaseDevice(K3D_texture* texture) override;
  void TexSetAsColorTarget(u32 target, u32 level, K3D_texture* texture);
  void TexSetCubeFaceAsColorTarget(u32 target, u32 face, u32 level, K3D_texture* texture);
  void TexSetAsDepthStencil(K3D_texture* texture);
  void ResetRenderTargets(u32 first, u32 last);
  // Pixel stages first to last and the four vertex stages.
  void UnbindTextures(u32 first, u32 last);

  // The five stream declarations of the display (index 0 to 4): position,
  // colour, texture coordinate 0; position, colour; position; position,
  // texture coordinate 1; four-float position, texture coordinate 0.
  static constexpr u32 kDisplayDecls = 5;
  GRD_StreamDecl* po_GetDisplayDecl(u32 index) { return index < kDisplayDecls ? mapo_DisplayDecls[index] : nullptr; }
  // Screen-quad buffers: zero-stride colours 0xFFFFFFFF, 0x80808080,
  // 0xFF000000 and two zero floats; 1000 quads of corners; the quad index
  // set (6000 indices).
  static constexpr u32 kQuadCorners = 1000;
  K3D_VertexBuffer* mapo_QuadConstants[4] = {};
  K3D_VertexBuffer* mpo_QuadCorners = nullptr;
  K3D_IndexBufferSet* mpo_QuadIndices = nullptr;
  K3D_VertexBuffer* mpo_DefaultColorStream = nullptr;
  K3D_texture* po_GetDefaultTexture() { return &mo_DefaultTexture; }

  // Fog: the record is kept; fog off or end <= start switches fog off for
  // shaders (pixel bool 15 = 0); else constants 218 and 219 get the range
  // and the fog colour.
  void SetFogParams(const K3D_tt_Fog_* fog);
  // Chooses the fog colour a blend mode wants and sets pixel bool 15.
  void SetFogForBlendMode(u32 blendMode);
  K3D_tt_Fog_ mst_Fog = {};
  f32 maf32_FogConstants[2] = {};
  u32 mb_Fog = 0;
  u32 mu32_FogColorState = 0;  // 0 off, 1 configured, 3 black, 5 white, 7 grey

  K3D_RenderTargetManager_S* mpo_RenderTargets = nullptr;
  K3D_VertexFormatManager_S* mpo_VertexFormats = nullptr;
  K3D_VertexBufferManager_G1_G0PC* mpo_VertexBuffers = nullptr;

  // Masks of the driver's global shader macros (0: not known).
  u32 mu32_MacroInstancing = 0;
  u32 mu32_MacroRLI1 = 0;
  u32 mu32_MacroRLI2 = 0;
  u32 mu32_MacroInstColor = 0;
  u32 mu32_MacroNormal = 0;  // "USE_NORMAL": the main stream carries normals (lit techniques)
  u32 mau32_MacroGeom[3] = {};
  u32 mu32_MacroGeomAll = 0;
  // The utility effect and its copy technique (255: not found).
  u8 mu8_UtilsEffect = 255;
  u8 mu8_CopyTechnique = 255;
  u32 mu32_EffectFrameCounter = 0;
  u32 mb_EffectBackBufferCopy = 0;
  // ---- Post-process scripts (k3d_shader_script.cpp).

  // The two swap targets, held around the post-process scripts (null
  // otherwise).
  K3D_texture* mapo_SwapTargets[2] = {};
  // Fills an effect instance's engine parameters before its script's first
  // drawn pass, and clears its texture parameters after each pass.
  void HLSL_SetParameters(class K3D_HLSL_Instance* instance);
  void HLSL_UnbindTextures(class K3D_HLSL_Instance* instance);

  // ---- Effects, viewpoints and post effects (k3d_hlsl_params.cpp,
  // k3d_post_effects.cpp).

  // The effect pool, the effect list and the engine shader table (scanned
  // from the shader path); 0 when the pool cannot be made.
  u32 b_CreateEffects();
  void DestroyEffects();
  // A new instance of the effect with that key, loaded and resolved at
  // once; null without a bigfile or for key 0.
  class K3D_HLSL_Instance* po_InitHLSL(u32 effectKey);
  // The effect named by an engine shader file name, loaded at once (its
  // key through outKey when given); null when the name has no key or no
  // bigfile is open.
  K3D_HLSL* po_CreateHLSL(const char* fileName, u32* outKey);
  // A kind-5 viewpoint reserves the cross-fade target first.
  void VP_SetViewPoints(K3D_tt_ViewPoint* viewpoint) override;
  // Gives the record a "RenderTargetID_CrossFade" target (its index, the
  // render size) when it has none.
  void VP_SetGlobalCrossFade(K3D_tt_ViewPoint* viewpoint);
  // 1 while the display holds a cross-fade target.
  u32 VP_b_IsGlobalCrossFadeSet() const { return mpo_CrossFadeTarget != nullptr ? 1u : 0u; }
  // Blends the captured image over the frame by the fade value and
  // releases the target.
  void VP_GlobalCrossFadeEndRender();
  void VP_GlobalCrossFadeApply() {}
  void RenderPostEffects(u32 mode) override;
  // Reads a shadow instance's chunk at the cursor; the cursor after it, or
  // null (reported) for a version above 10 or a chunk cut short.
  static u32* SDW_pu32_LoadFromBuffer(K3D_ShadowInstance* shadow, u32* cursor);

  K3DS_engineshader& o_GetEngineShader() override { return mo_EngineShader; }
  K3D_HLSLlist& o_GetHLSLList() override { return mo_HLSLList; }
  K3D_HLSL_SharedRegistry& o_GetHLSLShared() override { return mo_HLSLShared; }
  gfx::x::EffectPool* po_GetEffectPool() override { return mpo_EffectPool; }

  K3DS_engineshader mo_EngineShader;
  K3D_HLSLlist mo_HLSLList;
  K3D_HLSL_SharedRegistry mo_HLSLShared;
  gfx::x::EffectPool* mpo_EffectPool = nullptr;
  K3D_texture* mpo_CrossFadeTarget = nullptr;  // reserved by a kind-5 viewpoint
  u32 mu32_SwapTargetRequests = 0;              // swap targets taken for post effects (counted)

 private:
  // The main render target: requested at the render size, given back at a
  // size change and at destruction.
  void RequestMainTarget();
  void ReleaseMainTarget();
  void ReleaseViewpointDepth();
  // The pixels of a rectangle of a render target read back in system
  // memory, 4 bytes a pixel in device order; empty when the read fails.
  std::vector<u8> ReadBack(GRD_BaseTexture* source, u32 x, u32 y, u32 width, u32 height);
  void ServeSnapshot();
  void ServeColorPick();
  u32 b_CreateServices();
  void DestroyServices();
  void SendFogColour(u32 colour, u32 state);
  // The source drawn over the current target through the copy technique.
  void DrawCopy(K3D_texture* source);
  // A screen quad moved by half a pixel of a width x height viewport.
  void DrawQuadOver(f32 x0, f32 y0, f32 x1, f32 y1, f32 u0, f32 v0, f32 u1, f32 v1, f32 z, u32 width, u32 height);
  static void OnDeviceLost(void* display, void*);
  static void OnDeviceReset(void* display, void*);

  char maz_ShaderPath[K3D_kShaderPathSize] = {};
  char maz_DriverShaders[K3D_kShaderPathSize] = {};
  char maz_DriverCache[K3D_kShaderPathSize] = {};
  u32 mb_DriverMade = 0;  // this display made the driver (and ends it)
  K3D_texture* mpo_ViewpointDepth = nullptr;  // a "RenderTargetID_ViewpointZ" target while held
  K3D_texture mo_DefaultTexture;
  GRD_SamplerState* mapo_SamplerPresets[kSamplerPresets] = {};
  GRD_BlendState* mapo_BlendPresets[kBlendPresets] = {};
  GRD_DepthStencilState* mapo_DepthStencilPresets[kDepthModes * kStencilModes] = {};
  K3D_VertexFormat* mpo_QuadFormat = nullptr;
  K3D_IndexBufferSet* mpo_CurrentSet = nullptr;
  u32 mu32_GlobalMacroMask = 0;
  K3D_texture* mpo_BackBufferCopy = nullptr;
  GRD_StreamDecl* mapo_DisplayDecls[kDisplayDecls] = {};
  void CreateQuadBuffers();
  void DestroyQuadBuffers();
};

// The one display; null before the engine is created and after it is
// destroyed.
extern K3D_S* K3D_gpo_Display;
