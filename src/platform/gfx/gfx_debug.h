// The test surface of the graphics device: configuration, scripted faults,
// the call trace with a record of the effective state at every draw, and
// read-back without side effects. Engine code never includes this header;
// tests and tools do.
//
// Configuration: Direct3DCreate takes the process configuration
// (SetConfig), which starts from the environment of the running program:
//   ZEM_GFX_DUMP_DIR   a folder; every Present also writes a PNG there
//   ZEM_GFX_HEADLESS   1: never present into a desktop window
//   ZEM_GFX_THREADS    worker count of the rasterizing back end (0: one per
//                      core)
//   ZEM_GFX_CAPTURE    a file; each device writes its call stream there, for
//                      replay (capture.h)
// The "call-recording test device" is a device with the Null back end and the
// trace on.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"

namespace gfx {

// ---- Configuration and faults ----

enum class BackendKind : u8 {
  Null,  // draws are checked and recorded, not drawn
  Soft,  // the CPU rasterizer: pixel work is queued per tile and run by one worker thread
};

enum class TraceLevel : u8 {
  Off,            // only warnings and errors are kept
  Calls,          // every call becomes an event
  CallsAndDraws,  // and every draw a DrawRecord
};

// Which calls a CallFault counts.
enum class FaultKind : u8 {
  Create,        // CreateTexture, CreateCubeTexture, CreateVolumeTexture, CreateRenderTarget,
                 // CreateDepthStencilSurface, CreateVertexBuffer, CreateIndexBuffer,
                 // CreateVertexDeclaration, CreateQuery
  Lock,          // every LockRect, LockBox and buffer Lock
  CreateShader,  // CreateVertexShader, CreatePixelShader
};

// The nth call of its kind from now on (1 = the next one) that passes the
// argument checks fails with `result` and does nothing. Every such call
// counts nth down; the fault is removed when it fires.
struct CallFault {
  FaultKind kind;
  u32 nth;
  Result result;
};

struct FaultScript {
  bool createDeviceFails = false;  // CreateDevice answers createDeviceResult
  Result createDeviceResult = NotAvailable;
  bool adapterIdentifierFails = false;  // GetAdapterIdentifier answers NotAvailable
  // Answers of the next TestCooperativeLevel calls, in order. DeviceLost or
  // DeviceNotReset also puts the device in that state. When the list is
  // empty the answer follows the state: Ok while operational; a lost device
  // answers DeviceLost once, then DeviceNotReset until a Reset succeeds.
  std::deque<Result> cooperativeLevel;
  // Answers of the next Reset calls that pass the checks, in order (Ok when
  // empty). Only Ok brings the device back.
  std::deque<Result> reset;
  std::vector<CallFault> calls;
  // GetData of an event query answers False this many times after each
  // Issue(End), then Ok.
  u32 eventQueryFalseCount = 0;
  // The Present with this number (1-based, counted from device creation)
  // finds the device lost: it answers DeviceLost and shows nothing. 0: never.
  u32 lostAtPresent = 0;
};

struct CapabilityOverride {
  u32 usage;  // one Usage bit, or 0 for plain texturing
  Format format;
  bool supported;
};

struct DeviceConfig {
  DeviceConfig();

