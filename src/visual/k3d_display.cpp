// The display's own part: construction, the class's creation and
// destruction, the frame entry points that do not need a device, the
// viewport and projections, viewpoints, requests and template kinds.

#include "visual/k3d_display.h"
#include "visual/materials/k3d_texpro_video.h"

#include <cstdio>
#include <new>

#include "base/text/std_print.h"
#include "base/timer/tim_frame_timer.h"
#include "input/io_input.h"
#include "math/math_matrix44.h"
#include "math/math_rotations.h"
#include "platform/window/window.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_glow.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_light_geometry.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_multitex.h"
#include "visual/k3d_renderer.h"
#include "visual/k3d_shadow_list.h"
#include "visual/k3d_symmetry.h"
#include "visual/k3d_trace.h"

// Holds the renderer's shared state and drives each view through it. BeforeFrame pushes a render
// context, RenderScene fills the render lists from visibility and hands them pass by pass to the
// renderers, Render2D lays the 2D layers on top, and AfterFrame pops the context.
// ComputeRenderSize has to run before AssignViewport, which turns fractions of the render size
// into pixels, and the projection code reads both results. The steps communicate through members
// such as the current context, the draw-infos mask and the back-buffer copy request, so their
// order matters.
K3D_S* K3D_gpo_Display = nullptr;
volatile u32 K3D::mb_Loading = 0;
volatile u32 K3D::mb_AsyncLoading = 0;
u32 K3D::mau32_RampIdentity[256] = {};
u32 K3D::mau32_RampPow8[256] = {};
std::vector<std::unique_ptr<K3D_template_kind>> K3D::mo_AsyncTemplateKinds;

K3D::K3D() {
  // These matrices are declared without an initialiser; identity gives them a defined value until
  // the first context and world matrix are set.
  for (MTH_tt_Matrix44* m : {&mst_Proj, &mst_InvProj, &mst_InvProjT, &mst_View, &mst_ViewInv, &mst_ViewInvT, &mst_World,
                             &mst_ViewProj, &mst_WorldViewProj, &mst_WorldView, &mst_InvViewProj, &mst_InvViewProjT,
                             &mst_CameraProj, &mst_UnbiasedWorld})
    MTH_Matrix44SetIdentity(m);
  K3D_gpo_Camera = &mo_Camera;
  RLS_Alloc(1);
}

K3D::~K3D() {
  mpo_DefaultSubMaterial.reset();
  Renderer_Destroy();
  K3D_SymmetryManager::Destroy();
  // The globals are cleared only while they still refer to this display, so destroying it does not
  // disconnect a camera or display installed since.
  if (K3D_gpo_Camera == &mo_Camera) K3D_gpo_Camera = nullptr;
  if (K3D_gpo_Display == this) K3D_gpo_Display = nullptr;
}

// Both parameters are ignored at this level. Either all five scratch arrays exist afterwards, or
// they are all released and 0 is returned.
u32 K3D::b_Create(u32, u32) {
  try {
    mo_RLIScratch.assign(K3D_kScratchEntries, 0u);
    mo_ColorScratch.assign(K3D_kScratchEntries, 0u);
    mo_NormalBlock.assign(K3D_kScratchEntries, MTH_tt_Vector3{});
    mo_PointBlock.assign(K3D_kScratchEntries, MTH_tt_Vector3{});
    mo_SparePointBlock.assign(K3D_kScratchEntries, MTH_tt_Vector3{});
  } catch (const std::bad_alloc&) {
    ReleaseScratch();
    std::fprintf(stderr, "display: no memory for the scratch arrays\n");
    return 0;
  }
  // These point straight into the vectors' storage, so whatever reallocates a block must set its
  // pointer again; ReleaseScratch nulls both.
  mpt_NormalOutput = mo_NormalBlock.data();
  mpt_PointOutput = mo_PointBlock.data();
  for (u32 i = 0; i < 256; ++i) {
    mau32_RampIdentity[i] = i;
    // Integer steps on a 0 to 255 scale: t is about the fourth power of i, and squaring it gives
    // the eighth. For i = 128: 64, then t = 16, then 1. For i = 255: 254, then t = 252, then 248.
    // Entries below 128 come out as 0.
    const u32 t = ((i * i / 256) * (i * i / 256)) / 256;
    mau32_RampPow8[i] = t * t / 256;
  }
  K3D_SymmetryManager::Create();
  // The light volumes' meshes; the display runs on without them.
  mpo_StaticLightGeometry = std::make_unique<K3D_G1>();
  // A failure here is only reported and creation still returns 1, unlike a failed scratch
  // allocation.
  if (mpo_StaticLightGeometry->CreateStaticLightGeometry() == 0)
    std::fprintf(stderr, "display: the static light geometry could not be built\n");
  return 1;
}

