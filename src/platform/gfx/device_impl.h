// Inside of the device: the state model, the trace, and the interface of the
// back ends. The device's calls are spread over device_*.cpp by topic.
#pragma once

#include <atomic>
#include <cstring>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/gfx/objects.h"
#include "platform/gfx/texture_sampler.h"
#include "platform/sys/locks.h"

namespace gfx::detail {

inline constexpr u32 kSamplerSlots = kPixelSamplerCount + kVertexSamplerCount;

// The slot of a sampler or texture stage (0-15, 257-260), or -1.
inline i32 i32_SamplerSlot(u32 sampler) {
  if (sampler < kPixelSamplerCount) return static_cast<i32>(sampler);
  if (sampler >= kVertexSampler0 && sampler < kVertexSampler0 + kVertexSamplerCount) {
    return static_cast<i32>(kPixelSamplerCount + sampler - kVertexSampler0);
  }
  return -1;
}

// Vertices (or indices) `primitives` primitives of a type take; 0 for an
// unknown type.
u32 u32_VertexCount(Prim type, u32 primitives);

struct StreamBinding {
  VertexBufferImpl* buffer = nullptr;
  u32 offset = 0;
  u32 stride = 0;
  u32 frequency = 1;
};

// Everything a draw depends on. Bound objects hold a binding reference.
struct DeviceState {
  u32 renderStates[kRenderStateLimit];
  u32 samplerStates[kSamplerSlots][kSamplerStateLimit];
  ObjectBase* textures[kSamplerSlots];
  SurfaceImpl* targets[kMaxRenderTargets];
  SurfaceImpl* depthStencil;
  Viewport viewport;
  Rect scissor;
  f32 clipPlanes[kClipPlaneCount][4];
  DeclarationImpl* declaration;
  VertexShaderImpl* vertexShader;
  PixelShaderImpl* pixelShader;
  StreamBinding streams[kStreamCount];
  IndexBufferImpl* indices;
  f32 vsFloat[kVertexFloatRegisters][4];
  i32 vsBool[kBoolRegisters];
  i32 vsInt[kIntRegisters][4];
  f32 psFloat[kPixelFloatRegisters][4];
  i32 psBool[kBoolRegisters];
  i32 psInt[kIntRegisters][4];
};

// One checked draw, as handed to the back end.
struct DrawCall {
  Op op;
  Prim primitive;
  u32 primitiveCount;
  u32 vertexCount;
  u32 startVertex;
  i32 baseVertex;
  u32 minIndex;
  u32 numVertices;
  u32 startIndex;
  u32 instances;
  const u8* userData;  // DrawPrimitiveUP
  u32 userStride;
  const ShadedVertices* shaded;  // the vertex shader's outputs (set by the device)
  // Indexed draws: the least and greatest index the draw reads (set by the
  // device's checks; left empty, low above high, the vertex work does not
  // rely on them).
  u32 indexLow = 0xFFFFFFFFu, indexHigh = 0;
};

// Index `i` of index data of 2- or 4-byte indices.
inline u32 u32_ReadIndex(const u8* data, u32 indexBytes, size_t i) {
  if (indexBytes == 2) {
    u16 index;
    std::memcpy(&index, data + i * 2, 2);
    return index;
  }
  u32 index;
  std::memcpy(&index, data + i * 4, 4);
  return index;
}

struct SurfaceFill;

// What draws. Flush finishes every queued piece of work; the device calls it
// at the flush points (binding changes, locks, copies, queries, Present,
// Reset).
class Backend {
 public:
  virtual ~Backend() = default;
  // Before the vertex shader of a draw runs: finishes queued work that
  // writes a texture the draw samples.
  virtual void PrepareDraw(const DeviceState& /*state*/) {}
  // Whether queued work writes the storage (queued work reads its own
  // copies of what it samples).
  virtual bool b_Writes(const PixelStorage& /*storage*/) const { return false; }
  virtual void Draw(const DeviceState& state, const DrawCall& call) = 0;
  // Runs body(0) ... body(count - 1), possibly on worker threads, and
  // returns when all have run. The bodies must not depend on one another.
  virtual void ParallelFor(u32 count, const std::function<void(u32)>& body) {
    for (u32 i = 0; i < count; ++i) body(i);
  }
  virtual void Flush() = 0;
  // Takes a clear's fills into the queue after the queued draws, with the
  // tile grid of a target 0 of the given size; false: the caller flushes
  // and fills them itself.
  virtual bool b_QueueClear(std::vector<SurfaceFill>& /*fills*/, u32 /*width*/, u32 /*height*/) { return false; }
  // Samples that passed depth and stencil since the last call.
  virtual u32 u32_TakeOcclusionSamples() = 0;
};

std::unique_ptr<Backend> NewNullBackend();
class DeviceImpl;
std::unique_ptr<Backend> NewSoftBackend(DeviceImpl& device);

enum class Health : u8 { Operational, Lost, NotReset };

// Writes the capture file of a device (capture.h describes the format).
class CaptureWriter {
 public:
  // Null when the file cannot be created.
  static std::unique_ptr<CaptureWriter> Open(const std::string& path);
  ~CaptureWriter();
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  void Record(Op op, Result result, std::initializer_list<i64> ints, std::initializer_list<f32> floats,
              const std::vector<u8>& data);
  // The end record; later records still follow it.
  void End();
  // Pushes what is written to the file (at every Present).
  void Flush();

