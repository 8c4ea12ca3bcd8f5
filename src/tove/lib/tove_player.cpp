/*
 * Runs a movie player for the host: it keeps the player's settings, loads a movie through the
 * flkit kit, and passes ticks, rendering and input on to it. Player is a shell over a
 * heap-allocated PlayerPrivate; its operations take the player's mutex before they touch that
 * state, and movie operations then ask for a playable movie. Renderer and viewport size are
 * refused while a movie is loaded, so they are set before LoadMovie. The mutex is counted on its
 * own because movie elements share it and may outlive the player. File contents travel in a
 * FileBuffer, which owns its bytes or keeps the host's reader.
 */
#include <atomic>

#include "tove/lib/tove_engine.h"
#include "tove/lib/tove_movie.h"
#include "tove/lib/tove_player_private.h"
#include "tove/lib/tove_system_interface.h"
#include "tove/lib/wisp_log.h"

namespace tove {

namespace {

// fetch_add returns the value before the increment, so the PlayerPrivate constructor adds 1 and
// the first player gets id 1.
std::atomic<u32> g_playerIdCounter{0};
std::atomic<bool> g_playerVertexCacheHintOnce{false};

// The shared handle of players built before the library started.
TweenInterface& PlayerInertTweens() {
  // Built on the first call and without a binding, unlike the m_Tweens of a working player.
  static TweenInterface tweens;
  return tweens;
}

}  // namespace

// ---- MutexObject, FileBuffer ----

MutexObject* MutexObject::p_Create() { return MakeStub<MutexObject>(nullptr, TOVE_SOURCE_LOCATION).release(); }

void MutexObject::Release() {
  // fetch_sub returns the count before the drop: 2 means another holder remains, 1 means this was
  // the last, and the scoped StubPtr then frees the object. A caller must not touch the object
  // afterwards unless it holds another reference.
  if (mi32_Count.fetch_sub(1) == 1) StubPtr<MutexObject> last(this);
}

FileBuffer::~FileBuffer() {
  // Only a buffer from p_Wrap has a reader. It goes back to its factory here and not earlier,
  // because mp_Data points at memory the reader supplied.
  if (mp_Reader != nullptr && mp_Factory != nullptr) mp_Factory->ReleaseFileReader(mp_Reader);
}

// Moves the block in before taking its address, so mp_Data points at memory this buffer holds. The
// result is empty when the buffer object itself cannot be allocated.
StubPtr<FileBuffer> FileBuffer::p_Own(StubBlock block, u32 size) {
  StubPtr<FileBuffer> buffer = MakeStub<FileBuffer>(nullptr, TOVE_SOURCE_LOCATION);
  if (!buffer) return buffer;
  buffer->m_Owned = std::move(block);
  buffer->mp_Data = static_cast<const u8*>(buffer->m_Owned.p_Get());
  buffer->mu32_Size = size;
  return buffer;
}

// Copies no bytes. On success the buffer takes over the reader; on an empty result the reader is
// still the caller's to release, which ReadFile relies on.
StubPtr<FileBuffer> FileBuffer::p_Wrap(const void* data, u32 size, FileReader* reader, Factory* factory) {
  StubPtr<FileBuffer> buffer = MakeStub<FileBuffer>(nullptr, TOVE_SOURCE_LOCATION);
  if (!buffer) return buffer;
  buffer->mp_Data = static_cast<const u8*>(data);
  buffer->mu32_Size = size;
  buffer->mp_Reader = reader;
  buffer->mp_Factory = factory;
  return buffer;
}

// ---- PlayerPrivate ----

PlayerPrivate::PlayerPrivate(Player* owner)
    : mp_Owner(owner),
      mp_Mutex(MutexObject::p_Create()),
      m_Stack(owner),
      m_Tweener(owner),
      m_Profiler(owner, mp_Mutex->GetMutex()),
      m_TweenBinding{owner, &mp_Mutex->GetMutex(), &m_Profiler, nullptr},
      m_Tweens(&m_TweenBinding),
      m_Name("Player ID = "),
      mu32_Id(g_playerIdCounter.fetch_add(1) + 1) {
  // The initializer list left this pointer null. m_Tweens holds the binding's address, so it sees
  // the tweener set here.
  m_TweenBinding.p_Tweener = mp_Tweener;
  const String id = StringFromUnsigned(mu32_Id);
  m_Name.Append(id.c_str(), id.GetLength());
}

// The order matters: tweens are cleared while the elements still exist, and the movie goes before
// the loop, which expects no element to have a display object any more. UnloadMovie refuses a busy
// movie, so the reset after it drops the movie in that case too.
PlayerPrivate::~PlayerPrivate() {
  m_Tweener.Clear();
  UnloadMovie();
  m_Movie.reset();
  for (auto& entry : m_Elements) {
    MovieElementPrivate* element = entry.second;
    if (element->p_DisplayObject != nullptr) TOVE_INTERNAL_ERROR("m_thread == 0");
    // An element still held by a handle outlives the player, so its pointers into the player and
    // the kit are cleared here.
    element->p_Player = nullptr;
    element->p_DisplayObject = nullptr;
    // Detached, it is no longer in the map: one no handle holds goes now.
    if (element->i32_HandleCount == 0) MovieElementPrivate::Destroy(element);
  }
  m_Elements.clear();
  // Gives up only the player's own reference. Player's destructor and the surviving elements hold
  // others, so the mutex can still be locked at this point.
  mp_Mutex->Release();
}

bool PlayerPrivate::b_SupportsAntiAliasing() const {
  return mp_Renderer->SupportsVertexFormat(VERTEX_XY32C32) || mp_Renderer->SupportsVertexFormat(VERTEX_XY32UV32C32);
}

// Writes *refusal only when it returns null; on success the caller's value stays as it was.
Movie* PlayerPrivate::p_GetPlayableMovie(Result* refusal) {
  if (!m_Movie) {
    *refusal = -11;
    return nullptr;
  }
  if (!mb_Valid) {
    *refusal = -31;
    return nullptr;
  }
  return m_Movie.get();
}

// Null selects the default renderer. The anti-aliasing mask is not checked against the new
// renderer here; LoadMovie does that.
Result PlayerPrivate::SetRenderer(Renderer* renderer) {
  if (m_Movie) {
    Log(LogLevel::ERROR, "The renderer can not be changed while a movie is loaded on player %s.\n", pz_GetName());
    return -1;
  }
  mp_Renderer = renderer != nullptr ? renderer : DefaultRenderer::p_Get();
  return 0;
}

Result PlayerPrivate::SetAntiAliasing(u32 mask) {
  // The mask has three usable bits: 7 is accepted, 8 is refused.
  if (mask >= 8) {
    Log(LogLevel::ERROR, "Anti aliasing has not been enable on the player %s because the object mask is invalid.\n",
        pz_GetName());
    return -12;
  }
  // Mask 0 turns anti-aliasing off and so needs no support from the renderer.
  if (mask != 0 && !b_SupportsAntiAliasing()) {
    Log(LogLevel::ERROR,
        "Anti aliasing has not been enabled on player %s because it has no renderer associated to it, or its renderer "
        "does not support the vertex formats VERTEX_XY32C32 and VERTEX_XY32UV32C32.\n",
        pz_GetName());
    return -18;
  }
  mu32_AntiAliasingMask = mask;
  flkit::Kit* kit = flkit::p_GetKit();
  // Without a movie the mask is only stored, and LoadMovie passes it to the kit later.
  if (m_Movie && kit != nullptr) kit->SetAntiAliasing(m_Movie->mp_KitPlayer, mask);
  return 0;
}

Result PlayerPrivate::SetViewportSize(u16 width, u16 height) {
  // InitRendering reads the size once, during the load, so a later change would not reach the kit.
  if (m_Movie) return -19;
  au16_ViewportSize[0] = width;
  au16_ViewportSize[1] = height;
  return 0;
}

void PlayerPrivate::GetViewportSize(u16* width, u16* height) const {
  // One non-zero side is enough to count as the host's own size: after 640 by 0 the answer is 640
  // by 0, not the movie's size. With neither side set it is the movie's size, or 0 by 0 without a
  // movie.
  const bool own = au16_ViewportSize[0] != 0 || au16_ViewportSize[1] != 0;
  *width = own || !m_Movie ? au16_ViewportSize[0] : m_Movie->mu16_Width;
  *height = own || !m_Movie ? au16_ViewportSize[1] : m_Movie->mu16_Height;
}

bool PlayerPrivate::IsVertexCacheEnabled() const {
  if (!mb_VertexCacheEnabled)
    LogOnce(g_playerVertexCacheHintOnce, LogLevel::PERFORMANCE,
            "Vertex cache is currently disabled.  Enabling it should improve performance.\n");
  return mb_VertexCacheEnabled;
}

// Succeeds when nothing is loaded, so LoadMovie can call it unconditionally. A busy kit player
// keeps its movie and gives -1.
Result PlayerPrivate::UnloadMovie() {
  if (!m_Movie) return 0;
  flkit::Kit* kit = flkit::p_GetKit();
  if (kit != nullptr && m_Movie->mp_KitPlayer != nullptr && kit->IsBusy(m_Movie->mp_KitPlayer)) {
    Log(LogLevel::ERROR, "A movie cannot be unloaded when the player is busy on player %s.\n", pz_GetName());
    return -1;
  }
  m_Movie.reset();
  return 0;
}

Result PlayerPrivate::InitRendering(Movie& movie) {
  constexpr u32 kMaxSide = 2880;
  const bool own = au16_ViewportSize[0] != 0 || au16_ViewportSize[1] != 0;
  u32 width = own ? au16_ViewportSize[0] : movie.mu16_Width;
  u32 height = own ? au16_ViewportSize[1] : movie.mu16_Height;
  // Each side is checked alone. With a requested 4000 by 1000 and a movie of 550 by 400, the width
  // falls back to 550 and the height stays 1000.
  const auto clamp = [&](u32& side, u16 movieSide, const char* message) {
    if (side <= kMaxSide) return;
    Log(LogLevel::ERROR, message, side, pz_GetName(), kMaxSide, movieSide);
    side = movieSide;
  };
  clamp(width, movie.mu16_Width,
        "Trying to use a width of %u on player %s, which is superior to maximum allowed (%u). The movie width (%u) "
        "will be used.\n");
  clamp(height, movie.mu16_Height,
        "Trying to use an height of %u on player %s, which is superior to maximum allowed (%u). The movie height "
        "(%u) will be used.\n");
  flkit::Kit* kit = flkit::p_GetKit();
  // The kit call is bracketed so that an error raised while it runs is collected by
  // i32_EndKitCall; a negative one takes precedence over the kit's own answer.
  movie.BeginKitCall();
  const u32 answer = kit->InitRendering(movie.mp_KitPlayer, width, height, mu32_RenderingLimit);
  const i32 pending = movie.i32_EndKitCall();
  if (pending < 0) return pending;
  if (answer == flkit::kInitRenderingSuccess) return 0;
  Log(LogLevel::ERROR, "A call to InitRendering failed with width = %u and height = %u in parameters on player %s.\n",
      width, height, pz_GetName());
  return -1;
}

// The old movie goes first, so a load that fails later leaves the player empty. The new movie
// stays in a local until rendering is set up, and each early return before that destroys it.
Result PlayerPrivate::LoadMovie(const u8* buffer, u32 size, bool copy) {
  const Result unloaded = UnloadMovie();
  if (!unloaded.IsSuccess()) return unloaded;
  // SetAntiAliasing checked the mask against the renderer of that moment; SetRenderer may have
  // replaced it since.
  if (mu32_AntiAliasingMask != 0 && !b_SupportsAntiAliasing()) {
    Log(LogLevel::ERROR,
        "LoadMovie failed because renderer doesn't support anti aliasing vertex format on player %s.\n", pz_GetName());
    return -1;
  }
  StubPtr<Movie> movie = MakeStub<Movie>(mp_Owner, TOVE_SOURCE_LOCATION, this);
  if (!movie) return -2;
  // A kit installed after the library started gets its interface now.
  InstallKitInterface();
  flkit::Kit* kit = flkit::p_GetKit();
  flkit::KitAllocator allocator = movie->m_Metadata.m_Allocator;
  movie->BeginKitCall();
  // Without a kit the player pointer stays null and the check below returns, so the later uses of
  // kit need no test of their own.
  movie->mp_KitPlayer = kit != nullptr ? kit->CreatePlayer(movie.get(), flkit::kCreateFlags, allocator) : nullptr;
  i32 pending = movie->i32_EndKitCall();
  if (movie->mp_KitPlayer == nullptr) {
    if (pending < 0) return pending;
    Log(LogLevel::ERROR, "Failed to create Flash Lite Player for %s.\n", pz_GetName());
    return -1;
  }
  kit->SetOption(movie->mp_KitPlayer, 1);
  kit->SetOption(movie->mp_KitPlayer, 2);

  Log(LogLevel::TRACE, "Loading movie in player %s.\n", pz_GetName());
  if (buffer == nullptr) {
    Log(LogLevel::ERROR, "LoadMovie failed on player %s because the buffer pointer is NULL.\n", pz_GetName());
    return -12;
  }
  movie->BeginKitCall();
  const u32 metadata = kit->ReadMetadata(movie->mp_KitPlayer, buffer, size, &movie->m_Metadata);
  pending = movie->i32_EndKitCall();
  if (pending < 0) return pending;
  if ((metadata & flkit::kMetadataCorrupt) != 0) {
    Log(LogLevel::ERROR, "The metadata in player %s is corrupt.\n", pz_GetName());
    return -9;
  }
  movie->BeginKitCall();
  const u32 accepted = kit->SetMovieData(movie->mp_KitPlayer, "", buffer, size, 0, copy, flkit::kMovieDataMode);
  pending = movie->i32_EndKitCall();
  if (pending < 0) return pending;
  if (accepted == 0) {
    Log(LogLevel::ERROR, "Failed to set Flash Lite SWF data buffer on player %s.\n", pz_GetName());
    return -1;
  }
  if (pending == 3) Log(LogLevel::TRACE, "Movie file loaded in Tove on player %s.\n", pz_GetName());
  // InitRendering falls back on these sizes, so they must be stored before it is called.
  movie->mu16_Width = kit->u16_GetMovieWidth(movie->mp_KitPlayer);
  movie->mu16_Height = kit->u16_GetMovieHeight(movie->mp_KitPlayer);

  // Settings made before the load reach the new kit player here.
  kit->SetAntiAliasing(movie->mp_KitPlayer, mu32_AntiAliasingMask);
  kit->SetOptionByte(movie->mp_KitPlayer, mu8_KitOption);

  const Result rendering = InitRendering(*movie);
  if (!rendering.IsSuccess()) return rendering;
  // From here p_GetPlayableMovie can find the movie. mb_Valid is set before the first Advance, so
  // a change made to it during that call is not overwritten.
  m_Movie = std::move(movie);
  mb_Valid = true;
  const Result advanced = m_Movie->Advance(0, false);
  // A movie whose first advance fails is dropped, and later movie operations answer -11.
  if (!advanced.IsSuccess()) m_Movie.reset();
  return advanced;
}

// Tries the host's preloaded buffer first and reads a copy only when the reader answers -18 or
// -26. `holder` is assigned only on success, so a failure leaves its earlier contents alone.
Result PlayerPrivate::ReadFile(const char* fileId, FileBufferHolder& holder) {
  Factory* factory = Engine::GetFactory();
  FileReader* reader = factory->CreateFileReader();
  if (reader == nullptr) {
    Log(LogLevel::ERROR, "Reading from fileId %s failed since the factory returned a null FileReader.\n", fileId);
    return -14;
  }
  // Releases the reader unless the new buffer keeps it.
  struct ReaderRelease {
    Factory* p_Factory;
    FileReader* p_Reader;
    ~ReaderRelease() {
      if (p_Reader != nullptr) p_Factory->ReleaseFileReader(p_Reader);
    }
  } release{factory, reader};

  Result result = reader->Open(fileId);
  if (!result.IsSuccess()) {
    Log(LogLevel::ERROR, "Reading from fileId %s failed since FileReader::Open() failed.\n", fileId);
    return result;
  }
  u32 size = 0;
  result = reader->GetFileSize(&size);
  if (!result.IsSuccess()) {
    Log(LogLevel::ERROR, "Reading from fileId %s failed since FileReader::GetFileSize() failed.\n", fileId);
    return result;
  }
  if (size == 0) {
    Log(LogLevel::ERROR, "Reading from fileId %s failed since the file is empty.\n", fileId);
    return -6;
  }
  const void* preloaded = nullptr;
  result = reader->GetPreloadedBuffer(&preloaded);
  FileBufferHolder buffer;
  // These two codes select the copying path; other failures of GetPreloadedBuffer end the read.
  if (result.GetCode() == -18 || result.GetCode() == -26) {
    StubBlock block(size, 8, nullptr, TOVE_SOURCE_LOCATION);
    if (block.p_Get() == nullptr) return -2;
    u32 read = 0;
    result = reader->Read(block.p_Get(), size, &read);
    if (!result.IsSuccess()) {
      Log(LogLevel::ERROR, "Reading from fileId %s failed since FileReader::Read() failed.\n", fileId);
      return result;
    }
    // A short read counts as a failure even though Read itself succeeded, since the rest of the
    // block would hold no file data.
    if (read != size) {
      Log(LogLevel::ERROR,
          "Reading from fileId %s failed since FileReader::Read() did not read FileReader::GetFileSize() bytes.\n",
          fileId);
      return -1;
    }
    // The bytes are now in the library's block, so the reader is no longer needed and goes back to
    // the factory on return.
    buffer = FileBuffer::p_Own(std::move(block), size);
  } else if (!result.IsSuccess()) {
    Log(LogLevel::ERROR, "Getting client buffer from fileId %s failed since FileReader::GetPreloadedBuffer() failed.\n",
        fileId);
    return result;
  } else {
    buffer = FileBuffer::p_Wrap(preloaded, size, reader, factory);
    // Ownership passes only if the wrapper exists. Otherwise `release` keeps the reader and
    // returns it, and the call ends with -2.
    if (buffer) release.p_Reader = nullptr;
  }
  if (!buffer) return -2;
  holder = std::move(buffer);
  return 0;
}

Result PlayerPrivate::MakeFileBuffer(const u8* bytes, u32 size, FileBufferHolder& holder) {
  StubBlock block(size, 8, nullptr, TOVE_SOURCE_LOCATION);
  // A null block is an error only when bytes were asked for; with size 0 the copy loop does not
  // run.
  if (block.p_Get() == nullptr && size != 0) return -2;
  for (u32 i = 0; i < size; ++i) static_cast<u8*>(block.p_Get())[i] = bytes[i];
  holder = FileBuffer::p_Own(std::move(block), size);
  return 0;
}

// ---- Player ----

Player::Player() {
  // mp_Private stays null here, and also when its allocation fails, so each method that uses it
  // tests it first.
  if (!Engine::IsStarted()) {
    Log(LogLevel::ERROR,
        "Player could not be constructed since tove::Engine::Start() was not called or did not complete "
        "successfully. All player methods will return Result::NotInitialized()\n");
    return;
  }
  mp_Private = MakeStub<PlayerPrivate>(nullptr, TOVE_SOURCE_LOCATION, this).release();
  if (mp_Private != nullptr) mu32_Id = mp_Private->mu32_Id;
}

Player::~Player() {
  if (mp_Private == nullptr) return;
  // The scope takes its own reference, since destroying PlayerPrivate gives up the player's;
  // without it the mutex could be freed while still locked.
  MutexObjectScope lock(mp_Private->mp_Mutex);
  StubPtr<PlayerPrivate> destroyed(mp_Private);
  // Cleared before the destruction, so a call back into this Player meanwhile finds no private
  // part.
  mp_Private = nullptr;
  destroyed.reset();
}

const char* Player::GetName() const { return mp_Private != nullptr ? mp_Private->pz_GetName() : nullptr; }
void Player::OnNotify(u64) {}

// By default the id is handed back unchanged; an override can map it to another.
Result Player::ResolveFileId(FileType, const char* fileId, StringReceiver* receiver) {
  if (receiver != nullptr) receiver->Set(fileId);
  return 0;
}

// By default the proposed type is accepted and both strings are ignored.
Result Player::ResolveFileType(FileType proposed, const char*, const char*, FileType* type) {
  if (type != nullptr) *type = proposed;
  return 0;
}

// Holds the player's lock and its overall profiler context for a public
// operation.
#define TOVE_PLAYER_SCOPE(refusal)                             \
  if (mp_Private == nullptr) return refusal;                   \
  ToveWisp::MutexScope lock(mp_Private->mp_Mutex->GetMutex()); \
  ProfilerScope overall(mp_Private->m_Profiler, ProfilerContext::OVERALL)

Result Player::LoadMovie(const u8* buffer, u32 size, bool copy) {
  // The macro's locals live to the end of the method and are destroyed in reverse order, so the
  // profiler context closes while the lock is still held.
  TOVE_PLAYER_SCOPE(Result::NotInitialized());
  return mp_Private->LoadMovie(buffer, size, copy);
}

Result Player::UnloadMovie() {
  TOVE_PLAYER_SCOPE(Result::NotInitialized());
  return mp_Private->UnloadMovie();
}

Result Player::SetRenderer(Renderer* renderer) {
  TOVE_PLAYER_SCOPE(Result::NotInitialized());
  return mp_Private->SetRenderer(renderer);
}

Result Player::SetActionScriptBridge(ActionScriptBridge* bridge) {
  TOVE_PLAYER_SCOPE(Result::NotInitialized());
  // Null puts the default bridge back, so mp_Bridge is not set to null here.
  mp_Private->mp_Bridge = bridge != nullptr ? bridge : DefaultActionScriptBridge::p_Get();
  return 0;
}

Result Player::SetAntiAliasing(u32 mask) {
  TOVE_PLAYER_SCOPE(Result::NotInitialized());
  return mp_Private->SetAntiAliasing(mask);
}

Result Player::SetViewportSize(u16 width, u16 height) {
  TOVE_PLAYER_SCOPE(Result::NotInitialized());
  return mp_Private->SetViewportSize(width, height);
}

Result Player::GetViewportSize(u16* width, u16* height) {
  TOVE_PLAYER_SCOPE(Result::NotInitialized());
  mp_Private->GetViewportSize(width, height);
  return 0;
}

Result Player::GetViewportOrigin(i16* x, i16* y) {
  TOVE_PLAYER_SCOPE(Result::NotInitialized());
  *x = mp_Private->ai16_ViewportOrigin[0];
  *y = mp_Private->ai16_ViewportOrigin[1];
  return 0;
}

Result Player::SetLanguage(const char* language) {
  TOVE_PLAYER_SCOPE(Result::NotInitialized());
  mp_Private->m_Language = String(language != nullptr ? language : "", DefaultContainerInterface(this));
  return 0;
}

Result Player::SetVertexCacheEnabled(bool enabled) {
  TOVE_PLAYER_SCOPE(Result::NotInitialized());
  mp_Private->mb_VertexCacheEnabled = enabled;
  return 0;
}

bool Player::IsVertexCacheEnabled() {
  TOVE_PLAYER_SCOPE(false);
  return mp_Private->IsVertexCacheEnabled();
}

u32 Player::GetVertexCacheMinVertexCount() {
  TOVE_PLAYER_SCOPE(0);
  return mp_Private->mu32_VertexCacheMinimum;
}

// A movie operation: the player's lock, then -11 or -31 without a playable
// movie.
#define TOVE_MOVIE_SCOPE()                                 \
  TOVE_PLAYER_SCOPE(Result::NotInitialized());             \
  Result refusal = 0;                                      \
  Movie* movie = mp_Private->p_GetPlayableMovie(&refusal); \
  if (movie == nullptr) return refusal

Result Player::Tick(u64 delta, TickMode mode, i32 maxFrameCatchUp) {
  TOVE_MOVIE_SCOPE();
  return movie->Tick(delta, mode, maxFrameCatchUp);
}

Result Player::Render() {
  TOVE_MOVIE_SCOPE();
  // Opened inside the overall context, so time spent here counts as rendering's exclusive time and
  // not as overall's.
  ProfilerScope rendering(mp_Private->m_Profiler, ProfilerContext::RENDERING);
  return movie->Render();
}

Result Player::SendEvent(const char16_t* name, u32 count, const char16_t* const* arguments) {
  TOVE_MOVIE_SCOPE();
  return movie->SendEvent(name, count, arguments);
}

Result Player::SendMouseEvent(u16 x, u16 y, MouseState state, i32 wheelDelta) {
  TOVE_MOVIE_SCOPE();
  return movie->SendMouseEvent(x, y, state, wheelDelta);
}

Result Player::SendKeyEvent(u32 keyCode, KeyState state, u8 modifiers) {
  TOVE_MOVIE_SCOPE();
  return movie->SendKeyEvent(keyCode, state, modifiers);
}

Result Player::GetBackgroundColor(u8 colour[4]) {
  TOVE_MOVIE_SCOPE();
  return movie->GetBackgroundColor(colour);
}

Result Player::GetProfilerStats(const ProfilerStats** stats) {
  if (mp_Private == nullptr) return Result::NotInitialized();
  // Takes the lock without the overall context: Profiler::GetStats refuses while a context is
  // open, so TOVE_PLAYER_SCOPE would make it fail.
  ToveWisp::MutexScope lock(mp_Private->mp_Mutex->GetMutex());
  return mp_Private->m_Profiler.GetStats(stats);
}

// Takes no lock. The returned reference points into the private part and ends with the player,
// except for the shared one given when there is no private part.
TweenInterface& Player::GetTweenInterface() {
  if (mp_Private == nullptr) return PlayerInertTweens();
  return mp_Private->m_Tweens;
}

}  // namespace tove