void K3D::ReleaseScratch() {
  // Swapping with an empty temporary gives the memory back; clear() alone would keep the capacity.
  for (std::vector<u32>* v : {&mo_RLIScratch, &mo_ColorScratch}) std::vector<u32>().swap(*v);
  for (std::vector<MTH_tt_Vector3>* v : {&mo_NormalBlock, &mo_PointBlock, &mo_SparePointBlock})
    std::vector<MTH_tt_Vector3>().swap(*v);
  mpt_NormalOutput = nullptr;
  mpt_PointOutput = nullptr;
}

// Releases what creation and registration made, while the object itself stays alive. The default
// sub-material and the render passes are left to the destructor, which also calls
// K3D_SymmetryManager::Destroy again, so that call has to tolerate being repeated.
void K3D::Destroy() {
  mpo_StaticLightGeometry.reset();
  ReleaseScratch();
  K3D_SymmetryData::ClearSymmetryInstances();
  ReleaseAllTemplateKind();
  DO_Destroy(&mst_GenGeom, 1);
  K3D_SymmetryManager::Destroy();
  mpo_MainTarget = nullptr;
  mo_BackBufferTexture.mpo_DeviceTexture = nullptr;
}

wnd::Window* K3D::po_GetWindow() const { return mu32_Window != 0 ? wnd::po_WindowFromId(mu32_Window) : nullptr; }

// Resets what is registered anew each frame. The viewport mask returns to 255, so a video set
// without a mask plays in views 0 to 7.
void K3D::BeforeApplyAlways() {
  ++mu32_BeforeApplyAlwaysCount;
  mu32_NumAFX = 0;
  mpo_BgVideo = nullptr;
  mu8_BgVideoViewports = 255;
  mo_RenderParamsManager.Clear();
}

// ---- Render size ----

void K3D::ComputeRenderSize(u32 windowWidth, u32 windowHeight) {
  // Fits the picture into the window and centres it. With no vertical size and a ratio of 0, the
  // values set below stand: the whole window, with no offset.
  const auto round = [](f32 v) { return static_cast<u32>(v + 0.5f); };
  const f32 w = static_cast<f32>(windowWidth);
  const f32 h = static_cast<f32>(windowHeight);
  u32 width = windowWidth, height = windowHeight, x = 0, y = 0;
  f32 r = f32_GetScreenRatio();
  // A fixed vertical size needs a ratio to derive the width, so a free ratio counts as 4:3 here.
  if (mu32_ScreenVSize != 0) {
    if (r == 0.0f) r = 4.0f / 3.0f;
    const auto centre = [&](u32 size, u32 room, u32* offset) {
      if (size > room) {
        *offset = 0;
        return room;
      }
      *offset = (room - size) / 2;
      return size;
    };
    width = centre(round(r * static_cast<f32>(mu32_ScreenVSize)), windowWidth, &x);
    height = centre(round(static_cast<f32>(width) / r), windowHeight, &y);
    // The width is derived again because the height may have been cut to the window. With a
    // vertical size of 720 at 4:3 in a 1920 x 600 window, the width is first 960, the height is
    // cut to 600, and this line makes the width 800 with x = 560.
    width = centre(round(r * static_cast<f32>(height)), windowWidth, &x);
  } else if (r != 0.0f) {
    // The height that the full width calls for, and the width that the full height calls for. A
    // 1280 x 1024 window at 16:9 has a full height of 720, so bars of 152 pixels go above and
    // below; a 1920 x 1080 window at 4:3 has a full width of 1440 and bars of 240 at the sides.
    const f32 fullHeight = w / r;
    const f32 fullWidth = h * r;
    if (h > fullHeight) {
      width = windowWidth;
      height = round(fullHeight);
      y = round((h - static_cast<f32>(static_cast<u32>(fullHeight))) / 2.0f);
    }
    if (w > fullWidth) {
      width = round(fullWidth);
      height = windowHeight;
      x = round((w - static_cast<f32>(static_cast<u32>(fullWidth))) / 2.0f);
    }
  }
  mu32_RenderWidth = width;
  mu32_RenderHeight = height;
  mu32_OffsetX = x;
  mu32_OffsetY = y;
}

