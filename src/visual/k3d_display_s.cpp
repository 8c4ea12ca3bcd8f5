// The display of this platform: the graphics driver on the main window, the
// main render target, the frame on the device, clears, presentation and the
// read-backs of snapshots and colour picks.

#include <cstdio>
#include <cstring>

#include "base/files/std_file.h"
#include "base/text/std_print.h"
#include "driver/grd_driver.h"
#include "driver/grd_format.h"
#include "driver/grd_shader_database.h"
#include "driver/grd_texture.h"
#include "math/math_matrix44.h"
#include "platform/sys/paths.h"
#include "platform/window/window.h"
#include "visual/geometry/k3d_sorted_index_buffer_set.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_render_target.h"
#include "visual/k3d_trace.h"
#include "visual/k3d_visual_instance.h"
#include "visual/materials/k3d_texpro_bink.h"

namespace {

constexpr u32 kTextureStages = 16;
constexpr u32 kVertexTextureStages = 4;
constexpr u32 kDeviceClearColor = 0xF;
// This mask already contains the 0x20 stencil bit, so asking Clear for depth also sends the
// stencil bit. Asking for depth and stencil together gives the same 0x30.
constexpr u32 kDeviceClearDepthStencil = 0x30;
constexpr u32 kDeviceClearStencil = 0x20;

// Engine colour order (0xAABBGGRR) to the device's (0xAARRGGBB), and back.
u32 u32_SwapRedBlue(u32 colour) {
  // Green and alpha stay in place under the mask while the two outer bytes trade places, so the
  // function is its own inverse: 0xFF112233 becomes 0xFF332211, and a second call restores it.
  return (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
}

GRD_Driver* po_Driver() { return GRD_gpo_Driver; }

}  // namespace

K3D_S::K3D_S() {
  K3D_gpo_Display = this;
  // The textures reach the display through K3D_TextureDisplay: whichever
  // display K3D_gpo_Display names when they ask.
  K3D_gpfn_TextureDisplay = []() -> K3D_TextureDisplay* { return K3D_gpo_Display; };
  // The effects reach it through K3D_HLSLDisplay, the same way.
  K3D_gpfn_HLSLDisplay = []() -> K3D_HLSLDisplay* { return K3D_gpo_Display; };
  // Sorted index-buffer sets sort through the display's current draw.
  K3D_gpfn_SortIndexBufferSet = &K3D_SortIndexBufferSetForTheDraw;
}

// Targets are given up before the driver goes, because they hold device textures. mb_DriverMade is
// set in b_Create once a device exists, so a display that never got that far leaves the driver
// alone.
K3D_S::~K3D_S() {
  K3D_texpro_bink::StopSystem();  // the video decode threads stop and join
  ReleaseMainTarget();
  ReleaseViewpointDepth();
  if (mb_DriverMade != 0) {
    GRD_DestroyDriver();
    mb_DriverMade = 0;
  }
}

K3D_S* K3D_S::Me() { return K3D_gpo_Display; }

void K3D_S::SetShaderPath(const char* folder) {
  STD_snprintf(maz_ShaderPath, static_cast<i32>(sizeof maz_ShaderPath), "%s/shaders", folder != nullptr ? folder : "");
}

// The two paths are just stored here. b_Create reads them when it builds the driver, so they must
// be set before it; a null or empty path selects the default folder there.
void K3D_S::SetDriverFolders(const char* shaderFolder, const char* cacheFolder) {
  STD_snprintf(maz_DriverShaders, static_cast<i32>(sizeof maz_DriverShaders), "%s", shaderFolder != nullptr ? shaderFolder : "");
  STD_snprintf(maz_DriverCache, static_cast<i32>(sizeof maz_DriverCache), "%s", cacheFolder != nullptr ? cacheFolder : "");
}


// ---- Creation and destruction ----

u32 K3D_S::b_Create(u32 windowHandle, u32 flags) {
  if (K3D::b_Create(windowHandle, flags) == 0) return 0;
  mu32_Window = windowHandle;

  GRD_tt_DeviceSettings settings;
  // The device buffers are sized for the largest adapter resolution and not for the window, so the
  // window can grow up to that size before b_PrepareFrame finds the depth buffer too small.
  GRD_GetMaxAdapterResolution(&settings.u32_Width, &settings.u32_Height);
  settings.u32_ColorFormat = GRD_kFormat_X8R8G8B8;
  settings.u32_DepthFormat = GRD_kFormat_D24S8;
  settings.u32_Interval = 0;
  settings.u32_Refresh = 0;
  settings.u32_Flags = GRD_kSettings_Windowed | GRD_kSettings_AutoDepthStencil;
  settings.u32_Window = windowHandle;

  char shaders[K3D_kShaderPathSize];
  char cache[K3D_kShaderPathSize];
  if (maz_DriverShaders[0] != '\0') {
    STD_snprintf(shaders, static_cast<i32>(sizeof shaders), "%s", maz_DriverShaders);
  } else {
    STD_snprintf(shaders, static_cast<i32>(sizeof shaders), "%s/Shaders", STD_IOGetExecPath());
  }
  if (maz_DriverCache[0] != '\0') {
    STD_snprintf(cache, static_cast<i32>(sizeof cache), "%s", maz_DriverCache);
  } else {
    char user[K3D_kShaderPathSize] = {};
    // Without a cache folder from the system the path falls back to the working directory, which
    // gives "./zem/Cache".
    if (!sys::b_GetCacheFolder(user, sizeof user)) STD_snprintf(user, static_cast<i32>(sizeof user), "%s", ".");
    STD_snprintf(cache, static_cast<i32>(sizeof cache), "%s/zem/Cache", user);
  }

  const u32 complete = GRD_b_CreateDriver(&settings, shaders, cache, nullptr, 0, 0, 0, 0);
  GRD_Driver* driver = po_Driver();
  // The existence of a device decides here, not the result of the driver creation. With a device
  // but a zero result, creation goes on after a message.
  if (driver == nullptr || GRD_po_GetDevice() == nullptr) {
    std::fprintf(stderr, "display: the graphics driver has no device\n");
    return 0;
  }
  mb_DriverMade = 1;
  if (complete == 0) std::fprintf(stderr, "display: the graphics driver started incompletely\n");
  // The callbacks get this pointer back as their first argument and cast it to K3D_S, so the
  // object must stay at its address for as long as the driver may call them.
  driver->RegisterDeviceLostCallback(OnDeviceLost, OnDeviceReset, this, nullptr);

  const GRD_FX_HANDLE global(static_cast<u32>(GRD_MACRO_HANDLE::kGlobal));
  // Turns a macro name into its bit in the global macro mask. SetGeometricStreams later sets and
  // clears the instancing, RLI, colour and normal bits found here.
  const auto macro = [&](const char* name) { return GRD_MACRO_HANDLE(global, name).u32_GetBitMask(); };
  mu32_MacroInstancing = macro("USE_INSTANCING");
  mu32_MacroRLI1 = macro("USE_RLI1");
  mu32_MacroRLI2 = macro("USE_RLI2");
  mu32_MacroInstColor = macro("USE_INSTCOLOR");
  mu32_MacroNormal = macro("USE_NORMAL");
  mau32_MacroGeom[0] = macro("USE_GEOM0");
  mau32_MacroGeom[1] = macro("USE_GEOM1");
  mau32_MacroGeom[2] = macro("USE_GEOM2");
  mu32_MacroGeomAll = mau32_MacroGeom[0] | mau32_MacroGeom[1] | mau32_MacroGeom[2];

  driver->SetDefaultStates();
  driver->SetRenderContext(nullptr, 0);
  if (Renderer_b_Create() == 0) return 0;
  if (b_CreateServices() == 0) {
    std::fprintf(stderr, "display: the device services could not be made\n");
    return 0;
  }
  K3D_po_Get2DRenderer(this)->Init();
  // A missing effect pool is reported but does not stop creation, unlike the device services
  // before it and the instancing lists after it.
  if (b_CreateEffects() == 0) std::fprintf(stderr, "display: the effect pool could not be made\n");
  mpo_InstancingManager = std::make_unique<K3D_InstancingManager>();
  if (mpo_InstancingManager->b_CreateMeshListReserve() == 0) {
    std::fprintf(stderr, "display: the instancing lists could not be made\n");
    return 0;
  }
  Clear(K3D_kClearColor, 0);
  // These are starting values. When b_PrepareFrame sees a client size that differs from the
  // remembered one, it calls ComputeRenderSize and drops the main target.
  mu32_RenderWidth = settings.u32_Width;
  mu32_RenderHeight = settings.u32_Height;
  mu32_OffsetX = mu32_OffsetY = 0;
  return 1;
}

// Tears down in an order set by ownership: both targets go back while mpo_RenderTargets exists,
// because DestroyServices deletes that manager. The base class comes last, as it came first in
// b_Create. The driver itself stays until the destructor.
void K3D_S::Destroy() {
  // The twins give back their streams while the buffer managers live.
  K3D_SymmetryData::ClearSymmetryInstances();
  ReleaseMainTarget();
  ReleaseViewpointDepth();
  Renderer_Destroy();
  // Its mesh lists give their vertex formats back to the services.
  mpo_InstancingManager.reset();
  K3D_po_Get2DRenderer(this)->Release();
  DestroyEffects();
  mpo_SpriteIndexSet.reset();
  DestroyServices();
  if (GRD_Driver* driver = po_Driver()) driver->ResetStateShadow();
  K3D::Destroy();
}

// The depth buffer pointer is borrowed from the driver's default context and must not be used once
// the device is lost, so it is dropped here and fetched again in OnDeviceReset.
void K3D_S::OnDeviceLost(void* display, void*) {
  static_cast<K3D_S*>(display)->mo_BackBufferTexture.mpo_DeviceTexture = nullptr;
  static_cast<K3D_S*>(display)->mo_HLSLList.OnLostDevice();
}

void K3D_S::OnDeviceReset(void* display, void*) {
  K3D_S* self = static_cast<K3D_S*>(display);
  self->mo_HLSLList.OnResetDevice();
  if (GRD_Driver* driver = po_Driver())
    self->mo_BackBufferTexture.mpo_DeviceTexture = driver->o_GetDefaultRenderContext().po_GetDepthBuffer();
}

// ---- The main render target ----

void K3D_S::RequestMainTarget() {
  // The address of mpo_MainTarget goes along with the request, and the same address is handed back
  // in ReleaseMainTarget, so the target should be obtained and given up through this member.
  if (mpo_RenderTargets == nullptr) return;
  mpo_MainTarget =
      mpo_RenderTargets->po_GetRenderTarget(K3D_kRT_Main, 0, mu32_RenderWidth, mu32_RenderHeight, 0, 0x10800, &mpo_MainTarget);
}

void K3D_S::ReleaseMainTarget() {
  // A main target of another size is not asked again: it goes for good.
  if (mpo_RenderTargets != nullptr) mpo_RenderTargets->DestroyRenderTarget(&mpo_MainTarget);
  mpo_MainTarget = nullptr;
}

K3D_texture* K3D_S::po_ViewpointDepth(K3D_texture* colour) {
  // One viewpoint depth buffer is held at a time: a new request gives up the former one, and
  // AfterFrame gives up the last. Callers must not keep the returned pointer beyond that. The
  // buffer takes the size of the colour target it is paired with.
  ReleaseViewpointDepth();
  if (colour == nullptr || po_Driver() == nullptr || mpo_RenderTargets == nullptr) return nullptr;
  mpo_ViewpointDepth = mpo_RenderTargets->po_GetRenderTarget(K3D_kRT_ViewpointZ, 0, colour->mu16_Width, colour->mu16_Height,
                                                             GRD_kFormat_D24S8, 0x800, &mpo_ViewpointDepth);
  return mpo_ViewpointDepth;
}

void K3D_S::ReleaseViewpointDepth() {
  if (mpo_ViewpointDepth == nullptr) return;
  if (mpo_RenderTargets != nullptr) mpo_RenderTargets->ReleaseRenderTarget(&mpo_ViewpointDepth);
  mpo_ViewpointDepth = nullptr;
}

// ---- The frame ----

u32 K3D_S::b_PrepareFrame(u32 windowIndex) {
  // A result of 0 means there is nothing to draw into: the device check failed, the window index
  // is not 0, there is no window, or the client area is empty, as with a minimised window.
  K3D_Trace("beginFrame(%u)", windowIndex);
  GRD_Driver* driver = po_Driver();
  if (driver != nullptr && driver->b_CheckDevice(0) == 0) return 0;
  wnd::Window* window = windowIndex == 0 ? po_GetWindow() : nullptr;
  if (window == nullptr) return 0;
  i32 width = 0;
  i32 height = 0;
  window->GetClientSize(&width, &height);
  if (width <= 0 || height <= 0) return 0;
  const u32 w = static_cast<u32>(width);
  const u32 h = static_cast<u32>(height);
  // The order matters on a size change: the render size is computed first and the old main target
  // released after it, so that the request further down makes a target of the new size.
  if (w != mu32_LastWindowWidth || h != mu32_LastWindowHeight) {
    mu32_LastWindowWidth = w;
    mu32_LastWindowHeight = h;
    ComputeRenderSize(w, h);
    ReleaseMainTarget();
    if (driver != nullptr) {
      driver->SetPresentSize(w, h);
      const GRD_BaseTexture* depth = driver->o_GetDefaultRenderContext().po_GetDepthBuffer();
      // The default depth buffer is only renewed when it is too small in one direction. With a
      // 1920 x 1080 buffer, a 1600 x 1200 window leads to b_CheckDevice(1) because 1080 is less
      // than 1200, while a 1280 x 720 window keeps the buffer.
      if (depth != nullptr && (depth->ux_GetWidth() < w || depth->ux_GetHeight() < h) && driver->b_CheckDevice(1) == 0)
        return 0;
    }
  }
  if (mu32_RenderMode != K3D_kRenderModeViewpoint && driver != nullptr) {
    if (mpo_MainTarget == nullptr) RequestMainTarget();
    mo_BackBufferTexture.mpo_DeviceTexture = driver->o_GetDefaultRenderContext().po_GetDepthBuffer();
    mo_BackBufferTexture.mu16_Width = static_cast<u16>(mu32_RenderWidth);
    mo_BackBufferTexture.mu16_Height = static_cast<u16>(mu32_RenderHeight);
  }
  return 1;
}

void K3D_S::Render_BeginScene() {
  K3D::Render_BeginScene();
  GRD_Driver* driver = po_Driver();
  if (driver == nullptr) return;
  driver->BeginScene();
  const GRD_FX_HANDLE utils("Utils.fx");
  mu8_UtilsEffect = utils.mu8_Index;
  // The value 255 marks a technique not found yet, so the lookup by name stops once it has
  // succeeded. The effect index is read anew in each scene.
  if (utils.b_IsValid() && mu8_CopyTechnique == 255) mu8_CopyTechnique = GRD_TECH_HANDLE(utils, "tech_Copy").mu8_Index;
}

void K3D_S::Render_EndScene() {
  K3D::Render_EndScene();
  // Per-instance streams of this frame are stale from now on.
  if (mpo_VertexBuffers != nullptr) mpo_VertexBuffers->NextCPUFrame();
  GRD_Driver* driver = po_Driver();
  if (driver == nullptr) return;
  const GRD_tt_Viewport render(mu32_OffsetX, mu32_OffsetY, mu32_RenderWidth, mu32_RenderHeight, 0.0f, 1.0f);
  if (mpo_MainTarget != nullptr) {
    // The main target is copied into the render rectangle of the window;
    // the bars around it are black.
    driver->SetBackBufferNoDepth();
    // The viewport is widened to the whole window for this clear so that the bars lie inside it,
    // then narrowed to the render rectangle. A 1280 x 720 image placed at offset (0, 152) in a
    // 1280 x 1024 window leaves 152 black rows above and below.
    if (mu32_OffsetX != 0 || mu32_OffsetY != 0) {
      driver->SetViewport(GRD_tt_Viewport(0, 0, mu32_LastWindowWidth, mu32_LastWindowHeight, 0.0f, 1.0f));
      driver->Clear(kDeviceClearColor, GRD_tt_ClearColor(0xFF000000u), 1.0f, 0);
    }
    driver->SetViewport(render);
    driver->SetTechnique(GRD_FX_HANDLE(mu8_UtilsEffect), GRD_TECH_HANDLE(mu8_CopyTechnique), 0, 0);
    SetTexture(0, mpo_MainTarget, 0);
    ResetQuadStates(0, 0, 0);
    // The render size is passed explicitly because the half-pixel shift must match the rectangle
    // being filled. DrawScreenQuad would take the size of the last applied target instead.
    DrawQuadOver(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f, mu32_RenderWidth, mu32_RenderHeight);
    // Unbinds the main target so that it is not still a texture input when the next frame draws
    // into it.
    driver->SetTexture(0, nullptr);
  }
  driver->SetViewport(render);
  driver->EndScene();
}

void K3D_S::Render_Flip() {
  K3D_Trace("present");
  GRD_Driver* driver = po_Driver();
  if (driver == nullptr) return;
  driver->Flip();
  // The read-backs can follow the flip because they read the main target or a viewpoint's target,
  // not the buffer that was presented.
  ServeSnapshot();
  ServeColorPick();
}

void K3D_S::Clear(u32 flags, u32 colour) {
  GRD_Driver* driver = po_Driver();
  if (driver == nullptr) return;
  u32 device = 0;
  if ((flags & K3D_kClearColor) != 0) device |= kDeviceClearColor;
  if ((flags & K3D_kClearDepth) != 0) device |= kDeviceClearDepthStencil;
  if ((flags & K3D_kClearStencil) != 0) device |= kDeviceClearStencil;
  // Flags that name none of the three buffers end here without a device call. Otherwise depth is
  // cleared to 1.0 and stencil to 0, whatever the caller's colour.
  if (device == 0) return;
  driver->Clear(device, GRD_tt_ClearColor(u32_SwapRedBlue(colour)), 1.0f, 0);
}

void K3D_S::BeforeFrame() {
  K3D::BeforeFrame();
  if (GRD_Driver* driver = po_Driver()) {
    // Bindings left from the last frame are removed first, so that a texture about to become a
    // render target is not still bound for sampling.
    for (u32 i = 0; i < kTextureStages; ++i) driver->SetTexture(i, nullptr);
    for (u32 i = 0; i < kVertexTextureStages; ++i) driver->SetVertexTexture(i, nullptr);
  }
  ++mu32_EffectFrameCounter;
  mb_EffectBackBufferCopy = 0;
}

void K3D_S::AfterFrame() {
  mb_EffectBackBufferCopy = 0;
  // The global cross-fade finishes its rendering before the base class closes the frame, and the
  // viewpoint depth is given up after both.
  if (mu32_RenderMode == K3D_kRenderModeViewport && VP_b_IsGlobalCrossFadeSet() != 0) VP_GlobalCrossFadeEndRender();
  K3D::AfterFrame();
  ReleaseViewpointDepth();
}

// ---- Contexts and matrices on the device ----

void K3D_S::ApplyDriverContext(const GRD_RenderContext* context, u32 options) {
  if (GRD_Driver* driver = po_Driver()) driver->SetRenderContext(context, options);
}

void K3D_S::SetClipPlane(u32 index, MTH_tt_Vector4* plane) {
  if (GRD_Driver* driver = po_Driver()) driver->SetClipPlane(index, *plane);
}

void K3D_S::SetClipPlaneState(u32 mask) {
  if (GRD_Driver* driver = po_Driver()) driver->SetClipPlaneEnable(mask);
}

void K3D_S::UpdateViewProjMatrixInternal() {
  MTH_Matrix44RealMul(&mst_ViewProj, &mst_View, &mst_Proj);
  // The inverse of a product is the product of the inverses in reverse order, so no matrix is
  // inverted here. mst_InvProj and mst_ViewInv must already match the current projection and view,
  // or the result will be stale.
  MTH_Matrix44RealMul(&mst_InvViewProj, &mst_InvProj, &mst_ViewInv);
  MTH_Matrix44Transpose(&mst_InvViewProjT, &mst_InvViewProj);
}

void K3D_S::UploadWorldConstants() {
  GRD_Driver* driver = po_Driver();
  if (driver == nullptr) return;
  MTH_tt_Matrix44 t;
  // The matrices are transposed for the shader's register layout, and each fills four consecutive
  // constant registers.
  MTH_Matrix44Transpose(&t, &mst_WorldView);
  driver->SetVertexShaderConstantF(K3D_kVSWorldView, &t.m00, 4);
  MTH_Matrix44Transpose(&t, &mst_WorldViewProj);
  driver->SetVertexShaderConstantF(K3D_kVSWorldViewProj, &t.m00, 4);
  MTH_Matrix44Transpose(&t, &mst_World);
  driver->SetVertexShaderConstantF(K3D_kVSWorld, &t.m00, 4);
}

// ---- Read-backs ----

std::vector<u8> K3D_S::ReadBack(GRD_BaseTexture* source, u32 x, u32 y, u32 width, u32 height) {
  // An empty vector is the sign of failure on every path. On success the rows are packed without
  // padding, four bytes a pixel. The rectangle is not checked against the source, so callers must
  // keep it inside.
  std::vector<u8> pixels;
  GRD_Driver* driver = po_Driver();
  if (driver == nullptr || source == nullptr || width == 0 || height == 0) return pixels;
  // The system-memory copy has the full size of the source, because the whole surface is
  // transferred. The requested rectangle is applied afterwards, when the copy is locked.
  GRD_BaseTexture* copy = GRD_po_CreateTexture(source->ux_GetWidth(), source->ux_GetHeight(), GRD_kFormat_A8R8G8B8, 1,
                                               GRD_kTexture_SystemMem);
  if (copy == nullptr) return pixels;
  if (driver->b_GetRenderTargetData(source, copy, 0) != 0) {
    GRD_tt_Rect rect;
    rect.u16_X = static_cast<u16>(x);
    rect.u16_Y = static_cast<u16>(y);
    rect.u16_W = static_cast<u16>(width);
    rect.u16_H = static_cast<u16>(height);
    GRD_tt_TextureLockInfo lock(GRD_kTextureLock_ReadOnly, 0, 0);
    lock.pt_Rect = &rect;
    if (copy->b_Lock(&lock) != 0 && lock.p_Data != nullptr) {
      pixels.resize(static_cast<size_t>(width) * height * 4);
      // Rows are copied one by one because the locked surface advances by its pitch, which may
      // exceed the packed row: a width of 100 takes 400 bytes in the vector even if the pitch is
      // larger.
      for (u32 row = 0; row < height; ++row)
        std::memcpy(pixels.data() + static_cast<size_t>(row) * width * 4,
                    static_cast<const u8*>(lock.p_Data) + static_cast<size_t>(row) * lock.u32_Pitch, width * 4);
      copy->Unlock(lock);
    }
  }
  copy->Release();
  return pixels;
}

void K3D_S::ServeSnapshot() {
  K3D_tt_SnapshotRequest& r = mt_Snapshot;
  if (r.pfn_Callback == nullptr) return;
  GRD_BaseTexture* source = nullptr;
  u32 sx = 0, sy = 0, sw = 0, sh = 0;
  // A viewpoint with a target is read whole; otherwise the source is the viewport's part of the
  // main target. With neither, the source stays null, ReadBack returns nothing and the callback
  // receives null.
  if (r.pt_ViewPoint != nullptr && r.pt_ViewPoint->po_Target != nullptr) {
    source = r.pt_ViewPoint->po_Target->mpo_DeviceTexture;
    sw = r.pt_ViewPoint->po_Target->mu16_Width;
    sh = r.pt_ViewPoint->po_Target->mu16_Height;
  } else if (mpo_MainTarget != nullptr) {
    source = mpo_MainTarget->mpo_DeviceTexture;
    // Negative values become 0 before the cast, which would otherwise turn them into huge unsigned
    // numbers.
    const auto clampTo = [](i32 v, u32 limit) { return v < 0 ? 0u : static_cast<u32>(v) > limit ? limit : static_cast<u32>(v); };
    sx = clampTo(mt_Viewport.i32_X, mu32_RenderWidth);
    sy = clampTo(mt_Viewport.i32_Y, mu32_RenderHeight);
    // The width is limited to what remains right of sx: in a render width of 1280, a viewport at
    // 1000 with width 640 is cut to 280.
    sw = clampTo(mt_Viewport.i32_Width, mu32_RenderWidth - sx);
    sh = clampTo(mt_Viewport.i32_Height, mu32_RenderHeight - sy);
  }
  u32 width = r.i32_Width < 0 || static_cast<u32>(r.i32_Width) > sw ? sw : static_cast<u32>(r.i32_Width);
  u32 height = r.i32_Height < 0 || static_cast<u32>(r.i32_Height) > sh ? sh : static_cast<u32>(r.i32_Height);
  // The default position centres the snapshot in the source: a width of 640 in a source of 1280
  // starting at 0 gives x = 320.
  u32 x = sx + sw / 2 - width / 2;
  u32 y = sy + sh / 2 - height / 2;
  if (r.i32_X != -1 && r.i32_X >= 0 && static_cast<u32>(r.i32_X) > x) x = static_cast<u32>(r.i32_X);
  if (r.i32_Y != -1 && r.i32_Y >= 0 && static_cast<u32>(r.i32_Y) > y) y = static_cast<u32>(r.i32_Y);
  // Clips the rectangle at the far edge: a start of 800 with width 640 in a source of 1280 leaves
  // 480. A start at or past the edge gives 0, for which ReadBack returns nothing.
  width = x >= sx + sw ? 0 : x + width > sx + sw ? sx + sw - x : width;
  height = y >= sy + sh ? 0 : y + height > sy + sh ? sy + sh - y : height;
  std::vector<u8> pixels = ReadBack(source, x, y, width, height);
  r.u32_Size = static_cast<u32>(pixels.size());
  r.i32_Width = pixels.empty() ? 0 : static_cast<i32>(width);
  r.i32_Height = pixels.empty() ? 0 : static_cast<i32>(height);
  K3D_tt_SnapshotRequest::Callback callback = r.pfn_Callback;
  // The request is cleared before the call, so a callback that places a new request does not have
  // it wiped on return. The pixels belong to the local vector and are valid only during the call.
  r.pfn_Callback = nullptr;
  callback(pixels.empty() ? nullptr : pixels.data());
}

void K3D_S::ServeColorPick() {
  if (mpfn_ColorPick == nullptr) return;
  u32 colour = 0;
  if (mpo_MainTarget != nullptr && mu32_PickX < static_cast<u32>(mt_Viewport.i32_Width) &&
      mu32_PickY < static_cast<u32>(mt_Viewport.i32_Height)) {
    const std::vector<u8> pixel = ReadBack(mpo_MainTarget->mpo_DeviceTexture, mu32_PickX, mu32_PickY, 1, 1);
    if (pixel.size() == 4) {
      u32 device = 0;
      std::memcpy(&device, pixel.data(), 4);
      // Alpha is forced to 0xFF, so a pixel that was read differs from the 0 that reports a failed
      // pick, even when it is black.
      colour = u32_SwapRedBlue(device) | 0xFF000000u;
    }
  }
  ColorPick_Serve(colour);
}