  AdapterIdentifier adapter;                     // vendor 0, "Software rasterizer", version 1.0.0.0
  std::vector<DisplayMode> modes;                // X8R8G8B8: 640x480 ... 1280x1024 at 60 Hz
  std::vector<CapabilityOverride> capabilities;  // applied over the built-in table
  bool depthTextureFormats = false;              // offer DF16, DF24, INTZ, RAWZ and NULL for depth-stencil use
  BackendKind backend = BackendKind::Null;
  u32 workers = 0;  // rasterizer workers of the Soft back end (0: one per core)
  u32 tileSize = 64;
  // Fast paths of the Soft back end; each gives the same bytes as the plain
  // path it replaces (tests compare them): shader lanes four at a time in
  // SSE2, and depth tested before the pixel shader runs, where that cannot
  // change a result.
  bool simdLanes = true;
  bool earlyDepth = true;
  // Shaders compiled to machine code (shader/jit.h), the same bytes again;
  // with simdLanes only. Off: the interpreter runs them (ZEM_GFX_JIT=0).
  bool jit = true;
  bool strict = false;      // every trace error goes to the strict handler (tests fail on it)
  bool windowSink = true;   // Present also paints into the platform/window window of that id
  std::string dumpFolder;   // not empty: Present also writes "frame_NNNNNN.png" there
  std::string capturePath;  // not empty: the device writes its calls to this file (capture.h)
  // Not empty: the screenshotFrame-th Present of the device (counted from 1)
  // also writes the presented image to this PNG file.
  std::string screenshotPath;
  u32 screenshotFrame = 1;
  TraceLevel trace = TraceLevel::Off;
  bool fillDiscarded;  // a Discard lock of a dynamic buffer fills the range with 0xCD (checked builds)
  FaultScript faults;
};

// The configuration built from the environment (see above).
DeviceConfig ConfigFromEnvironment();
// The configuration Direct3DCreate gives its devices from now on.
void SetConfig(const DeviceConfig& config);
// Back to ConfigFromEnvironment().
void ResetConfig();
DeviceConfig CurrentConfig();
// Direct3DCreate with a configuration of its own.
Direct3D* Direct3DCreateWithConfig(u32 sdkVersion, const DeviceConfig& config);

// ---- Trace ----

// Device and object calls. Integer arguments are the call's own numbers in
// order (objects as their ids, 0 for null); the notes give what differs.
enum class Op : u16 {
  CreateDevice,  // behaviour, width, height, format, window
  AddRef,        // object id, new count
  Release,       // object id, new count
  TestCooperativeLevel,
  Reset,    // width, height, format
  Present,  // present number, window
  BeginScene,
  EndScene,
  Clear,  // flags, colour, stencil; floats: z
  GetBackBuffer,
  GetDepthStencilSurface,
  SetRenderTarget,
  SetDepthStencilSurface,
  SetViewport,  // X, Y, Width, Height; floats: MinZ, MaxZ
  GetViewport,
  SetScissorRect,  // left, top, right, bottom
  GetScissorRect,
  SetGammaRamp,  // swap chain, flags, red[255], green[255], blue[255]
  GetRenderTargetData,
  UpdateTexture,
  CreateTexture,              // width, height, levels, usage, format, pool
  CreateCubeTexture,          // edge, levels, usage, format, pool
  CreateVolumeTexture,        // width, height, depth, levels, usage, format
  CreateRenderTarget,         // width, height, format, lockable, new id
  CreateDepthStencilSurface,  // width, height, format, discard, new id
  CreateVertexBuffer,         // bytes, usage, fvf, pool
  CreateIndexBuffer,          // bytes, usage, format, pool
  CreateVertexDeclaration,    // elements, new id
  SetVertexDeclaration,
  CreateVertexShader,  // bytes, new id
  CreatePixelShader,
  SetVertexShader,
  SetPixelShader,
  GetVertexShader,
  GetPixelShader,
  SetVertexShaderConstantF,  // start, count; floats: the first register
  SetVertexShaderConstantB,  // start, count, first value
  SetVertexShaderConstantI,
  SetPixelShaderConstantF,
  SetPixelShaderConstantB,
  SetPixelShaderConstantI,
  SetRenderState,  // state, value
  GetRenderState,
  SetSamplerState,  // sampler, state, value
  GetSamplerState,
  SetTexture,  // stage, texture
  GetTexture,
  SetClipPlane,         // index; floats: the plane
  SetStreamSource,      // stream, buffer, offset, stride
  SetStreamSourceFreq,  // stream, setting
  SetIndices,
  DrawPrimitive,         // type, start vertex, primitive count
  DrawIndexedPrimitive,  // type, base vertex, min index, vertex count, start index, primitive count
  DrawPrimitiveUP,       // type, primitive count, stride
  CreateQuery,           // type, new id
  QueryIssue,            // query, flags
  QueryGetData,          // query, size, flags
  GetDesc,               // object
  GetLevelDesc,          // object, level
  GetSurfaceLevel,
  GetCubeMapSurface,
  LockRect,    // object, face, level, flags, locked width, locked height
  UnlockRect,  // object, face, level
  LockBox,
  UnlockBox,
  Lock,    // buffer, offset, size, flags
  Unlock,  // buffer
  GetFunction,
  Count
};
const char* OpName(Op op);

struct TraceEvent {
  u32 seq;
  Op op;
  Result result;
  u8 intCount;
  u8 floatCount;
  i64 ints[6];
  f32 floats[4];
};

enum class Severity : u8 { Warning, Error };

struct TraceMessage {
  u32 seq;  // the event the message belongs to
  Severity severity;
  Op op;
  std::string text;
};

struct StreamRecord {
  u32 buffer;  // id
  u32 offset;
  u32 stride;
  u32 frequency;
};

// The state a draw saw, objects as ids (0: none).
// What the vertex shader gave for a draw's vertices: one entry per vertex
// the primitives use, in order (indexed draws: per index; instanced draws:
// instance after instance), each with every declared output register.
struct ShadedOutput {
  u8 usage;
  u8 usageIndex;
};
struct ShadedVertices {
  std::vector<ShadedOutput> outputs;  // in declaration order
  std::vector<f32> values;            // vertex-major, 4 floats per output
  u32 vertexCount = 0;
  // For an indexed draw, the first slot naming the same vertex of the same
  // instance as each slot (its outputs are that slot's); empty when the
  // slots were shaded one by one.
  std::vector<u32> sameAs;
  // The output of that usage and index for a vertex, or null.
  const f32* find(u32 vertex, u8 usage, u8 usageIndex) const;
};

struct DrawRecord {
  u32 seq;
  Op op;  // DrawPrimitive, DrawIndexedPrimitive or DrawPrimitiveUP
  Prim primitive;
  u32 primitiveCount;
  u32 vertexCount;  // vertices or indices the primitives take
  u32 startVertex;
  i32 baseVertex;
  u32 minIndex;
  u32 numVertices;
  u32 startIndex;
  u32 instances;
  bool skipped;  // a shader is missing: traced, not drawn
  u32 renderStates[kRenderStateLimit];
  u32 samplerStates[kPixelSamplerCount + kVertexSamplerCount][kSamplerStateLimit];
  u32 textures[kPixelSamplerCount + kVertexSamplerCount];
  u32 vertexShader;
  u32 pixelShader;
  u32 declaration;
  u32 indices;
  StreamRecord streams[kStreamCount];
  f32 vsFloat[kVertexFloatRegisters][4];
  i32 vsBool[kBoolRegisters];
  i32 vsInt[kIntRegisters][4];
  f32 psFloat[kPixelFloatRegisters][4];
  i32 psBool[kBoolRegisters];
  i32 psInt[kIntRegisters][4];
  Viewport viewport;
  Rect scissor;
  u32 targets[kMaxRenderTargets];
  u32 depthStencil;
  f32 clipPlanes[kClipPlaneCount][4];
  std::vector<u8> userVertices;  // DrawPrimitiveUP: the vertices handed in
  u32 userStride;
  ShadedVertices shaded;  // empty when the draw was skipped

