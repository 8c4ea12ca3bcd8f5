// libFuzzer target: the movie library's road from a host buffer to a
// running movie, on the scripted kit. The input is the movie data handed to
// LoadMovie (the header rules refuse what is not a "LEK" movie of version
// 8); a movie that loads is ticked, rendered and unloaded. The same bytes
// go through the stream classifier as a movie stream and as another one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "flkit/scripted_kit.h"
#include "tove/lib/tove_engine.h"
#include "tove/lib/tove_movie_data.h"

namespace {

void* ToveFuzzAllocate(u32 size, u32 alignment, tove::Player*, const tove::SourceLocation&) {
  const size_t align = alignment < 16 ? 16 : alignment;
  return std::aligned_alloc(align, (size + align - 1) / align * align + align);
}
void ToveFuzzFree(void* pointer) { std::free(pointer); }
void ToveFuzzQuietLog(u32, const char*) {}
u32 ToveFuzzAssert(const char*, const char*, const char*, u32) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tove::Engine::SetMemAllocFunctions(ToveFuzzAllocate, ToveFuzzFree);
  tove::Engine::SetAssertHook(ToveFuzzAssert);
  tove::Engine::SetLogHook(ToveFuzzQuietLog);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static flkittest::ScriptedKit kit;
  static const bool started = tove::Engine::Start().IsSuccess();
  if (!started) __builtin_trap();
  const u32 bytes = static_cast<u32>(size);
  bool compressed = false;
  u8 header[4] = {};
  const i32 movieKind = tove::i32_ClassifyStream(data, bytes, true, &compressed, header);
  const i32 otherKind = tove::i32_ClassifyStream(data, bytes, false, &compressed, header);
  if (movieKind < -1 || movieKind > 2 || otherKind < 0 || otherKind > 2) __builtin_trap();

  kit.ClearCalls();
  tove::Player player;
  const tove::Result loaded = player.LoadMovie(data, bytes, (size & 1) != 0);
  const bool headerPasses = tove::u32_MovieVersion(data, bytes) == 8 && tove::b_CheckMovieHeader(data, bytes, nullptr);
  if (loaded.IsSuccess() != headerPasses) __builtin_trap();
  if (loaded.IsSuccess()) {
    player.Tick(16000, tove::Player::CATCHUP, 5);
    player.Render();
    player.UnloadMovie();
  }
  if (kit.u32_LivePlayers() != 0 && !loaded.IsSuccess()) __builtin_trap();
  return 0;
}
