// The graphics driver: the one object that owns the device and what the
// renderer needs of it (present parameters, render contexts, the state cache
// and the shadow of the device state, the default states, the white texture,
// the debug text and the shader database). Made once by GRD_b_CreateDriver,
// reached through GRD_gpo_Driver, ended by GRD_DestroyDriver.
//
// Four layers, each deriving from the one before: GRD_Driver_Base (settings,
// state cache, shadow, contexts, default states, paths), GRD_Driver_DX9 (the
// device and its entry object, present parameters, depth-texture format,
// event query), GRD_Driver_DX9_PC (gamma ramp, the resources re-made after a
// reset, the present rectangle) and GRD_Driver (the operations).
#pragma once

#include "base/containers/too_vector.h"
#include "base/memory/memory_arena.h"
#include "driver/grd_render_context.h"
#include "driver/grd_shader.h"
#include "driver/grd_state_cache.h"
#include "math/math_records.h"
#include "platform/gfx/gfx.h"
#include "platform/sys/types.h"

class GRD_BaseTexture;
class GRD_DebugText;
class GRD_FX_HANDLE;
class GRD_TECH_HANDLE;
class GRD_Resource;
class GRD_ShaderDatabase;
class GRD_StreamDecl;
class GRD_VertexBuffer;

// Creation settings: back-buffer size and engine formats, presentation
// interval code (0 immediate, 1 one, 2 two, else default), full-screen
// refresh rate, flags and the window id (platform/window).
struct GRD_tt_DeviceSettings {
  u32 u32_Width = 0;
  u32 u32_Height = 0;
  u32 u32_ColorFormat = 16;
  u32 u32_DepthFormat = 8;
  u32 u32_Interval = 0;
  u32 u32_Refresh = 0;
  u32 u32_Flags = 0;
  u32 u32_Window = 0;
};
inline constexpr u32 GRD_kSettings_Windowed = 0x1;
inline constexpr u32 GRD_kSettings_AutoDepthStencil = 0x2;
inline constexpr u32 GRD_kSettings_OtherPlatformBuild = 0x4;
inline constexpr u32 GRD_kSettings_FrameTime = 0x8;

// What the driver asks of the system: the performance counter (ticks and
// ticks per second), sleeping and the id of the active window (0: none).
// Tests install their own.
struct GRD_tt_Hooks {
  u64 (*pfn_u64_Counter)() = nullptr;
  u64 u64_CounterFrequency = 0;
  void (*pfn_Sleep)(u32 milliseconds) = nullptr;
  u32 (*pfn_u32_GetActiveWindow)() = nullptr;
};
// null: the system's counter (nanoseconds of the monotonic clock), sleep and
// the window with the keyboard focus.
void GRD_SetHooks(const GRD_tt_Hooks* hooks);
const GRD_tt_Hooks& GRD_t_GetHooks();

// The shadow of the device state: what was last sent, compared before
// anything is sent again.
struct GRD_tt_StateShadow {
  static constexpr u8 kFlag_ScissorTest = 0x08;
  static constexpr u32 kInvalid = 0xFFFFFFFFu;

  GRD_BlendState* po_Blend = nullptr;
  GRD_DepthStencilState* po_DepthStencil = nullptr;
  f32 f32_BlendFactor = 0.0f;      // the factor last asked for
  f32 f32_SentBlendFactor = 0.0f;  // the factor last sent (a NaN pattern when unknown)
  u32 au32_Blend[2] = {};
  u32 au32_DepthStencil[3] = {};
  u8 u8_Flags = 0;
  u32 u32_CullMode = 0;  // engine cull: 0 none, 1 counter-clockwise, 2 clockwise
  // Fill mode, alpha test switch, alpha reference and alpha function as last
  // sent (device values).
  u32 u32_FillMode = 0;
  u32 u32_AlphaTestEnable = 0;
  u32 u32_AlphaRef = 0;
  u32 u32_AlphaFunc = 0;
  u32 u32_ClipPlaneEnable = 0;
  MTH_tt_Vector4 at_ClipPlanes[6] = {};
  GRD_tt_Rect t_Scissor;

