// The graphics device: a software device with the shape of a Direct3D 9
// device, for the engine's graphics driver and renderer.
//
// Everything lives in system memory. The device keeps the whole state model
// (bindings, render and sampler states, constants, pools, locks, device loss
// and reset) and checks every call; its back end does the drawing. The Null
// back end records draws without drawing them; the Soft back end rasterizes
// them (soft_backend.cpp, soft_raster.h). The test surface (configuration,
// faults, call trace, draw records, read-back) is in gfx_debug.h.
//
// Conventions
// - Results are `Result` values with the documented numbers (Ok, False,
//   InvalidCall, DeviceLost, ...). Every call checks its arguments and returns
//   InvalidCall rather than read or write outside an object.
// - Objects are reference counted: creation gives a count of 1, AddRef and
//   Release return the new count. Getters that hand out an object add a
//   reference. Binding an object to the device (SetTexture, SetStreamSource,
//   SetIndices, SetRenderTarget, SetDepthStencilSurface,
//   SetVertexDeclaration, SetVertexShader, SetPixelShader) keeps it alive until
//   it is unbound, so an object released while bound stays valid.
// - The surfaces of a texture's levels share the texture's count: a reference
//   to a level surface keeps its texture alive.
// - Windows are named by the 32-bit ids of platform/window (Window::u32_Id),
//   never by pointers.
// - Calls come from one thread at a time. A device created with
//   Behaviour::Multithreaded serialises its calls with a lock; without it,
//   checked builds stop the program when two threads are inside at once.
#pragma once

#include "platform/sys/types.h"