  u32 renderState(RS state) const { return renderStates[static_cast<u32>(state)]; }
  // sampler 0-15 or 257-260.
  u32 samplerState(u32 sampler, SS state) const;
  u32 texture(u32 stage) const;
};

// ---- Read-back and census ----

enum class ObjectKind : u8 {
  Surface,
  Texture,
  CubeTexture,
  VolumeTexture,
  VertexBuffer,
  IndexBuffer,
  VertexShader,
  PixelShader,
  VertexDeclaration,
  Query,
  Count
};
inline constexpr u32 kObjectKindCount = static_cast<u32>(ObjectKind::Count);

// Live objects the application holds, by kind and pool. Shaders,
// declarations and queries have no pool: they count in the fourth column.
struct Census {
  u32 live[kObjectKindCount][4] = {};
  u32 total = 0;
  std::vector<u32> ids;  // ascending

  u32 count(ObjectKind kind, Pool pool) const { return live[static_cast<u32>(kind)][static_cast<u32>(pool)]; }
  u32 count(ObjectKind kind) const;
};

// A copy of a surface's memory: `rows` rows of `pitch` bytes (block rows for
// compressed formats).
struct SurfaceImage {
  SurfaceDesc desc{};
  u32 pitch = 0;
  u32 rows = 0;
  std::vector<u8> bytes;

  // The raw pixel of formats of 1 to 4 bytes, little-endian.
  u32 pixel(u32 x, u32 y) const;
};

// What a Present showed: colours as 0xAARRGGBB (alpha 0xFF for formats
// without alpha).
struct PresentedImage {
  u32 width = 0;
  u32 height = 0;
  u32 presentNumber = 0;
  std::vector<u32> pixels;

  u32 at(u32 x, u32 y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class Debug {
 public:
  virtual const DeviceConfig& config() = 0;
  // The live fault script: changes apply from the next call on.
  virtual FaultScript& faults() = 0;
  // The device is lost from now on, as after a failed present.
  virtual void loseDevice() = 0;

  virtual TraceLevel traceLevel() = 0;
  virtual void setTraceLevel(TraceLevel level) = 0;
  // The sequence number the next event gets.
  virtual u32 nextSeq() = 0;
  virtual std::vector<TraceEvent> events() = 0;
  virtual u32 count(Op op) = 0;
  virtual std::optional<TraceEvent> last(Op op) = 0;
  virtual std::optional<TraceEvent> last(Op op, const std::function<bool(const TraceEvent&)>& predicate) = 0;
  virtual std::vector<TraceEvent> since(u32 seq) = 0;
  // Warnings and errors, and the errors alone.
  virtual std::vector<TraceMessage> messages() = 0;
  virtual std::vector<TraceMessage> errors() = 0;
  virtual std::vector<DrawRecord> draws() = 0;
  // Forgets events, draw records and messages.
  virtual void clearTrace() = 0;

  // 0 for null or an object of another device.
  virtual u32 objectId(const Object* object) = 0;
  // A copy of the memory of any surface (also render targets that cannot be
  // locked); empty for null or a surface of another device.
  virtual SurfaceImage readSurface(Surface* surface) = 0;
  // A copy of one stored level of a texture, also of the levels an
  // AUTOGENMIPMAP texture keeps to itself (volumes: every slice); empty when
  // there is no such level.
  virtual SurfaceImage readLevel(BaseTexture* texture, u32 face, u32 level) = 0;
  // The last image presented to a window id.
  virtual std::optional<PresentedImage> presented(u32 window) = 0;
  virtual u32 presentCount() = 0;
  virtual Census census() = 0;

 protected:
  ~Debug() = default;
};

// Called for every trace error of a device whose configuration is strict
// (from the thread that made the call). Returns the previous handler.
using ErrorHandler = void (*)(const TraceMessage& message);
ErrorHandler SetStrictErrorHandler(ErrorHandler handler);

// The census taken when the last device was released (its public count
// reached 0): the objects the application still held.
Census LastReleaseCensus();

}  // namespace gfx
