// libFuzzer target: effects created from effect text on a device of the null
// back end (the effect is built, every pass compiled and its shaders made).
// The input is the effect text, optionally followed by include files
// (hlsl_fuzz_driver.h); an odd length creates it twice with a shared
// parameter pool. A created
// effect is walked: its parameters read and set back, every pass of every
// technique begun and ended.
//
// An input whose first byte is 1, 2 or 3 goes instead, after that byte, to
// the renderer's stored-effect readers: 1 the effect resource body (a u16
// version, then the body), 2 the effect instance chunk, 3 the shadow
// instance chunk. References they queue are dropped after each input.

#include <string>
#include <vector>

#include "fuzz/hlsl_fuzz_driver.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_debug.h"
#include "platform/gfx/gfxx.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "fuzz/entry_fuzz_driver.h"
#include "shaders/memory_include.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_hlsl.h"
#include "visual/materials/k3d_hlsl_instance.h"
#include "visual/k3d_shadow_instance.h"

namespace {

gfx::Direct3D* g_D3D = nullptr;
gfx::Device* g_Device = nullptr;

void Walk(gfx::x::Effect* effect) {
  gfx::x::EffectDesc desc{};
  if (effect->GetDesc(&desc) != gfx::Ok) return;
  for (u32 i = 0; i < desc.Parameters && i < 64; ++i) {
    const gfx::x::Handle parameter = effect->GetParameter(0, i);
    gfx::x::ParameterDesc p{};
    if (effect->GetParameterDesc(parameter, &p) != gfx::Ok || p.Bytes > 4096) continue;
    std::vector<u8> value(p.Bytes);
    if (effect->GetValue(parameter, value.data(), p.Bytes) == gfx::Ok)
      effect->SetValue(parameter, value.data(), p.Bytes);
  }
  for (u32 t = 0; t < desc.Techniques && t < 8; ++t) {
    if (effect->SetTechnique(effect->GetTechnique(t)) != gfx::Ok) continue;
    u32 passes = 0;
    if (effect->Begin(&passes, 0) != gfx::Ok) continue;
    for (u32 pass = 0; pass < passes && pass < 8; ++pass) {
      if (effect->BeginPass(pass) != gfx::Ok) continue;
      effect->CommitChanges();
      effect->EndPass();
    }
    effect->End();
  }
}

void Quiet(const char*) {}

// The stored-effect readers over a bounded copy of the bytes.
void ReadStored(u8 which, const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);
  {
    LOA_ReadBufferScope bounds(bytes.data(), static_cast<u32>(bytes.size()));
    char* cursor = bytes.data();
    if (which == 1) {
      const u16 version = LOA_u16_Read(&cursor, LOA_kModeAlways);
      K3D_HLSL effect;
      effect.pu32_LoadFromBuffer(reinterpret_cast<u32*>(cursor), version);
    } else if (which == 2) {
      for (int chunk = 0; chunk < 4 && !LOA_b_ReadFailed(); ++chunk) {
        K3D_HLSL_Instance* instance = K3D_HLSL_Instance::p_CreateFromBuffer(&cursor);
        if (instance == nullptr) break;
        LOA_Reset();
        instance->Destroy();
      }
    } else {
      K3D_ShadowInstance shadow;
      K3D_S::SDW_pu32_LoadFromBuffer(&shadow, reinterpret_cast<u32*>(cursor));
    }
  }
  LOA_Reset();
  LOA_ClearReadFailed();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  CFG_SetReportFunction(&Quiet);
  gfx::DeviceConfig config;
  config.backend = gfx::BackendKind::Null;
  config.windowSink = false;
  g_D3D = gfx::Direct3DCreateWithConfig(gfx::kSdkVersion, config);
  if (g_D3D == nullptr) return 1;
  gfx::PresentParameters p{};
  p.BackBufferWidth = 32;
  p.BackBufferHeight = 32;
  p.BackBufferFormat = gfx::Format::X8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = gfx::SwapEffect::Copy;
  p.hDeviceWindow = 1;
  p.Windowed = 1;
  p.PresentationInterval = gfx::Interval::Immediate;
  if (g_D3D->CreateDevice(0, gfx::DevType::HAL, 1, gfx::Behaviour::HardwareVertexProcessing, &p, &g_Device) != gfx::Ok)
    return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 1 && data[0] >= 1 && data[0] <= 3) {
    ReadStored(data[0], data + 1, size - 1);
    return 0;
  }
  std::string text;
  shadertools::MemoryInclude include;
  for (const auto& [name, body] : hlslfuzz::SplitInput(data, size, &text)) include.Add(name, body);
  // With a pool the text is created twice, the second effect taking the
  // shared values of the first.
  gfx::x::EffectPool* pool = nullptr;
  if ((size & 1) != 0 && gfx::x::CreateEffectPool(&pool) != gfx::Ok) return 0;
  for (int copy = 0; copy < (pool != nullptr ? 2 : 1); ++copy) {
    gfx::x::Effect* effect = nullptr;
    gfx::x::Buffer* errors = nullptr;
    gfx::x::CreateEffect(g_Device, text.data(), static_cast<u32>(text.size()), nullptr, &include, 0, pool, &effect,
                         &errors);
    if (effect != nullptr) {
      Walk(effect);
      effect->Release();
    }
    if (errors != nullptr) errors->Release();
  }
  if (pool != nullptr) pool->Release();
  return 0;
}
