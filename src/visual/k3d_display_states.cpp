// Device services of the display that keep small state caches: cull modes,
// fill mode and alpha test (cached in the driver's shadow), viewport and
// scissor, the rectangle quad and the hardware light constants.

#include <bit>

#include "driver/grd_driver.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"

namespace {

// The driver's engine cull codes.
constexpr u32 kCullNone = 0;
constexpr u32 kCullCounterClockwise = 1;
constexpr u32 kCullClockwise = 2;
// Draw-mask bits read here.
constexpr u32 kMaskCull = 0x4;
constexpr u32 kMaskFlipWinding = 0x8;
constexpr u32 kMaskAmbient = 0x80;
// Chooses between the two ambient colours and has an effect only while kMaskAmbient is set as
// well.
constexpr u32 kMaskSecondAmbient = 0x100;
// Sub-material flag: two-sided.
constexpr u32 kSubMaterialTwoSided = 0x80;
// Vertex constants of the hardware lights.
constexpr u32 kLightingModeConstant = 86;
constexpr u32 kAmbientConstant = 87;

// Maps one byte of the colour to 0..1: with shift 8, 0x00008000 gives 128 / 255, about 0.502.
f32 f32_AmbientChannel(u32 colour, u32 shift) { return static_cast<f32>((colour >> shift) & 0xFFu) / 255.0f; }

}  // namespace

void K3D_S::SetCullMode(u32 enabled, u32 mirrored) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr) return;
  if (enabled == 0) {
    driver->SetCullMode(kCullNone);
    return;
  }
  // Mirroring and the display's inversion cancel out: either one alone selects counter-clockwise,
  // both or neither clockwise. Comparing each with 0 first lets any nonzero value count as set.
  const bool flipped = (mirrored != 0) != (mb_InvertBackFaceCulling != 0);
  driver->SetCullMode(flipped ? kCullCounterClockwise : kCullClockwise);
}

void K3D_S::SetCullModeForMaterial(const K3D_material_atomic* material) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr) return;
  // A null material counts as one-sided, so the draw mask alone then decides whether to cull.
  if ((mu32_DrawCurrentMask & kMaskCull) == 0 || (material != nullptr && (material->mu16_Flags & kSubMaterialTwoSided))) {
    driver->SetCullMode(kCullNone);
    return;
  }
  const bool flip = (mu32_DrawCurrentMask & kMaskFlipWinding) != 0;
  // Same rule as in SetCullMode, written as an equality: when the mask's flip and the inversion
  // agree, the result is clockwise.
  driver->SetCullMode(flip == (mb_InvertBackFaceCulling != 0) ? kCullClockwise : kCullCounterClockwise);
}

void K3D_S::SetAlphaFunc(u32 mode, u32 reference) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr) return;
  // Modes 1 to 3 choose only the comparison and make no call to enable the test; any other mode
  // also switches the test off.
  switch (mode) {
    case 1: driver->SetAlphaFunc(reference, gfx::Cmp::Greater); break;
    case 2: driver->SetAlphaFunc(reference, gfx::Cmp::Less); break;
    case 3: driver->SetAlphaFunc(reference, gfx::Cmp::Equal); break;
    default:
      driver->SetAlphaFunc(reference, gfx::Cmp::Always);
      driver->SetAlphaTestEnable(0);
      break;
  }
}

void K3D_S::SetAlphaTestEnable(u32 on) {
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->SetAlphaTestEnable(on);
}

void K3D_S::SetWireframe(u32 on) {
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->SetWireframe(on);
}

void K3D_S::InitAllStatesForRedundancyChecking() {
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->ResetStateShadow();
}

void K3D_S::SetViewport(u32 width, u32 height, u32 x, u32 y, f32 minZ, f32 maxZ) {
  // The driver's viewport takes the position before the size, the reverse of this method's
  // parameters.
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->SetViewport(GRD_tt_Viewport(x, y, width, height, minZ, maxZ));
}

void K3D_S::SetScissor(u32 enable, u32 x, u32 y, u32 width, u32 height) {
  if (GRD_gpo_Driver == nullptr) return;
  GRD_tt_Rect rect;
  // The rectangle holds 16-bit fields, so larger values wrap: 65536 becomes 0.
  rect.u16_X = static_cast<u16>(x);
  rect.u16_Y = static_cast<u16>(y);
  rect.u16_W = static_cast<u16>(width);
  rect.u16_H = static_cast<u16>(height);
  GRD_gpo_Driver->SetScissor(enable, rect);
}

void K3D_S::DrawRectQuad(const MTH_tt_Vector4* rect) {
  if (rect == nullptr) return;
  DrawQuadOver(rect->x, rect->y, rect->z, rect->w, rect->x, rect->y, rect->z, rect->w, 0.5f, mu32_AppliedTargetWidth,
               mu32_AppliedTargetHeight);
}

void K3D_S::SetHardwareLightConstants() {
  GRD_Driver* driver = GRD_gpo_Driver;
  // Runs ahead of the driver test, so it happens even without a driver, and ahead of the reads of
  // the light count and instance words below.
  LIG_ComputeWiiHW();
  if (driver == nullptr) return;
  // The fourth component carries the light count; the colour stays black when the ambient bit is
  // clear.
  f32 ambient[4] = {0.0f, 0.0f, 0.0f, static_cast<f32>(mu32_HWLightCount)};
  if (mu32_DrawCurrentMask & kMaskAmbient) {
    // Engine order 0xAABBGGRR.
    const u32 colour = (mu32_DrawCurrentMask & kMaskSecondAmbient) ? mu32_CurrentColorAmbiant2 : mu32_CurrentColorAmbiant;
    // For 0xFF804020 this yields red 32 / 255, green 64 / 255 and blue 128 / 255; the top byte is
    // not used.
    ambient[0] = f32_AmbientChannel(colour, 0);
    ambient[1] = f32_AmbientChannel(colour, 8);
    ambient[2] = f32_AmbientChannel(colour, 16);
  }
  driver->SetVertexShaderConstantF(kAmbientConstant, ambient, 1);

  // The words store float bit patterns, so 0x3F800000 must read as 1.0; a numeric cast would give
  // 1065353216.
  const f32 a = std::bit_cast<f32>(mau32_InstanceLightWords[0]);
  const f32 b = std::bit_cast<f32>(mau32_InstanceLightWords[1]);
  const f32 c = std::bit_cast<f32>(mau32_InstanceLightWords[2]);
  f32 mode[4] = {a, 0.0f, c, 1.0f};
  // The last component tells the modes apart: mode 3 sends (a, b, c, 2). Mode 4 and unlisted modes
  // both send 1 there, but mode 4 clears a and c.
  switch (mu32_LightingMode) {
    case 0: mode[0] = mode[2] = 0.0f, mode[3] = -1.0f; break;
    case 1: mode[0] = mode[2] = 0.0f, mode[3] = 0.0f; break;
    case 4: mode[0] = mode[2] = 0.0f, mode[3] = 1.0f; break;
    case 3: mode[1] = b, mode[3] = 2.0f; break;
    case 5: mode[1] = b, mode[3] = 3.0f; break;
    default: break;
  }
  driver->SetVertexShaderConstantF(kLightingModeConstant, mode, 1);
}