void K3D::GetCurrentRenderTargetDimension(u32& width, u32& height) const {
  width = mu32_RenderWidth;
  height = mu32_RenderHeight;
}

void K3D::GetProjToTexVector(MTH_tt_Vector4& out) const {
  // Scale and offset from projected coordinates (-1 to 1, y up) to texture coordinates (0 to 1, y
  // down), moved by half a pixel. At a width of 1024, x = -1 gives 0.5 / 1024 instead of 0. The
  // render size must not be zero.
  out = {0.5f, -0.5f, 0.5f + 0.5f / static_cast<f32>(mu32_RenderWidth),
         0.5f + 0.5f / static_cast<f32>(mu32_RenderHeight)};
}

// ---- The frame ----

void K3D::Render_BeginScene() {
  K3D_Trace("beginScene");
  ++mu32_SceneCounter;
  K3D_GraphicInstance::mf_DisplayTime = TIM_gf_Time;
  // Repeated every scene at little cost: kinds that already have an effect handle are skipped.
  LinkAllTemplateKind();
}

void K3D::Render_EndScene() { K3D_Trace("endScene"); }

void K3D::BeforeFrame() {
  K3D_Trace("beforeFrame");
  ++mu32_FrameCounter;
  K3D_SymmetryData::InitSymmetryInstances();
  if (mpo_InstancingManager != nullptr) mpo_InstancingManager->BeginNewFrame();
  mo_TextureList.UpdateProcedural();
  mo_Camera.SaveUserMatrix();
  Renderer_BeforeFrame();
  // AfterFrame tests the same bit to decide whether to pop, so the bit must not change between the
  // two calls or the context stack goes out of balance.
  if ((mu32_DrawInfosMask & K3D_kDrawInfosOwnContext) == 0) {
    if (mu32_RenderMode == K3D_kRenderModeViewpoint)
      SetViewpointRenderContext();
    else
      SetViewportRenderContext();
  }
  // The bias of the last view is forgotten; its world matrix stays.
  mf32_DepthBias = 0.0f;
}

void K3D::RenderViewport(u32 clear) {
  K3D_Trace("renderViewport(%u)", clear);
  mu32_RenderDepth = 0;
  if (mu32_Render3D != 0) RenderScene(clear);
  // The 2D layer is drawn with these parameters zeroed, so the scene's settings do not affect it;
  // they are put back for the next view.
  const K3D_tt_WiiParams saved = mst_Wii;
  mst_Wii = {};
  Render2D();
  mst_Wii = saved;
}

void K3D::RenderViewpoint(u32 clear) {
  K3D_Trace("renderViewpoint(%u)", clear);
  mu32_RenderDepth = 0;
  RenderScene(clear);
}