  struct PixelSampler {
    GRD_SamplerState* po_State = nullptr;
    GRD_tt_SamplerStateDesc t_Desc;
    u32 au32_Filter[3] = {kInvalid, kInvalid, kInvalid};  // magnification, minification, mip
  };
  struct VertexSampler {
    GRD_SamplerState* po_State = nullptr;
    GRD_tt_SamplerStateDesc t_Desc;
  };
  PixelSampler at_PixelSamplers[16];
  VertexSampler at_VertexSamplers[4];

  // Textures of the 16 pixel and 4 vertex stages; a stage whose bit is clear
  // in u32_TexValid (pixel bits 0-15, vertex bits 16-19) is sent whatever it
  // holds.
  GRD_BaseTexture* apo_PixelTextures[16] = {};
  GRD_BaseTexture* apo_VertexTextures[4] = {};
  u32 u32_TexValid = 0;

  GRD_StreamDecl* po_StreamDecl = nullptr;
  u32 u32_StreamDeclValue = 0;
  u32 b_StreamDeclValid = 0;
  gfx::VertexShader* po_VertexShader = nullptr;
  gfx::PixelShader* po_PixelShader = nullptr;

  // Vertex streams as last sent (buffer, stride, offset).
  struct Stream {
    GRD_VertexBuffer* po_Buffer = nullptr;
    u32 u32_Stride = 0;
    u32 u32_Offset = 0;
  };
  Stream at_Streams[gfx::kStreamCount];

  // Target slots: colour 0 to 3, then the depth-stencil slot.
  GRD_tt_RenderTargetInfo at_Targets[5];

  u32 u32_FogEnable = kInvalid, u32_FogTableMode = kInvalid, u32_FogColor = kInvalid;
  f32 f32_FogStart = 0.0f, f32_FogEnd = 0.0f, f32_FogDensity = 0.0f;
};

// A string copy in the engine arena, freed with its holder.
class GRD_OwnedString {
 public:
  GRD_OwnedString() = default;
  ~GRD_OwnedString() { Set(nullptr); }
  GRD_OwnedString(const GRD_OwnedString&) = delete;
  GRD_OwnedString& operator=(const GRD_OwnedString&) = delete;
  // Stores a copy of text (null clears).
  void Set(const char* text);
  const char* pz_Get() const { return mpz_Text; }

 private:
  char* mpz_Text = nullptr;
};

class GRD_Driver_Base : public MEM_Allocator_S {
 public:
  explicit GRD_Driver_Base(const GRD_tt_DeviceSettings& settings);
  virtual ~GRD_Driver_Base();
  GRD_Driver_Base(const GRD_Driver_Base&) = delete;
  GRD_Driver_Base& operator=(const GRD_Driver_Base&) = delete;

  const GRD_tt_DeviceSettings& t_GetSettings() const { return mt_Settings; }
  GRD_StateCache& o_GetStateCache() { return mo_StateCache; }
  const GRD_tt_StateShadow& t_GetShadow() const { return mt_Shadow; }
  const GRD_RenderContext& o_GetCurrentRenderContext() const { return mo_CurrentContext; }
  const GRD_RenderContext& o_GetDefaultRenderContext() const { return mo_DefaultContext; }
  GRD_BaseTexture* po_GetWhiteTexture() const { return mpo_WhiteTexture; }
  GRD_DebugText* po_GetDebugText() const { return mpo_DebugText; }
  GRD_ShaderDatabase* po_GetShaderDatabase() const { return mpo_ShaderDatabase; }
  GRD_StreamDecl* po_GetDefaultStreamDecl() const { return mpo_DefaultStreamDecl; }
  GRD_BlendState* po_GetDefaultBlendState() const { return mpo_DefaultBlend; }
  GRD_DepthStencilState* po_GetDefaultDepthStencilState() const { return mpo_DefaultDepthStencil; }
  GRD_SamplerState* po_GetDefaultSamplerState() const { return mpo_DefaultSampler; }
  const GRD_Shader& o_GetClearMRTShader(u32 count) const { return mao_ClearMRT[count - 1]; }
  const GRD_Shader& o_GetDefaultShaderList(u32 i) const { return mao_DefaultLists[i]; }
  const char* pz_GetErrorText() const { return maz_ErrorText; }
  f32 f32_GetGamma() const { return mf32_Gamma; }
  void SetGamma(f32 gamma) { mf32_Gamma = gamma; }
  void SetEngineFrozen(u32 frozen) { mu32_EngineFrozen = frozen; }

