// A player's private part: its settings, its movie, allocators, profiler
// and movie elements; the reading of files through the host's reader.
#pragma once

#include <atomic>

#include "platform/flkit/flkit.h"
#include "platform/sys/types.h"
#include "tove/lib/tove_containers.h"
#include "tove/lib/tove_engine.h"
#include "tove/lib/tove_memory.h"
#include "tove/lib/tove_movie_element.h"
#include "tove/lib/tove_profiler.h"
#include "tove/lib/tove_stack_allocator.h"
#include "tove/lib/tove_tween.h"
#include "tove/lib/tove_tweener.h"
#include "tove/lib/wisp_clock.h"

namespace tove {

class Movie;

// A mutex shared by a player and its movie elements; counted, freed by its
// last reference.
class MutexObject {
 public:
  static MutexObject* p_Create();
  void AddRef() { mi32_Count.fetch_add(1); }
  // Frees the object when this was the last reference.
  void Release();
  ToveWisp::Mutex& GetMutex() { return m_Mutex; }

 private:
  std::atomic<i32> mi32_Count{1};
  ToveWisp::Mutex m_Mutex;
};

// Holds one reference on a mutex object for a scope and locks it.
class MutexObjectScope {
 public:
  explicit MutexObjectScope(MutexObject* object) : mp_Object(object) {
    mp_Object->AddRef();
    mp_Object->GetMutex().Lock();
  }
  ~MutexObjectScope() {
    mp_Object->GetMutex().Unlock();
    mp_Object->Release();
  }
  MutexObjectScope(const MutexObjectScope&) = delete;
  MutexObjectScope& operator=(const MutexObjectScope&) = delete;

 private:
  MutexObject* mp_Object;
};

// A whole file in memory: the library's own copy, or the host's preloaded
// buffer (then the reader is kept, and released through its factory when
// the buffer goes).
class FileBuffer {
 public:
  FileBuffer() = default;
  ~FileBuffer();
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;
  const u8* p_GetData() const { return mp_Data; }
  u32 u32_GetSize() const { return mu32_Size; }

  static StubPtr<FileBuffer> p_Own(StubBlock block, u32 size);
  static StubPtr<FileBuffer> p_Wrap(const void* data, u32 size, FileReader* reader, Factory* factory);

 private:
  StubBlock m_Owned;
  const u8* mp_Data = nullptr;
  u32 mu32_Size = 0;
  FileReader* mp_Reader = nullptr;
  Factory* mp_Factory = nullptr;
};
using FileBufferHolder = StubPtr<FileBuffer>;

class PlayerPrivate {
 public:
  explicit PlayerPrivate(Player* owner);
  ~PlayerPrivate();
  PlayerPrivate(const PlayerPrivate&) = delete;
  PlayerPrivate& operator=(const PlayerPrivate&) = delete;

  Result LoadMovie(const u8* buffer, u32 size, bool copy);
  Result UnloadMovie();
  Result SetRenderer(Renderer* renderer);
  Result SetAntiAliasing(u32 mask);
  Result SetViewportSize(u16 width, u16 height);
  void GetViewportSize(u16* width, u16* height) const;
  bool IsVertexCacheEnabled() const;
  // Reads a whole file through the host's factory into `holder`.
  Result ReadFile(const char* fileId, FileBufferHolder& holder);
  // Copies the bytes into a new buffer in `holder`; 0.
  static Result MakeFileBuffer(const u8* bytes, u32 size, FileBufferHolder& holder);
  // The movie when one is loaded and valid; otherwise null and -11 or -31.
  Movie* p_GetPlayableMovie(Result* refusal);

  const char* pz_GetName() const { return m_Name.c_str(); }
  bool b_SupportsAntiAliasing() const;

  Player* mp_Owner;
  MutexObject* mp_Mutex;
  StackAllocator m_Stack;
  StubPtr<Movie> m_Movie;
  ActionScriptBridge* mp_Bridge = DefaultActionScriptBridge::p_Get();
  Renderer* mp_Renderer = DefaultRenderer::p_Get();
  PlayerTweener m_Tweener;
  Tweener* mp_Tweener = &m_Tweener;
  Profiler m_Profiler;
  TweenBinding m_TweenBinding;
  TweenInterface m_Tweens;
  String m_Name;
  String m_Language;  // empty: none set
  i16 ai16_ViewportOrigin[2] = {0, 0};
  u16 au16_ViewportSize[2] = {0, 0};
  u32 mu32_Id;
  bool mb_VertexCacheEnabled = false;
  u32 mu32_VertexCacheMinimum = 12;
  u32 mu32_RenderingLimit = 8192;
  // Memory of the renderer's vertex caches (client) and of the layer's own
  // vertex copies (internal), watched by the kit against the thresholds.
  u32 mu32_VertexCacheBytes = 0;
  u32 mu32_InternalVertexBytes = 0;
  u32 mu32_ClientThreshold = 262144;
  u32 mu32_InternalThreshold = 262144;
  // Quads go to the bitmap list only while set; nothing sets it.
  bool mb_BitmapList = false;
  u32 mu32_AntiAliasingMask = 0;
  u8 mu8_KitOption = 1;
  ElementMap m_Elements;
  bool mb_Valid = true;

 private:
  Result InitRendering(Movie& movie);
};

}  // namespace tove