void K3D::RenderScene(u32 clear) {
  ++mu32_RenderDepth;
  // Cleared before drawing starts, so a request left by an earlier scene does not cause a copy in
  // this one.
  mb_BackBufferCopyRequest = 0;
  mpo_CurrentRLPool = &mo_RLPool;
  // Visibility and the sort measure depths with the view's matrices.
  if (mpo_CurrentContext != nullptr) mpo_CurrentContext->SetMatrixToAPI();
  mo_Visibility.ComputeVisibility(&mo_RLPool, mu32_FrameCounter, mst_View);
  mo_RLPool.PostProcess();
  // The background video of this view: behind the scene, or instead of it.
  K3D_texpro_video* video = mpo_BgVideo;
  // The mask has eight bits, hence the test against 8 before the shift. With mask 5, views 0 and 2
  // play the video: 5 >> 2 & 1 is 1, while 5 >> 1 & 1 is 0.
  const bool videoHere = video != nullptr && mu32_EngineViewNum < 8 && (mu8_BgVideoViewports >> mu32_EngineViewNum & 1u) != 0;
  // False only when the video plays in this view and replaces the scene; the shadow fill, the
  // passes and the glow are then skipped, but the target is still prepared and cleared.
  const bool scene = !videoHere || mb_BgVideoOnBackground != 0;
  // The shadow casters fill the frame's shadow records (and the rendered
  // shadows' targets) before the view's own target is set and cleared.
  if (scene && mpo_RendererFillShadow != nullptr) mpo_RendererFillShadow->Render(&mo_RLPool.mo_ShadowCasters);
  PrepareClassicRendering(clear);
  if (videoHere) video->ConvertFrame();
  if (scene) {
    NormalRender();
    // Glowing elements last, over everything drawn; with the display's
    // glow switched on, in one full-screen target.
    if (auto* glow = dynamic_cast<K3D_renderer_WiiGlow*>(mpo_RendererGlow)) {
      glow->mu32_FullScreen = mst_Glow.u32_Word1 != 0 ? 1u : 0u;
      glow->Render(&mo_RLPool.mo_Glow);
    }
  }
  --mu32_RenderDepth;
}

void K3D::RLS_Alloc(u8 count) {
  mu8_RenderListOrders = count;
  mo_RLPool.AllocOrders(count);
}

// The passes over the lists of each render-list order of the display's
// pool: the opaque lists through the basic pass and the shadows applied
// onto them; in the first order the occlusion silhouettes and the world
// layer of the 2D renderer (after the opaque scene, so that the scene hides
// what lies behind it); then, over a copy of the back buffer when a drawn
// instance asked for one, the refraction and water lists and, over them,
// the transparent list and the shadows applied onto it; last the
// refraction drawn over a copy of all of that. The movie pass is not
// built: its step draws nothing.
void K3D::NormalRender() {
  K3D_RL_PoolOldGen& pool = mo_RLPool;
  // The copy functions belong to K3D_S, so they are reached through the global, and only when it
  // is this very object. Otherwise the back-buffer copies and the after-copy refraction are
  // skipped.
  K3D_S* device = K3D_gpo_Display == this ? K3D_gpo_Display : nullptr;
  // A pass that was not created has a null pointer, and its step is simply left out.
  const auto render = [](K3D_renderer* pass, K3D_RenderList* list) {
    if (pass != nullptr) pass->Render(list);
  };
  for (u32 i = 0; i < pool.u8_GetViewCount(); ++i) {
    render(mpo_RendererBasic, &pool.mpo_Opaque[i]);
    render(mpo_RendererBasic, &pool.mpo_OpaqueSecond[i]);
    // The apply-shadow pass runs twice per order. This bit is off for the run over the opaque list
    // and on for the run over the transparent one.
    DrawInfosMaskAnd(~K3D_kInfosTransparentPhase);
    render(mpo_RendererApplyShadow, &pool.mpo_Opaque[i]);
    if (i == 0) {
      render(mpo_RendererOcclusionSilhouette, &pool.mo_OcclusionSilhouettes);
      K3D_po_Get2DRenderer(this)->Render(0, 0);
    }
    if (mb_BackBufferCopyRequest != 0 && device != nullptr) device->CopyBackBuffer();
    render(mpo_RendererRefraction, &pool.mpo_Refraction[i]);
    render(mpo_RendererWater, &pool.mpo_Water[i]);
    render(mpo_RendererBasicTransparency, &pool.mpo_Transparent[i]);
    DrawInfosMaskOr(K3D_kInfosTransparentPhase);
    render(mpo_RendererApplyShadow, &pool.mpo_Transparent[i]);
    if (mb_BackBufferCopyRequest != 0) {
      // The request is used up by this order; a later order gets a copy only if something drawn
      // afterwards asks again.
      mb_BackBufferCopyRequest = 0;
      if (device != nullptr) device->ReleaseBackBufferCopy();
    }
    // Here a non-empty list is reason enough for a copy, whatever the request flag says. It is
    // taken now so that it includes the transparent elements just drawn.
    if (pool.mpo_RefractionAfterCopy[i].b_IsEmpty() == 0 && device != nullptr) {
      device->CopyBackBuffer();
      render(mpo_RendererRefraction, &pool.mpo_RefractionAfterCopy[i]);
      device->ReleaseBackBufferCopy();
    }
  }
}

