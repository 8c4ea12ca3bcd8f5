// What the textures ask of the display, which stands above them: the device
// side of a texture, the display's texture list, the few display settings the
// texture generators read, and the drawing of a decoded video frame into its
// texture. The display (K3D) derives from this class; the display library
// installs K3D_gpfn_TextureDisplay when a display is made, and
// K3D_po_TextureDisplay() is then the display K3D_gpo_Display names at the
// call (null without one, as before any display is made).
#pragma once

#include "platform/sys/types.h"

class K3D_texture;
class K3D_texturelist;

// Render modes of the display.
inline constexpr u32 K3D_kRenderModeViewport = 0;
inline constexpr u32 K3D_kRenderModeViewpoint = 1;

class K3D_TextureDisplay {
 public:
  virtual ~K3D_TextureDisplay() = default;

  // Set while the engine's load lists abandon a load: the texture list stops
  // loading texture data.
  static volatile u32 mb_AbortLoading;
  // Non-zero: the texture list loads no texture data (K3D::TL_EnableLockLoad).
  static u32 mu32_TextureLoadLock;

  // The device texture of a texture: made from its data, released.
  virtual void TexCreateDevice(K3D_texture* texture) = 0;
  virtual void TexReleaseDevice(K3D_texture* texture) = 0;
  // Takes a texture off the display's texture list and destroys it.
  virtual void TL_DelTex(K3D_texture* texture) = 0;
  // The display's texture list (the effect instances hold their textures on
  // it).
  virtual K3D_texturelist& o_GetTextureList() = 0;

  virtual u32 u32_GetAnisotropyLevel() const = 0;
  virtual u32 u32_GetRenderMode() const = 0;
  virtual u32 u32_GetScreenWidth() const = 0;
  virtual f32 f32_GetScreenRatio() const = 0;

  // A video frame drawn into its texture: b_BeginTextureTarget makes the
  // texture the colour target (its whole size the viewport) and clears it;
  // 0 when no render context is left (nothing to end). The quad states, the
  // textures and the screen quad are the display's own.
  virtual u32 b_BeginTextureTarget(K3D_texture* target) = 0;
  virtual void EndTextureTarget() = 0;
  virtual void ResetQuadStates(u32 blendIndex, u32 depthMode, u32 stencilMode) = 0;
  virtual void SetTexture(u32 stage, K3D_texture* texture, u32 samplerIndex) = 0;
  virtual void DrawScreenQuad(f32 x0, f32 y0, f32 x1, f32 y1, f32 u0, f32 v0, f32 u1, f32 v1, f32 z) = 0;
};

// Installed by the display library: the current display, or null.
extern K3D_TextureDisplay* (*K3D_gpfn_TextureDisplay)();

inline K3D_TextureDisplay* K3D_po_TextureDisplay() {
  return K3D_gpfn_TextureDisplay != nullptr ? K3D_gpfn_TextureDisplay() : nullptr;
}
