// The movie library's static configuration (tove::Engine), the host's
// drawing back end (tove::Renderer) and ActionScript bridge, with the
// library's defaults, and the log mask.
#pragma once

#include <atomic>

#include "platform/sys/types.h"
#include "tove/chunk/assert_hook.h"
#include "tove/lib/tove_interfaces.h"
#include "tove/lib/tove_memory.h"
#include "tove/lib/wisp_clock.h"

namespace tove {

using LogFunction = void (*)(u32 level, const char* message);
using AssertFunction = ToveWisp::AssertHandler;

// The level bits of the library's messages.
namespace LogLevel {
constexpr u32 TRACE = 2;
constexpr u32 WARNING = 4;
constexpr u32 ERROR = 8;
constexpr u32 ASSERTION = 16;
constexpr u32 PERFORMANCE = 64;
}  // namespace LogLevel

class Engine {
 public:
  static Result SetMemAllocFunctions(MemAllocFunction allocate, MemFreeFunction release);
  static Result SetAssertHook(AssertFunction hook);
  static Result SetLogHook(LogFunction hook);
  // The mask becomes (mask & 0x6E) | 0xFF000010.
  static Result SetLogLevel(u32 mask);
  // Null installs the library's default factory; refused after Start.
  static Result SetFactory(Factory* factory);
  static Result Start();
  static void Stop();
  static bool IsStarted();
  static Factory* GetFactory();

  static u32 u32_GetLogMask();
  static u32 u32_GetStartCount();
  // The engine-wide mutex (static configuration and start count).
  static ToveWisp::Mutex& GetMutex();
};

// Logs a formatted message when its level shares a bit with the log mask.
void Log(u32 level, const char* format, ...);
// The same, the first time `flag` is seen clear in the program run.
void LogOnce(std::atomic<bool>& flag, u32 level, const char* format, ...);
// Reports a failed internal check to the assertion hook with the library's
// message.
void ReportInternalError(const char* expression, const char* file, u32 line);
#define TOVE_INTERNAL_ERROR(expression) ::tove::ReportInternalError(expression, __FILE__, static_cast<u32>(__LINE__))

enum VertexFormat : u32 {
  VERTEX_XY32 = 0,
  VERTEX_XY32UV32 = 1,
  VERTEX_XY32C32 = 2,
  VERTEX_XY32UV32C32 = 3,
};

// The drawing state of the movie being drawn (the system-interface layer's,
// tove_renderer_private.h).
struct RendererPrivate;

// The host's drawing back end, one per player. The base class's operations
// log their missing implementation once in the program run and fail.
// Colours travel as one word holding red, green, blue and alpha from the
// lowest byte up; `first` is the first vertex of a cache to use.
class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual Result BeginRendering(Player* player);
  virtual Result EndRendering();
  // A 32-bit cache handle, 0 when none was created; out: its size in bytes.
  virtual u32 CreateVertexCache(u32 vertexCount, VertexFormat format, u32* size);
  virtual Result DeleteVertexCache(u32 handle);
  virtual Result FeedVertexCache(u32 handle, const void* vertices, u32 first, u32 vertexCount, VertexFormat format);
  virtual Result RenderVertexCache(u32 handle, u32 first, u32 vertexCount, VertexFormat format, u32 mode);
  virtual Result RenderDirect(const void* vertices, u32 vertexCount, VertexFormat format, u32 mode) = 0;
  virtual Result RenderBitmapList(const void* vertices, u32 vertexCount);
  virtual Result SetColor(u32 colour) = 0;
  virtual Result ApplyTexture(Texture* texture, u32 mode);
  virtual Result SetAddressingMode(u32 modeU, u32 modeV);
  // Four add terms (0 to 1 scale) and four multipliers, and the
  // pixel-handling value (0 plain blending).
  virtual Result SetPixelHandling(const f32 transform[8], u32 pixelHandling);
  virtual Result ApplyGradient(Gradient* gradient);
  virtual Result StartMask();
  virtual Result IncrementMask();
  virtual Result EndMask();
  virtual Result StartMasked();
  virtual Result EndMasked();
  virtual bool SupportsVertexFormat(VertexFormat format);
  virtual u32 GetXYFormatMinVertexCount();

  // Set while a movie renders: its drawing state (both matrix stacks).
  RendererPrivate* mp_State = nullptr;
};

// The library's renderer: succeeds without drawing.
class DefaultRenderer : public Renderer {
 public:
  Result BeginRendering(Player*) override { return 0; }
  Result EndRendering() override { return 0; }
  u32 CreateVertexCache(u32, VertexFormat, u32* size) override;
  Result DeleteVertexCache(u32) override { return 0; }
  Result FeedVertexCache(u32, const void*, u32, u32, VertexFormat) override { return 0; }
  Result RenderVertexCache(u32, u32, u32, VertexFormat, u32) override { return 0; }
  Result RenderDirect(const void*, u32, VertexFormat, u32) override { return 0; }
  Result SetColor(u32) override { return 0; }
  Result ApplyTexture(Texture*, u32) override { return 0; }
  Result SetAddressingMode(u32, u32) override { return 0; }
  Result SetPixelHandling(const f32*, u32) override { return 0; }
  Result ApplyGradient(Gradient*) override { return 0; }
  Result StartMask() override { return 0; }
  Result IncrementMask() override { return 0; }
  Result EndMask() override { return 0; }
  Result StartMasked() override { return 0; }
  Result EndMasked() override { return 0; }
  static DefaultRenderer* p_Get();
};

// The event behind an exchange: the kit event's first value, the event
// code (KEY_DOWN, KEY_UP, 2 to 6 for the kit's mouse and other codes, 7 for
// any other), the key code (256 when the key has a name, 0 without a key)
// and the key's name (or null).
struct EventInfo {
  u32 source;
  u32 eventCode;
  u32 keyCode;
  const char16_t* keyName;
};

// Exchanges of ActionScript with the host: fscommand2 "Send" and getURL
// (ReceiveEvent, the texts with the event's name first), "Get"
// (GetVariable, the texts naming the variable) and "Set" (SetVariable, the
// names then the value).
class ActionScriptBridge {
 public:
  enum EventCode : u32 { KEY_DOWN = 0, KEY_UP = 1 };
  virtual ~ActionScriptBridge() = default;
  virtual Result ReceiveEvent(Player* player, u32 count, const char16_t* const* texts, const EventInfo& event) = 0;
  virtual Result GetVariable(Player* player, u32 count, const char16_t* const* texts, WideStringReceiver* value) = 0;
  virtual Result SetVariable(Player* player, u32 nameCount, const char16_t* const* names, const char16_t* value,
                             const EventInfo& event) = 0;
};

// The library's bridge: -18 to everything.
class DefaultActionScriptBridge : public ActionScriptBridge {
 public:
  Result ReceiveEvent(Player*, u32, const char16_t* const*, const EventInfo&) override { return -18; }
  Result GetVariable(Player*, u32, const char16_t* const*, WideStringReceiver*) override { return -18; }
  Result SetVariable(Player*, u32, const char16_t* const*, const char16_t*, const EventInfo&) override { return -18; }
  static DefaultActionScriptBridge* p_Get();
};

}  // namespace tove