 protected:
  GRD_tt_DeviceSettings mt_Settings;
  GRD_StateCache mo_StateCache;
  GRD_tt_StateShadow mt_Shadow;
  GRD_RenderContext mo_CurrentContext;
  GRD_RenderContext mo_DefaultContext;
  GRD_RenderContext mo_ScratchContext;
  GRD_DepthStencilState* mpo_DefaultDepthStencil = nullptr;
  GRD_BlendState* mpo_DefaultBlend = nullptr;
  GRD_SamplerState* mpo_DefaultSampler = nullptr;
  u32 mu32_OtherPlatformBuild = 0;
  u32 mu32_TargetPlatform = 0;
  u32 mu32_EngineFrozen = 0;
  GRD_OwnedString mo_ShaderPath;
  GRD_OwnedString mo_CachePath;
  GRD_OwnedString mo_FxListName;
  GRD_OwnedString mo_CompileOptions;
  char maz_ErrorText[1024] = {};
  u32 mu32_ErrorNumber = 0;
  GRD_BaseTexture* mpo_WhiteTexture = nullptr;
  GRD_DebugText* mpo_DebugText = nullptr;
  GRD_ShaderDatabase* mpo_ShaderDatabase = nullptr;
  GRD_StreamDecl* mpo_DefaultStreamDecl = nullptr;
  // System shader lists: clear colour and clear MRT per target count 1 to 4,
  // the default shader per list; the default pair per colour-target count.
  GRD_Shader mao_ClearColor[4];
  GRD_Shader mao_ClearMRT[4];
  GRD_Shader mao_DefaultLists[4];
  GRD_Shader mao_DefaultPairs[5];
  u32 mau32_DefaultPairKnown[5] = {};
  GRD_BlendState* mpo_ClearBlend = nullptr;
  GRD_DepthStencilState* mpo_ClearDepthStencil = nullptr;
  f32 mf32_Gamma = 1.0f;
  f32 mf32_AppliedGamma = 1.0f;
  u32 mu32_OverlayLine = 3;
};

class GRD_Driver_DX9 : public GRD_Driver_Base {
 public:
  explicit GRD_Driver_DX9(const GRD_tt_DeviceSettings& settings);
  ~GRD_Driver_DX9() override;

  gfx::Device* po_GetDevice() const { return mpo_Device; }
  gfx::Direct3D* po_GetDirect3D() const { return mpo_Direct3D; }
  const gfx::PresentParameters& t_GetPresentParameters() const { return mt_PresentParameters; }
  gfx::Format e_GetDepthTextureFormat() const { return me_DepthTextureFormat; }

 protected:
  gfx::Device* mpo_Device = nullptr;
  gfx::Direct3D* mpo_Direct3D = nullptr;
  gfx::PresentParameters mt_PresentParameters{};
  gfx::Format me_DepthTextureFormat = gfx::Format::D24S8;
  u32 mu32_Adapter = 0;
  gfx::DevType me_DeviceType = gfx::DevType::HAL;
  gfx::Query* mpo_EventQuery = nullptr;
};