  // Locks open now, for the bytes their unlock records: pixel locks by
  // storage, face and level; buffer locks by buffer (offset, bytes).
  std::map<std::tuple<const PixelStorage*, u32, u32>, Box> m_PixelLocks;
  std::map<const BufferData*, std::pair<u32, u32>> m_BufferLocks;

 private:
  explicit CaptureWriter(std::FILE* file) : mp_File(file) {}
  void Write(u16 op, Result result, std::initializer_list<i64> ints, std::initializer_list<f32> floats,
             const std::vector<u8>& data);
  std::FILE* mp_File;
  std::vector<u8> m_Body;
};

class DeviceImpl final : public Device, public Debug {
 public:
  DeviceImpl(const DeviceConfig& config, u32 behaviour);
  ~DeviceImpl() override;

  // CreateDevice after the Direct3D object's checks: builds the swap chain.
  Result Initialise(const PresentParameters& parameters);

  // ---- Object ----
  u32 AddRef() override;
  u32 Release() override;

  // ---- Device ----
  Result TestCooperativeLevel() override;
  Result Reset(PresentParameters* parameters) override;
  Result Present(const Rect* sourceRect, const Rect* destRect, u32 destWindow, const void* dirtyRegion) override;
  Result BeginScene() override;
  Result EndScene() override;
  Result Clear(u32 count, const Rect* rects, u32 flags, u32 colour, f32 z, u32 stencil) override;
  Result GetBackBuffer(u32 swapChain, u32 backBuffer, u32 type, Surface** surface) override;
  Result GetDepthStencilSurface(Surface** surface) override;
  Result SetRenderTarget(u32 index, Surface* surface) override;
  Result SetDepthStencilSurface(Surface* surface) override;
  Result SetViewport(const Viewport* viewport) override;
  Result GetViewport(Viewport* viewport) override;
  Result SetScissorRect(const Rect* rect) override;
  Result GetScissorRect(Rect* rect) override;
  Result SetGammaRamp(u32 swapChain, u32 flags, const GammaRamp* ramp) override;
  Result GetRenderTargetData(Surface* renderTarget, Surface* destination) override;
  Result UpdateTexture(BaseTexture* source, BaseTexture* destination) override;
  Result CreateTexture(u32 width, u32 height, u32 levels, u32 usage, Format format, Pool pool, Texture** texture,
                       void* shared) override;
  Result CreateCubeTexture(u32 edge, u32 levels, u32 usage, Format format, Pool pool, CubeTexture** texture,
                           void* shared) override;
  Result CreateVolumeTexture(u32 width, u32 height, u32 depth, u32 levels, u32 usage, Format format, Pool pool,
                             VolumeTexture** texture, void* shared) override;
  Result CreateRenderTarget(u32 width, u32 height, Format format, u32 multiSample, u32 multiSampleQuality, u32 lockable,
                            Surface** surface, void* shared) override;
  Result CreateDepthStencilSurface(u32 width, u32 height, Format format, u32 multiSample, u32 multiSampleQuality,
                                   u32 discard, Surface** surface, void* shared) override;
  Result CreateVertexBuffer(u32 bytes, u32 usage, u32 fvf, Pool pool, VertexBuffer** buffer, void* shared) override;
  Result CreateIndexBuffer(u32 bytes, u32 usage, Format format, Pool pool, IndexBuffer** buffer, void* shared) override;
  Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration) override;
  Result SetVertexDeclaration(VertexDeclaration* declaration) override;
  Result CreateVertexShader(const u32* function, VertexShader** shader) override;
  Result CreatePixelShader(const u32* function, PixelShader** shader) override;
  Result SetVertexShader(VertexShader* shader) override;
  Result SetPixelShader(PixelShader* shader) override;
  Result GetVertexShader(VertexShader** shader) override;
  Result GetPixelShader(PixelShader** shader) override;
  Result SetVertexShaderConstantF(u32 start, const f32* data, u32 count) override;
  Result SetVertexShaderConstantB(u32 start, const i32* data, u32 count) override;
  Result SetVertexShaderConstantI(u32 start, const i32* data, u32 count) override;
  Result SetPixelShaderConstantF(u32 start, const f32* data, u32 count) override;
  Result SetPixelShaderConstantB(u32 start, const i32* data, u32 count) override;
  Result SetPixelShaderConstantI(u32 start, const i32* data, u32 count) override;
  Result SetRenderState(RS state, u32 value) override;
  Result GetRenderState(RS state, u32* value) override;
  Result SetSamplerState(u32 sampler, SS state, u32 value) override;
  Result GetSamplerState(u32 sampler, SS state, u32* value) override;
  Result SetTexture(u32 stage, BaseTexture* texture) override;
  Result GetTexture(u32 stage, BaseTexture** texture) override;
  Result SetClipPlane(u32 index, const f32* plane) override;
  Result SetStreamSource(u32 stream, VertexBuffer* buffer, u32 offset, u32 stride) override;
  Result SetStreamSourceFreq(u32 stream, u32 setting) override;
  Result SetIndices(IndexBuffer* indices) override;
  Result DrawPrimitive(Prim type, u32 startVertex, u32 primitiveCount) override;
  Result DrawIndexedPrimitive(Prim type, i32 baseVertex, u32 minIndex, u32 numVertices, u32 startIndex,
                              u32 primitiveCount) override;
  Result DrawPrimitiveUP(Prim type, u32 primitiveCount, const void* data, u32 stride) override;
  Result CreateQuery(QueryType type, Query** query) override;
  Debug& debug() override { return *this; }

