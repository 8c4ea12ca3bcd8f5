// The process configuration, the strict handler, the last release census and
// the small helpers of the test surface.

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/gfx/formats.h"
#include "platform/gfx/gfx_debug.h"

namespace gfx {
namespace {

// Holds the settings and debug results shared by the whole process, and answers small lookups on
// recorded draws, images and operation names. CurrentConfig returns a copy of what SetConfig
// stored, or else builds a configuration from the defaults and the environment. This one mutex
// guards the stored configuration, the strict handler and the last census, which are copied in and
// out under it.
std::mutex g_Mutex;
bool g_HasConfig = false;
ErrorHandler g_Handler = nullptr;
Census g_LastCensus;

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other source files. Callers hold g_Mutex.
DeviceConfig& StoredConfig() {
  static DeviceConfig config;
  return config;
}

// strncpy writes no NUL when the text fills the space, so the last byte is set by hand. size must
// be at least 1.
void CopyText(char* to, size_t size, const char* text) {
  std::strncpy(to, text, size - 1);
  to[size - 1] = '\0';
}

}  // namespace

DeviceConfig::DeviceConfig()
    : adapter{},
      fillDiscarded(
#ifdef NDEBUG
          false
#else
          true
#endif
      ) {
  CopyText(adapter.Driver, sizeof adapter.Driver, "software");
  CopyText(adapter.Description, sizeof adapter.Description, "Software rasterizer");
  CopyText(adapter.DeviceName, sizeof adapter.DeviceName, "display0");
  adapter.DriverVersion = {0, 1u << 16};  // 1.0.0.0
  for (const auto& [width, height] :
       {std::pair<u32, u32>{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}}) {
    modes.push_back({width, height, 60, Format::X8R8G8B8});
  }
}

DeviceConfig ConfigFromEnvironment() {
  DeviceConfig config;
  if (const char* folder = std::getenv("ZEM_GFX_DUMP_DIR"); folder != nullptr) config.dumpFolder = folder;
  // Only the exact text "1" turns the window off; "true" or "01" leaves it as it was.
  if (const char* headless = std::getenv("ZEM_GFX_HEADLESS"); headless != nullptr && std::strcmp(headless, "1") == 0) {
    config.windowSink = false;
  }
  // Only the exact text "0" turns the JIT off.
  if (const char* jit = std::getenv("ZEM_GFX_JIT"); jit != nullptr && std::strcmp(jit, "0") == 0) config.jit = false;
  if (const char* capture = std::getenv("ZEM_GFX_CAPTURE"); capture != nullptr) config.capturePath = capture;
  // The frame number is read only when a path is given, since it means nothing without one.
  if (const char* shot = std::getenv("ZEM_GFX_SCREENSHOT"); shot != nullptr && *shot != '\0') {
    config.screenshotPath = shot;
    if (const char* frame = std::getenv("ZEM_GFX_SCREENSHOT_FRAME"); frame != nullptr) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(frame, &end, 10);
      // A frame that does not read as a number from 1 on keeps the first.
      if (end != frame && *end == '\0' && n >= 1 && n <= 0xFFFFFFFFul) config.screenshotFrame = static_cast<u32>(n);
    }
  }
  if (const char* threads = std::getenv("ZEM_GFX_THREADS"); threads != nullptr) {
    char* end = nullptr;
    const unsigned long count = std::strtoul(threads, &end, 10);
    // The first test refuses text without digits, the second refuses trailing characters. "8"
    // gives 8 workers and "0" is accepted, while "8x" and "300" keep the default.
    if (end != threads && *end == '\0' && count <= 256) config.workers = static_cast<u32>(count);
  }
  return config;
}

void SetConfig(const DeviceConfig& config) {
  std::lock_guard<std::mutex> lock(g_Mutex);
  StoredConfig() = config;
  g_HasConfig = true;
}

// Clearing the flag is enough: the stored value is not read again until SetConfig has overwritten
// it.
void ResetConfig() {
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_HasConfig = false;
}

// The lock covers only the stored copy. Without one, the environment is read anew on each call, so
// a changed variable counts from the next call on.
DeviceConfig CurrentConfig() {
  {
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (g_HasConfig) return StoredConfig();
  }
  return ConfigFromEnvironment();
}

// The previous handler is returned so that a caller can put it back afterwards.
ErrorHandler SetStrictErrorHandler(ErrorHandler handler) {
  std::lock_guard<std::mutex> lock(g_Mutex);
  ErrorHandler previous = g_Handler;
  g_Handler = handler;
  return previous;
}

