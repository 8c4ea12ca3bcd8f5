// Render contexts, viewport and scissor, clears, the frame and presentation.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "driver/grd_debug_text.h"
#include "driver/grd_driver.h"
#include "driver/grd_shader_database.h"
#include "driver/grd_format.h"
#include "driver/grd_resource.h"
#include "driver/grd_texture.h"

namespace {

// Shadow index of a target slot (colour 0 to 3, depth-stencil 8).
u32 SlotIndex(u32 slot) { return slot == GRD_kDepthStencilSlot ? 4 : slot; }

}  // namespace

// ---- Target slots ----

u32 GRD_Driver::b_SetRenderTargetSlot(u32 slot, GRD_BaseTexture* texture, u32 mipLevel, u32 layer) {
  // The shadow entry is taken by reference, so it changes only where it is assigned below. A bind
  // that fails leaves it telling what the slot held before.
  GRD_tt_RenderTargetInfo& held = mt_Shadow.at_Targets[SlotIndex(slot)];
  // A repeat bind costs nothing. The texture's own flag is tested too, because releasing another
  // slot that held the same texture clears that flag, and the bind must then run again to set it.
  if (!mb_ForceTargets && held.po_Texture == texture && (texture == nullptr || texture->b_IsBoundAsRenderTarget()) &&
      held.u16_MipLevel == mipLevel && held.u16_Layer == layer)
    return 1;
  if (texture != nullptr) {
    gfx::Surface* surface = texture->po_GetTargetSurface(mipLevel, layer);
    if (surface == nullptr) return 0;
    const gfx::Result result =
        slot == GRD_kDepthStencilSlot ? mpo_Device->SetDepthStencilSurface(surface) : mpo_Device->SetRenderTarget(slot, surface);
    gfx::SurfaceDesc desc{};
    // The size is read while the surface reference is still held. If the description cannot be
    // had, the kept viewport gets width and height 0 rather than stale values.
    if (slot == 0 && gfx::Succeeded(result) && gfx::Failed(surface->GetDesc(&desc))) desc = {};
    // The device holds its own reference to a bound surface, so the one obtained above is given
    // back whether the bind worked or not.
    surface->Release();
    if (gfx::Failed(result)) return 0;
    // Binding colour target 0 gives the device's viewport the whole target:
    // the kept copy follows, so that it always tells what is in force.
    if (slot == 0) mt_LastViewport = GRD_tt_Viewport(0, 0, desc.Width, desc.Height, 0.0f, 1.0f);
    texture->SetBoundAsRenderTarget(1);
    // A texture must not be sampled while it is being rendered to, so it leaves the pixel and
    // vertex stages as soon as it is a target.
    UnbindFromStages(texture);
    // The old texture loses its flag only when it is a different one. Going from mip 0 to mip 1 of
    // the same texture would otherwise clear the flag set two lines above.
    if (held.po_Texture != nullptr && held.po_Texture != texture) held.po_Texture->SetBoundAsRenderTarget(0);
    held.po_Texture = texture;
    held.u16_MipLevel = static_cast<u16>(mipLevel);
    held.u16_Layer = static_cast<u16>(layer);
    return 1;
  }
  // The device always keeps a colour target 0.
  if (slot == 0) return 1;
  if (held.po_Texture != nullptr) held.po_Texture->SetBoundAsRenderTarget(0);
  held = GRD_tt_RenderTargetInfo();
  if (slot == GRD_kDepthStencilSlot)
    mpo_Device->SetDepthStencilSurface(nullptr);
  else
    mpo_Device->SetRenderTarget(slot, nullptr);
  return 1;
}

// ---- Contexts ----

