// The driver's lifecycle: creation of the layers and the device, present
// parameters, the depth-texture format, initialisation, the default states
// and destruction.
#include "driver/grd_driver.h"

#include <chrono>
#include <cstdio>
#include <bit>
#include <cstring>
#include <thread>

#include "driver/grd_debug_text.h"
#include "driver/grd_format.h"
#include "driver/grd_resource.h"
#include "driver/grd_shader_database.h"
#include "driver/grd_texture.h"
#include "platform/sys/checked.h"
#include "platform/window/window.h"

// Brings the rendering driver up and takes it down. GRD_b_CreateDriver constructs the object,
// whose constructors create the Direct3D object and the device, then publishes it in this global
// and runs b_Init, which builds the default states, shaders and textures and finally writes the
// default device state. Much of this code reaches the device through the global, so it must be set
// before b_Init and stay set until the destructor has run. Device state is paired with mt_Shadow,
// the driver's own record of what is set, and code that writes to the device directly has to
// update that record too.
GRD_Driver* GRD_gpo_Driver = nullptr;

// ---- Hooks ----

namespace {

// Nanoseconds from a clock that does not run backwards, so differences between two readings are
// never negative. The unit is why the default hooks give a frequency of 1000000000.
u64 SystemCounter() {
  return static_cast<u64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}
void SystemSleep(u32 milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
// Returns 0 when no window of the program has the focus.
u32 SystemActiveWindow() {
  const wnd::Window* window = wnd::po_GetFocus();
  return window != nullptr ? window->u32_Id() : 0;
}

GRD_tt_Hooks gt_Hooks = {&SystemCounter, 1000000000ull, &SystemSleep, &SystemActiveWindow};

// Takes the pointer by reference and clears it, so releasing the same member a second time does
// nothing.
template <class T>
void ReleaseState(T*& state) {
  if (state != nullptr) state->Release();
  state = nullptr;
}

// Codes above 2 fall back to the device default. For windowed devices the constructor has already
// turned codes above 1 into 0, so they get here as immediate presentation.
u32 IntervalToDevice(u32 code) {
  switch (code) {
    case 0: return gfx::Interval::Immediate;
    case 1: return gfx::Interval::One;
    case 2: return gfx::Interval::Two;
    default: return gfx::Interval::Default;
  }
}

}  // namespace

// The hooks are copied, so the caller's struct need not outlive the call. Null restores the system
// hooks, and each empty field is filled on its own, so users of the hooks can call them without a
// test. A custom counter given with frequency 0 is taken to count nanoseconds.
void GRD_SetHooks(const GRD_tt_Hooks* hooks) {
  gt_Hooks = hooks != nullptr ? *hooks : GRD_tt_Hooks{&SystemCounter, 1000000000ull, &SystemSleep, &SystemActiveWindow};
  if (gt_Hooks.pfn_u64_Counter == nullptr) gt_Hooks.pfn_u64_Counter = &SystemCounter;
  if (gt_Hooks.u64_CounterFrequency == 0) gt_Hooks.u64_CounterFrequency = 1000000000ull;
  if (gt_Hooks.pfn_Sleep == nullptr) gt_Hooks.pfn_Sleep = &SystemSleep;
  if (gt_Hooks.pfn_u32_GetActiveWindow == nullptr) gt_Hooks.pfn_u32_GetActiveWindow = &SystemActiveWindow;
}
const GRD_tt_Hooks& GRD_t_GetHooks() { return gt_Hooks; }

// Null until GRD_b_CreateDriver has published the driver, which includes the time its constructor
// runs.
gfx::Device* GRD_po_GetDevice() { return GRD_gpo_Driver != nullptr ? GRD_gpo_Driver->po_GetDevice() : nullptr; }

gfx::Format GRD_e_GetDeviceFormat(u32 format) {
  // The depth-texture format depends on the adapter, so it is passed in for the conversion.
  // Without a driver D24S8 is used, the same value SelectDepthTextureFormat starts from.
  return GRD_e_FormatToDevice(format,
                              GRD_gpo_Driver != nullptr ? GRD_gpo_Driver->e_GetDepthTextureFormat() : gfx::Format::D24S8);
}

// ---- Layers ----

GRD_Driver_Base::GRD_Driver_Base(const GRD_tt_DeviceSettings& settings) : mt_Settings(settings) {
  mu32_OtherPlatformBuild = (settings.u32_Flags & GRD_kSettings_OtherPlatformBuild) ? 1 : 0;
}

// The strings go with their holders, the state objects with the cache.
GRD_Driver_Base::~GRD_Driver_Base() = default;

// Keeps its own copy, or null when given null or when the allocation fails. The old text is freed
// first, so the argument must not point into the string already held.
void GRD_OwnedString::Set(const char* text) {
  if (mpz_Text != nullptr) MEM_gpo_Main->Free(mpz_Text);
  mpz_Text = nullptr;
  if (text == nullptr) return;
  // Room for the terminator: "abc" takes 4 bytes.
  const size_t n = std::strlen(text) + 1;
  mpz_Text = static_cast<char*>(MEM_gpo_Main->p_Alloc(static_cast<u32>(n)));
  if (mpz_Text != nullptr) std::memcpy(mpz_Text, text, n);
}

GRD_Driver_DX9::GRD_Driver_DX9(const GRD_tt_DeviceSettings& settings) : GRD_Driver_Base(settings) {
  mpo_Direct3D = gfx::Direct3DCreate(gfx::kSdkVersion);
}

// Runs after the destructor of GRD_Driver, which has released its own objects by then. What was
// made from the device goes before the device, and the device before the Direct3D object that
// created it.
GRD_Driver_DX9::~GRD_Driver_DX9() {
  GRD_DestroyDeclarationCache();
  if (mpo_EventQuery != nullptr) mpo_EventQuery->Release();
  if (mpo_Device != nullptr) mpo_Device->Release();
  if (mpo_Direct3D != nullptr) mpo_Direct3D->Release();
}

GRD_Driver_DX9_PC::GRD_Driver_DX9_PC(const GRD_tt_DeviceSettings& settings) : GRD_Driver_DX9(settings) {
  FillConstantCaches();
}

GRD_Driver_DX9_PC::~GRD_Driver_DX9_PC() {}

// A device that cannot be created is not reported here: mpo_Device stays null, and
// GRD_b_CreateDriver tests for that. Work that needs the global driver is left to b_Init.
GRD_Driver::GRD_Driver(const GRD_tt_DeviceSettings& settings, const char* shaderPath, const char* cachePath,
                       const char* fxListName, u32 targetPlatform)
    : GRD_Driver_DX9_PC(settings) {
  // A window cannot present at two frames per refresh: windowed devices take
  // immediate presentation for any code but 0 and 1.
  if ((mt_Settings.u32_Flags & GRD_kSettings_Windowed) && mt_Settings.u32_Interval > 1) mt_Settings.u32_Interval = 0;
  // Comes after the interval has been corrected, and before SelectDepthTextureFormat, which reads
  // the back buffer format filled in here.
  BuildPresentParameters();
  if (mpo_Direct3D != nullptr) {
    gfx::Device* device = nullptr;
    // Direct3D 9 may write the values it chose back into this struct, so it gets a copy and
    // mt_PresentParameters keeps what was asked for.
    gfx::PresentParameters parameters = mt_PresentParameters;
    // A pure device does not support reading most of its state back, so the current values have to
    // be known from mt_Shadow.
    if (gfx::Succeeded(mpo_Direct3D->CreateDevice(mu32_Adapter, me_DeviceType, mt_PresentParameters.hDeviceWindow,
                                                  gfx::Behaviour::HardwareVertexProcessing | gfx::Behaviour::PureDevice |
                                                      gfx::Behaviour::Multithreaded,
                                                  &parameters, &device)))
      mpo_Device = device;
  }
  if (mpo_Device != nullptr) {
    SelectDepthTextureFormat();
    // The result is not tested here; WaitForGPU returns at once when there is no query.
    mpo_Device->CreateQuery(gfx::QueryType::Event, &mpo_EventQuery);
  }
  mo_ShaderPath.Set(shaderPath);
  mo_CachePath.Set(cachePath);
  mo_FxListName.Set(fxListName != nullptr ? fxListName : "fxlist_PC.fxl");
  mu32_TargetPlatform = targetPlatform;
}

// The device is still alive here, since the base destructor releases it afterwards. The objects
// built on top of the driver go first, then the default states and textures, and the resources
// last.
GRD_Driver::~GRD_Driver() {
  delete mpo_DebugText;
  mpo_DebugText = nullptr;
  delete mpo_ShaderDatabase;
  mpo_ShaderDatabase = nullptr;
  if (mpo_DefaultStreamDecl != nullptr) mpo_DefaultStreamDecl->Release();
  mpo_DefaultStreamDecl = nullptr;
  ReleaseState(mpo_ClearBlend);
  ReleaseState(mpo_ClearDepthStencil);
  ReleaseState(mpo_DefaultDepthStencil);
  ReleaseState(mpo_DefaultBlend);
  ReleaseState(mpo_DefaultSampler);
  if (mpo_WhiteTexture != nullptr) mpo_WhiteTexture->Release();
  mpo_WhiteTexture = nullptr;
  ReleaseDefaultRenderContext();
  mo_Resources.Destroy();
}

// ---- Creation ----

u32 GRD_b_CreateDriver(const GRD_tt_DeviceSettings* settings, const char* shaderPath, const char* cachePath,
                       const char* fxListName, u32 /*ignored1*/, u32 /*ignored2*/, u32 targetPlatform, u32 /*ignored3*/) {
  // The settings are dereferenced without a test and must not be null. The path strings are copied
  // by the constructor.
  auto* driver = new GRD_Driver(*settings, shaderPath, cachePath, fxListName, targetPlatform);
  if (driver == nullptr) return 0;
  if (driver->po_GetDevice() == nullptr) {
    // Without a device no later step can work: no driver remains.
    delete driver;
    return 0;
  }
  // Published before b_Init because the steps there use it: GRD_DebugText::b_Create takes its
  // states from GRD_gpo_Driver. From here on a result of 0 leaves the driver in place, and
  // GRD_DestroyDriver is what frees it.
  GRD_gpo_Driver = driver;
  if (!GRD_b_CreateConstantBufferRegistry()) return 0;
  return driver->b_Init();
}

void GRD_DestroyDriver() {
  GRD_DestroyConstantBufferRegistry();
  delete GRD_gpo_Driver;
  // Cleared after the delete, so code run by the destructor can still reach the driver through the
  // global.
  GRD_gpo_Driver = nullptr;
}

void GRD_Driver::BuildPresentParameters() {
  gfx::PresentParameters& p = mt_PresentParameters;
  p = gfx::PresentParameters{};
  const u32 flags = mt_Settings.u32_Flags;
  p.BackBufferWidth = mt_Settings.u32_Width;
  p.BackBufferHeight = mt_Settings.u32_Height;
  p.BackBufferFormat = GRD_e_FormatToDevice(mt_Settings.u32_ColorFormat, me_DepthTextureFormat);
  if (flags & GRD_kSettings_Windowed) {
    // The copy swap effect allows just one back buffer, and a windowed device must give a refresh
    // rate of 0 because it follows the desktop.
    p.BackBufferCount = 1;
    p.SwapEffect = gfx::SwapEffect::Copy;
    p.FullScreen_RefreshRateInHz = 0;
  } else {
    p.BackBufferCount = 2;
    p.SwapEffect = gfx::SwapEffect::Flip;
    p.FullScreen_RefreshRateInHz = mt_Settings.u32_Refresh;
  }
  // Direct3D 9 accepts multisampling with the discard swap effect only, and neither mode above
  // uses that one.
  p.MultiSampleType = gfx::MultiSample::None;
  p.MultiSampleQuality = 0;
  p.hDeviceWindow = mt_Settings.u32_Window;
  p.Windowed = flags & GRD_kSettings_Windowed;
  p.EnableAutoDepthStencil = (flags & GRD_kSettings_AutoDepthStencil) ? 1 : 0;
  p.AutoDepthStencilFormat = GRD_e_FormatToDevice(mt_Settings.u32_DepthFormat, me_DepthTextureFormat);
  // With this flag the contents of the automatic depth buffer are undefined after a present, so
  // each frame has to clear it before use.
  p.Flags = (flags & GRD_kSettings_AutoDepthStencil) ? gfx::PresentFlag::DiscardDepthStencil : 0;
  p.PresentationInterval = IntervalToDevice(mt_Settings.u32_Interval);
}

// Chooses a depth format that can also be read as a texture. The vendor id selects two candidates
// in order of preference and the first one the adapter supports wins: for 0x10DE, RAWZ is tried
// only if INTZ is refused. D24S8 stays when the adapter cannot be identified, has another vendor
// id or supports neither candidate.
void GRD_Driver::SelectDepthTextureFormat() {
  me_DepthTextureFormat = gfx::Format::D24S8;
  gfx::AdapterIdentifier id{};
  if (mpo_Direct3D == nullptr || gfx::Failed(mpo_Direct3D->GetAdapterIdentifier(mu32_Adapter, 0, &id))) return;
  gfx::Format candidates[2];
  if (id.VendorId == 0x1002) {
    candidates[0] = gfx::Format::DF24;
    candidates[1] = gfx::Format::DF16;
  } else if (id.VendorId == 0x10DE) {
    candidates[0] = gfx::Format::INTZ;
    candidates[1] = gfx::Format::RAWZ;
  } else {
    return;
  }
  for (gfx::Format candidate : candidates) {
    if (gfx::Succeeded(mpo_Direct3D->CheckDeviceFormat(mu32_Adapter, me_DeviceType, mt_PresentParameters.BackBufferFormat,
                                                       gfx::Usage::DepthStencil, gfx::ResourceType::Texture, candidate))) {
      me_DepthTextureFormat = candidate;
      return;
    }
  }
}

// ---- Initialisation ----

u32 GRD_Driver::b_Init() {
  // Each step runs even if an earlier one failed, and ok gathers the results. What a failed run
  // has built stays in the members for the destructor.
  u32 ok = 1;
  // 1. Contexts and the declaration cache. Shader-cache builds for another
  // platform need that platform's compiler, which this system does not have.
  u32 step = b_CreateDefaultRenderContext();
  // The bitwise form has no short circuit, so the declaration cache is created even when the
  // render context failed.
  step &= GRD_b_CreateDeclarationCache();
  // Shader-cache builds for another platform need that platform's
  // compiler, which this system does not have (target 2 would load a
  // native library by a fixed name).
  if (mu32_OtherPlatformBuild) {
    AppendErrorText(mu32_TargetPlatform == 2 ? "shader builds for target 2 are refused\n"
                                             : "shader builds for another platform are not supported\n",
                    0);
    // Makes b_Init return 0 in the end, although the steps below still run.
    step = 0;
  }
  ok &= step;

  // 2. The default stream declaration: the full-screen quad's position and
  // texture coordinate.
  mpo_DefaultStreamDecl = new GRD_StreamDecl();
  step = 0;
  if (mpo_DefaultStreamDecl != nullptr) {
    mpo_DefaultStreamDecl->AddAttribute(GRD_StreamAttribute(0, 0, 2, 1, 0));
    // Offset 8 follows a position of two floats, so a vertex of the quad takes 16 bytes.
    mpo_DefaultStreamDecl->AddAttribute(GRD_StreamAttribute(0, 8, 2, 6, 0));
    step = mpo_DefaultStreamDecl->Build() != nullptr;
  }
  ok &= step;

  // 3. Shader database.
  ok &= b_CreateShaderDatabase();

  // 4. ZCopy shader: packed depth needs its own permutation.
  const GRD_FX_HANDLE system("system\\system.fx");
  // The depth format was settled in the constructor. For formats other than RAWZ the macro mask is
  // 0, which selects the plain permutation.
  mo_ZCopy.Init(system, GRD_TECH_HANDLE(system, "tech_ZCopy"), 0,
                me_DepthTextureFormat == gfx::Format::RAWZ ? GRD_MACRO_HANDLE(system, "USE_PACKED_Z").u32_GetBitMask() : 0);

  // 5. Default states.
  ok &= b_CreateDefaultStates();

  // 6. Debug text.
  mpo_DebugText = new GRD_DebugText();
  ok &= mpo_DebugText != nullptr && mpo_DebugText->b_Create();

  // 7. White texture.
  ok &= b_CreateWhiteTexture();

  // 8, 9. Clear states and shaders, default shader lists.
  if (mpo_ClearBlend == nullptr) mpo_ClearBlend = mo_StateCache.po_GetBlendState(GRD_tt_BlendStateDesc());
  if (mpo_ClearDepthStencil == nullptr)
    mpo_ClearDepthStencil = mo_StateCache.po_GetDepthStencilState(GRD_tt_DepthStencilStateDesc(0, 0));
  if (!mu32_OtherPlatformBuild) {
    CreateClearShaders();
    CreateDefaultShaderLists();
  }

  // The default states bind the declaration, textures and state objects made above, so they are
  // written only once all of those exist.
  if (!ok) return 0;
  mu8_Initialised = 1;
  SetDefaultStates();
  return 1;
}

// A second call keeps the existing database and reports success.
u32 GRD_Driver::b_CreateShaderDatabase() {
  if (mpo_ShaderDatabase != nullptr) return 1;
  mpo_ShaderDatabase = new GRD_ShaderDatabase(mo_ShaderPath.pz_Get(), mo_CachePath.pz_Get(), mo_FxListName.pz_Get());
  if (mpo_ShaderDatabase == nullptr) return 0;
  mpo_ShaderDatabase->StartUp();
  return 1;
}

// Creates only what is still missing, so it can be called again without replacing states already
// held.
u32 GRD_Driver::b_CreateDefaultStates() {
  if (mpo_DefaultDepthStencil == nullptr) {
    GRD_tt_DepthStencilStateDesc desc(1, 1);
    desc.SetDepthFunc(3);
    mpo_DefaultDepthStencil = mo_StateCache.po_GetDepthStencilState(desc);
  }
  if (mpo_DefaultBlend == nullptr) mpo_DefaultBlend = mo_StateCache.po_GetBlendState(GRD_tt_BlendStateDesc());
  if (mpo_DefaultSampler == nullptr) mpo_DefaultSampler = mo_StateCache.po_GetSamplerState(GRD_tt_SamplerStateDesc());
  return mpo_DefaultDepthStencil != nullptr && mpo_DefaultBlend != nullptr && mpo_DefaultSampler != nullptr;
}

// One texel with all channels full, so multiplying by it changes nothing. SetDefaultStates binds
// it wherever no other texture is set. If the lock fails the texture stays in the member and the
// destructor releases it.
u32 GRD_Driver::b_CreateWhiteTexture() {
  GRD_tt_TextureDesc desc(1, 1, GRD_kFormat_A8R8G8B8, 1, 1, 1);
  mpo_WhiteTexture = GRD_po_CreateTexture(&desc, GRD_kTexture_DeviceTexture);
  if (mpo_WhiteTexture == nullptr) return 0;
  GRD_tt_TextureLockInfo lock(0, 0, 0);
  if (!mpo_WhiteTexture->b_Lock(&lock)) return 0;
  const u32 white = 0xFFFFFFFFu;
  std::memcpy(lock.p_Data, &white, 4);
  mpo_WhiteTexture->Unlock(lock);
  return 1;
}

void GRD_Driver::CreateClearShaders() {
  const GRD_FX_HANDLE system("system\\system.fx");
  const GRD_TECH_HANDLE clear(system, "tech_ClearColorBuffer"), clearMRT(system, "tech_ClearMRTColorBuffer");
  for (u32 n = 1; n <= 4; ++n) {
    // Index n - 1 holds the shaders for n render targets, so a clear of three targets finds its
    // pair at index 2.
    mao_ClearColor[n - 1].Init(system, clear, 0, GRD_u32_MRTMacros(system, n));
    mao_ClearMRT[n - 1].Init(system, clearMRT, 0, GRD_u32_MRTMacros(system, n));
  }
}

void GRD_Driver::CreateDefaultShaderLists() {
  // The list index stands for the number of targets, with 0 treated as 1: lists 0 and 1 are both
  // built for one target, list 2 for two and list 3 for three.
  static constexpr u32 kTargets[4] = {1, 1, 2, 3};
  const GRD_FX_HANDLE effect("system\\default.fx");
  const GRD_TECH_HANDLE technique(effect, "tech_DefaultShader");
  for (u32 i = 0; i < 4; ++i) mao_DefaultLists[i].Init(effect, technique, 0, GRD_u32_MRTMacros(effect, kTargets[i]));
}

// Fills in the default shaders for the current number of render targets, counting more than 4 as
// 4. Each pair is set up on first use and then kept. A shader passed in is replaced when it is
// null or not compiled, or in any case with force; if the default pair lacks that shader, the
// caller's pointer is left as it was.
void GRD_Driver::GetDefaultShaders(GRD_VertexShader** vertexShader, GRD_PixelShader** pixelShader, u32 force) {
  const u32 count = mo_CurrentContext.ux_GetRTCount() > 4 ? 4 : mo_CurrentContext.ux_GetRTCount();
  if (!mau32_DefaultPairKnown[count]) {
    const GRD_FX_HANDLE effect("system\\default.fx");
    mao_DefaultPairs[count].Init(effect, GRD_TECH_HANDLE(effect, "tech_DefaultShader"), 0, GRD_u32_MRTMacros(effect, count));
    mau32_DefaultPairKnown[count] = 1;
  }
  const GRD_Shader& pair = mao_DefaultPairs[count];
  if (vertexShader != nullptr && pair.po_GetVertexShader() != nullptr &&
      (force || *vertexShader == nullptr || !(*vertexShader)->b_IsCompiled()))
    *vertexShader = pair.po_GetVertexShader();
  if (pixelShader != nullptr && pair.po_GetPixelShader() != nullptr &&
      (force || *pixelShader == nullptr || !(*pixelShader)->b_IsCompiled()))
    *pixelShader = pair.po_GetPixelShader();
}

// ---- Default states ----

void GRD_Driver::SetDefaultStates() {
  // The record is reset before anything is written, then filled with the same values the device
  // receives. When a default changes, the device write and its mt_Shadow line have to change
  // together.
  ResetStateShadow();
  RS(gfx::RS::CullMode, gfx::Cull::CCW);
  RS(gfx::RS::ZEnable, 1);
  // Direct3D 9 reads both bias states as the bits of a float. The bits of 0.0f are all zero, so a
  // plain 0 works here, but another value would need a bit cast.
  RS(gfx::RS::DepthBias, 0);
  RS(gfx::RS::SlopeScaleDepthBias, 0);
  RS(gfx::RS::FillMode, gfx::Fill::Solid);
  RS(gfx::RS::AlphaTestEnable, 0);
  RS(gfx::RS::AlphaRef, 0);
  RS(gfx::RS::AlphaFunc, gfx::Cmp::Always);
  RS(gfx::RS::ScissorTestEnable, 1);
  RS(gfx::RS::ClipPlaneEnable, 0);
  mt_Shadow.u32_CullMode = 1;
  mt_Shadow.u32_FillMode = gfx::Fill::Solid;
  mt_Shadow.u32_AlphaTestEnable = 0;
  mt_Shadow.u32_AlphaRef = 0;
  mt_Shadow.u32_AlphaFunc = gfx::Cmp::Always;
  mt_Shadow.u8_Flags |= GRD_tt_StateShadow::kFlag_ScissorTest;
  mt_Shadow.u32_ClipPlaneEnable = 0;

  if (mpo_DefaultDepthStencil != nullptr) ForceDepthStencilState(mpo_DefaultDepthStencil);
  // Passes 32 set bits through an f32 parameter. Read as a number they are a NaN, which compares
  // unequal even to itself, so the value can only be compared by its bits.
  if (mpo_DefaultBlend != nullptr) ForceBlendState(mpo_DefaultBlend, std::bit_cast<f32>(0xFFFFFFFFu));

  // Direct3D 9 has 16 samplers for pixel shaders and, in the loop after this, 4 for vertex
  // shaders. Binding white lets a shader that samples an unused slot read white.
  for (u32 i = 0; i < 16; ++i) {
    if (mpo_DefaultSampler != nullptr) ForceSamplerState(i, mpo_DefaultSampler);
    SetTexture(i, mpo_WhiteTexture);
  }
  for (u32 i = 0; i < 4; ++i) {
    if (mpo_DefaultSampler != nullptr) ForceVertexSamplerState(i, mpo_DefaultSampler);
    SetVertexTexture(i, mpo_WhiteTexture);
  }

  // The streams are unbound directly on the device, so each record is put back to its empty value
  // to match.
  for (u32 i = 0; i < gfx::kStreamCount; ++i) {
    mpo_Device->SetStreamSource(i, nullptr, 0, 0);
    mt_Shadow.at_Streams[i] = GRD_tt_StateShadow::Stream();
  }
  mpo_Device->SetIndices(nullptr);
  if (mpo_DefaultStreamDecl != nullptr) SetStreamDecl(mpo_DefaultStreamDecl, 0);
  mpo_Device->SetVertexShader(nullptr);
  mpo_Device->SetPixelShader(nullptr);
  // The two calls above go past SetShader, so the record must be cleared by hand or it would still
  // name shaders that are no longer bound.
  mt_Shadow.po_VertexShader = nullptr;
  mt_Shadow.po_PixelShader = nullptr;
  FillConstantCaches();

  RS(gfx::RS::FogEnable, 0);
  RS(gfx::RS::FogTableMode, gfx::Fog::None);
  RS(gfx::RS::FogColor, 0);
  // Render states are 32-bit integers, so floats are passed as their bits: 1.0f goes in as
  // 0x3F800000.
  RS(gfx::RS::FogStart, std::bit_cast<u32>(0.0f));
  RS(gfx::RS::FogEnd, std::bit_cast<u32>(1.0f));
  RS(gfx::RS::FogDensity, std::bit_cast<u32>(1.0f));
  RS(gfx::RS::PointSize, std::bit_cast<u32>(1.0f));
  mt_Shadow.u32_FogEnable = 0;
  mt_Shadow.u32_FogTableMode = gfx::Fog::None;
  mt_Shadow.u32_FogColor = 0;
  mt_Shadow.f32_FogStart = 0.0f;
  mt_Shadow.f32_FogEnd = 1.0f;
  mt_Shadow.f32_FogDensity = 1.0f;
}

// ---- Adapter queries ----

u32 GRD_Driver::b_IsNVidiaAdapter() {
  gfx::AdapterIdentifier id{};
  return mpo_Direct3D != nullptr && gfx::Succeeded(mpo_Direct3D->GetAdapterIdentifier(mu32_Adapter, 0, &id)) &&
         id.VendorId == 0x10DE;
}

void GRD_Driver::GetDriverDescription(char* buffer, u32 size) {
  gfx::AdapterIdentifier id{};
  if (mpo_Direct3D == nullptr || gfx::Failed(mpo_Direct3D->GetAdapterIdentifier(mu32_Adapter, 0, &id))) {
    std::snprintf(buffer, size, "unknown driver");
    return;
  }
  const u32 high = id.DriverVersion.HighPart, low = id.DriverVersion.LowPart;
  // The version is four 16-bit parts, two in each half: a high part of 0x0009000F prints as 9.15.
  // The precision limits how much of the description is read, and snprintf cuts the result to the
  // buffer.
  std::snprintf(buffer, size, "%.512s (%i.%i.%i.%i)", id.Description, static_cast<int>(high >> 16),
                static_cast<int>(high & 0xFFFF), static_cast<int>(low >> 16), static_cast<int>(low & 0xFFFF));
}

// The usage is one code, not a set of flags: 3 matches no case and is checked as a plain texture,
// just like 0. The answer holds for use together with the current back buffer format.
u32 GRD_Driver::b_CheckTextureFormat(u32 format, u32 usage) {
  u32 deviceUsage = 0;
  switch (usage) {
    case 1: deviceUsage = gfx::Usage::RenderTarget; break;
    case 2: deviceUsage = gfx::Usage::QueryFilter; break;
    case 4: deviceUsage = gfx::Usage::QueryPostPixelShaderBlending; break;
    case 8: deviceUsage = gfx::Usage::DepthStencil; break;
    case 16: deviceUsage = gfx::Usage::Dynamic; break;
    default: break;
  }
  return mpo_Direct3D != nullptr &&
         gfx::Succeeded(mpo_Direct3D->CheckDeviceFormat(mu32_Adapter, me_DeviceType, mt_PresentParameters.BackBufferFormat,
                                                        deviceUsage, gfx::ResourceType::Texture,
                                                        GRD_e_FormatToDevice(format, me_DepthTextureFormat)));
}

void GRD_Driver::WaitForGPU() {
  if (mpo_EventQuery == nullptr) return;
  mpo_EventQuery->Issue(gfx::Issue::End);
  // Waits in a busy loop until the GPU has reached the query. The flush sends the queued commands,
  // without which the query might never be reached. An error code differs from gfx::False, so a
  // lost device ends the loop as well.
  while (mpo_EventQuery->GetData(nullptr, 0, gfx::GetData::Flush) == gfx::False) {
  }
}

// Also works before a driver exists, by creating a Direct3D object for the length of the call.
// Without one, both results are 0.
void GRD_GetMaxAdapterResolution(u32* width, u32* height) {
  gfx::Direct3D* d3d = GRD_gpo_Driver != nullptr ? GRD_gpo_Driver->po_GetDirect3D() : nullptr;
  const bool temporary = d3d == nullptr;
  gfx::Format format = gfx::Format::X8R8G8B8;
  if (temporary)
    d3d = gfx::Direct3DCreate(gfx::kSdkVersion);
  else
    format = GRD_gpo_Driver->t_GetPresentParameters().BackBufferFormat;
  u32 w = 0, h = 0;
  if (d3d != nullptr) {
    const u32 count = d3d->GetAdapterModeCount(0, format);
    for (u32 i = 0; i < count; ++i) {
      gfx::DisplayMode mode{};
      if (gfx::Failed(d3d->EnumAdapterModes(0, format, i, &mode))) continue;
      // Width and height are maximised separately, so the pair need not be a real mode: 1920x1080
      // and 1600x1200 give 1920x1200.
      if (mode.Width > w) w = mode.Width;
      if (mode.Height > h) h = mode.Height;
    }
    if (temporary) d3d->Release();
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

// ---- Strings ----

void GRD_Driver::AppendErrorText(const char* text, u32 number) {
  // The number is replaced on each call, even when the text below no longer fits.
  mu32_ErrorNumber = number;
  const size_t have = std::strlen(maz_ErrorText), add = std::strlen(text);
  // A text is added whole or not at all: with 1000 characters held, 22 more fit and 23 do not. The
  // copy includes the terminator, so the buffer stays a valid string.
  if (have + add + 1 > 1023) return;
  std::memcpy(maz_ErrorText + have, text, add + 1);
}