  // ---- Debug ----
  const DeviceConfig& config() override { return m_Config; }
  FaultScript& faults() override { return m_Config.faults; }
  void loseDevice() override;
  TraceLevel traceLevel() override;
  void setTraceLevel(TraceLevel level) override;
  u32 nextSeq() override;
  std::vector<TraceEvent> events() override;
  u32 count(Op op) override;
  std::optional<TraceEvent> last(Op op) override;
  std::optional<TraceEvent> last(Op op, const std::function<bool(const TraceEvent&)>& predicate) override;
  std::vector<TraceEvent> since(u32 seq) override;
  std::vector<TraceMessage> messages() override;
  std::vector<TraceMessage> errors() override;
  std::vector<DrawRecord> draws() override;
  void clearTrace() override;
  u32 objectId(const Object* object) override;
  SurfaceImage readSurface(Surface* surface) override;
  SurfaceImage readLevel(BaseTexture* texture, u32 face, u32 level) override;
  std::optional<PresentedImage> presented(u32 window) override;
  u32 presentCount() override;
  Census census() override;

  // ---- For the objects ----

  // Every public call of the device and its objects holds one.
  class CallGuard {
   public:
    explicit CallGuard(DeviceImpl& device);
    ~CallGuard();
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

   private:
    DeviceImpl& m_Device;
  };