void GRD_Driver::ApplyRenderContext(const GRD_RenderContext& context, u32 force) {
  // The flag may also be set already by SetPresentSize, so an unforced call can still bind every
  // slot again. It stays set through all the slot calls and is cleared after them.
  if (force) mb_ForceTargets = 1;
  const GRD_tt_RenderTargetInfo* depth = context.pt_GetRTorDSInfo(GRD_kDepthStencilSlot);
  const u32 depthOk = b_SetRenderTargetSlot(GRD_kDepthStencilSlot, depth->po_Texture, 0, 0);
  // Colour slots 1 to 3 are emptied before the new targets are bound. A texture moving from slot 1
  // to slot 0 thus loses its flag first and gets it back when bound; in the other order it would
  // end up bound but unflagged. The price is that extra targets are sent again on each call, even
  // when the context has not changed.
  for (u32 i = 1; i < 4; ++i) {
    GRD_tt_RenderTargetInfo& held = mt_Shadow.at_Targets[i];
    if (!mb_ForceTargets && held.po_Texture == nullptr && held.u16_MipLevel == 0 && held.u16_Layer == 0) continue;
    if (held.po_Texture != nullptr) held.po_Texture->SetBoundAsRenderTarget(0);
    held = GRD_tt_RenderTargetInfo();
    mpo_Device->SetRenderTarget(i, nullptr);
  }
  // When the depth target cannot be bound, no colour target is bound either: slot 0 keeps what it
  // had and slots 1 to 3 stay empty.
  if (depthOk) {
    for (u32 i = 0; i < context.ux_GetRTCount() && i < 4; ++i) {
      const GRD_tt_RenderTargetInfo* target = context.pt_GetRTInfo(i);
      // The layer counts only for cube textures. Others use 0, so a leftover layer number cannot
      // make the shadow comparison fail.
      const u32 layer = (target->po_Texture != nullptr && target->po_Texture->b_IsCube()) ? target->u16_Layer : 0;
      b_SetRenderTargetSlot(i, target->po_Texture, target->u16_MipLevel, layer);
    }
  }
  mb_ForceTargets = 0;

  // Without a viewport of its own the context keeps the one in force: the
  // whole of colour target 0 when binding it (forced or changed) reset it.
  if (context.b_TestFlags(GRD_RenderContext::kFlag_Viewport)) SetViewport(*context.pt_GetViewport());
  if (context.b_TestFlags(GRD_RenderContext::kFlag_Scissor)) {
    // Clearing the shadow bit makes SetScissor see a change and send the enable state again.
    if (force) mt_Shadow.u8_Flags &= static_cast<u8>(~GRD_tt_StateShadow::kFlag_ScissorTest);
    SetScissor(1, *context.pt_GetScissor());
  } else if (force) {
    // Binding target 0 put the device's scissor back to the whole target:
    // send what the shadow holds again.
    const u32 on = (mt_Shadow.u8_Flags & GRD_tt_StateShadow::kFlag_ScissorTest) != 0;
    // The bit is flipped to the opposite of the wanted state so that SetScissor finds a
    // difference, sends the state and flips it back. With the test on, the kept rectangle is sent
    // as well; with it off, the state alone goes out.
    mt_Shadow.u8_Flags ^= GRD_tt_StateShadow::kFlag_ScissorTest;
    SetScissor(on, mt_Shadow.t_Scissor);
  }
  mo_CurrentContext = context;

  // This repeats the unbinding done in b_SetRenderTargetSlot because that method returns early for
  // a target already in its slot, and such a target may have been set as a texture since it was
  // bound.
  for (u32 i = 0; i < mo_CurrentContext.ux_GetRTCount() && i < 4; ++i)
    if (GRD_BaseTexture* t = mo_CurrentContext.po_GetRenderTarget(i)) UnbindFromStages(t);
  if (GRD_BaseTexture* t = mo_CurrentContext.po_GetDepthBuffer()) UnbindFromStages(t);
}

// A null context selects the default one.
void GRD_Driver::SetRenderContext(const GRD_RenderContext* context, u32 options) {
  // Copied first: the context may be one the application changes below.
  const GRD_RenderContext copy = context != nullptr ? *context : mo_DefaultContext;
  ApplyRenderContext(copy, options);
}

// The change is made on a scratch copy of the current context, which is then applied as a whole.
// The other targets, the viewport and the scissor of the current context therefore go through
// ApplyRenderContext again.
u32 GRD_Driver::SetColorBuffer(u32 index, GRD_BaseTexture* texture, u32 mipLevel, u32 layer) {
  mo_ScratchContext = mo_CurrentContext;
  mo_ScratchContext.SetColorBuffer(index, texture, mipLevel, layer);
  ApplyRenderContext(mo_ScratchContext, 0);
  return 1;
}