// Hardware instancing: instance count (0: off), number of geometry streams
// (the instance stream follows them), stride and offset in the instance
// buffer, the instance buffer.
struct GRD_tt_Instancing {
  u32 u32_InstanceCount = 0;
  u32 u32_GeometryStreams = 0;
  u32 u32_Stride = 0;
  u32 u32_Offset = 0;
  GRD_VertexBuffer* po_Buffer = nullptr;
};

// One pair of device-loss callbacks: the lost function, the reset function
// and the two arguments both receive.
struct GRD_DeviceLostCallackData {
  void (*pfn_Lost)(void* argument1, void* argument2) = nullptr;
  void (*pfn_Reset)(void* argument1, void* argument2) = nullptr;
  void* p_Argument1 = nullptr;
  void* p_Argument2 = nullptr;
};

class GRD_Driver_DX9_PC : public GRD_Driver_DX9 {
 public:
  // Register counts of the shader-constant caches.
  static constexpr u32 kVertexFloatRegisters = 256;
  static constexpr u32 kPixelFloatRegisters = 224;
  static constexpr u32 kBoolRegisters = 16;
  static constexpr u32 kIntRegisters = 16;

  explicit GRD_Driver_DX9_PC(const GRD_tt_DeviceSettings& settings);
  ~GRD_Driver_DX9_PC() override;

  // Resources released before a reset and made again after it, in the order
  // they came: add (1) appends, remove (0) takes the resource out.
  void RegisterResource(GRD_Resource* resource, u32 add = 1) {
    if (add)
      mo_Resources.x_AddUnique(resource);
    else
      RemoveResource(resource);
  }
  void UnregisterResource(GRD_Resource* resource) { RegisterResource(resource, 0); }
  u32 u32_GetRegisteredCount() const { return mo_Resources.u32_GetCount(); }
  GRD_Resource* po_GetRegistered(u32 i) const { return mo_Resources[i]; }
  const GRD_Shader& o_GetZCopyShader() const { return mo_ZCopy; }
  const GRD_tt_Instancing& t_GetInstancing() const { return mt_Instancing; }
  // The cached value of a register (tests and the constant setters).
  const f32* pf32_GetVertexConstant(u32 i) const { return maf32_VertexF[i]; }
  const f32* pf32_GetPixelConstant(u32 i) const { return maf32_PixelF[i]; }
  u32 u32_GetCallbackCount() const { return mo_Callbacks.u32_GetCount(); }

 protected:
  void RemoveResource(GRD_Resource* resource);
  // Every cached register takes the byte 0xCA, a value no caller sends, so
  // the next value of each is sent.
  void FillConstantCaches();

  gfx::GammaRamp mt_GammaRamp{};
  TOOvector<GRD_Resource*> mo_Resources;
  TOOvector<GRD_DeviceLostCallackData> mo_Callbacks;
  GRD_tt_Instancing mt_Instancing;
  // What was last sent to each shader-constant register.
  f32 maf32_VertexF[kVertexFloatRegisters][4];
  f32 maf32_PixelF[kPixelFloatRegisters][4];
  i32 mai32_VertexB[kBoolRegisters];
  i32 mai32_PixelB[kBoolRegisters];
  i32 mai32_VertexI[kIntRegisters][4];
  i32 mai32_PixelI[kIntRegisters][4];
  // Set while the device resources are released and the device not yet
  // reset (a recovery that could not finish).
  u32 mb_ResourcesReleased = 0;
  GRD_Shader mo_ZCopy;
  u32 mu32_PresentWidth = 0;
  u32 mu32_PresentHeight = 0;
};

class GRD_Driver : public GRD_Driver_DX9_PC {
 public:
  GRD_Driver(const GRD_tt_DeviceSettings& settings, const char* shaderPath, const char* cachePath,
             const char* fxListName, u32 targetPlatform);
  ~GRD_Driver() override;