  // Records the call and returns its result.
  Result Done(Op op, Result result, std::initializer_list<i64> ints = {}, std::initializer_list<f32> floats = {});
  void Warn(Op op, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Error(Op op, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Data of the call being made for its capture record (nothing unless the
  // device captures).
  void CaptureBytes(const void* data, size_t bytes);
  void CaptureU32(u32 value) { CaptureBytes(&value, sizeof value); }
  CaptureWriter* po_Capture() { return mu32_GuardDepth == 1 ? m_Capture.get() : nullptr; }
  // The result a scripted fault gives this call, if one does.
  std::optional<Result> FaultFor(FaultKind kind);
  void Flush() { m_Backend->Flush(); }
  // Flushes when queued work writes the storage.
  void FlushFor(const PixelStorage& storage) {
    if (m_Backend->b_Writes(storage)) Flush();
  }
  u32 TakeOcclusionSamples() { return m_Backend->u32_TakeOcclusionSamples(); }
  bool b_Lost() const { return me_Health != Health::Operational; }
  // Decoded textures for sampling (vertex shaders and the Soft back end).
  TextureCache& Textures() { return m_Textures; }

  // Locks of pixels (rect or box inside one level of one face); `op` is
  // LockRect or LockBox. The box must already be in the level.
  Result LockPixels(ObjectBase& object, PixelStorage& storage, u32 face, u32 level, const Box* box, u32 flags,
                    bool lockable, Op op, LockedBox* locked);
  Result UnlockPixels(ObjectBase& object, PixelStorage& storage, u32 face, u32 level, Op op);
  // A 2D lock: the rectangle is checked here.
  Result LockSurfaceRect(ObjectBase& object, PixelStorage& storage, u32 face, u32 level, const Rect* rect, u32 flags,
                         bool lockable, LockedRect* locked);
  Result LockBuffer(ObjectBase& object, BufferData& buffer, bool dynamic, bool writeOnly, u32 offset, u32 size,
                    void** data, u32 flags);
  Result UnlockBuffer(ObjectBase& object, BufferData& buffer);

  // Counts (see objects.h); Release may delete the device itself when it was
  // released before its last object.
  u32 AddPublic(ObjectBase& object);
  u32 ReleasePublic(ObjectBase& object);
  bool b_Released() const { return mb_Released; }
  bool b_NoObjects() const { return m_Objects.empty(); }
  sys::RecursiveLock& Mutex() { return m_Mutex; }

  // The object behind an interface pointer of this device, or null.
  template <class Impl, class Interface>
  Impl* po_Mine(Interface* object) {
    Impl* impl = dynamic_cast<Impl*>(object);
    return impl != nullptr && impl->mpo_Device == this ? impl : nullptr;
  }
  ObjectBase* po_Base(const Object* object);
  // The object of an id while it exists (level surfaces included), or null.
  ObjectBase* po_Live(u32 id) const {
    const auto found = m_ById.find(id);
    return found != m_ById.end() ? found->second : nullptr;
  }
  // Whether a device is still there (it may delete itself at a Release).
  static bool b_Alive(const DeviceImpl* device);

  // Effects of this device count themselves while they are not in the lost
  // state: a Reset then is a trace error.
  void CountReadyEffect(i32 delta) { mi32_ReadyEffects += delta; }

 private:
  friend class Direct3DImpl;

  // Creation helpers (device_create.cpp).
  void Register(ObjectBase& object, Pool pool, bool hasPool, u32 usage);
  struct TextureShape {
    ResourceType type;
    u32 width, height, depth, levels, faces, usage;
    Format format;
    Pool pool;
  };
  Result CreateTextureData(ObjectBase& object, TextureData& data, const TextureShape& shape);
  template <class Impl, class Interface>
  Result NewTexture(Interface** texture, void* shared, const TextureShape& shape);
  template <class Impl, class Interface>
  Result NewBuffer(Interface** buffer, void* shared, bool valid, u32 bytes, u32 usage, Pool pool, Impl** made);
  Result NewSurface(u32 width, u32 height, Format format, u32 usage, Pool pool, bool lockable, SurfaceImpl** out);
  template <class Impl, class Interface>
  Result CreateShader(Op op, bool vertex, const u32* function, Interface** shader);

  // Swap chain and defaults (device.cpp).
  Result CheckPresentParameters(PresentParameters* parameters);
  Result BuildSwapChain();
  void ReleaseSwapChain();
  void SetDefaultState();
  void UnbindAll();
  void Destroy(ObjectBase& object);
  void TakeReleaseCensus();

  // Bindings (device_state.cpp).
  template <class T>
  void Bind(T*& slot, T* object);
  void BindObject(ObjectBase*& slot, ObjectBase* object);
  void ResetTargetRectangles();

  // Draws (device_draw.cpp).
  Result CheckAndDraw(DrawCall& call);
  void RecordDraw(const DrawCall& call, bool skipped, ShadedVertices&& shaded);
  // Fetches the draw's vertices and runs the bound vertex shader over them
  // (vertex_shading.cpp).
  void ShadeVertices(const DrawCall& call, ShadedVertices* out);

  // Copies (device_copy.cpp).
  void GenerateMipMaps(TextureData& texture, u32 face);

  Result SetConstants(Op op, u32 start, u32 count, u32 limit, const void* data, size_t registerBytes, void* file,
                      bool floats);

  DeviceConfig m_Config;
  const u32 mu32_Behaviour;
  TextureCache m_Textures;
  std::unique_ptr<Backend> m_Backend;

  // Threads.
  sys::RecursiveLock m_Mutex;
  std::atomic<u32> mu32_Caller{0};  // thread inside a call (single-thread devices)
  u32 mu32_CallDepth = 0;

  // Objects.
  u32 mu32_PublicRefs = 1;
  bool mb_Released = false;
  u32 mu32_NextId = 1;
  std::vector<ObjectBase*> m_Objects;           // every object but the level surfaces, in no order
  std::unordered_map<u32, ObjectBase*> m_ById;  // every object, level surfaces too
  // Decoded programs of the live shaders by a hash of their tokens: a second
  // shader of the same tokens shares the first one's program instead of
  // validating and decoding again (start-up creates many equal shaders).
  std::unordered_multimap<u64, std::weak_ptr<const shader::Program>> m_Programs;
  size_t mz_ProgramSweepAt = 64;

  // Swap chain and state.
  PresentParameters m_Parameters{};
  std::vector<SurfaceImpl*> m_BackBuffers;
  SurfaceImpl* mpo_AutoDepth = nullptr;
  DeviceState m_State{};
  GammaRamp m_Gamma{};
  bool mb_InScene = false;
  Health me_Health = Health::Operational;
  u32 mu32_Presents = 0;
  std::map<u32, PresentedImage> m_Presented;

  // Capture: the writer, the data of the call being made, and the depth of
  // nested calls (only the outermost call is recorded).
  std::unique_ptr<CaptureWriter> m_Capture;
  std::vector<u8> m_CaptureData;
  u32 mu32_GuardDepth = 0;

  // Trace.
  TraceLevel me_Trace;
  u32 mu32_Seq = 1;
  std::atomic<i32> mi32_ReadyEffects{0};
  std::vector<TraceEvent> m_Events;
  std::vector<DrawRecord> m_Draws;
  // The vertex outputs of the last draw that were not recorded: their storage
  // serves the next draw instead of fresh pages each time.
  ShadedVertices m_SpareShaded;
  std::vector<TraceMessage> m_Messages;
  u32 m_OpCounts[static_cast<u32>(Op::Count)] = {};
};

class Direct3DImpl final : public Direct3D {
 public:
  explicit Direct3DImpl(const DeviceConfig& config) : m_Config(config) {}
  u32 AddRef() override;
  u32 Release() override;
  u32 GetAdapterCount() override { return 1; }
  Result GetAdapterIdentifier(u32 adapter, u32 flags, AdapterIdentifier* identifier) override;
  u32 GetAdapterModeCount(u32 adapter, Format format) override;
  Result EnumAdapterModes(u32 adapter, Format format, u32 mode, DisplayMode* displayMode) override;
  Result CheckDeviceFormat(u32 adapter, DevType type, Format adapterFormat, u32 usage, ResourceType resource,
                           Format format) override;
  Result CreateDevice(u32 adapter, DevType type, u32 focusWindow, u32 behaviour, PresentParameters* parameters,
                      Device** device) override;

 private:
  ~Direct3DImpl() override = default;
  DeviceConfig m_Config;
  std::atomic<u32> mu32_Refs{1};
};

// Writes an image to a PNG file (8-bit RGB); false when it cannot.
bool b_WritePng(const std::string& path, const PresentedImage& image);
// Paints an image into a platform/window window at client (x, y); false when
// there is no such window.
bool b_PresentToWindow(u32 window, i32 x, i32 y, const PresentedImage& image);

}  // namespace gfx::detail