u32 GRD_Driver::SetDepthBuffer(GRD_BaseTexture* texture) {
  mo_ScratchContext = mo_CurrentContext;
  mo_ScratchContext.SetDepthBuffer(texture);
  ApplyRenderContext(mo_ScratchContext, 0);
  return 1;
}

// The depth buffer is removed from a local copy, so the default context keeps its own for later
// use.
void GRD_Driver::SetBackBufferNoDepth() {
  GRD_RenderContext context = mo_DefaultContext;
  context.SetDepthBuffer(nullptr);
  ApplyRenderContext(context, 0);
}

// Sent without comparing, since binding colour target 0 changes the device's viewport behind the
// caller's back. The kept copy also feeds f32_GetDebugTextLineHeight.
void GRD_Driver::SetViewport(const GRD_tt_Viewport& viewport) {
  const gfx::Viewport v = {viewport.u16_X, viewport.u16_Y, viewport.u16_Width, viewport.u16_Height, viewport.f32_MinZ,
                           viewport.f32_MaxZ};
  mpo_Device->SetViewport(&v);
  mt_LastViewport = viewport;
}

// The enable state is sent only on a change, the rectangle on each call that enables the test.
// Disabling ignores rect and leaves the last one in the shadow, where a forced context can find
// it.
void GRD_Driver::SetScissor(u32 enable, const GRD_tt_Rect& rect) {
  const u32 on = enable ? 1 : 0;
  if (on != ((mt_Shadow.u8_Flags & GRD_tt_StateShadow::kFlag_ScissorTest) ? 1u : 0u)) {
    RS(gfx::RS::ScissorTestEnable, on);
    mt_Shadow.u8_Flags ^= GRD_tt_StateShadow::kFlag_ScissorTest;
  }
  if (!on) return;
  // The device wants edges, not sizes: x 10 with width 100 gives left 10 and right 110. The sums
  // are made in int, so they cannot wrap at 16 bits.
  const gfx::Rect r = {rect.u16_X, rect.u16_Y, rect.u16_X + rect.u16_W, rect.u16_Y + rect.u16_H};
  mpo_Device->SetScissorRect(&r);
  mt_Shadow.t_Scissor = rect;
}

u32 GRD_Driver::b_CreateDefaultRenderContext() {
  mo_DefaultContext.Reset();
  GRD_BaseTexture* depth = nullptr;
  if (mt_Settings.u32_Flags & GRD_kSettings_AutoDepthStencil) {
    gfx::Surface* surface = nullptr;
    if (gfx::Succeeded(mpo_Device->GetDepthStencilSurface(&surface))) {
      depth = GRD_po_WrapSurface(surface);
      // Gives back the reference that GetDepthStencilSurface added; the back buffer below is
      // treated the same way.
      surface->Release();
    }
  } else {
    GRD_tt_TextureDesc desc(mt_Settings.u32_Width, mt_Settings.u32_Height, mt_Settings.u32_DepthFormat, 1, 1, 1);
    depth = GRD_po_CreateTexture(&desc, 0xC1);
  }
  gfx::Surface* back = nullptr;
  GRD_BaseTexture* colour = nullptr;
  if (gfx::Succeeded(mpo_Device->GetBackBuffer(0, 0, 0, &back))) {
    colour = GRD_po_WrapSurface(back);
    back->Release();
  }
  // Both are stored before the check, so that after a failure ReleaseDefaultRenderContext still
  // finds and releases whichever one was made.
  mo_DefaultContext.SetDepthBuffer(depth);
  mo_DefaultContext.SetColorBuffer(0, colour, 0, 0);
  if (colour == nullptr || (depth == nullptr) || depth->po_GetSurface() == nullptr) return 0;
  ApplyRenderContext(mo_DefaultContext, 0);
  return 1;
}

void GRD_Driver::ReleaseDefaultRenderContext() {
  mo_CurrentContext.Reset();
  // The pointers are taken out before the context is reset, and the textures released last, when
  // neither context is meant to refer to them any more.
  GRD_BaseTexture* depth = mo_DefaultContext.po_GetDepthBuffer();
  GRD_BaseTexture* colour = mo_DefaultContext.po_GetRenderTarget(0);
  mo_DefaultContext.Reset();
  if (depth != nullptr) depth->Release();
  if (colour != nullptr) colour->Release();
}