namespace gfx {

// ---- Results ----

using Result = i32;

inline constexpr Result Ok = 0;
inline constexpr Result False = 1;
inline constexpr Result Fail = static_cast<Result>(0x80004005u);
inline constexpr Result OutOfMemory = static_cast<Result>(0x8007000Eu);
inline constexpr Result InvalidCall = static_cast<Result>(0x8876086Cu);
inline constexpr Result NotAvailable = static_cast<Result>(0x8876086Au);
inline constexpr Result NotFound = static_cast<Result>(0x88760866u);
inline constexpr Result DeviceLost = static_cast<Result>(0x88760868u);
inline constexpr Result DeviceNotReset = static_cast<Result>(0x88760869u);
inline constexpr Result DriverInternalError = static_cast<Result>(0x88760827u);
inline constexpr Result OutOfVideoMemory = static_cast<Result>(0x8876017Cu);

constexpr bool Failed(Result result) { return result < 0; }
constexpr bool Succeeded(Result result) { return result >= 0; }

// ---- Enumerations (documented values) ----

inline constexpr u32 kSdkVersion = 32;

// Render states. Float states carry the bit pattern of their f32 value.
enum class RS : u32 {
  ZEnable = 7,
  FillMode = 8,
  ZWriteEnable = 14,
  AlphaTestEnable = 15,
  SrcBlend = 19,
  DestBlend = 20,
  CullMode = 22,
  ZFunc = 23,
  AlphaRef = 24,
  AlphaFunc = 25,
  AlphaBlendEnable = 27,
  FogEnable = 28,
  FogColor = 34,
  FogTableMode = 35,
  FogStart = 36,
  FogEnd = 37,
  FogDensity = 38,
  StencilEnable = 52,
  StencilFail = 53,
  StencilZFail = 54,
  StencilPass = 55,
  StencilFunc = 56,
  StencilRef = 57,
  StencilMask = 58,
  StencilWriteMask = 59,
  ClipPlaneEnable = 152,
  PointSize = 154,
  ColorWriteEnable = 168,
  BlendOp = 171,
  ScissorTestEnable = 174,
  SlopeScaleDepthBias = 175,
  TwoSidedStencilMode = 185,
  CCW_StencilFail = 186,
  CCW_StencilZFail = 187,
  CCW_StencilPass = 188,
  CCW_StencilFunc = 189,
  ColorWriteEnable1 = 190,
  ColorWriteEnable2 = 191,
  ColorWriteEnable3 = 192,
  BlendFactor = 193,
  SRGBWriteEnable = 194,
  DepthBias = 195,
  SeparateAlphaBlendEnable = 206,
  SrcBlendAlpha = 207,
  DestBlendAlpha = 208,
  BlendOpAlpha = 209,
};
// One past the largest render-state number.
inline constexpr u32 kRenderStateLimit = 210;

// Sampler states.
enum class SS : u32 {
  AddressU = 1,
  AddressV = 2,
  AddressW = 3,
  BorderColor = 4,
  MagFilter = 5,
  MinFilter = 6,
  MipFilter = 7,
  MipMapLodBias = 8,
  MaxMipLevel = 9,
  MaxAnisotropy = 10,
  SRGBTexture = 11,
};
inline constexpr u32 kSamplerStateLimit = 12;

// Samplers and texture stages: pixel samplers 0-15, vertex samplers 257-260.
inline constexpr u32 kPixelSamplerCount = 16;
inline constexpr u32 kVertexSampler0 = 257;
inline constexpr u32 kVertexSamplerCount = 4;

namespace Blend {
inline constexpr u32 Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5, InvSrcAlpha = 6, DestAlpha = 7,
                     InvDestAlpha = 8, DestColor = 9, InvDestColor = 10, SrcAlphaSat = 11, BlendFactor = 14,
                     InvBlendFactor = 15;
}
namespace BlendOp {
inline constexpr u32 Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5;
}
namespace Cmp {
inline constexpr u32 Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6, GreaterEqual = 7,
                     Always = 8;
}
namespace StencilOp {
inline constexpr u32 Keep = 1, Zero = 2, Replace = 3, IncrSat = 4, DecrSat = 5, Invert = 6, Incr = 7, Decr = 8;
}
namespace Cull {
inline constexpr u32 None = 1, CW = 2, CCW = 3;
}
namespace Fill {
inline constexpr u32 Point = 1, Wireframe = 2, Solid = 3;
}
namespace TexAddress {
inline constexpr u32 Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5;
}
namespace TexFilter {
inline constexpr u32 None = 0, Point = 1, Linear = 2, Anisotropic = 3;
}
namespace Fog {
inline constexpr u32 None = 0;  // FogTableMode
}

enum class Prim : u32 {
  PointList = 1,
  LineList = 2,
  LineStrip = 3,
  TriangleList = 4,
  TriangleStrip = 5,
  TriangleFan = 6,
};

namespace DeclType {
inline constexpr u8 Float1 = 0, Float2 = 1, Float3 = 2, Float4 = 3, D3DColor = 4, UByte4 = 5, Short2 = 6, Short4 = 7,
                    UByte4N = 8, Short2N = 9, Short4N = 10, UShort2N = 11, UShort4N = 12, Float16_2 = 15,
                    Float16_4 = 16, Unused = 17;
}
namespace DeclUsage {
inline constexpr u8 Position = 0, BlendWeight = 1, BlendIndices = 2, Normal = 3, PSize = 4, TexCoord = 5, Tangent = 6,
                    Binormal = 7, TessFactor = 8, PositionT = 9, Color = 10, Fog = 11, Depth = 12, Sample = 13;
}
namespace DeclMethod {
inline constexpr u8 Default = 0;
}

enum class Format : u32 {
  Unknown = 0,
  R8G8B8 = 20,  // memory-size table only
  A8R8G8B8 = 21,
  X8R8G8B8 = 22,
  R5G6B5 = 23,
  X1R5G5B5 = 24,  // memory-size table only
  A1R5G5B5 = 25,  // memory-size table only
  A4R4G4B4 = 26,
  A8 = 28,
  A2B10G10R10 = 31,
  G16R16 = 34,
  A2R10G10B10 = 35,
  A16B16G16R16 = 36,
  P8 = 41,  // memory-size table only
  L8 = 50,
  A8L8 = 51,
  A4L4 = 52,
  V8U8 = 60,  // memory-size table only
  V16U16 = 64,
  D24S8 = 75,
  D16 = 80,
  L16 = 81,
  VertexData = 100,
  Index16 = 101,
  Index32 = 102,
  R16F = 111,
  G16R16F = 112,
  A16B16G16R16F = 113,
  R32F = 114,
  G32R32F = 115,
  A32B32G32R32F = 116,
  DXT1 = 0x31545844,
  DXT2 = 0x32545844,  // memory-size table only
  DXT3 = 0x33545844,
  DXT4 = 0x34545844,  // memory-size table only
  DXT5 = 0x35545844,
  YUY2 = 0x32595559,  // memory-size table only
  DF16 = 0x36314644,
  DF24 = 0x34324644,
  INTZ = 0x5A544E49,
  RAWZ = 0x5A574152,
  Null = 0x4C4C554E,  // "NULL": a target without memory
};

namespace Usage {
inline constexpr u32 RenderTarget = 0x1, DepthStencil = 0x2, WriteOnly = 0x8, Points = 0x40, NPatches = 0x100,
                     Dynamic = 0x200, AutoGenMipMap = 0x400, QueryFilter = 0x20000,
                     QueryPostPixelShaderBlending = 0x80000, QueryVertexTexture = 0x100000;
}

enum class Pool : u32 { Default = 0, Managed = 1, SystemMem = 2 };

namespace Lock {
inline constexpr u32 ReadOnly = 0x10, NoSysLock = 0x800, NoOverwrite = 0x1000, Discard = 0x2000, DoNotWait = 0x4000,
                     NoDirtyUpdate = 0x8000;
}

enum class ResourceType : u32 {
  Surface = 1,
  Volume = 2,
  Texture = 3,
  VolumeTexture = 4,
  CubeTexture = 5,
  VertexBuffer = 6,
  IndexBuffer = 7,
};

namespace Clear {
inline constexpr u32 Target = 1, ZBuffer = 2, Stencil = 4;
}
namespace SwapEffect {
inline constexpr u32 Discard = 1, Flip = 2, Copy = 3;
}
namespace PresentFlag {
inline constexpr u32 DiscardDepthStencil = 2;
}
namespace Interval {
inline constexpr u32 Default = 0, One = 1, Two = 2, Immediate = 0x80000000u;
}
namespace Behaviour {
inline constexpr u32 Multithreaded = 0x4, PureDevice = 0x10, HardwareVertexProcessing = 0x40;
}
enum class DevType : u32 { HAL = 1 };
enum class QueryType : u32 { Event = 8, Occlusion = 9 };
namespace Issue {
inline constexpr u32 End = 1, Begin = 2;
}
namespace GetData {
inline constexpr u32 Flush = 1;
}
namespace StreamFreq {
inline constexpr u32 IndexedData = 0x40000000u, InstanceData = 0x80000000u;
}
namespace GammaRampFlag {
inline constexpr u32 Calibrate = 1;
}
namespace CubeFace {
inline constexpr u32 PositiveX = 0, NegativeX = 1, PositiveY = 2, NegativeY = 3, PositiveZ = 4, NegativeZ = 5;
}
namespace MultiSample {
inline constexpr u32 None = 0;
}

// ---- Structures (field order and widths as documented) ----

struct Rect {
  i32 left;
  i32 top;
  i32 right;
  i32 bottom;
};

struct Box {
  u32 Left;
  u32 Top;
  u32 Right;
  u32 Bottom;
  u32 Front;
  u32 Back;
};

struct Viewport {
  u32 X;
  u32 Y;
  u32 Width;
  u32 Height;
  f32 MinZ;
  f32 MaxZ;
};

struct LockedRect {
  i32 Pitch;
  void* pBits;
};

struct LockedBox {
  i32 RowPitch;
  i32 SlicePitch;
  void* pBits;
};

struct PresentParameters {
  u32 BackBufferWidth;
  u32 BackBufferHeight;
  gfx::Format BackBufferFormat;
  u32 BackBufferCount;
  u32 MultiSampleType;
  u32 MultiSampleQuality;
  u32 SwapEffect;
  u32 hDeviceWindow;  // window id
  u32 Windowed;
  u32 EnableAutoDepthStencil;
  gfx::Format AutoDepthStencilFormat;
  u32 Flags;
  u32 FullScreen_RefreshRateInHz;
  u32 PresentationInterval;
};

struct DisplayMode {
  u32 Width;
  u32 Height;
  u32 RefreshRate;
  gfx::Format Format;
};

struct SurfaceDesc {
  gfx::Format Format;
  gfx::ResourceType Type;
  u32 Usage;
  gfx::Pool Pool;
  u32 MultiSampleType;
  u32 MultiSampleQuality;
  u32 Width;
  u32 Height;
};

struct VolumeDesc {
  gfx::Format Format;
  gfx::ResourceType Type;
  u32 Usage;
  gfx::Pool Pool;
  u32 Width;
  u32 Height;
  u32 Depth;
};

struct VertexBufferDesc {
  gfx::Format Format;  // VertexData
  gfx::ResourceType Type;
  u32 Usage;
  gfx::Pool Pool;
  u32 Size;
  u32 FVF;
};

struct IndexBufferDesc {
  gfx::Format Format;  // Index16 or Index32
  gfx::ResourceType Type;
  u32 Usage;
  gfx::Pool Pool;
  u32 Size;
};

// One element of a vertex declaration; a declaration ends with
// kDeclEnd = {0xFF, 0, Unused, 0, 0, 0}.
struct VertexElement {
  u16 Stream;
  u16 Offset;
  u8 Type;
  u8 Method;
  u8 Usage;
  u8 UsageIndex;
};
static_assert(sizeof(VertexElement) == 8, "a vertex element is 8 bytes");
inline constexpr VertexElement kDeclEnd = {0xFF, 0, DeclType::Unused, 0, 0, 0};
// Elements of one declaration, the end element not counted.
inline constexpr u32 kMaxVertexElements = 64;

struct GammaRamp {
  u16 red[256];
  u16 green[256];
  u16 blue[256];
};

struct DriverVersion {
  u32 LowPart;
  u32 HighPart;
};

struct AdapterIdentifier {
  char Driver[512];
  char Description[512];
  char DeviceName[32];
  gfx::DriverVersion DriverVersion;
  u32 VendorId;
  u32 DeviceId;
  u32 SubSysId;
  u32 Revision;
};

// Register files of the shader stages.
inline constexpr u32 kVertexFloatRegisters = 256;
inline constexpr u32 kPixelFloatRegisters = 224;
inline constexpr u32 kBoolRegisters = 16;
inline constexpr u32 kIntRegisters = 16;
inline constexpr u32 kStreamCount = 16;
inline constexpr u32 kMaxRenderTargets = 4;
inline constexpr u32 kClipPlaneCount = 6;

// ---- Objects ----

class Object {
 public:
  virtual u32 AddRef() = 0;
  virtual u32 Release() = 0;

