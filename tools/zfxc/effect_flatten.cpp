/*
 * Preprocesses an effect into tokens, prints them back as text and creates an effect from that
 * text. FlattenEffect runs these steps in order and returns early with the diagnostics when
 * preprocessing fails. Check gets the printed text without macros or an include handler, so a
 * leftover dependency on either shows up there. The text stays filled in when Check fails, so
 * callers must go by ok.
 */
#include "zfxc/effect_flatten.h"

#include <vector>

#include "platform/gfx/gfx_debug.h"
#include "platform/gfx/hlsl/preprocessor.h"

namespace effecttools {

namespace {

// The tokens as text: a line break where a source line started, one space
// between the other tokens.
std::string TokensAsLines(const std::vector<gfx::hlsl::Token>& tokens) {
  std::string out;
  bool first = true;
  for (const gfx::hlsl::Token& t : tokens) {
    if (t.kind == gfx::hlsl::TokKind::End) break;
    // The break comes from the next token's line-start flag, so a run of blank lines shrinks to
    // one break.
    if (t.kind == gfx::hlsl::TokKind::Newline) continue;
    // The separator also keeps tokens from merging: two '+' tokens stay "+ +" and do not become
    // "++".
    if (!first) out += (t.flags & gfx::hlsl::kLineStart) ? '\n' : ' ';
    out += t.text;
    first = false;
  }
  if (!out.empty()) out += '\n';
  return out;
}

// Creates the effect on a recording device and counts its techniques and
// passes.
bool Check(const std::string& text, FlattenResult* result) {
  gfx::DeviceConfig config;
  config.backend = gfx::BackendKind::Null;
  config.windowSink = false;
  gfx::Direct3D* d3d = gfx::Direct3DCreateWithConfig(gfx::kSdkVersion, config);
  if (d3d == nullptr) return false;
  gfx::PresentParameters p{};
  p.BackBufferWidth = 16;
  p.BackBufferHeight = 16;
  p.BackBufferFormat = gfx::Format::X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = gfx::SwapEffect::Copy;
  p.Windowed = 1;
  p.hDeviceWindow = 1;  // a window id the device never paints (no window sink)
  gfx::Device* device = nullptr;
  bool ok = false;
  if (d3d->CreateDevice(0, gfx::DevType::HAL, 1, gfx::Behaviour::HardwareVertexProcessing, &p, &device) == gfx::Ok) {
    gfx::x::Effect* effect = nullptr;
    gfx::x::Buffer* errors = nullptr;
    const gfx::Result r = gfx::x::CreateEffect(device, text.data(), static_cast<u32>(text.size()), nullptr, nullptr, 0,
                                               nullptr, &effect, &errors);
    // Read before the result is tested, so messages from a successful creation are kept too; the
    // string copies them before the buffer is released.
    if (errors != nullptr) {
      result->messages = static_cast<const char*>(errors->GetBufferPointer());
      errors->Release();
    }
    if (r == gfx::Ok) {
      gfx::x::EffectDesc desc{};
      effect->GetDesc(&desc);
      result->techniques = desc.Techniques;
      for (u32 t = 0; t < desc.Techniques; ++t) {
        gfx::x::TechniqueDesc td{};
        effect->GetTechniqueDesc(effect->GetTechnique(t), &td);
        // Summed over the techniques: two with 1 and 2 passes give 3.
        result->passes += td.Passes;
      }
      effect->Release();
      ok = true;
    }
    device->Release();
  } else {
    result->messages = "no recording device\n";
  }
  d3d->Release();
  return ok;
}

}  // namespace

FlattenResult FlattenEffect(std::string_view source, const gfx::x::Macro* macros, gfx::x::Include* include) {
  FlattenResult result;
  gfx::hlsl::TextStore store;
  gfx::hlsl::Diagnostics diags;
  std::vector<gfx::hlsl::Token> tokens;
  if (!gfx::hlsl::Preprocess(source, macros, include, store, diags, &tokens)) {
    result.messages = diags.Text();
    return result;
  }
  result.text = TokensAsLines(tokens);
  result.ok = Check(result.text, &result);
  return result;
}

}  // namespace effecttools