// ---- Clears ----

void GRD_Driver::Clear(u32 flags, const GRD_tt_ClearColor& colors, f32 depth, u32 stencil) {
  // A copy is needed because ApplyRenderContext overwrites mo_CurrentContext when the temporary
  // targets are bound.
  const GRD_RenderContext saved = mo_CurrentContext;
  u32 bound = 0;
  while (bound < 4 && mt_Shadow.at_Targets[bound].po_Texture != nullptr) ++bound;

  u32 deviceFlags = 0;
  u32 restore = 0, differ = 0;
  // With at most one target and all four colour bits set, the bound targets are already the right
  // ones and no context change is needed.
  if (bound <= 1 && (flags & 0xF) == 0xF) {
    deviceFlags |= gfx::Clear::Target;
  } else if (flags & 0xF) {
    const u32* c = colors.au32_Colors;
    // The device clears all its targets with a single colour, so differing colours need the
    // shader. All four entries are compared, however many targets are bound.
    differ = !(c[0] == c[1] && c[1] == c[2] && c[2] == c[3]);
    GRD_RenderContext temporary;
    u32 packed = 0;
    // The chosen targets are packed from slot 0 upwards: flags 0x5 with three targets bound puts
    // targets 0 and 2 into slots 0 and 1.
    for (u32 i = 0; i < bound; ++i) {
      if (!(flags & (1u << i))) continue;
      const GRD_tt_RenderTargetInfo& t = mt_Shadow.at_Targets[i];
      temporary.SetColorBuffer(packed++, t.po_Texture, t.u16_MipLevel, t.u16_Layer);
    }
    // The depth target is carried over so that depth and stencil can be cleared in the same call.
    temporary.SetDepthBuffer(mt_Shadow.at_Targets[4].po_Texture);
    ApplyRenderContext(temporary, 0);
    restore = 1;
    deviceFlags |= gfx::Clear::Target;
  }
  if (flags & 0x10) deviceFlags |= gfx::Clear::ZBuffer;
  // Only a depth target with stencil has stencil to clear.
  const GRD_BaseTexture* depthTarget = mt_Shadow.at_Targets[4].po_Texture;
  if ((flags & 0x20) && depthTarget != nullptr && GRD_b_IsStencilFormat(depthTarget->ux_GetFormat()))
    deviceFlags |= gfx::Clear::Stencil;
  // The shader writes the colours, and the device call that follows is left with depth and
  // stencil, or is skipped when neither was asked for.
  if (differ) {
    ClearWithShader(colors);
    deviceFlags &= ~gfx::Clear::Target;
  }
  if (deviceFlags != 0) mpo_Device->Clear(0, nullptr, deviceFlags, colors.au32_Colors[0], depth, stencil);
  if (restore) ApplyRenderContext(saved, 0);
}