 protected:
  Object() = default;
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
};

class Resource : public Object {
 public:
  virtual gfx::ResourceType GetType() = 0;
};

class Surface : public Resource {
 public:
  virtual Result GetDesc(SurfaceDesc* desc) = 0;
  // Surfaces in the SYSTEMMEM and MANAGED pools, lockable render targets and
  // levels of lockable textures. rect null: the whole surface.
  virtual Result LockRect(LockedRect* locked, const Rect* rect, u32 flags) = 0;
  virtual Result UnlockRect() = 0;
};

class BaseTexture : public Resource {
 public:
  // Levels the texture shows (1 for AUTOGENMIPMAP textures).
  virtual u32 GetLevelCount() = 0;
};

class Texture : public BaseTexture {
 public:
  virtual Result GetLevelDesc(u32 level, SurfaceDesc* desc) = 0;
  virtual Result GetSurfaceLevel(u32 level, Surface** surface) = 0;
  virtual Result LockRect(u32 level, LockedRect* locked, const Rect* rect, u32 flags) = 0;
  virtual Result UnlockRect(u32 level) = 0;
};

class CubeTexture : public BaseTexture {
 public:
  virtual Result GetLevelDesc(u32 level, SurfaceDesc* desc) = 0;
  // Faces in the order +X -X +Y -Y +Z -Z (CubeFace).
  virtual Result GetCubeMapSurface(u32 face, u32 level, Surface** surface) = 0;
  virtual Result LockRect(u32 face, u32 level, LockedRect* locked, const Rect* rect, u32 flags) = 0;
  virtual Result UnlockRect(u32 face, u32 level) = 0;
};

class VolumeTexture : public BaseTexture {
 public:
  virtual Result GetLevelDesc(u32 level, VolumeDesc* desc) = 0;
  // box null: the whole level.
  virtual Result LockBox(u32 level, LockedBox* locked, const Box* box, u32 flags) = 0;
  virtual Result UnlockBox(u32 level) = 0;
};

class VertexBuffer : public Resource {
 public:
  // size 0: from offset to the end.
  virtual Result Lock(u32 offset, u32 size, void** data, u32 flags) = 0;
  virtual Result Unlock() = 0;
  virtual Result GetDesc(VertexBufferDesc* desc) = 0;
};

class IndexBuffer : public Resource {
 public:
  virtual Result Lock(u32 offset, u32 size, void** data, u32 flags) = 0;
  virtual Result Unlock() = 0;
  virtual Result GetDesc(IndexBufferDesc* desc) = 0;
};

class VertexShader : public Object {
 public:
  // data null: *bytes receives the size of the function. Otherwise *bytes is
  // the room at data, which must hold the whole function.
  virtual Result GetFunction(void* data, u32* bytes) = 0;
};

class PixelShader : public Object {
 public:
  virtual Result GetFunction(void* data, u32* bytes) = 0;
};

class VertexDeclaration : public Object {};

class Query : public Object {
 public:
  virtual QueryType GetType() = 0;
  // Bytes GetData writes: 4 for both kinds (a BOOL, a sample count).
  virtual u32 GetDataSize() = 0;
  virtual Result Issue(u32 flags) = 0;
  // False while the result is not there yet. data may be null (size 0).
  virtual Result GetData(void* data, u32 size, u32 flags) = 0;
};

class Debug;

class Device : public Object {
 public:
  virtual Result TestCooperativeLevel() = 0;
  virtual Result Reset(PresentParameters* parameters) = 0;
  // sourceRect, destRect null: the whole back buffer; destWindow 0: the
  // device window; dirtyRegion must be null.
  virtual Result Present(const Rect* sourceRect, const Rect* destRect, u32 destWindow, const void* dirtyRegion) = 0;
  virtual Result BeginScene() = 0;
  virtual Result EndScene() = 0;
  // Rectangles are not supported: count 0 and rects null.
  virtual Result Clear(u32 count, const Rect* rects, u32 flags, u32 colour, f32 z, u32 stencil) = 0;