  // ---- Lifecycle ----
  u32 b_Init();
  u32 b_IsInitialised() const { return mu8_Initialised; }
  void BuildPresentParameters();
  void SelectDepthTextureFormat();
  void SetDefaultStates();
  u32 b_IsNVidiaAdapter();
  void GetDriverDescription(char* buffer, u32 size);
  // Usage codes: 1 render target, 2 filtering, 4 post-shader blending, 8
  // depth-stencil, 16 dynamic; any other value checks plain texture use.
  u32 b_CheckTextureFormat(u32 format, u32 usage);
  void WaitForGPU();

  void SetShaderPath(const char* path) { mo_ShaderPath.Set(path); }
  void SetCachePath(const char* path) { mo_CachePath.Set(path); }
  void SetFxListName(const char* name) { mo_FxListName.Set(name); }
  const char* pz_GetShaderPath() const { return mo_ShaderPath.pz_Get(); }
  const char* pz_GetCachePath() const { return mo_CachePath.pz_Get(); }
  const char* pz_GetFxListName() const { return mo_FxListName.pz_Get(); }
  u32 b_IsOtherPlatformBuild() const { return mu32_OtherPlatformBuild; }
  u32 u32_GetTargetPlatform() const { return mu32_TargetPlatform; }
  void AppendErrorText(const char* text, u32 number);
  void SetCompileOptions(const char* text) { mo_CompileOptions.Set(text); }
  const char* pz_GetCompileOptions() const { return mo_CompileOptions.pz_Get(); }

  // ---- States (the shadow decides what is sent) ----
  u32 SetBlendState(GRD_BlendState* state);
  u32 SetBlendStateWithFactor(GRD_BlendState* state, f32 factor);
  u32 SetDepthStencilState(GRD_DepthStencilState* state);
  u32 SetSamplerState(u32 sampler, GRD_SamplerState* state);
  u32 SetVertexSamplerState(u32 sampler, GRD_SamplerState* state);
  void ResetSamplerState(u32 sampler);
  u32 SetTexture(u32 stage, GRD_BaseTexture* texture);
  u32 SetVertexTexture(u32 stage, GRD_BaseTexture* texture);
  void SetClipPlane(u32 index, const MTH_tt_Vector4& plane);
  void SetClipPlaneEnable(u32 mask);
  void ForceBlendState(GRD_BlendState* state, f32 factor);
  void ForceDepthStencilState(GRD_DepthStencilState* state);
  void ForceSamplerState(u32 sampler, GRD_SamplerState* state);
  void ForceVertexSamplerState(u32 sampler, GRD_SamplerState* state);
  void ResetStateShadow();
  // Binds null to every stage holding the texture (pixel stages also get the
  // default sampler state again).
  void UnbindFromStages(GRD_BaseTexture* texture);
  void SetStreamDecl(GRD_StreamDecl* declaration, u32 value);