// Draws a full-screen quad that writes one colour per target, with the device state it needs, then
// puts back the shaders, blend, depth-stencil and cull state noted from the shadow.
void GRD_Driver::ClearWithShader(const GRD_tt_ClearColor& colors) {
  gfx::VertexShader* vertexShader = mt_Shadow.po_VertexShader;
  gfx::PixelShader* pixelShader = mt_Shadow.po_PixelShader;
  GRD_BlendState* blend = mt_Shadow.po_Blend;
  GRD_DepthStencilState* depthStencil = mt_Shadow.po_DepthStencil;
  const u32 cull = mt_Shadow.u32_CullMode;

  const u32 count = mo_CurrentContext.ux_GetRTCount();
  f32 constants[4][4];
  for (u32 i = 0; i < 4; ++i) {
    // Registers past the target count repeat colour 0. The packing is alpha, red, green, blue from
    // the top byte: 0x80FF4000 becomes about (1.0, 0.251, 0.0, 0.502).
    const u32 c = colors.au32_Colors[i < count ? i : 0];
    constants[i][0] = static_cast<f32>((c >> 16) & 0xFF) / 255.0f;
    constants[i][1] = static_cast<f32>((c >> 8) & 0xFF) / 255.0f;
    constants[i][2] = static_cast<f32>(c & 0xFF) / 255.0f;
    constants[i][3] = static_cast<f32>(c >> 24) / 255.0f;
  }
  // Pixel registers 0 to 3 are not restored afterwards. Using the cached setter keeps the cache in
  // step with the device, so a caller's next values are compared with these.
  SetPixelShaderConstantF(0, &constants[0][0], 4);
  if (count >= 1 && count <= 4) {
    GRD_Shader& shader = mao_ClearMRT[count - 1];
    RefreshShader(&shader);
    if (shader.po_GetVertexShader() != nullptr && shader.po_GetPixelShader() != nullptr)
      SetShaders(shader.po_GetVertexShader(), shader.po_GetPixelShader());
  }
  SetBlendState(mpo_ClearBlend);
  SetDepthStencilState(mpo_ClearDepthStencil);
  // Sent past the shadow, which goes on holding the caller's mode until the last line of this
  // method sends that mode again.
  if (cull != 0) RS(gfx::RS::CullMode, gfx::Cull::None);

  DrawFullScreenQuad();

  // The shadow keeps device shaders, not the engine objects SetShaders takes, so the pair is sent
  // directly and the shadow is updated by hand.
  if (vertexShader != nullptr && pixelShader != nullptr) {
    mpo_Device->SetVertexShader(vertexShader);
    mpo_Device->SetPixelShader(pixelShader);
    mt_Shadow.po_VertexShader = vertexShader;
    mt_Shadow.po_PixelShader = pixelShader;
  }
  if (blend != nullptr) SetBlendState(blend);
  if (depthStencil != nullptr) SetDepthStencilState(depthStencil);
  static constexpr u32 kCull[3] = {gfx::Cull::None, gfx::Cull::CCW, gfx::Cull::CW};
  if (cull < 3) RS(gfx::RS::CullMode, kCull[cull]);
}

void GRD_Driver::DrawFullScreenQuad() {
  // Instancing left on would affect this draw too. It is not turned on again afterwards.
  if (mt_Instancing.u32_InstanceCount != 0) ResetInstancing();
  if (mpo_DefaultStreamDecl != nullptr) SetStreamDecl(mpo_DefaultStreamDecl, 0);
  // Each vertex is x, y in clip space and a coordinate pair running from 0 to 1, left to right and
  // top to bottom. Four vertices of 16 bytes form a strip (code 4) of two triangles.
  static constexpr f32 kQuad[4][4] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}};
  DrawPrimitiveUP(4, 2, kQuad, 16);
}

// ---- Frame ----

void GRD_Driver::BeginScene() { mpo_Device->BeginScene(); }

void GRD_Driver::EndScene() {
  // The text has to be drawn before the device's EndScene, as draws belong inside the scene.
  if (mpo_DebugText != nullptr) mpo_DebugText->Draw();
  mpo_Device->EndScene();
}

void GRD_Driver::PrintDebugText(f32 x, f32 y, u32 color, u32 color2, const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 2047 characters and a terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (mpo_DebugText != nullptr) mpo_DebugText->AddText(x, y, color, color2, text);
}

// The height is a fraction of the viewport in force: a 19-pixel cell in a 720-pixel viewport gives
// about 0.026. A zero height gives 0 instead of a division by zero.
f32 GRD_Driver::f32_GetDebugTextLineHeight() const {
  const u32 height = mt_LastViewport.u16_Height;
  const u32 cell = mpo_DebugText != nullptr ? mpo_DebugText->u16_GetCellHeight() : 19;
  return height != 0 ? static_cast<f32>(cell) / static_cast<f32>(height) : 0.0f;
}