void K3D::Render2D() {
  RenderPostEffects(0);
  // Applies the view's context again after the post effects, without clearing, so the 2D layer is
  // drawn over the finished scene.
  PrepareClassicRendering(0);
  // The queued 2D layer: the world and 2D-viewport entries against the
  // scene's depth, then depth and stencil cleared for the 2D list and the
  // user interface over them.
  K3D_2DRenderer* renderer = K3D_po_Get2DRenderer(this);
  renderer->Render(0, 1);
  Clear(K3D_kClearDepth, 0);
  Render2DList();
  renderer->Render(1, 0);
  RenderPostEffects(1);
}

void K3D::Render2DList() {
  // The current scene's 2D list: its instances are placed in view space
  // (an identity view) under the camera's projection at the default field
  // of vision, and drawn back to front by the blended pass.
  K3D_RenderList_BackToFront* list = mo_Visibility.po_GetCurrent2DRenderList();
  if (list == nullptr || list->b_IsEmpty() || mpo_RendererBasicTransparency == nullptr) return;
  // Puts a copy of the current context on the stack. The early returns come before anything is
  // pushed, or when the push failed, so they have nothing to undo.
  K3D_RenderContext* context = RenderContext_pt_Inherit();
  if (context == nullptr) return;
  // The projection is built from the display camera, so its field of vision is swapped for the
  // default during that one call and then restored.
  const f32 fieldOfVision = mo_Camera.f32_GetFieldOfVision();
  mo_Camera.SetFieldOfVision(K3D_kDefaultFieldOfVision);
  MTH_tt_Matrix44 projection, projectionWithoutScissor, view;
  ComputeProjectionMatrix(&projection, &projectionWithoutScissor, K3D_kProjectionPerspective);
  mo_Camera.SetFieldOfVision(fieldOfVision);
  MTH_Matrix44SetIdentity(&view);
  context->SetProj(&projection, &projectionWithoutScissor);
  context->SetView(&view);
  RenderContext_Set();
  list->Sort();
  mpo_RendererBasicTransparency->Render(list);
  // Removes the context pushed above; the restore that follows brings the view's own context back
  // into force.
  RenderContext_UnsetAndPop();
  RenderContext_Restore();
}

void K3D::PrepareClassicRendering(u32 clear) {
  if (mpo_CurrentContext != nullptr) mpo_CurrentContext->SetToAPI(0);
  if (clear != 0) Clear(K3D_kClearColor | K3D_kClearDepth | 0x80, mu32_ColorBack);
}

