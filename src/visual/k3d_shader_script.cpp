// The post-process script interpreter: the "Script" annotation of an
// effect's technique, run for one effect instance over the display's main
// target and its two swap targets. The script is a sequence of commands
// ended by ";", each a name or name=value; text after the last ";" is not
// run. Names and the fixed values are compared without regard to case and
// without trimming blanks. The script is read through string views: the
// effect's text is never written.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "driver/grd_driver.h"
#include "driver/grd_texture.h"
#include "platform/gfx/hlsl/parser.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_hlsl.h"
#include "visual/materials/k3d_hlsl_instance.h"
#include "visual/k3d_render_context.h"
#include "visual/k3d_render_target.h"

namespace {

// Runs a technique's post-process script as a small state machine. Execute checks that the effect,
// script and targets exist and starts a ScriptRun, whose Run cuts the text into commands and hands
// them to Command. Most commands just change state: the source and destination, the swap index,
// the loop counters and some pending flags. Drawing waits for a Pass command, which turns that
// state into a target and a source texture and draws a quad through DrawQuad. Loops work by
// sending Run back to a stored text position.
constexpr u32 kScriptLoopMax = 20;
constexpr u32 kScriptGridMax = 64;
constexpr u32 kScriptQuadColour = 0xFFFFFFFFu;
constexpr u32 kScriptTriangleFan = 7;
constexpr u32 kScriptTriangleList = 0;
constexpr u32 kScriptDownSampleFlags = 2048;

// One vertex of a script quad: position, colour, texture coordinate.
struct ScriptVertex {
  f32 x, y, z;
  u32 colour;
  f32 u, v;
};
// The size doubles as the vertex stride in DrawQuad, so the struct must stay free of padding and
// agree with the display declaration that Pass sets.
static_assert(sizeof(ScriptVertex) == 24);

bool b_ScriptSame(std::string_view a, std::string_view b) { return gfx::hlsl::EqualNoCase(a, b); }

// A decimal number (an optional sign, then digits; growth stops at a bound
// far past any count the scripts use); 0 when there are no digits.
i64 i64_ScriptNumber(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  i64 value = 0;
  // Clamping after each digit keeps the next multiplication by ten well inside 64 bits. Reading
  // stops at the first other character, so "12a" gives 12.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min<i64>(value * 10 + (text[i] - '0'), 1ll << 40);
  return negative ? -value : value;
}

gfx::BaseTexture* po_ScriptTexture(const K3D_texture* texture) {
  return texture != nullptr && texture->mpo_DeviceTexture != nullptr ? texture->mpo_DeviceTexture->po_GetDeviceTexture()
                                                                      : nullptr;
}

// The interpreter's state for one call.
class ScriptRun {
 public:
  ScriptRun(K3D_S& display, K3D_HLSL_Instance& instance, gfx::x::Effect& effect, gfx::x::Handle technique)
      : mo_Display(display), mo_Instance(instance), mo_Effect(effect), mh_Technique(technique) {}

  void Run(std::string_view script);

 private:
  // Only the lowest bit counts, so the swap index may grow freely, and index + 1 names the other
  // target.
  K3D_texture* po_Swap(u32 i) const { return mo_Display.mapo_SwapTargets[i & 1u]; }
  gfx::x::Handle h_Param(std::string_view name) const {
    // A view has no terminating zero, so the name is copied for the C-string lookup.
    const std::string z(name);
    return mo_Effect.GetParameterByName(gfx::x::kNullHandle, z.c_str());
  }
  void CopyMainInto(K3D_texture* target) { mo_Display.CopyMainToTexture(target); }
  // `next` is the text position after this command's ";". A command that moves the reader writes
  // the new position to `jump`; otherwise Run goes on at `next`.
  void Command(std::string_view name, std::string_view value, bool hasValue, size_t next, size_t* jump);
  void BreakTest();
  void Break();
  void DownSample(u32 which);
  void Pass(std::string_view name);
  void DrawQuad(const ScriptVertex fan[4], i32 divide);

  K3D_S& mo_Display;
  K3D_HLSL_Instance& mo_Instance;
  gfx::x::Effect& mo_Effect;
  gfx::x::Handle mh_Technique;