namespace detail {

// Returning the pointer frees g_Mutex before the caller can run the handler, which could otherwise
// deadlock by calling a function here that takes the same lock.
ErrorHandler StrictErrorHandler() {
  std::lock_guard<std::mutex> lock(g_Mutex);
  return g_Handler;
}

void SetLastReleaseCensus(const Census& census) {
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_LastCensus = census;
}

}  // namespace detail

Census LastReleaseCensus() {
  std::lock_guard<std::mutex> lock(g_Mutex);
  return g_LastCensus;
}

// Adds the four columns of the kind's row. kind is not checked and must be a valid row index.
u32 Census::count(ObjectKind kind) const {
  const u32* row = live[static_cast<u32>(kind)];
  return row[0] + row[1] + row[2] + row[3];
}

u32 DrawRecord::samplerState(u32 sampler, SS state) const {
  // Pixel samplers fill the first slots and vertex samplers follow them: kVertexSampler0 + 1 lands
  // in slot kPixelSamplerCount + 1. texture() uses the same mapping.
  const u32 slot = sampler < kPixelSamplerCount ? sampler : kPixelSamplerCount + (sampler - kVertexSampler0);
  return slot < kPixelSamplerCount + kVertexSamplerCount ? samplerStates[slot][static_cast<u32>(state)] : 0;
}

u32 DrawRecord::texture(u32 stage) const {
  const u32 slot = stage < kPixelSamplerCount ? stage : kPixelSamplerCount + (stage - kVertexSampler0);
  return slot < kPixelSamplerCount + kVertexSamplerCount ? textures[slot] : 0;
}

u32 SurfaceImage::pixel(u32 x, u32 y) const {
  const u32 size = detail::u32_PixelBytes(desc.Format);
  if (size == 0) return 0;
  const u32 bytesPerPixel = size > 4 ? 4 : size;
  const size_t at = static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bytesPerPixel;
  // The end of the pixel is compared, not its start, so a pixel only partly inside the stored
  // bytes reads as 0.
  if (at + bytesPerPixel > bytes.size()) return 0;
  u32 value = 0;
  // value starts at zero, so on a little-endian machine a 2-byte pixel fills the low half and the
  // upper half stays 0.
  std::memcpy(&value, bytes.data() + at, bytesPerPixel);
  return value;
}

const char* OpName(Op op) {
  // clang-format off
  static const char* const kNames[] = {
      "CreateDevice", "AddRef", "Release", "TestCooperativeLevel", "Reset", "Present", "BeginScene", "EndScene",
      "Clear", "GetBackBuffer", "GetDepthStencilSurface", "SetRenderTarget", "SetDepthStencilSurface",
      "SetViewport", "GetViewport", "SetScissorRect", "GetScissorRect", "SetGammaRamp", "GetRenderTargetData",
      "UpdateTexture", "CreateTexture", "CreateCubeTexture", "CreateVolumeTexture", "CreateRenderTarget",
      "CreateDepthStencilSurface", "CreateVertexBuffer", "CreateIndexBuffer", "CreateVertexDeclaration",
      "SetVertexDeclaration", "CreateVertexShader", "CreatePixelShader", "SetVertexShader", "SetPixelShader",
      "GetVertexShader", "GetPixelShader", "SetVertexShaderConstantF", "SetVertexShaderConstantB",
      "SetVertexShaderConstantI", "SetPixelShaderConstantF", "SetPixelShaderConstantB", "SetPixelShaderConstantI",
      "SetRenderState", "GetRenderState", "SetSamplerState", "GetSamplerState", "SetTexture", "GetTexture",
      "SetClipPlane", "SetStreamSource", "SetStreamSourceFreq", "SetIndices", "DrawPrimitive",
      "DrawIndexedPrimitive", "DrawPrimitiveUP", "CreateQuery", "QueryIssue", "QueryGetData", "GetDesc",
      "GetLevelDesc", "GetSurfaceLevel", "GetCubeMapSurface", "LockRect", "UnlockRect", "LockBox", "UnlockBox",
      "Lock", "Unlock", "GetFunction"};
  // clang-format on
  static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(Op::Count), "one name per operation");
  // The enum value indexes kNames directly, so a new operation needs its name at the same
  // position. The assertion above notices a wrong count but not a wrong order.
  const u32 index = static_cast<u32>(op);
  return index < static_cast<u32>(Op::Count) ? kNames[index] : "?";
}

}  // namespace gfx
