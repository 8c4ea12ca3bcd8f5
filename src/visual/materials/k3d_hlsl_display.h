// What the effects (K3D_HLSL, K3D_HLSL_Instance) ask of the display, which
// stands above them: the engine shaders their files load from, the display's
// list of loaded effects and shared-parameter registry, and the effect pool
// their effects are made in. The PC display (K3D_S) derives from this class
// and installs K3D_gpfn_HLSLDisplay when it is made; K3D_po_HLSLDisplay() is
// then the display K3D_gpo_Display names at the call (null without one, as
// before any display is made). The texture list the effect instances hold
// their textures on is K3D_TextureDisplay's.
#pragma once

class K3DS_engineshader;
class K3D_HLSLlist;
struct K3D_HLSL_SharedRegistry;

namespace gfx::x {
class EffectPool;
}

class K3D_HLSLDisplay {
 public:
  virtual ~K3D_HLSLDisplay() = default;

  virtual K3DS_engineshader& o_GetEngineShader() = 0;
  virtual K3D_HLSLlist& o_GetHLSLList() = 0;
  virtual K3D_HLSL_SharedRegistry& o_GetHLSLShared() = 0;
  // Null until the device made it.
  virtual gfx::x::EffectPool* po_GetEffectPool() = 0;
};

// Installed by the display library: the current display, or null.
extern K3D_HLSLDisplay* (*K3D_gpfn_HLSLDisplay)();

inline K3D_HLSLDisplay* K3D_po_HLSLDisplay() {
  return K3D_gpfn_HLSLDisplay != nullptr ? K3D_gpfn_HLSLDisplay() : nullptr;
}