void K3D::AfterFrame() {
  K3D_Trace("afterFrame");
  K3D_ShadowList::EndFrame();
  K3D_po_Get2DRenderer(this)->SetEndOfViewport();
  // Mirrors BeforeFrame: when the caller manages the contexts, nothing was pushed and nothing may
  // be popped.
  if ((mu32_DrawInfosMask & K3D_kDrawInfosOwnContext) != 0) return;
  if (mu32_RenderMode == K3D_kRenderModeViewpoint) RenderContext_Unset();
  RenderContext_Pop();
}

void K3D::Flush2D() { K3D_Trace("flush2D"); }

void K3D::Reinit() {
  mu32_Render3D = 1;
  ClearGZoneCounts();
  mo_TextureList.ReinitProcedural();
  ReinitHook();
  b_PrepareFrame(0);
}

// ---- Viewport and projections ----

void K3D::AssignViewport(f32 x, f32 y, f32 w, f32 h) {
  K3D_Trace("assign(%g,%g,%g,%g)", static_cast<double>(x), static_cast<double>(y), static_cast<double>(w),
            static_cast<double>(h));
  const i32 width = static_cast<i32>(mu32_RenderWidth);
  const i32 height = static_cast<i32>(mu32_RenderHeight);
  const auto pixels = [](f32 fraction, i32 size) { return static_cast<i32>(static_cast<f32>(size) * fraction + 0.5f); };
  K3D_tt_ViewportRect& v = mt_Viewport;
  v.i32_X = pixels(x, width);
  v.i32_Width = pixels(w, width);
  // Position and width are rounded separately and can overshoot by one pixel: halves of a
  // 1023-pixel target give x = 512 and width 512, which is cut to 511. Only that pixel is
  // corrected; a rectangle reaching outside 0 to 1 is not clamped.
  if (v.i32_X + v.i32_Width > width) v.i32_Width -= 1;
  const i32 top = pixels(y, height);
  v.i32_Height = pixels(h, height);
  if (top + v.i32_Height > height) v.i32_Height -= 1;
  // The incoming y counts from the bottom, while the stored Y counts from the top, as the
  // projection code expects. With a height of 768, y = 0 and h = 0.5 give Y = 384, the lower half.
  v.i32_Y = height - v.i32_Height - top;
  mo_Camera.UpdateParams();
  // The input rectangle is in window pixels, so the letterbox offsets are added.
  IO_ViewportRectSet(static_cast<i32>(mu32_OffsetX) + v.i32_X, static_cast<i32>(mu32_OffsetY) + v.i32_Y, v.i32_Width,
                     v.i32_Height);
}

void K3D::ComputeProjectionMatrix(MTH_tt_Matrix44* proj, MTH_tt_Matrix44* projWithoutScissor, u32 kind) {
  K3D_Trace("projection(%u)", kind);
  ComputeProjectionMatrixInternal(proj, projWithoutScissor, kind);
}