  f32 mf32_HalfX = 0.0f, mf32_HalfY = 0.0f;
  K3D_texture* mpo_Destination = nullptr;
  K3D_texture* mpo_Source = nullptr;
  u32 mu32_Swap = 0;
  // Makes the next Pass take its target and source from the swap index.
  bool mb_SwapPending = false;
  // While set, a pass that was drawn advances the swap index, so the next one reads what it wrote.
  bool mb_RenderInSwap = false;
  // Sends the next Pass to the main target, then is cleared.
  bool mb_MainNext = false;
  bool mb_UntilEndLoop = false;
  // Counts from 1 inside a loop; 0 means no loop is running.
  u32 mu32_LoopIndex = 0;
  u32 mu32_LoopCount = 0;
  // There is one start position and one pair of counters, so loops do not nest.
  size_t mu_LoopStart = std::string_view::npos;
  bool mb_BreakArmed = false;
  gfx::x::Handle mh_BreakParam = gfx::x::kNullHandle;
  bool mb_BreakRequested = false;
  // Set by Break: the next Pass that gets as far as its target setup draws nothing.
  bool mb_SkipNextPass = false;
  gfx::x::Handle mh_SourceParam = gfx::x::kNullHandle;
  bool mb_SourceBound = false;
  K3D_texture* mapo_DownSample[2] = {};
};

void ScriptRun::Run(std::string_view script) {
  const f32 w = static_cast<f32>(mo_Display.u32_GetScreenWidth());
  const f32 h = static_cast<f32>(mo_Display.u32_GetScreenHeight());
  mf32_HalfX = w > 0.0f ? 0.5f / w : 0.0f;
  mf32_HalfY = h > 0.0f ? 0.5f / h : 0.0f;
  mpo_Destination = mo_Display.mpo_MainTarget;
  mpo_Source = po_Swap(0);
  mo_Effect.SetTechnique(mh_Technique);
  // The engine's and the instance's parameter values, before the script's
  // commands set their own (loop indices, sources).
  mo_Display.HLSL_SetParameters(&mo_Instance);
  // Swap target 0 is the first source, so it receives the main picture here unless the script's
  // text contains its own copy command.
  if (script.find("CopyBackBuffer") == std::string_view::npos) CopyMainInto(po_Swap(0));

  size_t at = 0;
  for (;;) {
    const size_t end = script.find(';', at);
    if (end == std::string_view::npos) break;
    const std::string_view command = script.substr(at, end - at);
    const size_t equal = command.find('=');
    const std::string_view name = command.substr(0, equal);
    // Splits at the first "=", so a later one stays in the value; "name=" gives an empty value but
    // still counts as having one.
    const std::string_view value = equal == std::string_view::npos ? std::string_view() : command.substr(equal + 1);
    size_t jump = std::string_view::npos;
    Command(name, value, equal != std::string_view::npos, end + 1, &jump);
    at = jump != std::string_view::npos ? jump : end + 1;
  }

  for (K3D_texture*& target : mapo_DownSample)
    if (target != nullptr && mo_Display.mpo_RenderTargets != nullptr) mo_Display.mpo_RenderTargets->ReleaseRenderTarget(&target);
}

void ScriptRun::Command(std::string_view name, std::string_view value, bool hasValue, size_t next, size_t* jump) {
  auto is = [&](const char* word) { return b_ScriptSame(name, word); };
  if (is("CopyBackBuffer")) {
    // Any value but "1", or none, selects swap target 0.
    CopyMainInto(po_Swap(b_ScriptSame(value, "1") ? 1 : 0));
  } else if (is("RenderInSwapBuffer")) {
    mb_RenderInSwap = mb_SwapPending = true;
    mb_MainNext = false;
    if (b_ScriptSame(value, "UntilEndLoop")) mb_UntilEndLoop = true;
  } else if (is("LoopEnd") || is("SwapBuffer") || is("SetTex0To1") || is("SetTex1To0") || is("SetTex0ToBack") ||
             is("SetTex1ToBack") || is("SetTexCurrentSwap") || is("SetCurrentTexToBack") || is("RenderInBackBuffer") ||
             is("RenderIn4X4DownSample0") || is("RenderIn4X4DownSample1")) {
    if (is("LoopEnd")) {
      // After a break the loop is left here: the request is used up and reading goes on behind
      // LoopEnd.
      if (mb_BreakRequested) {
        mb_BreakRequested = false;
        return;
      }
      // With a count of 3 the index goes to 2 and 3 with a jump back each time, then to 4, which
      // ends the loop after three turns. The fixed limit stops larger counts from a parameter
      // after 20 turns.
      ++mu32_LoopIndex;
      if (mu32_LoopIndex > kScriptLoopMax || mu32_LoopIndex > mu32_LoopCount) {
        mu32_LoopIndex = mu32_LoopCount = 0;
      } else if (mu_LoopStart != std::string_view::npos) {
        *jump = mu_LoopStart;
      }
    } else if (is("SwapBuffer")) {
      ++mu32_Swap;
      mb_SwapPending = true;
    } else if (is("SetTex0To1") || is("SetTex1To0")) {
      // Names the source: with index 0 the next Pass reads swap target 0 and writes 1.
      mu32_Swap = is("SetTex0To1") ? 0 : 1;
      mb_SwapPending = true;
    } else if (is("SetTex0ToBack") || is("SetTex1ToBack")) {
      // Target and source are set directly, so the pending flag is cleared to keep Pass from
      // replacing them.
      mu32_Swap = is("SetTex0ToBack") ? 0 : 1;
      mpo_Destination = mo_Display.mpo_MainTarget;
      mpo_Source = po_Swap(mu32_Swap);
      mb_RenderInSwap = mb_SwapPending = false;
    } else if (is("SetTexCurrentSwap")) {
      // Changes the source alone; the destination of the previous commands stays.
      mpo_Source = po_Swap(mu32_Swap);
      mb_SwapPending = false;
    } else if (is("SetCurrentTexToBack")) {
      mpo_Destination = mo_Display.mpo_MainTarget;
      mpo_Source = po_Swap(mu32_Swap);
      mb_RenderInSwap = mb_SwapPending = false;
    } else if (is("RenderInBackBuffer")) {
      mb_RenderInSwap = false;
      mb_MainNext = true;
    } else if (is("RenderIn4X4DownSample0") || is("RenderIn4X4DownSample1")) {
      DownSample(is("RenderIn4X4DownSample0") ? 0 : 1);
    }
  } else if (!hasValue) {
    // The commands below need their "=".
    return;
  } else if (is("RenderColorTarget0")) {
    if (value.empty()) {
      mb_RenderInSwap = false;
      mb_MainNext = true;
      return;
    }
    // The handle is remembered because the source can change between passes; Pass binds it again
    // each time.
    mh_SourceParam = h_Param(value);
    mo_Effect.SetTexture(mh_SourceParam, po_ScriptTexture(mpo_Source));
    mb_SourceBound = true;
  } else if (is("LoopByCount")) {
    mu_LoopStart = next;
    // The value may name an integer parameter of the effect; if no such parameter exists it is
    // read as a number.
    const gfx::x::Handle param = h_Param(value);
    if (param != gfx::x::kNullHandle) {
      i32 count = 0;
      mo_Effect.GetInt(param, &count);
      mu32_LoopCount = static_cast<u32>(count);
      if (count != 0) mu32_LoopIndex = 1;
    } else {
      const i64 n = i64_ScriptNumber(value);
      const bool ok = n >= 1 && n <= kScriptLoopMax;
      // A number outside 1 to 20 sets both counters to 0. The body still runs once, because
      // LoopEnd then steps to 1, past the count, and does not jump.
      mu32_LoopCount = ok ? static_cast<u32>(n) : 0;
      mu32_LoopIndex = ok ? 1 : 0;
    }
  } else if (is("LoopGetIndex")) {
    mo_Effect.SetInt(h_Param(value), static_cast<i32>(mu32_LoopIndex));
  } else if (is("BreakLoopif")) {
    // Expects the form MINUSSULUS>parameter. The test is made at once, so inside a loop it is
    // repeated on every turn that reaches this command.
    const size_t greater = value.find('>');
    const gfx::x::Handle param = greater != std::string_view::npos ? h_Param(value.substr(greater + 1)) : gfx::x::kNullHandle;
    mb_BreakArmed = greater != std::string_view::npos && b_ScriptSame(value.substr(0, greater), "MINUSSULUS") &&
                    param != gfx::x::kNullHandle;
    mh_BreakParam = mb_BreakArmed ? param : gfx::x::kNullHandle;
    if (mb_BreakArmed) BreakTest();
  } else if (is("Pass")) {
    Pass(value);
  }
}

// Ends the loop without moving the reader: the commands up to LoopEnd are still run, but the next
// Pass is told not to draw and LoopEnd will not jump back.
void ScriptRun::Break() {
  mu32_LoopIndex = mu32_LoopCount = 0;
  mb_BreakArmed = false;
  mb_BreakRequested = true;
  mb_SkipNextPass = true;
}

// Breaks once the parameter, divided by half of (index + 1), falls below one pixel's share of the
// screen width. At width 1000 and value 0.0028, turn 4 gives 0.00112 and goes on, turn 5 gives
// 0.00093 and breaks.
void ScriptRun::BreakTest() {
  const f32 w = static_cast<f32>(mo_Display.u32_GetScreenWidth());
  const f32 texel = w > 0.0f ? 1.0f / w : 0.0f;
  f32 v = 0.0f;
  if (mo_Effect.GetFloat(mh_BreakParam, &v) != gfx::Ok) v = 0.0f;
  if (v < texel) return Break();
  // Looks one turn ahead, with index + 2: if the next turn would break, this turn's pass must be
  // the one that reaches the main target. In the example above that is turn 4.
  if (!mb_MainNext && mb_UntilEndLoop && v / ((static_cast<f32>(mu32_LoopIndex) + 2.0f) * 0.5f) < texel) {
    mb_MainNext = true;
    mb_RenderInSwap = false;
  }
  if (v / ((static_cast<f32>(mu32_LoopIndex) + 1.0f) * 0.5f) < texel) Break();
}

void ScriptRun::DownSample(u32 which) {
  // The pending choices are cleared so that the next Pass keeps the destination set below.
  mb_RenderInSwap = mb_SwapPending = mb_MainNext = false;
  K3D_texture*& target = mapo_DownSample[which];
  if (target == nullptr && mo_Display.mpo_RenderTargets != nullptr) {
    u32 width = 0, height = 0;
    mo_Display.GetCurrentRenderTargetDimension(width, height);
    // Made at first use and then reused until Run releases it; a quarter of the current target on
    // each axis, so 1920 by 1080 gives 480 by 270.
    target = mo_Display.mpo_RenderTargets->po_GetRenderTarget(K3D_kRT_MainSwap, 0, width >> 2, height >> 2, 0,
                                                              kScriptDownSampleFlags, nullptr);
  }
  mpo_Destination = target;
}

void ScriptRun::Pass(std::string_view passName) {
  const std::string z(passName);
  const gfx::x::Handle pass = mo_Effect.GetPassByName(mh_Technique, z.c_str());
  K3D_texture* main = mo_Display.mpo_MainTarget;
  // Target choice.
  const bool lastTurn = mu32_LoopIndex != 0 && mu32_LoopCount != 0 &&
                        (mu32_LoopIndex == kScriptLoopMax || mu32_LoopIndex == mu32_LoopCount);
  // The main target comes first in the choice: on the last turn of an UntilEndLoop loop, or when
  // asked for. These flags serve one pass and are cleared.
  if ((mb_UntilEndLoop && lastTurn) || mb_MainNext) {
    mpo_Destination = main;
    mpo_Source = po_Swap(mu32_Swap);
    mb_MainNext = mb_UntilEndLoop = mb_SwapPending = false;
  } else if (mb_SwapPending) {
    // Reads one swap target and writes the other, so a pass does not sample what it draws into. If
    // neither case applies, the earlier destination and source stay.
    mpo_Destination = po_Swap(mu32_Swap + 1);
    mpo_Source = po_Swap(mu32_Swap);
    mb_SwapPending = false;
  }
  // Source binding.
  if (mh_SourceParam != gfx::x::kNullHandle) {
    mo_Effect.SetTexture(mh_SourceParam, po_ScriptTexture(mpo_Source));
    mb_SourceBound = true;
  } else if (!mb_SourceBound) {
    // Without a source from RenderColorTarget0 there is nothing to draw.
    return;
  }
  // The quad over the viewport.
  const f32 W = static_cast<f32>(mo_Display.u32_GetScreenWidth());
  const f32 H = static_cast<f32>(mo_Display.u32_GetScreenHeight());
  if (W <= 0.0f || H <= 0.0f) return;
  const K3D_tt_ViewportRect& vp = mo_Display.t_GetViewportRect();
  // The viewport as fractions of the screen: x 320 and width 640 on a 1280 screen give 0.25 and
  // 0.75.
  const f32 uL = static_cast<f32>(vp.i32_X) / W;
  const f32 uR = static_cast<f32>(vp.i32_X + vp.i32_Width) / W;
  const f32 vT = static_cast<f32>(std::max(vp.i32_Y, 0)) / H;
  const f32 vB = static_cast<f32>(std::min(vp.i32_Y + vp.i32_Height, static_cast<i32>(H))) / H;
  // Maps fractions to clip space, where y points up, and shifts the quad half a pixel left and up
  // so that texels fall on pixel centres under the Direct3D 9 rule.
  auto X = [&](f32 u) { return (u - mf32_HalfX) * 2.0f - 1.0f; };
  auto Y = [&](f32 v) { return (1.0f - v + mf32_HalfY) * 2.0f - 1.0f; };

  // The last checks before the context is set. From RenderContext_Set on, there must be no early
  // return, or RenderContext_UnsetAndPop would be missed.
  if (mpo_Destination == nullptr) return;
  K3D_RenderContext* context = mo_Display.RenderContext_pt_Alloc();
  if (context == nullptr) return;
  context->SetColorBuffer(0, mpo_Destination, 0, 0);
  mo_Display.RenderContext_Set();
  // Clamped to the screen before the casts to unsigned, where a negative origin or size would
  // become a huge number.
  const i32 left = std::max(vp.i32_X, 0), top = std::max(vp.i32_Y, 0);
  const i32 right = std::min(vp.i32_X + vp.i32_Width, static_cast<i32>(W));
  const i32 bottom = std::min(vp.i32_Y + vp.i32_Height, static_cast<i32>(H));
  mo_Display.SetScissor(1, static_cast<u32>(left), static_cast<u32>(top), static_cast<u32>(std::max(right - left, 0)),
                        static_cast<u32>(std::max(bottom - top, 0)));

  // A skipped pass still goes through the context and the unbinding below, which keeps set and pop
  // paired.
  if (!mb_SkipNextPass) {
    mo_Effect.SetTexture(h_Param("SceneTexture"), po_ScriptTexture(main));
    if (mapo_DownSample[0] != nullptr)
      mo_Effect.SetTexture(h_Param("Texture4x4DownSample0"), po_ScriptTexture(mapo_DownSample[0]));
    if (mapo_DownSample[1] != nullptr)
      mo_Effect.SetTexture(h_Param("Texture4x4DownSample1"), po_ScriptTexture(mapo_DownSample[1]));
    if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->SetStreamDecl(mo_Display.po_GetDisplayDecl(0), 0);
    u32 passes = 0;
    mo_Effect.Begin(&passes, 0);
    for (u32 i = 0; i < passes; ++i) {
      // The pass is found by comparing handles; for an unknown name no pass matches and nothing is
      // drawn.
      if (pass == gfx::x::kNullHandle || mo_Effect.GetPass(mh_Technique, i) != pass) continue;
      f32 scaleX = 1.0f, scaleY = 1.0f;
      i32 divide = 1;
      const gfx::x::Handle hx = mo_Effect.GetAnnotationByName(pass, "fScaleX");
      const gfx::x::Handle hy = mo_Effect.GetAnnotationByName(pass, "fScaleY");
      const gfx::x::Handle hd = mo_Effect.GetAnnotationByName(pass, "QuadDivide");
      if (hx != gfx::x::kNullHandle) mo_Effect.GetFloat(hx, &scaleX);
      if (hy != gfx::x::kNullHandle) mo_Effect.GetFloat(hy, &scaleY);
      if (hd != gfx::x::kNullHandle) mo_Effect.GetInt(hd, &divide);
      // The scale moves the right and bottom edges but not the texture coordinates: on a
      // full-screen viewport 0.25 squeezes the whole picture into the left or top quarter.
      const bool scaled = hx != gfx::x::kNullHandle || hy != gfx::x::kNullHandle;
      const f32 xR = scaled ? X(uR * scaleX) : X(uR);
      const f32 yB = scaled ? Y(vB * scaleY) : Y(vB);
      // DrawQuad relies on this order: left top, left bottom, right bottom, right top.
      const ScriptVertex fan[4] = {{X(uL), Y(vT), 1.0f, kScriptQuadColour, uL, vT},
                                   {X(uL), yB, 1.0f, kScriptQuadColour, uL, vB},
                                   {xR, yB, 1.0f, kScriptQuadColour, uR, vB},
                                   {xR, Y(vT), 1.0f, kScriptQuadColour, uR, vT}};
      mo_Effect.BeginPass(i);
      DrawQuad(fan, divide);
      mo_Effect.EndPass();
      if (mb_RenderInSwap) {
        ++mu32_Swap;
        mb_SwapPending = true;
      }
    }
    mo_Effect.End();
    // The effect set shaders and states behind the driver's back.
    if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->ResetStateShadow();
  }
  mo_Display.RenderContext_UnsetAndPop();
  mo_Display.HLSL_UnbindTextures(&mo_Instance);
  mb_SkipNextPass = false;
}

void ScriptRun::DrawQuad(const ScriptVertex fan[4], i32 divide) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr) return;
  // Also takes a zero or negative QuadDivide, so the cast to unsigned below sees positive values.
  if (divide <= 1) {
    driver->DrawPrimitiveUP(kScriptTriangleFan, 2, fan, sizeof(ScriptVertex));
    return;
  }
  // The cap bounds the vertex buffer: 64 by 64 cells of 6 vertices are 24576 vertices.
  const u32 n = std::min(static_cast<u32>(divide), kScriptGridMax);
  const ScriptVertex& lt = fan[0];
  const f32 dx = (fan[3].x - lt.x) / static_cast<f32>(n), du = (fan[3].u - lt.u) / static_cast<f32>(n);
  const f32 dy = (fan[2].y - lt.y) / static_cast<f32>(n), dv = (fan[2].v - lt.v) / static_cast<f32>(n);
  std::vector<ScriptVertex> grid;
  grid.reserve(static_cast<size_t>(n) * n * 6);
  // Each cell starts from the very values its neighbour ended on, so shared edges match exactly
  // and leave no cracks.
  f32 y0 = lt.y, v0 = lt.v;
  for (u32 row = 0; row < n; ++row) {
    const f32 y1 = y0 + dy, v1 = v0 + dv;
    f32 x0 = lt.x, u0 = lt.u;
    for (u32 cell = 0; cell < n; ++cell) {
      const f32 x1 = x0 + dx, u1 = u0 + du;
      const ScriptVertex nn = {x0, y0, 1.0f, kScriptQuadColour, u0, v0};
      const ScriptVertex nf = {x0, y1, 1.0f, kScriptQuadColour, u0, v1};
      const ScriptVertex ff = {x1, y1, 1.0f, kScriptQuadColour, u1, v1};
      const ScriptVertex fn = {x1, y0, 1.0f, kScriptQuadColour, u1, v0};
      // Two triangles per cell, split along the diagonal from nn to ff; n = 2 gives 24 vertices
      // and 8 triangles.
      grid.insert(grid.end(), {nn, nf, ff, nn, ff, fn});
      x0 = x1;
      u0 = u1;
    }
    y0 = y1;
    v0 = v1;
  }
  driver->DrawPrimitiveUP(kScriptTriangleList, 2 * n * n, grid.data(), sizeof(ScriptVertex));
}

}  // namespace

void K3D_HLSL_Instance::Execute() {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr || po_HLSL == nullptr || po_HLSL->po_GetEffect() == nullptr) return;
  const u32 count = po_HLSL->u32_GetNbrTechniques();
  // Also keeps count - 1 below from wrapping.
  if (count == 0) return;
  // An index past the count takes the last technique.
  const u32 technique = u8_Technique < count ? u8_Technique : count - 1;
  const char* script = po_HLSL->pz_GetScript(technique);
  // Run copies the main target into a swap target and Pass alternates between the two, so all
  // three must exist before it starts.
  if (script == nullptr || display->mpo_MainTarget == nullptr || display->mapo_SwapTargets[0] == nullptr ||
      display->mapo_SwapTargets[1] == nullptr)
    return;
  ScriptRun run(*display, *this, *po_HLSL->po_GetEffect(), po_HLSL->h_GetTechnique(technique));
  run.Run(script);
}