void GRD_Driver::FrameTimeOverlay() {
  const GRD_tt_Hooks& hooks = GRD_t_GetHooks();
  const u64 now = hooks.pfn_u64_Counter();
  const f32 dt = static_cast<f32>(static_cast<f64>(now - mu64_LastOverlayCounter) / static_cast<f64>(hooks.u64_CounterFrequency));
  f32& smoothed = mf32_SmoothedFrameTime;
  // A jump of more than 10 ms is taken over at once; smaller changes are blended in. From 16 ms, a
  // frame of 18 ms gives 0.95 * 16 + 0.05 * 18 = 16.1 ms.
  if (std::fabs(smoothed - dt) > 0.01f)
    smoothed = dt;
  else
    smoothed = 0.95f * smoothed + 0.05f * dt;
  const f32 h = f32_GetDebugTextLineHeight();
  const f32 times[2] = {dt, smoothed};
  for (f32 t : times) {
    // A time of zero counts as 0 frames per second, which shows in red.
    const f32 fps = t > 0.0f ? 1.0f / t : 0.0f;
    const u32 colour = fps >= 60.0f ? 0x00FF00u : (fps >= 30.0f ? 0xFFFF00u : 0xFF0000u);
    PrintDebugText(0.05f, static_cast<f32>(mu32_OverlayLine++) * h, colour, 0, "%3.2f ms - %3.0f fps", t * 1000.0f, fps);
  }
  mu64_LastOverlayCounter = now;
}

void GRD_Driver::Flip() {
  const f32 h = f32_GetDebugTextLineHeight();
  if (mu32_EngineFrozen)
    PrintDebugText(0.05f, static_cast<f32>(mu32_OverlayLine++) * h, 0xFFFF00u, 0x0000FFu,
                   "Engine is frozen / temporal optimizations disabled");
  if (mt_Settings.u32_Flags & GRD_kSettings_FrameTime) FrameTimeOverlay();
  Present();
  ApplyGamma();
  mu32_OverlayLine = 3;
  SetDefaultStates();
  if (mpo_ShaderDatabase != nullptr) mpo_ShaderDatabase->ResetMRU();
}

void GRD_Driver::Present() {
  if (mt_Settings.u32_Flags & GRD_kSettings_Windowed) {
    // Source and destination are the same rectangle, so the picture is copied to the window
    // without stretching.
    const gfx::Rect r = {0, 0, static_cast<i32>(mu32_PresentWidth), static_cast<i32>(mu32_PresentHeight)};
    mpo_Device->Present(&r, &r, mt_Settings.u32_Window, nullptr);
    // Validating the window's client area has nothing to do here.
  } else {
    mpo_Device->Present(nullptr, nullptr, 0, nullptr);
  }
}

void GRD_Driver::ApplyGamma() {
  if (mf32_Gamma == mf32_AppliedGamma) return;
  for (u32 i = 0; i < 256; ++i) {
    // With gamma 2, entry 64 is the square root of 64/255 times 65535, cut to 32831. The cap below
    // keeps the value within 16 bits.
    const f64 v = std::pow(static_cast<f64>(i) / 255.0, 1.0 / static_cast<f64>(mf32_Gamma)) * 65535.0;
    const u16 entry = static_cast<u16>(std::min(65535.0, v));
    mt_GammaRamp.red[i] = mt_GammaRamp.green[i] = mt_GammaRamp.blue[i] = entry;
  }
  mpo_Device->SetGammaRamp(0, gfx::GammaRampFlag::Calibrate, &mt_GammaRamp);
  // Recording the value keeps the ramp from being rebuilt each frame. It starts at 1, so an
  // untouched gamma of 1 is never sent.
  mf32_AppliedGamma = mf32_Gamma;
}

// Stores the size that Present uses in windowed mode; the back buffer itself is not resized here.
void GRD_Driver::SetPresentSize(u32 width, u32 height) {
  if (width == mu32_PresentWidth && height == mu32_PresentHeight) return;
  mu32_PresentWidth = width;
  mu32_PresentHeight = height;
  // The next context binds all its targets again.
  mb_ForceTargets = 1;
}

u32 GRD_Driver::b_GetRenderTargetData(GRD_BaseTexture* source, GRD_BaseTexture* destination, u32 face) {
  if (source == nullptr || destination == nullptr || destination->po_GetSurface() == nullptr) return 0;
  // The source is read at mip 0, with face passed as the layer. This surface carries a reference
  // that must be released, unlike the destination's, which is only borrowed.
  gfx::Surface* surface = source->po_GetTargetSurface(0, face);
  if (surface == nullptr) return 0;
  const gfx::Result result = mpo_Device->GetRenderTargetData(surface, destination->po_GetSurface());
  surface->Release();
  return gfx::Succeeded(result);
}