// Builds the projection for the viewport alone, then scales and shifts it so that it lands on the
// viewport's part of the whole render target. Any kind other than 2D leaves the choice between
// perspective and orthographic to the camera.
void K3D::ComputeProjectionMatrixInternal(MTH_tt_Matrix44* proj, MTH_tt_Matrix44* projWithoutScissor, u32 kind) {
  const f32 vpW = static_cast<f32>(mt_Viewport.i32_Width);
  const f32 vpH = static_cast<f32>(mt_Viewport.i32_Height);
  const f32 vpX = static_cast<f32>(mt_Viewport.i32_X);
  const f32 vpY = static_cast<f32>(mt_Viewport.i32_Y);
  // A zero render size counts as 1 to keep the divisions below finite.
  const f32 w = static_cast<f32>(mu32_RenderWidth != 0 ? mu32_RenderWidth : 1);
  const f32 h = static_cast<f32>(mu32_RenderHeight != 0 ? mu32_RenderHeight : 1);
  if (kind == K3D_kProjection2D) {
    MTH_Matrix44OrthoOffCenterLH(proj, 0.0f, vpW, vpH, 0.0f, -1.0f, 1.0f);
    // The 2D kind stores its unscaled matrix here and returns without writing projWithoutScissor,
    // so callers cannot rely on that output for this kind.
    mst_CameraProj = *proj;
    proj->m00 *= vpW / w;
    proj->m11 *= vpH / h;
    // The orthographic matrix puts x = 0 at -1; adding 2 * vpX / w moves it to pixel vpX of the
    // target. The y term is subtracted because Y grows downwards.
    proj->m30 += 2.0f * vpX / w;
    proj->m31 -= 2.0f * vpY / h;
    return;
  }
  const K3D_Camera& camera = mo_Camera;
  MTH_tt_Matrix44 m;
  const u32 perspective = camera.b_IsPerspective();
  if (perspective != 0) {
    // Built with an aspect of 1; the ratio is applied below, on the axis that vertical centering
    // selects.
    MTH_Matrix44PerspectiveFovLH(&m, camera.f32_GetFieldOfVision(), 1.0f, camera.f32_GetNearPlane(),
                                 camera.f32_GetFarPlane());
  } else {
    const f32 zoom = camera.f32_GetIsoZoom();
    MTH_Matrix44OrthoOffCenterLH(&m, -zoom, zoom, -zoom, zoom, camera.f32_GetNearPlane(), camera.f32_GetFarPlane());
  }
  // A free ratio (code 0) follows the viewport.
  f32 r = f32_GetScreenRatio();
  if (r == 0.0f) r = vpH != 0.0f ? vpW / vpH : 1.0f;
  if (mb_ScreenRatioCorrection != 0) {
    // With vertical centering the vertical extent stays and the view widens: at 4:3, m00 is
    // multiplied by 0.75. Otherwise the horizontal extent stays and m11 grows by 4/3.
    if (mb_VerticalCentering != 0)
      m.m00 /= r;
    else
      m.m11 *= r;
  } else if (vpW != 0.0f && vpH != 0.0f) {
    if (mb_VerticalCentering != 0)
      m.m00 *= vpH / vpW;
    else
      m.m11 *= vpW / vpH;
  }
  *projWithoutScissor = m;
  m.m00 *= vpW / w;
  m.m11 *= vpH / h;
  // With row vectors, a perspective shift must scale with depth to survive the division by w, so
  // it goes into the z row; an orthographic one goes into the translation row.
  f32& cx = perspective != 0 ? m.m20 : m.m30;
  f32& cy = perspective != 0 ? m.m21 : m.m31;
  // Moves the image's centre to the viewport's centre. For a 512-pixel viewport at x = 512 in a
  // 1024-pixel target: (512 - 768) * 2 / 1024 = -0.5, so cx gains 0.5, the middle of the right
  // half.
  cx -= (w / 2.0f - (vpW / 2.0f + vpX)) * 2.0f / w;
  cy += (h / 2.0f - (vpH / 2.0f + vpY)) * 2.0f / h;
  *proj = m;
}

// ---- Viewpoints ----

void K3D::VP_SetViewPoints(K3D_tt_ViewPoint* viewpoint) {
  K3D_Trace("viewpoint(%u)", viewpoint != nullptr ? viewpoint->u32_Kind : 0u);
  if (viewpoint == nullptr) {
    // Only the pointer is dropped; the copy keeps its values, and VP_u32_GetParam goes on reading
    // them.
    mpt_ViewPoint = nullptr;
    return;
  }
  mt_ViewPoint = *viewpoint;
  mpt_ViewPoint = &mt_ViewPoint;
}

void K3D::VP_SetParam(u32 type, u32 slot, u32 value) {
  K3D_Trace("vpParam(%u,%u,%u)", type, slot, value);
  if (type == K3D_kVPParamKind) {
    mt_ViewPoint.u32_Kind = value;
    return;
  }
  // Slots count from 1, so slot 0 has to be refused before the subtraction wraps it round.
  if ((type != K3D_kVPParamCubeFace && type != K3D_kVPParamSecond) || slot < 1 || slot > K3D_kVPParamSlots) return;
  (type == K3D_kVPParamCubeFace ? mt_ViewPoint.au32_Params1 : mt_ViewPoint.au32_Params2)[slot - 1] = value;
}

