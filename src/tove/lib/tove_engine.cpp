/*
 * Runs the engine's process-wide life cycle, its logging and the fallback behaviour of the host
 * interfaces. Start and Stop keep a count under one mutex: the first start sets up the base
 * library and the shared resources, the last stop takes them down. The allocator and the factory
 * can change only while that count is 0, the log and assert settings at any time. A message passes
 * the mask, is formatted and goes to the base log, whose listener here forwards it to the host's
 * hook or the console. Renderer defaults that stand for a missing feature report it once per
 * operation.
 */
#include "tove/lib/tove_engine.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "tove/lib/tove_movie_data.h"
#include "tove/lib/tove_shared_cache.h"
#include "tove/lib/tove_system_interface.h"
#include "tove/lib/wisp_format.h"
#include "tove/lib/wisp_initializer.h"
#include "tove/lib/wisp_log.h"

namespace tove {

namespace {

// The start count is read and written under the mutex, and the factory is set under it. The log
// mask and hook are atomics because the logging path reads them without the lock, which lets the
// Engine methods log while they hold it.
struct EngineState {
  ToveWisp::Mutex m_Mutex;
  u32 u32_StartCount = 0;
  Factory* p_Factory = nullptr;
  std::atomic<u32> u32_LogMask{0xFF00003Cu};
  std::atomic<LogFunction> pfn_LogHook{nullptr};
};

// A function-local static is built on first use, so the setters work before Start and even during
// the static initialisation of other sources.
EngineState& EngineGlobals() {
  static EngineState state;
  return state;
}

Factory& DefaultFactory() {
  static Factory factory;
  return factory;
}

// The console sink: standard output.
void EngineConsoleSink(u32, const char* message) { std::fputs(message, stdout); }

// The library's listener on its base log: applies the mask, then hands the
// message to the host's hook or the console.
void EngineLogListener(u32 level, const char* message) {
  // EngineLogV has tested the mask already, but a message given straight to ToveWisp::Log would
  // arrive here without that test.
  EngineState& state = EngineGlobals();
  if ((level & state.u32_LogMask.load()) == 0 || message == nullptr) return;
  const LogFunction hook = state.pfn_LogHook.load();
  (hook != nullptr ? hook : EngineConsoleSink)(level, message);
}

void InstallEngineLogListener() {
  // The static initialiser runs once even when threads race, so the listener is never added twice
  // and no message is printed double.
  static const bool installed = ToveWisp::b_AddLogFunction(EngineLogListener);
  (void)installed;
}

// Indexed by -code - 1, so the order is fixed by the error codes: -1 is the first text and -31 the
// last. A new text belongs at the end, together with a wider range in GetDescription.
const char* const kEngineResultTexts[] = {
    "The operation failed.",
    "Out of memory.",
    "Out of memory while decoding image data.",
    "Out of memory while loading data from a stream.",
    "File not found.",
    "Empty file.",
    "ActionScript processing reached the maximum stack limit.",
    "Error reading SWF data.",
    "Error reading metadata.",
    "Error reading image data.",
    "Root movie was unloaded without being replaced.",
    "Invalid parameter(s).",
    "Engine Not Initialized.",
    "Your Factory implementation return NULL.",
    "Requested incorrect variable type.",
    "The variable requested is null.",
    "The variable requested is undefined.",
    "The operation requested is not supported.",
    "Root movie is already loaded.",
    "Feature not enabled.",
    "Invalid mouse position sent to Player.",
    "Trying to execute unsupported Action Script 3.",
    "Trying to load a font file descriptor without a name.",
    "Error reading the font file descriptor.",
    "Unsupported font file descriptor version.",
    "The specified file Id is not a preloaded buffer.",
    "There is currently no Flash movie element on the scene that is registered with the MovieElement ID.",
    "The tween is invalid.",
    "The movie element frame number is invalid",
    "ActionScript took too long to process and may have been stuck in an infinite loop.",
    "The movie has been invalidated by a previous call to a Player method.",
};
// Indexed by the code itself, from 0 to 6.
const char* const kEngineInfoTexts[] = {
    "The operation completed successfully.",
    "No listener found for this event.",
    "Player is in a pause state. This action was canceled.",
    "A SWF file was loaded in Tove.",
    "The action was delayed and will be performed in the next call to Tick.",
    "The player is not yet fully initialized.",
    "The player was ticked but did not advance to the next frame.",
};

// Once-only flags of the base renderer's messages, one per operation.
std::atomic<bool> g_engineRendererOnce[16];

// Each operation needs a slot of its own below 16; two sharing one would silence whichever reports
// second. The flags are global, so a second renderer object does not repeat the message.
Result RendererDefault(u32 slot, const char* operation, Result result) {
  LogOnce(g_engineRendererOnce[slot], LogLevel::ERROR,
          "The default implementation of Renderer::%s is called.\nYou should implement yours and not call the one "
          "from the base class, or deactivate the vertex cache feature for now.\n",
          operation);
  return result;
}

// The text must hold exactly one %s, which receives the operation's name.
Result RendererFeature(u32 slot, const char* text, const char* operation) {
  LogOnce(g_engineRendererOnce[slot], LogLevel::ERROR, text, operation);
  return -1;
}

constexpr const char* kEngineMaskText =
    "The default implementation of Renderer::%s is called, probably because the rendered kel use masks and you "
    "didn't implement mask handling.\nYou should implement yours and not call the one from the base class.\n";

}  // namespace

const char* Result::GetDescription() const {
  if (mi32_Code >= 0 && mi32_Code <= 6) return kEngineInfoTexts[mi32_Code];
  // Code -18 reads entry 17, "The operation requested is not supported." Codes outside both tables
  // give an empty text, never null.
  if (mi32_Code < 0 && mi32_Code >= -31) return kEngineResultTexts[-mi32_Code - 1];
  return "";
}

namespace {
void EngineLogV(u32 level, const char* format, va_list args) {
  InstallEngineLogListener();
  // Tested before formatting, so a masked message costs no more than this comparison.
  if ((level & EngineGlobals().u32_LogMask.load()) == 0) return;
  char text[ToveWisp::kLogFormatSize];
  ToveWisp::s32_FormatV(text, sizeof(text), format, args);
  ToveWisp::Log(level, text);
}
}  // namespace

void Log(u32 level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  EngineLogV(level, format, args);
  va_end(args);
}

void LogOnce(std::atomic<bool>& flag, u32 level, const char* format, ...) {
  // The exchange lets just one caller through, even across threads. The flag is spent before the
  // mask is looked at, so a message masked out the first time does not appear after the mask is
  // widened.
  if (flag.exchange(true)) return;
  va_list args;
  va_start(args, format);
  EngineLogV(level, format, args);
  va_end(args);
}

void ReportInternalError(const char* expression, const char* file, u32 line) {
  ToveWisp::ReportAssert(expression, "Tove internal error, please contact the Tove team.\n", file, line);
}

// ---- Engine ----

Result Engine::SetMemAllocFunctions(MemAllocFunction allocate, MemFreeFunction release) {
  ToveWisp::MutexScope lock(GetMutex());
  // Memory must go back to the allocator pair it came from, so the pair stays fixed while the
  // engine may hold blocks.
  if (EngineGlobals().u32_StartCount != 0) {
    Log(LogLevel::ERROR, "The memory allocator function cannot be changed once the engine is initialized.\n");
    return -1;
  }
  if ((allocate == nullptr) != (release == nullptr)) {
    Log(LogLevel::ERROR,
        "You must set either both the MemAllocFunction and MemFreeFunction to non-null pointersor both to null "
        "pointers, but one cannot be null while the other is non-null.\n");
    return -1;
  }
  MemAllocStub::SetFunctions(allocate, release);
  return 0;
}

Result Engine::SetAssertHook(AssertFunction hook) {
  ToveWisp::MutexScope lock(GetMutex());
  // With keepCustom false the new hook replaces even a custom one, and null brings back the
  // default handler.
  ToveWisp::pfn_SetAssertHandler(hook, false);
  return 0;
}

Result Engine::SetLogHook(LogFunction hook) {
  ToveWisp::MutexScope lock(GetMutex());
  InstallEngineLogListener();
  // Stored before the warning below, so that the warning itself already goes to the console.
  EngineGlobals().pfn_LogHook.store(hook);
  if (hook == nullptr)
    Log(LogLevel::WARNING, "SetLogHook was called with a null LogFunction. The default console output will be used.\n");
  return 0;
}

Result Engine::SetLogLevel(u32 mask) {
  ToveWisp::MutexScope lock(GetMutex());
  // The host controls only the bits in 0x6E; bit 4 and the top eight stay on. A mask of 0
  // therefore gives 0xFF000010, and 0xFFFFFFFF gives 0xFF00007E.
  EngineGlobals().u32_LogMask.store((mask & 0x6Eu) | 0xFF000010u);
  return 0;
}

Result Engine::SetFactory(Factory* factory) {
  ToveWisp::MutexScope lock(GetMutex());
  // The shared resources are created with the current factory, so it may not be swapped while they
  // exist.
  if (EngineGlobals().u32_StartCount != 0) {
    Log(LogLevel::ERROR, "The factory instance cannot be changed once the engine is initialized.\n");
    return -1;
  }
  EngineGlobals().p_Factory = factory;
  return 0;
}

Result Engine::Start() {
  ToveWisp::MutexScope lock(GetMutex());
  InstallEngineLogListener();
  EngineState& state = EngineGlobals();
  // Only a start from 0 does the work; later ones just count, and each needs its own Stop.
  if (state.u32_StartCount == 0) {
    if (MemAllocStub::pfn_GetAllocFunction() == nullptr) {
      Log(LogLevel::ERROR, "No memory allocator available! Did you supply one?\n");
      return -1;
    }
    ToveWisp::Initializer::Acquire();
    // On failure the base library is released again and the count stays 0, so the engine is still
    // stopped and Start may be retried.
    if (!SharedResources::b_Create(GetFactory())) {
      ToveWisp::Initializer::Release();
      return -2;
    }
    InstallKitInterface();
  }
  ++state.u32_StartCount;
  return 0;
}

void Engine::Stop() {
  ToveWisp::MutexScope lock(GetMutex());
  EngineState& state = EngineGlobals();
  // A surplus Stop is ignored; decrementing 0 would wrap the unsigned count and make the engine
  // look started.
  if (state.u32_StartCount == 0) return;
  if (--state.u32_StartCount == 0) {
    // The reverse of the order in Start: the shared resources go while the base library is still
    // held.
    SharedResources::Destroy();
    ToveWisp::Initializer::Release();
  }
}

bool Engine::IsStarted() {
  ToveWisp::MutexScope lock(GetMutex());
  return EngineGlobals().u32_StartCount != 0;
}

// Takes no lock itself; Start calls it with the mutex already held. The result is never null,
// since the built-in factory stands in for an unset one.
Factory* Engine::GetFactory() {
  Factory* factory = EngineGlobals().p_Factory;
  return factory != nullptr ? factory : &DefaultFactory();
}

u32 Engine::u32_GetLogMask() { return EngineGlobals().u32_LogMask.load(); }
u32 Engine::u32_GetStartCount() {
  ToveWisp::MutexScope lock(GetMutex());
  return EngineGlobals().u32_StartCount;
}
ToveWisp::Mutex& Engine::GetMutex() { return EngineGlobals().m_Mutex; }

// ---- Host interfaces' defaults ----

Result Texture::CreateForSwf(u32, u32, u32*) {
  Log(LogLevel::ERROR,
      "The method Texture::CreateForSwf has been called but hasn't been implemented.This method should only be "
      "called when playing swf files (and not kel files).\n");
  return -1;
}

void Texture::FillForSwf(u32, u32, u32, u32, const void*) {
  Log(LogLevel::ERROR,
      "The method Texture::FillForSwf has been called but hasn't been implemented.This method should only be called "
      "when playing swf files (and not kel files).\n");
}

Result FileReader::GetPreloadedBuffer(const void** buffer) {
  // Cleared so that a caller who overlooks the error does not go on with a stale pointer.
  if (buffer != nullptr) *buffer = nullptr;
  return -18;
}

Result Renderer::BeginRendering(Player*) { return 0; }
Result Renderer::EndRendering() { return 0; }
u32 Renderer::CreateVertexCache(u32, VertexFormat, u32*) {
  RendererDefault(0, "CreateVertexCache", 0);
  return 0;
}
Result Renderer::DeleteVertexCache(u32) { return RendererDefault(1, "DeleteVertexCache", -1); }
Result Renderer::FeedVertexCache(u32, const void*, u32, u32, VertexFormat) {
  return RendererDefault(2, "FeedVertexCache", -1);
}
Result Renderer::RenderVertexCache(u32, u32, u32, VertexFormat, u32) {
  return RendererDefault(3, "RenderVertexCache", -1);
}
Result Renderer::RenderBitmapList(const void*, u32) {
  // Logs directly instead of through RendererDefault because its level also carries the
  // PERFORMANCE bit; slot 4 is still its once-only flag.
  LogOnce(g_engineRendererOnce[4], LogLevel::ERROR | LogLevel::PERFORMANCE,
          "The default implementation of Renderer::RenderBitmapList is called.\nYou should implement yours and not "
          "call the one from the base class, or deactivate the bitmap list rendering feature for now.\n");
  return -1;
}
Result Renderer::ApplyTexture(Texture* texture, u32) {
  // Null asks for no texture, which a renderer without texture support can honour, so it succeeds
  // silently.
  if (texture == nullptr) return 0;
  return RendererFeature(5,
                         "The default implementation of Renderer::%s is called, probably because the renderer kel is "
                         "using a texture and you didn't implement texture handling.\nYou should implement yours and "
                         "not call the one from the base class.\n",
                         "ApplyTexture");
}
Result Renderer::SetAddressingMode(u32, u32) {
  return RendererFeature(6,
                         "The default implementation of Renderer::%s is called, probably because the renderer kel is "
                         "using a texture and you didn't implement addressing mode handling.\nYou should implement "
                         "yours and not call the one from the base class.\n",
                         "SetAddressingMode");
}
Result Renderer::SetPixelHandling(const f32 transform[8], u32 pixelHandling) {
  // Only a request that changes nothing succeeds here: pixelHandling 0, the first four values
  // about 0 and the last four about 1. With a non-zero pixelHandling the loops stop at once and
  // the transform is not read.
  bool identity = pixelHandling == 0;
  for (u32 i = 0; identity && i < 4; ++i) identity = std::fabs(transform[i]) <= 0.000001f;
  // The tolerance is relative to the value: 1.000001 passes, while 1.00001 is off by five times
  // the limit and fails. A NaN fails the comparison too, so it is reported rather than ignored.
  for (u32 i = 4; identity && i < 8; ++i)
    identity = std::fabs(transform[i] - 1.0f) <= 0.000002f * std::fabs(transform[i]);
  if (identity) return 0;
  return RendererFeature(7,
                         "The default implementation of Renderer::%s is called.\nYou should implement yours and not "
                         "call the one from the base class.\n",
                         "SetPixelHandling");
}
Result Renderer::ApplyGradient(Gradient* gradient) {
  if (gradient == nullptr) return 0;
  return RendererFeature(8,
                         "The default implementation of Renderer::%s is called, probably because the rendered kel is "
                         "using a gradient and you didn't implement gradient handling.\nYou should implement yours "
                         "and not call the one from the base class.\n",
                         "ApplyGradient");
}
// The five mask operations share one text but use slots 9 to 13, so each is reported once under
// its own name.
Result Renderer::StartMask() { return RendererFeature(9, kEngineMaskText, "StartMask"); }
Result Renderer::IncrementMask() { return RendererFeature(10, kEngineMaskText, "IncrementMask"); }
Result Renderer::EndMask() { return RendererFeature(11, kEngineMaskText, "EndMask"); }
Result Renderer::StartMasked() { return RendererFeature(12, kEngineMaskText, "StartMasked"); }
Result Renderer::EndMasked() { return RendererFeature(13, kEngineMaskText, "EndMasked"); }
// The base class accepts a single format; a renderer that handles others has to override this.
bool Renderer::SupportsVertexFormat(VertexFormat format) { return format == VERTEX_XY32UV32; }
u32 Renderer::GetXYFormatMinVertexCount() { return 8; }

// Unlike the base version this one logs nothing, and it sets the reported size to 0.
u32 DefaultRenderer::CreateVertexCache(u32, VertexFormat, u32* size) {
  if (size != nullptr) *size = 0;
  return 0xFFFFFFFFu;
}

// One shared object, built on the first call and owned here; callers must not delete it.
DefaultRenderer* DefaultRenderer::p_Get() {
  static DefaultRenderer renderer;
  return &renderer;
}

DefaultActionScriptBridge* DefaultActionScriptBridge::p_Get() {
  static DefaultActionScriptBridge bridge;
  return &bridge;
}

}  // namespace tove