  virtual Result GetBackBuffer(u32 swapChain, u32 backBuffer, u32 type, Surface** surface) = 0;
  virtual Result GetDepthStencilSurface(Surface** surface) = 0;
  virtual Result SetRenderTarget(u32 index, Surface* surface) = 0;
  virtual Result SetDepthStencilSurface(Surface* surface) = 0;
  virtual Result SetViewport(const Viewport* viewport) = 0;
  virtual Result GetViewport(Viewport* viewport) = 0;
  virtual Result SetScissorRect(const Rect* rect) = 0;
  virtual Result GetScissorRect(Rect* rect) = 0;
  virtual Result SetGammaRamp(u32 swapChain, u32 flags, const GammaRamp* ramp) = 0;
  virtual Result GetRenderTargetData(Surface* renderTarget, Surface* destination) = 0;
  virtual Result UpdateTexture(BaseTexture* source, BaseTexture* destination) = 0;

  // shared must be null (as are the last arguments below).
  virtual Result CreateTexture(u32 width, u32 height, u32 levels, u32 usage, Format format, Pool pool,
                               Texture** texture, void* shared) = 0;
  virtual Result CreateCubeTexture(u32 edge, u32 levels, u32 usage, Format format, Pool pool, CubeTexture** texture,
                                   void* shared) = 0;
  virtual Result CreateVolumeTexture(u32 width, u32 height, u32 depth, u32 levels, u32 usage, Format format, Pool pool,
                                     VolumeTexture** texture, void* shared) = 0;
  virtual Result CreateRenderTarget(u32 width, u32 height, Format format, u32 multiSample, u32 multiSampleQuality,
                                    u32 lockable, Surface** surface, void* shared) = 0;
  virtual Result CreateDepthStencilSurface(u32 width, u32 height, Format format, u32 multiSample,
                                           u32 multiSampleQuality, u32 discard, Surface** surface, void* shared) = 0;
  virtual Result CreateVertexBuffer(u32 bytes, u32 usage, u32 fvf, Pool pool, VertexBuffer** buffer, void* shared) = 0;
  virtual Result CreateIndexBuffer(u32 bytes, u32 usage, Format format, Pool pool, IndexBuffer** buffer,
                                   void* shared) = 0;
  virtual Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration) = 0;
  virtual Result SetVertexDeclaration(VertexDeclaration* declaration) = 0;
  // The function must end with the end token within 1 MiB.
  virtual Result CreateVertexShader(const u32* function, VertexShader** shader) = 0;
  virtual Result CreatePixelShader(const u32* function, PixelShader** shader) = 0;
  virtual Result SetVertexShader(VertexShader* shader) = 0;
  virtual Result SetPixelShader(PixelShader* shader) = 0;
  virtual Result GetVertexShader(VertexShader** shader) = 0;
  virtual Result GetPixelShader(PixelShader** shader) = 0;