  // ---- Contexts, frame, clear ----
  // options 0: only what differs from the shadow is sent; any other value
  // binds every slot again and sends viewport and scissor whatever the
  // shadow says (after the device was restored).
  void SetRenderContext(const GRD_RenderContext* context, u32 options = 0);
  u32 SetColorBuffer(u32 index, GRD_BaseTexture* texture, u32 mipLevel, u32 layer);
  u32 SetDepthBuffer(GRD_BaseTexture* texture);
  void SetBackBufferNoDepth();
  void SetViewport(const GRD_tt_Viewport& viewport);
  void SetScissor(u32 enable, const GRD_tt_Rect& rect);
  // Flags: bits 0-3 colour targets 0 to 3, 0x10 depth, 0x20 stencil.
  void Clear(u32 flags, const GRD_tt_ClearColor& colors, f32 depth, u32 stencil);
  void BeginScene();
  void EndScene();
  void Flip();
  void Present();
  void SetPresentSize(u32 width, u32 height);
  u32 b_GetRenderTargetData(GRD_BaseTexture* source, GRD_BaseTexture* destination, u32 face);
  void PrintDebugText(f32 x, f32 y, u32 color, u32 color2, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  f32 f32_GetDebugTextLineHeight() const;
  void ReleaseDefaultRenderContext();
  u32 b_CreateDefaultRenderContext();
  u32 b_SetRenderTargetSlot(u32 slot, GRD_BaseTexture* texture, u32 mipLevel, u32 layer);
  void DrawFullScreenQuad();
  // Replaces each shader that is not compiled (or each, with force) by the
  // default pair's member for the current colour-target count.
  void GetDefaultShaders(GRD_VertexShader** vertexShader, GRD_PixelShader** pixelShader, u32 force);
  f32 f32_GetSmoothedFrameTime() const { return mf32_SmoothedFrameTime; }
  // The viewport in force: the last one sent, or the whole of colour target
  // 0 when binding it since reset the device's.
  const GRD_tt_Viewport& t_GetLastViewport() const { return mt_LastViewport; }
  // Sends cull mode none unless the engine cull mode is none already.
  void SetCullNone() {
    if (mt_Shadow.u32_CullMode == 0) return;
    RS(gfx::RS::CullMode, gfx::Cull::None);
    mt_Shadow.u32_CullMode = 0;
  }
  // Engine cull mode (0 none, 1 counter-clockwise, 2 clockwise), sent only
  // when it differs from the shadow; other values are refused.
  void SetCullMode(u32 cull);
  // Solid or wireframe fill, the alpha-test switch, and the alpha reference
  // (low byte) and device compare function: each sent only when it changes.
  void SetWireframe(u32 on);
  void SetAlphaTestEnable(u32 on);
  void SetAlphaFunc(u32 reference, u32 function);

  // A texture about to be deleted leaves the shadow and the contexts.
  void ForgetTexture(GRD_BaseTexture* texture);
  // A vertex buffer about to be deleted leaves the stream shadow.
  void ForgetVertexBuffer(const GRD_Resource* buffer);

  // ---- Shaders, streams, draws ----
  // Makes the pair current: a member without device shader is replaced by
  // the default shader for the current colour-target count; each shader is
  // sent when it is not the current one.
  void SetShaders(GRD_VertexShader* vertexShader, GRD_PixelShader* pixelShader);
  void SetShaderPair(GRD_VertexShader* vertexShader, GRD_PixelShader* pixelShader) { SetShaders(vertexShader, pixelShader); }
  // Looks the permutation up and makes its pair current.
  void SetTechnique(const GRD_FX_HANDLE& effect, const GRD_TECH_HANDLE& technique, u32 vertexMask, u32 pixelMask);
  // Forgets the current shaders (device and shadow).
  void ForgetShaders();
  // Resolves a pair again from the key the database recorded for it, when
  // its resolved bit is clear.
  void RefreshShader(GRD_Shader* pair);
  // RefreshShader, then SetShaders with the pair's members.
  void SetShader(GRD_Shader* pair);
  // A device shader of the code with the byte size of its function; null
  // when the device refuses the code.
  gfx::VertexShader* CreateVertexShader(const u32* code, u32* size);
  gfx::PixelShader* CreatePixelShader(const u32* code, u32* size);
  // Binds a buffer (or null) to stream 0 to 15; sent only when buffer,
  // stride or offset differ from what the stream holds.
  void SetStreamSource(u32 stream, GRD_VertexBuffer* buffer, u32 stride, u32 offset);
  void SetInstancing(const GRD_tt_Instancing& instancing);
  void ResetInstancing();
  // Topology codes: 1 line list, 3 point list, 4 triangle strip, 5 line
  // strip, 7 triangle fan, any other code triangle list.
  void DrawPrimitive(u32 topology, u32 firstVertex, u32 primitiveCount);
  void DrawPrimitiveUP(u32 topology, u32 primitiveCount, const void* vertices, u32 stride);
  // Binds an index buffer (or null); sent only when it is not the bound one.
  void SetIndices(GRD_IndexBuffer* buffer);
  // An indexed draw of the bound index buffer from startIndex, over
  // numVertices vertices from baseVertex.
  void DrawIndexedPrimitive(u32 topology, i32 baseVertex, u32 numVertices, u32 startIndex, u32 primitiveCount);
  // An index buffer about to be deleted is unbound.
  void ForgetIndexBuffer(const GRD_Resource* buffer);
  // The cached constant setters: blocks of up to 8 registers are compared
  // with what was last sent and sent only when they differ. Ranges outside
  // the registers are refused.
  void SetVertexShaderConstantF(u32 first, const f32* data, u32 count);
  void SetPixelShaderConstantF(u32 first, const f32* data, u32 count);
  void SetVertexShaderConstantB(u32 first, const i32* data, u32 count);
  void SetPixelShaderConstantB(u32 first, const i32* data, u32 count);
  void SetVertexShaderConstantI(u32 first, const i32* data, u32 count);
  void SetPixelShaderConstantI(u32 first, const i32* data, u32 count);

  // ---- Device loss ----
  // Before each frame: 0 when the application is full screen and its window
  // is not the active one (after a 500 ms sleep), or when a lost device
  // could not be reset within this call (the next call tries again); 1
  // otherwise, also after a recovery. force rebuilds a healthy device.
  u32 b_CheckDevice(u32 force);
  // Adds a callback pair unless the same four words are registered already.
  void RegisterDeviceLostCallback(void (*lost)(void*, void*), void (*reset)(void*, void*), void* argument1,
                                  void* argument2);
  void ReleaseDeviceResources();
  // Resets the device with the present parameters: the device's result.
  // Sleeps a second before each try; a code other than Ok,
  // DriverInternalError and OutOfVideoMemory is tried again, at most
  // kResetAttempts times in one call.
  gfx::Result ResetDevice();
  void RestoreDeviceResources();
  static constexpr u32 kResetAttempts = 3;

 private:
  u32 b_CreateShaderDatabase();
  u32 b_CreateDefaultStates();
  u32 b_CreateWhiteTexture();
  void CreateClearShaders();
  void CreateDefaultShaderLists();
  void ApplyRenderContext(const GRD_RenderContext& context, u32 force);
  void ApplyBlendState(GRD_BlendState* state);
  void SendBlendFactor(f32 factor);
  void ApplyDepthStencilState(GRD_DepthStencilState* state);
  void ApplyPixelSampler(u32 sampler, GRD_SamplerState* state);
  void ApplyVertexSampler(u32 sampler, GRD_SamplerState* state);
  void ClearWithShader(const GRD_tt_ClearColor& colors);
  void FrameTimeOverlay();
  void ApplyGamma();
  void RS(gfx::RS state, u32 value) { mpo_Device->SetRenderState(state, value); }

  u8 mu8_Initialised = 0;
  u32 mb_ForceTargets = 0;  // the next context binds every slot again
  GRD_IndexBuffer* mpo_BoundIndices = nullptr;
  GRD_tt_Viewport mt_LastViewport;
  u64 mu64_LastOverlayCounter = 0;
  f32 mf32_SmoothedFrameTime = 0.0f;
};

extern GRD_Driver* GRD_gpo_Driver;

// Makes the driver and runs its initialisation: 1 when everything succeeded.
// When the device cannot be made no driver remains (GRD_gpo_Driver stays
// null) and 0 is returned; a later step that fails leaves the driver usable
// and returns 0. fxListName null means "fxlist_PC.fxl".
u32 GRD_b_CreateDriver(const GRD_tt_DeviceSettings* settings, const char* shaderPath, const char* cachePath,
                       const char* fxListName, u32 ignored1, u32 ignored2, u32 targetPlatform, u32 ignored3);
void GRD_DestroyDriver();
gfx::Device* GRD_po_GetDevice();
// The largest adapter width and height of the back-buffer format (each on its
// own); works before the driver exists.
void GRD_GetMaxAdapterResolution(u32* width, u32* height);