u32 K3D::VP_u32_GetParam(u32 type, u32 slot) const {
  if (type == K3D_kVPParamKind) return mt_ViewPoint.u32_Kind;
  if ((type != K3D_kVPParamCubeFace && type != K3D_kVPParamSecond) || slot < 1 || slot > K3D_kVPParamSlots)
    return 0xFFFFFFFFu;
  return (type == K3D_kVPParamCubeFace ? mt_ViewPoint.au32_Params1 : mt_ViewPoint.au32_Params2)[slot - 1];
}

void K3D::BVO_SetBgVideO(K3D_texpro_video* video) {
  mpo_BgVideo = video;
  K3D_gpo_BgVideo = video;
}

void K3D::SetEngineViewNum(u32 number) {
  K3D_Trace("view(%u)", number);
  mu32_EngineViewNum = number;
}

// ---- Requests ----

void K3D::Snapshot_Request(i32 x, i32 y, i32 width, i32 height, K3D_tt_ViewPoint* viewpoint,
                           K3D_tt_SnapshotRequest::Callback callback) {
  mt_Snapshot.i32_X = x;
  mt_Snapshot.i32_Y = y;
  mt_Snapshot.i32_Width = width;
  mt_Snapshot.i32_Height = height;
  mt_Snapshot.u32_Size = 0;
  // Kept as a pointer, not copied: the record must stay alive until the request is served.
  mt_Snapshot.pt_ViewPoint = viewpoint;
  mt_Snapshot.pfn_Callback = callback;
}

// ---- Template kinds ----

void K3D::RegisterTemplateKind(K3D_template_kind* kind) {
  if (kind == nullptr) return;
  // The display takes ownership, so a kind must come from new and be registered once. Kinds
  // registered during an asynchronous load wait in the static list and are not linked until
  // RegisterAsyncTemplateKind moves them over.
  if (mb_AsyncLoading != 0)
    mo_AsyncTemplateKinds.emplace_back(kind);
  else
    mo_TemplateKinds.emplace_back(kind);
}

void K3D::RegisterAsyncTemplateKind() {
  K3D* display = K3D_gpo_Display;
  if (display != nullptr)
    for (std::unique_ptr<K3D_template_kind>& kind : mo_AsyncTemplateKinds)
      display->mo_TemplateKinds.push_back(std::move(kind));
  // Without a display nothing was moved out, so this deletes the waiting kinds; otherwise it only
  // drops emptied pointers.
  mo_AsyncTemplateKinds.clear();
}

void K3D::LinkAllTemplateKind() {
  // A kind whose Link leaves the handle at 255 is tried again on the next call.
  for (const std::unique_ptr<K3D_template_kind>& kind : mo_TemplateKinds)
    if (kind->mu8_EffectHandle == 255) kind->Link();
}

void K3D::ReleaseAllTemplateKind() { mo_TemplateKinds.clear(); }

K3D_material_atomic* K3D::po_GetDefaultSubMaterial(K3D_VisualInstance*) {
  if (mpo_DefaultSubMaterial == nullptr) {
    auto sub = std::make_unique<K3D_material_atomic>();
    sub->mu16_Flags = 0;
    sub->mu32_Value = 0xFFFFFFFFu;
    sub->mu32_RenderMaskSeed = 0;
    sub->mo_Templates.emplace_back(K3D_material::spo_AllocTemplate(K3D_material_WiiSimpleTex::kClassName));
    // Computed last, once the flags, value, seed and template are in place.
    sub->u32_ComputeRenderMask();
    mpo_DefaultSubMaterial = std::move(sub);
    // Links now, so the new template need not wait for the next Render_BeginScene.
    LinkAllTemplateKind();
  }
  // The display keeps ownership; the pointer is valid until the display is destroyed.
  return mpo_DefaultSubMaterial.get();
}