  virtual Result SetVertexShaderConstantF(u32 start, const f32* data, u32 count) = 0;
  virtual Result SetVertexShaderConstantB(u32 start, const i32* data, u32 count) = 0;
  virtual Result SetVertexShaderConstantI(u32 start, const i32* data, u32 count) = 0;
  virtual Result SetPixelShaderConstantF(u32 start, const f32* data, u32 count) = 0;
  virtual Result SetPixelShaderConstantB(u32 start, const i32* data, u32 count) = 0;
  virtual Result SetPixelShaderConstantI(u32 start, const i32* data, u32 count) = 0;

  virtual Result SetRenderState(RS state, u32 value) = 0;
  virtual Result GetRenderState(RS state, u32* value) = 0;
  virtual Result SetSamplerState(u32 sampler, SS state, u32 value) = 0;
  virtual Result GetSamplerState(u32 sampler, SS state, u32* value) = 0;
  virtual Result SetTexture(u32 stage, BaseTexture* texture) = 0;
  virtual Result GetTexture(u32 stage, BaseTexture** texture) = 0;
  // Planes in clip space.
  virtual Result SetClipPlane(u32 index, const f32* plane) = 0;

  virtual Result SetStreamSource(u32 stream, VertexBuffer* buffer, u32 offset, u32 stride) = 0;
  // setting: 1, IndexedData | n (n instances) or InstanceData | k (step k).
  virtual Result SetStreamSourceFreq(u32 stream, u32 setting) = 0;
  virtual Result SetIndices(IndexBuffer* indices) = 0;

