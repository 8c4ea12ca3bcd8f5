// The display: the renderer's front object. Here only what the engine core
// needs of it today: its creation on the main window and its shutdown, the
// per-frame hooks the frame and the render drive call, the settings the
// engine configuration hands it, the engine view being drawn, the bigfile it
// reads from, its pause flag and the list of local render-parameter records.
// The renderer subsystem gives the display everything else; until then the
// frame hooks draw nothing and the display never refuses a frame while its
// window has a client area.
#pragma once

#include "base/containers/too_vector.h"
#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

class BIG;
struct K3D_tt_RenderParams;
namespace wnd {
class Window;
}

// The local render-parameter records registered by render-parameter
// modifiers, in registration order.
class K3D_RenderParamsManager {
 public:
  // The record registered at `index`, or null past the end.
  K3D_tt_RenderParams* pt_GetRenderParams(u32 index) const {
    return index < mo_Records.u32_GetCount() ? mo_Records[index] : nullptr;
  }
  u32 x_Add(K3D_tt_RenderParams* record) { return mo_Records.x_Add(record); }
  u32 u32_GetCount() const { return mo_Records.u32_GetCount(); }

 private:
  TOOvector<K3D_tt_RenderParams*> mo_Records;
};

// K3D::Clear flags: which buffers to clear.
inline constexpr u32 K3D_kClearColor = 0x10;
inline constexpr u32 K3D_kClearDepth = 0x20;
inline constexpr u32 K3D_kClearStencil = 0x40;

inline constexpr u32 K3D_kShaderPathSize = 512;

class K3D {
 public:
  K3D() = default;
  virtual ~K3D() = default;
  K3D(const K3D&) = delete;
  K3D& operator=(const K3D&) = delete;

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
  virtual void Render_BeginScene() {}
  virtual void Render_EndScene() {}
  // Presents the frame and serves pending capture and colour-pick requests.
  virtual void Present() {}
  // Clears the render target: K3D_kClear* flags, a packed colour, and a
  // third argument the frame passes as 1.
  virtual void Clear(u32 flags, u32 colour, u32 third) {
    (void)flags;
    (void)colour;
    (void)third;
  }
  // Reinitialises the display and its procedural textures.
  virtual void Reinit() {}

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

  void SetBigFile(BIG* bigfile) { mpo_BigFile = bigfile; }
  BIG* po_GetBigFile() const { return mpo_BigFile; }
  // Number of the engine view being rendered.
  u32 u32_GetEngineViewNum() const { return mu32_EngineViewNum; }
  void SetEngineViewNum(u32 number) { mu32_EngineViewNum = number; }

  K3D_RenderParamsManager mo_RenderParamsManager;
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
  u32 mu32_ScreenRatio = 0;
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

 private:
  char maz_ShaderPath[K3D_kShaderPathSize] = {};
};

// The one display; null before the engine is created and after it is
// destroyed.
extern K3D_S* K3D_gpo_Display;
