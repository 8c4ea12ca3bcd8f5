// Render passes. A pass draws one render list in one way: it chooses the
// instances it takes by their internal draw mask, the elements it draws by
// their sub-material's render mask, binds its effect and brackets every
// instance and element with its own setup. The display owns one object of
// each pass kind (K3D::Renderer_b_Create) and keeps a pointer to the pass
// drawing now; the visuals' draw code calls back into that pass for every
// instance and element.
#pragma once

#include "driver/grd_shader_database.h"
#include "platform/sys/types.h"

class K3D_GraphicInstance;
class K3D_RenderList;
class K3D_material_atomic;
class K3D_material_template;

// Element masks of the passes (render-mask bits of the sub-materials).
inline constexpr u32 K3D_kPassBasicElements = 0x2040;
inline constexpr u32 K3D_kPassTransparencyElements = 0x8;
// Internal draw-mask bits no pass built here draws.
inline constexpr u32 K3D_kPassExcluded = 0x64801002;
// Option word of the basic, transparency and glow passes: both per-vertex
// colour sets may light (the display copies it into its vertex-colour
// options when geometry is bound).
inline constexpr u32 K3D_kPassColorSetOptions = 0x18;
// Display draw-infos bits the passes read and write.
inline constexpr u32 K3D_kInfosTransparentPhase = 0x40;
inline constexpr u32 K3D_kInfosCoarseLevels = 0x100000;
inline constexpr u32 K3D_kInfosReflection = 0x200000;

class K3D_renderer {
 public:
  // Pass kind: -1 for most passes (the shadow passes use 1 and 35).
  explicit K3D_renderer(i32 kind = -1);
  virtual ~K3D_renderer() = default;
  K3D_renderer(const K3D_renderer&) = delete;
  K3D_renderer& operator=(const K3D_renderer&) = delete;

  // ---- Virtual operations, in slot order.

  // Accepted when every required bit, at least one "any" bit and no
  // excluded bit is set in the instance's internal draw mask (an instance
  // that is not a visual instance has mask 0).
  virtual u32 b_AcceptInstance(K3D_GraphicInstance* instance);
  // Readies the pass for a frame; passes that need no readying set nothing.
  virtual u32 Enable() { return 1; }
  // Looks the pass's effect up; 1 when it did the lookup now.
  virtual u32 b_InitEffect() { return 1; }
  virtual void Release() {}
  // Makes this pass current, BeginRender, draws the list, EndRender. The
  // pass stays current.
  virtual void Render(K3D_RenderList* list);
  // Follows the display's draw-infos: reflections exclude 0x8000, coarse
  // levels require 0x80000; excluded bit 0x2 is always cleared.
  virtual void BeginRender();
  virtual void EndRender() {}
  virtual void PrepareInstance() {}
  virtual void BeginInstance() {}
  // Takes the depth bias back to 0.
  virtual void EndInstance();
  // Draws the element with the sub-material's first template unless that
  // template is switched off.
  virtual void DrawElement(u32 element, K3D_material_atomic* atomic);
  virtual void SetupMaterial(K3D_material_atomic* atomic, K3D_material_template* material) {
    (void)atomic;
    (void)material;
  }

  // ---- Fields.
  u32 mu32_Enabled = 0;
  u32 mu32_RequiredDrawBits = 1;
  u32 mu32_AnyDrawBits = 1;
  u32 mu32_ExcludedDrawBits = 0;
  u32 mu32_ElementMask = 0xFFFFFFFF;
  u32 mu32_PassWord1 = 0;
  u32 mu32_PassWord2 = 1;
  GRD_FX_HANDLE mo_Effect{255u};
  u32 mu32_PassWord3 = 0;  // the option word
  GRD_MACRO_HANDLE mo_MacroInstancing;
  GRD_MACRO_HANDLE mo_MacroRLI1;
  GRD_MACRO_HANDLE mo_MacroRLI2;
  GRD_MACRO_HANDLE mo_MacroGeom0;
  GRD_MACRO_HANDLE mo_MacroGeom1;
  i32 mi32_Kind;
  u8 mu8_PassByte = 0;  // the declaration index the pass draws with

 protected:
  // Applies, draws and restores every enabled template of the sub-material
  // whose render mask meets `mask`, in template order.
  void DrawTemplates(u32 element, K3D_material_atomic* atomic, u32 mask);
  // Sends the world constants and the hardware-light constants.
  static void UploadInstanceConstants();
};

// A pass that is ready whenever the display asks for it: enabling it only
// marks it enabled.
class K3D_renderer_AlwaysReady : public K3D_renderer {
 public:
  using K3D_renderer::K3D_renderer;
  u32 Enable() override {
    mu32_Enabled = 1;
    return 1;
  }
};

// Opaque geometry: "core/basic_rendering.fx".
class K3D_renderer_Basic : public K3D_renderer {
 public:
  K3D_renderer_Basic();
  u32 Enable() override { return 1; }
  // 0 once the effect is known; else looks it and its techniques up (255
  // kept when the shader database does not know it: tried again next
  // frame) and returns 1.
  u32 b_InitEffect() override;
  void BeginInstance() override;
  // Every enabled template whose render mask meets 0x2040, drawn once each.
  void DrawElement(u32 element, K3D_material_atomic* atomic) override;

  GRD_TECH_HANDLE mo_TechBasicTex{255u};
  GRD_TECH_HANDLE mo_TechLightMap{255u};
  GRD_TECH_HANDLE mo_TechCopyLightMap{255u};
  u16 mau16_Registers[4] = {};
};

// Blended geometry of the transparent lists and the 2D scene list:
// "core/basic_transparency.fx".
class K3D_renderer_BasicTransparency : public K3D_renderer {
 public:
  K3D_renderer_BasicTransparency();
  u32 Enable() override { return 1; }
  // Once: the effect and its technique; 0 afterwards.
  u32 b_InitEffect() override;
  // A non-empty list is drawn with the display's transparent-phase flag
  // (draw-infos 0x40) set; the flag is cleared afterwards.
  void Render(K3D_RenderList* list) override;
  // The base, then culling by the current winding, depth-stencil preset
  // (1, 0), blend preset 0 and no alpha test.
  void BeginRender() override;
  void BeginInstance() override;
  // Every enabled template whose render mask meets 0x8, drawn once each.
  void DrawElement(u32 element, K3D_material_atomic* atomic) override;

  u32 mu32_Spare = 0;
  GRD_TECH_HANDLE mo_TechTransparency{255u};
  u16 mau16_Registers[9] = {};
  u16 mau16_Unused[8] = {};
  u32 mb_Initialised = 0;
};