  virtual Result DrawPrimitive(Prim type, u32 startVertex, u32 primitiveCount) = 0;
  virtual Result DrawIndexedPrimitive(Prim type, i32 baseVertex, u32 minIndex, u32 numVertices, u32 startIndex,
                                      u32 primitiveCount) = 0;
  // The vertices are copied at the call; stream 0 is unbound afterwards.
  virtual Result DrawPrimitiveUP(Prim type, u32 primitiveCount, const void* data, u32 stride) = 0;

  // query null: whether the kind is supported.
  virtual Result CreateQuery(QueryType type, Query** query) = 0;

  // The test surface of gfx_debug.h.
  virtual Debug& debug() = 0;
};

class Direct3D : public Object {
 public:
  virtual u32 GetAdapterCount() = 0;
  virtual Result GetAdapterIdentifier(u32 adapter, u32 flags, AdapterIdentifier* identifier) = 0;
  virtual u32 GetAdapterModeCount(u32 adapter, Format format) = 0;
  virtual Result EnumAdapterModes(u32 adapter, Format format, u32 mode, DisplayMode* displayMode) = 0;
  virtual Result CheckDeviceFormat(u32 adapter, DevType type, Format adapterFormat, u32 usage, ResourceType resource,
                                   Format format) = 0;
  // focusWindow: window id; parameters are completed in place (sizes from
  // the window, format and count defaults).
  virtual Result CreateDevice(u32 adapter, DevType type, u32 focusWindow, u32 behaviour, PresentParameters* parameters,
                              Device** device) = 0;
};

// The entry: null unless sdkVersion is kSdkVersion. The device takes the
// process configuration (gfx_debug.h) current at this call.
Direct3D* Direct3DCreate(u32 sdkVersion);

}  // namespace gfx
